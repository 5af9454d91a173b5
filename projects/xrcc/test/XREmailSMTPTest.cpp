/*
 * Tests for the SMTP client CXREmailSMTP and its buffered socket connection CXRSocketConnection on
 * Windows sockets. The text helpers for line splitting, HTML escaping, header encoding, MIME
 * bodies and mail data are called directly. The dialogue tests run CTestServer, a loopback SMTP
 * server on its own thread that records every command line and every mail's data. It can be set to
 * override replies, split them, stay silent, close mid-session or demand STARTTLS. The XREmailSMTP
 * fixture sets up Winsock and the TLS library once and issues a root CA and server certificates
 * with OpenSSL; CTrustedInStore lets the client verify them. Each test starts a client, queues
 * mails with f_Send, waits, then compares the server's lines, the stored mails and the client's
 * popped log.
 */
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include "projects/xrcc/source/XREmailSMTP.h"
#include "projects/xrcc/source/XRSSLInternal.h"
#include "projects/xrcc/test/XRTestCertificate.h"
#include "projects/xrcc/test/XRTestCertificateStore.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/network/test/RefusedPortTestSupport.h"
#include "dravinkel/encoding/source/Base64.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace NDvk;
using CStr = NStr::CStr;

namespace
{
	// Builds the string from the character pointer, so it ends at the first null character.
	std::string fg_Str(CStr const &_Text)
	{
		return _Text.f_GetStr();
	}

	// Copies the decoded bytes by length, so null bytes inside them survive, which the attachment
	// check relies on.
	std::string fg_Decode64(std::string const &_Text)
	{
		auto Bytes = NDataProcessing::fg_DecodeBase64(CStr(_Text.c_str()));
		return std::string(reinterpret_cast<char const *>(Bytes.f_GetArray()), size_t(Bytes.f_GetLen()));
	}

	// _pAltName: the subject's alternative name as "DNS:<name>" or "IP:<address>", or null for none.
	void fg_Issue(CIssued &o_Issued, char const *_pCommonName, char const *_pAltName, CIssued const *_pIssuer, bool _bCA)
	{
		// A static counter gives every certificate issued in the process its own serial number.
		static long s_Serial = 5000;
		X509 *pCertificate = fg_StartCertificate(o_Issued, _pCommonName, _pIssuer, ++s_Serial, -86400, 30 * 86400);
		X509V3_CTX Context;
		// Without an issuer the certificate is its own issuer, which makes the CA self-signed.
		X509V3_set_ctx(&Context, _pIssuer ? _pIssuer->m_pCertificate : pCertificate, pCertificate, nullptr, nullptr, 0);
		auto fAdd = [&](int _Nid, char const *_pValue)
		{
			X509_EXTENSION *pExtension = X509V3_EXT_conf_nid(nullptr, &Context, _Nid, _pValue);
			X509_add_ext(pCertificate, pExtension, -1);
			// X509_add_ext stores a copy, so the extension made here is freed right after.
			X509_EXTENSION_free(pExtension);
		};
		if (_bCA)
		{
			// Critical CA constraints and the key usage for signing certificates let the root act
			// as an issuer during verification.
			fAdd(NID_basic_constraints, "critical,CA:TRUE");
			fAdd(NID_key_usage, "critical,keyCertSign,cRLSign");
		}
		if (_pAltName)
			fAdd(NID_subject_alt_name, _pAltName);
		// Leaf certificates are signed with the CA's key and the root with its own.
		X509_sign(pCertificate, _pIssuer ? _pIssuer->m_pKey : o_Issued.m_pKey, EVP_sha256());
	}

	// A socket listening with the backlog on a free loopback port.
	SOCKET fg_LoopbackSocket(int _Backlog, sockaddr_in &o_Address)
	{
		// The address is zeroed, so the port is 0 and the system picks a free one; getsockname
		// then writes the chosen port back into o_Address.
		SOCKET hSocket = socket(AF_INET, SOCK_STREAM, 0);
		o_Address = {};
		o_Address.sin_family = AF_INET;
		o_Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		bind(hSocket, reinterpret_cast<sockaddr *>(&o_Address), sizeof(o_Address));
		listen(hSocket, _Backlog);
		int Length = sizeof(o_Address);
		getsockname(hSocket, reinterpret_cast<sockaddr *>(&o_Address), &Length);
		return hSocket;
	}

	// The current user's intermediate store, of this test alone: the client trusts its certificates like roots.
	class CTrustedInStore
	{
	public:
		explicit CTrustedInStore(X509 *_pCertificate)
		{
			unsigned char *pDER = nullptr;
			// Given a null pointer, i2d_X509 allocates the DER buffer itself. The buffer is copied
			// into a string and freed before the bytes go to the store named CA.
			int Length = i2d_X509(_pCertificate, &pDER);
			std::string Encoded(reinterpret_cast<char *>(pDER), size_t(Length));
			OPENSSL_free(pDER);
			EXPECT_TRUE(CPrivateUserStores::fs_Add(L"CA", Encoded));
		}

	private:
		// Held for the guard's lifetime; each test that needs trust creates a guard on its stack.
		CPrivateUserStores m_Stores;
	};

	// A small SMTP server on loopback, one session at a time, on its own thread. It keeps every line it received and
	// every mail's data; replies can be replaced per command word.
	class CTestServer
	{
	public:
		struct CConfig
		{
			// The default EHLO reply offers AUTH LOGIN and PLAIN; tests replace it to see which
			// mechanism the client picks.
			std::vector<std::string> m_EhloReply = {"250-test.local", "250-SIZE 1000000", "250-AUTH LOGIN PLAIN", "250 HELP"};
			std::map<std::string, std::string> m_Overrides; // command word -> reply line ("": no reply)
			int m_TLSMode = 0;                              // 0 none, 1 implicit, 2 STARTTLS offered
			CIssued const *m_pCertificate = nullptr;
			bool m_bCloseAfterData = false;                 // closes the session right after the reply to the data
			bool m_bSplitReplies = false;                   // sends replies in pieces, the CR apart from the LF
			std::vector<std::string> m_Greetings;           // greeting of session i (default 220); "" greets never
			int m_nCloseMidData = 0;                        // the first sessions close in the middle of the data
			bool m_bRequireStartTLS = false;                // 530 to every command but EHLO before STARTTLS
		};

		explicit CTestServer(CConfig _Config) : m_Config(std::move(_Config))
		{
			sockaddr_in Address;
			// The socket is made non-blocking so accept in fp_Run returns at once and the loop
			// keeps seeing m_bStop.
			m_hListen = fg_LoopbackSocket(4, Address);
			m_Port = ntohs(Address.sin_port);
			u_long NonBlocking = 1;
			ioctlsocket(m_hListen, FIONBIO, &NonBlocking);
			m_Thread = std::thread([this] { fp_Run(); });
		}
		// The flag is set before the join so the server thread's loops end. The listening socket
		// is closed only after the thread no longer uses it.
		~CTestServer()
		{
			m_bStop = true;
			m_Thread.join();
			closesocket(m_hListen);
		}

		std::vector<std::string> f_Lines()
		{
			// Copies are taken under the lock because the server thread appends while the test
			// reads.
			std::lock_guard<std::mutex> Lock(m_Lock);
			return m_Lines;
		}
		std::vector<std::string> f_Mails()
		{
			std::lock_guard<std::mutex> Lock(m_Lock);
			return m_Mails;
		}
		int f_Sessions()
		{
			std::lock_guard<std::mutex> Lock(m_Lock);
			return m_nSessions;
		}

		std::uint16_t m_Port = 0;

	private:
		// Serves one accepted session at a time on the server thread. m_nSessions is counted under
		// the lock, and its value minus one is the session's index, used for m_Greetings and
		// m_nCloseMidData. The TLS connection is destroyed after every session, so the next one
		// starts in plain text.
		void fp_Run()
		{
			while (!m_bStop)
			{
				SOCKET hSession = accept(m_hListen, nullptr, nullptr);
				if (hSession == INVALID_SOCKET)
				{
					Sleep(1);
					continue;
				}
				u_long NonBlocking = 1;
				ioctlsocket(hSession, FIONBIO, &NonBlocking);
				{
					std::lock_guard<std::mutex> Lock(m_Lock);
					++m_nSessions;
				}
				// Only this thread changes m_nSessions, so reading it here without the lock gives
				// this session's count; the first session gets index 0.
				fp_Session(hSession, m_nSessions - 1);
				CXRSSL::CConnection::fs_Destroy(m_pTLS);
				closesocket(hSession);
			}
			// TLS per-thread state is cleaned up on the thread that used it, once the loop ends.
			CXRSSL::fs_ThreadCleanup();
		}

		// Creates a server-side context from the configured certificate and key and attaches the
		// non-blocking session socket. It then polls the handshake every millisecond until it
		// succeeds, fails or the server stops. On success m_pTLS stays set, so fp_Write and
		// fp_ReadLine go through TLS for the rest of the session, and m_bRequireStartTLS looks at
		// it too.
		bool fp_StartTLS(SOCKET _hSession)
		{
			CXRSSL::CSettings Settings;
			Settings.m_Options = 0;
			Settings.m_Certificate = m_Config.m_pCertificate->f_CertificatePEM();
			Settings.m_PrivateKey = m_Config.m_pCertificate->f_KeyPEM();
			CXRSSL::fs_CreateConnection(m_pTLS, CXRSSL::fs_CreateContext(Settings, true), {}, {});
			m_pTLS->f_SetSocket(_hSession);
			while (!m_bStop && !m_pTLS->f_HasFailed())
			{
				if (m_pTLS->f_Handshake())
					return true;
				Sleep(1);
			}
			return false;
		}

		// Sends the whole text, resuming after partial sends. Without TLS a would-block error
		// counts as nothing sent and the loop sleeps 1 ms. Any other error, a TLS failure or a
		// stop returns false, so the result is true only when every byte left.
		bool fp_Write(SOCKET _hSession, std::string const &_Data)
		{
			size_t Position = 0;
			while (Position < _Data.size() && !m_bStop)
			{
				mint Sent;
				if (m_pTLS)
				{
					bool bRead = false;
					Sent = m_pTLS->f_Send(_Data.data() + Position, mint(_Data.size() - Position), bRead);
					if (m_pTLS->f_HasFailed())
						return false;
				}
				else
				{
					int Result = send(_hSession, _Data.data() + Position, int(_Data.size() - Position), 0);
					if (Result < 0 && WSAGetLastError() != WSAEWOULDBLOCK)
						return false;
					Sent = Result < 0 ? 0 : Result;
				}
				Position += size_t(Sent);
				if (Sent == 0)
					Sleep(1);
			}
			return Position == _Data.size();
		}

