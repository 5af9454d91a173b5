/*
 * Checks the platform-support pieces: file path holders that keep their own measured path, named
 * thread bodies and threads, statics that register a release with an exit-callback registry, the
 * timer-resolution static, and per-thread cells. Statics are tested against a local
 * CFrameworkRuntime::CExitCallbacks, so their registration can be inspected and run with
 * fs_RunExitCallbacks apart from the program's own shutdown; only the timer-resolution test uses
 * the global registry. Counters in static members of CCountedObject and CCountingAllocator show
 * how often objects were built, destroyed, allocated and freed, and the tests that check them
 * reset them first.
 */
#include "dravinkel/core/source/platform/PlatformSupportPathHolder.h"
#include "dravinkel/core/source/platform/PlatformSupportStatic.h"
#include "dravinkel/core/source/platform/PlatformSupportThreadBody.h"
#include "dravinkel/core/source/platform/PlatformSupportThreadLocal.h"
#include "dravinkel/core/source/platform/PlatformSupportTimerResolution.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/thread/source/SystemThread.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

using namespace NDvk;
using namespace NDvk::NSys;

namespace
{
	// A file handle as the file primitives build it: a path holder with a handle of its own.
	template <typename t_CStrTraits>
	struct TCTestFileHandle : NSys::NFile::TCFilePathHolder<t_CStrTraits>
	{
		// Forwards the path to the holder's base and keeps where to count its destruction.
		TCTestFileHandle(NStr::TCStr<t_CStrTraits> const &_Path, int *_pDestroyed)
			: NSys::NFile::TCFilePathHolder<t_CStrTraits>(_Path)
			, m_pDestroyed(_pDestroyed)
		{
		}
		// Counts its own run, so the test can see that f_Destroy reached the derived destructor.
		~TCTestFileHandle() override
		{
			++*m_pDestroyed;
		}
		void *m_hHandle = nullptr;
		int *m_pDestroyed;
	};

	// _bNonTracked is what f_IsNonTracked is expected to report for the given string traits.
	template <typename t_CStrTraits>
	void fg_TestPathHolder(bool _bNonTracked)
	{
		using CHolder = NSys::NFile::TCFilePathHolder<t_CStrTraits>;
		using CPath = NStr::TCStr<t_CStrTraits>;

		// A path written through a write buffer carries the unmeasured length until it is read.
		CPath Path;
		// Room for 32 characters; the path is 20 characters plus its terminator.
		wchar_t *pChars = Path.f_GetWriteBuffer(32);
		wcscpy(pChars, L"\\\\?\\C:\\data\\file.txt");
		int nDestroyed = 0;
		// fs_New builds the derived handle type, passing the extra constructor arguments along.
		NSys::NFile::ICFilePathHolder *pHolder = CHolder::template fs_New<TCTestFileHandle<t_CStrTraits>>(Path, &nDestroyed);
		// Clearing the source here means the checks below rely on the holder having its own text.
		Path.f_Clear();
		EXPECT_EQ(_bNonTracked, pHolder->f_IsNonTracked());

		NStr::TCStrRef<wchar_t> Ref = pHolder->f_GetPath();
		// 20 is the length of the path written above, found although the write buffer left it
		// unmeasured.
		EXPECT_EQ(20, Ref.f_GetStoredLen());
		EXPECT_EQ(0u, Ref.f_GetCapacity());
		EXPECT_EQ(std::wstring(L"\\\\?\\C:\\data\\file.txt"), std::wstring(Ref.f_GetStr(), size_t(Ref.f_GetLen())));
		// The string keeps the measured length: cutting its text in place does not change what the holder reports.
		const_cast<wchar_t *>(Ref.f_GetStr())[4] = 0;
		EXPECT_EQ(20, pHolder->f_GetPath().f_GetStoredLen());

		pHolder->f_Destroy();
		// Exactly one destruction of the derived object.
		EXPECT_EQ(1, nDestroyed);

		// Without a path: the static empty text.
		CHolder *pEmpty = CHolder::fs_New();
		NStr::TCStrRef<wchar_t> EmptyRef = pEmpty->f_GetPath();
		ASSERT_NE(nullptr, EmptyRef.f_GetStr());
		EXPECT_EQ(0, EmptyRef.f_GetStr()[0]);
		EXPECT_EQ(0, EmptyRef.f_GetStoredLen());
		pEmpty->f_Destroy();
	}

