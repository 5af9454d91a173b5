/*
 * Implements the file-system interface for the local disk, mostly by forwarding each call to a
 * CFile static or a platform primitive. Attribute and time accessors open a CFile for attribute
 * access with full sharing, add the directory flag when the path is an existing directory, act on
 * the handle, and close with rethrow so that a failed close is not taken for success. Relative
 * searches run the normal search and then rewrite each result as a path below the pattern's search
 * directory. Space queries take an empty path as ".".
 */
#include "dravinkel/file/source/FileSystemDisk.h"

#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/file/source/BinaryStreamFile.h"
#include "dravinkel/file/source/FileSystemPath.h"
#include "dravinkel/file/source/platform/CreateDirectory.h"
#include "dravinkel/file/source/platform/FileOpen.h"
#include "dravinkel/file/source/platform/SymbolicLink.h"

namespace NDvk::NFile
{
	namespace
	{
		// Attribute-only access with full sharing does not conflict with other holders of the
		// file.
		constexpr std::uint32_t gc_ReadAttributes = EFileOpen_ReadAttribs | EFileOpen_ShareAll;
		constexpr std::uint32_t gc_WriteAttributes = EFileOpen_WriteAttribs | EFileOpen_ShareAll;

		// Opens the path for attribute access; a directory only opens as one.
		void fg_OpenForAttributes(CFile &_File, NStr::CStr const &_Path, std::uint32_t _Flags)
		{
			// A directory handle needs EFileOpen_Directory. A file or a missing path opens without
			// it, so a missing path fails in f_Open.
			if (NSys::NFile::fg_Exists(_Path, EFileAttrib_Directory))
				_Flags |= EFileOpen_Directory;
			_File.f_Open(_Path, _Flags);
		}

		// The search spells its results on the absolute, canonical directory: relative to that, every result is a
		// plain relative path whatever form the pattern had.
		NContainer::TCVector<NStr::CStr> fg_RelativeToPattern(NContainer::TCVector<NStr::CStr> &&_Results, NStr::CStr const &_Pattern)
		{
			// Each result is rewritten below the search directory of the pattern's directory part,
			// and the vector is moved back out instead of copied.
			NStr::CStr Base = CFile::fs_GetSearchDirectory(CFile::fs_GetPath(_Pattern));
			for (auto &Result : _Results)
				Result = NPrivate::fg_PathBelow(Result, Base);
			return static_cast<NContainer::TCVector<NStr::CStr> &&>(_Results);
		}

		template <typename tf_FCall>
		NTime::CTime fg_GetTime(NStr::CStr const &_Path, tf_FCall &&_fGet)
		{
			CFile File;
			fg_OpenForAttributes(File, _Path, gc_ReadAttributes);
			// fp_CheckOpen supplies the open handle, and the time is read before the close, which
			// rethrows a failure.
			NTime::CTime Time = _fGet(File.fp_CheckOpen());
			File.f_Close(true);
			return Time;
		}

		template <typename tf_FCall>
		void fg_SetTime(NStr::CStr const &_Path, tf_FCall &&_fSet)
		{
			CFile File;
			fg_OpenForAttributes(File, _Path, gc_WriteAttributes);
			_fSet(File.fp_CheckOpen());
			File.f_Close(true);
		}
	}

	CFileSystemStream CFileSystemInterface_Disk::f_OpenFile(NStr::CStr const &_Path, std::uint32_t _Flags)
	{
		// Each call returns a new shared stream that owns its own open file.
		return fg_MakeSharedStream<CBinaryStreamFile>(_Path, _Flags);
	}

	void CFileSystemInterface_Disk::f_DeleteFile(NStr::CStr const &_Path)
	{
		NSys::NFile::fg_Delete(_Path);
	}

	void CFileSystemInterface_Disk::f_DeleteDirectory(NStr::CStr const &_Path)
	{
		NSys::NFile::fg_DeleteDirectory(_Path);
	}

	void CFileSystemInterface_Disk::f_RenameFileWithProgress(NStr::CStr const &_From, NStr::CStr const &_To, NSys::NFile::ICFileProgress &_Progress)
	{
		NSys::NFile::fg_Rename(_From, _To, _Progress);
	}

	void CFileSystemInterface_Disk::f_RenameFile(NStr::CStr const &_From, NStr::CStr const &_To)
	{
		NSys::NFile::fg_Rename(_From, _To);
	}

	void CFileSystemInterface_Disk::f_CreateDirectory(NStr::CStr const &_Path)
	{
		NSys::NFile::fg_CreateDirectoryHelper(_Path);
	}

	NContainer::TCVector<NStr::CStr> CFileSystemInterface_Disk::f_FindFiles(NStr::CStr const &_Pattern, std::uint32_t _Mask, bool _bRecursive,
		bool _bFollowLinks)
	{
		return CFile::fs_FindFiles(_Pattern, _Mask, _bRecursive, _bFollowLinks);
	}

	bool CFileSystemInterface_Disk::f_FileExists(NStr::CStr const &_Path, std::uint32_t _Mask)
	{
		return NSys::NFile::fg_Exists(_Path, _Mask);
	}

