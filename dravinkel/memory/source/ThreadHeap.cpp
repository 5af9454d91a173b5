/*
 * Serves one thread's small and tiny allocations from 16 MB regions and gives their memory back in
 * stages. A small request takes a block from its class's span list, then from the remote-free
 * queue, and only then carves a new run from a region picked by its level mask. A run whose blocks
 * are all free is first kept as is, up to a cap per class list, and later marked empty and queued
 * as pending. Releasing pending runs caches single runs in their region, or decommits groups and
 * frees them to the tower. Regions that become wholly free end up in the empty list, which can be
 * handed to the node under its region lock.
 */
#include "dravinkel/memory/source/ThreadHeap.h"
#include "dravinkel/memory/source/MemoryNode.h"
#include "dravinkel/memory/source/Region.h"
#include "dravinkel/memory/source/TinyBlocks.h"
#include "dravinkel/memory/source/ThreadHeapFast.h"
#include "dravinkel/memory/source/VirtualPages.h"

#include <windows.h>

namespace NDvk::NMem
{
	static_assert(sizeof(CThreadHeap) <= mc_HeapCellSize - 64, "a heap must fit its pool cell");
	static_assert(sizeof(CSpan) <= 20 + 4 && sizeof(CWideSpan) <= 32);

	CThreadHeap::CThreadHeap(CMemoryManager *_pManager, std::uint64_t _RegionKey, std::int32_t _NumaNode, CMemoryNode *_pNode)
		: m_RegionKey(_RegionKey), m_pManager(_pManager), m_pNode(_pNode), m_NumaNode(_NumaNode)
	{
	}

	// Blocks held in the class lists are not freed one by one. Each region header in the empty,
	// level and full lists is destroyed and its reservation released. The lists linked through the
	// pending and decommit links are only emptied.
	CThreadHeap::~CThreadHeap()
	{
		for (auto &List : m_TinyLists)
			List.f_Clear();
		for (auto &List : m_SpanLists)
			List.f_Clear();
		m_FullTinyPages.f_Clear();
		m_KeptTinyPages = 0;
		for (auto &nKept : m_nKeptRuns)
			nKept = 0;
		m_KeptSince = mc_NoDeadline;
		// The base is read before the header's destructor runs, because f_Base is a member of that
		// header. The release comes after the unlink, because the link lives in the header inside
		// the reserved memory.
		auto fDestroyAll = [](CMemList &_List)
		{
			while (CMemLink *pLink = _List.f_GetFirstLink())
			{
				CRegion *pRegion = fg_ContainerOf(pLink, &CRegion::m_ListLink);
				umint Base = pRegion->f_Base();
				pRegion->~CRegion();
				pLink->f_Unlink();
				// A failed release is swallowed so the remaining regions are still destroyed and
				// the destructor does not throw.
				try
				{
					fg_ReleaseOwnedSpans(reinterpret_cast<void *>(Base), mc_RegionSize);
				}
				catch (...)
				{
				}
			}
		};
		fDestroyAll(m_EmptyRegions);
		for (umint Type = 0; Type < mc_nBlockTypes; ++Type)
		{
			for (auto &List : m_LevelLists[Type])
				fDestroyAll(List);
			m_LevelMasks[Type] = 0;
		}
		fDestroyAll(m_FullRegions);
		for (auto &List : m_PendingRegions)
			List.f_Clear();
		m_DecommitRegions.f_Clear();
		m_MaintenanceLink.f_Unlink();
		m_SecondNodeLink.f_Unlink();
		m_NodeLink.f_Unlink();
	}

	std::int64_t CThreadHeap::f_Clock() const noexcept
	{
		return m_pNode->f_Clock();
	}

	// io_Size comes back as the usable class size. Node work flagged during the allocation is
	// reported once, afterwards.
	void *CThreadHeap::f_Alloc(umint &io_Size)
	{
		void *pBlock = io_Size <= mc_TinyMax ? f_AllocTiny(io_Size) : f_AllocSmall(io_Size);
		if (m_bNodeWork)
			fp_NotifyNode();
		return pBlock;
	}

