#pragma once
// A whole file system of directories and files kept inside one byte stream ("VRXFS" containers). The stream is
// divided into clusters; cluster 0 holds the root header, every other cluster is a file record, a cluster-chain
// record, a data cluster of one file or a member of the free list. Records carry MD5 digests bound to their cluster
// and the container version. Nothing here locks: one thread at a time uses a file system, its files and streams.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/container/source/AVLTree.h"
#include "dravinkel/container/source/LinkedList.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/stream/source/BinaryStream.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/time/source/Time.h"

#include <cstdint>
#include <cstring>

// Failures of the virtual file system: CExceptionFile with the source text the whole engine reports under.
#define DvkThrowVirtualFS(d_Message) \
	throw ::NDvk::NFile::CExceptionFile(DvkExceptionTypeName(CExceptionFile), "dravinkel/file/source/dravinkel_file_dravinkelfs", __LINE__, DvkFunctionName, d_Message)

namespace NDvk::NFile
{
	class CVirtualFS
	{
	public:
		static constexpr std::uint32_t mc_Version = 259;
		static constexpr std::uint64_t mc_Attrib_Directory = 0x1;
		static constexpr std::uint64_t mc_Attrib_Root = 0x11;
		static constexpr std::uint64_t mc_Attrib_ReadOnlyOnWrite = 0x40; // cleared when a file is opened for writing
		static constexpr std::uint64_t mc_SearchMask_Files = 0x20;

		static constexpr std::uint32_t mc_OpenFlag_Read = 0x4;
		static constexpr std::uint32_t mc_OpenFlag_Write = 0x8;
		static constexpr std::uint32_t mc_OpenFlag_DoNotCreate = 0x10;
		static constexpr std::uint32_t mc_OpenFlag_KeepContents = 0x20;
		static constexpr std::uint32_t mc_OpenFlag_DoNotOpenExisting = 0x40;

		static constexpr std::uint32_t mc_Tag_Header = 0xA042132F;
		static constexpr std::uint32_t mc_Tag_FileRecord = 0x54EB5A03;
		static constexpr std::uint32_t mc_Tag_ClusterChain = 0x8D8610E6;
		static constexpr std::uint32_t mc_Tag_Directory = 0x012F3862;
		static constexpr std::uint32_t mc_Tag_FreeCluster = 0x052E5468;

		static constexpr umint mc_HeaderSize = 88;
		static constexpr umint mc_FileRecordSize = 96;
		static constexpr umint mc_ChainHeaderSize = 40;
		static constexpr umint mc_FreeRecordSize = 24;
		static constexpr umint mc_DirectoryHeaderSize = 28;
		static constexpr std::uint64_t mc_GrowBytes = 524288;
		static constexpr std::uint64_t mc_MinClusterSize = 128;
		static constexpr std::uint64_t mc_MaxClusterSize = std::uint64_t(1) << 30;
		static constexpr umint mc_MaxPinned = 8;

		struct CDigest
		{
			std::uint8_t m_Bytes[16] = {};
			bool operator==(CDigest const &_Other) const = default;
		};

		struct CRootHeader
		{
			CDigest m_Digest;
			std::uint64_t m_ClusterSize = 0;
			std::uint64_t m_RootRecord = 0;
			std::uint64_t m_FirstFree = 0;
			std::uint64_t m_GrowCount = 0;
			std::uint64_t m_FreeCount = 0;
			std::uint64_t m_DirectoryCacheSize = 0;
			std::uint64_t m_ClusterCacheSize = 0;
			std::uint64_t m_LastDirectoryId = 0;
			std::uint32_t m_Version = mc_Version;
		};

		struct CFileRecord
		{
			CDigest m_Digest;
			NTime::CTime m_CreationTime;
			NTime::CTime m_AccessTime;
			NTime::CTime m_WriteTime;
			std::uint64_t m_Size = 0;
			std::uint64_t m_Attributes = 0;
			std::uint64_t m_FirstChain = 0;
			std::uint64_t m_ParentId = 0;
		};

