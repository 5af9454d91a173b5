// The server connection against the loopback stand-in server: stages, version rules, statuses, time-outs with an
// injected clock, and the hand-over.
#include <winsock2.h>

#include "projects/kexora/client/shared/test/ConnectionDriver.h"
#include "projects/kexora/client/shared/test/LogLines.h"

#include "dravinkel/network/test/RefusedPortTestSupport.h"
#include "dravinkel/time/source/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstring>
#include <string>

using namespace NDvk;
using NKXStandIn::CBytes;
using CConnection = CKXC_ServerConnection;
using namespace NKXC_Protocol;
using CResult = CConnectionDriver::CResult;

namespace
{
	NKXStandIn::CTestPKI const &fg_PKI()
	{
		static NKXStandIn::CTestPKI s_PKI = NKXStandIn::fg_MakeTestPKI();
		return s_PKI;
	}

	std::string fg_Str(NStr::CStr const &_Text)
	{
		return _Text.f_GetStr();
	}

	CBytes fg_Bytes(std::string const &_Text)
	{
		return CBytes(_Text.begin(), _Text.end());
	}

	// A stand-in hook that answers client packet _Id itself, through _fAnswer.
	std::function<bool(NKXStandIn::CPeer &, std::uint16_t, CBytes const &)> fg_Answer(std::uint16_t _Id, std::function<void(NKXStandIn::CPeer &)> _fAnswer)
	{
		return [_Id, _fAnswer](NKXStandIn::CPeer &_Peer, std::uint16_t _PacketId, CBytes const &)
		{
			if (_PacketId != _Id)
				return false;
			_fAnswer(_Peer);
			return true;
		};
	}

	// The stand-in with its script, and a driver whose settings trust it; _pClock: the timers' clock (null: the
	// process's).
	struct CRun
	{
		explicit CRun(NKXStandIn::CScript const &_Script, NTime::CClock *_pClock = nullptr)
			: m_Server(_Script, fg_PKI())
			, m_Driver(CConnectionDriver::fs_Settings(fg_PKI()), _pClock)
		{
		}

		NKXStandIn::CServer m_Server;
		CConnectionDriver m_Driver;
	};

	// The same on a manual clock, moved a little past the driver's start: time 0 on the timers stands for "not yet".
	struct CClockedRun
	{
		explicit CClockedRun(NKXStandIn::CScript const &_Script)
			: m_Server(_Script, fg_PKI())
			, m_Driver(CConnectionDriver::fs_Settings(fg_PKI()), &m_Clock.m_Clock)
		{
			m_Clock.m_Source.f_Advance(0.5);
		}

		CManualClock m_Clock;
		NKXStandIn::CServer m_Server;
		CConnectionDriver m_Driver;
	};

	// How many packets of _Id the clients sent.
	std::ptrdiff_t fg_CountSent(NKXStandIn::CServer &_Server, std::uint16_t _Id)
	{
		auto Ids = _Server.f_GetRecord().m_PacketIds;
		return std::count(Ids.begin(), Ids.end(), _Id);
	}

	// The stage timer ended the stage: the last of _nResults results, and the connection closed.
	void fg_ExpectTimedOut(CConnectionDriver &_Driver, size_t _nResults)
	{
		ASSERT_EQ(_nResults, _Driver.m_Results.size());
		EXPECT_EQ(CResult(2, CConnection::EStatus_TimedOut), _Driver.m_Results.back());
		EXPECT_EQ(CConnection::mc_State_Idle, _Driver.m_Connection.f_GetState());
	}

	// The run through the secure channel: connect and negotiate, then the version stage's result.
	CResult fg_Negotiate(CConnectionDriver &_Driver, NKXStandIn::CServer &_Server)
	{
		_Driver.f_Connect(_Server.f_GetPort());
		EXPECT_TRUE(_Driver.f_PumpResults(1));
		return _Driver.m_Results.empty() ? CResult{} : _Driver.m_Results[0];
	}

	// Negotiation and the manifest stage; the manifest stage's result.
	CResult fg_ReadManifest(CConnectionDriver &_Driver, NKXStandIn::CServer &_Server)
	{
		EXPECT_EQ(CResult(1, 0), fg_Negotiate(_Driver, _Server));
		_Driver.m_Connection.f_RequestSyncManifest(_Driver.f_Record());
		EXPECT_TRUE(_Driver.f_PumpResults(2));
		return _Driver.m_Results.size() < 2 ? CResult{} : _Driver.m_Results[1];
	}
}

