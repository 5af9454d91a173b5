// Untranslated strings rendered through a language handle, the message objects' equality and copies, and the
// translation sources' naming rules.
#include "projects/xrcc/source/LocalizationTranslationSources.h"
#include "projects/xrcc/source/LocalizationUntranslatedString.h"

#include "dravinkel/file/source/VirtualFS.h"
#include "dravinkel/stream/source/BinaryStreamMemory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
	using namespace NTranslate;
	using NDvk::NStr::CStr;

	std::string fg_Std(CStr const &_Text)
	{
		return std::string(_Text.f_GetStr(), size_t(_Text.f_GetLen()));
	}

	NDvk::NPtr::TCSharedPointer<CLanguage> fg_Language(char const *_pSource, CTranslationIDHashes _Hashes)
	{
		CLocalizationFormat Format;
		Format.f_AddFileTree(CStr("MainLocalization.ir")).f_ParseStr(CStr(_pSource), CStr("MainLocalization.ir"));
		Format.fp_ParseFromFiles();
		// Parses _pSource as the single file MainLocalization.ir and builds a CLanguageImpl from
		// the resulting format, resolving IDs through _Hashes.
		return NDvk::NPtr::TCSharedPointer<CLanguage>(NDvk::NPtr::fg_MakeShared<CLanguageImpl>(Format, _Hashes));
	}

	struct CLanguages
	{
		// Numbers is ID 0 and Plain is ID 1, by position.
		std::uint32_t m_Table[2] = {fg_GetKeyHash(CStr("NLocalize/Numbers")), fg_GetKeyHash(CStr("NLocalize/Plain"))};
		// m_Table is declared first, so it is initialized before m_Hashes is built over it.
		CTranslationIDHashes m_Hashes{m_Table, 2};
		CLanguageHandle m_Handle{CTranslationID{0x0809, CStr()}};

		void f_Show(char const *_pNumbers, char const *_pPlain)
		{
			// Numbers declares three integer parameters, 0 to 2; Plain declares none.
			std::string Source = std::string("LanguageID 0x0809\nnamespace NLocalize\n{\n\tNumbers \"") + _pNumbers
				+ "\"\n\t{\n\t\t0 integer\n\t\t1 integer\n\t\t2 integer\n\t}\n\tPlain \"" + _pPlain + "\"\n}\n";
			// Puts a freshly parsed language under 0x0809 on the same handle, replacing whatever
			// the handle showed before.
			m_Handle.f_Show(fg_Language(Source.c_str(), m_Hashes), CTranslationID{0x0809, CStr()});
		}
	};

	TEST(LocalizationUntranslatedString, RendersEachKindThroughTheHandle)
	{
		CLanguages Languages;
		Languages.f_Show("{2}, {1}, {0}", "plain");

		CUntranslatedString Empty;
		// A default-constructed string renders as empty text.
		EXPECT_TRUE(Empty.f_Translate(Languages.m_Handle).f_IsEmpty());

		CUntranslatedString ID;
		ID.f_SetID(1);
		EXPECT_EQ(fg_Std(ID.f_Translate(Languages.m_Handle)), "plain");

		CUntranslatedString Numbers;
		CUntranslatedString::fs_Create(Numbers, 0, 2, 5, 7);
		// ID 0 with the arguments 2, 5 and 7: "{2}, {1}, {0}" becomes "7, 5, 2".
		EXPECT_EQ(fg_Std(Numbers.f_Translate(Languages.m_Handle)), "7, 5, 2");

		CUntranslatedString Text;
		Text.f_SetText(CStr("as it is"));
		EXPECT_EQ(fg_Std(Text.f_Translate(Languages.m_Handle)), "as it is");

		CUntranslatedString Function;
		Function.f_SetFunction([](CLanguageHandle &_Handle) { return CStr("from ") + _Handle.f_GetIdentity().f_GetText(); });
		// The function is called with the handle at render time, and the identity text of the
		// handle is "0x0809".
		EXPECT_EQ(fg_Std(Function.f_Translate(Languages.m_Handle)), "from 0x0809");

		// Every render asks the language again.
		Languages.f_Show("{0}+{1}+{2}", "changed");
		EXPECT_EQ(fg_Std(ID.f_Translate(Languages.m_Handle)), "changed");
		// The same objects now read the new texts: "{0}+{1}+{2}" gives "2+5+7".
		EXPECT_EQ(fg_Std(Numbers.f_Translate(Languages.m_Handle)), "2+5+7");

		// Copies are independent.
		CUntranslatedString Copy = Numbers;
		CUntranslatedString::fs_Create(Numbers, 0, 1, 1, 1);
		// Copy was taken before Numbers was re-created, so it still holds 2, 5 and 7.
		EXPECT_EQ(fg_Std(Copy.f_Translate(Languages.m_Handle)), "2+5+7");
		Copy = Function;
		// Assigning a function string changes Copy's kind as well as its content.
		EXPECT_EQ(fg_Std(Copy.f_Translate(Languages.m_Handle)), "from 0x0809");
	}

	TEST(LocalizationUntranslatedString, MessagesCompareByClassIdAndArguments)
	{
		char const First[] = "same";
		char const Second[] = "same";
		TCUntranslatedStringArgs<char const *> A(3, First), B(3, Second), C(3, First);
		// A and B point at two arrays with equal contents, so they differ; A and C share First.
		EXPECT_FALSE(A.f_IsEqual(B)); // pointers by identity
		EXPECT_TRUE(A.f_IsEqual(C));
		TCUntranslatedStringArgs<CStr> D(3, CStr("same")), E(3, CStr("same")), F(4, CStr("same"));
		EXPECT_TRUE(D.f_IsEqual(E)); // texts by content
		// The text is the same, but the translation ID is 4 against 3.
		EXPECT_FALSE(D.f_IsEqual(F));
		// The ID and the characters are the same, but the argument types differ.
		EXPECT_FALSE(D.f_IsEqual(A));
		TCUntranslatedStringArgs<std::int64_t, std::int64_t, std::int64_t> G(3, 1, 2, 3), H(3, 1, 2, 4);
		// Only the last argument differs.
		EXPECT_FALSE(G.f_IsEqual(H));

		NDvk::NPtr::TCUniquePointer<CUntranslatedStringArgs> pSlot;
		G.f_Clone(pSlot);
		// f_Clone writes into the slot, replacing the clone of G.
		H.f_Clone(pSlot); // replaces the first copy
		EXPECT_TRUE(pSlot->f_IsEqual(H));
		EXPECT_EQ(pSlot->f_GetTranslationID(), 3);
	}

	TEST(LocalizationTranslationSources, VirtualFileSystemPathsAndNames)
	{
		NDvk::NStream::CBinaryStreamMemory Memory;
		NDvk::NFile::CVirtualFS VirtualFS;
		VirtualFS.f_Create(Memory, 1024);
		CFileSystemInterface_TranslationVirtualFS FileSystem(VirtualFS);
		FileSystem.f_CreateDirectory(CStr("/x"));
		FileSystem.f_WriteStringToFile(CStr("/x/a.txt"), CStr("a"), false);
		EXPECT_TRUE(FileSystem.f_FileExists(CStr("9F6284715E784CD2825DC4B5E2620745/x/a.txt"), NDvk::NFile::EFileAttrib_File));
		auto Found = FileSystem.f_FindFiles(CStr("/x/*"), NDvk::NFile::EFileAttrib_File, false, false);
		ASSERT_EQ(Found.f_GetLen(), 1);
		// Found paths come back in the form they were written, rooted at /x.
		EXPECT_EQ(fg_Std(Found[0]), "/x/a.txt");

		FileSystem.f_CreateDirectory(CStr("Translations/0x0409.sales"));
		FileSystem.f_CreateDirectory(CStr("Translations/Notes"));
		CTranslationSource_VirtualFS Source(VirtualFS, CStr(), false);
		std::vector<std::string> Listed;
		for (auto const &ID : Source.f_GetTranslations())
			Listed.push_back(fg_Std(ID.f_GetText()));
		// The listing gives "0x0409.sales" first, then "0x0000", and no entry named Notes.
		EXPECT_EQ(Listed, (std::vector<std::string>{"0x0409.sales", "0x0000"}));
		// A custom id follows the language after a dot, and compiled translations end in .hcl
		// under Translations/.
		EXPECT_EQ(fg_Std(CTranslationSource_ProgramVirtualFS::fs_GetCompiledName(CTranslationID{0x0409, CStr("sales")})), "Translations/0x0409.sales.hcl");
		CTranslationSource_Directory Directory(CStr("C:/Program/Translations/"), false, {});
		// The main source sits in a folder named by the id, directly under the root given to the
		// directory source.
		EXPECT_EQ(fg_Std(Directory.f_GetMainSourcePath(CTranslationID{0x0409, CStr("sales")})), "C:/Program/Translations/0x0409.sales/MainLocalization.ir");
		// Without a custom id no dot suffix is added, and the compiled file sits beside the
		// folders.
		EXPECT_EQ(fg_Std(Directory.f_GetCompiledPath(CTranslationID{0x0411, CStr()})), "C:/Program/Translations/0x0411.hcl");
	}
}
