// The service host's operations on the service control manager: add, remove, start, stop and the existence query.
#include "dravinkel/daemon/source/platform/Service.h"

#include "dravinkel/daemon/source/platform/ServiceControlCalls.h"

#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/core/source/platform/WindowsError.h"
#include "dravinkel/core/source/platform/WindowsVersion.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/string/source/StrOps.h"

#include <windows.h>

namespace NDvk::NService
{
	using NStr::CStr;
	using NStr::CWStr;

	namespace
	{
		// SC_MANAGER_CREATE_SERVICE, SC_MANAGER_ENUMERATE_SERVICE, SC_MANAGER_QUERY_LOCK_STATUS,
		// SC_MANAGER_MODIFY_BOOT_CONFIG and DELETE.
		constexpr DWORD mc_ManagerAccess = 0x10036;
		// Once the manager reports the service stopped, f_StopService waits at most this long
		// (240000 ms, four minutes) for the service's process to exit; the result of that wait is
		// ignored.
		constexpr DWORD mc_StopProcessWaitMilliseconds = 240000;
		// The start and stop waits query the status this often, with no overall limit; each ends
		// when the state changes or a status query fails.
		constexpr DWORD mc_PollMilliseconds = 10;

		// A service control manager handle closed on every path.
		class CServiceHandle
		{
		public:
			// Takes ownership of the handle it is given; null means no handle.
			explicit CServiceHandle(SC_HANDLE _hHandle = nullptr) : m_hHandle(_hHandle)
			{
			}
			// Only a non-null handle is closed, so an open that failed needs no extra path.
			~CServiceHandle()
			{
				if (m_hHandle)
					CloseServiceHandle(m_hHandle);
			}
			// Copying is deleted so that each handle is closed exactly once.
			CServiceHandle(CServiceHandle const &) = delete;
			CServiceHandle &operator=(CServiceHandle const &) = delete;
			explicit operator bool() const
			{
				return m_hHandle != nullptr;
			}

			// Public so that fg_OpenManager and fg_OpenServiceStatus can fill an empty object the
			// caller owns.
			SC_HANDLE m_hHandle;
		};

		// The system's text for the calling thread's last error.
		CStr fg_LastErrorText()
		{
			// Called straight after the failing call, before any other system call can replace the
			// thread's last error.
			return NSys::fg_GetWindowsErrorText(0);
		}

		// How a service that is not stopped is named to the user.
		char const *fg_StateWord(DWORD _State)
		{
			// Used only for a state that is not SERVICE_STOPPED; every state not listed, such as
			// SERVICE_RUNNING or a pause or continue in progress, is called "running".
			switch (_State)
			{
			case SERVICE_START_PENDING:
				return "starting";
			case SERVICE_STOP_PENDING:
				return "stopping";
			case SERVICE_PAUSED:
				return "paused";
			default:
				return "running";
			}
		}

		// The dependencies as a double-NUL-terminated UTF-16 list; empty when there are none.
		NContainer::TCVector<wchar_t> fg_DependencyList(NContainer::TCVector<CStr> const &_Dependencies)
		{
			// An empty list lets f_AddService pass nullptr, which means no dependencies. Example:
			// {"A", "BC"} gives A, NUL, B, C, NUL, NUL, which is six wide characters.
			NContainer::TCVector<wchar_t> List;
			if (_Dependencies.f_IsEmpty())
				return List;
			for (CStr const &Dependency : _Dependencies)
			{
				CWStr Wide = NSys::fg_ToWide(Dependency);
				for (mint i = 0; i < Wide.f_GetLen(); ++i)
					List.f_Insert(Wide.f_GetStr()[i]);
				List.f_Insert(L'\0');
			}
			// The second NUL after the last name ends the list.
			List.f_Insert(L'\0');
			return List;
		}
	}

	// The default bodies forward to the system unchanged, so the system's object only needs a
	// class that overrides nothing.
	SC_HANDLE ICServiceControlCalls::f_OpenService(SC_HANDLE _hManager, wchar_t const *_pName, DWORD _Access)
	{
		return OpenServiceW(_hManager, _pName, _Access);
	}

	BOOL ICServiceControlCalls::f_DeleteService(SC_HANDLE _hService)
	{
		return DeleteService(_hService);
	}

