#pragma once
// Framework start-up and shut-down of one module. The image's thread-local-storage callback starts the framework
// on process attach, before any static initialiser: processor check, loader-lock query, optional functions, the
// platform object (run-time object, memory manager, thread-local storage, wake-up timer, program paths, command
// line, log), registration of the threads that already run, crash handling. A start-up counter tells other threads
// how far it has come. Shut-down runs from the program entry after main returns, or from a library's entry at its
// process detach.
//
// A module takes part by linking the start-up entry of its kind (dvk_framework_module in CMake): a program gets an
// entry that wraps the C runtime's (main runs unchanged), a library an entry that wraps the C runtime's library
// entry (DllMain runs unchanged).
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/FrameworkRuntime.h"
#include "dravinkel/container/source/LinkedList.h"
#include "dravinkel/thread/source/Mutual.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace NDvk::NThread
{
	class CThread;
}

namespace NDvk::NSys
{
	// The platform object: the module's run-time object with the platform's own state. One per module, in static
	// storage, built by the start-up and destroyed by the framework shut-down.
	class CSystemWindowsMSVC : public CFrameworkRuntime
	{
	public:
		// File-change notification (FileChangeNotification.h).
		struct CFileChangeEntry;
		struct CFileChangeWatch;
		class CFileChangeThread;
		class CFileChangeNoticationContext;

		static constexpr mint mc_CrashDumpWindows = 10;
		static constexpr wchar_t const mc_CrashDumpWindowClass[] = L"DravinkelCrashDumpWindowCache";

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

		explicit CSystemWindowsMSVC(bool _bIsLibrary, HMODULE _hInstance);
		~CSystemWindowsMSVC() override;

		// Stops what the module runs, in order: the two auxiliary threads, the context list, the file-change and
		// socket contexts, the exception-filter poller; then the run-time object's shutdown, whose result it returns.
		// Safe to run more than once.
		int f_ModuleShutdown();

		// Destroys the windows of the crash-dump window cache and unregisters its window class.
		void f_DestroyCrashDumpWindows() noexcept;

		// The socket context lives in a library above this one: it hands over its release here on first use.
		static void fs_SetSocketContextRelease(void (*_fRelease)()) noexcept;

		HMODULE f_GetInstance() const noexcept { return mp_hInstance; }
		std::uint64_t f_GetRandomSeedState() const noexcept { return mp_RandomSeed; }

		// The owned auxiliary thread slots and the context list (module shutdown empties them).
		NThread::CThread *m_pAuxiliaryThread0 = nullptr;
		NThread::TMutual m_AuxiliaryThread1Lock;
		NThread::CThread *m_pAuxiliaryThread1 = nullptr;
		NThread::TMutual m_ContextListLock;
		CContextList m_ContextList;

		// The crash-dump window cache (entries made by the crash handling).
		HWND m_CrashDumpWindows[mc_CrashDumpWindows] = {};

	private:
		HMODULE mp_hInstance;
		std::uint64_t mp_RandomSeed = 0;
		bool mp_bWindowClassRegistered = false;
	};

	// The image's only thread-local-storage callback (reason 1 process attach, 2 thread attach, 3 thread detach,
	// 0 process detach).
	void NTAPI fg_TlsCallback(void *_hModule, DWORD _Reason, void *_pReserved);
	// The early initialisation: true when this call ran it, false when it had run already.
	bool fg_EarlyInit(HMODULE _hModule);

	// The steps of start-up and shut-down.
	void fp_StartFramework(HMODULE _hModule);
	void fp_InitPlatform();
	void fp_RegisterRunningThreads();
	// Whether another thread is registered, or a registered thread cannot be reached; computed once.
	bool fp_OtherThreadsRegistered();
	void fp_DestroyStatics();
	void fp_ShutdownFramework();

	// The program entry's step after main returned: marks the exit as expected, runs the C runtime's exit handlers
	// and static destructors, the static-destruction step, the module shutdown and the framework shut-down, then
	// ends the process with main's result.
	[[noreturn]] void fp_ExitAfterMain(int _Result);
	// The library entry around the C runtime's library entry point.
	BOOL fp_LibraryEntry(HINSTANCE _hInstance, DWORD _Reason, void *_pReserved, BOOL (WINAPI *_fRuntimeEntry)(HANDLE, DWORD, void *));

	// Module state for the rest of the framework.
	struct CModuleStartup
	{
		// 0 nothing ran; 1 early initialisation running; 2 the framework is up and the threads registered; 3 crash
		// handling installed.
		std::atomic<mint> m_StartupCounter{0};
		HMODULE m_hInstance = nullptr;
		std::uint32_t m_bLibrary = 0;
		std::atomic<std::uint32_t> m_bPlatformInitialised{0};
		std::atomic<std::uint32_t> m_bShutdownDone{0};
		std::atomic<std::uint32_t> m_bExitExpected{0};
		std::atomic<std::uint32_t> m_bExitQuiet{0};
		std::atomic<std::uint32_t> m_bStaticDestruction{0};
		std::uint8_t m_bOtherThreadsComputed = 0;
		std::uint8_t m_bOtherThreadsAnswer = 0;
		// The import-table entries found before the process-exit functions were redirected (null until then).
		void (WINAPI *m_pSavedExitProcess)(UINT _ExitCode) = nullptr;
		BOOL (WINAPI *m_pSavedTerminateProcess)(HANDLE _hProcess, UINT _ExitCode) = nullptr;
	};
	CModuleStartup &fg_GetModuleStartup() noexcept;

	mint fg_GetStartupCounter() noexcept;
	bool fg_IsLibraryModule() noexcept;
	HMODULE fg_GetModuleInstance() noexcept;
	bool fg_IsShutdownDone() noexcept;
	bool fg_IsExitExpected() noexcept;
	bool fg_IsExitQuiet() noexcept;
	// Set after main returns (and when the processor check fails).
	void fg_SetExitExpected() noexcept;
	// Set by the static-destruction step; the global clock reads it.
	bool fg_IsStaticDestruction() noexcept;
	// The platform object, null outside start-up and shut-down.
	CSystemWindowsMSVC *fg_GetPlatform() noexcept;

	// Ends the process without a report: the saved TerminateProcess, or the system's when none is saved.
	[[noreturn]] void fg_TerminateSelf(UINT _ExitCode) noexcept;
}
