#pragma once
// The platform object: the module's run-time object together with the Windows platform state. This header holds
// the crash handling (crash reports and dumps, the symbol engine, the exception filters and the not-responding
// watchdog); the start-up adds its own members beside them.
//
// The crash report path must work while the crashing thread holds any framework lock or is inside the memory
// manager: it formats into fixed buffers and a report arena reserved from the system, and talks to Windows
// directly. Only the symbol engine (which runs on the dump thread) allocates, on the non-tracked heap.
#include "dravinkel/container/source/AVLTree.h"
#include "dravinkel/container/source/LinkedList.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/FrameworkRuntime.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/thread/source/Mutual.h"
#include "dravinkel/thread/source/Random.h"
#include "dravinkel/thread/source/Thread.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <exception>

namespace NDvk::NSys
{
	// An exception thrown with this build's compiler: code, and the thrown object behind the unwinder's header.
	inline constexpr DWORD mc_GccExceptionCode = 0x20474343;
	// The other compiler's throw: more than 2 parameters, the first this magic, the second the object.
	inline constexpr ULONG_PTR mc_MsvcExceptionMagic = 0x19930520;
	// The exit code of a process that crashed.
	inline constexpr UINT mc_CrashExitCode = 201;

	// The thrown object carried by an exception record in either form, or null.
	void *fg_GetThrownObject(EXCEPTION_RECORD const *_pRecord) noexcept;

	class CSystemWindowsMSVC : public CFrameworkRuntime
	{
	public:
		// Handed from the crash entry to the report writer.
		struct CCrashContext
		{
			char const *m_pMessage = "";                               // non-empty for fatal reports
			char const *m_pDetail = "";                                // appended to the crash log
			EXCEPTION_POINTERS *m_pExceptionPointers = nullptr;
			NContainer::TCVector<NStr::CStrNonTracked> *m_pWrittenFiles = nullptr; // gets every written path
			std::uint32_t m_bAsk = 0;                                  // 0 suppresses the crash message
			// The crashing thread, read on it before the writer may move to a thread of its own.
			DWORD m_ThreadId = 0;
			umint m_StackLimit = 0;
			umint m_StackBase = 0;
			// Where the three files went (empty when not written), for the tests and the crash message.
			wchar_t m_CrashLogPath[1024] = {};
			wchar_t m_MiniDumpPath[1024] = {};
			wchar_t m_FullDumpPath[1024] = {};
		};

		// The debug help functions for the report writer: loaded at run time, resolved addresses cached.
		class CSymbolEngine
		{
		public:
			struct CSymbol
			{
				NContainer::CAVLLink m_TreeLink;
				CSymbol *m_pIdlePrevious = nullptr;
				CSymbol *m_pIdleNext = nullptr;
				umint m_Address = 0;
				mint m_nReferences = 0;
				std::uint32_t m_Line = 0;
				char *m_pName = nullptr;   // C texts on the non-tracked heap
				char *m_pModule = nullptr;
				char *m_pFile = nullptr;
			};

			// The places a library is looked for, in order; empty entries are skipped.
			struct CLibraryCandidates
			{
				wchar_t const *m_pPaths[3] = {};
			};

			CSymbolEngine();
			~CSymbolEngine();
			CSymbolEngine(CSymbolEngine const &) = delete;
			CSymbolEngine &operator=(CSymbolEngine const &) = delete;

			// Loads the debug help library (and the optional symbol-server library) once; later calls give the
			// first outcome. On failure o_Error gets the reason.
			bool f_EnsureLoaded(NStr::CStrNonTracked &o_Error);
			// Loads, then initialises symbol handling for the process once.
			bool f_EnsureInitialised(NStr::CStrNonTracked &o_Error);
			// The record of an address with a reference, or null when it does not resolve; f_Release drops it.
			CSymbol *f_Resolve(umint _Address);
			void f_Release(CSymbol *_pSymbol);
			// Frees every record of the idle list.
			void fp_PurgeUnused();

