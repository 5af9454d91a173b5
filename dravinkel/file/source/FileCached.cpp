// The cached file object: one block of the file kept in memory, written back only when it is dirty and about to be
// replaced, flushed or closed.
#include "dravinkel/file/source/File.h"

#include "dravinkel/file/source/FileException.h"
#include "dravinkel/file/source/platform/FileAttributes.h"
#include "dravinkel/file/source/platform/FileOpen.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"

#include <cstring>

namespace NDvk::NFile
{
	namespace
	{
		// One system read or write moves at most this much; larger transfers are split.
		constexpr umint gc_MaxTransfer = 0x40000000;

		// How many of the file's _Length bytes fall in the cache block of _BlockSize bytes at _Start (0 past the end).
		mint fg_BlockDataLength(mint _Length, mint _Start, mint _BlockSize)
		{
			mint nData = _Length - _Start;
			if (nData > _BlockSize)
				nData = _BlockSize;
			return nData > 0 ? nData : 0;
		}

		// A write that the system took only in part: the volume ran out of room (the system may report no error
		// for it, and some report none at all for a full disk).
		[[noreturn]] void fg_ThrowShortWrite(char const *_pFunction)
		{
			DvkThrowFileDiskFull("dravinkel/file/source/dravinkel_file", _pFunction, "Not all bytes were written");
		}

		// Moves _nBytes through _fTransfer(Offset, Count) in pieces of at most gc_MaxTransfer; a short piece throws
		// in the name of _pFunction: a short write as a full disk, a short read "Not all bytes were read".
		template <typename tf_CTransfer>
		void fg_TransferInPieces(umint _nBytes, char const *_pFunction, bool _bWrite, tf_CTransfer &&_fTransfer)
		{
			umint Done = 0;
			while (Done < _nBytes)
			{
				umint Piece = _nBytes - Done < gc_MaxTransfer ? _nBytes - Done : gc_MaxTransfer;
				std::uint32_t Moved = _fTransfer(Done, std::uint32_t(Piece));
				if (Moved != Piece)
				{
					if (_bWrite)
						fg_ThrowShortWrite(_pFunction);
					DvkThrowFile(_pFunction, "Not all bytes were read");
				}
				Done += Piece;
			}
		}
	}

	CFile::~CFile()
	{
		f_Close(false);
	}

	template <typename t_CStr>
	void CFile::fp_Open(t_CStr const &_Path, std::uint32_t _Flags)
	{
		f_Close(true);
		std::uint32_t HelperFlags = _Flags;
		if (HelperFlags & EFileOpen_Directory)
			HelperFlags |= EFileOpen_NoCache;
		// Blocks of a file opened only for writing are filled by reading.
		if (!(HelperFlags & EFileOpen_NoCache))
			HelperFlags |= EFileOpen_Read;
		mp_OpenFlags = _Flags;
		mp_Position = 0;
		mp_bDirty = 0;
		mp_bNonTracked = t_CStr::CTraits::CParams::mc_bTracked ? 0 : 1;
		mp_CacheStart = -1;
		NSys::NFile::CFileHandleOwner File(NSys::NFile::fg_OpenHelper(_Path, HelperFlags));
		if (HelperFlags & EFileOpen_NoCache)
			mp_Length = -1;
		else
		{
			mp_Length = NSys::NFile::fg_GetSize(File.f_Get());
			fp_SetCacheBuffer(mc_DefaultCacheSize);
		}
		mp_pFile = File.f_Detach();
	}

	void CFile::f_Open(NStr::CStr const &_Path, std::uint32_t _Flags)
	{
		fp_Open(_Path, _Flags);
	}

	void CFile::f_Open(NStr::CStrNonTracked const &_Path, std::uint32_t _Flags)
	{
		fp_Open(_Path, _Flags);
	}

