/*
 * Tests the scope-lock guards over TMutual and TMutualManyRead by reading lock state directly
 * through CInspect. Plain guards release when their scope ends. Movable guards keep or hand over
 * their hold as they are moved, assigned, relocated inside std::vector or TCVector, and destroyed.
 * Shared guards each count as one reader on the same lock.
 */
#include "dravinkel/thread/test/MutualTestSupport.h"
#include "dravinkel/container/source/Vector.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace NDvk::NThread;
using namespace NDvk::NThread::NTest;

namespace
{
	// Reader count of a many-read lock: the state word's bits under mc_ReaderCountMask.
	umint fg_Readers(TMutualManyRead const &Lock)
	{
		return CInspect::fs_ReaderState(Lock) & TMutualManyRead::mc_ReaderCountMask;
	}

	// True while the mc_Writer bit is set in the state word, that is, while some thread holds the
	// lock exclusively.
	bool fg_HeldExclusively(TMutualManyRead const &Lock)
	{
		return (CInspect::fs_ReaderState(Lock) & TMutualManyRead::mc_Writer) != 0;
	}
}

TEST(ScopeLock, ReleasesAtTheEndOfItsScope)
{
	TMutual Lock;
	{
		TCScopeLock Outer(Lock);
		{
			// The same lock taken again by the owning thread nests and does not block, so the
			// recursion count reaches 2.
			TCScopeLock<TMutual> Inner(&Lock);
			EXPECT_EQ(CInspect::fs_Recursion(Lock), 2);
		}
		EXPECT_TRUE(Lock.f_IsLockedByCurrentThread());
		EXPECT_EQ(CInspect::fs_Recursion(Lock), 1);
	}
	// Both the count and the owner go back to zero only after the outer guard also releases.
	EXPECT_EQ(CInspect::fs_State(Lock), 0);
	EXPECT_EQ(CInspect::fs_Owner(Lock), 0u);

	TMutualManyRead ManyRead;
	{
		TCScopeLock Exclusive(ManyRead);
		EXPECT_TRUE(fg_HeldExclusively(ManyRead));
	}
	EXPECT_FALSE(fg_HeldExclusively(ManyRead));
}

TEST(ScopeLock, MovableHoldsMoveAndReleaseTogether)
{
	constexpr int c_nLocks = 40; // enough to make the vector relocate its guards several times
	std::vector<TMutualManyRead> Locks(c_nLocks);
	{
		std::vector<TCMovableScopeLock<TMutualManyRead>> Holds;
		for (auto &Lock : Locks)
			Holds.emplace_back(Lock);
		for (auto &Lock : Locks)
			EXPECT_TRUE(fg_HeldExclusively(Lock));
		for (int i = 0; i < c_nLocks; ++i)
			EXPECT_EQ(Holds[i].f_GetLock(), &Locks[i]);

		// Moving a hold transfers it; the source is empty and releases nothing.
		TCMovableScopeLock Moved(std::move(Holds[0]));
		EXPECT_FALSE(Holds[0].f_IsLocked());
		EXPECT_TRUE(Moved);
		Holds.erase(Holds.begin());
		EXPECT_TRUE(fg_HeldExclusively(Locks[0]));

		// Assigning over a hold releases the hold it had.
		Moved = std::move(Holds[0]);
		EXPECT_FALSE(fg_HeldExclusively(Locks[0]));
		EXPECT_TRUE(fg_HeldExclusively(Locks[1]));
		// Self-move assignment must keep the hold; releasing first would leave Locks[1] free.
		Moved = std::move(Moved);
		EXPECT_TRUE(fg_HeldExclusively(Locks[1]));
		Moved.f_Unlock();
		EXPECT_FALSE(fg_HeldExclusively(Locks[1]));
		EXPECT_FALSE(Moved.f_IsLocked());
	}
	for (auto &Lock : Locks)
	{
		EXPECT_FALSE(fg_HeldExclusively(Lock));
		// Each exclusive hold also takes the inner writer mutex, and its count must be back at
		// zero after every release.
		EXPECT_EQ(CInspect::fs_State(CInspect::fs_WriterLock(Lock)) & NPrivate::CMutualCore::mc_CountMask, 0);
	}
}

