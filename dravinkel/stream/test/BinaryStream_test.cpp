/*
 * Tests for the stream classes: the fixed-block pointer stream, the growing memory stream, a
 * sub-stream window over a memory stream, and the base stream's integer layout, stream-to-stream
 * copy and link lists. Most cases pair a refused operation with the exact message and source-file
 * text it must throw, then check that position, length and bytes did not move. fg_Read seeks
 * before reading, so it leaves the stream's position just after the bytes it read. CIntegerStream
 * fixes the width and byte order that the integer methods see, so the expected layouts do not
 * depend on the platform.
 */
#include "dravinkel/stream/source/BinaryStreamMemoryPtr.h"
#include "dravinkel/stream/source/BinaryStreamMemory.h"
#include "dravinkel/stream/source/BinaryStreamSubStream.h"
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/stream/test/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace NDvk;
using namespace NDvk::NStream;

namespace
{
	constexpr char const *mc_Overrun = "End of stream Overrun";
	constexpr char const *mc_PastEnd = "Position is past end of stream";
	constexpr char const *mc_Limits = "Memory stream positions are limited to 0 -> TCLimitsInt<mint>::mc_Max";
	constexpr char const *mc_Seek = "Trying to seek outside of stream";
	constexpr char const *mc_ReadOutside = "Trying to read outside of stream";
	constexpr char const *mc_WriteOutside = "Trying to write outside of stream";
	constexpr umint mc_Huge = ~umint(0) - 1; // wraps any small position back below the end

	// Every failure of these streams carries the one source-file text.
	void fg_ExpectThrow(std::function<void()> const &_fOperation, char const *_pMessage)
	{
		// The default exception type is caught, so a throw of any other type escapes and fails the
		// test; every message checked in this file must also carry this source-file text.
		NTest::fg_ExpectThrow(_fOperation, _pMessage, "dravinkel/stream/source/dravinkel_stream_memory");
	}

	std::vector<std::uint8_t> fg_Read(CBinaryStreamDefault &_Stream, mint _Position, umint _nBytes)
	{
		std::vector<std::uint8_t> Bytes(_nBytes);
		_Stream.f_SetPosition(_Position);
		_Stream.f_ConsumeBytes(Bytes.data(), _nBytes);
		return Bytes;
	}

	// A memory stream that reports a chosen integer width and byte order.
	class CIntegerStream : public CBinaryStreamMemory
	{
	public:
		CIntegerStream(std::uint32_t _MintSize, std::uint32_t _ByteOrder)
			: mp_MintSize(_MintSize)
			, mp_ByteOrder(_ByteOrder)
		{
		}
		std::uint32_t f_GetMintSize() override
		{
			return mp_MintSize;
		}
		std::uint32_t f_GetByteOrder() override
		{
			return mp_ByteOrder;
		}

	private:
		std::uint32_t mp_MintSize;
		std::uint32_t mp_ByteOrder;
	};
}

