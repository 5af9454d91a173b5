// The version cache: digest cache with its index file, file stores, and synchronization against the stand-in
// server (fetching, moving aside, stores, verification, the lock between processes).
#include "projects/kexora/client/shared/source/SyncManager.h"
#include "projects/kexora/client/shared/test/ConnectionDriver.h"
#include "projects/kexora/client/shared/test/LogLines.h"

#include "dravinkel/file/source/platform/CreateDirectory.h"
#include "dravinkel/file/test/LockFileTestSupport.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/core/source/FrameworkRuntime.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/log/source/Logger.h"
#include "dravinkel/string/source/Format.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

using namespace NDvk;
using NDvk::NStr::CStr;

namespace
{
	constexpr std::uint32_t gc_FilesAndFolders = NFile::EFileAttrib_Directory | NFile::EFileAttrib_File;
	constexpr std::uint32_t gc_Folder = CKXC_SyncManifest::EItemFlag_Folder;
	constexpr std::uint32_t gc_File = CKXC_SyncManifest::EItemFlag_File;
	constexpr std::uint32_t gc_Executable = CKXC_SyncManifest::EItemFlag_Executable;

	std::string fg_Std(CStr const &_Text)
	{
		return std::string(_Text.f_GetStr(), size_t(_Text.f_GetLen()));
	}

	NKXStandIn::CBytes fg_Bytes(std::string const &_Text)
	{
		return NKXStandIn::CBytes(_Text.begin(), _Text.end());
	}

	void fg_Md5(std::string const &_Text, std::uint8_t (&o_Digest)[16])
	{
		unsigned Length = 0;
		EVP_Digest(_Text.data(), _Text.size(), o_Digest, &Length, EVP_md5(), nullptr);
	}

	bool fg_Exists(CStr const &_Path)
	{
		return NSys::NFile::fg_Exists(_Path, gc_FilesAndFolders);
	}

	std::string fg_Read(CStr const &_Path)
	{
		auto Bytes = NFile::CFile::fs_ReadFile(_Path);
		return std::string(reinterpret_cast<char const *>(Bytes.f_GetArray()), size_t(Bytes.f_GetLen()));
	}

	void fg_Write(CStr const &_Path, std::string const &_Text)
	{
		NSys::NFile::fg_CreateDirectoryHelper(NFile::CFile::fs_GetPath(_Path));
		NFile::CFile::fs_WriteFile(_Text.data(), mint(_Text.size()), _Path);
	}

	// A scratch cache directory under the temporary folder.
	class CSyncTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			wchar_t Temp[MAX_PATH];
			GetTempPathW(MAX_PATH, Temp);
			static int s_Counter = 0;
			m_Cache = NStr::fg_Format("{}SyncTest.{}.{}.{}", NSys::fg_ConvertStr<CStr>(NStr::CWStr(Temp)), GetCurrentProcessId(), GetTickCount64(), ++s_Counter);
			m_Cache.f_Replace("\\", "/");
			NSys::NFile::fg_CreateDirectoryHelper(m_Cache);
		}
		void TearDown() override
		{
			try
			{
				NFile::CFile::fs_DeleteDirectoryRecursive(m_Cache, true);
			}
			catch (NFile::CExceptionFile const &)
			{
			}
		}
		CStr f_Path(char const *_pRelative) const
		{
			return m_Cache + "/" + _pRelative;
		}

		CStr m_Cache;
	};
}

// Digest cache

using SyncFileHashes = CSyncTest;

TEST_F(SyncFileHashes, StoredDigestsFollowTheFileAndTheIndexKeepsThem)
{
	CStr File = f_Path("Lib/A.DLL");
	fg_Write(File, "first");
	std::uint8_t First[16], Second[16], Digest[16];
	fg_Md5("first", First);
	fg_Md5("second version", Second);
	{
		CKXC_SyncManager::CFileHashes Hashes(f_Path("Files.hashes"));
		Hashes.f_GetHash(File, Digest);
		EXPECT_EQ(0, std::memcmp(Digest, First, 16));
		// Case and backslashes name the same entry.
		EXPECT_EQ(CKXC_SyncManager::CFileHashes::fs_Key(File), CKXC_SyncManager::CFileHashes::fs_Key(m_Cache + "\\lib\\a.dll"));

		Hashes.f_SetIgnoreStored(false);
		Hashes.f_GetHash(m_Cache + "\\lib\\a.dll", Digest);
		EXPECT_EQ(1, Hashes.f_GetFilesHashed());
		// A changed file is read again even while stored digests are trusted.
		fg_Write(File, "second version");
		Hashes.f_GetHash(File, Digest);
		EXPECT_EQ(0, std::memcmp(Digest, Second, 16));
		EXPECT_EQ(2, Hashes.f_GetFilesHashed());
		EXPECT_THROW(Hashes.f_GetHash(f_Path("missing"), Digest), NFile::CExceptionFile);
	}

	// A new cache (a later open) takes the digest from the index without reading the file.
	CKXC_SyncManager::CFileHashes Later(f_Path("Files.hashes"));
	Later.f_SetIgnoreStored(false);
	Later.f_GetHash(File, Digest);
	EXPECT_EQ(0, std::memcmp(Digest, Second, 16));
	EXPECT_EQ(0, Later.f_GetFilesHashed());
	// While stored digests are not trusted every request reads the file.
	Later.f_SetIgnoreStored(true);
	Later.f_GetHash(File, Digest);
	EXPECT_EQ(1, Later.f_GetFilesHashed());
}

