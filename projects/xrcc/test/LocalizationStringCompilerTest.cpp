/*
 * Compiles a localization source text with fg_CompileFormat and checks the results through a
 * compact dump of the compiled section lists and the per-string error list. It also evaluates a
 * compiled string, checks that unfolded sections cannot be converted, and checks that the
 * parameter type keywords must match exactly. The shared source mc_Source declares helper strings
 * in a private NHelpers namespace and strings in NTest that call them. The expected dumps
 * therefore show calls expanded in place, constant comparisons folded away and neighbouring texts
 * merged. The text is parsed into a CLocalizationFormat before compiling; a string that fails
 * appears only in the error list, keyed by its full path, and has no compiled entry.
 */
#include "projects/xrcc/source/LocalizationStringCompiler.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
	using namespace NLocalization;
	using NDvk::NStr::CStr;

	std::string fg_Std(CStr const &_Text)
	{
		// Builds the std::string from a pointer and a length, not from a terminator.
		return std::string(_Text.f_GetStr(), std::size_t(_Text.f_GetLen()));
	}

	std::string fg_DumpValue(COptimizedAst::CValue const &_Value)
	{
		// Doubles print with a D prefix, integers bare and texts quoted. Every other kind,
		// parameters included, prints as $index:declared type.
		switch (_Value.m_Kind)
		{
		case COptimizedAst::EValueKind_Double: return "D" + std::to_string(_Value.m_Double);
		case COptimizedAst::EValueKind_Int64: return std::to_string(_Value.m_Int64);
		case COptimizedAst::EValueKind_Text: return "'" + fg_Std(_Value.m_Text) + "'";
		default: return "$" + std::to_string(_Value.m_ParameterIndex) + ":" + std::to_string(_Value.m_DeclaredType);
		}
	}

	// T(text) C(a op b){then}{else} N{...}
	std::string fg_Dump(COptimizedAst::CSections const &_Sections)
	{
		std::string Out;
		for (auto const &Section : _Sections)
		{
			// Sections are told apart by m_Kind; anything that is neither text nor nested is read
			// as a condition through m_pCondition.
			if (Section.m_Kind == COptimizedAst::ESectionKind_Text)
				Out += "T(" + fg_Std(Section.m_Text) + ")";
			else if (Section.m_Kind == COptimizedAst::ESectionKind_Nested)
				Out += "N{" + fg_Dump(*Section.m_pNested) + "}";
			else
			{
				auto const &Condition = *Section.m_pCondition;
				// The operator prints as its numeric code. Both branch lists are dumped
				// recursively, and an empty else gives {}.
				Out += "C(" + fg_DumpValue(Condition.m_ValueA) + " " + std::to_string(Condition.m_Operator) + " "
					+ fg_DumpValue(Condition.m_ValueB) + "){" + fg_Dump(Condition.m_Then) + "}{" + fg_Dump(Condition.m_Else) + "}";
			}
		}
		return Out;
	}

	// NHelpers is marked private, which lets its strings be called as functions; NTest holds the
	// strings under test. Each brace block after a string declares its parameters by index and
	// type keyword.
	constexpr char const *mc_Source =
		"LanguageID 0x0809\n"
		"namespace NLocalize\n"
		"{\n"
		"namespace NHelpers\n"
		"{\n"
		"\t:private 1\n"
		"\tPluralize \"{1}[$0!=1,s]\"\n"
		"\t{\n\t\t0 number\n\t\t1 text\n\t}\n"
		"\tIgnore \"[$0=$0,,Error]\"\n"
		"\t{\n\t\t0 text\n\t}\n"
		"\tLead \"{0} items\"\n"
		"\t{\n\t\t0 integer\n\t}\n"
		"\tSelf \"[NHelpers::Self]\"\n"
		"\tBroken \"[$0 == 1,a]\"\n"
		"\t{\n\t\t0 integer\n\t}\n"
		"\tLess \"[$0 < $1,lt]\"\n"
		"\t{\n\t\t0 integer\n\t\t1 integer\n\t}\n"
		"\tAbove \"[$0 > 1,big]\"\n"
		"\t{\n\t\t0 integer\n\t}\n"
		"\tPing \"[NHelpers::Pong]\"\n"
		"\tPong \"[NHelpers::Ping]\"\n"
		"}\n"
		"namespace NTest\n"
		"{\n"
		"\tAlias NLocalize/NTest/Merged\n"
		"\tCallsBroken \"[NHelpers::Broken(1)]\"\n"
		"\tConstant \"[NHelpers::Above(5)][NHelpers::Above(0)]\"\n"
		"\tFive \"[NHelpers::Lead(5)]\"\n"
		"\tFolded \"[1 < 2,yes,no][ 'a' = 1,yes,no][2.5 >= 2,+]\"\n"
		"\tGap \"{2}\"\n"
		"\t{\n\t\t0 text\n\t\t2 text\n\t}\n"
		"\tIgnored \"a[NHelpers::Ignore($0)]b\"\n"
		"\t{\n\t\t0 text\n\t}\n"
		"\tMixed \"[NHelpers::Less(5,$0)][$0!=$0,x,y]\"\n"
		"\t{\n\t\t0 integer\n\t}\n"
		"\tCycle \"[NHelpers::Ping]\"\n"
		"\tSelfCompared \"[$0<$0,a,b][$0>$0,c,d][$0<=$0,e,f][$0>=$0,g,h][$0=$0,i,j]\"\n"
		"\t{\n\t\t0 integer\n\t}\n"
		"\tMerged \"a{0,fe3}b\"\n"
		"\t{\n\t\t0 decimal\n\t}\n"
		"\tMissing \"[Ns::Missing]\"\n"
		"\tPublic \"[NTest::Merged(1.5)]\"\n"
		"\tRecursive \"[NHelpers::Self]\"\n"
		"\tSelected \"Selected [NHelpers::Pluralize(2,$0)] have been reassigned to:\"\n"
		"\t{\n\t\t0 integer\n\t}\n"
		"\tSymbols \"{0} [NHelpers::Pluralize($0,'symbol')]\"\n"
		"\t{\n\t\t0 Integer\n\t}\n"
		"\tThree \"{0}{1}{2}x[NHelpers::Lead($3)]\"\n"
		"\t{\n\t\t0 integer\n\t\t1 integer\n\t\t2 integer\n\t\t3 integer\n\t}\n"
		"\tUnused \"{0}{2}\"\n"
		"\t{\n\t\t0 text\n\t\t1 text\n\t\t2 text\n\t}\n"
		"\tUnusedAll \"x\"\n"
		"\t{\n\t\t0 text\n\t}\n"
		"}\n"
		"}\n";

	TEST(LocalizationStringCompiler, CompilesExpandsFoldsAndReportsPerString)
	{
		NTranslate::CLocalizationFormat Format;
		// The text is registered and parsed as a file tree named MainLocalization.ir;
		// fp_ParseFromFiles then builds the format from it before compiling.
		Format.f_AddFileTree("MainLocalization.ir").f_ParseStr(mc_Source, "MainLocalization.ir");
		Format.fp_ParseFromFiles();
		NDvk::NContainer::TCVector<NTranslate::CLocalizationParseError> Errors;
		// Errors collects an entry for each failing string while the other strings still compile.
		auto Compiled = fg_CompileFormat(Format, Errors);

		auto fCompiled = [&](char const *_pKey) -> std::string
		{
			auto const *pSections = Compiled.f_FindEqual(NTranslate::fg_GetKeyHash(CStr(_pKey)));
			return pSections ? fg_Dump(*pSections) : "<none>";
		};
		EXPECT_EQ(fCompiled("NLocalize/NTest/Symbols"), "T({0} symbol)C($0:4 5 1){T(s)}{}");
		// Pluralize(2,$0) puts the caller's $0 at the callee's {1}, giving {0}. It also folds 2!=1
		// to true, which adds the s.
		EXPECT_EQ(fCompiled("NLocalize/NTest/Selected"), "T(Selected {0}s have been reassigned to:)");
		// Ignore's $0=$0 folds to true, and its then branch is empty, so only a and b remain,
		// merged into one text.
		EXPECT_EQ(fCompiled("NLocalize/NTest/Ignored"), "T(ab)");
		EXPECT_EQ(fCompiled("NLocalize/NTest/Five"), "T(5 items)");
		// Lead($3) renumbers Lead's {0} to {3}, and the texts around it merge into one section.
		EXPECT_EQ(fCompiled("NLocalize/NTest/Three"), "T({0}{1}{2}x{3} items)");
		EXPECT_EQ(fCompiled("NLocalize/NTest/Merged"), "T(a{0,fe3}b)");
		// 1<2 picks yes, 'a' = 1 picks no, and 2.5>=2 picks +.
		EXPECT_EQ(fCompiled("NLocalize/NTest/Folded"), "T(yesno+)");
		// Above(5) folds 5>1 to big. Above(0) folds to false, has no else and adds nothing.
		EXPECT_EQ(fCompiled("NLocalize/NTest/Constant"), "T(big)");
		// A constant argument compared with a parameter stays a value; a parameter compared with itself folds by
		// the operator.
		EXPECT_EQ(fCompiled("NLocalize/NTest/Mixed"), "C(5 0 $0:0){T(lt)}{}T(y)");
		// No value is below or above itself.
		EXPECT_EQ(fCompiled("NLocalize/NTest/SelfCompared"), "T(bdegi)");
		// Functions are compiled only where they are called.
		EXPECT_EQ(fCompiled("NLocalize/NHelpers/Lead"), "<none>");

		std::map<std::string, std::string> Messages;
		// A key reported twice keeps only its last message in the map.
		for (auto const &Error : Errors)
		{
			Messages[fg_Std(Error.m_Key)] = fg_Std(Error.m_Message);
			EXPECT_EQ(fg_Std(Error.m_File), "MainLocalization.ir");
			EXPECT_GT(Error.m_Line, 0u);
		}
		// The maps must be equal, so no string outside this list may report an error.
		std::map<std::string, std::string> const Expected = {
			// A reference is compiled with its own (here: no) declarations.
			{"NLocalize/NTest/Alias", "No parameters declared for this string. Got: '{0,fe3}b'"},
			{"NLocalize/NTest/CallsBroken", "Invalid boolean expression. Got: '= 1,a]'"},
			// Two functions that call each other.
			{"NLocalize/NTest/Cycle", "Function NHelpers::Ping calls itself"},
			{"NLocalize/NTest/Gap", "Expected a parameter index to be [0]. Got: '{2}'"},
			{"NLocalize/NTest/Missing", "Function Ns::Missing not defined"},
			{"NLocalize/NTest/Public", "Identifier 'NLocalize/NTest/Merged' cannot be used in a function call because it is not private."},
			{"NLocalize/NTest/Recursive", "Function NHelpers::Self calls itself"},
			{"NLocalize/NTest/Unused", "Parameter 1 unused. Got: 'NLocalize/NTest/Unused'"},
			{"NLocalize/NTest/UnusedAll", "Parameter 0 unused. Got: 'NLocalize/NTest/UnusedAll'"},
		};
		EXPECT_EQ(Messages, Expected);
		// Every string that reported an error is left out of the compiled table.
		for (auto const &[Key, Message] : Expected)
			EXPECT_EQ(fCompiled(Key.c_str()), "<none>") << Key;
	}

	TEST(LocalizationStringCompiler, CompiledStringsEvaluateWithArguments)
	{
		NTranslate::CLocalizationFormat Format;
		Format.f_AddFileTree("MainLocalization.ir").f_ParseStr(mc_Source, "MainLocalization.ir");
		Format.fp_ParseFromFiles();
		NDvk::NContainer::TCVector<NTranslate::CLocalizationParseError> Errors;
		auto Compiled = fg_CompileFormat(Format, Errors);
		auto const *pSymbols = Compiled.f_FindEqual(NTranslate::fg_GetKeyHash(CStr("NLocalize/NTest/Symbols")));
		// ASSERT stops the test before the null pointer would be dereferenced.
		ASSERT_TRUE(pSymbols);
		auto const &Symbols = *pSymbols;
		for (std::int32_t Count : {1, 3})
		{
			COptimizedAst::CFormat Arguments("");
			Arguments << Count;
			CStr Result;
			// Count 1 makes $0!=1 false and drops the s, while 3 keeps it; {0} stays literal in
			// both.
			EXPECT_EQ(fg_Std(COptimizedAst::fs_EvaluateString(Symbols, Result, Arguments)), Count == 1 ? "{0} symbol" : "{0} symbols");
		}
	}

	TEST(LocalizationStringCompiler, ConversionRefusesUnfoldedSections)
	{
		NAst::CSections Sections;
		// A raw insertion section, which none of the compiled dumps above contain, must make
		// fs_Convert throw.
		Sections.push_back(NAst::CInsertion{0, ",fe3"});
		try
		{
			CGenerateOptimizedAstVisitorSection::fs_Convert(Sections);
			// Reached only if fs_Convert returns normally.
			FAIL() << "no exception";
		}
		catch (NDvk::NException::CException const &_Exception)
		{
			EXPECT_EQ(fg_Std(_Exception.f_GetErrorStr()), "Invalid type in optimized AST.");
			// The exception also records the function that raised it.
			EXPECT_STREQ(_Exception.f_GetFunction(), "NLocalization::CGenerateOptimizedAstVisitorSection::operator ()");
		}
	}

	TEST(LocalizationStringCompiler, TypeKeywordsAreExact)
	{
		EXPECT_EQ(fg_GetParameterType("integer"), NAst::EParameterType_Integer);
		EXPECT_EQ(fg_GetParameterType("text"), NAst::EParameterType_Text);
		EXPECT_EQ(fg_GetParameterType("decimal"), NAst::EParameterType_Decimal);
		EXPECT_EQ(fg_GetParameterType("number"), NAst::EParameterType_Number);
		// Matching is case-sensitive, and any other word maps to EParameterType_Other.
		EXPECT_EQ(fg_GetParameterType("Integer"), NAst::EParameterType_Other);
		EXPECT_EQ(fg_GetParameterType("floating"), NAst::EParameterType_Other);
		EXPECT_EQ(fg_GetParameterType("any"), NAst::EParameterType_Other);
	}
}
