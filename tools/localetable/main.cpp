// Generates the locale table (projects/xrcc/source/LocalizationLocaleTable.cpp) from Windows' culture data: for
// every language identifier of the table, its culture name (LCIDToLocaleName) and its English and native display
// names (GetLocaleInfoEx). Run once under Windows or Wine and commit the output; the build does not run it:
//
//   localetable <output .cpp>
//
// The rows below that carry names are fixed: the debug pseudo-languages, the rows without a culture name, and the
// rows whose names the program shows in tests. The culture data fills the others.
#include <windows.h>

#include <cstdio>
#include <cstdint>
#include <string>

namespace
{
	struct CFixedRow
	{
		std::uint16_t m_ID;
		wchar_t const *m_pEnglish;
		wchar_t const *m_pNative;
		char const *m_pCulture;
	};

	// Rows whose names do not come from the culture data.
	CFixedRow const g_FixedRows[] = {
		{0x0809, L"English (United Kingdom)", L"English (United Kingdom)", "en-GB"},
		{0x0409, L"English (United States)", L"English (United States)", "en-US"},
		{0x0411, L"Japanese (Japan)", L"\u65E5\u672C\u8A9E (\u65E5\u672C)", "ja-JP"},
		{0x0804, L"Chinese (Simplified, PRC)", L"\u4E2D\u6587(\u4E2D\u534E\u4EBA\u6C11\u5171\u548C\u56FD)", "zh-CN"},
		{0x0C0A, L"Spanish (Spain, International Sort)", L"Espa\u00F1ol (Espa\u00F1a, alfabetizaci\u00F3n internacional)", "es-ES"},
		{0x040A, L"Spanish (Spain, Traditional Sort)", L"Espa\u00F1ol (Espa\u00F1a, alfabetizaci\u00F3n tradicional)", "es-ES_tradnl"},
		{0xE40C, L"French (North Africa)", L"French (North Africa)", ""},
		{0x1C0C, L"French (West Indies)", L"French (West Indies)", ""},
		{0x043C, L"Gaelic (Scotland)", L"Gaelic (Scotland)", ""},
		{0x580A, L"Spanish (Latin America)", L"Spanish (Latin America)", ""},
		{0xFFF9, L"Debug Dimensions", L"Debug Dimensions", ""},
		{0xFFFD, L"Debug East Asian", L"Debug East Asian", ""},
		{0xFFFB, L"Debug English + 3", L"Debug English + 3", ""},
		{0xFFFC, L"Debug IDs", L"Debug IDs", ""},
		{0xFFFA, L"Debug X Lang", L"Debug X Lang", ""},
	};

	// Every row's identifier, in table order.
	std::uint16_t const g_IDs[] = {0x0436, 0x041C, 0x0484, 0x045E, 0x1401, 0x3C01, 0x0C01, 0x0801, 0x2C01, 0x3401, 0x3001, 0x1001,
		0x1801, 0x2001, 0x4001, 0x0401, 0x2801, 0x1C01, 0x3801, 0x2401, 0x042B, 0x044D, 0x082C, 0x042C, 0x046D, 0x042D, 0x0423, 0x0845,
		0x0445, 0x201A, 0x141A, 0x047E, 0x0402, 0x0455, 0x0403, 0x045C, 0x0804, 0x1004, 0x0C04, 0x1404, 0x0404, 0x0483, 0x041A, 0x101A,
		0x0405, 0x0406, 0x048C, 0xFFF9, 0xFFFD, 0xFFFB, 0xFFFC, 0xFFFA, 0x0465, 0x0813, 0x0413, 0x0466, 0x0C09, 0x2809, 0x1009, 0x2409,
		0x4009, 0x1809, 0x2009, 0x4409, 0x1409, 0x3409, 0x4809, 0x1C09, 0x2C09, 0x0809, 0x0409, 0x3009, 0x3C09, 0x3809, 0x0425, 0x0438,
		0x0464, 0x040B, 0x080C, 0x0C0C, 0x040C, 0x140C, 0x180C, 0x100C, 0x2C0C, 0x300C, 0x240C, 0x3C0C, 0x340C, 0x380C, 0xE40C, 0x200C,
		0x280C, 0x1C0C, 0x0462, 0x0467, 0x043C, 0x0456, 0x0437, 0x0C07, 0x0407, 0x1407, 0x1007, 0x0807, 0x0408, 0x046F, 0x0474, 0x0447,
		0x0468, 0x0475, 0x040D, 0x0439, 0x040E, 0x0469, 0x040F, 0x0470, 0x0421, 0x085D, 0x045D, 0x083C, 0x0434, 0x0435, 0x0410, 0x0810,
		0x0411, 0x0486, 0x044B, 0x0471, 0x0860, 0x0460, 0x043F, 0x0453, 0x0487, 0x0441, 0x0457, 0x0412, 0x0440, 0x0454, 0x0476, 0x0426,
		0x0427, 0x082E, 0x046E, 0x042F, 0x083E, 0x043E, 0x044C, 0x043A, 0x0458, 0x0481, 0x047A, 0x044E, 0x047C, 0x0450, 0x0850, 0x0461,
		0x0861, 0x0414, 0x0814, 0x0482, 0x0448, 0x0472, 0x0479, 0x0463, 0x0429, 0x0415, 0x0416, 0x0816, 0x0446, 0x0846, 0x046B, 0x086B,
		0x0C6B, 0x0418, 0x0818, 0x0417, 0x0419, 0x0819, 0x243B, 0x103B, 0x143B, 0x0C3B, 0x043B, 0x083B, 0x203B, 0x183B, 0x1C3B, 0x044F,
		0x0491, 0x1C1A, 0x301A, 0x0C1A, 0x281A, 0x181A, 0x2C1A, 0x081A, 0x241A, 0x046C, 0x0432, 0x0459, 0x0859, 0x045B, 0x041B, 0x0424,
		0x0477, 0x2C0A, 0x200A, 0x400A, 0x340A, 0x240A, 0x140A, 0x1C0A, 0x300A, 0x440A, 0x100A, 0x480A, 0x080A, 0x4C0A, 0x180A, 0x3C0A,
		0x280A, 0x500A, 0x0C0A, 0x040A, 0x540A, 0x380A, 0x580A, 0x0430, 0x081D, 0x041D, 0x045A, 0x0428, 0x085F, 0x045F, 0x0449, 0x0444,
		0x044A, 0x041E, 0x0451, 0x0851, 0x0873, 0x0473, 0x0431, 0x041F, 0x0442, 0x0422, 0x042E, 0x0420, 0x0820, 0x0480, 0x0843, 0x0443,
		0x0433, 0x042A, 0x0452, 0x0488, 0x0485, 0x0478, 0x043D, 0x046A};

