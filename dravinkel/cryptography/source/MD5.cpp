/*
 * MD5 as an algorithm for TCHashImpl: fs_Init sets the chaining words, fs_Transform runs 64
 * compression steps over each whole 64-byte block the context hands it, and fs_EncodeLength and
 * fs_Output give f_Finish the length trailer and the digest. Words pass through memcpy in host
 * byte order, which is MD5's little-endian order on x64. fg_MD5 wraps one update and one finish.
 */
#include "dravinkel/cryptography/source/MD5.h"

namespace NDvk::NDataProcessing
{
	// The context is {state, total, buffer, buffered} without padding.
	static_assert(sizeof(CHash_MD5) == 16 + 8 + 64 + 8);

	namespace
	{
		inline std::uint32_t fg_Load32(std::uint8_t const *_pData)
		{
			// x64 reads unaligned little-endian words directly; memcpy becomes a plain load (or a memory operand).
			std::uint32_t Value;
			std::memcpy(&Value, _pData, 4);
			return Value;
		}

		inline void fg_Store32(std::uint8_t *_pData, std::uint32_t _Value)
		{
			std::memcpy(_pData, &_Value, 4);
		}

		// The shift counts passed in run from 4 to 23, so neither shift reaches 32.
		inline std::uint32_t fg_Rotate(std::uint32_t _Value, int _Bits)
		{
			return (_Value << _Bits) | (_Value >> (32 - _Bits));
		}

		// The round functions in forms with short dependency chains: F and G select bits with one operand fewer on
		// the chain through b, and G's two disjoint halves are added separately, so only the last addition waits
		// for the previous step.
#define DvkMD5StepF(a, b, c, d, x, t, s) \
	a += (x) + (t) + ((d) ^ ((b) & ((c) ^ (d)))); \
	a = fg_Rotate(a, s) + (b)
// The two halves never share a set bit, one taking bits where d is 0 and the other where d is 1,
// so adding them equals OR-ing them: d=1100, b=1010, c=0110 give 0010 and 1000, which sum to 1010.
#define DvkMD5StepG(a, b, c, d, x, t, s) \
	a += (x) + (t) + ((c) & ~(d)); \
	a += (b) & (d); \
	a = fg_Rotate(a, s) + (b)
#define DvkMD5StepH(a, b, c, d, x, t, s) \
	a += (x) + (t) + ((b) ^ (c) ^ (d)); \
	a = fg_Rotate(a, s) + (b)
#define DvkMD5StepI(a, b, c, d, x, t, s) \
	a += (x) + (t) + ((c) ^ ((b) | ~(d))); \
	a = fg_Rotate(a, s) + (b)
	}

	void CHashImpl_MD5::fs_Init(CState &_State)
	{
		_State.m_Words[0] = 0x67452301;
		_State.m_Words[1] = 0xefcdab89;
		_State.m_Words[2] = 0x98badcfe;
		_State.m_Words[3] = 0x10325476;
	}

