/*
 * Tests the allocator's size-class arithmetic: mapping a size to its tiny index or class,
 * rounding, and the block type and size code each class encodes. The class table is swept over
 * every size from 17 up to mc_SmallMax and checked against the run layout constants. A sample of
 * multiples of each power of two checks that alignment survives rounding.
 */
#include "dravinkel/memory/source/SizeClass.h"

#include <gtest/gtest.h>

using namespace NDvk;
using namespace NDvk::NMem;

TEST(SizeClass, TinyIndexAndRounding)
{
	// Expected tiny index for each size 0 to 16; for example sizes 3 and 4 share index 2, and 13
	// to 16 share index 5.
	umint const Expected[17] = {0, 0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
	for (umint Size = 0; Size <= 16; ++Size)
	{
		EXPECT_EQ(fg_TinyClassIndex(Size), Expected[Size]) << Size;
		EXPECT_GE(fg_SizeClassRound(Size), Size < 1 ? 1 : Size);
	}
	// The expected value is the next multiple of the granularity, found by masking, which holds
	// only when the granularity is a power of two.
	EXPECT_EQ(fg_RoundSize(0x1000001), (0x1000001 + fg_AllocationGranularity() - 1) & ~(fg_AllocationGranularity() - 1));
}

TEST(SizeClass, EverySmallClassEncodesAndDecodes)
{
	struct CCase
	{
		umint m_Size;
		std::uint32_t m_Type;
		std::uint32_t m_Code;
	};
	// The listed cases fit a code of bit width plus one and a type that counts eighths above the
	// power of two: 20 is 16 plus 2/8 of 16, so type 2 and code 6, and 32 is an exact power of
	// two, so type 0 and code 7.
	for (auto Case : {CCase{20, 2, 6}, CCase{24, 4, 6}, CCase{28, 6, 6}, CCase{32, 0, 7}, CCase{0x78000, 7, 20}})
	{
		auto Class = fg_SmallClass(Case.m_Size);
		EXPECT_EQ(Class.m_Size, Case.m_Size);
		EXPECT_EQ(Class.m_BlockType, Case.m_Type) << Case.m_Size;
		EXPECT_EQ(Class.m_SizeCode, Case.m_Code) << Case.m_Size;
	}
	EXPECT_EQ(fg_SmallClass(17).m_List, 1u);
	EXPECT_EQ(fg_SmallClass(29).m_List, 4u); // 0 * 14 + 5 - 1
	EXPECT_EQ(fg_SmallClass(0x78000).m_List, 115u);

	umint Previous = 16;
	// Exhaustive sweep: each class must equal the rounded size, never shrink as the size grows,
	// and decode back from its type and code.
	for (umint Size = 17; Size <= mc_SmallMax; ++Size)
	{
		auto Class = fg_SmallClass(Size);
		ASSERT_EQ(Class.m_Size, fg_SizeClassRound(Size));
		ASSERT_GE(Class.m_Size, Size);
		ASSERT_GE(Class.m_Size, Previous);
		Previous = Class.m_Size;
		ASSERT_EQ(fg_ClassSizeOfCode(Class.m_BlockType, Class.m_SizeCode), Class.m_Size) << Size;
		// The exponent is floor(log2) of the class size, for example 20 has bit width 5 and so
		// exponent 4.
		ASSERT_EQ(umint(std::bit_width(Class.m_Size)) - 1, Class.m_Exponent);
		if (Class.m_Size >= 32)
		{
			// A run of the type holds a whole number of blocks, or a block a power-of-two number of runs.
			umint RunBytes = umint(mc_RunPages[Class.m_BlockType]) * mc_PageSize;
			umint PerRun = fg_BlocksPerRun(Class.m_BlockType, Class.m_Exponent);
			if (PerRun)
				ASSERT_EQ(PerRun, RunBytes / Class.m_Size) << Size;
			else
				ASSERT_TRUE(Class.m_Size % RunBytes == 0 && std::has_single_bit(Class.m_Size / RunBytes)) << Size;
		}
	}
	// A multiple of 2^a rounds to a multiple of 2^a.
	for (umint a = 0; a <= 18; ++a)
	{
		// Stepping by seven times 2^a keeps the loop short for large a; for a = 2 the sizes
		// checked are 4, 32, 60 and so on.
		for (umint Multiple = umint(1) << a; Multiple <= mc_SmallMax; Multiple += (umint(1) << a) * 7)
			EXPECT_EQ(fg_SizeClassRound(Multiple) % (umint(1) << a), 0u) << Multiple;
	}
}

TEST(SizeClass, RunIndexIsExactDivision)
{
	for (umint Type = 0; Type < mc_nBlockTypes; ++Type)
	{
		for (umint Page = 0; Page < mc_PagesPerRegion; ++Page)
			ASSERT_EQ(fg_RunIndex(Page, Type), Page / mc_RunPages[Type]) << Type << " " << Page;
		// Header pages at the start of a region hold no runs, so only the remaining pages are
		// divided into runs.
		EXPECT_EQ(mc_RunsPerRegion[Type], (mc_PagesPerRegion - mc_HeaderPages[Type]) / mc_RunPages[Type]);
		EXPECT_EQ(mc_SlotBase[Type], mc_RunPages[Type] * 4096 * 8 / (8 + Type));
	}
}
