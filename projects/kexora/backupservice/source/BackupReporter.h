#pragma once
// CKXBackupService_Reporter: where everything the service tells leaves the program. It owns the main log (folder
// "Log" beside the program, a new file every 28 days), the e-mail log (folder "LogEmail", daily, only while e-mail
// logging is on), the SMTP client and the administrator's address. Texts arrive rendered in the settings' language.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/string/source/Str.h"
#include "projects/kexora/backupservice/source/BackupSettings.h"
#include "projects/kexora/backupservice/source/XRLogFile.h"
#include "projects/xrcc/source/XREmailSMTP.h"

#include <cstdint>

class CKXBackupService_Reporter : public NDvk::NPtr::CSharedObject
{
public:
	static constexpr std::int64_t mc_MainLogRotationSeconds = 2419200;
	static constexpr std::int64_t mc_EmailLogRotationSeconds = 86400;

	// A new shared reporter named _Name (the argument of the report subjects) whose main log is open. The log
	// folders lie in _Directory, the program's directory when empty. The log lines and file names take their
	// local time from _pClock, the system clock when null; a clock given must outlive the reporter.
	static NDvk::NPtr::TCSharedPointer<CKXBackupService_Reporter> fs_Create(NDvk::NStr::CStr const &_Name,
		NDvk::NStr::CStr const &_Directory = NDvk::NStr::CStr(), CXRLogFile::ICClock *_pClock = nullptr);

	CKXBackupService_Reporter(NDvk::NStr::CStr const &_Name, NDvk::NStr::CStr const &_Directory, CXRLogFile::ICClock *_pClock = nullptr);
	// Stops the SMTP client and both log writers; the writers' last flush writes what they hold.
	~CKXBackupService_Reporter();

	// An empty address means that no mail is ever sent.
	void f_SetAdminRecipient(NDvk::NStr::CStr const &_Address, NDvk::NStr::CStr const &_Name);
	void f_SetEmailLogging(std::uint32_t _bEnabled);
	// (Re)starts the SMTP client with the settings and opens the e-mail log when e-mail logging is on. Throws
	// CException for a host or sender address that cannot be used in a command.
	void f_SetEmailSettings(CKXBackupService_EmailSettings const &_Settings);
	// Queues a mail to the administrator; nothing without a recipient address.
	void f_SendReport(NDvk::NStr::CStr const &_Subject, CXREmailSMTP::CMessage const &_Body, std::uint32_t _bImportant);
	// Writes "<local time>: <text>\r\n" to the main log; any thread.
	void f_WriteLogLine(NDvk::NStr::CStr const &_Text);
	// Moves the SMTP client's pending log entries, one line each, to the e-mail log (when e-mail logging is on).
	void f_Pump();
	// Waits at most the seconds for queued mail to leave.
	void f_WaitForSent(double _Seconds);
	// Waits until both logs have written what they hold (for callers that read the files).
	void f_SyncLogs();

	NDvk::NStr::CStr const &f_GetName() const
	{
		return mp_Name;
	}
	// The folders of the two logs.
	NDvk::NStr::CStr f_GetMainLogDirectory() const;
	NDvk::NStr::CStr f_GetEmailLogDirectory() const;

private:
	NDvk::NStr::CStr mp_Name;
	NDvk::NStr::CStr mp_Directory;
	CXRLogFile::ICClock &mp_Clock;
	CXRLogFile mp_MainLog;
	CXRLogFile mp_EmailLog;
	std::uint32_t mp_bEmailLogging = 0;
	CXREmailSMTP mp_Smtp;
	NDvk::NStr::CStr mp_RecipientAddress;
	NDvk::NStr::CStr mp_RecipientName;
};

using CKXBackupService_ReporterHolder = NDvk::NPtr::TCSharedPointer<CKXBackupService_Reporter>;
