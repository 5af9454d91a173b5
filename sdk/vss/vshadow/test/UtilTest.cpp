/*
 * Tests the helpers of util.h: GUID text in both directions, Win32 error numbers turned into
 * HRESULTs, which codes CheckCom and CheckWin32 throw, long-path and network-path forms, paths
 * below a volume root, and unique volume names. Failures surface as thrown HRESULTs, which
 * fg_Thrown catches and returns. The last test installs a table of fake cluster functions through
 * VssSetClusterApiForTest, so volume naming on cluster shared volumes runs against fixed answers,
 * and clears it at the end.
 */
#include "sdk/vss/vshadow/source/util.h"
#include "sdk/vss/vshadow/test/VssTestSupport.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <vsserror.h>

namespace
{
	// Captureless lambdas convert to this function pointer; a call that throws nothing gives S_OK,
	// and only HRESULT exceptions are caught.
	HRESULT fg_Thrown(void (*_fCall)())
	{
		try
		{
			_fCall();
		}
		catch (HRESULT _Code)
		{
			return _Code;
		}
		return S_OK;
	}

}

TEST(VssUtil, GuidTextAndStatusCodes)
{
	struct
	{
		GUID m_Guid;
		wchar_t const *m_pText;
	} const Guids[] = {
		{GUID_NULL, L"{00000000-0000-0000-0000-000000000000}"},
		{{0xABCDEF01, 0x2345, 0x6789, {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89}}, L"{abcdef01-2345-6789-abcd-ef0123456789}"},
		{{0x1, 0x2, 0x3, {0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB}}, L"{00000001-0002-0003-0405-060708090a0b}"},
	};
	// Guid2WString writes lowercase hex in braces with zero-padded groups, e.g. Data1 = 1 becomes
	// 00000001.
	for (auto const &Case : Guids)
	{
		EXPECT_EQ(std::wstring(Case.m_pText), Guid2WString(Case.m_Guid));
		// Upper-case text reads back as the same GUID.
		std::wstring Upper = Case.m_pText;
		for (auto &Char : Upper)
			Char = wchar_t(towupper(Char));
		EXPECT_TRUE(WString2Guid(Upper) == Case.m_Guid);
	}

	struct
	{
		LONG m_Error;
		HRESULT m_Result;
	} const Codes[] = {
		{0, S_OK},
		{5, HRESULT(0x80070005)},
		{2, HRESULT(0x80070002)},
		{0x12345, HRESULT(0x80072345)},
		{LONG(0x8000FFFF), HRESULT(0x8000FFFF)},
		{LONG(0x80070057), HRESULT(0x80070057)},
	};
	// Non-negative numbers become 0x8007 joined to their low 16 bits, e.g. 5 gives 0x80070005 and
	// 0x12345 keeps 0x2345 to give 0x80072345; values already negative, like 0x8000FFFF, pass
	// through unchanged, and 0 gives S_OK.
	for (auto const &Case : Codes)
		EXPECT_EQ(Case.m_Result, VssHResultFromWin32(Case.m_Error)) << Case.m_Error;

	// Only negative codes are failures; a Win32 failure with no error number is none.
	EXPECT_EQ(S_OK, fg_Thrown([] { CheckCom(S_FALSE); }));
	EXPECT_EQ(S_OK, fg_Thrown([] { CheckCom(VSS_S_ASYNC_CANCELLED); }));
	EXPECT_EQ(HRESULT(E_ACCESSDENIED), fg_Thrown([] { CheckCom(E_ACCESSDENIED); }));
	EXPECT_EQ(S_OK, fg_Thrown([] {
		SetLastError(0);
		CheckWin32(FALSE);
	}));
	EXPECT_EQ(HRESULT(0x80070005), fg_Thrown([] {
		SetLastError(ERROR_ACCESS_DENIED);
		CheckWin32(FALSE);
	}));
	// ERROR_NOT_READY is 21, so the code is 0x80070015.
	EXPECT_EQ(HRESULT(0x80070015), fg_Thrown([] { CheckWin32Error(ERROR_NOT_READY); }));
	EXPECT_EQ(HRESULT(E_INVALIDARG), fg_Thrown([] { WString2Guid(L"not a guid"); }));
	// Text without braces is rejected with E_INVALIDARG just as arbitrary text is.
	EXPECT_EQ(HRESULT(E_INVALIDARG), fg_Thrown([] { WString2Guid(L"00000000-0000-0000-0000-000000000000"); }));
	EXPECT_EQ(L"", BSTR2WString(nullptr));
}

