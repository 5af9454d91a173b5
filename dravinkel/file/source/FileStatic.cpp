// Whole-file operations by path: each opens a CFile for the call and closes it with rethrow, so that a failure of
// the last cached write is never taken for success.
#include "dravinkel/file/source/File.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/cryptography/source/MD5.h"
#include "dravinkel/file/source/BinaryStreamFile.h"
#include "dravinkel/file/source/FileException.h"
#include "dravinkel/file/source/FileSystemInterface.h"
#include "dravinkel/file/source/platform/FileAttributes.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/file/source/WindowsPath.h"
#include "dravinkel/string/source/Format.h"

#include <cstring>

namespace NDvk::NFile
{
	namespace
	{
		// Whole-file opens allow every kind of sharing, so other openers of the same file don't
		// block them.
		constexpr std::uint32_t gc_ReadWhole = EFileOpen_Read | EFileOpen_ShareAll;
		constexpr std::uint32_t gc_WriteWhole = EFileOpen_Write | EFileOpen_ShareAll;
		constexpr std::uint32_t gc_Attributes = EFileOpen_ReadAttribs | EFileOpen_WriteAttribs | EFileOpen_ShareAll;
		// The stack buffer size for hashing, comparing and the plain copy.
		constexpr mint gc_CopyPiece = 32768;
		constexpr std::uint8_t gc_ByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
	}

	NContainer::TCVector<std::uint8_t> CFile::fs_ReadFile(NStr::CStr const &_Path)
	{
		CFile File;
		File.f_Open(_Path, gc_ReadWhole);
		NContainer::TCVector<std::uint8_t> Data;
		mint Length = File.f_GetLength();
		// A zero-length file skips the read and returns an empty vector.
		if (Length > 0)
		{
			Data.f_SetLen(Length);
			File.f_Read(Data.f_GetArray(), umint(Length));
		}
		File.f_Close(true);
		return Data;
	}

	void CFile::fs_WriteFile(void const *_pData, mint _nBytes, NStr::CStr const &_Path)
	{
		CFile File;
		File.f_Open(_Path, gc_WriteWhole);
		if (_nBytes > 0)
			File.f_Write(_pData, umint(_nBytes));
		File.f_Close(true);
	}

	void CFile::fs_WriteFile(NContainer::TCVector<std::uint8_t> const &_Data, NStr::CStr const &_Path)
	{
		fs_WriteFile(_Data.f_GetArray(), _Data.f_GetLen(), _Path);
	}

	void CFile::fs_WriteStringToFile(NStr::CStr const &_Path, NStr::CStr const &_Text, bool _bByteOrderMark)
	{
		CFile File;
		File.f_Open(_Path, gc_WriteWhole);
		// The mark goes before the text, so an empty text with a mark gives a 3-byte file.
		if (_bByteOrderMark)
			File.f_Write(gc_ByteOrderMark, 3);
		if (!_Text.f_IsEmpty())
			File.f_Write(_Text.f_GetStr(), umint(_Text.f_GetLen()));
		File.f_Close(true);
	}

	void CFile::fs_WriteStringToFileNonTracked(NStr::CStrNonTracked const &_Path, NStr::CStrNonTracked const &_Text)
	{
		CFile File;
		// Uncached. Unlike fs_WriteStringToFile, the byte order mark is always written here.
		File.f_Open(_Path, gc_WriteWhole | EFileOpen_NoCache);
		// One write: a crash report is either there with its mark or not at all.
		NContainer::TCVector<std::uint8_t, NMem::CAllocator_NonTrackedHeap> Bytes;
		mint Length = _Text.f_GetLen();
		Bytes.f_SetLen(3 + Length);
		std::memcpy(Bytes.f_GetArray(), gc_ByteOrderMark, 3);
		if (Length)
			std::memcpy(Bytes.f_GetArray() + 3, _Text.f_GetStr(), umint(Length));
		File.f_Write(Bytes.f_GetArray(), umint(Bytes.f_GetLen()));
		File.f_Close(true);
	}

	NStr::CStr CFile::fs_ReadStringFromFile(NStr::CStr const &_Path, bool _bRawUTF8)
	{
		// The stream owns the CFile, which is closed through m_File after detection so that a
		// close failure is thrown and not lost.
		CBinaryStreamFile Stream(_Path, gc_ReadWhole);
		NStr::CStr Text = fs_ReadTextFileDetectBOM(Stream, _bRawUTF8);
		Stream.m_File.f_Close(true);
		return Text;
	}

	NStr::CStrNonTracked CFile::fs_ReadStringFromFileNonTracked(NStr::CStrNonTracked const &_Path)
	{
		CBinaryStreamFile Stream;
		Stream.m_File.f_Open(_Path, gc_ReadWhole);
		NStr::CStrNonTracked Text = fs_ReadTextFileDetectBOMNonTracked(Stream, false);
		Stream.m_File.f_Close(true);
		return Text;
	}

