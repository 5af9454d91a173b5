/*
 * Runs the backup service's worker thread and serves as the schedule's host: clock, stop flag,
 * shadow-copy snapshots, the copy itself and error reports. f_Run checks that the settings file
 * exists. It then retries on the tick until it holds the settings file's instance lock and has
 * read and parsed the settings. Once they are loaded into the reporter and the schedule, it runs a
 * guarded first start, mails a startup report and ticks until a stop is requested. Framework log
 * lines pass through the worker into the reporter's main log. The service wrapper creates the
 * worker, starts its thread and forwards pause and resume under a lock.
 */
#include "projects/kexora/backupservice/source/BackupServiceWorker.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileException.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/log/source/Severity.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/time/source/Clock.h"
#include "dravinkel/time/source/WakeupTimer.h"
#include "projects/kexora/backupservice/shadowcopy/source/ShadowCopy.h"
#include "projects/kexora/backupservice/source/SdkErrorText.h"

#include "BackupServiceTranslations.h"

using namespace NDvk;
using NStr::CStr;
using NTime::CTime;

namespace
{
	namespace NMessages = NTranslationID::NLocalize::NClient::NGui::NIntegrationShared::NMessages;

	// Upper bounds in seconds for f_WaitForSent: after a settings error, and at a normal end of
	// f_Run.
	constexpr double mc_SettingsErrorMailWaitSeconds = 120.0;
	constexpr double mc_StopMailWaitSeconds = 10.0;
	constexpr double mc_TickPeriodSeconds = 0.1;
	// Between the attempts of a start that waits for the settings file's lock or for the file itself.
	constexpr mint mc_StartRetrySeconds = 1;
	constexpr char const *mc_pReportColour = "448844";

	CStr fg_TranslationsDirectory(CStr const &_Directory)
	{
		// Empty means the Translations folder beside the program, given with a trailing slash.
		if (!_Directory.f_IsEmpty())
			return _Directory;
		return NFile::CFile::fs_GetProgramDirectory() + "/Translations/";
	}
}

CKXBackupService_ServiceInternal::CKXBackupService_ServiceInternal(CKXBackupService_ReporterHolder const &_pReporter, CStr const &_SettingsPath,
	CStr const &_TranslationsDirectory, CKXBackupService_ContainerSeams const &_ContainerSeams)
	: mp_Translations(NTranslate::CTranslationID(), NTranslate::CTranslationID(), NTranslate::fg_CreateTranslationSources(fg_TranslationsDirectory(_TranslationsDirectory)),
		  NBackupServiceTranslations::fg_GetTranslationIDHashes(), {}, 1033)
	, mp_pReporter(_pReporter)
	, mp_SettingsPath(_SettingsPath.f_IsEmpty() ? CKXBackupService_Settings::fs_GetSettingsPath() : _SettingsPath)
	, mp_Schedule(*this)
	, mp_ContainerSeams(_ContainerSeams)
{
	// Every framework log line of the process goes to the service's main log instead of the default file.
	if (NLog::CLogger *pLogger = NLog::fg_GetLogger())
	{
		pLogger->f_RemoveFileCallback();
		pLogger->f_AddCallback(&CKXBackupService_ServiceInternal::fs_OnLog, this);
		// Remembered so the destructor removes only a callback that was added, and so fp_LogLine
		// knows whether DvkLog reaches the main log.
		mp_bLogCallbackAdded = true;
	}
	fp_ResetDefaults();
}

CKXBackupService_ServiceInternal::~CKXBackupService_ServiceInternal()
{
	// Set before the thread is stopped: the schedule's queue loop and the copy both read this
	// flag.
	mp_bStop.store(1);
	f_Stop(true);
	// Releases the shadow-copy manager once the thread has stopped.
	fp_ResetDefaults();
	// The logger outlives the worker: after this no thread can call into the destroyed object.
	if (mp_bLogCallbackAdded)
	{
		if (NLog::CLogger *pLogger = NLog::fg_GetLogger())
			pLogger->f_RemoveCallback(&CKXBackupService_ServiceInternal::fs_OnLog, this);
	}
}

