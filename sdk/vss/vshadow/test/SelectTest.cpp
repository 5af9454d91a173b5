/*
 * Tests which components VssClient::SelectComponentsForBackup adds, which include and exclude
 * entries it accepts, and how a failed writer status ends CreateSnapshotSet. Each case describes
 * writers to a CTestRequester, runs metadata gathering and selection on a fresh client, and reads
 * back the components the requester recorded as added. Files under m_Here lie on the Windows
 * drive, whose volume is the only one in m_Volumes. Files under m_Elsewhere lie on an unused drive
 * letter, so their volume lookup fails and their components fall outside the set.
 */
#include "sdk/vss/vshadow/test/VssTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NVssTest;

namespace
{
	// Distinct _n give distinct GUIDs through Data1 alone; fg_Writer uses _n for the instance id
	// and 100 + _n for the writer class id, so writer 7 gets fg_Guid(7) and fg_Guid(107), as a
	// test below checks.
	GUID fg_Guid(unsigned _n)
	{
		return GUID{0x11110000u + _n, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
	}
	CTestWriter fg_Writer(unsigned _n, wchar_t const *_pName, std::vector<CTestComponent> _Components)
	{
		return CTestWriter{fg_Guid(_n), fg_Guid(100 + _n), _pName, std::move(_Components), {}};
	}
	// Each component declares exactly one file, so its affected volumes are that file's volume
	// alone.
	CTestComponent fg_Component(wchar_t const *_pLogicalPath, wchar_t const *_pName, std::wstring const &_File, bool _bSelectable = true)
	{
		CTestComponent Component;
		Component.m_LogicalPath = _pLogicalPath;
		Component.m_Name = _pName;
		Component.m_bSelectable = _bSelectable;
		Component.m_Files = {_File};
		return Component;
	}


	class VssSelect : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			m_Here = fg_WindowsDriveRoot() + L"Data";
			// A result of 0 means no free letter, which would leave no path off the snapshot
			// volumes.
			char Missing = fg_FreeDriveLetter();
			ASSERT_NE(0, Missing);
			m_Elsewhere = std::wstring(1, wchar_t(Missing)) + L":\\Elsewhere";
			m_Volumes = {GetUniqueVolumeNameForPath(fg_WindowsDriveRoot())};
		}

		// Runs metadata gathering and selection; the added components as "writer:component path", or the thrown code.
		std::vector<std::wstring> f_Select(std::vector<CTestWriter> const &_Writers, std::vector<std::wstring> const &_Exclude = {},
			std::vector<std::wstring> const &_Include = {}, HRESULT *o_pThrown = nullptr)
		{
			CTestRequester Requester(_Writers);
			VssClient Client;
			Client.CreateBackupComponent(L"");
			// A thrown HRESULT is stored in *o_pThrown when one is asked for, and the components
			// added before the throw are still returned.
			try
			{
				Client.GatherWriterMetadata();
				Client.SelectComponentsForBackup(m_Volumes, _Exclude, _Include);
			}
			catch (HRESULT _Code)
			{
				if (o_pThrown)
					*o_pThrown = _Code;
			}
			std::vector<std::wstring> Added;
			for (auto const &Entry : Requester.m_Added)
			{
				std::wstring Writer;
				for (auto const &Described : _Writers)
				{
					if (Described.m_InstanceId == Entry.m_InstanceId && Described.m_WriterId == Entry.m_WriterId)
						Writer = Described.m_Name;
				}
				// Example: writer Near, logical path Logical and name B give Near:\Logical\B, and
				// an empty logical path gives W:\Sql; an entry matching no described writer gets
				// an empty writer name.
				Added.push_back(Writer + L":" + (Entry.m_LogicalPath.empty() ? L"" : L"\\" + Entry.m_LogicalPath) + L"\\" + Entry.m_Name);
			}
			return Added;
		}

		std::wstring m_Here;
		std::wstring m_Elsewhere;
		std::vector<std::wstring> m_Volumes;
	};

	using CAdded = std::vector<std::wstring>;
}

