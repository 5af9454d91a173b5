#pragma once
// Stream over a fixed block that the caller owns: reads and writes stay inside the block.
#include "dravinkel/stream/source/BinaryStreamMemoryBlock.h"

namespace NDvk::NStream
{
	// Positions run from 0 to the used length; outside throws ("Memory stream positions are limited to 0 ->
	// TCLimitsInt<mint>::mc_Max" below 0, "Position is past end of stream" beyond the used length).
	class CBinaryStreamMemoryPtr : public NPrivate::TCBinaryStreamMemoryBlock<false>
	{
	public:
		CBinaryStreamMemoryPtr() = default;
		// A stream over _BlockSize bytes at _pBlock, of which the first _UsedLength bytes hold data; position 0.
		CBinaryStreamMemoryPtr(void *_pBlock, mint _BlockSize, mint _UsedLength = 0);

		// Points the stream at another block; position 0.
		void f_Open(void *_pBlock, mint _BlockSize, mint _UsedLength = 0);

		// Throws "End of stream Overrun" when the write would pass the end of the block.
		void f_FeedBytes(void const *_pData, umint _nBytes) override;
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
	};
}
