/*
 * Serves medium blocks by best fit over 32 MB chunks of reserved address space. Each chunk keeps
 * an address-ordered map of ranges, and every free range is also linked into a per-size list in
 * mp_SizeTree. Allocation takes the smallest fitting size, reserving a new chunk when none fits,
 * splits the remainder off as a new free range, and commits only the grain units not yet
 * committed. Freeing marks the block's units pending, queues the chunk for the node's cleanup and
 * merges the range with its free neighbours; the cleanup passes later decommit pending units and
 * destroy chunks that stayed wholly free. The public f_ methods take m_Lock, and the fp_ helpers
 * take no lock of their own.
 */
#include "dravinkel/memory/source/MediumHeap.h"
#include "dravinkel/memory/source/MemoryManager.h"
#include "dravinkel/memory/source/MemoryNode.h"
#include "dravinkel/memory/source/VirtualPages.h"

#include <new>

namespace NDvk::NMem
{
	namespace
	{
		// Builds bookkeeping objects in manager-internal memory with brace initialisation; objects
		// made here must go back through fg_DeleteInternal, which runs the destructor before
		// returning the storage, and never through plain delete.
		template <typename t_CObject, typename... tfp_CArgs>
		t_CObject *fg_NewInternal(CMemoryManager *_pManager, tfp_CArgs &&...p_Args)
		{
			void *pMemory = fg_ManagerInternalAlloc(_pManager, sizeof(t_CObject));
			return new (pMemory) t_CObject{std::forward<tfp_CArgs>(p_Args)...};
		}

		template <typename t_CObject>
		void fg_DeleteInternal(CMemoryManager *_pManager, t_CObject *_pObject) noexcept
		{
			_pObject->~t_CObject();
			fg_ManagerInternalFree(_pManager, _pObject);
		}
	}

	// The trees get allocators bound to the manager, so their nodes come from manager-internal
	// allocation; no chunk is reserved until the first allocation needs one.
	CMediumHeap::CMediumHeap(CMemoryManager *_pManager, CMemoryNode *_pNode) noexcept
		: mp_pManager(_pManager), mp_pNode(_pNode), mp_SizeTree(TCManagerAllocator<std::pair<umint const, CSizeList *>>(_pManager)),
		  mp_Chunks(TCManagerAllocator<std::pair<umint const, CMediumChunk *>>(_pManager))
	{
	}

	CMediumHeap::~CMediumHeap()
	{
		f_ReleaseAll();
	}

	void CMediumHeap::f_ReleaseAll()
	{
		NThread::TCScopeLock Lock(m_Lock);
		// fp_DestroyChunk erases the chunk from mp_Chunks, so taking begin() on each turn drains
		// the map without holding an iterator across the erase.
		while (!mp_Chunks.empty())
			fp_DestroyChunk(mp_Chunks.begin()->second);
	}

	// Ranges store only their start, so a range's size is the distance to the next range's key, or
	// to the chunk end for the last range. Example: with base B and ranges at B and B+0x100000,
	// the first is 0x100000 and the second is 0x2000000-0x100000 = 0x1F00000.
	umint CMediumHeap::fp_RangeSizeOf(CMediumChunk *_pChunk, TCManagerMap<umint, CMediumRange *>::iterator _iRange)
	{
		auto iNext = std::next(_iRange);
		umint End = iNext == _pChunk->m_Ranges.end() ? _pChunk->m_Base + _pChunk->m_Size : iNext->first;
		return End - _iRange->first;
	}

	umint CMediumHeap::f_RangeSize(CMediumChunk *_pChunk, void const *_pBlock)
	{
		NThread::TCScopeLock Lock(m_Lock);
		// Only an exact range start matches; an address inside a range yields 0.
		auto iRange = _pChunk->m_Ranges.find(umint(_pBlock));
		if (iRange == _pChunk->m_Ranges.end())
			return 0;
		return fp_RangeSizeOf(_pChunk, iRange);
	}