TEST_F(VssSelect, ComponentSelectionRules)
{
	// In the nested cases Inst's full path \Sql\Inst lies under \Sql, so only Sql is top-level and
	// added; when Inst lies elsewhere Sql goes too, while SqlServer shares only a name prefix with
	// Sql and is added by itself.
	struct
	{
		char const *m_pCase;
		std::vector<CTestWriter> m_Writers;
		CAdded m_Added;
	} const Cases[] = {
		{"writer whose components all lie on other volumes", {fg_Writer(1, L"W", {fg_Component(L"", L"A", m_Elsewhere), fg_Component(L"", L"B", m_Elsewhere)})}, {}},
		{"writer without components", {fg_Writer(1, L"W", {})}, {}},
		{"only the topmost of nested components", {fg_Writer(1, L"W", {fg_Component(L"", L"Sql", m_Here), fg_Component(L"Sql", L"Inst", m_Here)})},
			{L"W:\\Sql"}},
		{"an excluded child excludes its parent", {fg_Writer(1, L"W", {fg_Component(L"", L"Sql", m_Here), fg_Component(L"Sql", L"Inst", m_Elsewhere)})}, {}},
		{"a shared name prefix is no parent", {fg_Writer(1, L"W", {fg_Component(L"", L"Sql", m_Here), fg_Component(L"", L"SqlServer", m_Here)})},
			{L"W:\\Sql", L"W:\\SqlServer"}},
		{"environment variables are expanded before the volume look-up", {fg_Writer(1, L"W", {fg_Component(L"", L"Sys", L"%SystemRoot%\\System32")})},
			{L"W:\\Sys"}},
		{"a top-level component need not be selectable", {fg_Writer(1, L"W", {fg_Component(L"", L"Top", m_Here, false)})}, {L"W:\\Top"}},
		{"a non-selectable child is covered by its parent",
			{fg_Writer(1, L"W", {fg_Component(L"", L"Top", m_Here), fg_Component(L"Top", L"Child", m_Here, false)})}, {L"W:\\Top"}},
		{"an excluded non-selectable top-level component excludes its writer",
			{fg_Writer(1, L"W", {fg_Component(L"", L"Top", m_Elsewhere, false), fg_Component(L"", L"Other", m_Here)})}, {}},
		{"writers are decided one by one",
			{fg_Writer(1, L"Far", {fg_Component(L"", L"A", m_Elsewhere)}), fg_Writer(2, L"Near", {fg_Component(L"Logical", L"B", m_Here)})},
			{L"Near:\\Logical\\B"}},
	};
	for (auto const &Case : Cases)
		EXPECT_EQ(Case.m_Added, f_Select(Case.m_Writers)) << Case.m_pCase;
}

TEST_F(VssSelect, AddedComponentCarriesInstanceThenWriterIdTypeAndNames)
{
	// A two-level logical path shows that fullPath joins it as \Sql\Inst\Db while the added entry
	// keeps the logical path and name apart, without a leading backslash.
	CTestComponent Component = fg_Component(L"Sql\\Inst", L"Db", m_Here);
	Component.m_Type = VSS_CT_DATABASE;
	CTestRequester Requester({fg_Writer(7, L"W", {Component})});
	VssClient Client;
	Client.CreateBackupComponent(L"");
	Client.GatherWriterMetadata();
	Client.SelectComponentsForBackup(m_Volumes, {}, {});
	ASSERT_EQ(1u, Requester.m_Added.size());
	auto const &Added = Requester.m_Added[0];
	EXPECT_TRUE(Added.m_InstanceId == fg_Guid(7));
	EXPECT_TRUE(Added.m_WriterId == fg_Guid(107));
	EXPECT_EQ(VSS_CT_DATABASE, Added.m_Type);
	EXPECT_EQ(L"Sql\\Inst", Added.m_LogicalPath);
	EXPECT_EQ(L"Db", Added.m_Name);
	ASSERT_EQ(1u, Client.m_writerList.size());
	EXPECT_EQ(L"\\Sql\\Inst\\Db", Client.m_writerList[0].components[0].fullPath);
	EXPECT_EQ(Guid2WString(fg_Guid(7)), Client.m_writerList[0].instanceId);
	EXPECT_EQ(Guid2WString(fg_Guid(107)), Client.m_writerList[0].id);
}

