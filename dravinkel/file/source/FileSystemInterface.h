#pragma once
// NDvk::NFile::ICFileSystemInterface: the abstract file system through which code works on files without knowing
// where they live (on disk, in a virtual file system, in an application's own store). Every operation is virtual;
// many have a default written only in terms of the primitive ones (open, delete, rename, create directory, search,
// existence, attributes and times), so that an implementation of those gets the whole interface.
//
// Paths are framework paths ("/" separators) in the implementation's own namespace. The interface holds no data
// and takes no lock: callers that share an implementation without its own locking serialise their calls.
#include "dravinkel/container/source/Map.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileSystemStream.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/function/source/Function.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/time/source/Time.h"

#include <cstdint>

namespace NDvk::NFile
{
	// Progress of a tree copy between file systems, called on the copying thread.
	class ICFileSystemCopyProgress
	{
	public:
		// _Bytes more are done; false aborts the copy.
		virtual bool f_Step(mint _Bytes) = 0;
		// Before the copy, with the bytes expected in total.
		virtual void f_Begin(mint _TotalBytes) = 0;
		virtual void f_End() = 0;

	protected:
		~ICFileSystemCopyProgress() = default;
	};

	// Flags of f_CopyTree.
	enum EFileSystemCopyFlag : std::uint32_t
	{
		// Source files that carry the marker bit are passed over.
		EFileSystemCopyFlag_SkipMarked = 0x1,
		// Every copied file gets the marker bit; otherwise EFileSystemCopyFlag_ClearMarker clears it.
		EFileSystemCopyFlag_SetMarker = 0x2,
		EFileSystemCopyFlag_ClearMarker = 0x4,
	};
	// The attribute bit that f_CopyTree's flags test and set.
	inline constexpr std::uint32_t mc_FileSystemCopyMarker = 0x40;

	// (path) -> false to leave the entry (for a directory its subtree) out; an empty function takes everything.
	using FFileSystemFilter = NFunction::TCFunction<bool(NStr::CStr const &)>;
	// The three times of a file or directory.
	struct CFileTimes
	{
		NTime::CTime m_Creation;
		NTime::CTime m_Access;
		NTime::CTime m_Write;
	};

	// Source write times of copied files by path.
	using CFileTimeMap = NContainer::TCMap<NStr::CStr, NTime::CTime>;

	class ICFileSystemInterface
	{
	public:
		ICFileSystemInterface() = default;
		ICFileSystemInterface(ICFileSystemInterface const &) = delete;
		ICFileSystemInterface &operator=(ICFileSystemInterface const &) = delete;
		virtual ~ICFileSystemInterface();