void CKXBackupService_ServiceInternal::fp_ResetDefaults()
{
	mp_pShadowCopyManager.f_Clear();
	mp_Schedule.m_ErrorRetryTime = CTime::fs_Seconds(60);
	mp_bStop.exchange(0);
}

void CKXBackupService_ServiceInternal::fs_OnLog(void *_pContext, std::uint32_t _ThreadId, CTime const &_Time, std::uint32_t _Severity,
	char const *_pMessage, char const *const *_pCategories, mint _nCategories, char const *const *_pCategories2, mint _nCategories2,
	NLog::CSourceLocation const *_pLocation)
{
	// _pContext is the this pointer passed to f_AddCallback. Thread id, time, categories and
	// location are dropped, and the line becomes "(<severity name>) : <message>".
	auto *pThis = static_cast<CKXBackupService_ServiceInternal *>(_pContext);
	pThis->f_Log(NStr::fg_Format("({sj8}) : {}", NLog::fg_SeverityName(_Severity), _pMessage));
}

CStr CKXBackupService_ServiceInternal::fp_Render(NTranslate::CUntranslatedString const &_Message)
{
	// Reports and log lines always read in the base language.
	return _Message.f_Translate(mp_Translations.m_BaseHandle);
}

NTranslate::CUntranslatedString CKXBackupService_ServiceInternal::fsp_Message(std::uint32_t _ID, CStr const &_Argument)
{
	NTranslate::CUntranslatedString Message;
	// A message keyed by ID with one argument; it is only turned into text in fp_Render.
	NTranslate::CUntranslatedString::fs_Create(Message, std::int32_t(_ID), _Argument);
	return Message;
}

void CKXBackupService_ServiceInternal::f_Log(CStr const &_Text)
{
	NTranslate::CUntranslatedString Message;
	// Wraps ready text so it takes the same path to the main log as a keyed message.
	Message.f_SetText(_Text);
	f_LogMessage(Message);
}

void CKXBackupService_ServiceInternal::f_LogMessage(NTranslate::CUntranslatedString const &_Message)
{
	// Also the end point of every framework log line; f_WriteLogLine adds the local time.
	mp_pReporter->f_WriteLogLine(fp_Render(_Message));
}

CStr CKXBackupService_ServiceInternal::f_GetThreadName()
{
	return CStr(f_GetThreadNameStatic());
}

char const *CKXBackupService_ServiceInternal::f_GetThreadNameStatic()
{
	return "KX_BackupService";
}

CTime CKXBackupService_ServiceInternal::f_GetTime()
{
	return NTime::fg_GetClock().f_GetTime();
}

CTime CKXBackupService_ServiceInternal::f_GetLocalOffset()
{
	return NTime::fg_GetClock().f_GetLocalOffset();
}

bool CKXBackupService_ServiceInternal::f_IsStopRequested()
{
	// Any non-zero value counts. It is set by the destructor and read by the schedule between
	// targets.
	return mp_bStop.load() != 0;
}

void CKXBackupService_ServiceInternal::fp_SendErrorReport(NTranslate::CUntranslatedString const &_Message)
{
	CXREmailSMTP::CMessage Body;
	// The body is one coloured paragraph with the rendered message. The subject is the ErrorReport
	// text with the reporter's name, and the mail is not marked important.
	Body.f_AddParagraph(fp_Render(_Message), mc_pReportColour);
	mp_pReporter->f_SendReport(fp_Render(fsp_Message(NMessages::ErrorReport, mp_pReporter->f_GetName())), Body, 0);
}

void CKXBackupService_ServiceInternal::f_ReportError(CStr const &_Text)
{
	// The same message goes to the main log and into the mail.
	NTranslate::CUntranslatedString const Message = fsp_Message(NMessages::ExceptionOccurredDuringProcessing, _Text);
	f_LogMessage(Message);
	fp_SendErrorReport(Message);
}

