// A debug help library for the symbol engine's tests: every address resolves to a made-up function, line and
// module, and the calls are counted, so the engine's loading, initialisation and cache can be watched.
#include <windows.h>
#include <dbghelp.h>

#include <cstdio>
#include <cstring>

namespace
{
	// Counts every call to SymGetSymFromAddr64, refused ones included, and is read back through
	// FakeDebugHelp_GetSymbolLookups.
	LONG g_nSymbolLookups = 0;
	LONG g_nInitialisations = 0;
}

extern "C" {
	__declspec(dllexport) LONG FakeDebugHelp_GetSymbolLookups() { return g_nSymbolLookups; }
	__declspec(dllexport) LONG FakeDebugHelp_GetInitialisations() { return g_nInitialisations; }

	// Accepts any process and counts one initialisation per call, so a test can see how often the
	// engine initialises.
	__declspec(dllexport) BOOL WINAPI SymInitializeW(HANDLE, PCWSTR, BOOL)
	{
		++g_nInitialisations;
		return TRUE;
	}
	__declspec(dllexport) BOOL WINAPI SymCleanup(HANDLE) { return TRUE; }
	__declspec(dllexport) BOOL WINAPI SymRefreshModuleList(HANDLE) { return TRUE; }
	__declspec(dllexport) BOOL WINAPI SymGetSymFromAddr64(HANDLE, DWORD64 _Address, PDWORD64 _pDisplacement, PIMAGEHLP_SYMBOL64 _pSymbol)
	{
		// Counted before the address check, so a refused lookup still raises the count.
		++g_nSymbolLookups;
		if (_Address < 0x1000)
			return FALSE;
		// Addresses from 0x1000 up resolve to a name built from the address, cut to MaxNameLength;
		// 0x401a2b gives "Function_401a2b" with displacement 0.
		snprintf(_pSymbol->Name, _pSymbol->MaxNameLength, "Function_%llx", (unsigned long long)_Address);
		*_pDisplacement = 0;
		return TRUE;
	}
	__declspec(dllexport) BOOL WINAPI SymGetLineFromAddr64(HANDLE, DWORD64 _Address, PDWORD _pDisplacement, PIMAGEHLP_LINE64 _pLine)
	{
		static char s_File[] = "f:\\dd\\vctools\\crt_bld\\self_x86\\crt\\src\\fake.c";
		_pLine->FileName = s_File;
		_pLine->LineNumber = DWORD(_Address & 0xFFFF);
		*_pDisplacement = 0;
		return TRUE;
	}
	__declspec(dllexport) BOOL WINAPI SymGetModuleInfo64(HANDLE, DWORD64, PIMAGEHLP_MODULE64 _pModule)
	{
		strcpy(_pModule->ModuleName, "FakeModule");
		return TRUE;
	}
	__declspec(dllexport) BOOL WINAPI MiniDumpWriteDump(
		HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION, PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION)
	{
		// Always reports failure.
		return FALSE;
	}
	// Returning 0 reports failure for every name.
	__declspec(dllexport) DWORD WINAPI UnDecorateSymbolName(PCSTR, PSTR, DWORD, DWORD) { return 0; }
}
