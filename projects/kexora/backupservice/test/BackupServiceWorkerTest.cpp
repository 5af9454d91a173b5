// The worker as the application object runs it: settings file, backups from a snapshot, the main log, the
// start-up mail and the stop.
#include "projects/kexora/backupservice/source/BackupServiceWorker.h"

#include "dravinkel/encoding/source/Base64.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileFlags.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/file/test/VirtualFSTestSupport.h"
#include "dravinkel/time/source/Clock.h"
#include "projects/kexora/backupservice/shadowcopy/source/ShadowCopy.h"
#include "projects/kexora/backupservice/test/BackupServiceTestSupport.h"
#include "projects/kexora/server/test/StoreTestSupport.h"
#include "tools/smtpsink/SmtpSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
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
		// _pFaults: what the backups' containers are written through.
		template <typename tf_FDone>
		std::string f_RunWorker(tf_FDone &&_fDone, ICKXBackupService_ContainerStreamWrap *_pFaults = nullptr)
		{
			auto pReporter = CKXBackupService_Reporter::fs_Create("BackupService", m_Folder.m_Path);
			{
				CKXBackupService_ServiceInternal Worker(pReporter, m_Folder.f_Path("BackupServiceSettings"), m_Folder.f_Path("Translations/"), _pFaults);
				m_pWorker = &Worker;
				Worker.f_Start(0x8000);
				EXPECT_TRUE(fg_WaitFor([&] { return _fDone(Worker); }));
			}
			m_pWorker = nullptr;
			pReporter->f_SyncLogs();
			return f_ReadLogs("Log");
		}

		std::string f_ReadLogs(char const *_pFolder)
		{
			std::string Text;
			if (!NSys::NFile::fg_Exists(m_Folder.f_Path(_pFolder), NFile::EFileAttrib_Directory))
				return Text;
			for (auto const &Path : NFile::CFile::fs_FindFiles(m_Folder.f_Path(_pFolder) + "/*", NFile::EFileAttrib_File, false, false))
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

		// The settings of one target backed up at start, with a mail recipient on the sink; _Keys replace or add
		// the target's keys.
		void f_WriteTargetSettings(CSmtpSink const &_Sink, std::map<std::string, std::string> const &_Keys, std::string const &_ErrorRetryTime = "60")
		{
			std::map<std::string, std::string> Keys = {{"DatabasePath", f_Path("Data/Db")}, {"TransactionLogPath", f_Path("Data/Db.log")},
				{"Destination", f_Path("Backups")}, {"BackupOnStart", "1"}, {"LogIntervalSeconds", "0"}};
			for (auto const &Key : _Keys)
				Keys[Key.first] = Key.second;
			std::string Text = "EmailServer \"127.0.0.1\"\nEmailServerPort \"" + std::to_string(_Sink.m_Port) +
				"\"\nEmailSendAdminEmailsTo \"admin@example.com\"\nErrorRetryTime \"" + _ErrorRetryTime + "\"\nZentaroDatabase\n{\n";
			for (auto const &Key : Keys)
				Text += "\t" + Key.first + " \"" + Key.second + "\"\n";
			f_WriteSettings(Text + "}\n");
		}

		// The database and transaction log of f_WriteTargetSettings's defaults.
		void f_MakeDatabase()
		{
			fg_MakeDirectory(m_Folder.f_Path("Data/Db"), {{"a.txt", "alpha"}, {"Dir/b.bin", std::string(300000, 'b')}, {"Lost&Found/x", "left out"}});
			NFile::CFile::fs_WriteStringToFile(m_Folder.f_Path("Data/Db.log"), "log bytes", false);
		}

		// A case of a table starts from an empty folder, an empty log and the database alone.
		void f_StartCase()
		{
			m_Folder.f_Delete();
			NSys::NFile::fg_CreateDirectoryHelper(m_Folder.m_Path);
			m_Log.f_Clear();
			f_MakeDatabase();
		}

		// Whether the worker's log shows that a copy has begun (read from the framework log, which the main log
		// file receives too).
		bool f_CopyBegun()
		{
			auto Messages = m_Log.f_Messages();
			return std::find(Messages.begin(), Messages.end(), "Database backup starting.") != Messages.end();
		}

		static std::vector<CSmtpSink::CDecoded> fs_MailsWithSubject(CSmtpSink &_Sink, std::string const &_Part)
		{
			std::vector<CSmtpSink::CDecoded> Mails;
			for (auto const &Mail : _Sink.f_Mails())
			{
				CSmtpSink::CDecoded Decoded = CSmtpSink::fs_Decode(Mail);
				if (Decoded.m_Subject.find(_Part) != std::string::npos)
					Mails.push_back(Decoded);
			}
			return Mails;
		}

		CScratchFolder m_Folder;
		CLogCapture m_Log;
		CKXBackupService_ServiceInternal *m_pWorker = nullptr;
	};

	// The HTML part of a mail, decoded.
	std::string fg_HtmlPart(std::string const &_Mail)
	{
		size_t Part = _Mail.find("Content-Type: text/html");
		if (Part == std::string::npos)
			return std::string();
		size_t Start = _Mail.find("\r\n\r\n", Part);
		size_t End = _Mail.find("\r\n--", Start);
		std::string Base64;
		for (char Character : _Mail.substr(Start + 4, End - Start - 4))
		{
			if (Character != '\r' && Character != '\n')
				Base64 += Character;
		}
		auto Bytes = NDataProcessing::fg_DecodeBase64(NStr::CStr(Base64.c_str()));
		return std::string(reinterpret_cast<char const *>(Bytes.f_GetArray()), size_t(Bytes.f_GetLen()));
	}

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

