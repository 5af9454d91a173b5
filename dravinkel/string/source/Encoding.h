#pragma once
// Text encodings: lenient decoding iterators over UTF-8, UTF-16 and UTF-32 ranges, the encoders, and the
// two-pass writer that appends transcoded text to a string or a caller's buffer.
//
// Decoding never fails and never throws: every input position yields a value, so every conversion produces some
// text. The code point 0 ends a text for every consumer. UTF-8 sources skip a leading EF BB BF and UTF-16 sources
// a leading U+FEFF (the iterators do it at construction); UTF-32 and raw-unit sources are taken unchanged.
#include "dravinkel/core/source/Config.h"

#include <bit>
#include <concepts>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

namespace NDvk::NStr
{
	// A string-like source: a string object or a fixed string (f_GetStr and f_GetLen over one character type).
	template <typename t_CStr, typename t_CChar>
	concept TCStrLike = requires(t_CStr const &_Str)
	{
		{ _Str.f_GetStr() } -> std::convertible_to<t_CChar const *>;
		{ _Str.f_GetLen() } -> std::convertible_to<mint>;
	};

	// Units before the terminating zero; 0 for null.
	template <typename t_CChar>
	constexpr mint fg_TextLen(t_CChar const *_pText) noexcept
	{
		return _pText ? mint(std::char_traits<t_CChar>::length(_pText)) : 0;
	}

	// Forward iterator over UTF-8 code units. Holds the current code point (the one most recently decoded);
	// construction skips a leading byte-order mark and decodes the first code point at once.
	class CUTF8Iterator
	{
	public:
		CUTF8Iterator() noexcept = default;

		// Zero-terminated text (null is the empty text).
		explicit CUTF8Iterator(char const *_pText) noexcept
			: CUTF8Iterator(_pText, fg_TextLen(_pText))
		{
		}

		// A range of _Len code units; reading never goes past it, a zero byte inside ends the text early.
		CUTF8Iterator(char const *_pText, mint _Len) noexcept
		{
			auto pStart = reinterpret_cast<std::uint8_t const *>(_pText);
			if (!pStart || _Len <= 0)
				return;
			mp_pStart = pStart;
			mp_pPos = pStart;
			mp_pEnd = pStart + _Len;
			if (_Len >= 3 && pStart[0] == 0xEF && pStart[1] == 0xBB && pStart[2] == 0xBF)
				mp_pPos += 3;
			f_Next();
		}

		template <typename t_CStr>
			requires TCStrLike<t_CStr, char>
		explicit CUTF8Iterator(t_CStr const &_Str) noexcept(noexcept(_Str.f_GetLen()))
			: CUTF8Iterator(_Str.f_GetStr(), _Str.f_GetLen())
		{
		}

		// The current code point; 0 once the text has ended.
		std::uint32_t f_GetCurrent() const noexcept { return mp_Current; }

		// Decodes the next code point and makes it current; 0 at the end of the range.
		std::uint32_t f_Next() noexcept
		{
			if (mp_pPos >= mp_pEnd)
				return mp_Current = 0;

			std::uint32_t Lead = *mp_pPos++;
			// ASCII, a stray continuation byte, and the lead bytes FE/FF (no valid length) each stand for themselves.
			if (Lead < 0xC0 || Lead >= 0xFE)
				return mp_Current = Lead;

			int nContinuation = std::countl_one(static_cast<std::uint8_t>(Lead)) - 1;
			std::uint32_t Value = Lead & (0x7Fu >> (nContinuation + 1));
			std::uint8_t const *pPos = mp_pPos;
			// A sequence ends early at a byte that is not 10xxxxxx (a zero byte included) and at the end of the range,
			// so a sequence cut by the range never reads the bytes beyond it.
			for (; nContinuation > 0 && pPos < mp_pEnd && (*pPos & 0xC0) == 0x80; --nContinuation)
				Value = (Value << 6) | (*pPos++ & 0x3Fu);

			// A multi-byte form whose value is 0 (C0 80, or a lead byte cut short before its value bits) would end the
			// whole text here; it is taken as a stray byte instead so that the text behind it survives.
			if (Value == 0)
				return mp_Current = Lead;

			mp_pPos = pPos;
			return mp_Current = Value;
		}

		// Position of the next undecoded unit, and the range.
		char const *f_GetPos() const noexcept { return reinterpret_cast<char const *>(mp_pPos); }
		char const *f_GetStart() const noexcept { return reinterpret_cast<char const *>(mp_pStart); }
		char const *f_GetEnd() const noexcept { return reinterpret_cast<char const *>(mp_pEnd); }

