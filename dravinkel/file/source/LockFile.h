#pragma once
// NDvk::NFile::CLockFile: a lock between processes made of a file held open without sharing. The lock is held
// exactly while this object has the file open; releasing it means closing the file, which is never deleted. A
// process that ends releases its locks with its handles, so no stale lock is left to clean up.
#include "dravinkel/file/source/File.h"

#include <cstdint>

namespace NDvk::NFile
{
	class CLockFile
	{
	public:
		// Answers of f_Lock.
		enum ELockResult : std::uint32_t
		{
			ELockResult_Locked = 0,
			// Held elsewhere for the whole time-out.
			ELockResult_Busy = 1,
			// No access to the lock file or to its directory.
			ELockResult_NoAccess = 2,
			// The lock file is missing and the mode cannot create it, or its directory is missing.
			ELockResult_Missing = 3,
		};

		CLockFile() = default;
		CLockFile(CLockFile const &) = delete;
		CLockFile &operator=(CLockFile const &) = delete;
		// Closes the lock file when it is open.
		~CLockFile();

		// Releases the lock when held, then keeps the path and the open mode (EFileOpen_Read or EFileOpen_Write,
		// which creates the file when its directory allows).
		void f_SetPath(NStr::CStr const &_Path, std::uint32_t _OpenMode);
		NStr::CStr const &f_GetPath() const noexcept
		{
			return mp_Path;
		}
		// Tries to open the lock file without sharing until _TimeoutSeconds have passed (0 = one attempt, negative =
		// no limit), pausing 100 to 600 ms at random between attempts. A lock already held is released first.
		// Throws CExceptionFile "No lock file specified!" without a path; every other problem is an answer.
		ELockResult f_Lock(double _TimeoutSeconds);
		// Closes the lock file; nothing happens when it is not open.
		void f_Unlock();
		bool f_IsLocked() const noexcept
		{
			return mp_File.f_IsOpen();
		}
		// Why the last f_Lock did not lock, in the system's words (a refused open's message, or the system's text for
		// a refused access or a missing folder); empty after a lock.
		NStr::CStr const &f_GetRefusal() const noexcept
		{
			return mp_Refusal;
		}

	private:
		// Keeps the system's text for a refusal the access check found and answers _Result.
		ELockResult fp_Refuse(ELockResult _Result);

		NStr::CStr mp_Path;
		NStr::CStr mp_Refusal;
		CFile mp_File;
		std::uint32_t mp_OpenMode = EFileOpen_Read;
	};
}
