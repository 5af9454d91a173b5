#include "dravinkel/concurrency/source/ThreadPool.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace NDvk;
using namespace NDvk::NConcurrency;

namespace NActorTest
{
	// Waits, without a time limit of its own, until the condition holds (the test program's time-out catches a hang).
	template <typename tf_FCondition>
	void fg_WaitUntil(tf_FCondition &&_fCondition)
	{
		while (!_fCondition())
			Sleep(1);
	}

	class CEvent
	{
	public:
		CEvent() : mp_hEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr))
		{
		}
		~CEvent()
		{
			CloseHandle(mp_hEvent);
		}
		void f_Signal()
		{
			SetEvent(mp_hEvent);
		}
		void f_Wait()
		{
			WaitForSingleObject(mp_hEvent, INFINITE);
		}

	private:
		HANDLE mp_hEvent;
	};

	// Checks by invariant that no two of its calls overlap and that each poster's calls arrive in posting order.
	class CSerialCounter : public CActor
	{
	public:
		explicit CSerialCounter(std::atomic<int> *_pDestroyed, std::atomic<DWORD> *_pDestroyedOnThread = nullptr)
			: mp_pDestroyed(_pDestroyed), mp_pDestroyedOnThread(_pDestroyedOnThread)
		{
		}
		~CSerialCounter() override
		{
			if (mp_pDestroyedOnThread)
				mp_pDestroyedOnThread->store(GetCurrentThreadId());
			mp_pDestroyed->fetch_add(1);
		}

		int f_Add(int _Poster, int _Sequence)
		{
			if (mp_bInCall.exchange(true))
				mp_nOverlaps.fetch_add(1);
			if (_Poster >= 0)
			{
				if (mp_LastSequence[_Poster] + 1 != _Sequence)
					mp_nOutOfOrder.fetch_add(1);
				mp_LastSequence[_Poster] = _Sequence;
			}
			int Value = ++mp_Count; // plain increment: a lost update shows a second caller
			mp_bInCall.store(false);
			return Value;
		}
		void f_Block(CEvent *_pStarted, CEvent *_pGo)
		{
			_pStarted->f_Signal();
			_pGo->f_Wait();
		}
		void f_Throw()
		{
			DvkThrow(NException::CException, "Target refused");
		}

		int mp_Count = 0;
		int mp_LastSequence[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
		std::atomic<bool> mp_bInCall{false};
		std::atomic<int> mp_nOverlaps{0};
		std::atomic<int> mp_nOutOfOrder{0};

	private:
		std::atomic<int> *mp_pDestroyed;
		std::atomic<DWORD> *mp_pDestroyedOnThread;
	};

	// Concurrent jobs that block until released; the destructor checks that none still runs.
	class CConcurrentWorkers : public CConcurrentActor
	{
	public:
		~CConcurrentWorkers() override
		{
			m_nRunningAtDestruction.store(m_nRunning.load());
			m_bDestroyed.store(true);
		}
		void f_Work(CEvent *_pStarted, CEvent *_pGo)
		{
			m_nRunning.fetch_add(1);
			_pStarted->f_Signal();
			_pGo->f_Wait();
			m_nRunning.fetch_sub(1);
		}
		int f_Peak(CEvent *_pAllIn, std::atomic<int> *_pInside, int _nExpected)
		{
			if (_pInside->fetch_add(1) + 1 == _nExpected)
				_pAllIn->f_Signal();
			_pAllIn->f_Wait(); // only returns once every call is inside at the same moment
			return 1;
		}

		std::atomic<int> m_nRunning{0};
		static inline std::atomic<int> m_nRunningAtDestruction{-1};
		static inline std::atomic<bool> m_bDestroyed{false};
	};

	// Returns a continuation that another thread completes, or abandons.
	class CDeferred : public CActor
	{
	public:
		TCContinuation<int> f_Later(int _Value)
		{
			TCContinuation<int> Continuation;
			m_Pending = Continuation;
			m_Value.store(_Value); // published after the continuation
			return Continuation;
		}
		TCContinuation<int> m_Pending;
		std::atomic<int> m_Value{0};
	};

	struct CReportLog
	{
		std::mutex m_Lock;
		std::vector<std::string> m_Messages;
		std::vector<std::string> m_TypeNames;
		std::vector<std::string> m_Files;
		std::vector<int> m_Lines;
		std::vector<std::string> m_Functions;
		std::atomic<int> m_nOk{0};
		std::atomic<int> m_nReports{0};

		template <typename t_CResult>
		void f_Record(t_CResult &_Result)
		{
			try
			{
				_Result.f_Get();
				m_nOk.fetch_add(1);
			}
			catch (NException::CExceptionBase const &_Exception)
			{
				std::lock_guard Lock(m_Lock);
				m_Messages.push_back(_Exception.f_GetErrorStr().f_GetStr());
				m_TypeNames.push_back(_Exception.f_GetTypeName());
				m_Files.push_back(_Exception.f_GetFile());
				m_Lines.push_back(_Exception.f_GetLine());
				m_Functions.push_back(_Exception.f_GetFunction());
			}
			m_nReports.fetch_add(1);
		}
	};
}

