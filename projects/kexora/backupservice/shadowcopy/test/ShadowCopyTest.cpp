#include "projects/kexora/backupservice/shadowcopy/source/ShadowCopy.h"

#include "dravinkel/core/source/FrameworkRuntime.h"
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileFlags.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/file/test/FileTestSupport.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/log/source/Logger.h"
#include "sdk/vss/vshadow/source/vssclient.h"
#include "sdk/vss/vshadow/test/VssTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

using namespace NDvk;
using NFileTest::fg_Std;

namespace
{
	class ShadowCopy : public NFileTest::CScratchDirectory
	{
	protected:
		void SetUp() override
		{
			CScratchDirectory::SetUp();
			// One run-time object and logger for the process, kept to its end: the run-time object owns the memory
			// manager, and blocks allocated under one (COM's, the clock's) outlive a test.
			if (!fg_GetFrameworkRuntime())
				CFrameworkRuntime::fs_SetSingleton(new CFrameworkRuntime(false));
			if (!NLog::fg_GetLogger())
				fg_GetFrameworkRuntime()->f_SetLogObjects(new NLog::CLogger, nullptr, nullptr, nullptr);
			NLog::fg_GetLogger()->f_AddCallback(&fs_Writer, this);
			ASSERT_TRUE(CreateDirectoryW(f_WindowsPath("Data").f_GetStr(), nullptr));
			ASSERT_TRUE(CreateDirectoryW(f_WindowsPath("Data/DB").f_GetStr(), nullptr));
			f_Create("Data/DB/Database.vfs", "old contents");
			f_Create("Data/DB/TransactionLog", "log");
			m_Source = f_Path("Data/DB");
		}
		void TearDown() override
		{
			NLog::fg_GetLogger()->f_RemoveCallback(&fs_Writer, this);
			CScratchDirectory::TearDown();
		}
		static void fs_Writer(void *_pContext, std::uint32_t, NTime::CTime const &, std::uint32_t _Severity, char const *_pMessage,
			char const *const *, mint, char const *const *, mint, NLog::CSourceLocation const *)
		{
			static_cast<ShadowCopy *>(_pContext)->m_Lines.push_back((_Severity == NLog::ESeverity_Error ? "E " : "I ") + std::string(_pMessage));
		}
		size_t f_CountLines(std::string const &_Prefix) const
		{
			size_t n = 0;
			for (auto const &Line : m_Lines)
				n += Line.compare(0, _Prefix.size(), _Prefix) == 0;
			return n;
		}
		std::vector<std::string> f_List(char const *_pName) const
		{
			std::vector<std::string> Names;
			for (auto const &Name : NVssTest::fg_ListDirectory(f_WindowsPath(_pName).f_GetStr()))
				Names.push_back(fg_Std(NSys::fg_ToUTF8(Name.c_str())));
			return Names;
		}

		std::vector<std::string> m_Lines;
		NStr::CStr m_Source;
	};

}

