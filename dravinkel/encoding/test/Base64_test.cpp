/*
 * Tests the whole-buffer Base64 functions and CBinaryStream_Base64, a stream that reads or writes
 * decoded bytes over base64 text held in an inner memory stream. fg_EncodeBase64 and
 * fg_DecodeBase64 are checked against fixed vectors and random data of many lengths. Each stream
 * test opens a CBinaryStream_Base64 over a CBinaryStreamMemory, reads or writes decoded bytes, and
 * then inspects the inner characters or the thrown error. A stream is opened either for reading or
 * for writing, never both. In the write tests, characters reach the inner stream only when a
 * 3-byte block is completed by the start of the next one, or on flush, reopen or destruction.
 */
#include "dravinkel/encoding/source/Base64.h"
#include "dravinkel/stream/source/BinaryStreamMemory.h"
#include "dravinkel/stream/source/BinaryStreamMemoryPtr.h"
#include "dravinkel/stream/test/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

using namespace NDvk;
using namespace NDvk::NDataProcessing;

namespace
{
	constexpr std::uint32_t mc_Read = CBinaryStream_Base64::mc_OpenRead;
	constexpr std::uint32_t mc_Write = CBinaryStream_Base64::mc_OpenWrite;

	// Expects a NFile::CExceptionFile carrying _pMessage.
	void fg_ExpectFileError(std::function<void()> const &_fOperation, char const *_pMessage)
	{
		NStream::NTest::fg_ExpectThrow<NFile::CExceptionFile>(_fOperation, _pMessage);
	}

	NContainer::TCVector<std::uint8_t> fg_Bytes(std::string const &_Text)
	{
		NContainer::TCVector<std::uint8_t> Bytes;
		// An empty text skips f_SetLen and memcpy, so memcpy never receives the array of an empty
		// vector.
		if (!_Text.empty())
		{
			Bytes.f_SetLen(mint(_Text.size()));
			std::memcpy(Bytes.f_GetArray(), _Text.data(), _Text.size());
		}
		return Bytes;
	}

	std::string fg_Text(NContainer::TCVector<std::uint8_t> const &_Bytes)
	{
		return std::string(reinterpret_cast<char const *>(_Bytes.f_GetArray()), size_t(_Bytes.f_GetLen()));
	}

	// The characters held by a memory stream.
	std::string fg_Characters(NStream::CBinaryStreamMemory &_Stream)
	{
		return std::string(reinterpret_cast<char const *>(_Stream.f_GetData()), size_t(_Stream.f_GetLength()));
	}

	void fg_SetCharacters(NStream::CBinaryStreamMemory &_Stream, std::string const &_Text)
	{
		// Truncating and rewinding first makes the stream hold exactly _Text, replacing whatever
		// an earlier test step left in it.
		_Stream.f_SetLength(0);
		_Stream.f_SetPosition(0);
		_Stream.f_FeedBytes(_Text.data(), _Text.size());
	}
}

TEST(Base64, EncodesAndDecodesTheStandardVectors)
{
	// Each pair is an input and its encoding; inputs of 1 and 2 bytes past a whole block give "=="
	// and "=" padding.
	std::pair<char const *, char const *> const Vectors[] = {
		{"", ""},
		{"f", "Zg=="},
		{"fo", "Zm8="},
		{"foo", "Zm9v"},
		{"foob", "Zm9vYg=="},
		{"fooba", "Zm9vYmE="},
		{"foobar", "Zm9vYmFy"},
	};
	for (auto const &[pInput, pEncoded] : Vectors)
	{
		SCOPED_TRACE(pInput);
		NStr::CStr Encoded = fg_EncodeBase64(NStr::CStr(pInput));
		EXPECT_STREQ(pEncoded, Encoded.f_GetStr());
		// The length check catches characters beyond the terminator that f_GetStr would hide.
		EXPECT_EQ(mint(std::strlen(pEncoded)), Encoded.f_GetLen());
		EXPECT_STREQ(pEncoded, fg_EncodeBase64(fg_Bytes(pInput)).f_GetStr());
		EXPECT_EQ(pInput, fg_Text(fg_DecodeBase64(NStr::CStr(pEncoded))));
	}
}