	// The size is not stored in the range, so a later fp_RemoveFree must get the same size to find
	// this list. If creating the tree entry throws, the new list record is deleted and the range
	// is left unlinked.
	void CMediumHeap::fp_AddFree(CMediumRange *_pRange, umint _Size)
	{
		auto iSize = mp_SizeTree.find(_Size);
		if (iSize == mp_SizeTree.end())
		{
			CSizeList *pList = fg_NewInternal<CSizeList>(mp_pManager);
			try
			{
				iSize = mp_SizeTree.emplace(_Size, pList).first;
			}
			catch (...)
			{
				fg_DeleteInternal(mp_pManager, pList);
				throw;
			}
		}
		iSize->second->m_List.f_InsertFirst(_pRange->m_SizeLink);
	}

	void CMediumHeap::fp_RemoveFree(CMediumRange *_pRange, umint _Size)
	{
		_pRange->m_SizeLink.f_Unlink();
		auto iSize = mp_SizeTree.find(_Size);
		// An emptied list and its tree entry are dropped, so lower_bound in fp_TakeBestFit never
		// lands on a size with no range.
		if (iSize != mp_SizeTree.end() && iSize->second->m_List.f_IsEmpty())
		{
			fg_DeleteInternal(mp_pManager, iSize->second);
			mp_SizeTree.erase(iSize);
		}
	}

	// The new range is marked free but is in no size list; the caller either links it with
	// fp_AddFree or marks it in use.
	CMediumRange *CMediumHeap::fp_NewRange(CMediumChunk *_pChunk, umint _Start)
	{
		CMediumRange *pRange = fg_NewInternal<CMediumRange>(mp_pManager);
		pRange->m_pChunk = _pChunk;
		pRange->m_Flags = 0;
		pRange->m_Start = _Start;
		try
		{
			_pChunk->m_Ranges.emplace(_Start, pRange);
		}
		catch (...)
		{
			fg_DeleteInternal(mp_pManager, pRange);
			throw;
		}
		return pRange;
	}

	CMediumChunk *CMediumHeap::fp_NewChunk()
	{
		// Commits the last page below the first 16 MB boundary and the last page of the chunk,
		// registers the chunk in both this heap's map and the manager's, and seeds it with one
		// free range of the whole chunk.
		umint Base = umint(fg_ReserveOwnedSpans(mc_ChunkSize, mp_pNode->m_NumaNode));
		CMediumChunk *pChunk = nullptr;
		try
		{
			// The region test reads the last words below every 16 MB boundary: those pages stay committed.
			fg_CommitPages(reinterpret_cast<void *>(Base + mc_RegionSize - mc_PageSize), mc_PageSize);
			fg_CommitPages(reinterpret_cast<void *>(Base + mc_ChunkSize - mc_PageSize), mc_PageSize);
			pChunk = fg_NewInternal<CMediumChunk>(mp_pManager, mp_pManager);
			pChunk->m_Base = Base;
			pChunk->m_Size = mc_ChunkSize;
			pChunk->m_pHeap = this;
			mp_Chunks.emplace(Base, pChunk);
			{
				// A manual lock rather than a scope lock, so the throw path can release
				// m_ChunkLock before rethrowing.
				mp_pManager->m_ChunkLock.f_Lock();
				try
				{
					mp_pManager->m_Chunks.emplace(Base, pChunk);
				}
				catch (...)
				{
					mp_pManager->m_ChunkLock.f_Unlock();
					throw;
				}
				mp_pManager->m_ChunkLock.f_Unlock();
			}
			CMediumRange *pRange = fp_NewRange(pChunk, Base);
			fp_AddFree(pRange, mc_ChunkSize);
		}
		catch (...)
		{
			// Unwinds in reverse: removes the chunk from both maps (erasing an absent key does
			// nothing), unlinks and deletes its ranges, then releases the reservation and
			// rethrows.
			if (pChunk)
			{
				mp_pManager->m_ChunkLock.f_Lock();
				mp_pManager->m_Chunks.erase(Base);
				mp_pManager->m_ChunkLock.f_Unlock();
				mp_Chunks.erase(Base);
				for (auto &Range : pChunk->m_Ranges)
				{
					Range.second->m_SizeLink.f_Unlink();
					fg_DeleteInternal(mp_pManager, Range.second);
				}
				pChunk->m_Ranges.clear();
				fg_DeleteInternal(mp_pManager, pChunk);
			}
			fg_ReleaseOwnedSpans(reinterpret_cast<void *>(Base), mc_ChunkSize);
			throw;
		}
		return pChunk;
	}

