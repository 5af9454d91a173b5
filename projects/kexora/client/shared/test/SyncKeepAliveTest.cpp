// A synchronization step over a long manifest or a full version directory runs inside a completion of the
// connection: it must let the connection keep its server meanwhile.
#include "projects/kexora/client/shared/source/SyncManager.h"
#include "projects/kexora/client/shared/test/ConnectionDriver.h"

#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/platform/CreateDirectory.h"
#include "dravinkel/string/source/Format.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace NDvk;

namespace
{
	constexpr int gc_nEntries = 200;
	// The step calls the keep-alive every 64 items, whatever each item costs.
	constexpr int gc_KeepAliveEvery = 64;

	NStr::CStr fg_UnlistedName(NStr::CStr const &_VersionDirectory, int _i)
	{
		return NStr::fg_Format("{}/u{}.txt", _VersionDirectory, _i);
	}

	int fg_CountUnlisted(NStr::CStr const &_VersionDirectory)
	{
		int nLeft = 0;
		for (int i = 0; i < gc_nEntries; ++i)
			nLeft += GetFileAttributesW(NSys::fg_ToWide(fg_UnlistedName(_VersionDirectory, i)).f_GetStr()) != INVALID_FILE_ATTRIBUTES;
		return nLeft;
	}
}

// One walk per row: creating the listed folders that are missing, and putting aside the local files the manifest
// does not list. Each must call the keep-alive while it is under way.
TEST(SyncKeepAlive, EachLongWalkOfAStepCallsTheKeepAliveByItemCount)
{
	static NKXStandIn::CTestPKI const s_PKI = NKXStandIn::fg_MakeTestPKI();
	struct CCase
	{
		char const *m_pName;
		bool m_bListedFolders;
		bool m_bUnlistedFiles;
	};
	CCase const Cases[] = {
		{"listed folders to create", true, false},
		{"unlisted files to put aside", false, true},
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		NKXStandIn::CScript Script;
		for (int i = 0; Case.m_bListedFolders && i < gc_nEntries; ++i)
		{
			char Path[64];
			std::snprintf(Path, sizeof(Path), "VersionsSDK/Name/F%03d", i);
			Script.m_Files.push_back({Path, {}, CKXC_SyncManifest::EItemFlag_Folder});
		}
		NKXStandIn::CServer Server(Script, s_PKI);
		CConnectionDriver Driver(CConnectionDriver::fs_Settings(s_PKI));
		Driver.f_Connect(Server.f_GetPort());
		ASSERT_TRUE(Driver.f_PumpResults(1));
		Driver.m_Connection.f_RequestSyncManifest(Driver.f_Record());
		ASSERT_TRUE(Driver.f_PumpResults(2));
		ASSERT_EQ(CConnectionDriver::CResult(1, 0), Driver.m_Results[1]);

		wchar_t Temp[MAX_PATH];
		GetTempPathW(MAX_PATH, Temp);
		NStr::CStr Cache =
			NStr::fg_Format("{}SyncKeepAlive.{}.{}", NSys::fg_ConvertStr<NStr::CStr>(NStr::CWStr(Temp)), GetCurrentProcessId(), GetTickCount64());
		Cache.f_Replace("\\", "/");
		NStr::CStr VersionDirectory = Cache + "/VersionsSDK/v1";
		NSys::NFile::fg_CreateDirectoryHelper(VersionDirectory);
		for (int i = 0; Case.m_bUnlistedFiles && i < gc_nEntries; ++i)
			NFile::CFile::fs_WriteStringToFile(fg_UnlistedName(VersionDirectory, i), "x", false);
		int nCalls = 0;
		int nCallsDuringPutAside = 0;
		{
			CKXC_SyncManager Manager(Driver.m_Connection, VersionDirectory, Cache + "/FileCache", Cache + "/OldExes", Cache, false);
			// By default the step pings through the connection.
			EXPECT_FALSE(Manager.m_fKeepAlive.f_IsEmpty());
			Manager.m_fKeepAlive = [&]
			{
				++nCalls;
				int nLeft = Case.m_bUnlistedFiles ? fg_CountUnlisted(VersionDirectory) : 0;
				nCallsDuringPutAside += nLeft > 0 && nLeft < gc_nEntries;
			};
			EXPECT_EQ(CKXC_SyncManager::ESyncResult_UpToDate, Manager.f_Sync());
		}
		EXPECT_GE(nCalls, gc_nEntries / gc_KeepAliveEvery);
		if (Case.m_bUnlistedFiles)
		{
			EXPECT_EQ(0, fg_CountUnlisted(VersionDirectory));
			EXPECT_GE(nCallsDuringPutAside, gc_nEntries / gc_KeepAliveEvery);
		}
		try
		{
			NFile::CFile::fs_DeleteDirectoryRecursive(Cache, true);
		}
		catch (NFile::CExceptionFile const &)
		{
		}
	}
}