TEST_F(ShadowCopy, SnapshotIsExposedTranslatedKeptAsTakenAndReleasedWithoutTrace)
{
	CVolumeShadowCopyManager Manager;
	NPtr::TCUniquePointer<CVolumeShadowCopy> pSnapshot;
	Manager.f_CreateSnapshot(pSnapshot, m_Source, "");
	ASSERT_TRUE(pSnapshot);
	ASSERT_EQ(fg_Std(m_Source + "/ShadowCopy"), fg_Std(pSnapshot->f_GetExposedRoot())) << ::testing::PrintToString(m_Lines);

	// The set id is logged with its braces, in lower case.
	std::regex const SetLine("I Snapshot set \\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\} created");
	size_t nSetLines = 0;
	for (auto const &Line : m_Lines)
		nSetLines += std::regex_match(Line, SetLine);
	EXPECT_EQ(1u, nSetLines) << ::testing::PrintToString(m_Lines);

	// A live path maps to the same path below the exposed root; the volume root maps to the root itself.
	std::string Source = fg_Std(m_Source);
	std::string Below = Source.substr(3);
	NStr::CStr Translated = pSnapshot->f_TranslatePath(m_Source + "/Database.vfs");
	EXPECT_EQ(Source + "/ShadowCopy/" + Below + "/Database.vfs", fg_Std(Translated));
	EXPECT_EQ(Source + "/ShadowCopy", fg_Std(pSnapshot->f_TranslatePath(NStr::CStr(Source.substr(0, 2).c_str()))));
	// The drive letter's case does not decide whether a path lies on the volume.
	std::string Lower = Source + "/Database.vfs";
	Lower[0] = char(tolower(Lower[0]));
	EXPECT_EQ(fg_Std(Translated), fg_Std(pSnapshot->f_TranslatePath(NStr::CStr(Lower.c_str()))));

	// A file changed after the snapshot keeps its old contents in the snapshot.
	f_Create("Data/DB/Database.vfs", "changed");
	std::string InSnapshot = "Data/DB/ShadowCopy/" + Below + "/Database.vfs";
	EXPECT_EQ("old contents", f_Contents(InSnapshot.c_str()));
	EXPECT_EQ("changed", f_Contents("Data/DB/Database.vfs"));

	pSnapshot.f_Clear();
	EXPECT_EQ((std::vector<std::string>{"Database.vfs", "TransactionLog"}), f_List("Data/DB"));
	EXPECT_EQ(0u, f_CountLines("E ")) << ::testing::PrintToString(m_Lines);
}

// Past the plain form's length limit, the names of a path have short (8.3) aliases that would fit: the snapshot must
// still lay out its copy under the long names, which the translation appends.
TEST_F(ShadowCopy, LongPathWithShortAliasesTranslatesToTheLongNames)
{
	// The long-prefixed form, which takes paths of any length.
	auto fLongForm = [&](std::string const &_Relative)
	{
		std::wstring Windows = L"\\\\?\\" + std::wstring(f_WindowsPath(_Relative.c_str()).f_GetStr());
		std::replace(Windows.begin() + 4, Windows.end(), L'/', L'\\');
		return Windows;
	};
	std::string Relative = "Data/DB";
	while (fg_Std(f_Path(Relative.c_str())).size() < 300)
	{
		Relative += "/Long folder name " + std::string(20, char('a' + Relative.size() % 26));
		ASSERT_TRUE(CreateDirectoryW(fLongForm(Relative).c_str(), nullptr)) << GetLastError();
	}
	f_Create((Relative + "/Database.vfs").c_str(), "long contents");
	NStr::CStr const Source = f_Path(Relative.c_str());
	// The case this guards: the short form is what a conversion allowing short names would take.
	std::wstring const Long = fLongForm(Relative);
	std::vector<wchar_t> Short(32768);
	DWORD const ShortLength = GetShortPathNameW(Long.c_str(), Short.data(), DWORD(Short.size()));
	ASSERT_GT(ShortLength, 0u) << GetLastError();
	ASSERT_LT(ShortLength, 260u) << "no short aliases here: " << fg_Std(NSys::fg_ToUTF8(Short.data()));

	CVolumeShadowCopyManager Manager;
	NPtr::TCUniquePointer<CVolumeShadowCopy> pSnapshot;
	Manager.f_CreateSnapshot(pSnapshot, Source, "");
	ASSERT_TRUE(pSnapshot);
	ASSERT_FALSE(pSnapshot->f_GetExposedRoot().f_IsEmpty()) << ::testing::PrintToString(m_Lines);
	NStr::CStr const Translated = pSnapshot->f_TranslatePath(Source + "/Database.vfs");
	std::string const Expected = fg_Std(Source) + "/ShadowCopy/" + fg_Std(Source).substr(3) + "/Database.vfs";
	EXPECT_EQ(Expected, fg_Std(Translated));
	// The copy lies under the names the translation gives.
	ASSERT_TRUE(NSys::NFile::fg_Exists(Translated, NFile::EFileAttrib_File));
	EXPECT_EQ("long contents", fg_Std(NFile::CFile::fs_ReadStringFromFile(Translated, true)));
	pSnapshot.f_Clear();
	EXPECT_EQ(0u, f_CountLines("E ")) << ::testing::PrintToString(m_Lines);
}

