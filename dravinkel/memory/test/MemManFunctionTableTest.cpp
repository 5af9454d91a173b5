#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/MemManFunctionTable.h"
#include "dravinkel/memory/source/MemoryManager.h"
#include "dravinkel/core/source/platform/ProcessAtom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace NDvk;
using namespace NDvk::NMem;

namespace
{
	bool fg_Sentinel(CMemManFunctionTable *)
	{
		return true;
	}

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
		CMemManFunctionTable Module{};
		Module.m_Version = 0x1234;
		Module.m_Reserved[3] = 77;
		Module.m_pQuery48 = &fg_Sentinel;
		fg_GetCrossModuleMemMan().f_FillTable(&Module, Version);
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
		void *pModuleBlock = Module.m_pAlloc(&Module, Size);
		std::memset(pModuleBlock, 1, Size);
		Host.m_pFree(&Host, pModuleBlock);
		Size = 300;
		void *pHostBlock = Host.m_pAlloc(&Host, Size);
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
	fg_MemManInit();
	fg_MemManInit(); // repeated initialisation keeps the one manager
	fg_PublishCrossModuleMemMan();
	std::uint64_t Value = 0;
	ASSERT_TRUE(NSys::fg_ReadAtomValue(L"VrxCrossModuleMemManAtom", Value));
	EXPECT_EQ(Value, std::uint64_t(umint(&fg_GetCrossModuleMemMan())));
	fg_MemManStopCleanup();
}

TEST(MemManFunctionTable, EntryPointsAcrossThreadsAndFamilies)
{
	mint Tracked = fg_GetLiveBlockCount();
	mint NonTracked = fg_GetLiveBlockCountNonTracked();
	std::vector<void *> Blocks(2000);
	std::thread Maker(
		[&]
		{
			for (umint i = 0; i < Blocks.size(); ++i)
			{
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
	umint Large = 0x1800000;
	void *pLarge = fg_Alloc(Large);
	EXPECT_EQ(fg_GetMemoryManager()->f_GetSize(pLarge), 0x1800000u);
	fg_Free(pLarge);
}
