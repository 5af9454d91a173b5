#include "dravinkel/core/test/ChildProcessTestSupport.h"
#include "dravinkel/thread/source/SystemThread.h"
#include "dravinkel/thread/source/ThreadLocal.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace NDvk;
using namespace NDvk::NThread;
using NDvk::NPrivate::CThreadLocalContext;
using NDvk::NPrivate::fg_GetThreadLocalContext;

namespace
{
	umint fg_ThreadId()
	{
		return NThread::NPrivate::fg_CurrentThreadId();
	}

	// A value that records its destruction in a shared log.
	struct CLoggedValue
	{
		int m_Tag;
		std::vector<int> *m_pLog;
		~CLoggedValue()
		{
			m_pLog->push_back(m_Tag);
		}
	};

	// A holder whose behaviour for other threads and clones is set per test.
	class CTestHolder : public CThreadLocalHolder
	{
	public:
		CTestHolder(int _Tag, std::vector<int> &_Log, bool _bCreateForOthers, bool _bClone, std::uint32_t _Flags = 0)
			: CThreadLocalHolder(_Flags), m_Tag(_Tag), m_pLog(&_Log), m_bCreateForOthers(_bCreateForOthers), m_bClone(_bClone)
		{
		}
		~CTestHolder() override
		{
			f_Free();
		}
		void f_DestroyValue(void *_pValue) override
		{
			if (m_fOnDestroy)
				m_fOnDestroy();
			delete static_cast<CLoggedValue *>(_pValue);
		}
		void *f_CreateValue(bool _bForOtherThread) override
		{
			if (_bForOtherThread && m_fOnCreateForOther)
				m_fOnCreateForOther();
			if (_bForOtherThread && !m_bCreateForOthers)
				return nullptr;
			++m_nCreated;
			return new CLoggedValue{m_Tag, m_pLog};
		}
		void *f_CloneValue(void *_pSource, bool _bReplace) override
		{
			if (!m_bClone)
				return nullptr;
			++m_nCloned;
			return new CLoggedValue{static_cast<CLoggedValue *>(_pSource)->m_Tag + 1000, m_pLog};
		}
		CLoggedValue *f_Value()
		{
			return static_cast<CLoggedValue *>(f_GetRaw());
		}
		// The calling thread's value without creating one.
		CLoggedValue *f_Peek()
		{
			return static_cast<CLoggedValue *>(fg_GetThreadLocalContext().f_GetValue(m_pSlot));
		}

		int m_Tag;
		std::vector<int> *m_pLog;
		bool m_bCreateForOthers;
		bool m_bClone;
		std::atomic<int> m_nCreated{0};
		std::atomic<int> m_nCloned{0};
		std::function<void()> m_fOnDestroy;
		std::function<void()> m_fOnCreateForOther;
	};

	// A framework thread (created through the thread primitives, so it learns its creator) that runs jobs handed
	// to it. It is registered when it attaches and gives its values back when it detaches.
	class CWorker
	{
	public:
		CWorker()
		{
			std::uint32_t ThreadId = 0;
			mp_hThread = NSys::fg_Thread_Create(&CWorker::fsp_Run, this, 0x8000, 0, NStr::CStrNonTracked("TestWorker"), 0, ThreadId);
			mp_ThreadId = ThreadId;
			WaitForSingleObject(mp_hStarted, INFINITE);
		}
		~CWorker()
		{
			f_Exit();
		}
		// Runs the job on the worker and waits for it.
		void f_Run(std::function<void()> _fJob)
		{
			f_Start(std::move(_fJob));
			f_WaitDone(INFINITE);
		}
		// Hands the job to the worker; f_WaitDone waits (up to the time given) until it has run.
		void f_Start(std::function<void()> _fJob)
		{
			mp_fJob = std::move(_fJob);
			SetEvent(mp_hWake);
		}
		bool f_WaitDone(DWORD _TimeoutMs)
		{
			return WaitForSingleObject(mp_hDone, _TimeoutMs) == WAIT_OBJECT_0;
		}
		// Ends the worker; false when it has not ended within the time given (a later call waits again).
		bool f_Exit(DWORD _TimeoutMs = INFINITE)
		{
			if (!mp_hThread)
				return true;
			mp_bExit = true;
			SetEvent(mp_hWake);
			if (WaitForSingleObject(mp_hThread, _TimeoutMs) != WAIT_OBJECT_0)
				return false;
			CloseHandle(mp_hThread);
			mp_hThread = nullptr;
			CloseHandle(mp_hWake);
			CloseHandle(mp_hStarted);
			CloseHandle(mp_hDone);
			return true;
		}
		umint f_GetThreadId() const
		{
			return mp_ThreadId;
		}

