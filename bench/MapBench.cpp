// The string-keyed ordered map against std::map<std::string, int> in the same run: 10^6 inserts into a new map,
// then 10^6 finds in another order. Keys are random identifier texts of 16 to 40 characters (names and paths as the
// system keys its maps by), built once before timing; both maps copy them in (a string copy shares its text). The
// finds use texts made separately from the stored ones, as a lookup of parsed or received text would. Prints the
// ratios at the end.
#include "dravinkel/container/source/Map.h"
#include "dravinkel/string/source/Str.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
	constexpr size_t gc_Count = 1000000;

	struct CKeys
	{
		std::vector<std::string> m_Std;
		std::vector<NDvk::NStr::CStr> m_Dvk;
		std::vector<NDvk::NStr::CStr> m_DvkLookup; // the same texts in blocks of their own
		std::vector<std::string> m_StdLookup;
		std::vector<size_t> m_FindOrder;
	};

	CKeys const &fg_Keys()
	{
		static CKeys Keys = []
		{
			CKeys Result;
			std::mt19937_64 Random(42);
			char const c_Alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_/";
			std::map<std::string, int> Unique;
			while (Result.m_Std.size() < gc_Count)
			{
				size_t Length = 16 + Random() % 25;
				std::string Key;
				for (size_t i = 0; i < Length; ++i)
					Key += c_Alphabet[Random() % (sizeof(c_Alphabet) - 1)];
				if (!Unique.emplace(Key, 0).second)
					continue;
				Result.m_Std.push_back(Key);
				Result.m_Dvk.push_back(NDvk::NStr::CStr(Key.c_str()));
			}
			for (auto const &Key : Result.m_Std)
			{
				Result.m_StdLookup.push_back(Key);
				Result.m_DvkLookup.push_back(NDvk::NStr::CStr(Key.c_str()));
			}
			Result.m_FindOrder.resize(gc_Count);
			for (size_t i = 0; i < gc_Count; ++i)
				Result.m_FindOrder[i] = i;
			std::shuffle(Result.m_FindOrder.begin(), Result.m_FindOrder.end(), Random);
			return Result;
		}();
		return Keys;
	}

	void fg_BenchDvkInsert(benchmark::State &_State)
	{
		auto const &Keys = fg_Keys();
		for (auto _ : _State)
		{
			auto *pMap = new NDvk::NContainer::TCMap<NDvk::NStr::CStr, int>;
			for (size_t i = 0; i < gc_Count; ++i)
				(*pMap)[Keys.m_Dvk[i]] = int(i);
			benchmark::DoNotOptimize(pMap);
			_State.PauseTiming();
			delete pMap;
			_State.ResumeTiming();
		}
		_State.SetItemsProcessed(std::int64_t(_State.iterations()) * gc_Count);
	}

	void fg_BenchStdInsert(benchmark::State &_State)
	{
		auto const &Keys = fg_Keys();
		for (auto _ : _State)
		{
			auto *pMap = new std::map<std::string, int>;
			for (size_t i = 0; i < gc_Count; ++i)
				(*pMap)[Keys.m_Std[i]] = int(i);
			benchmark::DoNotOptimize(pMap);
			_State.PauseTiming();
			delete pMap;
			_State.ResumeTiming();
		}
		_State.SetItemsProcessed(std::int64_t(_State.iterations()) * gc_Count);
	}

	void fg_BenchDvkFind(benchmark::State &_State)
	{
		auto const &Keys = fg_Keys();
		NDvk::NContainer::TCMap<NDvk::NStr::CStr, int> Map;
		for (size_t i = 0; i < gc_Count; ++i)
			Map[Keys.m_Dvk[i]] = int(i);
		for (auto _ : _State)
		{
			std::int64_t Sum = 0;
			for (size_t i : Keys.m_FindOrder)
				Sum += *Map.f_FindEqual(Keys.m_DvkLookup[i]);
			benchmark::DoNotOptimize(Sum);
		}
		_State.SetItemsProcessed(std::int64_t(_State.iterations()) * gc_Count);
	}

	void fg_BenchStdFind(benchmark::State &_State)
	{
		auto const &Keys = fg_Keys();
		std::map<std::string, int> Map;
		for (size_t i = 0; i < gc_Count; ++i)
			Map[Keys.m_Std[i]] = int(i);
		for (auto _ : _State)
		{
			std::int64_t Sum = 0;
			for (size_t i : Keys.m_FindOrder)
				Sum += Map.find(Keys.m_StdLookup[i])->second;
			benchmark::DoNotOptimize(Sum);
		}
		_State.SetItemsProcessed(std::int64_t(_State.iterations()) * gc_Count);
	}

	BENCHMARK(fg_BenchDvkInsert)->Name("MapInsert/Dvk")->Unit(benchmark::kMillisecond)->MinTime(2.0);
	BENCHMARK(fg_BenchStdInsert)->Name("MapInsert/Std")->Unit(benchmark::kMillisecond)->MinTime(2.0);
	BENCHMARK(fg_BenchDvkFind)->Name("MapFind/Dvk")->Unit(benchmark::kMillisecond)->MinTime(2.0);
	BENCHMARK(fg_BenchStdFind)->Name("MapFind/Std")->Unit(benchmark::kMillisecond)->MinTime(2.0);

	// Console output as usual, and the time per operation of each run kept for the ratios.
	class CRatioReporter : public benchmark::ConsoleReporter
	{
	public:
		void ReportRuns(std::vector<Run> const &_Runs) override
		{
			ConsoleReporter::ReportRuns(_Runs);
			for (auto const &Run : _Runs)
			{
				auto iCounter = Run.counters.find("items_per_second");
				if (iCounter != Run.counters.end() && iCounter->second.value > 0)
					m_SecondsPerItem[Run.run_name.function_name] = 1.0 / iCounter->second.value;
			}
		}

		std::map<std::string, double> m_SecondsPerItem;
	};
}

int main(int _nArgs, char **_pArgs)
{
	benchmark::Initialize(&_nArgs, _pArgs);
	fg_Keys();
	CRatioReporter Reporter;
	benchmark::RunSpecifiedBenchmarks(&Reporter);
	auto &Time = Reporter.m_SecondsPerItem;
	auto fHave = [&](char const *_pName) { return Time.count(_pName) != 0; };
	if (fHave("MapInsert/Dvk") && fHave("MapInsert/Std"))
		std::printf("Map insert speed ratio (framework / std::map): %.3f\n", Time["MapInsert/Std"] / Time["MapInsert/Dvk"]);
	if (fHave("MapFind/Dvk") && fHave("MapFind/Std"))
		std::printf("Map find speed ratio (framework / std::map): %.3f\n", Time["MapFind/Std"] / Time["MapFind/Dvk"]);
	if (fHave("MapInsert/Dvk") && fHave("MapInsert/Std") && fHave("MapFind/Dvk") && fHave("MapFind/Std"))
	{
		std::printf("Map insert + find speed ratio (framework / std::map): %.3f (goal >= 1.3)\n",
			(Time["MapInsert/Std"] + Time["MapFind/Std"]) / (Time["MapInsert/Dvk"] + Time["MapFind/Dvk"]));
	}
	benchmark::Shutdown();
	return 0;
}
