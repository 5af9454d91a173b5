// Synchronization step of a large manifest: a server lists many folders, the version directory is new, and one
// step creates them all. The time must grow with the number of items, not faster: the program prints the time of
// 5 000 and of 20 000 items and their ratio (4 for a linear step), for folders side by side and for folders in
// groups of 100. Side by side, each new name costs Wine a scan of the folder that receives it, so that row also
// holds Wine's own growth; the grouped row shows the step's.
#include "bench/SyncBenchServer.h"
#include "bench/TimeReporter.h"

#include "dravinkel/file/source/platform/CreateDirectory.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/string/source/Format.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace NDvk;

namespace
{
	// A server whose manifest lists _nItems folders (side by side, or a group folder and 99 folders in it for each
	// 100), and a connection that has received it.
	struct CSetUp : NSyncBench::CServerSetUp
	{
		CSetUp(int _nItems, bool _bGrouped) : CServerSetUp("SyncManifestBench", NStr::fg_Format(".{}", _nItems))
		{
			NSys::NFile::fg_CreateDirectoryHelper(m_Cache);
			NKXStandIn::CScript Script;
			for (int i = 0; i < _nItems; ++i)
			{
				NStr::CStr Path;
				if (!_bGrouped)
					Path = NStr::fg_Format("VersionsSDK/Name/Folder{}", i);
				else if (i % 100 == 0)
					Path = NStr::fg_Format("VersionsSDK/Name/Group{}", i / 100);
				else
					Path = NStr::fg_Format("VersionsSDK/Name/Group{}/Folder{}", i / 100, i);
				Script.m_Files.push_back({Path.f_GetStr(), {}, CKXC_SyncManifest::EItemFlag_Folder});
			}
			// One file, so that the step also takes the lock and reaches its fetch list.
			Script.m_Files.push_back({"VersionsSDK/Name/QVTSdkImp.dll", {'m'}, CKXC_SyncManifest::EItemFlag_File});
			f_Start(std::move(Script));
		}

		std::uint32_t f_Sync()
		{
			return f_NewManager()->f_Sync();
		}
	};

	void fg_FirstSync(benchmark::State &_State, bool _bGrouped)
	{
		int nItems = int(_State.range(0));
		CSetUp SetUp(nItems, _bGrouped);
		mint nItemsSeen = SetUp.m_pDriver->m_Connection.f_GetSyncManifest().m_Items.f_GetLen();
		if (nItemsSeen != mint(nItems + 1))
		{
			_State.SkipWithError("the manifest did not arrive");
			return;
		}
		for (auto _ : _State)
		{
			_State.PauseTiming();
			NStr::CStr Version = SetUp.m_Cache + "/VersionsSDK/v1";
			if (NSys::NFile::fg_Exists(Version, NFile::EFileAttrib_Directory))
				NFile::CFile::fs_DeleteDirectoryRecursive(Version, true);
			_State.ResumeTiming();
			if (SetUp.f_Sync() != CKXC_SyncManager::ESyncResult_FetchExecutable)
				_State.SkipWithError("the step did not find the module to fetch");
		}
		_State.counters["items"] = double(nItems);
	}
}

// A new version directory: every folder is created, one file is left to fetch.
static void BM_SyncManifest_Folders(benchmark::State &_State)
{
	fg_FirstSync(_State, false);
}
BENCHMARK(BM_SyncManifest_Folders)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

static void BM_SyncManifest_GroupedFolders(benchmark::State &_State)
{
	fg_FirstSync(_State, true);
}
BENCHMARK(BM_SyncManifest_GroupedFolders)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int _argc, char **_argv)
{
	benchmark::Initialize(&_argc, _argv);
	CTimeReporter Reporter;
	benchmark::RunSpecifiedBenchmarks(&Reporter);
	benchmark::Shutdown();

	for (char const *pRow : {"Folders", "GroupedFolders"})
	{
		std::string Small = std::string("BM_SyncManifest_") + pRow + "/5000/iterations:1/real_time";
		std::string Large = std::string("BM_SyncManifest_") + pRow + "/20000/iterations:1/real_time";
		if (!Reporter.f_Has({Small, Large}))
			continue;
		double SmallTime = Reporter.m_Times[Small];
		double LargeTime = Reporter.m_Times[Large];
		std::printf("Manifest scale, %s: 5000 items %.2f s, 20000 items %.2f s, ratio %.2f (linear: 4; goal: 20000 under 10 s)\n", pRow,
			SmallTime / 1000.0, LargeTime / 1000.0, LargeTime / SmallTime);
	}
	return 0;
}
