// The file-system interface: its default operations (through the virtual-file-system implementation, which keeps
// most of them), the disk implementation, and the tree copy between file systems.
#include "FileTestSupport.h"

#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/file/source/FileSystemDisk.h"
#include "dravinkel/file/source/FileSystemVirtualFS.h"
#include "dravinkel/file/source/VirtualFS.h"
#include "dravinkel/stream/source/BinaryStreamMemory.h"

#include <algorithm>

using namespace NDvk;
using namespace NFileTest;
using NDvk::NFile::CFile;

namespace
{
	// Copies the text's bytes into a byte vector. An empty text skips the memcpy and leaves the
	// length at zero.
	NContainer::TCVector<std::uint8_t> fg_Bytes(std::string const &_Text)
	{
		NContainer::TCVector<std::uint8_t> Result;
		if (!_Text.empty())
		{
			Result.f_SetLen(mint(_Text.size()));
			std::memcpy(Result.f_GetArray(), _Text.data(), _Text.size());
		}
		return Result;
	}
	// Reads the vector back as text of exactly f_GetLen bytes, so bytes of any value, zero
	// included, survive.
	std::string fg_String(NContainer::TCVector<std::uint8_t> const &_Data)
	{
		return std::string(reinterpret_cast<char const *>(_Data.f_GetArray()), size_t(_Data.f_GetLen()));
	}
	// Copies and sorts the listing, so tests can compare against a fixed order whatever order the
	// search returns.
	std::vector<std::string> fg_Sorted(NContainer::TCVector<CStr> const &_Paths)
	{
		std::vector<std::string> Result;
		for (auto const &Path : _Paths)
			Result.push_back(fg_Std(Path));
		std::sort(Result.begin(), Result.end());
		return Result;
	}

	// A container in memory with 1 KB clusters and the interface over it.
	class CMemoryFS
	{
	public:
		// The body runs after all three members are built, so m_FS is already bound to m_VirtualFS
		// when f_Create sets up the container in the stream with 1024-byte clusters.
		CMemoryFS()
		{
			m_VirtualFS.f_Create(m_Stream, 1024);
		}
		NStream::CBinaryStreamMemory m_Stream;
		NFile::CVirtualFS m_VirtualFS;
		// Declared after m_VirtualFS, so its initializer receives a constructed object. Moving it
		// above would bind it to a member not yet built.
		NFile::CFileSystemInterface_VirtualFS m_FS{m_VirtualFS};
	};

	class CProgress : public NFile::ICFileSystemCopyProgress
	{
	public:
		// Adds each step's bytes and keeps the copy going while the step count stays below
		// m_AbortAt. With m_AbortAt at 1, the first step already returns false.
		bool f_Step(mint _Bytes) override
		{
			m_Done += _Bytes;
			++m_nSteps;
			return m_nSteps < m_AbortAt;
		}
		void f_Begin(mint _Total) override
		{
			m_Total = _Total;
		}
		void f_End() override
		{
			m_bEnded = true;
		}
		mint m_Done = 0;
		// Stays at -1 until f_Begin reports a total, so a test can tell whether f_Begin ran.
		mint m_Total = -1;
		int m_nSteps = 0;
		// Large enough that no copy in these tests aborts unless a test lowers it.
		int m_AbortAt = 1 << 30;
		bool m_bEnded = false;
	};
}