	BOOL ICServiceControlCalls::f_ChangeServiceConfig2(SC_HANDLE _hService, DWORD _InfoLevel, void *_pInfo)
	{
		return ChangeServiceConfig2W(_hService, _InfoLevel, _pInfo);
	}

	ICServiceControlCalls &fg_SystemServiceControlCalls()
	{
		// The derived class exists because the interface's destructor is protected; the
		// function-local static lives until the process exits, so it outlives any CDetails that
		// uses it.
		class CSystemCalls final : public ICServiceControlCalls
		{
		};
		static CSystemCalls s_Calls;
		return s_Calls;
	}

	void CService::CDetails::f_SetControlCalls(ICServiceControlCalls &_Calls)
	{
		// Only the pointer is kept; the caller keeps ownership.
		mp_pCalls = &_Calls;
	}

	// Every mode except AllUsers and LocalUser passes, so only the system mode reaches the
	// manager.
	std::uint32_t CService::CDetails::fp_CheckUserMode()
	{
		CSettings const &Settings = mp_pService->f_GetSettings();
		if (Settings.m_UserMode == EUserMode_AllUsers)
		{
			Settings.f_ReportError("User services (-AllUsers) are not supported on this platform");
			return 1;
		}
		if (Settings.m_UserMode == EUserMode_LocalUser)
		{
			Settings.f_ReportError("Local user services (-LocalUser) are not supported on this platform");
			return 1;
		}
		return 0;
	}

	namespace
	{
		// Opens the manager or reports why not.
		bool fg_OpenManager(CService::CSettings const &_Settings, CServiceHandle &o_Manager)
		{
			o_Manager.m_hHandle = OpenSCManagerW(nullptr, nullptr, mc_ManagerAccess);
			if (o_Manager)
				return true;
			_Settings.f_ReportError(NStr::fg_Format("Unable to open service manager: {}", fg_LastErrorText()));
			return false;
		}

		// Opens the named service for a start or stop and reads its state, or reports why not; _pAction names the
		// operation in the error ("start", "stop").
		bool fg_OpenServiceStatus(ICServiceControlCalls &_Calls, CService::CSettings const &_Settings, CServiceHandle &o_Manager, DWORD _Access,
			char const *_pAction, CServiceHandle &o_Service, SERVICE_STATUS &o_Status)
		{
			// Both handles go into the caller's objects and stay open for its StartServiceW or
			// ControlService call. Callers declare Manager before Service, so the service handle
			// is closed first.
			if (!fg_OpenManager(_Settings, o_Manager))
				return false;
			CWStr Name = NSys::fg_ToWide(_Settings.m_ServiceName);
			// Goes through the seam so that a test can make the open fail.
			o_Service.m_hHandle = _Calls.f_OpenService(o_Manager.m_hHandle, Name.f_GetStr(), _Access);
			if (!o_Service)
			{
				_Settings.f_ReportError(NStr::fg_Format("Unable to {} service: {}", _pAction, fg_LastErrorText()));
				return false;
			}
			// The caller decides what to do from o_Status.dwCurrentState.
			if (!QueryServiceStatus(o_Service.m_hHandle, &o_Status))
			{
				_Settings.f_ReportError(NStr::fg_Format("Unable to query service manager: {}", fg_LastErrorText()));
				return false;
			}
			return true;
		}
	}

	std::uint32_t CService::CDetails::f_ServiceExists(bool &o_bExists)
	{
		// Cleared first so that every early return leaves "not installed".
		o_bExists = false;
		if (fp_CheckUserMode())
			return 1;
		CSettings const &Settings = mp_pService->f_GetSettings();
		CServiceHandle Manager;
		if (!fg_OpenManager(Settings, Manager))
			return 1;
		CWStr Name = NSys::fg_ToWide(Settings.m_ServiceName);
		// Any failure of this open, whatever its last error, is taken as "not installed", and the
		// answer is still 0.
		CServiceHandle Service(mp_pCalls->f_OpenService(Manager.m_hHandle, Name.f_GetStr(), SERVICE_QUERY_CONFIG | SERVICE_CHANGE_CONFIG));
		o_bExists = bool(Service);
		return 0;
	}

	std::uint32_t CService::CDetails::fp_CheckInstalled(char const *_pTitle, char const *_pNotInstalled, bool &o_bInstalled)
	{
		o_bInstalled = false;
		if (fp_CheckUserMode())
			return 1;
		if (f_ServiceExists(o_bInstalled))
			return 1;
		// Not installed counts as no failure: the user gets the text, and the caller returns 0
		// without acting.
		if (!o_bInstalled)
			mp_pService->f_GetSettings().f_ShowInformation(_pTitle, _pNotInstalled);
		return 0;
	}

