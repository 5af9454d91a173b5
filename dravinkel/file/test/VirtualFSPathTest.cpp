// Paths and file operations of the virtual file system, the directory cache, and the streams over its files.
#include "VirtualFSTestSupport.h"

#include "dravinkel/file/source/FileSystemVirtualFS.h"

using namespace NVirtualFSTest;

namespace
{
	class VirtualFSPath : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// Every test works on a fresh container in memory with 1024-byte clusters, which is
			// why raw offsets below are computed as cluster * 1024.
			m_FS.f_Create(m_Stream, 1024);
		}

		// Copies the enumerated names into std::string values so they can be compared with a CList
		// in EXPECT_EQ. The order is kept as the file system returns it.
		std::vector<std::string> f_List(char const *_pPath)
		{
			NContainer::TCVector<NStr::CStr> Names;
			m_FS.f_EnumFiles(_pPath, Names);
			std::vector<std::string> Result;
			for (auto const &Name : Names)
				Result.push_back(fg_Text(Name));
			return Result;
		}

		// Same conversion for f_FindFiles, whose output parameter comes first, unlike f_EnumFiles.
		// _Mask uses 0x1 for directories and 0x20 for files, as the tests below show.
		std::vector<std::string> f_Find(char const *_pPath, std::uint64_t _Mask, bool _bRecursive)
		{
			NContainer::TCVector<NStr::CStr> Paths;
			m_FS.f_FindFiles(Paths, _pPath, _Mask, _bRecursive);
			std::vector<std::string> Result;
			for (auto const &Path : Paths)
				Result.push_back(fg_Text(Path));
			return Result;
		}

		// The first data cluster of a directory's file, where its entry count and first entry lie.
		std::uint64_t f_DirectoryDataCluster(char const *_pPath)
		{
			auto *pDirectory = m_FS.f_GetDirectoryCache().f_GetDirectory(_pPath);
			// The directory's own file is opened through its record cluster. Passing Position 0
			// asks for the cluster that holds the first byte of its data.
			CVirtualFS::CFileInternal *pFile = m_FS.fp_OpenFileInternal(pDirectory->m_RecordCluster);
			std::uint64_t Position = 0;
			std::uint64_t Cluster = pFile->f_GetDataCluster(Position);
			// The internal file is released before the directory that supplied its record cluster,
			// and each acquire here has its matching release.
			m_FS.fp_ReleaseFileInternal(pFile);
			m_FS.f_GetDirectoryCache().f_Release(pDirectory);
			return Cluster;
		}
		// Gives the cluster of a directory's file record. The looping-walk test stores this value
		// into an entry to make it point back up the tree.
		std::uint64_t f_RecordCluster(char const *_pPath)
		{
			auto *pDirectory = m_FS.f_GetDirectoryCache().f_GetDirectory(_pPath);
			std::uint64_t Cluster = pDirectory->m_RecordCluster;
			m_FS.f_GetDirectoryCache().f_Release(pDirectory);
			return Cluster;
		}

		// m_Stream is declared before m_FS, so by reverse declaration order m_FS is destroyed
		// first, while the stream it writes to still exists.
		NStream::CBinaryStreamMemory m_Stream;
		CVirtualFS m_FS;
	};

	using CList = std::vector<std::string>;
}

TEST_F(VirtualFSPath, PathChecks)
{
	struct CCase
	{
		char const *m_pPath;
		char const *m_pMessage;
	};
	// Each malformed shape has exactly one message: empty components, an empty path, and a leading
	// or trailing slash.
	CCase const Cases[] = {
		{"//a", "Invalid path: An empty component found ('//')."},
		{"a//b", "Invalid path: An empty component found ('//')."},
		{"", "Invalid path: Empty path."},
		{"/a", "Invalid path: Path cannot start with '/'."},
		{"/", "Invalid path: Path cannot start with '/'."},
		{"a/", "Invalid path: Path cannot end with '/'."},
	};
	for (CCase const &Case : Cases)
	{
		// Creating and deleting give the same message for each case, so the path is checked before
		// any lookup is made.
		EXPECT_EQ(Case.m_pMessage, fg_FileError([&] { m_FS.f_CreateDirectory(Case.m_pPath); })) << Case.m_pPath;
		EXPECT_EQ(Case.m_pMessage, fg_FileError([&] { m_FS.f_DeleteFile(Case.m_pPath); })) << Case.m_pPath;
	}
	NContainer::TCVector<NStr::CStr> Names;
	// An empty path is refused by create and delete but accepted by f_EnumFiles, which lists the
	// root with it.
	EXPECT_EQ("", fg_FileError([&] { m_FS.f_EnumFiles("", Names); }));
	try
	{
		// A trailing slash in an enumeration path throws. The catch below checks the exception's
		// type name and its source file, not just its message.
		m_FS.f_EnumFiles("a/", Names);
		ADD_FAILURE();
	}
	catch (NFile::CExceptionFile const &_Exception)
	{
		EXPECT_STREQ("CExceptionFile", _Exception.f_GetTypeName());
		EXPECT_STREQ("dravinkel/file/source/dravinkel_file_dravinkelfs", _Exception.f_GetFile());
	}
	// The root, named by the empty path, is not an entry of any directory, so it is not found with
	// either mask bit.
	EXPECT_FALSE(m_FS.f_FileExists("", 0x21));
	// fg_CheckContainer returns an empty string when the container's structures are consistent.
	// Each test ends on that check.
	EXPECT_EQ("", fg_CheckContainer(m_Stream));
}

