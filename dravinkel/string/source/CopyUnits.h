#pragma once
// Copying a few code units. Field texts and short appends are mostly under 16 bytes, where a call of the run time's
// memcpy (an imported function) costs more than the copy itself.
#include "dravinkel/core/source/Config.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace NDvk::NStr::NPrivate
{
	/// Copies 1-2 times the width of t_CWord bytes: the first and the last word, which overlap when the count is not
	/// twice the width.
	template <typename t_CWord>
	inline void fg_CopyOverlappingWords(unsigned char *_pDest, unsigned char const *_pSource, umint _Bytes)
	{
		t_CWord First;
		t_CWord Last;
		std::memcpy(&First, _pSource, sizeof(t_CWord));
		std::memcpy(&Last, _pSource + _Bytes - sizeof(t_CWord), sizeof(t_CWord));
		std::memcpy(_pDest, &First, sizeof(t_CWord));
		std::memcpy(_pDest + _Bytes - sizeof(t_CWord), &Last, sizeof(t_CWord));
	}

	/// Copies _Count units from _pSource to _pDest (the ranges do not overlap). Up to 16 bytes the copy is two
	/// overlapping word moves, up to 256 a run of 16-byte moves ending in an overlapping one; longer texts go to
	/// memcpy.
	template <typename t_CChar>
	inline void fg_CopyUnits(t_CChar *_pDest, t_CChar const *_pSource, mint _Count)
	{
		umint Bytes = umint(_Count) * sizeof(t_CChar);
		auto *pDest = reinterpret_cast<unsigned char *>(_pDest);
		auto const *pSource = reinterpret_cast<unsigned char const *>(_pSource);
		if (Bytes > 256)
			std::memcpy(pDest, pSource, Bytes);
		else if (Bytes > 16)
		{
			__m128i Last = _mm_loadu_si128(reinterpret_cast<__m128i const *>(pSource + Bytes - 16));
			for (umint i = 0; i < Bytes - 16; i += 16)
				_mm_storeu_si128(reinterpret_cast<__m128i *>(pDest + i), _mm_loadu_si128(reinterpret_cast<__m128i const *>(pSource + i)));
			_mm_storeu_si128(reinterpret_cast<__m128i *>(pDest + Bytes - 16), Last);
		}
		else if (Bytes >= 8)
			fg_CopyOverlappingWords<std::uint64_t>(pDest, pSource, Bytes);
		else if (Bytes >= 4)
			fg_CopyOverlappingWords<std::uint32_t>(pDest, pSource, Bytes);
		else
		{
			for (umint i = 0; i < Bytes; ++i)
				pDest[i] = pSource[i];
		}
	}

	/// Sets _Count bytes to _Byte. Field fills are mostly under 16 bytes, where two overlapping word stores cost
	/// less than a call of the run time's memset.
	inline void fg_FillBytes(void *_pDest, unsigned char _Byte, mint _Count)
	{
		auto *pDest = static_cast<unsigned char *>(_pDest);
		umint Bytes = umint(_Count);
		std::uint64_t Pattern = std::uint64_t(_Byte) * 0x0101010101010101ull;
		if (Bytes > 16)
			std::memset(pDest, _Byte, Bytes);
		else if (Bytes >= 8)
		{
			std::memcpy(pDest, &Pattern, 8);
			std::memcpy(pDest + Bytes - 8, &Pattern, 8);
		}
		else if (Bytes >= 4)
		{
			std::uint32_t Word = std::uint32_t(Pattern);
			std::memcpy(pDest, &Word, 4);
			std::memcpy(pDest + Bytes - 4, &Word, 4);
		}
		else
		{
			for (umint i = 0; i < Bytes; ++i)
				pDest[i] = _Byte;
		}
	}

	/// The first unit _Unit or zero of a zero-terminated text. 8-bit texts are read in aligned 16-byte blocks, which
	/// never cross a page.
	template <typename t_CChar>
	inline t_CChar const *fg_FindUnitOrZero(t_CChar const *_pText, t_CChar _Unit)
	{
		if constexpr (sizeof(t_CChar) == 1)
		{
			std::uintptr_t Address = reinterpret_cast<std::uintptr_t>(_pText);
			auto const *pBlock = reinterpret_cast<__m128i const *>(Address & ~std::uintptr_t(15));
			__m128i const Zero = _mm_setzero_si128();
			__m128i const Wanted = _mm_set1_epi8(char(_Unit));
			auto fMask = [&](__m128i _Block)
				{
					return unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(_Block, Zero), _mm_cmpeq_epi8(_Block, Wanted))));
				}
			;
			unsigned Mask = fMask(_mm_load_si128(pBlock)) >> (Address & 15);
			if (Mask)
				return _pText + std::countr_zero(Mask);
			for (;;)
			{
				++pBlock;
				Mask = fMask(_mm_load_si128(pBlock));
				if (Mask)
					return reinterpret_cast<t_CChar const *>(pBlock) + std::countr_zero(Mask);
			}
		}
		else
		{
			while (*_pText && *_pText != _Unit)
				++_pText;
			return _pText;
		}
	}

	/// Bytes of a zero-terminated text before its zero, looking at no more than _Max of them. The text is read in
	/// aligned 16-byte blocks: an aligned block never crosses a page, so the bytes around the text that it also
	/// covers can always be read.
	inline mint fg_BoundedLength8(char const *_pText, mint _Max)
	{
		if (_Max <= 0)
			return 0;
		std::uintptr_t Address = reinterpret_cast<std::uintptr_t>(_pText);
		auto const *pBlock = reinterpret_cast<__m128i const *>(Address & ~std::uintptr_t(15));
		unsigned Skip = unsigned(Address & 15);
		__m128i const Zero = _mm_setzero_si128();
		unsigned Mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(pBlock), Zero))) >> Skip;
		mint Base = 0; // text bytes before the block's first byte that Mask describes
		mint Covered = mint(16 - Skip);
		for (;;)
		{
			if (Mask)
			{
				mint Length = Base + mint(std::countr_zero(Mask));
				return Length < _Max ? Length : _Max;
			}
			if (Covered >= _Max)
				return _Max;
			++pBlock;
			Mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(pBlock), Zero)));
			Base = Covered;
			Covered += 16;
		}
	}
}