		// Continues decoding at _pPos, between f_GetPos() and f_GetEnd(), after a writer took the units before it
		// itself (runs of ASCII); returns the new current code point.
		std::uint32_t f_ResumeAt(char const *_pPos) noexcept
		{
			mp_pPos = reinterpret_cast<std::uint8_t const *>(_pPos);
			return f_Next();
		}

	private:
		std::uint8_t const *mp_pPos = nullptr;
		std::uint8_t const *mp_pEnd = nullptr;
		std::uint8_t const *mp_pStart = nullptr;
		std::uint32_t mp_Current = 0;
	};

	// Forward iterator over UTF-16 units: pairs surrogates, drops unpaired high surrogates, passes unpaired low
	// surrogates through. Construction skips a leading U+FEFF and decodes the first code point at once.
	class CUTF16Iterator
	{
	public:
		CUTF16Iterator() noexcept = default;

		explicit CUTF16Iterator(wchar_t const *_pText) noexcept
			: CUTF16Iterator(_pText, fg_TextLen(_pText))
		{
		}

		CUTF16Iterator(wchar_t const *_pText, mint _Len) noexcept
		{
			if (!_pText || _Len <= 0)
				return;
			mp_pPos = reinterpret_cast<std::uint16_t const *>(_pText);
			mp_pEnd = mp_pPos + _Len;
			if (*mp_pPos == 0xFEFF)
				++mp_pPos;
			f_Next();
		}

		template <typename t_CStr>
			requires TCStrLike<t_CStr, wchar_t>
		explicit CUTF16Iterator(t_CStr const &_Str) noexcept(noexcept(_Str.f_GetLen()))
			: CUTF16Iterator(_Str.f_GetStr(), _Str.f_GetLen())
		{
		}

		std::uint32_t f_GetCurrent() const noexcept { return mp_Current; }

		std::uint32_t f_Next() noexcept
		{
			while (mp_pPos < mp_pEnd)
			{
				std::uint32_t Unit = *mp_pPos++;
				if (Unit < 0xD800 || Unit > 0xDBFF)
					return mp_Current = Unit;
				if (mp_pPos < mp_pEnd && (*mp_pPos & 0xFC00) == 0xDC00)
				{
					std::uint32_t Low = *mp_pPos++;
					return mp_Current = 0x10000 + ((Unit - 0xD800) << 10) + (Low - 0xDC00);
				}
			}
			return mp_Current = 0;
		}

		wchar_t const *f_GetPos() const noexcept { return reinterpret_cast<wchar_t const *>(mp_pPos); }
		wchar_t const *f_GetEnd() const noexcept { return reinterpret_cast<wchar_t const *>(mp_pEnd); }
		// As for CUTF8Iterator.
		std::uint32_t f_ResumeAt(wchar_t const *_pPos) noexcept
		{
			mp_pPos = reinterpret_cast<std::uint16_t const *>(_pPos);
			return f_Next();
		}

	private:
		std::uint16_t const *mp_pPos = nullptr;
		std::uint16_t const *mp_pEnd = nullptr;
		std::uint32_t mp_Current = 0;
	};

	// Code points read unit by unit, without any decoding: UTF-32 text (t_CUnit = char32_t), and stored texts that
	// keep one 8-bit or 16-bit unit per character (each unit taken unsigned as its code point). No mark is skipped.
	template <typename t_CUnit>
	class TCUnitIterator
	{
	public:
		TCUnitIterator() noexcept = default;

		explicit TCUnitIterator(t_CUnit const *_pText) noexcept
			: TCUnitIterator(_pText, fg_TextLen(_pText))
		{
		}

		TCUnitIterator(t_CUnit const *_pText, mint _Len) noexcept
		{
			if (!_pText || _Len <= 0)
				return;
			mp_pPos = _pText;
			mp_pEnd = _pText + _Len;
			f_Next();
		}

		template <typename t_CStr>
			requires TCStrLike<t_CStr, t_CUnit>
		explicit TCUnitIterator(t_CStr const &_Str) noexcept(noexcept(_Str.f_GetLen()))
			: TCUnitIterator(_Str.f_GetStr(), _Str.f_GetLen())
		{
		}

		std::uint32_t f_GetCurrent() const noexcept { return mp_Current; }

