// Languages compiled from a localization format: texts by translation id, key and hash, old keys as aliases, the
// program's id table, attributes and dependencies, errors collected over all strings; and the debug pseudo-languages
// over a base language handle.
#include "projects/xrcc/source/LocalizationLanguage.h"
#include "projects/xrcc/source/LocalizationPseudoLanguage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
	using namespace NTranslate;
	using NDvk::NStr::CStr;
	using CFormat = CLanguage::CFormat;

	// Copies by length rather than up to a terminating zero, so the whole text is compared.
	std::string fg_Std(CStr const &_Text)
	{
		return std::string(_Text.f_GetStr(), std::size_t(_Text.f_GetLen()));
	}

	// Hash of a key as the language code computes it, used to build the program's table and the
	// expected key order.
	std::uint32_t fg_Hash(char const *_pKey)
	{
		return fg_GetKeyHash(CStr(_pKey));
	}

	// One language file: Hello takes a text parameter and lists old keys with spaces and an empty
	// item between ";;"; Plain and Hello both claim NOld/Shared; Files uses its integer parameter
	// in a condition; Unlisted has no entry in the id table; Wide carries font and layout
	// attributes. The digest string is the bytes 0x00, 0x11, ... 0xFF checked later.
	constexpr char const *mc_Source =
		"LanguageID 0x0809\n"
		"Digest \"00112233445566778899aabbccddeeff\"\n"
		"Dependecies \"0x0409; 0x0411.Med\"\n"
		"namespace NApp\n"
		"{\n"
		"\tHello \"Hello {0}!\"\n"
		"\t{\n\t\t0 text\n\t\t:OldIDs \"NApp/Hi; NOld/Greeting ;;NOld/Shared\"\n\t}\n"
		"\tPlain \"Plain text\"\n"
		"\t{\n\t\t:OldIDs \"NOld/Shared\"\n\t}\n"
		"\tFiles \"{0} file[$0!=1,s]\"\n"
		"\t{\n\t\t0 integer\n\t}\n"
		"\tUnlisted \"Not in the table\"\n"
		"\tWide \"w\"\n"
		"\t{\n\t\t:Fonts \"Arial\"\n\t\t:MaxWidth 30\n\t\t:MaxLines 2\n\t\t:WordWrap 1\n\t}\n"
		"}\n";

	// The source is registered as a file tree under that name and only read by fp_ParseFromFiles,
	// so both calls are needed before the format is used.
	CLocalizationFormat fg_Format(char const *_pSource)
	{
		CLocalizationFormat Format;
		Format.f_AddFileTree("MainLocalization.ir").f_ParseStr(_pSource, "MainLocalization.ir");
		Format.fp_ParseFromFiles();
		return Format;
	}

	// Translation ids: 0 Hello, 1 Plain (but repeated later, so Plain is id 5), 2 Files, 3 a key no string has,
	// 4 Wide, 5 Plain.
	std::uint32_t const gc_Table[] = {fg_Hash("NApp/Hello"), fg_Hash("NApp/Plain"), fg_Hash("NApp/Files"), fg_Hash("NApp/Missing"),
		fg_Hash("NApp/Wide"), fg_Hash("NApp/Plain")};
	// Six entries, so valid translation ids are 0 to 5.
	CTranslationIDHashes const gc_Hashes{gc_Table, 6};

	TEST(LocalizationLanguage, TextsByIdentifierWithArgumentsAndConditions)
	{
		CLanguageImpl Language(fg_Format(mc_Source), gc_Hashes);
		CStr Result;
		{
			// The call works with the string's own format text but the caller's text "outer {}"
			// and argument stay, so formatting afterwards gives "outer World".
			CFormat Arguments("outer {}");
			CStr Name("World");
			Arguments << Name;
			EXPECT_EQ(fg_Std(Language.f_Translate(Result, 0, Arguments)), "Hello World!");
			// The caller's own format text is back after the call.
			EXPECT_STREQ(Arguments.f_GetFormatText(), "outer {}");
			EXPECT_EQ(fg_Std(Arguments.f_GetStr()), "outer World");
		}
		for (std::int32_t Count : {1, 3})
		{
			CFormat Arguments("");
			Arguments << Count;
			CStr Out;
			// The condition "[$0!=1,s]" is false for 1 and true for 3; f_GetFormatString resolves
			// the same condition but leaves the "{0}" item in place.
			EXPECT_EQ(fg_Std(Language.f_Translate(Out, 2, Arguments)), Count == 1 ? "1 file" : "3 files");
			EXPECT_EQ(fg_Std(Language.f_GetFormatString(Out, 2, Arguments)), Count == 1 ? "{0} file" : "{0} files");
		}
		// A single text section is answered by reference without touching the result.
		CFormat None("");
		CStr Untouched("keep");
		// Hello has a single text section, so the stored text comes back and the result object is
		// not written.
		CStr const &Stored = Language.f_GetFormatString(Untouched, 0, None);
		EXPECT_EQ(fg_Std(Stored), "Hello {0}!");
		EXPECT_NE(&Stored, &Untouched);
		EXPECT_EQ(fg_Std(Untouched), "keep");
		// Without arguments the evaluated text is the answer, items left in; a missing argument fails the condition.
		EXPECT_EQ(fg_Std(Language.f_Translate(Result, 2, None)), "{0} file");
		// The repeated hash took the later id; the earlier slot and the id without a string are empty.
		EXPECT_EQ(fg_Std(Language.f_Translate(Result, 5, None)), "Plain text");
		// Id 1 lost its slot to id 5, id 3 names a key no string has, and the third is the no-id
		// value: each gets the shared empty text, leaves the key as it was, sets the hash to 0 and
		// leaves the attributes alone.
		for (std::uint32_t ID : {1u, 3u, mc_TranslationIDNone})
		{
			CStr Out("x");
			EXPECT_EQ(&Language.f_Translate(Out, ID, None), &CLanguage::fs_GetEmptyText()) << ID;
			EXPECT_EQ(&Language.f_GetFormatString(Out, ID, None), &CLanguage::fs_GetEmptyText()) << ID;
			CStr Key("k");
			EXPECT_FALSE(Language.f_GetKeyFromTranslationID(Key, ID));
			EXPECT_EQ(fg_Std(Key), "k");
			std::uint32_t Hash = 7;
			EXPECT_FALSE(Language.f_GetHashFromTranslationID(Hash, ID));
			EXPECT_EQ(Hash, 0u);
			CLanguageAttributes Attributes{CStr("f"), 9};
			Language.f_GetAttributes(ID, Attributes);
			EXPECT_EQ(Attributes.m_Attributes, 9u);
		}
		// An id beyond the program's table is a fault of the caller.
		for (std::uint32_t ID : {6u, 0x7FFFFFFFu})
		{
			// Id 6 equals the table size, the first id out of range, and is rejected by the
			// table's bound check as the large id is.
			EXPECT_THROW(Language.f_Translate(Result, ID, None), NDvk::NContainer::CExceptionListBoundCheck);
			CStr Key;
			EXPECT_THROW(Language.f_GetKeyFromTranslationID(Key, ID), NDvk::NContainer::CExceptionListBoundCheck);
		}
	}

	TEST(LocalizationLanguage, KeysHashesAliasesAttributesAndDependencies)
	{
		CLanguageImpl Language(fg_Format(mc_Source), gc_Hashes);
		// 77 is a marker to show whether a lookup writes the id.
		std::uint32_t ID = 77;
		EXPECT_TRUE(Language.f_GetTranslationIDFromKey(ID, "NApp/Files"));
		EXPECT_EQ(ID, 2u);
		// Old keys, trimmed, and the empty item between two separators.
		for (char const *pOld : {"NApp/Hi", "NOld/Greeting", ""})
		{
			ID = 77;
			EXPECT_TRUE(Language.f_GetTranslationIDFromKey(ID, pOld)) << pOld;
			EXPECT_EQ(ID, 0u) << pOld;
			std::uint32_t Hash = 0;
			// An old key leads to the hash of the current key, and the old key's hash leads back
			// to the current key's name.
			EXPECT_TRUE(Language.f_GetHashFromKey(Hash, pOld));
			EXPECT_EQ(Hash, fg_Hash("NApp/Hello"));
			CStr Key;
			EXPECT_TRUE(Language.f_GetKeyFromHash(Key, fg_Hash(pOld)));
			EXPECT_EQ(fg_Std(Key), "NApp/Hello");
		}
		EXPECT_TRUE(Language.f_GetTranslationIDFromHash(ID, 5381));
		// An old key that two strings claim belongs to the one whose hash is smaller.
		CStr Shared;
		EXPECT_TRUE(Language.f_GetKeyFromHash(Shared, fg_Hash("NOld/Shared")));
		EXPECT_EQ(fg_Std(Shared), fg_Hash("NApp/Hello") < fg_Hash("NApp/Plain") ? "NApp/Hello" : "NApp/Plain");
		// A string outside the program's table: found by key and hash, without an id.
		ID = 77;
		EXPECT_TRUE(Language.f_GetTranslationIDFromKey(ID, "NApp/Unlisted"));
		EXPECT_EQ(ID, mc_TranslationIDNone);
		CStr Key;
		EXPECT_TRUE(Language.f_GetKeyFromHash(Key, fg_Hash("NApp/Unlisted")));
		EXPECT_EQ(fg_Std(Key), "NApp/Unlisted");
		// Unknown keys change nothing but the hash, which becomes 0.
		ID = 77;
		EXPECT_FALSE(Language.f_GetTranslationIDFromKey(ID, "NApp/Nothing"));
		EXPECT_EQ(ID, 77u);
		std::uint32_t Hash = 1;
		EXPECT_FALSE(Language.f_GetHashFromKey(Hash, "NApp/Nothing"));
		EXPECT_EQ(Hash, 0u);
		EXPECT_TRUE(Language.f_GetHashFromTranslationID(Hash, 4));
		EXPECT_EQ(Hash, fg_Hash("NApp/Wide"));

		// f_GetKeys appends to the list, so "first" stays in front, and the keys follow in
		// ascending hash order, as the sort below rebuilds.
		NDvk::NContainer::TCVector<CStr> Keys;
		Keys.f_Insert(CStr("first"));
		Language.f_GetKeys(Keys);
		std::vector<std::string> Expected = {"NApp/Files", "NApp/Hello", "NApp/Plain", "NApp/Unlisted", "NApp/Wide"};
		std::sort(Expected.begin(), Expected.end(), [](std::string const &_Left, std::string const &_Right) {
			return fg_Hash(_Left.c_str()) < fg_Hash(_Right.c_str());
		});
		Expected.insert(Expected.begin(), "first");
		std::vector<std::string> Got;
		for (auto const &Text : Keys)
			Got.push_back(fg_Std(Text));
		EXPECT_EQ(Got, Expected);

		CLanguageAttributes Attributes;
		Language.f_GetAttributes(4, Attributes);
		EXPECT_EQ(fg_Std(Attributes.m_Font), "Arial");
		// MaxWidth 30 sits in the low bits, MaxLines 2 from bit 22 and word wrap at bit 30, the
		// same layout the layout test packs by hand.
		EXPECT_EQ(Attributes.m_Attributes, 30u | (2u << 22) | (1u << 30));
		EXPECT_EQ(Attributes.f_GetMaxWidth(), 30);
		EXPECT_EQ(Attributes.f_GetMaxLines(), 2);
		EXPECT_TRUE(Attributes.f_GetWordWrap());
		Language.f_GetAttributes(0, Attributes);
		EXPECT_EQ(fg_Std(Attributes.m_Font), "");
		EXPECT_EQ(Attributes.m_Attributes, mc_DefaultAttributes);
		// A string without attributes has the default value, whose width reads as -1.
		EXPECT_EQ(Attributes.f_GetMaxWidth(), -1);

		std::uint8_t Digest[16];
		Language.f_GetDigest(Digest);
		for (int i = 0; i < 16; ++i)
			EXPECT_EQ(Digest[i], std::uint8_t(i * 0x11));
		NDvk::NContainer::TCVector<CTranslationID> Dependencies;
		// The pre-filled entry must vanish, since the list is replaced rather than appended to.
		Dependencies.f_Insert(CTranslationID{1, CStr()});
		Language.f_GetDependencies(Dependencies);
		ASSERT_EQ(Dependencies.f_GetLen(), 2);
		EXPECT_EQ(Dependencies[0], (CTranslationID{0x0409, CStr()}));
		// "0x0409; 0x0411.Med" is split at ";", trimmed, and the part after "." becomes the second
		// id's suffix.
		EXPECT_EQ(Dependencies[1], (CTranslationID{0x0411, CStr("Med")}));
	}

	TEST(LocalizationLanguage, ParseErrorsOfAllStringsAreThrownTogether)
	{
		// Good parses, Broken has the invalid "==" operator, and Gap uses an index against
		// declared parameters 0 and 2, so the constructor must throw once listing both failing
		// keys.
		auto Format = fg_Format("LanguageID 0x0809\n"
								"namespace N\n{\n"
								"\tGood \"fine\"\n"
								"\tBroken \"[$0 == 1,a]\"\n\t{\n\t\t0 integer\n\t}\n"
								"\tGap \"{2}\"\n\t{\n\t\t0 text\n\t\t2 text\n\t}\n"
								"}\n");
		try
		{
			CLanguageImpl Language(Format, gc_Hashes);
			// Reached only when the constructor did not throw.
			FAIL() << "no exception";
		}
		catch (CParserException const &_Exception)
		{
			EXPECT_EQ(fg_Std(_Exception.f_GetErrorStr()), "Failed to parse localization strings");
			EXPECT_STREQ(_Exception.f_GetFunction(), "NTranslate::CLanguageImpl::CLanguageImpl");
			std::vector<std::string> Keys;
			for (auto const &Error : _Exception.m_Errors)
				Keys.push_back(fg_Std(Error.m_Key));
			// Sorted because the order the errors are collected in is not part of what is checked.
			std::sort(Keys.begin(), Keys.end());
			EXPECT_EQ(Keys, (std::vector<std::string>{"N/Broken", "N/Gap"}));
		}
	}

	// A base language with one text and chosen attributes, for the pseudo-languages.
	class CStubLanguage final : public CLanguage
	{
	public:
		// The text answered for id 0; the layout test changes it before each case.
		CStr m_Text;
		// Copied out for id 0 only; its packed value sets width and lines for the layout cases.
		CLanguageAttributes m_Attributes;

		void f_GetDigest(std::uint8_t (&o_Digest)[16]) const override { std::fill(o_Digest, o_Digest + 16, std::uint8_t(0xAB)); }
		CStr const &f_Translate(CStr &o_Result, std::uint32_t _ID, CFormat &_Arguments) const override
		{
			// Ignores the result and arguments; every id other than 0 gets the shared empty text.
			return _ID == 0 ? m_Text : fs_GetEmptyText();
		}
		CStr const &f_GetFormatString(CStr &o_Result, std::uint32_t _ID, CFormat &_Arguments) const override
		{
			// A fixed answer, so a pseudo-language that passes this call to its base language is
			// recognisable.
			o_Result = "format";
			return o_Result;
		}
		bool f_GetTranslationIDFromHash(std::uint32_t &o_ID, std::uint32_t _Hash) const override { return false; }
		bool f_GetTranslationIDFromKey(std::uint32_t &o_ID, char const *_pKey) const override
		{
			// Every key maps to id 0, so a false answer from a wrapper means it had no base
			// language.
			o_ID = 0;
			return true;
		}
		bool f_GetKeyFromHash(CStr &io_Key, std::uint32_t _Hash) const override { return false; }
		bool f_GetKeyFromTranslationID(CStr &io_Key, std::uint32_t _ID) const override { return false; }
		bool f_GetHashFromKey(std::uint32_t &o_Hash, char const *_pKey) const override { return false; }
		bool f_GetHashFromTranslationID(std::uint32_t &o_Hash, std::uint32_t _ID) const override
		{
			// Id 0 has a fixed hash for the hash pseudo-language; any other id gets 0 and false.
			o_Hash = _ID == 0 ? 0x1234ABCD : 0;
			return _ID == 0;
		}
		void f_GetKeys(NDvk::NContainer::TCVector<CStr> &io_Keys) const override {}
		void f_GetAttributes(std::uint32_t _ID, CLanguageAttributes &io_Attributes) const override
		{
			if (_ID == 0)
				io_Attributes = m_Attributes;
		}
		void f_GetDependencies(NDvk::NContainer::TCVector<CTranslationID> &o_List) const override { o_List.f_Clear(); }
	};

	// Holds the language source and a plain pointer to the stub, which the source owns through its
	// shared pointer, so the tests can change the stub's text and attributes while it is set.
	struct CPseudoFixture
	{
		CLanguageSource m_Source;
		CStubLanguage *m_pStub;

		CPseudoFixture()
		{
			auto pStub = NDvk::NPtr::fg_MakeShared<CStubLanguage>();
			// Taken before the shared pointer is handed over; it stays valid while m_Source keeps
			// the stub.
			m_pStub = pStub.f_Get();
			m_Source.f_Set(NDvk::NPtr::TCSharedPointer<CLanguage>(pStub));
		}
	};

	TEST(LocalizationPseudoLanguage, ArgumentsShowPrefixAndArgumentsOnly)
	{
		CPseudoFixture Fixture;
		CPseudoLanguageArguments Empty(Fixture.m_Source, CStr());
		CPseudoLanguageArguments Japanese(Fixture.m_Source, CStr("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"));
		CStr Result;
		std::int32_t One = 1;
		CStr X("x");
		CFormat Two("");
		Two << One << X;
		// The base text is not shown: the prefix is followed by the arguments in brackets,
		// separated by commas, and a space; an empty prefix leaves only the brackets.
		EXPECT_EQ(fg_Std(Empty.f_Translate(Result, 0, Two)), "[1,x] ");
		EXPECT_EQ(fg_Std(Japanese.f_Translate(Result, 0, Two)), "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E[1,x] ");
		CFormat None("");
		// With no arguments only the prefix appears, with no brackets.
		EXPECT_EQ(fg_Std(Japanese.f_Translate(Result, 0, None)), "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
		CFormat Many("");
		for (int i = 0; i < 16; ++i)
			Many << One;
		// Sixteen arguments are still listed, while a seventeenth turns the answer into the shared
		// empty text.
		EXPECT_EQ(fg_Std(Empty.f_Translate(Result, 0, Many)), "[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1] ");
		Many << One;
		EXPECT_EQ(&Empty.f_Translate(Result, 0, Many), &CLanguage::fs_GetEmptyText());
		// Everything else is the base language's.
		EXPECT_EQ(fg_Std(Empty.f_GetFormatString(Result, 0, None)), "format");
		std::uint8_t Digest[16];
		Empty.f_GetDigest(Digest);
		EXPECT_EQ(Digest[15], 0xAB);
	}

	TEST(LocalizationPseudoLanguage, HashShowsTheKeyHashFromAnOffset)
	{
		CPseudoFixture Fixture;
		// The offset is how many leading hex digits of the key hash to skip.
		CPseudoLanguageHash Full(Fixture.m_Source, 0);
		CPseudoLanguageHash Tail(Fixture.m_Source, 6);
		CPseudoLanguageHash Beyond(Fixture.m_Source, 9);
		CStr Result;
		CFormat None("");
		std::string Digits = fg_Std(Full.f_Translate(Result, 0, None));
		EXPECT_EQ(Digits.size(), 8u);
		EXPECT_EQ(std::stoul(Digits, nullptr, 16), 0x1234ABCDul);
		// The hash has eight hex digits, so offset 6 leaves the last two and offset 9 leaves
		// nothing.
		EXPECT_EQ(fg_Std(Tail.f_Translate(Result, 0, None)), Digits.substr(6));
		// The stub gives hash 0 for id 5, written as eight zeros.
		EXPECT_EQ(fg_Std(Full.f_Translate(Result, 5, None)), "00000000");
		EXPECT_EQ(fg_Std(Beyond.f_Translate(Result, 0, None)), "");

		// A language switch reaches the pseudo-language on its next call; no language at all is "not found".
		Fixture.m_Source.f_Set({});
		// The source now holds no language, so the hash is 0; the key lookup returns false and
		// leaves ID unchanged.
		EXPECT_EQ(fg_Std(Full.f_Translate(Result, 0, None)), "00000000");
		std::uint32_t ID = 5;
		EXPECT_FALSE(Full.f_GetTranslationIDFromKey(ID, "a"));
		EXPECT_EQ(ID, 5u);
	}

	TEST(LocalizationPseudoLanguage, LayoutMarksLinesAndWidths)
	{
		struct CCase
		{
			// The width and line count are packed into the stub's attributes; m_Flag goes to the
			// pseudo-language constructor.
			std::int32_t m_Width;
			std::int32_t m_Lines;
			std::int32_t m_Flag;
			char const *m_pText;
			std::string m_Expected;
		};
		// An empty string filled with "." to width 10 inside angle brackets, checked against the
		// plain form just below.
		std::string const Bar = fg_Std(NDvk::NStr::fg_Format("<{sf.,sz*}>", CStr(), std::int32_t(10)));
		// Per the cases: width -1 marks each line as "<text" plus "XXXXXX>"; a line count of 0
		// keeps the text's lines, a positive one cuts or pads with "<Line XXXXXX>" lines, and -1
		// pads to five. Width 0 with flag 1 and width 30 with flag 0 append "xxx" and pad with
		// "XXX"; width 30 with flag 1 puts the bar in place of each line.
		CCase const Cases[] = {
			{-1, 0, 0, "ab\r\ncd", "<abXXXXXX>\r\n<cdXXXXXX>"},
			{-1, 3, 0, "ab\r\ncd", "<abXXXXXX>\r\n<cdXXXXXX>\r\n<Line XXXXXX>"},
			{-1, 1, 0, "ab\r\ncd", "<abXXXXXX>"},
			{-1, -1, 0, "ab\r\ncd", "<abXXXXXX>\r\n<cdXXXXXX>\r\n<Line XXXXXX>\r\n<Line XXXXXX>\r\n<Line XXXXXX>"},
			// A lone carriage return or line feed ends a line too; an empty line stays a line.
			{-1, 0, 0, "a\rb\n\nc", "<aXXXXXX>\r\n<bXXXXXX>\r\n<XXXXXX>\r\n<cXXXXXX>"},
			{-1, 2, 0, "", "<Line XXXXXX>\r\n<Line XXXXXX>"},
			{0, 0, 1, "ab\ncd", "abxxx\r\ncdxxx"},
			{0, 3, 1, "ab", "abxxx\r\nXXX\r\nXXX"},
			{30, -1, 0, "ab", "abxxx\r\nXXX\r\nXXX\r\nXXX"},
			{30, 2, 0, "ab\ncd\nef", "abxxx\r\ncdxxx"},
			{30, 2, 1, "ab", Bar + "\r\n" + Bar},
			{30, 0, 1, "ab", Bar},
			{30, -1, 1, "ab", Bar + "\r\n" + Bar + "\r\n" + Bar + "\r\n" + Bar + "\r\n" + Bar},
		};
		EXPECT_EQ(Bar, "<" + std::string(10, '.') + ">");
		CPseudoFixture Fixture;
		for (auto const &Case : Cases)
		{
			Fixture.m_pStub->m_Text = CStr(Case.m_pText);
			// Masks the signed values into 22 width bits and 8 line bits from bit 22, so -1
			// becomes all ones in each field.
			Fixture.m_pStub->m_Attributes.m_Attributes =
				(std::uint32_t(Case.m_Width) & 0x3FFFFF) | ((std::uint32_t(Case.m_Lines) & 0xFF) << 22);
			CPseudoLanguageLayout Layout(Fixture.m_Source, Case.m_Flag);
			CStr Result;
			CFormat None("");
			EXPECT_EQ(fg_Std(Layout.f_Translate(Result, 0, None)), Case.m_Expected)
				<< Case.m_Width << " " << Case.m_Lines << " " << Case.m_Flag << " " << Case.m_pText;
			// The unmarked call passes the base text through whatever the attributes are.
			EXPECT_EQ(fg_Std(Layout.f_TranslateUnmarked(Result, 0, None)), Case.m_pText);
		}
	}
}
