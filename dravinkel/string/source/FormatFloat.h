#pragma once
// Doubles in the "{}" engine: the double argument kind with its notation codes (FA FR FD FM FE FN FF FH FS, N+ and
// XPR) and the text of one double under them. At most 15 significant digits (18 with "fdb"): the value is scaled by
// a power of ten so that its digits become one integer, rounded half away from zero, and the text is laid out from
// those digits. No C runtime formatting is involved and no locale: the decimal separator is always ".".
//
//   fg_Format("{}", 2.0 / 3)        -> 0.666666666666667
//   fg_Format("{fe2}", 9.995)       -> 9.99 (the stored value is just below the half)
//   fg_Format("{ffE,n+}", 1.5e10)   -> +1.5E+10
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/string/source/FormatExpression.h"
#include "dravinkel/string/source/FormatFloatCompare.h"
#include "dravinkel/string/source/FormatScratch.h"
#include "dravinkel/string/source/FormatSpec.h"

#include <cstdint>
#include <type_traits>

namespace NDvk::NStr
{
	template <typename t_CFormat>
	class TICStrFormatType;

	/// Settings of one double item: the common layout fields, then the notation flags and the four digit counts.
	class CFormatFloatSpec : public CFormatSpec
	{
	public:
		static constexpr std::uint32_t mc_ShowSign = 0x1;          // N+
		static constexpr std::uint32_t mc_NotationShift = 1;       // bits 1-3
		static constexpr std::uint32_t mc_NotationMask = 0x7 << 1;
		static constexpr std::uint32_t mc_ShowInfinity = 0x10;     // "Inf"
		static constexpr std::uint32_t mc_ShowNaN = 0x20;          // "QNaN" / "SNaN"
		static constexpr std::uint32_t mc_MarkDenormal = 0x40;     // "#denorm"
		static constexpr std::uint32_t mc_FractionOnly = 0x80;     // keep what follows the "."
		static constexpr std::uint32_t mc_TrimZeros = 0x100;       // trailing zeros of the digits go

		static constexpr mint mc_DigitsUnset = -1; // "S"
		static constexpr mint mc_DigitsBinary = -2; // "B": 19 significant digits

		enum ENotation : std::uint32_t
		{
			ENotation_Fixed = 0
			, ENotation_ScientificUpper = 1
			, ENotation_ScientificLower = 2
			, ENotation_GeneralUpper = 3
			, ENotation_GeneralLower = 4
		};

		std::uint32_t f_Flags = mc_ShowInfinity | mc_ShowNaN | mc_TrimZeros;
		mint f_MinDigits = -1; // FD: significant digits, zeros appended to reach them
		mint f_Digits = -1; // FM: significant digits
		mint f_Decimals = -1; // FE: exact decimals
		mint f_MaxDecimals = -1; // FN: maximum decimals

		std::uint32_t f_GetNotation() const noexcept
		{
			return (f_Flags & mc_NotationMask) >> mc_NotationShift;
		}
		void f_SetNotation(std::uint32_t _Notation) noexcept
		{
			f_Flags = (f_Flags & ~mc_NotationMask) | (_Notation << mc_NotationShift);
		}
	};

	/// The digits of one double under an item's settings, before they are laid out as text.
	struct CFormatFloatDigits
	{
		enum EKind
		{
			EKind_Number
			, EKind_Infinity
			, EKind_QuietNaN
			, EKind_SignalingNaN
		};
		EKind m_Kind = EKind_Number;
		bool m_bNegative = false; // the sign bit
		bool m_bDenormal = false;
		std::int32_t m_nDigits = 0; // nd: 0 when every digit was trimmed away
		mint m_PointPosition = 0; // pp: digits before the decimal point (0 or negative below 1)
		char m_Digits[24];
	};

	/// Digits of _Value under _Spec (whose notation adjustments are made first; general notation is resolved into
	/// fixed or scientific here, so _Spec changes).
	void fg_FormatFloatDigits(double _Value, CFormatFloatSpec &io_Spec, CFormatFloatDigits &o_Digits) noexcept;

	/// 10^_Exponent as the nearest double, for -308 <= _Exponent <= 308 (exact up to 10^22).
	double fg_PowerOfTen(mint _Exponent) noexcept;

	/// floor(log10(_Value)) for a finite positive value, exact at every power of ten a double holds.
	mint fg_DecimalExponent(double _Value) noexcept;

