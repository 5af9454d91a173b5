#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/MemoryManager.h"
#include "dravinkel/memory/source/MemoryNode.h"
#include "dravinkel/memory/source/Region.h"
#include "dravinkel/memory/source/ThreadHeapFast.h"
#include "dravinkel/memory/source/TinyBlocks.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

using namespace NDvk;
using namespace NDvk::NMem;

namespace
{
	struct CBlock
	{
		std::uint8_t *m_pData;
		umint m_Requested;
		umint m_Size;
		std::uint8_t m_Fill;
	};

	void fg_Fill(CBlock const &_Block)
	{
		std::memset(_Block.m_pData, _Block.m_Fill, _Block.m_Requested);
	}

	bool fg_Intact(CBlock const &_Block)
	{
		for (umint i = 0; i < _Block.m_Requested; i += 1 + i / 7)
		{
			if (_Block.m_pData[i] != _Block.m_Fill)
				return false;
		}
		return _Block.m_Requested == 0 || _Block.m_pData[_Block.m_Requested - 1] == _Block.m_Fill;
	}

	umint fg_RandomSize(std::mt19937_64 &_Random)
	{
		switch (_Random() % 16)
		{
		case 0: return _Random() % 17;
		case 1: return 0x78000 + _Random() % 0x300000;          // medium
		case 2: return _Random() % 100 == 0 ? 0x1000001 + _Random() % 0x100000 : 4000 + _Random() % 70000;
		case 3: return 0x10000 + _Random() % 0x68000;            // classes spanning several runs
		default: return 17 + _Random() % 2000;
		}
	}

	CRegion *fg_RegionOfListLink(CMemLink *_pLink)
	{
		return fg_ContainerOf(_pLink, &CRegion::m_ListLink);
	}

	// After a trim with everything freed, no region, chunk or queued run remains anywhere.
	void fg_ExpectEverythingReleased(CMemoryManager &_Manager)
	{
		_Manager.f_Trim();
		EXPECT_TRUE(_Manager.m_Chunks.empty());
		for (CMemLink *pNodeLink = _Manager.f_GetNodes().f_GetFirstLink(); pNodeLink; pNodeLink = _Manager.f_GetNodes().f_GetNextLink(*pNodeLink))
		{
			auto *pNode = fg_ContainerOf(pNodeLink, &CMemoryNode::m_MapLink);
			EXPECT_TRUE(pNode->m_EmptyRegions.f_IsEmpty());
			EXPECT_TRUE(pNode->m_DecommitRegions.f_IsEmpty());
			for (CMemLink *pLink = pNode->m_Heaps.f_GetFirstLink(); pLink; pLink = pNode->m_Heaps.f_GetNextLink(*pLink))
			{
				auto *pHeap = fg_ContainerOf(pLink, &CThreadHeap::m_NodeLink);
				EXPECT_FALSE(pHeap->f_HasRemoteFrees());
				EXPECT_TRUE(pHeap->m_EmptyRegions.f_IsEmpty());
				EXPECT_TRUE(pHeap->m_FullRegions.f_IsEmpty());
				for (umint Type = 0; Type < mc_nBlockTypes; ++Type)
				{
					EXPECT_EQ(pHeap->m_LevelMasks[Type], 0u) << Type;
					EXPECT_TRUE(pHeap->m_PendingRegions[Type].f_IsEmpty()) << Type;
					for (umint Level = 0; Level < 7; ++Level)
					{
						for (CMemLink *pRegionLink = pHeap->m_LevelLists[Type][Level].f_GetFirstLink(); pRegionLink;
							 pRegionLink = pHeap->m_LevelLists[Type][Level].f_GetNextLink(*pRegionLink))
						{
							CRegion *pRegion = fg_RegionOfListLink(pRegionLink);
							ADD_FAILURE() << "region of type " << Type << " level " << Level << " still holds " << pRegion->m_RunsInUse << " runs";
						}
					}
				}
				for (auto &List : pHeap->m_SpanLists)
					EXPECT_TRUE(List.f_IsEmpty());
				for (auto &List : pHeap->m_TinyLists)
					EXPECT_TRUE(List.f_IsEmpty());
			}
		}
	}

	// Checks that every block of a set is usable, distinct and sized as promised.
	void fg_CheckBlock(CMemoryManager &_Manager, CBlock const &_Block)
	{
		ASSERT_TRUE(fg_Intact(_Block)) << _Block.m_Requested;
		ASSERT_EQ(_Manager.f_GetSize(_Block.m_pData), _Block.m_Size) << _Block.m_Requested;
	}
}

