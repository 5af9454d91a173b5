// The file system object: attaching to a container, the root header, cluster allocation with the free list and growth.
#include "dravinkel/file/source/VirtualFS.h"
#include "dravinkel/file/source/VirtualFSBytes.h"
#include "dravinkel/cryptography/source/MD5.h"
#include "dravinkel/time/source/Clock.h"

#include <exception>

namespace NDvk::NFile
{
	using namespace NPrivate;

	// Compares the shared prefix with memcmp, which orders bytes as unsigned. When the prefixes
	// are equal, the shorter text sorts first, so "ab" comes before "abc". Equal texts compare
	// false in both directions, which is the strict order the directory tree needs.
	bool CVirtualFS::CSortBytes::operator()(NStr::CStr const &_Left, NStr::CStr const &_Right) const
	{
		umint LeftLen = umint(_Left.f_GetLen());
		umint RightLen = umint(_Right.f_GetLen());
		int Result = std::memcmp(_Left.f_GetStr(), _Right.f_GetStr(), LeftLen < RightLen ? LeftLen : RightLen);
		return Result < 0 || (Result == 0 && LeftLen < RightLen);
	}

	// The prefix is hashed before the body. Up to version 258 it is the tag alone; from 259 it is
	// the tag, cluster and version, 16 bytes. A record copied to another cluster therefore fails
	// its check. Callers store the result in the record's first 16 bytes and hash the bytes after
	// them.
	CVirtualFS::CDigest CVirtualFS::fs_RecordDigest(std::uint32_t _Tag, std::uint64_t _Cluster, std::uint32_t _Version, void const *_pBody, umint _nBody)
	{
		NDataProcessing::CHash_MD5 Hash;
		std::uint8_t Prefix[16];
		fg_PutU32(Prefix, _Tag);
		umint nPrefix = 4;
		// Version 259 binds every record to its place and version; older containers hash the body alone.
		if (_Version > 258)
		{
			fg_PutU64(Prefix + 4, _Cluster);
			fg_PutU32(Prefix + 12, _Version);
			nPrefix = 16;
		}
		Hash.f_Update(Prefix, nPrefix);
		Hash.f_Update(_pBody, _nBody);
		CDigest Digest;
		Hash.f_Finish(Digest.m_Bytes);
		return Digest;
	}

	namespace
	{
		// Writes the eight fields as consecutive 64-bit values, 64 bytes in all. fp_ReadRootHeader
		// reads them back in the same order from header offset 24, and fs_HeaderDigest hashes them
		// after the tag.
		void fg_EncodeHeaderFields(CVirtualFS::CRootHeader const &_Header, std::uint8_t *_pOut)
		{
			fg_PutU64(_pOut + 0, _Header.m_ClusterSize);
			fg_PutU64(_pOut + 8, _Header.m_RootRecord);
			fg_PutU64(_pOut + 16, _Header.m_FirstFree);
			fg_PutU64(_pOut + 24, _Header.m_GrowCount);
			fg_PutU64(_pOut + 32, _Header.m_FreeCount);
			fg_PutU64(_pOut + 40, _Header.m_DirectoryCacheSize);
			fg_PutU64(_pOut + 48, _Header.m_ClusterCacheSize);
			fg_PutU64(_pOut + 56, _Header.m_LastDirectoryId);
		}

		// Runs _fWork and, when _bSwallow is set, drops any exception so that detaching can
		// continue with its remaining steps. Without _bSwallow the exception propagates to the
		// caller.
		template <typename tf_FWork>
		void fg_Run(bool _bSwallow, tf_FWork &&_fWork)
		{
			if (!_bSwallow)
				return _fWork();
			try
			{
				_fWork();
			}
			catch (...)
			{
			}
		}
	}

	// Hashes the header tag followed by the 64 field bytes, 68 bytes in all. The stored digest and
	// the version are not among the hashed bytes.
	CVirtualFS::CDigest CVirtualFS::fs_HeaderDigest(CRootHeader const &_Header)
	{
		std::uint8_t Body[68];
		fg_PutU32(Body, mc_Tag_Header);
		fg_EncodeHeaderFields(_Header, Body + 4);
		CDigest Digest;
		NDataProcessing::CHash_MD5 Hash;
		Hash.f_Update(Body, sizeof(Body));
		Hash.f_Finish(Digest.m_Bytes);
		return Digest;
	}

