/*
 * Plays the server side of the client's connection protocol on a loopback socket for tests: a
 * worker thread accepts one connection at a time and runs a session that reads client packets,
 * records what it saw, and answers from a script. Each session copies the script when it starts,
 * so f_SetScript affects only later connections, and every change to the shared record is made
 * under the server's mutex, which f_GetRecord copies from. Packets move in one of three modes held
 * by the peer: plain framing over the socket (0), framing enciphered with a key derived from the
 * TLS master secret (1), or plain framing inside the TLS session (2). A script fault point breaks
 * the session in a chosen way, such as closing, resetting, stalling, or sending an oversize or
 * damaged record. fg_MakeTestPKI supplies the certificate and key the constructor loads.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "projects/kexora/client/test/StandInServer.h"

#include "projects/kexora/client/shared/source/ConnectionProtocol.h"

#include "projects/xrcc/source/XRRijndael.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>
#include <utility>

namespace NKXStandIn
{
	namespace
	{
		using NXRCC::CXRRijndael;
		using namespace NKXC_Protocol;

		// Every packet starts with a 6-byte header: a little-endian 32-bit length, a flag byte
		// that is 1 when the payload is enciphered, and the count of padding bytes at its end.
		constexpr size_t gc_Header = 6;
		// Cipher block size of the enciphered framing; in mode 1 header plus payload is padded to
		// a multiple of it.
		constexpr size_t gc_Block = 32;

		// Returns the certificate as PEM text; the caller keeps ownership of the certificate.
		std::string fg_PEM(X509 *_pCertificate)
		{
			BIO *pBIO = BIO_new(BIO_s_mem());
			PEM_write_bio_X509(pBIO, _pCertificate);
			char *pData = nullptr;
			long Length = BIO_get_mem_data(pBIO, &pData);
			std::string Text(pData, size_t(Length));
			BIO_free(pBIO);
			return Text;
		}

		// Builds a certificate valid from one day before now to thirty days after, with version
		// field 2 (X.509 v3). Without an issuer it is self-signed: issuer name and extension
		// context come from itself, and _pIssuerKey must then be its own key. A CA gets critical
		// basic constraints and key usage; any other gets only the subject alternative names in
		// _AltNames. The caller owns and frees the result.
		X509 *fg_Certificate(EVP_PKEY *_pKey, char const *_pName, X509 *_pIssuer, EVP_PKEY *_pIssuerKey, long _Serial, bool _bCA,
			std::string const &_AltNames = {})
		{
			X509 *pCertificate = X509_new();
			X509_set_version(pCertificate, 2);
			ASN1_INTEGER_set(X509_get_serialNumber(pCertificate), _Serial);
			X509_gmtime_adj(X509_getm_notBefore(pCertificate), -86400);
			X509_gmtime_adj(X509_getm_notAfter(pCertificate), 30 * 86400);
			X509_set_pubkey(pCertificate, _pKey);
			X509_NAME *pName = X509_get_subject_name(pCertificate);
			X509_NAME_add_entry_by_txt(pName, "CN", MBSTRING_UTF8, reinterpret_cast<unsigned char const *>(_pName), -1, -1, 0);
			X509_set_issuer_name(pCertificate, _pIssuer ? X509_get_subject_name(_pIssuer) : pName);
			X509V3_CTX Context;
			X509V3_set_ctx(&Context, _pIssuer ? _pIssuer : pCertificate, pCertificate, nullptr, nullptr, 0);
			// An extension that OpenSSL cannot build from the text is skipped without an error.
			auto fAdd = [&](int _Nid, char const *_pValue)
			{
				if (X509_EXTENSION *pExtension = X509V3_EXT_conf_nid(nullptr, &Context, _Nid, _pValue))
				{
					X509_add_ext(pCertificate, pExtension, -1);
					X509_EXTENSION_free(pExtension);
				}
			};
			if (_bCA)
			{
				fAdd(NID_basic_constraints, "critical,CA:TRUE");
				fAdd(NID_key_usage, "critical,keyCertSign,cRLSign");
			}
			else
				fAdd(NID_subject_alt_name, _AltNames.c_str());
			X509_sign(pCertificate, _pIssuerKey, EVP_sha256());
			return pCertificate;
		}

		// Little-endian, matching fg_PutU32.
		std::uint32_t fg_GetU32(std::uint8_t const *_pData)
		{
			return std::uint32_t(_pData[0]) | std::uint32_t(_pData[1]) << 8 | std::uint32_t(_pData[2]) << 16 | std::uint32_t(_pData[3]) << 24;
		}

		// Reads the fields of a client body; a body too short reads as zeros and empty texts.
		class CReader
		{
		public:
			explicit CReader(CBytes const &_Body) : m_Body(_Body) {}
			std::uint32_t f_U32()
			{
				// Once a read runs short the position moves to the end, so every later field also
				// reads as zero or empty.
				if (m_Position + 4 > m_Body.size())
				{
					m_Position = m_Body.size();
					return 0;
				}
				std::uint32_t Value = fg_GetU32(m_Body.data() + m_Position);
				m_Position += 4;
				return Value;
			}
			// A string is a 32-bit header whose low 30 bits give the length, then that many bytes
			// with no terminator; a length past the body is cut to what remains.
			std::string f_String()
			{
				std::uint32_t Header = f_U32();
				size_t Length = Header & 0x3FFFFFFF;
				if (m_Position + Length > m_Body.size())
					Length = m_Body.size() - m_Position;
				std::string Text(reinterpret_cast<char const *>(m_Body.data() + m_Position), Length);
				m_Position += Length;
				return Text;
			}

			CBytes const &m_Body;
			size_t m_Position = 0;
		};

		bool fg_IsHexDigit(char _Char)
		{
			return (_Char >= '0' && _Char <= '9') || (_Char >= 'a' && _Char <= 'f') || (_Char >= 'A' && _Char <= 'F');
		}

		unsigned fg_HexValue(char _Char)
		{
			if (_Char >= '0' && _Char <= '9')
				return unsigned(_Char - '0');
			if (_Char >= 'a' && _Char <= 'f')
				return unsigned(_Char - 'a' + 10);
			return unsigned(_Char - 'A' + 10);
		}

		// The server's end: blocking reads and writes over the socket or its TLS session, and its own framing.
		class CConnection
		{
		public:
			CConnection(CPeer &_Peer) : m_Peer(_Peer) {}

			// Loops over partial reads; false when the peer closed or the read failed, leaving the
			// buffer partly filled. Mode 2 reads the TLS session, other modes the raw socket.
			bool f_ReadExact(std::uint8_t *_pData, size_t _Length)
			{
				size_t Done = 0;
				while (Done < _Length)
				{
					int Read;
					if (m_Peer.m_Mode == 2)
						Read = SSL_read(static_cast<SSL *>(m_Peer.m_pSSL), _pData + Done, int(_Length - Done));
					else
						Read = recv(SOCKET(m_Peer.m_hSocket), reinterpret_cast<char *>(_pData + Done), int(_Length - Done), 0);
					if (Read <= 0)
						return false;
					Done += size_t(Read);
				}
				return true;
			}

			// One client packet: its id and body (after the id). False when the connection ended.
			bool f_ReadPacket(std::uint16_t &o_Id, CBytes &o_Body)
			{
				CXRRijndael *pCipher = static_cast<CXRRijndael *>(m_Peer.m_pCipher);
				CBytes Packet;
				size_t Payload = 0;
				// Mode 1 enciphers the header too, so the first 32-byte block must be read and
				// deciphered before the length is known. Example: a length of 26 gives 26 + 6 = 32
				// bytes, one block; a length of 58 gives 64, two blocks.
				if (m_Peer.m_Mode == 1)
				{
					Packet.resize(gc_Block);
					if (!f_ReadExact(Packet.data(), gc_Block))
						return false;
					pCipher->f_Decrypt(Packet.data(), Packet.data(), gc_Block, CXRRijndael::mc_Mode_CBC);
					std::uint32_t Length = fg_GetU32(Packet.data());
					size_t Total = Length + gc_Header;
					// A total that is not whole blocks, shorter than one block, or with a length
					// over 16 MiB ends the connection.
					if (Total % gc_Block || Total < gc_Block || Length > 0x1000000)
						return false;
					Packet.resize(Total);
					if (Total > gc_Block)
					{
						if (!f_ReadExact(Packet.data() + gc_Block, Total - gc_Block))
							return false;
						// The rest is deciphered in one call after the first block, in the same
						// CBC mode.
						pCipher->f_Decrypt(Packet.data() + gc_Block, Packet.data() + gc_Block, Total - gc_Block, CXRRijndael::mc_Mode_CBC);
					}
					// Payload is the length minus the padding bytes the header declares when its
					// flag byte is 1.
					Payload = Length - (Packet[4] == 1 ? Packet[5] : 0);
				}
				else
				{
					Packet.resize(gc_Header);
					if (!f_ReadExact(Packet.data(), gc_Header))
						return false;
					std::uint32_t Length = fg_GetU32(Packet.data());
					if (Length > 0x1000000)
						return false;
					Packet.resize(gc_Header + Length);
					if (Length && !f_ReadExact(Packet.data() + gc_Header, Length))
						return false;
					// In the other modes only the body may be enciphered, with ECB over whole
					// blocks; an enciphered body without a cipher or not in whole blocks ends the
					// connection.
					if (Packet[4] == 1 && Length > 0)
					{
						if (!pCipher || Length % gc_Block)
							return false;
						pCipher->f_Decrypt(Packet.data() + gc_Header, Packet.data() + gc_Header, Length, CXRRijndael::mc_Mode_ECB);
					}
					Payload = Length - (Packet[4] == 1 ? Packet[5] : 0);
				}
				// A payload too short to hold a packet id reads as id 0 with an empty body rather
				// than ending the connection.
				if (Payload < 2)
				{
					o_Id = 0;
					o_Body.clear();
					return true;
				}
				// The id is the first two payload bytes, little-endian; padding is left out of the
				// body.
				o_Id = std::uint16_t(Packet[gc_Header] | Packet[gc_Header + 1] << 8);
				o_Body.assign(Packet.begin() + gc_Header + 2, Packet.begin() + std::ptrdiff_t(gc_Header + Payload));
				return true;
			}

			CPeer &m_Peer;
		};
	}

	CTestPKI fg_MakeTestPKI(char const *_pHostName)
	{
		EVP_PKEY *pCAKey = EVP_EC_gen("P-256");
		EVP_PKEY *pServerKey = EVP_EC_gen("P-256");
		X509 *pCA = fg_Certificate(pCAKey, "Stand-in test CA", nullptr, pCAKey, 1, true);
		std::string AltNames = std::string("DNS:") + _pHostName;
		if (std::string(_pHostName) == "localhost")
			AltNames += ",IP:127.0.0.1";
		X509 *pServer = fg_Certificate(pServerKey, _pHostName, pCA, pCAKey, 2, false, AltNames);
		CTestPKI PKI;
		PKI.m_CACertificate = fg_PEM(pCA);
		PKI.m_ServerCertificate = fg_PEM(pServer);
		BIO *pBIO = BIO_new(BIO_s_mem());
		PEM_write_bio_PrivateKey(pBIO, pServerKey, nullptr, nullptr, 0, nullptr, nullptr);
		char *pData = nullptr;
		long Length = BIO_get_mem_data(pBIO, &pData);
		PKI.m_ServerKey.assign(pData, size_t(Length));
		BIO_free(pBIO);
		X509_free(pServer);
		X509_free(pCA);
		EVP_PKEY_free(pServerKey);
		EVP_PKEY_free(pCAKey);
		return PKI;
	}

	// Reads the secret as text up to its first zero byte, skips the whitespace codes 8, 9, 10, 13
	// and 32, and takes the remaining characters in pairs as hex digits, one key byte per pair. A
	// pair with a non-hex character gives 0; a text that ends early leaves the rest of the key
	// zero. Example: " ab\n12" gives key bytes 0xAB and 0x12, then thirty zeros.
	void fg_DeriveChannelKey(std::uint8_t const *_pSecret, size_t _Length, std::uint8_t (&o_Key)[32])
	{
		std::memset(o_Key, 0, sizeof(o_Key));
		std::string Text;
		for (size_t i = 0; i < _Length && _pSecret[i] != 0; ++i)
			Text += char(_pSecret[i]);
		size_t Position = 0;
		auto fNext = [&](char &o_Char)
		{
			while (Position < Text.size() && (Text[Position] == 8 || Text[Position] == 9 || Text[Position] == 10 || Text[Position] == 13 || Text[Position] == 32))
				++Position;
			if (Position >= Text.size())
				return false;
			o_Char = Text[Position++];
			return true;
		};
		for (size_t i = 0; i < sizeof(o_Key); ++i)
		{
			char High, Low;
			if (!fNext(High) || !fNext(Low))
				break;
			// Both characters are checked before fg_HexValue, which assumes a hex digit.
			o_Key[i] = fg_IsHexDigit(High) && fg_IsHexDigit(Low) ? std::uint8_t(fg_HexValue(High) << 4 | fg_HexValue(Low)) : 0;
		}
	}

	void fg_PutU32(CBytes &o_Body, std::uint32_t _Value)
	{
		for (int i = 0; i < 4; ++i)
			o_Body.push_back(std::uint8_t(_Value >> (8 * i)));
	}

	// The top bit marks the header as a string; CReader::f_String masks off the top two bits to
	// get the length.
	void fg_PutString(CBytes &o_Body, std::string const &_Text)
	{
		fg_PutU32(o_Body, 0x80000000u | std::uint32_t(_Text.size()));
		o_Body.insert(o_Body.end(), _Text.begin(), _Text.end());
	}

	// Loops over partial sends; a failed send marks the peer closed, after which every later send
	// is dropped.
	void CPeer::f_SendRaw(CBytes const &_Bytes)
	{
		if (m_bClosed || _Bytes.empty())
			return;
		size_t Done = 0;
		while (Done < _Bytes.size())
		{
			int Sent;
			if (m_Mode == 2)
				Sent = SSL_write(static_cast<SSL *>(m_pSSL), _Bytes.data() + Done, int(_Bytes.size() - Done));
			else
				Sent = send(SOCKET(m_hSocket), reinterpret_cast<char const *>(_Bytes.data() + Done), int(_Bytes.size() - Done), 0);
			if (Sent <= 0)
			{
				m_bClosed = true;
				return;
			}
			Done += size_t(Sent);
		}
	}

	// Builds id plus body as the payload; in mode 1 it pads so header plus payload fills whole
	// 32-byte blocks and CBC-enciphers the whole packet, header included, as f_ReadPacket expects
	// of the client. Example: a 10-byte body gives a 12-byte payload, 18 bytes with the header, so
	// 14 padding bytes and a 32-byte packet with length 26. Modes 0 and 2 send it unpadded and
	// unenciphered; mode 2 goes through TLS in f_SendRaw.
	void CPeer::f_SendPacket(std::uint16_t _Id, CBytes const &_Body)
	{
		CBytes Payload = {std::uint8_t(_Id), std::uint8_t(_Id >> 8)};
		Payload.insert(Payload.end(), _Body.begin(), _Body.end());
		size_t Padding = 0;
		if (m_Mode == 1)
		{
			size_t Rest = (Payload.size() + gc_Header) % gc_Block;
			Padding = Rest ? gc_Block - Rest : 0;
		}
		std::uint32_t Length = std::uint32_t(Payload.size() + Padding);
		CBytes Packet;
		fg_PutU32(Packet, Length);
		Packet.push_back(m_Mode == 1 ? 1 : 0);
		Packet.push_back(std::uint8_t(Padding));
		Packet.insert(Packet.end(), Payload.begin(), Payload.end());
		// Padding bytes are 0xA5; the receiver drops them by the count in the header.
		Packet.resize(Packet.size() + Padding, 0xA5);
		if (m_Mode == 1)
			static_cast<CXRRijndael *>(m_pCipher)->f_Encrypt(Packet.data(), Packet.data(), Packet.size(), CXRRijndael::mc_Mode_CBC);
		f_SendRaw(Packet);
	}

	// Shuts the socket down in both directions but leaves it open; fp_Run closes it after the
	// session ends.
	void CPeer::f_Close()
	{
		if (!m_bClosed)
			shutdown(SOCKET(m_hSocket), SD_BOTH);
		m_bClosed = true;
	}

	void CPeer::f_Reset()
	{
		// A zero linger time makes the close that follows the serving abort the connection.
		linger Linger = {1, 0};
		setsockopt(SOCKET(m_hSocket), SOL_SOCKET, SO_LINGER, reinterpret_cast<char const *>(&Linger), sizeof(Linger));
		m_bClosed = true;
	}

	// Drains and discards what the client sends until it closes or the read fails, answering
	// nothing.
	void CPeer::f_Stall()
	{
		char Buffer[4096];
		while (recv(SOCKET(m_hSocket), Buffer, sizeof(Buffer), 0) > 0)
		{
		}
		m_bClosed = true;
	}

	// Like f_Stall, then keeps the connection until the server's destructor sets the stop event.
	void CPeer::f_Hold()
	{
		char Buffer[4096];
		while (recv(SOCKET(m_hSocket), Buffer, sizeof(Buffer), 0) > 0)
		{
		}
		if (m_hStopEvent)
			WaitForSingleObject(HANDLE(m_hStopEvent), INFINITE);
		m_bClosed = true;
	}

	void CPeer::f_Break(EFaultAction _Action)
	{
		switch (_Action)
		{
		case EFaultAction::mc_Close:
			f_Close();
			break;
		case EFaultAction::mc_Reset:
			f_Reset();
			break;
		case EFaultAction::mc_Stall:
			f_Stall();
			break;
		case EFaultAction::mc_Hold:
			f_Hold();
			break;
		case EFaultAction::mc_Oversize:
			{
				// 48 MiB, beyond the client's 32 MiB limit, with body bytes behind it to fill the first block.
				CBytes Header;
				fg_PutU32(Header, 0x3000000);
				Header.push_back(m_Mode == 1 ? 1 : 0);
				// The header fills a whole block so that in mode 1 the client can decipher it and
				// read the length.
				Header.resize(gc_Block, 0);
				if (m_Mode == 1)
					static_cast<CXRRijndael *>(m_pCipher)->f_Encrypt(Header.data(), Header.data(), Header.size(), CXRRijndael::mc_Mode_CBC);
				f_SendRaw(Header);
				// Stalling afterwards keeps the connection open, so the client reacts to the
				// length and not to a close.
				f_Stall();
			}
			break;
		case EFaultAction::mc_CloseNotify:
			// m_pSSL is set only in mode 2, or in mode 1 while the established fault runs;
			// otherwise no close-notify is sent.
			if (m_pSSL)
				SSL_shutdown(static_cast<SSL *>(m_pSSL));
			f_Stall();
			break;
		case EFaultAction::mc_CorruptRecord:
			{
				// An application-data record whose contents fail the record's integrity check.
				CBytes Record = {0x17, 0x03, 0x03, 0x00, 0x40};
				Record.resize(Record.size() + 0x40, 0x5A);
				// Written to the raw socket beneath the TLS session, bypassing SSL_write.
				send(SOCKET(m_hSocket), reinterpret_cast<char const *>(Record.data()), int(Record.size()), 0);
				f_Stall();
			}
			break;
		}
	}

	CServer::CServer(CScript _Script, CTestPKI const &_PKI)
		: mp_Script(std::move(_Script))
	{
		WSADATA Data;
		// Paired with the WSACleanup in the destructor, one start and one cleanup per server.
		WSAStartup(MAKEWORD(2, 2), &Data);
		OPENSSL_init_ssl(0, nullptr);
		// Manual-reset, so once the destructor sets it, it stays set for any f_Hold that waits
		// later.
		mp_hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

		SSL_CTX *pContext = SSL_CTX_new(TLS_server_method());
		// Caps the context at TLS 1.2; fp_StartSecureChannel sets each session's maximum from the
		// script.
		SSL_CTX_set_max_proto_version(pContext, TLS1_2_VERSION);
		BIO *pCertificate = BIO_new_mem_buf(_PKI.m_ServerCertificate.data(), int(_PKI.m_ServerCertificate.size()));
		X509 *pX509 = PEM_read_bio_X509(pCertificate, nullptr, nullptr, nullptr);
		SSL_CTX_use_certificate(pContext, pX509);
		X509_free(pX509);
		BIO_free(pCertificate);
		BIO *pKey = BIO_new_mem_buf(_PKI.m_ServerKey.data(), int(_PKI.m_ServerKey.size()));
		EVP_PKEY *pPrivate = PEM_read_bio_PrivateKey(pKey, nullptr, nullptr, nullptr);
		SSL_CTX_use_PrivateKey(pContext, pPrivate);
		EVP_PKEY_free(pPrivate);
		BIO_free(pKey);
		mp_pSSLContext = pContext;

		// Binds to the loopback address with port 0, so the system picks a free port, which
		// getsockname then reads back for f_GetPort.
		SOCKET hListen = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in Address = {};
		Address.sin_family = AF_INET;
		Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		bind(hListen, reinterpret_cast<sockaddr *>(&Address), sizeof(Address));
		listen(hListen, 8);
		int Length = sizeof(Address);
		getsockname(hListen, reinterpret_cast<sockaddr *>(&Address), &Length);
		mp_Port = ntohs(Address.sin_port);
		mp_hListen = std::uintptr_t(hListen);
		// The thread starts last, after every member it uses is set.
		mp_Thread = std::thread([this] { fp_Run(); });
	}

	// Order matters: the stop flag and the shutdown of the current socket end a session blocked in
	// a read, the event releases f_Hold, and closing the listening socket makes accept fail so
	// fp_Run returns; only then can join finish.
	CServer::~CServer()
	{
		{
			std::lock_guard<std::mutex> Lock(mp_Lock);
			mp_bStopping = true;
			SetEvent(HANDLE(mp_hStopEvent));
			if (mp_hCurrent != ~std::uintptr_t(0))
				shutdown(SOCKET(mp_hCurrent), SD_BOTH);
		}
		closesocket(SOCKET(mp_hListen));
		mp_Thread.join();
		CloseHandle(HANDLE(mp_hStopEvent));
		SSL_CTX_free(static_cast<SSL_CTX *>(mp_pSSLContext));
		WSACleanup();
	}

	// Returns a copy, taken under the lock the session thread writes with.
	CRecord CServer::f_GetRecord()
	{
		std::lock_guard<std::mutex> Lock(mp_Lock);
		return mp_Record;
	}

	// A running session keeps its own copy; the new script applies from the next connection.
	void CServer::f_SetScript(CScript _Script)
	{
		std::lock_guard<std::mutex> Lock(mp_Lock);
		mp_Script = std::move(_Script);
	}

	// Serves connections one after another on this thread; while one is served, others wait in the
	// listen backlog.
	void CServer::fp_Run()
	{
		for (;;)
		{
			SOCKET hSocket = accept(SOCKET(mp_hListen), nullptr, nullptr);
			if (hSocket == INVALID_SOCKET)
				break;
			{
				std::lock_guard<std::mutex> Lock(mp_Lock);
				// The destructor may have begun while accept was returning; such a connection is
				// closed unserved.
				if (mp_bStopping)
				{
					closesocket(hSocket);
					break;
				}
				// Published so the destructor can shut it down; ~0 means no connection.
				mp_hCurrent = std::uintptr_t(hSocket);
				++mp_Record.m_nConnections;
			}
			fp_Serve(std::uintptr_t(hSocket));
			{
				std::lock_guard<std::mutex> Lock(mp_Lock);
				mp_hCurrent = ~std::uintptr_t(0);
			}
			closesocket(hSocket);
		}
		// Frees this thread's OpenSSL state before the thread ends.
		OPENSSL_thread_stop();
	}

	// One connection from accept to its end: the client's packets in order, each answered as its protocol step asks,
	// and the script's fault where its point comes.
	class CServer::CSession
	{
	public:
		// The script is copied under the server's lock. m_Connection refers to m_Peer, which is
		// declared before it and so is constructed first.
		CSession(CServer &_Server, std::uintptr_t _hSocket)
			: m_Server(_Server)
			, m_pSSL(nullptr, [](SSL *_pSSL) { SSL_free(_pSSL); })
			, m_Connection(m_Peer)
		{
			std::lock_guard<std::mutex> Lock(_Server.mp_Lock);
			m_Script = _Server.mp_Script;
			m_Peer.m_hSocket = _hSocket;
			m_Peer.m_hStopEvent = _Server.mp_hStopEvent;
		}

		~CSession()
		{
			if (m_pSSL)
			{
				// No close-notify: the client's side of the session may already have moved on.
				SSL_set_shutdown(m_pSSL.get(), SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
			}
			// Clears this thread's OpenSSL error queue so errors from this session do not show up
			// in the next.
			ERR_clear_error();
		}

		void f_Run()
		{
			BOOL NoDelay = TRUE;
			// Disables Nagle's algorithm so each small packet leaves at once.
			setsockopt(SOCKET(m_Peer.m_hSocket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char const *>(&NoDelay), sizeof(NoDelay));
			// With the hand-over fault, pings go unanswered for the whole session.
			if (m_Script.m_Fault.m_Point == EFaultPoint::mc_HandOver)
				m_Script.m_bAnswerPings = false;
			fp_Fault(EFaultPoint::mc_Accept);
			std::uint16_t Id;
			CBytes Body;
			// Ends when a fault or a failed send marked the peer closed, or when a read fails.
			while (!m_Peer.m_bClosed && m_Connection.f_ReadPacket(Id, Body))
			{
				fp_Record([&](CRecord &_Record) { _Record.m_PacketIds.push_back(Id); });
				// A fault that fires replaces the answer and ends the session.
				if (fp_FaultOnPacket(Id))
					break;
				// A hook that returns true has answered the packet itself; ids in m_Silent get no
				// answer.
				if (m_Script.m_fOnPacket && m_Script.m_fOnPacket(m_Peer, Id, Body))
					continue;
				if (!m_Script.m_Silent.count(Id))
					fp_Answer(Id, Body);
			}
		}

	private:
		template <typename tf_FChange>
		void fp_Record(tf_FChange &&_fChange)
		{
			std::lock_guard<std::mutex> Lock(m_Server.mp_Lock);
			_fChange(m_Server.mp_Record);
		}

		// Breaks the session when it reaches the script's fault point.
		bool fp_Fault(EFaultPoint _Point)
		{
			// Every fault action leaves the peer closed, so a fault fires at most once per
			// session.
			if (m_Script.m_Fault.m_Point != _Point || m_Peer.m_bClosed)
				return false;
			fp_Record([&](CRecord &_Record) { ++_Record.m_nFaults; });
			m_Peer.f_Break(m_Script.m_Fault.m_Action);
			return true;
		}

		// The fault points that come with a client packet, in place of its answer.
		bool fp_FaultOnPacket(std::uint16_t _Id)
		{
			static constexpr std::pair<std::uint16_t, EFaultPoint> c_PacketPoints[] = {{EPacket_Hello, EFaultPoint::mc_Hello},
				{EPacket_ClientVersion, EFaultPoint::mc_Negotiation}, {EPacket_ManifestRequest, EFaultPoint::mc_Manifest},
				{EPacket_DatabaseProtocol, EFaultPoint::mc_Database}, {EPacket_SelectDatabase, EFaultPoint::mc_Selection},
				{EPacket_Ping, EFaultPoint::mc_Ping}};
			for (auto const &[PacketId, Point] : c_PacketPoints)
			{
				if (PacketId == _Id)
					return fp_Fault(Point);
			}
			return false;
		}

		// Unknown ids are ignored; each handler reads fields in the order the client sends them.
		void fp_Answer(std::uint16_t _Id, CBytes const &_Body)
		{
			CReader Reader(_Body);
			switch (_Id)
			{
			case EPacket_Hello:
				{
					CBytes Answer;
					fg_PutU32(Answer, m_Script.m_ProtocolVersion);
					m_Peer.f_SendPacket(EPacket_ProtocolVersion, Answer);
				}
				break;
			case EPacket_ClientVersion:
				fp_OnClientVersion(Reader);
				break;
			case EPacket_Ping:
				if (m_Script.m_bAnswerPings)
					m_Peer.f_SendPacket(EPacket_Pong, {});
				break;
			case EPacket_ManifestRequest:
				fp_OnManifestRequest(Reader);
				break;
			case EPacket_FileRequest:
				fp_OnFileRequest(Reader);
				break;
			case EPacket_DatabaseProtocol:
				fp_OnDatabaseProtocol(Reader);
				break;
			case EPacket_SelectDatabase:
				fp_OnSelectDatabase(Reader);
				break;
			default:
				break;
			}
		}

		// The client's version: the version answer, then the TLS handshake where the negotiated version has one.
		void fp_OnClientVersion(CReader &_Reader)
		{
			std::uint32_t Negotiated = 0;
			fp_Record(
				[&](CRecord &_Record)
				{
					// Fields are read inside the lock; a short body gives zeros and empty texts.
					_Record.m_ClientName = _Reader.f_String();
					_Record.m_ClientKind = _Reader.f_U32();
					Negotiated = _Record.m_NegotiatedVersion = _Reader.f_U32();
					_Record.m_ClientPlatform = _Reader.f_String();
					_Record.m_ClientArchitecture = _Reader.f_String();
					_Record.m_DebugSuffix = _Reader.f_String();
					_Record.m_ClientIdentity = _Reader.f_U32();
				}
			);
			// After a refusal no version answer is sent and the connection stays open.
			if (m_Script.m_bRefusePlatform)
			{
				m_Peer.f_SendPacket(EPacket_PlatformRefused, {});
				return;
			}
			CBytes Answer;
			fg_PutU32(Answer, m_Script.m_ServerVersion);
			Answer.insert(Answer.end(), m_Script.m_ServerDigest, m_Script.m_ServerDigest + 16);
			fg_PutString(Answer, m_Script.m_ServerName);
			// m_VersionAnswerExtras picks how many optional trailing fields the answer carries: 1
			// adds the security options, 2 also the platform and architecture.
			if (m_Script.m_VersionAnswerExtras >= 1)
				fg_PutU32(Answer, m_Script.m_SecurityOptions);
			if (m_Script.m_VersionAnswerExtras >= 2)
			{
				fg_PutString(Answer, m_Script.m_Platform);
				fg_PutString(Answer, m_Script.m_Architecture);
			}
			m_Peer.f_SendPacket(EPacket_ServerVersion, Answer);
			// Versions up to the last one without a secure channel keep plain framing; the
			// handshake fault fires in place of the TLS handshake.
			if (Negotiated <= EProtocolVersion_LastWithoutSecureChannel || fp_Fault(EFaultPoint::mc_Handshake))
				return;
			// A script without TLS closes after the version answer instead of starting the
			// handshake.
			if (!m_Script.m_bTLS)
			{
				m_Peer.f_Close();
				return;
			}
			fp_StartSecureChannel();
		}

		void fp_StartSecureChannel()
		{
			m_pSSL.reset(SSL_new(static_cast<SSL_CTX *>(m_Server.mp_pSSLContext)));
			// TLS runs over the same socket, right after the plain version answer.
			SSL_set_fd(m_pSSL.get(), int(m_Peer.m_hSocket));
			SSL_set_max_proto_version(m_pSSL.get(), m_Script.m_MaxTLSVersion);
			// A failed handshake is counted, its OpenSSL errors cleared, and the connection
			// closed.
			if (SSL_accept(m_pSSL.get()) != 1)
			{
				ERR_clear_error();
				fp_Record([&](CRecord &_Record) { ++_Record.m_nHandshakesFailed; });
				m_Peer.f_Close();
				return;
			}
			std::uint8_t Secret[64] = {};
			size_t SecretLength = SSL_SESSION_get_master_key(SSL_get_session(m_pSSL.get()), Secret, sizeof(Secret));
			std::uint8_t Key[32];
			fg_DeriveChannelKey(Secret, SecretLength, Key);
			m_Cipher.f_MakeKey(Key);
			m_Peer.m_pCipher = &m_Cipher;
			// Older protocol versions use TLS only to agree on the key and send packets
			// Rijndael-enciphered over the raw socket (mode 1); newer ones send them through TLS
			// (mode 2). The mode changes only here, so the version answer went out in plain
			// framing.
			m_Peer.m_Mode = m_Script.m_ProtocolVersion < EProtocolVersion_FirstTLSServer ? 1 : 2;
			fp_Record(
				[&](CRecord &_Record)
				{
					_Record.m_ChannelMode = m_Peer.m_Mode;
					std::memcpy(_Record.m_ChannelKey, Key, sizeof(Key));
					_Record.m_TLSVersions.push_back(std::uint16_t(SSL_version(m_pSSL.get())));
				}
			);
			// Close-notify and record faults need the TLS session also where the packets go enciphered.
			m_Peer.m_pSSL = m_pSSL.get();
			fp_Fault(EFaultPoint::mc_Established);
			// In mode 1 later faults no longer see the TLS session, so a close-notify fault then
			// sends none.
			if (m_Peer.m_Mode != 2)
				m_Peer.m_pSSL = nullptr;
		}

		void fp_OnManifestRequest(CReader &_Reader)
		{
			fp_Record(
				[&](CRecord &_Record)
				{
					_Record.m_ClientName = _Reader.f_String();
					// Two 32-bit fields that are read past and not recorded.
					_Reader.f_U32();
					_Reader.f_U32();
					_Record.m_SdkFolderWord = _Reader.f_String();
					_Record.m_ManifestPlatform = _Reader.f_String();
					_Record.m_ManifestArchitecture = _Reader.f_String();
				}
			);
			CBytes Answer;
			fg_PutU32(Answer, m_Script.m_ManifestVersion);
			Answer.insert(Answer.end(), m_Script.m_ManifestDigest, m_Script.m_ManifestDigest + 16);
			// A zero 32-bit field always follows the digest.
			fg_PutU32(Answer, 0);
			// With m_bManifestWithoutList the answer ends here, without a count.
			if (!m_Script.m_bManifestWithoutList)
			{
				fg_PutU32(Answer, std::uint32_t(m_Script.m_Files.size()));
				for (CFile const &File : m_Script.m_Files)
				{
					fg_PutString(Answer, File.m_Path);
					std::uint64_t Size = File.m_Contents.size();
					// The 64-bit size goes as low then high 32 bits; the digest is MD5 of the
					// contents, so an entry with no contents gets the MD5 of empty input.
					fg_PutU32(Answer, std::uint32_t(Size));
					fg_PutU32(Answer, std::uint32_t(Size >> 32));
					std::uint8_t Digest[16] = {};
					unsigned DigestLength = 0;
					EVP_Digest(File.m_Contents.data(), File.m_Contents.size(), Digest, &DigestLength, EVP_md5(), nullptr);
					Answer.insert(Answer.end(), Digest, Digest + 16);
					fg_PutU32(Answer, File.m_Flags);
				}
			}
			m_Peer.f_SendPacket(EPacket_Manifest, Answer);
		}

		// The file in pieces of the script's size; the file-piece fault comes after the first.
		void fp_OnFileRequest(CReader &_Reader)
		{
			std::uint32_t Index = _Reader.f_U32();
			fp_Record([&](CRecord &_Record) { _Record.m_FileRequests.push_back(Index); });
			CBytes const Empty;
			// An index past the list is answered with one empty piece flagged last.
			CBytes const &Contents = Index < m_Script.m_Files.size() ? m_Script.m_Files[Index].m_Contents : Empty;
			size_t Offset = 0;
			// The do-while sends at least one piece, so an empty file still gets a piece of length
			// 0 with the last flag. Example: with a piece size of 4096, 10000 bytes go as 4096,
			// 4096 and 1808, the last one flagged.
			do
			{
				size_t Piece = std::min(m_Script.m_PieceSize, Contents.size() - Offset);
				CBytes Data;
				fg_PutU32(Data, Index);
				Data.push_back(Offset + Piece >= Contents.size() ? 1 : 0);
				fg_PutU32(Data, std::uint32_t(Piece));
				Data.insert(Data.end(), Contents.begin() + std::ptrdiff_t(Offset), Contents.begin() + std::ptrdiff_t(Offset + Piece));
				m_Peer.f_SendPacket(EPacket_FileData, Data);
				// The loop stops after the last piece, when a send failed, or when the file-piece
				// fault fires between pieces.
				Offset += Piece;
			} while (Offset < Contents.size() && !m_Peer.m_bClosed && !fp_Fault(EFaultPoint::mc_FilePiece));
		}

		void fp_OnDatabaseProtocol(CReader &_Reader)
		{
			// Records the client's protocol number and answers with the script's number and server
			// time text.
			fp_Record([&](CRecord &_Record) { _Record.m_DatabaseProtocol = _Reader.f_U32(); });
			CBytes Answer;
			fg_PutU32(Answer, m_Script.m_DatabaseProtocol);
			fg_PutString(Answer, m_Script.m_ServerTime);
			m_Peer.f_SendPacket(EPacket_ServerTime, Answer);
		}

		void fp_OnSelectDatabase(CReader &_Reader)
		{
			fp_Record(
				[&](CRecord &_Record)
				{
					_Record.m_DatabaseName = _Reader.f_String();
					_Record.m_DatabaseIdentity = _Reader.f_U32();
				}
			);
			CBytes Answer;
			fg_PutU32(Answer, m_Script.m_DatabaseAnswer);
			m_Peer.f_SendPacket(EPacket_DatabaseAnswer, Answer);
			// The hand-over fault comes after the answer, so the client sees the selection succeed
			// first.
			fp_Fault(EFaultPoint::mc_HandOver);
		}

		CServer &m_Server;
		CScript m_Script;
		CPeer m_Peer;
		CXRRijndael m_Cipher;
		std::unique_ptr<SSL, void (*)(SSL *)> m_pSSL;
		CConnection m_Connection;
	};

	// The session, with its TLS object, is destroyed when the connection ends, before fp_Run
	// closes the socket.
	void CServer::fp_Serve(std::uintptr_t _hSocket)
	{
		CSession Session(*this, _hSocket);
		Session.f_Run();
	}
}