	void CMediumHeap::fp_DestroyChunk(CMediumChunk *_pChunk)
	{
		// Free ranges are unlinked in a first pass while every key is still in place, because
		// fp_RangeSizeOf reads the following key to find the size to pass to fp_RemoveFree.
		for (auto iRange = _pChunk->m_Ranges.begin(); iRange != _pChunk->m_Ranges.end(); ++iRange)
		{
			CMediumRange *pRange = iRange->second;
			if (!(pRange->m_Flags & 1))
				fp_RemoveFree(pRange, fp_RangeSizeOf(_pChunk, iRange));
		}
		for (auto &Range : _pChunk->m_Ranges)
			fg_DeleteInternal(mp_pManager, Range.second);
		_pChunk->m_Ranges.clear();
		// Leaving the work list first keeps the cleanup passes from reaching a deleted chunk.
		_pChunk->m_WorkLink.f_Unlink();
		mp_pManager->m_ChunkLock.f_Lock();
		mp_pManager->m_Chunks.erase(_pChunk->m_Base);
		mp_pManager->m_ChunkLock.f_Unlock();
		mp_Chunks.erase(_pChunk->m_Base);
		// Base is copied before the chunk record is returned to the manager.
		umint Base = _pChunk->m_Base;
		fg_DeleteInternal(mp_pManager, _pChunk);
		fg_ReleaseOwnedSpans(reinterpret_cast<void *>(Base), mc_ChunkSize);
	}

	CMediumRange *CMediumHeap::fp_TakeBestFit(umint _Size)
	{
		// lower_bound gives the smallest free size at least _Size. The retry after fp_NewChunk
		// finds the new 32 MB range, which relies on _Size not exceeding mc_ChunkSize.
		auto iSize = mp_SizeTree.lower_bound(_Size);
		if (iSize == mp_SizeTree.end())
		{
			fp_NewChunk();
			iSize = mp_SizeTree.lower_bound(_Size);
		}
		umint RangeSize = iSize->first;
		CMemLink *pLink = iSize->second->m_List.f_GetFirstLink();
		// The cast works because m_SizeLink is the first member of CMediumRange.
		CMediumRange *pRange = reinterpret_cast<CMediumRange *>(pLink);
		fp_RemoveFree(pRange, RangeSize);
		pRange->m_Flags = 1;
		// Example: with free sizes {0x100000, 0x400000}, a request of 0x200000 takes the 0x400000
		// range, and a new free range of 0x200000 starts at m_Start+0x200000.
		if (RangeSize > _Size)
		{
			try
			{
				CMediumRange *pRest = fp_NewRange(pRange->m_pChunk, pRange->m_Start + _Size);
				fp_AddFree(pRest, RangeSize - _Size);
			}
			catch (...)
			{
				// If splitting fails, the whole range goes back into its list as free before
				// rethrowing.
				pRange->m_Flags = 0;
				fp_AddFree(pRange, RangeSize);
				throw;
			}
		}
		return pRange;
	}

