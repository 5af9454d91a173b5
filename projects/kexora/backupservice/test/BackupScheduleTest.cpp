/*
 * Tests the backup schedule through a host that supplies the clock, the local offset, the
 * preparation step and each backup run, so time moves only when a test sets it. The cases cover
 * the next run for each mode, the backup at start, the success budget, and retries after a failed
 * run. They also cover the run queue, suspension after an error, and the sorting of caught
 * exceptions into reported ones and ones that only end the tick. The debug mode that rethrows and
 * the pause are covered too. Tests read the schedule's fields (targets, queue, suspension time)
 * directly to check its state between ticks.
 */
#include "projects/kexora/backupservice/source/BackupSchedule.h"

#include "dravinkel/core/source/Exception.h"
#include "projects/kexora/backupservice/source/SdkErrorText.h"
#include "projects/kexora/backupservice/test/BackupServiceTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace NDvk;
using NBackupServiceTest::CLogCapture;
using NStr::CStr;
using NTime::CTime;

namespace
{
	// Builds a universal time in a fixed month, so cases name only the day and the clock time.
	CTime fg_Time(mint _Day, mint _Hour, mint _Minute = 0, double _Second = 0.0)
	{
		return NTime::fg_MakeTime(2026, 3, _Day, _Hour, double(_Minute * 60) + _Second);
	}

	// A host whose clock moves only when the test moves it, and whose backup runs are the test's function.
	class CTestHost : public CKXBackupService_Schedule::ICHost
	{
	public:
		CTime f_GetTime() override
		{
			return m_Now;
		}
		CTime f_GetLocalOffset() override
		{
			return m_LocalOffset;
		}
		void f_PrepareBackups() override
		{
			++m_nPrepared;
			if (m_fPrepare)
				m_fPrepare();
		}
		bool f_RunBackup(CKXBackupService_BackupTarget &_Target) override
		{
			m_Runs.push_back(NBackupServiceTest::fg_Std(_Target.m_DatabasePath));
			// Records every run's database path before the test's function decides the result;
			// with no function set, each run succeeds.
			return m_fRun ? m_fRun(_Target) : true;
		}
		void f_ReportError(CStr const &_Text) override
		{
			m_Errors.push_back(NBackupServiceTest::fg_Std(_Text));
		}
		bool f_IsStopRequested() override
		{
			return m_bStop;
		}

		CTime m_Now = fg_Time(7, 1, 0);
		CTime m_LocalOffset = CTime::fs_Seconds(0);
		int m_nPrepared = 0;
		std::function<void()> m_fPrepare;
		std::function<bool(CKXBackupService_BackupTarget &)> m_fRun;
		std::vector<std::string> m_Runs;
		std::vector<std::string> m_Errors;
		bool m_bStop = false;
	};

	// Defaults to no backup count limit (-1) and no backup at start; the tests that need a budget
	// or an immediate run pass them in.
	CKXBackupService_BackupTarget fg_Target(char const *_pName, std::int32_t _Limit = -1, bool _bOnStart = false)
	{
		CKXBackupService_BackupTarget Target;
		Target.m_DatabasePath = _pName;
		Target.m_TransactionLogPath = CStr(_pName) + ".log";
		Target.m_Destination = "C:/Backups";
		Target.m_LimitBackupCount = _Limit;
		Target.m_bBackupOnStartPending = _bOnStart ? 1 : 0;
		return Target;
	}

	// Copies the targets in order into the container f_SetTargets takes; m_Targets and the queue
	// index them in that order.
	NContainer::TCVector<CKXBackupService_BackupTarget> fg_Targets(std::vector<CKXBackupService_BackupTarget> const &_Targets)
	{
		NContainer::TCVector<CKXBackupService_BackupTarget> Targets;
		for (auto const &Target : _Targets)
			Targets.f_Insert(Target);
		return Targets;
	}
}