TEST_F(VssSelect, ExcludeAndIncludeEntries)
{
	// A fresh writer list for each call; W's Far component lies on the unused drive and is
	// excluded by volume, so W on its own adds only Sql.
	auto fWriters = [&]
	{
		return std::vector<CTestWriter>{
			fg_Writer(1, L"W", {fg_Component(L"", L"Sql", m_Here), fg_Component(L"Sql", L"Inst", m_Here), fg_Component(L"", L"Far", m_Elsewhere)}),
			fg_Writer(2, L"V", {fg_Component(L"", L"Data", m_Here)})};
	};
	// Excluding by name, by instance id and per component.
	EXPECT_EQ(CAdded{L"V:\\Data"}, f_Select(fWriters(), {L"w"}));
	// fg_Guid(2) is V's instance id, so this excludes V and leaves W:\Sql.
	EXPECT_EQ(CAdded{L"W:\\Sql"}, f_Select(fWriters(), {Guid2WString(fg_Guid(2))}));
	// Excluding Inst also excludes its parent Sql, and Far is already off the set, so W adds
	// nothing.
	EXPECT_EQ(CAdded{L"V:\\Data"}, f_Select(fWriters(), {L"W:\\Sql\\Inst"}));

	struct
	{
		std::wstring m_Entry;
		HRESULT m_Thrown;
	} const Includes[] = {
		{L"V", S_OK},
		{L"W:\\Sql", S_OK},
		{L"w:\\sql\\inst", S_OK},                           // covered by its included parent
		{Guid2WString(fg_Guid(101)) + L":\\Sql", S_OK},     // by writer class id
		{L"W", HRESULT(E_INVALIDARG)},                      // one of its components is excluded
		{L"W:\\Far", HRESULT(E_INVALIDARG)},                // an excluded component
		{L"Nobody", HRESULT(E_INVALIDARG)},
	};
	for (auto const &Case : Includes)
	{
		HRESULT Thrown = S_OK;
		CAdded Added = f_Select(fWriters(), {}, {Case.m_Entry}, &Thrown);
		// The narrow message is built from the wide entry one character at a time, which is enough
		// for these plain entries.
		EXPECT_EQ(Case.m_Thrown, Thrown) << std::string(Case.m_Entry.begin(), Case.m_Entry.end());
		// Entries select nothing by themselves.
		EXPECT_EQ(FAILED(Thrown) ? CAdded{} : (CAdded{L"W:\\Sql", L"V:\\Data"}), Added);
	}
}

// Only the nine failed states from identify to post-restore should fail the backup; waiting,
// stable, unknown and backup shut-down states should not.
TEST(VssWriterState, OnlyFailuresFromIdentifyToPostRestoreFailTheBackup)
{
	struct
	{
		VSS_WRITER_STATE m_State;
		bool m_bFails;
	} const Cases[] = {
		{VSS_WS_UNKNOWN, false},
		{VSS_WS_STABLE, false},
		{VSS_WS_WAITING_FOR_FREEZE, false},
		{VSS_WS_WAITING_FOR_THAW, false},
		{VSS_WS_WAITING_FOR_POST_SNAPSHOT, false},
		{VSS_WS_WAITING_FOR_BACKUP_COMPLETE, false},
		{VSS_WS_FAILED_AT_IDENTIFY, true},
		{VSS_WS_FAILED_AT_PREPARE_BACKUP, true},
		{VSS_WS_FAILED_AT_PREPARE_SNAPSHOT, true},
		{VSS_WS_FAILED_AT_FREEZE, true},
		{VSS_WS_FAILED_AT_THAW, true},
		{VSS_WS_FAILED_AT_POST_SNAPSHOT, true},
		{VSS_WS_FAILED_AT_BACKUP_COMPLETE, true},
		{VSS_WS_FAILED_AT_PRE_RESTORE, true},
		{VSS_WS_FAILED_AT_POST_RESTORE, true},
		{VSS_WS_FAILED_AT_BACKUPSHUTDOWN, false},
	};
	for (auto const &Case : Cases)
		EXPECT_EQ(Case.m_bFails, VssWriterStateFailsBackup(Case.m_State)) << int(Case.m_State);
}

