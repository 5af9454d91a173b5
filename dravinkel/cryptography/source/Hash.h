#pragma once
// Incremental hash context: buffers input into whole blocks for the algorithm's compression function.
#include "dravinkel/core/source/Config.h"

#include <cstdint>
#include <cstring>

namespace NDvk::NDataProcessing
{
	// Hash context over an algorithm that supplies:
	//   CState, mc_BlockSize, mc_DigestSize, mc_LengthSize,
	//   fs_Init(CState &), fs_Transform(CState &, block pointer, block count),
	//   fs_EncodeLength(uint8_t *output, total bytes), fs_Output(CState const &, uint8_t *digest).
	// Feed data in any pieces with f_Update; f_Finish gives the digest of everything fed so far and leaves the
	// context able to take more data.
	template <typename t_CAlgorithm>
	class TCHashImpl
	{
	public:
		using CAlgorithm = t_CAlgorithm;
		static constexpr umint mc_BlockSize = t_CAlgorithm::mc_BlockSize;
		static constexpr umint mc_DigestSize = t_CAlgorithm::mc_DigestSize;

		TCHashImpl()
		{
			t_CAlgorithm::fs_Init(mp_State);
		}

		TCHashImpl(TCHashImpl const &_Other) = default;
		TCHashImpl &operator=(TCHashImpl const &_Other) = default;

		~TCHashImpl()
		{
			fsp_Wipe(&mp_State, sizeof(mp_State));
			fsp_Wipe(mp_Buffer, sizeof(mp_Buffer));
		}

		// Adds _nBytes bytes to the hash.
		void f_Update(void const *_pData, umint _nBytes);

		// Writes the mc_DigestSize-byte digest of everything fed so far; the context itself is not changed.
		void f_Finish(void *_pDigest) const;

		// Bytes fed so far.
		std::uint64_t f_GetTotal() const
		{
			return mp_Total;
		}

	private:
		static void fsp_Wipe(void *_pData, umint _nBytes)
		{
			std::memset(_pData, 0, _nBytes);
			// Keep the compiler from dropping the wipe of an object that dies right after it.
			asm volatile("" : : "r"(_pData) : "memory");
		}

		typename t_CAlgorithm::CState mp_State;
		std::uint64_t mp_Total = 0;
		std::uint8_t mp_Buffer[mc_BlockSize];
		std::uint64_t mp_nBuffered = 0;
	};

	template <typename t_CAlgorithm>
	void TCHashImpl<t_CAlgorithm>::f_Update(void const *_pData, umint _nBytes)
	{
		auto const *pData = static_cast<std::uint8_t const *>(_pData);
		mp_Total += _nBytes;

		if (mp_nBuffered)
		{
			umint nMissing = mc_BlockSize - mp_nBuffered;
			if (_nBytes < nMissing)
			{
				std::memcpy(mp_Buffer + mp_nBuffered, pData, _nBytes);
				mp_nBuffered += _nBytes;
				return;
			}
			std::memcpy(mp_Buffer + mp_nBuffered, pData, nMissing);
			t_CAlgorithm::fs_Transform(mp_State, mp_Buffer, 1);
			mp_nBuffered = 0;
			pData += nMissing;
			_nBytes -= nMissing;
		}

		umint nBlocks = _nBytes / mc_BlockSize;
		if (nBlocks)
		{
			if ((reinterpret_cast<std::uintptr_t>(pData) & 3) == 0)
				t_CAlgorithm::fs_Transform(mp_State, pData, nBlocks); // In place: no copy for aligned input
			else
			{
				for (umint i = 0; i < nBlocks; ++i)
				{
					std::memcpy(mp_Buffer, pData + i * mc_BlockSize, mc_BlockSize);
					t_CAlgorithm::fs_Transform(mp_State, mp_Buffer, 1);
				}
			}
			pData += nBlocks * mc_BlockSize;
			_nBytes -= nBlocks * mc_BlockSize;
		}

		if (_nBytes)
		{
			std::memcpy(mp_Buffer, pData, _nBytes);
			mp_nBuffered = _nBytes;
		}
	}

	template <typename t_CAlgorithm>
	void TCHashImpl<t_CAlgorithm>::f_Finish(void *_pDigest) const
	{
		// Padding runs on a copy so that the caller may keep feeding this context.
		TCHashImpl Copy(*this);
		constexpr umint LengthStart = mc_BlockSize - t_CAlgorithm::mc_LengthSize;
		std::uint8_t Padding[mc_BlockSize * 2] = {0x80};
		umint Remainder = mp_Total % mc_BlockSize;
		umint nPadding = Remainder < LengthStart ? LengthStart - Remainder : mc_BlockSize + LengthStart - Remainder;
		std::uint64_t Total = mp_Total;
		Copy.f_Update(Padding, nPadding);
		std::uint8_t Length[t_CAlgorithm::mc_LengthSize];
		t_CAlgorithm::fs_EncodeLength(Length, Total);
		Copy.f_Update(Length, sizeof(Length));
		t_CAlgorithm::fs_Output(Copy.mp_State, static_cast<std::uint8_t *>(_pDigest));
	}
}
