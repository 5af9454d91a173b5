/*
 * Takes shadow-copy snapshots of the volume that holds a directory through a VssClient requester,
 * exposes each one at "<directory>/ShadowCopy", and maps live paths to the same files inside it.
 * f_CreateSnapshot runs fixed steps in order: clear a leftover mount point, drop the requester's
 * backup-components object, make a new one, create the set and read its single device, then link
 * the device. A failed step logs and returns early, so the snapshot keeps an empty exposed root.
 * Each snapshot holds its own reference to the backup-components object. Its destructor calls back
 * into the manager, which deletes the set with that object and removes the mount point. Requester
 * HRESULTs are caught here and either logged or rethrown as CException.
 */
#include "projects/kexora/backupservice/shadowcopy/source/ShadowCopy.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/core/source/platform/WindowsError.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileException.h"
#include "dravinkel/file/source/FileFlags.h"
#include "dravinkel/file/source/WindowsPath.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/file/source/platform/SymbolicLink.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/string/source/Format.h"
#include "sdk/vss/vshadow/source/vss_requester_standin.h"
#include "sdk/vss/vshadow/source/vssclient.h"

#include <vector>

using namespace NDvk;

namespace
{
	NStr::CStr fg_ErrorText(HRESULT _Code)
	{
		return NSys::fg_GetWindowsErrorText(std::uint32_t(_Code));
	}

	NStr::CStr fg_GuidText(GUID const &_Guid)
	{
		return NSys::fg_ToUTF8(Guid2WString(_Guid).c_str());
	}

	std::wstring fg_WindowsApiPath(NStr::CStr const &_Path)
	{
		// Never the short names of a long path: the snapshot lays its copy out under the names it is given, and the
		// translation into it appends the long ones.
		NStr::CWStr Path = NFile::fg_GetWindowsApiPath(_Path, 0, 260, false);
		// A null result from the conversion becomes an empty string, because a null pointer may
		// not be passed to std::wstring.
		return std::wstring(Path.f_GetStr() ? Path.f_GetStr() : L"");
	}

	// Compares a prefix of _Path with _Volume, ignoring case. The length check comes first, so
	// every pPath[i] read lies inside the string.
	bool fg_StartsWithVolume(NStr::CStr const &_Path, NStr::CStr const &_Volume)
	{
		// The drive letter's case is not the system's answer to rely on: some answer "C:" for "c:".
		if (_Path.f_GetLen() < _Volume.f_GetLen())
			return false;
		char const *pPath = _Path.f_GetStr();
		char const *pVolume = _Volume.f_GetStr();
		for (mint i = 0; i < _Volume.f_GetLen(); ++i)
		{
			// Only ASCII A-Z is folded; every other byte must match exactly, so "c:/Data" starts
			// with "C:".
			char Left = pPath[i] >= 'A' && pPath[i] <= 'Z' ? char(pPath[i] - 'A' + 'a') : pPath[i];
			char Right = pVolume[i] >= 'A' && pVolume[i] <= 'Z' ? char(pVolume[i] - 'A' + 'a') : pVolume[i];
			if (Left != Right)
				return false;
		}
		return true;
	}
}

CVolumeShadowCopy::CVolumeShadowCopy(CVolumeShadowCopyManager *_pManager, NStr::CStr const &_SourcePath)
	: m_pManager(_pManager)
	, m_SourcePath(_SourcePath)
	, m_SnapshotSetID(GUID_NULL)
{
}

CVolumeShadowCopy::~CVolumeShadowCopy()
{
	// Runs before the snapshot's own reference is released, because fp_ReleaseSnapshot may need
	// that object to delete the set.
	m_pManager->fp_ReleaseSnapshot(*this);
	m_SourcePath.f_Clear();
	m_Device.f_Clear();
	m_ExposedRoot.f_Clear();
	if (m_pBackupComponents)
		m_pBackupComponents->Release();
}

