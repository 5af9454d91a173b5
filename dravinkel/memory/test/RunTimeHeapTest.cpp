#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/MemManFunctionTable.h"
#include "dravinkel/memory/source/MemoryManager.h"
#include "dravinkel/memory/source/MemoryNode.h"
#include "dravinkel/core/source/Exception.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

using namespace NDvk;
using namespace NDvk::NMem;

namespace
{
	// The run time's own functions, reached past this module's forwarders.
	struct CRunTime
	{
		HMODULE m_hModule = GetModuleHandleW(L"msvcrt.dll");
		void *(__cdecl *m_pMalloc)(size_t) = reinterpret_cast<void *(__cdecl *)(size_t)>(reinterpret_cast<void (*)()>(GetProcAddress(m_hModule, "malloc")));
		char *(__cdecl *m_pStrDup)(char const *) = reinterpret_cast<char *(__cdecl *)(char const *)>(reinterpret_cast<void (*)()>(GetProcAddress(m_hModule, "_strdup")));
		HANDLE m_hHeap = reinterpret_cast<HANDLE>(reinterpret_cast<intptr_t (__cdecl *)()>(reinterpret_cast<void (*)()>(GetProcAddress(m_hModule, "_get_heap_handle")))());

		bool f_IsLive(void *_pBlock) const { return HeapValidate(m_hHeap, 0, _pBlock) != 0; }
	};

	bool fg_IsManagerBlock(void const *_pBlock)
	{
		return fg_GetMemoryManager()->f_Owns(_pBlock) && fg_GetMemoryManager()->f_GetSize(_pBlock) != 0;
	}
}

TEST(RunTimeHeap, EveryHeapFunctionAndOperatorReachesTheManager)
{
	void *pMalloc = std::malloc(40);
	void *pCalloc = std::calloc(3, 5);
	void *pAligned = _aligned_malloc(100, 256);
	auto *pNew = new int[7];
	auto pShared = std::make_shared<std::string>(200, 'x');
	std::string Long(1000, 'y');
	struct alignas(128) CWide
	{
		char m_Data[128];
	};
	auto *pWide = new CWide;
	void *pMoved = std::realloc(std::malloc(16), 5000);
	void *pThreadBlock = nullptr;
	std::thread([&] { pThreadBlock = std::malloc(24); }).join();

	void const *const Blocks[] = {pMalloc, pCalloc, pAligned, pNew, Long.data(), pShared->data(), pWide, pMoved, pThreadBlock};
	for (void const *pBlock : Blocks)
	{
		EXPECT_TRUE(fg_IsManagerBlock(pBlock)) << pBlock;
	}
	EXPECT_EQ(std::uintptr_t(pAligned) % 256, 0u);
	EXPECT_EQ(std::uintptr_t(pWide) % 128, 0u);
	EXPECT_GE(_msize(pMalloc), 40u);
	EXPECT_GE(_msize(pMoved), 5000u);
	std::free(pMalloc);
	std::free(pCalloc);
	_aligned_free(pAligned);
	delete[] pNew;
	delete pWide;
	std::free(pMoved);
	std::free(pThreadBlock);
}

TEST(RunTimeHeap, EveryFreeOfAnAlignedBlockForgetsItOnce)
{
	// Blocks of the entry points' aligned allocation may end through the run time's functions too; each must leave
	// the filter of aligned blocks exactly once, or ever more frees would take its slow path. Small blocks end on
	// the thread's fast path, medium ones on the full one. A realloc that moves a block keeps its alignment.
	struct CCase
	{
		char const *m_pName;
		void *(*m_fEnd)(void *_pBlock, umint _Size); // a block left to free with free(), or null
	};
	CCase const Cases[] = {
		{"free", [](void *_pBlock, umint) -> void * { std::free(_pBlock); return nullptr; }},
		{"_aligned_free", [](void *_pBlock, umint) -> void * { _aligned_free(_pBlock); return nullptr; }},
		{"delete", [](void *_pBlock, umint) -> void * { ::operator delete(_pBlock); return nullptr; }},
		{"realloc to nothing", [](void *_pBlock, umint) -> void * { return std::realloc(_pBlock, 0); }},
		{"realloc in place", [](void *_pBlock, umint _Size) { return std::realloc(_pBlock, _Size); }},
		{"realloc moving", [](void *_pBlock, umint _Size) { return std::realloc(_pBlock, _Size * 4 + 1); }},
		{"_aligned_realloc moving", [](void *_pBlock, umint _Size) { return _aligned_realloc(_pBlock, _Size * 4 + 1, 64); }},
	};
	umint Warm = 64;
	fg_Free(fg_Alloc(Warm));
	for (CCase const &Case : Cases)
	{
		for (umint Request : {umint(64), umint(5000), umint(0x100000)})
		{
			umint Before = fg_AlignedFilterBusyCounters();
			std::vector<void *> Blocks;
			for (int i = 0; i < 32; ++i)
			{
				umint Size = Request;
				Blocks.push_back(fg_AllocAligned(Size, 64));
				std::memset(Blocks.back(), 0x5A, Size);
			}
			EXPECT_GT(fg_AlignedFilterBusyCounters(), Before) << Case.m_pName;
			for (void *&pBlock : Blocks)
			{
				pBlock = Case.m_fEnd(pBlock, Request);
				if (pBlock)
				{
					EXPECT_EQ(umint(pBlock) % 64, 0u) << Case.m_pName << " " << Request;
					EXPECT_EQ(static_cast<unsigned char *>(pBlock)[Request - 1], 0x5A) << Case.m_pName << " " << Request;
				}
			}
			for (void *pBlock : Blocks)
				std::free(pBlock);
			EXPECT_EQ(fg_AlignedFilterBusyCounters(), Before) << Case.m_pName << " " << Request;
		}
	}
}