		// With m_bSplitReplies the client must put one reply line together from three reads, its
		// CR and its LF arriving separately.
		bool fp_Reply(SOCKET _hSession, std::string const &_Line)
		{
			std::string Data = _Line + "\r\n";
			if (!m_Config.m_bSplitReplies)
				return fp_Write(_hSession, Data);
			// Three pieces with pauses: the text, the CR, the LF.
			bool bOk = fp_Write(_hSession, Data.substr(0, Data.size() - 2));
			Sleep(20);
			bOk = bOk && fp_Write(_hSession, "\r");
			Sleep(20);
			return bOk && fp_Write(_hSession, "\n");
		}

		// One line without its CR LF; false when the peer closed or the server stops.
		bool fp_ReadLine(SOCKET _hSession, std::string &o_Line)
		{
			// m_Pending holds received bytes and m_PendingStart the start of the first line not
			// yet returned. A complete line is taken from there before reading more, and only when
			// none is left is the consumed part erased. With "EHLO x\r\nRS" pending from 0, a call
			// returns "EHLO x" and moves the start to 8. The next call finds no CR LF, keeps "RS"
			// at position 0 and reads on.
			while (!m_bStop)
			{
				size_t End = m_Pending.find("\r\n", m_PendingStart);
				if (End != std::string::npos)
				{
					o_Line = m_Pending.substr(m_PendingStart, End - m_PendingStart);
					m_PendingStart = End + 2;
					return true;
				}
				m_Pending.erase(0, m_PendingStart);
				m_PendingStart = 0;
				char Buffer[4096];
				mint Read;
				if (m_pTLS)
				{
					bool bRead = false;
					Read = m_pTLS->f_Receive(Buffer, sizeof(Buffer), bRead);
					if (m_pTLS->f_HasFailed())
						return false;
				}
				else
				{
					int Result = recv(_hSession, Buffer, sizeof(Buffer), 0);
					// recv returning 0 means the peer closed the connection; would-block means
					// nothing arrived yet and is retried after a sleep.
					if (Result == 0 || (Result < 0 && WSAGetLastError() != WSAEWOULDBLOCK))
						return false;
					Read = Result < 0 ? 0 : Result;
				}
				if (Read > 0)
					m_Pending.append(Buffer, size_t(Read));
				else
					Sleep(1);
			}
			return false;
		}

		void fp_Session(SOCKET _hSession, int _iSession)
		{
			// The pending buffer is reset per session, so leftovers of a closed session never
			// reach the next one.
			m_Pending.clear();
			m_PendingStart = 0;
			// Session i uses the i-th configured greeting; beyond the list, or with none, the
			// default 220 greeting applies.
			std::string Greeting = size_t(_iSession) < m_Config.m_Greetings.size() ? m_Config.m_Greetings[size_t(_iSession)] : "220 test.local ESMTP ready";
			std::string Line;
			if (Greeting.empty())
			{
				// Silent: takes what comes and never answers, also no TLS handshake.
				while (fp_ReadLine(_hSession, Line))
				{
				}
				return;
			}
			// Implicit TLS performs the handshake before the greeting, so the greeting already
			// goes out encrypted.
			if (m_Config.m_TLSMode == 1 && !fp_StartTLS(_hSession))
				return;
			if (!fp_Reply(_hSession, Greeting))
				return;
			// A 421 greeting ends the session at once, which is how the retry tests make the
			// client see a broken connection.
			if (Greeting.compare(0, 3, "421") == 0)
				return;
			// AuthStep tracks the LOGIN exchange: 1 after AUTH, when the next line is the user
			// name, and 2 when it is the password. Those lines are stored as received but handled
			// under the words USER and PASSWORD, so overrides and branches can address them.
			int AuthStep = 0;
			while (fp_ReadLine(_hSession, Line))
			{
				{
					std::lock_guard<std::mutex> Lock(m_Lock);
					m_Lines.push_back(Line);
				}
				std::string Word = Line.substr(0, Line.find(' '));
				// Before TLS only EHLO and STARTTLS get through; anything else is refused with 530
				// but still recorded.
				if (m_Config.m_bRequireStartTLS && !m_pTLS && Word != "EHLO" && Word != "STARTTLS")
				{
					if (!fp_Reply(_hSession, "530 Must issue a STARTTLS command first"))
						return;
					continue;
				}
				if (AuthStep == 1 || AuthStep == 2)
					Word = AuthStep == 1 ? "USER" : "PASSWORD";
				// An override replaces the built-in reply and ends a LOGIN exchange in progress.
				auto Override = m_Config.m_Overrides.find(Word);
				if (Override != m_Config.m_Overrides.end())
				{
					// An empty reply: none at all.
					AuthStep = 0;
					if (!Override->second.empty() && !fp_Reply(_hSession, Override->second))
						return;
					continue;
				}
				bool bOk = true;
				if (Word == "EHLO")
				{
					for (auto const &Reply : m_Config.m_EhloReply)
						bOk = bOk && fp_Reply(_hSession, Reply);
				}
				else if (Word == "STARTTLS")
					bOk = fp_Reply(_hSession, "220 go ahead") && fp_StartTLS(_hSession);
				else if (Line.compare(0, 11, "AUTH PLAIN ") == 0)
					bOk = fp_Reply(_hSession, "235 accepted");
				else if (Word == "AUTH")
				{
					// AUTH PLAIN with its credentials on the same line was accepted in one step
					// above; any other AUTH starts the two-prompt exchange.
					AuthStep = 1;
					bOk = fp_Reply(_hSession, "334 VXNlcm5hbWU6");
				}
				else if (Word == "USER")
				{
					AuthStep = 2;
					bOk = fp_Reply(_hSession, "334 UGFzc3dvcmQ6");
				}
				else if (Word == "PASSWORD")
				{
					AuthStep = 0;
					bOk = fp_Reply(_hSession, "235 accepted");
				}
				else if (Word == "DATA")
				{
					bOk = fp_Reply(_hSession, "354 go on");
					std::string Data;
					// Data lines are collected until the lone dot, each with its CR LF restored
					// and its dot-stuffing kept, so stored mails show the stuffed form. In the
					// first m_nCloseMidData sessions, the session ends once more than 100 bytes
					// have arrived, before the mail is stored or acknowledged.
					while (bOk && (bOk = fp_ReadLine(_hSession, Line)) && Line != ".")
					{
						Data += Line + "\r\n";
						if (_iSession < m_Config.m_nCloseMidData && Data.size() > 100)
							return;
					}
					if (!bOk)
						return;
					{
						std::lock_guard<std::mutex> Lock(m_Lock);
						m_Mails.push_back(Data);
					}
					bOk = fp_Reply(_hSession, "250 queued");
					// With m_bCloseAfterData the session closes right after the 250, while the
					// client may still have mail queued.
					if (m_Config.m_bCloseAfterData)
						return;
				}
				else if (Word == "QUIT")
				{
					// The result of the reply is ignored, since the session ends either way.
					fp_Reply(_hSession, "221 bye");
					return;
				}
				else
					bOk = fp_Reply(_hSession, "250 ok");
				if (!bOk)
					return;
			}
		}

		CConfig m_Config;
		SOCKET m_hListen = INVALID_SOCKET;
		std::atomic<bool> m_bStop{false};
		std::thread m_Thread;
		std::mutex m_Lock;
		std::vector<std::string> m_Lines;
		std::vector<std::string> m_Mails;
		int m_nSessions = 0;
		std::string m_Pending;
		size_t m_PendingStart = 0;
		NPtr::TCUniquePointer<CXRSSL::CConnection> m_pTLS;
	};

	// Drains every log entry the client holds; with _pKinds, each entry's kind is collected in the
	// same order.
	std::vector<std::string> fg_PopLog(CXREmailSMTP &_Client, std::vector<std::uint32_t> *_pKinds = nullptr)
	{
		std::vector<std::string> Entries;
		CXREmailSMTP::CLogEntry Entry;
		while (_Client.f_PopLogEntry(Entry))
		{
			Entries.push_back(fg_Str(Entry.m_Text));
			if (_pKinds)
				_pKinds->push_back(Entry.m_Kind);
		}
		return Entries;
	}

	bool fg_Contains(std::vector<std::string> const &_Entries, std::string const &_Text)
	{
		for (auto const &Entry : _Entries)
		{
			if (Entry == _Text)
				return true;
		}
		return false;
	}

	CXREmailSMTP::CMessage fg_Message(char const *_pText)
	{
		CXREmailSMTP::CMessage Message;
		// A single paragraph whose colour argument becomes the font colour in the HTML part.
		Message.f_AddParagraph(_pText, "448844");
		return Message;
	}

	// Every test mail has the same sender and password. _bAuthenticate and _Security are passed
	// through as the numbers the settings take, with 0 meaning neither login nor TLS.
	CXREmailSMTP::CSettings fg_Settings(std::uint16_t _Port, std::uint32_t _bAuthenticate, std::uint32_t _Security, char const *_pUser = "")
	{
		CXREmailSMTP::CSettings Settings;
		Settings.m_Host = "localhost";
		Settings.m_Port = _Port;
		Settings.m_FromName = "Backup Service";
		Settings.m_FromAddress = "backup@example.com";
		Settings.m_bAuthenticate = _bAuthenticate;
		Settings.m_User = _pUser;
		Settings.m_Password = "S3cret!pw";
		Settings.m_SecurityMode = _Security;
		return Settings;
	}

	// Waits (generously) until the server has seen _Count mails or the client has nothing left to send.
	void fg_WaitForMails(CXREmailSMTP &_Client, CTestServer &_Server, size_t _Count)
	{
		// f_WaitForSent can return before the count is reached, for instance after its time-out,
		// so the server is polled too: up to 6000 rounds of 10 ms, one minute.
		_Client.f_WaitForSent(60.0);
		for (int i = 0; i < 6000 && _Server.f_Mails().size() < _Count; ++i)
			Sleep(10);
	}

	// A server in the given TLS mode (1 implicit, 2 STARTTLS) presenting _Certificate.
	CTestServer::CConfig fg_TLSConfig(int _TLSMode, CIssued const &_Certificate)
	{
		CTestServer::CConfig Config;
		Config.m_TLSMode = _TLSMode;
		Config.m_pCertificate = &_Certificate;
		return Config;
	}

