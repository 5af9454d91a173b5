// QVTSdk.x64.dll as a host uses it, against a stand-in server that breaks the session at every point of the road
// to the login: it closes, resets, stalls or sends what no server may. Every fault must end the open with its result
// and leave the host process (this test program) running. The stalls run on a clock the test moves, in the
// program's own copy of the library.
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/network/source/Socket.h"
#include "projects/kexora/client/shared/test/ConnectionDriver.h"
#include "projects/kexora/client/test/StandInServer.h"
#include "projects/kexora/sdk/source/ConnectionLink.h"
#include "projects/kexora/sdk/source/Exports.h"
#include "projects/kexora/sdk/source/SdkResults.h"
#include "projects/kexora/sdk/test/SdkTestSupport.h"
#include "projects/kexora/sdk/test/StandInServerSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
	using NKXStandIn::EFaultAction;
	using NKXStandIn::EFaultPoint;

	class SdkNetworkFaults : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			m_hLibrary = LoadLibraryW((fg_TestDirectory() + L"\\QVTSdk.x64.dll").c_str());
			ASSERT_NE(nullptr, m_hLibrary);
			m_fOpen = reinterpret_cast<decltype(&QVTSdk_SessionOpen)>(reinterpret_cast<void *>(GetProcAddress(m_hLibrary, "QVTSdk_SessionOpen")));
			m_fClose = reinterpret_cast<decltype(&QVTSdk_SessionClose)>(reinterpret_cast<void *>(GetProcAddress(m_hLibrary, "QVTSdk_SessionClose")));
			ASSERT_TRUE(m_fOpen && m_fClose);
			SetEnvironmentVariableW(gc_StandInPasswordVariable, fg_PasswordDigestHex("secret").c_str());
			std::ifstream File(std::filesystem::path(fg_StandInPath(L"normal")), std::ios::binary);
			m_Module.assign(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
			ASSERT_GT(m_Module.size(), 2 * gc_PieceSize);
		}
		void TearDown() override
		{
			SetEnvironmentVariableW(gc_StandInPasswordVariable, nullptr);
		}

		// An empty SDK directory (removed again when the test ends).
		std::wstring f_NewSdkDirectory()
		{
			return m_Directories.f_New();
		}

		// Opens against the port as a host does, through the loaded library or, with _fOpen, through that open; the
		// result, and the handle (null on failure).
		CKXSDK_SessionHandle *f_Open(std::uint16_t _Port, std::wstring const &_SdkDirectory, std::int32_t &o_Error,
			decltype(&QVTSdk_SessionOpen) _fOpen = nullptr)
		{
			CKXSDK_ConnectionSettings Settings{};
			Settings.m_TrustedLength = std::uint32_t(fg_StandInPKI().m_CACertificate.size());
			Settings.m_pTrusted = fg_StandInPKI().m_CACertificate.data();
			return (_fOpen ? _fOpen : m_fOpen)(&o_Error, L"localhost", _Port, L"Main", L"alice", L"secret", NStandInLogin::mc_LogIn, nullptr, 0x7002, 0, 0,
				_SdkDirectory.c_str(), &Settings, nullptr);
		}

		static constexpr size_t gc_PieceSize = 16384;
		HMODULE m_hLibrary = nullptr;
		decltype(&QVTSdk_SessionOpen) m_fOpen = nullptr;
		decltype(&QVTSdk_SessionClose) m_fClose = nullptr;
		NKXStandIn::CBytes m_Module;
		CScratchSdkDirectories m_Directories{L"NetworkFaults"};
	};
}

namespace
{
	constexpr std::int32_t gc_Failed = 12;   // socket closed or failed

	struct CFaultCase
	{
		char const *m_pName;
		EFaultPoint m_Point;
		EFaultAction m_Action;
		std::int32_t m_Error;
	};

