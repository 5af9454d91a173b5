/*
 * Reads and writes unsigned 64- and 32-bit integers one byte at a time, least significant byte
 * first, so record images keep one layout whatever the host byte order and need no alignment. A
 * time takes 16 bytes: its seconds at offset 0 and its fraction at offset 8.
 */
#pragma once
// Little-endian field access on record images of the virtual file system.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/time/source/Time.h"

#include <cstdint>
#include <cstring>

namespace NDvk::NFile::NPrivate
{
	inline void fg_PutU64(std::uint8_t *_pOut, std::uint64_t _Value)
	{
		for (int i = 0; i < 8; ++i)
			_pOut[i] = std::uint8_t(_Value >> (8 * i));
	}

	inline void fg_PutU32(std::uint8_t *_pOut, std::uint32_t _Value)
	{
		for (int i = 0; i < 4; ++i)
			_pOut[i] = std::uint8_t(_Value >> (8 * i));
	}

	inline std::uint64_t fg_GetU64(std::uint8_t const *_pIn)
	{
		std::uint64_t Value = 0;
		// Walks from the highest byte down, shifting earlier bytes up: bytes 01 02 followed by
		// zeros give 0x0201.
		for (int i = 7; i >= 0; --i)
			Value = (Value << 8) | _pIn[i];
		return Value;
	}

	inline std::uint32_t fg_GetU32(std::uint8_t const *_pIn)
	{
		return std::uint32_t(_pIn[0]) | (std::uint32_t(_pIn[1]) << 8) | (std::uint32_t(_pIn[2]) << 16) | (std::uint32_t(_pIn[3]) << 24);
	}

	inline void fg_PutTime(std::uint8_t *_pOut, NTime::CTime const &_Time)
	{
		fg_PutU64(_pOut, std::uint64_t(_Time.m_Seconds));
		fg_PutU64(_pOut + 8, _Time.m_Fraction);
	}

	inline NTime::CTime fg_GetTime(std::uint8_t const *_pIn)
	{
		return NTime::CTime(mint(fg_GetU64(_pIn)), fg_GetU64(_pIn + 8));
	}
}