	// Starts the client and queues the one mail "One" to a@example.com.
	void fg_StartAndQueueOne(CXREmailSMTP &_Client, CXREmailSMTP::CSettings const &_Settings)
	{
		_Client.f_Start(_Settings);
		_Client.f_Send("A", "a@example.com", "One", fg_Message("1"), 0);
	}

	// Starts a logging client for the port with plain settings, queues "One" and "Two" and waits until neither is
	// left.
	void fg_SendTwoAndWait(CXREmailSMTP &_Client, std::uint16_t _Port)
	{
		// Log level 1 records the dialogue, so tests can look for connection and failure entries.
		_Client.m_LogLevel = 1;
		fg_StartAndQueueOne(_Client, fg_Settings(_Port, 0, 0));
		_Client.f_Send("B", "b@example.com", "Two", fg_Message("2"), 0);
		EXPECT_TRUE(_Client.f_WaitForSent(120.0));
	}

	// Queues one mail at a logging client whose connect time-out is half a second, and expects that time-out to end
	// the attempt.
	void fg_ExpectConnectTimeOut(CXREmailSMTP &_Client, CXREmailSMTP::CSettings _Settings)
	{
		_Client.m_LogLevel = 1;
		// Half a second replaces whatever connect time-out the settings carried.
		_Settings.m_ConnectTimeout = 0.5;
		fg_StartAndQueueOne(_Client, _Settings);
		EXPECT_TRUE(_Client.f_WaitForSent(60.0));
		EXPECT_TRUE(fg_Contains(fg_PopLog(_Client), "Reported errors were: No connection within 0.5 seconds"));
	}

	// Starts a logging client that authenticates as "user" with the given security mode and queues one mail.
	void fg_StartAndSendOne(CXREmailSMTP &_Client, std::uint16_t _Port, std::uint32_t _Security)
	{
		_Client.m_LogLevel = 1;
		fg_StartAndQueueOne(_Client, fg_Settings(_Port, 1, _Security, "user"));
	}

	class XREmailSMTP : public ::testing::Test
	{
	protected:
		static void SetUpTestSuite()
		{
			WSADATA Data;
			// Winsock and the TLS library are set up once for the whole suite, before any
			// certificate is made.
			WSAStartup(MAKEWORD(2, 2), &Data);
			CXRSSL::fs_EnsureInit();
			// The process id and tick count give the root CA a name of its own for each run.
			std::string Suffix = " " + std::to_string(GetCurrentProcessId()) + " " + std::to_string(GetTickCount64());
			fg_Issue(ms_CA, ("SMTP Test Root CA" + Suffix).c_str(), nullptr, nullptr, true);
			// Three server certificates from that root: one names localhost by DNS name, one names
			// the loopback address by IP, and one is for another host, which the client must
			// reject.
			fg_Issue(ms_Server, "localhost", "DNS:localhost", &ms_CA, false);
			fg_Issue(ms_ServerAddress, "127.0.0.1", "IP:127.0.0.1", &ms_CA, false);
			fg_Issue(ms_WrongHost, "mail.other.test", "DNS:mail.other.test", &ms_CA, false);
		}

		static CIssued ms_CA;
		static CIssued ms_Server;
		static CIssued ms_ServerAddress;
		static CIssued ms_WrongHost;
	};

	CIssued XREmailSMTP::ms_CA;
	CIssued XREmailSMTP::ms_Server;
	CIssued XREmailSMTP::ms_ServerAddress;
	CIssued XREmailSMTP::ms_WrongHost;
}

// ---- Text helpers and the mail form ----

TEST(XREmailSMTPForm, LineSplittingAndHtmlEscaping)
{
	// CR LF, a lone CR and a lone LF each end a line, and a final line end adds no empty line:
	// three lines, not four.
	auto Lines = CXREmailSMTP::fsp_SplitLines("a\r\nb\rc\n");
	ASSERT_EQ(3, Lines.f_GetLen());
	EXPECT_EQ("a", fg_Str(Lines[0]));
	EXPECT_EQ("b", fg_Str(Lines[1]));
	EXPECT_EQ("c", fg_Str(Lines[2]));
	Lines = CXREmailSMTP::fsp_SplitLines("a\n\nb");
	ASSERT_EQ(3, Lines.f_GetLen());
	// Two LFs in a row give an empty line between them.
	EXPECT_EQ("", fg_Str(Lines[1]));
	EXPECT_EQ("b", fg_Str(Lines[2]));

	struct CCase
	{
		char const *m_pIn;
		char const *m_pOut;
	};
	// Leading spaces and every tab become &nbsp; entities, four for a tab, while spaces between
	// words stay; markup characters become numeric entities. In the last case the first space and
	// the tab give five &nbsp;, and the space after the tab stays plain.
	CCase const Cases[] = {
		{"  x\ty", "&nbsp;&nbsp;x&nbsp;&nbsp;&nbsp;&nbsp;y"},
		{"x  y", "x  y"},
		{"<a href=\"q\">&'", "&#60;a href=&#34;q&#34;&#62;&#38;&#39;"},
		{" \t x", "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp; x"},
	};
	for (auto const &Case : Cases)
		EXPECT_EQ(Case.m_pOut, fg_Str(CXREmailSMTP::fsp_EscapeHtml(Case.m_pIn))) << Case.m_pIn;

	CXREmailSMTP::CMessage Message;
	Message.f_AddParagraph("one\r\n<two>", "448844");
	// The paragraph wraps the escaped lines in a font element, ending each with <br>. f_GetText
	// keeps the raw text and adds a LF.
	EXPECT_EQ("<p><font size=\"2\" face=\"Verdana\" color=\"#448844\">\r\none<br>\r\n&#60;two&#62;<br>\r\n</font></p>\r\n", fg_Str(Message.m_HtmlBody));
	EXPECT_EQ("one\r\n<two>\n", fg_Str(Message.f_GetText()));
	EXPECT_EQ("<html>\n<head>\n\t<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"/>\n</head>\n<body>\n"
		+ fg_Str(Message.m_HtmlBody) + "</body>\n</html>\n", fg_Str(Message.f_GetHtml()));
	EXPECT_TRUE(Message.m_Attachments.f_IsEmpty());
	// With m_bAttachPage set, f_GetHtml adds the page itself as the attachment Email.html.
	Message.m_bAttachPage = 1;
	Message.f_GetHtml();
	ASSERT_EQ(1, Message.m_Attachments.f_GetLen());
	EXPECT_EQ("Email.html", fg_Str(Message.m_Attachments[0].m_Name));
}

TEST(XREmailSMTPForm, NewLinesAndBase64Lines)
{
	// \n, \r and \r\n each become CR LF, so a \r\n followed by \n counts as two line ends.
	EXPECT_EQ("a\r\nb\r\nc\r\n\r\nd", fg_Str(CXREmailSMTP::fsp_NormalizeNewLines("a\nb\rc\r\n\nd")));
	std::string Sixty4(64, 'A');
	// Base64 text is broken into 64-character lines. Exactly 64 characters stay one line, a 65th
	// goes on a second line, and empty input stays empty.
	EXPECT_EQ(Sixty4, fg_Str(CXREmailSMTP::fsp_SplitBase64Lines(Sixty4.c_str())));
	EXPECT_EQ(Sixty4 + "\r\nB", fg_Str(CXREmailSMTP::fsp_SplitBase64Lines((Sixty4 + "B").c_str())));
	EXPECT_EQ("", fg_Str(CXREmailSMTP::fsp_SplitBase64Lines("")));
}

TEST(XREmailSMTPForm, HeaderEncoding)
{
	// With quoting on, a name with a comma is put in quotes, with backslashes and quotes escaped;
	// with quoting off it stays as it is. Up to 40 ASCII characters stay plain, while 41 switch to
	// encoded words, the first holding 16 bytes.
	EXPECT_EQ("\"Smith, John\"", fg_Str(CXREmailSMTP::fsp_EncodeHeaderText("Smith, John", true)));
	EXPECT_EQ("\"a\\\\b \\\"c\\\"\"", fg_Str(CXREmailSMTP::fsp_EncodeHeaderText("a\\b \"c\"", true)));
	EXPECT_EQ("Smith, John", fg_Str(CXREmailSMTP::fsp_EncodeHeaderText("Smith, John", false)));
	std::string Forty(40, 'n');
	EXPECT_EQ(Forty, fg_Str(CXREmailSMTP::fsp_EncodeHeaderText(Forty.c_str(), true)));
	std::string FortyOne(41, 'n');
	std::string Encoded = fg_Str(CXREmailSMTP::fsp_EncodeHeaderText(FortyOne.c_str(), true));
	std::string First = "=?UTF-8?B?" + fg_Str(NDataProcessing::fg_EncodeBase64(CStr(std::string(16, 'n').c_str()))) + "?=\r\n =?UTF-8?B?";
	EXPECT_EQ(First, Encoded.substr(0, First.size()));

	// 20 code points of two bytes each: 16, then 4.
	std::string Subject;
	for (int i = 0; i < 20; ++i)
		Subject += "\xC3\xA9";
	// The 40 bytes split at 32. The first word's 32 bytes encode to 44 Base64 characters, 56 with
	// the 12 characters around them, below 75; the second word holds the other 8 bytes.
	std::string Expected = "=?UTF-8?B?" + fg_Str(NDataProcessing::fg_EncodeBase64(CStr(Subject.substr(0, 32).c_str()))) + "?=\r\n =?UTF-8?B?"
		+ fg_Str(NDataProcessing::fg_EncodeBase64(CStr(Subject.substr(32).c_str()))) + "?=";
	EXPECT_EQ(Expected, fg_Str(CXREmailSMTP::fsp_EncodeHeaderText(Subject.c_str(), false)));

	// Encoded words hold the name itself, without the quotes and escapes of its plain form, and none is longer
	// than 75 characters, whatever the code points' lengths.
	auto fDecodeWords = [](std::string const &_Encoded)
	{
		std::string Decoded;
		size_t Position = 0;
		while ((Position = _Encoded.find("=?UTF-8?B?", Position)) != std::string::npos)
		{
			size_t End = _Encoded.find("?=", Position + 10);
			EXPECT_LE(End + 2 - Position, 75u) << _Encoded;
			Decoded += fg_Decode64(_Encoded.substr(Position + 10, End - Position - 10));
			Position = End + 2;
		}
		return Decoded;
	};
	// A non-ASCII name with quotes and a backslash must decode back exactly, so the plain form's
	// quoting never ends up inside the words.
	std::string Name = "M\xC3\xBCller, \"Hans\" \\ Sohn";
	EXPECT_EQ(Name, fDecodeWords(fg_Str(CXREmailSMTP::fsp_EncodeHeaderText(Name.c_str(), true))));
	std::string Wide;
	// Thirty four-byte code points, 120 bytes, must be split between code points into words of at
	// most 75 characters each.
	for (int i = 0; i < 30; ++i)
		Wide += "\xF0\x9F\x98\x80";
	EXPECT_EQ(Wide, fDecodeWords(fg_Str(CXREmailSMTP::fsp_EncodeHeaderText(Wide.c_str(), false))));

	// A line break can never end the header: the value goes into encoded words.
	std::string Injected = fg_Str(CXREmailSMTP::fsp_EncodeHeaderText("Hi\r\nBcc: x@evil.test", false));
	EXPECT_EQ(std::string::npos, Injected.find("\r\nBcc"));
	EXPECT_EQ("=?UTF-8?B?", Injected.substr(0, 10));
}

