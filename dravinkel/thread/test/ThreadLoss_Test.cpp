// Objects whose thread went away without leaving them in order: a lock whose holder ended while holding it, and a
// thread object whose thread ended inside its work.
#include "dravinkel/thread/source/Mutual.h"
#include "dravinkel/thread/source/Thread.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace NDvk;
using namespace NDvk::NThread;

TEST(ThreadLoss, ALockWhoseHolderEndedIsTakenOverAndWorksAgain)
{
	TMutual Lock;
	HANDLE hThread = CreateThread(nullptr, 0,
		[](void *_pLock) -> DWORD
		{
			static_cast<TMutual *>(_pLock)->f_Lock();
			return 0; // ends holding the lock
		},
		&Lock, 0, nullptr);
	WaitForSingleObject(hThread, INFINITE);
	CloseHandle(hThread);
	EXPECT_FALSE(Lock.f_TryLock());

	Lock.f_TakeOverFromLostHolder();
	EXPECT_TRUE(Lock.f_IsLockedByCurrentThread());
	Lock.f_Unlock();

	// Free again for everyone, and contended use still hands it over.
	static TMutual *s_pLock = &Lock;
	Lock.f_Lock();
	HANDLE hWaiter = CreateThread(nullptr, 0,
		[](void *) -> DWORD
		{
			s_pLock->f_Lock();
			s_pLock->f_Unlock();
			return 7;
		},
		nullptr, 0, nullptr);
	Sleep(0);
	Lock.f_Unlock();
	WaitForSingleObject(hWaiter, INFINITE);
	DWORD Result = 0;
	GetExitCodeThread(hWaiter, &Result);
	CloseHandle(hWaiter);
	EXPECT_EQ(7u, Result);
	EXPECT_TRUE(Lock.f_TryLock());
	Lock.f_Unlock();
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
