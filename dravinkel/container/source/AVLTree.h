#pragma once
// Intrusive AVL tree. Every node embeds a two-word link {left word, right word}; the tree is one root word. Nothing
// is allocated: the path of an insertion or removal lives in a fixed stack on the caller's frame, and there are no
// parent pointers.
//
// Word encoding (shared by every tree in the system):
//   child word: 0 or 1 means no child; any larger value, bit 0 cleared, is the child's link address.
//   balance B = (right word bit 0) * 2 + (left word bit 0):
//     2 balanced (a new node), 0 left subtree taller, 1 right subtree taller, 3 in no tree.
//   root word: as a child word; its bit 0 belongs to whoever holds the word and is kept by every operation.
//
// Keys are unique within a tree. Nothing here locks: the owner of a tree serialises access to it.

#include "dravinkel/core/source/Config.h"
#include "dravinkel/container/source/LinkedList.h"
#include "dravinkel/container/source/Sort.h"

#include <type_traits>
#include <utility>

namespace NDvk::NContainer
{
	// The link embedded in every tree node.
	class CAVLLink
	{
	public:
		// Balance values (see the encoding above). For a taller side, the value equals the side's direction.
		static constexpr umint mc_LeftTaller = 0;
		static constexpr umint mc_RightTaller = 1;
		static constexpr umint mc_Balanced = 2;
		static constexpr umint mc_NotInTree = 3;

		umint m_Child[2] = {1, 1}; // [0] left word, [1] right word; {1, 1}: no children, in no tree

		CAVLLink() = default;

		// A copy of a node is in no tree.
		CAVLLink(CAVLLink const &) noexcept
		{
		}

		// Assigning nodes leaves each one's tree membership as it was.
		CAVLLink &operator=(CAVLLink const &) noexcept
		{
			return *this;
		}

		umint f_GetBalance() const noexcept
		{
			return ((m_Child[1] & 1) << 1) | (m_Child[0] & 1);
		}

		bool f_IsInTree() const noexcept
		{
			return f_GetBalance() != mc_NotInTree;
		}

		CAVLLink *f_GetChild(umint _Direction) const noexcept
		{
			return m_Child[_Direction] > 1 ? reinterpret_cast<CAVLLink *>(m_Child[_Direction] & ~umint(1)) : nullptr;
		}
	};

	namespace NPrivate
	{
		// An AVL tree of height h holds at least F(h + 2) - 1 nodes, so below 2^64 nodes no path is longer than 91
		// levels: the path stack needs no bound test.
		constexpr mint mc_AVLPathSize = 92;

		struct CAVLPathEntry
		{
			umint *m_pWord;    // the word that leads to the node (root word or a parent's child word)
			umint m_Direction; // direction taken from that node: 0 left, 1 right
		};

		inline CAVLLink *fg_AVLPointer(umint _Word) noexcept
		{
			return reinterpret_cast<CAVLLink *>(_Word & ~umint(1));
		}

		// Rebalances after the node _pNode was stored into the word of the deepest path entry.
		void fg_AVLRetraceInsert(CAVLPathEntry *_pPath, mint _Top) noexcept;

		// Takes _pNode out of its tree. _pWord points to it; _pPath[0.._Top] leads to _pWord. Marks _pNode not in a
		// tree. _pPath must have room for the whole path.
		void fg_AVLUnlink(CAVLPathEntry *_pPath, mint _Top, umint *_pWord, CAVLLink *_pNode) noexcept;

		// Marks every node below _Word not in a tree, post-order. Recurses to the tree's height.
		void fg_AVLMarkSubtree(umint _Word) noexcept;
	}

	// Node description for the common case: link and key are members of the node, ordered by t_CSort.
	//   t_pLink: pointer to the CAVLLink member; t_pKey: pointer to the key member.
	template <typename t_CNode, auto t_pLink, auto t_pKey, typename t_CSort = CSort_Default>
	struct TCAVLTreeMemberTraits
	{
		using CNode = t_CNode;

		static CAVLLink &fs_GetLink(CNode &_Node) noexcept
		{
			return _Node.*t_pLink;
		}

		static CNode &fs_GetNode(CAVLLink &_Link) noexcept
		{
			return *reinterpret_cast<CNode *>(reinterpret_cast<char *>(&_Link) - NPrivate::fg_MemberOffset<CNode, CAVLLink>(t_pLink));
		}

		static auto const &fs_GetKey(CNode const &_Node) noexcept
		{
			return _Node.*t_pKey;
		}

		template <typename tf_CLeft, typename tf_CRight>
		static bool fs_Less(tf_CLeft const &_Left, tf_CRight const &_Right)
		{
			return t_CSort()(_Left, _Right);
		}
	};

	// The tree. t_CTraits describes the node:
	//   using CNode;
	//   static CAVLLink &fs_GetLink(CNode &);          static CNode &fs_GetNode(CAVLLink &);
	//   static <key> const &fs_GetKey(CNode const &);   static bool fs_Less(a, b);   (strict order of keys)
	//   optionally static int fs_Compare(a, b) (<0, 0, >0), used instead of two fs_Less calls when present.
	template <typename t_CTraits>
	class TCAVLTree
	{
	public:
		using CTraits = t_CTraits;
		using CNode = typename t_CTraits::CNode;

