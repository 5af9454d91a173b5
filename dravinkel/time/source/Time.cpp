/*
 * Calendar and file-time arithmetic for the framework time, which is whole seconds from the
 * calendar start plus a fraction. fg_LeapDaysBefore and fg_DaysBeforeYear turn a year into a day
 * count, and both directions use it. fg_GetCalendarFields works from seconds to the year, then the
 * day, month and clock fields. fg_MakeTime goes back from those fields to seconds through the same
 * year start and month table. The file-time conversions rebase the whole seconds on the file-time
 * origin and scale the sub-second remainder on its own.
 */
#include "dravinkel/time/source/Time.h"

#include <cmath>

namespace NDvk::NTime
{
	namespace
	{
		constexpr mint mc_SecondsPerDay = 86400;
		// The mean Gregorian year (365.2425 days), for the first guess of a year.
		constexpr umint mc_MeanYearSeconds = 31556952;
		// Days before the first of each month in a common year; the callers add the leap day
		// themselves.
		constexpr mint mc_CumulativeDays[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

		// Leap days before a year: L(n) with n = y - 1 above 0, n = 0 for year 0, n = y + 1 below 0.
		constexpr mint fg_LeapDaysBefore(mint _Year) noexcept
		{
			// Counts the leap years strictly before _Year: for year 5, n is 4 and the count is 4/4
			// - 0 + 0 = 1 (year 4). Years 0 and 1 both give n = 0, since year 0 is a common year.
			mint n = _Year >= 1 ? _Year - 1 : (_Year == 0 ? 0 : _Year + 1);
			return n / 4 - n / 100 + n / 400;
		}

		// Days from the calendar start to the first day of a year.
		constexpr mint fg_DaysBeforeYear(mint _Year) noexcept
		{
			return 365 * _Year + fg_LeapDaysBefore(_Year);
		}

		// Compile-time checks that the named seconds constants agree with this day arithmetic.
		static_assert(mc_CalendarStartSeconds + fg_DaysBeforeYear(1900) * mc_SecondsPerDay == 237148619958144000);
		static_assert(mc_CalendarStartSeconds + fg_DaysBeforeYear(1980) * mc_SecondsPerDay == 237148622482665600);
		static_assert(mc_CalendarStartSeconds + fg_DaysBeforeYear(1601) * mc_SecondsPerDay == mc_FileTimeOriginSeconds);
	}

	CTime CTime::fs_FromSecondsDouble(double _Seconds) noexcept
	{
		// Flooring keeps the fraction non-negative for negative input: -0.25 floors to -1, with
		// 0.75 of a second as the fraction. Rounding in the product can reach a whole second, and
		// the carry below moves it into the seconds.
		double Whole = std::floor(_Seconds);
		double Part = (_Seconds - Whole) * mc_FractionUnitsDouble;
		std::uint64_t Fraction = Part <= 0.0 ? 0 : std::uint64_t(Part);
		mint Seconds = mint(Whole);
		if (Fraction >= mc_FractionUnits)
		{
			Fraction -= mc_FractionUnits;
			++Seconds;
		}
		return CTime(Seconds, Fraction);
	}

	CTime fg_TimeDifference(CTime const &_Left, CTime const &_Right) noexcept
	{
		constexpr umint c_Saturated = 0x7FFFFFFFFFFFFFFE;
		umint Left = umint(_Left.m_Seconds);
		umint Right = umint(_Right.m_Seconds);
		mint Seconds;
		if (Left > Right)
		{
			umint Difference = Left - Right;
			Seconds = mint(Difference >= 0x7FFFFFFFFFFFFFFF ? c_Saturated : Difference);
		}
		else
		{
			umint Difference = Right - Left;
			Seconds = -mint(Difference >= 0x7FFFFFFFFFFFFFFF ? c_Saturated : Difference);
		}
		std::uint64_t Fraction;
		// The unsigned subtraction wraps, and adding mc_FractionUnits brings it back into range:
		// {5, 1} minus {3, 2} gives 1 second and mc_FractionUnits - 1 units.
		if (_Left.m_Fraction < _Right.m_Fraction)
		{
			--Seconds;
			Fraction = _Left.m_Fraction - _Right.m_Fraction + mc_FractionUnits;
		}
		else
			Fraction = _Left.m_Fraction - _Right.m_Fraction;
		return CTime(Seconds, Fraction);
	}

	mint fg_GetYearStart(mint _Year) noexcept
	{
		return mc_CalendarStartSeconds + fg_DaysBeforeYear(_Year) * mc_SecondsPerDay;
	}

	CCalendarFields fg_TimeToCalendar(CTime const &_Time) noexcept
	{
		CCalendarFields Fields;
		if (_Time.m_Seconds == -1 || umint(_Time.m_Seconds) < umint(mc_CalendarStartSeconds))
			return Fields;
		fg_GetCalendarFields(_Time, Fields, _Time.m_Seconds - mc_CalendarStartSeconds);
		return Fields;
	}

