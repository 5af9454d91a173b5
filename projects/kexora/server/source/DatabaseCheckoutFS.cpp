// The check-out interfaces and the ".BackedUp" twins.
#include "projects/kexora/server/source/DatabaseCheckoutFS.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/file/source/FileSystemDisk.h"
#include "dravinkel/file/source/FileSystemVirtualFS.h"
#include "dravinkel/file/source/VirtualFSStream.h"
#include "dravinkel/file/source/platform/CreateDirectory.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/string/source/Format.h"

using namespace NDvk;

using CMixed = CKXS_Database_VirtualFSManager_CheckoutFSInterfaceMixed;
using CDisk = CKXS_Database_VirtualFSManager_CheckoutFSInterfaceDisk;
using CManager = CKXS_Database_VirtualFSManager;
using CBase = CKXS_Database_VirtualFSManager_CheckoutFSInterface;

namespace
{
	constexpr std::uint32_t gc_AnyEntry = NFile::EFileAttrib_Directory | NFile::EFileAttrib_File;
	constexpr std::uint32_t gc_DiskOpenShare = NFile::EFileOpen_ShareAll;
	constexpr mint gc_ReadCacheSize = 0x40000;
	constexpr std::uint32_t gc_TimeRead = NFile::EFileOpen_ReadAttribs | NFile::EFileOpen_ShareAll;
	constexpr std::uint32_t gc_TimeWrite = NFile::EFileOpen_WriteAttribs | NFile::EFileOpen_ShareAll;

	constexpr char const gc_DiskConvertFunction[] = "CKXS_Database_VirtualFSManager_CheckoutFSInterfaceDisk::fp_ConvertPath";
	constexpr char const gc_MixedConvertFunction[] = "CKXS_Database_VirtualFSManager_CheckoutFSInterfaceMixed::fp_ConvertPath";

	bool fg_IsWriteOpen(std::uint32_t _Flags)
	{
		return (_Flags & (NFile::EFileOpen_Write | NFile::EFileOpen_WriteAttribs)) != 0;
	}

	// The disk side of an open: a registered stream opened with full sharing.
	NFile::CFileSystemStream fg_OpenDiskStream(CManager::CInternal *_pInternal, NStr::CStr const &_DiskPath, std::uint32_t _Flags, bool _bCreateParent)
	{
		// A write open first removes the twin, so a rewritten file comes back without attribute
		// bit 0x40. Only the Mixed interface asks for missing parent directories to be created. An
		// empty parent, as for a bare name, creates nothing.
		if (_Flags & NFile::EFileOpen_Write)
		{
			NKXSDatabaseTwin::fg_Delete(_DiskPath);
			if (_bCreateParent)
			{
				NStr::CStr Parent = NFile::CFile::fs_GetPath(_DiskPath);
				if (!Parent.f_IsEmpty())
					NSys::NFile::fg_CreateDirectoryHelper(Parent);
			}
		}
		auto pStream = NPtr::fg_MakeShared<NFile::TCSharedStream<CKXS_Database_VirtualFSManager_FileStream>>(_pInternal);
		pStream->m_File.f_Open(_DiskPath, _Flags | gc_DiskOpenShare);
		// Only plain read opens get the larger cache; a write open, or one that asks for NoCache,
		// keeps the file's own setting. For example, a 100 KB file gets a 100 KB cache, while a 1
		// MB file is capped at gc_ReadCacheSize (262144 bytes). Files no longer than the default
		// cache size are left alone.
		if (!(_Flags & (NFile::EFileOpen_Write | NFile::EFileOpen_NoCache)) && (_Flags & NFile::EFileOpen_Read))
		{
			// A file opened to be read is mostly read whole (a tree copy reads it front to back): larger blocks save
			// system calls.
			mint Length = pStream->m_File.f_GetLength();
			if (Length > NFile::CFile::mc_DefaultCacheSize)
				pStream->m_File.f_SetCacheSize(Length < gc_ReadCacheSize ? Length : gc_ReadCacheSize);
		}
		// The flags are stored on the stream before it is registered with the manager, so the
		// registration sees how the file was opened.
		pStream->m_OpenFlags = std::int32_t(_Flags);
		_pInternal->f_RegisterStream(*pStream);
		return NFile::CFileSystemStream(std::move(pStream));
	}