umint CKXBackupService_ServiceInternal::fp_EndAfterSettingsError(NTranslate::CUntranslatedString const &_Message)
{
	// The service goes on answering the service control manager (a stop still works), but backs nothing up until
	// it is restarted: worth an Error line, not a quiet note.
	fp_LogLine(NLog::ESeverity_Error, fp_Render(_Message));
	// Gives queued mail up to the settings-error wait, then moves the client's log entries to the
	// e-mail log. The 0 becomes f_Run's result.
	mp_pReporter->f_WaitForSent(mc_SettingsErrorMailWaitSeconds);
	mp_pReporter->f_Pump();
	return 0;
}

void CKXBackupService_ServiceInternal::fp_LoadSettings(CKXBackupService_Settings &&_Settings)
{
	// The recipient and the logging flag are applied first. If f_SetEmailSettings throws, the
	// schedule keeps its previous targets and the start fails with the parsing-settings message.
	mp_pReporter->f_SetAdminRecipient(_Settings.m_AdminRecipientAddress, _Settings.m_AdminRecipientName);
	mp_pReporter->f_SetEmailLogging(_Settings.m_bEmailLogging);
	mp_pReporter->f_SetEmailSettings(_Settings.m_Email);
	mp_Schedule.m_EnableDebug = _Settings.m_EnableDebug;
	mp_Schedule.m_ErrorRetryTime = _Settings.m_ErrorRetryTime;
	// f_SetTargets schedules each target at once: now for BackupOnStart, else at its start hour.
	mp_Schedule.f_SetTargets(std::move(_Settings.m_Targets));
}

void CKXBackupService_ServiceInternal::fp_LogLine(std::uint32_t _Severity, CStr const &_Text)
{
	// With the callback in place, DvkLog reaches the main log carrying its severity tag. Without
	// it the text goes straight to the main log untagged.
	if (mp_bLogCallbackAdded)
		DvkLog(_Severity, "{}", _Text);
	else
		f_Log(_Text);
}

bool CKXBackupService_ServiceInternal::fp_TakeLock()
{
	// Once taken, the lock is kept, and later attempts return at once.
	if (mp_InstanceLock.f_IsHeld())
		return true;
	CStr Refusal;
	if (!mp_InstanceLock.f_Take(mp_SettingsPath, Refusal))
	{
		// Logged once, not on every retry.
		if (!mp_bToldLockRefused)
		{
			fp_LogLine(NLog::ESeverity_Error, NStr::fg_Format("{}. This instance backs up nothing while the other one runs, and takes over by itself "
				"once it has ended; {}", Refusal, mc_KXBackupService_OwnFolderAdvice));
			mp_bToldLockRefused = true;
		}
		return false;
	}
	// Only after an earlier refusal is the takeover announced.
	if (mp_bToldLockRefused)
	{
		fp_LogLine(NLog::ESeverity_Info, NStr::fg_Format("The settings file {} is no longer in use by another instance: this instance works on it "
			"from now on, as a service that has just started", mp_SettingsPath));
	}
	return true;
}

CKXBackupService_ServiceInternal::EStart CKXBackupService_ServiceInternal::fp_TryToStart()
{
	// Set before anything else, so every outcome, a refused lock included, waits
	// mc_StartRetrySeconds before the next try.
	mp_NextStartAttempt = f_GetTime() + CTime::fs_Seconds(mc_StartRetrySeconds);
	if (!fp_TakeLock())
		return EStart_Waiting;
	try
	{
		// A file still held after the first read's wait is tried once at each later attempt, so a stop gets through.
		CKXBackupService_Settings::fs_ReadRegistry(mp_SettingsPath, mp_Settings, mp_bToldUnreadable ? 1 : mp_nSettingsReadAttempts);
		CKXBackupService_Settings Settings;
		Settings.f_Parse(mp_Settings, mp_SettingsPath);
		fp_LoadSettings(std::move(Settings));
	}
	catch (NFile::CExceptionFileInUse const &_Exception)
	{
		if (!mp_bToldUnreadable)
		{
			fp_LogLine(NLog::ESeverity_Error, NStr::fg_Format("Settings file {} could not be read: another program holds it ({}). It is read again "
				"by itself once it is free; nothing is backed up until then", mp_SettingsPath, _Exception.f_GetErrorStr()));
			mp_bToldUnreadable = true;
		}
		// Waiting, not failed: f_Run tries again after the retry delay.
		return EStart_Waiting;
	}
	catch (NFile::CExceptionFile const &_Exception)
	{
		mp_StartFailure.f_SetText(NStr::fg_Format("Settings file {} cannot be read: {}", mp_SettingsPath, _Exception.f_GetErrorStr()));
		// Failed: f_Run logs this text as an error and returns without backing anything up.
		return EStart_Failed;
	}
	catch (NException::CException const &_Exception)
	{
		mp_StartFailure = fsp_Message(NMessages::ExceptionOccurredParsingSettings, _Exception.f_GetErrorStr());
		return EStart_Failed;
	}
	// The read is announced only after an earlier "could not be read" line.
	if (mp_bToldUnreadable)
		fp_LogLine(NLog::ESeverity_Info, NStr::fg_Format("Settings file {} was read: the service starts now", mp_SettingsPath));
	return EStart_Started;
}

