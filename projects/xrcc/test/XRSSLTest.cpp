/*
 * Drives real TLS connections over loopback to test how the client side of CXRSSL verifies its
 * peer and reports the outcome. OpenSSL builds the test material at run time. SetUpTestSuite
 * issues two self-signed roots, a leaf for localhost and the loopback address signed by the first
 * root, an expired leaf and a self-signed leaf, all kept in static members that the TEST_F cases
 * share. CTLSPair connects the client connection under test to a server connection over a fresh
 * listener, records each result callback and counts confirmation requests. The plain TEST cases
 * check host-name matching, certificate names, the error record and the library start.
 */
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include "projects/xrcc/source/XRSSLInternal.h"
#include "projects/xrcc/test/XRTestCertificate.h"
#include "projects/xrcc/test/XRTestCertificateStore.h"

#include "dravinkel/file/source/File.h"
#include "dravinkel/network/source/Socket.h"
#include "dravinkel/thread/source/EventAggregate.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace NDvk;

namespace
{
	// Test material made with OpenSSL at run time: a key, and certificates issued by a given issuer.
	struct CName
	{
		// One of OpenSSL's GEN_* general-name kinds.
		int m_Type;
		std::string m_Value; // text, or the raw address bytes for GEN_IPADD
	};

	// Parses _pValue in OpenSSL's extension configuration syntax, with the certificate as both
	// issuer and subject of the context, and appends the result at the end (-1). X509_add_ext
	// stores a copy, so the parsed extension is freed here. The ASSERT returns early from this
	// void function if parsing fails.
	void fg_AddExtension(X509 *_pCertificate, int _Nid, char const *_pValue)
	{
		X509V3_CTX Context;
		X509V3_set_ctx(&Context, _pCertificate, _pCertificate, nullptr, nullptr, 0);
		X509_EXTENSION *pExtension = X509V3_EXT_conf_nid(nullptr, &Context, _Nid, _pValue);
		ASSERT_NE(nullptr, pExtension);
		X509_add_ext(_pCertificate, pExtension, -1);
		X509_EXTENSION_free(pExtension);
	}

	// _pIssuer null: self-signed. Validity in days relative to now.
	void fg_Issue(CIssued &o_Issued, char const *_pCommonName, std::vector<CName> const &_Names, CIssued const *_pIssuer, bool _bCA,
		long _FromDays = -1, long _ToDays = 30)
	{
		// One counter for the whole process, so each certificate issued gets the next serial
		// number, from 1001 on.
		static long s_Serial = 1000;
		// Days are turned into seconds. The defaults make a certificate valid from one day ago to
		// 30 days ahead; ms_Expired passes -10 and -1, which put its whole validity in the past.
		X509 *pCertificate = fg_StartCertificate(o_Issued, _pCommonName, _pIssuer, ++s_Serial, _FromDays * 86400, _ToDays * 86400);
		if (_bCA)
		{
			fg_AddExtension(pCertificate, NID_basic_constraints, "critical,CA:TRUE");
			fg_AddExtension(pCertificate, NID_key_usage, "critical,keyCertSign,cRLSign");
		}
		if (!_Names.empty())
		{
			GENERAL_NAMES *pNames = sk_GENERAL_NAME_new_null();
			for (CName const &Name : _Names)
			{
				GENERAL_NAME *pEntry = GENERAL_NAME_new();
				// IP names are stored as raw octets and every other kind as an IA5 string.
				ASN1_STRING *pValue = Name.m_Type == GEN_IPADD ? ASN1_OCTET_STRING_new() : ASN1_IA5STRING_new();
				ASN1_STRING_set(pValue, Name.m_Value.data(), int(Name.m_Value.size()));
				GENERAL_NAME_set0_value(pEntry, Name.m_Type, pValue);
				sk_GENERAL_NAME_push(pNames, pEntry);
			}
			// The names are encoded into the certificate, so the stack is freed right after.
			X509_add1_ext_i2d(pCertificate, NID_subject_alt_name, pNames, 0, X509V3_ADD_DEFAULT);
			GENERAL_NAMES_free(pNames);
		}
		// Signed with the issuer's key, or with the certificate's own key when it is self-signed.
		// Signing comes last so that it covers every extension added above.
		X509_sign(pCertificate, _pIssuer ? _pIssuer->m_pKey : o_Issued.m_pKey, EVP_sha256());
	}

	std::string fg_Str(NStr::CStr const &_Text)
	{
		return _Text.f_GetStr();
	}

