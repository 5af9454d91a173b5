// Closing a real session while other threads work with its virtual sessions: calls under way finish, every call
// after the close answers 38, nothing is used after it was freed, and a borrower waiting for a connection is sent
// away by the close. Also the pool thread's back-off between failed connects.
#include "projects/kexora/sdk/source/Exports.h"
#include "projects/kexora/sdk/source/PoolGate.h"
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
	constexpr std::int32_t mc_NoInterface = 38;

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
			fs_Expect(_Tally, Result == mc_Reached || Result == mc_NoInterface);
			return true;
		}
		case EWork::mc_Lock:
		{
			void *pLock = nullptr;
			std::int32_t Result = QVTSdk_SessionLock(_pOwn, &pLock);
			fs_Expect(_Tally, Result == 0 || Result == mc_NoInterface);
			if (Result == 0)
			{
				Result = QVTSdk_TaskDelete(_pOwn, _iCaller);
				fs_Expect(_Tally, Result == mc_Reached || Result == mc_NoInterface);
				Result = QVTSdk_ObjectFree(_pOwn, pLock, nullptr);
				fs_Expect(_Tally, Result == 0 || Result == mc_NoInterface);
			}
			return true;
		}
		case EWork::mc_OpenCallClose:
		{
			CKXSDK_SessionHandle *pVirtual = QVTSdk_SessionOpenVirtual(_pOwner);
			if (!pVirtual)
				return false;
			std::int32_t Result = QVTSdk_TaskDelete(pVirtual, _iCaller);
			fs_Expect(_Tally, Result == mc_Reached || Result == mc_NoInterface);
			// The owner's close may have closed it first.
			Result = QVTSdk_SessionClose(pVirtual);
			fs_Expect(_Tally, Result == 0 || Result == mc_NoInterface);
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
						if (QVTSdk_TaskDelete(Own[iWorker], iWorker) != mc_NoInterface)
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
				EXPECT_EQ(mc_NoInterface, QVTSdk_SessionClose(Own[iWorker])) << "worker " << iWorker;
			}
			EXPECT_EQ(Interfaces, mp_pState->m_Interfaces);
		}
	}
}

TEST_F(SdkPoolCloseTest, TheCloseSendsAwayABorrowerWaitingForAConnectionThatNeverLogsIn)
{
	// "stuck" logs in, its pool user never does: a call through a virtual session waits for a connection.
	CKXSDK_SessionHandle *pOwner = fp_Open(1, L"stuck");
	ASSERT_NE(nullptr, pOwner);
	CKXSDK_SessionHandle *pVirtual = QVTSdk_SessionOpenVirtual(pOwner);
	ASSERT_NE(nullptr, pVirtual);
	std::uint64_t const Waits = CKXSDK_PoolGate::fs_GetWaitCount();
	auto Call = std::async(std::launch::async, [&] { return QVTSdk_TaskDelete(pVirtual, 1); });
	// The borrower sleeps in the pool's gate (its wait is 600 s).
	while (CKXSDK_PoolGate::fs_GetWaitCount() == Waits)
		std::this_thread::yield();
	auto Close = std::async(std::launch::async, [&] { return QVTSdk_SessionClose(pOwner); });
	fs_ExpectReturns(Close, "the close of the real session");
	EXPECT_EQ(0, Close.get());
	fs_ExpectReturns(Call, "the waiting call");
	EXPECT_EQ(mc_NoInterface, Call.get());
	EXPECT_EQ(mc_NoInterface, QVTSdk_TaskDelete(pVirtual, 1));
}

