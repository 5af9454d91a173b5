#pragma once
// Argument adapters of the "{}" engine for texts (strings, const char*, const wchar_t*) and integers, and the
// choice of adapter by argument type. Included by Format.h; include that instead.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/string/source/CaseLatin1.h"
#include "dravinkel/string/source/Encoding.h"
#include "dravinkel/string/source/FormatExpression.h"
#include "dravinkel/string/source/FormatNumberParse.h"
#include "dravinkel/string/source/FormatScratch.h"
#include "dravinkel/string/source/FormatSpec.h"

#include <cstdint>
#include <type_traits>

namespace NDvk::NStr
{
	/// The adapter of one argument kind for one format object type; refers to the caller's value.
	template <typename t_CFormat, typename t_CValue>
	class TCStrFormatType;

	/// Case modes of the text kinds (codes CU, CL, CC, CD).
	enum EFormatCase
	{
		EFormatCase_None = 0
		, EFormatCase_Upper = 1
		, EFormatCase_Lower = 2
		, EFormatCase_FirstUpper = 3
		, EFormatCase_FirstLower = 4
	};

	namespace NFormatImpl
	{
		/// Applies a case mode to a UTF-8 text into o_Scratch. CU and CL (and _bReencodeAll) decode and re-encode
		/// the whole text; CC and CD otherwise change the first code point and copy the rest. Returns false when no
		/// buffer could be had (the field is then left out).
		template <typename t_CScratch>
		bool fg_ApplyCase
			(
				char const *_pText
				, mint _Length
				, int _CaseMode
				, bool _bReencodeAll
				, t_CScratch &o_Scratch
				, char const *&o_pResult
				, mint &o_Length
			)
		{
			if (_Length <= 0)
			{
				o_pResult = _pText;
				o_Length = 0;
				return true;
			}
			bool bAll = _CaseMode == EFormatCase_Upper || _CaseMode == EFormatCase_Lower;
			bool bUpper = _CaseMode == EFormatCase_Upper || _CaseMode == EFormatCase_FirstUpper;
			CUTF8Iterator Iterator(_pText, _Length);
			mint Needed;
			mint RestStart = 0;
			if (bAll || _bReencodeAll)
				Needed = fg_CountConverted<char>(Iterator);
			else
			{
				RestStart = Iterator.f_GetPos() - _pText; // the iterator holds the first code point already
				Needed = fg_UTF8Len(Iterator.f_GetCurrent()) + (_Length - RestStart);
			}
			char *pBuffer = o_Scratch.f_Get(Needed + 1);
			if (!pBuffer)
				return false;
			char *pOut = pBuffer;
			bool bFirst = true;
			for (std::uint32_t CodePoint = Iterator.f_GetCurrent(); CodePoint; CodePoint = Iterator.f_Next())
			{
				if (bAll || bFirst)
					CodePoint = bUpper ? fg_UpperCaseCodePoint(CodePoint) : fg_LowerCaseCodePoint(CodePoint);
				fg_EncodeUTF8Unbounded(CodePoint, pOut);
				if (bFirst && !bAll && !_bReencodeAll)
				{
					for (mint i = RestStart; i < _Length; ++i)
						*pOut++ = _pText[i];
					break;
				}
				bFirst = false;
			}
			*pOut = 0;
			o_pResult = pBuffer;
			o_Length = pOut - pBuffer;
			return true;
		}

