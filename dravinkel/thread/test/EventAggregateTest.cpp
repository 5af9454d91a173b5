/*
 * Tests the aggregate events: an auto-reset event whose f_Signal also releases each event
 * reachable through the one-way links made by f_Link, and a manual-reset event. The auto-reset
 * checks use a zero-timeout wait, so each one both reads and consumes the state. The link tests
 * compare the pool counts from fg_GetEventLinkStats against a snapshot taken first, so they hold
 * whatever the pool held before.
 */
#include "dravinkel/thread/source/EventAggregate.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace NDvk;
using namespace NDvk::NThread;

namespace
{
	// Whether the event is signalled now; consumes the signal.
	bool fg_Take(CEventAutoResetAggregate &_Event)
	{
		return _Event.f_Wait(0);
	}
}

TEST(EventAutoResetAggregate, SignalWithoutLinksReleasesOnlyItself)
{
	CEventAutoResetAggregate A, B;
	A.f_Signal();
	// B is checked before A is taken, so a signal that reached B would show here.
	EXPECT_FALSE(fg_Take(B));
	EXPECT_TRUE(fg_Take(A));
	EXPECT_FALSE(fg_Take(A));
}

TEST(EventAutoResetAggregate, SecondSignalIsLost)
{
	CEventAutoResetAggregate A;
	A.f_Signal();
	A.f_Signal();
	// Two signals with no wait between them leave one release: the first zero-timeout wait
	// succeeds and a second wait times out after 10 ms.
	EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(A.m_hSemaphore, 0));
	EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(A.m_hSemaphore, 10));
}

TEST(EventAutoResetAggregate, SignalSpreadsOverLinksTransitively)
{
	CEventAutoResetAggregate A, B, C, Other;
	CEventAutoResetAggregate::f_Link(A, B);
	CEventAutoResetAggregate::f_Link(B, C);
	A.f_Signal();
	EXPECT_TRUE(fg_Take(A));
	EXPECT_TRUE(fg_Take(B));
	EXPECT_TRUE(fg_Take(C));
	EXPECT_FALSE(fg_Take(Other));
	// Links point one way.
	C.f_Signal();
	EXPECT_TRUE(fg_Take(C));
	EXPECT_FALSE(fg_Take(A));
	EXPECT_FALSE(fg_Take(B));
}

TEST(EventAutoResetAggregate, CyclesEnd)
{
	CEventAutoResetAggregate A, B, Self;
	CEventAutoResetAggregate::f_Link(A, B);
	CEventAutoResetAggregate::f_Link(B, A);
	// The spread must end on both the two-event cycle and the self-link, and must not leave a
	// second release on any event it meets again.
	CEventAutoResetAggregate::f_Link(Self, Self);
	A.f_Signal();
	EXPECT_TRUE(fg_Take(A));
	EXPECT_TRUE(fg_Take(B));
	EXPECT_FALSE(fg_Take(A));
	Self.f_Signal();
	EXPECT_TRUE(fg_Take(Self));
	EXPECT_FALSE(fg_Take(Self));
}

TEST(EventAutoResetAggregate, DiamondReachesTheJoinTwice)
{
	// A -> B, A -> C, B -> D, C -> D, D -> E: D is reached twice, its second release is lost, E still fires.
	CEventAutoResetAggregate A, B, C, D, E;
	CEventAutoResetAggregate::f_Link(A, B);
	CEventAutoResetAggregate::f_Link(A, C);
	CEventAutoResetAggregate::f_Link(B, D);
	CEventAutoResetAggregate::f_Link(C, D);
	CEventAutoResetAggregate::f_Link(D, E);
	A.f_Signal();
	for (auto *pEvent : {&A, &B, &C, &D, &E})
		EXPECT_TRUE(fg_Take(*pEvent));
	// D's second release was lost, so one take leaves it empty.
	EXPECT_FALSE(fg_Take(D));
}

TEST(EventAutoResetAggregate, DestroyedEventIsUnlinked)
{
	auto Before = NThread::NPrivate::fg_GetEventLinkStats();
	CEventAutoResetAggregate Source, Survivor;
	{
		auto pTarget = std::make_unique<CEventAutoResetAggregate>();
		// The duplicate link takes its own node, so these three links add three nodes, all freed
		// when the target is destroyed.
		CEventAutoResetAggregate::f_Link(Source, *pTarget);
		CEventAutoResetAggregate::f_Link(Source, *pTarget);
		CEventAutoResetAggregate::f_Link(*pTarget, Survivor);
		EXPECT_EQ(Before.m_nNodesInUse + 3, NThread::NPrivate::fg_GetEventLinkStats().m_nNodesInUse);
	}
	EXPECT_EQ(Before.m_nNodesInUse, NThread::NPrivate::fg_GetEventLinkStats().m_nNodesInUse);
	Source.f_Signal(); // would touch freed memory if a node still referred to the target
	EXPECT_TRUE(fg_Take(Source));
	// Survivor was reachable only through the destroyed target.
	EXPECT_FALSE(fg_Take(Survivor));
}

