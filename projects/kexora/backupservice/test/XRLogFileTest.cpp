#include "projects/kexora/backupservice/source/XRLogFile.h"
#include "projects/kexora/backupservice/test/BackupServiceTestSupport.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileFlags.h"
#include "dravinkel/file/source/platform/CreateDirectory.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <string>
#include <thread>
#include <memory>
#include <vector>

using NDvk::NFile::CFile;
using NDvk::NStr::CStr;
using NDvk::NTime::CTime;

namespace
{
	void fg_DeleteIfPresent(CStr const &_Path)
	{
		try
		{
			CFile::fs_DeleteDirectoryRecursive(_Path, true);
		}
		catch (NDvk::NException::CException const &)
		{
		}
	}

	// Flushes come only from f_Sync and the stop, so that text appended between two syncs meets no flush.
	constexpr double mc_FlushPeriod = 3600.0;

	// A flush is awaited this long at most: a writer caught in a flush that never ends fails its test with a message
	// instead of holding it to CTest's limit.
	constexpr double mc_FlushBound = 120.0;
	void fg_Sync(CXRLogFile &_Writer)
	{
		if (_Writer.f_Sync(mc_FlushBound))
			return;
		// A writer's thread is stopped only between flushes, so neither it nor the test can end: the process does.
		std::fflush(stdout);
		std::fprintf(stderr, "The log writer's flush did not end within %.0f s\n", mc_FlushBound);
		std::fflush(stderr);
		std::_Exit(1);
	}

	// A clock that only moves when the test moves it; local time one hour east.
	class CManualClock : public CXRLogFile::ICClock
	{
	public:
		void f_GetTime(CTime &o_Now, CTime &o_LocalNow) override
		{
			o_Now = m_Now;
			o_LocalNow = m_Now + CTime::fs_Seconds(3600);
		}
		CTime m_Now = NDvk::NTime::fg_MakeTime(2026, 3, 7, 4, 5 * 60 + 6.25);
	};

	struct CDiskState;
	struct CShortWriteCase;

	class XRLogFile : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// One folder per process: several runs of the test program may share the build folder.
			m_Scratch = CFile::fs_GetProgramDirectory() + "/XRLogFileTest_"
				+ ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_"
				+ std::to_string(GetCurrentProcessId()).c_str();
			fg_DeleteIfPresent(m_Scratch);
			m_Directory = m_Scratch + "/Logs/Main";
		}
		void TearDown() override
		{
			fg_DeleteIfPresent(m_Scratch);
		}

		std::vector<std::string> f_Files()
		{
			auto Found = CFile::fs_FindFiles(m_Directory + "/*", NDvk::NFile::EFileAttrib_File, false, false);
			std::vector<std::string> Names;
			for (mint i = 0; i < Found.f_GetLen(); ++i)
				Names.push_back(CFile::fs_GetFile(Found[i]).f_GetStr());
			std::sort(Names.begin(), Names.end());
			return Names;
		}
		std::string f_Contents(std::string const &_Name)
		{
			auto Data = CFile::fs_ReadFile(m_Directory + "/" + _Name.c_str());
			return std::string(reinterpret_cast<char const *>(Data.f_GetArray()), size_t(Data.f_GetLen()));
		}
		// The short-write table's steps up to the room's return, and its check of the files after it; the names of
		// the files.
		void f_CutShortWhileTheDiskIsFull(CXRLogFile &_Writer, CDiskState &_Disk, CFile &_Holder, CShortWriteCase const &_Case);
		std::vector<std::string> f_ExpectEachEntryOnce(CShortWriteCase const &_Case);

		CStr m_Scratch;
		CStr m_Directory;
		CManualClock m_Clock;
	};
}

TEST(XRLogFileName, LocalTimeFieldsAndSuffix)
{
	CTime Time = NDvk::NTime::fg_MakeTime(2026, 3, 7, 4, 5 * 60 + 6.7895);
	EXPECT_EQ(CXRLogFile::fs_MakeFileName(CStr("C:/Svc/LogEmail"), CStr("_Email"), Time), "C:/Svc/LogEmail/2026-03-07_04.05.06.789_Email.log");
	CTime Late = NDvk::NTime::fg_MakeTime(2026, 12, 31, 23, 59 * 60 + 59.0);
	EXPECT_EQ(CXRLogFile::fs_MakeFileName(CStr("Log"), CStr(), Late), "Log/2026-12-31_23.59.59.000.log");
}

TEST(XRLogPendingCut, AMeasurementCountsTheEntriesTheFileHoldsWholeOnceAndCutsBehindThem)
{
	// An append of entries 7 to 9, of 10, 5 and 20 bytes, where the file was 100 long.
	mint const Lengths[] = {10, 5, 20};
	struct CCase
	{
		char const *m_pName;
		bool m_bForget;
		std::vector<mint> m_Measured;
		mint m_nCounted;
		mint m_CutLength;
	};
	for (CCase const &Case : {CCase{"never measured", false, {}, 0, 100}, CCase{"shorter than the append's start: the file made anew", false, {40}, 0, 40},
			 CCase{"inside the first entry", false, {105}, 0, 100}, CCase{"two whole, the third in part, measured twice", false, {120, 120}, 2, 115},
			 CCase{"all whole", false, {135}, 3, 135}, CCase{"shorter when measured again: counted stays counted", false, {135, 112}, 3, 110},
			 CCase{"its entries forgotten at a stop", true, {120}, 0, 115}})
	{
		SCOPED_TRACE(Case.m_pName);
		CXRLogPendingCut Cut;
		Cut.f_Begin(100, 7, Lengths, 3);
		if (Case.m_bForget)
			Cut.f_ForgetEntries();
		mint nCounted = 0;
		for (mint const Length : Case.m_Measured)
		{
			std::uint64_t First = 0;
			mint const nNew = Cut.f_Measure(Length, First);
			// Each entry is counted once, the next after those counted before.
			EXPECT_EQ(First, 7u + nCounted);
			nCounted += nNew;
		}
		EXPECT_EQ(nCounted, Case.m_nCounted);
		EXPECT_EQ(Cut.f_GetCutLength(), Case.m_CutLength);
		EXPECT_EQ(Cut.f_IsMeasured(), !Case.m_Measured.empty());
		// Unmeasured, all of the append may stand whole in the file without counting as written.
		std::uint64_t First = 0;
		EXPECT_EQ(Cut.f_GetUncounted(First), Case.m_Measured.empty() ? 3 : 0);
		EXPECT_EQ(First, 7u + nCounted);
		EXPECT_TRUE(Cut.f_IsPending());
	}
}

