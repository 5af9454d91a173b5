#pragma once
// The framework time as an argument of the "{}" engine: its text form (3 fraction digits, 15 with the code TF) laid
// out like a text with the layout codes. Include this header where a CTime is formatted.
#include "dravinkel/string/source/Format.h"
#include "dravinkel/time/source/Time.h"
#include "dravinkel/time/source/TimeFormat.h"

#include <cstdint>

namespace NDvk::NStr
{
	template <typename t_CFormat>
	class TCStrFormatType<t_CFormat, NTime::CTime> final : public TICStrFormatType<t_CFormat>
	{
	public:
		static constexpr std::uint32_t mc_nWords = 3;
		using CTarget = typename t_CFormat::CTarget;
		using CChar = typename t_CFormat::CChar;

		explicit TCStrFormatType(NTime::CTime const *_pValue) noexcept
			: fp_pValue(_pValue)
		{
		}

		void f_Format(CTarget &o_Output, mint &io_Position, CChar const *_pSpec, t_CFormat &_Format) const override
		{
			static_assert(std::is_same_v<CChar, char>, "times are written into 8-bit outputs");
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
						, [&](NFormatImpl::TCSpecCode<CChar> const &_Code, CFormatSpec &) -> bool
						{
							if (_Code.m_Letter1 != 'T' || _Code.m_Letter2 != 'F')
								return false;
							bFullFraction = true;
							return true;
						}
					)
				;
			}
			CStrNonTracked Text;
			NTime::fg_FormatTime(*fp_pValue, Text, bFullFraction);
			fg_AppendField(o_Output, io_Position, Spec, Text.f_GetStr(), Text.f_GetLen());
		}
		/// The text's leading number: the year.
		std::int64_t f_GetInt() const override
		{
			CStrNonTracked Text = NTime::fg_FormatTime(*fp_pValue);
			char const *pCursor = Text.f_GetStr();
			return fg_ParseInteger(pCursor, 0, nullptr, true);
		}
		/// The text does not read as a number: 0.
		float f_GetFloat() const override
		{
			CStrNonTracked Text = NTime::fg_FormatTime(*fp_pValue);
			return NFormatImpl::fg_TextGetFloat(Text.f_GetStr());
		}
		double f_GetDouble() const override
		{
			CStrNonTracked Text = NTime::fg_FormatTime(*fp_pValue);
			return NFormatImpl::fg_TextGetDouble(Text.f_GetStr());
		}
		void f_Visit(CFormatValueVisitor &_Visitor) const override
		{
			CStrNonTracked Text = NTime::fg_FormatTime(*fp_pValue);
			_Visitor.f_VisitText(Text.f_GetStr());
		}

	private:
		NTime::CTime const *fp_pValue;
	};

	template <typename t_CFormat>
	struct TCFormatArgumentKind<t_CFormat, NTime::CTime>
	{
		static void fs_Add(t_CFormat &o_Format, NTime::CTime const &_Value)
		{
			o_Format.template f_AddAdapter<TCStrFormatType<t_CFormat, NTime::CTime>>(0, &_Value);
		}
	};
}
