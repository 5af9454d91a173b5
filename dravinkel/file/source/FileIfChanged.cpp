// Writes that leave an unchanged file alone, and the retry policy for files other processes hold for a moment.
#include "dravinkel/file/source/File.h"

#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/thread/source/Random.h"
#include "dravinkel/time/source/Clock.h"

#include <windows.h>

#include <cstring>

namespace NDvk::NFile
{
	namespace
	{
		// Whether an open file holds exactly the bytes, read from its start in pieces.
		bool fg_HoldsBytes(CFile &_File, std::uint8_t const *_pData, mint _nBytes)
		{
			// A differing length settles it without reading. Otherwise the reads start at the
			// file's position, which is 0 for a file that has just been opened.
			if (_File.f_GetLength() != _nBytes)
				return false;
			std::uint8_t Buffer[32768];
			for (mint Done = 0; Done < _nBytes;)
			{
				// For 70000 bytes the pieces are 32768, 32768 and 4464; the first piece that
				// differs ends the comparison early.
				mint Piece = _nBytes - Done < mint(sizeof(Buffer)) ? _nBytes - Done : mint(sizeof(Buffer));
				_File.f_Read(Buffer, umint(Piece));
				if (std::memcmp(Buffer, _pData + Done, umint(Piece)) != 0)
					return false;
				Done += Piece;
			}
			return true;
		}

		bool fg_Announce(FCopyCallback const &_fCallback, ECopyAction _Action, NStr::CStr const &_Source, NStr::CStr const &_Destination)
		{
			// No callback means no cancel, so the caller goes on.
			if (_fCallback.f_IsEmpty())
				return false;
			NStr::CStr Text;
			// A true return from the callback cancels the action, and the text it fills is
			// dropped.
			return _fCallback(_Action, _Source, _Destination, Text);
		}
	}

	void CFile::fs_RetryPause()
	{
		// One draw spread evenly over 0 to 100 ms.
		float Seconds = float((double(NSys::fg_Random32()) / 4294967295.0) * 0.1);
		// A draw of 2147483648 gives about 0.05 s, so Sleep(50); the cast to DWORD cuts off any
		// fraction of a millisecond.
		Sleep(DWORD(Seconds * 1000.0f));
	}

	bool CFile::fs_WriteFileIfChanged(NContainer::TCVector<std::uint8_t> const &_Data, NStr::CStr const &_SourceName,
		NStr::CStr const &_Destination, NTime::CTime const &_WriteTime, std::uint32_t _ExtraAttributes, FCopyCallback const &_fCallback,
		bool _bClearReadOnly)
	{
		std::uint8_t const *pData = _Data.f_GetArray();
		mint nBytes = _Data.f_GetLen();
		// The false return here and below means the destination was not written.
		if (fs_IsFileContentEqual(pData, nBytes, _Destination))
		{
			fg_Announce(_fCallback, ECopyAction_Unchanged, _SourceName, _Destination);
			return false;
		}
		// Decides both the action announced, overwrite or create, and whether read-only may be
		// cleared.
		bool bExists = NSys::NFile::fg_Exists(_Destination, EFileAttrib_File);
		if (bExists)
		{
			// Once more while nobody may write it: the first look may have met a file being written.
			CFile Existing;
			Existing.f_Open(_Destination, EFileOpen_Read | EFileOpen_ShareRead);
			bool bEqual = fg_HoldsBytes(Existing, pData, nBytes);
			// Closing with true lets a failure surface instead of being hidden behind the
			// comparison.
			Existing.f_Close(true);
			if (bEqual)
			{
				fg_Announce(_fCallback, ECopyAction_Unchanged, _SourceName, _Destination);
				return false;
			}
		}
		// A cancelling callback leaves the destination untouched.
		if (fg_Announce(_fCallback, bExists ? ECopyAction_OverwriteFile : ECopyAction_CreateFile, _SourceName, _Destination))
			return false;
		if (_bClearReadOnly && bExists)
			fs_ClearReadOnly(_Destination);

		CFile File;
		// Write without DontTruncate creates a missing file and truncates an existing one, so the
		// old bytes go before the new ones are written.
		File.f_Open(_Destination, EFileOpen_Write | EFileOpen_ShareRead);
		if (nBytes > 0)
			File.f_Write(pData, umint(nBytes));
		if (_ExtraAttributes)
			File.f_SetAttributes(_ExtraAttributes | File.f_GetAttributes());
		// Setting the time flushes the dirty cached block first, so the last write cannot
		// overwrite the time set here.
		File.f_SetWriteTime(_WriteTime);
		File.f_Close(true);
		return true;
	}

	bool CFile::fs_CopyFileIfChanged(NStr::CStr const &_Source, NStr::CStr const &_Destination, bool _bKeepWriteTime,
		FCopyCallback const &_fCallback, bool _bClearReadOnly)
	{
		NContainer::TCVector<std::uint8_t> Data;
		NTime::CTime WriteTime;
		std::uint32_t Attributes;
		{
			CFile Source;
			Source.f_Open(_Source, EFileOpen_Read | EFileOpen_ShareAll);
			mint Length = Source.f_GetLength();
			if (Length > 0)
			{
				// The whole source is read into memory, so its length bounds what can be copied.
				Data.f_SetLen(Length);
				Source.f_Read(Data.f_GetArray(), umint(Length));
			}
			Attributes = Source.f_GetAttributes();
			WriteTime = _bKeepWriteTime ? Source.f_GetWriteTime() : NTime::fg_GetClock().f_GetTime();
			Source.f_Close(true);
		}
		// Only bit 0x200 of the source's attributes is passed on, and the source path doubles as
		// the name announced to the callback.
		return fs_WriteFileIfChanged(Data, _Source, _Destination, WriteTime, Attributes & 0x200, _fCallback, _bClearReadOnly);
	}

	bool CFile::fs_IsFileContentEqualRetry(NContainer::TCVector<std::uint8_t> const &_Data, NStr::CStr const &_Path)
	{
		// The lambda captures by reference, so each call that fs_RetryFileOperation makes repeats
		// the whole operation on the same arguments.
		return fs_RetryFileOperation([&] { return fs_IsFileContentEqual(_Data.f_GetArray(), _Data.f_GetLen(), _Path); });
	}

	bool CFile::fs_WriteFileIfChangedRetry(NContainer::TCVector<std::uint8_t> const &_Data, NStr::CStr const &_Path,
		NTime::CTime const &_WriteTime, std::uint32_t _ExtraAttributes)
	{
		// An empty source name and no callback mean nothing is announced.
		return fs_RetryFileOperation([&] { return fs_WriteFileIfChanged(_Data, NStr::CStr(), _Path, _WriteTime, _ExtraAttributes); });
	}

	bool CFile::fs_CopyFileIfChangedRetry(NStr::CStr const &_Source, NStr::CStr const &_Destination, bool _bKeepWriteTime)
	{
		return fs_RetryFileOperation([&] { return fs_CopyFileIfChanged(_Source, _Destination, _bKeepWriteTime); });
	}
}
