#include "dravinkel/container/source/Map.h"
#include "dravinkel/stream/source/BinaryStreamMemoryPtr.h"
#include "dravinkel/string/source/Str.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace NDvk;
using namespace NDvk::NContainer;
using NDvk::NStr::CStr;

namespace
{
	// A memory stream over its own copy of the bytes.
	class CByteReader : public NStream::CBinaryStreamMemoryPtr
	{
	public:
		explicit CByteReader(std::vector<unsigned char> _Bytes) : m_Bytes(std::move(_Bytes))
		{
			f_Open(m_Bytes.data(), mint(m_Bytes.size()), mint(m_Bytes.size()));
		}

	private:
		std::vector<unsigned char> m_Bytes;
	};

	void fg_AddU32(std::vector<unsigned char> &o_Bytes, std::uint32_t _Value)
	{
		for (int i = 0; i < 4; ++i)
			o_Bytes.push_back((unsigned char)(_Value >> (8 * i)));
	}

	// A key with a stream form of its own: one length byte, then the text.
	struct CName
	{
		CStr m_Name;

		template <typename tf_CStream>
		void f_Consume(tf_CStream &_Stream)
		{
			unsigned char Length;
			_Stream.f_ConsumeBytes(&Length, 1);
			char Text[256];
			_Stream.f_ConsumeBytes(Text, Length);
			Text[Length] = 0;
			m_Name = Text;
		}

		bool operator<(CName const &_Other) const
		{
			return m_Name < _Other.m_Name;
		}
	};

	void fg_AddName(std::vector<unsigned char> &o_Bytes, char const *_pName)
	{
		o_Bytes.push_back((unsigned char)std::strlen(_pName));
		o_Bytes.insert(o_Bytes.end(), _pName, _pName + std::strlen(_pName));
	}

	template <typename t_CMap>
	std::vector<std::string> fg_Keys(t_CMap const &_Map)
	{
		std::vector<std::string> Keys;
		for (auto &Node : _Map)
			Keys.push_back(Node.m_Key.f_GetStr());
		return Keys;
	}
}

TEST(Map, StringKeysFindCreateRemoveAndOrder)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	{
		TCMap<CStr, int> Map;
		EXPECT_TRUE(Map.f_IsEmpty());
		EXPECT_EQ(nullptr, Map.f_FindEqual(CStr("a")));

		// Find-or-create starts at 0 and shares the key's text block.
		CStr Key("key");
		int &Value = Map[Key];
		EXPECT_EQ(0, Value);
		Value = 5;
		EXPECT_EQ(Key.f_GetStr(), Map.f_GetFirst()->m_Key.f_GetStr());
		EXPECT_EQ(5, Map[CStr("key")]);
		EXPECT_EQ(5, *Map.f_FindEqual(CStr("key")));
		EXPECT_EQ(5, *Map.f_FindEqual("key")); // lookup by C text

		// Long keys: equal beyond the packed first bytes, found through a shared or a separate text.
		CStr Long("a key longer than eight bytes");
		Map[Long] = 6;
		EXPECT_EQ(6, *Map.f_FindEqual(Long));
		EXPECT_EQ(6, *Map.f_FindEqual(CStr("a key longer than eight bytes")));
		EXPECT_EQ(nullptr, Map.f_FindEqual(CStr("a key longer than eight bytez")));
		EXPECT_EQ(nullptr, Map.f_FindEqual(CStr("a key longer than eight byte")));
		EXPECT_TRUE(Map.f_Remove(CStr("a key longer than eight bytes")));

		// String order: unsigned code units, a prefix first.
		for (char const *pText : {"b", "ab", "a", "\xC3\xA9", "", "B", "abc"})
			EXPECT_TRUE(Map.f_Insert(CStr(pText), 1));
		EXPECT_FALSE(Map.f_Insert(CStr("ab"), 7));
		EXPECT_EQ(1, *Map.f_FindEqual(CStr("ab")));
		EXPECT_EQ((std::vector<std::string>{"", "B", "a", "ab", "abc", "b", "key", "\xC3\xA9"}), fg_Keys(Map));

		EXPECT_TRUE(Map.f_Remove(CStr("ab")));
		EXPECT_FALSE(Map.f_Remove(CStr("ab")));
		EXPECT_EQ(nullptr, Map.f_FindEqual(CStr("ab")));
		EXPECT_EQ((std::vector<std::string>{"", "B", "a", "abc", "b", "key", "\xC3\xA9"}), fg_Keys(Map));

		// Copies are deep; moves take the nodes.
		TCMap<CStr, int> Copy(Map);
		Copy[CStr("a")] = 9;
		EXPECT_EQ(1, *Map.f_FindEqual(CStr("a")));
		EXPECT_EQ(fg_Keys(Map), fg_Keys(Copy));
		TCMap<CStr, int> Moved(std::move(Copy));
		EXPECT_TRUE(Copy.f_IsEmpty());
		EXPECT_EQ(9, *Moved.f_FindEqual(CStr("a")));
		Copy = Moved;
		Moved = std::move(Map);
		EXPECT_EQ(1, *Moved.f_FindEqual(CStr("a")));
		EXPECT_EQ(9, *Copy.f_FindEqual(CStr("a")));

		Moved.f_DeleteAll();
		EXPECT_TRUE(Moved.f_IsEmpty());
	}
	EXPECT_EQ(LiveBefore, NMem::fg_GetLiveBlockCount());
}

