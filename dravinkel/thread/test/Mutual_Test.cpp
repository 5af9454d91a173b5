#include "dravinkel/thread/test/MutualTestSupport.h"
#include "dravinkel/core/source/NeverDestroyed.h"

#include <atomic>
#include <memory>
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

	constexpr mint mc_Woken = NPrivate::CMutualCore::mc_WaiterWoken;
	constexpr mint mc_OneWaiter = NPrivate::CMutualCore::mc_OneWaiter;

	// A thread that takes the lock once; the test can suspend and resume it.
	struct CLockOnce
	{
		explicit CLockOnce(TMutual &Lock)
			: m_Thread([this, &Lock] {
				m_ThreadId = GetCurrentThreadId();
				Lock.f_Lock();
				m_bDone = true;
				Lock.f_Unlock();
			})
		{
			while (!m_ThreadId)
				SwitchToThread();
			m_hThread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, m_ThreadId);
		}
		~CLockOnce()
		{
			m_Thread.join();
			CloseHandle(m_hThread);
		}
		std::atomic<DWORD> m_ThreadId{0};
		std::atomic<bool> m_bDone{false};
		HANDLE m_hThread = nullptr;
		std::thread m_Thread;
	};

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

TEST(Mutual, UnlockLeavesTheLockFreeAndWakesOneWaiterAtATime)
{
	// The woken waiter does not own the lock: until it runs, anyone may take it, and no unlock wakes a second
	// waiter meanwhile.
	TMutual Lock;
	Lock.f_Lock();
	auto pFirst = std::make_unique<CLockOnce>(Lock);
	auto pSecond = std::make_unique<CLockOnce>(Lock);
	ASSERT_TRUE(fg_WaitUntil([&] { return CInspect::fs_Waiters(Lock) == 2; }));
	// The semaphore is ready before they are held still, or the wake-up below would wait for it for ever.
	ASSERT_TRUE(fg_WaitUntil([&] { return (CInspect::fs_State(Lock) & mc_SemaphoreBits) == mc_SemaphoreBits; }));
	ASSERT_NE(SuspendThread(pFirst->m_hThread), DWORD(-1));
	ASSERT_NE(SuspendThread(pSecond->m_hThread), DWORD(-1));

	Lock.f_Unlock();
	EXPECT_EQ(CInspect::fs_State(Lock), mc_SemaphoreBits | mc_Woken | mc_OneWaiter);
	EXPECT_TRUE(fg_TryLockElsewhere(Lock));
	Lock.f_Lock();
	Lock.f_Unlock();
	EXPECT_EQ(CInspect::fs_State(Lock), mc_SemaphoreBits | mc_Woken | mc_OneWaiter);
	EXPECT_FALSE(pFirst->m_bDone || pSecond->m_bDone);

	ResumeThread(pFirst->m_hThread);
	ResumeThread(pSecond->m_hThread);
	pFirst.reset();
	pSecond.reset();
	EXPECT_EQ(CInspect::fs_State(Lock), mc_SemaphoreBits);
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
		// Every thread has spun, counted itself in and can only be waiting on the semaphore, which therefore exists.
		ASSERT_TRUE(fg_WaitUntil([&] { return CInspect::fs_Waiters(Lock) == c_nThreads; }));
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
	ASSERT_TRUE(fg_WaitUntil([&] { return CInspect::fs_State(Lock) == 1; }));
	mint Seen = CInspect::fs_CountInWaiter(Lock); // this thread is now a counted waiter
	EXPECT_EQ(Seen, 1);
	bRelease = true;
	// The holder has freed the lock, taken the waiter's count off and now needs the semaphore that only this
	// thread can create.
	ASSERT_TRUE(fg_WaitUntil([&] { return CInspect::fs_State(Lock) == mc_Woken; }));
	EXPECT_FALSE(bHolderDone);

	CInspect::fs_WaitAndTake(Lock, Seen);
	EXPECT_TRUE(Lock.f_IsLockedByCurrentThread());
	Holder.join();
	EXPECT_TRUE(bHolderDone);
	EXPECT_EQ(CInspect::fs_State(Lock), mc_SemaphoreBits | 1);
	Lock.f_Unlock();
	EXPECT_EQ(CInspect::fs_State(Lock), mc_SemaphoreBits);
}

