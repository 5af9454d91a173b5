/*
 * Checks that narrow and wide input normalise to one slash-separated form: the "\\?\" and
 * "//?/unc/" prefixes drop, "." and ".." fold without climbing past a drive, server or relative
 * start, and trailing blanks go.
 */
#include "dravinkel/file/source/WindowsPath.h"

#include <gtest/gtest.h>

using namespace NDvk;
using namespace NDvk::NStr;

TEST(NormalisedPath, PlainCanonicalFormFromEitherEncoding)
{
	struct CCase
	{
		char const *m_pPath;
		char const *m_pExpected;
	};
	static CCase const c_Cases[] = {
		{"C:\\a\\.\\b\\..\\c", "C:/a/c"},
		{"\\\\?\\C:\\a\\..\\b", "C:/b"},
		{"//?/C:/a/../../..", "C:"},
		{"//?/unc/srv/share/x/..", "//srv/share"},
		{"\\\\srv\\share\\..\\..\\y", "//srv/y"},
		{"C:/dir \t", "C:/dir"},
		{"a/../../b", "b"},
	};
	for (auto const &Case : c_Cases)
	{
		EXPECT_STREQ(Case.m_pExpected, CStr(NFile::fg_GetNormalisedPath(CStr(Case.m_pPath))).f_GetStr()) << Case.m_pPath;
		EXPECT_STREQ(Case.m_pExpected, CStr(NFile::fg_GetNormalisedPath(CWStr(Case.m_pPath))).f_GetStr()) << Case.m_pPath;
	}
}
