#pragma once
// The process's 1 ms timer period: raised once, on first use (the clock's safe timer), and ended at shutdown.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/platform/PlatformSupportStatic.h"

namespace NDvk::NSys
{
	/// The timer period while it exists: timeBeginPeriod(1) when constructed, timeEndPeriod(1) when destroyed.
	class CTimerResolutionPeriod
	{
	public:
		CTimerResolutionPeriod() noexcept;
		~CTimerResolutionPeriod();
		CTimerResolutionPeriod(CTimerResolutionPeriod const &) = delete;
		CTimerResolutionPeriod &operator=(CTimerResolutionPeriod const &) = delete;
	};

	using CTimerResolutionStatic = TCPlatformStatic<CTimerResolutionPeriod>;

	/// Raises the timer resolution to 1 ms once per process and registers its release (priority 128) with the
	/// run-time object. Later calls only take and release the static's lock.
	CTimerResolutionStatic &fg_InitTimerResolution();
}
