/*
 * Tests CLocalizationFormat, which reads localization sources into namespaced key entries,
 * resolves references between keys, and writes the files back out. Most tests put sources in
 * CMemoryFileSystem, a map from full path to text, and parse them with f_ParseFromFileSystem
 * starting at the main file. Others add file trees by bare file name with f_AddFileTree and
 * f_ParseStr, then call fp_ParseFromFiles, which the tests treat as the path for compiled input.
 * fg_ParseError turns whatever the parser throws into one string, so each error rule can be
 * checked from a table. The last test works in a directory under the current one, which it deletes
 * both before and after.
 */
#include "projects/xrcc/source/LocalizationFormat.h"

#include "dravinkel/stream/source/BinaryStreamMemory.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace
{
	using namespace NTranslate;
	using NDvk::NStr::CStr;

	// Copies exactly f_GetLen characters, so gtest can compare and print results as std::string.
	std::string fg_Std(CStr const &_Text)
	{
		return std::string(_Text.f_GetStr(), std::size_t(_Text.f_GetLen()));
	}

	// Source files in memory, by full path.
	struct CMemoryFileSystem
	{
		std::map<std::string, std::string> m_Files;

		// The attribute argument is ignored; a path exists exactly when it is a key of m_Files.
		bool f_FileExists(CStr const &_Path, std::uint32_t) const { return m_Files.count(_Path.f_GetStr()) != 0; }
		// Returns a stream over a copy of the stored text, rewound to the start so the parser
		// reads from the first byte.
		std::unique_ptr<NDvk::NStream::CBinaryStreamMemory> f_OpenFile(CStr const &_Path, NDvk::NFile::EFileOpen) const
		{
			auto pStream = std::make_unique<NDvk::NStream::CBinaryStreamMemory>();
			// at throws std::out_of_range for a path that is not stored.
			std::string const &Text = m_Files.at(_Path.f_GetStr());
			pStream->f_FeedBytes(Text.data(), Text.size());
			pStream->f_SetPosition(0);
			return pStream;
		}
	};

	// Include paths resolve against this file's directory, so "sub/../sub/Strings.ir" resolves to
	// C:/loc/sub/Strings.ir.
	constexpr char const *mc_Main = "C:/loc/MainLocalization.ir";

	// The message of the parse of the given files (main file first), or "" when it parses.
	std::string fg_ParseError(std::map<std::string, std::string> const &_Files)
	{
		// Aggregate-initialises m_Files with a copy of the given map.
		CMemoryFileSystem FileSystem{_Files};
		CLocalizationFormat Format;
		try
		{
			Format.f_ParseFromFileSystem(FileSystem, mc_Main);
		}
		catch (CParserException const &_Exception)
		{
			// A CParserException carries a headline plus a list of errors; each error is appended
			// as "|message@file:line". The headline and list are then compared as one string.
			std::string Message = fg_Std(_Exception.f_GetErrorStr());
			for (auto const &Error : _Exception.m_Errors)
				Message += "|" + fg_Std(Error.m_Message) + "@" + fg_Std(Error.m_File) + ":" + std::to_string(Error.m_Line);
			return Message;
		}
		catch (NDvk::NException::CException const &_Exception)
		{
			// Other library exceptions give only their message, which starts with "<path>(<line>):
			// " for rule violations.
			return fg_Std(_Exception.f_GetErrorStr());
		}
		return "";
	}

	// The main file starts with a UTF-8 byte order mark, which the parser must skip. The digest
	// text holds only 15 byte pairs, so the expected 16th byte stays 0.
	std::map<std::string, std::string> const mc_Sources = {
		{mc_Main,
			"\xEF\xBB\xBFLanguageID 0x0809\n"
			"CustomID \"\"\n"
			"Digest \"00112233 44556677 8899aabb ccddee\"\n"
			"Dependecies \"0x0409;0x0411.Custom\"\n"
			"DefaultFont \"Arial\"\n"
			"namespace NLocalize\n"
			"{\n"
			"\tInclude \"sub/../sub/Strings.ir\"\n"
			"\tnamespace NShared\n"
			"\t{\n"
			"\t\t:private 1\n"
			"\t\tPluralize \"{1}[$0!=1,s]\"\n"
			"\t\t{\n"
			"\t\t\t0 number\n"
			"\t\t\t1 text\n"
			"\t\t}\n"
			"\t}\n"
			"}\n"},
		{"C:/loc/sub/Strings.ir",
			"Hello \"Hello {0}\"\n"
			"{\n"
			"\t0 text // who\n"
			"\t2 integer\n"
			"\t:MaxWidth 100\n"
			"\t:MaxLines 3\n"
			"\t:WordWrap 1\n"
			"\t:Fonts \"Arial\"\n"
			"\t:Hide 1\n"
			"}\n"
			"Alias NLocalize/Hello\n"
			"Quoted \"NLocalize/Hello\"\n"
			"Self NLocalize/Self\n"},
	};

	// Main parse scenario. Keys are built as namespace path plus identifier, and the namespace
	// comes from the including file. Strings.ir contributes NLocalize/Hello, Alias, Quoted and
	// Self.
	TEST(LocalizationFormat, ParsesSourcesIntoNamespacesAndEntries)
	{
		CMemoryFileSystem FileSystem{mc_Sources};
		CLocalizationFormat Format;
		Format.f_ParseFromFileSystem(FileSystem, mc_Main);

		EXPECT_EQ(Format.f_GetTranslationID(), (CTranslationID{0x0809, CStr()}));
		EXPECT_EQ(fg_Std(Format.f_GetMainFilePath()), mc_Main);
		std::uint8_t Digest[16];
		Format.f_GetDigest(Digest);
		std::uint8_t const Expected[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0};
		EXPECT_EQ(0, std::memcmp(Digest, Expected, 16));
		auto Dependencies = Format.f_GetDependencies();
		// Two dependencies come from the ';'-separated list. The second one, "0x0411.Custom",
		// splits at the dot into a language and a custom ID.
		ASSERT_EQ(Dependencies.f_GetLen(), 2);
		EXPECT_EQ(Dependencies[1], (CTranslationID{0x0411, CStr("Custom")}));

		auto Files = Format.f_GetFiles();
		ASSERT_EQ(Files.f_GetLen(), 2);
		// Files are listed by bare name, and the main file comes first.
		EXPECT_EQ(fg_Std(Files[0]), "MainLocalization.ir");
		EXPECT_EQ(fg_Std(Files[1]), "Strings.ir");
		auto Keys = Format.f_GetKeysInFile("Strings.ir");
		// Keys[0] is Alias, not Hello, so keys in a file are not returned in source order.
		ASSERT_EQ(Keys.f_GetLen(), 4);
		EXPECT_EQ(fg_Std(Keys[0]), "NLocalize/Alias");
		// Four public keys: the four from Strings.ir. Pluralize is excluded because its namespace
		// sets ":private 1".
		EXPECT_EQ(Format.f_GetPublicKeys().f_GetLen(), 4);
		EXPECT_TRUE(Format.f_IsPrivate("NLocalize/NShared/Pluralize"));

		// Quoted values are text; unquoted ones refer to other keys; a self reference has no text.
		EXPECT_EQ(fg_Std(Format.f_GetText("NLocalize/Alias")), "Hello {0}");
		// f_GetValue keeps the raw reference, while f_GetText follows it to the referenced entry's
		// text.
		EXPECT_EQ(fg_Std(Format.f_GetValue("NLocalize/Alias")), "NLocalize/Hello");
		EXPECT_EQ(fg_Std(Format.f_GetText("NLocalize/Quoted")), "NLocalize/Hello");
		EXPECT_EQ(fg_Std(Format.f_GetText("NLocalize/Self")), "");
		EXPECT_EQ(fg_Std(Format.f_GetText("NLocalize/Missing")), "");
		// Two keys that refer to each other have no text either, and a chain into the cycle none.
		{
			CLocalizationFormat Cycle;
			// Builds the tree directly and parses with fp_ParseFromFiles, so no file system and no
			// reference check are involved.
			Cycle.f_AddFileTree("MainLocalization.ir")
				.f_ParseStr("namespace A\n{\nPing A/Pong\nPong A/Ping\nInto A/Ping\nText \"t\"\n}\n", "MainLocalization.ir");
			Cycle.fp_ParseFromFiles();
			for (char const *pKey : {"A/Ping", "A/Pong", "A/Into"})
				EXPECT_EQ(fg_Std(Cycle.f_GetText(pKey)), "") << pKey;
			EXPECT_EQ(fg_Std(Cycle.f_GetText("A/Text")), "t");
		}

		// The key hash maps back to the full key through the format's hash table.
		EXPECT_EQ(fg_Std(Format.f_GetKeyFromHash(fg_GetKeyHash(CStr("NLocalize/NShared/Pluralize")))), "NLocalize/NShared/Pluralize");
		EXPECT_EQ(fg_Std(Format.f_GetSourceFile("NLocalize/Hello")), "C:/loc/sub/Strings.ir");
		// Lines are 1-based: Hello is the first line of Strings.ir.
		EXPECT_EQ(Format.f_GetLine("NLocalize/Hello"), 1u);
		auto Parameters = Format.f_GetParameters("NLocalize/Hello");
		ASSERT_EQ(Parameters.f_GetLen(), 1);
		EXPECT_EQ(fg_Std(Parameters[0]), "text");
		auto Attributes = Format.f_GetAttributes("NLocalize/Hello");
		EXPECT_EQ(fg_Std(Attributes.m_Fonts), "Arial");
		// Packed attributes: MaxWidth in the low bits, MaxLines shifted by 22 and WordWrap at bit
		// 30. For Hello that is 100 | (3 << 22) | (1 << 30).
		EXPECT_EQ(Attributes.m_Attributes, 100u | (3u << 22) | (1u << 30));
		// With no options, the low 22 bits are all set, i.e. 0x3FFFFF.
		EXPECT_EQ(Format.f_GetAttributes("NLocalize/Alias").m_Attributes, 0x3FFFFFu);
		EXPECT_EQ(fg_Std(Format.f_GetOption("NLocalize/Hello", ":Fonts")), "Arial");
		EXPECT_TRUE(Format.f_GetOptionQuoted("NLocalize/Hello", ":Fonts").second);
		// The fragment "Lines" finds :MaxLines; the expected 6 equals that option's line in
		// Strings.ir.
		EXPECT_EQ(Format.f_FindOption("NLocalize/Hello", "Lines").second, 6u);

		// Removing an entry also removes its hash, so the lookup afterwards returns "".
		Format.f_RemoveEntry("NLocalize/Alias");
		EXPECT_FALSE(Format.f_HasKey("NLocalize/Alias"));
		EXPECT_EQ(fg_Std(Format.f_GetKeyFromHash(fg_GetKeyHash(CStr("NLocalize/Alias")))), "");

		Format.f_SetTranslationID(CTranslationID{0x0409, CStr("Custom")});
		EXPECT_EQ(Format.f_GetTranslationID(), (CTranslationID{0x0409, CStr("Custom")}));
	}

	// The hash starts at 5381 and does h * 33 + c, with c read as a signed char. So "\xE9" adds
	// 233 - 256 = -23.
	TEST(LocalizationFormat, KeyHashIsDjb2OfSignedBytes)
	{
		EXPECT_EQ(fg_GetKeyHash(CStr("")), 5381u);
		EXPECT_EQ(fg_GetKeyHash(CStr("a")), 5381u * 33 + 97);
		EXPECT_EQ(fg_GetKeyHash(CStr("\xE9")), 5381u * 33 - 23);
		// Collision example: "Ab" gives 65 * 33 + 98 = 2243, and "BA" gives 66 * 33 + 65 = 2243.
		// The shared prefix then keeps the hashes equal.
		EXPECT_EQ(fg_GetKeyHash(CStr("N/Ab")), fg_GetKeyHash(CStr("N/BA")));
	}

	// One rule violation: the main source and its expected message, plus an optional second file.
	// An empty m_pOther makes an included file that exists but has no content.
	struct CErrorCase
	{
		char const *m_pMain;
		std::string m_pExpected;
		char const *m_pOtherPath = nullptr;
		char const *m_pOther = nullptr;
	};

	TEST(LocalizationFormat, SourceRulesFailWithTheirMessages)
	{
		std::string const M = std::string(mc_Main);
		CErrorCase const Cases[] = {
			{"namespace 1A\n{\n}\n", "(1): A namespace must only contain alpha numeric characters and start with an alpha character"},
			{"namespace A\n{\n}\nnamespace A\n{\n}\n", "(4): You cannot define the same namespace twice in the same file"},
			{"namespace A\n{\nHello \"x\"\nInclude \"b.ir\"\n}\n",
				"(4): You cannot include a file in the same namespace as you specify translation identifiers", "C:/loc/b.ir", ""},
			{"namespace A\n{\nInclude \"b.ir\"\nZed \"x\"\n}\n",
				"(4): You cannot specify translation identifiers in a namespace where you previously included a file", "C:/loc/b.ir", ""},
			{"namespace A\n{\nInclude \"missing.ir\"\n}\n", "(3): File not found: C:/loc/missing.ir"},
			{"namespace A\n{\nInclude \"sub/Common.ir\"\n}\nnamespace B\n{\nInclude \"other/Common.ir\"\n}\n",
				"(7): File or file with same name has already been included: Common.ir", "C:/loc/sub/Common.ir", ""},
			{"namespace A\n{\n1x \"a\"\n}\n",
				"(3): A translation identifier must only contain alpha numeric characters and start with an alpha character"},
			{"namespace A\n{\nX \"a\"\nX \"b\"\n}\n", "(4): X already defined. See previous definition: \r\n" + M + "(3): Previous definition"},
			{"namespace N\n{\nAb \"a\"\nBA \"b\"\n}\n",
				"(4): Hash collision between translation ID:s. See previous definition: \r\n" + M + "(3): Previous definition"},
			{"LanguageID 0x0409\nnamespace A\n{\nX \"a\"\n{\n0 text\n}\n}\n",
				"(6): You cannot specify options or parameters in translations. This is only valid for private namespaces and in the default translation."},
			{"LanguageID 0x0409\nnamespace A\n{\nX \"a\"\n{\nOldText x\n}\n}\n",
				"(6): You cannot specify options or parameters in translations. This is only valid for private namespaces and in the default translation."},
			{"LanguageID 0x0809\nnamespace A\n{\nX \"a\"\n{\n:MaxWidth 5\n}\n}\n",
				"(6): You cannot specify the maximum width in pixels without also specifying fonts."},
			{"LanguageID 0x0809\nnamespace A\n{\nX \"a\"\n{\n:WordWrap 1\n:MaxWidth -1\n}\n}\n",
				"(6): You cannot specify word wrap without also specifying the maximum width."},
			{"LanguageID 0x0809\nnamespace A\n{\nX \"a\"\n{\n:Colour red\n}\n}\n", "(6): Unknown translation ID option: :Colour"},
			{"LanguageID 0x0809\nnamespace A\n{\nX \"a\"\n{\n-1 text\n}\n}\n", "(6): Unknown translation ID option: -1"},
			{"namespace A\n{\nX A/Missing\nY A/X\n}\n",
				"Reference verification failed|Reference to A/Missing was not found\r\n@" + M + ":3"},
		};
		for (auto const &Case : Cases)
		{
			std::map<std::string, std::string> Files = {{mc_Main, Case.m_pMain}};
			if (Case.m_pOtherPath)
				Files[Case.m_pOtherPath] = Case.m_pOther;
			std::string Expected = Case.m_pExpected;
			// Messages that begin with "(line)" are positional and get the main path in front; the
			// reference failure comes through the CParserException format instead.
			if (Expected[0] == '(')
				Expected = M + Expected;
			EXPECT_EQ(fg_ParseError(Files), Expected) << Case.m_pMain;
		}
	}

	TEST(LocalizationFormat, AcceptedOptionsAndRecords)
	{
		// Option names prefixed with a number and underscore (:01_OldText) are accepted in a
		// translation, while plain "OldText" is rejected above. ":MaxWidth 0" needs no fonts,
		// although 5 does.
		char const *const Accepted[] = {
			// Translations may carry the maintenance records in any namespace, and anything in private ones.
			"LanguageID 0x0409\nnamespace A\n{\nX \"a\"\n{\n:01_OldText x\n:02_Current y\n}\n}\n",
			"LanguageID 0x0409\nnamespace A\n{\n:private 1\nX \"a\"\n{\n0 text\n:MaxLines 2\n}\n}\n",
			"LanguageID 0x0409\nnamespace A\n{\n:protected 1\nX \"a\"\n{\n0 text\n}\n}\n",
			// Parameter keys, a width of 0 without fonts, reference chains.
			"LanguageID 0x0809\nnamespace A\n{\nX \"a\"\n{\n5 text\n:MaxWidth 0\n:WordWrap 0\n:OldIDs \"B/C;\"\n}\nY A/X\nZ A/Y\n}\n",
		};
		for (char const *pMain : Accepted)
			EXPECT_EQ(fg_ParseError({{mc_Main, pMain}}), "") << pMain;
	}

	TEST(LocalizationFormat, RebuildsFromCompiledTrees)
	{
		CLocalizationFormat Format;
		// The include "x/B.ir" is found through the tree named "B.ir", so compiled trees are
		// matched by file name only.
		Format.f_AddFileTree("MainLocalization.ir").f_ParseStr("namespace A\n{\nInclude \"x/B.ir\"\n}\n", "MainLocalization.ir");
		Format.f_AddFileTree("B.ir").f_ParseStr("X NoSuch/Key\n", "B.ir");
		// No reference check when rebuilding from a compiled file.
		Format.fp_ParseFromFiles();
		EXPECT_EQ(fg_Std(Format.f_GetValue("A/X")), "NoSuch/Key");
		// With no LanguageID line the language stays 0.
		EXPECT_EQ(Format.f_GetTranslationID().m_LanguageID, 0);

		// Builds a format from up to two named trees and returns the thrown message, or "" when
		// rebuilding succeeds.
		auto fError = [](char const *_pMain, char const *_pOther) -> std::string
		{
			CLocalizationFormat Format;
			if (_pMain)
				Format.f_AddFileTree("MainLocalization.ir").f_ParseStr(_pMain, "MainLocalization.ir");
			if (_pOther)
				Format.f_AddFileTree("B.ir").f_ParseStr(_pOther, "B.ir");
			try
			{
				Format.fp_ParseFromFiles();
			}
			catch (NDvk::NException::CException const &_Exception)
			{
				return fg_Std(_Exception.f_GetErrorStr());
			}
			return "";
		};
		EXPECT_EQ(fError(nullptr, "X \"a\""), "Main file not found in binary localization");
		EXPECT_EQ(fError("namespace A\n{\nInclude \"C.ir\"\n}\n", nullptr), "File 'C.ir' not found in binary translations");
		// Namespaces of the same name in an included file are accepted here when their full paths
		// differ: A/Q against Q, Q/R against Z/Q, and so on.
		EXPECT_EQ(fError("namespace A\n{\nInclude \"B.ir\"\n}\nnamespace Q\n{\n}\n", "namespace Q\n{\n}\n"), "");
		EXPECT_EQ(fError("namespace A\n{\nInclude \"B.ir\"\n}\n", "namespace Q\n{\n}\nnamespace QQ\n{\n}\n"), "");
		EXPECT_EQ(fError("namespace Q\n{\nInclude \"B.ir\"\n}\nnamespace Z\n{\nnamespace Q\n{\n}\n}\n", "namespace R\n{\n}\n"), "");
		EXPECT_EQ(fError("namespace A\n{\nInclude \"B.ir\"\n}\nnamespace Z\n{\n}\n", "namespace Z\n{\n}\n"), "");
		// One namespace path in two files: refused in a compiled file, accepted from sources.
		char const *pMain = "namespace A\n{\nInclude \"B.ir\"\nnamespace Q\n{\n}\n}\n";
		// In the compiled path, A/Q from the main file and A/Q from B.ir collide. Parsing from
		// sources accepts the same layout.
		EXPECT_EQ(fError(pMain, "namespace Q\n{\n}\n"), "MainLocalization.ir(4): You cannot define the same namespace twice in different files");
		EXPECT_EQ(fg_ParseError({{mc_Main, pMain}, {"C:/loc/B.ir", "namespace Q\n{\n}\n"}}), "");
	}

	TEST(LocalizationFormat, TranslationIDOrderAndText)
	{
		// The order is not plain numeric: 0x0411 sorts after 0x0c0a although it is smaller. For
		// one language, an empty custom ID sorts before "A".
		EXPECT_LT((CTranslationID{0x0409, CStr()}), (CTranslationID{0x0809, CStr()}));
		EXPECT_LT((CTranslationID{0x0809, CStr()}), (CTranslationID{0x0c0a, CStr()}));
		EXPECT_LT((CTranslationID{0x0c0a, CStr()}), (CTranslationID{0x0411, CStr()}));
		EXPECT_LT((CTranslationID{0x0409, CStr()}), (CTranslationID{0x0409, CStr("A")}));
		EXPECT_LT((CTranslationID{0x0409, CStr("A")}), (CTranslationID{0x0809, CStr()}));
		EXPECT_EQ(fg_Std(CTranslationID{0x0809, CStr()}.f_GetText()), "0x0809");
		EXPECT_EQ(fg_Std(CTranslationID{0x0409, CStr("Med")}.f_GetText()), "0x0409.Med");
		EXPECT_EQ(CTranslationID::fs_FromText("0x0411.Word"), (CTranslationID{0x0411, CStr("Word")}));
		// A plain number is read as decimal, and text that is not a number gives language 0.
		EXPECT_EQ(CTranslationID::fs_FromText("1033"), (CTranslationID{1033, CStr()}));
		EXPECT_EQ(CTranslationID::fs_FromText("abc").m_LanguageID, 0);
	}
}

