// Function-local statics under the framework's guard: one initialisation however many threads reach it first, a
// retry after an initialiser throws (with the threads that waited for it woken), and initialisers that initialise
// other statics. Each case reads the guard's own counters, which the C++ run time's guard never touches: they prove
// that the framework's guard is the one linked, and they let an initialiser hold on until the other threads wait.
#include "dravinkel/core/source/platform/StaticInitGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
	constexpr int gc_nThreads = 8;
	// Only keeps a guard that never counts its waiters from hanging the test; a working one ends the wait at once.
	constexpr auto gc_WaitersBound = std::chrono::seconds(30);

	std::atomic<int> g_nInitialisations{0};
	std::atomic<int> g_nWaitsUnmet{0};

	// Inside the initialisation: waits until every thread that has neither initialised nor thrown waits in the guard,
	// so that the initialisation really races the others and, when it throws, has waiters to wake.
	int fs_InitialiseWhileOthersWait(bool _bThrowFirst)
	{
		int iInitialisation = ++g_nInitialisations;
		std::uint32_t nWaiters = gc_nThreads - iInitialisation;
		auto Until = std::chrono::steady_clock::now() + gc_WaitersBound;
		while (NDvk::NSys::fg_StaticInitGuard_Waiters() < nWaiters)
		{
			if (std::chrono::steady_clock::now() > Until)
			{
				++g_nWaitsUnmet;
				break;
			}
			std::this_thread::yield();
		}
		if (_bThrowFirst && iInitialisation == 1)
			throw std::runtime_error("first initialisation");
		return 1000 + iInitialisation;
	}

	int fs_OnceValue()
	{
		static int const s_Value = fs_InitialiseWhileOthersWait(false);
		return s_Value;
	}

	int fs_RetriedValue()
	{
		static int const s_Value = fs_InitialiseWhileOthersWait(true);
		return s_Value;
	}

	struct CRaceResult
	{
		std::vector<int> m_Values;
		int m_nThrown = 0;
	};

	CRaceResult fs_Race(int (*_fGet)())
	{
		g_nInitialisations = 0;
		g_nWaitsUnmet = 0;
		CRaceResult Result;
		Result.m_Values.assign(gc_nThreads, 0);
		std::atomic<int> nThrown{0};
		std::vector<std::thread> Threads;
		for (int iThread = 0; iThread < gc_nThreads; ++iThread)
		{
			Threads.emplace_back(
				[&, iThread]
				{
					try
					{
						Result.m_Values[iThread] = _fGet();
					}
					catch (std::runtime_error const &)
					{
						++nThrown;
					}
				});
		}
		for (auto &Thread : Threads)
			Thread.join();
		Result.m_nThrown = nThrown;
		return Result;
	}

	int fs_Inner()
	{
		static int const s_Inner = 7;
		static int const s_Value = s_Inner * (1 + g_nInitialisations.load());
		return s_Value;
	}

	int fs_Outer()
	{
		static int const s_Value = fs_Inner() + 1;
		return s_Value;
	}
}

TEST(StaticInitGuard, ThreadsRacingToAStaticInitialiseItOnce)
{
	struct CCase
	{
		char const *m_pName;
		int (*m_fGet)();
		int m_nInitialisations; // the first of the retried one throws, and the threads waiting for it try again
		int m_nThrown;
		int m_Value;
	};
	CCase const Cases[] = {
		{"once", &fs_OnceValue, 1, 0, 1001},
		{"retried after a throw", &fs_RetriedValue, 2, 1, 1002},
	};
	for (CCase const &Case : Cases)
	{
		std::uint64_t nGuardInitialisations = NDvk::NSys::fg_StaticInitGuard_Initialisations();
		CRaceResult Result = fs_Race(Case.m_fGet);
		EXPECT_EQ(0, g_nWaitsUnmet.load()) << Case.m_pName << ": the other threads never waited in the framework's guard";
		EXPECT_EQ(Case.m_nInitialisations, g_nInitialisations.load()) << Case.m_pName;
		EXPECT_EQ(Case.m_nInitialisations, NDvk::NSys::fg_StaticInitGuard_Initialisations() - nGuardInitialisations)
			<< Case.m_pName;
		EXPECT_EQ(0u, NDvk::NSys::fg_StaticInitGuard_Waiters()) << Case.m_pName;
		EXPECT_EQ(Case.m_nThrown, Result.m_nThrown) << Case.m_pName;
		int nWithValue = 0;
		for (int Value : Result.m_Values)
			nWithValue += Value == Case.m_Value;
		EXPECT_EQ(gc_nThreads - Case.m_nThrown, nWithValue) << Case.m_pName;
	}
}

TEST(StaticInitGuard, AnInitialiserMayInitialiseAnotherStatic)
{
	g_nInitialisations = 0;
	std::uint64_t nGuardInitialisations = NDvk::NSys::fg_StaticInitGuard_Initialisations();
	EXPECT_EQ(8, fs_Outer());
	EXPECT_EQ(7, fs_Inner());
	// The outer static and the inner one that depends on a run-time value; the constant one needs no guard.
	EXPECT_EQ(2u, NDvk::NSys::fg_StaticInitGuard_Initialisations() - nGuardInitialisations);
}
