// The host inside a program: the files beside it, the dispatch without the service control manager, and a real
// service under the service control manager (install, start, pause, continue, stop, remove, status reporting).
// Every test that installs a service holds a guard that removes it on every path.
#include "dravinkel/daemon/test/ServiceTestSupport.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/daemon/source/platform/Service.h"
#include "dravinkel/daemon/source/platform/ServiceControlCalls.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using NDvk::NService::CService;
using NDvk::NStr::CStr;
using namespace NServiceTest;

namespace
{
	std::string fg_Std(CStr const &_Text)
	{
		return std::string(_Text.f_GetStr(), size_t(_Text.f_GetLen()));
	}

	bool fg_Contains(std::string const &_Text, std::string const &_Part)
	{
		return _Text.find(_Part) != std::string::npos;
	}

	// The installed configuration of a service.
	struct CConfig
	{
		bool m_bFound = false;
		std::string m_BinaryPath;
		std::string m_DisplayName;
		DWORD m_StartType = 0;
		DWORD m_ServiceType = 0;
		// The extended configuration, each part with whether the manager reported it.
		bool m_bDescription = false;
		std::string m_Description;
		bool m_bFailureActions = false;
		DWORD m_ResetPeriod = 0;
		std::string m_RebootMessage;
		std::vector<std::pair<DWORD, DWORD>> m_Actions; // type, delay
		bool m_bPreShutdown = false;
		DWORD m_PreShutdownTimeout = 0;
	};
	CConfig fg_QueryConfig(std::wstring const &_Name)
	{
		CConfig Config;
		SC_HANDLE hManager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
		if (!hManager)
			return Config;
		if (SC_HANDLE hService = OpenServiceW(hManager, _Name.c_str(), SERVICE_QUERY_CONFIG))
		{
			DWORD Needed = 0;
			QueryServiceConfigW(hService, nullptr, 0, &Needed);
			std::vector<BYTE> Buffer(Needed + 16);
			auto *pConfig = reinterpret_cast<QUERY_SERVICE_CONFIGW *>(Buffer.data());
			if (QueryServiceConfigW(hService, pConfig, DWORD(Buffer.size()), &Needed))
			{
				Config.m_bFound = true;
				Config.m_BinaryPath = fg_Narrow(pConfig->lpBinaryPathName);
				Config.m_DisplayName = fg_Narrow(pConfig->lpDisplayName);
				Config.m_StartType = pConfig->dwStartType;
				Config.m_ServiceType = pConfig->dwServiceType;
			}
			auto fQuery2 = [&](DWORD _Level, std::vector<BYTE> &o_Buffer)
			{
				QueryServiceConfig2W(hService, _Level, nullptr, 0, &Needed);
				o_Buffer.assign(Needed + 16, 0);
				return QueryServiceConfig2W(hService, _Level, o_Buffer.data(), DWORD(o_Buffer.size()), &Needed) != 0;
			};
			if (fQuery2(SERVICE_CONFIG_DESCRIPTION, Buffer))
			{
				auto const *pInfo = reinterpret_cast<SERVICE_DESCRIPTIONW const *>(Buffer.data());
				Config.m_bDescription = true;
				Config.m_Description = pInfo->lpDescription ? fg_Narrow(pInfo->lpDescription) : "";
			}
			if (fQuery2(SERVICE_CONFIG_FAILURE_ACTIONS, Buffer))
			{
				auto const *pInfo = reinterpret_cast<SERVICE_FAILURE_ACTIONSW const *>(Buffer.data());
				Config.m_bFailureActions = true;
				Config.m_ResetPeriod = pInfo->dwResetPeriod;
				Config.m_RebootMessage = pInfo->lpRebootMsg ? fg_Narrow(pInfo->lpRebootMsg) : "";
				for (DWORD i = 0; i < pInfo->cActions; ++i)
					Config.m_Actions.emplace_back(DWORD(pInfo->lpsaActions[i].Type), pInfo->lpsaActions[i].Delay);
			}
			if (fQuery2(SERVICE_CONFIG_PRESHUTDOWN_INFO, Buffer))
			{
				Config.m_bPreShutdown = true;
				Config.m_PreShutdownTimeout = reinterpret_cast<SERVICE_PRESHUTDOWN_INFO const *>(Buffer.data())->dwPreshutdownTimeout;
			}
			CloseServiceHandle(hService);
		}
		CloseServiceHandle(hManager);
		return Config;
	}

	// Whether the tests run under Wine, whose service manager answers some requests differently from Windows.
	bool fg_IsWine()
	{
		return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
	}

	bool fg_WaitForState(std::wstring const &_Name, DWORD _State)
	{
		return fg_WaitFor(
			[&]
			{
				SERVICE_STATUS Status = {};
				return fg_QueryStatus(_Name, Status) && Status.dwCurrentState == _State;
			});
	}

	// Starts an installed service and waits until it runs: empty, or why not.
	std::string fg_StartAndWait(CInstalledService &_Service)
	{
		if (!_Service.m_bInstalled)
			return "not installed: " + _Service.m_Failure;
		auto Result = _Service.m_Program.f_Run(L"-StartService " + _Service.m_Name);
		if (Result.m_ExitCode != 0)
			return "the start failed: " + Result.m_Output;
		if (!fg_WaitForState(_Service.m_Name, SERVICE_RUNNING))
			return "the service did not come to run";
		return "";
	}
}

TEST(ServiceHost, SecondHostInOneProcessIsRefused)
{
	CService::CSettings Settings;
	Settings.m_ServiceName = "DvkNeverInstalled";
	CService First(Settings);
	try
	{
		CService Second(Settings);
		FAIL() << "a second host was created";
	}
	catch (NDvk::NException::CException const &_Exception)
	{
		EXPECT_EQ(fg_Std(_Exception.f_GetErrorStr()), "You cannot have two services running in the same process at once");
	}
}

