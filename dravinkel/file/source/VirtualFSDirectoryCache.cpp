// The directory cache: parsed directories by path, written back into their files when dirty.
#include "dravinkel/file/source/VirtualFS.h"
#include "dravinkel/file/source/VirtualFSBytes.h"
#include "dravinkel/file/source/VirtualFSStream.h"

namespace NDvk::NFile
{
	using namespace NPrivate;

	namespace
	{
		// Compares the lengths first and then the raw bytes, so the match is exact and
		// case-sensitive. Entry lookups and path checks use it.
		bool fg_BytesEqual(NStr::CStr const &_Left, NStr::CStr const &_Right)
		{
			mint Length = _Left.f_GetLen();
			return Length == _Right.f_GetLen() && std::memcmp(_Left.f_GetStr(), _Right.f_GetStr(), umint(Length)) == 0;
		}

		// True when _Text begins with the exact bytes of _Prefix. An empty prefix matches any
		// text.
		bool fg_StartsWith(NStr::CStr const &_Text, NStr::CStr const &_Prefix)
		{
			mint Length = _Prefix.f_GetLen();
			return _Text.f_GetLen() >= Length && std::memcmp(_Text.f_GetStr(), _Prefix.f_GetStr(), umint(Length)) == 0;
		}

		// Encodes one code point as one to four UTF-8 bytes. Values beyond U+10FFFF and lone
		// surrogates D800-DFFF are first replaced by U+FFFD, so the output is always well-formed.
		// For example, 0xE9 gives 0xC0|3 = C3 and 0x80|0x29 = A9.
		void fg_AppendUTF8(NContainer::TCVector<char> &o_Text, std::uint32_t _CodePoint)
		{
			if (_CodePoint > 0x10FFFF || (_CodePoint >= 0xD800 && _CodePoint <= 0xDFFF))
				_CodePoint = 0xFFFD;
			if (_CodePoint < 0x80)
				o_Text.f_Insert(char(_CodePoint));
			else if (_CodePoint < 0x800)
			{
				o_Text.f_Insert(char(0xC0 | (_CodePoint >> 6)));
				o_Text.f_Insert(char(0x80 | (_CodePoint & 0x3F)));
			}
			else if (_CodePoint < 0x10000)
			{
				o_Text.f_Insert(char(0xE0 | (_CodePoint >> 12)));
				o_Text.f_Insert(char(0x80 | ((_CodePoint >> 6) & 0x3F)));
				o_Text.f_Insert(char(0x80 | (_CodePoint & 0x3F)));
			}
			else
			{
				o_Text.f_Insert(char(0xF0 | (_CodePoint >> 18)));
				o_Text.f_Insert(char(0x80 | ((_CodePoint >> 12) & 0x3F)));
				o_Text.f_Insert(char(0x80 | ((_CodePoint >> 6) & 0x3F)));
				o_Text.f_Insert(char(0x80 | (_CodePoint & 0x3F)));
			}
		}

