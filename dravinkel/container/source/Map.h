#pragma once
// Ordered key-to-value map on the intrusive AVL tree. The map object is the tree's root word; it owns its nodes
// {link, key, value}, each allocated alone from the map's allocator with the node's own alignment.
//
// A map whose keys are 8-bit strings under the default order also keeps the first 8 bytes of each key in its node
// (after the value), packed so that comparing them as one number gives the string order: a search then reads the
// key texts only where those bytes are equal, which in large maps is near the leaves.
//
// Stream form (read by f_Consume): u32 entry count, little-endian, then per entry the key's and the value's own
// stream forms. Keys must be pairwise different; the order of the entries does not matter.

#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/TypeName.h"
#include "dravinkel/container/source/AVLTree.h"
#include "dravinkel/container/source/Sort.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/AllocatorTypeName.h"
#include "dravinkel/string/source/Str.h"

#include <bit>
#include <compare>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace NDvk::NContainer
{
	namespace NPrivate
	{
		template <typename t_CKey>
		struct TCMapTextKey
		{
			static constexpr bool mc_bText = false;
		};

		template <typename t_CStrTraits>
		struct TCMapTextKey<NStr::TCStr<t_CStrTraits>>
		{
			static constexpr bool mc_bText = sizeof(*NStr::TCStr<t_CStrTraits>().f_GetStr()) == 1;
		};

		// A text key as the search sees it: its first 8 bytes big-endian (zero after the terminator) and the text.
		struct CMapTextKey
		{
			umint m_Prefix;
			unsigned char const *m_pText;
		};

		inline umint fg_MapTextPrefix(unsigned char const *_pText) noexcept
		{
			umint Prefix = 0;
			for (int i = 0; i < 8 && _pText[i]; ++i)
				Prefix |= umint(_pText[i]) << (56 - 8 * i);
			return Prefix;
		}

		// The string order (unsigned code units, a prefix first), deciding on the packed bytes where it can.
		inline int fg_MapTextCompare(CMapTextKey const &_Left, CMapTextKey const &_Right) noexcept
		{
			if (_Left.m_Prefix != _Right.m_Prefix)
				return _Left.m_Prefix < _Right.m_Prefix ? -1 : 1;
			if (!(_Left.m_Prefix & 0xFF) || _Left.m_pText == _Right.m_pText)
				return 0; // both texts end within the packed bytes, which are equal, or they share one block
			unsigned char const *pLeft = _Left.m_pText + 8;
			unsigned char const *pRight = _Right.m_pText + 8;
			for (;; ++pLeft, ++pRight)
			{
				if (*pLeft != *pRight)
					return *pLeft < *pRight ? -1 : 1;
				if (!*pLeft)
					return 0;
			}
		}

		struct CMapNoPrefix
		{
		};

		// Reads one value in its stream form: a type with a member f_Consume(stream) reads itself; integers,
		// enumerations and floating-point numbers are stored little-endian in their own width.
		template <typename tf_CStream, typename tf_CValue>
		void fg_ConsumeStreamForm(tf_CStream &_Stream, tf_CValue &o_Value)
		{
			if constexpr (requires { o_Value.f_Consume(_Stream); })
				o_Value.f_Consume(_Stream);
			else if constexpr (std::is_same_v<tf_CValue, bool>)
			{
				unsigned char Byte;
				_Stream.f_ConsumeBytes(&Byte, 1);
				o_Value = Byte != 0;
			}
			else if constexpr (std::is_integral_v<tf_CValue> || std::is_enum_v<tf_CValue> || std::is_floating_point_v<tf_CValue>)
			{
				unsigned char Bytes[sizeof(tf_CValue)];
				_Stream.f_ConsumeBytes(Bytes, sizeof(Bytes));
				using CBits = std::conditional_t<sizeof(tf_CValue) == 1, std::uint8_t,
					std::conditional_t<sizeof(tf_CValue) == 2, std::uint16_t, std::conditional_t<sizeof(tf_CValue) == 4, std::uint32_t, std::uint64_t>>>;
				static_assert(sizeof(CBits) == sizeof(tf_CValue));
				CBits Bits = 0;
				for (umint i = sizeof(Bytes); i > 0; --i)
					Bits = CBits((umint(Bits) << 8) | Bytes[i - 1]);
				o_Value = std::bit_cast<tf_CValue>(Bits);
			}
			else
				static_assert(sizeof(tf_CValue) == 0, "this type has no stream form");
		}
	}

	// t_CSort: strict less-than policy over the keys; t_CAllocator: allocator policy of the nodes.
	template <typename t_CKey, typename t_CValue, typename t_CSort = CSort_Default, typename t_CAllocator = NMem::CAllocator_Heap>
	class TCMap
	{
		static constexpr bool mc_bTextKey = NPrivate::TCMapTextKey<t_CKey>::mc_bText && std::is_same_v<t_CSort, CSort_Default>;
		using CKeyPrefix = std::conditional_t<mc_bTextKey, umint, NPrivate::CMapNoPrefix>;

	public:
		using CKey = t_CKey;
		using CValue = t_CValue;

		struct CNode
		{
			CAVLLink m_Link;
			t_CKey m_Key;
			t_CValue m_Value;
			[[no_unique_address]] CKeyPrefix m_KeyPrefix; // text keys: their first bytes, packed (see above)

			t_CKey const &f_GetKey() const noexcept
			{
				return m_Key;
			}

			t_CValue &f_GetValue() noexcept
			{
				return m_Value;
			}

			t_CValue const &f_GetValue() const noexcept
			{
				return m_Value;
			}
		};

	private:
		struct CTreeTraits
		{
			using CNode = TCMap::CNode;

			static CAVLLink &fs_GetLink(CNode &_Node) noexcept
			{
				return _Node.m_Link;
			}

			static CNode &fs_GetNode(CAVLLink &_Link) noexcept
			{
				return *reinterpret_cast<CNode *>(reinterpret_cast<char *>(&_Link) - NPrivate::fg_MemberOffset<CNode, CAVLLink>(&CNode::m_Link));
			}

			static decltype(auto) fs_GetKey(CNode const &_Node) noexcept
			{
				if constexpr (mc_bTextKey)
					return NPrivate::CMapTextKey{_Node.m_KeyPrefix, reinterpret_cast<unsigned char const *>(_Node.m_Key.f_GetStr())};
				else
					return (_Node.m_Key);
			}

			template <typename tf_CLeft, typename tf_CRight>
			static bool fs_Less(tf_CLeft const &_Left, tf_CRight const &_Right)
			{
				return t_CSort()(_Left, _Right);
			}

			static bool fs_Less(NPrivate::CMapTextKey const &_Left, NPrivate::CMapTextKey const &_Right) noexcept
			{
				return NPrivate::fg_MapTextCompare(_Left, _Right) < 0;
			}

			static int fs_Compare(NPrivate::CMapTextKey const &_Left, NPrivate::CMapTextKey const &_Right) noexcept
			{
				return NPrivate::fg_MapTextCompare(_Left, _Right);
			}

			// Under the default order a key type with a three-way comparison is compared once per level instead of
			// twice; the order is the same.
			template <typename tf_CLeft, typename tf_CRight>
				requires(std::is_same_v<t_CSort, CSort_Default> && requires(tf_CLeft const &_Left, tf_CRight const &_Right) {
					{ _Left <=> _Right } -> std::convertible_to<std::strong_ordering>;
				})
			static int fs_Compare(tf_CLeft const &_Left, tf_CRight const &_Right)
			{
				auto Order = _Left <=> _Right;
				return Order < 0 ? -1 : (Order > 0 ? 1 : 0);
			}
		};

		using CTree = TCAVLTree<CTreeTraits>;

	public:
		using CIterator = typename CTree::CIterator;

		TCMap() = default;

		TCMap(TCMap const &_Other)
		{
			try
			{
				for (auto &Node : _Other)
					fp_Create(Node.m_Key, Node.m_Value);
			}
			catch (...)
			{
				f_DeleteAll(); // no destructor runs for a map whose constructor throws
				throw;
			}
		}

		TCMap(TCMap &&_Other) noexcept = default;

		TCMap &operator=(TCMap const &_Other)
		{
			if (this != &_Other)
			{
				TCMap Copy(_Other);
				*this = std::move(Copy);
			}
			return *this;
		}

		// The other map's entries are taken before the old entries go, so the source may live inside one of them.
		TCMap &operator=(TCMap &&_Other) noexcept
		{
			if (this != &_Other)
			{
				TCMap Old(std::move(*this));
				m_Tree = std::move(_Other.m_Tree);
			}
			return *this;
		}

		~TCMap()
		{
			f_DeleteAll();
			m_Tree.f_Clear();
		}

		bool f_IsEmpty() const noexcept
		{
			return m_Tree.f_IsEmpty();
		}

		// The value for _Key, or null when absent.
		template <typename tf_CKey>
		t_CValue *f_FindEqual(tf_CKey const &_Key)
		{
			CNode *pNode = m_Tree.f_FindEqual(fsp_SearchKey(_Key));
			return pNode ? &pNode->m_Value : nullptr;
		}

		template <typename tf_CKey>
		t_CValue const *f_FindEqual(tf_CKey const &_Key) const
		{
			CNode *pNode = m_Tree.f_FindEqual(fsp_SearchKey(_Key));
			return pNode ? &pNode->m_Value : nullptr;
		}

		// The entry for _Key, or null when absent.
		template <typename tf_CKey>
		CNode *f_FindNode(tf_CKey const &_Key) const
		{
			return m_Tree.f_FindEqual(fsp_SearchKey(_Key));
		}

		// The value for _Key; when absent, a new entry with a copy of the key (a string key shares its text) and a
		// value-initialised value (0 for numbers).
		t_CValue &operator[](t_CKey const &_Key)
		{
			return m_Tree.f_FindOrCreate(fsp_SearchKey(_Key), [&]() -> CNode & { return fp_NewNode(_Key); }).m_Value;
		}

		// Adds _Key with _Value. False when _Key is present; then nothing changes.
		template <typename tf_CValue>
		bool f_Insert(t_CKey const &_Key, tf_CValue &&_Value)
		{
			bool bCreated = false;
			m_Tree.f_FindOrCreate(fsp_SearchKey(_Key), [&]() -> CNode & {
				CNode &Node = fp_NewNode(_Key, std::forward<tf_CValue>(_Value));
				bCreated = true;
				return Node;
			});
			return bCreated;
		}

		// Removes the entry for _Key; false when absent.
		template <typename tf_CKey>
		bool f_Remove(tf_CKey const &_Key)
		{
			CNode *pNode = m_Tree.f_FindEqual(fsp_SearchKey(_Key));
			if (!pNode)
				return false;
			f_RemoveNode(*pNode);
			return true;
		}

		// Removes and frees an entry of this map (an iterator over the map is invalid afterwards).
		void f_RemoveNode(CNode &_Node) noexcept
		{
			m_Tree.f_Remove(_Node);
			fsp_DeleteNode(&_Node);
		}

		// Removes and frees every entry.
		void f_DeleteAll() noexcept
		{
			m_Tree.f_DeleteAll(&TCMap::fsp_DeleteNode);
		}

		// Reads the map from its stream form, replacing the entries. A key that occurs twice throws CException
		// "TCMap stream contained a duplicate key"; the entries read before it stay in the map. Errors of the
		// stream pass through the same way.
		template <typename tf_CStream>
		void f_Consume(tf_CStream &_Stream)
		{
			f_DeleteAll();
			unsigned char CountBytes[4];
			_Stream.f_ConsumeBytes(CountBytes, 4);
			std::uint32_t Count = std::uint32_t(CountBytes[0]) | (std::uint32_t(CountBytes[1]) << 8) | (std::uint32_t(CountBytes[2]) << 16)
				| (std::uint32_t(CountBytes[3]) << 24);
			for (std::uint32_t i = 0; i < Count; ++i)
			{
				CNode *pNode = &fp_NewNode();
				try
				{
					NPrivate::fg_ConsumeStreamForm(_Stream, pNode->m_Key);
					NPrivate::fg_ConsumeStreamForm(_Stream, pNode->m_Value);
					pNode->m_KeyPrefix = fsp_KeyPrefix(pNode->m_Key);
					if (!m_Tree.f_Insert(*pNode))
					{
						using NException::CException;
						char const *pFunction;
						if constexpr (mc_bNamed)
							pFunction = fg_GetMemberFunctionName<TCMap, "f_Consume">();
						else
							pFunction = DvkFunctionName;
						throw CException
							(
								DvkExceptionTypeName(CException), "dravinkel/container/source/dravinkel_container_map", __LINE__, pFunction
								, "TCMap stream contained a duplicate key"
							)
						;
					}
				}
				catch (...)
				{
					fsp_DeleteNode(pNode);
					throw;
				}
			}
		}

		CIterator begin() const noexcept
		{
			return CIterator(m_Tree);
		}

		std::nullptr_t end() const noexcept
		{
			return nullptr;
		}

		// Smallest and greatest entry, null when empty.
		CNode *f_GetFirst() const noexcept
		{
			return m_Tree.f_GetFirst();
		}

		CNode *f_GetLast() const noexcept
		{
			return m_Tree.f_GetLast();
		}

		// The tree itself, for code that works on the links (its root word is the map's only member).
		CTree &f_GetTree() noexcept
		{
			return m_Tree;
		}

		CTree const &f_GetTree() const noexcept
		{
			return m_Tree;
		}

	private:
		template <typename... tf_CValueArgs>
		CNode &fp_NewNode(t_CKey const &_Key, tf_CValueArgs &&..._ValueArgs)
		{
			void *pMemory = fsp_Allocate();
			try
			{
				return *new (pMemory) CNode{CAVLLink(), _Key, t_CValue(std::forward<tf_CValueArgs>(_ValueArgs)...), fsp_KeyPrefix(_Key)};
			}
			catch (...)
			{
				t_CAllocator::fs_Free(pMemory);
				throw;
			}
		}

		// A node with an empty key and a value-initialised value, for reading.
		CNode &fp_NewNode()
		{
			void *pMemory = fsp_Allocate();
			try
			{
				return *new (pMemory) CNode{CAVLLink(), t_CKey(), t_CValue(), CKeyPrefix()};
			}
			catch (...)
			{
				t_CAllocator::fs_Free(pMemory);
				throw;
			}
		}

		void fp_Create(t_CKey const &_Key, t_CValue const &_Value)
		{
			m_Tree.f_FindOrCreate(fsp_SearchKey(_Key), [&]() -> CNode & { return fp_NewNode(_Key, _Value); });
		}

		static CKeyPrefix fsp_KeyPrefix(t_CKey const &_Key) noexcept
		{
			if constexpr (mc_bTextKey)
				return NPrivate::fg_MapTextPrefix(reinterpret_cast<unsigned char const *>(_Key.f_GetStr()));
			else
				return CKeyPrefix();
		}

		// The form in which the tree compares a searched key with the keys of the nodes.
		template <typename tf_CKey>
		static decltype(auto) fsp_SearchKey(tf_CKey const &_Key)
		{
			if constexpr (mc_bTextKey)
			{
				unsigned char const *pText;
				if constexpr (std::is_convertible_v<tf_CKey const &, char const *>)
				{
					char const *pKey = _Key;
					pText = reinterpret_cast<unsigned char const *>(pKey ? pKey : "");
				}
				else
					pText = reinterpret_cast<unsigned char const *>(_Key.f_GetStr());
				return NPrivate::CMapTextKey{NPrivate::fg_MapTextPrefix(pText), pText};
			}
			else
				return (_Key);
		}

		static void *fsp_Allocate()
		{
			umint Size = sizeof(CNode);
			void *pMemory = t_CAllocator::fs_AllocAligned(Size, alignof(CNode));
			if (!pMemory)
			{
				using NException::CExceptionMemory;
				DvkThrowNoCallStack(CExceptionMemory, "Out of memory trying to allocate map node");
			}
			return pMemory;
		}

		// Node destructors must not throw: a throw here ends the process.
		static void fsp_DeleteNode(CNode *_pNode) noexcept
		{
			_pNode->~CNode(); // value first, then key
			t_CAllocator::fs_Free(_pNode);
		}

		// Whether every argument type has a name text, so that the map's own name can be composed.
		static constexpr bool mc_bNamed = requires {
			TCTypeName<t_CKey>::mc_Name;
			TCTypeName<t_CValue>::mc_Name;
			TCTypeName<t_CSort>::mc_Name;
			TCTypeName<t_CAllocator>::mc_Name;
		};

		CTree m_Tree;
	};
}

namespace NDvk
{
	// The default order's name, for the function texts of the maps that use it.
	template <> struct TCTypeName<CSort_Default> : TCTypeNameDef<"class NDvk::CSort_Default"> {};

	template <typename t_CKey, typename t_CValue, typename t_CSort, typename t_CAllocator>
	struct TCTypeName<NContainer::TCMap<t_CKey, t_CValue, t_CSort, t_CAllocator>>
		: TCTemplateTypeName<"class NDvk::NContainer::TCMap", t_CKey, t_CValue, t_CSort, t_CAllocator>
	{
	};
}