TEST_F(SyncFileHashes, IndexTextRepeatedKeysAndDamage)
{
	CStr File = f_Path("x.bin");
	fg_Write(File, "first");
	std::uint8_t Digest[16];
	struct CCase
	{
		char const *m_pIndex;
		bool m_bStoredUsed;
	};
	// Entries without size and write time are not trusted; a damaged index counts as empty.
	CCase const Cases[] = {
		{"\"{0}\" 00112233445566778899aabbccddeeff\n", false},
		{"\"{0}\" {{ Size 5", false},
	};
	for (auto const &Case : Cases)
	{
		fg_Write(f_Path("Files.hashes"), fg_Std(NStr::fg_Format(Case.m_pIndex, CKXC_SyncManager::CFileHashes::fs_Key(File))));
		CKXC_SyncManager::CFileHashes Hashes(f_Path("Files.hashes"));
		Hashes.f_SetIgnoreStored(false);
		Hashes.f_GetHash(File, Digest);
		EXPECT_EQ(Case.m_bStoredUsed ? 0 : 1, Hashes.f_GetFilesHashed()) << Case.m_pIndex;
	}

	// With a key twice, the later entry wins.
	{
		CKXC_SyncManager::CFileHashes Hashes(f_Path("Files.hashes"));
		Hashes.f_GetHash(File, Digest);
	}
	std::string Index = fg_Read(f_Path("Files.hashes"));
	std::string Doubled = "\"" + fg_Std(CKXC_SyncManager::CFileHashes::fs_Key(File)) + "\" 00000000000000000000000000000000 { Size 5 WriteSeconds 0 WriteFraction 0 }\r\n" + Index;
	fg_Write(f_Path("Files.hashes"), Doubled);
	CKXC_SyncManager::CFileHashes Hashes(f_Path("Files.hashes"));
	Hashes.f_SetIgnoreStored(false);
	Hashes.f_GetHash(File, Digest);
	EXPECT_EQ(0, Hashes.f_GetFilesHashed());
}

// File stores

// Every entry kind against every listing: the quick check and the step go by this one table.
TEST(SyncEntryClass, KindAgainstTheListedItem)
{
	CKXC_SyncManifest::CSyncItem FolderItem, FileItem, ExecutableItem, BareItem;
	FolderItem.m_Flags = gc_Folder;
	FileItem.m_Flags = gc_File;
	ExecutableItem.m_Flags = gc_File | gc_Executable;
	// An item without either kind bit counts as a file.
	BareItem.m_Flags = 0;
	struct CCase
	{
		char const *m_pName;
		std::uint32_t m_Attributes;
		CKXC_SyncManifest::CSyncItem const *m_pItem;
		CKXC_SyncManager::EEntryClass m_Class;
	};
	std::uint32_t const Link = NFile::EFileAttrib_Link;
	CCase const Cases[] = {
		{"unlisted folder", gc_Folder, nullptr, CKXC_SyncManager::EEntryClass_Leave},
		{"unlisted linked folder", gc_Folder | Link, nullptr, CKXC_SyncManager::EEntryClass_Leave},
		{"unlisted file", gc_File, nullptr, CKXC_SyncManager::EEntryClass_Unlisted},
		{"unlisted entry of neither kind", 0, nullptr, CKXC_SyncManager::EEntryClass_Unlisted},
		{"folder listed as folder", gc_Folder, &FolderItem, CKXC_SyncManager::EEntryClass_Folder},
		{"executable folder listed as folder", gc_Folder | gc_Executable, &FolderItem, CKXC_SyncManager::EEntryClass_Folder},
		{"folder listed as file", gc_Folder, &FileItem, CKXC_SyncManager::EEntryClass_Unwanted},
		{"folder listed without a kind", gc_Folder, &BareItem, CKXC_SyncManager::EEntryClass_Unwanted},
		{"file listed as folder", gc_File, &FolderItem, CKXC_SyncManager::EEntryClass_Unwanted},
		{"file listed as file", gc_File, &FileItem, CKXC_SyncManager::EEntryClass_File},
		{"executable file listed as executable", gc_File | gc_Executable, &ExecutableItem, CKXC_SyncManager::EEntryClass_File},
		{"file listed without a kind", gc_File, &BareItem, CKXC_SyncManager::EEntryClass_File},
		{"entry of neither kind listed as file", 0, &FileItem, CKXC_SyncManager::EEntryClass_Leave},
		{"entry of neither kind listed as folder", gc_Executable, &FolderItem, CKXC_SyncManager::EEntryClass_Leave},
	};
	for (CCase const &Case : Cases)
		EXPECT_EQ(Case.m_Class, CKXC_SyncManager::fs_ClassifyEntry(Case.m_Attributes, Case.m_pItem)) << Case.m_pName;
}