	void CMediumHeap::fp_Commit(CMediumChunk *_pChunk, umint _Start, umint _Size)
	{
		// Units are counted from the chunk base. Only clear runs are committed: with units 4..7
		// wanted and unit 5 already committed, the runs are [4,1] and [6,2]. Clearing the pending
		// bits keeps a later decommit pass from taking back the reused block.
		umint FirstUnit = (_Start - _pChunk->m_Base) / mc_MediumGrain;
		umint nUnits = _Size / mc_MediumGrain;
		umint Base = _pChunk->m_Base;
		_pChunk->m_Committed.f_ForEachClearRun(FirstUnit, FirstUnit + nUnits,
			[&](umint _Unit, umint _Count)
			{
				fg_CommitPages(reinterpret_cast<void *>(Base + _Unit * mc_MediumGrain), _Count * mc_MediumGrain);
				return true;
			});
		_pChunk->m_Committed.f_SetRange(FirstUnit, nUnits);
		_pChunk->m_Pending.f_ClearRange(FirstUnit, nUnits);
	}

	void *CMediumHeap::f_Alloc(umint &io_Size)
	{
		// Rounds up to the grain (the mask needs a power of two), e.g. 0x81000 becomes 0x90000
		// with a 0x10000 grain. The rounded size is reported back through io_Size.
		umint Size = (io_Size + mc_MediumGrain - 1) & ~(mc_MediumGrain - 1);
		NThread::TCScopeLock Lock(m_Lock);
		CMediumRange *pRange = fp_TakeBestFit(Size);
		fp_Commit(pRange->m_pChunk, pRange->m_Start, Size);
		io_Size = Size;
		return reinterpret_cast<void *>(pRange->m_Start);
	}

	void *CMediumHeap::f_AllocAligned(umint &io_Size, umint _Alignment)
	{
		umint Size = (io_Size + mc_MediumGrain - 1) & ~(mc_MediumGrain - 1);
		NThread::TCScopeLock Lock(m_Lock);
		CMediumRange *pTaken = nullptr;
		// First scans at most 16 free ranges of exactly the rounded size for one whose start
		// already meets the alignment, so the common case needs no split.
		auto iExact = mp_SizeTree.find(Size);
		if (iExact != mp_SizeTree.end())
		{
			int nSeen = 0;
			for (CMemLink *pLink = iExact->second->m_List.f_GetFirstLink(); pLink && nSeen < 16; pLink = iExact->second->m_List.f_GetNextLink(*pLink), ++nSeen)
			{
				auto *pRange = reinterpret_cast<CMediumRange *>(pLink);
				if (!(pRange->m_Start & (_Alignment - 1)))
				{
					fp_RemoveFree(pRange, Size);
					pRange->m_Flags = 1;
					pTaken = pRange;
					break;
				}
			}
		}
		if (!pTaken)
		{
			// Range starts lie on grain multiples, so the aligned start is at most _Alignment
			// minus one grain past Start. Example with grain 0x10000, Size 0x20000, alignment
			// 0x100000 and Start = B+0x30000 (B aligned): Wanted 0x110000, Aligned B+0x100000,
			// front 0xD0000 free, tail 0x20000 from B+0x120000.
			umint Wanted = Size + _Alignment - mc_MediumGrain;
			CMediumRange *pRange = fp_TakeBestFit(Wanted); // in use now; its surplus beyond Wanted is free already
			CMediumChunk *pChunk = pRange->m_pChunk;
			umint Start = pRange->m_Start;
			umint Aligned = (Start + _Alignment - 1) & ~(_Alignment - 1);
			pTaken = pRange;
			if (Aligned > Start)
			{
				// The skipped front stays a free range of its own.
				CMediumRange *pAligned = fp_NewRange(pChunk, Aligned);
				pAligned->m_Flags = 1;
				pRange->m_Flags = 0;
				fp_AddFree(pRange, Aligned - Start);
				pTaken = pAligned;
			}
			// The end uses Wanted, because fp_TakeBestFit already freed any surplus as a range
			// starting there, which is why the tail may merge with a free range at TakenEnd.
			umint TakenEnd = Start + Wanted;
			if (TakenEnd > Aligned + Size)
			{
				// The tail beyond the aligned block goes back, merged with the free range after it.
				auto iNext = pChunk->m_Ranges.find(TakenEnd);
				umint TailSize = TakenEnd - (Aligned + Size);
				if (iNext != pChunk->m_Ranges.end() && !(iNext->second->m_Flags & 1))
				{
					CMediumRange *pNextRange = iNext->second;
					umint NextSize = fp_RangeSizeOf(pChunk, iNext);
					fp_RemoveFree(pNextRange, NextSize);
					pChunk->m_Ranges.erase(iNext);
					fg_DeleteInternal(mp_pManager, pNextRange);
					TailSize += NextSize;
				}
				CMediumRange *pTail = fp_NewRange(pChunk, Aligned + Size);
				fp_AddFree(pTail, TailSize);
			}
		}
		fp_Commit(pTaken->m_pChunk, pTaken->m_Start, Size);
		io_Size = Size;
		return reinterpret_cast<void *>(pTaken->m_Start);
	}