	std::uint32_t CFileSystemInterface_Disk::f_GetAttributes(NStr::CStr const &_Path)
	{
		// Unlike f_SetAttributes, which goes by path through fs_SetAttributes, reading opens the
		// file or directory.
		CFile File;
		fg_OpenForAttributes(File, _Path, gc_ReadAttributes);
		std::uint32_t Attributes = File.f_GetAttributes();
		File.f_Close(true);
		return Attributes;
	}

	void CFileSystemInterface_Disk::f_SetAttributes(NStr::CStr const &_Path, std::uint32_t _Attributes)
	{
		CFile::fs_SetAttributes(_Path, _Attributes);
	}

	void CFileSystemInterface_Disk::f_SetCreationTime(NStr::CStr const &_Path, NTime::CTime const &_Time)
	{
		// The lambdas capture _Time by reference, which is safe because fg_SetTime calls them
		// before it returns.
		fg_SetTime(_Path, [&](NSys::NFile::CFileHandle *_pFile) { NSys::NFile::fg_SetCreationTime(_pFile, _Time); });
	}

	void CFileSystemInterface_Disk::f_SetAccessTime(NStr::CStr const &_Path, NTime::CTime const &_Time)
	{
		fg_SetTime(_Path, [&](NSys::NFile::CFileHandle *_pFile) { NSys::NFile::fg_SetAccessTime(_pFile, _Time); });
	}

	void CFileSystemInterface_Disk::f_SetWriteTime(NStr::CStr const &_Path, NTime::CTime const &_Time)
	{
		fg_SetTime(_Path, [&](NSys::NFile::CFileHandle *_pFile) { NSys::NFile::fg_SetWriteTime(_pFile, _Time); });
	}

	NTime::CTime CFileSystemInterface_Disk::f_GetCreationTime(NStr::CStr const &_Path)
	{
		return fg_GetTime(_Path, [](NSys::NFile::CFileHandle *_pFile) { return NSys::NFile::fg_GetCreationTime(_pFile); });
	}

	CFileTimes CFileSystemInterface_Disk::f_GetTimes(NStr::CStr const &_Path)
	{
		CFileTimes Times;
		// One primitive call by path fills all three times.
		NSys::NFile::fg_GetTimes(_Path, Times.m_Creation, Times.m_Access, Times.m_Write);
		return Times;
	}

	NTime::CTime CFileSystemInterface_Disk::f_GetAccessTime(NStr::CStr const &_Path)
	{
		return fg_GetTime(_Path, [](NSys::NFile::CFileHandle *_pFile) { return NSys::NFile::fg_GetAccessTime(_pFile); });
	}

	NTime::CTime CFileSystemInterface_Disk::f_GetWriteTime(NStr::CStr const &_Path)
	{
		return fg_GetTime(_Path, [](NSys::NFile::CFileHandle *_pFile) { return NSys::NFile::fg_GetWriteTime(_pFile); });
	}

	void CFileSystemInterface_Disk::f_CreateSymbolicLink(NStr::CStr const &_Target, NStr::CStr const &_LinkPath, std::uint32_t _LinkKind,
		std::uint32_t _Flags)
	{
		NSys::NFile::fg_CreateSymbolicLink(_Target, _LinkPath, _LinkKind, _Flags);
	}

	void CFileSystemInterface_Disk::f_CreateHardLink(NStr::CStr const &_ExistingPath, NStr::CStr const &_NewPath)
	{
		NSys::NFile::fg_CreateHardLink(_ExistingPath, _NewPath);
	}

	NStr::CStr CFileSystemInterface_Disk::f_ResolveSymbolicLink(NStr::CStr const &_LinkPath)
	{
		return CFile::fs_ResolveSymbolicLink(_LinkPath);
	}

	bool CFileSystemInterface_Disk::f_HasSymbolicLinkPrivilege(std::uint32_t _LinkKind, std::uint32_t _Flags)
	{
		// A directory link without ESymbolicLinkFlag_TargetAsGiven returns true without asking the
		// system. Every other kind depends on the process's privilege.
		if ((_LinkKind & EFileAttrib_Directory) && !(_Flags & NSys::NFile::ESymbolicLinkFlag_TargetAsGiven))
			return true;
		return NSys::fg_HasSymbolicLinkPrivilege();
	}

	bool CFileSystemInterface_Disk::f_ClearReadOnly(NStr::CStr const &_Path)
	{
		return CFile::fs_ClearReadOnly(_Path);
	}

	bool CFileSystemInterface_Disk::f_IsWritable(NStr::CStr const &_Path)
	{
		return CFile::fs_IsWritable(_Path);
	}

	NContainer::TCVector<NStr::CStr> CFileSystemInterface_Disk::f_FindFilesRelative(NStr::CStr const &_Pattern, std::uint32_t _Mask, bool _bRecursive,
		bool _bFollowLinks)
	{
		// The same search as f_FindFiles, with its results made relative to the original pattern.
		return fg_RelativeToPattern(CFile::fs_FindFiles(_Pattern, _Mask, _bRecursive, _bFollowLinks), _Pattern);
	}

