#pragma once
// The backup service's application object and its worker thread. The service host creates
// CKXBackupService_Service through the factory and deletes it to stop the service; the object owns the worker
// "KX_BackupService", which reads the settings file, schedules the targets, runs the backups (from a shadow copy
// through the database store), and hands every framework log line and report mail to the reporter.
#include "dravinkel/container/source/Registry.h"
#include "dravinkel/core/source/Config.h"
#include "dravinkel/daemon/source/platform/Service.h"
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/log/source/Logger.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/thread/source/EventAggregate.h"
#include "dravinkel/thread/source/Mutual.h"
#include "dravinkel/thread/source/Thread.h"
#include "projects/kexora/backupservice/source/BackupInstanceLock.h"
#include "projects/kexora/backupservice/source/BackupReporter.h"
#include "projects/kexora/backupservice/source/BackupSchedule.h"
#include "projects/kexora/backupservice/source/BackupVirtualFS.h"
#include "projects/xrcc/source/LocalizationTranslationSources.h"
#include "projects/xrcc/source/LocalizationTranslations.h"
#include "projects/xrcc/source/LocalizationUntranslatedString.h"

#include <atomic>
#include <cstdint>

class CVolumeShadowCopyManager;

class CKXBackupService_ServiceInternal : public NDvk::NThread::CThread, private CKXBackupService_Schedule::ICHost
{
public:
	// Replaces the framework log's default file with the reporter's main log. _SettingsPath: the settings file,
	// "BackupServiceSettings" beside the program when empty; _TranslationsDirectory: the folder of language files
	// that replace the program's own, "Translations/" beside the program when empty; _ContainerSeams (tests): what
	// the backups' containers are written through and closed with, the disk file alone when empty.
	explicit CKXBackupService_ServiceInternal(CKXBackupService_ReporterHolder const &_pReporter,
		NDvk::NStr::CStr const &_SettingsPath = NDvk::NStr::CStr(), NDvk::NStr::CStr const &_TranslationsDirectory = NDvk::NStr::CStr(),
		CKXBackupService_ContainerSeams const &_ContainerSeams = {});
	// Sets the stop flag (a running copy aborts at its next progress report), stops and joins the thread, deletes
	// the shadow-copy manager and removes the log callback.
	~CKXBackupService_ServiceInternal() override;

	CKXBackupService_ReporterHolder f_GetReporter() const
	{
		return mp_pReporter;
	}

	// The framework log's writer: "(<severity right-aligned in 8>) : <text>" to the main log.
	static void fs_OnLog(void *_pContext, std::uint32_t _ThreadId, NDvk::NTime::CTime const &_Time, std::uint32_t _Severity,
		char const *_pMessage, char const *const *_pCategories, mint _nCategories, char const *const *_pCategories2, mint _nCategories2,
		NDvk::NLog::CSourceLocation const *_pLocation);

	// Writes a finished text to the main log.
	void f_Log(NDvk::NStr::CStr const &_Text);
	// Writes a message, rendered in the base language, to the main log.
	void f_LogMessage(NTranslate::CUntranslatedString const &_Message);

	umint f_Run() override;
	NDvk::NStr::CStr f_GetThreadName() override;
	char const *f_GetThreadNameStatic() override;

	// Pause and resume (any thread): see CKXBackupService_Schedule::f_Hold.
	void f_Pause()
	{
		mp_Schedule.f_Hold(true);
	}
	void f_Resume()
	{
		mp_Schedule.f_Hold(false);
	}

	// How often a settings file that another program holds is tried at the first read (tests shorten the wait); later
	// reads try once each. Set before f_Start.
	void f_SetSettingsReadAttempts(mint _nAttempts)
	{
		mp_nSettingsReadAttempts = _nAttempts;
	}

