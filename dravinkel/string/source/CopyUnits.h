#pragma once
// Copying a few code units. Field texts and short appends are mostly under 16 bytes, where a call of the run time's
// memcpy (an imported function) costs more than the copy itself.
#include "dravinkel/core/source/Config.h"

#include <cstring>

namespace NDvk::NStr::NPrivate
{
	/// Copies _Count units from _pSource to _pDest (the ranges do not overlap). Up to 16 bytes the copy is two
	/// overlapping word moves; longer texts go to memcpy.
	template <typename t_CChar>
	inline void fg_CopyUnits(t_CChar *_pDest, t_CChar const *_pSource, mint _Count)
	{
		umint Bytes = umint(_Count) * sizeof(t_CChar);
		auto *pDest = reinterpret_cast<unsigned char *>(_pDest);
		auto const *pSource = reinterpret_cast<unsigned char const *>(_pSource);
		if (Bytes > 16)
		{
			std::memcpy(pDest, pSource, Bytes);
			return;
		}
		if (Bytes >= 8)
		{
			std::uint64_t First;
			std::uint64_t Last;
			std::memcpy(&First, pSource, 8);
			std::memcpy(&Last, pSource + Bytes - 8, 8);
			std::memcpy(pDest, &First, 8);
			std::memcpy(pDest + Bytes - 8, &Last, 8);
		}
		else if (Bytes >= 4)
		{
			std::uint32_t First;
			std::uint32_t Last;
			std::memcpy(&First, pSource, 4);
			std::memcpy(&Last, pSource + Bytes - 4, 4);
			std::memcpy(pDest, &First, 4);
			std::memcpy(pDest + Bytes - 4, &Last, 4);
		}
		else
		{
			for (umint i = 0; i < Bytes; ++i)
				pDest[i] = pSource[i];
		}
	}
}
