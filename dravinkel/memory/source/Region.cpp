/*
 * Manages the header of one region, which sits in the region's top pages as a TCRegion of one of
 * eight block types, with a 16-byte trailer at the very end. The header's tower allocates groups
 * of runs by order. After each change the region moves between its owner heap's level lists, the
 * full list and the wholly free lists, with the heap's level masks kept in step. Runs are
 * committed on request, but decommit is only queued with a clock stamp for a later maintenance
 * pass. fs_Convert rebuilds a region for another block type in place and carries its committed
 * pages over.
 */
#include "dravinkel/memory/source/Region.h"
#include "dravinkel/memory/source/MemoryNode.h"
#include "dravinkel/memory/source/VirtualPages.h"

#include <new>

namespace NDvk::NMem
{
	CRegion::CRegion(CThreadHeap *_pOwner, std::uint32_t _BlockType, std::uint16_t *_pDescriptors)
		: m_pOwner(_pOwner), m_pManager(_pOwner->m_pManager), m_BlockType(_BlockType), m_Level(mc_LevelFree), m_RunsInUse(0),
		  m_CachedRuns(0), m_EmptyMarkedRuns(0), m_pDescriptors(_pDescriptors)
	{
	}

	CRegion::~CRegion()
	{
		m_DecommitLink.f_Unlink();
		m_PendingLink.f_Unlink();
		m_ListLink.f_Unlink();
		m_CachedRunList.f_Clear();
	}

	// End - 8 holds the end address XOR the key, and End - 16 holds the distance back to the
	// header; with one header page that distance is mc_PageSize.
	void CRegion::fp_WriteTrailer(std::uint64_t _Key) noexcept
	{
		umint End = f_Base() + mc_RegionSize;
		*reinterpret_cast<std::uint64_t *>(End - 8) = End ^ _Key;
		*reinterpret_cast<std::uint32_t *>(End - 16) = std::uint32_t(End - umint(this));
	}

	void CRegion::fp_ClearTrailer() noexcept
	{
		umint End = f_Base() + mc_RegionSize;
		*reinterpret_cast<std::uint64_t *>(End - 8) = 0;
		*reinterpret_cast<std::uint32_t *>(End - 16) = 0;
	}

	// Masks have one bit per level below mc_LevelFree; a negative or free level has no bit to
	// clear.
	void CRegion::fp_ClearMaskIfEmpty(std::int16_t _Level) noexcept
	{
		if (_Level >= 0 && _Level < mc_LevelFree && m_pOwner->f_LevelList(m_BlockType, umint(_Level)).f_IsEmpty())
			m_pOwner->m_LevelMasks[m_BlockType] &= std::uint8_t(~(1u << _Level));
	}

	// A negative level means no order has room: the region goes to the full list and sets no bit.
	// The old bit is tested after the move.
	void CRegion::fp_MoveToLevel(std::int16_t _OldLevel, int _NewLevel) noexcept
	{
		m_bFull = _NewLevel < 0;
		if (m_bFull)
			m_pOwner->m_FullRegions.f_InsertLast(m_ListLink);
		else
		{
			m_pOwner->f_LevelList(m_BlockType, umint(_NewLevel)).f_InsertLast(m_ListLink);
			m_pOwner->m_LevelMasks[m_BlockType] |= std::uint8_t(1u << _NewLevel);
		}
		fp_ClearMaskIfEmpty(_OldLevel);
	}

