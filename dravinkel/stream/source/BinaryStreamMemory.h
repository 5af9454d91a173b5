#pragma once
// Growing memory stream: its bytes live in a byte vector that grows geometrically as data is written.
#include "dravinkel/stream/source/BinaryStreamMemoryBlock.h"
#include "dravinkel/container/source/Vector.h"

namespace NDvk::NStream
{
	// Any position from 0 up is accepted, also beyond the data; a write there extends the data, and the bytes
	// between the end of the data and the write become zero.
	class CBinaryStreamMemory : public NPrivate::TCBinaryStreamMemoryBlock<true>
	{
	public:
		CBinaryStreamMemory() = default;
		~CBinaryStreamMemory() override;

		// Writes at the position, growing the buffer as needed.
		void f_FeedBytes(void const *_pData, umint _nBytes) override;
		// Bytes gained are zero; the position is left alone.
		void f_SetLength(mint _Length) override;

		// The data: f_GetLength bytes (null before the first write).
		std::uint8_t *f_GetData() const
		{
			return mp_pBlock;
		}
		// Bytes the buffer holds before it must grow.
		mint f_GetCapacity() const
		{
			return mp_BlockSize;
		}

	private:
		void fp_MakeRoom(mint _nBytes);

		NContainer::TCVector<std::uint8_t> mp_Buffer;
	};
}
