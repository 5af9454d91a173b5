#pragma once
// The module protocol. Every framework module exports VrxLoadLibraryExternal and VrxFreeLibraryExternal, which
// count the module's users; the framework's loader calls the first on every module it loads and the unloader the
// second, and both keep the host's unhandled-exception filter over whatever the module installs.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/Str.h"

#include <windows.h>

extern "C" {
	// Raises the module's reference count by 1; returns the count before.
	__declspec(dllexport) mint VrxLoadLibraryExternal();
	// Lowers the module's reference count by 1; when it was 1, runs the module shutdown and returns its result,
	// otherwise returns the count before.
	__declspec(dllexport) mint VrxFreeLibraryExternal();
}

namespace NDvk::NSys
{
	// Loads a module: an empty path gives the program module (with a reference added). The path's Windows form
	// for module loading is used; the module's VrxLoadLibraryExternal is called when it has one. Null on failure.
	HMODULE fg_LoadLibrary(NStr::CStrNonTracked const &_Path);
	HMODULE fg_LoadLibrary(NStr::CStr const &_Path);
	// Loads a module that is no framework module (a system library by name, or a full Windows path) and keeps
	// the unhandled-exception filter over whatever it installs.
	HMODULE fg_LoadLibraryKeepingFilter(wchar_t const *_pPath);
	// Unloads as the protocol expects of a host: VrxFreeLibraryExternal when exported, then FreeLibrary.
	void fg_FreeLibrary(HMODULE _hModule);

	// This module's reference count: -1 for a program, 0 for a library that counted itself at attach.
	mint fg_GetModuleReferenceCount();
	// A library counts itself once at its process attach, right after its early initialisation.
	void fp_CountLibraryModule();
	// The module shutdown that the last VrxFreeLibraryExternal runs (null: nothing, result 0).
	void fg_SetModuleShutdown(mint (*_pShutdown)());
	// Runs that module shutdown now (the last VrxFreeLibraryExternal and the ExitProcess replacement do).
	mint fg_RunModuleShutdown();
}