TEST(RunTimeHeap, ZeroSizesOverflowAndFailureAsTheCStandardSays)
{
	void *pEmpty = std::malloc(0);
	void *pOtherEmpty = std::malloc(0);
	ASSERT_NE(pEmpty, nullptr);
	ASSERT_NE(pOtherEmpty, nullptr);
	EXPECT_NE(pEmpty, pOtherEmpty);
	std::free(pEmpty);
	std::free(pOtherEmpty);

	auto *pZeroed = static_cast<unsigned char *>(std::calloc(3, 5));
	ASSERT_NE(pZeroed, nullptr);
	for (int i = 0; i < 15; ++i)
		EXPECT_EQ(pZeroed[i], 0);
	std::free(pZeroed);

	errno = 0;
	EXPECT_EQ(std::calloc(umint(1) << 33, umint(1) << 33), nullptr);
	EXPECT_EQ(errno, ENOMEM);
	errno = 0;
	EXPECT_EQ(std::malloc(~size_t(0) - 8), nullptr);
	EXPECT_EQ(errno, ENOMEM);

	// realloc to 0 frees the block and returns null; realloc of null allocates; a failed realloc keeps the block.
	void *pBlock = std::malloc(64);
	std::memcpy(pBlock, "kept", 5);
	EXPECT_EQ(std::realloc(pBlock, ~size_t(0) - 8), nullptr);
	EXPECT_STREQ(static_cast<char *>(pBlock), "kept");
	EXPECT_EQ(std::realloc(pBlock, 0), nullptr);
	void *pFresh = std::realloc(nullptr, 10);
	EXPECT_NE(pFresh, nullptr);
	std::free(pFresh);
	std::free(nullptr);

	errno = 0;
	EXPECT_EQ(_aligned_malloc(16, 48), nullptr);
	EXPECT_EQ(errno, EINVAL);
	size_t Huge = ~size_t(0) / 4;
	EXPECT_EQ(new (std::nothrow) char[Huge], nullptr);
}

TEST(RunTimeHeap, BlocksOfTheRunTimeItselfGoBackToIt)
{
	CRunTime RunTime;
	ASSERT_NE(RunTime.m_pMalloc, nullptr);

	// Allocated inside the run time: its own free takes them, through either free or the manager's entry.
	char *pDuplicate = RunTime.m_pStrDup("text");
	ASSERT_TRUE(RunTime.f_IsLive(pDuplicate));
	EXPECT_FALSE(fg_GetMemoryManager()->f_Owns(pDuplicate));
	std::free(pDuplicate);
	EXPECT_FALSE(RunTime.f_IsLive(pDuplicate));

	// The entry points never counted such a block: freeing it leaves the live count alone, and a reallocation that
	// moves it into the manager counts the new block.
	mint Live = fg_GetLiveBlockCount();
	void *pRunTimeBlock = RunTime.m_pMalloc(64);
	ASSERT_TRUE(RunTime.f_IsLive(pRunTimeBlock));
	fg_Free(pRunTimeBlock);
	EXPECT_FALSE(RunTime.f_IsLive(pRunTimeBlock));
	EXPECT_EQ(fg_GetLiveBlockCount(), Live);
	umint Size = 3000;
	void *pMovedIn = fg_Realloc(RunTime.m_pStrDup("moved"), Size);
	EXPECT_STREQ(static_cast<char *>(pMovedIn), "moved");
	EXPECT_EQ(fg_GetLiveBlockCount(), Live + 1);
	fg_Free(pMovedIn);
	EXPECT_EQ(fg_GetLiveBlockCount(), Live);

	// Reallocation moves a run-time block into the manager, keeping its contents.
	char *pOld = RunTime.m_pStrDup("carried over");
	char *pNew = static_cast<char *>(std::realloc(pOld, 4000));
	ASSERT_NE(pNew, nullptr);
	EXPECT_STREQ(pNew, "carried over");
	EXPECT_TRUE(fg_GetMemoryManager()->f_Owns(pNew));
	EXPECT_FALSE(RunTime.f_IsLive(pOld));
	std::free(pNew);
}

