// Tree copy from one file system into another: files with their attributes and times, never overwriting what the
// destination holds, in constant memory.
#include "dravinkel/file/source/FileSystemInterface.h"

#include "dravinkel/file/source/FileSystemPath.h"

namespace NDvk::NFile
{
	namespace
	{
		constexpr mint gc_TreeCopyPiece = 16384;
	}

	bool ICFileSystemInterface::f_CopyTree(NStr::CStr const &_Path, ICFileSystemInterface &_Destination, std::uint32_t _Flags,
		FFileSystemFilter const &_fFilter, ICFileSystemCopyProgress *_pProgress, CFileTimeMap *_pTimes)
	{
		if (_pProgress)
			_pProgress->f_Begin(f_GetUsedSpace(NStr::CStr()));
		bool bResult = _Destination.fp_CopyTreeFrom(*this, _Path, _Flags, _fFilter, _pProgress, _pTimes);
		if (_pProgress)
			_pProgress->f_End();
		return bResult;
	}

	bool ICFileSystemInterface::fp_CopyTreeFrom(ICFileSystemInterface &_Source, NStr::CStr const &_Path, std::uint32_t _Flags,
		FFileSystemFilter const &_fFilter, ICFileSystemCopyProgress *_pProgress, CFileTimeMap *_pTimes)
	{
		auto Names = _Source.f_FindFilesRelative(CFile::fs_MakeFindAllPattern(_Path), EFileAttrib_Directory | EFileAttrib_File, false, true);
		for (auto const &Name : Names)
		{
			// The names come from the other file system: one that would leave _Path is refused.
			NPrivate::fg_CheckRelativeName(Name);
			NStr::CStr Path = CFile::fs_AppendPath(_Path, Name);
			if (!_fFilter.f_IsEmpty() && !_fFilter(Path))
				continue;
			std::uint32_t Attributes = _Source.f_GetAttributes(Path);
			if (Attributes & EFileAttrib_Directory)
			{
				if (!fp_CopyTreeFrom(_Source, Path, _Flags, _fFilter, _pProgress, _pTimes))
					return false;
				continue;
			}
			if (f_FileExists(Path, EFileAttrib_Directory | EFileAttrib_File)
				|| ((Attributes & mc_FileSystemCopyMarker) && (_Flags & EFileSystemCopyFlag_SkipMarked)))
			{
				if (_pProgress && !_pProgress->f_Step(_Source.f_GetFileSize(Path)))
					return false;
				continue;
			}

			NStr::CStr Parent = CFile::fs_GetPath(Path);
			if (!Parent.f_IsEmpty())
				f_CreateDirectory(Parent);
			{
				CFileSystemStream pSource = _Source.f_OpenFile(Path, EFileOpen_Read);
				CFileSystemStream pDestination = f_OpenFile(Path, EFileOpen_Write);
				std::uint8_t Buffer[gc_TreeCopyPiece];
				for (mint Left = pSource->f_GetLength(); Left > 0;)
				{
					mint Piece = Left < gc_TreeCopyPiece ? Left : gc_TreeCopyPiece;
					pSource->f_ConsumeBytes(Buffer, umint(Piece));
					pDestination->f_FeedBytes(Buffer, umint(Piece));
					Left -= Piece;
					if (_pProgress && !_pProgress->f_Step(Piece))
						return false;
				}
				// A failing last write is thrown here, not lost when the stream closes.
				pDestination->f_Flush(true);
			}

			std::uint32_t NewAttributes = Attributes;
			if (_Flags & EFileSystemCopyFlag_SetMarker)
				NewAttributes |= mc_FileSystemCopyMarker;
			else if (_Flags & EFileSystemCopyFlag_ClearMarker)
				NewAttributes &= ~mc_FileSystemCopyMarker;
			f_SetAttributes(Path, NewAttributes);

			CFileTimes Times = _Source.f_GetTimes(Path);
			f_SetCreationTime(Path, Times.m_Creation);
			f_SetAccessTime(Path, Times.m_Access);
			f_SetWriteTime(Path, Times.m_Write);
			if (_pTimes)
				(*_pTimes)[Path] = Times.m_Write;
		}
		return true;
	}
}
