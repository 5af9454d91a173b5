#include "dravinkel/stream/source/BinaryStreamMemory.h"
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/memory/source/MemClear.h"

namespace NDvk::NStream
{
	namespace
	{
		[[noreturn]] void fg_ThrowPositionLimit()
		{
			DvkThrowStream("Memory stream positions are limited to 0 -> TCLimitsInt<mint>::mc_Max");
		}
	}

	CBinaryStreamMemory::~CBinaryStreamMemory()
	{
		mp_Buffer.f_Clear();
	}

	void CBinaryStreamMemory::fp_MakeRoom(mint _nBytes)
	{
		if (_nBytes <= mp_Capacity)
			return;
		// The first buffer starts at 2048 bytes; after that the vector doubles, and its whole block is used.
		if (!mp_pData && _nBytes < 2048)
			_nBytes = 2048;
		mp_Capacity = mp_Buffer.f_Grow(_nBytes);
		mp_pData = mp_Buffer.f_GetArray();
	}

	void CBinaryStreamMemory::f_FeedBytes(void const *_pData, umint _nBytes)
	{
		if (_nBytes > umint(mc_MaxStreamPosition - mp_Position))
			fg_ThrowPositionLimit();
		if (!_nBytes)
			return;
		mint End = mp_Position + mint(_nBytes);
		fp_MakeRoom(End);
		// A write after a seek past the end: the gap would otherwise hold whatever the buffer held before.
		if (mp_Position > mp_Length)
			NMem::fg_MemClear(mp_pData + mp_Length, umint(mp_Position - mp_Length));
		std::memcpy(mp_pData + mp_Position, _pData, _nBytes);
		mp_Position = End;
		if (End > mp_Length)
			mp_Length = End;
	}

	void CBinaryStreamMemory::f_ConsumeBytes(void *_pData, umint _nBytes)
	{
		mint Remaining = mp_Length - mp_Position;
		if (Remaining < 0 || _nBytes > umint(Remaining))
			DvkThrowStream("End of stream Overrun");
		if (!_nBytes)
			return;
		std::memcpy(_pData, mp_pData + mp_Position, _nBytes);
		mp_Position += mint(_nBytes);
	}

	bool CBinaryStreamMemory::f_IsValid()
	{
		return true;
	}

	bool CBinaryStreamMemory::f_IsAtEndOfStream()
	{
		return mp_Position == mp_Length;
	}

	mint CBinaryStreamMemory::f_GetPosition()
	{
		return mp_Position;
	}

	void CBinaryStreamMemory::fp_SetPositionInternal(mint _Position)
	{
		if (_Position < 0)
			fg_ThrowPositionLimit();
		mp_Position = _Position;
	}

	void CBinaryStreamMemory::f_SetPosition(mint _Position)
	{
		fp_SetPositionInternal(_Position);
	}

	void CBinaryStreamMemory::f_SetPositionFromEnd(mint _Offset)
	{
		mint Position;
		if (!fg_AddStreamPosition(mp_Length, _Offset, Position))
			fg_ThrowPositionLimit();
		fp_SetPositionInternal(Position);
	}

	void CBinaryStreamMemory::f_AddPosition(mint _Delta)
	{
		mint Position;
		if (!fg_AddStreamPosition(mp_Position, _Delta, Position))
			fg_ThrowPositionLimit();
		fp_SetPositionInternal(Position);
	}

	bool CBinaryStreamMemory::f_IsValidReadPosition(mint _Position)
	{
		return _Position >= 0 && _Position < mp_Length;
	}

	void CBinaryStreamMemory::f_Flush(bool _bFlag)
	{
	}

	void CBinaryStreamMemory::f_SetCacheSize(mint _Size)
	{
	}

	mint CBinaryStreamMemory::f_GetLength()
	{
		return mp_Length;
	}

	void CBinaryStreamMemory::f_SetLength(mint _Length)
	{
		if (_Length < 0)
			fg_ThrowPositionLimit();
		if (_Length > mp_Length)
		{
			fp_MakeRoom(_Length);
			NMem::fg_MemClear(mp_pData + mp_Length, umint(_Length - mp_Length));
		}
		mp_Length = _Length;
	}
}
