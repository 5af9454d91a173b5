#pragma once
// Growing memory stream: its bytes live in a byte vector that grows geometrically as data is written.
#include "dravinkel/stream/source/BinaryStream.h"
#include "dravinkel/container/source/Vector.h"

namespace NDvk::NStream
{
	class CBinaryStreamMemory : public CBinaryStreamDefault
	{
	public:
		CBinaryStreamMemory() = default;
		~CBinaryStreamMemory() override;

		// Writes at the position, growing the buffer as needed; bytes between the end of the data and a position
		// beyond it become zero.
		void f_FeedBytes(void const *_pData, umint _nBytes) override;
		// Throws "End of stream Overrun" when fewer than _nBytes bytes of data follow the position.
		void f_ConsumeBytes(void *_pData, umint _nBytes) override;
		bool f_IsValid() override;
		bool f_IsAtEndOfStream() override;
		mint f_GetPosition() override;
		// Any position from 0 up is accepted, also beyond the data; a write there extends the data.
		void f_SetPosition(mint _Position) override;
		// Position = used length + _Offset.
		void f_SetPositionFromEnd(mint _Offset) override;
		void f_AddPosition(mint _Delta) override;
		bool f_IsValidReadPosition(mint _Position) override;
		void f_Flush(bool _bFlag) override;
		void f_SetCacheSize(mint _Size) override;
		// The used length.
		mint f_GetLength() override;
		// Bytes gained are zero; the position is left alone.
		void f_SetLength(mint _Length) override;

		// The data: f_GetLength bytes (null before the first write).
		std::uint8_t *f_GetData() const
		{
			return mp_pData;
		}
		// Bytes the buffer holds before it must grow.
		mint f_GetCapacity() const
		{
			return mp_Capacity;
		}

	private:
		void fp_MakeRoom(mint _nBytes);
		void fp_SetPositionInternal(mint _Position);

		mint mp_Position = 0;
		mint mp_Length = 0;
		mint mp_Capacity = 0;
		std::uint8_t *mp_pData = nullptr;
		NContainer::TCVector<std::uint8_t> mp_Buffer;
	};
}
