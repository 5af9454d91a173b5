// Closing a real session while other threads work with its virtual sessions: calls under way finish, every call
// after the close answers 38, nothing is used after it was freed, and a borrower waiting for a connection is sent
// away by the close. Also the pool thread's back-off between failed connects.
#include "projects/kexora/sdk/source/Exports.h"
#include "projects/kexora/sdk/source/PoolGate.h"
#include "projects/kexora/sdk/source/SdkResults.h"
#include "projects/kexora/sdk/source/SessionPool.h"
#include "projects/kexora/sdk/test/LocalModuleTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
	class SdkPoolCloseTest : public CLocalModuleTest
	{
	protected:
		void TearDown() override
		{
			mp_pState->m_fOnObjectFree = nullptr;
			CLocalModuleTest::TearDown();
		}
	};

	// A close that does not return in this time hangs: nothing here waits for more than a few calls.
	constexpr auto mc_HangBound = std::chrono::seconds(60);
	// What a stand-in export call gives when it reaches the module.
	constexpr std::int32_t mc_Reached = 72;
	using NKXSdkResult::mc_NoSession;

	// What one worker thread does with virtual sessions of the owner, over and over.
	enum class EWork
	{
		mc_Call,          // calls through its own virtual session
		mc_Lock,          // takes a session lock through its own virtual session and frees it
		mc_OpenCallClose, // opens a virtual session, calls through it and closes it
	};

	struct CWorkerTally
	{
		std::atomic<std::int64_t> m_nDone{0};
		std::atomic<std::int64_t> m_nInvalid{0}; // results that are neither a valid answer nor 38
		std::atomic<std::int64_t> m_nAfterClose{0}; // calls after the close returned that did not answer 38
	};

	void fs_Expect(CWorkerTally &_Tally, bool _bValid)
	{
		if (!_bValid)
			++_Tally.m_nInvalid;
		++_Tally.m_nDone;
	}

	// One pass of a worker's work; false once its virtual session could not be opened (the owner is closing).
	bool fs_WorkOnce(EWork _Work, CKXSDK_SessionHandle *_pOwner, CKXSDK_SessionHandle *_pOwn, int _iCaller, CWorkerTally &_Tally)
	{
		switch (_Work)
		{
		case EWork::mc_Call:
		{
			std::int32_t Result = QVTSdk_TaskDelete(_pOwn, _iCaller);
			fs_Expect(_Tally, Result == mc_Reached || Result == mc_NoSession);
			return true;
		}
		case EWork::mc_Lock:
		{
			void *pLock = nullptr;
			std::int32_t Result = QVTSdk_SessionLock(_pOwn, &pLock);
			fs_Expect(_Tally, Result == 0 || Result == mc_NoSession);
			if (Result == 0)
			{
				Result = QVTSdk_TaskDelete(_pOwn, _iCaller);
				fs_Expect(_Tally, Result == mc_Reached || Result == mc_NoSession);
				Result = QVTSdk_ObjectFree(_pOwn, pLock, nullptr);
				fs_Expect(_Tally, Result == 0 || Result == mc_NoSession);
			}
			return true;
		}
		case EWork::mc_OpenCallClose:
		{
			CKXSDK_SessionHandle *pVirtual = QVTSdk_SessionOpenVirtual(_pOwner);
			if (!pVirtual)
				return false;
			std::int32_t Result = QVTSdk_TaskDelete(pVirtual, _iCaller);
			fs_Expect(_Tally, Result == mc_Reached || Result == mc_NoSession);
			// The owner's close may have closed it first.
			Result = QVTSdk_SessionClose(pVirtual);
			fs_Expect(_Tally, Result == 0 || Result == mc_NoSession);
			return true;
		}
		}
		return false;
	}

	struct CCloseCase
	{
		char const *m_pName;
		std::uint32_t m_PoolSize;
		std::vector<EWork> m_Workers;
	};

	// The hand-shake of a virtual session's close standing in the module (freeing its impersonation) with the test.
	CFirstCallHold *g_pFreeing = nullptr;
	void fs_HoldTheFirstFree()
	{
		g_pFreeing->f_HoldIfFirst();
	}

	// Waits for _Future within the hang bound; a hang ends the process (the threads cannot be taken back).
	template <typename t_CFuture>
	void fs_ExpectReturns(t_CFuture &_Future, char const *_pWhat)
	{
		if (_Future.wait_for(mc_HangBound) == std::future_status::ready)
			return;
		std::fprintf(stderr, "%s did not return: hang\n", _pWhat);
		std::fflush(stderr);
		std::_Exit(1);
	}
}

