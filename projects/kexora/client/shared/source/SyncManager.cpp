// The synchronization step and the download of the version cache.
#include "projects/kexora/client/shared/source/SyncManager.h"
#include "projects/kexora/client/shared/source/ServerConnection.h"

#include "dravinkel/file/source/FileException.h"
#include "dravinkel/file/source/FileNameCompare.h"
#include "dravinkel/file/source/platform/CreateDirectory.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/file/source/platform/FindFile.h"
#include "dravinkel/file/source/platform/TestAccessRights.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/string/source/FormatTextHelpers.h"
#include "dravinkel/file/source/FileValidName.h"
#include "dravinkel/file/source/WindowsPath.h"
#include "dravinkel/thread/source/Random.h"
#include "dravinkel/time/source/Clock.h"

#include <windows.h>

using namespace NDvk;

namespace
{
	constexpr std::uint32_t gc_Attrib_Directory = NFile::EFileAttrib_Directory;
	constexpr std::uint32_t gc_Attrib_File = NFile::EFileAttrib_File;
	// A local entry carries the item's executable flag as the same attribute bit.
	constexpr std::uint32_t gc_Attrib_Executable = CKXC_SyncManifest::EItemFlag_Executable;
	// Below this protocol a client that acts on its program's copy always takes the server's.
	constexpr std::uint32_t gc_ProtocolProgramCompared = 261;
	constexpr double gc_LockTimeoutSeconds = 0.25;

	// Clients of kinds 1 and 2 (the library's connection is of kind 1) leave the running program's copy alone.
	bool fg_ActsOnProgramCopy(std::uint32_t _ClientKind)
	{
		return _ClientKind != 1 && _ClientKind != 2;
	}

	// Position of the last occurrence of a character; -1 without one.
	mint fg_FindLast(NStr::CStr const &_Text, char _Char)
	{
		char const *pText = _Text.f_GetStr();
		for (mint i = _Text.f_GetLen(); i > 0; --i)
		{
			if (pText[i - 1] == _Char)
				return i - 1;
		}
		return -1;
	}

	// The text after the last "/" (the whole text without one).
	NStr::CStr fg_FileName(NStr::CStr const &_Path)
	{
		mint Slash = fg_FindLast(_Path, '/');
		return Slash < 0 ? _Path : _Path.f_Extract(Slash + 1);
	}

	bool fg_IsFolderItem(CKXC_SyncManifest::CSyncItem const &_Item)
	{
		return (_Item.m_Flags & CKXC_SyncManifest::EItemFlag_Folder) != 0;
	}

	// Reports the bytes of a store copy as they go.
	class CCopyProgress final : public NSys::NFile::ICFileProgress
	{
	public:
		explicit CCopyProgress(NFunction::TCFunction<void(std::uint64_t)> &&_fReport) : mp_fReport(std::move(_fReport)) {}
		void f_Progress(std::uint64_t _BytesDone, std::uint64_t) override
		{
			mp_fReport(_BytesDone);
		}

	private:
		NFunction::TCFunction<void(std::uint64_t)> mp_fReport;
	};

	// Puts the file hash cache's previous setting back on every way out of a step.
	struct CTrustStoredGuard
	{
		CKXC_SyncFileHashes &m_Hashes;
		bool m_bPrevious;
		explicit CTrustStoredGuard(CKXC_SyncFileHashes &_Hashes) : m_Hashes(_Hashes), m_bPrevious(_Hashes.f_SetIgnoreStored(false)) {}
		~CTrustStoredGuard()
		{
			m_Hashes.f_SetIgnoreStored(m_bPrevious);
		}
	};

	// One entry of a listing of the version directory, with the size and write time the listing gave.
	struct CLocalEntry
	{
		NStr::CStr m_Path;
		std::uint32_t m_Attributes = 0;
		std::int64_t m_Size = -1;
		NTime::CTime m_WriteTime;
		// The position of the folder that holds the entry in the listing; -1 for the listed directory itself.
		mint m_iParent = -1;
	};