TEST(BackupSchedule, NextRunForEachMode)
{
	struct CCase
	{
		char const *m_pName;
		std::uint32_t m_Mode;
		CTime m_Now;
		CTime m_LocalOffset;
		CTime m_LastSuccess;
		std::int32_t m_RetryMinutes;
		CTime m_Expected;
	};
	CTime const Hour = CTime::fs_Seconds(3600);
	// Every case gets start hour 2 and a 24-hour interval below. At exactly 02:00 the start hour
	// is not after now, so the next run is 02:00 the following day.
	CCase const Cases[] = {
		// The start hour must lie strictly after now.
		{"start hour reached exactly", 0, fg_Time(7, 2), CTime::fs_Seconds(0), CTime(), 60, fg_Time(8, 2)},
		{"start hour ahead", 0, fg_Time(7, 1, 59), CTime::fs_Seconds(0), CTime(), 60, fg_Time(7, 2)},
		// Local 02:00 one hour east is 01:00 universal.
		{"start hour in local time", 0, fg_Time(7, 0, 30), Hour, CTime(), 60, fg_Time(7, 1)},
		{"now", 2, fg_Time(7, 5, 17, 3.5), CTime::fs_Seconds(0), CTime(), 60, fg_Time(7, 5, 17, 3.5)},
		{"after a success: its start plus the interval", 1, fg_Time(7, 2, 40), CTime::fs_Seconds(0), fg_Time(7, 2), 60, fg_Time(8, 2)},
		{"after a failure: the retry minutes", 1, fg_Time(7, 2), CTime::fs_Seconds(0), CTime(), 60, fg_Time(7, 3)},
		{"after a failure without retry minutes: the interval", 1, fg_Time(7, 2), CTime::fs_Seconds(0), CTime(), 0, fg_Time(8, 2)},
		{"negative retry minutes: practically never", 1, fg_Time(7, 2), CTime::fs_Seconds(0), CTime(), -1,
			fg_Time(7, 2) + CTime::fs_Seconds(mint(0xFFFFFFFFu) * 60)},
	};
	for (auto const &Case : Cases)
	{
		CKXBackupService_BackupTarget Target = fg_Target("C:/Db");
		Target.m_BackupStartHour = 2;
		Target.m_BackupIntervalHours = 24;
		// A retry count of -1 is expected to act as 0xFFFFFFFF minutes, times 60 seconds, as the
		// last case's expected time shows.
		Target.m_BackupIntervalRetryMinutes = Case.m_RetryMinutes;
		Target.m_LastSuccess = Case.m_LastSuccess;
		EXPECT_EQ(Case.m_Expected, CKXBackupService_Schedule::fs_NextRun(Target, Case.m_Mode, Case.m_Now, Case.m_LocalOffset)) << Case.m_pName;
	}
}

TEST(BackupSchedule, StartRunsBackupOnStartTargetsAndLogsEverySchedule)
{
	CLogCapture Log;
	CTestHost Host;
	// One hour east, local 02:00 is universal 01:00, the clock's present moment. So the target
	// with a backup at start is scheduled for now, and the other one for the next day.
	Host.m_LocalOffset = CTime::fs_Seconds(3600);
	CKXBackupService_Schedule Schedule(Host);
	Schedule.f_SetTargets(fg_Targets({fg_Target("C:/Now", -1, true), fg_Target("C:/Later")}));
	auto Messages = Log.f_Messages();
	ASSERT_EQ(2u, Messages.size());
	EXPECT_EQ("Backup of C:/Now scheduled for 2026-03-07 02:00:00.000", Messages[0]);
	EXPECT_EQ("Backup of C:/Later scheduled for 2026-03-08 02:00:00.000", Messages[1]);

	// Due once the clock has moved past the scheduled moment.
	Host.m_Now = Host.m_Now + CTime::fs_FromSecondsDouble(0.001);
	// Preparation runs once for the batch, and only the target with a backup at start is due.
	Schedule.f_StartBackups();
	EXPECT_EQ(1, Host.m_nPrepared);
	ASSERT_EQ(std::vector<std::string>{"C:/Now"}, Host.m_Runs);
	// After the start's success the target goes back to its start hour, and the flag is spent.
	EXPECT_EQ(0, Schedule.m_Targets[0].m_bBackupOnStartPending);
	// 01:00 universal the next day is the 02:00 local start hour.
	EXPECT_EQ(fg_Time(8, 1), Schedule.m_Targets[0].m_NextRun);
}

