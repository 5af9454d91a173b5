// The cached file object against the system calls it saves and against the C runtime's buffered stream, in the
// same run: 8 MB read and written in 16-byte records (the size of the small fields binary readers fetch) and read in
// scattered 64-byte records. Files live in the temporary folder and are removed at the end.
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/WindowsPath.h"
#include "dravinkel/core/source/platform/PlatformText.h"

#include <benchmark/benchmark.h>

#include <windows.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{
	// 8 MiB is a multiple of 16, so the record loops read or write exactly 524288 whole records
	// with no partial last record.
	constexpr mint gc_FileSize = 8 << 20;
	constexpr mint gc_Record = 16;

	// Keeps the file path in two forms: the wide Windows path for the system and C runtime calls,
	// and the normalized framework path for the file object.
	struct CFiles
	{
		std::wstring m_Windows;
		NDvk::NStr::CStr m_Path;
		std::vector<mint> m_Scattered;

		CFiles()
		{
			wchar_t Temp[MAX_PATH];
			GetTempPathW(MAX_PATH, Temp);
			m_Windows = std::wstring(Temp) + L"DvkFileBench.bin";
			m_Path = NDvk::NFile::fg_NormalizePath<NDvk::NStr::CStr>(NDvk::NStr::CWStr(m_Windows.c_str()));
			std::vector<char> Data(gc_FileSize);
			// A fixed seed gives the same file content and the same scattered offsets on every
			// run.
			std::mt19937 Random(7);
			for (char &Byte : Data)
				Byte = char(Random());
			NDvk::NFile::CFile::fs_WriteFile(Data.data(), gc_FileSize, m_Path);
			// Nearby records, as a reader following offsets inside one structure does.
			mint Position = 0;
			for (int i = 0; i < 100000; ++i)
			{
				// Each step moves 0 to 8191 bytes forward and wraps modulo the file size less 64,
				// so every 64-byte read fits in the file; for example 8388500 + 100 = 8388600
				// wraps to 56, since 8388608 - 64 = 8388544.
				Position = (Position + mint(Random() % 8192)) % (gc_FileSize - 64);
				m_Scattered.push_back(Position);
			}
		}
		~CFiles()
		{
			DeleteFileW(m_Windows.c_str());
			DeleteFileW((m_Windows + L".out").c_str());
		}
	};

	// A function-local static, so the file is made on the first call and both files are deleted
	// when the program exits.
	CFiles &fg_Files()
	{
		static CFiles Files;
		return Files;
	}

	void BM_Read_CFile(benchmark::State &_State)
	{
		char Record[gc_Record];
		for (auto _ : _State)
		{
			// The file object is opened anew in each iteration, so the opening cost is part of
			// every timed pass.
			NDvk::NFile::CFile File;
			File.f_Open(fg_Files().m_Path, 0x1184);
			for (mint Position = 0; Position < gc_FileSize; Position += gc_Record)
				File.f_Read(Record, gc_Record);
			benchmark::DoNotOptimize(Record);
		}
		_State.SetBytesProcessed(_State.iterations() * gc_FileSize);
	}

	// One ReadFile per 16-byte record, a system call each; registered with one iteration, so its
	// figure comes from a single pass over the file.
	void BM_Read_ReadFile(benchmark::State &_State)
	{
		char Record[gc_Record];
		for (auto _ : _State)
		{
			HANDLE hFile = CreateFileW(fg_Files().m_Windows.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
			DWORD Read;
			for (mint Position = 0; Position < gc_FileSize; Position += gc_Record)
				ReadFile(hFile, Record, gc_Record, &Read, nullptr);
			CloseHandle(hFile);
			benchmark::DoNotOptimize(Record);
		}
		_State.SetBytesProcessed(_State.iterations() * gc_FileSize);
	}

	// fread serves the 16-byte records from the C runtime's own buffer, refilling it from the file
	// as it empties.
	void BM_Read_Stdio(benchmark::State &_State)
	{
		char Record[gc_Record];
		for (auto _ : _State)
		{
			FILE *pFile = _wfopen(fg_Files().m_Windows.c_str(), L"rb");
			for (mint Position = 0; Position < gc_FileSize; Position += gc_Record)
				fread(Record, 1, gc_Record, pFile);
			fclose(pFile);
			benchmark::DoNotOptimize(Record);
		}
		_State.SetBytesProcessed(_State.iterations() * gc_FileSize);
	}

	// Counts reads rather than bytes: 100000 seeks and 64-byte reads per iteration.
	void BM_Scattered_CFile(benchmark::State &_State)
	{
		char Record[64];
		for (auto _ : _State)
		{
			NDvk::NFile::CFile File;
			File.f_Open(fg_Files().m_Path, 0x1184);
			for (mint Position : fg_Files().m_Scattered)
			{
				File.f_SetPosition(Position);
				File.f_Read(Record, 64);
			}
			benchmark::DoNotOptimize(Record);
		}
		_State.SetItemsProcessed(_State.iterations() * mint(fg_Files().m_Scattered.size()));
	}

	void BM_Scattered_Stdio(benchmark::State &_State)
	{
		char Record[64];
		for (auto _ : _State)
		{
			FILE *pFile = _wfopen(fg_Files().m_Windows.c_str(), L"rb");
			for (mint Position : fg_Files().m_Scattered)
			{
				// The 64-bit seek, so offsets are not limited to a long.
				_fseeki64(pFile, Position, SEEK_SET);
				fread(Record, 1, 64, pFile);
			}
			fclose(pFile);
			benchmark::DoNotOptimize(Record);
		}
		_State.SetItemsProcessed(_State.iterations() * mint(fg_Files().m_Scattered.size()));
	}

	void BM_Write_CFile(benchmark::State &_State)
	{
		char Record[gc_Record] = {1, 2, 3};
		// The same ".out" name the destructor deletes, in the framework path form.
		NDvk::NStr::CStr Out = fg_Files().m_Path + ".out";
		for (auto _ : _State)
		{
			NDvk::NFile::CFile File;
			File.f_Open(Out, 0x1188);
			for (mint Position = 0; Position < gc_FileSize; Position += gc_Record)
				File.f_Write(Record, gc_Record);
			// Closing inside the loop puts the final flush into the timed pass.
			File.f_Close();
		}
		_State.SetBytesProcessed(_State.iterations() * gc_FileSize);
	}

	void BM_Write_Stdio(benchmark::State &_State)
	{
		char Record[gc_Record] = {1, 2, 3};
		std::wstring Out = fg_Files().m_Windows + L".out";
		for (auto _ : _State)
		{
			// "wb" truncates the output in each iteration, so every pass writes the full 8 MiB
			// into an empty file.
			FILE *pFile = _wfopen(Out.c_str(), L"wb");
			for (mint Position = 0; Position < gc_FileSize; Position += gc_Record)
				fwrite(Record, 1, gc_Record, pFile);
			fclose(pFile);
		}
		_State.SetBytesProcessed(_State.iterations() * gc_FileSize);
	}
}

BENCHMARK(BM_Read_CFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_ReadFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Read_Stdio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scattered_CFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scattered_Stdio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_CFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Stdio)->Unit(benchmark::kMillisecond);

int main(int _argc, char **_argv)
{
	benchmark::Initialize(&_argc, _argv);
	// Makes the files after the flags are parsed and before any run, so creating and writing the 8
	// MiB input is never timed.
	fg_Files();
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