TEST_F(XRLogFile, FirstFlushCreatesDirectoryAndFileAndStopWritesPendingText)
{
	{
		CXRLogFile Log(&m_Clock, mc_FlushPeriod);
		Log.f_Open(m_Directory, CStr(), CTime());
		fg_Sync(Log);
		EXPECT_EQ(f_Files(), std::vector<std::string>{"2026-03-07_05.05.06.250.log"});
		EXPECT_EQ(f_Contents("2026-03-07_05.05.06.250.log"), "");
		Log.f_Write(CStr("first line\n"));
		fg_Sync(Log);
		EXPECT_EQ(f_Contents("2026-03-07_05.05.06.250.log"), "first line\n");
		Log.f_Write(CStr("last line\n"));
	}
	EXPECT_EQ(f_Contents("2026-03-07_05.05.06.250.log"), "first line\nlast line\n");

	// Reopening the same name appends.
	{
		CXRLogFile Log(&m_Clock, mc_FlushPeriod);
		Log.f_Open(m_Directory, CStr(), CTime());
		Log.f_Write(CStr("after restart\n"));
	}
	EXPECT_EQ(f_Contents("2026-03-07_05.05.06.250.log"), "first line\nlast line\nafter restart\n");
}

TEST_F(XRLogFile, SizeLimitHoldsAlsoForWhatOneFlushBrings)
{
	CXRLogFile Log(&m_Clock, mc_FlushPeriod);
	Log.f_Open(m_Directory, CStr("_Email"), CTime());
	Log.f_Write(CStr("before\n"));
	fg_Sync(Log);
	CStr FirstName = Log.f_GetWantedFileName();

	// 600 KiB between two flushes: the file takes the entries that keep it below 512 KiB, a new one the rest.
	m_Clock.m_Now += CTime::fs_Seconds(1);
	std::string Chunk(100 * 1024, 'x');
	for (int i = 0; i < 6; ++i)
		Log.f_Write(Chunk.data(), mint(Chunk.size()));
	fg_Sync(Log);
	CStr SecondName = Log.f_GetWantedFileName();
	EXPECT_NE(SecondName, FirstName);

	EXPECT_EQ(f_Files(), (std::vector<std::string>{"2026-03-07_05.05.06.250_Email.log", "2026-03-07_05.05.07.250_Email.log"}));
	EXPECT_EQ(f_Contents("2026-03-07_05.05.06.250_Email.log"), "before\n" + std::string(5 * Chunk.size(), 'x'));
	EXPECT_EQ(f_Contents("2026-03-07_05.05.07.250_Email.log").size(), Chunk.size());

	// The new file counts what it holds: a small append later stays in it.
	m_Clock.m_Now += CTime::fs_Seconds(1);
	Log.f_Write(CStr("tail\n"));
	fg_Sync(Log);
	EXPECT_EQ(Log.f_GetWantedFileName(), SecondName);
	EXPECT_EQ(f_Contents("2026-03-07_05.05.07.250_Email.log").size(), Chunk.size() + 5u);
	EXPECT_EQ(f_Files().size(), 2u);
}

TEST_F(XRLogFile, RotationIntervalBeginsANewFileWithTheFirstLineAfterIt)
{
	CXRLogFile Log(&m_Clock, mc_FlushPeriod);
	Log.f_Open(m_Directory, CStr(), CTime::fs_Seconds(28 * 86400));
	Log.f_Write(CStr("a\n"));
	m_Clock.m_Now += CTime::fs_Seconds(27 * 86400);
	Log.f_Write(CStr("b\n"));
	fg_Sync(Log);
	EXPECT_EQ(f_Files(), std::vector<std::string>{"2026-03-07_05.05.06.250.log"});

	m_Clock.m_Now += CTime::fs_Seconds(86400 + 30);
	fg_Sync(Log);
	EXPECT_EQ(f_Files().size(), 1u); // no line yet, no new file
	Log.f_Write(CStr("c\n"));
	fg_Sync(Log);
	EXPECT_EQ(f_Files(), (std::vector<std::string>{"2026-03-07_05.05.06.250.log", "2026-04-04_05.05.36.250.log"}));
	EXPECT_EQ(f_Contents("2026-03-07_05.05.06.250.log"), "a\nb\n");
	EXPECT_EQ(f_Contents("2026-04-04_05.05.36.250.log"), "c\n");
}

TEST_F(XRLogFile, SizeCountCarriesAcrossFlushes)
{
	// 128 KiB a flush: the fourth append reaches 512 KiB and goes to a new file, whose count starts after it.
	CXRLogFile Log(&m_Clock, mc_FlushPeriod);
	Log.f_Open(m_Directory, CStr(), CTime());
	fg_Sync(Log);
	std::string Chunk(128 * 1024, 'y');
	for (int i = 0; i < 5; ++i)
	{
		m_Clock.m_Now += CTime::fs_Seconds(1);
		Log.f_Write(Chunk.data(), mint(Chunk.size()));
		fg_Sync(Log);
	}
	EXPECT_EQ(f_Files(), (std::vector<std::string>{"2026-03-07_05.05.06.250.log", "2026-03-07_05.05.10.250.log"}));
	EXPECT_EQ(f_Contents("2026-03-07_05.05.06.250.log").size(), 3u * Chunk.size());
	EXPECT_EQ(f_Contents("2026-03-07_05.05.10.250.log").size(), 2u * Chunk.size());
}

