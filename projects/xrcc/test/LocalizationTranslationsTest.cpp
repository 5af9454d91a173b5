// The translation context over sources in a virtual file system in memory: loading along Extends chains, fallbacks,
// debug languages, handles that follow reloaded languages, errors of the chain, out-of-date translations, and
// threads that render while the language is replaced.
#include "projects/xrcc/source/LocalizationTranslationSources.h"
#include "projects/xrcc/source/LocalizationUntranslatedString.h"

#include "dravinkel/file/source/FileFlags.h"
#include "dravinkel/file/source/VirtualFS.h"
#include "dravinkel/stream/source/BinaryStreamMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
	using namespace NTranslate;
	using NDvk::NStr::CStr;

	std::string fg_Std(CStr const &_Text)
	{
		return std::string(_Text.f_GetStr(), size_t(_Text.f_GetLen()));
	}

	template <typename t_FCall>
	std::string fg_Message(t_FCall &&_fCall)
	{
		// Runs the callable and returns the error text of a CExceptionBase it throws, or "<no
		// exception>". Exceptions of other types pass through.
		try
		{
			_fCall();
		}
		catch (NDvk::NException::CExceptionBase const &_Exception)
		{
			return fg_Std(_Exception.f_GetErrorStr());
		}
		return "<no exception>";
	}

	std::string fg_Main(char const *_pLanguage, char const *_pExtends = nullptr, char const *_pExtra = "")
	{
		std::string Text = std::string("LanguageID ") + _pLanguage + "\nCustomID \"\"\n" + _pExtra;
		if (_pExtends)
			Text += std::string("Extends\n{\n\tLanguageID ") + _pExtends + "\n\tCustomID \"\"\n}\n";
		return Text;
	}

	// The base language 0x0809 defines Colour with one text parameter, and Greeting with none.
	char const *const gc_BaseMain = "LanguageID 0x0809\nCustomID \"\"\nnamespace NLocalize\n{\n"
									"\tColour \"colour of {0}\"\n\t{\n\t\t0 text\n\t}\n"
									"\tGreeting \"Hello\"\n"
									"}\n";

	class LocalizationTranslations : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The virtual file system lives in the in-memory stream m_Memory, and the base
			// translation is written before any context exists.
			m_VirtualFS.f_Create(m_Memory, 1024);
			f_Write("Translations/0x0809/MainLocalization.ir", gc_BaseMain);
			std::vector<std::string> Keys = {"NLocalize/Colour", "NLocalize/Greeting"};
			// A key's position in m_Table is the ID passed to CUntranslatedString, so Colour is 0
			// and Greeting is 1.
			for (auto const &Key : Keys)
				m_Table.push_back(fg_GetKeyHash(CStr(Key.c_str())));
			m_pSource = CTranslationSourcePointer(NDvk::NPtr::fg_MakeShared<CTranslationSource_VirtualFS>(m_VirtualFS, CStr(), true));
		}

		void f_Write(std::string const &_Path, std::string const &_Text)
		{
			CFileSystemInterface_TranslationVirtualFS FileSystem(m_VirtualFS);
			CStr Path(_Path.c_str());
			// The parent directory is created first so the file can be written into it.
			FileSystem.f_CreateDirectory(NDvk::NFile::CFile::fs_GetPath(Path));
			FileSystem.f_WriteStringToFile(Path, CStr(_Text.c_str()), true);
		}

		std::string f_Read(std::string const &_Path)
		{
			CFileSystemInterface_TranslationVirtualFS FileSystem(m_VirtualFS);
			return fg_Std(FileSystem.f_ReadStringFromFile(CStr(_Path.c_str()), true));
		}

		NDvk::NPtr::TCUniquePointer<CTranslations> f_Create(CTranslationID const &_Third = {}, CTranslationID const &_Second = {})
		{
			CTranslationSources Sources;
			Sources.f_Insert(m_pSource);
			// _Third is passed before _Second, and every context reads from the single virtual-FS
			// source.
			return NDvk::NPtr::fg_MakeUnique<CTranslations>(_Third, _Second, Sources, CTranslationIDHashes{m_Table.data(), m_Table.size()},
				CTranslations::FValidationCallback(), 1033);
		}

		static std::string fs_Render(CLanguageHandle &_Handle, std::uint32_t _ID, char const *_pArgument = "x")
		{
			CUntranslatedString Text;
			// The ID selects a key by its position in m_Table, and _pArgument fills {0}.
			CUntranslatedString::fs_Create(Text, std::int32_t(_ID), CStr(_pArgument));
			return fg_Std(Text.f_Translate(_Handle));
		}

		static std::string fs_Render(CTranslations &_Translations, CTranslationID const &_ID, std::uint32_t _IDText = 0)
		{
			// f_GetLanguage may load the language from the sources, and may throw when its chain
			// is broken; the text is rendered through the handle it holds.
			return fs_Render(_Translations.f_GetLanguage(_ID)->m_Handle, _IDText);
		}

		static std::vector<std::string> fs_Errors(CTranslations &_Translations)
		{
			std::vector<std::string> Errors;
			for (auto const &Event : _Translations.f_GetPendingEvents())
			{
				// Only events of kind 1 are kept; the out-of-date test reads them as the error
				// messages.
				if (Event.m_Kind == 1)
					Errors.push_back(fg_Std(Event.m_Message));
			}
			return Errors;
		}

		NDvk::NStream::CBinaryStreamMemory m_Memory;
		NDvk::NFile::CVirtualFS m_VirtualFS;
		std::vector<std::uint32_t> m_Table;
		// Declared after m_Memory and m_VirtualFS, so it is destroyed before them.
		CTranslationSourcePointer m_pSource;
	};

	TEST_F(LocalizationTranslations, ChainsFallbacksAndDebugLanguages)
	{
		f_Write("Translations/0x0409/MainLocalization.ir",
			fg_Main("0x0409", "0x0809") + "namespace NLocalize\n{\n\tColour \"color of {0}\"\n\t{\n\t\t:00_Current \"colour of {0}\"\n\t}\n}\n");
		// Canadian English extends American English: what it lacks comes from there, then from the base.
		f_Write("Translations/0x1009/MainLocalization.ir",
			fg_Main("0x1009", "0x0409") + "namespace NLocalize\n{\n\tGreeting \"Hello, eh\"\n}\n");
		// Third asks for 0x0411, which has no files, and second asks for 0x0409.
		auto pTranslations = f_Create(CTranslationID{0x0411, CStr()}, CTranslationID{0x0409, CStr()});
		CTranslations &Translations = *pTranslations;

		// The base handle shows 0x0809, where Colour reads "colour of {0}".
		EXPECT_EQ(fs_Render(Translations.m_BaseHandle, 0), "colour of x");
		EXPECT_EQ(fs_Render(Translations.m_SecondHandle, 0), "color of x");
		// Canadian English has no Colour of its own, so it takes American English's "color"; its
		// Greeting is its own.
		EXPECT_EQ(fs_Render(Translations, CTranslationID{0x1009, CStr()}, 0), "color of x");
		EXPECT_EQ(fs_Render(Translations, CTranslationID{0x1009, CStr()}, 1), "Hello, eh");

		auto fShown = [&](std::uint16_t _Language, char const *_pCustom = "") {
			return Translations.f_GetLanguage(CTranslationID{_Language, CStr(_pCustom)})->m_Handle.f_GetIdentity();
		};
		// Same language with another custom id, same primary language (smallest sublanguage first), main language.
		EXPECT_EQ(fShown(0x0409, "sales"), (CTranslationID{0x0409, CStr()}));
		EXPECT_EQ(fShown(0x0C09), (CTranslationID{0x0409, CStr()}));
		EXPECT_EQ(fShown(0x0407), (CTranslationID{0x0409, CStr()}));
		// There is no 0x0411 translation, so the third handle also shows 0x0409.
		EXPECT_EQ(Translations.m_ThirdHandle.f_GetIdentity(), (CTranslationID{0x0409, CStr()}));

		// Debug languages wrap the base language.
		EXPECT_EQ(fs_Render(Translations, CTranslationID{0xFFFA, CStr()}, 0), "[x] ");
		EXPECT_EQ(fs_Render(Translations, CTranslationID{0xFFFD, CStr()}, 0), "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E[x] ");
		// A custom id on a debug language is placed before the wrapped text.
		EXPECT_EQ(fs_Render(Translations, CTranslationID{0xFFFA, CStr("P")}, 1), "P[x] ");
		char Hash[16];
		// The 0xFFFC language shows the key hash as eight lowercase hex digits.
		std::snprintf(Hash, sizeof(Hash), "%08x", unsigned(fg_GetKeyHash(CStr("NLocalize/Greeting"))));
		EXPECT_EQ(fs_Render(Translations, CTranslationID{0xFFFC, CStr()}, 1), Hash);
		// With custom id "6", the expected text starts at the seventh character, which leaves the
		// last two of the eight digits.
		EXPECT_EQ(fs_Render(Translations, CTranslationID{0xFFFC, CStr("6")}, 1), std::string(Hash + 6));
	}

	TEST_F(LocalizationTranslations, HandlesFollowReloadedAndRemovedLanguages)
	{
		f_Write("Translations/0x0409/MainLocalization.ir", fg_Main("0x0409", "0x0809") + "namespace NLocalize\n{\n\tGreeting \"Hi\"\n}\n");
		auto pTranslations = f_Create();
		CTranslations &Translations = *pTranslations;
		// These references into the context are held across reloads and removal, and the test
		// relies on them staying valid.
		CLanguageHandle &American = Translations.f_GetLanguage(CTranslationID{0x0409, CStr()})->m_Handle;
		CLanguageHandle &Australian = Translations.f_GetLanguage(CTranslationID{0x0C09, CStr()})->m_Handle;
		// 0x0C09 has no files, so it falls back to 0x0409.
		EXPECT_EQ(fs_Render(Australian, 1), "Hi");

		f_Write("Translations/0x0409/MainLocalization.ir", fg_Main("0x0409", "0x0809") + "namespace NLocalize\n{\n\tGreeting \"Howdy\"\n}\n");
		// After the rewrite, f_TranslationChanged makes the context reload 0x0409 from m_pSource.
		Translations.f_TranslationChanged(CTranslationID{0x0409, CStr()}, m_pSource, true);
		// The alias follows the entry it fell back to; the user's-language handle follows its entry.
		EXPECT_EQ(fs_Render(American, 1), "Howdy");
		EXPECT_EQ(fs_Render(Australian, 1), "Howdy");
		EXPECT_EQ(fs_Render(Translations.m_SecondHandle, 1), "Howdy");

		Translations.f_TranslationRemoved(CTranslationID{0x0409, CStr()});
		// After the removal, both handles fall back to the base 0x0809 and its "Hello".
		EXPECT_EQ(fs_Render(American, 1), "Hello");
		EXPECT_EQ(fs_Render(Australian, 1), "Hello");
		EXPECT_EQ(American.f_GetIdentity(), (CTranslationID{0x0809, CStr()}));
	}

	TEST_F(LocalizationTranslations, ChainErrorsNameTheirPlace)
	{
		// 0x0407 and 0x0408 extend each other.
		f_Write("Translations/0x0407/MainLocalization.ir", fg_Main("0x0407", "0x0408"));
		f_Write("Translations/0x0408/MainLocalization.ir", fg_Main("0x0408", "0x0407"));
		// The folder is named 0x0406, but the file declares 0x0409.
		f_Write("Translations/0x0406/MainLocalization.ir", fg_Main("0x0409", "0x0809"));
		// 0x0422 has no files, so the Extends of 0x040B cannot be met.
		f_Write("Translations/0x040b/MainLocalization.ir", fg_Main("0x040B", "0x0422"));
		auto pTranslations = f_Create();
		EXPECT_EQ(fg_Message([&] { pTranslations->f_GetLanguage(CTranslationID{0x0407, CStr()}); }),
			"Translations/0x0408/MainLocalization.ir(5): Recursive reference in translation files");
		EXPECT_EQ(fg_Message([&] { pTranslations->f_GetLanguage(CTranslationID{0x0406, CStr()}); }),
			"Translations/0x0406/MainLocalization.ir(1): Language ID or custom ID in translation file does not agree with file name.");
		EXPECT_EQ(fg_Message([&] { pTranslations->f_GetLanguage(CTranslationID{0x040B, CStr()}); }),
			"Translations/0x040b/MainLocalization.ir(5): Dependant translation not found: " + fg_Std(fg_GetLanguageNativeName(0x0422)));
		// A translation without Extends loads by itself.
		f_Write("Translations/0x0410/MainLocalization.ir", fg_Main("0x0410") + "namespace NLocalize\n{\n\tGreeting \"Ciao\"\n}\n");
		// The assignment destroys the old context, and the new one is built after 0x0410 exists.
		pTranslations = f_Create();
		EXPECT_EQ(fs_Render(*pTranslations, CTranslationID{0x0410, CStr()}, 1), "Ciao");
	}

	TEST_F(LocalizationTranslations, OutOfDateTranslationsAreUpdatedOrReported)
	{
		// The Digest line changes the base text. French records :00_Current "Hi" for Greeting
		// while the base has "Hello", so French is behind the base.
		f_Write("Translations/0x0809/MainLocalization.ir", std::string(gc_BaseMain) + "Digest \"02\"\n");
		std::string French = fg_Main("0x040C", "0x0809") + "namespace NLocalize\n{\n\tGreeting \"Bonjour\"\n\t{\n\t\t:00_Current \"Hi\"\n\t}\n}\n";
		f_Write("Translations/0x040c/MainLocalization.ir", French);

		// A read-only file: reported, shown without the update.
		CFileSystemInterface_TranslationVirtualFS FileSystem(m_VirtualFS);
		FileSystem.f_SetAttributes(CStr("Translations/0x040c/MainLocalization.ir"), NDvk::NFile::EFileAttrib_ReadOnly);
		{
			// This context is destroyed at the end of the block, before the read-only attribute is
			// cleared.
			auto pTranslations = f_Create();
			EXPECT_EQ(fs_Render(*pTranslations, CTranslationID{0x040C, CStr()}, 1), "Bonjour");
			auto Errors = fs_Errors(*pTranslations);
			ASSERT_FALSE(Errors.empty());
			// The first event of kind 1 concerns the read-only file, and its place is written as
			// (0):().
			EXPECT_EQ(Errors[0], "Translations/0x040c/MainLocalization.ir(0):(): All files in translation needs to be checked out to update it to the latest base translation.");
			// The file keeps the exact text written above.
			EXPECT_EQ(f_Read("Translations/0x040c/MainLocalization.ir"), French);
		}

		// Writable: the sources are brought up to date and the translation is loaded from them.
		FileSystem.f_SetAttributes(CStr("Translations/0x040c/MainLocalization.ir"), 0);
		auto pTranslations = f_Create();
		EXPECT_EQ(fs_Render(*pTranslations, CTranslationID{0x040C, CStr()}, 1), "Bonjour");
		// Colour, which French lacks, comes from the base.
		EXPECT_EQ(fs_Render(*pTranslations, CTranslationID{0x040C, CStr()}, 0), "colour of x");
		std::string Updated = f_Read("Translations/0x040c/MainLocalization.ir");
		EXPECT_NE(Updated.find("Greeting \"Bonjour\""), std::string::npos) << Updated;
		// The update keeps the old base text as :00_OldText, records the current base text as
		// :00_Current, and writes the language id in lowercase hex.
		EXPECT_NE(Updated.find(":00_OldText \"Hi\""), std::string::npos) << Updated;
		EXPECT_NE(Updated.find(":00_Current \"Hello\""), std::string::npos) << Updated;
		EXPECT_NE(Updated.find("LanguageID 0x040c"), std::string::npos) << Updated;
		// The new string needs work, the changed one needs an update: both are reported.
		auto Errors = fs_Errors(*pTranslations);
		EXPECT_EQ(std::count_if(Errors.begin(), Errors.end(), [](std::string const &_Error) { return _Error.find("Translation needs to be updated.") != std::string::npos; }), 2) << ::testing::PrintToString(Errors);
	}

	TEST_F(LocalizationTranslations, ThreadsRenderWholeTextsWhileTheLanguageIsReplaced)
	{
		// Odd versions write "first edition" and even versions write "second edition".
		auto fWrite = [&](int _Version) {
			f_Write("Translations/0x0409/MainLocalization.ir",
				fg_Main("0x0409", "0x0809") + "namespace NLocalize\n{\n\tGreeting \"" + (_Version % 2 ? "first edition" : "second edition") + "\"\n}\n");
		};
		fWrite(1);
		auto pTranslations = f_Create();
		// Both readers share this one handle while the main thread replaces the language under it.
		CLanguageHandle &Handle = pTranslations->f_GetLanguage(CTranslationID{0x0409, CStr()})->m_Handle;
		std::atomic<bool> bStop{false};
		std::atomic<int> nBad{0}, nRendered{0};
		std::vector<std::thread> Readers;
		for (int iReader = 0; iReader < 2; ++iReader)
		{
			Readers.emplace_back([&] {
				while (!bStop.load())
				{
					std::string Text = fs_Render(Handle, 1);
					// Any other text, such as an empty or mixed one, counts as bad.
					if (Text != "first edition" && Text != "second edition")
						++nBad;
					++nRendered;
				}
			});
		}
		// Versions 2 to 39 are written, each followed by a reload: 38 replacements in all.
		for (int iVersion = 2; iVersion < 40; ++iVersion)
		{
			fWrite(iVersion);
			pTranslations->f_TranslationChanged(CTranslationID{0x0409, CStr()}, m_pSource, true);
		}
		// Waits until the readers have made at least 100 renders between them, then stops them.
		while (nRendered.load() < 100)
			std::this_thread::yield();
		bStop = true;
		for (auto &Reader : Readers)
			Reader.join();
		EXPECT_EQ(nBad.load(), 0);
		// The last version written, 39, is odd, so the final text is "first edition".
		EXPECT_EQ(fs_Render(Handle, 1), "first edition");
	}
}
