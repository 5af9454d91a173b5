// Tiny blocks (1 to 16 bytes): single-page runs of block-type-0 regions, each page holding one tiny class with its
// own free list in a header at the start of the page. One-byte blocks cannot hold a 16-bit index, so their page is
// cut into 16 sub-areas of at most 255 blocks with 8-bit links; the other classes link by 16-bit block index.
#include "dravinkel/memory/source/TinyBlocks.h"
#include "dravinkel/memory/source/Region.h"

#include <new>

namespace NDvk::NMem
{
	static_assert(sizeof(CTinyBytePage) <= CTinyBytePage::mc_FirstBlock);
	static_assert(sizeof(CTinyIndexPage) <= 24);

	void CTinyBytePage::f_Init() noexcept
	{
		new (&m_Link) CMemLink();
		m_Current = 0;
		for (std::uint8_t i = 0; i < mc_nSubAreas; ++i)
		{
			m_Next[i] = umint(i) + 1 < mc_nSubAreas ? std::uint8_t(i + 1) : mc_End;
			m_Head[i] = 0;
		}
		m_InUse = 0;
		std::uint8_t *pBlocks = reinterpret_cast<std::uint8_t *>(this) + mc_FirstBlock;
		for (umint Area = 0; Area < mc_nSubAreas; ++Area)
		{
			umint nBlocks = fs_AreaBlocks(Area);
			std::uint8_t *pArea = pBlocks + Area * 255;
			for (umint j = 0; j < nBlocks; ++j)
				pArea[j] = j + 1 < nBlocks ? std::uint8_t(j + 1) : mc_End;
		}
	}

	void *CTinyBytePage::f_Take(bool &o_bFull) noexcept
	{
		std::uint8_t Area = m_Current;
		std::uint8_t *pBlock = reinterpret_cast<std::uint8_t *>(this) + mc_FirstBlock + umint(Area) * 255 + m_Head[Area];
		m_Head[Area] = *pBlock;
		if (m_Head[Area] == mc_End)
			m_Current = m_Next[Area];
		++m_InUse;
		o_bFull = m_Current == mc_End;
		return pBlock;
	}

	void CTinyBytePage::f_Give(void *_pBlock, bool &o_bWasFull, bool &o_bEmpty) noexcept
	{
		umint Offset = umint(static_cast<std::uint8_t *>(_pBlock) - (reinterpret_cast<std::uint8_t *>(this) + mc_FirstBlock));
		std::uint8_t Area = std::uint8_t(Offset / 255);
		std::uint8_t Index = std::uint8_t(Offset - umint(Area) * 255);
		o_bWasFull = m_Current == mc_End;
		bool bAreaWasExhausted = m_Head[Area] == mc_End;
		*static_cast<std::uint8_t *>(_pBlock) = m_Head[Area];
		m_Head[Area] = Index;
		if (o_bWasFull)
		{
			m_Next[Area] = mc_End;
			m_Current = Area;
		}
		else if (bAreaWasExhausted && Area != m_Current)
		{
			// The sub-area rejoins the chain at once, so its blocks are handed out again before the page counts as
			// full.
			m_Next[Area] = m_Next[m_Current];
			m_Next[m_Current] = Area;
		}
		--m_InUse;
		o_bEmpty = m_InUse == 0;
	}

	void CTinyIndexPage::f_Init(std::uint16_t _ClassSize) noexcept
	{
		new (&m_Link) CMemLink();
		m_Head = 0;
		m_InUse = 0;
		m_BlockSize = _ClassSize;
		m_Alignment = std::uint16_t(_ClassSize & (~_ClassSize + 1));
		umint First = f_FirstBlock();
		umint nBlocks = (mc_PageSize - First) / _ClassSize;
		std::uint8_t *pBlocks = reinterpret_cast<std::uint8_t *>(this) + First;
		for (umint i = 0; i < nBlocks; ++i)
			*reinterpret_cast<std::uint16_t *>(pBlocks + i * _ClassSize) = i + 1 < nBlocks ? std::uint16_t(i + 1) : mc_End;
	}

	void *CTinyIndexPage::f_Take(bool &o_bFull) noexcept
	{
		std::uint8_t *pBlock = reinterpret_cast<std::uint8_t *>(this) + f_FirstBlock() + umint(m_Head) * m_BlockSize;
		m_Head = *reinterpret_cast<std::uint16_t *>(pBlock);
		++m_InUse;
		o_bFull = m_Head == mc_End;
		return pBlock;
	}

	void CTinyIndexPage::f_Give(void *_pBlock, bool &o_bWasFull, bool &o_bEmpty) noexcept
	{
		o_bWasFull = m_Head == mc_End;
		*static_cast<std::uint16_t *>(_pBlock) = m_Head;
		m_Head = std::uint16_t((static_cast<std::uint8_t *>(_pBlock) - (reinterpret_cast<std::uint8_t *>(this) + f_FirstBlock())) / m_BlockSize);
		--m_InUse;
		o_bEmpty = m_InUse == 0;
	}