TEST(MemoryManager, RandomAllocFreeReallocOnOneThread)
{
	CMemoryManager Manager;
	std::mt19937_64 Random(42);
	std::vector<CBlock> Blocks;
	for (int Step = 0; Step < 20000; ++Step)
	{
		unsigned Action = unsigned(Random() % 10);
		if (Blocks.empty() || Action < 5)
		{
			umint Requested = fg_RandomSize(Random);
			umint Size = Requested;
			auto *pData = static_cast<std::uint8_t *>(Manager.f_Alloc(Size));
			ASSERT_NE(pData, nullptr);
			ASSERT_EQ(Size, CMemoryManager::fs_RoundSize(Requested)) << Requested;
			if (Requested > 4)
			{
				ASSERT_EQ(umint(pData) % 4, 0u) << Requested;
			}
			Blocks.push_back({pData, Requested, Size, std::uint8_t(Random())});
			fg_Fill(Blocks.back());
		}
		else if (Action < 8)
		{
			umint i = Random() % Blocks.size();
			fg_CheckBlock(Manager, Blocks[i]);
			Manager.f_Free(Blocks[i].m_pData);
			Blocks[i] = Blocks.back();
			Blocks.pop_back();
		}
		else
		{
			// Reallocation across classes keeps the common part.
			umint i = Random() % Blocks.size();
			CBlock &Block = Blocks[i];
			fg_CheckBlock(Manager, Block);
			umint Requested = fg_RandomSize(Random);
			umint Size = Requested;
			auto *pData = static_cast<std::uint8_t *>(Manager.f_Realloc(Block.m_pData, Size));
			umint Kept = std::min(Requested, Block.m_Requested);
			for (umint j = 0; j < Kept; j += 1 + j / 5)
				ASSERT_EQ(pData[j], Block.m_Fill);
			Block = {pData, Requested, Size, std::uint8_t(Random())};
			fg_Fill(Block);
		}
		if (Step % 4000 == 0)
		{
			// No two live blocks overlap.
			std::vector<std::pair<umint, umint>> Spans;
			for (auto &Block : Blocks)
				Spans.emplace_back(umint(Block.m_pData), umint(Block.m_pData) + Block.m_Size);
			std::sort(Spans.begin(), Spans.end());
			for (umint j = 1; j < Spans.size(); ++j)
				ASSERT_LE(Spans[j - 1].second, Spans[j].first);
		}
	}
	for (auto &Block : Blocks)
	{
		fg_CheckBlock(Manager, Block);
		Manager.f_Free(Block.m_pData);
	}
	fg_ExpectEverythingReleased(Manager);
}

TEST(MemoryManager, FreesFromOtherThreadsReturnThroughTheQueue)
{
	CMemoryManager Manager;
	constexpr int c_nThreads = 4;
	constexpr int c_nPerThread = 4000;
	std::vector<std::vector<CBlock>> Made(c_nThreads);
	std::vector<std::thread> Threads;
	// Each thread allocates; then every thread frees the blocks of its neighbour while allocating more.
	for (int t = 0; t < c_nThreads; ++t)
	{
		Threads.emplace_back(
			[&, t]
			{
				std::mt19937_64 Random(t + 1);
				for (int i = 0; i < c_nPerThread; ++i)
				{
					umint Requested = Random() % 3 == 0 ? Random() % 17 : 17 + Random() % 3000;
					umint Size = Requested;
					auto *pData = static_cast<std::uint8_t *>(Manager.f_Alloc(Size));
					Made[t].push_back({pData, Requested, Size, std::uint8_t(t * 31 + i)});
					fg_Fill(Made[t].back());
				}
			});
	}
	for (auto &Thread : Threads)
		Thread.join();
	Threads.clear();
	std::atomic<int> nBad{0};
	for (int t = 0; t < c_nThreads; ++t)
	{
		Threads.emplace_back(
			[&, t]
			{
				std::mt19937_64 Random(100 + t);
				std::vector<CBlock> Own;
				for (auto &Block : Made[(t + 1) % c_nThreads])
				{
					if (!fg_Intact(Block))
						++nBad;
					Manager.f_Free(Block.m_pData);
					umint Size = 1 + Random() % 40;
					Own.push_back({static_cast<std::uint8_t *>(Manager.f_Alloc(Size)), Size, Size, std::uint8_t(t)});
					fg_Fill(Own.back());
				}
				for (auto &Block : Own)
				{
					if (!fg_Intact(Block))
						++nBad;
					Manager.f_Free(Block.m_pData);
				}
			});
	}
	for (auto &Thread : Threads)
		Thread.join();
	EXPECT_EQ(nBad.load(), 0);
	fg_ExpectEverythingReleased(Manager);
}