TEST(ServiceHost, HookAndUserModeDecideWithoutTheManager)
{
	std::vector<std::string> Errors;
	CService::CSettings Settings;
	Settings.m_ServiceName = "DvkNeverInstalled";
	Settings.m_fErrorSink = [&](CStr const &_Message)
	{
		Errors.push_back(fg_Std(_Message));
	};

	// A hook that handles the command gives the answer; one that does not gives it for action none only.
	Settings.m_Action = CService::EAction_Start;
	Settings.m_fCommandHook = [](CService::CSettings &, CService &, bool &o_bHandled) -> std::uint32_t
	{
		o_bHandled = true;
		return 7;
	};
	{
		CService Service(Settings);
		EXPECT_EQ(Service.f_Run(), 7u);
	}
	Settings.m_Action = CService::EAction_None;
	Settings.m_fCommandHook = [](CService::CSettings &, CService &, bool &) -> std::uint32_t
	{
		return 5;
	};
	{
		CService Service(Settings);
		EXPECT_EQ(Service.f_Run(), 5u);
	}
	EXPECT_TRUE(Errors.empty());

	// The unsupported user modes refuse every manager operation before touching the manager.
	Settings.m_fCommandHook = nullptr;
	struct CCase
	{
		std::uint32_t m_UserMode;
		char const *m_pMessage;
	};
	for (CCase const &Case : {CCase{CService::EUserMode_AllUsers, "User services (-AllUsers) are not supported on this platform"},
			 CCase{CService::EUserMode_LocalUser, "Local user services (-LocalUser) are not supported on this platform"}})
	{
		for (std::uint32_t Action : {CService::EAction_Add, CService::EAction_Remove, CService::EAction_Start, CService::EAction_Stop,
				 CService::EAction_Exists, CService::EAction_Restart})
		{
			Errors.clear();
			Settings.m_UserMode = Case.m_UserMode;
			Settings.m_Action = Action;
			CService Service(Settings);
			EXPECT_EQ(Service.f_Run(), 1u) << Action;
			ASSERT_EQ(Errors.size(), 1u) << Action;
			EXPECT_EQ(Errors[0], Case.m_pMessage);
		}
	}
}

