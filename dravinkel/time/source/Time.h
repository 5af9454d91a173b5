#pragma once
// The framework time: one value type for time points and spans, {signed whole seconds, unsigned fraction}, with
// 0x7FFFFFFED032C55E fraction units to the second. Points count from the calendar start, the first instant of
// year 0 of a proleptic Gregorian calendar in which year 0 is a common year; seconds -1 is the invalid time.
// Everything here is pure arithmetic, safe on any thread, and never throws.
#include "dravinkel/core/source/Config.h"

#include <cstdint>

namespace NDvk::NTime
{
	// Fraction units in one second. A normalised fraction is below it.
	inline constexpr std::uint64_t mc_FractionUnits = 0x7FFFFFFED032C55Eull;
	// The unit count as a double (seconds to units) and its inverse (units to seconds).
	inline constexpr double mc_FractionUnitsDouble = 9.223372031757829e18;
	inline constexpr double mc_SecondsPerFractionUnit = 1.0842021730846478e-19;
	// Seconds of the first instant of year 0.
	inline constexpr mint mc_CalendarStartSeconds = 237148560000000000;
	// Seconds of 1601-01-01 00:00 UTC, where Windows file times count from.
	inline constexpr mint mc_FileTimeOriginSeconds = 237148610522659200;

	class CTime
	{
	public:
		mint m_Seconds = -1;
		std::uint64_t m_Fraction = 0;

		// The invalid time.
		constexpr CTime() noexcept = default;
		constexpr CTime(mint _Seconds, std::uint64_t _Fraction) noexcept : m_Seconds(_Seconds), m_Fraction(_Fraction)
		{
		}

		constexpr bool f_IsValid() const noexcept
		{
			return m_Seconds != -1;
		}
		constexpr bool f_IsInvalid() const noexcept
		{
			return m_Seconds == -1;
		}

		// A span of whole seconds.
		static constexpr CTime fs_Seconds(mint _Seconds) noexcept
		{
			return CTime(_Seconds, 0);
		}
		// A span from a double number of seconds (negative spans keep a non-negative fraction).
		static CTime fs_FromSecondsDouble(double _Seconds) noexcept;
		// The value as a double number of seconds (of a span; a point loses precision).
		double f_ToSecondsDouble() const noexcept
		{
			return double(m_Seconds) + double(m_Fraction) * mc_SecondsPerFractionUnit;
		}

		// Adds a span: seconds add, fractions add with a carry of one second.
		constexpr CTime &operator+=(CTime const &_Span) noexcept
		{
			m_Seconds += _Span.m_Seconds;
			std::uint64_t Fraction = m_Fraction + _Span.m_Fraction; // both below 2^63: no overflow
			if (Fraction >= mc_FractionUnits)
			{
				Fraction -= mc_FractionUnits;
				++m_Seconds;
			}
			m_Fraction = Fraction;
			return *this;
		}
		friend constexpr CTime operator+(CTime _Left, CTime const &_Span) noexcept
		{
			return _Left += _Span;
		}

		// Ordered by seconds (signed), then fraction.
		friend constexpr bool operator==(CTime const &_Left, CTime const &_Right) noexcept = default;
		friend constexpr bool operator<(CTime const &_Left, CTime const &_Right) noexcept
		{
			return _Left.m_Seconds < _Right.m_Seconds || (_Left.m_Seconds == _Right.m_Seconds && _Left.m_Fraction < _Right.m_Fraction);
		}
		friend constexpr bool operator>(CTime const &_Left, CTime const &_Right) noexcept
		{
			return _Right < _Left;
		}
		friend constexpr bool operator<=(CTime const &_Left, CTime const &_Right) noexcept
		{
			return !(_Right < _Left);
		}
		friend constexpr bool operator>=(CTime const &_Left, CTime const &_Right) noexcept
		{
			return !(_Left < _Right);
		}
	};

	// Named points and spans.
	inline constexpr CTime mc_TimeCalendarStart{mc_CalendarStartSeconds, 0};
	inline constexpr CTime mc_Time1900{237148619958144000, 0};
	inline constexpr CTime mc_Time1980{237148622482665600, 0};
	inline constexpr CTime mc_TimeFileTimeOrigin{mc_FileTimeOriginSeconds, 0};
	inline constexpr CTime mc_TimeSpanDay{86400, 0};
	inline constexpr CTime mc_TimeSpanHour{3600, 0};
	inline constexpr CTime mc_TimeSpanMinute{60, 0};
	inline constexpr CTime mc_TimeSpanSecond{1, 0};

	// _Left - _Right as a span. Seconds compare as unsigned values and the whole-second difference saturates at
	// +-0x7FFFFFFFFFFFFFFE; the fraction borrows one second when it must.
	CTime fg_TimeDifference(CTime const &_Left, CTime const &_Right) noexcept;
	inline CTime operator-(CTime const &_Left, CTime const &_Right) noexcept
	{
		return fg_TimeDifference(_Left, _Right);
	}

	// Calendar fields of a time point.
	struct CCalendarFields
	{
		mint m_Year = 0;
		mint m_Month = 1;      // 1 to 12
		mint m_DayOfYear = 0;  // from 0
		mint m_DayOfMonth = 1; // from 1
		mint m_DayOfWeek = 0;  // 0 Monday to 6 Sunday
		mint m_Hour = 0;
		mint m_Minute = 0;
		mint m_Second = 0;
		double m_Fraction = 0.0; // of the second, [0, 1)
		std::int32_t m_bLeapYear = 0;
	};

	// Leap years: divisible by 4 and not by 100, or by 400; year 0 is a common year.
	constexpr bool fg_IsLeapYear(mint _Year) noexcept
	{
		return _Year != 0 && ((_Year % 4 == 0 && _Year % 100 != 0) || _Year % 400 == 0);
	}

	// Seconds of the first instant of a year.
	mint fg_GetYearStart(mint _Year) noexcept;

	// The fields of a time; an invalid time or one before the calendar start gives the zero record (month 1, day 1).
	CCalendarFields fg_TimeToCalendar(CTime const &_Time) noexcept;
	// Fills o_Fields from _Seconds (the time's seconds minus the calendar start, not negative) and the time's
	// fraction; returns the fraction of the second.
	double fg_GetCalendarFields(CTime const &_Time, CCalendarFields &o_Fields, mint _Seconds) noexcept;

	// The time point of a date, an hour and a number of seconds into that hour. A month outside 1 to 12 is taken
	// as the nearest month.
	CTime fg_MakeTime(mint _Year, mint _Month, mint _DayOfMonth, mint _Hour, double _Seconds) noexcept;

	// (seconds modulo 86400 modulo 3600) / 60.
	constexpr mint fg_GetMinuteOfHour(CTime const &_Time) noexcept
	{
		return _Time.m_Seconds % 86400 % 3600 / 60;
	}

	// English short names: "Mon" to "Sun" for 0 to 6, "Jan" to "Dec" for 1 to 12; "" otherwise. Static texts.
	char const *fg_GetDayOfWeekName(mint _Index) noexcept;
	char const *fg_GetMonthName(mint _Month) noexcept;

	// Conversions from and to Windows file times (100-nanosecond units since 1601-01-01 00:00 UTC). A time before
	// the origin converts to 0.
	CTime fg_TimeFromFileTime(std::uint64_t _FileTime) noexcept;
	std::uint64_t fg_TimeToFileTime(CTime const &_Time) noexcept;
}
