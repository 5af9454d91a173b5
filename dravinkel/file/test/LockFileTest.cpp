// The lock file between processes: its answers, and a second process of this test program holding the lock.
#include "FileTestSupport.h"

#include "dravinkel/file/source/LockFile.h"
#include "dravinkel/file/source/platform/FileAccess.h"

#include <cstdlib>

using namespace NDvk;
using namespace NFileTest;
using NDvk::NFile::CLockFile;

namespace
{
	// "<lock path>|<ready marker>|<release marker>" for the second process.
	constexpr char const *mc_pChildVariable = "DVK_LOCKFILE_TEST_CHILD";

	bool fg_WindowsExists(CStr const &_Path)
	{
		return GetFileAttributesW(NSys::fg_ConvertStr<CWStr>(_Path).f_GetStr()) != INVALID_FILE_ATTRIBUTES;
	}

	// Starts this test program running only the child test below, with the child's variable set.
	HANDLE fg_StartChild(std::string const &_Arguments)
	{
		SetEnvironmentVariableA(mc_pChildVariable, _Arguments.c_str());
		wchar_t Program[MAX_PATH];
		GetModuleFileNameW(nullptr, Program, MAX_PATH);
		std::wstring CommandLine = std::wstring(L"\"") + Program + L"\" --gtest_filter=LockFileChild.HoldsLockUntilReleased";
		STARTUPINFOW StartUp = {};
		StartUp.cb = sizeof(StartUp);
		PROCESS_INFORMATION Process = {};
		// The child writes to the null device: its own closing pass line must not stand for this test's result.
		SECURITY_ATTRIBUTES Inherit = {sizeof(Inherit), nullptr, TRUE};
		HANDLE hNull = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherit, OPEN_EXISTING, 0, nullptr);
		StartUp.dwFlags = STARTF_USESTDHANDLES;
		StartUp.hStdOutput = hNull;
		StartUp.hStdError = hNull;
		BOOL bStarted = CreateProcessW(Program, CommandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &StartUp, &Process);
		CloseHandle(hNull);
		SetEnvironmentVariableA(mc_pChildVariable, nullptr);
		if (!bStarted)
			return nullptr;
		CloseHandle(Process.hThread);
		return Process.hProcess;
	}
}

// Runs only inside the second process.
TEST(LockFileChild, HoldsLockUntilReleased)
{
	char const *pArguments = std::getenv(mc_pChildVariable);
	if (!pArguments)
		GTEST_SKIP() << "runs as the second process of LockFileTest.SecondProcessHoldsTheLock";
	std::string Arguments(pArguments);
	size_t First = Arguments.find('|');
	size_t Second = Arguments.find('|', First + 1);
	CLockFile Lock;
	Lock.f_SetPath(Arguments.substr(0, First).c_str(), NFile::EFileOpen_Write);
	ASSERT_EQ(CLockFile::ELockResult_Locked, Lock.f_Lock(-1.0));
	NFile::CFile::fs_WriteStringToFile(Arguments.substr(First + 1, Second - First - 1).c_str(), "ready", false);
	CStr Release = Arguments.substr(Second + 1).c_str();
	while (!fg_WindowsExists(Release))
		Sleep(10);
}

using LockFileTest = CScratchDirectory;

TEST_F(LockFileTest, SecondProcessHoldsTheLock)
{
	CStr LockPath = f_Path("SyncLock");
	HANDLE hChild = fg_StartChild(fg_Std(LockPath) + "|" + fg_Std(f_Path("ready")) + "|" + fg_Std(f_Path("release")));
	ASSERT_NE(nullptr, hChild);
	// Wait for the child to hold the lock (or to end, which fails below).
	while (!f_Exists("ready") && WaitForSingleObject(hChild, 10) == WAIT_TIMEOUT)
		;
	ASSERT_TRUE(f_Exists("ready"));

	CLockFile Lock;
	Lock.f_SetPath(LockPath, NFile::EFileOpen_Read);
	EXPECT_EQ(CLockFile::ELockResult_Busy, Lock.f_Lock(0.0));
	EXPECT_EQ(CLockFile::ELockResult_Busy, Lock.f_Lock(0.25));
	EXPECT_FALSE(Lock.f_IsLocked());

	// Without a limit the attempts go on until the child lets go.
	f_Create("release", "");
	EXPECT_EQ(CLockFile::ELockResult_Locked, Lock.f_Lock(-1.0));
	EXPECT_TRUE(Lock.f_IsLocked());
	DWORD ExitCode = 1;
	WaitForSingleObject(hChild, INFINITE);
	GetExitCodeProcess(hChild, &ExitCode);
	CloseHandle(hChild);
	EXPECT_EQ(0u, ExitCode);

	// Held here, the lock is busy for a second object of this process too; releasing keeps the file.
	CLockFile Other;
	Other.f_SetPath(LockPath, NFile::EFileOpen_Write);
	EXPECT_EQ(CLockFile::ELockResult_Busy, Other.f_Lock(0.0));
	Lock.f_Unlock();
	EXPECT_EQ(CLockFile::ELockResult_Locked, Other.f_Lock(0.0));
	Other.f_SetPath(LockPath, NFile::EFileOpen_Read);
	EXPECT_FALSE(Other.f_IsLocked());
	EXPECT_TRUE(f_Exists("SyncLock"));
}

TEST_F(LockFileTest, MissingFileAndFolder)
{
	CLockFile Lock;
	EXPECT_EQ("No lock file specified!", fg_Message<NFile::CExceptionFile>([&] { Lock.f_Lock(0.0); }));

	// A read lock never creates the file.
	Lock.f_SetPath(f_Path("SyncLock"), NFile::EFileOpen_Read);
	EXPECT_EQ(CLockFile::ELockResult_Missing, Lock.f_Lock(0.0));
	EXPECT_FALSE(f_Exists("SyncLock"));
	// A write lock creates it, but not in a missing folder, nor when creating is forbidden.
	Lock.f_SetPath(f_Path("none/SyncLock"), NFile::EFileOpen_Write);
	EXPECT_EQ(CLockFile::ELockResult_Missing, Lock.f_Lock(0.0));
	EXPECT_FALSE(f_Exists("none"));
	Lock.f_SetPath(f_Path("SyncLock"), NFile::EFileOpen_Write | NFile::EFileOpen_DontCreate);
	EXPECT_EQ(CLockFile::ELockResult_Missing, Lock.f_Lock(0.0));
	Lock.f_SetPath(f_Path("SyncLock"), NFile::EFileOpen_Write);
	EXPECT_EQ(CLockFile::ELockResult_Locked, Lock.f_Lock(0.0));
	EXPECT_TRUE(f_Exists("SyncLock"));
}

TEST_F(LockFileTest, AccessProbeAnswers)
{
	f_Create("file", "x");
	EXPECT_EQ(1u, NSys::NFile::fg_CheckFileAccess(f_Path("file"), 3));
	EXPECT_EQ(1u, NSys::NFile::fg_CheckFileAccess(m_Dir, 3));
	EXPECT_EQ(2u, NSys::NFile::fg_CheckFileAccess(f_Path("missing"), 1));
	EXPECT_EQ(2u, NSys::NFile::fg_CheckFileAccess(f_Path("missing/deeper"), 1));
}
