#include "dravinkel/thread/source/Thread.h"
#include "dravinkel/core/source/Exception.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace NDvk;
using namespace NDvk::NThread;

namespace
{
	// A work loop as framework threads have: waits on its wake-up event and returns when asked to stop.
	class CLoopThread : public CThread
	{
	public:
		~CLoopThread() override
		{
			f_Stop(true);
			if (m_pDestroyed)
				++*m_pDestroyed;
		}
		umint f_Run() override
		{
			++m_nRuns;
			if (m_hRelease)
				WaitForSingleObject(m_hRelease, INFINITE);
			while (!m_bReturnAtOnce && f_GetState() != mc_State_StopRequested)
				m_WakeUpEvent.f_Wait();
			return m_Result;
		}
		NStr::CStr f_GetThreadName() override
		{
			return "TestLoop";
		}

		std::atomic<int> m_nRuns{0};
		umint m_Result = 42;
		bool m_bReturnAtOnce = false;
		HANDLE m_hRelease = nullptr;
		std::atomic<int> *m_pDestroyed = nullptr;
	};
}

TEST(Thread, StartCooperativeStopJoinAndReturnValue)
{
	CLoopThread Thread;
	EXPECT_EQ(Thread.f_Stop(true), 0u); // never ran
	EXPECT_EQ(Thread.f_GetState(), CThread::mc_State_NeverRan);
	Thread.f_Start(0x8000, 0, 0, 0, 1);
	EXPECT_EQ(Thread.f_GetState(), CThread::mc_State_Running);
	EXPECT_NE(Thread.f_GetThreadId(), 0u);
	try
	{
		Thread.f_Start();
		ADD_FAILURE() << "starting a running thread must throw";
	}
	catch (NException::CException const &_Exception)
	{
		EXPECT_STREQ(_Exception.f_GetErrorStr().f_GetStr(), "You cannot start a thread that is already running");
	}
	EXPECT_THROW(Thread.f_GetReturnValue(), NException::CException);
	EXPECT_EQ(Thread.f_Stop(true), 42u);
	EXPECT_EQ(Thread.f_GetState(), CThread::mc_State_Finished);
	EXPECT_EQ(Thread.f_Stop(true), 42u); // finished: the same value again
	EXPECT_EQ(Thread.f_GetReturnValue(), 42u);

	// A finished object runs again.
	Thread.m_Result = 7;
	Thread.f_Start();
	EXPECT_EQ(Thread.f_Stop(true), 7u);
	EXPECT_EQ(Thread.m_nRuns.load(), 2);
}

TEST(Thread, StopWithoutWaitLeavesTheStopRequestedUntilTheWorkReturns)
{
	CLoopThread Thread;
	Thread.m_hRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	Thread.f_Start(0x8000, 0, 0, 0, 1);
	EXPECT_EQ(Thread.f_Stop(false), 0u);
	EXPECT_EQ(Thread.f_GetState(), CThread::mc_State_StopRequested);
	// The request signalled the wake-up event once; asking again while the stop is pending signals nothing more.
	EXPECT_TRUE(Thread.m_WakeUpEvent.f_Wait(0));
	EXPECT_EQ(Thread.f_Stop(false), 0u);
	EXPECT_FALSE(Thread.m_WakeUpEvent.f_Wait(0));
	EXPECT_THROW(Thread.f_Start(), NException::CException);
	SetEvent(Thread.m_hRelease);
	EXPECT_EQ(Thread.f_Stop(true), 42u);
	CloseHandle(Thread.m_hRelease);
}

TEST(Thread, WaitUntilStartedIgnoresASignalLeftFromAnEarlierRun)
{
	CLoopThread Thread;
	Thread.m_bReturnAtOnce = true;
	Thread.m_WakeUpEvent.f_Signal(1); // pending before the start
	Thread.m_hRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	std::atomic<bool> bStarted{false};
	std::thread Starter([&] {
		Thread.f_Start(0x8000, 0, 0, 0, 1);
		bStarted = true;
	});
	Starter.join();
	EXPECT_TRUE(bStarted.load());
	// f_Start consumed the old signal first and then waited for the body's: none is left over.
	EXPECT_FALSE(Thread.m_WakeUpEvent.f_Wait(0));
	SetEvent(Thread.m_hRelease);
	EXPECT_EQ(Thread.f_Stop(true), 42u);
	CloseHandle(Thread.m_hRelease);
}