	// A loopback TLS pair: the client side goes through the socket context, the server side is an accepted WinSock
	// socket in non-blocking mode, driven through a server context of the wrapper.
	class CTLSPair
	{
	public:
		CTLSPair(CXRSSL::CSettings const &_ClientSettings, CIssued const &_Server, char const *_pHost)
		{
			// Listens on the loopback address with a port the system chooses, then reads that port
			// back with getsockname.
			m_hListen = socket(AF_INET, SOCK_STREAM, 0);
			sockaddr_in Address = {};
			Address.sin_family = AF_INET;
			Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			bind(m_hListen, reinterpret_cast<sockaddr *>(&Address), sizeof(Address));
			listen(m_hListen, 1);
			int Length = sizeof(Address);
			getsockname(m_hListen, reinterpret_cast<sockaddr *>(&Address), &Length);

			// The client resolves "localhost" and uses the listener's port.
			NNet::CNetAddress Target = NNet::fg_ResolveAddress("localhost");
			Target.f_SetPort(ntohs(Address.sin_port));
			m_Socket.f_Connect(Target, m_Event);
			// accept blocks until the client's connect arrives. The accepted socket is then made
			// non-blocking, so a server step never waits.
			m_hServer = accept(m_hListen, nullptr, nullptr);
			u_long NonBlocking = 1;
			ioctlsocket(m_hServer, FIONBIO, &NonBlocking);

			CXRSSL::CSettings ServerSettings;
			// No options for the server, so the test does not ask it to verify the client.
			ServerSettings.m_Options = 0;
			ServerSettings.m_Certificate = _Server.f_CertificatePEM();
			ServerSettings.m_PrivateKey = _Server.f_KeyPEM();
			// true asks for a server context, which holds the leaf and its key.
			CXRSSL::fs_CreateConnection(m_Server, CXRSSL::fs_CreateContext(ServerSettings, true), {}, {});
			m_Server->f_SetSocket(m_hServer);

			// The first callback records every result and the second counts confirmation requests;
			// the tests read both after f_Handshake.
			CXRSSL::fs_CreateConnection(
				m_Client
				, _ClientSettings
				, [this](std::uint32_t _Result, CXRSSL::CErrorRecord const &)
				{
					m_Results.push_back(_Result);
				}
				, [this](CXRSSL::CErrorRecord const &)
				{
					++m_nConfirmations;
				}
			);
			m_Client->f_SetHostName(_pHost);
			EXPECT_NE(0, m_Client->f_SetSocket(m_Socket.f_GetHandle()));
		}
		~CTLSPair()
		{
			// Connections are destroyed before the sockets they use are closed.
			CXRSSL::CConnection::fs_Destroy(m_Client);
			CXRSSL::CConnection::fs_Destroy(m_Server);
			m_Socket.f_Close();
			if (m_hServer != INVALID_SOCKET)
				closesocket(m_hServer);
			closesocket(m_hListen);
		}

		// Steps both sides until the client's handshake ends; then lets the server finish when the client accepted.
		bool f_Handshake()
		{
			// Runs up to 20000 rounds, each one step with a 1 ms sleep. The server stops being
			// stepped once it has finished or failed, and only the client's outcome ends the loop.
			bool bClient = false;
			bool bServer = false;
			for (int i = 0; i < 20000; ++i)
			{
				bClient = m_Client->f_Handshake();
				if (!bServer && !m_Server->f_HasFailed())
					bServer = m_Server->f_Handshake();
				if (bClient || m_Client->f_HasFailed())
					break;
				Sleep(1);
			}
			// The server may still have a last message to read after the client finished. This
			// loop is skipped when the client did not accept.
			for (int i = 0; bClient && !bServer && !m_Server->f_HasFailed() && i < 20000; ++i)
			{
				bServer = m_Server->f_Handshake();
				if (!bServer)
					Sleep(1);
			}
			return bClient;
		}

		// Reads exactly _Count bytes from one side, stepping until they are there or the side failed.
		static std::string fs_Read(CXRSSL::CConnection &_Connection, size_t _Count)
		{
			std::string Text;
			// Stops once at least _Count bytes are in, when the side fails, or after 20000 tries.
			// A call that returns nothing sleeps 1 ms.
			for (int i = 0; i < 20000 && Text.size() < _Count && !_Connection.f_HasFailed(); ++i)
			{
				char Buffer[256];
				bool bRead = false;
				mint Count = _Connection.f_Receive(Buffer, sizeof(Buffer), bRead);
				if (Count > 0)
					Text.append(Buffer, size_t(Count));
				else
					Sleep(1);
			}
			return Text;
		}

		SOCKET m_hListen = INVALID_SOCKET;
		SOCKET m_hServer = INVALID_SOCKET;
		NThread::CEventAutoResetAggregate m_Event;
		NNet::CSocket m_Socket;
		NPtr::TCUniquePointer<CXRSSL::CConnection> m_Client;
		NPtr::TCUniquePointer<CXRSSL::CConnection> m_Server;
		std::vector<std::uint32_t> m_Results;
		int m_nConfirmations = 0;
	};

	class XRSSL : public ::testing::Test
	{
	protected:
		static void SetUpTestSuite()
		{
			// Starts the library and WinSock once for the suite, before any certificate is issued.
			CXRSSL::fs_EnsureInit();
			WSADATA Data;
			WSAStartup(MAKEWORD(2, 2), &Data);
			// Names unique to the process: test programs run side by side and share the user's certificate stores.
			std::string Suffix = " " + std::to_string(GetCurrentProcessId()) + " " + std::to_string(GetTickCount64());
			fg_Issue(ms_CA, ("XRSSL Test Root CA" + Suffix).c_str(), {}, nullptr, true);
			fg_Issue(ms_OtherCA, ("XRSSL Other Root CA" + Suffix).c_str(), {}, nullptr, true);
			fg_Issue(ms_Server, "Test Server", {{GEN_DNS, "localhost"}, {GEN_IPADD, std::string("\x7f\0\0\x01", 4)}}, &ms_CA, false);
			fg_Issue(ms_Expired, "Expired Server", {{GEN_DNS, "localhost"}}, &ms_CA, false, -10, -1);
			// Self-signed, with common name localhost and no subjectAltName.
			fg_Issue(ms_SelfSigned, "localhost", {}, nullptr, false);
		}

		// Settings that trust only _CA's certificate text, with the given options; every other
		// field keeps its default.
		static CXRSSL::CSettings fs_Trusting(CIssued const &_CA, std::uint32_t _Options)
		{
			CXRSSL::CSettings Settings;
			Settings.m_CACertificate = _CA.f_CertificatePEM();
			Settings.m_Options = _Options;
			return Settings;
		}