namespace
{
	// B's heap is made first, A's second (while B holds its own, on node _ANode when it is not -1); A allocates a
	// 2-byte block and ends, and B frees it: the block travels to A's idle heap in a 16-byte carrier of B's heap.
	void fg_LeaveABlockInACarrierOfAnIdleHeap(CMemoryManager &_Manager, std::int32_t _ANode)
	{
		std::atomic<int> Step{0};
		void *pTiny = nullptr;
		std::thread B(
			[&]
			{
				umint Size = 64;
				_Manager.f_Free(_Manager.f_Alloc(Size));
				Step.store(1);
				while (Step.load() != 2)
					Sleep(1);
				_Manager.f_Free(pTiny);
			});
		while (Step.load() != 1)
			Sleep(1);
		std::thread(
			[&]
			{
				if (_ANode != -1)
					_Manager.f_SetThreadNode(_ANode);
				umint Size = 2;
				pTiny = _Manager.f_Alloc(Size);
			})
			.join();
		Step.store(2);
		B.join();
	}
}

TEST(MemoryManager, TrimReachesTheHeapItsOwnDrainBindsToTheCaller)
{
	CMemoryManager Manager;
	fg_LeaveABlockInACarrierOfAnIdleHeap(Manager, -1);
	// This thread has no heap of the manager. The trim's drain of A's heap frees the carrier, which binds this
	// thread B's idle heap: what B's heap holds must go back all the same.
	fg_ExpectEverythingReleased(Manager);
}

// As above across nodes: the carrier's heap lies on the caller's node, which the walk has trimmed before the drain of
// the other node binds it to the caller.
TEST(MemoryManager, TrimReachesTheHeapItsOwnDrainBindsToTheCallerOnANodeItHasPassed)
{
	CMemoryManager Manager;
	// B's heap makes the node of threads without one, first; A's heap is on node 0.
	fg_LeaveABlockInACarrierOfAnIdleHeap(Manager, 0);
	auto fNodes = [&]
	{
		std::vector<std::int32_t> Nodes;
		for (CMemLink *pLink = Manager.f_GetNodes().f_GetFirstLink(); pLink; pLink = Manager.f_GetNodes().f_GetNextLink(*pLink))
			Nodes.push_back(fg_ContainerOf(pLink, &CMemoryNode::m_MapLink)->m_NumaNode);
		return Nodes;
	};
	ASSERT_EQ(fNodes(), (std::vector<std::int32_t>{-1, 0}));
	// This thread has no record. The trim's drain on node 0 frees the carrier, which makes this thread's record on
	// the first node and binds it B's idle heap, with the carrier kept aside: it must go back all the same.
	fg_ExpectEverythingReleased(Manager);
}

TEST(MemoryManager, RemoteFreesAreDrainedInPushOrder)
{
	CMemoryManager Manager;
	Manager.f_AcquireThread();
	CThreadHeap *pHeap = Manager.f_CurrentHeap();
	ASSERT_NE(pHeap, nullptr);
	std::vector<void *> Blocks;
	for (int i = 0; i < 3; ++i)
	{
		umint Size = 64;
		Blocks.push_back(Manager.f_Alloc(Size));
	}
	// A drain of an empty queue changes nothing.
	EXPECT_FALSE(pHeap->fp_DrainRemoteFrees());
	std::thread([&] { for (void *pBlock : Blocks) Manager.f_Free(pBlock); }).join();
	EXPECT_TRUE(pHeap->f_HasRemoteFrees());
	EXPECT_TRUE(pHeap->fp_DrainRemoteFrees());
	// Freed in the order a, b, c: the span list is pushed at the front, so c comes back first.
	umint Size = 64;
	EXPECT_EQ(Manager.f_Alloc(Size), Blocks[2]);
	Manager.f_Free(Blocks[2]);

	// Tiny blocks of 1, 2 and 4 bytes travel in carriers.
	umint TinySize = 2;
	void *pTiny = Manager.f_Alloc(TinySize);
	std::thread([&] { Manager.f_Free(pTiny); }).join();
	EXPECT_TRUE(pHeap->fp_DrainRemoteFrees());
	TinySize = 2;
	EXPECT_EQ(Manager.f_Alloc(TinySize), pTiny);
	Manager.f_Free(pTiny);
	// a and b were freed by the other thread and drained: they are free already.
	Manager.f_ReleaseThreadUse();
	fg_ExpectEverythingReleased(Manager);
}