TEST_F(XRLogFile, RotationRenewsTheNextRotationFromTheLineThatCausedIt)
{
	CXRLogFile Log(&m_Clock, mc_FlushPeriod);
	Log.f_Open(m_Directory, CStr(), CTime::fs_Seconds(28 * 86400));
	Log.f_Write(CStr("a\n"));
	fg_Sync(Log);
	// The first line after the interval begins a new file; the next interval counts from that line.
	m_Clock.m_Now += CTime::fs_Seconds(28 * 86400 + 3600);
	Log.f_Write(CStr("b\n"));
	m_Clock.m_Now += CTime::fs_Seconds(60);
	Log.f_Write(CStr("c\n"));
	m_Clock.m_Now += CTime::fs_Seconds(28 * 86400 - 60 - 10);
	Log.f_Write(CStr("d\n"));
	fg_Sync(Log);
	m_Clock.m_Now += CTime::fs_Seconds(20);
	Log.f_Write(CStr("e\n"));
	fg_Sync(Log);
	EXPECT_EQ(f_Files(),
		(std::vector<std::string>{"2026-03-07_05.05.06.250.log", "2026-04-04_06.05.06.250.log", "2026-05-02_06.05.16.250.log"}));
	EXPECT_EQ(f_Contents("2026-04-04_06.05.06.250.log"), "b\nc\nd\n");
	EXPECT_EQ(f_Contents("2026-05-02_06.05.16.250.log"), "e\n");
}

TEST_F(XRLogFile, TextWaitsInMemoryUntilTheDirectoryCanBeMade)
{
	// A file where a directory of the path should be: the directory cannot be created.
	NDvk::NSys::NFile::fg_CreateDirectoryHelper(m_Scratch);
	CFile::fs_WriteStringToFile(m_Scratch + "/Logs", CStr("blocker"), false);
	CXRLogFile Log(&m_Clock, mc_FlushPeriod);
	Log.f_Open(m_Directory, CStr(), CTime());
	Log.f_Write(CStr("kept\n"));
	fg_Sync(Log);
	Log.f_Write(CStr("also kept\n"));
	fg_Sync(Log);
	EXPECT_TRUE(f_Files().empty());

	CFile::fs_DeleteDirectoryRecursive(m_Scratch + "/Logs", true);
	fg_Sync(Log);
	fg_Sync(Log); // the first flush writes the copy that failed, the next one what collected meanwhile
	EXPECT_EQ(f_Contents("2026-03-07_05.05.06.250.log"), "kept\nalso kept\n");
}

namespace
{
	// A disk file with a test's hand on it: a volume with only so much room left, a cut that is refused.
	struct CDiskState
	{
		// Bytes that still fit; negative: no limit.
		std::atomic<std::int64_t> m_Room{-1};
		// The next look at the free bytes sees this much more than the room: another program takes it before the
		// write.
		std::atomic<std::int64_t> m_OverstateOnce{0};
		// The volume cannot tell its free bytes.
		std::atomic<bool> m_bRoomUnknown{false};
		std::atomic<bool> m_bTruncateFails{false};
		// A share that goes away: the write is cut short and from then on the file can be neither opened nor
		// measured nor written until m_bGone is cleared.
		std::atomic<bool> m_bGoesWithTheShortWrite{false};
		std::atomic<bool> m_bGone{false};
		std::atomic<int> m_nAppends{0};
		std::atomic<int> m_nShortWrites{0};
		// Runs once, on the writer's thread, while the next append is under way.
		std::function<void()> m_OnAppend;
	};

	class CFaultFile final : public CXRLogFile::ICFile
	{
	public:
		explicit CFaultFile(CDiskState &_State) : mp_State(_State)
		{
		}
		void f_Open(CStr const &_Path) override
		{
			fp_ThrowWhenGone();
			mp_Disk.f_Open(_Path);
		}
		bool f_IsOpen() override
		{
			return mp_Disk.f_IsOpen();
		}
		void f_Close() override
		{
			mp_Disk.f_Close();
		}
		mint f_GetLength() override
		{
			fp_ThrowWhenGone();
			return mp_Disk.f_GetLength();
		}
		mint f_GetLengthOf(CStr const &_Path) override
		{
			fp_ThrowWhenGone();
			return mp_Disk.f_GetLengthOf(_Path);
		}
		void f_Truncate(mint _Length) override
		{
			fp_ThrowWhenGone();
			if (mp_State.m_bTruncateFails)
				DvkThrow(NDvk::NFile::CExceptionFile, "Windows returned an error from SetEndOfFile: refused");
			mp_Disk.f_Truncate(_Length);
		}
		std::int64_t f_GetFreeBytes() override
		{
			if (mp_State.m_bRoomUnknown)
				return -1;
			std::int64_t const Room = mp_State.m_Room;
			return (Room < 0 ? std::int64_t(1) << 40 : Room) + mp_State.m_OverstateOnce.exchange(0);
		}
		// As the system does on a full volume: what fits reaches the file, then the write fails.
		void f_Append(void const *_pData, mint _nBytes) override
		{
			++mp_State.m_nAppends;
			fp_ThrowWhenGone();
			if (mp_State.m_OnAppend)
				std::exchange(mp_State.m_OnAppend, nullptr)();
			std::int64_t const Room = mp_State.m_Room;
			if (Room >= 0 && _nBytes > Room)
			{
				mp_Disk.f_Append(_pData, mint(Room));
				mp_State.m_Room = 0;
				++mp_State.m_nShortWrites;
				if (mp_State.m_bGoesWithTheShortWrite)
					mp_State.m_bGone = true;
				DvkThrow(NDvk::NFile::CExceptionFileDiskFull, "Not all bytes were written");
			}
			if (Room >= 0)
				mp_State.m_Room = Room - _nBytes;
			mp_Disk.f_Append(_pData, _nBytes);
		}

	private:
		void fp_ThrowWhenGone()
		{
			if (mp_State.m_bGone)
				DvkThrow(NDvk::NFile::CExceptionFile, "The network name is no longer available");
		}

		CDiskState &mp_State;
		CXRLogFile::CDiskFile mp_Disk;
	};

	// "a\r\n" written, then "bbbbbb\r\n" met a disk with room for 4 bytes, though the volume told more, and the cut
	// of those 4 is refused.
	void fg_LeaveAPieceTheCutCannotTakeOff(CXRLogFile &_Writer, CDiskState &_Disk)
	{
		_Writer.f_Write(CStr("a\r\n"));
		fg_Sync(_Writer);
		_Disk.m_Room = 4;
		_Disk.m_OverstateOnce = 2 * CXRLogFile::mc_KeepFreeBytes;
		_Disk.m_bTruncateFails = true;
		_Writer.f_Write(CStr("bbbbbb\r\n"));
		fg_Sync(_Writer);
	}

