/*
 * Tests of the allocation entry points. They cover rounding by size class, sizes passed in and out
 * and raised to the usable size, reallocation keeping contents and alignment, and the
 * aligned-block filter counters emptying again. They also check that the tracked and non-tracked
 * families are counted apart, that impossible sizes raise CExceptionMemory, the one-shot failure
 * seam, and the virtual policy that hands out whole committed pages.
 */
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/AllocatorVirtual.h"
#include "dravinkel/core/source/Exception.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace NDvk;
using namespace NDvk::NMem;

TEST(Alloc, RoundAllocationSizeFollowsSizeClasses)
{
	struct CCase
	{
		umint m_Size;
		umint m_Expected;
	};
	// Each pair is a request and the class it must round to. A request of 0 gets the 1-byte class.
	// The steps between classes widen with size: one byte past 1024 costs 128 more, and one byte
	// past 0x1000000 costs 0x10000 more.
	CCase const Cases[] = {
		{0, 1}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {9, 12}, {13, 16}, {16, 16}, {17, 20}, {29, 32}, {33, 36}, {65, 72},
		{64, 64}, {128, 128}, {1024, 1024}, {1025, 1152}, {0x78000, 0x78000}, {0x78001, 0x80000}, {0x1000000, 0x1000000},
		{0x1000001, 0x1010000},
	};
	for (auto const &Case : Cases)
	{
		EXPECT_EQ(fg_RoundAllocationSize(Case.m_Size), Case.m_Expected) << Case.m_Size;
		// Both families must round identically.
		EXPECT_EQ(fg_RoundAllocationSizeNonTracked(Case.m_Size), Case.m_Expected) << Case.m_Size;
	}
	// Powers of two stay, and a multiple of 2^a stays a multiple of 2^a.
	for (umint Power = 1; Power <= 0x40000000; Power <<= 1)
		EXPECT_EQ(fg_RoundAllocationSize(Power), Power);
	// The sizes grow as 17, 26, 40, 61, and so on. Eight times each size, while it stays within
	// 0x78000, must round to a multiple of 8.
	for (umint Size = 17; Size <= 0x78000; Size = Size * 3 / 2 + 1)
	{
		umint Multiple = Size * 8;
		if (Multiple <= 0x78000)
		{
			EXPECT_EQ(fg_RoundAllocationSize(Multiple) % 8, 0u) << Multiple;
		}
	}
}

TEST(Alloc, AllocationRaisesSizeToUsableSize)
{
	mint LiveBefore = fg_GetLiveBlockCount();
	umint Size = 1025;
	// The size is passed by reference and comes back raised to the block's usable size.
	void *pBlock = fg_Alloc(Size);
	ASSERT_NE(pBlock, nullptr);
	EXPECT_EQ(Size, 1152u);
	EXPECT_EQ(std::uintptr_t(pBlock) % 8, 0u);
	// Writing the whole raised size shows that all 1152 bytes belong to the block.
	std::memset(pBlock, 0xAB, Size);
	EXPECT_EQ(fg_GetLiveBlockCount(), LiveBefore + 1);

	// Same usable size: the same block comes back.
	umint Same = 1100;
	// A request of 1100 rounds to the same 1152, so the block stays where it is and the size is
	// raised again.
	EXPECT_EQ(fg_Realloc(pBlock, Same), pBlock);
	EXPECT_EQ(Same, 1152u);

	umint Larger = 5000;
	auto *pLarger = static_cast<unsigned char *>(fg_Realloc(pBlock, Larger));
	EXPECT_EQ(Larger, fg_RoundAllocationSize(5000));
	// Only the old block's 1152 bytes are checked, because the rest of the larger block holds no
	// copied content.
	for (umint i = 0; i < 1152; ++i)
		ASSERT_EQ(pLarger[i], 0xAB);
	fg_Free(pLarger);
	// Freeing null is accepted and leaves the live count unchanged.
	fg_Free(nullptr);
	EXPECT_EQ(fg_GetLiveBlockCount(), LiveBefore);
	EXPECT_EQ(fg_GetAlignment(), 1u);
	EXPECT_EQ(fg_GetAlignmentNonTracked(), 1u);
}

TEST(Alloc, AlignedAllocationRoundsSizeAndAligns)
{
	for (umint Alignment : {8ull, 64ull, 4096ull})
	{
		umint Size = 8;
		void *pBlock = fg_AllocAligned(Size, Alignment);
		EXPECT_EQ(std::uintptr_t(pBlock) % Alignment, 0u);
		EXPECT_GE(Size, 8u);
		// An aligned request's size is raised to a multiple of the alignment: 8 bytes at alignment
		// 64 becomes 64.
		EXPECT_EQ(Size % Alignment, 0u);
		umint Larger = 3 * Alignment + 1;
		// The alignment is not passed again, yet the moved block must keep it.
		void *pMoved = fg_Realloc(pBlock, Larger);
		EXPECT_EQ(std::uintptr_t(pMoved) % Alignment, 0u);
		fg_Free(pMoved);
	}
}

