#pragma once
// Texts cross the exported interface as zero-terminated UTF-16 (null counts as empty); the runtime keeps UTF-8.
#include "dravinkel/string/source/Str.h"

inline NDvk::NStr::CStr fg_Utf8(wchar_t const *_pText)
{
	if (!_pText)
		return NDvk::NStr::CStr();
	return NDvk::NStr::CStr(_pText);
}

inline NDvk::NStr::CWStr fg_Utf16(NDvk::NStr::CStr const &_Text)
{
	return NDvk::NStr::CWStr(_Text);
}
