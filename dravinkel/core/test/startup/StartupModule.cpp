// A library built on the framework that does no set-up of its own: the framework starts from the image's thread
// callback when the library is loaded and shuts down at its process detach. The start-up tests load it, ask it
// what it saw, and have it report its shut-down through a function of the host.
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/FrameworkRuntime.h"
#include "dravinkel/core/source/platform/ExitInterception.h"
#include "dravinkel/core/source/platform/ModuleLoader.h"
#include "dravinkel/core/source/platform/Startup.h"
#include "dravinkel/core/source/platform/SystemWindowsMSVC.h"
#include "dravinkel/core/test/startup/FailingParticipant.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/MemoryManager.h"
#include "dravinkel/memory/source/ThreadHeap.h"
#include "dravinkel/thread/source/Thread.h"
#include "dravinkel/thread/source/ThreadLocal.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>

using namespace NDvk;

namespace
{
	using FReport = void (*)(char const *_pText);
	FReport g_fReport = nullptr;

	void fg_Report(char const *_pText)
	{
		if (g_fReport)
			g_fReport(_pText);
	}

	mint g_CounterAtStaticInit = -1;

	// A framework thread that runs until it is stopped.
	class CWaitingThread : public NThread::CThread
	{
	public:
		umint f_Run() override
		{
			while (f_GetState() != mc_State_StopRequested)
				m_WakeUpEvent.f_Wait();
			return 0;
		}
		NStr::CStr f_GetThreadName() override
		{
			return NStr::CStr("StartupModuleThread");
		}
	};

	// A thread object the module shutdown owns: its deletion is reported.
	class CReportingThread : public CWaitingThread
	{
	public:
		~CReportingThread() override
		{
			fg_Report("auxiliary-thread-deleted");
		}
	};

	// The events of the thread that reports its thread-local values at the unload (below).
	struct CThreadLocalWatch
	{
		HANDLE m_hFilled = nullptr;
		HANDLE m_hCheck = nullptr;
		HANDLE m_hReported = nullptr;
	} g_ThreadLocalWatch;

	struct CStaticProbe
	{
		CStaticProbe()
		{
			g_CounterAtStaticInit = NSys::fg_GetStartupCounter();
		}
		~CStaticProbe()
		{
			if (g_ThreadLocalWatch.m_hCheck)
			{
				SetEvent(g_ThreadLocalWatch.m_hCheck);
				WaitForSingleObject(g_ThreadLocalWatch.m_hReported, 60000);
				for (HANDLE hEvent : {g_ThreadLocalWatch.m_hFilled, g_ThreadLocalWatch.m_hCheck, g_ThreadLocalWatch.m_hReported})
					CloseHandle(hEvent);
			}
			// Deleting a running thread object while the library unloads (under the loader lock).
			delete m_pThread;
			fg_Report("static-destructor");
		}
		CWaitingThread *m_pThread = nullptr;
	} g_StaticProbe;

	// Thread-local values that a thread fills and later checks: a plain array and number, and an object with a
	// destructor that checks them with its own values when the thread's thread-local objects are destroyed.
	constexpr std::uint32_t gc_PatternBase = 0x5EED0000;
	constexpr int gc_Companion = 42;
	thread_local std::uint32_t t_Pattern[32];
	thread_local int t_Companion = 0;

	void fg_FillPattern(std::uint32_t *o_pValues)
	{
		for (std::uint32_t i = 0; i < 32; ++i)
			o_pValues[i] = gc_PatternBase + i;
	}

	// "<what> values intact companion 42" when the calling thread's values are as it filled them.
	void fg_ReportThreadLocals(char const *_pWhat, std::uint32_t const *_pOwnValues)
	{
		bool bIntact = true;
		for (std::uint32_t i = 0; i < 32; ++i)
			bIntact = bIntact && t_Pattern[i] == gc_PatternBase + i && _pOwnValues[i] == gc_PatternBase + i;
		char Line[96];
		std::snprintf(Line, sizeof(Line), "%s values %s companion %d", _pWhat, bIntact ? "intact" : "changed", t_Companion);
		fg_Report(Line);
	}

	void fg_FillThreadLocals()
	{
		fg_FillPattern(t_Pattern);
		t_Companion = gc_Companion;
	}

