/*
 * Implements Rijndael for keys and blocks of 16, 24 and 32 bytes, with lookup tables computed at
 * compile time from field arithmetic. fg_MakeTables derives the substitution, its inverse and four
 * rotated round tables per direction. fg_ExpandKey fills the encryption schedule word by word and
 * builds the decryption schedule from it in reverse round order. fg_EncryptBlock and
 * fg_DecryptBlock choose a column count from the block length and run one templated round loop
 * with the matching tables. fg_Wipe zeroes key material.
 */
#include "projects/xrcc/source/XRRijndaelBlock.h"

#include "dravinkel/core/source/Exception.h"

#include <array>
#include <cstring>

namespace NXRCC::NRijndael
{
	namespace
	{
		// Arithmetic in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1, for building the tables at compile time.
		constexpr std::uint8_t fg_XTime(std::uint8_t _Value)
		{
			// Doubling in the field: shift left, and when the top bit falls off, fold it back by
			// an XOR with the low byte of the modulus. For example, 0x80 gives 0x00 ^ 0x1B = 0x1B.
			return std::uint8_t((_Value << 1) ^ ((_Value & 0x80) ? 0x1B : 0x00));
		}

		constexpr std::uint8_t fg_Multiply(std::uint8_t _Left, std::uint8_t _Right)
		{
			std::uint8_t Result = 0;
			// Shift-and-add: each set bit of _Right adds the current multiple of _Left, which
			// doubles at every step. For example, 3 × 0x57 = 0x57 ^ 0xAE = 0xF9.
			while (_Right)
			{
				if (_Right & 1)
					Result ^= _Left;
				_Left = fg_XTime(_Left);
				_Right >>= 1;
			}
			return Result;
		}

		constexpr std::uint8_t fg_RotateLeft8(std::uint8_t _Value, int _Bits)
		{
			return std::uint8_t((_Value << _Bits) | (_Value >> (8 - _Bits)));
		}

		constexpr std::uint32_t fg_RotateRight32(std::uint32_t _Value, int _Bits)
		{
			return (_Value >> _Bits) | (_Value << (32 - _Bits));
		}

		struct CTables
		{
			std::array<std::uint8_t, 256> m_S{};
			std::array<std::uint8_t, 256> m_SInverse{};
			// Round tables: substitution and column mixing of one byte in row 0..3, as a column word.
			std::array<std::array<std::uint32_t, 256>, 4> m_Encrypt{};
			std::array<std::array<std::uint32_t, 256>, 4> m_Decrypt{};
		};

		constexpr CTables fg_MakeTables()
		{
			CTables Tables;
			for (unsigned x = 0; x < 256; ++x)
			{
				// Multiplicative inverse as x^254 (0 maps to 0), then the affine transformation.
				std::uint8_t Inverse = 1;
				std::uint8_t Power = std::uint8_t(x);
				// Square-and-multiply over the bits of 254. For a nonzero x, x^254 is its inverse
				// because the nonzero elements form a group of 255.
				for (unsigned Exponent = 254; Exponent; Exponent >>= 1)
				{
					if (Exponent & 1)
						Inverse = fg_Multiply(Inverse, Power);
					Power = fg_Multiply(Power, Power);
				}
				if (x == 0)
					Inverse = 0;
				std::uint8_t S = std::uint8_t(Inverse ^ fg_RotateLeft8(Inverse, 1) ^ fg_RotateLeft8(Inverse, 2) ^
					fg_RotateLeft8(Inverse, 3) ^ fg_RotateLeft8(Inverse, 4) ^ 0x63);
				Tables.m_S[x] = S;
				// The substitution is a permutation, so each index of m_SInverse is written
				// exactly once.
				Tables.m_SInverse[S] = std::uint8_t(x);
			}
			for (unsigned x = 0; x < 256; ++x)
			{
				std::uint8_t S = Tables.m_S[x];
				// The row-0 word is (2·S, S, S, 3·S) from the high byte to the low. Rows 1 to 3
				// are the same word rotated right by 8, 16 and 24 bits, so a round costs four
				// lookups and XORs per column. The decrypt word does the same with the inverse
				// substitution and the factors 0x0E, 0x09, 0x0D and 0x0B.
				std::uint32_t Encrypt = (std::uint32_t(fg_Multiply(S, 2)) << 24) | (std::uint32_t(S) << 16) | (std::uint32_t(S) << 8) |
					std::uint32_t(fg_Multiply(S, 3));
				std::uint8_t SI = Tables.m_SInverse[x];
				std::uint32_t Decrypt = (std::uint32_t(fg_Multiply(SI, 0x0E)) << 24) | (std::uint32_t(fg_Multiply(SI, 0x09)) << 16) |
					(std::uint32_t(fg_Multiply(SI, 0x0D)) << 8) | std::uint32_t(fg_Multiply(SI, 0x0B));
				for (int Row = 0; Row < 4; ++Row)
				{
					Tables.m_Encrypt[Row][x] = Row ? fg_RotateRight32(Encrypt, 8 * Row) : Encrypt;
					Tables.m_Decrypt[Row][x] = Row ? fg_RotateRight32(Decrypt, 8 * Row) : Decrypt;
				}
			}
			return Tables;
		}