		/// Lays out a UTF-8 text under an item list with the text codes. A case code's scratch text comes from
		/// t_CCaseAllocator (the format object's heap unless the argument's kind asks for another).
		template <typename t_CCaseAllocator = void, typename t_CFormat>
		void fg_FormatText
			(
				typename t_CFormat::CTarget &o_Output
				, mint &io_Position
				, char const *_pSpec
				, t_CFormat &_Format
				, char const *_pText
				, mint _Length
				, bool _bReencodeAll
			)
		{
			static_assert(std::is_same_v<typename t_CFormat::CChar, char>, "text kinds write 8-bit outputs");
			CFormatSpec Spec;
			int CaseMode = EFormatCase_None;
			if (*_pSpec != '}' && *_pSpec != 0)
			{
				fg_ParseFormatSpec
					(
						_pSpec
						, Spec
						, o_Output
						, io_Position
						, _Format
						, [&](TCSpecCode<char> const &_Code, CFormatSpec &) -> bool
						{
							if (_Code.m_Letter1 != 'C')
								return false;
							switch (_Code.m_Letter2)
							{
							case 'U': CaseMode = EFormatCase_Upper; return true;
							case 'L': CaseMode = EFormatCase_Lower; return true;
							case 'C': CaseMode = EFormatCase_FirstUpper; return true;
							case 'D': CaseMode = EFormatCase_FirstLower; return true;
							default: return false;
							}
						}
					)
				;
			}
			if (CaseMode == EFormatCase_None)
			{
				fg_AppendField(o_Output, io_Position, Spec, _pText, _Length);
				return;
			}
			using CCaseAllocator = std::conditional_t<std::is_void_v<t_CCaseAllocator>, typename t_CFormat::CAllocator, t_CCaseAllocator>;
			TCScratchText<CCaseAllocator, char> Scratch;
			char const *pCased;
			mint CasedLength;
			if (!fg_ApplyCase(_pText, _Length, CaseMode, _bReencodeAll, Scratch, pCased, CasedLength))
				return;
			fg_AppendField(o_Output, io_Position, Spec, pCased, CasedLength);
		}

		template <typename t_CFormat>
		std::int64_t fg_TextGetInt(char const *_pText)
		{
			return fg_ParseInteger(_pText, 0, nullptr, true);
		}

		template <typename t_CChar>
		double fg_TextGetDouble(t_CChar const *_pText)
		{
			double Value;
			fg_StrToDouble(_pText, Value, 0.0, nullptr, false);
			return Value;
		}

		template <typename t_CChar>
		float fg_TextGetFloat(t_CChar const *_pText)
		{
			float Value;
			fg_StrToFloat(_pText, Value, 0.0f, nullptr, false);
			return Value;
		}
	}

	namespace NFormatImpl
	{
		/// Applies one integer code (N+ NB NO NH NF NC NS NT, XPR) to the item settings or the value; false for a code the
		/// integer kinds do not know.
		template <typename t_CInt, typename t_CFormat>
		bool fg_IntegerCode
			(
				TICStrFormatType<t_CFormat> const *_pAdapter
				, TCSpecCode<typename t_CFormat::CChar> const &_Code
				, CFormatSpec &o_Spec
				, t_CInt &io_Value
				, typename t_CFormat::CTarget &o_Output
				, mint &io_Position
				, t_CFormat &_Format
			)
		{
			using CChar = typename t_CFormat::CChar;
			CChar const *pArgument = _Code.m_pArgument;
			auto fSetRadix = [&](std::uint32_t _Radix)
			{
				o_Spec.f_RadixFlags = (o_Spec.f_RadixFlags & ~CFormatSpec::mc_RadixMask) | _Radix;
			};
			if (_Code.m_Letter1 == 'N')
			{
				switch (_Code.m_Letter2)
				{
				case '+': o_Spec.f_RadixFlags |= CFormatSpec::mc_ShowSign; return true;
				case 'B': fSetRadix(2); return true;
				case 'O': fSetRadix(8); return true;
				case 'H': fSetRadix(16); return true;
				case 'F':
					{
						switch (fg_FoldCodeLetter(*pArgument))
						{
						case 'B': fSetRadix(2); return true;
						case 'H': fSetRadix(16); return true;
						case 'N': fSetRadix(10); return true;
						case 'O': fSetRadix(8); return true;
						default: break;
						}
						mint Radix = fg_ParseSpecNumber(pArgument, _Format, 10);
						fSetRadix(std::uint32_t(Radix < 2 ? 2 : Radix > 36 ? 36 : Radix));
						return true;
					}
				case 'C':
					if (*pArgument == '0')
						o_Spec.f_RadixFlags &= ~CFormatSpec::mc_UpperDigits;
					else
						o_Spec.f_RadixFlags |= CFormatSpec::mc_UpperDigits;
					return true;
				case 'S': o_Spec.f_GroupSeparator = static_cast<std::make_unsigned_t<CChar>>(*pArgument); return true;
				case 'T': o_Spec.f_GroupSeparator = std::uint32_t(fg_ParseSpecNumber(pArgument, _Format, 0)) & 0xFF; return true;
				default: return false;
				}
			}
			return fg_ApplyXprCode(_pAdapter, _Code, io_Value, o_Output, io_Position, &o_Spec, _Format);
		}