using namespace NActorTest;

TEST(Actor, SerialisedCallsNeverOverlapAndKeepEachPostersOrder)
{
	std::atomic<int> nDestroyed{0};
	{
		auto Actor = fg_ConstructActor<CSerialCounter>(&nDestroyed);
		constexpr int c_nPosters = 8;
		constexpr int c_nCalls = 500;
		std::atomic<int> nReports{0};
		std::atomic<int> MaxValue{0};
		std::vector<std::thread> Posters;
		for (int iPoster = 0; iPoster < c_nPosters; ++iPoster)
		{
			Posters.emplace_back(
				[&, iPoster]
				{
					for (int i = 0; i < c_nCalls; ++i)
					{
						fg_DispatchToActor(Actor, &CSerialCounter::f_Add, TCActor<>(),
							[&](TCAsyncResult<int> &&_Result)
							{
								int Value = _Result.f_Get();
								int Seen = MaxValue.load();
								while (Value > Seen && !MaxValue.compare_exchange_weak(Seen, Value))
								{
								}
								nReports.fetch_add(1);
							},
							iPoster, i);
					}
				});
		}
		for (auto &Poster : Posters)
			Poster.join();
		fg_WaitUntil([&] { return nReports.load() == c_nPosters * c_nCalls; });
		CSerialCounter *pActor = Actor.f_GetActor();
		EXPECT_EQ(0, pActor->mp_nOverlaps.load());
		EXPECT_EQ(0, pActor->mp_nOutOfOrder.load());
		EXPECT_EQ(c_nPosters * c_nCalls, pActor->mp_Count);
		EXPECT_EQ(c_nPosters * c_nCalls, MaxValue.load());
	}
	fg_WaitUntil([&] { return nDestroyed.load() == 1; });
}

TEST(Actor, ReleasingTheLastReferenceRunsQueuedCallsThenDestroysOnAWorker)
{
	std::atomic<int> nDestroyed{0};
	std::atomic<DWORD> DestroyedOn{0};
	CReportLog Log;
	CEvent Started;
	CEvent Go;
	fg_ConcurrentActor(); // the reports' actor exists before the count is taken
	mint ActorsBefore = fg_GetThreadPool().f_GetActorCount();
	{
		auto Actor = fg_ConstructActor<CSerialCounter>(&nDestroyed, &DestroyedOn);
		fg_DispatchToActor(Actor, &CSerialCounter::f_Block, TCActor<>(), nullptr, &Started, &Go);
		Started.f_Wait();
		for (int i = 0; i < 20; ++i)
			fg_DispatchToActor(Actor, &CSerialCounter::f_Add, TCActor<>(), [&](TCAsyncResult<int> &&_Result) { Log.f_Record(_Result); }, -1, 0);
	}
	// The caller's reference is gone while the calls wait behind the blocked one.
	EXPECT_EQ(0, nDestroyed.load());
	Go.f_Signal();
	fg_WaitUntil([&] { return nDestroyed.load() == 1; });
	fg_WaitUntil([&] { return Log.m_nReports.load() == 20; });
	EXPECT_EQ(20, Log.m_nOk.load()); // every call posted before the release ran
	EXPECT_NE(GetCurrentThreadId(), DestroyedOn.load());
	// The holder goes too, by a job of the concurrent actor.
	// (Holders of earlier tests may still be on their way out, so the count may end lower.)
	fg_WaitUntil([&] { return fg_GetThreadPool().f_GetActorCount() <= ActorsBefore; });
}

