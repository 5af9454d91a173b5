// A program built on the framework that does no set-up of its own: the framework starts from the image's thread
// callback and shuts down after main returns. The first argument picks what it shows; it writes its findings to
// standard output, one word or number per line, for the start-up tests.
#include "dravinkel/core/test/ThreadCountTestSupport.h"
#include "dravinkel/core/test/startup/FailingParticipant.h"
#include "dravinkel/core/source/FrameworkRuntime.h"
#include "dravinkel/core/source/platform/Startup.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/MemManFunctionTable.h"
#include "dravinkel/thread/source/ThreadLocal.h"
#include "dravinkel/concurrency/source/ThreadPool.h"
#include "dravinkel/time/source/Clock.h"
#include "dravinkel/time/source/WakeupTimer.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace NDvk;

namespace
{
	// Straight to the standard output handle: the C runtime's streams are closed once its exit handlers ran, and
	// the exit callbacks still write.
	void fg_Print(char const *_pFormat, ...)
	{
		char Buffer[512];
		va_list Arguments;
		va_start(Arguments, _pFormat);
		int Length = std::vsnprintf(Buffer, sizeof(Buffer), _pFormat, Arguments);
		va_end(Arguments);
		DWORD Written = 0;
		if (Length > 0)
			WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), Buffer, DWORD(Length), &Written, nullptr);
	}

	// Read by a static initialiser: how far start-up had come before any of them ran.
	mint g_CounterAtStaticInit = -1;
	bool g_bRuntimeAtStaticInit = false;

	struct CStaticProbe
	{
		CStaticProbe()
		{
			g_CounterAtStaticInit = NSys::fg_GetStartupCounter();
			g_bRuntimeAtStaticInit = fg_GetFrameworkRuntime() != nullptr;
		}
		~CStaticProbe()
		{
			// Static destructors run before the static-destruction step of the exit callbacks.
			if (g_bPrintStaticDestruction)
				fg_Print("static-destructor\n");
		}
		bool g_bPrintStaticDestruction = false;
	} g_StaticProbe;


	// An exit record that prints its priority (and the threads left) when the framework runs it.
	struct CPrintingRecord : CFrameworkRuntime::CExitRecord
	{
		bool m_bCountThreads = false;
	};

	void fg_PrintRecord(CFrameworkRuntime::CExitRecord &_Record)
	{
		auto &Record = static_cast<CPrintingRecord &>(_Record);
		fg_Print("exit-callback %lld%s\n", (long long)Record.m_Priority, NSys::fg_IsShutdownDone() ? " shutdown" : " statics");
		if (Record.m_bCountThreads)
			fg_Print("threads-at-shutdown %lld\n", (long long)NThreadCountTest::fg_CountProcessThreads());
	}

	void fg_AddRecords(std::initializer_list<mint> _Priorities, bool _bCountThreads)
	{
		for (mint Priority : _Priorities)
		{
			// Never destroyed: a record must outlive the static destructors, which run before the callbacks.
			CPrintingRecord &Record = *new CPrintingRecord();
			Record.m_Priority = Priority;
			Record.m_fCallback = &fg_PrintRecord;
			Record.m_bCountThreads = _bCountThreads;
			CFrameworkRuntime::f_AddCallback(CFrameworkRuntime::fs_GetExitCallbacks(), Record);
		}
	}

	// Time sources whose system time jumps far from the clock's own after the first reading.
	class CJumpingSource : public NTime::ICClockSource
	{
	public:
		mint f_GetPerformanceCounter() override { return m_Ticks += 1000; }
		mint f_GetPerformanceFrequency() override { return 1000000; }
		mint f_GetSafeMilliseconds() override { return m_Ticks / 1000; }
		NTime::CTime f_GetSystemTime() override
		{
			NTime::CTime Time;
			Time.m_Seconds = 1000000 + (m_nReads++ > 0 ? 3600 : 0);
			Time.m_Fraction = 0;
			return Time;
		}
		NTime::CTime f_GetLocalTimeOffset() override { return NTime::CTime(); }
		mint m_Ticks = 0;
		mint m_nReads = 0;
	};
}