// Every refused operation leaves position, length and contents as they were.
TEST(BinaryStreamMemoryPtr, BoundsAndMessages)
{
	std::uint8_t Block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
	CBinaryStreamMemoryPtr Stream(Block, 8, 4);
	Stream.f_SetPosition(2);

	std::uint8_t Data[16] = {};
	struct CCase
	{
		char const *m_pName;
		std::function<void()> m_fOperation;
		char const *m_pMessage;
	};
	// The state is position 2, data length 4 and block size 8. A 7-byte write would end at 9, past
	// the block, and a 3-byte read would end at 5, past the data. Setting the position to 5,
	// adding 3 to 2, or going 1 past the end at 4 all reach 5, while 4 itself would be allowed.
	// Results below 0 report the limits text instead.
	CCase const Cases[] = {
		{"write past the block", [&] { Stream.f_FeedBytes(Data, 7); }, mc_Overrun},
		{"write of a wrapping size", [&] { Stream.f_FeedBytes(Data, mc_Huge); }, mc_Overrun},
		{"read past the data", [&] { Stream.f_ConsumeBytes(Data, 3); }, mc_Overrun},
		{"read of a wrapping size", [&] { Stream.f_ConsumeBytes(Data, mc_Huge); }, mc_Overrun},
		{"position past the data", [&] { Stream.f_SetPosition(5); }, mc_PastEnd},
		{"negative position", [&] { Stream.f_SetPosition(-1); }, mc_Limits},
		{"add past the data", [&] { Stream.f_AddPosition(3); }, mc_PastEnd},
		{"add before the start", [&] { Stream.f_AddPosition(-3); }, mc_Limits},
		{"add overflowing", [&] { Stream.f_AddPosition(mc_MaxStreamPosition); }, mc_PastEnd},
		{"from end past the data", [&] { Stream.f_SetPositionFromEnd(1); }, mc_PastEnd},
		{"length past the block", [&] { Stream.f_SetLength(9); }, mc_Overrun},
	};
	// The checks run after every case, so a case that moved the position or wrote bytes before
	// throwing fails at once.
	for (auto const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		fg_ExpectThrow(Case.m_fOperation, Case.m_pMessage);
		EXPECT_EQ(2, Stream.f_GetPosition());
		EXPECT_EQ(4, Stream.f_GetLength());
		EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}), std::vector<std::uint8_t>(Block, Block + 8));
	}

	// Writing 10 bytes at 0 into the 8-byte block.
	CBinaryStreamMemoryPtr Empty(Block, 8);
	// The two-argument stream starts with length 0. The 10-byte write would end at 10, past the
	// 8-byte block, and must copy nothing, so Block[0] keeps the 1 from above.
	fg_ExpectThrow([&] { Empty.f_FeedBytes(Data, 10); }, mc_Overrun);
	EXPECT_EQ(0, Empty.f_GetPosition());
	EXPECT_EQ(0, Empty.f_GetLength());
	EXPECT_EQ(1, Block[0]);
}

TEST(BinaryStreamMemoryPtr, WritesReadsAndLength)
{
	std::uint8_t Block[8];
	// Filling with 0xEE tells a byte the stream zeroed apart from one it never touched.
	std::memset(Block, 0xEE, sizeof(Block));
	CBinaryStreamMemoryPtr Stream(Block, 8);
	EXPECT_TRUE(Stream.f_IsValid());
	EXPECT_TRUE(Stream.f_IsAtEndOfStream());

	Stream.f_FeedBytes("abcdefgh", 8); // exactly the block
	EXPECT_EQ(8, Stream.f_GetLength());
	EXPECT_TRUE(Stream.f_IsAtEndOfStream());
	// From the end: 8 + (-3) = 5; an offset of 0 lands on the length itself.
	Stream.f_SetPositionFromEnd(-3);
	EXPECT_EQ(5, Stream.f_GetPosition());
	Stream.f_SetPositionFromEnd(0);
	EXPECT_EQ(8, Stream.f_GetPosition());
	EXPECT_EQ((std::vector<std::uint8_t>{'c', 'd'}), fg_Read(Stream, 2, 2));
	EXPECT_TRUE(Stream.f_IsValidReadPosition(7));
	EXPECT_FALSE(Stream.f_IsValidReadPosition(8));
	EXPECT_FALSE(Stream.f_IsValidReadPosition(-1));

	// Shrinking keeps the position; growing again brings back zeros, not the old bytes.
	Stream.f_SetPosition(6);
	Stream.f_SetLength(3);
	EXPECT_EQ(6, Stream.f_GetPosition());
	// Growing from 3 to 5 exposes bytes 3 and 4, which held 'd' and 'e' before; they read back as
	// 0.
	Stream.f_SetLength(5);
	EXPECT_EQ((std::vector<std::uint8_t>{'a', 'b', 'c', 0, 0}), fg_Read(Stream, 0, 5));

	// A write left beyond the data by a shortened length does not expose the old bytes in between.
	Stream.f_SetPosition(5);
	Stream.f_SetLength(2);
	// The write at 5 with length 2 extends the length to 6 and zeroes bytes 2 to 4, so the 'c'
	// still in the block at 2 reads back as 0 too.
	Stream.f_FeedBytes("Z", 1);
	EXPECT_EQ(6, Stream.f_GetLength());
	EXPECT_EQ((std::vector<std::uint8_t>{'a', 'b', 0, 0, 0, 'Z'}), fg_Read(Stream, 0, 6));
}