	// Every entry below the directory, in the order of the framework's recursive search (each folder before its
	// subtree, a level's files after its folders), links not followed. One pass per folder gives attributes, size and
	// write time at once, so the digest cache need not open each file for them. A folder that cannot be listed ends
	// its level, as in the framework's search.
	void fg_ListTree(NStr::CStr const &_Directory, bool _bFiles, mint _iParent, NContainer::TCVector<CLocalEntry> &o_Entries)
	{
		NContainer::TCVector<CLocalEntry> Files;
		NSys::NFile::CFindHandle *pFind = nullptr;
		try
		{
			pFind = NSys::NFile::fg_FindOpen(NFile::CFile::fs_MakeFindAllPattern(_Directory));
			std::uint32_t Attributes = 0;
			while (NStr::CStr const *pPath = NSys::NFile::fg_FindNext(Attributes, pFind))
			{
				if (Attributes & gc_Attrib_Directory)
				{
					NStr::CStr Path = *pPath;
					mint iFolder = o_Entries.f_GetLen();
					o_Entries.f_Insert(CLocalEntry{Path, Attributes, -1, NTime::CTime(), _iParent});
					if (!(Attributes & NFile::EFileAttrib_Link))
						fg_ListTree(Path, _bFiles, iFolder, o_Entries);
				}
				else if (_bFiles)
				{
					WIN32_FIND_DATAW const &Data = pFind->m_FindData;
					std::uint64_t WriteTime = (std::uint64_t(Data.ftLastWriteTime.dwHighDateTime) << 32) | Data.ftLastWriteTime.dwLowDateTime;
					Files.f_Insert(CLocalEntry{*pPath, Attributes, std::int64_t((std::uint64_t(Data.nFileSizeHigh) << 32) | Data.nFileSizeLow),
						NTime::fg_TimeFromFileTime(WriteTime), _iParent});
				}
			}
		}
		catch (NFile::CExceptionFile const &)
		{
		}
		NSys::NFile::fg_FindClose(pFind);
		for (auto &File : Files)
			o_Entries.f_Insert(std::move(File));
	}

	NContainer::TCVector<CLocalEntry> fg_ListTree(NStr::CStr const &_Directory, bool _bFiles)
	{
		NContainer::TCVector<CLocalEntry> Entries;
		fg_ListTree(_Directory, _bFiles, -1, Entries);
		return Entries;
	}

	enum class EContents
	{
		Same,
		Differs,
		Unreadable,
	};

	// A listed local file against its item, by the digest cache.
	EContents fg_CompareContents(CKXC_SyncFileHashes &_Hashes, CLocalEntry const &_Entry, CKXC_SyncManifest::CSyncItem const &_Item)
	{
		std::uint8_t Digest[16];
		try
		{
			_Hashes.f_GetHash(_Entry.m_Path, _Entry.m_Size, _Entry.m_WriteTime, Digest);
		}
		catch (NFile::CExceptionFile const &)
		{
			return EContents::Unreadable;
		}
		return std::memcmp(Digest, _Item.m_Digest, 16) == 0 ? EContents::Same : EContents::Differs;
	}

	NStr::CStr fg_WithSlash(NStr::CStr const &_Path)
	{
		if (!_Path.f_IsEmpty() && _Path.f_GetStr()[_Path.f_GetLen() - 1] == '/')
			return _Path;
		return _Path + "/";
	}

	NStr::CStr fg_CacheEntry(NStr::CStr const &_CacheDirectory, char const *_pName)
	{
		// Without a cache directory there is no such entry: never the drive's root.
		return _CacheDirectory.f_IsEmpty() ? NStr::CStr() : fg_WithSlash(_CacheDirectory) + _pName;
	}
}

CKXC_SyncManager::CKXC_SyncManager(CKXC_ServerConnection &_Connection, NStr::CStr const &_VersionDirectory, NStr::CStr const &_FileStoreDirectory,
	NStr::CStr const &_OldFilesDirectory, NStr::CStr const &_CacheDirectory, bool _bForced)
	: mp_Connection(_Connection)
	, mp_FileHashes(fg_CacheEntry(_CacheDirectory, "Files.hashes"))
	, mp_FileStore(_FileStoreDirectory, false)
	, mp_ReadOnlyFileStore(fg_CacheEntry(_CacheDirectory, "FileCache"), true)
	, mp_bForced(_bForced)
{
	mp_VersionDirectorySlash = fg_WithSlash(_VersionDirectory);
	mp_VersionDirectory = mp_VersionDirectorySlash.f_Left(mp_VersionDirectorySlash.f_GetLen() - 1);
	mp_OldFilesDirectorySlash = _OldFilesDirectory.f_IsEmpty() ? NStr::CStr() : fg_WithSlash(_OldFilesDirectory);
	mp_SyncLock.f_SetPath(mp_VersionDirectorySlash + "SyncLock", NFile::EFileOpen_Read);
	m_fKeepAlive = [this] { mp_Connection.f_KeepAlive(); };
}

CKXC_SyncManager::~CKXC_SyncManager()
{
	fp_RemovePartialFile();
	fp_ResetDownload();
	mp_SyncLock.f_Unlock();
}

