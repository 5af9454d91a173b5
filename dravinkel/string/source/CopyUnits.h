#pragma once
// Copying a few code units. Field texts and short appends are mostly under 16 bytes, where a call of the run time's
// memcpy (an imported function) costs more than the copy itself.
#include "dravinkel/core/source/Config.h"

#include <cstring>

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
	/// overlapping word moves; longer texts go to memcpy.
	template <typename t_CChar>
	inline void fg_CopyUnits(t_CChar *_pDest, t_CChar const *_pSource, mint _Count)
	{
		umint Bytes = umint(_Count) * sizeof(t_CChar);
		auto *pDest = reinterpret_cast<unsigned char *>(_pDest);
		auto const *pSource = reinterpret_cast<unsigned char const *>(_pSource);
		if (Bytes > 16)
			std::memcpy(pDest, pSource, Bytes);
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
}