TEST(FileSystemDefaults, WholeFilesTextHashAndTrees)
{
	CMemoryFS Memory;
	auto &FS = Memory.m_FS;
	EXPECT_TRUE(FS.f_IsValid());

	FS.f_CreateDirectory("d/sub");
	FS.f_WriteFile(fg_Bytes("hello"), "d/a.txt");
	EXPECT_EQ("hello", fg_String(FS.f_ReadFile("d/a.txt")));
	EXPECT_EQ(5, FS.f_GetFileSize("d/a.txt"));

	// A copy without the implementation's own ends in a plain byte copy through two streams.
	FS.f_CopyFile("d/a.txt", "d/b.txt");
	EXPECT_EQ("hello", fg_String(FS.f_ReadFile("d/b.txt")));

	std::uint8_t Digest[16];
	FS.f_GetFileHash("d/a.txt", Digest);
	std::uint8_t const Expected[16] = {0x5d, 0x41, 0x40, 0x2a, 0xbc, 0x4b, 0x2a, 0x76, 0xb9, 0x71, 0x9d, 0x91, 0x10, 0x17, 0xc5, 0x92};
	EXPECT_EQ(0, std::memcmp(Expected, Digest, 16));

	FS.f_WriteStringToFile("d/t.txt", "text", true);
	// With true the write puts three bytes before the text. The string read gives the text without
	// them.
	EXPECT_EQ("\xEF\xBB\xBFtext", fg_String(FS.f_ReadFile("d/t.txt")));
	EXPECT_EQ("text", fg_Std(FS.f_ReadStringFromFile("d/t.txt", false)));

	EXPECT_TRUE(FS.f_IsFileContentEqual(fg_Bytes("hello"), "d/a.txt"));
	EXPECT_FALSE(FS.f_IsFileContentEqual(fg_Bytes("hellO"), "d/a.txt"));
	// A missing file compares unequal instead of throwing.
	EXPECT_FALSE(FS.f_IsFileContentEqual(fg_Bytes("hello"), "d/missing"));
	// Equal content returns false. A longer content and then a shorter one both count as changes,
	// and the read below shows the shorter write leaves none of the longer tail.
	EXPECT_FALSE(FS.f_WriteFileIfChanged(fg_Bytes("hello"), "d/a.txt", NTime::CTime(), 0));
	EXPECT_TRUE(FS.f_WriteFileIfChanged(fg_Bytes("longer text"), "d/a.txt", NTime::CTime(), 0));
	EXPECT_TRUE(FS.f_WriteFileIfChanged(fg_Bytes("hi"), "d/a.txt", NTime::CTime(), 0));
	EXPECT_EQ("hi", fg_String(FS.f_ReadFile("d/a.txt")));
	// The first copy creates c.txt; the second finds equal content and returns false.
	EXPECT_TRUE(FS.f_CopyFileIfChanged("d/b.txt", "d/c.txt", true));
	EXPECT_FALSE(FS.f_CopyFileIfChanged("d/b.txt", "d/c.txt", true));

	FS.f_WriteFile(fg_Bytes("x"), "d/sub/x.txt");
	// With mask 0x21 and the recursive flag, the listing holds the directory sub as well as sub's
	// file, all relative to d.
	EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt", "c.txt", "sub", "sub/x.txt", "t.txt"}),
		fg_Sorted(FS.f_FindFilesRelative("d/*", 0x21, true, false)));

	// The .txt files of d land in e, so e/b.txt survives the recursive delete of d below.
	FS.f_CopyMatchingFiles("d/*.txt", "e", false, true, 0x20);
	EXPECT_EQ("hello", fg_String(FS.f_ReadFile("e/b.txt")));

	FS.f_DeleteDirectoryRecursive("d", false);
	EXPECT_FALSE(FS.f_FileExists("d", 0x21));
	EXPECT_TRUE(FS.f_FileExists("e/b.txt", 0x20));

	// The defaults of the link operations.
	EXPECT_EQ("Not implemented", fg_Message<NException::CException>([&] { FS.f_CreateHardLink("e/b.txt", "e/h"); }));
	// Hard links fall back to a default that throws "Not implemented", and the privilege check
	// answers false.
	EXPECT_FALSE(FS.f_HasSymbolicLinkPrivilege(0x1, 0));
}

TEST(FileSystemVirtualFS, LinksSpaceAndFailures)
{
	CMemoryFS Memory;
	auto &FS = Memory.m_FS;
	// The link keeps its target as text. Resolving returns it, its attributes carry 0x2, and
	// reading it as a file gives the target behind the three-byte prefix.
	FS.f_CreateSymbolicLink("C:/Some/Target", "l", 0, 0);
	EXPECT_EQ("C:/Some/Target", fg_Std(FS.f_ResolveSymbolicLink("l")));
	EXPECT_NE(0u, FS.f_GetAttributes("l") & 0x2);
	EXPECT_EQ("\xEF\xBB\xBF" "C:/Some/Target", fg_String(FS.f_ReadFile("l")));

	auto const &Header = Memory.m_VirtualFS.f_GetRootHeader();
	// Free space is the free cluster count times the 1024-byte cluster size from CMemoryFS. Used
	// space is the whole stream's length.
	EXPECT_EQ(mint(Header.m_FreeCount * 1024), FS.f_GetFreeSpace(""));
	EXPECT_EQ(Memory.m_Stream.f_GetLength(), FS.f_GetUsedSpace(""));

	FS.f_CreateDirectory("dir");
	FS.f_WriteFile(fg_Bytes("x"), "dir/x");
	// Deleting a directory that still holds a file throws.
	EXPECT_NE("<no exception>", fg_Message<NFile::CExceptionFile>([&] { FS.f_DeleteDirectory("dir"); }));
	// A whole-file read of a missing file returns an empty vector, while the string read below
	// throws.
	EXPECT_EQ(0, FS.f_ReadFile("missing").f_GetLen());
	EXPECT_NE("<no exception>", fg_Message<NFile::CExceptionFile>([&] { FS.f_ReadStringFromFile("missing", false); }));

	NFile::CVirtualFS Unopened;
	NFile::CFileSystemInterface_VirtualFS Invalid(Unopened);
	// Over a container that was never created, the interface reports itself invalid, and the next
	// check expects used space 0.
	EXPECT_FALSE(Invalid.f_IsValid());
	EXPECT_EQ(0, Invalid.f_GetUsedSpace(""));
}