	struct CThreadLocalProbe
	{
		CThreadLocalProbe()
		{
			fg_FillPattern(m_Values);
		}
		~CThreadLocalProbe()
		{
			fg_ReportThreadLocals("thread-local-destructor", m_Values);
		}
		std::uint32_t m_Values[32];
	};
	thread_local CThreadLocalProbe t_Probe;

	// A thread of the library that fills its thread-local values and, while the library's static destructors run
	// at its unload, reports them. It then ends without returning into the library, which is unmapped by then.
	DWORD WINAPI fg_ThreadLocalWatchThread(void *)
	{
		fg_FillThreadLocals();
		std::uint32_t Own[32];
		fg_FillPattern(Own);
		SetEvent(g_ThreadLocalWatch.m_hFilled);
		WaitForSingleObject(g_ThreadLocalWatch.m_hCheck, INFINITE);
		fg_ReportThreadLocals("thread-local-at-unload", Own);
		SetEvent(g_ThreadLocalWatch.m_hReported);
		ExitThread(0);
	}

	struct CReportingRecord : CFrameworkRuntime::CExitRecord
	{
		char m_Text[64] = {};
	};

	void fg_ReportRecord(CFrameworkRuntime::CExitRecord &_Record)
	{
		auto &Record = static_cast<CReportingRecord &>(_Record);
		std::snprintf(Record.m_Text, sizeof(Record.m_Text), "exit-callback %lld%s", (long long)Record.m_Priority,
			NSys::fg_IsShutdownDone() ? " shutdown" : " statics");
		fg_Report(Record.m_Text);
	}
}

BOOL WINAPI DllMain(HINSTANCE _hInstance, DWORD _Reason, LPVOID)
{
	// As in the SDK library: a thread-local object with a destructor must not pin this library.
	if (_Reason == DLL_PROCESS_ATTACH)
		NSys::fg_UnpinModuleHandleRequests(_hInstance);
	return TRUE;
}