TEST(ServerConnection, FullRunFromConnectToHandOverOverRijndaelAndTLS)
{
	for (std::uint32_t Protocol : {268u, 273u})
	{
		SCOPED_TRACE(Protocol);
		NKXStandIn::CScript Script;
		Script.m_ProtocolVersion = Protocol;
		Script.m_ServerName = "CON";
		Script.m_Files = {{"VersionsSDK/x64/QVTSdkImp.dll", fg_Bytes(std::string(100000, 'm')), 1},
			{"$ReplaceWithServerName$\\data.bin", fg_Bytes("hello"), 0}};
		Script.m_PieceSize = 40000;
		CRun Run(Script);
		auto &[Server, Driver] = Run;
		CConnection &Connection = Driver.m_Connection;

		ASSERT_EQ(CResult(1, 0), fg_Negotiate(Driver, Server));
		EXPECT_EQ(CConnection::mc_State_Ready, Connection.f_GetState());
		EXPECT_EQ(265u, Connection.f_GetNegotiatedVersion());

		Connection.f_RequestSyncManifest(Driver.f_Record());
		ASSERT_TRUE(Driver.f_PumpResults(2));
		ASSERT_EQ(CResult(1, 0), Driver.m_Results[1]);
		CKXC_SyncManifest const &Manifest = Connection.f_GetSyncManifest();
		ASSERT_EQ(2, Manifest.m_Items.f_GetLen());
		EXPECT_EQ("QVTSdkImp.dll", fg_Str(Manifest.m_Items[0].m_Path));
		EXPECT_EQ(100000u, Manifest.m_Items[0].m_Size);
		EXPECT_EQ("CON_/data.bin", fg_Str(Manifest.m_Items[1].m_Path));
		EXPECT_EQ(7u, Manifest.m_Version);
		ASSERT_NE(nullptr, Manifest.f_FindItem("qvtsdkimp.DLL"));
		EXPECT_EQ(0, Manifest.f_FindItem("qvtsdkimp.DLL")->m_Index);

		std::vector<std::uint32_t> Kinds;
		std::string Received;
		Connection.f_RequestFile(Manifest.m_Items[0],
			[&](CConnection &, std::uint32_t _Kind, std::uint32_t _Status, std::uint32_t _Length, std::uint8_t const *_pData)
			{
				Kinds.push_back(_Kind);
				Received.append(reinterpret_cast<char const *>(_pData), _Length);
			}
		);
		ASSERT_TRUE(Driver.f_PumpUntil([&] { return !Kinds.empty() && Kinds.back() != CConnection::mc_Result_FilePiece; }));
		EXPECT_EQ((std::vector<std::uint32_t>{3, 3, 1}), Kinds);
		EXPECT_EQ(std::string(100000, 'm'), Received);
		EXPECT_EQ(CConnection::mc_State_Ready, Connection.f_GetState());

		Connection.f_SelectDatabase("Main DB", Driver.f_Record());
		ASSERT_TRUE(Driver.f_PumpResults(3));
		EXPECT_EQ(CResult(1, 0), Driver.m_Results[2]);
		EXPECT_EQ(CConnection::mc_State_DatabaseSelected, Connection.f_GetState());

		NKXStandIn::CRecord Record = Server.f_GetRecord();
		EXPECT_EQ("QVTSdkImp", Record.m_ClientName);
		EXPECT_EQ(1u, Record.m_ClientKind);
		EXPECT_EQ(265u, Record.m_NegotiatedVersion);
		EXPECT_EQ("Win32", Record.m_ClientPlatform);
		EXPECT_EQ("x64", Record.m_ClientArchitecture);
		EXPECT_EQ(0x00091009u, Record.m_ClientIdentity);
		EXPECT_EQ("VersionsSDK", Record.m_SdkFolderWord);
		EXPECT_EQ(std::vector<std::uint32_t>{0}, Record.m_FileRequests);
		EXPECT_EQ(9104u, Record.m_DatabaseProtocol);
		EXPECT_EQ("Main DB", Record.m_DatabaseName);
		EXPECT_EQ(0x00091009u, Record.m_DatabaseIdentity);
		EXPECT_EQ(Protocol < 273 ? 1u : 2u, Record.m_ChannelMode);
		// Both ends derived the same key from the TLS session.
		EXPECT_EQ(0, std::memcmp(Record.m_ChannelKey, Connection.f_GetChannelKey(), 32));

		// Hand-over: the socket and the keyed cipher leave; the next pass closes the rest quietly.
		auto pSocket = Connection.f_TakeSocket();
		ASSERT_TRUE(pSocket);
		EXPECT_EQ(nullptr, pSocket->f_GetCipher());
		EXPECT_EQ(Protocol < 273 ? NXRCC::CXRSecureSocket::mc_Mode_Rijndael : NXRCC::CXRSecureSocket::mc_Mode_TLS, pSocket->f_GetMode());
		NXRCC::CXRRijndael Cipher;
		Connection.f_DetachSocket(Cipher);
		EXPECT_TRUE(Cipher.f_IsInitialized());
		Connection.f_Process();
		EXPECT_EQ(CConnection::mc_State_Idle, Connection.f_GetState());
		EXPECT_EQ(3u, Driver.m_Results.size());
	}
}

TEST(ServerConnection, VersionRulesAndRefusals)
{
	struct CCase
	{
		char const *m_pName;
		std::uint32_t m_Protocol;
		std::uint32_t m_ExtraOptions;
		bool m_bRefusePlatform;
		bool m_bTrustCA;
		CResult m_Expected;
		char const *m_pClientName; // null: no packet 2 sent
		std::uint32_t m_Negotiated;
		bool m_bPinging;
	};
	CCase const Cases[] = {
		{"262: old client name, no secure channel", 262, 0x40, false, true, {2, 11}, "QVTClient", 260, false},
		{"264: pings, no secure channel", 264, 0x40, false, true, {2, 11}, "QVTSdkImp", 261, true},
		{"268 without option 0x40", 268, 0, false, true, {2, 16}, nullptr, 265, false},
		{"platform refused", 273, 0x40, true, true, {2, 15}, "QVTSdkImp", 265, false},
		{"server certificate not trusted", 273, 0x40, false, false, {2, 10}, "QVTSdkImp", 265, false},
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		NKXStandIn::CScript Script;
		Script.m_ProtocolVersion = Case.m_Protocol;
		Script.m_bRefusePlatform = Case.m_bRefusePlatform;
		NKXStandIn::CServer Server(Script, fg_PKI());
		CXRSSL::CSettings Settings = CConnectionDriver::fs_Settings(Case.m_bTrustCA ? fg_PKI() : NKXStandIn::fg_MakeTestPKI(), Case.m_ExtraOptions);
		CConnectionDriver Driver(Settings);
		EXPECT_EQ(Case.m_Expected, fg_Negotiate(Driver, Server));
		EXPECT_EQ(Case.m_Negotiated, Driver.m_Connection.f_GetNegotiatedVersion());
		EXPECT_EQ(Case.m_bPinging, Driver.m_Connection.f_IsPingingEnabled());
		NKXStandIn::CRecord Record = Server.f_GetRecord();
		if (Case.m_pClientName)
		{
			EXPECT_EQ(Case.m_pClientName, Record.m_ClientName);
			EXPECT_EQ(Case.m_Negotiated, Record.m_NegotiatedVersion);
		}
		else
			EXPECT_EQ(std::vector<std::uint16_t>{EPacket_Hello}, Record.m_PacketIds);
		if (Case.m_Expected.second == CConnection::EStatus_SecureChannelFailed)
		{
			// The refusing step's certificate information stays with the connection.
			auto const &Info = Driver.m_Connection.f_GetCertificateInformation();
			EXPECT_TRUE(Info.m_bOtherError);
			EXPECT_EQ(fg_PKI().m_ServerCertificate, fg_Str(Info.f_GetLeafPEM()));
		}
	}
}

