#include "dravinkel/thread/source/Random.h"
#include "dravinkel/thread/source/ThreadLocal.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace NDvk::NSys;

TEST(Random, SeedingRuleAndSequence)
{
	CRandomState Zero;
	CRandomState Defaults;
	fg_SeedRandom(Zero, 0, 0, 0);
	fg_SeedRandom(Defaults, 123456789u, 362436069u, 2521288629u);
	EXPECT_EQ(Zero.m_X, Defaults.m_X);
	EXPECT_EQ(Zero.m_Y, Defaults.m_Y);
	EXPECT_EQ(Zero.m_Z, Defaults.m_Z);

	// The state after seeding is the defaults advanced by three draws of the xorshift step, and the draws that
	// follow; the values were worked out by hand from the step's definition, not with this code.
	EXPECT_EQ(Zero.m_X, 3623376855u);
	EXPECT_EQ(Zero.m_Y, 2268752316u);
	EXPECT_EQ(Zero.m_Z, 3179664435u);
	for (std::uint32_t Expected : {3066939956u, 828305684u, 949918870u, 2296537389u, 4205123103u})
		EXPECT_EQ(fg_RandomNext(Zero), Expected);
	// The third default is 2521288629, not 521288629.
	CRandomState Other;
	fg_SeedRandom(Other, 0, 0, 521288629u);
	EXPECT_NE(Other.m_Z, Defaults.m_Z);
}

TEST(Random, ThreadsDrawTheirOwnSequences)
{
	std::vector<std::uint32_t> Draws(2);
	CRandomState *pMain = &fg_GetThreadRandomState();
	std::uint32_t MainFirst = fg_Random32();
	std::vector<std::thread> Threads;
	std::vector<CRandomState *> States(2);
	for (int i = 0; i < 2; ++i)
	{
		Threads.emplace_back([&, i] {
			States[i] = &fg_GetThreadRandomState();
			Draws[i] = fg_Random32();
			NDvk::NPrivate::fg_GetThreadLocalContext().f_UnregisterThread();
		});
	}
	for (auto &Thread : Threads)
		Thread.join();
	EXPECT_NE(States[0], pMain);
	EXPECT_NE(Draws[0], Draws[1]);
	EXPECT_NE(Draws[0], MainFirst);
	double Unit = fg_RandomUnit();
	EXPECT_GE(Unit, 0.0);
	EXPECT_LE(Unit, 1.0);
}
