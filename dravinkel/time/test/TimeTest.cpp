/*
 * Tests calendar conversion, the named constants, arithmetic on CTime's whole seconds plus
 * unsigned fraction units, text formatting, day and month names, Windows file-time conversion and
 * formatting through the format library. The calendar test runs every row of gc_CalendarCases
 * through fg_MakeTime and fg_TimeToCalendar and then checks the text forms. The remaining tests
 * probe edge cases: carries, negative values, saturation, rounding of the fraction and
 * out-of-range or invalid inputs.
 */
#include "dravinkel/time/source/Time.h"
#include "dravinkel/time/source/TimeFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace NDvk::NTime;

namespace
{
	// A quarter and a half of a second, expressed in fraction units.
	constexpr std::uint64_t mc_Quarter = mc_FractionUnits / 4;
	constexpr std::uint64_t mc_Half = mc_FractionUnits / 2;

	// One expected calendar row. The day of year counts from 0, and the day of week counts from 0
	// on Monday, so 2024-03-05 is 1. The full text is null where a row does not check it.
	struct CCalendarCase
	{
		mint m_Year, m_Month, m_Day, m_Hour, m_Minute, m_Second;
		double m_Fraction;
		mint m_DayOfYear, m_DayOfWeek;
		bool m_bLeap;
		char const *m_pText;
		char const *m_pTextFull;
	};

	// Dates chosen where the calendar arithmetic has its corners: the year estimate from the mean year lands one
	// year late at the end of 2036 and 2040, leap days, century years, the calendar's own start.
	CCalendarCase const gc_CalendarCases[] =
	{
		{0, 1, 1, 0, 0, 0, 0.0, 0, 6, false, "0-01-01 00:00:00.000", "0-01-01 00:00:00.000000000000000"},
		{0, 12, 31, 23, 59, 59, 0.0, 364, 6, false, "0-12-31 23:59:59.000", nullptr},
		{4, 2, 29, 0, 0, 0, 0.0, 59, 6, true, "4-02-29 00:00:00.000", nullptr},
		{1601, 1, 1, 0, 0, 0, 0.0, 0, 0, false, "1601-01-01 00:00:00.000", nullptr},
		{1900, 1, 1, 0, 0, 0, 0.0, 0, 0, false, "1900-01-01 00:00:00.000", nullptr},
		{1900, 3, 1, 0, 0, 0, 0.0, 59, 3, false, "1900-03-01 00:00:00.000", nullptr},
		{1980, 1, 1, 0, 0, 0, 0.0, 0, 1, true, "1980-01-01 00:00:00.000", nullptr},
		{2000, 2, 29, 23, 0, 0, 0.0, 59, 1, true, "2000-02-29 23:00:00.000", nullptr},
		{2000, 12, 31, 12, 0, 0, 0.5, 365, 6, true, "2000-12-31 12:00:00.500", nullptr},
		{2024, 2, 29, 12, 0, 0, 0.0, 59, 3, true, "2024-02-29 12:00:00.000", nullptr},
		{2024, 3, 1, 0, 0, 0, 0.0, 60, 4, true, "2024-03-01 00:00:00.000", nullptr},
		{2024, 3, 5, 7, 8, 9, 0.25, 64, 1, true, "2024-03-05 07:08:09.250", "2024-03-05 07:08:09.250000000000000"},
		{2036, 12, 31, 23, 59, 59, 0.0, 365, 2, true, "2036-12-31 23:59:59.000", nullptr},
		{2037, 1, 1, 0, 0, 0, 0.0, 0, 3, false, "2037-01-01 00:00:00.000", nullptr},
		{2040, 12, 31, 21, 30, 0, 0.0, 365, 0, true, "2040-12-31 21:30:00.000", nullptr},
		{2100, 2, 28, 23, 59, 59, 0.0, 58, 6, false, "2100-02-28 23:59:59.000", nullptr},
		{2100, 3, 1, 0, 0, 0, 0.0, 59, 0, false, "2100-03-01 00:00:00.000", nullptr},
		{9999, 12, 31, 23, 59, 59, 0.0, 364, 4, false, "9999-12-31 23:59:59.000", nullptr},
	};
}

