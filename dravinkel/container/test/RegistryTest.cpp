// The registry tree: child order with repeated keys, path walks and creation, lookups, destruction.
#include "dravinkel/container/source/Registry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace NDvk;
using namespace NDvk::NRegistry;
using NDvk::NStr::CStr;

namespace
{
	// Builds with the explicit length so a zero byte inside a CStr is kept, not cut.
	std::string fg_Std(CStr const &_Text)
	{
		return std::string(_Text.f_GetStr(), size_t(_Text.f_GetLen()));
	}

	// "key=value" of every child in child order.
	std::vector<std::string> fg_Children(CRegistry const &_Node)
	{
		std::vector<std::string> Result;
		for (auto Iterator = _Node.f_GetChildIterator(); Iterator; ++Iterator)
			Result.push_back(fg_Std(Iterator->m_Key) + "=" + fg_Std(Iterator->m_Value));
		return Result;
	}
}

TEST(RegistryTree, RepeatedKeysKeepCreationOrder)
{
	CRegistry Root;
	Root.f_AddChild("a")->f_SetValue("1");
	Root.f_AddChild("b")->f_SetValue("2");
	Root.f_AddChild("a")->f_SetValue("3");
	// Children sort by key, and equal keys keep insertion order. f_GetValue takes the first "a".
	EXPECT_EQ(fg_Children(Root), (std::vector<std::string>{"a=1", "a=3", "b=2"}));
	EXPECT_EQ(fg_Std(Root.f_GetValue("a", "x")), "1");

	std::vector<std::string> Seen;
	// f_FindChildren starts at the first exact match and then runs on into greater keys, so the
	// loop must check the key. For "ab" it gives an invalid iterator even though "b" follows.
	for (auto Iterator = Root.f_FindChildren("a"); Iterator && Iterator->m_Key == "a"; ++Iterator)
		Seen.push_back(fg_Std(Iterator->m_Value));
	EXPECT_EQ(Seen, (std::vector<std::string>{"1", "3"}));
	EXPECT_FALSE(Root.f_FindChildren("ab"));

	// Lower bound: a missing key finds the next greater one.
	CRegistry *pBound = Root.fp_FindChild(CStr("aa"));
	ASSERT_NE(pBound, nullptr);
	EXPECT_EQ(fg_Std(pBound->m_Key), "b");
	EXPECT_EQ(Root.fp_FindChild(CStr("c")), nullptr);
	CRegistry::CChildIterator Iterator;
	// f_FindFirstChild returns false without an exact match but still leaves the iterator at the
	// lower bound. Past the end ("zz"), the iterator is left invalid.
	EXPECT_FALSE(Root.f_FindFirstChild(Iterator, CStr("aa")));
	ASSERT_TRUE(Iterator);
	EXPECT_EQ(fg_Std(Iterator->m_Key), "b");
	EXPECT_FALSE(Root.f_FindFirstChild(Iterator, "zz"));
	EXPECT_FALSE(Iterator);
}

TEST(RegistryTree, ManySiblingsIterateInOrder)
{
	// Enough children for a tree of several levels, added in an order unrelated to the keys.
	CRegistry Root;
	std::vector<std::string> Expected;
	// 7919 shares no factor with 300, so (i * 7919) % 300 hits each of 0..299 exactly once; for
	// example, i = 1 gives 119. The 8-byte buffer fits "k", three digits and the terminator.
	for (int i = 0; i < 300; ++i)
	{
		char Key[8];
		snprintf(Key, sizeof(Key), "k%03d", (i * 7919) % 300);
		Root.f_AddChild(Key);
	}
	for (int i = 0; i < 300; ++i)
	{
		char Key[8];
		snprintf(Key, sizeof(Key), "k%03d", i);
		// Children get no value, so each entry dumps as "key=".
		Expected.push_back(std::string(Key) + "=");
		ASSERT_NE(Root.f_GetChild(Key), nullptr);
	}
	EXPECT_EQ(fg_Children(Root), Expected);
	std::vector<std::string> FromMiddle;
	// Starting at "k150" and running to the end yields the last 150 keys.
	for (auto Iterator = Root.f_FindChildren("k150"); Iterator; ++Iterator)
		FromMiddle.push_back(fg_Std(Iterator->m_Key) + "=");
	EXPECT_EQ(FromMiddle, std::vector<std::string>(Expected.begin() + 150, Expected.end()));
}