		// One entry name in the stored string form: name word (length in units, text kind in bits 30-31), unit size,
		// the units. Names are kept as UTF-8.
		NStr::CStr fg_ReadName(NStream::CBinaryStreamDefault &_Stream, std::uint64_t _BytesLeft)
		{
			std::uint32_t Word = _Stream.f_ConsumeInteger<std::uint32_t>();
			std::uint32_t UnitSize = _Stream.f_ConsumeInteger<std::uint32_t>();
			// Masked to 30 bits, so with UnitSize at most 4 the byte count nUnits * UnitSize stays
			// below 2^32, and the check against _BytesLeft cannot overflow.
			std::uint64_t nUnits = Word & 0x3FFFFFFF;
			std::uint32_t Kind = Word >> 30;
			if (UnitSize != 1 && UnitSize != 2 && UnitSize != 4)
				DvkThrowVirtualFS("Directory data corrupt");
			// A damaged length must not make room for more than the directory holds.
			if (nUnits * UnitSize > _BytesLeft)
				DvkThrowVirtualFS("Directory data corrupt");
			NContainer::TCVector<std::uint8_t> Units;
			Units.f_SetLen(mint(nUnits * UnitSize));
			// An empty name reads no bytes and yields an empty string.
			if (nUnits)
				_Stream.f_ConsumeBytes(Units.f_GetArray(), umint(nUnits * UnitSize));
			NContainer::TCVector<char> Text;
			std::uint8_t const *pUnits = Units.f_GetArray();
			if (UnitSize == 1)
			{
				for (std::uint64_t i = 0; i < nUnits; ++i)
				{
					// Single-byte units of kind 2 or 3 are copied byte for byte, so names written
					// by f_Flush (bit 31 set, kind 2) come back unchanged. With kind 0 or 1, bytes
					// from 0x80 up are taken as code points U+0080-U+00FF and widened to two UTF-8
					// bytes.
					if (Kind >= 2 || pUnits[i] < 0x80)
						Text.f_Insert(char(pUnits[i]));
					else
						fg_AppendUTF8(Text, pUnits[i]);
				}
			}
			else if (UnitSize == 2)
			{
				for (std::uint64_t i = 0; i < nUnits; ++i)
				{
					std::uint32_t Unit = std::uint32_t(pUnits[2 * i]) | (std::uint32_t(pUnits[2 * i + 1]) << 8);
					// A high surrogate followed by a low one combines into one code point: D83D
					// DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The i + 1 < nUnits test
					// keeps the read of the low unit inside the buffer. An unpaired surrogate
					// reaches fg_AppendUTF8 and becomes U+FFFD.
					if (Unit >= 0xD800 && Unit < 0xDC00 && i + 1 < nUnits)
					{
						std::uint32_t Low = std::uint32_t(pUnits[2 * i + 2]) | (std::uint32_t(pUnits[2 * i + 3]) << 8);
						if (Low >= 0xDC00 && Low < 0xE000)
						{
							Unit = 0x10000 + ((Unit - 0xD800) << 10) + (Low - 0xDC00);
							++i;
						}
					}
					fg_AppendUTF8(Text, Unit);
				}
			}
			else
			{
				// Four-byte units are read little-endian and taken as code points directly.
				// Out-of-range values become U+FFFD.
				for (std::uint64_t i = 0; i < nUnits; ++i)
					fg_AppendUTF8(Text, fg_GetU32(pUnits + 4 * i));
			}
			// Names are texts: a zero byte would cut the name and make it match another.
			for (char Character : Text)
			{
				if (Character == 0)
					DvkThrowVirtualFS("Directory data corrupt");
			}
			NStr::CStr Name;
			if (Text.f_GetLen())
				Name.f_AddStr(Text.f_GetArray(), Text.f_GetLen());
			return Name;
		}
	}

	// Linear search by exact bytes. Returns the entry's record cluster, or 0 when no entry has the
	// name. Cluster 0 holds the root header, so callers read 0 as absent.
	std::uint64_t CVirtualFS::CDirectory::f_FindEntry(NStr::CStr const &_Name) const
	{
		for (CFile const &Entry : m_Entries)
		{
			if (fg_BytesEqual(Entry.m_Name, _Name))
				return Entry.m_Cluster;
		}
		return 0;
	}

	// Appends without checking for a duplicate name and without marking the directory dirty.
	// f_GetOrCreateDirectory checks with f_FindEntry before it adds and sets m_bDirty itself.
	void CVirtualFS::CDirectory::f_AddEntry(std::uint64_t _Cluster, NStr::CStr const &_Name)
	{
		CFile Entry;
		Entry.m_Cluster = _Cluster;
		Entry.m_Name = _Name;
		m_Entries.f_Insert(std::move(Entry));
	}

	// Removes only the first entry naming _Cluster and reports whether it found one. The directory
	// is not marked dirty here.
	bool CVirtualFS::CDirectory::f_RemoveEntry(std::uint64_t _Cluster)
	{
		for (mint i = 0; i < m_Entries.f_GetLen(); ++i)
		{
			if (m_Entries[i].m_Cluster == _Cluster)
			{
				m_Entries.f_Remove(i, 1);
				return true;
			}
		}
		return false;
	}

	CVirtualFS::CDirectoryCache::~CDirectoryCache()
	{
		f_Clear(true);
	}

