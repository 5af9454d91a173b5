// The file stores of the version cache: flat folders of fetched files named by the digest of their contents.
// Stores take no lock: a reader in another process may meet a missing or half-copied file, which its digest
// gives away.
#include "projects/kexora/client/shared/source/SyncFileStore.h"

#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileFlags.h"
#include "dravinkel/file/source/platform/CreateDirectory.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/file/source/platform/TestAccessRights.h"

using namespace NDvk;

CKXC_SyncFileStore::CKXC_SyncFileStore(NStr::CStr const &_Directory, bool _bReadOnly) : mp_bReadOnly(_bReadOnly)
{
	if (_Directory.f_IsEmpty())
		return;
	if (_Directory.f_GetStr()[_Directory.f_GetLen() - 1] == '/')
	{
		mp_Directory = _Directory.f_Left(_Directory.f_GetLen() - 1);
		mp_DirectorySlash = _Directory;
	}
	else
	{
		mp_Directory = _Directory;
		mp_DirectorySlash = _Directory + "/";
	}
}

NStr::CStr CKXC_SyncFileStore::f_FindFile(std::uint8_t const (&_Digest)[16], CKXC_SyncFileHashes &_Hashes) const
{
	// A store without a directory holds nothing (its files would otherwise be looked for at the drive's root).
	if (mp_DirectorySlash.f_IsEmpty())
		return NStr::CStr();
	NStr::CStr Path = mp_DirectorySlash + CKXC_SyncFileHashes::fs_DigestText(_Digest);
	if (!NSys::NFile::fg_Exists(Path, NFile::EFileAttrib_Directory | NFile::EFileAttrib_File))
		return NStr::CStr();
	std::uint8_t Digest[16];
	_Hashes.f_GetHash(Path, Digest);
	if (std::memcmp(Digest, _Digest, 16) == 0)
		return Path;
	if (!mp_bReadOnly)
		NSys::NFile::fg_Delete(Path);
	return NStr::CStr();
}

void CKXC_SyncFileStore::f_StoreFile(NStr::CStr const &_Source, std::uint8_t const (&_Digest)[16]) const
{
	if (mp_bReadOnly || mp_DirectorySlash.f_IsEmpty() || !NSys::NFile::fg_TestAccessRights(NStr::CStrNonTracked(mp_DirectorySlash)))
		return;
	NSys::NFile::fg_CreateDirectoryHelper(mp_Directory);
	NStr::CStr Path = mp_DirectorySlash + CKXC_SyncFileHashes::fs_DigestText(_Digest);
	if (NSys::NFile::fg_Exists(Path, NFile::EFileAttrib_Directory | NFile::EFileAttrib_File))
		NSys::NFile::fg_Delete(Path);
	NSys::NFile::fg_Copy(_Source, Path);
	std::uint8_t Digest[16];
	NFile::CFile::fs_GetFileHash(Path, Digest);
	if (std::memcmp(Digest, _Digest, 16) != 0)
		NSys::NFile::fg_Delete(Path);
}
