/*
 * Tests the portable path helpers in CFile and the Windows API path conversions. They cover
 * canonicalising, splitting a path into root, directory, file and extension, joining, and
 * converting to plain or long-prefixed backslash forms under a length limit with optional short
 * names. They also cover reading portable and normalised forms back, and creating directories with
 * missing parents, including the exact error text. Tests that depend on the current directory use
 * CCurrentDirectory, which switches into a scratch temp directory and restores the old one
 * afterwards. Narrow, wide and non-tracked string kinds are expected to give the same results. The
 * last test converts a path with thousands of long prefixes on a thread with a small stack.
 */
#include "dravinkel/core/source/platform/WindowsError.h"
#include "dravinkel/file/source/WindowsPath.h"
#include "dravinkel/file/source/platform/CreateDirectory.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace NDvk;
using NDvk::NFile::CFile;
using NDvk::NStr::CStr;
using NDvk::NStr::CStrNonTracked;
using NDvk::NStr::CWStr;
using NDvk::NStr::CWStrNonTracked;

namespace
{
	// Runs a test with a scratch directory of its own as the current directory.
	class CCurrentDirectory : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// Saved so that TearDown can restore it for the tests that run afterwards.
			wchar_t Old[MAX_PATH];
			GetCurrentDirectoryW(MAX_PATH, Old);
			mp_Old = Old;
			wchar_t Temp[MAX_PATH];
			GetTempPathW(MAX_PATH, Temp);
			CWStr Work = CWStr(Temp) + L"DvkPathTest";
			// The return value is ignored because the directory may remain from an earlier run.
			// The assert on SetCurrentDirectoryW catches a real failure.
			CreateDirectoryW(Work.f_GetStr(), nullptr);
			ASSERT_TRUE(SetCurrentDirectoryW(Work.f_GetStr()));
			// Read back through CFile, so m_Work and m_Root are in the library's own form, which
			// the expected strings are built from.
			m_Work = CFile::fs_GetCurrentDirectory();
			m_Root = CFile::fs_GetRoot(m_Work);
			// The root must be a drive such as "C:" (two units). Other roots would not match the
			// expected strings, so the fixture fails first.
			ASSERT_EQ(2, m_Root.f_GetLen()) << m_Work.f_GetStr();
		}
		void TearDown() override
		{
			SetCurrentDirectoryW(mp_Old.f_GetStr());
		}

		CStr m_Work;
		CStr m_Root;
		CWStr mp_Old;
	};
}

TEST(PathHelpers, CanonicalPathWithoutCurrentDirectory)
{
	struct CCase
	{
		char const *m_pPath;
		std::int32_t m_Mode;
		char const *m_pExpected;
	};
	// Mode 0 never consults the current directory. "C:/a/../.." stops at the drive, and leading
	// ".." of a relative path are dropped. "a/b/" loses its trailing slash, while "a/b//" keeps
	// one.
	CCase const Cases[] = {
		{"", 0, ""},
		{"C:\\a\\.\\b\\..\\c", 0, "C:/a/c"},
		{"C:/a/../..", 0, "C:"},
		{"C:/", 0, "C:"},
		{"C:", 1, "C:"},
		{"//server/share/../../x", 0, "//server/x"},
		{"a/./b", 0, "a/b"},
		{"../../a", 0, "a"},
		{"a//b///c", 0, "a/b/c"},
		{"a/b/", 0, "a/b"},
		{"a/b//", 0, "a/b/"},
		{"x/..", 0, ""},
		{"//server/share/dir/file", 1, "//server/share/dir/file"},
	};
	for (auto const &Case : Cases)
	{
		EXPECT_STREQ(Case.m_pExpected, CFile::fs_GetCanonicalPath(CStr(Case.m_pPath), Case.m_Mode).f_GetStr()) << Case.m_pPath;
		// Every string kind follows the same rules.
		CWStrNonTracked Wide = CFile::fs_GetCanonicalPath(NSys::fg_ConvertStr<CWStrNonTracked>(Case.m_pPath), Case.m_Mode);
		EXPECT_STREQ(Case.m_pExpected, NSys::fg_ConvertStr<CStr>(Wide).f_GetStr()) << Case.m_pPath;
	}
}