		std::uint32_t f_Next() noexcept
		{
			if (mp_pPos >= mp_pEnd)
				return mp_Current = 0;
			return mp_Current = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<t_CUnit>>(*mp_pPos++));
		}

		t_CUnit const *f_GetPos() const noexcept { return mp_pPos; }
		t_CUnit const *f_GetEnd() const noexcept { return mp_pEnd; }
		// As for CUTF8Iterator.
		std::uint32_t f_ResumeAt(t_CUnit const *_pPos) noexcept
		{
			mp_pPos = _pPos;
			return f_Next();
		}

	private:
		t_CUnit const *mp_pPos = nullptr;
		t_CUnit const *mp_pEnd = nullptr;
		std::uint32_t mp_Current = 0;
	};

	using CUTF32Iterator = TCUnitIterator<char32_t>;

	// The decoding iterator for a character type: UTF-8 for char, UTF-16 for wchar_t, code points for char32_t.
	template <typename t_CChar>
	struct TCDecoder;
	template <>
	struct TCDecoder<char>
	{
		using CIterator = CUTF8Iterator;
	};
	template <>
	struct TCDecoder<wchar_t>
	{
		using CIterator = CUTF16Iterator;
	};
	template <>
	struct TCDecoder<char32_t>
	{
		using CIterator = CUTF32Iterator;
	};
	template <typename t_CChar>
	using TCDecodingIterator = typename TCDecoder<t_CChar>::CIterator;

	template <typename t_CChar>
	inline constexpr bool gc_IsTextUnit =
		std::is_same_v<t_CChar, char> || std::is_same_v<t_CChar, wchar_t> || std::is_same_v<t_CChar, char32_t>;

	// A source of text that can be converted: a string or fixed string of char, wchar_t or char32_t, or a
	// zero-terminated text of one of them.
	template <typename t_CSource>
	concept TCTextSource =
		(std::is_pointer_v<std::decay_t<t_CSource>> &&
		 gc_IsTextUnit<std::remove_const_t<std::remove_pointer_t<std::decay_t<t_CSource>>>>) ||
		requires(t_CSource const &_Source) {
			requires gc_IsTextUnit<std::remove_cvref_t<decltype(*_Source.f_GetStr())>>;
			{ _Source.f_GetLen() } -> std::convertible_to<mint>;
		};

	namespace NPrivate
	{
		template <typename t_CSource, bool t_bPointer = std::is_pointer_v<std::decay_t<t_CSource>>>
		struct TCTextSourceChar
		{
			using CType = std::remove_const_t<std::remove_pointer_t<std::decay_t<t_CSource>>>;
		};
		template <typename t_CSource>
		struct TCTextSourceChar<t_CSource, false>
		{
			using CType = std::remove_cvref_t<decltype(*std::declval<t_CSource const &>().f_GetStr())>;
		};
	}

	template <TCTextSource t_CSource>
	using TCTextSourceChar = typename NPrivate::TCTextSourceChar<t_CSource>::CType;

	// The decoding iterator over a text source, positioned on its first code point.
	template <TCTextSource t_CSource>
	TCDecodingIterator<TCTextSourceChar<t_CSource>> fg_DecodeText(t_CSource const &_Source) noexcept
	{
		using CIterator = TCDecodingIterator<TCTextSourceChar<t_CSource>>;
		if constexpr (std::is_pointer_v<std::decay_t<t_CSource>>)
			return CIterator(static_cast<TCTextSourceChar<t_CSource> const *>(_Source));
		else
			return CIterator(_Source.f_GetStr(), _Source.f_GetLen());
	}

	// Length of the UTF-8 sequence for a code point (1 to 6 bytes; values up to 31 bits).
	constexpr mint fg_UTF8Len(std::uint32_t _CodePoint) noexcept
	{
		if (_CodePoint < 0x80)
			return 1;
		if (_CodePoint < 0x800)
			return 2;
		if (_CodePoint < 0x10000)
			return 3;
		if (_CodePoint < 0x200000)
			return 4;
		if (_CodePoint < 0x4000000)
			return 5;
		return 6;
	}

	// Length of the UTF-16 form: 1 unit, or a surrogate pair above 0xFFFF.
	constexpr mint fg_UTF16Len(std::uint32_t _CodePoint) noexcept { return _CodePoint > 0xFFFF ? 2 : 1; }

	// Writes the UTF-8 sequence of a code point at the position without any bound, advances the position and
	// returns true. For callers that know the sequence fits (in-place case changes of equal length).
	inline bool fg_EncodeUTF8Unbounded(std::uint32_t _CodePoint, char *&_pPos) noexcept
	{
		if (_CodePoint < 0x80)
		{
			*_pPos++ = static_cast<char>(_CodePoint);
			return true;
		}
		mint Len = fg_UTF8Len(_CodePoint);
		static constexpr std::uint8_t c_LeadMarks[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
		static constexpr std::uint8_t c_LeadMasks[7] = {0, 0, 0x1F, 0x0F, 0x07, 0x03, 0x01};
		int Shift = static_cast<int>(6 * (Len - 1));
		*_pPos++ = static_cast<char>(c_LeadMarks[Len] | ((_CodePoint >> Shift) & c_LeadMasks[Len]));
		while (Shift > 0)
		{
			Shift -= 6;
			*_pPos++ = static_cast<char>(0x80 | ((_CodePoint >> Shift) & 0x3F));
		}
		return true;
	}

	// Writes the UTF-8 sequence at the cursor and advances it when the whole sequence ends at or before _pLimit;
	// otherwise writes nothing and returns false. Surrogate values are encoded like any other value.
	inline bool fg_EncodeUTF8(std::uint32_t _CodePoint, char *&_pCursor, char const *_pLimit) noexcept
	{
		if (_pLimit - _pCursor < fg_UTF8Len(_CodePoint))
			return false;
		return fg_EncodeUTF8Unbounded(_CodePoint, _pCursor);
	}

	// UTF-16: one unit below 0x10000, else a surrogate pair (no range check: values above U+10FFFF give a pair that
	// does not decode back to them). Same bound rule as fg_EncodeUTF8.
	inline bool fg_EncodeUTF16(std::uint32_t _CodePoint, wchar_t *&_pCursor, wchar_t const *_pLimit) noexcept
	{
		if (_CodePoint < 0x10000)
		{
			if (_pLimit - _pCursor < 1)
				return false;
			*_pCursor++ = static_cast<wchar_t>(_CodePoint);
			return true;
		}
		if (_pLimit - _pCursor < 2)
			return false;
		*_pCursor++ = static_cast<wchar_t>((0xD800 + ((_CodePoint - 0x10000) >> 10)) & 0xFFFF);
		*_pCursor++ = static_cast<wchar_t>(0xDC00 | (_CodePoint & 0x3FF));
		return true;
	}

	inline bool fg_EncodeUTF32(std::uint32_t _CodePoint, char32_t *&_pCursor, char32_t const *_pLimit) noexcept
	{
		if (_pLimit - _pCursor < 1)
			return false;
		*_pCursor++ = static_cast<char32_t>(_CodePoint);
		return true;
	}

	// Encoding by destination character type.
	inline bool fg_Encode(std::uint32_t _CodePoint, char *&_pCursor, char const *_pLimit) noexcept
	{
		return fg_EncodeUTF8(_CodePoint, _pCursor, _pLimit);
	}
	inline bool fg_Encode(std::uint32_t _CodePoint, wchar_t *&_pCursor, wchar_t const *_pLimit) noexcept
	{
		return fg_EncodeUTF16(_CodePoint, _pCursor, _pLimit);
	}
	inline bool fg_Encode(std::uint32_t _CodePoint, char32_t *&_pCursor, char32_t const *_pLimit) noexcept
	{
		return fg_EncodeUTF32(_CodePoint, _pCursor, _pLimit);
	}

	template <typename t_CChar>
	constexpr mint fg_EncodedLen(std::uint32_t _CodePoint) noexcept
	{
		if constexpr (std::is_same_v<t_CChar, char>)
			return fg_UTF8Len(_CodePoint);
		else if constexpr (std::is_same_v<t_CChar, wchar_t>)
			return fg_UTF16Len(_CodePoint);
		else
		{
			static_assert(std::is_same_v<t_CChar, char32_t>, "text is char, wchar_t or char32_t");
			return 1;
		}
	}

	namespace NPrivate
	{
		// Iterators that let a writer take runs of ASCII units directly, without decoding them one by one.
		template <typename t_CIterator>
		concept TCAsciiRunIterator = requires(t_CIterator _Iterator) {
			_Iterator.f_ResumeAt(_Iterator.f_GetPos());
			_Iterator.f_GetEnd();
		};

		// End of the run of units 1..0x7F in [_pPos, _pEnd).
		template <typename t_CUnit>
		t_CUnit const *fg_AsciiRunEnd(t_CUnit const *_pPos, t_CUnit const *_pEnd) noexcept
		{
			using CUnsigned = std::make_unsigned_t<t_CUnit>;
			while (_pPos < _pEnd && static_cast<CUnsigned>(static_cast<CUnsigned>(*_pPos) - 1) < 0x7F)
				++_pPos;
			return _pPos;
		}
	}

	// Counting pass: the number of t_CChar units that the code points of the iterator (from its current one up to
	// the first 0) take when encoded. Works on a copy, so the caller's iterator is not moved.
	template <typename t_CChar, typename t_CIterator>
	mint fg_CountConverted(t_CIterator _Iterator) noexcept
	{
		mint Total = 0;
		std::uint32_t CodePoint = _Iterator.f_GetCurrent();
		while (CodePoint)
		{
			if constexpr (NPrivate::TCAsciiRunIterator<t_CIterator>)
			{
				if (CodePoint < 0x80)
				{
					// An ASCII code point is one unit in every encoding, and so is every ASCII unit after it.
					auto pRun = _Iterator.f_GetPos();
					auto pRunEnd = NPrivate::fg_AsciiRunEnd(pRun, _Iterator.f_GetEnd());
					Total += 1 + (pRunEnd - pRun);
					CodePoint = _Iterator.f_ResumeAt(pRunEnd);
					continue;
				}
			}
			Total += fg_EncodedLen<t_CChar>(CodePoint);
			CodePoint = _Iterator.f_Next();
		}
		return Total;
	}

	// Encoding pass: encodes the code points of the iterator from its current one, up to the first 0 or the first
	// code point that does not fit whole before _pLimit (no partial sequence is written). Returns the new cursor;
	// writes no terminator.
	template <typename t_CChar, typename t_CIterator>
	t_CChar *fg_EncodeConverted(t_CIterator &_Iterator, t_CChar *_pCursor, t_CChar const *_pLimit) noexcept
	{
		std::uint32_t CodePoint = _Iterator.f_GetCurrent();
		while (CodePoint)
		{
			if constexpr (NPrivate::TCAsciiRunIterator<t_CIterator>)
			{
				if (CodePoint < 0x80)
				{
					if (_pCursor >= _pLimit)
						break;
					*_pCursor++ = static_cast<t_CChar>(CodePoint);
					auto pRun = _Iterator.f_GetPos();
					auto pRunEnd = _Iterator.f_GetEnd();
					if (pRunEnd - pRun > _pLimit - _pCursor)
						pRunEnd = pRun + (_pLimit - _pCursor);
					pRunEnd = NPrivate::fg_AsciiRunEnd(pRun, pRunEnd);
					for (; pRun < pRunEnd; ++pRun)
						*_pCursor++ = static_cast<t_CChar>(*pRun);
					CodePoint = _Iterator.f_ResumeAt(pRunEnd);
					continue;
				}
			}
			if (!fg_Encode(CodePoint, _pCursor, _pLimit))
				break;
			CodePoint = _Iterator.f_Next();
		}
		return _pCursor;
	}

	// Transcodes a source range into a caller's buffer of _DestSize units: at most _DestSize - 1 units of text and
	// always a terminator (when _DestSize > 0), stopping before the first code point that does not fit whole.
	// Returns the number of units written. With a null destination, returns the number of units the whole text
	// needs (terminator not counted). Invalid input is converted by the lenient rules above; nothing throws.
	mint fg_ConvertText(char *_pDest, mint _DestSize, char const *_pSource, mint _SourceLen) noexcept;
	mint fg_ConvertText(char *_pDest, mint _DestSize, wchar_t const *_pSource, mint _SourceLen) noexcept;
	mint fg_ConvertText(char *_pDest, mint _DestSize, char32_t const *_pSource, mint _SourceLen) noexcept;
	mint fg_ConvertText(wchar_t *_pDest, mint _DestSize, char const *_pSource, mint _SourceLen) noexcept;
	mint fg_ConvertText(wchar_t *_pDest, mint _DestSize, wchar_t const *_pSource, mint _SourceLen) noexcept;
	mint fg_ConvertText(char32_t *_pDest, mint _DestSize, char const *_pSource, mint _SourceLen) noexcept;

	// The same over a decoding iterator of any kind.
	template <typename t_CChar, typename t_CIterator>
	mint fg_ConvertIterator(t_CChar *_pDest, mint _DestSize, t_CIterator _Iterator) noexcept
	{
		if (!_pDest)
			return fg_CountConverted<t_CChar>(_Iterator);
		if (_DestSize <= 0)
			return 0;
		t_CChar *pEnd = fg_EncodeConverted(_Iterator, _pDest, _pDest + _DestSize - 1);
		*pEnd = 0;
		return pEnd - _pDest;
	}
}

