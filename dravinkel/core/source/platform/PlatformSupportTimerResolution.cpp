/*
 * Keeps the 1 ms timer period in a platform static released at the default exit priority;
 * fg_InitTimerResolution forces its construction.
 */
#include "dravinkel/core/source/platform/PlatformSupportTimerResolution.h"

#include <windows.h>

#include <mmsystem.h>

namespace NDvk::NSys
{
	namespace
	{
		constinit CTimerResolutionStatic g_TimerResolution{CFrameworkRuntime::mc_DefaultExitPriority};
	}

	CTimerResolutionPeriod::CTimerResolutionPeriod() noexcept
	{
		timeBeginPeriod(1);
	}

	CTimerResolutionPeriod::~CTimerResolutionPeriod()
	{
		timeEndPeriod(1);
	}

	CTimerResolutionStatic &fg_InitTimerResolution()
	{
		g_TimerResolution.f_Get();
		return g_TimerResolution;
	}
}
