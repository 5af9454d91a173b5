// Open files: records, cluster chains mapping file positions to data clusters, pinned clusters and handles.
#include "dravinkel/file/source/VirtualFS.h"
#include "dravinkel/file/source/VirtualFSBytes.h"

#include <exception>

namespace NDvk::NFile
{
	using namespace NPrivate;

	CVirtualFS::CFileInternal::CFileInternal(CVirtualFS &_FS, std::uint64_t _RecordCluster)
		: m_pFS(&_FS)
		, m_RecordCluster(_RecordCluster)
	{
	}

	CVirtualFS::CFileInternal::~CFileInternal()
	{
		fp_ReleasePinned(false);
	}

	// Sizes the chain image to hold one full chain record. With _bLoad it reads the record at its
	// cluster: the digest at 0, the creation, access and write times at 16, 32 and 48, then the
	// size, attributes, first chain cluster and parent id at 64, 72, 80 and 88. A read error or a
	// digest mismatch is reported as a checksum failure.
	void CVirtualFS::CFileInternal::f_Create(bool _bLoad)
	{
		m_Chain.m_Entries.f_SetLen(mint(m_pFS->mp_EntriesPerChain));
		if (!_bLoad)
			return;
		bool bValid = false;
		try
		{
			CClusterCache &Cache = m_pFS->mp_ClusterCache;
			CClusterCache::CEntry &Entry = Cache.f_GetCluster(m_RecordCluster);
			std::uint8_t const *pData = Entry.m_Data.f_GetArray();
			std::memcpy(m_Record.m_Digest.m_Bytes, pData, 16);
			m_Record.m_CreationTime = fg_GetTime(pData + 16);
			m_Record.m_AccessTime = fg_GetTime(pData + 32);
			m_Record.m_WriteTime = fg_GetTime(pData + 48);
			m_Record.m_Size = fg_GetU64(pData + 64);
			m_Record.m_Attributes = fg_GetU64(pData + 72);
			m_Record.m_FirstChain = fg_GetU64(pData + 80);
			m_Record.m_ParentId = fg_GetU64(pData + 88);
			bValid = fs_RecordDigest(mc_Tag_FileRecord, m_RecordCluster, m_pFS->mp_Header.m_Version, pData + 16, mc_FileRecordSize - 16) == m_Record.m_Digest;
			Cache.f_ReleaseCluster(Entry);
		}
		catch (NException::CException const &)
		{
			bValid = false;
		}
		// The root header is never a file record.
		if (!bValid || m_RecordCluster == 0)
			DvkThrowVirtualFS("File record checksum failure");
	}

	void CVirtualFS::CFileInternal::fp_WriteFileRecord()
	{
		if (!m_bRecordDirty)
			return;
		// Cleared before the write and set again if the write throws, so a failed record stays
		// pending.
		m_bRecordDirty = 0;
		std::uint8_t Bytes[mc_FileRecordSize];
		fg_PutTime(Bytes + 16, m_Record.m_CreationTime);
		fg_PutTime(Bytes + 32, m_Record.m_AccessTime);
		fg_PutTime(Bytes + 48, m_Record.m_WriteTime);
		fg_PutU64(Bytes + 64, m_Record.m_Size);
		fg_PutU64(Bytes + 72, m_Record.m_Attributes);
		fg_PutU64(Bytes + 80, m_Record.m_FirstChain);
		fg_PutU64(Bytes + 88, m_Record.m_ParentId);
		m_Record.m_Digest = fs_RecordDigest(mc_Tag_FileRecord, m_RecordCluster, m_pFS->mp_Header.m_Version, Bytes + 16, mc_FileRecordSize - 16);
		std::memcpy(Bytes, m_Record.m_Digest.m_Bytes, 16);
		try
		{
			m_pFS->fp_WriteClusterBytes(m_RecordCluster, Bytes, sizeof(Bytes));
		}
		catch (...)
		{
			m_bRecordDirty = 1;
			throw;
		}
	}