	bool CRegion::fp_BecameWhollyFree() noexcept
	{
		// Kept in a local because m_pOwner is cleared below when the node takes the region.
		CThreadHeap *pOwner = m_pOwner;
		m_ListLink.f_Unlink();
		m_bFull = false;
		m_PendingLink.f_Unlink();
		m_CachedRunList.f_Clear(); // their runs are free in the tower already
		m_CachedRuns = 0;
		m_EmptyMarkedRuns = 0;
		m_EmptySince = pOwner->f_Clock();
		std::int16_t OldLevel = m_Level;
		m_Level = mc_LevelFree;
		if (pOwner->m_EmptyRegions.f_IsEmpty())
		{
			// The heap keeps one wholly free region of its own.
			pOwner->m_EmptyRegions.f_InsertFirst(m_ListLink);
			pOwner->m_bMaintenanceWanted = true;
			fp_ClearMaskIfEmpty(OldLevel);
			return true;
		}
		// Must run while m_pOwner still points at the heap.
		fp_ClearMaskIfEmpty(OldLevel);
		CMemoryNode *pNode = pOwner->m_pNode;
		bool bHadDecommit = m_DecommitLink.f_IsLinked();
		NThread::TCScopeLock Lock(pNode->m_RegionLock);
		bool bNodeHadRegion = !pNode->m_EmptyRegions.f_IsEmpty();
		m_pOwner = nullptr;
		pNode->m_EmptyRegions.f_InsertFirst(m_ListLink);
		if (bHadDecommit)
			pNode->m_DecommitRegions.f_InsertFirst(m_DecommitLink);
		// m_bNodeWork makes the heap's maintenance raise the node's region request; it is set only
		// for a queued decommit or when the node already held a free region.
		if (bHadDecommit || bNodeHadRegion)
			pOwner->m_bNodeWork = true;
		return true;
	}

	template <std::uint32_t t_BlockType>
	TCRegion<t_BlockType>::TCRegion(CThreadHeap *_pOwner, std::uint64_t _Key) : CRegion(_pOwner, t_BlockType, mp_Descriptors)
	{
		fp_WriteTrailer(_Key);
		for (auto &Descriptor : mp_Descriptors)
			Descriptor = 0;
	}

	template <std::uint32_t t_BlockType>
	TCRegion<t_BlockType>::~TCRegion()
	{
		fp_ClearTrailer();
	}

	template <std::uint32_t t_BlockType>
	mint TCRegion<t_BlockType>::f_AllocGroup(umint _Order)
	{
		mint Group = mp_Tower.f_Alloc(_Order);
		if (Group < 0)
			return Group;
		std::int16_t OldLevel = m_Level;
		if (OldLevel == mc_LevelFree)
		{
			m_pOwner->f_LevelList(t_BlockType, 6).f_InsertLast(m_ListLink);
			m_pOwner->m_LevelMasks[t_BlockType] |= 1u << 6;
			m_Level = 6;
			return Group;
		}
		int Level = OldLevel;
		// The level becomes the highest order with room: from 6, with orders 6 and 5 full and 4
		// not, it drops to 4. If every order is full, the level is -1 and the region goes to the
		// full list with m_Level 0.
		while (Level >= 0 && mp_Tower.f_IsOrderFull(umint(Level)))
			--Level;
		if (Level == OldLevel)
			return Group;
		fp_MoveToLevel(OldLevel, Level);
		m_Level = std::int16_t(Level < 0 ? 0 : Level);
		return Group;
	}

	template <std::uint32_t t_BlockType>
	bool TCRegion<t_BlockType>::f_FreeGroup(umint _Order, umint _Group)
	{
		mp_Tower.f_Free(_Order, _Group);
		if (mp_Tower.f_IsAllFree())
			return fp_BecameWhollyFree();
		std::int16_t OldLevel = m_Level;
		if (!m_bFull && OldLevel == 6)
			return false;
		// A region in the full list goes back to the level list it now belongs to, so that its free groups are
		// within reach again whether or not the freed group merged into a larger one.
		int Level = m_bFull ? 0 : OldLevel;
		// A full region restarts from 0 and climbs while the next order has room: with room in
		// orders 1 and 2 but not 3, it lands at level 2.
		while (Level < 6 && !mp_Tower.f_IsOrderFull(umint(Level + 1)))
			++Level;
		if (Level != OldLevel || m_bFull)
		{
			fp_MoveToLevel(OldLevel, Level);
			m_Level = std::int16_t(Level);
		}
		return false;
	}

