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
#include "dravinkel/core/source/platform/ModuleState.h"
#include "dravinkel/core/source/platform/SystemWindowsMSVC.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace NDvk::NSys
{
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
	// A library's first step at process attach, before its memory set-up: whether the process has the
	// thread-local-storage indexes that the library's start and its first calls take. When it has not, the
	// library refuses its start: nothing of the framework or the C runtime runs, and the load fails.
	bool fp_ReserveLibraryStart() noexcept;

	// The start-up's own module state (the start-up counter and the exit flags are in CModuleState).
	struct CModuleStartup
	{
		HMODULE m_hInstance = nullptr;
		std::uint32_t m_bLibrary = 0;
		std::atomic<std::uint32_t> m_bPlatformInitialised{0};
		std::atomic<std::uint32_t> m_bShutdownDone{0};
		std::atomic<std::uint32_t> m_bStaticDestruction{0};
		std::uint8_t m_bOtherThreadsComputed = 0;
		std::uint8_t m_bOtherThreadsAnswer = 0;
		std::uint8_t m_bStartRefused = 0;
		// Set at a library's detach when the process ends rather than the library being unloaded.
		std::uint8_t m_bProcessEnd = 0;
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
}