// BackupIntervalHours 0 with BackupOnStart: the backup at start is followed by the start hour, as every backup at
// start is; from then on each success is followed at once by the next backup.
TEST(BackupSchedule, ZeroIntervalAfterTheBackupAtStartWaitsForTheStartHour)
{
	CTestHost Host;
	CKXBackupService_Schedule Schedule(Host);
	CKXBackupService_BackupTarget Target = fg_Target("C:/Db", -1, true);
	Target.m_BackupIntervalHours = 0;
	Schedule.f_SetTargets(fg_Targets({Target}));
	Host.m_Now = Host.m_Now + CTime::fs_FromSecondsDouble(0.001);
	// The run at start, 1 ms after 01:00, is followed by the start hour 02:00 that day.
	Schedule.f_Tick();
	EXPECT_EQ(fg_Time(7, 2), Schedule.m_Targets[0].m_NextRun);
	Host.m_Now = fg_Time(7, 2, 0, 0.5);
	// At the start hour the run succeeds, and with a zero interval its next run is the moment it
	// ran.
	Schedule.f_Tick();
	EXPECT_EQ(fg_Time(7, 2, 0, 0.5), Schedule.m_Targets[0].m_NextRun);
	Host.m_Now = fg_Time(7, 2, 0, 0.6);
	Schedule.f_Tick();
	// Three runs in all: the one at start, the one at the start hour, and the one due at once
	// after it.
	EXPECT_EQ(3u, Host.m_Runs.size());
}

TEST(BackupSchedule, RunBudgetCountsOnlySuccesses)
{
	CTestHost Host;
	CKXBackupService_Schedule Schedule(Host);
	Schedule.f_SetTargets(fg_Targets({fg_Target("C:/Db", 2)}));
	std::vector<bool> Results = {true, false, true, true};
	size_t iResult = 0;
	Host.m_fRun = [&](CKXBackupService_BackupTarget &)
	{
		return Results[iResult++];
	};
	// Six ticks two days apart run success, failure, success. The limit of 2 is then spent, so the
	// fourth result is never read.
	for (int i = 0; i < 6; ++i)
	{
		Host.m_Now = Host.m_Now + CTime::fs_Seconds(2 * 86400);
		Schedule.f_Tick();
	}
	EXPECT_EQ(3u, Host.m_Runs.size());
	EXPECT_EQ(0, Schedule.m_Targets[0].m_LimitBackupCount);
}

TEST(BackupSchedule, FailedRunRetriesAfterTheRetryMinutesAndIsLogged)
{
	CLogCapture Log;
	CTestHost Host;
	CKXBackupService_Schedule Schedule(Host);
	auto Target = fg_Target("C:/Db");
	Target.m_BackupIntervalRetryMinutes = 60;
	Schedule.f_SetTargets(fg_Targets({Target}));
	// One second after the 02:00 start; the failed run's next time is this moment plus the 60
	// retry minutes.
	Host.m_Now = fg_Time(7, 2, 0, 1.0);
	Host.m_fRun = [](CKXBackupService_BackupTarget &)
	{
		return false;
	};
	Schedule.f_Tick();
	EXPECT_EQ(fg_Time(7, 3, 0, 1.0), Schedule.m_Targets[0].m_NextRun);
	auto Lines = Log.f_Lines();
	ASSERT_GE(Lines.size(), 2u);
	// The failure line is the second to last line logged, at error severity.
	EXPECT_EQ(NLog::ESeverity_Error, Lines[Lines.size() - 2].first);
	EXPECT_EQ("Database backup failed.", Lines[Lines.size() - 2].second);

	// A stop ends the run without the failure line.
	Log.f_Clear();
	Host.m_bStop = true;
	// The run still returns false, but the stop request keeps the failure line out of the log.
	Schedule.f_BackupTarget(Schedule.m_Targets[0]);
	for (auto const &Message : Log.f_Messages())
		EXPECT_NE("Database backup failed.", Message);
}

TEST(BackupSchedule, QueueTakesATargetOnce)
{
	CTestHost Host;
	CKXBackupService_Schedule Schedule(Host);
	Schedule.f_SetTargets(fg_Targets({fg_Target("C:/A"), fg_Target("C:/B")}));
	Schedule.f_QueueTarget(1);
	Schedule.f_QueueTarget(0);
	// Queuing index 1 again while it waits leaves two entries, in the order first queued.
	Schedule.f_QueueTarget(1);
	ASSERT_EQ(2, Schedule.m_Queue.f_GetLen());
	EXPECT_EQ(1u, Schedule.m_Queue[0]);
	EXPECT_EQ(0u, Schedule.m_Queue[1]);
	// A queued index beyond the targets is refused by the list's bound check.
	Schedule.m_Queue.f_Clear();
	// The queue takes 7 as given; only running the queue reaches the target list's bound check.
	Schedule.f_QueueTarget(7);
	try
	{
		Schedule.f_RunQueue();
		ADD_FAILURE() << "no exception";
	}
	catch (NContainer::CExceptionListBoundCheck const &_Exception)
	{
		EXPECT_EQ(CStr("Tried to access element outside list"), _Exception.f_GetErrorStr());
	}
}