		// Being constexpr, the whole table build is done at compile time, so no run-time
		// initialisation order matters.
		constexpr CTables gc_Tables = fg_MakeTables();

		// Column offsets of the row shifts for rows 1 to 3 by the number of columns (4, 6 or 8).
		template <unsigned t_nColumns>
		inline constexpr unsigned gc_Offset1 = 1;
		template <unsigned t_nColumns>
		inline constexpr unsigned gc_Offset2 = t_nColumns == 8 ? 3 : 2;
		template <unsigned t_nColumns>
		inline constexpr unsigned gc_Offset3 = t_nColumns == 8 ? 4 : 3;

		inline std::uint32_t fg_LoadWord(std::uint8_t const *_pBytes)
		{
			// Big-endian: a column's first byte is its row 0 and the word's top byte, matching the
			// tables, where row 0 is bits 24 to 31.
			return (std::uint32_t(_pBytes[0]) << 24) | (std::uint32_t(_pBytes[1]) << 16) | (std::uint32_t(_pBytes[2]) << 8) |
				std::uint32_t(_pBytes[3]);
		}

		inline void fg_StoreWord(std::uint8_t *_pBytes, std::uint32_t _Word)
		{
			_pBytes[0] = std::uint8_t(_Word >> 24);
			_pBytes[1] = std::uint8_t(_Word >> 16);
			_pBytes[2] = std::uint8_t(_Word >> 8);
			_pBytes[3] = std::uint8_t(_Word);
		}

		inline std::uint32_t fg_SubWord(std::uint32_t _Word)
		{
			auto const &S = gc_Tables.m_S;
			return (std::uint32_t(S[_Word >> 24]) << 24) | (std::uint32_t(S[(_Word >> 16) & 0xFF]) << 16) |
				(std::uint32_t(S[(_Word >> 8) & 0xFF]) << 8) | std::uint32_t(S[_Word & 0xFF]);
		}

		// Inverse column mixing of one round-key word: the decryption tables undo the substitution they include.
		inline std::uint32_t fg_InverseMixColumn(std::uint32_t _Word)
		{
			auto const &S = gc_Tables.m_S;
			auto const &D = gc_Tables.m_Decrypt;
			// D[r] applied to a raw byte would inverse-substitute it first; feeding it S[byte]
			// cancels that, leaving only the inverse column mixing.
			return D[0][S[_Word >> 24]] ^ D[1][S[(_Word >> 16) & 0xFF]] ^ D[2][S[(_Word >> 8) & 0xFF]] ^ D[3][S[_Word & 0xFF]];
		}
	}

	void fg_Wipe(void *_pData, umint _nBytes) noexcept
	{
		std::memset(_pData, 0, _nBytes);
		// Keep the compiler from dropping the wipe of an object that dies right after it.
		asm volatile("" : : "r"(_pData) : "memory");
	}