TEST_F(ShadowCopy, UnavailableServiceIsReportedOnceThenTheStandInServes)
{
	// The stand-in takes over once per process: a test before this one may have seen it happen.
	bool const bServingBefore = VssIsStandInServing();
	CVolumeShadowCopyManager Manager;
	for (int i = 0; i < 2; ++i)
	{
		NPtr::TCUniquePointer<CVolumeShadowCopy> pSnapshot;
		Manager.f_CreateSnapshot(pSnapshot, m_Source, "");
		EXPECT_FALSE(pSnapshot->f_GetExposedRoot().f_IsEmpty()) << ::testing::PrintToString(m_Lines);
	}
	// The take-over is no error: one Info line says so. Where the system's service answers, it serves and nothing
	// is reported.
	EXPECT_EQ(VssIsStandInServing() && !bServingBefore ? 1u : 0u,
		f_CountLines("I The Volume Shadow Copy Service is not available: snapshots are made by a stand-in that copies the snapshotted "
					 "directory. The service's answer was: "))
		<< ::testing::PrintToString(m_Lines);
	EXPECT_EQ(0u, f_CountLines("E ")) << ::testing::PrintToString(m_Lines);
	EXPECT_EQ(m_Lines.size(), f_CountLines("I "));
}

TEST_F(ShadowCopy, StaleShadowCopyEntriesAreRemovedFirst)
{
	CVolumeShadowCopyManager Manager;
	// An entry left where a link could not be made, then a snapshot directory left by an ended process.
	f_Create("Data/DB/ShadowCopy", "left behind");
	{
		NPtr::TCUniquePointer<CVolumeShadowCopy> pSnapshot;
		Manager.f_CreateSnapshot(pSnapshot, m_Source, "");
		EXPECT_FALSE(pSnapshot->f_GetExposedRoot().f_IsEmpty()) << ::testing::PrintToString(m_Lines);
	}
	ASSERT_TRUE(CreateDirectoryW(f_WindowsPath("Data/DB/ShadowCopy").f_GetStr(), nullptr));
	f_Create("Data/DB/ShadowCopy/.VssStandInSnapshot", "");
	ASSERT_TRUE(CreateDirectoryW(f_WindowsPath("Data/DB/ShadowCopy/Sub").f_GetStr(), nullptr));
	f_Create("Data/DB/ShadowCopy/Sub/File", "x");
	{
		NPtr::TCUniquePointer<CVolumeShadowCopy> pSnapshot;
		Manager.f_CreateSnapshot(pSnapshot, m_Source, "");
		EXPECT_FALSE(pSnapshot->f_GetExposedRoot().f_IsEmpty()) << ::testing::PrintToString(m_Lines);
	}
	EXPECT_EQ((std::vector<std::string>{"Database.vfs", "TransactionLog"}), f_List("Data/DB"));
}

TEST_F(ShadowCopy, ShadowCopyDirectoryThatCannotBeDeletedStopsBeforeAnySet)
{
	ASSERT_TRUE(CreateDirectoryW(f_WindowsPath("Data/DB/ShadowCopy").f_GetStr(), nullptr));
	f_Create("Data/DB/ShadowCopy/Keep", "mine");
	CVolumeShadowCopyManager Manager;
	NPtr::TCUniquePointer<CVolumeShadowCopy> pSnapshot;
	Manager.f_CreateSnapshot(pSnapshot, m_Source, "");
	ASSERT_TRUE(pSnapshot);
	EXPECT_TRUE(pSnapshot->f_GetExposedRoot().f_IsEmpty());
	std::string Prefix = "E Failed to delete mount point path " + fg_Std(m_Source) + "/ShadowCopy: Windows returned an error from RemoveDirectory(";
	EXPECT_EQ(1u, f_CountLines(Prefix)) << ::testing::PrintToString(m_Lines);
	EXPECT_EQ(0u, f_CountLines("I Snapshot set "));
	pSnapshot.f_Clear();
	// The release tries the deletion once more and leaves the directory as it was.
	EXPECT_EQ(2u, f_CountLines(Prefix));
	EXPECT_EQ("mine", f_Contents("Data/DB/ShadowCopy/Keep"));
}