TEST(ServerConnection, VersionAnswerDefaultsAndTheSettingsProtocol)
{
	struct CCase
	{
		int m_Extras;
		std::uint32_t m_ExpectedSecurity;
		char const *m_pExpectedPlatform;
	};
	for (CCase Case : {CCase{0, 3, "Win32"}, CCase{1, 1, "Win32"}, CCase{2, 1, "Linux"}})
	{
		SCOPED_TRACE(Case.m_Extras);
		NKXStandIn::CScript Script;
		Script.m_VersionAnswerExtras = Case.m_Extras;
		Script.m_Platform = "Linux";
		NKXStandIn::CServer Server(Script, fg_PKI());
		CXRSSL::CSettings Settings = CConnectionDriver::fs_Settings(fg_PKI());
		Settings.m_Protocol = 0;
		CConnectionDriver Driver(Settings);
		EXPECT_EQ(CResult(1, 0), fg_ReadManifest(Driver, Server));
		EXPECT_EQ(Case.m_ExpectedSecurity, Driver.m_Connection.f_GetServerAnswer().m_SecurityOptions);
		EXPECT_EQ(0x01020304u, Driver.m_Connection.f_GetServerAnswer().m_Version);
		EXPECT_EQ("StandIn", fg_Str(Driver.m_Connection.f_GetServerAnswer().m_ServerName));
		// A 273 server works on with settings whose protocol field is 1.
		EXPECT_EQ(1u, Driver.m_Connection.f_GetSettings().m_Protocol);
		EXPECT_EQ(Case.m_pExpectedPlatform, Server.f_GetRecord().m_ManifestPlatform);
	}
}

TEST(ServerConnection, PacketsTheStageCannotReadEndItWithAStatus)
{
	struct CCase
	{
		char const *m_pName;
		std::uint16_t m_AfterClientPacket;
		CBytes m_Raw; // sent unframed before the secure channel, where the framing is plain
	};
	// A framed packet 3 whose body ends inside the digest, and one whose name claims 1 GiB.
	CBytes Truncated = {12, 0, 0, 0, 0, 0, 3, 0, 4, 3, 2, 1, 9, 9, 9, 9, 9, 9};
	CBytes LongName = {26, 0, 0, 0, 0, 0, 3, 0, 4, 3, 2, 1};
	LongName.insert(LongName.end(), 16, 7);
	NKXStandIn::fg_PutU32(LongName, 0xBFFFFFFF);
	// A header that announces an enciphered packet while nothing is enciphered yet.
	CBytes Enciphered = {32, 0, 0, 0, 1, 0};
	Enciphered.insert(Enciphered.end(), 32, 0);
	CCase const Cases[] = {
		{"truncated packet", EPacket_ClientVersion, Truncated},
		{"over-long string header", EPacket_ClientVersion, LongName},
		{"enciphered packet without a cipher", EPacket_Hello, Enciphered},
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		NKXStandIn::CScript Script;
		Script.m_fOnPacket = fg_Answer(Case.m_AfterClientPacket, [&](NKXStandIn::CPeer &_Peer) { _Peer.f_SendRaw(Case.m_Raw); });
		CRun Run(Script);
		auto &[Server, Driver] = Run;
		CResult Result = fg_Negotiate(Driver, Server);
		EXPECT_EQ(2u, Result.first);
		EXPECT_EQ(Case.m_AfterClientPacket == EPacket_Hello ? CConnection::EStatus_SocketClosed : CConnection::EStatus_UnexpectedPacket, Result.second);
		EXPECT_EQ(CConnection::mc_State_Idle, Driver.m_Connection.f_GetState());
	}
}