TEST(ServiceHost, ServiceNameAndModeFiles)
{
	CServiceProgram Program;
	ASSERT_TRUE(Program.m_bCopied);

	struct CCase
	{
		char const *m_pNameFile;
		char const *m_pName;
		char const *m_pDisplayName;
	};
	CCase const Cases[] = {
		{nullptr, "DvkTestService", "Dravinkel Test Service"},
		{"DvkTestService", "DvkTestService", "Dravinkel Test Service"},
		// Blanks and a line end around the name, as an editor leaves them, are no part of it.
		{"DvkTestService\r\n", "DvkTestService", "Dravinkel Test Service"},
		{" Other\n", "Other", "Dravinkel Test Service (Other)"},
		{"", "DvkTestService", "Dravinkel Test Service"},
		// UTF-8 as the host writes it, with a mark as an editor saves it, and in the ANSI code page of older versions.
		{"N\xC3\xA4" "chtlich", "N\xC3\xA4" "chtlich", "Dravinkel Test Service (N\xC3\xA4" "chtlich)"},
		{"\xEF\xBB\xBFN\xC3\xA4" "chtlich", "N\xC3\xA4" "chtlich", "Dravinkel Test Service (N\xC3\xA4" "chtlich)"},
		{"N\xE4" "chtlich", "N\xC3\xA4" "chtlich", "Dravinkel Test Service (N\xC3\xA4" "chtlich)"},
		// Letters with their combining marks, read whole; a decomposed accent in the composed form.
		{"\u0939\u093F\u0928\u094D\u0926\u0940", "\u0939\u093F\u0928\u094D\u0926\u0940",
			"Dravinkel Test Service (\u0939\u093F\u0928\u094D\u0926\u0940)"},
		{"Cafe\u0301", "Caf\u00E9", "Dravinkel Test Service (Caf\u00E9)"},
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pNameFile ? Case.m_pNameFile : "(no file)");
		DeleteFileW(Program.f_Path(L"ServiceName").c_str());
		if (Case.m_pNameFile)
			Program.f_WriteFile(L"ServiceName", Case.m_pNameFile);
		auto Result = Program.f_Run(L"-DumpSettings -Exists");
		EXPECT_EQ(Result.m_ExitCode, 0u);
		EXPECT_TRUE(fg_Contains(Result.m_Output, std::string("Name=") + Case.m_pName + "\n")) << Result.m_Output;
		EXPECT_TRUE(fg_Contains(Result.m_Output, std::string("DisplayName=") + Case.m_pDisplayName + "\n")) << Result.m_Output;
	}

	// A name the command line would refuse is never filtered into another one: an option that would use it does
	// nothing and names the file and its name; a name given on the command line still works.
	std::string const NameFile = fg_Narrow(Program.f_Path(L"ServiceName").c_str());
	std::string NameFilePath = NameFile;
	for (char &Char : NameFilePath)
	{
		if (Char == '\\')
			Char = '/';
	}
	for (char const *pRefused : {"My Service", "Nightly\xC2\xA0" "Run", "\u0301Lead"})
	{
		SCOPED_TRACE(pRefused);
		Program.f_WriteFile(L"ServiceName", pRefused);
		auto Result = Program.f_Run(L"-DumpSettings -Exists");
		EXPECT_EQ(Result.m_ExitCode, 1u);
		EXPECT_EQ("Error: The service name file " + NameFilePath + " holds the name \"" + pRefused + "\", which was refused: a service name "
			"may hold only letters, digits, \"-\", \".\" and \"_\" (no blanks); nothing was done. Give the name on the command line, or add "
			"the service again\n", Result.m_Output);
		Result = Program.f_Run(L"-DumpSettings -Exists Given");
		EXPECT_EQ(Result.m_ExitCode, 0u);
		EXPECT_TRUE(fg_Contains(Result.m_Output, "Name=Given\n")) << Result.m_Output;
	}
	DeleteFileW(Program.f_Path(L"ServiceName").c_str());

	// The installed command line: the quoted program path, -Service and the name.
	auto Result = Program.f_Run(L"-DumpSettings -StartService Other.Name_2");
	std::string Expected = "CommandLine=\"" + fg_Narrow(Program.m_Program.c_str()) + "\" -Service Other.Name_2\n";
	EXPECT_TRUE(fg_Contains(Result.m_Output, Expected)) << Result.m_Output;
	// A name that would need changing is refused before anything runs, the hook included.
	Result = Program.f_Run(L"-DumpSettings -StartService \"x\\\" -Evil \\\"y\"");
	EXPECT_EQ(Result.m_ExitCode, 1u);
	EXPECT_EQ("Error: The service name \"x\" -Evil \"y\" was refused: a service name may hold only letters, digits, \"-\", \".\" and \"_\" "
			  "(no blanks); nothing was done\n",
		Result.m_Output);

	// The mode file, without regard to case: the manager operations refuse, the name file of an add is still written.
	Program.f_WriteFile(L"ServiceMode", "allusers");
	Result = Program.f_Run(L"-AddService Written");
	EXPECT_EQ(Result.m_ExitCode, 1u);
	EXPECT_TRUE(fg_Contains(Result.m_Output, "Error: User services (-AllUsers) are not supported on this platform")) << Result.m_Output;
	EXPECT_EQ(Program.f_ReadFile(L"ServiceName"), "Written");
	Result = Program.f_Run(L"-DumpSettings");
	EXPECT_TRUE(fg_Contains(Result.m_Output, "UserMode=1\n")) << Result.m_Output;
	EXPECT_TRUE(fg_Contains(Result.m_Output, "Name=Written\n")) << Result.m_Output;
	Program.f_WriteFile(L"ServiceMode", "LOCALUSER");
	Result = Program.f_Run(L"-DumpSettings");
	EXPECT_TRUE(fg_Contains(Result.m_Output, "UserMode=2\n")) << Result.m_Output;
	Program.f_WriteFile(L"ServiceMode", "Other");
	Result = Program.f_Run(L"-DumpSettings");
	EXPECT_TRUE(fg_Contains(Result.m_Output, "UserMode=0\n")) << Result.m_Output;

	// -DisableWriteService keeps the file as it is, wherever it stands.
	Result = Program.f_Run(L"-DumpSettings -AddService Other -DisableWriteService");
	EXPECT_EQ(Program.f_ReadFile(L"ServiceName"), "Written");

	// A name beyond ASCII written by an add is the name every later command reads (the mode file keeps the manager out).
	Program.f_WriteFile(L"ServiceMode", "AllUsers");
	Result = Program.f_Run(L"-AddService N\u00E4chtlich");
	EXPECT_EQ(Program.f_ReadFile(L"ServiceName"), "N\xC3\xA4" "chtlich");
	Result = Program.f_Run(L"-DumpSettings");
	EXPECT_TRUE(fg_Contains(Result.m_Output, "Name=N\xC3\xA4" "chtlich\n")) << Result.m_Output;
	EXPECT_TRUE(fg_Contains(Result.m_Output, "DisplayName=Dravinkel Test Service (N\xC3\xA4" "chtlich)\n")) << Result.m_Output;
}

namespace
{
	// What an add leaves with the service manager for DvkSvcTest_Life, and beside the program.
	void fg_ExpectInstalledAsAdded(CServiceProgram &_Program, CConfig const &_Config)
	{
		EXPECT_EQ(_Config.m_BinaryPath, "\"" + fg_Narrow(_Program.m_Program.c_str()) + "\" -Service DvkSvcTest_Life");
		EXPECT_EQ(_Config.m_DisplayName, "Dravinkel Test Service (DvkSvcTest_Life)");
		EXPECT_EQ(_Config.m_StartType, DWORD(SERVICE_AUTO_START));
		EXPECT_EQ(_Config.m_ServiceType & SERVICE_WIN32_OWN_PROCESS, DWORD(SERVICE_WIN32_OWN_PROCESS));
		EXPECT_EQ(_Program.f_ReadFile(L"ServiceName"), "");
		// The description, the failure actions (restart, restart, nothing; counted afresh after a day) and the
		// pre-shutdown time-out of 12 hours.
		EXPECT_TRUE(_Config.m_bDescription);
		EXPECT_EQ(_Config.m_Description, "Runs the service host's tests");
		EXPECT_TRUE(_Config.m_bPreShutdown);
		EXPECT_EQ(_Config.m_PreShutdownTimeout, 43200000u);
		// Wine's service manager neither keeps nor reports failure actions; Windows must report them.
		EXPECT_TRUE(_Config.m_bFailureActions || fg_IsWine());
		if (_Config.m_bFailureActions)
		{
			EXPECT_EQ(_Config.m_ResetPeriod, 86400u);
			EXPECT_EQ(_Config.m_RebootMessage, "Rebooting the server in response to crash of Dravinkel Test Service (DvkSvcTest_Life) crash.");
			std::vector<std::pair<DWORD, DWORD>> const Actions = {{SC_ACTION_RESTART, 0}, {SC_ACTION_RESTART, 0}, {SC_ACTION_NONE, 0}};
			EXPECT_EQ(_Config.m_Actions, Actions);
		}
	}
}

