/*
 * Tests the number readers behind the formatter and the string classes: integer reading with radix
 * prefixes, signs, stop characters and trailing-text rules; decimal reading; and the f_ToInt and
 * f_ToFloat shorthands. Every table row runs through both the char and wchar_t instances. Both
 * must give the same value and the same cursor offset, so where the cursor ends is part of what is
 * tested, also when the default is returned.
 */
#include "dravinkel/string/source/FormatNumberParse.h"
#include "dravinkel/string/source/Str.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

using namespace NDvk::NStr;

namespace
{
	// Units that end a number inside an xpr expression: with them, "12+3" reads 12 and stops on
	// the '+'.
	constexpr char const *gc_pXprStops = "()+-*/%$<>=^~";

	struct CIntCase
	{
		char const *m_pText;
		bool m_bTrailing;
		char const *m_pStops;
		std::int64_t m_Expected;
		// Expected offset of the cursor after the call, checked even when the default comes back.
		std::ptrdiff_t m_CursorAfter;
	};
}

TEST(FormatNumberParse, IntegerReaderSignsPrefixesStopsAndTrailingText)
{
	// No valid row yields -777, so a rejected row is told apart from a parsed one.
	constexpr std::int64_t Def = -777;
	// A leading 0 is not octal: "017" reads 17. A rejected row still moves the cursor: "0b102"
	// stops at 4 on the '2', which gives the default without trailing text and 2 with it.
	CIntCase const Cases[] =
		{
			{"42", false, nullptr, 42, 2}
			, {"-0x1F", false, nullptr, -31, 5}
			, {"0b101", false, nullptr, 5, 5}
			, {"0o17", false, nullptr, 15, 4}
			, {"0X1f", false, nullptr, 31, 4}
			, {"0B11", false, nullptr, 3, 4}
			, {"0O7", false, nullptr, 7, 3}
			, {"017", false, nullptr, 17, 3}
			, {"+-5", false, nullptr, -5, 3}
			, {"-+5", false, nullptr, 5, 3}
			, {"12 abc", false, nullptr, 12, 2}
			, {"12\tabc", false, nullptr, 12, 2}
			, {"12\x0b", false, nullptr, Def, 2} // 11 is no blank
			, {"12abc", false, nullptr, Def, 2}
			, {"12abc", true, nullptr, 12, 2}
			, {" 12", false, nullptr, Def, 0}
			, {"-", false, nullptr, Def, 1}
			, {"0x", false, nullptr, Def, 2}
			, {"", false, nullptr, Def, 0}
			, {"abc", true, nullptr, Def, 0}
			, {"0b102", false, nullptr, Def, 4}
			, {"0b102", true, nullptr, 2, 4}
			, {"12+3", false, gc_pXprStops, 12, 2}
			, {"+3", false, gc_pXprStops, Def, 0} // a sign that is a stop character ends reading at once
			, {"18446744073709551617", false, nullptr, 1, 20} // wraps in 64 bits
			, {"-9223372036854775808", false, nullptr, std::numeric_limits<std::int64_t>::min(), 20}
		};
	for (auto const &Case : Cases)
	{
		char const *pCursor = Case.m_pText;
		EXPECT_EQ(fg_ParseInteger(pCursor, Def, Case.m_pStops, Case.m_bTrailing), Case.m_Expected) << Case.m_pText;
		EXPECT_EQ(pCursor - Case.m_pText, Case.m_CursorAfter) << Case.m_pText;

		// The UTF-16 instance follows the same rules unit by unit.
		std::wstring Wide(Case.m_pText, Case.m_pText + std::char_traits<char>::length(Case.m_pText));
		wchar_t const *pWide = Wide.c_str();
		EXPECT_EQ(fg_ParseInteger(pWide, Def, Case.m_pStops, Case.m_bTrailing), Case.m_Expected) << Case.m_pText;
		EXPECT_EQ(pWide - Wide.c_str(), Case.m_CursorAfter) << Case.m_pText;
	}
}

TEST(FormatNumberParse, WidthsWrapAround)
{
	char const *pText = "4294967297";
	// 4294967297 is 2^32 + 1, so the 32-bit result wraps to 1.
	EXPECT_EQ(fg_StrToInt(pText, 0), 1);

	pText = "-1";
	// -1 wraps to 65535 in 16 bits. Below, 65537 wraps to 1 and reading stops on the ')' stop.
	EXPECT_EQ(fg_ParseInteger<std::uint16_t>(pText, 0), 65535);
	pText = "65537)";
	EXPECT_EQ(fg_ParseInteger<std::uint16_t>(pText, 0, gc_pXprStops), 1);
	EXPECT_EQ(*pText, ')');
	pText = "300";
	// 300 mod 256 is 44.
	EXPECT_EQ(fg_ParseInteger<std::uint8_t>(pText, 0), 44);

	wchar_t const *pWide = L"\x0663"; // a non-ASCII digit is no digit
	EXPECT_EQ(fg_StrToInt(pWide, 9), 9);
	pWide = L"123\x00e9";
	EXPECT_EQ(fg_ParseIntegerRadix(pWide, 10, -1), 123); // trailing text always allowed
	EXPECT_EQ(*pWide, L'\x00e9');
	wchar_t const Stops[] = {L'\x2192', 0};
	pWide = L"0x10\x2192";
	EXPECT_EQ(fg_ParseIntegerRadix(pWide, 10, -1, Stops), 16);
	EXPECT_EQ(*pWide, L'\x2192');
	// A UTF-16 unit whose low byte matches a stop character is not that character.
	pWide = L"7\x012b";
	EXPECT_EQ(fg_ParseInteger(pWide, -1, "+", true), 7);
	pWide = L"7\x012b";
	EXPECT_EQ(fg_ParseInteger(pWide, -1, "+", false), -1);
}