TEST(VssUtil, GuidResultsHeldAtOnceStayApart)
{
	GUID const First = {0x1, 0x2, 0x3, {0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB}};
	GUID const Second = {0xABCDEF01, 0x2345, 0x6789, {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89}};
	// Both results are bound by const reference before either is checked, so the test fails if
	// reading the second GUID changes the first, as a shared result buffer would.
	GUID const &FirstRead = WString2Guid(Guid2WString(First));
	GUID const &SecondRead = WString2Guid(Guid2WString(Second));
	EXPECT_TRUE(FirstRead == First);
	EXPECT_TRUE(SecondRead == Second);
}

TEST(VssUtil, PathHelpers)
{
	// An empty path becomes a lone backslash, and a path already ending in one is left as it is.
	EXPECT_EQ(L"\\", EnsureTrailingBackslash(L""));
	EXPECT_EQ(L"C:\\Data\\", EnsureTrailingBackslash(L"C:\\Data"));
	EXPECT_EQ(L"C:\\Data\\", EnsureTrailingBackslash(L"C:\\Data\\"));

	// Both UNC forms count as network paths, the long-path UNC marker matched without case, while
	// drive paths and rooted paths without a host do not.
	struct
	{
		wchar_t const *m_pPath;
		bool m_bNetwork;
	} const Cases[] = {
		{L"\\\\?\\C:\\Data", false},
		{L"\\\\?\\UNC\\host\\share\\db", true},
		{L"\\\\?\\unc\\host\\share\\db", true},
		{L"\\\\host\\share\\db", true},
		{L"C:\\Data", false},
		{L"\\Data", false},
	};
	for (auto const &Case : Cases)
		EXPECT_EQ(Case.m_bNetwork, IsNetworkSharePath(Case.m_pPath)) << std::wstring(Case.m_pPath).size();

	struct
	{
		wchar_t const *m_pPath;
		wchar_t const *m_pLong;
		wchar_t const *m_pPlain;
	} const Forms[] = {
		{L"C:\\Data", L"\\\\?\\C:\\Data", L"C:\\Data"},
		{L"\\\\?\\C:\\Data", L"\\\\?\\C:\\Data", L"C:\\Data"},
		{L"\\\\?\\UNC\\host\\share", L"\\\\?\\UNC\\host\\share", L"UNC\\host\\share"},
		{L"\\\\host\\share", L"\\\\?\\\\\\host\\share", L"\\\\host\\share"},
		{L"\\\\?", L"\\\\?\\\\\\?", L"\\\\?"},
		{L"", L"\\\\?\\", L""},
	};
	for (auto const &Case : Forms)
	{
		EXPECT_EQ(Case.m_pLong, EnsureLongPathPrefix(Case.m_pPath)) << std::wstring(Case.m_pPath).size();
		EXPECT_EQ(Case.m_pPlain, StripLongPathPrefix(Case.m_pPath)) << std::wstring(Case.m_pPath).size();
	}

	std::wstring Text = L"abc";
	{
		WString2Buffer Buffer(Text);
		// The NUL written through the buffer cuts Text when the WString2Buffer goes out of scope,
		// leaving a.
		static_cast<wchar_t *>(Buffer)[1] = L'\0';
	}
	EXPECT_EQ(L"a", Text);
}

