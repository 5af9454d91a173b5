#include "projects/kexora/sdk/source/PoolGate.h"

#include <windows.h>

#include <atomic>

namespace
{
	std::atomic<std::uint64_t (*)()> g_fClock{nullptr};
}

void CKXSDK_PoolGate::f_Lock() noexcept
{
	AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&mp_Lock));
}

void CKXSDK_PoolGate::f_Unlock() noexcept
{
	ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&mp_Lock));
}

void CKXSDK_PoolGate::f_Wait(std::uint64_t _Milliseconds) noexcept
{
	DWORD Milliseconds = _Milliseconds >= INFINITE ? INFINITE - 1 : DWORD(_Milliseconds);
	++mp_nWaiting;
	SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&mp_Condition), reinterpret_cast<PSRWLOCK>(&mp_Lock),
		Milliseconds, 0);
	--mp_nWaiting;
}

void CKXSDK_PoolGate::f_WakeOne() noexcept
{
	if (mp_nWaiting)
		WakeConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&mp_Condition));
}

std::uint64_t fg_SdkMilliseconds()
{
	if (auto fClock = g_fClock.load(std::memory_order_relaxed))
		return fClock();
	return GetTickCount64();
}

void fg_SetSdkClock(std::uint64_t (*_fClock)())
{
	g_fClock.store(_fClock);
}
