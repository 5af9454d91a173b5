// The backup's copy from a database (directory or container) and a transaction log into a dated backup folder.
#include "projects/kexora/backupservice/source/BackupVirtualFS.h"

#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/file/source/BinaryStreamFile.h"
#include "dravinkel/file/source/LockFile.h"
#include "dravinkel/file/test/VirtualFSTestSupport.h"
#include "projects/kexora/backupservice/test/BackupServiceTestSupport.h"
#include "projects/kexora/server/test/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>

using namespace NStoreTest;
using NBackupServiceTest::CLogCapture;
using NBackupServiceTest::CScratchFolder;

namespace
{
	// A mask of both the directory and the file attribute, so a search with it finds every entry
	// of either kind; the stop test uses it to check that nothing at all is left under the
	// destination.
	constexpr std::uint32_t mc_AnyEntryForTest = NFile::EFileAttrib_Directory | NFile::EFileAttrib_File;
}

namespace
{
	// The source database: root and nested files, 3000 and 70000 bytes of patterned data with
	// different seeds, a "Lost&Found" nested under Dir that must be copied, and the two top-level
	// entries the backup filter rejects.
	CFiles fg_DatabaseFiles()
	{
		return {
			{"a.txt", "alpha"},
			{"Dir/b.bin", NVirtualFSTest::fg_Pattern(3000, 1)},
			{"Dir/Sub/c.bin", NVirtualFSTest::fg_Pattern(70000, 2)},
			{"Dir/Lost&Found/kept.txt", "nested entries of that name are copied"},
			{"Lost&Found/lost.txt", "left out"},
			{"LastVCBackup/old.bin", "left out"},
		};
	}

	// The contents a correct backup holds: the source map with only the two top-level entries that
	// fg_BackupFilter returns false for taken out.
	CFiles fg_CopiedFiles()
	{
		CFiles Files = fg_DatabaseFiles();
		Files.erase("Lost&Found/lost.txt");
		Files.erase("LastVCBackup/old.bin");
		return Files;
	}

	// The backup folders under a destination.
	std::vector<std::string> fg_Folders(NStr::CStr const &_Destination)
	{
		// A missing destination gives an empty list rather than a failed search, so tests of
		// failed runs can check emptiness whether or not the run ever made "Backups". Only
		// directory names are returned, without the destination's path.
		std::vector<std::string> Folders;
		if (!NSys::NFile::fg_Exists(_Destination, NFile::EFileAttrib_Directory))
			return Folders;
		for (auto const &Path : NFile::CFile::fs_FindFiles(_Destination + "/*", NFile::EFileAttrib_Directory, false, false))
			Folders.push_back(fg_Std(NFile::CFile::fs_GetFile(Path)));
		return Folders;
	}

	// The files of a backup's "Database" container, read through the engine after its consistency walk.
	CFiles fg_ReadBackup(NStr::CStr const &_Container)
	{
		// The whole container is read as bytes and walked by fg_CheckContainer, which returns an
		// empty string when the container is consistent and fills Found with its files; on a
		// non-empty result the test fails but still gets back whatever was found.
		std::string Raw = fg_Std(NFile::CFile::fs_ReadStringFromFile(_Container, true));
		CFiles Found;
		EXPECT_EQ("", NVirtualFSTest::fg_CheckContainer(reinterpret_cast<std::uint8_t const *>(Raw.data()), Raw.size(), &Found));
		return Found;
	}

	// Each test gets a fresh log capture, scratch folder and stop flag; m_bStop is passed by
	// reference into every run, so a test can raise it before a run or from a callback during one.
	class CBackupVirtualFSTest : public ::testing::Test
	{
	protected:
		// Every run writes into "Backups" under the scratch folder; a test that does not pass its
		// own log interval gets 600.
		bool f_Backup(NStr::CStr const &_Database, NStr::CStr const &_Log, std::int32_t _LogInterval = 600)
		{
			return fg_BackupVirtualFS(_Database, _Log, m_Folder.f_Path("Backups"), _LogInterval, m_bStop);
		}
		// Exactly one backup folder is expected; with none the result is an empty path, so later
		// reads fail instead of indexing an empty vector, and with more than one the failure is
		// recorded and the first listed is used.
		NStr::CStr f_OnlyFolder()
		{
			auto Folders = fg_Folders(m_Folder.f_Path("Backups"));
			EXPECT_EQ(1u, Folders.size());
			return Folders.empty() ? NStr::CStr() : m_Folder.f_Path("Backups") + "/" + Folders[0].c_str();
		}

		// Two whole backups, the first database's and the second's, each with its own log, and no run's sweep between.
		void f_ExpectBothWhole(NStr::CStr const &_Backups, CFiles const &_Second, bool _bSecondResult)
		{
			EXPECT_TRUE(_bSecondResult);
			// No line may report a deleted incomplete folder: neither run may take the other's
			// in-progress folder for a leftover.
			for (auto const &Message : m_Log.f_Messages())
				EXPECT_EQ(std::string::npos, Message.find("incomplete backup directory")) << Message;
			auto Folders = fg_Folders(_Backups);
			ASSERT_EQ(2u, Folders.size());
			std::map<std::string, CFiles> Found;
			for (auto const &Folder : Folders)
			{
				NStr::CStr const Path = _Backups + "/" + Folder.c_str();
				// Both folders must carry their final dated name; a ".InProgress" name here would
				// mean a run was never finished.
				EXPECT_TRUE(std::regex_match(Folder, std::regex(R"(\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.\d{3}\.VersionControl)"))) << Folder;
				// Results are keyed by the log's content, so each folder's database is matched to
				// the run that made it whatever order the folders are listed in.
				Found[fg_Std(NFile::CFile::fs_ReadStringFromFile(Path + "/TransactionLog", true))] = fg_ReadBackup(Path + "/Database");
			}
			// The first run's log ("first log") must sit beside the first database's filtered
			// files, and "second log" beside the second database's.
			EXPECT_EQ((std::map<std::string, CFiles>{{"first log", fg_CopiedFiles()}, {"second log", _Second}}), Found);
		}

