// Rijndael: the block cipher against published AES answers and against a plain byte-wise model of the cipher for
// every key and block length, and the 32-byte-block cipher object with its chained buffer modes and errors.
#include "projects/xrcc/source/XRRijndael.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

using NXRCC::CXRRijndael;
using CBytes = std::vector<std::uint8_t>;

namespace
{
	// Reads two hexadecimal digits per byte from the start of the text. A last odd digit is
	// dropped, so "0a1" gives the single byte 0x0A. A pair that is not hexadecimal makes
	// std::stoul throw, which fails the test.
	CBytes fg_FromHex(char const *_pHex)
	{
		CBytes Bytes;
		for (; _pHex[0] && _pHex[1]; _pHex += 2)
			Bytes.push_back(std::uint8_t(std::stoul(std::string(_pHex, 2), nullptr, 16)));
		return Bytes;
	}

	// Counting bytes that wrap modulo 256: length 3 with _First 0xFE gives FE FF 00. The first
	// trial of each randomised test uses these, so a failing case is easy to rebuild by hand.
	CBytes fg_Sequence(size_t _Length, std::uint8_t _First = 0)
	{
		CBytes Bytes(_Length);
		for (size_t i = 0; i < _Length; ++i)
			Bytes[i] = std::uint8_t(_First + i);
		return Bytes;
	}

	// Takes the low byte of each generator output. The tests use fixed seeds, so every key and
	// block is the same on each run.
	CBytes fg_Random(std::mt19937 &_Random, size_t _Length)
	{
		CBytes Bytes(_Length);
		for (auto &Byte : Bytes)
			Byte = std::uint8_t(_Random());
		return Bytes;
	}

	// The cipher written down step by step from its definition: a 4 x Nb byte state, S-box from the field inverse and
	// the affine map, ShiftRows offsets by block length, MixColumns as a matrix product, the straight inverse cipher.
	class CReferenceRijndael
	{
	public:
		// Nb and Nk count 32-bit words. The round count follows the larger of the two: a 16-byte
		// key with a 32-byte block gives Nb 8, Nk 4 and Nr 14.
		CReferenceRijndael(CBytes const &_Key, size_t _BlockLength)
			: mp_Nb(int(_BlockLength / 4))
			, mp_Nk(int(_Key.size() / 4))
		{
			mp_Nr = std::max(mp_Nb, mp_Nk) + 6;
			for (int x = 0; x < 256; ++x)
			{
				std::uint8_t Inverse = 0;
				// Finds the inverse by trying every y until x times y is 1. For x 0 the loop does
				// not run and the inverse stays 0.
				for (int y = 1; y < 256 && x; ++y)
				{
					if (fs_Mul(std::uint8_t(x), std::uint8_t(y)) == 1)
						Inverse = std::uint8_t(y);
				}
				std::uint8_t S = 0;
				for (int Bit = 0; Bit < 8; ++Bit)
				{
					// The affine map, one bit at a time: output bit i is the XOR of inverse bits
					// i, i+4, i+5, i+6 and i+7 (mod 8) and bit i of the constant 0x63.
					int Value = ((Inverse >> Bit) ^ (Inverse >> ((Bit + 4) % 8)) ^ (Inverse >> ((Bit + 5) % 8)) ^
									(Inverse >> ((Bit + 6) % 8)) ^ (Inverse >> ((Bit + 7) % 8)) ^ (0x63 >> Bit)) &
						1;
					S |= std::uint8_t(Value << Bit);
				}
				mp_S[x] = S;
				// The inverse table is filled from the forward one. This works because the S-box
				// is a permutation, so each inverse entry is written exactly once.
				mp_SInverse[S] = std::uint8_t(x);
			}

			// The key schedule in bytes: four per word and Nb words per round key, round 0
			// included. A 16-byte key and block give 4 × 11 = 44 words, or 176 bytes. The key
			// itself becomes the first Nk words.
			int nWords = mp_Nb * (mp_Nr + 1);
			mp_W.assign(size_t(nWords) * 4, 0);
			std::memcpy(mp_W.data(), _Key.data(), _Key.size());
			std::uint8_t RoundConstant = 1;
			for (int i = mp_Nk; i < nWords; ++i)
			{
				std::uint8_t Temp[4];
				std::memcpy(Temp, &mp_W[size_t(i - 1) * 4], 4);
				// Every Nk-th word is rotated one byte left, passed through the S-box, and gets
				// the round constant XORed into its first byte. The constant doubles in the field
				// each time, so after 0x80 comes 0x1B.
				if (i % mp_Nk == 0)
				{
					std::uint8_t First = Temp[0];
					Temp[0] = std::uint8_t(mp_S[Temp[1]] ^ RoundConstant);
					Temp[1] = mp_S[Temp[2]];
					Temp[2] = mp_S[Temp[3]];
					Temp[3] = mp_S[First];
					RoundConstant = fs_Mul(RoundConstant, 2);
				}
				else if (mp_Nk > 6 && i % mp_Nk == 4)
				{
					for (auto &Byte : Temp)
						Byte = mp_S[Byte];
				}
				// Each new word is the word Nk places back XOR the transformed previous word.
				for (int b = 0; b < 4; ++b)
					mp_W[size_t(i) * 4 + b] = std::uint8_t(mp_W[size_t(i - mp_Nk) * 4 + b] ^ Temp[b]);
			}
		}

