/*
 * The entry points find the calling thread's record through its thread-local slot, then the heap
 * it currently holds. An allocation maps the size to a span class and takes a kept-aside block,
 * else one from the front span of that class's list. A free first checks that the block lies in a
 * span region owned by that heap. Each run's descriptor counts its blocks in use in its low bits.
 * A count passing between 0 and 1 calls into the out-of-line run bookkeeping. Any miss returns
 * null or false, and the caller falls back to the full f_Alloc or f_Free.
 */
#pragma once
// The common case of small allocation and free on the heap the calling thread holds, inline for the entry points:
// a block taken from the front span of its class list or pushed there as a span of one, counted in its run's
// descriptor. No lock, no locked instruction and no call unless a run empties or is taken again.
#include "dravinkel/memory/source/MemoryManager.h"
#include "dravinkel/memory/source/Region.h"
#include "dravinkel/memory/source/VirtualPages.h"

namespace NDvk::NMem
{
	inline void *CThreadHeap::f_TryAllocSpan(CSpanClass _Class)
	{
		// Kept-aside blocks still count as in use in their run, so popping one touches no
		// descriptor.
		if (void *pCached = m_pCached[_Class.m_List])
		{
			m_pCached[_Class.m_List] = *static_cast<void **>(pCached);
			--m_nCached[_Class.m_List];
			return pCached;
		}
		CMemList &List = m_SpanLists[_Class.m_List];
		// Bit 0 of the head is masked off; a head pointing back at the list itself means the list
		// is empty.
		umint First = List.m_Head & ~umint(1);
		if (First == umint(&List.m_Head))
			return nullptr;
		CSpan *pSpan = reinterpret_cast<CSpan *>(First);
		bool bWide = _Class.m_List >= mc_nShortClassLists;
		std::uint16_t *pDescriptor = bWide ? static_cast<CWideSpan *>(pSpan)->m_pDescriptor : nullptr;
		std::uint8_t *pBlock;
		// Blocks come off the span's end so its header in the first block stays valid: a 48-byte
		// span of count 3 drops to 2 and returns the block at offset 96.
		if (pSpan->m_Count > 1)
		{
			--pSpan->m_Count;
			pBlock = reinterpret_cast<std::uint8_t *>(pSpan) + umint(pSpan->m_Count) * _Class.m_Size;
		}
		else
		{
			List.f_PopFirst();
			pBlock = reinterpret_cast<std::uint8_t *>(pSpan);
		}
		// Short-list blocks are too small to hold a descriptor pointer, so their run is found from
		// the region instead.
		if (!bWide)
		{
			CRegion *pRegion = fg_RegionOf(pBlock);
			pDescriptor = &pRegion->f_Descriptor(pRegion->f_RunOf(pBlock));
		}
		// A count of 1 after the increment means the run was empty before. It was either marked
		// empty, or kept by its class, which now keeps one run fewer.
		if ((++*pDescriptor & CRegion::mc_CountMask) == 1) [[unlikely]]
		{
			// An empty run is either marked or the one its class keeps.
			CRegion *pRegion = fg_RegionOf(pBlock);
			umint Run = pRegion->f_RunOf(pBlock);
			if ((pRegion->m_EmptyMarkedRuns == 0 || !fp_UnmarkRun(pRegion, Run)) && m_nKeptRuns[_Class.m_List])
				--m_nKeptRuns[_Class.m_List];
		}
		return pBlock;
	}

	template <bool tf_bKeepAside, typename tf_CMayBeAligned>
	inline bool CThreadHeap::f_TryFreeSpan(void *_pBlock, CRegion *_pRegion, tf_CMayBeAligned _fMayBeAligned)
	{
		std::uint32_t Type = _pRegion->m_BlockType;
		umint Run = _pRegion->f_RunOf(_pBlock);
		umint Code = _pRegion->f_SizeCode(Run);
		if (Type == 0 && Code < 6)
			return false; // tiny
		umint d = Code - 2;
		// With the default function-pointer type this check is compiled out and the predicate is
		// never called.
		if constexpr (!std::is_pointer_v<tf_CMayBeAligned>)
		{
			if (_pRegion->m_bAlignedBlocks.load(std::memory_order_relaxed) && !(umint(_pBlock) & 31) && _fMayBeAligned(_pBlock))
				return false;
		}
		// Short lists 1..3 hold 20, 24 and 28 bytes (d = 4, types 2, 4 and 6); the class lists follow from 4.
		umint ListIndex = d <= 4 ? Type >> 1 : mc_nShortClassLists + Type * 14 + (d - 5);
		// Blocks kept aside stay counted in use, up to the per-list cap in gc_CacheCaps.
		if (tf_bKeepAside && m_nCached[ListIndex] < gc_CacheCaps.m_Caps[ListIndex])
		{
			*static_cast<void **>(_pBlock) = m_pCached[ListIndex];
			m_pCached[ListIndex] = _pBlock;
			++m_nCached[ListIndex];
			return true;
		}
		fp_FreeToSpan(_pBlock, _pRegion, Run, ListIndex);
		return true;
	}

