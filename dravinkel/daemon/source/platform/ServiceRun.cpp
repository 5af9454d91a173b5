// The service host under the service control manager: the dispatcher, the service main function, the control
// handler and the two threads that stop the application while the manager is kept informed.
#include "dravinkel/daemon/source/platform/Service.h"

#include "dravinkel/daemon/source/platform/ServiceControlCalls.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/core/source/platform/WindowsError.h"
#include "dravinkel/core/source/platform/WindowsVersion.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/thread/source/Mutual.h"

#include <windows.h>

#include <atomic>

namespace NDvk::NService
{
	using NStr::CStr;

	namespace
	{
		// The one CDetails of the process, set from null by the constructor and reset only by the
		// destructor of that same object; fs_ServiceMain reads it here because the service main
		// function receives no context pointer.
		std::atomic<CService::CDetails *> g_pDetails{nullptr};

		// The status shared by the service main function, the control handler and the report thread; the handler
		// and the report thread change it under the service lock.
		SERVICE_STATUS g_Status = {};
		// Set in fs_ServiceMain by RegisterServiceCtrlHandlerExW; every fg_ReportStatus call hands
		// it to SetServiceStatus with g_Status.
		SERVICE_STATUS_HANDLE g_hStatus = nullptr;
		NThread::TMutual g_ServiceLock;

		constexpr DWORD mc_StopWaitHint = 10000;
		// Each round of the report thread adds this to the wait hint: after the stop begins at
		// 10000, the first round reports checkpoint 1 with 11500, the second checkpoint 2 with
		// 13000.
		constexpr DWORD mc_StopWaitHintStep = 1500;
		constexpr DWORD mc_ReportIntervalMilliseconds = 1000;

		// A failing report changes nothing for the service: the error is read and dropped.
		void fg_ReportStatus()
		{
			if (!SetServiceStatus(g_hStatus, &g_Status))
				GetLastError();
		}
	}

	// Compare-exchange from null makes a second CDetails throw while the first exists, so the
	// global never names two objects.
	CService::CDetails::CDetails(CService &_Service) : mp_pService(&_Service), mp_pCalls(&fg_SystemServiceControlCalls())
	{
		CDetails *pExpected = nullptr;
		if (!g_pDetails.compare_exchange_strong(pExpected, this))
			DvkThrow(NException::CException, "You cannot have two services running in the same process at once");
	}

	CService::CDetails::~CDetails()
	{
		// Both thread objects run bodies that use this object, so they are released before the
		// global is reset and before the application goes.
		mp_pDestroyThread.f_Clear();
		mp_pReportThread.f_Clear();
		CDetails *pExpected = this;
		// Resets the global only if it still names this object.
		g_pDetails.compare_exchange_strong(pExpected, nullptr);
		mp_pApplication.f_Clear();
	}

	CService::CDetails *CService::CDetails::fs_GetCurrent()
	{
		return g_pDetails.load();
	}

	// The factory runs outside the lock; an empty factory leaves a null application. The replaced
	// application is moved into pOld and deleted only when the function returns, after the lock is
	// released.
	void CService::CDetails::fp_CreateApplication()
	{
		CSettings const &Settings = mp_pService->f_GetSettings();
		NPtr::TCUniquePointer<CServiceApplication> pApplication;
		if (!Settings.m_fFactory.f_IsEmpty())
			pApplication = Settings.m_fFactory();
		NPtr::TCUniquePointer<CServiceApplication> pOld;
		{
			// The destroy thread takes the application under the same lock.
			NThread::TCScopeLock<> Lock(g_ServiceLock);
			pOld = std::move(mp_pApplication);
			mp_pApplication = std::move(pApplication);
		}
	}

	std::uint32_t CService::CDetails::f_RunService()
	{
		CSettings const &Settings = mp_pService->f_GetSettings();
		NStr::CWStr Name = NSys::fg_ToWide(Settings.m_ServiceName);
		// One entry and a zeroed terminator; Name must stay alive while the dispatcher uses the
		// table.
		SERVICE_TABLE_ENTRYW Table[2] = {};
		Table[0].lpServiceName = const_cast<wchar_t *>(Name.f_GetStr());
		Table[0].lpServiceProc = &CDetails::fs_ServiceMain;
		// Blocks on this thread while the service runs; on failure the error goes to the settings
		// and the result is 1.
		if (!StartServiceCtrlDispatcherW(Table))
		{
			Settings.f_ReportError(NStr::fg_Format("StartServiceCtrlDispatcher error: {}", NSys::fg_GetWindowsErrorText(0)));
			return 1;
		}
		return 0;
	}

	// Runs on a thread started by the dispatcher. Without a CDetails or a status handle it returns
	// without reporting anything, since there is no handle to report to.
	void __stdcall CService::CDetails::fs_ServiceMain(unsigned long _nArguments, wchar_t **_ppArguments)
	{
		CDetails *pDetails = g_pDetails.load();
		if (!pDetails)
			return;
		CSettings const &Settings = pDetails->mp_pService->f_GetSettings();

		g_Status = {};
		g_Status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
		g_Status.dwCurrentState = SERVICE_START_PENDING;
		g_Status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;
		// The pre-shutdown control is only accepted on major version 6 and later.
		if (NSys::fg_GetWindowsMajorVersion() >= 6)
			g_Status.dwControlsAccepted |= SERVICE_ACCEPT_PRESHUTDOWN;

		NStr::CWStr Name = NSys::fg_ToWide(Settings.m_ServiceName);
		g_hStatus = RegisterServiceCtrlHandlerExW(Name.f_GetStr(), &CDetails::fs_ControlHandler, pDetails);
		if (!g_hStatus)
			return;

		if (!Settings.m_fServiceStarted.f_IsEmpty())
			Settings.m_fServiceStarted(Settings);
		pDetails->fp_CreateApplication();

		// Held to the end, so the final report cannot interleave with the control handler or the
		// stop threads.
		NThread::TCScopeLock<> Lock(g_ServiceLock);
		// A stop that arrived while the factory ran owns the status from here on.
		if (pDetails->mp_pDestroyThread)
			return;
		g_Status.dwCheckPoint = 0;
		g_Status.dwWaitHint = 0;
		if (pDetails->mp_pApplication)
			g_Status.dwCurrentState = SERVICE_RUNNING;
		else
		{
			// A factory that produced nothing ends the service at once with exit code 1.
			g_Status.dwCurrentState = SERVICE_STOPPED;
			g_Status.dwWin32ExitCode = 1;
			g_Status.dwServiceSpecificExitCode = 0;
		}
		fg_ReportStatus();
	}

