/*
 * Implements the helpers declared in the header on top of TCStr's write primitives. fg_EscapeStr,
 * fg_AppendTabs and fg_OwnCopy each reserve room, write through fp_GetMutableChars and end with
 * fp_FinishWrite, so the stored length matches the bytes written. Case conversion and substring
 * search each share one template, chosen by a bool parameter. fg_FoldByte gives fg_Find and
 * fg_StrCmpNoCase the same folding, and both fg_ConvertStr overloads go through fg_OwnCopy.
 */
#include "dravinkel/string/source/FormatTextHelpers.h"

#include "dravinkel/string/source/CaseLatin1.h"

#include <cstring>

namespace NDvk::NStr
{
	namespace
	{
		template <bool t_bUpper, typename t_CStr>
		t_CStr fg_ChangeCase(t_CStr const &_Str)
		{
			t_CStr Result(_Str);
			mint Length = Result.f_GetLen(); // measures and stores an unmeasured length first
			if (Length == 0)
				return Result;
			Result.f_Reserve(Length + 1); // a private copy when the block is shared
			char32_t *pChars = Result.fp_GetMutableChars();
			// The loop also stops at the first zero code point, so units after an embedded 0 keep
			// their case; the string's length is not changed.
			for (mint i = 0; i < Length && pChars[i] != 0; ++i)
			{
				std::uint32_t CodePoint = pChars[i];
				pChars[i] = char32_t(t_bUpper ? fg_UpperCaseCodePoint(CodePoint) : fg_LowerCaseCodePoint(CodePoint));
			}
			return Result;
		}

		inline unsigned fg_FoldByte(char _Char)
		{
			// Bytes, not code points: a UTF-8 lead or trail byte in 0xC0-0xDF folds like a Latin-1 letter.
			return fg_LowerCaseCodePoint(static_cast<unsigned char>(_Char));
		}

		// Tries every start in turn and compares forward from it. For text "abcab" and pattern
		// "cab", starts 0 and 1 fail on their first byte and start 2 matches, giving 2.
		template <bool t_bFold>
		mint fg_Find(char const *_pText, char const *_pPattern)
		{
			if (!_pText || !_pPattern || !*_pPattern)
				return -1;
			auto fSame = [](char _Left, char _Right)
			{
				if constexpr (t_bFold)
					return fg_FoldByte(_Left) == fg_FoldByte(_Right);
				else
					return _Left == _Right;
			};
			for (char const *pStart = _pText; *pStart; ++pStart)
			{
				if (!fSame(*pStart, *_pPattern))
					continue;
				char const *pText = pStart + 1;
				char const *pPattern = _pPattern + 1;
				for (;; ++pText, ++pPattern)
				{
					// The pattern ran out with every byte matched, so the index of this start is
					// the result.
					if (!*pPattern)
						return pStart - _pText;
					if (!*pText)
						return -1; // the text ends before the pattern: no later start can match either
					if (!fSame(*pText, *pPattern))
						break;
				}
			}
			return -1;
		}

		template <typename t_CStr>
		CStr fg_OwnCopy(t_CStr const &_Source)
		{
			CStr Result;
			mint Length = _Source.f_GetLen();
			if (Length == 0)
				return Result;
			// One unit beyond the length for the terminator written below.
			Result.f_Reserve(Length + 1, true);
			char *pChars = Result.fp_GetMutableChars();
			std::memcpy(pChars, _Source.f_GetStr(), size_t(Length));
			pChars[Length] = 0;
			// Records Length as the string's length; the terminator is not counted.
			Result.fp_FinishWrite(Length);
			return Result;
		}
	}

	// The four case functions only pick the direction for fg_ChangeCase; both string kinds share
	// its code.
	TCStr<CStrTraits_CStr32> f_UpperCase(TCStr<CStrTraits_CStr32> const &_Str)
	{
		return fg_ChangeCase<true>(_Str);
	}
	TCStr<CStrTraits_CStr32NonTracked> f_UpperCase(TCStr<CStrTraits_CStr32NonTracked> const &_Str)
	{
		return fg_ChangeCase<true>(_Str);
	}
	TCStr<CStrTraits_CStr32> f_LowerCase(TCStr<CStrTraits_CStr32> const &_Str)
	{
		return fg_ChangeCase<false>(_Str);
	}
	TCStr<CStrTraits_CStr32NonTracked> f_LowerCase(TCStr<CStrTraits_CStr32NonTracked> const &_Str)
	{
		return fg_ChangeCase<false>(_Str);
	}

