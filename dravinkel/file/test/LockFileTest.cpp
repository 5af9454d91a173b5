// The lock file between processes: its answers, and a second process of this test program holding the lock.
#include "FileTestSupport.h"
#include "LockFileTestSupport.h"

#include "dravinkel/core/source/platform/WindowsError.h"
#include "dravinkel/file/source/LockFile.h"
#include "dravinkel/file/source/platform/FileAccess.h"

#include <cstdlib>

using namespace NDvk;
using namespace NFileTest;
using NDvk::NFile::CLockFile;

namespace
{
	constexpr char const *mc_pChildVariable = "DVK_LOCKFILE_TEST_CHILD";
}

// A test only inside the second process.
[[maybe_unused]] static bool const g_bHolderRegistered =
	NLockFileTest::fg_RegisterHolderTest(mc_pChildVariable, "LockFileChild", "HoldsLockUntilReleased");

using LockFileTest = CScratchDirectory;

TEST_F(LockFileTest, SecondProcessHoldsTheLock)
{
	CStr LockPath = f_Path("SyncLock");
	HANDLE hChild = NLockFileTest::fg_StartHolder(mc_pChildVariable, L"LockFileChild.HoldsLockUntilReleased", fg_Std(LockPath), fg_Std(f_Path("ready")),
		fg_Std(f_Path("release")));
	ASSERT_NE(nullptr, hChild);
	ASSERT_TRUE(NLockFileTest::fg_WaitUntilHeld(hChild, fg_Std(f_Path("ready"))));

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

// Why a lock was not had, in the system's words, for the caller's message; nothing once it is had.
TEST_F(LockFileTest, RefusalSaysWhy)
{
	f_Create("ReadOnly", "");
	ASSERT_TRUE(SetFileAttributesW(f_WindowsPath("ReadOnly").f_GetStr(), FILE_ATTRIBUTE_READONLY));
	CLockFile Lock;
	Lock.f_SetPath(f_Path("ReadOnly"), NFile::EFileOpen_Write);
	EXPECT_EQ(CLockFile::ELockResult_NoAccess, Lock.f_Lock(0.0));
	EXPECT_EQ(fg_Std(NSys::fg_GetWindowsErrorText(ERROR_ACCESS_DENIED)), fg_Std(Lock.f_GetRefusal()));
	SetFileAttributesW(f_WindowsPath("ReadOnly").f_GetStr(), FILE_ATTRIBUTE_NORMAL);

	Lock.f_SetPath(f_Path("none/SyncLock"), NFile::EFileOpen_Write);
	EXPECT_EQ(CLockFile::ELockResult_Missing, Lock.f_Lock(0.0));
	EXPECT_EQ(fg_Std(NSys::fg_GetWindowsErrorText(ERROR_PATH_NOT_FOUND)), fg_Std(Lock.f_GetRefusal()));

	CLockFile Holder;
	Holder.f_SetPath(f_Path("SyncLock"), NFile::EFileOpen_Write);
	ASSERT_EQ(CLockFile::ELockResult_Locked, Holder.f_Lock(0.0));
	EXPECT_TRUE(Holder.f_GetRefusal().f_IsEmpty());
	Lock.f_SetPath(f_Path("SyncLock"), NFile::EFileOpen_Write);
	EXPECT_EQ(CLockFile::ELockResult_Busy, Lock.f_Lock(0.0));
	EXPECT_TRUE(fg_StartsWith(fg_Std(Lock.f_GetRefusal()), "Windows returned an error from CreateFile(")) << fg_Std(Lock.f_GetRefusal());
	Holder.f_Unlock();
	EXPECT_EQ(CLockFile::ELockResult_Locked, Lock.f_Lock(0.0));
	EXPECT_TRUE(Lock.f_GetRefusal().f_IsEmpty());
}
