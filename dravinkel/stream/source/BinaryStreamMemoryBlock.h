#pragma once
// What the fixed-block and the growing memory streams share: {position, used length, block size, block pointer}
// after the stream base, and every operation that reads or positions within the used bytes.
#include "dravinkel/stream/source/BinaryStream.h"

namespace NDvk::NStream::NPrivate
{
	// t_bGrowing: positions beyond the used length are accepted (a later write extends the data there); the fixed
	// stream refuses them with "Position is past end of stream".
	template <bool t_bGrowing>
	class TCBinaryStreamMemoryBlock : public CBinaryStreamDefault
	{
	public:
		// Throws "End of stream Overrun" when fewer than _nBytes bytes of data follow the position.
		void f_ConsumeBytes(void *_pData, umint _nBytes) override;
		bool f_IsValid() override;
		bool f_IsAtEndOfStream() override;
		mint f_GetPosition() override;
		void f_SetPosition(mint _Position) override;
		// Position = used length + _Offset.
		void f_SetPositionFromEnd(mint _Offset) override;
		void f_AddPosition(mint _Delta) override;
		bool f_IsValidReadPosition(mint _Position) override;
		void f_Flush(bool _bFlag) override;
		void f_SetCacheSize(mint _Size) override;
		// The used length.
		mint f_GetLength() override;

	protected:
		void fp_SetPositionInternal(mint _Position);
		// _Base + _Delta; a sum outside the range of mint is refused like any other bad position.
		void fp_SetPositionRelative(mint _Base, mint _Delta);
		// Zeroes the bytes between the used length and the position, before a write that starts beyond the data.
		void fp_ClearGapBeforePosition();

		mint mp_Position = 0;
		mint mp_Length = 0;
		mint mp_BlockSize = 0;
		std::uint8_t *mp_pBlock = nullptr;
	};

	extern template class TCBinaryStreamMemoryBlock<false>;
	extern template class TCBinaryStreamMemoryBlock<true>;
}
