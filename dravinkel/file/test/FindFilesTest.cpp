// Directory search by pattern and mask, and relative paths.
#include "FileTestSupport.h"

#include "dravinkel/file/source/platform/SymbolicLink.h"

#include <algorithm>

using namespace NDvk;
using namespace NFileTest;
using NDvk::NFile::CFile;

namespace
{
	class FindFiles : public CScratchDirectory
	{
	protected:
		void SetUp() override
		{
			// The base SetUp creates the scratch directory and sets m_Dir, so it must run before
			// any f_Create below.
			CScratchDirectory::SetUp();
			// a.log, b.txt, d/c.log, d/e/f.log, x.log/ (a directory named like a file)
			f_Create("a.log", "a");
			f_Create("b.txt", "b");
			CreateDirectoryW(f_WindowsPath("d").f_GetStr(), nullptr);
			f_Create("d/c.log", "c");
			CreateDirectoryW(f_WindowsPath("d/e").f_GetStr(), nullptr);
			f_Create("d/e/f.log", "f");
			// x.log is a directory whose name matches the "*.log" file pattern.
			CreateDirectoryW(f_WindowsPath("x.log").f_GetStr(), nullptr);
		}

		// The results below the scratch directory, in their order.
		std::vector<std::string> f_Relative(NContainer::TCVector<CStr> const &_Results)
		{
			std::vector<std::string> Result;
			for (auto const &Path : _Results)
				Result.push_back(fg_Std(CFile::fs_GetRelativePath(Path, m_Dir)));
			return Result;
		}
		std::vector<std::string> f_Find(char const *_pPattern, std::uint32_t _Mask, bool _bRecursive, bool _bFollowLinks = false)
		{
			return f_Relative(CFile::fs_FindFiles(f_Path(_pPattern), _Mask, _bRecursive, _bFollowLinks));
		}
		// This is false when either name is absent, so a missing entry fails an order check as
		// well.
		static bool fs_Before(std::vector<std::string> const &_List, std::string const &_First, std::string const &_Second)
		{
			auto First = std::find(_List.begin(), _List.end(), _First);
			auto Second = std::find(_List.begin(), _List.end(), _Second);
			return First != _List.end() && Second != _List.end() && First < Second;
		}
	};
}

TEST_F(FindFiles, OrderAndMasks)
{
	// Mask 0x21 combines directories (0x1) and files (0x20), so all 7 entries come back: a.log,
	// b.txt, d, d/c.log, d/e, d/e/f.log and x.log.
	auto All = f_Find("*", 0x21, true);
	EXPECT_EQ(7u, All.size());
	EXPECT_TRUE(fs_Before(All, "d", "d/c.log"));
	EXPECT_TRUE(fs_Before(All, "d", "d/e"));
	EXPECT_TRUE(fs_Before(All, "d/e", "d/e/f.log"));
	// Each level reports its subdirectories (with their subtrees) before its own files.
	EXPECT_TRUE(fs_Before(All, "d/e/f.log", "d/c.log"));
	EXPECT_TRUE(fs_Before(All, "d/c.log", "a.log"));

	// Adding 0x80 to 0x21 puts each directory after its contents.
	auto PostOrder = f_Find("*", 0xA1, true);
	EXPECT_EQ(7u, PostOrder.size());
	EXPECT_TRUE(fs_Before(PostOrder, "d/c.log", "d"));
	EXPECT_TRUE(fs_Before(PostOrder, "d/e/f.log", "d/e"));
	EXPECT_TRUE(fs_Before(PostOrder, "d/e", "d"));

	auto Directories = f_Find("*", 0x1, true);
	std::sort(Directories.begin(), Directories.end());
	EXPECT_EQ((std::vector<std::string>{"d", "d/e", "x.log"}), Directories);
	auto Files = f_Find("*", 0x20, true);
	std::sort(Files.begin(), Files.end());
	EXPECT_EQ((std::vector<std::string>{"a.log", "b.txt", "d/c.log", "d/e/f.log"}), Files);

	// Files of every level are matched against the pattern; a directory only by name.
	auto Logs = f_Find("*.log", 0x21, true);
	std::sort(Logs.begin(), Logs.end());
	// d/e does not match "*.log", yet the search still descends into it and finds d/e/f.log; x.log
	// matches as a directory name.
	EXPECT_EQ((std::vector<std::string>{"a.log", "d/c.log", "d/e/f.log", "x.log"}), Logs);

	// Without recursion only the top level is listed, with d and x.log but nothing below them.
	auto Flat = f_Find("*", 0x21, false);
	std::sort(Flat.begin(), Flat.end());
	EXPECT_EQ((std::vector<std::string>{"a.log", "b.txt", "d", "x.log"}), Flat);

	// Attributes come with each result.
	auto Found = CFile::fs_FindFilesWithAttributes(f_Path("d/*"), 0x21, false, false);
	ASSERT_EQ(2u, Found.f_GetLen());
	for (auto const &Entry : Found)
		EXPECT_EQ(CFile::fs_GetFile(Entry.m_Path) == "e" ? 0x1u : 0x20u, Entry.m_Attributes & 0x21);
}