namespace
{
	// Runs that fail, each as the administrator sees it: the lines in the main log, the mails and the folders left.
	class CFailedRunTest : public CBackupServiceWorkerTest
	{
	protected:
		enum EFolder
		{
			EFolder_None,
			EFolder_InProgress,
		};
		struct CCase
		{
			char const *m_pName;
			// Prepares the files and the faults of the row, answers the target's keys.
			std::function<std::map<std::string, std::string>(NBackupServiceTest::CContainerFaults &)> m_fSetup;
			// Each appears in the main log, in this order.
			std::vector<std::string> m_Lines;
			bool m_bFailedLine;           // "Database backup failed."
			bool m_bErrorMail;            // the tick's error report
			EFolder m_Folder;
			bool m_bStopWhenHeld = false; // the worker is stopped once the copy is held
		};

		~CFailedRunTest() override
		{
			f_ReleaseHeld();
		}

		// A drive on another volume than the scratch folder's (Wine has C: and Z:); empty when there is none.
		std::string f_FindOtherDrive()
		{
			NStr::CWStr const Own = CVolumeShadowCopyManager::fs_GetUniqueVolumeName(m_Folder.m_Path);
			DWORD const Drives = GetLogicalDrives();
			for (char Letter = 'C'; Letter <= 'Z'; ++Letter)
			{
				if (!(Drives & (1u << (Letter - 'A'))))
					continue;
				std::string const Root = std::string(1, Letter) + ":/";
				try
				{
					if (!(CVolumeShadowCopyManager::fs_GetUniqueVolumeName(NStr::CStr(Root.c_str())) == Own))
						return Root;
				}
				catch (NException::CException const &)
				{
				}
			}
			return std::string();
		}

