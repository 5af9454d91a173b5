// The library's start-up and shut-down in a host program of its own (QVTSdkHost, which does not use the
// framework): unloading the library after a session ends every thread the library started and unloads the module
// with it; a host that returns from main with a session still open ends at once, with its own exit code and no
// crash report.
#include "dravinkel/core/test/ChildProcessTestSupport.h"
#include "projects/kexora/client/test/StandInServer.h"
#include "projects/kexora/sdk/test/SdkTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
	struct CHostRun
	{
		DWORD m_ExitCode = 0xFFFFFFFF;
		bool m_bEnded = false;
		bool m_bCrashFiles = false;
	};

	// Runs the host; its crash files, if any, go to a folder of the SDK directory.
	CHostRun fs_RunHost(wchar_t const *_pMode, std::uint16_t _Port, std::wstring const &_SdkDirectory)
	{
		std::wstring CrashDirectory = _SdkDirectory + L"\\Crashes";
		std::filesystem::create_directories(CrashDirectory);
		SetEnvironmentVariableW(L"DravinkelCrashDumpDir", CrashDirectory.c_str());
		NChildProcessTest::CChildOutput Child = NChildProcessTest::fg_RunChild(fg_TestDirectory() + L"\\QVTSdkHost.exe",
			std::wstring(_pMode) + L" " + std::to_wstring(_Port) + L" \"" + _SdkDirectory + L"\"");
		SetEnvironmentVariableW(L"DravinkelCrashDumpDir", nullptr);
		return {Child.m_ExitCode, Child.m_bEnded, !std::filesystem::is_empty(CrashDirectory)};
	}

	class SdkLibraryHost : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			static NKXStandIn::CTestPKI const s_PKI = NKXStandIn::fg_MakeTestPKI();
			std::ifstream File(std::filesystem::path(fg_StandInPath(L"normal")), std::ios::binary);
			NKXStandIn::CScript Script;
			Script.m_Files = {{"VersionsSDK/Name/QVTSdkImp.dll", NKXStandIn::CBytes(std::istreambuf_iterator<char>(File), {}), 0x20}};
			m_pServer = std::make_unique<NKXStandIn::CServer>(Script, s_PKI);
			m_SdkDirectory = fg_TestDirectory() + L"\\LibraryHost" + std::to_wstring(GetCurrentProcessId());
			std::error_code Error;
			std::filesystem::remove_all(m_SdkDirectory, Error);
			std::filesystem::create_directory(m_SdkDirectory);
		}
		void TearDown() override
		{
			m_pServer.reset();
			std::error_code Error;
			std::filesystem::remove_all(m_SdkDirectory, Error);
		}

		std::unique_ptr<NKXStandIn::CServer> m_pServer;
		std::wstring m_SdkDirectory;
	};
}

TEST_F(SdkLibraryHost, UnloadingTheLibraryEndsItsThreadsAndTheModule)
{
	CHostRun Run = fs_RunHost(L"unload", m_pServer->f_GetPort(), m_SdkDirectory);
	ASSERT_TRUE(Run.m_bEnded);
	EXPECT_EQ(0u, Run.m_ExitCode);
	EXPECT_FALSE(Run.m_bCrashFiles);
}

TEST_F(SdkLibraryHost, AHostEndingWithASessionOpenExitsAtOnce)
{
	CHostRun Run = fs_RunHost(L"exit", m_pServer->f_GetPort(), m_SdkDirectory);
	ASSERT_TRUE(Run.m_bEnded);
	EXPECT_EQ(5u, Run.m_ExitCode);
	EXPECT_FALSE(Run.m_bCrashFiles);
	EXPECT_EQ(1, m_pServer->f_GetRecord().m_nConnections);
}
