#pragma once
// The requester of the volume shadow-copy service: COM set-up, the backup components object, snapshot sets over
// a list of volumes with the writers' components selected, their devices, and their deletion. Every failure is
// thrown as the bare HRESULT; the requester writes nothing to any log. The class is defined across the units
// vssclient (set-up), create, query and delete (snapshot sets), writer (metadata and writer status) and select
// (component selection).
#include "sdk/vss/vshadow/source/comobject.h"
#include "sdk/vss/vshadow/source/util.h"
#include "sdk/vss/vshadow/source/writer.h"

#include <objbase.h>
#include <cguid.h>
#include <vss.h>
#include <vswriter.h>
#include <vsbackup.h>

#include <string>
#include <vector>

// Where the backup components objects come from: the system's service, or the stand-in where the system has none.
struct CVssRequesterApi
{
	HRESULT(WINAPI *m_pCreateBackupComponents)(IVssBackupComponents **) = nullptr;
	void(WINAPI *m_pFreeSnapshotProperties)(VSS_SNAPSHOT_PROP *) = nullptr;
};
// Tests choose the source of backup components objects; a null pointer restores the system's choice.
void VssSetRequesterApiForTest(CVssRequesterApi const *_pApi);
// A new backup components object from the system's service; once that answers that it is unavailable (E_NOTIMPL,
// or no such export), the answer is returned this once and every later object comes from the stand-in.
HRESULT VssCreateBackupComponents(IVssBackupComponents **o_ppBackup);
// Whether the stand-in now serves in place of the system's service.
bool VssIsStandInServing();
// Frees a snapshot property block of the system's service or, with _bStandIn, of the stand-in.
void VssFreeSnapshotPropertiesFor(bool _bStandIn, VSS_SNAPSHOT_PROP *_pProperties);

// The unique volume name of the volume holding a path (Windows form): a local volume's \\?\Volume{GUID}\, a
// cluster shared volume's name, or a network share's root as the shadow-copy service names it (through a backup
// components object of its own, so COM must be set up on the calling thread). Throws the status code of the first
// failing call.
std::wstring GetUniqueVolumeNameForPath(std::wstring const &_Path);

class VssClient
{
public:
	VssClient();
	~VssClient();
	VssClient(VssClient const &) = delete;
	VssClient &operator=(VssClient const &) = delete;

	// COM and its security for the calling thread. The backup keeps the default context and no document: both
	// arguments are ignored.
	void Initialize(DWORD _Context = 0, std::wstring const &_Document = std::wstring());
	void CreateBackupComponent(std::wstring const &_Document);
	void CreateSnapshotSet(std::vector<std::wstring> const &_Volumes, std::wstring const &_DocumentFile,
		std::vector<std::wstring> const &_ExcludedWriters, std::vector<std::wstring> const &_IncludedWriters);
	std::vector<std::wstring> GetSnapshotDevices(VSS_ID const &_SnapshotSetId);
	void DeleteSnapshotSet(VSS_ID const &_SnapshotSetId);
	void WaitAndCheckForAsyncOperation(IVssAsync *_pAsync);

	// Where the stand-in serves: the directory whose files its snapshot holds (the system's service snapshots the
	// whole volume and ignores it), and the exposure of a snapshot set's one snapshot as a directory at a path.
	bool IsStandIn() const;
	void SetSnapshotScope(std::wstring const &_Path);
	void ExposeSnapshotSetLocally(VSS_ID const &_SnapshotSetId, std::wstring const &_Path);

	// Writer metadata, component selection and writer status.
	void GatherWriterMetadata();
	void InitializeWriterMetadata();
	void SelectComponentsForBackup(std::vector<std::wstring> const &_ShadowSourceVolumes, std::vector<std::wstring> const &_ExcludedWritersAndComponents,
		std::vector<std::wstring> const &_IncludedWritersAndComponents);
	void GatherWriterStatus();
	void CheckSelectedWriterStatus();

	// The backup components object (the manager keeps a reference per snapshot, releases this one, and puts a
	// snapshot's own back for its deletion), the last snapshot set started, and the writers of the last gathering.
	CComPtrVss<IVssBackupComponents> m_pVssObject;
	VSS_ID m_latestSnapshotSetID = GUID_NULL;
	std::vector<VssWriter> m_writerList;

private:
	bool m_bCoInitializeCalled = false;
	bool m_bStandIn = false;
	std::wstring m_snapshotScope;

	// Starts one of the object's asynchronous operations and waits for its outcome.
	void fp_StartAndWait(HRESULT (STDMETHODCALLTYPE IVssBackupComponents::*_pStart)(IVssAsync **));
	void AddToSnapshotSet(std::vector<std::wstring> const &_Volumes);
	void PrepareForBackup();
	void DoSnapshotSet();
	// Lists every snapshot once more, as a check that the service answers.
	void QuerySnapshotSet();

	void DiscoverDirectlyExcludedComponents(std::vector<std::wstring> const &_ExcludedWritersAndComponents);
	void DiscoverNonShadowedExcludedComponents(std::vector<std::wstring> const &_ShadowSourceVolumes);
	void DiscoverAllExcludedComponents();
	void DiscoverExcludedWriters();
	void DiscoverExplicitelyIncludedComponents();
	void VerifyExplicitelyIncludedComponent(std::wstring const &_IncludedComponent);
	void VerifyExplicitelyIncludedWriter(std::wstring const &_WriterName);
	void SelectExplicitelyIncludedComponents();
};
