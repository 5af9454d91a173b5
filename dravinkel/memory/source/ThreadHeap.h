#pragma once
// The per-thread heap: everything a thread needs to allocate and free blocks up to 0x78000 bytes without a lock.
// Free blocks sit in span lists per size class, the 16 MB regions it owns in level lists per block type, and empty
// runs wait in pending lists until they are released in batches. One thread holds a heap at a time (claimed through
// the state word); other threads hand blocks back through the lock-free remote-free queue.
#include "dravinkel/memory/source/SizeClass.h"
#include "dravinkel/container/source/LinkedList.h"

#include <atomic>
#include <cstdint>

namespace NDvk::NMem
{
	class CRegion;
	class CMemoryManager;
	class CMemoryNode;

	using CMemList = NContainer::TCLinkedList<>;
	using CMemLink = CMemList::CLink;

	// A stretch of consecutive free blocks of one class inside one run, described in its first block.
	struct CSpan
	{
		CMemLink m_Link;
		std::uint32_t m_Count;
	};

	// Spans of the classes from 32 bytes (the class lists) also point at their run's descriptor, so that taking a
	// block from one needs no look-up of its region.
	struct CWideSpan : CSpan
	{
		std::uint16_t *m_pDescriptor;
	};

	// The object that embeds a link, from the link.
	template <typename t_CObject>
	inline t_CObject *fg_ContainerOf(CMemLink *_pLink, CMemLink t_CObject::*_pMember) noexcept
	{
		return reinterpret_cast<t_CObject *>(reinterpret_cast<std::uint8_t *>(_pLink) - NContainer::NPrivate::fg_MemberOffset(_pMember));
	}

	// Region header of any pointer into a region (the pointer's 16 MB span must be a region: caller's contract).
	inline CRegion *fg_RegionOf(void const *_pBlock) noexcept
	{
		umint End = (umint(_pBlock) + mc_RegionSize) & ~(mc_RegionSize - 1);
		return reinterpret_cast<CRegion *>(End - *reinterpret_cast<std::uint32_t const *>(End - 16));
	}

	// Pool cell of a heap (the object lies 64 bytes into it).
	inline constexpr umint mc_HeapCellSize = 3072;

	class alignas(64) CThreadHeap
	{
	public:
		static constexpr std::uint32_t mc_StateHeld = 1;
		static constexpr std::uint32_t mc_StateCleanup = 2;
		static constexpr std::uint32_t mc_StateWaiter = 4;
		static constexpr std::int64_t mc_NoDeadline = INT64_MAX;

		CThreadHeap(CMemoryManager *_pManager, std::uint64_t _RegionKey, std::int32_t _NumaNode, CMemoryNode *_pNode);
		~CThreadHeap();
		CThreadHeap(CThreadHeap const &) = delete;
		CThreadHeap &operator=(CThreadHeap const &) = delete;

		// A block of at least io_Size (<= 0x78000) bytes; io_Size becomes the class size.
		void *f_Alloc(umint &io_Size);
		void *f_AllocSmall(umint &io_Size);
		// The block of the front span of the class's list, or null when the list is empty. Inline in
		// ThreadHeapFast.h.
		inline void *f_TryAllocSpan(CSpanClass _Class);
		// Frees a block of a span class of a region of this heap; false (nothing done) for a tiny block, and for a
		// 32-byte aligned block of a region that held aligned blocks (CRegion::m_bAlignedBlocks) for which
		// _fMayBeAligned(block) says so.
		// tf_bKeepAside: the calling thread holds the heap, and the block may be kept aside for its class.
		template <bool tf_bKeepAside, typename tf_CMayBeAligned = bool (*)(void *)>
		inline bool f_TryFreeSpan(void *_pBlock, CRegion *_pRegion, tf_CMayBeAligned _fMayBeAligned = nullptr);
		// Blocks of one class handed to _fTake(block, size) one after the other until it returns false.
		template <typename tf_CFunction>
		void f_AllocInvoke(umint _Size, tf_CFunction &&_fTake);
		// Hands the blocks kept aside for their classes back to their spans.
		void f_FlushCached();

		// Frees a block of a region this heap owns, on the holding thread.
		void f_Free(void *_pBlock, CRegion *_pRegion);
		void f_FreeLocal(void *_pBlock, CRegion *_pRegion);

		// Queues a block of a region of this heap, freed by a thread that does not hold it. Entries are tagged: 0 the
		// block itself, 1 a 16-byte carrier holding the block's address in its second word.
		void f_PushRemote(void *_pEntry, umint _Tag) noexcept;
		// Frees every queued block, oldest first; false when the queue was empty. Holding thread only.
		bool fp_DrainRemoteFrees();
		void f_DrainIfNotEmpty()
		{
			if (mp_RemoteFrees.load(std::memory_order_relaxed))
				fp_DrainRemoteFrees();
		}
		bool f_HasRemoteFrees() const noexcept { return mp_RemoteFrees.load(std::memory_order_relaxed) != 0; }

		// A region of the block type with a free group of 2^_Order runs (perhaps a newly converted one).
		CRegion *fp_GetRegion(std::uint32_t _BlockType, umint _Order);

		// Releases the queued empty and cached runs of the type's pending regions stamped no later than the cut-off;
		// returns the earliest later stamp or mc_NoDeadline.
		std::int64_t f_ReleasePendingRuns(std::uint32_t _BlockType, std::int64_t _CutOff);
		// Decommits the queued runs of the decommit list's regions stamped no later than the cut-off.
		std::int64_t f_DecommitQueued(std::int64_t _CutOff);
		// Hands the kept wholly free regions to the node; true when the node's empty list held a region before.
		bool f_HandEmptyRegionsToNode();
		// Releases every queued run of every type (drains the remote queue first).
		void fp_ReleaseAllPendingRuns();