	CVirtualFS::CVirtualFS()
		: mp_ClusterCache(*this)
		, mp_DirectoryCache(*this)
	{
	}

	// Detaching with failures swallowed keeps the destructor from throwing.
	CVirtualFS::~CVirtualFS()
	{
		fp_Detach(true);
	}

	// Does nothing without a stream. Handles are closed first so their files write back before
	// anything is flushed. The flush is skipped after failed growth or an unverified header.
	// Directories are written before the deferred free records, and the cluster cache is cleared
	// last because the writes before it may go through it.
	void CVirtualFS::fp_Detach(bool _bSwallow)
	{
		if (!mp_pStream)
			return;
		fg_Run(_bSwallow, [&] { fp_CloseAllFiles(); });
		if (!mp_bFailed && mp_bUsable)
			fg_Run(_bSwallow, [&] { f_Flush(); });
		fg_Run(_bSwallow, [&] { mp_DirectoryCache.f_Clear(_bSwallow); });
		if (mp_bUsable)
			fg_Run(_bSwallow, [&] { fp_WriteUnwrittenFreeRecords(); });
		mp_ClusterCache.f_Clear(_bSwallow);
		// From here fp_CheckUsable throws until f_Open or f_Create attaches a stream again.
		mp_pStream = nullptr;
		mp_bUsable = false;
		mp_UnwrittenFirst = mp_UnwrittenEnd = 0;
		mp_bHeaderDirty = false;
	}

	// While the depth is nonzero, fp_WriteRootHeader only marks the header dirty.
	CVirtualFS::CHeaderBatch::CHeaderBatch(CVirtualFS &_FS) : mp_FS(_FS)
	{
		++_FS.mp_HeaderBatchDepth;
	}

	// A failed header write is lost here; callers that need to see the failure call f_End first.
	CVirtualFS::CHeaderBatch::~CHeaderBatch()
	{
		try
		{
			f_End();
		}
		catch (...)
		{
		}
	}

	// mp_bEnded keeps a later destructor from lowering the depth a second time. Only the outermost
	// batch writes, and only when the header changed and a stream is attached.
	void CVirtualFS::CHeaderBatch::f_End()
	{
		if (mp_bEnded)
			return;
		mp_bEnded = true;
		if (--mp_FS.mp_HeaderBatchDepth == 0 && mp_FS.mp_bHeaderDirty && mp_FS.mp_pStream)
			mp_FS.fp_WriteRootHeader();
	}

	// Writes the records the deferred clusters would have had, each pointing at the next cluster
	// and the last at 0. For the range 40..43 this writes 40→41, 41→42 and 42→0. Advancing
	// mp_UnwrittenFirst after each write means a throw leaves the clusters not yet written still
	// deferred.
	void CVirtualFS::fp_WriteUnwrittenFreeRecords()
	{
		for (std::uint64_t Cluster = mp_UnwrittenFirst; Cluster < mp_UnwrittenEnd; ++Cluster)
		{
			std::uint8_t Free[mc_FreeRecordSize];
			fg_PutU64(Free + 16, Cluster + 1 < mp_UnwrittenEnd ? Cluster + 1 : 0);
			CDigest Digest = fs_RecordDigest(mc_Tag_FreeCluster, Cluster, mp_Header.m_Version, Free + 16, 8);
			std::memcpy(Free, Digest.m_Bytes, 16);
			fp_WriteClusterBytes(Cluster, Free, sizeof(Free));
			mp_UnwrittenFirst = Cluster + 1;
		}
		mp_UnwrittenFirst = mp_UnwrittenEnd = 0;
	}

	// Each handle is detached and unlinked before its file is released, so every handle ends up
	// closed even when a write-back fails. Unlinking also ends the loop. Failures are collected
	// and reported as one exception after all handles are done.
	void CVirtualFS::fp_CloseAllFiles()
	{
		bool bFailed = false;
		while (CFile *pHandle = mp_Handles.f_GetFirst())
		{
			CFileInternal *pFile = pHandle->m_pFile;
			pHandle->m_pFile = nullptr;
			pHandle->m_Position = 0;
			CHandles::f_Unlink(*pHandle);
			if (!pFile)
				continue;
			try
			{
				fp_ReleaseFileInternal(pFile);
			}
			catch (...)
			{
				bFailed = true;
			}
		}
		if (bFailed)
			DvkThrowVirtualFS("Could not write back a file that was open");
	}

