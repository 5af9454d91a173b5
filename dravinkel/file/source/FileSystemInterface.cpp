// The default operations of the file-system interface, written only in terms of its primitive operations.
#include "dravinkel/file/source/FileSystemInterface.h"

#include "dravinkel/cryptography/source/MD5.h"
#include "dravinkel/file/source/FileSystemPath.h"
#include "dravinkel/string/source/StrAddLine.h"
#include "dravinkel/time/source/Clock.h"

#include <cstring>

namespace NDvk::NFile
{
	namespace
	{
		// Every default that reads a whole file opens with gc_ReadWhole, and every default that
		// writes one uses gc_WriteWhole; both allow other openers to share the file.
		constexpr std::uint32_t gc_ReadWhole = EFileOpen_Read | EFileOpen_ShareAll;
		constexpr std::uint32_t gc_WriteWhole = EFileOpen_Write | EFileOpen_ShareAll;
		// Size of the stack buffers used for copying, comparing and hashing. A 100000-byte file
		// goes through in pieces of 32768, 32768, 32768 and 1696.
		constexpr mint gc_CopyPiece = 32768;

		// Pushes what a stream still buffers, so that a failing last write is thrown here and not lost when the
		// stream is released.
		void fg_FinishWrite(CFileSystemStream &_pStream)
		{
			_pStream->f_Flush(true);
			// The pointer is taken by reference and nulled, so the caller cannot use the stream
			// afterwards. The stream closes here if this was its last owner.
			_pStream = nullptr;
		}

		// Counts down from f_GetLength(), not from the current position, so callers pass freshly
		// opened streams.
		void fg_CopyStream(NStream::CBinaryStreamDefault &_Source, NStream::CBinaryStreamDefault &_Destination)
		{
			std::uint8_t Buffer[gc_CopyPiece];
			for (mint Left = _Source.f_GetLength(); Left > 0;)
			{
				mint Piece = Left < gc_CopyPiece ? Left : gc_CopyPiece;
				_Source.f_ConsumeBytes(Buffer, umint(Piece));
				_Destination.f_FeedBytes(Buffer, umint(Piece));
				Left -= Piece;
			}
		}

		NContainer::TCVector<std::uint8_t> fg_ReadAll(NStream::CBinaryStreamDefault &_Stream)
		{
			NContainer::TCVector<std::uint8_t> Data;
			mint Length = _Stream.f_GetLength();
			// An empty stream gives an empty vector without resizing it or calling f_ConsumeBytes.
			if (Length > 0)
			{
				Data.f_SetLen(Length);
				_Stream.f_ConsumeBytes(Data.f_GetArray(), umint(Length));
			}
			return Data;
		}

		// The lengths are compared first, so a size mismatch returns false without reading
		// anything. The bytes are then compared piece by piece and reading stops at the first
		// piece that differs. The stream is left advanced, which is why f_WriteFileIfChanged
		// rewinds it before writing.
		bool fg_HoldsBytes(NStream::CBinaryStreamDefault &_Stream, NContainer::TCVector<std::uint8_t> const &_Data)
		{
			mint nBytes = _Data.f_GetLen();
			if (_Stream.f_GetLength() != nBytes)
				return false;
			std::uint8_t Buffer[gc_CopyPiece];
			for (mint Done = 0; Done < nBytes;)
			{
				mint Piece = nBytes - Done < gc_CopyPiece ? nBytes - Done : gc_CopyPiece;
				_Stream.f_ConsumeBytes(Buffer, umint(Piece));
				if (std::memcmp(Buffer, _Data.f_GetArray() + Done, umint(Piece)) != 0)
					return false;
				Done += Piece;
			}
			return true;
		}

		// Only CExceptionFile is caught and added as one line of io_Errors; any other exception
		// propagates and ends the whole deletion.
		void fg_DeleteCollecting(NStr::CStr &io_Errors, auto &&_fDelete)
		{
			try
			{
				_fDelete();
			}
			catch (CExceptionFile const &_Exception)
			{
				NStr::fg_AddLine(io_Errors, _Exception.f_GetErrorStr());
			}
		}