		umint m_Root = 0; // root word; bit 0 belongs to the holder

		TCAVLTree() = default;
		TCAVLTree(TCAVLTree const &) = delete;
		TCAVLTree &operator=(TCAVLTree const &) = delete;

		TCAVLTree(TCAVLTree &&_Other) noexcept : m_Root(_Other.m_Root & ~umint(1))
		{
			_Other.m_Root &= 1;
		}

		TCAVLTree &operator=(TCAVLTree &&_Other) noexcept
		{
			if (this != &_Other)
			{
				m_Root = (m_Root & 1) | (_Other.m_Root & ~umint(1));
				_Other.m_Root &= 1;
			}
			return *this;
		}

		bool f_IsEmpty() const noexcept
		{
			return m_Root <= 1;
		}

		CNode *f_GetRoot() const noexcept
		{
			return m_Root > 1 ? &fs_Node(NPrivate::fg_AVLPointer(m_Root)) : nullptr;
		}

		// Links _Node in key order. False when a node with an equal key is present; then nothing changes.
		bool f_Insert(CNode &_Node)
		{
			NPrivate::CAVLPathEntry Path[NPrivate::mc_AVLPathSize];
			mint Top = -1;
			auto const &Key = t_CTraits::fs_GetKey(_Node);
			umint *pWord = &m_Root;
			while (*pWord > 1)
			{
				CAVLLink *pCurrent = NPrivate::fg_AVLPointer(*pWord);
				int Compare = fs_Compare(t_CTraits::fs_GetKey(fs_Node(pCurrent)), Key);
				if (Compare == 0)
					return false;
				umint Direction = Compare < 0 ? 1 : 0;
				Path[++Top] = {pWord, Direction};
				pWord = &pCurrent->m_Child[Direction];
			}
			CAVLLink &Link = t_CTraits::fs_GetLink(_Node);
			Link.m_Child[0] = 0;
			Link.m_Child[1] = 1;
			*pWord = (*pWord & 1) | umint(&Link);
			NPrivate::fg_AVLRetraceInsert(Path, Top);
			return true;
		}

		// The node whose key equals _Key; when there is none, links in the node that _fCreate() returns (its key
		// must equal _Key) with the same descent. _fCreate may throw; the tree is unchanged then.
		template <typename tf_CKey, typename tf_FCreate>
		CNode &f_FindOrCreate(tf_CKey const &_Key, tf_FCreate &&_fCreate)
		{
			NPrivate::CAVLPathEntry Path[NPrivate::mc_AVLPathSize];
			mint Top = -1;
			umint *pWord = &m_Root;
			while (*pWord > 1)
			{
				CAVLLink *pCurrent = NPrivate::fg_AVLPointer(*pWord);
				CNode &Current = fs_Node(pCurrent);
				int Compare = fs_Compare(t_CTraits::fs_GetKey(Current), _Key);
				if (Compare == 0)
					return Current;
				umint Direction = Compare < 0 ? 1 : 0;
				Path[++Top] = {pWord, Direction};
				pWord = &pCurrent->m_Child[Direction];
			}
			CNode &Node = _fCreate();
			CAVLLink &Link = t_CTraits::fs_GetLink(Node);
			Link.m_Child[0] = 0;
			Link.m_Child[1] = 1;
			*pWord = (*pWord & 1) | umint(&Link);
			NPrivate::fg_AVLRetraceInsert(Path, Top);
			return Node;
		}

		// Unlinks _Node, found by its key and identified by its address; its link reads "in no tree" afterwards.
		// False (and nothing changes) when _Node is not in this tree.
		bool f_Remove(CNode &_Node)
		{
			CAVLLink *pLink = &t_CTraits::fs_GetLink(_Node);
			if (!pLink->f_IsInTree())
				return false;
			NPrivate::CAVLPathEntry Path[NPrivate::mc_AVLPathSize];
			mint Top = -1;
			auto const &Key = t_CTraits::fs_GetKey(_Node);
			umint *pWord = &m_Root;
			for (;;)
			{
				if (*pWord <= 1)
					return false;
				CAVLLink *pCurrent = NPrivate::fg_AVLPointer(*pWord);
				if (pCurrent == pLink)
					break;
				umint Direction = fs_Compare(t_CTraits::fs_GetKey(fs_Node(pCurrent)), Key) < 0 ? 1 : 0;
				Path[++Top] = {pWord, Direction};
				pWord = &pCurrent->m_Child[Direction];
			}
			NPrivate::fg_AVLUnlink(Path, Top, pWord, pLink);
			return true;
		}