		/// Writes the magnitude's decimal digits, after a "-" when _bNegative, straight into the output, counting them
		/// first; false when the output cannot hold them whole (the caller then lays the field out to cut it).
		template <typename t_CTarget>
		bool fg_AppendPlainDecimal(t_CTarget &o_Output, mint &io_Position, std::uint64_t _Magnitude, bool _bNegative)
		{
			using CChar = typename t_CTarget::CChar;
			mint nUnits = mint(fg_DecimalDigitCount(_Magnitude)) + (_bNegative ? 1 : 0);
			CChar *pRoom = o_Output.f_AppendRoom(io_Position, nUnits);
			if (!pRoom)
				return false;
			fg_WriteDecimalDigits(pRoom + nUnits, _Magnitude);
			if (_bNegative)
				pRoom[0] = CChar('-');
			return true;
		}

		/// The magnitude of an integer in its own width, so the most negative value prints in full.
		template <typename t_CInt>
		std::uint64_t fg_IntegerMagnitude(t_CInt _Value)
		{
			using CUnsigned = std::make_unsigned_t<t_CInt>;
			if (_Value < 0)
				return CUnsigned(CUnsigned(0) - CUnsigned(_Value));
			return CUnsigned(_Value);
		}

		/// The settings an integer item starts from: plain decimal, or for a pointer 16 lower-case hexadecimal digits
		/// with leading zeros (width and maximum 16, fill "0", radix 16).
		template <bool t_bPointer>
		constexpr CFormatSpec fg_IntegerDefaultSpec() noexcept
		{
			CFormatSpec Spec;
			if constexpr (t_bPointer)
			{
				Spec.f_MaxLength = 16;
				Spec.f_WidthAlign = CFormatSpec::mc_PlainRight | 16;
				Spec.f_Fill = '0';
				Spec.f_RadixFlags = 16;
			}
			return Spec;
		}

		/// fg_FormatInteger for an item with codes, or settings other than plain decimal. The settings start as
		/// constants here rather than arriving as an argument: a settings record written by the caller and read back
		/// whole costs a stalled load on every item.
		template <typename t_CInt, bool t_bPointer, typename t_CFormat>
		__attribute__((noinline)) void fg_FormatIntegerWithSpec
			(
				TICStrFormatType<t_CFormat> const *_pAdapter
				, t_CInt _Value
				, typename t_CFormat::CTarget &o_Output
				, mint &io_Position
				, typename t_CFormat::CChar const *_pSpec
				, t_CFormat &_Format
			)
		{
			using CChar = typename t_CFormat::CChar;
			CFormatSpec _Spec = fg_IntegerDefaultSpec<t_bPointer>();
			if (*_pSpec != '}' && *_pSpec != 0)
			{
				fg_ParseFormatSpec
					(
						_pSpec
						, _Spec
						, o_Output
						, io_Position
						, _Format
						, [&](TCSpecCode<CChar> const &_Code, CFormatSpec &o_Spec) -> bool
						{
							return fg_IntegerCode<t_CInt>(_pAdapter, _Code, o_Spec, _Value, o_Output, io_Position, _Format);
						}
					)
				;
			}

			bool const bNegative = _Value < 0;
			std::uint64_t const Magnitude = fg_IntegerMagnitude(_Value);
			char Sign = 0;
			if (bNegative)
				Sign = '-';
			else if (_Spec.f_RadixFlags & CFormatSpec::mc_ShowSign)
				Sign = '+';
			if (_Spec.f_IsPlainDecimal() && fg_AppendPlainDecimal(o_Output, io_Position, Magnitude, bNegative))
				return;
			CChar Buffer[gc_FormatIntegerBufferUnits];
			CChar *pEnd = Buffer + gc_FormatIntegerBufferUnits;
			CChar *pStart = fg_FormatIntegerText(pEnd, Magnitude, Sign, _Spec);
			fg_AppendField(o_Output, io_Position, _Spec, pStart, pEnd - pStart, bNegative);
		}

