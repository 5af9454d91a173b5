/*
 * Tests TCLevelTower, where group g of order k covers runs g·2^k up to (g+1)·2^k - 1 and its bit
 * shows whether any of those runs is in use. Random allocations of orders 0 to 6, which must
 * return the highest free group, and random frees are compared with a per-run model. Every group
 * bit, first free group, used-group count and fullness is checked at each order. Fixed cases cover
 * the unpaired trailing runs of sizes that are not powers of two, and an order-6 group stopping at
 * its aligned end.
 */
#include "dravinkel/memory/source/LevelTower.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

using namespace NDvk;
using namespace NDvk::NMem;

namespace
{
	// Every bit of every order equals "some run of the group is in use".
	template <umint t_nRuns>
	void fg_CheckTower(TCLevelTower<t_nRuns> const &_Tower, std::vector<bool> const &_InUse)
	{
		bool bAnyUsed = false;
		for (bool b : _InUse)
			bAnyUsed = bAnyUsed || b;
		EXPECT_EQ(_Tower.f_IsAllFree(), !bAnyUsed);
		for (umint Order = 0; Order <= 6; ++Order)
		{
			// Only whole groups exist at each order: 455 >> 6 gives 7 order-6 groups covering runs
			// 0 to 447, and runs 448 to 454 belong to no group of that order.
			umint Count = t_nRuns >> Order;
			mint FirstFree = -1;
			umint nUsed = 0;
			bool bFull = true;
			for (umint Group = 0; Group < Count; ++Group)
			{
				bool bUsed = false;
				for (umint Run = Group << Order; Run < (Group + 1) << Order; ++Run)
					bUsed = bUsed || _InUse[Run];
				ASSERT_EQ(_Tower.f_TestGroup(Order, Group), bUsed) << "order " << Order << " group " << Group;
				if (!bUsed && FirstFree < 0)
					FirstFree = mint(Group);
				nUsed += bUsed;
				bFull = bFull && bUsed;
			}
			EXPECT_EQ(_Tower.f_FindFirstFree(Order), FirstFree);
			EXPECT_EQ(_Tower.f_CountUsedGroups(Order), nUsed);
			EXPECT_EQ(_Tower.f_IsOrderFull(Order), bFull);
		}
	}

	template <umint t_nRuns>
	void fg_RandomTower(unsigned _Seed)
	{
		std::mt19937 Random(_Seed);
		TCLevelTower<t_nRuns> Tower;
		std::vector<bool> InUse(t_nRuns, false);
		std::vector<std::pair<umint, umint>> Groups;
		for (int Step = 0; Step < 1500; ++Step)
		{
			// Two steps in five free a held group, while any is held.
			if (!Groups.empty() && Random() % 5 < 2)
			{
				umint i = Random() % Groups.size();
				auto [Order, Group] = Groups[i];
				Groups[i] = Groups.back();
				Groups.pop_back();
				Tower.f_Free(Order, Group);
				for (umint Run = Group << Order; Run < (Group + 1) << Order; ++Run)
					InUse[Run] = false;
			}
			else
			{
				umint Order = Random() % 7;
				mint Expected = -1;
				// The expected group is the highest one at this order whose runs are all free.
				for (umint Group = t_nRuns >> Order; Group-- > 0;)
				{
					bool bFree = true;
					for (umint Run = Group << Order; Run < (Group + 1) << Order; ++Run)
						bFree = bFree && !InUse[Run];
					if (bFree)
					{
						Expected = mint(Group);
						break;
					}
				}
				mint Group = Tower.f_Alloc(Order);
				ASSERT_EQ(Group, Expected) << "order " << Order;
				if (Group >= 0)
				{
					Groups.emplace_back(Order, umint(Group));
					for (umint Run = umint(Group) << Order; Run < (umint(Group) + 1) << Order; ++Run)
						InUse[Run] = true;
				}
			}
			// A full check scans every run at seven orders, so it runs only every 50 steps.
			if (Step % 50 == 0)
			{
				fg_CheckTower(Tower, InUse);
				if (::testing::Test::HasFailure())
					return;
			}
		}
		// After every held group is freed, the tower must read all free at each order.
		for (auto [Order, Group] : Groups)
			Tower.f_Free(Order, Group);
		InUse.assign(t_nRuns, false);
		fg_CheckTower(Tower, InUse);
	}
}

