// The tree's balance lives in the low bits of the child words, and other code tests those bits directly, so the
// checker below verifies the raw encoding, the heights and the key order of the whole tree.

#include "dravinkel/container/source/AVLTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

using namespace NDvk;
using namespace NDvk::NContainer;

namespace
{
	struct CLess
	{
		template <typename tf_CLeft, typename tf_CRight>
		bool operator()(tf_CLeft const &_Left, tf_CRight const &_Right) const
		{
			return _Left < _Right;
		}
	};

	// Link first, key after it.
	struct CNode
	{
		CAVLLink m_Link;
		int m_Key = 0;
	};
	using CTree = TCAVLTree<TCAVLTreeMemberTraits<CNode, &CNode::m_Link, &CNode::m_Key, CLess>>;

	// Key before the link, with other members in between.
	struct CCacheNode
	{
		umint m_Key = 0;
		void *m_pBuffer = nullptr;
		CAVLLink m_Link;
	};
	using CCacheTree = TCAVLTree<TCAVLTreeMemberTraits<CCacheNode, &CCacheNode::m_Link, &CCacheNode::m_Key, CLess>>;

	CAVLLink *fg_Child(CAVLLink const &_Link, int _Direction)
	{
		return _Link.f_GetChild(umint(_Direction));
	}

	// Checks the subtree below _Word: balance bits against the real heights, key order and link conversion.
	// Returns the height and appends the keys in order.
	template <typename t_CTree>
	int fg_CheckSubtree(umint _Word, std::vector<umint> &_Keys, bool &_bOk)
	{
		if (_Word <= 1)
			return 0;
		auto *pLink = reinterpret_cast<CAVLLink *>(_Word & ~umint(1));
		auto &Node = t_CTree::CTraits::fs_GetNode(*pLink);
		int Left = fg_CheckSubtree<t_CTree>(pLink->m_Child[0], _Keys, _bOk);
		if (!_Keys.empty() && !(_Keys.back() < umint(Node.m_Key)))
			_bOk = false;
		_Keys.push_back(umint(Node.m_Key));
		int Right = fg_CheckSubtree<t_CTree>(pLink->m_Child[1], _Keys, _bOk);
		umint Expected = Left == Right ? CAVLLink::mc_Balanced : Left == Right + 1 ? CAVLLink::mc_LeftTaller : Right == Left + 1 ? CAVLLink::mc_RightTaller : 99;
		if (pLink->f_GetBalance() != Expected)
			_bOk = false;
		return 1 + std::max(Left, Right);
	}

	template <typename t_CTree>
	::testing::AssertionResult fg_CheckTree(t_CTree const &_Tree, std::vector<umint> const &_Expected, int *_pHeight = nullptr)
	{
		std::vector<umint> Keys;
		bool bOk = true;
		int Height = fg_CheckSubtree<t_CTree>(_Tree.m_Root, Keys, bOk);
		if (_pHeight)
			*_pHeight = Height;
		if (!bOk)
			return ::testing::AssertionFailure() << "balance bits or key order wrong";
		if (Keys != _Expected)
			return ::testing::AssertionFailure() << "keys differ: " << Keys.size() << " in the tree, " << _Expected.size() << " expected";
		return ::testing::AssertionSuccess();
	}

	std::vector<umint> fg_Keys(std::set<umint> const &_Set)
	{
		return std::vector<umint>(_Set.begin(), _Set.end());
	}
}

