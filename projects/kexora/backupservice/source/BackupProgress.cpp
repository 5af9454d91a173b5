/*
 * Counts the bytes of a backup copy as the copier reports them and writes a progress line to the
 * framework log at most once per interval. It also turns the worker's stop flag into the copier's
 * answer to keep going or abort. The start and abort lines come from the interface overrides. The
 * completed line is the static fs_LogCompleted, left to the caller once the backup is finished.
 */
#include "projects/kexora/backupservice/source/BackupProgress.h"

#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/time/source/Clock.h"

using namespace NDvk;
using NTime::CTime;

CKXBackupService_BackupProgress::CKXBackupService_BackupProgress(std::int32_t _LogIntervalSeconds, std::atomic<std::uint8_t> const &_bStop)
	: mp_Interval(CTime::fs_Seconds(_LogIntervalSeconds)), mp_pbStop(&_bStop)
{
	// With an interval of 0 the report time stays invalid, so f_Step never logs. Otherwise the
	// first line is due one interval after construction.
	if (_LogIntervalSeconds != 0)
		mp_NextReport = NTime::fg_GetClock().f_GetTime() + mp_Interval;
}

bool CKXBackupService_BackupProgress::f_Step(mint _Bytes)
{
	mp_Total += _Bytes;
	if (mp_NextReport.f_IsValid())
	{
		CTime const Now = NTime::fg_GetClock().f_GetTime();
		if (Now > mp_NextReport)
		{
			DvkLog(NLog::ESeverity_Info, "Database backup progress: {nt32} bytes", mp_Total);
			// The next report time counts from now, not from the missed due time, so a long stall
			// yields one line, not a burst.
			mp_NextReport = Now + mp_Interval;
		}
	}
	// Any non-zero flag value stops the copy. The relaxed load is enough because only the flag's
	// own value is read.
	return mp_pbStop->load(std::memory_order_relaxed) == 0;
}

void CKXBackupService_BackupProgress::f_Begin(mint _TotalBytes)
{
	DvkLog(NLog::ESeverity_Info, "Database backup starting.");
}

void CKXBackupService_BackupProgress::f_End()
{
	// Completion waits until the backup is on disk under its dated name: a full disk shows only at the flush.
	if (mp_pbStop->load(std::memory_order_relaxed))
		DvkLog(NLog::ESeverity_Info, "Database backup aborted after {nt32} bytes copied.", mp_Total);
}

void CKXBackupService_BackupProgress::fs_LogCompleted(std::int64_t _Total)
{
	DvkLog(NLog::ESeverity_Info, "Database backup completed. {nt32} bytes copied.", _Total);
}
