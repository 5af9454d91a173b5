/*
 * The pool gate: a slim lock plus a sleep that waits on the address of a wake-up counter when
 * kernelbase offers all three address functions, and on a condition variable otherwise. Every wake
 * bumps the counter under the lock. A sleeper or spinner reads the counter under the lock, so it
 * sees a give-back that lands after it let the lock go. The file also keeps the process-wide sleep
 * count, the test hook that runs before a sleep, and the clock that can be swapped in.
 */
#include "projects/kexora/sdk/source/PoolGate.h"

#include <windows.h>

#include <immintrin.h>

#include <atomic>
#include <chrono>

namespace
{
	// Null means the system tick count is used.
	std::atomic<std::uint64_t (*)()> g_fClock{nullptr};
	std::atomic<std::uint64_t> g_nWaits{0};
	std::atomic<void (*)()> g_fBeforeSleep{nullptr};

	// Waiting on an address wakes a sleeper faster than a condition variable does (under Wine about a third of
	// the time); systems without it keep the condition variable.
	using FWaitOnAddress = BOOL(WINAPI *)(void volatile *, void *, SIZE_T, DWORD);
	using FWakeByAddress = void(WINAPI *)(void *);
	struct CAddressWait
	{
		FWaitOnAddress m_fWait = nullptr;
		FWakeByAddress m_fWake = nullptr;
		FWakeByAddress m_fWakeAll = nullptr;

		CAddressWait()
		{
			// Only finds a module that is already loaded; when it is absent, every wait uses the
			// condition variable.
			HMODULE hModule = GetModuleHandleW(L"kernelbase.dll");
			if (!hModule)
				return;
			auto fWait = reinterpret_cast<FWaitOnAddress>(reinterpret_cast<void *>(GetProcAddress(hModule, "WaitOnAddress")));
			auto fWake = reinterpret_cast<FWakeByAddress>(reinterpret_cast<void *>(GetProcAddress(hModule, "WakeByAddressSingle")));
			auto fWakeAll = reinterpret_cast<FWakeByAddress>(reinterpret_cast<void *>(GetProcAddress(hModule, "WakeByAddressAll")));
			// All three or none: a partial set falls back wholly to the condition variable, so
			// sleeps and wakes never use different mechanisms.
			if (fWait && fWake && fWakeAll)
			{
				m_fWait = fWait;
				m_fWake = fWake;
				m_fWakeAll = fWakeAll;
			}
		}
	};
	CAddressWait const &fs_AddressWait()
	{
		// Looked up once, on first use; the function-local static makes that first lookup
		// thread-safe.
		static CAddressWait const s_AddressWait;
		return s_AddressWait;
	}
}

void CKXSDK_PoolGate::f_Lock() noexcept
{
	mp_Lock.f_Lock();
}

void CKXSDK_PoolGate::f_Unlock() noexcept
{
	mp_Lock.f_Unlock();
}

void CKXSDK_PoolGate::f_Wait(std::uint64_t _Milliseconds) noexcept
{
	// INFINITE means no bound, so any request at or above it is capped one below; a wait of 2^32
	// ms becomes INFINITE-1 ms.
	DWORD Milliseconds = _Milliseconds >= INFINITE ? INFINITE - 1 : DWORD(_Milliseconds);
	g_nWaits.fetch_add(1, std::memory_order_relaxed);
	// Changed only under the lock; the wakes read it under the lock to skip the system call when
	// nobody sleeps.
	++mp_nWaiting;
	CAddressWait const &AddressWait = fs_AddressWait();
	if (AddressWait.m_fWait)
	{
		// The word is read while the lock is held: a wake-up after the lock is let go changes it, so the wait
		// returns at once.
		std::uint32_t Seen = mp_WakeUps.load(std::memory_order_relaxed);
		fp_UnlockBeforeSleep();
		// Returns at once if the counter already differs from Seen; a return can also come with no
		// wake, so the caller looks again.
		AddressWait.m_fWait(&mp_WakeUps, &Seen, sizeof(Seen), Milliseconds);
		f_Lock();
	}
	else
	{
		mp_Condition.f_Wait(mp_Lock, Milliseconds);
	}
	--mp_nWaiting;
}

void CKXSDK_PoolGate::fp_UnlockBeforeSleep() noexcept
{
	f_Unlock();
	if (auto fHook = g_fBeforeSleep.load(std::memory_order_relaxed)) [[unlikely]]
		fHook();
}

void CKXSDK_PoolGate::f_WakeOne() noexcept
{
	// Counted also without a sleeper: a borrower that spins before it sleeps watches this word.
	mp_WakeUps.fetch_add(1, std::memory_order_release);
	if (!mp_nWaiting)
		return;
	CAddressWait const &AddressWait = fs_AddressWait();
	if (AddressWait.m_fWake)
		AddressWait.m_fWake(&mp_WakeUps);
	else
		mp_Condition.f_WakeOne();
}

void CKXSDK_PoolGate::f_WakeAll() noexcept
{
	mp_WakeUps.fetch_add(1, std::memory_order_release);
	if (!mp_nWaiting)
		return;
	CAddressWait const &AddressWait = fs_AddressWait();
	if (AddressWait.m_fWakeAll)
		AddressWait.m_fWakeAll(&mp_WakeUps);
	else
		mp_Condition.f_WakeAll();
}

void CKXSDK_PoolGate::f_SpinForWakeUp() noexcept
{
	// Read before the unlock so that a give-back between the unlock and the first check still ends
	// the spin.
	std::uint32_t const Seen = mp_WakeUps.load(std::memory_order_relaxed);
	f_Unlock();
	auto const Start = std::chrono::steady_clock::now();
	// The clock is read only every 64 rounds, so the spin is mostly pause instructions; it ends on
	// any change of the counter or after mc_SpinMicroseconds.
	for (std::uint32_t iRound = 1;; ++iRound)
	{
		_mm_pause();
		if (mp_WakeUps.load(std::memory_order_acquire) != Seen)
			break;
		if ((iRound & 63) == 0 && std::chrono::steady_clock::now() - Start >= std::chrono::microseconds(mc_SpinMicroseconds))
			break;
	}
	f_Lock();
}

std::uint64_t CKXSDK_PoolGate::fs_GetWaitCount() noexcept
{
	return g_nWaits.load(std::memory_order_relaxed);
}

void CKXSDK_PoolGate::fs_SetBeforeSleepHook(void (*_fHook)()) noexcept
{
	g_fBeforeSleep.store(_fHook);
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
