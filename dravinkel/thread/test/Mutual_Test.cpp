#include "dravinkel/thread/test/MutualTestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace NDvk::NThread;
using namespace NDvk::NThread::NTest;

namespace
{
	constexpr mint mc_SemaphoreBits = NPrivate::CMutualCore::mc_SemaphoreCreating | NPrivate::CMutualCore::mc_SemaphoreReady;

	// Runs Function on another thread and waits for it.
	template <typename t_CFunction>
	void fg_OnOtherThread(t_CFunction &&Function)
	{
		std::thread Thread(std::forward<t_CFunction>(Function));
		Thread.join();
	}

	bool fg_TryLockElsewhere(TMutual &Lock)
	{
		bool bLocked = false;
		fg_OnOtherThread([&] {
			bLocked = Lock.f_TryLock();
			if (bLocked)
				Lock.f_Unlock();
		});
		return bLocked;
	}
}

TEST(Mutual, OwnerIsTheWindowsThreadId)
{
	EXPECT_EQ(NPrivate::fg_CurrentThreadId(), umint(GetCurrentThreadId()));
	std::vector<std::thread> Threads;
	std::atomic<int> nMismatches{0};
	for (int i = 0; i < 4; ++i)
	{
		Threads.emplace_back([&] {
			if (NPrivate::fg_CurrentThreadId() != umint(GetCurrentThreadId()))
				++nMismatches;
		});
	}
	for (auto &Thread : Threads)
		Thread.join();
	EXPECT_EQ(nMismatches, 0);

	TMutual Lock;
	Lock.f_Lock();
	EXPECT_EQ(CInspect::fs_Owner(Lock), umint(GetCurrentThreadId()));
	EXPECT_TRUE(Lock.f_IsLockedByCurrentThread());
	Lock.f_Unlock();
	EXPECT_EQ(CInspect::fs_Owner(Lock), 0u);
	EXPECT_FALSE(Lock.f_IsLockedByCurrentThread());
}

TEST(Mutual, NestedHoldsCountTheHolderOnce)
{
	TMutual Lock;
	Lock.f_Lock();
	Lock.f_Lock();
	EXPECT_TRUE(Lock.f_TryLock());
	EXPECT_EQ(CInspect::fs_State(Lock), 1);
	EXPECT_EQ(CInspect::fs_Recursion(Lock), 3);
	EXPECT_FALSE(fg_TryLockElsewhere(Lock)); // refused at once, not waited for

	Lock.f_Unlock();
	Lock.f_Unlock();
	EXPECT_EQ(CInspect::fs_State(Lock), 1);
	EXPECT_FALSE(fg_TryLockElsewhere(Lock));

	Lock.f_Unlock();
	EXPECT_EQ(CInspect::fs_State(Lock), 0);
	EXPECT_EQ(CInspect::fs_Owner(Lock), 0u);
	EXPECT_TRUE(fg_TryLockElsewhere(Lock));
	EXPECT_EQ(CInspect::fs_State(Lock), 0);
	EXPECT_EQ(CInspect::fs_Semaphore(Lock), nullptr);
}

TEST(Mutual, TryLockFailsWhenOnlyWaitersAreCounted)
{
	// A counted waiter means the lock is not free even between holders.
	TMutual Lock;
	CInspect::fs_CountIn(Lock);
	EXPECT_FALSE(Lock.f_TryLock());
	EXPECT_EQ(CInspect::fs_State(Lock), 1);
}

TEST(Mutual, FirstContentionCreatesOneSemaphoreAndLaterOnesReuseIt)
{
	TMutual Lock;
	for (int i = 0; i < 1000; ++i)
	{
		Lock.f_Lock();
		Lock.f_Unlock();
		ASSERT_TRUE(Lock.f_TryLock());
		Lock.f_Unlock();
	}
	EXPECT_EQ(CInspect::fs_Semaphore(Lock), nullptr);
	EXPECT_EQ(CInspect::fs_State(Lock), 0);

	constexpr int c_nThreads = 8;
	int Counter = 0;
	void *hFirst = nullptr;
	for (int iRound = 0; iRound < 3; ++iRound)
	{
		Lock.f_Lock();
		std::atomic<bool> bGo{false};
		std::vector<std::thread> Threads;
		for (int i = 0; i < c_nThreads; ++i)
		{
			Threads.emplace_back([&] {
				while (!bGo)
					YieldProcessor();
				Lock.f_Lock();
				++Counter;
				Lock.f_Unlock();
			});
		}
		bGo = true; // all contend at once
		// Every thread is counted in and can only be waiting on the semaphore, which therefore exists.
		ASSERT_TRUE(fg_WaitUntil([&] { return CInspect::fs_Count(Lock) == c_nThreads + 1; }));
		ASSERT_TRUE(fg_WaitUntil([&] { return (CInspect::fs_State(Lock) & mc_SemaphoreBits) == mc_SemaphoreBits; }));
		EXPECT_EQ(Counter, iRound * c_nThreads);
		if (iRound == 0)
			hFirst = CInspect::fs_Semaphore(Lock);
		EXPECT_NE(hFirst, nullptr);
		EXPECT_EQ(CInspect::fs_Semaphore(Lock), hFirst);
		Lock.f_Unlock();
		for (auto &Thread : Threads)
			Thread.join();
		EXPECT_EQ(Counter, (iRound + 1) * c_nThreads);
		EXPECT_EQ(CInspect::fs_State(Lock), mc_SemaphoreBits);
	}
}

