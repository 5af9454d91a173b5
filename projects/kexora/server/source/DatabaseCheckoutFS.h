#pragma once
// The file-system interfaces a check-out carries: the Mixed one over a container database (files in the container
// or in the disk root beside it, merged) and the Disk one over a directory database. Both refuse changing operations
// to a check-out without ECheckoutFlag_Write (and on a database opened read-only), and keep attribute bit 0x40 of a
// disk file or directory P in its twin, the file P + ".BackedUp" (three bytes EF BB BF); listings hide the twins.
// Files in the container keep the bit among their own attributes.
//
// Neither takes a lock: the check-out's locks guard them. Disk files they open register with the manager.
#include "projects/kexora/server/source/DatabaseStore.h"

// The twin rule on disk paths.
namespace NKXSDatabaseTwin
{
	inline constexpr std::uint32_t mc_Attribute = 0x40;
	inline constexpr char const mc_Extension[] = "BackedUp";

	NDvk::NStr::CStr fg_Path(NDvk::NStr::CStr const &_DiskPath);
	bool fg_Exists(NDvk::NStr::CStr const &_DiskPath);
	void fg_Delete(NDvk::NStr::CStr const &_DiskPath);
	// Disk attributes with mc_Attribute added when the twin exists.
	std::uint32_t fg_GetAttributes(NDvk::NStr::CStr const &_DiskPath);
	// mc_Attribute goes to the twin (written or deleted), the other bits to the file.
	void fg_SetAttributes(NDvk::NStr::CStr const &_DiskPath, std::uint32_t _Attributes);
	// Deletes every twin anywhere below a directory.
	void fg_DeleteBelow(NDvk::NStr::CStr const &_DiskDirectory);
}

// What the two interfaces share: the write check, and the attributes, times and space of a path, taken from the
// container's entry when the path lies there and from the disk otherwise.
class CKXS_Database_VirtualFSManager_CheckoutFSInterface : public NDvk::NFile::ICFileSystemInterface
{
public:
	std::uint32_t f_GetAttributes(NDvk::NStr::CStr const &_Path) override;
	void f_SetAttributes(NDvk::NStr::CStr const &_Path, std::uint32_t _Attributes) override;
	void f_SetCreationTime(NDvk::NStr::CStr const &_Path, NDvk::NTime::CTime const &_Time) override;
	void f_SetAccessTime(NDvk::NStr::CStr const &_Path, NDvk::NTime::CTime const &_Time) override;
	void f_SetWriteTime(NDvk::NStr::CStr const &_Path, NDvk::NTime::CTime const &_Time) override;
	NDvk::NTime::CTime f_GetCreationTime(NDvk::NStr::CStr const &_Path) override;
	NDvk::NTime::CTime f_GetAccessTime(NDvk::NStr::CStr const &_Path) override;
	NDvk::NTime::CTime f_GetWriteTime(NDvk::NStr::CStr const &_Path) override;
	NDvk::NFile::CFileTimes f_GetTimes(NDvk::NStr::CStr const &_Path) override;
	// True; nothing is cleared.
	bool f_ClearReadOnly(NDvk::NStr::CStr const &_Path) override;
	bool f_IsWritable(NDvk::NStr::CStr const &_Path) override;
	mint f_GetFreeSpace(NDvk::NStr::CStr const &_Path) override;
	mint f_GetUsedSpace(NDvk::NStr::CStr const &_Path) override;
	// On disk, with missing parents.
	void f_CreateDirectory(NDvk::NStr::CStr const &_Path) override;
	// The container's names, then (unless split) the disk's that are new and not twins.
	NDvk::NContainer::TCVector<NDvk::NStr::CStr> f_FindFiles(NDvk::NStr::CStr const &_Pattern, std::uint32_t _Mask, bool _bRecursive, bool _bFollowLinks) override;
	// True while the container engine, if any, is attached to its stream.
	bool f_IsValid() override;

	// The getter and setter of one of a path's three times, in the container and on disk.
	struct CTimeAccess;

protected:
	struct CLocation
	{
		NDvk::NStr::CStr m_Path;
		bool m_bInContainer = false;
	};

	// _pVirtualFS: the container, null for a directory database. _pConvertFunction: the function a refused change
	// names.
	CKXS_Database_VirtualFSManager_CheckoutFSInterface(NDvk::NStr::CStr const &_CheckoutPath, NDvk::NStr::CStr const &_DiskRoot, std::uint32_t _Flags,
		CKXS_Database_VirtualFSManager::CInternal *_pInternal, NDvk::NFile::CVirtualFS *_pVirtualFS, char const *_pConvertFunction);

	// Refuses a change without ECheckoutFlag_Write or on a read-only database.
	void fp_CheckWrite();
	// The path on disk (no write check).
	NDvk::NStr::CStr fp_DiskPath(NDvk::NStr::CStr const &_Path) const;
	// The path in the container; only with a container.
	NDvk::NStr::CStr fp_ContainerPath(NDvk::NStr::CStr const &_Path) const;
	// Whether the disk's entries are part of what is listed, found and deleted: always without a container, else
	// unless reads and writes are split.
	bool fp_ShowsDisk() const;
	// Where the attributes and times of a path are read, or changed (after the write check).
	virtual CLocation fp_Locate(NDvk::NStr::CStr const &_Path, bool _bForWriting) = 0;
	virtual mint fp_GetSpace(NDvk::NStr::CStr const &_Path, bool _bFree) = 0;