	// A container file is opened through the virtual file system with the caller's flags
	// unchanged. It is not registered with the manager and gets no sharing flags.
	NFile::CFileSystemStream fg_OpenContainerStream(NFile::CVirtualFS &_VirtualFS, NStr::CStr const &_Path, std::uint32_t _Flags)
	{
		auto pStream = NPtr::fg_MakeShared<NFile::TCSharedStream<NFile::CBinaryStreamVirtualFSFile>>();
		_VirtualFS.f_OpenFile(pStream->m_File, _Path, _Flags);
		return NFile::CFileSystemStream(std::move(pStream));
	}

	// A time of a disk file or directory through a handle opened for attribute access only.
	void fg_OpenForTime(NFile::CFile &_File, NStr::CStr const &_DiskPath, std::uint32_t _Flags)
	{
		// A directory can only be opened for its times with EFileOpen_Directory, so the flag is
		// added when the path is an existing directory.
		if (NSys::NFile::fg_Exists(_DiskPath, NFile::EFileAttrib_Directory))
			_Flags |= NFile::EFileOpen_Directory;
		// Any file error from the open becomes the single message "File not open", so callers see
		// the same error whatever made the open fail.
		try
		{
			_File.f_Open(_DiskPath, _Flags);
		}
		catch (NFile::CExceptionFile const &)
		{
			DvkThrow(NFile::CExceptionFile, "File not open");
		}
	}

	// Names in the order they were first added, each once (bytes compared).
	class CNameSet
	{
	public:
		// The map keeps duplicates out. A name joins the ordered vector only when the map insert
		// reports it as new. Because the container's names are added first, a name present in both
		// keeps its container position.
		void f_Add(NStr::CStr const &_Name)
		{
			if (mp_Seen.f_Insert(_Name, true))
				mp_Names.f_Insert(_Name);
		}
		// The disk's names without the twins.
		void f_AddDisk(NContainer::TCVector<NStr::CStr> const &_Names)
		{
			for (auto const &Name : _Names)
			{
				// Twins are recognised by their extension alone: any disk name ending in
				// ".BackedUp" is dropped, whatever its kind.
				if (!(NFile::CFile::fs_GetExtension(Name) == NKXSDatabaseTwin::mc_Extension))
					f_Add(Name);
			}
		}
		// Each name below the pattern's directory as given.
		NContainer::TCVector<NStr::CStr> f_Result(NStr::CStr const &_Pattern)
		{
			NStr::CStr Prefix = NFile::CFile::fs_GetPath(_Pattern);
			for (auto &Name : mp_Names)
				Name = NFile::CFile::fs_AppendPath(Prefix, Name);
			return std::move(mp_Names);
		}
		// The names as added.
		NContainer::TCVector<NStr::CStr> f_Take()
		{
			return std::move(mp_Names);
		}

	private:
		NContainer::TCMap<NStr::CStr, bool> mp_Seen;
		NContainer::TCVector<NStr::CStr> mp_Names;
	};

	// The names come back relative to the pattern's directory, which is what CNameSet::f_Result
	// expects.
	NContainer::TCVector<NStr::CStr> fg_FindOnDisk(NStr::CStr const &_DiskPattern, std::uint32_t _Mask, bool _bRecursive, bool _bFollowLinks)
	{
		NFile::CFileSystemInterface_Disk Disk;
		return Disk.f_FindFilesRelative(_DiskPattern, _Mask, _bRecursive, _bFollowLinks);
	}

	// The disk's free or used space at the path or its nearest existing parent.
	mint fg_GetDiskSpace(NStr::CStr _DiskPath, bool _bFree)
	{
		// The loop walks up from a path that does not exist yet until it finds an existing
		// ancestor. For example, "R/new/sub/f" becomes "R/new/sub", then "R/new", then "R",
		// stopping at the first one that exists. If no ancestor exists, the loop ends at an empty
		// path.
		while (!_DiskPath.f_IsEmpty() && !NSys::NFile::fg_Exists(_DiskPath, gc_AnyEntry))
			_DiskPath = NFile::CFile::fs_GetPath(_DiskPath);
		return _bFree ? NSys::NFile::fg_GetFreeSpace(_DiskPath) : NSys::NFile::fg_GetUsedSpace(_DiskPath);
	}
}

// Twins

NStr::CStr NKXSDatabaseTwin::fg_Path(NStr::CStr const &_DiskPath)
{
	// The twin's name is the full disk path with "." and the extension appended. For example,
	// "R/a.txt" gives "R/a.txt.BackedUp".
	NStr::CStr Twin = _DiskPath;
	Twin += ".";
	Twin += mc_Extension;
	return Twin;
}

