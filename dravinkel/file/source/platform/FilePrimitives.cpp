/*
 * Holds the Windows side of the framework's file primitives. Each operation converts its paths
 * with fg_ConvertToWindowsPath, makes the Windows call, and on failure throws through
 * fg_ThrowWindowsFileError or DvkThrowFilePlatform with the captured GetLastError value. Writes
 * and copies pass through a replaceable ICFileWriteCalls held in an atomic pointer, so a
 * substitute can see or refuse each of them. Delete and rename also carry an attribute sibling
 * file along with the file it belongs to. Directory removal can clear a directory of orphaned
 * siblings before it tries again.
 */
#include "dravinkel/file/source/platform/FilePrimitives.h"

#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/core/source/platform/WindowsError.h"
#include "dravinkel/core/source/platform/WindowsVersion.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileException.h"
#include "dravinkel/file/source/WindowsPath.h"
#include "dravinkel/file/source/platform/FileAttributes.h"
#include "dravinkel/file/source/platform/FileWriteCalls.h"
#include "dravinkel/string/source/Format.h"

#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <cwchar>

namespace NDvk::NSys::NFile
{
	// The path argument is not used by the system version; it exists so a replacement can tell
	// which file is written. With no OVERLAPPED the write is synchronous at the current file
	// pointer.
	BOOL ICFileWriteCalls::f_WriteFile(wchar_t const *, HANDLE _hFile, void const *_pData, DWORD _Count, DWORD *o_pWritten)
	{
		return WriteFile(_hFile, _pData, _Count, o_pWritten, nullptr);
	}

	// Passes no cancel flag, so only the progress routine's return value could stop the copy.
	// CopyFileExW replaces an existing destination unless COPY_FILE_FAIL_IF_EXISTS is set in
	// _Flags.
	BOOL ICFileWriteCalls::f_CopyFileEx(wchar_t const *_pSource, wchar_t const *_pDestination, LPPROGRESS_ROUTINE _fProgress, void *_pContext, DWORD _Flags)
	{
		return CopyFileExW(_pSource, _pDestination, _fProgress, _pContext, nullptr, _Flags);
	}

	namespace
	{
		// Overrides nothing, so it serves the base class's direct system calls; it exists to make
		// a concrete default object.
		class CSystemFileWriteCalls final : public ICFileWriteCalls
		{
		};

		// A static object, so fg_FileWriteCalls can return a reference even when no replacement
		// was ever set.
		CSystemFileWriteCalls gs_SystemFileWriteCalls;
		// Null while the system's calls serve: a write then costs one load more than the bare call.
		std::atomic<ICFileWriteCalls *> gs_pFileWriteCalls{nullptr};
	}

	// The acquire load pairs with the exchange in fg_SetFileWriteCalls, so a replacement published
	// by another thread is seen fully built.
	ICFileWriteCalls &fg_FileWriteCalls()
	{
		ICFileWriteCalls *pCalls = gs_pFileWriteCalls.load(std::memory_order_acquire);
		return pCalls ? *pCalls : gs_SystemFileWriteCalls;
	}

	// Returns the previous replacement, so a caller can restore it later; passing null returns
	// every later write and copy to the system calls.
	ICFileWriteCalls *fg_SetFileWriteCalls(ICFileWriteCalls *_pCalls)
	{
		return gs_pFileWriteCalls.exchange(_pCalls, std::memory_order_acq_rel);
	}

	namespace
	{
		// The text is the one given to CreateFileW, so error messages name the file as Windows saw
		// it.
		wchar_t const *fg_PathOf(CFileHandle *_pFile)
		{
			return _pFile->f_GetWindowsPath().m_pPath;
		}

		// Moves the file pointer to _Offset unless the file was opened to use the system's pointer.
		void fg_MoveTo(CFileHandle *_pFile, mint _Offset, char const *_pFunction, char const *_pMismatch)
		{
			// Files opened this way read and write at the system's pointer, so _Offset is ignored
			// and no seek happens.
			if (_pFile->m_OpenFlags & ::NDvk::NFile::EFileOpen_NoPositioning)
				return;
			LARGE_INTEGER Distance;
			Distance.QuadPart = _Offset;
			LARGE_INTEGER NewPosition;
			if (!SetFilePointerEx(_pFile->m_hHandle, Distance, &NewPosition, FILE_BEGIN))
			{
				DWORD Error = GetLastError();
				fg_ThrowWindowsFileError(_pFile->f_IsNonTracked(), _pFunction,
					"Windows returned an error from SetFilePointerEx({}): {}", Error, fg_PathOf(_pFile));
			}
			// A seek that succeeds but lands elsewhere is still reported, with the caller's own
			// message.
			if (NewPosition.QuadPart != _Offset)
				DvkThrowFilePlatform(_pFunction, _pMismatch);
		}