	// One row a test.
	CFaultCase const gc_FaultCases[] = {
		{"NoFault", EFaultPoint::mc_None, EFaultAction::mc_Close, 0},
		{"CloseAfterAccepting", EFaultPoint::mc_Accept, EFaultAction::mc_Close, gc_Failed},
		{"ResetAfterAccepting", EFaultPoint::mc_Accept, EFaultAction::mc_Reset, gc_Failed},
		{"CloseOnTheHello", EFaultPoint::mc_Hello, EFaultAction::mc_Close, gc_Failed},
		{"ResetOnTheHello", EFaultPoint::mc_Hello, EFaultAction::mc_Reset, gc_Failed},
		{"OversizedHeaderForTheHello", EFaultPoint::mc_Hello, EFaultAction::mc_Oversize, gc_Failed},
		{"CloseInTheNegotiation", EFaultPoint::mc_Negotiation, EFaultAction::mc_Close, gc_Failed},
		{"ResetInTheNegotiation", EFaultPoint::mc_Negotiation, EFaultAction::mc_Reset, gc_Failed},
		{"CloseWhereTheHandshakeStarts", EFaultPoint::mc_Handshake, EFaultAction::mc_Close, gc_Failed},
		{"ResetWhereTheHandshakeStarts", EFaultPoint::mc_Handshake, EFaultAction::mc_Reset, gc_Failed},
		{"CloseAfterTheHandshake", EFaultPoint::mc_Established, EFaultAction::mc_Close, gc_Failed},
		{"ResetAfterTheHandshake", EFaultPoint::mc_Established, EFaultAction::mc_Reset, gc_Failed},
		{"OversizedHeaderInsideTLS", EFaultPoint::mc_Established, EFaultAction::mc_Oversize, gc_Failed},
		{"CloseNotifyAfterTheHandshake", EFaultPoint::mc_Established, EFaultAction::mc_CloseNotify, gc_Failed},
		{"CorruptRecordAfterTheHandshake", EFaultPoint::mc_Established, EFaultAction::mc_CorruptRecord, gc_Failed},
		{"CloseOnTheManifestRequest", EFaultPoint::mc_Manifest, EFaultAction::mc_Close, gc_Failed},
		{"ResetOnTheManifestRequest", EFaultPoint::mc_Manifest, EFaultAction::mc_Reset, gc_Failed},
		{"CloseInsideAFile", EFaultPoint::mc_FilePiece, EFaultAction::mc_Close, gc_Failed},
		{"ResetInsideAFile", EFaultPoint::mc_FilePiece, EFaultAction::mc_Reset, gc_Failed},
		{"CorruptRecordInsideAFile", EFaultPoint::mc_FilePiece, EFaultAction::mc_CorruptRecord, gc_Failed},
		{"CloseOnTheDatabaseRequest", EFaultPoint::mc_Database, EFaultAction::mc_Close, gc_Failed},
		{"ResetOnTheDatabaseRequest", EFaultPoint::mc_Database, EFaultAction::mc_Reset, gc_Failed},
		{"CloseNotifyOnTheDatabaseRequest", EFaultPoint::mc_Database, EFaultAction::mc_CloseNotify, gc_Failed},
		{"CloseOnTheDatabaseSelection", EFaultPoint::mc_Selection, EFaultAction::mc_Close, gc_Failed},
		{"ResetOnTheDatabaseSelection", EFaultPoint::mc_Selection, EFaultAction::mc_Reset, gc_Failed},
		{"CloseOnTheKeepAlivePing", EFaultPoint::mc_Ping, EFaultAction::mc_Close, gc_Failed},
		{"ResetOnTheKeepAlivePing", EFaultPoint::mc_Ping, EFaultAction::mc_Reset, gc_Failed},
		{"CloseAtTheHandOverPingUnanswered", EFaultPoint::mc_HandOver, EFaultAction::mc_Close, gc_Failed},
		{"ResetAtTheHandOverPingUnanswered", EFaultPoint::mc_HandOver, EFaultAction::mc_Reset, gc_Failed},
	};

	void PrintTo(CFaultCase const &_Case, std::ostream *_pOut)
	{
		*_pOut << _Case.m_pName;
	}

	class SdkNetworkFaultAtPoint : public SdkNetworkFaults, public ::testing::WithParamInterface<CFaultCase>
	{
	};
}

TEST_P(SdkNetworkFaultAtPoint, EndsTheOpenWithItsResultAndTheHostLives)
{
	CFaultCase const &Case = GetParam();
	NKXStandIn::CScript Script;
	Script.m_ManifestVersion = 0xAB12;
	Script.m_Files = {{"VersionsSDK/Name/QVTSdkImp.dll", m_Module, 0x20}};
	Script.m_PieceSize = gc_PieceSize;
	Script.m_Fault = {Case.m_Point, Case.m_Action};
	NKXStandIn::CServer Server(Script, fg_StandInPKI());

	std::int32_t Error = -1;
	CKXSDK_SessionHandle *pHandle = f_Open(Server.f_GetPort(), f_NewSdkDirectory(), Error);
	EXPECT_EQ(Case.m_Error, Error);
	EXPECT_EQ(Case.m_Error == 0, pHandle != nullptr);
	// The server did break the session where the case says.
	EXPECT_EQ(Case.m_Point == EFaultPoint::mc_None ? 0 : 1, Server.f_GetRecord().m_nFaults);
	if (pHandle)
	{
		EXPECT_EQ(0, m_fClose(pHandle));
	}
	EXPECT_EQ(nullptr, GetModuleHandleW(L"QVTSdkImp.dll"));
}