TEST(ServerConnection, ManifestPathsFlagsAndRefusals)
{
	using namespace std::string_literals;
	struct CCase
	{
		std::string m_ServerPath;
		char const *m_pExpected; // null: the manifest is refused
		std::uint32_t m_ExpectedFlags;
		char const *m_pFirst = "first.dll"; // the item listed before it
	};
	auto fRepeat = [](std::string const &_Text, int _nTimes)
	{
		std::string Repeated;
		for (int i = 0; i < _nTimes; ++i)
			Repeated += _Text;
		return Repeated;
	};
	// A folder entry holds at most 255 UTF-16 units: 255 two-byte characters fit, 128 characters beyond the BMP do not.
	std::string const Longest = "s/" + std::string(255, 'x');
	std::string const LongestTwoByte = fRepeat("\xC3\xA9", 255);
	CCase const Cases[] = {
		{Longest, Longest.c_str(), 1},
		{LongestTwoByte, LongestTwoByte.c_str(), 1},
		{"s/" + std::string(256, 'x'), nullptr, 0},
		{std::string(256, 'x') + "/a.dll", nullptr, 0},
		{fRepeat("\xF0\x9F\x98\x80", 128), nullptr, 0},
		{"VersionsSDK/Win/Sub/a.dll", "Sub/a.dll", 1},
		{"versionssdk/Win/a.dll", "versionssdk/Win/a.dll", 1},
		{"App.app/Contents/MacOS/run", "App.app/Contents/MacOS/run", 0x201},
		{"Contents/MacOS/run", "Contents/MacOS/run", 1},
		{"lib/x.dylib", "lib/x.dylib", 0x201},
		{"$ReplaceWithServerName$/$ReplaceWithServerName$.txt", "Srv_x/Srv_x.txt", 1},
		{"a\\b\\c.dll", "a/b/c.dll", 1},
		{"VersionsSDK/a.dll", nullptr, 0},
		{"../escape.dll", nullptr, 0},
		{"a/../../escape.dll", nullptr, 0},
		{"/abs.dll", nullptr, 0},
		{"C:/Windows/x.dll", nullptr, 0},
		{"file.dll:stream", nullptr, 0},
		{"a//b.dll", nullptr, 0},
		// Device names at any level, in any case, with or without an extension.
		{"con", nullptr, 0},
		{"con.txt", nullptr, 0},
		{"Sub/aux.dll", nullptr, 0},
		{"nul/a.dll", nullptr, 0},
		{"a/Prn.txt/b.dll", nullptr, 0},
		{"COM1.tar.gz", nullptr, 0},
		{"lpt9", nullptr, 0},
		{"a/CON .txt", nullptr, 0},
		{"COM\xC2\xB9", nullptr, 0},
		{"d/com\xC2\xB2.log", nullptr, 0},
		{"LPT\xC2\xB3", nullptr, 0},
		{"lpt\xC2\xB9 .txt", nullptr, 0},
		// A stray byte reaches the system as the character it stands for: here superscript one.
		{"COM\xB9", nullptr, 0},
		{"CONIN$", nullptr, 0},
		{"d/conout$.log", nullptr, 0},
		// The system call ends a name at a zero: what remains would open a device or drop its dot.
		{"CON\0"s, nullptr, 0},
		{"d/con\0"s, nullptr, 0},
		{"PRN\0"s, nullptr, 0},
		{"COM1\0"s, nullptr, 0},
		{"trail.\0"s, nullptr, 0},
		{"a\0b.dll"s, nullptr, 0},
		// Controls and the characters Windows forbids in a name.
		{"a\x01.dll", nullptr, 0},
		{"a/b\x1F", nullptr, 0},
		{"a\tb.dll", nullptr, 0},
		{"a\x7F.dll", nullptr, 0},
		{"a\xC2\x85.dll", nullptr, 0},
		{"a<b.dll", nullptr, 0},
		{"a>b.dll", nullptr, 0},
		{"a\"b.dll", nullptr, 0},
		{"d|e/b.dll", nullptr, 0},
		{"a?.dll", nullptr, 0},
		{"*.dll", nullptr, 0},
		// Windows drops a trailing dot or blank, so the name would open another file.
		{"a./b.dll", nullptr, 0},
		{"b.dll.", nullptr, 0},
		{"a /b.dll", nullptr, 0},
		{"b.dll ", nullptr, 0},
		{".", nullptr, 0},
		// Another item's name in other letters, as the file system folds them.
		{"FIRST.DLL", nullptr, 0},
		{"\xC3\x89.dll", nullptr, 0, "\xC3\xA9.dll"},
		{"\xD0\x94/a.dll", nullptr, 0, "\xD0\xB4/a.dll"},
		{"\xCE\xA3.txt", nullptr, 0, "\xCF\x83.txt"},
		// Names that only resemble those are kept.
		{"Console/con_x.dll", "Console/con_x.dll", 1},
		{"CONSOLE", "CONSOLE", 1},
		{"COM0.dll", "COM0.dll", 1},
		{"COM10", "COM10", 1},
		{"LPT10/COMA", "LPT10/COMA", 1},
		{"COM\xC2\xB4", "COM\xC2\xB4", 1},
		{"LPT\xC2\xB9\xC2\xB9", "LPT\xC2\xB9\xC2\xB9", 1},
		{"CONIN", "CONIN", 1},
		{"CONOUT$x.log", "CONOUT$x.log", 1},
		{"auxiliary.txt", "auxiliary.txt", 1},
		{".hidden/a b.dll", ".hidden/a b.dll", 1},
		{"first.dll.bak", "first.dll.bak", 1},
		{"a.b.c.dll", "a.b.c.dll", 1},
		{"e.dll", "e.dll", 1, "\xC3\xA9.dll"},
		{"D/a.dll", "D/a.dll", 1, "\xD0\xB4/a.dll"},
		{"\xC3\x9F.dll", "\xC3\x9F.dll", 1, "ss.dll"},
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(::testing::PrintToString(Case.m_ServerPath));
		NKXStandIn::CScript Script;
		Script.m_ServerName = "Srv:x";
		Script.m_Files = {{Case.m_pFirst, fg_Bytes("1"), 1}, {Case.m_ServerPath, fg_Bytes("2"), 1}};
		CRun Run(Script);
		auto &[Server, Driver] = Run;
		CResult Result = fg_ReadManifest(Driver, Server);
		CKXC_SyncManifest const &Manifest = Driver.m_Connection.f_GetSyncManifest();
		if (!Case.m_pExpected)
		{
			EXPECT_EQ(CResult(2, CConnection::EStatus_UnexpectedPacket), Result);
			EXPECT_EQ(0, Manifest.m_Items.f_GetLen());
			continue;
		}
		ASSERT_EQ(CResult(1, 0), Result);
		ASSERT_EQ(2, Manifest.m_Items.f_GetLen());
		EXPECT_EQ(Case.m_pExpected, fg_Str(Manifest.m_Items[1].m_Path));
		EXPECT_EQ(Case.m_ExpectedFlags, Manifest.m_Items[1].m_Flags);
		EXPECT_EQ(1, Manifest.m_Items[1].m_Index);
	}
}

