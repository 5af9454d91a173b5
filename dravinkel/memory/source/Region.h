#pragma once
// A 16 MB region of one block type: runs of equal length from its base, its header in its top pages and a 16-byte
// trailer at its end ({u32 offset from the end back to the header, 4 unused bytes, u64 (end XOR region key)}), so
// that any pointer finds its header without a search. Run pages are committed on demand and decommitted lazily. Only
// the thread holding the owner heap touches a region; handing a wholly free region to the node takes the node's
// region lock.
#include "dravinkel/memory/source/LevelTower.h"
#include "dravinkel/memory/source/ThreadHeap.h"

namespace NDvk::NMem
{
	using CPageTable = TCBitTable<mc_PagesPerRegion>;

	class CRegion
	{
	public:
		// Run descriptor: low 11 bits blocks in use, high 5 bits size code.
		static constexpr std::uint16_t mc_CountMask = 0x7FF;
		static constexpr int mc_SizeCodeShift = 11;
		static constexpr std::int16_t mc_LevelFree = 7;

		virtual ~CRegion();
		virtual mint f_AllocGroup(umint _Order) = 0;
		// True when the region became wholly free and left its owner's level lists (it may now belong to the node:
		// the caller must not touch it again).
		virtual bool f_FreeGroup(umint _Order, umint _Group) = 0;
		virtual bool f_CanAllocGroup(umint _Order) const = 0;
		virtual umint f_CountUsedGroups(umint _Order) const = 0;
		virtual bool f_IsWhollyFree() const = 0;
		virtual void f_MarkRunEmpty(umint _Run) = 0;
		virtual bool f_UnmarkRunEmpty(umint _Run) = 0;
		virtual bool f_HasEmptyRuns() const = 0;
		virtual umint f_CountEmptyRuns() const = 0;
		// Calls _fVisit(_pContext, run) for every marked run in ascending order until it returns false.
		virtual void f_ForEachEmptyRun(bool (*_fVisit)(void *_pContext, umint _Run), void *_pContext) = 0;
		virtual void f_GetHeaderOverhead(float &o_Fraction) const = 0;
		virtual void f_CommitRuns(umint _First, umint _Count) = 0;
		virtual void f_DecommitRuns(umint _First, umint _Count) = 0;
		virtual void f_DecommitPending() = 0;
		virtual void f_ExportCommittedPages(CPageTable &o_Pages) const = 0;
		virtual void f_ImportCommittedPages(CPageTable const &_Pages) = 0;

		umint f_Base() const noexcept { return umint(this) & ~(mc_RegionSize - 1); }
		umint f_RunPages() const noexcept { return mc_RunPages[m_BlockType]; }
		umint f_RunOf(void const *_pBlock) const noexcept
		{
			return fg_RunIndex((umint(_pBlock) - f_Base()) >> 12, m_BlockType);
		}
		std::uint8_t *f_RunAddress(umint _Run) const noexcept
		{
			return reinterpret_cast<std::uint8_t *>(f_Base() + _Run * f_RunPages() * mc_PageSize);
		}
		std::uint16_t &f_Descriptor(umint _Run) noexcept { return m_pDescriptors[_Run]; }
		umint f_SizeCode(umint _Run) const noexcept { return m_pDescriptors[_Run] >> mc_SizeCodeShift; }

		// Converts the region at _Base to the block type for the heap (old header or null for a new reservation).
		static CRegion *fs_Convert(CThreadHeap *_pHeap, std::uint32_t _BlockType, umint _Base, CRegion *_pOld);

		CThreadHeap *m_pOwner;
		CMemoryManager *m_pManager;
		std::int64_t m_EmptySince;
		std::int64_t m_DecommitQueuedAt;
		std::int64_t m_EmptyRunsQueuedAt;
		std::uint32_t m_BlockType;
		std::int16_t m_Level;
		std::uint16_t m_RunsInUse;
		std::uint16_t m_CachedRuns;
		std::uint16_t m_EmptyMarkedRuns;
		std::uint16_t m_HeaderPages;
		bool m_bFull = false; // in the owner's full list
		// Some block of the region was allocated with an alignment above 16 (the entry points remember those).
		std::atomic<bool> m_bAlignedBlocks{false};
		CMemLink m_ListLink;
		CMemLink m_PendingLink;
		CMemLink m_DecommitLink;
		CMemList m_CachedRunList;
		std::uint16_t *m_pDescriptors;