TEST(AVLTree, InsertShapesAndWords)
{
	CNode Nodes[4];
	for (int i = 0; i < 4; ++i)
		Nodes[i].m_Key = i;
	for (auto &Node : Nodes)
	{
		EXPECT_EQ(1u, Node.m_Link.m_Child[0]);
		EXPECT_EQ(1u, Node.m_Link.m_Child[1]);
		EXPECT_FALSE(Node.m_Link.f_IsInTree());
	}

	// The root word's bit 0 belongs to its holder and survives every change.
	CTree Tree;
	Tree.m_Root = 1;
	EXPECT_TRUE(Tree.f_IsEmpty());
	EXPECT_TRUE(Tree.f_Insert(Nodes[1]));
	EXPECT_EQ(umint(&Nodes[1].m_Link) | 1, Tree.m_Root);
	EXPECT_EQ(0u, Nodes[1].m_Link.m_Child[0]);
	EXPECT_EQ(1u, Nodes[1].m_Link.m_Child[1]);

	// 1, 2, 3: single rotation; 2 at the root, all balanced.
	EXPECT_TRUE(Tree.f_Insert(Nodes[2]));
	EXPECT_TRUE(Tree.f_Insert(Nodes[3]));
	EXPECT_EQ(umint(&Nodes[2].m_Link) | 1, Tree.m_Root);
	EXPECT_EQ(&Nodes[1].m_Link, fg_Child(Nodes[2].m_Link, 0));
	EXPECT_EQ(&Nodes[3].m_Link, fg_Child(Nodes[2].m_Link, 1));
	for (int i = 1; i < 4; ++i)
		EXPECT_EQ(CAVLLink::mc_Balanced, Nodes[i].m_Link.f_GetBalance());
	EXPECT_TRUE(fg_CheckTree(Tree, {1, 2, 3}));

	// An equal key is refused and the new node's link stays untouched.
	CNode Duplicate;
	Duplicate.m_Key = 2;
	EXPECT_FALSE(Tree.f_Insert(Duplicate));
	EXPECT_EQ(1u, Duplicate.m_Link.m_Child[0]);
	EXPECT_EQ(1u, Duplicate.m_Link.m_Child[1]);
	EXPECT_FALSE(Tree.f_Remove(Duplicate)); // not in the tree
	EXPECT_EQ(&Nodes[2], Tree.f_FindEqual(2));
	EXPECT_EQ(nullptr, Tree.f_FindEqual(5));
	EXPECT_EQ(&Nodes[3], Tree.f_FindSmallestGreaterThanEqual(3));
	EXPECT_EQ(&Nodes[1], Tree.f_FindSmallestGreaterThanEqual(-7));
	EXPECT_EQ(nullptr, Tree.f_FindSmallestGreaterThanEqual(4));
	EXPECT_EQ(&Nodes[1], Tree.f_GetFirst());
	EXPECT_EQ(&Nodes[3], Tree.f_GetLast());

	// Removing every node leaves the root word at its holder's bit.
	for (int i : {2, 1, 3})
	{
		EXPECT_TRUE(Tree.f_Remove(Nodes[i]));
		EXPECT_EQ(CAVLLink::mc_NotInTree, Nodes[i].m_Link.f_GetBalance());
		EXPECT_FALSE(Tree.f_Remove(Nodes[i]));
	}
	EXPECT_EQ(1u, Tree.m_Root);

	// 3, 1, 2: double rotation, same shape.
	CTree Tree2;
	for (int i : {3, 1, 2})
		EXPECT_TRUE(Tree2.f_Insert(Nodes[i]));
	EXPECT_EQ(umint(&Nodes[2].m_Link), Tree2.m_Root);
	EXPECT_EQ(&Nodes[1].m_Link, fg_Child(Nodes[2].m_Link, 0));
	EXPECT_EQ(&Nodes[3].m_Link, fg_Child(Nodes[2].m_Link, 1));
	for (int i = 1; i < 4; ++i)
		EXPECT_EQ(CAVLLink::mc_Balanced, Nodes[i].m_Link.f_GetBalance());
	for (int i : {1, 3, 2})
		EXPECT_TRUE(Tree2.f_Remove(Nodes[i]));
	EXPECT_EQ(0u, Tree2.m_Root);
}

TEST(AVLTree, RemovalReplacements)
{
	// 1..7 ascending gives the perfect tree 4 / 2 6 / 1 3 5 7.
	CNode Nodes[8];
	CTree Tree;
	for (int i = 1; i <= 7; ++i)
	{
		Nodes[i].m_Key = i;
		Tree.f_Insert(Nodes[i]);
	}
	EXPECT_EQ(umint(&Nodes[4].m_Link), Tree.m_Root);

	// Two children: the in-order predecessor (greatest key on the left) takes the place.
	EXPECT_TRUE(Tree.f_Remove(Nodes[4]));
	EXPECT_EQ(umint(&Nodes[3].m_Link), Tree.m_Root);
	EXPECT_EQ(&Nodes[2].m_Link, fg_Child(Nodes[3].m_Link, 0));
	EXPECT_EQ(&Nodes[6].m_Link, fg_Child(Nodes[3].m_Link, 1));
	EXPECT_TRUE(fg_CheckTree(Tree, {1, 2, 3, 5, 6, 7}));

	// Only a right child: that child takes the place. 2 has only the child 1; remove 1, then 2 has none; build
	// a node with a right child only: remove 5, leaving 6 with right child 7.
	EXPECT_TRUE(Tree.f_Remove(Nodes[5]));
	EXPECT_EQ(nullptr, fg_Child(Nodes[6].m_Link, 0));
	EXPECT_EQ(&Nodes[7].m_Link, fg_Child(Nodes[6].m_Link, 1));
	EXPECT_TRUE(Tree.f_Remove(Nodes[6]));
	EXPECT_EQ(&Nodes[7].m_Link, fg_Child(Nodes[3].m_Link, 1));
	EXPECT_EQ(CAVLLink::mc_NotInTree, Nodes[6].m_Link.f_GetBalance());
	EXPECT_TRUE(fg_CheckTree(Tree, {1, 2, 3, 7}));
}