bool NKXSDatabaseTwin::fg_Exists(NStr::CStr const &_DiskPath)
{
	return NSys::NFile::fg_Exists(fg_Path(_DiskPath), gc_AnyEntry);
}

void NKXSDatabaseTwin::fg_Delete(NStr::CStr const &_DiskPath)
{
	NStr::CStr Twin = fg_Path(_DiskPath);
	// The existence check makes deleting an absent twin a no-op rather than an error.
	if (NSys::NFile::fg_Exists(Twin, gc_AnyEntry))
		NSys::NFile::fg_Delete(Twin);
}

std::uint32_t NKXSDatabaseTwin::fg_GetAttributes(NStr::CStr const &_DiskPath)
{
	std::uint32_t Attributes = NFile::CFile::fs_GetAttributes(_DiskPath);
	if (fg_Exists(_DiskPath))
		Attributes |= mc_Attribute;
	return Attributes;
}

void NKXSDatabaseTwin::fg_SetAttributes(NStr::CStr const &_DiskPath, std::uint32_t _Attributes)
{
	// Bit 0x40 never reaches the disk file. When set, it is stored as the twin's presence and then
	// cleared from the bits passed on. When clear, any existing twin is removed. The remaining
	// bits are always written to the file itself.
	if (_Attributes & mc_Attribute)
	{
		NFile::CFile::fs_WriteStringToFile(fg_Path(_DiskPath), NStr::CStr(), true);
		_Attributes &= ~mc_Attribute;
	}
	else
		fg_Delete(_DiskPath);
	NFile::CFile::fs_SetAttributes(_DiskPath, _Attributes);
}

void NKXSDatabaseTwin::fg_DeleteBelow(NStr::CStr const &_DiskDirectory)
{
	// The search is recursive and matches files only, so every twin at any depth below the
	// directory is removed.
	NStr::CStr Pattern = NFile::CFile::fs_AppendPath(_DiskDirectory, NStr::CStr("*.") + mc_Extension);
	for (auto const &Twin : NFile::CFile::fs_FindFiles(Pattern, NFile::EFileAttrib_File, true, false))
		NSys::NFile::fg_Delete(Twin);
}

// Shared part

struct CBase::CTimeAccess
{
	// Container accessors are member pointers called on the CVirtualFS. Disk accessors are free
	// functions taking an open handle. The three constants below pair each kind of time with both
	// sides.
	NTime::CTime (NFile::CVirtualFS::*m_fGetContainer)(NStr::CStr const &);
	void (NFile::CVirtualFS::*m_fSetContainer)(NStr::CStr const &, NTime::CTime const &);
	NTime::CTime (*m_fGetDisk)(NSys::NFile::CFileHandle *);
	void (*m_fSetDisk)(NSys::NFile::CFileHandle *, NTime::CTime const &);
};

namespace
{
	constexpr CBase::CTimeAccess gc_CreationTime{
		&NFile::CVirtualFS::f_GetCreationTime, &NFile::CVirtualFS::f_SetCreationTime, &NSys::NFile::fg_GetCreationTime, &NSys::NFile::fg_SetCreationTime};
	constexpr CBase::CTimeAccess gc_AccessTime{
		&NFile::CVirtualFS::f_GetAccessTime, &NFile::CVirtualFS::f_SetAccessTime, &NSys::NFile::fg_GetAccessTime, &NSys::NFile::fg_SetAccessTime};
	constexpr CBase::CTimeAccess gc_WriteTime{
		&NFile::CVirtualFS::f_GetWriteTime, &NFile::CVirtualFS::f_SetWriteTime, &NSys::NFile::fg_GetWriteTime, &NSys::NFile::fg_SetWriteTime};
}

// The checkout directory is the disk root joined with the checkout path. For example, root "R" and
// checkout "C" give "R/C".
CBase::CKXS_Database_VirtualFSManager_CheckoutFSInterface(NStr::CStr const &_CheckoutPath, NStr::CStr const &_DiskRoot, std::uint32_t _Flags,
	CManager::CInternal *_pInternal, NFile::CVirtualFS *_pVirtualFS, char const *_pConvertFunction)
	: mp_CheckoutPath(_CheckoutPath)
	, mp_DiskRoot(_DiskRoot)
	, mp_CheckoutDirectory(NFile::CFile::fs_AppendPath(_DiskRoot, _CheckoutPath))
	, mp_Flags(_Flags)
	, mp_pInternal(_pInternal)
	, mp_pVirtualFS(_pVirtualFS)
	, mp_pConvertFunction(_pConvertFunction)
{
}

