// The deliverable as a user runs it: a copy of QVTBackupService_x64.exe in a folder of its own, its help, its
// failure messages, and one backup as an installed service under the service control manager.
#include "dravinkel/daemon/test/ServiceTestSupport.h"

#include "projects/kexora/backupservice/source/BackupServiceCommandLine.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

using namespace NServiceTest;

namespace
{
	std::string fg_Std(NDvk::NStr::CStr const &_Text)
	{
		return std::string(_Text.f_GetStr(), size_t(_Text.f_GetLen()));
	}
}

namespace
{
	// The help as the program prints it on a console: the text and one more line break.
	char const gc_Help[] =
		"Command line options:\n\n-AddService [Service Name]\t\tAdds the current executable to the system as a service.\n"
		"-AddServiceIfNotAdded [Service Name] Adds the current executable to the system as a service if\n\t\t\t\ta service with the same "
		"name does not exist.\n-RemoveService [Service Name]\tRemoves the program from the system service list.\n-StartService [Service "
		"Name]\t\tAttempts to start the service.\n-StopService [Service Name]\t\tAttempts to stop the service.\n-RunAsProgram\t\t\tRuns "
		"the server as a usual windows program in the background.\n-Service [Service Name]\t\tStarts the program as a service. Only used "
		"by the system.\n\n\n";

