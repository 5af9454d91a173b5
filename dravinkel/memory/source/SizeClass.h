#pragma once
// Size classes of the memory manager. Requests up to 16 bytes get a tiny class (1, 2, 4, 8, 12, 16); up to 0x78000
// a small class c = (8 + t) * 2^(m - 3), eight steps per power of two, whose step t is the block type of the regions
// holding it and whose size code (stored in the run descriptor) is m + 2; up to 16 MB a multiple of 64 KB; above,
// a multiple of the system's allocation granularity. All pure, allocation-free and loop-free.
#include "dravinkel/core/source/Config.h"

#include <bit>
#include <cstdint>

namespace NDvk::NMem
{
	inline constexpr umint mc_TinyMax = 16;
	inline constexpr umint mc_SmallMax = 0x78000;
	inline constexpr umint mc_MediumMax = 0x1000000;
	inline constexpr umint mc_MediumGrain = 0x10000;
	inline constexpr umint mc_RegionSize = 0x1000000;
	inline constexpr umint mc_PageSize = 4096;
	inline constexpr umint mc_PagesPerRegion = mc_RegionSize / mc_PageSize;
	inline constexpr umint mc_nBlockTypes = 8;
	inline constexpr umint mc_nTinyClasses = 6;
	inline constexpr umint mc_nShortClassLists = 4;
	inline constexpr umint mc_nClassLists = 112;

	// Run geometry per block type.
	inline constexpr std::uint32_t mc_RunPages[mc_nBlockTypes] = {1, 9, 5, 11, 3, 13, 7, 15};
	inline constexpr std::uint32_t mc_RunIndexMultiplier[mc_nBlockTypes] = {1, 58255, 52429, 47663, 43691, 20165, 9363, 34953};
	inline constexpr std::uint32_t mc_RunIndexShift[mc_nBlockTypes] = {0, 19, 18, 19, 17, 18, 16, 19};
	inline constexpr std::uint32_t mc_SlotBase[mc_nBlockTypes] = {4096, 32768, 16384, 32768, 8192, 32768, 16384, 32768};
	inline constexpr std::uint32_t mc_HeaderPages[mc_nBlockTypes] = {3, 1, 1, 1, 1, 1, 1, 1};
	inline constexpr std::uint32_t mc_RunsPerRegion[mc_nBlockTypes] = {4093, 455, 819, 372, 1365, 315, 585, 273};

	inline constexpr std::uint32_t mc_TinyClassSize[mc_nTinyClasses] = {1, 2, 4, 8, 12, 16};
	inline constexpr std::uint32_t mc_TinyBlocksPerPage[mc_nTinyClasses] = {4040, 2036, 1018, 509, 339, 254};
	inline constexpr std::uint32_t mc_TinyPageOverhead[mc_nTinyClasses] = {56, 24, 24, 24, 24, 24};

	// Tiny size code of n <= 16.
	constexpr umint fg_TinyClassIndex(umint _Size) noexcept
	{
		if (_Size < 2)
			return 0;
		if (_Size <= 4)
			return umint(std::bit_width(_Size - 1));
		return (_Size - 5) / 4 + 3;
	}

	// The class size of n <= 0x78000.
	constexpr umint fg_SizeClassRound(umint _Size) noexcept
	{
		if (_Size <= mc_TinyMax)
			return mc_TinyClassSize[fg_TinyClassIndex(_Size)];
		umint Rounded = (_Size + 3) & ~umint(3);
		umint Step = umint(1) << (std::bit_width(Rounded) - 1 - 3);
		return (Rounded + Step - 1) & ~(Step - 1);
	}

	// A small class as the allocation paths need it.
	struct CSmallClass
	{
		umint m_Size;
		std::uint32_t m_BlockType;
		std::uint32_t m_Exponent; // floor(log2 size)
		std::uint32_t m_SizeCode; // exponent + 2
		std::uint32_t m_List;     // class list number 1..115 (1..3: the short lists of 20, 24, 28)
	};

	// Class, block type, size code and list of 16 < n <= 0x78000.
	constexpr CSmallClass fg_SmallClass(umint _Size) noexcept
	{
		umint Rounded = (_Size + 3) & ~umint(3);
		umint k = umint(std::bit_width(Rounded)) - 1 - 3;
		umint Step = umint(1) << k;
		umint Class = (Rounded + Step - 1) & ~(Step - 1);
		umint e = (Class - (umint(1) << (k + 3))) >> k; // 8 when the rounding reached the next power of two
		std::uint32_t Type = std::uint32_t(e & 7);
		std::uint32_t Exponent = std::uint32_t(k + 3 + e / 8);
		std::uint32_t List = Class < 32 ? std::uint32_t((Class - 16) / 4) : std::uint32_t(14 * Type + Exponent - 1);
		return {Class, Type, Exponent, Exponent + 2, List};
	}

