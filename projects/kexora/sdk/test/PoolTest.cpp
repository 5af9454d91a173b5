// Connection pool and virtual sessions against the stand-in module: pool users, borrowing with impersonation and
// sequence matching, session locks, the version-control request, the bounded waits, and many virtual sessions
// sharing a few connections.
#include "projects/kexora/sdk/source/Exports.h"
#include "projects/kexora/sdk/source/SdkResults.h"
#include "projects/kexora/sdk/source/VirtualSession.h"
#include "projects/kexora/sdk/test/LocalModuleTest.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
	class SdkPoolTest : public CLocalModuleTest
	{
	};

	bool fs_IsBound(CKXSDK_SessionHandle *_pVirtual)
	{
		return CKXSDK_VirtualSession::fs_FromHandle(_pVirtual)->m_pBound != nullptr;
	}

	// Binds _nConnections connections at once through session locks, waiting as long as the pool needs to connect
	// them, then closes the virtual sessions (which gives the connections back). False when a lock failed.
	bool fs_BindAll(CKXSDK_SessionHandle *_pOwner, int _nConnections)
	{
		std::vector<CKXSDK_SessionHandle *> Lockers;
		bool bAll = true;
		for (int iLocker = 0; iLocker < _nConnections; ++iLocker)
		{
			Lockers.push_back(QVTSdk_SessionOpenVirtual(_pOwner));
			void *pLock = nullptr;
			bAll = QVTSdk_SessionLock(Lockers.back(), &pLock) == 0 && bAll;
		}
		for (auto *pHandle : Lockers)
			QVTSdk_SessionClose(pHandle);
		return bAll;
	}
}

TEST_F(SdkPoolTest, PoolUsersAreCreatedOrCorrectedAndVirtualSessionsBorrow)
{
	std::int64_t const Interfaces = mp_pState->m_Interfaces;
	CKXSDK_SessionHandle *pOwner = fp_Open(3);
	ASSERT_NE(nullptr, pOwner);
	// admin_0000 is new, admin_0001 matches, admin_0002 has another group and is rewritten.
	EXPECT_EQ(1, mp_pState->m_ResourceCreates);
	EXPECT_EQ(1, mp_pState->m_ResourceWrites);

	CKXSDK_SessionHandle *pVirtual = QVTSdk_SessionOpenVirtual(pOwner);
	ASSERT_NE(nullptr, pVirtual);
	EXPECT_EQ(0u, pVirtual->m_Kind);
	EXPECT_EQ(nullptr, QVTSdk_SessionOpenVirtual(pVirtual));
	EXPECT_EQ(nullptr, QVTSdk_SessionOpenVirtual(nullptr));

	// The first call carries no impersonation; the connection's own is kept for the next call.
	EXPECT_EQ(72, QVTSdk_TaskDelete(pVirtual, 1));
	EXPECT_EQ(-1, mp_pState->m_LastImpersonation[0]);
	EXPECT_EQ(1, mp_pState->m_LastImpersonation[1]);
	EXPECT_FALSE(fs_IsBound(pVirtual));
	EXPECT_EQ(0, QVTSdk_ResourceImpersonate(pVirtual, 5, 6, reinterpret_cast<void *>(std::uintptr_t(7))));
	EXPECT_EQ(72, QVTSdk_TaskDelete(pVirtual, 1));
	EXPECT_EQ(5, mp_pState->m_LastImpersonation[0]);
	EXPECT_EQ(6, mp_pState->m_LastImpersonation[1]);
	EXPECT_EQ(7, mp_pState->m_LastImpersonation[2]);

	// The version-control request reaches a pooled connection on its next borrow, also after a result of 20.
	mp_pState->m_VersionControlResult = 20;
	std::int64_t VersionControlCalls = mp_pState->m_SlotCalls[54];
	EXPECT_EQ(NKXSdkResult::mc_VirtualRefused, QVTSdk_VersionControlInit(pVirtual, L"vc", 1));
	EXPECT_EQ(VersionControlCalls, mp_pState->m_SlotCalls[54]);
	EXPECT_EQ(NKXSdkResult::mc_NotYetAvailable, QVTSdk_VersionControlInit(pOwner, L"vc", 1));
	EXPECT_EQ(72, QVTSdk_TaskDelete(pVirtual, 1));
	EXPECT_EQ(VersionControlCalls + 2, mp_pState->m_SlotCalls[54]);
	EXPECT_EQ(std::u16string(u"vc_000"), std::u16string(mp_pState->m_LastVersionControlPath).substr(0, 6));
	EXPECT_EQ(1, mp_pState->m_LastVersionControlOption);

	EXPECT_EQ(0, QVTSdk_SessionClose(pVirtual));
	EXPECT_EQ(0, QVTSdk_SessionClose(pOwner));
	EXPECT_EQ(Interfaces, mp_pState->m_Interfaces);
	EXPECT_EQ(0, mp_pState->m_LiveObjects);
}

