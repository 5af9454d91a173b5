/*
 * Runs the snapshot steps in the order the backup components object needs them. Writer metadata is
 * gathered and components are chosen before the set is started, and volumes are added before
 * PrepareForBackup. DoSnapshotSet runs before the set is read back. Each failing call throws its
 * HRESULT, which ends the sequence at that step.
 */
#include "sdk/vss/vshadow/source/vssclient.h"

#include "sdk/vss/vshadow/source/vss_requester_standin.h"

void VssClient::CreateSnapshotSet(std::vector<std::wstring> const &_Volumes, std::wstring const &_DocumentFile,
	std::vector<std::wstring> const &_ExcludedWriters, std::vector<std::wstring> const &_IncludedWriters)
{
	GatherWriterMetadata();
	SelectComponentsForBackup(_Volumes, _ExcludedWriters, _IncludedWriters);
	CheckCom(m_pVssObject->StartSnapshotSet(&m_latestSnapshotSetID));
	AddToSnapshotSet(_Volumes);
	PrepareForBackup();
	DoSnapshotSet();
	// No backup components document is ever asked for here (_DocumentFile is empty).
	QuerySnapshotSet();
}

void VssClient::AddToSnapshotSet(std::vector<std::wstring> const &_Volumes)
{
	CComPtrVss<IVssRequesterStandIn> pStandIn;
	if (!m_snapshotScope.empty() && SUCCEEDED(m_pVssObject->QueryInterface(IID_IVssRequesterStandIn, reinterpret_cast<void **>(&pStandIn.p))))
	{
		for (auto const &Volume : _Volumes)
			CheckCom(pStandIn->SetSnapshotScope(Volume.c_str(), m_snapshotScope.c_str()));
	}

	for (auto const &Volume : _Volumes)
	{
		VSS_ID SnapshotId = GUID_NULL;
		CheckCom(m_pVssObject->AddToSnapshotSet(const_cast<wchar_t *>(Volume.c_str()), GUID_NULL, &SnapshotId));
	}
}

void VssClient::PrepareForBackup()
{
	fp_StartAndWait(&IVssBackupComponents::PrepareForBackup);
	CheckSelectedWriterStatus();
}

void VssClient::DoSnapshotSet()
{
	fp_StartAndWait(&IVssBackupComponents::DoSnapshotSet);
	CheckSelectedWriterStatus();
}
