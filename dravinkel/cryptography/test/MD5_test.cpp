/*
 * Tests CHash_MD5 and fg_MD5 against known digests and against OpenSSL's EVP MD5, over lengths
 * near block boundaries, misaligned input and random splits, and checks that f_Finish leaves the
 * context running. Digests are compared as lowercase hex.
 */
#include "dravinkel/cryptography/source/MD5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

using namespace NDvk::NDataProcessing;

namespace
{
	// Two characters per byte, high nibble first: 0xd4 becomes d4.
	std::string fg_Hex(std::uint8_t const *_pBytes, size_t _nBytes)
	{
		static char const Digits[] = "0123456789abcdef";
		std::string Result;
		for (size_t i = 0; i < _nBytes; ++i)
		{
			Result += Digits[_pBytes[i] >> 4];
			Result += Digits[_pBytes[i] & 15];
		}
		return Result;
	}

	std::string fg_Digest(CHash_MD5 const &_Hash)
	{
		std::uint8_t Digest[16];
		_Hash.f_Finish(Digest);
		return fg_Hex(Digest, 16);
	}

	std::string fg_DigestOf(std::string const &_Text)
	{
		CHash_MD5 Hash;
		Hash.f_Update(_Text.data(), _Text.size());
		return fg_Digest(Hash);
	}

	// One-shot reference digest; EVP_Digest returns 1 on success and sets nDigest to the length
	// written, 16 for MD5.
	std::string fg_OpenSSLDigest(std::uint8_t const *_pData, size_t _nBytes)
	{
		std::uint8_t Digest[EVP_MAX_MD_SIZE];
		unsigned nDigest = 0;
		EXPECT_EQ(1, EVP_Digest(_pData, _nBytes, Digest, &nDigest, EVP_md5(), nullptr));
		return fg_Hex(Digest, nDigest);
	}
}

TEST(MD5, ReferenceSuite)
{
	struct CCase
	{
		char const *m_pInput;
		char const *m_pDigest;
	};
	// Inputs run from 0 to 80 bytes; the 62-byte one needs a second padding block, and the 80-byte
	// one crosses a full block.
	static CCase const Cases[] = {
		{"", "d41d8cd98f00b204e9800998ecf8427e"},
		{"a", "0cc175b9c0f1b6a831c399e269772661"},
		{"abc", "900150983cd24fb0d6963f7d28e17f72"},
		{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
		{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
		{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
		{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
		 "57edf4a22be3c955ac49da2e2107b67a"},
	};
	for (auto const &Case : Cases)
		EXPECT_EQ(Case.m_pDigest, fg_DigestOf(Case.m_pInput)) << '"' << Case.m_pInput << '"';

	auto Digest = fg_MD5("abc", 3);
	EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", fg_Hex(Digest.m_Bytes, 16));
}

TEST(MD5, PiecesGiveTheSameDigestAsOneCall)
{
	CHash_MD5 Split;
	// The second call finds 1 byte buffered and 63 missing, so it only appends.
	Split.f_Update("a", 1);
	Split.f_Update("bc", 2);
	EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", fg_Digest(Split));

	std::string Block(64, 'x');
	CHash_MD5 ByteByByte;
	// The 64th byte fills the buffer exactly and triggers the one transform, leaving nothing
	// buffered.
	for (char Char : Block)
		ByteByByte.f_Update(&Char, 1);
	EXPECT_EQ(fg_DigestOf(Block), fg_Digest(ByteByByte));
}

// The padding needs one final block below 56 bytes in the last block and two from 56 on; every length around
// the block boundaries, and every misalignment of the input, against the reference implementation.
TEST(MD5, LengthsAndAlignmentsMatchOpenSSL)
{
	std::vector<std::uint8_t> Data(600 + 8);
	std::mt19937 Random(1);
	for (auto &Byte : Data)
		Byte = std::uint8_t(Random());
	// Offsets 0 to 3 cover every residue modulo 4; with 4-aligned storage, offset 0 takes the
	// in-place branch of f_Update and 1 to 3 take the copying one.
	for (size_t Offset = 0; Offset < 4; ++Offset)
	{
		// 55 bytes pad within one block (55 + 1 + 8 = 64) and 56 need two; 119 and 120 repeat this
		// after a full block.
		for (size_t Length : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 255, 256, 257, 511, 512, 600})
		{
			CHash_MD5 Hash;
			Hash.f_Update(Data.data() + Offset, Length);
			EXPECT_EQ(fg_OpenSSLDigest(Data.data() + Offset, Length), fg_Digest(Hash))
				<< "offset " << Offset << " length " << Length;
		}
	}
}

TEST(MD5, RandomPiecesMatchOpenSSL)
{
	std::mt19937_64 Random(0x5eed);
	for (int Round = 0; Round < 40; ++Round)
	{
		std::vector<std::uint8_t> Data(Random() % 20000);
		for (auto &Byte : Data)
			Byte = std::uint8_t(Random());

		CHash_MD5 Hash;
		size_t Position = 0;
		while (Position < Data.size())
		{
			// Mostly small pieces, sometimes several blocks at once.
			size_t Piece = (Random() % 4 == 0) ? Random() % 1000 : Random() % 70;
			// Clamps the last piece; zero-length pieces also occur and must change nothing.
			Piece = std::min(Piece, Data.size() - Position);
			Hash.f_Update(Data.data() + Position, Piece);
			Position += Piece;
		}
		EXPECT_EQ(fg_OpenSSLDigest(Data.data(), Data.size()), fg_Digest(Hash)) << "size " << Data.size();
		EXPECT_EQ(Data.size(), Hash.f_GetTotal());
	}
}

TEST(MD5, FinishLeavesTheContextRunning)
{
	CHash_MD5 Hash;
	Hash.f_Update("message ", 8);
	std::string First = fg_Digest(Hash);
	EXPECT_EQ(First, fg_Digest(Hash));
	EXPECT_EQ(fg_DigestOf("message "), First);

	// The context now holds the 14 bytes of message digest, a reference case above.
	Hash.f_Update("digest", 6);
	EXPECT_EQ("f96b697d7cb7938d525a2f31aaf161d0", fg_Digest(Hash));
	EXPECT_EQ("f96b697d7cb7938d525a2f31aaf161d0", fg_Digest(Hash));
}
