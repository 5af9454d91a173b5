/*
 * Tests the backup service reporter against a scratch folder and a local SMTP sink. Log lines and
 * log file names must carry the local time of the clock given. A report mail must reach the server
 * while the mail log hides the login password. No mail may be sent when no recipient is set or
 * when the recipient holds a line break and angle brackets. Each test creates the reporter and
 * writes or sends, then calls f_SyncLogs before reading the log folders back from disk.
 */
#include "projects/kexora/backupservice/source/BackupReporter.h"

#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileFlags.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "projects/kexora/backupservice/test/BackupServiceTestSupport.h"
#include "tools/smtpsink/SmtpSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace NDvk;
using NBackupServiceTest::CScratchFolder;
using NBackupServiceTest::fg_Std;
using NBackupServiceTest::fg_WaitFor;
using NStr::CStr;

namespace
{
	// The text of every file in a folder, in name order.
	std::string fg_ReadFolder(CStr const &_Folder)
	{
		std::string Text;
		// Only entries with the file attribute are matched, so subfolders add no text.
		for (auto const &Path : NFile::CFile::fs_FindFiles(_Folder + "/*", NFile::EFileAttrib_File, false, false))
			Text += fg_Std(NFile::CFile::fs_ReadStringFromFile(Path));
		return Text;
	}

	// Points at the sink on the loopback address with authentication on, so the login exchange and
	// its password line show up in the mail log that the password test inspects.
	CKXBackupService_EmailSettings fg_MailSettings(std::uint16_t _Port)
	{
		CKXBackupService_EmailSettings Settings;
		Settings.m_Host = "127.0.0.1";
		Settings.m_Port = _Port;
		Settings.m_FromName = "Backup";
		Settings.m_FromAddress = "backup@example.com";
		Settings.m_bAuthenticate = 1;
		Settings.m_User = "reporter";
		Settings.m_Password = "Pa55-word!";
		return Settings;
	}
}

TEST(BackupReporter, LogLinesCarryTheLocalTime)
{
	CScratchFolder Folder;
	{
		// The reporter lives in this scope, so it has gone out of scope before the check below
		// that no e-mail log folder exists.
		auto pReporter = CKXBackupService_Reporter::fs_Create("BackupService", Folder.m_Path);
		pReporter->f_WriteLogLine("(    Info) : Starting backup of C:/Data");
		pReporter->f_WriteLogLine("second");
		pReporter->f_SyncLogs();
		std::string Text = fg_ReadFolder(Folder.f_Path("Log"));
		// "<year>-<month>-<day> <hour>:<minute>:<second>.<ms>: <text>\r\n"
		ASSERT_GE(Text.size(), 25u);
		// Cuts from the first ": (" to two past the first CRLF, so the timestamp is skipped and
		// only the separator, text and line end are compared.
		EXPECT_EQ(": (    Info) : Starting backup of C:/Data\r\n", Text.substr(Text.find(": ("), Text.find("\r\n") + 2 - Text.find(": (")));
		// The first space ends the date; three characters later, after a two-digit hour, comes the
		// colon.
		EXPECT_EQ(':', Text[Text.find(' ') + 3]);
		// The second line uses the same ": " separator behind its own timestamp.
		EXPECT_NE(std::string::npos, Text.find(": second\r\n"));
	}
	// Nothing under the e-mail log's folder without e-mail logging.
	EXPECT_FALSE(NSys::NFile::fg_Exists(Folder.f_Path("LogEmail"), NFile::EFileAttrib_Directory | NFile::EFileAttrib_File));
}

namespace
{
	// A fixed reading with a UTC offset of its own: the system's may be 0, which hides a missing offset.
	class CFixedClock final : public CXRLogFile::ICClock
	{
	public:
		// Every call returns the same universal reading, with the local reading at the fixed
		// offset from it, so the reporter sees no time pass between the file name and the line.
		CFixedClock(NTime::CTime const &_Now, std::int64_t _OffsetSeconds) : m_Now(_Now), m_Offset(NTime::CTime::fs_Seconds(_OffsetSeconds)) {}
		void f_GetTime(NTime::CTime &o_Now, NTime::CTime &o_LocalNow) override
		{
			o_Now = m_Now;
			o_LocalNow = m_Now + m_Offset;
		}
		NTime::CTime m_Now;
		NTime::CTime m_Offset;
	};
}

TEST(BackupReporter, LogLineAndFileNameShowTheLocalTimeOfTheClock)
{
	struct CCase
	{
		std::int64_t m_OffsetSeconds;
		char const *m_pFile;
		char const *m_pLine;
	} const Cases[] = {
		{2 * 3600, "2026-03-07_03.30.15.125.log", "2026-03-07 03:30:15.125: (    Info) : east\r\n"},
		// West of UTC the local day is still the one before.
		{-(5 * 3600 + 1800), "2026-03-06_20.00.15.125.log", "2026-03-06 20:00:15.125: (    Info) : west\r\n"},
	};
	for (auto const &Case : Cases)
	{
		// Failures name the case by its expected file name.
		SCOPED_TRACE(Case.m_pFile);
		CScratchFolder Folder;
		// The clock reads 01:30:15.125 universal. Two hours east that gives 03:30:15.125 the same
		// day. Five and a half hours west it gives 20:00:15.125 the day before, as both expected
		// strings show.
		CFixedClock Clock(NTime::fg_MakeTime(2026, 3, 7, 1, 30 * 60 + 15.125), Case.m_OffsetSeconds);
		{
			auto pReporter = CKXBackupService_Reporter::fs_Create("BackupService", Folder.m_Path, &Clock);
			pReporter->f_WriteLogLine(Case.m_OffsetSeconds > 0 ? "(    Info) : east" : "(    Info) : west");
			pReporter->f_SyncLogs();
		}
		auto Files = NFile::CFile::fs_FindFiles(Folder.f_Path("Log") + "/*", NFile::EFileAttrib_File, false, false);
		ASSERT_EQ(1, Files.f_GetLen());
		// The file name writes the local time with dots and underscores, the line with colons and
		// a space.
		EXPECT_EQ(Case.m_pFile, fg_Std(NFile::CFile::fs_GetFile(Files[0])));
		EXPECT_EQ(Case.m_pLine, fg_Std(NFile::CFile::fs_ReadStringFromFile(Files[0])));
	}
}