TEST_F(VirtualFSPath, RootDataOfTheEmbeddedImage)
{
	fg_WriteFile(m_FS, "ServiceIcon.png", "png");
	m_FS.f_CreateDirectory("Collations");
	m_FS.f_CreateDirectory("Translations");
	// The flush writes the root directory's data into the stream, so its raw bytes can be read
	// below.
	m_FS.f_Flush();
	std::uint8_t const *pData = m_Stream.f_GetData();
	// The 64-bit value at byte 64 of cluster 1 follows the root directory's data length: 28 + 3 *
	// 16 + 15 + 10 + 12 = 113.
	EXPECT_EQ(113u, fg_U64(pData + 1024 + 64));
	std::uint8_t const *pRootData = pData + 3 * 1024;
	// The entry count is the 32-bit value at byte 24. The first entry starts at byte 28, and its
	// name length word is at byte 36.
	EXPECT_EQ(3u, fg_U32(pRootData + 24));
	// The low bits hold 15, the length of "ServiceIcon.png", with the top bit set. The word at
	// byte 40 gives a unit size of 1 byte.
	EXPECT_EQ(0x8000000Fu, fg_U32(pRootData + 28 + 8));
	EXPECT_EQ(1u, fg_U32(pRootData + 28 + 12));
	EXPECT_EQ(0, std::memcmp(pRootData + 28 + 16, "ServiceIcon.png", 15));
	// The second entry starts 31 bytes after the first: a 16-byte header plus 15 name bytes. Its
	// length word holds 10 for "Collations".
	EXPECT_EQ(0x8000000Au, fg_U32(pRootData + 28 + 31 + 8));
	EXPECT_EQ(CList({"ServiceIcon.png", "Collations", "Translations"}), f_List(""));
	EXPECT_EQ("", fg_CheckContainer(m_Stream));
}

TEST_F(VirtualFSPath, OpenFlags)
{
	fg_WriteFile(m_FS, "x", "first");
	CVirtualFS::CFile Handle;
	m_FS.f_OpenFile(Handle, "x", CVirtualFS::mc_OpenFlag_Read);
	// The record cluster is noted so the test can see, after replacement, that the new record
	// reuses it.
	std::uint64_t OldRecord = Handle.f_GetInternal()->f_GetRecordCluster();
	Handle.f_Close();
	m_FS.f_SetCreationTime("x", NTime::CTime(5, 0));

	// Write without keep-contents replaces the file: new record, size 0, new times.
	m_FS.f_OpenFile(Handle, "x", CVirtualFS::mc_OpenFlag_Write);
	EXPECT_EQ(0u, Handle.f_GetInternal()->f_GetSize());
	// The old file's clusters went back to the free list, its record last: the new record takes it again.
	EXPECT_EQ(OldRecord, Handle.f_GetInternal()->f_GetRecordCluster());
	// A freshly replaced file has no data chain yet, so the field is 0.
	EXPECT_EQ(0u, Handle.f_GetInternal()->m_Record.m_FirstChain);
	Handle.f_Close();
	EXPECT_NE(5, m_FS.f_GetCreationTime("x").m_Seconds);

	fg_WriteFile(m_FS, "x", "second");
	m_FS.f_OpenFile(Handle, "x", CVirtualFS::mc_OpenFlag_Write | CVirtualFS::mc_OpenFlag_KeepContents);
	// With KeepContents the file keeps its 6 bytes of "second" instead of being emptied.
	EXPECT_EQ(6u, Handle.f_GetInternal()->f_GetSize());
	Handle.f_Close();

	EXPECT_EQ("File already exists",
		fg_FileError([&] { m_FS.f_OpenFile(Handle, "x", CVirtualFS::mc_OpenFlag_Write | CVirtualFS::mc_OpenFlag_DoNotOpenExisting); }));
	EXPECT_EQ("File not found or could not be created",
		fg_FileError([&] { m_FS.f_OpenFile(Handle, "missing", CVirtualFS::mc_OpenFlag_Write | CVirtualFS::mc_OpenFlag_DoNotCreate); }));
	EXPECT_EQ("File not found or could not be created", fg_FileError([&] { m_FS.f_OpenFile(Handle, "missing", CVirtualFS::mc_OpenFlag_Read); }));
	// A missing parent directory gives the same message as a missing file; the open does not
	// create the directory.
	EXPECT_EQ("File not found or could not be created", fg_FileError([&] { m_FS.f_OpenFile(Handle, "nodir/x", CVirtualFS::mc_OpenFlag_Write); }));
	m_FS.f_CreateDirectory("d");
	EXPECT_EQ("File is a directory and cannot be opened", fg_FileError([&] { m_FS.f_OpenFile(Handle, "d", CVirtualFS::mc_OpenFlag_Write); }));
	EXPECT_EQ("File is a directory and cannot be opened", fg_FileError([&] { m_FS.f_OpenFile(Handle, "d", CVirtualFS::mc_OpenFlag_Read); }));

	// Opening for writing clears attribute 0x40.
	m_FS.f_SetAttributes("x", 0x40 | 0x2);
	m_FS.f_OpenFile(Handle, "x", CVirtualFS::mc_OpenFlag_Write | CVirtualFS::mc_OpenFlag_KeepContents);
	Handle.f_Close();
	// 0x40 | 0x2 is 0x42. Opening for writing leaves only 0x2, and the data is unchanged because
	// KeepContents was given.
	EXPECT_EQ(0x2u, m_FS.f_GetAttributes("x"));
	EXPECT_EQ("second", fg_ReadFile(m_FS, "x"));
	m_FS.f_Flush();
	EXPECT_EQ("", fg_CheckContainer(m_Stream));
}

