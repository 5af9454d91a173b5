// Crash handling seen from outside: a child program sets it up, crashes or exits, and the test reads its exit
// code, its output and the files it left. Each run gets a folder of its own with its own copy of the program.
#include "dravinkel/core/source/platform/ExitInterception.h"
#include "dravinkel/core/source/platform/SystemWindowsMSVC.h"
#include "dravinkel/core/test/ChildProcessTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace NDvk;
using namespace NDvk::NSys;
namespace fs = std::filesystem;

namespace
{
	fs::path fg_TestProgramDirectory()
	{
		wchar_t Path[MAX_PATH];
		GetModuleFileNameW(nullptr, Path, MAX_PATH);
		return fs::path(Path).parent_path();
	}

	std::string fg_ReadFile(fs::path const &_Path)
	{
		std::ifstream File(_Path, std::ios::binary);
		std::ostringstream Text;
		Text << File.rdbuf();
		return Text.str();
	}

	struct CChildResult
	{
		DWORD m_ExitCode = 0;
		std::string m_Output;
		DWORD m_MainThreadId = 0;
	};

	// A folder with a copy of the child program (under a name of the test's choice) and of the test DLL.
	class CChildFolder
	{
	public:
		explicit CChildFolder(std::wstring const &_ProgramName = L"DvkCrashChild.exe")
		{
			static std::atomic<int> s_Counter{0};
			wchar_t Temp[MAX_PATH];
			GetTempPathW(MAX_PATH, Temp);
			m_Root = fs::path(Temp) / (L"DvkCrash_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(s_Counter++));
			fs::remove_all(m_Root);
			fs::create_directories(m_Root);
			m_Program = m_Root / _ProgramName;
			fs::copy_file(fg_TestProgramDirectory() / L"DvkCrashChild.exe", m_Program);
			fs::copy_file(fg_TestProgramDirectory() / L"DvkTestModule.dll", m_Root / L"DvkTestModule.dll");
		}
		~CChildFolder()
		{
			std::error_code Error;
			fs::remove_all(m_Root, Error);
		}

		// Runs the child with _pCase; "DravinkelCrashDumpDir" is set to _DumpDirectory (unset when empty).
		CChildResult f_Run(char const *_pCase, fs::path const &_DumpDirectory = {})
		{
			SetEnvironmentVariableW(L"DravinkelCrashDumpDir", _DumpDirectory.empty() ? nullptr : _DumpDirectory.c_str());
			fs::path OutputPath = m_Root / L"output.txt";
			SECURITY_ATTRIBUTES Inherit = {sizeof(Inherit), nullptr, TRUE};
			HANDLE hOutput = CreateFileW(OutputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherit, CREATE_ALWAYS, 0, nullptr);
			STARTUPINFOW Startup = {sizeof(Startup)};
			Startup.dwFlags = STARTF_USESTDHANDLES;
			Startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
			Startup.hStdOutput = hOutput;
			Startup.hStdError = hOutput;
			std::wstring Command = L"\"" + m_Program.wstring() + L"\" " + fs::path(_pCase).wstring();
			PROCESS_INFORMATION Process = {};
			CChildResult Result;
			BOOL bStarted = CreateProcessW(nullptr, Command.data(), nullptr, nullptr, TRUE, 0, nullptr, m_Root.c_str(), &Startup, &Process);
			CloseHandle(hOutput);
			SetEnvironmentVariableW(L"DravinkelCrashDumpDir", nullptr);
			EXPECT_TRUE(bStarted);
			if (!bStarted)
				return Result;
			Result.m_MainThreadId = Process.dwThreadId;
			WaitForSingleObject(Process.hProcess, INFINITE);
			GetExitCodeProcess(Process.hProcess, &Result.m_ExitCode);
			CloseHandle(Process.hProcess);
			CloseHandle(Process.hThread);
			Result.m_Output = fg_ReadFile(OutputPath);
			return Result;
		}

		// The files of a folder whose names start with _pPrefix.
		static std::vector<fs::path> fs_Files(fs::path const &_Directory, wchar_t const *_pPrefix)
		{
			std::vector<fs::path> Files;
			std::error_code Error;
			for (auto const &Entry : fs::directory_iterator(_Directory, Error))
			{
				if (Entry.path().filename().wstring().rfind(_pPrefix, 0) == 0)
					Files.push_back(Entry.path());
			}
			return Files;
		}

		fs::path m_Root;
		fs::path m_Program;
	};