		static CIssued ms_CA;
		static CIssued ms_OtherCA;
		static CIssued ms_Server;
		static CIssued ms_Expired;
		static CIssued ms_SelfSigned;
	};

	CIssued XRSSL::ms_CA;
	CIssued XRSSL::ms_OtherCA;
	CIssued XRSSL::ms_Server;
	CIssued XRSSL::ms_Expired;
	CIssued XRSSL::ms_SelfSigned;
}

TEST_F(XRSSL, TrustedChainIsAcceptedAndCarriesData)
{
	// "LocalHost" differs from the certificate's localhost only in letter case and must still
	// match.
	CTLSPair Pair(fs_Trusting(ms_CA, CXRSSL::mc_Option_CheckHostName), ms_Server, "LocalHost");
	ASSERT_TRUE(Pair.f_Handshake()) << fg_Str(CXRSSL::fs_GetErrorListText(Pair.m_Client->m_Record));
	EXPECT_TRUE(Pair.m_Client->f_IsEstablished());
	EXPECT_FALSE(Pair.m_Client->f_HasFailed());
	EXPECT_EQ(0u, Pair.m_Client->m_Record.m_bTrustError);
	EXPECT_EQ(0u, Pair.m_Client->m_Record.m_bOtherError);
	EXPECT_EQ("", fg_Str(CXRSSL::fs_GetErrorListText(Pair.m_Client->m_Record)));
	// The chain was recorded, leaf first, as PEM.
	ASSERT_NE(nullptr, Pair.m_Client->m_Record.m_Certificates.f_FindEqual(0));
	// The leaf stored in the record must be the same PEM the server presented.
	EXPECT_EQ(fg_Str(CXRSSL::fsp_CertificateToPEM(ms_Server.m_pCertificate)), fg_Str(Pair.m_Client->m_Record.f_GetLeafPEM()));
	ASSERT_FALSE(Pair.m_Results.empty());
	// The last result passed to the callback is success.
	EXPECT_EQ(CXRSSL::mc_Result_Success, Pair.m_Results.back());

	bool bRead = false;
	EXPECT_EQ(4, Pair.m_Client->f_Send("EHLO", 4, bRead));
	EXPECT_EQ("EHLO", CTLSPair::fs_Read(*Pair.m_Server, 4));
	EXPECT_EQ(8, Pair.m_Server->f_Send("250 okay", 8, bRead));
	EXPECT_EQ("250 okay", CTLSPair::fs_Read(*Pair.m_Client, 8));

	// A clean close by the peer: receive gives 0 and the connection counts as failed.
	SSL *pServer = Pair.m_Server->f_GetInternal().f_GetSSL();
	// With quiet shutdown off, SSL_shutdown sends the close-notify alert to the client.
	SSL_set_quiet_shutdown(pServer, 0);
	SSL_shutdown(pServer);
	// The client's read meets the alert, so its state moves to closed, and a clean close still
	// counts as failed.
	CTLSPair::fs_Read(*Pair.m_Client, 1);
	EXPECT_EQ(CXRSSL::mc_State_Closed, Pair.m_Client->f_GetState());
	EXPECT_TRUE(Pair.m_Client->f_HasFailed());

	// Protocol 1 holds the connection to TLS 1.2.
	CXRSSL::CSettings Settings = fs_Trusting(ms_CA, CXRSSL::mc_Option_CheckHostName);
	Settings.m_Protocol = 1;
	CTLSPair Version12(Settings, ms_Server, "localhost");
	ASSERT_TRUE(Version12.f_Handshake());
	// SSL_version gives the protocol version the connection negotiated.
	EXPECT_EQ(TLS1_2_VERSION, SSL_version(Version12.m_Client->f_GetInternal().f_GetSSL()));
}

TEST_F(XRSSL, DestroyingAConnectionSendsNoCloseNotify)
{
	CTLSPair Pair(fs_Trusting(ms_CA, CXRSSL::mc_Option_CheckHostName), ms_Server, "localhost");
	ASSERT_TRUE(Pair.f_Handshake());
	CXRSSL::CConnection::fs_Destroy(Pair.m_Client);
	Pair.m_Socket.f_Close();
	// The server reads after the client was destroyed and its socket closed.
	CTLSPair::fs_Read(*Pair.m_Server, 1);
	// Without a close-notify the server sees a truncated stream, not a clean close.
	EXPECT_EQ(CXRSSL::mc_State_ReadFailed, Pair.m_Server->f_GetState());
}

TEST_F(XRSSL, HostNameMismatchIsRefusedWithTheCertificateNames)
{
	CTLSPair Pair(fs_Trusting(ms_CA, CXRSSL::mc_Option_CheckHostName), ms_Server, "mail.example.com");
	EXPECT_FALSE(Pair.f_Handshake());
	CXRSSL::CErrorRecord const &Record = Pair.m_Client->m_Record;
	EXPECT_EQ(CXRSSL::mc_State_Failed, Pair.m_Client->f_GetState());
	EXPECT_NE(nullptr, Record.m_Errors.f_FindEqual(CXRSSL::mc_Error_HostNameMismatch));
	// A name mismatch is an other error, not a trust error. Without a confirm option no
	// confirmation is asked for, and the text lists the certificate's names.
	EXPECT_EQ(1u, Record.m_bOtherError);
	EXPECT_EQ(0u, Record.m_bTrustError);
	EXPECT_EQ("Hostname mismatch (valid hostnames in certificate: localhost, 127.0.0.1)", fg_Str(CXRSSL::fs_GetErrorListText(Record)));
	EXPECT_EQ(0, Pair.m_nConfirmations);
	EXPECT_EQ(CXRSSL::mc_Result_Failed, Pair.m_Results.back());

	// The IP entry matches a host given as that address.
	CTLSPair ByAddress(fs_Trusting(ms_CA, CXRSSL::mc_Option_CheckHostName), ms_Server, "127.0.0.1");
	EXPECT_TRUE(ByAddress.f_Handshake());
}