TEST(ServiceHost, InstallRunPauseStopRemove)
{
	CInstalledService Service(L"DvkSvcTest_Life");
	ASSERT_TRUE(Service.m_bInstalled) << Service.m_Failure;
	CServiceProgram &Program = Service.m_Program;
	std::wstring const &Name = Service.m_Name;
	CConfig const Config = fg_QueryConfig(Name);
	ASSERT_TRUE(Config.m_bFound);
	fg_ExpectInstalledAsAdded(Program, Config);

	auto Result = Program.f_Run(L"-Exists DvkSvcTest_Life");
	EXPECT_EQ(Result.m_ExitCode, 0u) << Result.m_Output;
	// A stopped service: stop succeeds at once.
	Result = Program.f_Run(L"-StopService DvkSvcTest_Life");
	EXPECT_EQ(Result.m_ExitCode, 0u) << Result.m_Output;

	Result = Program.f_Run(L"-StartService DvkSvcTest_Life");
	ASSERT_EQ(Result.m_ExitCode, 0u) << Result.m_Output;
	ASSERT_TRUE(fg_WaitForState(Name, SERVICE_RUNNING));
	SERVICE_STATUS Status = {};
	ASSERT_TRUE(fg_QueryStatus(Name, Status));
	// Stop, pause and continue, shutdown and pre-shutdown.
	EXPECT_EQ(Status.dwControlsAccepted, 263u);
	EXPECT_TRUE(fg_WaitFor([&] { return Program.f_ReadFile(L"Events.txt") == "Create\n"; }));
	// Running already: success without a second start.
	Result = Program.f_Run(L"-StartService DvkSvcTest_Life");
	EXPECT_EQ(Result.m_ExitCode, 0u) << Result.m_Output;

	// Pause and continue reach the application only in the right state.
	EXPECT_EQ(fg_Control(Name, SERVICE_CONTROL_PAUSE), 0u);
	ASSERT_TRUE(fg_WaitForState(Name, SERVICE_PAUSED));
	EXPECT_EQ(fg_Control(Name, SERVICE_CONTROL_PAUSE), 0u);
	EXPECT_EQ(fg_Control(Name, SERVICE_CONTROL_INTERROGATE), 0u);
	EXPECT_EQ(fg_Control(Name, SERVICE_CONTROL_CONTINUE), 0u);
	ASSERT_TRUE(fg_WaitForState(Name, SERVICE_RUNNING));
	EXPECT_EQ(fg_Control(Name, SERVICE_CONTROL_CONTINUE), 0u);
	EXPECT_EQ(fg_Control(Name, SERVICE_CONTROL_PAUSE), 0u);
	ASSERT_TRUE(fg_WaitForState(Name, SERVICE_PAUSED));

	// Stop while paused: resumed first, then deleted; the stop waits for the stopped state.
	Result = Program.f_Run(L"-StopService DvkSvcTest_Life");
	EXPECT_EQ(Result.m_ExitCode, 0u) << Result.m_Output;
	ASSERT_TRUE(fg_QueryStatus(Name, Status));
	EXPECT_EQ(Status.dwCurrentState, DWORD(SERVICE_STOPPED));
	EXPECT_EQ(Status.dwWin32ExitCode, 0u);
	EXPECT_EQ(Program.f_ReadFile(L"Events.txt"), "Create\nPause\nResume\nPause\nResume\nDestroy\n");

	// Restart of a stopped service starts it; remove stops and deletes it.
	Result = Program.f_Run(L"-RestartService DvkSvcTest_Life");
	EXPECT_EQ(Result.m_ExitCode, 0u) << Result.m_Output;
	ASSERT_TRUE(fg_WaitForState(Name, SERVICE_RUNNING));
	// Restart of a running service stops it (the application is deleted) and starts it again.
	Result = Program.f_Run(L"-RestartService DvkSvcTest_Life");
	EXPECT_EQ(Result.m_ExitCode, 0u) << Result.m_Output;
	ASSERT_TRUE(fg_WaitForState(Name, SERVICE_RUNNING));
	Result = Program.f_Run(L"-RemoveService DvkSvcTest_Life");
	EXPECT_EQ(Result.m_ExitCode, 0u) << Result.m_Output;
	EXPECT_TRUE(fg_WaitFor([&] { return !fg_QueryConfig(Name).m_bFound; }));
	EXPECT_EQ(Program.f_ReadFile(L"Events.txt"), "Create\nPause\nResume\nPause\nResume\nDestroy\nCreate\nDestroy\nCreate\nDestroy\n");

	Result = Program.f_Run(L"-Exists DvkSvcTest_Life");
	EXPECT_EQ(Result.m_ExitCode, 1u) << Result.m_Output;
	Result = Program.f_Run(L"-RemoveService DvkSvcTest_Life");
	EXPECT_EQ(Result.m_ExitCode, 0u);
	EXPECT_TRUE(fg_Contains(Result.m_Output, "Information: Remove Service: Service is not installed so it has not been removed")) << Result.m_Output;
	Result = Program.f_Run(L"-StopService DvkSvcTest_Life");
	EXPECT_EQ(Result.m_ExitCode, 0u);
	EXPECT_TRUE(fg_Contains(Result.m_Output, "Information: Stop Service: Service is not installed so it has not been stopped")) << Result.m_Output;
	Result = Program.f_Run(L"-StartService DvkSvcTest_Life");
	EXPECT_EQ(Result.m_ExitCode, 1u);
	EXPECT_TRUE(fg_Contains(Result.m_Output, "Error: Unable to start service: ")) << Result.m_Output;
}

