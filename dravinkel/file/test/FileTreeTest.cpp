// Directory trees on disk: deletion, the change-aware tree copy and its retry, the pattern copy.
#include "FileTestSupport.h"

#include "dravinkel/file/source/FileSystemDisk.h"
#include "dravinkel/file/source/platform/SymbolicLink.h"

#include <algorithm>

using namespace NDvk;
using namespace NFileTest;
using NDvk::NFile::CFile;
using NDvk::NFile::ECopyAction;

namespace
{
	class FileTree : public CScratchDirectory
	{
	protected:
		void f_MakeDirectory(char const *_pName)
		{
			CreateDirectoryW(f_WindowsPath(_pName).f_GetStr(), nullptr);
		}
		// A source tree: src/a, src/d/b, src/d/e/c.
		void f_MakeSource()
		{
			f_MakeDirectory("src");
			f_MakeDirectory("src/d");
			f_MakeDirectory("src/d/e");
			f_Create("src/a", "A");
			f_Create("src/d/b", "B");
			f_Create("src/d/e/c", "C");
		}
		// Holds a file open without sharing.
		HANDLE f_Lock(char const *_pName)
		{
			return CreateFileW(f_WindowsPath(_pName).f_GetStr(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
		}
	};

	struct CRecorder
	{
		std::vector<std::pair<int, std::string>> m_Actions;
		std::vector<int> m_Vetoes;
		NFile::FCopyCallback f_Callback()
		{
			return [this](ECopyAction _Action, CStr const &, CStr const &_Destination, CStr &) {
				m_Actions.push_back({int(_Action), fg_Std(CFile::fs_GetFile(_Destination))});
				return std::find(m_Vetoes.begin(), m_Vetoes.end(), int(_Action)) != m_Vetoes.end();
			};
		}
		std::vector<int> f_Codes() const
		{
			std::vector<int> Codes;
			for (auto const &Action : m_Actions)
				Codes.push_back(Action.first);
			return Codes;
		}
	};

	std::size_t fg_CountOf(std::string const &_Text, std::string const &_Part)
	{
		std::size_t Count = 0;
		for (std::size_t Position = 0; (Position = _Text.find(_Part, Position)) != std::string::npos; Position += _Part.size())
			++Count;
		return Count;
	}
}

TEST_F(FileTree, DeleteCollectsEveryFailure)
{
	f_MakeSource();
	HANDLE hLock = f_Lock("src/d/e/c");
	ASSERT_NE(INVALID_HANDLE_VALUE, hLock);
	std::string Message = fg_Message<NFile::CExceptionFile>([&] { CFile::fs_DeleteDirectoryRecursive(f_Path("src"), false); });
	CloseHandle(hLock);
	// The locked file, then each directory on the way up.
	EXPECT_EQ(1u, fg_CountOf(Message, "Windows returned an error from DeleteFile(")) << Message;
	EXPECT_EQ(3u, fg_CountOf(Message, "Windows returned an error from RemoveDirectory(")) << Message;
	EXPECT_TRUE(f_Exists("src/d/e/c"));
	EXPECT_FALSE(f_Exists("src/a"));
	EXPECT_FALSE(f_Exists("src/d/b"));

	CFile::fs_DeleteDirectoryRecursive(f_Path("src"), false);
	EXPECT_FALSE(f_Exists("src"));

	// A single file is deleted as such; a missing path fails at once.
	f_Create("single", "x");
	CFile::fs_DeleteDirectoryRecursive(f_Path("single"), false);
	EXPECT_FALSE(f_Exists("single"));
	EXPECT_NE("<no exception>", fg_Message<NFile::CExceptionFile>([&] { CFile::fs_DeleteDirectoryRecursive(f_Path("missing"), false); }));
}

TEST_F(FileTree, DeleteReadOnlyOnlyWhenAsked)
{
	// Whether the system itself refuses to delete a read-only file decides what not asking does.
	f_Create("probe", "x");
	ASSERT_TRUE(SetFileAttributesW(f_WindowsPath("probe").f_GetStr(), FILE_ATTRIBUTE_READONLY));
	bool bSystemRefuses = !DeleteFileW(f_WindowsPath("probe").f_GetStr());
	SetFileAttributesW(f_WindowsPath("probe").f_GetStr(), FILE_ATTRIBUTE_NORMAL);

	f_MakeDirectory("t");
	f_Create("t/ro", "x");
	CFile::fs_SetAttributes(f_Path("t/ro"), 0x8);
	std::string Message = fg_Message<NFile::CExceptionFile>([&] { CFile::fs_DeleteDirectoryRecursive(f_Path("t"), false); });
	EXPECT_EQ(bSystemRefuses, Message != "<no exception>") << Message;
	EXPECT_EQ(bSystemRefuses, f_Exists("t/ro"));
	if (bSystemRefuses)
	{
		// Asked, the read-only bit is cleared first.
		CFile::fs_DeleteDirectoryRecursive(f_Path("t"), true);
	}
	EXPECT_FALSE(f_Exists("t"));
}

TEST_F(FileTree, CopyMakesTheDestinationEqual)
{
	f_MakeSource();
	CRecorder First;
	EXPECT_TRUE(CFile::fs_CopyTree(f_Path("src"), f_Path("dst"), First.f_Callback()));
	EXPECT_EQ("A", f_Contents("dst/a"));
	EXPECT_EQ("B", f_Contents("dst/d/b"));
	EXPECT_EQ("C", f_Contents("dst/d/e/c"));
	// Directories are announced before the files inside them.
	EXPECT_EQ((std::vector<int>{1, 1, 3, 3, 3}), First.f_Codes());

	// Onto an identical tree nothing changes and every file reports that it holds the content already.
	CRecorder Again;
	EXPECT_FALSE(CFile::fs_CopyTree(f_Path("src"), f_Path("dst"), Again.f_Callback()));
	EXPECT_EQ((std::vector<int>{7, 7, 7}), Again.f_Codes());

	// Extra destination entries go; a destination file where the source has a directory is replaced by it.
	f_Create("dst/extra", "x");
	f_MakeDirectory("dst/extradir");
	f_Create("dst/extradir/y", "y");
	CFile::fs_DeleteDirectoryRecursive(f_Path("dst/d/e"), false);
	f_Create("dst/d/e", "file where a directory belongs");
	f_Create("src/a", "A2");
	CRecorder Changes;
	EXPECT_TRUE(CFile::fs_CopyTree(f_Path("src"), f_Path("dst"), Changes.f_Callback()));
	EXPECT_FALSE(f_Exists("dst/extra"));
	EXPECT_FALSE(f_Exists("dst/extradir"));
	EXPECT_EQ("C", f_Contents("dst/d/e/c"));
	EXPECT_EQ("A2", f_Contents("dst/a"));
	auto Codes = Changes.f_Codes();
	EXPECT_EQ(1, std::count(Codes.begin(), Codes.end(), 0));
	// dst/extra, the file inside dst/extradir, and the file dst/d/e.
	EXPECT_EQ(3, std::count(Codes.begin(), Codes.end(), 2));
	EXPECT_EQ(1, std::count(Codes.begin(), Codes.end(), 4));
}

TEST_F(FileTree, VetoesKeepTheDestination)
{
	f_MakeSource();
	CFile::fs_CopyTree(f_Path("src"), f_Path("dst"));
	f_MakeDirectory("dst/extradir");
	f_Create("dst/extradir/y", "y");
	f_Create("src/a", "changed");
	// Vetoing the tree deletion and the file deletions keeps an extra directory with its contents.
	CRecorder Veto;
	Veto.m_Vetoes = {0, 2};
	CFile::fs_CopyTree(f_Path("src"), f_Path("dst"), Veto.f_Callback());
	EXPECT_EQ("y", f_Contents("dst/extradir/y"));
	EXPECT_EQ("changed", f_Contents("dst/a"));

	Veto.m_Vetoes = {0, 2, 4};
	f_Create("src/a", "again");
	EXPECT_FALSE(CFile::fs_CopyTree(f_Path("src"), f_Path("dst"), Veto.f_Callback()));
	EXPECT_EQ("changed", f_Contents("dst/a"));
}

TEST_F(FileTree, LinksAreCopiedAsLinks)
{
	f_MakeSource();
	NSys::NFile::fg_CreateSymbolicLink("../elsewhere", f_Path("src/flink"), 0,
		NSys::NFile::ESymbolicLinkFlag_TargetAsGiven | NSys::NFile::ESymbolicLinkFlag_AllowEmulated);
	NSys::NFile::fg_CreateSymbolicLink(m_Dir + "/src/d", f_Path("src/dlink"), 0x1, NSys::NFile::ESymbolicLinkFlag_AllowEmulated);
	CRecorder Recorder;
	EXPECT_TRUE(CFile::fs_CopyTree(f_Path("src"), f_Path("dst"), Recorder.f_Callback()));
	EXPECT_EQ("../elsewhere", fg_Std(CFile::fs_ResolveSymbolicLink(f_Path("dst/flink"))));
	EXPECT_EQ(fg_Std(m_Dir + "/src/d"), fg_Std(CFile::fs_ResolveSymbolicLink(f_Path("dst/dlink"))));
	EXPECT_NE(0u, CFile::fs_GetAttributes(f_Path("dst/dlink")) & 0x2);
	auto Codes = Recorder.f_Codes();
	EXPECT_EQ(2, std::count(Codes.begin(), Codes.end(), 6));

	// The links are equal now: a second copy leaves them.
	EXPECT_FALSE(CFile::fs_CopyTree(f_Path("src"), f_Path("dst")));
}

TEST_F(FileTree, RetryUntilTheTimeOut)
{
	f_MakeSource();
	CFile::fs_CopyTree(f_Path("src"), f_Path("dst"));
	f_Create("src/d/b", "B2");
	HANDLE hLock = f_Lock("dst/d/b");
	ASSERT_NE(INVALID_HANDLE_VALUE, hLock);

	// A time-out of 0 runs the copy once.
	int nRuns = 0;
	NFile::FCopyCallback fCount = [&](ECopyAction _Action, CStr const &, CStr const &_Destination, CStr &) {
		if (_Action == NFile::ECopyAction_Unchanged && CFile::fs_GetFile(_Destination) == "a")
			++nRuns;
		return false;
	};
	EXPECT_NE("<no exception>", fg_Message<NFile::CExceptionFile>([&] { CFile::fs_CopyTreeRetry(f_Path("src"), f_Path("dst"), fCount, 0.0f); }));
	EXPECT_EQ(1, nRuns);

	// The lock goes during the second run, which then gets through.
	nRuns = 0;
	NFile::FCopyCallback fRelease = [&](ECopyAction _Action, CStr const &, CStr const &_Destination, CStr &) {
		if (_Action == NFile::ECopyAction_Unchanged && CFile::fs_GetFile(_Destination) == "a" && ++nRuns == 2 && hLock != INVALID_HANDLE_VALUE)
		{
			CloseHandle(hLock);
			hLock = INVALID_HANDLE_VALUE;
		}
		return false;
	};
	EXPECT_TRUE(CFile::fs_CopyTreeRetry(f_Path("src"), f_Path("dst"), fRelease, 600.0f));
	EXPECT_EQ("B2", f_Contents("dst/d/b"));
	if (hLock != INVALID_HANDLE_VALUE)
		CloseHandle(hLock);
}

TEST_F(FileTree, AListingThatBreaksOffStopsTreeCopyAndTreeDeletion)
{
	f_MakeSource();
	EXPECT_TRUE(CFile::fs_CopyTree(f_Path("src"), f_Path("dst")));
	// A damaged attribute record of an entry breaks the listing of src/d off.
	f_Create("src/d/b:VrxExtAttribs:$DATA", "\x01\x01");
	std::string const Broken = "Read call would have read past end of file";
	EXPECT_EQ(Broken, fg_Message<NFile::CExceptionFile>([&] { CFile::fs_CopyTree(f_Path("src"), f_Path("dst")); }));
	// Nothing the copy did not see was taken for gone at the destination.
	EXPECT_EQ("B", f_Contents("dst/d/b"));
	EXPECT_EQ("C", f_Contents("dst/d/e/c"));
	// A deletion that cannot see everything says so among its failures.
	EXPECT_NE(std::string::npos, fg_Message<NFile::CExceptionFile>([&] { CFile::fs_DeleteDirectoryRecursive(f_Path("src/d"), false); }).find(Broken));
}

TEST_F(FileTree, RetryGivesUpAtTheTimeOut)
{
	// A source that is not there: every run fails at once. The retry must still end after its time-out.
	EXPECT_NE("<no exception>", fg_Message<NFile::CExceptionFile>([&] { CFile::fs_CopyTreeRetry(f_Path("missing"), f_Path("dst"), {}, 0.3f); }));
}

TEST_F(FileTree, CopyMatchingFiles)
{
	f_MakeSource();
	f_Create("src/d/x.log", "L");
	CFile::fs_CopyMatchingFiles(f_Path("src/*"), f_Path("out"), true, true, 0x21);
	EXPECT_EQ("C", f_Contents("out/d/e/c"));
	EXPECT_EQ("L", f_Contents("out/d/x.log"));

	CFile::fs_CopyMatchingFiles(f_Path("src/d/*.log"), f_Path("logs"), false, false, 0x20);
	EXPECT_EQ("L", f_Contents("logs/x.log"));
	EXPECT_FALSE(f_Exists("logs/b"));
	EXPECT_FALSE(f_Exists("logs/e"));
}

TEST_F(FileTree, RelativePathsStayInsideTheirTrees)
{
	f_MakeSource();
	wchar_t Saved[MAX_PATH];
	GetCurrentDirectoryW(MAX_PATH, Saved);
	ASSERT_TRUE(SetCurrentDirectoryW(mp_Windows.f_GetStr()));
	// Found paths are absolute; the copies still place them below their destinations.
	CFile::fs_CopyMatchingFiles("src/d/*", "out", true, true, 0x21);
	EXPECT_TRUE(CFile::fs_CopyTree("src/d/../d", "tree"));
	NFile::CFileSystemInterface_Disk Disk;
	auto Names = Disk.f_FindFilesRelative("src/./d/*", 0x21, true, false);
	SetCurrentDirectoryW(Saved);
	EXPECT_EQ("C", f_Contents("out/e/c"));
	EXPECT_EQ("B", f_Contents("out/b"));
	EXPECT_EQ("C", f_Contents("tree/e/c"));
	std::vector<std::string> Sorted;
	for (auto const &Name : Names)
		Sorted.push_back(fg_Std(Name));
	std::sort(Sorted.begin(), Sorted.end());
	EXPECT_EQ((std::vector<std::string>{"b", "e", "e/c"}), Sorted);
}
