// Generates the locale table (projects/xrcc/source/LocalizationLocaleTable.cpp) from Windows' culture data: for
// every language identifier of the table, its culture name (LCIDToLocaleName) and its English and native display
// names (GetLocaleInfoEx). Where the platform has no data for an identifier (Wine lacks a few), the names come from
// the Unicode CLDR data that Debian's unicode-cldr-core ships. A row that neither source names stops the generator:
// it writes nothing rather than a blank row. Run under Windows or Wine and commit the output; the tests run it again
// and compare:
//
//   localetable <output .cpp> <CLDR "common" folder>
//
// The rows below that carry names are fixed: the debug pseudo-languages, the rows without a culture name, and the
// rows whose names the program shows in tests. The culture data fills the others.
#include <windows.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

	// Windows' culture names of the identifiers whose culture data the platform may lack.
	struct CCultureName
	{
		std::uint16_t m_ID;
		char const *m_pName;
	};
	CCultureName const g_CultureNames[] = {
		{0x0469, "ibb-NG"},
		{0x0479, "pap-029"},
		{0x0C1A, "sr-Cyrl-CS"},
		{0x081A, "sr-Latn-CS"},
		{0x045F, "tzm-Arab-MA"},
		{0x0851, "bo-BT"},
	};

	std::wstring fg_Wide(std::string const &_Text)
	{
		if (_Text.empty())
			return std::wstring();
		int Length = MultiByteToWideChar(CP_UTF8, 0, _Text.data(), int(_Text.size()), nullptr, 0);
		std::wstring Result(size_t(Length), L'\0');
		MultiByteToWideChar(CP_UTF8, 0, _Text.data(), int(_Text.size()), Result.data(), Length);
		return Result;
	}

	// The display-name data of one CLDR locale file: language, script and territory names, and the two patterns.
	// Alternative forms and data that CLDR marks as not yet confirmed are left out, as CLDR's own releases do.
	struct CCldrNames
	{
		std::map<std::string, std::string> m_Languages;
		std::map<std::string, std::string> m_Scripts;
		std::map<std::string, std::string> m_Territories;
		std::string m_Pattern;
		std::string m_Separator;
	};

	std::string fg_Unescape(std::string const &_Text)
	{
		static std::pair<char const *, char const *> const s_Entities[] = {
			{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
		std::string Result;
		for (size_t i = 0; i < _Text.size();)
		{
			bool bEntity = false;
			for (auto const &Entity : s_Entities)
			{
				if (_Text.compare(i, std::strlen(Entity.first), Entity.first) == 0)
				{
					Result += Entity.second;
					i += std::strlen(Entity.first);
					bEntity = true;
					break;
				}
			}
			if (!bEntity)
				Result += _Text[i++];
		}
		return Result;
	}

	// The value of attribute _pName in the element text _Element, or empty.
	std::string fg_Attribute(std::string const &_Element, char const *_pName)
	{
		std::string Key = std::string(" ") + _pName + "=\"";
		size_t Start = _Element.find(Key);
		if (Start == std::string::npos)
			return std::string();
		Start += Key.size();
		size_t End = _Element.find('"', Start);
		return End == std::string::npos ? std::string() : _Element.substr(Start, End - Start);
	}

	// Reads the file's one-line elements <_pTag ...>text</_pTag>; false when the file does not exist.
	bool fg_ReadCldrFile(std::string const &_Path, CCldrNames &o_Names)
	{
		std::ifstream File(_Path, std::ios::binary);
		if (!File)
			return false;
		std::string Line;
		while (std::getline(File, Line))
		{
			size_t Open = Line.find('<');
			if (Open == std::string::npos)
				continue;
			size_t Close = Line.find('>', Open);
			size_t End = Line.find("</", Close);
			if (Close == std::string::npos || End == std::string::npos)
				continue;
			std::string Element = Line.substr(Open, Close - Open);
			std::string Tag = Element.substr(1, Element.find_first_of(" >", 1) - 1);
			std::string Draft = fg_Attribute(Element, "draft");
			if (!fg_Attribute(Element, "alt").empty() || Draft == "unconfirmed" || Draft == "provisional")
				continue;
			std::string Text = fg_Unescape(Line.substr(Close + 1, End - Close - 1));
			std::string Type = fg_Attribute(Element, "type");
			if (Tag == "language")
				o_Names.m_Languages.emplace(Type, Text);
			else if (Tag == "script")
				o_Names.m_Scripts.emplace(Type, Text);
			else if (Tag == "territory")
				o_Names.m_Territories.emplace(Type, Text);
			else if (Tag == "localePattern" && o_Names.m_Pattern.empty())
				o_Names.m_Pattern = Text;
			else if (Tag == "localeSeparator" && o_Names.m_Separator.empty())
				o_Names.m_Separator = Text;
		}
		return true;
	}

	// The CLDR data: locale files on demand, the locales whose parent is the root, and deprecated territory codes.
	class CCldr
	{
	public:
		explicit CCldr(std::string const &_Common) : m_Common(_Common)
		{
			std::ifstream Data(m_Common + "/supplemental/supplementalData.xml", std::ios::binary);
			std::ifstream Metadata(m_Common + "/supplemental/supplementalMetadata.xml", std::ios::binary);
			m_bValid = Data && Metadata && fg_ReadCldrFile(m_Common + "/main/root.xml", m_Files["root"]);
			std::string Line;
			while (std::getline(Data, Line))
			{
				if (Line.find("<parentLocale ") != std::string::npos && fg_Attribute(Line, "parent") == "root")
				{
					std::istringstream Locales(fg_Attribute(Line, "locales"));
					for (std::string Locale; Locales >> Locale;)
						m_RootChildren.push_back(Locale);
				}
			}
			while (std::getline(Metadata, Line))
			{
				if (Line.find("<territoryAlias ") != std::string::npos)
				{
					std::istringstream Replacement(fg_Attribute(Line, "replacement"));
					std::string First;
					if (Replacement >> First)
						m_TerritoryAliases[fg_Attribute(Line, "type")] = First;
				}
			}
		}

		bool f_IsValid() const { return m_bValid; }

		// The files that hold a locale's data, most specific first, up to the root (not included).
		std::vector<CCldrNames const *> f_Chain(std::string const &_Locale)
		{
			std::vector<CCldrNames const *> Chain;
			for (std::string Locale = _Locale; !Locale.empty();)
			{
				auto Found = m_Files.find(Locale);
				if (Found == m_Files.end())
				{
					CCldrNames Names;
					if (!fg_ReadCldrFile(m_Common + "/main/" + Locale + ".xml", Names))
						m_Missing.insert(Locale);
					Found = m_Files.emplace(Locale, std::move(Names)).first;
				}
				if (!m_Missing.count(Locale))
					Chain.push_back(&Found->second);
				bool bRootChild = false;
				for (auto const &Child : m_RootChildren)
					bRootChild = bRootChild || Child == Locale;
				size_t Cut = Locale.rfind('_');
				Locale = bRootChild || Cut == std::string::npos ? std::string() : Locale.substr(0, Cut);
			}
			return Chain;
		}

		CCldrNames const &f_Root() { return m_Files["root"]; }

		// A deprecated territory code's replacement (its first one), or the code itself.
		std::string f_Territory(std::string const &_Code) const
		{
			auto Found = m_TerritoryAliases.find(_Code);
			return Found == m_TerritoryAliases.end() ? _Code : Found->second;
		}

	private:
		std::string m_Common;
		bool m_bValid = false;
		std::map<std::string, CCldrNames> m_Files;
		std::set<std::string> m_Missing;
		std::vector<std::string> m_RootChildren;
		std::map<std::string, std::string> m_TerritoryAliases;
	};

	// The display name of culture _Culture ("lang[-Script][-Territory]") in the language of the locale _Display, built
	// as CLDR builds it: the language, then the script and territory joined by the separator, in the pattern. Empty
	// when the display locale's own files (the root aside) lack any of the names.
	std::string fg_CldrDisplayName(CCldr &_Cldr, std::string const &_Display, std::string const &_Culture)
	{
		std::vector<std::string> Parts;
		std::istringstream Culture(_Culture);
		for (std::string Part; std::getline(Culture, Part, '-');)
			Parts.push_back(Part);
		if (Parts.empty())
			return std::string();
		std::vector<CCldrNames const *> Chain = _Cldr.f_Chain(_Display);
		auto fFind = [&](auto CCldrNames::*_pMap, std::string const &_Code)
		{
			for (CCldrNames const *pNames : Chain)
			{
				auto Found = (pNames->*_pMap).find(_Code);
				if (Found != (pNames->*_pMap).end())
					return Found->second;
			}
			return std::string();
		};
		std::string Language = fFind(&CCldrNames::m_Languages, Parts[0]);
		if (Language.empty())
			return std::string();
		std::vector<std::string> Qualifiers;
		for (size_t i = 1; i < Parts.size(); ++i)
		{
			bool bScript = Parts[i].size() == 4;
			std::string Name = bScript ? fFind(&CCldrNames::m_Scripts, Parts[i]) : fFind(&CCldrNames::m_Territories, _Cldr.f_Territory(Parts[i]));
			if (Name.empty())
				return std::string();
			Qualifiers.push_back(Name);
		}
		auto fPattern = [&](std::string CCldrNames::*_pPattern)
		{
			for (CCldrNames const *pNames : Chain)
			{
				if (!(pNames->*_pPattern).empty())
					return pNames->*_pPattern;
			}
			return _Cldr.f_Root().*_pPattern;
		};
		auto fFill = [](std::string Pattern, std::string const &_First, std::string const &_Second)
		{
			Pattern.replace(Pattern.find("{0}"), 3, _First);
			Pattern.replace(Pattern.find("{1}"), 3, _Second);
			return Pattern;
		};
		if (Qualifiers.empty())
			return Language;
		std::string Joined = Qualifiers[0];
		for (size_t i = 1; i < Qualifiers.size(); ++i)
			Joined = fFill(fPattern(&CCldrNames::m_Separator), Joined, Qualifiers[i]);
		return fFill(fPattern(&CCldrNames::m_Pattern), Language, Joined);
	}

	// The culture's names from CLDR: English from the English locale; native from the culture's own language, or the
	// English name where CLDR has no data of that language for every part (as Windows does for such cultures).
	bool fg_CldrNames(CCldr &_Cldr, std::string const &_Culture, std::wstring &o_English, std::wstring &o_Native)
	{
		std::string English = fg_CldrDisplayName(_Cldr, "en", _Culture);
		if (English.empty())
			return false;
		std::string Locale = _Culture;
		for (char &Char : Locale)
			Char = Char == '-' ? '_' : Char;
		std::string Native = fg_CldrDisplayName(_Cldr, Locale, _Culture);
		o_English = fg_Wide(English);
		o_Native = fg_Wide(Native.empty() ? English : Native);
		return true;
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
	if (_nArgs != 3)
	{
		std::fprintf(stderr, "usage: localetable <output .cpp> <CLDR common folder>\n");
		return 2;
	}
	CCldr Cldr(_ppArgs[2]);
	if (!Cldr.f_IsValid())
	{
		std::fprintf(stderr, "localetable: no CLDR data in %s\n", _ppArgs[2]);
		return 1;
	}
	std::string Rows;
	int nFromCldr = 0;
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
				Culture.clear();
				for (auto const &Known : g_CultureNames)
				{
					if (Known.m_ID == ID)
						Culture = Known.m_pName;
				}
				if (!Culture.empty() && fg_CldrNames(Cldr, Culture, English, Native))
					++nFromCldr;
				else
				{
					std::fprintf(stderr, "localetable: no culture data for 0x%04X\n", unsigned(ID));
					++nUnnamed;
				}
			}
		}
		char IDText[16];
		std::snprintf(IDText, sizeof(IDText), "0x%04X", unsigned(ID));
		Rows += "\t\t{" + fg_Literal(English) + ", " + fg_Literal(Native) + ", " + IDText + ", \"" + Culture + "\"},\n";
	}
	if (nUnnamed)
	{
		std::fprintf(stderr, "localetable: %d rows without names; nothing written\n", nUnnamed);
		return 1;
	}
	std::string Output = "// Generated by tools/localetable from the platform's culture data (CLDR's where it has none): do not edit.\n"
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
	std::fprintf(stderr, "localetable: %d rows, %d of them from CLDR\n", int(sizeof(g_IDs) / sizeof(g_IDs[0])), nFromCldr);
	return 0;
}
