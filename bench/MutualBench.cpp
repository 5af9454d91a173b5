// Lock and unlock costs of the framework's locks against the system's critical section and slim reader/writer
// lock and the standard library's recursive mutex: uncontended on one thread, and contended by 1 to 8 threads
// around a short critical section. After the run the ratios are printed.
#include "dravinkel/thread/source/Mutual.h"

#include "bench/TimeReporter.h"

#include <benchmark/benchmark.h>

#include <windows.h>

#include <cstdio>
#include <mutex>

namespace
{
	// Wraps the system critical section in the f_Lock/f_Unlock shape the templates call; it is
	// initialised and deleted with the object.
	struct CCriticalSection
	{
		CCriticalSection() { InitializeCriticalSection(&m_Section); }
		~CCriticalSection() { DeleteCriticalSection(&m_Section); }
		void f_Lock() { EnterCriticalSection(&m_Section); }
		void f_Unlock() { LeaveCriticalSection(&m_Section); }
		CRITICAL_SECTION m_Section;
	};

	// SRWLOCK_INIT needs no teardown, and the shared pair lets this type serve the read benchmark
	// too.
	struct CSlimLock
	{
		void f_Lock() { AcquireSRWLockExclusive(&m_Lock); }
		void f_Unlock() { ReleaseSRWLockExclusive(&m_Lock); }
		void f_LockRead() { AcquireSRWLockShared(&m_Lock); }
		void f_UnlockRead() { ReleaseSRWLockShared(&m_Lock); }
		SRWLOCK m_Lock = SRWLOCK_INIT;
	};

	struct CStdRecursiveMutex
	{
		void f_Lock() { m_Mutex.lock(); }
		void f_Unlock() { m_Mutex.unlock(); }
		std::recursive_mutex m_Mutex;
	};

	template <typename t_CLock>
	void fg_BenchUncontended(benchmark::State &_State)
	{
		// One thread only, so every lock is uncontended; ClobberMemory keeps the compiler from
		// dropping or merging the empty lock/unlock pair.
		t_CLock Lock;
		for (auto _ : _State)
		{
			Lock.f_Lock();
			benchmark::ClobberMemory();
			Lock.f_Unlock();
		}
	}

	template <typename t_CLock>
	void fg_BenchUncontendedRead(benchmark::State &_State)
	{
		t_CLock Lock;
		for (auto _ : _State)
		{
			Lock.f_LockRead();
			benchmark::ClobberMemory();
			Lock.f_UnlockRead();
		}
	}

	// One lock shared by every benchmark thread; each iteration does a little work inside.
	template <typename t_CLock>
	void fg_BenchContended(benchmark::State &_State)
	{
		// Static per template instance, so each lock type has its own pointer and counter shared
		// by all threads of that run. Thread 0 creates the lock before the loop and deletes it
		// after; the library holds every thread at the loop's start and end, so no thread sees it
		// unset or freed.
		static t_CLock *s_pLock;
		static umint s_Counter;
		if (_State.thread_index() == 0)
			s_pLock = new t_CLock;
		for (auto _ : _State)
		{
			s_pLock->f_Lock();
			// Sixteen increments under the lock make the short critical section; DoNotOptimize
			// keeps them from folding into one add.
			for (int i = 0; i < 16; ++i)
				benchmark::DoNotOptimize(++s_Counter);
			s_pLock->f_Unlock();
		}
		if (_State.thread_index() == 0)
		{
			delete s_pLock;
			s_pLock = nullptr;
		}
	}

	using namespace NDvk::NThread;

	BENCHMARK(fg_BenchUncontended<TMutual>)->Name("Uncontended/TMutual");
	BENCHMARK(fg_BenchUncontended<TMutualManyRead>)->Name("Uncontended/TMutualManyRead");
	BENCHMARK(fg_BenchUncontended<CCriticalSection>)->Name("Uncontended/CRITICAL_SECTION");
	BENCHMARK(fg_BenchUncontended<CSlimLock>)->Name("Uncontended/SRWLOCK");
	BENCHMARK(fg_BenchUncontended<CStdRecursiveMutex>)->Name("Uncontended/std::recursive_mutex");
	BENCHMARK(fg_BenchUncontendedRead<TMutualManyRead>)->Name("UncontendedRead/TMutualManyRead");
	BENCHMARK(fg_BenchUncontendedRead<CSlimLock>)->Name("UncontendedRead/SRWLOCK");
	// ThreadRange(1, 8) runs 1, 2, 4 and 8 threads, and UseRealTime adds the
	// "/real_time/threads:N" suffix that main rebuilds to find each run.
	BENCHMARK(fg_BenchContended<TMutual>)->Name("Contended/TMutual")->ThreadRange(1, 8)->UseRealTime();
	BENCHMARK(fg_BenchContended<CCriticalSection>)->Name("Contended/CRITICAL_SECTION")->ThreadRange(1, 8)->UseRealTime();
	BENCHMARK(fg_BenchContended<CSlimLock>)->Name("Contended/SRWLOCK")->ThreadRange(1, 8)->UseRealTime();
}

int main(int _argc, char **_argv)
{
	benchmark::Initialize(&_argc, _argv);
	CTimeReporter Reporter;
	benchmark::RunSpecifiedBenchmarks(&Reporter);
	benchmark::Shutdown();

	auto &Times = Reporter.m_Times;
	std::printf("\nratios (from this run):\n");
	// Printed only when all three runs are present; a value below 1.0 means TMutual takes less
	// time per lock and unlock.
	if (Reporter.f_Has({"Uncontended/TMutual", "Uncontended/SRWLOCK", "Uncontended/CRITICAL_SECTION"}))
	{
		std::printf("  uncontended TMutual: %.2fx the time of SRWLOCK (goal <= 1.0x), %.2fx of CRITICAL_SECTION\n",
			Times["Uncontended/TMutual"] / Times["Uncontended/SRWLOCK"], Times["Uncontended/TMutual"] / Times["Uncontended/CRITICAL_SECTION"]);
	}
	for (int nThreads : {2, 4, 8})
	{
		std::string Suffix = "/real_time/threads:" + std::to_string(nThreads);
		std::string Mutual = "Contended/TMutual" + Suffix;
		std::string Section = "Contended/CRITICAL_SECTION" + Suffix;
		std::string Slim = "Contended/SRWLOCK" + Suffix;
		// A thread count is skipped if any of its three runs is missing. Example: CRITICAL_SECTION
		// at 100 and TMutual at 80 print 1.25x.
		if (!Reporter.f_Has({Mutual, Section, Slim}))
			continue;
		// Throughput is the inverse of the time per lock and unlock.
		std::printf("  contended TMutual, %d threads: %.2fx the throughput of CRITICAL_SECTION (goal >= 1.0x), %.2fx of SRWLOCK\n",
			nThreads, Times[Section] / Times[Mutual], Times[Slim] / Times[Mutual]);
	}
	return 0;
}