	// The Warning lines of a capture.
	std::vector<std::string> fg_Warnings(NBackupServiceTest::CLogCapture &_Log)
	{
		std::vector<std::string> Warnings;
		for (auto const &Line : _Log.f_Lines())
		{
			if (Line.first == NDvk::NLog::ESeverity_Warning)
				Warnings.push_back(Line.second);
		}
		return Warnings;
	}
}

namespace
{
	// What happens, after a write cut short with the share gone, while the disk stays full.
	enum class EThen
	{
		Nothing,
		// The share comes back; the cut is refused until it is given up.
		CutRefused,
		// The share comes back; another program holds the file until the cut is given up.
		FileHeld,
		// The file stays out of reach, neither opened nor measured, until the cut is given up.
		StaysAway,
		// The file is removed, the share comes back without it, and the next write is cut short as the first was.
		FileRemoved,
	};

	// A row of the short-write table: "before\r\n" written, then three entries meet a full disk, a fourth comes
	// while it stays full, then the room comes back.
	struct CShortWriteCase
	{
		char const *m_pName;
		std::int64_t m_Room;      // what still fits when the disk fills
		bool m_bTruncateFails;    // the cut waits for the disk to take writes again
		bool m_bRoomUnknown;      // the volume cannot tell its free bytes: else it tells them, once too many
		mint m_nWhole;            // entries the short write brought whole
		int m_nShortWrites;       // while the disk stays full
		bool m_bShareGoes = false; // with the short write: the file's length is unknown until the share is back
		EThen m_Then = EThen::Nothing;
		// When the cut is given up: the entry the new file begins with, and the Warning that says so.
		int m_iNewFileFrom = -1;
		char const *m_pGivenUp = "";
	};
	std::vector<std::string> const gc_ShortWriteEntries = {"one: first entry\r\n", "two: second\r\n", "three: the third entry\r\n", "four\r\n"};

	// _Pattern with <old> and <new> put in, and a <reason> in it standing for any text.
	void fg_ExpectLine(std::string const &_Line, std::string _Pattern, std::string const &_Old, std::string const &_New)
	{
		for (auto const &[Token, Value] : {std::pair<std::string, std::string>{"<old>", _Old}, {"<new>", _New}})
		{
			size_t const At = _Pattern.find(Token);
			if (At != std::string::npos)
				_Pattern.replace(At, Token.size(), Value);
		}
		size_t const Reason = _Pattern.find("<reason>");
		if (Reason == std::string::npos)
		{
			EXPECT_EQ(_Line, _Pattern);
			return;
		}
		std::string const Head = _Pattern.substr(0, Reason);
		std::string const Tail = _Pattern.substr(Reason + 8);
		EXPECT_GT(_Line.size(), Head.size() + Tail.size()) << _Line;
		EXPECT_EQ(_Line.substr(0, Head.size()), Head);
		EXPECT_EQ(_Line.substr(_Line.size() - std::min(Tail.size(), _Line.size())), Tail);
	}
}

void XRLogFile::f_CutShortWhileTheDiskIsFull(CXRLogFile &_Writer, CDiskState &_Disk, CFile &_Holder, CShortWriteCase const &_Case)
{
	_Writer.f_Write(CStr("before\r\n"));
	fg_Sync(_Writer);

	m_Clock.m_Now += CTime::fs_Seconds(1);
	_Disk.m_Room = _Case.m_Room;
	_Disk.m_OverstateOnce = 2 * CXRLogFile::mc_KeepFreeBytes;
	_Disk.m_bRoomUnknown = _Case.m_bRoomUnknown;
	_Disk.m_bTruncateFails = _Case.m_bTruncateFails;
	_Disk.m_bGoesWithTheShortWrite = _Case.m_bShareGoes;
	for (size_t i = 0; i < 3; ++i)
		_Writer.f_Write(gc_ShortWriteEntries[i].data(), mint(gc_ShortWriteEntries[i].size()));
	fg_Sync(_Writer);
	EXPECT_EQ(_Disk.m_nShortWrites, 1);
	// The entries that reached the file whole stay; the piece of the next is cut off at once where the system lets it.
	std::string WholeEntries = "before\r\n";
	for (mint i = 0; i < _Case.m_nWhole; ++i)
		WholeEntries += gc_ShortWriteEntries[i];
	if (!_Case.m_bTruncateFails && !_Case.m_bShareGoes)
	{
		EXPECT_EQ(f_Contents("2026-03-07_05.05.06.250.log"), WholeEntries);
	}

	// The share comes back, except where it stays away for good or until the room does.
	if (_Case.m_Then != EThen::Nothing && _Case.m_Then != EThen::StaysAway)
		_Disk.m_bGone = false;
	if (_Case.m_Then == EThen::FileHeld)
		_Holder.f_Open(m_Directory + "/2026-03-07_05.05.06.250.log", NDvk::NFile::EFileOpen_Read | NDvk::NFile::EFileOpen_DontTruncate);
	if (_Case.m_Then == EThen::FileRemoved)
	{
		CFile::fs_DeleteDirectoryRecursive(m_Directory + "/2026-03-07_05.05.06.250.log", true);
		_Disk.m_Room = _Case.m_Room;
		_Disk.m_OverstateOnce = 2 * CXRLogFile::mc_KeepFreeBytes;
	}
	_Writer.f_Write(gc_ShortWriteEntries[3].data(), mint(gc_ShortWriteEntries[3].size()));
	m_Clock.m_Now += CTime::fs_Seconds(2);
	// The first try to cut came right after the write; where the cut is given up, the last one here does.
	for (mint i = _Case.m_iNewFileFrom >= 0 ? 1 : CXRLogFile::mc_MaxCutAttempts - 1; i < CXRLogFile::mc_MaxCutAttempts; ++i)
		fg_Sync(_Writer);
	EXPECT_EQ(_Disk.m_nShortWrites, _Case.m_nShortWrites);
}

