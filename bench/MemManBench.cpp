// The memory manager against the C run time's own heap (msvcrt's malloc/free, reached past this program's
// forwarders), the Windows process heap and mimalloc (mi_malloc/mi_free), all in one run: churn of 16-128 byte
// blocks on 1 and 4 threads, 1-64 KB churn, medium blocks reused, and 64-byte blocks freed by another thread.
// Threads hold their heap without being asked, as every thread does. The ratios are printed at the end from the
// figures of this run, as time per operation of the manager over its peer's (below 1: the manager is faster).
#include "dravinkel/memory/source/Alloc.h"

#include <benchmark/benchmark.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <immintrin.h>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef DVK_BENCH_MIMALLOC
extern "C" void *mi_malloc(size_t _Size);
extern "C" void mi_free(void *_pBlock);
#endif

using namespace NDvk;

namespace
{
	struct CDvk
	{
		static void *fs_Alloc(umint _Size) { return NMem::fg_Alloc(_Size); }
		static void fs_Free(void *_pBlock) { NMem::fg_Free(_pBlock); }
	};
	// The program's malloc: the manager through the C run-time forwarders.
	struct CMalloc
	{
		static void *fs_Alloc(umint _Size) { return std::malloc(_Size); }
		static void fs_Free(void *_pBlock) { std::free(_pBlock); }
	};
	struct CMsvcrt
	{
		using FMalloc = void *(__cdecl *)(size_t);
		using FFree = void(__cdecl *)(void *);
		static inline FMalloc ms_pMalloc = reinterpret_cast<FMalloc>(reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), "malloc")));
		static inline FFree ms_pFree = reinterpret_cast<FFree>(reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), "free")));
		static void *fs_Alloc(umint _Size) { return ms_pMalloc(_Size); }
		static void fs_Free(void *_pBlock) { ms_pFree(_pBlock); }
	};
	struct CWin
	{
		static void *fs_Alloc(umint _Size) { return HeapAlloc(GetProcessHeap(), 0, _Size); }
		static void fs_Free(void *_pBlock) { HeapFree(GetProcessHeap(), 0, _pBlock); }
	};
#ifdef DVK_BENCH_MIMALLOC
	struct CMi
	{
		static void *fs_Alloc(umint _Size) { return mi_malloc(_Size); }
		static void fs_Free(void *_pBlock) { mi_free(_pBlock); }
	};