		/// Formats one integer under the item list at _pSpec, starting from the settings of its kind
		/// (fg_IntegerDefaultSpec): the f_Format of every integer adapter. Unsigned kinds never write "-" and have no
		/// sign column. The common item, "{}" under plain decimal defaults, is written here without the layout
		/// machinery.
		template <typename t_CInt, bool t_bPointer = false, typename t_CFormat>
		void fg_FormatInteger
			(
				TICStrFormatType<t_CFormat> const *_pAdapter
				, t_CInt _Value
				, typename t_CFormat::CTarget &o_Output
				, mint &io_Position
				, typename t_CFormat::CChar const *_pSpec
				, t_CFormat &_Format
			)
		{
			if (!t_bPointer && (*_pSpec == '}' || *_pSpec == 0)
				&& fg_AppendPlainDecimal(o_Output, io_Position, fg_IntegerMagnitude(_Value), _Value < 0))
				return;
			fg_FormatIntegerWithSpec<t_CInt, t_bPointer>(_pAdapter, _Value, o_Output, io_Position, _pSpec, _Format);
		}

		/// The typed visit of an integer: 64-bit kinds as themselves, narrower ones widened to 32 bits.
		template <typename t_CInt>
		void fg_VisitInteger(CFormatValueVisitor &_Visitor, t_CInt _Value)
		{
			if constexpr (sizeof(t_CInt) == 8 && std::is_signed_v<t_CInt>)
				_Visitor.f_VisitInt64(std::int64_t(_Value));
			else if constexpr (sizeof(t_CInt) == 8)
				_Visitor.f_VisitUInt64(std::uint64_t(_Value));
			else if constexpr (std::is_signed_v<t_CInt>)
				_Visitor.f_VisitInt32(std::int32_t(_Value));
			else
				_Visitor.f_VisitUInt32(std::uint32_t(_Value));
		}

		/// f_GetDouble of an integer kind: a 64-bit unsigned value is read as its signed bit pattern.
		template <typename t_CInt>
		double fg_IntegerToDouble(t_CInt _Value)
		{
			if constexpr (sizeof(t_CInt) == 8)
				return double(std::int64_t(_Value));
			else
				return double(_Value);
		}
	}

	/// Integer kinds: the integer codes (radix, sign, grouping, digit case, xpr) and the common layout codes.
	template <typename t_CFormat, typename t_CInt>
		requires std::is_integral_v<t_CInt>
	class TCStrFormatType<t_CFormat, t_CInt> final : public TICStrFormatType<t_CFormat>
	{
	public:
		static constexpr std::uint32_t mc_nWords = 3;
		using CTarget = typename t_CFormat::CTarget;
		using CChar = typename t_CFormat::CChar;

		explicit TCStrFormatType(t_CInt const *_pValue) noexcept
			: fp_pValue(_pValue)
		{
		}

		void f_Format(CTarget &o_Output, mint &io_Position, CChar const *_pSpec, t_CFormat &_Format) const override
		{
			NFormatImpl::fg_FormatInteger<t_CInt>(this, *fp_pValue, o_Output, io_Position, _pSpec, _Format);
		}

		std::int64_t f_GetInt() const override
		{
			return std::int64_t(*fp_pValue);
		}
		float f_GetFloat() const override
		{
			return float(*fp_pValue);
		}
		double f_GetDouble() const override
		{
			return NFormatImpl::fg_IntegerToDouble(*fp_pValue);
		}
		void f_Visit(CFormatValueVisitor &_Visitor) const override
		{
			NFormatImpl::fg_VisitInteger(_Visitor, *fp_pValue);
		}

	private:
		t_CInt const *fp_pValue;
	};

	/// const char* (UTF-8): text pointer and length measured when added; null is the empty text.
	template <typename t_CFormat>
	class TCStrFormatType<t_CFormat, char const *> final : public TICStrFormatType<t_CFormat>
	{
	public:
		static constexpr std::uint32_t mc_nWords = 4;
		using CTarget = typename t_CFormat::CTarget;
		using CChar = typename t_CFormat::CChar;

		explicit TCStrFormatType(char const *_pText) noexcept
			: fp_pText(_pText ? _pText : "")
			, fp_Length(fg_TextLen(fp_pText))
		{
		}