using SyncFileStore = CSyncTest;

TEST_F(SyncFileStore, FindAndStoreCheckContents)
{
	CKXC_SyncManager::CFileHashes Hashes("");
	CKXC_SyncManager::CFileStore Store(f_Path("FileCache/"), false);
	CKXC_SyncManager::CFileStore ReadOnly(f_Path("FileCache"), true);
	std::uint8_t Digest[16], Other[16];
	fg_Md5("contents", Digest);
	fg_Md5("other", Other);
	fg_Write(f_Path("source"), "contents");

	EXPECT_TRUE(Store.f_FindFile(Digest, Hashes).f_IsEmpty());
	ReadOnly.f_StoreFile(f_Path("source"), Digest);
	EXPECT_FALSE(fg_Exists(f_Path("FileCache")));
	Store.f_StoreFile(f_Path("source"), Digest);
	CStr Stored = f_Path(fg_Std("FileCache/" + CKXC_SyncManager::fs_DigestText(Digest)).c_str());
	EXPECT_EQ(Stored, Store.f_FindFile(Digest, Hashes));
	EXPECT_EQ(Stored, ReadOnly.f_FindFile(Digest, Hashes));

	// A copy that does not match its digest is not kept.
	Store.f_StoreFile(f_Path("source"), Other);
	EXPECT_FALSE(fg_Exists(f_Path(fg_Std("FileCache/" + CKXC_SyncManager::fs_DigestText(Other)).c_str())));

	// A stored file whose contents changed: absent for both, deleted only by the writable store.
	fg_Write(Stored, "tampered");
	EXPECT_TRUE(ReadOnly.f_FindFile(Digest, Hashes).f_IsEmpty());
	EXPECT_TRUE(fg_Exists(Stored));
	EXPECT_TRUE(Store.f_FindFile(Digest, Hashes).f_IsEmpty());
	EXPECT_FALSE(fg_Exists(Stored));
	// A store without a directory holds nothing.
	EXPECT_TRUE(CKXC_SyncManager::CFileStore("", true).f_FindFile(Digest, Hashes).f_IsEmpty());
}

// Synchronization against the stand-in server

namespace
{
	class CSyncServerTest : public CSyncTest
	{
	protected:
		void SetUp() override
		{
			CSyncTest::SetUp();
			static NKXStandIn::CTestPKI s_PKI = NKXStandIn::fg_MakeTestPKI();
			mp_pPKI = &s_PKI;
		}

		// Connects to a server with these files and receives the manifest.
		void f_Connect(std::vector<NKXStandIn::CFile> _Files, std::function<void(NKXStandIn::CScript &)> _fAdjust = {})
		{
			NKXStandIn::CScript Script;
			Script.m_Files = std::move(_Files);
			if (_fAdjust)
				_fAdjust(Script);
			m_pServer = std::make_unique<NKXStandIn::CServer>(Script, *mp_pPKI);
			m_pDriver = std::make_unique<CConnectionDriver>(CConnectionDriver::fs_Settings(*mp_pPKI), &m_Clock.m_Clock);
			m_pDriver->f_Connect(m_pServer->f_GetPort());
			ASSERT_TRUE(m_pDriver->f_PumpResults(1));
			ASSERT_EQ(CKXC_ServerConnection::mc_Result_Success, m_pDriver->m_Results[0].first)
				<< "status " << m_pDriver->m_Results[0].second << ": " << m_pDriver->m_Connection.f_GetLastErrorText().f_GetStr();
			m_pDriver->m_Connection.f_RequestSyncManifest(m_pDriver->f_Record());
			ASSERT_TRUE(m_pDriver->f_PumpResults(2));
			ASSERT_EQ(CKXC_ServerConnection::mc_Result_Success, m_pDriver->m_Results[1].first);
		}