	void CFile::f_Close(bool _bRethrow)
	{
		if (mp_pFile)
		{
			try
			{
				fp_FlushCache();
				NSys::NFile::fg_Close(mp_pFile);
				mp_pFile = nullptr;
			}
			catch (...)
			{
				// The handle goes in every case; a failure is only reported when asked for.
				NSys::NFile::CFileHandleOwner(mp_pFile).f_CloseNoThrow();
				mp_pFile = nullptr;
				mp_bDirty = 0;
				mp_CacheStart = -1;
				fp_FreeCacheBuffers();
				if (_bRethrow)
					throw;
				return;
			}
		}
		mp_bDirty = 0;
		mp_CacheStart = -1;
		fp_FreeCacheBuffers();
	}

	NSys::NFile::CFileHandle *CFile::fp_CheckOpen()
	{
		if (!mp_pFile)
			DvkThrowFile("NDvk::NFile::CFile::fp_CheckOpen", "File not open");
		return mp_pFile;
	}

	void CFile::fp_SetCacheBuffer(mint _Size)
	{
		if (mp_bNonTracked)
		{
			mp_CacheBuffer.f_Clear();
			mp_CacheBufferNonTracked.f_SetLen(_Size, true);
			mp_pCache = mp_CacheBufferNonTracked.f_GetArray();
		}
		else
		{
			mp_CacheBufferNonTracked.f_Clear();
			mp_CacheBuffer.f_SetLen(_Size, true);
			mp_pCache = mp_CacheBuffer.f_GetArray();
		}
		mp_CacheSize = _Size;
	}

	void CFile::fp_FreeCacheBuffers() noexcept
	{
		mp_CacheBuffer.f_Clear();
		mp_CacheBufferNonTracked.f_Clear();
		mp_pCache = nullptr;
		mp_CacheSize = 0;
	}

	mint CFile::fp_GetLength()
	{
		if (mp_pCache)
			return mp_Length;
		return NSys::NFile::fg_GetSize(mp_pFile);
	}

	std::uint8_t *CFile::fp_GetCache(mint _Position, mint &o_Available)
	{
		mint Start = mp_CacheStart;
		if (Start >= 0 && _Position >= Start && _Position - Start < mp_CacheSize)
		{
			o_Available = Start + mp_CacheSize - _Position;
			return mp_pCache + (_Position - Start);
		}
		if (mp_bDirty)
			fp_FlushCache();
		Start = _Position & ~(mp_CacheSize - 1);
		mp_CacheStart = -1;
		mint nRead = fg_BlockDataLength(mp_Length, Start, mp_CacheSize);
		if (nRead > 0)
		{
			std::uint32_t Read = NSys::NFile::fg_Read(mp_pFile, mp_pCache, Start, std::uint32_t(nRead));
			if (mint(Read) != nRead)
				DvkThrowFile("NDvk::NFile::CFile::fp_GetCache", "Not all bytes were read");
		}
		// Past the end the block reads as zeros, so that a gap written later never carries an earlier block's bytes.
		if (nRead < mp_CacheSize)
			std::memset(mp_pCache + nRead, 0, umint(mp_CacheSize - nRead));
		mp_CacheStart = Start;
		o_Available = Start + mp_CacheSize - _Position;
		return mp_pCache + (_Position - Start);
	}

	void CFile::fp_FlushCache()
	{
		if (!mp_pCache || !mp_bDirty)
			return;
		mint nWrite = fg_BlockDataLength(mp_Length, mp_CacheStart, mp_CacheSize);
		if (nWrite > 0)
		{
			std::uint32_t Written = NSys::NFile::fg_Write(mp_pFile, mp_pCache, mp_CacheStart, std::uint32_t(nWrite));
			if (mint(Written) != nWrite)
				fg_ThrowShortWrite("NDvk::NFile::CFile::fp_FlushCache");
		}
		mp_bDirty = 0;
	}