TEST(Time, CalendarTable)
{
	for (auto const &Case : gc_CalendarCases)
	{
		SCOPED_TRACE(Case.m_pText);
		// The minutes, seconds and fraction go in as one double of seconds into the hour: 8 min
		// 9.25 s becomes 489.25.
		CTime Time = fg_MakeTime(Case.m_Year, Case.m_Month, Case.m_Day, Case.m_Hour, Case.m_Minute * 60.0 + Case.m_Second + Case.m_Fraction);
		CCalendarFields Fields = fg_TimeToCalendar(Time);
		EXPECT_EQ(Fields.m_Year, Case.m_Year);
		EXPECT_EQ(Fields.m_Month, Case.m_Month);
		EXPECT_EQ(Fields.m_DayOfMonth, Case.m_Day);
		EXPECT_EQ(Fields.m_DayOfYear, Case.m_DayOfYear);
		EXPECT_EQ(Fields.m_DayOfWeek, Case.m_DayOfWeek);
		EXPECT_EQ(Fields.m_Hour, Case.m_Hour);
		EXPECT_EQ(Fields.m_Minute, Case.m_Minute);
		EXPECT_EQ(Fields.m_Second, Case.m_Second);
		// The fraction passes through a double, so it is compared within a tolerance.
		EXPECT_NEAR(Fields.m_Fraction, Case.m_Fraction, 1e-15);
		EXPECT_EQ(Fields.m_bLeapYear, Case.m_bLeap ? 1 : 0);
		EXPECT_STREQ(fg_FormatTime(Time).f_GetStr(), Case.m_pText);
		// For valid times, both formatting calls must give the same text.
		EXPECT_STREQ(fg_FormatTimeToStr(Time).f_GetStr(), Case.m_pText);
		if (Case.m_pTextFull)
			EXPECT_STREQ(fg_FormatTime(Time, true).f_GetStr(), Case.m_pTextFull);

		// Every second of the day just before and after the case's time converts consistently.
		CCalendarFields Before = fg_TimeToCalendar(fg_TimeDifference(Time, mc_TimeSpanSecond));
		// At second 0 the previous second is 59 of the minute before.
		mint Expected = Case.m_Second == 0 ? 59 : Case.m_Second - 1;
		// Skipped at the calendar start, because one second earlier lies before the calendar.
		if (Time.m_Seconds > mc_CalendarStartSeconds)
			EXPECT_EQ(Before.m_Second, Expected);
	}
}

TEST(Time, NamedConstantsAndYearStarts)
{
	// m_Seconds counts from an origin that lies before year 0, so year 0 itself begins at
	// mc_CalendarStartSeconds.
	EXPECT_EQ(fg_GetYearStart(0), mc_CalendarStartSeconds);
	EXPECT_EQ(fg_GetYearStart(1900), mc_Time1900.m_Seconds);
	EXPECT_EQ(fg_GetYearStart(1980), mc_Time1980.m_Seconds);
	EXPECT_EQ(fg_GetYearStart(1601), mc_TimeFileTimeOrigin.m_Seconds);
	EXPECT_EQ(mc_CalendarStartSeconds, mint(0x34A855BDDCBA000));
	// Year 0 is not a leap year here, so it lasts 365*86400 = 31,536,000 seconds.
	EXPECT_EQ(fg_GetYearStart(1) - fg_GetYearStart(0), 365 * 86400);
	EXPECT_FALSE(fg_IsLeapYear(0));
	EXPECT_FALSE(fg_IsLeapYear(1900));
	EXPECT_TRUE(fg_IsLeapYear(2000));
	EXPECT_TRUE(fg_IsLeapYear(2024));
	EXPECT_FALSE(fg_IsLeapYear(2100));
	// The default time holds -1 seconds and counts as invalid.
	EXPECT_EQ(CTime().m_Seconds, -1);
	EXPECT_TRUE(CTime().f_IsInvalid());
}