		// Records what the run logs: f_Messages gives the texts, f_Lines pairs each text with its
		// severity.
		CLogCapture m_Log;
		CScratchFolder m_Folder;
		std::atomic<std::uint8_t> m_bStop{0};
	};
}

TEST(BackupFolderName, LocalTimeWithMilliseconds)
{
	EXPECT_EQ("2026-03-07 04.05.06.250.VersionControl", fg_Std(fg_FormatBackupFolderName(NTime::fg_MakeTime(2026, 3, 7, 4, 5 * 60 + 6.25))));
	// Rounded half away from zero, never up into the next second.
	EXPECT_EQ("2026-11-17 23.59.59.999.VersionControl", fg_Std(fg_FormatBackupFolderName(NTime::fg_MakeTime(2026, 11, 17, 23, 59 * 60 + 59.9996))));
	// 5.0625 seconds is 62.5 milliseconds, which rounds away from zero to "063".
	EXPECT_EQ("2026-01-02 03.04.05.063.VersionControl", fg_Std(fg_FormatBackupFolderName(NTime::fg_MakeTime(2026, 1, 2, 3, 4 * 60 + 5.0625))));
}

// Only the exact, case-sensitive top-level names are left out: the lowercase name, the same name
// under Dir, and a longer name all pass.
TEST(BackupFilter, LeavesOutTheTwoTopLevelEntries)
{
	EXPECT_FALSE(fg_BackupFilter("Lost&Found"));
	EXPECT_FALSE(fg_BackupFilter("LastVCBackup"));
	EXPECT_TRUE(fg_BackupFilter("lost&found"));
	EXPECT_TRUE(fg_BackupFilter("Dir/Lost&Found"));
	EXPECT_TRUE(fg_BackupFilter("Lost&Found2"));
}

TEST_F(CBackupVirtualFSTest, DirectoryDatabaseAndLogGoIntoADatedFolder)
{
	// A directory database with a log: the whole successful path, from folder naming through copy
	// to the log lines.
	fg_MakeDirectory(m_Folder.f_Path("Db"), fg_DatabaseFiles());
	NFile::CFile::fs_WriteStringToFile(m_Folder.f_Path("Db.log"), "transaction log bytes", false);
	// Asserted, since every later check reads inside the folder this run makes.
	ASSERT_TRUE(f_Backup(m_Folder.f_Path("Db"), m_Folder.f_Path("Db.log")));

	NStr::CStr Folder = f_OnlyFolder();
	EXPECT_TRUE(std::regex_match(fg_Std(NFile::CFile::fs_GetFile(Folder)), std::regex(R"(\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.\d{3}\.VersionControl)")));
	// The log is copied byte for byte into a file named TransactionLog inside the dated folder.
	EXPECT_EQ("transaction log bytes", fg_Std(NFile::CFile::fs_ReadStringFromFile(Folder + "/TransactionLog", true)));
	EXPECT_EQ(fg_CopiedFiles(), fg_ReadBackup(Folder + "/Database"));

	auto Messages = m_Log.f_Messages();
	// A successful run logs exactly two lines; the byte count's pattern admits digits, commas,
	// dots and spaces, so any grouping or decimal separator matches.
	ASSERT_EQ(2u, Messages.size());
	EXPECT_EQ("Database backup starting.", Messages[0]);
	EXPECT_TRUE(std::regex_match(Messages[1], std::regex(R"(Database backup completed\. [0-9,. ]+ bytes copied\.)"))) << Messages[1];
}

TEST_F(CBackupVirtualFSTest, ContainerDatabaseWithoutLog)
{
	// A container database with a log path that does not exist: the run still succeeds, and the
	// folder then holds no TransactionLog entry of either kind.
	fg_MakeContainer(m_Folder.f_Path("Db"), fg_DatabaseFiles());
	ASSERT_TRUE(f_Backup(m_Folder.f_Path("Db"), m_Folder.f_Path("Missing.log")));
	NStr::CStr Folder = f_OnlyFolder();
	EXPECT_FALSE(NSys::NFile::fg_Exists(Folder + "/TransactionLog", NFile::EFileAttrib_File | NFile::EFileAttrib_Directory));
	EXPECT_EQ(fg_CopiedFiles(), fg_ReadBackup(Folder + "/Database"));
}

TEST_F(CBackupVirtualFSTest, PathFollowedByConvertNamesTheDirectory)
{
	// Only "DbConvert" exists, yet the run is given "Db": the backup reads the Convert directory
	// when the plain path is absent.
	fg_MakeDirectory(m_Folder.f_Path("DbConvert"), {{"x.txt", "converted"}});
	ASSERT_TRUE(f_Backup(m_Folder.f_Path("Db"), m_Folder.f_Path("Db.log")));
	EXPECT_EQ((CFiles{{"x.txt", "converted"}}), fg_ReadBackup(f_OnlyFolder() + "/Database"));
}