TEST_F(FindFiles, LinksAndMissingDirectories)
{
	// A link to a directory (emulated here: a file that carries the directory and link bits) is listed in pre-order
	// and never entered without following links.
	NSys::NFile::fg_CreateSymbolicLink(m_Dir + "/d", f_Path("link"), 0x1, NSys::NFile::ESymbolicLinkFlag_AllowEmulated);
	// The count of 8 is the 7 earlier entries plus the link, listed once.
	auto All = f_Find("*", 0x21, true);
	EXPECT_EQ(8u, All.size());
	EXPECT_EQ(1, std::count(All.begin(), All.end(), "link"));
	auto PostOrder = f_Find("*", 0xA1, true);
	EXPECT_EQ(0, std::count(PostOrder.begin(), PostOrder.end(), "link/c.log"));

	// A missing directory gives an empty result rather than an exception, with or without
	// recursion.
	EXPECT_EQ(0u, CFile::fs_FindFiles(f_Path("missing/*"), 0x21, true, false).f_GetLen());
	EXPECT_EQ(0u, CFile::fs_FindFiles(f_Path("missing/*"), 0x21, false, false).f_GetLen());
}

TEST_F(FindFiles, PatternHelpers)
{
	EXPECT_EQ("C:/x/*", fg_Std(CFile::fs_MakeFindAllPattern("C:/x")));
	EXPECT_EQ("C:/*", fg_Std(CFile::fs_MakeFindAllPattern("C:/")));
	EXPECT_EQ("*", fg_Std(CFile::fs_MakeFindAllPattern("")));
	// For m_Dir/d/.. the search directory comes back as m_Dir itself.
	EXPECT_EQ(fg_Std(m_Dir), fg_Std(CFile::fs_GetSearchDirectory(m_Dir + "/d/..")));
}

TEST(RelativePath, Cases)
{
	struct CCase
	{
		char const *m_pPath;
		char const *m_pBase;
		char const *m_pExpected;
	};
	// Drive letters and server names compare case-insensitively, equal paths give an empty result,
	// a deeper base gives "..", backslashes and the //?/ and //?/UNC/ forms are accepted, relative
	// paths work, and a different drive or server returns the path unchanged.
	CCase const Cases[] = {
		{"C:/a/b/c", "C:/a/x", "../b/c"},
		{"C:/a/b/c", "c:/A", "b/c"},
		{"C:/a", "C:/a", ""},
		{"C:/a", "C:/a/b/c", "../.."},
		{"C:\\a\\b", "C:/a", "b"},
		{"//?/C:/a/b", "C:/a", "b"},
		{"//?/UNC/srv/share/x", "//SRV/share", "x"},
		{"D:/a/b", "C:/a", "D:/a/b"},
		{"//srv/share/x", "//other/share", "//srv/share/x"},
		{"dir/a.txt", "dir", "a.txt"},
		{"dir/sub/b.txt", "dir", "sub/b.txt"},
	};
	for (auto const &Case : Cases)
		EXPECT_EQ(Case.m_pExpected, fg_Std(CFile::fs_GetRelativePath(Case.m_pPath, Case.m_pBase))) << Case.m_pPath << " / " << Case.m_pBase;
}
