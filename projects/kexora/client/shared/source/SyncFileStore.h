#pragma once
// The file stores of the version cache: flat folders of fetched files named by the digest of their contents.
#include "dravinkel/string/source/Str.h"
#include "projects/kexora/client/shared/source/SyncFileHashes.h"

#include <cstdint>

// A flat folder of files named by the digest of their contents.
class CKXC_SyncFileStore
{
public:
	CKXC_SyncFileStore(NDvk::NStr::CStr const &_Directory, bool _bReadOnly);
	// The path of the stored file with this digest, or an empty text. A stored file whose contents no longer match
	// its name is reported absent (and deleted from a writable store). File errors pass to the caller.
	NDvk::NStr::CStr f_FindFile(std::uint8_t const (&_Digest)[16], CKXC_SyncFileHashes &_Hashes) const;
	// Keeps a copy of the source under its digest; a copy whose contents differ from the digest is removed.
	// Nothing happens for a read-only store or a directory without write access. File errors pass.
	void f_StoreFile(NDvk::NStr::CStr const &_Source, std::uint8_t const (&_Digest)[16]) const;

private:
	NDvk::NStr::CStr mp_Directory;
	NDvk::NStr::CStr mp_DirectorySlash;
	bool mp_bReadOnly;
};