	template <std::uint32_t t_BlockType>
	void TCRegion<t_BlockType>::f_CommitRuns(umint _First, umint _Count)
	{
		// Only uncommitted runs are committed, one call per contiguous stretch, at offset run ×
		// mc_RunPagesOfType × mc_PageSize.
		umint Base = f_Base();
		mp_Committed.f_ForEachClearRun(_First, _First + _Count,
			[&](umint _Run, umint _nRuns)
			{
				fg_CommitPages(reinterpret_cast<void *>(Base + _Run * mc_RunPagesOfType * mc_PageSize), _nRuns * mc_RunPagesOfType * mc_PageSize);
				return true;
			});
		mp_Committed.f_SetRange(_First, _Count);
		// Committing cancels queued decommits of the same runs; the region leaves the decommit
		// list once none are left.
		mp_DecommitPending.f_ClearRange(_First, _Count);
		if (m_DecommitLink.f_IsLinked() && mp_DecommitPending.f_IsEmpty())
			m_DecommitLink.f_Unlink();
	}

	template <std::uint32_t t_BlockType>
	void TCRegion<t_BlockType>::f_DecommitRuns(umint _First, umint _Count)
	{
		// Only queued: each call restamps the region, so the whole pending set waits from the
		// latest call.
		mp_DecommitPending.f_SetRange(_First, _Count);
		m_DecommitQueuedAt = m_pOwner->f_Clock();
		m_pOwner->m_bMaintenanceWanted = true;
		if (!m_DecommitLink.f_IsLinked())
			m_pOwner->m_DecommitRegions.f_InsertLast(m_DecommitLink);
	}

	template <std::uint32_t t_BlockType>
	void TCRegion<t_BlockType>::f_DecommitPending()
	{
		umint Base = f_Base();
		mp_DecommitPending.f_ForEachSetRun(
			[&](umint _Run, umint _nRuns)
			{
				mp_Committed.f_ClearRange(_Run, _nRuns);
				fg_DecommitPages(reinterpret_cast<void *>(Base + _Run * mc_RunPagesOfType * mc_PageSize), _nRuns * mc_RunPagesOfType * mc_PageSize);
				return true;
			});
		mp_DecommitPending.f_Reset();
		m_DecommitLink.f_Unlink();
	}

	template <std::uint32_t t_BlockType>
	void TCRegion<t_BlockType>::f_ExportCommittedPages(CPageTable &o_Pages) const
	{
		mp_Committed.f_ForEachSetRun(
			[&](umint _Run, umint _nRuns)
			{
				o_Pages.f_SetRange(_Run * mc_RunPagesOfType, _nRuns * mc_RunPagesOfType);
				return true;
			});
	}

	template <std::uint32_t t_BlockType>
	void TCRegion<t_BlockType>::f_ImportCommittedPages(CPageTable const &_Pages)
	{
		_Pages.f_ForEachSetRun(0, mc_nRuns * mc_RunPagesOfType,
			[&](umint _Page, umint _nPages)
			{
				// Only whole runs count: the first page rounds up and the end rounds down. With 4
				// pages per run, pages 2 to 13 give runs 1 and 2 (pages 4 to 11).
				umint First = (_Page + mc_RunPagesOfType - 1) / mc_RunPagesOfType;
				umint End = (_Page + _nPages) / mc_RunPagesOfType;
				if (First < End)
				{
					mp_Committed.f_SetRange(First, End - First);
					// Imported runs are committed yet queued for decommit, so they go back after
					// the cut-off unless f_CommitRuns takes them first.
					mp_DecommitPending.f_SetRange(First, End - First);
				}
				return true;
			});
		if (!m_DecommitLink.f_IsLinked() && !mp_DecommitPending.f_IsEmpty())
		{
			m_DecommitQueuedAt = m_pOwner->f_Clock();
			m_pOwner->m_bMaintenanceWanted = true;
			m_pOwner->m_DecommitRegions.f_InsertLast(m_DecommitLink);
		}
	}

