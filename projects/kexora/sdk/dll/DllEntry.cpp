// The library part of QVTSdk.x64.dll. The framework's library entry wraps this DllMain: it starts the framework at
// process attach, runs the full shut-down when the library is unloaded while the process goes on, and leaves
// everything as it is when the process ends while framework threads (open sessions) still run. Like every framework
// library it takes the memory manager of a host that published one, before its first allocation. It takes at its
// load the thread-local storage its sessions use.
#include "dravinkel/core/source/platform/ExitInterception.h"
#include "projects/kexora/sdk/source/ConnectionLink.h"
#include "projects/kexora/sdk/source/ThreadLocalAtLoad.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE _hInstance, DWORD _Reason, LPVOID _pReserved)
{
	if (_Reason == DLL_PROCESS_ATTACH)
	{
		// Sessions reach the server through the server connection.
		fg_SetServerLinkFactory(&CKXSDK_ConnectionLink::fs_Create);
		// The TLS library pins the module that holds it at its first use, so that FreeLibrary would never unload this
		// library nor run its shut-down; its exit work runs at this library's unload instead.
		NDvk::NSys::fg_UnpinModuleHandleRequests(_hInstance);
		fg_TakeThreadLocalStorageAtLoad();
	}
	return TRUE;
}
