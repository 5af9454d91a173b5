// A library module built on the framework, for the module-protocol tests: it counts itself at attach, reports its
// reference count, reads atoms with its own copy of the framework and marks its shutdown in an atom.
#include "dravinkel/core/source/platform/ModuleLoader.h"
#include "dravinkel/core/source/platform/ModuleState.h"
#include "dravinkel/core/source/platform/ProcessAtom.h"

#include <windows.h>

namespace
{
	mint fg_Shutdown()
	{
		NDvk::NSys::fg_PublishAtomValue(L"DvkTestModuleShutdown", 0x5A);
		return 77;
	}

	LONG WINAPI fg_ModuleFilter(EXCEPTION_POINTERS *)
	{
		return EXCEPTION_CONTINUE_SEARCH;
	}
}

extern "C" __declspec(dllexport) mint DvkTestModule_GetReferenceCount()
{
	return NDvk::NSys::fg_GetModuleReferenceCount();
}

extern "C" __declspec(dllexport) int DvkTestModule_ReadAtom(wchar_t const *_pBaseName, std::uint64_t *o_pValue)
{
	return NDvk::NSys::fg_ReadAtomValue(_pBaseName, *o_pValue) ? 1 : 0;
}

extern "C" __declspec(dllexport) int DvkTestModule_IsProgramModule()
{
	return NDvk::NSys::fg_IsProgramModule() ? 1 : 0;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD _Reason, LPVOID)
{
	if (_Reason == DLL_PROCESS_ATTACH)
	{
		NDvk::NSys::fp_CountLibraryModule();
		NDvk::NSys::fg_SetModuleShutdown(&fg_Shutdown);
		// A module that installs its own filter while starting: the host's loader puts the host's back.
		SetUnhandledExceptionFilter(&fg_ModuleFilter);
	}
	return TRUE;
}
