/*
 * Runs a fixed set of worker threads, one per reported processor. The workers take jobs from a
 * shared queue and sleep on a counting semaphore between bursts. Posting a job pushes it and
 * releases the semaphore once. The pool creates one concurrent actor and one serialised actor on
 * first use and keeps a registry of actor holders. f_Shutdown tears things down in a fixed order:
 * other actors, the serialised actor, the concurrent actor, the workers, then the jobs left over.
 * fg_GetThreadPool finds the pool through the framework run-time, or falls back to a pool of its
 * own.
 */
#include "dravinkel/concurrency/source/ThreadPool.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/FrameworkRuntime.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/time/source/Clock.h"

#include <windows.h>

namespace NDvk::NConcurrency
{
	using NThread::TCScopeLock;
	using NThread::TMutual;

	umint CThreadPool::fp_RunWorker(NThread::CThread &_Thread)
	{
		// The stop request is checked only after a wake. f_Shutdown asks every worker to stop
		// before it releases the semaphore, so a woken worker sees the request and leaves the
		// loop.
		while (_Thread.f_GetState() != NThread::CThread::mc_State_StopRequested)
		{
			// The whole queue is emptied before waiting, so a release lost at the semaphore's maximum loses no job.
			while (CActorCallLink *pNode = mp_Jobs.f_Pop())
			{
				try
				{
					pNode->m_fJob();
				}
				catch (...)
				{
					// A job that lets an exception through costs that job only; the worker goes on.
				}
				// The node, and with it what the job captured, is deleted outside the queue lock,
				// after the job has returned or thrown.
				delete pNode;
			}
			WaitForSingleObject(mp_hWakeSemaphore, INFINITE);
		}
		return 0;
	}

	CThreadPool::CThreadPool()
	{
		SYSTEM_INFO SystemInfo{};
		GetSystemInfo(&SystemInfo);
		// A zero processor count still gives one worker. The same count caps the semaphore: 8
		// processors give 8 workers and at most 8 banked wakes.
		mint nProcessors = SystemInfo.dwNumberOfProcessors ? mint(SystemInfo.dwNumberOfProcessors) : 1;
		mp_hWakeSemaphore = CreateSemaphoreW(nullptr, 0, LONG(nProcessors), nullptr);
		if (!mp_hWakeSemaphore)
			DvkThrow(NException::CExceptionSystemImplementation, "CThreadPool: Failed to create the wake semaphore");
		mp_SemaphoreMaximum = nProcessors;
		mp_CurrentActor.f_Alloc();
		try
		{
			for (mint iWorker = 0; iWorker < nProcessors; ++iWorker)
			{
				auto Name = NStr::fg_Format<NStr::CStrTraits_CStrNonTracked>("DravinkelThreadPool {}", iWorker);
				// Workers are named by index, for example "DravinkelThreadPool 0" and
				// "DravinkelThreadPool 1". The lambda routes each thread's body into fp_RunWorker.
				NPtr::TCUniquePointer<CWorker, NMem::CAllocator_NonTrackedHeap> pWorker(NPtr::NPrivate::fg_Construct<NMem::CAllocator_NonTrackedHeap, CWorker>(
					std::move(Name), [this](CWorker &_Thread) -> umint { return fp_RunWorker(_Thread); }));
				CWorker *pStarted = pWorker.f_Get();
				// Ownership moves into the list before the thread starts, so the catch block can
				// reach every started worker. pStarted keeps pointing at the same object the list
				// now owns.
				mp_Workers.f_Insert(std::move(pWorker));
				pStarted->f_Start(0x8000);
				// Counts only the workers whose start returned.
				mp_nWorkers = iWorker + 1;
			}
		}
		catch (...)
		{
			// On failure, every listed worker gets a stop request. A full release then wakes any
			// that sleep, and only after that are the list and the semaphore freed and the
			// exception rethrown.
			for (mint i = 0; i < mp_Workers.f_GetLen(); ++i)
				mp_Workers[i]->f_Stop(false);
			ReleaseSemaphore(mp_hWakeSemaphore, LONG(mp_SemaphoreMaximum), nullptr);
			mp_Workers.f_Clear();
			CloseHandle(mp_hWakeSemaphore);
			throw;
		}
	}

