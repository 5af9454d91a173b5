// The locale table and the identifiers of translations: order, text forms and display names.
#include "projects/xrcc/source/LocalizationLocaleTable.h"
#include "projects/xrcc/source/LocalizationTranslationID.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace
{
	using namespace NTranslate;
	using NDvk::NStr::CStr;

	// Copies by length, so the comparison covers the whole text.
	std::string fg_Std(CStr const &_Text)
	{
		return std::string(_Text.f_GetStr(), size_t(_Text.f_GetLen()));
	}

	// Converts wide table text through CStr so it can be compared with the UTF-8 literals.
	std::string fg_Utf8(wchar_t const *_pText)
	{
		return fg_Std(CStr(_pText));
	}

	// Linear search of the table; an unknown id gives nullptr.
	CLocaleRow const *fg_Row(std::uint16_t _ID)
	{
		for (auto const &Row : g_LocaleTable)
		{
			if (Row.m_LanguageID == _ID)
				return &Row;
		}
		return nullptr;
	}

	struct CExpectedRow
	{
		std::uint16_t m_ID;
		char const *m_pEnglish;
		char const *m_pNative;
		char const *m_pCulture;
	};

	// ASSERT_TRUE returns from this helper only, so a missing row skips its name checks while the
	// other rows are still checked.
	void fg_ExpectRow(CExpectedRow const &_Expected)
	{
		CLocaleRow const *pRow = fg_Row(_Expected.m_ID);
		ASSERT_TRUE(pRow) << std::hex << _Expected.m_ID;
		EXPECT_EQ(fg_Utf8(pRow->m_pEnglishName), _Expected.m_pEnglish) << std::hex << _Expected.m_ID;
		EXPECT_EQ(fg_Utf8(pRow->m_pNativeName), _Expected.m_pNative) << std::hex << _Expected.m_ID;
		EXPECT_STREQ(pRow->m_pCultureName, _Expected.m_pCulture) << std::hex << _Expected.m_ID;
	}

	TEST(LocalizationLocaleTable, TellingRowsAndUniqueIdentifiers)
	{
		std::set<std::uint32_t> IDs;
		for (auto const &Row : g_LocaleTable)
			EXPECT_TRUE(IDs.insert(Row.m_LanguageID).second) << std::hex << Row.m_LanguageID;
		// Every insert succeeding proves no id repeats; the count and the two end ids pin the
		// table's length and order.
		EXPECT_EQ(IDs.size(), 260u);
		EXPECT_EQ(g_LocaleTable[0].m_LanguageID, 0x0436u);
		EXPECT_EQ(g_LocaleTable[259].m_LanguageID, 0x046Au);

		// The debug rows and the French row have names but no culture name.
		CExpectedRow const Rows[] = {
			{0x0809, "English (United Kingdom)", "English (United Kingdom)", "en-GB"},
			{0x0409, "English (United States)", "English (United States)", "en-US"},
			{0x0411, "Japanese (Japan)", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E (\xE6\x97\xA5\xE6\x9C\xAC)", "ja-JP"},
			{0x0804, "Chinese (Simplified, PRC)", "\xE4\xB8\xAD\xE6\x96\x87(\xE4\xB8\xAD\xE5\x8D\x8E\xE4\xBA\xBA\xE6\xB0\x91\xE5\x85\xB1\xE5\x92\x8C\xE5\x9B\xBD)", "zh-CN"},
			{0x0C0A, "Spanish (Spain, International Sort)", "Espa\xC3\xB1ol (Espa\xC3\xB1" "a, alfabetizaci\xC3\xB3n internacional)", "es-ES"},
			{0x040A, "Spanish (Spain, Traditional Sort)", "Espa\xC3\xB1ol (Espa\xC3\xB1" "a, alfabetizaci\xC3\xB3n tradicional)", "es-ES_tradnl"},
			{0xE40C, "French (North Africa)", "French (North Africa)", ""},
			{0xFFF9, "Debug Dimensions", "Debug Dimensions", ""},
			{0xFFFD, "Debug East Asian", "Debug East Asian", ""},
			{0xFFFB, "Debug English + 3", "Debug English + 3", ""},
			{0xFFFC, "Debug IDs", "Debug IDs", ""},
			{0xFFFA, "Debug X Lang", "Debug X Lang", ""},
		};
		for (auto const &Expected : Rows)
			fg_ExpectRow(Expected);
		// These rows have an English name but no culture name.
		for (std::uint16_t ID : {0x1C0C, 0x043C, 0x580A})
			EXPECT_STREQ(fg_Row(ID)->m_pCultureName, "") << std::hex << ID;
		EXPECT_EQ(fg_Utf8(fg_Row(0x1C0C)->m_pEnglishName), "French (West Indies)");
		EXPECT_EQ(fg_Utf8(fg_Row(0x043C)->m_pEnglishName), "Gaelic (Scotland)");
		EXPECT_EQ(fg_Utf8(fg_Row(0x580A)->m_pEnglishName), "Spanish (Latin America)");
		// Rows from the culture data carry its names.
		EXPECT_STREQ(fg_Row(0x0407)->m_pCultureName, "de-DE");
		EXPECT_EQ(fg_Utf8(fg_Row(0x0407)->m_pEnglishName), "German (Germany)");
	}

	TEST(LocalizationLocaleTable, EveryRowIsNamed)
	{
		// The nine rows expected to lack a culture name; every other row must have one.
		std::set<std::uint32_t> const WithoutCulture = {0xE40C, 0xFFF9, 0xFFFD, 0xFFFB, 0xFFFC, 0xFFFA, 0x1C0C, 0x043C, 0x580A};
		for (auto const &Row : g_LocaleTable)
		{
			EXPECT_NE(fg_Utf8(Row.m_pEnglishName), "") << std::hex << Row.m_LanguageID;
			EXPECT_NE(fg_Utf8(Row.m_pNativeName), "") << std::hex << Row.m_LanguageID;
			// Checks both directions: a row has an empty culture name exactly when its id is in
			// the set.
			EXPECT_EQ(std::string(Row.m_pCultureName).empty(), WithoutCulture.count(Row.m_LanguageID) == 1) << std::hex << Row.m_LanguageID;
		}
		// Rows the platform's data lacks take CLDR's names; the native name is the English one where CLDR has none.
		CExpectedRow const Rows[] = {
			{0x0469, "Ibibio (Nigeria)", "Ibibio (Nigeria)", "ibb-NG"},
			{0x081A, "Serbian (Latin, Serbia)", "srpski (latinica, Srbija)", "sr-Latn-CS"},
			{0x0C1A, "Serbian (Cyrillic, Serbia)", "\xD1\x81\xD1\x80\xD0\xBF\xD1\x81\xD0\xBA\xD0\xB8 (\xD1\x9B\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0, \xD0\xA1\xD1\x80\xD0\xB1\xD0\xB8\xD1\x98\xD0\xB0)", "sr-Cyrl-CS"},
		};
		for (auto const &Expected : Rows)
			fg_ExpectRow(Expected);
	}

	TEST(LocalizationLocaleTable, NativeNamesByIdentifier)
	{
		EXPECT_EQ(fg_Std(fg_GetLanguageNativeName(0x0411)), "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E (\xE6\x97\xA5\xE6\x9C\xAC)");
		EXPECT_EQ(fg_Std(fg_GetLanguageNativeName(0x0809)), "English (United Kingdom)");
		EXPECT_EQ(fg_Std(fg_GetLanguageNativeName(0xFFFA)), "Debug X Lang");
		// An id not in the table gives an empty name rather than a failure.
		EXPECT_TRUE(fg_GetLanguageNativeName(0x0000).f_IsEmpty());
		EXPECT_TRUE(fg_GetLanguageNativeName(0x7C09).f_IsEmpty());
	}

	TEST(LocalizationTranslationID, OrderTextAndDisplayName)
	{
		std::vector<CTranslationID> IDs = {{0x0809, CStr()}, {0x0409, CStr("A")}, {0x0411, CStr()}, {0x0c0a, CStr()}, {0x0409, CStr()}};
		std::sort(IDs.begin(), IDs.end());
		std::vector<std::string> Texts;
		for (auto const &ID : IDs)
			Texts.push_back(fg_Std(ID.f_GetText()));
		// The order goes by the low byte first (0x09, 0x09, 0x0A, 0x11), then the high byte, and
		// an id without suffix before the same id with one; the text form is four lowercase hex
		// digits and "." plus any suffix.
		EXPECT_EQ(Texts, (std::vector<std::string>{"0x0409", "0x0409.A", "0x0809", "0x0c0a", "0x0411"}));

		// Hex with "0x" and plain decimal are both read, surrounding spaces are trimmed, and text
		// that is no number gives id 0.
		auto fParse = [](char const *_pText) { return CTranslationID::fs_FromText(CStr(_pText)); };
		EXPECT_EQ(fParse("0x0411.sales"), (CTranslationID{0x0411, CStr("sales")}));
		EXPECT_EQ(fParse("1033"), (CTranslationID{1033, CStr()}));
		EXPECT_EQ(fParse(" 0x0809 "), (CTranslationID{0x0809, CStr()}));
		EXPECT_EQ(fParse("words").m_LanguageID, 0);

		EXPECT_EQ(fg_Std((CTranslationID{0x0409, CStr()}).f_GetDisplayName()), "English (United States)");
		EXPECT_EQ(fg_Std((CTranslationID{0x0409, CStr("sales")}).f_GetDisplayName()), "English (United States) (sales)");
		// An id with no table row has an empty name, so only " (sales)" is left, and without a
		// suffix the display name is empty.
		EXPECT_EQ(fg_Std((CTranslationID{0x7C09, CStr("sales")}).f_GetDisplayName()), " (sales)");
		EXPECT_TRUE((CTranslationID{0x7C09, CStr()}).f_GetDisplayName().f_IsEmpty());
	}
}
