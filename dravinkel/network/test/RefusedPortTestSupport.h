#pragma once
// A loopback port that refuses every connection for as long as a test holds it.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <cstdint>

namespace NNetworkTest
{
	/// Keeps a TCP port of 127.0.0.1 bound and never listening from construction to destruction: a connect to it is
	/// refused, and no other socket of the machine can be given the port meanwhile. A port that was only freed (a
	/// server that stopped, a socket bound and closed) is not enough: the next program that binds one may be given
	/// it. The bind is exclusive, so that a Windows socket asking to share the address cannot take the port either
	/// (under Wine a native Linux program that asks to share it still can: Wine shares every TCP socket's address).
	/// A port that cannot be held fails the test; f_GetPort() then answers 0.
	class CRefusedPort
	{
	public:
		CRefusedPort()
		{
			WSADATA Data;
			mp_bStarted = WSAStartup(MAKEWORD(2, 2), &Data) == 0;
			mp_hSocket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
			BOOL bExclusive = TRUE;
			sockaddr_in Address = {};
			Address.sin_family = AF_INET;
			Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			int Length = sizeof(Address);
			if (mp_hSocket == INVALID_SOCKET
				|| setsockopt(mp_hSocket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<char const *>(&bExclusive), sizeof(bExclusive)) != 0
				|| bind(mp_hSocket, reinterpret_cast<sockaddr const *>(&Address), sizeof(Address)) != 0
				|| getsockname(mp_hSocket, reinterpret_cast<sockaddr *>(&Address), &Length) != 0)
			{
				ADD_FAILURE() << "no loopback port could be held for refused connections: WinSock error " << WSAGetLastError();
				return;
			}
			mp_Port = ntohs(Address.sin_port);
		}
		~CRefusedPort()
		{
			if (mp_hSocket != INVALID_SOCKET)
				closesocket(mp_hSocket);
			if (mp_bStarted)
				WSACleanup();
		}
		CRefusedPort(CRefusedPort const &) = delete;
		CRefusedPort &operator=(CRefusedPort const &) = delete;

		std::uint16_t f_GetPort() const
		{
			return mp_Port;
		}

	private:
		SOCKET mp_hSocket = INVALID_SOCKET;
		std::uint16_t mp_Port = 0;
		bool mp_bStarted = false;
	};
}
