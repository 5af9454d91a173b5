// The entry of a library module built on the framework. The linker makes it the image's entry; it wraps the C
// runtime's library entry, so the library's own DllMain runs unchanged in between.
#include "dravinkel/core/source/platform/Startup.h"

extern "C"
{
	BOOL WINAPI DllMainCRTStartup(HANDLE _hInstance, DWORD _Reason, LPVOID _pReserved);

	BOOL WINAPI DvkLibraryEntry(HINSTANCE _hInstance, DWORD _Reason, LPVOID _pReserved)
	{
		return NDvk::NSys::fp_LibraryEntry(_hInstance, _Reason, _pReserved, &DllMainCRTStartup);
	}

	// The image's thread callback; the section name orders it after the C runtime's own callbacks.
	__attribute__((section(".CRT$XLCZ"), used)) PIMAGE_TLS_CALLBACK const g_pDvkLibraryTlsCallback =
		reinterpret_cast<PIMAGE_TLS_CALLBACK>(&NDvk::NSys::fg_TlsCallback);
}
