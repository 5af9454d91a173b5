// The service's shipped languages: compiled by the build, embedded in the program, rendered with their arguments in
// each language; a folder of translations beside the program overrides them and is followed through its watch.
#include "BackupServiceTranslations.h"

#include "projects/xrcc/source/LocalizationBinaryLoad.h"
#include "projects/xrcc/source/LocalizationTranslationSources.h"
#include "projects/xrcc/source/LocalizationUntranslatedString.h"

#include "dravinkel/file/source/VirtualFSProgram.h"
#include "dravinkel/file/test/FileTestSupport.h"
#include "dravinkel/stream/source/BinaryStreamMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

namespace
{
	using namespace NTranslate;
	using NDvk::NStr::CStr;
	using NFileTest::fg_Std;
	namespace NMessages = NTranslationID::NLocalize::NClient::NGui::NIntegrationShared::NMessages;

	// Wraps message _ID with one argument in an untranslated string and translates it through
	// _Handle, so each check sees the exact text a caller of that handle would get.
	std::string fg_Render(CLanguageHandle &_Handle, std::uint32_t _ID, char const *_pArgument)
	{
		CUntranslatedString Text;
		CUntranslatedString::fs_Create(Text, std::int32_t(_ID), CStr(_pArgument));
		return fg_Std(Text.f_Translate(_Handle));
	}

	std::string fg_Render(CTranslations &_Translations, std::uint16_t _Language, std::uint32_t _ID, char const *_pArgument)
	{
		// Looks the language up by number with an empty custom id and renders through the handle
		// it returns; the result is used without a check, so the language must resolve.
		return fg_Render(_Translations.f_GetLanguage(CTranslationID{_Language, CStr()})->m_Handle, _ID, _pArgument);
	}

	class BackupServiceTranslations : public NFileTest::CScratchDirectory
	{
	protected:
		// The folder the directory source reads from, inside the scratch directory.
		CStr f_TranslationsFolder() const { return f_Path("Translations"); }

		// Writes _Text at a path relative to the scratch directory after creating each parent
		// directory in turn.
		void f_WriteFile(std::string const &_Path, std::string const &_Text)
		{
			std::string Windows;
			for (size_t i = 0; i < _Path.size(); ++i)
			{
				// Each '/' ends a parent prefix, for example "Translations" and then
				// "Translations/0x0411" for a file two levels down; CreateDirectoryW's result is
				// not checked, so a directory that already exists does not stop the write.
				if (_Path[i] == '/')
					CreateDirectoryW(f_WindowsPath(_Path.substr(0, i).c_str()).f_GetStr(), nullptr);
			}
			f_Create(_Path.c_str(), _Text);
		}

		// A source folder of Japanese whose error report subject reads _pSubject.
		void f_WriteJapaneseSources(char const *_pSubject)
		{
			// The main file names the language, names the language it extends and includes the
			// client file written next.
			f_WriteFile("Translations/0x0411/MainLocalization.ir",
				"\xEF\xBB\xBFLanguageID 0x0411\r\nCustomID \"\"\r\nDigest \"5B1E0C2A9D7F4E3B8A6C1D2E3F405162\"\r\n"
				"Extends\r\n{\r\n\tLanguageID 0x0809\r\n\tCustomID \"\"\r\n}\r\nnamespace NLocalize\r\n{\r\n\tInclude \"QVTLocalizeClient.ir\"\r\n}\r\n");
			// Only ErrorReport is given here, so every other message of this language must come
			// from elsewhere.
			std::string Client = "namespace NClient { namespace NGui { namespace NIntegrationShared { namespace NMessages {\r\n";
			Client += std::string("ErrorReport \"") + _pSubject + "\"\r\n{\r\n:00_Current \"Zentaro {0} Integration Error Report\"\r\n}\r\n}}}}\r\n";
			f_WriteFile("Translations/0x0411/QVTLocalizeClient.ir", Client);
		}
	};

