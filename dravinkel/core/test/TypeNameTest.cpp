/*
 * Checks the texts fg_GetTypeName and fg_GetMemberFunctionName return. Some test types get
 * hand-written traits, and the others fall back to the compiler's spelling. Each type keeps one
 * stored text, so repeated calls give the same address. The parser that cuts a template argument
 * out of a function signature text is tested as well.
 */
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/TypeName.h"

#include <gtest/gtest.h>

using namespace NDvk;

namespace NTypeNameTest
{
	struct CPlain
	{
	};
	// Mixes two type parameters with an int one, so its trait must name a value among the types.
	template <typename t_CA, typename t_CB, int t_Size>
	class TCThree
	{
	};
	// No trait is declared for this or for EUnnamed, so their names come from the fallback.
	struct CUnnamed
	{
	};
	enum class EUnnamed
	{
	};
}

template <> struct NDvk::TCTypeName<NTypeNameTest::CPlain> : NDvk::TCTypeNameDef<"struct NTypeNameTest::CPlain"> {};
// Builds the name from the template's text and each argument's name; wrapping t_Size in
// TCTypeNameValue lets the value be named like a type, giving -16, 0 or 1 in the expected texts.
template <typename t_CA, typename t_CB, int t_Size>
struct NDvk::TCTypeName<NTypeNameTest::TCThree<t_CA, t_CB, t_Size>>
	: NDvk::TCTemplateTypeName<"class NTypeNameTest::TCThree", t_CA, t_CB, NDvk::TCTypeNameValue<t_Size>>
{
};

TEST(TypeName, TextsAsTheSystemSpellsThem)
{
	using namespace NDvk::NStr;
	using namespace NTypeNameTest;
	struct CCase
	{
		char const *m_pActual;
		char const *m_pExpected;
	};
	// Expected texts follow the compiler's spelling: class, struct or enum before names, no space
	// after commas, unsigned __int64 for unsigned long long, and the alias CException as the
	// template it names. CPlain has no f_Run, so the member name is only joined as text.
	CCase const Cases[] = {
		{fg_GetTypeName<NException::CException>(), "class NDvk::NException::TCException<class NDvk::NException::CNormalExceptionTag>"},
		{fg_GetTypeName<NException::CExceptionBase>(), "class NDvk::NException::CExceptionBase"},
		{fg_GetTypeName<NFile::CExceptionFile>(), "class NDvk::NFile::CExceptionFile"},
		{fg_GetTypeName<CStr>(), "class NDvk::NStr::TCStr<class NDvk::NStr::CStrTraits_CStr>"},
		{fg_GetTypeName<TCStrImp_Dynamic<CStrTraits_CStr::CImpTraits>>(),
			"class NDvk::NStr::TCStrImp_Dynamic<class NDvk::NStr::TCStrTraits<char,2,class NDvk::NStr::CStrImp_Dynamic_ParamsDeflauts> >"},
		{fg_GetTypeName<int>(), "int"},
		{fg_GetTypeName<unsigned long long>(), "unsigned __int64"},
		{fg_GetTypeName<char const *>(), "const char *"},
		{fg_GetTypeName<char *const>(), "char *const"},
		{fg_GetTypeName<CPlain **>(), "struct NTypeNameTest::CPlain **"},
		{fg_GetTypeName<TCThree<unsigned char, CStr, -16>>(),
			"class NTypeNameTest::TCThree<unsigned char,class NDvk::NStr::TCStr<class NDvk::NStr::CStrTraits_CStr>,-16>"},
		{fg_GetTypeName<TCThree<CStr, int, 0>>(), "class NTypeNameTest::TCThree<class NDvk::NStr::TCStr<class NDvk::NStr::CStrTraits_CStr>,int,0>"},
		{fg_GetTypeName<TCThree<int, CStr, 1>*>(), "class NTypeNameTest::TCThree<int,class NDvk::NStr::TCStr<class NDvk::NStr::CStrTraits_CStr>,1> *"},
		{fg_GetTypeName<TCTypeNameValue<true>>(), "true"},
		{fg_GetMemberFunctionName<TCStrImp_Dynamic<CStrTraits_WStrNonTracked::CImpTraits>, "fs_ThrowLengthException">(),
			"NDvk::NStr::TCStrImp_Dynamic<class NDvk::NStr::TCStrTraits<wchar_t,2,class NDvk::NStr::CStrImp_Dynamic_ParamsNonTracked> "
			">::fs_ThrowLengthException"},
		{fg_GetMemberFunctionName<CPlain, "f_Run">(), "NTypeNameTest::CPlain::f_Run"},
		// Types without a trait of their own fall back to the compiler's spelling.
		{fg_GetTypeName<CUnnamed>(), "class NTypeNameTest::CUnnamed"},
		{fg_GetTypeName<EUnnamed>(), "enum NTypeNameTest::EUnnamed"},
		{fg_GetTypeName<TCThree<CUnnamed, int, 2>>(), "class NTypeNameTest::TCThree<class NTypeNameTest::CUnnamed,int,2>"},
	};
	for (auto const &Case : Cases)
		EXPECT_STREQ(Case.m_pActual, Case.m_pExpected);
}

TEST(TypeName, SameTextOnEveryCall)
{
	// Compared as pointers, not strings: equal addresses show one text per type, whichever
	// spelling of the type is used.
	char const *pFirst = fg_GetTypeName<NException::CException>();
	EXPECT_EQ(fg_GetTypeName<NException::CException>(), pFirst);
	EXPECT_EQ(fg_GetTypeName<NException::TCException<NException::CNormalExceptionTag>>(), pFirst);
	EXPECT_NE(fg_GetTypeName<NException::CExceptionMemory>(), pFirst);
}

TEST(TypeName, ParsingStopsAtTheClosingBracketOutsideParentheses)
{
	// The argument runs from the first '<' to the '>' that closes it; the '>' inside the
	// parentheses does not count, and the trailing (void) is dropped.
	constexpr auto Extracted = NPrivate::fg_ExtractTemplateArgument(
		TCTypeNameText("const char *__cdecl NDvk::fg_GetTypeName<class A<int (__cdecl *)(char >),int>>(void)"));
	EXPECT_STREQ(Extracted.m_Text, "class A<int (__cdecl *)(char >),int>");
	// Without a closing bracket the rest of the text is taken; with no '<' at all the text is
	// empty.
	constexpr auto Unclosed = NPrivate::fg_ExtractTemplateArgument(TCTypeNameText("f<abc"));
	EXPECT_STREQ(Unclosed.m_Text, "abc");
	constexpr auto None = NPrivate::fg_ExtractTemplateArgument(TCTypeNameText("f(void)"));
	EXPECT_STREQ(None.m_Text, "");
}
