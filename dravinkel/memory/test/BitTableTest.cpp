/*
 * Tests TCBitTable against a plain vector<bool> model. Random runs of sets, clears, range
 * operations and highest-clear allocations are checked after every step against each bit. The
 * checks also cover fullness and emptiness, the first clear bit, the zero spare bits of the last
 * word, the summary word of two-level tables and run walks over random ranges. Fixed cases pin
 * down sizes, last-word masks, summary updates and the edges of the walks.
 */
#include "dravinkel/memory/source/BitTable.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

using namespace NDvk;
using namespace NDvk::NMem;

namespace
{
	// Checks a table against a plain model: every bit, the summary invariant and the spare bits.
	template <umint t_nBits>
	void fg_CheckAgainstModel(TCBitTable<t_nBits> const &_Table, std::vector<bool> const &_Model)
	{
		using CTable = TCBitTable<t_nBits>;
		// The expected fullness, emptiness and first clear bit are derived from the model in the
		// same pass that compares each bit.
		bool bAll = true, bNone = true;
		mint FirstClear = -1;
		for (umint i = 0; i < t_nBits; ++i)
		{
			ASSERT_EQ(_Table.f_Test(i), bool(_Model[i])) << i;
			bAll = bAll && _Model[i];
			bNone = bNone && !_Model[i];
			if (!_Model[i] && FirstClear < 0)
				FirstClear = mint(i);
		}
		EXPECT_EQ(_Table.f_IsFull(), bAll);
		EXPECT_EQ(_Table.f_IsEmpty(), bNone);
		EXPECT_EQ(_Table.f_FindFirstClear(), FirstClear);
		// Bits of the last word beyond t_nBits must stay zero; otherwise searches could return an
		// index past the table.
		EXPECT_EQ(_Table.f_GetWord(CTable::mc_nWords - 1) & ~CTable::mc_LastWordFull, 0u) << "spare bits";
		if constexpr (CTable::mc_bTwoLevel)
		{
			for (umint w = 0; w < CTable::mc_nWords; ++w)
			{
				// Summary bit w must be set exactly when word w is full. For the last word, full
				// means equal to mc_LastWordFull rather than all 64 bits.
				std::uint64_t Full = w == CTable::mc_nWords - 1 ? CTable::mc_LastWordFull : ~std::uint64_t(0);
				EXPECT_EQ((_Table.f_GetSummary() >> w) & 1, std::uint64_t(_Table.f_GetWord(w) == Full)) << "summary " << w;
			}
		}
	}

	template <umint t_nBits>
	void fg_RandomRun(unsigned _Seed)
	{
		std::mt19937_64 Random(_Seed);
		TCBitTable<t_nBits> Table;
		std::vector<bool> Model(t_nBits, false);
		for (int Step = 0; Step < 3000; ++Step)
		{
			umint First = Random() % t_nBits;
			// Count is at most t_nBits - First, so every range stays inside the table. One step in
			// three shrinks it to at most 5 bits, which still crosses a word boundary near it, as
			// First 62 with Count 4 does.
			umint Count = 1 + Random() % (t_nBits - First);
			if (Random() % 3 == 0)
				Count = 1 + Random() % (Count < 5 ? Count : 5);
			switch (Random() % 5)
			{
			case 0:
				Table.f_SetRange(First, Count);
				for (umint i = First; i < First + Count; ++i)
					Model[i] = true;
				break;
			case 1:
				Table.f_ClearRange(First, Count);
				for (umint i = First; i < First + Count; ++i)
					Model[i] = false;
				break;
			case 2:
				Table.f_Set(First);
				Model[First] = true;
				break;
			case 3:
				Table.f_Clear(First);
				Model[First] = false;
				break;
			default:
			{
				mint Expected = -1;
				// The expected result is the highest clear bit, or -1 when none is clear.
				// f_AllocHighest must also set that bit, so the model sets it too.
				for (umint i = t_nBits; i-- > 0;)
				{
					if (!Model[i])
					{
						Expected = mint(i);
						break;
					}
				}
				ASSERT_EQ(Table.f_AllocHighest(), Expected);
				if (Expected >= 0)
					Model[umint(Expected)] = true;
			}
			}
			fg_CheckAgainstModel(Table, Model);
			// The run stops at the first failure instead of reporting it on every later step.
			if (::testing::Test::HasFailure())
				return;

			// Run walks over a random range agree with the model.
			umint WalkFirst = Random() % (t_nBits + 1);
			// WalkFirst lies in [0, t_nBits] and WalkEnd in [WalkFirst, t_nBits], so empty walks
			// and walks ending at the table's end both occur.
			umint WalkEnd = WalkFirst + Random() % (t_nBits - WalkFirst + 1);
			for (bool bSet : {false, true})
			{
				std::vector<std::pair<umint, umint>> Runs, Expected;
				auto fVisit = [&](umint _First, umint _Count)
				{
					Runs.emplace_back(_First, _Count);
					return true;
				};
				if (bSet)
					Table.f_ForEachSetRun(WalkFirst, WalkEnd, fVisit);
				else
					Table.f_ForEachClearRun(WalkFirst, WalkEnd, fVisit);
				// The model's runs are maximal runs of the wanted value, clipped to [WalkFirst,
				// WalkEnd).
				for (umint i = WalkFirst; i < WalkEnd;)
				{
					if (Model[i] != bSet)
					{
						++i;
						continue;
					}
					umint j = i;
					while (j < WalkEnd && Model[j] == bSet)
						++j;
					Expected.emplace_back(i, j - i);
					i = j;
				}
				ASSERT_EQ(Runs, Expected) << "set " << bSet << " [" << WalkFirst << ", " << WalkEnd << ")";
			}
		}
	}
}