	// The crash log of a folder (exactly one expected); empty when there is none.
	std::string fg_ReadCrashLog(fs::path const &_Directory)
	{
		std::vector<fs::path> Logs = CChildFolder::fs_Files(_Directory, L"CrashLog_");
		EXPECT_EQ(Logs.size(), 1u);
		return Logs.empty() ? std::string() : fg_ReadFile(Logs.front());
	}

	struct CDumpInfo
	{
		bool m_bValid = false;
		std::uint32_t m_ExceptionCode = 0;
		std::uint32_t m_ThreadId = 0;
		bool m_bHasMemory64 = false;
	};

	// Reads a dump's header and stream directory: the signature, every directory entry inside the file, the
	// exception stream and whether full memory is present.
	CDumpInfo fg_ReadDump(fs::path const &_Path)
	{
		CDumpInfo Info;
		std::string Data = fg_ReadFile(_Path);
		auto fU32 = [&](umint _Offset) {
			std::uint32_t Value = 0;
			if (_Offset + 4 <= Data.size())
				std::memcpy(&Value, Data.data() + _Offset, 4);
			return Value;
		};
		if (Data.size() < 32 || fU32(0) != 0x504D444D) // "MDMP"
			return Info;
		std::uint32_t nStreams = fU32(8);
		std::uint32_t DirectoryRva = fU32(12);
		if (DirectoryRva + umint(nStreams) * 12 > Data.size())
			return Info;
		bool bException = false;
		for (std::uint32_t i = 0; i < nStreams; ++i)
		{
			umint Entry = DirectoryRva + umint(i) * 12;
			std::uint32_t Type = fU32(Entry);
			std::uint32_t Size = fU32(Entry + 4);
			std::uint32_t Rva = fU32(Entry + 8);
			if (umint(Rva) + Size > Data.size())
				return Info;
			if (Type == 6) // exception stream: thread id, alignment, then the exception record
			{
				bException = true;
				Info.m_ThreadId = fU32(Rva);
				Info.m_ExceptionCode = fU32(Rva + 8);
			}
			if (Type == 9)
				Info.m_bHasMemory64 = true;
		}
		Info.m_bValid = bException;
		return Info;
	}
}

TEST(CrashReport, NullWriteLeavesLogAndDumpsInTheNamedFolder)
{
	CChildFolder Folder;
	fs::path Dumps = Folder.m_Root / L"dumps";
	CChildResult Result = Folder.f_Run("null-write full", Dumps);
	EXPECT_EQ(Result.m_ExitCode, 201u);

	std::string Log = fg_ReadCrashLog(Dumps);
	EXPECT_NE(Log.find("Unhandled exception\r\n\r\nException type: Access violation trying to write to address: 0x0000000000000000\r\n"),
		std::string::npos);
	// The address line is followed straight by the register blocks: tools read the log by its lines.
	EXPECT_TRUE(std::regex_search(Log, std::regex("\r\nException address: 0x[0-9a-f]{16}\r\n\r\nInteger registers:\r\nrdi=0x")));
	// The crash site is named by module and offset even where no symbols resolve.
	EXPECT_TRUE(std::regex_search(Log, std::regex("StackTrace: \r\n0x[0-9a-f]{16}( DvkCrashChild\\.exe\\+0x[0-9a-f]+|.*!.*)\r\n")));
	EXPECT_NE(Log.find("StackFrame: 0x"), std::string::npos);
	EXPECT_NE(Log.find("Dump of Process modules"), std::string::npos);
	EXPECT_NE(Log.find("DvkCrashChild.exe"), std::string::npos);

	std::vector<fs::path> Logs = CChildFolder::fs_Files(Dumps, L"CrashLog_");
	ASSERT_EQ(Logs.size(), 1u);
	EXPECT_TRUE(std::regex_match(Logs[0].filename().string(), std::regex("CrashLog_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}\\.[0-9]{2}\\.[0-9]{2}\\.[0-9]{3}\\.[0-9a-f]{8}\\.txt")));
	std::string Stamp = Logs[0].filename().string().substr(9);
	Stamp = Stamp.substr(0, Stamp.size() - 4);

	// Both dumps share the log's time and random suffix, open as dumps and point at the crashing (main) thread.
	umint ThreadId = Result.m_MainThreadId;
	EXPECT_NE(ThreadId, 0u);
	for (char const *pPrefix : {"MiniDump_", "FullDump_"})
	{
		fs::path Dump = Dumps / (std::string(pPrefix) + Stamp + ".dmp");
		ASSERT_TRUE(fs::exists(Dump)) << pPrefix;
		CDumpInfo Info = fg_ReadDump(Dump);
		EXPECT_TRUE(Info.m_bValid) << pPrefix;
		EXPECT_EQ(Info.m_ExceptionCode, 0xC0000005u) << pPrefix;
		EXPECT_EQ(Info.m_ThreadId, ThreadId) << pPrefix;
		EXPECT_EQ(Info.m_bHasMemory64, std::string(pPrefix) == "FullDump_") << pPrefix;
	}
	EXPECT_GT(fs::file_size(Dumps / ("FullDump_" + Stamp + ".dmp")), fs::file_size(Dumps / ("MiniDump_" + Stamp + ".dmp")));

	// Told on the console, since the child has one.
	EXPECT_NE(Result.m_Output.find("has encountered an unhandled exception"), std::string::npos);
}

namespace
{
	struct CFailureCase
	{
		char const *m_pCase;
		char const *m_pName;
		DWORD m_ExitCode;
		std::vector<char const *> m_Texts;
	};

