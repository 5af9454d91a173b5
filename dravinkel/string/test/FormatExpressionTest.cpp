/*
 * Tests the "xpr" item of the formatter, which evaluates an integer or double expression in the
 * value's own type and reports faults as text. fg_Eval calls the evaluator directly: it prepares a
 * growing target over a CStr, passes the value, the write position and a format whose arguments
 * "$n" reads, then returns the value and whatever text was written. The cases cover precedence,
 * number prefixes, every message, wrapping per width, the odd double rules, the nesting bound, and
 * items parsed inside full format strings.
 */
#include "FormatTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

using namespace NDvk::NStr;
using namespace NFormatTest;

namespace
{
	// The value after evaluation, paired with the text the evaluator wrote, which here is only
	// message text because nothing else writes to the target.
	template <typename t_CValue>
	struct TCResult
	{
		t_CValue m_Value;
		std::string m_Messages;
	};

	// Runs one "xpr" item on _Value; _pText is what follows the letters "xpr".
	template <typename t_CValue>
	TCResult<t_CValue> fg_Eval(char const *_pText, t_CValue _Value, CFormatStr &_Format)
	{
		CStr Output;
		// The evaluator writes messages through this target into Output, so their text can be
		// compared.
		TCFormatTargetGrowing<CStr> Target(Output);
		EXPECT_TRUE(Target.f_Start());
		// The evaluator advances Position as it writes, and f_Finish is given the position it
		// reached.
		mint Position = 0;
		t_CValue Value = _Value;
		// The context points at Value, which is evaluated in place, and at _Format, whose
		// arguments "$n" looks up.
		TCFormatExpressionContext<t_CValue, CFormatStr> Context{&Value, nullptr, &Target, &Position, nullptr, &_Format};
		TCFormatExpression<t_CValue, CFormatStr>::fs_EvaluateXpr(nullptr, Context, _pText);
		Target.f_Finish(Position);
		return {Value, fg_Text(Output)};
	}

	// With an empty format any "$n" is out of range, and "$" reads _Value, which defaults to 0.
	template <typename t_CValue>
	TCResult<t_CValue> fg_Eval(char const *_pText, t_CValue _Value = 0)
	{
		CFormatStr Format("");
		return fg_Eval(_pText, _Value, Format);
	}

	// Holds the text after "xpr", the expected int64 result, and the expected message, which is
	// empty when none is written.
	struct CCase
	{
		char const *m_pText;
		std::int64_t m_Expected;
		char const *m_pMessage;
	};
}