	// Body of the destroy thread. Taking the application under the lock makes the control handler
	// see null from then on, so pause and resume no longer reach it.
	umint CService::CDetails::fp_DestroyApplication()
	{
		NPtr::TCUniquePointer<CServiceApplication> pApplication;
		{
			NThread::TCScopeLock<> Lock(g_ServiceLock);
			pApplication = std::move(mp_pApplication);
		}
		// Deleted outside the lock: the application's destructor stops and joins its worker.
		pApplication.f_Clear();
		// Ends the loop of the report thread.
		mp_DestroyedEvent.f_Signal();
		return 0;
	}

	umint CService::CDetails::fp_ReportWhileDestroying(NThread::CThreadObject &_Thread)
	{
		// A zero timeout only polls, so a stop that has already finished skips straight to the
		// stopped report.
		while (!mp_DestroyedEvent.f_Wait(0))
		{
			{
				NThread::TCScopeLock<> Lock(g_ServiceLock);
				++g_Status.dwCheckPoint;
				g_Status.dwWaitHint += mc_StopWaitHintStep;
				g_Status.dwWin32ExitCode = 0;
				g_Status.dwCurrentState = SERVICE_STOP_PENDING;
				fg_ReportStatus();
			}
			// Waits at most one interval and wakes early when the event is signalled.
			mp_DestroyedEvent.f_Wait(mc_ReportIntervalMilliseconds);
		}
		NThread::TCScopeLock<> Lock(g_ServiceLock);
		g_Status.dwWin32ExitCode = 0;
		g_Status.dwCurrentState = SERVICE_STOPPED;
		fg_ReportStatus();
		return 0;
	}

	// Called by the control handler with the service lock held. Only the first stop creates the
	// two threads; a repeated stop just reports the current status again.
	void CService::CDetails::fp_BeginStop()
	{
		// A paused application is resumed before it is destroyed.
		if (g_Status.dwCurrentState == SERVICE_PAUSED && mp_pApplication)
			mp_pApplication->f_Resume();
		if (!mp_pDestroyThread)
		{
			g_Status.dwWin32ExitCode = 0;
			g_Status.dwCurrentState = SERVICE_STOP_PENDING;
			g_Status.dwCheckPoint = 0;
			g_Status.dwWaitHint = mc_StopWaitHint;
			mp_pDestroyThread = NPtr::fg_MakeUnique<NThread::CThreadObject>("CService_Destroy",
				[this](NThread::CThreadObject &) -> umint
				{
					return fp_DestroyApplication();
				});
			mp_pReportThread = NPtr::fg_MakeUnique<NThread::CThreadObject>("CService_DestroyReport",
				[this](NThread::CThreadObject &_Thread) -> umint
				{
					return fp_ReportWhileDestroying(_Thread);
				});
			mp_pDestroyThread->f_Start(0x8000);
			mp_pReportThread->f_Start(0x8000);
		}
		fg_ReportStatus();
	}

	unsigned long __stdcall CService::CDetails::fs_ControlHandler(unsigned long _Control, unsigned long _EventType, void *_pEventData,
		void *_pContext)
	{
		// The context is the CDetails passed at registration.
		CDetails *pDetails = static_cast<CDetails *>(_pContext);
		// The whole control is handled under the lock, so it serializes with fs_ServiceMain and
		// both stop threads.
		NThread::TCScopeLock<> Lock(g_ServiceLock);
		switch (_Control)
		{
		case SERVICE_CONTROL_STOP:
		case SERVICE_CONTROL_SHUTDOWN:
		case SERVICE_CONTROL_PRESHUTDOWN:
			pDetails->fp_BeginStop();
			return NO_ERROR;
		case SERVICE_CONTROL_PAUSE:
			// Pause acts only from running and continue only from paused; in any other state, such
			// as stop pending, the current status is reported unchanged.
			if (g_Status.dwCurrentState == SERVICE_RUNNING)
			{
				if (pDetails->mp_pApplication)
					pDetails->mp_pApplication->f_Pause();
				g_Status.dwCurrentState = SERVICE_PAUSED;
			}
			fg_ReportStatus();
			return NO_ERROR;
		case SERVICE_CONTROL_CONTINUE:
			if (g_Status.dwCurrentState == SERVICE_PAUSED)
			{
				if (pDetails->mp_pApplication)
					pDetails->mp_pApplication->f_Resume();
				g_Status.dwCurrentState = SERVICE_RUNNING;
			}
			fg_ReportStatus();
			return NO_ERROR;
		case SERVICE_CONTROL_INTERROGATE:
			fg_ReportStatus();
			return NO_ERROR;
		default:
			// Controls not listed, including ones not accepted, are refused with this code.
			return ERROR_CALL_NOT_IMPLEMENTED;
		}
	}
}