TEST(XREmailSMTPForm, MimeBodyAndMailData)
{
	CXREmailSMTP::CMessage::CAttachment Attachment;
	Attachment.m_Name = "report.txt";
	Attachment.m_MimeType = "text/plain";
	Attachment.m_Bytes.f_SetLen(3);
	std::memcpy(Attachment.m_Bytes.f_GetArray(), "abc", 3);

	NContainer::TCVector<CXREmailSMTP::CMessage::CAttachment> None;
	// Without attachments the body is only multipart/alternative. The empty text part leaves an
	// empty Base64 line, and the HTML part holds the Base64 of the HTML given.
	std::string Body = fg_Str(CXREmailSMTP::fsp_BuildMimeBody("<html/>", "", None));
	EXPECT_EQ("Content-Type: multipart/alternative;\r\n\tboundary=\"_MessageBoundrary_\"\r\n\r\n--_MessageBoundrary_\r\n"
		"Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: BASE64\r\n\r\n\r\n"
		"--_MessageBoundrary_\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: BASE64\r\n\r\n"
		"PGh0bWwvPg==\r\n--_MessageBoundrary_--\r\n\r\n", Body);

	// Long and non-ASCII names: folded lines of RFC 2231 sections, no 8-bit byte, no line over 78 characters.
	struct CNameCase
	{
		std::string m_Name;
		char const *m_pFirstSection;
	};
	// The first name is short but not ASCII, so it becomes one percent-encoded filename*
	// parameter. The 1500-character name is split into numbered sections, starting at filename*0*.
	CNameCase const NameCases[] = {
		{"Bericht-\xC3\x9C" "bersicht \"1\".txt", "filename*=UTF-8''Bericht-%C3%9Cbersicht%20%221%22.txt; size=0\r\n"},
		{std::string(1500, 'n') + ".txt", "filename*0*=UTF-8''nnnn"},
	};
	for (CNameCase const &Case : NameCases)
	{
		NContainer::TCVector<CXREmailSMTP::CMessage::CAttachment> Named;
		Named.f_Insert(Attachment);
		Named[0].m_Name = Case.m_Name.c_str();
		std::string Named64 = fg_Str(CXREmailSMTP::fsp_BuildMimeBody("h", "t", Named));
		EXPECT_NE(std::string::npos, Named64.find(Case.m_pFirstSection)) << Named64.substr(0, 400);
		size_t LineStart = 0;
		// Every line, folded or not, fits in 78 characters before its CR LF, and no byte has the
		// high bit set.
		for (size_t End; (End = Named64.find("\r\n", LineStart)) != std::string::npos; LineStart = End + 2)
			EXPECT_LE(End - LineStart, 78u) << Named64.substr(LineStart, End - LineStart);
		for (char Char : Named64)
			EXPECT_EQ(0, Char & 0x80);
		// The sections of the file name joined and decoded give the name back.
		std::string Joined;
		size_t Position = Named64.find("Content-Disposition: ");
		// Collects each filename* value after the disposition header. The first section's charset
		// prefix is skipped and a value ends at ';' or CR; the pieces are then percent-decoded and
		// compared with the name.
		while ((Position = Named64.find("filename*", Position)) != std::string::npos)
		{
			size_t Value = Named64.find('=', Position) + 1;
			if (Named64.compare(Value, 7, "UTF-8''") == 0)
				Value += 7;
			size_t End = Named64.find_first_of(";\r", Value);
			Joined += Named64.substr(Value, End - Value);
			Position = End;
		}
		std::string Decoded;
		for (size_t i = 0; i < Joined.size(); ++i)
		{
			if (Joined[i] == '%')
			{
				// Each % is followed by two hex digits, parsed into one byte.
				Decoded += char(std::stoi(Joined.substr(i + 1, 2), nullptr, 16));
				i += 2;
			}
			else
				Decoded += Joined[i];
		}
		EXPECT_EQ(Case.m_Name, Decoded);
	}

	NContainer::TCVector<CXREmailSMTP::CMessage::CAttachment> One;
	One.f_Insert(Attachment);
	Body = fg_Str(CXREmailSMTP::fsp_BuildMimeBody("h", "t", One));
	// An attachment wraps the alternative part inside multipart/mixed. The attachment part follows
	// the closed alternative boundary, with its three bytes in Base64.
	EXPECT_EQ(0u, Body.find("Content-Type: multipart/mixed;\r\n\tboundary=\"_AttachmentBoundrary_\"\r\n\r\n--_AttachmentBoundrary_\r\n"
		"Content-Type: multipart/alternative;\r\n"));
	EXPECT_NE(std::string::npos, Body.find("--_MessageBoundrary_--\r\n\r\n--_AttachmentBoundrary_\r\n"
		"Content-Type: text/plain; name=\"report.txt\"\r\nContent-Description: email.html\r\n"
		"Content-Disposition: attachment; filename=\"report.txt\"; size=0\r\nContent-Transfer-Encoding: base64\r\n\r\nYWJj\r\n"
		"--_AttachmentBoundrary_--\r\n\r\n"));

	CXREmailSMTP::CSettings Settings;
	Settings.m_FromName = "Backup";
	Settings.m_FromAddress = "b@example.com";
	// 2026-12-11 02:30:14 local, one hour east.
	NTime::CTime Local = NTime::fg_MakeTime(2026, 12, 11, 2, 30 * 60 + 14);
	// The arguments after the subject are the importance (1 adds Importance: High), the body, the
	// local time and its offset in seconds: 3600 prints as +0100.
	std::string Data = fg_Str(CXREmailSMTP::fsp_BuildMailData(Settings, "Smith, John", "j@example.com", "Report", 1, "BODY\r\n", Local, 3600));
	EXPECT_EQ("From: Backup\r\n <b@example.com>\r\nTo: \"Smith, John\"\r\n <j@example.com>\r\nDate: Fri, 11 Dec 2026 02:30:14 +0100\r\n"
		"Subject: Report\r\nX-Mailer: Dravinkel\r\nImportance: High\r\nMIME-Version: 1.0\r\nReturn-Path: <b@example.com>\r\nBODY\r\n\r\n.", Data);
	// Addresses stay raw inside the brackets, however long and whatever their characters.
	std::string LongAddress = std::string(50, 'a') + "@ex\xC3\xA4mple.com";
	Data = fg_Str(CXREmailSMTP::fsp_BuildMailData(Settings, "J", LongAddress.c_str(), "Report", 0, "BODY\r\n", Local, 0));
	// A long address with a non-ASCII domain goes into the brackets unchanged; the one-letter name
	// needs no quotes.
	EXPECT_EQ(0u, Data.find("From: Backup\r\n <b@example.com>\r\nTo: J\r\n <" + LongAddress + ">\r\n")) << Data;
	Data = fg_Str(CXREmailSMTP::fsp_BuildMailData(Settings, "J", "j@example.com", "Report", 0, "x\r\n.\r\n..y\r\n", Local, -(5 * 3600 + 30 * 60)));
	// An offset of -(5·3600 + 30·60) = -19800 seconds prints as -0530; importance 0 leaves that
	// header out.
	EXPECT_NE(std::string::npos, Data.find(" -0530\r\n"));
	EXPECT_EQ(std::string::npos, Data.find("Importance"));
	// Lines starting with a dot are stuffed, so the data cannot end early.
	EXPECT_NE(std::string::npos, Data.find("\r\nx\r\n..\r\n...y\r\n\r\n."));
}

// ---- The buffered socket connection ----

namespace
{
	// A connection on loopback and the peer it reaches (non-blocking).
	class CConnectedPair
	{
	public:
		// Connects a CXRSocketConnection to a fresh loopback listener and accepts the peer.
		// Failures are recorded with ADD_FAILURE rather than asserted, so each test checks
		// HasFailure before using the pair.
		CConnectedPair()
		{
			WSADATA WSA;
			WSAStartup(MAKEWORD(2, 2), &WSA);
			sockaddr_in Address;
			m_hListen = fg_LoopbackSocket(1, Address);
			if (Connection.f_Connect("localhost", ntohs(Address.sin_port), Event) != 1)
				ADD_FAILURE() << fg_Str(Connection.m_LastError);
			m_hPeer = accept(m_hListen, nullptr, nullptr);
			if (m_hPeer == INVALID_SOCKET)
				ADD_FAILURE() << "no connection to accept";
			u_long NonBlocking = 1;
			ioctlsocket(m_hPeer, FIONBIO, &NonBlocking);
		}
		~CConnectedPair()
		{
			closesocket(m_hPeer);
			closesocket(m_hListen);
		}

		// Reads what the peer has until _Total bytes arrived, flushing the connection meanwhile; the bytes read.
		std::string f_PeerReceive(size_t _Total)
		{
			std::string Received;
			std::vector<char> Buffer(1 << 20);
			bool bPartial = false;
			// f_Flush runs every round because queued data reaches the socket only when flushed.
			// Reads are capped at the bytes still wanted, so nothing beyond _Total is taken and
			// data queued after it stays in the connection.
			for (int i = 0; i < 200000 && Received.size() < _Total; ++i)
			{
				Connection.f_Flush(bPartial);
				int Read = recv(m_hPeer, Buffer.data(), int(std::min(Buffer.size(), _Total - Received.size())), 0);
				if (Read > 0)
					Received.append(Buffer.data(), size_t(Read));
				else
					Sleep(1);
			}
			return Received;
		}

		NThread::CEventAutoResetAggregate Event;
		CXRSocketConnection Connection;
		SOCKET m_hListen = INVALID_SOCKET;
		SOCKET m_hPeer = INVALID_SOCKET;
	};
}

