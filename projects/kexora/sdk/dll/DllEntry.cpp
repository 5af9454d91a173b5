// The library part of QVTSdk.x64.dll. The framework's library entry wraps this DllMain: it starts the framework at
// process attach, runs the full shut-down when the library is unloaded while the process goes on, and leaves
// everything as it is when the process ends while framework threads (open sessions) still run. Like every framework
// library it takes the memory manager of a host that published one, before its first allocation.
#include "dravinkel/core/source/platform/ExitInterception.h"
#include "projects/kexora/sdk/source/ConnectionLink.h"

#include <windows.h>

namespace
{
	using FGetModuleHandleEx = BOOL(WINAPI *)(DWORD _Flags, LPCWSTR _pName, HMODULE *o_phModule);
	FGetModuleHandleEx g_fGetModuleHandleEx = nullptr;

	// The TLS library pins the module that holds it, at its first use, so that FreeLibrary would never unload this
	// library nor run its shut-down. Its exit work runs at this library's unload instead, so the pin is not needed:
	// within this library a pinning request becomes a plain one.
	BOOL WINAPI fs_GetModuleHandleExWithoutPin(DWORD _Flags, LPCWSTR _pName, HMODULE *o_phModule)
	{
		if (_Flags & GET_MODULE_HANDLE_EX_FLAG_PIN)
			_Flags = (_Flags & ~DWORD(GET_MODULE_HANDLE_EX_FLAG_PIN)) | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
		return g_fGetModuleHandleEx(_Flags, _pName, o_phModule);
	}
}

BOOL WINAPI DllMain(HINSTANCE _hInstance, DWORD _Reason, LPVOID _pReserved)
{
	if (_Reason == DLL_PROCESS_ATTACH)
	{
		// Sessions reach the server through the server connection.
		fg_SetServerLinkFactory(&CKXSDK_ConnectionLink::fs_Create);
		void *pPrevious = nullptr;
		if (NDvk::NSys::fp_PatchExitFunctions(_hInstance, "GetModuleHandleExW", reinterpret_cast<void *>(&fs_GetModuleHandleExWithoutPin),
				&pPrevious) == S_OK)
			g_fGetModuleHandleEx = reinterpret_cast<FGetModuleHandleEx>(pPrevious);
	}
	return TRUE;
}
