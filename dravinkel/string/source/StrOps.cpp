#include "dravinkel/string/source/StrOps.h"

namespace NDvk::NStr
{
	namespace
	{
		// Case folding of the no-case comparisons: ASCII capitals, then the Latin-1 block 0xC0-0xDF (0xD7 and 0xDF
		// included, so they meet 0xF7 and 0xFF), each raised by 0x20. Bytes of UTF-8 texts are folded the same way
		// without decoding.
		inline std::uint32_t fg_Fold(std::uint32_t _Unit)
		{
			if ((_Unit >= 'A' && _Unit <= 'Z') || (_Unit >= 0xC0 && _Unit <= 0xDF))
				return _Unit + 0x20;
			return _Unit;
		}

		template <bool t_bFold>
		int fg_CompareWideNarrow(wchar_t const *_pLeft, char const *_pRight, mint _nChars)
		{
			for (mint i = 0; i < _nChars; ++i)
			{
				std::uint32_t Left = fg_StrUnit(_pLeft[i]);
				std::uint32_t Right = fg_StrUnit(_pRight[i]);
				if (!Left)
					return Right ? -1 : 0;
				if (!Right)
					return 1;
				if constexpr (t_bFold)
				{
					Left = fg_Fold(Left);
					Right = fg_Fold(Right);
				}
				if (Left != Right)
					return 2 * (int(Left) - int(Right));
			}
			return 0;
		}
	}

	namespace
	{
		bool fg_HasUTF8Mark(char const *_pText, mint _Length)
		{
			return _Length >= 3 && _pText[0] == '\xEF' && _pText[1] == '\xBB' && _pText[2] == '\xBF';
		}

		inline bool fg_IsLowerLatin1(std::uint32_t _CodePoint)
		{
			return (_CodePoint >= 'a' && _CodePoint <= 'z') || (_CodePoint >= 0xE0 && _CodePoint <= 0xFF);
		}

		inline bool fg_IsUpperLatin1(std::uint32_t _CodePoint)
		{
			return (_CodePoint >= 'A' && _CodePoint <= 'Z') || (_CodePoint >= 0xC0 && _CodePoint <= 0xDF);
		}

		// Calls _fOnChange(start of the character, its upper-case code point) for every character that upper-casing
		// changes in place, until _fOnChange returns false. ASCII bytes are taken directly; anything else is decoded
		// with the UTF-8 iterator, so malformed bytes give the same code points as in every other conversion.
		template <typename t_FOnChange>
		void fg_ForEachUpperCaseChange(char const *_pText, mint _Length, t_FOnChange &&_fOnChange)
		{
			char const *pEnd = _pText + (_Length > 0 ? _Length : 0);
			char const *pChar = _pText + (fg_HasUTF8Mark(_pText, _Length) ? 3 : 0);
			while (pChar < pEnd)
			{
				std::uint32_t Byte = std::uint8_t(*pChar);
				if (Byte < 0x80)
				{
					if (!Byte)
						return; // a zero byte ends the text
					if (Byte >= 'a' && Byte <= 'z' && !_fOnChange(pChar, Byte - 0x20))
						return;
					++pChar;
					continue;
				}
				if (fg_HasUTF8Mark(pChar, pEnd - pChar))
				{
					pChar += 3; // U+FEFF inside the text: no letter (and a new iterator would skip it as a mark)
					continue;
				}
				CUTF8Iterator Iterator(pChar, pEnd - pChar);
				std::uint32_t CodePoint = Iterator.f_GetCurrent();
				char const *pNext = Iterator.f_GetPos();
				// A character is rewritten only where its upper-case form fits the bytes it came from: a stray lead byte
				// E0-FF decodes as itself in one byte, while its upper-case form needs two.
				if (CodePoint >= 0xE0 && CodePoint <= 0xFF && fg_UTF8Len(CodePoint - 0x20) <= pNext - pChar)
				{
					if (!_fOnChange(pChar, CodePoint - 0x20))
						return;
				}
				pChar = pNext;
			}
		}

		template <bool t_bUpper>
		char *fg_StrChangeCase(char *_pDest, mint _DestSize, char const *_pSource, mint _SourceLen)
		{
			if (_DestSize <= 0)
				return _pDest; // no room even for the terminator
			char *pCursor = _pDest;
			char const *pLimit = _pDest + (_DestSize - 1);
			CUTF8Iterator Iterator(_pSource, _SourceLen);
			for (std::uint32_t CodePoint = Iterator.f_GetCurrent(); CodePoint; CodePoint = Iterator.f_Next())
			{
				if constexpr (t_bUpper)
				{
					if (fg_IsLowerLatin1(CodePoint))
						CodePoint -= 0x20;
				}
				else
				{
					if (fg_IsUpperLatin1(CodePoint))
						CodePoint += 0x20;
				}
				if (!fg_EncodeUTF8(CodePoint, pCursor, pLimit))
					break; // no partial character
			}
			*pCursor = 0;
			return _pDest;
		}
	}

	mint NPrivate::fg_StrFindUpperCaseChange(char const *_pText, mint _Length)
	{
		mint First = -1;
		fg_ForEachUpperCaseChange(_pText, _Length, [&](char const *_pChar, std::uint32_t) {
			First = _pChar - _pText;
			return false;
		});
		return First;
	}

	char *fg_StrUpperCaseInPlace(char *_pText, mint _Length)
	{
		fg_ForEachUpperCaseChange(_pText, _Length, [&](char const *_pChar, std::uint32_t _Upper) {
			char *pWrite = _pText + (_pChar - _pText);
			return fg_EncodeUTF8Unbounded(_Upper, pWrite);
		});
		return _pText;
	}

	char *fg_StrToUpper(char *_pDest, mint _DestSize, char const *_pSource, mint _SourceLen)
	{
		return fg_StrChangeCase<true>(_pDest, _DestSize, _pSource, _SourceLen);
	}

	char *fg_StrToLower(char *_pDest, mint _DestSize, char const *_pSource, mint _SourceLen)
	{
		return fg_StrChangeCase<false>(_pDest, _DestSize, _pSource, _SourceLen);
	}

	int fg_StrCmpN(wchar_t const *_pLeft, char const *_pRight, mint _nChars)
	{
		return fg_CompareWideNarrow<false>(_pLeft, _pRight, _nChars);
	}

	int fg_StrCmpNoCaseN(wchar_t const *_pLeft, char const *_pRight, mint _nChars)
	{
		return fg_CompareWideNarrow<true>(_pLeft, _pRight, _nChars);
	}

	int fg_StrCmpNoCase(wchar_t const *_pLeft, wchar_t const *_pRight)
	{
		for (;; ++_pLeft, ++_pRight)
		{
			std::uint32_t Left = fg_StrUnit(*_pLeft);
			std::uint32_t Right = fg_StrUnit(*_pRight);
			if (!Left)
				return Right ? -1 : 0;
			if (!Right)
				return 1;
			Left = fg_Fold(Left);
			Right = fg_Fold(Right);
			if (Left != Right)
				return 2 * (int(Left) - int(Right));
		}
	}
}
