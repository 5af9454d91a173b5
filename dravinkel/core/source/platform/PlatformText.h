#pragma once
// Text conversion at the Windows boundary: UTF-8 strings inside the framework, UTF-16 for every system call.
// Conversions go through the lenient decoders of Encoding.h, so they never fail and never throw for bad input.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/Encoding.h"
#include "dravinkel/string/source/Str.h"

#include <type_traits>

namespace NDvk::NSys
{
	// A string of kind t_CDest holding _Length units of _pText converted to its character type (a UTF-16 source
	// loses a leading U+FEFF, a UTF-8 source its byte-order mark). An empty source gives the empty string.
	template <typename t_CDest, typename t_CChar>
	t_CDest fg_ConvertStr(t_CChar const *_pText, mint _Length)
	{
		t_CDest Result;
		if (!_pText || _Length <= 0 || !*_pText)
			return Result;
		using CDestChar = typename t_CDest::CChar;
		if constexpr (std::is_same_v<CDestChar, t_CChar>)
			Result.f_SetStr(_pText, _Length);
		else
		{
			mint Needed = NStr::fg_ConvertText(static_cast<CDestChar *>(nullptr), 0, _pText, _Length);
			if (Needed <= 0)
				return Result;
			CDestChar *pBuffer = Result.f_GetWriteBuffer(Needed);
			mint Written = NStr::fg_ConvertText(pBuffer, Needed + 1, _pText, _Length);
			Result.fp_FinishWrite(Written);
		}
		return Result;
	}

	// The same from a zero-terminated text.
	template <typename t_CDest, typename t_CChar>
	t_CDest fg_ConvertStr(t_CChar const *_pText)
	{
		return fg_ConvertStr<t_CDest>(_pText, _pText ? NStr::fg_TextLen(_pText) : 0);
	}

	// The same from another string of any kind.
	template <typename t_CDest, typename t_CSourceTraits>
	t_CDest fg_ConvertStr(NStr::TCStr<t_CSourceTraits> const &_Source)
	{
		if constexpr (std::is_same_v<t_CDest, NStr::TCStr<t_CSourceTraits>>)
			return _Source;
		else
			return fg_ConvertStr<t_CDest>(_Source.f_GetStr(), _Source.f_GetLen());
	}

	// UTF-16 copy of a UTF-8 string on the same heap family, for a system call.
	inline NStr::CWStr fg_ToWide(NStr::CStr const &_Text)
	{
		return fg_ConvertStr<NStr::CWStr>(_Text);
	}
	inline NStr::CWStrNonTracked fg_ToWide(NStr::CStrNonTracked const &_Text)
	{
		return fg_ConvertStr<NStr::CWStrNonTracked>(_Text);
	}
	inline NStr::CStr fg_ToUTF8(wchar_t const *_pText)
	{
		return fg_ConvertStr<NStr::CStr>(_pText);
	}
}
