#pragma once
// Console output as usual, and the real and CPU time per iteration of each run kept by name, for the ratios that a bench
// program prints after its run (both sides of a ratio measured in the same run).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class CTimeReporter : public benchmark::ConsoleReporter
{
public:
	void ReportRuns(std::vector<Run> const &_Runs) override
	{
		for (auto const &Run : _Runs)
		{
			if (Run.iterations > 0 && Run.run_type == Run::RT_Iteration)
			{
				m_Times[Run.benchmark_name()] = Run.GetAdjustedRealTime();
				m_CpuTimes[Run.benchmark_name()] = Run.GetAdjustedCPUTime();
			}
		}
		benchmark::ConsoleReporter::ReportRuns(_Runs);
	}

	// True when every name was measured.
	bool f_Has(std::vector<std::string> const &_Names) const
	{
		for (auto const &Name : _Names)
		{
			if (!m_Times.count(Name))
				return false;
		}
		return true;
	}

	std::map<std::string, double> m_Times;
	// The thread's CPU time per iteration, by name: steadier than the real time on a shared machine.
	std::map<std::string, double> m_CpuTimes;
};

// One measured pair of a bench program: the runs _Prefix + m_pName + our suffix and + the peer's suffix.
struct CRatioRow
{
	char const *m_pName;
	double m_Goal; // the goal for our time over the peer's, 0 for none
};

// Runs the benchmarks, then prints our time over the peer's for each row whose two runs were measured.
inline int fg_RunAndPrintRatios
	(
		int _argc
		, char **_argv
		, std::string const &_Prefix
		, std::string const &_OurSuffix
		, std::string const &_PeerSuffix
		, char const *_pPeer
		, std::vector<CRatioRow> const &_Rows
	)
{
	benchmark::Initialize(&_argc, _argv);
	CTimeReporter Reporter;
	benchmark::RunSpecifiedBenchmarks(&Reporter);
	benchmark::Shutdown();
	std::printf("\nratios (time of the framework / time of %s; below 1 is faster):\n", _pPeer);
	for (auto const &Row : _Rows)
	{
		std::string Ours = _Prefix + Row.m_pName + _OurSuffix;
		std::string Peer = _Prefix + Row.m_pName + _PeerSuffix;
		if (!Reporter.f_Has({Ours, Peer}))
			continue;
		std::printf
			(
				"  %-22s %.2fx (CPU time %.2fx)"
				, Row.m_pName
				, Reporter.m_Times[Ours] / Reporter.m_Times[Peer]
				, Reporter.m_CpuTimes[Ours] / Reporter.m_CpuTimes[Peer]
			)
		;
		if (Row.m_Goal > 0)
			std::printf(" (goal <= %.1fx)", Row.m_Goal);
		std::printf("\n");
	}
	return 0;
}
