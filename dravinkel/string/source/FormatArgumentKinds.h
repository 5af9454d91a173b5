#pragma once
// Further argument kinds of the "{}" engine: doubles, unsigned numbers of every width, UTF-16 strings and string
// references, the localization engine's 32-bit value, and the kinds of the platform layer (pointers as 16 hex
// digits, a 32-bit number held by value). Included by Format.h; include that instead.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/string/source/FormatArguments.h"
#include "dravinkel/string/source/FormatFloat.h"
#include "dravinkel/string/source/StrRef.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace NDvk::NStr
{
	/// Double: the notation codes of FormatFloat.h. The value is read when the text is produced.
	template <typename t_CFormat>
	class TCStrFormatType<t_CFormat, double> final : public TICStrFormatType<t_CFormat>
	{
	public:
		static constexpr std::uint32_t mc_nWords = 3;
		using CTarget = typename t_CFormat::CTarget;
		using CChar = typename t_CFormat::CChar;

		explicit TCStrFormatType(double const *_pValue) noexcept
			: fp_pValue(_pValue)
		{
		}

		void f_Format(CTarget &o_Output, mint &io_Position, CChar const *_pSpec, t_CFormat &_Format) const override
		{
			NFormatImpl::fg_FormatDouble(this, *fp_pValue, o_Output, io_Position, _pSpec, _Format);
		}
		/// Truncated toward zero; NaN and values outside the int64 range give the most negative int64.
		std::int64_t f_GetInt() const override
		{
			double Value = *fp_pValue;
			if (Value >= -9223372036854775808.0 && Value < 9223372036854775808.0)
				return std::int64_t(Value);
			return std::numeric_limits<std::int64_t>::min();
		}
		float f_GetFloat() const override
		{
			return float(*fp_pValue);
		}
		double f_GetDouble() const override
		{
			return *fp_pValue;
		}
		void f_Visit(CFormatValueVisitor &_Visitor) const override
		{
			_Visitor.f_VisitDouble(*fp_pValue);
		}

	private:
		double const *fp_pValue;
	};

	/// UTF-16 texts held by an object (wide strings of either heap, string references, wide fixed strings): the text
	/// codes on the text converted to UTF-8 (a leading byte-order mark dropped).
	template <typename t_CFormat, typename t_CStr>
		requires TCStrLike<t_CStr, wchar_t>
	class TCStrFormatType<t_CFormat, t_CStr> final : public TICStrFormatType<t_CFormat>
	{
	public:
		static constexpr std::uint32_t mc_nWords = 3;
		using CTarget = typename t_CFormat::CTarget;
		using CChar = typename t_CFormat::CChar;
		using CScratch = NFormatImpl::TCScratchText<typename t_CFormat::CAllocator, char>;
		// Case conversion of a non-tracked wide string stays off the tracked heap whatever the output.
		using CCaseAllocator = std::conditional_t
			<
				std::is_same_v<t_CStr, TCStr<CStrTraits_WStrNonTracked>>
				, NMem::CAllocator_NonTrackedHeap
				, typename t_CFormat::CAllocator
			>
		;

		explicit TCStrFormatType(t_CStr const *_pValue) noexcept
			: fp_pValue(_pValue)
		{
		}

		void f_Format(CTarget &o_Output, mint &io_Position, CChar const *_pSpec, t_CFormat &_Format) const override
		{
			CScratch Scratch;
			mint Length;
			char const *pText = fp_ToUTF8(Scratch, Length);
			if (pText)
				NFormatImpl::fg_FormatText<CCaseAllocator>(o_Output, io_Position, _pSpec, _Format, pText, Length, false);
		}
		/// Decimal; a string reference ignores text after the number, a string object gives 0 for it.
		std::int64_t f_GetInt() const override
		{
			wchar_t const *pCursor = fp_pValue->f_GetStr();
			if constexpr (mc_bReference)
				return fg_ParseIntegerRadix(pCursor, 10, 0);
			else
				return NFormatImpl::fg_ParseIntegerImp<std::int64_t>(pCursor, 0, static_cast<char const *>(nullptr), false, 10);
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
			CScratch Scratch;
			mint Length;
			char const *pText = fp_ToUTF8(Scratch, Length);
			_Visitor.f_VisitText(pText ? pText : "");
		}

	private:
		static constexpr bool mc_bReference = std::is_same_v<t_CStr, TCStrRef<wchar_t>>;

		char const *fp_ToUTF8(CScratch &o_Scratch, mint &o_Length) const
		{
			// f_GetLen measures an unmeasured length and stores it back into the caller's object.
			wchar_t const *pText = fp_pValue->f_GetStr();
			mint SourceLength = fp_pValue->f_GetLen();
			if (!pText)
			{
				pText = L"";
				SourceLength = 0;
			}
			return NFormatImpl::fg_WideToUTF8(o_Scratch, pText, SourceLength, o_Length);
		}

		t_CStr const *fp_pValue;
	};

	/// Integers whose value is taken when the argument is added (pointers, 32-bit numbers held by value); their entry
	/// carries the destroy tag. A pointer starts from 16 lower-case hexadecimal digits with leading zeros.
	template <typename t_CFormat, typename t_CInt, bool t_bPointer>
	class TCFormatIntegerValue final : public TICStrFormatType<t_CFormat>
	{
	public:
		static constexpr std::uint32_t mc_nWords = 3;
		using CTarget = typename t_CFormat::CTarget;
		using CChar = typename t_CFormat::CChar;

		explicit TCFormatIntegerValue(t_CInt _Value) noexcept
			: fp_Value(_Value)
		{
		}

		void f_Format(CTarget &o_Output, mint &io_Position, CChar const *_pSpec, t_CFormat &_Format) const override
		{
			NFormatImpl::fg_FormatInteger<t_CInt, t_bPointer>(this, fp_Value, o_Output, io_Position, _pSpec, _Format);
		}
		std::int64_t f_GetInt() const override
		{
			return std::int64_t(fp_Value);
		}
		float f_GetFloat() const override
		{
			return float(fp_Value);
		}
		double f_GetDouble() const override
		{
			return NFormatImpl::fg_IntegerToDouble(fp_Value);
		}
		void f_Visit(CFormatValueVisitor &_Visitor) const override
		{
			NFormatImpl::fg_VisitInteger(_Visitor, fp_Value);
		}

	private:
		t_CInt fp_Value;
	};

	/// A value type of the localization engine that formats as the unsigned 32-bit number in its first field. The
	/// type opts in with "static constexpr bool mc_bFormatAsUInt32 = true;".
	template <typename t_CValue>
	concept TCFormatLocalizationUInt32 = std::is_standard_layout_v<t_CValue> && requires
	{
		requires t_CValue::mc_bFormatAsUInt32;
	};

	namespace NFormatImpl
	{
		template <typename t_CFormat>
		void fg_AddPointer(t_CFormat &o_Format, void const *_pValue)
		{
			o_Format.template f_AddAdapter<TCFormatIntegerValue<t_CFormat, std::uint64_t, true>>
				(t_CFormat::mc_TagDestroy, std::uint64_t(reinterpret_cast<std::uintptr_t>(_pValue)));
		}

		template <typename t_CFormat>
		void fg_AddUInt32Value(t_CFormat &o_Format, std::uint32_t _Value)
		{
			o_Format.template f_AddAdapter<TCFormatIntegerValue<t_CFormat, std::uint32_t, false>>(t_CFormat::mc_TagDestroy, _Value);
		}

		template <typename t_CFormat, typename t_CValue>
		void fg_AddLocalizationUInt32(t_CFormat &o_Format, t_CValue const &_Value)
		{
			static_assert(TCFormatLocalizationUInt32<t_CValue>);
			// Only the first field is read, when the text is produced.
			o_Format.template f_AddAdapter<TCStrFormatType<t_CFormat, std::uint32_t>>(0, reinterpret_cast<std::uint32_t const *>(&_Value));
		}
	}

	template <typename t_CFormat>
	struct TCFormatArgumentKind<t_CFormat, double> : NFormatImpl::TCFormatKindByAddress<t_CFormat, double>
	{
	};

	template <typename t_CFormat>
	struct TCFormatArgumentKind<t_CFormat, std::uint8_t> : NFormatImpl::TCFormatKindByAddress<t_CFormat, std::uint8_t>
	{
	};
	template <typename t_CFormat>
	struct TCFormatArgumentKind<t_CFormat, std::uint16_t> : NFormatImpl::TCFormatKindByAddress<t_CFormat, std::uint16_t>
	{
	};
	template <typename t_CFormat>
	struct TCFormatArgumentKind<t_CFormat, std::uint32_t> : NFormatImpl::TCFormatKindByAddress<t_CFormat, std::uint32_t>
	{
	};
	template <typename t_CFormat>
	struct TCFormatArgumentKind<t_CFormat, std::uint64_t> : NFormatImpl::TCFormatKindByAddress<t_CFormat, std::uint64_t>
	{
	};
	// long and unsigned long are 32-bit types of their own here (DWORD, LONG): they format as int32 and uint32.
	template <typename t_CFormat>
	struct TCFormatArgumentKind<t_CFormat, long> : NFormatImpl::TCFormatKindByAddress<t_CFormat, long>
	{
	};
	template <typename t_CFormat>
	struct TCFormatArgumentKind<t_CFormat, unsigned long> : NFormatImpl::TCFormatKindByAddress<t_CFormat, unsigned long>
	{
	};

	template <typename t_CFormat, typename t_CStr>
		requires TCStrLike<t_CStr, wchar_t>
	struct TCFormatArgumentKind<t_CFormat, t_CStr> : NFormatImpl::TCFormatKindByAddress<t_CFormat, t_CStr>
	{
	};

	/// Pointers other than texts print as their address.
	template <typename t_CFormat, typename t_CPointee>
		requires(!std::is_same_v<std::remove_cv_t<t_CPointee>, char> && !std::is_same_v<std::remove_cv_t<t_CPointee>, wchar_t>)
	struct TCFormatArgumentKind<t_CFormat, t_CPointee *>
	{
		static void fs_Add(t_CFormat &o_Format, t_CPointee *_pValue)
		{
			NFormatImpl::fg_AddPointer(o_Format, static_cast<void const *>(_pValue));
		}
	};
	template <typename t_CFormat>
	struct TCFormatArgumentKind<t_CFormat, std::nullptr_t>
	{
		static void fs_Add(t_CFormat &o_Format, std::nullptr_t)
		{
			NFormatImpl::fg_AddPointer(o_Format, nullptr);
		}
	};

	template <typename t_CFormat, typename t_CValue>
		requires TCFormatLocalizationUInt32<t_CValue>
	struct TCFormatArgumentKind<t_CFormat, t_CValue>
	{
		static void fs_Add(t_CFormat &o_Format, t_CValue const &_Value)
		{
			NFormatImpl::fg_AddLocalizationUInt32(o_Format, _Value);
		}
	};
}