	void CFile::fp_Read(void *_pData, umint _nBytes)
	{
		NSys::NFile::CFileHandle *pFile = fp_CheckOpen();
		if (!(mp_OpenFlags & EFileOpen_Read))
			DvkThrowFile("NDvk::NFile::CFile::f_Read", "Cannot perform read, file not opened for read");
		if (!(mp_OpenFlags & EFileOpen_NoPositioning))
		{
			mint Left = fp_GetLength() - mp_Position;
			if (Left < 0 || _nBytes > umint(Left))
				DvkThrowFile("NDvk::NFile::CFile::f_Read", "Read call would have read past end of file");
		}
		std::uint8_t *pDestination = static_cast<std::uint8_t *>(_pData);
		// A read of a block or more goes to the system in one piece: through the cache it would cost a system call
		// and a copy per block. Written-back first, the cached block holds nothing the file lacks.
		if (mp_pCache && _nBytes >= umint(mp_CacheSize))
			fp_FlushCache();
		else if (mp_pCache)
		{
			mint Position = mp_Position;
			umint Remaining = _nBytes;
			while (Remaining)
			{
				mint Available;
				std::uint8_t const *pBlock = fp_GetCache(Position, Available);
				umint Copy = umint(Available) < Remaining ? umint(Available) : Remaining;
				std::memcpy(pDestination, pBlock, Copy);
				pDestination += Copy;
				Position += mint(Copy);
				Remaining -= Copy;
			}
			mp_Position += mint(_nBytes);
			return;
		}
		fg_TransferInPieces(_nBytes, "NDvk::NFile::CFile::f_Read", false,
			[&](umint _Done, std::uint32_t _Count)
			{
				return NSys::NFile::fg_Read(pFile, pDestination + _Done, mp_Position + mint(_Done), _Count);
			});
		mp_Position += mint(_nBytes);
	}

	void CFile::fp_Write(void const *_pData, umint _nBytes)
	{
		NSys::NFile::CFileHandle *pFile = fp_CheckOpen();
		if (!(mp_OpenFlags & EFileOpen_Write))
			DvkThrowFile("NDvk::NFile::CFile::f_Write", "Cannot perform write, file not opened for write");
		std::uint8_t const *pSource = static_cast<std::uint8_t const *>(_pData);
		if (mp_pCache)
		{
			umint Remaining = _nBytes;
			while (Remaining)
			{
				mint Available;
				std::uint8_t *pBlock = fp_GetCache(mp_Position, Available);
				umint Copy = umint(Available) < Remaining ? umint(Available) : Remaining;
				std::memcpy(pBlock, pSource, Copy);
				pSource += Copy;
				Remaining -= Copy;
				mp_Position += mint(Copy);
				mp_bDirty = 1;
				if (mp_Position > mp_Length)
					mp_Length = mp_Position;
			}
			return;
		}
		fg_TransferInPieces(_nBytes, "NDvk::NFile::CFile::f_Write", true,
			[&](umint _Done, std::uint32_t _Count)
			{
				return NSys::NFile::fg_Write(pFile, pSource + _Done, mp_Position + mint(_Done), _Count);
			});
		mp_Position += mint(_nBytes);
	}

	void CFile::f_Flush(bool _bCacheOnly)
	{
		NSys::NFile::CFileHandle *pFile = fp_CheckOpen();
		fp_FlushCache();
		if (!_bCacheOnly && (pFile->m_OpenFlags & EFileOpen_Write))
			NSys::NFile::fg_Flush(pFile);
	}

	void CFile::f_SetCacheSize(mint _Size)
	{
		fp_FlushCache();
		if (mp_OpenFlags & EFileOpen_NoCache)
			return;
		if (!mp_pFile || !mp_pCache)
			return; // closed, or a directory: there is no block to resize
		mint Size = 1;
		while (Size <= _Size / 2)
			Size *= 2;
		mp_CacheStart = -1;
		if (Size != mp_CacheSize)
			fp_SetCacheBuffer(Size);
	}

	mint CFile::f_GetLength()
	{
		fp_CheckOpen();
		return fp_GetLength();
	}

