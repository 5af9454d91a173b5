/*
 * Presents a window of another stream, which it does not own, starting at mp_Start. A non-negative
 * window length bounds the window, while a negative one is stored as -1 and leaves it open to the
 * inner stream's end. Window positions are inner positions minus mp_Start, and every call
 * translates and checks them before passing on to the inner stream. Because the inner position is
 * shared, anyone moving that stream directly also moves the window's position.
 */
#include "dravinkel/stream/source/BinaryStreamSubStream.h"
#include "dravinkel/core/source/Exception.h"

namespace NDvk::NStream
{
	namespace
	{
		[[noreturn]] void fg_ThrowSeek()
		{
			DvkThrowStream("Trying to seek outside of stream");
		}
	}

	CBinaryStreamSubStream::CBinaryStreamSubStream(CBinaryStreamDefault &_Inner, mint _Start, mint _Length)
	{
		f_Open(_Inner, _Start, _Length);
	}

	void CBinaryStreamSubStream::f_Open(CBinaryStreamDefault &_Inner, mint _Start, mint _Length)
	{
		mint End;
		// The window end is checked only when bounded, so start 10 with length
		// mc_MaxStreamPosition is refused.
		if (_Start < 0 || (_Length >= 0 && !fg_AddStreamPosition(_Start, _Length, End)))
			fg_ThrowSeek();
		// The inner stream is moved first, so if it refuses the start, the window keeps its
		// earlier state.
		_Inner.f_SetPosition(_Start);
		mp_pInner = &_Inner;
		mp_Start = _Start;
		mp_Length = _Length < 0 ? -1 : _Length;
	}

	CBinaryStreamDefault &CBinaryStreamSubStream::fp_Inner()
	{
		// A default-constructed window has no inner stream until f_Open.
		if (!mp_pInner)
			DvkThrowStream("Stream not open");
		return *mp_pInner;
	}

	mint CBinaryStreamSubStream::fp_RemainingInWindow()
	{
		// For example, with start 100, length 50 and inner position 130, 20 bytes remain; the
		// result is negative if the inner stream was moved past the window.
		return mp_Start + mp_Length - fp_Inner().f_GetPosition();
	}

	void CBinaryStreamSubStream::f_FeedBytes(void const *_pData, umint _nBytes)
	{
		// Compared as room left rather than position + n, which wraps for huge n.
		if (fp_IsBounded())
		{
			mint Remaining = fp_RemainingInWindow();
			if (Remaining < 0 || _nBytes > umint(Remaining))
				DvkThrowStream("Trying to write outside of stream");
		}
		fp_Inner().f_FeedBytes(_pData, _nBytes);
	}

	void CBinaryStreamSubStream::f_ConsumeBytes(void *_pData, umint _nBytes)
	{
		if (fp_IsBounded())
		{
			mint Remaining = fp_RemainingInWindow();
			if (Remaining < 0 || _nBytes > umint(Remaining))
				DvkThrowStream("Trying to read outside of stream");
		}
		fp_Inner().f_ConsumeBytes(_pData, _nBytes);
	}

	bool CBinaryStreamSubStream::f_IsValid()
	{
		// The only query that does not throw on an unopened window.
		return mp_pInner && mp_pInner->f_IsValid();
	}

	bool CBinaryStreamSubStream::f_IsAtEndOfStream()
	{
		// A bounded window ends at its own end even where the inner stream has more data.
		if (fp_IsBounded() && fp_RemainingInWindow() <= 0)
			return true;
		return fp_Inner().f_IsAtEndOfStream();
	}

	mint CBinaryStreamSubStream::f_GetPosition()
	{
		return fp_Inner().f_GetPosition() - mp_Start;
	}

	void CBinaryStreamSubStream::f_SetPosition(mint _Position)
	{
		// The bound is the window length itself: the position is already relative to the window start.
		if (_Position < 0 || (fp_IsBounded() && _Position > mp_Length) || _Position > mc_MaxStreamPosition - mp_Start)
			fg_ThrowSeek();
		fp_Inner().f_SetPosition(mp_Start + _Position);
	}

	void CBinaryStreamSubStream::f_SetPositionFromEnd(mint _Offset)
	{
		mint Target;
		if (fp_IsBounded())
		{
			// A bounded window measures from its own end, so only offsets of zero or less stay
			// inside it.
			if (_Offset > 0)
				fg_ThrowSeek();
			// With start 100, length 50 and offset -10 the inner position becomes 140, window
			// position 40.
			Target = mp_Start + mp_Length + _Offset;
		}
		else if (!fg_AddStreamPosition(fp_Inner().f_GetLength(), _Offset, Target))
			fg_ThrowSeek();
		// Targets before the window start are refused in both cases.
		if (Target < mp_Start)
			fg_ThrowSeek();
		fp_Inner().f_SetPosition(Target);
	}

	void CBinaryStreamSubStream::f_AddPosition(mint _Delta)
	{
		mint Target;
		// The sum is done in inner positions, and the window end itself is still allowed.
		if (!fg_AddStreamPosition(fp_Inner().f_GetPosition(), _Delta, Target))
			fg_ThrowSeek();
		if (Target < mp_Start || (fp_IsBounded() && Target > mp_Start + mp_Length))
			fg_ThrowSeek();
		fp_Inner().f_SetPosition(Target);
	}

	bool CBinaryStreamSubStream::f_IsValidReadPosition(mint _Position)
	{
		// The bound is strict here, unlike f_SetPosition: a read cannot start at the window end.
		if (_Position < 0 || (fp_IsBounded() && _Position >= mp_Length) || _Position > mc_MaxStreamPosition - mp_Start)
			return false;
		return fp_Inner().f_IsValidReadPosition(mp_Start + _Position);
	}

	void CBinaryStreamSubStream::f_Flush(bool _bFlag)
	{
		fp_Inner().f_Flush(_bFlag);
	}

	void CBinaryStreamSubStream::f_SetCacheSize(mint _Size)
	{
		fp_Inner().f_SetCacheSize(_Size);
	}

	mint CBinaryStreamSubStream::f_GetLength()
	{
		mint Length = fp_Inner().f_GetLength() - mp_Start;
		// The inner stream's length past the start is cut to the window length.
		if (fp_IsBounded() && Length > mp_Length)
			Length = mp_Length;
		return Length;
	}

	void CBinaryStreamSubStream::f_SetLength(mint _Length)
	{
		mint Length;
		// The length is measured from the window start, so the inner stream becomes mp_Start +
		// _Length long.
		if (_Length < 0 || !fg_AddStreamPosition(mp_Start, _Length, Length))
			fg_ThrowSeek();
		fp_Inner().f_SetLength(Length);
	}
}
