/*
 * Implements the stream over a block that the caller owns. f_Open checks and installs the block,
 * while writes and length changes must stay within the block size; the shared base handles reads
 * and seeks against the used length.
 */
#include "dravinkel/stream/source/BinaryStreamMemoryPtr.h"
#include "dravinkel/memory/source/MemClear.h"

namespace NDvk::NStream
{
	CBinaryStreamMemoryPtr::CBinaryStreamMemoryPtr(void *_pBlock, mint _BlockSize, mint _UsedLength)
	{
		f_Open(_pBlock, _BlockSize, _UsedLength);
	}

	void CBinaryStreamMemoryPtr::f_Open(void *_pBlock, mint _BlockSize, mint _UsedLength)
	{
		// Used length must fit in the block; a block of 16 with 20 used bytes throws.
		if (_BlockSize < 0 || _UsedLength < 0 || _UsedLength > _BlockSize)
			DvkThrowStream("End of stream Overrun");
		mp_pBlock = static_cast<std::uint8_t *>(_pBlock);
		mp_BlockSize = _BlockSize;
		mp_Length = _UsedLength;
		// Opening always starts at position 0, also when reopening on another block.
		mp_Position = 0;
	}

	void CBinaryStreamMemoryPtr::f_FeedBytes(void const *_pData, umint _nBytes)
	{
		// Compared as room left rather than position + n, which wraps for huge n.
		if (_nBytes > umint(mp_BlockSize - mp_Position))
			DvkThrowStream("End of stream Overrun");
		if (!_nBytes)
			return;
		// A cut length can leave the position past the data; the gap is zeroed before writing.
		fp_ClearGapBeforePosition();
		std::memcpy(mp_pBlock + mp_Position, _pData, _nBytes);
		mp_Position += mint(_nBytes);
		if (mp_Position > mp_Length)
			mp_Length = mp_Position;
	}

	void CBinaryStreamMemoryPtr::f_SetLength(mint _Length)
	{
		// This check comes before the negative check, so a length above the block throws the
		// overrun message.
		if (_Length > mp_BlockSize)
			DvkThrowStream("End of stream Overrun");
		if (_Length < 0)
			DvkThrowStream("Memory stream positions are limited to 0 -> TCLimitsInt<mint>::mc_Max");
		if (_Length > mp_Length)
			NMem::fg_MemClear(mp_pBlock + mp_Length, umint(_Length - mp_Length));
		mp_Length = _Length;
	}
}
