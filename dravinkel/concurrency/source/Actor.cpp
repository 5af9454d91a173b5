#include "dravinkel/concurrency/source/Actor.h"

#include "dravinkel/concurrency/source/ActorCall.h"
#include "dravinkel/concurrency/source/ThreadPool.h"

namespace NDvk::NConcurrency
{
	using NThread::TCScopeLock;
	using NThread::TMutual;

	TCContinuation<void> CActor::f_Destroy()
	{
		return TCContinuation<void>::fs_Finished();
	}

	// Posting

	void CActorHolder::fp_PostDrain(bool _bConcurrent)
	{
		// The drain job keeps the holder alive until it is destroyed, so the holder never goes while it is drained.
		m_pThreadPool->f_PostJob
			(
				[Reference = TCActor<>::fs_Reference(this), _bConcurrent]
				{
					if (_bConcurrent)
						Reference.f_GetHolder()->fp_DrainConcurrent();
					else
						Reference.f_GetHolder()->fp_DrainSerial();
				}
			)
		;
	}

	void CActorHolder::fp_RepostAfterFailure(bool _bConcurrent) noexcept
	{
		// A job let an exception through: the jobs behind it get a drain of their own, since the drains posted with
		// them may have returned while this one held the queue.
		try
		{
			fp_PostDrain(_bConcurrent);
		}
		catch (...)
		{
		}
	}

	void CActorHolder::f_DispatchSerial(FJob &&_fJob)
	{
		m_SerialQueue.f_Push(std::move(_fJob));
		fp_PostDrain(false);
	}

	void CActorHolder::f_DispatchConcurrent(FJob &&_fJob)
	{
		m_ConcurrentQueue.f_Push(std::move(_fJob));
		fp_PostDrain(true);
	}

	// Draining

	bool CActorHolder::fp_RunOneSerial(bool _bRun)
	{
		CActorCallLink *pNode = m_SerialQueue.f_Pop();
		if (!pNode)
			return false;
		struct CDelete
		{
			CActorCallLink *m_pNode;
			~CDelete() { delete m_pNode; }
		} Delete{pNode};
		// Checked for every job: the destruction job, destroyed a moment ago, may have removed the actor.
		if (_bRun && f_GetActor())
			pNode->m_fJob();
		return true;
	}

	bool CActorHolder::fp_RunOneConcurrent(bool _bRun)
	{
		CActorCallLink *pNode = m_ConcurrentQueue.f_Pop();
		if (!pNode)
			return false;
		struct CDelete
		{
			CActorCallLink *m_pNode;
			~CDelete() { delete m_pNode; }
		} Delete{pNode};
		if (_bRun)
			pNode->m_fJob();
		return true;
	}

	bool CActorHolder::f_IsSerialQueueEmpty()
	{
		return m_SerialQueue.f_IsEmpty();
	}

	void CActorHolder::fp_ConstructActor()
	{
		if (CActor *pActor = f_GetActor())
			pActor->f_Construct();
	}

	void CActorHolder::fp_DrainSerial()
	{
		for (;;)
		{
			// A worker never blocks on a busy serialised actor: the one that holds it drains what others posted.
			if (!m_SerialLock.f_TryLock())
				return;
			bool bPopped = false;
			try
			{
				struct CUnlock
				{
					TMutual &m_Lock;
					~CUnlock() { m_Lock.f_Unlock(); }
				} Unlock{m_SerialLock};
				while (fp_RunOneSerial(true))
					bPopped = true;
			}
			catch (...)
			{
				fp_RepostAfterFailure(false);
				throw;
			}
			// A job pushed after the last empty pop, whose own drain found the lock still held, is taken here.
			if (!bPopped && f_IsSerialQueueEmpty())
				return;
		}
	}

	void CActorHolder::fp_DrainConcurrent()
	{
		for (;;)
		{
			bool bPopped = false;
			try
			{
				m_ConcurrentLock.f_LockRead();
				struct CUnlock
				{
					NThread::TMutualManyRead &m_Lock;
					~CUnlock() { m_Lock.f_UnlockRead(); }
				} Unlock{m_ConcurrentLock};
				bool bRun = f_GetActor() != nullptr; // stable: the destruction takes the exclusive side
				while (fp_RunOneConcurrent(bRun))
					bPopped = true;
			}
			catch (...)
			{
				fp_RepostAfterFailure(true);
				throw;
			}
			if (!bPopped)
				return;
		}
	}

	// References and destruction

	mint CActorHolder::f_Release()
	{
		mint Before = m_RefCount.fetch_sub(1, std::memory_order_acq_rel);
		if (Before == 1)
			f_TryBeginDestruction();
		else if (Before == 0)
			fp_Delete();
		return Before;
	}

	bool CActorHolder::f_TryBeginDestruction()
	{
		mint Expected = mc_State_Alive;
		if (!m_State.compare_exchange_strong(Expected, mc_State_DestructionBegun, std::memory_order_acq_rel))
			return false;
		fp_BeginDestruction();
		return true;
	}

