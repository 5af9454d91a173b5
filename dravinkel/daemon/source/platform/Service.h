#pragma once
// NDvk::NService::CService: the Windows service host. It parses the program's command line into one action and
// its options, reads the "ServiceName" and "ServiceMode" files beside the program, and carries the action out
// against the service control manager: install, remove, start, stop, restart, query, or run under the service
// control manager, where the description's factory creates the application object and deleting it stops the
// service. Failures are reported as texts through the description's error sink; operations answer 0 for success
// and non-zero for failure and never throw.
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/core/source/Config.h"
#include "dravinkel/function/source/Function.h"
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/thread/source/EventAggregate.h"
#include "dravinkel/thread/source/ThreadObject.h"

#include <cstdint>
#include <optional>

namespace NDvk::NService
{
	class ICServiceControlCalls;

	// The application object that runs inside the host; deleting it stops it.
	class CServiceApplication
	{
	public:
		virtual ~CServiceApplication() = default;
		// Pause and continue requests; nothing unless overridden.
		virtual void f_Pause()
		{
		}
		virtual void f_Resume()
		{
		}
	};

	class CService
	{
	public:
		enum EAction : std::uint32_t
		{
			EAction_None = 0,
			EAction_Add = 1,
			EAction_Remove = 2,
			EAction_Start = 3,
			EAction_Stop = 4,
			EAction_Service = 5,
			EAction_RunAsProgram = 6,
			EAction_Exists = 7,
			EAction_Restart = 8,
		};

		enum EUserMode : std::uint32_t
		{
			EUserMode_System = 0,
			EUserMode_AllUsers = 1,
			EUserMode_LocalUser = 2,
		};

		class CSettings;

		// (description, host, handled flag) -> result; called before the dispatch. Setting the flag makes the answer
		// the result of f_Run.
		using FCommandHook = NFunction::TCFunction<std::uint32_t(CSettings &, CService &, bool &)>;
		using FFactory = NFunction::TCFunction<NPtr::TCUniquePointer<CServiceApplication>()>;
		using FErrorSink = NFunction::TCFunction<void(NStr::CStr const &)>;
		// (text, default answer) -> 1 yes, 0 no, 2 anything else.
		using FQuestion = NFunction::TCFunction<std::uint32_t(NStr::CStr const &, std::uint32_t)>;
		// (caption, text).
		using FInformation = NFunction::TCFunction<void(NStr::CStr const &, NStr::CStr const &)>;
		// (description): the service control manager has started the program as the service (-Service typed by hand
		// never gets here).
		using FServiceStarted = NFunction::TCFunction<void(CSettings const &)>;

		// The service description and the parse result of the command line.
		class CSettings
		{
		public:
			// Fills the fields from the arguments (program path first): the two files beside the program, then the
			// options. File failures go to the error sink; the parse always completes.
			void f_ParseCommandLine(NContainer::TCVector<NStr::CStr> const &_Arguments);

			NStr::CStr m_ServiceName;
			// Gets " (<service name>)" appended when the name was changed by the name file or an add option.
			NStr::CStr m_DisplayName;
			NStr::CStr m_Description;
			std::uint32_t m_bInteractive = 0;
			std::uint32_t m_bNameChanged = 0;
			// -DisableWriteService: an add does not write the name file.
			std::uint32_t m_bNoNameFile = 0;
			// -KeepRunning and -Daemonize: accepted, no effect on Windows.
			std::uint32_t m_bKeepRunning = 0;
			std::uint32_t m_bDaemonize = 0;
			std::uint32_t m_UserMode = EUserMode_System;
			// Account the service runs under; empty is the local system account.
			NStr::CStr m_Account;
			NContainer::TCVector<NStr::CStr> m_Dependencies;
			// -RunAsUser and -RunAsGroup: kept, never shown, no effect on Windows.
			NStr::CStr m_RunAsUser;
			NStr::CStr m_RunAsGroup;
			std::uint32_t m_Action = EAction_None;
			// The first unknown option (without its "-") when no action came before it.
			NStr::CStr m_CustomCommand;
			// The first argument that was not understood (an unknown option with its "-", or a word that is no
			// option's value), for the help's first line; empty when every argument was understood.
			NStr::CStr m_NotUnderstood;
			// Set when the parse refused the command line (a service name that would have to be changed, a stray word
			// beside an action) and reported why: the host then carries out nothing.
			std::uint32_t m_bRefused = 0;
			std::optional<bool> m_bOnlyIfNotAdded;
			FFactory m_fFactory;
			FCommandHook m_fCommandHook;
			FErrorSink m_fErrorSink;
			FQuestion m_fQuestion;
			FInformation m_fInformation;
			// Called on the service's main thread once the manager has started it, before the factory; may be empty.
			FServiceStarted m_fServiceStarted;
			// When not empty, replaces " -Service <name>" in the installed command line (after one blank).
			NStr::CStr m_CustomServiceArguments;
			void *m_hModule = nullptr;

			// Reports a text through the error sink (nothing when the sink is empty).
			void f_ReportError(NStr::CStr const &_Message) const;
			// Shows a text through the information callback (nothing when it is empty).
			void f_ShowInformation(NStr::CStr const &_Caption, NStr::CStr const &_Text) const;
		};

