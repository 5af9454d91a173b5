// Vectors, sorting and function objects against their standard-library peers in the same run: appending a million
// 32-bit values, appending strings, sorting 100000 strings and calling a small function object.
#include "dravinkel/container/source/Sort.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/function/source/Function.h"
#include "dravinkel/string/source/Str.h"

#include "bench/TimeReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
	constexpr int gc_Appends = 1000000;
	constexpr int gc_Strings = 100000;

	// Built once: 100,000 strings from seed 7, each 4 to 23 lowercase letters. Both sort benches
	// read this same list, so they sort identical input.
	std::vector<std::string> const &fg_Texts()
	{
		static std::vector<std::string> Texts = []
		{
			std::vector<std::string> Result;
			std::mt19937 Random(7);
			for (int i = 0; i < gc_Strings; ++i)
			{
				std::string Text;
				int Length = 4 + int(Random() % 20);
				for (int j = 0; j < Length; ++j)
					Text.push_back(char('a' + Random() % 26));
				Result.push_back(Text);
			}
			return Result;
		}();
		return Texts;
	}

	void fg_BenchDvkAppend(benchmark::State &_State)
	{
		for (auto _ : _State)
		{
			// A fresh vector each iteration with no reserve, so every growth step is timed.
			NDvk::NContainer::TCVector<unsigned long> Vector;
			for (int i = 0; i < gc_Appends; ++i)
				Vector.f_Insert(static_cast<unsigned long>(i));
			benchmark::DoNotOptimize(Vector.f_GetArray());
		}
		_State.SetItemsProcessed(std::int64_t(_State.iterations()) * gc_Appends);
	}

	void fg_BenchStdAppend(benchmark::State &_State)
	{
		for (auto _ : _State)
		{
			std::vector<unsigned long> Vector;
			for (int i = 0; i < gc_Appends; ++i)
				Vector.push_back(static_cast<unsigned long>(i));
			benchmark::DoNotOptimize(Vector.data());
		}
		_State.SetItemsProcessed(std::int64_t(_State.iterations()) * gc_Appends);
	}

	void fg_BenchDvkAppendStrings(benchmark::State &_State)
	{
		// One text inserted 100,000 times, so each element is a copy of the same string.
		NDvk::NStr::CStr Text("a string that is shared");
		for (auto _ : _State)
		{
			NDvk::NContainer::TCVector<NDvk::NStr::CStr> Vector;
			for (int i = 0; i < gc_Strings; ++i)
				Vector.f_Insert(Text);
			benchmark::DoNotOptimize(Vector.f_GetArray());
		}
		_State.SetItemsProcessed(std::int64_t(_State.iterations()) * gc_Strings);
	}

	void fg_BenchStdAppendStrings(benchmark::State &_State)
	{
		std::string Text("a string that is shared");
		for (auto _ : _State)
		{
			std::vector<std::string> Vector;
			for (int i = 0; i < gc_Strings; ++i)
				Vector.push_back(Text);
			benchmark::DoNotOptimize(Vector.data());
		}
		_State.SetItemsProcessed(std::int64_t(_State.iterations()) * gc_Strings);
	}

	void fg_BenchDvkSortStrings(benchmark::State &_State)
	{
		// The CStr copy of the texts is made once, outside timing.
		NDvk::NContainer::TCVector<NDvk::NStr::CStr> Source;
		for (auto &Text : fg_Texts())
			Source.f_Insert(NDvk::NStr::CStr(Text.c_str()));
		for (auto _ : _State)
		{
			// Sorting works in place, so each pass needs an unsorted copy. The copy is made with
			// timing paused, so only the sort is measured.
			_State.PauseTiming();
			auto Vector = Source;
			_State.ResumeTiming();
			NDvk::NContainer::fg_Sort(Vector);
			benchmark::DoNotOptimize(Vector.f_GetArray());
		}
		_State.SetItemsProcessed(std::int64_t(_State.iterations()) * gc_Strings);
	}

	void fg_BenchStdSortStrings(benchmark::State &_State)
	{
		for (auto _ : _State)
		{
			_State.PauseTiming();
			// Copies the shared list with timing paused, like the Dvk side, so both sides measure
			// the same work.
			auto Vector = fg_Texts();
			_State.ResumeTiming();
			std::sort(Vector.begin(), Vector.end());
			benchmark::DoNotOptimize(Vector.data());
		}
		_State.SetItemsProcessed(std::int64_t(_State.iterations()) * gc_Strings);
	}

	template <typename t_CFunction>
	void fg_BenchCall(benchmark::State &_State)
	{
		int Base = 3;
		// The same capturing lambda goes into either wrapper, so both store an identical target.
		t_CFunction Function = [&Base](int _Value) { return _Value + Base; };
		// Makes the wrapper opaque to the optimizer, so each call goes through it instead of being
		// folded away.
		benchmark::DoNotOptimize(Function);
		int Sum = 0;
		for (auto _ : _State)
		{
			for (int i = 0; i < 1000; ++i)
				Sum += Function(i);
			benchmark::DoNotOptimize(Sum);
		}
		// 1000 calls per iteration, counted as items.
		_State.SetItemsProcessed(std::int64_t(_State.iterations()) * 1000);
	}
}

BENCHMARK(fg_BenchDvkAppend)->Name("Vector/Append/Dvk")->Unit(benchmark::kMillisecond);
BENCHMARK(fg_BenchStdAppend)->Name("Vector/Append/std")->Unit(benchmark::kMillisecond);
BENCHMARK(fg_BenchDvkAppendStrings)->Name("Vector/AppendStrings/Dvk")->Unit(benchmark::kMillisecond);
BENCHMARK(fg_BenchStdAppendStrings)->Name("Vector/AppendStrings/std")->Unit(benchmark::kMillisecond);
BENCHMARK(fg_BenchDvkSortStrings)->Name("Sort/Strings/Dvk")->Unit(benchmark::kMillisecond);
BENCHMARK(fg_BenchStdSortStrings)->Name("Sort/Strings/std")->Unit(benchmark::kMillisecond);
// One template, instantiated once for each wrapper type and named Function/Call/Dvk and
// Function/Call/std.
BENCHMARK(fg_BenchCall<NDvk::NFunction::TCFunction<int (int)>>)->Name("Function/Call/Dvk");
BENCHMARK(fg_BenchCall<std::function<int (int)>>)->Name("Function/Call/std");

int main(int _argc, char **_argv)
{
	// With an empty prefix, row "Vector/Append" pairs "Vector/Append/Dvk" with
	// "Vector/Append/std". Only that row has a goal (1.5).
	return fg_RunAndPrintRatios
		(
			_argc
			, _argv
			, ""
			, "/Dvk"
			, "/std"
			, "the standard library"
			, {{"Vector/Append", 1.5}, {"Vector/AppendStrings", 0.0}, {"Sort/Strings", 0.0}, {"Function/Call", 0.0}}
		)
	;
}
