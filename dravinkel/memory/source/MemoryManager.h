#pragma once
// The memory manager of one module: sorts every request by size and routes tiny and small ones to the calling
// thread's heap, medium ones to the medium heap of the thread's node and large ones straight to virtual memory. A
// block being freed or measured is recognised by its 16 MB span's trailer (region), the chunk tree (medium) or by
// elimination (large). Each thread has a record binding it to a node and, while it holds one, a heap.
#include "dravinkel/memory/source/MediumHeap.h"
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

	class CMemoryManager
	{
	public:
		CMemoryManager();
		virtual ~CMemoryManager();
		CMemoryManager(CMemoryManager const &) = delete;
		CMemoryManager &operator=(CMemoryManager const &) = delete;

		// Per-thread use of a heap. Release: one use less, the heap let go after the last. Suspend and resume put a
		// thread's uses aside and take them back. Reserve keeps other threads from claiming the thread's heap.
		virtual void f_ReleaseThreadUse();
		virtual void f_SuspendThread();
		virtual void f_ResumeThread();
		virtual void f_ReserveHeap();
		virtual void f_UnreserveHeap();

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

		// Makes sure the calling thread holds a heap and counts one more use of it (given back by f_ReleaseThreadUse).
		void f_AcquireThread();
		// Sets the calling thread's preferred NUMA node; its next allocation binds a heap of that node.
		void f_SetThreadNode(std::int32_t _NumaNode);
		// Releases everything free regardless of age, waiting for busy heaps.
		void f_Trim();
		void f_StopCleanupThreads();
		void f_StartDeferredCleanupThreads();

		// The calling thread's record (made on first use).
		CThreadRecord *f_Record()
		{
			if (CThreadRecord *pRecord = f_RecordIfAny())
				return pRecord;
			return fp_MakeRecord(nullptr, false);
		}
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
		CMemoryNode *fp_GetNode(std::int32_t _NumaNode);
		void *fp_AllocSmall(umint &io_Size);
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
		CThreadRecord *pRecord = f_Record();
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

	// The module's manager (built by fg_MemManInit, never rebuilt in a program).
	CMemoryManager *fg_GetMemoryManager() noexcept;
}
