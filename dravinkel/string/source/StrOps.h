#pragma once
// Text operations on TCStr: pieces, appending, comparison, trimming, replacing, case changes, and the raw-buffer
// helpers behind them. Every write goes through the block rules of TCStr (f_Reserve, then fp_FinishWrite).
#include "dravinkel/string/source/Str.h"
#include "dravinkel/string/source/Encoding.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <type_traits>
#include <utility>

namespace NDvk::NStr
{
	// The whitespace of the trimming operations: space, backspace, tab, line feed, carriage return (not 11 or 12).
	inline constexpr char mc_WhiteSpace[] = " \b\t\n\r";

	namespace NPrivate
	{
		inline constexpr umint mc_WhiteSpaceMask =
			(umint(1) << ' ') | (umint(1) << '\b') | (umint(1) << '\t') | (umint(1) << '\n') | (umint(1) << '\r');
	}

	// A code unit as an unsigned value: bytes 0-255, UTF-16 units 0-65535.
	template <typename t_CChar>
	constexpr std::uint32_t fg_StrUnit(t_CChar _Char)
	{
		return static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<t_CChar>>(_Char));
	}

	// True for the units of mc_WhiteSpace.
	template <typename t_CChar>
	constexpr bool fg_IsWhiteSpace(t_CChar _Char)
	{
		std::uint32_t Unit = fg_StrUnit(_Char);
		return Unit <= 32 && (NPrivate::mc_WhiteSpaceMask & (umint(1) << Unit)) != 0;
	}

	// The end of the first _Length units of a text once its trailing whitespace is dropped.
	template <typename t_CChar>
	constexpr mint fg_TrimmedEnd(t_CChar const *_pText, mint _Length)
	{
		while (_Length > 0 && fg_IsWhiteSpace(_pText[_Length - 1]))
			--_Length;
		return _Length;
	}

	// The start of the first _End units of a text once its leading whitespace is dropped.
	template <typename t_CChar>
	constexpr mint fg_TrimmedStart(t_CChar const *_pText, mint _End)
	{
		mint Start = 0;
		while (Start < _End && fg_IsWhiteSpace(_pText[Start]))
			++Start;
		return Start;
	}

	namespace NPrivate
	{
		template <typename t_CChar, typename t_CCharFind>
		inline bool fg_MatchUnits(t_CChar const *_pText, t_CCharFind const *_pFind, mint _nFind)
		{
			if constexpr (std::is_same_v<t_CChar, t_CCharFind>)
				return std::memcmp(_pText, _pFind, size_t(_nFind) * sizeof(t_CChar)) == 0;
			else
			{
				for (mint i = 0; i < _nFind; ++i)
				{
					if (fg_StrUnit(_pText[i]) != fg_StrUnit(_pFind[i]))
						return false;
				}
				return true;
			}
		}

		// The first occurrence of _pFind (_nFind > 0 units) in [_pText, _pEnd), or null.
		template <typename t_CChar, typename t_CCharFind>
		t_CChar *fg_FindUnits(t_CChar *_pText, t_CChar *_pEnd, t_CCharFind const *_pFind, mint _nFind)
		{
			if (_pEnd - _pText < _nFind)
				return nullptr;
			t_CChar *pLast = _pEnd - _nFind; // last possible start of a match
			std::uint32_t First = fg_StrUnit(_pFind[0]);
			if constexpr (sizeof(t_CChar) == 1)
			{
				if (First > 0xFF)
					return nullptr;
				while (_pText <= pLast)
				{
					auto *pHit = static_cast<t_CChar *>(std::memchr(_pText, int(First), size_t(pLast - _pText + 1)));
					if (!pHit)
						return nullptr;
					if (fg_MatchUnits(pHit + 1, _pFind + 1, _nFind - 1))
						return pHit;
					_pText = pHit + 1;
				}
				return nullptr;
			}
			else
			{
				for (; _pText <= pLast; ++_pText)
				{
					if (fg_StrUnit(*_pText) == First && fg_MatchUnits(_pText + 1, _pFind + 1, _nFind - 1))
						return _pText;
				}
				return nullptr;
			}
		}

		// Non-overlapping occurrences, scanning from the left and resuming after each match.
		template <typename t_CChar, typename t_CCharFind>
		mint fg_CountUnits(t_CChar const *_pText, mint _Length, t_CCharFind const *_pFind, mint _nFind)
		{
			mint nFound = 0;
			t_CChar const *pEnd = _pText + _Length;
			while ((_pText = fg_FindUnits(_pText, pEnd, _pFind, _nFind)))
			{
				++nFound;
				_pText += _nFind;
			}
			return nFound;
		}

		// Replaces the _nFound occurrences of _pFind in a buffer of _Length units that has room for the result and
		// its terminator. Returns the new length.
		template <typename t_CChar, typename t_CCharFind>
		mint fg_ReplaceCounted(t_CChar *_pBuffer, mint _Length, t_CCharFind const *_pFind, mint _nFind,
			t_CCharFind const *_pReplacement, mint _nReplacement, mint _nFound)
		{
			// One pass from the left with a read and a write cursor. A growing replacement first moves the text to
			// the end of the buffer, so the write cursor never overtakes the read cursor and unread text stays
			// intact; the result is the same as replacing match by match, but linear in the text.
			t_CChar *pRead = _pBuffer;
			if (_nReplacement > _nFind)
			{
				pRead = _pBuffer + _nFound * (_nReplacement - _nFind);
				std::memmove(pRead, _pBuffer, size_t(_Length + 1) * sizeof(t_CChar));
			}
			t_CChar *pEnd = pRead + _Length;
			t_CChar *pWrite = _pBuffer;
			for (mint iFound = 0; iFound < _nFound; ++iFound)
			{
				t_CChar *pMatch = fg_FindUnits(pRead, pEnd, _pFind, _nFind);
				if (!pMatch)
					break;
				if (pWrite != pRead)
					std::memmove(pWrite, pRead, size_t(pMatch - pRead) * sizeof(t_CChar));
				pWrite += pMatch - pRead;
				for (mint i = 0; i < _nReplacement; ++i)
					pWrite[i] = static_cast<t_CChar>(_pReplacement[i]);
				pWrite += _nReplacement;
				pRead = pMatch + _nFind;
			}
			if (pWrite != pRead)
				std::memmove(pWrite, pRead, size_t(pEnd - pRead) * sizeof(t_CChar));
			pWrite += pEnd - pRead;
			*pWrite = 0;
			return pWrite - _pBuffer;
		}
	}

	// Replaces every non-overlapping occurrence of _pFind in a zero-terminated buffer that has room for the result;
	// returns the buffer. With an 8-bit buffer and UTF-16 arguments, units compare with bytes (taken unsigned) and
	// the replacement is written as the low bytes of its units.
	template <typename t_CChar, typename t_CCharFind>
	t_CChar *fg_StrReplaceInPlace(t_CChar *_pBuffer, t_CCharFind const *_pFind, t_CCharFind const *_pReplacement)
	{
		static_assert(std::is_same_v<t_CChar, t_CCharFind> || sizeof(t_CChar) < sizeof(t_CCharFind));
		mint nFind = fg_TextLen(_pFind);
		if (!nFind)
			return _pBuffer;
		mint Length = fg_TextLen(_pBuffer);
		mint nFound = NPrivate::fg_CountUnits(_pBuffer, Length, _pFind, nFind);
		if (nFound)
			NPrivate::fg_ReplaceCounted(_pBuffer, Length, _pFind, nFind, _pReplacement, fg_TextLen(_pReplacement), nFound);
		return _pBuffer;
	}

	// Removes the first unit of a zero-terminated text by moving the rest down; an empty text stays as it is.
	template <typename t_CChar>
	t_CChar *fg_StrRemoveFirstChar(t_CChar *_pText)
	{
		if (*_pText)
			std::memmove(_pText, _pText + 1, size_t(fg_TextLen(_pText + 1) + 1) * sizeof(t_CChar));
		return _pText;
	}

	// Whether the first _Length units of _pText start with the ASCII _pPrefix, the letters A-Z and a-z alike and
	// nothing else folded: for protocol words and path prefixes, whose rule is ASCII only.
	template <typename t_CChar>
	bool fg_StartsWithNoCase(t_CChar const *_pText, mint _Length, char const *_pPrefix)
	{
		auto fUpper = [](std::uint32_t _Unit) { return _Unit >= 'a' && _Unit <= 'z' ? _Unit - 32 : _Unit; };
		for (mint i = 0; _pPrefix[i]; ++i)
		{
			if (i >= _Length || fUpper(fg_StrUnit(_pText[i])) != fUpper(fg_StrUnit(_pPrefix[i])))
				return false;
		}
		return true;
	}
	// The same over a zero-terminated text.
	template <typename t_CChar>
	bool fg_StartsWithNoCase(t_CChar const *_pText, char const *_pPrefix)
	{
		return fg_StartsWithNoCase(_pText, fg_TextLen(_pText), _pPrefix);
	}
	// Whether the first _Length units of _pText are the ASCII _pWord, compared as fg_StartsWithNoCase does.
	template <typename t_CChar>
	bool fg_EqualsNoCase(t_CChar const *_pText, mint _Length, char const *_pWord)
	{
		return _Length == fg_TextLen(_pWord) && fg_StartsWithNoCase(_pText, _Length, _pWord);
	}

	// Compares a UTF-16 text with an 8-bit text unit against byte over at most _nChars units: 0 when equal so far or
	// both end together, 2 * (unit - byte) at the first difference, 1 when the 8-bit text ends first, -1 when the
	// UTF-16 text does.
	int fg_StrCmpN(wchar_t const *_pLeft, char const *_pRight, mint _nChars);
	// As fg_StrCmpN with A-Z and the Latin-1 capitals 0xC0-0xDF folded to lower case on both sides (bytes are not decoded).
	int fg_StrCmpNoCaseN(wchar_t const *_pLeft, char const *_pRight, mint _nChars);
	// Compares two UTF-16 texts with A-Z and 0xC0-0xDF folded: 0 when equal, 2 * (folded a - folded b) at the first
	// difference, -1 when a ends first, 1 when b ends first.
	int fg_StrCmpNoCase(wchar_t const *_pLeft, wchar_t const *_pRight);

	// Upper-cases UTF-8 text in place: a-z and U+00E0-U+00FF (so also U+00F7 and U+00FF) lose 0x20; a leading
	// byte-order mark is skipped. Every character keeps its place and byte length. Returns _pText.
	char *fg_StrUpperCaseInPlace(char *_pText, mint _Length);
	// Writes an upper-cased (lower-cased: A-Z and U+00C0-U+00DF gain 0x20) copy of a UTF-8 range into a buffer of
	// _DestSize bytes: at most _DestSize - 1 bytes of whole characters and always a terminator. Returns _pDest.
	char *fg_StrToUpper(char *_pDest, mint _DestSize, char const *_pSource, mint _SourceLen);
	char *fg_StrToLower(char *_pDest, mint _DestSize, char const *_pSource, mint _SourceLen);

	namespace NPrivate
	{
		// Offset of the first character that fg_StrUpperCaseInPlace changes, or -1.
		mint fg_StrFindUpperCaseChange(char const *_pText, mint _Length);
	}

	// The string operations: comparison and concatenation beyond those of TCStr itself, then the members.

	// A UTF-16 string against an 8-bit text: every unit equals the byte (taken unsigned) at its place; no decoding.
	template <typename t_CTraits>
		requires(!std::is_same_v<typename TCStr<t_CTraits>::CChar, char>)
	bool operator==(TCStr<t_CTraits> const &_Left, char const *_pRight)
	{
		auto *pLeft = _Left.f_GetStr();
		mint Length = _Left.f_GetLen();
		for (mint i = 0; i < Length; ++i)
		{
			if (fg_StrUnit(pLeft[i]) != fg_StrUnit(_pRight[i]))
				return false;
		}
		return _pRight[Length] == 0;
	}

	// A temporary left side is appended to in place instead of being copied first.
	template <typename t_CTraits>
	TCStr<t_CTraits> operator+(TCStr<t_CTraits> &&_Left, typename TCStr<t_CTraits>::CChar const *_pRight)
	{
		_Left.f_AddStr(_pRight);
		return std::move(_Left);
	}

	template <typename t_CTraits, typename t_CTraitsRight>
	TCStr<t_CTraits> operator+(TCStr<t_CTraits> &&_Left, TCStr<t_CTraitsRight> const &_Right)
	{
		_Left.f_AddStr(_Right);
		return std::move(_Left);
	}

	// A string and a string of other traits: a copy of the left one with the right one appended through code points.
	template <typename t_CTraits, typename t_CTraitsRight>
		requires(!std::is_same_v<t_CTraits, t_CTraitsRight>)
	TCStr<t_CTraits> operator+(TCStr<t_CTraits> const &_Left, TCStr<t_CTraitsRight> const &_Right)
	{
		TCStr<t_CTraits> Result(_Left);
		Result.f_AddStr(_Right);
		return Result;
	}

	// A UTF-8 text and a UTF-16 string: the text converted, then the string appended.
	template <typename t_CTraits>
		requires(!std::is_same_v<typename TCStr<t_CTraits>::CChar, char>)
	TCStr<t_CTraits> operator+(char const *_pLeft, TCStr<t_CTraits> const &_Right)
	{
		TCStr<t_CTraits> Result;
		fp_AssignConverted(Result, _pLeft);
		Result.f_AddStr(_Right);
		return Result;
	}

	// Members

	// Sets the text to _Count (> 0) units that do not lie in this string's block.
	template <typename t_CTraits>
	void TCStr<t_CTraits>::fp_SetRange(CChar const *_pText, mint _Count)
	{
		if (!this->fp_IsPrivateWithRoom(_Count + 1))
		{
			if constexpr (TCStr::mc_bReserveDiscard)
				this->f_Reserve(_Count + 1, true);
			else
				this->f_Reserve(_Count + 1);
		}
		CChar *pChars = this->fp_GetMutableChars();
		NPrivate::fg_CopyUnits(pChars, _pText, _Count);
		pChars[_Count] = 0;
		this->fp_FinishWrite(_Count);
	}

	// Keeps the units [_Start, _End) of the measured text, 0 <= _Start <= _End <= length.
	template <typename t_CTraits>
	void TCStr<t_CTraits>::fp_KeepRange(mint _Start, mint _End)
	{
		if (_Start == 0 && _End == this->f_GetLen())
			return;
		if (_Start == _End)
		{
			this->f_Clear();
			return;
		}
		if (!this->fp_IsPrivateWithRoom(1))
		{
			// A shared text is copied once, and only the part that stays.
			TCStr Result;
			Result.fp_SetRange(this->f_GetStr() + _Start, _End - _Start);
			*this = std::move(Result);
			return;
		}
		CChar *pChars = this->fp_GetMutableChars();
		if (_Start)
			std::memmove(pChars, pChars + _Start, size_t(_End - _Start) * sizeof(CChar));
		pChars[_End - _Start] = 0;
		this->fp_FinishWrite(_End - _Start);
	}

	template <typename t_CTraits>
	TCStr<t_CTraits> TCStr<t_CTraits>::f_Extract(mint _Position) const
	{
		if (_Position <= 0)
			return *this;
		mint Length = this->f_GetLen();
		if (_Position >= Length)
			return {};
		TCStr Result;
		Result.fp_SetRange(this->f_GetStr() + _Position, Length - _Position);
		return Result;
	}

	template <typename t_CTraits>
	TCStr<t_CTraits> TCStr<t_CTraits>::f_Extract(mint _Position, mint _Count) const
	{
		if (_Position < 0)
			return *this;
		mint Length = this->f_GetLen();
		mint Start = _Position < Length ? _Position : Length;
		umint nAvailable = umint(Length - Start);
		umint nChars = umint(_Count) < nAvailable ? umint(_Count) : nAvailable;
		if (nChars == umint(Length))
			return *this;
		if (!nChars)
			return {};
		TCStr Result;
		Result.fp_SetRange(this->f_GetStr() + Start, mint(nChars));
		return Result;
	}

	template <typename t_CTraits>
	TCStr<t_CTraits> TCStr<t_CTraits>::f_Left(mint _Count) const
	{
		mint Length = this->f_GetLen();
		if (umint(_Count) >= umint(Length))
			return *this;
		if (!_Count)
			return {};
		TCStr Result;
		Result.fp_SetRange(this->f_GetStr(), _Count);
		return Result;
	}

	template <typename t_CTraits>
	TCStr<t_CTraits> &TCStr<t_CTraits>::f_SetStr(CChar const *_pText, mint _Count)
	{
		if (_Count <= 0 || !*_pText)
		{
			this->f_Clear();
			return *this;
		}
		// Setting from a piece of the own text: the old block stays alive until the copy is done.
		TCStr KeepSource;
		if (this->fp_Contains(_pText))
			KeepSource = *this;
		fp_SetRange(_pText, _Count == INT64_MAX ? INT64_MAX - 1 : _Count);
		return *this;
	}

	template <typename t_CTraits>
	TCStr<t_CTraits> &TCStr<t_CTraits>::operator+=(CChar const *_pText)
	{
		return this->f_AddStr(_pText);
	}

	template <typename t_CTraits>
	template <typename t_CTraitsSource>
	TCStr<t_CTraits> &TCStr<t_CTraits>::operator+=(TCStr<t_CTraitsSource> const &_Source)
	{
		return this->f_AddStr(_Source);
	}

	template <typename t_CTraits>
	void TCStr<t_CTraits>::fp_AppendTextN(mint &o_Position, CChar const *_pText, mint _Count)
	{
		for (mint i = 0; i < _Count && _pText[i]; ++i)
		{
			if (!this->fp_IsPrivateWithRoom(o_Position + 2))
				this->f_Reserve(o_Position + 2);
			CChar *pChars = this->fp_GetMutableChars();
			pChars[o_Position] = _pText[i];
			pChars[++o_Position] = 0;
		}
	}

	template <typename t_CTraits>
	TCStr<t_CTraits> &TCStr<t_CTraits>::f_TrimRight()
	{
		fp_KeepRange(0, fg_TrimmedEnd(this->f_GetStr(), this->f_GetLen()));
		return *this;
	}

	template <typename t_CTraits>
	TCStr<t_CTraits> &TCStr<t_CTraits>::f_TrimLeft()
	{
		mint Length = this->f_GetLen();
		fp_KeepRange(fg_TrimmedStart(this->f_GetStr(), Length), Length);
		return *this;
	}

	template <typename t_CTraits>
	TCStr<t_CTraits> &TCStr<t_CTraits>::f_Trim()
	{
		mint End = fg_TrimmedEnd(this->f_GetStr(), this->f_GetLen());
		fp_KeepRange(fg_TrimmedStart(this->f_GetStr(), End), End);
		return *this;
	}

	template <typename t_CTraits>
	TCStr<t_CTraits> TCStr<t_CTraits>::f_GetTrimmedRight() const
	{
		return f_Left(fg_TrimmedEnd(this->f_GetStr(), this->f_GetLen()));
	}

	template <typename t_CTraits>
	TCStr<t_CTraits> TCStr<t_CTraits>::f_GetTrimmedLeft() const
	{
		return f_Extract(fg_TrimmedStart(this->f_GetStr(), this->f_GetLen()));
	}

	template <typename t_CTraits>
	template <typename t_CCharArg>
	TCStr<t_CTraits> &TCStr<t_CTraits>::f_Replace(t_CCharArg const *_pFind, t_CCharArg const *_pReplacement)
	{
		static_assert(std::is_same_v<t_CCharArg, CChar> || (std::is_same_v<CChar, char> && std::is_same_v<t_CCharArg, wchar_t>),
			"replace takes texts of the string's own character type, or UTF-16 texts for an 8-bit string");
		mint nFind = fg_TextLen(_pFind);
		mint Length = this->f_GetLen();
		if (!nFind || nFind > Length)
			return *this;
		mint nFound = NPrivate::fg_CountUnits(this->f_GetStr(), Length, _pFind, nFind);
		if (!nFound)
			return *this; // nothing to do: a shared block stays shared
		mint nReplacement = fg_TextLen(_pReplacement);
		TCStr KeepSource;
		if constexpr (std::is_same_v<t_CCharArg, CChar>)
		{
			// Arguments taken from the own text must survive the in-place work: the old block stays alive.
			if (this->fp_Contains(_pFind) || this->fp_Contains(_pReplacement))
				KeepSource = *this;
		}
		mint NewLength = Length;
		if (nReplacement > nFind)
		{
			mint Growth;
			if (__builtin_mul_overflow(nFound, nReplacement - nFind, &Growth) || __builtin_add_overflow(Length, Growth, &NewLength)
				|| NewLength == INT64_MAX)
				NewLength = INT64_MAX - 1; // beyond every capacity: the write buffer raises the length error
		}
		// One write buffer of the final size; the replacing itself works in place.
		CChar *pBuffer = this->f_GetWriteBuffer(NewLength);
		mint Written = NPrivate::fg_ReplaceCounted(pBuffer, Length, _pFind, nFind, _pReplacement, nReplacement, nFound);
		this->fp_FinishWrite(Written);
		return *this;
	}

	template <typename t_CTraits>
	TCStr<t_CTraits> TCStr<t_CTraits>::f_UpperCase() const
		requires std::is_same_v<CChar, char>
	{
		TCStr Result(*this);
		mint Length = this->f_GetLen();
		mint First = NPrivate::fg_StrFindUpperCaseChange(this->f_GetStr(), Length);
		if (First < 0)
			return Result;
		Result.f_Reserve(Length + 1); // the private copy
		fg_StrUpperCaseInPlace(Result.fp_GetMutableChars() + First, Length - First);
		return Result;
	}

	template <typename t_CTraits>
	TCStr<t_CTraits> &TCStr<t_CTraits>::f_RemoveFirstChar()
	{
		fp_KeepRange(this->f_GetLen() ? 1 : 0, this->f_GetLen());
		return *this;
	}

	template <typename t_CTraits>
	TCStr<t_CTraits> TCStr<t_CTraits>::f_GetRemoveFirstChar() const
	{
		return f_Extract(1);
	}
}
