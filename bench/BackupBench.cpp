// One backup of a 200 MB directory database (files of 1 KB to 4 MB in nested folders) into a new container through
// the database store, against a plain copy of the same files with the system's file copy into a folder tree. One run
// each, twice in turn with the plain copy first, so that neither side alone pays for the system still writing out
// the freshly made database. The database lives in the temporary folder and is removed at the end.
// Then the scale runs: a backup of 200 MB and one of 2 GB (about 400 files each, of 1 KB to 4 MB and to 40 MB) into a
// container, each database made, backed up once and removed before the next: seconds per GB and the peak of the
// process's working set above its level before the backup, so that time growing faster than the size, or memory
// growing with it, shows in the ratios printed at the end.
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/WindowsPath.h"
#include "projects/kexora/backupservice/source/BackupVirtualFS.h"

#include <benchmark/benchmark.h>

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
	constexpr std::uint64_t gc_TotalBytes = 200ull << 20;

	struct CDatabase
	{
		std::wstring m_Root;
		std::vector<std::wstring> m_Files; // relative, "\" separated
		std::uint64_t m_Bytes = 0;

		// _TotalBytes of files whose sizes spread evenly on a logarithmic scale from 1 KB to _LargestFile.
		CDatabase(std::uint64_t _TotalBytes = gc_TotalBytes, std::uint64_t _LargestFile = 4 << 20, wchar_t const *_pName = L"DvkBackupBench")
		{
			wchar_t Temp[MAX_PATH];
			GetTempPathW(MAX_PATH, Temp);
			m_Root = std::wstring(Temp) + _pName;
			fs_DeleteTree(m_Root);
			CreateDirectoryW(m_Root.c_str(), nullptr);
			CreateDirectoryW((m_Root + L"\\Db").c_str(), nullptr);
			std::mt19937_64 Random(11);
			std::vector<char> Data(4 << 20);
			for (char &Byte : Data)
				Byte = char(Random());
			// In 16 folders of 4 subfolders.
			std::uniform_real_distribution<double> Scale(std::log(1024.0), std::log(double(_LargestFile)));
			for (int iFile = 0; m_Bytes < _TotalBytes; ++iFile)
			{
				std::uint64_t Size = std::uint64_t(std::exp(Scale(Random)));
				Size = std::min(Size, _TotalBytes - m_Bytes);
				std::wstring Folder = L"P" + std::to_wstring(iFile % 16);
				std::wstring Sub = Folder + L"\\S" + std::to_wstring(iFile % 4);
				CreateDirectoryW((m_Root + L"\\Db\\" + Folder).c_str(), nullptr);
				CreateDirectoryW((m_Root + L"\\Db\\" + Sub).c_str(), nullptr);
				std::wstring Name = Sub + L"\\F" + std::to_wstring(iFile) + L".bin";
				HANDLE hFile = CreateFileW((m_Root + L"\\Db\\" + Name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
				// Files larger than the pattern are written from it piece by piece.
				for (std::uint64_t Left = Size; Left;)
				{
					std::uint64_t Piece = std::min<std::uint64_t>(Left, Data.size());
					DWORD Written = 0;
					WriteFile(hFile, Data.data() + (Random() % (Data.size() - Piece + 1)), DWORD(Piece), &Written, nullptr);
					Left -= Piece;
				}
				CloseHandle(hFile);
				m_Files.push_back(Name);
				m_Bytes += Size;
			}
			HANDLE hLog = CreateFileW((m_Root + L"\\Db.log").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
			DWORD Written = 0;
			WriteFile(hLog, Data.data(), 65536, &Written, nullptr);
			CloseHandle(hLog);
		}
		~CDatabase()
		{
			fs_DeleteTree(m_Root);
		}

		NDvk::NStr::CStr f_Path(wchar_t const *_pName) const
		{
			return NDvk::NFile::fg_NormalizePath<NDvk::NStr::CStr>(NDvk::NStr::CWStr((m_Root + L"\\" + _pName).c_str()));
		}

		// Deletes a tree (failures left to the next run, which starts by deleting it again).
		static void fs_DeleteTree(std::wstring const &_Directory)
		{
			try
			{
				NDvk::NFile::CFile::fs_DeleteDirectoryRecursive(NDvk::NFile::fg_NormalizePath<NDvk::NStr::CStr>(NDvk::NStr::CWStr(_Directory.c_str())), true);
			}
			catch (NDvk::NException::CException const &)
			{
			}
		}
	};

	CDatabase &fg_Database()
	{
		static CDatabase Database;
		return Database;
	}

	void BM_Backup_Store(benchmark::State &_State)
	{
		CDatabase &Database = fg_Database();
		std::atomic<std::uint8_t> bStop{0};
		for (auto _ : _State)
		{
			if (!fg_BackupVirtualFS(Database.f_Path(L"Db"), Database.f_Path(L"Db.log"), Database.f_Path(L"Backups"), 0, bStop))
				_State.SkipWithError("backup failed");
		}
		_State.SetBytesProcessed(std::int64_t(Database.m_Bytes));
		CDatabase::fs_DeleteTree(Database.m_Root + L"\\Backups");
	}

	void BM_Backup_PlainCopy(benchmark::State &_State)
	{
		CDatabase &Database = fg_Database();
		std::wstring Target = Database.m_Root + L"\\PlainCopy";
		for (auto _ : _State)
		{
			CreateDirectoryW(Target.c_str(), nullptr);
			CopyFileW((Database.m_Root + L"\\Db.log").c_str(), (Target + L"\\TransactionLog").c_str(), FALSE);
			for (auto const &Name : Database.m_Files)
			{
				std::wstring To = Target + L"\\" + Name;
				for (size_t Separator = To.find(L'\\', Target.size() + 1); Separator != std::wstring::npos; Separator = To.find(L'\\', Separator + 1))
					CreateDirectoryW(To.substr(0, Separator).c_str(), nullptr);
				if (!CopyFileW((Database.m_Root + L"\\Db\\" + Name).c_str(), To.c_str(), FALSE))
					_State.SkipWithError("copy failed");
			}
		}
		_State.SetBytesProcessed(std::int64_t(Database.m_Bytes));
		CDatabase::fs_DeleteTree(Target);
	}

	// The process's memory in bytes: the working set (under Wine the private and page-file figures stay flat).
	std::uint64_t fg_MemoryBytes()
	{
		PROCESS_MEMORY_COUNTERS Counters{};
		Counters.cb = sizeof(Counters);
		GetProcessMemoryInfo(GetCurrentProcess(), &Counters, sizeof(Counters));
		return Counters.WorkingSetSize;
	}

	// Seconds per GB and the peak of the working set above its level before the backup, by database size in MB.
	struct CScaleResult
	{
		double m_SecondsPerGB;
		double m_PeakMB;
	};
	std::map<std::int64_t, CScaleResult> g_ScaleResults;

	// Argument: the database size in MB. The largest file grows with the database, so that both have about 400.
	void BM_Backup_Scale(benchmark::State &_State)
	{
		std::uint64_t Total = std::uint64_t(_State.range(0)) << 20;
		CDatabase Database(Total, (std::uint64_t(4) << 20) * std::max<std::uint64_t>(1, Total / gc_TotalBytes), L"DvkBackupScaleBench");
		std::atomic<std::uint8_t> bStop{0};
		std::uint64_t Before = fg_MemoryBytes();
		std::atomic<std::uint64_t> Peak{Before};
		std::atomic<bool> bSampling{true};
		std::thread Sampler(
			[&]
			{
				while (bSampling.load())
				{
					std::uint64_t Now = fg_MemoryBytes();
					if (Now > Peak.load())
						Peak.store(Now);
					Sleep(5);
				}
			});
		double Seconds = 0;
		for (auto _ : _State)
		{
			auto Start = std::chrono::steady_clock::now();
			if (!fg_BackupVirtualFS(Database.f_Path(L"Db"), Database.f_Path(L"Db.log"), Database.f_Path(L"Backups"), 0, bStop))
				_State.SkipWithError("backup failed");
			Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
		}
		bSampling.store(false);
		Sampler.join();
		double GB = double(Database.m_Bytes) / double(1ull << 30);
		CScaleResult Result{Seconds / GB, double(Peak.load() - Before) / double(1 << 20)};
		g_ScaleResults[_State.range(0)] = Result;
		_State.SetBytesProcessed(std::int64_t(Database.m_Bytes));
		_State.counters["files"] = double(Database.m_Files.size());
		_State.counters["s_per_GB"] = Result.m_SecondsPerGB;
		_State.counters["peak_MB"] = Result.m_PeakMB;
	}

	BENCHMARK(BM_Backup_PlainCopy)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK(BM_Backup_Store)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK(BM_Backup_PlainCopy)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK(BM_Backup_Store)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK(BM_Backup_Scale)->Arg(200)->Arg(2048)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

int main(int _nArguments, char **_pArguments)
{
	benchmark::Initialize(&_nArguments, _pArguments);
	benchmark::RunSpecifiedBenchmarks();
	auto iSmall = g_ScaleResults.find(200);
	auto iLarge = g_ScaleResults.find(2048);
	if (iSmall != g_ScaleResults.end() && iLarge != g_ScaleResults.end())
	{
		std::printf("\nBackup scale (into a container):\n");
		for (auto const &[SizeMB, Result] : g_ScaleResults)
			std::printf("  %5lld MB: %7.2f s per GB, peak working set %8.1f MB above the start\n", (long long)SizeMB, Result.m_SecondsPerGB, Result.m_PeakMB);
		std::printf("  time per GB, 2 GB over 200 MB: %.2fx (linear: about 1)\n", iLarge->second.m_SecondsPerGB / iSmall->second.m_SecondsPerGB);
		std::printf("  peak memory, 2 GB over 200 MB: %.2fx (bounded: about 1, not 10)\n",
			iSmall->second.m_PeakMB > 0 ? iLarge->second.m_PeakMB / iSmall->second.m_PeakMB : 0.0);
	}
	benchmark::Shutdown();
	return 0;
}