extern "C"
{
	__declspec(dllexport) mint DvkStartupModule_CounterAtStaticInit()
	{
		return g_CounterAtStaticInit;
	}

	__declspec(dllexport) int DvkStartupModule_IsThreadRegistered(DWORD _ThreadId)
	{
		return ::NDvk::NPrivate::fg_GetThreadLocalContext().f_HasThreadRecord(_ThreadId) ? 1 : 0;
	}

	__declspec(dllexport) mint DvkStartupModule_GetReferenceCount()
	{
		return NSys::fg_GetModuleReferenceCount();
	}

	__declspec(dllexport) int DvkStartupModule_IsLibrary()
	{
		return NSys::fg_IsLibraryModule() && fg_GetFrameworkRuntime() && fg_GetFrameworkRuntime()->f_IsLibrary() ? 1 : 0;
	}

	// Reports go to the host's function until the library is gone; exit callbacks of priorities 200, 10 and 128.
	__declspec(dllexport) void DvkStartupModule_WatchShutdown(FReport _fReport)
	{
		g_fReport = _fReport;
		mint Priorities[3] = {200, 10, 128};
		for (mint i = 0; i < 3; ++i)
		{
			// Never destroyed: a record must outlive the static destructors, which run before the callbacks.
			auto *pRecord = new CReportingRecord();
			pRecord->m_Priority = Priorities[i];
			pRecord->m_fCallback = &fg_ReportRecord;
			CFrameworkRuntime::f_AddCallback(CFrameworkRuntime::fs_GetExitCallbacks(), *pRecord);
		}
	}

	// The module shutdown's release of the socket context fails when the library is unloaded.
	__declspec(dllexport) void DvkStartupModule_FailSocketContextRelease()
	{
		NSys::CSystemWindowsMSVC::fs_SetSocketContextRelease(
			[]
			{
				DvkThrow(NException::CException, "the context is still in use");
			});
	}

	// A participant of the module shutdown whose notification fails when the library is unloaded, and a thread
	// object the module shutdown deletes after the participants.
	__declspec(dllexport) void DvkStartupModule_FailModuleShutdown()
	{
		NSys::CSystemWindowsMSVC *pPlatform = NSys::CSystemWindowsMSVC::fs_Get();
		{
			NThread::TCScopeLock Lock(pPlatform->m_AuxiliaryThread1Lock);
			pPlatform->m_pAuxiliaryThread1 = new CReportingThread();
		}
		NStartupTest::fg_AddFailingParticipant();
	}

	// Allocates a block in the library's manager and returns the heap the calling thread holds for it (null: none).
	__declspec(dllexport) void *DvkStartupModule_AllocateAndGetHeap(void **o_pBlock)
	{
		umint Size = 48;
		*o_pBlock = NMem::fg_Alloc(Size);
		return NMem::fg_GetMemoryManager()->f_CurrentHeap();
	}

	__declspec(dllexport) int DvkStartupModule_IsHeapHeld(void *_pHeap)
	{
		return static_cast<NMem::CThreadHeap *>(_pHeap)->m_State.load() & NMem::CThreadHeap::mc_StateHeld ? 1 : 0;
	}

	__declspec(dllexport) mint DvkStartupModule_LiveBlocks()
	{
		return NMem::fg_GetLiveBlockCount();
	}

	__declspec(dllexport) void DvkStartupModule_Free(void *_pBlock)
	{
		NMem::fg_Free(_pBlock);
	}

	// Starts a framework thread that the library's static destructor deletes while it still runs.
	__declspec(dllexport) void DvkStartupModule_StartThread()
	{
		g_StaticProbe.m_pThread = new CWaitingThread();
		g_StaticProbe.m_pThread->f_Start(0x8000, 0, 0, 0, 1);
	}

	// Throws and catches a C++ exception on the calling thread and on a thread of the library's own: the first throw
	// on a thread sets up the run time's per-thread exception state, which lives in emulated thread-local storage.
	// Answers how many throws were caught.
	__declspec(dllexport) int DvkStartupModule_ThrowOnTwoThreads()
	{
		auto fThrowAndCatch = [](void *) -> DWORD
		{
			try
			{
				throw std::runtime_error("caught inside the library");
			}
			catch (std::runtime_error const &)
			{
				return 1;
			}
		};
		int nCaught = int(fThrowAndCatch(nullptr));
		HANDLE hThread = CreateThread(nullptr, 0, fThrowAndCatch, nullptr, 0, nullptr);
		DWORD ThreadCaught = 0;
		if (hThread)
		{
			WaitForSingleObject(hThread, INFINITE);
			GetExitCodeThread(hThread, &ThreadCaught);
			CloseHandle(hThread);
		}
		return nCaught + int(ThreadCaught);
	}

	// Fills the calling thread's thread-local values, its probe with a destructor among them (the run time then
	// keeps the library loaded until the thread ends). 1 when the probe starts as made.
	__declspec(dllexport) int DvkStartupModule_UseThreadLocal()
	{
		fg_FillThreadLocals();
		return t_Probe.m_Values[31] == gc_PatternBase + 31 ? 1 : 0;
	}

	// Starts a thread of the library that fills its thread-local values and reports them while the library's static
	// destructors run. 1 once they are filled (0 when that did not come within a minute).
	__declspec(dllexport) int DvkStartupModule_StartThreadLocalThread()
	{
		g_ThreadLocalWatch.m_hFilled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
		g_ThreadLocalWatch.m_hReported = CreateEventW(nullptr, TRUE, FALSE, nullptr);
		g_ThreadLocalWatch.m_hCheck = CreateEventW(nullptr, TRUE, FALSE, nullptr);
		HANDLE hThread = CreateThread(nullptr, 0, &fg_ThreadLocalWatchThread, nullptr, 0, nullptr);
		if (!hThread)
			return 0;
		CloseHandle(hThread);
		return WaitForSingleObject(g_ThreadLocalWatch.m_hFilled, 60000) == WAIT_OBJECT_0 ? 1 : 0;
	}

	// Starts a thread of the library that stays inside the thread-local context's lock until the process ends.
	// Answers 1 once the thread holds the lock (0 when it did not get there within a minute).
	__declspec(dllexport) int DvkStartupModule_HoldContextLockOnAThread()
	{
		static HANDLE s_hHolding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
		HANDLE hThread = CreateThread(nullptr, 0,
			[](void *) -> DWORD
			{
				::NDvk::NPrivate::fg_GetThreadLocalContext().f_ForEachThread(
					[](umint)
					{
						SetEvent(s_hHolding);
						Sleep(INFINITE);
					});
				return 0;
			},
			nullptr, 0, nullptr);
		if (!hThread)
			return 0;
		CloseHandle(hThread);
		return WaitForSingleObject(s_hHolding, 60000) == WAIT_OBJECT_0 ? 1 : 0;
	}
}
