#pragma once
// The MD5 message digest (RFC 1321) as an algorithm of the hash context.
#include "dravinkel/cryptography/source/Hash.h"

namespace NDvk::NDataProcessing
{
	struct CHashImpl_MD5
	{
		// The chaining words A, B, C, D.
		struct CState
		{
			std::uint32_t m_Words[4];
		};

		static constexpr umint mc_BlockSize = 64;
		static constexpr umint mc_DigestSize = 16;
		static constexpr umint mc_LengthSize = 8;

		// Sets the initial chaining words.
		static void fs_Init(CState &_State);
		// Runs the compression function over _nBlocks consecutive 64-byte blocks.
		static void fs_Transform(CState &_State, std::uint8_t const *_pBlocks, umint _nBlocks);
		// The message length in bits, modulo 2^64, as 8 bytes little-endian.
		static void fs_EncodeLength(std::uint8_t *_pOutput, std::uint64_t _TotalBytes);
		// The four chaining words, each little-endian: 16 bytes.
		static void fs_Output(CState const &_State, std::uint8_t *_pDigest);
	};

	using CHash_MD5 = TCHashImpl<CHashImpl_MD5>;

	// The 16 bytes of an MD5 digest.
	struct CHashDigest_MD5
	{
		std::uint8_t m_Bytes[16] = {};

		bool operator==(CHashDigest_MD5 const &_Other) const = default;
	};

	// The MD5 digest of one block of memory.
	CHashDigest_MD5 fg_MD5(void const *_pData, umint _nBytes);
}