TEST(Actor, CallsAfterTheActorWasDestroyedReportActorDeleted)
{
	std::atomic<int> nDestroyed{0};
	CReportLog Log;
	auto Actor = fg_ConstructActor<CSerialCounter>(&nDestroyed);
	fg_DestroyActor(Actor);
	fg_WaitUntil([&] { return Actor.f_GetHolder()->m_State.load() == CActorHolder::mc_State_Destroyed; });
	EXPECT_EQ(1, nDestroyed.load());
	EXPECT_EQ(nullptr, Actor.f_GetActor());
	for (int i = 0; i < 5; ++i)
		fg_DispatchToActor(Actor, &CSerialCounter::f_Add, TCActor<>(), [&](TCAsyncResult<int> &&_Result) { Log.f_Record(_Result); }, -1, 0);
	fg_WaitUntil([&] { return Log.m_nReports.load() == 5; });
	EXPECT_EQ(0, Log.m_nOk.load());
	ASSERT_EQ(5u, Log.m_Messages.size());
	for (size_t i = 0; i < Log.m_Messages.size(); ++i)
	{
		EXPECT_EQ("Actor called has been deleted", Log.m_Messages[i]);
		EXPECT_EQ("CExceptionActorDeleted", Log.m_TypeNames[i]);
		EXPECT_EQ("dravinkel/concurrency/source/dravinkel_concurrency_actorcallhelpers", Log.m_Files[i]);
		EXPECT_EQ(571, Log.m_Lines[i]);
		EXPECT_NE(std::string::npos, Log.m_Functions[i].find("NDvk::NConcurrency::TCReportLocal<")) << Log.m_Functions[i];
		EXPECT_NE(std::string::npos, Log.m_Functions[i].find(">::~TCReportLocal")) << Log.m_Functions[i];
	}
	// Catchable by the class the callers know.
	TCAsyncResult<void> Result;
	Result.f_SetException(NConcurrency::NPrivate::fg_MakeActorDeleted("f"));
	EXPECT_THROW(Result.f_Get(), CExceptionActorDeleted);
}

TEST(Actor, CallsQueuedBehindTheDestructionReportActorDeletedAndTheRestRun)
{
	std::atomic<int> nDestroyed{0};
	CReportLog Before;
	CReportLog After;
	CEvent Started;
	CEvent Go;
	CEvent StartedAgain;
	CEvent GoAgain;
	auto Actor = fg_ConstructActor<CSerialCounter>(&nDestroyed);
	fg_DispatchToActor(Actor, &CSerialCounter::f_Block, TCActor<>(), nullptr, &Started, &Go);
	Started.f_Wait();
	for (int i = 0; i < 10; ++i)
		fg_DispatchToActor(Actor, &CSerialCounter::f_Add, TCActor<>(), [&](TCAsyncResult<int> &&_Result) { Before.f_Record(_Result); }, -1, 0);
	// The destroy hook queues behind them; its report (on the concurrent actor) begins the destruction, whose
	// job lands behind every call posted up to then. A second hold right behind the hook keeps that job queued:
	// the state changes a moment before the job is queued, so only the queued job shows where later calls land.
	fg_DestroyActor(Actor);
	fg_DispatchToActor(Actor, &CSerialCounter::f_Block, TCActor<>(), nullptr, &StartedAgain, &GoAgain);
	Go.f_Signal();
	StartedAgain.f_Wait();
	fg_WaitUntil([&] { return !Actor.f_GetHolder()->f_IsSerialQueueEmpty(); });
	EXPECT_NE(CActorHolder::mc_State_Alive, Actor.f_GetHolder()->m_State.load());
	for (int i = 0; i < 10; ++i)
		fg_DispatchToActor(Actor, &CSerialCounter::f_Add, TCActor<>(), [&](TCAsyncResult<int> &&_Result) { After.f_Record(_Result); }, -1, 0);
	GoAgain.f_Signal();
	fg_WaitUntil([&] { return Before.m_nReports.load() == 10 && After.m_nReports.load() == 10; });
	EXPECT_EQ(10, Before.m_nOk.load());
	EXPECT_EQ(0, After.m_nOk.load());
	for (auto const &Message : After.m_Messages)
		EXPECT_EQ("Actor called has been deleted", Message);
	EXPECT_EQ(1, nDestroyed.load());
}

