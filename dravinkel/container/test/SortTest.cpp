/*
 * Tests fg_Sort on CStr vectors and on raw element ranges that use a custom less-than. String
 * order compares unsigned bytes, with a prefix before any longer text. Vectors of zero or one
 * element stay as they are. Ranges of up to 13 elements keep equal keys in input order and 14 do
 * not. Results match std::sort on random, already sorted and reversed input, and elements are only
 * moved. The two helpers convert between std::string lists and CStr vectors so that gmock matchers
 * can state the expected order.
 */
#include "dravinkel/container/source/Sort.h"
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/string/source/Str.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace NDvk;
using NContainer::TCVector;

namespace
{
	using CStrVector = TCVector<NStr::CStr>;

	// Appends one CStr per text in list order, so the vector's order is the input order.
	CStrVector fg_Strings(std::vector<std::string> const &_Texts)
	{
		CStrVector Vector;
		for (auto &Text : _Texts)
			Vector.f_Insert(NStr::CStr(Text.c_str()));
		return Vector;
	}

	// Copies each text back into a std::string so results compare with plain lists and gmock
	// matchers.
	std::vector<std::string> fg_Texts(CStrVector const &_Vector)
	{
		std::vector<std::string> Texts;
		for (auto &Str : _Vector)
			Texts.push_back(Str.f_GetStr());
		return Texts;
	}

	// m_Id holds the element's starting position, which shows whether equal keys kept their
	// relative order after sorting.
	struct CKeyed
	{
		int m_Key;
		int m_Id;
	};

	struct CKeyLess
	{
		// Compares keys alone, so elements with equal keys count as equivalent and only their ids
		// tell them apart.
		bool operator ()(CKeyed const &_Left, CKeyed const &_Right) const
		{
			return _Left.m_Key < _Right.m_Key;
		}
	};
}

TEST(Sort, StringOrderIsUnsignedBytesPrefixFirst)
{
	CStrVector Vector = fg_Strings({"b", "", "a", "ab", "B"});
	NContainer::fg_Sort(Vector);
	// "B" has a smaller byte than any lowercase letter, and "a" precedes "ab" because a prefix
	// comes first.
	EXPECT_THAT(fg_Texts(Vector), testing::ElementsAre("", "B", "a", "ab", "b"));

	// Bytes of 0x80 and above sort after all ASCII texts.
	CStrVector High = fg_Strings({"\xC3\xA4", "z", "\x80", "~~", "\x7F", "\xFF"});
	NContainer::fg_Sort(High);
	// "~" is a larger byte than "z", and 0x7F is above both; the remaining texts then order by
	// their first byte.
	EXPECT_THAT(fg_Texts(High), testing::ElementsAre("z", "~~", "\x7F", "\x80", "\xC3\xA4", "\xFF"));
}

TEST(Sort, ShortVectorsLeftAlone)
{
	CStrVector Empty;
	NContainer::fg_Sort(Empty);
	EXPECT_EQ(Empty.f_GetArray(), nullptr);
	CStrVector One = fg_Strings({"x"});
	NContainer::fg_Sort(One);
	EXPECT_THAT(fg_Texts(One), testing::ElementsAre("x"));
}

// Up to 13 elements the range is sorted by insertion alone, which keeps equal elements in order; from 14 on a
// partition step exchanges equal elements first.
TEST(Sort, InsertionUpToThirteenElements)
{
	for (int Count : {2, 13, 14})
	{
		std::vector<CKeyed> Elements;
		for (int i = 0; i < Count; ++i)
			Elements.push_back({i % 2, i});
		// The bounds are the first and last index inclusive, hence Count - 1.
		fg_Sort(Elements.data(), 0, Count - 1, CKeyLess());
		bool bStable = true;
		for (int i = 0; i < Count; ++i)
		{
			if (i > 0)
			{
				ASSERT_LE(Elements[i - 1].m_Key, Elements[i].m_Key);
			}
			if (i > 0 && Elements[i - 1].m_Key == Elements[i].m_Key && Elements[i - 1].m_Id > Elements[i].m_Id)
				bStable = false;
		}
		// At 14 the test requires the equal keys to come out reordered, so it also fails if the
		// partition step stops running.
		EXPECT_EQ(bStable, Count <= 13) << Count << " elements";
	}
}

TEST(Sort, AgreesWithStdSortOnRandomStrings)
{
	// A fixed seed makes every run, and every failure, reproducible.
	std::mt19937 Random(20261212);
	std::vector<std::string> Texts;
	for (int i = 0; i < 10000; ++i)
	{
		std::string Text;
		// Lengths run from 0 to 8, so empty strings are included.
		int Length = int(Random() % 9);
		for (int j = 0; j < Length; ++j)
		{
			// A small alphabet with high bytes gives many shared prefixes and duplicates.
			static constexpr unsigned char sc_Alphabet[] = {'a', 'b', 'B', '0', 0x7F, 0x80, 0xC3, 0xFF};
			Text.push_back(char(sc_Alphabet[Random() % sizeof(sc_Alphabet)]));
		}
		Texts.push_back(Text);
	}
	CStrVector Vector = fg_Strings(Texts);
	NStr::CStr const *pFirstBlock = Vector.f_GetArray();
	NContainer::fg_Sort(Vector);
	// Sorting works in place, so the vector keeps the block it had.
	EXPECT_EQ(Vector.f_GetArray(), pFirstBlock);
	// std::string compares through char_traits<char>, which compares bytes as unsigned char, the
	// order fg_Sort is expected to follow.
	std::sort(Texts.begin(), Texts.end());
	EXPECT_EQ(fg_Texts(Vector), Texts);

	// Already sorted and reversed input.
	NContainer::fg_Sort(Vector);
	EXPECT_EQ(fg_Texts(Vector), Texts);
	// Reversed input is fully descending, the other extreme after already sorted input.
	std::reverse(Vector.begin(), Vector.end());
	NContainer::fg_Sort(Vector);
	EXPECT_EQ(fg_Texts(Vector), Texts);
}

// Elements are only moved: a type that cannot be copied sorts, and shared strings keep their counts.
TEST(Sort, MovesOnly)
{
	// TCUniquePointer cannot be copied, so this only compiles if the sort moves elements.
	std::vector<NPtr::TCUniquePointer<int>> Owned;
	for (int Value : {5, 3, 9, 1, 7, 2, 8, 6, 4, 0, 15, 13, 11, 14, 12, 10})
		Owned.push_back(NPtr::fg_MakeUnique<int>(Value));
	struct CLess
	{
		bool operator ()(NPtr::TCUniquePointer<int> const &_Left, NPtr::TCUniquePointer<int> const &_Right) const
		{
			return *_Left < *_Right;
		}
	};
	// Sixteen elements is above the insertion limit, so the partition step must move elements as
	// well.
	fg_Sort(Owned.data(), 0, mint(Owned.size()) - 1, CLess());
	for (int i = 0; i < 16; ++i)
		ASSERT_EQ(*Owned[i], i);

	CStrVector Vector = fg_Strings({"q", "w", "e", "r", "t", "y", "u", "i", "o", "p", "a", "s", "d", "f", "g"});
	// Copy shares each string, so each count starts at 2; a copy inside the sort would raise a
	// count and a lost element would lower one.
	CStrVector Copy = Vector;
	NContainer::fg_Sort(Vector);
	for (auto &Str : Vector)
		EXPECT_EQ(Str.f_GetRefCount(), 2);
}
