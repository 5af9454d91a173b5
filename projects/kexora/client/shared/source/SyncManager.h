#pragma once
// The per-version cache of the server's implementation files. CKXC_SyncManager compares the version directory with
// the server's sync manifest, moves unwanted or changed entries aside into the old-files directory, removes empty
// folders, creates the listed folders and fetches missing files: from the local file stores when they hold the
// content, otherwise from the server through the connection. The rearranging runs under the cross-process lock
// file "SyncLock" of the version directory, held from a step that finds work until its download completes.
//
// Beside the version directories the cache directory holds the writable file store "FileCache" (fetched files
// named by their MD5 digest) and the digest index "Files.hashes", which keeps each file's digest with its size and
// write time so that an unchanged file is not read again by the next open.
//
// One manager serves one connection on the session's worker thread; it takes no lock of its own.
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/LockFile.h"
#include "dravinkel/function/source/Function.h"
#include "dravinkel/string/source/Str.h"
#include "projects/kexora/client/shared/source/SyncFileHashes.h"
#include "projects/kexora/client/shared/source/SyncFileStore.h"
#include "projects/kexora/client/shared/source/SyncManifest.h"

#include <cstdint>

class CKXC_ServerConnection;

class CKXC_SyncManager
{
public:
	// Results of f_Sync.
	enum ESyncResult : std::uint32_t
	{
		ESyncResult_UpToDate = 0,
		// Files to fetch; an executable among them is in neither store.
		ESyncResult_FetchExecutable = 1,
		// Files to fetch; the server is older than protocol 261 or lists another copy of the running program.
		ESyncResult_FetchProgramDiffers = 2,
		// Files to fetch; every executable among them is in a store.
		ESyncResult_FetchFromStores = 3,
		ESyncResult_Failed = 4,
		// Another process holds the sync lock: call again later.
		ESyncResult_Busy = 5,
		// Creating a listed folder (or reading its attributes) failed.
		ESyncResult_FolderFailed = 8,
	};
	static constexpr std::uint32_t mc_DownloadStarted = 6;
	// Completion codes of a download.
	static constexpr std::uint32_t mc_DownloadComplete = 7;
	static constexpr std::uint32_t mc_DownloadFailed = 8;

	// The helpers under the names the manager's users know them by.
	using CFileHashes = CKXC_SyncFileHashes;
	using CFileStore = CKXC_SyncFileStore;
	static constexpr auto &fs_DigestText = CKXC_SyncFileHashes::fs_DigestText;

	// What a step does with an entry of the version directory, by its kind and the item listed under its path.
	enum EEntryClass : std::uint8_t
	{
		// Left as it is: an unlisted folder, or an entry that is neither folder nor file.
		EEntryClass_Leave,
		// Not a folder and not listed: moved aside unless it is one that steps keep.
		EEntryClass_Unlisted,
		// Listed as the other kind: moved aside.
		EEntryClass_Unwanted,
		// A listed folder that is there.
		EEntryClass_Folder,
		// A listed file that is there: its contents decide.
		EEntryClass_File,
	};
	// The class of an entry with these attributes and the item listed under its path (null: none). The quick check
	// and the step both go by it, so that they agree on what a step would change.
	static EEntryClass fs_ClassifyEntry(std::uint32_t _Attributes, CKXC_SyncManifest::CSyncItem const *_pItem);

	// One file to fetch.
	struct CItemToSync
	{
		CKXC_SyncManifest::CSyncItem const *m_pItem = nullptr;
		NDvk::NStr::CStr m_LocalPath;
		std::uint8_t m_Digest[16] = {};
	};

	using FCompletion = NDvk::NFunction::TCFunction<void(CKXC_SyncManager &_Manager, std::uint32_t _Code)>;
	// Bytes done so far, modulo 2^32; the answer is not used.
	using FProgress = NDvk::NFunction::TCFunction<std::uint32_t(CKXC_SyncManager &_Manager, std::uint32_t _BytesDone)>;

	// _CacheDirectory holds the digest index "Files.hashes"; the read-only store is its "FileCache" folder too
	// unless _FileStoreDirectory names another. With _bForced every listed local file counts as changed.
	CKXC_SyncManager(CKXC_ServerConnection &_Connection, NDvk::NStr::CStr const &_VersionDirectory, NDvk::NStr::CStr const &_FileStoreDirectory,
		NDvk::NStr::CStr const &_OldFilesDirectory, NDvk::NStr::CStr const &_CacheDirectory, bool _bForced);
	// Ends a download without calling its callbacks and releases the sync lock.
	~CKXC_SyncManager();
	CKXC_SyncManager(CKXC_SyncManager const &) = delete;
	CKXC_SyncManager &operator=(CKXC_SyncManager const &) = delete;

	// One synchronization step (ESyncResult). After 1 to 3 the lock stays held for f_StartDownload.
	std::uint32_t f_Sync();
	// Fetches the items the last step found missing, one after the other; returns 6. The completion is called once,
	// with 7 when every item is in place (the lock is released then) or 8 on a failure; every downloaded file is
	// checked against the manifest's size and digest before it counts.
	std::uint32_t f_StartDownload(FCompletion _fCompletion, FProgress _fProgress);

	NDvk::NContainer::TCVector<CItemToSync> const &f_GetItemsToSync() const noexcept
	{
		return mp_ItemsToSync;
	}
	CFileHashes &f_GetFileHashes() noexcept
	{
		return mp_FileHashes;
	}
	bool f_IsLocked() const noexcept
	{
		return mp_SyncLock.f_IsLocked();
	}

