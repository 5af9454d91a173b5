/*
 * Out-of-line fg_ConvertText overloads: each wraps the source range in the decoding iterator for
 * its character type and passes it to fg_ConvertIterator, which handles the null-destination
 * count, the terminator and the stop before a code point that does not fit.
 */
#include "dravinkel/string/source/Encoding.h"

namespace NDvk::NStr
{
	mint fg_ConvertText(char *_pDest, mint _DestSize, char const *_pSource, mint _SourceLen) noexcept
	{
		return fg_ConvertIterator(_pDest, _DestSize, CUTF8Iterator(_pSource, _SourceLen));
	}

	mint fg_ConvertText(char *_pDest, mint _DestSize, wchar_t const *_pSource, mint _SourceLen) noexcept
	{
		return fg_ConvertIterator(_pDest, _DestSize, CUTF16Iterator(_pSource, _SourceLen));
	}

	mint fg_ConvertText(char *_pDest, mint _DestSize, char32_t const *_pSource, mint _SourceLen) noexcept
	{
		return fg_ConvertIterator(_pDest, _DestSize, CUTF32Iterator(_pSource, _SourceLen));
	}

	mint fg_ConvertText(wchar_t *_pDest, mint _DestSize, char const *_pSource, mint _SourceLen) noexcept
	{
		return fg_ConvertIterator(_pDest, _DestSize, CUTF8Iterator(_pSource, _SourceLen));
	}

	// Same-encoding input still decodes and re-encodes, so a leading U+FEFF is skipped and an
	// unpaired high surrogate is dropped.
	mint fg_ConvertText(wchar_t *_pDest, mint _DestSize, wchar_t const *_pSource, mint _SourceLen) noexcept
	{
		return fg_ConvertIterator(_pDest, _DestSize, CUTF16Iterator(_pSource, _SourceLen));
	}

	mint fg_ConvertText(char32_t *_pDest, mint _DestSize, char const *_pSource, mint _SourceLen) noexcept
	{
		return fg_ConvertIterator(_pDest, _DestSize, CUTF8Iterator(_pSource, _SourceLen));
	}
}
