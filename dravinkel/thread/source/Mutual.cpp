// Contended paths of TMutual: lazy creation of the semaphore and the hand-over from holder to waiter.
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

	void CMutualCore::fp_Wait() noexcept
	{
		WaitForSingleObject(mp_hSemaphore, INFINITE);
	}

	void CMutualCore::fp_WaitSlow() noexcept
	{
		fp_CreateSemaphore();
		fp_Wait();
	}

	void CMutualCore::fp_Wake() noexcept
	{
		ReleaseSemaphore(mp_hSemaphore, 1, nullptr);
	}

	void CMutualCore::fp_WakeWaiter() noexcept
	{
		// A waiter has counted itself but its semaphore is not stored yet.
		fg_SpinUntilSet(mp_State, mc_SemaphoreReady);
		fp_Wake();
	}
}
