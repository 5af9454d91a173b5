// The buffered channel's packet mode over a loopback connection: packets leave behind a 4-byte little-endian length,
// and arrive whole however the bytes are split on the way.
#include <winsock2.h>
#include <windows.h>

#include "projects/xrcc/source/XRSocketConnection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NDvk;

namespace
{
	std::string fg_LengthPrefix(std::uint32_t _Length)
	{
		std::string Prefix(4, '\0');
		for (int i = 0; i < 4; ++i)
			Prefix[size_t(i)] = char(_Length >> (8 * i));
		return Prefix;
	}

	// The channel in packet mode, connected to a blocking WinSock socket of the test on loopback.
	class XRSocketConnectionPackets : public ::testing::Test
	{
	protected:
		static void SetUpTestSuite()
		{
			WSADATA Data;
			WSAStartup(MAKEWORD(2, 2), &Data);
		}

		void SetUp() override
		{
			m_hListen = socket(AF_INET, SOCK_STREAM, 0);
			sockaddr_in Address = {};
			Address.sin_family = AF_INET;
			Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			ASSERT_EQ(0, bind(m_hListen, reinterpret_cast<sockaddr *>(&Address), sizeof(Address)));
			ASSERT_EQ(0, listen(m_hListen, 1));
			int Length = sizeof(Address);
			getsockname(m_hListen, reinterpret_cast<sockaddr *>(&Address), &Length);
			ASSERT_EQ(1, m_Channel.f_Connect(NStr::CStr("127.0.0.1"), ntohs(Address.sin_port), m_Event)) << m_Channel.m_LastError.f_GetStr();
			m_hPeer = accept(m_hListen, nullptr, nullptr);
			ASSERT_NE(INVALID_SOCKET, m_hPeer);
			m_Channel.m_bLineMode = 0;
		}

		void TearDown() override
		{
			if (m_hPeer != INVALID_SOCKET)
				closesocket(m_hPeer);
			closesocket(m_hListen);
		}

		void f_PeerSend(std::string const &_Bytes)
		{
			for (size_t Done = 0; Done < _Bytes.size();)
			{
				int Sent = send(m_hPeer, _Bytes.data() + Done, int(_Bytes.size() - Done), 0);
				ASSERT_GT(Sent, 0);
				Done += size_t(Sent);
			}
		}

		std::string f_PeerReceive(size_t _Count)
		{
			std::string Bytes;
			while (Bytes.size() < _Count)
			{
				char Buffer[4096];
				int Read = recv(m_hPeer, Buffer, int(std::min(sizeof(Buffer), _Count - Bytes.size())), 0);
				if (Read <= 0)
					break;
				Bytes.append(Buffer, size_t(Read));
			}
			return Bytes;
		}

		// Polls until a packet is complete; "<none>" when none came.
		std::string f_NextPacket()
		{
			for (int i = 0; i < 20000; ++i)
			{
				std::uint8_t const *pData = nullptr;
				mint Length = 0;
				if (m_Channel.f_ReceiveLine(pData, Length))
					return std::string(reinterpret_cast<char const *>(pData), size_t(Length));
				if (!m_Channel.m_LastError.f_IsEmpty())
					break;
				Sleep(1);
			}
			return "<none>";
		}

		// Polls until the channel has taken _Total bytes from the socket; false when they did not come.
		bool f_WaitReceived(mint _Total)
		{
			for (int i = 0; i < 20000 && m_Channel.m_TotalReceived < _Total; ++i)
			{
				std::uint8_t const *pData = nullptr;
				mint Length = 0;
				EXPECT_EQ(0, m_Channel.f_ReceiveLine(pData, Length));
				if (m_Channel.m_TotalReceived < _Total)
					Sleep(1);
			}
			return m_Channel.m_TotalReceived == _Total;
		}

		SOCKET m_hListen = INVALID_SOCKET;
		SOCKET m_hPeer = INVALID_SOCKET;
		NThread::CEventAutoResetAggregate m_Event;
		CXRSocketConnection m_Channel;
	};
}

TEST_F(XRSocketConnectionPackets, SentPacketsCarryTheirLength)
{
	std::string Large(100000, '\0');
	for (size_t i = 0; i < Large.size(); ++i)
		Large[i] = char(i * 7 + i / 251);
	for (std::string const &Payload : {std::string("hello"), std::string(), Large})
	{
		ASSERT_EQ(1, m_Channel.f_Send(Payload.data(), mint(Payload.size())));
		// A socket that took only part goes on with the rest when it can.
		std::string Received = f_PeerReceive(4);
		for (int i = 0; i < 20000 && Received.size() < 4 + Payload.size(); ++i)
		{
			bool bPartial = false;
			EXPECT_EQ(1, m_Channel.f_Flush(bPartial));
			Received += f_PeerReceive(std::min<size_t>(4096, 4 + Payload.size() - Received.size()));
		}
		EXPECT_EQ(Received, fg_LengthPrefix(std::uint32_t(Payload.size())) + Payload) << Payload.size();
	}
}

TEST_F(XRSocketConnectionPackets, PacketsArriveWholeHoweverTheBytesAreSplit)
{
	std::string Large(70000, '\0'); // more than one step of the line buffer
	for (size_t i = 0; i < Large.size(); ++i)
		Large[i] = char(i % 253);

	// The length prefix in two parts: nothing is handed out until the whole packet is there.
	std::string First = fg_LengthPrefix(5) + "hello";
	f_PeerSend(First.substr(0, 2));
	ASSERT_TRUE(f_WaitReceived(2));
	f_PeerSend(First.substr(2, 4));
	ASSERT_TRUE(f_WaitReceived(6));
	f_PeerSend(First.substr(6));
	EXPECT_EQ(f_NextPacket(), "hello");

	// An empty packet, a large one and a small one in one go.
	f_PeerSend(fg_LengthPrefix(0) + fg_LengthPrefix(std::uint32_t(Large.size())) + Large + fg_LengthPrefix(3) + "end");
	EXPECT_EQ(f_NextPacket(), "");
	EXPECT_EQ(f_NextPacket(), Large);
	EXPECT_EQ(f_NextPacket(), "end");
	EXPECT_EQ(m_Channel.m_TotalReceived, mint(First.size() + 4 + 4 + Large.size() + 4 + 3));
}

TEST_F(XRSocketConnectionPackets, LengthAboveTheLimitIsRefused)
{
	f_PeerSend(fg_LengthPrefix(std::uint32_t(CXRSocketConnection::mc_MaxPacketLength + 1)));
	EXPECT_EQ(f_NextPacket(), "<none>");
	EXPECT_EQ(std::string(m_Channel.m_LastError.f_GetStr()), "Packet length exceeds the limit");
}