TEST_F(CCurrentDirectory, CanonicalPathAgainstCurrentDirectory)
{
	// A rooted path without a drive takes the drive of the current directory even in mode 0. "/"
	// keeps its slash after the root.
	EXPECT_STREQ((m_Root + "/b").f_GetStr(), CFile::fs_GetCanonicalPath(CStr("/a/../b"), 0).f_GetStr());
	EXPECT_STREQ((m_Root + "/").f_GetStr(), CFile::fs_GetCanonicalPath(CStr("/"), 0).f_GetStr());
	// Mode 1 resolves relative paths against the current directory. Mode 0 leaves "a" unchanged.
	EXPECT_STREQ((m_Work + "/a").f_GetStr(), CFile::fs_GetCanonicalPath(CStr("a"), 1).f_GetStr());
	EXPECT_STREQ("a", CFile::fs_GetCanonicalPath(CStr("a"), 0).f_GetStr());
	// "x/.." under mode 1 collapses to the current directory itself, with no trailing slash.
	EXPECT_STREQ(m_Work.f_GetStr(), CFile::fs_GetCanonicalPath(CStrNonTracked("x/.."), 1).f_GetStr());
}

TEST(PathHelpers, PartsOfAPath)
{
	struct CCase
	{
		char const *m_pPath;
		char const *m_pRoot;
		char const *m_pDirectory;
		char const *m_pFile;
		char const *m_pExtension;
		char const *m_pFileNoExt;
		bool m_bAbsolute;
	};
	// Expected rules: "//server" is a root whose directory is "/". A bare "C:" and the
	// drive-relative "C:x" are not absolute. ".profile" has the extension "profile" and an empty
	// name without extension. "name." has no extension. A dot in a directory name never forms an
	// extension.
	CCase const Cases[] = {
		{"", "", "", "", "", "", false},
		{"C:/x", "C:", "C:", "x", "", "x", true},
		{"//server/share/x", "//server", "//server/share", "x", "", "x", true},
		{"//server", "//server", "/", "server", "", "server", true},
		{"/x", "", "/", "x", "", "x", true},
		{"/", "", "", "", "", "", true},
		{"x", "", "", "x", "", "x", false},
		{"a\\b\\c", "", "a/b", "c", "", "c", false},
		{"a/b/c.txt", "", "a/b", "c.txt", "txt", "c", false},
		{"a/b/", "", "a/b", "", "", "", false},
		{"a.tar.gz", "", "", "a.tar.gz", "gz", "a.tar", false},
		{".profile", "", "", ".profile", "profile", "", false},
		{"name.", "", "", "name.", "", "name", false},
		{"dir.d/file", "", "dir.d", "file", "", "file", false},
		{"C:/Programs/Service_x64.exe", "C:", "C:/Programs", "Service_x64.exe", "exe", "Service_x64", true},
		{"C:", "C:", "", "C:", "", "C:", false},
		{"C:x", "C:", "", "C:x", "", "C:x", false},
		{"C:\\x", "C:", "C:", "x", "", "x", true},
		{"//s/x", "//s", "//s", "x", "", "x", true},
	};
	for (auto const &Case : Cases)
	{
		CStr Path(Case.m_pPath);
		EXPECT_STREQ(Case.m_pRoot, CFile::fs_GetRoot(Path).f_GetStr()) << Case.m_pPath;
		EXPECT_STREQ(Case.m_pDirectory, CFile::fs_GetPath(Path).f_GetStr()) << Case.m_pPath;
		EXPECT_STREQ(Case.m_pFile, CFile::fs_GetFile(Path).f_GetStr()) << Case.m_pPath;
		EXPECT_STREQ(Case.m_pExtension, CFile::fs_GetExtension(Path).f_GetStr()) << Case.m_pPath;
		EXPECT_STREQ(Case.m_pFileNoExt, CFile::fs_GetFileNoExt(Path).f_GetStr()) << Case.m_pPath;
		EXPECT_EQ(Case.m_bAbsolute, CFile::fs_IsPathAbsolute(Path)) << Case.m_pPath;
	}
}