TEST(MemoryManager, BlocksKeptAsideOnTheFastPathGoBackOnATrimAndWhenTheHeapIsLetGo)
{
	CMemoryManager Manager;
	// Classes of 32 bytes to 1 KB; 100 blocks of 64 bytes are more than a class keeps aside.
	auto fChurn = [&]
	{
		Manager.f_AcquireThread();
		std::vector<void *> Blocks;
		for (umint Size : {32u, 48u, 200u, 1024u})
		{
			umint Got = Size;
			Blocks.push_back(Manager.f_AllocFast(Got));
		}
		std::vector<void *> Blocks64;
		for (int i = 0; i < 100; ++i)
		{
			umint Size = 64;
			Blocks64.push_back(Manager.f_AllocFast(Size));
		}
		for (void *pBlock : Blocks)
			Manager.f_FreeFast(pBlock);
		for (void *pBlock : Blocks64)
			Manager.f_FreeFast(pBlock);
		// The freed blocks, whether kept aside or back in their spans, are the next ones handed out, each once.
		std::vector<void *> Again;
		for (int i = 0; i < 100; ++i)
		{
			umint Size = 64;
			Again.push_back(Manager.f_AllocFast(Size));
		}
		std::sort(Blocks64.begin(), Blocks64.end());
		std::sort(Again.begin(), Again.end());
		EXPECT_EQ(Again, Blocks64);
		for (void *pBlock : Again)
			Manager.f_FreeFast(pBlock);
	};

	// A trim by the thread that holds the heap.
	fChurn();
	fg_ExpectEverythingReleased(Manager);

	// A heap let go as its thread ends, then trimmed by another thread.
	std::thread(fChurn).join();
	fg_ExpectEverythingReleased(Manager);
	Manager.f_ReleaseThreadUse();
}

TEST(MemoryManager, SmallClassesComeFromRunEnds)
{
	CMemoryManager Manager;
	Manager.f_AcquireThread();
	// The first block of a class is the last block of a fresh run at the region's top; the next lies just below.
	umint Size = 29;
	auto *pFirst = static_cast<std::uint8_t *>(Manager.f_Alloc(Size));
	EXPECT_EQ(Size, 32u);
	CRegion *pRegion = Manager.f_RegionOfBlock(pFirst);
	ASSERT_NE(pRegion, nullptr);
	EXPECT_EQ(pRegion->m_BlockType, 0u);
	EXPECT_EQ(umint(pFirst), pRegion->f_Base() + 4092 * 4096 + 4096 - 32);
	Size = 29;
	EXPECT_EQ(static_cast<std::uint8_t *>(Manager.f_Alloc(Size)), pFirst - 32);
	Manager.f_Free(pFirst - 32);
	Manager.f_Free(pFirst);
	// The class keeps its first emptied run as it is; once given back it is marked empty and its region queued;
	// taking one block again unmarks it.
	CThreadHeap *pHeap = Manager.f_CurrentHeap();
	EXPECT_EQ(pRegion->m_EmptyMarkedRuns, 0u);
	EXPECT_FALSE(pRegion->m_PendingLink.f_IsLinked());
	EXPECT_EQ(pHeap->m_nKeptRuns[4], 1u);
	Size = 32;
	EXPECT_EQ(Manager.f_Alloc(Size), pFirst);
	EXPECT_EQ(pHeap->m_nKeptRuns[4], 0u);
	Manager.f_Free(pFirst);
	EXPECT_EQ(pHeap->f_ReleaseKept(pHeap->m_KeptSince - 1), pHeap->m_KeptSince); // not kept long enough yet
	EXPECT_EQ(pHeap->f_ReleaseKept(INT64_MAX), INT64_MAX);
	EXPECT_EQ(pRegion->m_EmptyMarkedRuns, 1u);
	EXPECT_TRUE(pRegion->m_PendingLink.f_IsLinked());
	Size = 32;
	void *pAgain = Manager.f_Alloc(Size);
	EXPECT_EQ(pRegion->m_EmptyMarkedRuns, 0u);
	EXPECT_FALSE(pRegion->m_PendingLink.f_IsLinked());
	Manager.f_Free(pAgain);

	// A class larger than its run takes a group of runs.
	Size = 73728;
	void *pGroup = Manager.f_Alloc(Size);
	CRegion *pGroupRegion = Manager.f_RegionOfBlock(pGroup);
	EXPECT_EQ(pGroupRegion->m_BlockType, 1u);
	EXPECT_EQ(pGroupRegion->m_RunsInUse, 2u);
	EXPECT_EQ(Manager.f_GetSize(pGroup), 73728u);
	Manager.f_Free(pGroup);
	Manager.f_ReleaseThreadUse();
	fg_ExpectEverythingReleased(Manager);
}

