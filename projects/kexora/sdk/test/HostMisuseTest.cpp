// What a host may get wrong and what the library must survive: closed handles used again, a real session closed
// before its virtual sessions, a connection that never catches up, and pool set-ups the module cannot serve.
#include "projects/kexora/sdk/source/Exports.h"
#include "projects/kexora/sdk/source/SdkResults.h"
#include "projects/kexora/sdk/source/PoolGate.h"
#include "projects/kexora/sdk/source/VirtualSession.h"
#include "projects/kexora/sdk/test/LocalModuleTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace
{
	class SdkHostMisuseTest : public CLocalModuleTest
	{
	protected:
		void TearDown() override
		{
			fg_SetSdkClock(nullptr);
			CKXSDK_PoolGate::fs_SetBeforeSleepHook(nullptr);
			CLocalModuleTest::TearDown();
		}

		// Every export with a handle, through a handle that gives no interface: 38 from each, nothing reaches the
		// module, and no virtual session is made on it.
		void fp_ExpectRefused(CKXSDK_SessionHandle *_pHandle, char const *_pWhat)
		{
			SCOPED_TRACE(_pWhat);
			std::int64_t CallsBefore = 0;
			for (auto const &Count : mp_pState->m_SlotCalls)
				CallsBefore += Count.load();
			void *pLock = nullptr;
			std::uint32_t bFreed = 7;
			EXPECT_EQ(NKXSdkResult::mc_NoSession, QVTSdk_TaskDelete(_pHandle, 1));
			EXPECT_EQ(NKXSdkResult::mc_NoSession, QVTSdk_SessionProcess(_pHandle));
			EXPECT_EQ(NKXSdkResult::mc_NoSession, QVTSdk_TaskSetWorkRemaining(_pHandle, 1, 2.5f));
			EXPECT_EQ(NKXSdkResult::mc_NoSession, QVTSdk_SessionLock(_pHandle, &pLock));
			EXPECT_EQ(nullptr, pLock);
			EXPECT_EQ(NKXSdkResult::mc_NoSession, QVTSdk_ObjectFree(_pHandle, nullptr, &bFreed));
			EXPECT_EQ(7u, bFreed);
			EXPECT_EQ(NKXSdkResult::mc_NoSession, QVTSdk_VersionControlInit(_pHandle, L"vc", 1));
			EXPECT_EQ(nullptr, QVTSdk_SessionOpenVirtual(_pHandle));
			EXPECT_EQ(NKXSdkResult::mc_NoSession, QVTSdk_SessionClose(_pHandle));
			std::int64_t CallsAfter = 0;
			for (auto const &Count : mp_pState->m_SlotCalls)
				CallsAfter += Count.load();
			EXPECT_EQ(CallsBefore, CallsAfter);
		}

		// A session with one pooled connection, bound to the holder by a session lock, and a second virtual session
		// that will have to wait for it.
		struct CHeldConnection
		{
			CKXSDK_SessionHandle *m_pOwner = nullptr;
			CKXSDK_SessionHandle *m_pHolder = nullptr;
			CKXSDK_SessionHandle *m_pWaiter = nullptr;
			void *m_pLock = nullptr;
		};
		void fp_HoldTheOnlyConnection(CHeldConnection &o_Held)
		{
			o_Held.m_pOwner = fp_Open(1);
			ASSERT_NE(nullptr, o_Held.m_pOwner);
			o_Held.m_pHolder = QVTSdk_SessionOpenVirtual(o_Held.m_pOwner);
			o_Held.m_pWaiter = QVTSdk_SessionOpenVirtual(o_Held.m_pOwner);
			ASSERT_EQ(0, QVTSdk_SessionLock(o_Held.m_pHolder, &o_Held.m_pLock));
		}
	};

	// The hand-shake of a borrower that has let the pool's gate go and not yet slept with the test that gives the
	// connection back in that moment.
	CFirstCallHold *g_pBeforeSleep = nullptr;
	void fs_WaitForGiveBackBeforeSleep()
	{
		g_pBeforeSleep->f_HoldIfFirst();
	}

	std::atomic<std::uint64_t> g_FakeMilliseconds{0};
	// A clock that moves 50 ms on every reading: a wait bounded by the clock ends after few readings.
	std::uint64_t fs_FakeClock()
	{
		return g_FakeMilliseconds += 50;
	}
}

