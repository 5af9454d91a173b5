#pragma once
// The module-wide start-up and exit state that the start-up, the exit interception and the crash handling share.
// Constant-initialised, so it is usable before any static initialiser has run.
#include "dravinkel/core/source/Config.h"

#include <intrin.h>

#include <atomic>
#include <cstdint>

// The linker's symbol at the base of the module that holds the code referring to it.
extern "C" unsigned char __ImageBase;
// True once the process has begun to end (no header declares it).
extern "C" __declspec(dllimport) unsigned char __stdcall RtlDllShutdownInProgress();

namespace NDvk::NSys
{
	struct CModuleState
	{
		// 0 nothing ran; 1 early initialisation running; 2 threads registered; 3 crash handling installed (from here
		// on a crash report may be written on a thread of its own).
		std::atomic<mint> m_StartupCounter{0};
		// Set once the program's main has returned (or the processor check failed): reaching the shut-down is
		// then expected.
		std::atomic<std::uint32_t> m_bExitExpected{0};
		// Set at the same places: an ExitProcess through the module's import table is then not reported.
		std::atomic<std::uint32_t> m_bExitQuiet{0};
	};

	CModuleState &fg_GetModuleState() noexcept;

	// Whether the calling code lies in the program rather than in a library. Compared with the process block's image
	// base instead of asking the loader: the memory manager asks this on paths that run under locks a thread holding
	// the loader lock (attaching or detaching) may wait for, and the loader's look-up takes that lock.
	inline bool fg_IsProgramModule() noexcept
	{
		auto const *pProcessBlock = reinterpret_cast<unsigned char const *>(__readgsqword(0x60));
		return *reinterpret_cast<void *const *>(pProcessBlock + 0x10) == &__ImageBase;
	}

	// Whether the process is ending: the system has ended every other thread wherever it was, perhaps holding one
	// of the framework's locks, and runs this thread's fiber-local callbacks and the libraries' detach. Code on that
	// path gives nothing back and takes no lock: the memory goes with the process.
	inline bool fg_IsProcessEnding() noexcept
	{
		return RtlDllShutdownInProgress() != 0;
	}

	// Whether crash handling is installed (the start-up counter reached 3).
	inline bool fg_IsCrashHandlingReady() noexcept
	{
		return fg_GetModuleState().m_StartupCounter.load() >= 3;
	}
}