			// The search path for the process: the program directory, then the first non-empty of
			// "_NT_SYMBOL_PATH" and "_NT_ALTERNATE_SYMBOL_PATH", else "SystemRoot"\Symbols and "PATH".
			static NStr::CStrNonTracked fs_GetSearchPath(NStr::CStrNonTracked const &_ProgramDirectory);
			// A source file name with the old run-time library build prefixes replaced.
			static NStr::CStrNonTracked fs_MapSourceFile(char const *_pFile);

			// MiniDumpWriteDump when loaded, else null.
			void *f_GetMiniDumpWriteDump() const noexcept { return mp_pMiniDumpWriteDump; }
			HANDLE f_GetProcess() const noexcept { return mp_hProcess; }
			HMODULE f_GetDebugHelpModule() const noexcept { return mp_hDebugHelp; }

			// Test seams: where the libraries are looked for (default: the program directories and the system's
			// search), and the seconds clock of the idle purge (default: the tick count).
			void f_SetLibraryCandidates(CLibraryCandidates const &_DebugHelp, CLibraryCandidates const &_SymbolServer);
			void f_SetSecondsSource(double (*_fSeconds)());
			mint f_GetCachedCount();
			mint f_GetIdleCount();

		private:
			using CTree = NContainer::TCAVLTree<NContainer::TCAVLTreeMemberTraits<CSymbol, &CSymbol::m_TreeLink, &CSymbol::m_Address>>;

			bool fp_EnsureLoadedLocked(NStr::CStrNonTracked &o_Error);
			bool fp_EnsureInitialisedLocked(NStr::CStrNonTracked &o_Error);
			void fp_FreeSymbol(CSymbol *_pSymbol);
			void fp_IdleUnlink(CSymbol *_pSymbol);
			static HMODULE fsp_LoadFirst(CLibraryCandidates const &_Candidates, wchar_t const *_pFileName);

			double mp_LastPurge = 0;
			CTree mp_Cache;
			CSymbol *mp_pIdleFirst = nullptr;
			CSymbol *mp_pIdleLast = nullptr;
			NThread::TMutual mp_Lock;
			HMODULE mp_hDebugHelp = nullptr;
			HMODULE mp_hSymbolServer = nullptr;
			void *mp_pSymInitializeW = nullptr;
			void *mp_pSymCleanup = nullptr;
			void *mp_pSymRefreshModuleList = nullptr;
			void *mp_pSymGetSymFromAddr64 = nullptr;
			void *mp_pSymGetLineFromAddr64 = nullptr;
			void *mp_pSymGetModuleInfo64 = nullptr;
			void *mp_pMiniDumpWriteDump = nullptr;
			void *mp_pUnDecorateSymbolName = nullptr;
			std::uint8_t *mp_pSymbolBuffer = nullptr;
			HANDLE mp_hProcess = GetCurrentProcess();
			std::uint32_t mp_bInitialised = 0;
			std::uint32_t mp_bLoaded = 0;
			std::uint32_t mp_bInitialiseFailed = 0;
			std::uint32_t mp_bLoadFailed = 0;
			bool mp_bCustomCandidates = false;
			CLibraryCandidates mp_DebugHelpCandidates;
			CLibraryCandidates mp_SymbolServerCandidates;
			double (*mp_fSeconds)() = nullptr;
			NStr::CStrNonTracked mp_Error; // the first failure's text, given again to later calls
		};

		// The not-responding watchdog: expects a heartbeat at least once per time-out and, when it is overdue,
		// offers an error report. Created with the platform object; nothing starts it unless the application
		// calls f_StartWatching.
		class CDeadlockDetector : public NThread::CThread
		{
		public:
			// The detector's time, in seconds since some start, and the clock's speed factor.
			class ICTimeSource
			{
			public:
				virtual double f_GetSeconds() = 0;
				virtual double f_GetSpeed() = 0;

			protected:
				~ICTimeSource() = default;
			};
			// Asked once per pass when set: true counts as a heartbeat (the watched thread answered).
			class ICResponseProbe
			{
			public:
				virtual bool f_IsResponding() = 0;