	private:
		static umint fsp_Run(void *_pThis)
		{
			auto *pThis = static_cast<CWorker *>(_pThis);
			SetEvent(pThis->mp_hStarted);
			pThis->fp_Loop();
			return 0;
		}

		void fp_Loop()
		{
			for (;;)
			{
				WaitForSingleObject(mp_hWake, INFINITE);
				if (mp_bExit)
					return;
				auto fJob = std::move(mp_fJob);
				fJob();
				SetEvent(mp_hDone);
			}
		}

		HANDLE mp_hWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
		HANDLE mp_hStarted = CreateEventW(nullptr, FALSE, FALSE, nullptr);
		HANDLE mp_hDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
		std::function<void()> mp_fJob;
		std::atomic<bool> mp_bExit{false};
		umint mp_ThreadId = 0;
		HANDLE mp_hThread = nullptr;
	};
}

TEST(ThreadLocal, AllocationGivesRegisteredThreadsValuesWhenTheHolderCreatesForThem)
{
	std::vector<int> Log;
	fg_GetThreadLocalContext(); // exists from the framework's start on: threads register when they attach
	CWorker Workers[3];
	CTestHolder Eager(1, Log, true, false);
	CTestHolder Lazy(2, Log, false, false);
	Eager.f_Alloc();
	Lazy.f_Alloc();
	EXPECT_GE(Eager.m_nCreated.load(), 3);
	EXPECT_EQ(Lazy.m_nCreated.load(), 0);
	for (auto &Worker : Workers)
	{
		Worker.f_Run([&] {
			ASSERT_NE(Eager.f_Peek(), nullptr);
			EXPECT_EQ(Eager.f_Value()->m_Tag, 1);
			EXPECT_EQ(Lazy.f_Peek(), nullptr);
			EXPECT_EQ(Lazy.f_Value()->m_Tag, 2); // created on first use
			EXPECT_EQ(Lazy.f_Value(), Lazy.f_Peek());
		});
	}
	EXPECT_EQ(Lazy.m_nCreated.load(), 3);
}

TEST(ThreadLocal, NewThreadClonesItsCreatorsValuesOrGetsFreshOnes)
{
	std::vector<int> Log;
	CTestHolder Cloned(10, Log, false, true);
	CTestHolder Fresh(20, Log, true, false);
	Cloned.f_Alloc();
	Fresh.f_Alloc();
	CWorker Parent;
	Parent.f_Run([&] {
		EXPECT_EQ(Cloned.f_Value()->m_Tag, 10);
		CWorker Child; // created by the parent's thread
		Child.f_Run([&] {
			ASSERT_NE(Cloned.f_Peek(), nullptr);
			EXPECT_EQ(Cloned.f_Peek()->m_Tag, 1010); // the parent's value cloned at registration
			EXPECT_EQ(Fresh.f_Peek()->m_Tag, 20);
		});
	});
	std::thread Orphan([&] {
		// Not created through the thread primitives: no creator, so the holder creates nothing for it.
		EXPECT_EQ(Cloned.f_Peek(), nullptr);
		EXPECT_EQ(Cloned.f_Value()->m_Tag, 10);
		EXPECT_EQ(Fresh.f_Peek()->m_Tag, 20);
	});
	Orphan.join();
	EXPECT_EQ(Cloned.m_nCloned.load(), 1);
}

