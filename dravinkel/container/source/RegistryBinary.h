#pragma once
// Binary registry form: a string table stored once, then trees whose texts are 32-bit indices into it.
//
// String table: u32 counter (stored, unused by readers), u32 entry count, then per entry a streamed string and its
// u32 index. Node record, pre-order: u32 key, u32 sequence, u32 child counter, u32 file name, u32 location word,
// 7 x u32 preserved texts, u8 text flags, u32 value, u32 child count, then the child records (57 bytes plus the
// children). All numbers little-endian, unaligned. Readers take any source with f_ConsumeBytes(pointer, count): the
// framework's streams, files and the compressed section stream.
#include "dravinkel/container/source/Registry.h"
#include "dravinkel/container/source/Map.h"
#include "dravinkel/string/source/StrStream.h"

#include <cstdint>

namespace NDvk::NRegistry
{
	namespace NPrivate
	{
		template <typename tf_CSource>
		std::uint32_t fg_ConsumeUInt32(tf_CSource &_Source)
		{
			unsigned char Bytes[4];
			_Source.f_ConsumeBytes(Bytes, 4);
			return std::uint32_t(Bytes[0]) | (std::uint32_t(Bytes[1]) << 8) | (std::uint32_t(Bytes[2]) << 16) | (std::uint32_t(Bytes[3]) << 24);
		}

		[[noreturn]] void fg_ThrowInvalidStringIndex();
		[[noreturn]] void fg_ThrowBinaryTooDeep();

		// TCStringTable::CIndex: an entry's index and its link in the index tree. Defined outside the table so that
		// its name text can be given (a class nested in a template cannot be matched by a name trait).
		template <typename t_CStr, typename t_CIndex>
		class TCStringTableIndex
		{
		public:
			t_CIndex m_Index = 0;
			NContainer::CAVLLink m_IndexLink;

			template <typename tf_CSource>
			void f_Consume(tf_CSource &_Source)
			{
				m_Index = t_CIndex(fg_ConsumeUInt32(_Source));
			}
		};
	}

	// The string table: every distinct text once, found by text (the map) and by index (the index tree, which
	// threads a second link through the same map nodes).
	template <typename t_CStr, typename t_CIndex = unsigned long>
	class TCStringTable
	{
	public:
		static_assert(sizeof(t_CIndex) == 4, "string indices are stored as 32-bit numbers");

		using CIndex = NPrivate::TCStringTableIndex<t_CStr, t_CIndex>;

		using CMap = NContainer::TCMap<t_CStr, CIndex>;
		using CMapNode = typename CMap::CNode;

		struct CIndexTraits
		{
			using CNode = CMapNode;

			static NContainer::CAVLLink &fs_GetLink(CNode &_Node) noexcept { return _Node.m_Value.m_IndexLink; }
			static CNode &fs_GetNode(NContainer::CAVLLink &_Link) noexcept
			{
				char *pIndex = reinterpret_cast<char *>(&_Link) - NContainer::NPrivate::fg_MemberOffset<CIndex, NContainer::CAVLLink>(&CIndex::m_IndexLink);
				return *reinterpret_cast<CNode *>(pIndex - NContainer::NPrivate::fg_MemberOffset<CNode, CIndex>(&CNode::m_Value));
			}
			static t_CIndex const &fs_GetKey(CNode const &_Node) noexcept { return _Node.m_Value.m_Index; }
			static int fs_Compare(t_CIndex _Left, t_CIndex _Right) { return _Left < _Right ? -1 : (_Left > _Right ? 1 : 0); }
			static bool fs_Less(t_CIndex _Left, t_CIndex _Right) { return _Left < _Right; }
		};

		CMap m_Map;
		// Does not own: its nodes are the map's. Declared after the map so that it goes first.
		NContainer::TCAVLTree<CIndexTraits> m_IndexTree;
		std::uint32_t m_Counter = 0;

		TCStringTable() = default;
		TCStringTable(TCStringTable const &) = delete;
		TCStringTable &operator=(TCStringTable const &) = delete;

		// Reads the stored table, replacing the entries. A text stored twice raises "TCMap stream contained a
		// duplicate key"; entries read before a failure stay and can be found.
		template <typename tf_CSource>
		void f_Consume(tf_CSource &_Source)
		{
			m_IndexTree.m_Root = 0;
			m_Counter = NPrivate::fg_ConsumeUInt32(_Source);
			try
			{
				m_Map.f_Consume(_Source);
			}
			catch (...)
			{
				fp_BuildIndex();
				throw;
			}
			fp_BuildIndex();
		}

		// Reads a u32 index and sets o_String to its text (sharing the table's block). An index not in the table
		// raises CExceptionFile "Invalid string index in stream".
		template <typename tf_CSource>
		void f_ConsumeString(tf_CSource &_Source, t_CStr &o_String) const
		{
			t_CIndex Index = t_CIndex(NPrivate::fg_ConsumeUInt32(_Source));
			t_CStr const *pString = f_GetString(Index);
			if (!pString)
				NPrivate::fg_ThrowInvalidStringIndex();
			o_String = *pString;
		}