		// The holding thread lets the heap go.
		void f_Release();
		// One use less; at 0 the heap is let go and true returned.
		bool f_ReleaseUse();

		bool fp_RequestMaintenance();
		bool fp_NotifyNode();

		// Gives back the emptied page or run each class keeps against churn, once it was kept since the cut-off or
		// earlier; returns the later deadline or mc_NoDeadline.
		std::int64_t f_ReleaseKept(std::int64_t _CutOff);

		// Run bookkeeping used by the regions and the tiny path.
		void fp_QueuePending(CRegion *_pRegion);
		// True when the run was marked empty (and is no longer).
		bool fp_UnmarkRun(CRegion *_pRegion, umint _Run);
		void fp_LeavePendingIfIdle(CRegion *_pRegion);

		// Tiny blocks (1 to 16 bytes).
		void *f_AllocTiny(umint &io_Size);
		void *fp_AllocTinyClass(umint _Class);
		void fp_FreeTiny(umint _Class, void *_pBlock, CRegion *_pRegion);

		CMemList &f_LevelList(std::uint32_t _BlockType, umint _Level) noexcept { return m_LevelLists[_BlockType][_Level]; }
		std::int64_t f_Clock() const noexcept;

		// The holder's fields, the span and tiny lists first among them.
		std::uint64_t m_RegionKey;
		umint m_UseCount = 0;
		CMemList m_FullTinyPages;
		CMemList m_TinyLists[mc_nTinyClasses];
		// Span lists by list number: the short lists of 20, 24 and 28 bytes (0 unused), then the class lists.
		CMemList m_SpanLists[mc_nShortClassLists + mc_nClassLists];
		// Freed blocks of the classes up to 1 KB that the next allocations of their class take first: a stack per
		// class list, linked through each block's first word. Their runs count them in use until they leave, so no
		// run empties under them; f_FlushCached hands them to their spans (when the heap is let go, and on a trim).
		void *m_pCached[mc_nShortClassLists + mc_nClassLists] = {};
		std::uint8_t m_nCached[mc_nShortClassLists + mc_nClassLists] = {};
		CMemoryManager *m_pManager;
		CMemoryNode *m_pNode;
		std::int32_t m_NumaNode;
		bool m_bMaintenanceWanted = false;
		bool m_bQueuedForMaintenance = false;
		bool m_bNodeWork = false;
		// Churn guard: each tiny class keeps one emptied page (bit per tiny class) and each span class up to its
		// cap of emptied runs (count per span list: short lists 0..3, class lists from 4) instead of giving them
		// back at once; the maintenance pass gives them back once they were kept longer than its age limit (and a
		// trim at once).
		std::uint8_t m_KeptTinyPages = 0;
		std::uint8_t m_nKeptRuns[mc_nShortClassLists + mc_nClassLists] = {};
		std::int64_t m_KeptSince = mc_NoDeadline;

		alignas(64) std::atomic<umint> m_ChainLink{0}; // bit 0: reserved for the thread that cached it
		alignas(64) std::atomic<std::uint32_t> m_State{0};

	private:
		void *fp_CarveRun(CMemList &_List, umint _ClassSize, std::uint32_t _BlockType, std::uint32_t _Exponent);
		void *fp_NewTinyPage(umint _Class);
		// True when the region left the heap (handed to the node) and must not be touched again.
		bool fp_ReleaseRun(CRegion *_pRegion, umint _Run);
		// False when the region left the heap (handed to the node) and must not be touched again.
		bool fp_ReleaseCachedRuns(CRegion *_pRegion);
		bool fp_ReleasePendingOf(CRegion *_pRegion);
		void fp_AfterFree();
		void fp_ReturnTinyPage(void *_pPage, CRegion *_pRegion);
		void fp_MarkRunEmpty(CRegion *_pRegion, umint _Run);
		// A run's last block in use was freed: kept by its class, or marked empty.
		void fp_RunEmptied(CRegion *_pRegion, umint _Run, umint _ListIndex);
		inline void fp_FreeToSpan(void *_pBlock, CRegion *_pRegion, umint _Run, umint _ListIndex);
		void fp_NoteKept()
		{
			if (m_KeptSince == mc_NoDeadline)
				m_KeptSince = f_Clock();
			m_bMaintenanceWanted = true;
		}

		// Written by other threads: on a line of its own, away from the lists the holder works on.
		alignas(64) std::atomic<umint> mp_RemoteFrees{0};

	public:
		// Fields other parts of the manager work on directly (cold: they may share the queue's line).
		CMemLink m_NodeLink;
		CMemLink m_SecondNodeLink;
		CMemLink m_MaintenanceLink;
		CMemList m_EmptyRegions;
		CMemList m_LevelLists[mc_nBlockTypes][7];
		std::uint8_t m_LevelMasks[mc_nBlockTypes] = {};
		CMemList m_FullRegions;
		CMemList m_PendingRegions[mc_nBlockTypes];
		CMemList m_DecommitRegions;
	};

	template <typename tf_CFunction>
	void CThreadHeap::f_AllocInvoke(umint _Size, tf_CFunction &&_fTake)
	{
		for (;;)
		{
			umint Size = _Size;
			void *pBlock = Size <= mc_TinyMax ? f_AllocTiny(Size) : f_AllocSmall(Size);
			if (!_fTake(pBlock, Size))
				break;
		}
		if (m_bNodeWork)
			fp_NotifyNode();
	}
}