TEST(FormatNumberParse, FloatingPointReader)
{
	struct CCase
	{
		char const *m_pText;
		bool m_bTrailing;
		double m_Expected;
		std::ptrdiff_t m_CursorAfter;
	};
	constexpr double Def = -99.0;
	// "e3" reads 1000, as if the mantissa were 1. "1e" is rejected while "1.5e" is accepted. "1e"
	// leaves the cursor at 2, but "1.2.3" and "1,5" leave it at 0 when trailing text is not
	// allowed. "inf" and "nan" are not accepted, and 1e999 overflows to infinity.
	CCase const Cases[] =
		{
			{"1.5", false, 1.5, 3}
			, {".5", false, 0.5, 2}
			, {"5.", false, 5.0, 2}
			, {"e3", false, 1000.0, 2}
			, {"1e3", false, 1000.0, 3}
			, {"1e+3", false, 1000.0, 4}
			, {"1e-3", false, 0.001, 4}
			, {"1e", false, Def, 2}
			, {"1.5e", false, 1.5, 4}
			, {"-.25", false, -0.25, 4}
			, {"1.2.3", false, Def, 0}
			, {"1.2.3", true, 1.2, 3}
			, {"1,5", false, Def, 0}
			, {"1,5", true, 1.0, 1}
			, {"2.5 x", false, 2.5, 3}
			, {"inf", false, Def, 0}
			, {"nan", true, Def, 0}
			, {"1e999", false, std::numeric_limits<double>::infinity(), 5}
		};
	for (auto const &Case : Cases)
	{
		char const *pCursor = Case.m_pText;
		double Value = 0;
		fg_StrToDouble(pCursor, Value, Def, nullptr, Case.m_bTrailing);
		// EXPECT_DOUBLE_EQ allows a few ulps, so "1e-3" need not produce the nearest double to
		// 0.001.
		EXPECT_DOUBLE_EQ(Value, Case.m_Expected) << Case.m_pText;
		EXPECT_EQ(pCursor - Case.m_pText, Case.m_CursorAfter) << Case.m_pText;

		std::wstring Wide(Case.m_pText, Case.m_pText + std::char_traits<char>::length(Case.m_pText));
		wchar_t const *pWide = Wide.c_str();
		float FloatValue = 0;
		fg_StrToFloat(pWide, FloatValue, float(Def), nullptr, Case.m_bTrailing);
		EXPECT_FLOAT_EQ(FloatValue, float(Case.m_Expected)) << Case.m_pText;
		EXPECT_EQ(pWide - Wide.c_str(), Case.m_CursorAfter) << Case.m_pText;
	}

	// No locale: a decimal comma locale changes nothing.
	if (std::setlocale(LC_ALL, "German"))
	{
		char const *pLocaleText = "2.25";
		double LocaleValue = 0;
		fg_StrToDouble(pLocaleText, LocaleValue, 0.0);
		EXPECT_DOUBLE_EQ(LocaleValue, 2.25);
		std::setlocale(LC_ALL, "C");
	}

	// With the evaluator's stop characters a number cannot carry a signed exponent.
	char const *pText = "2e-3";
	double Value = 0;
	// '-' is a stop here, so only "2e" is read. Like the "1e" row, that has no exponent digits and
	// yields the default 0.0, leaving the cursor on the '-'.
	fg_StrToDouble(pText, Value, 0.0, gc_pXprStops, false);
	EXPECT_DOUBLE_EQ(Value, 0.0);
	EXPECT_EQ(*pText, '-');
}

TEST(FormatNumberParse, StringShorthandsAllowTrailingText)
{
	// The shorthands allow trailing text and default to 0. "4294967297" shows the same 32-bit
	// wrap, and "1,5" stops at the comma, giving 1.
	EXPECT_EQ(CStr().f_ToInt(), 0);
	EXPECT_EQ(CStr("7 apples").f_ToInt(), 7);
	EXPECT_EQ(CStr("12abc").f_ToInt(), 12);
	EXPECT_EQ(CStr("-0x10").f_ToInt(), -16);
	EXPECT_EQ(CStr("4294967297").f_ToInt(), 1);
	EXPECT_EQ(CStr("abc").f_ToInt(), 0);
	EXPECT_EQ(CStrNonTracked("42").f_ToInt(), 42);
	EXPECT_EQ(CWStr(L"-8 units").f_ToInt(), -8);
	EXPECT_FLOAT_EQ(CStr("2.5x").f_ToFloat(), 2.5f);
	EXPECT_FLOAT_EQ(CStr("1,5").f_ToFloat(), 1.0f);
	EXPECT_FLOAT_EQ(CStr().f_ToFloat(), 0.0f);
	EXPECT_FLOAT_EQ(CWStr(L"1e3").f_ToFloat(), 1000.0f);
}
