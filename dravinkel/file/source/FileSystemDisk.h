#pragma once
// The file-system interface on the Windows file system: every operation forwards to a CFile static, to a CFile
// opened for the one call, or to a file primitive. No state: one object may serve every thread.
#include "dravinkel/file/source/FileSystemInterface.h"

namespace NDvk::NFile
{
	class CFileSystemInterface_Disk : public ICFileSystemInterface
	{
	public:
		// A CBinaryStreamFile opened with the flags.
		CFileSystemStream f_OpenFile(NStr::CStr const &_Path, std::uint32_t _Flags) override;
		void f_DeleteFile(NStr::CStr const &_Path) override;
		void f_DeleteDirectory(NStr::CStr const &_Path) override;
		// A move that may copy across volumes.
		void f_RenameFileWithProgress(NStr::CStr const &_From, NStr::CStr const &_To, NSys::NFile::ICFileProgress &_Progress) override;
		void f_RenameFile(NStr::CStr const &_From, NStr::CStr const &_To) override;
		void f_CreateDirectory(NStr::CStr const &_Path) override;
		NContainer::TCVector<NStr::CStr> f_FindFiles(NStr::CStr const &_Pattern, std::uint32_t _Mask, bool _bRecursive, bool _bFollowLinks) override;
		bool f_FileExists(NStr::CStr const &_Path, std::uint32_t _Mask) override;
		// Attributes and times of files and directories, opened for attribute access only with full sharing.
		std::uint32_t f_GetAttributes(NStr::CStr const &_Path) override;
		void f_SetAttributes(NStr::CStr const &_Path, std::uint32_t _Attributes) override;
		void f_SetCreationTime(NStr::CStr const &_Path, NTime::CTime const &_Time) override;
		void f_SetAccessTime(NStr::CStr const &_Path, NTime::CTime const &_Time) override;
		void f_SetWriteTime(NStr::CStr const &_Path, NTime::CTime const &_Time) override;
		NTime::CTime f_GetCreationTime(NStr::CStr const &_Path) override;
		NTime::CTime f_GetAccessTime(NStr::CStr const &_Path) override;
		NTime::CTime f_GetWriteTime(NStr::CStr const &_Path) override;
		// From the directory entry, without opening the file.
		CFileTimes f_GetTimes(NStr::CStr const &_Path) override;
		void f_CreateSymbolicLink(NStr::CStr const &_Target, NStr::CStr const &_LinkPath, std::uint32_t _LinkKind, std::uint32_t _Flags) override;
		void f_CreateHardLink(NStr::CStr const &_ExistingPath, NStr::CStr const &_NewPath) override;
		NStr::CStr f_ResolveSymbolicLink(NStr::CStr const &_LinkPath) override;
		// True at once for a directory link that may become a junction; otherwise whether the process holds the
		// privilege to create symbolic links.
		bool f_HasSymbolicLinkPrivilege(std::uint32_t _LinkKind, std::uint32_t _Flags) override;
		bool f_ClearReadOnly(NStr::CStr const &_Path) override;
		bool f_IsWritable(NStr::CStr const &_Path) override;
		// Relative to the pattern's directory in whatever form it was given (relative, with "..", other case).
		NContainer::TCVector<NStr::CStr> f_FindFilesRelative(NStr::CStr const &_Pattern, std::uint32_t _Mask, bool _bRecursive,
			bool _bFollowLinks) override;
		// The strict search: a directory whose listing breaks off (or is missing) throws.
		NContainer::TCVector<NStr::CStr> f_ListDirectory(NStr::CStr const &_Path) override;
		void f_DeleteDirectoryRecursive(NStr::CStr const &_Path, bool _bClearReadOnly) override;
		// The platform copy, replacing the destination and keeping attributes.
		void f_CopyFile(NStr::CStr const &_From, NStr::CStr const &_To) override;
		void f_CopyFileWithProgress(NStr::CStr const &_From, NStr::CStr const &_To, NSys::NFile::ICFileProgress &_Progress) override;
		void f_CopyFileContents(NStr::CStr const &_From, NStr::CStr const &_To) override;
		void f_WriteFile(NContainer::TCVector<std::uint8_t> const &_Data, NStr::CStr const &_Path) override;
		NContainer::TCVector<std::uint8_t> f_ReadFile(NStr::CStr const &_Path) override;
		void f_CopyMatchingFiles(NStr::CStr const &_Pattern, NStr::CStr const &_Destination, bool _bRecursive, bool _bCopyContents,
			std::uint32_t _Mask) override;
		bool f_IsFileContentEqual(NContainer::TCVector<std::uint8_t> const &_Data, NStr::CStr const &_Path) override;
		bool f_CopyFileIfChanged(NStr::CStr const &_From, NStr::CStr const &_To, bool _bKeepWriteTime) override;
		// Applies the write time and the extra attributes to a written file.
		bool f_WriteFileIfChanged(NContainer::TCVector<std::uint8_t> const &_Data, NStr::CStr const &_Path, NTime::CTime const &_WriteTime,
			std::uint32_t _ExtraAttributes) override;
		mint f_GetFreeSpace(NStr::CStr const &_Path) override;
		mint f_GetUsedSpace(NStr::CStr const &_Path) override;
		// From the directory entry, without opening the file.
		mint f_GetFileSize(NStr::CStr const &_Path) override;
		void f_GetFileHash(NStr::CStr const &_Path, std::uint8_t (&o_Digest)[16]) override;
		void f_WriteStringToFile(NStr::CStr const &_Path, NStr::CStr const &_Text, bool _bByteOrderMark) override;
		NStr::CStr f_ReadStringFromFile(NStr::CStr const &_Path, bool _bRawUTF8) override;
	};
}
