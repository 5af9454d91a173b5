#include "projects/kexora/backupservice/source/XRLogFile.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/file/source/platform/CreateDirectory.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/time/source/Clock.h"
#include "dravinkel/time/source/TimeFormat.h"

#include <cstring>

using namespace NDvk;
using NStr::CStr;
using NTime::CTime;

namespace
{
	class CSystemClock final : public CXRLogFile::ICClock
	{
	public:
		void f_GetTime(CTime &o_Now, CTime &o_LocalNow) override
		{
			NTime::CClock &Clock = NTime::fg_GetClock();
			o_Now = Clock.f_GetTime();
			o_LocalNow = o_Now + Clock.f_GetLocalOffset();
		}
	};
}

void CXRLogFile::CDiskFile::f_Open(CStr const &_Path)
{
	mp_File.f_Open(_Path, mc_OpenFlags);
	mp_File.f_SetPositionFromEnd(0);
}

bool CXRLogFile::CDiskFile::f_IsOpen()
{
	return mp_File.f_IsOpen();
}

void CXRLogFile::CDiskFile::f_Close()
{
	mp_File.f_Close(false);
}

mint CXRLogFile::CDiskFile::f_GetLength()
{
	return mp_File.f_GetLength();
}

void CXRLogFile::CDiskFile::f_Truncate(mint _Length)
{
	mp_File.f_SetLength(_Length);
	mp_File.f_SetPositionFromEnd(0);
}

void CXRLogFile::CDiskFile::f_Append(void const *_pData, mint _nBytes)
{
	mp_File.f_Write(_pData, umint(_nBytes));
	mp_File.f_Flush();
}

CXRLogFile::ICClock &CXRLogFile::fs_SystemClock()
{
	static CSystemClock s_Clock;
	return s_Clock;
}

CXRLogFile::CXRLogFile(ICClock *_pClock, double _FlushPeriod, mint _MaxHeldBytes, std::unique_ptr<ICFile> _pFile)
	: mp_MaxHeldBytes(_MaxHeldBytes)
	, mp_pClock(_pClock ? _pClock : &fs_SystemClock())
	, mp_FlushPeriod(_FlushPeriod)
	, mp_pFile(_pFile ? std::move(_pFile) : std::make_unique<CDiskFile>())
{
}

CXRLogFile::~CXRLogFile()
{
	f_Stop(true);
}

CStr CXRLogFile::f_GetThreadName()
{
	return CStr("XR_LogFile");
}

char const *CXRLogFile::f_GetThreadNameStatic()
{
	return "XR_LogFile";
}

void CXRLogFile::fp_GetTime(CTime &o_Now, CTime &o_LocalNow)
{
	mp_pClock->f_GetTime(o_Now, o_LocalNow);
}

CStr CXRLogFile::fs_MakeFileName(CStr const &_Directory, CStr const &_Suffix, CTime const &_LocalTime)
{
	NTime::CCalendarFields Fields = NTime::fg_TimeToCalendar(_LocalTime);
	std::int32_t Milliseconds = std::int32_t(Fields.m_Fraction * 1000.0); // cut towards zero
	// The directory is followed directly by the "/": callers give it without a trailing separator.
	return _Directory
		+ NStr::fg_Format("/{}-{sj2,sf0}-{sj2,sf0}_{sj2,sf0}.{sj2,sf0}.{sj2,sf0}.{sj3,sf0}{}.log", Fields.m_Year, Fields.m_Month,
			Fields.m_DayOfMonth, Fields.m_Hour, Fields.m_Minute, Fields.m_Second, Milliseconds, _Suffix);
}

void CXRLogFile::f_Open(CStr const &_Directory, CStr const &_Suffix, CTime const &_RotationInterval)
{
	{
		NThread::TCScopeLock<> Lock(mp_Lock);
		CTime Now;
		CTime LocalNow;
		fp_GetTime(Now, LocalNow);
		mp_Suffix = _Suffix;
		mp_Directory = _Directory;
		mp_MaxFileSize = mc_MaxFileSize;
		mp_RotationInterval = _RotationInterval;
		mp_NextRotation = _RotationInterval.f_IsValid() ? Now + _RotationInterval : CTime();
		mp_WantedFileName = fs_MakeFileName(mp_Directory, mp_Suffix, LocalNow);
	}
	f_Start(0x8000);
}

