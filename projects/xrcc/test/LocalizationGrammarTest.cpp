/*
 * Tests the localization format-string grammar by parsing texts against a given number of declared
 * integer parameters and comparing a compact dump of the section tree, or the failure message,
 * with expected strings. fg_ParseResult builds the declared list with fg_Declared, runs the shared
 * grammar from CFormatStringGrammar::fs_Get over the text's byte range, and turns the sections
 * into text through fg_Dump. fg_Dump recurses into condition branches and uses fg_DumpOperand and
 * fg_DumpParameter for operands and call arguments. Further tests drive the failure raisers and
 * message builder directly, a nesting limit, parsing from several threads at once, and random
 * malformed input.
 */
#include "projects/xrcc/source/LocalizationGrammar.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>
#include <sstream>
#include <string>

namespace
{
	using namespace NLocalization;
	using namespace NLocalization::NAst;

	std::string fg_Dump(CSections const &_Sections);

	// Writes a call argument by its variant index: 0 is a reference written as "$" and the index,
	// returned at once with no suffix; 1 an int32, 2 a double prefixed "D", 3 a quoted string.
	// Literals then get "L" when m_Index is mc_LiteralIndex and "?" otherwise, so "-2" dumps as
	// "-2L" and "1.5" as "D1.5L".
	std::string fg_DumpParameter(CParameter const &_Parameter)
	{
		std::ostringstream Out;
		switch (_Parameter.m_Value.which())
		{
		case 0: Out << "$" << _Parameter.m_Index; return Out.str();
		case 1: Out << boost::get<std::int32_t>(_Parameter.m_Value); break;
		case 2: Out << "D" << boost::get<double>(_Parameter.m_Value); break;
		case 3: Out << "'" << boost::get<std::string>(_Parameter.m_Value) << "'"; break;
		}
		Out << (_Parameter.m_Index == mc_LiteralIndex ? "L" : "?");
		return Out.str();
	}

	// Operands use a different variant order than parameters (1 is double, 2 is int32) and carry
	// no literal marker, so "2.5" dumps as "D2.5" and "-3" as "-3".
	std::string fg_DumpOperand(COperand const &_Operand)
	{
		std::ostringstream Out;
		switch (_Operand.which())
		{
		case 0:
		{
			auto const &Parameter = boost::get<CParameter>(_Operand);
			Out << "$" << Parameter.m_Index;
			break;
		}
		case 1: Out << "D" << boost::get<double>(_Operand); break;
		case 2: Out << boost::get<std::int32_t>(_Operand); break;
		case 3: Out << "'" << boost::get<std::string>(_Operand) << "'"; break;
		}
		return Out.str();
	}

	// Compact text of a section list: T(text) I<index>(spec) IF(a op b){then}{else} CALL(A::B;args).
	std::string fg_Dump(CSections const &_Sections)
	{
		// Indexed directly by m_Operator, so the dumps below are only right while this order
		// matches the operator values; an index past 5 would read outside the array.
		static char const *const s_Operators[] = {"<", "<=", ">", ">=", "=", "!="};
		std::string Out;
		for (auto const &Section : _Sections)
		{
			switch (Section.which())
			{
			case ESection_Text: Out += "T(" + boost::get<std::string>(Section) + ")"; break;
			case ESection_Insertion:
			{
				auto const &Insertion = boost::get<CInsertion>(Section);
				Out += "I" + std::to_string(Insertion.m_Index) + "(" + Insertion.m_Specification + ")";
				break;
			}
			case ESection_IfElse:
			{
				auto const &IfElse = boost::get<CIfElse>(Section);
				// Both branches go through fg_Dump again, so nested conditions appear inside the
				// braces and an empty branch gives "{}".
				Out += "IF(" + fg_DumpOperand(IfElse.m_Condition.m_Left) + " " + s_Operators[IfElse.m_Condition.m_Operator] + " "
					+ fg_DumpOperand(IfElse.m_Condition.m_Right) + "){" + fg_Dump(IfElse.m_Then) + "}{" + fg_Dump(IfElse.m_Else) + "}";
				break;
			}
			case ESection_FuncCall:
			{
				auto const &Call = boost::get<CFuncCall>(Section);
				Out += "CALL(";
				// Name parts are joined by "::"; the first argument is preceded by ";" and the
				// others by ",", so a call without arguments dumps as just "CALL(Ns::Name)".
				for (std::size_t i = 0; i < Call.m_Name.size(); ++i)
					Out += (i ? "::" : "") + Call.m_Name[i];
				for (std::size_t i = 0; i < Call.m_Arguments.size(); ++i)
					Out += (i ? "," : ";") + fg_DumpParameter(Call.m_Arguments[i]);
				Out += ")";
				break;
			}
			// Any other section kind is written as a marker instead of failing the dump.
			default: Out += "NESTED"; break;
			}
		}
		return Out;
	}