		void fg_DeleteTree(ICFileSystemInterface &_FileSystem, NStr::CStr const &_Path, bool _bClearReadOnly, NStr::CStr &io_Errors)
		{
			// The search is neither recursive nor link-following; fg_DeleteTree recurses itself.
			// Exceptions from f_FindFiles or f_GetAttributes are not collected, so they propagate.
			auto Entries = _FileSystem.f_FindFiles(CFile::fs_MakeFindAllPattern(_Path), EFileAttrib_Directory | EFileAttrib_File, false, false);
			for (auto const &Entry : Entries)
			{
				std::uint32_t Attributes = _FileSystem.f_GetAttributes(Entry);
				// Only a directory without the link bit is descended into. For example,
				// Directory|Link masked gives both bits, which is not equal to
				// EFileAttrib_Directory, so the entry goes to f_DeleteFile and the tree it points
				// to is left alone.
				if ((Attributes & (EFileAttrib_Directory | EFileAttrib_Link)) == EFileAttrib_Directory)
				{
					fg_DeleteTree(_FileSystem, Entry, _bClearReadOnly, io_Errors);
					continue;
				}
				fg_DeleteCollecting(io_Errors, [&] {
					// Clearing happens inside the collecting call, so a failure there is recorded
					// and that entry's delete is skipped.
					if (_bClearReadOnly && (Attributes & EFileAttrib_ReadOnly))
						_FileSystem.f_ClearReadOnly(Entry);
					_FileSystem.f_DeleteFile(Entry);
				});
			}
			// Runs after every child, even ones that failed, so the directory's own failure is
			// collected too.
			fg_DeleteCollecting(io_Errors, [&] { _FileSystem.f_DeleteDirectory(_Path); });
		}

		// Never returns, which lets the value-returning defaults below end without a return
		// statement.
		[[noreturn]] void fg_NotImplemented(char const *_pFunction)
		{
			DvkThrowFunction(NException::CException, _pFunction, "Not implemented");
		}
	}

	ICFileSystemInterface::~ICFileSystemInterface() = default;

	void ICFileSystemInterface::f_RenameFileWithProgress(NStr::CStr const &_From, NStr::CStr const &_To, NSys::NFile::ICFileProgress &)
	{
		f_RenameFile(_From, _To);
	}

	void ICFileSystemInterface::f_CreateSymbolicLink(NStr::CStr const &, NStr::CStr const &, std::uint32_t, std::uint32_t)
	{
		fg_NotImplemented("NDvk::NFile::ICFileSystemInterface::f_CreateSymbolicLink");
	}

	void ICFileSystemInterface::f_CreateHardLink(NStr::CStr const &, NStr::CStr const &)
	{
		fg_NotImplemented("NDvk::NFile::ICFileSystemInterface::f_CreateHardLink");
	}

	NStr::CStr ICFileSystemInterface::f_ResolveSymbolicLink(NStr::CStr const &)
	{
		fg_NotImplemented("NDvk::NFile::ICFileSystemInterface::f_ResolveSymbolicLink");
	}

	bool ICFileSystemInterface::f_HasSymbolicLinkPrivilege(std::uint32_t, std::uint32_t)
	{
		return false;
	}

	bool ICFileSystemInterface::f_ClearReadOnly(NStr::CStr const &)
	{
		return true;
	}

	bool ICFileSystemInterface::f_IsWritable(NStr::CStr const &)
	{
		return true;
	}

	// Each result is rewritten by CFile::fs_GetRelativePath against the directory part of the
	// pattern.
	NContainer::TCVector<NStr::CStr> ICFileSystemInterface::f_FindFilesRelative(NStr::CStr const &_Pattern, std::uint32_t _Mask, bool _bRecursive,
		bool _bFollowLinks)
	{
		NContainer::TCVector<NStr::CStr> Results = f_FindFiles(_Pattern, _Mask, _bRecursive, _bFollowLinks);
		NStr::CStr Base = CFile::fs_GetPath(_Pattern);
		for (auto &Result : Results)
			Result = CFile::fs_GetRelativePath(Result, Base);
		return Results;
	}

	NContainer::TCVector<NStr::CStr> ICFileSystemInterface::f_ListDirectory(NStr::CStr const &_Path)
	{
		return f_FindFilesRelative(CFile::fs_MakeFindAllPattern(_Path), EFileAttrib_Directory | EFileAttrib_File, false, true);
	}

	bool ICFileSystemInterface::f_IsValid()
	{
		return true;
	}

	// Failures accumulate in Errors while the deletion goes on; nothing is thrown unless at least
	// one CExceptionFile was caught.
	void ICFileSystemInterface::f_DeleteDirectoryRecursive(NStr::CStr const &_Path, bool _bClearReadOnly)
	{
		NStr::CStr Errors;
		fg_DeleteTree(*this, _Path, _bClearReadOnly, Errors);
		if (!Errors.f_IsEmpty())
		{
			throw CExceptionFile(DvkExceptionTypeName(CExceptionFile), "dravinkel/file/source/dravinkel_file_virtualfs", __LINE__,
				"NDvk::NFile::ICFileSystemInterface::f_DeleteDirectoryRecursive", Errors);
		}
	}