void CBase::fp_CheckWrite()
{
	// The check-out flag is tested before the database's read-only state, so a check-out without
	// ECheckoutFlag_Write reports that message even on a read-only database.
	if (!(mp_Flags & CManager::ECheckoutFlag_Write))
		DvkThrowFunction(NException::CException, mp_pConvertFunction, "Internal error: Trying to change file on fs without checking out for write");
	if (mp_pInternal->f_IsReadOnly())
		DvkThrowFunction(NException::CException, mp_pConvertFunction, "Trying to change file in a database opened read-only");
}

NStr::CStr CBase::fp_DiskPath(NStr::CStr const &_Path) const
{
	// With ECheckoutFlag_RootRelative, a path is taken from the disk root instead of the checkout
	// directory. For example, with root "R", checkout "C" and path "x", the result is "R/x" rather
	// than "R/C/x". fp_ContainerPath makes the same choice, giving "x" or "C/x".
	return NFile::CFile::fs_AppendPath((mp_Flags & CManager::ECheckoutFlag_RootRelative) ? mp_DiskRoot : mp_CheckoutDirectory, _Path);
}

NStr::CStr CBase::fp_ContainerPath(NStr::CStr const &_Path) const
{
	return (mp_Flags & CManager::ECheckoutFlag_RootRelative) ? _Path : NFile::CFile::fs_AppendPath(mp_CheckoutPath, _Path);
}

bool CBase::fp_ShowsDisk() const
{
	// Without a container, the disk is always shown. With one, split mode hides the disk from
	// listings, searches, existence checks and deletes.
	return !mp_pVirtualFS || !(mp_Flags & CManager::ECheckoutFlag_SplitReadWrite);
}

void CBase::f_CreateDirectory(NStr::CStr const &_Path)
{
	fp_CheckWrite();
	// Directories are always created on disk, even in the Mixed interface. The container is never
	// asked to create one.
	NSys::NFile::fg_CreateDirectoryHelper(fp_DiskPath(_Path));
}

NContainer::TCVector<NStr::CStr> CBase::f_FindFiles(NStr::CStr const &_Pattern, std::uint32_t _Mask, bool _bRecursive, bool _bFollowLinks)
{
	CNameSet Names;
	// With a container, its matches are gathered first, so the merged result lists container names
	// before any names found only on disk.
	if (mp_pVirtualFS)
	{
		NFile::CFileSystemInterface_VirtualFS Container(*mp_pVirtualFS);
		for (auto const &Name : Container.f_FindFilesRelative(fp_ContainerPath(_Pattern), _Mask, _bRecursive, _bFollowLinks))
			Names.f_Add(Name);
	}
	if (fp_ShowsDisk())
		Names.f_AddDisk(fg_FindOnDisk(fp_DiskPath(_Pattern), _Mask, _bRecursive, _bFollowLinks));
	return Names.f_Result(_Pattern);
}

bool CBase::f_IsValid()
{
	// Without a container there is nothing to detach, so a Disk interface always reports valid.
	return !mp_pVirtualFS || mp_pVirtualFS->f_GetStream() != nullptr;
}

std::uint32_t CBase::f_GetAttributes(NStr::CStr const &_Path)
{
	// fp_Locate decides the side. A disk path goes through the twin rule, so bit 0x40 is reported
	// when the twin exists. A container entry reports its own stored bits.
	CLocation Location = fp_Locate(_Path, false);
	if (Location.m_bInContainer)
		return std::uint32_t(mp_pVirtualFS->f_GetAttributes(Location.m_Path));
	return NKXSDatabaseTwin::fg_GetAttributes(Location.m_Path);
}

void CBase::f_SetAttributes(NStr::CStr const &_Path, std::uint32_t _Attributes)
{
	// Locating for writing runs the write check first. In the Mixed interface it also picks the
	// side a change goes to.
	CLocation Location = fp_Locate(_Path, true);
	if (Location.m_bInContainer)
		mp_pVirtualFS->f_SetAttributes(Location.m_Path, _Attributes);
	else
		NKXSDatabaseTwin::fg_SetAttributes(Location.m_Path, _Attributes);
}

