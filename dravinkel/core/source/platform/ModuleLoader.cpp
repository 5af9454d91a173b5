/*
 * Keeps this module's user count and loads and unloads other modules. The count starts at -1, and
 * a library raises it to 0 at attach through fp_CountLibraryModule. Each VrxLoadLibraryExternal
 * raises it and each VrxFreeLibraryExternal lowers it; the call that takes it from 1 to 0 runs the
 * shutdown set by fg_SetModuleShutdown. fg_LoadLibrary and fg_FreeLibrary call those exports on
 * the target module and then put the process's unhandled-exception filter back.
 */
#include "dravinkel/core/source/platform/ModuleLoader.h"

#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/file/source/WindowsPath.h"

#include <atomic>

namespace NDvk::NSys
{
	namespace
	{
		std::atomic<mint> g_ModuleReferenceCount{-1};
		std::atomic<mint (*)()> g_pModuleShutdown{nullptr};

		using FModuleCount = mint (*)();

		FModuleCount fg_GetExport(HMODULE _hModule, char const *_pName)
		{
			return reinterpret_cast<FModuleCount>(reinterpret_cast<void *>(GetProcAddress(_hModule, _pName)));
		}

		// Whatever a module installs while it starts or stops, the host's filter stays.
		LPTOP_LEVEL_EXCEPTION_FILTER fg_KeepFilter()
		{
			// SetUnhandledExceptionFilter returns the filter it replaces, so setting null and then
			// the returned value reads the current filter and leaves it in place.
			LPTOP_LEVEL_EXCEPTION_FILTER pKept = SetUnhandledExceptionFilter(nullptr);
			SetUnhandledExceptionFilter(pKept);
			return pKept;
		}
		void fg_RestoreFilter(LPTOP_LEVEL_EXCEPTION_FILTER _pKept)
		{
			// Whatever filter the module set is dropped, and the kept one is set again.
			SetUnhandledExceptionFilter(nullptr);
			SetUnhandledExceptionFilter(_pKept);
		}
	}

	HMODULE fg_LoadLibrary(NStr::CStrNonTracked const &_Path)
	{
		if (_Path.f_IsEmpty())
		{
			HMODULE hModule = nullptr;
			// A null name gives the program module, and without flags a reference is added, so the
			// handle can be released through fg_FreeLibrary like a loaded one.
			if (!GetModuleHandleExW(0, nullptr, &hModule))
				return nullptr;
			return hModule;
		}
		NStr::CWStrNonTracked WindowsPath = ::NDvk::NFile::fg_GetWindowsApiPath(_Path, 0, 260, true);
		LPTOP_LEVEL_EXCEPTION_FILTER pKept = fg_KeepFilter();
		HMODULE hModule = LoadLibraryW(WindowsPath.f_GetStr());
		if (hModule)
		{
			if (FModuleCount pLoad = fg_GetExport(hModule, "VrxLoadLibraryExternal"))
				pLoad();
		}
		fg_RestoreFilter(pKept);
		return hModule;
	}

	HMODULE fg_LoadLibrary(NStr::CStr const &_Path)
	{
		return fg_LoadLibrary(fg_ConvertStr<NStr::CStrNonTracked>(_Path));
	}

	void fg_FreeLibrary(HMODULE _hModule)
	{
		if (!_hModule)
			return;
		LPTOP_LEVEL_EXCEPTION_FILTER pKept = fg_KeepFilter();
		// The module's own free call runs before FreeLibrary, while its code is still mapped.
		if (FModuleCount pFree = fg_GetExport(_hModule, "VrxFreeLibraryExternal"))
			pFree();
		FreeLibrary(_hModule);
		fg_RestoreFilter(pKept);
	}

	mint fg_GetModuleReferenceCount()
	{
		return g_ModuleReferenceCount.load();
	}

	void fp_CountLibraryModule()
	{
		g_ModuleReferenceCount.fetch_add(1);
	}

	void fg_SetModuleShutdown(mint (*_pShutdown)())
	{
		g_pModuleShutdown.store(_pShutdown);
	}

	HMODULE fg_LoadLibraryKeepingFilter(wchar_t const *_pPath)
	{
		LPTOP_LEVEL_EXCEPTION_FILTER pKept = fg_KeepFilter();
		HMODULE hModule = LoadLibraryW(_pPath);
		fg_RestoreFilter(pKept);
		return hModule;
	}

	mint fg_RunModuleShutdown()
	{
		mint (*pShutdown)() = g_pModuleShutdown.load();
		return pShutdown ? pShutdown() : 0;
	}

	mint fp_ModuleFreeExternal()
	{
		// fetch_sub returns the count before. A library at 1 (one user above its attach count of
		// 0) drops to 0 and runs the shutdown; a count of 3 returns 3.
		mint Before = g_ModuleReferenceCount.fetch_sub(1);
		if (Before == 1)
			return fg_RunModuleShutdown();
		return Before;
	}
}

extern "C" mint VrxLoadLibraryExternal()
{
	return NDvk::NSys::g_ModuleReferenceCount.fetch_add(1);
}

extern "C" mint VrxFreeLibraryExternal()
{
	return NDvk::NSys::fp_ModuleFreeExternal();
}
