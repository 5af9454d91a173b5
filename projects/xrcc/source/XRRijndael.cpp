/*
 * Turns the NRijndael block primitives into one keyed object with a fixed 32-byte key and block,
 * and runs ECB, CBC and CFB over buffers of whole blocks. f_MakeKey expands both schedules and
 * zeroes the chains. Every operation after that first checks the initialised flag, and buffer
 * calls also check the length, before any chain is touched. f_Encrypt advances only
 * mp_EncryptChain and f_Decrypt advances only mp_DecryptChain, so successive calls continue one
 * stream per direction. Construction, moves and destruction zero the object's bytes through
 * fg_Wipe.
 */
#include "projects/xrcc/source/XRRijndael.h"

#include <cstring>

namespace NXRCC
{
	namespace
	{
		void fg_Xor(std::uint8_t *o_pTarget, std::uint8_t const *_pSource, umint _Length)
		{
			for (umint i = 0; i < _Length; ++i)
				o_pTarget[i] ^= _pSource[i];
		}
	}

	CXRRijndael::CXRRijndael() noexcept
	{
		fp_Wipe();
	}

	CXRRijndael::~CXRRijndael()
	{
		// Zeroes the whole object, schedules and chains included, through fg_Wipe so the stores
		// are kept even though the object ends here.
		NRijndael::fg_Wipe(static_cast<void *>(this), sizeof(CXRRijndael));
	}

	CXRRijndael::CXRRijndael(CXRRijndael &&_Other) noexcept
	{
		// A byte copy of the whole object works because every field is a flag, an integer or a
		// plain array. The source is then wiped and reset to uninitialised.
		std::memcpy(static_cast<void *>(this), &_Other, sizeof(CXRRijndael));
		_Other.fp_Wipe();
	}

	CXRRijndael &CXRRijndael::operator=(CXRRijndael &&_Other) noexcept
	{
		if (this != &_Other)
		{
			std::memcpy(static_cast<void *>(this), &_Other, sizeof(CXRRijndael));
			_Other.fp_Wipe();
		}
		return *this;
	}

	void CXRRijndael::fp_Wipe() noexcept
	{
		NRijndael::fg_Wipe(static_cast<void *>(this), sizeof(CXRRijndael));
		mp_bInitialized = false;
		// The lengths and round count are restored after the byte wipe, so a wiped object still
		// reads 32, 32 and 14 rounds; only the flag keeps it from use.
		mp_KeyLength = std::int32_t(mc_KeyLength);
		mp_BlockLength = std::int32_t(mc_BlockLength);
		mp_Rounds = NRijndael::fg_GetRounds(mc_KeyLength, mc_BlockLength);
	}

	void CXRRijndael::f_MakeKey(void const *_pKey)
	{
		if (!_pKey)
			DvkThrow(RijndaelException, "Empty key");

		mp_KeyLength = std::int32_t(mc_KeyLength);
		mp_BlockLength = std::int32_t(mc_BlockLength);
		mp_Rounds = NRijndael::fg_GetRounds(mc_KeyLength, mc_BlockLength);
		NRijndael::fg_ExpandKey(_pKey, mc_KeyLength, mc_BlockLength, mp_EncryptKeys, mp_DecryptKeys);
		// A rekeyed object starts both directions from an all-zero chain, just as a new one does.
		std::memset(mp_InitialChain, 0, sizeof(mp_InitialChain));
		std::memset(mp_EncryptChain, 0, sizeof(mp_EncryptChain));
		std::memset(mp_DecryptChain, 0, sizeof(mp_DecryptChain));
		mp_bInitialized = true;
	}

	void CXRRijndael::fp_CheckInitialized() const
	{
		if (!mp_bInitialized)
			DvkThrow(RijndaelException, "Object not Initialized");
	}

	void CXRRijndael::fp_CheckBuffer(umint _Length) const
	{
		fp_CheckInitialized();
		// For example, 64 bytes pass as two blocks, while 40 fails because 40 % 32 = 8. A length
		// of 0 also fails, even though it divides evenly.
		if (_Length == 0 || _Length % umint(mp_BlockLength) != 0)
			DvkThrow(RijndaelException, "Data not multiple of Block Size");
	}

	void CXRRijndael::f_EncryptBlock(void const *_pInput, void *_pOutput) const
	{
		fp_CheckInitialized();
		NRijndael::fg_EncryptBlock(mp_EncryptKeys, mp_Rounds, umint(mp_BlockLength), _pInput, _pOutput);
	}