	// Writes only the header and the m_Count used entries: digest at 0, next record at 16, first
	// index at 24, count at 32, entries from mc_ChainHeaderSize. With 3 entries the digested body
	// is mc_ChainHeaderSize - 16 + 24 bytes. The shared mp_RecordBytes buffer grows to a whole
	// cluster when it is too short.
	void CVirtualFS::CFileInternal::fp_WriteClusterChain()
	{
		if (!m_bChainDirty)
			return;
		m_bChainDirty = 0;
		umint nBody = mc_ChainHeaderSize - 16 + umint(m_Chain.m_Count) * 8;
		NContainer::TCVector<std::uint8_t> &Bytes = m_pFS->mp_RecordBytes;
		try
		{
			if (Bytes.f_GetLen() < mint(16 + nBody))
				Bytes.f_SetLen(mint(m_pFS->mp_Header.m_ClusterSize));
			std::uint8_t *pData = Bytes.f_GetArray();
			fg_PutU64(pData + 16, m_Chain.m_Next);
			fg_PutU64(pData + 24, m_Chain.m_FirstIndex);
			fg_PutU64(pData + 32, m_Chain.m_Count);
			for (std::uint64_t i = 0; i < m_Chain.m_Count; ++i)
				fg_PutU64(pData + mc_ChainHeaderSize + 8 * i, m_Chain.m_Entries[mint(i)]);
			m_Chain.m_Digest = fs_RecordDigest(mc_Tag_ClusterChain, m_ChainCluster, m_pFS->mp_Header.m_Version, pData + 16, nBody);
			std::memcpy(pData, m_Chain.m_Digest.m_Bytes, 16);
			m_pFS->fp_WriteClusterBytes(m_ChainCluster, pData, 16 + nBody);
		}
		catch (...)
		{
			m_bChainDirty = 1;
			throw;
		}
	}

	void CVirtualFS::CFileInternal::f_WriteBack()
	{
		// Writes the pending chain image, then the record. Each keeps its dirty flag if its own
		// write fails.
		fp_WriteClusterChain();
		fp_WriteFileRecord();
	}

	// Writes back and forgets the chain image, so the next lookup reads the chain again from its
	// first record.
	void CVirtualFS::CFileInternal::f_UnloadChain()
	{
		f_WriteBack();
		m_bChainLoaded = 0;
	}

	// Resets the image without writing it, so any pending change is dropped. Callers write back
	// first where that matters.
	void CVirtualFS::CFileInternal::fp_EmptyChainImage()
	{
		m_ChainCluster = 0;
		m_Chain.m_Next = 0;
		m_Chain.m_FirstIndex = 0;
		m_Chain.m_Count = 0;
		m_bChainDirty = 0;
		m_bChainLoaded = 0;
	}

	// Loads the chain record at _Cluster after writing back the current image. _ExpectedFirst is
	// the file cluster index the record must start at: 0 for the first record, then E more for
	// each following record.
	void CVirtualFS::CFileInternal::f_ReadClusterChain(std::uint64_t _Cluster, std::uint64_t _ExpectedFirst)
	{
		f_WriteBack();
		fp_EmptyChainImage();
		std::uint64_t const E = m_pFS->mp_EntriesPerChain;
		bool bValid = false;
		try
		{
			CClusterCache &Cache = m_pFS->mp_ClusterCache;
			CClusterCache::CEntry &Entry = Cache.f_GetCluster(_Cluster);
			std::uint8_t const *pData = Entry.m_Data.f_GetArray();
			CDigest Stored;
			std::memcpy(Stored.m_Bytes, pData, 16);
			std::uint64_t Count = fg_GetU64(pData + 32);
			// The count decides how many bytes the digest covers: one beyond the record would read past the cluster.
			if (Count <= E)
			{
				bValid = fs_RecordDigest(mc_Tag_ClusterChain, _Cluster, m_pFS->mp_Header.m_Version, pData + 16, umint(mc_ChainHeaderSize - 16 + Count * 8)) == Stored;
				m_Chain.m_Digest = Stored;
				m_Chain.m_Next = fg_GetU64(pData + 16);
				m_Chain.m_FirstIndex = fg_GetU64(pData + 24);
				m_Chain.m_Count = Count;
				for (std::uint64_t i = 0; i < Count; ++i)
					m_Chain.m_Entries[mint(i)] = fg_GetU64(pData + mc_ChainHeaderSize + 8 * i);
			}
			Cache.f_ReleaseCluster(Entry);
		}
		catch (NException::CException const &)
		{
			bValid = false;
		}
		if (!bValid || _Cluster == 0)
		{
			fp_EmptyChainImage();
			DvkThrowVirtualFS("Cluster chain record checksum failure");
		}
		// A record that verifies but sits at the wrong place of its chain (a loop, a record of another file) or
		// names the root header as data would corrupt the container when followed.
		bool bConsistent = m_Chain.m_FirstIndex == _ExpectedFirst;
		for (std::uint64_t i = 0; bConsistent && i < m_Chain.m_Count; ++i)
			bConsistent = m_Chain.m_Entries[mint(i)] != 0;
		// Every record except the last must be full, since file cluster k is looked for in record
		// k / E.
		if (!bConsistent || (m_Chain.m_Next != 0 && m_Chain.m_Count != E))
		{
			fp_EmptyChainImage();
			DvkThrowVirtualFS("Cluster chain error");
		}
		m_ChainCluster = _Cluster;
		m_bChainLoaded = 1;
	}

