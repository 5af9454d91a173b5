// The cluster cache: whole clusters with reference counts, written back on their last release.
#include "dravinkel/file/source/VirtualFS.h"
#include "dravinkel/string/source/Format.h"

namespace NDvk::NFile
{
	CVirtualFS::CClusterCache::~CClusterCache()
	{
		f_Clear(true);
	}

	CVirtualFS::CClusterCache::CEntry &CVirtualFS::CClusterCache::f_GetCluster(std::uint64_t _Cluster)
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
		while (mp_nEntries + 1 > mp_Limit)
		{
			CEntry *pOldest = mp_LRU.f_GetLast();
			if (!pOldest)
				break;
			fp_Evict(*pOldest);
		}
		CEntry *pEntry = new CEntry;
		try
		{
			pEntry->m_Cluster = _Cluster;
			pEntry->m_Data.f_SetLen(mint(C));
			NStream::CBinaryStreamDefault &Stream = *mp_pFS->mp_pStream;
			Stream.f_SetPosition(mint(_Cluster * C));
			Stream.f_ConsumeBytes(pEntry->m_Data.f_GetArray(), umint(C));
		}
		catch (...)
		{
			delete pEntry;
			// Every cluster the records name lies inside the container (growth extends it first): a read that fails
			// past its end means the container lost its tail.
			std::uint64_t Length = std::uint64_t(mp_pFS->mp_pStream->f_GetLength());
			if ((_Cluster + 1) * C > Length)
			{
				DvkThrowVirtualFS(NStr::fg_Format("Container {}is truncated: it ends at byte {}, before cluster {} ({} bytes each)",
					mp_pFS->mp_ContainerName.f_IsEmpty() ? NStr::CStr() : mp_pFS->mp_ContainerName + " ", Length, _Cluster, C));
			}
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
		Stream.f_FeedBytes(_Entry.m_Data.f_GetArray(), umint(_Entry.m_Data.f_GetLen()));
		Stream.f_Flush(true);
		_Entry.m_bDirty = 0;
	}

	void CVirtualFS::CClusterCache::f_ReleaseCluster(CEntry &_Entry)
	{
		if (_Entry.m_RefCount == 0 || --_Entry.m_RefCount != 0)
			return;
		// A failed write-back keeps the entry dirty on the in-use list, where the next flush tries again.
		if (_Entry.m_bDirty)
			fp_WriteBack(_Entry);
		mp_LRU.f_InsertFirst(_Entry);
	}

	void CVirtualFS::CClusterCache::f_Flush()
	{
		for (CEntry *pEntry = mp_InUse.f_GetFirst(); pEntry; pEntry = mp_InUse.f_GetNext(*pEntry))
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

	void CVirtualFS::CClusterCache::fp_Evict(CEntry &_Entry)
	{
		mp_Tree.f_Remove(_Entry);
		CList::f_Unlink(_Entry);
		--mp_nEntries;
		delete &_Entry;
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
		for (CEntry *pEntry = mp_InUse.f_GetFirst(); pEntry; pEntry = mp_InUse.f_GetNext(*pEntry))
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
		mp_LRU.f_Clear();
		mp_InUse.f_Clear();
		mp_Tree.f_DeleteAll([](CEntry *_pEntry) noexcept { delete _pEntry; });
		mp_nEntries = 0;
	}
}