			protected:
				~ICResponseProbe() = default;
			};
			// An application's own question: true means "create an error report".
			using FAskHandler = bool (*)(char const *_pTitle, char const *_pText);

			explicit CDeadlockDetector(ICTimeSource *_pTimeSource = nullptr);
			~CDeadlockDetector() override;

			void f_Heartbeat();
			// True while at least half the time-out has passed since the last heartbeat.
			bool f_IsStillUnresponsive();
			umint f_Run() override;
			NStr::CStr f_GetThreadName() override;
			char const *f_GetThreadNameStatic() override;

			// Sets the time-out and the probe and starts the thread (once).
			void f_StartWatching(double _TimeoutSeconds, ICResponseProbe *_pProbe = nullptr);
			void f_SetTimeout(double _TimeoutSeconds);
			void f_SetProbe(ICResponseProbe *_pProbe);
			void f_SetAskHandler(FAskHandler _fHandler);

			// One pass of the watch loop at the time source's now (the loop calls it every two seconds); true when
			// the heartbeat was overdue. fp_BeginWatch sets the loop's starting point.
			void fp_BeginWatch();
			bool fp_Pass();
			// Asks whether to keep waiting: the handler (answer inverted), else the console when there is one
			// (the question is written and the watchdog keeps waiting), else the dialog.
			bool fp_Ask(char const *_pTitle, char const *_pText);

			// The cell shared by every module of the process that counts crash reports in progress.
			std::atomic<std::int64_t> &f_GetSharedCounter() noexcept { return *mp_pSharedCounter; }
			// Raises a breakpoint on the calling thread (the report path); replaceable by tests.
			void f_SetBreakpointAction(void (*_fAction)());
			double f_GetSeconds();

		private:
			static INT_PTR CALLBACK fsp_DialogProc(HWND _hDialog, UINT _Message, WPARAM _wParam, LPARAM _lParam);
			INT_PTR fp_ShowDialog(char const *_pTitle, char const *_pText);

			double mp_Timeout = 0;
			std::atomic<std::int64_t> *mp_pSharedCounter = nullptr;
			NThread::TMutual mp_Lock;
			double mp_LastHeartbeat = 0;
			double mp_PreviousPass = 0;
			double mp_SuspendCompensation = 0;
			double mp_CreationSeconds = 0;
			HFONT mp_hFont = nullptr;
			std::atomic<HWND> mp_hDialog{nullptr};
			ICTimeSource *mp_pTimeSource = nullptr;
			ICResponseProbe *mp_pProbe = nullptr;
			FAskHandler mp_fAskHandler = nullptr;
			void (*mp_fBreakpoint)() = nullptr;
			std::atomic<std::uint32_t> mp_bStarted{0};
		};

		// Re-installs the unhandled-exception filter after DLL loads (or every 5 seconds without DLL notifications).
		class CExceptionFilterPoller : public NThread::CThread
		{
		public:
			explicit CExceptionFilterPoller(CSystemWindowsMSVC &_Platform) : mp_Platform(_Platform) {}
			~CExceptionFilterPoller() override;
			umint f_Run() override;
			NStr::CStr f_GetThreadName() override;
			char const *f_GetThreadNameStatic() override;

		private:
			CSystemWindowsMSVC &mp_Platform;
		};

		// Shows one message box and keeps the answer.
		class CMessageBoxThread : public NThread::CThread
		{
		public:
			CMessageBoxThread(wchar_t const *_pText, wchar_t const *_pCaption, UINT _Flags);
			~CMessageBoxThread() override;
			umint f_Run() override;
			NStr::CStr f_GetThreadName() override;
			char const *f_GetThreadNameStatic() override;
			int m_Answer = 0;

		private:
			wchar_t const *mp_pText;
			wchar_t const *mp_pCaption;
			UINT mp_Flags;
		};

		// File-change notification (FileChangeNotification.h).
		struct CFileChangeEntry;
		struct CFileChangeWatch;
		class CFileChangeThread;
		class CFileChangeNoticationContext;

