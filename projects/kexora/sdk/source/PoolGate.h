#pragma once
// The pool's lock and the wait of a borrower for a free connection. Both stay inside the process (a slim lock and
// a wait on an address, or a condition variable where that is missing): a give-back wakes a borrower only when one
// waits, so the calls of a virtual session never pay for a kernel object.
#include "dravinkel/core/source/platform/SlimLock.h"

#include <atomic>
#include <cstdint>

class CKXSDK_PoolGate
{
public:
	CKXSDK_PoolGate() = default;
	CKXSDK_PoolGate(CKXSDK_PoolGate const &) = delete;
	CKXSDK_PoolGate &operator=(CKXSDK_PoolGate const &) = delete;

	void f_Lock() noexcept;
	void f_Unlock() noexcept;
	// With the lock held: sleeps until woken or _Milliseconds passed, and holds the lock again on return. A wake-up
	// may come without a connection; the caller looks again.
	void f_Wait(std::uint64_t _Milliseconds) noexcept;
	// With the lock held: wakes one waiting borrower, when there is one.
	void f_WakeOne() noexcept;
	// With the lock held: wakes every waiting borrower.
	void f_WakeAll() noexcept;
	// With the lock held: lets the lock go for a short while, until a connection is given back or the spin's time
	// is over, and holds it again on return. A connection held for a short call then changes hands without a
	// sleep and a wake-up, which cost tens of microseconds.
	void f_SpinForWakeUp() noexcept;
	static constexpr std::uint32_t mc_SpinMicroseconds = 20;
	// How many times a borrower of any pool went to sleep (for measurements).
	static std::uint64_t fs_GetWaitCount() noexcept;
	// A function a sleeping borrower calls right after it let the lock go, before anything else, and before it
	// sleeps (tests; null: none).
	static void fs_SetBeforeSleepHook(void (*_fHook)()) noexcept;

private:
	// Lets the lock go for a sleep, and runs the hook at once.
	void fp_UnlockBeforeSleep() noexcept;

	NDvk::NSys::CSlimLock mp_Lock;
	NDvk::NSys::CSlimCondition mp_Condition;
	std::atomic<std::uint32_t> mp_WakeUps{0}; // the word sleepers wait on; every wake-up changes it
	std::uint32_t mp_nWaiting = 0;
};

class CKXSDK_PoolGateLock
{
public:
	explicit CKXSDK_PoolGateLock(CKXSDK_PoolGate &_Gate) : mp_Gate(_Gate) { mp_Gate.f_Lock(); }
	~CKXSDK_PoolGateLock() { mp_Gate.f_Unlock(); }
	CKXSDK_PoolGateLock(CKXSDK_PoolGateLock const &) = delete;
	CKXSDK_PoolGateLock &operator=(CKXSDK_PoolGateLock const &) = delete;

private:
	CKXSDK_PoolGate &mp_Gate;
};

// Milliseconds of the clock that bounds the SDK's waits; a test can put a clock of its own in (null: the system's).
std::uint64_t fg_SdkMilliseconds();
void fg_SetSdkClock(std::uint64_t (*_fClock)());
