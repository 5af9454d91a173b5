/*
 * Tests CThreadPool objects created with new apart from the module's pool; each test calls
 * f_Shutdown before delete. The tests cover the worker count and names, exactly-once running of
 * jobs posted from many threads, and one concurrent actor under a creation race. They also cover
 * the shut-down order around a user actor, the run-time object's single pool, the serialised
 * actor's cancellation of its entries, and a memory hold on an actor holder.
 */
#include "dravinkel/concurrency/source/ThreadPool.h"
#include "dravinkel/core/source/FrameworkRuntime.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace NDvk;
using namespace NDvk::NConcurrency;

namespace NThreadPoolTest
{
	// Polls once a millisecond without a limit; a hang is left to the test program's time-out.
	template <typename tf_FCondition>
	void fg_WaitUntil(tf_FCondition &&_fCondition)
	{
		while (!_fCondition())
			Sleep(1);
	}

	mint fg_ProcessorCount()
	{
		// The pool is expected to start one worker per processor, so the tests read the count the
		// same way.
		SYSTEM_INFO Info{};
		GetSystemInfo(&Info);
		return mint(Info.dwNumberOfProcessors);
	}

	// Records the order in which the shut-down ends things, and checks from its destructor that the concurrent
	// actor still takes calls then.
	struct COrder
	{
		std::atomic<int> m_Step{0};
		// Stays -1 until the user actor's destructor stores the step at which it ran.
		std::atomic<int> m_UserActorGone{-1};
		// Set to 1 when both of the pool's own actors were alive during that destructor.
		std::atomic<int> m_DeletionCallOk{0};
	};

	class CUserActor : public CActor
	{
	public:
		explicit CUserActor(COrder *_pOrder) : mp_pOrder(_pOrder)
		{
		}
		~CUserActor() override
		{
			// fetch_add returns the old value, so the first end recorded is step 0.
			mp_pOrder->m_UserActorGone.store(mp_pOrder->m_Step.fetch_add(1));
			// The pool's own actors are both still alive while another actor goes.
			CActorHolder *pConcurrent = m_pThreadPool->f_GetConcurrentActor().f_GetHolder();
			CActorHolder *pSerial = m_pThreadPool->f_GetSerialActor().f_GetHolder();
			mp_pOrder->m_DeletionCallOk.store(pConcurrent->m_State.load() == CActorHolder::mc_State_Alive && pSerial->m_State.load() == CActorHolder::mc_State_Alive);
		}
		void f_Nothing()
		{
		}

	private:
		COrder *mp_pOrder;
	};
}

using namespace NThreadPoolTest;

TEST(ThreadPool, OneNamedWorkerPerProcessorAndASemaphoreOfThatMaximum)
{
	// A private pool, so the counts and names belong to this pool alone.
	auto *pPool = new CThreadPool();
	mint nProcessors = fg_ProcessorCount();
	EXPECT_EQ(nProcessors, pPool->f_GetWorkerCount());
	EXPECT_EQ(nProcessors, pPool->f_GetSemaphoreMaximum());
	for (mint i = 0; i < nProcessors; ++i)
		EXPECT_EQ("DravinkelThreadPool " + std::to_string(i), pPool->f_GetWorkerName(i).f_GetStr());
	// The destructor expects f_Shutdown to have run first.
	pPool->f_Shutdown();
	delete pPool;
}

