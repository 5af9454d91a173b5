/*
 * Tests the path text functions: splitting a path into its directory, file, name and extension,
 * building full paths with and without the current directory, finding the root, making portable
 * paths, and the small slash helpers. The table helper runs every case through one function and
 * also checks that the argument keeps its text. Wide results are narrowed before they are
 * compared. Tests that need a real current directory set it with the Windows API through a guard
 * that restores it on exit, while the private overload of fg_GetFullPath takes the current
 * directory from a supplied function so that long and server forms can be tested on any machine.
 */
#include "dravinkel/string/source/PathText.h"

#include "dravinkel/core/source/Exception.h"

#include <gtest/gtest.h>

#include <iterator>

#include <windows.h>

using namespace NDvk;
using namespace NDvk::NStr;
using NDvk::NFile::CPathText;

namespace
{
	struct CPathCase
	{
		char const *m_pPath;
		char const *m_pExpected;
	};

	template <typename t_CStr, typename t_FFunction>
	void fg_CheckTable(char const *_pName, CPathCase const *_pCases, size_t _nCases, t_FFunction &&_fFunction)
	{
		for (size_t i = 0; i < _nCases; ++i)
		{
			// Each case gets a fresh string, and after the call that string must still read as the
			// input, so the function cannot convert backslashes in place.
			t_CStr Path(_pCases[i].m_pPath);
			t_CStr Result = _fFunction(Path);
			EXPECT_STREQ(_pCases[i].m_pExpected, Result.f_GetStr()) << _pName << "('" << _pCases[i].m_pPath << "')";
			EXPECT_STREQ(_pCases[i].m_pPath, Path.f_GetStr()) << _pName << " changed its argument";
		}
	}

	// The wide result of a path operation as UTF-8, for readable comparisons.
	CStr fg_Narrow(CWStr const &_Text)
	{
		return CStr(_Text);
	}

	CStr fg_Narrow(CWStrNonTracked const &_Text)
	{
		return CStr(_Text);
	}

	// Sets the process's current directory for one test and puts the old one back.
	class CCurrentDirectory
	{
	public:
		CCurrentDirectory()
		{
			// Saved here so that the destructor restores the earlier directory even when an ASSERT
			// ends the test early.
			GetCurrentDirectoryW(MAX_PATH, m_Old);
		}
		~CCurrentDirectory()
		{
			SetCurrentDirectoryW(m_Old);
		}
		bool f_Set(wchar_t const *_pDirectory)
		{
			return SetCurrentDirectoryW(_pDirectory) != 0;
		}

	private:
		wchar_t m_Old[MAX_PATH] = {};
	};

	// A directory that exists on every machine, in both spellings.
	CWStr fg_WindowsDirectory()
	{
		wchar_t Buffer[MAX_PATH];
		UINT Length = GetWindowsDirectoryW(Buffer, MAX_PATH);
		// The returned count excludes the terminator, and f_Left keeps exactly that many
		// characters.
		return CWStr(Buffer).f_Left(mint(Length));
	}
}

TEST(PathText, DirectoryPart)
{
	// The result is the text before the last slash of either kind, with forward slashes. A last
	// slash at index 0 keeps "/" only when a name follows it, so "/file" gives "/" but "/" gives
	// "", and "//" gives "/".
	static CPathCase const c_Cases[] = {
		{"C:\\dir\\file.txt", "C:/dir"}, {"/file", "/"}, {"file", ""}, {"a/b/", "a/b"}, {"/", ""}, {"//", "/"},
		{"", ""}, {"\\", ""}, {"//server/share", "//server"}};
	fg_CheckTable<CStr>("fs_GetPath", c_Cases, std::size(c_Cases), [](CStr const &_Path) { return CPathText::fs_GetPath(_Path); });
}

TEST(PathText, FilePart)
{
	static CPathCase const c_Cases[] = {{"C:\\dir\\file.txt", "file.txt"}, {"dir/", ""}, {"name", "name"}, {"", ""}, {"/x", "x"}};
	fg_CheckTable<CStrNonTracked>(
		"fs_GetFile", c_Cases, std::size(c_Cases), [](CStrNonTracked const &_Path) { return CPathText::fs_GetFile(_Path); });
}