TEST(ServiceHost, AddAgainRecreatesOrUpdates)
{
	CInstalledService Service(L"DvkSvcTest_Add");
	ASSERT_TRUE(Service.m_bInstalled) << Service.m_Failure;
	CServiceProgram &Program = Service.m_Program;
	std::wstring const &Name = Service.m_Name;
	std::string const CommandLine = "\"" + fg_Narrow(Program.m_Program.c_str()) + "\" -Service DvkSvcTest_Add";

	auto fChange = [&](wchar_t const *_pPath, wchar_t const *_pDisplayName)
	{
		SC_HANDLE hManager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
		SC_HANDLE hService = OpenServiceW(hManager, Name.c_str(), SERVICE_CHANGE_CONFIG);
		EXPECT_TRUE(ChangeServiceConfigW(hService, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, _pPath, nullptr, nullptr, nullptr,
			nullptr, nullptr, _pDisplayName));
		CloseServiceHandle(hService);
		CloseServiceHandle(hManager);
	};

	// Only if not added: the command line is brought back, the rest (display name) is kept.
	fChange(L"C:\\elsewhere.exe", L"Changed Display");
	auto Result = Program.f_Run(L"-AddServiceIfNotAdded DvkSvcTest_Add -DisableWriteService");
	EXPECT_EQ(Result.m_ExitCode, 0u) << Result.m_Output;
	CConfig Config = fg_QueryConfig(Name);
	EXPECT_EQ(Config.m_BinaryPath, CommandLine);
	EXPECT_EQ(Config.m_DisplayName, "Changed Display");

	// A plain add deletes the stopped service and creates it again with the new settings.
	fChange(L"C:\\elsewhere.exe", nullptr);
	Result = Program.f_Run(L"-AddService DvkSvcTest_Add -DisableWriteService");
	EXPECT_EQ(Result.m_ExitCode, 0u) << Result.m_Output;
	Config = fg_QueryConfig(Name);
	EXPECT_EQ(Config.m_BinaryPath, CommandLine);
	EXPECT_EQ(Config.m_DisplayName, "Dravinkel Test Service (DvkSvcTest_Add)");
}

// Deleting a running service only marks it: the add would fail and the service vanish at its next stop. The add
// refuses instead and leaves the service running and installed.
TEST(ServiceHost, AddWhileRunningIsRefusedAndKeepsTheService)
{
	CInstalledService Service(L"DvkSvcTest_AddRunning");
	ASSERT_EQ("", fg_StartAndWait(Service));
	CServiceProgram &Program = Service.m_Program;
	std::wstring const &Name = Service.m_Name;

	auto Result = Program.f_Run(L"-AddService DvkSvcTest_AddRunning -DisableWriteService");
	EXPECT_EQ(Result.m_ExitCode, 1u) << Result.m_Output;
	EXPECT_EQ("Error: The service DvkSvcTest_AddRunning is running and was left as it is: stop it first (-StopService "
			  "DvkSvcTest_AddRunning), then add it again\n",
		Result.m_Output);
	SERVICE_STATUS Status = {};
	ASSERT_TRUE(fg_QueryStatus(Name, Status));
	EXPECT_EQ(Status.dwCurrentState, DWORD(SERVICE_RUNNING));

	// The steps after a change still work: stop, start, and an add once stopped.
	Result = Program.f_Run(L"-StopService DvkSvcTest_AddRunning");
	EXPECT_EQ(Result.m_ExitCode, 0u) << Result.m_Output;
	EXPECT_TRUE(fg_QueryConfig(Name).m_bFound);
	Result = Program.f_Run(L"-StartService DvkSvcTest_AddRunning");
	EXPECT_EQ(Result.m_ExitCode, 0u) << Result.m_Output;
	ASSERT_TRUE(fg_WaitForState(Name, SERVICE_RUNNING));
	Result = Program.f_Run(L"-StopService DvkSvcTest_AddRunning");
	EXPECT_EQ(Result.m_ExitCode, 0u) << Result.m_Output;
	Result = Program.f_Run(L"-AddService DvkSvcTest_AddRunning -DisableWriteService");
	EXPECT_EQ(Result.m_ExitCode, 0u) << Result.m_Output;
	EXPECT_TRUE(fg_QueryConfig(Name).m_bFound);
}