using FileSystemDisk = CScratchDirectory;

TEST_F(FileSystemDisk, Slots)
{
	NFile::CFileSystemInterface_Disk FS;
	f_Create("a", "AAAA");
	f_Create("b", "B");
	// CopyFile replaces the existing b; CopyFileContents below creates c.
	FS.f_CopyFile(f_Path("a"), f_Path("b"));
	EXPECT_EQ("AAAA", f_Contents("b"));
	FS.f_CopyFileContents(f_Path("a"), f_Path("c"));
	EXPECT_EQ("AAAA", f_Contents("c"));
	EXPECT_EQ(4, FS.f_GetFileSize(f_Path("a")));

	// A directory link without a target as given may become a junction: no need to ask the system.
	EXPECT_TRUE(FS.f_HasSymbolicLinkPrivilege(0x1, 0));
	// With 0x1 as the second argument the answer must match the system's; with 0 it is true
	// without asking.
	EXPECT_EQ(NSys::fg_HasSymbolicLinkPrivilege(), FS.f_HasSymbolicLinkPrivilege(0x1, 0x1));

	// An unchanged write leaves the write time alone; a changed one applies it.
	NTime::CTime Old = NTime::fg_MakeTime(2011, 2, 3, 4, 5.0);
	NTime::CTime New = NTime::fg_MakeTime(2020, 2, 3, 4, 5.0);
	FS.f_SetWriteTime(f_Path("a"), Old);
	// The content is equal, so the write time stays Old although New is given.
	EXPECT_FALSE(FS.f_WriteFileIfChanged(fg_Bytes("AAAA"), f_Path("a"), New, 0));
	EXPECT_EQ(Old.m_Seconds, FS.f_GetWriteTime(f_Path("a")).m_Seconds);
	EXPECT_TRUE(FS.f_WriteFileIfChanged(fg_Bytes("A2"), f_Path("a"), New, 0));
	EXPECT_EQ(New.m_Seconds, FS.f_GetWriteTime(f_Path("a")).m_Seconds);

	// Attributes and times of a directory.
	FS.f_CreateDirectory(f_Path("d/e"));
	// Within mask 0x21, the directory shows 0x1 and not 0x20.
	EXPECT_EQ(0x1u, FS.f_GetAttributes(f_Path("d")) & 0x21);
	FS.f_SetWriteTime(f_Path("d"), Old);
	EXPECT_EQ(Old.m_Seconds, FS.f_GetWriteTime(f_Path("d")).m_Seconds);

	// Relative search whatever the pattern's form.
	f_Create("d/e/f", "F");
	EXPECT_EQ((std::vector<std::string>{"e", "e/f"}), fg_Sorted(FS.f_FindFilesRelative(f_Path("d/*"), 0x21, true, false)));
	// A pattern containing .. gives the same relative names as the direct pattern.
	EXPECT_EQ((std::vector<std::string>{"e", "e/f"}), fg_Sorted(FS.f_FindFilesRelative(m_Dir + "/d/e/../*", 0x21, true, false)));

	auto pStream = FS.f_OpenFile(f_Path("s"), 0x1188);
	pStream->f_FeedBytes("xyz", 3);
	// The stream is released before the file is read through another path, and the check expects
	// the three bytes on disk.
	pStream = nullptr;
	EXPECT_EQ("xyz", f_Contents("s"));
}