	// The two messages tell apart "no stream attached" and "a stream whose header did not verify".
	void CVirtualFS::fp_CheckUsable() const
	{
		if (!mp_pStream)
			DvkThrowVirtualFS("File system is not open");
		if (!mp_bUsable)
			DvkThrowVirtualFS("Root data corrupt");
	}

	// The header is laid out as the magic text in bytes 0..4, which is not checked here, the
	// version as three characters in bytes 5..7, the digest in 8..24 and the fields in 24..88. The
	// characters '1','0','3' give (1<<8)|(0<<4)|3 = 259.
	void CVirtualFS::fp_ReadRootHeader()
	{
		std::uint8_t Bytes[mc_HeaderSize];
		mp_pStream->f_SetPosition(0);
		try
		{
			mp_pStream->f_ConsumeBytes(Bytes, mc_HeaderSize);
		}
		catch (NException::CException const &)
		{
			// A stream that ends inside the header reads as a header whose digest cannot hold.
			std::memset(Bytes, 0, sizeof(Bytes));
			// Fields other than these three keep their previous values.
			mp_Header.m_Version = 0;
			mp_Header.m_Digest = CDigest();
			mp_Header.m_ClusterSize = 1;
			return;
		}
		mp_Header.m_Version = (std::uint32_t(std::uint8_t(Bytes[5] - '0')) << 8) | (std::uint32_t(std::uint8_t(Bytes[6] - '0')) << 4)
			| std::uint32_t(std::uint8_t(Bytes[7] - '0'));
		std::memcpy(mp_Header.m_Digest.m_Bytes, Bytes + 8, 16);
		std::uint8_t const *pFields = Bytes + 24;
		mp_Header.m_ClusterSize = fg_GetU64(pFields + 0);
		mp_Header.m_RootRecord = fg_GetU64(pFields + 8);
		mp_Header.m_FirstFree = fg_GetU64(pFields + 16);
		mp_Header.m_GrowCount = fg_GetU64(pFields + 24);
		mp_Header.m_FreeCount = fg_GetU64(pFields + 32);
		mp_Header.m_DirectoryCacheSize = fg_GetU64(pFields + 40);
		mp_Header.m_ClusterCacheSize = fg_GetU64(pFields + 48);
		mp_Header.m_LastDirectoryId = fg_GetU64(pFields + 56);
	}

	// Outside a batch, recomputes the digest from the current fields and rewrites all 88 bytes at
	// position 0. Version 259 is written as the characters '1','0','3'.
	void CVirtualFS::fp_WriteRootHeader()
	{
		if (mp_HeaderBatchDepth != 0)
		{
			mp_bHeaderDirty = true;
			return;
		}
		mp_bHeaderDirty = false;
		mp_Header.m_Digest = fs_HeaderDigest(mp_Header);
		std::uint8_t Bytes[mc_HeaderSize];
		std::memcpy(Bytes, "VRXFS", 5);
		Bytes[5] = std::uint8_t('0' + ((mp_Header.m_Version >> 8) & 0xF));
		Bytes[6] = std::uint8_t('0' + ((mp_Header.m_Version >> 4) & 0xF));
		Bytes[7] = std::uint8_t('0' + (mp_Header.m_Version & 0xF));
		std::memcpy(Bytes + 8, mp_Header.m_Digest.m_Bytes, 16);
		fg_EncodeHeaderFields(mp_Header, Bytes + 24);
		mp_pStream->f_SetPosition(0);
		mp_pStream->f_FeedBytes(Bytes, mc_HeaderSize);
	}

	void CVirtualFS::fp_AttachCaches()
	{
		// Chain entries are 8 bytes each, after a 40-byte chain header. With 4096-byte clusters,
		// one chain record holds (4096 - 40) / 8 = 507 entries.
		mp_EntriesPerChain = (mp_Header.m_ClusterSize - mc_ChainHeaderSize) / 8;
		mp_DirectoryCache.f_SetLimit(mp_Header.m_DirectoryCacheSize);
		mp_ClusterCache.f_SetLimit(mp_Header.m_ClusterCacheSize);
	}