	// Example: io_Size 100 rounds to class 104, block type 5, exponent 6, list 14 * 5 + 6 - 1 =
	// 75, and io_Size becomes 104.
	void *CThreadHeap::f_AllocSmall(umint &io_Size)
	{
		CSmallClass Class = fg_SmallClass(io_Size);
		io_Size = Class.m_Size;
		if (void *pBlock = f_TryAllocSpan({std::uint32_t(Class.m_Size), Class.m_List}))
			return pBlock;
		// Blocks this thread freed while it held no heap wait in the queue: take them back before carving.
		if (f_HasRemoteFrees() && fp_DrainRemoteFrees())
		{
			if (void *pBlock = f_TryAllocSpan({std::uint32_t(Class.m_Size), Class.m_List}))
				return pBlock;
		}
		return fp_CarveRun(m_SpanLists[Class.m_List], Class.m_Size, Class.m_BlockType, Class.m_Exponent);
	}

	void *CThreadHeap::fp_CarveRun(CMemList &_List, umint _ClassSize, std::uint32_t _BlockType, std::uint32_t _Exponent)
	{
		umint RunBytes = umint(mc_RunPages[_BlockType]) * mc_PageSize;
		umint Order = 0;
		// A class larger than a run takes a group of 2^Order runs. Example: type 5 runs are 13
		// pages (53248 bytes), so class 106496 gives a ratio of 2 and Order 1.
		if (_ClassSize > RunBytes)
			Order = umint(std::countr_zero(_ClassSize / RunBytes));
		CRegion *pRegion = fp_GetRegion(_BlockType, Order);
		umint Run;
		// Only order 0 can reuse a cached run, since fp_ReleaseRun caches single runs only. A
		// cached run is still committed.
		CMemLink *pCached = Order == 0 ? pRegion->m_CachedRunList.f_GetFirstLink() : nullptr;
		if (pCached)
		{
			pCached->f_Unlink();
			// This is called before m_CachedRuns drops, so a count sum of 1 there means this was
			// the region's last cached or marked run.
			fp_LeavePendingIfIdle(pRegion);
			--pRegion->m_CachedRuns;
			Run = pRegion->f_RunOf(pCached);
		}
		else
		{
			// fp_GetRegion returned a region whose level mask shows a free group of this order, so
			// the group index is used directly.
			mint Group = pRegion->f_AllocGroup(Order);
			Run = umint(Group) << Order;
			pRegion->f_CommitRuns(Run, umint(1) << Order);
		}
		pRegion->m_RunsInUse = std::uint16_t(pRegion->m_RunsInUse + (1u << Order));
		std::uint16_t &Descriptor = pRegion->f_Descriptor(Run);
		// The high bits get size code exponent + 2, and the low-bit block count grows by one for
		// the block returned. Example: exponent 6 gives 8 << 11.
		Descriptor = std::uint16_t(((_Exponent + 2) << CRegion::mc_SizeCodeShift) | ((Descriptor & CRegion::mc_CountMask) + 1));
		std::uint8_t *pRun = pRegion->f_RunAddress(Run);
		// Example: type 5, exponent 6 gives 32768 >> 6 = 512 blocks, and 512 * 104 fills the
		// 53248-byte run. The first PerRun - 1 blocks become one span headed in the first block,
		// and the last block is returned. With 0 or 1 block per run, the whole run is the block.
		umint PerRun = fg_BlocksPerRun(_BlockType, _Exponent);
		if (PerRun > 1)
		{
			CSpan *pSpan = reinterpret_cast<CSpan *>(pRun);
			new (&pSpan->m_Link) CMemLink();
			pSpan->m_Count = std::uint32_t(PerRun - 1);
			if (_ClassSize >= 32)
				static_cast<CWideSpan *>(pSpan)->m_pDescriptor = &Descriptor;
			_List.f_InsertFirst(pSpan->m_Link);
			return pRun + (PerRun - 1) * _ClassSize;
		}
		return pRun;
	}