		// Round 0 only adds the key. Rounds 1 to Nr substitute, shift and add, and every round
		// except the last also mixes the columns.
		CBytes f_Encrypt(CBytes const &_Block) const
		{
			CState State = fp_Load(_Block);
			fp_AddRoundKey(State, 0);
			for (int Round = 1; Round <= mp_Nr; ++Round)
			{
				for (auto &Row : State)
					for (auto &Byte : Row)
						Byte = mp_S[Byte];
				fp_ShiftRows(State, false);
				if (Round != mp_Nr)
					fp_MixColumns(State, {2, 3, 1, 1});
				fp_AddRoundKey(State, Round);
			}
			return fp_Store(State);
		}

		// The straight inverse runs the rounds backwards. It removes the last round key first;
		// then, for each round, it undoes the shift and substitution before the key add and undoes
		// the mixing after it. Round 0 has no mixing to undo.
		CBytes f_Decrypt(CBytes const &_Block) const
		{
			CState State = fp_Load(_Block);
			fp_AddRoundKey(State, mp_Nr);
			for (int Round = mp_Nr - 1; Round >= 0; --Round)
			{
				fp_ShiftRows(State, true);
				for (auto &Row : State)
					for (auto &Byte : Row)
						Byte = mp_SInverse[Byte];
				fp_AddRoundKey(State, Round);
				if (Round != 0)
					fp_MixColumns(State, {0x0E, 0x0B, 0x0D, 0x09});
			}
			return fp_Store(State);
		}

	private:
		using CState = std::vector<std::vector<std::uint8_t>>; // [row][column]

		// Shift-and-add product in the AES field: for each set bit of _B the current _A is added,
		// and _A is doubled, with 0x1B reducing any carry out of bit 7. Example: 0x80 times 2
		// skips bit 0, doubles 0x80 into 0x1B, then adds it at bit 1, giving 0x1B.
		static std::uint8_t fs_Mul(std::uint8_t _A, std::uint8_t _B)
		{
			std::uint8_t Product = 0;
			for (int Bit = 0; Bit < 8; ++Bit)
			{
				if (_B & (1 << Bit))
					Product ^= _A;
				_A = std::uint8_t((_A << 1) ^ ((_A & 0x80) ? 0x1B : 0));
			}
			return Product;
		}

