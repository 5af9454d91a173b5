#pragma once
// The framework's storage for the compiler's emulated thread-local variables (the __emutls_get_address call g++
// makes for every thread_local, the C++ run time's per-thread exception state among them). Every module that links
// the framework gets this storage rather than the run time's: the core library's link options name the symbol as
// undefined before any archive is searched.
#include <cstdint>

namespace NDvk::NSys
{
	// How many threads now hold values of this module's thread-local variables.
	std::uint32_t fg_EmulatedThreadLocal_Threads() noexcept;
	// Gives back the calling thread's values; its next use of a thread-local variable starts from the initial value.
	// Called at a thread's end, after the destructors of its thread-local objects.
	void fg_EmulatedThreadLocal_ThreadEnd() noexcept;
	// Takes the system's thread-local index now rather than at the first use, where a failure could only end the
	// process; false when none is left.
	bool fg_EmulatedThreadLocal_TakeIndex() noexcept;
	// Gives back every thread's values and the system's thread-local index: the end of a library's unload, when no
	// code of the library runs on another thread. Never at process end, where exit handlers may still use them.
	void fg_EmulatedThreadLocal_Release() noexcept;
}