TEST(ThreadPool, EveryPostedJobRunsExactlyOnce)
{
	auto *pPool = new CThreadPool();
	// Far more jobs than processors, from several threads at once: surplus semaphore releases fail, yet every
	// awakened worker drains the queue.
	constexpr int c_nPosters = 6;
	constexpr int c_nJobs = 1000;
	// One counter per job, so a lost or doubled run shows as a value other than 1.
	std::unique_ptr<std::atomic<int>[]> pRuns(new std::atomic<int>[c_nPosters * c_nJobs]);
	for (int i = 0; i < c_nPosters * c_nJobs; ++i)
		pRuns[i].store(0);
	std::atomic<int> nDone{0};
	std::vector<std::thread> Posters;
	for (int iPoster = 0; iPoster < c_nPosters; ++iPoster)
	{
		Posters.emplace_back(
			[&, iPoster]
			{
				for (int i = 0; i < c_nJobs; ++i)
				{
					// Each job gets its own index; poster 2, job 5 uses element 2005.
					std::atomic<int> *pRun = &pRuns[iPoster * c_nJobs + i];
					pPool->f_PostJob(
						[pRun, &nDone]
						{
							pRun->fetch_add(1);
							nDone.fetch_add(1);
						});
				}
			});
	}
	for (auto &Poster : Posters)
		Poster.join();
	fg_WaitUntil([&] { return nDone.load() == c_nPosters * c_nJobs; });
	pPool->f_Shutdown();
	delete pPool;
	// The counters are read after the pool is gone; the jobs held only pointers into this array,
	// which outlives it.
	int nWrong = 0;
	for (int i = 0; i < c_nPosters * c_nJobs; ++i)
		nWrong += pRuns[i].load() != 1;
	EXPECT_EQ(0, nWrong);
	EXPECT_EQ(c_nPosters * c_nJobs, nDone.load());
}

TEST(ThreadPool, ConcurrentActorRequestedFromManyThreadsIsCreatedOnce)
{
	auto *pPool = new CThreadPool();
	constexpr int c_nThreads = 8;
	std::vector<CActorHolder *> Holders(c_nThreads);
	std::atomic<bool> bGo{false};
	std::vector<std::thread> Threads;
	for (int i = 0; i < c_nThreads; ++i)
	{
		Threads.emplace_back(
			[&, i]
			{
				// All threads spin on the flag so their first calls to f_GetConcurrentActor
				// overlap.
				while (!bGo.load())
				{
				}
				Holders[i] = pPool->f_GetConcurrentActor().f_GetHolder();
			});
	}
	bGo.store(true);
	for (auto &Thread : Threads)
		Thread.join();
	for (auto *pHolder : Holders)
		EXPECT_EQ(Holders[0], pHolder);
	// One registered actor: the concurrent actor was created once for all eight callers.
	EXPECT_EQ(1, pPool->f_GetActorCount());
	EXPECT_TRUE(Holders[0]->f_IsConcurrent());
	pPool->f_Shutdown();
	// The shut-down ended the pool's concurrent actor, so the registry is empty.
	EXPECT_EQ(0, pPool->f_GetActorCount());
	delete pPool;
}

TEST(ThreadPool, ShutdownWaitsForOtherActorsThenEndsItsOwnInOrder)
{
	auto *pPool = new CThreadPool();
	COrder Order;
	auto Actor = fg_ConstructActorOn<CUserActor>(pPool, false, &Order);
	std::atomic<bool> bCallRan{false};
	// The report runs on the pool's concurrent actor, so that actor exists before the shut-down
	// begins.
	fg_DispatchToActor(Actor, &CUserActor::f_Nothing, TCActor<>(pPool->f_GetConcurrentActor()), [&](TCAsyncResult<void> &&) { bCallRan.store(true); });
	fg_WaitUntil([&] { return bCallRan.load(); });

	std::atomic<bool> bShutDown{false};
	// Run on another thread, since the shut-down waits while Actor is still referenced.
	std::thread ShuttingDown(
		[&]
		{
			pPool->f_Shutdown();
			bShutDown.store(true);
		});
	// With an actor still referenced the shut-down keeps polling.
	Sleep(30);
	EXPECT_FALSE(bShutDown.load());
	EXPECT_EQ(-1, Order.m_UserActorGone.load());
	// Dropping the last reference lets the shut-down end the actor; join returns only once the
	// whole shut-down is done.
	Actor.f_Clear();
	ShuttingDown.join();
	// The user actor was the first thing ended, and both of the pool's actors were still alive
	// then.
	EXPECT_EQ(0, Order.m_UserActorGone.load());
	EXPECT_EQ(1, Order.m_DeletionCallOk.load());
	EXPECT_EQ(0, pPool->f_GetActorCount());
	delete pPool;
}