		// A participant of the module shutdown: it removes itself from the context list once its running flag is
		// cleared and its notification has run.
		struct CContextEntry
		{
			NContainer::TCLinkedList<>::CLink m_Link;
			NThread::TMutual m_Lock;
			std::uint32_t m_bRunning = 0;
			// Called with 1 by the module shutdown.
			void (*m_fNotify)(CContextEntry &_Entry, mint _Reason) = nullptr;
		};
		using CContextList = NContainer::TCLinkedList<CContextEntry, &CContextEntry::m_Link>;

		explicit CSystemWindowsMSVC(bool _bIsLibrary);
		~CSystemWindowsMSVC() override;

		// Module shutdown (Startup.cpp): stops what the module runs, in order: the two auxiliary threads, the
		// context list, the file-change and socket contexts, the exception-filter poller; then the run-time object's
		// shutdown, whose result it returns. Safe to run more than once. A participant whose notification throws is
		// dropped from the context list, and its exception is rethrown once every other step has run.
		int f_ModuleShutdown();
		// The socket context lives in a library above this one: it hands over its release here on first use.
		static void fs_SetSocketContextRelease(void (*_fRelease)()) noexcept;

		// The owned auxiliary thread slots and the context list (the module shutdown empties them).
		NThread::CThread *m_pAuxiliaryThread0 = nullptr;
		NThread::TMutual m_AuxiliaryThread1Lock;
		NThread::CThread *m_pAuxiliaryThread1 = nullptr;
		NThread::TMutual m_ContextListLock;
		CContextList m_ContextList;
		// With the context list's lock held: clears every participant's running flag and notifies it; the first
		// notification that throws is kept in o_pFirstFault.
		void fp_NotifyContexts(std::exception_ptr &o_pFirstFault) noexcept;

		// The module's platform object; null before the start-up built it.
		static CSystemWindowsMSVC *fs_Get() noexcept;

		// Crash handling.

		// The filter that the installation hands to SetUnhandledExceptionFilter.
		static LONG WINAPI fs_UnhandledExceptionFilter(EXCEPTION_POINTERS *_pExceptionPointers);
		// One crash report: serialised per module, written on "DumpExceptionsThread" once crash handling is
		// installed and the loader lock is not held, else on the calling thread. Returns -1 (continue execution)
		// or 0; a crash that is not continued ends the process with exit code 201 before returning.
		LONG f_HandleException(EXCEPTION_POINTERS *_pExceptionPointers, char const *_pMessage, char const *_pDetail,
			NContainer::TCVector<NStr::CStrNonTracked> *_pWrittenFiles, std::uint32_t _bAsk);
		// The writer: crash-dump directory, dumps, crash log, crash message; symbols only on the dump thread.
		LONG fp_WriteCrashReport(CCrashContext &_Context, bool _bSymbols);
		// Tells the user where the report is: the console when there is one, else a message box. True to continue.
		bool fp_ShowCrashMessage(char const *_pMessage, char const *_pTitle, char const *_pAddress, wchar_t const *_pCrashLog,
			wchar_t const *_pMiniDump, wchar_t const *_pFullDump, bool _bCanContinue);
		// Test seam: the full-memory dump (large, and slow to write under emulation) can be left out.
		void f_SetFullDumpEnabled(bool _bEnabled) noexcept { mp_bFullDump = _bEnabled; }
		// One draw of the platform's shared random generator.
		std::uint32_t f_GetRandom();
		// Destroys the cached crash-dump windows.
		void f_DestroyCrashDumpWindows();
		// The crash report's tables.
		static void fp_DumpGuiObjects(class CCrashText &o_Text);
		static void fp_DumpModules(class CCrashText &o_Text);

		// Exception filter installation.

