// The interface ids of the shadow-copy headers are defined here (selectany, so other definitions may coexist).
#include <initguid.h>

#include "sdk/vss/vshadow/source/vss_requester_standin.h"

#include "sdk/vss/vshadow/source/comobject.h"
#include "sdk/vss/vshadow/source/util.h"

#include <algorithm>
#include <cwchar>
#include <map>

IID const IID_IVssRequesterStandIn = __uuidof(IVssRequesterStandIn);

namespace
{
	// Marks the root of a stand-in snapshot directory, so that one left behind by an ended process is recognised.
	wchar_t const gc_Marker[] = L".VssStandInSnapshot";
	// The name of a snapshot directory while it is not exposed, inside the snapshot's scope.
	wchar_t const gc_StoragePrefix[] = L"~VssStandIn-";

	// A drive root ("X:\") keeps its backslash.
	size_t const gc_DriveRootLength = std::size(L"X:\\") - 1;
	// The longest root of a long path, "\\?\UNC\" (a drive's "\\?\X:\" is shorter): a separator inside it has no
	// directory above it to create.
	size_t const gc_LongestRootLength = std::size(gc_LongUncPrefix) - 1;

	// Strips every trailing backslash but never shortens the path below three characters, so "C:\"
	// stays "C:\" while "C:\Data\\" becomes "C:\Data". Scopes and exposures are kept in this form
	// so that appending "\" plus a name gives exactly one separator.
	std::wstring fg_WithoutTrailingBackslash(std::wstring _Path)
	{
		while (_Path.size() > gc_DriveRootLength && _Path.back() == L'\\')
			_Path.pop_back();
		return _Path;
	}

	// The find functions list "." and ".." in a directory. Recursing into them would revisit the
	// directory itself or its parent, so both tree walkers skip them.
	bool fg_IsDots(wchar_t const *_pName)
	{
		return std::wcscmp(_pName, L".") == 0 || std::wcscmp(_pName, L"..") == 0;
	}

	HRESULT fg_LastError()
	{
		DWORD Error = GetLastError();
		// A zero last error still yields a failure code (E_FAIL), so a failed call is never
		// reported as S_OK.
		return Error ? VssHResultFromWin32(LONG(Error)) : E_FAIL;
	}

	bool fg_IsMarkedDirectory(std::wstring const &_LongPath)
	{
		DWORD Attributes = GetFileAttributesW(_LongPath.c_str());
		// Only a real directory counts. A reparse point is rejected, so a junction pointing
		// elsewhere is never taken for a snapshot directory, and the marker must be a
		// non-directory entry. fp_Make writes that marker before it copies anything.
		if (Attributes == INVALID_FILE_ATTRIBUTES || !(Attributes & FILE_ATTRIBUTE_DIRECTORY) || (Attributes & FILE_ATTRIBUTE_REPARSE_POINT))
			return false;
		DWORD Marker = GetFileAttributesW((_LongPath + L"\\" + gc_Marker).c_str());
		return Marker != INVALID_FILE_ATTRIBUTES && !(Marker & FILE_ATTRIBUTE_DIRECTORY);
	}

	// Deletes a tree without following links inside it (a link is removed, its target is left alone).
	HRESULT fg_DeleteTree(std::wstring const &_LongPath)
	{
		DWORD Attributes = GetFileAttributesW(_LongPath.c_str());
		// A missing path counts as deleted, so repeated removals and the removal of a half-made
		// directory both succeed.
		if (Attributes == INVALID_FILE_ATTRIBUTES)
			return S_OK;
		if (!(Attributes & FILE_ATTRIBUTE_DIRECTORY))
		{
			// CopyFileW keeps a source's read-only attribute, and DeleteFileW refuses read-only
			// files, so the attributes are cleared first.
			SetFileAttributesW(_LongPath.c_str(), FILE_ATTRIBUTE_NORMAL);
			return DeleteFileW(_LongPath.c_str()) ? S_OK : fg_LastError();
		}
		// A directory reparse point (junction or directory link) is not enumerated;
		// RemoveDirectoryW below removes the link alone.
		if (!(Attributes & FILE_ATTRIBUTE_REPARSE_POINT))
		{
			WIN32_FIND_DATAW Found;
			HANDLE hFind = FindFirstFileW((_LongPath + L"\\*").c_str(), &Found);
			if (hFind != INVALID_HANDLE_VALUE)
			{
				HRESULT Result = S_OK;
				do
				{
					if (!fg_IsDots(Found.cFileName))
					{
						HRESULT Entry = fg_DeleteTree(_LongPath + L"\\" + Found.cFileName);
						// Every entry is tried even after a failure. The first failure is kept and
						// returned, and the directory itself is then left in place.
						if (FAILED(Entry) && SUCCEEDED(Result))
							Result = Entry;
					}
				} while (FindNextFileW(hFind, &Found));
				FindClose(hFind);
				if (FAILED(Result))
					return Result;
			}
		}
		// Also reached when the directory could not be listed, so an empty or unreadable directory
		// is still removed if possible.
		return RemoveDirectoryW(_LongPath.c_str()) ? S_OK : fg_LastError();
	}