TEST(PathText, NameWithoutExtension)
{
	// The dot is looked for only in the file part, and a name that starts with its only dot, such
	// as ".hidden", gives "".
	static CPathCase const c_Cases[] = {{"dir/name.ext", "name"}, {"name.tar.gz", "name.tar"}, {"dir.d/name", "name"},
		{"dir/.hidden", ""}, {".hidden", ""}, {"C:\\a.b\\c.d", "c"}, {"name", "name"}, {"dir/", ""}, {"", ""}};
	fg_CheckTable<CStr>("fs_GetFileNoExt", c_Cases, std::size(c_Cases), [](CStr const &_Path) { return CPathText::fs_GetFileNoExt(_Path); });
	fg_CheckTable<CStrNonTracked>("fs_GetFileNoExt", c_Cases, std::size(c_Cases),
		[](CStrNonTracked const &_Path) { return CPathText::fs_GetFileNoExt(_Path); });
}

TEST(PathText, Extension)
{
	// A trailing dot gives an empty extension, and a dot that lies before a backslash belongs to
	// the directory.
	static CPathCase const c_Cases[] = {{"dir/name.ext", "ext"}, {"name.tar.gz", "gz"}, {"dir.d/name", ""}, {"name.", ""},
		{"a.b\\c", ""}, {".hidden", "hidden"}, {"", ""}};
	fg_CheckTable<CStrNonTracked>("fs_GetExtension", c_Cases, std::size(c_Cases),
		[](CStrNonTracked const &_Path) { return CPathText::fs_GetExtension(_Path); });
}

TEST(PathText, SharedArgumentWithBackslashesStaysUnchanged)
{
	CStr Path("C:\\dir\\file.txt");
	CStr Other = Path; // the block is shared
	EXPECT_STREQ("C:/dir", CPathText::fs_GetPath(Path).f_GetStr());
	EXPECT_STREQ("file", CPathText::fs_GetFileNoExt(Path).f_GetStr());
	EXPECT_STREQ("C:\\dir\\file.txt", Path.f_GetStr());
	EXPECT_STREQ("C:\\dir\\file.txt", Other.f_GetStr());
	// Equal pointers show that neither call split the shared block to write into it.
	EXPECT_EQ(Path.f_GetStr(), Other.f_GetStr());
}

TEST(PathText, FullPathWithoutCurrentDirectory)
{
	// The second argument is 0, so relative paths stay relative. ".." never climbs above a drive
	// or a "//server" root, so "C:/../../x" gives "C:/x". A trailing "//" leaves one slash:
	// "a/b//" gives "a/b/".
	static CPathCase const c_Cases[] = {
		{"C:\\a\\.\\b\\..\\c", "C:/a/c"},
		{"C:/a/../..", "C:"},
		{"C:/../../x", "C:/x"},
		{"C:/dir/", "C:/dir"},
		{"//server/share/../..", "//server"},
		{"//server/share/../../other", "//server/other"},
		{"\\\\server\\share\\dir\\..", "//server/share"},
		{"//", "//"},
		{"a//b/", "a/b"},
		{"../x", "x"},
		{"../../a/./b/..", "a"},
		{"a/..", ""},
		{"x/y/../..", ""},
		{"", ""},
		{"C:", "C:"},
		{".", ""},
		{"a/b//", "a/b/"},
		// A long path resolves ".." in its plain form: never up into the prefix.
		{"//?/C:/a/../../..", "//?/C:"},
		{"\\\\?\\C:\\a\\.\\b\\..", "//?/C:/a"},
		{"//?/UNC/srv/share/../../../x", "//?/UNC/srv/x"},
		{"//?/unc/srv/share/dir/", "//?/unc/srv/share/dir"},
	};
	for (auto const &Case : c_Cases)
	{
		CWStr Path(Case.m_pPath);
		EXPECT_STREQ(Case.m_pExpected, fg_Narrow(NFile::fg_GetFullPath(Path, 0)).f_GetStr()) << Case.m_pPath;
	}
}