TEST(RegistryTree, PathWalk)
{
	CRegistry Root;
	// The tree is x with children "" (holding b), a first "a", and a second "a" holding "deep".
	CRegistry *pX = Root.f_AddChild("x");
	CRegistry *pEmpty = pX->f_AddChild("");
	CRegistry *pB = pEmpty->f_AddChild("b");
	CRegistry *pFirstA = pX->f_AddChild("a");
	pX->f_AddChild("a")->f_AddChild("deep");

	CStr Missing;
	EXPECT_EQ(Root.f_GetChild("x/y", &Missing), nullptr);
	EXPECT_EQ(fg_Std(Missing), "y");
	// A trailing slash adds nothing. An empty component in "x//b" matches the child with the empty
	// key, and f_GetChild("") finds that child rather than the node itself.
	EXPECT_EQ(Root.f_GetChild("x/", &Missing), pX);
	EXPECT_EQ(Root.f_GetChild("x//b"), pB);
	EXPECT_EQ(pX->f_GetChild(""), pEmpty);
	// Equal keys: the walk follows the first, so the second "a"'s child is not reached.
	EXPECT_EQ(Root.f_GetChild("x/a"), pFirstA);
	EXPECT_EQ(Root.f_GetChild("x/a/deep", &Missing), nullptr);
	EXPECT_EQ(fg_Std(Missing), "deep");

	CRegistry *pDeepest = nullptr;
	Missing = "stale";
	// Missing is overwritten with the first absent component "q". pDeepest receives the last node
	// reached, and both out-pointers may be null.
	EXPECT_EQ(CRegistry::f_FindPath(&Root, "x/a/q/r", &Missing, &pDeepest), nullptr);
	EXPECT_EQ(fg_Std(Missing), "q");
	EXPECT_EQ(pDeepest, pFirstA);
	EXPECT_EQ(CRegistry::f_FindPath(&Root, "x/a", nullptr, nullptr), pFirstA);

	CStr Default("5");
	// A missing key returns a reference to the caller's default object itself.
	EXPECT_EQ(&Root.f_GetValue("missing", Default), &Default);
}

TEST(RegistryTree, CreateChild)
{
	CRegistry Root;
	// The missing a and b are built on the way. With false, later calls, including one with a
	// trailing slash, return the existing node.
	CRegistry *pC = Root.f_CreateChild("a/b/c", false);
	ASSERT_NE(pC, nullptr);
	EXPECT_EQ(fg_Std(pC->m_Key), "c");
	EXPECT_EQ(Root.f_GetChild("a/b/c"), pC);
	EXPECT_EQ(Root.f_CreateChild("a/b/c", false), pC);
	EXPECT_EQ(Root.f_CreateChild("a/b/c/", false), pC);
	EXPECT_EQ(fg_Children(*Root.f_GetChild("a")), (std::vector<std::string>{"b="}));

	// Always new: a second "b" under "a", last among the "b"s, with the next sequence number.
	CRegistry *pFirstB = Root.f_GetChild("a/b");
	CRegistry *pSecondB = Root.f_CreateChild("a/b", true);
	EXPECT_NE(pSecondB, pFirstB);
	EXPECT_EQ(pSecondB->m_Sequence, pFirstB->m_Sequence + 1);
	EXPECT_EQ(fg_Children(*Root.f_GetChild("a")), (std::vector<std::string>{"b=", "b="}));
	auto Iterator = Root.f_GetChild("a")->f_GetChildIterator();
	EXPECT_EQ(Iterator.f_Get(), pFirstB);
	++Iterator;
	EXPECT_EQ(Iterator.f_Get(), pSecondB);

	CRegistry *pK = Root.f_CreateChild("k", false);
	CRegistry *pK2 = Root.f_CreateChild("k", true);
	EXPECT_NE(pK, pK2);
	EXPECT_EQ(Root.f_GetChild("k"), pK);
	// Of the two "k" nodes, the lookup gives the first one, the one created without forcing.
	EXPECT_EQ(Root.fp_FindEqual("k", 1), pK);

	// Creating below a missing middle component builds the whole rest.
	CRegistry *pZ = Root.f_CreateChild("a/new/z", true);
	EXPECT_EQ(Root.f_GetChild("a/new/z"), pZ);
}