// The refusal's log line shows what the server sent, its controls spelled out, and names the other spelling of a twin.
TEST(ServerConnection, ARefusedManifestPathIsLoggedAsTheServerSentIt)
{
	using namespace std::string_literals;
	struct CCase
	{
		std::string m_ServerPath;
		char const *m_pLogged;
	};
	CCase const Cases[] = {
		{"CON\0"s, "Manifest path refused: CON\\x00"},
		{"a\x01\x1B[2J.dll", "Manifest path refused: a\\x01\\x1b[2J.dll"},
		{"\xCF\x83.txt", "Manifest path refused: \xCF\x83.txt is listed twice"},
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pLogged);
		NKXStandIn::CScript Script;
		Script.m_Files = {{"\xCE\xA3.txt", fg_Bytes("1"), 1}, {Case.m_ServerPath, fg_Bytes("2"), 1}};
		CRun Run(Script);
		auto &[Server, Driver] = Run;
		CLogLines Refusals("Manifest path refused");
		EXPECT_EQ(CResult(2, CConnection::EStatus_UnexpectedPacket), fg_ReadManifest(Driver, Server));
		EXPECT_EQ(std::vector<std::string>{Case.m_pLogged}, Refusals.f_Get());
	}
}

TEST(ServerConnection, ManifestAndFileAnswersCheckedAgainstTheirPacket)
{
	struct CCase
	{
		char const *m_pName;
		bool m_bWithoutList;
		CBytes m_ManifestBody; // empty: the stand-in's own answer
		CResult m_Expected;
		char const *m_pError;
	};
	CBytes HugeCount(4 + 16 + 4, 0);
	NKXStandIn::fg_PutU32(HugeCount, 0x7FFFFFFF);
	CCase const Cases[] = {
		{"no list after the third field", true, {}, {2, CConnection::EStatus_NoFiles}, ""},
		{"more items than the packet holds", false, HugeCount, {2, CConnection::EStatus_UnexpectedPacket},
			"Malformed packet: more manifest items than the packet holds"},
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		NKXStandIn::CScript Script;
		Script.m_bManifestWithoutList = Case.m_bWithoutList;
		CBytes Body = Case.m_ManifestBody;
		if (!Body.empty())
			Script.m_fOnPacket = fg_Answer(EPacket_ManifestRequest, [Body](NKXStandIn::CPeer &_Peer) { _Peer.f_SendPacket(EPacket_Manifest, Body); });
		CRun Run(Script);
		auto &[Server, Driver] = Run;
		EXPECT_EQ(Case.m_Expected, fg_ReadManifest(Driver, Server));
		EXPECT_EQ(Case.m_pError, fg_Str(Driver.m_Connection.f_GetLastErrorText()));
	}

	// File pieces: one for another index fails the request; one longer than its packet ends the stage.
	for (bool bWrongIndex : {true, false})
	{
		SCOPED_TRACE(bWrongIndex ? "other index" : "piece longer than its packet");
		NKXStandIn::CScript Script;
		Script.m_Files = {{"a.dll", fg_Bytes("abc"), 0}};
		Script.m_fOnPacket = fg_Answer(EPacket_FileRequest,
			[bWrongIndex](NKXStandIn::CPeer &_Peer)
			{
				CBytes Piece;
				NKXStandIn::fg_PutU32(Piece, bWrongIndex ? 5 : 0);
				Piece.push_back(1);
				NKXStandIn::fg_PutU32(Piece, bWrongIndex ? 3 : 0xFFFFF000u);
				Piece.insert(Piece.end(), {'a', 'b', 'c'});
				_Peer.f_SendPacket(EPacket_FileData, Piece);
			}
		);
		CRun Run(Script);
		auto &[Server, Driver] = Run;
		ASSERT_EQ(CResult(1, 0), fg_ReadManifest(Driver, Server));
		std::vector<CResult> Pieces;
		Driver.m_Connection.f_RequestFile(Driver.m_Connection.f_GetSyncManifest().m_Items[0],
			[&](CConnection &, std::uint32_t _Kind, std::uint32_t _Status, std::uint32_t, std::uint8_t const *) { Pieces.emplace_back(_Kind, _Status); });
		ASSERT_TRUE(Driver.f_PumpUntil([&] { return !Pieces.empty(); }));
		EXPECT_EQ(CResult(2, CConnection::EStatus_UnexpectedPacket), Pieces[0]);
		EXPECT_EQ(bWrongIndex ? "File answer for item 5 while item 0 was requested" : "Malformed packet: file piece longer than its packet",
			fg_Str(Driver.m_Connection.f_GetLastErrorText()));
	}
}