namespace
{
	// Closes the real session (within the hang bound, answering 0); every call that waited answers 38.
	void fs_CloseSendingAway(CKXSDK_SessionHandle *_pOwner, std::vector<std::future<std::int32_t>> &_Calls)
	{
		auto Close = std::async(std::launch::async, [_pOwner] { return QVTSdk_SessionClose(_pOwner); });
		fs_ExpectReturns(Close, "the close of the real session");
		EXPECT_EQ(0, Close.get());
		for (auto &Call : _Calls)
		{
			fs_ExpectReturns(Call, "a waiting call");
			EXPECT_EQ(mc_NoSession, Call.get());
		}
	}
}

TEST_F(SdkPoolCloseTest, ClosingTheRealSessionWhileOtherThreadsCallBorrowOpenAndCloseItsVirtualSessions)
{
	using enum EWork;
	CCloseCase const Cases[] = {
		{"no pool, callers and openers", 0, {mc_Call, mc_Call, mc_OpenCallClose, mc_OpenCallClose, mc_Lock}},
		{"one connection for many borrowers", 1, {mc_Call, mc_Call, mc_Call, mc_Lock, mc_Lock, mc_OpenCallClose}},
		{"three connections", 3, {mc_Call, mc_Call, mc_Lock, mc_OpenCallClose, mc_OpenCallClose, mc_OpenCallClose}},
	};
	constexpr int mc_nRounds = 3;
	// Each worker has done this much before the close comes.
	constexpr std::int64_t mc_nWorkBeforeClose = 20;
	CKXSDK_SessionPool::fs_SetBorrowTimeout(600000);
	for (CCloseCase const &Case : Cases)
	{
		for (int iRound = 0; iRound < mc_nRounds; ++iRound)
		{
			SCOPED_TRACE(std::string(Case.m_pName) + ", round " + std::to_string(iRound));
			std::int64_t const Interfaces = mp_pState->m_Interfaces;
			CKXSDK_SessionHandle *pOwner = fp_Open(Case.m_PoolSize);
			ASSERT_NE(nullptr, pOwner);
			int const nWorkers = int(Case.m_Workers.size());
			std::vector<CKXSDK_SessionHandle *> Own(nWorkers);
			for (auto &pOwn : Own)
				pOwn = QVTSdk_SessionOpenVirtual(pOwner);
			std::vector<CWorkerTally> Tallies(nWorkers);
			std::atomic<bool> bClosed{false};
			std::vector<std::thread> Workers;
			for (int iWorker = 0; iWorker < nWorkers; ++iWorker)
			{
				Workers.emplace_back(
					[&, iWorker]
					{
						CWorkerTally &Tally = Tallies[iWorker];
						while (!bClosed.load())
						{
							if (!fs_WorkOnce(Case.m_Workers[iWorker], pOwner, Own[iWorker], iWorker, Tally))
								break;
						}
						// The close has returned (or refused this worker's open): every call answers 38 now.
						while (!bClosed.load())
							std::this_thread::yield();
						if (QVTSdk_TaskDelete(Own[iWorker], iWorker) != mc_NoSession)
							++Tally.m_nAfterClose;
						if (QVTSdk_SessionOpenVirtual(pOwner) != nullptr)
							++Tally.m_nAfterClose;
					});
			}
			for (auto &Tally : Tallies)
			{
				while (Tally.m_nDone.load() < mc_nWorkBeforeClose)
					std::this_thread::yield();
			}
			auto Close = std::async(std::launch::async, [&] { return QVTSdk_SessionClose(pOwner); });
			fs_ExpectReturns(Close, "the close of the real session");
			EXPECT_EQ(0, Close.get());
			bClosed = true;
			for (auto &Worker : Workers)
				Worker.join();
			for (int iWorker = 0; iWorker < nWorkers; ++iWorker)
			{
				EXPECT_EQ(0, Tallies[iWorker].m_nInvalid.load()) << "worker " << iWorker;
				EXPECT_EQ(0, Tallies[iWorker].m_nAfterClose.load()) << "worker " << iWorker;
				EXPECT_EQ(mc_NoSession, QVTSdk_SessionClose(Own[iWorker])) << "worker " << iWorker;
			}
			EXPECT_EQ(Interfaces, mp_pState->m_Interfaces);
		}
	}
}