TEST_F(SdkPoolTest, SuccessiveCallsTakeTheConnectionsInTurn)
{
	CKXSDK_SessionHandle *pOwner = fp_Open(2);
	ASSERT_NE(nullptr, pOwner);
	// Both connected and free first.
	ASSERT_TRUE(fs_BindAll(pOwner, 2));
	CKXSDK_SessionHandle *pVirtual = QVTSdk_SessionOpenVirtual(pOwner);
	std::vector<void *> Used;
	for (int iCall = 0; iCall < 6; ++iCall)
	{
		ASSERT_EQ(72, QVTSdk_TaskDelete(pVirtual, -1));
		Used.push_back(mp_pState->m_pLastTaskConnection.load());
	}
	// A connection given back waits behind the other free one.
	EXPECT_NE(Used[0], Used[1]);
	for (std::size_t iCall = 2; iCall < Used.size(); ++iCall)
		EXPECT_EQ(Used[iCall - 2], Used[iCall]) << iCall;
	QVTSdk_SessionClose(pVirtual);
	QVTSdk_SessionClose(pOwner);
}

TEST_F(SdkPoolTest, NestedSessionLocksKeepTheConnectionUntilBothAreFreed)
{
	CKXSDK_SessionHandle *pOwner = fp_Open(2);
	ASSERT_NE(nullptr, pOwner);
	ASSERT_TRUE(fs_BindAll(pOwner, 2));
	CKXSDK_SessionHandle *pVirtual = QVTSdk_SessionOpenVirtual(pOwner);
	void *pLock1 = nullptr, *pLock2 = nullptr;
	ASSERT_EQ(0, QVTSdk_SessionLock(pVirtual, &pLock1));
	ASSERT_EQ(0, QVTSdk_SessionLock(pVirtual, &pLock2));
	EXPECT_TRUE(fs_IsBound(pVirtual));
	std::uint32_t bFreed = 0;
	EXPECT_EQ(0, QVTSdk_ObjectFree(pVirtual, pLock2, &bFreed));
	EXPECT_EQ(1u, bFreed);
	EXPECT_TRUE(fs_IsBound(pVirtual));
	EXPECT_EQ(0, QVTSdk_ObjectFree(pVirtual, pLock1, &bFreed));
	EXPECT_FALSE(fs_IsBound(pVirtual));

	// Freeing the older lock first keeps the connection bound.
	ASSERT_EQ(0, QVTSdk_SessionLock(pVirtual, &pLock1));
	ASSERT_EQ(0, QVTSdk_SessionLock(pVirtual, &pLock2));
	EXPECT_EQ(0, QVTSdk_ObjectFree(pVirtual, pLock1, nullptr));
	EXPECT_TRUE(fs_IsBound(pVirtual));

	// Closing it with a lock held gives the connection back to the pool: both connections can still be bound.
	EXPECT_EQ(0, QVTSdk_SessionClose(pVirtual));
	CKXSDK_SessionPool::fs_SetBorrowTimeout(300);
	EXPECT_TRUE(fs_BindAll(pOwner, 2));
	QVTSdk_SessionClose(pOwner);
}

TEST_F(SdkPoolTest, BoundedWaitsGiveNoInterfaceAndLeaveTheSessionUnlocked)
{
	CKXSDK_SessionHandle *pOwner = fp_Open(1);
	ASSERT_NE(nullptr, pOwner);
	CKXSDK_SessionHandle *pVirtual = QVTSdk_SessionOpenVirtual(pOwner);
	ASSERT_EQ(72, QVTSdk_TaskDelete(pVirtual, 1));

	// A connection that never catches up with the sequence the session saw last is given back.
	CKXSDK_VirtualSession::fs_SetSequenceTimeout(20);
	CKXSDK_VirtualSession *pSession = CKXSDK_VirtualSession::fs_FromHandle(pVirtual);
	std::int64_t Sequence = pSession->m_Sequence;
	pSession->m_Sequence = INT64_MAX;
	EXPECT_EQ(NKXSdkResult::mc_NoSession, QVTSdk_TaskDelete(pVirtual, 1));
	EXPECT_FALSE(fs_IsBound(pVirtual));
	pSession->m_Sequence = Sequence;
	EXPECT_EQ(72, QVTSdk_TaskDelete(pVirtual, 1));

	// No usable connection within the borrow time-out: 38, and another thread can use the session at once after.
	CKXSDK_SessionPool::fs_SetBorrowTimeout(300);
	mp_pState->m_Unusable = 1;
	EXPECT_EQ(NKXSdkResult::mc_NoSession, QVTSdk_TaskDelete(pVirtual, 1));
	mp_pState->m_Unusable = 0;
	CKXSDK_SessionPool::fs_SetBorrowTimeout(600000);
	std::int32_t Result = 0;
	std::thread Other([&] { Result = QVTSdk_TaskDelete(pVirtual, 2); });
	Other.join();
	EXPECT_EQ(72, Result);
	QVTSdk_SessionClose(pVirtual);
	QVTSdk_SessionClose(pOwner);
}