	// Creates a directory and any missing parents. It recurses on the part before the last
	// separator only when the first attempt reports ERROR_PATH_NOT_FOUND, and an existing
	// directory counts as success. For "\\?\C:\a\b" with "a" missing, the first call fails, the
	// recursion creates "\\?\C:\a", and "b" is then created.
	HRESULT fg_CreateDirectories(std::wstring const &_LongPath)
	{
		if (CreateDirectoryW(_LongPath.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
			return S_OK;
		if (GetLastError() != ERROR_PATH_NOT_FOUND)
			return fg_LastError();
		size_t Separator = _LongPath.find_last_of(L'\\');
		// The recursion stops at separators inside the long-path root. For "\\?\C:\a" the last
		// separator lies inside the root, so "\\?\C:" is never attempted and the original error is
		// returned.
		if (Separator == std::wstring::npos || Separator < gc_LongestRootLength)
			return fg_LastError();
		HRESULT Result = fg_CreateDirectories(_LongPath.substr(0, Separator));
		if (FAILED(Result))
			return Result;
		// The ERROR_ALREADY_EXISTS tolerance is kept on the retry as well, as in the first
		// attempt.
		return (CreateDirectoryW(_LongPath.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) ? S_OK : fg_LastError();
	}

	// Copies a directory's files and directories; links are not followed, and snapshot directories of the stand-in
	// (which may lie inside the scope) are not copied.
	HRESULT fg_CopyTree(std::wstring const &_Source, std::wstring const &_Destination)
	{
		// The destination is created before listing, so an empty source still yields its
		// directory.
		HRESULT Result = fg_CreateDirectories(_Destination);
		if (FAILED(Result))
			return Result;
		WIN32_FIND_DATAW Found;
		HANDLE hFind = FindFirstFileW((_Source + L"\\*").c_str(), &Found);
		if (hFind == INVALID_HANDLE_VALUE)
			return GetLastError() == ERROR_FILE_NOT_FOUND ? S_OK : fg_LastError();
		do
		{
			// Reparse points, whether files or directories, are neither followed nor copied as
			// links.
			if (fg_IsDots(Found.cFileName) || (Found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
				continue;
			std::wstring Source = _Source + L"\\" + Found.cFileName;
			std::wstring Destination = _Destination + L"\\" + Found.cFileName;
			if (Found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
			{
				// The snapshot's own storage lies inside the scope being copied and already
				// carries its marker. Skipping marked directories keeps the copy from recursing
				// into its own destination, and also skips exposures or stale snapshots lying
				// there.
				if (fg_IsMarkedDirectory(Source))
					continue;
				Result = fg_CopyTree(Source, Destination);
			}
			else if (!CopyFileW(Source.c_str(), Destination.c_str(), TRUE))
				Result = fg_LastError();
		} while (SUCCEEDED(Result) && FindNextFileW(hFind, &Found));
		FindClose(hFind);
		return Result;
	}

	// Returns a CoTaskMemAlloc copy, which VssFreeStandInSnapshotProperties releases with
	// CoTaskMemFree. Returns null when the allocation fails.
	wchar_t *fg_CoString(std::wstring const &_Text)
	{
		auto *pText = static_cast<wchar_t *>(CoTaskMemAlloc((_Text.size() + 1) * sizeof(wchar_t)));
		if (pText)
			std::wcscpy(pText, _Text.c_str());
		return pText;
	}

	// An operation that is finished when it is handed out.
	class CFinishedAsync final : public TCComObject<IVssAsync>
	{
	public:
		// All work is done before this object is created, so Wait returns at once and the stored
		// result is reported only through QueryStatus.
		explicit CFinishedAsync(HRESULT _Result)
			: m_Result(_Result)
		{
		}
		static HRESULT fs_Create(HRESULT _Result, IVssAsync **o_ppAsync)
		{
			if (!o_ppAsync)
				return E_POINTER;
			*o_ppAsync = new CFinishedAsync(_Result);
			return S_OK;
		}

		HRESULT STDMETHODCALLTYPE Cancel() override
		{
			return VSS_S_ASYNC_FINISHED;
		}
		HRESULT STDMETHODCALLTYPE Wait(DWORD) override
		{
			return S_OK;
		}
		HRESULT STDMETHODCALLTYPE QueryStatus(HRESULT *o_pResult, INT *) override
		{
			*o_pResult = FAILED(m_Result) ? m_Result : VSS_S_ASYNC_FINISHED;
			return S_OK;
		}

	private:
		HRESULT m_Result;
	};

	// Hands out copies of snapshot property blocks, one at a time.
	class CSnapshotEnum final : public TCComObject<IVssEnumObject>
	{
	public:
		// Each block owns its CoTaskMem strings, which the destructor frees. Next hands out fresh
		// copies, so the caller's own frees never touch these.
		std::vector<VSS_SNAPSHOT_PROP> m_Snapshots; // owned strings
		size_t m_Next = 0;

		~CSnapshotEnum() override
		{
			for (auto &Snapshot : m_Snapshots)
				VssFreeStandInSnapshotProperties(&Snapshot);
		}
		HRESULT STDMETHODCALLTYPE Next(ULONG _nWanted, VSS_OBJECT_PROP *o_pObjects, ULONG *o_pnFetched) override
		{
			ULONG nFetched = 0;
			while (nFetched < _nWanted && m_Next < m_Snapshots.size())
			{
				VSS_SNAPSHOT_PROP const &Source = m_Snapshots[m_Next++];
				VSS_OBJECT_PROP &Object = o_pObjects[nFetched++];
				Object.Type = VSS_OBJECT_SNAPSHOT;
				// The whole block is copied first, then every string pointer is replaced. The
				// handed-out block gets its own device and volume strings, null machine and
				// exposed-path fields, and a copied exposed name only when one exists.
				Object.Obj.Snap = Source;
				Object.Obj.Snap.m_pwszSnapshotDeviceObject = fg_CoString(BSTR2WString(Source.m_pwszSnapshotDeviceObject));
				Object.Obj.Snap.m_pwszOriginalVolumeName = fg_CoString(BSTR2WString(Source.m_pwszOriginalVolumeName));
				Object.Obj.Snap.m_pwszOriginatingMachine = nullptr;
				Object.Obj.Snap.m_pwszServiceMachine = nullptr;
				Object.Obj.Snap.m_pwszExposedName = Source.m_pwszExposedName ? fg_CoString(Source.m_pwszExposedName) : nullptr;
				Object.Obj.Snap.m_pwszExposedPath = nullptr;
			}
			if (o_pnFetched)
				*o_pnFetched = nFetched;
			// S_FALSE whenever fewer blocks than wanted were returned, including none. The fetched
			// count is optional.
			return nFetched == _nWanted ? S_OK : S_FALSE;
		}
		HRESULT STDMETHODCALLTYPE Skip(ULONG _nSkipped) override
		{
			// Clamped to the end, so skipping past it makes every later Next return nothing.
			m_Next = std::min(m_Snapshots.size(), m_Next + _nSkipped);
			return S_OK;
		}
		HRESULT STDMETHODCALLTYPE Reset() override
		{
			m_Next = 0;
			return S_OK;
		}
		HRESULT STDMETHODCALLTYPE Clone(IVssEnumObject **) override
		{
			return E_NOTIMPL;
		}
	};

	// One snapshot added to a set. m_bMade turns true once its directory is filled, and m_bExposed
	// once that directory has been renamed to the exposure path.
	struct CSnapshot
	{
		VSS_ID m_SnapshotId;
		VSS_ID m_SetId;
		std::wstring m_Volume;
		std::wstring m_Scope;   // long form, no trailing "\"
		// Starts as the scope plus "\~VssStandIn-" plus the snapshot id's text. After
		// ExposeSnapshot it becomes the exposure path.
		std::wstring m_Storage; // long form; where the snapshot's directory now lies
		bool m_bMade = false;
		bool m_bExposed = false;
	};

	class CStandInBackupComponents final : public TCComObject<IVssBackupComponents, IVssRequesterStandIn>
	{
	public:
		explicit CStandInBackupComponents(CVssStandInSetup const *_pSetup)
			: m_pSetup(_pSetup)
		{
			// Writers are AddRef'd here and released in the destructor, so GetWriterMetadata can
			// hand them out for this object's whole life.
			if (m_pSetup)
			{
				for (auto *pWriter : m_pSetup->m_Writers)
					pWriter->AddRef();
			}
		}
		~CStandInBackupComponents()
		{
			// Snapshots of a backup end with the object that made them.
			for (auto &Snapshot : m_Snapshots)
				fp_Remove(Snapshot);
			if (m_pSetup)
			{
				for (auto *pWriter : m_pSetup->m_Writers)
					pWriter->Release();
			}
		}

		// IVssRequesterStandIn
		HRESULT STDMETHODCALLTYPE SetSnapshotScope(LPCWSTR _pVolumeName, LPCWSTR _pPath) override
		{
			// Rejects null, empty and network-share paths. The scope is stored in long form
			// without a trailing backslash, keyed by the exact volume-name string AddToSnapshotSet
			// must later receive. A second call for the same volume replaces the first.
			if (!_pVolumeName || !_pPath || !*_pPath || IsNetworkSharePath(_pPath))
				return E_INVALIDARG;
			m_Scopes[_pVolumeName] = fg_WithoutTrailingBackslash(EnsureLongPathPrefix(_pPath));
			return S_OK;
		}

		// What a backup of this system asks of the service.
		HRESULT STDMETHODCALLTYPE InitializeForBackup(BSTR) override
		{
			// The document is ignored. Only this flag is set, and SetBackupState and
			// GatherWriterMetadata check it.
			m_bInitialized = true;
			return S_OK;
		}
		HRESULT STDMETHODCALLTYPE SetBackupState(boolean, boolean, VSS_BACKUP_TYPE, boolean) override
		{
			return m_bInitialized ? S_OK : VSS_E_BAD_STATE;
		}
		HRESULT STDMETHODCALLTYPE GatherWriterMetadata(IVssAsync **o_ppAsync) override
		{
			// A missing InitializeForBackup is reported through the async's QueryStatus, not
			// through this call's result.
			return CFinishedAsync::fs_Create(m_bInitialized ? S_OK : VSS_E_BAD_STATE, o_ppAsync);
		}
		HRESULT STDMETHODCALLTYPE GetWriterMetadataCount(UINT *o_pnWriters) override
		{
			*o_pnWriters = m_pSetup ? UINT(m_pSetup->m_Writers.size()) : 0;
			return S_OK;
		}
		HRESULT STDMETHODCALLTYPE GetWriterMetadata(UINT _iWriter, VSS_ID *o_pInstance, IVssExamineWriterMetadata **o_ppMetadata) override
		{
			if (!m_pSetup || _iWriter >= m_pSetup->m_Writers.size())
				return E_INVALIDARG;
			IVssExamineWriterMetadata *pWriter = m_pSetup->m_Writers[_iWriter];
			VSS_ID WriterId;
			BSTR Name = nullptr;
			VSS_USAGE_TYPE Usage;
			VSS_SOURCE_TYPE Source;
			// GetIdentity is called only to fill the instance id, and the name is freed at once.
			HRESULT Result = pWriter->GetIdentity(o_pInstance, &WriterId, &Name, &Usage, &Source);
			SysFreeString(Name);
			if (FAILED(Result))
				return Result;
			// The caller gets its own reference to the writer object shared with the setup.
			pWriter->AddRef();
			*o_ppMetadata = pWriter;
			return S_OK;
		}
		HRESULT STDMETHODCALLTYPE FreeWriterMetadata() override
		{
			return S_OK;
		}
		HRESULT STDMETHODCALLTYPE AddComponent(VSS_ID _InstanceId, VSS_ID _WriterId, VSS_COMPONENT_TYPE _Type, LPCWSTR _pLogicalPath, LPCWSTR _pName) override
		{
			// Components are recorded only when the setup provides m_pAdded; otherwise they are
			// accepted and dropped.
			if (m_pSetup && m_pSetup->m_pAdded)
				m_pSetup->m_pAdded->push_back({_InstanceId, _WriterId, _Type, BSTR2WString(_pLogicalPath), BSTR2WString(_pName)});
			return S_OK;
		}
		HRESULT STDMETHODCALLTYPE StartSnapshotSet(VSS_ID *o_pSetId) override
		{
			// Each call begins a new set. Snapshots of earlier sets stay in m_Snapshots, but
			// DoSnapshotSet makes only those of the current set.
			HRESULT Result = CoCreateGuid(&m_CurrentSet);
			if (FAILED(Result))
				return Result;
			*o_pSetId = m_CurrentSet;
			return S_OK;
		}
		HRESULT STDMETHODCALLTYPE AddToSnapshotSet(VSS_PWSZ _pVolume, VSS_ID, VSS_ID *o_pSnapshotId) override
		{
			// GUID_NULL means StartSnapshotSet has not succeeded yet.
			if (m_CurrentSet == GUID_NULL)
				return VSS_E_BAD_STATE;
			// The lookup is an exact, case-sensitive map match, so "C:\" and "c:\" count as
			// different volumes.
			auto iScope = m_Scopes.find(BSTR2WString(_pVolume));
			// Without a directory to hold, the stand-in cannot stand for the volume.
			if (iScope == m_Scopes.end())
				return VSS_E_VOLUME_NOT_SUPPORTED;
			CSnapshot Snapshot;
			HRESULT Result = CoCreateGuid(&Snapshot.m_SnapshotId);
			if (FAILED(Result))
				return Result;
			Snapshot.m_SetId = m_CurrentSet;
			Snapshot.m_Volume = _pVolume;
			Snapshot.m_Scope = iScope->second;
			Snapshot.m_Storage = Snapshot.m_Scope + L"\\" + gc_StoragePrefix + Guid2WString(Snapshot.m_SnapshotId);
			*o_pSnapshotId = Snapshot.m_SnapshotId;
			m_Snapshots.push_back(std::move(Snapshot));
			return S_OK;
		}
		HRESULT STDMETHODCALLTYPE PrepareForBackup(IVssAsync **o_ppAsync) override
		{
			// Only chooses which status list the GetWriterStatus calls report from now on.
			m_pStatus = m_pSetup ? &m_pSetup->m_StatusAfterPrepare : nullptr;
			return CFinishedAsync::fs_Create(S_OK, o_ppAsync);
		}
		HRESULT STDMETHODCALLTYPE DoSnapshotSet(IVssAsync **o_ppAsync) override
		{
			// The status list is switched before making, so it is reported even when making fails.
			m_pStatus = m_pSetup ? &m_pSetup->m_StatusAfterSnapshot : nullptr;
			HRESULT Result = S_OK;
			for (auto &Snapshot : m_Snapshots)
			{
				// Snapshots already made or belonging to another set are skipped, so a second
				// DoSnapshotSet does not copy again.
				if (Snapshot.m_SetId != m_CurrentSet || Snapshot.m_bMade)
					continue;
				Result = fp_Make(Snapshot);
				// Stops at the first failure, and snapshots made before it stay made. The failure
				// reaches the caller through the async's status.
				if (FAILED(Result))
					break;
			}
			return CFinishedAsync::fs_Create(Result, o_ppAsync);
		}
		HRESULT STDMETHODCALLTYPE GatherWriterStatus(IVssAsync **o_ppAsync) override
		{
			return CFinishedAsync::fs_Create(S_OK, o_ppAsync);
		}
		HRESULT STDMETHODCALLTYPE GetWriterStatusCount(UINT *o_pnWriters) override
		{
			*o_pnWriters = m_pStatus ? UINT(m_pStatus->size()) : 0;
			return S_OK;
		}
		HRESULT STDMETHODCALLTYPE FreeWriterStatus() override
		{
			return S_OK;
		}
		HRESULT STDMETHODCALLTYPE GetWriterStatus(
			UINT _iWriter, VSS_ID *o_pInstance, VSS_ID *o_pWriter, BSTR *o_pName, VSS_WRITER_STATE *o_pState, HRESULT *o_pFailure) override
		{
			if (!m_pStatus || _iWriter >= m_pStatus->size())
				return E_INVALIDARG;
			auto const &Status = (*m_pStatus)[_iWriter];
			*o_pInstance = Status.m_InstanceId;
			*o_pWriter = Status.m_WriterId;
			*o_pName = SysAllocString(Status.m_Name.c_str());
			*o_pState = Status.m_State;
			*o_pFailure = Status.m_Failure;
			return S_OK;
		}
		HRESULT STDMETHODCALLTYPE Query(VSS_ID _QueriedObject, VSS_OBJECT_TYPE _QueriedType, VSS_OBJECT_TYPE _ReturnedType, IVssEnumObject **o_ppEnum) override
		{
			// Only the query for all snapshots is served.
			if (_QueriedObject != GUID_NULL || _QueriedType != VSS_OBJECT_NONE || _ReturnedType != VSS_OBJECT_SNAPSHOT)
				return E_INVALIDARG;
			auto *pEnum = new CSnapshotEnum;
			// Each made snapshot is listed m_nDevicesPerSet times with identical ids and paths, so
			// a setting of 2 yields two entries per snapshot and 0 yields none.
			unsigned nCopies = m_pSetup ? m_pSetup->m_nDevicesPerSet : 1;
			for (auto const &Snapshot : m_Snapshots)
			{
				if (!Snapshot.m_bMade)
					continue;
				for (unsigned i = 0; i < nCopies; ++i)
				{
					VSS_SNAPSHOT_PROP Properties{};
					Properties.m_SnapshotId = Snapshot.m_SnapshotId;
					Properties.m_SnapshotSetId = Snapshot.m_SetId;
					Properties.m_lSnapshotsCount = 1;
					// The device is the storage directory in long form. After exposure this is the
					// exposure path, the same path as the exposed name.
					Properties.m_pwszSnapshotDeviceObject = fg_CoString(Snapshot.m_Storage);
					Properties.m_pwszOriginalVolumeName = fg_CoString(Snapshot.m_Volume);
					Properties.m_pwszExposedName = Snapshot.m_bExposed ? fg_CoString(Snapshot.m_Storage) : nullptr;
					Properties.m_lSnapshotAttributes = Snapshot.m_bExposed ? VSS_VOLSNAP_ATTR_EXPOSED_LOCALLY : 0;
					Properties.m_eStatus = VSS_SS_CREATED;
					pEnum->m_Snapshots.push_back(Properties);
				}
			}
			*o_ppEnum = pEnum;
			// The enumerator is handed out even when empty, with S_FALSE.
			return pEnum->m_Snapshots.empty() ? S_FALSE : S_OK;
		}
		HRESULT STDMETHODCALLTYPE DeleteSnapshots(
			VSS_ID _SourceId, VSS_OBJECT_TYPE _SourceType, WINBOOL, LONG *o_pnDeleted, VSS_ID *o_pNotDeleted) override
		{
			*o_pnDeleted = 0;
			*o_pNotDeleted = GUID_NULL;
			if (_SourceType != VSS_OBJECT_SNAPSHOT_SET && _SourceType != VSS_OBJECT_SNAPSHOT)
				return E_INVALIDARG;
			bool bFound = false;
			// i advances only when nothing is erased, because erase shifts the next snapshot into
			// slot i.
			for (size_t i = 0; i < m_Snapshots.size();)
			{
				CSnapshot &Snapshot = m_Snapshots[i];
				if ((_SourceType == VSS_OBJECT_SNAPSHOT_SET ? Snapshot.m_SetId : Snapshot.m_SnapshotId) != _SourceId)
				{
					++i;
					continue;
				}
				bFound = true;
				HRESULT Result = fp_Remove(Snapshot);
				if (FAILED(Result))
				{
					*o_pNotDeleted = Snapshot.m_SnapshotId;
					return Result;
				}
				if (Snapshot.m_bMade)
					++*o_pnDeleted;
				m_Snapshots.erase(m_Snapshots.begin() + ptrdiff_t(i));
			}
			return bFound ? S_OK : VSS_E_OBJECT_NOT_FOUND;
		}
		HRESULT STDMETHODCALLTYPE ExposeSnapshot(VSS_ID _SnapshotId, VSS_PWSZ _pPathFromRoot, LONG _Attributes, VSS_PWSZ _pExpose, VSS_PWSZ *o_pExposed) override
		{
			if (o_pExposed)
				*o_pExposed = nullptr;
			// Only local exposure of a whole snapshot is served: no path from the root, the local
			// attribute set, and a non-empty target.
			if (_pPathFromRoot || !(_Attributes & VSS_VOLSNAP_ATTR_EXPOSED_LOCALLY) || !_pExpose || !*_pExpose)
				return E_INVALIDARG;
			for (auto &Snapshot : m_Snapshots)
			{
				if (Snapshot.m_SnapshotId != _SnapshotId || !Snapshot.m_bMade)
					continue;
				if (Snapshot.m_bExposed)
					return VSS_E_BAD_STATE;
				// A rename within the scope's volume: the snapshot's directory becomes the exposure.
				std::wstring Exposure = fg_WithoutTrailingBackslash(EnsureLongPathPrefix(_pExpose));
				// With no flags, MoveFileExW fails when the target exists or lies on another
				// volume. The exposure must therefore be a new path on the scope's volume.
				if (!MoveFileExW(Snapshot.m_Storage.c_str(), Exposure.c_str(), 0))
					return fg_LastError();
				// m_Storage follows the renamed directory, so later removal deletes the exposure.
				// The marker moves with it, so VssIsStandInExposure recognises the directory.
				Snapshot.m_Storage = Exposure;
				Snapshot.m_bExposed = true;
				if (o_pExposed)
					*o_pExposed = fg_CoString(StripLongPathPrefix(Exposure));
				return S_OK;
			}
			return VSS_E_OBJECT_NOT_FOUND;
		}

		// Not asked for by this system's backup.
		HRESULT STDMETHODCALLTYPE GetWriterComponentsCount(UINT *) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE GetWriterComponents(UINT, IVssWriterComponentsExt **) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE InitializeForRestore(BSTR) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE SetRestoreState(VSS_RESTORE_TYPE) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE AbortBackup() override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE SetBackupSucceeded(VSS_ID, VSS_ID, VSS_COMPONENT_TYPE, LPCWSTR, LPCWSTR, boolean) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE SetBackupOptions(VSS_ID, VSS_COMPONENT_TYPE, LPCWSTR, LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE SetSelectedForRestore(VSS_ID, VSS_COMPONENT_TYPE, LPCWSTR, LPCWSTR, boolean) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE SetRestoreOptions(VSS_ID, VSS_COMPONENT_TYPE, LPCWSTR, LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE SetAdditionalRestores(VSS_ID, VSS_COMPONENT_TYPE, LPCWSTR, LPCWSTR, boolean) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE SetPreviousBackupStamp(VSS_ID, VSS_COMPONENT_TYPE, LPCWSTR, LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE SaveAsXML(BSTR *) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE BackupComplete(IVssAsync **) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE AddAlternativeLocationMapping(VSS_ID, VSS_COMPONENT_TYPE, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, boolean, LPCWSTR) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE AddRestoreSubcomponent(VSS_ID, VSS_COMPONENT_TYPE, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, boolean) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE SetFileRestoreStatus(VSS_ID, VSS_COMPONENT_TYPE, LPCWSTR, LPCWSTR, VSS_FILE_RESTORE_STATUS) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE AddNewTarget(VSS_ID, VSS_COMPONENT_TYPE, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, boolean, LPCWSTR) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE SetRangesFilePath(VSS_ID, VSS_COMPONENT_TYPE, LPCWSTR, LPCWSTR, UINT, LPCWSTR) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE PreRestore(IVssAsync **) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE PostRestore(IVssAsync **) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE SetContext(LONG) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE ImportSnapshots(IVssAsync **) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE BreakSnapshotSet(VSS_ID) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE GetSnapshotProperties(VSS_ID, VSS_SNAPSHOT_PROP *) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE IsVolumeSupported(VSS_ID, VSS_PWSZ, WINBOOL *) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE DisableWriterClasses(const VSS_ID *, UINT) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE EnableWriterClasses(const VSS_ID *, UINT) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE DisableWriterInstances(const VSS_ID *, UINT) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE RevertToSnapshot(VSS_ID, WINBOOL) override { return E_NOTIMPL; }
		HRESULT STDMETHODCALLTYPE QueryRevertStatus(VSS_PWSZ, IVssAsync **) override { return E_NOTIMPL; }

	private:
		// Copies the scope's files into the snapshot's directory, at the scope's place below the volume root.
		HRESULT fp_Make(CSnapshot &_Snapshot)
		{
			// Below is what PathBelowRoot gives for the scope under its volume root. It is
			// appended to the storage path, so the copy sits where the scope sits on the volume.
			std::wstring Plain = StripLongPathPrefix(_Snapshot.m_Scope);
			std::wstring Root(MAX_PATH, L'\0');
			{
				WString2Buffer RootBuffer(Root);
				if (!GetVolumePathNameW(EnsureTrailingBackslash(Plain).c_str(), RootBuffer, MAX_PATH))
					return fg_LastError();
			}
			std::wstring Below;
			if (!PathBelowRoot(Plain, Root, Below))
				return VSS_E_VOLUME_NOT_SUPPORTED;

			// Snapshot directories of this scope left by an ended process go first.
			fp_RemoveStaleStorage(_Snapshot.m_Scope);
			HRESULT Result = fg_CreateDirectories(_Snapshot.m_Storage);
			if (SUCCEEDED(Result))
			{
				// The marker is written before copying, because fg_CopyTree skips marked
				// directories and would otherwise copy the storage into itself.
				HANDLE hMarker = CreateFileW((_Snapshot.m_Storage + L"\\" + gc_Marker).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
					FILE_ATTRIBUTE_HIDDEN, nullptr);
				if (hMarker == INVALID_HANDLE_VALUE)
					Result = fg_LastError();
				else
					CloseHandle(hMarker);
			}
			if (SUCCEEDED(Result))
				Result = fg_CopyTree(_Snapshot.m_Scope, _Snapshot.m_Storage + Below);
			if (FAILED(Result))
			{
				// Any failure deletes the partial directory and leaves m_bMade false, so a later
				// DoSnapshotSet tries this snapshot again.
				fg_DeleteTree(_Snapshot.m_Storage);
				return Result;
			}
			_Snapshot.m_bMade = true;
			return S_OK;
		}

		void fp_RemoveStaleStorage(std::wstring const &_Scope)
		{
			WIN32_FIND_DATAW Found;
			HANDLE hFind = FindFirstFileW((_Scope + L"\\" + gc_StoragePrefix + L"*").c_str(), &Found);
			if (hFind == INVALID_HANDLE_VALUE)
				return;
			std::vector<std::wstring> Stale;
			do
			{
				// Every prefixed entry is compared case-insensitively with all of this object's
				// storages. Deletion waits until after FindClose, so the listing is not changed
				// while it is read, and deletion failures are ignored.
				std::wstring Path = _Scope + L"\\" + Found.cFileName;
				bool bOurs = false;
				for (auto const &Snapshot : m_Snapshots)
				{
					if (EqualsNoCase(Snapshot.m_Storage, Path))
						bOurs = true;
				}
				if (!bOurs && fg_IsMarkedDirectory(Path))
					Stale.push_back(Path);
			} while (FindNextFileW(hFind, &Found));
			FindClose(hFind);
			for (auto const &Path : Stale)
				fg_DeleteTree(Path);
		}

		HRESULT fp_Remove(CSnapshot &_Snapshot)
		{
			if (!_Snapshot.m_bMade)
				return S_OK;
			HRESULT Result = fg_DeleteTree(_Snapshot.m_Storage);
			// m_bMade stays true on failure, so DeleteSnapshots or the destructor can try again.
			if (SUCCEEDED(Result))
				_Snapshot.m_bMade = false;
			return Result;
		}

		// Borrowed, not owned; may be null.
		CVssStandInSetup const *m_pSetup;
		bool m_bInitialized = false;
		VSS_ID m_CurrentSet = GUID_NULL;
		std::map<std::wstring, std::wstring> m_Scopes;
		std::vector<CSnapshot> m_Snapshots;
		// Points into one of m_pSetup's status lists; null until PrepareForBackup, or when there
		// is no setup.
		std::vector<CVssStandInWriterStatus> const *m_pStatus = nullptr;
	};
}

HRESULT VssCreateStandInBackupComponents(IVssBackupComponents **o_ppBackup, CVssStandInSetup const *_pSetup)
{
	if (!o_ppBackup)
		return E_POINTER;
	*o_ppBackup = new CStandInBackupComponents(_pSetup);
	return S_OK;
}

void WINAPI VssFreeStandInSnapshotProperties(VSS_SNAPSHOT_PROP *_pProperties)
{
	if (!_pProperties)
		return;
	CoTaskMemFree(_pProperties->m_pwszSnapshotDeviceObject);
	CoTaskMemFree(_pProperties->m_pwszOriginalVolumeName);
	CoTaskMemFree(_pProperties->m_pwszOriginatingMachine);
	CoTaskMemFree(_pProperties->m_pwszServiceMachine);
	// All six strings are freed and the block is zeroed, so a second call frees only null
	// pointers.
	CoTaskMemFree(_pProperties->m_pwszExposedName);
	CoTaskMemFree(_pProperties->m_pwszExposedPath);
	*_pProperties = VSS_SNAPSHOT_PROP{};
}

bool VssIsStandInExposure(std::wstring const &_Path)
{
	// Accepts a plain or long-form path, with or without a trailing backslash.
	return fg_IsMarkedDirectory(fg_WithoutTrailingBackslash(EnsureLongPathPrefix(_Path)));
}

bool VssRemoveStandInExposure(std::wstring const &_Path)
{
	// Any path without the marker is left untouched and answers false.
	if (!VssIsStandInExposure(_Path))
		return false;
	return SUCCEEDED(fg_DeleteTree(fg_WithoutTrailingBackslash(EnsureLongPathPrefix(_Path))));
}