TEST(ThreadLocal, ThreadExitDestroysHighestSlotsFirstAndLateValuesLast)
{
	std::vector<int> Log;
	CTestHolder Late(1, Log, false, false, CThreadLocalHolder::mc_Flag_DestroyLate);
	CTestHolder A(2, Log, false, false);
	CTestHolder B(3, Log, false, false);
	Late.f_Alloc();
	A.f_Alloc();
	B.f_Alloc();
	ASSERT_LT(Late.m_pSlot->m_SlotNumber, A.m_pSlot->m_SlotNumber);
	ASSERT_LT(A.m_pSlot->m_SlotNumber, B.m_pSlot->m_SlotNumber);
	// Destroying A's value uses B again, whose value is gone by then: the value created anew is destroyed too,
	// before the late one.
	std::atomic<bool> bRecreate{true};
	A.m_fOnDestroy = [&] {
		if (bRecreate.exchange(false))
			B.f_Value();
	};
	{
		CWorker Worker;
		Worker.f_Run([&] {
			Late.f_Value();
			B.f_Value();
			A.f_Value();
		});
		Worker.f_Exit();
		EXPECT_FALSE(fg_GetThreadLocalContext().f_HasThreadRecord(Worker.f_GetThreadId()));
	}
	EXPECT_EQ(Log, (std::vector<int>{3, 2, 3, 1}));
	EXPECT_EQ(B.m_nCreated.load(), 2);
	A.m_fOnDestroy = nullptr;
}

TEST(ThreadLocal, FreeingASlotDestroysEveryThreadsValueAndItsNumberIsReused)
{
	std::vector<int> Log;
	fg_GetThreadLocalContext();
	CWorker Workers[2];
	auto pHolder = std::make_unique<CTestHolder>(7, Log, true, false);
	pHolder->f_Alloc();
	mint Number = pHolder->m_pSlot->m_SlotNumber;
	pHolder->f_Value();
	mint nValues = pHolder->m_nCreated.load();
	pHolder->f_Free();
	EXPECT_EQ(mint(Log.size()), nValues);
	for (auto &Worker : Workers)
		Worker.f_Run([&] { EXPECT_EQ(NDvk::NPrivate::fg_ReadThreadLocalIndex(pHolder->m_WindowsIndex), nullptr); });

	// The freed number goes to the back of the free list; it comes round again.
	std::vector<std::unique_ptr<CTestHolder>> Others;
	bool bReused = false;
	for (int i = 0; i < 64 && !bReused; ++i)
	{
		Others.push_back(std::make_unique<CTestHolder>(100 + i, Log, false, false));
		Others.back()->f_Alloc();
		bReused = Others.back()->m_pSlot->m_SlotNumber == Number;
	}
	EXPECT_TRUE(bReused);
	for (auto &Worker : Workers)
		Worker.f_Run([&] { EXPECT_EQ(Others.back()->f_Peek(), nullptr); });
}

TEST(ThreadLocal, SlotsBeyondTheFirstBlockGrowEveryThreadsTable)
{
	std::vector<int> Log;
	auto &Context = fg_GetThreadLocalContext();
	CWorker Worker;
	mint Before = Context.f_GetSlotCount();
	std::vector<std::unique_ptr<CTestHolder>> Holders;
	while (Context.f_GetSlotCount() == Before || Holders.size() < 40)
	{
		Holders.push_back(std::make_unique<CTestHolder>(int(Holders.size()), Log, true, false));
		Holders.back()->f_Alloc();
	}
	EXPECT_EQ(Context.f_GetSlotCount() % CThreadLocalContext::mc_SlotStep, 0);
	EXPECT_GT(Context.f_GetSlotCount(), Before);
	Worker.f_Run([&] {
		for (size_t i = 0; i < Holders.size(); ++i)
			EXPECT_EQ(Holders[i]->f_Peek()->m_Tag, int(i));
	});
	EXPECT_EQ(Context.f_GetThreadValueCount(Worker.f_GetThreadId()) >= mint(Holders.size()), true);
	Holders.clear();
	EXPECT_EQ(Context.f_GetThreadValueCount(Worker.f_GetThreadId()) < mint(40), true);
}