	// What fg_Worker saw, checked after the thread has ended.
	struct CWorkerRecord
	{
		void *m_pContext = nullptr;
		void *m_pArgument = nullptr;
		DWORD m_ThreadId = 0;
	};

	// Records its context, its argument and the thread it ran on; 0x5EED comes back as the
	// thread's exit code.
	umint fg_Worker(void *_pContext, void *_pArgument)
	{
		auto *pRecord = static_cast<CWorkerRecord *>(_pArgument);
		pRecord->m_pContext = _pContext;
		pRecord->m_pArgument = _pArgument;
		pRecord->m_ThreadId = GetCurrentThreadId();
		return 0x5EED;
	}

	// Bundles the body and the record into the single pointer a thread start takes.
	struct CThreadStart
	{
		CNamedThreadBody *m_pBody;
		CWorkerRecord *m_pRecord;
	};

	// Runs the body with the record as its argument, so the worker's return value becomes the
	// thread's.
	umint fg_RunBody(void *_pStart)
	{
		auto *pStart = static_cast<CThreadStart *>(_pStart);
		return pStart->m_pBody->f_Run(pStart->m_pRecord);
	}

	// Counts constructions and destructions of a platform static's object.
	struct CCountedObject
	{
		static inline int ms_nConstructed = 0;
		static inline int ms_nDestroyed = 0;
		static inline bool ms_bThrow = false;
		CCountedObject()
		{
			// With ms_bThrow set, construction fails before it is counted.
			if (ms_bThrow)
				DvkThrow(NException::CException, "construction refused");
			++ms_nConstructed;
		}
		~CCountedObject()
		{
			++ms_nDestroyed;
		}
	};

	template <typename t_CObject>
	bool fg_IsLinked(CFrameworkRuntime::CExitCallbacks &_Registry, TCPlatformStatic<t_CObject> const &_Static)
	{
		// The registry's list is walked under its own lock and matched by the address of the
		// static's record, not by content.
		NThread::TCScopeLock<NThread::TMutual> Lock(*_Registry.m_Lock);
		for (auto &Record : _Registry.f_GetList())
		{
			if (&Record == &_Static.f_GetRecord())
				return true;
		}
		return false;
	}
}

TEST(PlatformSupport, PathHoldersMeasureTheirPathAndFreeToTheirHeap)
{
	fg_TestPathHolder<NStr::CStrTraits_WStr>(false);
	fg_TestPathHolder<NStr::CStrTraits_WStrNonTracked>(true);
}