TEST_F(VirtualFSPath, DeleteRefusals)
{
	// The failed write must not create the missing parent directory as a side effect.
	EXPECT_EQ("File not found or could not be created", fg_FileError([&] { fg_WriteFile(m_FS, "d/f", "x"); }));
	EXPECT_FALSE(m_FS.f_Exists("d"));
	m_FS.f_CreateDirectory("d");
	fg_WriteFile(m_FS, "d/f", "data");
	// The free-cluster count taken here must be the same after all the refused deletes below.
	std::uint64_t Free = m_FS.f_GetRootHeader().m_FreeCount;
	{
		CVirtualFS::CFile Handle;
		m_FS.f_OpenFile(Handle, "d/f", CVirtualFS::mc_OpenFlag_Read);
		EXPECT_EQ("Cannot delete an open file", fg_FileError([&] { m_FS.f_DeleteFile("d/f"); }));
	}
	EXPECT_EQ("Cannot delete non-empty directory", fg_FileError([&] { m_FS.f_DeleteFile("d"); }));
	EXPECT_EQ("File not found", fg_FileError([&] { m_FS.f_DeleteFile("d/g"); }));
	// A missing parent directory is reported as a missing file.
	EXPECT_EQ("File not found", fg_FileError([&] { m_FS.f_DeleteFile("e/g"); }));
	EXPECT_EQ(CList({"f"}), f_List("d"));
	// None of the refusals above freed or used any clusters.
	EXPECT_EQ(Free, m_FS.f_GetRootHeader().m_FreeCount);

	m_FS.f_DeleteFile("d/f");
	m_FS.f_DeleteFile("d");
	EXPECT_EQ(CList(), f_List(""));
	// Once d is deleted, listing it throws rather than returning an empty list.
	EXPECT_EQ("No such directory", fg_FileError([&] { f_List("d"); }));
	m_FS.f_Flush();
	EXPECT_EQ("", fg_CheckContainer(m_Stream));
}

TEST_F(VirtualFSPath, DirectoriesAndTheirIds)
{
	m_FS.f_CreateDirectory("a/b/c");
	EXPECT_EQ(4u, m_FS.f_GetRootHeader().m_LastDirectoryId);
	// Creating a directory that already exists is not an error.
	m_FS.f_CreateDirectory("a/b"); // existing: accepted
	fg_WriteFile(m_FS, "a/f", "file");
	// An existing file in the middle of the path blocks creation.
	EXPECT_EQ("Failed to create directory", fg_FileError([&] { m_FS.f_CreateDirectory("a/f/x"); }));

	auto &Cache = m_FS.f_GetDirectoryCache();
	// f_GetDeepest stops at the longest prefix that is a directory. Here that is "a", because
	// "a/f" is a file.
	auto *pDeepest = Cache.f_GetDeepest("a/f/x");
	EXPECT_EQ("a", fg_Text(pDeepest->m_Path));
	Cache.f_Release(pDeepest);
	EXPECT_EQ(nullptr, Cache.f_GetDirectory("a/b/c/d"));
	auto *pC = Cache.f_GetDirectory("a/b/c");
	ASSERT_NE(nullptr, pC);
	EXPECT_EQ(4u, pC->m_DirectoryId);
	Cache.f_Release(pC);

	m_FS.f_Flush();
	EXPECT_EQ("", fg_CheckContainer(m_Stream));
	// Reopening reads ids and kinds from the container bytes, not from the first instance's cache.
	CVirtualFS Reopened;
	Reopened.f_Open(m_Stream);
	auto *pB = Reopened.f_GetDirectoryCache().f_GetDirectory("a/b");
	ASSERT_NE(nullptr, pB);
	EXPECT_EQ(3u, pB->m_DirectoryId);
	Reopened.f_GetDirectoryCache().f_Release(pB);
	// Mask 0x1 matches only directories and 0x20 only files. Each entry is checked against both
	// masks.
	EXPECT_TRUE(Reopened.f_FileExists("a/b", 0x1));
	EXPECT_FALSE(Reopened.f_FileExists("a/f", 0x1));
	EXPECT_TRUE(Reopened.f_FileExists("a/f", 0x20));
	EXPECT_FALSE(Reopened.f_FileExists("a/b", 0x20));
}

