/*
 * Checks three behaviours of CXRSSL::CConnection that need no finished handshake. The first turns
 * a secret text into a 32-byte key. The second refuses record-layer decryption on a connection
 * that has no read cipher. The third sets the refusal flag only when the TLS library fails on what
 * the peer sent. That last test runs a real loopback connection: a WinSock listener plays the
 * peer, the framework socket connects to it, and the connection is stepped through f_Handshake
 * until it fails.
 */
#include <winsock2.h>

#include "projects/xrcc/source/XRSSL.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/network/source/Socket.h"
#include "dravinkel/thread/source/EventAggregate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(XRSSLChannelKey, ReadsHexadecimalPairsOfTheSecretText)
{
	struct CCase
	{
		char const *m_pName;
		std::string m_Secret;
		std::string m_Expected; // hexadecimal of the leading key bytes; the rest are zero
	};
	std::string Forty = "00112233445566778899aabbccddeeff01234567";
	CCase const Cases[] = {
		{"40 digits fill 20 bytes", Forty, Forty},
		{"first byte zero gives nothing", std::string("\0" "1122", 5), ""},
		{"blanks around each digit are skipped", " 1\t2\r\n3\b4 ", "1234"},
		{"a pair that is not two digits gives 0", "1z2233", "002233"},
		{"the text ends at a zero byte, also inside a pair", std::string("1122\0" "33", 7), "1122"},
		{"an odd digit at the end is dropped", "abc", "ab"},
		{"more than 64 digits stop after 32 bytes", std::string(70, 'f'), std::string(64, 'f')},
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		std::uint8_t Key[32];
		// The key starts filled with 0x55, so the comparison shows that every byte after the
		// digits that were read is set to zero.
		std::memset(Key, 0x55, sizeof(Key));
		CXRSSL::CConnection::fs_KeyFromSecret(reinterpret_cast<std::uint8_t const *>(Case.m_Secret.data()), mint(Case.m_Secret.size()), Key);
		std::string Hex;
		char const *pDigits = "0123456789abcdef";
		for (std::uint8_t Byte : Key)
		{
			Hex += pDigits[Byte >> 4];
			Hex += pDigits[Byte & 15];
		}
		// The expected prefix is padded with '0' to 64 digits, which is the hexadecimal of all 32
		// key bytes.
		EXPECT_EQ(Case.m_Expected + std::string(64 - Case.m_Expected.size(), '0'), Hex);
	}
}

TEST(XRSSLChannel, RecordLayerDecryptionFailsInsteadOfPassingBytesOn)
{
	NDvk::NPtr::TCUniquePointer<CXRSSL::CConnection> pConnection;
	// Default settings, no callbacks and no socket, so no handshake has set up a read cipher.
	CXRSSL::fs_CreateConnection(pConnection, CXRSSL::CSettings(), {}, {});
	EXPECT_FALSE(pConnection->f_HasSocket());
	EXPECT_EQ(0u, pConnection->f_WasRefused());
	// The input is not all zero, so any bytes copied straight through would show up in Output.
	std::uint8_t Input[32] = {1, 2, 3};
	std::uint8_t Output[32] = {};
	EXPECT_THROW(pConnection->f_DecryptWithReadCipher(Input, Output, 32), NDvk::NNet::CExceptionNet);
	std::uint8_t const Zero[32] = {};
	EXPECT_EQ(0, std::memcmp(Output, Zero, sizeof(Output)));
}

TEST(XRSSLChannel, RefusalFlagOnLibraryFailuresOnly)
{
	// The peer answers the client's hello with bytes that are not TLS, or closes the connection.
	for (bool bGarbage : {true, false})
	{
		SCOPED_TRACE(bGarbage ? "not TLS" : "closed");
		WSADATA Data;
		WSAStartup(MAKEWORD(2, 2), &Data);
		SOCKET hListen = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in Address = {};
		Address.sin_family = AF_INET;
		Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		// The zeroed address has port 0, so the system chooses a port; getsockname then reads it
		// back into Address for the connect.
		bind(hListen, reinterpret_cast<sockaddr *>(&Address), sizeof(Address));
		listen(hListen, 1);
		int Length = sizeof(Address);
		getsockname(hListen, reinterpret_cast<sockaddr *>(&Address), &Length);

		NDvk::NThread::CEventAutoResetAggregate Event;
		NDvk::NNet::CNetAddress Target;
		Target.f_SetFromSocketAddress(&Address, sizeof(Address));
		NDvk::NNet::CSocket Socket;
		Socket.f_Connect(Target, Event);
		SOCKET hPeer = accept(hListen, nullptr, nullptr);

		NDvk::NPtr::TCUniquePointer<CXRSSL::CConnection> pConnection;
		CXRSSL::fs_CreateConnection(pConnection, CXRSSL::CSettings(), {}, {});
		pConnection->f_SetSocket(Socket.f_GetHandle());
		EXPECT_TRUE(pConnection->f_HasSocket());
		// The first step only sends the client's hello, so the peer has something to receive
		// before it answers.
		EXPECT_FALSE(pConnection->f_Handshake()); // the hello goes out
		char Hello[512];
		recv(hPeer, Hello, sizeof(Hello), 0);
		if (bGarbage)
			send(hPeer, "HTTP/1.0 400 Bad Request\r\n\r\n", 28, 0);
		else
			closesocket(hPeer);
		// Each step that has not failed yet waits up to 30 seconds for the socket event before the
		// next step.
		while (!pConnection->f_HasFailed())
		{
			ASSERT_FALSE(pConnection->f_Handshake());
			if (!pConnection->f_HasFailed())
				ASSERT_TRUE(Event.f_Wait(30000));
		}
		// Non-TLS bytes make the library fail and count as a refusal; a closed connection fails
		// without one.
		EXPECT_EQ(bGarbage ? 1u : 0u, pConnection->f_WasRefused());
		EXPECT_FALSE(pConnection->f_HasTrustError());
		CXRSSL::CConnection::fs_Destroy(pConnection);
		Socket.f_Close();
		// In the closed case hPeer was already closed above.
		if (bGarbage)
			closesocket(hPeer);
		closesocket(hListen);
		WSACleanup();
	}
}