TEST(MemoryManager, ClassesKeepEmptiedRunsUpToTheirCapAndGiveThemBackByAge)
{
	CMemoryManager Manager;
	Manager.f_AcquireThread();
	CThreadHeap *pHeap = Manager.f_CurrentHeap();
	// Classes whose block fills a run (or a group of runs): every free empties one. 36 KB is one 9-page run of
	// type 1, 32 KB a group of eight 1-page runs of type 0.
	for (umint ClassSize : {umint(36864), umint(32768)})
	{
		CSmallClass Class = fg_SmallClass(ClassSize);
		umint Cap = gc_KeptRunCaps.m_Caps[Class.m_List];
		ASSERT_EQ(Cap, (umint(512) << 10) / ClassSize) << ClassSize;
		std::vector<void *> Blocks;
		for (umint i = 0; i < Cap + 2; ++i)
		{
			umint Size = ClassSize;
			Blocks.push_back(Manager.f_AllocFast(Size));
		}
		CRegion *pRegion = Manager.f_RegionOfBlock(Blocks[0]);
		ASSERT_EQ(Manager.f_RegionOfBlock(Blocks.back()), pRegion) << ClassSize;
		for (void *pBlock : Blocks)
			Manager.f_FreeFast(pBlock);
		// The first Cap runs to empty are kept as they are; only the two beyond are marked and queued.
		EXPECT_EQ(pHeap->m_nKeptRuns[Class.m_List], Cap) << ClassSize;
		EXPECT_EQ(pRegion->m_EmptyMarkedRuns, 2u) << ClassSize;
		EXPECT_TRUE(pRegion->m_PendingLink.f_IsLinked()) << ClassSize;

		// Allocating them again takes the same runs back, marked and kept ones alike, and carves none.
		umint RunsInUse = pRegion->m_RunsInUse;
		std::vector<void *> Again;
		for (umint i = 0; i < Cap + 2; ++i)
		{
			umint Size = ClassSize;
			Again.push_back(Manager.f_AllocFast(Size));
		}
		EXPECT_EQ(pRegion->m_RunsInUse, RunsInUse) << ClassSize;
		EXPECT_EQ(pRegion->m_EmptyMarkedRuns, 0u) << ClassSize;
		EXPECT_EQ(pHeap->m_nKeptRuns[Class.m_List], 0u) << ClassSize;
		auto SortedBlocks = Blocks;
		std::sort(SortedBlocks.begin(), SortedBlocks.end());
		std::sort(Again.begin(), Again.end());
		EXPECT_EQ(Again, SortedBlocks) << ClassSize;

		// Freed again, and kept past the age limit: the maintenance pass marks every kept run for release.
		for (void *pBlock : Again)
			Manager.f_FreeFast(pBlock);
		EXPECT_EQ(pHeap->f_ReleaseKept(pHeap->m_KeptSince - 1), pHeap->m_KeptSince) << ClassSize;
		EXPECT_EQ(pHeap->m_nKeptRuns[Class.m_List], Cap) << ClassSize;
		EXPECT_EQ(pHeap->f_ReleaseKept(INT64_MAX), INT64_MAX) << ClassSize;
		EXPECT_EQ(pHeap->m_nKeptRuns[Class.m_List], 0u) << ClassSize;
		EXPECT_EQ(pRegion->m_EmptyMarkedRuns, Cap + 2) << ClassSize;
	}
	Manager.f_ReleaseThreadUse();
	fg_ExpectEverythingReleased(Manager);
}