NStr::CStr CKXC_SyncManager::fp_RelativePath(NStr::CStr const &_Path) const
{
	NStr::CStr Relative = _Path.f_Extract(mp_VersionDirectory.f_GetLen() + 1);
	Relative.f_Replace("\\", "/");
	return Relative;
}

bool CKXC_SyncManager::fsp_IsIgnoredName(NStr::CStr const &_Path)
{
	NStr::CStr Name = fg_FileName(_Path);
	return NFile::fg_FileNamesEqual(Name, "SyncLock") || NFile::fg_FileNamesEqual(Name, "SyncLock.check");
}

CKXC_SyncManager::EEntryClass CKXC_SyncManager::fs_ClassifyEntry(std::uint32_t _Attributes, CKXC_SyncManifest::CSyncItem const *_pItem)
{
	bool bFolder = (_Attributes & gc_Attrib_Directory) != 0;
	if (!_pItem)
		return bFolder ? EEntryClass_Leave : EEntryClass_Unlisted;
	if (bFolder)
		return fg_IsFolderItem(*_pItem) ? EEntryClass_Folder : EEntryClass_Unwanted;
	if (!(_Attributes & gc_Attrib_File))
		return EEntryClass_Leave;
	return fg_IsFolderItem(*_pItem) ? EEntryClass_Unwanted : EEntryClass_File;
}

CKXC_SyncManager::EEntryClass CKXC_SyncManager::fp_ClassifyEntry(NStr::CStr const &_Path, std::uint32_t _Attributes, CKXC_SyncManifest const &_Manifest,
	CKXC_SyncManifest::CSyncItem const *&o_pItem) const
{
	o_pItem = nullptr;
	if (fsp_IsIgnoredName(_Path))
		return EEntryClass_Leave;
	NStr::CStr Relative = fp_RelativePath(_Path);
	o_pItem = _Manifest.f_FindItem(Relative);
	EEntryClass Class = fs_ClassifyEntry(_Attributes, o_pItem);
	if (Class == EEntryClass_Unlisted)
		return fp_IsKeptUnlisted(Relative) ? EEntryClass_Leave : EEntryClass_Unwanted;
	return Class;
}

bool CKXC_SyncManager::fp_IsUnderServerFolder(NStr::CStr const &_RelativePath) const
{
	NStr::CStr ServerFolder = "DatabaseSync/" + NFile::fg_MakeValidFileName(mp_Connection.f_GetServerAnswer().m_ServerName) + "/";
	return NFile::fg_FileNameStartsWith(_RelativePath, ServerFolder);
}

bool CKXC_SyncManager::fp_IsKeptUnlisted(NStr::CStr const &_RelativePath) const
{
	return (NFile::fg_FileNameStartsWith(_RelativePath, "DatabaseSync/") && !fp_IsUnderServerFolder(_RelativePath))
		|| NStr::fg_StrFind(_RelativePath.f_GetStr(), "Contents/Frameworks") >= 0 || NFile::fg_FileNamesEqual(fg_FileName(_RelativePath), "Zentaro.root");
}

bool CKXC_SyncManager::fsp_IsExecutable(CKXC_SyncManifest::CSyncItem const &_Item)
{
	if (_Item.m_Flags & CKXC_SyncManifest::EItemFlag_Executable)
		return true;
	mint Dot = fg_FindLast(_Item.m_Path, '.');
	if (Dot < 0 || Dot < fg_FindLast(_Item.m_Path, '/'))
		return false;
	NStr::CStr Extension = _Item.m_Path.f_Extract(Dot + 1);
	for (char const *pExecutable : {"exe", "dll", "app", "dylib", "so"})
	{
		if (NStr::fg_EqualsNoCase(Extension.f_GetStr(), Extension.f_GetLen(), pExecutable))
			return true;
	}
	return false;
}

bool CKXC_SyncManager::fp_SetExecutableBit(NStr::CStr const &_Path, std::uint32_t _Attributes)
{
	if (!(_Attributes & gc_Attrib_Executable))
		return true;
	try
	{
		NFile::CFile::fs_SetAttributes(_Path, _Attributes & ~gc_Attrib_Executable & ~CKXC_SyncManifest::mc_KindFlags);
		return true;
	}
	catch (NFile::CExceptionFile const &_Exception)
	{
		DvkLog(NLog::ESeverity_Error, "Cannot set the attributes of {}: {}", _Path, _Exception.f_GetErrorStr());
		return false;
	}
}