TEST(Thread, DeleteOnExitFreesTheObjectInTheThreadOrInTheStopper)
{
	std::atomic<int> nDestroyed{0};
	{
		auto *pThread = new CLoopThread;
		pThread->m_bReturnAtOnce = true;
		pThread->m_pDestroyed = &nDestroyed;
		pThread->f_Start(0x8000, 0, 0, 1, 0);
		// Bounded only against a hang: a loaded machine may take long to run the thread to its end.
		for (int i = 0; i < 600000 && nDestroyed.load() == 0; ++i)
			Sleep(1);
		EXPECT_EQ(nDestroyed.load(), 1);
	}
	{
		auto *pThread = new CLoopThread;
		pThread->m_pDestroyed = &nDestroyed;
		pThread->f_Start(0x8000, 0, 0, 1, 1);
		EXPECT_EQ(pThread->f_Stop(true), 42u); // the stopper joins, deletes and still gets the value
		EXPECT_EQ(nDestroyed.load(), 2);
	}
}

TEST(Thread, ConcurrentStopsOfAFinishedThreadJoinOnce)
{
	// A handle closed twice is harmless only until its number is given out again: a bystander that keeps creating
	// and using events gets the freed number, and a second close takes its event away.
	std::atomic<bool> bStop{false};
	std::atomic<int> nEventsLost{0};
	std::thread Bystander([&] {
		while (!bStop)
		{
			HANDLE hEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
			for (int i = 0; i < 20; ++i)
			{
				if (WaitForSingleObject(hEvent, 0) != WAIT_OBJECT_0)
					++nEventsLost;
			}
			if (!CloseHandle(hEvent))
				++nEventsLost;
		}
	});
	for (int i = 0; i < 100; ++i)
	{
		CLoopThread Thread;
		Thread.m_bReturnAtOnce = true;
		Thread.m_Result = umint(i);
		Thread.f_Start();
		while (Thread.f_GetState() != CThread::mc_State_Finished)
			Sleep(0);
		std::atomic<int> nGo{0};
		umint Results[2] = {99999, 99999};
		std::thread Stoppers[2];
		for (int j = 0; j < 2; ++j)
		{
			Stoppers[j] = std::thread([&, j] {
				++nGo;
				while (nGo.load() < 2)
				{
				}
				Results[j] = Thread.f_Stop(true);
			});
		}
		for (auto &Stopper : Stoppers)
			Stopper.join();
		EXPECT_EQ(Results[0], umint(i));
		EXPECT_EQ(Results[1], umint(i));
	}
	bStop = true;
	Bystander.join();
	EXPECT_EQ(0, nEventsLost.load());
}

#include "dravinkel/thread/source/ThreadObject.h"

TEST(ThreadObject, RunsItsFunctionUntilStoppedUnderItsName)
{
	std::atomic<int> nWakes{0};
	CThreadObject Thread("Worker", [&](CThreadObject &_Thread) -> umint {
		while (_Thread.f_GetState() != CThread::mc_State_StopRequested)
		{
			_Thread.m_WakeUpEvent.f_Wait();
			++nWakes;
		}
		return 5;
	});
	EXPECT_STREQ(Thread.f_GetThreadNameStatic(), "Worker");
	EXPECT_STREQ(Thread.f_GetThreadName().f_GetStr(), "Worker");
	Thread.f_Start(0x8000, 0, 0, 0, 1);
	EXPECT_EQ(Thread.f_Stop(true), 5u);
	EXPECT_EQ(Thread.f_GetState(), CThread::mc_State_Finished);

	std::atomic<bool> bRan{false};
	{
		CThreadObjectNonTracked Other(NStr::CStrNonTracked("Other"), [&](CThreadObjectNonTracked &) -> umint {
			bRan = true;
			return 1;
		});
		Other.f_Start();
	} // the destructor stops and joins before the function record goes
	EXPECT_TRUE(bRan.load());
}