void CXRLogFile::f_Write(CStr const &_Text)
{
	f_Write(_Text.f_GetStr(), _Text.f_GetLen());
}

void CXRLogFile::f_Write(char const *_pText, mint _nBytes)
{
	NThread::TCScopeLock<> Lock(mp_Lock);
	CTime Now;
	CTime LocalNow;
	fp_GetTime(Now, LocalNow);
	// An invalid next rotation means no rotation by time.
	if (mp_NextRotation.f_IsValid() && Now >= mp_NextRotation)
	{
		mp_WantedFileName = fs_MakeFileName(mp_Directory, mp_Suffix, LocalNow);
		mp_NextRotation = Now + mp_RotationInterval;
	}
	mp_Held.f_Append(_pText, _nBytes);
	if (mp_bWriteFailing)
		fp_DropPastBound();
	mp_CurrentFileBytes += _nBytes;
	// The count is set back only by the flush that moves to the new name, so until then every append renames.
	if (mp_MaxFileSize > 0 && mp_CurrentFileBytes >= mp_MaxFileSize)
		mp_WantedFileName = fs_MakeFileName(mp_Directory, mp_Suffix, LocalNow);
}

CStr CXRLogFile::f_GetWantedFileName()
{
	NThread::TCScopeLock<> Lock(mp_Lock);
	return mp_WantedFileName;
}

void CXRLogFile::f_Sync()
{
	mint Target;
	{
		NThread::TCScopeLock<> Lock(mp_Lock);
		Target = mp_FlushesStarted + 1;
		// Before its first flush the thread needs no signal; one given then would be left over and start an
		// extra flush later.
		if (mp_FlushesStarted > 0)
			mp_Semaphore.f_Signal();
	}
	while (true)
	{
		{
			NThread::TCScopeLock<> Lock(mp_Lock);
			if (mp_FlushesFinished >= Target)
				return;
		}
		mint State = f_GetState();
		if (State != mc_State_Running && State != mc_State_StopRequested)
			return;
		mp_FlushedEvent.f_Wait(100);
	}
}

void CXRLogFile::fp_DropPastBound()
{
	while (mp_Held.f_GetEntryCount() > 0 && mp_Held.f_GetByteCount() > mp_MaxHeldBytes)
	{
		mp_Held.f_DropOldest(1);
		++mp_HeldFirst;
		++mp_DroppedEntries;
	}
}

void CXRLogFile::fp_OpenIfClosed()
{
	if (!mp_pFile->f_IsOpen() && !mp_OpenFileName.f_IsEmpty())
	{
		NSys::NFile::fg_CreateDirectoryHelper(mp_Directory);
		mp_pFile->f_Open(mp_OpenFileName);
	}
}

void CXRLogFile::fp_CutBack()
{
	fp_OpenIfClosed();
	if (mp_pFile->f_GetLength() > mp_CutLength)
		mp_pFile->f_Truncate(mp_CutLength);
	mp_bCutPending = false;
}

bool CXRLogFile::fp_WriteLocalCopy(CStr const &_WantedName)
{
	try
	{
		// The piece of an entry that a failed write left goes before anything else is written, even when a new
		// file is wanted: the old one keeps whole entries only.
		if (mp_bCutPending)
			fp_CutBack();
		if (!(_WantedName == mp_OpenFileName))
		{
			mp_pFile->f_Close();
			mp_OpenFileName = _WantedName;
		}
		fp_OpenIfClosed();
		if (mp_LocalCopy.f_GetLen() > 0 && mp_pFile->f_IsOpen())
		{
			mp_CutLength = mp_pFile->f_GetLength();
			mp_bCutPending = true;
			mp_pFile->f_Append(mp_LocalCopy.f_GetArray(), mp_LocalCopy.f_GetLen());
			mp_bCutPending = false;
		}
		return true;
	}
	catch (NException::CException const &)
	{
	}
	// Cutting gives room back, so it mostly works at once on a full disk; else the next flush tries again.
	if (mp_bCutPending)
	{
		try
		{
			fp_CutBack();
		}
		catch (NException::CException const &)
		{
		}
	}
	// The entries stay held for the next flush, which opens the file afresh.
	mp_pFile->f_Close();
	return false;
}