#endif

	// Keeps a window of live blocks and replaces a pseudo-random one per operation (an allocation and a free).
	template <typename t_CHeap>
	void fg_Churn(benchmark::State &_State, umint _MinSize, umint _MaxSize, umint _nLive)
	{
		std::vector<void *> Live(_nLive, nullptr);
		std::minstd_rand Random(unsigned(_State.thread_index() + 1));
		std::vector<umint> Sizes(4096);
		for (auto &Size : Sizes)
			Size = _MinSize + Random() % (_MaxSize - _MinSize + 1);
		umint iSize = 0;
		for (auto _ : _State)
		{
			for (int i = 0; i < 1000; ++i)
			{
				umint Slot = Random() % _nLive;
				if (Live[Slot])
					t_CHeap::fs_Free(Live[Slot]);
				Live[Slot] = t_CHeap::fs_Alloc(Sizes[iSize++ & 4095]);
			}
		}
		for (void *pBlock : Live)
		{
			if (pBlock)
				t_CHeap::fs_Free(pBlock);
		}
		_State.SetItemsProcessed(_State.iterations() * 1000);
	}

	template <typename t_CHeap>
	void BM_Churn16To128(benchmark::State &_State)
	{
		fg_Churn<t_CHeap>(_State, 16, 128, 1024);
	}

	template <typename t_CHeap>
	void BM_Churn1KTo64K(benchmark::State &_State)
	{
		fg_Churn<t_CHeap>(_State, 1024, 65536, 256);
	}

	// Blocks above the small classes, allocated and freed again and again (the medium heap's reuse).
	template <typename t_CHeap>
	void BM_MediumReuse(benchmark::State &_State)
	{
		fg_Churn<t_CHeap>(_State, 0x80000, 0x200000, 8);
	}

	// A producer thread allocates 64-byte blocks and hands them over a ring; this thread frees them.
	template <typename t_CHeap>
	void BM_RemoteFree64(benchmark::State &_State)
	{
		constexpr umint c_RingSize = 4096;
		constexpr umint c_PerIteration = 10000;
		std::vector<std::atomic<void *>> Ring(c_RingSize);
		std::atomic<bool> bStop{false};
		std::atomic<umint> Wanted{0};
		std::thread Producer(
			[&]
			{
				umint Made = 0;
				while (!bStop.load(std::memory_order_relaxed))
				{
					if (Made >= Wanted.load(std::memory_order_acquire))
					{
						SwitchToThread();
						continue;
					}
					auto &Slot = Ring[Made % c_RingSize];
					if (Slot.load(std::memory_order_acquire))
					{
						_mm_pause();
						continue;
					}
					Slot.store(t_CHeap::fs_Alloc(64), std::memory_order_release);
					++Made;
				}
			});
		umint Taken = 0;
		for (auto _ : _State)
		{
			Wanted.fetch_add(c_PerIteration, std::memory_order_release);
			for (umint i = 0; i < c_PerIteration; ++i)
			{
				auto &Slot = Ring[Taken % c_RingSize];
				void *pBlock;
				while (!(pBlock = Slot.load(std::memory_order_acquire)))
					_mm_pause();
				Slot.store(nullptr, std::memory_order_release);
				t_CHeap::fs_Free(pBlock);
				++Taken;
			}
		}
		bStop.store(true);
		Producer.join();
		_State.SetItemsProcessed(_State.iterations() * c_PerIteration);
	}

	// Collects items per second of every run for the ratio table.
	class CRatioReporter : public benchmark::ConsoleReporter
	{
	public:
		void ReportRuns(std::vector<Run> const &_Runs) override
		{
			ConsoleReporter::ReportRuns(_Runs);
			for (auto const &Run : _Runs)
			{
				auto iRate = Run.counters.find("items_per_second");
				if (iRate != Run.counters.end())
					m_Rates[Run.benchmark_name()] = iRate->second.value;
			}
		}
		std::map<std::string, double> m_Rates;
	};

	void fg_PrintRatio(CRatioReporter const &_Reporter, char const *_pWhat, std::string const &_Ours, std::string const &_Peer, double _Goal)
	{
		auto iOurs = _Reporter.m_Rates.find(_Ours);
		auto iPeer = _Reporter.m_Rates.find(_Peer);
		if (iOurs == _Reporter.m_Rates.end() || iPeer == _Reporter.m_Rates.end() || iPeer->second <= 0)
			return;
		// Rates are items per second: the time ratio is the peer's rate over ours.
		double Ratio = iOurs->second > 0 ? iPeer->second / iOurs->second : 0;
		if (_Goal > 0)
			std::printf("%-46s %8.2fx  (goal <= %.2fx: %s)\n", _pWhat, Ratio, _Goal, Ratio > 0 && Ratio <= _Goal ? "met" : "NOT met");
		else
			std::printf("%-46s %8.2fx\n", _pWhat, Ratio);
	}
}

#define DVK_CHURN(d_Function, d_Name, d_Heap) \
	BENCHMARK(d_Function<d_Heap>)->Name(d_Name)->Threads(1)->Threads(4)->UseRealTime()