namespace NDvk::NStr
{
	template <typename t_CIterator>
	concept TCCodePointIterator = requires(t_CIterator _Iterator) {
		{ _Iterator.f_GetCurrent() } -> std::convertible_to<std::uint32_t>;
		{ _Iterator.f_Next() } -> std::convertible_to<std::uint32_t>;
	};

	// The two-pass writer over a heap string (TCStr): appends the code points of the iterator, encoded for the
	// string's character type, at o_Position, and advances o_Position past them. The counting pass sizes the block
	// once; the encoding pass then writes without further allocation. The caller ends with fp_FinishWrite.
	// The source must not lie in the string's own block (the wrappers below keep such a block alive).
	template <typename t_CStr, TCCodePointIterator t_CIterator>
	void fp_AppendConverted(t_CStr &_Str, mint &o_Position, t_CIterator _Iterator)
	{
		using CChar = typename t_CStr::CChar;
		mint Total = fg_CountConverted<CChar>(_Iterator);
		if (Total == 0)
			return;
		mint Need = o_Position + Total + 1;
		if (!_Str.fp_IsPrivateWithRoom(Need))
			_Str.f_Reserve(Need);
		CChar *pChars = _Str.fp_GetMutableChars();
		CChar *pEnd = fg_EncodeConverted(_Iterator, pChars + o_Position, pChars + (_Str.f_GetCapacity() - 1));
		*pEnd = 0;
		o_Position = pEnd - pChars;
	}

