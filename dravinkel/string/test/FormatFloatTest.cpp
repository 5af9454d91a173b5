/*
 * Checks how doubles are turned into text and read back as other types. A table of values and
 * format codes is run through fg_Fmt and each result must match its expected text exactly. Other
 * tests cover star numbers, clamped zero counts, the integer, float and double readings of a
 * double argument, and comparisons by bit pattern. The decimal exponent is checked at every
 * tabulated power of ten and at its neighbours. Random normal doubles must read back from both
 * fixed and scientific text, within a tolerance, and the two readings must agree.
 */
#include "FormatTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <string>

using namespace NDvk::NStr;
using namespace NFormatTest;

namespace
{
	// Reinterprets the 64 bits as a double with no numeric conversion, so a special value such as
	// a NaN with a chosen payload or the smallest subnormal can be built exactly.
	double fg_Bits(std::uint64_t _Bits)
	{
		return std::bit_cast<double>(_Bits);
	}

	double const gc_Inf = std::numeric_limits<double>::infinity();
	double const gc_QNaN = fg_Bits(0x7FF8000000000000ull);
	// Differs from gc_QNaN only in the top (sign) bit, so the rows can check that "-QNaN" keeps
	// its sign.
	double const gc_QNaNNegative = fg_Bits(0xFFF8000000000000ull);
	// Expected to print as "SNaN" and to compare unequal to gc_QNaN by bit pattern.
	double const gc_SNaN = fg_Bits(0x7FF0000000000001ull);
	double const gc_Denormal = fg_Bits(1); // the smallest subnormal

	// One table row. m_Expected is a std::string so that rows can join long runs of zeros built at
	// run time.
	struct CFloatCase
	{
		double m_Value;
		char const *m_pFormat;
		std::string m_Expected;
	};

	// Builds the marker that an unrecognized code writes in front of its field. The letters appear
	// upper-cased, so "{ffx}" yields the marker for "FF" followed by "1.5".
	std::string fg_Unknown(char const *_pLetters)
	{
		return std::string("| format specifier unknown (") + _pLetters + ") |";
	}
}