		struct CClusterChainRecord
		{
			CDigest m_Digest;
			std::uint64_t m_Next = 0;
			std::uint64_t m_FirstIndex = 0;
			std::uint64_t m_Count = 0;
			NContainer::TCVector<std::uint64_t> m_Entries;
		};

		struct CFreeClusterRecord
		{
			CDigest m_Digest;
			std::uint64_t m_Next = 0;
		};

		// Byte-wise unsigned order of texts (a shorter prefix first): the key order of the directory cache.
		struct CSortBytes
		{
			bool operator()(NStr::CStr const &_Left, NStr::CStr const &_Right) const;
		};

		class CFileInternal;
		class CFile;

		// Whole clusters in memory with reference counts; a dirty cluster is written back on its last release.
		class CClusterCache
		{
		public:
			struct CEntry
			{
				std::uint64_t m_Cluster = 0;
				NContainer::TCVector<std::uint8_t> m_Data;
				NContainer::TCLinkedList<>::CLink m_ListLink;
				std::uint64_t m_RefCount = 0;
				std::uint32_t m_bDirty = 0;
				NContainer::CAVLLink m_TreeLink;
			};
			using CTree = NContainer::TCAVLTree<NContainer::TCAVLTreeMemberTraits<CEntry, &CEntry::m_TreeLink, &CEntry::m_Cluster>>;
			using CList = NContainer::TCLinkedList<CEntry, &CEntry::m_ListLink>;

			explicit CClusterCache(CVirtualFS &_FS) : mp_pFS(&_FS) {}
			~CClusterCache();

			// Finds or reads the cluster; one more reference.
			CEntry &f_GetCluster(std::uint64_t _Cluster);
			// One reference fewer; at 0 written back when dirty and kept for reuse.
			void f_ReleaseCluster(CEntry &_Entry);
			// Writes back every dirty referenced entry; they stay cached.
			void f_Flush();
			// Evicts least recently released entries while more than _Limit are cached.
			void f_SetLimit(std::uint64_t _Limit);
			// Writes back what is dirty (failures swallowed when _bSwallow) and frees every entry.
			void f_Clear(bool _bSwallow);

			std::uint64_t f_GetCount() const { return mp_nEntries; }
			std::uint64_t f_GetLimit() const { return mp_Limit; }
			CEntry *f_Find(std::uint64_t _Cluster) const { return mp_Tree.f_FindEqual(_Cluster); }

		private:
			void fp_WriteBack(CEntry &_Entry);
			void fp_Evict(CEntry &_Entry);

			CVirtualFS *mp_pFS;
			CTree mp_Tree;
			CList mp_LRU;
			CList mp_InUse;
			std::uint64_t mp_nEntries = 0;
			std::uint64_t mp_Limit = 1;
		};

		class CDirectory
		{
		public:
			struct CFile
			{
				std::uint64_t m_Cluster = 0;
				NStr::CStr m_Name;
			};

			// File-record cluster of the first entry named _Name, 0 when absent.
			std::uint64_t f_FindEntry(NStr::CStr const &_Name) const;
			void f_AddEntry(std::uint64_t _Cluster, NStr::CStr const &_Name);
			// Removes the first entry with that file-record cluster, closing the gap; false when there is none.
			bool f_RemoveEntry(std::uint64_t _Cluster);

			NStr::CStr m_Path;
			CDigest m_Digest;
			std::uint64_t m_DirectoryId = 0;
			NContainer::TCVector<CFile> m_Entries;
			std::uint64_t m_RecordCluster = 0;
			// The record clusters of the directories on the path, the root's first and this one's last: a directory
			// reached again on its own path is damaged data, refused before a walk can go round it for ever.
			NContainer::TCVector<std::uint64_t> m_PathClusters;
			NContainer::TCLinkedList<>::CLink m_ListLink;
			std::uint32_t m_bDirty = 0;
			std::uint64_t m_RefCount = 0;
			NContainer::CAVLLink m_TreeLink;
		};

