/*
 * Adapts ICFileSystemInterface to the virtual file system held in mp_pVirtualFS, forwarding most
 * primitives one to one. Streams are CBinaryStreamVirtualFSFile objects wrapped in TCSharedStream,
 * so a CFileSystemStream can find their count. Symbolic links are stored as ordinary files holding
 * the target text with EFileAttrib_Link added. Free space comes from the root header, and used
 * space and validity from the backing stream.
 */
#include "dravinkel/file/source/FileSystemVirtualFS.h"

#include "dravinkel/file/source/VirtualFS.h"
#include "dravinkel/file/source/VirtualFSStream.h"

namespace NDvk::NFile
{
	CFileSystemStream CFileSystemInterface_VirtualFS::f_OpenFile(NStr::CStr const &_Path, std::uint32_t _Flags)
	{
		// The shared stream is built before the open. If mp_pVirtualFS->f_OpenFile throws, the
		// stream is simply released.
		auto pStream = NPtr::fg_MakeShared<TCSharedStream<CBinaryStreamVirtualFSFile>>();
		mp_pVirtualFS->f_OpenFile(pStream->m_File, _Path, _Flags);
		// Moves the derived pointer into the base-typed CFileSystemStream.
		return CFileSystemStream(static_cast<decltype(pStream) &&>(pStream));
	}

	void CFileSystemInterface_VirtualFS::f_DeleteFile(NStr::CStr const &_Path)
	{
		mp_pVirtualFS->f_DeleteFile(_Path);
	}

	void CFileSystemInterface_VirtualFS::f_DeleteDirectory(NStr::CStr const &_Path)
	{
		// The engine removes an empty directory through the same call.
		mp_pVirtualFS->f_DeleteFile(_Path);
	}

	void CFileSystemInterface_VirtualFS::f_RenameFile(NStr::CStr const &_From, NStr::CStr const &_To)
	{
		mp_pVirtualFS->f_RenameFile(_From, _To);
	}

	void CFileSystemInterface_VirtualFS::f_CreateDirectory(NStr::CStr const &_Path)
	{
		mp_pVirtualFS->f_CreateDirectory(_Path);
	}

	// The link-following flag is ignored.
	NContainer::TCVector<NStr::CStr> CFileSystemInterface_VirtualFS::f_FindFiles(NStr::CStr const &_Pattern, std::uint32_t _Mask, bool _bRecursive,
		bool)
	{
		NContainer::TCVector<NStr::CStr> Paths;
		mp_pVirtualFS->f_FindFiles(Paths, _Pattern, _Mask, _bRecursive);
		return Paths;
	}

	bool CFileSystemInterface_VirtualFS::f_FileExists(NStr::CStr const &_Path, std::uint32_t _Mask)
	{
		return mp_pVirtualFS->f_FileExists(_Path, _Mask);
	}

	std::uint32_t CFileSystemInterface_VirtualFS::f_GetAttributes(NStr::CStr const &_Path)
	{
		return std::uint32_t(mp_pVirtualFS->f_GetAttributes(_Path));
	}

	void CFileSystemInterface_VirtualFS::f_SetAttributes(NStr::CStr const &_Path, std::uint32_t _Attributes)
	{
		mp_pVirtualFS->f_SetAttributes(_Path, _Attributes);
	}

	void CFileSystemInterface_VirtualFS::f_SetCreationTime(NStr::CStr const &_Path, NTime::CTime const &_Time)
	{
		mp_pVirtualFS->f_SetCreationTime(_Path, _Time);
	}

	void CFileSystemInterface_VirtualFS::f_SetAccessTime(NStr::CStr const &_Path, NTime::CTime const &_Time)
	{
		mp_pVirtualFS->f_SetAccessTime(_Path, _Time);
	}

	void CFileSystemInterface_VirtualFS::f_SetWriteTime(NStr::CStr const &_Path, NTime::CTime const &_Time)
	{
		mp_pVirtualFS->f_SetWriteTime(_Path, _Time);
	}

	NTime::CTime CFileSystemInterface_VirtualFS::f_GetCreationTime(NStr::CStr const &_Path)
	{
		return mp_pVirtualFS->f_GetCreationTime(_Path);
	}

	NTime::CTime CFileSystemInterface_VirtualFS::f_GetAccessTime(NStr::CStr const &_Path)
	{
		return mp_pVirtualFS->f_GetAccessTime(_Path);
	}

	NTime::CTime CFileSystemInterface_VirtualFS::f_GetWriteTime(NStr::CStr const &_Path)
	{
		return mp_pVirtualFS->f_GetWriteTime(_Path);
	}

	// Link kind and flags are ignored. The target is written with a byte-order mark, and
	// f_ResolveSymbolicLink reads it back through mark detection.
	void CFileSystemInterface_VirtualFS::f_CreateSymbolicLink(NStr::CStr const &_Target, NStr::CStr const &_LinkPath, std::uint32_t, std::uint32_t)
	{
		f_WriteStringToFile(_LinkPath, _Target, true);
		f_SetAttributes(_LinkPath, f_GetAttributes(_LinkPath) | EFileAttrib_Link);
	}

	NStr::CStr CFileSystemInterface_VirtualFS::f_ResolveSymbolicLink(NStr::CStr const &_LinkPath)
	{
		return f_ReadStringFromFile(_LinkPath, false);
	}

	// Valid exactly while the virtual file system has a backing stream.
	bool CFileSystemInterface_VirtualFS::f_IsValid()
	{
		return mp_pVirtualFS->f_GetStream() != nullptr;
	}

	NContainer::TCVector<std::uint8_t> CFileSystemInterface_VirtualFS::f_ReadFile(NStr::CStr const &_Path)
	{
		NContainer::TCVector<std::uint8_t> Data;
		// A failed read returns an empty vector instead of throwing, which looks the same as
		// reading an empty file.
		if (!mp_pVirtualFS->f_ReadFileToVector(_Path, Data))
			Data.f_Clear();
		return Data;
	}

	mint CFileSystemInterface_VirtualFS::f_GetFreeSpace(NStr::CStr const &)
	{
		auto const &Header = mp_pVirtualFS->f_GetRootHeader();
		// Free clusters times cluster size; for example, 10 free clusters of 4096 bytes give
		// 40960.
		return mint(Header.m_FreeCount * Header.m_ClusterSize);
	}

	mint CFileSystemInterface_VirtualFS::f_GetUsedSpace(NStr::CStr const &)
	{
		NStream::CBinaryStreamDefault *pStream = mp_pVirtualFS->f_GetStream();
		// The whole backing stream's length, not a sum of file sizes. f_CopyTree reports this as
		// the expected total to its progress.
		return pStream ? pStream->f_GetLength() : 0;
	}
}