		// _iTime picks the slot: 0 is creation, 1 access, 2 write. The same index picks the
		// function name reported on failure.
		void fg_SetTime(CFileHandle *_pFile, NTime::CTime const &_Time, int _iTime)
		{
			// Splits the 64-bit file time into two halves. For example 0x00000001_00000002 gives
			// low 2 and high 1.
			std::uint64_t Value = NTime::fg_TimeToFileTime(_Time);
			FILETIME FileTime;
			FileTime.dwLowDateTime = DWORD(Value);
			FileTime.dwHighDateTime = DWORD(Value >> 32);
			// Only the chosen time gets a pointer; the null ones tell SetFileTime to leave those
			// times alone.
			if (!SetFileTime(_pFile->m_hHandle, _iTime == 0 ? &FileTime : nullptr, _iTime == 1 ? &FileTime : nullptr,
					_iTime == 2 ? &FileTime : nullptr))
			{
				DWORD Error = GetLastError();
				static char const *const c_pFunctions[] = {"NDvk::NSys::NFile::fg_SetCreationTime", "NDvk::NSys::NFile::fg_SetAccessTime",
					"NDvk::NSys::NFile::fg_SetWriteTime"};
				fg_ThrowWindowsFileError(_pFile->f_IsNonTracked(), c_pFunctions[_iTime],
					"Windows returned an error from SetFileTime({}): {}", Error, fg_PathOf(_pFile));
			}
		}

		NTime::CTime fg_GetTime(CFileHandle *_pFile, int _iTime)
		{
			// Zeroed so the unused slots are defined; GetFileTime fills only the slot whose
			// pointer is passed.
			FILETIME Times[3] = {};
			if (!GetFileTime(_pFile->m_hHandle, _iTime == 0 ? &Times[0] : nullptr, _iTime == 1 ? &Times[1] : nullptr,
					_iTime == 2 ? &Times[2] : nullptr))
			{
				DWORD Error = GetLastError();
				static char const *const c_pFunctions[] = {"NDvk::NSys::NFile::fg_GetCreationTime", "NDvk::NSys::NFile::fg_GetAccessTime",
					"NDvk::NSys::NFile::fg_GetWriteTime"};
				fg_ThrowWindowsFileError(_pFile->f_IsNonTracked(), c_pFunctions[_iTime],
					"Windows returned an error from GetFileTime({}): {}", Error, fg_PathOf(_pFile));
			}
			// Joins the two halves back into one 64-bit value, the reverse of the split in
			// fg_SetTime.
			std::uint64_t Value = (std::uint64_t(Times[_iTime].dwHighDateTime) << 32) | Times[_iTime].dwLowDateTime;
			return NTime::fg_TimeFromFileTime(Value);
		}

		// Compares paths case-insensitively after dropping trailing backslashes. For example "C:\"
		// (3 characters, trimmed to 2) equals "c:" (2). Two paths that trim to nothing count as
		// equal without calling _wcsnicmp.
		bool fg_EqualNoCaseTrimmed(wchar_t const *_pLeft, mint _LeftLength, wchar_t const *_pRight, mint _RightLength)
		{
			while (_LeftLength > 0 && _pLeft[_LeftLength - 1] == L'\\')
				--_LeftLength;
			while (_RightLength > 0 && _pRight[_RightLength - 1] == L'\\')
				--_RightLength;
			return _LeftLength == _RightLength && (_LeftLength == 0 || _wcsnicmp(_pLeft, _pRight, size_t(_LeftLength)) == 0);
		}

		// Bit 0x1 of _AcceptMask accepts directories and drives, and bit 0x20 accepts anything
		// else. Every failure, an empty path included, answers false, so callers cannot tell a
		// missing path from a denied one.
		template <typename t_CStr>
		bool fg_ExistsImp(t_CStr const &_Path, std::uint32_t _AcceptMask)
		{
			if (_Path.f_IsEmpty())
				return false;
			auto Windows = fg_ConvertToWindowsPath(_Path);
			t_CStr Root = ::NDvk::NFile::CFile::fs_GetRoot(_Path);
			// A path that names its volume root is checked as a drive, not by its attributes.
			if (!Root.f_IsEmpty())
			{
				auto WindowsRoot = fg_ConvertToWindowsPath(Root);
				if (fg_EqualNoCaseTrimmed(Windows.f_GetStr(), Windows.f_GetLen(), WindowsRoot.f_GetStr(), WindowsRoot.f_GetLen()))
				{
					// GetDriveTypeW wants the root with a trailing backslash. The check does not
					// touch WindowsRoot's last character when it is empty, because a root that
					// matched would have been trimmed equal to Windows.
					if (WindowsRoot.f_GetStr()[WindowsRoot.f_GetLen() - 1] != L'\\')
						WindowsRoot.f_AddStr(L"\\");
					return (_AcceptMask & 0x1) && GetDriveTypeW(WindowsRoot.f_GetStr()) != DRIVE_NO_ROOT_DIR;
				}
			}
			// Any error, access denied as well as a missing file, gives INVALID_FILE_ATTRIBUTES
			// and so false.
			DWORD Attributes = GetFileAttributesW(Windows.f_GetStr());
			if (Attributes == INVALID_FILE_ATTRIBUTES)
				return false;
			if (Attributes & FILE_ATTRIBUTE_DIRECTORY)
				return (_AcceptMask & 0x1) != 0;
			return (_AcceptMask & 0x20) != 0;
		}