// Starting, stopping and paused services run as much as a running one: an add leaves each of them installed and in
// its state, and it is still there (not marked for deletion) once it has stopped.
TEST(ServiceHost, AddLeavesAServiceThatIsNotStopped)
{
	struct CCase
	{
		wchar_t const *m_pName;
		char const *m_pBehaviour;
		wchar_t const *m_pReleaseFile;
		DWORD m_State;
		char const *m_pWord;
	};
	CCase const Cases[] = {
		{L"DvkSvcTest_AddStarting", "BlockCreate", L"ReleaseCreate", SERVICE_START_PENDING, "starting"},
		{L"DvkSvcTest_AddPaused", nullptr, nullptr, SERVICE_PAUSED, "paused"},
		{L"DvkSvcTest_AddStopping", "BlockStop", L"ReleaseStop", SERVICE_STOP_PENDING, "stopping"},
	};
	for (CCase const &Case : Cases)
	{
		std::string const Narrow = fg_Narrow(Case.m_pName);
		SCOPED_TRACE(Narrow);
		CInstalledService Service(Case.m_pName, Case.m_pBehaviour, Case.m_pReleaseFile);
		ASSERT_TRUE(Service.m_bInstalled) << Service.m_Failure;
		CServiceProgram &Program = Service.m_Program;
		std::wstring const &Name = Service.m_Name;
		std::thread Starter;
		if (Case.m_State == SERVICE_START_PENDING)
		{
			Starter = std::thread([&] { Program.f_Run(L"-StartService " + Name); });
			ASSERT_TRUE(fg_WaitFor([&] { return Program.f_ReadFile(L"Events.txt") == "Creating\n"; }));
		}
		else
		{
			ASSERT_EQ("", fg_StartAndWait(Service));
			EXPECT_EQ(fg_Control(Name, Case.m_State == SERVICE_PAUSED ? SERVICE_CONTROL_PAUSE : SERVICE_CONTROL_STOP), 0u);
		}
		ASSERT_TRUE(fg_WaitForState(Name, Case.m_State));

		auto Result = Program.f_Run(L"-AddService " + Name + L" -DisableWriteService");
		EXPECT_EQ(Result.m_ExitCode, 1u) << Result.m_Output;
		EXPECT_EQ("Error: The service " + Narrow + " is " + Case.m_pWord + " and was left as it is: stop it first (-StopService " + Narrow +
				"), then add it again\n",
			Result.m_Output);
		SERVICE_STATUS Status = {};
		ASSERT_TRUE(fg_QueryStatus(Name, Status));
		EXPECT_EQ(Status.dwCurrentState, Case.m_State);

		// Let it stop: a service the add had marked for deletion would vanish now, and could not be added again.
		if (Case.m_pReleaseFile)
			Program.f_WriteFile(Case.m_pReleaseFile, "");
		if (Starter.joinable())
			Starter.join();
		Result = Program.f_Run(L"-StopService " + Name);
		EXPECT_EQ(Result.m_ExitCode, 0u) << Result.m_Output;
		ASSERT_TRUE(fg_WaitForState(Name, SERVICE_STOPPED));
		EXPECT_TRUE(fg_QueryConfig(Name).m_bFound);
		Result = Program.f_Run(L"-AddService " + Name + L" -DisableWriteService");
		EXPECT_EQ(Result.m_ExitCode, 0u) << Result.m_Output;
		EXPECT_TRUE(fg_QueryConfig(Name).m_bFound);
	}
}

// Without a name, every option uses the name of the last add (kept in the file "ServiceName"), until another add names
// another one; a name with a blank is refused and neither installs a service nor changes the file.
TEST(ServiceHost, OptionsWithoutANameUseTheNameOfTheLastAdd)
{
	CServiceGuard Guard(L"DvkSvcTest_Remembered");
	CServiceGuard Other(L"DvkSvcTest_Remembered2");
	CServiceProgram Program;
	ASSERT_TRUE(Program.m_bCopied);
	auto Result = Program.f_Run(L"-AddService DvkSvcTest_Remembered");
	ASSERT_EQ(Result.m_ExitCode, 0u) << Result.m_Output;
	EXPECT_EQ(Program.f_ReadFile(L"ServiceName"), "DvkSvcTest_Remembered");
	Result = Program.f_Run(L"-StartService");
	ASSERT_EQ(Result.m_ExitCode, 0u) << Result.m_Output;
	EXPECT_TRUE(fg_WaitForState(L"DvkSvcTest_Remembered", SERVICE_RUNNING));
	Result = Program.f_Run(L"-StopService");
	EXPECT_EQ(Result.m_ExitCode, 0u) << Result.m_Output;
	EXPECT_TRUE(fg_WaitForState(L"DvkSvcTest_Remembered", SERVICE_STOPPED));
	Result = Program.f_Run(L"-RemoveService");
	EXPECT_EQ(Result.m_ExitCode, 0u) << Result.m_Output;
	EXPECT_TRUE(fg_WaitFor([&] { return !fg_QueryConfig(L"DvkSvcTest_Remembered").m_bFound; }));
	// The file outlives the removal: a plain add installs that name again.
	Result = Program.f_Run(L"-DumpSettings");
	EXPECT_TRUE(fg_Contains(Result.m_Output, "Name=DvkSvcTest_Remembered\n")) << Result.m_Output;

	Result = Program.f_Run(L"-AddService \"DvkSvcTest_Remembered 2\"");
	EXPECT_EQ(Result.m_ExitCode, 1u) << Result.m_Output;
	Result = Program.f_Run(L"-AddService DvkSvcTest_Remembered 2");
	EXPECT_EQ(Result.m_ExitCode, 1u) << Result.m_Output;
	EXPECT_EQ("Error: The argument \"2\" was not understood (a service name is one word, without blanks); nothing was done\n", Result.m_Output);
	EXPECT_FALSE(fg_QueryConfig(L"DvkSvcTest_Remembered2").m_bFound);
	EXPECT_FALSE(fg_QueryConfig(L"DvkSvcTest_Remembered").m_bFound);
	EXPECT_EQ(Program.f_ReadFile(L"ServiceName"), "DvkSvcTest_Remembered");
}

TEST(ServiceHost, RemoveThatCannotDeleteReportsFailure)
{
	CInstalledService Service(L"DvkSvcTest_Remove");
	ASSERT_TRUE(Service.m_bInstalled) << Service.m_Failure;
	CServiceProgram &Program = Service.m_Program;
	std::wstring const &Name = Service.m_Name;
	// Deleted already while a handle keeps it: the service stays installed, marked for deletion, and a second
	// deletion is refused. The remove must say so instead of answering success.
	SC_HANDLE hManager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
	ASSERT_NE(hManager, nullptr);
	SC_HANDLE hService = OpenServiceW(hManager, Name.c_str(), SERVICE_ALL_ACCESS);
	ASSERT_NE(hService, nullptr);
	EXPECT_TRUE(DeleteService(hService));
	auto Result = Program.f_Run(L"-RemoveService DvkSvcTest_Remove");
	EXPECT_EQ(Result.m_ExitCode, 1u) << Result.m_Output;
	EXPECT_TRUE(fg_Contains(Result.m_Output, "Error: Unable to delete service: ")) << Result.m_Output;
	CloseServiceHandle(hService);
	CloseServiceHandle(hManager);
	EXPECT_TRUE(fg_WaitFor([&] { return !fg_QueryConfig(Name).m_bFound; }));
}