TEST(MemoryManager, TinyPagesHandOutInOrderAndComeBack)
{
	CMemoryManager Manager;
	Manager.f_AcquireThread();
	std::vector<std::uint8_t *> Bytes;
	for (int i = 0; i < 4040; ++i)
	{
		umint Size = 1;
		Bytes.push_back(static_cast<std::uint8_t *>(Manager.f_Alloc(Size)));
		ASSERT_EQ(Size, 1u);
	}
	umint Page = umint(Bytes[0]) & ~umint(4095);
	EXPECT_EQ(umint(Bytes[0]) - Page, 56u);
	EXPECT_EQ(umint(Bytes[1]) - Page, 57u);
	EXPECT_EQ(umint(Bytes[255]) - Page, 56u + 255u); // second sub-area
	EXPECT_EQ(umint(Bytes[4039]) & ~umint(4095), Page); // full after 4040
	umint Size = 1;
	auto *pNext = static_cast<std::uint8_t *>(Manager.f_Alloc(Size));
	EXPECT_NE(umint(pNext) & ~umint(4095), Page);
	// Freeing one block of a full page makes it the next one handed out of that page.
	Manager.f_Free(Bytes[1000]);
	Manager.f_Free(pNext);
	Size = 1;
	EXPECT_EQ(Manager.f_Alloc(Size), Bytes[1000]);
	for (auto *p : Bytes)
		Manager.f_Free(p);

	struct CCase
	{
		umint m_Size;
		umint m_First;
		umint m_Count;
	};
	for (auto Case : {CCase{12, 24, 339}, CCase{16, 32, 254}, CCase{2, 24, 2036}, CCase{8, 24, 509}})
	{
		std::vector<void *> Blocks;
		for (umint i = 0; i < Case.m_Count; ++i)
		{
			umint BlockSize = Case.m_Size;
			Blocks.push_back(Manager.f_Alloc(BlockSize));
		}
		umint PageOf = umint(Blocks[0]) & ~umint(4095);
		EXPECT_EQ(umint(Blocks[0]) - PageOf, Case.m_First) << Case.m_Size;
		EXPECT_EQ(umint(Blocks.back()) & ~umint(4095), PageOf) << Case.m_Size;
		EXPECT_EQ(Manager.f_GetSize(Blocks[0]), Case.m_Size);
		CRegion *pRegion = Manager.f_RegionOfBlock(Blocks[0]);
		for (void *p : Blocks)
			Manager.f_Free(p);
		// The emptied page is kept by its class until the maintenance pass gives it back to its region as a cached
		// run.
		CThreadHeap *pHeap = Manager.f_CurrentHeap();
		umint Class = fg_TinyClassIndex(Case.m_Size);
		EXPECT_EQ(pHeap->m_TinyLists[Class].f_GetFirstLink(), reinterpret_cast<CMemLink *>(PageOf)) << Case.m_Size;
		EXPECT_EQ(pRegion->m_CachedRuns, 0u) << Case.m_Size;
		pHeap->f_ReleaseKept(INT64_MAX);
		EXPECT_TRUE(pHeap->m_TinyLists[Class].f_IsEmpty()) << Case.m_Size;
		EXPECT_GE(pRegion->m_CachedRuns, 1u) << Case.m_Size;
	}
	Manager.f_ReleaseThreadUse();
	fg_ExpectEverythingReleased(Manager);
}

TEST(MemoryManager, RoutingByRangeAndSizeQueries)
{
	CMemoryManager Manager;
	struct CCase
	{
		umint m_Request;
		umint m_Size;
		bool m_bRegion;
		bool m_bChunk;
	};
	for (auto Case : {CCase{0, 1, true, false}, CCase{0x78000, 0x78000, true, false}, CCase{0x78001, 0x80000, false, true},
			 CCase{0x1000000, 0x1000000, false, true}, CCase{0x1000001, 0x1010000, false, false}})
	{
		umint Size = Case.m_Request;
		void *p = Manager.f_Alloc(Size);
		EXPECT_EQ(Size, Case.m_Size) << Case.m_Request;
		EXPECT_EQ(Manager.f_RegionOfBlock(p) != nullptr, Case.m_bRegion) << Case.m_Request;
		EXPECT_EQ(Manager.f_ChunkOfBlock(p) != nullptr, Case.m_bChunk) << Case.m_Request;
		EXPECT_GE(Manager.f_GetSize(p), Case.m_Size);
		EXPECT_EQ(Manager.f_GetSizeKnown(p), Case.m_bRegion || Case.m_bChunk ? Case.m_Size : 0u);
		EXPECT_GE(Manager.f_GetOverhead(p), 0.0f);
		std::memset(p, 0xAB, Size);
		Manager.f_Free(p);
	}
	Manager.f_Free(nullptr);
	// The same usable size keeps the block.
	umint Size = 100;
	void *p = Manager.f_Alloc(Size);
	Size = 101;
	EXPECT_EQ(Manager.f_Realloc(p, Size), p);
	Size = 10;
	void *pSmaller = Manager.f_Realloc(p, Size);
	EXPECT_NE(pSmaller, p);
	Manager.f_Free(pSmaller);
	Size = 5;
	p = Manager.f_Realloc(nullptr, Size);
	EXPECT_EQ(Size, 8u);
	Manager.f_Free(p);
	fg_ExpectEverythingReleased(Manager);
}