	CThreadPool::~CThreadPool()
	{
		// The list is non-empty only when f_Shutdown never reached its worker stage, since
		// f_Shutdown clears the list.
		if (mp_Workers.f_GetLen())
		{
			// Not shut down (a failure on the way): the workers still have to go before the semaphore.
			for (mint i = 0; i < mp_Workers.f_GetLen(); ++i)
				mp_Workers[i]->f_Stop(false);
			// One release per worker, so each sleeping worker wakes and sees its stop request
			// before the joining loop below.
			ReleaseSemaphore(mp_hWakeSemaphore, LONG(mp_Workers.f_GetLen()), nullptr);
			for (mint i = 0; i < mp_Workers.f_GetLen(); ++i)
				mp_Workers[i]->f_Stop(true);
			mp_Workers.f_Clear();
		}
		mp_CurrentActor.f_Free();
		mp_SerialActor.f_Clear();
		mp_ConcurrentActor.f_Clear();
		mp_SerialActorLock.f_CloseSemaphore();
		mp_ConcurrentActorLock.f_CloseSemaphore();
		mp_Workers.f_Clear();
		if (mp_hWakeSemaphore)
			CloseHandle(mp_hWakeSemaphore);
		mp_hWakeSemaphore = nullptr;
		// Any job still queued is destroyed without running.
		mp_Jobs.f_DiscardAll();
		{
			// The registry is emptied under its lock, and only then is the lock's semaphore
			// closed.
			TCScopeLock<TMutual> Lock(mp_ActorListLock);
			mp_Actors.f_Clear();
		}
		mp_ActorListLock.f_CloseSemaphore();
	}

	void CThreadPool::f_PostJob(FJob &&_fJob)
	{
		mp_Jobs.f_Push(std::move(_fJob));
		// Fails when the count is at its maximum; every worker that is awake drains the whole queue anyway.
		ReleaseSemaphore(mp_hWakeSemaphore, 1, nullptr);
	}

	TCActor<CConcurrentActor> const &CThreadPool::f_GetConcurrentActor()
	{
		// Double-checked. The unlocked test is the fast path once the actor exists; the locked
		// test keeps two first callers from both constructing it.
		if (!mp_ConcurrentActor)
		{
			TCScopeLock<TMutual> Lock(mp_ConcurrentActorLock);
			if (!mp_ConcurrentActor)
				mp_ConcurrentActor = fg_ConstructActorOn<CConcurrentActor>(this, true);
		}
		return mp_ConcurrentActor;
	}

	TCActor<CThreadPool::CSerialActor> const &CThreadPool::f_GetSerialActor()
	{
		if (!mp_SerialActor)
		{
			TCScopeLock<TMutual> Lock(mp_SerialActorLock);
			// Same double-checked pattern as f_GetConcurrentActor, under a lock of its own.
			if (!mp_SerialActor)
				mp_SerialActor = fg_ConstructActorOn<CSerialActor>(this, false);
		}
		return mp_SerialActor;
	}

	NStr::CStrNonTracked CThreadPool::f_GetWorkerName(mint _iWorker)
	{
		// _iWorker must be below the worker count. After f_Shutdown the list is empty.
		return mp_Workers[_iWorker]->f_GetThreadNameStatic();
	}

	mint CThreadPool::f_GetActorCount()
	{
		TCScopeLock<TMutual> Lock(mp_ActorListLock);
		mint Count = 0;
		// Walks the registry link by link under the lock. The count is exact at that moment but
		// can change as soon as the lock drops.
		for (CActorHolder *pHolder = mp_Actors.f_GetFirst(); pHolder; pHolder = mp_Actors.f_GetNext(*pHolder))
			++Count;
		return Count;
	}

	void CThreadPool::fp_RegisterHolder(CActorHolder &_Holder)
	{
		TCScopeLock<TMutual> Lock(mp_ActorListLock);
		// The holder's registry link joins the tail; a holder must not already be linked.
		mp_Actors.f_InsertLast(_Holder);
	}