TEST_F(XRSSL, UnknownIssuerIsATrustErrorConfirmableOnlyWhenAllowed)
{
	struct CCase
	{
		std::uint32_t m_Options;
		std::uint32_t m_State;
		int m_nConfirmations;
	};
	// The server's issuer is ms_CA, but the client trusts only ms_OtherCA, so the chain ends at an
	// unknown issuer. Only mc_Option_ConfirmTrustErrors makes that confirmable, with exactly one
	// confirmation request; mc_Option_ConfirmOtherErrors alone changes nothing.
	CCase const Cases[] =
	{
		{CXRSSL::mc_Option_CheckHostName, CXRSSL::mc_State_Failed, 0},
		{CXRSSL::mc_Option_CheckHostName | CXRSSL::mc_Option_ConfirmTrustErrors, CXRSSL::mc_State_Confirmable, 1},
		{CXRSSL::mc_Option_CheckHostName | CXRSSL::mc_Option_ConfirmOtherErrors, CXRSSL::mc_State_Failed, 0},
		{CXRSSL::mc_Option_CheckHostName | CXRSSL::mc_Option_ConfirmTrustErrors | CXRSSL::mc_Option_ConfirmOtherErrors, CXRSSL::mc_State_Confirmable, 1},
	};
	for (CCase const &Case : Cases)
	{
		CTLSPair Pair(fs_Trusting(ms_OtherCA, Case.m_Options), ms_Server, "localhost");
		EXPECT_FALSE(Pair.f_Handshake());
		EXPECT_EQ(Case.m_State, Pair.m_Client->f_GetState()) << Case.m_Options;
		EXPECT_EQ(Case.m_nConfirmations, Pair.m_nConfirmations) << Case.m_Options;
		EXPECT_EQ(1u, Pair.m_Client->m_Record.m_bTrustError);
		EXPECT_EQ(0u, Pair.m_Client->m_Record.m_bOtherError);
		EXPECT_TRUE(Pair.m_Client->f_HasTrustError());
		EXPECT_NE(std::string::npos,
			fg_Str(CXRSSL::fs_GetErrorListText(Pair.m_Client->m_Record)).find(X509_verify_cert_error_string(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY)));
	}

	// A leaf the user accepted earlier passes despite its trust errors.
	CXRSSL::CSettings Settings = fs_Trusting(ms_OtherCA, CXRSSL::mc_Option_CheckHostName);
	Settings.m_AcceptedCertificates.f_Insert(ms_Server.f_CertificatePEM());
	CTLSPair Accepted(Settings, ms_Server, "localhost");
	EXPECT_TRUE(Accepted.f_Handshake());
}

TEST_F(XRSSL, ExpiredCertificateIsAnOtherError)
{
	// Allowing trust errors to be confirmed does not help here. Expiry is recorded on the leaf
	// (depth 0) as an other error, and the text is that single message.
	CTLSPair Refused(fs_Trusting(ms_CA, CXRSSL::mc_Option_CheckHostName | CXRSSL::mc_Option_ConfirmTrustErrors), ms_Expired, "localhost");
	EXPECT_FALSE(Refused.f_Handshake());
	EXPECT_EQ(CXRSSL::mc_State_Failed, Refused.m_Client->f_GetState());
	CXRSSL::CCertificateEntry const *pLeaf = Refused.m_Client->m_Record.m_Certificates.f_FindEqual(0);
	ASSERT_NE(nullptr, pLeaf);
	EXPECT_NE(nullptr, pLeaf->m_Errors.f_FindEqual(X509_V_ERR_CERT_HAS_EXPIRED));
	EXPECT_EQ(1u, Refused.m_Client->m_Record.m_bOtherError);
	EXPECT_EQ(0u, Refused.m_Client->m_Record.m_bTrustError);
	EXPECT_EQ(std::string(X509_verify_cert_error_string(X509_V_ERR_CERT_HAS_EXPIRED)), fg_Str(CXRSSL::fs_GetErrorListText(Refused.m_Client->m_Record)));

	// mc_Option_ConfirmOtherErrors makes the same failure confirmable.
	CTLSPair Confirmable(fs_Trusting(ms_CA, CXRSSL::mc_Option_CheckHostName | CXRSSL::mc_Option_ConfirmOtherErrors), ms_Expired, "localhost");
	EXPECT_FALSE(Confirmable.f_Handshake());
	EXPECT_EQ(CXRSSL::mc_State_Confirmable, Confirmable.m_Client->f_GetState());
	EXPECT_EQ(1, Confirmable.m_nConfirmations);

	// The confirmed result is accepted on the next connection when it is the same.
	CTLSPair Again(fs_Trusting(ms_CA, CXRSSL::mc_Option_CheckHostName), ms_Expired, "localhost");
	// The record confirmed before is handed over, and this connection passes because its own
	// record comes out as the same result.
	Again.m_Client->f_SetAcceptedResult(Confirmable.m_Client->m_Record);
	EXPECT_TRUE(Again.f_Handshake());
	// A different host adds a name mismatch, so the result is no longer the same and the
	// connection is refused.
	CTLSPair OtherHost(fs_Trusting(ms_CA, CXRSSL::mc_Option_CheckHostName), ms_Expired, "other.example");
	OtherHost.m_Client->f_SetAcceptedResult(Confirmable.m_Client->m_Record);
	EXPECT_FALSE(OtherHost.f_Handshake());
}