TEST(VssUtil, PathBelowRoot)
{
	struct
	{
		wchar_t const *m_pPath;
		wchar_t const *m_pRoot;
		bool m_bBelow;
		wchar_t const *m_pBelow;
	} const Cases[] = {
		{L"C:\\", L"C:\\", true, L""},
		{L"C:", L"C:\\", true, L""},
		{L"C:\\Data", L"C:\\", true, L"\\Data"},
		{L"c:\\Data\\Sub\\", L"C:\\", true, L"\\Data\\Sub"},
		{L"C:\\a", L"C:\\", true, L"\\a"}, // a one-letter folder keeps no backslash after it
		{L"C:\\Mount\\Db", L"C:\\Mount", true, L"\\Db"},
		{L"C:\\Mounted\\Db", L"C:\\Mount\\", false, L""},
		{L"D:\\Data", L"C:\\", false, L""},
		{L"C", L"C:\\", false, L""},
		{L"C:\\Data", L"", false, L""},
	};
	// The part below the root starts with a backslash and drops a trailing one; roots match with
	// or without their trailing backslash and without case, a bare C: is the root itself,
	// C:\Mounted is not below C:\Mount\, and on false Below keeps its old value.
	for (auto const &Case : Cases)
	{
		std::wstring Below = L"unchanged";
		EXPECT_EQ(Case.m_bBelow, PathBelowRoot(Case.m_pPath, Case.m_pRoot, Below)) << std::wstring(Case.m_pPath).size();
		EXPECT_EQ(Case.m_bBelow ? Case.m_pBelow : L"unchanged", Below) << std::wstring(Case.m_pPath).size();
	}
}

TEST(VssUtil, VolumeNamesOfLocalPaths)
{
	// The Windows folder and its drive root must give the same unique name, written as
	// \\?\Volume{...}\.
	std::wstring Windows = NVssTest::fg_WindowsDirectory();
	std::wstring Root = NVssTest::fg_WindowsDriveRoot();
	std::wstring Name = GetUniqueVolumeNameForPath(Root);
	EXPECT_EQ(0u, Name.find(L"\\\\?\\Volume{"));
	EXPECT_EQ(L'\\', Name.back());
	// A folder on the drive, without its trailing "\", with the drive letter in either case, in the long form.
	EXPECT_EQ(Name, GetUniqueVolumeNameForPath(Windows));
	std::wstring Lower = Windows;
	Lower[0] = wchar_t(towlower(Lower[0]));
	EXPECT_EQ(Name, GetUniqueVolumeNameForPath(Lower));
	EXPECT_EQ(Name, GetUniqueVolumeNameForPath(L"\\\\?\\" + Windows));
	std::wstring NoThrowName;
	EXPECT_TRUE(GetUniqueVolumeNameForPathNoThrow(Windows, NoThrowName));
	EXPECT_EQ(Name, NoThrowName);

	// Another drive is another volume.
	DWORD Drives = GetLogicalDrives();
	// Bit n of GetLogicalDrives stands for the letter A + n; only other fixed drives are compared,
	// and one whose name cannot be read is skipped.
	for (wchar_t Letter = L'A'; Letter <= L'Z'; ++Letter)
	{
		std::wstring Other = std::wstring(1, Letter) + L":\\";
		if (!(Drives & (1u << (Letter - L'A'))) || EqualsNoCase(Other, Root) || GetDriveTypeW(Other.c_str()) != DRIVE_FIXED)
			continue;
		std::wstring OtherName;
		if (GetUniqueVolumeNameForPathNoThrow(Other, OtherName))
		{
			EXPECT_NE(Name, OtherName) << char(Letter);
		}
	}

	// A drive that does not exist: a failure code, no name.
	char Missing = NVssTest::fg_FreeDriveLetter();
	ASSERT_NE(0, Missing);
	std::wstring MissingPath = std::wstring(1, wchar_t(Missing)) + L":\\Data";
	HRESULT Code = S_OK;
	try
	{
		GetUniqueVolumeNameForPath(MissingPath);
	}
	catch (HRESULT _Code)
	{
		Code = _Code;
	}
	// Any failure code passes, since only its sign is checked.
	EXPECT_LT(Code, 0);
	EXPECT_FALSE(GetUniqueVolumeNameForPathNoThrow(MissingPath, NoThrowName));
}

