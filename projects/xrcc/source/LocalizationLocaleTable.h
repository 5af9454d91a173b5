#pragma once
// The locales the program knows by Windows language identifier: English and native display names and the culture
// name, generated from the platform's culture data (tools/localetable), plus the debug pseudo-languages.
#include "dravinkel/string/source/Str.h"

#include <cstdint>

namespace NTranslate
{
	struct CLocaleRow
	{
		wchar_t const *m_pEnglishName;
		wchar_t const *m_pNativeName;
		std::uint32_t m_LanguageID;
		char const *m_pCultureName; // empty for the debug languages and a few legacy identifiers
	};

	inline constexpr std::uint32_t mc_LocaleTableSize = 260;
	extern CLocaleRow const g_LocaleTable[mc_LocaleTableSize];

	// The native name of the first row with the identifier, as UTF-8; empty when no row has it.
	NDvk::NStr::CStr fg_GetLanguageNativeName(std::uint16_t _LanguageID);
}
