// Quick check of an up-to-date version cache of 2 000 files (200 MB) against the server's manifest: the first open
// reads every file to take its digest; a later open takes the digests of unchanged files from the index file.
#include "bench/SyncBenchServer.h"
#include "bench/TimeReporter.h"

#include "dravinkel/file/source/platform/CreateDirectory.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/string/source/Format.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace NDvk;

namespace
{
	constexpr int gc_nFiles = 2000;
	constexpr size_t gc_FileSize = 100 * 1024;

	// A server whose manifest lists the files, a connection that has received it, and a cache that holds them.
	struct CSetUp : NSyncBench::CServerSetUp
	{
		CSetUp() : CServerSetUp("SyncCacheBench", "")
		{
			NKXStandIn::CScript Script;
			for (int i = 0; i < gc_nFiles; ++i)
			{
				NKXStandIn::CFile File;
				File.m_Path = NStr::fg_Format("VersionsSDK/Name/Part{}/File{}.bin", i / 100, i).f_GetStr();
				File.m_Contents.assign(gc_FileSize, std::uint8_t(i));
				std::memcpy(File.m_Contents.data(), &i, sizeof(i));
				File.m_Flags = CKXC_SyncManifest::EItemFlag_File;
				NStr::CStr Local = NStr::fg_Format("{}/VersionsSDK/v1/Part{}/File{}.bin", m_Cache, i / 100, i);
				NSys::NFile::fg_CreateDirectoryHelper(NFile::CFile::fs_GetPath(Local));
				NFile::CFile::fs_WriteFile(File.m_Contents.data(), mint(File.m_Contents.size()), Local);
				Script.m_Files.push_back(std::move(File));
			}
			f_Start(std::move(Script));
		}

		// One open's quick check: a new manager (as a new session makes) and its step.
		std::uint32_t f_Open(mint &o_nHashed)
		{
			auto pManager = f_NewManager();
			std::uint32_t Result = pManager->f_Sync();
			o_nHashed = pManager->f_GetFileHashes().f_GetFilesHashed();
			return Result;
		}
	};

	CSetUp &fg_SetUp()
	{
		static CSetUp s_SetUp;
		return s_SetUp;
	}

	void fg_Open(benchmark::State &_State, bool _bKeepIndex)
	{
		CSetUp &SetUp = fg_SetUp();
		NStr::CStr Index = SetUp.m_Cache + "/Files.hashes";
		mint nHashed = 0;
		for (auto _ : _State)
		{
			if (!_bKeepIndex)
			{
				_State.PauseTiming();
				if (NSys::NFile::fg_Exists(Index, NFile::EFileAttrib_File))
					NSys::NFile::fg_Delete(Index);
				_State.ResumeTiming();
			}
			else if (!NSys::NFile::fg_Exists(Index, NFile::EFileAttrib_File))
			{
				_State.PauseTiming();
				SetUp.f_Open(nHashed);
				_State.ResumeTiming();
			}
			if (SetUp.f_Open(nHashed) != CKXC_SyncManager::ESyncResult_UpToDate)
				_State.SkipWithError("the cache is not up to date");
		}
		_State.counters["files_read"] = double(nHashed);
		_State.SetBytesProcessed(std::int64_t(_State.iterations()) * gc_nFiles * std::int64_t(gc_FileSize));
	}
}

// An open without an index (the first one): every file is read.
static void BM_SyncQuickCheck_FirstOpen(benchmark::State &_State)
{
	fg_Open(_State, false);
}
BENCHMARK(BM_SyncQuickCheck_FirstOpen)->Unit(benchmark::kMillisecond)->Iterations(3);

// An open after one that kept the index: no file is read.
static void BM_SyncQuickCheck_SecondOpen(benchmark::State &_State)
{
	fg_Open(_State, true);
}
BENCHMARK(BM_SyncQuickCheck_SecondOpen)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int _argc, char **_argv)
{
	benchmark::Initialize(&_argc, _argv);
	CTimeReporter Reporter;
	benchmark::RunSpecifiedBenchmarks(&Reporter);
	benchmark::Shutdown();

	char const *pFirst = "BM_SyncQuickCheck_FirstOpen/iterations:3";
	char const *pSecond = "BM_SyncQuickCheck_SecondOpen/iterations:3";
	if (Reporter.f_Has({pFirst, pSecond}))
	{
		double First = Reporter.m_Times[pFirst];
		double Second = Reporter.m_Times[pSecond];
		std::printf("Quick check of 2000 files: first open %.3f s, second open %.3f s, SecondOpen/FirstOpen %.3f (goal <= 0.2)\n", First / 1000.0,
			Second / 1000.0, Second / First);
	}
	return 0;
}
