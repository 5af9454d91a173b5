// A program that sets up crash handling itself and then misbehaves as its first argument says; the crash
// handling tests run it and look at its exit code, its output and the files it leaves.
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/ExitInterception.h"
#include "dravinkel/core/source/platform/ModuleState.h"
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/core/source/platform/SystemWindowsMSVC.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/MemoryManager.h"
#include "dravinkel/memory/source/MemoryNode.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

using namespace NDvk;
using namespace NDvk::NSys;

namespace
{
	alignas(CSystemWindowsMSVC) unsigned char g_PlatformStorage[sizeof(CSystemWindowsMSVC)];

	CSystemWindowsMSVC &fg_StartCrashHandling(bool _bInstall = true)
	{
		fp_BindOptionalApis();
		fp_InitLoaderLockQuery();
		fp_InterceptExitFunctions(GetModuleHandleW(nullptr));
		auto *pPlatform = new (g_PlatformStorage) CSystemWindowsMSVC(false);
		CFrameworkRuntime::fs_SetSingleton(pPlatform);
		if (_bInstall)
		{
			pPlatform->f_InstallVectoredHandler();
			pPlatform->f_InstallCrashHandling();
		}
		fg_GetModuleState().m_StartupCounter.store(3);
		return *pPlatform;
	}

	// Runs _fBody on a thread of its own and waits for it (the body is expected to end the process).
	template <typename tf_FBody>
	void fg_OnThread(tf_FBody _fBody)
	{
		static tf_FBody s_fBody = _fBody;
		HANDLE hThread = CreateThread(
			nullptr, 0, [](void *) -> DWORD {
				s_fBody();
				return 0;
			},
			nullptr, 0, nullptr);
		WaitForSingleObject(hThread, INFINITE);
	}

	int fg_Recurse(volatile int *_pDepth)
	{
		volatile char Buffer[4096];
		Buffer[0] = char(*_pDepth);
		++*_pDepth;
		return fg_Recurse(_pDepth) + Buffer[0];
	}

	class CFakeTime final : public CSystemWindowsMSVC::CDeadlockDetector::ICTimeSource
	{
	public:
		double f_GetSeconds() override { return m_Now; }
		double f_GetSpeed() override { return 1.0; }
		double m_Now = 100.0;
	};

	class CSilentProbe final : public CSystemWindowsMSVC::CDeadlockDetector::ICResponseProbe
	{
	public:
		bool f_IsResponding() override { return false; }
	};

	// Feeds the watchdog passes of two seconds each without a heartbeat until one finds it overdue.
	int fg_WatchUntilOverdue()
	{
		CFakeTime Time;
		CSilentProbe Probe;
		CSystemWindowsMSVC::CDeadlockDetector Detector(&Time);
		Detector.f_SetTimeout(10.0);
		Detector.f_SetProbe(&Probe);
		Detector.fp_BeginWatch();
		for (int iPass = 0; iPass < 100; ++iPass)
		{
			Time.m_Now += 2.0;
			if (Detector.fp_Pass())
			{
				printf("overdue after %d passes\n", iPass + 1);
				return 0;
			}
		}
		return 1;
	}

	// Returns from main once another thread holds a lock that this thread's exit callbacks give its memory
	// bookkeeping back under: the system ends that thread first, then runs this thread's exit callbacks, which must
	// not wait for the lock. _fHold takes the lock, signals the event it is given and never returns.
	int fg_ExitWhileAnotherThreadHolds(void (*_fHold)(HANDLE))
	{
		static void (*s_fHold)(HANDLE) = _fHold;
		static HANDLE s_hHeld = CreateEventW(nullptr, TRUE, FALSE, nullptr);
		HANDLE hThread = CreateThread(
			nullptr, 0, [](void *) -> DWORD {
				s_fHold(s_hHeld);
				return 0;
			},
			nullptr, 0, nullptr);
		WaitForSingleObject(s_hHeld, INFINITE);
		CloseHandle(hThread);
		std::printf("lock-held\n");
		std::fflush(stdout);
		return 5;
	}

	// The lock this thread's memory record goes back under.
	int fg_ExitWhileMemoryLocked()
	{
		delete new int(1); // this thread's record exists
		NMem::CThreadRecord *pRecord = NMem::fg_GetMemoryManager()->f_RecordIfAny();
		if (!pRecord)
			return 3;
		static NThread::TMutual *s_pLock = &pRecord->m_pNode->m_RecordPool.m_Lock;
		return fg_ExitWhileAnotherThreadHolds([](HANDLE _hHeld) {
			s_pLock->f_Lock();
			SetEvent(_hHeld);
			Sleep(INFINITE);
		});
	}

	// The lock the entry points' per-thread counts go back under; an aligned block is counted in this thread's own
	// record of them.
	int fg_ExitWhileCountersLocked()
	{
		umint Size = 64;
		NMem::fg_Free(NMem::fg_AllocAligned(Size, 64));
		return fg_ExitWhileAnotherThreadHolds([](HANDLE _hHeld) {
			NMem::fg_WithEntryCountersLocked([](void *_hHeld) {
				SetEvent(_hHeld);
				Sleep(INFINITE);
			}, _hHeld);
		});
	}
}

