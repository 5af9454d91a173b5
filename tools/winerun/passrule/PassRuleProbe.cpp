// Test cases that end as their names say, some badly after GoogleTest's pass line: the pass-rule check runs each alone
// under CTest with the suite's own rule and looks at the outcome. They are not part of the suite.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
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

// Prints PASSRULE_PROBE_TEXT: a line that another program (Wine's debugger, say) can put into a test's output.
TEST(PassRuleProbe, PrintsItsGivenText)
{
	char const *pText = std::getenv("PASSRULE_PROBE_TEXT");
	ASSERT_NE(pText, nullptr) << "PASSRULE_PROBE_TEXT is not set";
	std::fputs(pText, stdout);
	std::fputs("\n", stdout);
}

namespace
{
	// Starts this program again for the case that crashes after its pass line, its standard output going to _Output,
	// and waits for its end. Its standard error, and Wine's own messages, stay this program's.
	void fs_RunACrashingChild(HANDLE _Output)
	{
		wchar_t Program[MAX_PATH];
		ASSERT_GT(GetModuleFileNameW(nullptr, Program, MAX_PATH), 0u);
		std::wstring CommandLine = std::wstring(L"\"") + Program +
			L"\" --gtest_filter=PassRuleProbe.CrashesInAStaticDestructorAfterItsPassLine";
		STARTUPINFOW Startup{};
		Startup.cb = sizeof(Startup);
		Startup.dwFlags = STARTF_USESTDHANDLES;
		Startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
		Startup.hStdOutput = _Output;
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
}

// A program of its own that crashes, sharing this one's output: Wine's report of it is in the test's output, though
// this program ends well.
TEST(PassRuleProbe, ShowsAChildsCrashAndEndsWithCode0)
{
	fs_RunACrashingChild(GetStdHandle(STD_OUTPUT_HANDLE));
}

// The same with the child's standard output elsewhere: its debugger reports there, and only Wine's own line, written
// to the standard error the child shares, reaches the test's output.
TEST(PassRuleProbe, ShowsOnlyWinesLineOfAChildsCrashAndEndsWithCode0)
{
	SECURITY_ATTRIBUTES Inherited{sizeof(Inherited), nullptr, TRUE};
	HANDLE Null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherited, OPEN_EXISTING, 0, nullptr);
	ASSERT_NE(Null, INVALID_HANDLE_VALUE) << GetLastError();
	fs_RunACrashingChild(Null);
	CloseHandle(Null);
}