		// Where the platform has no alternate data streams, the attribute stream is a visible sibling file
		// ("<name>:VrxExtAttribs:$DATA") that its file's deletion and renaming leave behind; these carry it with its
		// file. Where streams exist the stream went with its file and the sibling name finds nothing, so the same
		// steps do nothing there.
		template <typename t_CWStr>
		t_CWStr fg_AttributeSibling(t_CWStr const &_Windows)
		{
			// Appends mc_AttributeStreamSuffix to the full Windows path of the file to build the
			// sibling's name.
			t_CWStr Sibling = _Windows;
			Sibling.f_AddStr(mc_AttributeStreamSuffix);
			return Sibling;
		}

		// Any attribute error counts as absent; this is used to decide whether a sibling should be
		// moved or deleted.
		bool fg_IsPresent(wchar_t const *_pWindows)
		{
			return GetFileAttributesW(_pWindows) != INVALID_FILE_ATTRIBUTES;
		}

		// After its file is gone: the sibling goes too, so that a new file of that name does not inherit its bits.
		template <typename t_CWStr>
		void fg_DeleteAttributeSibling(t_CWStr const &_Windows, bool _bNonTracked, char const *_pFunction)
		{
			// Deletes the sibling only when it is present, so a file without a sibling does not
			// report an error. Failing to delete a sibling that is present does throw.
			t_CWStr Sibling = fg_AttributeSibling(_Windows);
			if (fg_IsPresent(Sibling.f_GetStr()) && !DeleteFileW(Sibling.f_GetStr()))
			{
				DWORD Error = GetLastError();
				fg_ThrowWindowsFileError(_bNonTracked, _pFunction, "Windows returned an error from DeleteFile({}): {}", Error, Sibling.f_GetStr());
			}
		}