int main(int _nArguments, char **_pArguments)
{
	char const *pMode = _nArguments > 1 ? _pArguments[1] : "";
	if (std::strcmp(pMode, "static") == 0)
	{
		fg_Print("counter-at-static-init %lld\n", (long long)g_CounterAtStaticInit);
		fg_Print("runtime-at-static-init %d\n", g_bRuntimeAtStaticInit ? 1 : 0);
		fg_Print("counter-in-main %lld\n", (long long)NSys::fg_GetStartupCounter());
		CFrameworkRuntime *pRuntime = fg_GetFrameworkRuntime();
		fg_Print("start-count %lld\n", pRuntime ? (long long)pRuntime->f_GetStartCount() : -1ll);
		fg_Print("arguments %lld\n", pRuntime ? (long long)pRuntime->f_GetArguments().f_GetLen() : -1ll);
		fg_Print("library %d\n", NSys::fg_IsLibraryModule() ? 1 : 0);
		fg_Print("main-registered %d\n",
			::NDvk::NPrivate::fg_GetThreadLocalContext().f_HasThreadRecord(GetCurrentThreadId()) ? 1 : 0);
		// A thread that attaches now registers, and gives its record back when it ends.
		static DWORD s_ThreadId = 0;
		static bool s_bRegisteredInThread = false;
		HANDLE hThread = CreateThread(nullptr, 0,
			[](void *) -> DWORD
			{
				s_bRegisteredInThread = ::NDvk::NPrivate::fg_GetThreadLocalContext().f_HasThreadRecord(GetCurrentThreadId());
				return 0;
			},
			nullptr, 0, &s_ThreadId);
		WaitForSingleObject(hThread, INFINITE);
		CloseHandle(hThread);
		fg_Print("attached-thread-registered %d\n", s_bRegisteredInThread ? 1 : 0);
		fg_Print("ended-thread-registered %d\n",
			::NDvk::NPrivate::fg_GetThreadLocalContext().f_HasThreadRecord(s_ThreadId) ? 1 : 0);
		return 0;
	}
	if (std::strcmp(pMode, "exit") == 0)
	{
		g_StaticProbe.g_bPrintStaticDestruction = true;
		fg_AddRecords({50, 200, 10, 128}, false);
		return 7;
	}
	if (std::strcmp(pMode, "failing-participant") == 0)
	{
		// A participant of the module shutdown whose notification fails when main has returned.
		fg_AddRecords({10}, false);
		NStartupTest::fg_AddFailingParticipant();
		return 9;
	}
	if (std::strcmp(pMode, "destruction") == 0)
	{
		// The framework's shut-down reached while main still runs. (The full-memory dump is left out: slow to write.)
		NSys::CSystemWindowsMSVC::fs_Get()->f_SetFullDumpEnabled(false);
		NSys::fp_ShutdownFramework();
		fg_Print("survived\n");
		return 0;
	}
	if (std::strcmp(pMode, "log") == 0)
	{
		// The configuration file beside the program sends every line to standard output.
		fg_Print("logger %d\n", NLog::fg_GetLogger() ? 1 : 0);
		DvkLog(NLog::ESeverity_Info, "Logged from main {}", 42);
		return 0;
	}
	if (std::strcmp(pMode, "clock") == 0)
	{
		fg_GetFrameworkRuntime()->f_AddClockCallback(
			[](NTime::CTime const &, NTime::CTime const &, NStr::CStr const &_Message)
			{
				fg_Print("clock-callback %s\n", _Message.f_GetStr());
			});
		CJumpingSource Source;
		NTime::CClock Clock(Source);
		for (mint i = 0; i < 100000; ++i)
			Clock.f_GetTime();
		return 0;
	}
	if (std::strcmp(pMode, "services") == 0)
	{
		// The pool and the wake-up timer run threads; the shut-down stops them before the last exit callbacks.
		fg_AddRecords({10}, true);
		NConcurrency::fg_GetThreadPool();
		auto *pEvent = new NThread::CEventAutoResetAggregate();
		NTime::fg_GetWakeupTimer().f_AddTimer(*pEvent, 0.1);
		pEvent->f_Wait();
		fg_Print("threads-in-main %lld\n", (long long)NThreadCountTest::fg_CountProcessThreads());
		return 0;
	}
	if (std::strcmp(pMode, "hosted-library") == 0)
	{
		// A framework library loaded here joins this program's memory manager: blocks cross both ways.
		wchar_t Path[MAX_PATH];
		DWORD Length = GetModuleFileNameW(nullptr, Path, MAX_PATH);
		while (Length && Path[Length - 1] != L'\\')
			--Length;
		lstrcpyW(Path + Length, L"DvkHostedModule.dll");
		HMODULE hModule = LoadLibraryW(Path);
		fg_Print("loaded %d\n", hModule ? 1 : 0);
		if (!hModule)
			return 3;
		auto fHost = reinterpret_cast<std::uint64_t (*)()>(GetProcAddress(hModule, "DvkHostedModule_Host"));
		auto fOwnManager = reinterpret_cast<int (*)()>(GetProcAddress(hModule, "DvkHostedModule_OwnManagerBuilt"));
		auto fAlloc = reinterpret_cast<void *(*)(umint)>(GetProcAddress(hModule, "DvkHostedModule_Alloc"));
		auto fFree = reinterpret_cast<void (*)(void *)>(GetProcAddress(hModule, "DvkHostedModule_Free"));
		auto fServes = reinterpret_cast<int (*)(void *)>(GetProcAddress(hModule, "DvkHostedModule_Serves"));
		if (!fHost || !fOwnManager || !fAlloc || !fFree || !fServes)
			return 4;
		fg_Print("joined %d\n", fHost() == std::uint64_t(umint(&NMem::fg_GetCrossModuleMemMan())) ? 1 : 0);
		void *pLibraryBlock = fAlloc(48);
		fg_Print("library-block-is-the-programs %d\n", NMem::fg_TableServesBlock(pLibraryBlock) ? 1 : 0);
		NMem::fg_Free(pLibraryBlock);
		umint Size = 48;
		void *pProgramBlock = NMem::fg_Alloc(Size);
		fg_Print("program-block-is-the-librarys %d\n", fServes(pProgramBlock));
		fFree(pProgramBlock);
		fg_Print("library-manager-built %d\n", fOwnManager());
		FreeLibrary(hModule);
		fg_Print("unloaded %d\n", GetModuleHandleW(L"DvkHostedModule.dll") ? 0 : 1);
		return 0;
	}
	fg_Print("unknown mode\n");
	return 2;
}
