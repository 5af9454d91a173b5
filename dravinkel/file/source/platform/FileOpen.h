#pragma once
// Opening disk files: the one function that turns a framework path and EFileOpen flags into a Windows file handle,
// and the small heap object that owns that handle.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/file/source/FileFlags.h"
#include "dravinkel/string/source/Str.h"

#include <cstdint>

namespace NDvk::NSys::NFile
{
	// A UTF-16 path without ownership: never null (an empty text when there is no path).
	struct CWindowsPathView
	{
		wchar_t const *m_pPath;
		mint m_Length;
	};

	// One open Windows file. Created by fg_OpenHelper on the heap of the path it was given and ended by fg_Close
	// (or CFileHandleOwner). The handle is never INVALID_HANDLE_VALUE.
	class CFileHandle
	{
	public:
		CFileHandle(void *_hHandle, std::uint32_t _OpenFlags) noexcept : m_hHandle(_hHandle), m_OpenFlags(_OpenFlags)
		{
		}
		CFileHandle(CFileHandle const &) = delete;
		CFileHandle &operator=(CFileHandle const &) = delete;

		virtual ~CFileHandle() = default;
		// The text given to CreateFileW; used in every error message about this file.
		virtual CWindowsPathView f_GetWindowsPath() const noexcept = 0;
		// Runs the destructor and frees the object to the heap it came from (does not close the handle).
		virtual void f_Destroy() noexcept = 0;
		// True for the object made by the non-tracked overload.
		virtual bool f_IsNonTracked() const noexcept = 0;

		void *m_hHandle;
		// The caller's flags; a directory open holds EFileOpen_DontCreate | EFileOpen_DontTruncate as well.
		std::uint32_t m_OpenFlags;
	};

	// Opens _Path (framework form, or used as given with EFileOpen_PathAsGiven) with _Flags. Throws
	// NDvk::NFile::CExceptionFile for contradictory flags or when Windows refuses; then nothing is allocated. The
	// caller owns the result and ends it with fg_Close.
	CFileHandle *fg_OpenHelper(NStr::CStr const &_Path, std::uint32_t _Flags);
	// The same over the non-tracked heap (the log and the crash writer).
	CFileHandle *fg_OpenHelper(NStr::CStrNonTracked const &_Path, std::uint32_t _Flags);

	// The four CreateFileW arguments for a set of flags, after the flag checks (which throw as fg_OpenHelper does).
	struct CCreateFileArguments
	{
		std::uint32_t m_OpenFlags;
		std::uint32_t m_DesiredAccess;
		std::uint32_t m_ShareMode;
		std::uint32_t m_CreationDisposition;
		std::uint32_t m_FlagsAndAttributes;
	};
	CCreateFileArguments fg_GetCreateFileArguments(std::uint32_t _Flags);

	// Single owner of an open file: closes it (errors ignored) and frees it on destruction.
	class CFileHandleOwner
	{
	public:
		CFileHandleOwner() noexcept = default;
		explicit CFileHandleOwner(CFileHandle *_pFile) noexcept : mp_pFile(_pFile)
		{
		}
		CFileHandleOwner(CFileHandleOwner &&_Other) noexcept : mp_pFile(_Other.mp_pFile)
		{
			_Other.mp_pFile = nullptr;
		}
		CFileHandleOwner &operator=(CFileHandleOwner &&_Other) noexcept;
		~CFileHandleOwner();

		CFileHandle *f_Get() const noexcept
		{
			return mp_pFile;
		}
		CFileHandle *operator->() const noexcept
		{
			return mp_pFile;
		}
		explicit operator bool() const noexcept
		{
			return mp_pFile != nullptr;
		}
		// Closes with fg_Close (which throws on failure and then keeps the object here).
		void f_Close();
		// Closes ignoring any failure; the object is freed in every case.
		void f_CloseNoThrow() noexcept;
		CFileHandle *f_Detach() noexcept
		{
			CFileHandle *pFile = mp_pFile;
			mp_pFile = nullptr;
			return pFile;
		}

	private:
		CFileHandle *mp_pFile = nullptr;
	};
}