	CFileTimes ICFileSystemInterface::f_GetTimes(NStr::CStr const &_Path)
	{
		return CFileTimes{f_GetCreationTime(_Path), f_GetAccessTime(_Path), f_GetWriteTime(_Path)};
	}

	// The defaults form one chain: f_CopyFileWithProgress, then f_CopyFile, then
	// f_CopyFileContents, then f_CopyFileToFileSystem. An override must not route
	// f_CopyFileContents back to f_CopyFile, or the calls recurse without end.
	void ICFileSystemInterface::f_CopyFile(NStr::CStr const &_From, NStr::CStr const &_To)
	{
		f_CopyFileContents(_From, _To);
	}

	void ICFileSystemInterface::f_CopyFileWithProgress(NStr::CStr const &_From, NStr::CStr const &_To, NSys::NFile::ICFileProgress &)
	{
		f_CopyFile(_From, _To);
	}

	void ICFileSystemInterface::f_CopyFileToFileSystem(NStr::CStr const &_From, ICFileSystemInterface &_Destination, NStr::CStr const &_To)
	{
		// The source is opened before the destination, so a missing source leaves the destination
		// untouched.
		CFileSystemStream pSource = f_OpenFile(_From, gc_ReadWhole);
		CFileSystemStream pDestination = _Destination.f_OpenFile(_To, gc_WriteWhole);
		fg_CopyStream(*pSource, *pDestination);
		fg_FinishWrite(pDestination);
	}

	void ICFileSystemInterface::f_CopyFileContents(NStr::CStr const &_From, NStr::CStr const &_To)
	{
		f_CopyFileToFileSystem(_From, *this, _To);
	}

	void ICFileSystemInterface::f_WriteFile(NContainer::TCVector<std::uint8_t> const &_Data, NStr::CStr const &_Path)
	{
		CFileSystemStream pStream = f_OpenFile(_Path, gc_WriteWhole);
		// With an empty vector no bytes are fed, but the file is still opened and finished.
		if (_Data.f_GetLen() > 0)
			pStream->f_FeedBytes(_Data.f_GetArray(), umint(_Data.f_GetLen()));
		fg_FinishWrite(pStream);
	}

	NContainer::TCVector<std::uint8_t> ICFileSystemInterface::f_ReadFile(NStr::CStr const &_Path)
	{
		CFileSystemStream pStream = f_OpenFile(_Path, gc_ReadWhole);
		return fg_ReadAll(*pStream);
	}

	void ICFileSystemInterface::f_CopyMatchingFiles(NStr::CStr const &_Pattern, NStr::CStr const &_Destination, bool _bRecursive, bool _bCopyContents,
		std::uint32_t _Mask)
	{
		NContainer::TCVector<NStr::CStr> Directories;
		NContainer::TCVector<NStr::CStr> Files;
		// Only the kinds named in _Mask are searched, and both searches follow links.
		if (_Mask & EFileAttrib_Directory)
			Directories = f_FindFiles(_Pattern, EFileAttrib_Directory, _bRecursive, true);
		if (_Mask & EFileAttrib_File)
			Files = f_FindFiles(_Pattern, EFileAttrib_File, _bRecursive, true);
		NStr::CStr Base = CFile::fs_GetPath(_Pattern);
		// With an empty destination the targets are plain relative paths.
		NStr::CStr TargetRoot = _Destination.f_IsEmpty() ? NStr::CStr() : _Destination + "/";
		// Directories are created before files. Each file also gets its parent created, which
		// covers files whose directories were not in the mask. For example, base "B", destination
		// "Out" and found "B/a/x" give target "Out/a/x" and parent "Out/a".
		for (auto const &Directory : Directories)
			f_CreateDirectory(TargetRoot + NPrivate::fg_PathBelow(Directory, Base));
		for (auto const &File : Files)
		{
			NStr::CStr Target = TargetRoot + NPrivate::fg_PathBelow(File, Base);
			NStr::CStr Parent = CFile::fs_GetPath(Target);
			if (!Parent.f_IsEmpty())
				f_CreateDirectory(Parent);
			if (_bCopyContents)
				f_CopyFileContents(File, Target);
			else
				f_CopyFile(File, Target);
		}
	}

	bool ICFileSystemInterface::f_IsFileContentEqual(NContainer::TCVector<std::uint8_t> const &_Data, NStr::CStr const &_Path)
	{
		// Existence and opening are retried together. A path that does not exist yields null and
		// so false, without reading.
		CFileSystemStream pStream = CFile::fs_RetryFileOperation([&]() -> CFileSystemStream {
			if (!f_FileExists(_Path, EFileAttrib_Directory | EFileAttrib_File))
				return nullptr;
			return f_OpenFile(_Path, gc_ReadWhole);
		});
		return pStream && fg_HoldsBytes(*pStream, _Data);
	}

