/*
 * Takes the sessions' thread-local indexes in turn at the library's load; the first throw skips
 * the remaining steps, a framework exception is logged, and nothing escapes, so the load itself
 * never fails.
 */
#include "projects/kexora/sdk/source/ThreadLocalAtLoad.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/log/source/Severity.h"
#include "dravinkel/thread/source/Random.h"
#include "dravinkel/time/source/Clock.h"
#include "projects/kexora/sdk/source/ThreadInside.h"
#include "projects/xrcc/source/XRSSL.h"

using namespace NDvk;

void fg_TakeThreadLocalStorageAtLoad() noexcept
{
	try
	{
		// First, so the slot of the stays is had even when a later step throws.
		NKXSdkHandles::fg_TakeInsideSlot();
		NSys::fg_InitRandomThreadLocal();
		NTime::fg_GetClock().f_Start();
		CXRSSL::fs_EnsureInit();
	}
	catch (NException::CExceptionBase const &_Exception)
	{
		try
		{
			DvkLog(NLog::ESeverity_Error, "The library could not take its sessions' thread-local storage at its load: {}",
				_Exception.f_GetErrorStrNonTracked().f_GetStr());
		}
		catch (...)
		{
		}
	}
	catch (...)
	{
	}
}
