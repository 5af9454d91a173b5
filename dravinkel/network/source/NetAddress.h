#pragma once
// A network address as the socket layer hands it to Windows: its kind and the bytes of the matching socket address
// structure (sockaddr_in for IPv4, sockaddr_in6 for IPv6).
#include "dravinkel/core/source/Config.h"
#include "dravinkel/container/source/Vector.h"

#include <cstdint>

namespace NDvk::NNet
{
	class CNetAddress
	{
	public:
		static constexpr std::uint32_t mc_Kind_None = 0;
		static constexpr std::uint32_t mc_Kind_IPv4 = 1;
		static constexpr std::uint32_t mc_Kind_IPv6 = 2;

		CNetAddress() = default;

		/// Builds from a socket address of family AF_INET (16 bytes) or AF_INET6 (28 bytes); any other family or a
		/// short buffer leaves kind 0.
		void f_SetFromSocketAddress(void const *_pAddress, mint _Length);
		/// Builds from 4 address bytes (kind 1) or 16 address bytes (kind 2) and a port in host byte order.
		void f_SetIPv4(std::uint8_t const (&_Address)[4], std::uint16_t _Port);
		void f_SetIPv6(std::uint8_t const (&_Address)[16], std::uint16_t _Port);
		/// Sets the port (host byte order) of an IPv4 or IPv6 address; nothing for kind 0.
		void f_SetPort(std::uint16_t _Port);
		/// The port in host byte order; 0 for kind 0.
		std::uint16_t f_GetPort() const;

		std::uint32_t f_GetKind() const noexcept
		{
			return m_Kind;
		}
		/// The socket address bytes and their count (0 for kind 0).
		void const *f_GetSocketAddress() const noexcept
		{
			return m_Address.f_GetArray();
		}
		mint f_GetSocketAddressLength() const noexcept
		{
			return m_Address.f_GetLen();
		}

		bool operator==(CNetAddress const &_Other) const;

		std::uint32_t m_Kind = mc_Kind_None;
		NContainer::TCVector<std::uint8_t> m_Address;
	};
}