TEST_F(SdkHostMisuseTest, ANullHandleGetsNoInterface)
{
	fp_ExpectRefused(nullptr, "null");
}

TEST_F(SdkHostMisuseTest, AClosedHandleGetsNoInterfaceAndDoesNotReachALaterSession)
{
	struct CCase
	{
		char const *m_pName;
		std::uint32_t m_PoolSize;
		bool m_bVirtual;
	};
	CCase const Cases[] = {{"real", 0, false}, {"real with a pool", 1, false}, {"virtual", 0, true}, {"pooled virtual", 1, true}};
	for (auto const &Case : Cases)
	{
		std::int64_t const Interfaces = mp_pState->m_Interfaces;
		CKXSDK_SessionHandle *pOwner = fp_Open(Case.m_PoolSize);
		ASSERT_NE(nullptr, pOwner) << Case.m_pName;
		CKXSDK_SessionHandle *pClosed = Case.m_bVirtual ? QVTSdk_SessionOpenVirtual(pOwner) : pOwner;
		ASSERT_EQ(72, QVTSdk_TaskDelete(pClosed, 1)) << Case.m_pName;
		EXPECT_EQ(0, QVTSdk_SessionClose(pClosed)) << Case.m_pName;

		// The next session of the same kind is made at once (the memory of the closed one is free again).
		CKXSDK_SessionHandle *pNewOwner = Case.m_bVirtual ? pOwner : fp_Open(Case.m_PoolSize);
		ASSERT_NE(nullptr, pNewOwner) << Case.m_pName;
		CKXSDK_SessionHandle *pNew = Case.m_bVirtual ? QVTSdk_SessionOpenVirtual(pNewOwner) : pNewOwner;
		EXPECT_NE(pClosed, pNew) << Case.m_pName;
		fp_ExpectRefused(pClosed, Case.m_pName);
		EXPECT_EQ(72, QVTSdk_TaskDelete(pNew, 1)) << Case.m_pName;

		if (Case.m_bVirtual)
		{
			EXPECT_EQ(0, QVTSdk_SessionClose(pNew)) << Case.m_pName;
		}
		EXPECT_EQ(0, QVTSdk_SessionClose(pNewOwner)) << Case.m_pName;
		EXPECT_EQ(Interfaces, mp_pState->m_Interfaces) << Case.m_pName;
		EXPECT_EQ(0, mp_pState->m_LiveObjects) << Case.m_pName;
	}
}

TEST_F(SdkHostMisuseTest, ClosingARealSessionClosesItsVirtualSessionsFirst)
{
	for (std::uint32_t PoolSize : {0u, 2u})
	{
		SCOPED_TRACE(PoolSize);
		std::int64_t const Interfaces = mp_pState->m_Interfaces;
		CKXSDK_SessionHandle *pOwner = fp_Open(PoolSize);
		ASSERT_NE(nullptr, pOwner);
		// One virtual session holds a session lock (its connection stays bound), one has made a call, one none.
		CKXSDK_SessionHandle *pLocked = QVTSdk_SessionOpenVirtual(pOwner);
		CKXSDK_SessionHandle *pUsed = QVTSdk_SessionOpenVirtual(pOwner);
		CKXSDK_SessionHandle *pUnused = QVTSdk_SessionOpenVirtual(pOwner);
		void *pLock = nullptr;
		ASSERT_EQ(0, QVTSdk_SessionLock(pLocked, &pLock));
		ASSERT_EQ(72, QVTSdk_TaskDelete(pUsed, 1));

		EXPECT_EQ(0, QVTSdk_SessionClose(pOwner));
		EXPECT_EQ(Interfaces, mp_pState->m_Interfaces);
		for (CKXSDK_SessionHandle *pVirtual : {pLocked, pUsed, pUnused})
			fp_ExpectRefused(pVirtual, "virtual session of a closed real session");
		fp_ExpectRefused(pOwner, "the closed real session");
		// The lock object stays the host's (the module frees it with its connection's end in a real module); the
		// impersonation records went with the sessions.
		EXPECT_EQ(1, mp_pState->m_LiveObjects);
		mp_pState->m_LiveObjects = 0;
	}
}

