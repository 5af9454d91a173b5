// The user's interface language, from Windows.
#include "projects/xrcc/source/LocalizationTranslations.h"

#include <windows.h>

namespace NTranslate
{
	std::uint16_t fg_GetUserDefaultUILanguage()
	{
		return std::uint16_t(GetUserDefaultUILanguage());
	}
}
