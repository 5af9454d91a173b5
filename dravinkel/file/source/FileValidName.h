#pragma once
// The form of a text that Windows takes as one file or folder name.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/Str.h"

namespace NDvk::NFile
{
	/// Control characters (1 to 31) and <>:"/\|*? become "_"; a dot-separated part that is a reserved device name
	/// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, any letter case) gets "_" after it; a name ending in "." or " " gets "_"
	/// appended. The empty text stays empty. Never fails.
	NStr::CStr fg_MakeValidFileName(NStr::CStr const &_Text);
}