		// Once, after the running threads are registered: the shared assert handler, the unhandled-exception
		// filter (kept installed after DLL loads), the handler of uncaught C++ throws and of aborts.
		void f_InstallCrashHandling();
		// Once, at platform initialisation of the program: the vectored handler, first in the chain.
		void f_InstallVectoredHandler();
		// Process-detach teardown: stops the poller, unregisters the DLL notification, frees the assertion text,
		// removes the vectored handler and the filter.
		void f_ShutdownCrashHandling();
		static void fs_AssertHandler(char const *_pText);
		void f_SetAssertText(char const *_pText);
		NStr::CStrNonTracked f_GetAssertText();
		// The assert entry in use (this module's or the program's, read from the atoms).
		void (*f_GetAssertHandler() const noexcept)(char const *) { return mp_fAssertHandler; }
		// Whether the vectored handler in use patches unwind information (older systems without the user-mode
		// exception policy).
		bool f_IsVectoredHandlerPatching() const noexcept { return mp_bPatchingVectoredHandler; }
		bool f_HasVectoredHandler() const noexcept { return mp_hVectoredHandler != nullptr; }
		// Installs the filter again and counts the re-installations (the poller's step).
		void fp_ReinstallFilter();
		std::uint32_t f_GetFilterInstallCount() const noexcept { return mp_FilterInstallCount.load(); }

		CSymbolEngine &f_GetSymbolEngine() noexcept { return mp_SymbolEngine; }
		CDeadlockDetector &f_GetDeadlockDetector() noexcept { return *mp_pDeadlockDetector; }
		// Leaving a crash report: the shared counter drops and at 0 the watchdog gets a heartbeat.
		void fp_LeaveCrashReport();

		// Module shutdown parts owned by the crash handling: stops the filter poller and waits for it.
		void fp_StopFilterPoller();

		// The crash-dump window cache (ten windows of the class "DravinkelCrashDumpWindowCache").
		static constexpr mint mc_nCrashDumpWindows = 10;
		HWND m_CrashDumpWindows[mc_nCrashDumpWindows] = {};

	private:
		friend class CExceptionFilterPoller;
		static void CALLBACK fsp_DllNotification(ULONG _Reason, void const *_pData, void *_pContext);
		static LONG CALLBACK fsp_VectoredHandler(EXCEPTION_POINTERS *_pExceptionPointers);
		static LONG CALLBACK fsp_VectoredHandlerPatching(EXCEPTION_POINTERS *_pExceptionPointers);
		void fp_StartPoller();

		NThread::TMutual mp_CrashLock;
		NThread::TMutual mp_RandomLock;
		CRandomState mp_Random = {};
		CSymbolEngine mp_SymbolEngine;
		CDeadlockDetector *mp_pDeadlockDetector = nullptr;

		NThread::TMutual mp_CrashStateLock;
		NStr::CStrNonTracked mp_AssertText;
		void (*mp_fAssertHandler)(char const *) = nullptr;
		LPTOP_LEVEL_EXCEPTION_FILTER mp_pPreviousFilter = nullptr;
		std::uint32_t mp_bPollNeeded = 0;
		std::atomic<std::uint32_t> mp_ReinstallCountdown{0};
		void *mp_pDllNotificationCookie = nullptr;
		CExceptionFilterPoller *mp_pFilterPoller = nullptr;
		std::atomic<std::int64_t> mp_bPollerStarted{0};
		void *mp_hVectoredHandler = nullptr;
		bool mp_bPatchingVectoredHandler = false;
		bool mp_bCrashHandlingInstalled = false;
		bool mp_bFullDump = true;
		std::atomic<std::uint32_t> mp_FilterInstallCount{0};
	};

	// A thread's observer of thrown exceptions, called by the vectored handler with the thrown object; set per
	// thread by whoever wants to see throws (nothing in the framework registers one).
	using FExceptionObserver = void (*)(void *_pThrownObject, DWORD _ExceptionCode, void *_pContext);
	void fg_SetThreadExceptionObserver(FExceptionObserver _fObserver, void *_pContext) noexcept;

	// Starts the report writer on a thread of its own (stack 0x8000 bytes) named _pThreadName and returns its
	// handle, or null when no thread could be made.
	HANDLE fg_StartDumpExceptionsThread(CSystemWindowsMSVC::CCrashContext &_Context, char const *_pThreadName);
	// Every line feed, carriage return, or carriage return plus line feed becomes carriage return plus line feed.
	NStr::CStrNonTracked fg_NormalizeLineEnds(char const *_pText);
}
