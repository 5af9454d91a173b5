#pragma once
// Fixed in-place strings: a length word and an array of N characters that live inside their owner. Nothing here
// allocates or fails: text that does not fit is cut at N - 1 characters without notice. Copies of text of the own
// character type cut at the code unit; conversions (through code points) never write part of a sequence.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/Encoding.h"
#include "dravinkel/string/source/Str.h"

#include <cstring>
#include <type_traits>

namespace NDvk::NStr
{
	// Parameters of the character traits of fixed strings (they never touch a heap).
	struct CDefaultStrParams
	{
	};

	// Formatter traits for a fixed output: the character traits paired with the fixed string that holds the text.
	template <typename t_CTraits, typename t_CStrImp>
	struct TCTCStrTraits
	{
		using CTraits = t_CTraits;
		using CStrImp = t_CStrImp;
		using CChar = typename t_CTraits::CChar;
	};

	template <typename t_CTraits, mint t_N>
	class TCStrImp_Fixed
	{
		static_assert(t_N >= 2, "a fixed string holds at least one character and its terminator");

	public:
		using CTraits = t_CTraits;
		using CChar = typename t_CTraits::CChar;

		// Characters in the array, terminator included; the longest text is mc_Size - 1.
		static constexpr mint mc_Size = t_N;
		static constexpr mint mc_UnmeasuredLen = 0x3FFFFFFFFFFFFFFF;

		TCStrImp_Fixed() noexcept { mp_Chars[0] = 0; }

		TCStrImp_Fixed(TCStrImp_Fixed const &_Other) noexcept
		{
			mint Len = _Other.f_GetLen();
			std::memcpy(mp_Chars, _Other.mp_Chars, (Len + 1) * sizeof(CChar));
			mp_Len = Len;
		}

		TCStrImp_Fixed &operator=(TCStrImp_Fixed const &_Other) noexcept
		{
			if (this != &_Other)
			{
				mint Len = _Other.f_GetLen();
				std::memcpy(mp_Chars, _Other.mp_Chars, (Len + 1) * sizeof(CChar));
				mp_Len = Len;
			}
			return *this;
		}

		// Copies the code units of a zero-terminated text of the own character type (see operator=).
		TCStrImp_Fixed(CChar const *_pText) noexcept
		{
			mp_Chars[0] = 0;
			*this = _pText;
		}

		// Converts a string, fixed string or zero-terminated text of another encoding (see operator=).
		template <TCTextSource t_CSource>
			requires(!std::is_same_v<t_CSource, TCStrImp_Fixed> && !std::is_convertible_v<t_CSource const &, CChar const *>)
		explicit TCStrImp_Fixed(t_CSource const &_Source) noexcept
		{
			mp_Chars[0] = 0;
			fp_AppendConverted(fg_DecodeText(_Source));
		}

		~TCStrImp_Fixed() { f_Clear(); }

		// Empty text: length 0 and a zero first character.
		void f_Clear() noexcept
		{
			mp_Len = 0;
			mp_Chars[0] = 0;
		}

		// Copies code units as they are (a multi-unit sequence may be cut) until the text ends or N - 1 are stored;
		// an empty or null text clears.
		TCStrImp_Fixed &operator=(CChar const *_pText) noexcept
		{
			mp_Len = fp_CopyUnits(0, _pText);
			return *this;
		}

		// Sets the text to a string, fixed string or zero-terminated text of another character type, converted
		// through code points and cut before the first code point that does not fit whole. UTF-8 sources drop a
		// leading EF BB BF, UTF-16 sources a leading U+FEFF. An empty source gives the empty text.
		template <TCTextSource t_CSource>
			requires(!std::is_same_v<t_CSource, TCStrImp_Fixed> && !std::is_convertible_v<t_CSource const &, CChar const *>)
		TCStrImp_Fixed &operator=(t_CSource const &_Source) noexcept
		{
			f_Clear();
			fp_AppendConverted(fg_DecodeText(_Source));
			return *this;
		}

		// Number of characters before the terminator; a length that holds the unmeasured mark is measured once and
		// stored.
		mint f_GetLen() const noexcept
		{
			if (mp_Len == mc_UnmeasuredLen)
				mp_Len = fg_TextLen(mp_Chars);
			return mp_Len;
		}

		CChar const *f_GetStr() const noexcept { return mp_Chars; }
		bool f_IsEmpty() const noexcept { return mp_Chars[0] == 0; }