		// A stream over the file opened with EFileOpen flags; released by its last owner, which closes it.
		virtual CFileSystemStream f_OpenFile(NStr::CStr const &_Path, std::uint32_t _Flags) = 0;
		virtual void f_DeleteFile(NStr::CStr const &_Path) = 0;
		// Removes an empty directory.
		virtual void f_DeleteDirectory(NStr::CStr const &_Path) = 0;
		// Default: f_RenameFile (the progress is not reported).
		virtual void f_RenameFileWithProgress(NStr::CStr const &_From, NStr::CStr const &_To, NSys::NFile::ICFileProgress &_Progress);
		virtual void f_RenameFile(NStr::CStr const &_From, NStr::CStr const &_To) = 0;
		// Creates the directory with its missing parents.
		virtual void f_CreateDirectory(NStr::CStr const &_Path) = 0;
		// Paths the pattern finds (mask and order as CFile::fs_FindFiles).
		virtual NContainer::TCVector<NStr::CStr> f_FindFiles(NStr::CStr const &_Pattern, std::uint32_t _Mask, bool _bRecursive, bool _bFollowLinks) = 0;
		// Whether the path exists: mask bit EFileAttrib_Directory accepts a directory, EFileAttrib_File anything else.
		virtual bool f_FileExists(NStr::CStr const &_Path, std::uint32_t _Mask) = 0;
		virtual std::uint32_t f_GetAttributes(NStr::CStr const &_Path) = 0;
		virtual void f_SetAttributes(NStr::CStr const &_Path, std::uint32_t _Attributes) = 0;
		virtual void f_SetCreationTime(NStr::CStr const &_Path, NTime::CTime const &_Time) = 0;
		virtual void f_SetAccessTime(NStr::CStr const &_Path, NTime::CTime const &_Time) = 0;
		virtual void f_SetWriteTime(NStr::CStr const &_Path, NTime::CTime const &_Time) = 0;
		virtual NTime::CTime f_GetCreationTime(NStr::CStr const &_Path) = 0;
		virtual NTime::CTime f_GetAccessTime(NStr::CStr const &_Path) = 0;
		virtual NTime::CTime f_GetWriteTime(NStr::CStr const &_Path) = 0;
		// Links with the kind bits and creation flags of NSys::NFile::fg_CreateSymbolicLink. Defaults: CException
		// "Not implemented".
		virtual void f_CreateSymbolicLink(NStr::CStr const &_Target, NStr::CStr const &_LinkPath, std::uint32_t _LinkKind, std::uint32_t _Flags);
		virtual void f_CreateHardLink(NStr::CStr const &_ExistingPath, NStr::CStr const &_NewPath);
		virtual NStr::CStr f_ResolveSymbolicLink(NStr::CStr const &_LinkPath);
		// Whether such a link can be made. Default: false.
		virtual bool f_HasSymbolicLinkPrivilege(std::uint32_t _LinkKind, std::uint32_t _Flags);
		// Default: true (nothing to clear).
		virtual bool f_ClearReadOnly(NStr::CStr const &_Path);
		// Default: true.
		virtual bool f_IsWritable(NStr::CStr const &_Path);
		// f_FindFiles with every result relative to the pattern's directory part.
		virtual NContainer::TCVector<NStr::CStr> f_FindFilesRelative(NStr::CStr const &_Pattern, std::uint32_t _Mask, bool _bRecursive,
			bool _bFollowLinks);
		// The names of every entry of a directory (files and directories, links followed), relative to it; throws when
		// the directory cannot be listed whole, so that nobody takes a broken listing for the whole directory. Default:
		// f_FindFilesRelative, for a file system whose search throws on every failure.
		virtual NContainer::TCVector<NStr::CStr> f_ListDirectory(NStr::CStr const &_Path);
		// Default: true.
		virtual bool f_IsValid();
		// Deletes the tree, going on after failures; one CExceptionFile lists them all, one per line.
		virtual void f_DeleteDirectoryRecursive(NStr::CStr const &_Path, bool _bClearReadOnly);
		// Default: f_CopyFileContents.
		virtual void f_CopyFile(NStr::CStr const &_From, NStr::CStr const &_To);
		// Default: f_CopyFile (the progress is not reported).
		virtual void f_CopyFileWithProgress(NStr::CStr const &_From, NStr::CStr const &_To, NSys::NFile::ICFileProgress &_Progress);
		// Copies the bytes of a file of this file system into a file of another.
		virtual void f_CopyFileToFileSystem(NStr::CStr const &_From, ICFileSystemInterface &_Destination, NStr::CStr const &_To);
		// Copies the bytes only (attributes and times stay behind).
		virtual void f_CopyFileContents(NStr::CStr const &_From, NStr::CStr const &_To);
		// Creates or truncates the file and writes the bytes.
		virtual void f_WriteFile(NContainer::TCVector<std::uint8_t> const &_Data, NStr::CStr const &_Path);
		virtual NContainer::TCVector<std::uint8_t> f_ReadFile(NStr::CStr const &_Path);
		// Copies what the pattern finds (_Mask: EFileAttrib_Directory, EFileAttrib_File) into the destination
		// directory, keeping the paths below the pattern's directory; by bytes only with _bCopyContents.
		virtual void f_CopyMatchingFiles(NStr::CStr const &_Pattern, NStr::CStr const &_Destination, bool _bRecursive, bool _bCopyContents,
			std::uint32_t _Mask);
		// True when the file exists and holds exactly these bytes (existence and open retried).
		virtual bool f_IsFileContentEqual(NContainer::TCVector<std::uint8_t> const &_Data, NStr::CStr const &_Path);
		// Copies a file only when the destination's bytes differ; true when written.
		virtual bool f_CopyFileIfChanged(NStr::CStr const &_From, NStr::CStr const &_To, bool _bKeepWriteTime);
		// Writes the bytes only when the file's bytes differ; true when written. The default applies neither the
		// write time nor the extra attributes.
		virtual bool f_WriteFileIfChanged(NContainer::TCVector<std::uint8_t> const &_Data, NStr::CStr const &_Path, NTime::CTime const &_WriteTime,
			std::uint32_t _ExtraAttributes);
		// Bytes free and used where the path lies. Defaults: 0.
		virtual mint f_GetFreeSpace(NStr::CStr const &_Path);
		virtual mint f_GetUsedSpace(NStr::CStr const &_Path);
		virtual mint f_GetFileSize(NStr::CStr const &_Path);
		virtual void f_GetFileHash(NStr::CStr const &_Path, std::uint8_t (&o_Digest)[16]);
		// The text's UTF-8 bytes, after EF BB BF when _bByteOrderMark.
		virtual void f_WriteStringToFile(NStr::CStr const &_Path, NStr::CStr const &_Text, bool _bByteOrderMark);
		// The file's text decoded by its byte-order mark (CFile::fs_ReadTextFileDetectBOM).
		virtual NStr::CStr f_ReadStringFromFile(NStr::CStr const &_Path, bool _bRawUTF8);
		// Copies the tree below _Path into _Destination at the same paths, with attributes and times. Files present in
		// the destination are passed over, never overwritten; empty directories are not created. Flags:
		// EFileSystemCopyFlag_*. With _pProgress the copy reports bytes and may be aborted (false is returned); with
		// _pTimes every copied file's source write time is recorded by path.
		virtual bool f_CopyTree(NStr::CStr const &_Path, ICFileSystemInterface &_Destination, std::uint32_t _Flags, FFileSystemFilter const &_fFilter,
			ICFileSystemCopyProgress *_pProgress, CFileTimeMap *_pTimes);
		// The three times in one query where the file system has one; the default asks the three getters.
		virtual CFileTimes f_GetTimes(NStr::CStr const &_Path);

	private:
		bool fp_CopyTreeFrom(ICFileSystemInterface &_Source, NStr::CStr const &_Path, std::uint32_t _Flags, FFileSystemFilter const &_fFilter,
			ICFileSystemCopyProgress *_pProgress, CFileTimeMap *_pTimes, NContainer::TCVector<std::uint8_t> &_Buffer);
	};
}
