#pragma once
// Allocator policy over whole blocks of virtual memory taken straight from the system, for the tables that the
// memory manager itself depends on (the per-thread value tables of the framework thread-local storage): they must
// never allocate through the memory manager. Blocks are rounded up to the allocation granularity.
#include "dravinkel/core/source/Config.h"

namespace NDvk::NMem
{
	class CAllocator_VirtualNoTracking
	{
	public:
		// A zeroed block of at least o_Size bytes (one granularity for 0), o_Size raised to the block's size; throws
		// CExceptionMemory when the system has no memory.
		static void *fs_Alloc(umint &o_Size);
		static void *fs_AllocAligned(umint &o_Size, umint _Alignment);
		// A new block of exactly the new size with the old contents moved over; the old block is freed.
		static void *fs_Realloc(void *_pBlock, umint &o_Size);
		static void *fs_ReallocDiscard(void *_pBlock, umint &o_Size);
		// Null does nothing.
		static void fs_Free(void *_pBlock);
		static umint fs_GetAlignment()
		{
			return 1;
		}
		static umint fs_RoundAllocationSize(umint _Size);
		// The system's allocation granularity (read once).
		static umint fs_GetGranularity();
	};
}
