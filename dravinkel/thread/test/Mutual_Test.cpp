#include "dravinkel/thread/test/MutualTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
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

namespace
{
	// The lock test library, loaded for one test and unloaded at its end.
	class CLockModule
	{
	public:
		CLockModule()
		{
			wchar_t Path[MAX_PATH];
			DWORD Length = GetModuleFileNameW(nullptr, Path, MAX_PATH);
			while (Length > 0 && Path[Length - 1] != L'\\')
				--Length;
			mp_hModule = LoadLibraryW((std::wstring(Path, Length) + L"DvkLockModule.dll").c_str());
			m_fContend = fp_Find<void *(*)(int)>("DvkLockModule_Contend");
			m_fSemaphore = fp_Find<void *(*)(int)>("DvkLockModule_Semaphore");
			m_fDestroyHeapLock = fp_Find<void (*)()>("DvkLockModule_DestroyHeapLock");
			m_fCloseEverySemaphore = fp_Find<umint (*)()>("DvkLockModule_CloseEverySemaphore");
		}
		~CLockModule()
		{
			f_Unload();
		}
		bool f_IsLoaded() const
		{
			return mp_hModule && m_fContend && m_fSemaphore && m_fDestroyHeapLock && m_fCloseEverySemaphore;
		}
		void f_Unload()
		{
			if (mp_hModule)
				FreeLibrary(std::exchange(mp_hModule, nullptr));
		}

		static constexpr int mc_NeverDestroyed = 0;
		static constexpr int mc_Static = 1;
		static constexpr int mc_OnHeap = 2;
		void *(*m_fContend)(int) = nullptr;
		void *(*m_fSemaphore)(int) = nullptr;
		void (*m_fDestroyHeapLock)() = nullptr;
		umint (*m_fCloseEverySemaphore)() = nullptr;

	private:
		template <typename t_FFunction>
		t_FFunction fp_Find(char const *_pName)
		{
			return mp_hModule ? reinterpret_cast<t_FFunction>(reinterpret_cast<void *>(GetProcAddress(mp_hModule, _pName))) : nullptr;
		}

		HMODULE mp_hModule = nullptr;
	};

	// A second handle of a lock's semaphore, so that the test can tell by the object, not by a handle value that the
	// system may hand out again, whether the lock's own handle is still open.
	class CSemaphoreWatch
	{
	public:
		explicit CSemaphoreWatch(void *_hSemaphore)
		{
			if (_hSemaphore)
				DuplicateHandle(GetCurrentProcess(), _hSemaphore, GetCurrentProcess(), &mp_hWatch, 0, FALSE, DUPLICATE_SAME_ACCESS);
		}
		~CSemaphoreWatch()
		{
			if (mp_hWatch)
				CloseHandle(mp_hWatch);
		}
		CSemaphoreWatch(CSemaphoreWatch const &) = delete;
		CSemaphoreWatch &operator=(CSemaphoreWatch const &) = delete;

		// True while a handle besides the watch's own refers to the semaphore.
		bool f_IsOpenElsewhere() const
		{
			PUBLIC_OBJECT_BASIC_INFORMATION Info{};
			if (!mp_hWatch || NtQueryObject(mp_hWatch, ObjectBasicInformation, &Info, sizeof(Info), nullptr) != 0)
				ADD_FAILURE() << "the semaphore cannot be watched";
			return Info.HandleCount > 1;
		}

	private:
		HANDLE mp_hWatch = nullptr;
	};
}

// The semaphore-close of a library's shut-down, called in a library whose code runs nowhere else meanwhile (the
// test's own framework threads use other locks): it gives back the semaphore of every lock that made one, also of
// locks whose destructor never runs, and each lock works on afterwards and makes a new one at its next contention.
TEST(Mutual, EverySemaphoreLeftIsClosedAtOnceAndTheLocksGoOn)
{
	CLockModule Module;
	ASSERT_TRUE(Module.f_IsLoaded());
	CSemaphoreWatch NeverDestroyed(Module.m_fContend(CLockModule::mc_NeverDestroyed));
	CSemaphoreWatch Static(Module.m_fContend(CLockModule::mc_Static));
	CSemaphoreWatch OnHeap(Module.m_fContend(CLockModule::mc_OnHeap));
	for (CSemaphoreWatch const *pWatch : {&NeverDestroyed, &Static, &OnHeap})
		ASSERT_TRUE(pWatch->f_IsOpenElsewhere());
	Module.m_fDestroyHeapLock(); // its own semaphore goes with it and leaves the list
	EXPECT_FALSE(OnHeap.f_IsOpenElsewhere());
	EXPECT_EQ(2u, Module.m_fCloseEverySemaphore());
	EXPECT_FALSE(NeverDestroyed.f_IsOpenElsewhere());
	EXPECT_FALSE(Static.f_IsOpenElsewhere());
	for (int iLock : {CLockModule::mc_NeverDestroyed, CLockModule::mc_Static})
	{
		EXPECT_EQ(nullptr, Module.m_fSemaphore(iLock));
		EXPECT_NE(nullptr, Module.m_fContend(iLock));
	}
	EXPECT_EQ(2u, Module.m_fCloseEverySemaphore());
}

// A library's unload leaves no semaphore of its locks with the process that goes on: not that of a lock never
// destroyed (the shut-down closes it) nor that of a static lock.
TEST(Mutual, ALibrarysUnloadLeavesNoSemaphoreOfItsLocks)
{
	CLockModule Module;
	ASSERT_TRUE(Module.f_IsLoaded());
	CSemaphoreWatch NeverDestroyed(Module.m_fContend(CLockModule::mc_NeverDestroyed));
	CSemaphoreWatch Static(Module.m_fContend(CLockModule::mc_Static));
	ASSERT_TRUE(NeverDestroyed.f_IsOpenElsewhere());
	ASSERT_TRUE(Static.f_IsOpenElsewhere());
	Module.f_Unload();
	EXPECT_FALSE(NeverDestroyed.f_IsOpenElsewhere());
	EXPECT_FALSE(Static.f_IsOpenElsewhere());
}