	std::uint64_t CVirtualFS::CFileInternal::fp_NewChainRecord()
	{
		return m_pFS->fp_GetNewCluster();
	}

	// Maps file byte io_Position to its data cluster and leaves the offset inside that cluster in
	// io_Position, allocating any missing chain records and data clusters on the way. With C =
	// 4096 and E = 500, position 2,100,000 gives k = 512 and offset 2,100,000 - 2,097,152 = 2,848.
	// That is entry r = 12 of the second record, whose first index is 500.
	std::uint64_t CVirtualFS::CFileInternal::f_GetDataCluster(std::uint64_t &io_Position)
	{
		std::uint64_t const C = m_pFS->mp_Header.m_ClusterSize;
		std::uint64_t const E = m_pFS->mp_EntriesPerChain;
		std::uint64_t const k = io_Position / C;
		io_Position %= C;
		std::uint64_t const r = k % E;

		if (m_bChainLoaded && m_Chain.m_FirstIndex <= k && k < m_Chain.m_FirstIndex + m_Chain.m_Count)
			return m_Chain.m_Entries[mint(r)];

		// Starts again from the first record when no chain is loaded or the loaded record begins
		// after k, since records link forward only.
		if (!(m_bChainLoaded && m_Chain.m_FirstIndex <= k))
		{
			// A file without a chain gets its first record here, and the file record is marked
			// dirty to name it.
			if (m_Record.m_FirstChain == 0)
			{
				std::uint64_t Cluster = fp_NewChainRecord();
				fp_EmptyChainImage();
				m_Record.m_FirstChain = Cluster;
				m_ChainCluster = Cluster;
				m_bChainLoaded = 1;
				m_bRecordDirty = 1;
				m_bChainDirty = 1;
			}
			else
				f_ReadClusterChain(m_Record.m_FirstChain, 0);
		}

		while (m_Chain.m_FirstIndex + E <= k)
		{
			if (m_Chain.m_Next != 0)
			{
				f_ReadClusterChain(m_Chain.m_Next, m_Chain.m_FirstIndex + E);
				continue;
			}
			// At the end of the chain, the current record is filled to E entries with new data
			// clusters (a record with a successor must be full) and written. An empty successor at
			// index First + E then becomes the image. This also backs any gap left by a write far
			// past the end.
			std::uint64_t Next = fp_NewChainRecord();
			m_Chain.m_Next = Next;
			m_bChainDirty = 1;
			while (m_Chain.m_Count < E)
			{
				m_Chain.m_Entries[mint(m_Chain.m_Count)] = m_pFS->fp_GetNewCluster();
				++m_Chain.m_Count;
			}
			fp_WriteClusterChain();
			std::uint64_t First = m_Chain.m_FirstIndex + E;
			fp_EmptyChainImage();
			m_ChainCluster = Next;
			m_Chain.m_FirstIndex = First;
			m_bChainLoaded = 1;
			m_bChainDirty = 1;
		}

		// Allocates data clusters for every missing index up to r, so a gap before the written
		// position is backed too.
		if (m_Chain.m_Count <= r)
		{
			while (m_Chain.m_Count <= r)
			{
				m_Chain.m_Entries[mint(m_Chain.m_Count)] = m_pFS->fp_GetNewCluster();
				++m_Chain.m_Count;
				m_bChainDirty = 1;
			}
		}

		// The chain image stays dirty until the file moves to another record, is flushed or released: written on
		// every allocation, a record of E entries would be digested E times.
		if (m_Chain.m_FirstIndex <= k && k < m_Chain.m_FirstIndex + m_Chain.m_Count)
			return m_Chain.m_Entries[mint(r)];
		DvkThrowVirtualFS("Cluster chain error");
	}

