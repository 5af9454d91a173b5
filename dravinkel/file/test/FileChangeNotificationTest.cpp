/*
 * Tests directory change notifications on a scratch directory, both through
 * CFileChangeNotification and directly through the process-wide file-change context. The helpers
 * drain every queued notification, then wait on an auto-reset event for more, with a 60-second
 * wait bounding each pause. The tests cover kinds and relative paths for added, renamed, modified
 * and removed entries, the refusal to watch a file, two threads shared by 64 watches, cancellation
 * of an outstanding read on close, and overflow reported as one lost notification.
 */
#include "dravinkel/file/source/FileChangeNotification.h"
#include "dravinkel/file/test/FileTestSupport.h"

#include <utility>
#include <vector>

using namespace NDvk;
using namespace NFileTest;
using NSys::CSystemWindowsMSVC;

namespace
{
	using CChange = std::pair<std::int32_t, std::string>;

	class CFileChangeTest : public CScratchDirectory
	{
	protected:
		// Takes changes until _nWanted arrived or the watch stays silent for a long time (changes of a scratch
		// directory arrive at once; the wait only bounds a failing test).
		std::vector<CChange> f_Take(NFile::CFileChangeNotification &_Watch, NThread::CEventAutoResetAggregate &_Signal, size_t _nWanted)
		{
			std::vector<CChange> Changes;
			for (;;)
			{
				NStr::CStr Path;
				std::int32_t Kind = 0;
				// Queued changes are drained before any wait, so changes already queued are
				// collected without needing another signal.
				while (_Watch.f_GetNotification(Path, Kind))
					Changes.emplace_back(Kind, fg_Std(Path));
				// With _nWanted of 1, one batch ends the call even if it held several changes. A
				// timeout returns what was gathered, often too few, and the caller's assertions
				// then fail instead of hanging.
				if (Changes.size() >= _nWanted || !_Signal.f_Wait(60000))
					return Changes;
			}
		}
	};

	// Declared ahead because fg_TakeUntil calls it before its definition.
	bool fg_Contains(std::vector<CChange> const &_Changes, CChange const &_Change);

	// Takes changes until _Wanted is among them (changes may come in more than one batch); all taken are returned.
	std::vector<CChange> fg_TakeUntil(NFile::CFileChangeNotification &_Watch, NThread::CEventAutoResetAggregate &_Signal, CChange const &_Wanted)
	{
		std::vector<CChange> Changes;
		for (;;)
		{
			NStr::CStr Path;
			std::int32_t Kind = 0;
			while (_Watch.f_GetNotification(Path, Kind))
				Changes.emplace_back(Kind, fg_Std(Path));
			// A timeout returns without the wanted pair, so the caller's fg_Contains check reports
			// the failure.
			if (fg_Contains(Changes, _Wanted) || !_Signal.f_Wait(60000))
				return Changes;
		}
	}

	bool fg_Contains(std::vector<CChange> const &_Changes, CChange const &_Change)
	{
		for (auto const &Change : _Changes)
		{
			if (Change == _Change)
				return true;
		}
		return false;
	}
}

