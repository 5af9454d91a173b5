#pragma once
// Text helpers beside the formatter: case conversion of code-point strings (Latin-1 ranges, no locale), quoting
// with escapes and tab indentation for the registry text writer, byte-wise substring search and comparison with
// ASCII/Latin-1 folding, and a copy of a string into a block of its own.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/Str.h"

namespace NDvk::NStr
{
	/// Upper-cased copy of a code-point string: a-z and U+00E0-U+00FF move 32 down, up to the first 0 code point or
	/// the length. The source is not changed; the copy shares its block until something changes.
	TCStr<CStrTraits_CStr32> f_UpperCase(TCStr<CStrTraits_CStr32> const &_Str);
	TCStr<CStrTraits_CStr32NonTracked> f_UpperCase(TCStr<CStrTraits_CStr32NonTracked> const &_Str);
	/// Lower-cased copy: A-Z and U+00C0-U+00DF move 32 up; otherwise as f_UpperCase.
	TCStr<CStrTraits_CStr32> f_LowerCase(TCStr<CStrTraits_CStr32> const &_Str);
	TCStr<CStrTraits_CStr32NonTracked> f_LowerCase(TCStr<CStrTraits_CStr32NonTracked> const &_Str);

	/// The text in double quotes with backslash, double quote, CR, LF and tab escaped as \\ \" \r \n \t; every
	/// other byte is copied unchanged. An empty text gives two double quotes.
	CStr fg_EscapeStr(CStr const &_Text);

	/// Appends _nTabs tab characters in place (none for _nTabs <= 0); an empty result leaves the empty string.
	void fg_AppendTabs(CStr &io_Str, mint _nTabs);

	/// Byte index of the first occurrence of _pPattern in _pText; -1 when there is none or either is empty.
	mint fg_StrFind(char const *_pText, char const *_pPattern);
	/// fg_StrFind with byte-wise folding: 0x41-0x5A and 0xC0-0xDF compare as 32 higher.
	mint fg_StrFindNoCase(char const *_pText, char const *_pPattern);
	/// Three-way comparison with the folding of fg_StrFindNoCase: 2 x (first - second) of the first differing folded
	/// bytes (unsigned); when a text ends first, -1 (first ended) or 1 (second ended); 0 when equal.
	int fg_StrCmpNoCase(char const *_pFirst, char const *_pSecond);

	/// A new string holding the source's text in a block of its own (never shared); an empty source gives null.
	CStr fg_ConvertStr(CStr const &_Source);
	CStr fg_ConvertStr(CStrNonTracked const &_Source);
}