TEST(BinaryStreamMemory, GrowsAndZeroesGaps)
{
	CBinaryStreamMemory Stream;
	EXPECT_EQ(0, Stream.f_GetCapacity());
	Stream.f_FeedBytes("x", 1);
	EXPECT_EQ(2048, Stream.f_GetCapacity());
	EXPECT_EQ(1, Stream.f_GetLength());

	// Geometric growth keeps what was written.
	std::vector<std::uint8_t> Data(5000);
	for (size_t i = 0; i < Data.size(); ++i)
		Data[i] = std::uint8_t(i * 7);
	Stream.f_SetPosition(0);
	Stream.f_FeedBytes(Data.data(), Data.size());
	EXPECT_GE(Stream.f_GetCapacity(), 5000);
	EXPECT_EQ(Data, fg_Read(Stream, 0, Data.size()));

	// Fill the buffer with non-zero bytes, cut the data short, then write well beyond its end: the gap is zero.
	std::vector<std::uint8_t> Ones(Stream.f_GetCapacity(), 0xFF);
	Stream.f_SetPosition(0);
	Stream.f_FeedBytes(Ones.data(), Ones.size());
	Stream.f_SetLength(10);
	// Position 100 is accepted although the length is 10; the gap bytes 10 to 99 are checked after
	// the write.
	Stream.f_SetPosition(100);
	EXPECT_EQ(100, Stream.f_GetPosition());
	Stream.f_FeedBytes("!", 1);
	EXPECT_EQ(101, Stream.f_GetLength());
	auto Bytes = fg_Read(Stream, 0, 101);
	EXPECT_EQ(std::vector<std::uint8_t>(10, 0xFF), std::vector<std::uint8_t>(Bytes.begin(), Bytes.begin() + 10));
	EXPECT_EQ(std::vector<std::uint8_t>(90, 0), std::vector<std::uint8_t>(Bytes.begin() + 10, Bytes.begin() + 100));
	EXPECT_EQ('!', Bytes[100]);

	// Growing the length zeroes the new bytes, also past the capacity.
	Stream.f_SetLength(20);
	EXPECT_EQ(std::vector<std::uint8_t>(10, 0), fg_Read(Stream, 10, 10));
	// A length beyond the capacity must grow the buffer and zero the added bytes up to the new
	// end.
	Stream.f_SetLength(Stream.f_GetCapacity() + 100);
	EXPECT_EQ(std::vector<std::uint8_t>(100, 0), fg_Read(Stream, Stream.f_GetLength() - 100, 100));
}

TEST(BinaryStreamMemory, BoundsAndMessages)
{
	CBinaryStreamMemory Stream;
	Stream.f_FeedBytes("0123456789", 10);
	Stream.f_SetPosition(4);
	std::uint8_t Data[16];
	// From position 4 and length 10, each result would be negative or would overflow: -1, 4 - 5, 4
	// plus the maximum, 10 - 11, a length of -1, and a wrapping write size. Unlike the pointer
	// stream, this stream reports the overflowing add with the limits text, not the past-end text.
	std::function<void()> Refused[] = {
		[&] { Stream.f_SetPosition(-1); },
		[&] { Stream.f_AddPosition(-5); },
		[&] { Stream.f_AddPosition(mc_MaxStreamPosition); },
		[&] { Stream.f_SetPositionFromEnd(-11); },
		[&] { Stream.f_SetLength(-1); },
		[&] { Stream.f_FeedBytes(Data, mc_Huge); },
	};
	for (auto const &fOperation : Refused)
	{
		fg_ExpectThrow(fOperation, mc_Limits);
		EXPECT_EQ(4, Stream.f_GetPosition());
		EXPECT_EQ(10, Stream.f_GetLength());
	}
	// Reads report the overrun text instead, since 4 + 7 = 11 exceeds the length 10.
	fg_ExpectThrow([&] { Stream.f_ConsumeBytes(Data, 7); }, mc_Overrun);
	fg_ExpectThrow([&] { Stream.f_ConsumeBytes(Data, mc_Huge); }, mc_Overrun);
	EXPECT_EQ(4, Stream.f_GetPosition());

	// Past the end is a valid place to be, but not to read from.
	Stream.f_SetPosition(11);
	EXPECT_FALSE(Stream.f_IsAtEndOfStream());
	EXPECT_FALSE(Stream.f_IsValidReadPosition(10));
	fg_ExpectThrow([&] { Stream.f_ConsumeBytes(Data, 1); }, mc_Overrun);
	Stream.f_SetPositionFromEnd(0);
	EXPECT_EQ(10, Stream.f_GetPosition());
	EXPECT_TRUE(Stream.f_IsAtEndOfStream());
}