std::vector<std::string> XRLogFile::f_ExpectEachEntryOnce(CShortWriteCase const &_Case)
{
	// In the old file up to the piece a cut given up leaves, after it in the new one.
	std::string Written;
	for (auto const &Entry : gc_ShortWriteEntries)
		Written += Entry;
	std::vector<std::string> Files = {"2026-03-07_05.05.06.250.log"};
	bool const bGivenUp = _Case.m_iNewFileFrom >= 0;
	EXPECT_EQ(f_Contents(Files[0]),
		(_Case.m_Then == EThen::FileRemoved ? "" : "before\r\n") + (bGivenUp ? Written.substr(0, size_t(_Case.m_Room)) : Written));
	if (bGivenUp)
	{
		Files.push_back("2026-03-07_05.05.09.250.log");
		std::string NewFile;
		for (size_t i = size_t(_Case.m_iNewFileFrom); i < gc_ShortWriteEntries.size(); ++i)
			NewFile += gc_ShortWriteEntries[i];
		EXPECT_EQ(f_Contents(Files[1]), NewFile);
	}
	EXPECT_EQ(f_Files(), Files);
	return Files;
}

TEST_F(XRLogFile, AWriteCutShortIsCutBackToItsLastWholeEntryAndEveryEntryReachesTheFileOnceWholeAndInOrder)
{
	char const *const pMeasuredGivenUp = "The log file <old> could not be cut back to its last whole entry: <reason>; it ends in a piece of an entry, and the log goes on in <new>";
	for (CShortWriteCase const &Case : {CShortWriteCase{"no byte fits", 0, false, false, 0, 1}, CShortWriteCase{"inside the first entry", 5, false, false, 0, 1},
			 CShortWriteCase{"right after the first entry", 18, false, false, 1, 1}, CShortWriteCase{"inside a later entry", 35, false, false, 2, 1},
			 CShortWriteCase{"inside an entry, the cut refused", 35, true, false, 2, 1},
			 // Blind, a writer that failed tries one entry a flush: the full disk takes a piece of one at most.
			 CShortWriteCase{"inside a later entry, the room unknown", 35, false, true, 2, 2},
			 // What reached the file whole is known once the share is back: it stays, and only the rest is written.
			 CShortWriteCase{"inside a later entry, the share gone", 35, false, false, 0, 1, true},
			 // The file is measured when it can be reached again: its whole entries are not written into the new file.
			 CShortWriteCase{"the share gone, then the cut refused until it is given up", 35, true, false, 0, 1, true, EThen::CutRefused, 2, pMeasuredGivenUp},
			 CShortWriteCase{"the share gone, then the file held until the cut is given up", 35, false, false, 0, 1, true, EThen::FileHeld, 2, pMeasuredGivenUp},
			 // Never measured: all of the write goes into the new file, and the Warning names what may stand twice.
			 CShortWriteCase{"the share gone until the cut is given up", 35, false, false, 0, 1, true, EThen::StaysAway, 0,
				 "The log file <old> could not be measured nor cut back to its last whole entry: The network name is no longer available; it may end"
				 " in a piece of an entry, and the log goes on in <new>; the 3 log entries from the one that begins \"one: first entry\" may stand in both files"},
			 // The file made anew holds nothing: the next cut is measured from its own start.
			 CShortWriteCase{"the share gone, the file removed meanwhile, then the disk full again", 35, false, false, 0, 2, true, EThen::FileRemoved}})
	{
		SCOPED_TRACE(Case.m_pName);
		fg_DeleteIfPresent(m_Scratch);
		NBackupServiceTest::CLogCapture Log;
		CDiskState Disk;
		CFile Holder;
		bool const bGivenUp = Case.m_iNewFileFrom >= 0;
		std::vector<std::string> Files;
		{
			CXRLogFile Writer(&m_Clock, mc_FlushPeriod, CXRLogFile::mc_MaxHeldBytes, std::make_unique<CFaultFile>(Disk));
			Writer.f_Open(m_Directory, CStr(), CTime());
			f_CutShortWhileTheDiskIsFull(Writer, Disk, Holder, Case);
			EXPECT_EQ(fg_Warnings(Log).size(), bGivenUp ? 1u : 0u);

			m_Clock.m_Now += CTime::fs_Seconds(60);
			Disk.m_Room = -1;
			Disk.m_bTruncateFails = false;
			Disk.m_bGone = false;
			Holder.f_Close(false);
			fg_Sync(Writer);
			Files = f_ExpectEachEntryOnce(Case);
		}
		f_ExpectEachEntryOnce(Case);
		auto const Warnings = fg_Warnings(Log);
		ASSERT_EQ(Warnings.size(), bGivenUp ? 2u : 1u);
		std::string const Directory = NBackupServiceTest::fg_Std(m_Directory) + "/";
		if (bGivenUp)
			fg_ExpectLine(Warnings[0], Case.m_pGivenUp, Directory + Files[0], Directory + Files[1]);
		EXPECT_EQ(Warnings.back(), "The log file " + Directory + Files.back() +
			" could not be written from 2026-03-07 05:05:07.250 to 2026-03-07 05:06:09.250; 0 log entries were dropped");
		m_Clock = CManualClock();
	}
}

TEST_F(XRLogFile, AShareAwayLongerThanACutIsGivenIsWaitedForAndNoEntryIsWrittenTwice)
{
	NBackupServiceTest::CLogCapture Log;
	CDiskState Disk;
	CXRLogFile Writer(&m_Clock, mc_FlushPeriod, CXRLogFile::mc_MaxHeldBytes, std::make_unique<CFaultFile>(Disk));
	Writer.f_Open(m_Directory, CStr(), CTime());
	Writer.f_Write(CStr("before\r\n"));
	fg_Sync(Writer);

	// The share goes with a write cut short in its second entry; then its folder cannot be reached.
	m_Clock.m_Now += CTime::fs_Seconds(1);
	Disk.m_Room = 20;
	Disk.m_OverstateOnce = 2 * CXRLogFile::mc_KeepFreeBytes;
	Disk.m_bGoesWithTheShortWrite = true;
	std::string const Entries = "one: first\r\ntwo: the second\r\n";
	Writer.f_Write(CStr(Entries.c_str()));
	fg_Sync(Writer);
	ASSERT_TRUE(Disk.m_bGone);
	std::wstring const Logs = NDvk::NSys::fg_ToWide(m_Scratch + "/Logs").f_GetStr();
	ASSERT_TRUE(MoveFileW(Logs.c_str(), (Logs + L".away").c_str()));
	CFile::fs_WriteStringToFile(m_Scratch + "/Logs", CStr("the share is away"), false);
	for (mint i = 0; i < 2 * CXRLogFile::mc_MaxCutAttempts; ++i)
	{
		m_Clock.m_Now += CTime::fs_Seconds(5);
		fg_Sync(Writer);
	}
	EXPECT_TRUE(fg_Warnings(Log).empty());

	CFile::fs_DeleteDirectoryRecursive(m_Scratch + "/Logs", true);
	ASSERT_TRUE(MoveFileW((Logs + L".away").c_str(), Logs.c_str()));
	Disk.m_bGone = false;
	Disk.m_Room = -1;
	Writer.f_Write(CStr("after\r\n"));
	fg_Sync(Writer);
	EXPECT_EQ(f_Files(), std::vector<std::string>{"2026-03-07_05.05.06.250.log"});
	EXPECT_EQ(f_Contents("2026-03-07_05.05.06.250.log"), "before\r\n" + Entries + "after\r\n");
	EXPECT_EQ(fg_Warnings(Log), std::vector<std::string>{"The log file " + NBackupServiceTest::fg_Std(m_Directory) +
		"/2026-03-07_05.05.06.250.log could not be written from 2026-03-07 05:05:07.250 to 2026-03-07 05:07:07.250; 0 log entries were dropped"});
}