TEST(Base64, RoundTripsEveryByteAndLength)
{
	std::mt19937 Random(7);
	// The step is 1 + Length / 10, so every length up to 10 is covered, then the lengths spread
	// out, for example 100 then 111.
	for (int Length = 0; Length < 300; Length += 1 + Length / 10)
	{
		std::string Data(size_t(Length), '\0');
		for (auto &Char : Data)
			Char = char(Random());
		NStr::CStr Encoded = fg_EncodeBase64(fg_Bytes(Data));
		// Every 3 bytes, or a padded remainder, become 4 characters; 10 bytes give 4 * (12 / 3) =
		// 16 characters.
		ASSERT_EQ(4 * ((Length + 2) / 3), Encoded.f_GetLen());
		EXPECT_EQ(Data, fg_Text(fg_DecodeBase64(Encoded))) << "length " << Length;
	}
}

TEST(Base64, ReadsDecodedBytesAndStopsAtTheLastBlock)
{
	NStream::CBinaryStreamMemory Inner;
	fg_SetCharacters(Inner, "Zg==");
	CBinaryStream_Base64 Stream;
	Stream.f_Open(Inner, mc_Read);
	// The decoded length comes from the padding of "Zg==" without moving the inner stream.
	EXPECT_EQ(1, Stream.f_GetLength());
	EXPECT_EQ(0, Inner.f_GetPosition());
	char Byte = 0;
	Stream.f_ConsumeBytes(&Byte, 1);
	EXPECT_EQ('f', Byte);

	// Position 3 lies past the length of 1; setting it is accepted, but a read throws and leaves
	// the position unchanged.
	Stream.f_SetPosition(3);
	fg_ExpectFileError([&] { Stream.f_ConsumeBytes(&Byte, 1); }, "Read past end of file");
	EXPECT_EQ(3, Stream.f_GetPosition());
	fg_ExpectFileError([&] { Stream.f_FeedBytes("x", 1); }, "File was not opened for write.");

	// Reads at any decoded position, across blocks.
	fg_SetCharacters(Inner, "Zm9vYmFy");
	Stream.f_Open(Inner, mc_Read);
	EXPECT_EQ(6, Stream.f_GetLength());
	char Bytes[4] = {};
	// Decoded position 2 is the last byte of the first block, so this read crosses into the second
	// block and gives "oba".
	Stream.f_SetPosition(2);
	Stream.f_ConsumeBytes(Bytes, 3);
	EXPECT_STREQ("oba", Bytes);
	// An offset of 1 from the end lands on the last decoded byte, position 5.
	Stream.f_SetPositionFromEnd(1);
	Stream.f_ConsumeBytes(Bytes, 1);
	EXPECT_EQ('r', Bytes[0]);
}

TEST(Base64, RefusesBadCharactersAndModes)
{
	NStream::CBinaryStreamMemory Inner;
	fg_SetCharacters(Inner, "Zm9vYm-y");
	CBinaryStream_Base64 Stream;
	Stream.f_Open(Inner, mc_Read);
	char Bytes[6];
	// The '-' sits in the second block, so the error appears only when a read reaches that block,
	// with the position left at 3.
	Stream.f_ConsumeBytes(Bytes, 3); // the first block is clean
	fg_ExpectFileError([&] { Stream.f_ConsumeBytes(Bytes, 1); }, "Invalid Base64 character");
	EXPECT_EQ(3, Stream.f_GetPosition());

	CBinaryStream_Base64 Closed;
	// Both flags together and no flag at all are refused, and the stream stays closed.
	for (std::uint32_t Mode : {mc_Read | mc_Write, 0u})
	{
		fg_ExpectFileError([&] { Closed.f_Open(Inner, Mode); },
			"You must open the file either with read or write access not both at the same time");
	}
	EXPECT_FALSE(Closed.f_IsValid());

	CBinaryStream_Base64 Writer;
	Writer.f_Open(Inner, mc_Write);
	fg_ExpectFileError([&] { Writer.f_ConsumeBytes(Bytes, 1); }, "File was not opened for read.");
	// Setting the length is refused for this stream, with no particular exception type checked.
	NStream::NTest::fg_ExpectThrow([&] { Writer.f_SetLength(3); }, "Not supported");
}

