#pragma once
// A framework thread-local 64-bit cell: each thread that asks gets its own word, zero at first, in a block of its
// own on a 64-byte boundary (no two threads' cells share a cache line). Platform code keeps per-thread counters and
// flags in such cells. Running out of memory is not an error here: the thread gets no cell (null) and asks again
// next time, so a caller that can do without its per-thread word goes on.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/thread/source/ThreadLocal.h"

#include <cstdint>

namespace NDvk::NThread
{
	template <typename t_CAllocator = NMem::CAllocator_NonTrackedHeap>
	class TCThreadLocalCell : public TCThreadLocal<std::uint64_t, t_CAllocator>
	{
	public:
		static constexpr umint mc_CellAlignment = 64;

		TCThreadLocalCell() noexcept = default;
		// The base destructor frees the slot: every thread's cell is destroyed.

		/// The calling thread's cell, created (zero) on the thread's first use; null when no memory was left for it.
		std::uint64_t *f_GetCell()
		{
			if (!this->m_pSlot) [[unlikely]]
				this->f_Alloc();
			return static_cast<std::uint64_t *>(this->f_GetRaw());
		}

		void *f_CreateValue(bool _bForOtherThread) override
		{
			// Other threads create their own cell when they first ask.
			if (_bForOtherThread)
				return nullptr;
			umint Size = sizeof(std::uint64_t); // rounded up to the alignment by the allocator
			void *pBlock;
			try
			{
				pBlock = t_CAllocator::fs_AllocAligned(Size, mc_CellAlignment);
			}
			catch (NException::CExceptionMemory const &)
			{
				return nullptr;
			}
			if (!pBlock)
				return nullptr;
			*static_cast<std::uint64_t *>(pBlock) = 0;
			return pBlock;
		}

		void f_DestroyValue(void *_pValue) override
		{
			if (_pValue)
				t_CAllocator::fs_Free(_pValue);
		}
	};

	using CThreadLocalCell = TCThreadLocalCell<>;
}
