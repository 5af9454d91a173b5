/*
 * Decides when each backup target runs and runs the due ones one after another on the worker's
 * tick. f_SetTargets schedules every target. Each tick queues the targets whose next run has
 * passed and whose budget is not spent, then runs the queue; each run reschedules its target by
 * the mode it earned. Errors that leave a tick are classified: SDK identifier errors end the tick
 * silently, while others are reported to the host and suspend ticks for the retry time. The hold
 * flag is atomic and read by both the tick and the queue loop, so another thread can set it.
 */
#include "projects/kexora/backupservice/source/BackupSchedule.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/time/source/Clock.h"
#include "dravinkel/time/source/TimeFormatArgument.h"
#include "projects/kexora/backupservice/source/SdkErrorText.h"

#include <stdexcept>

using namespace NDvk;
using NStr::CStr;
using NTime::CTime;

CTime CKXBackupService_Schedule::fs_NextRun(CKXBackupService_BackupTarget const &_Target, std::uint32_t _Mode, CTime const &_Now,
	CTime const &_LocalOffset)
{
	switch (_Mode)
	{
	case EScheduleMode_StartHour:
		// The start hour is found on the local clock and converted back. Example: offset +2 h, now
		// 22:30 UTC (00:30 local), start hour 3 gives 03:00 local, returned as 01:00 UTC.
		return NTime::fg_NextTimeOfDay(_Target.m_BackupStartHour, _Now + _LocalOffset) - _LocalOffset;
	case EScheduleMode_Now:
		return _Now;
	default:
		break;
	}
	// Example: an interval of 24 hours gives 86400 seconds.
	double const IntervalSeconds = double(std::uint32_t(_Target.m_BackupIntervalHours)) * 3600.0;
	// After a success the next run is one interval after that run's start time, even when this is
	// already past.
	if (_Target.m_LastSuccess.f_IsValid())
		return _Target.m_LastSuccess + CTime::fs_FromSecondsDouble(IntervalSeconds);
	// No success yet (a failed run clears LastSuccess): retry minutes, when set, give a sooner
	// try. Example: 15 minutes gives now + 900 s. Otherwise a full interval from now.
	if (_Target.m_BackupIntervalRetryMinutes != 0)
		return _Now + CTime::fs_FromSecondsDouble(double(std::uint32_t(_Target.m_BackupIntervalRetryMinutes)) * 60.0);
	return _Now + CTime::fs_FromSecondsDouble(IntervalSeconds);
}

void CKXBackupService_Schedule::f_Schedule(CKXBackupService_BackupTarget &_Target, std::uint32_t _Mode)
{
	// The offset is read once and used both to compute the run and to show it in local time.
	CTime const LocalOffset = mp_Host.f_GetLocalOffset();
	_Target.m_NextRun = fs_NextRun(_Target, _Mode, mp_Host.f_GetTime(), LocalOffset);
	DvkLog(NLog::ESeverity_Info, "Backup of {} scheduled for {}", _Target.m_DatabasePath, _Target.m_NextRun + LocalOffset);
}

void CKXBackupService_Schedule::f_SetTargets(NContainer::TCVector<CKXBackupService_BackupTarget> &&_Targets)
{
	// The queue holds indexes into the old vector, so it is emptied before the targets are
	// replaced.
	m_Queue.f_Clear();
	m_Targets = std::move(_Targets);
	for (mint i = 0; i < m_Targets.f_GetLen(); ++i)
	{
		auto &Target = m_Targets[i];
		// Both times are reset, so neither a stale next run nor an earlier success carries over
		// into the new schedule.
		Target.m_NextRun = CTime();
		Target.m_LastSuccess = CTime();
		f_Schedule(Target, Target.m_bBackupOnStartPending ? EScheduleMode_Now : EScheduleMode_StartHour);
	}
}

void CKXBackupService_Schedule::f_QueueTarget(std::uint32_t _iTarget)
{
	// The linear duplicate check keeps each index in the queue at most once.
	for (mint i = 0; i < m_Queue.f_GetLen(); ++i)
	{
		if (m_Queue[i] == _iTarget)
			return;
	}
	m_Queue.f_Insert(_iTarget);
}

void CKXBackupService_Schedule::f_QueueDueTargets()
{
	CTime const Now = mp_Host.f_GetTime();
	for (mint i = 0; i < m_Targets.f_GetLen(); ++i)
	{
		auto const &Target = m_Targets[i];
		// A budget of 0 is spent. A negative budget is never decremented in f_BackupTarget, so it
		// never reaches 0 and the target runs without limit. Due means strictly earlier than now.
		if (Target.m_LimitBackupCount != 0 && Target.m_NextRun < Now)
			f_QueueTarget(std::uint32_t(i));
	}
}

void CKXBackupService_Schedule::f_RunQueue()
{
	// Checked before each target, so a stop or a hold takes effect between runs and leaves the
	// rest queued.
	while (!m_Queue.f_IsEmpty() && !mp_Host.f_IsStopRequested() && !fp_IsHeld())
	{
		std::uint32_t iTarget = m_Queue[0];
		m_Queue.f_Remove(0, 1);
		// Checks the queued index against the current target count before indexing.
		NContainer::CVectorBoundsCheck::fs_CheckBounds(iTarget, m_Targets.f_GetLen());
		f_BackupTarget(m_Targets[iTarget]);
	}
}

