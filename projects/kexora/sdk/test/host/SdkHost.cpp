// An integration program of the kind that hosts the SDK library, without the framework: it loads QVTSdk.x64.dll,
// opens sessions against the server named on its command line and then either
//   unload:  uses sessions from three threads at once and closes them, unloads the library and checks that every
//            thread the library started has ended and that neither the library nor the implementation module stays
//            loaded (exit code 0 when so),
//   survive: does the same with virtual sessions open, then raises an exception that its own vectored handler
//            handles and throws and catches a C++ exception (exit code 0 when it carries on after both),
//   cycles:  loads, uses and unloads the library <count> times and prints, after the first cycle and every 10
//            cycles, "cycle <n> commit <bytes> handles <count>" (exit code 0 after the last cycle), or
//   forget:  opens a session with a pool of 2 and a virtual session, makes one call through it and unloads the
//            library without closing anything, then does what survive does after the unload (exit code 0 when it
//            carries on), or
//   exit:    returns from main with the session still open (exit code 5).
// Arguments: <mode> <port> <SDK directory> [<count>]. Other exit codes name what failed.
#include "dravinkel/core/test/ThreadCountTestSupport.h"
#include "projects/kexora/sdk/source/Exports.h"
#include "projects/kexora/sdk/test/TestDirectory.h"