TEST(ThreadPool, ShutdownWithoutOtherActorsCompletesAndLeavesNoActor)
{
	auto *pPool = new CThreadPool();
	pPool->f_Shutdown();
	EXPECT_EQ(0, pPool->f_GetActorCount());
	delete pPool;
}

TEST(ThreadPool, RuntimeCreatesOnePoolForTwoThreadsAndShutsItDown)
{
	// Must come before the run-time object is asked for its pool, or it would have no way to
	// create one.
	fg_InstallThreadPoolHooks();
	{
		CFrameworkRuntime Runtime(false);
		// With the singleton set, fg_GetThreadPool finds this run-time object's pool.
		CFrameworkRuntime::fs_SetSingleton(&Runtime);
		CThreadPool *pSeen[2] = {};
		std::atomic<bool> bGo{false};
		// Two threads race on first use, and both must get the same pool.
		std::thread First([&] { while (!bGo.load()) {} pSeen[0] = Runtime.f_GetThreadPool(); });
		std::thread Second([&] { while (!bGo.load()) {} pSeen[1] = Runtime.f_GetThreadPool(); });
		bGo.store(true);
		First.join();
		Second.join();
		ASSERT_NE(nullptr, pSeen[0]);
		EXPECT_EQ(pSeen[0], pSeen[1]);
		EXPECT_EQ(pSeen[0], &fg_GetThreadPool());
		// The module's concurrent actor is the pool's.
		TCActor<CConcurrentActor> Concurrent = fg_ConcurrentActor();
		EXPECT_EQ(pSeen[0]->f_GetConcurrentActor().f_GetHolder(), Concurrent.f_GetHolder());
		std::atomic<bool> bRan{false};
		fg_DispatchToActor(Concurrent, &CConcurrentActor::f_Dispatch, TCActor<>(), nullptr, FJob([&] { bRan.store(true); }));
		// The job still runs after the local reference is dropped.
		Concurrent.f_Clear();
		fg_WaitUntil([&] { return bRan.load(); });
		Runtime.f_Shutdown();
		// Cleared so nothing reaches the run-time object once it goes out of scope.
		CFrameworkRuntime::fs_SetSingleton(nullptr);
	}
}