TEST_F(VirtualFSPath, RemovedEntriesShortenTheDirectory)
{
	for (char const *pName : {"one", "two", "three"})
		fg_WriteFile(m_FS, pName, pName);
	m_FS.f_Flush();
	// Three entries with 16-byte headers after the 28-byte start, plus the names of 3, 3 and 5
	// bytes, give 87.
	EXPECT_EQ(28u + 3 * 16 + 3 + 3 + 5, fg_U64(m_Stream.f_GetData() + 1024 + 64));
	m_FS.f_DeleteFile("two");
	m_FS.f_Flush();
	// With "two" gone, the length drops to 28 + 32 + 3 + 5 = 68: the entry is removed, not just
	// marked empty.
	EXPECT_EQ(28u + 2 * 16 + 3 + 5, fg_U64(m_Stream.f_GetData() + 1024 + 64));
	EXPECT_EQ(CList({"one", "three"}), f_List(""));
	EXPECT_EQ("", fg_CheckContainer(m_Stream));
}

TEST_F(VirtualFSPath, Rename)
{
	m_FS.f_CreateDirectory("dir/sub");
	fg_WriteFile(m_FS, "dir/sub/f", "inner");
	m_FS.f_CreateDirectory("other");
	fg_WriteFile(m_FS, "a", "alpha");

	// Moving a directory below itself is refused before anything changes.
	EXPECT_EQ("Cannot rename, destination location inside source directory", fg_FileError([&] { m_FS.f_RenameFile("dir", "dir/x"); }));
	// Renaming a name onto itself is refused with the same message.
	EXPECT_EQ("Cannot rename, destination location inside source directory", fg_FileError([&] { m_FS.f_RenameFile("a", "a"); }));
	EXPECT_EQ("Cannot rename, destination name already exists", fg_FileError([&] { m_FS.f_RenameFile("a", "other"); }));
	EXPECT_EQ("Cannot rename, source file not found", fg_FileError([&] { m_FS.f_RenameFile("missing", "b"); }));
	EXPECT_EQ("Cannot rename, destination directory not found", fg_FileError([&] { m_FS.f_RenameFile("a", "b/c"); }));
	EXPECT_EQ("alpha", fg_ReadFile(m_FS, "a"));
	// A name that only begins with the source's is another name.
	m_FS.f_RenameFile("a", "ab");
	EXPECT_EQ("alpha", fg_ReadFile(m_FS, "ab"));
	m_FS.f_RenameFile("ab", "a");
	// Renaming the directory there and back checks that its contents follow it both ways.
	m_FS.f_RenameFile("dir", "dir2");
	EXPECT_EQ("inner", fg_ReadFile(m_FS, "dir2/sub/f"));
	m_FS.f_RenameFile("dir2", "dir");

	m_FS.f_RenameFile("a", "other/b");
	EXPECT_EQ("alpha", fg_ReadFile(m_FS, "other/b"));
	EXPECT_FALSE(m_FS.f_Exists("a"));

	// The directory moves with everything below it, also what the cache held under the old paths.
	EXPECT_EQ("inner", fg_ReadFile(m_FS, "dir/sub/f"));
	m_FS.f_RenameFile("dir", "other/dir");
	EXPECT_EQ("inner", fg_ReadFile(m_FS, "other/dir/sub/f"));
	// fg_ReadFile returns "<unreadable>" when the read fails, so the old path must no longer reach
	// the file.
	EXPECT_EQ("<unreadable>", fg_ReadFile(m_FS, "dir/sub/f"));
	EXPECT_EQ("No such directory", fg_FileError([&] { f_List("dir/sub"); }));
	EXPECT_EQ(CList({"f"}), f_List("other/dir/sub"));
	fg_WriteFile(m_FS, "other/dir/sub/g", "new");
	m_FS.f_Flush();
	std::map<std::string, std::string> Files;
	// Passing the map makes the check collect every file's path and contents. The comparison then
	// proves exactly three files remain.
	EXPECT_EQ("", fg_CheckContainer(m_Stream, &Files));
	EXPECT_EQ((std::map<std::string, std::string>{{"other/b", "alpha"}, {"other/dir/sub/f", "inner"}, {"other/dir/sub/g", "new"}}), Files);

	CVirtualFS Reopened;
	Reopened.f_Open(m_Stream);
	auto *pSub = Reopened.f_GetDirectoryCache().f_GetDirectory("other/dir/sub");
	ASSERT_NE(nullptr, pSub);
	auto *pDir = Reopened.f_GetDirectoryCache().f_GetDirectory("other/dir");
	// The moved directory's file record names its new parent.
	CVirtualFS::CFileInternal *pRecord = Reopened.fp_OpenFileInternal(pDir->m_RecordCluster);
	auto *pOther = Reopened.f_GetDirectoryCache().f_GetDirectory("other");
	// The parent id stored in the moved directory's record must equal the new parent's directory
	// id.
	EXPECT_EQ(pOther->m_DirectoryId, pRecord->m_Record.m_ParentId);
	Reopened.fp_ReleaseFileInternal(pRecord);
	for (auto *pDirectory : {pSub, pDir, pOther})
		Reopened.f_GetDirectoryCache().f_Release(pDirectory);
}