		// Parsed directories by path, so that lookups walk memory instead of directory data.
		class CDirectoryCache
		{
		public:
			using CTree = NContainer::TCAVLTree<NContainer::TCAVLTreeMemberTraits<CDirectory, &CDirectory::m_TreeLink, &CDirectory::m_Path, CSortBytes>>;
			using CList = NContainer::TCLinkedList<CDirectory, &CDirectory::m_ListLink>;

			explicit CDirectoryCache(CVirtualFS &_FS) : mp_pFS(&_FS) {}
			~CDirectoryCache();

			// The deepest existing directory on _Path ("" is the root), referenced.
			CDirectory *f_GetDeepest(NStr::CStr const &_Path);
			// The directory at exactly _Path, referenced, or null.
			CDirectory *f_GetDirectory(NStr::CStr const &_Path);
			// The directory at _Path, creating missing components; null when a file is in the way.
			CDirectory *f_GetOrCreateDirectory(NStr::CStr const &_Path);
			// One reference fewer; at 0 written when dirty.
			void f_Release(CDirectory *_pDirectory);
			// Writes a dirty directory's data into its file.
			void f_Flush(CDirectory &_Directory);
			// Writes every dirty cached directory.
			void f_FlushAll();
			// Takes an unreferenced directory out of the cache and destroys it.
			void f_Remove(CDirectory *_pDirectory);
			// Writes every dirty directory, then destroys every cached one (failures swallowed when _bSwallow).
			void f_Clear(bool _bSwallow);
			// Destroys least recently released directories while more than _Limit are cached.
			void f_SetLimit(std::uint64_t _Limit);
			// Gives the cached directory at _From and every cached one below it the path under _To, whose parent
			// directory is _NewParent.
			void f_Rename(NStr::CStr const &_From, NStr::CStr const &_To, CDirectory const &_NewParent);

			CDirectory *f_Find(NStr::CStr const &_Path) const { return mp_Tree.f_FindEqual(_Path); }
			std::uint64_t f_GetCount() const { return mp_nDirectories; }

		private:
			// Loads the directory whose record is at _RecordCluster as the entry at _Path of _pParent (null for the
			// root); null when the record is not a directory. Data that cannot be read whole is refused.
			CDirectory *fp_Load(std::uint64_t _RecordCluster, NStr::CStr const &_Path, CDirectory const *_pParent);
			void fp_Destroy(CDirectory *_pDirectory);
			void fp_Trim(CDirectory *_pKeep);

			CVirtualFS *mp_pFS;
			CTree mp_Tree;
			CList mp_LRU;
			CList mp_InUse;
			std::uint64_t mp_nDirectories = 0;
			std::uint64_t mp_Limit = 256;
		};

		// One file or directory in use: its record, the chain record in memory and a few pinned data clusters.
		class CFileInternal
		{
		public:
			CFileInternal(CVirtualFS &_FS, std::uint64_t _RecordCluster);
			~CFileInternal();

			// Sizes the chain image; with _bLoad reads and verifies the file record.
			void f_Create(bool _bLoad);

			// Copies _nBytes bytes at _Position; "Read would read past end of file" beyond the size.
			void f_Read(void *_pDestination, std::uint64_t _Position, std::uint64_t _nBytes);
			// Copies bytes into the file at _Position, growing it.
			void f_Write(void const *_pSource, std::uint64_t _Position, std::uint64_t _nBytes);
			// Shortens (freeing clusters) or lengthens the file.
			void f_SetLength(std::uint64_t _Length);
			// Maps a byte position to its data cluster, allocating as needed; the position becomes the offset within it.
			std::uint64_t f_GetDataCluster(std::uint64_t &io_Position);
			// Makes the chain record at _Cluster the current chain image; _ExpectedFirst is the file-cluster index it
			// must start at.
			void f_ReadClusterChain(std::uint64_t _Cluster, std::uint64_t _ExpectedFirst);
			// Gives every cluster of the file, its record included, to the free list.
			void f_FreeAllClusters();
			// Writes back the chain image and the file record when dirty.
			void f_WriteBack();
			// Marks the chain image not loaded (after writing it back), so the next access starts at the first record.
			void f_UnloadChain();