TEST(PlatformSupport, NamedThreadBodyRunsItsWorkerOnTheThread)
{
	int Context = 0;
	for (bool bCrashWriter : {true, false})
	{
		// Both factories wrap the same worker and context; only the name differs.
		CNamedThreadBody *pBody = bCrashWriter ? fg_NewDumpExceptionsThreadBody(&fg_Worker, &Context)
			: fg_NewResolverWorkerThreadBody(&fg_Worker, &Context);
		EXPECT_STREQ(bCrashWriter ? "DumpExceptionsThread" : "Async Resolver Worker", pBody->f_GetName());

		CWorkerRecord Record;
		CThreadStart Start{pBody, &Record};
		std::uint32_t ThreadId = 0;
		// The body's name is passed on as the thread's name.
		void *hThread = fg_Thread_Create(&fg_RunBody, &Start, 0x8000, 0, NStr::CStrNonTracked(pBody->f_GetName()), 0, ThreadId);
		ASSERT_NE(nullptr, hThread);
		ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hThread, INFINITE));
		DWORD ExitCode = 0;
		GetExitCodeThread(hThread, &ExitCode);
		CloseHandle(hThread);
		// The worker saw the body's context, the record as its argument and the created thread's
		// id.
		EXPECT_EQ(0x5EEDu, ExitCode);
		EXPECT_EQ(&Context, Record.m_pContext);
		EXPECT_EQ(&Record, Record.m_pArgument);
		EXPECT_EQ(ThreadId, Record.m_ThreadId);
		CNamedThreadBody::fs_Delete(pBody);
	}

	// Without a name f_GetName still gives a non-null, empty text.
	CNamedThreadBody *pUnnamed = CNamedThreadBody::fs_New(&fg_Worker, nullptr, NStr::CStrNonTracked());
	ASSERT_NE(nullptr, pUnnamed->f_GetName());
	EXPECT_STREQ("", pUnnamed->f_GetName());
	CNamedThreadBody::fs_Delete(pUnnamed);
}

namespace
{
	// Shared between the test and the worker thread, hence atomic.
	struct CLoopContext
	{
		std::atomic<int> m_nRuns{0};
		std::atomic<NThread::CThread *> m_pThread{nullptr};
	};

	// A worker loop as the resolver workers run it: wait on the thread's wake-up event until a stop is requested.
	umint fg_LoopWorker(void *_pContext, void *_pArgument)
	{
		auto *pContext = static_cast<CLoopContext *>(_pContext);
		auto *pThread = static_cast<NThread::CThread *>(_pArgument);
		pContext->m_pThread = pThread;
		++pContext->m_nRuns;
		// The state is checked before every wait, so the loop ends when a wake-up finds the stop
		// request.
		while (pThread->f_GetState() != NThread::CThread::mc_State_StopRequested)
			pThread->m_WakeUpEvent.f_Wait();
		return 77;
	}
}

TEST(PlatformSupport, NamedThreadRunsItsBodyUntilStopped)
{
	CLoopContext Context;
	{
		CNamedThread Thread(fg_NewResolverWorkerThreadBody(&fg_LoopWorker, &Context));
		EXPECT_STREQ("Async Resolver Worker", Thread.f_GetThreadNameStatic());
		EXPECT_STREQ("Async Resolver Worker", Thread.f_GetThreadName().f_GetStr());
		Thread.f_Start(0x8000, 0, 0, 0, 1);
		// f_Stop(true) returns the worker's result, 77, which shows the body ran to its end.
		EXPECT_EQ(77u, Thread.f_Stop(true));
		// The worker was handed the CNamedThread itself as its argument.
		EXPECT_EQ(&Thread, Context.m_pThread.load());
		EXPECT_EQ(1, Context.m_nRuns.load());

		// A second run; the destructor stops it.
		Thread.f_Start(0x8000, 0x8000, 0, 0, 1);
	}
	// The second start ran the worker again, and leaving the scope ended it through the
	// destructor.
	EXPECT_EQ(2, Context.m_nRuns.load());
}

