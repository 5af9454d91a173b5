#include "dravinkel/thread/test/MutualTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace NDvk::NThread;
using namespace NDvk::NThread::NTest;

namespace
{
	constexpr umint mc_Writer = TMutualManyRead::mc_Writer;
	constexpr umint mc_TurnedAway = TMutualManyRead::mc_ReadersTurnedAway | TMutualManyRead::mc_EventReset;

	umint fg_Readers(TMutualManyRead const &Lock)
	{
		return CInspect::fs_ReaderState(Lock) & TMutualManyRead::mc_ReaderCountMask;
	}

	// A reader thread that holds a shared hold until told to let go.
	struct CHeldReader
	{
		explicit CHeldReader(TMutualManyRead &Lock)
			: m_Thread([this, &Lock] {
				Lock.f_LockRead();
				m_bHolding = true;
				while (!m_bRelease)
					SwitchToThread();
				m_bHolding = false;
				Lock.f_UnlockRead();
			})
		{
		}
		~CHeldReader()
		{
			m_bRelease = true;
			m_Thread.join();
		}
		std::atomic<bool> m_bHolding{false};
		std::atomic<bool> m_bRelease{false};
		std::thread m_Thread;
	};
}

TEST(MutualManyRead, ReadersShareTheLock)
{
	TMutualManyRead Lock;
	constexpr int c_nReaders = 4;
	std::atomic<int> nHolding{0};
	std::atomic<bool> bAllIn{false};
	std::vector<std::thread> Readers;
	for (int i = 0; i < c_nReaders; ++i)
	{
		Readers.emplace_back([&] {
			Lock.f_LockRead();
			++nHolding;
			// Nobody leaves before everyone is in: only a shared lock lets this finish.
			fg_WaitUntil([&] { return bAllIn.load(); });
			Lock.f_UnlockRead();
		});
	}
	EXPECT_TRUE(fg_WaitUntil([&] { return nHolding == c_nReaders; }));
	EXPECT_EQ(fg_Readers(Lock), umint(c_nReaders));
	bAllIn = true;
	for (auto &Reader : Readers)
		Reader.join();
	EXPECT_EQ(fg_Readers(Lock), 0u);
	EXPECT_EQ(CInspect::fs_ReaderState(Lock) & mc_Writer, 0u);
}

TEST(MutualManyRead, ReaderWaitsForTheWritersFinalRelease)
{
	TMutualManyRead Lock;
	// One writer round clears the start-up marks, so the reader below has to mark itself as turned away.
	Lock.f_Lock();
	Lock.f_Unlock();
	EXPECT_EQ(CInspect::fs_ReaderState(Lock), 0u);

	Lock.f_Lock();
	Lock.f_Lock();
	std::atomic<bool> bReading{false};
	std::thread Reader([&] {
		Lock.f_LockRead();
		bReading = true;
		Lock.f_UnlockRead();
	});
	// Turned away: the reader marked the event reset and gave its count back.
	ASSERT_TRUE(fg_WaitUntil([&] { return CInspect::fs_ReaderState(Lock) == (mc_Writer | mc_TurnedAway); }));
	Lock.f_Unlock();
	EXPECT_FALSE(bReading); // still held once
	EXPECT_EQ(CInspect::fs_ReaderState(Lock) & mc_Writer, mc_Writer);
	Lock.f_Unlock();
	Reader.join();
	EXPECT_TRUE(bReading);
	EXPECT_EQ(CInspect::fs_ReaderState(Lock), 0u);
	EXPECT_EQ(CInspect::fs_State(CInspect::fs_WriterLock(Lock)) & NPrivate::CMutualCore::mc_CountMask, 0);
}

TEST(MutualManyRead, ReaderArrivingFirstWaitsOnTheInitiallyResetEvent)
{
	TMutualManyRead Lock;
	Lock.f_Lock();
	// The reader finds the start-up marks set and waits on the event without resetting it: the writer's
	// release must still set it.
	std::atomic<bool> bStarted{false};
	std::atomic<bool> bReading{false};
	std::thread Reader([&] {
		bStarted = true;
		Lock.f_LockRead();
		bReading = true;
		Lock.f_UnlockRead();
	});
	ASSERT_TRUE(fg_WaitUntil([&] { return bStarted.load(); }));
	for (int i = 0; i < 100; ++i)
		SwitchToThread();
	EXPECT_FALSE(bReading);
	EXPECT_EQ(CInspect::fs_ReaderState(Lock), mc_Writer | mc_TurnedAway);
	Lock.f_Unlock();
	Reader.join();
	EXPECT_TRUE(bReading);
	EXPECT_EQ(CInspect::fs_ReaderState(Lock), 0u);
}

TEST(MutualManyRead, ReaderThatFindsTheWriterGoneLeavesTheEventSignalled)
{
	// A reader counted itself while a writer held the lock and continues only after the writer has left. The
	// writer's release may already have woken readers that it turned away and that have not reached their wait
	// yet: resetting the event now would leave them asleep with no writer left to wake them.
	TMutualManyRead Lock;
	Lock.f_Lock();
	Lock.f_Unlock();
	ASSERT_EQ(CInspect::fs_ReaderState(Lock), 0u);
	ASSERT_EQ(WaitForSingleObject(CInspect::fs_ReaderEvent(Lock), 0), WAIT_OBJECT_0);

	Lock.f_Lock();
	EXPECT_EQ(CInspect::fs_CountInReader(Lock), mc_Writer);
	Lock.f_Unlock();
	EXPECT_TRUE(CInspect::fs_LockReadContended(Lock));
	EXPECT_EQ(CInspect::fs_ReaderState(Lock), 1u);
	EXPECT_EQ(WaitForSingleObject(CInspect::fs_ReaderEvent(Lock), 0), WAIT_OBJECT_0);
	Lock.f_UnlockRead();
	EXPECT_EQ(CInspect::fs_ReaderState(Lock), 0u);
}

