#pragma once
// Item settings of the "{}" engine: the code list of one item ("sj8,sf0,nh"), parsed by each argument kind
// itself, and the field layout (width, maximum length, anchors, fill) that every kind uses once its text is ready.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/CaseLatin1.h"
#include "dravinkel/string/source/FormatOutput.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace NDvk::NStr
{
	/// Settings of one item, built fresh for every item.
	class CFormatSpec
	{
	public:
		static constexpr std::uint32_t mc_WidthMask = 0x3FFFFFFF;
		static constexpr std::uint32_t mc_AnchorLeft = 0x40000000; // A-
		static constexpr std::uint32_t mc_PlainRight = 0x80000000; // default; cleared by A- and A+n (n != 0)
		static constexpr std::uint32_t mc_RadixMask = 0x3FFFFFFF;
		static constexpr std::uint32_t mc_UpperDigits = 0x40000000; // NC
		static constexpr std::uint32_t mc_ShowSign = 0x80000000; // N+

		umint f_MaxLength = ~umint(0); // compared unsigned: no maximum
		mint f_AnchorOffset = 0;
		std::uint32_t f_WidthAlign = mc_PlainRight;
		std::uint32_t f_Fill = ' '; // one code unit
		std::uint32_t f_RadixFlags = 10; // integer kinds
		std::uint32_t f_GroupSeparator = 0; // integer kinds; 0 = none

		mint f_GetWidth() const noexcept
		{
			mint Width = f_WidthAlign & mc_WidthMask;
			return Width < gc_FormatMaxFieldUnits ? Width : gc_FormatMaxFieldUnits;
		}
		unsigned f_GetRadix() const noexcept
		{
			return f_RadixFlags & mc_RadixMask;
		}
		/// An integer under these settings is its decimal digits with a "-" for negative values, nothing else.
		bool f_IsPlainDecimal() const noexcept
		{
			return f_RadixFlags == 10 && f_GroupSeparator == 0 && f_WidthAlign == mc_PlainRight && f_MaxLength == ~umint(0);
		}
	};

	namespace NFormatImpl
	{
		/// Classes of the units below 256 in a code list, read from one table instead of a chain of compares.
		inline constexpr std::uint8_t gc_SpecUnitItemEnd = 1; // zero, "," or "}": the code's text ends
		inline constexpr std::uint8_t gc_SpecUnitArgumentStart = 2; // also a digit or "*": a one-letter code
		struct CSpecUnitTable
		{
			std::uint8_t m_Class[256] = {};
			std::uint8_t m_Folded[256] = {};
		};
		inline constexpr CSpecUnitTable gc_SpecUnits = []
			{
				CSpecUnitTable Table;
				for (unsigned i = 0; i < 256; ++i)
				{
					Table.m_Folded[i] = std::uint8_t(fg_UpperCaseCodePoint(i));
					if (i == 0 || i == ',' || i == '}')
						Table.m_Class[i] = gc_SpecUnitItemEnd | gc_SpecUnitArgumentStart;
					else if ((i >= '0' && i <= '9') || i == '*')
						Table.m_Class[i] = gc_SpecUnitArgumentStart;
				}
				return Table;
			}()
		;

		template <typename t_CChar>
		constexpr std::uint8_t fg_SpecUnitClass(t_CChar _Char) noexcept
		{
			auto Unit = static_cast<std::make_unsigned_t<t_CChar>>(_Char);
			if constexpr (sizeof(t_CChar) > 1)
			{
				if (Unit > 0xFF)
					return 0;
			}
			return gc_SpecUnits.m_Class[Unit];
		}

		/// Code letters fold to upper case: a-z, and the units 0xE0-0xFF, become 32 lower.
		template <typename t_CChar>
		constexpr std::uint32_t fg_FoldCodeLetter(t_CChar _Char) noexcept
		{
			auto Unit = static_cast<std::make_unsigned_t<t_CChar>>(_Char);
			if constexpr (sizeof(t_CChar) > 1)
			{
				if (Unit > 0xFF)
					return Unit;
			}
			return gc_SpecUnits.m_Folded[Unit];
		}

		template <typename t_CChar>
		constexpr bool fg_IsDigit(t_CChar _Char) noexcept
		{
			return _Char >= '0' && _Char <= '9';
		}

		/// One parsed code of the list: its folded letters (0 = no second letter) and where its argument starts.
		template <typename t_CChar>
		struct TCSpecCode
		{
			std::uint32_t m_Letter1;
			std::uint32_t m_Letter2;
			t_CChar const *m_pArgument;
		};
	}

	/// Reads the number of a code at _pCursor: "*k" (or "*" for the next automatic argument) takes an argument's
	/// integer value, _Default when that argument is missing; otherwise decimal digits, none giving 0.
	template <typename t_CFormat, typename t_CChar>
	mint fg_ParseSpecArgumentNumber(t_CChar const *_pCursor, t_CFormat &_Format, mint _Default);

	template <typename t_CFormat, typename t_CChar>
	inline mint fg_ParseSpecNumber(t_CChar const *_pCursor, t_CFormat &_Format, mint _Default)
	{
		if (*_pCursor == '*') [[unlikely]]
			return fg_ParseSpecArgumentNumber(_pCursor, _Format, _Default);
		umint Value = 0;
		while (NFormatImpl::fg_IsDigit(*_pCursor))
			Value = Value * 10u + umint(*_pCursor++ - '0');
		return mint(Value);
	}

	/// fg_ParseSpecNumber of "*k" or "*".
	template <typename t_CFormat, typename t_CChar>
	__attribute__((noinline)) mint fg_ParseSpecArgumentNumber(t_CChar const *_pCursor, t_CFormat &_Format, mint _Default)
	{
		++_pCursor;
		umint k = 0;
		bool bHaveK = false;
		while (NFormatImpl::fg_IsDigit(*_pCursor))
		{
			k = k * 10u + umint(*_pCursor++ - '0');
			bHaveK = true;
		}
		if (!bHaveK)
			k = umint(_Format.f_TakeAutoIndex());
		auto *pArgument = _Format.f_GetArgument(k);
		if (!pArgument)
			return _Default;
		return pArgument->f_GetInt();
	}

	/// Appends "| format specifier unknown (" + the folded letters + ") |" at the write position.
	template <typename t_CTarget>
	void fg_ReportUnknownSpec(std::uint32_t _Letter1, std::uint32_t _Letter2, t_CTarget &o_Output, mint &io_Position)
	{
		using CChar = typename t_CTarget::CChar;
		o_Output.f_AppendAscii(io_Position, "| format specifier unknown (");
		o_Output.f_AppendUnit(io_Position, CChar(_Letter1));
		if (_Letter2)
			o_Output.f_AppendUnit(io_Position, CChar(_Letter2));
		o_Output.f_AppendAscii(io_Position, ") |");
	}

	/// Parses the list at _pSpec into o_Spec. Codes common to every kind are applied here; the others go to
	/// _fKindCode(code, spec) -> bool, which returns false for a code its kind does not know (then reported).
	template <typename t_CFormat, typename t_CTarget, typename t_FKindCode>
	void fg_ParseFormatSpec
		(
			typename t_CTarget::CChar const *_pSpec
			, CFormatSpec &o_Spec
			, t_CTarget &o_Output
			, mint &io_Position
			, t_CFormat &_Format
			, t_FKindCode &&_fKindCode
		)
	{
		using CChar = typename t_CTarget::CChar;
		using namespace NFormatImpl;
		CChar const *pItem = _pSpec;
		for (;;)
		{
			CChar First = *pItem;
			if (First == 0 || First == '}')
				return;
			if (First == ',')
			{
				++pItem;
				continue;
			}

			TCSpecCode<CChar> Code{0, 0, nullptr};
			bool bSkip = First == ' ' || First == '*';
			if (!bSkip)
			{
				Code.m_Letter1 = fg_FoldCodeLetter(First);
				CChar Second = pItem[1];
				if (fg_SpecUnitClass(Second) & gc_SpecUnitArgumentStart)
					Code.m_pArgument = pItem + 1;
				else if (Second == ' ')
					Code.m_pArgument = pItem + 2;
				else
				{
					Code.m_Letter2 = fg_FoldCodeLetter(Second);
					Code.m_pArgument = pItem + 2;
				}
			}

			// The item's end is found before the code is applied.
			CChar const *pEnd = bSkip ? pItem : Code.m_pArgument;
			while (!(fg_SpecUnitClass(*pEnd) & gc_SpecUnitItemEnd))
				++pEnd;

			if (!bSkip)
			{
				std::uint32_t L1 = Code.m_Letter1;
				std::uint32_t L2 = Code.m_Letter2;
				CChar const *pArgument = Code.m_pArgument;
				auto fSetWidth = [&](bool _bExact)
					{
						std::uint32_t Width = std::uint32_t(fg_ParseSpecNumber(pArgument, _Format, 0)) & CFormatSpec::mc_WidthMask;
						o_Spec.f_WidthAlign = (o_Spec.f_WidthAlign & ~CFormatSpec::mc_WidthMask) | Width;
						if (_bExact)
							o_Spec.f_MaxLength = Width;
					}
				;
				auto fSetMaxLength = [&]
					{
						o_Spec.f_MaxLength = umint(fg_ParseSpecNumber(pArgument, _Format, INT64_MAX));
					}
				;
				// The layout codes by letter, one branch per letter rather than a chain of pair tests; every other
				// code goes to the kind.
				bool bCommon = true;
				switch (L1)
				{
				case 'L':
					bCommon = L2 == 0;
					if (bCommon)
						fSetWidth(false);
					break;
				case 'M':
					bCommon = L2 == 0;
					if (bCommon)
						fSetMaxLength();
					break;
				case 'S':
					switch (L2)
					{
					case 'L': fSetWidth(false); break;
					case 'M': fSetMaxLength(); break;
					case 'J':
					case 'Z': fSetWidth(true); break;
					case 'F': o_Spec.f_Fill = static_cast<std::make_unsigned_t<CChar>>(*pArgument); break;
					default: bCommon = false; break;
					}
					break;
				case 'A':
					if (L2 == '+')
					{
						mint Offset = fg_ParseSpecNumber(pArgument, _Format, 0);
						if (Offset == 0)
							o_Spec.f_WidthAlign |= CFormatSpec::mc_PlainRight;
						else
							o_Spec.f_WidthAlign &= ~CFormatSpec::mc_PlainRight;
						o_Spec.f_AnchorOffset = Offset;
					}
					else if (L2 == '-')
					{
						o_Spec.f_AnchorOffset = fg_ParseSpecNumber(pArgument, _Format, 0);
						o_Spec.f_WidthAlign = (o_Spec.f_WidthAlign | CFormatSpec::mc_AnchorLeft) & ~CFormatSpec::mc_PlainRight;
					}
					else
						bCommon = false;
					break;
				default:
					bCommon = false;
					break;
				}
				bool bKnown = bCommon || _fKindCode(Code, o_Spec);
				if (!bKnown)
					fg_ReportUnknownSpec(L1, L2, o_Output, io_Position);
			}

			if (*pEnd != ',')
				return;
			pItem = pEnd + 1;
		}
	}

	namespace NFormatImpl
	{
		inline mint fg_ClampOffset(mint _Offset) noexcept
		{
			// Offsets only place a text inside its field; a negative or huge one is clamped, never computed with.
			if (_Offset < 0)
				return 0;
			return _Offset < gc_FormatMaxFieldUnits ? _Offset : gc_FormatMaxFieldUnits;
		}
	}

	/// Lays a ready field text out: plain right-justification with fill before and a cut that keeps the end, or the
	/// anchored layouts of A+ and A-. _bNegativeNumber gives a number's sign one column of an A- offset.
	template <typename t_CTarget>
	void fg_AppendField
		(
			t_CTarget &o_Output
			, mint &io_Position
			, CFormatSpec const &_Spec
			, typename t_CTarget::CChar const *_pText
			, mint _Length
			, bool _bNegativeNumber = false
		)
	{
		using CChar = typename t_CTarget::CChar;
		mint const n = _Length;
		mint const Width = _Spec.f_GetWidth();
		umint const MaxLength = _Spec.f_MaxLength;
		CChar const Fill = CChar(_Spec.f_Fill);
		bool const bLeft = (_Spec.f_WidthAlign & CFormatSpec::mc_AnchorLeft) != 0;

		if (_Spec.f_WidthAlign & CFormatSpec::mc_PlainRight)
		{
			if (n < Width)
			{
				// The whole field at once when the output holds it, else unit by unit as far as it goes.
				if (CChar *pRoom = o_Output.f_AppendRoom(io_Position, Width))
				{
					mint nFill = Width - n;
					if constexpr (sizeof(CChar) == 1)
						NPrivate::fg_FillBytes(pRoom, static_cast<unsigned char>(Fill), nFill);
					else
					{
						for (mint i = 0; i < nFill; ++i)
							pRoom[i] = Fill;
					}
					NPrivate::fg_CopyUnits(pRoom + nFill, _pText, n);
					return;
				}
				o_Output.f_AppendFill(io_Position, Fill, Width - n);
				o_Output.f_AppendText(io_Position, _pText, n);
			}
			else if (umint(n) > MaxLength)
			{
				mint Keep = mint(MaxLength);
				o_Output.f_AppendText(io_Position, bLeft ? _pText : _pText + (n - Keep), Keep);
			}
			else
				o_Output.f_AppendText(io_Position, _pText, n);
			return;
		}

		mint const Offset = NFormatImpl::fg_ClampOffset(_Spec.f_AnchorOffset);
		mint Lead;
		mint Trail;
		if (bLeft)
		{
			Lead = Offset;
			if (_bNegativeNumber && Offset >= 1)
				Lead = Offset - 1;
			Trail = Width - Lead - n;
		}
		else
		{
			Trail = Offset;
			Lead = Width - Offset - n;
		}
		if (Lead < 0)
			Lead = 0;
		if (Trail < 0)
			Trail = 0;

		if (Lead > 0 || Trail > 0)
		{
			o_Output.f_AppendFill(io_Position, Fill, Lead);
			mint Keep = n;
			if (umint(Lead + Trail + n) > MaxLength)
			{
				umint Frame = umint(Lead + Trail);
				Keep = MaxLength > Frame ? mint(MaxLength - Frame) : 0;
				if (Keep > n)
					Keep = n;
			}
			o_Output.f_AppendText(io_Position, bLeft ? _pText : _pText + (n - Keep), Keep);
			o_Output.f_AppendFill(io_Position, Fill, Trail);
		}
		else
		{
			mint Keep = umint(n) > MaxLength ? mint(MaxLength) : n;
			o_Output.f_AppendText(io_Position, bLeft ? _pText : _pText + (n - Keep), Keep);
		}
	}

	namespace NFormatImpl
	{
		constexpr char gc_DecimalPairs[] =
			"00010203040506070809101112131415161718192021222324252627282930313233343536373839"
			"40414243444546474849505152535455565758596061626364656667686970717273747576777879"
			"8081828384858687888990919293949596979899";
	}

	namespace NFormatImpl
	{
		constexpr char gc_DigitsLower[] = "0123456789abcdefghijklmnopqrstuvwxyz";
		constexpr char gc_DigitsUpper[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
	}

	/// Room for the text of any integer: 64 digits, 21 separators and the sign.
	constexpr mint gc_FormatIntegerBufferUnits = 64 + 21 + 1;

	namespace NFormatImpl
	{
		// Powers of ten with 0 in place of 1, so that 0 counts one digit.
		inline constexpr std::uint64_t gc_DigitCountPowers[20] = {
			0, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000, 10000000000ull, 100000000000ull,
			1000000000000ull, 10000000000000ull, 100000000000000ull, 1000000000000000ull, 10000000000000000ull,
			100000000000000000ull, 1000000000000000000ull, 10000000000000000000ull,
		};
	}

	/// Number of decimal digits of a value (1 for 0).
	constexpr unsigned fg_DecimalDigitCount(std::uint64_t _Value) noexcept
	{
		// log10(2) ~ 1233 / 4096 estimates the count from the bit width; one compare corrects it.
		unsigned Estimate = unsigned(std::bit_width(_Value | 1) * 1233) >> 12;
		return Estimate + 1 - unsigned(_Value < NFormatImpl::gc_DigitCountPowers[Estimate]);
	}

	namespace NFormatImpl
	{
		/// Two digits of a pair 0-99 at _pOut.
		template <typename t_CChar>
		inline void fg_WritePair(t_CChar *_pOut, std::uint32_t _Pair)
		{
			if constexpr (sizeof(t_CChar) == 1)
				std::memcpy(_pOut, gc_DecimalPairs + _Pair * 2, 2);
			else
			{
				_pOut[0] = t_CChar(gc_DecimalPairs[_Pair * 2]);
				_pOut[1] = t_CChar(gc_DecimalPairs[_Pair * 2 + 1]);
			}
		}

		/// Four digits of 0-9999 at _pOut, leading zeros included.
		template <typename t_CChar>
		inline void fg_WriteFour(t_CChar *_pOut, std::uint32_t _Value)
		{
			std::uint32_t High = _Value / 100;
			fg_WritePair(_pOut, High);
			fg_WritePair(_pOut + 2, _Value - High * 100);
		}
	}

	/// Writes the decimal digits of a value backwards, ending at _pEnd; returns their start.
	template <typename t_CChar>
	t_CChar *fg_WriteDecimalDigits(t_CChar *_pEnd, std::uint64_t _Value)
	{
		using namespace NFormatImpl;
		t_CChar *pOut = _pEnd;
		// Eight digits at a time, split in halves and quarters, so each digit pair is at most two divisions (by
		// constants, thus multiplications) away from the chunk rather than a chain of four.
		while (_Value >= 100000000u)
		{
			std::uint32_t Chunk = std::uint32_t(_Value % 100000000u);
			_Value /= 100000000u;
			std::uint32_t High = Chunk / 10000;
			pOut -= 8;
			fg_WriteFour(pOut, High);
			fg_WriteFour(pOut + 4, Chunk - High * 10000);
		}
		std::uint32_t Rest = std::uint32_t(_Value);
		if (Rest >= 10000)
		{
			std::uint32_t High = Rest / 10000;
			pOut -= 4;
			fg_WriteFour(pOut, Rest - High * 10000);
			Rest = High;
		}
		if (Rest >= 100)
		{
			std::uint32_t High = Rest / 100;
			pOut -= 2;
			fg_WritePair(pOut, Rest - High * 100);
			Rest = High;
		}
		if (Rest >= 10)
		{
			pOut -= 2;
			fg_WritePair(pOut, Rest);
		}
		else
			*--pOut = t_CChar('0' + Rest);
		return pOut;
	}

	/// Writes the text of an integer (magnitude and sign already split) ending at _pEnd, backwards; returns its start.
	/// Digits of radix 2-36, letters in lower or upper case, a separator after every third digit when another follows.
	template <typename t_CChar>
	t_CChar *fg_FormatIntegerText(t_CChar *_pEnd, std::uint64_t _Magnitude, char _Sign, CFormatSpec const &_Spec)
	{
		t_CChar *pOut = _pEnd;
		unsigned Radix = _Spec.f_GetRadix();
		if (Radix < 2 || Radix > 36)
			Radix = 10;
		std::uint32_t Separator = _Spec.f_GroupSeparator;
		if (Radix == 10 && Separator == 0)
			pOut = fg_WriteDecimalDigits(pOut, _Magnitude);
		else if (Separator == 0 && (Radix & (Radix - 1)) == 0)
		{
			// Radix 2, 4, 8, 16 and 32 without grouping: a shift and a table read per digit.
			char const *pDigits = (_Spec.f_RadixFlags & CFormatSpec::mc_UpperDigits) ? NFormatImpl::gc_DigitsUpper : NFormatImpl::gc_DigitsLower;
			if (Radix == 16)
			{
				// The common radix with a constant shift: a shift by a register count is slower on some processors.
				do
				{
					*--pOut = t_CChar(pDigits[_Magnitude & 15]);
					_Magnitude >>= 4;
				}
				while (_Magnitude);
			}
			else
			{
				unsigned const Shift = unsigned(std::countr_zero(Radix));
				do
				{
					*--pOut = t_CChar(pDigits[_Magnitude & (Radix - 1)]);
					_Magnitude >>= Shift;
				}
				while (_Magnitude);
			}
		}
		else
		{
			char const LetterBase = (_Spec.f_RadixFlags & CFormatSpec::mc_UpperDigits) ? 'A' : 'a';
			// Radix 2, 4, 8, 16 and 32 take their digits by shifting: no 64-bit division per digit.
			bool const bPowerOfTwo = (Radix & (Radix - 1)) == 0;
			unsigned const Shift = unsigned(std::countr_zero(Radix));
			unsigned nDigits = 0;
			do
			{
				if (Separator && nDigits && nDigits % 3 == 0)
					*--pOut = t_CChar(Separator);
				unsigned Digit;
				if (bPowerOfTwo)
				{
					Digit = unsigned(_Magnitude & (Radix - 1));
					_Magnitude >>= Shift;
				}
				else
				{
					Digit = unsigned(_Magnitude % Radix);
					_Magnitude /= Radix;
				}
				*--pOut = t_CChar(Digit < 10 ? '0' + Digit : LetterBase + Digit - 10);
				++nDigits;
			}
			while (_Magnitude);
		}
		if (_Sign)
			*--pOut = t_CChar(_Sign);
		return pOut;
	}
}