TEST(XRSocketConnection, LinesAcrossReadsAndPartialSends)
{
	CConnectedPair Pair;
	ASSERT_FALSE(::testing::Test::HasFailure());
	CXRSocketConnection &Connection = Pair.Connection;
	NThread::CEventAutoResetAggregate &Event = Pair.Event;
	SOCKET hPeer = Pair.m_hPeer;
	auto fSendAll = [&](std::string const &_Data)
	{
		size_t Position = 0;
		for (int i = 0; i < 100000 && Position < _Data.size(); ++i)
		{
			int Sent = send(hPeer, _Data.data() + Position, int(_Data.size() - Position), 0);
			if (Sent > 0)
				Position += size_t(Sent);
			else
				Sleep(1);
		}
	};

	// Polls f_ReceiveLine at most 3000 times, waiting up to 10 ms on the connection's event
	// between tries; the line comes without its line end.
	auto fReceive = [&]() -> std::string
	{
		std::uint8_t const *pData = nullptr;
		mint Count = 0;
		for (int i = 0; i < 3000; ++i)
		{
			if (Connection.f_ReceiveLine(pData, Count))
				return std::string(reinterpret_cast<char const *>(pData), size_t(Count));
			Event.f_Wait(10);
		}
		return "<none>";
	};

	// Two lines in one read, then a line split across reads and between its CR and its LF.
	fSendAll("250 one\r\n250 two\r\n250 th");
	EXPECT_EQ("250 one", fReceive());
	EXPECT_EQ("250 two", fReceive());
	std::uint8_t const *pData = nullptr;
	mint Count = 0;
	// Only part of the third line has arrived, so no line is returned.
	EXPECT_EQ(0, Connection.f_ReceiveLine(pData, Count));
	fSendAll("ree\r");
	// The CR alone ends the line, since the LF is sent only after this check; the LF arriving with
	// the next read does not produce an empty line.
	EXPECT_EQ("250 three", fReceive());
	fSendAll("\n250 four\r\n");
	EXPECT_EQ("250 four", fReceive());

	// A line longer than the buffer's first capacity still arrives whole.
	std::string Long(200000, 'x');
	// The peer sends on another thread while the connection reads, so the 200000 bytes can pass
	// through the socket buffers as they are drained.
	std::thread Writer([&] { fSendAll(Long + "\r\n"); });
	EXPECT_EQ(Long, fReceive());
	Writer.join();

	// More than the socket takes while the peer reads nothing: the flush stops partial; later flushes finish it.
	std::string Big(4 << 20, 'y');
	// f_Send only queues the data, so it returns 1 for the whole 4 MiB at once.
	EXPECT_EQ(1, Connection.f_Send(Big.data(), mint(Big.size())));
	bool bPartial = false;
	EXPECT_EQ(1, Connection.f_Flush(bPartial));
	EXPECT_TRUE(bPartial);
	// The peer's reads, with flushes between them, drain the queue. One more flush then finds
	// nothing left and clears bPartial, and m_TotalSent counts every byte.
	EXPECT_EQ(Big.size(), Pair.f_PeerReceive(Big.size()).size());
	Connection.f_Flush(bPartial);
	EXPECT_FALSE(bPartial);
	EXPECT_EQ(mint(Big.size()), Connection.m_TotalSent);
}

TEST(XRSocketConnection, SecretsAreWipedFromTheQueueOnceSent)
{
	CConnectedPair Pair;
	ASSERT_FALSE(::testing::Test::HasFailure());
	// Queued behind data the socket cannot take yet, and followed by more: once the peer has read up to its end,
	// the secret is sent while the queue still holds it.
	std::string const First(4 << 20, 'a');
	std::string const Secret = "AUTH PLAIN AHVzZXIAUzNjcmV0IXB3\r\n";
	std::string const Last(8 << 20, 'z');
	Pair.Connection.f_Send(First.data(), mint(First.size()));
	// The third argument marks the queued text as secret.
	Pair.Connection.f_Send(Secret.data(), mint(Secret.size()), true);
	Pair.Connection.f_Send(Last.data(), mint(Last.size()));
	std::string Received = Pair.f_PeerReceive(First.size() + Secret.size());
	ASSERT_EQ(First.size() + Secret.size(), Received.size());
	EXPECT_EQ(Secret, Received.substr(First.size()));
	bool bPartial = false;
	Pair.Connection.f_Flush(bPartial);
	// The 8 MiB queued behind the secret keep the queue from emptying, so the secret's entry at
	// index 1 can still be inspected: it must be all zero bytes once sent.
	ASSERT_TRUE(bPartial) << "the queue emptied: nothing left to look at";
	auto const &Queued = Pair.Connection.f_GetQueued(1);
	EXPECT_EQ(std::string(Secret.size(), '\0'), std::string(reinterpret_cast<char const *>(Queued.f_GetArray()), size_t(Queued.f_GetLen())));
	// Data that is no secret stays as it was.
	EXPECT_EQ('a', char(Pair.Connection.f_GetQueued(0)[0]));
}

TEST(XRSocketConnection, ConnectFailureKeepsTheMessage)
{
	NThread::CEventAutoResetAggregate Event;
	CXRSocketConnection Connection;
	// Names under the reserved .invalid domain never resolve, so the connect returns 0 and leaves
	// a message in m_LastError.
	EXPECT_EQ(0, Connection.f_Connect("no-such-host.invalid", 25, Event));
	EXPECT_FALSE(Connection.m_LastError.f_IsEmpty());
}

// ---- The client's dialogue ----

namespace
{
	// The subject line of each mail, in order.
	std::vector<std::string> fg_Subjects(std::vector<std::string> const &_Mails)
	{
		// A mail without a Subject line gives an empty entry, so the list stays aligned with the
		// mails.
		std::vector<std::string> Subjects;
		for (auto const &Mail : _Mails)
		{
			size_t Start = Mail.find("\r\nSubject: ");
			Subjects.push_back(Start == std::string::npos ? "" : Mail.substr(Start + 11, Mail.find("\r\n", Start + 11) - Start - 11));
		}
		return Subjects;
	}

	// A listener that never accepts, its queue filled by other connections: a further connect is not answered.
	class CFullListener
	{
	public:
		// Backlog 1 and eight non-blocking connects from filler sockets, none of them ever
		// accepted.
		CFullListener()
		{
			sockaddr_in Address;
			m_hListen = fg_LoopbackSocket(1, Address);
			m_Port = ntohs(Address.sin_port);
			for (int i = 0; i < 8; ++i)
			{
				SOCKET hFiller = socket(AF_INET, SOCK_STREAM, 0);
				u_long NonBlocking = 1;
				ioctlsocket(hFiller, FIONBIO, &NonBlocking);
				connect(hFiller, reinterpret_cast<sockaddr *>(&Address), sizeof(Address));
				m_Fillers.push_back(hFiller);
			}
		}
		~CFullListener()
		{
			for (SOCKET hFiller : m_Fillers)
				closesocket(hFiller);
			closesocket(m_hListen);
		}
		SOCKET m_hListen;
		std::uint16_t m_Port = 0;
		std::vector<SOCKET> m_Fillers;
	};

	// Stops the client on another thread; a stop that has not returned after a minute fails the run (the client
	// would hang its destructor too).
	void fg_StopPromptly(CXREmailSMTP &_Client, char const *_pState)
	{
		// A manual-reset event, signalled by the stopper thread once f_Stop returns.
		HANDLE hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
		std::thread Stopper(
			[&]
			{
				_Client.f_Stop(true);
				SetEvent(hDone);
			});
		// Waits up to 60 s. std::_Exit ends the process without unwinding, so the hung stopper
		// thread is never joined.
		if (WaitForSingleObject(hDone, 60000) != WAIT_OBJECT_0)
		{
			std::fprintf(stderr, "The stop hangs while %s\n", _pState);
			std::fflush(stderr);
			std::_Exit(1);
		}
		Stopper.join();
		CloseHandle(hDone);
	}
}

TEST_F(XREmailSMTP, PlainHeloDialogueTwoMailsOnOneConnection)
{
	// The default server: no overrides, no TLS, and the 220 greeting.
	CTestServer Server({});
	CXREmailSMTP Client;
	Client.m_LogLevel = 1;
	// Neither a login nor TLS: HELO.
	Client.f_Start(fg_Settings(Server.m_Port, 0, 0, "user"));
	// An empty name makes the To header use the quoted address; importance 1 on the second mail
	// adds Importance: High.
	Client.f_Send("", "first@example.com", "First", fg_Message("Hello\nworld"), 0);
	Client.f_Send("Second Person", "second@example.com", "Second", fg_Message("Again"), 1);
	fg_WaitForMails(Client, Server, 2);

	// RSET precedes every MAIL, the first included.
	std::vector<std::string> Expected = {"HELO localhost", "RSET", "MAIL FROM: <backup@example.com>", "RCPT TO: <first@example.com>", "DATA",
		"RSET", "MAIL FROM: <backup@example.com>", "RCPT TO: <second@example.com>", "DATA"};
	EXPECT_EQ(Expected, Server.f_Lines());
	auto Mails = Server.f_Mails();
	ASSERT_EQ(2u, Mails.size());
	EXPECT_EQ(0u, Mails[0].find("From: Backup Service\r\n <backup@example.com>\r\nTo: \"first@example.com\"\r\n <first@example.com>\r\nDate: "));
	EXPECT_NE(std::string::npos, Mails[0].find("\r\nSubject: First\r\nX-Mailer: Dravinkel\r\nMIME-Version: 1.0\r\nReturn-Path: <backup@example.com>\r\n"
		"Content-Type: multipart/alternative;\r\n"));
	EXPECT_NE(std::string::npos, Mails[1].find("Importance: High\r\n"));
	// The text part is the first Base64 body, and 10 skips the marker itself; it decodes to the
	// message with CR LF line ends and a closing line end.
	size_t Text = Mails[0].find("BASE64\r\n\r\n") + 10;
	EXPECT_EQ("Hello\r\nworld\r\n", fg_Decode64(Mails[0].substr(Text, Mails[0].find("\r\n", Text) - Text)));
	// Both mails share one session.
	EXPECT_EQ(1, Server.f_Sessions());

	auto Log = fg_PopLog(Client);
	EXPECT_TRUE(fg_Contains(Log, "Connecting to SMTP server localhost:" + std::to_string(Server.m_Port)));
	EXPECT_TRUE(fg_Contains(Log, "sent: HELO localhost"));
	EXPECT_TRUE(fg_Contains(Log, "received: 250 queued"));
}