namespace
{
	// The system's calls, but an open for DELETE fails with a chosen error, and the configuration passed is kept.
	class CSeamCalls final : public NDvk::NService::ICServiceControlCalls
	{
	public:
		SC_HANDLE f_OpenService(SC_HANDLE _hManager, wchar_t const *_pName, DWORD _Access) override
		{
			if ((_Access & DELETE) && m_DeleteOpenError)
			{
				SetLastError(m_DeleteOpenError);
				return nullptr;
			}
			return ICServiceControlCalls::f_OpenService(_hManager, _pName, _Access);
		}
		BOOL f_ChangeServiceConfig2(SC_HANDLE _hService, DWORD _InfoLevel, void *_pInfo) override
		{
			if (_InfoLevel == SERVICE_CONFIG_DESCRIPTION)
				m_Passed.m_Description = fg_Narrow(static_cast<SERVICE_DESCRIPTIONW const *>(_pInfo)->lpDescription);
			else if (_InfoLevel == SERVICE_CONFIG_FAILURE_ACTIONS)
			{
				auto const *pInfo = static_cast<SERVICE_FAILURE_ACTIONSW const *>(_pInfo);
				m_Passed.m_bFailureActions = true;
				m_Passed.m_ResetPeriod = pInfo->dwResetPeriod;
				m_Passed.m_RebootMessage = fg_Narrow(pInfo->lpRebootMsg);
				m_Command = fg_Narrow(pInfo->lpCommand);
				for (DWORD i = 0; i < pInfo->cActions; ++i)
					m_Passed.m_Actions.emplace_back(DWORD(pInfo->lpsaActions[i].Type), pInfo->lpsaActions[i].Delay);
			}
			else if (_InfoLevel == SERVICE_CONFIG_PRESHUTDOWN_INFO)
			{
				m_Passed.m_bPreShutdown = true;
				m_Passed.m_PreShutdownTimeout = static_cast<SERVICE_PRESHUTDOWN_INFO const *>(_pInfo)->dwPreshutdownTimeout;
			}
			return ICServiceControlCalls::f_ChangeServiceConfig2(_hService, _InfoLevel, _pInfo);
		}

		DWORD m_DeleteOpenError = 0;
		CConfig m_Passed;
		std::string m_Command = "<none>";
	};

	// The host in this process for one service, with its reports collected and the seam's calls.
	class CInProcessHost
	{
	public:
		explicit CInProcessHost(char const *_pName) : m_Service(fp_Settings(_pName))
		{
			m_Service.f_GetDetails().f_SetControlCalls(m_Calls);
		}

		CService::CDetails &f_Details()
		{
			return m_Service.f_GetDetails();
		}

		std::vector<std::string> m_Errors;
		CSeamCalls m_Calls;

	private:
		CService::CSettings fp_Settings(char const *_pName)
		{
			CService::CSettings Settings;
			Settings.m_ServiceName = _pName;
			// Display names are unique among services too: the tests using this host run side by side.
			Settings.m_DisplayName = (std::string("Seam Test Service ") + _pName).c_str();
			Settings.m_Description = "Installed through the seam";
			Settings.m_fErrorSink = [this](CStr const &_Message) { m_Errors.push_back(fg_Std(_Message)); };
			return Settings;
		}

		CService m_Service;
	};
}

// The service manager of Wine accepts failure actions and keeps none (no registry value, and its query refuses the
// level): what the host passes is checked at the call.
TEST(ServiceHost, ConfigurationPassedToTheServiceManager)
{
	std::wstring const Name = L"DvkSvcTest_SeamAdd";
	CServiceGuard Guard(Name);
	CInProcessHost Host("DvkSvcTest_SeamAdd");
	ASSERT_EQ(0u, Host.f_Details().f_AddService(false));
	EXPECT_TRUE(Host.m_Errors.empty());
	CConfig const &Passed = Host.m_Calls.m_Passed;
	EXPECT_EQ("Installed through the seam", Passed.m_Description);
	ASSERT_TRUE(Passed.m_bFailureActions);
	EXPECT_EQ(86400u, Passed.m_ResetPeriod);
	EXPECT_EQ("Rebooting the server in response to crash of Seam Test Service DvkSvcTest_SeamAdd crash.", Passed.m_RebootMessage);
	EXPECT_EQ("", Host.m_Calls.m_Command);
	std::vector<std::pair<DWORD, DWORD>> const Actions = {{SC_ACTION_RESTART, 0}, {SC_ACTION_RESTART, 0}, {SC_ACTION_NONE, 0}};
	EXPECT_EQ(Actions, Passed.m_Actions);
	EXPECT_TRUE(Passed.m_bPreShutdown);
	EXPECT_EQ(43200000u, Passed.m_PreShutdownTimeout);
	// What the manager reports back agrees.
	CConfig Reported = fg_QueryConfig(Name);
	EXPECT_EQ(Passed.m_Description, Reported.m_Description);
	EXPECT_EQ(Passed.m_PreShutdownTimeout, Reported.m_PreShutdownTimeout);
}