TEST(FormatExpression, Int64PrecedenceNumbersAndMessages)
{
	// The closing "}" ends the item; cases without it test the missing end. Worked readings: "(1 <
	// 2 + 3)" gives 4, so 1 < 2 is taken first; "(6 / 4 * 4)" is 1 * 4; "(-7 % 3)" and "(7 / -2)"
	// truncate toward zero; in "(min - 1 % -1)" the remainder is 0, so the result is unchanged.
	CCase const Cases[] =
		{
			{"(2 + 3 * 4)}", 14, ""}
			, {"(2 * 3 + 4)}", 10, ""}
			, {"(1 < 2 + 3)}", 4, ""}
			, {"(10 - 4 - 3)}", 3, ""}
			, {"(6 / 4 * 4)}", 4, ""}
			, {"(1 || 0 && 0)}", 0, ""}
			, {"(- 2 * 3)}", -6, ""}
			, {"(! 0 + 1)}", 2, ""}
			, {"((2 + 3) * 4)}", 20, ""}
			, {"(2 * 3 + 4 * 5 - 6)}", 20, ""}
			, {"(5 && 7)}", 1, ""}
			, {"(5 || 0)}", 1, ""}
			, {"(3 == 3)}", 1, ""}
			, {"(3 <= 2)}", 0, ""}
			, {"(3 >= 3)}", 1, ""}
			, {"(3 > 2)}", 1, ""}
			, {"(6 | 3)}", 7, ""}
			, {"(6 & 3)}", 2, ""}
			, {"(6 ^ 3)}", 5, ""}
			, {"(~ 0)}", -1, ""}
			, {"(- - 5)}", 5, ""}
			, {"(+ 5)}", 5, ""}
			, {"(-7 % 3)}", -1, ""}
			, {"(7 / -2)}", -3, ""}
			, {"(0x1F + 0B101 + 0o17 + 017)}", 31 + 5 + 15 + 17, ""}
			, {"(9223372036854775807 + 1)}", std::numeric_limits<std::int64_t>::min(), ""}
			, {"(\t1\r\n+\b2 )}", 3, ""}
			, {" ( 1 ) ,l4}", 1, ""}
			, {"($)}", 7, ""}
			, {"($ * $)}", 49, ""}

			// The ten messages; the value is then 0.
			, {" 5}", 0, "| xpr must be within () |"}
			, {"(5)x}", 0, "| Missing ( or extra characters |"}
			, {"(5)", 0, "| Missing ( or extra characters |"}
			, {"(5 != 3)}", 0, "| Value without operator |"}
			, {"(2 3)}", 0, "| Value without operator |"}
			, {"(2 (3))}", 0, "| Value without operator |"}
			, {"(2 $)}", 0, "| Value without operator |"}
			, {"(2 ~1)}", 0, "| Value without operator |"}
			, {"(* 2)}", 0, "| Binary operator without first argument |"}
			, {"(2 * * 2)}", 0, "| Binary operator without first argument |"}
			, {"(2 *)}", 0, "| Binary operator without second argument |"}
			, {"(2 +)}", 0, "| Binary operator without second argument |"}
			, {"(1 + (2 *))}", 0, "| Binary operator without second argument |"}
			, {"(-)}", 0, "| Unmatched unary operator |"}
			, {"(1 + !)}", 0, "| Unmatched unary operator |"}
			, {"()}", 0, "| Empty expression |"}
			, {"(1 + ( ))}", 0, "| Empty expression |"}
			, {"(1 + 2", 0, "| No end parenthesis |"}
			, {"(1 + 2}", 0, "| Unrecognized operator } |"}
			, {"($1)}", 0, "| Argument out of range |"}
			, {"($18446744073709551615)}", 0, "| Argument out of range |"}
			, {"(!= 3)}", 0, "| Unrecognized operator = |"}
			, {"(5 = 3)}", 0, "| Unrecognized operator = |"}
			, {"(12ab)}", 0, "| Unrecognized operator a |"}
			, {"(1,2)}", 0, "| Unrecognized operator , |"}
			, {"(1.5)}", 0, "| Unrecognized operator . |"}

			// Faults with no defined result are reported instead of trapping.
			, {"(5 / 0)}", 0, "| Division by zero |"}
			, {"(5 % (2 - 2))}", 0, "| Division by zero |"}
			, {"(-9223372036854775807 - 1 % -1)}", -9223372036854775807LL, ""}
			, {"((-9223372036854775807 - 1) / -1)}", 0, "| Division overflow |"}
			, {"((-9223372036854775807 - 1) % -1)}", 0, ""}
		};
	// 42 is argument 0, the only argument, so "$1" is out of range, and "$" reads the value 7
	// given below.
	std::int64_t const First = 42;
	for (auto const &Case : Cases)
	{
		CFormatStr Format("");
		Format << First;
		// Each case gets a fresh format, so no case depends on the one before.
		auto Result = fg_Eval<std::int64_t>(Case.m_pText, 7, Format);
		EXPECT_EQ(Result.m_Value, Case.m_Expected) << Case.m_pText;
		EXPECT_EQ(Result.m_Messages, Case.m_pMessage) << Case.m_pText;
	}

	CFormatStr Format("");
	Format << First;
	EXPECT_EQ(fg_Eval<std::int64_t>("($0 + 1)}", 0, Format).m_Value, 43);
	// A null entry (an adapter that got no memory) is out of range too.
	Format.fp_AddArgument(nullptr, CFormatStr::mc_TagHeap);
	EXPECT_EQ(fg_Eval<std::int64_t>("($1)}", 0, Format).m_Messages, "| Argument out of range |");
}