	// Parses the directory whose file record is at _RecordCluster and caches it unreferenced at
	// the front of the LRU list. Returns null when the record is not a directory. Rejecting a
	// cluster already on the parent's path stops a directory that lists its own ancestor from
	// sending lookups round forever.
	CVirtualFS::CDirectory *CVirtualFS::CDirectoryCache::fp_Load(std::uint64_t _RecordCluster, NStr::CStr const &_Path, CDirectory const *_pParent)
	{
		if (_pParent)
		{
			for (std::uint64_t Cluster : _pParent->m_PathClusters)
			{
				if (Cluster == _RecordCluster)
					DvkThrowVirtualFS("Directory data corrupt");
			}
		}
		CFileInternal *pFile = mp_pFS->fp_OpenFileInternal(_RecordCluster);
		if (!(pFile->m_Record.m_Attributes & mc_Attrib_Directory))
		{
			mp_pFS->fp_ReleaseFileInternal(pFile);
			return nullptr;
		}
		CDirectory *pDirectory = new CDirectory;
		try
		{
			pDirectory->m_Path = _Path;
			pDirectory->m_RecordCluster = _RecordCluster;
			if (_pParent)
				pDirectory->m_PathClusters = _pParent->m_PathClusters;
			// m_PathClusters holds the record clusters from the root at index 0 down to this
			// directory. f_Rename relies on that depth order.
			pDirectory->m_PathClusters.f_Insert(_RecordCluster);
			CBinaryStreamFileInternal Stream(*pFile);
			// Stored layout: a 16-byte digest, a 64-bit directory id, a 32-bit entry count, then
			// for each entry a 64-bit record cluster and a name.
			Stream.f_ConsumeBytes(pDirectory->m_Digest.m_Bytes, 16);
			pDirectory->m_DirectoryId = Stream.f_ConsumeInteger<std::uint64_t>();
			std::uint32_t nEntries = Stream.f_ConsumeInteger<std::uint32_t>();
			std::uint64_t Size = pFile->f_GetSize();
			// A count larger than the data can hold is damage: taken as read, the next write of the directory would
			// keep only the entries read and orphan every other one.
			if (nEntries > (Size - mc_DirectoryHeaderSize) / 12)
				DvkThrowVirtualFS("Directory data corrupt");
			for (std::uint32_t i = 0; i < nEntries; ++i)
			{
				CDirectory::CFile Entry;
				Entry.m_Cluster = Stream.f_ConsumeInteger<std::uint64_t>();
				// Passes the bytes left in the file, so a damaged name length cannot reach past
				// the directory's data.
				Entry.m_Name = fg_ReadName(Stream, Size - std::uint64_t(Stream.f_GetPosition()));
				pDirectory->m_Entries.f_Insert(std::move(Entry));
			}
			mp_pFS->fp_ReleaseFileInternal(pFile);
			// Cleared after the release so the catch below does not release the file a second
			// time.
			pFile = nullptr;
		}
		catch (...)
		{
			delete pDirectory;
			if (pFile)
				mp_pFS->fp_ReleaseFileInternal(pFile);
			throw;
		}
		// f_Insert fails when a directory with this path is already cached. The fresh copy is
		// dropped and the cached one is returned.
		if (!mp_Tree.f_Insert(*pDirectory))
		{
			CDirectory *pCached = mp_Tree.f_FindEqual(_Path);
			delete pDirectory;
			return pCached;
		}
		++mp_nDirectories;
		mp_LRU.f_InsertFirst(*pDirectory);
		return pDirectory;
	}

	// Returns the directory deepest along _Path, with a reference the caller drops through
	// f_Release. First it strips trailing components until a cached prefix is found, falling back
	// to loading the root. Then it resolves the remaining components one at a time from each
	// directory's entries. For "a/b/c" with only "a" cached, it tries "a/b/c" and "a/b", finds
	// "a", then looks up "b" and "c". It stops at the first missing name or non-directory.
	CVirtualFS::CDirectory *CVirtualFS::CDirectoryCache::f_GetDeepest(NStr::CStr const &_Path)
	{
		CDirectory *pDirectory = nullptr;
		NStr::CStr Lookup = _Path;
		for (;;)
		{
			pDirectory = mp_Tree.f_FindEqual(Lookup);
			if (pDirectory || Lookup.f_GetLen() == 0)
				break;
			char const *pText = Lookup.f_GetStr();
			mint Cut = Lookup.f_GetLen();
			while (Cut > 0 && pText[Cut - 1] != '/')
				--Cut;
			// Cuts at the last '/': "a/b/c" becomes "a/b", and a path without '/' becomes the
			// empty root path.
			Lookup = Cut > 0 ? Lookup.f_Left(Cut - 1) : NStr::CStr();
		}
		if (!pDirectory)
		{
			pDirectory = fp_Load(mp_pFS->mp_Header.m_RootRecord, NStr::CStr(), nullptr);
			if (!pDirectory)
				DvkThrowVirtualFS("Root data corrupt");
		}
		mint Length = _Path.f_GetLen();
		char const *pPath = _Path.f_GetStr();
		// Skips the found directory's path and its '/' separator. The root's path is empty, so
		// nothing is skipped there.
		mint Position = pDirectory->m_Path.f_GetLen();
		if (Position > 0)
			++Position;
		while (Position < Length)
		{
			mint End = Position;
			while (End < Length && pPath[End] != '/')
				++End;
			NStr::CStr Name;
			Name.f_AddStr(pPath + Position, End - Position);
			std::uint64_t Cluster = pDirectory->f_FindEntry(Name);
			if (!Cluster)
				break;
			CDirectory *pChild = fp_Load(Cluster, _Path.f_Left(End), pDirectory);
			if (!pChild)
				break;
			pDirectory = pChild;
			Position = End + 1;
		}
		// fp_Trim only destroys directories taken from the end of the LRU list, and f_Release
		// returns a directory there only at its last release.
		++pDirectory->m_RefCount;
		mp_InUse.f_InsertFirst(*pDirectory);
		return pDirectory;
	}

