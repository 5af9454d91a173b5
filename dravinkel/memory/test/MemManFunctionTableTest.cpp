/*
 * Tests the cross-module function table. A module's table filled from the host for versions 257
 * and 258 must share the host's allocator and leave reserved words alone, and version 257 must
 * leave slot 48 unwritten. The tests also cover publishing the manager's address through a process
 * atom, frees on another thread in both families, and each slot's fixed word offset. Finally, slot
 * calls must refuse impossible sizes and alignments, and the acquire slot's reference must give
 * its use back through its first entry.
 */
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/MemManFunctionTable.h"
#include "dravinkel/memory/source/MemoryManager.h"
#include "dravinkel/core/source/platform/ProcessAtom.h"
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/memory/source/ThreadHeap.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

using namespace NDvk;
using namespace NDvk::NMem;

namespace
{
	// Its address is stored in a slot before filling, so the test can tell whether the fill
	// overwrote that slot.
	bool fg_Sentinel(CMemManFunctionTable *)
	{
		return true;
	}

	// Its address is compared with the filled register slot, which must hold something else.
	void fg_Sentinel13(CMemManFunctionTable *, std::uint64_t, std::uint64_t)
	{
	}
}

TEST(MemManFunctionTable, FillGivesTheModuleTheHostsManager)
{
	CMemManFunctionTable &Host = fg_GetMemManFunctionTable();
	EXPECT_EQ(Host.m_Version, 258u);
	EXPECT_EQ(Host.m_Reserved[15], 15u);

	for (std::uint32_t Version : {257u, 258u})
	{
		// A zeroed table with a foreign version number, a reserved word and a sentinel in slot 48
		// shows what the fill writes and what it leaves alone.
		CMemManFunctionTable Module{};
		Module.m_Version = 0x1234;
		Module.m_Reserved[3] = 77;
		Module.m_pQuery48 = &fg_Sentinel;
		fg_GetCrossModuleMemMan().f_FillTable(&Module, Version);
		// Whichever version was asked for, the filled table reports 258.
		EXPECT_EQ(Module.m_Version, 258u);
		EXPECT_EQ(Module.m_Reserved[3], 77u); // reserved words are not touched
		// A table of version 257 ends before slot 48.
		EXPECT_EQ(Module.m_pQuery48 == &fg_Sentinel, Version == 257) << Version;
		EXPECT_EQ(Module.m_pAlloc, Host.m_pAlloc);
		EXPECT_EQ(Module.m_pFree, Host.m_pFree);
		EXPECT_NE(Module.m_pRegisterThread, nullptr);
		EXPECT_NE(Module.m_pRegisterThread, &fg_Sentinel13);

		// The module's own life cycle slots do nothing now; blocks move freely between the two sides.
		Module.m_pInit(&Module);
		Module.m_pShutdown(&Module);
		umint Size = 100;
		// A block from the module's slot is freed through the host's, and a host block is sized
		// and freed through the module, so both sides use one allocator.
		void *pModuleBlock = Module.m_pAlloc(&Module, Size);
		std::memset(pModuleBlock, 1, Size);
		Host.m_pFree(&Host, pModuleBlock);
		Size = 300;
		void *pHostBlock = Host.m_pAlloc(&Host, Size);
		// The size from the query equals the usable size that the allocation wrote back.
		EXPECT_EQ(Module.m_pGetSize(&Module, pHostBlock), Size);
		Module.m_pFree(&Module, pHostBlock);

		// Wrappers with a location reach the same allocator.
		Size = 40;
		void *pWrapped = Module.m_pAllocAt(&Module, Size, "file", 12, 0);
		EXPECT_EQ(Size, 40u);
		Size = 5000;
		pWrapped = Module.m_pReallocAt(&Module, pWrapped, Size, "file", 13, 0);
		Module.m_pFree(&Module, pWrapped);
		struct CCount
		{
			int m_nLeft = 3;
			std::vector<void *> m_Blocks;
		} Count;
		// The callback gets each block and returns whether to go on. m_nLeft starting at 3 gives
		// true, true and then false, so three blocks are handed out.
		Module.m_pAllocIntoAt(
			&Module, 64, 64,
			[](void *_pUser, void *_pBlock, umint _Size) -> bool
			{
				auto &Count = *static_cast<CCount *>(_pUser);
				Count.m_Blocks.push_back(_pBlock);
				return --Count.m_nLeft > 0;
			},
			&Count, "file", 14, 0);
		EXPECT_EQ(Count.m_Blocks.size(), 3u);
		for (void *pBlock : Count.m_Blocks)
		{
			EXPECT_EQ(umint(pBlock) % 64, 0u);
			Host.m_pFree(&Host, pBlock);
		}
	}
}