	// Attaches to an existing container. On any refusal the stream stays attached but mp_bUsable
	// stays false, so later operations throw "Root data corrupt". The stream's cache is sized to
	// one cluster.
	void CVirtualFS::f_Open(NStream::CBinaryStreamDefault &_Stream)
	{
		fp_Detach(false);
		mp_pStream = &_Stream;
		fp_ReadRootHeader();
		if (!(fs_HeaderDigest(mp_Header) == mp_Header.m_Digest))
			DvkThrowVirtualFS("Root data corrupt");
		// A header can verify and still hold a cluster size that no engine writes; every position is divided by it.
		if (mp_Header.m_ClusterSize < mc_MinClusterSize || mp_Header.m_ClusterSize > mc_MaxClusterSize)
			DvkThrowVirtualFS("Root data corrupt");
		mp_pStream->f_SetCacheSize(mint(mp_Header.m_ClusterSize));
		fp_AttachCaches();
		mp_bUsable = true;
	}

	// Lays out cluster 0 as the header, 1 as the root's file record, 2 as its chain record and 3
	// as its directory data; clusters from 4 on go on the free list. The cluster size must divide
	// mc_GrowBytes: 4096 gives a grow count of 128, while 1000 is refused because 524 * 1000 !=
	// 524288.
	void CVirtualFS::f_Create(NStream::CBinaryStreamDefault &_Stream, std::uint64_t _ClusterSize)
	{
		fp_Detach(false);
		if (_ClusterSize < mc_MinClusterSize)
			DvkThrowVirtualFS("Cluster size have to be equal to or larger than 128 bytes");
		std::uint64_t GrowCount = mc_GrowBytes / _ClusterSize;
		if (GrowCount * _ClusterSize != mc_GrowBytes)
			DvkThrowVirtualFS("File system grow size has to be a multiple of the cluster size");

		mp_pStream = &_Stream;
		mp_pStream->f_SetCacheSize(mint(_ClusterSize));
		// Only the version survives from the current header: mc_Version on a fresh object,
		// otherwise the last container's.
		std::uint32_t Version = mp_Header.m_Version;
		mp_Header = CRootHeader();
		mp_Header.m_Version = Version;
		mp_Header.m_ClusterSize = _ClusterSize;
		mp_Header.m_RootRecord = 1;
		mp_Header.m_GrowCount = GrowCount;
		mp_Header.m_DirectoryCacheSize = 256;
		// Rounds up to whole clusters; with C = 4096 this is (4096 + 0x7FFFFF) / 4096 = 2048.
		mp_Header.m_ClusterCacheSize = (_ClusterSize + 0x7FFFFF) / _ClusterSize;
		fp_AttachCaches();

		std::uint64_t const C = _ClusterSize;
		// At least four clusters are needed for the fixed records. With a grow count of 128 the
		// container starts at 128 clusters, 124 of them free. Writing a zero into the last 4 bytes
		// sets the stream length.
		std::uint64_t nClusters = GrowCount > 4 ? GrowCount : 4;
		mp_pStream->f_SetPosition(mint(nClusters * C - 4));
		mp_pStream->f_FeedInteger<std::uint32_t>(0);

		// Root directory data: id 1, no entries, bound to the root's record cluster.
		mp_Header.m_LastDirectoryId = 1;
		std::uint8_t Directory[mc_DirectoryHeaderSize];
		fg_PutU64(Directory + 16, 1);
		fg_PutU32(Directory + 24, 0);
		CDigest Digest = fs_RecordDigest(mc_Tag_Directory, 1, Version, Directory + 16, mc_DirectoryHeaderSize - 16);
		std::memcpy(Directory, Digest.m_Bytes, 16);
		mp_pStream->f_SetPosition(mint(3 * C));
		mp_pStream->f_FeedBytes(Directory, sizeof(Directory));
		// The bytes just written, 28, become the root file's size.
		std::uint64_t DirectorySize = std::uint64_t(mp_pStream->f_GetPosition()) - 3 * C;

		mp_Header.m_FreeCount = nClusters - 4;
		// With exactly four clusters the free list is empty. A head of 0 means empty, because
		// cluster 0, the header, is never free.
		mp_Header.m_FirstFree = nClusters > 4 ? 4 : 0;
		for (std::uint64_t iCluster = 4; iCluster < nClusters; ++iCluster)
		{
			std::uint8_t Free[mc_FreeRecordSize];
			std::uint64_t Next = iCluster + 1 < nClusters ? iCluster + 1 : 0;
			fg_PutU64(Free + 16, Next);
			CDigest FreeDigest = fs_RecordDigest(mc_Tag_FreeCluster, iCluster, Version, Free + 16, 8);
			std::memcpy(Free, FreeDigest.m_Bytes, 16);
			mp_pStream->f_SetPosition(mint(iCluster * C));
			mp_pStream->f_FeedBytes(Free, sizeof(Free));
		}

		NTime::CTime Now = NTime::fg_GetClock().f_GetTime();
		// The record is the digest, then three times at offsets 16, 32 and 48, the size at 64, the
		// attributes at 72, the first chain cluster (2) at 80 and the parent (0) at 88.
		std::uint8_t Record[mc_FileRecordSize];
		fg_PutTime(Record + 16, Now);
		fg_PutTime(Record + 32, Now);
		fg_PutTime(Record + 48, Now);
		fg_PutU64(Record + 64, DirectorySize);
		fg_PutU64(Record + 72, mc_Attrib_Root);
		fg_PutU64(Record + 80, 2);
		fg_PutU64(Record + 88, 0);
		Digest = fs_RecordDigest(mc_Tag_FileRecord, 1, Version, Record + 16, mc_FileRecordSize - 16);
		std::memcpy(Record, Digest.m_Bytes, 16);
		mp_pStream->f_SetPosition(mint(C));
		mp_pStream->f_FeedBytes(Record, sizeof(Record));

		// The root's only chain record: next 0, first index 0, count 1, and one entry naming data
		// cluster 3. Its digest is bound to cluster 2, where it is written.
		std::uint8_t Chain[mc_ChainHeaderSize + 8];
		fg_PutU64(Chain + 16, 0);
		fg_PutU64(Chain + 24, 0);
		fg_PutU64(Chain + 32, 1);
		fg_PutU64(Chain + 40, 3);
		Digest = fs_RecordDigest(mc_Tag_ClusterChain, 2, Version, Chain + 16, sizeof(Chain) - 16);
		std::memcpy(Chain, Digest.m_Bytes, 16);
		mp_pStream->f_SetPosition(mint(2 * C));
		mp_pStream->f_FeedBytes(Chain, sizeof(Chain));

		// The header is written after every record, and the container becomes usable only once all
		// writes succeeded.
		fp_WriteRootHeader();
		mp_bUsable = true;
	}