TEST(MemoryManager, AnotherManagerGoingAwayLeavesTheEntryPointsFastPath)
{
	// The entry points serve the thread from the heap it holds in the module's manager; a manager of its own that
	// ends (as each test here builds) must not take that from them.
	umint Size = 64;
	fg_Free(fg_Alloc(Size));
	ASSERT_EQ(fg_ThreadHeapUses(), 1u);
	{
		CMemoryManager Manager;
		Manager.f_AcquireThread();
		Manager.f_Free(Manager.f_Alloc(Size));
		Manager.f_ReleaseThreadUse();
	}
	EXPECT_EQ(fg_ThreadHeapUses(), 1u);
	fg_Free(fg_Alloc(Size));
	EXPECT_EQ(fg_ThreadHeapUses(), 1u);
}

TEST(MemoryManager, AlignedAllocations)
{
	CMemoryManager Manager;
	std::vector<void *> Blocks;
	for (umint Alignment = 1; Alignment <= 0x400000; Alignment <<= 1)
	{
		for (umint Request : {umint(1), umint(24), umint(5000), umint(0x70000), umint(0x200000), umint(0x1100000)})
		{
			umint Size = Request;
			void *p = Manager.f_AllocAligned(Size, Alignment);
			EXPECT_EQ(umint(p) % Alignment, 0u) << Alignment << " " << Request;
			EXPECT_GE(Size, Request);
			EXPECT_EQ(Size % Alignment, 0u);
			EXPECT_EQ(Manager.f_GetSize(p) >= Size, true);
			std::memset(p, 1, Size);
			Blocks.push_back(p);
		}
	}
	for (void *p : Blocks)
		Manager.f_Free(p);
	fg_ExpectEverythingReleased(Manager);
}

TEST(MemoryManager, MediumRangesSplitAndCoalesce)
{
	CMemoryManager Manager;
	umint Size = 0x78001;
	void *pA = Manager.f_Alloc(Size);
	CMediumChunk *pChunk = Manager.f_ChunkOfBlock(pA);
	ASSERT_NE(pChunk, nullptr);
	EXPECT_EQ(pChunk->m_Ranges.size(), 2u);
	EXPECT_EQ(pChunk->m_Ranges.rbegin()->first - umint(pA), 0x80000u);
	Size = 0x100000;
	void *pB = Manager.f_Alloc(Size);
	Size = 0x100000;
	void *pC = Manager.f_Alloc(Size);
	EXPECT_EQ(Manager.f_ChunkOfBlock(pB), pChunk);
	Manager.f_Free(pB);
	Manager.f_Free(pA); // neighbours merge in either order
	EXPECT_EQ(pChunk->m_Ranges.size(), 3u);
	Manager.f_Free(pC);
	EXPECT_EQ(pChunk->m_Ranges.size(), 1u);
	EXPECT_TRUE(pChunk->m_Flags & CMediumChunk::mc_FlagFree);
	// Used again before the cut-off: not released.
	Size = 0x80000;
	void *pD = Manager.f_Alloc(Size);
	EXPECT_EQ(pD, reinterpret_cast<void *>(pChunk->m_Base));
	Manager.f_Free(pD);
	fg_ExpectEverythingReleased(Manager);
}

