/*
 * Puts a cache of fixed-size blocks over an open file so that the container engine can read and
 * write it as a stream. Reads and writes go through fp_GetBlock, which finds a cached block or
 * reuses the least recently used one, writing it back first if dirty. The stream tracks two
 * lengths: mp_Length is the logical length, and mp_DiskLength is how much the file really holds.
 * Bytes between them exist only in the cache and read as zeros until written back. Dirty blocks
 * reach the file on eviction, on a full flush or on destruction.
 */
#include "projects/kexora/server/source/ContainerFileStream.h"

#include "dravinkel/core/source/Exception.h"

#include <cstring>

using namespace NDvk;

CKXS_ContainerFileStream::CKXS_ContainerFileStream(NFile::CFile &_File) : mp_pFile(&_File)
{
	mp_Length = _File.f_GetLength();
	mp_DiskLength = mp_Length;
}

CKXS_ContainerFileStream::~CKXS_ContainerFileStream()
{
	// Exceptions are swallowed so that destruction never throws; a failed write-back loses the
	// remaining dirty blocks.
	try
	{
		if (!m_bReadOnly && mp_pFile->f_IsOpen())
		{
			for (auto &Block : mp_Blocks)
				fp_WriteBack(Block);
		}
	}
	catch (NException::CException const &)
	{
	}
}

void CKXS_ContainerFileStream::fp_CheckWritable()
{
	if (m_bReadOnly)
		DvkThrow(NFile::CExceptionFile, "The container file is open read-only");
}

void CKXS_ContainerFileStream::fp_WriteBack(CBlock &_Block)
{
	if (!_Block.m_bDirty)
		return;
	// Only the bytes up to the logical length are written, so a partial last block does not grow
	// the file past mp_Length.
	mint Start = _Block.m_Index * mc_BlockSize;
	mint nBytes = mp_Length - Start;
	if (nBytes > mc_BlockSize)
		nBytes = mc_BlockSize;
	if (nBytes > 0)
	{
		mp_pFile->f_SetPosition(Start);
		mp_pFile->f_Write(_Block.m_Data.f_GetArray(), umint(nBytes));
		// Raising the disk length lets a later reload of this block read back what was just
		// written.
		if (Start + nBytes > mp_DiskLength)
			mp_DiskLength = Start + nBytes;
	}
	_Block.m_bDirty = false;
}

CKXS_ContainerFileStream::CBlock &CKXS_ContainerFileStream::fp_GetBlock(mint _Index, bool _bWhole)
{
	// Repeated access to the same block skips the scan.
	if (mp_pLast && mp_pLast->m_Index == _Index)
	{
		mp_pLast->m_LastUse = ++mp_UseCounter;
		return *mp_pLast;
	}
	CBlock *pVictim = &mp_Blocks[0];
	for (auto &Block : mp_Blocks)
	{
		if (Block.m_Index == _Index)
		{
			Block.m_LastUse = ++mp_UseCounter;
			mp_pLast = &Block;
			return Block;
		}
		// Blocks with the oldest use stamp are evicted first; cut-off blocks get stamp 0, so they
		// are reused before any live block.
		if (Block.m_LastUse < pVictim->m_LastUse)
			pVictim = &Block;
	}

	CBlock &Block = *pVictim;
	fp_WriteBack(Block);
	// Unclaimed until filled, so a read that throws does not leave a block holding another index's
	// bytes.
	Block.m_Index = -1;
	if (Block.m_Data.f_IsEmpty())
		Block.m_Data.f_SetLen(mc_BlockSize, true);
	std::uint8_t *pData = Block.m_Data.f_GetArray();
	mint Start = _Index * mc_BlockSize;
	// A block the caller overwrites whole is not read. A block starting at or past the disk length
	// gives a zero or negative count, so nothing is read and the whole block is zeroed.
	mint nRead = _bWhole ? 0 : mp_DiskLength - Start;
	if (nRead > mc_BlockSize)
		nRead = mc_BlockSize;
	if (nRead > 0)
	{
		mp_pFile->f_SetPosition(Start);
		mp_pFile->f_Read(pData, umint(nRead));
	}
	else
		nRead = 0;
	if (nRead < mc_BlockSize)
		std::memset(pData + nRead, 0, umint(mc_BlockSize - nRead));
	Block.m_Index = _Index;
	Block.m_LastUse = ++mp_UseCounter;
	mp_pLast = &Block;
	return Block;
}

