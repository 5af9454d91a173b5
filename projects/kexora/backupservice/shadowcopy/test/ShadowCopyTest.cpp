#include "projects/kexora/backupservice/shadowcopy/source/ShadowCopy.h"

#include "dravinkel/core/source/FrameworkRuntime.h"
#include "dravinkel/file/test/FileTestSupport.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/log/source/Logger.h"
#include "sdk/vss/vshadow/source/vssclient.h"

#include <gtest/gtest.h>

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
			CFrameworkRuntime::fs_SetSingleton(&m_Runtime);
			m_Runtime.f_SetLogObjects(&m_Logger, nullptr, nullptr, nullptr);
			m_Logger.f_AddCallback(&fs_Writer, this);
			ASSERT_TRUE(CreateDirectoryW(f_WindowsPath("Data").f_GetStr(), nullptr));
			ASSERT_TRUE(CreateDirectoryW(f_WindowsPath("Data/DB").f_GetStr(), nullptr));
			f_Create("Data/DB/Database.vfs", "old contents");
			f_Create("Data/DB/TransactionLog", "log");
			m_Source = f_Path("Data/DB");
		}
		void TearDown() override
		{
			m_Runtime.f_SetLogObjects(nullptr, nullptr, nullptr, nullptr);
			CFrameworkRuntime::fs_SetSingleton(nullptr);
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
		// The names in a directory, "." and ".." left out.
		std::vector<std::string> f_List(char const *_pName) const
		{
			std::vector<std::string> Names;
			WIN32_FIND_DATAW Found;
			HANDLE hFind = FindFirstFileW((f_WindowsPath(_pName) + L"\\*").f_GetStr(), &Found);
			if (hFind == INVALID_HANDLE_VALUE)
				return Names;
			do
			{
				std::string Name = fg_Std(NSys::fg_ToUTF8(Found.cFileName));
				if (Name != "." && Name != "..")
					Names.push_back(Name);
			} while (FindNextFileW(hFind, &Found));
			FindClose(hFind);
			return Names;
		}

		CFrameworkRuntime m_Runtime{false};
		NLog::CLogger m_Logger;
		std::vector<std::string> m_Lines;
		NStr::CStr m_Source;
	};

	char fg_FreeDriveLetter()
	{
		DWORD Drives = GetLogicalDrives();
		for (char Letter = 'Q'; Letter <= 'Y'; ++Letter)
		{
			if (!(Drives & (1u << (Letter - 'A'))))
				return Letter;
		}
		return 0;
	}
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

	// A file changed after the snapshot keeps its old contents in the snapshot.
	f_Create("Data/DB/Database.vfs", "changed");
	std::string InSnapshot = "Data/DB/ShadowCopy/" + Below + "/Database.vfs";
	EXPECT_EQ("old contents", f_Contents(InSnapshot.c_str()));
	EXPECT_EQ("changed", f_Contents("Data/DB/Database.vfs"));

	pSnapshot.f_Clear();
	EXPECT_EQ((std::vector<std::string>{"Database.vfs", "TransactionLog"}), f_List("Data/DB"));
	EXPECT_EQ(f_CountLines("E Failed to create backup component: "), f_CountLines("E ")) << ::testing::PrintToString(m_Lines);
}

TEST_F(ShadowCopy, UnavailableServiceIsReportedOnceThenTheStandInServes)
{
	CVolumeShadowCopyManager Manager;
	for (int i = 0; i < 2; ++i)
	{
		NPtr::TCUniquePointer<CVolumeShadowCopy> pSnapshot;
		Manager.f_CreateSnapshot(pSnapshot, m_Source, "");
		EXPECT_FALSE(pSnapshot->f_GetExposedRoot().f_IsEmpty()) << ::testing::PrintToString(m_Lines);
	}
	// Where the system's service answers, it serves and nothing is reported.
	EXPECT_EQ(VssIsStandInServing() ? 1u : 0u, f_CountLines("E Failed to create backup component: ")) << ::testing::PrintToString(m_Lines);
	EXPECT_EQ(m_Lines.size(), f_CountLines("I ") + f_CountLines("E Failed to create backup component: "));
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
	char Letter = fg_FreeDriveLetter();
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