TEST_F(XRSSL, SelfSignedPeerAgainstWindowsStoresAndPinned)
{
	// The mail client's settings: Windows stores and the host name.
	CXRSSL::CSettings Stores;
	// The self-signed leaf is in no Windows store, so it is a trust error. The options do not
	// allow confirming it, so it fails without a confirmation request.
	Stores.m_Options = CXRSSL::mc_Option_TrustWindowsStores | CXRSSL::mc_Option_CheckHostName;
	CTLSPair Refused(Stores, ms_SelfSigned, "localhost");
	EXPECT_FALSE(Refused.f_Handshake());
	EXPECT_EQ(CXRSSL::mc_State_Failed, Refused.m_Client->f_GetState());
	EXPECT_EQ(0, Refused.m_nConfirmations);
	EXPECT_EQ(1u, Refused.m_Client->m_Record.m_bTrustError);
	EXPECT_NE(std::string::npos,
		fg_Str(CXRSSL::fs_GetErrorListText(Refused.m_Client->m_Record)).find(X509_verify_cert_error_string(X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT)));

	// Pinned: exactly that certificate, still with the host-name check.
	CXRSSL::CSettings Pinned;
	Pinned.m_CACertificate = ms_SelfSigned.f_CertificatePEM();
	Pinned.m_Options = CXRSSL::mc_Option_Pinned | CXRSSL::mc_Option_CheckHostName;
	CTLSPair PinnedPair(Pinned, ms_SelfSigned, "localhost");
	EXPECT_TRUE(PinnedPair.f_Handshake());
	CTLSPair PinnedMismatch(Pinned, ms_SelfSigned, "other.example");
	EXPECT_FALSE(PinnedMismatch.f_Handshake());
	// ms_Server has a valid chain under ms_CA, but it is not the pinned certificate, so it is
	// refused.
	CTLSPair PinnedOther(Pinned, ms_Server, "localhost");
	EXPECT_FALSE(PinnedOther.f_Handshake());
}

