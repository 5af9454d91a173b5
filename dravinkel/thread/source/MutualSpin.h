#pragma once
// The short spin of the locks: waits for a bit of a state word that another thread is about to set.
#include "dravinkel/core/source/Config.h"

#include <atomic>

#include <windows.h>

namespace NDvk::NThread::NPrivate
{
	// Spins with the pause instruction until Bit is set in State. The thread that sets it may have been
	// preempted in its window (or be waiting for the system to hand out a handle), so a long spin yields
	// the processor instead of burning it.
	template <typename t_CValue>
	void fg_SpinUntilSet(std::atomic<t_CValue> const &State, t_CValue Bit) noexcept
	{
		for (unsigned iRound = 0; !(State.load(std::memory_order_acquire) & Bit); ++iRound)
		{
			if (iRound < 1024)
				YieldProcessor();
			else
				SwitchToThread();
		}
	}
}