	void fg_ExpandKey(void const *_pKey, umint _KeyLength, umint _BlockLength, CRoundKeys &o_Encrypt, CRoundKeys &o_Decrypt)
	{
		// Checked before the wipes, so a rejected call leaves both schedules untouched.
		if (!fg_IsValidLength(_KeyLength) || !fg_IsValidLength(_BlockLength))
			DvkThrow(NDvk::NException::CException, "Unsupported Rijndael key or block length");

		fg_Wipe(o_Encrypt, sizeof(CRoundKeys));
		fg_Wipe(o_Decrypt, sizeof(CRoundKeys));

		umint const nKeyWords = _KeyLength / 4;
		umint const nColumns = _BlockLength / 4;
		std::int32_t const Rounds = fg_GetRounds(_KeyLength, _BlockLength);
		// For example, a 32-byte key and block give 8 key words, 8 columns and 14 rounds, so 8 ×
		// 15 = 120 words fill rows 0 to 14.
		umint const nWords = nColumns * umint(Rounds + 1);

		// The expanded key is the sequence of round-key words; word i is column i % columns of round i / columns,
		// so it is written straight into the schedule without a copy of the key elsewhere.
		auto Word = [&](umint _Index) -> std::uint32_t & { return o_Encrypt[_Index / nColumns][_Index % nColumns]; };

		auto const *pKey = static_cast<std::uint8_t const *>(_pKey);
		for (umint i = 0; i < nKeyWords && i < nWords; ++i)
			Word(i) = fg_LoadWord(pKey + 4 * i);

		std::uint8_t RoundConstant = 1;
		for (umint i = nKeyWords; i < nWords; ++i)
		{
			std::uint32_t Temp = Word(i - 1);
			// Every nKeyWords-th word is rotated by one byte, substituted, and XORed with the
			// round constant in its top byte. The constant doubles in the field each time: 1, 2,
			// 4, …, 0x80, 0x1B.
			if (i % nKeyWords == 0)
			{
				Temp = fg_SubWord((Temp << 8) | (Temp >> 24)) ^ (std::uint32_t(RoundConstant) << 24);
				RoundConstant = fg_XTime(RoundConstant);
			}
			else if (nKeyWords > 6 && i % nKeyWords == 4)
				Temp = fg_SubWord(Temp);
			Word(i) = Word(i - nKeyWords) ^ Temp;
		}

		for (std::int32_t Round = 0; Round <= Rounds; ++Round)
		{
			for (umint Column = 0; Column < nColumns; ++Column)
			{
				// Decryption round r uses encryption round Rounds - r. The first and last keys
				// stay as they are; the inner ones get the inverse mixing, so decryption can share
				// the round loop with encryption.
				std::uint32_t Key = o_Encrypt[Rounds - Round][Column];
				o_Decrypt[Round][Column] = (Round == 0 || Round == Rounds) ? Key : fg_InverseMixColumn(Key);
			}
		}
	}

