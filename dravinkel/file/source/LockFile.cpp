#include "dravinkel/file/source/LockFile.h"
#include "dravinkel/core/source/platform/WindowsError.h"
#include "dravinkel/file/source/FileException.h"
#include "dravinkel/file/source/platform/FileAccess.h"
#include "dravinkel/thread/source/Random.h"
#include "dravinkel/time/source/Clock.h"

#include <windows.h>

namespace NDvk::NFile
{
	CLockFile::~CLockFile()
	{
		mp_File.f_Close(false);
	}

	void CLockFile::f_SetPath(NStr::CStr const &_Path, std::uint32_t _OpenMode)
	{
		f_Unlock();
		mp_Path = _Path;
		mp_OpenMode = _OpenMode;
	}

	void CLockFile::f_Unlock()
	{
		if (mp_File.f_IsOpen())
			mp_File.f_Close(false);
	}

	CLockFile::ELockResult CLockFile::f_Lock(double _TimeoutSeconds)
	{
		if (mp_Path.f_IsEmpty())
			DvkThrowFile("NDvk::NFile::CLockFile::f_Lock", "No lock file specified!");

		mp_Refusal.f_Clear();
		std::uint32_t Rights = (mp_OpenMode & EFileOpen_Read) ? 1 : ((mp_OpenMode & EFileOpen_Write) ? 2 : 0);
		switch (NSys::NFile::fg_CheckFileAccess(mp_Path, Rights))
		{
		case 0:
			return fp_Refuse(ELockResult_NoAccess);
		case 2:
			// Only a write open that may create the file can take a missing lock file, and only in a directory that
			// exists and lets us write.
			if ((mp_OpenMode & (EFileOpen_Write | EFileOpen_DontCreate)) != EFileOpen_Write)
				return fp_Refuse(ELockResult_Missing);
			switch (NSys::NFile::fg_CheckFileAccess(CFile::fs_GetPath(mp_Path), 3))
			{
			case 0:
				return fp_Refuse(ELockResult_NoAccess);
			case 2:
				return fp_Refuse(ELockResult_Missing);
			}
			break;
		}

		NTime::CClock &Clock = NTime::fg_GetClock();
		mint Start = Clock.f_GetTicks();
		for (;;)
		{
			try
			{
				// No share flags: the open fails while any other handle has the file open.
				mp_File.f_Open(mp_Path, mp_OpenMode);
				break;
			}
			catch (NException::CException const &_Exception)
			{
				mp_Refusal = _Exception.f_GetErrorStr();
			}
			if (_TimeoutSeconds == 0.0)
				break;
			if (_TimeoutSeconds > 0.0)
			{
				double Frequency = Clock.f_GetFrequencyDouble();
				double Elapsed = double(Clock.f_GetTicks() - Start) / Frequency;
				if (!(Elapsed < _TimeoutSeconds))
					break;
			}
			float Pause = float(0.1 + 0.5 * (double(NSys::fg_Random32()) / 4294967295.0));
			Sleep(DWORD(int(Pause * 1000.0f)));
		}
		if (!mp_File.f_IsOpen())
			return ELockResult_Busy;
		mp_Refusal.f_Clear();
		return ELockResult_Locked;
	}

	CLockFile::ELockResult CLockFile::fp_Refuse(ELockResult _Result)
	{
		// The access check gives no error code of its own: the code the system gives an open so refused.
		mp_Refusal = NSys::fg_GetWindowsErrorText(_Result == ELockResult_NoAccess ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
		return _Result;
	}
}