NStr::CStr CKXC_SyncManager::fp_FindInStores(std::uint8_t const (&_Digest)[16])
{
	for (CFileStore const *pStore : {&mp_FileStore, &mp_ReadOnlyFileStore})
	{
		try
		{
			NStr::CStr Path = pStore->f_FindFile(_Digest, mp_FileHashes);
			if (!Path.f_IsEmpty())
				return Path;
		}
		catch (NFile::CExceptionFile const &)
		{
			// A store that cannot answer does not hold the file; the server has it.
		}
	}
	return NStr::CStr();
}

CKXC_SyncManifest const &CKXC_SyncManager::fp_ResetMarks()
{
	CKXC_SyncManifest const &Manifest = mp_Connection.f_GetSyncManifest();
	mp_ItemsToSync.f_Clear();
	mint nItems = Manifest.m_Items.f_GetLen();
	mp_Needed.f_SetLen(nItems);
	for (mint i = 0; i < nItems; ++i)
		mp_Needed[i] = 1;
	mp_nNeeded = nItems;
	return Manifest;
}

void CKXC_SyncManager::fp_ClearMark(CKXC_SyncManifest::CSyncItem const *_pItem)
{
	mint iItem = mint(_pItem - mp_Connection.f_GetSyncManifest().m_Items.f_GetArray());
	if (mp_Needed[iItem])
	{
		mp_Needed[iItem] = 0;
		--mp_nNeeded;
	}
}

void CKXC_SyncManager::fp_KeepAliveAt(mint _iStep)
{
	// Every 64 steps: cheap beside the file work of a step, often enough for the server's idle limit.
	if ((_iStep & 63) == 63 && !m_fKeepAlive.f_IsEmpty())
		m_fKeepAlive();
}

bool CKXC_SyncManager::fp_NeedsSync()
{
	CKXC_SyncManifest const &Manifest = fp_ResetMarks();
	for (auto const &Entry : fg_ListTree(mp_VersionDirectory, true))
	{
		CKXC_SyncManifest::CSyncItem const *pItem;
		// A set executable bit is a change: the step would clear it.
		bool bExecutable = (Entry.m_Attributes & gc_Attrib_Executable) != 0;
		switch (fp_ClassifyEntry(Entry.m_Path, Entry.m_Attributes, Manifest, pItem))
		{
		case EEntryClass_Leave:
			continue;
		case EEntryClass_Folder:
			if (bExecutable)
				return true;
			break;
		case EEntryClass_File:
			// The digest last: it may read the file.
			if (mp_bForced || bExecutable || fg_CompareContents(mp_FileHashes, Entry, *pItem) != EContents::Same)
				return true;
			break;
		default:
			return true;
		}
		fp_ClearMark(pItem);
	}
	return mp_nNeeded != 0;
}

std::uint32_t CKXC_SyncManager::f_Sync()
{
	std::uint32_t Result;
	try
	{
		Result = fp_Sync();
	}
	catch (NFile::CExceptionFile const &_Exception)
	{
		// A file error outside the guarded spots (the directory search, for one) fails the step, not the session.
		DvkLog(NLog::ESeverity_Error, "Synchronizing {} failed: {}", mp_VersionDirectory, _Exception.f_GetErrorStr());
		Result = ESyncResult_Failed;
	}
	if ((Result == ESyncResult_UpToDate || Result == ESyncResult_Failed || Result == ESyncResult_Busy) && mp_SyncLock.f_IsLocked())
		mp_SyncLock.f_Unlock();
	try
	{
		mp_FileHashes.f_Save();
	}
	catch (NFile::CExceptionFile const &)
	{
		// The index only saves work; the next open hashes again.
	}
	return Result;
}

std::uint32_t CKXC_SyncManager::fp_Sync()
{
	CTrustStoredGuard Trust(mp_FileHashes);
	if (!fp_NeedsSync())
		return ESyncResult_UpToDate;

	std::uint32_t Result;
	if (!fp_TakeSyncLock(Result))
		return Result;
	return fp_SyncLocked();
}

NFile::CLockFile::ELockResult CKXC_SyncManager::fp_LockAs(std::uint32_t _OpenMode)
{
	// Setting the path closes a lock file left open by an earlier step.
	mp_SyncLock.f_SetPath(mp_VersionDirectorySlash + "SyncLock", _OpenMode);
	return mp_SyncLock.f_Lock(gc_LockTimeoutSeconds);
}