	void CThreadPool::fp_UnregisterHolder(CActorHolder &_Holder) noexcept
	{
		TCScopeLock<TMutual> Lock(mp_ActorListLock);
		// Accepts a holder that is not linked. While f_Shutdown waits, it keeps the two pool
		// actors' holders out of the registry.
		if (_Holder.m_RegistryLink.f_IsLinked())
			_Holder.m_RegistryLink.f_Unlink();
	}

	void CThreadPool::fp_WaitUntilNoActors() noexcept
	{
		// The caller holds the actor-list lock; it is never held while sleeping.
		while (!mp_Actors.f_IsEmpty())
		{
			// Polls at about one-millisecond intervals so holders can unregister in between. It
			// returns with the lock held and the registry empty.
			mp_ActorListLock.f_Unlock();
			Sleep(1);
			mp_ActorListLock.f_Lock();
		}
	}

	void CThreadPool::fp_RunQueuedJobs()
	{
		while (CActorCallLink *pNode = mp_Jobs.f_Pop())
		{
			// The guard deletes the node even when the job throws. Unlike the worker loop, nothing
			// is caught here: the exception leaves this function and later jobs stay queued.
			struct CDelete
			{
				CActorCallLink *m_pNode;
				~CDelete() { delete m_pNode; }
			} Delete{pNode};
			pNode->m_fJob();
		}
	}

	void CThreadPool::f_Shutdown()
	{
		// Fetching both actors creates them when absent, so both holders exist for the steps
		// below.
		CActorHolder *pConcurrentHolder = f_GetConcurrentActor().f_GetHolder();
		CActorHolder *pSerialHolder = f_GetSerialActor().f_GetHolder();

		// Every other actor goes first; their deletions run on the concurrent actor, which is still alive.
		mp_ActorListLock.f_Lock();
		// Both pool holders are taken out of the registry, so the wait counts only the other
		// actors.
		pConcurrentHolder->m_RegistryLink.f_Unlink();
		pSerialHolder->m_RegistryLink.f_Unlink();
		fp_WaitUntilNoActors();

		// Then the serialised actor, through its destroy hook.
		mp_Actors.f_InsertLast(*pSerialHolder);
		mp_ActorListLock.f_Unlock();
		{
			TCScopeLock<TMutual> Lock(mp_SerialActorLock);
			fg_DestroyActor(mp_SerialActor);
			mp_SerialActor.f_Clear();
		}
		mp_ActorListLock.f_Lock();
		// Waits until the serialised actor's holder, put back into the registry above, has
		// unregistered.
		fp_WaitUntilNoActors();

		// Then the concurrent actor; its holder is deleted in place by the last release.
		mp_Actors.f_InsertLast(*pConcurrentHolder);
		mp_ActorListLock.f_Unlock();
		{
			TCScopeLock<TMutual> Lock(mp_ConcurrentActorLock);
			// The concurrent actor's destruction is begun directly on its holder rather than
			// through fg_DestroyActor.
			pConcurrentHolder->f_TryBeginDestruction();
			mp_ConcurrentActor.f_Clear();
		}
		mp_ActorListLock.f_Lock();
		// Returns once the concurrent holder has left the registry, when no registered actor
		// remains.
		fp_WaitUntilNoActors();
		mp_ActorListLock.f_Unlock();

		// Then the workers: all are asked first and woken once each, then joined.
		for (mint i = 0; i < mp_Workers.f_GetLen(); ++i)
			mp_Workers[i]->f_Stop(false);
		// One release per worker, after every stop request has been set.
		ReleaseSemaphore(mp_hWakeSemaphore, LONG(mp_Workers.f_GetLen()), nullptr);
		// Joined before the objects go: a worker still inside its loop must not meet a half-destroyed object.
		for (mint i = 0; i < mp_Workers.f_GetLen(); ++i)
			mp_Workers[i]->f_Stop(true);
		mp_Workers.f_Clear();

		// Jobs posted while the workers stopped still run, here.
		fp_RunQueuedJobs();
	}

	// The serialised actor