	namespace NFormatImpl
	{
		/// Zero counts asked for by FE/FD are clamped like field widths, so no item can ask for gigabytes.
		inline mint fg_ClampZeros(mint _nZeros) noexcept
		{
			return _nZeros < gc_FormatMaxFieldUnits ? _nZeros : gc_FormatMaxFieldUnits;
		}

		/// Upper bound of the text fg_WriteFloatText writes (terminator not included).
		inline mint fg_FloatTextBound(CFormatFloatDigits const &_Digits, CFormatFloatSpec const &_Spec) noexcept
		{
			mint PointPosition = _Digits.m_PointPosition;
			mint Zeros = _Spec.f_Decimals > _Spec.f_MinDigits ? _Spec.f_Decimals : _Spec.f_MinDigits;
			Zeros = Zeros > 0 ? fg_ClampZeros(Zeros) : 0;
			return 1 + (PointPosition > 1 ? PointPosition : 1) + 1 + (PointPosition < 0 ? -PointPosition : 0) + _Digits.m_nDigits + Zeros
				+ 32;
		}

		template <typename t_CChar>
		inline t_CChar *fg_PutAscii(t_CChar *_pOut, char const *_pText) noexcept
		{
			while (*_pText)
				*_pOut++ = t_CChar(*_pText++);
			return _pOut;
		}

		template <typename t_CChar>
		inline t_CChar *fg_PutZeros(t_CChar *_pOut, mint _nZeros) noexcept
		{
			_nZeros = fg_ClampZeros(_nZeros);
			for (mint i = 0; i < _nZeros; ++i)
				*_pOut++ = t_CChar('0');
			return _pOut;
		}

		template <typename t_CChar>
		inline t_CChar *fg_PutDigits(t_CChar *_pOut, char const *_pDigits, mint _nDigits) noexcept
		{
			for (mint i = 0; i < _nDigits; ++i)
				*_pOut++ = t_CChar(_pDigits[i]);
			return _pOut;
		}

