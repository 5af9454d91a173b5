#include "dravinkel/stream/source/BinaryStreamMemoryPtr.h"
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/memory/source/MemClear.h"

namespace NDvk::NStream
{
	CBinaryStreamMemoryPtr::CBinaryStreamMemoryPtr(void *_pBlock, mint _BlockSize, mint _UsedLength)
	{
		f_Open(_pBlock, _BlockSize, _UsedLength);
	}

	void CBinaryStreamMemoryPtr::f_Open(void *_pBlock, mint _BlockSize, mint _UsedLength)
	{
		if (_BlockSize < 0 || _UsedLength < 0 || _UsedLength > _BlockSize)
			DvkThrowStream("End of stream Overrun");
		mp_pBlock = static_cast<std::uint8_t *>(_pBlock);
		mp_BlockSize = _BlockSize;
		mp_Length = _UsedLength;
		mp_Position = 0;
	}

	void CBinaryStreamMemoryPtr::f_FeedBytes(void const *_pData, umint _nBytes)
	{
		// Compared as room left rather than position + n, which wraps for huge n.
		if (_nBytes > umint(mp_BlockSize - mp_Position))
			DvkThrowStream("End of stream Overrun");
		if (!_nBytes)
			return;
		// A position left beyond the data by a shortened length: the gap gets zeros, not the old contents.
		if (mp_Position > mp_Length)
			NMem::fg_MemClear(mp_pBlock + mp_Length, umint(mp_Position - mp_Length));
		std::memcpy(mp_pBlock + mp_Position, _pData, _nBytes);
		mp_Position += mint(_nBytes);
		if (mp_Position > mp_Length)
			mp_Length = mp_Position;
	}

	void CBinaryStreamMemoryPtr::f_ConsumeBytes(void *_pData, umint _nBytes)
	{
		mint Remaining = mp_Length - mp_Position;
		if (Remaining < 0 || _nBytes > umint(Remaining))
			DvkThrowStream("End of stream Overrun");
		if (!_nBytes)
			return;
		std::memcpy(_pData, mp_pBlock + mp_Position, _nBytes);
		mp_Position += mint(_nBytes);
	}

	bool CBinaryStreamMemoryPtr::f_IsValid()
	{
		return true;
	}

	bool CBinaryStreamMemoryPtr::f_IsAtEndOfStream()
	{
		return mp_Position == mp_Length;
	}

	mint CBinaryStreamMemoryPtr::f_GetPosition()
	{
		return mp_Position;
	}

	void CBinaryStreamMemoryPtr::fp_SetPositionInternal(mint _Position)
	{
		if (_Position < 0)
			DvkThrowStream("Memory stream positions are limited to 0 -> TCLimitsInt<mint>::mc_Max");
		if (_Position > mp_Length)
			DvkThrowStream("Position is past end of stream");
		mp_Position = _Position;
	}

	void CBinaryStreamMemoryPtr::f_SetPosition(mint _Position)
	{
		fp_SetPositionInternal(_Position);
	}

	void CBinaryStreamMemoryPtr::f_SetPositionFromEnd(mint _Offset)
	{
		mint Position;
		if (!fg_AddStreamPosition(mp_Length, _Offset, Position))
			DvkThrowStream("Position is past end of stream");
		fp_SetPositionInternal(Position);
	}

	void CBinaryStreamMemoryPtr::f_AddPosition(mint _Delta)
	{
		mint Position;
		if (!fg_AddStreamPosition(mp_Position, _Delta, Position))
			DvkThrowStream("Position is past end of stream");
		fp_SetPositionInternal(Position);
	}

	bool CBinaryStreamMemoryPtr::f_IsValidReadPosition(mint _Position)
	{
		return _Position >= 0 && _Position < mp_Length;
	}

	void CBinaryStreamMemoryPtr::f_Flush(bool _bFlag)
	{
	}

	void CBinaryStreamMemoryPtr::f_SetCacheSize(mint _Size)
	{
	}

	mint CBinaryStreamMemoryPtr::f_GetLength()
	{
		return mp_Length;
	}

	void CBinaryStreamMemoryPtr::f_SetLength(mint _Length)
	{
		if (_Length > mp_BlockSize)
			DvkThrowStream("End of stream Overrun");
		if (_Length < 0)
			DvkThrowStream("Memory stream positions are limited to 0 -> TCLimitsInt<mint>::mc_Max");
		if (_Length > mp_Length)
			NMem::fg_MemClear(mp_pBlock + mp_Length, umint(_Length - mp_Length));
		mp_Length = _Length;
	}
}
