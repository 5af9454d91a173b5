#pragma once
// Comparisons of doubles on their bit patterns: a total order in which -0.0 < 0.0 and a NaN equals a NaN of the
// same bits. Used where a double must compare the same way on every machine (formatting, expressions).
#include <bit>
#include <cstdint>

namespace NDvk::NStr
{
	/// Sign bits first (set before clear); with equal signs the other 63 bits, unsigned, reversed for negatives.
	inline bool fg_FloatLess(double _Left, double _Right) noexcept
	{
		std::uint64_t Left = std::bit_cast<std::uint64_t>(_Left);
		std::uint64_t Right = std::bit_cast<std::uint64_t>(_Right);
		bool bLeftNegative = (Left >> 63) != 0;
		bool bRightNegative = (Right >> 63) != 0;
		if (bLeftNegative != bRightNegative)
			return bLeftNegative;
		std::uint64_t LeftRest = Left & ~(std::uint64_t(1) << 63);
		std::uint64_t RightRest = Right & ~(std::uint64_t(1) << 63);
		return bLeftNegative ? LeftRest > RightRest : LeftRest < RightRest;
	}

	/// True exactly when all 64 bits are equal.
	inline bool fg_FloatEqual(double _Left, double _Right) noexcept
	{
		return std::bit_cast<std::uint64_t>(_Left) == std::bit_cast<std::uint64_t>(_Right);
	}

	/// Stores 1.0 for true and 0.0 for false.
	inline void fg_FloatFromBool(double &o_Value, bool _bValue) noexcept
	{
		o_Value = _bValue ? 1.0 : 0.0;
	}
}
