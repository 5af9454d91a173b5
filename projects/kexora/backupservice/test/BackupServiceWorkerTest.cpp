// The worker as the application object runs it: settings file, backups from a snapshot, the main log, the
// start-up mail and the stop.
#include "projects/kexora/backupservice/source/BackupServiceWorker.h"

#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/core/source/platform/WindowsError.h"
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
#include <memory>
#include <regex>
#include <string>
#include <vector>

using namespace NStoreTest;
using NBackupServiceTest::CFullVolume;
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
		// _pFaults: what the backups' containers are written through and closed with.
		// _nSettingsReadAttempts: how often a held settings file is tried at the first read.
		template <typename tf_FDone>
		std::string f_RunWorker(tf_FDone &&_fDone, NBackupServiceTest::CContainerFaults *_pFaults = nullptr,
			mint _nSettingsReadAttempts = CKXBackupService_Settings::mc_ReadAttempts)
		{
			auto pReporter = CKXBackupService_Reporter::fs_Create("BackupService", m_Folder.m_Path);
			{
				CKXBackupService_ServiceInternal Worker(pReporter, m_Folder.f_Path("BackupServiceSettings"), m_Folder.f_Path("Translations/"),
					_pFaults ? _pFaults->f_Seams() : CKXBackupService_ContainerSeams());
				m_pWorker = &Worker;
				Worker.f_SetSettingsReadAttempts(_nSettingsReadAttempts);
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

	// The entries of a log: each ends with CR LF.
	std::vector<std::string> fg_Entries(std::string const &_Log)
	{
		std::vector<std::string> Entries;
		for (size_t Start = 0, End; (End = _Log.find("\r\n", Start)) != std::string::npos; Start = End + 2)
			Entries.push_back(_Log.substr(Start, End - Start));
		return Entries;
	}

	// Denies everyone the adding of files to an existing folder; every other right stays, so that it can be deleted.
	bool fg_DenyAddingFiles(NStr::CStr const &_Folder)
	{
		SID_IDENTIFIER_AUTHORITY World = SECURITY_WORLD_SID_AUTHORITY;
		PSID pEveryone = nullptr;
		if (!AllocateAndInitializeSid(&World, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &pEveryone))
			return false;
		std::vector<std::uint8_t> AclBytes(256);
		ACL *pAcl = reinterpret_cast<ACL *>(AclBytes.data());
		SECURITY_DESCRIPTOR Descriptor;
		bool const bDone = InitializeAcl(pAcl, DWORD(AclBytes.size()), ACL_REVISION) && AddAccessDeniedAce(pAcl, ACL_REVISION, FILE_ADD_FILE, pEveryone) &&
			AddAccessAllowedAce(pAcl, ACL_REVISION, FILE_ALL_ACCESS, pEveryone) && InitializeSecurityDescriptor(&Descriptor, SECURITY_DESCRIPTOR_REVISION) &&
			SetSecurityDescriptorDacl(&Descriptor, TRUE, pAcl, FALSE) &&
			SetFileSecurityW(NFile::fg_GetWindowsApiPath(_Folder).f_GetStr(), DACL_SECURITY_INFORMATION, &Descriptor);
		FreeSid(pEveryone);
		return bDone;
	}

	// A start that waits (refused by the settings file's lock, or kept from the file by another program) tries again
	// every second and needs no backup for it: the bound for seeing it go on leaves room for a loaded machine, and ends
	// a start that never goes on in seconds, not after a backup's ten minutes.
	constexpr ULONGLONG mc_StartRetryBoundMilliseconds = 20000;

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
			// Only the folder of the dated name that something else put there.
			EFolder_Dated,
		};
		struct CCase
		{
			char const *m_pName;
			// Prepares the files and the faults of the row, answers the target's keys.
			std::function<std::map<std::string, std::string>(NBackupServiceTest::CContainerFaults &)> m_fSetup;
			// Each appears in the main log, in this order.
			std::vector<std::string> m_Lines;
			bool m_bFailedLine;           // "Database backup failed."
			bool m_bWriteFailure;         // the backup could not be put on disk: the failure's line is mailed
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
				// The system's reason for the refused owner file reaches the log, not only that it was refused.
				{"owner file refused",
					[this](auto &) -> CKeys
					{
						// A destination in which no one may add a file.
						NSys::NFile::fg_CreateDirectoryHelper(m_Folder.f_Path("Locked"));
						EXPECT_TRUE(fg_DenyAddingFiles(m_Folder.f_Path("Locked")));
						return {{"Destination", f_Path("Locked")}};
					},
					{"(   Error) : Failed to create backup destination directory " + f_Path("Locked") + "/",
						".VersionControl.InProgress, error reported was: The owner file " + f_Path("Locked") + "/",
						".VersionControl.InProgress.Owner cannot be created: " + fg_Std(NSys::fg_GetWindowsErrorText(ERROR_ACCESS_DENIED)) + "\r\n"},
					true, false, EFolder_None},
				{"transaction log not copyable",
					[this](auto &) -> CKeys
					{
						fg_MakeDirectory(m_Folder.f_Path("Data/Log"), {{"x", "a directory is no file to copy"}});
						return {{"TransactionLogPath", f_Path("Data/Log")}};
					},
					{"(   Error) : Failed to copy transaction log file from " + f_Path("Data/ShadowCopy/"), "/Data/Log to " + f_Path("Backups") + "/"},
					true, false, EFolder_None},
				{"volume full when the transaction log is copied",
					[](NBackupServiceTest::CContainerFaults &_Faults) -> CKeys
					{
						_Faults.m_pFullVolume = std::make_unique<CFullVolume>(
							[](std::wstring const &_Path) { return CFullVolume::fs_IsFile(_Path, L"TransactionLog"); }, false);
						return {};
					},
					{"(   Error) : Failed to copy transaction log file from " + f_Path("Data/ShadowCopy/"),
						"/Data/Db.log to " + f_Path("Backups") + "/", ".VersionControl.InProgress/TransactionLog, error reported was: Windows returned an error from WriteFile(",
						" bytes free on the volume)\r\n"},
					true, true, EFolder_None},
				{"store not openable",
					[this](auto &) -> CKeys
					{
						NFile::CFile::fs_WriteStringToFile(m_Folder.f_Path("Data/Db.vrx"), fg_Str("VRXFS" + std::string(200, 'x')), false);
						return {{"DatabasePath", f_Path("Data/Db.vrx")}};
					},
					{"(   Error) : Unable to read database " + f_Path("Data/ShadowCopy/"), "/Data/Db.vrx\r\n"}, true, false, EFolder_None},
			};
		}

		// Runs that fail or stop while the database is copied: a write can fail at each step that puts the backup
		// on disk (the data, the flush, the close, the dated name).
		std::vector<CCase> f_CasesInTheCopy()
		{
			using CKeys = std::map<std::string, std::string>;
			using NBackupServiceTest::CContainerFaults;
			std::string const Starting = "(    Info) : Database backup starting.\r\n";
			std::string const WriteLine = "(   Error) : Failed to write backup database " + f_Path("Backups") + "/";
			std::string const DiskFull = ".VersionControl.InProgress/Database, error reported was: Windows returned an error from WriteFile(Database): "
										 "There is not enough space on the disk. (";
			return {
				{"disk full while a data block is written",
					[this](CContainerFaults &_Faults) -> CKeys
					{
						_Faults.m_fOnWrite = [this](mint _nWritten)
						{
							if (f_CopyBegun() && _nWritten > 100000)
								CContainerFaults::fs_ThrowDiskFull();
						};
						return {};
					},
					{Starting, WriteLine, DiskFull}, true, true, EFolder_None},
				// The system's own answers to a full volume under the container's file, as the file layer gets them.
				{"volume full under the container: a write taken in part", [this](CContainerFaults &_Faults) { return f_FillTheVolume(_Faults, true); },
					{Starting, WriteLine, ".VersionControl.InProgress/Database, error reported was: Not all bytes were written ("}, true, true, EFolder_None},
				{"volume full under the container: a write refused", [this](CContainerFaults &_Faults) { return f_FillTheVolume(_Faults, false); },
					{Starting, WriteLine, ".VersionControl.InProgress/Database, error reported was: Windows returned an error from WriteFile(",
						"Database): ", " bytes free on the volume)\r\n"},
					true, true, EFolder_None},
				{"a part taken from the folder before it was finished",
					[this](CContainerFaults &_Faults) -> CKeys
					{
						f_OnFlushInCopy(_Faults, [this] { f_TakeTheTransactionLog(); });
						return {};
					},
					{Starting, "(   Error) : Backup directory " + f_Path("Backups") + "/",
						".VersionControl.InProgress lost its TransactionLog before the backup was finished: the backup is not kept\r\n"},
					true, true, EFolder_None},
				{"disk full when the container is flushed",
					[this](CContainerFaults &_Faults) -> CKeys
					{
						f_OnFlushInCopy(_Faults, [] { CContainerFaults::fs_ThrowDiskFull(); });
						return {};
					},
					{Starting, WriteLine, DiskFull}, true, true, EFolder_None},
				{"close of the container refused",
					[](CContainerFaults &_Faults) -> CKeys
					{
						_Faults.m_fOnClose = [] { CContainerFaults::fs_ThrowDiskFull(); };
						return {};
					},
					{Starting, WriteLine, DiskFull}, true, true, EFolder_None},
				{"dated name taken meanwhile",
					[this](CContainerFaults &_Faults) -> CKeys
					{
						f_OnFlushInCopy(_Faults, [this] { f_TakeTheDatedName(); });
						return {};
					},
					{Starting, "(   Error) : Failed to rename backup directory " + f_Path("Backups") + "/",
						".VersionControl.InProgress to " + f_Path("Backups") + "/", ", error reported was: "},
					true, true, EFolder_Dated},
				{"incomplete folder not deletable",
					[this](CContainerFaults &_Faults) -> CKeys
					{
						f_OnFlushInCopy(_Faults, [this] { f_HoldAFileOfTheFolder(); });
						return {};
					},
					{WriteLine, DiskFull, "(   Error) : Failed to delete incomplete backup directory " + f_Path("Backups") + "/"}, true, true,
					EFolder_InProgress},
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
					{Starting, "(    Info) : Database backup aborted after "}, false, false, EFolder_None, true},
				{"stop during the transaction log's copy",
					[this](CContainerFaults &_Faults) -> CKeys
					{
						// The copy waits inside the system's write of the log until the worker is asked to stop; the
						// volume never runs full.
						_Faults.m_pFullVolume = std::make_unique<CFullVolume>(
							[this](std::wstring const &_Path)
							{
								if (m_bCopyHeld || !CFullVolume::fs_IsFile(_Path, L"TransactionLog"))
									return false;
								m_bCopyHeld = true;
								fg_WaitFor([&] { return m_pWorker->f_GetState() == NThread::CThread::mc_State_StopRequested; });
								return false;
							},
							false);
						return {};
					},
					{"(    Info) : Transaction log copy aborted after 9 bytes copied.\r\n"}, false, false, EFolder_None, true},
			};
		}

		// The container's file meets a full volume once the copy has begun.
		std::map<std::string, std::string> f_FillTheVolume(NBackupServiceTest::CContainerFaults &_Faults, bool _bShortWrite)
		{
			_Faults.m_pFullVolume = std::make_unique<CFullVolume>(
				[this](std::wstring const &_Path) { return CFullVolume::fs_IsFile(_Path, L"Database") && f_CopyBegun(); }, _bShortWrite);
			return {};
		}

		// Something that took the folder for a leftover deletes what it can of it.
		void f_TakeTheTransactionLog()
		{
			auto Folders = NBackupServiceTest::fg_BackupFolders(m_Folder.f_Path("Backups"));
			ASSERT_EQ(1u, Folders.size());
			NStr::CStr const Part = m_Folder.f_Path("Backups") + "/" + Folders[0].c_str() + "/TransactionLog";
			if (NSys::NFile::fg_Exists(Part, NFile::EFileAttrib_File))
				NSys::NFile::fg_Delete(Part);
		}

		// Something else puts a folder of the run's dated name there while the container is written.
		void f_TakeTheDatedName()
		{
			auto Folders = NBackupServiceTest::fg_BackupFolders(m_Folder.f_Path("Backups"));
			if (Folders.size() != 1)
				return;
			std::string const Dated = Folders[0].substr(0, Folders[0].size() - std::string(mc_BackupInProgressSuffix).size());
			fg_MakeDirectory(m_Folder.f_Path("Backups") + "/" + Dated.c_str(), {{"x.txt", "not ours"}});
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
			CSeen Seen;
			Seen.m_Before = NTime::fg_GetClock().f_GetTime();
			m_bCopyHeld = false;
			std::string Log = f_RunWorker(
				[&](CKXBackupService_ServiceInternal &_Worker)
				{
					if (_Case.m_bStopWhenHeld ? !m_bCopyHeld.load() : fs_MailsWithSubject(Sink, "Startup Report").empty())
						return false;
					Seen.m_After = NTime::fg_GetClock().f_GetTime();
					auto const &Schedule = _Worker.f_GetSchedule();
					Seen.m_OnStartPending = Schedule.m_Targets[0].m_bBackupOnStartPending;
					Seen.m_NextRun = Schedule.m_Targets[0].m_NextRun;
					Seen.m_bSuspended = Schedule.m_SuspendedUntil.f_IsValid();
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
			// One time-stamped line per entry (the system's reasons may come in several lines).
			for (auto const &Entry : fg_Entries(Log))
				EXPECT_TRUE(std::regex_search(Entry, std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}: )"))) << _Case.m_pName << ": " << Entry;
			f_ExpectMail(_Case, Sink, Log);
			// A failed start leaves its flag for the run that succeeds.
			EXPECT_EQ(1, Seen.m_OnStartPending) << _Case.m_pName;
			if (_Case.m_bFailedLine)
				f_ExpectRetry(_Case, Seen);
			f_ExpectFolder(_Case, Log);
		}

		// What the worker's schedule held once the start had passed.
		struct CSeen
		{
			NTime::CTime m_Before;
			NTime::CTime m_After;
			std::int32_t m_OnStartPending = -1;
			NTime::CTime m_NextRun;
			bool m_bSuspended = true;
		};

		// A failed run, whatever its reason, is tried again after BackupIntervalRetryMinutes; ticks go on.
		void f_ExpectRetry(CCase const &_Case, CSeen const &_Seen)
		{
			NTime::CTime const Retry = NTime::CTime::fs_Seconds(mc_RetryMinutes * 60);
			EXPECT_FALSE(_Seen.m_bSuspended) << _Case.m_pName;
			EXPECT_FALSE(_Seen.m_NextRun < _Seen.m_Before + Retry) << _Case.m_pName;
			EXPECT_FALSE(_Seen.m_After + Retry < _Seen.m_NextRun) << _Case.m_pName;
		}

		// A backup that could not be put on disk is mailed with its line of the log; other failed runs are not.
		void f_ExpectMail(CCase const &_Case, CSmtpSink &_Sink, std::string const &_Log)
		{
			auto const Mails = fs_MailsWithSubject(_Sink, "Error Report");
			if (!_Case.m_bWriteFailure)
			{
				EXPECT_TRUE(Mails.empty()) << _Case.m_pName;
				return;
			}
			std::smatch Match;
			ASSERT_TRUE(std::regex_search(_Log, Match,
				std::regex(R"(\(   Error\) : ((?:Failed to write backup database|Failed to rename backup directory|Failed to copy transaction log file from) [^\r\n]*, error reported was: [^\r\n]+ \([0-9]+ bytes free on the volume\)|Backup directory [^\r\n]+ lost its [^\r\n]+ before the backup was finished: the backup is not kept)\r\n)")))
				<< _Case.m_pName << "\n" << _Log;
			ASSERT_EQ(1u, Mails.size()) << _Case.m_pName;
			EXPECT_EQ("Zentaro BackupService Integration Error Report", Mails[0].m_Subject) << _Case.m_pName;
			EXPECT_EQ("An exception occurred during processing. The Error(s) was:\n\n" + Match[1].str() + "\n\n", Mails[0].m_Text) << _Case.m_pName;
		}

		void f_ExpectFolder(CCase const &_Case, std::string const &_Log)
		{
			auto Folders = NBackupServiceTest::fg_BackupFolders(m_Folder.f_Path("Backups"));
			if (_Case.m_Folder == EFolder_None)
			{
				EXPECT_TRUE(Folders.empty()) << _Case.m_pName << ": " << ::testing::PrintToString(Folders) << "\n" << _Log;
				return;
			}
			ASSERT_EQ(1u, Folders.size()) << _Case.m_pName << ": " << ::testing::PrintToString(Folders);
			char const *pPattern = _Case.m_Folder == EFolder_Dated ? R"(\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.\d{3}\.VersionControl)"
																   : R"(\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.\d{3}\.VersionControl\.InProgress)";
			EXPECT_TRUE(std::regex_match(Folders[0], std::regex(pPattern))) << _Case.m_pName << ": " << Folders[0];
		}

		// The default of BackupIntervalRetryMinutes, which the rows' settings leave.
		static constexpr std::int64_t mc_RetryMinutes = 60;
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
		std::map<std::string, std::string> m_Keys;
		// Thrown by each write of the container once the copy has begun (none: nothing thrown).
		std::function<void()> m_fThrow;
		// The error's text begins so.
		std::string m_Error;
	};
	CCase const Cases[] = {
		// A drive that does not exist: its volume cannot be named.
		{"framework error", {{"DatabasePath", "Q:/Data/Db"}, {"TransactionLogPath", "Q:/Data/Db.log"}}, nullptr, "Could not find the volume of Q:/Data: "},
		// Not of the framework's family: it once ended the worker.
		{"standard error", {}, [] { throw std::length_error("vector too long"); }, "vector too long"},
	};
	std::string const Head = "An exception occurred during processing. The Error(s) was:\n\n";
	for (CCase const &Case : Cases)
	{
		f_StartCase();
		CSmtpSink Sink;
		ASSERT_TRUE(Sink.f_IsListening());
		// Every run fails; ticks pause 0.12 s after each error.
		f_WriteTargetSettings(Sink, Case.m_Keys, "0.002");
		NBackupServiceTest::CContainerFaults Faults;
		Faults.m_fOnWrite = [&](mint)
		{
			if (Case.m_fThrow && f_CopyBegun())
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
		ASSERT_EQ(0u, Decoded.m_Text.find(Head + Case.m_Error)) << Case.m_pName << ": " << Decoded.m_Text;
		ASSERT_EQ(Decoded.m_Text.size() - 2, Decoded.m_Text.rfind("\n\n")) << Case.m_pName << ": " << Decoded.m_Text;
		std::string const Error = Decoded.m_Text.substr(Head.size(), Decoded.m_Text.size() - Head.size() - 2);
		std::string const Html = fg_HtmlPart(Mails[2]);
		EXPECT_EQ(1u, fg_Count(Html, "<p>")) << Html;
		EXPECT_NE(std::string::npos, Html.find("<p><font size=\"2\" face=\"Verdana\" color=\"#448844\">\r\n"
			"An exception occurred during processing. The Error(s) was:<br>\r\n<br>\r\n")) << Html;
		EXPECT_NE(std::string::npos, Log.find(": " + Head + Error + "\n\r\n")) << Log;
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

TEST_F(CBackupServiceWorkerTest, SpentLimitNamesNoFurtherRun)
{
	f_MakeDatabase();
	CSmtpSink Sink;
	ASSERT_TRUE(Sink.f_IsListening());
	f_WriteTargetSettings(Sink, {{"LimitBackupCount", "1"}});
	std::string Log = f_RunWorker([&](CKXBackupService_ServiceInternal &) { return !fs_MailsWithSubject(Sink, "Startup Report").empty(); });

	size_t const Completed = Log.find("(    Info) : Database backup completed.");
	ASSERT_NE(std::string::npos, Completed) << Log;
	std::string const After = Log.substr(Completed);
	EXPECT_EQ(std::string::npos, After.find("scheduled for")) << Log;
	EXPECT_EQ(1u, fg_Count(After, "(    Info) : Backup of " + f_Path("Data/Db") +
		" reached its LimitBackupCount: no further backup of this database runs until the service is restarted\r\n")) << Log;
}

// Two services added from one program folder (or -RunAsProgram beside the service) read one settings file: only the
// first works on it, the second says in its log which one holds it and waits. Once the first has ended (a restart
// whose previous instance was still ending, or the other service stopped) the second takes over by itself and starts
// as a service that has just started, its start-up backup included; the lock goes with the last.
TEST_F(CBackupServiceWorkerTest, SecondInstanceWaitsForTheFirstAndTakesOverOnceItHasEnded)
{
	f_MakeDatabase();
	CSmtpSink Sink;
	ASSERT_TRUE(Sink.f_IsListening());
	f_WriteTargetSettings(Sink, {});
	NStr::CStr const Settings = m_Folder.f_Path("BackupServiceSettings");
	NStr::CStr const LockPath = Settings + ".lock";
	auto pFirstReporter = CKXBackupService_Reporter::fs_Create("BackupService", m_Folder.f_Path("First"));
	auto pSecondReporter = CKXBackupService_Reporter::fs_Create("BackupService", m_Folder.f_Path("Second"));
	auto fCount = [&](std::string const &_Part)
	{
		size_t Count = 0;
		for (auto const &Message : m_Log.f_Messages())
			Count += Message.find(_Part) != std::string::npos;
		return Count;
	};
	std::string const Refused = "The settings file " + fg_Std(Settings) + " is in use. Another instance of the backup service runs on it (process " +
		std::to_string(GetCurrentProcessId()) + ", started with: " + fg_Std(NSys::fg_GetCommandLineArguments()) +
		"). This instance backs up nothing while the other one runs, and takes over by itself once it has ended; run each service from a "
		"program folder of its own";
	std::string const TakenOver = "The settings file " + fg_Std(Settings) +
		" is no longer in use by another instance: this instance works on it from now on, as a service that has just started";
	{
		CKXBackupService_ServiceInternal Second(pSecondReporter, Settings, m_Folder.f_Path("Translations/"));
		{
			CKXBackupService_ServiceInternal First(pFirstReporter, Settings, m_Folder.f_Path("Translations/"));
			First.f_Start(0x8000);
			ASSERT_TRUE(fg_WaitFor([&] { return fCount("Database backup completed.") == 1; })) << "the first instance's start-up backup";
			Second.f_Start(0x8000);
			ASSERT_TRUE(fg_WaitFor([&] { return fCount(Refused) == 1; }, mc_StartRetryBoundMilliseconds)) << "the second instance's refusal";
			EXPECT_EQ(NThread::CThread::mc_State_Running, Second.f_GetState());
			EXPECT_TRUE(Second.f_GetSchedule().m_Targets.f_IsEmpty());
		}
		ASSERT_TRUE(fg_WaitFor([&] { return fCount(TakenOver) != 0; }, mc_StartRetryBoundMilliseconds)) << "the second instance's take-over";
		EXPECT_TRUE(fg_WaitFor([&] { return fCount("Database backup completed.") == 2; })) << "the second instance's backup after it took over";
		EXPECT_EQ(1u, fCount(TakenOver));
		EXPECT_EQ(1u, fCount(Refused));
		EXPECT_TRUE(NSys::NFile::fg_Exists(LockPath, NFile::EFileAttrib_File));
	}
	// Nothing of the lock stays behind to stop the next start.
	EXPECT_FALSE(NSys::NFile::fg_Exists(LockPath, NFile::EFileAttrib_File | NFile::EFileAttrib_Directory));
	pSecondReporter->f_SyncLogs();
	std::string const Log = f_ReadLogs("Second/Log");
	EXPECT_EQ(1u, fg_Count(Log, "(   Error) : " + Refused + "\r\n")) << Log;
	EXPECT_EQ(1u, fg_Count(Log, "(    Info) : " + TakenOver + "\r\n")) << Log;
	EXPECT_LT(Log.find(TakenOver), Log.rfind("Database backup completed.")) << Log;
}

// -RunAsProgram takes the lock before its worker exists and hands it to the worker: no other instance can take it in
// between, and the worker works on the settings.
TEST_F(CBackupServiceWorkerTest, LockTakenBeforeTheWorkerIsHeldThrough)
{
	f_MakeDatabase();
	CSmtpSink Sink;
	ASSERT_TRUE(Sink.f_IsListening());
	f_WriteTargetSettings(Sink, {{"BackupOnStart", "0"}});
	NStr::CStr const Settings = m_Folder.f_Path("BackupServiceSettings");
	NStr::CStr Refusal;
	ASSERT_TRUE(CKXBackupService_InstanceLock::fs_TakeForThisProcess(Settings, Refusal)) << fg_Std(Refusal);
	// Another instance opens the lock file to write, which the holder does not share.
	HANDLE hOther = CreateFileW(NSys::fg_ToWide(Settings + ".lock").f_GetStr(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE |
		FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
	EXPECT_EQ(INVALID_HANDLE_VALUE, hOther);
	if (hOther != INVALID_HANDLE_VALUE)
		CloseHandle(hOther);
	std::string const Log = f_RunWorker([&](CKXBackupService_ServiceInternal &_Worker) { return !_Worker.f_GetSchedule().m_Targets.f_IsEmpty(); });
	EXPECT_EQ(0u, fg_Count(Log, "is in use")) << Log;
	// The worker took it with it.
	EXPECT_FALSE(NSys::NFile::fg_Exists(Settings + ".lock", NFile::EFileAttrib_File | NFile::EFileAttrib_Directory));
}

// A settings file another program holds past the first read's wait is not a parse error: the log says it could not
// be read, and the worker reads it by itself once it is free and starts. A file that cannot be read for another
// reason (here a folder in its place) ends the worker at once with that reason.
TEST_F(CBackupServiceWorkerTest, SettingsHeldForGoodAreReadOnceFree)
{
	f_MakeDatabase();
	CSmtpSink Sink;
	ASSERT_TRUE(Sink.f_IsListening());
	f_WriteTargetSettings(Sink, {});
	NStr::CStr const Settings = m_Folder.f_Path("BackupServiceSettings");
	HANDLE hHeld = CreateFileW(NSys::fg_ToWide(Settings).f_GetStr(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
	ASSERT_NE(hHeld, INVALID_HANDLE_VALUE);
	std::string const Unreadable = "Settings file " + fg_Std(Settings) + " could not be read: another program holds it (";
	auto fLogged = [&](std::string const &_Part) {
		for (auto const &Message : m_Log.f_Messages())
		{
			if (Message.find(_Part) != std::string::npos)
				return true;
		}
		return false;
	};
	std::string const Read = "Settings file " + fg_Std(Settings) + " was read: the service starts now";
	// Each step of the start is waited for with its own bound; a step not seen ends the run at once.
	std::string const Log = f_RunWorker(
		[&](CKXBackupService_ServiceInternal &_Worker)
		{
			if (hHeld != INVALID_HANDLE_VALUE)
			{
				if (!fg_WaitFor([&] { return fLogged(Unreadable); }, mc_StartRetryBoundMilliseconds))
				{
					ADD_FAILURE() << "the first read's three attempts did not end";
					return true;
				}
				EXPECT_EQ(NThread::CThread::mc_State_Running, _Worker.f_GetState());
				CloseHandle(hHeld);
				hHeld = INVALID_HANDLE_VALUE;
				if (!fg_WaitFor([&] { return fLogged(Read); }, mc_StartRetryBoundMilliseconds))
				{
					ADD_FAILURE() << "the settings file was not read again once free";
					return true;
				}
			}
			return fLogged("Database backup completed.");
		},
		nullptr, 3);
	if (hHeld != INVALID_HANDLE_VALUE)
		CloseHandle(hHeld);
	EXPECT_EQ(1u, fg_Count(Log, "(   Error) : " + Unreadable)) << Log;
	EXPECT_NE(std::string::npos, Log.find("). It is read again by itself once it is free; nothing is backed up until then\r\n")) << Log;
	EXPECT_EQ(1u, fg_Count(Log, "(    Info) : " + Read + "\r\n")) << Log;
	EXPECT_EQ(std::string::npos, Log.find("parsing")) << Log;

	f_StartCase();
	NSys::NFile::fg_CreateDirectoryHelper(Settings);
	std::string const Denied = f_RunWorker(&fs_Finished);
	EXPECT_EQ(1u, fg_Count(Denied, "(   Error) : Settings file " + fg_Std(Settings) + " cannot be read: ")) << Denied;
	EXPECT_NE(std::string::npos, Denied.find("Access denied")) << Denied;
}

// The service manager's Pause reaches the worker through the application object it drives: the backup that runs
// finishes, the next one waits for the Continue, and the main log says when each control arrived.
TEST_F(CBackupServiceWorkerTest, PauseOfTheServiceHoldsTheNextBackupUntilResumed)
{
	fg_MakeDirectory(m_Folder.f_Path("Data/Db"), {{"a.txt", "alpha"}});
	fg_MakeDirectory(m_Folder.f_Path("Data2/Db"), {{"b.txt", "beta"}});
	std::string Settings;
	for (char const *pData : {"Data", "Data2"})
	{
		Settings += "ZentaroDatabase\n{\n\tDatabasePath \"" + f_Path(pData) + "/Db\"\n\tTransactionLogPath \"" + f_Path(pData) + "/Db.log\"\n"
			"\tDestination \"" + f_Path("Backups") + "\"\n\tBackupOnStart \"1\"\n\tLogIntervalSeconds \"0\"\n}\n";
	}
	f_WriteSettings(Settings);
	// The first backup waits in its copy until the test has paused the service.
	NBackupServiceTest::CContainerFaults Faults;
	std::atomic<bool> bInFirstCopy{false};
	std::atomic<bool> bGoOn{false};
	Faults.m_fOnFlush = [&]
	{
		if (!bInFirstCopy.exchange(true))
			EXPECT_TRUE(fg_WaitFor([&] { return bGoOn.load(); })) << "the test's pause";
	};
	auto fCount = [&](std::string const &_Message)
	{
		auto Messages = m_Log.f_Messages();
		return std::count(Messages.begin(), Messages.end(), _Message);
	};
	auto fScheduled = [&](char const *_pData)
	{
		auto Messages = m_Log.f_Messages();
		std::string const Head = "Backup of " + f_Path(_pData) + "/Db scheduled for ";
		return std::count_if(Messages.begin(), Messages.end(), [&](std::string const &_Message) { return _Message.find(Head) == 0; });
	};
	{
		// Lets the copy go on however the test leaves this scope.
		std::shared_ptr<void> GoOn(nullptr, [&](void *) { bGoOn = true; });
		CKXBackupService_Service Service({m_Folder.m_Path, m_Folder.f_Path("BackupServiceSettings"), m_Folder.f_Path("Translations/"), Faults.f_Seams()});
		NService::CServiceApplication &Application = Service;
		ASSERT_TRUE(fg_WaitFor([&] { return bInFirstCopy.load(); })) << "the first backup's copy";
		Application.f_Pause();
		bGoOn = true;
		// Scheduled once at the start and once after its backup.
		ASSERT_TRUE(fg_WaitFor([&] { return fScheduled("Data") == 2; })) << "the end of the first backup";
		Application.f_Resume();
		ASSERT_TRUE(fg_WaitFor([&] { return fScheduled("Data2") == 2; })) << "the end of the second backup";
	}
	std::string const Paused = "The service is paused: no backup starts and no error is reported until it is resumed";
	std::string const Resumed = "The service is resumed: backups run as scheduled again";
	EXPECT_EQ(1, fCount(Paused));
	EXPECT_EQ(1, fCount(Resumed));
	auto Messages = m_Log.f_Messages();
	auto fIsCompleted = [](std::string const &_Message) { return _Message.find("Database backup completed.") == 0; };
	EXPECT_EQ(2, std::count_if(Messages.begin(), Messages.end(), fIsCompleted));
	auto fAt = [&](std::string const &_Message) { return std::find(Messages.begin(), Messages.end(), _Message) - Messages.begin(); };
	auto const FirstDone = std::find_if(Messages.begin(), Messages.end(), fIsCompleted) - Messages.begin();
	EXPECT_LT(fAt("Starting backup of " + f_Path("Data")), fAt(Paused));
	EXPECT_LT(fAt(Paused), FirstDone);
	EXPECT_LT(FirstDone, fAt(Resumed));
	EXPECT_LT(fAt(Resumed), fAt("Starting backup of " + f_Path("Data2")));
	// And the administrator reads the same in the main log.
	std::string const Log = f_ReadLogs("Log");
	EXPECT_EQ(1u, fg_Count(Log, "(    Info) : " + Paused + "\r\n")) << Log;
	EXPECT_EQ(1u, fg_Count(Log, "(    Info) : " + Resumed + "\r\n")) << Log;
}
