// The "{}" formatter against {fmt} (header-only) and snprintf, each producing a string: an int64 with "{}", a
// zero-filled 8-digit hexadecimal number, a log line with a right-justified 8-wide field and a 60-byte message, and
// random doubles ("{}" against "%.15g" and "{:.15g}", the same 15 significant digits).
// After the run the ratios to the peers are printed.
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/string/source/Format.h"

#include "bench/TimeReporter.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace NDvk::NStr;

namespace
{
	// Non-const globals, passed through DoNotOptimize in each iteration, so the compiler cannot
	// format them at compile time.
	std::int64_t g_Value = -1234567890123LL;
	std::int32_t g_Hex = 0x2fa9c;
	char const *g_pSource = "Error";
	char const gc_Message[] = "Backup of C:/Data/Server/Database.db scheduled for 17:30:00"; // 60 bytes with a period
	static_assert(sizeof(gc_Message) - 1 == 59 || sizeof(gc_Message) - 1 == 60);

	void BM_Int64_Dvk(benchmark::State &_State)
	{
		for (auto _ : _State)
		{
			benchmark::DoNotOptimize(g_Value);
			// Returns a new string in each iteration, so the time includes getting that string's
			// block.
			CStr Text = fg_Format("{}", g_Value);
			benchmark::DoNotOptimize(Text.f_GetStr());
		}
	}
	BENCHMARK(BM_Int64_Dvk);

	void BM_Int64_Fmt(benchmark::State &_State)
	{
		for (auto _ : _State)
		{
			benchmark::DoNotOptimize(g_Value);
			std::string Text = fmt::format("{}", g_Value);
			benchmark::DoNotOptimize(Text.data());
		}
	}
	BENCHMARK(BM_Int64_Fmt);

	void BM_Int64_Snprintf(benchmark::State &_State)
	{
		for (auto _ : _State)
		{
			benchmark::DoNotOptimize(g_Value);
			char Buffer[32];
			// Copies the snprintf result into a std::string, so all three peers end with a string
			// they own.
			int Length = std::snprintf(Buffer, sizeof(Buffer), "%lld", (long long)g_Value);
			std::string Text(Buffer, size_t(Length));
			benchmark::DoNotOptimize(Text.data());
		}
	}
	BENCHMARK(BM_Int64_Snprintf);

	// References for reading the ratios: the engine writing into a string that already has a block, and the one heap
	// allocation and free that every new string output costs.
	template <typename t_CValue>
	void fg_FormatIntoReusedOutput(benchmark::State &_State, char const *_pFormat, t_CValue const &_Value)
	{
		// Declared outside the loop, so from the second iteration on f_GetStr writes into a string
		// that already has its block; the format object is still made anew in each iteration.
		CStr Text;
		for (auto _ : _State)
		{
			benchmark::DoNotOptimize(_Value);
			TCFormat<CStrTraits_CStr> Format(_pFormat);
			Format << _Value;
			Format.f_GetStr(Text);
			benchmark::DoNotOptimize(Text.f_GetStr());
		}
	}

	void BM_Int64_DvkReusedOutput(benchmark::State &_State)
	{
		fg_FormatIntoReusedOutput(_State, "{}", g_Value);
	}
	BENCHMARK(BM_Int64_DvkReusedOutput);

	void BM_HeapAllocFree(benchmark::State &_State)
	{
		for (auto _ : _State)
		{
			umint Size = 64;
			// 64 bytes, the size of the smallest string block named in the comment above the hex
			// variant.
			void *pBlock = NDvk::NMem::fg_Alloc(Size);
			benchmark::DoNotOptimize(pBlock);
			NDvk::NMem::fg_Free(pBlock);
		}
	}
	BENCHMARK(BM_HeapAllocFree);

	void BM_Hex_Dvk(benchmark::State &_State)
	{
		for (auto _ : _State)
		{
			benchmark::DoNotOptimize(g_Hex);
			// Set against "{:08x}" and "%08x": 0x2fa9c has five hex digits, so the zero fill to
			// width 8 gives "0002fa9c".
			CStr Text = fg_Format("{nfh,sf0,sj8}", g_Hex);
			benchmark::DoNotOptimize(Text.f_GetStr());
		}
	}
	BENCHMARK(BM_Hex_Dvk);

	// The hex item into a string that already has its block: the engine's own share, without the heap block that
	// every new string output needs (a string is never less than one 64-byte block).
	void BM_Hex_DvkReusedOutput(benchmark::State &_State)
	{
		fg_FormatIntoReusedOutput(_State, "{nfh,sf0,sj8}", g_Hex);
	}
	BENCHMARK(BM_Hex_DvkReusedOutput);

	void BM_Hex_Fmt(benchmark::State &_State)
	{
		for (auto _ : _State)
		{
			benchmark::DoNotOptimize(g_Hex);
			std::string Text = fmt::format("{:08x}", g_Hex);
			benchmark::DoNotOptimize(Text.data());
		}
	}
	BENCHMARK(BM_Hex_Fmt);