void CKXS_ContainerFileStream::f_FeedBytes(void const *_pData, umint _nBytes)
{
	fp_CheckWritable();
	if (mp_Position < 0)
		DvkThrow(NFile::CExceptionFile, "Cannot write before the start of the file");
	std::uint8_t const *pSource = static_cast<std::uint8_t const *>(_pData);
	while (_nBytes)
	{
		// For example, a position one block plus 10 bytes gives Offset 10, and at most the block
		// size minus 10 bytes are copied into that block.
		mint Offset = mp_Position % mc_BlockSize;
		umint Copy = umint(mc_BlockSize - Offset);
		if (Copy > _nBytes)
			Copy = _nBytes;
		CBlock &Block = fp_GetBlock(mp_Position / mc_BlockSize, Copy == umint(mc_BlockSize));
		std::memcpy(Block.m_Data.f_GetArray() + Offset, pSource, Copy);
		Block.m_bDirty = true;
		pSource += Copy;
		_nBytes -= Copy;
		mp_Position += mint(Copy);
		if (mp_Position > mp_Length)
			mp_Length = mp_Position;
	}
}

void CKXS_ContainerFileStream::f_ConsumeBytes(void *_pData, umint _nBytes)
{
	// The middle test keeps the subtraction in the last test from going negative.
	if (mp_Position < 0 || mp_Position > mp_Length || _nBytes > umint(mp_Length - mp_Position))
		DvkThrow(NFile::CExceptionFile, "Read call would have read past end of file");
	std::uint8_t *pDestination = static_cast<std::uint8_t *>(_pData);
	while (_nBytes)
	{
		mint Offset = mp_Position % mc_BlockSize;
		umint Copy = umint(mc_BlockSize - Offset);
		if (Copy > _nBytes)
			Copy = _nBytes;
		CBlock &Block = fp_GetBlock(mp_Position / mc_BlockSize, false);
		std::memcpy(pDestination, Block.m_Data.f_GetArray() + Offset, Copy);
		pDestination += Copy;
		_nBytes -= Copy;
		mp_Position += mint(Copy);
	}
}

bool CKXS_ContainerFileStream::f_IsValid()
{
	return mp_pFile->f_IsOpen();
}

bool CKXS_ContainerFileStream::f_IsAtEndOfStream()
{
	return mp_Position >= mp_Length;
}

mint CKXS_ContainerFileStream::f_GetPosition()
{
	return mp_Position;
}

void CKXS_ContainerFileStream::f_SetPosition(mint _Position)
{
	mp_Position = _Position;
}

void CKXS_ContainerFileStream::f_SetPositionFromEnd(mint _Offset)
{
	mp_Position = mp_Length + _Offset;
}

void CKXS_ContainerFileStream::f_AddPosition(mint _Delta)
{
	mp_Position += _Delta;
}

bool CKXS_ContainerFileStream::f_IsValidReadPosition(mint _Position)
{
	return _Position >= 0 && _Position < mp_Length;
}

void CKXS_ContainerFileStream::f_Flush(bool _bCacheOnly)
{
	// The engine asks for a cache-only flush after every cluster it writes back: the blocks are this stream's cache,
	// and only a full flush writes them.
	if (m_bReadOnly || _bCacheOnly)
		return;
	// Lowest block first, so that the file grows in order.
	for (;;)
	{
		CBlock *pLowest = nullptr;
		for (auto &Block : mp_Blocks)
		{
			if (Block.m_bDirty && (!pLowest || Block.m_Index < pLowest->m_Index))
				pLowest = &Block;
		}
		if (!pLowest)
			break;
		fp_WriteBack(*pLowest);
	}
	mp_pFile->f_Flush(_bCacheOnly);
}

void CKXS_ContainerFileStream::f_SetCacheSize(mint)
{
}

mint CKXS_ContainerFileStream::f_GetLength()
{
	return mp_Length;
}

void CKXS_ContainerFileStream::f_SetLength(mint _Length)
{
	fp_CheckWritable();
	for (auto &Block : mp_Blocks)
	{
		if (Block.m_Index < 0)
			continue;
		mint Start = Block.m_Index * mc_BlockSize;
		// Blocks wholly past the new length are dropped; the straddling block keeps its bytes
		// before the cut and is zeroed after it.
		if (Start >= _Length)
		{
			// Cut off: a later growth reads zeros here, not these bytes.
			Block.m_Index = -1;
			Block.m_bDirty = false;
			Block.m_LastUse = 0;
		}
		else if (Start + mc_BlockSize > _Length)
			std::memset(Block.m_Data.f_GetArray() + (_Length - Start), 0, umint(Start + mc_BlockSize - _Length));
	}
	mp_pLast = nullptr;
	mp_pFile->f_SetLength(_Length);
	mp_Length = _Length;
	// Capping the disk length makes a later growth read zeros instead of asking the file for bytes
	// it no longer has.
	if (mp_DiskLength > _Length)
		mp_DiskLength = _Length;
}