		/// Writes the text of the digits into _pOut (room for fg_FloatTextBound units); returns its length. The settings
		/// must have passed through fg_FormatFloatDigits.
		template <typename t_CChar>
		mint fg_WriteFloatText(CFormatFloatDigits const &_Digits, CFormatFloatSpec const &_Spec, t_CChar *_pOut) noexcept
		{
			using CDigits = CFormatFloatDigits;
			t_CChar *pOut = _pOut;
			bool bSign = _Digits.m_bNegative || (_Spec.f_Flags & CFormatFloatSpec::mc_ShowSign);
			if (_Digits.m_bNegative)
				*pOut++ = t_CChar('-');
			else if (bSign)
				*pOut++ = t_CChar('+');

			if (_Digits.m_Kind != CDigits::EKind_Number)
			{
				char const *pText = "0.0";
				if (_Digits.m_Kind == CDigits::EKind_Infinity)
				{
					if (_Spec.f_Flags & CFormatFloatSpec::mc_ShowInfinity)
						pText = "Inf";
				}
				else if (_Spec.f_Flags & CFormatFloatSpec::mc_ShowNaN)
					pText = _Digits.m_Kind == CDigits::EKind_QuietNaN ? "QNaN" : "SNaN";
				return fg_PutAscii(pOut, pText) - _pOut;
			}

			char const *pDigits = _Digits.m_Digits;
			mint const nd = _Digits.m_nDigits;
			mint const pp = _Digits.m_PointPosition;
			mint const FE = _Spec.f_Decimals;
			mint const FD = _Spec.f_MinDigits;
			std::uint32_t const Notation = _Spec.f_GetNotation();

			if (Notation == CFormatFloatSpec::ENotation_ScientificUpper || Notation == CFormatFloatSpec::ENotation_ScientificLower)
			{
				if (nd == 0)
					*pOut++ = t_CChar('0');
				else
				{
					*pOut++ = t_CChar(pDigits[0]);
					if (nd > 1)
					{
						*pOut++ = t_CChar('.');
						pOut = fg_PutDigits(pOut, pDigits + 1, nd - 1);
					}
				}
				*pOut++ = t_CChar(Notation == CFormatFloatSpec::ENotation_ScientificLower ? 'e' : 'E');
				mint Exponent = pp - 1;
				if (Exponent < 0)
				{
					*pOut++ = t_CChar('-');
					Exponent = -Exponent;
				}
				else if (Exponent > 0 && bSign)
					*pOut++ = t_CChar('+');
				t_CChar Exp[8];
				int nExp = 0;
				do
				{
					Exp[nExp++] = t_CChar('0' + Exponent % 10);
					Exponent /= 10;
				}
				while (Exponent);
				while (nExp)
					*pOut++ = Exp[--nExp];
			}
			else
			{
				t_CChar *pNumber = pOut;
				if (pp > nd)
				{
					pOut = fg_PutDigits(pOut, pDigits, nd);
					pOut = fg_PutZeros(pOut, pp - nd);
					if (FE > 0)
					{
						*pOut++ = t_CChar('.');
						pOut = fg_PutZeros(pOut, FE);
					}
					else if (FD > 0)
					{
						if (FD > pp)
						{
							*pOut++ = t_CChar('.');
							pOut = fg_PutZeros(pOut, FD - pp);
						}
					}
					else if (FE < 0 && FD < 0)
						pOut = fg_PutAscii(pOut, ".0");
				}
				else if (pp < 0)
				{
					*pOut++ = t_CChar('0');
					if (nd == 0)
					{
						if (FE > 0)
						{
							*pOut++ = t_CChar('.');
							pOut = fg_PutZeros(pOut, FE);
						}
					}
					else
					{
						*pOut++ = t_CChar('.');
						pOut = fg_PutZeros(pOut, -pp);
						pOut = fg_PutDigits(pOut, pDigits, nd);
						if (FE >= 0)
							pOut = fg_PutZeros(pOut, FE - (nd - pp));
						else if (FD >= 0)
							pOut = fg_PutZeros(pOut, FD - nd);
					}
				}
				else
				{
					if (pp == 0)
						*pOut++ = t_CChar('0');
					else
						pOut = fg_PutDigits(pOut, pDigits, pp);
					if (FE > 0)
					{
						*pOut++ = t_CChar('.');
						pOut = fg_PutDigits(pOut, pDigits + pp, nd - pp);
						pOut = fg_PutZeros(pOut, FE - (nd - pp));
					}
					else if (FD > 0)
					{
						if (nd > pp || FD > nd)
						{
							*pOut++ = t_CChar('.');
							pOut = fg_PutDigits(pOut, pDigits + pp, nd - pp);
							pOut = fg_PutZeros(pOut, FD - nd);
						}
					}
					else if (pp == nd)
					{
						if (FE < 0 && FD < 0)
							pOut = fg_PutAscii(pOut, ".0");
					}
					else
					{
						*pOut++ = t_CChar('.');
						pOut = fg_PutDigits(pOut, pDigits + pp, nd - pp);
					}
				}

				if (_Spec.f_Flags & CFormatFloatSpec::mc_FractionOnly)
				{
					// Only what follows the first "." stays; the sign and the integer part go.
					t_CChar *pPoint = pNumber;
					while (pPoint < pOut && *pPoint != t_CChar('.'))
						++pPoint;
					t_CChar *pTo = _pOut;
					if (pPoint < pOut)
					{
						for (t_CChar *pFrom = pPoint + 1; pFrom < pOut; ++pFrom)
							*pTo++ = *pFrom;
					}
					pOut = pTo;
				}
			}

			if (_Digits.m_bDenormal && (_Spec.f_Flags & CFormatFloatSpec::mc_MarkDenormal))
				pOut = fg_PutAscii(pOut, "#denorm");
			return pOut - _pOut;
		}