	CStr fg_EscapeStr(CStr const &_Text)
	{
		char const *pSource = _Text.f_GetStr();
		// Two quotes and a terminator, then two per escaped byte and one per other byte. For a"b
		// the count is 3 + 1 + 2 + 1 = 7: six written characters and the 0.
		mint Needed = 3;
		for (char const *pScan = pSource; *pScan; ++pScan)
		{
			char Char = *pScan;
			Needed += (Char == '\\' || Char == '"' || Char == '\r' || Char == '\n' || Char == '\t') ? 2 : 1;
		}

		CStr Result(_Text);
		mint Capacity = Result.f_Reserve(Needed, true);
		// The result shared the source's block, so the reserve gave it a new one: the source stays readable.
		char *pOut = Result.fp_GetMutableChars();
		// End of the reserved capacity, checked before each write in the loop.
		char const *pLimit = pOut + Capacity;
		*pOut++ = '"';
		for (char const *pScan = pSource; *pScan; ++pScan)
		{
			char Char = *pScan;
			char Escape = 0;
			switch (Char)
			{
			case '\\': Escape = '\\'; break;
			case '"': Escape = '"'; break;
			case '\r': Escape = 'r'; break;
			case '\n': Escape = 'n'; break;
			case '\t': Escape = 't'; break;
			default: break;
			}
			// Always leave room for the closing quote and the terminator.
			if (pLimit - pOut < (Escape ? 4 : 3))
				break;
			if (Escape)
			{
				*pOut++ = '\\';
				*pOut++ = Escape;
			}
			else
				*pOut++ = Char;
		}
		*pOut++ = '"';
		*pOut = 0;
		// The length is the distance written, quotes included, terminator excluded.
		Result.fp_FinishWrite(pOut - Result.fp_GetMutableChars());
		return Result;
	}

	void fg_AppendTabs(CStr &io_Str, mint _nTabs)
	{
		mint Length = io_Str.f_GetLen();
		if (_nTabs > 0)
		{
			// For "ab" and 2 tabs this reserves 5 units and finishes with length 4.
			io_Str.f_Reserve(Length + _nTabs + 1, false);
			char *pChars = io_Str.fp_GetMutableChars();
			std::memset(pChars + Length, '\t', size_t(_nTabs));
			Length += _nTabs;
			pChars[Length] = 0;
		}
		// With no tabs and an empty string there is nothing to finish, so the string is cleared
		// instead.
		if (Length == 0)
		{
			io_Str.f_Clear();
			return;
		}
		io_Str.fp_FinishWrite(Length);
	}

	mint fg_StrFind(char const *_pText, char const *_pPattern)
	{
		return fg_Find<false>(_pText, _pPattern);
	}

	mint fg_StrFindNoCase(char const *_pText, char const *_pPattern)
	{
		return fg_Find<true>(_pText, _pPattern);
	}

	int fg_StrCmpNoCase(char const *_pFirst, char const *_pSecond)
	{
		// A null pointer compares as an empty text, so two nulls are equal.
		if (!_pFirst)
			_pFirst = "";
		if (!_pSecond)
			_pSecond = "";
		for (;; ++_pFirst, ++_pSecond)
		{
			if (!*_pFirst)
				return *_pSecond ? -1 : 0;
			if (!*_pSecond)
				return 1;
			int First = int(fg_FoldByte(*_pFirst));
			int Second = int(fg_FoldByte(*_pSecond));
			// For "abc" and "ABD" the folded bytes 'c' (99) and 'd' (100) differ, giving 2 x -1 =
			// -2.
			if (First != Second)
				return 2 * (First - Second);
		}
	}

	CStr fg_ConvertStr(CStr const &_Source)
	{
		return fg_OwnCopy(_Source);
	}

	CStr fg_ConvertStr(CStrNonTracked const &_Source)
	{
		return fg_OwnCopy(_Source);
	}
}
