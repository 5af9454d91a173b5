/*
 * Implements the growing memory stream. Writes and length changes first call fp_MakeRoom, which
 * grows the vector and refreshes the block pointer and size that the shared block base reads from;
 * all reads and seeks come from that base.
 */
#include "dravinkel/stream/source/BinaryStreamMemory.h"
#include "dravinkel/memory/source/MemClear.h"

namespace NDvk::NStream
{
	CBinaryStreamMemory::~CBinaryStreamMemory()
	{
		mp_Buffer.f_Clear();
	}

	void CBinaryStreamMemory::fp_MakeRoom(mint _nBytes)
	{
		// mp_BlockSize is the vector's capacity, so a write within it only copies.
		if (_nBytes <= mp_BlockSize)
			return;
		// The first buffer starts at 2048 bytes; after that the vector doubles, and its whole block is used.
		if (!mp_pBlock && _nBytes < 2048)
			_nBytes = 2048;
		// The block pointer is fetched again after growing, since the vector's array may have
		// moved.
		mp_BlockSize = mp_Buffer.f_Grow(_nBytes);
		mp_pBlock = mp_Buffer.f_GetArray();
	}

	void CBinaryStreamMemory::f_FeedBytes(void const *_pData, umint _nBytes)
	{
		// mp_Position is never negative, so this subtraction cannot overflow and End below stays
		// in range.
		if (_nBytes > umint(mc_MaxStreamPosition - mp_Position))
			DvkThrowStream("Memory stream positions are limited to 0 -> TCLimitsInt<mint>::mc_Max");
		if (!_nBytes)
			return;
		mint End = mp_Position + mint(_nBytes);
		// Room is made before the gap is cleared, because a gap past the old capacity only exists
		// after growing.
		fp_MakeRoom(End);
		fp_ClearGapBeforePosition();
		std::memcpy(mp_pBlock + mp_Position, _pData, _nBytes);
		mp_Position = End;
		if (End > mp_Length)
			mp_Length = End;
	}

	void CBinaryStreamMemory::f_SetLength(mint _Length)
	{
		if (_Length < 0)
			DvkThrowStream("Memory stream positions are limited to 0 -> TCLimitsInt<mint>::mc_Max");
		if (_Length > mp_Length)
		{
			fp_MakeRoom(_Length);
			// Shrinking only lowers mp_Length and keeps the block, so gained bytes may hold old
			// data and are zeroed here.
			NMem::fg_MemClear(mp_pBlock + mp_Length, umint(_Length - mp_Length));
		}
		mp_Length = _Length;
	}
}
