/*
 * Keeps each page on the full, partial or idle list by how many of its cells are handed out.
 * f_Alloc takes a cell from a partial page, else revives the idle page, else builds a page and
 * chains all its cells as free. f_Free pushes the cell back, and an emptied page becomes the idle
 * one. Both run under m_Lock.
 */
#include "dravinkel/memory/source/CellPool.h"
#include "dravinkel/memory/source/VirtualPages.h"

#include <new>

namespace NDvk::NMem
{
	CCellPool::CCellPool(umint _CellSize, umint _CellsPerPage, std::int32_t _NumaNode) noexcept
		: mp_CellSize(_CellSize), mp_CellsPerPage(_CellsPerPage), mp_NumaNode(_NumaNode)
	{
	}

	CCellPool::~CCellPool()
	{
		for (CMemList *pList : {&mp_Full, &mp_Partial, &mp_Idle})
		{
			// fp_ReleasePage unlinks the page first, so each pass sees a new first link.
			while (CMemLink *pLink = pList->f_GetFirstLink())
				fp_ReleasePage(reinterpret_cast<CPage *>(pLink));
		}
	}

	void CCellPool::fp_ReleasePage(CPage *_pPage) noexcept
	{
		_pPage->m_Link.f_Unlink();
		// Release failures are dropped because this function and the destructor must not throw.
		try
		{
			fg_ReleasePages(_pPage);
		}
		catch (...)
		{
		}
	}

	void *CCellPool::f_Alloc()
	{
		NThread::TCScopeLock Lock(m_Lock);
		CPage *pPage = nullptr;
		if (CMemLink *pLink = mp_Partial.f_GetFirstLink())
			pPage = reinterpret_cast<CPage *>(pLink);
		else if (CMemLink *pLink = mp_Idle.f_GetFirstLink())
		{
			pPage = reinterpret_cast<CPage *>(pLink);
			mp_Partial.f_InsertFirst(pPage->m_Link);
		}
		else
		{
			umint Unit = fg_AllocationGranularity();
			// Example: 100 cells of 128 bytes with a 65536-byte unit give (12839 / 65536 + 1) *
			// 65536 = 65536.
			umint Size = ((mp_CellsPerPage * mp_CellSize + 39) / Unit + 1) * Unit;
			auto *pMemory = static_cast<std::uint8_t *>(fg_AllocPages(Size, 0, mp_NumaNode));
			pPage = new (pMemory) CPage{};
			pPage->m_Size = Size;
			pPage->m_pFreeCells = nullptr;
			pPage->m_nUsed = 0;
			// Cells start at the first 64-byte boundary at least 40 bytes past the page start.
			umint First = (umint(pMemory) + 40 + 63) & ~umint(63);
			umint nCells = (umint(pMemory) + Size - First) / mp_CellSize;
			for (umint i = nCells; i-- > 0;)
			{
				// Pushed from the top down, so cells are handed out from the bottom up.
				void **pCell = reinterpret_cast<void **>(First + i * mp_CellSize);
				pCell[1] = pPage->m_pFreeCells;
				pPage->m_pFreeCells = pCell;
			}
			mp_Partial.f_InsertFirst(pPage->m_Link);
		}
		void **pCell = static_cast<void **>(pPage->m_pFreeCells);
		pPage->m_pFreeCells = pCell[1];
		// Word 0 now points back to the page so f_Free finds it from the object alone.
		pCell[0] = pPage;
		++pPage->m_nUsed;
		if (!pPage->m_pFreeCells)
			mp_Full.f_InsertFirst(pPage->m_Link);
		return reinterpret_cast<std::uint8_t *>(pCell) + 64;
	}

	void CCellPool::f_Free(void *_pObject) noexcept
	{
		NThread::TCScopeLock Lock(m_Lock);
		void **pCell = reinterpret_cast<void **>(static_cast<std::uint8_t *>(_pObject) - 64);
		CPage *pPage = static_cast<CPage *>(pCell[0]);
		bool bWasFull = !pPage->m_pFreeCells;
		pCell[1] = pPage->m_pFreeCells;
		pPage->m_pFreeCells = pCell;
		if (bWasFull)
			mp_Partial.f_InsertFirst(pPage->m_Link);
		// The page that was idle before goes back to the system.
		if (--pPage->m_nUsed == 0)
		{
			if (CMemLink *pOld = mp_Idle.f_GetFirstLink())
				fp_ReleasePage(reinterpret_cast<CPage *>(pOld));
			mp_Idle.f_InsertFirst(pPage->m_Link);
		}
	}
}