		// Column-major order: byte 4c + r goes to row r, column c, so byte 5 of the block lands in
		// row 1, column 1.
		CState fp_Load(CBytes const &_Block) const
		{
			CState State(4, std::vector<std::uint8_t>(size_t(mp_Nb)));
			for (int c = 0; c < mp_Nb; ++c)
				for (int r = 0; r < 4; ++r)
					State[r][c] = _Block[size_t(4 * c + r)];
			return State;
		}

		CBytes fp_Store(CState const &_State) const
		{
			CBytes Block(size_t(4 * mp_Nb));
			for (int c = 0; c < mp_Nb; ++c)
				for (int r = 0; r < 4; ++r)
					Block[size_t(4 * c + r)] = _State[r][c];
			return Block;
		}

		// Round key _Round is the Nb words starting at word _Round × Nb, laid over the state in
		// the same column-major order as the block.
		void fp_AddRoundKey(CState &o_State, int _Round) const
		{
			for (int c = 0; c < mp_Nb; ++c)
				for (int r = 0; r < 4; ++r)
					o_State[r][c] ^= mp_W[size_t((_Round * mp_Nb + c) * 4 + r)];
		}

		// Row r rotates left by its offset: 0, 1, 2, 3 for 16- and 24-byte blocks and 0, 1, 3, 4
		// for 32-byte blocks. With Nb 4 and offset 1, the forward shift gives new[0] = old[1]; the
		// inverse writes old[c] to position c + offset instead.
		void fp_ShiftRows(CState &o_State, bool _bInverse) const
		{
			int const Offsets8[4] = {0, 1, 3, 4};
			int const OffsetsOther[4] = {0, 1, 2, 3};
			for (int r = 1; r < 4; ++r)
			{
				int Offset = mp_Nb == 8 ? Offsets8[r] : OffsetsOther[r];
				// A copy of the row, because the loop overwrites entries it still has to read.
				auto Row = o_State[r];
				for (int c = 0; c < mp_Nb; ++c)
				{
					if (_bInverse)
						o_State[r][(c + Offset) % mp_Nb] = Row[c];
					else
						o_State[r][c] = Row[(c + Offset) % mp_Nb];
				}
			}
		}

		// Multiplies each column by the circulant matrix whose first row is _Row.
		static void fp_MixColumns(CState &o_State, std::vector<std::uint8_t> const &_Row)
		{
			for (size_t c = 0; c < o_State[0].size(); ++c)
			{
				// The column is copied first for the same reason: each output row reads all four
				// old values.
				std::uint8_t Column[4] = {o_State[0][c], o_State[1][c], o_State[2][c], o_State[3][c]};
				for (int r = 0; r < 4; ++r)
				{
					std::uint8_t Value = 0;
					// Row r of the circulant is _Row rotated right by r, so entry (r, k) is
					// _Row[(k - r) mod 4]. For r 1 and the forward row 2 3 1 1, the coefficients
					// are 1 2 3 1.
					for (int k = 0; k < 4; ++k)
						Value ^= fs_Mul(_Row[size_t((k - r + 4) % 4)], Column[k]);
					o_State[r][c] = Value;
				}
			}
		}

		int mp_Nb;
		int mp_Nk;
		int mp_Nr;
		std::uint8_t mp_S[256];
		std::uint8_t mp_SInverse[256];
		// The expanded key bytes: Nb × (Nr + 1) words of four bytes each.
		CBytes mp_W;
	};

	// Sends one block through the library's own schedule. The key is expanded for this block
	// length into separate encryption and decryption schedules, and the round count comes from
	// fg_GetRounds, so a wrong count there also shows up as a mismatch with the model.
	CBytes fg_BlockEncrypt(CBytes const &_Key, CBytes const &_Block)
	{
		NXRCC::NRijndael::CRoundKeys Encrypt, Decrypt;
		NXRCC::NRijndael::fg_ExpandKey(_Key.data(), _Key.size(), _Block.size(), Encrypt, Decrypt);
		CBytes Out(_Block.size());
		NXRCC::NRijndael::fg_EncryptBlock(
			Encrypt, NXRCC::NRijndael::fg_GetRounds(_Key.size(), _Block.size()), _Block.size(), _Block.data(), Out.data());
		return Out;
	}