umint CKXBackupService_ServiceInternal::f_Run()
{
	// A folder in the file's place is found, and fails its read with the system's reason.
	if (!NSys::NFile::fg_Exists(mp_SettingsPath, NFile::EFileAttrib_File | NFile::EFileAttrib_Directory))
		return fp_EndAfterSettingsError(fsp_Message(NMessages::CannotFindSettings, mp_SettingsPath));

	// The timer releases the semaphore every tick period. m_WakeUpEvent is linked to it as well,
	// so signalling it also wakes the waits below.
	NTime::CTimerRegistration Timer;
	Timer.f_Register(mp_WakeUpSemaphore, mc_TickPeriodSeconds);
	NThread::CEventAutoResetAggregate::f_Link(m_WakeUpEvent, mp_WakeUpSemaphore);
	// Refused by the lock or kept from the settings by another program: tried again on the tick until it works.
	EStart Start = fp_TryToStart();
	// A stop while waiting leaves Start at Waiting. That skips both the failure path and the start
	// block and falls through to the final mail wait.
	while (Start == EStart_Waiting && f_GetState() != mc_State_StopRequested)
	{
		// Pumped here too, so SMTP log entries reach their file while the start waits.
		mp_pReporter->f_Pump();
		mp_WakeUpSemaphore.f_Wait();
		// The semaphore wakes on each tick, but a new attempt is made only once the retry time has
		// come.
		if (f_GetTime() >= mp_NextStartAttempt && f_GetState() != mc_State_StopRequested)
			Start = fp_TryToStart();
	}
	if (Start == EStart_Failed)
		return fp_EndAfterSettingsError(mp_StartFailure);

	try
	{
		if (Start == EStart_Started)
		{
			// A failing backup at start (or a shadow-copy manager that cannot start) is handled as in a tick.
			mp_Schedule.f_StartBackupsGuarded();
			// The startup mail has an empty body and goes out after the first guarded start has
			// returned.
			mp_pReporter->f_SendReport(fp_Render(fsp_Message(NMessages::StartupReport, mp_pReporter->f_GetName())),
				CXREmailSMTP::CMessage(), 0);
		}
		// Each pass drains the SMTP log, ticks the schedule, then sleeps until the next wake-up.
		while (f_GetState() != mc_State_StopRequested)
		{
			mp_pReporter->f_Pump();
			mp_Schedule.f_Tick();
			mp_WakeUpSemaphore.f_Wait();
		}
	}
	catch (...)
	{
		// Only with EnableDebug: the tick lets its errors through, and the worker ends on them.
		DvkLog(NLog::ESeverity_Error, "The backup worker stopped after an error: {}", fg_KXBackupService_ClassifyCaughtError().m_Text);
	}
	// Mail queued before the stop gets the stop wait to leave; then the client's log is drained
	// once more.
	mp_pReporter->f_WaitForSent(mc_StopMailWaitSeconds);
	mp_pReporter->f_Pump();
	return 0;
}