TEST(XREmailSMTPForm, GreetingArgumentWritesAddressesAsLiterals)
{
	// IPv4 addresses get brackets and IPv6 ones the IPv6: prefix as well; an already bracketed
	// address stays as it is. Names stay as given even when they hold digits or look partly
	// numeric like 1.2.3, and an empty host stays empty.
	struct CCase
	{
		char const *m_pHost;
		char const *m_pArgument;
	} const Cases[] = {{"127.0.0.1", "[127.0.0.1]"}, {"10.20.30.40", "[10.20.30.40]"}, {"::1", "[IPv6:::1]"},
		{"fe80::1:2", "[IPv6:fe80::1:2]"}, {"[192.0.2.1]", "[192.0.2.1]"}, {"localhost", "localhost"},
		{"smtp.example.org", "smtp.example.org"}, {"1.2.3", "1.2.3"}, {"mail1.example.org", "mail1.example.org"},
		{"123.example.org", "123.example.org"}, {"", ""}};
	for (auto const &Case : Cases)
		EXPECT_EQ(Case.m_pArgument, fg_Str(CXREmailSMTP::fsp_GreetingArgument(Case.m_pHost))) << Case.m_pHost;
}

TEST_F(XREmailSMTP, AddressOfTheServerIsGreetedAsALiteral)
{
	// HELO without a login, EHLO with one, and the EHLO again after STARTTLS: each carries the literal.
	CTrustedInStore Trusted(ms_CA.m_pCertificate);
	// Each case lists the first lines the server must see. With a login the client says EHLO.
	// Security mode 2 adds STARTTLS and a second EHLO before RSET, which the STARTTLS-requiring
	// server enforces. The certificate names the IP, so verification against a literal host
	// succeeds.
	struct CCase
	{
		std::uint32_t m_bAuthenticate;
		std::uint32_t m_Security;
		std::vector<std::string> m_Greeting;
	} const Cases[] = {{0, 0, {"HELO [127.0.0.1]"}}, {1, 0, {"EHLO [127.0.0.1]"}}, {0, 2, {"EHLO [127.0.0.1]", "STARTTLS", "EHLO [127.0.0.1]", "RSET"}}};
	for (auto const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_Greeting.front() + " security " + std::to_string(Case.m_Security));
		CTestServer::CConfig Config;
		if (Case.m_Security != 0)
		{
			Config = fg_TLSConfig(int(Case.m_Security), ms_ServerAddress);
			Config.m_bRequireStartTLS = true;
		}
		CTestServer Server(Config);
		CXREmailSMTP Client;
		CXREmailSMTP::CSettings Settings = fg_Settings(Server.m_Port, Case.m_bAuthenticate, Case.m_Security, Case.m_bAuthenticate ? "user" : "");
		Settings.m_Host = "127.0.0.1";
		Client.f_Start(Settings);
		Client.f_Send("", "first@example.com", "First", fg_Message("Hello"), 0);
		fg_WaitForMails(Client, Server, 1);
		std::vector<std::string> Lines = Server.f_Lines();
		// Only the greeting part is compared; later lines vary with the case.
		Lines.resize(std::min(Lines.size(), Case.m_Greeting.size()));
		EXPECT_EQ(Case.m_Greeting, Lines);
		EXPECT_EQ(1u, Server.f_Mails().size());
	}
}

TEST_F(XREmailSMTP, AuthFromTheEhloKeywordsAndSecretsMasked)
{
	std::string User64 = fg_Str(NDataProcessing::fg_EncodeBase64(CStr("user")));
	std::string Password64 = fg_Str(NDataProcessing::fg_EncodeBase64(CStr("S3cret!pw")));
	NContainer::TCVector<std::uint8_t> Plain;
	// A byte vector holds the PLAIN credentials, since their null separators cannot pass through a
	// C string.
	Plain.f_SetLen(15);
	std::memcpy(Plain.f_GetArray(), "\0user\0S3cret!pw", 15);
	std::string Plain64 = fg_Str(NDataProcessing::fg_EncodeBase64(Plain));
	std::vector<std::string> const Login = {"AUTH LOGIN", User64, Password64};
	struct CCase
	{
		std::vector<std::string> m_EhloReply;
		std::vector<std::string> m_Auth; // the lines between EHLO and RSET
	};
	// LOGIN is chosen whenever it is offered, even when PLAIN comes first in the lower-case auth=
	// form. PLAIN, sent with its credentials on one line, is chosen when LOGIN is absent, and
	// CRAM-MD5 is never used.
	CCase const Cases[] = {
		{{"250-test.local", "250-SIZE 1000000", "250-AUTH LOGIN PLAIN", "250 HELP"}, Login},
		{{"250-test.local", "250 auth=plain login"}, Login},
		{{"250-test.local", "250-AUTH CRAM-MD5 PLAIN", "250 8BITMIME"}, {"AUTH PLAIN " + Plain64}},
		// No AUTH keyword: nothing is sent, whatever other keywords there are.
		{{"250-probe.local", "250 8BITMIME"}, {}},
		{{"250 test.local"}, {}},
		// The first line names the server, it is no keyword; a mechanism the client lacks is not tried.
		{{"250-AUTH LOGIN", "250 AUTH CRAM-MD5"}, {}},
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_EhloReply.back());
		CTestServer::CConfig Config;
		Config.m_EhloReply = Case.m_EhloReply;
		CTestServer Server(Config);
		CXREmailSMTP Client;
		// Log level 2 adds the message details checked below.
		Client.m_LogLevel = 2;
		Client.f_Start(fg_Settings(Server.m_Port, 1, 0, "user"));
		Client.f_Send("To", "to@example.com", "Subject", fg_Message("Body"), 0);
		fg_WaitForMails(Client, Server, 1);
		std::vector<std::string> Expected = {"EHLO localhost"};
		Expected.insert(Expected.end(), Case.m_Auth.begin(), Case.m_Auth.end());
		Expected.insert(Expected.end(), {"RSET", "MAIL FROM: <backup@example.com>", "RCPT TO: <to@example.com>", "DATA"});
		EXPECT_EQ(Expected, Server.f_Lines());
		EXPECT_EQ(1u, Server.f_Mails().size());
		auto Log = fg_PopLog(Client);
		// The user name and the password are kept out of the log, in every encoding.
		for (auto const &Entry : Log)
		{
			// Sends that carry credentials appear as asterisks instead, as checked below for the
			// cases that authenticate.
			for (std::string const &Secret : {User64, Password64, Plain64, std::string("S3cret!pw")})
				EXPECT_EQ(std::string::npos, Entry.find(Secret)) << Entry;
		}
		if (!Case.m_Auth.empty())
			EXPECT_TRUE(fg_Contains(Log, "sent: ********"));
		// Log level 2 also records the subject, the parties and the text.
		EXPECT_TRUE(fg_Contains(Log, "Subject"));
		EXPECT_TRUE(fg_Contains(Log, "Backup Service <backup@example.com>"));
		EXPECT_TRUE(fg_Contains(Log, "To <to@example.com>"));
		EXPECT_TRUE(fg_Contains(Log, "Body\r\n"));
	}
	{
		// Log level 0 keeps nothing.
		CTestServer Server({});
		CXREmailSMTP Client;
		Client.f_Start(fg_Settings(Server.m_Port, 1, 0, "user"));
		Client.f_Send("To", "to@example.com", "Subject", fg_Message("Body"), 0);
		fg_WaitForMails(Client, Server, 1);
		CXREmailSMTP::CLogEntry Entry;
		// With no log level set, f_PopLogEntry finds nothing at all.
		EXPECT_EQ(0, Client.f_PopLogEntry(Entry));
	}
}

TEST_F(XREmailSMTP, SettingsWipeTheirOwnPasswordOnly)
{
	CXREmailSMTP::CSettings Settings = fg_Settings(1, 1, 0, "user");
	{
		// The client keeps a copy of its own and wipes it; the caller's password stays.
		CXREmailSMTP Client;
		// Starting twice still leaves the caller's settings untouched, as checked once the client
		// is gone.
		Client.f_Start(Settings);
		Client.f_Start(Settings);
	}
	EXPECT_EQ("S3cret!pw", fg_Str(Settings.m_Password));

	// The copy shares its text with the settings, so wiping the settings must leave this copy
	// readable.
	CStr Shared = Settings.m_Password;
	Settings.f_WipePassword();
	EXPECT_EQ("S3cret!pw", fg_Str(Shared)) << "a shared text is not wiped";
	Shared.f_Clear();
	// With the copy cleared the text is no longer shared. Its pointer and length are read before
	// the wipe, which then overwrites those very characters with zeros.
	char const *pCharacters = Settings.m_Password.f_GetStr();
	mint Length = Settings.m_Password.f_GetLen();
	Settings.f_WipePassword();
	EXPECT_EQ(std::string(size_t(Length), '\0'), std::string(pCharacters, size_t(Length)));
}

TEST_F(XREmailSMTP, WrongReplyDiscardsOnlyThatMail)
{
	CTestServer::CConfig Config;
	// Every MAIL is refused, so each mail is discarded after its MAIL command and the next one
	// starts with RSET on the same session; no RCPT or DATA follows.
	Config.m_Overrides["MAIL"] = "530 authentication required";
	Config.m_bSplitReplies = true; // every reply arrives in pieces, its CR apart from its LF
	CTestServer Server(Config);
	CXREmailSMTP Client;
	fg_SendTwoAndWait(Client, Server.m_Port);
	std::vector<std::string> Expected = {"HELO localhost", "RSET", "MAIL FROM: <backup@example.com>", "RSET", "MAIL FROM: <backup@example.com>"};
	EXPECT_EQ(Expected, Server.f_Lines());
	EXPECT_TRUE(Server.f_Mails().empty());
	auto Log = fg_PopLog(Client);
	EXPECT_TRUE(fg_Contains(Log, "EMAIL DISCARDED! expected return code 250 but return code was 530"));
	EXPECT_EQ(1, Server.f_Sessions());
}

TEST_F(XREmailSMTP, ShortReplyDropsTheMailSilently)
{
	CTestServer::CConfig Config;
	// A two-character line is too short to hold a reply code. The mail ends without a DISCARDED
	// entry, and the line is not logged as received.
	Config.m_Overrides["RCPT"] = "25";
	CTestServer Server(Config);
	CXREmailSMTP Client;
	Client.m_LogLevel = 1;
	fg_StartAndQueueOne(Client, fg_Settings(Server.m_Port, 0, 0));
	EXPECT_TRUE(Client.f_WaitForSent(60.0));
	EXPECT_TRUE(Server.f_Mails().empty());
	auto Log = fg_PopLog(Client);
	EXPECT_FALSE(fg_Contains(Log, "received: 25"));
	for (auto const &Entry : Log)
		EXPECT_EQ(std::string::npos, Entry.find("DISCARDED")) << Entry;
}