	// Returns the directory at exactly _Path with a reference, or null when a component is missing
	// or is not a directory.
	CVirtualFS::CDirectory *CVirtualFS::CDirectoryCache::f_GetDirectory(NStr::CStr const &_Path)
	{
		CDirectory *pDirectory = f_GetDeepest(_Path);
		if (!fg_BytesEqual(pDirectory->m_Path, _Path))
		{
			f_Release(pDirectory);
			return nullptr;
		}
		return pDirectory;
	}

	// Creates each missing component of _Path as a new directory and returns the last one with a
	// reference. Returns null when a missing component's name already exists as a non-directory
	// entry, because f_GetDeepest stopped at that entry.
	CVirtualFS::CDirectory *CVirtualFS::CDirectoryCache::f_GetOrCreateDirectory(NStr::CStr const &_Path)
	{
		CDirectory *pDirectory = f_GetDeepest(_Path);
		mint Length = _Path.f_GetLen();
		char const *pPath = _Path.f_GetStr();
		try
		{
			while (pDirectory->m_Path.f_GetLen() < Length)
			{
				mint Position = pDirectory->m_Path.f_GetLen();
				if (Position > 0)
					++Position;
				mint End = Position;
				while (End < Length && pPath[End] != '/')
					++End;
				NStr::CStr Name;
				Name.f_AddStr(pPath + Position, End - Position);
				if (pDirectory->f_FindEntry(Name))
				{
					f_Release(pDirectory);
					return nullptr;
				}
				CFileInternal *pFile = mp_pFS->fp_CreateFile();
				CDirectory *pNew = nullptr;
				try
				{
					// Each new directory gets a fresh file record marked as a directory, whose
					// parent id is the current directory's id.
					pFile->m_Record.m_Attributes = mc_Attrib_Directory;
					pFile->m_Record.m_ParentId = pDirectory->m_DirectoryId;
					pFile->m_bRecordDirty = 1;
					pNew = new CDirectory;
					pNew->m_Path = _Path.f_Left(End);
					pNew->m_RecordCluster = pFile->m_RecordCluster;
					pNew->m_PathClusters = pDirectory->m_PathClusters;
					pNew->m_PathClusters.f_Insert(pFile->m_RecordCluster);
					mp_Tree.f_Insert(*pNew);
					++mp_nDirectories;
					pDirectory->f_AddEntry(pFile->m_RecordCluster, Name);
					// Both directories are dirty: the parent gained an entry and the child has not
					// been written yet. f_Flush writes each at its last release or at the next
					// flush.
					pDirectory->m_bDirty = 1;
					pNew->m_bDirty = 1;
					// Ids come from a counter in the root header, which is written at once so the
					// counter survives a reopen.
					++mp_pFS->mp_Header.m_LastDirectoryId;
					pNew->m_DirectoryId = mp_pFS->mp_Header.m_LastDirectoryId;
					mp_pFS->fp_WriteRootHeader();
				}
				catch (...)
				{
					mp_pFS->fp_ReleaseFileInternal(pFile);
					throw;
				}
				// The child is referenced before the parent is released, so this call holds a
				// reference at every step. The parent's release may write the parent back.
				++pNew->m_RefCount;
				mp_InUse.f_InsertFirst(*pNew);
				mp_pFS->fp_ReleaseFileInternal(pFile);
				CDirectory *pParent = pDirectory;
				pDirectory = pNew;
				f_Release(pParent);
			}
		}
		catch (...)
		{
			// pDirectory is always the directory this call holds a reference on, so the failure
			// path drops exactly that reference.
			f_Release(pDirectory);
			throw;
		}
		return pDirectory;
	}