	void CActorHolder::fp_BeginDestruction()
	{
		// The guard finishes the destruction when the job is destroyed, run or discarded, so it comes after every
		// serial job posted before it. When the job cannot be handed over, the guard finishes at once.
		class CGuard
		{
		public:
			explicit CGuard(CActorHolder *_pHolder) noexcept : mp_pHolder(_pHolder)
			{
			}
			CGuard(CGuard &&_Other) noexcept : mp_pHolder(std::exchange(_Other.mp_pHolder, nullptr))
			{
			}
			CGuard(CGuard const &) = delete;
			~CGuard()
			{
				if (mp_pHolder)
					mp_pHolder->fp_FinishDestruction();
			}

		private:
			CActorHolder *mp_pHolder;
		};

		FJob fJob([Guard = CGuard(this)] {});
		try
		{
			f_DispatchSerial(std::move(fJob));
		}
		catch (...)
		{
		}
	}

	void CActorHolder::fp_FinishDestruction() noexcept
	{
		// Exclusive: waits until no concurrent job of this actor runs.
		m_ConcurrentLock.f_Lock();
		if (CActor *pActor = f_GetActor())
		{
			delete pActor;
			m_pActor.store(nullptr, std::memory_order_release);
			m_State.exchange(mc_State_Destroyed, std::memory_order_acq_rel);
			// Give up the implicit reference. The holder must not be deleted while the lock is held, so a reference
			// is added around it; when it is the only one left, an empty job carries it to a later release.
			m_RefCount.fetch_add(1, std::memory_order_relaxed);
			if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
			{
				try
				{
					f_DispatchConcurrent([Reference = TCActor<>::fs_Reference(this)] {});
				}
				catch (...)
				{
					// Out of memory: the holder stays (the memory is lost, never freed twice).
					m_RefCount.fetch_add(1, std::memory_order_relaxed);
				}
			}
			m_RefCount.fetch_sub(1, std::memory_order_acq_rel);
		}
		m_ConcurrentLock.f_Unlock();
	}

	void CActorHolder::fs_ReleaseMemoryHold(CActorHolder *_pHolder) noexcept
	{
		if (_pHolder->m_MemoryCount.fetch_sub(1, std::memory_order_acq_rel) == 0)
			CTrackedHeapObject::operator delete(_pHolder);
	}

	void CActorHolder::fsp_DestructAndFree(CActorHolder *_pHolder) noexcept
	{
		_pHolder->~CActorHolder();
		// The count outlives the destructor (a trivial atomic in the block): another hold may keep the memory.
		fs_ReleaseMemoryHold(_pHolder);
	}

	void CActorHolder::fp_Delete()
	{
		if (m_bDeleteInPlace)
		{
			fsp_DestructAndFree(this);
			return;
		}
		CActorHolder *pHolder = this;
		TCActor<CConcurrentActor> ConcurrentActor = m_pThreadPool->f_GetConcurrentActor();
		fg_DispatchToActor(ConcurrentActor, &CConcurrentActor::f_Dispatch, TCActor<>(), nullptr,
			FJob([pHolder] { fsp_DestructAndFree(pHolder); }));
	}

	CActorHolder::~CActorHolder()
	{
		m_ConcurrentQueue.f_DiscardAll();
		m_SerialQueue.f_DiscardAll();
		if (m_pThreadPool)
			m_pThreadPool->fp_UnregisterHolder(*this);
		if (CActor *pActor = m_pActor.exchange(nullptr, std::memory_order_acq_rel))
			delete pActor;
	}

	// Creation and graceful destruction

	CActorHolder *NPrivate::fg_CreateActorHolder(CThreadPool *_pThreadPool, CActor *_pActor, bool _bConcurrent, bool _bDeleteInPlace)
	{
		CActorHolder *pHolder;
		try
		{
			if (_bConcurrent)
				pHolder = new CActorHolderConcurrent(_pThreadPool, _bDeleteInPlace);
			else
				pHolder = new CActorHolderSerial(_pThreadPool, _bDeleteInPlace);
		}
		catch (...)
		{
			delete _pActor;
			throw;
		}
		_pThreadPool->fp_RegisterHolder(*pHolder);
		pHolder->m_pActor.store(_pActor, std::memory_order_release);
		_pActor->m_pHolder = pHolder;
		_pActor->m_pThreadPool = _pThreadPool;
		pHolder->f_AddReference();
		pHolder->fp_ConstructActor();
		return pHolder;
	}

	void fg_DestroyActor(CActorHolder *_pHolder)
	{
		if (!_pHolder)
			return;
		TCActor<CActor> Target = TCActor<CActor>::fs_Reference(_pHolder);
		TCActor<> ReportActor = _pHolder->m_pThreadPool->f_GetConcurrentActor();
		fg_DispatchToActor
			(
				Target
				, &CActor::f_Destroy
				, std::move(ReportActor)
				, [_pHolder, Reference = TCActor<>::fs_Reference(_pHolder)](TCAsyncResult<void> &&_Result)
				{
					_Result.f_Get();
					_pHolder->f_TryBeginDestruction();
				}
			)
		;
	}

	TCActor<CConcurrentActor> fg_ConcurrentActor()
	{
		return fg_GetThreadPool().f_GetConcurrentActor();
	}
}
