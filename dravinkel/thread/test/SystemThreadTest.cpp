#include "dravinkel/core/test/ThreadCountTestSupport.h"
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/thread/source/SystemThread.h"
#include "dravinkel/thread/source/SystemThreadLocal.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <atomic>

using namespace NDvk;
using namespace NDvk::NSys;

namespace
{
	struct CRun
	{
		std::atomic<int> m_nRuns{0};
		mint m_FrameworkIndex = -1;
		void *m_pParent = nullptr;
		int m_Priority = 0;
	};

	umint fg_Procedure(void *_pArgument)
	{
		auto *pRun = static_cast<CRun *>(_pArgument);
		if (pRun->m_FrameworkIndex >= 0)
			pRun->m_pParent = TlsGetValue(DWORD(pRun->m_FrameworkIndex + 64));
		pRun->m_Priority = GetThreadPriority(GetCurrentThread());
		pRun->m_nRuns.fetch_add(1);
		return 42;
	}
}

TEST(SystemThread, PriorityMap)
{
	struct CCase
	{
		umint m_Priority;
		int m_Level;
	};
	CCase const Cases[] = {
		{0, THREAD_PRIORITY_IDLE},
		{0x1FFF, THREAD_PRIORITY_IDLE},
		{0x2000, THREAD_PRIORITY_LOWEST},
		{0x4000, THREAD_PRIORITY_BELOW_NORMAL},
		{0x7FFF, THREAD_PRIORITY_BELOW_NORMAL},
		{0x8000, THREAD_PRIORITY_NORMAL},
		{0xBFFF, THREAD_PRIORITY_NORMAL},
		{0xC000, THREAD_PRIORITY_ABOVE_NORMAL},
		{0xE000, THREAD_PRIORITY_HIGHEST},
		{0xFFFF, THREAD_PRIORITY_HIGHEST},
		{0x10000, THREAD_PRIORITY_TIME_CRITICAL},
	};
	for (auto const &Case : Cases)
		EXPECT_EQ(Case.m_Level, fg_Thread_MapPriority(Case.m_Priority)) << Case.m_Priority;
}

TEST(SystemThread, CreateRunJoin)
{
	mint Index = fg_Thread_AllocLocal();
	fg_SetFrameworkThreadLocalIndex(Index);
	CRun Run;
	Run.m_FrameworkIndex = Index;
	std::uint32_t ThreadId = 0;
	void *hThread = fg_Thread_Create(&fg_Procedure, &Run, 0x8000, 0, NStr::CStrNonTracked("Dvk_TestThread"), 0, ThreadId);
	ASSERT_NE(nullptr, hThread);
	EXPECT_NE(0u, ThreadId);
	void *hJoin = fg_Thread_BeginDestroy(hThread);
	fg_Thread_Join(hJoin);
	EXPECT_EQ(1, Run.m_nRuns.load());
	// The new thread found its creator in its framework slot before it ran.
	EXPECT_EQ(umint(GetCurrentThreadId()), umint(Run.m_pParent));
	EXPECT_EQ(THREAD_PRIORITY_NORMAL, Run.m_Priority);
	DWORD ExitCode = 0;
	GetExitCodeThread(hThread, &ExitCode);
	EXPECT_EQ(42u, ExitCode);
	CloseHandle(hJoin);
	CloseHandle(hThread);
	fg_SetFrameworkThreadLocalIndex(-1);
	fg_Thread_FreeLocal(Index);

	// Without a name, and at other levels.
	for (umint Priority : {umint(0x7FFF), umint(0xFFFF)})
	{
		CRun Other;
		hThread = fg_Thread_Create(&fg_Procedure, &Other, Priority, 0x10000, NStr::CStrNonTracked(), 0, ThreadId);
		fg_Thread_Join(hThread);
		EXPECT_EQ(fg_Thread_MapPriority(Priority), Other.m_Priority);
		CloseHandle(hThread);
	}
	fg_Thread_Join(INVALID_HANDLE_VALUE);
}