TEST(Base64, RefusesMalformedText)
{
	// Missing padding, padding in the middle, data after it, lone padding: each is refused, whether opening or
	// reading finds it.
	for (char const *pText : {"Z", "Zg", "Zg=", "Zm9vYg", "Zm9vY", "Zg==Zm9v", "Zm8=Zm9v", "Zg==Zg==", "====", "Z===", "Zg=v", "=g==",
		"Zm9v=m9v"})
	{
		SCOPED_TRACE(pText);
		fg_ExpectFileError([&] { fg_DecodeBase64(NStr::CStr(pText)); }, "Invalid Base64 character");
	}

	// The stream refuses an incomplete group when opened for reading, before it changes anything.
	NStream::CBinaryStreamMemory Inner;
	// Two characters do not make a whole group of 4.
	fg_SetCharacters(Inner, "Zg");
	CBinaryStream_Base64 Stream;
	fg_ExpectFileError([&] { Stream.f_Open(Inner, mc_Read); }, "Invalid Base64 character");
	EXPECT_FALSE(Stream.f_IsValid());

	// Empty text is no bytes; padding at the end is fine.
	EXPECT_EQ(0, fg_DecodeBase64(NStr::CStr("")).f_GetLen());
	// "AQ==" is a final block with padding, decoding to the single byte 0x01.
	EXPECT_EQ("foobar\x01", fg_Text(fg_DecodeBase64(NStr::CStr("Zm9vYmFyAQ=="))));
}

TEST(Base64, WritesBlocksWhenTheNextBeginsAndOnDestruction)
{
	NStream::CBinaryStreamMemory OneCall, ByteByByte;
	{
		CBinaryStream_Base64 Stream;
		Stream.f_Open(OneCall, mc_Write);
		Stream.f_FeedBytes("foo", 3);
		// Three bytes fill a block, but it is encoded only when the scope ends.
		EXPECT_EQ(0, OneCall.f_GetLength()); // the block is still cached
	}
	{
		CBinaryStream_Base64 Stream;
		Stream.f_Open(ByteByByte, mc_Write);
		for (char Char : std::string("foo"))
			Stream.f_FeedBytes(&Char, 1);
	}
	EXPECT_EQ("Zm9v", fg_Characters(OneCall));
	EXPECT_EQ("Zm9v", fg_Characters(ByteByByte));

	// Flushing encodes the pending block with the padding of the data so far; later writes re-encode it.
	NStream::CBinaryStreamMemory Inner;
	CBinaryStream_Base64 Stream;
	Stream.f_Open(Inner, mc_Write);
	Stream.f_FeedBytes("foob", 4);
	// The fourth byte started a new block, so the first one has been written.
	EXPECT_EQ("Zm9v", fg_Characters(Inner));
	Stream.f_SetPosition(0);
	EXPECT_EQ(4, Stream.f_GetLength()); // the byte still cached counts
	Stream.f_SetPosition(4);
	// Flushing writes the partial block padded; the next byte then re-encodes that same block in
	// place.
	Stream.f_Flush(false);
	EXPECT_EQ("Zm9vYg==", fg_Characters(Inner));
	Stream.f_FeedBytes("a", 1);
	Stream.f_Flush(false);
	EXPECT_EQ("Zm9vYmE=", fg_Characters(Inner));
}

// Writing into the middle of an existing text decodes the block first, so only the written byte changes.
TEST(Base64, OverwritesInsideExistingText)
{
	NStream::CBinaryStreamMemory Inner;
	fg_SetCharacters(Inner, "Zm9vYmFy");
	{
		CBinaryStream_Base64 Stream;
		Stream.f_Open(Inner, mc_Write);
		// Decoded position 4 lies in the second block, which is decoded, changed in one byte and
		// encoded again.
		Stream.f_SetPosition(4);
		Stream.f_FeedBytes("X", 1);
	}
	EXPECT_EQ("foobXr", fg_Text(fg_DecodeBase64(NStr::CStr(fg_Characters(Inner).c_str()))));
	{
		CBinaryStream_Base64 Stream;
		Stream.f_Open(Inner, mc_Write);
		// A fresh writer starts at position 0, so only the first block changes, and it gets no
		// padding because text follows.
		Stream.f_FeedBytes("F", 1);
	}
	EXPECT_EQ("Rm9vYlhy", fg_Characters(Inner)); // no padding in the middle of the text

	// A reopening encodes what the first opening left pending into its own inner stream.
	NStream::CBinaryStreamMemory First, Second;
	CBinaryStream_Base64 Stream;
	Stream.f_Open(First, mc_Write);
	Stream.f_FeedBytes("fo", 2);
	// Reopening on Second writes the pending "fo" into First, and Second receives nothing.
	Stream.f_Open(Second, mc_Write);
	EXPECT_EQ("Zm8=", fg_Characters(First));
	EXPECT_EQ(0, Second.f_GetLength());
}
