#pragma once
// The framework's one case rule: ASCII letters and the Latin-1 block move by 32 (U+00E0-U+00FF down, U+00C0-U+00DF
// up, the whole ranges, so U+00F7 and U+00D7 move too); every other code point stays. The formatter's case codes, its
// code letters, the case helpers and string references all change case by it.
#include <cstdint>

namespace NDvk::NStr
{
	/// a-z and U+00E0-U+00FF move 32 down; nothing else changes.
	constexpr std::uint32_t fg_UpperCaseCodePoint(std::uint32_t _CodePoint) noexcept
	{
		if ((_CodePoint >= 'a' && _CodePoint <= 'z') || (_CodePoint >= 0xE0 && _CodePoint <= 0xFF))
			return _CodePoint - 32;
		return _CodePoint;
	}

	/// A-Z and U+00C0-U+00DF move 32 up; nothing else changes.
	constexpr std::uint32_t fg_LowerCaseCodePoint(std::uint32_t _CodePoint) noexcept
	{
		if ((_CodePoint >= 'A' && _CodePoint <= 'Z') || (_CodePoint >= 0xC0 && _CodePoint <= 0xDF))
			return _CodePoint + 32;
		return _CodePoint;
	}
}
