// A library built on the framework that does no set-up of its own: the framework starts from the image's thread
// callback when the library is loaded and shuts down at its process detach. The start-up tests load it, ask it
// what it saw, and have it report its shut-down through a function of the host.
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/FrameworkRuntime.h"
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

	struct CStaticProbe
	{
		CStaticProbe()
		{
			g_CounterAtStaticInit = NSys::fg_GetStartupCounter();
		}
		~CStaticProbe()
		{
			// Deleting a running thread object while the library unloads (under the loader lock).
			delete m_pThread;
			fg_Report("static-destructor");
		}
		CWaitingThread *m_pThread = nullptr;
	} g_StaticProbe;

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
}