TEST_F(SdkHostMisuseTest, TheWaitForAConnectionsSequenceIsBoundedByTheClock)
{
	CKXSDK_SessionHandle *pOwner = fp_Open(1);
	ASSERT_NE(nullptr, pOwner);
	CKXSDK_SessionHandle *pVirtual = QVTSdk_SessionOpenVirtual(pOwner);
	ASSERT_EQ(72, QVTSdk_TaskDelete(pVirtual, 1));

	// A connection that never catches up: with a 1,000 ms bound and a clock that moves 50 ms per reading, the wait
	// ends after about 20 readings of the sequence, whatever a sleep takes on this machine.
	CKXSDK_VirtualSession *pSession = CKXSDK_VirtualSession::fs_FromHandle(pVirtual);
	std::int64_t const Sequence = pSession->m_Sequence;
	pSession->m_Sequence = INT64_MAX;
	CKXSDK_VirtualSession::fs_SetSequenceTimeout(1000);
	fg_SetSdkClock(&fs_FakeClock);
	std::int64_t const Readings = mp_pState->m_SlotCalls[371];
	EXPECT_EQ(NKXSdkResult::mc_NoSession, QVTSdk_TaskDelete(pVirtual, 1));
	std::int64_t const Taken = mp_pState->m_SlotCalls[371] - Readings;
	EXPECT_GE(Taken, 10);
	EXPECT_LE(Taken, 30);
	fg_SetSdkClock(nullptr);
	pSession->m_Sequence = Sequence;
	EXPECT_EQ(72, QVTSdk_TaskDelete(pVirtual, 1));
	QVTSdk_SessionClose(pOwner);
}

TEST_F(SdkHostMisuseTest, APoolSetUpTheModuleCannotServeFailsTheOpenAndWritesNothing)
{
	struct CCase
	{
		wchar_t const *m_pResource;
		char const *m_pWhy;
	};
	CCase const Cases[] = {
		{L"ghost", "no resource bears the name"},
		{L"lookupfails", "the look-up of the resource fails"},
		{L"unreadable", "the resource's properties cannot be read"},
		{L"userlookupfails", "the look-up of the pool user fails"},
		{L"userunreadable", "the pool user's properties cannot be read"},
	};
	for (auto const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pWhy);
		std::int64_t const Interfaces = mp_pState->m_Interfaces, Creates = mp_pState->m_ResourceCreates;
		std::int64_t const Writes = mp_pState->m_ResourceWrites;
		std::int32_t Error = 0;
		EXPECT_EQ(nullptr, fp_Open(1, Case.m_pResource, &Error));
		EXPECT_EQ(NKXSdkResult::mc_PoolUserFailed, Error);
		EXPECT_EQ(Creates, mp_pState->m_ResourceCreates);
		EXPECT_EQ(Writes, mp_pState->m_ResourceWrites);
		EXPECT_EQ(Interfaces, mp_pState->m_Interfaces);
		EXPECT_EQ(0, mp_pState->m_LiveObjects);
	}
	// The same resources open without a pool: only the pool needs them.
	CKXSDK_SessionHandle *pHandle = fp_Open(0, L"ghost");
	EXPECT_NE(nullptr, pHandle);
	QVTSdk_SessionClose(pHandle);
}