TEST(Map, RandomOperationsAgainstStdMap)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	{
		TCMap<std::uint32_t, std::uint64_t> Map;
		std::map<std::uint32_t, std::uint64_t> Reference;
		std::mt19937 Random(11);
		for (int Step = 0; Step < 30000; ++Step)
		{
			std::uint32_t Key = Random() % 4000;
			switch (Random() % 3)
			{
			case 0:
				Map[Key] += Step;
				Reference[Key] += Step;
				break;
			case 1:
				ASSERT_EQ(Reference.insert({Key, Step}).second, Map.f_Insert(Key, std::uint64_t(Step)));
				break;
			default:
				ASSERT_EQ(Reference.erase(Key) != 0, Map.f_Remove(Key));
				break;
			}
		}
		auto iReference = Reference.begin();
		for (auto &Node : Map)
		{
			ASSERT_NE(Reference.end(), iReference);
			EXPECT_EQ(iReference->first, Node.m_Key);
			EXPECT_EQ(iReference->second, Node.m_Value);
			++iReference;
		}
		EXPECT_EQ(Reference.end(), iReference);
	}
	EXPECT_EQ(LiveBefore, NMem::fg_GetLiveBlockCount());
}

// Short texts over a small alphabet share long beginnings, so the order is decided on every byte position, inside
// and beyond the first eight.
TEST(Map, TextKeysOrderLikeBytes)
{
	TCMap<CStr, int> Map;
	std::map<std::string, int> Reference;
	std::mt19937 Random(5);
	char const c_Alphabet[] = {'a', 'b', '\x7F', '\x80', '\xFF'};
	for (int Step = 0; Step < 20000; ++Step)
	{
		std::string Text;
		for (int Length = int(Random() % 13); Length > 0; --Length)
			Text += c_Alphabet[Random() % sizeof(c_Alphabet)];
		CStr Key(Text.c_str());
		switch (Random() % 3)
		{
		case 0:
			ASSERT_EQ(Reference.emplace(Text, Step).second, Map.f_Insert(Key, Step)) << Text;
			break;
		case 1:
			ASSERT_EQ(Reference.erase(Text) != 0, Map.f_Remove(Key)) << Text;
			break;
		default:
		{
			auto iFound = Reference.find(Text);
			int const *pValue = Map.f_FindEqual(Text.c_str());
			ASSERT_EQ(iFound != Reference.end(), pValue != nullptr) << Text;
			if (pValue)
			{
				ASSERT_EQ(iFound->second, *pValue);
			}
			break;
		}
		}
	}
	std::vector<std::string> Expected;
	for (auto &Entry : Reference)
		Expected.push_back(Entry.first);
	EXPECT_EQ(Expected, fg_Keys(Map));
}

