/*
 * Implements, for both memory streams, reading and seeking over one block described by position,
 * used length, block size and pointer. Writes and length changes stay with each stream. Each seek
 * goes through fp_SetPositionInternal, where the template flag decides whether positions past the
 * used length are refused. Both variants are instantiated here to match the extern declarations in
 * the header.
 */
#include "dravinkel/stream/source/BinaryStreamMemoryBlock.h"
#include "dravinkel/memory/source/MemClear.h"

namespace NDvk::NStream::NPrivate
{
	template <bool t_bGrowing>
	void TCBinaryStreamMemoryBlock<t_bGrowing>::f_ConsumeBytes(void *_pData, umint _nBytes)
	{
		// Compared as data left rather than position + n, which wraps for huge n.
		mint Remaining = mp_Length - mp_Position;
		// A negative remainder means the position is past the data, which only the growing stream
		// allows. For example, with length 10 and position 4, reading 7 bytes sees 6 remaining and
		// throws.
		if (Remaining < 0 || _nBytes > umint(Remaining))
			DvkThrowStream("End of stream Overrun");
		// Returning before memcpy keeps a null block from being touched when the stream is still
		// empty.
		if (!_nBytes)
			return;
		std::memcpy(_pData, mp_pBlock + mp_Position, _nBytes);
		mp_Position += mint(_nBytes);
	}

	template <bool t_bGrowing>
	bool TCBinaryStreamMemoryBlock<t_bGrowing>::f_IsValid()
	{
		return true;
	}

	template <bool t_bGrowing>
	bool TCBinaryStreamMemoryBlock<t_bGrowing>::f_IsAtEndOfStream()
	{
		// Only exact equality counts as the end.
		return mp_Position == mp_Length;
	}

	template <bool t_bGrowing>
	mint TCBinaryStreamMemoryBlock<t_bGrowing>::f_GetPosition()
	{
		return mp_Position;
	}

	template <bool t_bGrowing>
	void TCBinaryStreamMemoryBlock<t_bGrowing>::fp_SetPositionInternal(mint _Position)
	{
		if (_Position < 0)
			DvkThrowStream("Memory stream positions are limited to 0 -> TCLimitsInt<mint>::mc_Max");
		// For the fixed stream the used length is the limit, not the block size: seeking into
		// unused block bytes is refused.
		if (!t_bGrowing && _Position > mp_Length)
			DvkThrowStream("Position is past end of stream");
		mp_Position = _Position;
	}

	template <bool t_bGrowing>
	void TCBinaryStreamMemoryBlock<t_bGrowing>::f_SetPosition(mint _Position)
	{
		fp_SetPositionInternal(_Position);
	}

	template <bool t_bGrowing>
	void TCBinaryStreamMemoryBlock<t_bGrowing>::fp_SetPositionRelative(mint _Base, mint _Delta)
	{
		mint Position;
		// An overflowing sum is refused with the same message that fp_SetPositionInternal would
		// give a bad position of that stream type.
		if (!fg_AddStreamPosition(_Base, _Delta, Position))
		{
			if (t_bGrowing)
				DvkThrowStream("Memory stream positions are limited to 0 -> TCLimitsInt<mint>::mc_Max");
			DvkThrowStream("Position is past end of stream");
		}
		fp_SetPositionInternal(Position);
	}

	template <bool t_bGrowing>
	void TCBinaryStreamMemoryBlock<t_bGrowing>::f_SetPositionFromEnd(mint _Offset)
	{
		// _Offset is added to the used length, so -4 on 10 used bytes gives position 6; a positive
		// offset only suits the growing stream.
		fp_SetPositionRelative(mp_Length, _Offset);
	}

	template <bool t_bGrowing>
	void TCBinaryStreamMemoryBlock<t_bGrowing>::f_AddPosition(mint _Delta)
	{
		fp_SetPositionRelative(mp_Position, _Delta);
	}

	template <bool t_bGrowing>
	bool TCBinaryStreamMemoryBlock<t_bGrowing>::f_IsValidReadPosition(mint _Position)
	{
		// A read may start only on an existing byte, so position equal to the length is not valid.
		return _Position >= 0 && _Position < mp_Length;
	}

	template <bool t_bGrowing>
	void TCBinaryStreamMemoryBlock<t_bGrowing>::f_Flush(bool _bFlag)
	{
	}

	template <bool t_bGrowing>
	void TCBinaryStreamMemoryBlock<t_bGrowing>::f_SetCacheSize(mint _Size)
	{
	}

	template <bool t_bGrowing>
	mint TCBinaryStreamMemoryBlock<t_bGrowing>::f_GetLength()
	{
		return mp_Length;
	}

	template <bool t_bGrowing>
	void TCBinaryStreamMemoryBlock<t_bGrowing>::fp_ClearGapBeforePosition()
	{
		// A write after a seek past the end (or after the length was cut below the position): the gap would
		// otherwise hold whatever the block held before.
		if (mp_Position > mp_Length)
			NMem::fg_MemClear(mp_pBlock + mp_Length, umint(mp_Position - mp_Length));
	}

	template class TCBinaryStreamMemoryBlock<false>;
	template class TCBinaryStreamMemoryBlock<true>;
}
