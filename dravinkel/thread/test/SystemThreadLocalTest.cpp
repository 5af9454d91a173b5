#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/thread/source/SystemThreadLocal.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace NDvk;
using namespace NDvk::NSys;

namespace
{
	struct CBitmap
	{
		ULONG m_nBits;
		ULONG *m_pBuffer;
	};

	bool fg_BitSet(mint _WindowsIndex)
	{
		std::uint8_t *pPEB = NPEB::fg_GetPEB();
		auto *pBitmap = NPEB::fg_At<CBitmap *>(pPEB, _WindowsIndex < 64 ? NPEB::mc_PEB_TlsBitmap : NPEB::mc_PEB_TlsExpansionBitmap);
		mint Bit = _WindowsIndex < 64 ? _WindowsIndex : _WindowsIndex - 64;
		return (pBitmap->m_pBuffer[Bit / 32] >> (Bit % 32)) & 1;
	}

	DWORD WINAPI fg_SleepThread(void *_pParam)
	{
		WaitForSingleObject(static_cast<HANDLE>(_pParam), INFINITE);
		return 0;
	}

	struct CReadBack
	{
		mint m_WindowsIndex;
		HANDLE m_hGo;
		void *m_pValue;
	};

	DWORD WINAPI fg_ReadBackThread(void *_pParam)
	{
		auto *pReadBack = static_cast<CReadBack *>(_pParam);
		WaitForSingleObject(pReadBack->m_hGo, INFINITE);
		pReadBack->m_pValue = TlsGetValue(DWORD(pReadBack->m_WindowsIndex));
		return 0;
	}
}

TEST(SystemThreadLocal, IndexesComeFromTheProcessBitmaps)
{
	mint Expansion = fg_Thread_AllocLocal();
	ASSERT_GE(Expansion, 0);
	ASSERT_LT(Expansion, 1024);
	EXPECT_TRUE(fg_BitSet(Expansion + 64));
	EXPECT_EQ(nullptr, TlsGetValue(DWORD(Expansion + 64)));
	fg_Thread_SetLocal(GetCurrentThreadId(), Expansion, reinterpret_cast<void *>(0x1234));
	EXPECT_EQ(reinterpret_cast<void *>(0x1234), TlsGetValue(DWORD(Expansion + 64)));
	EXPECT_EQ(reinterpret_cast<void *>(0x1234), fg_Thread_GetLocal(Expansion + 64));
	EXPECT_TRUE(TlsSetValue(DWORD(Expansion + 64), reinterpret_cast<void *>(0x5678)));
	EXPECT_EQ(reinterpret_cast<void *>(0x5678), fg_Thread_GetLocal(Expansion + 64));
	fg_Thread_FreeLocal(Expansion);
	EXPECT_FALSE(fg_BitSet(Expansion + 64));

	mint Plain = fg_Thread_AllocLocalFast();
	ASSERT_GE(Plain, 0);
	ASSERT_LT(Plain, 64);
	EXPECT_TRUE(fg_BitSet(Plain));
	fg_Thread_SetLocalFast(GetCurrentThreadId(), Plain, reinterpret_cast<void *>(0x77));
	EXPECT_EQ(reinterpret_cast<void *>(0x77), TlsGetValue(DWORD(Plain)));
	EXPECT_EQ(reinterpret_cast<void *>(0x77), fg_Thread_GetLocal(Plain));
	// The own thread through the other-thread calls: no self-suspension.
	EXPECT_EQ(1, fg_SetThreadLocalForOtherThread(GetCurrentThreadId(), Plain, reinterpret_cast<void *>(0x78)));
	EXPECT_EQ(reinterpret_cast<void *>(0x78), fg_GetThreadLocalForOtherThread(GetCurrentThreadId(), Plain));
	fg_Thread_FreeLocalFast(Plain);
	EXPECT_FALSE(fg_BitSet(Plain));
	// The system's own allocator sees the freed index as available again.
	DWORD System = TlsAlloc();
	EXPECT_NE(TLS_OUT_OF_INDEXES, System);
	TlsFree(System);
}