	std::uint32_t CService::CDetails::f_AddService(bool _bOnlyIfNotAdded)
	{
		if (fp_CheckUserMode())
			return 1;
		CSettings const &Settings = mp_pService->f_GetSettings();
		CServiceHandle Manager;
		if (!fg_OpenManager(Settings, Manager))
			return 1;

		CWStr Name = NSys::fg_ToWide(Settings.m_ServiceName);
		CWStr DisplayName = NSys::fg_ToWide(Settings.m_DisplayName);
		CStr CommandLine = mp_pService->f_GetServiceCommandLine();
		CWStr WideCommandLine = NSys::fg_ToWide(CommandLine);
		NContainer::TCVector<wchar_t> Dependencies = fg_DependencyList(Settings.m_Dependencies);
		// nullptr tells both CreateServiceW and ChangeServiceConfigW that there are no
		// dependencies.
		wchar_t const *pDependencies = Dependencies.f_IsEmpty() ? nullptr : Dependencies.f_GetArray();

		// Description, failure actions and pre-shutdown time-out of a created or updated service; their results do
		// not decide the outcome.
		auto fConfigure = [&](SC_HANDLE _hService)
		{
			CWStr Description = NSys::fg_ToWide(Settings.m_Description);
			SERVICE_DESCRIPTIONW DescriptionInfo = {};
			DescriptionInfo.lpDescription = const_cast<wchar_t *>(Description.f_GetStr());
			mp_pCalls->f_ChangeServiceConfig2(_hService, SERVICE_CONFIG_DESCRIPTION, &DescriptionInfo);

			CWStr RebootMessage =
				NSys::fg_ToWide(NStr::fg_Format("Rebooting the server in response to crash of {} crash.", Settings.m_DisplayName));
			wchar_t EmptyCommand[] = L"";
			// The first and second failures restart the service at once (delay 0), the third does
			// nothing; the failure count resets after 86400 seconds, one day.
			SC_ACTION Actions[3] = {{SC_ACTION_RESTART, 0}, {SC_ACTION_RESTART, 0}, {SC_ACTION_NONE, 0}};
			SERVICE_FAILURE_ACTIONSW FailureActions = {};
			FailureActions.dwResetPeriod = 86400;
			FailureActions.lpRebootMsg = const_cast<wchar_t *>(RebootMessage.f_GetStr());
			FailureActions.lpCommand = EmptyCommand;
			FailureActions.cActions = 3;
			FailureActions.lpsaActions = Actions;
			mp_pCalls->f_ChangeServiceConfig2(_hService, SERVICE_CONFIG_FAILURE_ACTIONS, &FailureActions);

			// The pre-shutdown setting is only passed on major version 6 and later.
			if (NSys::fg_GetWindowsMajorVersion() >= 6)
			{
				SERVICE_PRESHUTDOWN_INFO PreShutdown = {};
				// 43200000 ms is twelve hours.
				PreShutdown.dwPreshutdownTimeout = 43200000;
				mp_pCalls->f_ChangeServiceConfig2(_hService, SERVICE_CONFIG_PRESHUTDOWN_INFO, &PreShutdown);
			}
		};

		// With -AddServiceIfNotAdded an existing service is updated in place: only the command
		// line and dependencies are rewritten, then fConfigure runs. The answer is 0 even when
		// reading or changing the configuration fails.
		if (_bOnlyIfNotAdded)
		{
			CServiceHandle Existing(mp_pCalls->f_OpenService(Manager.m_hHandle, Name.f_GetStr(), SERVICE_QUERY_CONFIG | SERVICE_CHANGE_CONFIG));
			if (Existing)
			{
				DWORD Needed = 0;
				// This first call only asks for the size. When it reports 0, the buffer falls back
				// to the structure's size, so the second call is still made; its contents are used
				// only as a success check.
				QueryServiceConfigW(Existing.m_hHandle, nullptr, 0, &Needed);
				NContainer::TCVector<std::uint8_t> Buffer;
				Buffer.f_SetLen(Needed ? mint(Needed) : mint(sizeof(QUERY_SERVICE_CONFIGW)));
				if (QueryServiceConfigW(Existing.m_hHandle, reinterpret_cast<QUERY_SERVICE_CONFIGW *>(Buffer.f_GetArray()), DWORD(Buffer.f_GetLen()),
						&Needed))
				{
					// SERVICE_NO_CHANGE and nullptr keep the type, start mode, error control,
					// display name, account and password as they are.
					ChangeServiceConfigW(Existing.m_hHandle, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, WideCommandLine.f_GetStr(),
						nullptr, nullptr, pDependencies, nullptr, nullptr, nullptr);
				}
				fConfigure(Existing.m_hHandle);
				return 0;
			}
		}

		// Without the flag, or when no service exists yet, an old stopped service of that name is
		// deleted so that CreateServiceW can register the name with the new configuration.
		if (fp_DeleteStoppedService(Manager.m_hHandle, Name))
			return 1;

		CWStr Account = NSys::fg_ToWide(Settings.m_Account);
		DWORD ServiceType = SERVICE_WIN32_OWN_PROCESS | (Settings.m_bInteractive ? SERVICE_INTERACTIVE_PROCESS : 0);
		// An empty account is passed as nullptr, which the manager runs as the local system
		// account; the service starts automatically in its own process.
		CServiceHandle Service(CreateServiceW(Manager.m_hHandle, Name.f_GetStr(), DisplayName.f_GetStr(), SERVICE_ALL_ACCESS, ServiceType,
			SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, WideCommandLine.f_GetStr(), nullptr, nullptr, pDependencies,
			Account.f_IsEmpty() ? nullptr : Account.f_GetStr(), nullptr));
		if (!Service)
		{
			Settings.f_ReportError(NStr::fg_Format("Error returned when creating service {}\r\n{}", CommandLine, fg_LastErrorText()));
			return 1;
		}
		fConfigure(Service.m_hHandle);
		return 0;
	}