	CRegion *CThreadHeap::fp_GetRegion(std::uint32_t _BlockType, umint _Order)
	{
		// Pending runs are released first, so the groups they free can be found in the level masks
		// below.
		fp_ReleaseAllPendingRuns();
		// The shift keeps only levels at or above the order, and the lowest one wins. Example:
		// mask 0b10100, order 1 gives 0b1010, countr_zero 1, level 2.
		std::uint32_t Mask = m_LevelMasks[_BlockType] >> _Order;
		if (Mask)
		{
			umint Level = _Order + umint(std::countr_zero(Mask));
			CMemLink *pLink = m_LevelLists[_BlockType][Level].f_GetFirstLink();
			return fg_ContainerOf(pLink, &CRegion::m_ListLink);
		}
		// If no level fits, the order of search is the heap's empty regions, then the node's empty
		// regions under its lock, then a fresh reservation. An empty region of another block type
		// is converted.
		CRegion *pOld = nullptr;
		if (CMemLink *pLink = m_EmptyRegions.f_GetFirstLink())
		{
			pLink->f_Unlink();
			pOld = fg_ContainerOf(pLink, &CRegion::m_ListLink);
			if (pOld->m_BlockType == _BlockType)
			{
				// A wholly free region of the wanted type is a fresh header already: every run is free in its tower,
				// no run is marked and its committed runs are queued for decommit. Reused without conversion.
				m_EmptyRegions.f_InsertFirst(pOld->m_ListLink);
				return pOld;
			}
		}
		else
		{
			NThread::TCScopeLock Lock(m_pNode->m_RegionLock);
			if (CMemLink *pLink = m_pNode->m_EmptyRegions.f_GetFirstLink())
			{
				pLink->f_Unlink();
				pOld = fg_ContainerOf(pLink, &CRegion::m_ListLink);
				pOld->m_pOwner = this;
				// Unlinked under the lock: the node's decommit list is guarded by it.
				pOld->m_DecommitLink.f_Unlink();
			}
		}
		umint Base;
		if (pOld)
		{
			pOld->m_DecommitLink.f_Unlink(); // the conversion queues the carried-over pages again
			pOld->m_PendingLink.f_Unlink();
			Base = pOld->f_Base();
		}
		else
			Base = umint(fg_ReserveOwnedSpans(mc_RegionSize, m_NumaNode));
		CRegion *pRegion;
		// On a failed conversion, only a reservation made here is released, and the exception goes
		// on to the caller.
		try
		{
			pRegion = CRegion::fs_Convert(this, _BlockType, Base, pOld);
		}
		catch (...)
		{
			if (!pOld)
				fg_ReleaseOwnedSpans(reinterpret_cast<void *>(Base), mc_RegionSize);
			throw;
		}
		// The converted region has no run in use, so it joins the empty list.
		m_EmptyRegions.f_InsertFirst(pRegion->m_ListLink);
		return pRegion;
	}

	void CThreadHeap::f_Free(void *_pBlock, CRegion *_pRegion)
	{
		f_FreeLocal(_pBlock, _pRegion);
		if (m_bNodeWork)
			fp_NotifyNode();
	}

	// When the span path does not take the block, the size code of the block's run is passed to
	// the tiny path.
	void CThreadHeap::f_FreeLocal(void *_pBlock, CRegion *_pRegion)
	{
		// Also reached on a heap this thread does not hold (remote frees drained by a maintenance pass).
		if (!f_TryFreeSpan<false>(_pBlock, _pRegion))
			fp_FreeTiny(_pRegion->f_SizeCode(_pRegion->f_RunOf(_pBlock)), _pBlock, _pRegion);
	}

	void CThreadHeap::fp_RunEmptied(CRegion *_pRegion, umint _Run, umint _ListIndex)
	{
		// The first runs of a class to empty stay as they are (their blocks in the class list), so that a class
		// whose blocks come and go does not mark, release and carve its runs again and again.
		if (m_nKeptRuns[_ListIndex] < gc_KeptRunCaps.m_Caps[_ListIndex])
		{
			++m_nKeptRuns[_ListIndex];
			fp_NoteKept();
			return;
		}
		fp_MarkRunEmpty(_pRegion, _Run);
	}

	void CThreadHeap::fp_MarkRunEmpty(CRegion *_pRegion, umint _Run)
	{
		// The region is queued before m_EmptyMarkedRuns grows, because fp_QueuePending inserts
		// only while both counts are zero.
		_pRegion->f_MarkRunEmpty(_Run);
		fp_QueuePending(_pRegion);
		++_pRegion->m_EmptyMarkedRuns;
	}

