#pragma once
// The memory manager of one module: sorts every request by size and routes tiny and small ones to the calling
// thread's heap, medium ones to the medium heap of the thread's node and large ones straight to virtual memory. A
// block being freed or measured is recognised by its 16 MB span's trailer (region), the chunk tree (medium) or by
// elimination (large). Each thread has a record binding it to a node and, while it holds one, a heap.
#include "dravinkel/memory/source/MediumHeap.h"
#include "dravinkel/memory/source/VirtualPages.h"
#include "dravinkel/thread/source/Mutual.h"

#include <intrin.h>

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
		// The heap the calling thread holds, or null.
		CThreadHeap *f_CurrentHeap();
		// Binds a heap to a record that has none.
		CThreadHeap *fp_BindHeap(CThreadRecord *_pRecord);
		std::uint64_t f_RegionKey() const noexcept { return mp_RegionKey; }
		// The region holding a block, or null.
		CRegion *f_RegionOfBlock(void const *_pBlock) const noexcept
		{
			umint End = (umint(_pBlock) + mc_RegionSize) & ~(mc_RegionSize - 1);
			if (*reinterpret_cast<std::uint64_t const *>(End - 8) != (End ^ mp_RegionKey))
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

	// The module's manager (built by fg_MemManInit, never rebuilt in a program).
	CMemoryManager *fg_GetMemoryManager() noexcept;
}