	// Declares parameters 0 to _Count - 1, all integers; a count of 0 gives an empty list, which
	// the grammar reports as "No parameters declared".
	CParameters fg_Declared(std::size_t _Count)
	{
		CParameters Declared;
		for (std::size_t i = 0; i < _Count; ++i)
			Declared.push_back(CParameter{EParameterType_Integer, std::uint32_t(i)});
		return Declared;
	}

	// The dump of a successful parse, or "FAIL:" and the failure message.
	std::string fg_ParseResult(std::size_t _nDeclared, std::string const &_Text)
	{
		// The list lives in this frame for the whole parse because f_Parse takes it by reference.
		CParameters Declared = fg_Declared(_nDeclared);
		try
		{
			return fg_Dump(CFormatStringGrammar::fs_Get().f_Parse(_Text.data(), _Text.data() + _Text.size(), Declared));
		}
		catch (CFailure const &_Failure)
		{
			// Only CFailure is turned into text; any other exception leaves the test.
			return "FAIL:" + fg_GetFailureMessage(_Failure);
		}
	}

	// One case: the declared parameter count, the input text and the expected dump or message.
	struct CGrammarCase
	{
		std::size_t m_nDeclared;
		char const *m_pText;
		char const *m_pExpected;
	};

	TEST(LocalizationGrammar, ParsesTextsInsertionsConditionsAndCalls)
	{
		// Among the cases: "[[" becomes one "[" while "]]" stays; an index may have leading zeros
		// ("{007}" is 7); an insertion's specification is everything up to the first "}", leading
		// comma and spaces included; numbers with a point or exponent become doubles (".5e1" is
		// D5); branch text keeps its spaces, and quotes let a branch hold commas, brackets or
		// braces.
		CGrammarCase const Cases[] = {
			{2, "", ""},
			{0, "a]b}c with 'quotes'", "T(a]b}c with 'quotes')"},
			{0, "[[x]", "T([x])"},
			{0, "a [[b]] (c) $ < > = ! \"d\", e", "T(a [b]] (c) $ < > = ! \"d\", e)"},
			{1, "{0}", "I0()"},
			{8, "{007}", "I7()"},
			{1, "{0,fe3,fn3}", "I0(,fe3,fn3)"},
			{1, "x{0 [a{b}y", "T(x)I0( [a{b)T(y)"},
			{1, "\xC3\xA9{0}\xE2\x82\xAC", "T(\xC3\xA9)I0()T(\xE2\x82\xAC)"},
			{1, "[$0 = 1,one,many]", "IF($0 = 1){T(one)}{T(many)}"},
			{1, "[ $0>=2.5 ,a]", "IF($0 >= D2.5){T(a)}{}"},
			{1, "[$0\t<=\t-3 ,a]", "IF($0 <= -3){T(a)}{}"},
			{1, "[$0 != 'x y',a]", "IF($0 != 'x y'){T(a)}{}"},
			{1, "['a' < $0,a]", "IF('a' < $0){T(a)}{}"},
			{1, "[$0 > .5e1,a]", "IF($0 > D5){T(a)}{}"},
			{1, "[$0 = 1, a ,b]", "IF($0 = 1){T( a )}{T(b)}"},
			{1, "[$0 = 1,'a,b]',c]", "IF($0 = 1){T(a,b])}{T(c)}"},
			{1, "[$0 = 1,\"{x}\",'']", "IF($0 = 1){T({x})}{T()}"},
			{1, "[$0 = 1,it's,x]", "IF($0 = 1){T(it's)}{T(x)}"},
			{1, "[$0 = 1,]", "IF($0 = 1){}{}"},
			{1, "[$0 = 1,,x] more", "IF($0 = 1){}{T(x)}T( more)"},
			{1, "[$0 = 1,a{0}b[[c,d]", "IF($0 = 1){T(a)I0()T(b[c)}{T(d)}"},
			{2, "[$0 = 1,[$1 = 'x',{0},{1}],z]", "IF($0 = 1){IF($1 = 'x'){I0()}{I1()}}{T(z)}"},
			{0, "[Ns::Name]", "CALL(Ns::Name)"},
			{0, "[A1::B2::C3]x", "CALL(A1::B2::C3)T(x)"},
			{1, "[Ns::Name($0,-2,1.5,'x')]", "CALL(Ns::Name;$0,-2L,D1.5L,'x'L)"},
		};
		for (auto const &Case : Cases)
			EXPECT_EQ(fg_ParseResult(Case.m_nDeclared, Case.m_pText), Case.m_pExpected) << Case.m_pText;
	}