TEST(Map, ConsumeStreamForm)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	{
		TCMap<std::uint32_t, std::uint32_t> Map;
		Map[99] = 1;

		// Count 0: the map ends empty.
		CByteReader Empty({0, 0, 0, 0});
		Map.f_Consume(Empty);
		EXPECT_TRUE(Map.f_IsEmpty());

		// Entries in any order, little-endian.
		std::vector<unsigned char> Bytes;
		fg_AddU32(Bytes, 3);
		for (std::uint32_t Key : {0x30201u, 7u, 0xFFFFFFFFu})
		{
			fg_AddU32(Bytes, Key);
			fg_AddU32(Bytes, Key ^ 0x5A5A5A5Au);
		}
		CByteReader Reader(Bytes);
		Map.f_Consume(Reader);
		std::vector<std::uint32_t> Keys;
		for (auto &Node : Map)
		{
			Keys.push_back(Node.m_Key);
			EXPECT_EQ(Node.m_Key ^ 0x5A5A5A5Au, Node.m_Value);
		}
		EXPECT_EQ((std::vector<std::uint32_t>{7, 0x30201, 0xFFFFFFFF}), Keys);

		// A stream that ends early: the entries read before the failure stay.
		Bytes.resize(4 + 8 + 6);
		CByteReader Short(Bytes);
		try
		{
			Map.f_Consume(static_cast<NStream::CBinaryStreamDefault &>(Short));
			FAIL() << "no exception";
		}
		catch (NException::CException const &_Exception)
		{
			EXPECT_STREQ("End of stream Overrun", _Exception.f_GetErrorStr().f_GetStr());
		}
		EXPECT_EQ(0x30201u ^ 0x5A5A5A5Au, *Map.f_FindEqual(0x30201u));
		EXPECT_EQ(nullptr, Map.f_FindEqual(7u));
	}
	EXPECT_EQ(LiveBefore, NMem::fg_GetLiveBlockCount());
}

TEST(Map, ConsumeDuplicateKeyKeepsFirstEntry)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	{
		TCMap<CName, std::uint32_t> Map;
		std::vector<unsigned char> Bytes;
		fg_AddU32(Bytes, 4);
		fg_AddName(Bytes, "beta");
		fg_AddU32(Bytes, 1);
		fg_AddName(Bytes, "alpha");
		fg_AddU32(Bytes, 2);
		fg_AddName(Bytes, "beta");
		fg_AddU32(Bytes, 3);
		fg_AddName(Bytes, "gamma");
		fg_AddU32(Bytes, 4);
		CByteReader Reader(Bytes);
		try
		{
			Map.f_Consume(Reader);
			FAIL() << "no exception";
		}
		catch (NException::CException const &_Exception)
		{
			EXPECT_STREQ("CException", _Exception.f_GetTypeName());
			EXPECT_STREQ("TCMap stream contained a duplicate key", _Exception.f_GetErrorStr().f_GetStr());
			EXPECT_STREQ("dravinkel/container/source/dravinkel_container_map", _Exception.f_GetFile());
			EXPECT_NE(nullptr, std::strstr(_Exception.f_GetFunction(), "f_Consume"));
			EXPECT_NE(nullptr, _Exception.f_GetCallStack());
		}
		EXPECT_EQ(1u, *Map.f_FindEqual(CName{"beta"}));
		EXPECT_EQ(2u, *Map.f_FindEqual(CName{"alpha"}));
		EXPECT_EQ(nullptr, Map.f_FindEqual(CName{"gamma"}));
		EXPECT_EQ(4 + 5 + 4 + 6 + 4 + 5 + 4, Reader.f_GetPosition());
	}
	EXPECT_EQ(LiveBefore, NMem::fg_GetLiveBlockCount());
}

