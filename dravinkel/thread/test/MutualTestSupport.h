#pragma once
// White-box access and small thread helpers shared by the lock tests.
#include "dravinkel/thread/source/Mutual.h"

#include <windows.h>

#include <chrono>
#include <functional>

namespace NDvk::NThread::NPrivate
{
	struct CMutualInspector
	{
		static mint fs_State(CMutualCore const &Lock)
		{
			return Lock.mp_State.load();
		}
		// Sleeping waiters (the woken one not included).
		static mint fs_Waiters(CMutualCore const &Lock)
		{
			return (Lock.mp_State.load() & CMutualCore::mc_WaiterMask) / CMutualCore::mc_OneWaiter;
		}
		static umint fs_Owner(CMutualCore const &Lock)
		{
			return Lock.mp_Owner.load();
		}
		static mint fs_Recursion(CMutualCore const &Lock)
		{
			return Lock.mp_Recursion;
		}
		static void *fs_Semaphore(CMutualCore const &Lock)
		{
			return Lock.mp_hSemaphore;
		}
		// Counts the caller in as a waiter, as a contending f_Lock does once its spin is over; returns the state seen
		// before (the lock must be held).
		static mint fs_CountInWaiter(CMutualCore &Lock)
		{
			return Lock.mp_State.fetch_add(CMutualCore::mc_OneWaiter);
		}
		// The rest of a contending f_Lock for a caller that counted itself in and saw Seen: sleeps until woken,
		// then competes for the lock and takes it.
		static void fs_WaitAndTake(CMutualCore &Lock, mint Seen)
		{
			Lock.fp_Wait(Seen);
			Lock.fp_AcquireContended(true);
			Lock.mp_Owner.store(fg_CurrentThreadId());
			Lock.mp_Recursion = 1;
		}
		static umint fs_ReaderState(TMutualManyRead const &Lock)
		{
			return Lock.mp_ReaderState.load();
		}
		static CMutualCore const &fs_WriterLock(TMutualManyRead const &Lock)
		{
			return Lock.mp_WriterLock;
		}
		static void *fs_ReaderEvent(TMutualManyRead const &Lock)
		{
			return Lock.mp_hReaderEvent;
		}
		// The first step of f_LockRead alone: the reader is counted and has seen what the state was.
		static umint fs_CountInReader(TMutualManyRead &Lock)
		{
			return Lock.mp_ReaderState.fetch_add(1);
		}
		// What f_LockRead does after its first step found a writer: true when the counted hold is granted.
		static bool fs_LockReadContended(TMutualManyRead &Lock)
		{
			return Lock.fp_LockReadContended();
		}
	};
}

namespace NDvk::NThread::NTest
{
	using CInspect = NPrivate::CMutualInspector;

	// Waits until Condition holds. The limit only turns a hang into a failure; the condition is expected to hold
	// almost at once.
	inline bool fg_WaitUntil(std::function<bool()> const &Condition)
	{
		auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
		while (!Condition())
		{
			if (std::chrono::steady_clock::now() > Limit)
				return false;
			SwitchToThread();
		}
		return true;
	}
}
