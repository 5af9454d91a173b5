#pragma once
// The lock of a virtual session: recursive per thread, and closable. A thread may hold it between calls (a session
// lock), so a close cannot wait for it; instead the close sends every waiter away and refuses later takers, and
// the holders' later calls never reach it (their handle is closed). Uncontended it costs one locked instruction
// each way; waiters sleep in the process (a slim lock and a condition variable), never on a kernel object.
#include "dravinkel/core/source/platform/SlimLock.h"

#include <atomic>
#include <cstdint>

class CKXSDK_ClosableLock
{
public:
	CKXSDK_ClosableLock() = default;
	CKXSDK_ClosableLock(CKXSDK_ClosableLock const &) = delete;
	CKXSDK_ClosableLock &operator=(CKXSDK_ClosableLock const &) = delete;

	// Blocks until the calling thread holds the lock (one level deeper when it already does): true. False, without
	// the lock, once the lock is closed and the caller does not hold it.
	bool f_Lock() noexcept;
	// Ends one level of the calling thread's hold; only the holder may call it.
	void f_Unlock() noexcept;
	bool f_IsHeldByCurrentThread() const noexcept;
	// Wakes every waiter, which returns false, and refuses every later f_Lock of a thread that holds nothing.
	void f_Close() noexcept;
	// How many threads wait past their spin (each is asleep, or falls asleep before a close can run).
	std::uint32_t f_GetSleeperCount() const noexcept { return mp_nWaiting.load(); }

private:
	bool fp_LockContended(std::uint32_t _ThreadId) noexcept;

	std::atomic<std::uint32_t> mp_Owner{0}; // the holder's thread id, 0 when free
	std::uint32_t mp_Depth = 0;
	std::atomic<std::uint32_t> mp_nWaiting{0};
	std::atomic<bool> mp_bClosed{false};
	NDvk::NSys::CSlimLock mp_Lock;
	NDvk::NSys::CSlimCondition mp_Condition;
};
