/*
 * Runs one memory node: it hands thread heaps to threads, keeps the node's wholly free regions and
 * drives the cleanup thread that gives memory back. fp_AcquireHeap claims a free heap from a
 * lock-free chain, or builds one and pushes it onto the chain. Hot paths raise request bits
 * through f_Request, which starts or wakes the cleanup thread. That thread calls f_Maintain every
 * 10 seconds with a cut-off 10 seconds in the past. f_Maintain claims heaps one by one through
 * their m_State, releases what was stamped no later than the cut-off, and raises again the bits
 * for work still waiting.
 */
#include "dravinkel/memory/source/MemoryNode.h"
#include "dravinkel/memory/source/MemoryManager.h"
#include "dravinkel/memory/source/Region.h"
#include "dravinkel/memory/source/VirtualPages.h"
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/thread/source/SystemThread.h"

#include <windows.h>

#include <new>

namespace NDvk::NMem
{
	namespace
	{
		// Stays false until fg_AllowCleanupThreads; until then f_Wake only records a deferred
		// start in m_StartState.
		std::atomic<bool> g_bCleanupThreadsAllowed{false};

		CThreadHeap *fg_HeapOfNodeLink(CMemLink *_pLink) noexcept
		{
			return fg_ContainerOf(_pLink, &CThreadHeap::m_NodeLink);
		}

		CThreadHeap *fg_HeapOfMaintenanceLink(CMemLink *_pLink) noexcept
		{
			return fg_ContainerOf(_pLink, &CThreadHeap::m_MaintenanceLink);
		}

		CRegion *fg_RegionOfListLink(CMemLink *_pLink) noexcept
		{
			return fg_ContainerOf(_pLink, &CRegion::m_ListLink);
		}

		CRegion *fg_RegionOfDecommitLink(CMemLink *_pLink) noexcept
		{
			return fg_ContainerOf(_pLink, &CRegion::m_DecommitLink);
		}

		constexpr std::int64_t mc_NoDeadline = CThreadHeap::mc_NoDeadline;
	}

	void fg_AllowCleanupThreads(bool _bAllow) noexcept
	{
		g_bCleanupThreadsAllowed.store(_bAllow);
	}