TEST(RegistryTree, LookupsByValueAndQuote)
{
	CRegistry Root;
	// Two "Include" entries differ only in value; f_FindChild matches key and value together.
	Root.f_AddChild("Include")->f_SetValue("y");
	CRegistry *pX = Root.f_AddChild("Include");
	pX->f_SetValue("x");
	EXPECT_EQ(Root.f_FindChild("Include", "x"), pX);
	EXPECT_EQ(Root.f_FindChild("Include", "z"), nullptr);

	CRegistry *pQuoted = Root.f_AddChild("k");
	pQuoted->f_SetValue("v");
	// This marks only the value as quoted. f_GetChildValue reports the value with that flag, and a
	// missing key gives an empty value and false.
	pQuoted->fp_SetQuoted(false, true);
	auto [Value, bQuoted] = Root.f_GetChildValue("k");
	EXPECT_EQ(fg_Std(Value), "v");
	EXPECT_TRUE(bQuoted);
	auto [Missing, bMissingQuoted] = Root.f_GetChildValue("nope");
	EXPECT_TRUE(Missing.f_IsEmpty());
	EXPECT_FALSE(bMissingQuoted);
}

TEST(RegistryTree, PropertiesAndDeletion)
{
	// The unchanged live-block count after the scope shows the tree and the subtree removed by
	// fsp_Delete were all freed.
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	{
		CRegistry Root;
		CRegistry *pA = Root.f_AddChild("a");
		pA->fp_SetLocation("f.txt", 12);
		pA->fp_SetQuoted(true, true);
		pA->fp_SetLocation("g.txt", 13);
		EXPECT_EQ(pA->f_GetLine(), 13u);
		EXPECT_TRUE(pA->f_IsKeyQuoted());
		EXPECT_TRUE(pA->f_IsValueQuoted());
		// 0x28 sets bits 3 and 5. The empty text of slot 5 still sets its bit, so a flag marks a
		// slot as present, not as non-empty.
		pA->fp_SetText(3, "x");
		pA->fp_SetText(5, "");
		EXPECT_EQ(pA->m_TextFlags, 0x28);

		CRegistry *pB = Root.f_AddChild("b");
		// The copy takes key, location, file name and text flags, but pB keeps its own sequence 1.
		pB->fp_CopyProperties(*pA);
		EXPECT_EQ(fg_Std(pB->m_Key), "a");
		EXPECT_EQ(pB->m_Location, pA->m_Location);
		EXPECT_EQ(fg_Std(pB->m_FileName), "g.txt");
		EXPECT_EQ(pB->m_TextFlags, 0x28);
		EXPECT_EQ(pB->m_Sequence, 1u);

		CRegistry *pC = Root.f_AddChild("c");
		pC->f_CreateChild("1/2/3", false);
		Root.f_AddChild("d");
		// Deleting a linked child takes it out of its parent's tree.
		CRegistry::fsp_Delete(pC);
		EXPECT_EQ(Root.f_GetChild("c"), nullptr);
		auto Iterator = Root.f_GetChildIterator();
		EXPECT_EQ(fg_Std(Iterator->m_Key), "a");
		++Iterator;
		++Iterator;
		EXPECT_EQ(fg_Std(Iterator->m_Key), "d");
	}
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
}

TEST(RegistryTree, IndexedChildren)
{
	struct CCase
	{
		std::int64_t m_Value;
		char const *m_pText;
	};
	CCase const Cases[] = {
		{0, "0"}, {-45, "-45"}, {7, "7"}, {1234567890123, "1234567890123"}, {INT64_MAX, "9223372036854775807"}, {INT64_MIN, "-9223372036854775808"}};
	for (CCase const &Case : Cases)
	{
		auto Text = fg_Int64ToStr(Case.m_Value);
		EXPECT_EQ(std::string(Text.f_GetStr()), Case.m_pText);
		EXPECT_EQ(Text.f_GetLen(), mint(std::strlen(Case.m_pText)));
	}

	// A list kept as children "0", "1", "3": read in order until the first missing number.
	CRegistry Root;
	// In string order the keys are "0", "1", "10", "3". For i = 2 the lower bound finds "3", which
	// fg_StrEqual rejects, so reading stops after v0 and v1.
	for (char const *pKey : {"3", "1", "0", "10"})
		Root.f_AddChild(pKey)->f_SetValue(CStr("v") + pKey);
	std::vector<std::string> Elements;
	for (std::int64_t i = 0;; ++i)
	{
		auto Key = fg_Int64ToStr(i);
		CRegistry *pChild = Root.fp_FindChildByFixedStr(Key);
		if (!pChild || !fg_StrEqual(pChild->m_Key, Key))
			break;
		Elements.push_back(fg_Std(pChild->m_Value));
	}
	EXPECT_EQ(Elements, (std::vector<std::string>{"v0", "v1"}));
	EXPECT_TRUE(fg_StrEqual(CStr(), NStr::TCStrFixed<32>()));
	// A key that is only a prefix of the other does not count as equal.
	EXPECT_FALSE(fg_StrEqual(CStr("1"), NStr::TCStrFixed<32>("10")));
}