		// Runs that end before anything is copied.
		std::vector<CCase> f_CasesBeforeTheCopy(std::string const &_OtherDrive)
		{
			using CKeys = std::map<std::string, std::string>;
			return {
				{"volumes differ", [_OtherDrive](auto &) -> CKeys { return {{"TransactionLogPath", _OtherDrive + "Db.log"}}; },
					{"(   Error) : The Database (" + f_Path("Data/Db") + ") and Transaction Log (" + _OtherDrive +
						"Db.log) is on different volumes, this is not supported.\r\n"},
					true, false, EFolder_None},
				{"snapshot without exposed root",
					[this](auto &) -> CKeys
					{
						// A directory of that name that is no snapshot and cannot be removed.
						fg_MakeDirectory(m_Folder.f_Path("Data/ShadowCopy"), {{"Keep", "mine"}});
						return {};
					},
					{"(   Error) : Failed to delete mount point path " + f_Path("Data/ShadowCopy") + ": "}, true, false, EFolder_None},
				{"destination not creatable", [this](auto &) -> CKeys { return {{"Destination", f_Path("Data/Db.log/Backups")}}; },
					{"(   Error) : Failed to create backup destination directory " + f_Path("Data/Db.log/Backups") + "/"}, true, false, EFolder_None},
				{"transaction log not copyable",
					[this](auto &) -> CKeys
					{
						fg_MakeDirectory(m_Folder.f_Path("Data/Log"), {{"x", "a directory is no file to copy"}});
						return {{"TransactionLogPath", f_Path("Data/Log")}};
					},
					{"(   Error) : Failed to copy transaction log file from " + f_Path("Data/ShadowCopy/"), "/Data/Log to " + f_Path("Backups") + "/"},
					true, false, EFolder_None},
				{"store not openable",
					[this](auto &) -> CKeys
					{
						NFile::CFile::fs_WriteStringToFile(m_Folder.f_Path("Data/Db.vrx"), fg_Str("VRXFS" + std::string(200, 'x')), false);
						return {{"DatabasePath", f_Path("Data/Db.vrx")}};
					},
					{"(   Error) : Unable to read database " + f_Path("Data/ShadowCopy/"), "/Data/Db.vrx\r\n"}, true, false, EFolder_None},
			};
		}

		// Runs that fail or stop while the database is copied.
		std::vector<CCase> f_CasesInTheCopy()
		{
			using CKeys = std::map<std::string, std::string>;
			using NBackupServiceTest::CContainerFaults;
			return {
				{"disk full when the container is flushed",
					[this](CContainerFaults &_Faults) -> CKeys
					{
						f_OnFlushInCopy(_Faults, [] { CContainerFaults::fs_ThrowDiskFull(); });
						return {};
					},
					{"(    Info) : Database backup starting.\r\n", "(   Error) : Failed to write backup database " + f_Path("Backups") + "/"}, true, false,
					EFolder_None},
				{"copy throwing midway",
					[this](CContainerFaults &_Faults) -> CKeys
					{
						_Faults.m_fOnWrite = [this](mint _nWritten)
						{
							if (f_CopyBegun() && _nWritten > 100000)
								CContainerFaults::fs_ThrowDiskFull();
						};
						return {};
					},
					{"(    Info) : Database backup starting.\r\n", ": An exception occurred during processing. The Error(s) was:\n\n"}, false, true,
					EFolder_None},
				{"incomplete folder not deletable",
					[this](CContainerFaults &_Faults) -> CKeys
					{
						f_OnFlushInCopy(_Faults, [this] { f_HoldAFileOfTheFolder(); });
						return {};
					},
					{"(   Error) : Failed to write backup database ", "(   Error) : Failed to delete incomplete backup directory " + f_Path("Backups") + "/"},
					true, false, EFolder_InProgress},
				{"stop during the copy",
					[this](CContainerFaults &_Faults) -> CKeys
					{
						// The copy waits inside a write until the worker is asked to stop.
						_Faults.m_fOnWrite = [this](mint)
						{
							if (m_bCopyHeld || !f_CopyBegun())
								return;
							m_bCopyHeld = true;
							fg_WaitFor([&] { return m_pWorker->f_GetState() == NThread::CThread::mc_State_StopRequested; });
						};
						return {};
					},
					{"(    Info) : Database backup starting.\r\n", "(    Info) : Database backup aborted after "}, false, false, EFolder_None, true},
			};
		}

		// _fFault runs at each flush of the container once the copy has begun.
		void f_OnFlushInCopy(NBackupServiceTest::CContainerFaults &_Faults, std::function<void()> _fFault)
		{
			_Faults.m_fOnFlush = [this, _fFault]
			{
				if (f_CopyBegun())
					_fFault();
			};
		}