		// The node whose key equals _Key, or null.
		template <typename tf_CKey>
		CNode *f_FindEqual(tf_CKey const &_Key) const
		{
			umint Word = m_Root;
			while (Word > 1)
			{
				CAVLLink *pCurrent = NPrivate::fg_AVLPointer(Word);
				CNode &Node = fs_Node(pCurrent);
				int Compare = fs_Compare(t_CTraits::fs_GetKey(Node), _Key);
				if (Compare == 0)
					return &Node;
				Word = pCurrent->m_Child[Compare < 0 ? 1 : 0];
			}
			return nullptr;
		}

		// The node with the smallest key not less than _Key, or null.
		template <typename tf_CKey>
		CNode *f_FindSmallestGreaterThanEqual(tf_CKey const &_Key) const
		{
			CNode *pBest = nullptr;
			umint Word = m_Root;
			while (Word > 1)
			{
				CAVLLink *pCurrent = NPrivate::fg_AVLPointer(Word);
				CNode &Node = fs_Node(pCurrent);
				if (t_CTraits::fs_Less(t_CTraits::fs_GetKey(Node), _Key))
					Word = pCurrent->m_Child[1];
				else
				{
					pBest = &Node;
					Word = pCurrent->m_Child[0];
				}
			}
			return pBest;
		}

		CNode *f_GetFirst() const noexcept
		{
			return fp_GetExtreme(0);
		}

		CNode *f_GetLast() const noexcept
		{
			return fp_GetExtreme(1);
		}

		// Marks every node "in no tree" and leaves the root word as it is: for owners whose tree goes away while
		// the nodes live on. The root word must be reset before the tree is used again.
		void f_Clear() noexcept
		{
			fs_MarkSubtree(m_Root);
		}

		// Marks the subtree below a child or root word "in no tree", post-order.
		static void fs_MarkSubtree(umint _Word) noexcept
		{
			NPrivate::fg_AVLMarkSubtree(_Word);
		}

		// Owning trees: removes the root node and hands it to _fDestroy until the tree is empty. The destroyer must
		// not throw.
		template <typename tf_FDestroy>
		void f_DeleteAll(tf_FDestroy &&_fDestroy) noexcept
		{
			NPrivate::CAVLPathEntry Path[NPrivate::mc_AVLPathSize];
			while (m_Root > 1)
			{
				CAVLLink *pLink = NPrivate::fg_AVLPointer(m_Root);
				NPrivate::fg_AVLUnlink(Path, -1, &m_Root, pLink);
				_fDestroy(&fs_Node(pLink));
			}
		}

		// In-order iteration, smallest key first. The tree must not change while an iterator is in use.
		class CIterator
		{
		public:
			CIterator() noexcept : m_Top(-1), m_pRoot(nullptr)
			{
			}

			explicit CIterator(TCAVLTree const &_Tree) noexcept : m_Top(-1), m_pRoot(&_Tree.m_Root)
			{
				fp_PushLeft(_Tree.m_Root);
			}

			explicit operator bool() const noexcept
			{
				return m_Top >= 0;
			}

			bool operator!=(std::nullptr_t) const noexcept
			{
				return m_Top >= 0;
			}

			CNode &operator*() const noexcept
			{
				return fs_Node(m_Stack[m_Top]);
			}

			CNode *operator->() const noexcept
			{
				return &fs_Node(m_Stack[m_Top]);
			}

			CIterator &operator++() noexcept
			{
				CAVLLink *pCurrent = m_Stack[m_Top--];
				fp_PushLeft(pCurrent->m_Child[1]);
				return *this;
			}

		private:
			void fp_PushLeft(umint _Word) noexcept
			{
				while (_Word > 1)
				{
					CAVLLink *pLink = NPrivate::fg_AVLPointer(_Word);
					m_Stack[++m_Top] = pLink;
					_Word = pLink->m_Child[0];
				}
			}

			mint m_Top;                                   // index of the current node, -1 past the end
			CAVLLink *m_Stack[NPrivate::mc_AVLPathSize]; // the current node and the ancestors still to visit
			umint const *m_pRoot;
		};

		CIterator begin() const noexcept
		{
			return CIterator(*this);
		}

		std::nullptr_t end() const noexcept
		{
			return nullptr;
		}

		template <typename tf_CLeft, typename tf_CRight>
		static int fs_Compare(tf_CLeft const &_Left, tf_CRight const &_Right)
		{
			if constexpr (requires { t_CTraits::fs_Compare(_Left, _Right); })
				return t_CTraits::fs_Compare(_Left, _Right);
			else
			{
				if (t_CTraits::fs_Less(_Left, _Right))
					return -1;
				if (t_CTraits::fs_Less(_Right, _Left))
					return 1;
				return 0;
			}
		}

	private:
		static CNode &fs_Node(CAVLLink *_pLink) noexcept
		{
			return t_CTraits::fs_GetNode(*_pLink);
		}

		CNode *fp_GetExtreme(umint _Direction) const noexcept
		{
			if (m_Root <= 1)
				return nullptr;
			CAVLLink *pLink = NPrivate::fg_AVLPointer(m_Root);
			while (pLink->m_Child[_Direction] > 1)
				pLink = NPrivate::fg_AVLPointer(pLink->m_Child[_Direction]);
			return &fs_Node(pLink);
		}
	};
}