	CThreadPool::CSerialActor::CDependentItem::CDependentItem(FJob &&_fOnDestroy, FJob &&_fDestroyOnly, CActorHolder *_pMemoryHold) noexcept
		: m_fOnDestroy(std::move(_fOnDestroy)), m_fDestroyOnly(std::move(_fDestroyOnly)), m_pMemoryHold(_pMemoryHold)
	{
		// The memory hold taken here is dropped by fs_ReleaseMemoryHold in the destructor.
		if (m_pMemoryHold)
			m_pMemoryHold->f_AddMemoryHold();
	}

	CThreadPool::CSerialActor::CDependentItem::~CDependentItem()
	{
		// The destroy hook runs first, then both jobs are cleared, and only then is the hold
		// released. What the jobs captured is therefore gone before the holder's hold drops.
		if (m_fOnDestroy)
			m_fOnDestroy();
		m_fOnDestroy.f_Clear();
		m_fDestroyOnly.f_Clear();
		if (m_pMemoryHold)
			CActorHolder::fs_ReleaseMemoryHold(m_pMemoryHold);
	}

	CThreadPool::CSerialActor::CCompletion::~CCompletion()
	{
		// Dependents still attached when the completion dies are deleted, which runs each one's
		// destroy hook.
		m_Dependents.f_DeleteAll([](CDependentItem *_pItem) { delete _pItem; });
	}

