// The worker as the application object runs it: settings file, backups from a snapshot, the main log, the
// start-up mail and the stop.
#include "projects/kexora/backupservice/source/BackupServiceWorker.h"

#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileFlags.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "projects/kexora/backupservice/test/BackupServiceTestSupport.h"
#include "projects/kexora/server/test/StoreTestSupport.h"
#include "tools/smtpsink/SmtpSink.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using namespace NStoreTest;
using NBackupServiceTest::CLogCapture;
using NBackupServiceTest::CScratchFolder;
using NBackupServiceTest::fg_WaitFor;

namespace
{
	class CBackupServiceWorkerTest : public ::testing::Test
	{
	protected:
		CBackupServiceWorkerTest()
		{
			CLogCapture::fs_EnsureLogger();
		}

		// Runs a worker on the scratch folder's settings file until _fDone holds (or, without it, until the worker
		// ends by itself), then stops it. Answers the main log's text.
		template <typename tf_FDone>
		std::string f_RunWorker(tf_FDone &&_fDone)
		{
			auto pReporter = CKXBackupService_Reporter::fs_Create("BackupService", m_Folder.m_Path);
			{
				CKXBackupService_ServiceInternal Worker(pReporter, m_Folder.f_Path("BackupServiceSettings"), m_Folder.f_Path("Translations/"));
				Worker.f_Start(0x8000);
				EXPECT_TRUE(fg_WaitFor([&] { return _fDone(Worker); }));
			}
			pReporter->f_SyncLogs();
			std::string Text;
			for (auto const &Path : NFile::CFile::fs_FindFiles(m_Folder.f_Path("Log") + "/*", NFile::EFileAttrib_File, false, false))
				Text += fg_Std(NFile::CFile::fs_ReadStringFromFile(Path));
			return Text;
		}

		static bool fs_Finished(CKXBackupService_ServiceInternal &_Worker)
		{
			return _Worker.f_GetState() == NThread::CThread::mc_State_Finished;
		}

		void f_WriteSettings(std::string const &_Text)
		{
			NFile::CFile::fs_WriteStringToFile(m_Folder.f_Path("BackupServiceSettings"), fg_Str(_Text), false);
		}

		std::string f_Path(char const *_pName)
		{
			return fg_Std(m_Folder.f_Path(_pName));
		}

		CScratchFolder m_Folder;
	};

	size_t fg_Count(std::string const &_Text, std::string const &_Part)
	{
		size_t Count = 0;
		for (size_t Position = 0; (Position = _Text.find(_Part, Position)) != std::string::npos; Position += _Part.size())
			++Count;
		return Count;
	}
}

TEST_F(CBackupServiceWorkerTest, MissingSettingsFileGivesOneErrorLineAndTheWorkerEnds)
{
	std::string Log = f_RunWorker(&fs_Finished);
	EXPECT_EQ(1u, fg_Count(Log, "Cannot find settings file")) << Log;
	EXPECT_NE(std::string::npos, Log.find("(   Error) : Cannot find settings file " + f_Path("BackupServiceSettings") + "\r\n")) << Log;
}

TEST_F(CBackupServiceWorkerTest, UnparsableSettingsEndTheWorkerWithTheReason)
{
	f_WriteSettings("EmailServer \"unterminated\n");
	std::string Log = f_RunWorker(&fs_Finished);
	EXPECT_NE(std::string::npos, Log.find("(   Error) : An exception occurred parsing settings file. The exception was:\n\n")) << Log;
}

TEST_F(CBackupServiceWorkerTest, LogCallbackLeavesWithTheWorker)
{
	NLog::CLogger &Logger = *NLog::fg_GetLogger();
	mint const nBefore = Logger.f_GetDestinationCount();
	{
		CKXBackupService_ServiceInternal Worker(CKXBackupService_Reporter::fs_Create("BackupService", m_Folder.m_Path), m_Folder.f_Path("None"));
		EXPECT_EQ(nBefore + 1, Logger.f_GetDestinationCount());
	}
	EXPECT_EQ(nBefore, Logger.f_GetDestinationCount());
}