	// The subfolders of a folder.
	std::vector<std::wstring> fg_Folders(std::wstring const &_Folder)
	{
		std::vector<std::wstring> Folders;
		WIN32_FIND_DATAW Data;
		HANDLE hFind = FindFirstFileW((_Folder + L"\\*").c_str(), &Data);
		if (hFind == INVALID_HANDLE_VALUE)
			return Folders;
		do
		{
			std::wstring Name = Data.cFileName;
			if ((Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && Name != L"." && Name != L"..")
				Folders.push_back(Name);
		} while (FindNextFileW(hFind, &Data));
		FindClose(hFind);
		return Folders;
	}
}

TEST(BackupServiceProgram, HelpWhenNoActionIsGiven)
{
	CServiceProgram Program(L"QVTBackupService_x64.exe");
	ASSERT_TRUE(Program.m_bCopied);
	struct CCase
	{
		wchar_t const *m_pArguments;
		std::string m_Output;
	};
	CCase const Cases[] = {
		{L"", gc_Help},
		// What was not understood is said first, then the list.
		{L"-SomethingUnknown", "The argument \"-SomethingUnknown\" was not understood.\n\n" + std::string(gc_Help)},
		{L"-startservice", "The argument \"-startservice\" was not understood.\n\n" + std::string(gc_Help)},
		{L"Nightly -Other", "The argument \"Nightly\" was not understood.\n\n" + std::string(gc_Help)},
	};
	for (CCase const &Case : Cases)
	{
		auto Result = Program.f_Run(Case.m_pArguments);
		EXPECT_EQ(0u, Result.m_ExitCode);
		EXPECT_EQ(Case.m_Output, Result.m_Output);
	}
}

TEST(BackupServiceProgram, FailuresAreShownOnceWithExitCodeZero)
{
	CServiceProgram Program(L"QVTBackupService_x64.exe");
	ASSERT_TRUE(Program.m_bCopied);
	CServiceGuard Guard(L"QVTBackupServiceTest_None");
	auto Result = Program.f_Run(L"-StopService QVTBackupServiceTest_None");
	EXPECT_EQ(0u, Result.m_ExitCode);
	// Asked about a service that is not installed, the host has nothing to report: the generic text.
	Result = Program.f_Run(L"-Exists QVTBackupServiceTest_None");
	EXPECT_EQ(0u, Result.m_ExitCode);
	EXPECT_EQ("Service Error\n", Result.m_Output);
	EXPECT_EQ("Failed to start service.\r\nboom", fg_Std(fg_KXBackupService_FailureText(3, "boom")));
	EXPECT_EQ("Failed to delete service. Make sure that the service is not running and that no service manager is open.\r\na\r\nb",
		fg_Std(fg_KXBackupService_FailureText(2, "a\r\nb")));
	EXPECT_EQ("Service Error", fg_Std(fg_KXBackupService_FailureText(8, "")));

	// A name the service manager would get changed is refused with its own sentence, not the add's "Failed to ...",
	// and nothing is installed or written.
	CServiceGuard Nightly(L"QVTBackupServiceTestNightly");
	Result = Program.f_Run(L"-AddService \"QVTBackupServiceTest Nightly\"");
	EXPECT_EQ(0u, Result.m_ExitCode);
	EXPECT_EQ("The service name \"QVTBackupServiceTest Nightly\" was refused: a service name may hold only letters, digits, \"-\", \".\" "
			  "and \"_\" (no blanks); nothing was done\n",
		Result.m_Output);
	EXPECT_EQ("", Program.f_ReadFile(L"ServiceName"));
	SERVICE_STATUS Status = {};
	EXPECT_FALSE(fg_QueryStatus(L"QVTBackupServiceTestNightly", Status));
}

TEST(BackupServiceProgram, InstalledServiceBacksUpAndStops)
{
	CServiceProgram Program(L"QVTBackupService_x64.exe");
	ASSERT_TRUE(Program.m_bCopied);
	std::wstring const Name = L"QVTBackupServiceTest_Run";
	CServiceGuard Guard(Name);

	std::string Directory = fg_Narrow(Program.m_Directory.c_str());
	for (char &Char : Directory)
	{
		if (Char == '\\')
			Char = '/';
	}
	CreateDirectoryW(Program.f_Path(L"Db").c_str(), nullptr);
	Program.f_WriteFile(L"Db\\Data.txt", "database bytes");
	Program.f_WriteFile(L"Db.log", "log bytes");
	Program.f_WriteFile(L"BackupServiceSettings", "ZentaroDatabase\n{\n\tDatabasePath \"" + Directory + "/Db\"\n\tTransactionLogPath \"" + Directory +
		"/Db.log\"\n\tDestination \"" + Directory + "/Backups\"\n\tBackupOnStart \"1\"\n}\n");

	// Without the name file of an add: the service writes it once the service manager has started it.
	auto Result = Program.f_Run(L"-AddService QVTBackupServiceTest_Run -DisableWriteService");
	ASSERT_EQ(0u, Result.m_ExitCode);
	ASSERT_EQ("", Result.m_Output);
	ASSERT_EQ("", Program.f_ReadFile(L"ServiceName"));
	Result = Program.f_Run(L"-StartService QVTBackupServiceTest_Run");
	ASSERT_EQ("", Result.m_Output);

	std::wstring const Backups = Program.f_Path(L"Backups");
	ASSERT_TRUE(fg_WaitFor([&] {
		auto Folders = fg_Folders(Backups);
		return !Folders.empty() && !Program.f_ReadFile((L"Backups\\" + Folders[0] + L"\\TransactionLog").c_str()).empty();
	}));
	SERVICE_STATUS Status = {};
	ASSERT_TRUE(fg_QueryStatus(Name, Status));
	EXPECT_EQ(DWORD(SERVICE_RUNNING), Status.dwCurrentState);

	// Beside the running service, a program on the same settings would delete the service's snapshot link: it says
	// which instance holds them and ends (a program that went on would run until it is told to quit).
	Result = Program.f_Run(L"-RunAsProgram");
	EXPECT_TRUE(Result.m_bEnded);
	EXPECT_EQ(0u, Result.m_Output.find("The settings file " + Directory + "/BackupServiceSettings is in use. Another instance of the backup service "
		"runs on it (process ")) << Result.m_Output;
	EXPECT_NE(std::string::npos, Result.m_Output.find(", started with: -Service QVTBackupServiceTest_Run). Nothing was started; run each service "
		"from a program folder of its own\n")) << Result.m_Output;
	ASSERT_TRUE(fg_QueryStatus(Name, Status));
	EXPECT_EQ(DWORD(SERVICE_RUNNING), Status.dwCurrentState);
	// Nothing of it ran: no second backup, and the lock still names the service.
	EXPECT_EQ(1u, fg_Folders(Backups).size());
	EXPECT_NE(std::string::npos, Program.f_ReadFile(L"BackupServiceSettings.lock").find("-Service QVTBackupServiceTest_Run"));

	Result = Program.f_Run(L"-StopService QVTBackupServiceTest_Run");
	EXPECT_EQ("", Result.m_Output);
	ASSERT_TRUE(fg_QueryStatus(Name, Status));
	EXPECT_EQ(DWORD(SERVICE_STOPPED), Status.dwCurrentState);
	Result = Program.f_Run(L"-RemoveService QVTBackupServiceTest_Run");
	EXPECT_EQ("", Result.m_Output);

	auto Folders = fg_Folders(Backups);
	ASSERT_EQ(1u, Folders.size());
	EXPECT_EQ("log bytes", Program.f_ReadFile((L"Backups\\" + Folders[0] + L"\\TransactionLog").c_str()));
	EXPECT_EQ("QVTBackupServiceTest_Run", Program.f_ReadFile(L"ServiceName"));
	// The stopped service leaves no lock behind.
	EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(Program.f_Path(L"BackupServiceSettings.lock").c_str()));
}