TEST(ScopeLock, TriedHoldIsEmptyWhenTheLockIsTaken)
{
	TMutualManyRead Lock;
	{
		TCMovableScopeLockRead Reading(Lock);
		bool bTried = true;
		std::thread([&] {
			// Another thread cannot get the exclusive hold while a reader holds the lock, so the
			// try yields an empty guard instead of waiting.
			TCMovableScopeLock Hold(Lock, mc_TryLock);
			bTried = Hold.f_IsLocked();
		}).join();
		EXPECT_FALSE(bTried);
	}
	TCMovableScopeLock Hold(Lock, mc_TryLock);
	EXPECT_TRUE(Hold.f_IsLocked());
	// The owning thread's second try nests, and unlocking it leaves the outer exclusive hold in
	// place.
	TCMovableScopeLock Nested(Lock, mc_TryLock);
	EXPECT_TRUE(Nested.f_IsLocked());
	Nested.f_Unlock();
	EXPECT_TRUE(fg_HeldExclusively(Lock));
	Hold = {};
	EXPECT_FALSE(fg_HeldExclusively(Lock));
}

TEST(ScopeLock, SharedHoldsCountOneReaderEach)
{
	TMutualManyRead Lock;
	{
		std::vector<TCMovableScopeLockRead<TMutualManyRead>> Holds;
		for (int i = 0; i < 20; ++i)
			Holds.emplace_back(Lock);
		EXPECT_EQ(fg_Readers(Lock), 20u);
		TCMovableScopeLockRead Moved(std::move(Holds.back()));
		Holds.pop_back();
		EXPECT_EQ(fg_Readers(Lock), 20u);
		Holds.resize(5);
		// Resizing to 5 destroys 14 of the 19 guards: 5 remain, plus Moved, gives 6.
		EXPECT_EQ(fg_Readers(Lock), 6u);
		Moved = {};
		EXPECT_EQ(fg_Readers(Lock), 5u);
		// Any remaining reader makes an exclusive try fail.
		EXPECT_FALSE(Lock.f_TryLock());
	}
	EXPECT_EQ(fg_Readers(Lock), 0u);
	EXPECT_TRUE(Lock.f_TryLock());
	Lock.f_Unlock();
}

TEST(ScopeLock, FrameworkVectorsCarryHoldsAcrossRelocation)
{
	constexpr int c_nLocks = 40; // past the first capacities, so the holds are relocated
	std::vector<TMutualManyRead> Locks(c_nLocks);
	TMutualManyRead Shared;
	{
		NDvk::NContainer::TCVector<TCMovableScopeLock<TMutualManyRead>> Holds;
		NDvk::NContainer::TCVector<TCMovableScopeLockRead<TMutualManyRead>> ReadHolds;
		for (auto &Lock : Locks)
		{
			Holds.f_Insert(TCMovableScopeLock(Lock));
			ReadHolds.f_Insert(TCMovableScopeLockRead(Shared));
		}
		EXPECT_EQ(Holds.f_GetLen(), c_nLocks);
		for (int i = 0; i < c_nLocks; ++i)
		{
			EXPECT_TRUE(fg_HeldExclusively(Locks[i]));
			EXPECT_EQ(Holds[i].f_GetLock(), &Locks[i]);
		}
		EXPECT_EQ(fg_Readers(Shared), umint(c_nLocks));
		// Removes the first 10 entries, so only those locks and 10 reader holds are released.
		Holds.f_Remove(0, 10);
		ReadHolds.f_Remove(0, 10);
		for (int i = 0; i < c_nLocks; ++i)
			EXPECT_EQ(fg_HeldExclusively(Locks[i]), i >= 10);
		EXPECT_EQ(fg_Readers(Shared), umint(c_nLocks - 10));
	}
	for (auto &Lock : Locks)
		EXPECT_FALSE(fg_HeldExclusively(Lock));
	EXPECT_EQ(fg_Readers(Shared), 0u);
}