	// Drops one reference; a call on an unreferenced directory does nothing. At the last release a
	// dirty directory is written, then it joins the front of the LRU list and the cache is
	// trimmed, sparing this directory.
	void CVirtualFS::CDirectoryCache::f_Release(CDirectory *_pDirectory)
	{
		if (_pDirectory->m_RefCount == 0 || --_pDirectory->m_RefCount != 0)
			return;
		// A failed write keeps the directory dirty on the in-use list; the next flush tries again.
		if (_pDirectory->m_bDirty)
			f_Flush(*_pDirectory);
		mp_LRU.f_InsertFirst(*_pDirectory);
		fp_Trim(_pDirectory);
	}

	// Writes the image that fp_Load reads. Each entry stores its cluster, the name length with bit
	// 31 set (kind 2), unit size 1 and the name bytes, so a name "ab" takes 16 + 2 = 18 bytes. The
	// digest covers everything after its own 16 bytes and is bound to the tag, the record cluster
	// and the container version.
	void CVirtualFS::CDirectoryCache::f_Flush(CDirectory &_Directory)
	{
		if (!_Directory.m_bDirty)
			return;
		CFileInternal *pFile = nullptr;
		try
		{
			pFile = mp_pFS->fp_OpenFileInternal(_Directory.m_RecordCluster);
		}
		catch (CExceptionFile const &)
		{
			// File errors from opening are reported as a virtual file system error.
			DvkThrowVirtualFS("Could not open directory file");
		}
		try
		{
			NContainer::TCVector<std::uint8_t> Data;
			mint Size = mc_DirectoryHeaderSize;
			for (CDirectory::CFile const &Entry : _Directory.m_Entries)
				Size += 16 + Entry.m_Name.f_GetLen();
			Data.f_SetLen(Size);
			std::uint8_t *pOut = Data.f_GetArray();
			fg_PutU64(pOut + 16, _Directory.m_DirectoryId);
			fg_PutU32(pOut + 24, std::uint32_t(_Directory.m_Entries.f_GetLen()));
			std::uint8_t *pEntry = pOut + mc_DirectoryHeaderSize;
			for (CDirectory::CFile const &Entry : _Directory.m_Entries)
			{
				mint NameLength = Entry.m_Name.f_GetLen();
				fg_PutU64(pEntry, Entry.m_Cluster);
				fg_PutU32(pEntry + 8, std::uint32_t(NameLength) | 0x80000000u);
				fg_PutU32(pEntry + 12, 1);
				std::memcpy(pEntry + 16, Entry.m_Name.f_GetStr(), umint(NameLength));
				pEntry += 16 + NameLength;
			}
			_Directory.m_Digest = fs_RecordDigest(mc_Tag_Directory, _Directory.m_RecordCluster, mp_pFS->mp_Header.m_Version, pOut + 16, umint(Size - 16));
			std::memcpy(pOut, _Directory.m_Digest.m_Bytes, 16);
			pFile->f_Write(pOut, 0, std::uint64_t(Size));
			// The length is set after the write, so a directory that shrank loses its old tail
			// bytes.
			pFile->f_SetLength(std::uint64_t(Size));
		}
		catch (...)
		{
			mp_pFS->fp_ReleaseFileInternal(pFile);
			throw;
		}
		mp_pFS->fp_ReleaseFileInternal(pFile);
		// Cleared only after a complete write, so a failed write leaves the directory dirty for
		// the next attempt.
		_Directory.m_bDirty = 0;
	}

	void CVirtualFS::CDirectoryCache::f_FlushAll()
	{
		for (CDirectory *pDirectory = mp_InUse.f_GetFirst(); pDirectory; pDirectory = mp_InUse.f_GetNext(*pDirectory))
			f_Flush(*pDirectory);
		for (CDirectory *pDirectory = mp_InUse.f_GetFirst(); pDirectory;)
		{
			// The next pointer is taken before the move, because the move changes this directory's
			// links.
			CDirectory *pNext = mp_InUse.f_GetNext(*pDirectory);
			if (pDirectory->m_RefCount == 0)
				mp_LRU.f_InsertFirst(*pDirectory);
			pDirectory = pNext;
		}
	}

	// Removes the directory from the tree and from its list and deletes it without writing.
	// Unwritten changes of a dirty directory are lost.
	void CVirtualFS::CDirectoryCache::fp_Destroy(CDirectory *_pDirectory)
	{
		mp_Tree.f_Remove(*_pDirectory);
		CList::f_Unlink(*_pDirectory);
		--mp_nDirectories;
		delete _pDirectory;
	}