	NContainer::TCVector<NStr::CStr> CFileSystemInterface_Disk::f_ListDirectory(NStr::CStr const &_Path)
	{
		NStr::CStr Pattern = CFile::fs_MakeFindAllPattern(_Path);
		// The strict search runs non-recursively, follows links and matches files and directories.
		// It is made relative against the same pattern it ran with.
		return fg_RelativeToPattern(CFile::fs_FindFilesStrict(Pattern, EFileAttrib_Directory | EFileAttrib_File, false, true), Pattern);
	}

	void CFileSystemInterface_Disk::f_DeleteDirectoryRecursive(NStr::CStr const &_Path, bool _bClearReadOnly)
	{
		CFile::fs_DeleteDirectoryRecursive(_Path, _bClearReadOnly);
	}

	void CFileSystemInterface_Disk::f_CopyFile(NStr::CStr const &_From, NStr::CStr const &_To)
	{
		NSys::NFile::fg_Copy(_From, _To);
	}

	void CFileSystemInterface_Disk::f_CopyFileWithProgress(NStr::CStr const &_From, NStr::CStr const &_To, NSys::NFile::ICFileProgress &_Progress)
	{
		NSys::NFile::fg_Copy(_From, _To, _Progress);
	}

	void CFileSystemInterface_Disk::f_CopyFileContents(NStr::CStr const &_From, NStr::CStr const &_To)
	{
		// The overload without progress, which uses 32 KiB pieces and cannot be stopped.
		CFile::fs_CopyFileContents(_From, _To);
	}

	void CFileSystemInterface_Disk::f_WriteFile(NContainer::TCVector<std::uint8_t> const &_Data, NStr::CStr const &_Path)
	{
		CFile::fs_WriteFile(_Data, _Path);
	}

	NContainer::TCVector<std::uint8_t> CFileSystemInterface_Disk::f_ReadFile(NStr::CStr const &_Path)
	{
		return CFile::fs_ReadFile(_Path);
	}

	void CFileSystemInterface_Disk::f_CopyMatchingFiles(NStr::CStr const &_Pattern, NStr::CStr const &_Destination, bool _bRecursive,
		bool _bCopyContents, std::uint32_t _Mask)
	{
		CFile::fs_CopyMatchingFiles(_Pattern, _Destination, _bRecursive, _bCopyContents, _Mask);
	}

	bool CFileSystemInterface_Disk::f_IsFileContentEqual(NContainer::TCVector<std::uint8_t> const &_Data, NStr::CStr const &_Path)
	{
		// This and the next two forward to the Retry forms of the CFile statics.
		return CFile::fs_IsFileContentEqualRetry(_Data, _Path);
	}

	bool CFileSystemInterface_Disk::f_CopyFileIfChanged(NStr::CStr const &_From, NStr::CStr const &_To, bool _bKeepWriteTime)
	{
		return CFile::fs_CopyFileIfChangedRetry(_From, _To, _bKeepWriteTime);
	}

	bool CFileSystemInterface_Disk::f_WriteFileIfChanged(NContainer::TCVector<std::uint8_t> const &_Data, NStr::CStr const &_Path,
		NTime::CTime const &_WriteTime, std::uint32_t _ExtraAttributes)
	{
		return CFile::fs_WriteFileIfChangedRetry(_Data, _Path, _WriteTime, _ExtraAttributes);
	}

	// An empty path names the current directory, as every relative path does on disk; the tree copy asks about it
	// for its progress total.
	mint CFileSystemInterface_Disk::f_GetFreeSpace(NStr::CStr const &_Path)
	{
		return NSys::NFile::fg_GetFreeSpace(_Path.f_IsEmpty() ? NStr::CStr(".") : _Path);
	}

	mint CFileSystemInterface_Disk::f_GetUsedSpace(NStr::CStr const &_Path)
	{
		return NSys::NFile::fg_GetUsedSpace(_Path.f_IsEmpty() ? NStr::CStr(".") : _Path);
	}

	mint CFileSystemInterface_Disk::f_GetFileSize(NStr::CStr const &_Path)
	{
		return NSys::NFile::fg_GetSize(_Path);
	}

	void CFileSystemInterface_Disk::f_GetFileHash(NStr::CStr const &_Path, std::uint8_t (&o_Digest)[16])
	{
		// An MD5 digest of the whole file, read in 32 KiB pieces.
		CFile::fs_GetFileHash(_Path, o_Digest);
	}

	void CFileSystemInterface_Disk::f_WriteStringToFile(NStr::CStr const &_Path, NStr::CStr const &_Text, bool _bByteOrderMark)
	{
		CFile::fs_WriteStringToFile(_Path, _Text, _bByteOrderMark);
	}

	NStr::CStr CFileSystemInterface_Disk::f_ReadStringFromFile(NStr::CStr const &_Path, bool _bRawUTF8)
	{
		return CFile::fs_ReadStringFromFile(_Path, _bRawUTF8);
	}
}