	TEST_F(BackupServiceTranslations, EveryShippedLanguageRendersTheServiceMessages)
	{
		// The sources point at a Translations folder this test never writes, so only the languages
		// embedded in the program take part; 1033 is 0x0409.
		CTranslations Translations(CTranslationID{}, CTranslationID{}, fg_CreateTranslationSources(f_TranslationsFolder()),
			NBackupServiceTranslations::fg_GetTranslationIDHashes(), {}, 1033);

		// The reporter's road: the base handle always shows English (United Kingdom).
		EXPECT_EQ(fg_Render(Translations.m_BaseHandle, NMessages::ErrorReport, "BackupService"), "Zentaro BackupService Integration Error Report");
		EXPECT_EQ(fg_Render(Translations.m_BaseHandle, NMessages::ExceptionOccurredDuringProcessing, "disk full"),
			"An exception occurred during processing. The Error(s) was:\n\ndisk full\n");
		EXPECT_EQ(fg_Render(Translations.m_BaseHandle, NMessages::CannotFindSettings, "C:/Service/BackupServiceSettings"),
			"Cannot find settings file C:/Service/BackupServiceSettings");
		EXPECT_EQ(fg_Render(Translations.m_BaseHandle, NMessages::StartupReport, "BackupService"), "Zentaro BackupService Integration Startup Report");
		EXPECT_EQ(fg_Render(Translations.m_BaseHandle, NMessages::ExceptionOccurredParsingSettings, "line 3"),
			"An exception occurred parsing settings file. The exception was:\n\nline 3\n");

		// Each language is looked up by number and rendered, so the English (United States) and
		// English (United Kingdom) wordings can be told apart.
		EXPECT_EQ(fg_Render(Translations, 0x0409, NMessages::ExceptionOccurredDuringProcessing, "x"),
			"An exception occurred during processing. The error(s) were:\n\nx\n");
		EXPECT_EQ(fg_Render(Translations, 0x0411, NMessages::CannotFindSettings, "a.txt"),
			"\xE8\xA8\xAD\xE5\xAE\x9A\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB a.txt \xE3\x81\x8C\xE8\xA6\x8B\xE3\x81\xA4\xE3\x81\x8B\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93");
		EXPECT_EQ(fg_Render(Translations, 0x0804, NMessages::StartupReport, "BackupService"),
			"Zentaro BackupService \xE9\x9B\x86\xE6\x88\x90\xE5\x90\xAF\xE5\x8A\xA8\xE6\x8A\xA5\xE5\x91\x8A");

		// Language 0 follows the user's interface language (English (United States) under Wine).
		ASSERT_EQ(CTranslations::fs_GetUserDefaultUILanguage(), 0x0409);
		// The second handle resolves to the interface language asserted just above.
		EXPECT_EQ(Translations.m_SecondHandle.f_GetIdentity().m_LanguageID, 0x0409);
		EXPECT_EQ(fg_Render(Translations.m_SecondHandle, NMessages::ExceptionOccurredDuringProcessing, "x"),
			"An exception occurred during processing. The error(s) were:\n\nx\n");

		// Languages the image lacks: the same primary language first, then the main language.
		EXPECT_EQ(Translations.f_GetLanguage(CTranslationID{3081, CStr()})->m_Handle.f_GetIdentity().m_LanguageID, 0x0409);
		// 3081 is 0x0C09, whose primary-language bits 0x09 match 0x0409; 1031 is 0x0407, which
		// matches no shipped primary language and ends on 0x0409, the 1033 given to the
		// constructor.
		EXPECT_EQ(Translations.f_GetLanguage(CTranslationID{1031, CStr()})->m_Handle.f_GetIdentity().m_LanguageID, 0x0409);
		// 0x1004 shares primary language 0x04 with 0x0804, so it renders the same text as 0x0804
		// above.
		EXPECT_EQ(fg_Render(Translations, 0x1004, NMessages::StartupReport, "S"), "Zentaro S \xE9\x9B\x86\xE6\x88\x90\xE5\x90\xAF\xE5\x8A\xA8\xE6\x8A\xA5\xE5\x91\x8A");

		// Nothing in the shipped languages is inconsistent.
		for (auto const &Event : Translations.f_GetPendingEvents())
			EXPECT_EQ(Event.m_Kind, 0u) << fg_Std(Event.m_Message);
	}

