// The framework string against std::string: copies (shared block versus deep copy), appends one character or a
// short text at a time, assignment from a text and the length of a text written through a raw buffer. After the run
// the ratios to std::string are printed.
#include "dravinkel/string/source/Str.h"

#include "bench/TimeReporter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

using NDvk::NStr::CStr;

namespace
{
	// One fixed text shared by every case. Its sizeof counts the terminating NUL.
	char const gc_Text[] = "A text of a typical length for a message or a file name: C:/Data/Backups/2026-12-12";

	void BM_Copy_CStr(benchmark::State &_State)
	{
		CStr Source(gc_Text);
		for (auto _ : _State)
		{
			CStr Copy(Source);
			// Reading the pointer keeps the copy from being removed as unused.
			benchmark::DoNotOptimize(Copy.f_GetStr());
		}
	}
	BENCHMARK(BM_Copy_CStr);

	void BM_Copy_StdString(benchmark::State &_State)
	{
		std::string Source(gc_Text);
		for (auto _ : _State)
		{
			std::string Copy(Source);
			benchmark::DoNotOptimize(Copy.data());
		}
	}
	BENCHMARK(BM_Copy_StdString);

	void BM_AppendChar_CStr(benchmark::State &_State)
	{
		for (auto _ : _State)
		{
			CStr Text;
			// 1000 one-character appends starting from empty, so every reallocation along the way
			// is timed.
			for (int i = 0; i < 1000; ++i)
				Text.f_AddStr("x", 1);
			benchmark::DoNotOptimize(Text.f_GetStr());
		}
	}
	BENCHMARK(BM_AppendChar_CStr);

	void BM_AppendChar_StdString(benchmark::State &_State)
	{
		for (auto _ : _State)
		{
			std::string Text;
			for (int i = 0; i < 1000; ++i)
				Text.append("x", 1);
			benchmark::DoNotOptimize(Text.data());
		}
	}
	BENCHMARK(BM_AppendChar_StdString);

	void BM_AppendText_CStr(benchmark::State &_State)
	{
		for (auto _ : _State)
		{
			CStr Text;
			for (int i = 0; i < 100; ++i)
				Text.f_AddStr(gc_Text);
			benchmark::DoNotOptimize(Text.f_GetStr());
		}
	}
	BENCHMARK(BM_AppendText_CStr);

	void BM_AppendText_StdString(benchmark::State &_State)
	{
		for (auto _ : _State)
		{
			std::string Text;
			char const *pText = gc_Text;
			for (int i = 0; i < 100; ++i)
			{
				// Hides the pointer's value from the optimizer, so the length of the constant text
				// cannot be folded in at compile time.
				benchmark::DoNotOptimize(pText);
				Text.append(pText);
			}
			benchmark::DoNotOptimize(Text.data());
		}
	}
	BENCHMARK(BM_AppendText_StdString);

	void BM_Assign_CStr(benchmark::State &_State)
	{
		// Text outlives the loop, so every assignment after the first overwrites a string that
		// already holds the same text.
		CStr Text;
		for (auto _ : _State)
		{
			Text = gc_Text;
			benchmark::DoNotOptimize(Text.f_GetStr());
		}
	}
	BENCHMARK(BM_Assign_CStr);

	void BM_Assign_StdString(benchmark::State &_State)
	{
		std::string Text;
		char const *pText = gc_Text;
		for (auto _ : _State)
		{
			benchmark::DoNotOptimize(pText);
			Text = pText;
			benchmark::DoNotOptimize(Text.data());
		}
	}
	BENCHMARK(BM_Assign_StdString);

	void BM_WriteBufferThenLength_CStr(benchmark::State &_State)
	{
		CStr Text;
		for (auto _ : _State)
		{
			// The buffer is sized to include the NUL and the memcpy copies it too. The timed part
			// ends with a length query on text written behind the string's back. There is no
			// std::string peer, so no ratio row exists for it.
			char *pBuffer = Text.f_GetWriteBuffer(sizeof(gc_Text));
			std::memcpy(pBuffer, gc_Text, sizeof(gc_Text));
			benchmark::DoNotOptimize(Text.f_GetLen());
		}
	}
	BENCHMARK(BM_WriteBufferThenLength_CStr);
}

int main(int _argc, char **_argv)
{
	// Each row pairs BM_<row>_CStr with BM_<row>_StdString. AppendChar and Assign carry goals of
	// 1.5 and 1.2; 0.0 means no goal.
	return fg_RunAndPrintRatios
		(
			_argc
			, _argv
			, "BM_"
			, "_CStr"
			, "_StdString"
			, "std::string"
			, {{"Copy", 0.0}, {"AppendChar", 1.5}, {"AppendText", 0.0}, {"Assign", 1.2}}
		)
	;
}
