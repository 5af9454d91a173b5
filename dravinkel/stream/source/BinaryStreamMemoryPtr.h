#pragma once
// Stream over a fixed block that the caller owns: reads and writes stay inside the block.
#include "dravinkel/stream/source/BinaryStream.h"

namespace NDvk::NStream
{
	class CBinaryStreamMemoryPtr : public CBinaryStreamDefault
	{
	public:
		CBinaryStreamMemoryPtr() = default;
		// A stream over _BlockSize bytes at _pBlock, of which the first _UsedLength bytes hold data; position 0.
		CBinaryStreamMemoryPtr(void *_pBlock, mint _BlockSize, mint _UsedLength = 0);

		// Points the stream at another block; position 0.
		void f_Open(void *_pBlock, mint _BlockSize, mint _UsedLength = 0);

		// Throws "End of stream Overrun" when the write would pass the end of the block.
		void f_FeedBytes(void const *_pData, umint _nBytes) override;
		// Throws "End of stream Overrun" when fewer than _nBytes bytes of data follow the position.
		void f_ConsumeBytes(void *_pData, umint _nBytes) override;
		bool f_IsValid() override;
		bool f_IsAtEndOfStream() override;
		mint f_GetPosition() override;
		// Positions run from 0 to the used length; outside throws.
		void f_SetPosition(mint _Position) override;
		// Position = used length + _Offset.
		void f_SetPositionFromEnd(mint _Offset) override;
		void f_AddPosition(mint _Delta) override;
		bool f_IsValidReadPosition(mint _Position) override;
		void f_Flush(bool _bFlag) override;
		void f_SetCacheSize(mint _Size) override;
		// The used length.
		mint f_GetLength() override;
		// Up to the block size; bytes gained are zero. The position is left alone.
		void f_SetLength(mint _Length) override;

		std::uint8_t *f_GetBlock() const
		{
			return mp_pBlock;
		}
		mint f_GetBlockSize() const
		{
			return mp_BlockSize;
		}

	private:
		void fp_SetPositionInternal(mint _Position);

		mint mp_Position = 0;
		mint mp_Length = 0;
		mint mp_BlockSize = 0;
		std::uint8_t *mp_pBlock = nullptr;
	};
}