	// Called every few items while a step walks the manifest: the step runs inside a completion of the connection,
	// where nothing else pumps it, and a server drops a connection that stays silent. By default the connection's
	// keep-alive ping.
	NDvk::NFunction::TCFunction<void()> m_fKeepAlive;

private:
	// Empties the items to fetch and marks every manifest item as needed.
	CKXC_SyncManifest const &fp_ResetMarks();
	// The item is present: its mark goes (once) and the needed count drops.
	void fp_ClearMark(CKXC_SyncManifest::CSyncItem const *_pItem);
	// Calls the keep-alive every few steps of a long loop.
	void fp_KeepAliveAt(mint _iStep);
	// The quick check: whether a step would change anything. Changes nothing on disk.
	bool fp_NeedsSync();
	std::uint32_t fp_Sync();
	// Takes the sync lock, creating the version directory for it when needed; false with the step's result.
	bool fp_TakeSyncLock(std::uint32_t &o_Result);
	NDvk::NFile::CLockFile::ELockResult fp_LockAs(std::uint32_t _OpenMode);
	std::uint32_t fp_SyncLocked();
	// Moves aside every entry the manifest does not want as it is and clears the marks of the others; false when
	// the step fails.
	bool fp_PutAsideUnwanted(CKXC_SyncManifest const &_Manifest);
	// Removes the empty folders the manifest does not list; false when the step fails.
	bool fp_RemoveEmptyFolders(CKXC_SyncManifest const &_Manifest);
	// Whether the manifest's copy of the running program is still needed and differs from it.
	bool fp_ProgramDiffers(CKXC_SyncManifest const &_Manifest);
	// Creates the missing listed folders and lists the missing files to fetch; false with the step's result.
	bool fp_ListMissing(CKXC_SyncManifest const &_Manifest, bool &o_bExecutableFromServer, std::uint32_t &o_Result);
	// The relative path of a found entry below the version directory.
	NDvk::NStr::CStr fp_RelativePath(NDvk::NStr::CStr const &_Path) const;
	// "SyncLock" and "SyncLock.check" anywhere in the tree.
	static bool fsp_IsIgnoredName(NDvk::NStr::CStr const &_Path);
	// The class of a found entry with its item (null when unlisted); a kept or ignored entry is left.
	EEntryClass fp_ClassifyEntry(NDvk::NStr::CStr const &_Path, std::uint32_t _Attributes, CKXC_SyncManifest const &_Manifest,
		CKXC_SyncManifest::CSyncItem const *&o_pItem) const;
	bool fp_IsUnderServerFolder(NDvk::NStr::CStr const &_RelativePath) const;
	// Unlisted files that a step leaves alone: other servers' database folders, bundle frameworks and root markers.
	// The quick check and the step agree on them, so that they do not make every open take the lock.
	bool fp_IsKeptUnlisted(NDvk::NStr::CStr const &_RelativePath) const;
	// Whether the version directory may be written (tested once per step).
	bool fp_CheckWritable();
	// Moves an entry into the old-files directory and deletes it there; false on a failure that ends the step.
	bool fp_MoveAway(NDvk::NStr::CStr const &_Path, std::uint32_t _Attributes);
	// Creates a listed folder that is missing; false with the step's result when that fails.
	bool fp_CreateFolderItem(NDvk::NStr::CStr const &_LocalPath, std::uint32_t &o_Result);
	// The running program's digest, taken on first use.
	std::uint8_t const *fp_GetProgramDigest();
	// Puts the entry's executable bit in its wanted state, which is clear whatever the item's flags: an entry
	// that carries the bit loses it. False when that fails.
	bool fp_SetExecutableBit(NDvk::NStr::CStr const &_Path, std::uint32_t _Attributes);
	static bool fsp_IsExecutable(CKXC_SyncManifest::CSyncItem const &_Item);
	// The writable store, then the read-only one; a store that fails to answer counts as not holding the file.
	NDvk::NStr::CStr fp_FindInStores(std::uint8_t const (&_Digest)[16]);
	void fp_FetchNext();
	void fp_OnFilePiece(std::int32_t _iItem, std::uint32_t _Kind, std::uint32_t _Status, std::uint32_t _Length, std::uint8_t const *_pData);
	// Closes and deletes the file of the item being fetched.
	void fp_RemovePartialFile();
	// Ends the download with its completion code; a failure removes the partial file first.
	void fp_FinishDownload(std::uint32_t _Code);
	void fp_ResetDownload();
	void fp_ReportProgress(std::uint64_t _BytesDone);

	CKXC_ServerConnection &mp_Connection;
	NDvk::NStr::CStr mp_VersionDirectory;
	NDvk::NStr::CStr mp_VersionDirectorySlash;
	NDvk::NStr::CStr mp_OldFilesDirectorySlash;
	NDvk::NContainer::TCVector<CItemToSync> mp_ItemsToSync;
	CFileHashes mp_FileHashes;
	NDvk::NFile::CLockFile mp_SyncLock;
	FCompletion mp_fCompletion;
	FProgress mp_fProgress;
	bool mp_bDownloading = false;
	std::int32_t mp_iFetching = -1;
	NDvk::NFile::CFile mp_OutputFile;
	std::uint64_t mp_BytesDone = 0;
	CFileStore mp_FileStore;
	CFileStore mp_ReadOnlyFileStore;
	bool mp_bForced;
	bool mp_bProgramDigestKnown = false;
	std::uint8_t mp_ProgramDigest[16] = {};
	bool mp_bWritableTested = false;
	// The wanted mark of each manifest item during a step.
	NDvk::NContainer::TCVector<std::uint8_t> mp_Needed;
	mint mp_nNeeded = 0;
};