	// The block goes to its class list as a span of one and leaves its run's count.
	inline void CThreadHeap::fp_FreeToSpan(void *_pBlock, CRegion *_pRegion, umint _Run, umint _ListIndex)
	{
		std::uint16_t &Descriptor = _pRegion->f_Descriptor(_Run);
		CWideSpan *pSpan = static_cast<CWideSpan *>(_pBlock);
		pSpan->m_Link.m_Next = 0;
		pSpan->m_Link.m_Prev = 0;
		pSpan->m_Count = 1;
		if (_ListIndex >= mc_nShortClassLists)
			pSpan->m_pDescriptor = &Descriptor;
		m_SpanLists[_ListIndex].f_InsertFirst(pSpan->m_Link);
		// The decrement comes after the span is listed. A count reaching zero lets fp_RunEmptied
		// keep the run for its class or mark it empty.
		--Descriptor;
		if (!(Descriptor & CRegion::mc_CountMask))
			fp_RunEmptied(_pRegion, _Run, _ListIndex);
	}

	inline CThreadRecord *CMemoryManager::fs_EntryRecord() noexcept
	{
		unsigned long Index = ms_EntryAccess.m_RecordTls.load(std::memory_order_relaxed);
		// Indexes below 64 read the Windows thread environment block's TLS slot array; higher ones
		// use its expansion array, which may not be allocated yet.
		if (Index < 64) [[likely]]
			return reinterpret_cast<CThreadRecord *>(__readgsqword(0x1480 + Index * 8));
		if (Index >= 64 + 1024)
			return nullptr;
		auto **pExpansion = reinterpret_cast<void **>(__readgsqword(0x1780));
		return pExpansion ? static_cast<CThreadRecord *>(pExpansion[Index - 64]) : nullptr;
	}

	template <typename tf_CMayBeAligned>
	inline bool CMemoryManager::fs_TryFreeSpan(CThreadRecord *_pRecord, void *_pBlock, std::uint64_t _RegionKey, tf_CMayBeAligned _fMayBeAligned)
	{
		if (!CSpanOwnership::fs_Owns(_pBlock))
			return false;
		CRegion *pRegion = fs_RegionOfBlock(_pBlock, _RegionKey);
		if (!pRegion)
			return false; // a medium chunk or a large block
		CThreadHeap *pHeap = _pRecord->m_pCurrent;
		// Only the heap owning the region frees inline, and not while it has node work pending.
		return pHeap && pRegion->m_pOwner == pHeap && !pHeap->m_bNodeWork && pHeap->f_TryFreeSpan<true>(_pBlock, pRegion, _fMayBeAligned);
	}

	template <bool tf_bStep>
	inline void *CMemoryManager::fs_TryAllocEntry(umint &io_Size, CThreadRecord *&o_pRecord)
	{
		CThreadRecord *pRecord = fs_EntryRecord();
		if (!pRecord)
			return nullptr;
		CThreadHeap *pHeap = pRecord->m_pCurrent;
		if (!pHeap)
			return nullptr;
		CSpanClass Class = tf_bStep ? fg_SpanClassOfStep(io_Size) : fg_SpanClass(io_Size);
		void *pBlock = pHeap->f_TryAllocSpan(Class);
		if (pBlock)
		{
			io_Size = Class.m_Size;
			o_pRecord = pRecord;
		}
		return pBlock;
	}

	template <typename tf_CMayBeAligned>
	inline bool CMemoryManager::fs_TryFreeEntry(void *_pBlock, CThreadRecord *&o_pRecord, tf_CMayBeAligned _fMayBeAligned)
	{
		CThreadRecord *pRecord = fs_EntryRecord();
		if (!pRecord || !fs_TryFreeSpan(pRecord, _pBlock, ms_EntryAccess.m_RegionKey, _fMayBeAligned))
			return false;
		o_pRecord = pRecord;
		return true;
	}

	inline umint CMemoryManager::fs_EntryHeapUses() noexcept
	{
		CThreadRecord *pRecord = fs_EntryRecord();
		return pRecord && pRecord->m_pCurrent ? pRecord->m_pCurrent->m_UseCount : 0;
	}

	inline void CMemoryManager::fs_NoteAlignedBlock(void *_pBlock) noexcept
	{
		// Marking the region makes later inline frees of its 32-byte aligned blocks consult the
		// caller's predicate.
		if (ms_EntryAccess.m_RecordTls.load(std::memory_order_relaxed) == 0xFFFFFFFF || !CSpanOwnership::fs_Owns(_pBlock))
			return;
		if (CRegion *pRegion = fs_RegionOfBlock(_pBlock, ms_EntryAccess.m_RegionKey))
			pRegion->m_bAlignedBlocks.store(true, std::memory_order_relaxed);
	}

	inline void *CMemoryManager::f_AllocFast(umint &io_Size)
	{
		// Tiny and larger sizes skip the inline path and go straight to f_Alloc.
		if (io_Size > mc_TinyMax && io_Size <= mc_SmallMax)
		{
			CThreadRecord *pRecord = f_RecordIfAny();
			if (CThreadHeap *pHeap = pRecord ? pRecord->m_pCurrent : nullptr)
			{
				CSpanClass Class = fg_SpanClass(io_Size);
				if (void *pBlock = pHeap->f_TryAllocSpan(Class))
				{
					io_Size = Class.m_Size;
					return pBlock;
				}
			}
		}
		return f_Alloc(io_Size);
	}

	inline void CMemoryManager::f_FreeFast(void *_pBlock)
	{
		CThreadRecord *pRecord = f_RecordIfAny();
		if (pRecord && fs_TryFreeSpan(pRecord, _pBlock, mp_RegionKey, static_cast<bool (*)(void *)>(nullptr)))
			return;
		f_Free(_pBlock);
	}
}