TEST(ServiceHost, RemoveWhoseOpenForDeletionIsRefused)
{
	struct CCase
	{
		DWORD m_Error;
		std::uint32_t m_Result;
	};
	// A refusal leaves the service installed and must say so; a service gone in the meantime is what was asked for.
	CCase const Cases[] = {
		{ERROR_ACCESS_DENIED, 1},
		{ERROR_SERVICE_DOES_NOT_EXIST, 0},
	};
	for (CCase const &Case : Cases)
	{
		// A name per case: a service just deleted may still be marked for deletion, which refuses a new install.
		std::string const Narrow = "DvkSvcTest_SeamRemove" + std::to_string(&Case - Cases);
		std::wstring const Name(Narrow.begin(), Narrow.end());
		CServiceGuard Guard(Name);
		CInProcessHost Host(Narrow.c_str());
		ASSERT_EQ(0u, Host.f_Details().f_AddService(false)) << ::testing::PrintToString(Host.m_Errors);
		Host.m_Calls.m_DeleteOpenError = Case.m_Error;
		EXPECT_EQ(Case.m_Result, Host.f_Details().f_RemoveService()) << Case.m_Error;
		// The refused open deleted nothing.
		EXPECT_TRUE(fg_QueryConfig(Name).m_bFound);
		if (Case.m_Result)
		{
			ASSERT_EQ(1u, Host.m_Errors.size());
			EXPECT_TRUE(fg_Contains(Host.m_Errors[0], "Unable to delete service: ")) << Host.m_Errors[0];
		}
		else
			EXPECT_TRUE(Host.m_Errors.empty());
	}
}

TEST(ServiceHost, FactoryWithoutObjectStopsWithExitCode1)
{
	CInstalledService Service(L"DvkSvcTest_NoApp", "NoApplication");
	ASSERT_TRUE(Service.m_bInstalled) << Service.m_Failure;
	CServiceProgram &Program = Service.m_Program;
	std::wstring const &Name = Service.m_Name;
	// Windows answers the start once the service main runs; Wine refuses a start whose service stops before it
	// reports running (ERROR_SERVICE_REQUEST_TIMEOUT), which the host passes on as its start failure.
	auto Result = Program.f_Run(L"-StartService DvkSvcTest_NoApp");
	if (fg_IsWine())
	{
		EXPECT_EQ(Result.m_ExitCode, 1u) << Result.m_Output;
		EXPECT_TRUE(fg_Contains(Result.m_Output, "Error: Unable to start service: ")) << Result.m_Output;
	}
	else
		EXPECT_EQ(Result.m_ExitCode, 0u) << Result.m_Output;
	ASSERT_TRUE(fg_WaitForState(Name, SERVICE_STOPPED));
	SERVICE_STATUS Status = {};
	ASSERT_TRUE(fg_QueryStatus(Name, Status));
	EXPECT_EQ(Status.dwWin32ExitCode, 1u);
	EXPECT_EQ(Program.f_ReadFile(L"Events.txt"), "");
}

TEST(ServiceHost, SlowStopReportsProgress)
{
	CInstalledService Service(L"DvkSvcTest_Slow", "BlockStop", L"ReleaseStop");
	ASSERT_EQ("", fg_StartAndWait(Service));
	CServiceProgram &Program = Service.m_Program;
	std::wstring const &Name = Service.m_Name;

	EXPECT_EQ(fg_Control(Name, SERVICE_CONTROL_STOP), 0u);
	SERVICE_STATUS Status = {};
	// The report thread raises the check point and the wait hint with every report while the stop runs.
	ASSERT_TRUE(fg_WaitFor([&] { return fg_QueryStatus(Name, Status) && Status.dwCheckPoint >= 2; }));
	EXPECT_EQ(Status.dwCurrentState, DWORD(SERVICE_STOP_PENDING));
	EXPECT_EQ(Status.dwWaitHint, 10000u + 1500u * Status.dwCheckPoint);
	// A second stop while stopping starts nothing new.
	fg_Control(Name, SERVICE_CONTROL_STOP);

	Program.f_WriteFile(L"ReleaseStop", "");
	ASSERT_TRUE(fg_WaitForState(Name, SERVICE_STOPPED));
	ASSERT_TRUE(fg_QueryStatus(Name, Status));
	EXPECT_EQ(Status.dwWin32ExitCode, 0u);
	EXPECT_TRUE(fg_WaitFor([&] { return Program.f_ReadFile(L"Events.txt") == "Create\nDestroy\n"; })) << Program.f_ReadFile(L"Events.txt");
}

TEST(ServiceHost, StopWhileTheFactoryRuns)
{
	CInstalledService Service(L"DvkSvcTest_EarlyStop", "BlockCreate", L"ReleaseCreate");
	ASSERT_TRUE(Service.m_bInstalled) << Service.m_Failure;
	CServiceProgram &Program = Service.m_Program;
	std::wstring const &Name = Service.m_Name;
	std::thread Starter(
		[&]
		{
			Program.f_Run(L"-StartService DvkSvcTest_EarlyStop");
		});
	ASSERT_TRUE(fg_WaitForState(Name, SERVICE_START_PENDING));
	// The factory has not returned (it waits for the release file): the manager refuses the stop while the service
	// starts, Windows with 1061, Wine with 1052.
	ASSERT_TRUE(fg_WaitFor([&] { return Program.f_ReadFile(L"Events.txt") == "Creating\n"; })) << Program.f_ReadFile(L"Events.txt");
	DWORD StopError = fg_Control(Name, SERVICE_CONTROL_STOP);
	EXPECT_EQ(StopError, fg_IsWine() ? DWORD(ERROR_INVALID_SERVICE_CONTROL) : DWORD(ERROR_SERVICE_CANNOT_ACCEPT_CTRL));
	Program.f_WriteFile(L"ReleaseCreate", "");
	Starter.join();
	// The start completes normally, and the service stops when asked once it runs.
	ASSERT_TRUE(fg_WaitForState(Name, SERVICE_RUNNING));
	EXPECT_EQ(fg_Control(Name, SERVICE_CONTROL_STOP), 0u);
	ASSERT_TRUE(fg_WaitForState(Name, SERVICE_STOPPED));
	EXPECT_TRUE(fg_WaitFor([&] { return Program.f_ReadFile(L"Events.txt") == "Creating\nCreate\nDestroy\n"; })) << Program.f_ReadFile(L"Events.txt");
}
