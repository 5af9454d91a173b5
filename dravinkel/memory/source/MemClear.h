#pragma once
// Zero-filling of memory blocks.
#include "dravinkel/core/source/Config.h"

#include <cstdint>
#include <cstring>

namespace NDvk::NMem
{
	// Sets exactly _Size bytes to zero, whole 8-byte words first and the remaining bytes after them; returns the
	// block.
	inline void *fg_MemClear(void *_pBlock, umint _Size) noexcept
	{
		unsigned char *pBytes = static_cast<unsigned char *>(_pBlock);
		umint Words = _Size / 8;
		std::uint64_t const Zero = 0;
		for (umint i = 0; i < Words; ++i)
			std::memcpy(pBytes + i * 8, &Zero, 8);
		for (umint i = Words * 8; i < _Size; ++i)
			pBytes[i] = 0;
		return _pBlock;
	}
}
