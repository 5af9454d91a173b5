#pragma once
// Text forms of the framework time: "2024-03-05 07:08:09.250" (year unpadded), "INVALID" for the invalid time.
#include "dravinkel/string/source/Str.h"
#include "dravinkel/time/source/Time.h"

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