			std::uint64_t f_GetSize() const { return m_Record.m_Size; }
			std::uint64_t f_GetRecordCluster() const { return m_RecordCluster; }

			CVirtualFS *m_pFS;
			std::uint64_t m_RefCount = 0;
			std::uint64_t m_RecordCluster;
			CFileRecord m_Record;
			CClusterChainRecord m_Chain;
			std::uint64_t m_ChainCluster = 0;
			std::uint32_t m_bChainLoaded = 0;
			std::uint32_t m_bChainDirty = 0;
			std::uint32_t m_bRecordDirty = 0;
			std::uint32_t m_bWriteBackFailed = 0;
			NContainer::CAVLLink m_TreeLink;

		private:
			friend class CVirtualFS;
			struct CPinned
			{
				CClusterCache::CEntry *m_pEntry;
				std::uint64_t m_Base;
			};

			CClusterCache::CEntry &fp_GetDataClusterCached(std::uint64_t &io_Position);
			// Whole clusters the cache does not hold move between the file and the stream directly, a run in one piece:
			// from _Position on (a cluster start), within _nBytes, the clusters that lie one after another in the stream
			// are mapped (allocating as needed) and the stream is set to the first. Returns the run's bytes, 0 when
			// _Position is inside a cluster, less than a cluster remains or the first cluster is cached.
			std::uint64_t fp_SeekUncachedRun(std::uint64_t _Position, std::uint64_t _nBytes);
			// Walks _nBytes bytes from _Position in pieces: uncached runs (the stream set to their start) go to
			// _fRun(done, length), pieces of cached clusters to _fCluster(entry, offset in it, done, length).
			template <typename t_FRun, typename t_FCluster>
			void fp_ForEachPiece(std::uint64_t _Position, std::uint64_t _nBytes, t_FRun &&_fRun, t_FCluster &&_fCluster);
			void fp_WriteClusterChain();
			void fp_WriteFileRecord();
			void fp_EmptyChainImage();
			std::uint64_t fp_NewChainRecord();
			// Releases every pinned cluster; with _bThrow the first failed write-back is rethrown.
			void fp_ReleasePinned(bool _bThrow);

			CPinned mp_Pinned[mc_MaxPinned]; // most recently used first
			umint mp_nPinned = 0;
		};

		// A handle on an open file.
		class CFile
		{
		public:
			CFile() = default;
			CFile(CFile const &) = delete;
			CFile &operator=(CFile const &) = delete;
			~CFile();

			// Throws "File is not open" when the handle holds no file.
			void fp_CheckValid() const;
			// Releases the file; closing a closed handle does nothing.
			void f_Close();
			bool f_IsOpen() const { return m_pFile != nullptr; }
			CFileInternal *f_GetInternal() const { return m_pFile; }

			CFileInternal *m_pFile = nullptr;
			std::uint64_t m_Position = 0;
			NContainer::TCLinkedList<>::CLink m_Link;
		};

		// Allocations and releases made inside one operation rewrite the root header once, when the outermost batch
		// ends, instead of once each.
		class CHeaderBatch
		{
		public:
			explicit CHeaderBatch(CVirtualFS &_FS);
			CHeaderBatch(CHeaderBatch const &) = delete;
			CHeaderBatch &operator=(CHeaderBatch const &) = delete;
			// Writes the header when this was the outermost batch and it changed; failures are swallowed.
			~CHeaderBatch();
			// The same, reporting a failed write.
			void f_End();