	namespace
	{
		// One block for a fixed number of columns, so that the row shifts are constants and the loops unroll. The
		// decryption reads the state shifted the other way and uses the inverse tables.
		template <unsigned t_nColumns, bool t_bDecrypt>
		void fg_CipherBlock(CRoundKeys const &_Keys, std::int32_t _Rounds, std::uint8_t const *_pInput, std::uint8_t *_pOutput)
		{
			// Decryption reads rows shifted by the complement. For example, with 8 columns row 2
			// uses 8 - 3 = 5, which undoes the forward shift of 3.
			constexpr unsigned Shift1 = t_bDecrypt ? t_nColumns - gc_Offset1<t_nColumns> : gc_Offset1<t_nColumns>;
			constexpr unsigned Shift2 = t_bDecrypt ? t_nColumns - gc_Offset2<t_nColumns> : gc_Offset2<t_nColumns>;
			constexpr unsigned Shift3 = t_bDecrypt ? t_nColumns - gc_Offset3<t_nColumns> : gc_Offset3<t_nColumns>;
			auto const &T = t_bDecrypt ? gc_Tables.m_Decrypt : gc_Tables.m_Encrypt;
			auto const &S = t_bDecrypt ? gc_Tables.m_SInverse : gc_Tables.m_S;

			std::uint32_t State[t_nColumns];
			std::uint32_t Next[t_nColumns];
			for (unsigned Column = 0; Column < t_nColumns; ++Column)
				State[Column] = fg_LoadWord(_pInput + 4 * Column) ^ _Keys[0][Column];

			// Rounds 1 to _Rounds - 1 use the full tables. The last round, below, has no column
			// mixing and uses only the substitution bytes.
			for (std::int32_t Round = 1; Round < _Rounds; ++Round)
			{
				for (unsigned Column = 0; Column < t_nColumns; ++Column)
				{
					Next[Column] = T[0][State[Column] >> 24] ^ T[1][(State[(Column + Shift1) % t_nColumns] >> 16) & 0xFF] ^
						T[2][(State[(Column + Shift2) % t_nColumns] >> 8) & 0xFF] ^ T[3][State[(Column + Shift3) % t_nColumns] & 0xFF] ^
						_Keys[Round][Column];
				}
				// A separate Next array is needed because each new column reads four different old
				// columns.
				for (unsigned Column = 0; Column < t_nColumns; ++Column)
					State[Column] = Next[Column];
			}

			for (unsigned Column = 0; Column < t_nColumns; ++Column)
			{
				std::uint32_t Word = (std::uint32_t(S[State[Column] >> 24]) << 24) |
					(std::uint32_t(S[(State[(Column + Shift1) % t_nColumns] >> 16) & 0xFF]) << 16) |
					(std::uint32_t(S[(State[(Column + Shift2) % t_nColumns] >> 8) & 0xFF]) << 8) |
					std::uint32_t(S[State[(Column + Shift3) % t_nColumns] & 0xFF]);
				Next[Column] = Word ^ _Keys[_Rounds][Column];
			}
			// All input is read before the first output byte is written, so the two may be one buffer.
			for (unsigned Column = 0; Column < t_nColumns; ++Column)
				fg_StoreWord(_pOutput + 4 * Column, Next[Column]);
		}

		template <bool t_bDecrypt>
		void fg_CipherBlock(CRoundKeys const &_Keys, std::int32_t _Rounds, umint _BlockLength, void const *_pInput, void *_pOutput)
		{
			// The round count is checked before _Keys[Round] is indexed, since _Keys has
			// mc_MaxRounds + 1 rows.
			if (_Rounds < 1 || umint(_Rounds) > mc_MaxRounds)
				DvkThrow(NDvk::NException::CException, "Unsupported Rijndael round count");
			auto const *pInput = static_cast<std::uint8_t const *>(_pInput);
			auto *pOutput = static_cast<std::uint8_t *>(_pOutput);
			switch (_BlockLength)
			{
			case 16:
				return fg_CipherBlock<4, t_bDecrypt>(_Keys, _Rounds, pInput, pOutput);
			case 24:
				return fg_CipherBlock<6, t_bDecrypt>(_Keys, _Rounds, pInput, pOutput);
			case 32:
				return fg_CipherBlock<8, t_bDecrypt>(_Keys, _Rounds, pInput, pOutput);
			default:
				DvkThrow(NDvk::NException::CException, "Unsupported Rijndael block length");
			}
		}
	}

	void fg_EncryptBlock(CRoundKeys const &_Keys, std::int32_t _Rounds, umint _BlockLength, void const *_pInput, void *_pOutput)
	{
		fg_CipherBlock<false>(_Keys, _Rounds, _BlockLength, _pInput, _pOutput);
	}

	void fg_DecryptBlock(CRoundKeys const &_Keys, std::int32_t _Rounds, umint _BlockLength, void const *_pInput, void *_pOutput)
	{
		// Needs the decryption schedule from fg_ExpandKey, not the encryption one, for the same
		// lengths.
		fg_CipherBlock<true>(_Keys, _Rounds, _BlockLength, _pInput, _pOutput);
	}
}
