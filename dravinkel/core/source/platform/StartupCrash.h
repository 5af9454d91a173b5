#pragma once
// What start-up and shut-down ask of the crash handling and the process-exit interception. Until those are built
// into the platform, this is the whole of it: no handling is installed, nothing is redirected, and a fatal report
// is one line on standard error before the caller ends the process.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/platform/OperatingSystem.h"

#include <windows.h>

namespace NDvk::NSys
{
	class CSystemWindowsMSVC;
}

namespace NDvk::NSys::NCrash
{
	inline void fg_PatchExitFunctions(void(WINAPI *&o_pExitProcess)(UINT), BOOL(WINAPI *&o_pTerminateProcess)(HANDLE, UINT)) noexcept
	{
	}
	inline void fg_InstallCrashHandling(CSystemWindowsMSVC &_Platform) noexcept
	{
	}
	inline void fg_InstallVectoredHandler(CSystemWindowsMSVC &_Platform) noexcept
	{
	}
	inline void fg_StopExceptionFilterPoller(CSystemWindowsMSVC &_Platform) noexcept
	{
	}
	inline void fg_ShutdownCrashHandling(CSystemWindowsMSVC &_Platform) noexcept
	{
	}
	inline void fg_RaiseFatalReport(std::int32_t _Kind, char const *_pMessage) noexcept
	{
		try
		{
			NStr::CStrNonTracked Line(_pMessage);
			Line += "\n";
			fg_WriteConsole(Line, STD_ERROR_HANDLE);
		}
		catch (...)
		{
		}
	}
}
