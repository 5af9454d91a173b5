#pragma once
// A window onto another stream: positions seen through it are relative to the window start.
#include "dravinkel/stream/source/BinaryStream.h"

namespace NDvk::NStream
{
	class CBinaryStreamSubStream : public CBinaryStreamDefault
	{
	public:
		CBinaryStreamSubStream() = default;
		// See f_Open.
		CBinaryStreamSubStream(CBinaryStreamDefault &_Inner, mint _Start, mint _Length = -1);

		// A window of _Length bytes of _Inner (not owned) from the absolute position _Start; a negative length runs
		// to the inner stream's end. Positions the inner stream at the window start.
		void f_Open(CBinaryStreamDefault &_Inner, mint _Start, mint _Length = -1);

		// Throws "Trying to write outside of stream" when the write would pass the end of a bounded window.
		void f_FeedBytes(void const *_pData, umint _nBytes) override;
		// Throws "Trying to read outside of stream" when the read would pass the end of a bounded window.
		void f_ConsumeBytes(void *_pData, umint _nBytes) override;
		bool f_IsValid() override;
		bool f_IsAtEndOfStream() override;
		mint f_GetPosition() override;
		// Positions from 0 to the window length; outside throws "Trying to seek outside of stream".
		void f_SetPosition(mint _Position) override;
		// Offset from the window's end (never positive for a bounded window).
		void f_SetPositionFromEnd(mint _Offset) override;
		void f_AddPosition(mint _Delta) override;
		bool f_IsValidReadPosition(mint _Position) override;
		void f_Flush(bool _bFlag) override;
		void f_SetCacheSize(mint _Size) override;
		// The inner length from the window start, capped at the window length.
		mint f_GetLength() override;
		// Sets the inner stream's length to window start + _Length.
		void f_SetLength(mint _Length) override;

		CBinaryStreamDefault *f_GetInner() const
		{
			return mp_pInner;
		}
		mint f_GetStart() const
		{
			return mp_Start;
		}
		mint f_GetWindowLength() const
		{
			return mp_Length;
		}

	private:
		bool fp_IsBounded() const
		{
			return mp_Length >= 0;
		}
		CBinaryStreamDefault &fp_Inner();
		// Bytes from the inner position to the end of a bounded window (negative when the position is past it).
		mint fp_RemainingInWindow();

		CBinaryStreamDefault *mp_pInner = nullptr;
		mint mp_Start = 0;
		mint mp_Length = -1;
	};
}
