#pragma once
// The framework's guard around the first initialisation of function-local statics (the __cxa_guard_* calls the
// compiler makes). Every module that links the framework gets this guard rather than the C++ run time's: the core
// library's link options name its symbols as undefined before any archive is searched.
#include <cstdint>

namespace NDvk::NSys
{
	// How many first initialisations the framework's guard has handed to a thread since the module started.
	std::uint64_t fg_StaticInitGuard_Initialisations() noexcept;
	// How many threads now wait in the framework's guard for another thread's initialisation to end.
	std::uint32_t fg_StaticInitGuard_Waiters() noexcept;
}