TEST_F(CBackupVirtualFSTest, NoDatabaseOrNoContainerMakesNoFolder)
{
	// A plain text file stands at the path, to be refused as a database.
	NFile::CFile::fs_WriteStringToFile(m_Folder.f_Path("NotADb"), "VRXF plain text file", false);
	struct CCase
	{
		char const *m_pPath;
		char const *m_pMessage;
	};
	// A missing path and a file that is no database must each fail with one error line ending in
	// the path given, and neither may create a backup folder.
	for (CCase const &Case : {CCase{"Nothing", "No Zentaro database was found at "}, CCase{"NotADb", "Unable to read Zentaro database "}})
	{
		// Cleared per case, so the single-line check counts only this case's lines.
		m_Log.f_Clear();
		EXPECT_FALSE(f_Backup(m_Folder.f_Path(Case.m_pPath), m_Folder.f_Path("Db.log"))) << Case.m_pPath;
		auto Lines = m_Log.f_Lines();
		ASSERT_EQ(1u, Lines.size()) << Case.m_pPath;
		EXPECT_EQ(NLog::ESeverity_Error, Lines[0].first);
		EXPECT_EQ(std::string(Case.m_pMessage) + fg_Std(m_Folder.f_Path(Case.m_pPath)), Lines[0].second);
		EXPECT_TRUE(fg_Folders(m_Folder.f_Path("Backups")).empty());
	}
}

// Without a transaction log the stop reaches the database's copy.
TEST_F(CBackupVirtualFSTest, StopAbortsTheCopyAndRemovesTheFolder)
{
	fg_MakeDirectory(m_Folder.f_Path("Db"), fg_DatabaseFiles());
	// The stop is raised before the run starts, with interval 0 and no log file present.
	m_bStop = 1;
	EXPECT_FALSE(f_Backup(m_Folder.f_Path("Db"), m_Folder.f_Path("Db.log"), 0));
	// An aborted run removes its folder, so the destination holds no backup folder.
	EXPECT_TRUE(fg_Folders(m_Folder.f_Path("Backups")).empty());
	auto Messages = m_Log.f_Messages();
	ASSERT_FALSE(Messages.empty());
	// The last message reports the abort together with the bytes already copied.
	EXPECT_TRUE(std::regex_match(Messages.back(), std::regex(R"(Database backup aborted after [0-9,. ]+ bytes copied\.)"))) << Messages.back();
}

namespace
{
	// The file layer's writes, each seen by the test before the system's call makes it.
	class CSeenWrites final : public NSys::NFile::ICFileWriteCalls
	{
	public:
		// Construction installs this object as the file layer's write calls and keeps the previous
		// ones; the destructor puts them back, so the hook holds only for the object's scope and
		// instances must end in reverse order of creation.
		explicit CSeenWrites(std::function<void(std::wstring const &_Path)> _fOnWrite)
			: mp_fOnWrite(std::move(_fOnWrite)), mp_pBefore(NSys::NFile::fg_SetFileWriteCalls(this))
		{
		}
		~CSeenWrites()
		{
			NSys::NFile::fg_SetFileWriteCalls(mp_pBefore);
		}
		// A copy would restore the previous calls a second time, so copying is not allowed.
		CSeenWrites(CSeenWrites const &) = delete;
		CSeenWrites &operator=(CSeenWrites const &) = delete;

		// The callback sees the path before the base class's call performs the write, so it can
		// change the world (raise a stop, change the source) ahead of the bytes landing.
		BOOL f_WriteFile(wchar_t const *_pPath, HANDLE _hFile, void const *_pData, DWORD _Count, DWORD *o_pWritten) override
		{
			mp_fOnWrite(_pPath);
			return ICFileWriteCalls::f_WriteFile(_pPath, _hFile, _pData, _Count, o_pWritten);
		}
		// The system's whole-file copy writes out of sight: it counts as one write to its destination.
		BOOL f_CopyFileEx(wchar_t const *_pSource, wchar_t const *_pDestination, LPPROGRESS_ROUTINE _fProgress, void *_pContext, DWORD _Flags) override
		{
			mp_fOnWrite(_pDestination);
			return ICFileWriteCalls::f_CopyFileEx(_pSource, _pDestination, _fProgress, _pContext, _Flags);
		}

	private:
		// Told the destination path of every write and whole-file copy.
		std::function<void(std::wstring const &)> mp_fOnWrite;
		// The calls in place before this object, restored when it ends.
		NSys::NFile::ICFileWriteCalls *mp_pBefore;
	};
}

// A transaction log of many gigabytes must not hold a stop (or the system's shut-down) until it is copied whole.
TEST_F(CBackupVirtualFSTest, StopDuringTheTransactionLogCopyEndsItAtOnce)
{
	fg_MakeDirectory(m_Folder.f_Path("Db"), fg_DatabaseFiles());
	// Five pieces of the copy.
	NFile::CFile::fs_WriteStringToFile(m_Folder.f_Path("Db.log"), fg_Str(NVirtualFSTest::fg_Pattern(5 << 20, 4)), false);
	int nLogWrites = 0;
	{
		CSeenWrites Writes(
			[&](std::wstring const &_Path)
			{
				// Only writes to a file named TransactionLog count, so writes of the database copy
				// are ignored.
				if (!NBackupServiceTest::CFullVolume::fs_IsFile(_Path, L"TransactionLog"))
					return;
				// The stop arrives while the first piece is written.
				++nLogWrites;
				// Raised on the first log write; the count of exactly one checked below shows the
				// copy looks at the stop before each next piece and writes no more.
				m_bStop = 1;
			});
		EXPECT_FALSE(f_Backup(m_Folder.f_Path("Db"), m_Folder.f_Path("Db.log"), 0));
	}
	EXPECT_EQ(1, nLogWrites);
	// Nothing is left: no folder, no part of the log, no owner file.
	EXPECT_EQ(0, NFile::CFile::fs_FindFiles(m_Folder.f_Path("Backups") + "/*", mc_AnyEntryForTest, true, false).f_GetLen());
	auto Lines = m_Log.f_Lines();
	ASSERT_EQ(1u, Lines.size()) << ::testing::PrintToString(m_Log.f_Messages());
	EXPECT_EQ(NLog::ESeverity_Info, Lines[0].first);
	// One info line reporting one piece, 1,048,576 bytes; up to three non-digit characters between
	// digit groups admit any thousands separator.
	EXPECT_TRUE(std::regex_match(Lines[0].second, std::regex(R"(Transaction log copy aborted after 1\D{0,3}048\D{0,3}576 bytes copied\.)"))) << Lines[0].second;
}

