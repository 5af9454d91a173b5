#pragma once
// The memory manager of one module: sorts every request by size and routes tiny and small ones to the calling
// thread's heap, medium ones to the medium heap of the thread's node and large ones straight to virtual memory. A
// block being freed or measured is recognised by its 16 MB span's trailer (region), the chunk tree (medium) or by
// elimination (large). Each thread has a record binding it to a node and, while it holds one, a heap.
#include "dravinkel/memory/source/MediumHeap.h"
#include "dravinkel/memory/source/VirtualPages.h"
#include "dravinkel/thread/source/Mutual.h"

#include <intrin.h>

#include <atomic>

namespace NDvk::NMem
{
	class CMemoryNode;
	class CRegion;

	struct CThreadRecord
	{
		CMemoryNode *m_pNode;
		CThreadHeap *m_pCurrent;
		CThreadHeap *m_pCached;
		umint m_SavedUseCount;
		// Blocks of each entry-point family (tracked, non-tracked) the thread allocated less those it freed on the
		// entry points' fast path. Only the thread writes them; the manager sums them on demand.
		mint m_Live[2];
		// The manager's list of live records (for the sums).
		CThreadRecord *m_pPrevRecord;
		CThreadRecord *m_pNextRecord;
	};

	// The manager's operations on the calling thread's heap use, in this order. The acquire-thread slot hands out the
	// manager's address as a reference whose first word points at this table, and a module (built by any compiler)
	// gives its use back through entry 0; so the table is laid out explicitly rather than left to a compiler's
	// virtual table (where a virtual destructor would take the first entries).
	struct CThreadOperations
	{
		void (*m_pRelease)(CMemoryManager *);   // 0
		void (*m_pSuspend)(CMemoryManager *);   // 1
		void (*m_pResume)(CMemoryManager *);    // 2
		void (*m_pReserve)(CMemoryManager *);   // 3
		void (*m_pUnreserve)(CMemoryManager *); // 4
	};

	// What the entry points' fast path reads: the record slot and the region key of the module's manager (the slot
	// is out of indexes while there is no fast path). Written only when enabled or disabled: on a line of its own.
	struct alignas(64) CEntryAccess
	{
		std::atomic<unsigned long> m_RecordTls{0xFFFFFFFF};
		std::uint64_t m_RegionKey = 0;
	};

	class CMemoryManager
	{
		// First word of the object: the reference's operations.
		CThreadOperations const *mp_pThreadOperations;

	public:
		CMemoryManager();
		~CMemoryManager();
		CMemoryManager(CMemoryManager const &) = delete;
		CMemoryManager &operator=(CMemoryManager const &) = delete;

		// Per-thread use of a heap. Release: one use less, the heap let go after the last. Suspend and resume put a
		// thread's uses aside and take them back. Reserve keeps other threads from claiming the thread's heap.
		void f_ReleaseThreadUse();
		void f_SuspendThread();
		void f_ResumeThread();
		void f_ReserveHeap();
		void f_UnreserveHeap();
		// Gives back one use through a manager reference's operations table (as any module does).
		static void fs_ReleaseReference(void *_pReference) { (*static_cast<CThreadOperations const *const *>(_pReference))->m_pRelease(static_cast<CMemoryManager *>(_pReference)); }

		void *f_Alloc(umint &io_Size);
		void *f_AllocAligned(umint &io_Size, umint _Alignment);
		// Blocks handed to _fTake(block, size) one after the other until it returns false; each belongs to it.
		template <typename tf_CFunction>
		void f_AllocInvoke(umint _Size, umint _Alignment, tf_CFunction &&_fTake);
		void *f_Realloc(void *_pBlock, umint &io_Size);
		void *f_ReallocDiscard(void *_pBlock, umint &io_Size);
		void f_Free(void *_pBlock);
		umint f_GetSize(void const *_pBlock);
		// As f_GetSize, but 0 for a pointer that lies in no region or chunk of this manager.
		umint f_GetSizeKnown(void const *_pBlock);
		float f_GetOverhead(void const *_pBlock);
		static umint fs_RoundSize(umint _Size) noexcept { return fg_RoundSize(_Size); }
		// No request above the user address space can succeed, and an alignment is a power of two up to 2 GB:
		// anything else raises CExceptionMemory before any arithmetic on the size.
		static constexpr umint mc_LargestRequest = umint(1) << 47;
		static constexpr umint mc_LargestAlignment = 0x80000000u;
		static void fs_CheckRequest(umint _Size, umint _Alignment);

