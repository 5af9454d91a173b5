#pragma once
// File-name-safe text of a framework time: "2026-03-07_04.05.06.000" (no ":"), for names of probe and log files.
#include "dravinkel/string/source/Str.h"
#include "dravinkel/time/source/Time.h"

namespace NDvk::NTime
{
	/// Year-month-day_hour.minute.second.fff, the last field the three decimals of the millisecond value. The invalid
	/// time and any time before the calendar start give the placeholder 0-01-01_00.00.00.000. Never throws but for
	/// memory.
	NStr::CStrNonTracked fg_FormatTimeForFileName(CTime const &_Time);
}