	// Returns the length of a run of whole, uncached clusters from _Position that lie
	// consecutively in the container, with the stream positioned at its start; 0 sends the piece
	// through the cache. For 3 requested clusters mapped to 40, 41 and 43, the run is 2 clusters.
	std::uint64_t CVirtualFS::CFileInternal::fp_SeekUncachedRun(std::uint64_t _Position, std::uint64_t _nBytes)
	{
		std::uint64_t const C = m_pFS->mp_Header.m_ClusterSize;
		if (_Position % C != 0 || _nBytes < C)
			return 0;
		CClusterCache const &Cache = m_pFS->mp_ClusterCache;
		std::uint64_t Offset = _Position;
		std::uint64_t First = f_GetDataCluster(Offset);
		// A cached cluster (pinned ones included) may hold newer bytes than the stream: it goes through the cache.
		if (Cache.f_Find(First))
			return 0;
		std::uint64_t n = 1;
		for (; n < _nBytes / C; ++n)
		{
			Offset = _Position + n * C;
			std::uint64_t Cluster = f_GetDataCluster(Offset);
			if (Cluster != First + n || Cache.f_Find(Cluster))
				break;
		}
		// Positioned last, because chain lookups and allocations above can move the stream through
		// the cache.
		m_pFS->mp_pStream->f_SetPosition(mint(First * C));
		return n * C;
	}

	// Returns the cached cluster holding io_Position and turns io_Position into the offset inside
	// it. Up to mc_MaxPinned clusters per file stay referenced, most recent first, each with
	// m_Base holding the file position of its first byte. A hit moves its entry to the front; a
	// miss with all slots full releases the last one.
	CVirtualFS::CClusterCache::CEntry &CVirtualFS::CFileInternal::fp_GetDataClusterCached(std::uint64_t &io_Position)
	{
		std::uint64_t const C = m_pFS->mp_Header.m_ClusterSize;
		for (umint i = 0; i < mp_nPinned; ++i)
		{
			CPinned Pinned = mp_Pinned[i];
			if (io_Position >= Pinned.m_Base && io_Position - Pinned.m_Base < C)
			{
				for (umint j = i; j > 0; --j)
					mp_Pinned[j] = mp_Pinned[j - 1];
				mp_Pinned[0] = Pinned;
				io_Position -= Pinned.m_Base;
				return *Pinned.m_pEntry;
			}
		}
		std::uint64_t Position = io_Position;
		std::uint64_t Cluster = f_GetDataCluster(Position);
		CClusterCache &Cache = m_pFS->mp_ClusterCache;
		// Releasing before f_GetCluster lets the cache reuse that slot if it needs room.
		if (mp_nPinned == mc_MaxPinned)
		{
			--mp_nPinned;
			Cache.f_ReleaseCluster(*mp_Pinned[mp_nPinned].m_pEntry);
		}
		CClusterCache::CEntry &Entry = Cache.f_GetCluster(Cluster);
		for (umint j = mp_nPinned; j > 0; --j)
			mp_Pinned[j] = mp_Pinned[j - 1];
		mp_Pinned[0] = CPinned{&Entry, io_Position - Position};
		++mp_nPinned;
		io_Position = Position;
		return Entry;
	}

	// Releases every pinned cluster. With _bThrow false, as in the destructor, or after an earlier
	// write-back failure, dirty pinned data is marked clean and not written.
	void CVirtualFS::CFileInternal::fp_ReleasePinned(bool _bThrow)
	{
		CClusterCache &Cache = m_pFS->mp_ClusterCache;
		std::exception_ptr pError;
		bool bWrite = _bThrow && !m_bWriteBackFailed;
		while (mp_nPinned)
		{
			CClusterCache::CEntry &Entry = *mp_Pinned[0].m_pEntry;
			for (umint j = 1; j < mp_nPinned; ++j)
				mp_Pinned[j - 1] = mp_Pinned[j];
			--mp_nPinned;
			if (!bWrite)
				Entry.m_bDirty = 0;
			try
			{
				Cache.f_ReleaseCluster(Entry);
			}
			catch (...)
			{
				// The failed cluster stays dirty in the cache; the rest go without writing and the first failure
				// is reported unless the file system already failed.
				bWrite = false;
				if (!m_pFS->mp_bFailed && !m_bWriteBackFailed)
				{
					m_bWriteBackFailed = 1;
					pError = std::current_exception();
				}
			}
		}
		if (pError)
			std::rethrow_exception(pError);
	}