		// Makes sure the calling thread holds a heap and counts one more use of it (given back by f_ReleaseThreadUse).
		void f_AcquireThread();
		// Sets the calling thread's preferred NUMA node; its next allocation binds a heap of that node.
		void f_SetThreadNode(std::int32_t _NumaNode);
		// Releases everything free regardless of age, in every heap no thread holds and in the caller's own; never
		// waits for another thread.
		void f_Trim();
		void f_StopCleanupThreads();
		void f_StartDeferredCleanupThreads();

		// The calling thread's record. Made on first use, and then the thread holds a use of a heap until it ends,
		// so that its allocations and frees never bind one per call. A thread whose end was already handled (frees
		// from later exit callbacks) gets _Temp, a record of its own call that binds a heap only for that call.
		CThreadRecord *f_Record(CThreadRecord &_Temp)
		{
			if (CThreadRecord *pRecord = f_RecordIfAny())
				return pRecord;
			return fp_RecordSlow(_Temp);
		}
		// The end of the calling thread in a module whose threads have no exit callback: gives back the heap use the
		// thread held since its first allocation and returns its record.
		void f_ThreadDetach() noexcept;
		// True when the 16 MB span holding the address belongs to this manager (a region, a medium chunk or the
		// start of a large block): only then may its trailer be read.
		bool f_Owns(void const *_pBlock) const noexcept { return CSpanOwnership::fs_Owns(_pBlock); }
		// The calling thread's record or null, read straight from the thread's own TLS slot in its environment
		// block (the slot array, or the expansion array for indexes from 64), without a call.
		CThreadRecord *f_RecordIfAny() const noexcept
		{
			if (mp_RecordTls < 64)
				return reinterpret_cast<CThreadRecord *>(__readgsqword(0x1480 + mp_RecordTls * 8));
			auto **pExpansion = reinterpret_cast<void **>(__readgsqword(0x1780));
			return pExpansion ? static_cast<CThreadRecord *>(pExpansion[mp_RecordTls - 64]) : nullptr;
		}
		// As f_Alloc and f_Free, with the common case inline: a span block of the heap the thread holds.
		inline void *f_AllocFast(umint &io_Size);
		inline void f_FreeFast(void *_pBlock);

		// The entry points' common case, inline and without a call (ThreadHeapFast.h): a span block of the heap
		// the calling thread holds, for a request of 17 to mc_SmallMax bytes (tf_bStep: a multiple of 16, whose
		// class is looked up) raised to the class size, and the free of such a block. Null or false when the call
		// must take the full path; the record is the calling thread's, for the caller's counts. Only while the
		// module allocates through its own manager.
		template <bool tf_bStep>
		static inline void *fs_TryAllocEntry(umint &io_Size, CThreadRecord *&o_pRecord);
		// Marks the region of a block of this module's manager as holding a block allocated with an alignment above
		// 16, whose frees must reach the entry points' record of such blocks. _fMayBeAligned of the fast free: see
		// CThreadHeap::f_TryFreeSpan.
		static inline void fs_NoteAlignedBlock(void *_pBlock) noexcept;
		template <typename tf_CMayBeAligned = bool (*)(void *)>
		static inline bool fs_TryFreeEntry(void *_pBlock, CThreadRecord *&o_pRecord, tf_CMayBeAligned _fMayBeAligned = nullptr);
		// Uses the calling thread holds of the heap the entry points' fast path finds for it; 0 when it finds none.
		static inline umint fs_EntryHeapUses() noexcept;
		// Called once the manager is built, when the module's table is its own; disabled when a host fills the
		// table and before a library's manager goes away.
		void f_EnableEntryFastPath() noexcept;
		static void fs_DisableEntryFastPath() noexcept;
		// Sum of a family's record counts over the live records and the ended ones.
		mint f_SumRecordLive(int _Family);
		// The heap the calling thread holds, or null.
		CThreadHeap *f_CurrentHeap();
		// Binds a heap to a record that has none.
		CThreadHeap *fp_BindHeap(CThreadRecord *_pRecord);
		std::uint64_t f_RegionKey() const noexcept { return mp_RegionKey; }
		// The region holding a block, or null.
		CRegion *f_RegionOfBlock(void const *_pBlock) const noexcept { return fs_RegionOfBlock(_pBlock, mp_RegionKey); }
		// The region of the manager with _RegionKey holding a block, or null: its span's trailer carries the key.
		static CRegion *fs_RegionOfBlock(void const *_pBlock, std::uint64_t _RegionKey) noexcept
		{
			umint End = (umint(_pBlock) + mc_RegionSize) & ~(mc_RegionSize - 1);
			if (*reinterpret_cast<std::uint64_t const *>(End - 8) != (End ^ _RegionKey))
				return nullptr;
			return reinterpret_cast<CRegion *>(End - *reinterpret_cast<std::uint32_t const *>(End - 16));
		}
		// The medium chunk holding a block, or null.
		CMediumChunk *f_ChunkOfBlock(void const *_pBlock);