TEST_F(SdkPoolCloseTest, TheCloseSendsAwayEveryBorrowerWaitingForAConnectionThatNeverLogsIn)
{
	// A borrower the close does not wake sleeps out its slice, far past the bound the calls are waited for.
	CKXSDK_SessionPool::fs_SetBorrowWaitSlice(600000);
	for (int nBorrowers : {1, 3})
	{
		SCOPED_TRACE(std::to_string(nBorrowers) + " borrowers");
		// "stuck" logs in, its pool user never does: a call through a virtual session waits for a connection.
		CKXSDK_SessionHandle *pOwner = fp_Open(1, L"stuck");
		ASSERT_NE(nullptr, pOwner);
		std::uint64_t const Waits = CKXSDK_PoolGate::fs_GetWaitCount();
		std::vector<CKXSDK_SessionHandle *> Virtuals;
		std::vector<std::future<std::int32_t>> Calls;
		for (int iBorrower = 0; iBorrower < nBorrowers; ++iBorrower)
		{
			CKXSDK_SessionHandle *pVirtual = QVTSdk_SessionOpenVirtual(pOwner);
			ASSERT_NE(nullptr, pVirtual);
			Virtuals.push_back(pVirtual);
			Calls.push_back(std::async(std::launch::async, [pVirtual, iBorrower] { return QVTSdk_TaskDelete(pVirtual, iBorrower); }));
		}
		// Every borrower sleeps in the pool's gate (nothing else wakes them: the connection never logs in).
		while (CKXSDK_PoolGate::fs_GetWaitCount() < Waits + std::uint64_t(nBorrowers))
			std::this_thread::yield();
		fs_CloseSendingAway(pOwner, Calls);
		for (CKXSDK_SessionHandle *pVirtual : Virtuals)
			EXPECT_EQ(mc_NoSession, QVTSdk_TaskDelete(pVirtual, 1));
	}
}

TEST_F(SdkPoolCloseTest, AnOpenThatPassedTheCallCheckBeforeTheCloseBeganGetsNoVirtualSession)
{
	std::int64_t const Interfaces = mp_pState->m_Interfaces;
	CKXSDK_SessionHandle *pOwner = fp_Open(1);
	ASSERT_NE(nullptr, pOwner);
	static CFirstCallHold s_Open;
	CKXSDK_VirtualSession::fs_SetOpenHook([] { s_Open.f_HoldIfFirst(); });
	auto Open = std::async(std::launch::async, [&] { return QVTSdk_SessionOpenVirtual(pOwner); });
	ASSERT_EQ(std::future_status::ready, s_Open.m_Reached.get_future().wait_for(mc_HangBound));
	// The close begins: the pool is closing, and the close waits for the open (a call of the real handle).
	auto Close = std::async(std::launch::async, [&] { return QVTSdk_SessionClose(pOwner); });
	while (!(NKXSdkHandles::fg_Record(pOwner).m_Calls.load() & NKXSdkHandles::mc_CallsWaited))
		std::this_thread::yield();
	s_Open.m_Released.set_value();
	fs_ExpectReturns(Open, "the open of the virtual session");
	fs_ExpectReturns(Close, "the close of the real session");
	CKXSDK_VirtualSession::fs_SetOpenHook(nullptr);
	EXPECT_EQ(nullptr, Open.get());
	EXPECT_EQ(0, Close.get());
	EXPECT_EQ(Interfaces, mp_pState->m_Interfaces);
}