	void CThreadPool::CSerialActor::CCompletion::f_Release() noexcept
	{
		// fetch_sub returns the previous value, so the release that finds the count at zero
		// deletes. For example, a count of 1 stands for two references, and the second release
		// frees.
		if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 0)
			delete this;
	}

	void CThreadPool::CSerialActor::CSharedState::f_Release() noexcept
	{
		// Same counting as CCompletion::f_Release.
		if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 0)
			delete this;
	}

	CThreadPool::CSerialActor::CSerialActor() : mp_CreationTicks(NTime::fg_GetClock().f_GetTicks())
	{
	}

	CThreadPool::CSerialActor::CEntry *CThreadPool::CSerialActor::f_AddEntry(EPlace _Place, double _Time)
	{
		// Each entry gets its own completion and shared state. Every entry returned is linked into
		// one place and into mp_All.
		CEntry *pEntry = new CEntry;
		pEntry->m_Time = _Time;
		pEntry->m_pCompletion = new CCompletion;
		pEntry->m_pState = new CSharedState;
		if (_Place == EPlace::mc_Tree)
		{
			// The tree rejects a second entry with the same time. The new entry is then cancelled,
			// releasing its completion and state, and freed before the throw.
			if (!mp_Tree.f_Insert(*pEntry))
			{
				fsp_Cancel(pEntry);
				delete pEntry;
				DvkThrow(NException::CException, "An entry with this time is already scheduled");
			}
		}
		else
			(_Place == EPlace::mc_First ? mp_First : mp_Second).f_InsertLast(*pEntry);
		mp_All.f_InsertLast(*pEntry);
		return pEntry;
	}

	mint CThreadPool::CSerialActor::f_GetEntryCount() const noexcept
	{
		mint Count = 0;
		for (CEntry *pEntry = mp_All.f_GetFirst(); pEntry; pEntry = mp_All.f_GetNext(*pEntry))
			++Count;
		return Count;
	}

	void CThreadPool::CSerialActor::fsp_Cancel(CEntry *_pEntry) noexcept
	{
		// Each pointer is exchanged for null first, so cancelling an entry twice releases each
		// object only once.
		if (CSharedState *pState = std::exchange(_pEntry->m_pState, nullptr))
		{
			// Set before the release, so any other holder of the shared state sees the cancel.
			pState->m_bCancelled.store(true, std::memory_order_release);
			pState->f_Release();
		}
		if (CCompletion *pCompletion = std::exchange(_pEntry->m_pCompletion, nullptr))
		{
			pCompletion->m_bFinished.store(true, std::memory_order_release);
			// Cancelled work is never reported: the callbacks go unrun.
			pCompletion->m_Callbacks.f_Clear();
			pCompletion->m_Dependents.f_DeleteAll([](CDependentItem *_pItem) { delete _pItem; });
			pCompletion->f_Release();
		}
		// Unlinked only when linked. An entry whose tree insertion failed never joined mp_All.
		if (_pEntry->m_AllLink.f_IsLinked())
			_pEntry->m_AllLink.f_Unlink();
	}

	void CThreadPool::CSerialActor::fp_CancelList(CList &_List) noexcept
	{
		while (CEntry *pEntry = _List.f_GetFirst())
		{
			// Unlinked from its place list first; fsp_Cancel takes care of mp_All.
			pEntry->m_ListLink.f_Unlink();
			fsp_Cancel(pEntry);
			delete pEntry;
		}
	}

	TCContinuation<void> CThreadPool::CSerialActor::f_Destroy()
	{
		// The owned job is moved out of the member before it runs.
		if (FJob fOwned = std::move(mp_fOwned))
			fOwned();
		// Only the first list is cancelled here; the second list and the tree are cancelled in the
		// destructor.
		fp_CancelList(mp_First);
		// The returned continuation already holds its result, so a callback attached to it runs at
		// once.
		return TCContinuation<void>::fs_Finished();
	}

	CThreadPool::CSerialActor::~CSerialActor()
	{
		mp_All.f_Clear();
		fp_CancelList(mp_Second);
		fp_CancelList(mp_First);
		// Tree entries are taken from the front one at a time, each removed from the tree before
		// it is cancelled and freed.
		while (CEntry *pEntry = mp_Tree.f_GetFirst())
		{
			mp_Tree.f_Remove(*pEntry);
			fsp_Cancel(pEntry);
			delete pEntry;
		}
		if (FJob fOwned = std::move(mp_fOwned))
			fOwned();
	}

	// The module's pool

	void fg_InstallThreadPoolHooks() noexcept
	{
		// Hands the run-time three hooks: construct the pool, call f_Shutdown on it, and delete
		// it.
		CFrameworkRuntime::fs_SetServiceHooks
			(
				TCRuntimeServiceHooks<CThreadPool>
				{
					[]() -> CThreadPool * { return new CThreadPool(); }
					, [](CThreadPool *_pThreadPool) { _pThreadPool->f_Shutdown(); }
					, [](CThreadPool *_pThreadPool) { delete _pThreadPool; }
				}
			)
		;
	}

	CThreadPool &fg_GetThreadPool()
	{
		// The static initializer installs the hooks once, on the first call, even when several
		// threads arrive together.
		static bool s_bHooksInstalled = (fg_InstallThreadPoolHooks(), true);
		(void)s_bHooksInstalled;
		// A run-time that exists but has no pool yet also falls through to the pool below.
		if (CFrameworkRuntime *pRuntime = fg_GetFrameworkRuntime())
		{
			if (CThreadPool *pThreadPool = pRuntime->f_GetThreadPool())
				return *pThreadPool;
		}
		// Without a run-time object (programs and tests that never started the framework): never destroyed.
		static CThreadPool *s_pThreadPool = new CThreadPool();
		return *s_pThreadPool;
	}

	TCActor<> NPrivate::fg_GetPoolConcurrentActor(CThreadPool *_pThreadPool)
	{
		// Creates the concurrent actor on first use, through f_GetConcurrentActor.
		return _pThreadPool->f_GetConcurrentActor();
	}

	CActor *&NPrivate::fg_GetCurrentActorCell(CThreadPool *_pThreadPool)
	{
		// Returns a reference into the pool's current-actor cell, so callers can read or replace
		// it.
		return _pThreadPool->f_GetCurrentActorCell();
	}

	NException::CException NPrivate::fg_MakeResultNotSet(char const *_pFunction)
	{
		// Returned, not thrown: the caller decides whether to throw it or store it as a result.
		return NException::CException
			(
				"CException"
				, "dravinkel/concurrency/source/dravinkel_concurrency_internalcallwithasyncresult"
				, 130
				, _pFunction
				, "Result was not set"
			)
		;
	}

	CExceptionActorDeleted NPrivate::fg_MakeActorDeleted(char const *_pFunction)
	{
		return CExceptionActorDeleted
			(
				"CExceptionActorDeleted"
				, "dravinkel/concurrency/source/dravinkel_concurrency_actorcallhelpers"
				, 571
				, _pFunction
				, "Actor called has been deleted"
			)
		;
	}
}
