// The entry of QVTSdk.x64.dll. The memory table is settled from the image's thread-local-storage callback, before
// any static initialiser of the library allocates: with a host that published its manager every block of the
// library comes from the host. Sessions start in QVTSdk_SessionOpen; the entry itself does no work at attach.
#include "dravinkel/memory/source/MemManFunctionTable.h"
#include "projects/kexora/sdk/source/Session.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE _hInstance, DWORD _Reason, LPVOID _pReserved);

namespace
{
	void NTAPI fs_EarlyStart(PVOID, DWORD _Reason, PVOID)
	{
		if (_Reason == DLL_PROCESS_ATTACH)
			NDvk::NMem::fg_ModuleMemoryInit();
	}
}

extern "C" __attribute__((section(".CRT$XLB"), used)) PIMAGE_TLS_CALLBACK const g_pQVTSdkEarlyStart = fs_EarlyStart;

// The image's entry: a process that ends while sessions still run is left alone (their threads are gone and may
// have held any lock; nothing is torn down). Every other notification goes to the run-time library's entry.
extern "C" BOOL WINAPI QVTSdk_DllEntry(HANDLE _hInstance, DWORD _Reason, LPVOID _pReserved)
{
	if (_Reason == DLL_PROCESS_DETACH && _pReserved && fg_GetLiveSessionCount() > 0)
		return TRUE;
	return DllMainCRTStartup(_hInstance, _Reason, _pReserved);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD _Reason, LPVOID _pReserved)
{
	// Unloaded by FreeLibrary: the memory table ends (the host's release of it with a host).
	if (_Reason == DLL_PROCESS_DETACH && !_pReserved)
		NDvk::NMem::fg_ModuleMemoryTerm();
	return TRUE;
}