bool CKXBackupService_Schedule::f_BackupTarget(CKXBackupService_BackupTarget &_Target)
{
	// Cleared before the run, so a failure leaves it invalid and fs_NextRun falls back to the
	// retry minutes.
	_Target.m_LastSuccess = CTime();
	CTime const StartTime = mp_Host.f_GetTime();
	bool const bSuccess = mp_Host.f_RunBackup(_Target);
	// A run cut short by a stop request is not logged as a failure.
	if (!bSuccess && !mp_Host.f_IsStopRequested())
		DvkLog(NLog::ESeverity_Error, "Database backup failed.");
	std::uint32_t Mode = EScheduleMode_Interval;
	if (bSuccess)
	{
		if (_Target.m_LimitBackupCount > 0)
			--_Target.m_LimitBackupCount;
		_Target.m_LastSuccess = StartTime;
		// Once the BackupOnStart run succeeds, the target returns to its start hour; later
		// successes keep the interval mode.
		if (_Target.m_bBackupOnStartPending)
		{
			_Target.m_bBackupOnStartPending = 0;
			Mode = EScheduleMode_StartHour;
		}
	}
	// Example: budget 1 and one success gives 0. The target keeps its old next run, but
	// f_QueueDueTargets skips it from then on.
	if (_Target.m_LimitBackupCount == 0)
	{
		// The budget is spent: a next time would name a run that never comes.
		DvkLog(NLog::ESeverity_Info, "Backup of {} reached its LimitBackupCount: no further backup of this database runs until the service is restarted",
			_Target.m_DatabasePath);
		return bSuccess;
	}
	f_Schedule(_Target, Mode);
	return bSuccess;
}

void CKXBackupService_Schedule::f_StartBackups()
{
	mp_Host.f_PrepareBackups();
	f_QueueDueTargets();
	f_RunQueue();
}

void CKXBackupService_Schedule::fp_OnError(CTime const &_Now, CStr const &_Text)
{
	// Measured from the start of the tick: a run that outlasted the retry time leaves the next tick free.
	m_SuspendedUntil = _Now + m_ErrorRetryTime;
	mp_Host.f_ReportError(_Text);
}

CKXBackupService_CaughtError fg_KXBackupService_ClassifyCaughtError()
{
	CKXBackupService_CaughtError Error;
	try
	{
		// Rethrows the exception in flight to select a handler by type; an exception of any other
		// type propagates out of this function.
		throw;
	}
	catch (QVTSdk::QVTSdkException const &_Exception)
	{
		Error.m_Text = NStr::fg_Format("{}", _Exception.f_GetErrorText());
		// Only these two SDK result codes make the error end the tick alone.
		Error.m_bEndsTickOnly =
			_Exception.m_ErrorCode == NKXSdkResult::mc_InvalidIdentifier || _Exception.m_ErrorCode == NKXSdkResult::mc_IdentifierGone;
	}
	catch (NException::CException const &_Exception)
	{
		Error.m_Text = _Exception.f_GetErrorStr();
	}
	catch (std::exception const &_Exception)
	{
		// Every standard error, not only runtime_error: one that left the tick (an allocation failure, a length
		// error) would end the worker, and no backup would run until a restart.
		Error.m_Text = CStr(_Exception.what());
	}
	return Error;
}

void CKXBackupService_Schedule::fp_StartBackupsGuarded(CTime const &_Now)
{
	try
	{
		f_StartBackups();
	}
	catch (...)
	{
		// With EnableDebug the exception is rethrown unclassified; in the worker this ends its
		// loop.
		if (m_EnableDebug)
			throw;
		CKXBackupService_CaughtError const Error = fg_KXBackupService_ClassifyCaughtError();
		// SDK identifier errors cause no report and no suspension, so the next tick tries again.
		if (!Error.m_bEndsTickOnly)
			fp_OnError(_Now, Error.m_Text);
	}
}

void CKXBackupService_Schedule::f_StartBackupsGuarded()
{
	// The start time read here is the base of any suspension.
	fp_StartBackupsGuarded(mp_Host.f_GetTime());
}

void CKXBackupService_Schedule::f_Hold(bool _bHeld)
{
	// Logged on the caller's thread, at once: the worker may be inside a long backup.
	if (mp_bHeld.exchange(_bHeld) == _bHeld)
		return;
	DvkLog(NLog::ESeverity_Info, _bHeld ? "The service is paused: no backup starts and no error is reported until it is resumed"
										: "The service is resumed: backups run as scheduled again");
}

void CKXBackupService_Schedule::f_Tick()
{
	if (fp_IsHeld())
		return;
	CTime const Now = mp_Host.f_GetTime();
	// Example: an error at 10:00:00 with a retry time of 60 s suspends until 10:01:00. Earlier
	// ticks return here, and the first tick after that clears the suspension.
	if (m_SuspendedUntil.f_IsValid() && Now < m_SuspendedUntil)
		return;
	m_SuspendedUntil = CTime();
	fp_StartBackupsGuarded(Now);
}