NStr::CStr CVolumeShadowCopy::f_TranslatePath(NStr::CStr const &_Path) const
{
	constexpr DWORD c_BufferLength = 65536;
	std::vector<wchar_t> Buffer(c_BufferLength, L'\0');
	if (!GetVolumePathNameW(fg_WindowsApiPath(_Path).c_str(), Buffer.data(), c_BufferLength))
	{
		DWORD Error = GetLastError();
		DvkThrowFunction(NException::CException, "CVolumeShadowCopy::f_TranslatePath", NStr::fg_Format("GetVolumePathNameW: {}", NSys::fg_GetWindowsErrorText(Error)));
	}
	// For "C:/Data/DB/Database.vfs" the volume comes back as "C:\", becomes "C:/", and the
	// trimming below leaves "C:". The length then counts only the letter and colon, so length + 1
	// skips the separator.
	NStr::CStr Volume = NFile::fg_GetPortablePath<NStr::CStr>(NStr::CWStr(Buffer.data()));
	while (Volume.f_GetLen() > 0 && Volume.f_GetStr()[Volume.f_GetLen() - 1] == '/')
		Volume = Volume.f_Left(Volume.f_GetLen() - 1);

	if (!fg_StartsWithVolume(_Path, Volume))
	{
		DvkThrowFunction(NException::CException, "CVolumeShadowCopy::f_TranslatePath",
			NStr::fg_Format("Could not find volume '{}' in '{}'", Volume, _Path));
	}
	NStr::CStr Rest;
	// With "C:/Data/DB/Database.vfs", Rest starts at index 3 and is "Data/DB/Database.vfs". A bare
	// "C:" has length 2, which is not greater than 3, so Rest stays empty and the exposed root
	// itself is returned.
	if (_Path.f_GetLen() > Volume.f_GetLen() + 1)
		Rest = _Path.f_Extract(Volume.f_GetLen() + 1);
	return NFile::CFile::fs_AppendPath(m_ExposedRoot, Rest);
}

CVolumeShadowCopyManager::CVolumeShadowCopyManager()
	: mp_pClient(std::make_unique<VssClient>())
{
	try
	{
		// Initialize reports failure by throwing an HRESULT, which is turned into the framework's
		// exception here.
		mp_pClient->Initialize(0, std::wstring());
	}
	catch (HRESULT _Code)
	{
		DvkThrowFunction(NException::CException, "CVolumeShadowCopyManager::CVolumeShadowCopyManager",
			NStr::fg_Format("Failed to initialize VSS: {}", fg_ErrorText(_Code)));
	}
}

CVolumeShadowCopyManager::~CVolumeShadowCopyManager() = default;

NStr::CStr CVolumeShadowCopyManager::fs_GetMountPointPath(NStr::CStr const &_Path)
{
	return NFile::CFile::fs_AppendPathStr(_Path, "ShadowCopy");
}

NStr::CWStr CVolumeShadowCopyManager::fs_GetUniqueVolumeName(NStr::CStr const &_Path)
{
	try
	{
		return NStr::CWStr(GetUniqueVolumeNameForPath(fg_WindowsApiPath(_Path)).c_str());
	}
	catch (HRESULT _Code)
	{
		DvkThrowFunction(NException::CException, "CVolumeShadowCopyManager::fs_GetUniqueVolumeName",
			NStr::fg_Format("Could not find the volume of {}: {}", _Path, fg_ErrorText(_Code)));
	}
}

void CVolumeShadowCopyManager::f_CreateSnapshot(NPtr::TCUniquePointer<CVolumeShadowCopy> &o_pSnapshot, NStr::CStr const &_Path, NStr::CStr const &_Include)
{
	// The object exists before any step runs, so the caller gets a snapshot even after an early
	// return. On an exception it is cleared, and its destructor releases whatever was already
	// made, before the exception is rethrown.
	o_pSnapshot = NPtr::fg_MakeUnique<CVolumeShadowCopy>(this, _Path);
	try
	{
		CVolumeShadowCopy &Snapshot = *o_pSnapshot;
		// A leftover entry that cannot be removed would block the link, so nothing is created in
		// that case.
		if (!fp_DeleteMountPoint(_Path))
			return;
		fp_ReleaseBackupComponent();
		if (!fp_CreateBackupComponent(Snapshot))
			return;
		NStr::CStr Device;
		if (!fp_CreateSnapshotSet(_Path, _Include, Snapshot.m_SnapshotSetID, Device))
			return;
		Snapshot.m_Device = Device;
		fp_ExposeSnapshot(Snapshot, Device, _Path);
	}
	catch (...)
	{
		o_pSnapshot.f_Clear();
		throw;
	}
}