TEST_F(SdkPoolCloseTest, AVirtualSessionTheHostClosesWhileItsRealSessionClosesIsClosedOnceAndWaitedFor)
{
	std::int64_t const Interfaces = mp_pState->m_Interfaces, Objects = mp_pState->m_LiveObjects;
	CKXSDK_SessionHandle *pOwner = fp_Open(0);
	ASSERT_NE(nullptr, pOwner);
	CKXSDK_SessionHandle *pVirtual = QVTSdk_SessionOpenVirtual(pOwner);
	// A call leaves an impersonation record, which the virtual session's close frees through the module.
	ASSERT_EQ(mc_Reached, QVTSdk_TaskDelete(pVirtual, 1));
	CKXSDK_SessionPool &Pool = CKXSDK_Session::fs_FromHandle(pOwner)->f_GetPool();
	CFirstCallHold Freeing;
	g_pFreeing = &Freeing;
	mp_pState->m_fOnObjectFree = &fs_HoldTheFirstFree;
	auto CloseVirtual = std::async(std::launch::async, [&] { return QVTSdk_SessionClose(pVirtual); });
	ASSERT_EQ(std::future_status::ready, Freeing.m_Reached.get_future().wait_for(mc_HangBound));
	// The host's close of the virtual session stands in its destruction; the real session's close must leave it
	// to that close and wait for it: it may return only after the destruction was let go on.
	std::atomic<bool> bReleased{false};
	auto CloseOwner = std::async(std::launch::async,
		[&]
		{
			std::int32_t Result = QVTSdk_SessionClose(pOwner);
			return std::make_pair(Result, bReleased.load());
		});
	while (!Pool.f_IsClosing())
		std::this_thread::yield();
	// A close that does not wait goes on from here to its end; one that waits cannot return within any time.
	EXPECT_EQ(std::future_status::timeout, CloseOwner.wait_for(std::chrono::seconds(2)));
	bReleased = true;
	Freeing.m_Released.set_value();
	fs_ExpectReturns(CloseVirtual, "the close of the virtual session");
	fs_ExpectReturns(CloseOwner, "the close of the real session");
	EXPECT_EQ(0, CloseVirtual.get());
	auto const [OwnerResult, bOwnerAfterRelease] = CloseOwner.get();
	EXPECT_EQ(0, OwnerResult);
	EXPECT_TRUE(bOwnerAfterRelease);
	EXPECT_EQ(Interfaces, mp_pState->m_Interfaces);
	// Freed once.
	EXPECT_EQ(Objects, mp_pState->m_LiveObjects);
}

TEST_F(SdkPoolCloseTest, ASessionLockAnotherThreadHoldsDoesNotHoldUpTheCloseNorItsWaiters)
{
	std::int64_t const Objects = mp_pState->m_LiveObjects;
	CKXSDK_SessionHandle *pOwner = fp_Open(1);
	ASSERT_NE(nullptr, pOwner);
	CKXSDK_SessionHandle *pVirtual = QVTSdk_SessionOpenVirtual(pOwner);
	std::promise<void> Locked, Closed;
	auto Holder = std::async(std::launch::async,
		[&]
		{
			void *pLock = nullptr;
			EXPECT_EQ(0, QVTSdk_SessionLock(pVirtual, &pLock));
			Locked.set_value();
			Closed.get_future().wait();
			// The handle went with the real session: the lock object stays the host's.
			EXPECT_EQ(mc_NoSession, QVTSdk_ObjectFree(pVirtual, pLock, nullptr));
			return QVTSdk_TaskDelete(pVirtual, 1);
		});
	ASSERT_EQ(std::future_status::ready, Locked.get_future().wait_for(mc_HangBound));
	// Two calls through the same virtual session wait for the holder's lock, both asleep before the close.
	CKXSDK_ClosableLock const &Lock = CKXSDK_VirtualSession::fs_FromHandle(pVirtual)->m_Lock;
	std::vector<std::future<std::int32_t>> Waiters;
	for (int iWaiter = 2; iWaiter <= 3; ++iWaiter)
		Waiters.push_back(std::async(std::launch::async, [pVirtual, iWaiter] { return QVTSdk_TaskDelete(pVirtual, iWaiter); }));
	while (Lock.f_GetSleeperCount() < 2)
		std::this_thread::yield();
	fs_CloseSendingAway(pOwner, Waiters);
	Closed.set_value();
	fs_ExpectReturns(Holder, "the holder");
	EXPECT_EQ(mc_NoSession, Holder.get());
	// Only the lock object the host never freed is left.
	EXPECT_EQ(Objects + 1, mp_pState->m_LiveObjects);
	--mp_pState->m_LiveObjects;
}