TEST(ServerConnection, DatabaseAnswersAndTheServerClock)
{
	CManualClock Clock;
	mint Now = Clock.m_Clock.f_GetTime().m_Seconds;
	struct CCase
	{
		char const *m_pName;
		std::string m_ServerTime;
		double m_LocalFraction;
		std::uint32_t m_Answer;
		CResult m_Expected;
		std::uint32_t m_State;
	};
	auto fTime = [&](mint _Offset) { return std::to_string(Now + _Offset); };
	CCase const Cases[] = {
		{"no server time", "", 0.0, 0, {1, 0}, CConnection::mc_State_DatabaseSelected},
		{"172800 s ahead", fTime(172800), 0.0, 0, {1, 0}, CConnection::mc_State_DatabaseSelected},
		{"172801 s ahead", fTime(172801), 0.0, 0, {2, 12}, CConnection::mc_State_Idle},
		{"172800 s behind, local fraction", fTime(-172800), 0.5, 0, {2, 12}, CConnection::mc_State_Idle},
		{"172800 s behind", fTime(-172800), 0.0, 0, {1, 0}, CConnection::mc_State_DatabaseSelected},
		{"refused", "", 0.0, 1, {2, 7}, CConnection::mc_State_Ready},
		{"does not exist", "", 0.0, 2, {2, 8}, CConnection::mc_State_Ready},
		{"not online", "", 0.0, 3, {2, 9}, CConnection::mc_State_Ready},
		{"refused (4)", "", 0.0, 4, {2, 14}, CConnection::mc_State_Ready},
		{"unknown code", "", 0.0, 5, {2, 2}, CConnection::mc_State_DatabaseRequested},
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		CManualClock CaseClock;
		CaseClock.m_Source.f_Advance(Case.m_LocalFraction);
		NKXStandIn::CScript Script;
		Script.m_ServerTime = Case.m_ServerTime;
		Script.m_DatabaseAnswer = Case.m_Answer;
		CRun Run(Script, &CaseClock.m_Clock);
		auto &[Server, Driver] = Run;
		ASSERT_EQ(CResult(1, 0), fg_Negotiate(Driver, Server));
		Driver.m_Connection.f_SelectDatabase("db", Driver.f_Record());
		ASSERT_TRUE(Driver.f_PumpResults(2));
		EXPECT_EQ(Case.m_Expected, Driver.m_Results[1]);
		// A refused clock sends no database name.
		EXPECT_EQ(Case.m_Expected.second == 12 ? "" : "db", Server.f_GetRecord().m_DatabaseName);
		if (Case.m_State != CConnection::mc_State_Idle)
		{
			EXPECT_EQ(Case.m_State, Driver.m_Connection.f_GetState());
		}
	}
}

TEST(ServerConnection, StageTimeOutWithInjectedClock)
{
	// The server accepts the connection and never answers packet 14.
	NKXStandIn::CScript Script;
	Script.m_Silent = {EPacket_Hello};
	CClockedRun Run(Script);
	auto &[Clock, Server, Driver] = Run;
	Driver.f_Connect(Server.f_GetPort());
	ASSERT_TRUE(Driver.f_PumpUntil([&] { return !Server.f_GetRecord().m_PacketIds.empty(); }));
	Driver.m_Connection.f_Process();

	// A gap of 16 s (a suspended process) restarts the 20 s instead of consuming them.
	Clock.m_Source.f_Advance(16.0);
	Driver.m_Connection.f_Process();
	for (int i = 0; i < 19; ++i)
	{
		Clock.m_Source.f_Advance(1.0);
		Driver.m_Connection.f_Process();
	}
	EXPECT_TRUE(Driver.m_Results.empty());
	Clock.m_Source.f_Advance(1.5);
	Driver.m_Connection.f_Process();
	fg_ExpectTimedOut(Driver, 1);
}

TEST(ServerConnection, TimeoutCountDownPingsAndPongs)
{
	CManualClock Clock;
	CConnection::CTimeout Handshake(Clock.m_Clock, false, 0.0);
	Clock.m_Source.f_Advance(1.0);
	Handshake.f_Update();
	Handshake.f_Start(20.0);
	for (int i = 0; i < 14; ++i)
	{
		Clock.m_Source.f_Advance(1.4);
		Handshake.f_Update();
	}
	EXPECT_FALSE(Handshake.m_bExpired); // 19.6 s
	Clock.m_Source.f_Advance(0.5);
	Handshake.f_Update();
	EXPECT_TRUE(Handshake.m_bExpired);

	CConnection::CTimeout KeepAlive(Clock.m_Clock, true, 10.0);
	EXPECT_FALSE(KeepAlive.f_IsPingDue());
	KeepAlive.m_bPingingEnabled = 1;
	Clock.m_Source.f_Advance(1.0);
	EXPECT_TRUE(KeepAlive.f_IsPingDue()); // none sent yet
	KeepAlive.f_OnPing();
	KeepAlive.f_Start(30.0);
	Clock.m_Source.f_Advance(10.0);
	EXPECT_FALSE(KeepAlive.f_IsPingDue());
	Clock.m_Source.f_Advance(0.1);
	EXPECT_TRUE(KeepAlive.f_IsPingDue());
	// The keep-alive count-down never expires; a pong disarms it, a pong without a ping changes nothing.
	for (int i = 0; i < 30; ++i)
	{
		Clock.m_Source.f_Advance(2.0);
		KeepAlive.f_Update();
	}
	EXPECT_FALSE(KeepAlive.m_bExpired);
	KeepAlive.f_OnPong();
	EXPECT_FALSE(KeepAlive.m_bArmed);
	KeepAlive.f_Start(30.0);
	KeepAlive.f_OnPong();
	EXPECT_TRUE(KeepAlive.m_bArmed);
}

