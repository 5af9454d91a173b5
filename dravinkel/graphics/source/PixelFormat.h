#pragma once
// Pixel-format descriptors: one 64-bit value names a format. Bits 59-63 hold the format class; each of the four
// channels (red or grey, green, blue, alpha) has a 6-bit sample size at bits 50, 36, 22 and 8, and below it an 8-bit
// description (bit 7: absent; bits 5-6: position in the pixel; bits 0-4: sample kind).
#include "dravinkel/core/source/Config.h"

#include <cstdint>

namespace NDvk::NGraphics
{
	enum EPixelFormat : std::uint64_t
	{
		EPixelFormat_Grey1 = 0x0004100A002800A0ull,
		EPixelFormat_Grey2 = 0x0008100A002800A0ull,
		EPixelFormat_Grey4 = 0x0010100A002800A0ull,
		EPixelFormat_Grey8 = 0x0020100A002800A0ull,
		EPixelFormat_Grey16 = 0x0040100A002800A0ull,
		EPixelFormat_GreyAlpha8 = 0x0020100A40280820ull,
		EPixelFormat_GreyAlpha16 = 0x0040100A40281020ull,
		EPixelFormat_R8G8B8 = 0x00201082421100A4ull,
		EPixelFormat_R8G8B8A8 = 0x0020108242110864ull,
		EPixelFormat_B8G8R8 = 0x00211082420100A4ull,
		EPixelFormat_B8G8R8A8 = 0x0021108242010864ull,
		EPixelFormat_R16G16B16 = 0x00401102441100A4ull,
		EPixelFormat_R16G16B16A16 = 0x0040110244111064ull,
		EPixelFormat_B16G16R16 = 0x00411102440100A4ull,
		EPixelFormat_B16G16R16A16 = 0x0041110244011064ull,
		// Four 32-bit channels: the plain form and the intermediate of the four-channel class.
		EPixelFormat_R32G32B32A32 = 0x00801A026811A066ull,
		EPixelFormat_Intermediate128 = 0x0880160258116065ull,
	};

	// Format classes (bits 59-63).
	inline constexpr std::uint32_t mc_PixelFormatClass_Plain = 0;
	inline constexpr std::uint32_t mc_PixelFormatClass_FourChannel = 1;
	inline constexpr std::uint32_t mc_PixelFormatClass_Unsupported = 2;
	inline constexpr std::uint32_t mc_PixelFormatClass_GivenPitches = 9;

	constexpr std::uint32_t fg_PixelFormatClass(std::uint64_t _Format) noexcept
	{
		return std::uint32_t(_Format >> 59);
	}

	// The sum of the four channels' sample sizes.
	constexpr std::uint32_t fg_PixelFormatBits(std::uint64_t _Format) noexcept
	{
		return std::uint32_t(((_Format >> 50) & 63) + ((_Format >> 36) & 63) + ((_Format >> 22) & 63) + ((_Format >> 8) & 63));
	}

	// Classes 3, 7 and 8: 8 bytes per 4x4 block; 4, 5 and 6: 16 bytes.
	constexpr std::uint32_t fg_PixelFormatBlockBytes(std::uint64_t _Format) noexcept
	{
		switch (fg_PixelFormatClass(_Format))
		{
		case 3:
		case 7:
		case 8:
			return 8;
		case 4:
		case 5:
		case 6:
			return 16;
		default:
			return 0;
		}
	}
}
