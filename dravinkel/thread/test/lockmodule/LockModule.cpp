// A library built on the framework whose locks the tests contend from outside: a lock never destroyed, a static lock
// and a lock on the heap. Its locks are its own (its own copy of the framework), and none of its code runs between
// the tests' calls, so a test may close every semaphore it has left as a library's shut-down does.
#include "dravinkel/thread/test/MutualTestSupport.h"
#include "dravinkel/core/source/NeverDestroyed.h"

#include <windows.h>

using namespace NDvk::NThread;
using namespace NDvk::NThread::NTest;

namespace
{
	NDvk::TCNeverDestroyed<TMutual> g_NeverDestroyed;
	TMutual g_Static;
	TMutual *g_pOnHeap = new TMutual;

	TMutual *fs_Lock(int _iLock)
	{
		switch (_iLock)
		{
		case 0:
			return &*g_NeverDestroyed;
		case 1:
			return &g_Static;
		default:
			return g_pOnHeap;
		}
	}

	DWORD WINAPI fs_TakeOnce(void *_pLock)
	{
		auto *pLock = static_cast<TMutual *>(_pLock);
		pLock->f_Lock();
		pLock->f_Unlock();
		return 0;
	}
}

extern "C"
{
	// Holds the lock (0 never destroyed, 1 static, 2 on the heap) until a thread of the library sleeps on its
	// semaphore, then lets that thread through. Answers the semaphore, or null when none came to be.
	__declspec(dllexport) void *DvkLockModule_Contend(int _iLock)
	{
		TMutual *pLock = fs_Lock(_iLock);
		if (!pLock)
			return nullptr;
		pLock->f_Lock();
		HANDLE hThread = CreateThread(nullptr, 0, &fs_TakeOnce, pLock, 0, nullptr);
		constexpr mint c_Sleeping = NPrivate::CMutualCore::mc_SemaphoreReady | NPrivate::CMutualCore::mc_OneWaiter;
		bool bSleeping = hThread && fg_WaitUntil([&] { return (CInspect::fs_State(*pLock) & c_Sleeping) == c_Sleeping; });
		pLock->f_Unlock();
		if (hThread)
		{
			WaitForSingleObject(hThread, INFINITE);
			CloseHandle(hThread);
		}
		return bSleeping ? CInspect::fs_Semaphore(*pLock) : nullptr;
	}

	// The lock's semaphore now (null: none).
	__declspec(dllexport) void *DvkLockModule_Semaphore(int _iLock)
	{
		TMutual *pLock = fs_Lock(_iLock);
		return pLock ? CInspect::fs_Semaphore(*pLock) : nullptr;
	}

	__declspec(dllexport) void DvkLockModule_DestroyHeapLock()
	{
		delete g_pOnHeap;
		g_pOnHeap = nullptr;
	}

	// What a library's shut-down does last: answers how many semaphores it closed.
	__declspec(dllexport) umint DvkLockModule_CloseEverySemaphore()
	{
		return NPrivate::CMutualCore::fs_CloseEverySemaphore();
	}
}