TEST(ThreadLocal, ReadingInAThreadThatNeverRegisteredCreatesOnlyItsRecord)
{
	std::vector<int> Log;
	CTestHolder Holder(5, Log, true, false);
	Holder.f_Alloc();
	std::thread Thread([&] {
		// Registered at attach; after its values are given back it is a thread the context has never registered.
		EXPECT_NE(Holder.f_Peek(), nullptr);
		fg_GetThreadLocalContext().f_UnregisterThread();
		EXPECT_FALSE(fg_GetThreadLocalContext().f_HasThreadRecord(fg_ThreadId()));
		EXPECT_EQ(Holder.f_Peek(), nullptr);
		EXPECT_TRUE(fg_GetThreadLocalContext().f_HasThreadRecord(fg_ThreadId()));
		EXPECT_EQ(fg_GetThreadLocalContext().f_GetThreadValueCount(fg_ThreadId()), 0);
	});
	Thread.join();
	EXPECT_EQ(Log.size(), 1u);
}

TEST(ThreadLocal, TypedHolderCreatesOnFirstUse)
{
	struct CCounter
	{
		mint m_Value = 41;
	};
	TCThreadLocal<CCounter> Holder;
	Holder.f_Alloc();
	++Holder.f_Get().m_Value;
	EXPECT_EQ(Holder.f_Get().m_Value, 42);
	EXPECT_EQ(reinterpret_cast<umint>(&Holder.f_Get()) % 64, 0u);
	std::thread Thread([&] {
		EXPECT_EQ(Holder.f_Get().m_Value, 41);
	});
	Thread.join();
}

TEST(ThreadLocal, AnyThreadsValuesAreDestroyedWhenItEnds)
{
	std::vector<int> Log;
	CTestHolder Holder(3, Log, false, false);
	Holder.f_Alloc();
	umint ThreadId = 0;
	std::thread Thread([&] {
		ThreadId = fg_ThreadId();
		Holder.f_Value();
	});
	Thread.join();
	EXPECT_EQ(Log, std::vector<int>{3});
	EXPECT_FALSE(fg_GetThreadLocalContext().f_HasThreadRecord(ThreadId));
}

TEST(ThreadLocal, RecreatingAValueReplacesItByItsCloneAndEnumerationSeesRegisteredThreads)
{
	std::vector<int> Log;
	CTestHolder Holder(8, Log, false, true);
	Holder.f_Alloc();
	CWorker Worker;
	Worker.f_Run([&] {
		CLoggedValue *pOld = Holder.f_Value();
		fg_GetThreadLocalContext().f_RecreateValue(Holder.m_pSlot);
		EXPECT_NE(Holder.f_Value(), pOld);
		EXPECT_EQ(Holder.f_Value()->m_Tag, 1008);
	});
	EXPECT_EQ(Log, std::vector<int>{8}); // the old value went after its replacement was in place

	std::vector<umint> Seen;
	fg_GetThreadLocalContext().f_ForEachThread([&](umint _ThreadId) { Seen.push_back(_ThreadId); });
	EXPECT_TRUE(std::find(Seen.begin(), Seen.end(), Worker.f_GetThreadId()) != Seen.end());
	EXPECT_TRUE(std::is_sorted(Seen.begin(), Seen.end()));
}

TEST(ThreadLocal, PerThreadListHeadsUnlinkTheirElementsWhenTheThreadEnds)
{
	struct CNode
	{
		NContainer::TCLinkedList<>::CLink m_Link;
	};
	TCThreadLocalLinkedList<CNode, &CNode::m_Link> Lists;
	Lists.f_Alloc();
	CNode Mine;
	CNode Theirs;
	Lists.f_Get().f_InsertLast(Mine);
	std::thread Thread([&] {
		EXPECT_TRUE(Lists.f_Get().f_IsEmpty()); // each thread has its own head
		Lists.f_Get().f_InsertLast(Theirs);
	});
	Thread.join();
	EXPECT_FALSE(Theirs.m_Link.f_IsLinked());
	EXPECT_EQ(Lists.f_Get().f_GetFirst(), &Mine);
	Lists.f_Free();
	EXPECT_FALSE(Mine.m_Link.f_IsLinked());
}

