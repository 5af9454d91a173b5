// Contended paths of TMutual: the spin before sleeping, lazy creation of the semaphore and the wake-up of one waiter.
#include "dravinkel/thread/source/Mutual.h"
#include "dravinkel/thread/source/MutualSpin.h"

#include <windows.h>

namespace NDvk::NThread::NPrivate
{
	CMutualCore::~CMutualCore()
	{
		if (mp_hSemaphore)
		{
			CloseHandle(mp_hSemaphore);
			mp_hSemaphore = nullptr;
		}
	}

	void CMutualCore::f_CloseSemaphore() noexcept
	{
		if (mp_hSemaphore)
		{
			CloseHandle(mp_hSemaphore);
			mp_hSemaphore = nullptr;
		}
		// Clearing the semaphore bits lets the next contention create a new one instead of waiting on a
		// closed handle.
		mp_State.fetch_and(mc_CountMask);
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
			mp_hSemaphore = hSemaphore;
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