	// The schedule (targets, queue, suspension), for inspection.
	CKXBackupService_Schedule const &f_GetSchedule() const
	{
		return mp_Schedule;
	}

private:
	// The schedule's host: the global clock, the shadow-copy manager and the backup run.
	NDvk::NTime::CTime f_GetTime() override;
	NDvk::NTime::CTime f_GetLocalOffset() override;
	void f_PrepareBackups() override;
	bool f_RunBackup(CKXBackupService_BackupTarget &_Target) override;
	void f_ReportError(NDvk::NStr::CStr const &_Text) override;
	bool f_IsStopRequested() override;

	enum EStart
	{
		EStart_Started,
		EStart_Waiting, // for the lock, or for a settings file another program holds: tried again
		EStart_Failed,  // mp_StartFailure says why; the worker ends
	};
	// One attempt to start: the lock, then the settings file read and applied. Each wait is told once in the log,
	// and its end too.
	EStart fp_TryToStart();
	bool fp_TakeLock();
	// A line in the main log at a severity (through the framework log while the worker's callback is on it).
	void fp_LogLine(std::uint32_t _Severity, NDvk::NStr::CStr const &_Text);
	void fp_LoadSettings(CKXBackupService_Settings &&_Settings);
	void fp_ResetDefaults();
	// The end of a worker that cannot go on: the message at Error level, then the mail wait and the last pump.
	umint fp_EndAfterSettingsError(NTranslate::CUntranslatedString const &_Message);
	NDvk::NStr::CStr fp_Render(NTranslate::CUntranslatedString const &_Message);
	// Mails the administrator an error report whose one paragraph is the message.
	void fp_SendErrorReport(NTranslate::CUntranslatedString const &_Message);
	// A message of the service's language files with its one argument.
	static NTranslate::CUntranslatedString fsp_Message(std::uint32_t _ID, NDvk::NStr::CStr const &_Argument);

	NTranslate::CTranslations mp_Translations;
	CKXBackupService_ReporterHolder mp_pReporter;
	NDvk::NPtr::TCUniquePointer<CVolumeShadowCopyManager> mp_pShadowCopyManager;
	std::atomic<std::uint8_t> mp_bStop{0};
	NDvk::NStr::CStr mp_SettingsPath;
	// Held from the start of the run until the worker is deleted: no second instance works on the same settings.
	CKXBackupService_InstanceLock mp_InstanceLock;
	mint mp_nSettingsReadAttempts = CKXBackupService_Settings::mc_ReadAttempts;
	NDvk::NTime::CTime mp_NextStartAttempt;
	NTranslate::CUntranslatedString mp_StartFailure;
	bool mp_bToldLockRefused = false;
	bool mp_bToldUnreadable = false;
	NDvk::NRegistry::CRegistry mp_Settings;
	CKXBackupService_Schedule mp_Schedule;
	NDvk::NThread::CEventAutoResetAggregate mp_WakeUpSemaphore;
	CKXBackupService_ContainerSeams mp_ContainerSeams;
	// Whether the callback is registered with the framework log (there is none before the framework's start-up).
	bool mp_bLogCallbackAdded = false;
};

// The application object: the worker, created and deleted under the object's lock.
class CKXBackupService_Service : public NDvk::NService::CServiceApplication
{
public:
	// Where the worker's files are; the empty defaults are the service's own, beside the program (tests give theirs).
	struct CPlaces
	{
		// The folder of the reporter's log folders.
		NDvk::NStr::CStr m_LogDirectory;
		NDvk::NStr::CStr m_SettingsPath;
		NDvk::NStr::CStr m_TranslationsDirectory;
		CKXBackupService_ContainerSeams m_ContainerSeams;
	};

	// Creates the reporter "BackupService" and the worker, and starts the worker at priority 0x8000.
	explicit CKXBackupService_Service(CPlaces const &_Places = CPlaces());
	// Deletes the worker (which stops it).
	~CKXBackupService_Service() override;

	// Pausing holds new backups (and with them their error reports) until the service is resumed.
	void f_Pause() override;
	void f_Resume() override;

private:
	NDvk::NThread::TMutual mp_Lock;
	NDvk::NPtr::TCUniquePointer<CKXBackupService_ServiceInternal> mp_pWorker;
};