NTime::CTime CBase::fp_GetTime(NStr::CStr const &_Path, CTimeAccess const &_Access)
{
	CLocation Location = fp_Locate(_Path, false);
	if (Location.m_bInContainer)
		return (mp_pVirtualFS->*_Access.m_fGetContainer)(Location.m_Path);
	// On disk, a handle is opened for attribute access only and closed again once the time is
	// taken.
	NFile::CFile File;
	fg_OpenForTime(File, Location.m_Path, gc_TimeRead);
	NTime::CTime Time = _Access.m_fGetDisk(File.fp_CheckOpen());
	File.f_Close(true);
	return Time;
}

void CBase::fp_SetTime(NStr::CStr const &_Path, NTime::CTime const &_Time, CTimeAccess const &_Access)
{
	CLocation Location = fp_Locate(_Path, true);
	if (Location.m_bInContainer)
		return (mp_pVirtualFS->*_Access.m_fSetContainer)(Location.m_Path, _Time);
	NFile::CFile File;
	// The handle is opened with attribute-write access and full sharing, so the time can be set
	// while other handles are open.
	fg_OpenForTime(File, Location.m_Path, gc_TimeWrite);
	_Access.m_fSetDisk(File.fp_CheckOpen(), _Time);
	File.f_Close(true);
}

void CBase::f_SetCreationTime(NStr::CStr const &_Path, NTime::CTime const &_Time)
{
	fp_SetTime(_Path, _Time, gc_CreationTime);
}

void CBase::f_SetAccessTime(NStr::CStr const &_Path, NTime::CTime const &_Time)
{
	fp_SetTime(_Path, _Time, gc_AccessTime);
}

void CBase::f_SetWriteTime(NStr::CStr const &_Path, NTime::CTime const &_Time)
{
	fp_SetTime(_Path, _Time, gc_WriteTime);
}

NTime::CTime CBase::f_GetCreationTime(NStr::CStr const &_Path)
{
	return fp_GetTime(_Path, gc_CreationTime);
}

NTime::CTime CBase::f_GetAccessTime(NStr::CStr const &_Path)
{
	return fp_GetTime(_Path, gc_AccessTime);
}

NTime::CTime CBase::f_GetWriteTime(NStr::CStr const &_Path)
{
	return fp_GetTime(_Path, gc_WriteTime);
}

NFile::CFileTimes CBase::f_GetTimes(NStr::CStr const &_Path)
{
	CLocation Location = fp_Locate(_Path, false);
	// A container entry is asked separately for each of its three times. A disk path is read by
	// path in a single call, without opening a handle.
	if (Location.m_bInContainer)
	{
		return NFile::CFileTimes{mp_pVirtualFS->f_GetCreationTime(Location.m_Path), mp_pVirtualFS->f_GetAccessTime(Location.m_Path),
			mp_pVirtualFS->f_GetWriteTime(Location.m_Path)};
	}
	NFile::CFileTimes Times;
	NSys::NFile::fg_GetTimes(Location.m_Path, Times.m_Creation, Times.m_Access, Times.m_Write);
	return Times;
}

// The path is ignored; the answer is the same for every entry.
bool CBase::f_ClearReadOnly(NStr::CStr const &)
{
	return true;
}

bool CBase::f_IsWritable(NStr::CStr const &)
{
	return true;
}

mint CBase::f_GetFreeSpace(NStr::CStr const &_Path)
{
	return fp_GetSpace(_Path, true);
}

mint CBase::f_GetUsedSpace(NStr::CStr const &_Path)
{
	return fp_GetSpace(_Path, false);
}

// Disk interface

CDisk::CKXS_Database_VirtualFSManager_CheckoutFSInterfaceDisk(
	NStr::CStr const &_CheckoutPath, NStr::CStr const &_DiskRoot, std::uint32_t _Flags, CManager::CInternal *_pInternal)
	: CBase(_CheckoutPath, _DiskRoot, _Flags, _pInternal, nullptr, gc_DiskConvertFunction)
{
}

NStr::CStr CDisk::fp_ConvertPath(NStr::CStr const &_Path, bool _bForWriting)
{
	// The write check runs only for changing calls; reads convert the path without any check.
	if (_bForWriting)
		fp_CheckWrite();
	return fp_DiskPath(_Path);
}

CBase::CLocation CDisk::fp_Locate(NStr::CStr const &_Path, bool _bForWriting)
{
	// A Disk interface never locates in the container, so attributes go through the twin rule and
	// times through a disk handle.
	return CLocation{fp_ConvertPath(_Path, _bForWriting), false};
}

NFile::CFileSystemStream CDisk::f_OpenFile(NStr::CStr const &_Path, std::uint32_t _Flags)
{
	// Opening with either Write or WriteAttribs counts as a change and needs the write check.
	// Parents are not created here.
	return fg_OpenDiskStream(mp_pInternal, fp_ConvertPath(_Path, fg_IsWriteOpen(_Flags)), _Flags, false);
}

