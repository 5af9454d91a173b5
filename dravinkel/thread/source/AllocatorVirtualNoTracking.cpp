/*
 * Takes blocks of committed read-write memory straight from VirtualAlloc, each size rounded up to
 * the system allocation granularity, which is cached after the first read. Reallocation always
 * makes a new block, copies the smaller of the two sizes and releases the old block.
 */
#include "dravinkel/thread/source/AllocatorVirtualNoTracking.h"

#include "dravinkel/core/source/Exception.h"

#include <windows.h>

#include <atomic>
#include <cstring>

namespace NDvk::NMem
{
	umint CAllocator_VirtualNoTracking::fs_GetGranularity()
	{
		// Zero means the granularity has not been read yet; threads racing here store the same
		// value, so relaxed ordering is enough.
		static std::atomic<umint> s_Granularity{0};
		umint Granularity = s_Granularity.load(std::memory_order_relaxed);
		if (Granularity == 0)
		{
			SYSTEM_INFO Info;
			GetSystemInfo(&Info);
			Granularity = Info.dwAllocationGranularity ? Info.dwAllocationGranularity : 0x10000;
			s_Granularity.store(Granularity, std::memory_order_relaxed);
		}
		return Granularity;
	}

	umint CAllocator_VirtualNoTracking::fs_RoundAllocationSize(umint _Size)
	{
		umint Granularity = fs_GetGranularity();
		if (_Size == 0)
			return Granularity;
		// Near the top of the range the rounded size would wrap, so the size is returned
		// unrounded.
		if (_Size > ~umint(0) - Granularity)
			return _Size;
		// Mask rounding needs a power-of-two granularity: with 0x10000, a size of 0x10001 becomes
		// 0x20000.
		return (_Size + Granularity - 1) & ~(Granularity - 1);
	}

	void *CAllocator_VirtualNoTracking::fs_Alloc(umint &o_Size)
	{
		umint Size = fs_RoundAllocationSize(o_Size);
		void *pBlock = Size < o_Size ? nullptr : VirtualAlloc(nullptr, Size, MEM_COMMIT | MEM_RESERVE | MEM_TOP_DOWN, PAGE_READWRITE);
		if (!pBlock)
			DvkThrowNoCallStack(NException::CExceptionMemory, "Out of memory trying to allocate objects in vector");
		// The caller learns the whole usable size.
		o_Size = Size;
		return pBlock;
	}

	void *CAllocator_VirtualNoTracking::fs_AllocAligned(umint &o_Size, umint _Alignment)
	{
		// Blocks start on the granularity, which is above every alignment the containers ask for.
		return fs_Alloc(o_Size);
	}

	void *CAllocator_VirtualNoTracking::fs_Realloc(void *_pBlock, umint &o_Size)
	{
		if (!_pBlock)
			return fs_Alloc(o_Size);
		MEMORY_BASIC_INFORMATION Info;
		// The old size is the region that VirtualQuery reports from the block start; if the query
		// fails, nothing is copied.
		umint OldSize = VirtualQuery(_pBlock, &Info, sizeof(Info)) ? umint(Info.RegionSize) : 0;
		void *pNew = fs_Alloc(o_Size);
		std::memcpy(pNew, _pBlock, OldSize < o_Size ? OldSize : o_Size);
		fs_Free(_pBlock);
		return pNew;
	}

	void *CAllocator_VirtualNoTracking::fs_ReallocDiscard(void *_pBlock, umint &o_Size)
	{
		void *pNew = fs_Alloc(o_Size);
		fs_Free(_pBlock);
		return pNew;
	}

	void CAllocator_VirtualNoTracking::fs_Free(void *_pBlock)
	{
		if (_pBlock)
			VirtualFree(_pBlock, 0, MEM_RELEASE);
	}
}