		class CDetails;

		// Copies the description and creates the process's one CDetails; throws CException when one exists.
		explicit CService(CSettings const &_Settings);
		~CService();
		CService(CService const &) = delete;
		CService &operator=(CService const &) = delete;

		// Calls the command hook, then carries out the action: 0 success, non-zero failure.
		std::uint32_t f_Run();

		CSettings const &f_GetSettings() const
		{
			return mp_Settings;
		}
		CDetails &f_GetDetails()
		{
			return *mp_pDetails;
		}

		// The command line the service is installed with: the quoted program path, then " -Service " and the
		// service name, or a blank and the custom service arguments.
		NStr::CStr f_GetServiceCommandLine() const;
		// Whether this process was started with -Service (set before the dispatcher runs).
		static bool fs_IsRunningAsService();

	private:
		CSettings mp_Settings;
		NPtr::TCUniquePointer<CDetails> mp_pDetails;
	};

	// The process-wide part of the host: the service control manager operations and the run under the dispatcher.
	class CService::CDetails
	{
	public:
		explicit CDetails(CService &_Service);
		// Joins the stop threads, clears the process's pointer, deletes an application that still exists.
		~CDetails();
		CDetails(CDetails const &) = delete;
		CDetails &operator=(CDetails const &) = delete;

		// Each answers 0 for success, 1 for a failure reported through the error sink.
		std::uint32_t f_AddService(bool _bOnlyIfNotAdded);
		std::uint32_t f_RemoveService();
		std::uint32_t f_StartService();
		std::uint32_t f_StopService(bool _bWaitEvenWhenNotRunning);
		// o_bExists: whether the service is installed; answers 1 only when the question could not be asked.
		std::uint32_t f_ServiceExists(bool &o_bExists);
		// Runs the service control dispatcher until the service has stopped.
		std::uint32_t f_RunService();
		// The tray program: creates the application on this thread, adds the report window (and, with the icon
		// resource 101 of the description's module, the tray icon), runs the message loop until "Quit", then deletes
		// the application. Answers 0.
		std::uint32_t f_RunAsProgram();

		// The tray program's menu commands.
		static constexpr std::uint32_t mc_Command_Pause = 123;
		static constexpr std::uint32_t mc_Command_Resume = 124;
		static constexpr std::uint32_t mc_Command_Quit = 125;
		static constexpr std::uint32_t mc_Command_Separator = 126;
		static constexpr std::uint32_t mc_Command_Cancel = 127;
		// The tray icon's callback message (WM_USER + 20).
		static constexpr std::uint32_t mc_TrayCallbackMessage = 1044;

		// Creates, once per process, the message-only report window and, with a non-null icon, the tray icon.
		static void fs_CreateReportWindow(void *_hIcon);
		// The report window (null before it exists) and whether the tray icon was added.
		static void *fs_GetReportWindow();
		static bool fs_HasTrayIcon();
		// The report window's procedure: the menu commands and the tray icon's mouse messages.
		static std::intptr_t fs_ReportWindowProc(void *_hWindow, std::uint32_t _Message, std::uintptr_t _WParam, std::intptr_t _LParam);
		// The tray icon's popup menu: Pause, Resume, Quit, a separator, Cancel. The caller destroys it.
		static void *fs_CreateTrayMenu();

		// The service control manager calls used from now on (a test seam); the system's by default. The object must
		// outlive this one.
		void f_SetControlCalls(ICServiceControlCalls &_Calls);

		// Calls the factory and makes its object the application (deleting any previous one).
		void fp_CreateApplication();
		// The process's one CDetails, null when there is none.
		static CDetails *fs_GetCurrent();

		static void __stdcall fs_ServiceMain(unsigned long _nArguments, wchar_t **_ppArguments);
		static unsigned long __stdcall fs_ControlHandler(unsigned long _Control, unsigned long _EventType, void *_pEventData,
			void *_pContext);

	private:
		// The user-mode check before a service control manager operation: 1 (reported) for the unsupported modes.
		std::uint32_t fp_CheckUserMode();
		// The checks before removing or stopping: 1 (reported) when they fail; o_bInstalled false after telling the
		// user, under _pTitle, that there is nothing to do.
		std::uint32_t fp_CheckInstalled(char const *_pTitle, char const *_pNotInstalled, bool &o_bInstalled);
		// Before an add: deletes an existing service of that name when it is stopped; 1 (reported) when it runs or
		// cannot be deleted, so that a running service is never left marked for deletion.
		std::uint32_t fp_DeleteStoppedService(void *_hManager, NStr::CWStr const &_Name);
		void fp_BeginStop();
		umint fp_DestroyApplication();
		umint fp_ReportWhileDestroying(NThread::CThreadObject &_Thread);

		NPtr::TCUniquePointer<NThread::CThreadObject> mp_pDestroyThread;
		NPtr::TCUniquePointer<NThread::CThreadObject> mp_pReportThread;
		CService *mp_pService;
		ICServiceControlCalls *mp_pCalls;
		NPtr::TCUniquePointer<CServiceApplication> mp_pApplication;
		// Set when the destroy thread has deleted the application.
		NThread::CEventAggregate mp_DestroyedEvent;
	};
}