	void CXRRijndael::f_DecryptBlock(void const *_pInput, void *_pOutput) const
	{
		fp_CheckInitialized();
		NRijndael::fg_DecryptBlock(mp_DecryptKeys, mp_Rounds, umint(mp_BlockLength), _pInput, _pOutput);
	}

	// Each step reads the whole input block before it writes the output block, so input and output may be one buffer.
	void CXRRijndael::f_Encrypt(void const *_pInput, void *_pOutput, umint _Length, std::int32_t _Mode)
	{
		fp_CheckBuffer(_Length);
		umint const BlockLength = umint(mp_BlockLength);
		auto const *pInput = static_cast<std::uint8_t const *>(_pInput);
		auto *pOutput = static_cast<std::uint8_t *>(_pOutput);
		std::uint8_t Block[mc_BlockLength];

		for (umint Position = 0; Position < _Length; Position += BlockLength)
		{
			std::uint8_t const *pIn = pInput + Position;
			std::uint8_t *pOut = pOutput + Position;
			switch (_Mode)
			{
			case mc_Mode_CBC:
				// The chain holds the previous ciphertext, zero at first. The plaintext is XORed
				// in and the result is enciphered in place, so the chain becomes this block's
				// ciphertext, which is then copied out.
				fg_Xor(mp_EncryptChain, pIn, BlockLength);
				NRijndael::fg_EncryptBlock(mp_EncryptKeys, mp_Rounds, BlockLength, mp_EncryptChain, mp_EncryptChain);
				std::memcpy(pOut, mp_EncryptChain, BlockLength);
				break;
			case mc_Mode_CFB:
				// The chain is enciphered into the local Block and XORed with the plaintext to
				// form the ciphertext, which becomes the next chain. Working in Block reads all of
				// pIn before pOut is written when the two are one buffer.
				NRijndael::fg_EncryptBlock(mp_EncryptKeys, mp_Rounds, BlockLength, mp_EncryptChain, Block);
				fg_Xor(Block, pIn, BlockLength);
				std::memcpy(mp_EncryptChain, Block, BlockLength);
				std::memcpy(pOut, Block, BlockLength);
				break;
			// Any mode other than 1 or 2 lands here: each block is enciphered on its own, and no
			// chain is read or changed.
			default:
				NRijndael::fg_EncryptBlock(mp_EncryptKeys, mp_Rounds, BlockLength, pIn, pOut);
				break;
			}
		}
		// Block held bytes derived from the key; it is wiped so they do not stay on the stack.
		NRijndael::fg_Wipe(Block, sizeof(Block));
	}

	void CXRRijndael::f_Decrypt(void const *_pInput, void *_pOutput, umint _Length, std::int32_t _Mode)
	{
		fp_CheckBuffer(_Length);
		umint const BlockLength = umint(mp_BlockLength);
		auto const *pInput = static_cast<std::uint8_t const *>(_pInput);
		auto *pOutput = static_cast<std::uint8_t *>(_pOutput);
		std::uint8_t Block[mc_BlockLength];
		std::uint8_t Cipher[mc_BlockLength];

		for (umint Position = 0; Position < _Length; Position += BlockLength)
		{
			std::uint8_t const *pIn = pInput + Position;
			std::uint8_t *pOut = pOutput + Position;
			switch (_Mode)
			{
			case mc_Mode_CBC:
				// The ciphertext is saved first: when input and output are one buffer, writing
				// pOut overwrites pIn, and the chain still needs the ciphertext afterwards.
				std::memcpy(Cipher, pIn, BlockLength);
				NRijndael::fg_DecryptBlock(mp_DecryptKeys, mp_Rounds, BlockLength, Cipher, Block);
				fg_Xor(Block, mp_DecryptChain, BlockLength);
				std::memcpy(mp_DecryptChain, Cipher, BlockLength);
				std::memcpy(pOut, Block, BlockLength);
				break;
			case mc_Mode_CFB:
				std::memcpy(Cipher, pIn, BlockLength);
				// CFB deciphering runs the forward cipher on the chain, as f_Encrypt does, so both
				// sides derive the same keystream from the same ciphertext sequence.
				NRijndael::fg_EncryptBlock(mp_EncryptKeys, mp_Rounds, BlockLength, mp_DecryptChain, Block);
				fg_Xor(Block, Cipher, BlockLength);
				std::memcpy(mp_DecryptChain, Cipher, BlockLength);
				std::memcpy(pOut, Block, BlockLength);
				break;
			default:
				NRijndael::fg_DecryptBlock(mp_DecryptKeys, mp_Rounds, BlockLength, pIn, pOut);
				break;
			}
		}
		NRijndael::fg_Wipe(Block, sizeof(Block));
	}
}
