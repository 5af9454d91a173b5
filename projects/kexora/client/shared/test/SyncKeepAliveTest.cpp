// A synchronization step over a long manifest runs inside a completion of the connection: it must let the
// connection keep its server meanwhile.
#include "projects/kexora/client/shared/source/SyncManager.h"
#include "projects/kexora/client/shared/test/ConnectionDriver.h"

#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/platform/CreateDirectory.h"
#include "dravinkel/string/source/Format.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace NDvk;

TEST(SyncKeepAlive, AStepOverManyItemsCallsTheKeepAliveByItemCount)
{
	static NKXStandIn::CTestPKI const s_PKI = NKXStandIn::fg_MakeTestPKI();
	NKXStandIn::CScript Script;
	constexpr int c_nFolders = 200;
	for (int i = 0; i < c_nFolders; ++i)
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
	NStr::CStr Cache = NStr::fg_Format("{}SyncKeepAlive.{}.{}", NSys::fg_ConvertStr<NStr::CStr>(NStr::CWStr(Temp)), GetCurrentProcessId(), GetTickCount64());
	Cache.f_Replace("\\", "/");
	NSys::NFile::fg_CreateDirectoryHelper(Cache);
	int nCalls = 0;
	{
		CKXC_SyncManager Manager(Driver.m_Connection, Cache + "/VersionsSDK/v1", Cache + "/FileCache", Cache + "/OldExes", Cache, false);
		// By default the step pings through the connection.
		EXPECT_FALSE(Manager.m_fKeepAlive.f_IsEmpty());
		Manager.m_fKeepAlive = [&] { ++nCalls; };
		EXPECT_EQ(CKXC_SyncManager::ESyncResult_UpToDate, Manager.f_Sync());
	}
	// Every 64 items, whatever each item costs.
	EXPECT_GE(nCalls, c_nFolders / 64);
	try
	{
		NFile::CFile::fs_DeleteDirectoryRecursive(Cache, true);
	}
	catch (NFile::CExceptionFile const &)
	{
	}
}
