// The packet layer against a peer that speaks WinSock directly and frames and enciphers with the test's own code.
#include "projects/xrcc/source/XRSecureSocket.h"

#include "dravinkel/thread/source/EventAggregate.h"

#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <string>
#include <vector>

using namespace NDvk;
using NXRCC::CXRRijndael;
using NXRCC::CXRSecureSocket;

namespace
{
	using CByteVector = std::vector<std::uint8_t>;

	// Builds a 32-byte key whose byte i is the seed plus 7 times i, cut to a byte; seed 5 gives 5,
	// 12, 19 and so on. The same seed always gives the same key, so the socket's cipher and the
	// peer's cipher match.
	CByteVector fg_Key(std::uint8_t _Seed)
	{
		CByteVector Key(32);
		for (size_t i = 0; i < Key.size(); ++i)
			Key[i] = std::uint8_t(_Seed + 7 * i);
		return Key;
	}

	// Byte i is the seed plus 3 times i, cut to a byte. Payloads with different seeds differ, so
	// packets handed back in the wrong order or truncated show up in the comparisons.
	CByteVector fg_Payload(size_t _Length, std::uint8_t _Seed)
	{
		CByteVector Payload(_Length);
		for (size_t i = 0; i < _Length; ++i)
			Payload[i] = std::uint8_t(_Seed + i * 3);
		return Payload;
	}

	// The peer's framing: header {L, flag, padding}, payload, zero padding; mode 1 pads header and payload to whole
	// blocks, mode 0 enciphered pads the payload alone.
	CByteVector fg_Frame(CByteVector const &_Payload, int _Mode, bool _bEncipher)
	{
		// Mode 1 enciphers every packet, so the flag is forced on whatever the caller asked.
		bool bEncipher = _bEncipher || _Mode == 1;
		size_t Padding = 0;
		if (bEncipher)
		{
			// Mode 1 counts the 6-byte header toward the block, while mode 0 counts the payload
			// alone. For example, mode 1 with a 100-byte payload gives (100+6)%32 = 10, so the
			// padding is 22 and the frame is 128 bytes. Mode 0 enciphered with 10 bytes gives 22
			// of padding and a 32-byte body.
			size_t Rest = (_Payload.size() + (_Mode == 1 ? 6 : 0)) % 32;
			Padding = Rest ? 32 - Rest : 0;
		}
		// The length counts payload plus padding but not the 6 header bytes. It is written
		// little-endian into bytes 0 to 3.
		std::uint32_t Length = std::uint32_t(_Payload.size() + Padding);
		CByteVector Frame = {std::uint8_t(Length), std::uint8_t(Length >> 8), std::uint8_t(Length >> 16), std::uint8_t(Length >> 24),
			std::uint8_t(bEncipher ? 1 : 0), std::uint8_t(Padding)};
		Frame.insert(Frame.end(), _Payload.begin(), _Payload.end());
		Frame.resize(Frame.size() + Padding, 0);
		return Frame;
	}

	// Stands in as the remote end: a loopback listener plus one accepted socket, driven with
	// blocking WinSock calls. The constructor starts WinSock and the destructor closes both
	// sockets before cleaning it up.
	class CPeer
	{
	public:
		CPeer()
		{
			WSADATA Data;
			WSAStartup(MAKEWORD(2, 2), &Data);
			m_hListen = socket(AF_INET, SOCK_STREAM, 0);
			sockaddr_in Address = {};
			Address.sin_family = AF_INET;
			// The port stays 0 from the zero initialisation, so bind takes a free port.
			// getsockname then reads that port back into m_Address.
			Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			bind(m_hListen, reinterpret_cast<sockaddr *>(&Address), sizeof(Address));
			listen(m_hListen, 4);
			int Length = sizeof(Address);
			getsockname(m_hListen, reinterpret_cast<sockaddr *>(&Address), &Length);
			m_Address.f_SetFromSocketAddress(&Address, sizeof(Address));
		}
		~CPeer()
		{
			closesocket(m_hPeer);
			closesocket(m_hListen);
			WSACleanup();
		}