	CFailureCase const gc_FailureCases[] = {
		{"null-write-thread", "NullWriteOnAWorker", 201, {"Exception type: Access violation trying to write to address: 0x0000000000000000"}},
		{"uninstalled-null-write", "NullWriteBeforeStartUpEnded", 201,
			{"Exception type: Access violation trying to write to address: 0x0000000000000000"}},
		{"framework-throw-thread", "FrameworkExceptionEscapingAThread", 201,
			{"Exception type: CException in ", "CrashChild.cpp(", "): The child gave up\r\n"}},
		{"std-throw-thread", "StandardExceptionEscapingAThread", 201,
			{"Exception type: Unknown (20474343)\r\nUncaught C++ exception: standard failure\r\n"}},
		{"stack-overflow", "StackOverflow", 201, {"Exception type: Stack overflow"}},
		{"abort", "AbortFromTheRuntime", 201, {"Exception type: Unknown (40000015)", "The program called abort"}},
		{"exit-worker", "ExitProcessFromAWorker", 7,
			{"\r\nExitProcess was called with exit code 7\r\n\r\n", "Exception type: Access violation trying to write"}},
		{"terminate-self", "TerminateProcessOnItself", 9, {"\r\nTerminateProcess was called with exit code 9\r\n\r\n"}},
	};

	class CCrashKinds : public testing::TestWithParam<CFailureCase>
	{
	};