	CMemoryNode::CMemoryNode(std::int32_t _NumaNode, CMemoryManager *_pManager, std::uint64_t _RegionKey)
		: m_HeapPool(mc_HeapCellSize, 128, _NumaNode), m_RecordPool(128, 128, _NumaNode), m_pManager(_pManager), m_MediumHeap(_pManager, this),
		  m_ClockBase(fg_NodeClock()), m_RegionKey(_RegionKey), m_NumaNode(_NumaNode)
	{
		// Initial count 0, maximum 1, so a release while the count is already 1 adds nothing.
		m_hHeapSemaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr);
		// Auto-reset and unsignaled: each SetEvent lets one wait through, and a SetEvent sent with
		// no one waiting stays set until the next wait, so an early wake-up is not lost.
		m_hCleanupEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
	}

	CMemoryNode::~CMemoryNode()
	{
		// The thread stops first so no maintenance pass touches the heaps and regions torn down
		// below.
		f_StopCleanupThread();
		m_MediumHeap.f_ReleaseAll();
		// f_GetFirstLink is read afresh each round, so each heap's destructor must take its
		// m_NodeLink out of m_Heaps for the loop to move on.
		while (CMemLink *pLink = m_Heaps.f_GetFirstLink())
		{
			CThreadHeap *pHeap = fg_HeapOfNodeLink(pLink);
			pHeap->~CThreadHeap();
			m_HeapPool.f_Free(pHeap);
		}
		m_DecommitRegions.f_Clear();
		while (CMemLink *pLink = m_EmptyRegions.f_GetFirstLink())
		{
			CRegion *pRegion = fg_RegionOfListLink(pLink);
			umint Base = pRegion->f_Base();
			pRegion->~CRegion();
			pLink->f_Unlink();
			try
			{
				fg_ReleaseOwnedSpans(reinterpret_cast<void *>(Base), mc_RegionSize);
			}
			catch (...)
			{
			}
		}
		if (m_hHeapSemaphore)
			CloseHandle(m_hHeapSemaphore);
		if (m_hCleanupEvent)
			CloseHandle(m_hCleanupEvent);
	}

	std::int64_t CMemoryNode::f_Clock() const noexcept
	{
		return fg_NodeClock() - m_ClockBase;
	}

	void CMemoryNode::f_ReleaseHeapSemaphore() noexcept
	{
		ReleaseSemaphore(m_hHeapSemaphore, 1, nullptr);
	}

	CThreadHeap *CMemoryNode::fp_AcquireHeap(CThreadRecord *_pRecord)
	{
		for (int Pass = 0; Pass < 2; ++Pass)
		{
			for (umint Link = m_HeapChain.load(std::memory_order_acquire); Link;)
			{
				// Bit 0 of a chain link is a mark: it is masked off to reach the heap, and a heap
				// whose own m_ChainLink carries it is passed over.
				auto *pHeap = reinterpret_cast<CThreadHeap *>(Link & ~umint(1));
				umint HeapLink = pHeap->m_ChainLink.load(std::memory_order_acquire);
				// The claim succeeds only when the state was 0: no holder, no cleanup pass and no
				// waiter.
				if (!(HeapLink & 1) && pHeap->m_State.fetch_or(CThreadHeap::mc_StateHeld, std::memory_order_acquire) == 0)
				{
					_pRecord->m_pCurrent = pHeap;
					return pHeap;
				}
				Link = HeapLink & ~umint(1);
			}
		}
		{
			// The heap limit is all ones: a new heap is always made when none is free.
			NThread::TCScopeLock Lock(m_pManager->m_HeapCountLock);
			++m_pManager->m_HeapCount;
		}
		CThreadHeap *pHeap;
		{
			NThread::TCScopeLock Lock(m_HeapLock);
			// The heap is built and listed under m_HeapLock and starts out Held, so no other
			// thread can claim it once it is on the chain.
			void *pCell = m_HeapPool.f_Alloc();
			pHeap = new (pCell) CThreadHeap(m_pManager, m_RegionKey, m_NumaNode, this);
			pHeap->m_State.exchange(CThreadHeap::mc_StateHeld);
			m_Heaps.f_InsertLast(pHeap->m_NodeLink);
			++m_nHeaps;
		}
		// Lock-free push onto the chain head; the release on success lets a thread that loads the
		// head with acquire see a fully built heap, and a lost race reloads Head and retries.
		umint Head = m_HeapChain.load(std::memory_order_relaxed);
		do
			pHeap->m_ChainLink.store(Head, std::memory_order_relaxed);
		while (!m_HeapChain.compare_exchange_weak(Head, umint(pHeap), std::memory_order_release, std::memory_order_relaxed));
		_pRecord->m_pCurrent = pHeap;
		return pHeap;
	}

	void CMemoryNode::f_Request(std::uint32_t _Value) noexcept
	{
		// Only the caller that turns m_Requests from 0 to non-zero wakes the thread; later bits
		// wait for f_Maintain's exchange.
		if (m_Requests.fetch_or(_Value, std::memory_order_acq_rel) == 0)
			f_Wake();
	}

	void CMemoryNode::f_Wake() noexcept
	{
		std::uint32_t State = m_StartState.load(std::memory_order_acquire);
		if (State == 0)
		{
			if (!g_bCleanupThreadsAllowed.load())
			{
				// Threads may not start yet: state 3 (started plus deferred) makes later wakes
				// return here, and f_StartDeferredCleanupThread starts the thread once.
				std::uint32_t Expected = 0;
				m_StartState.compare_exchange_strong(Expected, 3);
				return;
			}
			if (m_StartState.fetch_or(1) == 0)
				fp_StartCleanupThread();
		}
		// exchange(0) lets only one waker signal, and only when the thread has said it sleeps.
		if (m_Sleeping.exchange(0) == 1)
			SetEvent(m_hCleanupEvent);
	}

	void CMemoryNode::f_StartDeferredCleanupThread() noexcept
	{
		// Clears the deferred bit and starts the thread only if the bit was set, turning 3 into 1;
		// a second call does nothing.
		if (m_StartState.fetch_and(~2u) & 2)
			fp_StartCleanupThread();
	}

	void CMemoryNode::fp_StartCleanupThread() noexcept
	{
		try
		{
			std::uint32_t ThreadId = 0;
			// A stop from an earlier run leaves m_bStopCleanup true, and the new thread would
			// leave at once.
			m_bStopCleanup.store(false);
			m_bCleanupLeft.store(false);
			m_hCleanupThread = NSys::fg_Thread_Create(&CMemoryNode::fps_CleanupThreadMain, this, 0x8000, 0x8000,
				NStr::CStrNonTracked("Memory manager cleanup"), 0, ThreadId);
		}
		catch (...)
		{
			// Without its thread the node still works; requests wait for the next start.
			m_StartState.store(0);
		}
	}

	void CMemoryNode::f_StopCleanupThread() noexcept
	{
		void *hThread = m_hCleanupThread;
		if (!hThread)
			return;
		m_bStopCleanup.store(true);
		SetEvent(m_hCleanupEvent);
		bool bLoaderLockHeld = false;
		if (NSys::fg_IsLoaderLockHeld(bLoaderLockHeld) && bLoaderLockHeld)
		{
			// A library unloading without its module shutdown: the thread cannot end while this thread holds the
			// loader lock, so it is only waited for until it leaves the module's code.
			while (!m_bCleanupLeft.load() && WaitForSingleObject(hThread, 1) == WAIT_TIMEOUT)
			{
			}
		}
		NSys::fg_Thread_Join(hThread);
		CloseHandle(hThread);
		m_hCleanupThread = nullptr;
		m_StartState.store(0);
	}

	umint CMemoryNode::fps_CleanupThreadMain(void *_pNode)
	{
		auto *pNode = static_cast<CMemoryNode *>(_pNode);
		if (pNode->m_NumaNode != -1)
		{
			NSys::fg_Thread_SetNumaAffinity(GetCurrentThread(), std::uint32_t(pNode->m_NumaNode));
			pNode->m_pManager->f_SetThreadNode(pNode->m_NumaNode);
		}
		// Ten is 10 seconds in node-clock ticks: the gap between passes and the age that work must
		// reach.
		std::int64_t const Ten = fg_NodeClockTicksPerSecond() * 10;
		std::int64_t Deadline = pNode->f_Clock() + Ten;
		bool bPending = true;
		while (!pNode->m_bStopCleanup.load())
		{
			std::int64_t Now = pNode->f_Clock();
			if (Now >= Deadline)
			{
				try
				{
					// The cut-off Now - Ten limits the pass to work stamped at least 10 seconds
					// ago; any returned deadline means work is left, so the thread keeps to timed
					// waits.
					bPending = pNode->f_Maintain(Now - Ten, false) != mc_NoDeadline;
				}
				catch (...)
				{
					bPending = true; // a failed pass is tried again at the next deadline
				}
				// The pass may have allocated: this thread holds no heap between passes, so that a heap it took
				// stays free for other threads and for later passes.
				pNode->m_pManager->f_ReleaseThreadUse();
				Deadline = Now + Ten;
			}
			if (bPending)
			{
				std::int64_t Left = Deadline - pNode->f_Clock();
				// Ticks are turned into milliseconds plus one, so the wait does not end before the
				// deadline: 25,000 ticks left at 10,000,000 per second waits 2 + 1 = 3 ms.
				DWORD Wait = Left <= 0 ? 0 : DWORD(Left * 1000 / fg_NodeClockTicksPerSecond()) + 1;
				WaitForSingleObject(pNode->m_hCleanupEvent, Wait);
			}
			else
			{
				// Sleeping is set before m_Requests is read: a request raised after the read finds
				// 1 in f_Wake and sets the event, and one raised before it skips the wait.
				pNode->m_Sleeping.exchange(1);
				if (!pNode->m_Requests.load())
					WaitForSingleObject(pNode->m_hCleanupEvent, INFINITE);
				pNode->m_Sleeping.exchange(0);
				// A request that woke the thread is served at the next deadline rather than left waiting for a
				// later wake-up.
				bPending = true;
			}
		}
		pNode->m_bCleanupLeft.store(true);
		return 0;
	}

	// The caller holds m_HeapLock; a blocking claim lets go of it while waiting and takes it again
	// before returning.
	bool CMemoryNode::fp_ClaimForPass(CThreadHeap *_pHeap, bool _bAged, bool _bBlocking, CThreadHeap *_pOwn, bool &o_bBusy)
	{
		o_bBusy = false;
		if (_pHeap == _pOwn)
			return true;
		// A heap its thread holds is left to that thread: a pass never waits for a thread to let go (threads hold
		// their heap for life); the holder wakes the cleanup thread when it does.
		if (_bAged || !_bBlocking)
		{
			if (_pHeap->m_State.fetch_or(CThreadHeap::mc_StateCleanup, std::memory_order_acquire) != 0)
			{
				o_bBusy = true; // its holder wakes the cleanup thread when it lets the heap go
				return false;
			}
			return true;
		}
		// Full blocking pass: m_HeapLock is released during the Sleep(1) spin so fp_AcquireHeap
		// and other users are not held up.
		m_HeapLock.f_Unlock();
		while (_pHeap->m_State.fetch_or(CThreadHeap::mc_StateHeld, std::memory_order_acquire) != 0)
			Sleep(1);
		m_HeapLock.f_Lock();
		return true;
	}

	void CMemoryNode::fp_LetGoAfterPass(CThreadHeap *_pHeap, CThreadHeap *_pOwn) noexcept
	{
		if (_pHeap == _pOwn)
			return;
		// Clearing the whole state frees the heap; a waiter bit wakes one thread through the
		// semaphore.
		if (_pHeap->m_State.exchange(0, std::memory_order_acq_rel) & CThreadHeap::mc_StateWaiter)
			f_ReleaseHeapSemaphore();
	}

	std::int64_t CMemoryNode::f_Maintain(std::int64_t _CutOff, bool _bBlocking)
	{
		bool const bAged = _CutOff != mc_NoDeadline;
		// All bits are taken at once; bits for unfinished work collect in Again and are put back
		// at the end.
		std::uint32_t Requests = m_Requests.exchange(0, std::memory_order_acq_rel);
		std::uint32_t Again = 0;
		std::int64_t Deadline = mc_NoDeadline;
		auto fMin = [](std::int64_t _A, std::int64_t _B) { return _A < _B ? _A : _B; };
		CThreadHeap *pOwn = m_pManager->f_CurrentHeap();
		// The caller's own heap is not let go during the pass: its wish for maintenance is queued here.
		if (pOwn && pOwn->m_pNode == this && pOwn->m_bMaintenanceWanted)
			pOwn->fp_RequestMaintenance();

		if (Requests & (mc_RequestReleaseChunks | mc_RequestDecommitMedium))
		{
			NThread::TCScopeLock Lock(m_MediumHeap.m_Lock);
			if (Requests & mc_RequestReleaseChunks)
			{
				// Each step returns the earliest stamp still too young, or mc_NoDeadline when
				// nothing is left.
				std::int64_t Next = m_MediumHeap.fp_ReleaseFreeChunks(_CutOff);
				if (Next != mc_NoDeadline)
					Again |= mc_RequestReleaseChunks;
				Deadline = fMin(Deadline, Next);
			}
			if (Requests & mc_RequestDecommitMedium)
			{
				std::int64_t Next = m_MediumHeap.fp_DecommitPending(_CutOff);
				if (Next != mc_NoDeadline)
					Again |= mc_RequestDecommitMedium;
				Deadline = fMin(Deadline, Next);
			}
		}

		if (Requests & mc_RequestDrain)
		{
			NThread::TCScopeLock Lock(m_HeapLock);
			// Draining can let more remote frees arrive, so a full pass sweeps until nothing
			// drains; an aged pass sweeps once.
			for (bool bDrained = true; bDrained;)
			{
				bDrained = false;
				for (CMemLink *pLink = m_Heaps.f_GetFirstLink(); pLink; pLink = m_Heaps.f_GetNextLink(*pLink))
				{
					CThreadHeap *pHeap = fg_HeapOfNodeLink(pLink);
					// The caller's own heap is drained too: the caller is its holder.
					bool bBusy;
					if (!fp_ClaimForPass(pHeap, bAged, _bBlocking, pOwn, bBusy))
					{
						if (bBusy)
						{
							// A busy heap keeps the drain bit and pulls the deadline to the
							// cut-off, so the work stays pending.
							Again |= mc_RequestDrain;
							Deadline = fMin(Deadline, _CutOff);
						}
						continue;
					}
					bDrained = pHeap->fp_DrainRemoteFrees() || bDrained;
					if (pHeap->m_bMaintenanceWanted)
						pHeap->fp_RequestMaintenance();
					fp_LetGoAfterPass(pHeap, pOwn);
				}
				if (bAged)
					break;
			}
		}

		{
			NThread::TCScopeLock Lock(m_HeapLock);
			for (CMemLink *pLink = m_MaintenanceList.f_GetFirstLink(); pLink;)
			{
				CThreadHeap *pHeap = fg_HeapOfMaintenanceLink(pLink);
				bool bBusy;
				if (!fp_ClaimForPass(pHeap, bAged, _bBlocking, pOwn, bBusy))
				{
					Deadline = fMin(Deadline, _CutOff);
					pLink = m_MaintenanceList.f_GetNextLink(*pLink);
					continue;
				}
				std::int64_t Next = pHeap->f_ReleaseKept(_CutOff);
				for (std::uint32_t Type = 0; Type < mc_nBlockTypes; ++Type)
					Next = fMin(Next, pHeap->f_ReleasePendingRuns(Type, _CutOff));
				if (pHeap->f_HandEmptyRegionsToNode())
					Requests |= mc_RequestRegions;
				Next = fMin(Next, pHeap->f_DecommitQueued(_CutOff));
				CMemLink *pNext = m_MaintenanceList.f_GetNextLink(*pLink);
				if (Next == mc_NoDeadline)
				{
					pLink->f_Unlink();
					pHeap->m_bQueuedForMaintenance = false;
				}
				if (pHeap->m_bNodeWork)
				{
					pHeap->m_bNodeWork = false;
					Requests |= mc_RequestRegions;
				}
				fp_LetGoAfterPass(pHeap, pOwn);
				Deadline = fMin(Deadline, Next);
				pLink = pNext;
			}
		}

		if (Requests & mc_RequestRegions)
		{
			NThread::TCScopeLock Lock(m_RegionLock);
			bool bRemains = false;
			for (CMemLink *pLink = m_EmptyRegions.f_GetFirstLink(); pLink;)
			{
				CMemLink *pNext = m_EmptyRegions.f_GetNextLink(*pLink);
				CRegion *pRegion = fg_RegionOfListLink(pLink);
				// A region emptied after the cut-off stays and its stamp becomes a deadline; older
				// ones are destroyed, which unlinks them, so pNext is read first.
				if (pRegion->m_EmptySince > _CutOff)
				{
					Deadline = fMin(Deadline, pRegion->m_EmptySince);
					bRemains = true;
				}
				else
				{
					umint Base = pRegion->f_Base();
					pRegion->~CRegion();
					fg_ReleaseOwnedSpans(reinterpret_cast<void *>(Base), mc_RegionSize);
				}
				pLink = pNext;
			}
			for (CMemLink *pLink = m_DecommitRegions.f_GetFirstLink(); pLink;)
			{
				CMemLink *pNext = m_DecommitRegions.f_GetNextLink(*pLink);
				CRegion *pRegion = fg_RegionOfDecommitLink(pLink);
				if (pRegion->m_DecommitQueuedAt > _CutOff)
				{
					Deadline = fMin(Deadline, pRegion->m_DecommitQueuedAt);
					bRemains = true;
				}
				else
					pRegion->f_DecommitPending();
				pLink = pNext;
			}
			if (bRemains)
				Again |= mc_RequestRegions;
		}

		std::uint32_t Arrived = m_Requests.fetch_or(Again, std::memory_order_acq_rel);
		// Requests that arrived during the pass force the cut-off as deadline: with cut-off 500
		// and nothing left otherwise, 500 is returned instead of mc_NoDeadline.
		if (Arrived && Deadline >= _CutOff)
			return _CutOff;
		return Deadline;
	}
}