TEST(ServerConnection, DatabaseAcceptedWhilePingOutstandingCompletesOnPong)
{
	// The Rijndael channel: the test thread can write to the stand-in's socket while its thread waits for packets.
	std::atomic<NKXStandIn::CPeer *> pPeer{nullptr};
	NKXStandIn::CScript Script;
	Script.m_ProtocolVersion = 268;
	Script.m_bAnswerPings = false;
	Script.m_fOnPacket = [&](NKXStandIn::CPeer &_Peer, std::uint16_t _Id, CBytes const &)
	{
		pPeer = &_Peer;
		return false;
	};
	CRun Run(Script);
	auto &[Server, Driver] = Run;
	ASSERT_EQ(CResult(1, 0), fg_Negotiate(Driver, Server));
	ASSERT_TRUE(Driver.f_PumpUntil([&] { return fg_CountSent(Server, EPacket_Ping) > 0; }));

	Driver.m_Connection.f_SelectDatabase("db", Driver.f_Record());
	ASSERT_TRUE(Driver.f_PumpUntil([&] { return Driver.m_Connection.f_GetState() == CConnection::mc_State_DatabaseSelected; }));
	Driver.m_Connection.f_Process();
	EXPECT_EQ(1u, Driver.m_Results.size());
	pPeer.load()->f_SendPacket(EPacket_Pong, {});
	ASSERT_TRUE(Driver.f_PumpResults(2));
	EXPECT_EQ(CResult(1, 0), Driver.m_Results[1]);
}

TEST(ServerConnection, DisconnectFromACompletionReachesTheNextStage)
{
	NKXStandIn::CScript Script;
	Script.m_Files = {{"a.dll", fg_Bytes("abc"), 0}};
	Script.m_Silent = {EPacket_FileRequest};
	CRun Run(Script);
	auto &[Server, Driver] = Run;
	ASSERT_EQ(CResult(1, 0), fg_Negotiate(Driver, Server));
	std::vector<CResult> Pieces;
	bool bChannelLeftForTheHandler = false;
	// The manifest's completion runs while the channel reads: the disconnect waits for the end of the pass, and
	// the file request started in the same completion is told of it.
	Driver.m_Connection.f_RequestSyncManifest(
		[&](CConnection &_Connection, std::uint32_t _Result, std::uint32_t _Status)
		{
			Driver.m_Results.emplace_back(_Result, _Status);
			_Connection.f_RequestFile(_Connection.f_GetSyncManifest().m_Items[0],
				[&](CConnection &_Connection, std::uint32_t _Kind, std::uint32_t _Status, std::uint32_t, std::uint8_t const *)
				{
					Pieces.emplace_back(_Kind, _Status);
					bChannelLeftForTheHandler = _Connection.f_GetPacketChannel() != nullptr;
				}
			);
			_Connection.f_Disconnect();
		}
	);
	ASSERT_TRUE(Driver.f_PumpUntil([&] { return !Pieces.empty(); }));
	EXPECT_EQ(CResult(1, 0), Driver.m_Results[1]);
	EXPECT_EQ(std::vector<CResult>{CResult(2, CConnection::EStatus_LocalDisconnect)}, Pieces);
	EXPECT_TRUE(bChannelLeftForTheHandler);
	EXPECT_EQ(CConnection::mc_State_Idle, Driver.m_Connection.f_GetState());
	// A closed connection does nothing.
	Driver.m_Connection.f_Process();
	EXPECT_EQ(1u, Pieces.size());
}

TEST(ServerConnection, ConnectFailuresAndTheChannelKeyWipedOnClose)
{
	CConnectionDriver Refused(CConnectionDriver::fs_Settings(fg_PKI()));
	NNetworkTest::CRefusedPort const RefusedPort;
	std::uint16_t const Port = RefusedPort.f_GetPort();
	// The same status for both; the reason, kept as the last error, tells the refusal from the failed lookup.
	Refused.f_Connect(Port);
	std::string const RefusedText = Refused.m_Connection.f_GetLastErrorText().f_GetStr();
	Refused.f_Connect(Port, "no-such-host.invalid");
	std::string const LookupText = Refused.m_Connection.f_GetLastErrorText().f_GetStr();
	EXPECT_EQ((std::vector<CResult>{{2, 3}, {2, 3}}), Refused.m_Results);
	EXPECT_FALSE(RefusedText.empty());
	EXPECT_FALSE(LookupText.empty());
	EXPECT_NE(RefusedText, LookupText);

	// The key of a TLS session is mostly zero (few secret bytes read as digits): run until one is not.
	NKXStandIn::CServer Server(NKXStandIn::CScript(), fg_PKI());
	bool bChecked = false;
	for (int Attempt = 0; Attempt < 200 && !bChecked; ++Attempt)
	{
		CConnectionDriver Driver(CConnectionDriver::fs_Settings(fg_PKI()));
		ASSERT_EQ(CResult(1, 0), fg_Negotiate(Driver, Server));
		std::uint8_t const Zero[32] = {};
		if (std::memcmp(Driver.m_Connection.f_GetChannelKey(), Zero, 32) == 0)
			continue;
		Driver.m_Connection.f_Disconnect();
		EXPECT_EQ(0, std::memcmp(Driver.m_Connection.f_GetChannelKey(), Zero, 32));
		bChecked = true;
	}
	EXPECT_TRUE(bChecked);
}

TEST(ServerConnection, KeepAliveFromLongWorkSendsTheDuePingsOnly)
{
	// Long work inside a completion (the cache's synchronization) calls f_KeepAlive; only the clock decides.
	CClockedRun Run{NKXStandIn::CScript()};
	auto &[Clock, Server, Driver] = Run;
	ASSERT_EQ(CResult(1, 0), fg_Negotiate(Driver, Server));
	auto fPings = [&] { return fg_CountSent(Server, EPacket_Ping); };
	// The first ping goes out as soon as the channel is up.
	ASSERT_TRUE(Driver.f_PumpUntil([&] { return fPings() == 1; }));

	Driver.m_Connection.f_RequestSyncManifest(
		[&](CConnection &_Connection, std::uint32_t, std::uint32_t)
		{
			for (int Second = 0; Second < 25; ++Second)
			{
				Clock.m_Source.f_Advance(1.0);
				_Connection.f_KeepAlive();
			}
			Driver.m_Results.emplace_back(1, 0);
		}
	);
	ASSERT_TRUE(Driver.f_PumpResults(2));
	// 25 s of work: pings at 11 s and 22 s, none between.
	ASSERT_TRUE(Driver.f_PumpUntil([&] { return fPings() >= 3; }));
	Driver.m_Connection.f_Process();
	EXPECT_EQ(3, fPings());
}