DVK_CHURN(BM_Churn16To128, "Churn16To128/Dvk", CDvk);
DVK_CHURN(BM_Churn16To128, "Churn16To128/Malloc", CMalloc);
DVK_CHURN(BM_Churn16To128, "Churn16To128/Msvcrt", CMsvcrt);
DVK_CHURN(BM_Churn16To128, "Churn16To128/HeapAlloc", CWin);
DVK_CHURN(BM_Churn1KTo64K, "Churn1KTo64K/Dvk", CDvk);
DVK_CHURN(BM_Churn1KTo64K, "Churn1KTo64K/Msvcrt", CMsvcrt);
BENCHMARK(BM_MediumReuse<CDvk>)->Name("MediumReuse/Dvk")->UseRealTime();
BENCHMARK(BM_MediumReuse<CMsvcrt>)->Name("MediumReuse/Msvcrt")->UseRealTime();
BENCHMARK(BM_RemoteFree64<CDvk>)->Name("RemoteFree64/Dvk")->UseRealTime();
BENCHMARK(BM_RemoteFree64<CMsvcrt>)->Name("RemoteFree64/Msvcrt")->UseRealTime();
#ifdef DVK_BENCH_MIMALLOC
DVK_CHURN(BM_Churn16To128, "Churn16To128/Mi", CMi);
DVK_CHURN(BM_Churn1KTo64K, "Churn1KTo64K/Mi", CMi);
BENCHMARK(BM_MediumReuse<CMi>)->Name("MediumReuse/Mi")->UseRealTime();
BENCHMARK(BM_RemoteFree64<CMi>)->Name("RemoteFree64/Mi")->UseRealTime();
#endif

int main(int _nArguments, char **_pArguments)
{
	benchmark::Initialize(&_nArguments, _pArguments);
	CRatioReporter Reporter;
	benchmark::RunSpecifiedBenchmarks(&Reporter);
	struct CRatio
	{
		char const *m_pWhat;
		char const *m_pOurs;
		char const *m_pPeer;
		double m_Goal; // largest time ratio wanted; 0: reported only
	};
	CRatio const Ratios[] = {
		{"16-128 B churn, 1 thread, over msvcrt", "Churn16To128/Dvk/real_time/threads:1", "Churn16To128/Msvcrt/real_time/threads:1", 0.25},
		{"16-128 B churn, 4 threads, over msvcrt", "Churn16To128/Dvk/real_time/threads:4", "Churn16To128/Msvcrt/real_time/threads:4", 1.0 / 30},
		{"16-128 B churn, 1 thread, over mimalloc", "Churn16To128/Dvk/real_time/threads:1", "Churn16To128/Mi/real_time/threads:1", 1.1},
		{"16-128 B churn, 4 threads, over mimalloc", "Churn16To128/Dvk/real_time/threads:4", "Churn16To128/Mi/real_time/threads:4", 1.1},
		{"16-128 B churn via malloc, 1 thread, over mimalloc", "Churn16To128/Malloc/real_time/threads:1", "Churn16To128/Mi/real_time/threads:1", 0},
		{"64 B remote frees over mimalloc", "RemoteFree64/Dvk/real_time", "RemoteFree64/Mi/real_time", 1 / 0.7},
		{"64 B remote frees over msvcrt", "RemoteFree64/Dvk/real_time", "RemoteFree64/Msvcrt/real_time", 0},
		{"1-64 KB churn, 1 thread, over mimalloc", "Churn1KTo64K/Dvk/real_time/threads:1", "Churn1KTo64K/Mi/real_time/threads:1", 1.25},
		{"1-64 KB churn, 4 threads, over mimalloc", "Churn1KTo64K/Dvk/real_time/threads:4", "Churn1KTo64K/Mi/real_time/threads:4", 1.25},
		{"1-64 KB churn, 1 thread, over msvcrt", "Churn1KTo64K/Dvk/real_time/threads:1", "Churn1KTo64K/Msvcrt/real_time/threads:1", 0},
		{"medium reuse over mimalloc", "MediumReuse/Dvk/real_time", "MediumReuse/Mi/real_time", 0},
		{"medium reuse over msvcrt", "MediumReuse/Dvk/real_time", "MediumReuse/Msvcrt/real_time", 0},
	};
	std::printf("\nRatios of this run (time per operation, the manager over its peer):\n");
	for (auto const &Ratio : Ratios)
		fg_PrintRatio(Reporter, Ratio.m_pWhat, Ratio.m_pOurs, Ratio.m_pPeer, Ratio.m_Goal);
	benchmark::Shutdown();
	return 0;
}