TEST(SystemThreadLocal, ValuesOfAnotherThread)
{
	mint Expansion = fg_Thread_AllocLocal();
	mint Plain = fg_Thread_AllocLocalFast();
	HANDLE hGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	CReadBack ReadBack{Expansion + 64, hGo, nullptr};
	DWORD ThreadId = 0;
	HANDLE hThread = CreateThread(nullptr, 0, fg_ReadBackThread, &ReadBack, 0, &ThreadId);
	ASSERT_NE(nullptr, hThread);

	// A thread that never used an expansion slot gets its array created by the write.
	EXPECT_EQ(nullptr, fg_GetThreadLocalForOtherThread(ThreadId, Expansion + 64));
	EXPECT_NE(0, fg_SetThreadLocalForOtherThread(ThreadId, Expansion + 64, reinterpret_cast<void *>(0xABC)));
	EXPECT_EQ(reinterpret_cast<void *>(0xABC), fg_GetThreadLocalForOtherThread(ThreadId, Expansion + 64));
	fg_Thread_SetLocalFast(ThreadId, Plain, reinterpret_cast<void *>(0xDEF));
	EXPECT_EQ(reinterpret_cast<void *>(0xDEF), fg_GetThreadLocalForOtherThread(ThreadId, Plain));
	fg_Thread_SetLocal(ThreadId, Expansion, reinterpret_cast<void *>(0xABD));
	// Indexes beyond the expansion range are neither written nor read.
	EXPECT_NE(0, fg_SetThreadLocalForOtherThread(ThreadId, 1088, reinterpret_cast<void *>(1)));
	EXPECT_EQ(nullptr, fg_GetThreadLocalForOtherThread(ThreadId, 1088));

	SetEvent(hGo);
	WaitForSingleObject(hThread, INFINITE);
	EXPECT_EQ(reinterpret_cast<void *>(0xABD), ReadBack.m_pValue);
	// The thread has ended: null, no exception, both while a handle keeps its object and once its id is gone.
	for (int bClosed = 0; bClosed < 2; ++bClosed)
	{
		if (bClosed)
			CloseHandle(hThread);
		try
		{
			EXPECT_EQ(nullptr, fg_GetThreadLocalForOtherThread(ThreadId, Expansion + 64)) << bClosed;
			EXPECT_EQ(nullptr, fg_GetThreadLocalForOtherThread(ThreadId, Plain)) << bClosed;
			// Nothing is written into it; the thread could be opened only while the handle kept it.
			EXPECT_EQ(!bClosed, fg_SetThreadLocalForOtherThread(ThreadId, Plain, reinterpret_cast<void *>(1)) != 0) << bClosed;
		}
		catch (NException::CException const &Exception)
		{
			ADD_FAILURE() << Exception.f_GetErrorStr().f_GetStr();
		}
	}
	CloseHandle(hGo);
	fg_Thread_FreeLocal(Expansion);
	fg_Thread_FreeLocalFast(Plain);
}

TEST(SystemThreadLocal, SuspendedThreadWithoutExpansionArrayReadsNull)
{
	mint Expansion = fg_Thread_AllocLocal();
	HANDLE hStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	DWORD ThreadId = 0;
	HANDLE hThread = CreateThread(nullptr, 0, fg_SleepThread, hStop, CREATE_SUSPENDED, &ThreadId);
	ASSERT_NE(nullptr, hThread);
	// The environment block of a suspended new thread may appear only after a while.
	void *pValue = reinterpret_cast<void *>(1);
	for (int i = 0; i < 1000 && pValue; ++i)
	{
		pValue = fg_GetThreadLocalForOtherThread(ThreadId, Expansion + 64);
		if (pValue)
			Sleep(1);
	}
	EXPECT_EQ(nullptr, pValue);
	fg_SetThreadLocalForOtherThread(ThreadId, Expansion + 64, reinterpret_cast<void *>(0x99));
	EXPECT_EQ(reinterpret_cast<void *>(0x99), fg_GetThreadLocalForOtherThread(ThreadId, Expansion + 64));
	SetEvent(hStop);
	ResumeThread(hThread);
	WaitForSingleObject(hThread, INFINITE);
	CloseHandle(hThread);
	CloseHandle(hStop);
	fg_Thread_FreeLocal(Expansion);
}