	NStr::CStr CFile::fs_ReadStringFromFile(NStream::CBinaryStreamDefault &_Stream, bool _bRawUTF8)
	{
		return fs_ReadTextFileDetectBOM(_Stream, _bRawUTF8);
	}

	void CFile::fs_GetFileHash(NStr::CStr const &_Path, std::uint8_t (&o_Digest)[16])
	{
		CFile File;
		File.f_Open(_Path, gc_ReadWhole);
		NDataProcessing::CHash_MD5 Hash;
		std::uint8_t Buffer[gc_CopyPiece];
		// Exactly the length found at open is read, in 32768-byte pieces: 70000 bytes are read as
		// 32768, 32768 and 4464.
		for (mint Left = File.f_GetLength(); Left > 0;)
		{
			mint Piece = Left < gc_CopyPiece ? Left : gc_CopyPiece;
			File.f_Read(Buffer, umint(Piece));
			Hash.f_Update(Buffer, umint(Piece));
			Left -= Piece;
		}
		File.f_Close(true);
		// o_Digest is written only here, so a throw from reading or closing leaves it untouched.
		Hash.f_Finish(o_Digest);
	}

	void CFile::fs_CopyFileContents(NStr::CStr const &_Source, NStr::CStr const &_Destination)
	{
		CFile Source;
		Source.f_Open(_Source, gc_ReadWhole);
		CFile Destination;
		Destination.f_Open(_Destination, gc_WriteWhole);
		std::uint8_t Buffer[gc_CopyPiece];
		for (mint Left = Source.f_GetLength(); Left > 0;)
		{
			mint Piece = Left < gc_CopyPiece ? Left : gc_CopyPiece;
			Source.f_Read(Buffer, umint(Piece));
			Destination.f_Write(Buffer, umint(Piece));
			Left -= Piece;
		}
		// The destination is closed first, so an error from its last write is thrown before the
		// source is released.
		Destination.f_Close(true);
		Source.f_Close(true);
	}

	namespace
	{
		// One system call per piece: a stop is seen within one piece, and the calls stay few for a large file.
		constexpr mint gc_StoppableCopyPiece = 1 << 20;

		// Copies until the source's end or a stop; false when _Progress stopped it. The length is asked again before
		// each piece: a source that grows meanwhile (a log still written to) is copied to the end a read finds, and one
		// that shrinks can no longer give a whole copy.
		bool fg_CopyPieces(CFile &_Source, NStr::CStr const &_SourcePath, CFile &_Destination, ICFileSystemCopyProgress &_Progress)
		{
			NContainer::TCVector<std::uint8_t> Buffer;
			mint const Length = _Source.f_GetLength();
			// The buffer is the whole file below 1 MiB, and at least 1 byte even for an empty
			// source. A 3 MiB source gets 1 MiB and is copied in three pieces.
			Buffer.f_SetLen(Length < gc_StoppableCopyPiece ? (Length > 0 ? Length : 1) : gc_StoppableCopyPiece);
			_Progress.f_Begin(Length);
			for (mint Copied = 0;;)
			{
				// The first pass reuses the length given to f_Begin, so the progress total and the
				// first piece agree.
				mint const Now = Copied == 0 ? Length : _Source.f_GetLength();
				if (Now < Copied)
				{
					DvkThrowFile("NDvk::NFile::CFile::fs_CopyFileContents", NStr::fg_Format("The file {} became shorter while it was copied: it "
						"holds {} bytes, {} were copied already", _SourcePath, Now, Copied));
				}
				if (Now == Copied)
					return true;
				// Pieces are at most 1 MiB: 2.5 MiB gives 1, 1 and 0.5 MiB, and the buffer grows
				// only if the source grew past its first size.
				mint const Piece = Now - Copied < gc_StoppableCopyPiece ? Now - Copied : gc_StoppableCopyPiece;
				if (Buffer.f_GetLen() < Piece)
					Buffer.f_SetLen(Piece);
				_Source.f_Read(Buffer.f_GetArray(), umint(Piece));
				_Destination.f_Write(Buffer.f_GetArray(), umint(Piece));
				Copied += Piece;
				// Progress is reported after each piece is written. A stop leaves a partial
				// destination, which the caller removes.
				if (!_Progress.f_Step(Piece))
					return false;
			}
		}

		void fg_DeletePartialCopy(NStr::CStr const &_Destination)
		{
			try
			{
				// Only a file is deleted, and any failure to check or delete is swallowed.
				if (NSys::NFile::fg_Exists(_Destination, EFileAttrib_File))
					NSys::NFile::fg_Delete(_Destination);
			}
			catch (NException::CException const &)
			{
				// The copy's own error, or its stop, is what the caller must hear of.
			}
		}
	}

