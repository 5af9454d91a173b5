// The library part of QVTSdk.x64.dll. The framework's library entry wraps this DllMain: it starts the framework at
// process attach, runs the full shut-down when the library is unloaded while the process goes on, and leaves
// everything as it is when the process ends while framework threads (open sessions) still run. The memory table is
// settled from the image's thread-local-storage callback, ahead of the framework's own: with a host that published
// its manager every block of the library, the framework's start-up included, comes from the host.
#include "dravinkel/memory/source/MemManFunctionTable.h"
#include "projects/kexora/sdk/source/ConnectionLink.h"

#include <windows.h>

#include <cstdint>

namespace
{
	std::uint64_t g_HostMemoryManager = 0;

	void NTAPI fs_EarlyStart(PVOID, DWORD _Reason, PVOID)
	{
		if (_Reason == DLL_PROCESS_ATTACH)
			g_HostMemoryManager = NDvk::NMem::fg_ModuleMemoryInit();
	}
}

extern "C" __attribute__((section(".CRT$XLB"), used)) PIMAGE_TLS_CALLBACK const g_pQVTSdkEarlyStart = fs_EarlyStart;

BOOL WINAPI DllMain(HINSTANCE, DWORD _Reason, LPVOID _pReserved)
{
	// Sessions reach the server through the server connection.
	if (_Reason == DLL_PROCESS_ATTACH)
		fg_SetServerLinkFactory(&CKXSDK_ConnectionLink::fs_Create);
	// Unloaded by FreeLibrary: the host's table is given back. The table keeps the host's functions, so the
	// framework's shut-down that follows still allocates and frees through them; without a host the framework's
	// run-time object ends the library's own manager.
	if (_Reason == DLL_PROCESS_DETACH && !_pReserved && g_HostMemoryManager)
		NDvk::NMem::fg_ModuleMemoryTerm();
	return TRUE;
}