INSTANTIATE_TEST_SUITE_P(EveryPoint, SdkNetworkFaultAtPoint, ::testing::ValuesIn(gc_FaultCases),
	[](::testing::TestParamInfo<CFaultCase> const &_Info) { return std::string(_Info.param.m_pName); });

namespace
{
	// The stalls: the server goes silent and the open ends once the stage's 20 s have passed on the connection's
	// clock. The sessions run in this program's own copy of the library, whose connections take a clock the test
	// moves: it stands still until the server has stalled, then moves a second at a time, each step only once the
	// connection has read the one before (a step of 15 s or more would count as a suspended process).
	CFaultCase const gc_StallCases[] = {
		{"StallOnTheManifestRequest", EFaultPoint::mc_Manifest, EFaultAction::mc_Stall, NKXSdkResult::mc_TimedOut},
		{"StallAtTheHandOverPingUnanswered", EFaultPoint::mc_HandOver, EFaultAction::mc_Stall, NKXSdkResult::mc_TimedOut},
	};
	constexpr int gc_StageSeconds = 20;
	// Far more than a stall takes: only a time-out that never comes reaches them.
	constexpr int gc_MaxClockSeconds = 60;
	constexpr ULONGLONG gc_WaitBoundMs = 120000;

	CManualClock *g_pStallClock = nullptr;

	ICKXSDK_ServerLink *fs_CreateClockedLink(CKXSDK_LinkParameters const &_Parameters, ICKXSDK_LinkEvents &_Events)
	{
		return new CKXSDK_ConnectionLink(_Parameters, _Events, &g_pStallClock->m_Clock);
	}

	// Polls every 10 ms until _fDone holds: false when it did not within gc_WaitBoundMs.
	template <typename t_FDone>
	bool fs_WaitUntil(t_FDone &&_fDone)
	{
		for (ULONGLONG End = GetTickCount64() + gc_WaitBoundMs; !_fDone(); Sleep(10))
		{
			if (GetTickCount64() > End)
				return false;
		}
		return true;
	}

	class SdkNetworkStallAtPoint : public SdkNetworkFaults, public ::testing::WithParamInterface<CFaultCase>
	{
	};
}

