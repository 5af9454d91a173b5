// The entry of a library module built on the framework. The linker makes it the image's entry; it wraps the C
// runtime's library entry, so the library's own DllMain runs unchanged in between.
#include "dravinkel/core/source/platform/Startup.h"
#include "dravinkel/memory/source/MemManFunctionTable.h"

extern "C"
{
	BOOL WINAPI DllMainCRTStartup(HANDLE _hInstance, DWORD _Reason, LPVOID _pReserved);

	BOOL WINAPI DvkLibraryEntry(HINSTANCE _hInstance, DWORD _Reason, LPVOID _pReserved)
	{
		return NDvk::NSys::fp_LibraryEntry(_hInstance, _Reason, _pReserved, &DllMainCRTStartup);
	}

	// Ahead of every other thread callback of the image (the C runtime's allocate too): the library checks that it
	// can start at all, then settles its memory table, so that with a host every block of the library comes from
	// the host's manager and the library's own is never built. Asks nothing of the loader, whose lock is held here.
	static void NTAPI fs_JoinHostMemory(void *, DWORD _Reason, void *)
	{
		if (_Reason == DLL_PROCESS_ATTACH && NDvk::NSys::fp_ReserveLibraryStart())
			NDvk::NMem::fg_ModuleMemoryInit();
	}
	__attribute__((section(".CRT$XLB"), used)) PIMAGE_TLS_CALLBACK const g_pDvkLibraryMemoryCallback =
		reinterpret_cast<PIMAGE_TLS_CALLBACK>(&fs_JoinHostMemory);

	// The image's thread callback; the section name orders it after the C runtime's own callbacks.
	__attribute__((section(".CRT$XLCZ"), used)) PIMAGE_TLS_CALLBACK const g_pDvkLibraryTlsCallback =
		reinterpret_cast<PIMAGE_TLS_CALLBACK>(&NDvk::NSys::fg_TlsCallback);
}