#include "dravinkel/file/source/FileSystemDisk.h"

namespace
{
	TEST(LocalizationFormat, CopiesEditsAndWritesFiles)
	{
		// Uses the real disk because writing, attributes and the lazy write check need actual
		// files.
		NDvk::NFile::CFileSystemInterface_Disk Disk;
		CStr Directory = NDvk::NFile::CFile::fs_GetCurrentDirectory() + "/LocalizationWriteTest";
		if (Disk.f_FileExists(Directory, NDvk::NFile::EFileAttrib_Directory))
			Disk.f_DeleteDirectoryRecursive(Directory, true);

		CMemoryFileSystem Memory{mc_Sources};
		CLocalizationFormat Source;
		Source.f_ParseFromFileSystem(Memory, mc_Main);

		CLocalizationFormat Moved;
		// Copying to another directory rebases only the main file path; each entry keeps the
		// source file it was parsed from.
		Moved.fp_CopyFrom(Source, "D:/Other");
		EXPECT_EQ(fg_Std(Moved.f_GetSourceFile("NLocalize/Hello")), "C:/loc/sub/Strings.ir");
		EXPECT_EQ(fg_Std(Moved.f_GetMainFilePath()), "D:/Other/MainLocalization.ir");

		CLocalizationFormat Copy(Source);
		EXPECT_EQ(fg_Std(Copy.f_GetSourceFile("NLocalize/Hello")), "C:/loc/sub/Strings.ir");
		Copy.f_MoveToDirectory(Directory);
		EXPECT_EQ(fg_Std(Copy.f_GetText("NLocalize/Alias")), "Hello {0}");
		// The first write creates the files; the second returns false because every file's bytes
		// are already on disk.
		EXPECT_TRUE(Copy.f_WriteFiles(Disk));
		EXPECT_FALSE(Copy.f_WriteFiles(Disk));
		auto Bytes = Disk.f_ReadFile(Directory + "/Strings.ir");
		ASSERT_GE(Bytes.f_GetLen(), 3);
		// The written Strings.ir starts with the UTF-8 byte order mark.
		EXPECT_EQ(Bytes[0], 0xEF);
		EXPECT_EQ(Bytes[1], 0xBB);
		EXPECT_EQ(Bytes[2], 0xBF);

		// A new identifier goes to the file of its nearest namespace; a namespace nobody defines gets a new file.
		CLocalizationFormat::CFileRecord &File = Copy.f_GetFileForNamespace("NLocalize/NNew", "New.ir");
		// NLocalize/NNew is defined nowhere, so the nearest defined namespace, NLocalize in the
		// main file, is chosen. The name "New.ir" goes unused.
		EXPECT_EQ(fg_Std(File.m_Path), fg_Std(Directory + "/MainLocalization.ir"));
		CLocalizationFormat::CEntry &Entry = Copy.fp_GetOrCreateEntry(File, "NLocalize/NNew/Key");
		Entry.m_pNode->f_SetValue("New text");
		Entry.m_pNode->fp_SetQuoted(false, true);
		// Asking again for the same key returns the same entry instead of creating a duplicate.
		EXPECT_EQ(&Copy.fp_GetOrCreateEntry(File, "NLocalize/NNew/Key"), &Entry);
		// With no enclosing namespace defined, a new record named after the proposed file is made
		// in the moved directory.
		EXPECT_EQ(fg_Std(Copy.f_GetFileForNamespace("NOther", "Other.ir").m_Path), fg_Std(Directory + "/Other.ir"));
		EXPECT_TRUE(Copy.f_WriteFiles(Disk));

		CLocalizationFormat Reread;
		Reread.f_ParseFromFileSystem(Disk, Directory + "/MainLocalization.ir");
		EXPECT_EQ(fg_Std(Reread.f_GetText("NLocalize/NNew/Key")), "New text");
		EXPECT_EQ(fg_Std(Reread.f_GetText("NLocalize/Alias")), "Hello {0}");
		// After re-reading, Pluralize still has both parameters, so private-namespace parameters
		// survive the write.
		EXPECT_EQ(Reread.f_GetParameters("NLocalize/NShared/Pluralize").f_GetLen(), 2);
		EXPECT_EQ(Reread.f_GetFiles().f_GetLen(), 2); // Other.ir is written but included by nothing

		// A read-only file is written through and stays read-only when its bytes were already there.
		CStr Path = Directory + "/ReadOnly.ir";
		NDvk::NContainer::TCVector<std::uint8_t> Data;
		Data.f_Insert(std::uint8_t('a'));
		// fs_WriteFileLazy returns true only when it actually writes bytes.
		EXPECT_TRUE(CLocalizationFormat::fs_WriteFileLazy(Disk, Data, Path));
		Disk.f_SetAttributes(Path, Disk.f_GetAttributes(Path) | NDvk::NFile::EFileAttrib_ReadOnly);
		// Bytes that are already there mean no write, so the read-only flag is left in place.
		EXPECT_FALSE(CLocalizationFormat::fs_WriteFileLazy(Disk, Data, Path));
		EXPECT_NE(Disk.f_GetAttributes(Path) & NDvk::NFile::EFileAttrib_ReadOnly, 0u);
		Data.f_Insert(std::uint8_t('b'));
		// Changed bytes are written even though the file is read-only.
		EXPECT_TRUE(CLocalizationFormat::fs_WriteFileLazy(Disk, Data, Path));
		EXPECT_EQ(Disk.f_ReadFile(Path).f_GetLen(), 2);

		Disk.f_DeleteDirectoryRecursive(Directory, true);
	}
}
