#pragma once
// Text-to-number readers: read at a cursor, leave the cursor after what was consumed, never throw, never allocate,
// never consult a locale ("." is always the decimal point). UTF-8 (char) and UTF-16 (wchar_t) texts alike; only
// ASCII code units have a meaning.
#include "dravinkel/core/source/Config.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace NDvk::NStr
{
	/// Whitespace of the readers: backspace, tab, line feed, carriage return, space (not 11 or 12).
	template <typename t_CChar>
	constexpr bool fg_IsNumberBlank(t_CChar _Char) noexcept
	{
		auto Unit = static_cast<std::make_unsigned_t<t_CChar>>(_Char);
		return Unit == 32 || Unit == 9 || Unit == 10 || Unit == 13 || Unit == 8;
	}

	namespace NFormatImpl
	{
		// Stop sets are zero-terminated; an 8-bit set compares each unit of a wider text with its bytes.
		template <typename t_CChar, typename t_CStop>
		inline bool fg_IsStop(t_CChar _Char, t_CStop const *_pStop) noexcept
		{
			if (!_pStop)
				return false;
			auto Unit = static_cast<std::make_unsigned_t<t_CChar>>(_Char);
			for (; *_pStop; ++_pStop)
			{
				if (Unit == static_cast<std::make_unsigned_t<t_CStop>>(*_pStop))
					return true;
			}
			return false;
		}

		template <typename t_CChar>
		constexpr unsigned fg_DigitValue(t_CChar _Char) noexcept
		{
			auto Unit = static_cast<std::make_unsigned_t<t_CChar>>(_Char);
			if (Unit >= '0' && Unit <= '9')
				return Unit - '0';
			if (Unit >= 'a' && Unit <= 'z')
				return Unit - 'a' + 10;
			if (Unit >= 'A' && Unit <= 'Z')
				return Unit - 'A' + 10;
			return 99;
		}

		/// The integer reader behind every width: t_CResult's width sets the wrap-around.
		template <typename t_CResult, typename t_CChar, typename t_CStop>
		t_CResult fg_ParseIntegerImp
			(
				t_CChar const *&io_pCursor
				, t_CResult _Default
				, t_CStop const *_pStop
				, bool _bTrailingAllowed
				, unsigned _Radix = 10
			) noexcept
		{
			using CUnsigned = std::make_unsigned_t<t_CResult>;
			t_CChar const *pCursor = io_pCursor;
			bool bNegative = false;

			// Sign run and radix prefix.
			for (;;)
			{
				t_CChar Char = *pCursor;
				if (Char == 0 || fg_IsStop(Char, _pStop))
				{
					io_pCursor = pCursor;
					return _Default;
				}
				if (Char == '+')
					bNegative = false;
				else if (Char == '-')
					bNegative = true;
				else if (Char >= '0' && Char <= '9')
				{
					if (Char == '0')
					{
						t_CChar Next = pCursor[1];
						if (Next == 'x' || Next == 'X')
							_Radix = 16, pCursor += 2;
						else if (Next == 'b' || Next == 'B')
							_Radix = 2, pCursor += 2;
						else if (Next == 'o' || Next == 'O')
							_Radix = 8, pCursor += 2;
					}
					break;
				}
				else
				{
					io_pCursor = pCursor;
					return _Default;
				}
				++pCursor;
			}

			CUnsigned Value = 0;
			bool bDigit = false;
			for (;;)
			{
				unsigned Digit = fg_DigitValue(*pCursor);
				if (Digit >= _Radix)
					break;
				Value = static_cast<CUnsigned>(Value * static_cast<CUnsigned>(_Radix) + static_cast<CUnsigned>(Digit));
				bDigit = true;
				++pCursor;
			}

			io_pCursor = pCursor;
			if (!bDigit)
				return _Default;

			t_CChar End = *pCursor;
			if (End != 0 && !fg_IsStop(End, _pStop) && !fg_IsNumberBlank(End) && !_bTrailingAllowed)
				return _Default;

			if (bNegative)
				Value = static_cast<CUnsigned>(CUnsigned(0) - Value);
			return static_cast<t_CResult>(Value);
		}

		/// The floating-point reader; computes in double, the float form converts at the end.
		template <typename t_CChar, typename t_CStop>
		bool fg_ParseDoubleImp(t_CChar const *&io_pCursor, double &o_Value, t_CStop const *_pStop, bool _bTrailingAllowed) noexcept
		{
			enum EPhase
			{
				EPhase_Start
				, EPhase_Integer
				, EPhase_Fraction
				, EPhase_Exponent
			};

			t_CChar const *pCursor = io_pCursor;
			double Sign = 1.0;
			double Integer = 0.0;
			double Fraction = 0.0;
			double Scale = 1.0;
			std::int64_t Exponent = 0;
			bool bExponentNegative = false;
			bool bDigit = false;
			EPhase Phase = EPhase_Start;

			for (;; ++pCursor)
			{
				t_CChar Char = *pCursor;
				if (Char == 0 || fg_IsStop(Char, _pStop))
					break;
				bool bIsDigit = Char >= '0' && Char <= '9';
				bool bOther = false;
				switch (Phase)
				{
				case EPhase_Start:
					if (Char == '+')
						Sign = 1.0;
					else if (Char == '-')
						Sign = -1.0;
					else if (Char == 'e' || Char == 'E')
					{
						Integer = 1.0;
						Phase = EPhase_Exponent;
					}
					else if (bIsDigit)
					{
						Phase = EPhase_Integer;
						--pCursor; // read the digit again in its phase
					}
					else if (Char == '.')
						Phase = EPhase_Fraction;
					else
					{
						io_pCursor = pCursor;
						return false;
					}
					continue;
				case EPhase_Integer:
					if (bIsDigit)
					{
						Integer = Integer * 10.0 + double(Char - '0');
						bDigit = true;
					}
					else if (Char == 'e' || Char == 'E')
					{
						Phase = EPhase_Exponent;
						bDigit = false;
					}
					else if (Char == '.')
						Phase = EPhase_Fraction;
					else
						bOther = true;
					break;
				case EPhase_Fraction:
					if (bIsDigit)
					{
						Scale *= 10.0;
						Fraction += double(Char - '0') / Scale;
						bDigit = true;
					}
					else if (Char == 'e' || Char == 'E')
						Phase = EPhase_Exponent;
					else
						bOther = true;
					break;
				case EPhase_Exponent:
					if (bIsDigit)
					{
						// Beyond this the power is already infinite or zero; saturating keeps the arithmetic defined.
						if (Exponent < 100000)
							Exponent = Exponent * 10 + (Char - '0');
						bDigit = true;
					}
					else if (Char == '-')
						bExponentNegative = true;
					else if (Char == '+')
						bExponentNegative = false;
					else
						bOther = true;
					break;
				}
				if (bOther)
				{
					if (fg_IsNumberBlank(Char) || _bTrailingAllowed)
						break;
					return false; // trailing text: the cursor stays where it was
				}
			}

			io_pCursor = pCursor;
			if (!bDigit)
				return false;
			double Power = std::pow(10.0, double(bExponentNegative ? -Exponent : Exponent));
			o_Value = Power * (Integer + Fraction) * Sign;
			return true;
		}
	}

	/// Signed integer at the cursor: signs, prefixes 0x/0b/0o (either case), digits of the radix, wrap-around in the
	/// result's width (int64 unless given, e.g. fg_ParseInteger<uint16>). Stops at a stop character or a blank; other
	/// text after the number gives the default unless _bTrailingAllowed. The default also when no digit was read.
	template <typename t_CResult = std::int64_t, typename t_CChar>
	inline t_CResult fg_ParseInteger
		(
			t_CChar const *&io_pCursor
			, std::type_identity_t<t_CResult> _Default
			, char const *_pStopChars = nullptr
			, bool _bTrailingAllowed = false
		) noexcept
	{
		static_assert(std::is_integral_v<t_CResult>);
		return NFormatImpl::fg_ParseIntegerImp<t_CResult>(io_pCursor, _Default, _pStopChars, _bTrailingAllowed);
	}

	/// fg_ParseInteger with a signed 32-bit result.
	template <typename t_CChar>
	inline std::int32_t fg_StrToInt
		(
			t_CChar const *&io_pCursor
			, std::int32_t _Default
			, char const *_pStopChars = nullptr
			, bool _bTrailingAllowed = false
		) noexcept
	{
		return NFormatImpl::fg_ParseIntegerImp<std::int32_t>(io_pCursor, _Default, _pStopChars, _bTrailingAllowed);
	}

	/// UTF-16 reader with a starting radix and 16-bit stop characters; text after the number is always allowed.
	inline std::int64_t fg_ParseIntegerRadix
		(
			wchar_t const *&io_pCursor
			, unsigned _Radix
			, std::int64_t _Default
			, wchar_t const *_pStopChars = nullptr
		) noexcept
	{
		if (_Radix < 2 || _Radix > 36)
			_Radix = 10;
		return NFormatImpl::fg_ParseIntegerImp<std::int64_t>(io_pCursor, _Default, _pStopChars, true, _Radix);
	}

	/// Double at the cursor: signs, digits, "." fraction, "e" exponent (a number may start with its exponent). The
	/// default when no digit was read; trailing text not allowed gives the default without moving the cursor.
	template <typename t_CChar>
	inline void fg_StrToDouble
		(
			t_CChar const *&io_pCursor
			, double &o_Value
			, double _Default
			, char const *_pStopChars = nullptr
			, bool _bTrailingAllowed = false
		) noexcept
	{
		if (!NFormatImpl::fg_ParseDoubleImp(io_pCursor, o_Value, _pStopChars, _bTrailingAllowed))
			o_Value = _Default;
	}

	/// fg_StrToDouble with a float result.
	template <typename t_CChar>
	inline void fg_StrToFloat
		(
			t_CChar const *&io_pCursor
			, float &o_Value
			, float _Default
			, char const *_pStopChars = nullptr
			, bool _bTrailingAllowed = false
		) noexcept
	{
		double Value;
		if (NFormatImpl::fg_ParseDoubleImp(io_pCursor, Value, _pStopChars, _bTrailingAllowed))
			o_Value = static_cast<float>(Value);
		else
			o_Value = _Default;
	}
}