		// Chunk tree of every node's medium heap, keyed by base address.
		NThread::TMutualManyRead m_ChunkLock;
		TCManagerMap<umint, CMediumChunk *> m_Chunks;
		NThread::TMutual m_HeapCountLock;
		umint m_HeapLimit = ~umint(0);
		umint m_HeapCount = 0;

		// Every node in use (nodes live as long as the manager).
		CMemList &f_GetNodes() noexcept { return mp_Nodes; }

	private:
		static inline CEntryAccess ms_EntryAccess;
		static inline CThreadRecord *fs_EntryRecord() noexcept;
		// A span block of a region of the heap the record holds, or false.
		template <typename tf_CMayBeAligned>
		static inline bool fs_TryFreeSpan(CThreadRecord *_pRecord, void *_pBlock, std::uint64_t _RegionKey, tf_CMayBeAligned _fMayBeAligned);

		void fp_LinkRecord(CThreadRecord *_pRecord);
		// Unlinks a record that goes away; its counts go to the ended sums.
		void fp_RetireRecord(CThreadRecord *_pRecord) noexcept;

		template <typename tf_CFunction>
		void f_ForEachNode(tf_CFunction &&_fVisit);
		CThreadRecord *fp_MakeRecord(CThreadRecord *_pInherit, bool _bInherit);
		CThreadRecord *fp_RecordSlow(CThreadRecord &_Temp);
		static void fps_EndThread(CThreadRecord *_pRecord) noexcept;
		CMemoryNode *fp_GetNode(std::int32_t _NumaNode);
		void *fp_AllocSmall(umint &io_Size);
		void *fp_AllocLarge(umint &io_Size, umint _Alignment, std::int32_t _NumaNode);
		void fp_FreeRemote(void *_pBlock, CRegion *_pRegion, CThreadRecord *_pRecord);
		static void __stdcall fps_ThreadExit(void *_pRecord);

		NThread::TMutual mp_NodeMapLock;
		CMemList mp_Nodes;
		std::uint64_t mp_RegionKey;
		unsigned long mp_RecordTls;
		unsigned long mp_RecordFls;
		unsigned long mp_NodeTls;
		NThread::TMutual mp_RecordListLock;
		CThreadRecord *mp_pRecords = nullptr;
		mint mp_EndedLive[2] = {};
	};

	template <typename tf_CFunction>
	void CMemoryManager::f_AllocInvoke(umint _Size, umint _Alignment, tf_CFunction &&_fTake)
	{
		fs_CheckRequest(_Size, _Alignment);
		if (_Alignment > 1)
			_Size = (_Size + _Alignment - 1) & ~(_Alignment - 1);
		if (_Size > mc_SmallMax || _Alignment > mc_PageSize)
		{
			for (;;)
			{
				umint Size = _Size;
				void *pBlock = f_AllocAligned(Size, _Alignment ? _Alignment : 1);
				if (!_fTake(pBlock, Size))
					return;
			}
		}
		CThreadRecord Temp;
		CThreadRecord *pRecord = f_Record(Temp);
		if (CThreadHeap *pHeap = pRecord->m_pCurrent)
		{
			pHeap->f_AllocInvoke(_Size, _fTake);
			return;
		}
		CThreadHeap *pHeap = fp_BindHeap(pRecord);
		try
		{
			pHeap->f_AllocInvoke(_Size, _fTake);
		}
		catch (...)
		{
			pRecord->m_pCurrent = nullptr;
			pHeap->f_Release();
			throw;
		}
		pRecord->m_pCurrent = nullptr;
		pHeap->f_Release();
	}

	// Raises CExceptionMemory for a request of _Size bytes that cannot be served.
	[[noreturn]] void fg_ThrowOutOfMemory(umint _Size);

	// Blocks that are not this manager's. A block of the C run time's heap (allocated inside the run time, or before
	// its functions reached the manager) is freed or measured by the run time; anything else is refused: a free does
	// nothing, the size is 0.
	void fg_FreeForeignBlock(void *_pBlock) noexcept;
	umint fg_ForeignBlockSize(void const *_pBlock) noexcept;
	[[noreturn]] void fg_ThrowUnknownBlock(void const *_pBlock);

	// The manager's sum of a family's record counts; 0 while the module has no manager of its own.
	mint fg_ManagerRecordLive(int _Family) noexcept;

	// The module's manager (built by fg_MemManInit, never rebuilt in a program).
	CMemoryManager *fg_GetMemoryManager() noexcept;
}