TEST(SystemThread, FailedCreationStepLeavesNoThreadBehind)
{
	// A mask of processors the process does not have makes the affinity step fail after the thread exists.
	DWORD_PTR ProcessMask = 0, SystemMask = 0;
	GetProcessAffinityMask(GetCurrentProcess(), &ProcessMask, &SystemMask);
	DWORD_PTR Foreign = ~SystemMask;
	ASSERT_NE(0u, Foreign);
	mint ThreadsBefore = NThreadCountTest::fg_CountProcessThreads();
	mint BlocksBefore = NMem::fg_GetLiveBlockCountNonTracked();
	CRun Run;
	std::uint32_t ThreadId = 1;
	try
	{
		fg_Thread_Create(&fg_Procedure, &Run, 0x8000, 0, NStr::CStrNonTracked("Dvk_Doomed"), Foreign, ThreadId);
		FAIL() << "no exception";
	}
	catch (NException::CExceptionSystemImplementation const &Exception)
	{
		EXPECT_EQ(0, strncmp(Exception.f_GetErrorStr().f_GetStr(), "Windows returned an error from SetThreadAffinityMask: ", 54));
		EXPECT_STREQ("NDvk::NSys::fg_Thread_Create", Exception.f_GetFunction());
	}
	EXPECT_EQ(0, Run.m_nRuns.load());
	EXPECT_EQ(0u, ThreadId);
	EXPECT_EQ(ThreadsBefore, NThreadCountTest::fg_CountProcessThreads());
	EXPECT_EQ(BlocksBefore, NMem::fg_GetLiveBlockCountNonTracked());
}

TEST(SystemThread, PriorityAndHandleFailures)
{
	EXPECT_THROW(fg_Thread_SetPriority(nullptr, 0x8000), NException::CExceptionSystemImplementation);
	EXPECT_THROW(fg_Thread_BeginDestroy(nullptr), NException::CExceptionSystemImplementation);
	// Binding to node 0 is allowed to do nothing; it never fails.
	fg_Thread_SetNumaAffinity(GetCurrentThread(), 0);
}

TEST(SystemThread, JoinUnderTheLoaderLockReturnsWithoutWaiting)
{
	ASSERT_EQ(0u, fp_InitLoaderLockQuery());
	bool bHeld = true;
	ASSERT_EQ(1, fg_IsLoaderLockHeld(bHeld));
	if (fg_OptionalApis().m_Version.dwMajorVersion < 5)
		GTEST_SKIP();
	// Take the loader lock's critical section as the loader would, join a thread that never ends.
	auto *pLoaderLock = NPEB::fg_At<RTL_CRITICAL_SECTION *>(NPEB::fg_GetPEB(), NPEB::mc_PEB_LoaderLock);
	static HANDLE s_hRunning = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	HANDLE hStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	HANDLE hThread = CreateThread(
		nullptr, 0,
		[](void *_pStop) -> DWORD
		{
			SetEvent(s_hRunning);
			return WaitForSingleObject(_pStop, INFINITE);
		},
		hStop, 0, nullptr);
	// The thread's start takes the loader lock: it must be past it, in its body, before the lock is held here.
	WaitForSingleObject(s_hRunning, INFINITE);
	EnterCriticalSection(pLoaderLock);
	bHeld = false;
	fg_IsLoaderLockHeld(bHeld);
	bool bHeldInside = bHeld;
	if (bHeldInside)
		fg_Thread_Join(hThread);
	LeaveCriticalSection(pLoaderLock);
	EXPECT_TRUE(bHeldInside);
	EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(hThread, 0));
	SetEvent(hStop);
	WaitForSingleObject(hThread, INFINITE);
	CloseHandle(hThread);
	CloseHandle(hStop);
}

namespace
{
	std::atomic<int> g_nNamingExceptions{0};

	// Sees every naming exception that reaches it (one the naming continues itself never does) and continues it.
	LONG CALLBACK fg_CountNamingException(EXCEPTION_POINTERS *_pException)
	{
		if (_pException->ExceptionRecord->ExceptionCode != 0x406D1388)
			return EXCEPTION_CONTINUE_SEARCH;
		++g_nNamingExceptions;
		return EXCEPTION_CONTINUE_EXECUTION;
	}
}

TEST(SystemThread, NamingForADebuggerContinuesPastTheException)
{
	void *pCounter = AddVectoredExceptionHandler(1, &fg_CountNamingException);
	ASSERT_NE(nullptr, pCounter);
	// With a debugger the naming exception is raised and continued by the naming itself: no other handler sees it.
	auto &bBeingDebugged = NPEB::fg_At<std::uint8_t>(NPEB::fg_GetPEB(), NPEB::mc_PEB_BeingDebugged);
	std::uint8_t Saved = bBeingDebugged;
	bBeingDebugged = 1;
	ASSERT_TRUE(NPEB::fg_IsDebuggerAttached());
	fp_SetThreadNameForDebugger(GetCurrentThreadId(), "Dvk_Named");
	fp_SetThreadNameForDebugger(GetCurrentThreadId(), nullptr);
	bBeingDebugged = Saved;
	RemoveVectoredExceptionHandler(pCounter);
	EXPECT_EQ(0, g_nNamingExceptions.load());
}