TEST(MemoryManager, QueuedRunsAndFreeRegionsGoBackByAge)
{
	CMemoryManager Manager;
	Manager.f_AcquireThread();
	CThreadHeap *pHeap = Manager.f_CurrentHeap();
	CMemoryNode *pNode = pHeap->m_pNode;
	umint Size = 36;
	void *pA = Manager.f_Alloc(Size); // block type 1
	Size = 40;
	void *pB = Manager.f_Alloc(Size); // block type 2
	CRegion *pRegionA = Manager.f_RegionOfBlock(pA);
	CRegion *pRegionB = Manager.f_RegionOfBlock(pB);
	ASSERT_EQ(pRegionA->m_BlockType, 1u);
	ASSERT_EQ(pRegionB->m_BlockType, 2u);
	Manager.f_Free(pA);
	Manager.f_Free(pB);
	pHeap->f_ReleaseKept(INT64_MAX); // each class kept its emptied run: marked and queued from here
	EXPECT_EQ(pRegionA->m_EmptyMarkedRuns, 1u);

	// Nothing is old enough: nothing moves, and the earliest stamp comes back.
	EXPECT_EQ(pHeap->f_ReleasePendingRuns(1, INT64_MIN), pRegionA->m_EmptyRunsQueuedAt);
	EXPECT_EQ(pRegionA->m_EmptyMarkedRuns, 1u);
	EXPECT_EQ(pHeap->f_ReleasePendingRuns(3, INT64_MIN), INT64_MAX); // no pending region of that type

	// Released: the first wholly free region stays with the heap, the second goes to the node.
	EXPECT_EQ(pHeap->f_ReleasePendingRuns(1, INT64_MAX), INT64_MAX);
	EXPECT_EQ(pRegionA->m_Level, CRegion::mc_LevelFree);
	EXPECT_EQ(pRegionA->m_pOwner, pHeap);
	EXPECT_EQ(pHeap->f_ReleasePendingRuns(2, INT64_MAX), INT64_MAX);
	EXPECT_EQ(pRegionB->m_pOwner, nullptr);
	EXPECT_FALSE(pNode->m_EmptyRegions.f_IsEmpty());

	// The node releases its region only once it is older than the cut-off.
	std::int64_t Stamp = pRegionB->m_EmptySince;
	pNode->m_Requests.fetch_or(CMemoryNode::mc_RequestRegions);
	EXPECT_LE(pNode->f_Maintain(Stamp - 1, false), Stamp);
	EXPECT_FALSE(pNode->m_EmptyRegions.f_IsEmpty());
	pNode->m_Requests.fetch_or(CMemoryNode::mc_RequestRegions);
	pNode->f_Maintain(Stamp, false);
	EXPECT_TRUE(pNode->m_EmptyRegions.f_IsEmpty());
	MEMORY_BASIC_INFORMATION Info;
	ASSERT_NE(VirtualQuery(reinterpret_cast<void *>(umint(pB) & ~(mc_RegionSize - 1)), &Info, sizeof(Info)), 0u);
	EXPECT_EQ(Info.State, DWORD(MEM_FREE));

	// A region converted from type 1 to type 0 commits two more header pages, and back again decommits them.
	Size = 32;
	void *pC = Manager.f_Alloc(Size);
	CRegion *pRegionC = Manager.f_RegionOfBlock(pC);
	EXPECT_EQ(pRegionC->f_Base(), pRegionA->f_Base()); // the heap's own free region, converted
	EXPECT_EQ(pRegionC->m_BlockType, 0u);
	EXPECT_EQ(*reinterpret_cast<std::uint32_t *>(pRegionC->f_Base() + mc_RegionSize - 16), 3u * 4096u);
	Manager.f_Free(pC);
	Manager.f_ReleaseThreadUse();
	fg_ExpectEverythingReleased(Manager);
}

TEST(MemoryManager, CleanupThreadStartsOnlyWhenAllowedAndDrainsIdleHeaps)
{
	fg_AllowCleanupThreads(false);
	CMemoryManager Manager;
	// This thread holds a heap of its own first, so that the other thread's heap is idle once that thread ended.
	Manager.f_AcquireThread();
	std::vector<void *> Blocks;
	std::thread(
		[&]
		{
			for (int i = 0; i < 100; ++i)
			{
				umint Size = 48;
				Blocks.push_back(Manager.f_Alloc(Size));
			}
		})
		.join();
	CRegion *pRegion = Manager.f_RegionOfBlock(Blocks[0]);
	CThreadHeap *pHeap = pRegion->m_pOwner;
	CMemoryNode *pNode = pHeap->m_pNode;
	// Freed here: the blocks wait in the idle heap's queue, and the wake-up is only recorded.
	for (void *pBlock : Blocks)
		Manager.f_Free(pBlock);
	EXPECT_TRUE(pHeap->f_HasRemoteFrees());
	EXPECT_EQ(pNode->m_StartState.load(), 3u);
	EXPECT_EQ(pNode->m_hCleanupThread, nullptr);

	// An aged pass claims the idle heap and drains it.
	EXPECT_NE(pNode->m_Requests.load() & CMemoryNode::mc_RequestDrain, 0u);
	pNode->f_Maintain(pNode->f_Clock(), false);
	EXPECT_FALSE(pHeap->f_HasRemoteFrees());
	EXPECT_EQ(pHeap->m_State.load(), 0u);

	Manager.f_StartDeferredCleanupThreads();
	EXPECT_NE(pNode->m_hCleanupThread, nullptr);
	Manager.f_StopCleanupThreads();
	EXPECT_EQ(pNode->m_hCleanupThread, nullptr);
	fg_AllowCleanupThreads(false);
	Manager.f_ReleaseThreadUse();
	fg_ExpectEverythingReleased(Manager);
}