namespace
{
	// The source directory is named the same in both file systems: a copy from a disk directory into a container
	// whose paths are relative goes through a view of the disk rooted there.
	class CRootedDisk : public NFile::CFileSystemInterface_Disk
	{
	public:
		explicit CRootedDisk(CStr const &_Root) : m_Root(_Root) {}
		// An empty path maps to the root itself and any other path to root + "/" + path, so "db"
		// becomes m_Root/db.
		CStr f_Full(CStr const &_Path) { return _Path.f_IsEmpty() ? m_Root : m_Root + "/" + _Path; }
		NContainer::TCVector<CStr> f_ListDirectory(CStr const &_Path) override { return NFile::CFileSystemInterface_Disk::f_ListDirectory(f_Full(_Path)); }
		std::uint32_t f_GetAttributes(CStr const &_Path) override { return NFile::CFileSystemInterface_Disk::f_GetAttributes(f_Full(_Path)); }
		NFile::CFileSystemStream f_OpenFile(CStr const &_Path, std::uint32_t _Flags) override
		{
			return NFile::CFileSystemInterface_Disk::f_OpenFile(f_Full(_Path), _Flags);
		}
		mint f_GetFileSize(CStr const &_Path) override { return NFile::CFileSystemInterface_Disk::f_GetFileSize(f_Full(_Path)); }
		NTime::CTime f_GetCreationTime(CStr const &_Path) override { return NFile::CFileSystemInterface_Disk::f_GetCreationTime(f_Full(_Path)); }
		NTime::CTime f_GetAccessTime(CStr const &_Path) override { return NFile::CFileSystemInterface_Disk::f_GetAccessTime(f_Full(_Path)); }
		NTime::CTime f_GetWriteTime(CStr const &_Path) override { return NFile::CFileSystemInterface_Disk::f_GetWriteTime(f_Full(_Path)); }
		NFile::CFileTimes f_GetTimes(CStr const &_Path) override { return NFile::CFileSystemInterface_Disk::f_GetTimes(f_Full(_Path)); }
		// Fixed so the tree copy's total can be recognised: the test below expects f_Begin to
		// receive 12345.
		mint f_GetUsedSpace(CStr const &) override { return 12345; }
		CStr m_Root;
	};
}

using FileSystemTreeCopy = CScratchDirectory;

TEST_F(FileSystemTreeCopy, DiskIntoVirtualFS)
{
	NFile::CFileSystemInterface_Disk Disk;
	CMemoryFS Memory;
	CreateDirectoryW(f_WindowsPath("db").f_GetStr(), nullptr);
	f_Create("db/a", "AAAA");
	CreateDirectoryW(f_WindowsPath("db/sub").f_GetStr(), nullptr);
	CreateDirectoryW(f_WindowsPath("db/empty").f_GetStr(), nullptr);
	CreateDirectoryW(f_WindowsPath("db/skip").f_GetStr(), nullptr);
	f_Create("db/sub/b", std::string(40000, 'b'));
	f_Create("db/skip/c", "C");
	NTime::CTime WriteTime = NTime::fg_MakeTime(2015, 6, 7, 8, 9.0);
	Disk.f_SetWriteTime(f_Path("db/a"), WriteTime);

	CRootedDisk Source(m_Dir);

	// Something is in the destination already: it keeps its content.
	Memory.m_FS.f_CreateDirectory("db/sub");
	Memory.m_FS.f_WriteFile(fg_Bytes("old"), "db/sub/b");

	CProgress Progress;
	NFile::CFileTimeMap Times;
	// The filter returns false only for db/skip, so that directory and its file are left out.
	NFile::FFileSystemFilter fFilter = [](CStr const &_Path) { return !(_Path == "db/skip"); };
	EXPECT_TRUE(Source.f_CopyTree("db", Memory.m_FS, NFile::EFileSystemCopyFlag_SetMarker, fFilter, &Progress, &Times));
	EXPECT_EQ(12345, Progress.m_Total);
	EXPECT_TRUE(Progress.m_bEnded);
	// The byte count includes sub/b's 40000 bytes, although the destination keeps its "old"
	// content.
	EXPECT_EQ(4 + 40000, Progress.m_Done);
	EXPECT_EQ("AAAA", fg_String(Memory.m_FS.f_ReadFile("db/a")));
	EXPECT_EQ("old", fg_String(Memory.m_FS.f_ReadFile("db/sub/b")));
	EXPECT_FALSE(Memory.m_FS.f_FileExists("db/skip", 0x21));
	// An empty source directory is not created in the destination.
	EXPECT_FALSE(Memory.m_FS.f_FileExists("db/empty", 0x21));
	// The marker flag sets mc_FileSystemCopyMarker on copied files, and the source's write time is
	// carried over.
	EXPECT_NE(0u, Memory.m_FS.f_GetAttributes("db/a") & NFile::mc_FileSystemCopyMarker);
	EXPECT_EQ(WriteTime.m_Seconds, Memory.m_FS.f_GetWriteTime("db/a").m_Seconds);
	// The times map records the write time of a copied file and has no entry for db/sub/b, whose
	// existing destination was kept.
	ASSERT_NE(nullptr, Times.f_FindEqual(CStr("db/a")));
	EXPECT_EQ(WriteTime.m_Seconds, Times.f_FindEqual(CStr("db/a"))->m_Seconds);
	EXPECT_EQ(nullptr, Times.f_FindEqual(CStr("db/sub/b")));

	// Between containers: marked files are passed over with the skip flag.
	CMemoryFS Second;
	// Only db/a carries the marker, so with the skip flag it is absent in Second while db/sub/b is
	// copied.
	EXPECT_TRUE(Memory.m_FS.f_CopyTree("db", Second.m_FS, NFile::EFileSystemCopyFlag_SkipMarked, {}, nullptr, nullptr));
	EXPECT_FALSE(Second.m_FS.f_FileExists("db/a", 0x21));
	EXPECT_TRUE(Second.m_FS.f_FileExists("db/sub/b", 0x20));

	// An abort on the first step leaves at most the first file partly written.
	CMemoryFS Third;
	CProgress Abort;
	Abort.m_AbortAt = 1;
	// Aborting at the first step makes the copy return false after one step, and f_End is still
	// called.
	EXPECT_FALSE(Source.f_CopyTree("db", Third.m_FS, 0, {}, &Abort, nullptr));
	EXPECT_EQ(1, Abort.m_nSteps);
	EXPECT_TRUE(Abort.m_bEnded);
}

