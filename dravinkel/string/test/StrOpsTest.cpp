#include "dravinkel/string/source/StrOps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NDvk::NStr;

namespace
{
	struct CReplaceCase
	{
		char const *m_pText;
		char const *m_pFind;
		char const *m_pReplacement;
		char const *m_pExpected;
	};
	CReplaceCase const c_ReplaceCases[] = {
		{"aabab", "ab", "x", "axx"},
		{"aa", "a", "aa", "aaaa"},
		{"abc", "", "x", "abc"},
		{"abc", "d", "x", "abc"},
		{"abc", "abcd", "x", "abc"},
		{"aaa", "aa", "b", "ba"},       // no overlapping matches
		{"ab", "b", "bb", "abb"},       // inserted text is not searched again
		{"xyzxy", "xyz", "", "xy"},     // a partial match at the end stays
		{"aaaa", "a", "", ""},          // nothing left: the null string
		{"a.b.c", ".", "::", "a::b::c"},
		{"abc", "abc", "abc", "abc"},
		{"hello world", "o", "0", "hell0 w0rld"},
		{"\xC3\xA9t\xC3\xA9", "\xC3\xA9", "e", "ete"},
	};

	struct CUpperCaseCase
	{
		char const *m_pSource;
		char const *m_pExpected;
	};
	CUpperCaseCase const c_UpperCaseCases[] = {
		{"abc xyz", "ABC XYZ"},
		{"\xC3\xA0" "b\xC3\xB7\xC3\xBF", "\xC3\x80" "B\xC3\x97\xC3\x9F"}, // àb÷ÿ: the whole Latin-1 range moves
		{"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xC4\x81", "\xC3\x89T\xC3\x89 \xE2\x82\xAC \xC4\x81"}, // € and ā stay
		{"\xEF\xBB\xBF" "ab", "\xEF\xBB\xBF" "AB"}, // the byte-order mark stays as it is
		{"ABC 123", "ABC 123"},
		{"", ""},
		{"a\xFE" "b", "A\xFE" "B"}, // stray lead bytes decode as themselves and have no room for a two-byte form
		{"\xE0" "a", "\xE0" "A"},
		{"x\x80y", "X\x80Y"},
	};
}

TEST(StrOps, CompareRawTexts)
{
	struct CCase
	{
		char const *m_pFunction;
		wchar_t const *m_pLeft;
		char const *m_pRight;
		mint m_nChars;
		int m_Expected;
	};
	static CCase const c_Cases[] = {
		{"N", L"abc", "abc", 3, 0},
		{"N", L"abc", "abd", 3, -2},
		{"N", L"abd", "abc", 3, 2},
		{"N", L"abc", "abd", 2, 0},
		{"N", L"ab", "ab", 5, 0},
		{"N", L"abc", "ab", 5, 1},
		{"N", L"ab", "abc", 5, -1},
		{"N", L"\u00e9", "\xE9", 1, 0},
		{"N", L"\u0100", "\xFF", 1, 2},
		{"N", L"A", "a", 1, -64},
		{"NoCaseN", L"ABC", "abc", 3, 0},
		{"NoCaseN", L"\u00c0Z", "\xE0z", 2, 0},
		{"NoCaseN", L"\u00d7", "\xF7", 1, 0},
		{"NoCaseN", L"abc", "ABD", 3, -2},
		{"NoCaseN", L"ab", "ABC", 3, -1},
		{"NoCaseN", L"abc", "AB", 3, 1},
		{"NoCaseN", L"Abc", "aBz", 2, 0},
	};
	for (auto const &Case : c_Cases)
	{
		SCOPED_TRACE(std::string(Case.m_pFunction) + " against '" + Case.m_pRight + "'");
		int Result = std::string(Case.m_pFunction) == "N" ? fg_StrCmpN(Case.m_pLeft, Case.m_pRight, Case.m_nChars)
														  : fg_StrCmpNoCaseN(Case.m_pLeft, Case.m_pRight, Case.m_nChars);
		EXPECT_EQ(Result, Case.m_Expected);
	}

	EXPECT_EQ(fg_StrCmpNoCase(L"\u00c0BC", L"\u00e0bc"), 0);
	EXPECT_EQ(fg_StrCmpNoCase(L"ab", L"abc"), -1);
	EXPECT_EQ(fg_StrCmpNoCase(L"abc", L"ab"), 1);
	EXPECT_EQ(fg_StrCmpNoCase(L"", L""), 0);
	EXPECT_EQ(fg_StrCmpNoCase(L"C:\\Data", L"c:\\data"), 0);
	EXPECT_EQ(fg_StrCmpNoCase(L"\u00df", L"\u00ff"), 0);
	EXPECT_EQ(fg_StrCmpNoCase(L"abc", L"ABD"), -2);
	EXPECT_GT(fg_StrCmpNoCase(L"\u0100", L"a"), 0);
}

