/*
 * Fills and reads a CNetAddress whose byte vector holds a raw sockaddr_in or sockaddr_in6. Every
 * setter goes through fg_Prepare, which keeps the kind in step with the buffer length and zeroes
 * it before the structure is copied in. The port accessors then read and write the bytes at offset
 * 2 directly, and equality compares kind, length and bytes.
 */
#include "dravinkel/network/source/NetAddress.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace NDvk::NNet
{
	namespace
	{
		// The record is rewritten in place when the kind stays; another kind gets a fresh buffer.
		std::uint8_t *fg_Prepare(CNetAddress &_Address, std::uint32_t _Kind, mint _Length)
		{
			// The vector is reallocated only when kind or length differ; setting a second IPv4
			// address reuses the same 16 bytes.
			if (_Address.m_Kind != _Kind || _Address.m_Address.f_GetLen() != _Length)
			{
				_Address.m_Address.f_Clear();
				_Address.m_Address.f_SetLen(_Length);
			}
			_Address.m_Kind = _Kind;
			std::memset(_Address.m_Address.f_GetArray(), 0, umint(_Length));
			return _Address.m_Address.f_GetArray();
		}
	}

	void CNetAddress::f_SetFromSocketAddress(void const *_pAddress, mint _Length)
	{
		auto const *pFamily = static_cast<sockaddr const *>(_pAddress);
		// The family is checked before the length, and only the structure's own size is copied, so
		// a longer buffer is accepted and its tail ignored.
		if (pFamily && pFamily->sa_family == AF_INET && _Length >= mint(sizeof(sockaddr_in)))
			std::memcpy(fg_Prepare(*this, mc_Kind_IPv4, sizeof(sockaddr_in)), _pAddress, sizeof(sockaddr_in));
		else if (pFamily && pFamily->sa_family == AF_INET6 && _Length >= mint(sizeof(sockaddr_in6)))
			std::memcpy(fg_Prepare(*this, mc_Kind_IPv6, sizeof(sockaddr_in6)), _pAddress, sizeof(sockaddr_in6));
		else
		{
			// A null pointer, another family or a short buffer all leave an empty kind-0 address
			// rather than keeping the previous one.
			m_Kind = mc_Kind_None;
			m_Address.f_Clear();
		}
	}

	void CNetAddress::f_SetIPv4(std::uint8_t const (&_Address)[4], std::uint16_t _Port)
	{
		sockaddr_in Address = {};
		Address.sin_family = AF_INET;
		Address.sin_port = htons(_Port);
		std::memcpy(&Address.sin_addr, _Address, 4);
		std::memcpy(fg_Prepare(*this, mc_Kind_IPv4, sizeof(Address)), &Address, sizeof(Address));
	}

	void CNetAddress::f_SetIPv6(std::uint8_t const (&_Address)[16], std::uint16_t _Port)
	{
		sockaddr_in6 Address = {};
		Address.sin6_family = AF_INET6;
		Address.sin6_port = htons(_Port);
		std::memcpy(&Address.sin6_addr, _Address, 16);
		std::memcpy(fg_Prepare(*this, mc_Kind_IPv6, sizeof(Address)), &Address, sizeof(Address));
	}

	void CNetAddress::f_SetPort(std::uint16_t _Port)
	{
		// Both structures keep the port right after the 16-bit family.
		if (m_Kind == mc_Kind_None || m_Address.f_GetLen() < 4)
			return;
		// The port is stored in network order: 8080 (0x1F90) becomes the bytes 1F 90.
		std::uint16_t Port = htons(_Port);
		std::memcpy(m_Address.f_GetArray() + 2, &Port, 2);
	}

	std::uint16_t CNetAddress::f_GetPort() const
	{
		if (m_Kind == mc_Kind_None || m_Address.f_GetLen() < 4)
			return 0;
		std::uint16_t Port;
		std::memcpy(&Port, m_Address.f_GetArray() + 2, 2);
		return ntohs(Port);
	}

	bool CNetAddress::operator==(CNetAddress const &_Other) const
	{
		if (m_Kind != _Other.m_Kind || m_Address.f_GetLen() != _Other.m_Address.f_GetLen())
			return false;
		// Two kind-0 addresses compare equal; otherwise every byte of the structure counts, not
		// only address and port.
		return m_Address.f_GetLen() == 0 || std::memcmp(m_Address.f_GetArray(), _Other.m_Address.f_GetArray(), umint(m_Address.f_GetLen())) == 0;
	}
}