		// After a move of _Source to _Destination: the source's sibling follows it, and a sibling left at the
		// destination by an earlier file of that name goes.
		void fg_MoveAttributeSibling(NStr::CWStr const &_Source, NStr::CWStr const &_Destination, bool _bSourceHadSibling)
		{
			// _bSourceHadSibling was read before the move. By now the main file has moved, but its
			// sibling still sits at the source name.
			NStr::CWStr Source = fg_AttributeSibling(_Source);
			NStr::CWStr Destination = fg_AttributeSibling(_Destination);
			if (fg_IsPresent(Source.f_GetStr()))
			{
				// Replaces any stale sibling at the destination. The copy flag lets it follow a
				// move to another volume.
				if (!MoveFileExW(Source.f_GetStr(), Destination.f_GetStr(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
				{
					DWORD Error = GetLastError();
					fg_ThrowWindowsFileError(false, "NDvk::NSys::NFile::fg_Rename", "Windows returned an error from MoveFile({}, {}): {}", Error,
						Source.f_GetStr(), Destination.f_GetStr());
				}
			}
			else if (!_bSourceHadSibling)
				fg_DeleteAttributeSibling(_Destination, false, "NDvk::NSys::NFile::fg_Rename");
		}

		// A directory that holds nothing but attribute siblings whose files are gone: they go, so that the directory
		// can be removed. Only where streams are siblings can a listed name hold a colon.
		template <typename t_CWStr>
		bool fg_DeleteOrphanedSiblings(t_CWStr const &_Windows)
		{
			// Lists every entry of the directory through the "\*" pattern.
			t_CWStr Pattern = _Windows;
			Pattern.f_AddStr(L"\\*");
			WIN32_FIND_DATAW Data;
			HANDLE hFind = FindFirstFileW(Pattern.f_GetStr(), &Data);
			if (hFind == INVALID_HANDLE_VALUE)
				return false;
			NContainer::TCVector<t_CWStr> Orphans;
			bool bOnlyOrphans = true;
			do
			{
				wchar_t const *pName = Data.cFileName;
				// Skips the "." and ".." entries that every listing holds.
				if (pName[0] == L'.' && (pName[1] == 0 || (pName[1] == L'.' && pName[2] == 0)))
					continue;
				// A name without a colon is an ordinary entry, so the directory is not empty and
				// the scan stops at once. The break still reaches FindClose below.
				if (!std::wcschr(pName, L':'))
				{
					bOnlyOrphans = false;
					break;
				}
				t_CWStr Orphan = _Windows;
				Orphan.f_AddStr(L"\\");
				Orphan.f_AddStr(pName);
				Orphans.f_Insert(Orphan);
			} while (FindNextFileW(hFind, &Data));
			FindClose(hFind);
			// Returns false for a directory that holds other entries, and for one with no colon
			// names at all. In both cases the caller reports the original RemoveDirectory error.
			if (!bOnlyOrphans || Orphans.f_IsEmpty())
				return false;
			// Failed deletions are not checked here; the second RemoveDirectoryW in
			// fg_DeleteDirectoryImp reveals them.
			for (auto const &Orphan : Orphans)
				DeleteFileW(Orphan.f_GetStr());
			return true;
		}

		template <typename t_CStr>
		void fg_DeleteDirectoryImp(t_CStr const &_Path)
		{
			// Chooses the tracked or non-tracked exception path to match the string type the
			// caller used.
			constexpr bool c_bNonTracked = !t_CStr::CTraits::CParams::mc_bTracked;
			auto Windows = fg_ConvertToWindowsPath(_Path);
			if (!RemoveDirectoryW(Windows.f_GetStr()))
			{
				DWORD Error = GetLastError();
				// Only ERROR_DIR_NOT_EMPTY leads to a retry. The error reported is always the one
				// from the first attempt, even when the clean-up or the retry is what fails.
				if (Error != ERROR_DIR_NOT_EMPTY || !fg_DeleteOrphanedSiblings(Windows) || !RemoveDirectoryW(Windows.f_GetStr()))
				{
					fg_ThrowWindowsFileError(c_bNonTracked, "NDvk::NSys::NFile::fg_DeleteDirectory", "Windows returned an error from RemoveDirectory({}): {}",
						Error, _Path);
				}
			}
			// Runs after a successful removal on either path, and clears any sibling left next to
			// the directory itself.
			fg_DeleteAttributeSibling(Windows, c_bNonTracked, "NDvk::NSys::NFile::fg_DeleteDirectory");
		}

		template <typename t_CStr>
		void fg_DeleteImp(t_CStr const &_Path)
		{
			auto Windows = fg_ConvertToWindowsPath(_Path);
			// Returns the void call so that the sibling clean-up follows only a successful file
			// delete.
			if (DeleteFileW(Windows.f_GetStr()))
				return fg_DeleteAttributeSibling(Windows, !t_CStr::CTraits::CParams::mc_bTracked, "NDvk::NSys::NFile::fg_Delete");
			// Captured before GetFileAttributesW, which may overwrite the thread's last error.
			DWORD Error = GetLastError();
			DWORD Attributes = GetFileAttributesW(Windows.f_GetStr());
			// DeleteFileW refuses directories and directory links, so these go on to directory
			// removal. That function throws its own RemoveDirectory error if it fails.
			if (Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
				return fg_DeleteDirectoryImp(_Path);
			fg_ThrowWindowsFileError(!t_CStr::CTraits::CParams::mc_bTracked, "NDvk::NSys::NFile::fg_Delete",
				"Windows returned an error from DeleteFile({}): {}", Error, _Path);
		}

		// _pContext is the ICFileProgress given to fg_Copy or fg_Rename. Returning
		// PROGRESS_CONTINUE every time means a progress receiver can never stop the operation.
		DWORD CALLBACK fg_ProgressRoutine(LARGE_INTEGER _TotalSize, LARGE_INTEGER _Transferred, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
			HANDLE, HANDLE, LPVOID _pContext)
		{
			static_cast<ICFileProgress *>(_pContext)->f_Progress(std::uint64_t(_Transferred.QuadPart), std::uint64_t(_TotalSize.QuadPart));
			return PROGRESS_CONTINUE;
		}

		// The framework's disk-full codes are compared against raw Windows errors elsewhere, so
		// this fails the build if they ever differ.
		static_assert(mc_ErrorDiskFull == ERROR_DISK_FULL && mc_ErrorHandleDiskFull == ERROR_HANDLE_DISK_FULL);

		// Both copy overloads report through here with the paths in the framework form the caller
		// gave.
		[[noreturn]] void fg_ThrowCopy(NStr::CStr const &_Source, NStr::CStr const &_Destination, DWORD _Error)
		{
			fg_ThrowWindowsFileError(false, "NDvk::NSys::NFile::fg_Copy", "Windows returned an error from CopyFile({}, {}): {}", _Error, _Source,
				_Destination);
		}

		[[noreturn]] void fg_ThrowMove(NStr::CStr const &_Source, NStr::CStr const &_Destination, DWORD _Error)
		{
			fg_ThrowWindowsFileError(false, "NDvk::NSys::NFile::fg_Rename", "Windows returned an error from MoveFile({}, {}): {}", _Error, _Source,
				_Destination);
		}

		// Returns through references; only the bytes free to the caller and the volume's total
		// bytes reach callers.
		void fg_GetDiskSpace(NStr::CStr const &_Path, ULARGE_INTEGER &o_FreeToCaller, ULARGE_INTEGER &o_Total, char const *_pFunction)
		{
			NStr::CWStr Windows = fg_ConvertToWindowsPath(_Path);
			// A bare drive ("\\?\C:") is asked about through its root directory.
			if (!Windows.f_IsEmpty() && Windows.f_GetStr()[Windows.f_GetLen() - 1] == L':')
				Windows.f_AddStr(L"\\");
			ULARGE_INTEGER TotalFree;
			if (!GetDiskFreeSpaceExW(Windows.f_GetStr(), &o_FreeToCaller, &o_Total, &TotalFree))
			{
				DWORD Error = GetLastError();
				DvkThrowFilePlatform(_pFunction,
					NStr::fg_Format("Windows returned an error from GetDiskFreeSpaceExW({}): {}", Windows.f_GetStr(), fg_GetWindowsErrorText(Error)));
			}
		}
	}

	// Closing before f_Destroy means a failed CloseHandle throws while the object is still alive.
	// The caller still owns it and may retry.
	void fg_Close(CFileHandle *_pFile)
	{
		if (!CloseHandle(_pFile->m_hHandle))
		{
			DWORD Error = GetLastError();
			fg_ThrowWindowsFileError(_pFile->f_IsNonTracked(), "NDvk::NSys::NFile::fg_Close",
				"Windows returned an error from CloseHandle: {}", Error);
		}
		_pFile->f_Destroy();
	}

	// A count smaller than _Count is returned as it is. A successful read of 0 bytes is how
	// synchronous ReadFile reports the end of file.
	std::uint32_t fg_Read(CFileHandle *_pFile, void *_pBuffer, mint _Offset, std::uint32_t _Count)
	{
		fg_MoveTo(_pFile, _Offset, "NDvk::NSys::NFile::fg_Read", "Failed to move file pointer to read location");
		DWORD Read = 0;
		if (!ReadFile(_pFile->m_hHandle, _pBuffer, _Count, &Read, nullptr))
		{
			DWORD Error = GetLastError();
			fg_ThrowWindowsFileError(_pFile->f_IsNonTracked(), "NDvk::NSys::NFile::fg_Read",
				"Windows returned an error from ReadFile({}): {}", Error, fg_PathOf(_pFile));
		}
		return Read;
	}

	std::uint32_t fg_Write(CFileHandle *_pFile, void const *_pData, mint _Offset, std::uint32_t _Count)
	{
		fg_MoveTo(_pFile, _Offset, "NDvk::NSys::NFile::fg_Write", "Failed to move file pointer to write location");
		DWORD Written = 0;
		// Goes through fg_FileWriteCalls so that a replacement sees the file's path and can make
		// the write fail. The error then comes from GetLastError as it would from WriteFile.
		if (!fg_FileWriteCalls().f_WriteFile(fg_PathOf(_pFile), _pFile->m_hHandle, _pData, _Count, &Written))
		{
			DWORD Error = GetLastError();
			fg_ThrowWindowsFileError(_pFile->f_IsNonTracked(), "NDvk::NSys::NFile::fg_Write",
				"Windows returned an error from WriteFile({}): {}", Error, fg_PathOf(_pFile));
		}
		return Written;
	}

	void fg_Flush(CFileHandle *_pFile)
	{
		if (!FlushFileBuffers(_pFile->m_hHandle))
		{
			DWORD Error = GetLastError();
			fg_ThrowWindowsFileError(_pFile->f_IsNonTracked(), "NDvk::NSys::NFile::fg_Flush",
				"Windows returned an error from FlushFileBuffers({}): {}", Error, fg_PathOf(_pFile));
		}
	}

	mint fg_GetSize(CFileHandle *_pFile)
	{
		LARGE_INTEGER Size;
		if (!GetFileSizeEx(_pFile->m_hHandle, &Size))
		{
			DWORD Error = GetLastError();
			fg_ThrowWindowsFileError(_pFile->f_IsNonTracked(), "NDvk::NSys::NFile::fg_GetSize",
				"Windows returned an error from GetFileSizeEx({}): {}", Error, fg_PathOf(_pFile));
		}
		// The signed 64-bit size is converted to mint as it is.
		return Size.QuadPart;
	}

	// Seeks to _Size and calls SetEndOfFile, which cuts or extends the file there. This seek
	// ignores EFileOpen_NoPositioning, so the file pointer is left at the new end.
	void fg_SetSize(CFileHandle *_pFile, mint _Size)
	{
		LARGE_INTEGER Distance;
		Distance.QuadPart = _Size;
		LARGE_INTEGER NewPosition;
		if (!SetFilePointerEx(_pFile->m_hHandle, Distance, &NewPosition, FILE_BEGIN))
		{
			DWORD Error = GetLastError();
			fg_ThrowWindowsFileError(_pFile->f_IsNonTracked(), "NDvk::NSys::NFile::fg_SetSize",
				"Windows returned an error from SetFilePointerEx({}): {}", Error, fg_PathOf(_pFile));
		}
		// SetEndOfFile works at the current pointer, so a seek that landed anywhere else would
		// size the file wrongly; it is refused first.
		if (NewPosition.QuadPart != _Size)
			DvkThrowFilePlatform("NDvk::NSys::NFile::fg_SetSize", "Failed to move file pointer to file size location");
		if (!SetEndOfFile(_pFile->m_hHandle))
		{
			DWORD Error = GetLastError();
			fg_ThrowWindowsFileError(_pFile->f_IsNonTracked(), "NDvk::NSys::NFile::fg_SetSize",
				"Windows returned an error from SetEndOfFile({}): {}", Error, fg_PathOf(_pFile));
		}
	}

	// The three setters and three getters differ only in the slot index 0, 1 or 2 passed to
	// fg_SetTime and fg_GetTime.
	void fg_SetCreationTime(CFileHandle *_pFile, NTime::CTime const &_Time)
	{
		fg_SetTime(_pFile, _Time, 0);
	}
	void fg_SetAccessTime(CFileHandle *_pFile, NTime::CTime const &_Time)
	{
		fg_SetTime(_pFile, _Time, 1);
	}
	void fg_SetWriteTime(CFileHandle *_pFile, NTime::CTime const &_Time)
	{
		fg_SetTime(_pFile, _Time, 2);
	}
	NTime::CTime fg_GetCreationTime(CFileHandle *_pFile)
	{
		return fg_GetTime(_pFile, 0);
	}
	NTime::CTime fg_GetAccessTime(CFileHandle *_pFile)
	{
		return fg_GetTime(_pFile, 1);
	}
	NTime::CTime fg_GetWriteTime(CFileHandle *_pFile)
	{
		return fg_GetTime(_pFile, 2);
	}

	bool fg_Exists(NStr::CStr const &_Path, std::uint32_t _AcceptMask)
	{
		return fg_ExistsImp(_Path, _AcceptMask);
	}

	bool fg_ExistsNonTracked(NStr::CStrNonTracked const &_Path, std::uint32_t _AcceptMask)
	{
		return fg_ExistsImp(_Path, _AcceptMask);
	}

	// Reads the size from the directory entry without opening the file, so it also works on a file
	// that another process holds open.
	mint fg_GetSize(NStr::CStr const &_Path)
	{
		NStr::CWStr Windows = fg_ConvertToWindowsPath(_Path);
		WIN32_FIND_DATAW Data;
		HANDLE hFind = FindFirstFileW(Windows.f_GetStr(), &Data);
		if (hFind == INVALID_HANDLE_VALUE)
		{
			DWORD Error = GetLastError();
			DvkThrowFilePlatform("NDvk::NSys::NFile::fg_GetSize",
				NStr::fg_Format("Windows returned an error from FindFirstFile({}): {}", _Path, fg_GetWindowsErrorText(Error)));
		}
		// The search handle is needed only for the first entry's data, so it is closed at once.
		FindClose(hFind);
		// Joins the two 32-bit halves; for example high 1 and low 5 give 4294967301.
		return mint((std::uint64_t(Data.nFileSizeHigh) << 32) | Data.nFileSizeLow);
	}

	void fg_GetTimes(NStr::CStr const &_Path, NTime::CTime &o_Creation, NTime::CTime &o_Access, NTime::CTime &o_Write)
	{
		NStr::CWStr Windows = fg_ConvertToWindowsPath(_Path);
		WIN32_FILE_ATTRIBUTE_DATA Data;
		if (!GetFileAttributesExW(Windows.f_GetStr(), GetFileExInfoStandard, &Data))
		{
			DWORD Error = GetLastError();
			DvkThrowFilePlatform("NDvk::NSys::NFile::fg_GetTimes",
				NStr::fg_Format("Windows returned an error from GetFileAttributesEx({}): {}", _Path, fg_GetWindowsErrorText(Error)));
		}
		// Converts each FILETIME the same way fg_GetTime joins its halves.
		auto fTime = [](FILETIME const &_Time) {
			return NTime::fg_TimeFromFileTime((std::uint64_t(_Time.dwHighDateTime) << 32) | _Time.dwLowDateTime);
		};
		o_Creation = fTime(Data.ftCreationTime);
		o_Access = fTime(Data.ftLastAccessTime);
		o_Write = fTime(Data.ftLastWriteTime);
	}

	void fg_Copy(NStr::CStr const &_Source, NStr::CStr const &_Destination, ICFileProgress &_Progress)
	{
		NStr::CWStr Source = fg_ConvertToWindowsPath(_Source);
		NStr::CWStr Destination = fg_ConvertToWindowsPath(_Destination);
		CWindowsVersion Version = fg_GetWindowsVersion();
		// Decides the flag from the version numbers. Major 5 with minor 0 gives 0, 5.1 gives the
		// flag, and any major above 5 gives the flag. With the flag, an encrypted source may be
		// copied to a destination that cannot hold encryption.
		DWORD Flags = (Version.m_Major > 5 || (Version.m_Major == 5 && Version.m_Minor != 0)) ? COPY_FILE_ALLOW_DECRYPTED_DESTINATION : 0;
		if (!fg_FileWriteCalls().f_CopyFileEx(Source.f_GetStr(), Destination.f_GetStr(), fg_ProgressRoutine, &_Progress, Flags))
			fg_ThrowCopy(_Source, _Destination, GetLastError());
	}

	void fg_Copy(NStr::CStr const &_Source, NStr::CStr const &_Destination)
	{
		NStr::CWStr Source = fg_ConvertToWindowsPath(_Source);
		NStr::CWStr Destination = fg_ConvertToWindowsPath(_Destination);
		// Passes no progress routine and no flags, so the copy follows CopyFileExW's defaults.
		if (!fg_FileWriteCalls().f_CopyFileEx(Source.f_GetStr(), Destination.f_GetStr(), nullptr, nullptr, 0))
			fg_ThrowCopy(_Source, _Destination, GetLastError());
	}

	void fg_Rename(NStr::CStr const &_Source, NStr::CStr const &_Destination, ICFileProgress &_Progress)
	{
		NStr::CWStr Source = fg_ConvertToWindowsPath(_Source);
		NStr::CWStr Destination = fg_ConvertToWindowsPath(_Destination);
		// Read before the move, because afterwards the source name no longer exists. The sibling
		// itself stays behind until fg_MoveAttributeSibling moves it.
		bool bSourceHadSibling = fg_IsPresent(fg_AttributeSibling(Source).f_GetStr());
		// Without MOVEFILE_REPLACE_EXISTING an existing destination makes the move fail. The copy
		// flag allows a move between volumes.
		if (!MoveFileWithProgressW(Source.f_GetStr(), Destination.f_GetStr(), fg_ProgressRoutine, &_Progress,
				MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
			fg_ThrowMove(_Source, _Destination, GetLastError());
		fg_MoveAttributeSibling(Source, Destination, bSourceHadSibling);
	}

	void fg_Rename(NStr::CStr const &_Source, NStr::CStr const &_Destination)
	{
		NStr::CWStr Source = fg_ConvertToWindowsPath(_Source);
		NStr::CWStr Destination = fg_ConvertToWindowsPath(_Destination);
		bool bSourceHadSibling = fg_IsPresent(fg_AttributeSibling(Source).f_GetStr());
		// MoveFileW never replaces an existing destination. Whether it can cross volumes depends
		// on Windows: files can, directories cannot.
		if (!MoveFileW(Source.f_GetStr(), Destination.f_GetStr()))
			fg_ThrowMove(_Source, _Destination, GetLastError());
		fg_MoveAttributeSibling(Source, Destination, bSourceHadSibling);
	}

	void fg_CreateHardLink(NStr::CStr const &_ExistingFile, NStr::CStr const &_NewLink)
	{
		// The function is looked up at run time and is null when the system lacks it; that case
		// throws before any path is converted.
		auto pCreateHardLink = fg_OptionalApis().m_pCreateHardLinkW;
		if (!pCreateHardLink)
			DvkThrowFilePlatform("NDvk::NSys::NFile::fg_CreateHardLink", "CreateHardLink is not support on this version of Windows");
		NStr::CWStr Existing = fg_ConvertToWindowsPath(_ExistingFile);
		NStr::CWStr Link = fg_ConvertToWindowsPath(_NewLink);
		// CreateHardLinkW takes the new link first and the existing file second.
		if (!pCreateHardLink(Link.f_GetStr(), Existing.f_GetStr(), nullptr))
		{
			DWORD Error = GetLastError();
			DvkThrowFilePlatform("NDvk::NSys::NFile::fg_CreateHardLink",
				NStr::fg_Format("Windows returned an error from CreateHardLinkW({}, {}): {}", _NewLink, _ExistingFile, fg_GetWindowsErrorText(Error)));
		}
	}

	mint fg_GetFreeSpace(NStr::CStr const &_Path)
	{
		ULARGE_INTEGER FreeToCaller, Total;
		fg_GetDiskSpace(_Path, FreeToCaller, Total, "NDvk::NSys::NFile::fg_GetFreeSpace");
		return mint(FreeToCaller.QuadPart);
	}

	mint fg_GetUsedSpace(NStr::CStr const &_Path)
	{
		ULARGE_INTEGER FreeToCaller, Total;
		fg_GetDiskSpace(_Path, FreeToCaller, Total, "NDvk::NSys::NFile::fg_GetUsedSpace");
		// Used space is derived as total minus free; for example a total of 100 and 30 free give
		// 70.
		return mint(Total.QuadPart - FreeToCaller.QuadPart);
	}

	void fg_Delete(NStr::CStr const &_Path)
	{
		fg_DeleteImp(_Path);
	}
	void fg_Delete(NStr::CStrNonTracked const &_Path)
	{
		fg_DeleteImp(_Path);
	}
	void fg_DeleteDirectory(NStr::CStr const &_Path)
	{
		fg_DeleteDirectoryImp(_Path);
	}
	void fg_DeleteDirectory(NStr::CStrNonTracked const &_Path)
	{
		fg_DeleteDirectoryImp(_Path);
	}

	NStr::CStr fg_GetProgramPath()
	{
		return NSys::fg_GetProgramPath();
	}
	NStr::CStrNonTracked fg_GetProgramPathNonTracked()
	{
		// The tracked result is copied into the non-tracked string type, for callers such as the
		// log and the crash writer.
		return fg_ConvertStr<NStr::CStrNonTracked>(NSys::fg_GetProgramPath());
	}
	NStr::CStr fg_GetProgramDirectory()
	{
		return NSys::fg_GetProgramDirectory();
	}
	NStr::CStrNonTracked fg_GetProgramDirectoryNonTracked()
	{
		return fg_ConvertStr<NStr::CStrNonTracked>(NSys::fg_GetProgramDirectory());
	}
	NStr::CStr fg_GetCurrentDirectory()
	{
		return ::NDvk::NFile::CFile::fs_GetCurrentDirectory();
	}
	NStr::CStrNonTracked fg_GetCurrentDirectoryNonTracked()
	{
		return ::NDvk::NFile::CFile::fs_GetCurrentDirectoryNonTracked();
	}

	NStr::CStr fg_GetModulePath(void const *_pAddress)
	{
		MEMORY_BASIC_INFORMATION Information;
		// Free memory has no allocation base, and a null module handle would name the program itself.
		if (!VirtualQuery(_pAddress, &Information, sizeof(Information)) || !Information.AllocationBase)
			return {};
		// A name longer than the buffer is returned truncated by GetModuleFileNameW rather than as
		// an error.
		wchar_t Buffer[1024];
		// The allocation base of a mapped image is its module handle, so this names the DLL or EXE
		// that contains _pAddress.
		DWORD Length = GetModuleFileNameW(HMODULE(Information.AllocationBase), Buffer, 1024);
		if (Length == 0)
		{
			DWORD Error = GetLastError();
			DvkThrow(NException::CException,
				NStr::fg_Format("Windows returned an error from GetModuleFileName(0x{nfh,sj16,sf0}): {}", std::uint64_t(Information.AllocationBase),
					fg_GetWindowsErrorText(Error)));
		}
		// Converts the UTF-16 result into the framework's path form.
		return ::NDvk::NFile::fg_NormalizePath<NStr::CStr>(fg_ConvertStr<NStr::CWStr>(Buffer, Length));
	}

	NStr::CStrNonTracked fg_GetLocalAppDataProgramName(NStr::CStrNonTracked const &_ProgramPath)
	{
		NStr::CStrNonTracked Name = ::NDvk::NFile::CFile::fs_GetFileNoExt(_ProgramPath);
		char const *pName = Name.f_GetStr();
		// Cut keeps the start of the last "_x" seen. For example "tool_x64" gives Cut 4 and the
		// name "tool", and "a_xb_xc" gives Cut 4 and "a_xb".
		mint Cut = -1;
		// The bound i + 1 < length keeps pName[i + 1] inside the name.
		for (mint i = 0; i + 1 < Name.f_GetLen(); ++i)
		{
			if (pName[i] == '_' && pName[i + 1] == 'x')
				Cut = i;
		}
		if (Cut >= 0)
			Name = Name.f_Left(Cut);
		return Name;
	}

	NStr::CStrNonTracked fg_GetUserLocalAppDataDirectoryNonTracked()
	{
		// SHGetFolderPathW needs at least MAX_PATH characters of room, and the array gives a
		// little more.
		wchar_t Folder[MAX_PATH + 4] = {};
		// CSIDL_FLAG_CREATE makes Windows create the folder if it does not exist yet. On failure
		// the program directory is returned as it is, without the program name added.
		if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, Folder)))
			return fg_GetProgramDirectoryNonTracked();
		NStr::CStrNonTracked Result = ::NDvk::NFile::fg_NormalizePath<NStr::CStrNonTracked>(fg_ConvertStr<NStr::CWStrNonTracked>(Folder));
		Result.f_AddStr("/");
		// The program name comes from the running program's own path, with the same "_x" cut as
		// fg_GetLocalAppDataProgramName.
		Result.f_AddStr(fg_GetLocalAppDataProgramName(fg_GetProgramPathNonTracked()).f_GetStr());
		return Result;
	}
}
