#pragma once
// Identifier of a translation: a Windows language identifier and an optional custom name of a customised
// translation. Order: low byte of the language, its high byte, then the custom name, so all sublanguages of one
// primary language are neighbours.
#include "projects/xrcc/source/LocalizationLocaleTable.h"

#include "dravinkel/string/source/Format.h"
#include "dravinkel/string/source/FormatNumberParse.h"
#include "dravinkel/string/source/Str.h"

#include <compare>
#include <cstdint>
#include <cstring>

namespace NTranslate
{
	struct CTranslationID
	{
		std::uint16_t m_LanguageID = 0;
		NDvk::NStr::CStr m_CustomID;

		// "0x0809", or "0x0809.Custom".
		NDvk::NStr::CStr f_GetText() const
		{
			if (m_CustomID.f_IsEmpty())
				return NDvk::NStr::fg_Format("0x{nfh,sz4,sf0}", std::uint32_t(m_LanguageID));
			return NDvk::NStr::fg_Format("0x{nfh,sz4,sf0}.{}", std::uint32_t(m_LanguageID), m_CustomID);
		}

		// The language's native name, followed by " (custom id)" when there is one; empty for an unknown language
		// without a custom id.
		NDvk::NStr::CStr f_GetDisplayName() const
		{
			NDvk::NStr::CStr Name = fg_GetLanguageNativeName(m_LanguageID);
			if (m_CustomID.f_IsEmpty())
				return Name;
			return NDvk::NStr::fg_Format("{} ({})", Name, m_CustomID);
		}

		// The part before the first "." (whitespace trimmed) read leniently as an integer (radix prefixes allowed,
		// 0 when unreadable), its low 16 bits the language; the rest the custom name.
		static CTranslationID fs_FromText(NDvk::NStr::CStr const &_Text)
		{
			CTranslationID ID;
			char const *pText = _Text.f_GetStr();
			char const *pDot = std::strchr(pText, '.');
			NDvk::NStr::CStr Language;
			Language.f_SetStr(pText, pDot ? pDot - pText : _Text.f_GetLen());
			Language.f_TrimLeft();
			Language.f_TrimRight();
			char const *pCursor = Language.f_GetStr();
			ID.m_LanguageID = std::uint16_t(NDvk::NStr::fg_StrToInt(pCursor, 0, nullptr, true));
			if (pDot)
				ID.m_CustomID = NDvk::NStr::CStr(pDot + 1);
			return ID;
		}

		bool operator==(CTranslationID const &_Other) const
		{
			return m_LanguageID == _Other.m_LanguageID && m_CustomID == _Other.m_CustomID;
		}

		std::strong_ordering operator<=>(CTranslationID const &_Other) const
		{
			if (auto Order = (m_LanguageID & 0xFF) <=> (_Other.m_LanguageID & 0xFF); Order != 0)
				return Order;
			if (auto Order = (m_LanguageID >> 8) <=> (_Other.m_LanguageID >> 8); Order != 0)
				return Order;
			return m_CustomID <=> _Other.m_CustomID;
		}
	};

	// The base translation every other translation extends: English (United Kingdom).
	inline constexpr std::uint16_t mc_BaseLanguageID = 0x0809;
}