	// Deletes the directory whatever its references or dirty state, so no caller may use a pointer
	// to it afterwards.
	void CVirtualFS::CDirectoryCache::f_Remove(CDirectory *_pDirectory)
	{
		fp_Destroy(_pDirectory);
	}

	// Destroys directories from the end of the LRU list until the count is within mp_Limit. It
	// stops at _pKeep, or when only in-use directories remain, so the count may stay above the
	// limit.
	void CVirtualFS::CDirectoryCache::fp_Trim(CDirectory *_pKeep)
	{
		while (mp_nDirectories > mp_Limit)
		{
			CDirectory *pOldest = mp_LRU.f_GetLast();
			if (!pOldest || pOldest == _pKeep)
				break;
			fp_Destroy(pOldest);
		}
	}

	void CVirtualFS::CDirectoryCache::f_SetLimit(std::uint64_t _Limit)
	{
		mp_Limit = _Limit;
		fp_Trim(nullptr);
	}

	// With _bSwallow, as in the destructor, write failures are ignored and every directory is
	// discarded anyway. Without it, the first failure propagates and all directories stay cached.
	void CVirtualFS::CDirectoryCache::f_Clear(bool _bSwallow)
	{
		for (CDirectory *pDirectory = mp_InUse.f_GetFirst(); pDirectory; pDirectory = mp_InUse.f_GetNext(*pDirectory))
		{
			if (!_bSwallow)
				f_Flush(*pDirectory);
			else
			{
				try
				{
					f_Flush(*pDirectory);
				}
				catch (...)
				{
				}
			}
		}
		mp_LRU.f_Clear();
		mp_InUse.f_Clear();
		mp_Tree.f_DeleteAll([](CDirectory *_pDirectory) noexcept { delete _pDirectory; });
		mp_nDirectories = 0;
	}

	// After a directory move, gives _From and every cached directory below it the prefix _To.
	// Their path clusters are rebuilt from _NewParent's clusters followed by their own clusters
	// from the moved directory down. For _From "a/b", FromDepth is 2, so [root, a, b, c] for
	// "a/b/c" becomes the new parent's list plus [b, c].
	void CVirtualFS::CDirectoryCache::f_Rename(NStr::CStr const &_From, NStr::CStr const &_To, CDirectory const &_NewParent)
	{
		// The moved directory sits at this index of its own path clusters and of those of everything below it.
		mint FromDepth = 1;
		for (mint i = 0; i < _From.f_GetLen(); ++i)
			FromDepth += _From.f_GetStr()[i] == '/';
		NContainer::TCVector<CDirectory *> Moved;
		if (CDirectory *pExact = mp_Tree.f_FindEqual(_From))
			Moved.f_Insert(pExact);
		// Below the moved directory: every cached path that begins with it and a "/" (contiguous in byte order).
		NStr::CStr Prefix = _From + "/";
		for (CDirectory *pDirectory = mp_Tree.f_FindSmallestGreaterThanEqual(Prefix); pDirectory && fg_StartsWith(pDirectory->m_Path, Prefix);
			pDirectory = mp_Tree.f_FindSmallestGreaterThanEqual(pDirectory->m_Path + "\x01"))
		{
			Moved.f_Insert(pDirectory);
		}
		// All moved directories leave the tree before any is reinserted, so a new path cannot
		// clash with an old path that is about to change.
		for (CDirectory *pDirectory : Moved)
			mp_Tree.f_Remove(*pDirectory);
		for (CDirectory *pDirectory : Moved)
		{
			// Keeps the part after _From: "a/b/c" moved from "a/b" to "x" becomes "x/c".
			pDirectory->m_Path = _To + pDirectory->m_Path.f_Extract(_From.f_GetLen());
			NContainer::TCVector<std::uint64_t> PathClusters = _NewParent.m_PathClusters;
			for (mint i = FromDepth; i < pDirectory->m_PathClusters.f_GetLen(); ++i)
				PathClusters.f_Insert(pDirectory->m_PathClusters[i]);
			pDirectory->m_PathClusters = std::move(PathClusters);
			if (!mp_Tree.f_Insert(*pDirectory))
			{
				// Another cached directory already holds the new path: the stale one goes.
				CList::f_Unlink(*pDirectory);
				--mp_nDirectories;
				delete pDirectory;
			}
		}
	}
}