TEST(PlatformSupport, PlatformStaticIsBuiltOnceAndReleasedAtShutdown)
{
	CFrameworkRuntime::CExitCallbacks Registry;
	// Priority 64, registering with this local registry.
	TCPlatformStatic<CCountedObject> Static(64, &Registry);
	CCountedObject::ms_nConstructed = 0;
	CCountedObject::ms_nDestroyed = 0;

	// A constructor that throws leaves nothing registered; the next call tries again.
	CCountedObject::ms_bThrow = true;
	// The throw comes out of f_Get unchanged; the flags stay 0 and no record is linked.
	EXPECT_THROW(Static.f_Get(), NException::CException);
	CCountedObject::ms_bThrow = false;
	EXPECT_EQ(0u, Static.f_GetFlags());
	EXPECT_FALSE(fg_IsLinked(Registry, Static));

	// A second f_Get returns the same object without building again; after the first success the
	// flags read 1 and the record is linked.
	CCountedObject &Object = Static.f_Get();
	EXPECT_EQ(&Object, &Static.f_Get());
	EXPECT_EQ(1, CCountedObject::ms_nConstructed);
	EXPECT_EQ(1u, Static.f_GetFlags());
	EXPECT_EQ(64, Static.f_GetRecord().m_Priority);
	EXPECT_TRUE(fg_IsLinked(Registry, Static));

	// Shutdown runs the record's callback, which releases the static once.
	CFrameworkRuntime::fs_RunExitCallbacks(Registry);
	EXPECT_EQ(1, CCountedObject::ms_nDestroyed);
	// After shutdown the flags read 2 and the record is gone from the list.
	EXPECT_EQ(2u, Static.f_GetFlags());
	EXPECT_FALSE(fg_IsLinked(Registry, Static));
	// A release after shutdown finds nothing left to destroy.
	Static.f_Release();
	EXPECT_EQ(1, CCountedObject::ms_nDestroyed);
}

TEST(PlatformSupport, ReleaseBeforeShutdownLeavesTheList)
{
	CFrameworkRuntime::CExitCallbacks Registry;
	TCPlatformStatic<CCountedObject> Static(128, &Registry);
	CCountedObject::ms_nDestroyed = 0;
	Static.f_Get();
	// A release before shutdown destroys the object and unlinks the record at once, so running the
	// callbacks afterwards destroys nothing more.
	Static.f_Release();
	EXPECT_EQ(1, CCountedObject::ms_nDestroyed);
	EXPECT_FALSE(fg_IsLinked(Registry, Static));
	CFrameworkRuntime::fs_RunExitCallbacks(Registry);
	EXPECT_EQ(1, CCountedObject::ms_nDestroyed);
}

TEST(PlatformSupport, PlatformStaticDestroyedByTheRuntimeIsStillReleasedAtShutdown)
{
	// A library's static destructors run before its exit callbacks: the release must still find the record.
	CFrameworkRuntime::CExitCallbacks Registry;
	// Raw storage keeps the static's memory in place after its destructor has run, so its flags
	// can still be read.
	alignas(TCPlatformStatic<CCountedObject>) unsigned char Storage[sizeof(TCPlatformStatic<CCountedObject>)];
	auto *pStatic = new (Storage) TCPlatformStatic<CCountedObject>(128, &Registry);
	CCountedObject::ms_nDestroyed = 0;
	pStatic->f_Get();
	// Runs the static's destructor while the object it built is still alive.
	std::destroy_at(pStatic);
	CFrameworkRuntime::fs_RunExitCallbacks(Registry);
	EXPECT_EQ(1, CCountedObject::ms_nDestroyed);
	// The callback still destroyed the object once and left exactly the releasing flag.
	EXPECT_EQ(TCPlatformStatic<CCountedObject>::mc_Flag_Releasing, pStatic->f_GetFlags());
}

TEST(PlatformSupport, TimerResolutionRegistersItsReleaseOnce)
{
	// The program's own registry, the one fg_InitTimerResolution is expected to register with.
	CFrameworkRuntime::CExitCallbacks &Registry = CFrameworkRuntime::fs_GetExitCallbacks();
	CTimerResolutionStatic &Static = fg_InitTimerResolution();
	// Repeated calls return the same static.
	EXPECT_EQ(&Static, &fg_InitTimerResolution());
	EXPECT_EQ(CTimerResolutionStatic::mc_Flag_Registered, Static.f_GetFlags() & CTimerResolutionStatic::mc_Flag_Registered);
	EXPECT_EQ(128, Static.f_GetRecord().m_Priority);
	EXPECT_TRUE(fg_IsLinked(Registry, Static));
	// Counted by hand rather than with fg_IsLinked, so a record linked twice would show as 2.
	int nLinks = 0;
	{
		NThread::TCScopeLock<NThread::TMutual> Lock(*Registry.m_Lock);
		for (auto &Record : Registry.f_GetList())
			nLinks += &Record == &Static.f_GetRecord();
	}
	EXPECT_EQ(1, nLinks);

	// The release ends the period and takes the record out of the run-time object's list.
	Static.f_Release();
	// Exactly the releasing flag remains: the registered bit is cleared.
	EXPECT_EQ(CTimerResolutionStatic::mc_Flag_Releasing, Static.f_GetFlags());
	EXPECT_FALSE(fg_IsLinked(Registry, Static));
}