bool CKXC_SyncManager::fp_TakeSyncLock(std::uint32_t &o_Result)
{
	NFile::CLockFile::ELockResult Answer = fp_LockAs(NFile::EFileOpen_Read);
	if (Answer == NFile::CLockFile::ELockResult_Missing)
	{
		// Only a writer creates the lock file, in a version directory that may not exist yet.
		if (!NSys::NFile::fg_Exists(mp_VersionDirectorySlash, gc_Attrib_Directory))
		{
			try
			{
				NSys::NFile::fg_CreateDirectoryHelper(mp_VersionDirectory);
			}
			catch (NFile::CExceptionFile const &)
			{
			}
		}
		Answer = fp_LockAs(NFile::EFileOpen_Write);
	}
	if (Answer == NFile::CLockFile::ELockResult_Locked)
		return true;
	o_Result = Answer == NFile::CLockFile::ELockResult_Busy ? ESyncResult_Busy : ESyncResult_Failed;
	return false;
}

bool CKXC_SyncManager::fp_CheckWritable()
{
	// The version directory's write access is tested once per step: the test creates and deletes entries in it,
	// which costs as much as the work of an item.
	if (!mp_bWritableTested)
		mp_bWritableTested = NSys::NFile::fg_TestAccessRights(NStr::CStrNonTracked(mp_VersionDirectorySlash));
	return mp_bWritableTested;
}

bool CKXC_SyncManager::fp_MoveAway(NStr::CStr const &_Path, std::uint32_t _Attributes)
{
	if (!fp_CheckWritable())
		return false;
	NTime::CTime Now = NTime::fg_GetClock().f_GetTime();
	NStr::CStr NewPath = NStr::fg_Format("{}{}{}{}", mp_OldFilesDirectorySlash, Now.m_Seconds, Now.m_Fraction, NSys::fg_Random32() & 0x7FFFFFFF);
	try
	{
		NSys::NFile::fg_CreateDirectoryHelper(mp_OldFilesDirectorySlash.f_Left(mp_OldFilesDirectorySlash.f_GetLen() - 1));
		NSys::NFile::fg_Rename(_Path, NewPath);
	}
	catch (NFile::CExceptionFile const &_Exception)
	{
		DvkLog(NLog::ESeverity_Error, "Cannot move {} aside: {}", _Path, _Exception.f_GetErrorStr());
		return false;
	}
	try
	{
		if (_Attributes & gc_Attrib_File)
			NSys::NFile::fg_Delete(NewPath);
		else
			NFile::CFile::fs_DeleteDirectoryRecursive(NewPath, false);
	}
	catch (NFile::CExceptionFile const &)
	{
		// Still in use (a running program): it stays in the old-files directory.
	}
	return true;
}

bool CKXC_SyncManager::fp_CreateFolderItem(NStr::CStr const &_LocalPath, std::uint32_t &o_Result)
{
	// A folder made here is new: it carries no attributes of its own, so there is nothing to read or clear. Only one
	// that was there already (or whose parent is missing) takes the long way.
	auto Windows = NFile::fg_GetWindowsApiPath(_LocalPath, 1, -1, false);
	if (CreateDirectoryW(Windows.f_GetStr(), nullptr))
		return true;
	std::uint32_t Attributes;
	try
	{
		NSys::NFile::fg_CreateDirectoryHelper(_LocalPath);
		Attributes = NFile::CFile::fs_GetAttributes(_LocalPath);
	}
	catch (NFile::CExceptionFile const &)
	{
		o_Result = ESyncResult_FolderFailed;
		return false;
	}
	if (!fp_SetExecutableBit(_LocalPath, Attributes))
	{
		o_Result = ESyncResult_Failed;
		return false;
	}
	return true;
}

std::uint32_t CKXC_SyncManager::fp_SyncLocked()
{
	CKXC_SyncManifest const &Manifest = fp_ResetMarks();
	mp_bWritableTested = false;
	if (NSys::NFile::fg_Exists(mp_VersionDirectorySlash, gc_Attrib_Directory))
	{
		if (!fp_PutAsideUnwanted(Manifest) || !fp_RemoveEmptyFolders(Manifest))
			return ESyncResult_Failed;
	}
	// Taken before the count is looked at: the program's digest is read only while its item is still needed.
	bool bProgramDiffers = fp_ProgramDiffers(Manifest);
	if (mp_nNeeded == 0)
		return ESyncResult_UpToDate;

	bool bExecutableFromServer = false;
	std::uint32_t Result;
	if (!fp_ListMissing(Manifest, bExecutableFromServer, Result))
		return Result;
	if (mp_ItemsToSync.f_IsEmpty())
		return ESyncResult_UpToDate;
	if (fg_ActsOnProgramCopy(mp_Connection.f_GetClientKind()) && (mp_Connection.f_GetNegotiatedVersion() < gc_ProtocolProgramCompared || bProgramDiffers))
		return ESyncResult_FetchProgramDiffers;
	return bExecutableFromServer ? ESyncResult_FetchExecutable : ESyncResult_FetchFromStores;
}