TEST_F(XRLogFile, PastTheBoundTheOldestEntriesAreDroppedAndCountedOnceEachOutage)
{
	NBackupServiceTest::CLogCapture Log;
	CDiskState Disk;
	CXRLogFile Writer(&m_Clock, mc_FlushPeriod, 100, std::make_unique<CFaultFile>(Disk));
	Writer.f_Open(m_Directory, CStr(), CTime());
	fg_Sync(Writer);
	std::string Expected;
	for (int iOutage = 0; iOutage < 2; ++iOutage)
	{
		std::string const Before = Expected;
		Disk.m_Room = 0;
		m_Clock.m_Now += CTime::fs_Seconds(10);
		// A failed flush holds its entries beside those that come later: all count against the bound.
		Writer.f_Write(CStr("held 00\r\n"));
		fg_Sync(Writer);
		for (int i = 1; i < 20; ++i)
		{
			std::string Line = "held " + std::to_string(10 + i) + "\r\n"; // 9 bytes: eleven fit in 100
			Writer.f_Write(Line.data(), mint(Line.size()));
			if (i % 5 == 0)
				fg_Sync(Writer);
			if (i >= 9)
				Expected += Line;
		}
		fg_Sync(Writer);
		EXPECT_EQ(f_Contents("2026-03-07_05.05.06.250.log"), Before);

		m_Clock.m_Now += CTime::fs_Seconds(5);
		Disk.m_Room = -1;
		fg_Sync(Writer);
		// Writing works again: no bound.
		std::string const More(300, 'm');
		std::string const After = "after " + std::to_string(iOutage) + "\r\n";
		Writer.f_Write(More.data(), mint(More.size()));
		Writer.f_Write(After.data(), mint(After.size()));
		fg_Sync(Writer);
		Expected += More + After;
		EXPECT_EQ(f_Contents("2026-03-07_05.05.06.250.log"), Expected);
	}
	EXPECT_EQ(fg_Warnings(Log), (std::vector<std::string>{
		"The log file " + NBackupServiceTest::fg_Std(m_Directory) + "/2026-03-07_05.05.06.250.log could not be written from 2026-03-07 05:05:16.250 to 2026-03-07 05:05:21.250; 9 log entries were dropped",
		"The log file " + NBackupServiceTest::fg_Std(m_Directory) + "/2026-03-07_05.05.06.250.log could not be written from 2026-03-07 05:05:31.250 to 2026-03-07 05:05:36.250; 9 log entries were dropped"}));
}

TEST_F(XRLogFile, ANewFileWantedWhileACutWaitsLeavesTheOldFileWhole)
{
	NBackupServiceTest::CLogCapture Log;
	CDiskState Disk;
	CXRLogFile Writer(&m_Clock, mc_FlushPeriod, CXRLogFile::mc_MaxHeldBytes, std::make_unique<CFaultFile>(Disk));
	Writer.f_Open(m_Directory, CStr(), CTime::fs_Seconds(86400));
	fg_LeaveAPieceTheCutCannotTakeOff(Writer, Disk);
	EXPECT_EQ(f_Contents("2026-03-07_05.05.06.250.log"), "a\r\nbbbb");

	m_Clock.m_Now += CTime::fs_Seconds(86400 + 1);
	Writer.f_Write(CStr("c\r\n"));
	Disk.m_Room = -1;
	Disk.m_bTruncateFails = false;
	fg_Sync(Writer);
	EXPECT_EQ(f_Files(), (std::vector<std::string>{"2026-03-07_05.05.06.250.log", "2026-03-08_05.05.07.250.log"}));
	EXPECT_EQ(f_Contents("2026-03-07_05.05.06.250.log"), "a\r\n");
	EXPECT_EQ(f_Contents("2026-03-08_05.05.07.250.log"), "bbbbbb\r\nc\r\n");
	EXPECT_EQ(fg_Warnings(Log).size(), 1u);
}