		std::unique_ptr<CKXC_SyncManager> f_Manager(char const *_pVersion = "VersionsSDK/v1")
		{
			return std::make_unique<CKXC_SyncManager>(m_pDriver->m_Connection, f_Path(_pVersion), f_Path("FileCache"), f_Path("OldExes"), m_Cache, false);
		}

		// Runs the download to its completion; the completion code, with every progress value seen in o_Progress.
		std::uint32_t f_Download(CKXC_SyncManager &_Manager, std::vector<std::uint32_t> *o_pProgress = nullptr)
		{
			std::uint32_t Code = 0;
			_Manager.f_StartDownload([&](CKXC_SyncManager &, std::uint32_t _Code) { Code = _Code; },
				[o_pProgress](CKXC_SyncManager &, std::uint32_t _Bytes) -> std::uint32_t
				{
					if (o_pProgress)
						o_pProgress->push_back(_Bytes);
					return 1;
				});
			EXPECT_TRUE(m_pDriver->f_PumpUntil([&] { return Code != 0; }));
			return Code;
		}

		// The connection's timers run on a clock that stands still: a stage that takes long on a loaded machine is not
		// timed out, and no test here is about time-outs.
		CManualClock m_Clock;
		std::unique_ptr<NKXStandIn::CServer> m_pServer;
		std::unique_ptr<CConnectionDriver> m_pDriver;
		NKXStandIn::CTestPKI const *mp_pPKI = nullptr;
	};

	std::vector<NKXStandIn::CFile> fg_Files()
	{
		return {{"VersionsSDK/Name/QVTSdkImp.dll", fg_Bytes("module code"), gc_File},
			{"VersionsSDK/Name/Data/strings.txt", fg_Bytes(std::string(100000, 's')), gc_File},
			{"VersionsSDK/Name/$ReplaceWithServerName$/readme.txt", fg_Bytes("readme"), gc_File}, {"VersionsSDK/Name/Empty", {}, gc_Folder}};
	}
}

using SyncManager = CSyncServerTest;

TEST_F(SyncManager, FetchesMovesAsideAndLeavesWhatItMust)
{
	ASSERT_NO_FATAL_FAILURE(f_Connect(fg_Files()));
	// What a version directory may hold beside the manifest's files.
	fg_Write(f_Path("VersionsSDK/v1/Data/strings.txt"), "changed");
	fg_Write(f_Path("VersionsSDK/v1/stray.txt"), "stray");
	fg_Write(f_Path("VersionsSDK/v1/Zentaro.root"), "");
	fg_Write(f_Path("VersionsSDK/v1/App/Contents/Frameworks/lib"), "");
	fg_Write(f_Path("VersionsSDK/v1/DatabaseSync/Other/keep.db"), "");
	fg_Write(f_Path("VersionsSDK/v1/DatabaseSync/StandIn/gone.db"), "");
	fg_Write(f_Path("VersionsSDK/v1/Deep/Er/SyncLock.check"), "");
	NSys::NFile::fg_CreateDirectoryHelper(f_Path("VersionsSDK/v1/Hollow/Inside"));

	auto pManager = f_Manager();
	EXPECT_EQ(CKXC_SyncManager::ESyncResult_FetchExecutable, pManager->f_Sync());
	EXPECT_TRUE(pManager->f_IsLocked());
	EXPECT_EQ(3, pManager->f_GetItemsToSync().f_GetLen());
	std::vector<std::uint32_t> Progress;
	EXPECT_EQ(CKXC_SyncManager::mc_DownloadComplete, f_Download(*pManager, &Progress));
	EXPECT_FALSE(pManager->f_IsLocked());

	EXPECT_EQ("module code", fg_Read(f_Path("VersionsSDK/v1/QVTSdkImp.dll")));
	EXPECT_EQ(std::string(100000, 's'), fg_Read(f_Path("VersionsSDK/v1/Data/strings.txt")));
	EXPECT_EQ("readme", fg_Read(f_Path("VersionsSDK/v1/StandIn/readme.txt")));
	EXPECT_TRUE(fg_Exists(f_Path("VersionsSDK/v1/Empty")));
	for (char const *pGone : {"stray.txt", "DatabaseSync/StandIn/gone.db", "Hollow"})
		EXPECT_FALSE(fg_Exists(f_Path(("VersionsSDK/v1/" + std::string(pGone)).c_str()))) << pGone;
	for (char const *pKept : {"Zentaro.root", "App/Contents/Frameworks/lib", "DatabaseSync/Other/keep.db", "Deep/Er/SyncLock.check"})
		EXPECT_TRUE(fg_Exists(f_Path(("VersionsSDK/v1/" + std::string(pKept)).c_str()))) << pKept;
	// The digest index lives in the cache directory.
	EXPECT_TRUE(fg_Exists(f_Path("Files.hashes")));
	// Moved-aside entries were deleted there.
	EXPECT_EQ(0, NFile::CFile::fs_FindFiles(f_Path("OldExes/*"), gc_FilesAndFolders, true, false).f_GetLen());

	// Progress only grows and ends at the bytes fetched.
	ASSERT_FALSE(Progress.empty());
	for (size_t i = 1; i < Progress.size(); ++i)
		EXPECT_LE(Progress[i - 1], Progress[i]);
	EXPECT_EQ(11u + 100000u + 6u, Progress.back());

	// Up to date now: no lock is taken, not even created, and the fetched files are known without reading them.
	NSys::NFile::fg_Delete(f_Path("VersionsSDK/v1/SyncLock"));
	pManager = f_Manager();
	EXPECT_EQ(CKXC_SyncManager::ESyncResult_UpToDate, pManager->f_Sync());
	EXPECT_EQ(0, pManager->f_GetFileHashes().f_GetFilesHashed());
	EXPECT_FALSE(fg_Exists(f_Path("VersionsSDK/v1/SyncLock")));
}

