#pragma once
// Pool of fixed-size, 64-byte aligned cells carved from pages of virtual memory on one NUMA node, for the manager's
// own objects (heaps, thread records, nodes): the manager never allocates from itself for them. Each cell's first
// word points back to its page and the object lies 64 bytes into the cell. A pool keeps at most one idle page.
#include "dravinkel/memory/source/ThreadHeap.h"
#include "dravinkel/thread/source/Mutual.h"

namespace NDvk::NMem
{
	class CCellPool
	{
	public:
		CCellPool(umint _CellSize, umint _CellsPerPage, std::int32_t _NumaNode) noexcept;
		~CCellPool();
		CCellPool(CCellPool const &) = delete;
		CCellPool &operator=(CCellPool const &) = delete;

		// Storage for one object (64 bytes into a fresh cell); raises CExceptionMemory when no page can be had.
		void *f_Alloc();
		void f_Free(void *_pObject) noexcept;

		NThread::TMutual m_Lock;

	private:
		struct CPage
		{
			CMemLink m_Link;
			void *m_pFreeCells;
			umint m_nUsed;
			umint m_Size;
		};
		void fp_ReleasePage(CPage *_pPage) noexcept;

		umint mp_CellSize;
		umint mp_CellsPerPage;
		std::int32_t mp_NumaNode;
		CMemList mp_Full;
		CMemList mp_Partial;
		CMemList mp_Idle;
	};
}
