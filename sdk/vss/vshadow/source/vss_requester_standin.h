#pragma once
// A requester stand-in for systems whose volume shadow-copy service is unavailable, behind the same backup
// components interface. A snapshot is a copy, taken at DoSnapshotSet, of the files under the directory given as
// the snapshot's scope; its device is a directory laid out like the volume (the scope at its path below the volume
// root). Snapshots end with DeleteSnapshots or with the release of the object that made them.
#include <objbase.h>
#include <cguid.h>
#include <vss.h>
#include <vswriter.h>
#include <vsbackup.h>

#include <string>
#include <vector>

// The stand-in's own interface beside IVssBackupComponents, {7d3a51c2-94e0-4b6f-8c21-3f0a5e6b9d14}.
struct IVssRequesterStandIn : public IUnknown
{
	// The directory whose files the snapshot of a volume holds.
	virtual HRESULT STDMETHODCALLTYPE SetSnapshotScope(LPCWSTR _pVolumeName, LPCWSTR _pPath) = 0;
};
__CRT_UUID_DECL(IVssRequesterStandIn, 0x7d3a51c2, 0x94e0, 0x4b6f, 0x8c, 0x21, 0x3f, 0x0a, 0x5e, 0x6b, 0x9d, 0x14)
extern IID const IID_IVssRequesterStandIn;

// What tests give a stand-in in place of the machine's writers: their metadata and their status after each phase.
struct CVssStandInWriterStatus
{
	VSS_ID m_InstanceId = GUID_NULL;
	VSS_ID m_WriterId = GUID_NULL;
	std::wstring m_Name;
	VSS_WRITER_STATE m_State = VSS_WS_STABLE;
	HRESULT m_Failure = S_OK;
};
struct CVssStandInComponentAdded
{
	VSS_ID m_InstanceId;
	VSS_ID m_WriterId;
	VSS_COMPONENT_TYPE m_Type;
	std::wstring m_LogicalPath;
	std::wstring m_Name;
};
struct CVssStandInSetup
{
	std::vector<IVssExamineWriterMetadata *> m_Writers; // referenced, AddRef'd by the stand-in
	std::vector<CVssStandInWriterStatus> m_StatusAfterPrepare;
	std::vector<CVssStandInWriterStatus> m_StatusAfterSnapshot;
	// Filled by the stand-in: what AddComponent received.
	std::vector<CVssStandInComponentAdded> *m_pAdded = nullptr;
	// The number of devices each snapshot set reports (1 normally).
	unsigned m_nDevicesPerSet = 1;
};

// A new stand-in object; _pSetup (may be null: no writers) must outlive it.
HRESULT VssCreateStandInBackupComponents(IVssBackupComponents **o_ppBackup, CVssStandInSetup const *_pSetup = nullptr);
void WINAPI VssFreeStandInSnapshotProperties(VSS_SNAPSHOT_PROP *_pProperties);

// Whether a directory is an exposed stand-in snapshot (left behind by a process that ended before its release).
bool VssIsStandInExposure(std::wstring const &_Path);
// Removes such a directory with everything in it; false when it is none or could not be removed.
bool VssRemoveStandInExposure(std::wstring const &_Path);