// A local file whose name the file system takes for the listed one, in letters of any script, is that item: its
// contents are compared, and nothing is moved or fetched.
TEST_F(SyncManager, LocalNamesMatchTheManifestAsTheFileSystemFoldsThem)
{
	struct CCase
	{
		char const *m_pListed;
		char const *m_pLocal;
	};
	CCase const Cases[] = {
		{"Lib/a.dll", "LIB/A.DLL"},
		{"\xC3\xA9t\xC3\xA9.dll", "\xC3\x89T\xC3\x89.dll"},
		{"\xD0\xB4/a.txt", "\xD0\x94/a.txt"},
		{"\xCF\x83.txt", "\xCE\xA3.txt"},
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pLocal);
		ASSERT_NO_FATAL_FAILURE(f_Connect({{std::string("VersionsSDK/Name/") + Case.m_pListed, fg_Bytes("same"), gc_File}}));
		std::string Version = std::string("VersionsSDK/") + Case.m_pListed;
		for (char &Char : Version)
			Char = Char == '/' || Char == '.' ? '_' : Char;
		fg_Write(f_Path((Version + "/" + Case.m_pLocal).c_str()), "same");
		auto pManager = f_Manager(Version.c_str());
		EXPECT_EQ(CKXC_SyncManager::ESyncResult_UpToDate, pManager->f_Sync());
		EXPECT_TRUE(fg_Exists(f_Path((Version + "/" + Case.m_pLocal).c_str())));
		pManager.reset();
		m_pDriver.reset();
		m_pServer.reset();
	}
}

