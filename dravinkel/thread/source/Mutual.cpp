// Contended paths of TMutual: the spin before sleeping, lazy creation of the semaphore and the wake-up of one waiter.
#include "dravinkel/thread/source/Mutual.h"
#include "dravinkel/thread/source/MutualSpin.h"
#include "dravinkel/core/source/platform/SlimLock.h"

#include <windows.h>

namespace NDvk::NThread::NPrivate
{
	namespace
	{
		// The locks of this module that own a semaphore. Kept in the process, without a kernel object of its own:
		// it is only used where a semaphore is made or closed.
		constinit NSys::CSlimLock g_SemaphoreOwnersLock;
		constinit CMutualCore *g_pFirstSemaphoreOwner = nullptr;
	}

	void CMutualCore::fp_AdoptSemaphore(void *_hSemaphore) noexcept
	{
		NSys::CSlimLockScope Lock(g_SemaphoreOwnersLock);
		mp_hSemaphore = _hSemaphore;
		mp_pPreviousOwner = nullptr;
		mp_pNextOwner = g_pFirstSemaphoreOwner;
		if (mp_pNextOwner)
			mp_pNextOwner->mp_pPreviousOwner = this;
		g_pFirstSemaphoreOwner = this;
	}

	void CMutualCore::fp_UnlinkSemaphoreOwner() noexcept
	{
		if (mp_pPreviousOwner)
			mp_pPreviousOwner->mp_pNextOwner = mp_pNextOwner;
		else
			g_pFirstSemaphoreOwner = mp_pNextOwner;
		if (mp_pNextOwner)
			mp_pNextOwner->mp_pPreviousOwner = mp_pPreviousOwner;
		mp_pNextOwner = nullptr;
		mp_pPreviousOwner = nullptr;
	}

	CMutualCore::~CMutualCore()
	{
		if (mp_hSemaphore)
			f_CloseSemaphore();
	}

	void CMutualCore::f_CloseSemaphore() noexcept
	{
		if (mp_hSemaphore)
		{
			NSys::CSlimLockScope Lock(g_SemaphoreOwnersLock);
			if (mp_hSemaphore)
			{
				fp_UnlinkSemaphoreOwner();
				CloseHandle(mp_hSemaphore);
				mp_hSemaphore = nullptr;
			}
		}
		// Clearing the semaphore bits lets the next contention create a new one instead of waiting on a
		// closed handle.
		mp_State.fetch_and(mc_CountMask);
	}

	umint CMutualCore::fs_CloseEverySemaphore() noexcept
	{
		umint nClosed = 0;
		NSys::CSlimLockScope Lock(g_SemaphoreOwnersLock);
		while (CMutualCore *pLock = g_pFirstSemaphoreOwner)
		{
			pLock->fp_UnlinkSemaphoreOwner();
			CloseHandle(pLock->mp_hSemaphore);
			pLock->mp_hSemaphore = nullptr;
			pLock->mp_State.fetch_and(mc_CountMask);
			++nClosed;
		}
		return nClosed;
	}

	void CMutualCore::fp_CreateSemaphore() noexcept
	{
		mint Previous = mp_State.fetch_or(mc_SemaphoreCreating);
		if (Previous & mc_SemaphoreCreating)
		{
			// Another thread creates it; the window is short.
			fg_SpinUntilSet(mp_State, mc_SemaphoreReady);
			return;
		}
		if (!mp_hSemaphore)
		{
			// Other threads spin on the ready bit and waiters are already counted, so giving up here would
			// let two threads into the lock: keep trying while the system is out of handles.
			HANDLE hSemaphore;
			while (!(hSemaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr)))
				Sleep(1);
			fp_AdoptSemaphore(hSemaphore);
		}
		mp_State.fetch_or(mc_SemaphoreReady);
	}

	void CMutualCore::fp_AcquireContended(bool _bWoken) noexcept
	{
		bool bWoken = _bWoken;
		for (;;)
		{
			// Short holds end while the caller spins: try the lock whenever it looks free.
			for (unsigned iRound = 0; iRound < mc_SpinRounds; ++iRound)
			{
				mint Value = mp_State.load(std::memory_order_relaxed);
				if (!(Value & mc_Held))
				{
					if (!bWoken)
					{
						if (!(mp_State.fetch_or(mc_Held) & mc_Held))
							return;
					}
					else if (mp_State.compare_exchange_weak(Value, (Value | mc_Held) & ~mc_WaiterWoken))
						return;
				}
				YieldProcessor();
			}

			// Count in as a sleeping waiter, or take the lock when it has come free meanwhile. A woken waiter gives
			// up its mark in the same step, so that the next unlock wakes another.
			mint Value = mp_State.load(std::memory_order_relaxed);
			mint New;
			do
			{
				New = bWoken ? Value & ~mc_WaiterWoken : Value;
				New = (Value & mc_Held) ? New + mc_OneWaiter : New | mc_Held;
			}
			while (!mp_State.compare_exchange_weak(Value, New));
			if (!(Value & mc_Held))
				return;
			fp_Wait(Value);
			// The waker has taken this thread's count off and marked it woken.
			bWoken = true;
		}
	}

	void CMutualCore::fp_Wait(mint _Seen) noexcept
	{
		if (!(_Seen & mc_SemaphoreReady))
			fp_CreateSemaphore();
		WaitForSingleObject(mp_hSemaphore, INFINITE);
	}

	void CMutualCore::fp_WakeWaiter() noexcept
	{
		// Only a free lock with no woken waiter wakes one: a new holder wakes one at its own unlock, and a woken
		// waiter that loses the race counts itself in again while the lock is held.
		mint Value = mp_State.load(std::memory_order_relaxed);
		do
		{
			if ((Value & (mc_Held | mc_WaiterWoken)) || !(Value & mc_WaiterMask))
				return;
		}
		while (!mp_State.compare_exchange_weak(Value, (Value - mc_OneWaiter) | mc_WaiterWoken));
		// A waiter that counted itself in before the semaphore existed is creating it now.
		if (!(Value & mc_SemaphoreReady))
			fg_SpinUntilSet(mp_State, mc_SemaphoreReady);
		ReleaseSemaphore(mp_hSemaphore, 1, nullptr);
	}
}