	namespace NPrivate
	{
		// A source that may lie in the destination's own block: sharing the block for the duration of the write
		// makes the reserve move the destination to a new block while the source is still read from the old one.
		template <typename t_CStr, typename t_CSource>
		t_CStr fg_KeepSourceAlive(t_CStr const &_Str, t_CSource const &_Source)
		{
			if constexpr (TCTextSource<t_CSource>)
			{
				// The outer alias: inside this namespace the plain name is the helper template itself.
				using CSourceChar = NStr::TCTextSourceChar<t_CSource>;
				if constexpr (std::is_same_v<CSourceChar, typename t_CStr::CChar>)
				{
					CSourceChar const *pSource;
					if constexpr (std::is_pointer_v<std::decay_t<t_CSource>>)
						pSource = _Source;
					else
						pSource = _Source.f_GetStr();
					if (_Str.fp_Contains(pSource))
						return _Str;
				}
			}
			return t_CStr();
		}

		template <typename t_CSource>
		auto fg_SourceIterator(t_CSource const &_Source)
		{
			if constexpr (TCCodePointIterator<t_CSource>)
				return _Source;
			else
				return fg_DecodeText(_Source);
		}
	}

	// Sets a heap string to the text of a source in the string's encoding (through code points): a string, fixed
	// string or zero-terminated text of char, wchar_t or char32_t, or a decoding iterator. An empty source clears it.
	template <typename t_CStr, typename t_CSource>
		requires(TCTextSource<t_CSource> || TCCodePointIterator<t_CSource>)
	void fp_AssignConverted(t_CStr &_Str, t_CSource const &_Source)
	{
		auto Iterator = NPrivate::fg_SourceIterator(_Source);
		if (Iterator.f_GetCurrent() == 0)
		{
			_Str.f_Clear();
			return;
		}
		t_CStr KeepAlive = NPrivate::fg_KeepSourceAlive(_Str, _Source);
		mint Position = 0;
		fp_AppendConverted(_Str, Position, Iterator);
		_Str.fp_FinishWrite(Position);
	}

	// Appends the text of a source (as for fp_AssignConverted) at the end of a heap string; an empty source changes
	// nothing.
	template <typename t_CStr, typename t_CSource>
		requires(TCTextSource<t_CSource> || TCCodePointIterator<t_CSource>)
	void fg_AddConverted(t_CStr &_Str, t_CSource const &_Source)
	{
		auto Iterator = NPrivate::fg_SourceIterator(_Source);
		if (Iterator.f_GetCurrent() == 0)
			return;
		t_CStr KeepAlive = NPrivate::fg_KeepSourceAlive(_Str, _Source);
		mint Position = _Str.f_GetLen();
		fp_AppendConverted(_Str, Position, Iterator);
		_Str.fp_FinishWrite(Position);
	}
}