TEST(Alloc, AlignmentSurvivesEmptySizesAndTheFilterEmptiesAgain)
{
	// An empty aligned block is aligned (several in a row: one small block may sit at an alignment by chance), and
	// growing it later keeps the alignment.
	for (umint Alignment : {32, 64, 128, 256, 4096})
	{
		umint Empty = 0;
		void *pEmpty = fg_AllocAligned(Empty, Alignment);
		EXPECT_EQ(std::uintptr_t(pEmpty) % Alignment, 0u) << Alignment;
		umint Grown = 200;
		void *pGrown = fg_Realloc(pEmpty, Grown);
		EXPECT_EQ(std::uintptr_t(pGrown) % Alignment, 0u) << Alignment;
		fg_Free(pGrown);
	}
	// Shrinking an aligned block to nothing keeps it aligned for every later reallocation.
	for (umint Alignment : {32, 64, 128, 256})
	{
		umint Size = Alignment;
		void *pBlock = fg_AllocAligned(Size, Alignment);
		umint Nothing = 0;
		// The block returned for size 0 is kept and grown further, so it must still carry the
		// alignment.
		pBlock = fg_Realloc(pBlock, Nothing);
		EXPECT_EQ(std::uintptr_t(pBlock) % Alignment, 0u) << Alignment;
		for (umint Grown : {umint(200), umint(3000)})
		{
			pBlock = fg_Realloc(pBlock, Grown);
			EXPECT_EQ(std::uintptr_t(pBlock) % Alignment, 0u) << Alignment << " " << Grown;
		}
		fg_Free(pBlock);
	}

	// Once every aligned block is freed no filter counter stays raised: frees of other blocks take no lock.
	std::vector<void *> Blocks;
	// 20000 live aligned blocks make sure at least one filter counter is raised while they exist.
	for (int i = 0; i < 20000; ++i)
	{
		umint Size = 64;
		Blocks.push_back(fg_AllocAligned(Size, 64));
	}
	EXPECT_GT(fg_AlignedFilterBusyCounters(), 0u);
	for (void *pAligned : Blocks)
		fg_Free(pAligned);
	EXPECT_EQ(fg_AlignedFilterBusyCounters(), 0u);
}

TEST(Alloc, AlignedBlocksFreedByTheirOwnThreadAreForgotten)
{
	// A thread that holds its heap frees its own blocks on the fast path; the aligned ones must still leave the
	// record of aligned blocks (and the filter), mixed with plain blocks of the same class.
	umint Before = fg_AlignedFilterBusyCounters();
	std::thread(
		[&]
		{
			// The warm-up allocation and free give the thread its heap before the counted blocks,
			// so the later frees run on the owner's fast path.
			umint Warm = 64;
			fg_Free(fg_Alloc(Warm));
			std::vector<void *> Blocks;
			for (int i = 0; i < 256; ++i)
			{
				umint Size = 64;
				// Aligned and plain 64-byte blocks alternate, so both kinds share the same class.
				Blocks.push_back(i % 2 ? fg_Alloc(Size) : fg_AllocAligned(Size, 64));
			}
			EXPECT_GT(fg_AlignedFilterBusyCounters(), Before);
			for (void *pBlock : Blocks)
				fg_Free(pBlock);
			EXPECT_EQ(fg_AlignedFilterBusyCounters(), Before);
		})
		.join();
}

TEST(Alloc, FamiliesCountSeparately)
{
	mint Tracked = fg_GetLiveBlockCount();
	mint NonTracked = fg_GetLiveBlockCountNonTracked();
	umint Size = 100;
	// The debug variant takes a file and line. A request of 100 becomes the 112-byte class.
	void *pBlock = fg_AllocNonTrackedDebug(Size, __FILE__, __LINE__);
	EXPECT_EQ(Size, 112u);
	umint Bigger = 300;
	pBlock = fg_ReallocNonTrackedDebug(pBlock, Bigger, __FILE__, __LINE__);
	umint Discard = 3000;
	pBlock = fg_ReallocDiscardNonTrackedDebug(pBlock, Discard, __FILE__, __LINE__);
	// All three calls leave one live block, counted only in the non-tracked family.
	EXPECT_EQ(fg_GetLiveBlockCountNonTracked(), NonTracked + 1);
	EXPECT_EQ(fg_GetLiveBlockCount(), Tracked);
	CAllocator_NonTrackedHeap::fs_Free(pBlock);
	EXPECT_EQ(fg_GetLiveBlockCountNonTracked(), NonTracked);

	umint PolicySize = 10;
	// The heap policy class allocates in the tracked family.
	void *pPolicy = CAllocator_Heap::fs_Alloc(PolicySize);
	EXPECT_EQ(fg_GetLiveBlockCount(), Tracked + 1);
	CAllocator_Heap::fs_Free(pPolicy);
	EXPECT_EQ(fg_GetLiveBlockCount(), Tracked);
}

