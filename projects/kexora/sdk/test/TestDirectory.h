#pragma once
// The folder of the running test program: the built library, the stand-in modules and the host program lie there.
#include <windows.h>

#include <string>

inline std::wstring fg_TestDirectory()
{
	wchar_t Path[MAX_PATH];
	DWORD Length = GetModuleFileNameW(nullptr, Path, MAX_PATH);
	std::wstring Directory(Path, Length);
	return Directory.substr(0, Directory.find_last_of(L"\\/"));
}