TEST(PathHelpers, JoinsAndAbsolutePaths)
{
	// fs_AppendPath adds a separator only when one is needed. fs_AppendPathStr always inserts "/",
	// even before "/" or after "\".
	EXPECT_STREQ("b", CFile::fs_AppendPath(CStr(""), CStr("b")).f_GetStr());
	EXPECT_STREQ("a", CFile::fs_AppendPath(CStr("a"), CStr("")).f_GetStr());
	EXPECT_STREQ("a/b", CFile::fs_AppendPath(CStr("a/"), CStr("b")).f_GetStr());
	EXPECT_STREQ("a/b", CFile::fs_AppendPath(CStr("a"), CStr("b")).f_GetStr());
	EXPECT_STREQ("a//b", CFile::fs_AppendPathStr(CStr("a"), "/b").f_GetStr());
	EXPECT_STREQ("a\\/b", CFile::fs_AppendPathStr(CStr("a\\"), "b").f_GetStr());
	// An absolute path keeps its own drive, and an empty base leaves a relative path unchanged.
	EXPECT_STREQ("C:/dir/x.txt", CFile::fs_MakePathAbsolute(CStr("x.txt"), CStr("C:/dir")).f_GetStr());
	EXPECT_STREQ("C:/y.txt", CFile::fs_MakePathAbsolute(CStr("C:/y.txt"), CStr("D:/any")).f_GetStr());
	EXPECT_STREQ("x.txt", CFile::fs_MakePathAbsolute(CStr("x.txt"), CStr("")).f_GetStr());
}

namespace
{
	CStr fg_Windows(char const *_pPath, std::int32_t _Mode, mint _Limit, bool _bShort = true)
	{
		// Converts the wide result to CStr so the cases compare as narrow strings. Short names are
		// on by default.
		return NSys::fg_ConvertStr<CStr>(NFile::fg_GetWindowsApiPath(CStr(_pPath), _Mode, _Limit, _bShort));
	}
}

TEST(WindowsPath, WindowsForms)
{
	struct CCase
	{
		char const *m_pPath;
		mint m_Limit;
		char const *m_pExpected;
	};
	// A limit of -1 always gives the long form, with "\\?\UNC\" for shares. A limit of 260 gives
	// the plain form for short paths. Existing long prefixes in either slash style are recognised,
	// and a lowercase "unc" is written back in upper case. "//./C:" keeps its device form under
	// both limits.
	CCase const Cases[] = {
		{"", -1, ""},
		{"C:/Data/../Logs/./a.txt", -1, "\\\\?\\C:\\Logs\\a.txt"},
		{"C:/Data/../Logs/./a.txt", 260, "C:\\Logs\\a.txt"},
		{"C:\\Data\\..\\Logs\\.\\a.txt", 260, "C:\\Logs\\a.txt"},
		{"//server/share/dir/file", -1, "\\\\?\\UNC\\server\\share\\dir\\file"},
		{"//server/share/dir/file", 260, "\\\\server\\share\\dir\\file"},
		{"C:/Data/x.db", -1, "\\\\?\\C:\\Data\\x.db"},
		{"C:\\Data\\x.db", -1, "\\\\?\\C:\\Data\\x.db"},
		{"//?/C:/Data/x.db", -1, "\\\\?\\C:\\Data\\x.db"},
		{"\\\\?\\C:\\Data\\x.db", -1, "\\\\?\\C:\\Data\\x.db"},
		{"//?/C:/Data/x.db", 260, "C:\\Data\\x.db"},
		{"//?/UNC/server/share/x", -1, "\\\\?\\UNC\\server\\share\\x"},
		{"//?/unc/server/share/x", -1, "\\\\?\\UNC\\server\\share\\x"},
		{"//./C:", -1, "\\\\.\\C:"},
		{"//./C:", 260, "\\\\.\\C:"},
		{"\\\\.\\C:", -1, "\\\\?\\UNC\\C:"},
	};
	for (auto const &Case : Cases)
		EXPECT_STREQ(Case.m_pExpected, fg_Windows(Case.m_pPath, 0, Case.m_Limit).f_GetStr()) << Case.m_pPath << " " << Case.m_Limit;

	// The same from a UTF-16 path on the non-tracked heap.
	CWStrNonTracked Wide = NFile::fg_GetWindowsApiPath(CWStrNonTracked(L"C:/Data/../x.db"), 0, -1, true);
	EXPECT_STREQ(L"\\\\?\\C:\\x.db", Wide.f_GetStr());
	// The UTF-8 variant takes only the path and gives the long form, as a limit of -1 does.
	EXPECT_STREQ("\\\\?\\C:\\x.db", NFile::fg_GetWindowsApiPathUTF8(CStrNonTracked("C:/Data/../x.db")).f_GetStr());
}

