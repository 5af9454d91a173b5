// A program that loads the start-up test library without using the framework itself, for what a library's start
// and end look like to a plain host:
//   thread-local: has the library fill a thread-local object with a destructor on the main thread and returns from
//                 main with the library loaded (exit code 0); the library's reports are written as lines,
//   held-lock:    has the library leave a thread of its own inside its thread-local context's lock, then returns
//                 from main with the library loaded (exit code 6),
//   few-indexes <n>: takes thread-local-storage indexes until <n> are left, then loads the library; prints "load
//                 failed" or, after a use and an unload, "loaded <caught throws>" (exit code 0 either way).
// Other exit codes name what failed.
#include "dravinkel/core/test/ThreadLocalIndexTestSupport.h"
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace
{
	// Straight to the standard output: the library reports from its detach at process end, after the C runtime's
	// exit has closed its streams.
	void fg_WriteLine(char const *_pText)
	{
		DWORD Written = 0;
		HANDLE hOutput = GetStdHandle(STD_OUTPUT_HANDLE);
		WriteFile(hOutput, _pText, DWORD(std::strlen(_pText)), &Written, nullptr);
		WriteFile(hOutput, "\n", 1, &Written, nullptr);
	}

	std::wstring fg_LibraryPath()
	{
		wchar_t Path[MAX_PATH];
		DWORD Length = GetModuleFileNameW(nullptr, Path, MAX_PATH);
		while (Length > 0 && Path[Length - 1] != L'\\')
			--Length;
		return std::wstring(Path, Length) + L"DvkStartupModule.dll";
	}

	template <typename t_FFunction>
	t_FFunction fg_Export(HMODULE _hModule, char const *_pName)
	{
		return reinterpret_cast<t_FFunction>(reinterpret_cast<void *>(GetProcAddress(_hModule, _pName)));
	}

	int fg_ThreadLocal(HMODULE _hModule)
	{
		auto fWatch = fg_Export<void (*)(void (*)(char const *))>(_hModule, "DvkStartupModule_WatchShutdown");
		auto fUse = fg_Export<int (*)()>(_hModule, "DvkStartupModule_UseThreadLocal");
		if (!fWatch || !fUse)
			return 102;
		fWatch(&fg_WriteLine);
		if (!fUse())
			return 103;
		return 0;
	}

	int fg_HeldLock(HMODULE _hModule)
	{
		auto fHold = fg_Export<int (*)()>(_hModule, "DvkStartupModule_HoldContextLockOnAThread");
		if (!fHold)
			return 102;
		if (!fHold())
			return 103;
		fg_WriteLine("returning from main");
		return 6;
	}

	int fg_FewIndexes(int _nLeft)
	{
		NThreadLocalIndexTest::fg_UseUpIndexes(_nLeft);
		HMODULE hModule = LoadLibraryW(fg_LibraryPath().c_str());
		if (!hModule)
		{
			fg_WriteLine("load failed");
			return 0;
		}
		auto fThrow = fg_Export<int (*)()>(hModule, "DvkStartupModule_ThrowOnTwoThreads");
		if (!fThrow)
			return 102;
		char Line[64];
		std::snprintf(Line, sizeof(Line), "loaded %d", fThrow());
		if (!FreeLibrary(hModule))
			return 104;
		fg_WriteLine(Line);
		return 0;
	}
}

int wmain(int _nArguments, wchar_t **_ppArguments)
{
	if (_nArguments < 2)
		return 100;
	if (!std::wcscmp(_ppArguments[1], L"few-indexes"))
		return _nArguments == 3 ? fg_FewIndexes(int(std::wcstol(_ppArguments[2], nullptr, 10))) : 100;
	HMODULE hModule = LoadLibraryW(fg_LibraryPath().c_str());
	if (!hModule)
		return 101;
	if (!std::wcscmp(_ppArguments[1], L"thread-local"))
		return fg_ThreadLocal(hModule);
	if (!std::wcscmp(_ppArguments[1], L"held-lock"))
		return fg_HeldLock(hModule);
	return 100;
}