	// Same as fg_BlockEncrypt, but through the decryption schedule and fg_DecryptBlock.
	CBytes fg_BlockDecrypt(CBytes const &_Key, CBytes const &_Block)
	{
		NXRCC::NRijndael::CRoundKeys Encrypt, Decrypt;
		NXRCC::NRijndael::fg_ExpandKey(_Key.data(), _Key.size(), _Block.size(), Encrypt, Decrypt);
		CBytes Out(_Block.size());
		NXRCC::NRijndael::fg_DecryptBlock(
			Decrypt, NXRCC::NRijndael::fg_GetRounds(_Key.size(), _Block.size()), _Block.size(), _Block.data(), Out.data());
		return Out;
	}

	// XORs _Right into a copy of _Left; _Right must be at least as long as _Left.
	CBytes fg_Xor(CBytes _Left, CBytes const &_Right)
	{
		for (size_t i = 0; i < _Left.size(); ++i)
			_Left[i] ^= _Right[i];
		return _Left;
	}

	// The chained modes over the model cipher, block by block from a zero chain.
	CBytes fg_ModelEncrypt(CReferenceRijndael const &_Cipher, CBytes const &_Plain, int _Mode)
	{
		// Works in 32-byte blocks, so _Plain must be a multiple of 32 bytes long. Mode 1 encrypts
		// chain XOR block and chains on the result. Mode 2 encrypts the chain and XORs the block
		// into it, again chaining on the output. Any other value, 7 included, encrypts each block
		// on its own.
		CBytes Chain(32, 0), Out;
		for (size_t Position = 0; Position < _Plain.size(); Position += 32)
		{
			CBytes Block(_Plain.begin() + std::ptrdiff_t(Position), _Plain.begin() + std::ptrdiff_t(Position + 32));
			CBytes Cipher;
			if (_Mode == 1)
				Cipher = Chain = _Cipher.f_Encrypt(fg_Xor(Chain, Block));
			else if (_Mode == 2)
				Cipher = Chain = fg_Xor(_Cipher.f_Encrypt(Chain), Block);
			else
				Cipher = _Cipher.f_Encrypt(Block);
			Out.insert(Out.end(), Cipher.begin(), Cipher.end());
		}
		return Out;
	}

	// The output has the input's length, and the object's own encryption chain moves on with each
	// call.
	CBytes fg_Encrypt(CXRRijndael &_Cipher, CBytes const &_Plain, std::int32_t _Mode)
	{
		CBytes Out(_Plain.size());
		_Cipher.f_Encrypt(_Plain.data(), Out.data(), _Plain.size(), _Mode);
		return Out;
	}

	CBytes fg_Decrypt(CXRRijndael &_Cipher, CBytes const &_Data, std::int32_t _Mode)
	{
		CBytes Out(_Data.size());
		_Cipher.f_Decrypt(_Data.data(), Out.data(), _Data.size(), _Mode);
		return Out;
	}

	// Returns the message of a thrown RijndaelException, or "no exception". Any other exception
	// type propagates and fails the test.
	template <typename t_CFunction>
	std::string fg_ErrorOf(t_CFunction &&_Function)
	{
		try
		{
			_Function();
		}
		catch (CXRRijndael::RijndaelException const &_Exception)
		{
			return _Exception.f_GetErrorStr().f_GetStr();
		}
		return "no exception";
	}

	// The last entry is none of the named modes; the model treats it as unchained, and the tests
	// expect the object to agree.
	std::int32_t const gc_Modes[] = {CXRRijndael::mc_Mode_ECB, CXRRijndael::mc_Mode_CBC, CXRRijndael::mc_Mode_CFB, 7};
}