	// Writes in this order: open files' records and chains, directories, deferred free records,
	// the header, dirty cached clusters, and finally the stream. Inside a batch the header is left
	// for the batch to write.
	void CVirtualFS::f_Flush()
	{
		fp_CheckUsable();
		// Open files keep their record and chain images in memory; a flush that left them out would leave sizes
		// and chains on disk that do not match the data already written back.
		for (auto Iterator = mp_OpenFiles.f_GetFirst(); Iterator; )
		{
			CFileInternal *pFile = Iterator;
			pFile->f_WriteBack();
			Iterator = fp_NextOpenFile(pFile);
		}
		mp_DirectoryCache.f_FlushAll();
		fp_WriteUnwrittenFreeRecords();
		if (mp_bHeaderDirty && mp_HeaderBatchDepth == 0)
			fp_WriteRootHeader();
		mp_ClusterCache.f_Flush();
		mp_pStream->f_Flush(false);
	}

	// Open files are keyed by record cluster, so the smallest key at or above the current one plus
	// one is the next file. Files at 5, 9 and 12 are visited in that order.
	CVirtualFS::CFileInternal *CVirtualFS::fp_NextOpenFile(CFileInternal *_pFile) const
	{
		return mp_OpenFiles.f_FindSmallestGreaterThanEqual(_pFile->m_RecordCluster + 1);
	}

	void CVirtualFS::f_SetLargeCaches()
	{
		fp_CheckUsable();
		mp_DirectoryCache.f_SetLimit(2048);
		std::uint64_t C = mp_Header.m_ClusterSize;
		// Rounds up to whole clusters: 64 MiB with C = 4096 gives 16384 clusters.
		std::uint64_t Limit = (C + 0x3FFFFFF) / C;
		mp_ClusterCache.f_SetLimit(Limit < 1 ? 1 : Limit);
	}