		// Connects the socket under test and accepts it.
		void f_Connect(CXRSecureSocket &_Socket)
		{
			// The report callback signals m_Event. The wait loop below and f_Read both sleep on
			// that event, so it is their only wake-up.
			ASSERT_EQ(1, _Socket.f_Connect(m_Address, [this](std::uint32_t) { m_Event.f_Signal(); }));
			m_hPeer = accept(m_hListen, nullptr, nullptr);
			ASSERT_NE(INVALID_SOCKET, m_hPeer);
			// Report flags are taken and cleared on each call, so the loop keeps waiting until one
			// batch contains Connected. Each wait is bounded at 30 seconds.
			while (!(_Socket.f_TakeReportFlags() & CXRSecureSocket::CSocketContext::mc_Report_Connected))
				ASSERT_TRUE(m_Event.f_Wait(30000));
		}
		void f_Send(std::uint8_t const *_pData, size_t _Length)
		{
			while (_Length > 0)
			{
				// send may take only part of the data, so the pointer and remaining count advance
				// by what was sent.
				int Sent = send(m_hPeer, reinterpret_cast<char const *>(_pData), int(_Length), 0);
				ASSERT_GT(Sent, 0);
				_pData += Sent;
				_Length -= size_t(Sent);
			}
		}
		CByteVector f_Receive(size_t _Length)
		{
			CByteVector Bytes(_Length);
			size_t Done = 0;
			while (Done < _Length)
			{
				int Read = recv(m_hPeer, reinterpret_cast<char *>(Bytes.data() + Done), int(_Length - Done), 0);
				// On close or error the loop stops early and the shorter vector is returned.
				// Callers detect this by checking the size.
				if (Read <= 0)
					break;
				Done += size_t(Read);
			}
			Bytes.resize(Done);
			return Bytes;
		}
		// The next packet the socket under test completes; false once it failed.
		bool f_Read(CXRSecureSocket &_Socket, CByteVector &o_Payload)
		{
			// A buffered packet is taken before the failed phase is checked, and both happen
			// before any wait. This way a packet that is already complete is never missed while
			// waiting on an event that has already fired.
			for (;;)
			{
				CXRSecureSocket::CPacket Packet;
				if (_Socket.fp_ReadPackets(Packet))
				{
					o_Payload.assign(Packet.m_pData, Packet.m_pData + Packet.m_Length);
					return true;
				}
				if (_Socket.f_GetPhase() == CXRSecureSocket::mc_Phase_Failed)
					return false;
				if (!m_Event.f_Wait(30000))
				{
					ADD_FAILURE() << "no packet arrived";
					return false;
				}
			}
		}

		SOCKET m_hListen = INVALID_SOCKET;
		SOCKET m_hPeer = INVALID_SOCKET;
		NNet::CNetAddress m_Address;
		NThread::CEventAutoResetAggregate m_Event;
	};

	// Members are built in declaration order, so the peer's listener exists before the constructor
	// body connects. Both ciphers get the same key, and each keeps its own chaining state.
	struct CConnected
	{
		CPeer m_Peer;
		CXRSecureSocket m_Socket{nullptr, 0};
		CXRRijndael m_Cipher;
		CXRRijndael m_PeerCipher;

		CConnected(int _Mode, std::int64_t _MaxBody = 0x2000000)
			: m_Socket(nullptr, _MaxBody)
		{
			m_Peer.f_Connect(m_Socket);
			// A block length of 32 matches the 32-byte padding that fg_Frame and the expected
			// cases use.
			m_Socket.f_SetBlockLength(32);
			m_Socket.f_SetMode(std::uint32_t(_Mode));
			CByteVector Key = fg_Key(5);
			m_Cipher.f_MakeKey(Key.data());
			m_PeerCipher.f_MakeKey(Key.data());
			m_Socket.f_SetCipher(&m_Cipher);
		}
	};
}

TEST(XRSecureSocket, SentPacketsCarryTheHeaderPaddingAndCipherOfTheirMode)
{
	struct CCase
	{
		int m_Mode;
		bool m_bEncipher;
		size_t m_Payload;
		std::uint32_t m_ExpectedBody;
		std::uint8_t m_ExpectedPadding;
	};
	// The expected body is payload plus padding. For mode 1 with a 26-byte payload, 26+6 is
	// exactly one 32-byte block, so there is no padding.
	CCase const Cases[] = {
		{0, false, 0, 0, 0},     // empty payload: a bare header
		{0, false, 45, 45, 0},   // plain
		{0, true, 32, 32, 0},    // body enciphered, header plain, no padding
		{0, true, 10, 32, 22},   // body padded to a block
		{1, false, 100, 122, 22}, // whole packet: 128 bytes
		{1, false, 26, 26, 0},   // exactly one block
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(testing::Message() << "mode " << Case.m_Mode << " encipher " << Case.m_bEncipher << " payload " << Case.m_Payload);
		CConnected Pair(Case.m_Mode);
		CByteVector Payload = fg_Payload(Case.m_Payload, 9);
		// Two packets: the chain of mode 1 runs on from the first to the second.
		for (int Round = 0; Round < 2; ++Round)
		{
			ASSERT_EQ(1, Pair.m_Socket.f_SendPacket(Payload.data(), mint(Payload.size()), Case.m_bEncipher));
			// Asks for exactly header plus body. A short read from a closed or slow socket then
			// fails the size check.
			CByteVector Wire = Pair.m_Peer.f_Receive(6 + Case.m_ExpectedBody);
			ASSERT_EQ(6 + Case.m_ExpectedBody, Wire.size());
			// Mode 1 deciphers the whole wire in CBC. Mode 0 deciphers only the body, in ECB,
			// leaving the header plain. An empty body has nothing to decipher.
			if (Case.m_Mode == 1)
				Pair.m_PeerCipher.f_Decrypt(Wire.data(), Wire.data(), Wire.size(), CXRRijndael::mc_Mode_CBC);
			else if (Case.m_bEncipher && Case.m_ExpectedBody > 0)
				Pair.m_PeerCipher.f_Decrypt(Wire.data() + 6, Wire.data() + 6, Case.m_ExpectedBody, CXRRijndael::mc_Mode_ECB);
			std::uint32_t Body = std::uint32_t(Wire[0]) | std::uint32_t(Wire[1]) << 8 | std::uint32_t(Wire[2]) << 16 | std::uint32_t(Wire[3]) << 24;
			EXPECT_EQ(Case.m_ExpectedBody, Body);
			EXPECT_EQ(Case.m_bEncipher || Case.m_Mode == 1 ? 1 : 0, Wire[4]);
			EXPECT_EQ(Case.m_ExpectedPadding, Wire[5]);
			// Only the payload part of the body is compared; the padding bytes are not checked.
			EXPECT_EQ(Payload, CByteVector(Wire.begin() + 6, Wire.begin() + 6 + std::ptrdiff_t(Payload.size())));
		}
		// Both rounds are counted, and nothing left queued means each send went out at once.
		EXPECT_EQ(2, Pair.m_Socket.m_nSentPackets);
		EXPECT_EQ(0, Pair.m_Socket.m_nQueuedPackets);
	}
}