TEST(EventAutoResetAggregate, PoolKeepsAtMostOneEmptyPage)
{
	auto Before = NThread::NPrivate::fg_GetEventLinkStats();
	{
		CEventAutoResetAggregate Hub;
		std::unique_ptr<CEventAutoResetAggregate> Targets[300];
		for (auto &pTarget : Targets)
		{
			pTarget = std::make_unique<CEventAutoResetAggregate>();
			CEventAutoResetAggregate::f_Link(Hub, *pTarget);
		}
		EXPECT_EQ(Before.m_nNodesInUse + 300, NThread::NPrivate::fg_GetEventLinkStats().m_nNodesInUse);
		// Three hundred nodes are expected to span at least three pages.
		EXPECT_GE(NThread::NPrivate::fg_GetEventLinkStats().m_nPages, 3);
		Hub.f_Signal();
		for (auto &pTarget : Targets)
			ASSERT_TRUE(fg_Take(*pTarget));
	}
	auto After = NThread::NPrivate::fg_GetEventLinkStats();
	EXPECT_EQ(Before.m_nNodesInUse, After.m_nNodesInUse);
	// Freeing all the nodes may keep at most one empty page beyond the snapshot, and a pool left
	// with no nodes keeps exactly one page.
	EXPECT_LE(After.m_nPages, Before.m_nPages + 1);
	if (After.m_nNodesInUse == 0)
		EXPECT_EQ(1, After.m_nPages);
}

namespace
{
	struct CWaiter
	{
		CEventAutoResetAggregate *m_pEvent;
		// Set by the waiting thread once f_Wait returns, and read only after the thread has been
		// joined.
		volatile LONG m_bWoken = 0;
	};

	DWORD WINAPI fg_WaitThread(void *_pParam)
	{
		auto *pWaiter = static_cast<CWaiter *>(_pParam);
		pWaiter->m_pEvent->f_Wait();
		InterlockedExchange(&pWaiter->m_bWoken, 1);
		return 0;
	}
}

TEST(EventAutoResetAggregate, LinkedSignalWakesAWaitingThread)
{
	CEventAutoResetAggregate Sleeper, StopRequest;
	// Sleeper is never signalled directly, so the thread's infinite wait can end only through this
	// link.
	CEventAutoResetAggregate::f_Link(StopRequest, Sleeper);
	CWaiter Waiter{&Sleeper};
	HANDLE hThread = CreateThread(nullptr, 0, fg_WaitThread, &Waiter, 0, nullptr);
	ASSERT_NE(nullptr, hThread);
	StopRequest.f_Signal();
	EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hThread, INFINITE));
	EXPECT_EQ(1, Waiter.m_bWoken);
	CloseHandle(hThread);
}

TEST(EventAutoResetAggregate, ConcurrentLinksSignalsAndDestructions)
{
	// Workers link short-lived events to and from a shared hub and destroy them while another thread keeps
	// signalling the hub: every spread runs under the link lock, so none follows a node being removed.
	auto Before = NThread::NPrivate::fg_GetEventLinkStats();
	{
		CEventAutoResetAggregate Hub;
		std::atomic<bool> bStop{false};
		std::atomic<int> nMissed{0};
		std::thread Signaller([&] {
			while (!bStop.load())
				Hub.f_Signal();
		});
		std::vector<std::thread> Workers;
		for (int Worker = 0; Worker < 4; ++Worker)
		{
			Workers.emplace_back([&] {
				for (int i = 0; i < 200; ++i)
				{
					CEventAutoResetAggregate A, B;
					CEventAutoResetAggregate::f_Link(Hub, A);
					CEventAutoResetAggregate::f_Link(A, B);
					CEventAutoResetAggregate::f_Link(B, Hub);
					A.f_Signal();
					// B is linked directly from A, so a failed take means A's spread was lost
					// while other threads were adding or removing links.
					if (!fg_Take(B))
						++nMissed;
				}
			});
		}
		for (auto &Worker : Workers)
			Worker.join();
		bStop.store(true);
		Signaller.join();
		EXPECT_EQ(0, nMissed.load());
	}
	// Every link made by the workers and the hub has gone with its events, so the node count is
	// back at the snapshot.
	EXPECT_EQ(Before.m_nNodesInUse, NThread::NPrivate::fg_GetEventLinkStats().m_nNodesInUse);
}

TEST(EventAggregate, ManualResetStaysSignalled)
{
	CEventAggregate Event;
	EXPECT_FALSE(Event.f_Wait(0));
	Event.f_Signal();
	EXPECT_TRUE(Event.f_Wait(0));
	EXPECT_TRUE(Event.f_Wait(0));
	// Repeated waits do not consume the signal; only f_Reset clears it.
	Event.f_Reset();
	EXPECT_FALSE(Event.f_Wait(0));
}