	std::uint32_t CService::CDetails::fp_DeleteStoppedService(void *_hManager, NStr::CWStr const &_Name)
	{
		CSettings const &Settings = mp_pService->f_GetSettings();
		// When the open fails, there is taken to be nothing to delete; if a service does exist,
		// CreateServiceW then reports the error.
		CServiceHandle Old(mp_pCalls->f_OpenService(static_cast<SC_HANDLE>(_hManager), _Name.f_GetStr(), DELETE | SERVICE_QUERY_STATUS));
		if (!Old)
			return 0;
		// Deleting a service that runs only marks it: the new one cannot be created, and the old one vanishes at its
		// next stop. Nothing is touched unless it has stopped (starting, stopping and paused services run too).
		SERVICE_STATUS Status = {};
		if (!QueryServiceStatus(Old.m_hHandle, &Status))
		{
			Settings.f_ReportError(NStr::fg_Format("Unable to query service manager: {}", fg_LastErrorText()));
			return 1;
		}
		// Example: a paused service named "x" gives "The service x is paused and was left as it
		// is: stop it first (-StopService x), then add it again".
		if (Status.dwCurrentState != SERVICE_STOPPED)
		{
			Settings.f_ReportError(NStr::fg_Format("The service {0} is {1} and was left as it is: stop it first (-StopService {0}), then add it again",
				Settings.m_ServiceName, fg_StateWord(Status.dwCurrentState)));
			return 1;
		}
		if (!mp_pCalls->f_DeleteService(Old.m_hHandle))
		{
			Settings.f_ReportError(NStr::fg_Format("Unable to delete service: {}", fg_LastErrorText()));
			return 1;
		}
		return 0;
	}

