// Streams over virtual-file-system files.
#include "dravinkel/file/source/VirtualFSStream.h"

namespace NDvk::NFile
{
	// Writes at the stream's own position. The position advances only after the write returns, so
	// a throwing write leaves it unchanged.
	void CBinaryStreamFileInternal::f_FeedBytes(void const *_pData, umint _nBytes)
	{
		mp_pFile->f_Write(_pData, mp_Position, _nBytes);
		mp_Position += _nBytes;
	}

	void CBinaryStreamFileInternal::f_ConsumeBytes(void *_pData, umint _nBytes)
	{
		mp_pFile->f_Read(_pData, mp_Position, _nBytes);
		mp_Position += _nBytes;
	}

	CBinaryStreamVirtualFSFile::~CBinaryStreamVirtualFSFile()
	{
		// Errors from closing are swallowed so that the destructor does not throw.
		try
		{
			m_File.f_Close();
		}
		catch (...)
		{
		}
	}

	// Every checked operation goes through here. fp_CheckValid throws when the handle holds no
	// file.
	CVirtualFS::CFileInternal &CBinaryStreamVirtualFSFile::fp_File()
	{
		m_File.fp_CheckValid();
		return *m_File.m_pFile;
	}

	void CBinaryStreamVirtualFSFile::f_FeedBytes(void const *_pData, umint _nBytes)
	{
		fp_File().f_Write(_pData, mp_Position, _nBytes);
		mp_Position += _nBytes;
	}

	void CBinaryStreamVirtualFSFile::f_ConsumeBytes(void *_pData, umint _nBytes)
	{
		fp_File().f_Read(_pData, mp_Position, _nBytes);
		mp_Position += _nBytes;
	}

	bool CBinaryStreamVirtualFSFile::f_IsValid()
	{
		return m_File.f_IsOpen();
	}

	bool CBinaryStreamVirtualFSFile::f_IsAtEndOfStream()
	{
		return fp_File().f_GetSize() == mp_Position;
	}

	mint CBinaryStreamVirtualFSFile::f_GetPosition()
	{
		// Called only for its check, so a closed stream throws instead of returning a stale
		// position.
		fp_File();
		return mint(mp_Position);
	}

	void CBinaryStreamVirtualFSFile::f_SetPosition(mint _Position)
	{
		fp_File();
		mp_Position = std::uint64_t(_Position);
	}

	void CBinaryStreamVirtualFSFile::f_SetPositionFromEnd(mint _Offset)
	{
		// A negative offset wraps in the cast, so the addition subtracts: size 100 with offset -10
		// gives 90.
		mp_Position = fp_File().f_GetSize() + std::uint64_t(_Offset);
	}

	void CBinaryStreamVirtualFSFile::f_AddPosition(mint _Delta)
	{
		fp_File();
		mp_Position += std::uint64_t(_Delta);
	}

	bool CBinaryStreamVirtualFSFile::f_IsValidReadPosition(mint _Position)
	{
		// Negative positions fail before the cast. Valid reads run from 0 to size - 1.
		return _Position >= 0 && std::uint64_t(_Position) < fp_File().f_GetSize();
	}

	void CBinaryStreamVirtualFSFile::f_Flush(bool _bFlag)
	{
		// Goes through fp_File, so flushing a closed stream throws. _bFlag is not used.
		fp_File().f_UnloadChain();
	}

	void CBinaryStreamVirtualFSFile::f_SetCacheSize(mint _Size)
	{
	}

	mint CBinaryStreamVirtualFSFile::f_GetLength()
	{
		return mint(fp_File().f_GetSize());
	}

	void CBinaryStreamVirtualFSFile::f_SetLength(mint _Length)
	{
		fp_File().f_SetLength(std::uint64_t(_Length));
	}
}