TEST_F(VssSelect, FailedSelectedWriterFailsTheSnapshotSet)
{
	wchar_t Temp[MAX_PATH];
	GetTempPathW(MAX_PATH, Temp);
	// The process id keeps the directory apart from other runs; it must be empty at the end, which
	// the last check uses to find snapshot directories left behind.
	std::wstring Scope = std::wstring(Temp) + L"VssSelectScope" + std::to_wstring(GetCurrentProcessId());
	ASSERT_TRUE(CreateDirectoryW(Scope.c_str(), nullptr));

	struct
	{
		char const *m_pCase;
		unsigned m_StatusWriter;
		VSS_WRITER_STATE m_State;
		bool m_bAfterSnapshot;
		HRESULT m_Result;
	} const Cases[] = {
		{"selected writer failed at freeze", 1, VSS_WS_FAILED_AT_FREEZE, true, HRESULT(E_UNEXPECTED)},
		{"selected writer failed at prepare", 1, VSS_WS_FAILED_AT_PREPARE_BACKUP, false, HRESULT(E_UNEXPECTED)},
		{"selected writer failed at identify", 1, VSS_WS_FAILED_AT_IDENTIFY, true, HRESULT(E_UNEXPECTED)},
		{"selected writer failed at post-restore", 1, VSS_WS_FAILED_AT_POST_RESTORE, true, HRESULT(E_UNEXPECTED)},
		{"selected writer failed at backup shutdown", 1, VSS_WS_FAILED_AT_BACKUPSHUTDOWN, true, S_OK},
		{"selected writer waiting", 1, VSS_WS_WAITING_FOR_BACKUP_COMPLETE, true, S_OK},
		{"writer not selected failed at freeze", 2, VSS_WS_FAILED_AT_FREEZE, true, S_OK},
	};
	for (auto const &Case : Cases)
	{
		// Writer 1 (Near) has its component on the set and is selected; writer 2 (Far) lies on the
		// unused drive, so a failure reported for writer 2 must not fail the set.
		CTestRequester Requester({fg_Writer(1, L"Near", {fg_Component(L"", L"A", m_Here)}), fg_Writer(2, L"Far", {fg_Component(L"", L"B", m_Elsewhere)})});
		CVssStandInWriterStatus Status;
		Status.m_InstanceId = fg_Guid(Case.m_StatusWriter);
		Status.m_WriterId = fg_Guid(100 + Case.m_StatusWriter);
		Status.m_Name = L"Writer";
		// The status is queued in either m_StatusAfterSnapshot or m_StatusAfterPrepare, so a
		// failing status is tested both after preparing the backup and after the snapshot.
		Status.m_State = Case.m_State;
		(Case.m_bAfterSnapshot ? Requester.m_Setup.m_StatusAfterSnapshot : Requester.m_Setup.m_StatusAfterPrepare).push_back(Status);

		VssClient Client;
		Client.CreateBackupComponent(L"");
		Client.SetSnapshotScope(Scope);
		HRESULT Result = S_OK;
		try
		{
			Client.CreateSnapshotSet(m_Volumes, L"", {}, {});
		}
		catch (HRESULT _Code)
		{
			Result = _Code;
		}
		EXPECT_EQ(Case.m_Result, Result) << Case.m_pCase;
		// A snapshot set id is expected even when the status check throws, and a passing set
		// yields one device for the one volume in m_Volumes.
		EXPECT_NE(GUID_NULL, Client.m_latestSnapshotSetID) << Case.m_pCase;
		if (SUCCEEDED(Result))
		{
			EXPECT_EQ(1u, Client.GetSnapshotDevices(Client.m_latestSnapshotSetID).size()) << Case.m_pCase;
		}
	}
	EXPECT_TRUE(RemoveDirectoryW(Scope.c_str())) << "a snapshot directory was left in the scope";
}