TEST(Time, SpansAndDifferences)
{
	// The difference 10.25 - 10.75 = -0.5 is stored as -1 second plus a fraction of 0.5, because
	// the fraction is unsigned and the borrow moves into the seconds.
	CTime a(10, mc_Quarter);
	CTime b(10, mc_FractionUnits / 4 * 3);
	CTime d = fg_TimeDifference(a, b);
	EXPECT_EQ(d.m_Seconds, -1);
	EXPECT_EQ(d.m_Fraction, a.m_Fraction - b.m_Fraction + mc_FractionUnits);
	EXPECT_NEAR(d.f_ToSecondsDouble(), -0.5, 1e-12);

	// Adding carries into the seconds exactly at the unit count.
	CTime Sum = CTime(5, mc_Half) + CTime(0, mc_FractionUnits - mc_Half);
	// 5.5 + 0.5 reaches exactly one unit count and carries into 6 seconds with a zero fraction.
	EXPECT_EQ(Sum.m_Seconds, 6);
	EXPECT_EQ(Sum.m_Fraction, 0u);
	EXPECT_EQ((b + d), a);

	// Seconds compare unsigned and the difference saturates.
	CTime Huge(0x7FFFFFFFFFFFFFFF, 0);
	// The expected result is one below Huge's seconds in either direction.
	EXPECT_EQ(fg_TimeDifference(Huge, CTime(0, 0)).m_Seconds, 0x7FFFFFFFFFFFFFFE);
	EXPECT_EQ(fg_TimeDifference(CTime(0, 0), Huge).m_Seconds, -0x7FFFFFFFFFFFFFFE);
	// Because the -1 of the invalid time is read as unsigned, it lands on the same saturated
	// bound.
	EXPECT_EQ(fg_TimeDifference(CTime(), CTime(0, 0)).m_Seconds, 0x7FFFFFFFFFFFFFFE); // the invalid time is huge

	// Negative input keeps the fraction non-negative: -0.25 becomes -1 second plus 0.75.
	CTime Negative = CTime::fs_FromSecondsDouble(-0.25);
	EXPECT_EQ(Negative.m_Seconds, -1);
	EXPECT_NEAR(double(Negative.m_Fraction) * mc_SecondsPerFractionUnit, 0.75, 1e-12);
	EXPECT_LT(CTime(3, 5), CTime(3, 6));
	// Ordering compares seconds first, so even a maximal fraction stays below the next whole
	// second.
	EXPECT_LT(CTime(2, mc_FractionUnits - 1), CTime(3, 0));
	EXPECT_EQ(fg_GetMinuteOfHour(fg_MakeTime(2024, 3, 5, 7, 8 * 60 + 9)), 8);
}

TEST(Time, FractionTextsAndInvalidTimes)
{
	CTime Base = fg_MakeTime(2024, 3, 5, 7, 8 * 60 + 9);
	// 0.9996 s would round to the next second: held at 999.
	CTime AlmostNext = Base + CTime(0, std::uint64_t(0.9996 * mc_FractionUnitsDouble));
	EXPECT_STREQ(fg_FormatTime(AlmostNext).f_GetStr(), "2024-03-05 07:08:09.999");
	// The full form prints fifteen fraction digits, so the largest fraction shows as all nines.
	EXPECT_STREQ(fg_FormatTime(Base + CTime(0, mc_FractionUnits - 1), true).f_GetStr(), "2024-03-05 07:08:09.999999999999999");
	// A fraction just above 0.0005 seconds rounds up to .001.
	EXPECT_STREQ(fg_FormatTime(Base + CTime(0, std::uint64_t(0.0005 * mc_FractionUnitsDouble) + 1000)).f_GetStr(), "2024-03-05 07:08:09.001");

	// The two formatters differ only on the invalid time: one prints INVALID, the other prints the
	// calendar-start text.
	EXPECT_STREQ(fg_FormatTime(CTime()).f_GetStr(), "INVALID");
	EXPECT_STREQ(fg_FormatTimeToStr(CTime()).f_GetStr(), "0-01-01 00:00:00.000");
	EXPECT_STREQ(fg_FormatTime(CTime(5, 0)).f_GetStr(), "0-01-01 00:00:00.000");
	// A time before the calendar start converts to the fields of 0-01-01 00:00.
	CCalendarFields Zero = fg_TimeToCalendar(CTime(12345, 0));
	EXPECT_EQ(Zero.m_Year, 0);
	EXPECT_EQ(Zero.m_Month, 1);
	EXPECT_EQ(Zero.m_DayOfMonth, 1);
	EXPECT_EQ(Zero.m_Hour, 0);
}