namespace
{
	// A cluster whose shared volumes lie under C:\ClusterStorage\.
	struct CFakeCluster
	{
		static constexpr wchar_t mc_SharedRoot[] = L"C:\\ClusterStorage\\";
		static BOOL WINAPI fs_IsOnSharedVolume(LPCWSTR _pPath)
		{
			return EqualsNoCase(std::wstring(_pPath).substr(0, std::size(mc_SharedRoot) - 1), mc_SharedRoot);
		}
		static BOOL WINAPI fs_GetVolumePathName(LPCWSTR, LPWSTR _pRoot, DWORD)
		{
			if (ms_bVolumePathFails)
			{
				SetLastError(ERROR_NOT_READY);
				return FALSE;
			}
			wcscpy(_pRoot, L"C:\\ClusterStorage\\Volume1\\");
			return TRUE;
		}
		static BOOL WINAPI fs_GetVolumeName(LPCWSTR, LPWSTR _pName, DWORD)
		{
			wcscpy(_pName, L"\\\\?\\Volume{c5c5c5c5-0000-0000-0000-000000000001}\\");
			return TRUE;
		}
		// Paths containing Offline fail with ERROR_ACCESS_DENIED, which GetUniqueVolumeNameForPath
		// throws as 0x80070005; the rest get the fixed root and volume name.
		static DWORD WINAPI fs_Prepare(LPCWSTR _pPath, LPWSTR _pRoot, LPDWORD, LPWSTR _pName, LPDWORD)
		{
			if (std::wstring(_pPath).find(L"Offline") != std::wstring::npos)
				return ERROR_ACCESS_DENIED;
			wcscpy(_pRoot, L"C:\\ClusterStorage\\Volume1\\");
			wcscpy(_pName, L"\\\\?\\Volume{c5c5c5c5-0000-0000-0000-000000000001}\\");
			return ERROR_SUCCESS;
		}
		// Static so the plain function pointers can read it; its value carries across tests, so
		// this test sets it before each use.
		static inline bool ms_bVolumePathFails = false;
	};
}

TEST(VssUtil, VolumeNamesOnClusterSharedVolumes)
{
	CVssClusterApi Api;
	Api.m_pIsPathOnSharedVolume = &CFakeCluster::fs_IsOnSharedVolume;
	Api.m_pGetVolumePathName = &CFakeCluster::fs_GetVolumePathName;
	Api.m_pGetVolumeNameForVolumeMountPoint = &CFakeCluster::fs_GetVolumeName;
	Api.m_pPrepareSharedVolumeForBackup = &CFakeCluster::fs_Prepare;
	// Api is passed by address and cleared again at the end of this test.
	VssSetClusterApiForTest(&Api);

	EXPECT_EQ(L"\\\\?\\Volume{c5c5c5c5-0000-0000-0000-000000000001}\\", GetUniqueVolumeNameForPath(L"C:\\ClusterStorage\\Volume1\\Db"));
	HRESULT Code = S_OK;
	try
	{
		GetUniqueVolumeNameForPath(L"C:\\ClusterStorage\\Offline\\Db");
	}
	catch (HRESULT _Code)
	{
		Code = _Code;
	}
	EXPECT_EQ(HRESULT(0x80070005), Code);

	// Without throwing: a readable volume path leaves the naming to the selection, an unreadable one gives "".
	std::wstring Name = L"unchanged";
	CFakeCluster::ms_bVolumePathFails = false;
	EXPECT_FALSE(GetUniqueVolumeNameForPathNoThrow(L"C:\\ClusterStorage\\Volume1\\Db", Name));
	CFakeCluster::ms_bVolumePathFails = true;
	EXPECT_TRUE(GetUniqueVolumeNameForPathNoThrow(L"C:\\ClusterStorage\\Volume1\\Db", Name));
	EXPECT_EQ(L"", Name);
	// The name returned is the one fs_GetVolumeName writes.
	EXPECT_EQ(L"\\\\?\\Volume{c5c5c5c5-0000-0000-0000-000000000001}\\", VssClusterGetVolumeNameForVolumeMountPoint(L"C:\\ClusterStorage\\Volume1\\"));

	VssSetClusterApiForTest(nullptr);
}