TEST(MemManFunctionTable, PublishedObjectIsFoundThroughAtoms)
{
	// fg_MemManInit is called twice on purpose: the second call must keep the manager the first
	// one set up.
	fg_MemManInit();
	fg_MemManInit(); // repeated initialisation keeps the one manager
	fg_PublishCrossModuleMemMan();
	std::uint64_t Value = 0;
	// The published atom holds the cross-module manager's address as a 64-bit value.
	ASSERT_TRUE(NSys::fg_ReadAtomValue(L"VrxCrossModuleMemManAtom", Value));
	EXPECT_EQ(Value, std::uint64_t(umint(&fg_GetCrossModuleMemMan())));
	fg_MemManStopCleanup();
}

TEST(MemManFunctionTable, EntryPointsAcrossThreadsAndFamilies)
{
	mint Tracked = fg_GetLiveBlockCount();
	mint NonTracked = fg_GetLiveBlockCountNonTracked();
	std::vector<void *> Blocks(2000);
	// Blocks are made on another thread and freed on this one, so every free crosses threads, in
	// both families alternately.
	std::thread Maker(
		[&]
		{
			for (umint i = 0; i < Blocks.size(); ++i)
			{
				// Sizes step by 7 from 0 to 343 and repeat every 50 blocks. Blocks above 8 bytes
				// must be 16-aligned.
				umint Size = i % 50 * 7;
				Blocks[i] = i & 1 ? fg_Alloc(Size) : fg_AllocNonTracked(Size);
				if (Size > 8)
					EXPECT_EQ(umint(Blocks[i]) % 16, 0u) << Size;
				std::memset(Blocks[i], int(i), Size);
			}
		});
	Maker.join();
	for (umint i = 0; i < Blocks.size(); ++i)
	{
		if (i & 1)
			fg_Free(Blocks[i]);
		else
			fg_FreeNonTracked(Blocks[i]);
	}
	EXPECT_EQ(fg_GetLiveBlockCount(), Tracked);
	EXPECT_EQ(fg_GetLiveBlockCountNonTracked(), NonTracked);
	// A 0-byte request gets the 1-byte class; a large block reports its reservation.
	umint Zero = 0;
	void *pZero = fg_Alloc(Zero);
	EXPECT_EQ(Zero, 1u);
	fg_Free(pZero);
	// A 24 MB block must report exactly 0x1800000 as its size.
	umint Large = 0x1800000;
	void *pLarge = fg_Alloc(Large);
	EXPECT_EQ(fg_GetMemoryManager()->f_GetSize(pLarge), 0x1800000u);
	fg_Free(pLarge);
}