		private:
			CVirtualFS &mp_FS;
			bool mp_bEnded = false;
		};

		CVirtualFS();
		CVirtualFS(CVirtualFS const &) = delete;
		CVirtualFS &operator=(CVirtualFS const &) = delete;
		// Closes every handle, flushes (unless growth failed) and writes back what the caches hold.
		~CVirtualFS();

		// Attaches to an existing container in _Stream (borrowed; it must outlive the attachment).
		void f_Open(NStream::CBinaryStreamDefault &_Stream);
		// Formats the empty _Stream as a new container with clusters of _ClusterSize bytes and attaches to it.
		void f_Create(NStream::CBinaryStreamDefault &_Stream, std::uint64_t _ClusterSize);
		// Writes every dirty record, directory and cluster and flushes the stream.
		void f_Flush();
		// Raises the cache limits to 2048 directories and 64 MiB of clusters.
		void f_SetLargeCaches();

		// Path operations. Paths are relative to the root, "/"-separated, without leading or trailing "/".
		// Opens _Path into _File with the open flags (0x8 write, 0x10 do not create, 0x20 keep contents, 0x40 do not
		// open existing); the handle is closed first and then tracked by this file system.
		void f_OpenFile(CFile &_File, NStr::CStr const &_Path, std::uint32_t _Flags);
		// Deletes a file that nobody holds, or an empty directory.
		void f_DeleteFile(NStr::CStr const &_Path);
		// Moves an entry (a directory with everything below it) into an existing directory.
		void f_RenameFile(NStr::CStr const &_Source, NStr::CStr const &_Destination);
		// Creates a directory with its missing parents; an existing directory is accepted.
		void f_CreateDirectory(NStr::CStr const &_Path);
		// The names of a directory's entries in directory order ("" is the root).
		void f_EnumFiles(NStr::CStr const &_Path, NContainer::TCVector<NStr::CStr> &o_Names);
		// Full paths of the entries matching the last component's wildcard pattern and the search mask (0x20 also
		// stands for every file), optionally descending into matching directories.
		void f_FindFiles(NContainer::TCVector<NStr::CStr> &o_Paths, NStr::CStr const &_Path, std::uint64_t _Mask, bool _bRecursive);
		bool f_Exists(NStr::CStr const &_Path);
		bool f_FileExists(NStr::CStr const &_Path, std::uint64_t _Mask);
		std::uint64_t f_GetAttributes(NStr::CStr const &_Path);
		// Stores every bit but the directory bit, which keeps its value.
		void f_SetAttributes(NStr::CStr const &_Path, std::uint64_t _Attributes);
		NTime::CTime f_GetCreationTime(NStr::CStr const &_Path);
		NTime::CTime f_GetAccessTime(NStr::CStr const &_Path);
		NTime::CTime f_GetWriteTime(NStr::CStr const &_Path);
		void f_SetCreationTime(NStr::CStr const &_Path, NTime::CTime const &_Time);
		void f_SetAccessTime(NStr::CStr const &_Path, NTime::CTime const &_Time);
		void f_SetWriteTime(NStr::CStr const &_Path, NTime::CTime const &_Time);
		// Reads a whole file; false on any file failure.
		bool f_ReadFileToVector(NStr::CStr const &_Path, NContainer::TCVector<std::uint8_t> &o_Data);

		// Case-insensitive wildcard match of "*" and "?" without backtracking.
		static bool fs_MatchWildcard(NStr::CStr const &_Name, NStr::CStr const &_Pattern);

		CRootHeader const &f_GetRootHeader() const { return mp_Header; }
		std::uint64_t f_GetEntriesPerChain() const { return mp_EntriesPerChain; }
		bool f_HasFailed() const { return mp_bFailed != 0; }
		// Where the container lives (a file path), named by the errors that concern the container as a whole.
		void f_SetContainerName(NStr::CStr const &_Name) { mp_ContainerName = _Name; }
		NStr::CStr const &f_GetContainerName() const { return mp_ContainerName; }
		CClusterCache &f_GetClusterCache() { return mp_ClusterCache; }
		CDirectoryCache &f_GetDirectoryCache() { return mp_DirectoryCache; }
		NStream::CBinaryStreamDefault *f_GetStream() const { return mp_pStream; }