	std::int64_t CThreadHeap::f_ReleaseKept(std::int64_t _CutOff)
	{
		// If the kept blocks are newer than the cut-off, nothing is done and their time is
		// returned as the next deadline.
		if (m_KeptSince > _CutOff)
			return m_KeptSince;
		m_KeptSince = mc_NoDeadline;
		for (umint Class = 0; Class < mc_nTinyClasses; ++Class)
		{
			if (!(m_KeptTinyPages & (1u << Class)))
				continue;
			m_KeptTinyPages &= std::uint8_t(~(1u << Class));
			// The kept page is the class's only empty page; it may have been taken again since.
			CMemList &List = m_TinyLists[Class];
			for (CMemLink *pLink = List.f_GetFirstLink(); pLink; pLink = List.f_GetNextLink(*pLink))
			{
				umint InUse = Class == 0 ? reinterpret_cast<CTinyBytePage *>(pLink)->m_InUse : reinterpret_cast<CTinyIndexPage *>(pLink)->m_InUse;
				if (InUse == 0)
				{
					fp_ReturnTinyPage(pLink, fg_RegionOf(pLink));
					break;
				}
			}
		}
		for (umint ListIndex = 0; ListIndex < mc_nShortClassLists + mc_nClassLists; ++ListIndex)
		{
			umint nKept = m_nKeptRuns[ListIndex];
			if (!nKept)
				continue;
			m_nKeptRuns[ListIndex] = 0;
			// The kept runs are the class's empty runs that are not marked; their blocks lie in the class list.
			CMemList &List = m_SpanLists[ListIndex];
			// A run with several spans in the list can be met more than once. Only runs with zero
			// blocks in use count toward nKept.
			for (CMemLink *pLink = List.f_GetFirstLink(); pLink && nKept; pLink = List.f_GetNextLink(*pLink))
			{
				CRegion *pRegion = fg_RegionOf(pLink);
				umint Run = pRegion->f_RunOf(pLink);
				if (pRegion->f_Descriptor(Run) & CRegion::mc_CountMask)
					continue;
				// f_UnmarkRunEmpty both tests and clears the mark, so a run already marked is
				// marked again unchanged and skipped. The counts stay untouched because
				// fp_UnmarkRun is bypassed.
				if (pRegion->f_UnmarkRunEmpty(Run))
				{
					pRegion->f_MarkRunEmpty(Run);
					continue;
				}
				fp_MarkRunEmpty(pRegion, Run);
				--nKept;
			}
		}
		return mc_NoDeadline;
	}

	void CThreadHeap::fp_QueuePending(CRegion *_pRegion)
	{
		// The region enters its type's pending list only on its first cached or marked run. The
		// time stamp is refreshed on every call.
		if (_pRegion->m_CachedRuns == 0 && _pRegion->m_EmptyMarkedRuns == 0)
			m_PendingRegions[_pRegion->m_BlockType].f_InsertLast(_pRegion->m_PendingLink);
		_pRegion->m_EmptyRunsQueuedAt = f_Clock();
		m_bMaintenanceWanted = true;
	}

	bool CThreadHeap::fp_UnmarkRun(CRegion *_pRegion, umint _Run)
	{
		// A run that was not marked leaves the counts and the pending link untouched.
		if (!_pRegion->f_UnmarkRunEmpty(_Run))
			return false;
		fp_LeavePendingIfIdle(_pRegion);
		--_pRegion->m_EmptyMarkedRuns;
		return true;
	}

	void CThreadHeap::fp_LeavePendingIfIdle(CRegion *_pRegion)
	{
		// The sum still includes the run being removed, so 1 or less means none will remain.
		if (umint(_pRegion->m_CachedRuns) + _pRegion->m_EmptyMarkedRuns <= 1)
			_pRegion->m_PendingLink.f_Unlink();
	}