TEST(FormatExpression, ValueTypesWrapAndCompareInTheirOwnWidth)
{
	// Int32 wraps modulo 2^32: 4294967297 is 2^32 + 1 and reads as 1, and 65536 * 65536 is 2^32,
	// giving 0.
	EXPECT_EQ(fg_Eval<std::int32_t>("(2147483647 + 1)}").m_Value, std::numeric_limits<std::int32_t>::min());
	EXPECT_EQ(fg_Eval<std::int32_t>("(4294967297)}").m_Value, 1);
	EXPECT_EQ(fg_Eval<std::int32_t>("((-2147483647 - 1) / -1)}").m_Messages, "| Division overflow |");
	EXPECT_EQ(fg_Eval<std::int32_t>("(-(-2147483647 - 1))}").m_Value, std::numeric_limits<std::int32_t>::min());
	EXPECT_EQ(fg_Eval<std::int32_t>("(65536 * 65536)}").m_Value, 0);

	EXPECT_EQ(fg_Eval<std::uint8_t>("(200 + 100)}").m_Value, 44);
	EXPECT_EQ(fg_Eval<std::uint8_t>("((0 - 1) > 1)}").m_Value, 1);
	EXPECT_EQ(fg_Eval<std::uint8_t>("(~0)}").m_Value, 255);
	EXPECT_EQ(fg_Eval<std::uint16_t>("(65535 + 2)}").m_Value, 1);
	EXPECT_EQ(fg_Eval<std::uint16_t>("(65537)}").m_Value, 1);
	// 65535 * 65535 is 4294836225, and modulo 65536 that is 1.
	EXPECT_EQ(fg_Eval<std::uint16_t>("(65535 * 65535)}").m_Value, 1); // computed without signed overflow
	// Unary minus applies first: -65535 is 1 in uint16, and 1 * 65535 is 65535.
	EXPECT_EQ(fg_Eval<std::uint16_t>("(- 65535 * 65535)}").m_Value, 65535);
	EXPECT_EQ(fg_Eval<std::uint8_t>("(255 * 255)}").m_Value, 1);
	EXPECT_EQ(fg_Eval<std::uint16_t>("(1 / 0)}").m_Messages, "| Division by zero |");
	EXPECT_EQ(fg_Eval<std::uint32_t>("(0 - 1)}").m_Value, 4294967295u);
	// -1 becomes 4294967295, which is not below 0.
	EXPECT_EQ(fg_Eval<std::uint32_t>("(- 1 < 0)}").m_Value, 0u);
	EXPECT_EQ(fg_Eval<std::uint32_t>("(4294967295 / 2)}").m_Value, 2147483647u);
	EXPECT_EQ(fg_Eval<std::uint64_t>("(0 - 1)}").m_Value, std::numeric_limits<std::uint64_t>::max());
	// 18446744073709551615 ends in 5, so the remainder by 10 is 5.
	EXPECT_EQ(fg_Eval<std::uint64_t>("(0xFFFFFFFFFFFFFFFF % 10)}").m_Value, 5u);
	EXPECT_EQ(fg_Eval<std::uint64_t>("((0 - 1) > 0)}").m_Value, 1u);

	// "$n" takes the argument's integer reading in the value's width.
	std::int64_t const Big = 0x100000005LL;
	CFormatStr Format("");
	Format << Big;
	// 0x100000005 keeps its low 32 bits in uint32, which is 5; in int32, 5 + 1 gives 6.
	EXPECT_EQ(fg_Eval<std::uint32_t>("($0)}", 0u, Format).m_Value, 5u);
	EXPECT_EQ(fg_Eval<std::int32_t>("($0 + $)}", 1, Format).m_Value, 6);
}

TEST(FormatExpression, DoubleRules)
{
	// Remainder works on fractions, while "|", "^", "&" and "~" leave the left value unchanged.
	EXPECT_DOUBLE_EQ(fg_Eval<double>("(7.5 % 2)}").m_Value, 1.5);
	EXPECT_DOUBLE_EQ(fg_Eval<double>("(5 | 3)}").m_Value, 5.0);
	EXPECT_DOUBLE_EQ(fg_Eval<double>("(5 ^ 3 & 1)}").m_Value, 5.0);
	EXPECT_DOUBLE_EQ(fg_Eval<double>("(~ 5)}").m_Value, 5.0);
	EXPECT_DOUBLE_EQ(fg_Eval<double>("(! 0.0)}").m_Value, 1.0);
	EXPECT_DOUBLE_EQ(fg_Eval<double>("(! -0.0)}").m_Value, 1.0);
	EXPECT_DOUBLE_EQ(fg_Eval<double>("(1.5 * 4 - 1e3)}").m_Value, -994.0);
	EXPECT_DOUBLE_EQ(fg_Eval<double>("(2e-3)}").m_Value, -3.0); // "-" stops the number: 2e reads as 0
	// Unlike the integer kinds, dividing by zero yields infinity and writes no message.
	EXPECT_TRUE(std::isinf(fg_Eval<double>("(1 / 0)}").m_Value));
	EXPECT_EQ(fg_Eval<double>("(1 / 0)}").m_Messages, "");
	// These comparisons tell -0.0 from 0: it is below 0 and not equal to it.
	EXPECT_DOUBLE_EQ(fg_Eval<double>("(-0.0 < 0)}").m_Value, 1.0);
	EXPECT_DOUBLE_EQ(fg_Eval<double>("(-0.0 == 0)}").m_Value, 0.0);
	EXPECT_DOUBLE_EQ(fg_Eval<double>("(-2 < -1)}").m_Value, 1.0);
	EXPECT_DOUBLE_EQ(fg_Eval<double>("(-1 < -2)}").m_Value, 0.0);
	// A NaN compares equal to itself and passes <= and >= but not >, and it counts as true for "!"
	// and "&&".
	EXPECT_DOUBLE_EQ(fg_Eval<double>("((0/0) == (0/0))}").m_Value, 1.0);
	EXPECT_DOUBLE_EQ(fg_Eval<double>("((0/0) > 1)}").m_Value, 0.0);
	EXPECT_DOUBLE_EQ(fg_Eval<double>("((0/0) <= 1)}").m_Value, 1.0);
	EXPECT_DOUBLE_EQ(fg_Eval<double>("((0/0) >= 1)}").m_Value, 1.0);
	EXPECT_DOUBLE_EQ(fg_Eval<double>("(!(0/0))}").m_Value, 0.0);
	EXPECT_DOUBLE_EQ(fg_Eval<double>("((0/0) && 1)}").m_Value, 1.0);

	// "$n" reads doubles through f_GetDouble.
	char const *pText = "2.5";
	CFormatStr Format("");
	Format << pText;
	// The text argument "2.5" reads as 2.5, and doubled that is 5.
	EXPECT_DOUBLE_EQ(fg_Eval<double>("($0 * 2)}", 0.0, Format).m_Value, 5.0);
}