	// Reads the compiled Japanese file out of the program image and checks it against both the
	// implementation loader and the format loader, then feeds it damaged copies.
	TEST_F(BackupServiceTranslations, CompiledFilesLoadThroughBothLoadersAndCorruptOnesAreRefused)
	{
		NDvk::NContainer::TCVector<std::uint8_t> Data;
		// A failed read stops the test, because every later step works on these bytes.
		ASSERT_TRUE(NDvk::NFile::fg_ReadProgramFile(CStr("Translations/0x0411.hcl"), Data));
		// Each load gets a fresh memory stream holding a copy of the bytes, positioned at 0.
		auto fStream = [](std::uint8_t const *_pData, mint _Length) {
			auto pStream = NDvk::NPtr::fg_MakeUnique<NDvk::NStream::CBinaryStreamMemory>();
			pStream->f_FeedBytes(_pData, umint(_Length));
			pStream->f_SetPosition(0);
			return pStream;
		};
		std::uint8_t const Any[16] = {};
		auto Hashes = NBackupServiceTranslations::fg_GetTranslationIDHashes();
		{
			auto pStream = fStream(Data.f_GetArray(), Data.f_GetLen());
			// The implementation loader needs the ID hashes so that numeric message IDs map back
			// to keys, as the lookup below checks.
			auto pLanguage = fg_LoadBinaryLocalization_Implementation(*pStream, Any, Hashes);
			ASSERT_TRUE(pLanguage);
			CStr Key;
			EXPECT_TRUE(pLanguage->f_GetKeyFromTranslationID(Key, NMessages::StartupReport));
			EXPECT_EQ(fg_Std(Key), "NLocalize/NClient/NGui/NIntegrationShared/NMessages/StartupReport");
			std::uint8_t Digest[16];
			pLanguage->f_GetDigest(Digest);
			// Only the first and the last of the 16 digest bytes are checked.
			EXPECT_EQ(Digest[0], 0x5B);
			EXPECT_EQ(Digest[15], 0x62);
		}
		{
			auto pStream = fStream(Data.f_GetArray(), Data.f_GetLen());
			CLocalizationFormat Format;
			// The format loader yields the identity, the extended language and the raw option
			// text, placeholders left unfilled.
			fg_LoadBinaryLocalization_Format(Format, *pStream);
			EXPECT_EQ(Format.f_GetTranslationID().m_LanguageID, 0x0411);
			EXPECT_EQ(Format.f_GetExtendsID().m_LanguageID, 0x0809);
			EXPECT_EQ(fg_Std(Format.f_GetOption(CStr("NLocalize/NClient/NGui/NIntegrationShared/NMessages/ErrorReport"), CStr(":00_Current"))),
				"Zentaro {0} Integration Error Report");
		}
		// Truncated in the implementation section, a damaged deflate stream, a newer format version.
		auto fFails = [&](NDvk::NContainer::TCVector<std::uint8_t> const &_Bytes) {
			auto pStream = fStream(_Bytes.f_GetArray(), _Bytes.f_GetLen());
			try
			{
				fg_LoadBinaryLocalization_Implementation(*pStream, Any, Hashes);
			}
			catch (NDvk::NException::CExceptionBase const &_Exception)
			{
				return fg_Std(_Exception.f_GetErrorStr());
			}
			return std::string("<loaded>");
		};
		auto Truncated = Data;
		// Cut to 60 bytes.
		Truncated.f_SetLen(60);
		EXPECT_NE(fFails(Truncated), "<loaded>");
		auto Damaged = Data;
		// Bytes 60 to 89 are XORed with 0x5A, so the data is corrupted while the length stays the
		// same.
		for (mint i = 60; i < 90; ++i)
			Damaged[i] ^= 0x5A;
		EXPECT_NE(fFails(Damaged), "<loaded>");
		auto Newer = Data;
		Newer[0] = 2;
		// The first two bytes read little-endian as 2 + 1 * 256 = 258, and only this case has its
		// exact message checked.
		Newer[1] = 1; // 258
		EXPECT_EQ(fFails(Newer), "Invalid binary localization format version");
	}