	bool CThreadHeap::fp_ReleaseRun(CRegion *_pRegion, umint _Run)
	{
		std::uint32_t Type = _pRegion->m_BlockType;
		umint ClassSize = fg_ClassSizeOfCode(Type, _pRegion->f_SizeCode(_Run));
		umint RunBytes = umint(mc_RunPages[Type]) * mc_PageSize;
		umint nRuns = ClassSize > RunBytes ? ClassSize / RunBytes : 1;
		// All blocks of an empty run are free and tile it as spans.
		std::uint8_t *pPos = _pRegion->f_RunAddress(_Run);
		// Example: a single type 5 run of class 104 ends at 512 * 104 = 53248 bytes, while class
		// 106496 ends one block past the run start.
		std::uint8_t *pEnd = pPos + (nRuns > 1 ? ClassSize : RunBytes / ClassSize * ClassSize);
		while (pPos < pEnd)
		{
			CSpan *pSpan = reinterpret_cast<CSpan *>(pPos);
			pSpan->m_Link.f_Unlink();
			pPos += umint(pSpan->m_Count) * ClassSize;
		}
		_pRegion->m_RunsInUse = std::uint16_t(_pRegion->m_RunsInUse - nRuns);
		// A single run stays committed and is cached in its own first bytes. It is unmarked after
		// m_CachedRuns grows, so the region keeps its pending link.
		if (nRuns == 1)
		{
			CMemLink *pLink = new (_pRegion->f_RunAddress(_Run)) CMemLink();
			_pRegion->m_CachedRunList.f_InsertLast(*pLink);
			fp_QueuePending(_pRegion);
			++_pRegion->m_CachedRuns;
			fp_UnmarkRun(_pRegion, _Run);
			return false;
		}
		// Unmarked before the group goes back: the region may leave the heap with it.
		fp_UnmarkRun(_pRegion, _Run);
		_pRegion->f_DecommitRuns(_Run, nRuns);
		umint Order = umint(std::countr_zero(nRuns));
		// True means the region became wholly free and left this heap's lists, so the caller must
		// not touch it.
		return _pRegion->f_FreeGroup(Order, _Run >> Order);
	}

	// Cached runs are decommitted and freed one by one. Returning false means the region became
	// wholly free midway and must not be touched.
	bool CThreadHeap::fp_ReleaseCachedRuns(CRegion *_pRegion)
	{
		while (CMemLink *pLink = _pRegion->m_CachedRunList.f_GetFirstLink())
		{
			umint Run = _pRegion->f_RunOf(pLink);
			--_pRegion->m_CachedRuns;
			pLink->f_Unlink();
			_pRegion->f_DecommitRuns(Run, 1);
			if (_pRegion->f_FreeGroup(0, Run))
				return false;
		}
		if (_pRegion->m_EmptyMarkedRuns == 0)
			_pRegion->m_PendingLink.f_Unlink();
		return true;
	}

	// Marked runs are released first and the walk stops when one release frees the whole region.
	// True means the region stays and its pending link may be dropped.
	bool CThreadHeap::fp_ReleasePendingOf(CRegion *_pRegion)
	{
		struct CContext
		{
			CThreadHeap *m_pHeap;
			CRegion *m_pRegion;
			bool m_bGone;
		} Context{this, _pRegion, false};
		_pRegion->f_ForEachEmptyRun(
			[](void *_pContext, umint _Run) -> bool
			{
				auto &Context = *static_cast<CContext *>(_pContext);
				Context.m_bGone = Context.m_pHeap->fp_ReleaseRun(Context.m_pRegion, _Run);
				return !Context.m_bGone;
			},
			&Context);
		if (Context.m_bGone)
			return false;
		return fp_ReleaseCachedRuns(_pRegion);
	}

	// Every pending region of every type is released regardless of age.
	void CThreadHeap::fp_ReleaseAllPendingRuns()
	{
		f_DrainIfNotEmpty();
		for (umint Type = 0; Type < mc_nBlockTypes; ++Type)
		{
			CMemList &List = m_PendingRegions[Type];
			while (CMemLink *pLink = List.f_GetFirstLink())
			{
				CRegion *pRegion = fg_ContainerOf(pLink, &CRegion::m_PendingLink);
				if (fp_ReleasePendingOf(pRegion))
					pLink->f_Unlink();
			}
		}
	}

	std::int64_t CThreadHeap::f_ReleasePendingRuns(std::uint32_t _BlockType, std::int64_t _CutOff)
	{
		std::int64_t Next = mc_NoDeadline;
		CMemList &List = m_PendingRegions[_BlockType];
		CMemLink *pLink = List.f_GetFirstLink();
		while (pLink)
		{
			// The next link is taken first because the current one may be unlinked.
			CMemLink *pNext = List.f_GetNextLink(*pLink);
			CRegion *pRegion = fg_ContainerOf(pLink, &CRegion::m_PendingLink);
			// Regions queued after the cut-off are skipped. The earliest of their stamps becomes
			// the returned deadline, or mc_NoDeadline if none.
			if (pRegion->m_EmptyRunsQueuedAt > _CutOff)
			{
				if (pRegion->m_EmptyRunsQueuedAt < Next)
					Next = pRegion->m_EmptyRunsQueuedAt;
			}
			else if (fp_ReleasePendingOf(pRegion))
				pLink->f_Unlink();
			pLink = pNext;
		}
		return Next;
	}