	void CFile::f_SetLength(mint _Length)
	{
		NSys::NFile::CFileHandle *pFile = fp_CheckOpen();
		fp_FlushCache();
		NSys::NFile::fg_SetSize(pFile, _Length);
		if (mp_pCache)
		{
			mp_Length = _Length;
			// Bytes cut off must not come back when the file grows again inside the cached block.
			if (mp_CacheStart >= 0 && _Length < mp_CacheStart + mp_CacheSize)
			{
				mint Keep = _Length > mp_CacheStart ? _Length - mp_CacheStart : 0;
				std::memset(mp_pCache + Keep, 0, umint(mp_CacheSize - Keep));
			}
		}
	}

	mint CFile::f_GetPosition()
	{
		fp_CheckOpen();
		return mp_Position;
	}

	void CFile::fp_CheckPosition(mint _Position, char const *_pFunction, char const *_pNegative, char const *_pPastEnd)
	{
		if (_Position < 0)
			DvkThrowFile(_pFunction, _pNegative);
		if (!(mp_OpenFlags & EFileOpen_Write) && _Position > fp_GetLength())
			DvkThrowFile(_pFunction, _pPastEnd);
	}

	void CFile::f_SetPosition(mint _Position)
	{
		fp_CheckOpen();
		fp_CheckPosition(_Position, "NDvk::NFile::CFile::f_SetPosition", "Position is negative", "Position is past end of file");
		mp_Position = _Position;
	}

	void CFile::f_SetPositionFromEnd(mint _Offset)
	{
		fp_CheckOpen();
		mint Position;
		if (__builtin_add_overflow(fp_GetLength(), _Offset, &Position))
			DvkThrowFile("NDvk::NFile::CFile::f_SetPositionFromEnd", _Offset < 0 ? "Position is negative" : "Position is past end of file");
		fp_CheckPosition(Position, "NDvk::NFile::CFile::f_SetPositionFromEnd", "Position is negative", "Position is past end of file");
		mp_Position = Position;
	}

	void CFile::f_AddPosition(mint _Delta)
	{
		fp_CheckOpen();
		mint Position;
		if (__builtin_add_overflow(mp_Position, _Delta, &Position))
		{
			DvkThrowFile("NDvk::NFile::CFile::f_AddPosition",
				_Delta < 0 ? "New position would negative" : "New position would past end of file");
		}
		fp_CheckPosition(Position, "NDvk::NFile::CFile::f_AddPosition", "New position would negative", "New position would past end of file");
		mp_Position = Position;
	}

	bool CFile::f_IsAtEndOfFile()
	{
		fp_CheckOpen();
		return mp_Position >= fp_GetLength();
	}

	bool CFile::f_IsValidReadPosition(mint _Position)
	{
		fp_CheckOpen();
		return _Position >= 0 && _Position < fp_GetLength();
	}

	std::uint32_t CFile::f_GetAttributes()
	{
		NSys::NFile::CFileHandle *pFile = fp_CheckOpen();
		if (pFile->f_IsNonTracked())
			return NSys::NFile::fg_GetAttributesInternalNonTracked(pFile->f_GetWindowsPath().m_pPath);
		return NSys::NFile::fg_GetAttributesInternal(pFile->f_GetWindowsPath().m_pPath, true);
	}

	void CFile::f_SetAttributes(std::uint32_t _Attributes)
	{
		NSys::NFile::CFileHandle *pFile = fp_CheckOpen();
		if (pFile->f_IsNonTracked())
			NSys::NFile::fg_SetAttributesInternalNonTracked(pFile->f_GetWindowsPath().m_pPath, _Attributes);
		else
			NSys::NFile::fg_SetAttributesInternal(pFile->f_GetWindowsPath().m_pPath, _Attributes);
	}

	NTime::CTime CFile::f_GetWriteTime()
	{
		return NSys::NFile::fg_GetWriteTime(fp_CheckOpen());
	}

	void CFile::f_SetWriteTime(NTime::CTime const &_Time)
	{
		NSys::NFile::CFileHandle *pFile = fp_CheckOpen();
		// A block written after the time was set would give the file the time of that write instead.
		fp_FlushCache();
		NSys::NFile::fg_SetWriteTime(pFile, _Time);
	}
}
