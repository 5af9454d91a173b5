#pragma once
// Console output as usual, and the real and CPU time per iteration of each run kept by name, for the ratios that a bench
// program prints after its run (both sides of a ratio measured in the same run).
#include <benchmark/benchmark.h>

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