		// Record digests: tag, and from version 259 on the record's own cluster and the version, then the body.
		static CDigest fs_RecordDigest(std::uint32_t _Tag, std::uint64_t _Cluster, std::uint32_t _Version, void const *_pBody, umint _nBody);
		static CDigest fs_HeaderDigest(CRootHeader const &_Header);

		// Engine internals, public for the caches, files and streams of this file system.
		std::uint64_t fp_GetNewCluster();
		void fp_FreeCluster(std::uint64_t _Cluster);
		void fp_WriteRootHeader();
		CFileInternal *fp_OpenFileInternal(std::uint64_t _RecordCluster);
		CFileInternal *fp_CreateFile();
		void fp_ReleaseFileInternal(CFileInternal *_pFile);
		void fp_CheckPath(NStr::CStr const &_Path, bool _bEmptyAllowed);
		CFileInternal *fp_FindFileRecord(NStr::CStr const &_Path, bool _bCreate, bool _bUnlink);
		void fp_CloseAllFiles();
		// Writes _nBytes at the start of the cluster through the cluster cache.
		void fp_WriteClusterBytes(std::uint64_t _Cluster, void const *_pData, umint _nBytes);

	protected:
		// For owners of the stream that die before this base: releases open files, flushes unless growth failed,
		// writes back and empties the caches and forgets the stream. Failures are swallowed.
		void fp_DetachStream()
		{
			fp_Detach(true);
		}

	private:
		using COpenFiles = NContainer::TCAVLTree<NContainer::TCAVLTreeMemberTraits<CFileInternal, &CFileInternal::m_TreeLink, &CFileInternal::m_RecordCluster>>;
		using CHandles = NContainer::TCLinkedList<CFile, &CFile::m_Link>;

		void fp_Detach(bool _bSwallow);
		void fp_CheckUsable() const;
		CFileInternal *fp_NextOpenFile(CFileInternal *_pFile) const;
		void fp_ReadRootHeader();
		void fp_AttachCaches();
		void fp_WriteUnwrittenFreeRecords();
		void fp_FindFiles(NContainer::TCVector<NStr::CStr> &o_Paths, NStr::CStr const &_Directory, NStr::CStr const &_Pattern, std::uint64_t _Mask, bool _bRecursive);
		template <typename tf_FAccess>
		auto fp_WithRecord(NStr::CStr const &_Path, tf_FAccess &&_fAccess);

		NStream::CBinaryStreamDefault *mp_pStream = nullptr;
		CRootHeader mp_Header;
		std::uint64_t mp_EntriesPerChain = 0;
		std::uint32_t mp_bFailed = 0;
		bool mp_bUsable = false; // the header verified; the engine may use it
		std::uint32_t mp_HeaderBatchDepth = 0;
		bool mp_bHeaderDirty = false; // changed inside a batch, not yet written
		// Clusters added by the last growth that are still free, in ascending order: the tail of the free list. Their
		// free records exist only here until a flush or detach writes them, so that a cluster taken right after
		// growing costs no record write, read and digest check.
		std::uint64_t mp_UnwrittenFirst = 0;
		std::uint64_t mp_UnwrittenEnd = 0;
		NContainer::TCVector<std::uint8_t> mp_RecordBytes; // a chain record's bytes while it is written
		NStr::CStr mp_ContainerName;
		CClusterCache mp_ClusterCache;
		CDirectoryCache mp_DirectoryCache;
		COpenFiles mp_OpenFiles;
		CHandles mp_Handles;

		friend class CFileInternal;
	};
}