	// A C++ wide literal: ASCII as it is, everything else as universal character names.
	std::string fg_Literal(std::wstring const &_Text)
	{
		std::string Result = "L\"";
		for (size_t i = 0; i < _Text.size(); ++i)
		{
			unsigned Unit = unsigned(_Text[i]);
			char Buffer[16];
			if (Unit >= 0xD800 && Unit < 0xDC00 && i + 1 < _Text.size())
			{
				unsigned CodePoint = 0x10000 + ((Unit - 0xD800) << 10) + (unsigned(_Text[++i]) - 0xDC00);
				std::snprintf(Buffer, sizeof(Buffer), "\\U%08X", CodePoint);
			}
			else if (Unit < 0x20 || Unit >= 0x7F || Unit == '"' || Unit == '\\')
				std::snprintf(Buffer, sizeof(Buffer), Unit < 0xA0 ? "\\x%04X" : "\\u%04X", Unit);
			else
				std::snprintf(Buffer, sizeof(Buffer), "%c", char(Unit));
			Result += Buffer;
		}
		return Result + "\"";
	}

	std::wstring fg_Info(wchar_t const *_pName, LCTYPE _Type)
	{
		wchar_t Buffer[256] = {};
		if (GetLocaleInfoEx(_pName, _Type, Buffer, 256) <= 0)
			return std::wstring();
		return Buffer;
	}
}

int main(int _nArgs, char **_ppArgs)
{
	if (_nArgs != 2)
	{
		std::fprintf(stderr, "usage: localetable <output .cpp>\n");
		return 2;
	}
	std::string Rows;
	int nUnnamed = 0;
	for (std::uint16_t ID : g_IDs)
	{
		std::wstring English, Native;
		std::string Culture;
		bool bFixed = false;
		for (auto const &Fixed : g_FixedRows)
		{
			if (Fixed.m_ID != ID)
				continue;
			English = Fixed.m_pEnglish;
			Native = Fixed.m_pNative;
			Culture = Fixed.m_pCulture;
			bFixed = true;
		}
		if (!bFixed)
		{
			wchar_t Name[LOCALE_NAME_MAX_LENGTH] = {};
			if (LCIDToLocaleName(ID, Name, LOCALE_NAME_MAX_LENGTH, 0) > 0)
			{
				for (wchar_t const *p = Name; *p; ++p)
					Culture += char(*p);
				English = fg_Info(Name, LOCALE_SENGLISHDISPLAYNAME);
				Native = fg_Info(Name, LOCALE_SNATIVEDISPLAYNAME);
			}
			if (English.empty() || Native.empty())
			{
				std::fprintf(stderr, "localetable: no culture data for 0x%04X\n", unsigned(ID));
				++nUnnamed;
			}
		}
		char IDText[16];
		std::snprintf(IDText, sizeof(IDText), "0x%04X", unsigned(ID));
		Rows += "\t\t{" + fg_Literal(English) + ", " + fg_Literal(Native) + ", " + IDText + ", \"" + Culture + "\"},\n";
	}
	std::string Output = "// Generated by tools/localetable from the platform's culture data: do not edit.\n"
						 "#include \"projects/xrcc/source/LocalizationLocaleTable.h\"\n\nnamespace NTranslate\n{\n"
						 "\tCLocaleRow const g_LocaleTable[mc_LocaleTableSize] = {\n"
		+ Rows + "\t};\n}\n";
	FILE *pFile = std::fopen(_ppArgs[1], "wb");
	if (!pFile)
	{
		std::fprintf(stderr, "localetable: cannot write %s\n", _ppArgs[1]);
		return 1;
	}
	std::fwrite(Output.data(), 1, Output.size(), pFile);
	std::fclose(pFile);
	std::fprintf(stderr, "localetable: %d rows, %d without culture data\n", int(sizeof(g_IDs) / sizeof(g_IDs[0])), nUnnamed);
	return 0;
}