#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
	constexpr int gc_nVirtualSessions = 10;
	// Host threads that use the library at once in each load.
	constexpr int gc_nConcurrentUsers = 3;
	constexpr DWORD gc_HostExceptionCode = 0xE0484F53; // the host's own, not a system code

	struct CLibrary
	{
		HMODULE m_hLibrary = nullptr;
		decltype(&QVTSdk_SessionOpen) m_fOpen = nullptr;
		decltype(&QVTSdk_SessionClose) m_fClose = nullptr;
		decltype(&QVTSdk_SessionOpenVirtual) m_fOpenVirtual = nullptr;
		decltype(&QVTSdk_TaskDelete) m_fTaskDelete = nullptr;
	};

	template <typename t_FFunction>
	t_FFunction fg_Find(HMODULE _hLibrary, char const *_pName)
	{
		return reinterpret_cast<t_FFunction>(reinterpret_cast<void *>(GetProcAddress(_hLibrary, _pName)));
	}

	// 0, or the exit code that names what failed.
	int fg_Load(CLibrary &o_Library)
	{
		o_Library.m_hLibrary = LoadLibraryW((fg_TestDirectory() + L"\\QVTSdk.x64.dll").c_str());
		if (!o_Library.m_hLibrary)
			return 101;
		o_Library.m_fOpen = fg_Find<decltype(&QVTSdk_SessionOpen)>(o_Library.m_hLibrary, "QVTSdk_SessionOpen");
		o_Library.m_fClose = fg_Find<decltype(&QVTSdk_SessionClose)>(o_Library.m_hLibrary, "QVTSdk_SessionClose");
		o_Library.m_fOpenVirtual = fg_Find<decltype(&QVTSdk_SessionOpenVirtual)>(o_Library.m_hLibrary, "QVTSdk_SessionOpenVirtual");
		o_Library.m_fTaskDelete = fg_Find<decltype(&QVTSdk_TaskDelete)>(o_Library.m_hLibrary, "QVTSdk_TaskDelete");
		if (!o_Library.m_fOpen || !o_Library.m_fClose || !o_Library.m_fOpenVirtual || !o_Library.m_fTaskDelete)
			return 102;
		return 0;
	}

	// With a pool, as the stand-in module's resource that has pool users.
	CKXSDK_SessionHandle *fg_Open(CLibrary const &_Library, std::uint32_t _Port, wchar_t const *_pSdkDirectory,
		std::uint32_t _PoolSize = 0)
	{
		std::int32_t Error = -1;
		wchar_t const *pResource = _PoolSize ? L"admin" : L"alice";
		CKXSDK_SessionHandle *pSession = _Library.m_fOpen(&Error, L"localhost", _Port, L"Main", pResource, L"secret", 0, nullptr,
			0x7003, 0, _PoolSize, _pSdkDirectory, nullptr, nullptr);
		if (!pSession)
			std::printf("the open answered %d\n", int(Error));
		return pSession;
	}

	// Opens a session with virtual sessions, closes half of them and then the session with the rest. 0 or the exit
	// code of the failure.
	int fg_UseSession(CLibrary const &_Library, std::uint32_t _Port, wchar_t const *_pSdkDirectory)
	{
		CKXSDK_SessionHandle *pSession = fg_Open(_Library, _Port, _pSdkDirectory);
		if (!pSession)
			return 103;
		if (!GetModuleHandleW(L"QVTSdkImp.dll"))
			return 104;
		CKXSDK_SessionHandle *Virtual[gc_nVirtualSessions] = {};
		for (auto &pVirtual : Virtual)
		{
			if (!(pVirtual = _Library.m_fOpenVirtual(pSession)))
				return 111;
		}
		for (int i = 0; i < gc_nVirtualSessions / 2; ++i)
		{
			if (_Library.m_fClose(Virtual[i]) != 0)
				return 112;
		}
		if (_Library.m_fClose(pSession) != 0)
			return 106;
		return 0;
	}

	// Loads the library, uses sessions from several threads that start together (so that the library's first uses
	// of its statics and locks meet), and unloads it; checks that nothing of it stays loaded and that its threads
	// end. 0 or the exit code of the failure.
	int fg_Cycle(std::uint32_t _Port, wchar_t const *_pSdkDirectory)
	{
		long long nThreadsBefore = NThreadCountTest::fg_CountProcessThreads();
		CLibrary Library;
		if (int Result = fg_Load(Library))
			return Result;
		std::atomic<int> nReady{0};
		int Results[gc_nConcurrentUsers] = {};
		std::vector<std::thread> Users;
		for (int &Result : Results)
		{
			Users.emplace_back(
				[&]
				{
					++nReady;
					while (nReady.load() < gc_nConcurrentUsers)
						YieldProcessor();
					Result = fg_UseSession(Library, _Port, _pSdkDirectory);
				});
		}
		for (auto &User : Users)
			User.join();
		for (int Result : Results)
		{
			if (Result)
				return Result;
		}
		if (!FreeLibrary(Library.m_hLibrary))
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

	// Loads, opens a session with a pool and a virtual session, calls through it once and unloads the library at
	// once, with the pool still connecting. 0 or the exit code of the failure.
	int fg_ForgetToClose(std::uint32_t _Port, wchar_t const *_pSdkDirectory)
	{
		constexpr std::uint32_t c_PoolSize = 2;
		constexpr std::int32_t c_TaskDeleteAnswer = 72; // the stand-in module answers its slot number
		CLibrary Library;
		if (int Result = fg_Load(Library))
			return Result;
		CKXSDK_SessionHandle *pSession = fg_Open(Library, _Port, _pSdkDirectory, c_PoolSize);
		if (!pSession)
			return 103;
		CKXSDK_SessionHandle *pVirtual = Library.m_fOpenVirtual(pSession);
		if (!pVirtual)
			return 111;
		if (Library.m_fTaskDelete(pVirtual, 1) != c_TaskDeleteAnswer)
			return 114;
		if (!FreeLibrary(Library.m_hLibrary))
			return 107;
		// Time for the pool's threads to go on with their connects: code they ran in an unmapped library would end the
		// host here or below. The host's checks that follow hold however long this takes.
		Sleep(2000);
		return 0;
	}

	std::atomic<int> g_nHostHandlerCalls{0};

	LONG CALLBACK fg_HostHandler(EXCEPTION_POINTERS *_pPointers)
	{
		if (_pPointers->ExceptionRecord->ExceptionCode != gc_HostExceptionCode)
			return EXCEPTION_CONTINUE_SEARCH;
		++g_nHostHandlerCalls;
		return EXCEPTION_CONTINUE_EXECUTION;
	}

	// After the unload: an exception the host's own handler handles, then a C++ exception the host catches.
	int fg_RaiseOwnExceptions()
	{
		// Added last, so that any handler left behind by the library is asked first.
		void *pHandler = AddVectoredExceptionHandler(0, &fg_HostHandler);
		if (!pHandler)
			return 120;
		RaiseException(gc_HostExceptionCode, 0, 0, nullptr);
		RemoveVectoredExceptionHandler(pHandler);
		if (g_nHostHandlerCalls != 1)
			return 121;
		try
		{
			throw std::runtime_error("the host's own");
		}
		catch (std::runtime_error const &)
		{
		}
		std::printf("the host carried on\n");
		return 0;
	}

	// The process's committed private memory: Wine's process counters do not follow allocations, so the address
	// space is walked.
	unsigned long long fg_CommittedPrivateBytes()
	{
		unsigned long long Committed = 0;
		MEMORY_BASIC_INFORMATION Info;
		for (char *pAddress = nullptr; VirtualQuery(pAddress, &Info, sizeof(Info)) == sizeof(Info);)
		{
			if (Info.State == MEM_COMMIT && Info.Type == MEM_PRIVATE)
				Committed += Info.RegionSize;
			char *pNext = static_cast<char *>(Info.BaseAddress) + Info.RegionSize;
			if (pNext <= pAddress)
				break;
			pAddress = pNext;
		}
		return Committed;
	}

	// The process's open handles: Wine's handle count does not follow them, so handle values are probed. Handle
	// values are multiples of 4; the probe ends after a long run of values that are not open.
	unsigned long long fg_OpenHandles()
	{
		constexpr std::uintptr_t c_EmptyRunEnd = 4 * 4096;
		unsigned long long nOpen = 0;
		std::uintptr_t LastOpen = 0;
		for (std::uintptr_t Value = 4; Value - LastOpen < c_EmptyRunEnd; Value += 4)
		{
			DWORD Flags = 0;
			if (GetHandleInformation(reinterpret_cast<HANDLE>(Value), &Flags))
			{
				++nOpen;
				LastOpen = Value;
			}
		}
		return nOpen;
	}

	int fg_Cycles(std::uint32_t _Port, wchar_t const *_pSdkDirectory, int _nCycles)
	{
		// Wine's winmm leaves 12 registry keys and its crypt32 2 handles open each time they are unloaded; the host
		// keeps both loaded, as most hosts do, so that the counts show what the library leaves.
		if (!LoadLibraryW(L"winmm.dll") || !LoadLibraryW(L"crypt32.dll"))
			return 113;
		for (int iCycle = 1; iCycle <= _nCycles; ++iCycle)
		{
			if (int Result = fg_Cycle(_Port, _pSdkDirectory))
			{
				std::printf("cycle %d failed %d\n", iCycle, Result);
				return Result;
			}
			if (iCycle == 1 || iCycle % 10 == 0)
				std::printf("cycle %d commit %llu handles %llu\n", iCycle, fg_CommittedPrivateBytes(), fg_OpenHandles());
			std::fflush(stdout);
		}
		return 0;
	}
}