		/// Applies one code of the double kind to the settings; false for a code the kind does not know.
		template <typename t_CFormat, typename t_CChar>
		bool fg_FloatCode(TCSpecCode<t_CChar> const &_Code, CFormatFloatSpec &o_Spec, t_CFormat &_Format)
		{
			t_CChar const *pArgument = _Code.m_pArgument;
			if (_Code.m_Letter1 == 'N')
			{
				if (_Code.m_Letter2 != '+')
					return false;
				o_Spec.f_Flags |= CFormatFloatSpec::mc_ShowSign;
				return true;
			}
			if (_Code.m_Letter1 != 'F')
				return false;
			auto fFlagLetter = [&](std::uint32_t &o_Bit) -> bool
			{
				switch (fg_FoldCodeLetter(*pArgument))
				{
				case 'D': o_Bit = CFormatFloatSpec::mc_MarkDenormal; return true;
				case 'I': o_Bit = CFormatFloatSpec::mc_ShowInfinity; return true;
				case 'N': o_Bit = CFormatFloatSpec::mc_ShowNaN; return true;
				default: return false;
				}
			};
			switch (_Code.m_Letter2)
			{
			case 'A':
				if (fg_ParseSpecNumber(pArgument, _Format, 0))
					o_Spec.f_Flags |= CFormatFloatSpec::mc_TrimZeros;
				else
					o_Spec.f_Flags &= ~CFormatFloatSpec::mc_TrimZeros;
				return true;
			case 'R':
				if (fg_ParseSpecNumber(pArgument, _Format, 0))
					o_Spec.f_Flags |= CFormatFloatSpec::mc_FractionOnly;
				else
					o_Spec.f_Flags &= ~CFormatFloatSpec::mc_FractionOnly;
				return true;
			case 'D':
				{
					std::uint32_t Letter = fg_FoldCodeLetter(*pArgument);
					if (Letter == 'B')
						o_Spec.f_MinDigits = CFormatFloatSpec::mc_DigitsBinary;
					else if (Letter == 'S')
						o_Spec.f_MinDigits = CFormatFloatSpec::mc_DigitsUnset;
					else
						o_Spec.f_MinDigits = fg_ParseSpecNumber(pArgument, _Format, -1);
					return true;
				}
			case 'M': o_Spec.f_Digits = fg_ParseSpecNumber(pArgument, _Format, -1); return true;
			case 'E': o_Spec.f_Decimals = fg_ParseSpecNumber(pArgument, _Format, -1); return true;
			case 'N': o_Spec.f_MaxDecimals = fg_ParseSpecNumber(pArgument, _Format, -1); return true;
			case 'F':
				switch (*pArgument)
				{
				case 'E': o_Spec.f_SetNotation(CFormatFloatSpec::ENotation_ScientificUpper); return true;
				case 'e': o_Spec.f_SetNotation(CFormatFloatSpec::ENotation_ScientificLower); return true;
				case 'S': o_Spec.f_SetNotation(CFormatFloatSpec::ENotation_GeneralUpper); return true;
				case 's': o_Spec.f_SetNotation(CFormatFloatSpec::ENotation_GeneralLower); return true;
				case 'F':
				case 'f': o_Spec.f_SetNotation(CFormatFloatSpec::ENotation_Fixed); return true;
				default: return false;
				}
			case 'H':
				{
					std::uint32_t Bit;
					if (!fFlagLetter(Bit))
						return false;
					o_Spec.f_Flags &= ~Bit;
					return true;
				}
			case 'S':
				{
					std::uint32_t Bit;
					if (!fFlagLetter(Bit))
						return false;
					o_Spec.f_Flags |= Bit;
					return true;
				}
			default:
				return false;
			}
		}

		/// Formats one double under the item list at _pSpec into the output: the f_Format of every double adapter.
		template <typename t_CFormat>
		void fg_FormatDouble
			(
				TICStrFormatType<t_CFormat> const *_pAdapter
				, double _Value
				, typename t_CFormat::CTarget &o_Output
				, mint &io_Position
				, typename t_CFormat::CChar const *_pSpec
				, t_CFormat &_Format
			)
		{
			using CChar = typename t_CFormat::CChar;
			CFormatFloatSpec Spec;
			if (*_pSpec != '}' && *_pSpec != 0)
			{
				fg_ParseFormatSpec
					(
						_pSpec
						, static_cast<CFormatSpec &>(Spec)
						, o_Output
						, io_Position
						, _Format
						, [&](TCSpecCode<CChar> const &_Code, CFormatSpec &) -> bool
						{
							return fg_ApplyXprCode(_pAdapter, _Code, _Value, o_Output, io_Position, &Spec, _Format)
								|| fg_FloatCode(_Code, Spec, _Format);
						}
					)
				;
			}
			CFormatFloatDigits Digits;
			fg_FormatFloatDigits(_Value, Spec, Digits);
			// Room for ordinary values on the stack; long runs of zeros (FE, FD, tiny values) on the heap.
			TCScratchText<typename t_CFormat::CAllocator, CChar, 400> Scratch;
			CChar *pText = Scratch.f_Get(fg_FloatTextBound(Digits, Spec));
			if (!pText)
				return;
			mint Length = fg_WriteFloatText(Digits, Spec, pText);
			fg_AppendField(o_Output, io_Position, Spec, pText, Length, Digits.m_bNegative);
		}
	}
}