TEST(BackupReporter, ReportMailReachesTheServerAndTheMailLogHidesThePassword)
{
	CScratchFolder Folder;
	CSmtpSink Sink;
	// The sink must be bound to a port before the reporter is pointed at it.
	ASSERT_TRUE(Sink.f_IsListening());
	{
		auto pReporter = CKXBackupService_Reporter::fs_Create("BackupService", Folder.m_Path);
		pReporter->f_SetAdminRecipient("admin@example.com", "Admin");
		pReporter->f_SetEmailLogging(1);
		pReporter->f_SetEmailSettings(fg_MailSettings(Sink.m_Port));
		CXREmailSMTP::CMessage Body;
		Body.f_AddParagraph("An exception occurred during processing. The Error(s) was:\n\nDisk gone\n", "448844");
		pReporter->f_SendReport("Zentaro BackupService Integration Error Report", Body, 0);
		// Waits for the sink to hold the mail, then for the reporter's send, then pumps and syncs,
		// so the mail log is read only after all of this.
		ASSERT_TRUE(fg_WaitFor([&] { return !Sink.f_Mails().empty(); }));
		pReporter->f_WaitForSent(60.0);
		pReporter->f_Pump();
		pReporter->f_SyncLogs();

		CSmtpSink::CDecoded Mail = CSmtpSink::fs_Decode(Sink.f_Mails()[0]);
		EXPECT_EQ("Zentaro BackupService Integration Error Report", Mail.m_Subject);
		// The decoded text ends with one more newline than the paragraph itself holds.
		EXPECT_EQ("An exception occurred during processing. The Error(s) was:\n\nDisk gone\n\n", Mail.m_Text);

		std::string MailLog = fg_ReadFolder(Folder.f_Path("LogEmail"));
		// One line per command and reply: each reply follows its command on the next line, the mail's data included.
		EXPECT_NE(std::string::npos, MailLog.find("\r\nsent: RCPT TO: <admin@example.com>\r\nreceived: 250")) << MailLog;
		// The authentication line the client sends is logged as asterisks, and the server's reply
		// still follows on the next line.
		EXPECT_NE(std::string::npos, MailLog.find("\r\nsent: ********\r\nreceived: ")) << MailLog;
		EXPECT_NE(std::string::npos, MailLog.find("\r\n.\r\nreceived: 250")) << MailLog;
		// Neither the plain nor the encoded password may appear anywhere in the mail log.
		EXPECT_EQ(std::string::npos, MailLog.find("Pa55-word!"));
		EXPECT_EQ(std::string::npos, MailLog.find("UGJ7LR26d5KwIR==")); // the password in base64
		// The login went through: the server saw the password line the log hides.
		auto Commands = Sink.f_Commands();
		EXPECT_NE(Commands.end(), std::find(Commands.begin(), Commands.end(), "UGJ7LR26d5KwIR=="));
	}
}

TEST(BackupReporter, NoRecipientNoMail)
{
	CScratchFolder Folder;
	CSmtpSink Sink;
	auto pReporter = CKXBackupService_Reporter::fs_Create("BackupService", Folder.m_Path);
	pReporter->f_SetEmailSettings(fg_MailSettings(Sink.m_Port));
	// Mail settings are set but no admin recipient, so after the wait the sink must still be
	// empty.
	pReporter->f_SendReport("Zentaro BackupService Integration Startup Report", CXREmailSMTP::CMessage(), 0);
	pReporter->f_WaitForSent(60.0);
	EXPECT_TRUE(Sink.f_Mails().empty());
}

TEST(BackupReporter, RecipientThatCannotBeUsedIsLoggedInsteadOfMailed)
{
	CScratchFolder Folder;
	CSmtpSink Sink;
	ASSERT_TRUE(Sink.f_IsListening());
	std::string Log;
	{
		auto pReporter = CKXBackupService_Reporter::fs_Create("BackupService", Folder.m_Path);
		// The address carries a CRLF and a second RCPT command inside angle brackets. The reporter
		// must refuse it, send nothing and log the reason.
		pReporter->f_SetAdminRecipient("admin@example.com>\r\nRCPT TO: <other@example.com", "Admin");
		pReporter->f_SetEmailSettings(fg_MailSettings(Sink.m_Port));
		pReporter->f_SendReport("Zentaro BackupService Integration Startup Report", CXREmailSMTP::CMessage(), 0);
		pReporter->f_WaitForSent(60.0);
		pReporter->f_SyncLogs();
		Log = fg_ReadFolder(Folder.f_Path("Log"));
	}
	// The refusal appears in the ordinary log, which is read only after the sync.
	EXPECT_NE(std::string::npos, Log.find(": Report mail not sent: E-mail address holds a control character or an angle bracket\r\n")) << Log;
	EXPECT_TRUE(Sink.f_Mails().empty());
}