TEST(ServerConnection, DatabaseAcceptedButThePingNeverAnsweredEndsAtTheStageTimer)
{
	NKXStandIn::CScript Script;
	Script.m_bAnswerPings = false;
	CClockedRun Run(Script);
	auto &[Clock, Server, Driver] = Run;
	ASSERT_EQ(CResult(1, 0), fg_Negotiate(Driver, Server));
	ASSERT_TRUE(Driver.f_PumpUntil([&] { return fg_CountSent(Server, EPacket_Ping) > 0; }));

	// The selection waits for the ping's reply, which never comes: the stage still ends, as a time-out.
	Driver.m_Connection.f_SelectDatabase("db", Driver.f_Record());
	ASSERT_TRUE(Driver.f_PumpUntil([&] { return Driver.m_Connection.f_GetState() == CConnection::mc_State_DatabaseSelected; }));
	for (int Second = 0; Second < 21 && Driver.m_Results.size() < 2; ++Second)
	{
		Clock.m_Source.f_Advance(1.0);
		Driver.m_Connection.f_Process();
	}
	fg_ExpectTimedOut(Driver, 2);
}

TEST(ServerConnection, FaultsOnTheEncipheredChannelEndTheStageAsAFailedSocket)
{
	// The session's own table walks the faults over TLS; here the channel enciphered after the handshake (268).
	using NKXStandIn::EFaultAction;
	using NKXStandIn::EFaultPoint;
	struct CCase
	{
		char const *m_pName;
		EFaultPoint m_Point;
		EFaultAction m_Action;
	};
	CCase const Cases[] = {
		{"close after the handshake", EFaultPoint::mc_Established, EFaultAction::mc_Close},
		{"reset after the handshake", EFaultPoint::mc_Established, EFaultAction::mc_Reset},
		{"oversized header after the handshake", EFaultPoint::mc_Established, EFaultAction::mc_Oversize},
		{"reset on the manifest request", EFaultPoint::mc_Manifest, EFaultAction::mc_Reset},
		{"reset on the first ping", EFaultPoint::mc_Ping, EFaultAction::mc_Reset},
		{"close on the database request", EFaultPoint::mc_Database, EFaultAction::mc_Close},
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		NKXStandIn::CScript Script;
		Script.m_ProtocolVersion = 268;
		Script.m_Files = {{"a.dll", fg_Bytes("abc"), 0}};
		Script.m_Fault = {Case.m_Point, Case.m_Action};
		CRun Run(Script);
		auto &[Server, Driver] = Run;
		// The road as far as the fault lets it go: negotiation, manifest, database.
		Driver.f_Connect(Server.f_GetPort());
		ASSERT_TRUE(Driver.f_PumpResults(1));
		if (Driver.m_Results.back().first == CConnection::mc_Result_Success)
		{
			Driver.m_Connection.f_RequestSyncManifest(Driver.f_Record());
			ASSERT_TRUE(Driver.f_PumpResults(2));
		}
		if (Driver.m_Results.back().first == CConnection::mc_Result_Success)
		{
			Driver.m_Connection.f_SelectDatabase("db", Driver.f_Record());
			ASSERT_TRUE(Driver.f_PumpResults(3));
		}
		EXPECT_EQ(CResult(2, CConnection::EStatus_SocketClosed), Driver.m_Results.back());
		EXPECT_EQ(1, Server.f_GetRecord().m_nFaults);
		EXPECT_EQ(CConnection::mc_State_Idle, Driver.m_Connection.f_GetState());
	}
}

TEST(ServerConnection, ASendThatFailsWhileTheServerStaysQuietEndsTheStageAsAFailedSocket)
{
	// The server holds the connection open and silent after the handshake; the client's own sending side is shut, so
	// the manifest request fails while the socket is neither readable nor closed. Only the kept failure of the send
	// can end the stage: on the test's clock the stage timer never runs out.
	struct CCase
	{
		char const *m_pName;
		std::uint32_t m_ProtocolVersion;
	};
	CCase const Cases[] = {{"over TLS", 273}, {"over the enciphered channel", 268}};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		NKXStandIn::CScript Script;
		Script.m_ProtocolVersion = Case.m_ProtocolVersion;
		Script.m_Fault = {NKXStandIn::EFaultPoint::mc_Established, NKXStandIn::EFaultAction::mc_Hold};
		CClockedRun Run(Script);
		auto &[Clock, Server, Driver] = Run;
		ASSERT_EQ(CResult(1, 0), fg_Negotiate(Driver, Server));
		CConnection::CPacketChannel *pChannel = Driver.m_Connection.f_GetPacketChannel();
		ASSERT_TRUE(pChannel && pChannel->f_GetSocket());
		ASSERT_EQ(0, shutdown(SOCKET(pChannel->f_GetSocket()->f_GetSocket().f_GetHandle()), SD_SEND));

		Driver.m_Connection.f_RequestSyncManifest(Driver.f_Record());
		ASSERT_TRUE(Driver.f_PumpResults(2));
		EXPECT_EQ(CResult(2, CConnection::EStatus_SocketClosed), Driver.m_Results[1]);
		EXPECT_FALSE(Driver.m_Connection.f_GetLastErrorText().f_IsEmpty());
		EXPECT_EQ(CConnection::mc_State_Idle, Driver.m_Connection.f_GetState());
		EXPECT_EQ(1, Server.f_GetRecord().m_nFaults);
	}
}