	// Splits a transfer into pieces. Uncached consecutive runs go to _fRun straight through the
	// stream; anything else goes one cluster at a time through the cache to _fCluster. Done is the
	// offset into the caller's buffer. With C = 4096, position 4000 and 200 bytes, the first piece
	// is 96 bytes at the end of file cluster 0 and the second is 104 bytes at the start of cluster
	// 1.
	template <typename t_FRun, typename t_FCluster>
	void CVirtualFS::CFileInternal::fp_ForEachPiece(std::uint64_t _Position, std::uint64_t _nBytes, t_FRun &&_fRun, t_FCluster &&_fCluster)
	{
		std::uint64_t const C = m_pFS->mp_Header.m_ClusterSize;
		std::uint64_t Done = 0;
		while (_nBytes)
		{
			std::uint64_t nPiece = fp_SeekUncachedRun(_Position, _nBytes);
			if (nPiece)
				_fRun(Done, nPiece);
			else
			{
				std::uint64_t Offset = _Position;
				CClusterCache::CEntry &Entry = fp_GetDataClusterCached(Offset);
				nPiece = C - Offset < _nBytes ? C - Offset : _nBytes;
				_fCluster(Entry, Offset, Done, nPiece);
			}
			Done += nPiece;
			_Position += nPiece;
			_nBytes -= nPiece;
		}
	}

	void CVirtualFS::CFileInternal::f_Read(void *_pDestination, std::uint64_t _Position, std::uint64_t _nBytes)
	{
		// Written so that _Position + _nBytes is never formed and cannot overflow.
		if (_Position > m_Record.m_Size || _nBytes > m_Record.m_Size - _Position)
			DvkThrowVirtualFS("Read would read past end of file");
		auto *pOut = static_cast<std::uint8_t *>(_pDestination);
		fp_ForEachPiece(_Position, _nBytes
			, [&](std::uint64_t _Done, std::uint64_t _nRun)
			{
				m_pFS->mp_pStream->f_ConsumeBytes(pOut + _Done, umint(_nRun));
			}
			, [&](CClusterCache::CEntry &_Entry, std::uint64_t _Offset, std::uint64_t _Done, std::uint64_t _nCopy)
			{
				std::memcpy(pOut + _Done, _Entry.m_Data.f_GetArray() + _Offset, umint(_nCopy));
			}
		);
	}

	void CVirtualFS::CFileInternal::f_Write(void const *_pSource, std::uint64_t _Position, std::uint64_t _nBytes)
	{
		if (_nBytes > std::uint64_t(NStream::mc_MaxStreamPosition) || _Position > std::uint64_t(NStream::mc_MaxStreamPosition) - _nBytes)
			DvkThrowVirtualFS("Out of space");
		// The check above keeps this sum within mc_MaxStreamPosition.
		std::uint64_t End = _Position + _nBytes;
		auto const *pIn = static_cast<std::uint8_t const *>(_pSource);
		// Cluster allocations made during the write run inside one header batch, which is ended
		// after the size update.
		CHeaderBatch Batch(*m_pFS);
		fp_ForEachPiece(_Position, _nBytes
			, [&](std::uint64_t _Done, std::uint64_t _nRun)
			{
				m_pFS->mp_pStream->f_FeedBytes(pIn + _Done, umint(_nRun));
			}
			, [&](CClusterCache::CEntry &_Entry, std::uint64_t _Offset, std::uint64_t _Done, std::uint64_t _nCopy)
			{
				std::memcpy(_Entry.m_Data.f_GetArray() + _Offset, pIn + _Done, umint(_nCopy));
				_Entry.m_bDirty = 1;
			}
		);
		// Only a write that reaches past the end changes the size.
		if (End > m_Record.m_Size)
		{
			m_Record.m_Size = End;
			m_bRecordDirty = 1;
		}
		Batch.f_End();
	}