TEST(XRSecureSocket, PacketsSplitAndJoinedAtEveryByteBoundaryReassemble)
{
	struct CCase
	{
		int m_Mode;
		bool m_bEncipher;
	};
	for (CCase Case : {CCase{0, false}, CCase{0, true}, CCase{1, false}})
	{
		SCOPED_TRACE(testing::Message() << "mode " << Case.m_Mode << " encipher " << Case.m_bEncipher);
		CConnected Pair(Case.m_Mode);
		CByteVector First = fg_Payload(40, 1);
		// An empty payload frames differently per mode. Plain mode 0 gives a bare header.
		// Enciphered mode 0 has zero padding, so it stays a bare header and is not enciphered.
		// Mode 1 gives 26 bytes of padding, making one 32-byte block.
		CByteVector Second = fg_Payload(0, 2);
		CByteVector Third = fg_Payload(70, 3);
		CByteVector Stream;
		for (CByteVector const *pPayload : {&First, &Second, &Third})
		{
			CByteVector Frame = fg_Frame(*pPayload, Case.m_Mode, Case.m_bEncipher);
			if (Case.m_Mode == 1)
				Pair.m_PeerCipher.f_Encrypt(Frame.data(), Frame.data(), Frame.size(), CXRRijndael::mc_Mode_CBC);
			else if (Case.m_bEncipher && Frame.size() > 6)
				Pair.m_PeerCipher.f_Encrypt(Frame.data() + 6, Frame.data() + 6, Frame.size() - 6, CXRRijndael::mc_Mode_ECB);
			Stream.insert(Stream.end(), Frame.begin(), Frame.end());
		}
		// Mode 1 chains: every split point needs its own stream; the peer enciphers it once per split, with a new key.
		for (size_t Split = 1; Split < Stream.size(); ++Split)
		{
			SCOPED_TRACE(Split);
			CByteVector Sent = Stream;
			if (Case.m_Mode == 1)
			{
				CByteVector Key = fg_Key(5);
				// The stream is enciphered only once. Re-keying the socket's cipher lets the same
				// stream be deciphered again from its start for every split.
				Pair.m_Cipher.f_MakeKey(Key.data());
			}
			Pair.m_Peer.f_Send(Sent.data(), Split);
			CXRSecureSocket::CPacket Packet;
			std::vector<CByteVector> Received;
			// Whatever is complete after the first part is taken now; the rest after the second part.
			while (Pair.m_Socket.fp_ReadPackets(Packet))
				Received.emplace_back(Packet.m_pData, Packet.m_pData + Packet.m_Length);
			Pair.m_Peer.f_Send(Sent.data() + Split, Sent.size() - Split);
			// Waits until all three packets are in, counting any taken before the second part was
			// sent.
			while (Received.size() < 3)
			{
				CByteVector Payload;
				ASSERT_TRUE(Pair.m_Peer.f_Read(Pair.m_Socket, Payload)) << Pair.m_Socket.f_GetErrorText().f_GetStr();
				Received.push_back(Payload);
			}
			EXPECT_EQ(First, Received[0]);
			EXPECT_EQ(Second, Received[1]);
			EXPECT_EQ(Third, Received[2]);
		}
	}
}

