/*
 * Tests how a CTime prints as a format argument and as a file-name text. fg_Time builds a time
 * from calendar fields and a fractional second, and fg_Text copies a string's exact length into a
 * std::string for comparison. The first test covers the default, full-precision, padded and
 * unknown-specifier layouts, and reads the argument back as int, double, float and visited text.
 * The second test covers file-name texts, including invalid times, times before the calendar start
 * and a five-digit year.
 */
#include "dravinkel/time/source/TimeFileName.h"
#include "dravinkel/time/source/TimeFormatArgument.h"

#include <gtest/gtest.h>

#include <string>

using namespace NDvk;
using namespace NDvk::NTime;

namespace
{
	// Minutes and seconds fold into one seconds-of-day value; for 7:08:09 that is 8*60+9 = 489.
	// The fraction is scaled to integer fraction units and truncated.
	CTime fg_Time(mint _Year, mint _Month, mint _Day, mint _Hour, mint _Minute, mint _Second, double _Fraction)
	{
		CTime Time = fg_MakeTime(_Year, _Month, _Day, _Hour, double(_Minute * 60 + _Second));
		Time.m_Fraction = std::uint64_t(_Fraction * mc_FractionUnitsDouble);
		return Time;
	}

	template <typename t_CStr>
	std::string fg_Text(t_CStr const &_Str)
	{
		return std::string(_Str.f_GetStr(), size_t(_Str.f_GetLen()));
	}
}

TEST(TimeFormatArgument, TimeArgumentOnTheNonTrackedOutput)
{
	CTime const Time = fg_Time(2024, 3, 5, 7, 8, 9, 0.25);
	CTime const Invalid;
	NStr::CStr const Label = "at";
	EXPECT_EQ(fg_Text(NStr::fg_Format<NStr::CStrTraits_CStrNonTracked>("{} {}", Label, Time)), "at 2024-03-05 07:08:09.250");
	EXPECT_EQ(fg_Text(NStr::fg_Format<NStr::CStrTraits_CStrNonTracked>("{tf}", Time)), "2024-03-05 07:08:09.250000000000000");
	// An invalid time prints as INVALID under both specifiers, right-aligned to nine characters.
	EXPECT_EQ(fg_Text(NStr::fg_Format<NStr::CStrTraits_CStrNonTracked>("[{sj9}|{l9}]", Invalid, Invalid)), "[  INVALID|  INVALID]");
	// The expected text is the last twelve characters of the default text "2024-03-05
	// 07:08:09.250".
	EXPECT_EQ(fg_Text(NStr::fg_Format<NStr::CStrTraits_CStrNonTracked>("{sj12}", Time)), "07:08:09.250");
	// An unknown specifier puts a marker with the code in upper case before the value, and "m4"
	// leaves only the value's last four characters.
	EXPECT_EQ
		(
			fg_Text(NStr::fg_Format<NStr::CStrTraits_CStrNonTracked>("{cu,m4}", Time))
			, "| format specifier unknown (CU) |.250"
		)
	;

	NStr::TCFormat<NStr::CStrTraits_CStrNonTracked> Format("");
	Format << Time;
	EXPECT_EQ(Format.f_GetArgument(0)->f_GetInt(), 2024); // the text's leading number
	// The argument has no floating-point view, so both the double and float reads give zero.
	EXPECT_EQ(Format.f_GetArgument(0)->f_GetDouble(), 0.0);
	EXPECT_EQ(Format.f_GetArgument(0)->f_GetFloat(), 0.0f);
	struct CVisitor : NStr::CFormatValueVisitor
	{
		std::string m_Text;
		void f_VisitText(char const *_pText) override { m_Text = _pText; }
	} Visitor;
	// The visitor receives the same text that the default layout prints.
	Format.f_GetArgument(0)->f_Visit(Visitor);
	EXPECT_EQ(Visitor.m_Text, "2024-03-05 07:08:09.250");
}

TEST(TimeFormatArgument, FileNameSafeTexts)
{
	EXPECT_EQ(fg_Text(fg_FormatTimeForFileName(fg_Time(2026, 3, 7, 4, 5, 6, 0.25))), "2026-03-07_04.05.06.000");
	EXPECT_EQ(fg_Text(fg_FormatTimeForFileName(fg_Time(2026, 3, 7, 4, 5, 6, 0.2504567))), "2026-03-07_04.05.06.457");
	// An invalid time, a time one second before the calendar start and the start itself all give
	// the year-zero text.
	EXPECT_EQ(fg_Text(fg_FormatTimeForFileName(CTime())), "0-01-01_00.00.00.000");
	EXPECT_EQ(fg_Text(fg_FormatTimeForFileName(CTime(mc_CalendarStartSeconds - 1, 5))), "0-01-01_00.00.00.000");
	EXPECT_EQ(fg_Text(fg_FormatTimeForFileName(mc_TimeCalendarStart)), "0-01-01_00.00.00.000");
	EXPECT_EQ(fg_Text(fg_FormatTimeForFileName(fg_Time(1999, 12, 31, 23, 59, 59, 0.9999996))), "1999-12-31_23.59.59.000"); // 999.9996 rounds to 1000.000
	std::string Name = fg_Text(fg_FormatTimeForFileName(fg_Time(12345, 11, 30, 13, 14, 15, 0.5)));
	EXPECT_EQ(Name, "12345-11-30_13.14.15.000");
	// The file-name form separates time fields with dots, so the name holds no colon.
	EXPECT_EQ(Name.find(':'), std::string::npos);
}