void CDisk::f_DeleteFile(NStr::CStr const &_Path)
{
	// The twin goes before the file. If the file delete then throws, the twin has already been
	// removed.
	NStr::CStr Path = fp_ConvertPath(_Path, true);
	NKXSDatabaseTwin::fg_Delete(Path);
	NSys::NFile::fg_Delete(Path);
}

void CDisk::f_DeleteDirectory(NStr::CStr const &_Path)
{
	// Twins inside the directory are not removed first, so this call relies on the platform delete
	// coping with whatever the directory still holds.
	NSys::NFile::fg_DeleteDirectory(fp_ConvertPath(_Path, true));
}

void CDisk::fp_Rename(NStr::CStr const &_From, NStr::CStr const &_To, NSys::NFile::ICFileProgress *_pProgress)
{
	// Both conversions run the write check before anything is touched. The source's twin, and any
	// twins below a source directory, are removed before the move. A twin already at the
	// destination is left in place.
	NStr::CStr From = fp_ConvertPath(_From, true);
	NKXSDatabaseTwin::fg_Delete(From);
	NStr::CStr To = fp_ConvertPath(_To, true);
	if (NSys::NFile::fg_Exists(From, NFile::EFileAttrib_Directory))
		NKXSDatabaseTwin::fg_DeleteBelow(From);
	if (_pProgress)
		NSys::NFile::fg_Rename(From, To, *_pProgress);
	else
		NSys::NFile::fg_Rename(From, To);
}

void CDisk::f_RenameFileWithProgress(NStr::CStr const &_From, NStr::CStr const &_To, NSys::NFile::ICFileProgress &_Progress)
{
	fp_Rename(_From, _To, &_Progress);
}

void CDisk::f_RenameFile(NStr::CStr const &_From, NStr::CStr const &_To)
{
	fp_Rename(_From, _To, nullptr);
}

NContainer::TCVector<NStr::CStr> CDisk::f_ListDirectory(NStr::CStr const &_Path)
{
	CNameSet Names;
	// The listing is strict: the directory's own entries, with twins removed and no merging with
	// another source.
	Names.f_AddDisk(NFile::CFileSystemInterface_Disk().f_ListDirectory(fp_ConvertPath(_Path, false)));
	return Names.f_Take();
}

bool CDisk::f_FileExists(NStr::CStr const &_Path, std::uint32_t _Mask)
{
	return NSys::NFile::fg_Exists(fp_ConvertPath(_Path, false), _Mask);
}

mint CDisk::fp_GetSpace(NStr::CStr const &_Path, bool _bFree)
{
	// Space is asked at the path itself. Unlike the Mixed interface, this does not walk up to an
	// existing parent.
	NStr::CStr const DiskPath = fp_ConvertPath(_Path, false);
	return _bFree ? NSys::NFile::fg_GetFreeSpace(DiskPath) : NSys::NFile::fg_GetUsedSpace(DiskPath);
}

// Mixed interface

CMixed::CKXS_Database_VirtualFSManager_CheckoutFSInterfaceMixed(NStr::CStr const &_CheckoutPath, NStr::CStr const &_DiskRoot, NFile::CVirtualFS &_VirtualFS,
	std::uint32_t _Flags, CManager::CInternal *_pInternal)
	: CBase(_CheckoutPath, _DiskRoot, _Flags, _pInternal, &_VirtualFS, gc_MixedConvertFunction)
{
}

CMixed::CBothPaths CMixed::fp_BothPaths(NStr::CStr const &_Path)
{
	return CBothPaths{fp_ContainerPath(_Path), fp_DiskPath(_Path)};
}

bool CMixed::fp_ContainerHas(NStr::CStr const &_ContainerPath)
{
	// An empty container path stands for the container's root, which this check never reports as
	// an existing entry.
	return !_ContainerPath.f_IsEmpty() && mp_pVirtualFS->f_Exists(_ContainerPath);
}

bool CMixed::fp_DeleteInContainer(NStr::CStr const &_ContainerPath)
{
	if (!fp_ContainerHas(_ContainerPath))
		return false;
	mp_pVirtualFS->f_DeleteFile(_ContainerPath);
	return true;
}