TEST(BackupSchedule, ErrorSuspendsTicksAndKeepsTheQueue)
{
	CTestHost Host;
	CKXBackupService_Schedule Schedule(Host);
	Schedule.m_ErrorRetryTime = CTime::fs_Seconds(60);
	Schedule.f_SetTargets(fg_Targets({fg_Target("C:/A"), fg_Target("C:/B"), fg_Target("C:/C")}));
	bool bFail = true;
	Host.m_fRun = [&](CKXBackupService_BackupTarget &_Target) -> bool
	{
		if (bFail && _Target.m_DatabasePath == "C:/B")
			DvkThrow(NException::CException, "Disk gone");
		return true;
	};
	Host.m_Now = fg_Time(7, 2, 0, 1.0);
	CTime const TickTime = Host.m_Now;
	Schedule.f_Tick();
	EXPECT_EQ((std::vector<std::string>{"C:/A", "C:/B"}), Host.m_Runs);
	EXPECT_EQ(std::vector<std::string>{"Disk gone"}, Host.m_Errors);
	// The suspension lasts the retry time, counted from the moment the tick began.
	EXPECT_EQ(TickTime + CTime::fs_Seconds(60), Schedule.m_SuspendedUntil);
	// B keeps its past next run; C is still queued.
	EXPECT_EQ(fg_Time(7, 2), Schedule.m_Targets[1].m_NextRun);
	ASSERT_EQ(1, Schedule.m_Queue.f_GetLen());

	// 59 seconds is still inside the suspension, so the tick runs nothing.
	Host.m_Now = TickTime + CTime::fs_Seconds(59);
	Schedule.f_Tick();
	EXPECT_EQ(2u, Host.m_Runs.size());

	bFail = false;
	// Past the suspension, the queued C runs first, then B runs again because it is still due, and
	// the suspension is cleared.
	Host.m_Now = TickTime + CTime::fs_Seconds(61);
	Schedule.f_Tick();
	EXPECT_EQ((std::vector<std::string>{"C:/A", "C:/B", "C:/C", "C:/B"}), Host.m_Runs);
	EXPECT_FALSE(Schedule.m_SuspendedUntil.f_IsValid());
	// The retry succeeded, so no second error is reported.
	EXPECT_EQ(1u, Host.m_Errors.size());
}

TEST(BackupSchedule, CaughtErrorsAreClassifiedByFamily)
{
	struct CCase
	{
		char const *m_pName;
		std::function<void()> m_fThrow;
		std::string m_Text;
		bool m_bEndsTickOnly;
	};
	// Each case throws one kind of exception and checks its text and whether it only ends the
	// tick; only the two identifier errors do.
	CCase const Cases[] = {
		{"framework", [] { DvkThrow(NException::CException, "Failed to initialize VSS: broken"); }, "Failed to initialize VSS: broken", false},
		{"runtime error", [] { throw std::runtime_error("bad state"); }, "bad state", false},
		{"allocation failure", [] { throw std::bad_alloc(); }, std::bad_alloc().what(), false},
		{"SDK error", [] { throw QVTSdk::QVTSdkException(2); }, QVTSdk::fg_GetErrorText(2), false},
		{"SDK error with detail", [] { throw QVTSdk::QVTSdkException(12, NStr::CWStr(L"disk full")); }, "Unspecified error. (disk full)", false},
		{"SDK invalid identifier", [] { throw QVTSdk::QVTSdkException(NKXSdkResult::mc_InvalidIdentifier); },
			QVTSdk::fg_GetErrorText(NKXSdkResult::mc_InvalidIdentifier), true},
		{"SDK identifier gone", [] { throw QVTSdk::QVTSdkException(NKXSdkResult::mc_IdentifierGone); },
			QVTSdk::fg_GetErrorText(NKXSdkResult::mc_IdentifierGone), true},
	};
	for (auto const &Case : Cases)
	{
		CKXBackupService_CaughtError Error;
		try
		{
			Case.m_fThrow();
		}
		catch (...)
		{
			// Called inside the catch with no argument, so it must read the exception currently
			// being handled.
			Error = fg_KXBackupService_ClassifyCaughtError();
		}
		EXPECT_EQ(Case.m_Text, Error.m_Text.f_GetStr()) << Case.m_pName;
		EXPECT_EQ(Case.m_bEndsTickOnly, Error.m_bEndsTickOnly) << Case.m_pName;
	}
}