	// A watch whose changes the test reports.
	struct CTestWatch final : public ICTranslationDirectoryWatch
	{
		// Points to the test's queue, which must outlive the watch.
		std::deque<std::string> *m_pChanges;
		explicit CTestWatch(std::deque<std::string> &_Changes) : m_pChanges(&_Changes) {}
		// Does nothing: notifications come only from what the test pushes.
		void f_Open(CStr const &_Directory, std::uint32_t _ChangeMask, NDvk::NThread::CEventAutoResetAggregate *_pSignal) override {}
		// Hands out queued paths oldest first, one per call, and reports false once the queue is
		// empty.
		bool f_GetNotification(CStr &o_Path) override
		{
			if (m_pChanges->empty())
				return false;
			o_Path = CStr(m_pChanges->front().c_str());
			m_pChanges->pop_front();
			return true;
		}
	};

	TEST_F(BackupServiceTranslations, TheFolderBesideTheProgramOverridesAndIsFollowed)
	{
		// Written before the translations are built, so the folder already holds Japanese when it
		// is first read.
		f_WriteJapaneseSources("Local {0} report");
		std::deque<std::string> Changes;
		CTranslationSources Sources;
		Sources.f_Insert(CTranslationSourcePointer(NDvk::NPtr::fg_MakeShared<CTranslationSource_ProgramVirtualFS>()));
		Sources.f_Insert(CTranslationSourcePointer(NDvk::NPtr::fg_MakeShared<CTranslationSource_Directory>(f_TranslationsFolder(), false,
			[&]() { return NDvk::NPtr::TCUniquePointer<ICTranslationDirectoryWatch>(NDvk::NPtr::fg_MakeUnique<CTestWatch>(Changes)); })));
		CTranslations Translations(CTranslationID{}, CTranslationID{}, Sources, NBackupServiceTranslations::fg_GetTranslationIDHashes(), {}, 1033);
		NDvk::NThread::CEventAutoResetAggregate Signal;
		Translations.f_SetChangeNotification(&Signal);

		// The same handle reference is rendered after each reload, so the test depends on it
		// staying valid and showing the current text.
		CLanguageHandle &Japanese = Translations.f_GetLanguage(CTranslationID{0x0411, CStr()})->m_Handle;
		EXPECT_EQ(fg_Render(Japanese, NMessages::ErrorReport, "S"), "Local S report");
		// Strings the folder does not translate come from the base language.
		EXPECT_EQ(fg_Render(Japanese, NMessages::StartupReport, "S"), "Zentaro S Integration Startup Report");

		f_WriteJapaneseSources("Changed {0} report");
		// Paths are relative to the Translations folder; the unrelated name in the same batch must
		// not stop the Japanese file from being reloaded.
		Changes.push_back("0x0411/QVTLocalizeClient.ir");
		Changes.push_back("notes.old.txt");
		Translations.f_ProcessChangeNotifications();
		EXPECT_EQ(fg_Render(Japanese, NMessages::ErrorReport, "S"), "Changed S report");

		// Removing the folder gives the language back to the base language.
		NFileTest::fg_RemoveTree(f_WindowsPath("Translations\\0x0411"));
		// The removed language folder is reported by its own name, with no path for the files
		// inside it.
		Changes.push_back("0x0411");
		Translations.f_ProcessChangeNotifications();
		EXPECT_EQ(fg_Render(Japanese, NMessages::ErrorReport, "S"), "Zentaro S Integration Error Report");
	}

