// An integration program of the kind that hosts the SDK library, without the framework: it loads QVTSdk.x64.dll,
// opens a session against the server named on its command line and then either
//   unload: closes the session, unloads the library and checks that every thread the library started has ended and
//           that neither the library nor the implementation module stays loaded (exit code 0 when so), or
//   exit:   returns from main with the session still open (exit code 5).
// Arguments: <mode> <port> <SDK directory>. Other exit codes name what failed.
#include "dravinkel/core/test/ThreadCountTestSupport.h"
#include "projects/kexora/sdk/source/Exports.h"
#include "projects/kexora/sdk/test/TestDirectory.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <string>

int wmain(int _nArguments, wchar_t **_ppArguments)
{
	if (_nArguments != 4)
		return 100;
	std::wstring Mode = _ppArguments[1];
	std::uint32_t Port = std::uint32_t(std::wcstoul(_ppArguments[2], nullptr, 10));

	long long nThreadsBefore = NThreadCountTest::fg_CountProcessThreads();
	HMODULE hLibrary = LoadLibraryW((fg_TestDirectory() + L"\\QVTSdk.x64.dll").c_str());
	if (!hLibrary)
		return 101;
	auto fOpen = reinterpret_cast<decltype(&QVTSdk_SessionOpen)>(reinterpret_cast<void *>(GetProcAddress(hLibrary, "QVTSdk_SessionOpen")));
	auto fClose = reinterpret_cast<decltype(&QVTSdk_SessionClose)>(reinterpret_cast<void *>(GetProcAddress(hLibrary, "QVTSdk_SessionClose")));
	if (!fOpen || !fClose)
		return 102;
	std::int32_t Error = -1;
	CKXSDK_SessionHandle *pSession = fOpen(&Error, L"localhost", Port, L"Main", L"alice", L"secret", 0, nullptr, 0x7003, 0, 0,
		_ppArguments[3], nullptr, nullptr);
	if (!pSession)
		return 103;
	if (!GetModuleHandleW(L"QVTSdkImp.dll"))
		return 104;

	if (Mode == L"exit")
		return 5;
	if (Mode != L"unload")
		return 105;
	if (fClose(pSession) != 0)
		return 106;
	if (!FreeLibrary(hLibrary))
		return 107;
	if (GetModuleHandleW(L"QVTSdk.x64.dll"))
		return 108;
	if (GetModuleHandleW(L"QVTSdkImp.dll"))
		return 109;
	// A thread that was told to end may still be on its way out when FreeLibrary returns.
	for (int nTries = 0; NThreadCountTest::fg_CountProcessThreads() != nThreadsBefore; ++nTries)
	{
		if (nTries == 3000)
			return 110;
		Sleep(10);
	}
	return 0;
}
