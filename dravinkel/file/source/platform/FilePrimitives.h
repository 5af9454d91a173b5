#pragma once
// The thin layer between the framework's file code and the Windows file functions: one Windows call per
// operation (rarely two), paths turned into their Windows form at the call, every failure a
// NDvk::NFile::CExceptionFile ending with the system's error text. Nothing here retries.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/file/source/platform/FileOpen.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/time/source/Time.h"

#include <cstdint>

namespace NDvk::NSys::NFile
{
	// Operations on an open file. Messages name the file's Windows path.

	// CloseHandle, then the object is freed. On failure the object stays with its owner.
	void fg_Close(CFileHandle *_pFile);
	// One ReadFile/WriteFile of _Count bytes at _Offset (the offset is ignored with EFileOpen_NoPositioning, which
	// uses the system's file pointer). Never loops: the count transferred is returned as it is.
	std::uint32_t fg_Read(CFileHandle *_pFile, void *_pBuffer, mint _Offset, std::uint32_t _Count);
	std::uint32_t fg_Write(CFileHandle *_pFile, void const *_pData, mint _Offset, std::uint32_t _Count);
	// FlushFileBuffers.
	void fg_Flush(CFileHandle *_pFile);
	// GetFileSizeEx / the end of file set to _Size.
	mint fg_GetSize(CFileHandle *_pFile);
	void fg_SetSize(CFileHandle *_pFile, mint _Size);
	// One time of the file through SetFileTime / GetFileTime.
	void fg_SetCreationTime(CFileHandle *_pFile, NTime::CTime const &_Time);
	void fg_SetAccessTime(CFileHandle *_pFile, NTime::CTime const &_Time);
	void fg_SetWriteTime(CFileHandle *_pFile, NTime::CTime const &_Time);
	NTime::CTime fg_GetCreationTime(CFileHandle *_pFile);
	NTime::CTime fg_GetAccessTime(CFileHandle *_pFile);
	NTime::CTime fg_GetWriteTime(CFileHandle *_pFile);

	// Operations on framework paths. Messages name the paths as given unless noted.

	// Whether the path exists: _AcceptMask bit 0x1 accepts a directory (or a drive), bit 0x20 anything else. A
	// missing or empty path answers false; never throws.
	bool fg_Exists(NStr::CStr const &_Path, std::uint32_t _AcceptMask);
	bool fg_ExistsNonTracked(NStr::CStrNonTracked const &_Path, std::uint32_t _AcceptMask);
	// The size of the directory entry the path names (FindFirstFileW).
	mint fg_GetSize(NStr::CStr const &_Path);
	// Creation, access and write time of the entry the path names, read in one query without opening it
	// (GetFileAttributesExW).
	void fg_GetTimes(NStr::CStr const &_Path, NTime::CTime &o_Creation, NTime::CTime &o_Access, NTime::CTime &o_Write);

	// Receives copy and move progress; cannot stop the operation.
	class ICFileProgress
	{
	public:
		virtual void f_Progress(std::uint64_t _BytesDone, std::uint64_t _BytesTotal) = 0;

	protected:
		~ICFileProgress() = default;
	};

	// Copies a file, replacing an existing destination.
	void fg_Copy(NStr::CStr const &_Source, NStr::CStr const &_Destination, ICFileProgress &_Progress);
	void fg_Copy(NStr::CStr const &_Source, NStr::CStr const &_Destination);
	// Moves a file or directory (across volumes with the progress variant); never replaces an existing destination.
	void fg_Rename(NStr::CStr const &_Source, NStr::CStr const &_Destination, ICFileProgress &_Progress);
	void fg_Rename(NStr::CStr const &_Source, NStr::CStr const &_Destination);
	// A new hard link to an existing file.
	void fg_CreateHardLink(NStr::CStr const &_ExistingFile, NStr::CStr const &_NewLink);
	// Bytes free for the calling user on the path's volume; the volume's used bytes.
	mint fg_GetFreeSpace(NStr::CStr const &_Path);
	mint fg_GetUsedSpace(NStr::CStr const &_Path);
	// Deletes a file, an empty directory or a directory link.
	void fg_Delete(NStr::CStr const &_Path);
	void fg_Delete(NStr::CStrNonTracked const &_Path);
	// Removes an empty directory.
	void fg_DeleteDirectory(NStr::CStr const &_Path);
	void fg_DeleteDirectory(NStr::CStrNonTracked const &_Path);

	// Well-known directories, in the framework form.
	NStr::CStr fg_GetProgramPath();
	NStr::CStrNonTracked fg_GetProgramPathNonTracked();
	NStr::CStr fg_GetProgramDirectory();
	NStr::CStrNonTracked fg_GetProgramDirectoryNonTracked();
	NStr::CStr fg_GetCurrentDirectory();
	NStr::CStrNonTracked fg_GetCurrentDirectoryNonTracked();
	// The module whose image holds _pAddress; empty when the address lies in no mapped region.
	NStr::CStr fg_GetModulePath(void const *_pAddress);
	// The user's local application-data folder, "/", and the program file's name without extension cut before its
	// last "_x"; the program directory when the system has no such folder.
	NStr::CStrNonTracked fg_GetUserLocalAppDataDirectoryNonTracked();
	// The local application-data part of fg_GetUserLocalAppDataDirectoryNonTracked for a given program file name.
	NStr::CStrNonTracked fg_GetLocalAppDataProgramName(NStr::CStrNonTracked const &_ProgramPath);
}
