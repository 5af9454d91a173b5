/*
 * Hands out fixed-size records from 128-record chunks on the non-tracked heap. f_Alloc takes a
 * record from the front chunk's free list and makes a new chunk when that list is empty. f_Free
 * finds the chunk through the word just before the storage, pushes the record back and frees a
 * chunk left with no used records. Full chunks move to the back and chunks that get a record back
 * move to the front, so f_Alloc only ever looks at the front chunk.
 */
#include "dravinkel/core/source/ObjectPool.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/memory/source/Alloc.h"

namespace NDvk::NPrivate
{
	using CChunkLink = NContainer::TCLinkedList<>::CLink;

	struct CObjectPool::CChunk
	{
		CChunkLink m_Link;   // first member: the chunk list links chunks through it
		void *m_pFreeList;   // free records, linked through their first storage word
		mint m_nUsed;
		umint m_RecordStride;
	};

	CObjectPool::CObjectPool(umint _StorageSize) noexcept
	{
		// Example on a 64-bit build: storage of 20 bytes gives 8 + 20 = 28, rounded up to a stride
		// of 32.
		if (_StorageSize)
			m_RecordStride = (sizeof(void *) + _StorageSize + 7) & ~umint(7);
		m_bInitialised = true;
	}

	CObjectPool::~CObjectPool()
	{
		f_Clear();
	}

	void CObjectPool::f_Clear() noexcept
	{
		while (CChunkLink *pLink = m_Chunks.f_GetFirstLink())
		{
			pLink->f_Unlink();
			NMem::fg_FreeNonTracked(pLink);
		}
		m_nChunks = 0;
		m_nUsed = 0;
	}

	CObjectPool::CChunk *CObjectPool::fp_NewChunk()
	{
		constexpr umint c_FirstRecord = (sizeof(CChunk) + 7) & ~umint(7);
		umint Size = c_FirstRecord + m_RecordStride * umint(mc_RecordsPerChunk);
		void *pBlock = NMem::fg_AllocNonTracked(Size);
		CChunk *pChunk = new (pBlock) CChunk{};
		pChunk->m_RecordStride = m_RecordStride;
		pChunk->m_nUsed = 0;
		// The free list runs in address order, so records are handed out front to back.
		char *pFirst = static_cast<char *>(pBlock) + c_FirstRecord;
		void *pNext = nullptr;
		// Built from the last record backwards, so record 0, pushed last, heads the list. Each
		// record gets its back word to the chunk, and its storage's first word links to the next
		// record.
		for (mint i = mc_RecordsPerChunk - 1; i >= 0; --i)
		{
			char *pRecord = pFirst + umint(i) * m_RecordStride;
			*reinterpret_cast<CChunk **>(pRecord) = pChunk;
			*reinterpret_cast<void **>(pRecord + sizeof(void *)) = pNext;
			pNext = pRecord + sizeof(void *);
		}
		pChunk->m_pFreeList = pNext;
		m_Chunks.f_InsertFirst(pChunk->m_Link);
		++m_nChunks;
		return pChunk;
	}

	void *CObjectPool::f_Alloc(umint _StorageSize)
	{
		// Storage smaller than a pointer is raised to one, since a free record keeps its list link
		// in the first word of its storage.
		if (m_RecordStride == 0)
			m_RecordStride = (sizeof(void *) + (_StorageSize < sizeof(void *) ? sizeof(void *) : _StorageSize) + 7) & ~umint(7);
		else if (_StorageSize + sizeof(void *) > m_RecordStride)
			DvkThrow(NException::CException, "Record does not fit the pool's record size");

		// The cast from the link holds because the link is the chunk's first member.
		CChunk *pChunk = reinterpret_cast<CChunk *>(m_Chunks.f_GetFirstLink());
		if (!pChunk || !pChunk->m_pFreeList)
			pChunk = fp_NewChunk();
		void *pStorage = pChunk->m_pFreeList;
		pChunk->m_pFreeList = *static_cast<void **>(pStorage);
		++pChunk->m_nUsed;
		++m_nUsed;
		// A full chunk goes to the back, so the front chunk has a free record whenever any chunk has one.
		if (!pChunk->m_pFreeList)
			m_Chunks.f_InsertLast(pChunk->m_Link);
		return pStorage;
	}

	void CObjectPool::f_Free(void *_pStorage) noexcept
	{
		if (!_pStorage)
			return;
		// The word just before the storage is the chunk pointer that fp_NewChunk wrote.
		CChunk *pChunk = *reinterpret_cast<CChunk **>(static_cast<char *>(_pStorage) - sizeof(void *));
		bool bWasFull = !pChunk->m_pFreeList;
		*static_cast<void **>(_pStorage) = pChunk->m_pFreeList;
		pChunk->m_pFreeList = _pStorage;
		--pChunk->m_nUsed;
		--m_nUsed;
		if (pChunk->m_nUsed == 0)
		{
			pChunk->m_Link.f_Unlink();
			--m_nChunks;
			NMem::fg_FreeNonTracked(pChunk);
			return;
		}
		if (bWasFull)
			m_Chunks.f_InsertFirst(pChunk->m_Link);
	}
}
