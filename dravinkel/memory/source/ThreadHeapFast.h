#pragma once
// The common case of small allocation and free on the heap the calling thread holds, inline for the entry points:
// a block taken from the front span of its class list or pushed there as a span of one, counted in its run's
// descriptor. No lock, no locked instruction and no call unless a run empties or is taken again.
#include "dravinkel/memory/source/MemoryManager.h"
#include "dravinkel/memory/source/Region.h"
#include "dravinkel/memory/source/VirtualPages.h"

namespace NDvk::NMem
{
	inline void *CThreadHeap::f_TryAllocSpan(umint &io_Size)
	{
		CSmallClass Class = fg_SmallClass(io_Size);
		CMemList &List = Class.m_Size < 32 ? m_ShortClassLists[Class.m_List] : m_ClassLists[Class.m_List - mc_nShortClassLists];
		CMemLink *pFirst = List.f_GetFirstLink();
		if (!pFirst)
			return nullptr;
		CSpan *pSpan = reinterpret_cast<CSpan *>(pFirst);
		std::uint8_t *pBlock;
		if (pSpan->m_Count > 1)
		{
			--pSpan->m_Count;
			pBlock = reinterpret_cast<std::uint8_t *>(pSpan) + umint(pSpan->m_Count) * Class.m_Size;
		}
		else
		{
			pSpan->m_Link.f_Unlink();
			pBlock = reinterpret_cast<std::uint8_t *>(pSpan);
		}
		CRegion *pRegion = fg_RegionOf(pBlock);
		umint Run = pRegion->f_RunOf(pBlock);
		std::uint16_t &Descriptor = pRegion->f_Descriptor(Run);
		++Descriptor;
		if ((Descriptor & CRegion::mc_CountMask) == 1)
		{
			// An empty run is either marked or the one its class keeps.
			if (pRegion->m_EmptyMarkedRuns == 0 || !fp_UnmarkRun(pRegion, Run))
				m_KeptRuns[Class.m_List >> 6] &= ~(std::uint64_t(1) << (Class.m_List & 63));
		}
		io_Size = Class.m_Size;
		return pBlock;
	}

	inline bool CThreadHeap::f_TryFreeSpan(void *_pBlock, CRegion *_pRegion)
	{
		std::uint32_t Type = _pRegion->m_BlockType;
		umint Run = _pRegion->f_RunOf(_pBlock);
		umint Code = _pRegion->f_SizeCode(Run);
		if (Type == 0 && Code < 6)
			return false; // tiny
		umint d = Code - 2;
		umint ListIndex;
		CMemList *pList;
		if (d <= 4)
		{
			umint Size = (umint(1) << d) + (umint(Type) << (d - 3));
			ListIndex = (Size - 16) / 4;
			pList = &m_ShortClassLists[ListIndex];
		}
		else
		{
			ListIndex = mc_nShortClassLists + Type * 14 + (d - 5);
			pList = &m_ClassLists[ListIndex - mc_nShortClassLists];
		}
		CSpan *pSpan = static_cast<CSpan *>(_pBlock);
		new (&pSpan->m_Link) CMemLink();
		pSpan->m_Count = 1;
		pList->f_InsertFirst(pSpan->m_Link);
		std::uint16_t &Descriptor = _pRegion->f_Descriptor(Run);
		--Descriptor;
		if (!(Descriptor & CRegion::mc_CountMask))
			fp_RunEmptied(_pRegion, Run, ListIndex);
		return true;
	}

	inline void *CMemoryManager::f_AllocFast(umint &io_Size)
	{
		if (io_Size > mc_TinyMax && io_Size <= mc_SmallMax)
		{
			CThreadRecord *pRecord = f_RecordIfAny();
			if (CThreadHeap *pHeap = pRecord ? pRecord->m_pCurrent : nullptr)
			{
				umint Size = io_Size;
				if (void *pBlock = pHeap->f_TryAllocSpan(Size))
				{
					io_Size = Size;
					return pBlock;
				}
			}
		}
		return f_Alloc(io_Size);
	}

	inline void CMemoryManager::f_FreeFast(void *_pBlock)
	{
		if (CRegion *pRegion = f_Owns(_pBlock) ? f_RegionOfBlock(_pBlock) : nullptr)
		{
			CThreadRecord *pRecord = f_RecordIfAny();
			CThreadHeap *pOwner = pRegion->m_pOwner;
			if (pRecord && pOwner == pRecord->m_pCurrent && !pOwner->m_bNodeWork && pOwner->f_TryFreeSpan(_pBlock, pRegion))
				return;
		}
		f_Free(_pBlock);
	}
}
