#include "projects/kexora/backupservice/source/XRLogFile.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/file/source/platform/CreateDirectory.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/time/source/Clock.h"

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

CXRLogFile::ICClock &CXRLogFile::fs_SystemClock()
{
	static CSystemClock s_Clock;
	return s_Clock;
}

CXRLogFile::CXRLogFile(ICClock *_pClock, double _FlushPeriod, mint _MaxPendingBytes)
	: mp_MaxPendingBytes(_MaxPendingBytes), mp_pClock(_pClock ? _pClock : &fs_SystemClock()), mp_FlushPeriod(_FlushPeriod)
{
}

CStr CXRLogFile::fp_DroppedLine() const
{
	if (mp_DroppedWrites == 0)
		return CStr();
	return NStr::fg_Format("{} bytes of log text in {} writes were dropped while the log file could not be written\r\n", mp_DroppedBytes,
		mp_DroppedWrites);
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
	// The line for text dropped before this one goes first, where the gap is.
	CStr Dropped = fp_DroppedLine();
	if (mp_bWriteFailing && mp_Buffer.f_GetLength() + Dropped.f_GetLen() + _nBytes > mp_MaxPendingBytes)
	{
		mp_DroppedBytes += _nBytes;
		++mp_DroppedWrites;
		return;
	}
	if (!Dropped.f_IsEmpty())
	{
		mp_Buffer.f_FeedBytes(Dropped.f_GetStr(), umint(Dropped.f_GetLen()));
		mp_DroppedBytes = 0;
		mp_DroppedWrites = 0;
	}
	if (_nBytes > 0)
		mp_Buffer.f_FeedBytes(_pText, umint(_nBytes));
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

void CXRLogFile::fp_Flush()
{
	CStr WantedName;
	{
		NThread::TCScopeLock<> Lock(mp_Lock);
		++mp_FlushesStarted;
		// A copy that failed to reach the disk is written first; new text waits in the buffer meanwhile.
		if (mp_LocalCopy.f_GetLen() == 0 && (mp_Buffer.f_GetLength() > 0 || mp_DroppedWrites > 0))
		{
			// Text dropped after everything in the buffer: its line ends what this flush takes.
			CStr Dropped = fp_DroppedLine();
			mp_DroppedBytes = 0;
			mp_DroppedWrites = 0;
			mint Length = mp_Buffer.f_GetLength();
			mp_LocalCopy.f_SetLen(Length + Dropped.f_GetLen());
			if (Length > 0)
				std::memcpy(mp_LocalCopy.f_GetArray(), mp_Buffer.f_GetData(), size_t(Length));
			if (!Dropped.f_IsEmpty())
				std::memcpy(mp_LocalCopy.f_GetArray() + Length, Dropped.f_GetStr(), size_t(Dropped.f_GetLen()));
			mp_Buffer.f_SetLength(0);
			mp_Buffer.f_SetPosition(0);
		}
		WantedName = mp_WantedFileName;
		// What this flush moved goes to the new file without being counted for it.
		if (!(WantedName == mp_OpenFileName))
			mp_CurrentFileBytes = 0;
	}

	bool bFailed = false;
	try
	{
		if (!(WantedName == mp_OpenFileName))
		{
			mp_File.f_Close(false);
			mp_OpenFileName = WantedName;
		}
		if (!mp_File.f_IsOpen() && !mp_OpenFileName.f_IsEmpty())
		{
			NSys::NFile::fg_CreateDirectoryHelper(mp_Directory);
			mp_File.f_Open(mp_OpenFileName, mc_OpenFlags);
			mp_File.f_SetPositionFromEnd(0);
		}
		if (mp_LocalCopy.f_GetLen() > 0 && mp_File.f_IsOpen())
		{
			mp_File.f_Write(mp_LocalCopy.f_GetArray(), umint(mp_LocalCopy.f_GetLen()));
			mp_File.f_Flush();
			mp_LocalCopy.f_SetLen(0);
		}
	}
	catch (NException::CException const &)
	{
		// Nothing to report to: the text stays in the local copy and the next flush tries again. A half-open
		// file is closed so that the next flush opens it afresh.
		mp_File.f_Close(false);
		bFailed = true;
	}

	{
		NThread::TCScopeLock<> Lock(mp_Lock);
		mp_bWriteFailing = bFailed;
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
	mp_File.f_Close(false);
	mp_LocalCopy = NContainer::TCVector<std::uint8_t>();
	mp_OpenFileName = CStr();
	mp_Semaphore.fp_UnlinkIncoming();
	NTime::fg_GetWakeupTimer().f_RemoveTimer(pTimer);
	return 0;
}