namespace
{
	struct CHeapLockScene
	{
		HANDLE m_hReady[2];
		HANDLE m_hLocked;
		HANDLE m_hRelease;
		DWORD m_HolderId = 0;
		mint m_WindowsIndex = 0;
		int m_Result = -1;
	};

	// Holds the process heap's lock until released, as a thread inside HeapAlloc would.
	DWORD WINAPI fg_HoldHeapLock(void *_pParam)
	{
		auto *pScene = static_cast<CHeapLockScene *>(_pParam);
		HeapLock(GetProcessHeap());
		SetEvent(pScene->m_hLocked);
		WaitForSingleObject(pScene->m_hRelease, INFINITE);
		HeapUnlock(GetProcessHeap());
		return 0;
	}

	DWORD WINAPI fg_WriteIntoHolder(void *_pParam)
	{
		auto *pScene = static_cast<CHeapLockScene *>(_pParam);
		SetEvent(pScene->m_hReady[0]);
		WaitForSingleObject(pScene->m_hLocked, INFINITE);
		pScene->m_Result = fg_SetThreadLocalForOtherThread(pScene->m_HolderId, pScene->m_WindowsIndex, reinterpret_cast<void *>(0x5EED));
		return 0;
	}

	DWORD WINAPI fg_ReleaseHolderLater(void *_pParam)
	{
		auto *pScene = static_cast<CHeapLockScene *>(_pParam);
		SetEvent(pScene->m_hReady[1]);
		WaitForSingleObject(pScene->m_hLocked, INFINITE);
		Sleep(200);
		SetEvent(pScene->m_hRelease);
		return 0;
	}
}

TEST(SystemThreadLocal, WriteIntoAThreadThatHoldsTheHeapLock)
{
	// The target holds the heap's lock and has no expansion array yet. Allocating that array while the target is
	// suspended would wait for a lock that nobody can release any more. The other threads have started (their
	// start-up takes from the heap) before the lock is taken, and this thread allocates nothing while it is held.
	auto fEvent = [] { return CreateEventW(nullptr, TRUE, FALSE, nullptr); };
	CHeapLockScene Scene{{fEvent(), fEvent()}, fEvent(), fEvent()};
	Scene.m_WindowsIndex = fg_Thread_AllocLocal() + 64;
	HANDLE hHolder = CreateThread(nullptr, 0, fg_HoldHeapLock, &Scene, CREATE_SUSPENDED, &Scene.m_HolderId);
	HANDLE hWriter = CreateThread(nullptr, 0, fg_WriteIntoHolder, &Scene, 0, nullptr);
	HANDLE hReleaser = CreateThread(nullptr, 0, fg_ReleaseHolderLater, &Scene, 0, nullptr);
	ASSERT_TRUE(hHolder && hWriter && hReleaser);
	WaitForMultipleObjects(2, Scene.m_hReady, TRUE, INFINITE);
	ResumeThread(hHolder);
	// Generous: only a deadlock takes this long.
	DWORD Wait = WaitForSingleObject(hWriter, 60000);
	if (Wait != WAIT_OBJECT_0)
	{
		ResumeThread(hHolder);
		WaitForSingleObject(hWriter, INFINITE);
	}
	EXPECT_EQ(WAIT_OBJECT_0, Wait) << "the write deadlocked on the heap lock";
	EXPECT_NE(0, Scene.m_Result);
	WaitForSingleObject(hHolder, INFINITE);
	WaitForSingleObject(hReleaser, INFINITE);
	for (HANDLE hHandle : {hHolder, hWriter, hReleaser, Scene.m_hReady[0], Scene.m_hReady[1], Scene.m_hLocked, Scene.m_hRelease})
		CloseHandle(hHandle);
	fg_Thread_FreeLocal(Scene.m_WindowsIndex - 64);
}