TEST_F(CFileChangeTest, ChangesArriveWithTheirKindsAndRelativePaths)
{
	CreateDirectoryW(f_WindowsPath("sub").f_GetStr(), nullptr);
	NThread::CEventAutoResetAggregate Signal;
	NFile::CFileChangeNotification Watch;
	// The event is passed so the watch can signal when notifications arrive; the helpers wait on
	// it.
	Watch.f_Open(m_Dir, NSys::mc_FileChange_All, &Signal);

	f_Create("a.txt", "x");
	std::vector<CChange> Changes = f_Take(Watch, Signal, 1);
	ASSERT_FALSE(Changes.empty());
	EXPECT_EQ(CChange(NSys::mc_FileChange_Added, "a.txt"), Changes[0]);

	ASSERT_TRUE(MoveFileW(f_WindowsPath("a.txt").f_GetStr(), f_WindowsPath("b.txt").f_GetStr()));
	// The creation's own modification may still arrive first; the two halves of the rename follow each other, old
	// name first.
	Changes.clear();
	// iOld persists across batches, so entries already scanned are not scanned again. Example: a
	// batch of [Modified a.txt, RenamedOld a.txt] leaves iOld at 1 with size 2, so another batch
	// is taken; its first entry, at index 2, must be RenamedNew b.txt.
	for (size_t iOld = 0;;)
	{
		std::vector<CChange> More = f_Take(Watch, Signal, 1);
		ASSERT_FALSE(More.empty());
		Changes.insert(Changes.end(), More.begin(), More.end());
		while (iOld < Changes.size() && Changes[iOld] != CChange(NSys::mc_FileChange_RenamedOld, "a.txt"))
			++iOld;
		if (iOld + 1 < Changes.size())
		{
			EXPECT_EQ(CChange(NSys::mc_FileChange_RenamedNew, "b.txt"), Changes[iOld + 1]);
			break;
		}
	}

	f_Create("b.txt", "longer contents");
	EXPECT_TRUE(fg_Contains(fg_TakeUntil(Watch, Signal, {NSys::mc_FileChange_Modified, "b.txt"}), {NSys::mc_FileChange_Modified, "b.txt"}));

	// Below the watched directory the path has "/" separators.
	CreateDirectoryW(f_WindowsPath("new").f_GetStr(), nullptr);
	// Waits out the directory's own Added entry, so the next wait starts after it.
	fg_TakeUntil(Watch, Signal, {NSys::mc_FileChange_Added, "new"});
	f_Create("new/c.txt", "c");
	EXPECT_TRUE(fg_Contains(fg_TakeUntil(Watch, Signal, {NSys::mc_FileChange_Added, "new/c.txt"}), {NSys::mc_FileChange_Added, "new/c.txt"}));

	ASSERT_TRUE(DeleteFileW(f_WindowsPath("b.txt").f_GetStr()));
	EXPECT_TRUE(fg_Contains(fg_TakeUntil(Watch, Signal, {NSys::mc_FileChange_Removed, "b.txt"}), {NSys::mc_FileChange_Removed, "b.txt"}));
}

TEST_F(CFileChangeTest, WatchingAFileIsRefusedAndTakesNoSlot)
{
	f_Create("file.txt", "x");
	auto &Context = NSys::fg_GetFileChangeContextStatic();
	mint nThreads = Context.f_GetThreadCount();
	NFile::CFileChangeNotification Watch;
	// The failed open must leave the watch closed and the context's thread count unchanged.
	std::string Message = fg_Message<NFile::CExceptionFile>([&] { Watch.f_Open(f_Path("file.txt"), NSys::mc_FileChange_All, nullptr); });
	EXPECT_TRUE(fg_StartsWith(Message, "You can get notifications for file changes on directories, not files (")) << Message;
	EXPECT_FALSE(Watch.f_IsOpen());
	EXPECT_EQ(nThreads, Context.f_GetThreadCount());
	EXPECT_TRUE(fg_StartsWith(fg_Message<NFile::CExceptionFile>([&] { Watch.f_Open(f_Path("missing"), 0x7F, nullptr); }),
		"Windows returned an error from CreateFile("));

	NStr::CStr Path;
	std::int32_t Kind = 0;
	EXPECT_EQ("Notification not open", fg_Message<NFile::CExceptionFile>([&] { Watch.f_GetNotification(Path, Kind); }));
}