TEST_F(XRLogFile, HeldEntriesGoToTheFileAsRoomAppearsWholeAndWithinTheSizeLimit)
{
	NBackupServiceTest::CLogCapture Log;
	CDiskState Disk;
	CXRLogFile Writer(&m_Clock, mc_FlushPeriod, CXRLogFile::mc_MaxHeldBytes, std::make_unique<CFaultFile>(Disk));
	Writer.f_Open(m_Directory, CStr(), CTime());
	fg_Sync(Writer);

	// A full disk for many flushes: about 1.2 MB held, no new file begun, nothing tried.
	Disk.m_Room = 0;
	std::string AllEntries;
	for (int i = 0; i < 1200; ++i)
	{
		std::string Entry = "entry " + std::to_string(i) + " ";
		Entry.resize(1000 + i % 7, 'e');
		Entry += "\r\n";
		AllEntries += Entry;
		Writer.f_Write(Entry.data(), mint(Entry.size()));
		if (i % 100 == 99)
		{
			m_Clock.m_Now += CTime::fs_Seconds(5);
			fg_Sync(Writer);
		}
	}
	EXPECT_EQ(f_Files(), std::vector<std::string>{"2026-03-07_05.05.06.250.log"});
	EXPECT_EQ(Disk.m_nAppends, 0);

	// Room for a quarter of it, beside what the writer leaves free: whole entries up to that, then nothing is tried
	// until more room appears.
	std::int64_t const Quarter = std::int64_t(AllEntries.size() / 4);
	Disk.m_Room = CXRLogFile::mc_KeepFreeBytes + Quarter;
	m_Clock.m_Now += CTime::fs_Seconds(5);
	fg_Sync(Writer);
	std::string const Written = f_Contents("2026-03-07_05.05.06.250.log");
	EXPECT_LE(std::int64_t(Written.size()), Quarter);
	EXPECT_GT(std::int64_t(Written.size()), Quarter - 1010);
	EXPECT_EQ(Written, AllEntries.substr(0, Written.size()));
	EXPECT_EQ(Written.substr(Written.size() - 2), "\r\n");
	int const nAppends = Disk.m_nAppends;
	m_Clock.m_Now += CTime::fs_Seconds(5);
	fg_Sync(Writer);
	EXPECT_EQ(Disk.m_nAppends, nAppends);
	EXPECT_EQ(Disk.m_nShortWrites, 0);
	EXPECT_GE(Disk.m_Room, std::int64_t(CXRLogFile::mc_KeepFreeBytes));
	EXPECT_TRUE(fg_Warnings(Log).empty());

	// Room again: the rest, in new files as each reaches the limit, all begun in this flush.
	Disk.m_Room = -1;
	m_Clock.m_Now += CTime::fs_Seconds(5);
	fg_Sync(Writer);
	std::vector<std::string> const Files = f_Files();
	EXPECT_EQ(Files, (std::vector<std::string>{"2026-03-07_05.05.06.250.log", "2026-03-07_05.06.21.250.log", "2026-03-07_05.06.21.251.log"}));
	std::string Together;
	for (auto const &File : Files)
	{
		std::string const Contents = f_Contents(File);
		EXPECT_LT(Contents.size(), CXRLogFile::mc_MaxFileSize);
		Together += Contents;
	}
	EXPECT_EQ(Together, AllEntries);
	// The Warning names the file written now, where it follows the entries held.
	EXPECT_EQ(fg_Warnings(Log), std::vector<std::string>{"The log file " + NBackupServiceTest::fg_Std(m_Directory) + "/" + Files.back() +
		" could not be written from 2026-03-07 05:05:11.250 to 2026-03-07 05:06:21.250; 0 log entries were dropped"});
}

TEST_F(XRLogFile, ACutThatKeepsFailingIsGivenUpAndTheLogGoesOnInANewFile)
{
	struct CCase
	{
		char const *m_pName;
		bool m_bHeld;          // another program holds the file without sharing it for writing; else the cut is refused
	};
	for (CCase const &Case : {CCase{"the cut refused", false}, CCase{"the file held by another program", true}})
	{
		SCOPED_TRACE(Case.m_pName);
		fg_DeleteIfPresent(m_Scratch);
		m_Clock = CManualClock();
		NBackupServiceTest::CLogCapture Log;
		CDiskState Disk;
		CXRLogFile Writer(&m_Clock, mc_FlushPeriod, CXRLogFile::mc_MaxHeldBytes, std::make_unique<CFaultFile>(Disk));
		Writer.f_Open(m_Directory, CStr(), CTime());
		fg_LeaveAPieceTheCutCannotTakeOff(Writer, Disk);
		EXPECT_EQ(f_Contents("2026-03-07_05.05.06.250.log"), "a\r\nbbbb");

		Disk.m_Room = -1;
		CFile Holder;
		if (Case.m_bHeld)
		{
			Disk.m_bTruncateFails = false;
			Holder.f_Open(m_Directory + "/2026-03-07_05.05.06.250.log", NDvk::NFile::EFileOpen_Read | NDvk::NFile::EFileOpen_DontTruncate);
		}
		m_Clock.m_Now += CTime::fs_Seconds(5);
		Writer.f_Write(CStr("c\r\n"));
		// The first try came right after the write; the last one gives up.
		for (mint i = 2; i < CXRLogFile::mc_MaxCutAttempts; ++i)
			fg_Sync(Writer);
		EXPECT_EQ(f_Files(), std::vector<std::string>{"2026-03-07_05.05.06.250.log"});
		EXPECT_TRUE(fg_Warnings(Log).empty());
		fg_Sync(Writer);
		Holder.f_Close(false);

		EXPECT_EQ(f_Files(), (std::vector<std::string>{"2026-03-07_05.05.06.250.log", "2026-03-07_05.05.11.250.log"}));
		EXPECT_EQ(f_Contents("2026-03-07_05.05.06.250.log"), "a\r\nbbbb");
		EXPECT_EQ(f_Contents("2026-03-07_05.05.11.250.log"), "bbbbbb\r\nc\r\n");
		std::string const Old = NBackupServiceTest::fg_Std(m_Directory) + "/2026-03-07_05.05.06.250.log";
		std::string const New = NBackupServiceTest::fg_Std(m_Directory) + "/2026-03-07_05.05.11.250.log";
		auto const Warnings = fg_Warnings(Log);
		ASSERT_EQ(Warnings.size(), 2u);
		std::string const Head = "The log file " + Old + " could not be cut back to its last whole entry: ";
		std::string const Tail = "; it ends in a piece of an entry, and the log goes on in " + New;
		EXPECT_EQ(Warnings[0].substr(0, Head.size()), Head);
		ASSERT_GT(Warnings[0].size(), Head.size() + Tail.size());
		EXPECT_EQ(Warnings[0].substr(Warnings[0].size() - Tail.size()), Tail);
		if (!Case.m_bHeld)
		{
			EXPECT_EQ(Warnings[0], Head + "Windows returned an error from SetEndOfFile: refused" + Tail);
		}
		EXPECT_EQ(Warnings[1], "The log file " + New + " could not be written from 2026-03-07 05:05:06.250 to 2026-03-07 05:05:11.250; 0 log entries were dropped");
	}
}