TEST(Actor, ExceptionOfACalledMemberReachesTheReport)
{
	std::atomic<int> nDestroyed{0};
	CReportLog Log;
	{
		auto Actor = fg_ConstructActor<CSerialCounter>(&nDestroyed);
		fg_DispatchToActor(Actor, &CSerialCounter::f_Throw, TCActor<>(), [&](TCAsyncResult<void> &&_Result) { Log.f_Record(_Result); });
		fg_DispatchToActor(Actor, &CSerialCounter::f_Add, TCActor<>(), [&](TCAsyncResult<int> &&_Result) { Log.f_Record(_Result); }, -1, 0);
		fg_WaitUntil([&] { return Log.m_nReports.load() == 2; });
	}
	EXPECT_EQ(1, Log.m_nOk.load()); // the actor goes on after a failed call
	ASSERT_EQ(1u, Log.m_Messages.size());
	EXPECT_EQ("Target refused", Log.m_Messages[0]);
	fg_WaitUntil([&] { return nDestroyed.load() == 1; });
}

TEST(Actor, ReportRunsInTheReportActorsContext)
{
	std::atomic<int> nDestroyed{0};
	auto Target = fg_ConstructActor<CSerialCounter>(&nDestroyed);
	auto Reporter = fg_ConstructActor<CSerialCounter>(&nDestroyed);
	CThreadPool &Pool = fg_GetThreadPool();
	std::atomic<CActor *> pContext{nullptr};
	std::atomic<bool> bDone{false};
	fg_DispatchToActor(Target, &CSerialCounter::f_Add, Reporter,
		[&](TCAsyncResult<int> &&_Result)
		{
			pContext.store(Pool.f_GetCurrentActorCell());
			bDone.store(true);
		},
		-1, 0);
	fg_WaitUntil([&] { return bDone.load(); });
	EXPECT_EQ(Reporter.f_GetActor(), pContext.load());
	EXPECT_EQ(nullptr, Pool.f_GetCurrentActorCell()); // this thread runs in no actor's context
	Target.f_Clear();
	Reporter.f_Clear();
	Target.f_Clear(); // releasing a null reference does nothing
	fg_WaitUntil([&] { return nDestroyed.load() == 2; });
}

TEST(Actor, ConcurrentActorRunsCallsAtOnceAndItsDestructionWaitsForThem)
{
	CEvent AllIn;
	std::atomic<int> nInside{0};
	std::atomic<int> nReports{0};
	auto Actor = fg_ConstructActor<CConcurrentWorkers>();
	int nWorkers = int(fg_GetThreadPool().f_GetWorkerCount());
	// Every call waits until all are inside: only concurrent running lets them finish.
	for (int i = 0; i < nWorkers; ++i)
		fg_DispatchToActor(Actor, &CConcurrentWorkers::f_Peak, TCActor<>(), [&](TCAsyncResult<int> &&) { nReports.fetch_add(1); }, &AllIn, &nInside, nWorkers);
	fg_WaitUntil([&] { return nReports.load() == nWorkers; });

	CEvent Started;
	CEvent Go;
	fg_DispatchToActor(Actor, &CConcurrentWorkers::f_Work, TCActor<>(), nullptr, &Started, &Go);
	Started.f_Wait();
	fg_DestroyActor(Actor);
	fg_WaitUntil([&] { return Actor.f_GetHolder()->m_State.load() != CActorHolder::mc_State_Alive; });
	Sleep(20); // gives a faulty destruction the chance to run early; correctness does not depend on it
	EXPECT_FALSE(CConcurrentWorkers::m_bDestroyed.load());
	Go.f_Signal();
	fg_WaitUntil([&] { return CConcurrentWorkers::m_bDestroyed.load(); });
	EXPECT_EQ(0, CConcurrentWorkers::m_nRunningAtDestruction.load());
}