	void *CThreadHeap::f_AllocTiny(umint &io_Size)
	{
		umint Class = fg_TinyClassIndex(io_Size);
		io_Size = mc_TinyClassSize[Class];
		return fp_AllocTinyClass(Class);
	}

	void *CThreadHeap::fp_AllocTinyClass(umint _Class)
	{
		CMemLink *pLink = m_TinyLists[_Class].f_GetFirstLink();
		void *pPage = pLink ? static_cast<void *>(pLink) : fp_NewTinyPage(_Class);
		bool bFull;
		void *pBlock = _Class == 0 ? static_cast<CTinyBytePage *>(pPage)->f_Take(bFull) : static_cast<CTinyIndexPage *>(pPage)->f_Take(bFull);
		if (m_KeptTinyPages & (1u << _Class))
		{
			// Only the kept page can be empty while the class list is not: taking its first block ends the keeping.
			umint InUse = _Class == 0 ? static_cast<CTinyBytePage *>(pPage)->m_InUse : static_cast<CTinyIndexPage *>(pPage)->m_InUse;
			if (InUse == 1)
				m_KeptTinyPages &= std::uint8_t(~(1u << _Class));
		}
		if (bFull)
			m_FullTinyPages.f_InsertFirst(*static_cast<CMemLink *>(pPage));
		return pBlock;
	}

	void *CThreadHeap::fp_NewTinyPage(umint _Class)
	{
		CRegion *pRegion;
		if (CMemLink *pLink = m_LevelLists[0][0].f_GetFirstLink())
			pRegion = fg_ContainerOf(pLink, &CRegion::m_ListLink);
		else
			pRegion = fp_GetRegion(0, 0);
		umint Run;
		if (CMemLink *pCached = pRegion->m_CachedRunList.f_GetFirstLink())
		{
			pCached->f_Unlink();
			fp_LeavePendingIfIdle(pRegion);
			--pRegion->m_CachedRuns;
			Run = pRegion->f_RunOf(pCached);
		}
		else
		{
			Run = umint(pRegion->f_AllocGroup(0));
			pRegion->f_CommitRuns(Run, 1);
		}
		++pRegion->m_RunsInUse;
		std::uint16_t &Descriptor = pRegion->f_Descriptor(Run);
		Descriptor = std::uint16_t((_Class << CRegion::mc_SizeCodeShift) | (Descriptor & CRegion::mc_CountMask));
		void *pPage = pRegion->f_RunAddress(Run);
		if (_Class == 0)
			static_cast<CTinyBytePage *>(pPage)->f_Init();
		else
			static_cast<CTinyIndexPage *>(pPage)->f_Init(std::uint16_t(mc_TinyClassSize[_Class]));
		m_TinyLists[_Class].f_InsertLast(*static_cast<CMemLink *>(pPage));
		return pPage;
	}

	void CThreadHeap::fp_FreeTiny(umint _Class, void *_pBlock, CRegion *_pRegion)
	{
		void *pPage = reinterpret_cast<void *>(umint(_pBlock) & ~(mc_PageSize - 1));
		bool bWasFull, bEmpty;
		if (_Class == 0)
			static_cast<CTinyBytePage *>(pPage)->f_Give(_pBlock, bWasFull, bEmpty);
		else
			static_cast<CTinyIndexPage *>(pPage)->f_Give(_pBlock, bWasFull, bEmpty);
		CMemLink *pLink = static_cast<CMemLink *>(pPage);
		if (bEmpty)
		{
			// The first page of a class to empty stays, at the back of its class list (pages in use fill first), so
			// that a class allocated and freed in turn does not give back and take a page each time.
			if (!(m_KeptTinyPages & (1u << _Class)) && !bWasFull)
			{
				m_KeptTinyPages |= std::uint8_t(1u << _Class);
				if (m_TinyLists[_Class].f_GetLastLink() != pLink)
				{
					pLink->f_Unlink();
					m_TinyLists[_Class].f_InsertLast(*pLink);
				}
				fp_NoteKept();
				return;
			}
			fp_ReturnTinyPage(pPage, _pRegion);
		}
		else if (bWasFull)
			m_TinyLists[_Class].f_InsertLast(*pLink);
	}

	void CThreadHeap::fp_ReturnTinyPage(void *_pPage, CRegion *_pRegion)
	{
		CMemLink *pLink = static_cast<CMemLink *>(_pPage);
		pLink->f_Unlink();
		new (_pPage) CMemLink(); // the page's first 16 bytes become the cached-run link
		_pRegion->m_CachedRunList.f_InsertLast(*pLink);
		fp_QueuePending(_pRegion);
		++_pRegion->m_CachedRuns;
		--_pRegion->m_RunsInUse;
	}
}