TEST_F(XREmailSMTP, UnsafeAddressesAreRefusedAndHeadersStayIntact)
{
	CTestServer Server({});
	CXREmailSMTP Client;
	auto Settings = fg_Settings(Server.m_Port, 0, 0);
	// An address holding a line break is refused both when the settings are taken and when a mail
	// is queued; the client keeps working afterwards.
	Settings.m_FromAddress = "a@example.com\r\nRCPT TO: <x@evil.test>";
	EXPECT_ANY_THROW(Client.f_Start(Settings));
	Client.f_Start(fg_Settings(Server.m_Port, 0, 0));
	EXPECT_ANY_THROW(Client.f_Send("A", "a@example.com>\r\nRCPT TO: <x@evil.test", "S", fg_Message("1"), 0));
	// Line breaks in the name and subject, and dot lines in the body, must neither add header
	// lines nor end the data, so the server sees one ordinary dialogue.
	Client.f_Send("Evil\r\nBcc: x@evil.test", "a@example.com", "Hi\r\n.\r\nMAIL FROM: <x@evil.test>", fg_Message(".\n.hidden"), 0);
	fg_WaitForMails(Client, Server, 1);
	auto Mails = Server.f_Mails();
	ASSERT_EQ(1u, Mails.size());
	EXPECT_EQ(std::string::npos, Mails[0].find("\r\nBcc:"));
	EXPECT_EQ(std::string::npos, Mails[0].find("\r\nMAIL FROM"));
	std::vector<std::string> Expected = {"HELO localhost", "RSET", "MAIL FROM: <backup@example.com>", "RCPT TO: <a@example.com>", "DATA"};
	EXPECT_EQ(Expected, Server.f_Lines());
}

TEST_F(XREmailSMTP, DisconnectAfterDataThenNextMailReconnects)
{
	// Every session ends right after the reply to its mail's data, the second mail already queued.
	CTestServer::CConfig Config;
	Config.m_bCloseAfterData = true;
	CTestServer Server(Config);
	CXREmailSMTP Client;
	fg_SendTwoAndWait(Client, Server.m_Port);
	// The first mail was acknowledged before the close: it is not sent twice; the second goes out on a new
	// connection without another mail to wake the client.
	std::vector<std::string> Expected = {"One", "Two"};
	EXPECT_EQ(Expected, fg_Subjects(Server.f_Mails()));
	// Two sessions: the client reconnected once, for the second mail.
	EXPECT_EQ(2, Server.f_Sessions());
	EXPECT_TRUE(fg_Contains(fg_PopLog(Client), "Disconnected"));
}

TEST_F(XREmailSMTP, DroppedConnectionsAreRetriedForQueuedMail)
{
	struct CCase
	{
		char const *m_pName;
		std::vector<std::string> m_Greetings;
		int m_nCloseMidData;
	};
	// The first case closes session 0 after 100 bytes of data. The second greets the first two
	// sessions with 421 and the third normally. Either way both mails must arrive, each once.
	CCase const Cases[] = {
		{"closed in the middle of the data", {}, 1},
		{"greeting 421, then closed", {"421 too busy", "421 still busy"}, 0},
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		CTestServer::CConfig Config;
		Config.m_Greetings = Case.m_Greetings;
		Config.m_nCloseMidData = Case.m_nCloseMidData;
		CTestServer Server(Config);
		CXREmailSMTP Client;
		fg_SendTwoAndWait(Client, Server.m_Port);
		std::vector<std::string> Expected = {"One", "Two"};
		EXPECT_EQ(Expected, fg_Subjects(Server.f_Mails()));
	}
	{
		// A server that keeps closing: after some attempts the mails are given up.
		CTestServer::CConfig Config;
		// Ten 421 greetings, more than the client tries. It gives up after five broken
		// connections, and the server counts exactly five sessions.
		Config.m_Greetings.assign(10, "421 down for good");
		CTestServer Server(Config);
		CXREmailSMTP Client;
		Client.m_LogLevel = 1;
		fg_StartAndQueueOne(Client, fg_Settings(Server.m_Port, 0, 0));
		EXPECT_TRUE(Client.f_WaitForSent(120.0));
		EXPECT_TRUE(fg_Contains(fg_PopLog(Client), "EMAIL DISCARDED! the connection broke 5 times"));
		EXPECT_EQ(5, Server.f_Sessions());
	}
}

TEST_F(XREmailSMTP, ConnectFailureDropsMails)
{
	// A port that refuses connections: the connect fails and the queued mail is dropped.
	NNetworkTest::CRefusedPort const Refused;
	std::uint16_t const DeadPort = Refused.f_GetPort();
	CXREmailSMTP Client;
	Client.m_LogLevel = 1;
	fg_StartAndQueueOne(Client, fg_Settings(DeadPort, 0, 0));
	EXPECT_TRUE(Client.f_WaitForSent(60.0));
	EXPECT_TRUE(fg_Contains(fg_PopLog(Client), "FAILED! to connect to SMTP server localhost:" + std::to_string(DeadPort)));

	// The mail is gone: a working server reached later gets only the mail sent after it.
	CTestServer Server({});
	// f_Start with new settings on the same client; the mail dropped earlier is not sent again.
	Client.f_Start(fg_Settings(Server.m_Port, 0, 0));
	Client.f_Send("B", "b@example.com", "Two", fg_Message("2"), 0);
	fg_WaitForMails(Client, Server, 1);
	EXPECT_EQ(std::vector<std::string>{"Two"}, fg_Subjects(Server.f_Mails()));
}

TEST_F(XREmailSMTP, ServersThatNeverTakeTheMailEndIt)
{
	struct CCase
	{
		char const *m_pName;
		std::string m_Greeting;
		std::uint32_t m_Security;
		char const *m_pLog;
	};
	// A silent greeting and a missing TLS handshake end by the 0.5-second reply time-out, and a
	// 554 greeting ends by refusal. The {} in the expected text is replaced by the server's port.
	CCase const Cases[] = {
		{"no greeting", "", 0, "Reported errors were: No greeting within 0.5 seconds"},
		{"greeting 554", "554 no service here", 0, "FAILED! SMTP server localhost:{} refused the session"},
		{"no TLS handshake", "", 1, "Reported errors were: No TLS handshake within 0.5 seconds"},
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		CTestServer::CConfig Config;
		// Four sessions get the same greeting, covering any retries.
		Config.m_Greetings.assign(4, Case.m_Greeting);
		CTestServer Server(Config);
		CXREmailSMTP Client;
		Client.m_LogLevel = 1;
		auto Settings = fg_Settings(Server.m_Port, 0, Case.m_Security);
		Settings.m_ReplyTimeout = 0.5;
		fg_StartAndQueueOne(Client, Settings);
		EXPECT_TRUE(Client.f_WaitForSent(120.0));
		std::string Expected = Case.m_pLog;
		size_t Port = Expected.find("{}");
		if (Port != std::string::npos)
			Expected.replace(Port, 2, std::to_string(Server.m_Port));
		auto Log = fg_PopLog(Client);
		EXPECT_TRUE(fg_Contains(Log, Expected)) << Log.back();
		EXPECT_TRUE(Server.f_Mails().empty());
	}
	{
		// A reply that never comes in the middle of a session: the connection counts as broken and the mail is
		// tried again on a new one.
		CTestServer::CConfig Config;
		// An empty override makes the server stay silent after RCPT.
		Config.m_Overrides["RCPT"] = "";
		CTestServer Server(Config);
		CXREmailSMTP Client;
		Client.m_LogLevel = 1;
		auto Settings = fg_Settings(Server.m_Port, 0, 0);
		Settings.m_ReplyTimeout = 0.5;
		fg_StartAndQueueOne(Client, Settings);
		// Polls for up to a minute until the second session starts.
		for (int i = 0; i < 6000 && Server.f_Sessions() < 2; ++i)
			Sleep(10);
		EXPECT_EQ(2, Server.f_Sessions());
		EXPECT_TRUE(fg_Contains(fg_PopLog(Client), "No reply from SMTP server localhost:" + std::to_string(Server.m_Port) + " within 0.5 seconds"));
	}
}

TEST_F(XREmailSMTP, ConnectIsBoundedAndStopIsPromptInEveryState)
{
	{
		// A peer whose accept queue is full answers no connect: the time-out setting ends the attempt.
		CFullListener Full;
		CXREmailSMTP Client;
		fg_ExpectConnectTimeOut(Client, fg_Settings(Full.m_Port, 0, 0));
	}
	// With time-outs far away only a prompt stop can end each state.
	{
		CFullListener Full;
		CXREmailSMTP Client;
		auto Settings = fg_Settings(Full.m_Port, 0, 0);
		Settings.m_ConnectTimeout = 1e6;
		fg_StartAndQueueOne(Client, Settings);
		// A wait of 0.2 s fails, showing the client is still connecting when the stop comes.
		EXPECT_FALSE(Client.f_WaitForSent(0.2));
		fg_StopPromptly(Client, "connecting");
	}
	struct CCase
	{
		char const *m_pState;
		std::string m_Greeting;
		std::uint32_t m_Security;
		char const *m_pSilentCommand;
	};
	// An empty greeting makes the server read without answering, and with implicit TLS that also
	// means no handshake. The third case goes silent after MAIL.
	CCase const Cases[] = {
		{"waiting for the greeting", "", 0, nullptr},
		{"in the TLS handshake", "", 1, nullptr},
		{"waiting for a reply", "220 test.local", 0, "MAIL"},
	};
	for (CCase const &Case : Cases)
	{
		CTestServer::CConfig Config;
		Config.m_Greetings = {Case.m_Greeting};
		if (Case.m_pSilentCommand)
			Config.m_Overrides[Case.m_pSilentCommand] = "";
		CTestServer Server(Config);
		CXREmailSMTP Client;
		auto Settings = fg_Settings(Server.m_Port, 0, Case.m_Security);
		Settings.m_ReplyTimeout = 1e6;
		fg_StartAndQueueOne(Client, Settings);
		EXPECT_FALSE(Client.f_WaitForSent(0.2));
		fg_StopPromptly(Client, Case.m_pState);
		EXPECT_TRUE(Server.f_Mails().empty());
	}
}

namespace
{
	// A host-name lookup that waits until released, then answers the loopback address; no name server is asked.
	class CBlockingResolver
	{
	public:
		~CBlockingResolver()
		{
			// Releasing in the destructor lets any lookup still blocked return.
			SetEvent(m_pGate->m_hRelease);
		}

