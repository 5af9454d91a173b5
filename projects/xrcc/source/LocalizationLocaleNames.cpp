/*
 * Scans the locale table in order, comparing only the low 16 bits of each row's identifier.
 */
#include "projects/xrcc/source/LocalizationLocaleTable.h"

namespace NTranslate
{
	NDvk::NStr::CStr fg_GetLanguageNativeName(std::uint16_t _LanguageID)
	{
		for (CLocaleRow const &Row : g_LocaleTable)
		{
			if (std::uint16_t(Row.m_LanguageID) == _LanguageID)
				return NDvk::NStr::CStr(Row.m_pNativeName);
		}
		return NDvk::NStr::CStr();
	}
}
