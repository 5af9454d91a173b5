/*
 * Checks TCBinaryStreamHashRef over MD5. Writes of any shape reach the hash as the same bytes a
 * single call would. Every operation other than writing throws its own message, tagged with the
 * hashing stream's source-file text, without feeding the hash.
 */
#include "dravinkel/cryptography/source/HashStream.h"
#include "dravinkel/stream/source/BinaryStreamMemory.h"
#include "dravinkel/stream/test/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace NDvk;
using namespace NDvk::NDataProcessing;

namespace
{
	// Also matches the source-file text that DvkThrowHashStream puts in each exception, so the
	// throw must come from this stream.
	void fg_ExpectThrow(std::function<void()> const &_fOperation, char const *_pMessage)
	{
		NStream::NTest::fg_ExpectThrow(_fOperation, _pMessage, "dravinkel/cryptography/source/dravinkel_cryptography_hash");
	}
}

// A record written field by field through the stream hashes like its bytes in one piece.
TEST(HashStream, HashesWhatIsWritten)
{
	CHash_MD5 Hash;
	CBinaryStreamHashRef_MD5 Stream(Hash);
	EXPECT_TRUE(Stream.f_IsValid());
	Stream.f_FeedInteger(std::uint32_t(0x64636261)); // "abcd" little-endian
	Stream.f_FeedMint(0x68676665);                  // "efgh" at the default width 4
	// 4 + 4 + 18 bytes make the 26 letters of the reference below.
	Stream.f_FeedBytes("ijklmnopqrstuvwxyz", 18);
	// Both are no-ops for this stream; if either fed bytes, the digest below would not match.
	Stream.f_Flush(true);
	Stream.f_SetCacheSize(4096);

	CHashDigest_MD5 Digest;
	Hash.f_Finish(Digest.m_Bytes);
	EXPECT_EQ(fg_MD5("abcdefghijklmnopqrstuvwxyz", 26), Digest);

	// Copying from another stream goes through the shared default.
	NStream::CBinaryStreamMemory Source;
	// 3000 bytes are 46 whole blocks plus 56 left over, so the trailer needs two padding blocks.
	std::vector<std::uint8_t> Data(3000, 0x5a);
	Source.f_FeedBytes(Data.data(), Data.size());
	Source.f_SetPosition(0);
	CHash_MD5 Copied;
	CBinaryStreamHashRef_MD5 CopyStream(Copied);
	CopyStream.f_FeedFromStream(Source, Data.size());
	Copied.f_Finish(Digest.m_Bytes);
	EXPECT_EQ(fg_MD5(Data.data(), Data.size()), Digest);
}

TEST(HashStream, RefusesAllButWriting)
{
	CHash_MD5 Hash;
	CBinaryStreamHashRef_MD5 Stream(Hash);
	char Byte = 0;
	std::pair<std::function<void()>, char const *> Refused[] = {
		{[&] { Stream.f_ConsumeBytes(&Byte, 1); }, "Stream does not support reading"},
		{[&] { Stream.f_GetLength(); }, "Stream does not have a length"},
		{[&] { Stream.f_SetLength(0); }, "Not supported"},
		{[&] { Stream.f_IsAtEndOfStream(); }, "Stream does not support positioning"},
		{[&] { Stream.f_GetPosition(); }, "Stream does not support positioning"},
		{[&] { Stream.f_SetPosition(0); }, "Stream does not support positioning"},
		{[&] { Stream.f_SetPositionFromEnd(0); }, "Stream does not support positioning"},
		{[&] { Stream.f_AddPosition(1); }, "Stream does not support positioning"},
		{[&] { Stream.f_IsValidReadPosition(0); }, "Stream does not support positioning"},
	};
	for (auto const &[fOperation, pMessage] : Refused)
		fg_ExpectThrow(fOperation, pMessage);
	// None of the refused calls reached the hash.
	EXPECT_EQ(0u, Hash.f_GetTotal());

	CBinaryStreamHashRef_MD5 Unattached;
	EXPECT_FALSE(Unattached.f_IsValid());
	fg_ExpectThrow([&] { Unattached.f_FeedBytes("x", 1); }, "Stream not open");
	// Attaching afterwards makes writes count, and Hash goes from 0 to 1 byte.
	Unattached.f_Open(&Hash);
	Unattached.f_FeedBytes("x", 1);
	EXPECT_EQ(1u, Hash.f_GetTotal());
}