TEST(Mutual, UnlockWaitsForTheSemaphoreOfAWaiterStillCreatingIt)
{
	// The holder releases while the next thread has counted itself in but not yet created the semaphore: the
	// release must wait for the semaphore and then hand the lock over.
	TMutual Lock;
	std::atomic<bool> bRelease{false};
	std::atomic<bool> bHolderDone{false};
	std::thread Holder([&] {
		Lock.f_Lock();
		while (!bRelease)
			SwitchToThread();
		Lock.f_Unlock();
		bHolderDone = true;
	});
	ASSERT_TRUE(fg_WaitUntil([&] { return CInspect::fs_Count(Lock) == 1; }));
	EXPECT_EQ(CInspect::fs_CountIn(Lock), 1); // this thread is now a counted waiter
	bRelease = true;
	// The holder has counted itself out and now needs the semaphore that only this thread can create.
	ASSERT_TRUE(fg_WaitUntil([&] { return CInspect::fs_Count(Lock) == 1; }));
	EXPECT_EQ(CInspect::fs_State(Lock) & mc_SemaphoreBits, 0);
	EXPECT_FALSE(bHolderDone);

	CInspect::fs_WaitSlowAndTake(Lock);
	EXPECT_TRUE(Lock.f_IsLockedByCurrentThread());
	Holder.join();
	EXPECT_TRUE(bHolderDone);
	EXPECT_EQ(CInspect::fs_State(Lock), mc_SemaphoreBits | 1);
	Lock.f_Unlock();
	EXPECT_EQ(CInspect::fs_State(Lock), mc_SemaphoreBits);
}

TEST(Mutual, ContendedCounterIsExact)
{
	constexpr int c_nThreads = 4;
	constexpr int c_nIncrements = 100000;
	TMutual Lock;
	mint Counter = 0;
	std::atomic<int> nInside{0};
	std::atomic<int> nOverlaps{0};
	std::vector<std::thread> Threads;
	for (int iThread = 0; iThread < c_nThreads; ++iThread)
	{
		Threads.emplace_back([&, iThread] {
			for (int i = 0; i < c_nIncrements; ++i)
			{
				bool bNest = (i % 7) == 0;
				if (iThread == 0 && (i & 1))
				{
					while (!Lock.f_TryLock())
						YieldProcessor();
				}
				else
					Lock.f_Lock();
				if (bNest)
					Lock.f_Lock();
				if (nInside.fetch_add(1) != 0)
					++nOverlaps;
				++Counter;
				nInside.fetch_sub(1);
				if (bNest)
					Lock.f_Unlock();
				Lock.f_Unlock();
			}
		});
	}
	for (auto &Thread : Threads)
		Thread.join();
	EXPECT_EQ(Counter, mint(c_nThreads) * c_nIncrements);
	EXPECT_EQ(nOverlaps, 0);
	EXPECT_EQ(CInspect::fs_State(Lock) & NPrivate::CMutualCore::mc_CountMask, 0);
	EXPECT_EQ(CInspect::fs_Owner(Lock), 0u);
}

TEST(Mutual, ClosedSemaphoreIsCreatedAgainOnTheNextContention)
{
	TMutual Lock;
	for (int iRound = 0; iRound < 2; ++iRound)
	{
		Lock.f_Lock();
		std::thread Waiter([&] {
			Lock.f_Lock();
			Lock.f_Unlock();
		});
		ASSERT_TRUE(fg_WaitUntil([&] { return (CInspect::fs_State(Lock) & mc_SemaphoreBits) == mc_SemaphoreBits; }));
		EXPECT_NE(CInspect::fs_Semaphore(Lock), nullptr);
		Lock.f_Unlock();
		Waiter.join();
		Lock.f_CloseSemaphore();
		EXPECT_EQ(CInspect::fs_Semaphore(Lock), nullptr);
		EXPECT_EQ(CInspect::fs_State(Lock), 0);
	}
}