bool CVolumeShadowCopyManager::fp_DeleteMountPoint(NStr::CStr const &_Path)
{
	NStr::CStr MountPoint = fs_GetMountPointPath(_Path);
	try
	{
		if (!NSys::NFile::fg_Exists(MountPoint, NFile::EFileAttrib_Directory | NFile::EFileAttrib_File))
			return true;
		// A snapshot directory exposed by the stand-in and left by an ended process.
		if (VssRemoveStandInExposure(fg_WindowsApiPath(MountPoint)))
			return true;
		NSys::NFile::fg_Delete(MountPoint);
	}
	catch (NFile::CExceptionFile const &_Exception)
	{
		DvkLog(NLog::ESeverity_Error, "Failed to delete mount point path {}: {}", MountPoint, _Exception.f_GetErrorStr());
		return false;
	}
	return true;
}

void CVolumeShadowCopyManager::fp_ReleaseBackupComponent()
{
	// Only the requester's reference is dropped; a snapshot's AddRef'd reference keeps its object
	// alive.
	mp_pClient->m_pVssObject.Release();
}

bool CVolumeShadowCopyManager::fp_CreateBackupComponent(CVolumeShadowCopy &_Snapshot)
{
	bool bStandInBefore = VssIsStandInServing();
	try
	{
		mp_pClient->CreateBackupComponent(std::wstring());
	}
	catch (HRESULT _Code)
	{
		// The system's service answering that it is unavailable is no failure: the stand-in takes over (once per
		// process), and saying so is all there is to report.
		if (bStandInBefore || !VssIsStandInServing())
		{
			DvkLog(NLog::ESeverity_Error, "Failed to create backup component: {}", fg_ErrorText(_Code));
			return false;
		}
		DvkLog(NLog::ESeverity_Info, "The Volume Shadow Copy Service is not available: snapshots are made by a stand-in that copies the "
			"snapshotted directory. The service's answer was: {}", fg_ErrorText(_Code));
		try
		{
			mp_pClient->CreateBackupComponent(std::wstring());
		}
		catch (HRESULT _StandInCode)
		{
			DvkLog(NLog::ESeverity_Error, "Failed to create backup component: {}", fg_ErrorText(_StandInCode));
			return false;
		}
	}
	// The snapshot takes its own reference, releasing any earlier one, so the set can still be
	// deleted after the requester's object is replaced.
	IVssBackupComponents *pObject = mp_pClient->m_pVssObject.p;
	pObject->AddRef();
	if (_Snapshot.m_pBackupComponents)
		_Snapshot.m_pBackupComponents->Release();
	_Snapshot.m_pBackupComponents = pObject;
	return true;
}