TEST_F(CFileChangeTest, SixtyFourWatchesShareTwoThreadsAndTheFirstGoesWithItsLastWatch)
{
	auto &Context = NSys::fg_GetFileChangeContextStatic();
	mint nBefore = Context.f_GetThreadCount();
	std::vector<CSystemWindowsMSVC::CFileChangeWatch *> Watches;
	// The first 63 watches share one thread (0 and 62 match), and the 64th needs a second thread,
	// so the count rises by two.
	for (int i = 0; i < 64; ++i)
		Watches.push_back(Context.f_Open(m_Dir, NSys::mc_FileChange_All, nullptr));
	EXPECT_EQ(nBefore + 2, Context.f_GetThreadCount());
	EXPECT_EQ(Watches[0]->m_pThread, Watches[62]->m_pThread);
	EXPECT_NE(Watches[0]->m_pThread, Watches[63]->m_pThread);
	// Closing the 63 watches on the first thread removes that thread; closing the last one removes
	// the second.
	for (int i = 0; i < 63; ++i)
		Context.f_Close(Watches[i]);
	EXPECT_EQ(nBefore + 1, Context.f_GetThreadCount());
	Context.f_Close(Watches[63]);
	EXPECT_EQ(nBefore, Context.f_GetThreadCount());
}

TEST_F(CFileChangeTest, ClosingWithAReadOutstandingCancelsItAndDeliversNothingMore)
{
	auto &Context = NSys::fg_GetFileChangeContextStatic();
	NThread::CEventAutoResetAggregate Signal;
	CSystemWindowsMSVC::CFileChangeWatch *pWatch = Context.f_Open(m_Dir, NSys::mc_FileChange_All, &Signal);
	// A change makes sure the first read was started and the next one is outstanding.
	f_Create("a.txt", "x");
	// Once the signal arrives, the first read has completed and the next read should be
	// outstanding.
	ASSERT_TRUE(Signal.f_Wait(60000));
	CSystemWindowsMSVC::CFileChangeThread *pThread = pWatch->m_pThread;
	{
		// m_bPending is read under the thread's lock, the same lock the overflow test holds to
		// keep the completion routine from reading.
		NThread::TCScopeLock Lock(pThread->m_Lock);
		EXPECT_EQ(1u, pWatch->m_bPending);
	}
	Context.f_Close(pWatch);
	// After close, no read is pending, the directory handle is invalid and no queued notification
	// remains.
	EXPECT_EQ(0u, pWatch->m_bPending);
	EXPECT_EQ(INVALID_HANDLE_VALUE, pWatch->m_hDirectory);
	EXPECT_TRUE(pWatch->m_Notifications.f_IsEmpty());
}

TEST_F(CFileChangeTest, AnOverflowingBurstGivesOneLostNotificationAndReadingGoesOn)
{
	auto &Context = NSys::fg_GetFileChangeContextStatic();
	NThread::CEventAutoResetAggregate Signal;
	CSystemWindowsMSVC::CFileChangeWatch *pWatch = Context.f_Open(m_Dir, NSys::mc_FileChange_All, &Signal);
	auto fTake = [&](auto &&_fWanted)
	{
		for (;;)
		{
			NStr::CStr Path;
			std::int32_t Kind = 0;
			while (Context.f_GetNotification(pWatch, Path, Kind))
			{
				if (_fWanted(Kind, fg_Std(Path)))
					return true;
			}
			if (!Signal.f_Wait(60000))
				return false;
		}
	};
	f_Create("first.txt", "x");
	ASSERT_TRUE(fTake([](std::int32_t _Kind, std::string const &_Path) { return _Path == "first.txt"; }));
	{
		// While the watcher's lock is held its completion routine cannot read again, so the changes of the burst
		// pile up beyond what one read's buffer holds.
		NThread::TCScopeLock Lock(pWatch->m_pThread->m_Lock);
		std::string Long(100, 'n');
		// A thousand names of over 100 characters each pile up changes while the lock is held.
		for (int i = 0; i < 1000; ++i)
			f_Create((Long + std::to_string(i)).c_str(), "");
	}
	// The lost notification carries an empty path.
	EXPECT_TRUE(fTake([](std::int32_t _Kind, std::string const &_Path) { return _Kind == NSys::mc_FileChange_Lost && _Path.empty(); }));
	f_Create("after.txt", "x");
	// A later change still arrives, so reading resumed after the overflow.
	EXPECT_TRUE(fTake([](std::int32_t _Kind, std::string const &_Path) { return _Path == "after.txt"; }));
	Context.f_Close(pWatch);
}