// A name whose vowels are combining marks goes through add, start, stop and remove with the plain options that read
// the name file. -Service typed by hand cannot start a service (only the service manager can): it leaves the name
// file as it is, and does not create it.
TEST(BackupServiceProgram, NameWithCombiningMarksThroughPlainOptions)
{
	CServiceProgram Program(L"QVTBackupService_x64.exe");
	ASSERT_TRUE(Program.m_bCopied);
	std::wstring const Name = L"QVTBackupServiceTest_\u0928\u092E\u0938\u094D\u0924\u0947";
	std::string const NameText = fg_Narrow(Name.c_str());
	CServiceGuard Guard(Name);

	auto Result = Program.f_Run(L"-Service QVTBackupServiceTest_Other");
	EXPECT_EQ(0u, Result.m_Output.find("StartServiceCtrlDispatcher error: ")) << Result.m_Output;
	EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(Program.f_Path(L"ServiceName").c_str()));

	Result = Program.f_Run(L"-AddService " + Name);
	ASSERT_EQ("", Result.m_Output);
	ASSERT_EQ(NameText, Program.f_ReadFile(L"ServiceName"));
	Result = Program.f_Run(L"-Service QVTBackupServiceTest_Other");
	EXPECT_EQ(0u, Result.m_Output.find("StartServiceCtrlDispatcher error: ")) << Result.m_Output;
	EXPECT_EQ(NameText, Program.f_ReadFile(L"ServiceName"));

	SERVICE_STATUS Status = {};
	Result = Program.f_Run(L"-StartService");
	EXPECT_EQ("", Result.m_Output);
	EXPECT_TRUE(fg_WaitFor([&] { return fg_QueryStatus(Name, Status) && Status.dwCurrentState == SERVICE_RUNNING; }))
		<< "the service " << NameText << " did not reach RUNNING";
	Result = Program.f_Run(L"-StopService");
	EXPECT_EQ("", Result.m_Output);
	EXPECT_TRUE(fg_WaitFor([&] { return fg_QueryStatus(Name, Status) && Status.dwCurrentState == SERVICE_STOPPED; }))
		<< "the service " << NameText << " did not reach STOPPED";
	Result = Program.f_Run(L"-RemoveService");
	EXPECT_EQ("", Result.m_Output);
	EXPECT_TRUE(fg_WaitFor([&] { return !fg_QueryStatus(Name, Status); })) << "the service " << NameText << " was not removed";
	EXPECT_EQ(NameText, Program.f_ReadFile(L"ServiceName"));
}
