/*
 * Sends the service's output out of the program. Timestamped lines go to a rotating main log, the
 * SMTP client's own log entries to a separate e-mail log, and reports go by mail to one
 * administrator. Construction resolves the folder and the clock and opens the main log at once.
 * The setters then configure mail. f_SetEmailLogging must come before f_SetEmailSettings, which
 * reads the flag to set the client's log level and to decide whether the e-mail log opens. f_Pump
 * drains whatever the client has queued when it is called.
 */
#include "projects/kexora/backupservice/source/BackupReporter.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/time/source/Clock.h"
#include "dravinkel/time/source/TimeFormat.h"

using namespace NDvk;
using NStr::CStr;
using NTime::CTime;

NPtr::TCSharedPointer<CKXBackupService_Reporter> CKXBackupService_Reporter::fs_Create(CStr const &_Name, CStr const &_Directory,
	CXRLogFile::ICClock *_pClock)
{
	return NPtr::fg_MakeShared<CKXBackupService_Reporter>(_Name, _Directory, _pClock);
}

// Members are built in declaration order, so mp_Clock is bound before the two logs take its
// address. A clock from the caller is only referenced, never owned.
CKXBackupService_Reporter::CKXBackupService_Reporter(CStr const &_Name, CStr const &_Directory, CXRLogFile::ICClock *_pClock)
	: mp_Name(_Name)
	, mp_Directory(_Directory.f_IsEmpty() ? NFile::CFile::fs_GetProgramDirectory() : _Directory)
	, mp_Clock(_pClock ? *_pClock : CXRLogFile::fs_SystemClock())
	, mp_MainLog(&mp_Clock)
	, mp_EmailLog(&mp_Clock)
{
	mp_MainLog.f_Open(f_GetMainLogDirectory(), CStr(), CTime::fs_Seconds(mc_MainLogRotationSeconds));
}

CKXBackupService_Reporter::~CKXBackupService_Reporter()
{
	mp_Smtp.f_Stop(true);
	mp_EmailLog.f_Stop(true);
	mp_MainLog.f_Stop(true);
}

CStr CKXBackupService_Reporter::f_GetMainLogDirectory() const
{
	return NFile::CFile::fs_AppendPathStr(mp_Directory, "Log");
}

CStr CKXBackupService_Reporter::f_GetEmailLogDirectory() const
{
	return NFile::CFile::fs_AppendPathStr(mp_Directory, "LogEmail");
}

void CKXBackupService_Reporter::f_SetAdminRecipient(CStr const &_Address, CStr const &_Name)
{
	mp_RecipientAddress = _Address;
	mp_RecipientName = _Name;
}

void CKXBackupService_Reporter::f_SetEmailLogging(std::uint32_t _bEnabled)
{
	// Normalised to 0 or 1, so any non-zero input turns e-mail logging on.
	mp_bEmailLogging = _bEnabled ? 1 : 0;
}

void CKXBackupService_Reporter::f_SetEmailSettings(CKXBackupService_EmailSettings const &_Settings)
{
	CXREmailSMTP::CSettings Settings;
	Settings.m_Host = _Settings.m_Host;
	// Port and security mode are narrowed to unsigned 32 bits by plain casts.
	Settings.m_Port = std::uint32_t(_Settings.m_Port);
	Settings.m_FromName = _Settings.m_FromName;
	Settings.m_FromAddress = _Settings.m_FromAddress;
	Settings.m_bAuthenticate = _Settings.m_bAuthenticate;
	Settings.m_User = _Settings.m_User;
	Settings.m_Password = _Settings.m_Password;
	Settings.m_SecurityMode = std::uint32_t(_Settings.m_SecurityMode);
	// When the client throws on an unusable host or sender, the log level and the e-mail log stay
	// as they were.
	mp_Smtp.f_Start(Settings);
	mp_Smtp.m_LogLevel = mp_bEmailLogging ? 1 : 0;
	// The writer's last flush writes what it holds before the log is opened again.
	if (mp_EmailLog.f_GetState() == NThread::CThread::mc_State_Running)
		mp_EmailLog.f_Stop(true);
	// With logging off the e-mail log is left stopped, so switching from on to off ends the daily
	// files.
	if (mp_bEmailLogging)
		mp_EmailLog.f_Open(f_GetEmailLogDirectory(), CStr(), CTime::fs_Seconds(mc_EmailLogRotationSeconds));
}

void CKXBackupService_Reporter::f_SendReport(CStr const &_Subject, CXREmailSMTP::CMessage const &_Body, std::uint32_t _bImportant)
{
	// No recipient: return before the client is touched, so nothing is queued.
	if (mp_RecipientAddress.f_IsEmpty())
		return;
	try
	{
		mp_Smtp.f_Send(mp_RecipientName, mp_RecipientAddress, _Subject, _Body, _bImportant);
	}
	catch (NException::CException const &_Exception)
	{
		// An address that cannot be put into a command: the report is lost, the reason is kept.
		f_WriteLogLine(NStr::fg_Format("Report mail not sent: {}", _Exception.f_GetErrorStr()));
	}
}

void CKXBackupService_Reporter::f_WriteLogLine(CStr const &_Text)
{
	CTime Now;
	CTime LocalNow;
	// One clock call gives both universal and local time; only the local one goes into the line.
	mp_Clock.f_GetTime(Now, LocalNow);
	// Example: the text "Backup started" becomes "<formatted local time>: Backup started" followed
	// by CR LF.
	mp_MainLog.f_Write(NStr::fg_Format("{}: {}\r\n", NTime::fg_FormatTimeToStr(LocalNow), _Text));
}

void CKXBackupService_Reporter::f_Pump()
{
	// While e-mail logging is off, entries are left in the client's queue rather than taken out
	// here.
	if (!mp_bEmailLogging)
		return;
	CXREmailSMTP::CLogEntry Entry;
	// Drains until the client reports no further entry, one line per entry.
	while (mp_Smtp.f_PopLogEntry(Entry))
		mp_EmailLog.f_Write(NStr::fg_Format("{}\r\n", Entry.m_Text));
}

void CKXBackupService_Reporter::f_WaitForSent(double _Seconds)
{
	mp_Smtp.f_WaitForSent(_Seconds);
}

void CKXBackupService_Reporter::f_SyncLogs()
{
	mp_MainLog.f_Sync();
	mp_EmailLog.f_Sync();
}