TEST_F(ShadowCopy, PathOnMissingDriveIsAnErrorLineNotAnEscapingStatusCode)
{
	char Letter = NVssTest::fg_FreeDriveLetter();
	ASSERT_NE(0, Letter);
	NStr::CStr Path = NStr::CStr(std::string(1, Letter).c_str()) + ":/Data/DB";
	CVolumeShadowCopyManager Manager;
	NPtr::TCUniquePointer<CVolumeShadowCopy> pSnapshot;
	EXPECT_NO_THROW(Manager.f_CreateSnapshot(pSnapshot, Path, ""));
	ASSERT_TRUE(pSnapshot);
	EXPECT_TRUE(pSnapshot->f_GetExposedRoot().f_IsEmpty());
	EXPECT_EQ(1u, f_CountLines(std::string("E Failed to create snapshot on volume ") + Letter + ":\\Data\\DB: ")) << ::testing::PrintToString(m_Lines);
	pSnapshot.f_Clear();

	// The volume comparison of a backup run gets a framework exception with the error text.
	EXPECT_EQ(0u, NFileTest::fg_Message<NException::CException>([&] { CVolumeShadowCopyManager::fs_GetUniqueVolumeName(Path); })
		.find(std::string("Could not find the volume of ") + Letter + ":/Data/DB: "));
}

TEST_F(ShadowCopy, FailedOrAmbiguousSetsAreReleasedWithoutTrace)
{
	NVssTest::CTestComponent Component;
	Component.m_Name = L"Db";
	Component.m_Files = {std::wstring(f_WindowsPath("Data").f_GetStr())};
	GUID const Instance{0x1234, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
	std::string const WindowsSource = fg_Std(NSys::fg_ToUTF8(f_WindowsPath("Data\\DB").f_GetStr()));

	struct
	{
		char const *m_pCase;
		bool m_bWriterFailsAtFreeze;
		unsigned m_nDevices;
		std::string m_Error;
	} const Cases[] = {
		{"selected writer fails after the copy was made", true, 1, "E Failed to create snapshot on volume " + WindowsSource + ": "},
		{"two devices in the set", false, 2, "E More than one snapshot created."},
		{"no device in the set", false, 0, "E No snapshot created."},
	};
	for (auto const &Case : Cases)
	{
		m_Lines.clear();
		NVssTest::CTestRequester Requester({NVssTest::CTestWriter{Instance, Instance, L"Writer", {Component}, {}}});
		Requester.m_Setup.m_nDevicesPerSet = Case.m_nDevices;
		if (Case.m_bWriterFailsAtFreeze)
			Requester.m_Setup.m_StatusAfterSnapshot.push_back({Instance, Instance, L"Writer", VSS_WS_FAILED_AT_FREEZE, E_FAIL});
		{
			CVolumeShadowCopyManager Manager;
			NPtr::TCUniquePointer<CVolumeShadowCopy> pSnapshot;
			Manager.f_CreateSnapshot(pSnapshot, m_Source, "");
			EXPECT_TRUE(pSnapshot->f_GetExposedRoot().f_IsEmpty()) << Case.m_pCase;
			EXPECT_EQ(1u, f_CountLines(Case.m_Error)) << Case.m_pCase << ::testing::PrintToString(m_Lines);
			EXPECT_EQ(1u, Requester.m_Added.size()) << Case.m_pCase;
		}
		EXPECT_EQ(1u, f_CountLines("E ")) << Case.m_pCase << ::testing::PrintToString(m_Lines);
		EXPECT_EQ((std::vector<std::string>{"Database.vfs", "TransactionLog"}), f_List("Data/DB")) << Case.m_pCase;
	}
}