	void CMediumHeap::fp_QueueWork(CMediumChunk *_pChunk, std::uint32_t _Flag)
	{
		// A chunk already carrying the flag is not queued or requested again; the kind of node
		// request follows the flag.
		if (_pChunk->m_Flags & _Flag)
			return;
		_pChunk->m_Flags |= _Flag;
		mp_WorkList.f_InsertLast(_pChunk->m_WorkLink);
		mp_pNode->f_Request(_Flag == CMediumChunk::mc_FlagFree ? CMemoryNode::mc_RequestReleaseChunks : CMemoryNode::mc_RequestDecommitMedium);
	}

	void CMediumHeap::f_Free(void *_pBlock, CMediumChunk *_pChunk)
	{
		NThread::TCScopeLock Lock(m_Lock);
		auto &Ranges = _pChunk->m_Ranges;
		auto iRange = Ranges.find(umint(_pBlock));
		if (iRange == Ranges.end() || !(iRange->second->m_Flags & 1))
			return; // not a block of this heap: outside the contract, nothing to undo
		// The size comes from the range map, so the caller need not pass it. The pending bits and
		// stamp are set before merging, while the range still covers only this block.
		umint Size = fp_RangeSizeOf(_pChunk, iRange);
		umint FirstUnit = (umint(_pBlock) - _pChunk->m_Base) / mc_MediumGrain;
		_pChunk->m_Pending.f_SetRange(FirstUnit, Size / mc_MediumGrain);
		_pChunk->m_PendingStamp = mp_pNode->f_Clock();
		fp_QueueWork(_pChunk, CMediumChunk::mc_FlagPending);

		CMediumRange *pRange = iRange->second;
		pRange->m_Flags = 0;
		// When the previous range is free, the freed record is deleted and the previous one
		// absorbs it: its size grows on its own because sizes come from the next key. Example:
		// free 0x100000, block 0x20000 and free 0x50000 become one free range of 0x170000.
		if (iRange != Ranges.begin())
		{
			auto iPrev = std::prev(iRange);
			if (!(iPrev->second->m_Flags & 1))
			{
				umint PrevSize = fp_RangeSizeOf(_pChunk, iPrev);
				fp_RemoveFree(iPrev->second, PrevSize);
				Ranges.erase(iRange);
				fg_DeleteInternal(mp_pManager, pRange);
				iRange = iPrev;
				pRange = iPrev->second;
			}
		}
		auto iNext = std::next(iRange);
		if (iNext != Ranges.end() && !(iNext->second->m_Flags & 1))
		{
			CMediumRange *pNext = iNext->second;
			fp_RemoveFree(pNext, fp_RangeSizeOf(_pChunk, iNext));
			Ranges.erase(iNext);
			fg_DeleteInternal(mp_pManager, pNext);
		}
		umint Merged = fp_RangeSizeOf(_pChunk, iRange);
		fp_AddFree(pRange, Merged);
		// A merged range as large as the chunk means nothing in it is in use, so the chunk is
		// stamped and queued for release.
		if (Merged == _pChunk->m_Size)
		{
			_pChunk->m_FreeStamp = mp_pNode->f_Clock();
			fp_QueueWork(_pChunk, CMediumChunk::mc_FlagFree);
		}
	}