class BinaryStreamSubStream : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// Byte i holds the value i, so a byte read through a window shows the inner position it
		// came from. The inner stream ends with length 200.
		for (int i = 0; i < 200; ++i)
		{
			std::uint8_t Byte = std::uint8_t(i);
			m_Inner.f_FeedBytes(&Byte, 1);
		}
	}

	CBinaryStreamMemory m_Inner;
};

TEST_F(BinaryStreamSubStream, BoundedWindow)
{
	// Opening seeks the inner stream to the window start 100, which becomes window position 0.
	CBinaryStreamSubStream Window(m_Inner, 100, 10);
	EXPECT_EQ(100, m_Inner.f_GetPosition());
	EXPECT_EQ(0, Window.f_GetPosition());
	EXPECT_EQ(10, Window.f_GetLength());

	Window.f_AddPosition(5);
	EXPECT_EQ(5, Window.f_GetPosition());
	EXPECT_EQ((std::vector<std::uint8_t>{102, 103}), fg_Read(Window, 2, 2));

	Window.f_SetPositionFromEnd(0);
	EXPECT_EQ(110, m_Inner.f_GetPosition());
	EXPECT_TRUE(Window.f_IsAtEndOfStream());
	Window.f_SetPositionFromEnd(-10);
	EXPECT_EQ(0, Window.f_GetPosition());

	// Positions are relative to the window: its length bounds them, wherever the window starts.
	Window.f_SetPosition(10);
	EXPECT_EQ(110, m_Inner.f_GetPosition());
	EXPECT_TRUE(Window.f_IsValidReadPosition(9));
	EXPECT_FALSE(Window.f_IsValidReadPosition(10));
	EXPECT_FALSE(Window.f_IsValidReadPosition(50));
	EXPECT_FALSE(Window.f_IsValidReadPosition(-1));

	Window.f_SetPosition(0);
	std::uint8_t Data[16];
	// Each refused operation starts at window position 0, inner 100. Reads and writes of 11 bytes
	// would end at 11, past length 10. Set and add reach 11, 50 or -1, and the from-end offsets 1
	// and -11 reach 11 and -1. All must leave the inner position at 100.
	std::pair<std::function<void()>, char const *> Refused[] = {
		{[&] { Window.f_ConsumeBytes(Data, 11); }, mc_ReadOutside},
		{[&] { Window.f_ConsumeBytes(Data, mc_Huge); }, mc_ReadOutside},
		{[&] { Window.f_FeedBytes(Data, 11); }, mc_WriteOutside},
		{[&] { Window.f_FeedBytes(Data, mc_Huge); }, mc_WriteOutside},
		{[&] { Window.f_SetPosition(11); }, mc_Seek},
		{[&] { Window.f_SetPosition(50); }, mc_Seek},
		{[&] { Window.f_SetPosition(-1); }, mc_Seek},
		{[&] { Window.f_AddPosition(11); }, mc_Seek},
		{[&] { Window.f_AddPosition(-1); }, mc_Seek},
		{[&] { Window.f_AddPosition(mc_MaxStreamPosition); }, mc_Seek},
		{[&] { Window.f_SetPositionFromEnd(1); }, mc_Seek},
		{[&] { Window.f_SetPositionFromEnd(-11); }, mc_Seek},
	};
	for (auto const &[fOperation, pMessage] : Refused)
	{
		fg_ExpectThrow(fOperation, pMessage);
		EXPECT_EQ(100, m_Inner.f_GetPosition());
	}
	// A refused write must not have grown the inner stream either.
	EXPECT_EQ(200, m_Inner.f_GetLength());

	// A read that ends exactly at the window's end is allowed.
	EXPECT_EQ((std::vector<std::uint8_t>{107, 108, 109}), fg_Read(Window, 7, 3));
	Window.f_SetPosition(8);
	// Bytes 8 and 9 end exactly at the window end 10; inner byte 110, just past the window, keeps
	// its value.
	Window.f_FeedBytes("ab", 2);
	EXPECT_EQ((std::vector<std::uint8_t>{'a', 'b', 110}), fg_Read(m_Inner, 108, 3));
}