TEST_F(XRLogFile, EntriesAStopCouldNotWriteAreCountedAtTheNextStart)
{
	NBackupServiceTest::CLogCapture Log;
	CStr const NotePath = m_Directory + CXRLogFile::mc_NoteSuffix;
	// Run _iRun starts _iRun hours after the first. It writes a line, or it meets a full disk and holds _nLost
	// entries when it stops.
	auto fRun = [&](int _iRun, int _nLost)
	{
		m_Clock = CManualClock();
		m_Clock.m_Now += CTime::fs_Seconds(3600 * _iRun);
		CDiskState Disk;
		if (_nLost > 0)
			Disk.m_Room = 0;
		CXRLogFile Writer(&m_Clock, mc_FlushPeriod, 20, std::make_unique<CFaultFile>(Disk));
		Writer.f_Open(m_Directory, CStr(), CTime());
		fg_Sync(Writer);
		// The note is made at full size while there is room: a stop on a full disk only overwrites it.
		EXPECT_EQ(CFile::fs_ReadFile(NotePath).f_GetLen(), mint(CXRLogFile::mc_NoteBytes));
		if (_nLost == 0)
			Writer.f_Write(CStr("written\r\n"));
		for (int i = 0; i < _nLost; ++i)
			Writer.f_Write(CStr("lost 123\r\n")); // past the bound of 20 bytes the oldest are dropped
		m_Clock.m_Now += CTime::fs_Seconds(5);
		fg_Sync(Writer);
		m_Clock.m_Now += CTime::fs_Seconds(60);
	};
	fRun(0, 0);
	EXPECT_TRUE(fg_Warnings(Log).empty());
	fRun(1, 5);
	// Nothing is said while the next start cannot write either; its own loss adds to the first, since then.
	fRun(2, 2);
	EXPECT_TRUE(fg_Warnings(Log).empty());
	EXPECT_EQ(CFile::fs_ReadFile(NotePath).f_GetLen(), mint(CXRLogFile::mc_NoteBytes));
	fRun(3, 0);
	EXPECT_EQ(fg_Warnings(Log), std::vector<std::string>{"The log file " + NBackupServiceTest::fg_Std(m_Directory) +
		"/2026-03-07_07.05.06.250.log could not be written from 2026-03-07 06:05:11.250 to the stop at 2026-03-07 07:06:11.250; 7 log entries were lost"});
	// Said once.
	fRun(4, 0);
	EXPECT_EQ(fg_Warnings(Log).size(), 1u);
	EXPECT_EQ(f_Files().size(), 5u);
	EXPECT_EQ(f_Contents("2026-03-07_08.05.06.250.log"), "written\r\n");
}

TEST_F(XRLogFile, EntriesTheBoundDroppedWhileTheWriteCarryingThemWorkedAreNotCountedAsDropped)
{
	NBackupServiceTest::CLogCapture Log;
	CDiskState Disk;
	CXRLogFile Writer(&m_Clock, mc_FlushPeriod, 100, std::make_unique<CFaultFile>(Disk));
	Writer.f_Open(m_Directory, CStr(), CTime());
	fg_Sync(Writer);
	Disk.m_Room = 0;
	auto fEntry = [](char _Kind, int _i)
	{
		return std::string(1, _Kind) + " entry " + std::to_string(_i) + "\r\n"; // 11 bytes: nine fit in 100
	};
	Writer.f_Write(CStr(fEntry('e', 0).c_str()));
	fg_Sync(Writer);
	// e0 and e1 never reach the file.
	for (int i = 1; i <= 10; ++i)
		Writer.f_Write(CStr(fEntry('e', i).c_str()));
	m_Clock.m_Now += CTime::fs_Seconds(5);

	// Room again; while the write of e2 to e10 is under way, five more entries push the oldest five of them out of
	// the memory: they reach the file all the same.
	Disk.m_Room = -1;
	Disk.m_OnAppend = [&]
	{
		for (int i = 0; i < 5; ++i)
			Writer.f_Write(CStr(fEntry('h', i).c_str()));
	};
	fg_Sync(Writer);
	fg_Sync(Writer);
	std::string Expected;
	for (int i = 2; i <= 10; ++i)
		Expected += fEntry('e', i);
	for (int i = 0; i < 5; ++i)
		Expected += fEntry('h', i);
	EXPECT_EQ(f_Contents("2026-03-07_05.05.06.250.log"), Expected);
	EXPECT_EQ(fg_Warnings(Log), std::vector<std::string>{"The log file " + NBackupServiceTest::fg_Std(m_Directory) +
		"/2026-03-07_05.05.06.250.log could not be written from 2026-03-07 05:05:06.250 to 2026-03-07 05:05:11.250; 2 log entries were dropped"});
}

TEST_F(XRLogFile, LinesFromManyThreadsStayWhole)
{
	constexpr int c_nThreads = 4;
	constexpr int c_nLines = 500;
	{
		CXRLogFile Log(&m_Clock, mc_FlushPeriod);
		Log.f_Open(m_Directory, CStr(), CTime());
		std::vector<std::thread> Threads;
		for (int iThread = 0; iThread < c_nThreads; ++iThread)
		{
			Threads.emplace_back([&Log, iThread]
				{
					for (int iLine = 0; iLine < c_nLines; ++iLine)
					{
						std::string Line = "thread " + std::to_string(iThread) + " line " + std::to_string(iLine) + "\n";
						Log.f_Write(Line.data(), mint(Line.size()));
						if (iLine % 100 == 0)
							fg_Sync(Log);
					}
				});
		}
		for (auto &Thread : Threads)
			Thread.join();
	}
	std::string Contents = f_Contents("2026-03-07_05.05.06.250.log");
	// Each thread's lines arrive whole and in its own order.
	int Next[c_nThreads] = {};
	size_t Position = 0;
	while (Position < Contents.size())
	{
		size_t End = Contents.find('\n', Position);
		ASSERT_NE(End, std::string::npos);
		int iThread = -1;
		int iLine = -1;
		ASSERT_EQ(std::sscanf(Contents.c_str() + Position, "thread %d line %d", &iThread, &iLine), 2);
		ASSERT_TRUE(iThread >= 0 && iThread < c_nThreads);
		EXPECT_EQ(iLine, Next[iThread]);
		Next[iThread] = iLine + 1;
		Position = End + 1;
	}
	for (int iThread = 0; iThread < c_nThreads; ++iThread)
		EXPECT_EQ(Next[iThread], c_nLines);
}
