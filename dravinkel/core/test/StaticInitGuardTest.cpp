// Function-local statics under the framework's guard: one initialisation however many threads reach it first, a
// retry after an initialiser throws (with the threads that waited for it woken), and initialisers that initialise
// other statics.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
	constexpr int gc_nThreads = 8;

	std::atomic<int> g_nArrived{0};
	std::atomic<int> g_nInitialisations{0};

	// Waits, inside the initialisation, until every thread has come to the static, so that the others wait for it.
	int fs_InitialiseAfterAllArrived(bool _bThrowFirst)
	{
		int iInitialisation = ++g_nInitialisations;
		while (g_nArrived.load() < gc_nThreads)
			std::this_thread::yield();
		if (_bThrowFirst && iInitialisation == 1)
			throw std::runtime_error("first initialisation");
		return 1000 + iInitialisation;
	}

	int fs_OnceValue()
	{
		static int const s_Value = fs_InitialiseAfterAllArrived(false);
		return s_Value;
	}

	int fs_RetriedValue()
	{
		static int const s_Value = fs_InitialiseAfterAllArrived(true);
		return s_Value;
	}

	struct CRaceResult
	{
		std::vector<int> m_Values;
		int m_nThrown = 0;
	};

	CRaceResult fs_Race(int (*_fGet)())
	{
		g_nArrived = 0;
		g_nInitialisations = 0;
		CRaceResult Result;
		Result.m_Values.assign(gc_nThreads, 0);
		std::atomic<int> nThrown{0};
		std::vector<std::thread> Threads;
		for (int iThread = 0; iThread < gc_nThreads; ++iThread)
		{
			Threads.emplace_back(
				[&, iThread]
				{
					++g_nArrived;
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
		int m_nInitialisations; // the first of the retried one throws
		int m_nThrown;
		int m_Value;
	};
	CCase const Cases[] = {
		{"once", &fs_OnceValue, 1, 0, 1001},
		{"retried after a throw", &fs_RetriedValue, 2, 1, 1002},
	};
	for (CCase const &Case : Cases)
	{
		CRaceResult Result = fs_Race(Case.m_fGet);
		EXPECT_EQ(Case.m_nInitialisations, g_nInitialisations.load()) << Case.m_pName;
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
	EXPECT_EQ(8, fs_Outer());
	EXPECT_EQ(7, fs_Inner());
}
