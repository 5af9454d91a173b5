// Conversions between UTF-8 and UTF-16 strings against the system's MultiByteToWideChar and WideCharToMultiByte
// into a std::wstring / std::string: a 60-byte ASCII path (the common case at every Windows call) and 1 KiB of
// mixed text (ASCII, Latin-1 letters, a currency sign and an emoji).
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/string/source/Str.h"

#include <benchmark/benchmark.h>

#include <windows.h>

#include <string>

using namespace NDvk::NStr;

namespace
{
	std::string const gc_Path = "C:/Data/Server/Databases/Production/Transaction/Log/Main.log";
	// Appends whole copies of the sentence until the text reaches 1024 bytes, so it ends at or
	// just above 1 KiB and never cuts a multi-byte sequence at its end.
	std::string fg_Mixed()
	{
		std::string Text;
		while (Text.size() < 1024)
			Text += "Gr\xC3\xBC\xC3\x9F" "e, 12 \xE2\x82\xAC for caf\xC3\xA9 \xF0\x9F\x98\x80 and more plain words. ";
		return Text;
	}
	// Built during static initialization, before main and any benchmark run, so making the text is
	// never timed.
	std::string const gc_Mixed = fg_Mixed();

	void fg_ToWideDvk(benchmark::State &_State, std::string const &_Source)
	{
		// The UTF-8 source is built once outside the loop, so each iteration times only the
		// construction of a new wide string from it, including any block that construction takes.
		CStr Source(_Source.c_str());
		for (auto _ : _State)
		{
			CWStr Wide(Source);
			benchmark::DoNotOptimize(Wide.f_GetStr());
		}
		// All four benchmarks count the UTF-8 source size, in both directions, so their byte rates
		// share one base even though the UTF-16 form is a different size.
		_State.SetBytesProcessed(_State.iterations() * mint(_Source.size()));
	}

	void fg_ToWideSystem(benchmark::State &_State, std::string const &_Source)
	{
		for (auto _ : _State)
		{
			// Two passes: with a null output the call returns the number of UTF-16 units needed,
			// and the second call fills a string of exactly that size; passing the length
			// explicitly keeps the terminator out of the count.
			int Needed = MultiByteToWideChar(CP_UTF8, 0, _Source.data(), int(_Source.size()), nullptr, 0);
			std::wstring Wide(Needed, L'\0');
			MultiByteToWideChar(CP_UTF8, 0, _Source.data(), int(_Source.size()), Wide.data(), Needed);
			benchmark::DoNotOptimize(Wide.data());
		}
		_State.SetBytesProcessed(_State.iterations() * mint(_Source.size()));
	}

	void fg_ToUTF8Dvk(benchmark::State &_State, std::string const &_Source)
	{
		// The wide input is made by converting the UTF-8 source once before timing, so both UTF-16
		// to UTF-8 benchmarks start from the same text.
		CWStr Wide(CStr(_Source.c_str()));
		for (auto _ : _State)
		{
			CStr Text(Wide);
			benchmark::DoNotOptimize(Text.f_GetStr());
		}
		_State.SetBytesProcessed(_State.iterations() * mint(_Source.size()));
	}

	void fg_ToUTF8System(benchmark::State &_State, std::string const &_Source)
	{
		CWStr Wide(CStr(_Source.c_str()));
		// The length in UTF-16 code units, taken once so the timed calls do not measure it.
		int nUnits = int(Wide.f_GetLen());
		for (auto _ : _State)
		{
			int Needed = WideCharToMultiByte(CP_UTF8, 0, Wide.f_GetStr(), nUnits, nullptr, 0, nullptr, nullptr);
			std::string Text(Needed, '\0');
			WideCharToMultiByte(CP_UTF8, 0, Wide.f_GetStr(), nUnits, Text.data(), Needed, nullptr, nullptr);
			benchmark::DoNotOptimize(Text.data());
		}
		_State.SetBytesProcessed(_State.iterations() * mint(_Source.size()));
	}

	// Each function is registered with the name suffix and the string bound as its extra argument,
	// framework and system side by side for each input.
	BENCHMARK_CAPTURE(fg_ToWideDvk, Path, gc_Path);
	BENCHMARK_CAPTURE(fg_ToWideSystem, Path, gc_Path);
	BENCHMARK_CAPTURE(fg_ToWideDvk, Mixed, gc_Mixed);
	BENCHMARK_CAPTURE(fg_ToWideSystem, Mixed, gc_Mixed);
	BENCHMARK_CAPTURE(fg_ToUTF8Dvk, Path, gc_Path);
	BENCHMARK_CAPTURE(fg_ToUTF8System, Path, gc_Path);
	BENCHMARK_CAPTURE(fg_ToUTF8Dvk, Mixed, gc_Mixed);
	BENCHMARK_CAPTURE(fg_ToUTF8System, Mixed, gc_Mixed);
}

BENCHMARK_MAIN();