TEST_F(VirtualFSPath, AttributesAndTimes)
{
	fg_WriteFile(m_FS, "f", "x");
	m_FS.f_CreateDirectory("d");
	EXPECT_EQ(0u, m_FS.f_GetAttributes("f"));
	// A directory reports attribute 0x1 without it being set.
	EXPECT_EQ(1u, m_FS.f_GetAttributes("d"));
	m_FS.f_SetAttributes("f", 0x1 | 0x4);
	m_FS.f_SetAttributes("d", 0);
	EXPECT_EQ(0x4u, m_FS.f_GetAttributes("f"));
	EXPECT_EQ(0x1u, m_FS.f_GetAttributes("d"));
	EXPECT_EQ("No such file or directory", fg_FileError([&] { m_FS.f_GetAttributes("g"); }));
	EXPECT_EQ("No such file or directory", fg_FileError([&] { m_FS.f_SetWriteTime("g", NTime::CTime(1, 2)); }));

	NTime::CTime Created = m_FS.f_GetCreationTime("f");
	// At creation, the creation, access and write times match; the test compares the seconds of
	// one pair and the fractions of the other.
	EXPECT_TRUE(Created.m_Seconds == m_FS.f_GetAccessTime("f").m_Seconds && Created.m_Fraction == m_FS.f_GetWriteTime("f").m_Fraction);
	m_FS.f_SetAccessTime("f", NTime::CTime(100, 7));
	// A negative seconds value must survive storage and reopening.
	m_FS.f_SetWriteTime("f", NTime::CTime(-200, 9));
	fg_WriteFile(m_FS, "other", "y");
	m_FS.f_Flush();
	CVirtualFS Reopened;
	Reopened.f_Open(m_Stream);
	EXPECT_EQ(100, Reopened.f_GetAccessTime("f").m_Seconds);
	EXPECT_EQ(7u, Reopened.f_GetAccessTime("f").m_Fraction);
	EXPECT_EQ(-200, Reopened.f_GetWriteTime("f").m_Seconds);
	// Setting the access and write times leaves the creation time unchanged.
	EXPECT_EQ(Created.m_Seconds, Reopened.f_GetCreationTime("f").m_Seconds);
	EXPECT_EQ(0x4u, Reopened.f_GetAttributes("f"));
}

TEST(VirtualFSWildcard, MatchWithoutBacktracking)
{
	struct CCase
	{
		char const *m_pName;
		char const *m_pPattern;
		bool m_bMatch;
	};
	// The cases describe one left-to-right pass. A star stops at the first name character equal to
	// the pattern character after it and never retries, so "a.b.hcl" fails "*.hcl" and "abc" fails
	// "*?". Letters compare without case, also UTF-8 ones.
	CCase const Cases[] = {
		{"0x0409.hcl", "*.hcl", true},
		{"a.b.hcl", "*.hcl", false},
		{"ABC.HCL", "*.hcl", true},
		{"abc", "*", true},
		{"", "*", true},
		{"", "", true},
		{"abc", "a?c", true},
		{"abc", "a??c", false},
		{"abc", "ab", false},
		{"abc", "abc*", true},
		{"abc", "abc**", false},
		{"abc", "a*", true},
		{"abc", "*?", false},
		{"a?", "*?", true},
		{"\xC3\xA9t\xC3\xA9", "\xC3\x89T*", true},
		{"readme", "read*e", true},
		{"readmex", "read*e", false},
	};
	for (CCase const &Case : Cases)
		EXPECT_EQ(Case.m_bMatch, CVirtualFS::fs_MatchWildcard(Case.m_pName, Case.m_pPattern)) << Case.m_pName << " ~ " << Case.m_pPattern;
}