TEST(StrOps, RawReplaceInPlace)
{
	for (auto const &Case : c_ReplaceCases)
	{
		SCOPED_TRACE(std::string("'") + Case.m_pFind + "' by '" + Case.m_pReplacement + "' in '" + Case.m_pText + "'");
		std::vector<char> Buffer(std::strlen(Case.m_pText) * 4 + 1);
		std::strcpy(Buffer.data(), Case.m_pText);
		EXPECT_STREQ(fg_StrReplaceInPlace(Buffer.data(), Case.m_pFind, Case.m_pReplacement), Case.m_pExpected);
	}

	wchar_t WideBuffer[32] = L"a-b-c";
	EXPECT_STREQ(fg_StrReplaceInPlace(WideBuffer, L"-", L"--"), L"a--b--c");
	char NarrowBuffer[32] = "a\\b\xE9";
	EXPECT_STREQ(fg_StrReplaceInPlace(NarrowBuffer, L"\\", L"//"), "a//b\xE9");
	EXPECT_STREQ(fg_StrReplaceInPlace(NarrowBuffer, L"\u00e9", L"\u0165"), "a//be"); // replacement units as low bytes
}

TEST(StrOps, RawUpperCaseInPlace)
{
	for (auto const &Case : c_UpperCaseCases)
	{
		SCOPED_TRACE(testing::PrintToString(std::string(Case.m_pSource)));
		std::string Raw = Case.m_pSource;
		EXPECT_EQ(std::string(fg_StrUpperCaseInPlace(Raw.data(), mint(Raw.size()))), Case.m_pExpected);
	}
	// Only the given range changes.
	char Text[] = "abc";
	fg_StrUpperCaseInPlace(Text, 2);
	EXPECT_STREQ(Text, "ABc");
}

TEST(StrOps, CaseChangedCopyIntoBuffer)
{
	struct CCase
	{
		bool m_bUpper;
		char const *m_pSource;
		mint m_DestSize;
		char const *m_pExpected;
	};
	static CCase const c_Cases[] = {
		{true, "\xC3\xA0" "b", 3, "\xC3\x80"}, // àb into 3 bytes: À, and b no longer fits
		{true, "\xC3\xA0" "b", 2, ""},         // no partial character
		{true, "\xC3\xA0" "b", 4, "\xC3\x80" "B"},
		{true, "\xC3\xA0" "b", 40, "\xC3\x80" "B"},
		{true, "\xEF\xBB\xBF" "ab", 40, "AB"}, // a leading byte-order mark is skipped
		{true, "", 40, ""},
		{true, "a\xE2\x82\xAC" "b", 4, "A"},
		{false, "\xC3\x80" "B\xC3\x97\xC3\x9F", 40, "\xC3\xA0" "b\xC3\xB7\xC3\xBF"},
		{false, "HeLLo W\xC3\x96RLD", 40, "hello w\xC3\xB6rld"},
		{false, "ABC", 1, ""},
	};
	for (auto const &Case : c_Cases)
	{
		SCOPED_TRACE(testing::PrintToString(std::string(Case.m_pSource)) + " into " + std::to_string(Case.m_DestSize));
		std::vector<char> Dest(64, '#');
		auto fChange = Case.m_bUpper ? &fg_StrToUpper : &fg_StrToLower;
		EXPECT_EQ(fChange(Dest.data(), Case.m_DestSize, Case.m_pSource, mint(std::strlen(Case.m_pSource))), Dest.data());
		EXPECT_STREQ(Dest.data(), Case.m_pExpected);
		EXPECT_LT(mint(std::strlen(Dest.data())), Case.m_DestSize);
	}

	// Only part of the source range is read.
	char Dest[16];
	fg_StrToUpper(Dest, sizeof(Dest), "abcdef", 3);
	EXPECT_STREQ(Dest, "ABC");
	// A destination without room for the terminator is left alone.
	Dest[0] = 'q';
	fg_StrToLower(Dest, 0, "ABC", 3);
	EXPECT_EQ(Dest[0], 'q');
}

TEST(StrOps, RawRemoveFirstChar)
{
	char Text[] = "xyz";
	EXPECT_STREQ(fg_StrRemoveFirstChar(Text), "yz");
	char Empty[] = "";
	EXPECT_STREQ(fg_StrRemoveFirstChar(Empty), "");
	wchar_t Wide[] = L"ab";
	EXPECT_STREQ(fg_StrRemoveFirstChar(Wide), L"b");
}