bool CVolumeShadowCopyManager::fp_CreateSnapshotSet(NStr::CStr const &_Path, NStr::CStr const &_Include, GUID &o_SetID, NStr::CStr &o_Device)
{
	std::wstring WindowsPath = fg_WindowsApiPath(_Path);
	NStr::CStr const WindowsPathText = NSys::fg_ToUTF8(WindowsPath.c_str());
	// Every status code of the snapshot-set creation, the volume look-up and the device listing included, becomes
	// an Error line and an unusable snapshot: none may leave as a bare code that no handler of the service catches.
	try
	{
		std::wstring Volume = GetUniqueVolumeNameForPath(WindowsPath);
		std::vector<std::wstring> Includes;
		if (!_Include.f_IsEmpty())
			Includes.push_back(NSys::fg_ToWide(_Include).f_GetStr());
		mp_pClient->SetSnapshotScope(WindowsPath);
		mp_pClient->CreateSnapshotSet({Volume}, std::wstring(), {}, Includes);
	}
	catch (HRESULT _Code)
	{
		DvkLog(NLog::ESeverity_Error, "Failed to create snapshot on volume {}: {}", WindowsPathText, fg_ErrorText(_Code));
		return false;
	}

	// o_SetID is the snapshot's own field, stored before the device checks. A set that then fails
	// those checks is still deleted by the destructor.
	o_SetID = mp_pClient->m_latestSnapshotSetID;
	DvkLog(NLog::ESeverity_Info, "Snapshot set {} created", fg_GuidText(o_SetID));

	std::vector<std::wstring> Devices;
	try
	{
		Devices = mp_pClient->GetSnapshotDevices(o_SetID);
	}
	catch (HRESULT _Code)
	{
		DvkLog(NLog::ESeverity_Error, "Failed to create snapshot on volume {}: {}", WindowsPathText, fg_ErrorText(_Code));
		return false;
	}
	// The set was made for one volume, so exactly one device is accepted.
	if (Devices.size() > 1)
	{
		DvkLog(NLog::ESeverity_Error, "{}", "More than one snapshot created.");
		return false;
	}
	if (Devices.empty())
	{
		DvkLog(NLog::ESeverity_Error, "{}", "No snapshot created.");
		return false;
	}
	// The trailing backslash makes the device name usable as a directory link target.
	o_Device = NSys::fg_ToUTF8((Devices[0] + L"\\").c_str());
	return true;
}

bool CVolumeShadowCopyManager::fp_ExposeSnapshot(CVolumeShadowCopy &_Snapshot, NStr::CStr const &_Device, NStr::CStr const &_Path)
{
	NStr::CStr MountPoint = fs_GetMountPointPath(_Path);
	try
	{
		// On success the link and the device's contents appear at MountPoint.
		NSys::NFile::fg_CreateSymbolicLink(_Device, MountPoint, NFile::EFileAttrib_Directory, NSys::NFile::ESymbolicLinkFlag_TargetAsGiven);
	}
	catch (NFile::CExceptionFile const &_Exception)
	{
		// Where no link can be made, the stand-in puts its snapshot directory itself at the mount point.
		bool bExposed = false;
		if (mp_pClient->IsStandIn())
		{
			try
			{
				mp_pClient->ExposeSnapshotSetLocally(_Snapshot.m_SnapshotSetID, fg_WindowsApiPath(MountPoint));
				bExposed = true;
			}
			catch (HRESULT)
			{
			}
		}
		if (!bExposed)
		{
			DvkLog(NLog::ESeverity_Error, "Failed to create symbolic link {} -> {}, the error was {}", _Device, MountPoint, _Exception.f_GetErrorStr());
			return false;
		}
	}
	// Set only here; a non-empty exposed root is what marks the snapshot as usable.
	_Snapshot.m_ExposedRoot = MountPoint;
	return true;
}

void CVolumeShadowCopyManager::fp_ReleaseSnapshot(CVolumeShadowCopy &_Snapshot)
{
	try
	{
		// A null set ID means no set was created, so only the release steps below run.
		if (_Snapshot.m_SnapshotSetID != GUID_NULL)
		{
			// The set's own object stands in when the requester no longer holds one.
			if (!mp_pClient->m_pVssObject && _Snapshot.m_pBackupComponents)
			{
				_Snapshot.m_pBackupComponents->AddRef();
				// The requester now owns the added reference, and fp_ReleaseBackupComponent below
				// gives it back after the deletion.
				mp_pClient->m_pVssObject.p = _Snapshot.m_pBackupComponents;
			}
			if (mp_pClient->m_pVssObject)
				mp_pClient->DeleteSnapshotSet(_Snapshot.m_SnapshotSetID);
		}
		fp_ReleaseBackupComponent();
	}
	catch (HRESULT _Code)
	{
		DvkLog(NLog::ESeverity_Error, "Failed to delete snapshot set {}: {}", fg_GuidText(_Snapshot.m_SnapshotSetID), fg_ErrorText(_Code));
	}
	// Outside the try block, so the mount point is removed even when deleting the set threw. A
	// directory that could not be deleted at creation is tried and logged once more here.
	fp_DeleteMountPoint(_Snapshot.m_SourcePath);
}