TEST(ThreadPool, SerialActorCancelsItsEntriesWhenTheShutdownEndsIt)
{
	using CSerialActor = CThreadPool::CSerialActor;
	auto *pPool = new CThreadPool();
	TCActor<CSerialActor> Serial = pPool->f_GetSerialActor();
	EXPECT_FALSE(Serial.f_GetHolder()->f_IsConcurrent());
	std::vector<CSerialActor::CEntry *> Entries;
	std::atomic<int> nAdded{0};
	struct CPlaced
	{
		CSerialActor::EPlace m_Place;
		double m_Time;
	};
	int nExpected = 0;
	// The two tree entries get distinct times because times in the tree must be unique; each list
	// entry uses 0.0.
	for (CPlaced Placed : {CPlaced{CSerialActor::EPlace::mc_Tree, 2.0}, CPlaced{CSerialActor::EPlace::mc_Tree, 1.0},
			 CPlaced{CSerialActor::EPlace::mc_First, 0.0}, CPlaced{CSerialActor::EPlace::mc_Second, 0.0}})
	{
		++nExpected;
		// f_AddEntry runs in the serialised actor's context and the report on the concurrent
		// actor. Waiting after each dispatch keeps Entries in adding order, with one report
		// touching it at a time.
		fg_DispatchToActor(Serial, &CSerialActor::f_AddEntry, TCActor<>(pPool->f_GetConcurrentActor()),
			[&](TCAsyncResult<CSerialActor::CEntry *> &&_Result)
			{
				Entries.push_back(_Result.f_Get());
				nAdded.fetch_add(1);
			},
			Placed.m_Place, Placed.m_Time);
		fg_WaitUntil([&] { return nAdded.load() == nExpected; });
	}
	ASSERT_EQ(4u, Entries.size());
	EXPECT_EQ(4, Serial.f_GetActor()->f_GetEntryCount());

	// What others hold of the entries, and what waits on them.
	int nCallbacksRun = 0;
	int nOnDestroy = 0;
	int nDestroyOnlyRun = 0;
	auto pDestroyOnlyCapture = std::make_shared<int>(0);
	std::vector<CSerialActor::CCompletion *> Completions;
	std::vector<CSerialActor::CSharedState *> States;
	for (auto *pEntry : Entries)
	{
		// Extra references keep each completion and shared state readable after the shut-down
		// cancels its entry; they are released below.
		pEntry->m_pCompletion->f_AddReference();
		pEntry->m_pState->f_AddReference();
		Completions.push_back(pEntry->m_pCompletion);
		States.push_back(pEntry->m_pState);
		pEntry->m_pCompletion->m_Callbacks.f_Insert(FJob([&] { ++nCallbacksRun; }));
		pEntry->m_pCompletion->m_Dependents.f_InsertLast(*new CSerialActor::CDependentItem(
			[&] { ++nOnDestroy; }, [&, pDestroyOnlyCapture] { ++nDestroyOnlyRun; }, nullptr));
	}
	// Only the pool now holds the serialised actor, so the shut-down can end it.
	Serial.f_Clear();
	// Four dependent items each hold a copy of the capture, plus the local pointer.
	EXPECT_EQ(5, pDestroyOnlyCapture.use_count());

	pPool->f_Shutdown();
	for (size_t i = 0; i < Completions.size(); ++i)
	{
		EXPECT_TRUE(Completions[i]->m_bFinished.load());
		EXPECT_TRUE(States[i]->m_bCancelled.load());
		// The callbacks were removed without being run, as nCallbacksRun still 0 confirms below.
		EXPECT_EQ(0, Completions[i]->m_Callbacks.f_GetLen());
		Completions[i]->f_Release();
		States[i]->f_Release();
	}
	EXPECT_EQ(0, nCallbacksRun);
	// Each dependent item was destroyed once: its first job ran, and its second was freed unrun,
	// which is why the capture's count is back to 1.
	EXPECT_EQ(4, nOnDestroy);
	EXPECT_EQ(0, nDestroyOnlyRun);
	EXPECT_EQ(1, pDestroyOnlyCapture.use_count());
	delete pPool;
}

TEST(ThreadPool, MemoryHoldKeepsAHoldersMemoryPastItsDestruction)
{
	auto *pPool = new CThreadPool();
	// Both of the pool's own actors are created first, so nOwnActors counts them and the count
	// returns to it once the user actor leaves.
	pPool->f_GetConcurrentActor();
	pPool->f_GetSerialActor();
	mint nOwnActors = pPool->f_GetActorCount();
	COrder Order;
	auto Actor = fg_ConstructActorOn<CUserActor>(pPool, false, &Order);
	CActorHolder *pHolder = Actor.f_GetHolder();
	// Taken while the actor is still referenced, so the holder's memory outlasts its destruction.
	pHolder->f_AddMemoryHold();
	Actor.f_Clear();
	fg_WaitUntil([&] { return pPool->f_GetActorCount() == nOwnActors; }); // destructed: out of the registry
	EXPECT_EQ(0, Order.m_UserActorGone.load());
	// The holder's own hold goes right after its destructor; this one keeps the memory readable.
	fg_WaitUntil([&] { return pHolder->m_MemoryCount.load() == 0; });
	// Gives up the hold taken above; only this lets the holder's memory go.
	CActorHolder::fs_ReleaseMemoryHold(pHolder);
	pPool->f_Shutdown();
	delete pPool;
}