	// Takes the head of the free list, first growing the stream by G clusters when the list is
	// empty. For example, with a length of 128 clusters and G = 128, the stream grows to 256
	// clusters and clusters 128..255 become the unwritten free list, headed by 128. The bound
	// keeps (First + G) * C within the largest stream position.
	std::uint64_t CVirtualFS::fp_GetNewCluster()
	{
		std::uint64_t const C = mp_Header.m_ClusterSize;
		if (mp_Header.m_FreeCount == 0 && mp_Header.m_GrowCount != 0)
		{
			std::uint64_t const G = mp_Header.m_GrowCount;
			std::uint64_t First = std::uint64_t(mp_pStream->f_GetLength()) / C;
			if (First == 0 || First > (std::uint64_t(NStream::mc_MaxStreamPosition) / C) - G)
				DvkThrowVirtualFS("Out of space");
			// A free count of 0 leaves nothing unwritten; a header whose count disagreed with its list could.
			fp_WriteUnwrittenFreeRecords();
			try
			{
				mp_pStream->f_SetPosition(mint((First + G) * C - 4));
				mp_pStream->f_FeedInteger<std::uint32_t>(0);
			}
			catch (CExceptionFile const &)
			{
				// Marks the file system as failed so that detaching does not flush.
				mp_bFailed = 1;
				DvkThrowVirtualFS("Out of space");
			}
			// The new clusters form the whole free list, chained in ascending order; their records are written when
			// the container is flushed, unless they are taken first.
			mp_UnwrittenFirst = First;
			mp_UnwrittenEnd = First + G;
			mp_Header.m_FreeCount = G;
			mp_Header.m_FirstFree = First;
			fp_WriteRootHeader();
		}
		// A count of 0 with a list head would wrap the count: the header and the list disagree.
		if (mp_Header.m_FirstFree == 0 || mp_Header.m_FreeCount == 0)
			DvkThrowVirtualFS("Out of space");

		std::uint64_t Cluster = mp_Header.m_FirstFree;
		// A cluster at the start of the unwritten range has no record on disk, but its successor
		// is the next cluster number. Taking 128 from 128..256 makes 129 the head; taking 255
		// makes the head 0.
		if (Cluster == mp_UnwrittenFirst && mp_UnwrittenFirst < mp_UnwrittenEnd)
		{
			++mp_UnwrittenFirst;
			mp_Header.m_FirstFree = mp_UnwrittenFirst < mp_UnwrittenEnd ? mp_UnwrittenFirst : 0;
			--mp_Header.m_FreeCount;
			fp_WriteRootHeader();
			return Cluster;
		}
		std::uint64_t Next = 0;
		bool bValid = false;
		try
		{
			// Other free clusters are read through the cache, and their digest is checked against
			// this cluster and version before the next pointer is used. A failed read counts as a
			// checksum failure.
			CClusterCache::CEntry &Entry = mp_ClusterCache.f_GetCluster(Cluster);
			std::uint8_t const *pData = Entry.m_Data.f_GetArray();
			CDigest Stored;
			std::memcpy(Stored.m_Bytes, pData, 16);
			Next = fg_GetU64(pData + 16);
			bValid = fs_RecordDigest(mc_Tag_FreeCluster, Cluster, mp_Header.m_Version, pData + 16, 8) == Stored;
			mp_ClusterCache.f_ReleaseCluster(Entry);
		}
		catch (NException::CException const &)
		{
			bValid = false;
		}
		if (!bValid)
			DvkThrowVirtualFS("Free cluster record checksum failure");
		mp_Header.m_FirstFree = Next;
		--mp_Header.m_FreeCount;
		fp_WriteRootHeader();
		return Cluster;
	}