// A transaction log still written to while it is copied (a snapshot holds it still; a stand-in for one may not) is
// copied to the end the copy finds, and the backup holds the whole log; one cut shorter meanwhile fails the run with
// the file named, and the run keeps nothing.
TEST_F(CBackupVirtualFSTest, TransactionLogThatChangesWhileItIsCopied)
{
	fg_MakeDirectory(m_Folder.f_Path("Db"), {{"a.txt", "alpha"}});
	NStr::CStr const LogPath = m_Folder.f_Path("Db.log");
	// 2 MiB + 5, that is 2,097,157 bytes, so the copy takes more than one piece and the change
	// lands after the first piece and before the end.
	std::string const Log = NVirtualFSTest::fg_Pattern((2 << 20) + 5, 4);
	// 1 MiB + 3, that is 1,048,579 bytes, appended in the first case to give a log of 3,145,736
	// bytes.
	std::string const More = NVirtualFSTest::fg_Pattern((1 << 20) + 3, 5);
	NFile::CFile::fs_WriteFile(Log.data(), mint(Log.size()), LogPath);
	// Runs _fChange once, while the copy writes its first piece.
	auto fBackupChangingTheLog = [&](std::function<void(HANDLE _hLog)> _fChange)
	{
		// Makes sure the change happens once per run, at the first write to TransactionLog.
		bool bChanged = false;
		CSeenWrites Writes(
			[&](std::wstring const &_Path)
			{
				if (bChanged || !NBackupServiceTest::CFullVolume::fs_IsFile(_Path, L"TransactionLog"))
					return;
				bChanged = true;
				// The log is opened with read, write and delete sharing so the open succeeds
				// alongside the copy's own open handle on the same file.
				HANDLE hLog = CreateFileW(NSys::fg_ToWide(LogPath).f_GetStr(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
					nullptr, OPEN_EXISTING, 0, nullptr);
				EXPECT_NE(INVALID_HANDLE_VALUE, hLog);
				_fChange(hLog);
				CloseHandle(hLog);
			});
		return f_Backup(m_Folder.f_Path("Db"), LogPath, 0);
	};

	// Appending during the copy: the run succeeds and the copy holds all 3,145,736 bytes, because
	// the copy reads to the end it finds rather than the size seen at the start.
	EXPECT_TRUE(fBackupChangingTheLog(
		[&](HANDLE _hLog)
		{
			DWORD Written = 0;
			SetFilePointer(_hLog, 0, nullptr, FILE_END);
			EXPECT_TRUE(WriteFile(_hLog, More.data(), DWORD(More.size()), &Written, nullptr));
		}));
	auto const Copied = NFile::CFile::fs_ReadFile(f_OnlyFolder() + "/TransactionLog");
	EXPECT_TRUE(std::string(reinterpret_cast<char const *>(Copied.f_GetArray()), size_t(Copied.f_GetLen())) == Log + More)
		<< "the backup holds " << Copied.f_GetLen() << " bytes of a log of " << Log.size() + More.size();

	// Cleared so the checks below count only the truncating run's lines.
	m_Log.f_Clear();
	EXPECT_FALSE(fBackupChangingTheLog(
		[](HANDLE _hLog)
		{
			// Cut to 1000 bytes after the first 1,048,576-byte piece was already written, so the
			// source is now shorter than what was copied.
			SetFilePointer(_hLog, 1000, nullptr, FILE_BEGIN);
			EXPECT_TRUE(SetEndOfFile(_hLog));
		}));
	// The one folder is the earlier successful run's; the failing run keeps nothing of its own.
	EXPECT_EQ(1u, fg_Folders(m_Folder.f_Path("Backups")).size());
	auto const Lines = m_Log.f_Lines();
	ASSERT_EQ(1u, Lines.size()) << ::testing::PrintToString(m_Log.f_Messages());
	EXPECT_EQ(NLog::ESeverity_Error, Lines[0].first);
	std::string const Path = fg_Std(LogPath);
	// The error names the source log path first; its destination text is not checked.
	EXPECT_EQ(0u, Lines[0].second.find("Failed to copy transaction log file from " + Path + " to ")) << Lines[0].second;
	EXPECT_NE(std::string::npos, Lines[0].second.find(", error reported was: The file " + Path +
		" became shorter while it was copied: it holds 1000 bytes, 1048576 were copied already")) << Lines[0].second;
}

// After a power loss an owner file outlives its run: beside the published folder, or beside none. Those no run holds
// are swept; one a run holds (its folder is not made yet) stays.
TEST_F(CBackupVirtualFSTest, OwnerFilesLeftByAPowerLossAreSwept)
{
	fg_MakeDirectory(m_Folder.f_Path("Db"), {{"a.txt", "alpha"}});
	NStr::CStr const Backups = m_Folder.f_Path("Backups");
	// A finished backup whose dated name the first stale owner file's name begins with: sweeping
	// that owner file must leave this folder alone.
	fg_MakeDirectory(Backups + "/2026-01-01 02.00.00.000.VersionControl", {{"Database", "a finished backup"}});
	// Stale owner files no run holds: one beside the finished folder, one beside no folder at all.
	NStr::CStr const Stale[] = {Backups + "/2026-01-01 02.00.00.000.VersionControl.InProgress.Owner",
		Backups + "/2026-01-01 03.00.00.000.VersionControl.InProgress.Owner"};
	for (auto const &Path : Stale)
		NFile::CFile::fs_WriteStringToFile(Path, "", false);
	// Held locked for the whole run, standing in for a live run whose folder does not exist yet; a
	// timeout of 0 makes the lock attempt fail at once rather than wait.
	NFile::CLockFile Live;
	Live.f_SetPath(Backups + "/2026-01-01 04.00.00.000.VersionControl.InProgress.Owner", NFile::EFileOpen_Write | NFile::EFileOpen_Temporary);
	ASSERT_EQ(NFile::CLockFile::ELockResult_Locked, Live.f_Lock(0.0));
	ASSERT_TRUE(f_Backup(m_Folder.f_Path("Db"), m_Folder.f_Path("Db.log"), 0));

	std::vector<std::string> Swept;
	// Every line of the run must be info, so the sweep itself is never reported as an error.
	for (auto const &Line : m_Log.f_Lines())
	{
		if (Line.second.find("Deleting owner file ") == 0)
			Swept.push_back(Line.second);
		EXPECT_EQ(NLog::ESeverity_Info, Line.first) << Line.second;
	}
	// Sorted, since the sweep's order is not fixed; Stale[0] sorts before Stale[1] by its earlier
	// hour.
	std::sort(Swept.begin(), Swept.end());
	EXPECT_EQ((std::vector<std::string>{"Deleting owner file " + fg_Std(Stale[0]) + " left by an interrupted backup",
				  "Deleting owner file " + fg_Std(Stale[1]) + " left by an interrupted backup"}),
		Swept);
	// Only the locked owner file remains at the top level, the run's own owner file included among
	// those that are gone.
	auto Files = NFile::CFile::fs_FindFiles(Backups + "/*", NFile::EFileAttrib_File, false, false);
	ASSERT_EQ(1, Files.f_GetLen());
	EXPECT_EQ(Live.f_GetPath(), Files[0]);
	// The finished folder from before and the one this run made.
	EXPECT_EQ(2u, fg_Folders(Backups).size());
	EXPECT_EQ("a finished backup", fg_Std(NFile::CFile::fs_ReadStringFromFile(Backups + "/2026-01-01 02.00.00.000.VersionControl/Database", true)));
}

TEST_F(CBackupVirtualFSTest, FolderIsMarkedInProgressUntilEverythingIsOnDisk)
{
	fg_MakeDirectory(m_Folder.f_Path("Db"), fg_DatabaseFiles());
	NFile::CFile::fs_WriteStringToFile(m_Folder.f_Path("Db.log"), "log", false);
	NBackupServiceTest::CContainerFaults Faults;
	std::vector<std::vector<std::string>> SeenAtFlush;
	// Each flush of the container records the folder names present at that moment.
	Faults.m_fOnFlush = [&] { SeenAtFlush.push_back(fg_Folders(m_Folder.f_Path("Backups"))); };
	ASSERT_TRUE(fg_BackupVirtualFS(m_Folder.f_Path("Db"), m_Folder.f_Path("Db.log"), m_Folder.f_Path("Backups"), 0, m_bStop, Faults.f_Seams()));

	auto Folders = fg_Folders(m_Folder.f_Path("Backups"));
	ASSERT_EQ(1u, Folders.size());
	EXPECT_TRUE(std::regex_match(Folders[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.\d{3}\.VersionControl)"))) << Folders[0];
	ASSERT_FALSE(SeenAtFlush.empty());
	// While the container was written, only the in-progress name existed.
	for (auto const &Seen : SeenAtFlush)
		EXPECT_EQ(std::vector<std::string>{Folders[0] + ".InProgress"}, Seen);
	EXPECT_EQ(fg_CopiedFiles(), fg_ReadBackup(m_Folder.f_Path("Backups") + "/" + Folders[0].c_str() + "/Database"));
}

TEST_F(CBackupVirtualFSTest, FolderLeftInProgressByAKilledRunIsDeletedWithAnInfoLine)
{
	fg_MakeDirectory(m_Folder.f_Path("Db"), {{"a.txt", "alpha"}});
	NStr::CStr const Backups = m_Folder.f_Path("Backups");
	// Killed runs: one from before owner files, one whose owner file the system did not get to delete.
	fg_MakeDirectory(Backups + "/2026-01-01 02.00.00.000.VersionControl.InProgress", {{"Database", "half a container"}});
	fg_MakeDirectory(Backups + "/2026-01-01 03.00.00.000.VersionControl.InProgress", {{"Database", "half a container"}});
	NFile::CFile::fs_WriteStringToFile(Backups + "/2026-01-01 03.00.00.000.VersionControl.InProgress" + mc_BackupOwnerSuffix, "", false);
	// A run that is still writing (another service backing up into the same destination) holds its owner file.
	fg_MakeDirectory(Backups + "/2026-01-01 04.00.00.000.VersionControl.InProgress", {{"TransactionLog", "being written"}});
	NFile::CLockFile Live;
	Live.f_SetPath(Backups + "/2026-01-01 04.00.00.000.VersionControl.InProgress" + mc_BackupOwnerSuffix, NFile::EFileOpen_Write | NFile::EFileOpen_Temporary);
	ASSERT_EQ(NFile::CLockFile::ELockResult_Locked, Live.f_Lock(0.0));
	// A finished backup and an administrator's own folder stay.
	fg_MakeDirectory(Backups + "/2025-12-31 02.00.00.000.VersionControl", {{"Database", "kept"}});
	// Not of the dated form, so it is kept despite ending in ".InProgress".
	fg_MakeDirectory(Backups + "/Notes.InProgress", {{"x.txt", "kept"}});
	ASSERT_TRUE(f_Backup(m_Folder.f_Path("Db"), m_Folder.f_Path("Db.log"), 0));

	auto Lines = m_Log.f_Lines();
	// The two deletions come first, in order 02 then 03, and the sweep finishes before the backup
	// logs that it starts.
	ASSERT_LE(3u, Lines.size());
	for (int i = 0; i < 2; ++i)
	{
		EXPECT_EQ(NLog::ESeverity_Info, Lines[i].first);
		// i + 2 gives the hours "02" and "03" of the two killed folders.
		EXPECT_EQ("Deleting incomplete backup directory " + fg_Std(Backups) + "/2026-01-01 0" + std::to_string(i + 2) +
			".00.00.000.VersionControl.InProgress left by an interrupted backup", Lines[i].second);
	}
	EXPECT_EQ("Database backup starting.", Lines[2].second);
	auto Folders = fg_Folders(Backups);
	// Sorted order: the 2025 finished folder, the live run's folder, the new dated folder, then
	// "Notes.InProgress", since digits sort before letters.
	std::sort(Folders.begin(), Folders.end());
	ASSERT_EQ(4u, Folders.size());
	EXPECT_EQ("2025-12-31 02.00.00.000.VersionControl", Folders[0]);
	EXPECT_EQ("2026-01-01 04.00.00.000.VersionControl.InProgress", Folders[1]);
	EXPECT_EQ("being written", fg_Std(NFile::CFile::fs_ReadStringFromFile(Backups + "/" + Folders[1].c_str() + "/TransactionLog", true)));
	EXPECT_TRUE(std::regex_match(Folders[2], std::regex(R"(\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.\d{3}\.VersionControl)"))) << Folders[2];
	EXPECT_EQ("Notes.InProgress", Folders[3]);
	// Only the live run's owner file is left.
	auto Files = NFile::CFile::fs_FindFiles(Backups + "/*", NFile::EFileAttrib_File, false, false);
	ASSERT_EQ(1, Files.f_GetLen());
	EXPECT_EQ(Live.f_GetPath(), Files[0]);
}

// Two services backing up into one destination: a run that starts while another copies leaves the other's folder
// alone, and both end as whole backups. Something that does not know owner files (a program that takes the folder for
// a leftover) and deletes what it can of it costs the first run its backup, but never leaves a part of one under a
// dated name.
TEST_F(CBackupVirtualFSTest, SecondBackupIntoTheSameDestinationLeavesTheFirstWhole)
{
	CFiles const Second = {{"other.txt", "the second database"}};
	fg_MakeDirectory(m_Folder.f_Path("Db"), fg_DatabaseFiles());
	fg_MakeDirectory(m_Folder.f_Path("Db2"), Second);
	NFile::CFile::fs_WriteStringToFile(m_Folder.f_Path("Db.log"), "first log", false);
	NFile::CFile::fs_WriteStringToFile(m_Folder.f_Path("Db2.log"), "second log", false);
	NStr::CStr const Backups = m_Folder.f_Path("Backups");
	bool bSecondResult = false;
	struct CCase
	{
		char const *m_pName;
		std::function<void()> m_fSecond;
		// Whether the first run is expected to succeed and both backups to be kept.
		bool m_bBothKept;
	} const Cases[] = {
		{"a second service", [&] { bSecondResult = f_Backup(m_Folder.f_Path("Db2"), m_Folder.f_Path("Db2.log"), 0); }, true},
		{"a program that deletes what it can of every folder in progress",
			[&]
			{
				// Deletes every file it can inside each in-progress folder; the first run's
				// TransactionLog is among them while its container file stays open.
				for (auto const &Folder : NFile::CFile::fs_FindFiles(Backups + "/*.InProgress", NFile::EFileAttrib_Directory, false, false))
				{
					for (auto const &File : NFile::CFile::fs_FindFiles(Folder + "/*", NFile::EFileAttrib_File, false, false))
					{
						try
						{
							NSys::NFile::fg_Delete(File);
						}
						catch (NFile::CExceptionFile const &)
						{
							// Held open by the run.
						}
					}
				}
			},
			false},
	};
	for (CCase const &Case : Cases)
	{
		// Labels each failure with the case it came from.
		SCOPED_TRACE(Case.m_pName);
		m_Log.f_Clear();
		// The destination is removed between cases, so each starts with no folders and no owner
		// files.
		if (NSys::NFile::fg_Exists(Backups, NFile::EFileAttrib_Directory))
			NFile::CFile::fs_DeleteDirectoryRecursive(Backups, true);
		NBackupServiceTest::CContainerFaults Faults;
		bool bSecondRan = false;
		// The second runs while the first's container is being written, its transaction log already in its folder.
		Faults.m_fOnWrite = [&](mint _nWritten)
		{
			// The second action fires once, only after the first run has written at least 40000
			// bytes of its container.
			if (bSecondRan || _nWritten < 40000)
				return;
			bSecondRan = true;
			Case.m_fSecond();
		};
		bool const bFirstResult = fg_BackupVirtualFS(m_Folder.f_Path("Db"), m_Folder.f_Path("Db.log"), Backups, 0, m_bStop, Faults.f_Seams());
		ASSERT_TRUE(bSecondRan);
		// The second service's run leaves the first successful; the deleting program makes the
		// first run fail.
		EXPECT_EQ(Case.m_bBothKept, bFirstResult);
		if (Case.m_bBothKept)
			f_ExpectBothWhole(Backups, Second, bSecondResult);
		else
		{
			EXPECT_TRUE(fg_Folders(Backups).empty()) << ::testing::PrintToString(fg_Folders(Backups));
			auto Messages = m_Log.f_Messages();
			// The first run must notice once that its TransactionLog is gone and keep nothing,
			// rather than publish a folder without it.
			std::regex const Lost(R"(Backup directory .+\.InProgress lost its TransactionLog before the backup was finished: the backup is not kept)");
			EXPECT_EQ(1, std::count_if(Messages.begin(), Messages.end(), [&](std::string const &_Message) { return std::regex_match(_Message, Lost); }))
				<< ::testing::PrintToString(Messages);
		}
		// No owner file is left at the top level in either case.
		EXPECT_EQ(0, NFile::CFile::fs_FindFiles(Backups + "/*", NFile::EFileAttrib_File, false, false).f_GetLen());
	}
}

TEST_F(CBackupVirtualFSTest, WriteFailuresNeverLookLikeABackup)
{
	fg_MakeDirectory(m_Folder.f_Path("Db"), {{"a.txt", "alpha"}, {"big.bin", NVirtualFSTest::fg_Pattern(600000, 3)}});
	NFile::CFile::fs_WriteStringToFile(m_Folder.f_Path("Db.log"), "log", false);
	// True once the run has logged that it starts, so faults hit the database copy and not
	// anything done before it.
	auto fCopying = [&]
	{
		auto Messages = m_Log.f_Messages();
		return std::find(Messages.begin(), Messages.end(), "Database backup starting.") != Messages.end();
	};
	using NBackupServiceTest::CContainerFaults;
	struct CCase
	{
		char const *m_pName;
		std::function<void(CContainerFaults &)> m_fSetup;
	};
	CCase const Cases[] = {
		{"write failing midway",
			[&](CContainerFaults &_Faults)
			{
				// big.bin is 600000 bytes, so a fault once more than 200000 are written lands
				// midway through the copy.
				_Faults.m_fOnWrite = [&](mint _nWritten)
				{
					if (fCopying() && _nWritten > 200000)
						CContainerFaults::fs_ThrowDiskFull();
				};
			}},
		{"disk full at the flush",
			[&](CContainerFaults &_Faults)
			{
				_Faults.m_fOnFlush = [&]
				{
					if (fCopying())
						CContainerFaults::fs_ThrowDiskFull();
				};
			}},
		// The engine puts its own words on this one: the line must keep the system's.
		{"disk full when the container grows",
			[&](CContainerFaults &_Faults)
			{
				_Faults.m_fOnGrow = [&]
				{
					if (fCopying())
						CContainerFaults::fs_ThrowDiskFull();
				};
			}},
		{"close refused", [](CContainerFaults &_Faults) { _Faults.m_fOnClose = [] { CContainerFaults::fs_ThrowDiskFull(); }; }},
	};
	for (CCase const &Case : Cases)
	{
		m_Log.f_Clear();
		CContainerFaults Faults;
		Case.m_fSetup(Faults);
		// Receives the error line the run logs, for the caller to send on.
		NStr::CStr WriteFailure;
		// The run's own failure: nothing is thrown to the tick.
		EXPECT_FALSE(fg_BackupVirtualFS(m_Folder.f_Path("Db"), m_Folder.f_Path("Db.log"), m_Folder.f_Path("Backups"), 0, m_bStop, Faults.f_Seams(),
			&WriteFailure))
			<< Case.m_pName;
		// None of the four faults may leave a folder, dated or in progress.
		EXPECT_TRUE(fg_Folders(m_Folder.f_Path("Backups")).empty()) << Case.m_pName;
		auto Lines = m_Log.f_Lines();
		// Exactly the start line and one error line; no completion line comes after a fault.
		ASSERT_EQ(2u, Lines.size()) << Case.m_pName;
		EXPECT_EQ("Database backup starting.", Lines[0].second) << Case.m_pName;
		EXPECT_EQ(NLog::ESeverity_Error, Lines[1].first) << Case.m_pName;
		std::string const Prefix = "Failed to write backup database " + fg_Std(m_Folder.f_Path("Backups")) + "/";
		EXPECT_EQ(0u, Lines[1].second.find(Prefix)) << Lines[1].second;
		// std::min keeps substr in range if the line is shorter than the prefix, since substr
		// throws when its start is past the end; the rest must name the in-progress Database, keep
		// the system's disk-full text, and give the free bytes.
		EXPECT_TRUE(std::regex_match(Lines[1].second.substr(std::min(Prefix.size(), Lines[1].second.size())),
			std::regex(R"([^/]+\.VersionControl\.InProgress/Database, error reported was: .*There is not enough space on the disk\. \([0-9]+ bytes free on the volume\))")))
			<< Case.m_pName << ": " << Lines[1].second;
		// The caller mails the same line.
		EXPECT_EQ(Lines[1].second, fg_Std(WriteFailure)) << Case.m_pName;
	}
}

TEST_F(CBackupVirtualFSTest, DatedNameTakenMeanwhileFailsTheRun)
{
	fg_MakeDirectory(m_Folder.f_Path("Db"), {{"a.txt", "alpha"}});
	NBackupServiceTest::CContainerFaults Faults;
	std::string Taken;
	// Something puts a folder of the dated name there while the container is written.
	Faults.m_fOnFlush = [&]
	{
		// Acts at the first flush that finds exactly one folder, the run's in-progress one.
		auto Folders = fg_Folders(m_Folder.f_Path("Backups"));
		if (!Taken.empty() || Folders.size() != 1)
			return;
		// Stripping ".InProgress", eleven characters, gives the dated name the run will rename its
		// folder to.
		Taken = Folders[0].substr(0, Folders[0].size() - std::string(".InProgress").size());
		fg_MakeDirectory(m_Folder.f_Path("Backups") + "/" + Taken.c_str(), {{"x.txt", "not ours"}});
	};
	NStr::CStr WriteFailure;
	// The rename onto a name already taken must fail the run, not replace or merge the other
	// folder.
	EXPECT_FALSE(fg_BackupVirtualFS(m_Folder.f_Path("Db"), m_Folder.f_Path("Db.log"), m_Folder.f_Path("Backups"), 0, m_bStop, Faults.f_Seams(), &WriteFailure));
	ASSERT_FALSE(Taken.empty());
	// The only folder left is the foreign one: the run's in-progress folder was removed after the
	// rename failed.
	EXPECT_EQ(std::vector<std::string>{Taken}, fg_Folders(m_Folder.f_Path("Backups")));
	EXPECT_EQ("not ours", fg_Std(NFile::CFile::fs_ReadStringFromFile(m_Folder.f_Path("Backups") + "/" + Taken.c_str() + "/x.txt", true)));
	auto Lines = m_Log.f_Lines();
	ASSERT_FALSE(Lines.empty());
	EXPECT_EQ(NLog::ESeverity_Error, Lines.back().first);
	std::string const Folder = fg_Std(m_Folder.f_Path("Backups")) + "/" + Taken;
	EXPECT_EQ(0u, Lines.back().second.find("Failed to rename backup directory " + Folder + ".InProgress to " + Folder + ", error reported was: "))
		<< Lines.back().second;
	// The line ends with the system's error text and the free bytes on the volume.
	EXPECT_TRUE(std::regex_search(Lines.back().second, std::regex(R"(: .+ \([0-9]+ bytes free on the volume\)$)"))) << Lines.back().second;
	EXPECT_EQ(Lines.back().second, fg_Std(WriteFailure));
	// No line may claim the backup completed.
	for (auto const &Line : Lines)
		EXPECT_EQ(std::string::npos, Line.second.find("completed")) << Line.second;
}

// Some failed writes the engine itself goes on after, and its copy then ends as if all were well.
TEST_F(CBackupVirtualFSTest, OneFailedWriteAnywhereInTheCopyFailsTheRun)
{
	fg_MakeDirectory(m_Folder.f_Path("Db"), {{"a.txt", "alpha"}, {"Dir/b.bin", NVirtualFSTest::fg_Pattern(3000, 3)}});
	auto fCopying = [&]
	{
		auto Messages = m_Log.f_Messages();
		return std::find(Messages.begin(), Messages.end(), "Database backup starting.") != Messages.end();
	};
	// An upper bound, so a copy that never ran out of faults still ends the loop.
	constexpr int c_MaxWrites = 1000;
	// The index of the write or flush made to fail in this pass; 0 fails the first after the start
	// line.
	int iFault = 0;
	for (; iFault < c_MaxWrites; ++iFault)
	{
		m_Log.f_Clear();
		NBackupServiceTest::CContainerFaults Faults;
		int nCalls = 0;
		bool bFailed = false;
		auto fFailOnce = [&]
		{
			// Post-increment compares the count before raising it, so pass iFault fails call
			// number iFault, counting writes and flushes together.
			if (fCopying() && nCalls++ == iFault)
			{
				bFailed = true;
				NBackupServiceTest::CContainerFaults::fs_ThrowDiskFull();
			}
		};
		Faults.m_fOnWrite = [&](mint) { fFailOnce(); };
		// Flushes share the counter with writes, so every write and flush point is hit in turn.
		Faults.m_fOnFlush = fFailOnce;
		bool const bResult = fg_BackupVirtualFS(m_Folder.f_Path("Db"), m_Folder.f_Path("Db.log"), m_Folder.f_Path("Backups"), 0, m_bStop, Faults.f_Seams());
		// When no call reached index iFault, every point has already been failed once and this
		// clean run must succeed.
		if (!bFailed)
		{
			// Every write of the copy has failed once.
			EXPECT_TRUE(bResult);
			break;
		}
		EXPECT_FALSE(bResult) << "write " << iFault;
		// Whatever point fails, the run keeps no folder and logs a write failure for the backup
		// database.
		EXPECT_TRUE(fg_Folders(m_Folder.f_Path("Backups")).empty()) << "write " << iFault;
		auto Messages = m_Log.f_Messages();
		EXPECT_TRUE(std::any_of(Messages.begin(), Messages.end(), [](std::string const &_Message) { return _Message.find("Failed to write backup database ") == 0; }))
			<< "write " << iFault;
	}
	// The loop ended with a clean run before the bound.
	EXPECT_LT(iFault, c_MaxWrites);
	// More than ten fault points were tried, so the copy was not cut short to a few calls.
	EXPECT_GT(iFault, 10);
}