TEST(FormatFloat, TableOfExamples)
{
	// The smallest subnormal is about 4.94e-324, so in fixed notation 323 zeros follow the point
	// before its first significant digit. For 1e-300 there are 299.
	std::string const Zeros323(323, '0');
	std::string const Zeros299(299, '0');
	// fe0 rounds 2.5 and -2.5 away from zero, to 3 and -3. 9.995 under fe2 gives 9.99 because the
	// stored double lies just below 9.995. ffS decides per value: 100000.0 becomes "1E5" while
	// 123456.0 stays fixed.
	CFloatCase const Cases[] =
		{
			{3.14159, "{}", "3.14159"}
			, {0.1, "{}", "0.1"}
			, {1.0 / 3, "{}", "0.333333333333333"}
			, {2.0 / 3, "{}", "0.666666666666667"}
			, {100.0, "{}", "100.0"}
			, {1e20, "{}", "100000000000000000000.0"}
			, {1.23456789012345678e17, "{}", "123456789012346000.0"}
			, {0.0, "{}", "0.0"}
			, {-0.0, "{}", "-0.0"}
			, {gc_Inf, "{}", "Inf"}
			, {-gc_Inf, "{}", "-Inf"}
			, {gc_QNaN, "{}", "QNaN"}
			, {gc_QNaNNegative, "{}", "-QNaN"}
			, {gc_Denormal, "{}", "0." + Zeros323 + "494065645841247"}
			, {1e-300, "{}", "0." + Zeros299 + "1"}
			, {2.5, "{fe2}", "2.50"}
			, {3.14159, "{fe2}", "3.14"}
			, {0.0, "{fe2}", "0.00"}
			, {0.001234, "{fe2}", "0.00"}
			, {0.006, "{fe2}", "0.01"}
			, {9.995, "{fe2}", "9.99"}
			, {2.5, "{fe0}", "3"}
			, {-2.5, "{fe0}", "-3"}
			, {0.4, "{fe0}", "0"}
			, {2.5, "{fn2}", "2.5"}
			, {2.0, "{fn2}", "2.0"}
			, {0.001234, "{fn2}", "0"}
			, {0.4, "{fn0}", "0.0"}
			, {0.05, "{fd3}", "0.0500"}
			, {0.5, "{fd3}", "0.500"}
			, {12.5, "{fd5}", "12.500"}
			, {100000.0, "{fd8}", "100000.00"}
			, {2.0, "{fd0}", "2"}
			, {1234.5, "{fm3}", "1230.0"}
			, {123.456, "{fm2}", "120.0"}
			, {99.99, "{fm3}", "100.0"}
			, {123.0, "{fd2}", "120"}
			, {0.1, "{fd2}", "0.10"}
			, {0.123, "{fd2}", "0.12"}
			, {0.000123456, "{fn5}", "0.00012"}
			, {0.1, "{fdb}", "0.1"}
			, {2.5, "{fa0}", "2.50000000000000"}
			, {1.0, "{fa}", "1.00000000000000"}
			, {12345.678, "{ffE}", "1.2345678E4"}
			, {0.00123, "{ffE}", "1.23E-3"}
			, {1.0, "{ffE}", "1E0"}
			, {-1.5e10, "{ffE}", "-1.5E+10"}
			, {1.5e10, "{ffE,n+}", "+1.5E+10"}
			, {1.5e-10, "{ffe}", "1.5e-10"}
			, {1.23456e10, "{ffE,fe2}", "1.23E10"}
			, {1.23456e10, "{ffE,fn2}", "1.23E10"}
			, {0.4, "{ffE,fe0}", "0E0"}
			, {0.0, "{ffE}", "0E0"}
			, {-0.0, "{ffE}", "-0E0"}
			, {0.0, "{n+}", "+0.0"}
			, {7.0, "{fa1,fe3}", "7.000"}
			, {1e20, "{ffS}", "1E20"}
			, {100000.0, "{ffS}", "1E5"}
			, {12345.0, "{ffS}", "12345.0"}
			, {1000.0, "{ffS}", "1000.0"}
			, {0.5, "{ffS}", "0.5"}
			, {0.05, "{ffs}", "5e-2"}
			, {3.25, "{fr1}", "25"}
			, {-3.25, "{fr1}", "25"}
			, {5.0, "{fr1,fe0}", ""}
			, {gc_Inf, "{fhi}", "0.0"}
			, {-gc_Inf, "{fhi}", "-0.0"}
			, {gc_SNaN, "{}", "SNaN"}
			, {gc_SNaN, "{fhn}", "0.0"}
			, {0.01, "{ffS}", "1E-2"}
			, {1e-5, "{ffS}", "1E-5"}
			, {123456.0, "{ffS}", "123456.0"}
			, {100000.0, "{ffS,fa0}", "100000.000000000"}
			, {gc_Denormal, "{fsd,ffE}", "4.94065645841247E-324#denorm"}
			, {gc_Denormal, "{fsd,fe2}", "0.00#denorm"}
			// Unknown codes are reported and the other codes still apply.
			, {1.5, "{ffx}", fg_Unknown("FF") + "1.5"}
			, {1.5, "{ns,}", fg_Unknown("NS") + "1.5"}
			, {1.5, "{nt3}", fg_Unknown("NT") + "1.5"}
			, {1.5e10, "{ffE,nb}", fg_Unknown("NB") + "1.5E10"}
			, {1.5, "{cu,fe1}", fg_Unknown("CU") + "1.5"}
			, {1.5, "{fsq}", fg_Unknown("FS") + "1.5"}
			// Exact powers of ten take their own exponent (no math-library rounding).
			, {1000.0, "{}", "1000.0"}
			, {1e15, "{}", "1000000000000000.0"}
			, {1e22, "{ffE}", "1E22"}
			, {0.001, "{ffE}", "1E-3"}
			, {1e-300, "{ffE}", "1E-300"}
			, {1e300, "{ffE}", "1E300"}
			, {999999999999999.9, "{}", "1000000000000000.0"}
			, {-gc_QNaN, "{n+}", "-QNaN"}
			, {gc_QNaN, "{n+}", "+QNaN"}
			, {gc_Inf, "{fhi,fsi}", "Inf"}
			, {std::numeric_limits<double>::max(), "{ffE}", "1.79769313486232E308"}
			, {std::numeric_limits<double>::min(), "{ffe}", "2.2250738585072e-308"}
			// Layout: plain right-justification and anchors; under A- a negative sign takes one column.
			, {-1.5, "{sj8,sf0}", "0000-1.5"}
			, {1.5, "{l6}", "   1.5"}
			, {-1.5, "{a-2,l8}", " -1.5   "}
			, {1.5, "{a-2,l8}", "  1.5   "}
			, {1234.5678, "{m4}", "5678"}
			, {2.5, "{xpr($*2)}", "5.0"}
			, {2.5, "{xpr(1/0)}", "Inf"} // doubles divide by zero into infinity
			, {2.5, "{xpr()}", "| Empty expression |0.0"}
			, {0.25, "{xpr($ < 1),fe0}", "1"}
		};
	// The format text and the value go into the failure message, so a failing row can be found
	// among the many.
	for (CFloatCase const &Case : Cases)
		EXPECT_EQ(fg_Fmt(Case.m_pFormat, Case.m_Value), Case.m_Expected) << Case.m_pFormat << " " << Case.m_Value;
}

