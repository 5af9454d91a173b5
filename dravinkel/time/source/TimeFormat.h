#pragma once
// Text forms of the framework time: "2024-03-05 07:08:09.250" (year unpadded), "INVALID" for the invalid time.
#include "dravinkel/string/source/Format.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/time/source/Time.h"

#include <type_traits>

namespace NDvk::NTime
{
	// The time as year-month-day hour:minute:second.fraction with 3 fraction digits, or 15 with
	// _bFullFraction; the fraction is rounded half away from zero and held at 999... instead of reaching the next
	// second. The invalid time is written "INVALID". Replaces o_Output. Never throws for any time value.
	void fg_FormatTime(CTime const &_Time, NStr::CStrNonTracked &o_Output, bool _bFullFraction = false);
	NStr::CStrNonTracked fg_FormatTime(CTime const &_Time, bool _bFullFraction = false);

	// As fg_FormatTime with 3 digits, except that the invalid time (and any time before the calendar start) reads
	// 0-01-01 00:00:00.000.
	void fg_FormatTimeMs(CTime const &_Time, NStr::CStr &o_Output);
	NStr::CStr fg_FormatTimeToStr(CTime const &_Time);
}

namespace NDvk::NStr
{
	/// The framework time as a format argument: the code TF selects 15 fraction digits, the layout codes apply as
	/// for texts, any other code is reported. f_GetInt reads the year from the text, f_GetDouble gives 0.
	template <typename t_CFormat>
		requires std::is_same_v<typename t_CFormat::CChar, char>
	class TCStrFormatType<t_CFormat, NTime::CTime> final : public TICStrFormatType<t_CFormat>
	{
	public:
		static constexpr std::uint32_t mc_nWords = 3;
		using CTarget = typename t_CFormat::CTarget;
		using CChar = typename t_CFormat::CChar;

		explicit TCStrFormatType(NTime::CTime const *_pValue) noexcept : fp_pValue(_pValue)
		{
		}

		void f_Format(CTarget &o_Output, mint &io_Position, CChar const *_pSpec, t_CFormat &_Format) const override
		{
			CFormatSpec Spec;
			bool bFullFraction = false;
			if (*_pSpec != '}' && *_pSpec != 0)
			{
				fg_ParseFormatSpec
					(
						_pSpec
						, Spec
						, o_Output
						, io_Position
						, _Format
						, [&](NFormatImpl::TCSpecCode<char> const &_Code, CFormatSpec &) -> bool
						{
							if (_Code.m_Letter1 == 'T' && _Code.m_Letter2 == 'F')
							{
								bFullFraction = true;
								return true;
							}
							return false;
						}
					)
				;
			}
			CStrNonTracked Text;
			NTime::fg_FormatTime(*fp_pValue, Text, bFullFraction);
			fg_AppendField(o_Output, io_Position, Spec, Text.f_GetStr(), Text.f_GetLen());
		}
		std::int64_t f_GetInt() const override
		{
			return NFormatImpl::fg_TextGetInt<t_CFormat>(NTime::fg_FormatTime(*fp_pValue).f_GetStr());
		}
		float f_GetFloat() const override
		{
			return NFormatImpl::fg_TextGetFloat(NTime::fg_FormatTime(*fp_pValue).f_GetStr());
		}
		double f_GetDouble() const override
		{
			return NFormatImpl::fg_TextGetDouble(NTime::fg_FormatTime(*fp_pValue).f_GetStr());
		}
		void f_Visit(CFormatValueVisitor &_Visitor) const override
		{
			_Visitor.f_VisitText(NTime::fg_FormatTime(*fp_pValue).f_GetStr());
		}

	private:
		NTime::CTime const *fp_pValue;
	};

	template <typename t_CFormat>
		requires std::is_same_v<typename t_CFormat::CChar, char>
	struct TCFormatArgumentKind<t_CFormat, NTime::CTime>
	{
		static void fs_Add(t_CFormat &o_Format, NTime::CTime const &_Value)
		{
			o_Format.template f_AddAdapter<TCStrFormatType<t_CFormat, NTime::CTime>>(0, &_Value);
		}
	};
}