bool CKXC_SyncManager::fp_PutAsideUnwanted(CKXC_SyncManifest const &_Manifest)
{
	auto Entries = fg_ListTree(mp_VersionDirectory, true);
	// Entries below a folder that was moved aside went with it.
	NStr::CStr MovedFolder;
	mint iEntry = 0;
	for (auto const &Entry : Entries)
	{
		fp_KeepAliveAt(iEntry++);
		if (!MovedFolder.f_IsEmpty() && NFile::fg_FileNameStartsWith(Entry.m_Path, MovedFolder))
			continue;
		CKXC_SyncManifest::CSyncItem const *pItem;
		bool bWanted = false;
		switch (fp_ClassifyEntry(Entry.m_Path, Entry.m_Attributes, _Manifest, pItem))
		{
		case EEntryClass_Leave:
			continue;
		case EEntryClass_Folder:
			bWanted = true;
			break;
		case EEntryClass_File:
		{
			EContents Contents = fg_CompareContents(mp_FileHashes, Entry, *pItem);
			if (Contents == EContents::Unreadable)
				return false;
			bWanted = !mp_bForced && Contents == EContents::Same;
			break;
		}
		default:
			break;
		}
		if (bWanted)
		{
			if (!fp_SetExecutableBit(Entry.m_Path, Entry.m_Attributes))
				return false;
			fp_ClearMark(pItem);
			continue;
		}
		if (!fp_MoveAway(Entry.m_Path, Entry.m_Attributes))
			return false;
		if (Entry.m_Attributes & gc_Attrib_Directory)
			MovedFolder = Entry.m_Path + "/";
	}
	return true;
}

bool CKXC_SyncManager::fp_RemoveEmptyFolders(CKXC_SyncManifest const &_Manifest)
{
	// The deepest first. One listing counts what each folder holds; a folder that goes empties its parent by one.
	// A folder the manifest lists stays even when empty: the module may expect it.
	auto Tree = fg_ListTree(mp_VersionDirectory, true);
	NContainer::TCVector<mint> nContents;
	nContents.f_SetLen(Tree.f_GetLen());
	for (mint i = 0; i < Tree.f_GetLen(); ++i)
	{
		nContents[i] = 0;
		if (Tree[i].m_iParent >= 0)
			++nContents[Tree[i].m_iParent];
	}
	for (mint i = Tree.f_GetLen(); i > 0; --i)
	{
		CLocalEntry const &Folder = Tree[i - 1];
		// A link's target is not listed: it is left as it is.
		if (!(Folder.m_Attributes & gc_Attrib_Directory) || (Folder.m_Attributes & NFile::EFileAttrib_Link) || nContents[i - 1] != 0)
			continue;
		CKXC_SyncManifest::CSyncItem const *pItem = _Manifest.f_FindItem(fp_RelativePath(Folder.m_Path));
		if (pItem && fg_IsFolderItem(*pItem))
			continue;
		if (!fp_CheckWritable())
			return false;
		try
		{
			NSys::NFile::fg_DeleteDirectory(Folder.m_Path);
			if (Folder.m_iParent >= 0)
				--nContents[Folder.m_iParent];
		}
		catch (NFile::CExceptionFile const &)
		{
		}
	}
	return true;
}

bool CKXC_SyncManager::fp_ProgramDiffers(CKXC_SyncManifest const &_Manifest)
{
	// Only a client that acts on the running program's copy takes its digest.
	if (!fg_ActsOnProgramCopy(mp_Connection.f_GetClientKind()))
		return false;
	CKXC_SyncManifest::CSyncItem const *pProgram = _Manifest.f_FindItem(fg_FileName(NSys::NFile::fg_GetProgramPath()));
	return pProgram && mp_Needed[mint(pProgram - _Manifest.m_Items.f_GetArray())]
		&& (mp_bForced || std::memcmp(pProgram->m_Digest, fp_GetProgramDigest(), 16) != 0);
}