TEST_F(XRSSL, HostNameCheckWithNothingToTrustVerifiesThePeer)
{
	// Neither CA material nor the Windows stores: a client that asks for the host-name check still judges the peer
	// (no trusted issuer, and the names), while a client that asks for no check takes it.
	CIssued Evil;
	fg_Issue(Evil, "evil.example", {{GEN_DNS, "evil.example"}}, nullptr, false);
	std::string SelfSigned = X509_verify_cert_error_string(X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
	std::string Mismatch = "Hostname mismatch (valid hostnames in certificate: evil.example)";
	struct CCase
	{
		std::uint32_t m_Options;
		char const *m_pHost;
		bool m_bAccepted;
		std::uint32_t m_State;
		std::string m_Errors;
	};
	// With the check, the self-signed error always appears, and a mismatch is added for any other
	// host. mc_Option_ConfirmTrustErrors makes only the matching host confirmable, because the
	// mismatch is an other error. Without the check, the connection is accepted with no errors,
	// whatever the host.
	CCase const Cases[] =
	{
		{CXRSSL::mc_Option_CheckHostName, "mail.example.com", false, CXRSSL::mc_State_Failed, SelfSigned + ", " + Mismatch},
		{CXRSSL::mc_Option_CheckHostName, "evil.example", false, CXRSSL::mc_State_Failed, SelfSigned},
		{CXRSSL::mc_Option_CheckHostName | CXRSSL::mc_Option_ConfirmTrustErrors, "evil.example", false, CXRSSL::mc_State_Confirmable, SelfSigned},
		{CXRSSL::mc_Option_CheckHostName | CXRSSL::mc_Option_ConfirmTrustErrors, "mail.example.com", false, CXRSSL::mc_State_Failed,
			SelfSigned + ", " + Mismatch},
		{0, "mail.example.com", true, CXRSSL::mc_State_Working, ""},
		{CXRSSL::mc_Option_ConfirmTrustErrors, "mail.example.com", true, CXRSSL::mc_State_Working, ""},
	};
	for (CCase const &Case : Cases)
	{
		CXRSSL::CSettings Settings;
		Settings.m_Options = Case.m_Options;
		CTLSPair Pair(Settings, Evil, Case.m_pHost);
		// Options and host are printed with each failure so the failing row can be found.
		EXPECT_EQ(Case.m_bAccepted, Pair.f_Handshake()) << Case.m_Options << " " << Case.m_pHost;
		EXPECT_EQ(Case.m_State, Pair.m_Client->f_GetState()) << Case.m_Options << " " << Case.m_pHost;
		EXPECT_EQ(Case.m_Errors, fg_Str(CXRSSL::fs_GetErrorListText(Pair.m_Client->m_Record))) << Case.m_Options << " " << Case.m_pHost;
	}

	// A leaf the user accepted earlier passes the check.
	CXRSSL::CSettings Settings;
	Settings.m_Options = CXRSSL::mc_Option_CheckHostName;
	Settings.m_AcceptedCertificates.f_Insert(Evil.f_CertificatePEM());
	CTLSPair Accepted(Settings, Evil, "evil.example");
	EXPECT_TRUE(Accepted.f_Handshake()) << fg_Str(CXRSSL::fs_GetErrorListText(Accepted.m_Client->m_Record));
}

TEST_F(XRSSL, IssuerInWindowsStoreIsTrusted)
{
	// The intermediate store of the current user changes without a confirmation, and its certificates are trusted
	// like the roots. The test's store is its own: the user's real one never sees the test CA.
	unsigned char *pDER = nullptr;
	// Called with a null target, i2d_X509 allocates the DER buffer itself; the bytes are copied
	// out and the buffer is freed with OPENSSL_free.
	int Length = i2d_X509(ms_CA.m_pCertificate, &pDER);
	std::string Encoded(reinterpret_cast<char *>(pDER), size_t(Length));
	OPENSSL_free(pDER);
	CPrivateUserStores Stores;
	ASSERT_TRUE(CPrivateUserStores::fs_Add(L"CA", Encoded));

	CXRSSL::CSettings Settings;
	Settings.m_Options = CXRSSL::mc_Option_TrustWindowsStores | CXRSSL::mc_Option_CheckHostName;
	{
		CTLSPair Pair(Settings, ms_Server, "localhost");
		EXPECT_TRUE(Pair.f_Handshake()) << fg_Str(CXRSSL::fs_GetErrorListText(Pair.m_Client->m_Record));
	}
	Stores.f_Restore();
	// After the restore the test CA must no longer be in the store.
	EXPECT_FALSE(CPrivateUserStores::fs_Holds(L"CA", Encoded));
}

TEST_F(XRSSL, BadContextMaterialFailsEveryHandshakeAtOnce)
{
	struct CCase
	{
		char const *m_pName;
		std::uint32_t m_Flag;
		std::int32_t m_Code;
	};
	// Each row spoils one setting. The context records a flag bit for it, and a connection on that
	// context fails at its first handshake step with the row's code.
	CCase const Cases[] =
	{
		{"missing CA directory", CXRSSL::mc_ContextError_CADirectory, 5001},
		{"certificate not PEM", CXRSSL::mc_ContextError_Certificate, 5002},
		{"key not PEM", CXRSSL::mc_ContextError_PrivateKey, 5003},
		{"key of another certificate", CXRSSL::mc_ContextError_KeyMismatch, 5004},
		{"CRL not PEM", CXRSSL::mc_ContextError_CRL, 5005},
		{"missing CRL directory", CXRSSL::mc_ContextError_CRLDirectory, 5006},
		{"CA certificate not PEM", CXRSSL::mc_ContextError_CACertificate, 5007},
	};
	// Five bytes of plain text, which is not PEM.
	CXRSSL::CBytes Garbage;
	Garbage.f_SetLen(5);
	std::memcpy(Garbage.f_GetArray(), "hello", 5);
	for (CCase const &Case : Cases)
	{
		CXRSSL::CSettings Settings;
		switch (Case.m_Code)
		{
		case 5001: Settings.m_CADirectory = "C:/no/such/ca/directory"; break;
		case 5002: Settings.m_Certificate = Garbage; break;
		case 5003: Settings.m_PrivateKey = Garbage; break;
		// The server's certificate is paired with the CA's key: both parse, but they do not belong
		// together.
		case 5004: Settings.m_Certificate = ms_Server.f_CertificatePEM(); Settings.m_PrivateKey = ms_CA.f_KeyPEM(); break;
		case 5005: Settings.m_CRL = Garbage; break;
		case 5006: Settings.m_CRLDirectory = "C:/no/such/crl/directory"; break;
		case 5007: Settings.m_CACertificate = Garbage; break;
		}
		CXRSSL::CContextHolder Context = CXRSSL::fs_CreateContext(Settings, false);
		// Only this row's bit is checked, so other bits may also be set.
		EXPECT_EQ(Case.m_Flag, Context->f_GetErrorFlags() & Case.m_Flag) << Case.m_pName;

		NPtr::TCUniquePointer<CXRSSL::CConnection> Connection;
		std::vector<std::uint32_t> Results;
		CXRSSL::fs_CreateConnection(Connection, Context, [&](std::uint32_t _Result, CXRSSL::CErrorRecord const &) { Results.push_back(_Result); }, {});
		// No socket is set; the connection fails before any network step.
		EXPECT_EQ(0, Connection->f_Handshake()) << Case.m_pName;
		EXPECT_EQ(CXRSSL::mc_State_ContextError, Connection->f_GetState()) << Case.m_pName;
		EXPECT_NE(nullptr, Connection->m_Record.m_Errors.f_FindEqual(Case.m_Code)) << Case.m_pName;
		// The result callback is called exactly once, and with failure.
		ASSERT_EQ(1u, Results.size());
		EXPECT_EQ(CXRSSL::mc_Result_Failed, Results[0]);
	}
}

TEST_F(XRSSL, CADirectoryIsTrusted)
{
	char TempPath[MAX_PATH];
	GetTempPathA(MAX_PATH, TempPath);
	NStr::CStr Directory = NStr::CStr(TempPath) + NStr::CStr(("XRSSLTestCA" + std::to_string(GetCurrentProcessId())).c_str());
	// The backslashes of the temp path are changed in place to forward slashes, to match the '/'
	// used in the joins below.
	for (char *p = const_cast<char *>(Directory.f_GetStr()); *p; ++p)
		if (*p == '\\')
			*p = '/';
	CreateDirectoryA(Directory.f_GetStr(), nullptr);
	NStr::CStr File = Directory + "/ca.pem";
	// The directory holds the CA certificate as ca.pem.
	NFile::CFile::fs_WriteFile(ms_CA.f_CertificatePEM(), File);

	CXRSSL::CSettings Settings;
	Settings.m_CADirectory = Directory;
	Settings.m_Options = CXRSSL::mc_Option_CheckHostName;
	bool bAccepted;
	std::uint32_t Flags;
	{
		CTLSPair Pair(Settings, ms_Server, "localhost");
		bAccepted = Pair.f_Handshake();
		Flags = Pair.m_Client->f_GetInternal().m_Context->f_GetErrorFlags();
	}
	DeleteFileA(File.f_GetStr());
	RemoveDirectoryA(Directory.f_GetStr());
	// No context error flag is set, so the directory was read without error.
	EXPECT_EQ(0u, Flags);
	EXPECT_TRUE(bAccepted);
}

// The library starts from its own settings alone: a configuration file named by the environment (or lying at the
// build's default path, which anyone may create on the machine that runs it) could load other code into the process,
// and the start runs inside the loader of the library that holds it. One that would fail the start changes nothing.
TEST(XRSSLStart, AConfigurationFileIsNeverRead)
{
	char TempPath[MAX_PATH];
	GetTempPathA(MAX_PATH, TempPath);
	std::string const File = std::string(TempPath) + "XRSSLTestConfig" + std::to_string(GetCurrentProcessId()) + ".cnf";
	// The configuration turns on diagnostics and asks to activate a provider that does not exist,
	// so reading it would make the start fail.
	std::string const Config = "config_diagnostics = 1\nopenssl_conf = start\n[start]\nproviders = providers\n"
							   "[providers]\nnone_such = none_such\n[none_such]\nactivate = 1\n";
	NFile::CFile::fs_WriteFile(Config.data(), mint(Config.size()), NStr::CStr(File.c_str()));
	// Set both in the process environment and in the C runtime's own copy, which is the one getenv
	// reads.
	SetEnvironmentVariableA("OPENSSL_CONF", File.c_str());
	_putenv_s("OPENSSL_CONF", File.c_str());
	std::string Error;
	try
	{
		CXRSSL::fs_EnsureInit();
	}
	catch (NException::CExceptionBase const &_Exception)
	{
		Error = _Exception.f_GetErrorStrNonTracked().f_GetStr();
	}
	// The file is removed before the check, so a failure leaves nothing behind.
	DeleteFileA(File.c_str());
	EXPECT_EQ("", Error);
}

TEST(XRSSLHostName, MatchingTable)
{
	struct CCase
	{
		char const *m_pHost;
		char const *m_pName;
		bool m_bMatch;
	};
	CCase const Cases[] =
	{
		{"mail.example.com", "mail.example.com", true},
		{"MAIL.Example.COM", "mail.example.com", true},
		{"a.example.com", "*.example.com", true},
		{"A.EXAMPLE.com", "*.Example.COM", true},
		{"example.com", "*.example.com", false},      // the wildcard needs its own label
		{"a.b.example.com", "*.example.com", false},  // and stands for one label only
		{"a.com", "*.com", false},                    // a single label after the wildcard matches nothing
		{"localhost", "*.localhost", false},
		{"host.", "*.example.com", false},            // the host's first full stop is its last character
		{"foo.example.com", "f*.example.com", false}, // only a whole leading label is a wildcard
		{"a.example.com", "*example.com", false},
		{"", "", false},
		{"xn--bcher-kva.example", "XN--BCHER-KVA.example", true},
		{"b\xc3\xbc" "cher.example", "xn--bcher-kva.example", false}, // no conversion between Unicode and its ASCII form
		{"\xc3\x84.example", "\xc3\xa4.example", false},              // case folds ASCII letters only
		{"127.0.0.1", "127.0.0.1", true},
		{"::1", "::1", true},
		{"2001:DB8::1", "2001:db8::1", true},
	};
	// Each row matches the host against a list that holds only its one name.
	for (CCase const &Case : Cases)
	{
		NContainer::TCVector<NStr::CStr> Names;
		Names.f_Insert(NStr::CStr(Case.m_pName));
		EXPECT_EQ(Case.m_bMatch, CXRSSL::fsp_MatchHostName(NStr::CStr(Case.m_pHost), Names)) << Case.m_pHost << " / " << Case.m_pName;
	}

	NContainer::TCVector<NStr::CStr> Several;
	Several.f_Insert(NStr::CStr("*.com"));
	Several.f_Insert(NStr::CStr("www.example.org"));
	Several.f_Insert(NStr::CStr("*.example.org"));
	// A host matches when any name in the list matches; "*.com" matches nothing, as in the table.
	EXPECT_TRUE(CXRSSL::fsp_MatchHostName(NStr::CStr("smtp.example.org"), Several));
	EXPECT_FALSE(CXRSSL::fsp_MatchHostName(NStr::CStr("smtp.example.com"), Several));
}

TEST(XRSSLHostName, CertificateNamesAndTheirText)
{
	CIssued Certificate;
	// Raw address bytes; the expected text below shows them as 2001:db8::1 and 192.168.1.2.
	std::string IPv6("\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\0\0\x01", 16);
	std::string IPv4("\xc0\xa8\x01\x02", 4);
	fg_Issue(
		Certificate
		, "Common Name"
		, {
			{GEN_EMAIL, "postmaster@example.com"}
			, {GEN_DNS, "mail.example.com"}
			, {GEN_DNS, std::string("good.example\0.evil.example", 26)}
			, {GEN_URI, "https://example.com/"}
			, {GEN_IPADD, IPv4}
			, {GEN_IPADD, IPv6}
			, {GEN_DNS, "*.example.net"}
		}
		, nullptr
		, false
	);
	// The names are read from the certificate's PEM in certificate order, as text, with addresses
	// written in their usual notation.
	NContainer::TCVector<NStr::CStr> Names = CXRSSL::fsp_GetCertificateNames(CXRSSL::fsp_CertificateToPEM(Certificate.m_pCertificate));
	std::vector<std::string> Texts;
	for (NStr::CStr const &Name : Names)
		Texts.push_back(Name.f_GetStr());
	// A name with an embedded NUL is dropped rather than read as its prefix; with DNS names the commonName is none.
	std::vector<std::string> Expected = {"postmaster@example.com", "mail.example.com", "https://example.com/", "192.168.1.2", "2001:db8::1",
		"*.example.net"};
	EXPECT_EQ(Expected, Texts);
	// good.example does not match, because the name with the NUL was dropped rather than cut down
	// to its prefix.
	EXPECT_FALSE(CXRSSL::fsp_MatchHostName(NStr::CStr("good.example"), Certificate.m_pCertificate));
	// The wildcard entry matches a host one label deep under example.net.
	EXPECT_TRUE(CXRSSL::fsp_MatchHostName(NStr::CStr("smtp.example.net"), Certificate.m_pCertificate));
	// A host given as the IPv6 address matches the address entry.
	EXPECT_TRUE(CXRSSL::fsp_MatchHostName(NStr::CStr("2001:db8::1"), Certificate.m_pCertificate));
	EXPECT_EQ("postmaster@example.com, mail.example.com, https://example.com/, 192.168.1.2, 2001:db8::1, *.example.net",
		fg_Str(CXRSSL::fsp_JoinCertificateNames(Names)));

	// The commonName counts only in a certificate without DNS names.
	struct CCase
	{
		char const *m_pWhat;
		std::vector<CName> m_Names;
		bool m_bCommonNameMatches;
	};
	CCase const Cases[] =
	{
		{"DNS name", {{GEN_DNS, "mail.example.com"}}, false},
		{"no subjectAltName", {}, true},
		{"address and e-mail only", {{GEN_IPADD, IPv4}, {GEN_EMAIL, "postmaster@example.com"}}, true},
	};
	for (CCase const &Case : Cases)
	{
		// Each certificate keeps the common name evil.example and changes only its subjectAltName
		// entries.
		CIssued Issued;
		fg_Issue(Issued, "evil.example", Case.m_Names, nullptr, false);
		EXPECT_EQ(Case.m_bCommonNameMatches, CXRSSL::fsp_MatchHostName(NStr::CStr("evil.example"), Issued.m_pCertificate)) << Case.m_pWhat;
	}

	// Text that is not a certificate gives no names, and an empty list joins to "-".
	EXPECT_TRUE(CXRSSL::fsp_GetCertificateNames(NStr::CStr("not a certificate")).f_IsEmpty());
	EXPECT_EQ("-", fg_Str(CXRSSL::fsp_JoinCertificateNames({})));
}

TEST(XRSSLRecord, ErrorListTextOrderAndDuplicates)
{
	CXRSSL::CErrorRecord Record;
	// f_AddVerifyError takes a certificate depth and a verify code. Repeats are counted per
	// certificate, so the issuer error at depth 0 reaches 2.
	Record.f_AddVerifyError(1, X509_V_ERR_CERT_HAS_EXPIRED);
	Record.f_AddVerifyError(0, X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE);
	Record.f_AddVerifyError(0, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
	Record.f_AddVerifyError(0, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
	Record.f_AddVerifyError(1, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
	Record.f_AddError(CXRSSL::mc_Error_HostNameMismatch);
	Record.m_ErrorText = "\nlibrary text";
	EXPECT_EQ(2, *Record.m_Certificates.f_FindEqual(0)->m_Errors.f_FindEqual(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY));
	EXPECT_EQ(1u, Record.m_bTrustError);
	EXPECT_EQ(1u, Record.m_bOtherError);

	// Each verify message appears once, although the issuer error was recorded at two depths. Then
	// comes the name mismatch, with "-" because the record holds no names, and then m_ErrorText
	// after ", ".
	std::string Expected = std::string(X509_verify_cert_error_string(20)) + ", " + X509_verify_cert_error_string(21) + ", "
		+ X509_verify_cert_error_string(10) + ", Hostname mismatch (valid hostnames in certificate: -), \nlibrary text";
	EXPECT_EQ(Expected, fg_Str(CXRSSL::fs_GetErrorListText(Record)));

	CXRSSL::CErrorRecord Copy = Record;
	EXPECT_TRUE(Copy.f_IsSameResult(Record));
	Copy.f_AddError(5001);
	// One extra error is enough to make the results differ.
	EXPECT_FALSE(Copy.f_IsSameResult(Record));
	EXPECT_FALSE(CXRSSL::CErrorRecord::fs_IsTrustError(X509_V_ERR_CERT_HAS_EXPIRED));
	// These verify codes count as trust errors, while expiry does not.
	for (std::int32_t Trust : {3, 18, 20, 21, 27})
		EXPECT_TRUE(CXRSSL::CErrorRecord::fs_IsTrustError(Trust));

	// Settings left at their defaults verify the peer and its name.
	CXRSSL::CSettings Defaults;
	// Defaults trust the Windows stores and check the host name.
	EXPECT_EQ(CXRSSL::mc_Option_TrustWindowsStores | CXRSSL::mc_Option_CheckHostName, Defaults.m_Options);
}