TEST_F(VirtualFSPath, FindFiles)
{
	m_FS.f_CreateDirectory("Translations");
	for (char const *pName : {"Translations/0x0409.hcl", "Translations/0x0407.hcl", "Translations/0x040c.hcl", "Translations/0x0410.hcl", "Translations/a.b.hcl",
			 "Translations/readme.txt"})
		fg_WriteFile(m_FS, pName, "t");
	m_FS.f_CreateDirectory("Translations/old.hcl");
	fg_WriteFile(m_FS, "Translations/old.hcl/0x0409.hcl", "o");
	// Without recursion and with files only, a.b.hcl, readme.txt and the old.hcl directory are
	// left out. Matches come in creation order.
	EXPECT_EQ(CList({"Translations/0x0409.hcl", "Translations/0x0407.hcl", "Translations/0x040c.hcl", "Translations/0x0410.hcl"}),
		f_Find("Translations/*.hcl", 0x20, false));
	// A matching directory's matches follow it directly; directories show with mask 0x1.
	EXPECT_EQ(CList({"Translations/0x0409.hcl", "Translations/0x0407.hcl", "Translations/0x040c.hcl", "Translations/0x0410.hcl", "Translations/old.hcl",
				  "Translations/old.hcl/0x0409.hcl"}),
		f_Find("Translations/*.hcl", 0x21, true));
	// Only directories are asked for at the root, so just Translations is returned.
	EXPECT_EQ(CList({"Translations"}), f_Find("*", 0x1, false));
	// A missing start directory yields an empty result, not an error.
	EXPECT_EQ(CList(), f_Find("Missing/*", 0x21, true));
}

TEST_F(VirtualFSPath, DamagedDirectoryData)
{
	m_FS.f_CreateDirectory("d");
	fg_WriteFile(m_FS, "d/name", "x");
	m_FS.f_Flush();
	std::uint64_t DataCluster = 0;
	{
		auto *pDirectory = m_FS.f_GetDirectoryCache().f_GetDirectory("d");
		CVirtualFS::CFileInternal *pFile = m_FS.fp_OpenFileInternal(pDirectory->m_RecordCluster);
		std::uint64_t Position = 0;
		DataCluster = pFile->f_GetDataCluster(Position);
		m_FS.fp_ReleaseFileInternal(pFile);
		m_FS.f_GetDirectoryCache().f_Release(pDirectory);
	}
	// m_FS is reattached to the same stream so it holds nothing cached from d while d's bytes are
	// patched below.
	m_FS.f_Open(m_Stream);
	std::uint8_t *pData = m_Stream.f_GetData() + DataCluster * 1024;
	// The clean cluster is saved so each case can restore it before the next.
	std::string Saved(reinterpret_cast<char const *>(pData), 1024);
	{
		// An entry count larger than the data can hold is refused, and the directory is never written back from
		// what could be read of it: its entries survive a write into it.
		fg_SetU32(pData + 24, 1000);
		std::string Damaged(reinterpret_cast<char const *>(pData), 1024);
		{
			CVirtualFS FS;
			FS.f_Open(m_Stream);
			NContainer::TCVector<NStr::CStr> Names;
			EXPECT_EQ("Directory data corrupt", fg_FileError([&] { FS.f_EnumFiles("d", Names); }));
			EXPECT_EQ("Directory data corrupt", fg_FileError([&] { fg_WriteFile(FS, "d/new", "y"); }));
			FS.f_Flush();
		}
		// The damaged bytes are the same after the flush, so the refused write left d's data
		// untouched.
		EXPECT_EQ(Damaged, std::string(reinterpret_cast<char const *>(pData), 1024));
		std::memcpy(pData, Saved.data(), 1024);
	}
	struct CCase
	{
		umint m_Offset;
		std::uint32_t m_Value;
	};
	// A name length far beyond the data, an unknown unit size, a zero byte inside a name.
	CCase const Cases[] = {{28 + 8, 0x80000000u | 0x3FFFFFFF}, {28 + 12, 3}, {28 + 16, 0x6E006E00}};
	for (CCase const &Case : Cases)
	{
		fg_SetU32(pData + Case.m_Offset, Case.m_Value);
		CVirtualFS FS;
		FS.f_Open(m_Stream);
		// Damage inside d's data fails lookups of d's entries, while d itself is still found
		// through the intact root data.
		EXPECT_EQ("Directory data corrupt", fg_FileError([&] { FS.f_Exists("d/name"); })) << Case.m_Offset;
		EXPECT_TRUE(FS.f_Exists("d"));
		std::memcpy(pData, Saved.data(), 1024);
	}
	CVirtualFS FS;
	FS.f_Open(m_Stream);
	// After the last restore, the original entry reads again, so the patches left no trace.
	EXPECT_EQ("x", fg_ReadFile(FS, "d/name"));
}

