/*
 * Checks that file-name equality, ordering and prefix tests fold case the way the file system
 * does, including letters outside ASCII. Each pair is compared in both orders. A file is then
 * created under one name in the scratch directory, and it must be found under the other name
 * exactly when the two names compare equal. Prefix matching folds the same way and does not match
 * an accented letter to its plain form.
 */
#include "dravinkel/file/source/FileNameCompare.h"

#include "dravinkel/file/test/FileTestSupport.h"

#include <gtest/gtest.h>

using NDvk::NStr::CStr;

class FileNameCompare : public NFileTest::CScratchDirectory
{
};

// Each pair is tried on disk as well: the comparison must agree with what the file system opens.
TEST_F(FileNameCompare, NamesThatOpenOneFileCompareEqual)
{
	struct CCase
	{
		char const *m_pLeft;
		char const *m_pRight;
		bool m_bEqual;
	};
	CCase const Cases[] = {
		{"Lib.DLL", "lib.dll", true},
		{"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true},         // Été / éTÉ
		{"\xD0\x94\xD0\xB0\xD0\xBD", "\xD0\xB4\xD0\x90\xD0\x9D", true}, // Дан / дАН
		{"\xCE\xA3\xCE\xBF", "\xCF\x83\xCE\x9F", true},           // Σο / σΟ
		{"e.txt", "\xC3\xA9.txt", false},
		{"ss", "\xC3\x9F", false},
		{"a", "ab", false},
		{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", false},          // outside the table
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(::testing::Message() << Case.m_pLeft << " / " << Case.m_pRight);
		EXPECT_EQ(Case.m_bEqual, NDvk::NFile::fg_FileNamesEqual(CStr(Case.m_pLeft), CStr(Case.m_pRight)));
		int Order = NDvk::NFile::fg_CompareFileNames(CStr(Case.m_pLeft), CStr(Case.m_pRight));
		// Swapping the arguments must negate the order, so names that compare equal give 0.
		EXPECT_EQ(Order, -NDvk::NFile::fg_CompareFileNames(CStr(Case.m_pRight), CStr(Case.m_pLeft)));
		f_Create(Case.m_pLeft, "x");
		EXPECT_EQ(Case.m_bEqual, f_Exists(Case.m_pRight));
	}
}

TEST(FileNameCompareText, PrefixesFoldLikeWholeNames)
{
	EXPECT_TRUE(NDvk::NFile::fg_FileNameStartsWith(CStr("DatabaseSync/\xC3\x89t\xC3\xA9/a"), "databasesync/\xC3\xA9T\xC3\x89/"));
	EXPECT_TRUE(NDvk::NFile::fg_FileNameStartsWith(CStr("abc"), ""));
	EXPECT_FALSE(NDvk::NFile::fg_FileNameStartsWith(CStr("ab"), "abc"));
	EXPECT_FALSE(NDvk::NFile::fg_FileNameStartsWith(CStr("\xC3\xA9/a"), "e/"));
}