TEST(MemManFunctionTable, SlotsLieAtTheirWordsAndCheckTheirArguments)
{
	// Every slot at word 17 + its number, whatever the compiler: a module built by another one reads them there.
	struct CSlot
	{
		umint m_Offset;
		umint m_Slot;
	};
	using CTable = CMemManFunctionTable;
	CSlot const Slots[] = {
		{offsetof(CTable, m_pInit), 0}, {offsetof(CTable, m_pShutdown), 1}, {offsetof(CTable, m_pTrim), 2},
		{offsetof(CTable, m_pPublishHook), 3}, {offsetof(CTable, m_pAcquireThread), 4}, {offsetof(CTable, m_pUnpublishHook), 5},
		{offsetof(CTable, m_pQuery6), 6}, {offsetof(CTable, m_pLockAll), 7}, {offsetof(CTable, m_pUnlockAll), 8},
		{offsetof(CTable, m_pUnlockAllAsOwner), 9}, {offsetof(CTable, m_pStopCleanup), 10},
		{offsetof(CTable, m_pStartDeferredCleanup), 11}, {offsetof(CTable, m_pSetThreadNode), 12},
		{offsetof(CTable, m_pRegisterThread), 13}, {offsetof(CTable, m_pHook14), 14}, {offsetof(CTable, m_pAlloc), 15},
		{offsetof(CTable, m_pAllocZeroed), 16}, {offsetof(CTable, m_pAllocAligned), 17}, {offsetof(CTable, m_pAllocInto), 18},
		{offsetof(CTable, m_pAllocIntoAt), 19}, {offsetof(CTable, m_pAllocAt), 20}, {offsetof(CTable, m_pAllocAlignedAt), 21},
		{offsetof(CTable, m_pReallocDiscardAt), 22}, {offsetof(CTable, m_pReallocAt), 23},
		{offsetof(CTable, m_pReallocDiscard), 24}, {offsetof(CTable, m_pRealloc), 25}, {offsetof(CTable, m_pFree), 26},
		{offsetof(CTable, m_pGetSize), 27}, {offsetof(CTable, m_pGetSizeKnown), 28}, {offsetof(CTable, m_pRoundSize), 29},
		{offsetof(CTable, m_pOverhead), 30}, {offsetof(CTable, m_pAlignment), 31}, {offsetof(CTable, m_pAlignmentNonTracked), 32},
		{offsetof(CTable, m_pGetSizeNonTracked), 33}, {offsetof(CTable, m_pGetSizeKnownNonTracked), 34},
		{offsetof(CTable, m_pRoundSizeNonTracked), 35}, {offsetof(CTable, m_pOverheadNonTracked), 36},
		{offsetof(CTable, m_pAllocNonTracked), 37}, {offsetof(CTable, m_pAllocAlignedNonTracked), 38},
		{offsetof(CTable, m_pAllocIntoNonTracked), 39}, {offsetof(CTable, m_pAllocIntoAtNonTracked), 40},
		{offsetof(CTable, m_pReallocDiscardNonTracked), 41}, {offsetof(CTable, m_pReallocNonTracked), 42},
		{offsetof(CTable, m_pFreeNonTracked), 43}, {offsetof(CTable, m_pAllocAtNonTracked), 44},
		{offsetof(CTable, m_pAllocAlignedAtNonTracked), 45}, {offsetof(CTable, m_pReallocDiscardAtNonTracked), 46},
		{offsetof(CTable, m_pReallocAtNonTracked), 47}, {offsetof(CTable, m_pQuery48), 48},
	};
	for (auto const &Slot : Slots)
		EXPECT_EQ(Slot.m_Offset, (17 + Slot.m_Slot) * 8) << "slot " << Slot.m_Slot;
	EXPECT_EQ(offsetof(CTable, m_Reserved), 8u);

	// The slots refuse what the entry points refuse, before any arithmetic on the size.
	CMemManFunctionTable &Host = fg_GetMemManFunctionTable();
	umint Huge = ~umint(0) - 100;
	EXPECT_THROW(Host.m_pAllocAligned(&Host, Huge, 4096), NException::CExceptionMemory);
	umint HugeAt = ~umint(0) - 100;
	EXPECT_THROW(Host.m_pAllocAlignedAtNonTracked(&Host, HugeAt, 64, nullptr, 0, 0), NException::CExceptionMemory);
	umint Odd = 64;
	// An alignment of 48 is not a power of two, so the call is refused.
	EXPECT_THROW(Host.m_pAllocAligned(&Host, Odd, 48), NException::CExceptionMemory);
	umint HugeLarge = ~umint(0) - 100;
	EXPECT_THROW(Host.m_pAlloc(&Host, HugeLarge), NException::CExceptionMemory);
	umint Empty = 0;
	// An empty aligned request still returns a 64-aligned block that can be freed.
	void *pEmpty = Host.m_pAllocAligned(&Host, Empty, 64);
	EXPECT_EQ(std::uintptr_t(pEmpty) % 64, 0u);
	Host.m_pFree(&Host, pEmpty);

	// The acquire slot's reference: its first word points at operations whose entry 0 gives the use back.
	CMemoryManager *pReference = Host.m_pAcquireThread(&Host);
	CThreadHeap *pHeap = pReference->f_CurrentHeap();
	ASSERT_NE(pHeap, nullptr);
	umint Uses = pHeap->m_UseCount;
	using FRelease = void (*)(void *);
	(*reinterpret_cast<FRelease const *const *>(pReference))[0](pReference);
	EXPECT_EQ(pHeap->m_UseCount, Uses - 1);
}