CMixed::CLocation CMixed::fp_ConvertPath(NStr::CStr const &_Path, bool _bForWriting, EKind _Kind)
{
	if (_bForWriting)
		fp_CheckWrite();
	CBothPaths Paths = fp_BothPaths(_Path);
	CLocation Location;
	// EKind_Container always chooses the container, even when the entry is missing there.
	// EKind_Either chooses it only when the entry exists. Anything else falls back to disk.
	if (_Kind == EKind_Container || (_Kind == EKind_Either && fp_ContainerHas(Paths.m_Container)))
	{
		Location.m_Path = std::move(Paths.m_Container);
		Location.m_bInContainer = true;
	}
	else
		Location.m_Path = std::move(Paths.m_Disk);
	return Location;
}

CBase::CLocation CMixed::fp_Locate(NStr::CStr const &_Path, bool _bForWriting)
{
	return fp_ConvertPath(_Path, _bForWriting, _bForWriting ? fp_ChangeKind() : fp_ReadKind());
}

CMixed::EKind CMixed::fp_ReadKind() const
{
	// In split mode, reads go to the container and changes go to the disk. Otherwise both use
	// EKind_Either.
	return (mp_Flags & CManager::ECheckoutFlag_SplitReadWrite) ? EKind_Container : EKind_Either;
}

CMixed::EKind CMixed::fp_ChangeKind() const
{
	return (mp_Flags & CManager::ECheckoutFlag_SplitReadWrite) ? EKind_Disk : EKind_Either;
}

NFile::CFileSystemStream CMixed::f_OpenFile(NStr::CStr const &_Path, std::uint32_t _Flags)
{
	EKind Kind = EKind_Either;
	// In split mode a Write open goes to disk and any other open, including WriteAttribs alone,
	// goes to the container. Without split mode, an entry the container already holds is opened
	// there.
	if (mp_Flags & CManager::ECheckoutFlag_SplitReadWrite)
		Kind = (_Flags & NFile::EFileOpen_Write) ? EKind_Disk : EKind_Container;
	CLocation Location = fp_ConvertPath(_Path, fg_IsWriteOpen(_Flags), Kind);
	if (!Location.m_bInContainer)
		return fg_OpenDiskStream(mp_pInternal, Location.m_Path, _Flags, true);

	// This branch is reached only without split mode, when the container holds the path. A
	// truncating rewrite removes whatever the disk holds at the same path, recursively, so it
	// cannot show through later.
	if ((_Flags & NFile::EFileOpen_Write) && !(_Flags & NFile::EFileOpen_DontTruncate))
	{
		// A new container file hides nothing on disk: what lay there goes.
		NStr::CStr DiskPath = fp_BothPaths(_Path).m_Disk;
		if (NSys::NFile::fg_Exists(DiskPath, gc_AnyEntry))
			NFile::CFile::fs_DeleteDirectoryRecursive(DiskPath, false);
	}
	return fg_OpenContainerStream(*mp_pVirtualFS, Location.m_Path, _Flags);
}

void CMixed::f_DeleteFile(NStr::CStr const &_Path)
{
	fp_CheckWrite();
	CBothPaths Paths = fp_BothPaths(_Path);
	// The container's entry goes first. With the disk shown, a disk entry and its twin go too; the
	// twin goes even when no disk file exists. The call throws only when neither side held the
	// path.
	bool bDeleted = fp_DeleteInContainer(Paths.m_Container);
	if (fp_ShowsDisk())
	{
		if (NSys::NFile::fg_Exists(Paths.m_Disk, gc_AnyEntry))
		{
			NSys::NFile::fg_Delete(Paths.m_Disk);
			bDeleted = true;
		}
		NKXSDatabaseTwin::fg_Delete(Paths.m_Disk);
	}
	if (!bDeleted)
	{
		DvkThrowFunction(NFile::CExceptionFile, "CKXS_Database_VirtualFSManager_CheckoutFSInterfaceMixed::f_DeleteFile",
			NStr::fg_Format("File '{}' didn't exist when trying to delete it", _Path));
	}
}

void CMixed::f_DeleteDirectory(NStr::CStr const &_Path)
{
	fp_CheckWrite();
	CBothPaths Paths = fp_BothPaths(_Path);
	bool bDeleted = fp_DeleteInContainer(Paths.m_Container);
	// A disk directory that exists is deleted, and that suppresses the error even when the
	// container had no entry. The error is raised only when neither side had one.
	if (fp_ShowsDisk() && NSys::NFile::fg_Exists(Paths.m_Disk, gc_AnyEntry))
		NSys::NFile::fg_DeleteDirectory(Paths.m_Disk);
	else if (!bDeleted)
	{
		DvkThrowFunction(NFile::CExceptionFile, "CKXS_Database_VirtualFSManager_CheckoutFSInterfaceMixed::f_DeleteDirectory",
			NStr::fg_Format("Directory '{}' didn't exist when trying to delete it", _Path));
	}
}

