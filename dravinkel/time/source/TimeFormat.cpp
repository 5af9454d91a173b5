/*
 * Writes a framework time as calendar text. Each public form converts the time to calendar fields
 * and hands them to one shared formatter, which turns the second's fraction into a whole number of
 * digits and fills a layout of the "{}" engine. Only fg_FormatTime tests for the invalid time
 * first. The overloads that return text wrap the ones that write to an output string.
 */
#include "dravinkel/time/source/TimeFormat.h"

#include "dravinkel/string/source/Format.h"

#include <cmath>

namespace NDvk::NTime
{
	namespace
	{
		// The fraction in units of 10^-_nDigits s, rounded, never reaching 10^_nDigits.
		mint fg_FractionDigits(double _Fraction, mint _nDigits)
		{
			// Only 15 selects the long scale; any other count uses 1000. With 3 digits, 0.0254
			// gives 25, and 0.9996 rounds to 1000, which is held at 999 so the text never shows
			// the next second.
			mint Limit = _nDigits == 15 ? 1000000000000000 : 1000;
			mint Value = mint(std::round(_Fraction * double(Limit)));
			if (Value >= Limit)
				Value = Limit - 1;
			return Value < 0 ? 0 : Value;
		}

		template <typename t_CTraits>
		void fg_FormatFields(CCalendarFields const &_Fields, mint _nDigits, char const *_pFormat, NStr::TCStr<t_CTraits> &o_Output)
		{
			// The count streamed after the fields is the width read by "{sj*,sf0}", so 25 with 3
			// digits prints as 025.
			mint Value = fg_FractionDigits(_Fields.m_Fraction, _nDigits);
			NStr::TCFormat<t_CTraits> Format(_pFormat);
			Format << _Fields.m_Year << _Fields.m_Month << _Fields.m_DayOfMonth << _Fields.m_Hour << _Fields.m_Minute
				<< _Fields.m_Second << Value << _nDigits;
			Format.f_GetStr(o_Output);
		}
	}

	void fg_FormatTime(CTime const &_Time, NStr::CStrNonTracked &o_Output, bool _bFullFraction)
	{
		// The invalid time is caught before the calendar conversion and written as fixed text.
		if (_Time.m_Seconds == -1)
		{
			o_Output = "INVALID";
			return;
		}
		fg_FormatFields(fg_TimeToCalendar(_Time), _bFullFraction ? 15 : 3, "{}-{sj2,sf0}-{sj2,sf0} {sj2,sf0}:{sj2,sf0}:{sj2,sf0}.{sj*,sf0}", o_Output);
	}

	NStr::CStrNonTracked fg_FormatTime(CTime const &_Time, bool _bFullFraction)
	{
		NStr::CStrNonTracked Text;
		fg_FormatTime(_Time, Text, _bFullFraction);
		return Text;
	}

	void fg_FormatTimeMs(CTime const &_Time, NStr::CStr &o_Output)
	{
		fg_FormatFields(fg_TimeToCalendar(_Time), 3, "{}-{sj2,sf0}-{sj2,sf0} {sj2,sf0}:{sj2,sf0}:{sj2,sf0}.{sj3,sf0}", o_Output);
	}

	NStr::CStr fg_FormatTimeToStr(CTime const &_Time)
	{
		NStr::CStr Text;
		fg_FormatTimeMs(_Time, Text);
		return Text;
	}
}