	void CMediumHeap::fp_DecommitUnits(CMediumChunk *_pChunk, umint _FirstUnit, umint _nUnits)
	{
		umint Base = _pChunk->m_Base;
		// Walks the committed runs inside the span and decommits each one in pieces around the
		// page kept below every region boundary: [Start, Keep) is decommitted, then work resumes
		// at the boundary itself.
		_pChunk->m_Committed.f_ForEachSetRun(_FirstUnit, _FirstUnit + _nUnits,
			[&](umint _Unit, umint _Count)
			{
				umint Start = Base + _Unit * mc_MediumGrain;
				umint End = Start + _Count * mc_MediumGrain;
				// The last page below every 16 MB boundary stays committed for the region test.
				for (umint Boundary = Base + mc_RegionSize; Boundary <= Base + mc_ChunkSize; Boundary += mc_RegionSize)
				{
					umint Keep = Boundary - mc_PageSize;
					if (Keep >= Start && Keep < End)
					{
						if (Keep > Start)
							fg_DecommitPages(reinterpret_cast<void *>(Start), Keep - Start);
						Start = Boundary;
					}
				}
				if (End > Start)
					fg_DecommitPages(reinterpret_cast<void *>(Start), End - Start);
				_pChunk->m_Committed.f_ClearRange(_Unit, _Count);
				return true;
			});
	}

	std::int64_t CMediumHeap::fp_DecommitPending(std::int64_t _CutOff)
	{
		std::int64_t Next = CThreadHeap::mc_NoDeadline;
		// The next link is read before the current chunk may leave the list.
		for (CMemLink *pLink = mp_WorkList.f_GetFirstLink(); pLink;)
		{
			CMemLink *pNextLink = mp_WorkList.f_GetNextLink(*pLink);
			auto *pChunk = fg_ContainerOf(pLink, &CMediumChunk::m_WorkLink);
			if (pChunk->m_Flags & CMediumChunk::mc_FlagPending)
			{
				// A chunk stamped after the cut-off is left queued, and its stamp can become the
				// earliest deadline returned; otherwise all pending runs are decommitted, and the
				// chunk leaves the list once neither flag remains.
				if (pChunk->m_PendingStamp > _CutOff)
					Next = pChunk->m_PendingStamp < Next ? pChunk->m_PendingStamp : Next;
				else
				{
					pChunk->m_Pending.f_ForEachSetRun(
						[&](umint _Unit, umint _Count)
						{
							fp_DecommitUnits(pChunk, _Unit, _Count);
							return true;
						});
					pChunk->m_Pending.f_Reset();
					pChunk->m_Flags &= ~CMediumChunk::mc_FlagPending;
					if (!pChunk->m_Flags)
						pLink->f_Unlink();
				}
			}
			pLink = pNextLink;
		}
		return Next;
	}

	std::int64_t CMediumHeap::fp_ReleaseFreeChunks(std::int64_t _CutOff)
	{
		std::int64_t Next = CThreadHeap::mc_NoDeadline;
		for (CMemLink *pLink = mp_WorkList.f_GetFirstLink(); pLink;)
		{
			CMemLink *pNextLink = mp_WorkList.f_GetNextLink(*pLink);
			auto *pChunk = fg_ContainerOf(pLink, &CMediumChunk::m_WorkLink);
			if (pChunk->m_Flags & CMediumChunk::mc_FlagFree)
			{
				if (pChunk->m_FreeStamp > _CutOff)
					Next = pChunk->m_FreeStamp < Next ? pChunk->m_FreeStamp : Next;
				else if (pChunk->m_Ranges.size() == 1 && !(pChunk->m_Ranges.begin()->second->m_Flags & 1))
					fp_DestroyChunk(pChunk);
				else
				{
					pChunk->m_Flags &= ~CMediumChunk::mc_FlagFree;
					if (!pChunk->m_Flags)
						pLink->f_Unlink();
				}
			}
			pLink = pNextLink;
		}
		return Next;
	}
}
