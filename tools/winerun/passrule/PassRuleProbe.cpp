// Test cases that end as their names say, some badly after GoogleTest's pass line: the pass-rule check runs each alone
// under CTest with the suite's own rule and looks at the outcome. They are not part of the suite.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
	enum class EAtEnd
	{
		mc_Nothing,
		mc_Crash,
		mc_Exit3
	};
	EAtEnd g_AtEnd = EAtEnd::mc_Nothing;

	// Destroyed after main has returned, when GoogleTest has printed its closing lines.
	struct CAtEnd
	{
		~CAtEnd()
		{
			if (g_AtEnd == EAtEnd::mc_Crash)
				*static_cast<int volatile *>(nullptr) = 1;
			else if (g_AtEnd == EAtEnd::mc_Exit3)
				_exit(3);
		}
	} g_EndOfProgram;
}

TEST(PassRuleProbe, Passes)
{
}

TEST(PassRuleProbe, Skips)
{
	GTEST_SKIP() << "skipped on purpose";
}

TEST(PassRuleProbe, CrashesInAStaticDestructorAfterItsPassLine)
{
	g_AtEnd = EAtEnd::mc_Crash;
}

TEST(PassRuleProbe, ExitsWithCode3AfterItsPassLine)
{
	g_AtEnd = EAtEnd::mc_Exit3;
}

TEST(PassRuleProbe, EndsWithCode0BeforeItsPassLine)
{
	_exit(0);
}

// A program of its own that crashes, sharing this one's output: Wine's report of it is in the test's output, though
// this program ends well.
TEST(PassRuleProbe, ShowsAChildsCrashAndEndsWithCode0)
{
	wchar_t Program[MAX_PATH];
	ASSERT_GT(GetModuleFileNameW(nullptr, Program, MAX_PATH), 0u);
	std::wstring CommandLine = std::wstring(L"\"") + Program +
		L"\" --gtest_filter=PassRuleProbe.CrashesInAStaticDestructorAfterItsPassLine";
	STARTUPINFOW Startup{};
	Startup.cb = sizeof(Startup);
	Startup.dwFlags = STARTF_USESTDHANDLES;
	Startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
	Startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
	Startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
	PROCESS_INFORMATION Process{};
	ASSERT_TRUE(CreateProcessW(Program, CommandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &Startup, &Process))
		<< GetLastError();
	ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(Process.hProcess, 120000)) << "the crashing child did not end in 120 s";
	DWORD ExitCode = 0;
	GetExitCodeProcess(Process.hProcess, &ExitCode);
	EXPECT_NE(0u, ExitCode);
	CloseHandle(Process.hThread);
	CloseHandle(Process.hProcess);
}