TEST(FormatFloat, StarNumbersAndDigitCodes)
{
	double const Value = 3.14159265;
	std::int32_t const Two = 2;
	// The precision comes from argument 1 (Two = 2), so pi prints with two decimals.
	EXPECT_EQ(fg_Fmt("{0,fe*1}", Value, Two), "3.14");
	EXPECT_EQ(fg_Fmt("{0,fe*5}", Value, Two), "3.14159265"); // a missing argument gives the default (unset)
	EXPECT_EQ(fg_Fmt("{fd}", 2.0), "2"); // an absent number reads as 0
	EXPECT_EQ(fg_Fmt("{fds}", 2.0), "2.0");
	EXPECT_EQ(fg_Fmt("{fm20}", 2.0 / 3), "0.666666666666667"); // beyond 15 digits: the default precision
	EXPECT_EQ(fg_Fmt("{fdb,fa0}", 0.5), "0.5000000000000000000");
	// fe asks for exactly 25 digits after the point, and the digits past the value's precision
	// come out as zeros.
	EXPECT_EQ(fg_Fmt("{fe25}", 0.5), "0.5000000000000000000000000");

	// Huge zero counts are clamped like field widths instead of asking for gigabytes.
	CStr Huge = fg_Format("{fe9999999999}", 1.0);
	// The zero count is clamped to 2^20, so the text is "1." (2 units) followed by 1048576 zeros.
	EXPECT_EQ(Huge.f_GetLen(), 2 + (mint(1) << 20));
}

TEST(FormatFloat, ArgumentReadings)
{
	// Only f_VisitDouble is overridden, so m_Value changes only if a double argument dispatches
	// there.
	struct CVisitor : CFormatValueVisitor
	{
		double m_Value = 0;
		void f_VisitDouble(double _Value) override { m_Value = _Value; }
	};
	// -2.75 truncates toward zero to -2. 9223372036854775807.0 rounds to the double 2^63. -2^63 is
	// exactly representable and in range, so its expected reading equals INT64_MIN by value.
	double const Values[] = {-2.75, 1e30, gc_QNaN, 9223372036854775807.0, -9223372036854775808.0};
	CFormatStr Format("");
	for (double const &Value : Values)
		Format.f_ArgDouble(Value);
	EXPECT_EQ(Format.f_GetArgument(0)->f_GetInt(), -2);
	EXPECT_EQ(Format.f_GetArgument(1)->f_GetInt(), std::numeric_limits<std::int64_t>::min());
	EXPECT_EQ(Format.f_GetArgument(2)->f_GetInt(), std::numeric_limits<std::int64_t>::min());
	EXPECT_EQ(Format.f_GetArgument(3)->f_GetInt(), std::numeric_limits<std::int64_t>::min()); // 2^63 is out of range
	EXPECT_EQ(Format.f_GetArgument(4)->f_GetInt(), std::numeric_limits<std::int64_t>::min());
	EXPECT_EQ(Format.f_GetArgument(0)->f_GetFloat(), -2.75f);
	EXPECT_EQ(Format.f_GetArgument(0)->f_GetDouble(), -2.75);
	CVisitor Visitor;
	Format.f_GetArgument(0)->f_Visit(Visitor);
	EXPECT_EQ(Visitor.m_Value, -2.75);

	// The value is read when the text is produced.
	double Late = 1.0;
	CFormatStr LateFormat("{}");
	LateFormat << Late;
	// Changed after streaming but before f_GetStr. The expected "2.5" shows that the value is read
	// at output time.
	Late = 2.5;
	EXPECT_EQ(fg_Text(LateFormat.f_GetStr()), "2.5");

	// The non-tracked output formats the same way.
	EXPECT_EQ(fg_Text(fg_Format<CStrTraits_CStrNonTracked>("{ffE,fe3}", 12345.678)), "1.235E4");
}