	double fg_GetCalendarFields(CTime const &_Time, CCalendarFields &o_Fields, mint _Seconds) noexcept
	{
		// The mean year overshoots near the end of some years (2036-12-31 guesses 2037) and undershoots near the
		// start of others: correct the guess in both directions.
		mint Year = mint(umint(_Seconds) / mc_MeanYearSeconds);
		// Steps the guess down to the latest year whose start is not after _Seconds, stopping at
		// year 0; the loop below steps forward if the guess fell short.
		while (Year > 0 && fg_DaysBeforeYear(Year) * mc_SecondsPerDay > _Seconds)
			--Year;
		for (;;)
		{
			mint YearLength = (fg_IsLeapYear(Year) ? 366 : 365) * mc_SecondsPerDay;
			if (_Seconds < fg_DaysBeforeYear(Year) * mc_SecondsPerDay + YearLength)
				break;
			++Year;
		}

		mint InYear = _Seconds - fg_DaysBeforeYear(Year) * mc_SecondsPerDay;
		mint DayOfYear = InYear / mc_SecondsPerDay;
		bool bLeap = fg_IsLeapYear(Year);

		// Whole days since the calendar start, less one, modulo 7; a negative remainder is wrapped
		// into 0 to 6.
		mint DayOfWeek = (fg_DaysBeforeYear(Year) + DayOfYear - 1) % 7;
		if (DayOfWeek < 0)
			DayOfWeek += 7;

		// In a leap year day 59 is February 29, and every later day is shifted back one to fit the
		// common-year table. For example, day 60 searches as 59, finds month 3 and becomes March
		// 1.
		mint Search = DayOfYear;
		if (bLeap && DayOfYear >= 59)
			Search = DayOfYear - 1;
		mint Month = 1;
		while (Month < 12 && mc_CumulativeDays[Month] <= Search)
			++Month;
		mint DayOfMonth = (bLeap && DayOfYear == 59) ? 29 : Search - mc_CumulativeDays[Month - 1] + 1;

		mint InDay = InYear - DayOfYear * mc_SecondsPerDay;
		o_Fields.m_Year = Year;
		o_Fields.m_Month = Month;
		o_Fields.m_DayOfYear = DayOfYear;
		o_Fields.m_DayOfMonth = DayOfMonth;
		o_Fields.m_DayOfWeek = DayOfWeek;
		o_Fields.m_Hour = InDay / 3600;
		o_Fields.m_Minute = InDay % 3600 / 60;
		o_Fields.m_Second = InDay % 60;
		o_Fields.m_Fraction = double(_Time.m_Fraction) * mc_SecondsPerFractionUnit;
		o_Fields.m_bLeapYear = bLeap ? 1 : 0;
		return o_Fields.m_Fraction;
	}

	CTime fg_MakeTime(mint _Year, mint _Month, mint _DayOfMonth, mint _Hour, double _Seconds) noexcept
	{
		// Reading the month table outside its 12 entries would take any word from memory as a day count.
		mint Month = _Month < 1 ? 1 : (_Month > 12 ? 12 : _Month);
		// The same case backward: March 1 of a leap year is 59 + 0 + 1 = day 60.
		mint Days = mc_CumulativeDays[Month - 1] + _DayOfMonth - 1 + ((fg_IsLeapYear(_Year) && Month >= 3) ? 1 : 0);
		CTime Time(fg_GetYearStart(_Year) + Days * mc_SecondsPerDay + _Hour * 3600, 0);
		return Time + CTime::fs_FromSecondsDouble(_Seconds);
	}

	char const *fg_GetDayOfWeekName(mint _Index) noexcept
	{
		static constexpr char const *c_Names[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
		if (_Index < 0 || _Index > 6)
			return "";
		return c_Names[_Index];
	}

	char const *fg_GetMonthName(mint _Month) noexcept
	{
		static constexpr char const *c_Names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
		if (_Month < 1 || _Month > 12)
			return "";
		return c_Names[_Month - 1];
	}

	CTime fg_TimeFromFileTime(std::uint64_t _FileTime) noexcept
	{
		constexpr std::uint64_t c_UnitsPerSecond = 10000000;
		CTime Time(mc_FileTimeOriginSeconds + mint(_FileTime / c_UnitsPerSecond), 0);
		// Only the remainder of 100 ns units goes through a double; the whole seconds stay
		// integral.
		double Part = double(_FileTime % c_UnitsPerSecond) / 1e7;
		return Time + CTime(0, std::uint64_t(Part * mc_FractionUnitsDouble));
	}

	std::uint64_t fg_TimeToFileTime(CTime const &_Time) noexcept
	{
		if (_Time.m_Seconds < mc_FileTimeOriginSeconds)
			return 0;
		std::uint64_t Units = std::uint64_t(_Time.m_Seconds - mc_FileTimeOriginSeconds) * 10000000u;
		// Round to the nearest 100 ns so a time read from a file time converts back to the same file time.
		double Part = std::round(double(_Time.m_Fraction) * mc_SecondsPerFractionUnit * 1e7);
		return Units + std::uint64_t(Part);
	}
}
