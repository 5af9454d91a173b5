#pragma once
// The file-system interface over one virtual file system (not owned: it must outlive this object). Symbolic links
// are files that hold their target as text behind a byte-order mark and carry EFileAttrib_Link. Neither this object
// nor the engine locks: callers that share them serialise every call.
#include "dravinkel/file/source/FileSystemInterface.h"

namespace NDvk::NFile
{
	class CVirtualFS;

	class CFileSystemInterface_VirtualFS : public ICFileSystemInterface
	{
	public:
		explicit CFileSystemInterface_VirtualFS(CVirtualFS &_VirtualFS) noexcept : mp_pVirtualFS(&_VirtualFS)
		{
		}

		// A stream over the engine's file. Opening for writing without EFileOpen_DontCreate, EFileOpen_DontTruncate
		// and EFileOpen_DontOpenExisting replaces an existing file by a new, empty one.
		CFileSystemStream f_OpenFile(NStr::CStr const &_Path, std::uint32_t _Flags) override;
		void f_DeleteFile(NStr::CStr const &_Path) override;
		void f_DeleteDirectory(NStr::CStr const &_Path) override;
		void f_RenameFile(NStr::CStr const &_From, NStr::CStr const &_To) override;
		void f_CreateDirectory(NStr::CStr const &_Path) override;
		// The follow-links argument has no meaning here.
		NContainer::TCVector<NStr::CStr> f_FindFiles(NStr::CStr const &_Pattern, std::uint32_t _Mask, bool _bRecursive, bool _bFollowLinks) override;
		bool f_FileExists(NStr::CStr const &_Path, std::uint32_t _Mask) override;
		std::uint32_t f_GetAttributes(NStr::CStr const &_Path) override;
		void f_SetAttributes(NStr::CStr const &_Path, std::uint32_t _Attributes) override;
		void f_SetCreationTime(NStr::CStr const &_Path, NTime::CTime const &_Time) override;
		void f_SetAccessTime(NStr::CStr const &_Path, NTime::CTime const &_Time) override;
		void f_SetWriteTime(NStr::CStr const &_Path, NTime::CTime const &_Time) override;
		NTime::CTime f_GetCreationTime(NStr::CStr const &_Path) override;
		NTime::CTime f_GetAccessTime(NStr::CStr const &_Path) override;
		NTime::CTime f_GetWriteTime(NStr::CStr const &_Path) override;
		// Writes the target as text at the link path (replacing a file there) and adds EFileAttrib_Link; the kind and
		// the flags are not used.
		void f_CreateSymbolicLink(NStr::CStr const &_Target, NStr::CStr const &_LinkPath, std::uint32_t _LinkKind, std::uint32_t _Flags) override;
		NStr::CStr f_ResolveSymbolicLink(NStr::CStr const &_LinkPath) override;
		// True when the engine has a container.
		bool f_IsValid() override;
		// A file that cannot be read gives no bytes rather than an exception.
		NContainer::TCVector<std::uint8_t> f_ReadFile(NStr::CStr const &_Path) override;
		// The container's free clusters in bytes; the path is not used.
		mint f_GetFreeSpace(NStr::CStr const &_Path) override;
		// The container stream's length; the path is not used.
		mint f_GetUsedSpace(NStr::CStr const &_Path) override;

	private:
		CVirtualFS *mp_pVirtualFS;
	};
}
