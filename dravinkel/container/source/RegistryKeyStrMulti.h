#pragma once
// Key-string policy that keeps only what a node needs to be found: the key, its sequence among siblings and the
// quoting of key and value. The layout of the text is not kept, so a tree read with it is written back in the
// house layout. Every entry read becomes a child of its own, also when a sibling has the same key; siblings with
// equal keys stay in the order read.
#include "dravinkel/container/source/Registry.h"

namespace NDvk::NRegistry
{
	template <typename t_CKey, typename t_CText>
	class TCRegistryKeyStrMulti
	{
	public:
		t_CKey m_Key;
		std::uint32_t m_Sequence = 0;
		std::uint32_t m_ChildCounter = 0;
		// Bit 0 key quoted, bit 1 value quoted.
		std::uint8_t m_Quoted = 0;

		t_CKey const &f_GetKey() const { return m_Key; }
		std::uint32_t f_GetSequence() const { return m_Sequence; }
		bool f_IsKeyQuoted() const { return (m_Quoted & 1) != 0; }
		bool f_IsValueQuoted() const { return (m_Quoted & 2) != 0; }

		bool f_HasText(std::uint32_t) const { return false; }
		t_CText const &f_GetText(std::uint32_t) const
		{
			static t_CText const s_Empty;
			return s_Empty;
		}

		void fp_SetLocation(t_CKey const &, std::uint32_t) {}
		void fp_SetQuoted(bool _bKey, bool _bValue) { m_Quoted = std::uint8_t((_bKey ? 1 : 0) | (_bValue ? 2 : 0)); }
		void fp_SetText(std::uint32_t, t_CText const &) {}
	};

	// UTF-8 keys and values whose repeated keys each keep a child of their own.
	using CRegistryKeyStrMulti = TCRegistryKeyStrMulti<NStr::CStr, NStr::CStr>;
	using CRegistryMulti = TCRegistry<NStr::CStr, NStr::CStr, CRegistryKeyStrMulti, 0>;
}