// A later step that has work to do keeps the empty folders the manifest lists, and removes only the others.
TEST_F(SyncManager, ListedEmptyFolderSurvivesALaterStep)
{
	ASSERT_NO_FATAL_FAILURE(f_Connect(fg_Files()));
	auto pManager = f_Manager();
	ASSERT_EQ(CKXC_SyncManager::ESyncResult_FetchExecutable, pManager->f_Sync());
	ASSERT_EQ(CKXC_SyncManager::mc_DownloadComplete, f_Download(*pManager));
	ASSERT_TRUE(fg_Exists(f_Path("VersionsSDK/v1/Empty")));

	NSys::NFile::fg_Delete(f_Path("VersionsSDK/v1/StandIn/readme.txt"));
	NSys::NFile::fg_CreateDirectoryHelper(f_Path("VersionsSDK/v1/Unlisted/Deeper"));
	pManager = f_Manager();
	EXPECT_EQ(CKXC_SyncManager::ESyncResult_FetchFromStores, pManager->f_Sync());
	EXPECT_TRUE(fg_Exists(f_Path("VersionsSDK/v1/Empty")));
	EXPECT_FALSE(fg_Exists(f_Path("VersionsSDK/v1/Unlisted")));
	ASSERT_EQ(CKXC_SyncManager::mc_DownloadComplete, f_Download(*pManager));
	EXPECT_EQ("readme", fg_Read(f_Path("VersionsSDK/v1/StandIn/readme.txt")));
	// Complete: the next open has nothing to do; once the files fetched from the store are known, no file is read.
	pManager = f_Manager();
	EXPECT_EQ(CKXC_SyncManager::ESyncResult_UpToDate, pManager->f_Sync());
	pManager = f_Manager();
	EXPECT_EQ(CKXC_SyncManager::ESyncResult_UpToDate, pManager->f_Sync());
	EXPECT_EQ(0, pManager->f_GetFileHashes().f_GetFilesHashed());
	// A file rewritten in place with as many bytes is read again and found changed.
	fg_Write(f_Path("VersionsSDK/v1/StandIn/readme.txt"), "README");
	pManager = f_Manager();
	EXPECT_EQ(CKXC_SyncManager::ESyncResult_FetchFromStores, pManager->f_Sync());
	EXPECT_EQ(1, pManager->f_GetFileHashes().f_GetFilesHashed());
}

TEST_F(SyncManager, StoresServeAnotherVersionDirectory)
{
	ASSERT_NO_FATAL_FAILURE(f_Connect(fg_Files()));
	auto pManager = f_Manager();
	ASSERT_EQ(CKXC_SyncManager::ESyncResult_FetchExecutable, pManager->f_Sync());
	ASSERT_EQ(CKXC_SyncManager::mc_DownloadComplete, f_Download(*pManager));
	size_t nRequests = m_pServer->f_GetRecord().m_FileRequests.size();
	EXPECT_EQ(3u, nRequests);

	// Every file is in the store: the download completes before f_StartDownload returns, without the server.
	pManager = f_Manager("VersionsSDK/v2");
	ASSERT_EQ(CKXC_SyncManager::ESyncResult_FetchFromStores, pManager->f_Sync());
	std::uint32_t Code = 0;
	EXPECT_EQ(CKXC_SyncManager::mc_DownloadStarted,
		pManager->f_StartDownload([&](CKXC_SyncManager &, std::uint32_t _Code) { Code = _Code; }, CKXC_SyncManager::FProgress()));
	EXPECT_EQ(CKXC_SyncManager::mc_DownloadComplete, Code);
	EXPECT_FALSE(pManager->f_IsLocked());
	EXPECT_EQ("module code", fg_Read(f_Path("VersionsSDK/v2/QVTSdkImp.dll")));
	EXPECT_EQ(nRequests, m_pServer->f_GetRecord().m_FileRequests.size());
}

TEST_F(SyncManager, AttributeStreamsDoNotCountAsFiles)
{
	ASSERT_NO_FATAL_FAILURE(f_Connect(fg_Files()));
	auto pManager = f_Manager();
	ASSERT_EQ(CKXC_SyncManager::ESyncResult_FetchExecutable, pManager->f_Sync());
	ASSERT_EQ(CKXC_SyncManager::mc_DownloadComplete, f_Download(*pManager));
	// An attribute kept outside the Windows attributes lives in a stream (a sibling file under some systems).
	NFile::CFile::fs_SetAttributes(f_Path("VersionsSDK/v1/QVTSdkImp.dll"), 0x1000);
	pManager = f_Manager();
	EXPECT_EQ(CKXC_SyncManager::ESyncResult_UpToDate, pManager->f_Sync());
}

