/*
 * Tests the text helpers on concrete strings: case conversion of 32-bit code-point strings,
 * quoting with escapes, appending tabs, taking copies, substring search and case-folded
 * comparison. The local helpers build a code-point string by reserving space, writing the
 * characters and terminator straight into the buffer and then finishing the write with the length,
 * and read results back into standard strings so they can be compared.
 */
#include "dravinkel/string/source/FormatTextHelpers.h"

#include <gtest/gtest.h>

#include <string>

using namespace NDvk::NStr;

namespace
{
	template <typename t_CStr32>
	t_CStr32 fg_CodePoints(std::u32string const &_Text)
	{
		t_CStr32 Result;
		// An empty text returns the default string without reserving, so it stays without a
		// buffer.
		if (_Text.empty())
			return Result;
		// One extra slot is reserved because the terminator is written at index size() before the
		// write is finished.
		Result.f_Reserve(mint(_Text.size()) + 1);
		char32_t *pChars = Result.fp_GetMutableChars();
		for (size_t i = 0; i < _Text.size(); ++i)
			pChars[i] = _Text[i];
		pChars[_Text.size()] = 0;
		Result.fp_FinishWrite(mint(_Text.size()));
		return Result;
	}

	template <typename t_CStr32>
	std::u32string fg_Text32(t_CStr32 const &_Str)
	{
		return std::u32string(_Str.f_GetStr(), size_t(_Str.f_GetLen()));
	}

	std::string fg_Text(CStr const &_Str)
	{
		return std::string(_Str.f_GetStr(), size_t(_Str.f_GetLen()));
	}
}

TEST(FormatTextHelpers, CaseConversionOfCodePointStrings)
{
	auto Source = fg_CodePoints<CStr32>(U"ab\u00f7\u00ffz{");
	auto Upper = f_UpperCase(Source);
	// Only code points in the tested Latin range move by 0x20 (0xF7 becomes 0xD7, 0xFF becomes
	// 0xDF), while punctuation such as '{' stays as it is.
	EXPECT_EQ(fg_Text32(Upper), U"AB\u00d7\u00dfZ{");
	EXPECT_EQ(fg_Text32(Source), U"ab\u00f7\u00ffz{"); // the source is not changed

	EXPECT_EQ(fg_Text32(f_LowerCase(fg_CodePoints<CStr32>(U"\u00c0B\u00d7\u00df@["))), U"\u00e0b\u00f7\u00ff@[");
	// Code points above 0xFF, such as 0x101, are left unchanged by these helpers.
	EXPECT_EQ(fg_Text32(f_UpperCase(fg_CodePoints<CStr32NonTracked>(U"\u0101x"))), U"\u0101X");
	EXPECT_EQ(fg_Text32(f_LowerCase(fg_CodePoints<CStr32NonTracked>(U"XY"))), U"xy");
	EXPECT_EQ(f_UpperCase(CStr32()).f_GetLen(), 0);

	// An embedded 0 code point stops the conversion.
	std::u32string WithZero = U"ab";
	WithZero += char32_t(0);
	WithZero += U"cd";
	CStr32 Embedded;
	Embedded.f_Reserve(6);
	char32_t *pChars = Embedded.fp_GetMutableChars();
	for (size_t i = 0; i < WithZero.size(); ++i)
		pChars[i] = WithZero[i];
	pChars[WithZero.size()] = 0;
	// The length 5 counts the embedded 0, so the string holds text past it.
	Embedded.fp_FinishWrite(mint(WithZero.size()));
	CStr32 Converted = f_UpperCase(Embedded);
	EXPECT_EQ(Converted.f_GetStr()[0], U'A');
	// Index 2 holds the embedded 0, so index 3 still reads a lowercase 'c' while index 0 was
	// converted.
	EXPECT_EQ(Converted.f_GetStr()[3], U'c');
}

TEST(FormatTextHelpers, EscapeTabsAndOwnCopy)
{
	EXPECT_EQ(fg_Text(fg_EscapeStr(CStr())), "\"\"");
	CStr Source = "a\"b\\\tc";
	CStr Escaped = fg_EscapeStr(Source);
	EXPECT_EQ(fg_Text(Escaped), "\"a\\\"b\\\\\\tc\"");
	// The length is 11: two quotes, three plain characters and three escapes of two characters
	// each.
	EXPECT_EQ(Escaped.f_GetLen(), 11);
	EXPECT_EQ(fg_Text(Source), "a\"b\\\tc");
	// Carriage return and line feed get escapes, while the control byte 0x01 and the high bytes
	// are copied unchanged.
	EXPECT_EQ(fg_Text(fg_EscapeStr(CStr("\r\n\x01\xc3\xa9"))), "\"\\r\\n\x01\xc3\xa9\"");

	CStr Tabs = "x";
	CStr Shared = Tabs;
	fg_AppendTabs(Tabs, 3);
	EXPECT_EQ(fg_Text(Tabs), "x\t\t\t");
	// Shared was copied from Tabs before the append, and the append must leave that copy's text as
	// it was.
	EXPECT_EQ(fg_Text(Shared), "x");
	CStr Empty;
	fg_AppendTabs(Empty, 0);
	// Appending zero tabs to an empty string must not allocate.
	EXPECT_EQ(Empty.f_GetCapacity(), 0);

	CStr Copy = fg_ConvertStr(Source);
	EXPECT_EQ(fg_Text(Copy), fg_Text(Source));
	// Even a conversion to the same string type has to give the result its own buffer.
	EXPECT_NE(Copy.f_GetStr(), Source.f_GetStr());
	EXPECT_EQ(fg_ConvertStr(CStr()).f_GetCapacity(), 0);
	CStrNonTracked NonTracked = "nt";
	EXPECT_EQ(fg_Text(fg_ConvertStr(NonTracked)), "nt");
}

TEST(FormatTextHelpers, SearchAndFoldedComparison)
{
	EXPECT_EQ(fg_StrFind("abcabc", "ca"), 2);
	// The partial match at index 0 fails on its second character, and the search has to resume at
	// index 1.
	EXPECT_EQ(fg_StrFind("aab", "ab"), 1);
	EXPECT_EQ(fg_StrFind("abc", "abcd"), -1);
	// An empty needle counts as not found rather than as a match at 0.
	EXPECT_EQ(fg_StrFind("abc", ""), -1);
	EXPECT_EQ(fg_StrFind("", "a"), -1);
	EXPECT_EQ(fg_StrFind("abc", "C"), -1);
	EXPECT_EQ(fg_StrFindNoCase("Hello", "LL"), 2);
	EXPECT_EQ(fg_StrFindNoCase("x\xc3\x89", "\xe3\x89"), 1); // byte-wise: lead bytes C0-DF equal E0-FF

	EXPECT_EQ(fg_StrCmpNoCase("TLS", "tls"), 0);
	// A character mismatch returns twice the difference of the folded characters ('c' - 'd' = -1,
	// giving -2), while a plain length difference returns -1 or 1.
	EXPECT_EQ(fg_StrCmpNoCase("abc", "abd"), -2);
	EXPECT_EQ(fg_StrCmpNoCase("abd", "ABC"), 2);
	EXPECT_EQ(fg_StrCmpNoCase("ab", "abc"), -1);
	EXPECT_EQ(fg_StrCmpNoCase("abc", "ab"), 1);
	EXPECT_EQ(fg_StrCmpNoCase("", ""), 0);
	EXPECT_EQ(fg_StrCmpNoCase("", "a"), -1);
	EXPECT_EQ(fg_StrCmpNoCase("\xff", "a"), 2 * (0xff - 'a'));
}