	// Growing maps the cluster holding byte _Length, allocating up to it, and sets the size.
	// Shrinking unpins first, then walks the chain and frees what lies beyond the new end.
	void CVirtualFS::CFileInternal::f_SetLength(std::uint64_t _Length)
	{
		if (_Length == m_Record.m_Size)
			return;
		if (_Length > std::uint64_t(NStream::mc_MaxStreamPosition))
			DvkThrowVirtualFS("Out of space");
		CHeaderBatch Batch(*m_pFS);
		f_WriteBack();
		std::uint64_t const C = m_pFS->mp_Header.m_ClusterSize;
		std::uint64_t const E = m_pFS->mp_EntriesPerChain;
		if (_Length > m_Record.m_Size)
		{
			std::uint64_t Position = _Length;
			fp_GetDataClusterCached(Position);
			m_Record.m_Size = _Length;
			m_bRecordDirty = 1;
		}
		else
		{
			// Clusters about to go back to the free list must not stay pinned: a later access through a stale pin
			// would write into a cluster another file may own.
			fp_ReleasePinned(true);
			m_Record.m_Size = _Length;
			m_bRecordDirty = 1;
			if (m_Record.m_FirstChain != 0)
			{
				f_ReadClusterChain(m_Record.m_FirstChain, 0);
				std::uint64_t const L = _Length;
				for (;;)
				{
					std::uint64_t Next = m_Chain.m_Next;
					std::uint64_t First = m_Chain.m_FirstIndex;
					std::uint64_t Count = m_Chain.m_Count;
					if (First * C < L && L <= (First + Count) * C)
					{
						// The record holding the end keeps ceil(L / C) - First entries: C = 4096,
						// L = 10000 and First = 0 give Keep = 3, so entries from index 3 on are
						// freed. m_Next is cut, but Next was saved, so the loop still visits and
						// frees the following records.
						std::uint64_t Keep = (L + C - 1) / C - First;
						for (std::uint64_t i = Keep; i < Count; ++i)
							m_pFS->fp_FreeCluster(m_Chain.m_Entries[mint(i)]);
						m_Chain.m_Count = Keep;
						m_Chain.m_Next = 0;
						m_bChainDirty = 1;
					}
					else if (First * C >= L)
					{
						for (std::uint64_t i = 0; i < Count; ++i)
							m_pFS->fp_FreeCluster(m_Chain.m_Entries[mint(i)]);
						std::uint64_t Own = m_ChainCluster;
						bool bFirst = Own == m_Record.m_FirstChain;
						fp_EmptyChainImage();
						m_pFS->fp_FreeCluster(Own);
						if (bFirst)
						{
							m_Record.m_FirstChain = 0;
							m_bRecordDirty = 1;
						}
					}
					if (Next == 0)
						break;
					// Reading the next record first writes back the one just cut.
					f_ReadClusterChain(Next, First + E);
				}
			}
		}
		f_WriteBack();
		Batch.f_End();
	}

	// Frees every chain record, every data cluster and the record cluster itself.
	void CVirtualFS::CFileInternal::f_FreeAllClusters()
	{
		CHeaderBatch Batch(*m_pFS);
		f_WriteBack();
		fp_ReleasePinned(true);
		m_bChainLoaded = 0;
		if (m_Record.m_FirstChain != 0)
		{
			std::uint64_t const E = m_pFS->mp_EntriesPerChain;
			f_ReadClusterChain(m_Record.m_FirstChain, 0);
			for (;;)
			{
				std::uint64_t Next = m_Chain.m_Next;
				std::uint64_t First = m_Chain.m_FirstIndex;
				std::uint64_t Own = m_ChainCluster;
				m_pFS->fp_FreeCluster(Own);
				for (std::uint64_t i = 0; i < m_Chain.m_Count; ++i)
					m_pFS->fp_FreeCluster(m_Chain.m_Entries[mint(i)]);
				fp_EmptyChainImage();
				if (Next == 0)
					break;
				f_ReadClusterChain(Next, First + E);
			}
			m_Record.m_FirstChain = 0;
		}
		// Cleared so the freed record cluster is not written over by a later write-back.
		m_bRecordDirty = 0;
		m_pFS->fp_FreeCluster(m_RecordCluster);
		Batch.f_End();
	}

	CVirtualFS::CFile::~CFile()
	{
		// Errors from closing are swallowed, since a throwing destructor would end the program
		// during stack unwinding.
		try
		{
			f_Close();
		}
		catch (...)
		{
		}
	}

	void CVirtualFS::CFile::fp_CheckValid() const
	{
		if (!m_pFile)
			DvkThrowVirtualFS("File is not open");
	}

	void CVirtualFS::CFile::f_Close()
	{
		CFileInternal *pFile = m_pFile;
		// The handle is cleared before the release, so it is closed even if fp_ReleaseFileInternal
		// throws, and a second f_Close does nothing.
		m_pFile = nullptr;
		m_Position = 0;
		m_Link.f_Unlink();
		if (pFile)
			pFile->m_pFS->fp_ReleaseFileInternal(pFile);
	}
}