bool CXRLogFile::fp_Settle(bool _bWritten, std::uint64_t _First, mint _nEntries, CStr &o_Warning)
{
	CTime Now;
	CTime LocalNow;
	fp_GetTime(Now, LocalNow);
	if (!_bWritten)
	{
		if (!mp_bWriteFailing)
			mp_FailingSince = LocalNow;
		mp_bWriteFailing = true;
		fp_DropPastBound();
		return false;
	}
	std::uint64_t const End = _First + std::uint64_t(_nEntries);
	// Entries of this copy that the bound dropped meanwhile reached the file all the same.
	if (mp_HeldFirst > _First)
		mp_DroppedEntries -= std::int64_t((mp_HeldFirst < End ? mp_HeldFirst : End) - _First);
	if (End > mp_HeldFirst)
	{
		mp_Held.f_DropOldest(mint(End - mp_HeldFirst));
		mp_HeldFirst = End;
	}
	if (!mp_bWriteFailing)
		return false;
	o_Warning = NStr::fg_Format("The log file {} could not be written from {} to {}; {} log entries were dropped", mp_OpenFileName,
		NTime::fg_FormatTimeToStr(mp_FailingSince), NTime::fg_FormatTimeToStr(LocalNow), mp_DroppedEntries);
	mp_bWriteFailing = false;
	mp_DroppedEntries = 0;
	return true;
}

void CXRLogFile::fp_Flush()
{
	CStr WantedName;
	std::uint64_t First;
	mint nEntries;
	{
		NThread::TCScopeLock<> Lock(mp_Lock);
		++mp_FlushesStarted;
		// Everything held goes in one write; the entries leave the memory only once they reached the file.
		First = mp_HeldFirst;
		nEntries = mp_Held.f_GetEntryCount();
		mint const nBytes = mp_Held.f_GetByteCount();
		mp_LocalCopy.f_SetLen(nBytes, false);
		if (nBytes > 0)
			std::memcpy(mp_LocalCopy.f_GetArray(), mp_Held.f_GetBytes(), size_t(nBytes));
		WantedName = mp_WantedFileName;
		// What this flush takes goes to the new file without being counted for it.
		if (!(WantedName == mp_OpenFileName))
			mp_CurrentFileBytes = 0;
	}

	bool const bWritten = fp_WriteLocalCopy(WantedName);
	mp_LocalCopy.f_SetLen(0, false);

	CStr Warning;
	bool bRecovered;
	{
		NThread::TCScopeLock<> Lock(mp_Lock);
		bRecovered = fp_Settle(bWritten, First, nEntries, Warning);
	}
	// Outside the lock: the framework log may lead back into this writer.
	if (bRecovered)
		DvkLog(NLog::ESeverity_Warning, "{}", Warning);
	{
		NThread::TCScopeLock<> Lock(mp_Lock);
		++mp_FlushesFinished;
	}
	mp_FlushedEvent.f_Signal();
}

umint CXRLogFile::f_Run()
{
	NTime::CWakeupTimer::CEntry *pTimer = NTime::fg_GetWakeupTimer().f_AddTimer(mp_Semaphore, mp_FlushPeriod);
	NThread::CEventAutoResetAggregate::f_Link(m_WakeUpEvent, mp_Semaphore);
	while (f_GetState() != mc_State_StopRequested)
	{
		fp_Flush();
		mp_Semaphore.f_Wait();
	}
	fp_Flush();
	mp_pFile->f_Close();
	mp_LocalCopy = NContainer::TCVector<std::uint8_t>();
	// A file still to be cut back is the one a later start cuts first.
	if (!mp_bCutPending)
		mp_OpenFileName = CStr();
	mp_Semaphore.fp_UnlinkIncoming();
	NTime::fg_GetWakeupTimer().f_RemoveTimer(pTimer);
	return 0;
}
