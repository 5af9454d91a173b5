#include "dravinkel/time/source/TimeFileName.h"

#include "dravinkel/string/source/Format.h"

namespace NDvk::NTime
{
	NStr::CStrNonTracked fg_FormatTimeForFileName(CTime const &_Time)
	{
		CCalendarFields Fields;
		double Fraction = 0.0;
		// Seconds -1 (the invalid time) is also below the calendar start.
		if (_Time.m_Seconds >= mc_CalendarStartSeconds)
			Fraction = fg_GetCalendarFields(_Time, Fields, _Time.m_Seconds - mc_CalendarStartSeconds);
		// The last field is the millisecond value with exactly three decimals, of which the last three characters
		// stay: the sub-millisecond digits of the time.
		double Milliseconds = Fraction * 1000.0;
		NStr::TCFormat<NStr::CStrTraits_CStrNonTracked> Format("{}-{sj2,sf0}-{sj2,sf0}_{sj2,sf0}.{sj2,sf0}.{sj2,sf0}.{sj3,sf0,fe3}");
		Format << Fields.m_Year << Fields.m_Month << Fields.m_DayOfMonth << Fields.m_Hour << Fields.m_Minute << Fields.m_Second
			<< Milliseconds;
		return Format.f_GetStr();
	}
}