	template class TCRegion<0>;
	template class TCRegion<1>;
	template class TCRegion<2>;
	template class TCRegion<3>;
	template class TCRegion<4>;
	template class TCRegion<5>;
	template class TCRegion<6>;
	template class TCRegion<7>;

	// Each header plus its 16-byte trailer fits in three pages for type 0 and in one page for
	// types 1 to 7.
	static_assert(sizeof(TCRegion<0>) + 16 <= 3 * mc_PageSize);
	static_assert(sizeof(TCRegion<1>) + 16 <= mc_PageSize && sizeof(TCRegion<2>) + 16 <= mc_PageSize);
	static_assert(sizeof(TCRegion<3>) + 16 <= mc_PageSize && sizeof(TCRegion<4>) + 16 <= mc_PageSize);
	static_assert(sizeof(TCRegion<5>) + 16 <= mc_PageSize && sizeof(TCRegion<6>) + 16 <= mc_PageSize);
	static_assert(sizeof(TCRegion<7>) + 16 <= mc_PageSize);

	namespace
	{
		template <std::uint32_t t_BlockType>
		CRegion *fg_ConstructRegion(CThreadHeap *_pHeap, umint _Base, CRegion *_pOld)
		{
			using CType = TCRegion<t_BlockType>;
			constexpr umint HeaderPages = CType::mc_HeaderPagesOfType;
			umint Header = _Base + mc_RegionSize - HeaderPages * mc_PageSize;
			if (_pOld)
			{
				CPageTable Pages;
				_pOld->f_ExportCommittedPages(Pages);
				umint OldPages = _pOld->m_HeaderPages;
				// Header pages grow downward or shrink from the old start: old 1 and new 3 commits
				// the 2 pages below the old header; old 3 and new 1 decommits the first 2 old
				// ones.
				if (OldPages < HeaderPages)
					fg_CommitPages(reinterpret_cast<void *>(Header), (HeaderPages - OldPages) * mc_PageSize);
				else if (OldPages > HeaderPages)
					fg_DecommitPages(reinterpret_cast<void *>(_Base + (mc_PagesPerRegion - OldPages) * mc_PageSize), (OldPages - HeaderPages) * mc_PageSize);
				// The old header is overwritten without its destructor: the heap unlinked it before.
				CType *pNew = new (reinterpret_cast<void *>(Header)) CType(_pHeap, _pHeap->m_RegionKey);
				pNew->m_HeaderPages = std::uint16_t(HeaderPages);
				// Imported after construction because the constructor resets the region's state.
				pNew->f_ImportCommittedPages(Pages);
				return pNew;
			}
			fg_CommitPages(reinterpret_cast<void *>(Header), HeaderPages * mc_PageSize);
			CType *pNew = new (reinterpret_cast<void *>(Header)) CType(_pHeap, _pHeap->m_RegionKey);
			pNew->m_HeaderPages = std::uint16_t(HeaderPages);
			return pNew;
		}
	}

	CRegion *CRegion::fs_Convert(CThreadHeap *_pHeap, std::uint32_t _BlockType, umint _Base, CRegion *_pOld)
	{
		// Only the low three bits choose the type, so 7 falls to the default.
		switch (_BlockType & 7)
		{
		case 0: return fg_ConstructRegion<0>(_pHeap, _Base, _pOld);
		case 1: return fg_ConstructRegion<1>(_pHeap, _Base, _pOld);
		case 2: return fg_ConstructRegion<2>(_pHeap, _Base, _pOld);
		case 3: return fg_ConstructRegion<3>(_pHeap, _Base, _pOld);
		case 4: return fg_ConstructRegion<4>(_pHeap, _Base, _pOld);
		case 5: return fg_ConstructRegion<5>(_pHeap, _Base, _pOld);
		case 6: return fg_ConstructRegion<6>(_pHeap, _Base, _pOld);
		default: return fg_ConstructRegion<7>(_pHeap, _Base, _pOld);
		}
	}
}