	void BM_Hex_Snprintf(benchmark::State &_State)
	{
		for (auto _ : _State)
		{
			benchmark::DoNotOptimize(g_Hex);
			char Buffer[32];
			// %x takes an unsigned argument, hence the cast.
			int Length = std::snprintf(Buffer, sizeof(Buffer), "%08x", unsigned(g_Hex));
			std::string Text(Buffer, size_t(Length));
			benchmark::DoNotOptimize(Text.data());
		}
	}
	BENCHMARK(BM_Hex_Snprintf);

	void BM_LogLine_Dvk(benchmark::State &_State)
	{
		// The message string is made once outside the loop, so only building the line is timed;
		// "Error" is five characters, so justifying it right to width 8 puts three spaces before
		// it.
		CStr Message = gc_Message;
		for (auto _ : _State)
		{
			benchmark::DoNotOptimize(g_pSource);
			CStr Text = fg_Format("({sj8}) : {}", g_pSource, Message);
			benchmark::DoNotOptimize(Text.f_GetStr());
		}
	}
	BENCHMARK(BM_LogLine_Dvk);

	void BM_LogLine_Fmt(benchmark::State &_State)
	{
		std::string Message = gc_Message;
		for (auto _ : _State)
		{
			benchmark::DoNotOptimize(g_pSource);
			std::string Text = fmt::format("({:>8}) : {}", g_pSource, Message);
			benchmark::DoNotOptimize(Text.data());
		}
	}
	BENCHMARK(BM_LogLine_Fmt);

	void BM_LogLine_Snprintf(benchmark::State &_State)
	{
		std::string Message = gc_Message;
		for (auto _ : _State)
		{
			benchmark::DoNotOptimize(g_pSource);
			char Buffer[160];
			int Length = std::snprintf(Buffer, sizeof(Buffer), "(%8s) : %s", g_pSource, Message.c_str());
			std::string Text(Buffer, size_t(Length));
			benchmark::DoNotOptimize(Text.data());
		}
	}
	BENCHMARK(BM_LogLine_Snprintf);

	// Doubles of every magnitude and sign, drawn once with a fixed seed so every run formats the same values.
	std::vector<double> const &fg_RandomDoubles()
	{
		// The lambda runs on the first call only, and every double benchmark then reads the same
		// 4096 values.
		static std::vector<double> const s_Values = []
			{
				std::vector<double> Values;
				std::mt19937_64 Random(20261212);
				std::uniform_real_distribution<double> Mantissa(1.0, 10.0);
				std::uniform_int_distribution<int> Exponent(-20, 20);
				for (int i = 0; i < 4096; ++i)
				{
					// A mantissa in [1, 10) times 10 to a power from -20 to 20 spreads magnitudes
					// from 1e-20 up to just below 1e21, and the next random bit picks the sign.
					double Value = Mantissa(Random) * std::pow(10.0, Exponent(Random));
					Values.push_back(Random() & 1 ? -Value : Value);
				}
				return Values;
			}()
		;
		return s_Values;
	}

	void BM_Double_Dvk(benchmark::State &_State)
	{
		auto const &Values = fg_RandomDoubles();
		size_t i = 0;
		for (auto _ : _State)
		{
			// 4096 is a power of two, so masking with 4095 cycles the index through all values:
			// index 4096 returns to 0.
			double const &Value = Values[i++ & 4095];
			CStr Text = fg_Format("{}", Value);
			benchmark::DoNotOptimize(Text.f_GetStr());
		}
	}
	BENCHMARK(BM_Double_Dvk);

	void BM_Double_DvkReusedOutput(benchmark::State &_State)
	{
		auto const &Values = fg_RandomDoubles();
		size_t i = 0;
		CStr Text;
		for (auto _ : _State)
		{
			TCFormat<CStrTraits_CStr> Format("{}");
			Format << Values[i++ & 4095];
			Format.f_GetStr(Text);
			benchmark::DoNotOptimize(Text.f_GetStr());
		}
	}
	BENCHMARK(BM_Double_DvkReusedOutput);

	void BM_Double_Fmt(benchmark::State &_State)
	{
		auto const &Values = fg_RandomDoubles();
		size_t i = 0;
		for (auto _ : _State)
		{
			// The peers print 15 significant digits with %.15g and {:.15g}, while the framework
			// side uses a plain "{}".
			std::string Text = fmt::format("{:.15g}", Values[i++ & 4095]);
			benchmark::DoNotOptimize(Text.data());
		}
	}
	BENCHMARK(BM_Double_Fmt);

	void BM_Double_Snprintf(benchmark::State &_State)
	{
		auto const &Values = fg_RandomDoubles();
		size_t i = 0;
		for (auto _ : _State)
		{
			char Buffer[64];
			int Length = std::snprintf(Buffer, sizeof(Buffer), "%.15g", Values[i++ & 4095]);
			std::string Text(Buffer, size_t(Length));
			benchmark::DoNotOptimize(Text.data());
		}
	}
	BENCHMARK(BM_Double_Snprintf);
}

