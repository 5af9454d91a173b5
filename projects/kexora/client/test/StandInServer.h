#pragma once
// A loopback stand-in for the product's server, for tests and benchmarks of the SDK's server link. It speaks the
// protocol before login as the client expects its peer to: version announcement and answer, the TLS handshake
// (OpenSSL, at most TLS 1.2) after which it stays on TLS or switches to the Rijndael channel keyed from the TLS
// session, the manifest, file pieces, the server clock and the database answer, and ping replies. Its framing,
// packet reading and key derivation are its own code. Each test scripts it: protocol version, answer fields, codes,
// server time, silence, raw or cut packets, TLS on or off, manifest and file contents, and one point of the session
// where it closes, resets, stalls or lies (CFault). It serves one connection at
// a time on its own thread, as many in a row as clients make, and records what the clients sent.
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace NKXStandIn
{
	using CBytes = std::vector<std::uint8_t>;

	/// A test certificate authority and a server certificate it issued for "localhost" (DNS and 127.0.0.1), as PEM.
	struct CTestPKI
	{
		std::string m_CACertificate;
		std::string m_ServerCertificate;
		std::string m_ServerKey;
	};
	/// Makes a new authority and a server certificate for _pHostName with OpenSSL (valid from a day ago for 30 days);
	/// "localhost" also names 127.0.0.1.
	CTestPKI fg_MakeTestPKI(char const *_pHostName = "localhost");

	/// The channel key the server side derives from a master secret: the secret as text up to its first zero byte,
	/// read as pairs of hexadecimal digits (blanks 8, 9, 10, 13, 32 skipped) into 32 zero bytes; a pair that is not
	/// two digits gives 0.
	void fg_DeriveChannelKey(std::uint8_t const *_pSecret, size_t _Length, std::uint8_t (&o_Key)[32]);

	/// One file of the manifest.
	struct CFile
	{
		std::string m_Path; // as the server lists it (for example "VersionsSDK/Name/QVTSdkImp.dll")
		CBytes m_Contents;
		std::uint32_t m_Flags = 0;
	};

	class CPeer;

	/// Where in a session the server breaks it.
	enum class EFaultPoint
	{
		mc_None,
		mc_Accept,      // right after accepting, before the client's packet 14
		mc_Hello,       // on packet 14, instead of packet 15
		mc_Negotiation, // on packet 2, instead of packet 3
		mc_Handshake,   // after packet 3, where the TLS handshake would start
		mc_Established, // right after the TLS handshake, before anything travels over the channel
		mc_Manifest,    // on packet 4, instead of the manifest
		mc_FilePiece,   // on packet 64, after the first piece of the file
		mc_Database,    // on packet 93, instead of the server time
		mc_Selection,   // on packet 10, instead of the database answer
		mc_Ping,        // on the first packet 89, instead of its reply
		mc_HandOver,    // after the database answer, while the client waits for a ping reply (pings go unanswered)
	};
	/// How the server breaks it.
	enum class EFaultAction
	{
		mc_Close,         // ends the TCP connection in order
		mc_Reset,         // aborts the TCP connection (RST)
		mc_Stall,         // goes silent and reads on, the connection left open
		mc_Oversize,      // sends a packet header that announces 48 MiB, in the channel's current form
		mc_CloseNotify,   // TLS: sends its close-notify, then stalls with the TCP connection open
		mc_CorruptRecord, // TLS: sends bytes that are no valid TLS record, then stalls
		mc_Hold,          // goes silent and keeps the connection open until the server stops, past the client's end too
	};
	struct CFault
	{
		EFaultPoint m_Point = EFaultPoint::mc_None;
		EFaultAction m_Action = EFaultAction::mc_Close;
	};

	/// What the server does. Every field has a working default: a 273 server with TLS, no files, database accepted.
	struct CScript
	{
		std::uint32_t m_ProtocolVersion = 273;
		std::uint32_t m_ServerVersion = 0x01020304;
		std::uint8_t m_ServerDigest[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
		std::string m_ServerName = "StandIn";
		/// Fields of packet 3 after the name: 0 none, 1 security options, 2 also platform and architecture.
		int m_VersionAnswerExtras = 2;
		std::uint32_t m_SecurityOptions = 1;
		std::string m_Platform = "Win32";
		std::string m_Architecture = "x64";
		bool m_bRefusePlatform = false;
		/// False: the server closes the connection where the TLS handshake would start.
		bool m_bTLS = true;
		/// The highest TLS version the server accepts, as the protocol numbers it (0x0303 TLS 1.2, 0x0304 TLS 1.3).
		std::uint16_t m_MaxTLSVersion = 0x0303;

		std::uint32_t m_ManifestVersion = 7;
		std::uint8_t m_ManifestDigest[16] = {};
		/// The manifest answer ends after its third field.
		bool m_bManifestWithoutList = false;
		std::vector<CFile> m_Files;
		size_t m_PieceSize = 65536;

		std::uint32_t m_DatabaseProtocol = 1;
		/// Decimal seconds of the server's clock; empty: no time sent.
		std::string m_ServerTime;
		std::uint32_t m_DatabaseAnswer = 0;

		/// Client packet ids the server never answers.
		std::set<std::uint16_t> m_Silent;
		bool m_bAnswerPings = true;
		/// Where and how the server breaks the session (for every connection while it is set).
		CFault m_Fault;
		/// Runs first for every client packet; returning true means it answered (or chose not to) itself.
		std::function<bool(CPeer &_Peer, std::uint16_t _Id, CBytes const &_Body)> m_fOnPacket;
	};

	/// What the clients sent, in order.
	struct CRecord
	{
		std::vector<std::uint16_t> m_PacketIds;
		std::string m_ClientName;
		std::uint32_t m_ClientKind = 0;
		std::uint32_t m_NegotiatedVersion = 0;
		std::string m_ClientPlatform;
		std::string m_ClientArchitecture;
		std::string m_DebugSuffix;
		std::uint32_t m_ClientIdentity = 0;
		std::string m_ManifestPlatform;
		std::string m_ManifestArchitecture;
		std::string m_SdkFolderWord;
		std::vector<std::uint32_t> m_FileRequests;
		std::uint32_t m_DatabaseProtocol = 0;
		std::string m_DatabaseName;
		std::uint32_t m_DatabaseIdentity = 0;
		/// Whether each packet after the handshake arrived enciphered (mode 1) or over TLS (mode 2): the mode then.
		std::uint32_t m_ChannelMode = 0;
		std::uint8_t m_ChannelKey[32] = {};
		int m_nConnections = 0;
		int m_nHandshakesFailed = 0;
		/// The TLS version of each handshake that succeeded, in order.
		std::vector<std::uint16_t> m_TLSVersions;
		/// Faults the server carried out.
		int m_nFaults = 0;
	};

	/// The server's end of one connection, handed to the script's hook.
	class CPeer
	{
	public:
		/// Frames and sends one packet (id and body) in the connection's current mode.
		void f_SendPacket(std::uint16_t _Id, CBytes const &_Body);
		/// Sends bytes as they are, without framing or cipher (for damaged packets).
		void f_SendRaw(CBytes const &_Bytes);
		/// Ends the connection.
		void f_Close();
		/// Aborts the connection: the close sends a reset.
		void f_Reset();
		/// Reads and drops whatever the client sends until it closes or the server stops.
		void f_Stall();
		/// As f_Stall, but the connection stays open after the client's end until the server stops: the client hears
		/// nothing, not even a close.
		void f_Hold();
		/// Carries out the action at the current point; the connection is of no more use afterwards.
		void f_Break(EFaultAction _Action);

		std::uintptr_t m_hSocket = ~std::uintptr_t(0);
		void *m_pSSL = nullptr;
		std::uint32_t m_Mode = 0; // 0 plain, 1 Rijndael, 2 TLS
		void *m_pCipher = nullptr;
		bool m_bClosed = false;
		/// The server's stop event (a Windows event handle), set when the server stops.
		void *m_hStopEvent = nullptr;
	};

	/// Little-endian field writers for bodies.
	void fg_PutU32(CBytes &o_Body, std::uint32_t _Value);
	void fg_PutString(CBytes &o_Body, std::string const &_Text);

	class CServer
	{
	public:
		CServer(CScript _Script, CTestPKI const &_PKI);
		/// Stops the server and ends a connection in progress.
		~CServer();
		CServer(CServer const &) = delete;
		CServer &operator=(CServer const &) = delete;

		std::uint16_t f_GetPort() const
		{
			return mp_Port;
		}
		/// A copy of what the clients sent so far.
		CRecord f_GetRecord();
		/// Changes the script for the next connections.
		void f_SetScript(CScript _Script);

	private:
		class CSession;

		void fp_Run();
		void fp_Serve(std::uintptr_t _hSocket);

		std::mutex mp_Lock;
		CScript mp_Script;
		CRecord mp_Record;
		void *mp_pSSLContext = nullptr;
		std::uintptr_t mp_hListen;
		std::uintptr_t mp_hCurrent = ~std::uintptr_t(0);
		void *mp_hStopEvent = nullptr;
		std::uint16_t mp_Port = 0;
		bool mp_bStopping = false;
		std::thread mp_Thread;
	};
}