	// The _bKeepWriteTime flag is not used.
	bool ICFileSystemInterface::f_CopyFileIfChanged(NStr::CStr const &_From, NStr::CStr const &_To, bool)
	{
		NContainer::TCVector<std::uint8_t> Data;
		{
			// Scoped so the source stream closes before the destination is opened for writing.
			CFileSystemStream pSource = f_OpenFile(_From, gc_ReadWhole);
			Data = fg_ReadAll(*pSource);
		}
		// Passes the current clock time and no extra attributes; the default f_WriteFileIfChanged
		// ignores both.
		return f_WriteFileIfChanged(Data, _To, NTime::fg_GetClock().f_GetTime(), 0);
	}

	bool ICFileSystemInterface::f_WriteFileIfChanged(NContainer::TCVector<std::uint8_t> const &_Data, NStr::CStr const &_Path, NTime::CTime const &,
		std::uint32_t)
	{
		// A cheap check through a shared read open. The read-write open below compares again,
		// because the file can change between the two opens.
		if (f_IsFileContentEqual(_Data, _Path))
			return false;
		CFileSystemStream pStream = CFile::fs_RetryFileOperation(
			[&] { return f_OpenFile(_Path, EFileOpen_Read | EFileOpen_Write | EFileOpen_DontTruncate | EFileOpen_ShareRead); });
		if (fg_HoldsBytes(*pStream, _Data))
			return false;
		// Rewinds past the bytes fg_HoldsBytes consumed. Setting the length drops any old tail: an
		// old 100-byte file written with 60 bytes ends at 60.
		pStream->f_SetPosition(0);
		pStream->f_SetLength(_Data.f_GetLen());
		if (_Data.f_GetLen() > 0)
			pStream->f_FeedBytes(_Data.f_GetArray(), umint(_Data.f_GetLen()));
		fg_FinishWrite(pStream);
		return true;
	}

	// A result of 0 here means the implementation does not report space.
	mint ICFileSystemInterface::f_GetFreeSpace(NStr::CStr const &)
	{
		return 0;
	}

	mint ICFileSystemInterface::f_GetUsedSpace(NStr::CStr const &)
	{
		return 0;
	}

	mint ICFileSystemInterface::f_GetFileSize(NStr::CStr const &_Path)
	{
		// The temporary stream is released at the end of the statement.
		return f_OpenFile(_Path, gc_ReadWhole)->f_GetLength();
	}

	void ICFileSystemInterface::f_GetFileHash(NStr::CStr const &_Path, std::uint8_t (&o_Digest)[16])
	{
		CFileSystemStream pStream = f_OpenFile(_Path, gc_ReadWhole);
		NDataProcessing::CHash_MD5 Hash;
		std::uint8_t Buffer[gc_CopyPiece];
		// Hashes in the same pieces as the copy. An empty file yields the MD5 digest of no input.
		for (mint Left = pStream->f_GetLength(); Left > 0;)
		{
			mint Piece = Left < gc_CopyPiece ? Left : gc_CopyPiece;
			pStream->f_ConsumeBytes(Buffer, umint(Piece));
			Hash.f_Update(Buffer, umint(Piece));
			Left -= Piece;
		}
		Hash.f_Finish(o_Digest);
	}

	void ICFileSystemInterface::f_WriteStringToFile(NStr::CStr const &_Path, NStr::CStr const &_Text, bool _bByteOrderMark)
	{
		CFileSystemStream pStream = f_OpenFile(_Path, gc_WriteWhole);
		// The three-byte mark goes before the text, so empty text with the mark gives a three-byte
		// file.
		if (_bByteOrderMark)
		{
			static constexpr std::uint8_t c_ByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
			pStream->f_FeedBytes(c_ByteOrderMark, 3);
		}
		if (!_Text.f_IsEmpty())
			pStream->f_FeedBytes(_Text.f_GetStr(), umint(_Text.f_GetLen()));
		fg_FinishWrite(pStream);
	}

	NStr::CStr ICFileSystemInterface::f_ReadStringFromFile(NStr::CStr const &_Path, bool _bRawUTF8)
	{
		CFileSystemStream pStream = f_OpenFile(_Path, gc_ReadWhole);
		// _bRawUTF8 is passed through unchanged.
		return CFile::fs_ReadTextFileDetectBOM(*pStream, _bRawUTF8);
	}
}