TEST(RijndaelBlock, PublishedAesAnswers)
{
	struct CCase
	{
		char const *m_pKey;
		char const *m_pPlain;
		char const *m_pCipher;
	};
	// Single 16-byte blocks under 16-, 24- and 32-byte keys. Both the model and the library must
	// meet each answer in both directions, which also checks the model before it is trusted for
	// the other lengths.
	CCase const Cases[] = {
		{"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
		{"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
		{"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
			"dda97ca4864cdfe06eaf70a0ec0d7191"},
		{"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
			"8ea2b7ca516745bfeafc49904b496089"},
	};
	for (auto const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pCipher);
		CBytes Key = fg_FromHex(Case.m_pKey), Plain = fg_FromHex(Case.m_pPlain), Cipher = fg_FromHex(Case.m_pCipher);
		CReferenceRijndael Model(Key, 16);
		EXPECT_EQ(Model.f_Encrypt(Plain), Cipher);
		EXPECT_EQ(Model.f_Decrypt(Cipher), Plain);
		EXPECT_EQ(fg_BlockEncrypt(Key, Plain), Cipher);
		EXPECT_EQ(fg_BlockDecrypt(Key, Cipher), Plain);
	}
}

TEST(RijndaelBlock, EveryKeyAndBlockLengthMatchesTheModel)
{
	std::mt19937 Random(2718);
	for (size_t KeyLength : {16, 24, 32})
	{
		for (size_t BlockLength : {16, 24, 32})
		{
			SCOPED_TRACE(testing::Message() << "key " << KeyLength << " block " << BlockLength);
			// The round count follows the larger length: key 24 with block 16 gives 24 / 4 + 6 =
			// 12, and any pair with a 32-byte length gives 14.
			EXPECT_EQ(NXRCC::NRijndael::fg_GetRounds(KeyLength, BlockLength), int(std::max(KeyLength, BlockLength) / 4 + 6));
			for (int Trial = 0; Trial < 8; ++Trial)
			{
				CBytes Key = Trial == 0 ? fg_Sequence(KeyLength) : fg_Random(Random, KeyLength);
				CBytes Plain = Trial == 0 ? fg_Sequence(BlockLength) : fg_Random(Random, BlockLength);
				CReferenceRijndael Model(Key, BlockLength);
				CBytes Cipher = Model.f_Encrypt(Plain);
				// ASSERT, because if the model cannot invert its own output, the comparisons with
				// the library below prove nothing.
				ASSERT_EQ(Model.f_Decrypt(Cipher), Plain);
				EXPECT_EQ(fg_BlockEncrypt(Key, Plain), Cipher);
				EXPECT_EQ(fg_BlockDecrypt(Key, Cipher), Plain);
			}
		}
	}
}

TEST(RijndaelBlock, UnsupportedLengthsAreRefused)
{
	NXRCC::NRijndael::CRoundKeys Encrypt, Decrypt;
	std::uint8_t Bytes[64] = {};
	// A 20-byte key is none of the 16, 24 or 32 byte lengths.
	EXPECT_THROW(NXRCC::NRijndael::fg_ExpandKey(Bytes, 20, 32, Encrypt, Decrypt), NDvk::NException::CException);
	EXPECT_THROW(NXRCC::NRijndael::fg_ExpandKey(Bytes, 32, 40, Encrypt, Decrypt), NDvk::NException::CException);
	// 64 bytes is not a Rijndael block length; the 64-byte buffer is large enough for every length
	// tried here.
	EXPECT_THROW(NXRCC::NRijndael::fg_EncryptBlock(Encrypt, 14, 64, Bytes, Bytes), NDvk::NException::CException);
	// 15 rounds do not match the 14 that a 32-byte block needs.
	EXPECT_THROW(NXRCC::NRijndael::fg_DecryptBlock(Decrypt, 15, 32, Bytes, Bytes), NDvk::NException::CException);
}

TEST(Rijndael, BlocksMatchTheModelWith32ByteKeyAndBlock)
{
	std::mt19937 Random(31415);
	for (int Trial = 0; Trial < 8; ++Trial)
	{
		CBytes Key = Trial == 0 ? fg_Sequence(32) : fg_Random(Random, 32);
		CBytes Plain = Trial == 0 ? fg_Sequence(32, 0x40) : fg_Random(Random, 32);
		CReferenceRijndael Model(Key, 32);
		// CXRRijndael works with a 32-byte key and block: f_MakeKey takes only a pointer, and the
		// model is built with both lengths set to 32.
		CXRRijndael Cipher;
		Cipher.f_MakeKey(Key.data());
		CBytes Out(32), Back(32);
		Cipher.f_EncryptBlock(Plain.data(), Out.data());
		EXPECT_EQ(Out, Model.f_Encrypt(Plain));
		Cipher.f_DecryptBlock(Out.data(), Back.data());
		EXPECT_EQ(Back, Plain);
		// In place.
		CBytes InPlace = Plain;
		// The same pointer as source and target must give the same result.
		Cipher.f_EncryptBlock(InPlace.data(), InPlace.data());
		EXPECT_EQ(InPlace, Out);
	}
}

TEST(Rijndael, BufferModesMatchTheModelAndRoundTrip)
{
	std::mt19937 Random(1618);
	CBytes Key = fg_Random(Random, 32);
	CBytes Plain = fg_Random(Random, 32 * 5);
	CReferenceRijndael Model(Key, 32);
	for (std::int32_t Mode : gc_Modes)
	{
		SCOPED_TRACE(Mode);
		// Separate sender and receiver, so decryption can rely only on the receiver's own chain.
		CXRRijndael Sender, Receiver;
		Sender.f_MakeKey(Key.data());
		Receiver.f_MakeKey(Key.data());
		CBytes Cipher = fg_Encrypt(Sender, Plain, Mode);
		EXPECT_EQ(Cipher, fg_ModelEncrypt(Model, Plain, Mode));
		EXPECT_EQ(fg_Decrypt(Receiver, Cipher, Mode), Plain);

		// The streams continue: a second message follows on from the first in both directions.
		CBytes Cipher2 = fg_Encrypt(Sender, Plain, Mode);
		CBytes Both = Plain;
		Both.insert(Both.end(), Plain.begin(), Plain.end());
		CBytes Expected = fg_ModelEncrypt(Model, Both, Mode);
		// The second cipher must equal the model's output for both messages in one go, from byte 5
		// × 32 = 160 on, which means the chain continued from the first call. In the unchained
		// modes both messages encrypt alike.
		EXPECT_EQ(Cipher2, CBytes(Expected.begin() + 32 * 5, Expected.end()));
		EXPECT_EQ(fg_Decrypt(Receiver, Cipher2, Mode), Plain);
	}
}

TEST(Rijndael, OneCallEqualsBlockByBlockCallsAndInPlace)
{
	std::mt19937 Random(4242);
	CBytes Key = fg_Random(Random, 32);
	CBytes Plain = fg_Random(Random, 64);
	for (std::int32_t Mode : gc_Modes)
	{
		SCOPED_TRACE(Mode);
		CXRRijndael Whole, Pieces, InPlace;
		Whole.f_MakeKey(Key.data());
		Pieces.f_MakeKey(Key.data());
		InPlace.f_MakeKey(Key.data());

		CBytes Cipher = fg_Encrypt(Whole, Plain, Mode);
		CBytes Piecewise = fg_Encrypt(Pieces, CBytes(Plain.begin(), Plain.begin() + 32), Mode);
		CBytes Second = fg_Encrypt(Pieces, CBytes(Plain.begin() + 32, Plain.end()), Mode);
		Piecewise.insert(Piecewise.end(), Second.begin(), Second.end());
		// Two 32-byte calls must equal one 64-byte call, so the chain carries over between calls.
		EXPECT_EQ(Cipher, Piecewise);

		CBytes Buffer = Plain;
		// Source and target are the same buffer, in both directions.
		InPlace.f_Encrypt(Buffer.data(), Buffer.data(), Buffer.size(), Mode);
		EXPECT_EQ(Buffer, Cipher);
		InPlace.f_Decrypt(Buffer.data(), Buffer.data(), Buffer.size(), Mode);
		EXPECT_EQ(Buffer, Plain);
	}
}

TEST(Rijndael, DirectionsKeepSeparateChainsAndRekeyingRestartsThem)
{
	std::mt19937 Random(99);
	CBytes Key = fg_Random(Random, 32), Key2 = fg_Random(Random, 32);
	CBytes Plain = fg_Random(Random, 96);
	for (std::int32_t Mode : {CXRRijndael::mc_Mode_CBC, CXRRijndael::mc_Mode_CFB})
	{
		SCOPED_TRACE(Mode);
		CXRRijndael Reference;
		Reference.f_MakeKey(Key.data());
		CBytes Expected = fg_Encrypt(Reference, Plain, Mode);

		// One object serves both directions: deciphering in between does not disturb the encryption chain.
		CXRRijndael Both;
		Both.f_MakeKey(Key.data());
		CBytes First = fg_Encrypt(Both, CBytes(Plain.begin(), Plain.begin() + 32), Mode);
		EXPECT_EQ(fg_Decrypt(Both, First, Mode), CBytes(Plain.begin(), Plain.begin() + 32));
		// If the decryption in between had touched the encryption chain, Rest would differ from
		// the tail of Expected.
		CBytes Rest = fg_Encrypt(Both, CBytes(Plain.begin() + 32, Plain.end()), Mode);
		First.insert(First.end(), Rest.begin(), Rest.end());
		EXPECT_EQ(First, Expected);

		// A new key in the middle of a stream starts both chains from zero again.
		CXRRijndael Rekeyed;
		Rekeyed.f_MakeKey(Key2.data());
		// These calls move both chains on under Key2. The results are thrown away; the decryption
		// runs on plain text only to move the decryption chain.
		fg_Encrypt(Rekeyed, Plain, Mode);
		fg_Decrypt(Rekeyed, Plain, Mode);
		Rekeyed.f_MakeKey(Key.data());
		// Matching a fresh object's output shows that f_MakeKey reset both chains.
		EXPECT_EQ(fg_Encrypt(Rekeyed, Plain, Mode), Expected);
		EXPECT_EQ(fg_Decrypt(Rekeyed, Expected, Mode), Plain);
	}
}

TEST(Rijndael, ErrorsAndFailedCallsKeepTheChains)
{
	CXRRijndael Cipher;
	std::uint8_t Buffer[64] = {};
	std::uint8_t Out[64];
	// A null key is refused with a message and leaves the object unkeyed, so each call below
	// reports the missing key.
	EXPECT_EQ(fg_ErrorOf([&] { Cipher.f_MakeKey(nullptr); }), "Empty key");
	EXPECT_FALSE(Cipher.f_IsInitialized());
	EXPECT_EQ(fg_ErrorOf([&] { Cipher.f_EncryptBlock(Buffer, Out); }), "Object not Initialized");
	EXPECT_EQ(fg_ErrorOf([&] { Cipher.f_DecryptBlock(Buffer, Out); }), "Object not Initialized");
	EXPECT_EQ(fg_ErrorOf([&] { Cipher.f_Encrypt(Buffer, Out, 32, 1); }), "Object not Initialized");
	EXPECT_EQ(fg_ErrorOf([&] { Cipher.f_Decrypt(Buffer, Out, 32, 1); }), "Object not Initialized");

	CBytes Key = fg_Sequence(32, 7);
	Cipher.f_MakeKey(Key.data());
	// Zero is refused like the other lengths that are not whole 32-byte blocks: half a block, one
	// block plus a byte, and one and a half blocks.
	for (umint Length : {umint(0), umint(16), umint(33), umint(48)})
	{
		SCOPED_TRACE(Length);
		EXPECT_EQ(fg_ErrorOf([&] { Cipher.f_Encrypt(Buffer, Out, Length, 1); }), "Data not multiple of Block Size");
		EXPECT_EQ(fg_ErrorOf([&] { Cipher.f_Decrypt(Buffer, Out, Length, 2); }), "Data not multiple of Block Size");
	}
	// The exception belongs to the framework's family.
	EXPECT_THROW(Cipher.f_Encrypt(Buffer, Out, 16, 0), NDvk::NException::CException);

	// A null key on a keyed object changes nothing either.
	EXPECT_EQ(fg_ErrorOf([&] { Cipher.f_MakeKey(nullptr); }), "Empty key");
	// A refused key keeps the key that was set before.
	EXPECT_TRUE(Cipher.f_IsInitialized());

	// After all those failures both chains still start from zero.
	CXRRijndael Fresh;
	Fresh.f_MakeKey(Key.data());
	CBytes Plain = fg_Sequence(64, 3);
	CBytes Cipher1 = fg_Encrypt(Fresh, Plain, 1);
	// Cipher1 comes from a fresh object, so the refused calls above moved neither chain.
	EXPECT_EQ(fg_Encrypt(Cipher, Plain, 1), Cipher1);
	EXPECT_EQ(fg_Decrypt(Cipher, Cipher1, 1), Plain);
}

TEST(Rijndael, MovingTakesTheStateAndEmptiesTheSource)
{
	CBytes Key = fg_Sequence(32, 0x11);
	CBytes Plain = fg_Sequence(64, 0x22);
	CXRRijndael Reference;
	Reference.f_MakeKey(Key.data());
	CBytes Expected = fg_Encrypt(Reference, Plain, 1);

	CXRRijndael Source;
	Source.f_MakeKey(Key.data());
	CBytes First = fg_Encrypt(Source, CBytes(Plain.begin(), Plain.begin() + 32), 1);
	// The source has already encrypted one block, so its chain is no longer zero when it moves.
	CXRRijndael Target(std::move(Source));
	EXPECT_FALSE(Source.f_IsInitialized());
	std::uint8_t Out[32];
	EXPECT_EQ(fg_ErrorOf([&] { Source.f_EncryptBlock(Plain.data(), Out); }), "Object not Initialized");
	// The chain travelled with the key.
	CBytes Second = fg_Encrypt(Target, CBytes(Plain.begin() + 32, Plain.end()), 1);
	First.insert(First.end(), Second.begin(), Second.end());
	EXPECT_EQ(First, Expected);

	CXRRijndael Assigned;
	Assigned = std::move(Target);
	// Move assignment likewise leaves the source unkeyed.
	EXPECT_FALSE(Target.f_IsInitialized());
	EXPECT_TRUE(Assigned.f_IsInitialized());
}

TEST(Rijndael, DestructionWipesTheKeyedState)
{
	// Placement new into a local byte array, so the object's own bytes can still be read after its
	// destructor has run.
	alignas(CXRRijndael) unsigned char Storage[sizeof(CXRRijndael)];
	auto *pCipher = new (Storage) CXRRijndael;
	CBytes Key = fg_Sequence(32, 0xA5);
	pCipher->f_MakeKey(Key.data());
	CBytes Plain(32, 0x5A), Out(32);
	// The encryption also changes the chain, so key and chain bytes are both non-zero before
	// destruction.
	pCipher->f_Encrypt(Plain.data(), Out.data(), 32, 1);
	pCipher->~CXRRijndael();

	size_t nNonZero = 0;
	for (unsigned char Byte : Storage)
		nNonZero += Byte != 0;
	// Every byte of the object's own storage must read zero; nothing the object may hold elsewhere
	// is inspected.
	EXPECT_EQ(nNonZero, 0u);
}
