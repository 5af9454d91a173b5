// Hot paths of the string operations against std::string doing the same work in the same run: replacing every
// separator of a 1 MiB text (growing and shrinking), upper-casing it, and trimming copies of a shared text.
#include "dravinkel/string/source/Str.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace
{
	using namespace NDvk::NStr;

	// Built once, on the first call. "field,value," (12 bytes) repeats until the size reaches 1
	// MiB: 87,382 repeats give 1,048,584 bytes.
	std::string const &fg_Text()
	{
		static std::string Text = []
		{
			std::string Result;
			while (Result.size() < (1 << 20))
				Result += "field,value,";
			return Result;
		}();
		return Text;
	}

	// The usual std::string loop: find, replace in place, continue after the replacement.
	void fg_StdReplaceAll(std::string &_Text, std::string const &_Find, std::string const &_Replacement)
	{
		// The next search starts after the inserted text, so a replacement that contains the
		// pattern is not matched again. For example, "a,b" becomes "a, b", and the search resumes
		// at 1+2=3. Each replace moves the tail, so the cost grows with the number of matches
		// times the text's length.
		for (size_t Pos = _Text.find(_Find); Pos != std::string::npos; Pos = _Text.find(_Find, Pos + _Replacement.size()))
			_Text.replace(Pos, _Find.size(), _Replacement);
	}

	void fg_BenchDvkReplaceGrow(benchmark::State &_State)
	{
		// The source is built once outside the loop; each iteration works on a fresh copy of it.
		CStr const Source = fg_Text().c_str();
		for (auto _ : _State)
		{
			CStr Text = Source;
			// All 174,764 commas gain a space, so the text grows from 1,048,584 to 1,223,348
			// bytes.
			Text.f_Replace(",", ", ");
			benchmark::DoNotOptimize(Text.f_GetStr());
		}
		// Counts the source size, not the size of the result.
		_State.SetBytesProcessed(_State.iterations() * mint(fg_Text().size()));
	}

	void fg_BenchStdReplaceGrow(benchmark::State &_State)
	{
		for (auto _ : _State)
		{
			std::string Text = fg_Text();
			fg_StdReplaceAll(Text, ",", ", ");
			benchmark::DoNotOptimize(Text.data());
		}
		_State.SetBytesProcessed(_State.iterations() * mint(fg_Text().size()));
	}

	void fg_BenchDvkReplaceShrink(benchmark::State &_State)
	{
		CStr const Source = fg_Text().c_str();
		for (auto _ : _State)
		{
			CStr Text = Source;
			// Each of the 87,382 "value" words shrinks by 4 bytes, giving 699,056 bytes.
			Text.f_Replace("value", "v");
			benchmark::DoNotOptimize(Text.f_GetStr());
		}
		_State.SetBytesProcessed(_State.iterations() * mint(fg_Text().size()));
	}

	void fg_BenchStdReplaceShrink(benchmark::State &_State)
	{
		for (auto _ : _State)
		{
			std::string Text = fg_Text();
			fg_StdReplaceAll(Text, "value", "v");
			benchmark::DoNotOptimize(Text.data());
		}
		_State.SetBytesProcessed(_State.iterations() * mint(fg_Text().size()));
	}

	void fg_BenchDvkUpperCase(benchmark::State &_State)
	{
		CStr const Source = fg_Text().c_str();
		for (auto _ : _State)
		{
			CStr Upper = Source.f_UpperCase();
			benchmark::DoNotOptimize(Upper.f_GetStr());
		}
		_State.SetBytesProcessed(_State.iterations() * mint(fg_Text().size()));
	}

	void fg_BenchStdUpperCaseAscii(benchmark::State &_State)
	{
		for (auto _ : _State)
		{
			std::string Upper = fg_Text();
			// Only 'a' to 'z' move down by 0x20; every other byte stays as it is. The text is all
			// ASCII, so both sides produce the same result.
			std::transform(Upper.begin(), Upper.end(), Upper.begin(), [](char _Char) { return _Char >= 'a' && _Char <= 'z' ? char(_Char - 0x20) : _Char; });
			benchmark::DoNotOptimize(Upper.data());
		}
		_State.SetBytesProcessed(_State.iterations() * mint(fg_Text().size()));
	}

	void fg_BenchDvkTrimmedCopy(benchmark::State &_State)
	{
		// Two leading spaces and a trailing " \r\n". Only the right end is trimmed, so the leading
		// spaces stay.
		CStr const Source = "  a settings value with spaces around it \r\n";
		for (auto _ : _State)
		{
			CStr Trimmed = Source.f_GetTrimmedRight();
			benchmark::DoNotOptimize(Trimmed.f_GetStr());
		}
	}

	void fg_BenchStdTrimmedCopy(benchmark::State &_State)
	{
		std::string const Source = "  a settings value with spaces around it \r\n";
		for (auto _ : _State)
		{
			// Adding 1 turns the last kept index into a length. For an all-blank text, npos + 1
			// wraps to 0, which gives an empty copy.
			std::string Trimmed = Source.substr(0, Source.find_last_not_of(" \b\t\n\r") + 1);
			benchmark::DoNotOptimize(Trimmed.data());
		}
	}
}

// The names pair each case as Case/Dvk and Case/std::string. This program prints no ratios.
BENCHMARK(fg_BenchDvkReplaceGrow)->Name("ReplaceGrow/Dvk")->Unit(benchmark::kMillisecond);
BENCHMARK(fg_BenchStdReplaceGrow)->Name("ReplaceGrow/std::string")->Unit(benchmark::kMillisecond);
BENCHMARK(fg_BenchDvkReplaceShrink)->Name("ReplaceShrink/Dvk")->Unit(benchmark::kMillisecond);
BENCHMARK(fg_BenchStdReplaceShrink)->Name("ReplaceShrink/std::string")->Unit(benchmark::kMillisecond);
BENCHMARK(fg_BenchDvkUpperCase)->Name("UpperCase/Dvk")->Unit(benchmark::kMillisecond);
BENCHMARK(fg_BenchStdUpperCaseAscii)->Name("UpperCase/std::string ASCII")->Unit(benchmark::kMillisecond);
BENCHMARK(fg_BenchDvkTrimmedCopy)->Name("TrimmedCopy/Dvk");
BENCHMARK(fg_BenchStdTrimmedCopy)->Name("TrimmedCopy/std::string");

BENCHMARK_MAIN();