namespace
{
	// The non-tracked heap, with a switch that makes it run out and counters of its blocks.
	struct CCountingAllocator
	{
		static inline bool ms_bFail = false;
		static inline int ms_nAllocated = 0;
		static inline int ms_nFreed = 0;
		// When ms_bFail is set, allocation throws the memory exception instead of returning a
		// block.
		static void *fs_AllocAligned(umint &o_Size, umint _Alignment)
		{
			if (ms_bFail)
				DvkThrow(NException::CExceptionMemory, "out of memory");
			++ms_nAllocated;
			return NMem::CAllocator_NonTrackedHeap::fs_AllocAligned(o_Size, _Alignment);
		}
		static void fs_Free(void *_pBlock)
		{
			++ms_nFreed;
			NMem::CAllocator_NonTrackedHeap::fs_Free(_pBlock);
		}
	};
}

TEST(PlatformSupport, ThreadLocalCellPerThreadZeroedAndAligned)
{
	CCountingAllocator::ms_nAllocated = 0;
	CCountingAllocator::ms_nFreed = 0;
	{
		NThread::TCThreadLocalCell<CCountingAllocator> Cell;
		// The first call on a thread allocates that thread's cell.
		std::uint64_t *pMine = Cell.f_GetCell();
		ASSERT_NE(nullptr, pMine);
		EXPECT_EQ(0u, *pMine);
		// Cells start zeroed and are 64-byte aligned.
		EXPECT_EQ(0u, reinterpret_cast<umint>(pMine) % 64);
		*pMine = 42;
		// Later calls on the same thread return the same cell.
		EXPECT_EQ(pMine, Cell.f_GetCell());

		std::uint64_t *pOther = nullptr;
		std::uint64_t OtherValue = 1;
		// Another thread gets its own zeroed cell; its write of 7 must not reach this thread's 42.
		std::thread([&] {
			pOther = Cell.f_GetCell();
			OtherValue = *pOther;
			*pOther = 7;
		}).join();
		ASSERT_NE(nullptr, pOther);
		EXPECT_NE(pMine, pOther);
		EXPECT_EQ(0u, OtherValue);
		EXPECT_EQ(42u, *Cell.f_GetCell());
		// One block per thread that asked: this one and the joined one.
		EXPECT_EQ(2, CCountingAllocator::ms_nAllocated);
	}
	// Freeing the slot destroyed every thread's cell.
	EXPECT_EQ(CCountingAllocator::ms_nAllocated, CCountingAllocator::ms_nFreed);
}

TEST(PlatformSupport, ThreadLocalCellWithoutMemoryIsNullAndRetried)
{
	NThread::TCThreadLocalCell<CCountingAllocator> Cell;
	CCountingAllocator::ms_bFail = true;
	// An allocation failure gives a null cell, not an exception, and nothing is kept: the next
	// call tries again.
	EXPECT_EQ(nullptr, Cell.f_GetCell());
	EXPECT_EQ(nullptr, Cell.f_GetCell());
	CCountingAllocator::ms_bFail = false;
	// With memory back, a zeroed cell is built and then kept.
	std::uint64_t *pCell = Cell.f_GetCell();
	ASSERT_NE(nullptr, pCell);
	EXPECT_EQ(0u, *pCell);
	EXPECT_EQ(pCell, Cell.f_GetCell());
}
