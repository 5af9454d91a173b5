// The arguments an open refuses before it makes or sends anything: a number that is no port (cut to 16 bits, one
// above 65535 would reach another port), a debug mode the library does not know, a pool larger than the session
// handles left. Through QVTSdk.x64.dll as a host calls it, against a stand-in server that must see no connection;
// the ends of the port range reach the port they name; a refused port is not logged as the session's port.
#include "projects/kexora/client/shared/test/LogLines.h"
#include "projects/kexora/client/test/StandInServer.h"
#include "projects/kexora/sdk/source/Exports.h"
#include "projects/kexora/sdk/source/HandleTable.h"
#include "projects/kexora/sdk/source/OpenArguments.h"
#include "projects/kexora/sdk/source/SdkResults.h"
#include "projects/kexora/sdk/test/LocalModuleTest.h"
#include "projects/kexora/sdk/test/StandInServerSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
	using namespace NKXSdkResult;

	constexpr std::uint32_t gc_AllHandles = NKXSdkHandles::mc_nRecords;
}

TEST(SdkOpenArguments, TheFirstArgumentRefusedGivesItsResult)
{
	struct CCase
	{
		std::uint32_t m_DebugMode;
		std::uint32_t m_Port;
		std::uint32_t m_PoolSize;
		std::uint32_t m_nHandlesFree;
		std::int32_t m_Result;
	};
	CCase const Cases[] = {
		{0, 50256, 0, gc_AllHandles, mc_Success},
		{1, 1, 0, gc_AllHandles, mc_Success},
		{0, 65535, 0, gc_AllHandles, mc_Success},
		{0, 0, 0, gc_AllHandles, mc_PortInvalid},
		{0, 65536, 0, gc_AllHandles, mc_PortInvalid},
		{0, 34875 + 65536, 0, gc_AllHandles, mc_PortInvalid},
		{0, 0x80000000u | 34875, 0, gc_AllHandles, mc_PortInvalid},
		{0, 0xFFFFFFFFu, 0, gc_AllHandles, mc_PortInvalid},
		{2, 50256, 0, gc_AllHandles, mc_Deprecated},
		{3, 50256, 0, gc_AllHandles, mc_DebugModeInvalid},
		{0xFFFFFFFFu, 50256, 0, gc_AllHandles, mc_DebugModeInvalid},
		// The session takes a handle of its own beside its pool's.
		{0, 50256, gc_AllHandles - 1, gc_AllHandles, mc_Success},
		{0, 50256, gc_AllHandles, gc_AllHandles, mc_PoolTooLarge},
		{0, 50256, 0xFFFFFFFFu, gc_AllHandles, mc_PoolTooLarge},
		{0, 50256, 9, 10, mc_Success},
		{0, 50256, 10, 10, mc_PoolTooLarge},
		{0, 50256, 1, 1, mc_PoolTooLarge},
		// Without a handle for the session itself the open fails as it makes the session, pool or not.
		{0, 50256, 0, 0, mc_Success},
		// The debug mode decides first, then the port.
		{2, 0, 0xFFFFFFFFu, 0, mc_Deprecated},
		{7, 0, 0xFFFFFFFFu, 0, mc_DebugModeInvalid},
		{1, 65536, 0xFFFFFFFFu, 0, mc_PortInvalid},
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(testing::Message() << "debug mode " << Case.m_DebugMode << ", port " << Case.m_Port << ", pool " << Case.m_PoolSize
										<< ", " << Case.m_nHandlesFree << " free");
		EXPECT_EQ(Case.m_Result, fg_RefuseOpenArguments(Case.m_DebugMode, Case.m_Port, Case.m_PoolSize, Case.m_nHandlesFree));
	}
}

namespace
{
	using SdkOpenPortTest = CLocalModuleTest;
}

// The ends of the range reach the port they name; a number outside it makes no link, and its log line names no port.
TEST_F(SdkOpenPortTest, TheEndsOfTheRangeReachTheirPortAndANumberOutsideItIsNotLoggedAsAPort)
{
	for (std::uint32_t Port : {1u, 65535u})
	{
		SCOPED_TRACE(Port);
		std::int32_t Error = -1;
		CKXSDK_SessionHandle *pHandle = QVTSdk_SessionOpen(&Error, L"server.example", Port, L"Main", L"alice", L"secret", 0, nullptr,
			0x7003, 0, 0, L"C:/sdk", nullptr, nullptr);
		ASSERT_NE(nullptr, pHandle) << Error;
		EXPECT_EQ("server.example:" + std::to_string(Port), std::string(mp_pState->m_LastServerString));
		EXPECT_EQ(mc_Success, QVTSdk_SessionClose(pHandle));
	}
	std::int64_t const Loads = mp_pState->m_LoadCount;
	CLogLines Lines("Session open failed");
	std::int32_t Error = -1;
	EXPECT_EQ(nullptr, QVTSdk_SessionOpen(&Error, L"server.example", 100411, L"Main", L"alice", L"secret", 0, nullptr, 0x7003, 0, 0,
						   L"C:/sdk", nullptr, nullptr));
	EXPECT_EQ(mc_PortInvalid, Error);
	EXPECT_EQ(Loads, mp_pState->m_LoadCount);
	EXPECT_EQ(std::vector<std::string>{"Session open failed with 71 (PortInvalid): server \"server.example\", no port, database \"Main\", "
									   "resource \"alice\"; 100411 is outside the ports 1 to 65535, nothing was sent"},
		Lines.f_Get());
}