TEST(WindowsPath, LengthLimit)
{
	// A plain form of 259 units stays plain under the default limit; one of 260 gets the long form (no such
	// directory exists, so no short form either).
	CStr Path259("C:/");
	// Builds "C:/" followed by 'a' characters up to 259 units.
	while (Path259.f_GetLen() < 259)
		Path259.f_AddStr("a");
	CStr Path260 = Path259 + "b";
	CWStr Windows259 = NFile::fg_GetWindowsApiPath(Path259);
	EXPECT_EQ(259, Windows259.f_GetLen());
	EXPECT_EQ(0, wcsncmp(Windows259.f_GetStr(), L"C:\\", 3));
	CWStr Windows260 = NFile::fg_GetWindowsApiPath(Path260);
	// The 4-unit "\\?\" prefix plus 260 units gives 264.
	EXPECT_EQ(264, Windows260.f_GetLen());
	EXPECT_EQ(0, wcsncmp(Windows260.f_GetStr(), L"\\\\?\\C:\\", 7));
	// A limit below 260 counts: 10 units or more get the long form.
	EXPECT_STREQ("\\\\?\\C:\\abcdefgh", fg_Windows("C:/abcdefgh", 0, 10, false).f_GetStr());
	EXPECT_STREQ("\\\\?\\C:\\abcdefg", fg_Windows("C:/abcdefg", 0, 10, false).f_GetStr());
	EXPECT_STREQ("C:\\abcdef", fg_Windows("C:/abcdef", 0, 10, false).f_GetStr());
}

TEST(WindowsPath, ShortNamesOfLongPaths)
{
	// An existing directory with a long name: the short form of its directory is taken when it fits the limit.
	wchar_t Temp[MAX_PATH];
	GetTempPathW(MAX_PATH, Temp);
	CWStr Directory = CWStr(Temp) + L"DvkLongDirectoryNameForShortNames";
	CreateDirectoryW(Directory.f_GetStr(), nullptr);
	wchar_t Short[MAX_PATH];
	// The real short form, fetched from the system, serves as the expected value. A zero result,
	// or one no shorter than the long name, means the volume gives no short names.
	DWORD ShortLength = GetShortPathNameW(Directory.f_GetStr(), Short, MAX_PATH);
	CStr Path = NFile::fg_GetPortablePath<CStr>(Directory) + "/file.txt";
	if (ShortLength == 0 || ShortLength >= DWORD(Directory.f_GetLen()))
	{
		// The directory is removed before skipping, because GTEST_SKIP returns from the test.
		RemoveDirectoryW(Directory.f_GetStr());
		GTEST_SKIP() << "the volume gives no short names";
	}
	// The plain form does not fit under a limit of its own length.
	CWStr Windows = NFile::fg_GetWindowsApiPath(Path, 0, Path.f_GetLen(), true);
	CWStr Expected = CWStr(Short) + L"\\file.txt";
	EXPECT_STREQ(Expected.f_GetStr(), Windows.f_GetStr());
	// Short names off: the plain form fits under the limit.
	CWStr Plain = NFile::fg_GetWindowsApiPath(Path, 0, mint(Path.f_GetLen() + 20), false);
	EXPECT_EQ(Path.f_GetLen(), Plain.f_GetLen());
	RemoveDirectoryW(Directory.f_GetStr());
}

TEST_F(CCurrentDirectory, RelativePathsResolveInModeOne)
{
	// fg_ConvertToWindowsPath resolves a relative path against the current directory and gives the
	// long form. fg_Windows in mode 0 with a limit of 260 leaves it relative.
	CStr Expected = CStr("\\\\?\\") + NSys::fg_ConvertStr<CStr>(NSys::NFile::fg_ToBackslashPath(NSys::fg_ConvertStr<CWStr>(m_Work))) + "\\data\\file.txt";
	EXPECT_STREQ(Expected.f_GetStr(), NSys::fg_ConvertStr<CStr>(NSys::NFile::fg_ConvertToWindowsPath(CStr("data/file.txt"))).f_GetStr());
	EXPECT_STREQ("data\\file.txt", fg_Windows("data/file.txt", 0, 260).f_GetStr());
	// Normalisation resolves rooted paths against the current directory's root.
	EXPECT_STREQ((m_Root + "/x").f_GetStr(), NFile::fg_NormalizePath(CStr("/a/../x")).f_GetStr());
}