		void f_Format(CTarget &o_Output, mint &io_Position, CChar const *_pSpec, t_CFormat &_Format) const override
		{
			NFormatImpl::fg_FormatText(o_Output, io_Position, _pSpec, _Format, fp_pText, fp_Length, false);
		}
		std::int64_t f_GetInt() const override
		{
			return NFormatImpl::fg_TextGetInt<t_CFormat>(fp_pText);
		}
		float f_GetFloat() const override
		{
			return NFormatImpl::fg_TextGetFloat(fp_pText);
		}
		double f_GetDouble() const override
		{
			return NFormatImpl::fg_TextGetDouble(fp_pText);
		}
		void f_Visit(CFormatValueVisitor &_Visitor) const override
		{
			_Visitor.f_VisitText(fp_pText);
		}

	private:
		char const *fp_pText;
		mint fp_Length;
	};

	namespace NFormatImpl
	{
		/// A UTF-16 text converted to UTF-8 in o_Scratch (a leading byte-order mark dropped), for the wide text
		/// kinds; null when no buffer could be had.
		template <typename t_CScratch>
		char const *fg_WideToUTF8(t_CScratch &o_Scratch, wchar_t const *_pText, mint _Length, mint &o_Length)
		{
			mint Needed = fg_ConvertText(static_cast<char *>(nullptr), 0, _pText, _Length) + 1;
			char *pBuffer = o_Scratch.f_Get(Needed);
			if (!pBuffer)
				return nullptr;
			o_Length = fg_ConvertText(pBuffer, Needed, _pText, _Length);
			return pBuffer;
		}
	}

	/// const wchar_t* (UTF-16): converted to UTF-8 when formatted or visited; null is the empty text.
	template <typename t_CFormat>
	class TCStrFormatType<t_CFormat, wchar_t const *> final : public TICStrFormatType<t_CFormat>
	{
	public:
		static constexpr std::uint32_t mc_nWords = 4;
		using CTarget = typename t_CFormat::CTarget;
		using CChar = typename t_CFormat::CChar;
		using CScratch = NFormatImpl::TCScratchText<typename t_CFormat::CAllocator, char>;

		explicit TCStrFormatType(wchar_t const *_pText) noexcept
			: fp_pText(_pText ? _pText : L"")
			, fp_Length(fg_TextLen(fp_pText))
		{
		}

		void f_Format(CTarget &o_Output, mint &io_Position, CChar const *_pSpec, t_CFormat &_Format) const override
		{
			CScratch Scratch;
			mint Length;
			char const *pText = fp_ToUTF8(Scratch, Length);
			if (pText)
				NFormatImpl::fg_FormatText(o_Output, io_Position, _pSpec, _Format, pText, Length, false);
		}
		std::int64_t f_GetInt() const override
		{
			wchar_t const *pCursor = fp_pText;
			return fg_ParseIntegerRadix(pCursor, 10, 0);
		}
		float f_GetFloat() const override
		{
			return NFormatImpl::fg_TextGetFloat(fp_pText);
		}
		double f_GetDouble() const override
		{
			return NFormatImpl::fg_TextGetDouble(fp_pText);
		}
		void f_Visit(CFormatValueVisitor &_Visitor) const override
		{
			CScratch Scratch;
			mint Length;
			char const *pText = fp_ToUTF8(Scratch, Length);
			_Visitor.f_VisitText(pText ? pText : "");
		}

	private:
		char const *fp_ToUTF8(CScratch &o_Scratch, mint &o_Length) const
		{
			return NFormatImpl::fg_WideToUTF8(o_Scratch, fp_pText, fp_Length, o_Length);
		}

		wchar_t const *fp_pText;
		mint fp_Length;
	};

	/// String objects (f_GetStr, f_GetLen over UTF-8), read in place when the text is produced.
	template <typename t_CFormat, typename t_CStr>
		requires TCStrLike<t_CStr, char>
	class TCStrFormatType<t_CFormat, t_CStr> final : public TICStrFormatType<t_CFormat>
	{
	public:
		static constexpr std::uint32_t mc_nWords = 3;
		using CTarget = typename t_CFormat::CTarget;
		using CChar = typename t_CFormat::CChar;

		explicit TCStrFormatType(t_CStr const *_pValue) noexcept
			: fp_pValue(_pValue)
		{
		}

