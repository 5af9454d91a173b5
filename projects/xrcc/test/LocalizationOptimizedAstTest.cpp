/*
 * Checks the optimized localization AST evaluator. Small helpers build section lists of texts and
 * one-condition choices, fs_EvaluateString runs them against a CFormat of arguments, and the
 * result is copied into a std::string for comparison. Each condition has then branch "T" and else
 * branch "E", so the outcome of every comparison shows directly in the text. The tests cover
 * missing arguments, how each argument kind compares with constants, integer width and signedness,
 * NaN and byte-wise text order, and when evaluation returns a section's own text instead of the
 * result buffer.
 */
#include "projects/xrcc/source/LocalizationOptimizedAst.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
	using NLocalization::COptimizedAst;
	using CValue = COptimizedAst::CValue;
	using CSection = COptimizedAst::CSection;
	using CSections = COptimizedAst::CSections;
	using CFormat = COptimizedAst::CFormat;
	using NDvk::NStr::CStr;

	std::string fg_Std(CStr const &_Text)
	{
		// Copies exactly f_GetLen bytes starting at f_GetStr, so texts compare by length and
		// content rather than up to a terminator.
		return std::string(_Text.f_GetStr(), std::size_t(_Text.f_GetLen()));
	}

	CSections fg_Texts(std::initializer_list<char const *> _Texts)
	{
		CSections Sections;
		// Each string becomes one text section, kept in the given order.
		for (char const *pText : _Texts)
			Sections.f_Insert(CSection::fs_Text(CStr(pText)));
		return Sections;
	}

	// [A op B,T,E] as a one-section list.
	CSections fg_Choice(CValue const &_A, std::uint32_t _Operator, CValue const &_B, bool _bElse = true)
	{
		COptimizedAst::CCondition Condition;
		Condition.m_ValueA = _A;
		Condition.m_ValueB = _B;
		Condition.m_Operator = _Operator;
		Condition.m_Then = fg_Texts({"T"});
		// Without an else list, a false comparison yields no text, which the tests see as an empty
		// string.
		if (_bElse)
			Condition.m_Else = fg_Texts({"E"});
		CSections Sections;
		Sections.f_Insert(CSection::fs_Condition(std::move(Condition)));
		return Sections;
	}

	std::string fg_Evaluate(CSections const &_Sections, CFormat const &_Arguments)
	{
		CStr Result;
		// fs_EvaluateString may return a reference into _Sections or to Result. Result is local,
		// so fg_Std copies the text before Result is destroyed on return.
		return fg_Std(COptimizedAst::fs_EvaluateString(_Sections, Result, _Arguments));
	}

	// The second argument of fs_Parameter is the declared type. These two values refer to argument
	// positions 0 and 1 of the CFormat.
	CValue const mc_P0 = CValue::fs_Parameter(0, 0);
	CValue const mc_P1 = CValue::fs_Parameter(1, 0);

	TEST(LocalizationOptimizedAst, MissingArgumentsMakeEveryComparisonFalse)
	{
		// Only position 0 is filled, so mc_P1 refers to an absent argument.
		std::int32_t Value = 1;
		CFormat Arguments("");
		Arguments << Value;
		// Codes 0 through 6 are tried, 6 included. With the absent argument, every code must take
		// the else branch, or give nothing when there is no else.
		for (std::uint32_t Operator = 0; Operator <= 6; ++Operator)
		{
			EXPECT_EQ(fg_Evaluate(fg_Choice(mc_P1, Operator, CValue::fs_Int64(1)), Arguments), "E") << Operator;
			EXPECT_EQ(fg_Evaluate(fg_Choice(CValue::fs_Int64(1), Operator, mc_P1, false), Arguments), "") << Operator;
		}
		// An empty CFormat makes even position 0 absent, and NotEqual still comes out false rather
		// than true.
		CFormat None("");
		EXPECT_EQ(fg_Evaluate(fg_Choice(mc_P0, COptimizedAst::EOperator_NotEqual, CValue::fs_Int64(1)), None), "E");
		// Unknown operator codes and value kinds are false too.
		EXPECT_EQ(fg_Evaluate(fg_Choice(CValue::fs_Int64(1), 6, CValue::fs_Int64(1)), Arguments), "E");
		CValue Unknown = CValue::fs_Int64(1);
		// The kind is overwritten after construction, so both sides carry the same unrecognized
		// kind and the comparison is still false.
		Unknown.m_Kind = COptimizedAst::EValueKind(9);
		EXPECT_EQ(fg_Evaluate(fg_Choice(Unknown, COptimizedAst::EOperator_Equal, Unknown), Arguments), "E");
	}

	TEST(LocalizationOptimizedAst, ArgumentKindsMeetConstants)
	{
		// One condition, parameter 0 less than 5, is reused with a different argument each time.
		CSections LessThanFive = fg_Choice(mc_P0, COptimizedAst::EOperator_Less, CValue::fs_Int64(5));
		auto fWith = [&](auto const &_Value)
		{
			CFormat Arguments("");
			Arguments << _Value;
			return fg_Evaluate(LessThanFive, Arguments);
		};
		EXPECT_EQ(fWith(std::int32_t(-1)), "T");
		// As a uint32, 4294967295 must stay that large number rather than wrap to -1, so it is not
		// below 5.
		EXPECT_EQ(fWith(std::uint32_t(4294967295u)), "E");
		// Text arguments are compared against the number: "7" is not below 5, while "x" and "3abc"
		// are.
		EXPECT_EQ(fWith(CStr("7")), "E");
		EXPECT_EQ(fWith(CStr("x")), "T");
		EXPECT_EQ(fWith(CStr("3abc")), "T");
		EXPECT_EQ(fWith(4.5), "T");
		// The value equals the limit, so Less is false.
		EXPECT_EQ(fWith(std::uint64_t(5)), "E");

		// A NaN is unordered.
		double NaN = std::numeric_limits<double>::quiet_NaN();
		// Expected is indexed by operator code, with one entry for each code from 0 to 5.
		char const *const Expected[] = {"E", "T", "E", "T", "E", "T"};
		for (std::uint32_t Operator = 0; Operator < 6; ++Operator)
		{
			CFormat Arguments("");
			Arguments << NaN;
			EXPECT_EQ(fg_Evaluate(fg_Choice(mc_P0, Operator, CValue::fs_Int64(0)), Arguments), Expected[Operator]) << Operator;
		}

		// Texts compare byte-wise, bytes unsigned, a prefix first.
		auto fTexts = [](char const *_pA, std::uint32_t _Operator, char const *_pB)
		{
			CFormat Arguments("");
			return fg_Evaluate(fg_Choice(CValue::fs_Text(CStr(_pA)), _Operator, CValue::fs_Text(CStr(_pB))), Arguments);
		};
		EXPECT_EQ(fTexts("abc", COptimizedAst::EOperator_Less, "abd"), "T");
		EXPECT_EQ(fTexts("ab", COptimizedAst::EOperator_Less, "abc"), "T");
		// The byte 0xE9 is above 'z' (0x7A) only when bytes are read as unsigned; as a signed char
		// it would be negative.
		EXPECT_EQ(fTexts("\xE9", COptimizedAst::EOperator_Greater, "z"), "T");
		EXPECT_EQ(fTexts("a", COptimizedAst::EOperator_Equal, "a"), "T");
		EXPECT_EQ(fTexts("a", COptimizedAst::EOperator_NotEqual, "a"), "E");

		std::uint64_t Max = 18446744073709551615ull;
		CFormat Arguments("");
		Arguments << Max;
		// The constant 1 must be below the largest uint64 value; a wrap to -1 would give "E"
		// instead.
		EXPECT_EQ(fg_Evaluate(fg_Choice(CValue::fs_Int64(1), COptimizedAst::EOperator_Less, mc_P0), Arguments), "T");
	}

	TEST(LocalizationOptimizedAst, IntegerWidthsAndSignedness)
	{
		// Puts _A at position 0 and _B at position 1, then asks whether position 0 is greater.
		auto fGreater = [](auto const &_A, auto const &_B)
		{
			CFormat Arguments("");
			Arguments << _A << _B;
			return fg_Evaluate(fg_Choice(mc_P0, COptimizedAst::EOperator_Greater, mc_P1), Arguments);
		};
		EXPECT_EQ(fGreater(std::int32_t(-1), std::uint32_t(0)), "T");   // unsigned
		EXPECT_EQ(fGreater(std::int32_t(-1), std::int64_t(0)), "E");    // signed
		EXPECT_EQ(fGreater(std::int32_t(-1), std::uint64_t(0)), "T");   // unsigned
		EXPECT_EQ(fGreater(std::uint32_t(4294967295u), std::int64_t(-1)), "T"); // signed
		// Either reading gives "T". As unsigned 32-bit, the smallest int32 is 2147483648, which is
		// still below 4294967295.
		EXPECT_EQ(fGreater(std::uint32_t(4294967295u), std::int32_t(-2147483647 - 1)), "T");
		EXPECT_EQ(fGreater(CStr("-1"), std::uint32_t(0)), "T"); // the parsed -1 compares unsigned
	}

	TEST(LocalizationOptimizedAst, TextsAreReturnedOrConcatenated)
	{
		CFormat Arguments("");
		CSections One = fg_Texts({"only"});
		CStr Result("untouched");
		// A list of one text section returns that section's own text by reference and leaves
		// Result untouched.
		CStr const &Text = COptimizedAst::fs_EvaluateString(One, Result, Arguments);
		EXPECT_EQ(&Text, &One[0].m_Text);
		EXPECT_EQ(fg_Std(Result), "untouched");
		CSections Two = fg_Texts({"a", "b"});
		// Two texts are joined into Result, and the returned reference is Result itself.
		EXPECT_EQ(&COptimizedAst::fs_EvaluateString(Two, Result, Arguments), &Result);
		EXPECT_EQ(fg_Std(Result), "ab");

		// "Busy loading the database.[$0>=0.0, {0,fe3,fn3} % done]" with a decimal parameter; nested lists too.
		CSections Busy = fg_Texts({"Busy loading the database."});
		COptimizedAst::CCondition Condition;
		// Parameter 0 has declared type 2 and is compared with the double 0.0.
		Condition.m_ValueA = CValue::fs_Parameter(0, 2);
		Condition.m_ValueB = CValue::fs_Double(0.0);
		Condition.m_Operator = COptimizedAst::EOperator_GreaterEqual;
		Condition.m_Then = fg_Texts({" {0,fe3,fn3} % done"});
		Busy.f_Insert(CSection::fs_Condition(std::move(Condition)));
		// A nested list is evaluated in place, after the condition.
		Busy.f_Insert(CSection::fs_Nested(fg_Texts({"!"})));
		double Done = 12.5;
		CFormat WithDone("");
		WithDone << Done;
		// 12.5 >= 0.0 takes the then branch. The placeholder inside it stays literal, because
		// evaluation only picks texts.
		EXPECT_EQ(fg_Evaluate(Busy, WithDone), "Busy loading the database. {0,fe3,fn3} % done!");
		double Unknown = -1.0;
		CFormat WithUnknown("");
		WithUnknown << Unknown;
		// -1.0 >= 0.0 is false and there is no else, so only the leading text and the nested "!"
		// remain.
		EXPECT_EQ(fg_Evaluate(Busy, WithUnknown), "Busy loading the database.!");
	}
}