TEST_F(SdkHostMisuseTest, AConnectionGivenBackWakesTheBorrowerWaitingForIt)
{
	CHeldConnection Held;
	ASSERT_NO_FATAL_FAILURE(fp_HoldTheOnlyConnection(Held));
	// A lost wake-up would leave the waiter asleep for a slice of its wait (10 s); the check below allows half.
	CKXSDK_SessionPool::fs_SetBorrowTimeout(60000);
	std::atomic<std::int32_t> Result{0};
	std::thread Waiter([&] { Result = QVTSdk_TaskDelete(Held.m_pWaiter, 2); });
	// Give the waiter a moment to start waiting (it succeeds either way).
	Sleep(100);
	EXPECT_EQ(0, Result.load());
	auto const Freed = std::chrono::steady_clock::now();
	EXPECT_EQ(0, QVTSdk_ObjectFree(Held.m_pHolder, Held.m_pLock, nullptr));
	Waiter.join();
	EXPECT_LT(std::chrono::steady_clock::now() - Freed, std::chrono::seconds(5));
	EXPECT_EQ(72, Result.load());
	QVTSdk_SessionClose(Held.m_pOwner);
}

TEST_F(SdkHostMisuseTest, AConnectionGivenBackBetweenTheBorrowersUnlockAndItsSleepWakesIt)
{
	CHeldConnection Held;
	ASSERT_NO_FATAL_FAILURE(fp_HoldTheOnlyConnection(Held));
	// A give-back that the borrower's sleep missed would leave it asleep for a whole slice (a minute here).
	CKXSDK_SessionPool::fs_SetBorrowWaitSlice(60000);
	CFirstCallHold BeforeSleep;
	g_pBeforeSleep = &BeforeSleep;
	CKXSDK_PoolGate::fs_SetBeforeSleepHook(&fs_WaitForGiveBackBeforeSleep);
	auto Call = std::async(std::launch::async, [&] { return QVTSdk_TaskDelete(Held.m_pWaiter, 2); });
	ASSERT_EQ(std::future_status::ready, BeforeSleep.m_Reached.get_future().wait_for(std::chrono::seconds(60)));
	// The session lock is this thread's: the give-back runs here, while the borrower stands in the hook.
	EXPECT_EQ(0, QVTSdk_ObjectFree(Held.m_pHolder, Held.m_pLock, nullptr));
	BeforeSleep.m_Released.set_value();
	EXPECT_EQ(std::future_status::ready, Call.wait_for(std::chrono::seconds(20)));
	// The close sends a borrower still asleep away.
	QVTSdk_SessionClose(Held.m_pOwner);
	EXPECT_EQ(72, Call.get());
}

TEST_F(SdkHostMisuseTest, ABorrowerThatGetsNoConnectionInTimeGetsNoInterface)
{
	CHeldConnection Held;
	ASSERT_NO_FATAL_FAILURE(fp_HoldTheOnlyConnection(Held));
	// Nobody gives the connection back: the wait ends at its bound, however the sleep is made. A borrower that
	// slept a whole slice of its wait (a minute here) would miss the bound by far more than the margin allows.
	constexpr std::uint32_t mc_Limit = 300;
	CKXSDK_SessionPool::fs_SetBorrowTimeout(mc_Limit);
	CKXSDK_SessionPool::fs_SetBorrowWaitSlice(60000);
	auto const Start = std::chrono::steady_clock::now();
	EXPECT_EQ(NKXSdkResult::mc_NoSession, QVTSdk_TaskDelete(Held.m_pWaiter, 2));
	EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(mc_Limit) + std::chrono::seconds(20));
	EXPECT_EQ(0, QVTSdk_ObjectFree(Held.m_pHolder, Held.m_pLock, nullptr));
	EXPECT_EQ(72, QVTSdk_TaskDelete(Held.m_pWaiter, 2));
	QVTSdk_SessionClose(Held.m_pOwner);
}