	NDvk::NStr::CStr mp_CheckoutPath;
	NDvk::NStr::CStr mp_DiskRoot;
	NDvk::NStr::CStr mp_CheckoutDirectory;
	std::uint32_t mp_Flags;
	CKXS_Database_VirtualFSManager::CInternal *mp_pInternal;
	NDvk::NFile::CVirtualFS *mp_pVirtualFS;

private:
	NDvk::NTime::CTime fp_GetTime(NDvk::NStr::CStr const &_Path, CTimeAccess const &_Access);
	void fp_SetTime(NDvk::NStr::CStr const &_Path, NDvk::NTime::CTime const &_Time, CTimeAccess const &_Access);

	char const *mp_pConvertFunction;
};

class CKXS_Database_VirtualFSManager_CheckoutFSInterfaceDisk : public CKXS_Database_VirtualFSManager_CheckoutFSInterface
{
public:
	CKXS_Database_VirtualFSManager_CheckoutFSInterfaceDisk(NDvk::NStr::CStr const &_CheckoutPath, NDvk::NStr::CStr const &_DiskRoot, std::uint32_t _Flags,
		CKXS_Database_VirtualFSManager::CInternal *_pInternal);

	// A registered disk stream; a write open deletes the twin.
	NDvk::NFile::CFileSystemStream f_OpenFile(NDvk::NStr::CStr const &_Path, std::uint32_t _Flags) override;
	void f_DeleteFile(NDvk::NStr::CStr const &_Path) override;
	void f_DeleteDirectory(NDvk::NStr::CStr const &_Path) override;
	// Moves with progress; the source's twin and every twin below a directory go, the destination's stays.
	void f_RenameFileWithProgress(NDvk::NStr::CStr const &_From, NDvk::NStr::CStr const &_To, NDvk::NSys::NFile::ICFileProgress &_Progress) override;
	void f_RenameFile(NDvk::NStr::CStr const &_From, NDvk::NStr::CStr const &_To) override;
	// The strict listing of the disk directory, without the twins.
	NDvk::NContainer::TCVector<NDvk::NStr::CStr> f_ListDirectory(NDvk::NStr::CStr const &_Path) override;
	bool f_FileExists(NDvk::NStr::CStr const &_Path, std::uint32_t _Mask) override;

private:
	void fp_Rename(NDvk::NStr::CStr const &_From, NDvk::NStr::CStr const &_To, NDvk::NSys::NFile::ICFileProgress *_pProgress);
	// The disk path; for writing only with ECheckoutFlag_Write.
	NDvk::NStr::CStr fp_ConvertPath(NDvk::NStr::CStr const &_Path, bool _bForWriting);
	CLocation fp_Locate(NDvk::NStr::CStr const &_Path, bool _bForWriting) override;
	// The platform's, at the path itself.
	mint fp_GetSpace(NDvk::NStr::CStr const &_Path, bool _bFree) override;
};

class CKXS_Database_VirtualFSManager_CheckoutFSInterfaceMixed : public CKXS_Database_VirtualFSManager_CheckoutFSInterface
{
public:
	// Where a path is taken.
	enum EKind : std::uint32_t
	{
		// The container when it holds the entry, else the disk.
		EKind_Either = 0,
		EKind_Disk = 1,
		EKind_Container = 2,
	};

	CKXS_Database_VirtualFSManager_CheckoutFSInterfaceMixed(NDvk::NStr::CStr const &_CheckoutPath, NDvk::NStr::CStr const &_DiskRoot,
		NDvk::NFile::CVirtualFS &_VirtualFS, std::uint32_t _Flags, CKXS_Database_VirtualFSManager::CInternal *_pInternal);

	// A container file, or a registered disk stream; a truncating write into the container removes what the disk
	// holds at that path.
	NDvk::NFile::CFileSystemStream f_OpenFile(NDvk::NStr::CStr const &_Path, std::uint32_t _Flags) override;
	// Deletes the entry in the container and (unless split) on disk with its twin.
	void f_DeleteFile(NDvk::NStr::CStr const &_Path) override;
	void f_DeleteDirectory(NDvk::NStr::CStr const &_Path) override;
	// f_RenameFile; the progress is not reported.
	void f_RenameFileWithProgress(NDvk::NStr::CStr const &_From, NDvk::NStr::CStr const &_To, NDvk::NSys::NFile::ICFileProgress &_Progress) override;
	// Moves the entry in the container and on disk; an existing destination in either throws.
	void f_RenameFile(NDvk::NStr::CStr const &_From, NDvk::NStr::CStr const &_To) override;
	// The container's listing merged as by f_FindFiles with the strict listing of the disk directory (when it exists).
	NDvk::NContainer::TCVector<NDvk::NStr::CStr> f_ListDirectory(NDvk::NStr::CStr const &_Path) override;
	bool f_FileExists(NDvk::NStr::CStr const &_Path, std::uint32_t _Mask) override;

private:
	// The container and disk paths of a path.
	struct CBothPaths
	{
		NDvk::NStr::CStr m_Container;
		NDvk::NStr::CStr m_Disk;
	};

	CBothPaths fp_BothPaths(NDvk::NStr::CStr const &_Path);
	CLocation fp_ConvertPath(NDvk::NStr::CStr const &_Path, bool _bForWriting, EKind _Kind);
	EKind fp_ReadKind() const;
	EKind fp_ChangeKind() const;
	bool fp_ContainerHas(NDvk::NStr::CStr const &_ContainerPath);
	// Deletes the container's entry at the path; false when it has none.
	bool fp_DeleteInContainer(NDvk::NStr::CStr const &_ContainerPath);
	CLocation fp_Locate(NDvk::NStr::CStr const &_Path, bool _bForWriting) override;
	// In the container: its free clusters, its stream's length; on disk: the platform's, at the nearest existing
	// parent.
	mint fp_GetSpace(NDvk::NStr::CStr const &_Path, bool _bFree) override;
};