	// Pushes the cluster onto the front of the free list, its record pointing at the old head.
	void CVirtualFS::fp_FreeCluster(std::uint64_t _Cluster)
	{
		// Cluster 0 is the root header: a chain naming it must not get the header overwritten by a free record.
		if (_Cluster == 0)
			DvkThrowVirtualFS("Cluster chain error");
		std::uint8_t Free[mc_FreeRecordSize];
		fg_PutU64(Free + 16, mp_Header.m_FirstFree);
		CDigest Digest = fs_RecordDigest(mc_Tag_FreeCluster, _Cluster, mp_Header.m_Version, Free + 16, 8);
		std::memcpy(Free, Digest.m_Bytes, 16);
		fp_WriteClusterBytes(_Cluster, Free, sizeof(Free));
		mp_Header.m_FirstFree = _Cluster;
		++mp_Header.m_FreeCount;
		fp_WriteRootHeader();
	}

	// On the cached path the cached copy is updated and marked dirty, so it reaches disk when the
	// cache writes it back.
	void CVirtualFS::fp_WriteClusterBytes(std::uint64_t _Cluster, void const *_pData, umint _nBytes)
	{
		// A cluster the cache does not hold is not read in only to be written back at once: the stream takes the
		// record's bytes, and the rest of the cluster keeps what it held, as it would through the cache.
		if (!mp_ClusterCache.f_Find(_Cluster))
		{
			mp_pStream->f_SetPosition(mint(_Cluster * mp_Header.m_ClusterSize));
			mp_pStream->f_FeedBytes(_pData, _nBytes);
			mp_pStream->f_Flush(true);
			return;
		}
		CClusterCache::CEntry &Entry = mp_ClusterCache.f_GetCluster(_Cluster);
		std::memcpy(Entry.m_Data.f_GetArray(), _pData, _nBytes);
		Entry.m_bDirty = 1;
		mp_ClusterCache.f_ReleaseCluster(Entry);
	}

	// Only one object exists per record cluster; opening the same record again shares it and adds
	// a reference. A new object is loaded and verified before it enters the tree, so a failed load
	// leaves nothing behind.
	CVirtualFS::CFileInternal *CVirtualFS::fp_OpenFileInternal(std::uint64_t _RecordCluster)
	{
		if (CFileInternal *pFile = mp_OpenFiles.f_FindEqual(_RecordCluster))
		{
			++pFile->m_RefCount;
			return pFile;
		}
		CFileInternal *pFile = new CFileInternal(*this, _RecordCluster);
		try
		{
			pFile->f_Create(true);
		}
		catch (...)
		{
			delete pFile;
			throw;
		}
		pFile->m_RefCount = 1;
		mp_OpenFiles.f_Insert(*pFile);
		return pFile;
	}

	// If building the file fails, its record cluster returns to the free list before the exception
	// is rethrown. Nothing is on disk until the dirty record is first written back.
	CVirtualFS::CFileInternal *CVirtualFS::fp_CreateFile()
	{
		std::uint64_t Cluster = fp_GetNewCluster();
		CFileInternal *pFile = nullptr;
		try
		{
			pFile = new CFileInternal(*this, Cluster);
			pFile->f_Create(false);
			NTime::CTime Now = NTime::fg_GetClock().f_GetTime();
			pFile->m_Record.m_CreationTime = Now;
			pFile->m_Record.m_AccessTime = Now;
			pFile->m_Record.m_WriteTime = Now;
			pFile->m_bRecordDirty = 1;
			pFile->m_RefCount = 1;
		}
		catch (...)
		{
			delete pFile;
			fp_FreeCluster(Cluster);
			throw;
		}
		mp_OpenFiles.f_Insert(*pFile);
		return pFile;
	}

	// Only the last reference writes back. The file leaves the tree first, so a failed write-back
	// still destroys it, releasing pinned clusters without throwing. A failure while releasing
	// pinned clusters is held until the object is deleted, then rethrown.
	void CVirtualFS::fp_ReleaseFileInternal(CFileInternal *_pFile)
	{
		if (--_pFile->m_RefCount != 0)
			return;
		mp_OpenFiles.f_Remove(*_pFile);
		std::exception_ptr pError;
		try
		{
			_pFile->f_WriteBack();
		}
		catch (...)
		{
			_pFile->fp_ReleasePinned(false);
			delete _pFile;
			throw;
		}
		_pFile->m_bChainLoaded = 0;
		try
		{
			_pFile->fp_ReleasePinned(true);
		}
		catch (...)
		{
			pError = std::current_exception();
		}
		delete _pFile;
		if (pError)
			std::rethrow_exception(pError);
	}
}