namespace
{
	// QVTSdk.x64.dll as a host loads it, and a stand-in server that serves the stand-in module.
	class SdkOpenRefusal : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			m_hLibrary = LoadLibraryW((fg_TestDirectory() + L"\\QVTSdk.x64.dll").c_str());
			ASSERT_NE(nullptr, m_hLibrary);
			m_fOpen = reinterpret_cast<FQVTSdk_SessionOpen>(reinterpret_cast<void *>(GetProcAddress(m_hLibrary, "QVTSdk_SessionOpen")));
			m_fClose = reinterpret_cast<FQVTSdk_SessionClose>(reinterpret_cast<void *>(GetProcAddress(m_hLibrary, "QVTSdk_SessionClose")));
			m_fMemoryFree = reinterpret_cast<FQVTSdk_MemoryFree>(reinterpret_cast<void *>(GetProcAddress(m_hLibrary, "QVTSdk_MemoryFree")));
			ASSERT_TRUE(m_fOpen && m_fClose && m_fMemoryFree);
			std::ifstream File(std::filesystem::path(fg_StandInPath(L"normal")), std::ios::binary);
			NKXStandIn::CScript Script;
			Script.m_Files = {{"VersionsSDK/Name/QVTSdkImp.dll", NKXStandIn::CBytes(std::istreambuf_iterator<char>(File), {}), 0x20}};
			m_pServer = std::make_unique<NKXStandIn::CServer>(Script, fg_StandInPKI());
		}
		void TearDown() override
		{
			m_pServer.reset();
			if (m_hLibrary)
				FreeLibrary(m_hLibrary);
		}

		// The open's handle; *o_pError its result, *o_ppCertificateText what it left there.
		CKXSDK_SessionHandle *f_Open(std::uint32_t _Port, std::uint32_t _DebugMode, std::uint32_t _PoolSize, std::int32_t *o_pError,
			wchar_t **o_ppCertificateText)
		{
			return m_fOpen(o_pError, L"localhost", _Port, L"Main", L"alice", L"secret", 0, nullptr, QVTSDK_VERSION, _DebugMode, _PoolSize,
				m_Directories.f_New().c_str(), nullptr, o_ppCertificateText);
		}

		HMODULE m_hLibrary = nullptr;
		FQVTSdk_SessionOpen m_fOpen = nullptr;
		FQVTSdk_SessionClose m_fClose = nullptr;
		FQVTSdk_MemoryFree m_fMemoryFree = nullptr;
		std::unique_ptr<NKXStandIn::CServer> m_pServer;
		CScratchSdkDirectories m_Directories{L"OpenRefusal"};
	};
}

// Each refused open answers at once with its result, leaves the certificate text alone and sends nothing: the server
// sees its first connection only from the open that names its port.
TEST_F(SdkOpenRefusal, ARefusedArgumentFailsTheOpenAndTheServerSeesNoConnection)
{
	std::uint32_t const Port = m_pServer->f_GetPort();
	struct CCase
	{
		char const *m_pWhat;
		std::uint32_t m_Port;
		std::uint32_t m_DebugMode;
		std::uint32_t m_PoolSize;
		std::int32_t m_Error;
	};
	CCase const Cases[] = {
		{"the server's port + 65536", Port + 65536, 0, 0, mc_PortInvalid},
		{"the server's port + 2 * 65536", Port + 2 * 65536, 0, 0, mc_PortInvalid},
		{"the server's port with the top bit", Port | 0x80000000u, 0, 0, mc_PortInvalid},
		{"65536", 65536, 0, 0, mc_PortInvalid},
		{"port 0", 0, 0, 0, mc_PortInvalid},
		{"debug mode 3", Port, 3, 0, mc_DebugModeInvalid},
		{"debug mode 0xFFFFFFFF", Port, 0xFFFFFFFFu, 0, mc_DebugModeInvalid},
		{"debug mode 2", Port, 2, 0, mc_Deprecated},
		{"a pool of 65536", Port, 0, 65536, mc_PoolTooLarge},
		{"a pool of 0xFFFFFFFF", Port, 0, 0xFFFFFFFFu, mc_PoolTooLarge},
	};
	wchar_t Untouched[] = L"untouched";
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pWhat);
		std::int32_t Error = -1;
		wchar_t *pCertificateText = Untouched;
		EXPECT_EQ(nullptr, f_Open(Case.m_Port, Case.m_DebugMode, Case.m_PoolSize, &Error, &pCertificateText));
		EXPECT_EQ(Case.m_Error, Error);
		EXPECT_EQ(Untouched, pCertificateText);
	}
	EXPECT_EQ(0, m_pServer->f_GetRecord().m_nConnections);
	// A host that set the text to null before the open frees it all the same.
	EXPECT_EQ(mc_Success, m_fMemoryFree(nullptr));

	std::int32_t Error = -1;
	CKXSDK_SessionHandle *pHandle = f_Open(Port, 0, 0, &Error, nullptr);
	ASSERT_NE(nullptr, pHandle) << Error;
	EXPECT_EQ(1, m_pServer->f_GetRecord().m_nConnections);
	EXPECT_EQ(mc_Success, m_fClose(pHandle));
}