TEST_P(SdkNetworkStallAtPoint, TimesOutOnTheConnectionsClockAndTheHostLives)
{
	CFaultCase const &Case = GetParam();
	NKXStandIn::CScript Script;
	Script.m_Files = {{"VersionsSDK/Name/QVTSdkImp.dll", m_Module, 0x20}};
	Script.m_PieceSize = gc_PieceSize;
	Script.m_Fault = {Case.m_Point, Case.m_Action};
	auto pServer = std::make_unique<NKXStandIn::CServer>(Script, fg_StandInPKI());
	CManualClock Clock;
	g_pStallClock = &Clock;
	FKXSDK_ServerLinkFactory fPrevious = fg_GetServerLinkFactory();
	fg_SetServerLinkFactory(&fs_CreateClockedLink);

	std::int32_t Error = -1;
	std::future<CKXSDK_SessionHandle *> Open = std::async(std::launch::async,
		[&, Port = pServer->f_GetPort(), Directory = f_NewSdkDirectory()] { return f_Open(Port, Directory, Error, &QVTSdk_SessionOpen); });
	auto fOpenEnded = [&] { return Open.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
	EXPECT_TRUE(fs_WaitUntil([&] { return fOpenEnded() || pServer->f_GetRecord().m_nFaults != 0; }))
		<< "the server did not reach the point of the stall";
	EXPECT_FALSE(fOpenEnded()) << "the open ended before the server stalled";
	int nSeconds = 0;
	for (; nSeconds < gc_MaxClockSeconds && !fOpenEnded(); ++nSeconds)
	{
		Clock.m_Source.f_Advance(1.0);
		std::uint64_t const nReads = Clock.m_Source.m_nReads.load();
		if (!fs_WaitUntil([&] { return fOpenEnded() || Clock.m_Source.m_nReads.load() > nReads; }))
		{
			ADD_FAILURE() << "the connection did not read its clock after " << nSeconds + 1 << " s on it";
			break;
		}
	}
	// After the time-out the connection reads its clock no more; the open's caller learns of the end in its own time.
	EXPECT_TRUE(nSeconds < gc_MaxClockSeconds && fs_WaitUntil(fOpenEnded))
		<< "the open did not end within " << nSeconds << " s on the connection's clock";
	// An open that never ends is ended by the server's stop, so that the test ends.
	pServer.reset();
	CKXSDK_SessionHandle *pHandle = Open.get();
	fg_SetServerLinkFactory(fPrevious);
	g_pStallClock = nullptr;

	EXPECT_EQ(Case.m_Error, Error);
	EXPECT_EQ(nullptr, pHandle);
	if (pHandle)
	{
		EXPECT_EQ(0, QVTSdk_SessionClose(pHandle));
	}
	// The stage's time-out counted the seconds of the connection's clock, the step after its 20th among them.
	EXPECT_GT(nSeconds, gc_StageSeconds);
	EXPECT_LE(nSeconds, gc_StageSeconds + 5);
	EXPECT_EQ(nullptr, GetModuleHandleW(L"QVTSdkImp.dll"));
}

INSTANTIATE_TEST_SUITE_P(EveryStall, SdkNetworkStallAtPoint, ::testing::ValuesIn(gc_StallCases),
	[](::testing::TestParamInfo<CFaultCase> const &_Info) { return std::string(_Info.param.m_pName); });

namespace
{
	// A link whose work throws where the connection's must not: the session's worker is the last line.
	class CThrowingLink : public ICKXSDK_ServerLink
	{
	public:
		enum class EWhere
		{
			mc_Start,
			mc_Process,
		};
		static inline EWhere ms_Where = EWhere::mc_Start;
		static inline bool ms_bFrameworkException = true;

		static ICKXSDK_ServerLink *fs_Create(CKXSDK_LinkParameters const &, ICKXSDK_LinkEvents &)
		{
			return new CThrowingLink;
		}
		void f_Start() override
		{
			if (ms_Where == EWhere::mc_Start)
				fp_Throw();
		}
		void f_SelectDatabase() override {}
		CKXSDK_HandOver f_HandOver() override
		{
			return {};
		}
		bool f_IsIdle() override
		{
			return mp_bIdle;
		}
		void f_Process() override
		{
			if (ms_Where == EWhere::mc_Process)
				fp_Throw();
		}
		void f_Disconnect() override
		{
			mp_bIdle = true;
		}
		NDvk::NStr::CStr f_GetChannelErrors() override
		{
			return {};
		}
		bool f_ChannelRefused() override
		{
			return false;
		}
		bool f_ChannelTrustError() override
		{
			return false;
		}

	private:
		static void fp_Throw()
		{
			if (ms_bFrameworkException)
				DvkThrow(NDvk::NNet::CExceptionNet, "Could not write to socket");
			throw std::runtime_error("unexpected");
		}
		bool mp_bIdle = false;
	};
}

TEST(SdkWorkerFaults, AnExceptionInTheWorkerFailsTheOpenAsAFailedSocket)
{
	struct CCase
	{
		char const *m_pName;
		CThrowingLink::EWhere m_Where;
		bool m_bFrameworkException;
	};
	CCase const Cases[] = {
		{"network exception while starting", CThrowingLink::EWhere::mc_Start, true},
		{"network exception while processing", CThrowingLink::EWhere::mc_Process, true},
		{"standard exception while processing", CThrowingLink::EWhere::mc_Process, false},
	};
	FKXSDK_ServerLinkFactory fPrevious = fg_GetServerLinkFactory();
	fg_SetServerLinkFactory(&CThrowingLink::fs_Create);
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		CThrowingLink::ms_Where = Case.m_Where;
		CThrowingLink::ms_bFrameworkException = Case.m_bFrameworkException;
		std::int32_t Error = -1;
		CKXSDK_SessionHandle *pHandle = QVTSdk_SessionOpen(&Error, L"server.example", 50256, L"Main", L"alice", L"secret", 0, nullptr, 0x7002,
			0, 0, fg_TestDirectory().c_str(), nullptr, nullptr);
		EXPECT_EQ(nullptr, pHandle);
		EXPECT_EQ(NKXSdkResult::mc_Unspecified, Error);
	}
	fg_SetServerLinkFactory(fPrevious);
}