TEST(LevelTower, RandomAllocAndFreeKeepEveryOrderConsistent)
{
	fg_RandomTower<455>(1);
	fg_RandomTower<372>(2);
	fg_RandomTower<315>(3);
	fg_RandomTower<273>(4);
	fg_RandomTower<4093>(5);
}

TEST(LevelTower, UnpairedAndAlignedGroups)
{
	{
		TCLevelTower<455> Tower;
		// 455 runs give order-1 groups 0 to 226 covering runs 0 to 453. Run 454 has no order-1
		// group, so no bit above order 0 rises.
		EXPECT_EQ(Tower.f_Alloc(0), 454); // the unpaired run
		for (umint Group = 0; Group < 227; ++Group)
			EXPECT_FALSE(Tower.f_TestGroup(1, Group));
		EXPECT_FALSE(Tower.f_IsAllFree());
		Tower.f_Free(0, 454);
		EXPECT_TRUE(Tower.f_IsAllFree());
	}
	{
		TCLevelTower<455> Tower;
		// The highest order-6 group is 6, and a group of order 6 sets each of its 64 runs at order
		// 0.
		EXPECT_EQ(Tower.f_Alloc(6), 6); // runs 384..447
		for (umint Run = 384; Run < 448; ++Run)
			EXPECT_TRUE(Tower.f_TestGroup(0, Run));
		EXPECT_FALSE(Tower.f_TestGroup(0, 383));
		EXPECT_FALSE(Tower.f_TestGroup(0, 448));
		for (int i = 0; i < 5; ++i)
		{
			Tower.f_Alloc(6);
			EXPECT_FALSE(Tower.f_IsOrderFull(6));
		}
		// The five allocations in the loop took groups 5 down to 1, so group 0 is the last and
		// fills order 6.
		EXPECT_EQ(Tower.f_Alloc(6), 0);
		EXPECT_TRUE(Tower.f_IsOrderFull(6));
		EXPECT_EQ(Tower.f_Alloc(6), -1);
		EXPECT_EQ(Tower.f_Alloc(0), 454); // still free below order 6's reach
	}
	{
		TCLevelTower<372> Tower;
		// Run 371 lies in order-1 group 185 (runs 370 to 371) and order-2 group 92 (runs 368 to
		// 371). The 46 order-3 groups cover only runs 0 to 367.
		EXPECT_EQ(Tower.f_Alloc(0), 371);
		EXPECT_TRUE(Tower.f_TestGroup(1, 185));
		EXPECT_TRUE(Tower.f_TestGroup(2, 92));
		EXPECT_FALSE(Tower.f_TestGroup(3, 46)); // order 2's group 92 is unpaired: the climb stops there
	}
	{
		// A free whose buddy is still in use keeps the parent set; freeing both restores an all-zero tower.
		TCLevelTower<455> Tower;
		// 455 >> 1 gives order-1 groups 0 to 226, so the first two allocations take 226 (runs 452
		// to 453) and then 225 (runs 450 to 451).
		EXPECT_EQ(Tower.f_Alloc(1), 226);
		EXPECT_EQ(Tower.f_Alloc(1), 225);
		Tower.f_Free(1, 226);
		// Order-2 group 112 covers runs 448 to 451, so it stays set while group 225 is held.
		EXPECT_TRUE(Tower.f_TestGroup(2, 112));
		Tower.f_Free(1, 225);
		std::vector<bool> None(455, false);
		fg_CheckTower(Tower, None);
	}
}
