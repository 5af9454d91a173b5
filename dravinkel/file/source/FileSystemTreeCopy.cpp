// Tree copy from one file system into another: files with their attributes and times, never overwriting what the
// destination holds, in constant memory.
#include "dravinkel/file/source/FileSystemInterface.h"

#include "dravinkel/file/source/FileSystemPath.h"

namespace NDvk::NFile
{
	namespace
	{
		// Large pieces keep system calls and per-call work few; the buffer is the copy's only memory that grows.
		constexpr mint gc_TreeCopyPiece = 1 << 20;
	}

	bool ICFileSystemInterface::f_CopyTree(NStr::CStr const &_Path, ICFileSystemInterface &_Destination, std::uint32_t _Flags,
		FFileSystemFilter const &_fFilter, ICFileSystemCopyProgress *_pProgress, CFileTimeMap *_pTimes)
	{
		if (_pProgress)
			_pProgress->f_Begin(f_GetUsedSpace(NStr::CStr()));
		NContainer::TCVector<std::uint8_t> Buffer;
		bool bResult = _Destination.fp_CopyTreeFrom(*this, _Path, _Flags, _fFilter, _pProgress, _pTimes, Buffer);
		if (_pProgress)
			_pProgress->f_End();
		return bResult;
	}

	bool ICFileSystemInterface::fp_CopyTreeFrom(ICFileSystemInterface &_Source, NStr::CStr const &_Path, std::uint32_t _Flags,
		FFileSystemFilter const &_fFilter, ICFileSystemCopyProgress *_pProgress, CFileTimeMap *_pTimes, NContainer::TCVector<std::uint8_t> &_Buffer)
	{
		// A listing that broke off would copy part of the tree as if it were all of it.
		auto Names = _Source.f_ListDirectory(_Path);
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
				if (!fp_CopyTreeFrom(_Source, Path, _Flags, _fFilter, _pProgress, _pTimes, _Buffer))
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
				mint Length = pSource->f_GetLength();
				// The buffer grows to the largest file copied so far, up to one piece.
				if (_Buffer.f_GetLen() < Length && _Buffer.f_GetLen() < gc_TreeCopyPiece)
					_Buffer.f_SetLen(Length < gc_TreeCopyPiece ? Length : gc_TreeCopyPiece);
				for (mint Left = Length; Left > 0;)
				{
					mint Piece = Left < _Buffer.f_GetLen() ? Left : _Buffer.f_GetLen();
					pSource->f_ConsumeBytes(_Buffer.f_GetArray(), umint(Piece));
					pDestination->f_FeedBytes(_Buffer.f_GetArray(), umint(Piece));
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
