#pragma once
// Allocation entry points of the two heap families (tracked and non-tracked) and the allocator policies of the
// containers. Sizes are passed by reference: every allocation raises the caller's size to the usable size of the
// block it hands out, and callers derive capacities from that value.
#include "dravinkel/core/source/Config.h"

namespace NDvk::NMem
{
	// Tracked family (the default heap).

	// A new block of at least o_Size bytes, aligned for 16 bytes (a request of 0 bytes gets a 1-byte block); o_Size
	// is raised to the usable size, a multiple of 16.
	// Out of memory raises CExceptionMemory.
	void *fg_Alloc(umint &o_Size);
	// As fg_Alloc with a power-of-two alignment; o_Size is first rounded up to a multiple of the alignment.
	void *fg_AllocAligned(umint &o_Size, umint _Alignment);
	// Resizes a block (null allocates afresh). The same block comes back when the usable size does not change;
	// otherwise the smaller of the two sizes is copied into a new block and the old one freed. On failure the
	// old block is untouched and CExceptionMemory is raised.
	void *fg_Realloc(void *_pBlock, umint &o_Size);
	// As fg_Realloc, but the contents of the returned block are undefined.
	void *fg_ReallocDiscard(void *_pBlock, umint &o_Size);
	// Frees a block of the tracked family; null does nothing.
	void fg_Free(void *_pBlock);
	// Alignment unit of the tracked family (1): element sizes are rounded up to it.
	umint fg_GetAlignment();
	// The usable size an allocation of _Size bytes gets. Never fails.
	umint fg_RoundAllocationSize(umint _Size);

	// Non-tracked family: for code that must not be tracked (memory manager, log, platform layer, crash handling).

	void *fg_AllocNonTracked(umint &o_Size);
	void *fg_AllocAlignedNonTracked(umint &o_Size, umint _Alignment);
	void fg_FreeNonTracked(void *_pBlock);
	umint fg_GetAlignmentNonTracked();
	umint fg_RoundAllocationSizeNonTracked(umint _Size);
	// Allocation and reallocation on the non-tracked family with the caller's source location, kept for
	// diagnostics. The non-tracked strings allocate only through these.
	void *fg_AllocNonTrackedDebug(umint &o_Size, const char *_pFile, int _Line);
	void *fg_ReallocNonTrackedDebug(void *_pBlock, umint &o_Size, const char *_pFile, int _Line);
	void *fg_ReallocDiscardNonTrackedDebug(void *_pBlock, umint &o_Size, const char *_pFile, int _Line);

	// Life cycle of the memory manager: built by the first call of any entry (fg_MemManInit makes that explicit and
	// may be repeated), published for modules the program loads, cleanup threads stopped at shutdown. In a program
	// the manager is never destroyed.
	void fg_MemManInit();
	void fg_PublishCrossModuleMemMan();
	void fg_MemManShutdown();
	// The last step of a library's teardown: destroys the library's own manager (when it built one), so that its
	// memory, handles and indexes go back to the process that outlives it. Nothing of the library allocates or
	// frees afterwards. Does nothing in a program.
	void fg_DestroyLibraryManager() noexcept;
	// Part of that last step: gives back the entry layer's per-thread bookkeeping (its thread-local index and records).
	void fg_DestroyEntryCounters() noexcept;
	// Stops the cleanup threads; 0 when they are stopped.
	int fg_MemManStopCleanup();
	// Lets the manager start its cleanup threads (the start-up calls it once every running thread is registered).
	void fg_AllowCleanupThreads();
	// The module table's thread-attach entry: a library tells the manager in use (its own or its host's) of a
	// thread before registering it.
	void fg_MemManThreadAttach(std::uint64_t _ThreadId, std::uint64_t _ParentThreadId);

	// A library's thread-detach notification: ends the calling thread's bookkeeping and gives back the heap use it
	// held since its first allocation, where the library's own manager serves it (a program does this from the
	// thread's exit callback, a host's manager for the threads of libraries it serves).
	void fg_MemManThreadDetach() noexcept;

	// Holds one use of the calling thread's heap while it lives (the manager's acquire-thread entry), so that the
	// thread's small allocations and frees skip binding a heap per call. Given back on the same thread.
	class CMemManThreadUse
	{
	public:
		CMemManThreadUse();
		~CMemManThreadUse();
		CMemManThreadUse(CMemManThreadUse const &) = delete;
		CMemManThreadUse &operator=(CMemManThreadUse const &) = delete;

	private:
		void *mp_pManager;
	};

	// Number of blocks of each family that are allocated and not yet freed (diagnostics and leak tests).
	mint fg_GetLiveBlockCount();
	mint fg_GetLiveBlockCountNonTracked();

	// Counters of the aligned-block filter that are not 0: none once every aligned block is freed (tests).
	umint fg_AlignedFilterBusyCounters();

	// Uses the calling thread holds of the heap the entry points' fast path serves it from; 0 when that path finds
	// none, so that every allocation goes the full way (tests).
	umint fg_ThreadHeapUses() noexcept;

	// Test seam: on the calling thread, the allocation after the next _nAllocations ones (of either family) fails
	// with CExceptionMemory as if memory had run out; -1 switches it off. Lets tests check what a failed allocation
	// leaves behind.
	void fg_FailAllocationAfter(mint _nAllocations);

	// Test seam: calls _fHeld(_pContext) while holding the lock the entry layer's per-thread bookkeeping is registered
	// under, for tests of paths that must not wait for it (a _fHeld that never returns keeps it held).
	void fg_WithEntryCountersLocked(void (*_fHeld)(void *), void *_pContext);

	// Allocator policy of the containers on the tracked family.
	class CAllocator_Heap
	{
	public:
		static void *fs_Alloc(umint &o_Size) { return fg_Alloc(o_Size); }
		static void *fs_AllocAligned(umint &o_Size, umint _Alignment) { return fg_AllocAligned(o_Size, _Alignment); }
		static void *fs_Realloc(void *_pBlock, umint &o_Size) { return fg_Realloc(_pBlock, o_Size); }
		static void *fs_ReallocDiscard(void *_pBlock, umint &o_Size) { return fg_ReallocDiscard(_pBlock, o_Size); }
		static void fs_Free(void *_pBlock) { fg_Free(_pBlock); }
		static umint fs_GetAlignment() { return fg_GetAlignment(); }
		static umint fs_RoundAllocationSize(umint _Size) { return fg_RoundAllocationSize(_Size); }
	};

	// Allocator policy of the containers on the non-tracked family.
	class CAllocator_NonTrackedHeap
	{
	public:
		static void *fs_Alloc(umint &o_Size) { return fg_AllocNonTracked(o_Size); }
		static void *fs_AllocAligned(umint &o_Size, umint _Alignment) { return fg_AllocAlignedNonTracked(o_Size, _Alignment); }
		static void *fs_Realloc(void *_pBlock, umint &o_Size) { return fg_ReallocNonTrackedDebug(_pBlock, o_Size, __FILE__, __LINE__); }
		static void *fs_ReallocDiscard(void *_pBlock, umint &o_Size)
		{
			return fg_ReallocDiscardNonTrackedDebug(_pBlock, o_Size, __FILE__, __LINE__);
		}
		static void fs_Free(void *_pBlock) { fg_FreeNonTracked(_pBlock); }
		static umint fs_GetAlignment() { return fg_GetAlignmentNonTracked(); }
		static umint fs_RoundAllocationSize(umint _Size) { return fg_RoundAllocationSizeNonTracked(_Size); }
	};
}
