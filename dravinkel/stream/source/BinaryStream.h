#pragma once
// The framework's one abstract byte stream: files, memory blocks, windows of other streams, hashing, base64 and
// compressed streams implement it, and every serialiser writes and reads through it.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/Exception.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace NDvk::NStream
{
	// A record that another object hangs on a stream. The first word is the link to the next record; destroying
	// the stream takes every record off its list and nulls that link.
	struct CBinaryStreamLink
	{
		CBinaryStreamLink *m_pNext = nullptr;
	};

	class CBinaryStreamDefault
	{
	public:
		// Integer byte orders reported by f_GetByteOrder.
		static constexpr std::uint32_t mc_ByteOrder_LittleEndian = 1;
		static constexpr std::uint32_t mc_ByteOrder_Swapped = 2;

		CBinaryStreamDefault() = default;
		CBinaryStreamDefault(CBinaryStreamDefault const &) = delete;
		CBinaryStreamDefault &operator=(CBinaryStreamDefault const &) = delete;

		// Writes _nBytes bytes at the position and advances it.
		virtual void f_FeedBytes(void const *_pData, umint _nBytes) = 0;
		// Reads _nBytes bytes at the position and advances it; a stream that cannot supply them all throws.
		virtual void f_ConsumeBytes(void *_pData, umint _nBytes) = 0;
		// True when the stream is usable (open).
		virtual bool f_IsValid() = 0;
		// True when the position is at the end.
		virtual bool f_IsAtEndOfStream() = 0;
		virtual mint f_GetPosition() = 0;
		// Sets an absolute position.
		virtual void f_SetPosition(mint _Position) = 0;
		// Sets the position relative to the end; each stream states the sign of the offset it takes.
		virtual void f_SetPositionFromEnd(mint _Offset) = 0;
		// Moves the position by _Delta.
		virtual void f_AddPosition(mint _Delta) = 0;
		// True when a read may start at _Position.
		virtual bool f_IsValidReadPosition(mint _Position) = 0;
		// Pushes buffered data to the backing store; the flag is passed on to the file layer.
		virtual void f_Flush(bool _bFlag) = 0;
		// Size of the backing store's cache.
		virtual void f_SetCacheSize(mint _Size) = 0;
		virtual mint f_GetLength() = 0;
		virtual void f_SetLength(mint _Length) = 0;
		// Width in bytes of mint integers written by f_FeedMint: 1, 2, 4 or 8.
		virtual std::uint32_t f_GetMintSize()
		{
			return 4;
		}
		// Byte order of integers: 1 little-endian; 2 or more means the bytes are swapped.
		virtual std::uint32_t f_GetByteOrder()
		{
			return mc_ByteOrder_LittleEndian;
		}
		// Copies _nBytes bytes from _Source's position to this stream's position through a 1024-byte buffer.
		virtual void f_FeedFromStream(CBinaryStreamDefault &_Source, umint _nBytes);

		// Detaches every attached link record.
		virtual ~CBinaryStreamDefault();

		// Writes a mint with the width of f_GetMintSize in the stream's byte order.
		void f_FeedMint(mint _Value)
		{
			fp_WriteIntegerBySize(_Value);
		}
		// Reads a mint written by f_FeedMint (narrower widths are sign-extended).
		mint f_ConsumeMint();

		// Writes an integer of its own width in the stream's byte order.
		template <typename t_CInteger>
		void f_FeedInteger(t_CInteger _Value)
		{
			static_assert(std::is_integral_v<t_CInteger>);
			auto Value = fsp_ToStreamOrder(_Value, f_GetByteOrder());
			f_FeedBytes(&Value, sizeof(Value));
		}
		// Reads an integer of its own width in the stream's byte order.
		template <typename t_CInteger>
		t_CInteger f_ConsumeInteger()
		{
			static_assert(std::is_integral_v<t_CInteger>);
			t_CInteger Value;
			f_ConsumeBytes(&Value, sizeof(Value));
			return fsp_ToStreamOrder(Value, f_GetByteOrder());
		}

		// A 16-byte value (a time stamp): its first and then its second 64-bit word, each in the stream's byte order.
		void f_FeedInteger128(std::uint64_t _First, std::uint64_t _Second)
		{
			std::uint32_t ByteOrder = f_GetByteOrder();
			std::uint64_t Words[2] = {fsp_ToStreamOrder(_First, ByteOrder), fsp_ToStreamOrder(_Second, ByteOrder)};
			f_FeedBytes(Words, sizeof(Words));
		}
		void f_ConsumeInteger128(std::uint64_t &o_First, std::uint64_t &o_Second)
		{
			std::uint64_t Words[2];
			f_ConsumeBytes(Words, sizeof(Words));
			std::uint32_t ByteOrder = f_GetByteOrder();
			o_First = fsp_ToStreamOrder(Words[0], ByteOrder);
			o_Second = fsp_ToStreamOrder(Words[1], ByteOrder);
		}

		// Hangs _Link at the front of list _iList (0 or 1). The record must stay alive until it is detached or the
		// stream is destroyed.
		void f_AttachLink(umint _iList, CBinaryStreamLink &_Link);
		// Takes _Link off list _iList if it is there and nulls its link.
		void f_DetachLink(umint _iList, CBinaryStreamLink &_Link);
		CBinaryStreamLink *f_GetFirstLink(umint _iList) const
		{
			return mp_pFirstLink[_iList];
		}

	protected:
		// Writes _Value with the width of f_GetMintSize: the low byte for width 1; widths 2, 4 and 8 in the
		// stream's byte order; any other width writes nothing.
		void fp_WriteIntegerBySize(mint _Value);

		template <typename t_CInteger>
		static t_CInteger fsp_ToStreamOrder(t_CInteger _Value, std::uint32_t _ByteOrder)
		{
			if (_ByteOrder < mc_ByteOrder_Swapped || sizeof(t_CInteger) == 1)
				return _Value;
			using CUnsigned = std::make_unsigned_t<t_CInteger>;
			CUnsigned Value = CUnsigned(_Value);
			if constexpr (sizeof(t_CInteger) == 2)
				Value = __builtin_bswap16(Value);
			else if constexpr (sizeof(t_CInteger) == 4)
				Value = __builtin_bswap32(Value);
			else if constexpr (sizeof(t_CInteger) == 8)
				Value = __builtin_bswap64(Value);
			return t_CInteger(Value);
		}

	private:
		CBinaryStreamLink *mp_pFirstLink[2] = {nullptr, nullptr};
	};

	// Positions are bounded by the greatest mint.
	inline constexpr mint mc_MaxStreamPosition = std::numeric_limits<mint>::max();

	// _Position + _Delta into o_Result; false when the sum leaves the range of mint.
	inline bool fg_AddStreamPosition(mint _Position, mint _Delta, mint &o_Result)
	{
		return !__builtin_add_overflow(_Position, _Delta, &o_Result);
	}
}

// Throws CException with the message from a stream of the core (memory, fixed-block and window streams); their
// failures carry this one source-file text.
#define DvkThrowStream(d_Message) \
	throw ::NDvk::NException::CException \
		(DvkExceptionTypeName(CException), "dravinkel/stream/source/dravinkel_stream_memory", __LINE__, DvkFunctionName, d_Message)