CKXBackupService_Service::CKXBackupService_Service(CPlaces const &_Places)
{
	NThread::TCScopeLock<> Lock(mp_Lock);
	// The name "BackupService" fills the report subjects. An empty log directory means the
	// program's directory.
	mp_pWorker = NPtr::fg_MakeUnique<CKXBackupService_ServiceInternal>(CKXBackupService_Reporter::fs_Create("BackupService", _Places.m_LogDirectory),
		_Places.m_SettingsPath, _Places.m_TranslationsDirectory, _Places.m_ContainerSeams);
	mp_pWorker->f_Start(0x8000);
}

CKXBackupService_Service::~CKXBackupService_Service()
{
	// Under the lock, a concurrent f_Pause or f_Resume either finishes before the worker is
	// destroyed or waits until it is gone.
	NThread::TCScopeLock<> Lock(mp_Lock);
	mp_pWorker.f_Clear();
}

void CKXBackupService_Service::f_Pause()
{
	NThread::TCScopeLock<> Lock(mp_Lock);
	// The null check makes pause and resume do nothing once the worker has been cleared.
	if (mp_pWorker)
		mp_pWorker->f_Pause();
}

void CKXBackupService_Service::f_Resume()
{
	NThread::TCScopeLock<> Lock(mp_Lock);
	if (mp_pWorker)
		mp_pWorker->f_Resume();
}

void CKXBackupService_ServiceInternal::f_PrepareBackups()
{
	// Created on first need and kept across ticks; fp_ResetDefaults releases it.
	if (!mp_pShadowCopyManager)
		mp_pShadowCopyManager = NPtr::fg_MakeUnique<CVolumeShadowCopyManager>();
}

bool CKXBackupService_ServiceInternal::f_RunBackup(CKXBackupService_BackupTarget &_Target)
{
	CStr const DatabaseDirectory = NFile::CFile::fs_GetPath(_Target.m_DatabasePath);
	CStr const LogDirectory = NFile::CFile::fs_GetPath(_Target.m_TransactionLogPath);
	// A volume that cannot be named (a missing drive) throws CException: the tick reports it and retries.
	if (!(CVolumeShadowCopyManager::fs_GetUniqueVolumeName(DatabaseDirectory) == CVolumeShadowCopyManager::fs_GetUniqueVolumeName(LogDirectory)))
	{
		// Counted as a failed run, so the target falls to its retry time like any other failure.
		DvkLog(NLog::ESeverity_Error, "The Database ({}) and Transaction Log ({}) is on different volumes, this is not supported.", _Target.m_DatabasePath,
			_Target.m_TransactionLogPath);
		return false;
	}

	DvkLog(NLog::ESeverity_Info, "Starting backup of {}", DatabaseDirectory);
	NPtr::TCUniquePointer<CVolumeShadowCopy> pSnapshot;
	// A snapshot of the database's volume; the check above makes it the transaction log's volume
	// too.
	mp_pShadowCopyManager->f_CreateSnapshot(pSnapshot, DatabaseDirectory, CStr());
	// A false result without a line here; f_BackupTarget logs the failure unless a stop was
	// requested.
	if (!pSnapshot || pSnapshot->f_GetExposedRoot().f_IsEmpty())
		return false;
	CStr WriteFailure;
	// Both paths are translated into the snapshot, so the copy reads the snapshot rather than the
	// live files. The worker's stop flag goes along so the copy can abort, and a write failure
	// text comes back through WriteFailure.
	bool const bResult = fg_BackupVirtualFS(pSnapshot->f_TranslatePath(_Target.m_DatabasePath), pSnapshot->f_TranslatePath(_Target.m_TransactionLogPath),
		_Target.m_Destination, _Target.m_LogIntervalSeconds, mp_bStop, mp_ContainerSeams, &WriteFailure);
	// A full disk does not go away by itself: the administrator hears of it, and the run is retried as any failed
	// run (already in the log).
	if (!WriteFailure.f_IsEmpty())
		fp_SendErrorReport(fsp_Message(NMessages::ExceptionOccurredDuringProcessing, WriteFailure));
	return bResult;
}