TEST(FormatExpression, NestingIsBounded)
{
	// 151 levels of parentheses are accepted.
	std::string Deep = std::string(151, '(') + "1" + std::string(151, ')') + "}";
	EXPECT_EQ(fg_Eval<std::int64_t>(Deep.c_str()).m_Value, 1);

	// Too deep a nesting writes a message, and the value becomes 0 instead of keeping the 7 passed
	// in.
	std::string TooDeep = std::string(100001, '(') + "1" + std::string(100001, ')') + "}";
	auto Result = fg_Eval<std::int64_t>(TooDeep.c_str(), 7);
	EXPECT_EQ(Result.m_Value, 0);
	EXPECT_EQ(Result.m_Messages, "| Expression nested too deeply |");

	// Long chains of unary operators count toward the same bound, for int64 and for double.
	std::string Unary = std::string(1, '(') + std::string(100000, '-') + "1)}";
	EXPECT_EQ(fg_Eval<std::int64_t>(Unary.c_str()).m_Messages, "| Expression nested too deeply |");
	std::string Bang = std::string(1, '(') + std::string(100000, '!') + "1)}";
	EXPECT_EQ(fg_Eval<double>(Bang.c_str()).m_Messages, "| Expression nested too deeply |");
}

TEST(FormatExpression, ThroughTheFormatter)
{
	// Seven is argument 0 and also the value each item starts from; Three is argument 1.
	std::int32_t const Seven = 7;
	std::int64_t const Three = 3;
	struct CCase
	{
		char const *m_pFormat;
		std::string m_Expected;
	};
	// The second xpr sees 14 and gives 15; with a space after the comma the value stays 14. "$1 *
	// 2" is 6, padded to "006"; "{1,...}" picks 3, times "$0" (7) is 21. A message comes before
	// the value, which is then 0, and padding such as l4 applies only to that 0.
	CCase const Cases[] =
		{
			{"{xpr($ * 2),xpr($ + 1)}", "15"}
			, {"{xpr($ * 2), xpr($ + 1)}", "14"}
			, {"{XPR(1)}", "1"}
			, {"{xPr(1)}", "1"}
			, {"{xpr ( $1 * 2 ) ,sj3,sf0}", "006"}
			, {"{xpr()}", "| Empty expression |0"}
			, {"{xpr 5}", "| xpr must be within () |0"}
			, {"{xpr(5)x}", "| Missing ( or extra characters |0"}
			, {"{xpr(1 + 2", "| No end parenthesis |0"}
			, {"{xpr(1 + 2}", "| Unrecognized operator } |0"}
			, {"{xpr(1/0),l4}", "| Division by zero |   0"}
			, {"{xpr($2)}", "| Argument out of range |0"}
			, {"{xpr($ - 10),nh}", "-3"}
			, {"{1,xpr($ * $0)}", "21"}
		};
	for (auto const &Case : Cases)
	{
		CFormatStr Format(Case.m_pFormat);
		Format << Seven << Three;
		EXPECT_EQ(fg_Text(Format.f_GetStr()), Case.m_Expected) << Case.m_pFormat;
	}
}
