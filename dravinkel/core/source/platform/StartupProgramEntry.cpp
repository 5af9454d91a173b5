// The entry of a program module built on the framework. The linker makes it the image's entry (it wraps the C
// runtime's) and routes the C runtime's call of main through the wrapper below, so that the program's main runs
// unchanged and the framework's shut-down follows it.
#include "dravinkel/core/source/platform/Startup.h"

extern "C"
{
	int __real_main(int _nArguments, char **_pArguments, char **_pEnvironment);
	int mainCRTStartup();
	int WinMainCRTStartup();

	int __wrap_main(int _nArguments, char **_pArguments, char **_pEnvironment)
	{
		NDvk::NSys::fp_ExitAfterMain(__real_main(_nArguments, _pArguments, _pEnvironment));
	}

	// The early initialisation has normally run from the thread callback already; this call then does nothing.
	int DvkProgramEntry()
	{
		NDvk::NSys::fg_EarlyInit(nullptr);
		return mainCRTStartup();
	}

	int DvkWindowsProgramEntry()
	{
		NDvk::NSys::fg_EarlyInit(nullptr);
		return WinMainCRTStartup();
	}

	// The image's thread callback; the section name orders it after the C runtime's own callbacks.
	__attribute__((section(".CRT$XLCZ"), used)) PIMAGE_TLS_CALLBACK const g_pDvkProgramTlsCallback =
		reinterpret_cast<PIMAGE_TLS_CALLBACK>(&NDvk::NSys::fg_TlsCallback);
}