	std::int64_t CThreadHeap::f_DecommitQueued(std::int64_t _CutOff)
	{
		std::int64_t Next = mc_NoDeadline;
		CMemLink *pLink = m_DecommitRegions.f_GetFirstLink();
		while (pLink)
		{
			CMemLink *pNext = m_DecommitRegions.f_GetNextLink(*pLink);
			CRegion *pRegion = fg_ContainerOf(pLink, &CRegion::m_DecommitLink);
			// Uses the same cut-off rule as f_ReleasePendingRuns, applied to queued decommits.
			if (pRegion->m_DecommitQueuedAt > _CutOff)
			{
				if (pRegion->m_DecommitQueuedAt < Next)
					Next = pRegion->m_DecommitQueuedAt;
			}
			else
				pRegion->f_DecommitPending();
			pLink = pNext;
		}
		return Next;
	}

	bool CThreadHeap::f_HandEmptyRegionsToNode()
	{
		if (m_EmptyRegions.f_IsEmpty())
			return false;
		// Each region loses its owner and moves to the node, together with its queued decommit if
		// any. The return value tells whether the node already had an empty region.
		NThread::TCScopeLock Lock(m_pNode->m_RegionLock);
		bool bNodeHadRegion = !m_pNode->m_EmptyRegions.f_IsEmpty();
		while (CMemLink *pLink = m_EmptyRegions.f_GetFirstLink())
		{
			CRegion *pRegion = fg_ContainerOf(pLink, &CRegion::m_ListLink);
			pRegion->m_pOwner = nullptr;
			m_pNode->m_EmptyRegions.f_InsertLast(*pLink);
			if (pRegion->m_DecommitLink.f_IsLinked())
				m_pNode->m_DecommitRegions.f_InsertLast(pRegion->m_DecommitLink);
		}
		return bNodeHadRegion;
	}

	void CThreadHeap::f_FlushCached()
	{
		for (umint ListIndex = 0; ListIndex < mc_nShortClassLists + mc_nClassLists; ++ListIndex)
		{
			// Each list's cache is a chain linked through the first word of each block. Every
			// block goes back to its span and the count is reset.
			while (void *pBlock = m_pCached[ListIndex])
			{
				m_pCached[ListIndex] = *static_cast<void **>(pBlock);
				CRegion *pRegion = fg_RegionOf(pBlock);
				fp_FreeToSpan(pBlock, pRegion, pRegion->f_RunOf(pBlock), ListIndex);
			}
			m_nCached[ListIndex] = 0;
		}
	}

	void CThreadHeap::f_Release()
	{
		// A heap nobody holds keeps no blocks aside: its runs can empty and its regions go back.
		f_FlushCached();
		// The cache flush and queue drain, and the maintenance request, happen while the heap is
		// still held. The state is cleared in one exchange whose old bits decide whether to
		// release a waiter and wake the node.
		f_DrainIfNotEmpty();
		bool bQueued = m_bMaintenanceWanted && fp_RequestMaintenance();
		std::uint32_t Old = m_State.exchange(0, std::memory_order_acq_rel);
		if (Old & mc_StateWaiter)
			m_pNode->f_ReleaseHeapSemaphore();
		if ((Old & mc_StateCleanup) || bQueued)
			m_pNode->f_Wake();
	}

	bool CThreadHeap::f_ReleaseUse()
	{
		// Only the last use releases the heap.
		if (--m_UseCount != 0)
			return false;
		f_Release();
		return true;
	}

	bool CThreadHeap::fp_RequestMaintenance()
	{
		if (!m_bMaintenanceWanted)
			return false;
		m_bMaintenanceWanted = false;
		// While m_bQueuedForMaintenance stays set, the heap is not inserted again.
		if (m_bQueuedForMaintenance)
			return false;
		m_bQueuedForMaintenance = true;
		NThread::TCScopeLock Lock(m_pNode->m_HeapLock);
		m_pNode->m_MaintenanceList.f_InsertFirst(m_MaintenanceLink);
		return true;
	}

	bool CThreadHeap::fp_NotifyNode()
	{
		if (!m_bNodeWork)
			return false;
		// The flag is cleared first, so each burst of node work sends one request.
		m_bNodeWork = false;
		m_pNode->f_Request(CMemoryNode::mc_RequestRegions);
		return true;
	}
}