TEST(BitTable, RandomOperationsMatchPlainModel)
{
	// The sizes cover full 64-bit words (4096, 512, 64), one bit short of them (4093, 63), odd
	// sizes with a partial last word (455, 113, 68), and tables of one word or less (28, 8, 5).
	fg_RandomRun<4096>(1);
	fg_RandomRun<4093>(2);
	fg_RandomRun<455>(3);
	fg_RandomRun<512>(4);
	fg_RandomRun<113>(5);
	fg_RandomRun<68>(6);
	fg_RandomRun<64>(7);
	fg_RandomRun<63>(8);
	fg_RandomRun<28>(9);
	fg_RandomRun<8>(10);
	fg_RandomRun<5>(11);
}

TEST(BitTable, FormsAndSizes)
{
	// Two-level tables are their words plus one 8-byte summary: 4096 bits take 64 words and 455
	// bits take 8. Tables of at most 64 bits use the smallest integer that fits, with no summary.
	static_assert(sizeof(TCBitTable<4096>) == 8 + 8 * 64);
	static_assert(sizeof(TCBitTable<455>) == 8 + 8 * 8);
	static_assert(TCBitTable<4093>::mc_LastWordFull == 0x1FFFFFFFFFFFFFFFull);
	// 2046 bits is 31 full words and 62 bits more, so 32 words with 62 bits valid in the last.
	static_assert(TCBitTable<2046>::mc_LastWordFull == 0x3FFFFFFFFFFFFFFFull && TCBitTable<2046>::mc_nWords == 32);
	static_assert(TCBitTable<1365>::mc_LastWordFull == 0x1FFFFF && TCBitTable<1365>::mc_nWords == 22);
	static_assert(TCBitTable<819>::mc_LastWordFull == 0x7FFFFFFFFFFFFull && TCBitTable<819>::mc_nWords == 13);
	static_assert(TCBitTable<113>::mc_LastWordFull == 0x1FFFFFFFFFFFFull);
	static_assert(sizeof(TCBitTable<63>) == 8 && sizeof(TCBitTable<28>) == 4 && sizeof(TCBitTable<14>) == 2);
	static_assert(sizeof(TCBitTable<7>) == 1 && sizeof(TCBitTable<8>) == 1);
	static_assert(TCBitTable<63>::mc_LastWordFull == 0x7FFFFFFFFFFFFFFFull && TCBitTable<7>::mc_LastWordFull == 0x7F);
}

TEST(BitTable, LastWordAndSummaryOf455Bits)
{
	TCBitTable<455> Table;
	// A fresh table is all clear, so the highest clear bit is the last, 454.
	EXPECT_EQ(Table.f_AllocHighest(), 454);
	Table.f_Clear(454);
	// Word 7 holds bits 448 to 454. With 448 to 453 set and 454 clear it is not full, so the
	// summary stays 0.
	Table.f_SetRange(448, 6);
	EXPECT_EQ(Table.f_GetSummary(), 0u);
	Table.f_Set(454);
	EXPECT_EQ(Table.f_GetWord(7), 0x7Fu);
	EXPECT_EQ(Table.f_GetSummary(), 0x80u);
	// Last word's valid bits all set, spare bits zero: searches never reach 455.
	EXPECT_EQ(Table.f_FindFirstClear(), 0);
	// Word 7 is now full, so the highest clear bit is 447, the top of word 6.
	EXPECT_EQ(Table.f_AllocHighest(), 447);
	// Setting 0 to 446 fills words 0 to 6 as well, so all eight summary bits rise.
	Table.f_SetRange(0, 447);
	EXPECT_EQ(Table.f_GetSummary(), 0xFFu);
	EXPECT_TRUE(Table.f_IsFull());
	EXPECT_EQ(Table.f_AllocHighest(), -1);
	EXPECT_EQ(Table.f_FindFirstClear(), -1);
	EXPECT_TRUE(Table.f_IsFull());

	// Clearing a range of a full table clears the summary bit of every word it touches.
	Table.f_ClearRange(60, 10);
	EXPECT_FALSE(Table.f_IsFull());
	EXPECT_EQ(Table.f_GetSummary(), 0xFCu);
	EXPECT_EQ(Table.f_GetWord(0), 0x0FFFFFFFFFFFFFFFull);
	EXPECT_EQ(Table.f_GetWord(1), ~std::uint64_t(0x3F));
	Table.f_SetRange(60, 10);
	EXPECT_EQ(Table.f_GetSummary(), 0xFFu);
}