int main(int _argc, char **_argv)
{
	// --held: the main thread holds a use of its heap for the run, as a framework thread does for its lifetime;
	// without it every allocation binds a heap for the call.
	bool bHeld = false;
	for (int i = 1; i < _argc; ++i)
	{
		// Only the first "--held" is handled: later arguments shift down by one and the count
		// drops, so benchmark::Initialize never sees the flag.
		if (std::string(_argv[i]) == "--held")
		{
			bHeld = true;
			for (int j = i; j + 1 < _argc; ++j)
				_argv[j] = _argv[j + 1];
			--_argc;
			break;
		}
	}
	// Made only when the flag is given, and lives until main returns, so the held use covers the
	// whole run.
	std::optional<NDvk::NMem::CMemManThreadUse> HeapUse;
	if (bHeld)
		HeapUse.emplace();
	benchmark::Initialize(&_argc, _argv);
	CTimeReporter Reporter;
	benchmark::RunSpecifiedBenchmarks(&Reporter);
	benchmark::Shutdown();

	struct CGoal
	{
		char const *m_pName;
		double m_MaxOfFmt;
		double m_MinOverSnprintf;
	};
	// Per benchmark group, m_MaxOfFmt is the ceiling on framework time over {fmt} time and
	// m_MinOverSnprintf the floor on the speed-up over snprintf; a zero means no goal is printed
	// for it.
	CGoal const Goals[] = {{"Int64", 1.0, 3.0}, {"Hex", 1.0, 0.0}, {"LogLine", 1.5, 0.0}, {"Double", 0.0, 2.0}};
	std::printf("\nratios (time of the framework / time of the peer; below 1 is faster):\n");
	for (auto const &Goal : Goals)
	{
		std::string Name = Goal.m_pName;
		auto &Times = Reporter.m_Times;
		// A group is skipped unless all three of its benchmarks ran, for example when a filter
		// chose only some of them.
		if (!Times.count("BM_" + Name + "_Dvk") || !Times.count("BM_" + Name + "_Fmt") || !Times.count("BM_" + Name + "_Snprintf"))
			continue;
		double Dvk = Times["BM_" + Name + "_Dvk"];
		// A ratio below 1 means the framework is faster: 20 against 25 gives 0.80.
		double OfFmt = Dvk / Times["BM_" + Name + "_Fmt"];
		double OfSnprintf = Dvk / Times["BM_" + Name + "_Snprintf"];
		auto &CpuTimes = Reporter.m_CpuTimes;
		double CpuDvk = CpuTimes["BM_" + Name + "_Dvk"];
		std::printf("  %-8s vs {fmt}: %.2fx (CPU time %.2fx)", Goal.m_pName, OfFmt, CpuDvk / CpuTimes["BM_" + Name + "_Fmt"]);
		if (Goal.m_MaxOfFmt > 0)
			std::printf(" (goal <= %.1fx)", Goal.m_MaxOfFmt);
		// The speed-up is the inverse ratio, and the CPU figure is snprintf over framework, so
		// both read as how many times faster: 0.25 prints as 4.0x.
		std::printf
			(
				"   vs snprintf: %.2fx (%.1fx faster; CPU time %.1fx)"
				, OfSnprintf
				, 1.0 / OfSnprintf
				, CpuTimes["BM_" + Name + "_Snprintf"] / CpuDvk
			)
		;
		if (Goal.m_MinOverSnprintf > 0)
			std::printf(" (goal >= %.0fx faster)", Goal.m_MinOverSnprintf);
		std::printf("\n");
	}
	auto &Times = Reporter.m_Times;
	// Each reference line is printed only when the benchmarks it divides ran.
	if (Times.count("BM_Int64_DvkReusedOutput") && Times.count("BM_Int64_Fmt") && Times.count("BM_HeapAllocFree"))
	{
		std::printf
			(
				"  Int64 into a string that has its block: %.2fx of {fmt}; one heap allocation and free: %.1f ns\n"
				, Times["BM_Int64_DvkReusedOutput"] / Times["BM_Int64_Fmt"]
				, Times["BM_HeapAllocFree"]
			)
		;
	}
	if (Times.count("BM_Hex_DvkReusedOutput") && Times.count("BM_Hex_Fmt"))
	{
		std::printf
			(
				"  Hex into a string that has its block: %.2fx of {fmt}\n"
				, Times["BM_Hex_DvkReusedOutput"] / Times["BM_Hex_Fmt"]
			)
		;
	}
	if (Times.count("BM_Double_DvkReusedOutput") && Times.count("BM_Double_Fmt") && Times.count("BM_Double_Snprintf"))
	{
		std::printf
			(
				"  Double into a string that has its block: %.2fx of {fmt}, %.1fx faster than snprintf\n"
				, Times["BM_Double_DvkReusedOutput"] / Times["BM_Double_Fmt"]
				, Times["BM_Double_Snprintf"] / Times["BM_Double_DvkReusedOutput"]
			)
		;
	}
	return 0;
}