TEST(BackupSchedule, CaughtErrorOfAnotherKindIsThrownOn)
{
	bool bThrownOn = false;
	try
	{
		try
		{
			throw 7;
		}
		catch (...)
		{
			// An exception of no known family leaves the classifier and reaches the outer catch
			// unchanged.
			fg_KXBackupService_ClassifyCaughtError();
		}
	}
	catch (int _Value)
	{
		bThrownOn = _Value == 7;
	}
	EXPECT_TRUE(bThrownOn);
}

TEST(BackupSchedule, EachErrorFamilyIsCaughtAndDebugRethrows)
{
	struct CCase
	{
		char const *m_pName;
		std::function<void()> m_fThrow;
		char const *m_pReported; // null: nothing reported, no suspension
	};
	CCase const Cases[] = {
		{"framework", [] { DvkThrow(NException::CException, "Failed to initialize VSS: broken"); }, "Failed to initialize VSS: broken"},
		{"runtime error", [] { throw std::runtime_error("bad state"); }, "bad state"},
		// Any standard error: one that left the tick would end the worker for good.
		{"length error", [] { throw std::length_error("vector too long"); }, "vector too long"},
		{"allocation failure", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
		{"SDK error", [] { throw QVTSdk::QVTSdkException(2); }, QVTSdk::fg_GetErrorText(2)},
		{"SDK invalid identifier", [] { throw QVTSdk::QVTSdkException(NKXSdkResult::mc_InvalidIdentifier); }, nullptr},
		{"SDK identifier gone", [] { throw QVTSdk::QVTSdkException(NKXSdkResult::mc_IdentifierGone); }, nullptr},
	};
	for (auto const &Case : Cases)
	{
		CTestHost Host;
		// The throw happens during preparation, before any target runs.
		Host.m_fPrepare = Case.m_fThrow;
		CKXBackupService_Schedule Schedule(Host);
		Schedule.f_Tick();
		// Identifier errors are neither reported nor cause suspension; every other family is
		// reported once and suspends the schedule.
		if (Case.m_pReported)
		{
			EXPECT_EQ(std::vector<std::string>{Case.m_pReported}, Host.m_Errors) << Case.m_pName;
			EXPECT_TRUE(Schedule.m_SuspendedUntil.f_IsValid()) << Case.m_pName;
		}
		else
		{
			EXPECT_TRUE(Host.m_Errors.empty()) << Case.m_pName;
			EXPECT_FALSE(Schedule.m_SuspendedUntil.f_IsValid()) << Case.m_pName;
		}

		CTestHost DebugHost;
		DebugHost.m_fPrepare = Case.m_fThrow;
		CKXBackupService_Schedule DebugSchedule(DebugHost);
		// With debug on, every family, identifier errors included, leaves the tick uncaught, and
		// nothing is reported or suspended.
		DebugSchedule.m_EnableDebug = 1;
		bool bThrown = false;
		try
		{
			DebugSchedule.f_Tick();
		}
		catch (...)
		{
			bThrown = true;
		}
		EXPECT_TRUE(bThrown) << Case.m_pName;
		EXPECT_TRUE(DebugHost.m_Errors.empty()) << Case.m_pName;
		EXPECT_FALSE(DebugSchedule.m_SuspendedUntil.f_IsValid()) << Case.m_pName;
	}
}

TEST(BackupSchedule, SuspensionIsCountedFromTheTicksStart)
{
	CTestHost Host;
	CKXBackupService_Schedule Schedule(Host);
	Schedule.m_ErrorRetryTime = CTime::fs_Seconds(60);
	Schedule.f_SetTargets(fg_Targets({fg_Target("C:/Slow"), fg_Target("C:/Failing")}));
	// The first run outlasts the retry time; the second fails.
	Host.m_fRun = [&](CKXBackupService_BackupTarget &_Target) -> bool
	{
		if (_Target.m_DatabasePath == "C:/Failing")
			DvkThrow(NException::CException, "Disk gone");
		// Each successful run moves the clock 90 seconds on, longer than the 60-second retry time.
		Host.m_Now = Host.m_Now + CTime::fs_Seconds(90);
		return true;
	};
	Host.m_Now = fg_Time(7, 2, 0, 1.0);
	CTime const TickTime = Host.m_Now;
	Schedule.f_Tick();
	ASSERT_EQ(std::vector<std::string>{"Disk gone"}, Host.m_Errors);
	// The suspension ends 60 seconds after the tick began, which had already passed when the tick
	// ended 90 seconds in.
	EXPECT_EQ(TickTime + CTime::fs_Seconds(60), Schedule.m_SuspendedUntil);
	// So the very next tick is not suspended and retries the failed target.
	Host.m_Now = Host.m_Now + CTime::fs_FromSecondsDouble(0.1);
	// 0.1 seconds later the suspension is over, so the failed target is tried again at once.
	Schedule.f_Tick();
	EXPECT_EQ((std::vector<std::string>{"C:/Slow", "C:/Failing", "C:/Failing"}), Host.m_Runs);
}

// A pause holds what has not started: the backup that runs finishes, the rest of the queue waits, ticks start nothing
// and so report nothing; after the resume everything due runs, with its errors reported as usual.
TEST(BackupSchedule, HoldStartsNothingUntilLifted)
{
	CTestHost Host;
	CLogCapture Log;
	CKXBackupService_Schedule Schedule(Host);
	Schedule.f_SetTargets(fg_Targets({fg_Target("C:/A"), fg_Target("C:/B"), fg_Target("Q:/Gone")}));
	Host.m_fRun = [&](CKXBackupService_BackupTarget &_Target) -> bool
	{
		if (_Target.m_DatabasePath == "C:/A")
			Schedule.f_Hold(true);
		if (_Target.m_DatabasePath == "Q:/Gone")
			DvkThrow(NException::CException, "Drive gone");
		return true;
	};
	Host.m_Now = fg_Time(7, 2, 0, 1.0);
	Schedule.f_Tick();
	EXPECT_EQ(std::vector<std::string>{"C:/A"}, Host.m_Runs);
	EXPECT_EQ(2, Schedule.m_Queue.f_GetLen());

	Host.m_Now = fg_Time(7, 2, 30);
	// Two ticks while held start nothing, so the failing target raises no error.
	Schedule.f_Tick();
	Schedule.f_Tick();
	EXPECT_EQ(std::vector<std::string>{"C:/A"}, Host.m_Runs);
	EXPECT_TRUE(Host.m_Errors.empty());

	Schedule.f_Hold(false);
	// One tick after the resume runs both queued targets, and the failure is reported as usual.
	Schedule.f_Tick();
	EXPECT_EQ((std::vector<std::string>{"C:/A", "C:/B", "Q:/Gone"}), Host.m_Runs);
	EXPECT_EQ(std::vector<std::string>{"Drive gone"}, Host.m_Errors);

	std::vector<std::string> Holds;
	for (auto const &Message : Log.f_Messages())
	{
		// Keeps only the pause and resume lines, in the order they were logged.
		if (Message.find("The service is") == 0)
			Holds.push_back(Message);
	}
	EXPECT_EQ((std::vector<std::string>{"The service is paused: no backup starts and no error is reported until it is resumed",
				  "The service is resumed: backups run as scheduled again"}),
		Holds);
}

// The log says when a pause and a resume arrive, not when the schedule next looks: a pause that begins and ends while
// one backup runs leaves both lines, in the order they came, inside that backup's lines.
TEST(BackupSchedule, PauseAndResumeAreLoggedWhenTheyArrive)
{
	CTestHost Host;
	CLogCapture Log;
	CKXBackupService_Schedule Schedule(Host);
	Schedule.f_SetTargets(fg_Targets({fg_Target("C:/A")}));
	Host.m_fRun = [&](CKXBackupService_BackupTarget &) -> bool
	{
		DvkLog(NLog::ESeverity_Info, "run begins");
		Schedule.f_Hold(true);
		// A second pause changes nothing and says nothing.
		Schedule.f_Hold(true);
		Schedule.f_Hold(false);
		DvkLog(NLog::ESeverity_Info, "run ends");
		return true;
	};
	Host.m_Now = fg_Time(7, 2, 0, 1.0);
	// Cleared so that the tick's own lines come first in the captured list.
	Log.f_Clear();
	Schedule.f_Tick();
	ASSERT_EQ(std::vector<std::string>{"C:/A"}, Host.m_Runs);
	auto Messages = Log.f_Messages();
	// Only the first four messages are compared; lines logged after the run are not checked.
	ASSERT_LE(4u, Messages.size());
	EXPECT_EQ((std::vector<std::string>{"run begins", "The service is paused: no backup starts and no error is reported until it is resumed",
				  "The service is resumed: backups run as scheduled again", "run ends"}),
		std::vector<std::string>(Messages.begin(), Messages.begin() + 4));
	// A resume without a pause says nothing either.
	Log.f_Clear();
	Schedule.f_Hold(false);
	EXPECT_TRUE(Log.f_Messages().empty());
}