// The cache keeps no entry executable: a step clears the bit without fetching, and the quick check counts a set
// bit as work, so that the next open finds nothing to do.
TEST_F(SyncManager, ExecutableBitIsClearedInPlace)
{
	ASSERT_NO_FATAL_FAILURE(f_Connect(fg_Files()));
	auto pManager = f_Manager();
	ASSERT_EQ(CKXC_SyncManager::ESyncResult_FetchExecutable, pManager->f_Sync());
	ASSERT_EQ(CKXC_SyncManager::mc_DownloadComplete, f_Download(*pManager));
	CStr LockPath = f_Path("VersionsSDK/v1/SyncLock");
	NSys::NFile::fg_Delete(LockPath);
	for (char const *pEntry : {"QVTSdkImp.dll", "Empty"})
	{
		SCOPED_TRACE(pEntry);
		CStr Path = f_Path(("VersionsSDK/v1/" + std::string(pEntry)).c_str());
		std::uint32_t Before = NFile::CFile::fs_GetAttributes(Path);
		NFile::CFile::fs_SetAttributes(Path, (Before | gc_Executable) & ~gc_FilesAndFolders);
		ASSERT_NE(0u, NFile::CFile::fs_GetAttributes(Path) & gc_Executable);
		pManager = f_Manager();
		// The step ran (it created the lock file) and had nothing to fetch.
		EXPECT_EQ(CKXC_SyncManager::ESyncResult_UpToDate, pManager->f_Sync());
		ASSERT_TRUE(fg_Exists(LockPath));
		EXPECT_EQ(0u, NFile::CFile::fs_GetAttributes(Path) & gc_Executable);
		EXPECT_EQ(3u, m_pServer->f_GetRecord().m_FileRequests.size());
		NSys::NFile::fg_Delete(LockPath);
		pManager = f_Manager();
		EXPECT_EQ(CKXC_SyncManager::ESyncResult_UpToDate, pManager->f_Sync());
		EXPECT_FALSE(fg_Exists(LockPath));
	}
}

TEST_F(SyncManager, ReceivedFileMustMatchTheManifest)
{
	ASSERT_NO_FATAL_FAILURE(f_Connect(fg_Files(),
		[](NKXStandIn::CScript &_Script)
		{
			// The server sends other bytes than its manifest lists for the module.
			_Script.m_fOnPacket = [](NKXStandIn::CPeer &_Peer, std::uint16_t _Id, NKXStandIn::CBytes const &_Body)
			{
				if (_Id != 64 || _Body.size() < 4 || _Body[0] != 0)
					return false;
				NKXStandIn::CBytes Data;
				NKXStandIn::fg_PutU32(Data, 0);
				Data.push_back(1);
				std::string Bytes = "module c0de";
				NKXStandIn::fg_PutU32(Data, std::uint32_t(Bytes.size()));
				Data.insert(Data.end(), Bytes.begin(), Bytes.end());
				_Peer.f_SendPacket(65, Data);
				return true;
			};
		}));
	auto pManager = f_Manager();
	ASSERT_EQ(CKXC_SyncManager::ESyncResult_FetchExecutable, pManager->f_Sync());
	EXPECT_EQ(CKXC_SyncManager::mc_DownloadFailed, f_Download(*pManager));
	EXPECT_FALSE(fg_Exists(f_Path("VersionsSDK/v1/QVTSdkImp.dll")));
	EXPECT_EQ(0, NFile::CFile::fs_FindFiles(f_Path("FileCache/*"), gc_FilesAndFolders, false, false).f_GetLen());
}

namespace
{
	// A file piece of packet 65: index, last flag, length and data.
	void fg_SendPiece(NKXStandIn::CPeer &_Peer, std::uint32_t _Index, bool _bLast, std::string const &_Data)
	{
		NKXStandIn::CBytes Body;
		NKXStandIn::fg_PutU32(Body, _Index);
		Body.push_back(_bLast ? 1 : 0);
		NKXStandIn::fg_PutU32(Body, std::uint32_t(_Data.size()));
		Body.insert(Body.end(), _Data.begin(), _Data.end());
		_Peer.f_SendPacket(65, Body);
	}
}