TEST(WindowsPath, PortableAndNormalisedForms)
{
	struct CCase
	{
		wchar_t const *m_pPath;
		char const *m_pPortable;
		char const *m_pNormalized;
	};
	// Long prefixes are removed, and UNC turns into "//". Trailing space and tab are trimmed from
	// a plain path but kept after a long prefix. The portable form keeps "." and "..", while
	// normalising resolves them and drops ".." with nothing left to climb.
	CCase const Cases[] = {
		{L"", "", ""},
		{L"\\\\?\\UNC\\server\\share\\a", "//server/share/a", "//server/share/a"},
		{L"\\\\?\\unc\\server\\share\\a", "//server/share/a", "//server/share/a"},
		{L"\\\\?\\C:\\a", "C:/a", "C:/a"},
		{L"C:\\a \t", "C:/a", "C:/a"},
		{L"//?/C:/a ", "C:/a ", "C:/a "},
		{L"C:\\a\\.\\b\\..\\c", "C:/a/./b/../c", "C:/a/c"},
		{L"a/../../b", "a/../../b", "b"},
	};
	for (auto const &Case : Cases)
	{
		CWStr Path(Case.m_pPath);
		EXPECT_STREQ(Case.m_pPortable, NFile::fg_GetPortablePath<CStr>(Path).f_GetStr());
		EXPECT_STREQ(Case.m_pNormalized, NFile::fg_NormalizePath<CStr>(Path).f_GetStr());
		EXPECT_STREQ(Case.m_pNormalized, NFile::fg_NormalizePath<CStrNonTracked>(CWStrNonTracked(Case.m_pPath)).f_GetStr());
		CWStrNonTracked Back = NFile::fg_GetPortablePath(CWStrNonTracked(Case.m_pPath));
		EXPECT_STREQ(Case.m_pPortable, NSys::fg_ConvertStr<CStr>(Back).f_GetStr());
	}
	// A device path gets the "\\?\GLOBALROOT" prefix.
	EXPECT_STREQ("\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy3",
		NSys::NFile::fg_GetGlobalRootPath(CStr("\\Device\\HarddiskVolumeShadowCopy3")).f_GetStr());
	// Mixed separators all become backslashes.
	EXPECT_STREQ(L"a\\b\\c", NSys::NFile::fg_ToBackslashPath(CWStr(L"a/b\\c")).f_GetStr());
}

TEST_F(CCurrentDirectory, CreateDirectoryMakesMissingParents)
{
	// A relative path creates all three missing levels under the scratch directory.
	NSys::NFile::fg_CreateDirectoryHelper(CStr("x/y/z"));
	EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(L"x\\y\\z"));
	// An existing tree is left as it is; a non-tracked path works the same.
	NSys::NFile::fg_CreateDirectoryHelper(CStrNonTracked("x/y/z"));
	NSys::NFile::fg_CreateDirectoryHelper(m_Work + "/x/y2");
	EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(L"x\\y2"));
	// Bare drives do nothing.
	NSys::NFile::fg_CreateDirectoryHelper(m_Root + "/");
	NSys::NFile::fg_CreateDirectoryHelper(m_Root);
	// The deepest directories are removed first, because RemoveDirectoryW removes only empty
	// directories.
	RemoveDirectoryW(L"x\\y\\z");
	RemoveDirectoryW(L"x\\y");
	RemoveDirectoryW(L"x\\y2");
	RemoveDirectoryW(L"x");
}