void CMixed::f_RenameFileWithProgress(NStr::CStr const &_From, NStr::CStr const &_To, NSys::NFile::ICFileProgress &)
{
	// The progress object is never called.
	f_RenameFile(_From, _To);
}

void CMixed::f_RenameFile(NStr::CStr const &_From, NStr::CStr const &_To)
{
	fp_CheckWrite();
	CBothPaths From = fp_BothPaths(_From);
	CBothPaths To = fp_BothPaths(_To);
	// The destination check covers both the container and the disk, even in split mode. This rules
	// out silently overwriting either side.
	if (fp_ContainerHas(To.m_Container) || NSys::NFile::fg_Exists(To.m_Disk, gc_AnyEntry))
		DvkThrowFunction(NFile::CExceptionFile, "CKXS_Database_VirtualFSManager_CheckoutFSInterfaceMixed::f_RenameFile", "Destination of rename already exists");
	// Twins are cleared before the disk move so that no stale twin is left at either end. The disk
	// entry moves before the container entry, and each side moves only when it holds the source.
	NKXSDatabaseTwin::fg_Delete(To.m_Disk);
	if (NSys::NFile::fg_Exists(From.m_Disk, gc_AnyEntry))
	{
		NKXSDatabaseTwin::fg_Delete(From.m_Disk);
		if (NSys::NFile::fg_Exists(From.m_Disk, NFile::EFileAttrib_Directory))
			NKXSDatabaseTwin::fg_DeleteBelow(From.m_Disk);
		NSys::NFile::fg_Rename(From.m_Disk, To.m_Disk);
	}
	if (fp_ContainerHas(From.m_Container))
		mp_pVirtualFS->f_RenameFile(From.m_Container, To.m_Container);
}

NContainer::TCVector<NStr::CStr> CMixed::f_ListDirectory(NStr::CStr const &_Path)
{
	CBothPaths Paths = fp_BothPaths(_Path);
	CNameSet Names;
	{
		// The container is always listed, even in split mode. Only the disk part depends on
		// fp_ShowsDisk.
		NFile::CFileSystemInterface_VirtualFS Container(*mp_pVirtualFS);
		for (auto const &Name : Container.f_ListDirectory(Paths.m_Container))
			Names.f_Add(Name);
	}
	// A directory of the container need not exist on disk; one that does is listed whole or not at all.
	if (fp_ShowsDisk() && NSys::NFile::fg_Exists(Paths.m_Disk, NFile::EFileAttrib_Directory))
		Names.f_AddDisk(NFile::CFileSystemInterface_Disk().f_ListDirectory(Paths.m_Disk));
	return Names.f_Take();
}

bool CMixed::f_FileExists(NStr::CStr const &_Path, std::uint32_t _Mask)
{
	CBothPaths Paths = fp_BothPaths(_Path);
	// The container is checked first; an empty container path skips it. With split mode, a path
	// found only on disk is reported missing.
	if (!Paths.m_Container.f_IsEmpty() && mp_pVirtualFS->f_FileExists(Paths.m_Container, _Mask))
		return true;
	if (!fp_ShowsDisk())
		return false;
	return NSys::NFile::fg_Exists(Paths.m_Disk, _Mask);
}

mint CMixed::fp_GetSpace(NStr::CStr const &_Path, bool _bFree)
{
	// Space follows the side changes would go to: the disk in split mode, otherwise the container
	// when it holds the path.
	CLocation Location = fp_ConvertPath(_Path, false, fp_ChangeKind());
	if (!Location.m_bInContainer)
		return fg_GetDiskSpace(Location.m_Path, _bFree);
	if (_bFree)
	{
		auto const &Header = mp_pVirtualFS->f_GetRootHeader();
		// Free space in the container is its free cluster count times the cluster size. For
		// example, 1000 free clusters of 1024 bytes give 1024000.
		return mint(Header.m_FreeCount * Header.m_ClusterSize);
	}
	NStream::CBinaryStreamDefault *pStream = mp_pVirtualFS->f_GetStream();
	// Used space is the length of the container's whole stream, not the size of the entry at the
	// path. Without a stream it is 0.
	return pStream ? pStream->f_GetLength() : 0;
}