// Holder operations run outside the context lock, so threads come and go while they run. A value that the
// allocation of a slot creates for a thread that meanwhile ended, or that meanwhile made its own value, is destroyed.
// (Without the context lock released the worker could do neither: every wait here is bounded.)
TEST(ThreadLocal, AValueCreatedForAThreadThatEndedOrMadeItsOwnMeanwhileIsDestroyed)
{
	for (bool bEnds : {true, false})
	{
		SCOPED_TRACE(bEnds ? "ends" : "makes its own");
		std::vector<int> Log;
		fg_GetThreadLocalContext(); // the worker registers when it attaches
		CWorker Worker;
		// The allocation creates for the registered threads in increasing id order: this is the worker's turn.
		std::vector<umint> Registered;
		fg_GetThreadLocalContext().f_ForEachThread([&](umint _ThreadId) { Registered.push_back(_ThreadId); });
		auto iWorker = std::find(Registered.begin(), Registered.end(), Worker.f_GetThreadId());
		ASSERT_NE(iWorker, Registered.end());
		int WorkersTurn = int(iWorker - Registered.begin());

		CTestHolder Holder(6, Log, true, false);
		int nCalls = 0;
		bool bWorkerDone = false;
		CLoggedValue *pOwn = nullptr;
		Holder.m_fOnCreateForOther = [&] {
			if (nCalls++ != WorkersTurn)
				return;
			if (bEnds)
				bWorkerDone = Worker.f_Exit(30000);
			else
			{
				Worker.f_Start([&] { pOwn = Holder.f_Value(); });
				bWorkerDone = Worker.f_WaitDone(30000);
			}
		};
		Holder.f_Alloc();
		Holder.m_fOnCreateForOther = nullptr;
		ASSERT_TRUE(bWorkerDone);
		EXPECT_EQ(Log, std::vector<int>{6}); // the value created for the worker, and only that one
		if (bEnds)
			EXPECT_FALSE(fg_GetThreadLocalContext().f_HasThreadRecord(Worker.f_GetThreadId()));
		else
			Worker.f_Run([&] { EXPECT_EQ(Holder.f_Peek(), pOwn); });
		Holder.f_Free();
		EXPECT_EQ(int(Log.size()), Holder.m_nCreated.load());
	}
}

// A thread that ends destroys its values outside the context lock; freeing the slot meanwhile waits for that
// destruction instead of returning while the holder is still in use.
TEST(ThreadLocal, FreeingASlotWaitsForADestructionAnEndingThreadRuns)
{
	std::vector<int> Log;
	auto &Context = fg_GetThreadLocalContext();
	CTestHolder Holder(4, Log, true, false);
	Holder.f_Alloc();
	CWorker Worker;
	umint WorkerId = Worker.f_GetThreadId();
	Worker.f_Run([&] { ASSERT_NE(Holder.f_Peek(), nullptr); });

	HANDLE hInDestroy = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	HANDLE hProceed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	std::atomic<bool> bFreed{false};
	std::atomic<bool> bFreedWhileDestroying{false};
	Holder.m_fOnDestroy = [&] {
		if (fg_ThreadId() != WorkerId)
			return;
		SetEvent(hInDestroy);
		WaitForSingleObject(hProceed, INFINITE);
		bFreedWhileDestroying = bFreed.load();
	};
	// Running beforehand: no thread attaches while the worker exits (both hold the loader lock). A constructed
	// thread may not have attached yet, so it says so from its body.
	HANDLE hFree = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	HANDLE hFreeingRuns = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	std::thread Freeing([&] {
		SetEvent(hFreeingRuns);
		WaitForSingleObject(hFree, INFINITE);
		Holder.f_Free();
		bFreed = true;
	});
	WaitForSingleObject(hFreeingRuns, INFINITE);
	std::thread Ending([&] { Worker.f_Exit(); });
	ASSERT_EQ(WaitForSingleObject(hInDestroy, 30000), WAIT_OBJECT_0);
	SetEvent(hFree);
	// Until the freeing thread waits for the destruction (or, wrongly, has returned).
	DWORD Start = GetTickCount();
	while (!bFreed && Context.f_GetWaitingThreadCount() == 0 && GetTickCount() - Start < 30000)
		Sleep(1);
	EXPECT_FALSE(bFreed);
	EXPECT_EQ(Context.f_GetWaitingThreadCount(), 1);
	SetEvent(hProceed);
	Ending.join();
	Freeing.join();
	EXPECT_FALSE(bFreedWhileDestroying);
	EXPECT_EQ(int(Log.size()), Holder.m_nCreated.load()); // every value destroyed once
	Holder.m_fOnDestroy = nullptr;
	CloseHandle(hInDestroy);
	CloseHandle(hProceed);
	CloseHandle(hFree);
	CloseHandle(hFreeingRuns);
}