TEST_F(SdkPoolTest, ACreationFailureOfAPoolUserFailsTheOpen)
{
	std::int64_t const Interfaces = mp_pState->m_Interfaces;
	std::int32_t Error = 0;
	EXPECT_EQ(nullptr, fp_Open(2, L"refuse", &Error));
	EXPECT_EQ(NKXSdkResult::mc_PoolUserFailed, Error);
	EXPECT_EQ(Interfaces, mp_pState->m_Interfaces);
}

TEST_F(SdkPoolTest, WithoutAPoolVirtualSessionsUseTheRealSession)
{
	std::int64_t const Creates = mp_pState->m_ResourceCreates, Finds = mp_pState->m_SlotCalls[346];
	CKXSDK_SessionHandle *pOwner = fp_Open(0);
	ASSERT_NE(nullptr, pOwner);
	CKXSDK_SessionHandle *pVirtual = QVTSdk_SessionOpenVirtual(pOwner);
	std::int64_t Sequences = mp_pState->m_SlotCalls[371];
	EXPECT_EQ(72, QVTSdk_TaskDelete(pVirtual, 1));
	EXPECT_EQ(Sequences + 2, mp_pState->m_SlotCalls[371]);
	EXPECT_EQ(Creates, mp_pState->m_ResourceCreates);
	EXPECT_EQ(Finds, mp_pState->m_SlotCalls[346]);
	QVTSdk_SessionClose(pVirtual);
	QVTSdk_SessionClose(pOwner);
}

TEST_F(SdkPoolTest, EightVirtualSessionsShareThreeConnections)
{
	std::int64_t const Interfaces = mp_pState->m_Interfaces;
	CKXSDK_SessionHandle *pOwner = fp_Open(3);
	ASSERT_NE(nullptr, pOwner);
	// All three connected first: the check at the end must not depend on how fast the calls ran.
	ASSERT_TRUE(fs_BindAll(pOwner, 3));
	constexpr int mc_nVirtual = 8, mc_nCalls = 1000;
	std::vector<CKXSDK_SessionHandle *> Virtuals;
	for (int iVirtual = 0; iVirtual < mc_nVirtual; ++iVirtual)
		Virtuals.push_back(QVTSdk_SessionOpenVirtual(pOwner));
	std::vector<int> Failures(mc_nVirtual, 0);
	std::vector<std::thread> Threads;
	for (int iVirtual = 0; iVirtual < mc_nVirtual; ++iVirtual)
	{
		Threads.emplace_back(
			[&, iVirtual]
			{
				for (int iCall = 0; iCall < mc_nCalls; ++iCall)
				{
					if (QVTSdk_TaskDelete(Virtuals[iVirtual], iVirtual) != 72)
						++Failures[iVirtual];
				}
			});
	}
	for (auto &Thread : Threads)
		Thread.join();
	for (int iVirtual = 0; iVirtual < mc_nVirtual; ++iVirtual)
		EXPECT_EQ(0, Failures[iVirtual]) << iVirtual;
	EXPECT_EQ(0, mp_pState->m_SequenceErrors);
	EXPECT_EQ(1, mp_pState->m_MaxConnectionUse);
	for (auto *pHandle : Virtuals)
		QVTSdk_SessionClose(pHandle);

	// Every connection is back in the pool: three session locks bind three connections at once.
	CKXSDK_SessionPool::fs_SetBorrowTimeout(300);
	EXPECT_TRUE(fs_BindAll(pOwner, 3));
	QVTSdk_SessionClose(pOwner);
	EXPECT_EQ(Interfaces, mp_pState->m_Interfaces);
}