TEST_F(SdkPoolCloseTest, AVirtualSessionTheHostClosesWhileItsRealSessionClosesIsClosedOnceAndWaitedFor)
{
	std::int64_t const Interfaces = mp_pState->m_Interfaces, Objects = mp_pState->m_LiveObjects;
	CKXSDK_SessionHandle *pOwner = fp_Open(0);
	ASSERT_NE(nullptr, pOwner);
	CKXSDK_SessionHandle *pVirtual = QVTSdk_SessionOpenVirtual(pOwner);
	// A call leaves an impersonation record, which the virtual session's close frees through the module.
	ASSERT_EQ(mc_Reached, QVTSdk_TaskDelete(pVirtual, 1));
	CFirstCallHold Freeing;
	g_pFreeing = &Freeing;
	mp_pState->m_fOnObjectFree = &fs_HoldTheFirstFree;
	auto CloseVirtual = std::async(std::launch::async, [&] { return QVTSdk_SessionClose(pVirtual); });
	ASSERT_EQ(std::future_status::ready, Freeing.m_Reached.get_future().wait_for(mc_HangBound));
	// The host's close of the virtual session stands in its destruction; the real session's close must leave it
	// to that close and wait for it.
	auto CloseOwner = std::async(std::launch::async, [&] { return QVTSdk_SessionClose(pOwner); });
	EXPECT_EQ(std::future_status::timeout, CloseOwner.wait_for(std::chrono::milliseconds(200)));
	Freeing.m_Released.set_value();
	fs_ExpectReturns(CloseVirtual, "the close of the virtual session");
	fs_ExpectReturns(CloseOwner, "the close of the real session");
	EXPECT_EQ(0, CloseVirtual.get());
	EXPECT_EQ(0, CloseOwner.get());
	EXPECT_EQ(Interfaces, mp_pState->m_Interfaces);
	// Freed once.
	EXPECT_EQ(Objects, mp_pState->m_LiveObjects);
}

TEST_F(SdkPoolCloseTest, ASessionLockAnotherThreadHoldsDoesNotHoldUpTheClose)
{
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
			EXPECT_EQ(mc_NoInterface, QVTSdk_ObjectFree(pVirtual, pLock, nullptr));
			return QVTSdk_TaskDelete(pVirtual, 1);
		});
	ASSERT_EQ(std::future_status::ready, Locked.get_future().wait_for(mc_HangBound));
	// A call through the same virtual session waits for the holder's lock.
	auto Waiter = std::async(std::launch::async, [&] { return QVTSdk_TaskDelete(pVirtual, 2); });
	while ((NKXSdkHandles::fg_Record(pVirtual).m_Calls.load() & NKXSdkHandles::mc_CallsCount) == 0)
		std::this_thread::yield();
	auto Close = std::async(std::launch::async, [&] { return QVTSdk_SessionClose(pOwner); });
	fs_ExpectReturns(Close, "the close of the real session");
	EXPECT_EQ(0, Close.get());
	fs_ExpectReturns(Waiter, "the waiting call");
	EXPECT_EQ(mc_NoInterface, Waiter.get());
	Closed.set_value();
	fs_ExpectReturns(Holder, "the holder");
	EXPECT_EQ(mc_NoInterface, Holder.get());
	mp_pState->m_LiveObjects = 0;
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
	EXPECT_EQ(mc_NoInterface, QVTSdk_TaskDelete(pOwner, 1));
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
	// Three refused logins in a row take at least the first two waits (1 s and 2 s); without them the pool thread
	// asks again at once. The stand-in notes the time of each.
	std::int64_t const First = mp_pState->m_RefusedLogins;
	ASSERT_LT(First + 2, 16);
	auto const Deadline = std::chrono::steady_clock::now() + mc_HangBound;
	while (mp_pState->m_RefusedLogins < First + 3 && std::chrono::steady_clock::now() < Deadline)
		Sleep(5);
	ASSERT_GE(mp_pState->m_RefusedLogins, First + 3);
	EXPECT_GE(mp_pState->m_RefusedLoginTicks[First + 2] - mp_pState->m_RefusedLoginTicks[First],
		fg_PoolReconnectDelay(1) + fg_PoolReconnectDelay(2));
	QVTSdk_SessionClose(pOwner);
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