	// How many freed blocks of each class list a heap keeps for its next allocations of the class (0: none, above
	// 1 KB): up to 4 KB of blocks, and no more than 32.
	struct CCacheCaps
	{
		std::uint8_t m_Caps[mc_nShortClassLists + mc_nClassLists];
		constexpr CCacheCaps() : m_Caps{}
		{
			for (umint Size = mc_TinyMax + 1; Size <= 1024; ++Size)
			{
				CSmallClass Class = fg_SmallClass(Size);
				umint Cap = 4096 / Class.m_Size;
				m_Caps[Class.m_List] = std::uint8_t(Cap < 32 ? Cap : 32);
			}
		}
	};
	inline constexpr CCacheCaps gc_CacheCaps;

	// How many emptied runs (or groups of runs, for a class larger than its run) each class list keeps for its
	// next allocations before it gives them back: up to 512 KB of them, at least one and no more than 16.
	struct CKeptRunCaps
	{
		std::uint8_t m_Caps[mc_nShortClassLists + mc_nClassLists];
		constexpr CKeptRunCaps() : m_Caps{}
		{
			for (umint Size = mc_TinyMax + 1; Size <= mc_SmallMax;)
			{
				CSmallClass Class = fg_SmallClass(Size);
				Size = Class.m_Size + 1;
				umint RunBytes = umint(mc_RunPages[Class.m_BlockType]) * mc_PageSize;
				umint GroupBytes = Class.m_Size > RunBytes ? Class.m_Size : RunBytes;
				umint Cap = (umint(512) << 10) / GroupBytes;
				m_Caps[Class.m_List] = std::uint8_t(Cap < 1 ? 1 : Cap > 16 ? 16 : Cap);
			}
		}
	};
	inline constexpr CKeptRunCaps gc_KeptRunCaps;

	// What the span fast paths need of a small class: its size and its list number.
	struct CSpanClass
	{
		std::uint32_t m_Size;
		std::uint32_t m_List;
	};

	constexpr CSpanClass fg_SpanClass(umint _Size) noexcept
	{
		CSmallClass Class = fg_SmallClass(_Size);
		return {std::uint32_t(Class.m_Size), Class.m_List};
	}

	// Span classes of the 16-byte steps up to 1 KB, the sizes most requests of the entry points have.
	inline constexpr umint mc_SpanTableMax = 1024;
	struct CSpanClassTable
	{
		CSpanClass m_Classes[mc_SpanTableMax / 16 + 1];
		constexpr CSpanClassTable() : m_Classes{}
		{
			for (umint Step = 2; Step <= mc_SpanTableMax / 16; ++Step)
				m_Classes[Step] = fg_SpanClass(Step * 16);
		}
	};
	inline constexpr CSpanClassTable gc_SpanClassTable;

	// The span class of a multiple of 16 above 16 (and up to 0x78000).
	inline CSpanClass fg_SpanClassOfStep(umint _Size) noexcept
	{
		if (_Size <= mc_SpanTableMax)
			return gc_SpanClassTable.m_Classes[_Size >> 4];
		return fg_SpanClass(_Size);
	}

	// Class size of a (block type, size code) pair of a small class.
	constexpr umint fg_ClassSizeOfCode(umint _BlockType, umint _SizeCode) noexcept
	{
		return (_BlockType << (_SizeCode - 5)) + (umint(1) << (_SizeCode - 2));
	}

	// The run that holds a page (0..4095) of a region of the block type: page / run length by multiply and shift.
	constexpr umint fg_RunIndex(umint _Page, umint _BlockType) noexcept
	{
		return (_Page * mc_RunIndexMultiplier[_BlockType]) >> mc_RunIndexShift[_BlockType];
	}

	// Blocks per run of a class of the type and exponent; 0 when one block spans several runs.
	constexpr umint fg_BlocksPerRun(umint _BlockType, umint _Exponent) noexcept
	{
		return mc_SlotBase[_BlockType] >> _Exponent;
	}

	// The system's allocation granularity (large blocks are rounded to it).
	umint fg_AllocationGranularity() noexcept;

	// Usable size of any request of n bytes.
	inline umint fg_RoundSize(umint _Size) noexcept
	{
		if (_Size <= mc_SmallMax)
			return fg_SizeClassRound(_Size);
		if (_Size <= mc_MediumMax)
			return (_Size + mc_MediumGrain - 1) & ~(mc_MediumGrain - 1);
		umint Granularity = fg_AllocationGranularity();
		if (_Size > ~umint(0) - Granularity)
			return _Size; // cannot be rounded; the allocation itself fails
		return (_Size + Granularity - 1) & ~(Granularity - 1);
	}
}