TEST_F(BinaryStreamSubStream, OpenWindow)
{
	// With no length, the window runs to the inner end: 200 - 100 = 100 bytes.
	CBinaryStreamSubStream Window(m_Inner, 100);
	EXPECT_EQ(100, Window.f_GetLength());
	Window.f_SetPositionFromEnd(0);
	EXPECT_EQ(200, m_Inner.f_GetPosition());
	Window.f_SetPositionFromEnd(-100);
	EXPECT_EQ(0, Window.f_GetPosition());
	fg_ExpectThrow([&] { Window.f_SetPositionFromEnd(-101); }, mc_Seek);

	// Writing beyond the inner end grows the inner stream; the window's length follows.
	Window.f_SetPosition(150);
	Window.f_FeedBytes("z", 1);
	EXPECT_EQ(251, m_Inner.f_GetLength());
	EXPECT_EQ(151, Window.f_GetLength());
	EXPECT_TRUE(Window.f_IsValidReadPosition(150));
	EXPECT_FALSE(Window.f_IsValidReadPosition(151));

	// The window length 20 is set on the inner stream as 100 + 20 = 120, cutting off the byte
	// written at 250.
	Window.f_SetLength(20);
	EXPECT_EQ(120, m_Inner.f_GetLength());
	EXPECT_TRUE(Window.f_IsValid());
	// A default window has no inner stream.
	EXPECT_FALSE(CBinaryStreamSubStream().f_IsValid());
}

TEST(BinaryStream, IntegerWidthAndByteOrder)
{
	struct CCase
	{
		std::uint32_t m_MintSize;
		std::uint32_t m_ByteOrder;
		std::vector<std::uint8_t> m_Expected;
	};
	// Each case feeds 0x01020304. In the expected bytes, order 1 puts the least significant byte
	// first and orders 2 and 3 the most significant. Widths 2 and 1 keep only the low bytes, width
	// 8 pads with zeros on the high side, and width 3 writes nothing.
	CCase const Cases[] = {
		{4, 1, {0x04, 0x03, 0x02, 0x01}},
		{4, 2, {0x01, 0x02, 0x03, 0x04}},
		{4, 3, {0x01, 0x02, 0x03, 0x04}},
		{2, 1, {0x04, 0x03}},
		{2, 2, {0x03, 0x04}},
		{1, 2, {0x04}},
		{8, 1, {0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0}},
		{8, 2, {0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04}},
		{3, 1, {}},
	};
	for (auto const &Case : Cases)
	{
		SCOPED_TRACE(testing::Message() << "width " << Case.m_MintSize << " order " << Case.m_ByteOrder);
		CIntegerStream Stream(Case.m_MintSize, Case.m_ByteOrder);
		Stream.f_FeedMint(0x01020304);
		ASSERT_EQ(mint(Case.m_Expected.size()), Stream.f_GetLength());
		// Width 3 wrote no bytes, so there is nothing to read back.
		if (Case.m_Expected.empty())
			continue;
		EXPECT_EQ(Case.m_Expected, fg_Read(Stream, 0, Case.m_Expected.size()));
		Stream.f_SetPosition(0);
		// Reading back gives the fed value cut to the width: 0x04 for 1 byte, 0x0304 for 2, and
		// the full value for 4 and 8.
		mint Expected = Case.m_MintSize == 1 ? 0x04 : Case.m_MintSize == 2 ? 0x0304 : 0x01020304;
		EXPECT_EQ(Expected, Stream.f_ConsumeMint());
	}

	// Narrow widths keep the sign when read back.
	CIntegerStream Narrow(2, 1);
	// -2 in two bytes is 0xFFFE, and it must come back as -2, not 0xFFFE.
	Narrow.f_FeedMint(-2);
	Narrow.f_SetPosition(0);
	EXPECT_EQ(-2, Narrow.f_ConsumeMint());

	// A 16-byte value is its two 64-bit words in order, each in the stream's byte order.
	for (std::uint32_t ByteOrder : {1u, 2u})
	{
		CIntegerStream Stream(4, ByteOrder);
		Stream.f_FeedInteger128(0x0102030405060708, 0x1112131415161718);
		auto Bytes = fg_Read(Stream, 0, 16);
		// Byte 0 starts the first word and byte 8 the second; each shows which end of its word
		// comes first.
		if (ByteOrder == 1)
		{
			EXPECT_EQ(0x08, Bytes[0]);
			EXPECT_EQ(0x18, Bytes[8]);
		}
		else
		{
			EXPECT_EQ(0x01, Bytes[0]);
			EXPECT_EQ(0x11, Bytes[8]);
		}
		Stream.f_SetPosition(0);
		std::uint64_t First, Second;
		Stream.f_ConsumeInteger128(First, Second);
		EXPECT_EQ(0x0102030405060708u, First);
		EXPECT_EQ(0x1112131415161718u, Second);
	}
}

