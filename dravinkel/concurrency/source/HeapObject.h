#pragma once
// Class-level allocation on the framework heaps, for objects that the concurrency layer creates with new: calls,
// job nodes and continuations live on the tracked heap, the thread pool on the non-tracked one.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/memory/source/Alloc.h"

#include <cstddef>
#include <new>

namespace NDvk::NConcurrency
{
	class CTrackedHeapObject
	{
	public:
		static void *operator new(std::size_t _Size)
		{
			umint Size = _Size;
			return NMem::fg_Alloc(Size);
		}
		static void operator delete(void *_pBlock) noexcept
		{
			if (_pBlock)
				NMem::fg_Free(_pBlock);
		}
	};

	class CNonTrackedHeapObject
	{
	public:
		static void *operator new(std::size_t _Size)
		{
			umint Size = _Size;
			return NMem::fg_AllocNonTracked(Size);
		}
		static void operator delete(void *_pBlock) noexcept
		{
			if (_pBlock)
				NMem::fg_FreeNonTracked(_pBlock);
		}
	};
}