TEST(FormatFloat, BitPatternComparisons)
{
	// The order is by bit pattern, not by IEEE comparison: -0.0 sorts below 0.0, the two zeros are
	// unequal, a NaN equals itself, and Inf sorts below QNaN.
	EXPECT_TRUE(fg_FloatLess(-0.0, 0.0));
	EXPECT_FALSE(fg_FloatLess(0.0, -0.0));
	EXPECT_FALSE(fg_FloatEqual(-0.0, 0.0));
	EXPECT_TRUE(fg_FloatEqual(gc_QNaN, gc_QNaN));
	EXPECT_FALSE(fg_FloatEqual(gc_QNaN, gc_SNaN));
	EXPECT_TRUE(fg_FloatLess(-2.0, -1.0));
	EXPECT_TRUE(fg_FloatLess(gc_Denormal, std::numeric_limits<double>::min()));
	EXPECT_TRUE(fg_FloatLess(-std::numeric_limits<double>::min(), -gc_Denormal));
	EXPECT_TRUE(fg_FloatLess(1e308, gc_Inf));
	EXPECT_TRUE(fg_FloatLess(gc_Inf, gc_QNaN)); // by bit pattern
	EXPECT_TRUE(fg_FloatLess(1.0, 1.0000000000000002));
	double Value = 5;
	// Overwrites the earlier 5. For false, fg_FloatEqual insists on exactly +0.0, because -0.0
	// compares unequal here.
	fg_FloatFromBool(Value, true);
	EXPECT_EQ(Value, 1.0);
	fg_FloatFromBool(Value, false);
	EXPECT_TRUE(fg_FloatEqual(Value, 0.0));
}

TEST(FormatFloat, DecimalExponentAtPowersOfTen)
{
	// Every power of ten the table holds, and the doubles on either side of it.
	for (mint e = -307; e <= 308; ++e)
	{
		// Each tabulated power must report e, and the double just below it must report e - 1. So a
		// rounded logarithm that lands on e would fail.
		double Power = fg_PowerOfTen(e);
		EXPECT_EQ(fg_DecimalExponent(Power), e) << e;
		EXPECT_EQ(fg_DecimalExponent(std::nextafter(Power, 0.0)), e - 1) << e;
		if (e < 308)
		{
			EXPECT_EQ(fg_DecimalExponent(std::nextafter(Power, gc_Inf)), e) << e;
		}
	}
	EXPECT_EQ(fg_DecimalExponent(gc_Denormal), -324);
	EXPECT_EQ(fg_DecimalExponent(fg_Bits(2)), -324); // 9.9e-324
	// A subnormal whose leading digit sits at 10^-320.
	EXPECT_EQ(fg_DecimalExponent(3e-320), -320);
	EXPECT_EQ(fg_DecimalExponent(1e-320), -321); // the nearest double lies just below 10^-320
	EXPECT_EQ(fg_PowerOfTen(22), 1e22);
}

TEST(FormatFloat, TextsReadBackToTheValue)
{
	// Over normal doubles of every exponent: 15 significant digits hold the value to half a unit of the 15th digit
	// (plus the scaling's rounding); fixed and scientific texts say the same.
	std::uint64_t State = 0x9E3779B97F4A7C15ull;
	// The three shift-xor steps form a 64-bit xorshift generator, so every run sees the same
	// sequence. Each state is used as raw double bits to reach every exponent. Zero, subnormals,
	// infinities and NaNs are skipped.
	for (int i = 0; i < 20000; ++i)
	{
		State ^= State << 13;
		State ^= State >> 7;
		State ^= State << 17;
		double Value = fg_Bits(State);
		if (!std::isnormal(Value))
			continue;
		std::string Fixed = fg_Fmt("{}", Value);
		std::string Scientific = fg_Fmt("{ffE}", Value);
		double FixedBack = std::strtod(Fixed.c_str(), nullptr);
		double ScientificBack = std::strtod(Scientific.c_str(), nullptr);
		// Half a unit of the 15th significant digit is at most 5e-15 of the value (when the
		// leading digit is 1). The extra 0.1e-15 allows for the scaling's rounding.
		double Tolerance = std::fabs(Value) * 5.1e-15;
		ASSERT_LE(std::fabs(FixedBack - Value), Tolerance) << Fixed << " " << Scientific;
		// Exact equality: both texts carry the same digits, so strtod must yield the same double.
		ASSERT_EQ(FixedBack, ScientificBack) << Fixed << " " << Scientific;
		std::size_t nDigits = 0;
		for (char Char : Scientific)
		{
			if (Char == 'E')
				break;
			// Counts only the digits before 'E', so the exponent's digits are left out of the
			// 15-digit limit.
			nDigits += Char >= '0' && Char <= '9';
		}
		ASSERT_LE(nDigits, 15u) << Scientific;
	}
}