		CXRHostLookup::FResolve f_Resolve()
		{
			// The lambda holds its own reference to the gate, so the events stay valid for a
			// lookup still running after the resolver is gone. It signals entry, blocks until
			// release, then answers the loopback address with port 0; the connection uses the
			// settings' port.
			return [pGate = m_pGate](CStr const &) -> NNet::CNetAddress
			{
				SetEvent(pGate->m_hEntered);
				WaitForSingleObject(pGate->m_hRelease, INFINITE);
				NNet::CNetAddress Address;
				std::uint8_t const Loopback[4] = {127, 0, 0, 1};
				Address.f_SetIPv4(Loopback, 0);
				return Address;
			};
		}
		bool f_WaitUntilEntered()
		{
			return WaitForSingleObject(m_pGate->m_hEntered, 60000) == WAIT_OBJECT_0;
		}
		void f_Release()
		{
			SetEvent(m_pGate->m_hRelease);
		}

	private:
		// Shared with the lookup thread, which may outlive the client and this object.
		struct CGate
		{
			// Manual-reset events: once set, the release lets every later lookup through at once.
			HANDLE m_hRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
			HANDLE m_hEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
			~CGate()
			{
				CloseHandle(m_hRelease);
				CloseHandle(m_hEntered);
			}
		};
		std::shared_ptr<CGate> m_pGate = std::make_shared<CGate>();
	};
}

TEST_F(XREmailSMTP, HostLookupRunsApartFromTheMailThread)
{
	{
		// The connect time-out covers the lookup. (The client goes first: the resolver's release lets a lookup
		// that blocked the client's own thread end before the client does.)
		CXREmailSMTP Client;
		CBlockingResolver Resolver;
		Client.m_fResolve = Resolver.f_Resolve();
		// Port 25 is never reached, since the lookup blocks past the half-second time-out.
		fg_ExpectConnectTimeOut(Client, fg_Settings(25, 0, 0));
	}
	{
		// A stop while the lookup blocks returns at once.
		CXREmailSMTP Client;
		CBlockingResolver Resolver;
		Client.m_fResolve = Resolver.f_Resolve();
		auto Settings = fg_Settings(25, 0, 0);
		Settings.m_ConnectTimeout = 1e6;
		fg_StartAndQueueOne(Client, Settings);
		// Stops only once the client's lookup is really blocked.
		ASSERT_TRUE(Resolver.f_WaitUntilEntered());
		fg_StopPromptly(Client, "looking the host name up");
	}
	{
		// The address the lookup gives is the one connected to; its failure text is reported.
		CTestServer Server({});
		CXREmailSMTP Client;
		CBlockingResolver Resolver;
		// Released in advance, so lookups answer at once with the loopback address and the made-up
		// host name reaches the test server.
		Resolver.f_Release();
		Client.m_fResolve = Resolver.f_Resolve();
		auto Settings = fg_Settings(Server.m_Port, 0, 0);
		Settings.m_Host = "mail.invalid";
		fg_StartAndQueueOne(Client, Settings);
		fg_WaitForMails(Client, Server, 1);
		EXPECT_EQ(std::vector<std::string>{"One"}, fg_Subjects(Server.f_Mails()));

		Client.m_LogLevel = 1;
		// A resolver that throws: its message shows up in the client's log as the reported error.
		Client.m_fResolve = [](CStr const &) -> NNet::CNetAddress { DvkThrow(NNet::CExceptionNet, "No such host is known"); };
		Client.f_Start(Settings);
		Client.f_Send("B", "b@example.com", "Two", fg_Message("2"), 0);
		EXPECT_TRUE(Client.f_WaitForSent(60.0));
		auto Log = fg_PopLog(Client);
		EXPECT_TRUE(fg_Contains(Log, "FAILED! to connect to SMTP server mail.invalid:" + std::to_string(Server.m_Port)));
		EXPECT_TRUE(fg_Contains(Log, "Reported errors were: No such host is known"));
	}
}

TEST_F(XREmailSMTP, LargeMailOnPlainTcp)
{
	CTestServer Server({});
	CXREmailSMTP Client;
	Client.f_Start(fg_Settings(Server.m_Port, 0, 0));
	CXREmailSMTP::CMessage Message = fg_Message("with a large attachment");
	CXREmailSMTP::CMessage::CAttachment Attachment;
	Attachment.m_Name = "large.bin";
	Attachment.m_MimeType = "application/octet-stream";
	Attachment.m_Bytes.f_SetLen(5 << 20);
	for (mint i = 0; i < Attachment.m_Bytes.f_GetLen(); ++i)
		Attachment.m_Bytes[i] = std::uint8_t(i * 7 + (i >> 11));
	Message.m_Attachments.f_Insert(Attachment);
	Client.f_Send("A", "a@example.com", "Large", Message, 0);
	fg_WaitForMails(Client, Server, 1);
	auto Mails = Server.f_Mails();
	ASSERT_EQ(1u, Mails.size());
	// The message's own parts say BASE64 in capitals, so this lower-case marker finds the
	// attachment; 37 is the marker's length.
	size_t Start = Mails[0].find("Content-Transfer-Encoding: base64\r\n\r\n");
	ASSERT_NE(std::string::npos, Start);
	Start += 37;
	// The attachment ends at the next boundary line, and line breaks are removed before decoding.
	std::string Base64 = Mails[0].substr(Start, Mails[0].find("\r\n--", Start) - Start);
	std::string Joined;
	for (char Char : Base64)
	{
		if (Char != '\r' && Char != '\n')
			Joined += Char;
	}
	std::string Bytes = fg_Decode64(Joined);
	ASSERT_EQ(Attachment.m_Bytes.f_GetLen(), mint(Bytes.size()));
	EXPECT_EQ(0, std::memcmp(Bytes.data(), Attachment.m_Bytes.f_GetArray(), Bytes.size()));
}

TEST_F(XREmailSMTP, ImplicitTlsAndStartTlsWithVerification)
{
	CTrustedInStore Trusted(ms_CA.m_pCertificate);
	std::string User64 = fg_Str(NDataProcessing::fg_EncodeBase64(CStr("user")));
	{
		CTestServer Server(fg_TLSConfig(1, ms_Server));
		CXREmailSMTP Client;
		// Implicit TLS with a login: the handshake comes first, then the whole dialogue runs
		// encrypted.
		fg_StartAndSendOne(Client, Server.m_Port, 1);
		fg_WaitForMails(Client, Server, 1);
		EXPECT_EQ(1u, Server.f_Mails().size());
		auto Log = fg_PopLog(Client);
		EXPECT_TRUE(fg_Contains(Log, "Successfully established SSL connection to SMTP server localhost:" + std::to_string(Server.m_Port)));
		EXPECT_EQ(8u, Server.f_Lines().size()); // EHLO, AUTH LOGIN, user, password, RSET, MAIL, RCPT, DATA
	}
	{
		// STARTTLS comes right after the first EHLO: this server refuses every other command before it.
		CTestServer::CConfig Config = fg_TLSConfig(2, ms_Server);
		Config.m_bRequireStartTLS = true;
		CTestServer Server(Config);
		CXREmailSMTP Client;
		fg_StartAndSendOne(Client, Server.m_Port, 2);
		fg_WaitForMails(Client, Server, 1);
		std::vector<std::string> Expected = {"EHLO localhost", "STARTTLS", "EHLO localhost", "AUTH LOGIN", User64,
			fg_Str(NDataProcessing::fg_EncodeBase64(CStr("S3cret!pw"))), "RSET", "MAIL FROM: <backup@example.com>", "RCPT TO: <a@example.com>", "DATA"};
		EXPECT_EQ(Expected, Server.f_Lines());
		EXPECT_EQ(1u, Server.f_Mails().size());
	}
	{
		// The security mode holds without a login too: TLS, no AUTH.
		for (std::uint32_t Security : {1u, 2u})
		{
			CTestServer::CConfig Config = fg_TLSConfig(int(Security), ms_Server);
			// Mode 2 servers refuse all but EHLO before STARTTLS, so the client must upgrade even
			// without a login.
			Config.m_bRequireStartTLS = Security == 2;
			CTestServer Server(Config);
			CXREmailSMTP Client;
			fg_StartAndQueueOne(Client, fg_Settings(Server.m_Port, 0, Security));
			fg_WaitForMails(Client, Server, 1);
			std::vector<std::string> Expected = {"EHLO localhost", "RSET", "MAIL FROM: <backup@example.com>", "RCPT TO: <a@example.com>", "DATA"};
			if (Security == 2)
				Expected.insert(Expected.begin() + 1, {"STARTTLS", "EHLO localhost"});
			EXPECT_EQ(Expected, Server.f_Lines()) << Security;
			EXPECT_EQ(1u, Server.f_Mails().size()) << Security;
		}
	}
	{
		// A certificate for another host name: the handshake fails, the mail is dropped, nothing secret is sent.
		CTestServer Server(fg_TLSConfig(2, ms_WrongHost));
		CXREmailSMTP Client;
		fg_StartAndSendOne(Client, Server.m_Port, 2);
		EXPECT_TRUE(Client.f_WaitForSent(60.0));
		// The stop comes before the checks, so nothing is still in flight.
		Client.f_Stop(true);
		std::vector<std::string> Expected = {"EHLO localhost", "STARTTLS"};
		EXPECT_EQ(Expected, Server.f_Lines());
		EXPECT_TRUE(Server.f_Mails().empty());
		auto Log = fg_PopLog(Client);
		EXPECT_TRUE(fg_Contains(Log, "FAILED! to establish SSL connection to SMTP server localhost:" + std::to_string(Server.m_Port)));
	}
}

TEST_F(XREmailSMTP, RestartWithNewSettingsUsesTheNewServer)
{
	CTestServer First({});
	CTestServer Second({});
	CXREmailSMTP Client;
	fg_StartAndQueueOne(Client, fg_Settings(First.m_Port, 0, 0));
	fg_WaitForMails(Client, First, 1);
	// A second f_Start on a running client switches it to the new server.
	Client.f_Start(fg_Settings(Second.m_Port, 0, 0));
	Client.f_Send("B", "b@example.com", "Two", fg_Message("2"), 0);
	fg_WaitForMails(Client, Second, 1);
	EXPECT_EQ(1u, First.f_Mails().size());
	ASSERT_EQ(1u, Second.f_Mails().size());
	EXPECT_NE(std::string::npos, Second.f_Mails()[0].find("Subject: Two\r\n"));
	// A new connection greets again.
	EXPECT_EQ("HELO localhost", Second.f_Lines().at(0));
}