int main(int _nArguments, char **_pArguments)
{
	if (_nArguments < 2)
		return 2;
	char const *pCase = _pArguments[1];

	if (!strcmp(pCase, "sleep"))
	{
		Sleep(INFINITE);
		return 0;
	}

	if (!strcmp(pCase, "exit-while-memory-locked"))
		return fg_ExitWhileMemoryLocked();
	if (!strcmp(pCase, "exit-while-counters-locked"))
		return fg_ExitWhileCountersLocked();

	if (!strcmp(pCase, "uninstalled-null-write"))
	{
		// The platform exists but nothing is installed yet: the report is written on the crashing thread.
		CSystemWindowsMSVC &Platform = fg_StartCrashHandling(false);
		Platform.f_SetFullDumpEnabled(false);
		fg_GetModuleState().m_StartupCounter.store(1);
		SetUnhandledExceptionFilter(&CSystemWindowsMSVC::fs_UnhandledExceptionFilter);
		*static_cast<int volatile *>(nullptr) = 1;
		return 0;
	}

	CSystemWindowsMSVC &Platform = fg_StartCrashHandling();
	// "full" as the second argument: write the full-memory dump too.
	Platform.f_SetFullDumpEnabled(_nArguments > 2 && !strcmp(_pArguments[2], "full"));

	if (!strcmp(pCase, "null-write"))
		*static_cast<int volatile *>(nullptr) = 1;
	else if (!strcmp(pCase, "null-write-thread"))
		fg_OnThread([] { *static_cast<int volatile *>(nullptr) = 1; });
	else if (!strcmp(pCase, "framework-throw-thread"))
		fg_OnThread([] { DvkThrow(NException::CException, "The child gave up"); });
	else if (!strcmp(pCase, "std-throw-thread"))
		fg_OnThread([] { throw std::runtime_error("standard failure"); });
	else if (!strcmp(pCase, "stack-overflow"))
	{
		volatile int Depth = 0;
		fg_Recurse(&Depth);
	}
	else if (!strcmp(pCase, "abort"))
		abort();
	else if (!strcmp(pCase, "second-fault"))
	{
		// The report's detail text cannot be read: the writer faults while it builds the crash log.
		CFatalReport Report;
		Report.m_pMessage = "First fault";
		Report.m_pSecondText = reinterpret_cast<char const *>(umint(16));
		fg_RaiseFatalReport(Report);
		return 3;
	}
	else if (!strcmp(pCase, "exit-worker"))
	{
		fg_OnThread([] { ExitProcess(7); });
		Sleep(INFINITE);
	}
	else if (!strcmp(pCase, "terminate-self"))
	{
		TerminateProcess(GetCurrentProcess(), 9);
		return 1;
	}
	else if (!strcmp(pCase, "terminate-child"))
	{
		wchar_t Command[MAX_PATH + 16];
		GetModuleFileNameW(nullptr, Command, MAX_PATH);
		wchar_t Line[MAX_PATH + 32];
		swprintf(Line, MAX_PATH + 32, L"\"%ls\" sleep", Command);
		STARTUPINFOW Startup = {sizeof(Startup)};
		PROCESS_INFORMATION Process = {};
		if (!CreateProcessW(nullptr, Line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup, &Process))
			return 4;
		TerminateProcess(Process.hProcess, 0);
		WaitForSingleObject(Process.hProcess, INFINITE);
		DWORD ChildCode = 0;
		GetExitCodeProcess(Process.hProcess, &ChildCode);
		printf("child ended with %lu\n", ChildCode);
		fflush(stdout);
		// The expected end.
		fg_GetModuleState().m_bExitQuiet.store(1);
		fg_GetModuleState().m_bExitExpected.store(1);
		ExitProcess(5);
	}
	else if (!strcmp(pCase, "expected-exit"))
	{
		fg_GetModuleState().m_bExitQuiet.store(1);
		fg_GetModuleState().m_bExitExpected.store(1);
		ExitProcess(5);
	}
	else if (!strcmp(pCase, "which-dbghelp"))
	{
		NStr::CStrNonTracked Error;
		if (!Platform.f_GetSymbolEngine().f_EnsureLoaded(Error))
			return 4;
		wchar_t Path[MAX_PATH];
		GetModuleFileNameW(Platform.f_GetSymbolEngine().f_GetDebugHelpModule(), Path, MAX_PATH);
		printf("dbghelp: %ls\n", Path);
	}
	else if (!strcmp(pCase, "filter-after-dll"))
	{
		// A DLL that installs its own filter while it loads, loaded without the framework's loader.
		std::uint32_t Before = Platform.f_GetFilterInstallCount();
		wchar_t Path[MAX_PATH];
		GetModuleFileNameW(nullptr, Path, MAX_PATH);
		wcscpy(wcsrchr(Path, L'\\') + 1, L"DvkTestModule.dll");
		if (!LoadLibraryW(Path))
			return 4;
		for (int iWait = 0; iWait < 12000 && Platform.f_GetFilterInstallCount() < Before + 40; ++iWait)
			Sleep(10);
		auto fCurrent = [] {
			LPTOP_LEVEL_EXCEPTION_FILTER pCurrent = SetUnhandledExceptionFilter(nullptr);
			SetUnhandledExceptionFilter(pCurrent);
			return pCurrent;
		};
		printf("reinstalled %u times, ours after load: %d\n", Platform.f_GetFilterInstallCount() - Before,
			fCurrent() == &CSystemWindowsMSVC::fs_UnhandledExceptionFilter ? 1 : 0);
		Platform.f_ShutdownCrashHandling();
		printf("ours after teardown: %d\n", fCurrent() == &CSystemWindowsMSVC::fs_UnhandledExceptionFilter ? 1 : 0);
	}
	else if (!strcmp(pCase, "watchdog-console"))
		return fg_WatchUntilOverdue();
	else if (!strcmp(pCase, "watchdog-no-ui"))
	{
		Platform.f_SetApplicationInfo(NStr::CStr("Watched"), NStr::CStr(), 1);
		return fg_WatchUntilOverdue() + 10;
	}
	else
		return 2;
	return 0;
}