bool CKXC_SyncManager::fp_ListMissing(CKXC_SyncManifest const &_Manifest, bool &o_bExecutableFromServer, std::uint32_t &o_Result)
{
	for (mint iItem = 0; iItem < _Manifest.m_Items.f_GetLen(); ++iItem)
	{
		fp_KeepAliveAt(iItem);
		if (!mp_Needed[iItem])
			continue;
		CKXC_SyncManifest::CSyncItem const &Item = _Manifest.m_Items[iItem];
		NStr::CStr LocalPath = mp_VersionDirectorySlash + Item.m_Path;
		if (!fp_CheckWritable())
		{
			o_Result = ESyncResult_Failed;
			return false;
		}
		if (fg_IsFolderItem(Item))
		{
			if (!fp_CreateFolderItem(LocalPath, o_Result))
				return false;
			continue;
		}
		try
		{
			NSys::NFile::fg_CreateDirectoryHelper(NFile::CFile::fs_GetPath(LocalPath));
		}
		catch (NFile::CExceptionFile const &)
		{
			o_Result = ESyncResult_FolderFailed;
			return false;
		}
		CItemToSync &ToSync = mp_ItemsToSync.f_Insert(CItemToSync());
		ToSync.m_pItem = &Item;
		ToSync.m_LocalPath = LocalPath;
		std::memcpy(ToSync.m_Digest, Item.m_Digest, 16);
		if (fsp_IsExecutable(Item) && fp_FindInStores(Item.m_Digest).f_IsEmpty())
			o_bExecutableFromServer = true;
	}
	return true;
}

std::uint8_t const *CKXC_SyncManager::fp_GetProgramDigest()
{
	if (!mp_bProgramDigestKnown)
	{
		mp_bProgramDigestKnown = true;
		try
		{
			mp_FileHashes.f_GetHash(NFile::CFile::fs_GetProgramPath(), mp_ProgramDigest);
		}
		catch (NFile::CExceptionFile const &)
		{
			// An unreadable program image only makes it count as different from the server's copy.
		}
	}
	return mp_ProgramDigest;
}

// Download

std::uint32_t CKXC_SyncManager::f_StartDownload(FCompletion _fCompletion, FProgress _fProgress)
{
	mp_fCompletion = std::move(_fCompletion);
	mp_fProgress = std::move(_fProgress);
	mp_iFetching = -1;
	mp_bDownloading = true;
	fp_FetchNext();
	return mc_DownloadStarted;
}

void CKXC_SyncManager::fp_ReportProgress(std::uint64_t _BytesDone)
{
	if (!mp_fProgress.f_IsEmpty())
		mp_fProgress(*this, std::uint32_t(_BytesDone));
}

void CKXC_SyncManager::fp_ResetDownload()
{
	mp_fCompletion.f_Clear();
	mp_fProgress.f_Clear();
	mp_bDownloading = false;
	mp_iFetching = -1;
	mp_OutputFile.f_Close(false);
	mp_BytesDone = 0;
}

void CKXC_SyncManager::fp_RemovePartialFile()
{
	if (!mp_bDownloading || mp_iFetching < 0 || mint(mp_iFetching) >= mp_ItemsToSync.f_GetLen())
		return;
	mp_OutputFile.f_Close(false);
	NStr::CStr const &Path = mp_ItemsToSync[mp_iFetching].m_LocalPath;
	try
	{
		if (NSys::NFile::fg_Exists(Path, gc_Attrib_File))
			NSys::NFile::fg_Delete(Path);
	}
	catch (NFile::CExceptionFile const &_Exception)
	{
		DvkLog(NLog::ESeverity_Error, "Cannot remove the partial file {}: {}", Path, _Exception.f_GetErrorStr());
	}
}

void CKXC_SyncManager::fp_FinishDownload(std::uint32_t _Code)
{
	// A file that did not arrive whole is not left for the next open to find.
	if (_Code != mc_DownloadComplete)
		fp_RemovePartialFile();
	FCompletion fCompletion = std::move(mp_fCompletion);
	fp_ResetDownload();
	try
	{
		mp_FileHashes.f_Save();
	}
	catch (NFile::CExceptionFile const &)
	{
		// The index only saves work.
	}
	if (_Code == mc_DownloadComplete)
		mp_SyncLock.f_Unlock();
	// Nothing of the manager is touched after the call: the session may destroy it there.
	if (!fCompletion.f_IsEmpty())
		fCompletion(*this, _Code);
}