TEST(BitTable, EmptinessReadsWordsNotSummary)
{
	TCBitTable<455> Table;
	// Setting and clearing a whole word leaves every word zero, and the emptiness check must see
	// that.
	Table.f_SetRange(0, 64);
	Table.f_ClearRange(0, 64);
	EXPECT_TRUE(Table.f_IsEmpty());
	TCBitTable<8> Byte;
	Byte.f_SetRange(0, 7);
	// Bits 0 to 6 are set, so 7 is the only clear bit. Once it is taken, nothing is left to
	// allocate.
	EXPECT_EQ(Byte.f_AllocHighest(), 7);
	EXPECT_EQ(Byte.f_AllocHighest(), -1);
	EXPECT_EQ(Byte.f_FindFirstClear(), -1);
}

TEST(BitTable, ForEachSetStopsAndStaysBelowCount)
{
	TCBitTable<455> Table;
	Table.f_Set(3);
	Table.f_Set(100);
	Table.f_Set(454);
	std::vector<umint> Seen;
	// Set bits are visited in ascending order. A visitor returning false stops the walk after that
	// visit, so 454 is never reached.
	Table.f_ForEachSet([&](umint _Index) { Seen.push_back(_Index); return true; });
	EXPECT_EQ(Seen, (std::vector<umint>{3, 100, 454}));
	Seen.clear();
	Table.f_ForEachSet([&](umint _Index) { Seen.push_back(_Index); return _Index < 100; });
	EXPECT_EQ(Seen, (std::vector<umint>{3, 100}));
}

TEST(BitTable, RunWalkEdges)
{
	TCBitTable<455> Table;
	std::vector<std::pair<umint, umint>> Runs;
	auto fRecord = [&](umint _First, umint _Count)
	{
		Runs.emplace_back(_First, _Count);
		return true;
	};
	Table.f_ForEachClearRun(0, 455, fRecord);
	EXPECT_EQ(Runs, (std::vector<std::pair<umint, umint>>{{0, 455}}));
	Runs.clear();
	Table.f_ForEachSetRun(0, 455, fRecord);
	EXPECT_TRUE(Runs.empty());

	Table.f_SetRange(0, 455);
	// Clearing 60 to 200 in a full table leaves exactly one clear run of 141 bits.
	Table.f_ClearRange(60, 141);
	Table.f_ForEachClearRun(0, 455, fRecord);
	EXPECT_EQ(Runs, (std::vector<std::pair<umint, umint>>{{60, 141}}));
	Runs.clear();
	// An empty range visits nothing.
	Table.f_ForEachClearRun(100, 100, fRecord);
	EXPECT_TRUE(Runs.empty());
	Table.f_ForEachClearRun(100, 150, fRecord); // clipped at both ends
	EXPECT_EQ(Runs, (std::vector<std::pair<umint, umint>>{{100, 50}}));
	Runs.clear();

	// A visitor that says stop ends the walk.
	Table.f_ClearRange(300, 2);
	int nCalls = 0;
	// The overload without a range walks the whole table. Here it stops after the first of its two
	// clear runs.
	Table.f_ForEachClearRun([&](umint, umint) { ++nCalls; return false; });
	EXPECT_EQ(nCalls, 1);

	// A walk of a page table limited to the run area ignores what lies beyond it.
	TCBitTable<4096> Pages;
	// Bits 4000 to 4095 are set. Walks ending at 4095 and at 4092 must cut the run at those ends.
	Pages.f_SetRange(4000, 96);
	Pages.f_ForEachSetRun(0, 4095, fRecord);
	EXPECT_EQ(Runs, (std::vector<std::pair<umint, umint>>{{4000, 95}}));
	Runs.clear();
	Pages.f_ForEachSetRun(0, 4092, fRecord);
	EXPECT_EQ(Runs, (std::vector<std::pair<umint, umint>>{{4000, 92}}));
}
