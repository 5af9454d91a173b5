// Per-thread reads and clock readings against their plain peers, in one run:
// - a framework thread-local slot (TCThreadLocal::f_Get) against g++ thread_local, which the compiler emulates
//   through a per-thread lookup (in the framework's storage), and against the system's TlsGetValue;
// - CClock::f_GetTime against a bare QueryPerformanceCounter plus GetSystemTimeAsFileTime, the two reads every
//   clock reading makes.
// After the run the ratios are printed.
#include "dravinkel/thread/source/ThreadLocal.h"
#include "dravinkel/time/source/Clock.h"

#include "bench/TimeReporter.h"

#include <benchmark/benchmark.h>

#include <windows.h>

#include <cstdio>
#include <map>
#include <string>

namespace
{
	struct CCounter
	{
		mint m_Value = 0;
	};

	NDvk::NThread::TCThreadLocal<CCounter> g_Slot;
	thread_local CCounter g_ThreadLocal;
	DWORD g_TlsIndex = TlsAlloc();

	// Each read goes through a call that the compiler cannot see into, so no look-up is hoisted out of the loop
	// (g++ would otherwise take the emulated look-up as a constant and do it once).
	__attribute__((noipa)) CCounter &fg_GetDvk()
	{
		return g_Slot.f_Get();
	}
	__attribute__((noipa)) CCounter &fg_GetGxx()
	{
		return g_ThreadLocal;
	}
	__attribute__((noipa)) CCounter &fg_GetTls()
	{
		return *static_cast<CCounter *>(TlsGetValue(g_TlsIndex));
	}

	void BM_ThreadLocal_Dvk(benchmark::State &_State)
	{
		g_Slot.f_Get();
		for (auto _ : _State)
		{
			++fg_GetDvk().m_Value;
			benchmark::ClobberMemory();
		}
	}
	BENCHMARK(BM_ThreadLocal_Dvk);

	void BM_ThreadLocal_GxxThreadLocal(benchmark::State &_State)
	{
		for (auto _ : _State)
		{
			++fg_GetGxx().m_Value;
			benchmark::ClobberMemory();
		}
	}
	BENCHMARK(BM_ThreadLocal_GxxThreadLocal);

	void BM_ThreadLocal_TlsGetValue(benchmark::State &_State)
	{
		static CCounter s_Counter;
		TlsSetValue(g_TlsIndex, &s_Counter);
		for (auto _ : _State)
		{
			++fg_GetTls().m_Value;
			benchmark::ClobberMemory();
		}
	}
	BENCHMARK(BM_ThreadLocal_TlsGetValue);

	void BM_Clock_Dvk(benchmark::State &_State)
	{
		NDvk::NTime::CClock &Clock = NDvk::NTime::fg_GetClock();
		Clock.f_GetTime();
		for (auto _ : _State)
		{
			NDvk::NTime::CTime Time;
			Clock.f_GetTime(Time);
			benchmark::DoNotOptimize(Time);
		}
	}
	BENCHMARK(BM_Clock_Dvk);

	void BM_Clock_QpcAndFileTime(benchmark::State &_State)
	{
		for (auto _ : _State)
		{
			LARGE_INTEGER Counter;
			FILETIME FileTime;
			QueryPerformanceCounter(&Counter);
			GetSystemTimeAsFileTime(&FileTime);
			benchmark::DoNotOptimize(Counter);
			benchmark::DoNotOptimize(FileTime);
		}
	}
	BENCHMARK(BM_Clock_QpcAndFileTime);
}

int main(int _argc, char **_argv)
{
	g_Slot.f_Alloc();
	benchmark::Initialize(&_argc, _argv);
	CTimeReporter Reporter;
	benchmark::RunSpecifiedBenchmarks(&Reporter);
	benchmark::Shutdown();

	auto &Times = Reporter.m_Times;
	std::printf("\nratios (time of the framework / time of the peer; below 1 is faster):\n");
	if (Times.count("BM_ThreadLocal_Dvk") && Times.count("BM_ThreadLocal_GxxThreadLocal") && Times.count("BM_ThreadLocal_TlsGetValue"))
	{
		std::printf("  thread-local read vs g++ thread_local: %.2fx   vs TlsGetValue: %.2fx\n",
			Times["BM_ThreadLocal_Dvk"] / Times["BM_ThreadLocal_GxxThreadLocal"], Times["BM_ThreadLocal_Dvk"] / Times["BM_ThreadLocal_TlsGetValue"]);
	}
	if (Times.count("BM_Clock_Dvk") && Times.count("BM_Clock_QpcAndFileTime"))
	{
		std::printf
			(
				"  CClock::f_GetTime vs QueryPerformanceCounter + GetSystemTimeAsFileTime: %.2fx (CPU time %.2fx) (goal <= 1.2x)\n"
				, Times["BM_Clock_Dvk"] / Times["BM_Clock_QpcAndFileTime"]
				, Reporter.m_CpuTimes["BM_Clock_Dvk"] / Reporter.m_CpuTimes["BM_Clock_QpcAndFileTime"]
			)
		;
	}
	return 0;
}