TEST(Actor, ContinuationResultIsReportedWhenItArrives)
{
	CReportLog Log;
	std::atomic<int> Value{0};
	auto Actor = fg_ConstructActor<CDeferred>();
	fg_DispatchToActor(Actor, &CDeferred::f_Later, TCActor<>(),
		[&](TCAsyncResult<int> &&_Result)
		{
			Value.store(_Result.f_Get());
			Log.m_nReports.fetch_add(1);
		},
		42);
	// Completed from this thread once the call has run and returned its continuation.
	fg_WaitUntil([&] { return Actor.f_GetActor()->m_Value.load() == 42; });
	TCContinuation<int> Pending = std::move(Actor.f_GetActor()->m_Pending);
	EXPECT_EQ(0, Log.m_nReports.load());
	Pending.f_SetResult(Actor.f_GetActor()->m_Value + 1);
	fg_WaitUntil([&] { return Log.m_nReports.load() == 1; });
	EXPECT_EQ(43, Value.load());

	// An abandoned continuation reports "Result was not set".
	CReportLog Abandoned;
	fg_DispatchToActor(Actor, &CDeferred::f_Later, TCActor<>(), [&](TCAsyncResult<int> &&_Result) { Abandoned.f_Record(_Result); }, 7);
	fg_WaitUntil([&] { return Actor.f_GetActor()->m_Value.load() == 7; });
	TCContinuation<int>(std::move(Actor.f_GetActor()->m_Pending)).f_Release();
	fg_WaitUntil([&] { return Abandoned.m_nReports.load() == 1; });
	ASSERT_EQ(1u, Abandoned.m_Messages.size());
	EXPECT_EQ("Result was not set", Abandoned.m_Messages[0]);
	EXPECT_EQ("CException", Abandoned.m_TypeNames[0]);
	EXPECT_EQ("dravinkel/concurrency/source/dravinkel_concurrency_internalcallwithasyncresult", Abandoned.m_Files[0]);
	EXPECT_EQ(130, Abandoned.m_Lines[0]);
	EXPECT_NE(std::string::npos, Abandoned.m_Functions[0].find("NDvk::NConcurrency::NPrivate::TCCallWithAsyncResultHelper<"));
	EXPECT_NE(std::string::npos, Abandoned.m_Functions[0].find(">::operator ()"));
}

namespace
{
	// A serialised holder that, once armed, makes the gap between its drain's last empty look at the queue and the
	// drain letting go of the actor happen for certain: a job arrives there, and that job's own drain, run on another
	// thread, finds the actor still held and leaves.
	class CGapHolder final : public CActorHolder
	{
	public:
		using CActorHolder::CActorHolder;
		bool f_IsConcurrent() const noexcept override
		{
			return false;
		}
		bool fp_RunOneSerial(bool _bRun) override
		{
			if (CActorHolder::fp_RunOneSerial(_bRun))
				return true;
			if (m_bArmed.exchange(false))
			{
				m_SerialQueue.f_Push(std::move(m_fLate));
				std::thread([this] { fp_DrainSerial(); }).join();
			}
			return false;
		}

		std::atomic<bool> m_bArmed{false};
		FJob m_fLate;
	};
}

TEST(Actor, AJobQueuedAsTheDrainLetsGoIsStillRun)
{
	CThreadPool *pPool = &fg_GetThreadPool();
	auto *pHolder = new CGapHolder(pPool, true);
	pPool->fp_RegisterHolder(*pHolder);
	auto *pActor = new CActor;
	pHolder->m_pActor.store(pActor);
	pActor->m_pHolder = pHolder;
	pActor->m_pThreadPool = pPool;
	pHolder->f_AddReference();
	TCActor<> Actor = TCActor<>::fs_Adopt(pHolder);

	std::atomic<int> nRun{0};
	pHolder->m_fLate = [&] { ++nRun; };
	pHolder->m_bArmed = true;
	pHolder->f_DispatchSerial([&] { ++nRun; });
	// Nothing else is posted: a job left behind in the gap would wait for ever.
	for (int i = 0; i < 60000 && nRun.load() < 2; ++i)
		Sleep(1);
	EXPECT_EQ(2, nRun.load());
	EXPECT_FALSE(pHolder->m_bArmed.load());
}