TEST_F(SdkPoolCloseTest, NoVirtualSessionIsOpenedOnARealSessionThatIsClosing)
{
	std::int64_t const Interfaces = mp_pState->m_Interfaces;
	CKXSDK_SessionHandle *pOwner = fp_Open(1);
	ASSERT_NE(nullptr, pOwner);
	// A call through the real session stands in the module: the close marks the handle closing and waits for it.
	CFirstCallHold Freeing;
	g_pFreeing = &Freeing;
	mp_pState->m_fOnObjectFree = &fs_HoldTheFirstFree;
	auto Call = std::async(std::launch::async, [&] { return QVTSdk_ObjectFree(pOwner, nullptr, nullptr); });
	ASSERT_EQ(std::future_status::ready, Freeing.m_Reached.get_future().wait_for(mc_HangBound));
	auto Close = std::async(std::launch::async, [&] { return QVTSdk_SessionClose(pOwner); });
	while (!(NKXSdkHandles::fg_Record(pOwner).m_Calls.load() & NKXSdkHandles::mc_CallsWaited))
		std::this_thread::yield();
	EXPECT_EQ(nullptr, QVTSdk_SessionOpenVirtual(pOwner));
	EXPECT_EQ(mc_NoSession, QVTSdk_TaskDelete(pOwner, 1));
	Freeing.m_Released.set_value();
	fs_ExpectReturns(Call, "the call under way");
	fs_ExpectReturns(Close, "the close of the real session");
	EXPECT_EQ(0, Call.get());
	EXPECT_EQ(0, Close.get());
	EXPECT_EQ(Interfaces, mp_pState->m_Interfaces);
}

TEST_F(SdkPoolCloseTest, APoolUserRefusedAtEveryLoginIsAskedAgainLessAndLessOften)
{
	CKXSDK_SessionHandle *pOwner = fp_Open(1, L"refusing");
	ASSERT_NE(nullptr, pOwner);
	// Between refused logins in a row the pool thread waits 1 s, 2 s, then 4 s: each pause at least as long as its
	// wait (a slow machine only makes them longer; a connect adds up to a poll of the open to each). The stand-in
	// notes the time of each refusal.
	constexpr std::int64_t mc_nPauses = 3;
	std::int64_t const First = mp_pState->m_RefusedLogins;
	ASSERT_LT(First + mc_nPauses, 16);
	auto const Deadline = std::chrono::steady_clock::now() + mc_HangBound;
	while (mp_pState->m_RefusedLogins < First + mc_nPauses + 1 && std::chrono::steady_clock::now() < Deadline)
		Sleep(5);
	ASSERT_GE(mp_pState->m_RefusedLogins, First + mc_nPauses + 1);
	for (std::int64_t iPause = 1; iPause <= mc_nPauses; ++iPause)
	{
		EXPECT_GE(mp_pState->m_RefusedLoginTicks[First + iPause] - mp_pState->m_RefusedLoginTicks[First + iPause - 1],
			fg_PoolReconnectDelay(std::uint32_t(iPause)))
			<< "pause " << iPause;
	}
	EXPECT_EQ(0, QVTSdk_SessionClose(pOwner));
}

TEST(SdkPoolReconnect, TheWaitBeforeAnotherConnectGrowsWithEveryFailureInARow)
{
	struct CRow
	{
		std::uint32_t m_nFailed;
		std::uint32_t m_Milliseconds;
	};
	CRow const Rows[] = {{1, 1000}, {2, 2000}, {3, 4000}, {6, 32000}, {7, 60000}, {8, 60000}, {1000, 60000}, {0xFFFFFFFF, 60000}};
	for (CRow const &Row : Rows)
		EXPECT_EQ(Row.m_Milliseconds, fg_PoolReconnectDelay(Row.m_nFailed)) << Row.m_nFailed;
}