		void f_Format(CTarget &o_Output, mint &io_Position, CChar const *_pSpec, t_CFormat &_Format) const override
		{
			mint Length = fp_pValue->f_GetLen();
			if constexpr (CTarget::mc_bFixed && std::is_same_v<t_CStr, TCStr<CStrTraits_CStrNonTracked>>)
			{
				// The platform layer's non-tracked strings are first cut to what a fixed output holds (whole code
				// points only), so that every code, a cut keeping the end included, works on that part.
				mint Limit = CTarget::mc_Capacity - 1;
				if (Length > Limit)
				{
					char const *pText = fp_pValue->f_GetStr();
					Length = Limit;
					while (Length > 0 && (static_cast<unsigned char>(pText[Length]) & 0xC0) == 0x80)
						--Length;
				}
			}
			NFormatImpl::fg_FormatText(o_Output, io_Position, _pSpec, _Format, fp_pValue->f_GetStr(), Length, true);
		}
		std::int64_t f_GetInt() const override
		{
			return NFormatImpl::fg_TextGetInt<t_CFormat>(fp_pValue->f_GetStr());
		}
		float f_GetFloat() const override
		{
			return NFormatImpl::fg_TextGetFloat(fp_pValue->f_GetStr());
		}
		double f_GetDouble() const override
		{
			return NFormatImpl::fg_TextGetDouble(fp_pValue->f_GetStr());
		}
		void f_Visit(CFormatValueVisitor &_Visitor) const override
		{
			_Visitor.f_VisitText(fp_pValue->f_GetStr());
		}

	private:
		t_CStr const *fp_pValue;
	};

	/// Picks the adder by argument type: int32, int64, const char*, const wchar_t*, UTF-8 string objects.
	template <typename t_CFormat, typename t_CValue>
	struct TCFormatArgumentKind
	{
		static_assert(sizeof(t_CValue) == 0, "no format adapter for this argument type");
	};

	namespace NFormatImpl
	{
		/// The adder of the kinds whose adapter refers to the caller's variable (TCStrFormatType<format, value>).
		template <typename t_CFormat, typename t_CValue>
		struct TCFormatKindByAddress
		{
			static void fs_Add(t_CFormat &o_Format, t_CValue const &_Value)
			{
				o_Format.template f_AddAdapter<TCStrFormatType<t_CFormat, t_CValue>>(0, &_Value);
			}
		};
		// Zero-terminated texts of t_CChar: the adapter keeps the text pointer itself.
		template <typename t_CFormat, typename t_CChar>
		struct TCFormatKindCText
		{
			static void fs_Add(t_CFormat &o_Format, t_CChar const *_pText)
			{
				o_Format.template f_AddAdapter<TCStrFormatType<t_CFormat, t_CChar const *>>(0, _pText);
			}
		};
	}

	template <typename t_CFormat>
	struct TCFormatArgumentKind<t_CFormat, std::int32_t> : NFormatImpl::TCFormatKindByAddress<t_CFormat, std::int32_t>
	{
	};
	template <typename t_CFormat>
	struct TCFormatArgumentKind<t_CFormat, std::int64_t> : NFormatImpl::TCFormatKindByAddress<t_CFormat, std::int64_t>
	{
	};

	template <typename t_CFormat>
	struct TCFormatArgumentKind<t_CFormat, char const *> : NFormatImpl::TCFormatKindCText<t_CFormat, char>
	{
	};
	template <typename t_CFormat>
	struct TCFormatArgumentKind<t_CFormat, char *> : TCFormatArgumentKind<t_CFormat, char const *>
	{
	};
	template <typename t_CFormat, std::size_t t_nChars>
	struct TCFormatArgumentKind<t_CFormat, char[t_nChars]> : TCFormatArgumentKind<t_CFormat, char const *>
	{
	};

	template <typename t_CFormat>
	struct TCFormatArgumentKind<t_CFormat, wchar_t const *> : NFormatImpl::TCFormatKindCText<t_CFormat, wchar_t>
	{
	};
	template <typename t_CFormat>
	struct TCFormatArgumentKind<t_CFormat, wchar_t *> : TCFormatArgumentKind<t_CFormat, wchar_t const *>
	{
	};
	template <typename t_CFormat, std::size_t t_nChars>
	struct TCFormatArgumentKind<t_CFormat, wchar_t[t_nChars]> : TCFormatArgumentKind<t_CFormat, wchar_t const *>
	{
	};

	template <typename t_CFormat, typename t_CStr>
		requires TCStrLike<t_CStr, char>
	struct TCFormatArgumentKind<t_CFormat, t_CStr> : NFormatImpl::TCFormatKindByAddress<t_CFormat, t_CStr>
	{
	};
}
