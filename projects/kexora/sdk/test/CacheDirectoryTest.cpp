#include "projects/kexora/client/test/StandInServer.h"
#include "projects/kexora/sdk/source/CacheDirectory.h"
#include "projects/kexora/sdk/source/SdkResults.h"
#include "projects/kexora/sdk/source/ConnectionLink.h"
#include "projects/kexora/sdk/source/Exports.h"
#include "projects/kexora/sdk/test/SdkTestSupport.h"

#include "dravinkel/file/source/File.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
	// Narrows each wchar_t to char by truncation and turns backslashes into slashes, so L"C:\\a"
	// becomes "C:/a"; only ASCII paths come through unchanged.
	NDvk::NStr::CStr fs_Framework(std::wstring const &_Path)
	{
		std::string Narrow;
		for (wchar_t Char : _Path)
			Narrow += Char == L'\\' ? '/' : char(Char);
		return NDvk::NStr::CStr(Narrow.c_str());
	}
}

TEST(SdkCacheDirectory, TheSdkDirectoryThenTheFallbackThenNone)
{
	std::wstring Root = fg_TestDirectory() + L"\\CacheDirectoryTest";
	CreateDirectoryW(Root.c_str(), nullptr);
	std::wstring Blocker = Root + L"\\blocker.txt"; // a file: nothing can be created beneath it
	HANDLE hFile = CreateFileW(Blocker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
	ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
	CloseHandle(hFile);
	// Refused names a path beneath the blocker file, so it can never be created or written.
	NDvk::NStr::CStr Writable = fs_Framework(Root), Refused = fs_Framework(Blocker + L"\\sdk");
	NDvk::NStr::CStr Fallback = fs_Framework(Root + L"\\fallback");

	NDvk::NStr::CStr Cache;
	ASSERT_TRUE(fg_ChooseCacheDirectory(Writable, Fallback, Cache));
	EXPECT_EQ(Writable, Cache);
	WIN32_FILE_ATTRIBUTE_DATA Data;
	// Choosing the writable directory leaves a WriteRightsCheck file of 4 bytes in Root.
	ASSERT_TRUE(GetFileAttributesExW((Root + L"\\WriteRightsCheck").c_str(), GetFileExInfoStandard, &Data));
	EXPECT_EQ(4u, Data.nFileSizeLow);

	ASSERT_TRUE(fg_ChooseCacheDirectory(Refused, Fallback, Cache));
	EXPECT_EQ(Fallback, Cache);

	// Both refused: no cache directory, and the caller goes on.
	EXPECT_FALSE(fg_ChooseCacheDirectory(Refused, fs_Framework(Blocker + L"\\fallback"), Cache));
	// Writing beneath the blocker is expected to answer 0.
	EXPECT_EQ(0u, NDvk::NFile::CFile::fs_TestWrite(Refused + "/WriteRightsCheck"));
	EXPECT_FALSE(fg_GetCacheFallbackDirectory().f_IsEmpty());
}

TEST(SdkCacheDirectory, WhenBothAreRefusedTheOpenFailsAndTheHostGoesOn)
{
	std::wstring Root = fg_TestDirectory() + L"\\CacheDirectoryRefused";
	CreateDirectoryW(Root.c_str(), nullptr);
	std::wstring Blocker = Root + L"\\blocker.txt";
	HANDLE hFile = CreateFileW(Blocker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
	ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
	CloseHandle(hFile);

	NKXStandIn::CTestPKI const PKI = NKXStandIn::fg_MakeTestPKI();
	NKXStandIn::CScript Script;
	Script.m_Files = {{"VersionsSDK/Name/QVTSdkImp.dll", {'M', 'Z'}, 0x20}};
	NKXStandIn::CServer Server(Script, PKI);
	// Both the fallback and the SDK directory passed to the open lie beneath the blocker file.
	fg_SetCacheFallbackDirectory(fs_Framework(Blocker + L"\\fallback"));
	fg_SetServerLinkFactory(&CKXSDK_ConnectionLink::fs_Create);
	CKXSDK_ConnectionSettings Settings{};
	Settings.m_Flags = 0x10;
	Settings.m_TrustedLength = std::uint32_t(PKI.m_CACertificate.size());
	Settings.m_pTrusted = PKI.m_CACertificate.data();
	std::int32_t Error = -1;
	CKXSDK_SessionHandle *pHandle = QVTSdk_SessionOpen(&Error, L"localhost", Server.f_GetPort(), L"Main", L"alice", L"secret", 0,
		nullptr, 0x7002, 0, 0, (Blocker + L"\\sdk").c_str(), &Settings, nullptr);
	// Both overrides are cleared right after the open, so later tests see the defaults again.
	fg_SetServerLinkFactory(nullptr);
	fg_SetCacheFallbackDirectory("");

	// This process is still here to see the failure; nothing was fetched.
	EXPECT_EQ(nullptr, pHandle);
	EXPECT_EQ(NKXSdkResult::mc_Unspecified, Error);
	NKXStandIn::CRecord Record = Server.f_GetRecord();
	// The session did connect once, yet it asked for no file.
	EXPECT_EQ(1, Record.m_nConnections);
	EXPECT_TRUE(Record.m_FileRequests.empty());
}

// The fallback is made when missing and tested with a scratch folder and file that go again: only the SDK directory
// is tested with WriteRightsCheck, and one that is missing is not made.
TEST(SdkCacheDirectory, TheFallbackIsMadeAndKeepsNoWriteCheckFile)
{
	std::filesystem::path const Root = fg_TestDirectory() + L"\\CacheDirectoryFallback";
	std::error_code Error;
	// Leftovers from an earlier run are removed, since create_directory answers false for a
	// directory that already exists.
	std::filesystem::remove_all(Root, Error);
	ASSERT_TRUE(std::filesystem::create_directory(Root));
	NDvk::NStr::CStr const Fallback = fs_Framework((Root / "fallback").wstring());
	NDvk::NStr::CStr Cache;
	ASSERT_TRUE(fg_ChooseCacheDirectory(fs_Framework((Root / "missing").wstring()), Fallback, Cache));
	EXPECT_EQ(Fallback, Cache);
	EXPECT_FALSE(std::filesystem::exists(Root / "missing"));
	EXPECT_TRUE(std::filesystem::is_directory(Root / "fallback"));
	EXPECT_TRUE(std::filesystem::is_empty(Root / "fallback"));
	std::filesystem::remove_all(Root, Error);
}