	bool CFile::fs_CopyFileContents(NStr::CStr const &_Source, NStr::CStr const &_Destination, ICFileSystemCopyProgress &_Progress)
	{
		CFile Source;
		Source.f_Open(_Source, gc_ReadWhole | EFileOpen_NoCache);
		bool bCopied = false;
		{
			// A destination that cannot be opened holds nothing of this copy: it stays as it is (another program's
			// file, held while it reads it), and only the open's error goes on.
			CFile Destination;
			// Other processes may only read the destination while it is being written.
			Destination.f_Open(_Destination, EFileOpen_Write | EFileOpen_ShareRead | EFileOpen_NoCache);
			try
			{
				bCopied = fg_CopyPieces(Source, _Source, Destination, _Progress);
				Destination.f_Close(true);
			}
			catch (...)
			{
				// Closed without rethrow, so the copy's own exception is the one that goes on, and
				// the handle is gone before the partial file is deleted.
				Destination.f_Close(false);
				fg_DeletePartialCopy(_Destination);
				throw;
			}
		}
		Source.f_Close(true);
		// A stopped copy reaches here with the destination already closed, and its partial file is
		// removed. f_End is called only when no exception was thrown.
		if (!bCopied)
			fg_DeletePartialCopy(_Destination);
		_Progress.f_End();
		return bCopied;
	}

	bool CFile::fs_IsFileContentEqual(void const *_pData, mint _nBytes, NStr::CStr const &_Path)
	{
		// A missing path gives false without an open.
		if (!NSys::NFile::fg_Exists(_Path, EFileAttrib_Directory | EFileAttrib_File))
			return false;
		CFile File;
		File.f_Open(_Path, gc_ReadWhole);
		// A length mismatch gives false before any byte is read.
		if (File.f_GetLength() != _nBytes)
			return false;
		std::uint8_t const *pData = static_cast<std::uint8_t const *>(_pData);
		std::uint8_t Buffer[gc_CopyPiece];
		for (mint Done = 0; Done < _nBytes;)
		{
			mint Piece = _nBytes - Done < gc_CopyPiece ? _nBytes - Done : gc_CopyPiece;
			File.f_Read(Buffer, umint(Piece));
			// The first differing piece ends the scan.
			if (std::memcmp(Buffer, pData + Done, umint(Piece)) != 0)
				return false;
			Done += Piece;
		}
		return true;
	}

	std::uint32_t CFile::fs_GetAttributes(NStr::CStr const &_Path)
	{
		// These two work on the path converted to its wide Windows API form, without opening a
		// CFile.
		NStr::CWStr Windows = fg_GetWindowsApiPath(_Path);
		return NSys::NFile::fg_GetAttributesInternal(Windows.f_GetStr(), true);
	}

	void CFile::fs_SetAttributes(NStr::CStr const &_Path, std::uint32_t _Attributes)
	{
		NStr::CWStr Windows = fg_GetWindowsApiPath(_Path);
		NSys::NFile::fg_SetAttributesInternal(Windows.f_GetStr(), _Attributes);
	}

	bool CFile::fs_ClearReadOnly(NStr::CStr const &_Path)
	{
		try
		{
			CFile File;
			File.f_Open(_Path, gc_Attributes);
			// The attributes are written back only when the read-only bit is set, and all other
			// bits are kept.
			std::uint32_t Attributes = File.f_GetAttributes();
			if (Attributes & EFileAttrib_ReadOnly)
				File.f_SetAttributes(Attributes & ~std::uint32_t(EFileAttrib_ReadOnly));
			File.f_Close(true);
			return true;
		}
		catch (CExceptionFile const &)
		{
			// Only file exceptions become false; any other exception goes on to the caller.
			return false;
		}
	}

	bool CFile::fs_IsWritable(NStr::CStr const &_Path)
	{
		try
		{
			CFile File;
			File.f_Open(_Path, gc_Attributes);
			// Writable means the file opens for attribute access and its read-only bit is clear.
			// Any file exception, such as a missing path, gives false.
			bool bWritable = !(File.f_GetAttributes() & EFileAttrib_ReadOnly);
			File.f_Close(true);
			return bWritable;
		}
		catch (CExceptionFile const &)
		{
			return false;
		}
	}

	NStr::CStr CFile::fs_GetProgramPath()
	{
		// These forward to the platform primitives in both tracked and non-tracked forms.
		return NSys::NFile::fg_GetProgramPath();
	}
	NStr::CStr CFile::fs_GetProgramDirectory()
	{
		return NSys::NFile::fg_GetProgramDirectory();
	}
	NStr::CStrNonTracked CFile::fs_GetProgramPathNonTracked()
	{
		return NSys::NFile::fg_GetProgramPathNonTracked();
	}
	NStr::CStrNonTracked CFile::fs_GetProgramDirectoryNonTracked()
	{
		return NSys::NFile::fg_GetProgramDirectoryNonTracked();
	}
	NStr::CStr CFile::fs_GetModulePath(void const *_pAddress)
	{
		return NSys::NFile::fg_GetModulePath(_pAddress);
	}
	NStr::CStrNonTracked CFile::fs_GetUserLocalAppDataDirectoryNonTracked()
	{
		return NSys::NFile::fg_GetUserLocalAppDataDirectoryNonTracked();
	}
}