TEST(XRSecureSocket, BodyLengthAtTheMaximumFailsAndOneLessIsAccepted)
{
	for (std::uint32_t Body : {63u, 64u})
	{
		// With a maximum body of 64, a 64-byte body fails and 63 passes, so the limit itself is
		// refused.
		CConnected Pair(0, 64);
		CByteVector Frame = fg_Frame(fg_Payload(Body, 4), 0, false);
		Pair.m_Peer.f_Send(Frame.data(), Frame.size());
		CByteVector Payload;
		bool bRead = Pair.m_Peer.f_Read(Pair.m_Socket, Payload);
		EXPECT_EQ(Body == 63, bRead) << Body;
		if (Body == 64)
		{
			EXPECT_EQ(CXRSecureSocket::mc_Phase_Failed, Pair.m_Socket.f_GetPhase());
			EXPECT_STREQ("Packet size too large", Pair.m_Socket.f_GetErrorText().f_GetStr());
		}
		else
			EXPECT_EQ(63u, Payload.size());
	}
}

TEST(XRSecureSocket, HeadersThatDescribeNoPacketFailTheSocket)
{
	struct CCase
	{
		char const *m_pName;
		int m_Mode;
		bool m_bCipher;
		CByteVector m_Header;
		char const *m_pError;
	};
	CCase const Cases[] = {
		{"padding beyond the body", 0, true, {32, 0, 0, 0, 1, 40}, "Invalid packet header"},
		{"enciphered body of no whole blocks", 0, true, {20, 0, 0, 0, 1, 0}, "Invalid packet header"},
		{"enciphered packet without a cipher", 0, false, {32, 0, 0, 0, 1, 0}, "No Rijndael"},
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		CConnected Pair(Case.m_Mode);
		if (!Case.m_bCipher)
			Pair.m_Socket.f_SetCipher(nullptr);
		CByteVector Wire = Case.m_Header;
		// Sixty-four bytes of body follow, so the whole declared packet is present and the failure
		// comes from the header alone.
		Wire.resize(Wire.size() + 64, 0);
		Pair.m_Peer.f_Send(Wire.data(), Wire.size());
		CByteVector Payload;
		EXPECT_FALSE(Pair.m_Peer.f_Read(Pair.m_Socket, Payload));
		EXPECT_EQ(CXRSecureSocket::mc_Phase_Failed, Pair.m_Socket.f_GetPhase());
		EXPECT_STREQ(Case.m_pError, Pair.m_Socket.f_GetErrorText().f_GetStr());
	}

	// Mode 1: a deciphered header whose packet is not whole blocks.
	CConnected Pair(1);
	CByteVector Frame = fg_Frame(fg_Payload(26, 1), 1, false);
	// A length of 27 plus the 6-byte header is 33, which is not whole 32-byte blocks. The frame
	// itself is still one block, so its first block deciphers to this header.
	Frame[0] = 27;
	Pair.m_PeerCipher.f_Encrypt(Frame.data(), Frame.data(), Frame.size(), CXRRijndael::mc_Mode_CBC);
	Pair.m_Peer.f_Send(Frame.data(), Frame.size());
	CByteVector Payload;
	EXPECT_FALSE(Pair.m_Peer.f_Read(Pair.m_Socket, Payload));
	EXPECT_STREQ("Invalid packet header", Pair.m_Socket.f_GetErrorText().f_GetStr());
}

TEST(XRSecureSocket, SendingEncipheredWithoutCipherAndLoopback)
{
	// This socket is never connected. Sending enciphered without a cipher returns 0 and leaves the
	// error text set.
	CXRSecureSocket Socket(nullptr, 0);
	std::uint8_t Data[3] = {1, 2, 3};
	EXPECT_EQ(0, Socket.f_SendPacket(Data, 3, true));
	EXPECT_STREQ("No Rijndael", Socket.f_GetErrorText().f_GetStr());

	// Loopback keeps packets unframed and hands them back in order.
	Socket.f_SetLoopback(true);
	// In loopback the enciphered request succeeds even without a cipher. Packets come back in send
	// order, and a read with nothing queued returns 0.
	EXPECT_EQ(1, Socket.f_SendPacket(Data, 3, true));
	EXPECT_EQ(1, Socket.f_SendPacket(Data, 1, false));
	CXRSecureSocket::CPacket Packet;
	ASSERT_EQ(1, Socket.fp_ReadPackets(Packet));
	EXPECT_EQ(CByteVector(Data, Data + 3), CByteVector(Packet.m_pData, Packet.m_pData + Packet.m_Length));
	ASSERT_EQ(1, Socket.fp_ReadPackets(Packet));
	EXPECT_EQ(1, Packet.m_Length);
	EXPECT_EQ(0, Socket.fp_ReadPackets(Packet));
}
