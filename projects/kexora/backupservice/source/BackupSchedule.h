#pragma once
// The schedule of the backup targets: when each target runs next, the queue of due targets, the run budget and the
// tick with its error handling. The clock, the backup run itself (snapshot and copy) and the error report belong to
// a host, so the worker supplies the real ones and tests supply their own.
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/time/source/Time.h"
#include "projects/kexora/backupservice/source/BackupSettings.h"

#include <atomic>
#include <cstdint>

// An error that left a backup run, as the tick and the worker handle it.
struct CKXBackupService_CaughtError
{
	NDvk::NStr::CStr m_Text;
	// An SDK result that only ends the tick: nothing is reported and nothing suspended.
	bool m_bEndsTickOnly = false;
};
// Call only inside a catch block: classifies the exception being handled (an SDK error, a framework error, any
// standard error). Any other kind is thrown on.
CKXBackupService_CaughtError fg_KXBackupService_ClassifyCaughtError();

class CKXBackupService_Schedule
{
public:
	enum EScheduleMode : std::uint32_t
	{
		// The next local time at BackupStartHour.
		EScheduleMode_StartHour = 0,
		// The interval after the last success, else the retry minutes (or the interval) after now.
		EScheduleMode_Interval = 1,
		EScheduleMode_Now = 2,
	};

	class ICHost
	{
	public:
		// Universal now and the local offset (a span east of universal time).
		virtual NDvk::NTime::CTime f_GetTime() = 0;
		virtual NDvk::NTime::CTime f_GetLocalOffset() = 0;
		// Called before due targets are queued (the shadow-copy manager is made here); may throw.
		virtual void f_PrepareBackups() = 0;
		// The snapshot and the copy of one target: true on success. May throw.
		virtual bool f_RunBackup(CKXBackupService_BackupTarget &_Target) = 0;
		// A caught error of a tick or of the start: logged and mailed.
		virtual void f_ReportError(NDvk::NStr::CStr const &_Text) = 0;
		virtual bool f_IsStopRequested() = 0;

	protected:
		~ICHost() = default;
	};

	explicit CKXBackupService_Schedule(ICHost &_Host) : mp_Host(_Host)
	{
	}

	// The next run of a target for a mode, now and the local offset. The interval numbers enter as unsigned 32-bit
	// values, so a negative setting means practically never.
	static NDvk::NTime::CTime fs_NextRun(CKXBackupService_BackupTarget const &_Target, std::uint32_t _Mode, NDvk::NTime::CTime const &_Now,
		NDvk::NTime::CTime const &_LocalOffset);

	// Sets the target's next run from the host's clock and logs "Backup of {} scheduled for {}" (local time).
	void f_Schedule(CKXBackupService_BackupTarget &_Target, std::uint32_t _Mode);

	// Makes the targets the schedule's own, each scheduled now (BackupOnStart) or at its start hour.
	void f_SetTargets(NDvk::NContainer::TCVector<CKXBackupService_BackupTarget> &&_Targets);

	// Prepares, queues the due targets and runs the queue; errors leave it.
	void f_StartBackups();
	// f_StartBackups under the error handling of a tick; used at start, where an error must not end the service.
	void f_StartBackupsGuarded();
	// One tick: nothing while suspended after an error; otherwise f_StartBackups with its errors caught, reported
	// and followed by a suspension of the error retry time (EnableDebug rethrows them instead).
	void f_Tick();

	// Pause and resume, from any thread. While held, a tick starts nothing (so it reports no error either) and the
	// queue takes no further target; a backup that runs finishes. What falls due meanwhile runs once it is lifted.
	// Each change is logged as it arrives, also a pause that begins and ends while one backup runs.
	void f_Hold(bool _bHeld);

	void f_QueueDueTargets();
	// Appends the index unless it is queued already.
	void f_QueueTarget(std::uint32_t _iTarget);
	// Runs the queued targets in order until the queue is empty or a stop is requested.
	void f_RunQueue();
	// One run of a target with its bookkeeping: budget, last success and the next schedule (or, once the budget is
	// spent, a line saying that no further backup of it runs).
	bool f_BackupTarget(CKXBackupService_BackupTarget &_Target);

	NDvk::NContainer::TCVector<CKXBackupService_BackupTarget> m_Targets;
	NDvk::NContainer::TCVector<std::uint32_t> m_Queue;
	NDvk::NTime::CTime m_ErrorRetryTime = NDvk::NTime::CTime::fs_Seconds(60);
	// Invalid when ticks are not suspended.
	NDvk::NTime::CTime m_SuspendedUntil;
	std::int32_t m_EnableDebug = 0;

private:
	void fp_StartBackupsGuarded(NDvk::NTime::CTime const &_Now);
	void fp_OnError(NDvk::NTime::CTime const &_Now, NDvk::NStr::CStr const &_Text);
	bool fp_IsHeld() const
	{
		return mp_bHeld.load();
	}

	ICHost &mp_Host;
	std::atomic<bool> mp_bHeld{false};
};
