// Objects whose thread went away without leaving them in order: a lock whose holder ended while holding it, and a
// thread object whose thread ended inside its work.
#include "dravinkel/thread/test/MutualTestSupport.h"
#include "dravinkel/thread/source/Thread.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace NDvk;
using namespace NDvk::NThread;

TEST(ThreadLoss, ALockWhoseHolderEndedIsTakenOverAndWorksAgain)
{
	static TMutual s_Lock; // outlives a waiter that a failure would leave asleep
	HANDLE hThread = CreateThread(nullptr, 0,
		[](void *) -> DWORD
		{
			s_Lock.f_Lock();
			return 0; // ends holding the lock
		},
		nullptr, 0, nullptr);
	WaitForSingleObject(hThread, INFINITE);
	CloseHandle(hThread);
	EXPECT_FALSE(s_Lock.f_TryLock());

	// A thread that was already waiting when the holder was lost gets the lock after the take-over ends.
	HANDLE hWaiter = CreateThread(nullptr, 0,
		[](void *) -> DWORD
		{
			s_Lock.f_Lock();
			s_Lock.f_Unlock();
			return 7;
		},
		nullptr, 0, nullptr);
	ASSERT_TRUE(NTest::fg_WaitUntil([] { return NTest::CInspect::fs_Waiters(s_Lock) == 1; }));

	s_Lock.f_TakeOverFromLostHolder();
	EXPECT_TRUE(s_Lock.f_IsLockedByCurrentThread());
	s_Lock.f_Unlock();
	ASSERT_EQ(WaitForSingleObject(hWaiter, 120000), WAIT_OBJECT_0);
	DWORD Result = 0;
	GetExitCodeThread(hWaiter, &Result);
	CloseHandle(hWaiter);
	EXPECT_EQ(7u, Result);

	// Free again for everyone.
	EXPECT_TRUE(s_Lock.f_TryLock());
	s_Lock.f_Unlock();
	EXPECT_EQ(NTest::CInspect::fs_State(s_Lock) & NThread::NPrivate::CMutualCore::mc_CountMask, 0);
}

namespace
{
	// Work that ends its thread without returning to the thread object.
	class CLostThread : public CThread
	{
	public:
		umint f_Run() override
		{
			ExitThread(0);
		}
		NStr::CStr f_GetThreadName() override
		{
			return NStr::CStr("LostThread");
		}
	};
}

TEST(ThreadLoss, AThreadObjectWhoseThreadEndedInsideItsWorkIsResetAndDestroyed)
{
	auto *pThread = new CLostThread();
	pThread->f_Start(0x8000, 0, 0, 0, 1);
	HANDLE hThread = OpenThread(SYNCHRONIZE, FALSE, DWORD(pThread->f_GetThreadId()));
	ASSERT_NE(nullptr, hThread);
	WaitForSingleObject(hThread, INFINITE);
	CloseHandle(hThread);
	// The object still believes its thread runs; its stopped event never comes.
	EXPECT_EQ(CThread::mc_State_Running, pThread->f_GetState());

	pThread->f_ResetAfterThreadLoss();
	EXPECT_EQ(CThread::mc_State_NeverRan, pThread->f_GetState());
	delete pThread;
}