		// Something holds a file of the folder open, without leave to delete it, and the flush fails (again at the
		// engine's detach, which flushes once more).
		void f_HoldAFileOfTheFolder()
		{
			if (m_hHeld != INVALID_HANDLE_VALUE)
				NBackupServiceTest::CContainerFaults::fs_ThrowDiskFull();
			auto Folders = NBackupServiceTest::fg_BackupFolders(m_Folder.f_Path("Backups"));
			ASSERT_EQ(1u, Folders.size());
			NStr::CWStr Path = NFile::fg_GetWindowsApiPath(m_Folder.f_Path("Backups") + "/" + Folders[0].c_str() + "/TransactionLog");
			m_hHeld = CreateFileW(Path.f_GetStr(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
			NBackupServiceTest::CContainerFaults::fs_ThrowDiskFull();
		}

		void f_ReleaseHeld()
		{
			if (m_hHeld == INVALID_HANDLE_VALUE)
				return;
			CloseHandle(m_hHeld);
			m_hHeld = INVALID_HANDLE_VALUE;
		}

		// Runs the case's backup at start and checks what the administrator sees.
		void f_ExpectFailedRun(CCase const &_Case)
		{
			f_StartCase();
			CSmtpSink Sink;
			ASSERT_TRUE(Sink.f_IsListening());
			NBackupServiceTest::CContainerFaults Faults;
			f_WriteTargetSettings(Sink, _Case.m_fSetup(Faults));
			std::int32_t OnStartPending = -1;
			m_bCopyHeld = false;
			std::string Log = f_RunWorker(
				[&](CKXBackupService_ServiceInternal &_Worker)
				{
					if (_Case.m_bStopWhenHeld ? !m_bCopyHeld.load() : fs_MailsWithSubject(Sink, "Startup Report").empty())
						return false;
					OnStartPending = _Worker.f_GetSchedule().m_Targets[0].m_bBackupOnStartPending;
					return true;
				},
				&Faults);
			f_ReleaseHeld();

			size_t Position = 0;
			for (auto const &Line : _Case.m_Lines)
			{
				size_t Found = Log.find(Line, Position);
				EXPECT_NE(std::string::npos, Found) << _Case.m_pName << ": out of order: " << Line;
				Position = Found == std::string::npos ? Position : Found;
			}
			EXPECT_EQ(_Case.m_bFailedLine ? 1u : 0u, fg_Count(Log, "(   Error) : Database backup failed.\r\n")) << _Case.m_pName << "\n" << Log;
			EXPECT_EQ(0u, fg_Count(Log, "Database backup completed.")) << _Case.m_pName << "\n" << Log;
			// Every row's database is there: the run must stop at the row's own failure, not look elsewhere.
			EXPECT_EQ(0u, fg_Count(Log, "No Zentaro database was found")) << _Case.m_pName << "\n" << Log;
			EXPECT_EQ(_Case.m_bErrorMail ? 1u : 0u, fs_MailsWithSubject(Sink, "Error Report").size()) << _Case.m_pName;
			// A failed start leaves its flag for the run that succeeds.
			EXPECT_EQ(1, OnStartPending) << _Case.m_pName;
			f_ExpectFolder(_Case, Log);
		}

		void f_ExpectFolder(CCase const &_Case, std::string const &_Log)
		{
			auto Folders = NBackupServiceTest::fg_BackupFolders(m_Folder.f_Path("Backups"));
			if (_Case.m_Folder == EFolder_None)
			{
				EXPECT_TRUE(Folders.empty()) << _Case.m_pName << ": " << ::testing::PrintToString(Folders) << "\n" << _Log;
				return;
			}
			ASSERT_EQ(1u, Folders.size()) << _Case.m_pName;
			EXPECT_TRUE(std::regex_match(Folders[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.\d{3}\.VersionControl\.InProgress)"))) << Folders[0];
		}

		HANDLE m_hHeld = INVALID_HANDLE_VALUE;
		std::atomic<bool> m_bCopyHeld{false};
	};
}

TEST_F(CFailedRunTest, FailedRunsAsTheAdministratorSeesThem)
{
	std::string const OtherDrive = f_FindOtherDrive();
	ASSERT_FALSE(OtherDrive.empty());
	for (CCase const &Case : f_CasesBeforeTheCopy(OtherDrive))
	{
		f_ExpectFailedRun(Case);
		ASSERT_FALSE(HasFatalFailure()) << Case.m_pName;
	}
	for (CCase const &Case : f_CasesInTheCopy())
	{
		f_ExpectFailedRun(Case);
		ASSERT_FALSE(HasFatalFailure()) << Case.m_pName;
	}
}

TEST_F(CBackupServiceWorkerTest, SuccessfulStartClearsTheFlagAndReportsProgress)
{
	f_MakeDatabase();
	CSmtpSink Sink;
	ASSERT_TRUE(Sink.f_IsListening());
	f_WriteTargetSettings(Sink, {{"LogIntervalSeconds", "1"}});
	// The copy is held inside the container's writes until more than the interval has passed on the clock.
	NBackupServiceTest::CContainerFaults Faults;
	bool bHeld = false;
	Faults.m_fOnWrite = [&](mint)
	{
		if (bHeld || !f_CopyBegun())
			return;
		bHeld = true;
		NTime::CTime const Until = NTime::fg_GetClock().f_GetTime() + NTime::CTime::fs_FromSecondsDouble(1.5);
		while (NTime::fg_GetClock().f_GetTime() < Until)
			Sleep(20);
	};
	std::int32_t OnStartPending = -1;
	std::string Log = f_RunWorker(
		[&](CKXBackupService_ServiceInternal &_Worker)
		{
			if (fs_MailsWithSubject(Sink, "Startup Report").empty())
				return false;
			OnStartPending = _Worker.f_GetSchedule().m_Targets[0].m_bBackupOnStartPending;
			return true;
		},
		&Faults);
	EXPECT_TRUE(bHeld);
	EXPECT_EQ(0, OnStartPending);
	EXPECT_TRUE(std::regex_search(Log, std::regex(R"(\(    Info\) : Database backup progress: [0-9,. ]+ bytes\r\n)"))) << Log;
	size_t Progress = Log.find("Database backup progress:");
	size_t Completed = Log.find("(    Info) : Database backup completed.");
	EXPECT_NE(std::string::npos, Completed) << Log;
	EXPECT_LT(Progress, Completed);
	auto Folders = NBackupServiceTest::fg_BackupFolders(m_Folder.f_Path("Backups"));
	ASSERT_EQ(1u, Folders.size());
	EXPECT_TRUE(std::regex_match(Folders[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.\d{3}\.VersionControl)"))) << Folders[0];
}

TEST_F(CBackupServiceWorkerTest, TickErrorIsMailedAndTheWorkerGoesOn)
{
	struct CCase
	{
		char const *m_pName;
		std::function<void()> m_fThrow;
		std::string m_Error;
	};
	CCase const Cases[] = {
		{"file error", [] { NBackupServiceTest::CContainerFaults::fs_ThrowDiskFull(); },
			"Windows returned an error from WriteFile(Database): There is not enough space on the disk."},
		// Not of the framework's family: it once ended the worker.
		{"standard error", [] { throw std::length_error("vector too long"); }, "vector too long"},
	};
	for (CCase const &Case : Cases)
	{
		f_StartCase();
		CSmtpSink Sink;
		ASSERT_TRUE(Sink.f_IsListening());
		// Every copy fails midway; ticks pause 0.12 s after each error.
		f_WriteTargetSettings(Sink, {}, "0.002");
		NBackupServiceTest::CContainerFaults Faults;
		Faults.m_fOnWrite = [&](mint)
		{
			if (f_CopyBegun())
				Case.m_fThrow();
		};
		std::string Log = f_RunWorker([&](CKXBackupService_ServiceInternal &) { return fs_MailsWithSubject(Sink, "Error Report").size() >= 3; }, &Faults);

		// The first error comes from the start, the later ones from ticks.
		std::vector<std::string> Mails;
		for (auto const &Mail : Sink.f_Mails())
		{
			if (CSmtpSink::fs_Decode(Mail).m_Subject.find("Error Report") != std::string::npos)
				Mails.push_back(Mail);
		}
		ASSERT_GE(Mails.size(), 3u) << Case.m_pName << "\n" << Log;
		CSmtpSink::CDecoded Decoded = CSmtpSink::fs_Decode(Mails[2]);
		EXPECT_EQ("Zentaro BackupService Integration Error Report", Decoded.m_Subject) << Case.m_pName;
		EXPECT_EQ("An exception occurred during processing. The Error(s) was:\n\n" + Case.m_Error + "\n\n", Decoded.m_Text) << Case.m_pName;
		std::string const Html = fg_HtmlPart(Mails[2]);
		EXPECT_EQ(1u, fg_Count(Html, "<p>")) << Html;
		EXPECT_NE(std::string::npos, Html.find("<p><font size=\"2\" face=\"Verdana\" color=\"#448844\">\r\n"
			"An exception occurred during processing. The Error(s) was:<br>\r\n<br>\r\n")) << Html;
		EXPECT_NE(std::string::npos, Log.find(": An exception occurred during processing. The Error(s) was:\n\n" + Case.m_Error + "\n\r\n")) << Log;
		EXPECT_TRUE(NBackupServiceTest::fg_BackupFolders(m_Folder.f_Path("Backups")).empty()) << Case.m_pName;
	}
}

TEST_F(CBackupServiceWorkerTest, UnusableReportAddressIsWarnedAboutAndBackupsGoOn)
{
	f_MakeDatabase();
	CSmtpSink Sink;
	ASSERT_TRUE(Sink.f_IsListening());
	f_WriteTargetSettings(Sink, {});
	// An address that cannot be put into a command.
	std::string Settings = fg_Std(NFile::CFile::fs_ReadStringFromFile(m_Folder.f_Path("BackupServiceSettings")));
	Settings.replace(Settings.find("admin@example.com"), 17, "admin>@example.com");
	f_WriteSettings(Settings);
	// The start-up report follows the backup at start.
	std::string Log = f_RunWorker(
		[&](CKXBackupService_ServiceInternal &)
		{
			auto Messages = m_Log.f_Messages();
			return std::any_of(Messages.begin(), Messages.end(), [](std::string const &_Message) { return _Message.find("Database backup completed.") == 0; });
		});
	// The address never reaches the mail client: the settings put it aside with a Warning, and no report goes out.
	EXPECT_EQ(1u, fg_Count(Log, "EmailSendAdminEmailsTo \"admin>@example.com\" holds an angle bracket")) << Log;
	EXPECT_EQ(0u, fg_Count(Log, "Report mail not sent")) << Log;
	EXPECT_EQ(1u, fg_Count(Log, "Database backup completed.")) << Log;
	EXPECT_TRUE(Sink.f_Mails().empty());
}

TEST_F(CBackupServiceWorkerTest, DatabaseOnA300CharacterPathIsBackedUp)
{
	std::string Directory = "Data";
	while (f_Path(Directory.c_str()).size() < 300 - 3)
		Directory += "/Long directory name " + std::string(30, char('a' + Directory.size() % 26));
	std::string const Database = f_Path(Directory.c_str()) + "/Db";
	ASSERT_GE(Database.size(), 300u);
	fg_MakeDirectory(fg_Str(Database), {{"a.txt", "alpha"}, {"Dir/b.txt", "beta"}});
	NFile::CFile::fs_WriteStringToFile(fg_Str(Database + ".log"), "log bytes", false);
	CSmtpSink Sink;
	ASSERT_TRUE(Sink.f_IsListening());
	f_WriteTargetSettings(Sink, {{"DatabasePath", Database}, {"TransactionLogPath", Database + ".log"}});
	std::string Log = f_RunWorker([&](CKXBackupService_ServiceInternal &) { return !fs_MailsWithSubject(Sink, "Startup Report").empty(); });

	EXPECT_EQ(std::string::npos, Log.find("No Zentaro database was found")) << Log;
	EXPECT_EQ(0u, fg_Count(Log, "Database backup failed.")) << Log;
	EXPECT_EQ(1u, fg_Count(Log, "(    Info) : Database backup completed.")) << Log;
	auto Folders = NBackupServiceTest::fg_BackupFolders(m_Folder.f_Path("Backups"));
	ASSERT_EQ(1u, Folders.size());
	NStr::CStr const Folder = m_Folder.f_Path("Backups") + "/" + Folders[0].c_str();
	EXPECT_EQ("log bytes", fg_Std(NFile::CFile::fs_ReadStringFromFile(Folder + "/TransactionLog", true)));
	std::string Raw = fg_Std(NFile::CFile::fs_ReadStringFromFile(Folder + "/Database", true));
	CFiles Found;
	EXPECT_EQ("", NVirtualFSTest::fg_CheckContainer(reinterpret_cast<std::uint8_t const *>(Raw.data()), Raw.size(), &Found));
	EXPECT_EQ((CFiles{{"a.txt", "alpha"}, {"Dir/b.txt", "beta"}}), Found);
}
