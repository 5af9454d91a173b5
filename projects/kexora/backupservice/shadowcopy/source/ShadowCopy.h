#pragma once
// Snapshots of the volume that holds a directory, exposed through a directory link "ShadowCopy" inside it, with
// live paths translated into the snapshot. Failures of the shadow-copy requester are logged here and leave the
// snapshot unusable; they never reach the caller as the requester's bare status codes.
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/string/source/Str.h"

#include <guiddef.h>

#include <memory>

class VssClient;
struct IVssBackupComponents;

class CVolumeShadowCopyManager;

// One snapshot, owned by the caller of CVolumeShadowCopyManager::f_CreateSnapshot; destroying it releases the
// snapshot and its link. The manager must outlive it.
class CVolumeShadowCopy
{
public:
	~CVolumeShadowCopy();
	CVolumeShadowCopy(CVolumeShadowCopy const &) = delete;
	CVolumeShadowCopy &operator=(CVolumeShadowCopy const &) = delete;

	// The same file under the exposed root, for a framework path on the snapshot's volume (use only when the
	// exposed root is non-empty). Throws CException when the volume of the path cannot be read or the path does not
	// begin with it.
	NDvk::NStr::CStr f_TranslatePath(NDvk::NStr::CStr const &_Path) const;
	// The link's path once the snapshot is usable; empty otherwise.
	NDvk::NStr::CStr const &f_GetExposedRoot() const
	{
		return m_ExposedRoot;
	}
	GUID const &f_GetSnapshotSetID() const
	{
		return m_SnapshotSetID;
	}
	NDvk::NStr::CStr const &f_GetDevice() const
	{
		return m_Device;
	}

	// Made only by the manager (public for the framework heap's construction).
	CVolumeShadowCopy(CVolumeShadowCopyManager *_pManager, NDvk::NStr::CStr const &_SourcePath);

private:
	friend class CVolumeShadowCopyManager;

	CVolumeShadowCopyManager *m_pManager;
	IVssBackupComponents *m_pBackupComponents = nullptr;
	NDvk::NStr::CStr m_SourcePath;
	GUID m_SnapshotSetID;
	NDvk::NStr::CStr m_Device;
	NDvk::NStr::CStr m_ExposedRoot;
};

class CVolumeShadowCopyManager
{
public:
	// Initialises COM on this thread and the requester. Throws CException "Failed to initialize VSS: {}".
	CVolumeShadowCopyManager();
	~CVolumeShadowCopyManager();
	CVolumeShadowCopyManager(CVolumeShadowCopyManager const &) = delete;
	CVolumeShadowCopyManager &operator=(CVolumeShadowCopyManager const &) = delete;

	// Puts a new snapshot of the volume holding _Path into o_pSnapshot and tries to expose it at _Path/ShadowCopy;
	// a failed step is logged and leaves the snapshot unusable (empty exposed root). _Include: "" or a writer (and
	// ":" and a component path) to include.
	void f_CreateSnapshot(NDvk::NPtr::TCUniquePointer<CVolumeShadowCopy> &o_pSnapshot, NDvk::NStr::CStr const &_Path, NDvk::NStr::CStr const &_Include);

	// The unique volume name of the volume holding a framework path, for comparing two paths' volumes. Throws
	// CException with the error text when the volume cannot be named (a missing drive, for example).
	static NDvk::NStr::CWStr fs_GetUniqueVolumeName(NDvk::NStr::CStr const &_Path);
	// _Path joined with "ShadowCopy".
	static NDvk::NStr::CStr fs_GetMountPointPath(NDvk::NStr::CStr const &_Path);

private:
	friend class CVolumeShadowCopy;

	bool fp_DeleteMountPoint(NDvk::NStr::CStr const &_Path);
	void fp_ReleaseBackupComponent();
	bool fp_CreateBackupComponent(CVolumeShadowCopy &_Snapshot);
	bool fp_CreateSnapshotSet(NDvk::NStr::CStr const &_Path, NDvk::NStr::CStr const &_Include, GUID &o_SetID, NDvk::NStr::CStr &o_Device);
	bool fp_ExposeSnapshot(CVolumeShadowCopy &_Snapshot, NDvk::NStr::CStr const &_Device, NDvk::NStr::CStr const &_Path);
	void fp_ReleaseSnapshot(CVolumeShadowCopy &_Snapshot);

	std::unique_ptr<VssClient> mp_pClient;
};