void CKXC_SyncManager::fp_FetchNext()
{
	if (mp_iFetching < 0)
		mp_iFetching = 0;
	else
	{
		mp_OutputFile.f_Close(false);
		++mp_iFetching;
	}

	mint nItems = mp_ItemsToSync.f_GetLen();
	while (mint(mp_iFetching) < nItems)
	{
		CItemToSync const &ToSync = mp_ItemsToSync[mp_iFetching];
		NStr::CStr Stored = fp_FindInStores(ToSync.m_Digest);
		if (Stored.f_IsEmpty())
			break;
		try
		{
			std::uint64_t BytesBefore = mp_BytesDone;
			CCopyProgress Progress([this, BytesBefore](std::uint64_t _Copied) { fp_ReportProgress(BytesBefore + _Copied); });
			NSys::NFile::fg_Copy(Stored, ToSync.m_LocalPath, Progress);
			mp_BytesDone += std::uint64_t(NSys::NFile::fg_GetSize(ToSync.m_LocalPath));
		}
		catch (NFile::CExceptionFile const &_Exception)
		{
			// The store's copy could not be used: the server sends the file instead.
			DvkLog(NLog::ESeverity_Warning, "Cannot copy {} from the file store: {}", ToSync.m_LocalPath, _Exception.f_GetErrorStr());
			break;
		}
		fp_ReportProgress(mp_BytesDone);
		++mp_iFetching;
	}

	if (mint(mp_iFetching) >= nItems)
	{
		fp_FinishDownload(mc_DownloadComplete);
		return;
	}

	CItemToSync const &ToSync = mp_ItemsToSync[mp_iFetching];
	try
	{
		mp_OutputFile.f_Open(ToSync.m_LocalPath, NFile::EFileOpen_Read | NFile::EFileOpen_Write);
	}
	catch (NFile::CExceptionFile const &_Exception)
	{
		DvkLog(NLog::ESeverity_Critical, "Failure whilst requesting {}: {}", ToSync.m_LocalPath, _Exception.f_GetErrorStr());
		fp_FinishDownload(mc_DownloadFailed);
		return;
	}
	std::int32_t iItem = mp_iFetching;
	mp_Connection.f_RequestFile(*ToSync.m_pItem,
		[this, iItem](CKXC_ServerConnection &, std::uint32_t _Kind, std::uint32_t _Status, std::uint32_t _Length, std::uint8_t const *_pData)
		{
			fp_OnFilePiece(iItem, _Kind, _Status, _Length, _pData);
		});
}

void CKXC_SyncManager::fp_OnFilePiece(std::int32_t _iItem, std::uint32_t _Kind, std::uint32_t _Status, std::uint32_t _Length, std::uint8_t const *_pData)
{
	// A late answer for a download that has ended (or moved on) is dropped.
	if (_iItem != mp_iFetching || !mp_bDownloading)
		return;
	CItemToSync const &ToSync = mp_ItemsToSync[_iItem];
	if (_Kind == CKXC_ServerConnection::mc_Result_Failed)
	{
		DvkLog(NLog::ESeverity_Critical, "Failure whilst requesting {}: the server's answer failed with status {}: {}", ToSync.m_LocalPath, _Status,
			mp_Connection.f_GetLastErrorText());
		fp_FinishDownload(mc_DownloadFailed);
		return;
	}
	try
	{
		mp_BytesDone += _Length;
		if (_Length)
			mp_OutputFile.f_Write(_pData, _Length);
		fp_ReportProgress(mp_BytesDone);
		if (_Kind != CKXC_ServerConnection::mc_Result_Success)
			return;

		mp_OutputFile.f_SetAttributes(ToSync.m_pItem->m_Flags & ~CKXC_SyncManifest::mc_KindFlags);
		mp_OutputFile.f_Close();
		// What the server sent must be what its manifest lists before anything loads it. The digest is kept, so
		// the next open need not read the file again.
		std::uint8_t Digest[16];
		mp_FileHashes.f_Rehash(ToSync.m_LocalPath, Digest);
		std::uint64_t Size = std::uint64_t(NSys::NFile::fg_GetSize(ToSync.m_LocalPath));
		if (Size != ToSync.m_pItem->m_Size || std::memcmp(Digest, ToSync.m_Digest, 16) != 0)
		{
			DvkLog(NLog::ESeverity_Critical, "Failure whilst requesting {}: the file received ({} bytes, digest {}) is not the one listed ({} bytes, digest {})",
				ToSync.m_LocalPath, Size, fs_DigestText(Digest), ToSync.m_pItem->m_Size, fs_DigestText(ToSync.m_Digest));
			fp_FinishDownload(mc_DownloadFailed);
			return;
		}
	}
	catch (NFile::CExceptionFile const &_Exception)
	{
		DvkLog(NLog::ESeverity_Critical, "Failure whilst requesting {}: {}", ToSync.m_LocalPath, _Exception.f_GetErrorStr());
		fp_FinishDownload(mc_DownloadFailed);
		return;
	}
	try
	{
		mp_FileStore.f_StoreFile(ToSync.m_LocalPath, ToSync.m_Digest);
	}
	catch (NFile::CExceptionFile const &)
	{
		// The store only saves later downloads.
	}
	fp_FetchNext();
}