TEST_F(VirtualFSPath, TruncatedContainerSaysSoWithItsName)
{
	m_FS.f_CreateDirectory("late");
	fg_WriteFile(m_FS, "late/f", "x");
	m_FS.f_Flush();
	std::uint64_t Cluster = f_DirectoryDataCluster("late");
	m_FS.f_Open(m_Stream);
	// The container loses its tail from the directory's data on.
	m_Stream.f_SetLength(mint(Cluster * 1024));
	CVirtualFS FS;
	// The name given here appears in the message, which also reports the end byte, the cluster and
	// the cluster size.
	FS.f_SetContainerName("C:/Backups/Database");
	FS.f_Open(m_Stream);
	EXPECT_EQ("Container C:/Backups/Database is truncated: it ends at byte " + std::to_string(Cluster * 1024) + ", before cluster "
			+ std::to_string(Cluster) + " (1024 bytes each)",
		fg_FileError([&] { FS.f_Exists("late/f"); }));
}

TEST_F(VirtualFSPath, DirectoryReachedAgainOnItsOwnPathIsRefusedByEveryWalk)
{
	m_FS.f_CreateDirectory("a/b/c");
	fg_WriteFile(m_FS, "a/b/c/f", "x");
	m_FS.f_Flush();
	// The first entry of a directory pointed back at the root, at its parent, at itself.
	struct CCase
	{
		char const *m_pDirectory;
		char const *m_pTarget;
	};
	// The first entry of a, of a/b and of a/b/c is pointed in turn at the root, at a, and at a/b/c
	// itself.
	CCase const Cases[] = {{"a", ""}, {"a/b", "a"}, {"a/b/c", "a/b/c"}};
	for (CCase const &Case : Cases)
	{
		// The entry's first 8 bytes, at byte 28 of the directory data, hold the record cluster of
		// the entry's target.
		std::uint8_t *pEntry = m_Stream.f_GetData() + f_DirectoryDataCluster(Case.m_pDirectory) * 1024 + 28;
		std::uint64_t Saved = fg_U64(pEntry);
		fg_SetU64(pEntry, f_RecordCluster(Case.m_pTarget));
		{
			CVirtualFS FS;
			FS.f_Open(m_Stream);
			NContainer::TCVector<NStr::CStr> Paths;
			// A recursive find, a tree copy into a second container and a recursive delete must
			// each detect the loop and throw, not walk forever.
			EXPECT_EQ("Directory data corrupt", fg_FileError([&] { FS.f_FindFiles(Paths, "*", 0x21, true); })) << Case.m_pDirectory;
			NFile::CFileSystemInterface_VirtualFS Source(FS);
			NStream::CBinaryStreamMemory CopyStream;
			CVirtualFS Copy;
			Copy.f_Create(CopyStream, 1024);
			NFile::CFileSystemInterface_VirtualFS Destination(Copy);
			EXPECT_EQ("Directory data corrupt", fg_FileError([&] { Source.f_CopyTree("", Destination, 0, {}, nullptr, nullptr); }))
				<< Case.m_pDirectory;
			EXPECT_EQ("Directory data corrupt", fg_FileError([&] { Source.f_DeleteDirectoryRecursive("a", false); })) << Case.m_pDirectory;
		}
		// Restoring the saved cluster number undoes the patch before the next case.
		fg_SetU64(pEntry, Saved);
	}
	CVirtualFS FS;
	FS.f_Open(m_Stream);
	EXPECT_EQ("x", fg_ReadFile(FS, "a/b/c/f"));
}

TEST_F(VirtualFSPath, NamesInOtherStoredForms)
{
	// Entries written by another writer as UTF-16 units or as 8-bit text of kind 1 read as UTF-8 names.
	m_FS.f_CreateDirectory("d");
	fg_WriteFile(m_FS, "d/ab", "x");
	m_FS.f_Flush();
	auto *pDirectory = m_FS.f_GetDirectoryCache().f_GetDirectory("d");
	CVirtualFS::CFileInternal *pFile = m_FS.fp_OpenFileInternal(pDirectory->m_RecordCluster);
	std::uint64_t Record = pDirectory->m_Entries[0].m_Cluster;
	// 28 header bytes, one 16-byte entry header, and 6 bytes for three 16-bit name units.
	std::uint8_t Data[28 + 16 + 6] = {};
	// The directory id is stored at byte 16 of its data, and the entry count of 1 at byte 24.
	fg_SetU64(Data + 16, pDirectory->m_DirectoryId);
	fg_SetU32(Data + 24, 1);
	fg_SetU64(Data + 28, Record);
	// The length word holds 3 units without the top bit, and the unit size word at byte 40 is 2.
	fg_SetU32(Data + 36, 3);
	fg_SetU32(Data + 40, 2);
	// Three little-endian 16-bit units; the middle one, 0xE9, reads back as the UTF-8 bytes C3 A9.
	std::uint8_t const Units[] = {'a', 0, 0xE9, 0, 'b', 0};
	std::memcpy(Data + 44, Units, 6);
	pFile->f_Write(Data, 0, sizeof(Data));
	// The length is set to exactly 50 bytes, the size of the data written above.
	pFile->f_SetLength(sizeof(Data));
	m_FS.fp_ReleaseFileInternal(pFile);
	m_FS.f_GetDirectoryCache().f_Release(pDirectory);
	m_FS.f_Flush();
	CVirtualFS FS;
	FS.f_Open(m_Stream);
	NContainer::TCVector<NStr::CStr> Names;
	FS.f_EnumFiles("d", Names);
	ASSERT_EQ(1, Names.f_GetLen());
	EXPECT_EQ("a\xC3\xA9" "b", fg_Text(Names[0]));
	EXPECT_EQ("x", fg_ReadFile(FS, "d/a\xC3\xA9" "b"));
}

