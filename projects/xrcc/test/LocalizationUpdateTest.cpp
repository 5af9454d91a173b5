// Bringing translations up to date against the base language, and the consistency checks of a translation's sources.
#include "projects/xrcc/source/LocalizationTranslationSources.h"

#include "dravinkel/file/source/VirtualFS.h"
#include "dravinkel/stream/source/BinaryStreamMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace
{
	using namespace NTranslate;
	using NDvk::NStr::CStr;
	using NDvk::NContainer::TCVector;

	// Tests that bring a translation up to date against the language it extends, and that check a
	// translation's sources for consistency. fg_Format parses in-memory file texts into a
	// CLocalizationFormat. The tests put formats into a chain with the translation first and the
	// base language last, and fg_Update runs f_UpdateTranslation on that chain into a fresh
	// format. Results are read back through record options such as :00_Current and :00_OldText via
	// fg_Record, through the generated file text, or through files written to an in-memory virtual
	// file system and parsed again. The consistency test formats each finding of
	// fg_CheckTranslation and compares the lists.
	std::string fg_Std(CStr const &_Text)
	{
		// Copies exactly f_GetLen characters from the character pointer, so the result does not
		// depend on where a terminator sits.
		return std::string(_Text.f_GetStr(), size_t(_Text.f_GetLen()));
	}

	// A format from the texts of its files (the first is the main file).
	CLocalizationFormat fg_Format(std::vector<std::pair<char const *, std::string>> const &_Files)
	{
		CLocalizationFormat Format;
		// Each file gets its own tree under its name. fp_ParseFromFiles runs only after all trees
		// exist, so an Include in the main file, such as Second.ir in the consistency test, can
		// find a file added after it.
		for (auto const &[pName, Text] : _Files)
			Format.f_AddFileTree(CStr(pName)).f_ParseStr(CStr(Text.c_str()), CStr(pName));
		Format.fp_ParseFromFiles();
		return Format;
	}

	// The base language, identified by 0x0809. Renamed lists NLocalize/OldName in :OldIDs, which
	// is how the update finds the German OldName record and carries its text over. Count has a
	// parameter block that the update turns into comment lines.
	char const *const gc_Base = "LanguageID 0x0809\nCustomID \"\"\nnamespace NLocalize\n{\n"
								"\tAdded \"new text\"\n"
								"\tChanged \"new base\"\n"
								"\tCount \"{0} files\"\n\t{\n\t\t0 integer // number of files\n\t}\n"
								"\tRenamed \"renamed text\"\n\t{\n\t\t:OldIDs \"NLocalize/OldName;\"\n\t}\n"
								"\tSame \"same\"\n"
								"}\n";

	// German, extending the base. Each record's :00_Current holds the base text it was translated
	// from: for Changed it no longer matches the base and for Same it does. Removed has no base
	// key, OldName exists only under its old key, and Added has no German record at all.
	char const *const gc_German = "LanguageID 0x0407\nCustomID \"\"\nExtends\n{\n\tLanguageID 0x0809\n\tCustomID \"\"\n}\nnamespace NLocalize\n{\n"
								  "\tChanged \"geaendert\"\n\t{\n\t\t:00_Current \"old base\"\n\t}\n"
								  "\tCount \"{0} Dateien\"\n\t{\n\t\t:00_Current \"{0} files\"\n\t}\n"
								  "\tOldName \"umbenannt\"\n\t{\n\t\t:00_Current \"renamed text\"\n\t}\n"
								  "\tRemoved \"entfernt\"\n\t{\n\t\t:00_Current \"removed base\"\n\t}\n"
								  "\tSame \"gleich\"\n\t{\n\t\t:00_Current \"same\"\n\t\t:00_OldText \"earlier\"\n\t}\n"
								  "}\n";

	// "text" quoted, Deleted without quotes, "<none>" when absent.
	std::string fg_Record(CLocalizationFormat const &_Format, char const *_pKey, char const *_pOption)
	{
		// Every key in these texts sits in the NLocalize namespace, so the short names from the
		// cases are prefixed here.
		CStr Key = CStr("NLocalize/") + _pKey;
		if (!_Format.f_HasKey(Key))
			return "<no entry>";
		auto Option = _Format.f_GetOptionQuoted(Key, CStr(_pOption));
		// A missing option comes back unquoted and empty. This is told apart from an empty quoted
		// string, which prints as two quotes.
		if (!Option.second && Option.first.f_IsEmpty())
			return "<none>";
		return Option.second ? "\"" + fg_Std(Option.first) + "\"" : fg_Std(Option.first);
	}

	// The chain's first element is the translation being updated and its last the base language,
	// as every caller inserts them.
	CLocalizationFormat fg_Update(TCVector<CLocalizationFormat> &&_Chain)
	{
		CLocalizationFormat Updated;
		Updated.f_UpdateTranslation(_Chain);
		return Updated;
	}

	TEST(LocalizationUpdate, BringsATranslationUpToDateWithItsRecords)
	{
		TCVector<CLocalizationFormat> Chain;
		Chain.f_Insert(fg_Format({{"MainLocalization.ir", gc_German}}));
		Chain.f_Insert(fg_Format({{"MainLocalization.ir", gc_Base}}));
		CLocalizationFormat Updated = fg_Update(std::move(Chain));

		struct CCase
		{
			char const *m_pKey;
			char const *m_pText;
			char const *m_pCurrent;
			char const *m_pOldText;
		};
		// Each case gives the key, the translated text expected after the update, and the expected
		// :00_Current and :00_OldText as fg_Record prints them. For Changed, German recorded "old
		// base" but the base now says "new base": the translation stays, the new base text becomes
		// current and the old one moves to :00_OldText. For Same the current text still matches,
		// so the earlier :00_OldText survives unchanged.
		CCase const Cases[] = {
			{"Added", "new text", "\"new text\"", "Deleted"},      // new in the base: needs translating
			{"Changed", "geaendert", "\"new base\"", "\"old base\""}, // base text changed
			{"Same", "gleich", "\"same\"", "\"earlier\""},         // unchanged: the old record stays
			{"Removed", "entfernt", "Deleted", "\"removed base\""}, // gone from the base
			{"Renamed", "umbenannt", "\"renamed text\"", "<none>"}, // translated under its old key
			{"Count", "{0} Dateien", "\"{0} files\"", "<none>"},
		};
		for (auto const &Case : Cases)
		{
			CStr Key = CStr("NLocalize/") + Case.m_pKey;
			EXPECT_EQ(fg_Std(Updated.f_GetText(Key)), Case.m_pText) << Case.m_pKey;
			EXPECT_EQ(fg_Record(Updated, Case.m_pKey, ":00_Current"), Case.m_pCurrent) << Case.m_pKey;
			EXPECT_EQ(fg_Record(Updated, Case.m_pKey, ":00_OldText"), Case.m_pOldText) << Case.m_pKey;
		}
		// The renamed record lives on only under its new key.
		EXPECT_EQ(fg_Record(Updated, "OldName", ":00_Current"), "<no entry>");
		// Parameters and options become comments.
		EXPECT_TRUE(Updated.f_GetParameters(CStr("NLocalize/Count")).f_IsEmpty());
		EXPECT_EQ(fg_Record(Updated, "Renamed", ":OldIDs"), "<none>");
		// The generated text uses CR LF line ends. Count's parameter block must appear as comment
		// lines: first the key's hash as eight lowercase hex digits, then the base's parameter
		// line with its description joined by a dash.
		std::string Text = fg_Std(Updated.f_GetFileTree(CStr("MainLocalization.ir"))->f_GenerateStr());
		char Hash[16];
		std::snprintf(Hash, sizeof(Hash), "%08x", unsigned(fg_GetKeyHash(CStr("NLocalize/Count"))));
		EXPECT_NE(Text.find(std::string("\t{\r\n\t\t// ") + Hash + "\r\n\t\t// 0 integer - number of files\r\n"), std::string::npos) << Text;
		// The language identifiers come from the translation's own header and its Extends block,
		// not from the base.
		EXPECT_EQ(Updated.f_GetTranslationID(), (CTranslationID{0x0407, CStr()}));
		EXPECT_EQ(Updated.f_GetExtendsID(), (CTranslationID{0x0809, CStr()}));
	}

	TEST(LocalizationUpdate, NewTranslationsAndChainsOfThree)
	{
		{
			TCVector<CLocalizationFormat> Chain;
			// An empty format stands in the translation's place. The update creates every base
			// key, copying its text from the base, with :00_Current holding the same text and no
			// :00_OldText.
			Chain.f_Insert(CLocalizationFormat());
			Chain.f_Insert(fg_Format({{"MainLocalization.ir", gc_Base}}));
			CLocalizationFormat Created = fg_Update(std::move(Chain));
			for (char const *pKey : {"Added", "Changed", "Count", "Renamed", "Same"})
			{
				EXPECT_EQ(fg_Record(Created, pKey, ":00_Current"), "\"" + fg_Std(Created.f_GetText(CStr("NLocalize/") + pKey)) + "\"");
				EXPECT_EQ(fg_Record(Created, pKey, ":00_OldText"), "<none>") << pKey;
			}
		}
		// Swiss German over German over the base: level 0 against the base, level 1 against German.
		TCVector<CLocalizationFormat> Chain;
		// Level 0 tracks the base and level 1 tracks German, so the Swiss record of Same keeps
		// both current texts. With each matching, no :01_OldText is written.
		Chain.f_Insert(fg_Format({{"MainLocalization.ir",
			"LanguageID 0x0807\nExtends\n{\n\tLanguageID 0x0407\n}\nnamespace NLocalize\n{\n\tSame \"glii\"\n\t{\n\t\t:00_Current \"same\"\n\t\t:01_Current \"gleich\"\n\t}\n}\n"}}));
		Chain.f_Insert(fg_Format({{"MainLocalization.ir", gc_German}}));
		Chain.f_Insert(fg_Format({{"MainLocalization.ir", gc_Base}}));
		CLocalizationFormat Updated = fg_Update(std::move(Chain));
		EXPECT_EQ(fg_Std(Updated.f_GetText(CStr("NLocalize/Same"))), "glii");
		EXPECT_EQ(fg_Record(Updated, "Same", ":01_Current"), "\"gleich\"");
		EXPECT_EQ(fg_Record(Updated, "Same", ":01_OldText"), "<none>");
		// Not translated here: the lowest language that has it gives the text.
		EXPECT_EQ(fg_Std(Updated.f_GetText(CStr("NLocalize/Changed"))), "geaendert");
		// Changed has no Swiss record, so it takes the German text. :01_Current records that text
		// and :01_OldText reads Deleted, while :00_Current still follows the base.
		EXPECT_EQ(fg_Record(Updated, "Changed", ":01_Current"), "\"geaendert\"");
		EXPECT_EQ(fg_Record(Updated, "Changed", ":01_OldText"), "Deleted");
		EXPECT_EQ(fg_Record(Updated, "Changed", ":00_Current"), "\"new base\"");

		std::string Message = "<no exception>";
		try
		{
			// An empty chain has no base language to compare with; the update reaches outside the
			// list and throws the bound-check exception caught below.
			CLocalizationFormat().f_UpdateTranslation(TCVector<CLocalizationFormat>());
		}
		catch (NDvk::NContainer::CExceptionListBoundCheck const &_Exception)
		{
			Message = fg_Std(_Exception.f_GetErrorStr());
		}
		EXPECT_EQ(Message, "Tried to access element outside list");
	}

	TEST(LocalizationUpdate, WritingAnUpdatedTranslationAgainChangesNoByte)
	{
		// The virtual file system is created on a memory stream, so nothing reaches disk.
		NDvk::NStream::CBinaryStreamMemory Memory;
		NDvk::NFile::CVirtualFS VirtualFS;
		VirtualFS.f_Create(Memory, 1024);
		CFileSystemInterface_TranslationVirtualFS FileSystem(VirtualFS);

		TCVector<CLocalizationFormat> Chain;
		Chain.f_Insert(fg_Format({{"MainLocalization.ir", gc_German}}));
		Chain.f_Insert(fg_Format({{"MainLocalization.ir", gc_Base}}));
		CLocalizationFormat Updated = fg_Update(std::move(Chain));
		Updated.f_MoveToDirectory(CStr("/de"));
		// f_WriteFiles reports whether it wrote anything: true the first time, false once the
		// files already hold the same text.
		EXPECT_TRUE(Updated.f_WriteFiles(FileSystem));
		auto Before = FileSystem.f_ReadFile(CStr("/de/MainLocalization.ir"));
		EXPECT_FALSE(Updated.f_WriteFiles(FileSystem));

		// Read back, updated again against the same base, written: the same bytes.
		CLocalizationFormat Reread;
		// The reread format's main file path is the one on the virtual file system; the update
		// keeps it, as checked below.
		Reread.f_ParseFromFileSystem(FileSystem, CStr("/de/MainLocalization.ir"), false);
		TCVector<CLocalizationFormat> Again;
		Again.f_Insert(std::move(Reread));
		Again.f_Insert(fg_Format({{"MainLocalization.ir", gc_Base}}));
		CLocalizationFormat Second = fg_Update(std::move(Again));
		EXPECT_EQ(fg_Std(Second.f_GetMainFilePath()), "/de/MainLocalization.ir");
		// Writing nothing means the second update produced exactly the text the first one wrote.
		EXPECT_FALSE(Second.f_WriteFiles(FileSystem));
		auto After = FileSystem.f_ReadFile(CStr("/de/MainLocalization.ir"));
		// The lengths are compared first because std::equal with three iterators reads After only
		// as far as Before reaches.
		EXPECT_TRUE(Before.f_GetLen() == After.f_GetLen() && std::equal(Before.begin(), Before.end(), After.begin()));
	}

	// Consistency checks.

	char const *const gc_CheckBase = "LanguageID 0x0809\nnamespace NLocalize\n{\n"
									 "\tnamespace NA\n\t{\n\t\tA1 \"a1\"\n\t\tA2 \"a2\"\n\t\tA3 \"a3\"\n\t}\n"
									 "\tnamespace NB\n\t{\n\t\tInclude \"Second.ir\"\n\t}\n"
									 "\tnamespace NP\n\t{\n\t\t:private 1\n\t\tP1 \"p\"\n\t}\n"
									 "}\n";
	// The translation under check. A1's :00_Current matches the base. A2's differs from the base
	// with no :00_OldText, while A3's differs and has one. A4 has no base key, NH is private and
	// so exempt, and NT includes a file the base does not have.
	char const *const gc_CheckOwn = "LanguageID 0x0407\nnamespace NLocalize\n{\n"
									"\tnamespace NA\n\t{\n"
									"\t\tA1 \"x\"\n\t\t{\n\t\t\t:00_Current \"a1\"\n\t\t}\n"
									"\t\tA2 \"y\"\n\t\t{\n\t\t\t:00_Current \"edited\"\n\t\t}\n"
									"\t\tA3 \"z\"\n\t\t{\n\t\t\t:00_Current \"a2\"\n\t\t\t:00_OldText \"a0\"\n\t\t}\n"
									"\t\tA4 \"extra\"\n"
									"\t}\n"
									"\tnamespace NH\n\t{\n\t\t:private 1\n\t\tH \"help\"\n\t}\n"
									"\tnamespace NT\n\t{\n\t\tInclude \"Third.ir\"\n\t}\n"
									"}\n";

	TEST(LocalizationConsistency, FindingsAgainstTheBaseLanguage)
	{
		CLocalizationFormat Base = fg_Format({{"MainLocalization.ir", gc_CheckBase}, {"Second.ir", "B1 \"b1\"\n"}});
		CLocalizationFormat Own = fg_Format({{"MainLocalization.ir", gc_CheckOwn}, {"Third.ir", ""}});
		// Formats each finding as file(line):(identifier): message. A zero line and an empty
		// identifier mark findings about whole files.
		auto fMessages = [&](bool _bWritable) {
			std::vector<std::string> Messages;
			for (auto const &Error : fg_CheckTranslation(Own, Base, _bWritable, true, 1))
				Messages.push_back(fg_Std(Error.m_File) + "(" + std::to_string(Error.m_Line) + "):(" + fg_Std(Error.m_Identifier) + "): " + fg_Std(Error.m_Message));
			return Messages;
		};
		// Findings about the translation's own records come in file order, and those about files
		// missing from the translation come last. The B1 finding follows from Second.ir being
		// absent.
		std::vector<std::string> const Expected = {
			"MainLocalization.ir(0):(): File 'Third.ir' should not be in translation.",
			"MainLocalization.ir(12):(NLocalize/NA/A2): You should never manually edit the :XX_Current value. This is for internal tracking of changes only.",
			"MainLocalization.ir(17):(NLocalize/NA/A3): Translation needs to be updated.",
			"MainLocalization.ir(19):(NLocalize/NA/A4): This translation identifier should not be in 'MainLocalization.ir'. If this identifier was meant to be a "
			"helper function you need to put it in a private namespace.",
			"MainLocalization.ir(0):(): File 'Second.ir' missing from translation.",
			"MainLocalization.ir(0):(NLocalize/NB/B1): Translation identifier is missing from 'Second.ir'.",
		};
		// Writable sources report every kind of finding, including records that need editing.
		EXPECT_EQ(fMessages(true), Expected);
		// Sources that cannot be written: only the missing files.
		EXPECT_EQ(fMessages(false), (std::vector<std::string>{"MainLocalization.ir(0):(): File 'Second.ir' missing from translation."}));
	}
}