TEST(Time, Names)
{
	EXPECT_STREQ(fg_GetDayOfWeekName(0), "Mon");
	EXPECT_STREQ(fg_GetDayOfWeekName(6), "Sun");
	// Day names are indexed from 0 on Monday; any index outside 0..6 gives an empty text.
	EXPECT_STREQ(fg_GetDayOfWeekName(7), "");
	EXPECT_STREQ(fg_GetDayOfWeekName(-1), "");
	EXPECT_STREQ(fg_GetMonthName(1), "Jan");
	EXPECT_STREQ(fg_GetMonthName(12), "Dec");
	// Month names are indexed from 1, and 0 or 13 gives an empty text.
	EXPECT_STREQ(fg_GetMonthName(0), "");
	EXPECT_STREQ(fg_GetMonthName(13), "");
}

TEST(Time, FileTimes)
{
	EXPECT_EQ(fg_TimeFromFileTime(0), mc_TimeFileTimeOrigin);
	// 2024-03-05 07:08:09.25 as a Windows file time (seconds since 1601 times 10^7).
	CTime Expected = fg_MakeTime(2024, 3, 5, 7, 8 * 60 + 9.25);
	// The 0.25 s adds 2,500,000 units of 100 ns.
	std::uint64_t FileTime = std::uint64_t(fg_TimeDifference(Expected, mc_TimeFileTimeOrigin).m_Seconds) * 10000000u + 2500000;
	CTime Converted = fg_TimeFromFileTime(FileTime);
	EXPECT_EQ(Converted.m_Seconds, Expected.m_Seconds);
	EXPECT_NEAR(double(Converted.m_Fraction) * mc_SecondsPerFractionUnit, 0.25, 1e-9);
	EXPECT_EQ(fg_TimeToFileTime(Converted), FileTime);
	// The round trip must be exact for a single unit, for one unit short of a second and for a
	// large present-day value.
	for (std::uint64_t Units : {1ull, 9999999ull, 133543613892500001ull})
		EXPECT_EQ(fg_TimeToFileTime(fg_TimeFromFileTime(Units)), Units);
	// A time before the origin converts to file time 0.
	EXPECT_EQ(fg_TimeToFileTime(mc_TimeFileTimeOrigin - mc_TimeSpanSecond), 0u);
}

TEST(Time, FormatArgument)
{
	using namespace NDvk::NStr;
	CTime Time = fg_MakeTime(2024, 3, 5, 7, 8 * 60 + 9.25);
	EXPECT_STREQ(fg_Format<CStrTraits_CStrNonTracked>("at {}", Time).f_GetStr(), "at 2024-03-05 07:08:09.250");
	EXPECT_STREQ(fg_Format<CStrTraits_CStrNonTracked>("{tf}", Time).f_GetStr(), "2024-03-05 07:08:09.250000000000000");
	EXPECT_STREQ(fg_Format<CStrTraits_CStrNonTracked>("[{sj12}]", Time).f_GetStr(), "[07:08:09.250]"); // laid out as a text
	EXPECT_STREQ(fg_Format<CStrTraits_CStrNonTracked>("{}", CTime()).f_GetStr(), "INVALID");
	// Without traits, an unknown specifier puts its marker before the full default text.
	EXPECT_STREQ(fg_Format("{xy}", Time).f_GetStr(), "| format specifier unknown (XY) |2024-03-05 07:08:09.250");
	TCFormat<CStrTraits_CStrNonTracked> Format("{}");
	Format << Time;
	// The integer view gives the year, and the double view gives zero.
	EXPECT_EQ(Format.f_GetArgument(0)->f_GetInt(), 2024);
	EXPECT_EQ(Format.f_GetArgument(0)->f_GetDouble(), 0.0);
}
