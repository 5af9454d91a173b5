/*
 * Checks fg_StrMatchWildcard against a table of text and pattern pairs, and checks that fg_AddLine
 * joins lines with CRLF.
 */
#include "dravinkel/string/source/StrWildcard.h"
#include "dravinkel/string/source/StrAddLine.h"

#include <gtest/gtest.h>

using NDvk::NStr::fg_StrMatchWildcard;

TEST(StrWildcard, Matches)
{
	struct CCase
	{
		char const *m_pText;
		char const *m_pPattern;
		int m_Expected;
	};
	// Expected 2 means a full match, 1 that the text ran out while the pattern still wanted
	// characters ("ab" against "abc" or "ab?"), and 0 a mismatch; "x.LOG" shows that matching is
	// case sensitive.
	CCase const Cases[] = {
		{"abc", "a*c", 2},
		{"abc", "a?c", 2},
		{"ab", "abc", 1},
		{"abc", "b*", 0},
		// Only the first occurrence of the literal run after a star is tried.
		{"abcbc", "*bc", 0},
		{"abc", "*", 2},
		{"", "*", 2},
		{"", "", 2},
		{"", "a*", 1},
		{"x.log", "*.log", 2},
		{"x.LOG", "*.log", 0},
		{"abc", "ab", 0},
		{"abc", "a**c", 2},
		{"ab", "ab*", 2},
		{"ab", "ab?", 1},
	};
	for (auto const &Case : Cases)
		EXPECT_EQ(Case.m_Expected, fg_StrMatchWildcard(Case.m_pText, Case.m_pPattern)) << Case.m_pText << " / " << Case.m_pPattern;
}

TEST(StrAddLine, SeparatesLines)
{
	NDvk::NStr::CStr Text;
	NDvk::NStr::fg_AddLine(Text, "one");
	NDvk::NStr::fg_AddLine(Text, NDvk::NStr::CStr("two"));
	// No separator goes before the first line.
	EXPECT_STREQ("one\r\ntwo", Text.f_GetStr());
}