	protected:
		CRegion(CThreadHeap *_pOwner, std::uint32_t _BlockType, std::uint16_t *_pDescriptors);
		void fp_WriteTrailer(std::uint64_t _Key) noexcept;
		void fp_ClearTrailer() noexcept;
		// Moves the region to level list (or the full list for -1) of its owner after its level changed.
		void fp_MoveToLevel(std::int16_t _OldLevel, int _NewLevel) noexcept;
		void fp_ClearMaskIfEmpty(std::int16_t _Level) noexcept;
		bool fp_BecameWhollyFree() noexcept;
	};

	template <std::uint32_t t_BlockType>
	class TCRegion final : public CRegion
	{
	public:
		static constexpr umint mc_nRuns = mc_RunsPerRegion[t_BlockType];
		static constexpr umint mc_RunPagesOfType = mc_RunPages[t_BlockType];
		static constexpr umint mc_HeaderPagesOfType = mc_HeaderPages[t_BlockType];

		TCRegion(CThreadHeap *_pOwner, std::uint64_t _Key);
		~TCRegion() override;
		mint f_AllocGroup(umint _Order) override;
		bool f_FreeGroup(umint _Order, umint _Group) override;
		bool f_CanAllocGroup(umint _Order) const override { return mp_Tower.f_FindFirstFree(_Order) >= 0; }
		umint f_CountUsedGroups(umint _Order) const override { return mp_Tower.f_CountUsedGroups(_Order); }
		bool f_IsWhollyFree() const override { return mp_Tower.f_IsAllFree(); }
		void f_MarkRunEmpty(umint _Run) override { mp_EmptyRuns.f_Set(_Run); }
		bool f_UnmarkRunEmpty(umint _Run) override
		{
			bool bWas = mp_EmptyRuns.f_Test(_Run);
			mp_EmptyRuns.f_Clear(_Run);
			return bWas;
		}
		bool f_HasEmptyRuns() const override { return !mp_EmptyRuns.f_IsEmpty(); }
		umint f_CountEmptyRuns() const override { return mp_EmptyRuns.f_CountSet(); }
		void f_ForEachEmptyRun(bool (*_fVisit)(void *_pContext, umint _Run), void *_pContext) override
		{
			mp_EmptyRuns.f_ForEachSet([&](umint _Run) { return _fVisit(_pContext, _Run); });
		}
		void f_GetHeaderOverhead(float &o_Fraction) const override
		{
			umint Unused = mc_PagesPerRegion - mc_HeaderPagesOfType - mc_nRuns * mc_RunPagesOfType;
			o_Fraction = float((mc_HeaderPagesOfType + Unused) * mc_PageSize) / float(mc_RegionSize);
		}
		void f_CommitRuns(umint _First, umint _Count) override;
		void f_DecommitRuns(umint _First, umint _Count) override;
		void f_DecommitPending() override;
		void f_ExportCommittedPages(CPageTable &o_Pages) const override;
		void f_ImportCommittedPages(CPageTable const &_Pages) override;

		// For invariant checks.
		TCLevelTower<mc_nRuns> const &f_Tower() const noexcept { return mp_Tower; }
		TCBitTable<mc_nRuns> const &f_CommittedRuns() const noexcept { return mp_Committed; }
		TCBitTable<mc_nRuns> const &f_DecommitPendingRuns() const noexcept { return mp_DecommitPending; }

	private:
		std::uint16_t mp_Descriptors[mc_nRuns];
		TCLevelTower<mc_nRuns> mp_Tower;
		TCBitTable<mc_nRuns> mp_EmptyRuns;
		TCBitTable<mc_nRuns> mp_Committed;
		TCBitTable<mc_nRuns> mp_DecommitPending;
	};

	extern template class TCRegion<0>;
	extern template class TCRegion<1>;
	extern template class TCRegion<2>;
	extern template class TCRegion<3>;
	extern template class TCRegion<4>;
	extern template class TCRegion<5>;
	extern template class TCRegion<6>;
	extern template class TCRegion<7>;
}