	std::uint32_t CService::CDetails::f_RemoveService()
	{
		bool bInstalled = false;
		// The order is: check that it is installed, stop it and wait, then open it again with
		// DELETE access and delete it.
		if (fp_CheckInstalled("Remove Service", "Service is not installed so it has not been removed", bInstalled))
			return 1;
		if (!bInstalled)
			return 0;
		CSettings const &Settings = mp_pService->f_GetSettings();
		// Waiting even for a stopped service means that the process is gone before the entry is
		// deleted.
		if (f_StopService(true))
			return 1;

		CServiceHandle Manager;
		if (!fg_OpenManager(Settings, Manager))
			return 1;
		CWStr Name = NSys::fg_ToWide(Settings.m_ServiceName);
		CServiceHandle Service(mp_pCalls->f_OpenService(Manager.m_hHandle, Name.f_GetStr(), DELETE));
		if (!Service)
		{
			// Gone in the meantime is what was asked for; any other refusal leaves the service installed.
			if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST)
				return 0;
			Settings.f_ReportError(NStr::fg_Format("Unable to delete service: {}", fg_LastErrorText()));
			return 1;
		}
		if (!mp_pCalls->f_DeleteService(Service.m_hHandle))
		{
			Settings.f_ReportError(NStr::fg_Format("Unable to delete service: {}", fg_LastErrorText()));
			return 1;
		}
		return 0;
	}

	std::uint32_t CService::CDetails::f_StartService()
	{
		if (fp_CheckUserMode())
			return 1;
		CSettings const &Settings = mp_pService->f_GetSettings();
		CServiceHandle Manager;
		CServiceHandle Service;
		SERVICE_STATUS Status = {};
		if (!fg_OpenServiceStatus(*mp_pCalls, Settings, Manager, SERVICE_START | SERVICE_QUERY_STATUS, "start", Service, Status))
			return 1;
		// A service that is already starting or running counts as a success without another start.
		if (Status.dwCurrentState == SERVICE_START_PENDING || Status.dwCurrentState == SERVICE_RUNNING)
			return 0;
		if (!StartServiceW(Service.m_hHandle, 0, nullptr))
		{
			Settings.f_ReportError(NStr::fg_Format("Unable to start service: {}", fg_LastErrorText()));
			return 1;
		}
		// The wait ends when the state leaves SERVICE_START_PENDING, including a service that
		// stopped at once; the answer is 0 either way.
		while (QueryServiceStatus(Service.m_hHandle, &Status) && Status.dwCurrentState == SERVICE_START_PENDING)
			Sleep(mc_PollMilliseconds);
		return 0;
	}

	std::uint32_t CService::CDetails::f_StopService(bool _bWaitEvenWhenNotRunning)
	{
		bool bInstalled = false;
		if (fp_CheckInstalled("Stop Service", "Service is not installed so it has not been stopped", bInstalled))
			return 1;
		if (!bInstalled)
			return 0;
		CSettings const &Settings = mp_pService->f_GetSettings();

		CServiceHandle Manager;
		CServiceHandle Service;
		SERVICE_STATUS Status = {};
		if (!fg_OpenServiceStatus(*mp_pCalls, Settings, Manager, SERVICE_STOP | SERVICE_QUERY_STATUS, "stop", Service, Status))
			return 1;
		// With _bWaitEvenWhenNotRunning, a stopped service still gets the stop control. Its
		// ERROR_SERVICE_NOT_ACTIVE then leads to the process wait below.
		if (Status.dwCurrentState == SERVICE_STOPPED && !_bWaitEvenWhenNotRunning)
			return 0;
		if (!ControlService(Service.m_hHandle, SERVICE_CONTROL_STOP, &Status))
		{
			DWORD Error = GetLastError();
			if (Error != ERROR_SERVICE_NOT_ACTIVE)
			{
				Settings.f_ReportError(NStr::fg_Format("Unable to stop service: {}", NSys::fg_GetWindowsErrorText(Error)));
				return 1;
			}
			// A service that was not active is a success unless the caller asked to wait.
			if (!_bWaitEvenWhenNotRunning)
				return 0;
		}

		SERVICE_STATUS_PROCESS ProcessStatus = {};
		DWORD Needed = 0;
		HANDLE hProcess = nullptr;
		// The process id is read before the polling, because a stopped service reports 0.
		// SYNCHRONIZE access is enough to wait for the process to exit after the state says
		// stopped.
		if (QueryServiceStatusEx(Service.m_hHandle, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE *>(&ProcessStatus), sizeof(ProcessStatus),
				&Needed)
			&& ProcessStatus.dwProcessId != 0)
		{
			hProcess = OpenProcess(SYNCHRONIZE, FALSE, ProcessStatus.dwProcessId);
		}
		while (QueryServiceStatus(Service.m_hHandle, &Status) && Status.dwCurrentState != SERVICE_STOPPED)
			Sleep(mc_PollMilliseconds);
		if (hProcess)
		{
			// The wait is bounded, and a time-out still answers 0.
			WaitForSingleObject(hProcess, mc_StopProcessWaitMilliseconds);
			CloseHandle(hProcess);
		}
		return 0;
	}
}