		// The text of an index, or null.
		t_CStr const *f_GetString(t_CIndex _Index) const
		{
			CMapNode *pNode = m_IndexTree.f_FindEqual(_Index);
			return pNode ? &pNode->m_Key : nullptr;
		}

	private:
		// With repeated indices the entry whose text comes first owns the index; the others are found by text only.
		void fp_BuildIndex()
		{
			m_IndexTree.m_Root = 0;
			for (CMapNode &Node : m_Map)
				m_IndexTree.f_Insert(Node);
		}
	};

	template <typename t_CKey, typename t_CFileName, typename t_CText>
	template <typename tf_CSource, typename tf_CStringTable>
	void TCRegistryKeyStrPreserve<t_CKey, t_CFileName, t_CText>::f_Consume(tf_CSource &_Source, tf_CStringTable const &_StringTable)
	{
		_StringTable.f_ConsumeString(_Source, m_Key);
		m_Sequence = NPrivate::fg_ConsumeUInt32(_Source);
		m_ChildCounter = NPrivate::fg_ConsumeUInt32(_Source);
		_StringTable.f_ConsumeString(_Source, m_FileName);
		m_Location = NPrivate::fg_ConsumeUInt32(_Source);
		for (mint i = 0; i < ERegistryText_Count; ++i)
			_StringTable.f_ConsumeString(_Source, m_Texts[i]);
		std::uint8_t Flags;
		_Source.f_ConsumeBytes(&Flags, 1);
		m_TextFlags = Flags;
	}

	namespace NPrivate
	{
		template <typename t_CRegistry, typename tf_CSource, typename tf_CStringTable>
		void fg_ConsumeRegistryRecord(t_CRegistry &_Node, tf_CSource &_Source, tf_CStringTable const &_StringTable, mint _Depth)
		{
			using CKeyStr = typename t_CRegistry::CKeyStr;
			_Node.CKeyStr::f_Consume(_Source, _StringTable);
			_StringTable.f_ConsumeString(_Source, _Node.m_Value);
			std::uint32_t nChildren = fg_ConsumeUInt32(_Source);
			if (nChildren == 0)
				return;
			if (_Depth >= mc_MaxRegistryDepth)
				fg_ThrowBinaryTooDeep();
			// Constructing the children draws on this node's counter; the stored counter is kept instead, raised above
			// the children's numbers when the stored one is not, so that children added later still go last.
			std::uint64_t NextSequence = _Node.m_ChildCounter;
			auto fRestoreCounter = [&]() { _Node.m_ChildCounter = std::uint32_t(NextSequence > 0xFFFFFFFF ? 0xFFFFFFFF : NextSequence); };
			try
			{
				for (std::uint32_t i = 0; i < nChildren; ++i)
				{
					t_CRegistry *pChild = t_CRegistry::fsp_Allocate(&_Node);
					try
					{
						fg_ConsumeRegistryRecord(*pChild, _Source, _StringTable, _Depth + 1);
					}
					catch (...)
					{
						t_CRegistry::fsp_Delete(pChild);
						throw;
					}
					// A child equal in key and sequence to an earlier sibling cannot join the tree: it is dropped.
					if (!_Node.m_Children.f_Insert(*pChild))
					{
						t_CRegistry::fsp_Delete(pChild);
						continue;
					}
					if (std::uint64_t(pChild->m_Sequence) >= NextSequence)
						NextSequence = std::uint64_t(pChild->m_Sequence) + 1;
				}
			}
			catch (...)
			{
				fRestoreCounter();
				throw;
			}
			fRestoreCounter();
		}
	}

	template <typename t_CKey, typename t_CValue, typename t_CKeyStr, int t_Flags>
	template <typename tf_CSource, typename tf_CStringTable>
	void TCRegistry<t_CKey, t_CValue, t_CKeyStr, t_Flags>::f_Consume(tf_CSource &_Source, tf_CStringTable const &_StringTable)
	{
		NPrivate::fg_ConsumeRegistryRecord(*this, _Source, _StringTable, 0);
	}

	using CStringTable = TCStringTable<NStr::CStr, unsigned long>;
}

namespace NDvk
{
	// Their names, for the function texts of the map that holds the table ("...TCStringTable<...>::CIndex...").
	template <typename t_CStr, typename t_CIndex>
	struct TCTypeName<NRegistry::TCStringTable<t_CStr, t_CIndex>> : TCTemplateTypeName<"class NDvk::NRegistry::TCStringTable", t_CStr, t_CIndex>
	{
	};

	template <typename t_CStr, typename t_CIndex>
	struct TCTypeName<NRegistry::NPrivate::TCStringTableIndex<t_CStr, t_CIndex>>
	{
		static constexpr auto mc_Name = []
		{
			constexpr auto Table = TCTypeName<NRegistry::TCStringTable<t_CStr, t_CIndex>>::mc_Name;
			TCTypeNameText<Table.m_Len + 8> Result;
			Result.f_Append(Table);
			Result.f_Append("::CIndex", 8);
			return Result;
		}();
	};
}