TEST(RunTimeHeap, UnknownPointersAndDoubleFreesOfLargeBlocksAreRefused)
{
	// Memory that is nobody's block: a free must not follow it (the 16 MB span after this page is not mapped).
	void *pPage = VirtualAlloc(nullptr, 0x10000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
	ASSERT_NE(pPage, nullptr);
	std::memset(pPage, 0x5A, 0x10000);
	mint LiveBefore = fg_GetLiveBlockCount();
	fg_Free(static_cast<char *>(pPage) + 64);
	std::free(static_cast<char *>(pPage) + 128);
	EXPECT_EQ(static_cast<unsigned char *>(pPage)[64], 0x5A);
	EXPECT_EQ(fg_GetLiveBlockCount(), LiveBefore);
	umint Size = 100;
	EXPECT_THROW(fg_Realloc(static_cast<char *>(pPage) + 64, Size), NException::CExceptionMemory);
	VirtualFree(pPage, 0, MEM_RELEASE);

	// Refused frees leave the live count alone.
	mint Live = fg_GetLiveBlockCount();
	for (umint Bytes : {umint(0x1000001), umint(0x2800000)})
	{
		umint LargeSize = Bytes;
		void *pLarge = fg_Alloc(LargeSize);
		EXPECT_EQ(fg_GetMemoryManager()->f_GetSize(pLarge), LargeSize);
		std::memset(pLarge, 1, LargeSize);
		fg_Free(static_cast<char *>(pLarge) + 4096); // inside the block: no block
		fg_Free(pLarge);
		fg_Free(pLarge);
		std::free(pLarge);
	}
	EXPECT_EQ(fg_GetLiveBlockCount(), Live);
}

TEST(RunTimeHeap, ThreadsHoldAHeapFromTheirFirstAllocationUntilTheyEnd)
{
	CMemoryManager *pManager = fg_GetMemoryManager();
	void *pMain = std::malloc(32);
	EXPECT_NE(pManager->f_CurrentHeap(), nullptr);
	std::free(pMain);

	CThreadHeap *pHeap = nullptr;
	std::thread(
		[&]
		{
			void *pBlock = std::malloc(48);
			pHeap = pManager->f_CurrentHeap();
			std::free(pBlock);
		})
		.join();
	ASSERT_NE(pHeap, nullptr);
	// Given back at the thread's end: nobody holds it any more.
	EXPECT_EQ(pHeap->m_State.load() & CThreadHeap::mc_StateHeld, 0u);
}

TEST(RunTimeHeap, TrimDoesNotWaitForAThreadThatHoldsItsHeap)
{
	HANDLE hHolding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	HANDLE hGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	std::atomic<bool> bLetGo{false};
	std::thread Holder(
		[&]
		{
			CMemManThreadUse Use;
			std::vector<void *> Blocks;
			for (int i = 0; i < 1000; ++i)
				Blocks.push_back(std::malloc(200));
			for (void *pBlock : Blocks)
				std::free(pBlock);
			SetEvent(hHolding);
			// Bounded only so that a trim that waits for this thread fails the test instead of hanging it.
			WaitForSingleObject(hGo, 60000);
			bLetGo = true;
		});
	WaitForSingleObject(hHolding, INFINITE);
	CMemManFunctionTable &Table = fg_GetMemManFunctionTable();
	Table.m_pTrim(&Table);
	// The trim returned while the other thread still held its heap.
	EXPECT_FALSE(bLetGo.load());
	SetEvent(hGo);
	Holder.join();
	CloseHandle(hHolding);
	CloseHandle(hGo);
}

TEST(RunTimeHeap, LiveCountsAreSummedOverThreads)
{
	mint Live = fg_GetLiveBlockCount();
	mint LiveNonTracked = fg_GetLiveBlockCountNonTracked();
	// A thread's first allocation binds its heap; the later ones, and the frees of blocks of its own heap, take
	// the fast path, which counts in the thread's record.
	void *pBlocks[4][3] = {};
	std::vector<std::thread> Threads;
	for (auto &Blocks : pBlocks)
		Threads.emplace_back(
			[&Blocks]
			{
				for (auto &pBlock : Blocks)
				{
					umint Size = 50;
					pBlock = fg_Alloc(Size);
				}
				umint Size = 100;
				fg_FreeNonTracked(fg_AllocNonTracked(Size));
			});
	for (auto &Thread : Threads)
		Thread.join();
	// The threads ended: their counts stay in the sum.
	EXPECT_EQ(fg_GetLiveBlockCount(), Live + 12);
	EXPECT_EQ(fg_GetLiveBlockCountNonTracked(), LiveNonTracked);
	for (auto &Blocks : pBlocks)
	{
		for (void *pBlock : Blocks)
			fg_Free(pBlock);
	}
	EXPECT_EQ(fg_GetLiveBlockCount(), Live);
}