TEST(PathText, FullPathAgainstCurrentDirectory)
{
	CCurrentDirectory Directory;
	CWStr Windows = fg_WindowsDirectory(); // "C:\windows"
	ASSERT_TRUE(Directory.f_Set(Windows.f_GetStr()));
	// Taking the directory part of "windows\x" gives the Windows directory in forward-slash form,
	// which is the expected current directory.
	CStr Current = fg_Narrow(NFile::CPathText::fs_GetPath(Windows + L"\\x")); // "C:/windows"
	CStr Drive = Current.f_Left(2);

	EXPECT_STREQ(Current.f_GetStr(), fg_Narrow(NFile::fg_GetCurrentDirectoryWide()).f_GetStr());
	EXPECT_STREQ(Current.f_GetStr(), fg_Narrow(NFile::fg_GetCurrentDirectoryWide<CWStrNonTracked>()).f_GetStr());
	EXPECT_STREQ((Drive + "/x").f_GetStr(), fg_Narrow(NFile::fg_GetFullPath(CWStr(L"/x"), 0)).f_GetStr());
	// With 1, "../x" is joined to C:/windows, and ".." leads up to the drive, giving "C:/x".
	EXPECT_STREQ((Drive + "/x").f_GetStr(), fg_Narrow(NFile::fg_GetFullPath(CWStr(L"../x"), 1)).f_GetStr());
	EXPECT_STREQ((Current + "/a/b").f_GetStr(), fg_Narrow(NFile::fg_GetFullPath(CWStr(L"a\\.\\b"), 1)).f_GetStr());
	// Any surplus ".." stops at the drive, so the result is the bare "C:".
	EXPECT_STREQ(Drive.f_GetStr(), fg_Narrow(NFile::fg_GetFullPath(CWStr(L"../../../.."), 1)).f_GetStr());
	EXPECT_STREQ("x", fg_Narrow(NFile::fg_GetFullPath(CWStr(L"../x"), 0)).f_GetStr());
}

TEST(PathText, RootedPathUnderLongCurrentDirectory)
{
	CCurrentDirectory Directory;
	CWStr Long = L"\\\\?\\" + fg_WindowsDirectory();
	if (!Directory.f_Set(Long.f_GetStr()))
		GTEST_SKIP() << "the system does not take a long current directory";
	// Some systems report the directory set in the long form in the plain form: the root is the drive either way,
	// "C:", never "//?".
	CStr Current = fg_Narrow(NFile::fg_GetCurrentDirectoryWide());
	// A directory reported in the long form "//?/C:/..." has its drive at characters 4 and 5; a
	// plain one has it at 0 and 1.
	CStr Drive = Current.f_Left(4) == CStr("//?/") ? Current.f_Extract(4, 2) : Current.f_Left(2);
	// Fails the test before the comparison if neither form produced a drive letter.
	ASSERT_EQ(':', Drive.f_GetStr()[1]) << Current.f_GetStr();
	EXPECT_STREQ((Drive + "/x").f_GetStr(), fg_Narrow(NFile::fg_GetFullPath(CWStr(L"/x"), 0)).f_GetStr());
}

TEST(PathText, LongCurrentDirectoryGivesPlainRoot)
{
	struct CCase
	{
		// Stands in for the real current directory so the test can supply long, server and plain
		// forms.
		CWStr (*m_fCurrentDirectory)();
		char const *m_pRooted;
		char const *m_pRelative;
	};
	// A rooted "/x" loses the long prefix and takes only the drive or the server, while a relative
	// "x" is joined to the whole directory, prefix included.
	static CCase const c_Cases[] = {
		{[] { return CWStr(L"//?/D:/work"); }, "D:/x", "//?/D:/work/x"},
		{[] { return CWStr(L"//?/unc/srv/share/dir"); }, "//srv/x", "//?/unc/srv/share/dir/x"},
		{[] { return CWStr(L"//srv/share/dir"); }, "//srv/x", "//srv/share/dir/x"},
		{[] { return CWStr(L"D:/work"); }, "D:/x", "D:/work/x"},
	};
	for (auto const &Case : c_Cases)
	{
		EXPECT_STREQ(Case.m_pRooted, fg_Narrow(NFile::NPrivate::fg_GetFullPath(CWStr(L"/x"), 0, Case.m_fCurrentDirectory)).f_GetStr());
		EXPECT_STREQ(Case.m_pRelative, fg_Narrow(NFile::NPrivate::fg_GetFullPath(CWStr(L"x"), 1, Case.m_fCurrentDirectory)).f_GetStr());
	}
	// ".." under a long current directory stops at the drive root or the server, as it does for a plain one.
	auto fLongDrive = [] { return CWStr(L"//?/D:/work"); };
	auto fLongServer = [] { return CWStr(L"//?/UNC/srv/share/dir"); };
	// Three ".." from "//?/D:/work" stop at "//?/D:", and "x" is then appended to that root.
	EXPECT_STREQ("//?/D:/x", fg_Narrow(NFile::NPrivate::fg_GetFullPath(CWStr(L"../../../x"), 1, fLongDrive)).f_GetStr());
	EXPECT_STREQ("//?/D:", fg_Narrow(NFile::NPrivate::fg_GetFullPath(CWStr(L".."), 1, fLongDrive)).f_GetStr());
	EXPECT_STREQ("//?/UNC/srv/x", fg_Narrow(NFile::NPrivate::fg_GetFullPath(CWStr(L"../../../../x"), 1, fLongServer)).f_GetStr());
	// Paths that need no current directory never read it.
	auto fFail = []() -> CWStr { ADD_FAILURE() << "current directory read"; return {}; };
	// A path with a drive is full already, and with 0 a relative path is left as it is, so neither
	// call needs the current directory.
	EXPECT_STREQ("C:/x", fg_Narrow(NFile::NPrivate::fg_GetFullPath(CWStr(L"C:/x"), 1, fFail)).f_GetStr());
	EXPECT_STREQ("x", fg_Narrow(NFile::NPrivate::fg_GetFullPath(CWStr(L"x"), 0, fFail)).f_GetStr());
}

