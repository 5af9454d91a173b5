#pragma once
// The digest cache of the version cache: the MD5 of files by path, kept between processes in the index file
// "Files.hashes" of the cache directory.
#include "dravinkel/container/source/Map.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/thread/source/Mutual.h"
#include "dravinkel/time/source/Time.h"

#include <cstdint>

// A cache of file digests by path. A stored digest is used only while the file's size and write time are the ones
// it was computed for; the index file keeps the entries between processes.
class CKXC_SyncFileHashes
{
public:
	// Reads the index file when it exists; an index that cannot be read or parsed counts as empty.
	explicit CKXC_SyncFileHashes(NDvk::NStr::CStr const &_IndexPath);
	// Writes the index back when an entry changed (errors are dropped: the index only saves work).
	~CKXC_SyncFileHashes();
	CKXC_SyncFileHashes(CKXC_SyncFileHashes const &) = delete;
	CKXC_SyncFileHashes &operator=(CKXC_SyncFileHashes const &) = delete;

	// While set (after construction), every request reads the file. Returns the previous setting.
	bool f_SetIgnoreStored(bool _bIgnore);
	// The MD5 of the file at the path. Throws CExceptionFile when the file cannot be read (the cache stays).
	void f_GetHash(NDvk::NStr::CStr const &_Path, std::uint8_t (&o_Digest)[16]);
	// The same for a file whose size and write time a directory listing already gave (size -1: unknown).
	void f_GetHash(NDvk::NStr::CStr const &_Path, std::int64_t _Size, NDvk::NTime::CTime const &_WriteTime, std::uint8_t (&o_Digest)[16]);
	// Reads the file whatever is stored, and records what it read.
	void f_Rehash(NDvk::NStr::CStr const &_Path, std::uint8_t (&o_Digest)[16]);
	// Merges the entries into the index file on disk (entries of other processes are kept) when any changed.
	void f_Save();

	// "\" as "/", A to Z and U+00C0 to U+00DF lowered: paths that name one file share one entry.
	static NDvk::NStr::CStr fs_Key(NDvk::NStr::CStr const &_Path);
	// The 32 lower-case hexadecimal digits of a digest, two per byte in byte order: the index's and the stores' form.
	static NDvk::NStr::CStr fs_DigestText(std::uint8_t const (&_Digest)[16]);
	// The number of files read to compute a digest so far.
	mint f_GetFilesHashed() const noexcept
	{
		return mp_nFilesHashed;
	}

private:
	struct CEntry
	{
		std::uint8_t m_Digest[16] = {};
		std::int64_t m_Size = -1;
		NDvk::NTime::CTime m_WriteTime;
	};
	// The digest of a file whose size and write time are read here first.
	void fp_GetHashOfPath(NDvk::NStr::CStr const &_Path, bool _bTrustStored, std::uint8_t (&o_Digest)[16]);
	void fp_GetHash(NDvk::NStr::CStr const &_Path, std::int64_t _Size, NDvk::NTime::CTime const &_WriteTime, bool _bTrustStored,
		std::uint8_t (&o_Digest)[16]);
	// Adds the entries of the index file; a missing, unreadable or damaged index adds none.
	static void fsp_ReadIndex(NDvk::NStr::CStr const &_Path, NDvk::NContainer::TCMap<NDvk::NStr::CStr, CEntry> &o_Entries);

	NDvk::NStr::CStr mp_IndexPath;
	bool mp_bChanged = false;
	bool mp_bIgnoreStored = true;
	NDvk::NContainer::TCMap<NDvk::NStr::CStr, CEntry> mp_Entries;
	mint mp_nFilesHashed = 0;
	NDvk::NThread::TMutual mp_Lock;
};
