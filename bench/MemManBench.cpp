// The memory manager's entry points against the C run-time heap (malloc/free) and the Windows process heap
// (HeapAlloc/HeapFree): one block allocated and freed again, a batch of mixed sizes freed in random order, and
// blocks freed by another thread. "Held" runs hold a use of the thread's heap, as framework threads do.
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/MemoryManager.h"

#include <benchmark/benchmark.h>

#include <windows.h>

#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

using namespace NDvk;

namespace
{
	struct CDvk
	{
		static void *fs_Alloc(umint _Size) { return NMem::fg_Alloc(_Size); }
		static void fs_Free(void *_pBlock) { NMem::fg_Free(_pBlock); }
	};
	struct CCrt
	{
		static void *fs_Alloc(umint _Size) { return std::malloc(_Size); }
		static void fs_Free(void *_pBlock) { std::free(_pBlock); }
	};
	struct CWin
	{
		static void *fs_Alloc(umint _Size) { return HeapAlloc(GetProcessHeap(), 0, _Size); }
		static void fs_Free(void *_pBlock) { HeapFree(GetProcessHeap(), 0, _pBlock); }
	};

	// Holds a use of the calling thread's heap for one benchmark.
	struct CHeld
	{
		bool m_bHeld;
		explicit CHeld(bool _bHeld) : m_bHeld(_bHeld)
		{
			if (m_bHeld)
				NMem::fg_GetMemoryManager()->f_AcquireThread();
		}
		~CHeld()
		{
			if (m_bHeld)
				NMem::fg_GetMemoryManager()->f_ReleaseThreadUse();
		}
	};

	template <typename t_CHeap, bool t_bHeld = false>
	void BM_AllocFree(benchmark::State &_State)
	{
		CHeld Held(t_bHeld);
		umint Size = umint(_State.range(0));
		for (auto _ : _State)
		{
			void *pBlock = t_CHeap::fs_Alloc(Size);
			benchmark::DoNotOptimize(pBlock);
			t_CHeap::fs_Free(pBlock);
		}
	}

	std::vector<umint> const &fg_MixedSizes()
	{
		static std::vector<umint> s_Sizes = []
		{
			std::mt19937 Random(7);
			std::vector<umint> Sizes(1000);
			for (auto &Size : Sizes)
				Size = Random() % 8 == 0 ? 1 + Random() % 16 : (Random() % 16 == 0 ? 2048 + Random() % 30000 : 17 + Random() % 500);
			return Sizes;
		}();
		return s_Sizes;
	}

	std::vector<umint> const &fg_FreeOrder()
	{
		static std::vector<umint> s_Order = []
		{
			std::vector<umint> Order(1000);
			for (umint i = 0; i < Order.size(); ++i)
				Order[i] = i;
			std::shuffle(Order.begin(), Order.end(), std::mt19937(9));
			return Order;
		}();
		return s_Order;
	}

	template <typename t_CHeap, bool t_bHeld = false>
	void BM_MixedBatch(benchmark::State &_State)
	{
		CHeld Held(t_bHeld);
		auto const &Sizes = fg_MixedSizes();
		auto const &Order = fg_FreeOrder();
		std::vector<void *> Blocks(Sizes.size());
		for (auto _ : _State)
		{
			for (umint i = 0; i < Sizes.size(); ++i)
				Blocks[i] = t_CHeap::fs_Alloc(Sizes[i]);
			for (umint i : Order)
				t_CHeap::fs_Free(Blocks[i]);
		}
		_State.SetItemsProcessed(_State.iterations() * Sizes.size());
	}

	// Blocks made on this thread and freed by another one (which then allocates a block of its own).
	template <typename t_CHeap>
	void BM_FreedByOtherThread(benchmark::State &_State)
	{
		std::vector<void *> Blocks(1000);
		for (auto _ : _State)
		{
			for (auto &pBlock : Blocks)
				pBlock = t_CHeap::fs_Alloc(64);
			std::thread Other(
				[&]
				{
					for (auto pBlock : Blocks)
						t_CHeap::fs_Free(pBlock);
				});
			Other.join();
		}
		_State.SetItemsProcessed(_State.iterations() * Blocks.size());
	}
}

BENCHMARK(BM_AllocFree<CDvk>)->Name("AllocFree/Dvk")->Arg(16)->Arg(64)->Arg(256)->Arg(4096)->Arg(0x100000);
BENCHMARK(BM_AllocFree<CDvk, true>)->Name("AllocFree/DvkHeld")->Arg(16)->Arg(64)->Arg(256)->Arg(4096);
BENCHMARK(BM_AllocFree<CCrt>)->Name("AllocFree/Crt")->Arg(16)->Arg(64)->Arg(256)->Arg(4096)->Arg(0x100000);
BENCHMARK(BM_AllocFree<CWin>)->Name("AllocFree/HeapAlloc")->Arg(16)->Arg(64)->Arg(256)->Arg(4096)->Arg(0x100000);
BENCHMARK(BM_MixedBatch<CDvk>)->Name("MixedBatch/Dvk");
BENCHMARK(BM_MixedBatch<CDvk, true>)->Name("MixedBatch/DvkHeld");
BENCHMARK(BM_MixedBatch<CCrt>)->Name("MixedBatch/Crt");
BENCHMARK(BM_MixedBatch<CWin>)->Name("MixedBatch/HeapAlloc");
BENCHMARK(BM_FreedByOtherThread<CDvk>)->Name("FreedByOtherThread/Dvk");
BENCHMARK(BM_FreedByOtherThread<CCrt>)->Name("FreedByOtherThread/Crt");
BENCHMARK(BM_FreedByOtherThread<CWin>)->Name("FreedByOtherThread/HeapAlloc");

BENCHMARK_MAIN();
