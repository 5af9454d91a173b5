// The cluster cache: whole clusters with reference counts, written back on their last release.
#include "dravinkel/file/source/VirtualFS.h"

#include <cstring>

namespace NDvk::NFile
{
	CVirtualFS::CClusterCache::~CClusterCache()
	{
		f_Clear(true);
	}

	CVirtualFS::CClusterCache::CEntry &CVirtualFS::CClusterCache::f_GetCluster(std::uint64_t _Cluster)
	{
		return fp_GetCluster(_Cluster, true);
	}

	CVirtualFS::CClusterCache::CEntry &CVirtualFS::CClusterCache::f_GetClusterUnread(std::uint64_t _Cluster)
	{
		return fp_GetCluster(_Cluster, false);
	}

	CVirtualFS::CClusterCache::CEntry &CVirtualFS::CClusterCache::fp_GetCluster(std::uint64_t _Cluster, bool _bRead)
	{
		if (CEntry *pEntry = mp_Tree.f_FindEqual(_Cluster))
		{
			++pEntry->m_RefCount;
			mp_InUse.f_InsertFirst(*pEntry);
			return *pEntry;
		}
		std::uint64_t const C = mp_pFS->mp_Header.m_ClusterSize;
		// A cluster number read from a damaged record must not wrap the stream position.
		if (_Cluster >= std::uint64_t(NStream::mc_MaxStreamPosition) / C)
			DvkThrowVirtualFS("Cluster number outside the container");
		// The last entry evicted is reused: a full cache then neither allocates nor frees per cluster.
		CEntry *pEntry = nullptr;
		while (mp_nEntries + 1 > mp_Limit)
		{
			CEntry *pOldest = mp_LRU.f_GetLast();
			if (!pOldest)
				break;
			delete pEntry;
			pEntry = &fp_Detach(*pOldest);
		}
		if (!pEntry)
			pEntry = new CEntry;
		try
		{
			pEntry->m_Cluster = _Cluster;
			pEntry->m_Data.f_SetLen(mint(C));
			if (_bRead)
			{
				NStream::CBinaryStreamDefault &Stream = *mp_pFS->mp_pStream;
				Stream.f_SetPosition(mint(_Cluster * C));
				Stream.f_ConsumeBytes(pEntry->m_Data.f_GetArray(), umint(C));
			}
			else
				std::memset(pEntry->m_Data.f_GetArray(), 0, umint(C));
		}
		catch (...)
		{
			delete pEntry;
			throw;
		}
		mp_Tree.f_Insert(*pEntry);
		++mp_nEntries;
		pEntry->m_RefCount = 1;
		mp_InUse.f_InsertFirst(*pEntry);
		return *pEntry;
	}

	void CVirtualFS::CClusterCache::fp_WriteBack(CEntry &_Entry)
	{
		std::uint64_t const C = mp_pFS->mp_Header.m_ClusterSize;
		NStream::CBinaryStreamDefault &Stream = *mp_pFS->mp_pStream;
		Stream.f_SetPosition(mint(_Entry.m_Cluster * C));
		if (!mp_bWriteBehind)
		{
			Stream.f_FeedBytes(_Entry.m_Data.f_GetArray(), umint(_Entry.m_Data.f_GetLen()));
			Stream.f_Flush(true);
			_Entry.m_bDirty = 0;
			return;
		}
		// Behind, the dirty clusters cached right after this one go in the same write: a container filled in
		// order then reaches the system in large pieces.
		std::uint64_t nMax = mc_WriteRunBytes / C;
		if (nMax < 1)
			nMax = 1;
		if (mp_WriteRun.f_GetLen() < mint(nMax * C))
			mp_WriteRun.f_SetLen(mint(nMax * C));
		std::uint8_t *pRun = mp_WriteRun.f_GetArray();
		std::memcpy(pRun, _Entry.m_Data.f_GetArray(), umint(C));
		std::uint64_t nRun = 1;
		for (; nRun < nMax; ++nRun)
		{
			CEntry *pNext = mp_Tree.f_FindEqual(_Entry.m_Cluster + nRun);
			if (!pNext || !pNext->m_bDirty)
				break;
			std::memcpy(pRun + nRun * C, pNext->m_Data.f_GetArray(), umint(C));
		}
		Stream.f_FeedBytes(pRun, umint(nRun * C));
		_Entry.m_bDirty = 0;
		for (std::uint64_t i = 1; i < nRun; ++i)
			mp_Tree.f_FindEqual(_Entry.m_Cluster + i)->m_bDirty = 0;
	}

	void CVirtualFS::CClusterCache::f_ReleaseCluster(CEntry &_Entry)
	{
		if (_Entry.m_RefCount == 0 || --_Entry.m_RefCount != 0)
			return;
		// A failed write-back keeps the entry dirty on the in-use list, where the next flush tries again.
		if (_Entry.m_bDirty && !mp_bWriteBehind)
			fp_WriteBack(_Entry);
		mp_LRU.f_InsertFirst(_Entry);
	}

	void CVirtualFS::CClusterCache::fp_WriteBackList(CList &_List, bool _bSwallow)
	{
		for (CEntry *pEntry = _List.f_GetFirst(); pEntry; pEntry = _List.f_GetNext(*pEntry))
		{
			if (!pEntry->m_bDirty)
				continue;
			if (!_bSwallow)
				fp_WriteBack(*pEntry);
			else
			{
				try
				{
					fp_WriteBack(*pEntry);
				}
				catch (...)
				{
				}
			}
		}
	}

	void CVirtualFS::CClusterCache::f_Flush()
	{
		fp_WriteBackList(mp_InUse, false);
		// Only write-behind leaves released entries dirty; the oldest first, so that the writes run in order.
		for (CEntry *pEntry = mp_LRU.f_GetLast(); pEntry; pEntry = mp_LRU.f_GetPrev(*pEntry))
		{
			if (pEntry->m_bDirty)
				fp_WriteBack(*pEntry);
		}
		// Entries whose last release failed to write them back are clean now and may be reused.
		for (CEntry *pEntry = mp_InUse.f_GetFirst(); pEntry;)
		{
			CEntry *pNext = mp_InUse.f_GetNext(*pEntry);
			if (pEntry->m_RefCount == 0)
				mp_LRU.f_InsertFirst(*pEntry);
			pEntry = pNext;
		}
	}

	CVirtualFS::CClusterCache::CEntry &CVirtualFS::CClusterCache::fp_Detach(CEntry &_Entry)
	{
		if (_Entry.m_bDirty)
			fp_WriteBack(_Entry);
		mp_Tree.f_Remove(_Entry);
		CList::f_Unlink(_Entry);
		--mp_nEntries;
		return _Entry;
	}

	void CVirtualFS::CClusterCache::fp_Evict(CEntry &_Entry)
	{
		delete &fp_Detach(_Entry);
	}

	void CVirtualFS::CClusterCache::f_SetLimit(std::uint64_t _Limit)
	{
		mp_Limit = _Limit;
		while (mp_nEntries > mp_Limit)
		{
			CEntry *pOldest = mp_LRU.f_GetLast();
			if (!pOldest)
				break;
			fp_Evict(*pOldest);
		}
	}

	void CVirtualFS::CClusterCache::f_Clear(bool _bSwallow)
	{
		fp_WriteBackList(mp_InUse, _bSwallow);
		fp_WriteBackList(mp_LRU, _bSwallow);
		mp_LRU.f_Clear();
		mp_InUse.f_Clear();
		mp_Tree.f_DeleteAll([](CEntry *_pEntry) noexcept { delete _pEntry; });
		mp_nEntries = 0;
	}
}