TEST(Mutual, ContendedCounterIsExact)
{
	// Short holds are taken while spinning; holds that sleep now and then send the others to the semaphore.
	struct CCase
	{
		char const *m_pName;
		int m_nIncrements;
		int m_SleepEvery;
	};
	CCase const Cases[] = {{"short holds", 100000, 0}, {"holds that sleep", 20000, 500}};
	constexpr int c_nThreads = 8;
	for (auto const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		TMutual Lock;
		mint Counter = 0;
		std::atomic<int> nInside{0};
		std::atomic<int> nOverlaps{0};
		std::vector<std::thread> Threads;
		for (int iThread = 0; iThread < c_nThreads; ++iThread)
		{
			Threads.emplace_back([&, iThread] {
				for (int i = 0; i < Case.m_nIncrements; ++i)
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
					if (Case.m_SleepEvery && (i % Case.m_SleepEvery) == iThread)
						Sleep(1);
					nInside.fetch_sub(1);
					if (bNest)
						Lock.f_Unlock();
					Lock.f_Unlock();
				}
			});
		}
		for (auto &Thread : Threads)
			Thread.join();
		EXPECT_EQ(Counter, mint(c_nThreads) * Case.m_nIncrements);
		EXPECT_EQ(nOverlaps, 0);
		EXPECT_EQ(CInspect::fs_State(Lock) & NPrivate::CMutualCore::mc_CountMask, 0);
		EXPECT_EQ(CInspect::fs_Owner(Lock), 0u);
		if (Case.m_SleepEvery)
			EXPECT_NE(CInspect::fs_Semaphore(Lock), nullptr);
	}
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

// A library's shut-down gives back the semaphore of every lock that made one, also of locks whose destructor never
// runs; each lock works on afterwards and makes a new one at its next contention.
TEST(Mutual, EverySemaphoreLeftIsClosedAtOnceAndTheLocksGoOn)
{
	auto fContend = [](TMutual &_Lock)
	{
		_Lock.f_Lock();
		std::thread Waiter([&] {
			_Lock.f_Lock();
			_Lock.f_Unlock();
		});
		bool bSleeping = fg_WaitUntil([&] { return (CInspect::fs_State(_Lock) & mc_SemaphoreBits) == mc_SemaphoreBits; });
		_Lock.f_Unlock();
		Waiter.join();
		return bSleeping;
	};
	NDvk::TCNeverDestroyed<TMutual> Immortal;
	auto pDestroyed = std::make_unique<TMutual>();
	TMutual Plain;
	ASSERT_TRUE(fContend(*Immortal));
	ASSERT_TRUE(fContend(*pDestroyed));
	ASSERT_TRUE(fContend(Plain));
	void *hDestroyed = CInspect::fs_Semaphore(*pDestroyed);
	DWORD Flags = 0;
	ASSERT_TRUE(GetHandleInformation(hDestroyed, &Flags));
	pDestroyed.reset(); // its own semaphore goes with it and leaves the list
	EXPECT_FALSE(GetHandleInformation(hDestroyed, &Flags));
	void *const hSemaphores[] = {CInspect::fs_Semaphore(*Immortal), CInspect::fs_Semaphore(Plain)};
	EXPECT_GE(NPrivate::CMutualCore::fs_CloseEverySemaphore(), mint(2));
	for (void *hSemaphore : hSemaphores)
		EXPECT_FALSE(GetHandleInformation(hSemaphore, &Flags)) << hSemaphore;
	for (TMutual *pLock : {&*Immortal, &Plain})
	{
		EXPECT_EQ(CInspect::fs_Semaphore(*pLock), nullptr);
		EXPECT_EQ(CInspect::fs_State(*pLock), 0);
		EXPECT_TRUE(fContend(*pLock));
		EXPECT_NE(CInspect::fs_Semaphore(*pLock), nullptr);
	}
	EXPECT_GE(NPrivate::CMutualCore::fs_CloseEverySemaphore(), mint(2));
}