	TEST(LocalizationGrammar, FailuresCarryTheirMessages)
	{
		// Every "Got" part is the input from the failure point to the end, such as "{4294967296}"
		// for an index that cannot fit 32 bits and "99999999999,a]" for a literal too large for an
		// int32. Three cases expect the message alone with no "Got" part.
		CGrammarCase const Cases[] = {
			{0, "{0}", "No parameters declared for this string. Got: '{0}'"},
			{0, "[$0 = 1,a]", "No parameters declared for this string. Got: '$0 = 1,a]'"},
			{1, "{1}", "Expected a parameter index to be [0]. Got: '{1}'"},
			{1, "ab{4294967296}", "Expected a parameter index to be [0]. Got: '{4294967296}'"},
			{3, "[$5 = 1,a]", "Expected a parameter index between [0] and [2]. Got: '$5 = 1,a]'"},
			{2, "{x}", "Expected a parameter index between [0] and [1]. Got: '{x}'"},
			{2, "{ 0}", "Expected a parameter index between [0] and [1]. Got: '{ 0}'"},
			{2, "{0", "Expected a parameter index between [0] and [1]. Got: '{0'"},
			{2, "{{0}}", "Expected a parameter index between [0] and [1]. Got: '{{0}}'"},
			{1, "[$0 = 1,{5}]", "Expected a parameter index to be [0]. Got: '{5}]'"},
			{1, "[Ns::F($7)]", "Expected a parameter index to be [0]. Got: '$7)]'"},
			{1, "[$0 == 1,a]", "Invalid boolean expression. Got: '= 1,a]'"},
			{1, "[$0 1,a]", "Invalid boolean expression. Got: ' 1,a]'"},
			{1, "[$0 = 99999999999,a]", "Invalid boolean expression. Got: '99999999999,a]'"},
			{1, "[$0 = 1]", "Error in if statement. Got: ']'"},
			{1, "[$0 = 1 x,a]", "Error in if statement. Got: 'x,a]'"},
			{1, "[$0 = 1,a,b,c]", "Not a valid command. Got: ',c]'"},
			{1, "[$0 = 1,'a],b] it's", "Not a valid command"},
			{0, "[Ns::Name()]", "Not a valid command. Got: '()]'"},
			{0, "[ns::Name]", "Not a valid command. Got: 'ns::Name]'"},
			{0, "[ Ns]", "Not a valid command. Got: ' Ns]'"},
			{0, "[Ns::]", "Not a valid command. Got: '::]'"},
			{1, "[Ns::Name($0, 1)]", "Error in function call. Got: ', 1)]'"},
			{1, "[Ns::Name($0,1]", "Error in function call. Got: ']'"},
			{0, "text [", "Not a valid command"},
			{0, "[", "Not a valid command"},
		};
		for (auto const &Case : Cases)
			EXPECT_EQ(fg_ParseResult(Case.m_nDeclared, Case.m_pText), std::string("FAIL:") + Case.m_pExpected) << Case.m_pText;
	}

	TEST(LocalizationGrammar, CompilerRaisersAndMessageBuilder)
	{
		// Runs the raiser and returns the message it throws, or "no failure" when nothing is
		// thrown.
		auto fMessage = [](auto &&_fThrow) -> std::string
		{
			try
			{
				_fThrow();
			}
			catch (CFailure const &_Failure)
			{
				return fg_GetFailureMessage(_Failure);
			}
			return "no failure";
		};
		std::string Key = "NLocalize/NShared/Hello";
		// The parameter number and the key's byte range are both put into the message.
		EXPECT_EQ(fMessage([&] { fg_ThrowParameterUnused(2, Key.data(), Key.data() + Key.size()); }),
			"Parameter 2 unused. Got: 'NLocalize/NShared/Hello'");
		// The name parts are joined with "::" just as in the call dumps.
		EXPECT_EQ(fMessage([] { fg_ThrowFunctionNotDefined({"Ns", "Missing"}); }), "Function Ns::Missing not defined");
		EXPECT_EQ(fMessage([] { fg_ThrowIdentifierNotPrivate("NPublic/Name"); }),
			"Identifier 'NPublic/Name' cannot be used in a function call because it is not private.");

		// Raw descriptions write nothing; nested finished messages are written in order.
		boost::spirit::info Raw("literal-char", '}');
		// A description not made by fg_MakeMessageInfo adds no text, and a null range adds no
		// "Got" part.
		EXPECT_EQ(fg_GetFailureMessage(CFailure(nullptr, nullptr, Raw)), "");
		std::list<boost::spirit::info> Parts{fg_MakeMessageInfo("A"), Raw, fg_MakeMessageInfo("B")};
		char const Text[] = "xyz";
		// The range Text+1 to Text+3 is "yz"; the raw part between "A" and "B" adds nothing,
		// giving "AB".
		EXPECT_EQ(fg_GetFailureMessage(CFailure(Text + 1, Text + 3, boost::spirit::info("sequence", Parts))), "AB. Got: 'yz'");
		// A range whose start lies after its end gives the message without a "Got" part.
		EXPECT_EQ(fg_GetFailureMessage(CFailure(Text + 3, Text + 1, fg_MakeMessageInfo("C"))), "C");
		// Message bytes above 0x7F stay as they are.
		EXPECT_EQ(fg_GetFailureMessage(CFailure(nullptr, nullptr, fg_MakeMessageInfo("\xC3\xA9"))), "\xC3\xA9");
	}