		// Writable characters for a caller that keeps the terminator within mc_Size and then calls f_SetLen (the
		// formatter) or leaves the length to be measured (f_GetWriteBuffer).
		CChar *f_GetBuffer() noexcept { return mp_Chars; }
		CChar *f_GetWriteBuffer() noexcept
		{
			mp_Len = mc_UnmeasuredLen;
			return mp_Chars;
		}

		// The length field itself, for a writer over f_GetBuffer that stores its final position there (the formatter).
		mint &f_GetLenField() noexcept { return mp_Len; }

		// Stores the length of text written into the buffer and terminates it there; clipped to mc_Size - 1.
		void f_SetLen(mint _Len) noexcept
		{
			if (_Len < 0)
				_Len = 0;
			else if (_Len > t_N - 1)
				_Len = t_N - 1;
			mp_Chars[_Len] = 0;
			mp_Len = _Len;
		}

		// Appends code units of a text of the own character type, as operator= does, at the end of the text.
		void f_AddStr(CChar const *_pText) noexcept { mp_Len = fp_CopyUnits(f_GetLen(), _pText); }

		// Appends "\r\n\r\n", cut at N - 1 characters (paragraph breaks of report texts).
		void fp_AppendParagraphBreak() noexcept
		{
			static constexpr CChar c_Break[] = {'\r', '\n', '\r', '\n', 0};
			mp_Len = fp_CopyUnits(f_GetLen(), c_Break);
		}

		// Appends the code points of a decoding iterator (from its current one) with the bounded encoder: the first
		// code point that does not fit whole ends the copy.
		template <typename t_CIterator>
			requires(!TCTextSource<t_CIterator> && requires(t_CIterator _Iterator) { _Iterator.f_Next(); })
		void fp_AppendConverted(t_CIterator _Iterator) noexcept
		{
			CChar *pEnd = fg_EncodeConverted(_Iterator, mp_Chars + f_GetLen(), mp_Chars + (t_N - 1));
			*pEnd = 0;
			mp_Len = pEnd - mp_Chars;
		}

		// Appends a string, fixed string or zero-terminated text of any character type, converted through code points.
		template <TCTextSource t_CSource>
		void fp_AppendConverted(t_CSource const &_Source) noexcept
		{
			fp_AppendConverted(fg_DecodeText(_Source));
		}

		// Removes trailing, then leading whitespace (space, backspace, tab, line feed, carriage return) in place; the
		// length is left to be measured by the next reader.
		void f_Trim() noexcept
		{
			mint Len = fg_TrimmedEnd(mp_Chars, f_GetLen());
			mp_Chars[Len] = 0;
			mint Skip = fg_TrimmedStart(mp_Chars, Len);
			if (Skip > 0)
				std::memmove(mp_Chars, mp_Chars + Skip, (Len - Skip + 1) * sizeof(CChar));
			mp_Len = mc_UnmeasuredLen;
		}

		// Same code units and length as a zero-terminated text of the own character type (null is the empty text).
		bool operator==(CChar const *_pText) const noexcept
		{
			mint Len = f_GetLen();
			if (!_pText)
				return Len == 0;
			for (mint i = 0; i < Len; ++i)
			{
				if (mp_Chars[i] != _pText[i])
					return false;
			}
			return _pText[Len] == 0;
		}

	private:
		// Copies units of a zero-terminated text from position _Pos while _Pos < N - 1, terminates, returns the
		// end position. A null or empty text at position 0 leaves the empty text.
		mint fp_CopyUnits(mint _Pos, CChar const *_pText) noexcept
		{
			if (_pText)
			{
				while (_Pos < t_N - 1 && *_pText)
					mp_Chars[_Pos++] = *_pText++;
			}
			mp_Chars[_Pos] = 0;
			return _Pos;
		}

		mutable mint mp_Len = 0;
		CChar mp_Chars[t_N];
	};

	// The character traits and instantiations in use.
	using CStrTraits_Fixed = TCStrTraits<char, 2, CDefaultStrParams>;
	using CStrTraits_WFixed = TCStrTraits<wchar_t, 2, CDefaultStrParams>;
	using CStrTraits_Fixed32 = TCStrTraits<char32_t, 1, CDefaultStrParams>;

	template <mint t_N>
	using TCStrFixed = TCStrImp_Fixed<CStrTraits_Fixed, t_N>;
	template <mint t_N>
	using TCWStrFixed = TCStrImp_Fixed<CStrTraits_WFixed, t_N>;
	template <mint t_N>
	using TCStr32Fixed = TCStrImp_Fixed<CStrTraits_Fixed32, t_N>;
}