TEST(AVLTree, PerfectTreesIterationAndClear)
{
	// 2^k - 1 ascending keys make a perfect tree of height k.
	for (int k = 1; k <= 12; ++k)
	{
		int Count = (1 << k) - 1;
		std::vector<CNode> Nodes(Count);
		CTree Tree;
		std::vector<umint> Expected;
		for (int i = 0; i < Count; ++i)
		{
			Nodes[i].m_Key = i;
			Expected.push_back(umint(i));
			ASSERT_TRUE(Tree.f_Insert(Nodes[i]));
		}
		int Height = 0;
		EXPECT_TRUE(fg_CheckTree(Tree, Expected, &Height));
		EXPECT_EQ(k, Height);
		for (auto &Node : Nodes)
			EXPECT_EQ(CAVLLink::mc_Balanced, Node.m_Link.f_GetBalance());

		int Steps = 0;
		int Previous = -1;
		for (auto &Node : Tree)
		{
			EXPECT_EQ(Previous + 1, Node.m_Key);
			Previous = Node.m_Key;
			++Steps;
		}
		EXPECT_EQ(Count, Steps);

		umint Root = Tree.m_Root;
		Tree.f_Clear();
		EXPECT_EQ(Root, Tree.m_Root);
		for (auto &Node : Nodes)
			EXPECT_EQ(CAVLLink::mc_NotInTree, Node.m_Link.f_GetBalance());
	}

	CTree Empty;
	EXPECT_FALSE(CTree::CIterator(Empty));
	EXPECT_EQ(nullptr, Empty.f_GetFirst());
}

TEST(AVLTree, DeleteAllFreesEveryNode)
{
	CCacheTree Tree;
	std::mt19937 Random(7);
	std::set<umint> Keys;
	while (Keys.size() < 1000)
	{
		umint Key = Random();
		if (!Keys.insert(Key).second)
			continue;
		auto *pNode = new CCacheNode;
		pNode->m_Key = Key;
		ASSERT_TRUE(Tree.f_Insert(*pNode));
	}
	EXPECT_TRUE(fg_CheckTree(Tree, fg_Keys(Keys)));
	std::vector<umint> Deleted;
	Tree.f_DeleteAll([&](CCacheNode *_pNode) {
		EXPECT_EQ(CAVLLink::mc_NotInTree, _pNode->m_Link.f_GetBalance());
		Deleted.push_back(_pNode->m_Key);
		delete _pNode;
	});
	EXPECT_EQ(0u, Tree.m_Root);
	std::sort(Deleted.begin(), Deleted.end());
	EXPECT_EQ(fg_Keys(Keys), Deleted);
}

// Random inserts and removes checked against std::set. The small tree is checked completely after every step;
// the large run checks membership every step and the whole tree periodically.
TEST(AVLTree, RandomOperationsAgainstSet)
{
	struct CRun
	{
		umint m_KeyRange;
		int m_Operations;
		int m_CheckEvery;
	};
	for (CRun Run : {CRun{300, 20000, 1}, CRun{60000, 100000, 5000}})
	{
		std::mt19937_64 Random(Run.m_KeyRange);
		std::vector<CCacheNode> Nodes(Run.m_KeyRange);
		for (umint i = 0; i < Run.m_KeyRange; ++i)
			Nodes[i].m_Key = i * 3; // gaps, so that searches for absent keys fall between nodes
		CCacheTree Tree;
		std::set<umint> Reference;
		for (int Step = 0; Step < Run.m_Operations; ++Step)
		{
			umint Index = Random() % Run.m_KeyRange;
			CCacheNode &Node = Nodes[Index];
			// Insert more often than remove early on so that the tree grows, then balance out.
			bool bInsert = (Random() % 100) < (Step < Run.m_Operations / 3 ? 70u : 45u);
			if (bInsert)
			{
				bool bNew = Reference.insert(Node.m_Key).second;
				ASSERT_EQ(bNew, Tree.f_Insert(Node)) << Step;
			}
			else
			{
				bool bPresent = Reference.erase(Node.m_Key) != 0;
				ASSERT_EQ(bPresent, Tree.f_Remove(Node)) << Step;
				ASSERT_EQ(CAVLLink::mc_NotInTree, Node.m_Link.f_GetBalance());
			}
			umint Probe = Random() % (Run.m_KeyRange * 3);
			ASSERT_EQ(Reference.count(Probe) != 0, Tree.f_FindEqual(Probe) != nullptr) << Step;
			if (Step % Run.m_CheckEvery == 0)
			{
				ASSERT_TRUE(fg_CheckTree(Tree, fg_Keys(Reference))) << Step;
			}
		}
		ASSERT_TRUE(fg_CheckTree(Tree, fg_Keys(Reference)));
		std::vector<umint> Iterated;
		for (auto Iter = CCacheTree::CIterator(Tree); Iter; ++Iter)
			Iterated.push_back(Iter->m_Key);
		EXPECT_EQ(fg_Keys(Reference), Iterated);
		Tree.f_DeleteAll([](CCacheNode *) {});
		EXPECT_TRUE(Tree.f_IsEmpty());
	}
}