	TEST(LocalizationGrammar, DeepNestingFailsInsteadOfOverflowing)
	{
		// Builds _Depth conditions nested in each other's then-branch around a single "x".
		auto fNested = [](int _Depth)
		{
			std::string Text;
			for (int i = 0; i < _Depth; ++i)
				Text += "[$0=1,";
			Text += "x";
			for (int i = 0; i < _Depth; ++i)
				Text += "]";
			return Text;
		};
		std::string Expected;
		// At depth 128 each level dumps its opening, and after the innermost text each closes with
		// an empty else, "}{}".
		for (int i = 0; i < 128; ++i)
			Expected += "IF($0 = 1){";
		Expected += "T(x)";
		for (int i = 0; i < 128; ++i)
			Expected += "}{}";
		EXPECT_EQ(fg_ParseResult(1, fNested(128)), Expected);
		std::string Deep = fg_ParseResult(1, fNested(100000));
		// The first 29 characters are "FAIL:" plus "Not a valid command. Got", so only the kind of
		// failure is checked, not the long remaining text.
		EXPECT_EQ(Deep.substr(0, 29), "FAIL:Not a valid command. Got");
		// The count starts again with every parse.
		EXPECT_EQ(fg_ParseResult(1, fNested(128)), Expected);
	}

	TEST(LocalizationGrammar, ThreadsParseAtTheSameTime)
	{
		// Mixes a nested condition, an insertion and a call, a failure and a text with "[[", so
		// successes and failures both run concurrently.
		char const *const Texts[] = {"[$0 = 1,one,[$1 > 2.5,{1},x]]", "{0}[Ns::F($0,'a')]", "[$0 == 1,a]", "[[x{1}y"};
		std::vector<std::string> Expected;
		// The expected results come from one thread before the others start, and each thread then
		// compares against them.
		for (char const *pText : Texts)
			Expected.push_back(fg_ParseResult(2, pText));
		std::vector<int> Mismatches(4, 0);
		std::vector<std::thread> Threads;
		for (int iThread = 0; iThread < 4; ++iThread)
		{
			// Each thread counts into its own slot of Mismatches, so no two threads write the same
			// element while running.
			Threads.emplace_back([&, iThread] {
				for (int i = 0; i < 500; ++i)
				{
					for (std::size_t j = 0; j < Expected.size(); ++j)
						Mismatches[iThread] += fg_ParseResult(2, Texts[j]) != Expected[j];
				}
			});
		}
		for (auto &Thread : Threads)
			Thread.join();
		EXPECT_EQ(Mismatches, std::vector<int>(4, 0));
	}

	TEST(LocalizationGrammar, MalformedTextsEndInResultOrFailure)
	{
		// Characters of the grammar, digits, whitespace and a byte above 0x7F that starts no
		// complete character on its own.
		static char const s_Alphabet[] = "{}[]$,'\"=<>!0123 \taNsx:()-.eE\xC3";
		// A fixed seed makes every run parse the same 20000 texts.
		std::mt19937 Random(20261212);
		for (int i = 0; i < 20000; ++i)
		{
			std::string Text;
			std::size_t Length = Random() % 24;
			for (std::size_t j = 0; j < Length; ++j)
				Text += s_Alphabet[Random() % (sizeof(s_Alphabet) - 1)];
			std::size_t nDeclared = Random() % 4;
			std::string Result = fg_ParseResult(nDeclared, Text);
			// rfind at position 0 is a prefix check; a failure must say more than "FAIL:", and a
			// success passes whatever its dump.
			if (Result.rfind("FAIL:", 0) == 0)
				EXPECT_GT(Result.size(), 5u) << Text;
		}
	}
}