// Each way a server can fail a file (the module, announced as 11 bytes): the download fails, nothing beyond the
// announced size reaches the disk, the partial file is gone and nothing further is requested.
TEST_F(SyncManager, FailedDownloadLeavesNoPartialFile)
{
	struct CCase
	{
		char const *m_pName;
		std::function<void(NKXStandIn::CPeer &)> m_fAnswer;
		char const *m_pLogged;
	};
	CCase const Cases[] = {
		// Never flags a last piece: without the size check this would write on until the stage's time-out.
		{"pieces past the announced size",
			[](NKXStandIn::CPeer &_Peer)
			{
				fg_SendPiece(_Peer, 0, false, "module c");
				fg_SendPiece(_Peer, 0, false, "ode and more");
				fg_SendPiece(_Peer, 0, false, "and more");
			},
			"exceeds its announced size of 11 bytes"},
		{"one piece past the size, flagged last", [](NKXStandIn::CPeer &_Peer) { fg_SendPiece(_Peer, 0, true, "module code!"); },
			"exceeds its announced size of 11 bytes"},
		// Each piece fits the size, their sum does not: the bound counts what came before.
		{"pieces that together pass the size",
			[](NKXStandIn::CPeer &_Peer)
			{
				fg_SendPiece(_Peer, 0, false, "modul");
				fg_SendPiece(_Peer, 0, false, "e cod");
				fg_SendPiece(_Peer, 0, true, "e!");
			},
			"exceeds its announced size of 11 bytes"},
		{"answer for another index", [](NKXStandIn::CPeer &_Peer) { fg_SendPiece(_Peer, 1, true, "module code"); },
			"status 2: File answer for item 1 while item 0 was requested"},
		{"close after a piece",
			[](NKXStandIn::CPeer &_Peer)
			{
				fg_SendPiece(_Peer, 0, false, "modu");
				_Peer.f_Close();
			},
			"status 4"},
		{"last piece short", [](NKXStandIn::CPeer &_Peer) { fg_SendPiece(_Peer, 0, true, "modu"); }, "is not the one listed"},
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		std::atomic<int> nRequests{0};
		ASSERT_NO_FATAL_FAILURE(f_Connect(fg_Files(),
			[&](NKXStandIn::CScript &_Script)
			{
				_Script.m_fOnPacket = [&](NKXStandIn::CPeer &_Peer, std::uint16_t _Id, NKXStandIn::CBytes const &)
				{
					if (_Id != 64)
						return false;
					++nRequests;
					Case.m_fAnswer(_Peer);
					return true;
				};
			}));
		CLogLines Failures("Failure whilst requesting");
		auto pManager = f_Manager(fg_Std(NStr::fg_Format("VersionsSDK/{}", Case.m_pName)).c_str());
		ASSERT_EQ(CKXC_SyncManager::ESyncResult_FetchExecutable, pManager->f_Sync());
		std::vector<std::uint32_t> Progress;
		EXPECT_EQ(CKXC_SyncManager::mc_DownloadFailed, f_Download(*pManager, &Progress));
		EXPECT_FALSE(fg_Exists(f_Path(fg_Std(NStr::fg_Format("VersionsSDK/{}/QVTSdkImp.dll", Case.m_pName)).c_str())));
		for (std::uint32_t Bytes : Progress)
			EXPECT_GE(11u, Bytes);
		EXPECT_EQ(1, nRequests.load());
		auto Lines = Failures.f_Get();
		ASSERT_EQ(1u, Lines.size());
		EXPECT_NE(std::string::npos, Lines[0].find(Case.m_pLogged)) << Lines[0];
		pManager.reset();
		m_pDriver.reset();
		m_pServer.reset();
	}
}

// The sync lock between processes: a second process of this program holds it.

namespace
{
	constexpr char const *gc_pChildVariable = "KXC_SYNCLOCK_TEST_CHILD";
}

// A test only inside the second process.
[[maybe_unused]] static bool const g_bHolderRegistered =
	NLockFileTest::fg_RegisterHolderTest(gc_pChildVariable, "SyncManagerChild", "HoldsSyncLock");

TEST_F(SyncManager, SecondProcessHoldsTheSyncLock)
{
	ASSERT_NO_FATAL_FAILURE(f_Connect(fg_Files()));
	NSys::NFile::fg_CreateDirectoryHelper(f_Path("VersionsSDK/v1"));
	CStr LockPath = f_Path("VersionsSDK/v1/SyncLock");
	HANDLE hHolder = NLockFileTest::fg_StartHolder(gc_pChildVariable, L"SyncManagerChild.HoldsSyncLock", fg_Std(LockPath), fg_Std(LockPath) + ".ready",
		fg_Std(f_Path("release")));
	ASSERT_NE(nullptr, hHolder);
	ASSERT_TRUE(NLockFileTest::fg_WaitUntilHeld(hHolder, fg_Std(LockPath) + ".ready"));

	// Busy while the other process syncs; nothing is fetched or moved meanwhile.
	fg_Write(f_Path("VersionsSDK/v1/stray.txt"), "stray");
	auto pManager = f_Manager();
	EXPECT_EQ(CKXC_SyncManager::ESyncResult_Busy, pManager->f_Sync());
	EXPECT_TRUE(fg_Exists(f_Path("VersionsSDK/v1/stray.txt")));
	EXPECT_FALSE(pManager->f_IsLocked());

	fg_Write(f_Path("release"), "");
	WaitForSingleObject(hHolder, INFINITE);
	CloseHandle(hHolder);
	// Then it is this process's turn.
	EXPECT_EQ(CKXC_SyncManager::ESyncResult_FetchExecutable, pManager->f_Sync());
	EXPECT_TRUE(pManager->f_IsLocked());
	EXPECT_FALSE(fg_Exists(f_Path("VersionsSDK/v1/stray.txt")));
}
