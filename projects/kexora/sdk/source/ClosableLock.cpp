/*
 * A thread first spins, claiming the owner word with one compare-exchange; only then does it sleep
 * on the slim lock and condition, counted in mp_nWaiting so an unlock knows whether to wake one.
 */
#include "projects/kexora/sdk/source/ClosableLock.h"

#include <windows.h>

#include <immintrin.h>

namespace
{
	// Tries before sleeping: a call through the other thread's hold often ends within them.
	constexpr unsigned mc_SpinRounds = 200;
}

bool CKXSDK_ClosableLock::f_Lock() noexcept
{
	std::uint32_t const ThreadId = GetCurrentThreadId();
	// A thread that already holds the lock only deepens its hold, even after a close; mp_Depth is
	// touched only by the holder, so it needs no atomic.
	if (mp_Owner.load(std::memory_order_relaxed) == ThreadId)
	{
		++mp_Depth;
		return true;
	}
	for (unsigned iRound = 0; iRound < mc_SpinRounds; ++iRound)
	{
		if (mp_bClosed.load(std::memory_order_acquire))
			return false;
		std::uint32_t Free = 0;
		// The relaxed read first keeps spinners from issuing locked writes while another thread
		// holds the lock.
		if (mp_Owner.load(std::memory_order_relaxed) == 0 && mp_Owner.compare_exchange_strong(Free, ThreadId, std::memory_order_acquire))
		{
			mp_Depth = 1;
			return true;
		}
		_mm_pause();
	}
	return fp_LockContended(ThreadId);
}

bool CKXSDK_ClosableLock::fp_LockContended(std::uint32_t _ThreadId) noexcept
{
	mp_Lock.f_Lock();
	// Counted before the try: an unlock after the try sees the count and wakes (both sequentially consistent).
	mp_nWaiting.fetch_add(1);
	bool bTaken = false;
	// The close flag is read under mp_Lock, which f_Close also takes, so a close cannot fall
	// between this check and the wait.
	while (!mp_bClosed.load())
	{
		std::uint32_t Free = 0;
		if (mp_Owner.compare_exchange_strong(Free, _ThreadId))
		{
			bTaken = true;
			break;
		}
		mp_Condition.f_Wait(mp_Lock);
	}
	mp_nWaiting.fetch_sub(1);
	mp_Lock.f_Unlock();
	if (bTaken)
		mp_Depth = 1;
	return bTaken;
}

void CKXSDK_ClosableLock::f_Unlock() noexcept
{
	if (--mp_Depth != 0)
		return;
	// The owner is cleared before the waiter count is read; both are sequentially consistent,
	// pairing with the count taken before the try in fp_LockContended.
	mp_Owner.store(0);
	if (mp_nWaiting.load() == 0)
		return;
	mp_Lock.f_Lock();
	mp_Condition.f_WakeOne();
	mp_Lock.f_Unlock();
}

bool CKXSDK_ClosableLock::f_IsHeldByCurrentThread() const noexcept
{
	return mp_Owner.load(std::memory_order_relaxed) == GetCurrentThreadId();
}

void CKXSDK_ClosableLock::f_Close() noexcept
{
	mp_Lock.f_Lock();
	mp_bClosed.store(true);
	mp_Condition.f_WakeAll();
	mp_Lock.f_Unlock();
}