TEST_F(CCurrentDirectory, CreateDirectoryThroughAFileFailsAtTheNextLevel)
{
	HANDLE hFile = CreateFileW(L"plainfile", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
	ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
	CloseHandle(hFile);
	NSys::NFile::fg_CreateDirectoryHelper(CStr("plainfile")); // the whole path names a file: no error
	// Creation fails at the first level below the file and throws CExceptionFile.
	EXPECT_THROW(NSys::NFile::fg_CreateDirectoryHelper(CStr("plainfile/sub")), NFile::CExceptionFile);
	DeleteFileW(L"plainfile");
}

TEST(CreateDirectoryHelper, MissingDriveReportsThePrefixAndThePath)
{
	// Find a drive letter that does not exist.
	DWORD Drives = GetLogicalDrives();
	char Letter = 0;
	for (char c = 'Q'; c <= 'Y' && !Letter; ++c)
	{
		if (!(Drives & (1u << (c - 'A'))))
			Letter = c;
	}
	ASSERT_NE(0, Letter);
	// The first character is replaced with the free letter.
	char Text[] = "Q:/missing/dir";
	Text[0] = Letter;
	try
	{
		NSys::NFile::fg_CreateDirectoryHelper(CStr(Text));
		FAIL() << "no exception";
	}
	catch (NFile::CExceptionFile const &Exception)
	{
		char Expected[256];
		// The message names the first missing prefix in long form, followed by the path as given.
		snprintf(Expected, sizeof(Expected), "Windows returned an error from CreateDirectory(\\\\?\\%c:\\missing, %s): ", Letter, Text);
		// The message ends with the system's text for the error of that first creation.
		wchar_t Prefix[] = L"\\\\?\\Q:\\missing";
		Prefix[4] = wchar_t(Letter);
		// The same creation is repeated, so the expected error text comes from the same system
		// error on this machine.
		ASSERT_FALSE(CreateDirectoryW(Prefix, nullptr));
		CStr Full = CStr(Expected) + NSys::fg_GetWindowsErrorText(GetLastError());
		EXPECT_STREQ(Full.f_GetStr(), Exception.f_GetErrorStr().f_GetStr());
		// The exception also records the name of the throwing function.
		EXPECT_STREQ("fg_CreateDirectoryHelper", Exception.f_GetFunction());
	}
}

namespace
{
	// The worker thread writes the results, and the test reads them only after WaitForSingleObject
	// returns.
	struct CManyPrefixes
	{
		CStr m_Path;
		CWStr m_Windows;
		CStr m_Normalized;
	};

	DWORD WINAPI fg_ConvertManyPrefixes(void *_pParam)
	{
		auto *pWork = static_cast<CManyPrefixes *>(_pParam);
		// Both the Windows conversion and normalisation run on the small stack.
		pWork->m_Windows = NFile::fg_GetWindowsApiPath(pWork->m_Path, 0, -1, true);
		pWork->m_Normalized = NFile::fg_NormalizePath(pWork->m_Path);
		return 0;
	}
}

TEST(WindowsPath, ManyLongPrefixesConvertOnASmallStack)
{
	// Each long prefix that follows another is taken off in turn; a text made of thousands of them must not use
	// stack for each one (it would overflow the small stack of this thread).
	CManyPrefixes Work;
	// "//?/UNC/" is followed by 5000 more "?/UNC/" pieces, each read as another long prefix, and
	// then "x".
	Work.m_Path = "//?/UNC/";
	for (int i = 0; i < 5000; ++i)
		Work.m_Path.f_AddStr("?/UNC/");
	Work.m_Path.f_AddStr("x");
	// Reserves 0x40000 bytes (256 KiB) of stack; the flag makes the size a reservation rather than
	// a commit.
	HANDLE hThread = CreateThread(nullptr, 0x40000, fg_ConvertManyPrefixes, &Work, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
	ASSERT_NE(nullptr, hThread);
	WaitForSingleObject(hThread, INFINITE);
	// Starts at 1, so a failed GetExitCodeThread cannot pass as success.
	DWORD ExitCode = 1;
	GetExitCodeThread(hThread, &ExitCode);
	CloseHandle(hThread);
	EXPECT_EQ(0u, ExitCode);
	// All prefixes are removed, leaving the share path "x" in long UNC form and in portable form.
	EXPECT_STREQ(L"\\\\?\\UNC\\x", Work.m_Windows.f_GetStr());
	EXPECT_STREQ("//x", Work.m_Normalized.f_GetStr());
}