TEST(Alloc, OutOfMemoryRaisesExceptionMemory)
{
	umint Size = umint(1) << 61;
	try
	{
		// 2^61 bytes cannot be reserved, so the call must throw rather than return.
		fg_Alloc(Size);
		FAIL() << "allocation of 2^61 bytes succeeded";
	}
	catch (NException::CExceptionMemory const &Exception)
	{
		EXPECT_STREQ(Exception.f_GetTypeName(), "CExceptionMemory");
		EXPECT_EQ(Exception.f_GetCallStack(), nullptr);
		// The message is read from m_Message while m_pMessage stays null, and no call stack is
		// attached.
		EXPECT_EQ(Exception.m_pMessage, nullptr);
		EXPECT_NE(std::strstr(Exception.m_Message, "Out of memory"), nullptr);
	}
	// A size this close to the maximum would wrap in any rounding. It must still raise
	// CExceptionMemory.
	umint Huge = ~umint(0) - 5;
	EXPECT_THROW(fg_AllocNonTracked(Huge), NException::CExceptionMemory);
}

TEST(Alloc, FailureSeamFailsTheChosenAllocationOnly)
{
	mint Live = fg_GetLiveBlockCount();
	// With 1 the next allocation succeeds and the one after it fails. The seam then turns itself
	// off, so the third allocation succeeds.
	fg_FailAllocationAfter(1);
	umint Size = 10;
	void *pFirst = fg_Alloc(Size);
	umint Second = 10;
	EXPECT_THROW(fg_AllocNonTracked(Second), NException::CExceptionMemory);
	// Off again after the failure; a failed reallocation leaves the block as it was.
	umint Third = 10;
	void *pThird = fg_Alloc(Third);
	std::memcpy(pFirst, "kept", 5);
	// With 0 the very next allocation fails, here the one inside the reallocation.
	fg_FailAllocationAfter(0);
	umint Grow = 4000;
	EXPECT_THROW(fg_Realloc(pFirst, Grow), NException::CExceptionMemory);
	EXPECT_STREQ(static_cast<char const *>(pFirst), "kept");
	fg_Free(pFirst);
	fg_Free(pThird);
	EXPECT_EQ(fg_GetLiveBlockCount(), Live);
}

TEST(Alloc, VirtualPolicyTakesWholePagesFromTheSystem)
{
	mint Tracked = fg_GetLiveBlockCount();
	mint NonTracked = fg_GetLiveBlockCountNonTracked();
	umint Size = 100;
	void *pBlock = CAllocator_VirtualNoTracking::fs_Alloc(Size);
	ASSERT_NE(pBlock, nullptr);
	EXPECT_GE(Size, 100u);
	// The virtual policy rounds to whole 4096-byte pages and returns them committed read-write,
	// outside both live counts. After the free the range is MEM_FREE again.
	EXPECT_EQ(Size % 4096, 0u);
	EXPECT_EQ(std::uintptr_t(pBlock) % 4096, 0u);
	MEMORY_BASIC_INFORMATION Info;
	ASSERT_NE(VirtualQuery(pBlock, &Info, sizeof(Info)), 0u);
	EXPECT_EQ(Info.State, DWORD(MEM_COMMIT));
	EXPECT_EQ(Info.Protect, DWORD(PAGE_READWRITE));
	std::memset(pBlock, 0x5A, Size);
	EXPECT_EQ(fg_GetLiveBlockCount(), Tracked);
	EXPECT_EQ(fg_GetLiveBlockCountNonTracked(), NonTracked);
	CAllocator_VirtualNoTracking::fs_Free(pBlock);
	ASSERT_NE(VirtualQuery(pBlock, &Info, sizeof(Info)), 0u);
	EXPECT_EQ(Info.State, DWORD(MEM_FREE));
	CAllocator_VirtualNoTracking::fs_Free(nullptr);

	// Both sizes must be refused by the system. The exception's text must begin with the
	// VirtualAlloc error prefix.
	for (umint Huge : {umint(1) << 50, ~umint(0) - 5})
	{
		try
		{
			CAllocator_VirtualNoTracking::fs_Alloc(Huge);
			ADD_FAILURE() << "a reservation of " << Huge << " bytes succeeded";
		}
		catch (NException::CExceptionMemory const &Exception)
		{
			EXPECT_EQ(std::string(Exception.f_GetErrorStr().f_GetStr()).rfind("Windows returned an error from VirtualAlloc: ", 0), 0u)
				<< Exception.f_GetErrorStr().f_GetStr();
		}
	}
}
