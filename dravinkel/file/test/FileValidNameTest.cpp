/*
 * Checks fg_MakeValidFileName against a table: a reserved device stem gets an underscore after it,
 * forbidden and control characters become underscores, and a trailing dot or space gets one
 * appended.
 */
#include "dravinkel/file/source/FileValidName.h"

#include <gtest/gtest.h>

TEST(FileValidName, ReservedNamesControlCharactersAndTrailingDots)
{
	struct CCase
	{
		char const *m_pText;
		char const *m_pExpected;
	};
	CCase const Cases[] = {
		{"", ""},
		{"Prod", "Prod"},
		{"Pr", "Pr"},
		{"CON.db", "CON_.db"},
		{"aux.B", "aux_.B"},
		{"A.B", "A.B"},
		{"Build.", "Build._"},
		{"Name ", "Name _"},
		{"a/b:c", "a_b_c"},
		{"x\x01y\x1fz", "x_y_z"},
		{"<>\"\\|*?", "_______"},
		{"com1", "com1_"},
		{"COM10.lpt9", "COM10.lpt9_"},
		{"C.CO.COM.CONX", "C.CO.COM.CONX"},
		{"a..b", "a..b"},
		{"Zürich", "Zürich"},
	};
	for (CCase const &Case : Cases)
		EXPECT_STREQ(Case.m_pExpected, NDvk::NFile::fg_MakeValidFileName(Case.m_pText).f_GetStr()) << Case.m_pText;
}