TEST_F(FileSystemTreeCopy, AListingThatBreaksOffFailsTheCopy)
{
	CreateDirectoryW(f_WindowsPath("db").f_GetStr(), nullptr);
	for (char const *pName : {"db/a", "db/b", "db/c"})
		f_Create(pName, "x");
	// A damaged attribute record of one entry breaks the directory's listing off there.
	f_Create("db/b:VrxExtAttribs:$DATA", "\x01\x01");
	CRootedDisk Source(m_Dir);
	CMemoryFS Memory;
	// The extra two-byte stream on b breaks the listing, and the copy passes the read error on
	// with its message unchanged.
	EXPECT_EQ("Read call would have read past end of file",
		fg_Message<NFile::CExceptionFile>([&] { Source.f_CopyTree("db", Memory.m_FS, 0, {}, nullptr, nullptr); }));
}

TEST(FileSystemTreeCopyNames, NamesLeavingTheTreeAreRefused)
{
	// A file system whose listing names an entry outside the directory being copied.
	class CEvil : public NFile::CFileSystemInterface_VirtualFS
	{
	public:
		using NFile::CFileSystemInterface_VirtualFS::CFileSystemInterface_VirtualFS;
		NContainer::TCVector<CStr> f_FindFilesRelative(CStr const &, std::uint32_t, bool, bool) override
		{
			NContainer::TCVector<CStr> Names;
			// Returns the single name "../outside", whatever it is asked.
			Names.f_Insert(CStr("../outside"));
			return Names;
		}
	};
	CMemoryFS Source;
	Source.m_FS.f_WriteFile(fg_Bytes("x"), "outside");
	CEvil Evil(Source.m_VirtualFS);
	CMemoryFS Destination;
	// The copy refuses the name with a message that quotes it, and nothing named outside reaches
	// the destination.
	EXPECT_EQ("Path '../outside' does not name an entry inside its directory",
		fg_Message<NFile::CExceptionFile>([&] { Evil.f_CopyTree("db", Destination.m_FS, 0, {}, nullptr, nullptr); }));
	EXPECT_FALSE(Destination.m_FS.f_FileExists("outside", 0x21));
}

TEST(FileSystemDiskSpace, EmptyPathIsTheCurrentVolume)
{
	NFile::CFileSystemInterface_Disk FS;
	// Other tests write to the same volume meanwhile: the empty path must read what "." reads around it, in at
	// least one of several quiet moments.
	bool bSameVolume = false;
	// Up to 100 tries. Each try reads "." before and after the empty path and stops once all three
	// readings agree.
	for (int iAttempt = 0; iAttempt < 100 && !bSameVolume; ++iAttempt)
	{
		auto Before = FS.f_GetUsedSpace(".");
		auto Empty = FS.f_GetUsedSpace("");
		auto After = FS.f_GetUsedSpace(".");
		bSameVolume = Before == After && Empty == Before;
	}
	EXPECT_TRUE(bSameVolume);
	// Used space must be above zero, and free space at least zero.
	EXPECT_LT(0, FS.f_GetUsedSpace(""));
	EXPECT_LE(0, FS.f_GetFreeSpace(""));
}