TEST_F(CBackupServiceWorkerTest, BackupOnStartCopiesFromASnapshotAndMailsTheStartupReport)
{
	CSmtpSink Sink;
	ASSERT_TRUE(Sink.f_IsListening());
	fg_MakeDirectory(m_Folder.f_Path("Data/Db"), {{"a.txt", "alpha"}, {"Dir/b.txt", "beta"}, {"Lost&Found/x", "left out"}});
	NFile::CFile::fs_WriteStringToFile(m_Folder.f_Path("Data/Db.log"), "log bytes", false);
	f_WriteSettings("EmailServer \"127.0.0.1\"\nEmailServerPort \"" + std::to_string(Sink.m_Port) +
		"\"\nEmailSendAdminEmailsTo \"admin@example.com\"\n"
		"ZentaroDatabase\n{\n\tDatabasePath \"" + f_Path("Data/Db") + "\"\n\tTransactionLogPath \"" + f_Path("Data/Db.log") +
		"\"\n\tDestination \"" + f_Path("Backups") + "\"\n\tBackupOnStart \"1\"\n}\n");

	std::string Log = f_RunWorker(
		[&](CKXBackupService_ServiceInternal &)
		{
			return !Sink.f_Mails().empty();
		});

	EXPECT_NE(std::string::npos, Log.find("(    Info) : Backup of " + f_Path("Data/Db") + " scheduled for ")) << Log;
	EXPECT_NE(std::string::npos, Log.find("(    Info) : Starting backup of " + f_Path("Data") + "\r\n")) << Log;
	EXPECT_NE(std::string::npos, Log.find("Database backup completed.")) << Log;
	EXPECT_EQ(std::string::npos, Log.find("failed")) << Log;

	auto Folders = NFile::CFile::fs_FindFiles(m_Folder.f_Path("Backups") + "/*", NFile::EFileAttrib_Directory, false, false);
	ASSERT_EQ(1, Folders.f_GetLen());
	EXPECT_EQ("log bytes", fg_Std(NFile::CFile::fs_ReadStringFromFile(Folders[0] + "/TransactionLog", true)));
	EXPECT_FALSE(NSys::NFile::fg_Exists(m_Folder.f_Path("Data/ShadowCopy"), NFile::EFileAttrib_Directory | NFile::EFileAttrib_File));

	CSmtpSink::CDecoded Mail = CSmtpSink::fs_Decode(Sink.f_Mails()[0]);
	EXPECT_EQ("Zentaro BackupService Integration Startup Report", Mail.m_Subject);
}

TEST_F(CBackupServiceWorkerTest, FailingBackupOnStartIsReportedAndTheWorkerGoesOn)
{
	// A drive that does not exist: its volume cannot be named.
	f_WriteSettings("ErrorRetryTime \"60\"\nZentaroDatabase\n{\n\tDatabasePath \"Q:/Data/Db\"\n\tTransactionLogPath \"Q:/Data/Db.log\"\n"
					"\tDestination \"" + f_Path("Backups") + "\"\n\tBackupOnStart \"1\"\n}\n");
	bool bRunning = false;
	std::string Log = f_RunWorker(
		[&](CKXBackupService_ServiceInternal &_Worker)
		{
			// The start has passed once the worker's schedule holds the error's suspension.
			if (!_Worker.f_GetSchedule().m_SuspendedUntil.f_IsValid())
				return false;
			bRunning = _Worker.f_GetState() == NThread::CThread::mc_State_Running;
			return true;
		});
	EXPECT_TRUE(bRunning);
	EXPECT_EQ(1u, fg_Count(Log, ": An exception occurred during processing. The Error(s) was:\n\n")) << Log;
}
