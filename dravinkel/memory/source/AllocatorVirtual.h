#pragma once
// Allocator policy of the containers that takes each block straight from the system's virtual memory, for
// structures that must not touch either heap family.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/platform/VirtualMemory.h"

namespace NDvk::NMem
{
	// Whole pages, reserved and committed read-write, given back with NSys::fg_Mem_VirtualFree. A failure raises
	// CExceptionMemory "Windows returned an error from VirtualAlloc: ..." with the system's text.
	class CAllocator_VirtualNoTracking
	{
	public:
		// o_Size is raised to the whole pages reserved.
		static void *fs_Alloc(umint &o_Size)
		{
			// Zero would ask the system layer for its default size; a block always holds at least one byte.
			if (!o_Size)
				o_Size = 1;
			// No system reserves 2^62 bytes; a larger size would wrap when it is rounded to whole pages, so it is
			// asked for as 2^62 and fails with the system's error.
			if (o_Size > (umint(1) << 62))
				o_Size = umint(1) << 62;
			return NSys::fg_Mem_VirtualAlloc(o_Size, 0, NSys::mc_NoNumaNode, 0);
		}
		// Null does nothing.
		static void fs_Free(void *_pBlock) { NSys::fg_Mem_VirtualFree(_pBlock); }
		static umint fs_GetAlignment() { return 1; }
	};
}
