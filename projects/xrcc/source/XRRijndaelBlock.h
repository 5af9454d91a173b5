#pragma once
// The Rijndael block cipher with its block length as a parameter: key expansion into the round keys of both
// directions, and one block enciphered or deciphered. Key and block lengths of 16, 24 and 32 bytes; with a 16-byte
// block this is AES. Table-driven, not constant-time.
#include "dravinkel/core/source/Config.h"

#include <cstdint>

namespace NXRCC::NRijndael
{
	inline constexpr umint mc_MaxRounds = 14;
	inline constexpr umint mc_MaxBlockWords = 8; // 32-byte block

	// Round keys: row r holds the block/4 words of round r (unused rows and words stay zero).
	using CRoundKeys = std::uint32_t[mc_MaxRounds + 1][mc_MaxBlockWords];

	// True for the lengths the cipher is defined for: 16, 24 or 32 bytes.
	constexpr bool fg_IsValidLength(umint _Length)
	{
		return _Length == 16 || _Length == 24 || _Length == 32;
	}

	// The round count for a key and block length (16-byte key: 10, 12 or 14 rounds for 16-, 24- or other blocks;
	// 24-byte key: 14 for a 32-byte block, else 12; any other key: 14).
	constexpr std::int32_t fg_GetRounds(umint _KeyLength, umint _BlockLength)
	{
		if (_KeyLength == 16)
			return _BlockLength == 16 ? 10 : (_BlockLength == 24 ? 12 : 14);
		if (_KeyLength == 24)
			return _BlockLength == 32 ? 14 : 12;
		return 14;
	}

	// Expands _KeyLength bytes of key into the encryption round keys and the decryption round keys (the latter in
	// reverse round order with the inverse column mixing applied to rows 1 to rounds - 1, for the equivalent inverse
	// cipher). Both arrays are cleared first. Throws NDvk::NException::CException for a length outside 16/24/32.
	void fg_ExpandKey(void const *_pKey, umint _KeyLength, umint _BlockLength, CRoundKeys &o_Encrypt, CRoundKeys &o_Decrypt);

	// One block of _BlockLength bytes through the cipher with keys from fg_ExpandKey for the same lengths. Input and
	// output may be the same buffer. Throws NDvk::NException::CException for a block length outside 16/24/32.
	void fg_EncryptBlock(CRoundKeys const &_Keys, std::int32_t _Rounds, umint _BlockLength, void const *_pInput, void *_pOutput);
	void fg_DecryptBlock(CRoundKeys const &_Keys, std::int32_t _Rounds, umint _BlockLength, void const *_pInput, void *_pOutput);

	// Overwrites memory holding key material in a way the compiler keeps even right before the memory is freed.
	void fg_Wipe(void *_pData, umint _nBytes) noexcept;
}