// A thread holds the loader lock while it attaches or exits, and takes the context lock then; a holder operation may
// need the loader lock. The program starts the framework as the deliverables do, so its threads attach and exit
// through the start-up. In each mode one holder operation waits (boundedly) for the loader lock while another thread
// is in the loader: it gets it only when the operation runs without the context lock.
TEST(ThreadLocal, HolderOperationsWaitingForTheLoaderLockDoNotBlockThreadsAttachingOrExiting)
{
	wchar_t Path[MAX_PATH];
	DWORD Length = GetModuleFileNameW(nullptr, Path, MAX_PATH);
	while (Length > 0 && Path[Length - 1] != L'\\')
		--Length;
	std::wstring Program = std::wstring(Path, Length) + L"DvkLoaderLockProgram.exe";
	for (wchar_t const *pMode : {L"alloc", L"recreate", L"free"})
	{
		SCOPED_TRACE(testing::Message() << "mode " << std::string(pMode, pMode + wcslen(pMode)));
		auto Child = NChildProcessTest::fg_RunChild(Program, pMode);
		ASSERT_TRUE(Child.m_bEnded) << Child.m_Output;
		EXPECT_EQ(Child.m_ExitCode, 0u);
		EXPECT_NE(Child.m_Output.find("waited 1\n"), std::string::npos) << Child.m_Output;
		EXPECT_NE(Child.m_Output.find("loader-lock-taken 1\n"), std::string::npos) << Child.m_Output;
		EXPECT_NE(Child.m_Output.find("values-left 0\n"), std::string::npos) << Child.m_Output;
	}
}

// At process end a lock held by a thread the system ended is never given back: the walk that must not wait for it
// says so instead of waiting, and calls nothing. Here another thread holds the lock inside its own walk.
TEST(ThreadLocal, TheWalkThatDoesNotWaitAnswersFalseWhileAnotherThreadHoldsTheLock)
{
	auto &Context = fg_GetThreadLocalContext();
	std::promise<void> Holding;
	std::promise<void> Release;
	std::thread Holder([&] {
		bool bFirst = true;
		Context.f_ForEachThread([&](umint) {
			if (!std::exchange(bFirst, false))
				return;
			Holding.set_value();
			Release.get_future().wait();
		});
	});
	Holding.get_future().wait();
	int nCalls = 0;
	EXPECT_FALSE(Context.f_TryForEachThread([&](umint) { ++nCalls; }));
	EXPECT_EQ(0, nCalls);
	Release.set_value();
	Holder.join();

	std::vector<umint> Walked, Tried;
	Context.f_ForEachThread([&](umint _ThreadId) { Walked.push_back(_ThreadId); });
	EXPECT_TRUE(Context.f_TryForEachThread([&](umint _ThreadId) { Tried.push_back(_ThreadId); }));
	EXPECT_EQ(Walked, Tried);
}