int wmain(int _nArguments, wchar_t **_ppArguments)
{
	if (_nArguments < 4)
		return 100;
	std::wstring Mode = _ppArguments[1];
	std::uint32_t Port = std::uint32_t(std::wcstoul(_ppArguments[2], nullptr, 10));
	wchar_t const *pSdkDirectory = _ppArguments[3];

	if (Mode == L"cycles")
		return _nArguments == 5 ? fg_Cycles(Port, pSdkDirectory, int(std::wcstol(_ppArguments[4], nullptr, 10))) : 100;
	if (Mode == L"unload")
		return fg_Cycle(Port, pSdkDirectory);
	if (Mode == L"forget")
	{
		if (int Result = fg_ForgetToClose(Port, pSdkDirectory))
			return Result;
		return fg_RaiseOwnExceptions();
	}
	if (Mode == L"survive")
	{
		if (int Result = fg_Cycle(Port, pSdkDirectory))
			return Result;
		return fg_RaiseOwnExceptions();
	}
	if (Mode != L"exit")
		return 105;
	CLibrary Library;
	if (int Result = fg_Load(Library))
		return Result;
	if (!fg_Open(Library, Port, pSdkDirectory))
		return 103;
	if (!GetModuleHandleW(L"QVTSdkImp.dll"))
		return 104;
	return 5;
}