TEST_F(VirtualFSPath, StreamOverAFile)
{
	NFile::CBinaryStreamVirtualFSFile Closed;
	EXPECT_FALSE(Closed.f_IsValid());
	EXPECT_EQ("File is not open", fg_FileError([&] { Closed.f_GetLength(); }));
	EXPECT_EQ("File is not open", fg_FileError([&] { Closed.f_SetPosition(0); }));
	// The stream reports its mint size and byte order even when no file is attached.
	EXPECT_EQ(4u, Closed.f_GetMintSize());
	EXPECT_EQ(1u, Closed.f_GetByteOrder());
	{
		NFile::CBinaryStreamVirtualFSFile Stream;
		m_FS.f_OpenFile(Stream.m_File, "s", CVirtualFS::mc_OpenFlag_Write);
		EXPECT_TRUE(Stream.f_IsValid());
		Stream.f_FeedBytes("0123456789", 10);
		EXPECT_TRUE(Stream.f_IsAtEndOfStream());
		// Moving -4 from the end of a 10-byte file puts the position at 6.
		Stream.f_SetPositionFromEnd(-4);
		EXPECT_EQ(6, Stream.f_GetPosition());
		char Back[4];
		Stream.f_ConsumeBytes(Back, 4);
		EXPECT_EQ(0, std::memcmp(Back, "6789", 4));
		EXPECT_EQ("Read would read past end of file", fg_FileError([&] { Stream.f_ConsumeBytes(Back, 1); }));
		// Valid read positions run from 0 to 9 for a 10-byte file; -1 and the length itself are
		// refused.
		EXPECT_TRUE(Stream.f_IsValidReadPosition(9));
		EXPECT_FALSE(Stream.f_IsValidReadPosition(10));
		EXPECT_FALSE(Stream.f_IsValidReadPosition(-1));
		// Beyond the end: the write extends the file.
		Stream.f_SetPosition(3000);
		Stream.f_FeedBytes("end", 3);
		// Writing 3 bytes at 3000 grows the file from 10 to 3003 bytes.
		EXPECT_EQ(3003, Stream.f_GetLength());
		Stream.f_AddPosition(-3);
		Stream.f_ConsumeBytes(Back, 3);
		EXPECT_EQ(0, std::memcmp(Back, "end", 3));
		Stream.f_Flush(false);
		Stream.f_SetPosition(2);
		Stream.f_ConsumeBytes(Back, 2);
		EXPECT_EQ(0, std::memcmp(Back, "23", 2));
		Stream.f_SetLength(5);
		EXPECT_EQ(5, Stream.f_GetLength());

		// A reattached file system detaches the stream.
		m_FS.f_Open(m_Stream);
		EXPECT_FALSE(Stream.f_IsValid());
		EXPECT_EQ("File is not open", fg_FileError([&] { Stream.f_ConsumeBytes(Back, 1); }));
	}
	EXPECT_EQ("01234", fg_ReadFile(m_FS, "s"));
	m_FS.f_Flush();
	EXPECT_EQ("", fg_CheckContainer(m_Stream));
}

TEST_F(VirtualFSPath, StreamOutlivingItsFileSystem)
{
	// The stream is declared outside the block so it outlives the container and the file system it
	// was opened on.
	NFile::CBinaryStreamVirtualFSFile Stream;
	{
		NStream::CBinaryStreamMemory Memory;
		CVirtualFS FS;
		FS.f_Create(Memory, 1024);
		FS.f_OpenFile(Stream.m_File, "s", CVirtualFS::mc_OpenFlag_Write);
		Stream.f_FeedBytes("abc", 3);
	}
	// Destroying the file system detaches the stream's file, so the stream is no longer valid.
	EXPECT_FALSE(Stream.f_IsValid());
}
