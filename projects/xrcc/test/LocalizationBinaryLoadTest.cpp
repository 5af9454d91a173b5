// Compiled language files written by a test-side writer in the shipped layout (header, implementation section,
// format section; plain or as zlib section streams) and read back into languages and localization formats; corrupt
// and truncated files fail with exceptions of the framework.
#include "projects/xrcc/source/BinaryStreamZLib.h"
#include "projects/xrcc/source/LocalizationBinaryLoad.h"

#include "dravinkel/container/test/RegistryBinaryTestWriter.h"
#include "dravinkel/file/source/BinaryStreamFile.h"
#include "dravinkel/file/source/VirtualFSStream.h"
#include "dravinkel/stream/source/BinaryStreamMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
	using namespace NTranslate;
	using NDvk::NStr::CStr;
	using CFormat = CLanguage::CFormat;
	using CZLibStream = NXRCC::TCBinaryStream_ZLib<NDvk::NStream::CBinaryStreamDefault>;
	using NRegistryTest::fg_Std;

	// Key hash as the loader computes it, used to build the program's table, the alias pairs and
	// the lookups.
	std::uint32_t fg_Hash(char const *_pKey)
	{
		return fg_GetKeyHash(CStr(_pKey));
	}

	// Little-endian fields, streamed strings and compiled sections.
	struct CWriter
	{
		std::vector<std::uint8_t> m_Bytes;

		CWriter &f_U16(std::uint16_t _Value)
		{
			m_Bytes.push_back(std::uint8_t(_Value));
			m_Bytes.push_back(std::uint8_t(_Value >> 8));
			return *this;
		}
		CWriter &f_U32(std::uint32_t _Value)
		{
			for (int i = 0; i < 4; ++i)
				m_Bytes.push_back(std::uint8_t(_Value >> (8 * i)));
			return *this;
		}
		CWriter &f_U64(std::uint64_t _Value)
		{
			for (int i = 0; i < 8; ++i)
				m_Bytes.push_back(std::uint8_t(_Value >> (8 * i)));
			return *this;
		}
		// Length in the low bits with 2 in the top two: "first" becomes 0x80000005, followed by
		// its five bytes and no terminator.
		CWriter &f_Str(std::string const &_Text)
		{
			f_U32(std::uint32_t(_Text.size()) | (2u << 30));
			m_Bytes.insert(m_Bytes.end(), _Text.begin(), _Text.end());
			return *this;
		}
		CWriter &f_Append(std::vector<std::uint8_t> const &_Bytes)
		{
			m_Bytes.insert(m_Bytes.end(), _Bytes.begin(), _Bytes.end());
			return *this;
		}
	};

	// Section lists and values, each as its bytes.
	using CBytes = std::vector<std::uint8_t>;

	// A section list: a 32-bit count, then the sections back to back; an empty list is just a zero
	// count.
	CBytes fg_List(std::vector<CBytes> const &_Sections)
	{
		CWriter Writer;
		Writer.f_U32(std::uint32_t(_Sections.size()));
		for (auto const &Section : _Sections)
			Writer.f_Append(Section);
		return Writer.m_Bytes;
	}
	// Section kinds as written here: 0 text, 1 condition, 2 nested list.
	CBytes fg_Text(std::string const &_Text)
	{
		return CWriter().f_U32(0).f_Str(_Text).m_Bytes;
	}
	// Operands first, then the two branch lists, the operator last.
	CBytes fg_Condition(CBytes const &_A, CBytes const &_B, CBytes const &_Then, CBytes const &_Else, std::uint32_t _Operator)
	{
		return CWriter().f_U32(1).f_Append(_A).f_Append(_B).f_Append(_Then).f_Append(_Else).f_U32(_Operator).m_Bytes;
	}
	CBytes fg_Nested(CBytes const &_List)
	{
		return CWriter().f_U32(2).f_Append(_List).m_Bytes;
	}
	// Value kinds: 0 double, 1 integer, 2 text, 3 parameter with its argument index and type.
	CBytes fg_Parameter(std::uint32_t _Index, std::uint32_t _Type)
	{
		return CWriter().f_U32(3).f_U32(_Index).f_U32(_Type).m_Bytes;
	}
	CBytes fg_Int(std::int64_t _Value)
	{
		return CWriter().f_U32(1).f_U64(std::uint64_t(_Value)).m_Bytes;
	}
	// The double's bits are copied unchanged and written as a 64-bit field.
	CBytes fg_Double(double _Value)
	{
		std::uint64_t Bits;
		std::memcpy(&Bits, &_Value, 8);
		return CWriter().f_U32(0).f_U64(Bits).m_Bytes;
	}
	CBytes fg_TextValue(std::string const &_Text)
	{
		return CWriter().f_U32(2).f_Str(_Text).m_Bytes;
	}

	// One entry as stored: key, font, attributes and its compiled section list.
	struct CEntry
	{
		std::string m_Key;
		std::string m_Font;
		std::uint32_t m_Attributes;
		CBytes m_Sections;
	};

	// What follows the entries depends on the stream version: aliases only above 258, dependencies
	// from 258 on, so 257 holds entries alone and 258 entries and dependencies.
	CBytes fg_Implementation(std::uint32_t _Version, std::vector<CEntry> const &_Entries,
		std::vector<std::pair<std::uint32_t, std::uint32_t>> const &_Aliases, std::vector<std::pair<std::uint16_t, std::string>> const &_Dependencies)
	{
		CWriter Writer;
		Writer.f_U32(_Version).f_U32(std::uint32_t(_Entries.size()));
		for (auto const &Entry : _Entries)
			Writer.f_Str(Entry.m_Key).f_Str(Entry.m_Font).f_U32(Entry.m_Attributes).f_Append(Entry.m_Sections);
		if (_Version > 258)
		{
			Writer.f_U32(std::uint32_t(_Aliases.size()));
			for (auto const &[Alias, Target] : _Aliases)
				Writer.f_U32(Alias).f_U32(Target);
		}
		if (_Version >= 258)
		{
			Writer.f_U32(std::uint32_t(_Dependencies.size()));
			for (auto const &[Language, Custom] : _Dependencies)
				Writer.f_U16(Language).f_Str(Custom);
		}
		return Writer.m_Bytes;
	}

	// Source files as binary registry trees under one string table.
	CBytes fg_FormatSection(std::vector<std::pair<std::string, std::string>> const &_Files)
	{
		// Each source is parsed into a tree and its strings collected into one table; the file
		// names are then given the fixed indices 7, 8, ..., which each file record gives before
		// its tree.
		std::vector<NDvk::NRegistry::CRegistry> Trees(_Files.size());
		NRegistryTest::CBinaryWriter Writer;
		for (size_t i = 0; i < _Files.size(); ++i)
		{
			Trees[i].f_ParseStr(CStr(_Files[i].second.c_str()), CStr(_Files[i].first.c_str()));
			Writer.f_Collect(Trees[i]);
		}
		for (size_t i = 0; i < _Files.size(); ++i)
			Writer.m_Indices[_Files[i].first] = std::uint32_t(7 + i);
		// The table is written with one string per collected index, ahead of the file count and
		// the records.
		Writer.f_StringTable(std::uint32_t(Writer.m_Indices.size()));
		Writer.f_U32(std::uint32_t(_Files.size()));
		for (size_t i = 0; i < _Files.size(); ++i)
		{
			Writer.f_U32(std::uint32_t(7 + i));
			Writer.f_Record(Trees[i]);
		}
		return Writer.m_Bytes;
	}

	// The whole file: header, implementation section at 32, format section at the recorded offset.
	CBytes fg_File(CBytes const &_Implementation, CBytes const &_Format, bool _bCompressed, std::uint8_t _IdentityByte, std::uint32_t _Version = 257)
	{
		// Header fields: version, compressed flag, 64-bit format section offset and 16 identity
		// bytes, 32 bytes in all, copied in last because the offset is known only after the
		// implementation section is written.
		NDvk::NStream::CBinaryStreamMemory Memory;
		std::uint8_t Zero[32] = {};
		// Reserves the header's 32 bytes; they are overwritten once the file is assembled.
		Memory.f_FeedBytes(Zero, 32);
		// When compressed, each section becomes its own zlib stream on Memory, completed by
		// f_Close before the next starts.
		auto fSection = [&](CBytes const &_Bytes) {
			if (!_bCompressed)
			{
				Memory.f_FeedBytes(_Bytes.data(), _Bytes.size());
				return;
			}
			CZLibStream Stream;
			Stream.f_Open(Memory, CZLibStream::mc_OpenWrite);
			Stream.f_FeedBytes(_Bytes.data(), _Bytes.size());
			Stream.f_Close();
		};
		fSection(_Implementation);
		// Where the implementation section ends, compressed or not, the format section begins.
		std::uint64_t FormatOffset = std::uint64_t(Memory.f_GetPosition());
		fSection(_Format);
		CWriter Header;
		Header.f_U32(_Version).f_U32(_bCompressed ? 1 : 0).f_U64(FormatOffset);
		for (int i = 0; i < 16; ++i)
			Header.m_Bytes.push_back(_IdentityByte);
		CBytes File(Memory.f_GetData(), Memory.f_GetData() + Memory.f_GetLength());
		std::memcpy(File.data(), Header.m_Bytes.data(), 32);
		return File;
	}

	// Holds the file in a memory stream rewound to 0; an empty file leaves it empty.
	struct CMemoryFile
	{
		NDvk::NStream::CBinaryStreamMemory m_Stream;
		explicit CMemoryFile(CBytes const &_Bytes)
		{
			if (!_Bytes.empty())
				m_Stream.f_FeedBytes(_Bytes.data(), _Bytes.size());
			m_Stream.f_SetPosition(0);
		}
	};

	std::uint8_t const gc_AnyIdentity[16] = {};
	// Position in this table is the translation ID: Hello 0, Files 1, Deep 2; NApp/Quote is not in
	// it.
	std::uint32_t const gc_Table[] = {fg_Hash("NApp/Hello"), fg_Hash("NApp/Files"), fg_Hash("NApp/Deep")};
	CTranslationIDHashes const gc_Hashes{gc_Table, 3};

	// As the tests trace it: with operator 5 Files adds "s" for 3 but not for 1; with operator 2
	// against 1.5 Deep gives ">" for 2.0 and "<=" for 1; with operator 4 Quote gives "is x" for
	// "x" and "not x" for "y".
	std::vector<CEntry> fg_Entries()
	{
		return {
			{"NApp/Hello", "", 0x3FFFFF, fg_List({fg_Text("first")})},
			{"NApp/Files", "Arial", 30u | (2u << 22) | (1u << 30),
				fg_List({fg_Text("{0} file"), fg_Condition(fg_Parameter(0, 0), fg_Int(1), fg_List({fg_Text("s")}), fg_List({}), 5)})},
			{"NApp/Deep", "", 0x3FFFFF,
				fg_List({fg_Nested(fg_List({fg_Text("a"),
					fg_Condition(fg_Parameter(0, 3), fg_Double(1.5), fg_List({fg_Text(">")}), fg_List({fg_Text("<=")}), 2)}))})},
			{"NApp/Quote", "", 0x3FFFFF,
				fg_List({fg_Condition(fg_Parameter(0, 1), fg_TextValue("x"), fg_List({fg_Text("is x")}), fg_List({fg_Text("not x")}), 4)})},
			// A second entry of one key replaces the first one's content.
			{"NApp/Hello", "", 0x3FFFFF, fg_List({fg_Text("Hello {0}!")})},
		};
	}

	// Of the three pairs only the first remains, so the loader reports one alias.
	std::vector<std::pair<std::uint32_t, std::uint32_t>> const gc_Aliases = {
		{fg_Hash("NOld/Hello"), fg_Hash("NApp/Hello")},
		{fg_Hash("NOld/Gone"), 12345},				   // no such entry: dropped
		{fg_Hash("NOld/Hello"), fg_Hash("NApp/Files")}, // the first pair of an alias counts
	};

	// The LanguageID line sets the format's language, and the include under NMore turns
	// Strings.ir's Plain into the key NMore/Plain.
	constexpr char const *mc_MainSource = "LanguageID 0x0809\n"
										  "Digest \"0101010101010101\"\n"
										  "namespace NApp\n{\n"
										  "\tHello \"Hello {0}!\"\n\t{\n\t\t0 text\n\t}\n"
										  "}\n"
										  "namespace NMore\n{\n"
										  "\tInclude \"Strings.ir\"\n"
										  "}\n";
	constexpr char const *mc_StringsSource = "Plain \"Plain text\"\n";

	// The callback pushes arguments into an empty format before translation; the result is
	// returned as std::string.
	std::string fg_Translate(CLanguage const &_Language, std::uint32_t _ID, std::function<void(CFormat &)> const &_fArguments)
	{
		CFormat Arguments("");
		_fArguments(Arguments);
		CStr Result;
		return fg_Std(_Language.f_Translate(Result, _ID, Arguments));
	}

	TEST(LocalizationBinaryLoad, ImplementationReadsEntriesAliasesAndDependencies)
	{
		// The same content has to load both plain and with zlib sections.
		for (bool bCompressed : {false, true})
		{
			auto File = fg_File(fg_Implementation(259, fg_Entries(), gc_Aliases, {{0x0409, ""}, {0x0411, "Med"}}),
				fg_FormatSection({{"MainLocalization.ir", mc_MainSource}}), bCompressed, 0x5A);
			CMemoryFile Memory(File);
			auto pLanguage = fg_LoadBinaryLocalization_Implementation(Memory.m_Stream, gc_AnyIdentity, gc_Hashes);
			ASSERT_TRUE(pLanguage) << bCompressed;
			CLanguageImpl const &Language = *pLanguage;

			CStr World("World");
			// ID 0 is NApp/Hello, whose later entry supplies "Hello {0}!".
			EXPECT_EQ(fg_Translate(Language, 0, [&](CFormat &_Arguments) { _Arguments << World; }), "Hello World!");
			std::int32_t One = 1, Three = 3;
			// One and three pick different branches of the condition.
			EXPECT_EQ(fg_Translate(Language, 1, [&](CFormat &_Arguments) { _Arguments << One; }), "1 file");
			EXPECT_EQ(fg_Translate(Language, 1, [&](CFormat &_Arguments) { _Arguments << Three; }), "3 files");
			double Two = 2.0;
			EXPECT_EQ(fg_Translate(Language, 2, [&](CFormat &_Arguments) { _Arguments << Two; }), "a>");
			EXPECT_EQ(fg_Translate(Language, 2, [&](CFormat &_Arguments) { _Arguments << One; }), "a<=");

			// Not in the program's table: no id, still found by key.
			std::uint32_t ID = 0;
			EXPECT_TRUE(Language.f_GetTranslationIDFromKey(ID, "NApp/Quote"));
			EXPECT_EQ(ID, mc_TranslationIDNone);
			// Without an ID, Quote is evaluated straight from its stored sections.
			auto const *pQuote = Language.f_GetEntries().f_FindEqual(fg_Hash("NApp/Quote"));
			ASSERT_TRUE(pQuote);
			CStr X("x"), Y("y"), Result;
			CFormat WithX("");
			WithX << X;
			EXPECT_EQ(fg_Std(NLocalization::COptimizedAst::fs_EvaluateString(pQuote->m_Sections, Result, WithX)), "is x");
			CFormat WithY("");
			WithY << Y;
			EXPECT_EQ(fg_Std(NLocalization::COptimizedAst::fs_EvaluateString(pQuote->m_Sections, Result, WithY)), "not x");

			EXPECT_EQ(Language.f_GetAliasCount(), 1);
			// The kept alias NOld/Hello leads to ID 0, not to Files, which the third pair named.
			EXPECT_TRUE(Language.f_GetTranslationIDFromKey(ID, "NOld/Hello"));
			EXPECT_EQ(ID, 0u);
			EXPECT_FALSE(Language.f_GetTranslationIDFromKey(ID, "NOld/Gone"));

			CLanguageAttributes Attributes;
			Language.f_GetAttributes(1, Attributes);
			EXPECT_EQ(fg_Std(Attributes.m_Font), "Arial");
			EXPECT_EQ(Attributes.m_Attributes, 30u | (2u << 22) | (1u << 30));

			std::uint8_t Digest[16];
			Language.f_GetDigest(Digest);
			// The digest is the header's identity bytes, 0x5A in every position here.
			EXPECT_EQ(Digest[0], 0x5A);
			EXPECT_EQ(Digest[15], 0x5A);
			NDvk::NContainer::TCVector<CTranslationID> Dependencies;
			Language.f_GetDependencies(Dependencies);
			// Both dependency pairs come back in file order; the second has language 0x0411 and
			// the custom part "Med".
			ASSERT_EQ(Dependencies.f_GetLen(), 2);
			EXPECT_EQ(Dependencies[1], (CTranslationID{0x0411, CStr("Med")}));
		}
	}

	TEST(LocalizationBinaryLoad, IdentitiesAndVersions)
	{
		// The header's file version and the implementation section's stream version are set
		// separately.
		auto fFile = [](std::uint32_t _Version, std::uint32_t _StreamVersion, bool _bCompressed) {
			return fg_File(fg_Implementation(_StreamVersion, fg_Entries(), gc_Aliases, {{0x0409, ""}}),
				fg_FormatSection({{"MainLocalization.ir", mc_MainSource}}), _bCompressed, 0x5A, _Version);
		};
		std::uint8_t Same[16], Other[16];
		std::memset(Same, 0x5A, 16);
		std::memset(Other, 0x5A, 16);
		// Other differs from the file's identity in one byte only.
		Other[7] = 0;
		{
			CMemoryFile Memory(fFile(257, 259, true));
			// Both loads use the same stream object, one after the other.
			EXPECT_TRUE(fg_LoadBinaryLocalization_Implementation(Memory.m_Stream, Same, gc_Hashes));
			// A different identity is no error: the caller falls back to another source.
			EXPECT_FALSE(fg_LoadBinaryLocalization_Implementation(Memory.m_Stream, Other, gc_Hashes));
		}
		for (bool bCompressed : {false, true})
		{
			// Header version 258 is refused by both loaders, plain and compressed.
			CMemoryFile Version258(fFile(258, 259, bCompressed));
			EXPECT_EQ(NRegistryTest::fg_Message<NDvk::NException::CException>(
						  [&] { fg_LoadBinaryLocalization_Implementation(Version258.m_Stream, gc_AnyIdentity, gc_Hashes); }),
				"Invalid binary localization format version");
			CLocalizationFormat Format;
			EXPECT_EQ(NRegistryTest::fg_Message<NDvk::NException::CException>([&] { fg_LoadBinaryLocalization_Format(Format, Version258.m_Stream); }),
				"Invalid binary localization format version");
			// Stream version 260 is refused by the implementation loader with a message of its
			// own.
			CMemoryFile Stream260(fFile(257, 260, bCompressed));
			EXPECT_EQ(NRegistryTest::fg_Message<NDvk::NException::CException>(
						  [&] { fg_LoadBinaryLocalization_Implementation(Stream260.m_Stream, gc_AnyIdentity, gc_Hashes); }),
				"Invalid CLanguageImpl stream version");
		}
		// Older streams end earlier: 257 has neither aliases nor dependencies, 258 dependencies only.
		for (std::uint32_t StreamVersion : {257u, 258u})
		{
			// Header version 256 with an older stream version still loads.
			CMemoryFile Memory(fFile(256, StreamVersion, false));
			auto pLanguage = fg_LoadBinaryLocalization_Implementation(Memory.m_Stream, gc_AnyIdentity, gc_Hashes);
			ASSERT_TRUE(pLanguage);
			EXPECT_EQ(pLanguage->f_GetAliasCount(), 0);
			NDvk::NContainer::TCVector<CTranslationID> Dependencies;
			pLanguage->f_GetDependencies(Dependencies);
			EXPECT_EQ(Dependencies.f_GetLen(), StreamVersion == 258 ? 1 : 0);
			CStr Result;
			CFormat None("");
			// With no argument the placeholder stays as written.
			EXPECT_EQ(fg_Std(pLanguage->f_Translate(Result, 0, None)), "Hello {0}!");
		}
	}

	TEST(LocalizationBinaryLoad, FormatSectionRebuildsTheSources)
	{
		for (bool bCompressed : {false, true})
		{
			// The main source is stored second under a longer name; the loaded list names it
			// MainLocalization.ir and puts it first.
			auto File = fg_File(fg_Implementation(259, fg_Entries(), {}, {}),
				fg_FormatSection({{"Strings.ir", mc_StringsSource}, {"ZentaroMainLocalization.ir", mc_MainSource}}), bCompressed, 1);
			CMemoryFile Memory(File);
			CLocalizationFormat Format;
			fg_LoadBinaryLocalization_Format(Format, Memory.m_Stream);
			// 0x0809 comes from the main source's LanguageID line.
			EXPECT_EQ(Format.f_GetTranslationID().m_LanguageID, 0x0809);
			EXPECT_EQ(fg_Std(Format.f_GetText("NMore/Plain")), "Plain text");
			std::vector<std::string> Files;
			for (auto const &Name : Format.f_GetFiles())
				Files.push_back(fg_Std(Name));
			EXPECT_EQ(Files, (std::vector<std::string>{"MainLocalization.ir", "Strings.ir"}));

			// The sources compile into a language of their own.
			CLanguageImpl Compiled(Format, gc_Hashes);
			CStr World("World");
			EXPECT_EQ(fg_Translate(Compiled, 0, [&](CFormat &_Arguments) { _Arguments << World; }), "Hello World!");
		}
		// Without any main file the format loader throws.
		CMemoryFile NoMain(fg_File(fg_Implementation(259, {}, {}, {}), fg_FormatSection({{"Strings.ir", mc_StringsSource}}), true, 1));
		CLocalizationFormat Format;
		EXPECT_EQ(NRegistryTest::fg_Message<NDvk::NException::CException>([&] { fg_LoadBinaryLocalization_Format(Format, NoMain.m_Stream); }),
			"Main file not found in binary localization");
	}

	TEST(LocalizationBinaryLoad, DiskAndVirtualFileInstances)
	{
		auto File = fg_File(fg_Implementation(259, fg_Entries(), gc_Aliases, {}),
			fg_FormatSection({{"MainLocalization.ir", mc_MainSource}, {"Strings.ir", mc_StringsSource}}), true, 3);
		CStr Path = NDvk::NFile::CFile::fs_GetCurrentDirectory() + "/LocalizationBinaryLoadTest.hcl";
		NDvk::NFile::CFile::fs_WriteFile(File.data(), mint(File.size()), Path);
		{
			NDvk::NFile::CFile Disk;
			Disk.f_Open(Path, NDvk::NFile::EFileOpen_Read);
			// Both loaders read the same open file, one after the other.
			auto pLanguage = fg_LoadBinaryLocalization_Implementation(Disk, gc_AnyIdentity, gc_Hashes);
			ASSERT_TRUE(pLanguage);
			CStr Result;
			CFormat None("");
			EXPECT_EQ(fg_Std(pLanguage->f_Translate(Result, 0, None)), "Hello {0}!");
			CLocalizationFormat Format;
			fg_LoadBinaryLocalization_Format(Format, Disk);
			EXPECT_EQ(fg_Std(Format.f_GetText("NApp/Hello")), "Hello {0}!");
		}

		NDvk::NStream::CBinaryStreamMemory Container;
		NDvk::NFile::CVirtualFS FileSystem;
		FileSystem.f_Create(Container, 1024);
		FileSystem.f_CreateDirectory("Translations");
		{
			// The writing stream lives only in this scope, which ends before the file is opened
			// again for reading.
			NDvk::NFile::CBinaryStreamVirtualFSFile Stream;
			FileSystem.f_OpenFile(Stream.m_File, "Translations/0x0411.hcl", 0x8);
			Stream.f_FeedBytes(File.data(), File.size());
		}
		NDvk::NFile::CBinaryStreamVirtualFSFile Stream;
		FileSystem.f_OpenFile(Stream.m_File, "Translations/0x0411.hcl", 0);
		auto pLanguage = fg_LoadBinaryLocalization_Implementation(Stream, gc_AnyIdentity, gc_Hashes);
		ASSERT_TRUE(pLanguage);
		std::uint32_t Hash = 0;
		// An alias resolves to the hash of its target key.
		EXPECT_TRUE(pLanguage->f_GetHashFromKey(Hash, "NOld/Hello"));
		EXPECT_EQ(Hash, fg_Hash("NApp/Hello"));
		// A closed file is refused with the file system's message.
		NDvk::NFile::CBinaryStreamVirtualFSFile Closed;
		EXPECT_EQ(NRegistryTest::fg_Message<NDvk::NFile::CExceptionFile>(
					  [&] { fg_LoadBinaryLocalization_Implementation(Closed, gc_AnyIdentity, gc_Hashes); }),
			"File is not open");
	}

	// Loads both sections; false when a framework exception stopped it (its message in o_Message). Anything else
	// escapes and fails the test.
	bool fg_TryLoad(CBytes const &_File, std::string *o_pMessage = nullptr)
	{
		CMemoryFile Memory(_File);
		try
		{
			auto pLanguage = fg_LoadBinaryLocalization_Implementation(Memory.m_Stream, gc_AnyIdentity, gc_Hashes);
			CLocalizationFormat Format;
			fg_LoadBinaryLocalization_Format(Format, Memory.m_Stream);
			return true;
		}
		catch (NDvk::NException::CException const &_Exception)
		{
			// A null o_pMessage skips the message.
			if (o_pMessage)
				*o_pMessage = fg_Std(_Exception.f_GetErrorStr());
			return false;
		}
	}

	TEST(LocalizationBinaryLoad, CorruptFilesFailWithExceptions)
	{
		auto fMessage = [](CBytes const &_Implementation) {
			CMemoryFile Memory(fg_File(_Implementation, fg_FormatSection({{"MainLocalization.ir", mc_MainSource}}), false, 0));
			return NRegistryTest::fg_Message<NDvk::NException::CException>(
				[&] { fg_LoadBinaryLocalization_Implementation(Memory.m_Stream, gc_AnyIdentity, gc_Hashes); });
		};
		// One entry whose section list has count 1 and section kind 7.
		EXPECT_EQ(fMessage(fg_Implementation(259, {{"K", "", 0, CWriter().f_U32(1).f_U32(7).m_Bytes}}, {}, {})),
			"Invalid section kind 7 in localization stream");
		// A condition whose first operand has value kind 9.
		EXPECT_EQ(fMessage(fg_Implementation(259, {{"K", "", 0, fg_List({fg_Condition(CWriter().f_U32(9).m_Bytes, fg_Int(1), fg_List({}), fg_List({}), 0)})}}, {}, {})),
			"Invalid value kind 9 in localization stream");
		// Counts larger than the data: refused before anything is sized by them.
		EXPECT_EQ(fMessage(CWriter().f_U32(259).f_U32(0xFFFFFFFF).m_Bytes), "Count 4294967295 in stream exceeds the data left");
		// Section list count 0x40000000 with nothing following.
		EXPECT_EQ(fMessage(fg_Implementation(259, {{"K", "", 0, CWriter().f_U32(0x40000000).m_Bytes}}, {}, {})),
			"Count 1073741824 in stream exceeds the data left");
		// Nesting deeper than any compiled string fails instead of exhausting the stack.
		CBytes Deep = fg_List({fg_Text("x")});
		// 200 levels, each a one-section list holding a nested list: deeper than the loader
		// accepts.
		for (int i = 0; i < 200; ++i)
			Deep = fg_List({fg_Nested(Deep)});
		EXPECT_EQ(fMessage(fg_Implementation(259, {{"K", "", 0, Deep}}, {}, {})), "Localization sections in stream nested too deeply");
		CMemoryFile Empty({});
		// An empty file must end in a framework exception; its message is not fixed.
		EXPECT_NE(NRegistryTest::fg_Message<NDvk::NException::CException>(
					  [&] { fg_LoadBinaryLocalization_Implementation(Empty.m_Stream, gc_AnyIdentity, gc_Hashes); }),
			"<no exception>");

		// A format section that names a string the table does not hold.
		CBytes Format = fg_FormatSection({{"MainLocalization.ir", mc_MainSource}});
		Format[Format.size() - 5] = 0xEE; // top byte of the value index of the last node record
		CMemoryFile BadIndex(fg_File(fg_Implementation(259, {}, {}, {}), Format, false, 0));
		CLocalizationFormat Loaded;
		EXPECT_EQ(NRegistryTest::fg_Message<NDvk::NFile::CExceptionFile>([&] { fg_LoadBinaryLocalization_Format(Loaded, BadIndex.m_Stream); }),
			"Invalid string index in stream");

		// Every truncation fails, and every single damaged byte either loads or fails with a framework exception;
		// in compressed sections a damaged byte of the zlib data always fails, and so does a damaged file version.
		for (bool bCompressed : {false, true})
		{
			auto File = fg_File(fg_Implementation(259, fg_Entries(), gc_Aliases, {{0x0409, "A"}}),
				fg_FormatSection({{"MainLocalization.ir", mc_MainSource}, {"Strings.ir", mc_StringsSource}}), bCompressed, 0);
			std::string Message;
			// The intact file must load first, or the failures below would prove nothing.
			ASSERT_TRUE(fg_TryLoad(File, &Message)) << Message;
			// Every prefix, from empty to one byte short.
			for (size_t Length = 0; Length < File.size(); ++Length)
				EXPECT_FALSE(fg_TryLoad(CBytes(File.begin(), File.begin() + std::ptrdiff_t(Length)))) << Length;

			// Reads an 8-byte header field in host order, which matches CWriter's little-endian
			// layout on a little-endian machine.
			auto fU64 = [&](size_t _Offset)
			{
				std::uint64_t Value = 0;
				std::memcpy(&Value, File.data() + _Offset, 8);
				return Value;
			};
			// The zlib data of each section: after its 20-byte header, up to its section size.
			std::vector<std::pair<size_t, size_t>> ZLibData;
			if (bCompressed)
			{
				// Sections start at 32 and at the format offset stored at byte 8.
				for (size_t Start : {size_t(32), size_t(fU64(8))})
					ZLibData.emplace_back(Start + 20, Start + size_t(fU64(Start + 12)));
			}
			auto fMustFail = [&](size_t _i)
			{
				// Bytes 0 to 3 are the file version; any change to them fails.
				if (_i < 4)
					return true;
				for (auto [Begin, End] : ZLibData)
				{
					if (_i >= Begin && _i < End)
						return true;
				}
				return false;
			};
			size_t nMustFail = 0;
			for (size_t i = 0; i < File.size(); ++i)
			{
				CBytes Damaged = File;
				// XOR with the nonzero 0xA5 always gives the byte a different value.
				Damaged[i] ^= 0xA5;
				bool bLoaded = fg_TryLoad(Damaged, &Message);
				if (fMustFail(i))
				{
					++nMustFail;
					EXPECT_FALSE(bLoaded) << "compressed " << bCompressed << " byte " << i;
				}
			}
			// Plain, only the 4 version bytes must fail, hence more than 3; compressed, the zlib
			// data makes up more than half the file.
			EXPECT_GT(nMustFail, bCompressed ? File.size() / 2 : 3);
		}
	}
}