TEST(MutualManyRead, WriterWaitsForTheLastReader)
{
	TMutualManyRead Lock;
	auto pFirst = std::make_unique<CHeldReader>(Lock);
	auto pSecond = std::make_unique<CHeldReader>(Lock);
	ASSERT_TRUE(fg_WaitUntil([&] { return pFirst->m_bHolding && pSecond->m_bHolding; }));

	std::atomic<bool> bWriting{false};
	std::atomic<bool> bReaderSeen{false};
	std::thread Writer([&] {
		Lock.f_Lock();
		bWriting = true;
		bReaderSeen = fg_Readers(Lock) != 0;
		Lock.f_Unlock();
	});
	// The writer has announced itself and drains.
	ASSERT_TRUE(fg_WaitUntil([&] { return (CInspect::fs_ReaderState(Lock) & mc_Writer) != 0; }));
	EXPECT_FALSE(bWriting);
	pFirst.reset();
	EXPECT_EQ(fg_Readers(Lock), 1u);
	EXPECT_FALSE(bWriting);
	pSecond.reset();
	Writer.join();
	EXPECT_TRUE(bWriting);
	EXPECT_FALSE(bReaderSeen);
	EXPECT_EQ(CInspect::fs_ReaderState(Lock) & (mc_Writer | TMutualManyRead::mc_ReaderCountMask), 0u);
}

TEST(MutualManyRead, TryLockRefusesWhileReadersOrAnotherWriterHold)
{
	TMutualManyRead Lock;
	auto fTryElsewhere = [&] {
		bool bLocked = false;
		std::thread([&] {
			bLocked = Lock.f_TryLock();
			if (bLocked)
				Lock.f_Unlock();
		}).join();
		return bLocked;
	};

	Lock.f_LockRead();
	EXPECT_FALSE(fTryElsewhere());
	// The refused try leaves the writer lock free and no writer mark behind.
	EXPECT_EQ(CInspect::fs_State(CInspect::fs_WriterLock(Lock)), 0);
	EXPECT_EQ(CInspect::fs_ReaderState(Lock) & mc_Writer, 0u);
	Lock.f_UnlockRead();

	ASSERT_TRUE(Lock.f_TryLock());
	EXPECT_TRUE(Lock.f_TryLock()); // the holder nests
	Lock.f_Lock();
	EXPECT_EQ(CInspect::fs_Recursion(CInspect::fs_WriterLock(Lock)), 3);
	EXPECT_FALSE(fTryElsewhere());
	Lock.f_Unlock();
	Lock.f_Unlock();
	EXPECT_FALSE(fTryElsewhere());
	Lock.f_Unlock();
	EXPECT_TRUE(fTryElsewhere());
	EXPECT_EQ(CInspect::fs_State(CInspect::fs_WriterLock(Lock)), 0);
}

TEST(MutualManyRead, WritersExcludeReadersAndWriters)
{
	constexpr int c_nReaders = 3;
	constexpr int c_nWriters = 3;
	constexpr int c_nRounds = 20000;
	TMutualManyRead Lock;
	std::atomic<int> nReadersIn{0};
	std::atomic<int> nWritersIn{0};
	std::atomic<int> nViolations{0};
	mint Value = 0;
	mint Mirror = 0; // always equal to Value outside a write

	std::vector<std::thread> Threads;
	for (int iWriter = 0; iWriter < c_nWriters; ++iWriter)
	{
		Threads.emplace_back([&, iWriter] {
			for (int i = 0; i < c_nRounds; ++i)
			{
				bool bTry = iWriter == 0 && (i & 1);
				if (bTry)
				{
					while (!Lock.f_TryLock())
						SwitchToThread();
				}
				else
					Lock.f_Lock();
				bool bNest = (i % 5) == 0;
				if (bNest)
					Lock.f_Lock();
				if (nWritersIn.fetch_add(1) != 0 || nReadersIn.load() != 0)
					++nViolations;
				++Value;
				++Mirror;
				nWritersIn.fetch_sub(1);
				if (bNest)
					Lock.f_Unlock();
				Lock.f_Unlock();
			}
		});
	}
	for (int iReader = 0; iReader < c_nReaders; ++iReader)
	{
		Threads.emplace_back([&] {
			for (int i = 0; i < c_nRounds; ++i)
			{
				Lock.f_LockRead();
				nReadersIn.fetch_add(1);
				if (nWritersIn.load() != 0 || Value != Mirror)
					++nViolations;
				nReadersIn.fetch_sub(1);
				Lock.f_UnlockRead();
			}
		});
	}
	for (auto &Thread : Threads)
		Thread.join();
	EXPECT_EQ(nViolations, 0);
	EXPECT_EQ(Value, mint(c_nWriters) * c_nRounds);
	EXPECT_EQ(CInspect::fs_ReaderState(Lock) & (mc_Writer | TMutualManyRead::mc_ReaderCountMask), 0u);
	EXPECT_EQ(CInspect::fs_State(CInspect::fs_WriterLock(Lock)) & NPrivate::CMutualCore::mc_CountMask, 0);
}
