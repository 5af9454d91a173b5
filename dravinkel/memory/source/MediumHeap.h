#pragma once
// The medium heap of a memory node: blocks above 0x78000 bytes up to 16 MB, best fit in 64 KB units over 32 MB
// chunks of virtual memory, with splitting and coalescing of ranges. Pages are committed on allocation and decommitted
// in batches by the node's cleanup pass; wholly free chunks are released after they stayed free past the cut-off.
// Everything runs under the heap's lock. The trees' nodes come from the manager's own small classes.
#include "dravinkel/memory/source/BitTable.h"
#include "dravinkel/memory/source/ThreadHeap.h"
#include "dravinkel/thread/source/Mutual.h"

#include <map>

namespace NDvk::NMem
{
	class CMediumHeap;

	class CMemoryManager;

	// Allocation of the manager's own bookkeeping (tree nodes, chunk and range records): small blocks of itself.
	void *fg_ManagerInternalAlloc(CMemoryManager *_pManager, umint _Size);
	void fg_ManagerInternalFree(CMemoryManager *_pManager, void *_pBlock) noexcept;

	template <typename t_CValue>
	struct TCManagerAllocator
	{
		using value_type = t_CValue;
		explicit TCManagerAllocator(CMemoryManager *_pManager) noexcept : m_pManager(_pManager) {}
		template <typename t_COther>
		TCManagerAllocator(TCManagerAllocator<t_COther> const &_Other) noexcept : m_pManager(_Other.m_pManager)
		{
		}
		t_CValue *allocate(std::size_t _Count) { return static_cast<t_CValue *>(fg_ManagerInternalAlloc(m_pManager, _Count * sizeof(t_CValue))); }
		void deallocate(t_CValue *_pValue, std::size_t) noexcept { fg_ManagerInternalFree(m_pManager, _pValue); }
		template <typename t_COther>
		bool operator==(TCManagerAllocator<t_COther> const &_Other) const noexcept
		{
			return m_pManager == _Other.m_pManager;
		}
		CMemoryManager *m_pManager;
	};

	template <typename t_CKey, typename t_CValue>
	using TCManagerMap = std::map<t_CKey, t_CValue, std::less<t_CKey>, TCManagerAllocator<std::pair<t_CKey const, t_CValue>>>;

	inline constexpr umint mc_ChunkSize = 0x2000000;
	inline constexpr umint mc_UnitsPerChunk = mc_ChunkSize / mc_MediumGrain;

	struct CMediumChunk;

	struct CMediumRange
	{
		CMemLink m_SizeLink;
		CMediumChunk *m_pChunk;
		std::uint32_t m_Flags; // 1: in use
		umint m_Start;
	};

	struct CMediumChunk
	{
		explicit CMediumChunk(CMemoryManager *_pManager) noexcept : m_Ranges(TCManagerAllocator<std::pair<umint const, CMediumRange *>>(_pManager)) {}

		static constexpr std::uint32_t mc_FlagFree = 1;
		static constexpr std::uint32_t mc_FlagPending = 2;

		umint m_Base = 0;
		umint m_Size = 0;
		CMediumHeap *m_pHeap = nullptr;
		TCBitTable<mc_UnitsPerChunk> m_Committed;
		TCBitTable<mc_UnitsPerChunk> m_Pending;
		TCManagerMap<umint, CMediumRange *> m_Ranges;
		std::uint32_t m_Flags = 0;
		std::int64_t m_FreeStamp = 0;
		std::int64_t m_PendingStamp = 0;
		CMemLink m_WorkLink;
	};

	class CMemoryNode;

	class CMediumHeap
	{
	public:
		CMediumHeap(CMemoryManager *_pManager, CMemoryNode *_pNode) noexcept;
		~CMediumHeap();

		void *f_Alloc(umint &io_Size);
		void *f_AllocAligned(umint &io_Size, umint _Alignment);
		void f_Free(void *_pBlock, CMediumChunk *_pChunk);
		// Size of the range that starts at the block (0 when no range starts there).
		umint f_RangeSize(CMediumChunk *_pChunk, void const *_pBlock);

		// Cleanup passes; each returns the earliest stamp still waiting, or INT64_MAX.
		std::int64_t fp_ReleaseFreeChunks(std::int64_t _CutOff);
		std::int64_t fp_DecommitPending(std::int64_t _CutOff);
		// Drops every chunk (manager teardown).
		void f_ReleaseAll();

		NThread::TMutual m_Lock;

	private:
		CMediumChunk *fp_NewChunk();
		CMediumRange *fp_TakeBestFit(umint _Size);
		void fp_AddFree(CMediumRange *_pRange, umint _Size);
		void fp_RemoveFree(CMediumRange *_pRange, umint _Size);
		CMediumRange *fp_NewRange(CMediumChunk *_pChunk, umint _Start);
		umint fp_RangeSizeOf(CMediumChunk *_pChunk, TCManagerMap<umint, CMediumRange *>::iterator _iRange);
		void fp_Commit(CMediumChunk *_pChunk, umint _Start, umint _Size);
		void fp_DecommitUnits(CMediumChunk *_pChunk, umint _FirstUnit, umint _nUnits);
		void fp_QueueWork(CMediumChunk *_pChunk, std::uint32_t _Flag);
		void fp_DestroyChunk(CMediumChunk *_pChunk);

		struct CSizeList
		{
			CMemList m_List;
		};

		CMemoryManager *mp_pManager;
		CMemoryNode *mp_pNode;
		TCManagerMap<umint, CSizeList *> mp_SizeTree;
		TCManagerMap<umint, CMediumChunk *> mp_Chunks;
		CMemList mp_WorkList;
	};
}