	// Chains the blocks through locals: each block's result feeds the next, and _State is written
	// once at the end. Input may be unaligned, since each word goes through fg_Load32.
	void CHashImpl_MD5::fs_Transform(CState &_State, std::uint8_t const *_pBlocks, umint _nBlocks)
	{
		std::uint32_t a = _State.m_Words[0];
		std::uint32_t b = _State.m_Words[1];
		std::uint32_t c = _State.m_Words[2];
		std::uint32_t d = _State.m_Words[3];

		// With _nBlocks zero the loop does nothing and the state is written back unchanged.
		for (std::uint8_t const *p = _pBlocks, *pEnd = _pBlocks + _nBlocks * mc_BlockSize; p != pEnd; p += mc_BlockSize)
		{
			// Kept for the feed-forward after the four rounds.
			std::uint32_t const a0 = a, b0 = b, c0 = c, d0 = d;
#define X(i) fg_Load32(p + (i) * 4)
			// Each group of four steps updates a, d, c, b in turn, and each round reads all 16
			// words once; this round reads them in order, with shifts 7, 12, 17, 22.
			DvkMD5StepF(a, b, c, d, X(0), 0xd76aa478, 7);
			DvkMD5StepF(d, a, b, c, X(1), 0xe8c7b756, 12);
			DvkMD5StepF(c, d, a, b, X(2), 0x242070db, 17);
			DvkMD5StepF(b, c, d, a, X(3), 0xc1bdceee, 22);
			DvkMD5StepF(a, b, c, d, X(4), 0xf57c0faf, 7);
			DvkMD5StepF(d, a, b, c, X(5), 0x4787c62a, 12);
			DvkMD5StepF(c, d, a, b, X(6), 0xa8304613, 17);
			DvkMD5StepF(b, c, d, a, X(7), 0xfd469501, 22);
			DvkMD5StepF(a, b, c, d, X(8), 0x698098d8, 7);
			DvkMD5StepF(d, a, b, c, X(9), 0x8b44f7af, 12);
			DvkMD5StepF(c, d, a, b, X(10), 0xffff5bb1, 17);
			DvkMD5StepF(b, c, d, a, X(11), 0x895cd7be, 22);
			DvkMD5StepF(a, b, c, d, X(12), 0x6b901122, 7);
			DvkMD5StepF(d, a, b, c, X(13), 0xfd987193, 12);
			DvkMD5StepF(c, d, a, b, X(14), 0xa679438e, 17);
			DvkMD5StepF(b, c, d, a, X(15), 0x49b40821, 22);

			// Here the word index starts at 1 and steps by 5 modulo 16.
			DvkMD5StepG(a, b, c, d, X(1), 0xf61e2562, 5);
			DvkMD5StepG(d, a, b, c, X(6), 0xc040b340, 9);
			DvkMD5StepG(c, d, a, b, X(11), 0x265e5a51, 14);
			DvkMD5StepG(b, c, d, a, X(0), 0xe9b6c7aa, 20);
			DvkMD5StepG(a, b, c, d, X(5), 0xd62f105d, 5);
			DvkMD5StepG(d, a, b, c, X(10), 0x02441453, 9);
			DvkMD5StepG(c, d, a, b, X(15), 0xd8a1e681, 14);
			DvkMD5StepG(b, c, d, a, X(4), 0xe7d3fbc8, 20);
			DvkMD5StepG(a, b, c, d, X(9), 0x21e1cde6, 5);
			DvkMD5StepG(d, a, b, c, X(14), 0xc33707d6, 9);
			DvkMD5StepG(c, d, a, b, X(3), 0xf4d50d87, 14);
			DvkMD5StepG(b, c, d, a, X(8), 0x455a14ed, 20);
			DvkMD5StepG(a, b, c, d, X(13), 0xa9e3e905, 5);
			DvkMD5StepG(d, a, b, c, X(2), 0xfcefa3f8, 9);
			DvkMD5StepG(c, d, a, b, X(7), 0x676f02d9, 14);
			DvkMD5StepG(b, c, d, a, X(12), 0x8d2a4c8a, 20);

			// Here it starts at 5 and steps by 3.
			DvkMD5StepH(a, b, c, d, X(5), 0xfffa3942, 4);
			DvkMD5StepH(d, a, b, c, X(8), 0x8771f681, 11);
			DvkMD5StepH(c, d, a, b, X(11), 0x6d9d6122, 16);
			DvkMD5StepH(b, c, d, a, X(14), 0xfde5380c, 23);
			DvkMD5StepH(a, b, c, d, X(1), 0xa4beea44, 4);
			DvkMD5StepH(d, a, b, c, X(4), 0x4bdecfa9, 11);
			DvkMD5StepH(c, d, a, b, X(7), 0xf6bb4b60, 16);
			DvkMD5StepH(b, c, d, a, X(10), 0xbebfbc70, 23);
			DvkMD5StepH(a, b, c, d, X(13), 0x289b7ec6, 4);
			DvkMD5StepH(d, a, b, c, X(0), 0xeaa127fa, 11);
			DvkMD5StepH(c, d, a, b, X(3), 0xd4ef3085, 16);
			DvkMD5StepH(b, c, d, a, X(6), 0x04881d05, 23);
			DvkMD5StepH(a, b, c, d, X(9), 0xd9d4d039, 4);
			DvkMD5StepH(d, a, b, c, X(12), 0xe6db99e5, 11);
			DvkMD5StepH(c, d, a, b, X(15), 0x1fa27cf8, 16);
			DvkMD5StepH(b, c, d, a, X(2), 0xc4ac5665, 23);

			// Here it starts at 0 and steps by 7.
			DvkMD5StepI(a, b, c, d, X(0), 0xf4292244, 6);
			DvkMD5StepI(d, a, b, c, X(7), 0x432aff97, 10);
			DvkMD5StepI(c, d, a, b, X(14), 0xab9423a7, 15);
			DvkMD5StepI(b, c, d, a, X(5), 0xfc93a039, 21);
			DvkMD5StepI(a, b, c, d, X(12), 0x655b59c3, 6);
			DvkMD5StepI(d, a, b, c, X(3), 0x8f0ccc92, 10);
			DvkMD5StepI(c, d, a, b, X(10), 0xffeff47d, 15);
			DvkMD5StepI(b, c, d, a, X(1), 0x85845dd1, 21);
			DvkMD5StepI(a, b, c, d, X(8), 0x6fa87e4f, 6);
			DvkMD5StepI(d, a, b, c, X(15), 0xfe2ce6e0, 10);
			DvkMD5StepI(c, d, a, b, X(6), 0xa3014314, 15);
			DvkMD5StepI(b, c, d, a, X(13), 0x4e0811a1, 21);
			DvkMD5StepI(a, b, c, d, X(4), 0xf7537e82, 6);
			DvkMD5StepI(d, a, b, c, X(11), 0xbd3af235, 10);
			DvkMD5StepI(c, d, a, b, X(2), 0x2ad7d2bb, 15);
			DvkMD5StepI(b, c, d, a, X(9), 0xeb86d391, 21);
#undef X
			// Feed-forward: the rounds' output is added to the block's input state, modulo 2^32.
			a += a0;
			b += b0;
			c += c0;
			d += d0;
		}

		_State.m_Words[0] = a;
		_State.m_Words[1] = b;
		_State.m_Words[2] = c;
		_State.m_Words[3] = d;
	}

#undef DvkMD5StepF
#undef DvkMD5StepG
#undef DvkMD5StepH
#undef DvkMD5StepI

	void CHashImpl_MD5::fs_EncodeLength(std::uint8_t *_pOutput, std::uint64_t _TotalBytes)
	{
		// Shifting by 3 multiplies by 8, so the count wraps modulo 2^64 bits; 3 bytes give 24
		// bits, written as 0x18 followed by seven zero bytes.
		std::uint64_t Bits = _TotalBytes << 3;
		for (int i = 0; i < 8; ++i)
			_pOutput[i] = std::uint8_t(Bits >> (i * 8));
	}

	void CHashImpl_MD5::fs_Output(CState const &_State, std::uint8_t *_pDigest)
	{
		// Word i goes to bytes 4i to 4i+3, which puts A, B, C, D in order.
		for (int i = 0; i < 4; ++i)
			fg_Store32(_pDigest + i * 4, _State.m_Words[i]);
	}

	// The digest comes from f_Finish on a local context, whose destructor then wipes its state and
	// buffer.
	CHashDigest_MD5 fg_MD5(void const *_pData, umint _nBytes)
	{
		CHash_MD5 Hash;
		Hash.f_Update(_pData, _nBytes);
		CHashDigest_MD5 Digest;
		Hash.f_Finish(Digest.m_Bytes);
		return Digest;
	}
}