TEST(BinaryStream, FeedFromStreamCopiesThrough1024ByteBuffer)
{
	class CRecordingStream : public CBinaryStreamMemory
	{
	public:
		// Records the size of each piece that is requested before delegating, so the test sees how
		// the copy splits.
		void f_ConsumeBytes(void *_pData, umint _nBytes) override
		{
			m_Pieces.push_back(_nBytes);
			CBinaryStreamMemory::f_ConsumeBytes(_pData, _nBytes);
		}
		std::vector<umint> m_Pieces;
	};

	CRecordingStream Source;
	std::vector<std::uint8_t> Data(2600);
	for (size_t i = 0; i < Data.size(); ++i)
		Data[i] = std::uint8_t(i * 13);
	Source.f_FeedBytes(Data.data(), Data.size());
	Source.f_SetPosition(50);

	CBinaryStreamMemory Destination;
	// 2500 bytes from source position 50 arrive in pieces of 1024, 1024 and 2500 - 2048 = 452, and
	// the source ends at 2550.
	Destination.f_FeedFromStream(Source, 2500);
	EXPECT_EQ((std::vector<umint>{1024, 1024, 452}), Source.m_Pieces);
	EXPECT_EQ(std::vector<std::uint8_t>(Data.begin() + 50, Data.begin() + 2550), fg_Read(Destination, 0, 2500));

	// A source that runs dry stops the copy with its own failure.
	fg_ExpectThrow([&] { Destination.f_FeedFromStream(Source, 100); }, mc_Overrun);
}

TEST(BinaryStream, DestructionDetachesLinks)
{
	// The links outlive the stream, so their state after its destruction can be checked.
	CBinaryStreamLink First, Second, Third;
	{
		CBinaryStreamMemory Stream;
		Stream.f_AttachLink(0, First);
		Stream.f_AttachLink(0, Second);
		Stream.f_AttachLink(1, Third);
		// Attaching puts the new link first in its list: Second, then First.
		EXPECT_EQ(&Second, Stream.f_GetFirstLink(0));
		EXPECT_EQ(&First, Second.m_pNext);
		Stream.f_DetachLink(0, Second);
		EXPECT_EQ(&First, Stream.f_GetFirstLink(0));
		EXPECT_EQ(nullptr, Second.m_pNext);
		Stream.f_AttachLink(0, Second);
	}
	// Second was reattached ahead of First, so its cleared m_pNext shows that destruction detached
	// the links still in list 0.
	EXPECT_EQ(nullptr, First.m_pNext);
	EXPECT_EQ(nullptr, Second.m_pNext);
	EXPECT_EQ(nullptr, Third.m_pNext);
}