	TEST_F(BackupServiceTranslations, TheFolderIsFollowedThroughTheFileChangeWatch)
	{
		CTranslationSources Sources;
		Sources.f_Insert(CTranslationSourcePointer(NDvk::NPtr::fg_MakeShared<CTranslationSource_ProgramVirtualFS>()));
		// No watch factory is given, so real file-system notifications drive the reloads.
		Sources.f_Insert(CTranslationSourcePointer(NDvk::NPtr::fg_MakeShared<CTranslationSource_Directory>(f_TranslationsFolder(), false)));
		CTranslations Translations(CTranslationID{}, CTranslationID{}, Sources, NBackupServiceTranslations::fg_GetTranslationIDHashes(), {}, 1033);
		NDvk::NThread::CEventAutoResetAggregate Signal;
		Translations.f_SetChangeNotification(&Signal);
		CLanguageHandle &Japanese = Translations.f_GetLanguage(CTranslationID{0x0411, CStr()})->m_Handle;
		// Proves the folder text is not yet in use, so a later match can come only from a reload.
		ASSERT_NE(fg_Render(Japanese, NMessages::ErrorReport, "S"), "Local S report");
		// Taken before any change, so the comparison after removal covers everything the reloads
		// did.
		auto const References = Sources[1].f_GetReferenceCount();
		auto fTakeChangesUntil = [&](std::string const &_Expected)
		{
			std::string Text;
			// At most 120 rounds, each waiting on the signal with 500 and then taking pending
			// changes, ending as soon as the expected text shows; the last text is returned so a
			// failure prints what was seen.
			for (int i = 0; i < 120 && Text != _Expected; ++i)
			{
				Signal.f_Wait(500);
				Translations.f_ProcessChangeNotifications();
				Text = fg_Render(Japanese, NMessages::ErrorReport, "S");
			}
			return Text;
		};

		// A language folder written while the program runs replaces the embedded language once its changes are taken;
		// they come in batches of the watch's choosing, so take them until the new text shows (bounded).
		f_WriteJapaneseSources("Local {0} report");
		EXPECT_EQ(fTakeChangesUntil("Local S report"), "Local S report");

		// Removing it gives the language to the base language, and the source is owned as before.
		NFileTest::fg_RemoveTree(f_WindowsPath("Translations\\0x0411"));
		EXPECT_EQ(fTakeChangesUntil("Zentaro S Integration Error Report"), "Zentaro S Integration Error Report");
		EXPECT_EQ(Sources[1].f_GetReferenceCount(), References);
		// Signal is declared after Translations and so is destroyed first; unhooking it here keeps
		// Translations from holding a pointer to a dead event.
		Translations.f_SetChangeNotification(nullptr);
	}

	TEST_F(BackupServiceTranslations, ACompiledFileInTheCurrentDirectoryWinsUnlessBuiltForAnotherBase)
	{
		// A compiled file "Translations/0x0411.hcl" in the current directory: used when built against the same base,
		// otherwise the image's own Japanese is loaded.
		NDvk::NContainer::TCVector<std::uint8_t> English;
		// The compiled base language read from the program image, to be written as Japanese below.
		ASSERT_TRUE(NDvk::NFile::fg_ReadProgramFile(CStr("Translations/0x0809.hcl"), English));
		wchar_t Previous[MAX_PATH];
		GetCurrentDirectoryW(MAX_PATH, Previous);
		// The compiled file written below is found relative to the current directory, which is
		// switched to the scratch directory here.
		ASSERT_TRUE(SetCurrentDirectoryW(mp_Windows.f_GetStr()));
		struct CRestore
		{
			wchar_t const *m_pPath;
			// Restores the previous directory on every exit from the test, including an ASSERT
			// that returns early.
			~CRestore() { SetCurrentDirectoryW(m_pPath); }
		} Restore{Previous};

		// The base language's compiled file standing in for Japanese: same identity, so it is taken.
		f_WriteFile("Translations/0x0411.hcl", std::string(reinterpret_cast<char const *>(English.f_GetArray()), size_t(English.f_GetLen())));
		{
			// The sources point at a folder the test never writes, so only the program image and
			// the file in the current directory compete for Japanese.
			CTranslations Translations(CTranslationID{}, CTranslationID{}, fg_CreateTranslationSources(f_Path("Other")),
				NBackupServiceTranslations::fg_GetTranslationIDHashes(), {}, 1033);
			EXPECT_EQ(fg_Render(Translations, 0x0411, NMessages::ErrorReport, "S"), "Zentaro S Integration Error Report");
		}
		auto Foreign = English;
		// Flipping byte 16 changes the file's identity, so it no longer matches the base the
		// program was built against and the image's own Japanese is used.
		Foreign[16] ^= 0xFF; // identity
		f_WriteFile("Translations/0x0411.hcl", std::string(reinterpret_cast<char const *>(Foreign.f_GetArray()), size_t(Foreign.f_GetLen())));
		{
			CTranslations Translations(CTranslationID{}, CTranslationID{}, fg_CreateTranslationSources(f_Path("Other")),
				NBackupServiceTranslations::fg_GetTranslationIDHashes(), {}, 1033);
			EXPECT_EQ(fg_Render(Translations, 0x0411, NMessages::ErrorReport, "S"), "Zentaro S \xE9\x80\xA3\xE6\x90\xBA\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC\xE3\x83\xAC\xE3\x83\x9D\xE3\x83\xBC\xE3\x83\x88");
		}
	}
}
