#pragma once
// Collecting lines in one text (for example every failure of a tree deletion).
#include "dravinkel/string/source/Str.h"

namespace NDvk::NStr
{
	// Appends _Line to _Text, with "\r\n" in front when _Text is not empty.
	template <typename t_CTraits, typename t_CLine>
	void fg_AddLine(TCStr<t_CTraits> &_Text, t_CLine const &_Line)
	{
		if (!_Text.f_IsEmpty())
			_Text.f_AddStr("\r\n");
		_Text.f_AddStr(_Line);
	}
}