	void PrintTo(CFailureCase const &_Case, std::ostream *_pStream)
	{
		*_pStream << _Case.m_pCase;
	}
}

TEST_P(CCrashKinds, GiveTheirReportAndExitCode)
{
	CFailureCase const &Case = GetParam();
	CChildFolder Folder;
	fs::path Dumps = Folder.m_Root / L"dumps";
	CChildResult Result = Folder.f_Run(Case.m_pCase, Dumps);
	EXPECT_EQ(Result.m_ExitCode, Case.m_ExitCode) << Result.m_Output;
	std::string Log = fg_ReadCrashLog(Dumps);
	for (char const *pText : Case.m_Texts)
		EXPECT_NE(Log.find(pText), std::string::npos) << pText;
	EXPECT_EQ(CChildFolder::fs_Files(Dumps, L"MiniDump_").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(CrashReport, CCrashKinds, testing::ValuesIn(gc_FailureCases),
	[](testing::TestParamInfo<CFailureCase> const &_Info) { return std::string(_Info.param.m_pName); });

TEST(CrashReport, ExpectedExitsAndOtherProcessesAreNotReported)
{
	for (char const *pCase : {"expected-exit", "terminate-child"})
	{
		SCOPED_TRACE(pCase);
		CChildFolder Folder;
		fs::path Dumps = Folder.m_Root / L"dumps";
		CChildResult Result = Folder.f_Run(pCase, Dumps);
		EXPECT_EQ(Result.m_ExitCode, 5u) << Result.m_Output;
		EXPECT_FALSE(fs::exists(Dumps));
		EXPECT_FALSE(fs::exists(Folder.m_Root / L"CrashDumps"));
		if (!std::strcmp(pCase, "terminate-child"))
			EXPECT_NE(Result.m_Output.find("child ended with 0"), std::string::npos);
	}
}

// The system ends the other threads before this thread's exit callbacks run; a lock one of them held stays held.
// The locks: the memory record pool's, and the entry points' per-thread counts.
TEST(ProcessExit, EndsWhileAnotherThreadHoldsAMemoryLock)
{
	for (wchar_t const *pCase : {L"exit-while-memory-locked", L"exit-while-counters-locked"})
	{
		SCOPED_TRACE(fs::path(pCase).string());
		// The guard: a child still running after a minute is hung; it is killed and reported as not ended.
		auto Child = NChildProcessTest::fg_RunChild((fg_TestProgramDirectory() / L"DvkCrashChild.exe").wstring(),
			pCase, std::wstring(), 60000);
		EXPECT_TRUE(Child.m_bEnded) << Child.m_Output;
		EXPECT_EQ(Child.m_ExitCode, 5u) << Child.m_Output;
		EXPECT_NE(Child.m_Output.find("lock-held"), std::string::npos) << Child.m_Output;
	}
}

TEST(CrashReport, UnwritableNamedFolderFallsBackBesideTheProgram)
{
	CChildFolder Folder;
	// A file where the folder's parent should be: nothing can be made below it.
	std::ofstream(Folder.m_Root / L"blocker") << "x";
	CChildResult Result = Folder.f_Run("null-write", Folder.m_Root / L"blocker" / L"dumps");
	EXPECT_EQ(Result.m_ExitCode, 201u);
	std::string Log = fg_ReadCrashLog(Folder.m_Root / L"CrashDumps");
	EXPECT_NE(Log.find("Access violation trying to write"), std::string::npos);
}

TEST(CrashReport, NoWritableFolderStillEndsWithCrashCodeAndOneLine)
{
	std::wstring Name = L"DvkCrashNoFolder" + std::to_wstring(GetCurrentProcessId());
	CChildFolder Folder(Name + L".exe");
	std::ofstream(Folder.m_Root / L"blocker") << "x";
	std::ofstream(Folder.m_Root / L"CrashDumps") << "x";
	wchar_t AppData[MAX_PATH];
	ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, AppData), S_OK);
	fs::path AppFolder = fs::path(AppData) / Name;
	fs::create_directories(AppFolder);
	std::ofstream(AppFolder / L"CrashDumps") << "x";

	CChildResult Result = Folder.f_Run("null-write", Folder.m_Root / L"blocker" / L"dumps");
	std::error_code Error;
	fs::remove_all(AppFolder, Error);
	EXPECT_EQ(Result.m_ExitCode, 201u);
	EXPECT_NE(Result.m_Output.find("Unhandled exception 0xc0000005 at address 0x"), std::string::npos) << Result.m_Output;
	EXPECT_NE(Result.m_Output.find("no crash dump directory is writable"), std::string::npos);
}

TEST(CrashReport, SecondFaultWhileWritingEndsTheProcess)
{
	CChildFolder Folder;
	CChildResult Result = Folder.f_Run("second-fault", Folder.m_Root / L"dumps");
	EXPECT_EQ(Result.m_ExitCode, 201u);
	EXPECT_NE(Result.m_Output.find("a second fault occurred while the crash report was written"), std::string::npos) << Result.m_Output;
}

TEST(CrashReport, DebugHelpBesideTheProgramWinsOverTheSystems)
{
	CChildFolder Folder;
	wchar_t System[MAX_PATH];
	GetSystemDirectoryW(System, MAX_PATH);
	fs::path Own = Folder.m_Root / L"DebugHelp" / L"x64";
	fs::create_directories(Own);
	fs::copy_file(fs::path(System) / L"dbghelp.dll", Own / L"Dbghelp.dll");
	CChildResult Result = Folder.f_Run("which-dbghelp");
	EXPECT_EQ(Result.m_ExitCode, 0u);
	std::string Expected = "dbghelp: " + (Own / L"Dbghelp.dll").string();
	EXPECT_EQ(Result.m_Output.substr(0, Expected.size()), Expected) << Result.m_Output;
}

TEST(ExceptionFilter, StaysInstalledAfterDllLoadsAndGoesAtTeardown)
{
	CChildFolder Folder;
	CChildResult Result = Folder.f_Run("filter-after-dll");
	EXPECT_EQ(Result.m_ExitCode, 0u);
	EXPECT_NE(Result.m_Output.find("ours after load: 1"), std::string::npos) << Result.m_Output;
	EXPECT_NE(Result.m_Output.find("ours after teardown: 0"), std::string::npos) << Result.m_Output;
	std::smatch Match;
	ASSERT_TRUE(std::regex_search(Result.m_Output, Match, std::regex("reinstalled ([0-9]+) times")));
	EXPECT_GE(std::stoi(Match[1].str()), 40);
}

TEST(DeadlockDetector, OverdueHeartbeatIsOfferedOnTheConsole)
{
	CChildFolder Folder;
	CChildResult Result = Folder.f_Run("watchdog-console", Folder.m_Root / L"dumps");
	EXPECT_EQ(Result.m_ExitCode, 0u);
	// Ten seconds without a heartbeat, passes every two seconds: the seventh pass is the first one over.
	EXPECT_NE(Result.m_Output.find("overdue after 7 passes"), std::string::npos) << Result.m_Output;
	EXPECT_NE(Result.m_Output.find("The program is not responding\r\nThe program is not responding. This might be temporary.\n\n"
									"Would you like to continue waiting for The program to respond?"),
		std::string::npos);
	EXPECT_FALSE(fs::exists(Folder.m_Root / L"dumps"));
}

TEST(DeadlockDetector, WithoutUserInterfaceAnOverdueHeartbeatEndsInACrashReport)
{
	CChildFolder Folder;
	fs::path Dumps = Folder.m_Root / L"dumps";
	CChildResult Result = Folder.f_Run("watchdog-no-ui", Dumps);
	EXPECT_EQ(Result.m_ExitCode, 201u);
	EXPECT_NE(fg_ReadCrashLog(Dumps).find("Exception type: Breakpoint\r\n"), std::string::npos);
	// No crash message without a user interface.
	EXPECT_EQ(Result.m_Output.find("has encountered"), std::string::npos);
}