namespace
{
	// The map's function text is composed from the names of its argument types; it is checked once the ordering
	// policy and the allocator have their name texts.
	template <typename t_CSort, typename t_CAllocator>
	void fg_CheckConsumeFunctionText()
	{
		if constexpr (requires {
						  TCTypeName<t_CSort>::mc_Name;
						  TCTypeName<t_CAllocator>::mc_Name;
					  })
		{
			EXPECT_STREQ("NDvk::NContainer::TCMap<class NDvk::NStr::TCStr<class NDvk::NStr::CStrTraits_CStr>,unsigned long,class "
						 "NDvk::CSort_Default,class NDvk::NMem::CAllocator_Heap>::f_Consume",
				(fg_GetMemberFunctionName<TCMap<CStr, unsigned long, t_CSort, t_CAllocator>, "f_Consume">()));

			TCMap<std::uint32_t, std::uint32_t, t_CSort, t_CAllocator> Map;
			std::vector<unsigned char> Bytes;
			for (std::uint32_t Word : {2u, 5u, 6u, 5u, 7u})
				fg_AddU32(Bytes, Word);
			CByteReader Reader(Bytes);
			try
			{
				Map.f_Consume(Reader);
				FAIL() << "no exception";
			}
			catch (NException::CException const &_Exception)
			{
				EXPECT_STREQ("NDvk::NContainer::TCMap<unsigned int,unsigned int,class NDvk::CSort_Default,class "
							 "NDvk::NMem::CAllocator_Heap>::f_Consume",
					_Exception.f_GetFunction());
			}
			EXPECT_EQ(6u, *Map.f_FindEqual(5u));
		}
		else
			GTEST_SKIP() << "the ordering policy or the allocator has no name text yet";
	}
}

TEST(Map, ConsumeFunctionText)
{
	fg_CheckConsumeFunctionText<CSort_Default, NMem::CAllocator_Heap>();
}

TEST(Map, FailedAllocationLeavesMapsIntact)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	{
		TCMap<CStr, int> Map;
		for (int i = 0; i < 10; ++i)
			Map[CStr(std::to_string(i).c_str())] = i;
		std::vector<std::string> Before = fg_Keys(Map);
		mint Live = NMem::fg_GetLiveBlockCount();

		// A copy that runs out of memory halfway frees what it had made.
		NMem::fg_FailAllocationAfter(5);
		EXPECT_THROW((TCMap<CStr, int>(Map)), NException::CExceptionMemory);
		NMem::fg_FailAllocationAfter(-1);
		EXPECT_EQ(Live, NMem::fg_GetLiveBlockCount());

		// A new entry whose node cannot be made leaves the map as it was.
		CStr Key("new");
		NMem::fg_FailAllocationAfter(0);
		EXPECT_THROW(Map[Key], NException::CExceptionMemory);
		NMem::fg_FailAllocationAfter(-1);
		EXPECT_EQ(Before, fg_Keys(Map));
		EXPECT_EQ(1, Key.f_GetRefCount());
	}
	EXPECT_EQ(LiveBefore, NMem::fg_GetLiveBlockCount());
}

namespace
{
	// A tree of names: each entry's value holds a map of the same type.
	struct CDirectory
	{
		TCMap<CStr, CDirectory> m_Children;
		int m_Value = 0;
	};
}

// Moving into a map a map that one of its own entries holds: the source's entries are taken before the old entries
// (the source among them) go.
TEST(Map, MoveAssignFromInsideOwnEntry)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	{
		CDirectory Root;
		Root.m_Children[CStr("a")].m_Children[CStr("b")].m_Value = 2;
		Root.m_Children[CStr("a")].m_Children[CStr("c")].m_Value = 3;
		Root.m_Children[CStr("d")].m_Value = 4;
		Root.m_Children = std::move(Root.m_Children.f_FindEqual("a")->m_Children);
		EXPECT_EQ(fg_Keys(Root.m_Children), (std::vector<std::string>{"b", "c"}));
		EXPECT_EQ(Root.m_Children.f_FindEqual("c")->m_Value, 3);
	}
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
}