TEST(PathText, PathRoot)
{
	// A root is a drive letter or "//server". A path rooted only by "/" and a relative path both
	// give "", while a bare "//" gives itself.
	static CPathCase const c_Cases[] = {{"C:", "C:"}, {"C:\\dir", "C:"}, {"//server", "//server"}, {"\\\\server\\share\\x", "//server"},
		{"/x", ""}, {"x", ""}, {"", ""}, {"//", "//"}};
	for (auto const &Case : c_Cases)
	{
		EXPECT_STREQ(Case.m_pExpected, fg_Narrow(NFile::fg_GetPathRoot(CWStr(Case.m_pPath))).f_GetStr()) << Case.m_pPath;
		EXPECT_STREQ(Case.m_pExpected, fg_Narrow(NFile::fg_GetPathRoot(CWStrNonTracked(Case.m_pPath))).f_GetStr()) << Case.m_pPath;
	}
}

TEST(PathText, PortablePathRemovesLongPrefixes)
{
	// The long prefix is removed, and "UNC" in either case turns into "//". Plain paths lose
	// trailing blanks, tabs and line breaks, while a long path keeps them.
	static CPathCase const c_Cases[] = {
		{"\\\\?\\UNC\\srv\\share", "//srv/share"},
		{"//?/unc/srv/share", "//srv/share"},
		{"//?/c:/dir ", "c:/dir "}, // a long path keeps its blank
		{"\\\\?\\C:\\dir", "C:/dir"},
		{"C:/dir ", "C:/dir"},
		{"C:\\dir\t\r\n", "C:/dir"},
		{"//server/x", "//server/x"},
		{"", ""},
	};
	for (auto const &Case : c_Cases)
	{
		CStr Path(Case.m_pPath);
		EXPECT_STREQ(Case.m_pExpected, fg_Narrow(NFile::fg_GetPortablePath<CWStr>(Path)).f_GetStr()) << Case.m_pPath;
		EXPECT_STREQ(Case.m_pExpected, fg_Narrow(NFile::fg_GetPortablePath<CWStrNonTracked>(CStrNonTracked(Case.m_pPath))).f_GetStr()) << Case.m_pPath;
		EXPECT_STREQ(Case.m_pPath, Path.f_GetStr());
	}
}

TEST(PathText, SmallHelpers)
{
	// Only the forward slash counts here, so a path with just a backslash gives -1.
	EXPECT_EQ(-1, NFile::fg_FindLastSlash(L"a\\b"));
	EXPECT_EQ(0, NFile::fg_FindLastSlash(L"/"));
	EXPECT_EQ(3, NFile::fg_FindLastSlash(L"a/b/c"));
	EXPECT_EQ(-1, NFile::fg_FindLastSlash(L""));

	CStrNonTracked Path("C:/a/b");
	CStrNonTracked Copy = Path;
	EXPECT_STREQ("C:\\a\\b", NFile::fg_ToBackslashes(Path).f_GetStr());
	// Copy shared its text with Path, and converting to backslashes must leave that text
	// unchanged.
	EXPECT_STREQ("C:/a/b", Copy.f_GetStr());

	// This fg_GetFile accepts both separators and takes the part after the last one.
	EXPECT_STREQ("c.txt", fg_Narrow(NSys::NFile::fg_GetFile(CWStr(L"a\\b/c.txt"))).f_GetStr());
	EXPECT_STREQ("", fg_Narrow(NSys::NFile::fg_GetFile(CWStr(L"a/"))).f_GetStr());
	EXPECT_STREQ("a", fg_Narrow(NSys::NFile::fg_GetFile(CWStr(L"a"))).f_GetStr());
	EXPECT_STREQ("/", fg_Narrow(NSys::NFile::fg_GetPath(CWStr(L"/a"))).f_GetStr());
}
