// Binary registry form: streamed strings of every kind, the string table, node records, and the faults a corrupt
// input must not turn into crashes or leaks.
#include "RegistryBinaryTestWriter.h"

#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/stream/source/BinaryStreamMemory.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <random>

using namespace NDvk;
using namespace NDvk::NRegistry;
using namespace NRegistryTest;
using NDvk::NStr::CStr;

namespace
{
	// A memory stream holding the writer's bytes, positioned at 0.
	void fg_Load(NStream::CBinaryStreamMemory &o_Stream, std::vector<std::uint8_t> const &_Bytes)
	{
		if (!_Bytes.empty())
			o_Stream.f_FeedBytes(_Bytes.data(), _Bytes.size());
		o_Stream.f_SetPosition(0);
	}

	// A source that knows nothing of its length: only f_ConsumeBytes.
	struct CBareSource
	{
		std::vector<std::uint8_t> m_Bytes;
		size_t m_Position = 0;
		void f_ConsumeBytes(void *_pData, umint _nBytes)
		{
			if (m_Bytes.size() - m_Position < _nBytes)
				DvkThrow(NFile::CExceptionFile, "Would read past end of file.");
			std::memcpy(_pData, m_Bytes.data() + m_Position, _nBytes);
			m_Position += _nBytes;
		}
	};
}

TEST(RegistryBinary, StreamedStrings)
{
	struct CCase
	{
		std::string m_Stored;
		std::string m_Read;
	};
	CCase const Cases[] = {
		{std::string("\x00\x00\x00\x00", 4), ""},
		{std::string("\x00\x00\x00\x80", 4), ""},
		{std::string("\x03\x00\x00\x80" "abc", 7), "abc"},
		{std::string("\x01\x00\x00\x40" "\xE9", 5), "\xC3\xA9"},
		{std::string("\x04\x00\x00\x40" "a\xFF\x80z", 8), "a\xC3\xBF\xC2\x80z"},
		{std::string("\x02\x00\x00\xC0" "\xE9\xFF", 6), "\xE9\xFF"},
		{std::string("\x02\x00\x00\x80" "\xC3\xA9", 6), "\xC3\xA9"},
		{std::string("\x05\x00\x00\x00" "ASCII", 9), "ASCII"},
	};
	for (CCase const &Case : Cases)
	{
		NStream::CBinaryStreamMemory Stream;
		fg_Load(Stream, std::vector<std::uint8_t>(Case.m_Stored.begin(), Case.m_Stored.end()));
		CStr Read("previous");
		Read.f_Consume(Stream);
		EXPECT_EQ(fg_Std(Read), Case.m_Read);
		EXPECT_EQ(Stream.f_GetPosition(), mint(Case.m_Stored.size()));
	}

	// Kind 0: the system's ANSI code page, through the operating system.
	if (GetACP() == 1252)
	{
		NStream::CBinaryStreamMemory Stream;
		std::string Stored("\x03\x00\x00\x00" "\xE9\x80x", 7);
		fg_Load(Stream, std::vector<std::uint8_t>(Stored.begin(), Stored.end()));
		CStr Read;
		Read.f_Consume(Stream);
		EXPECT_EQ(fg_Std(Read), "\xC3\xA9\xE2\x82\xACx");
	}

	// Written as kind 2 and read back.
	NStream::CBinaryStreamMemory Stream;
	CStr("h\xC3\xA9llo").f_Feed(Stream);
	CStr().f_Feed(Stream);
	EXPECT_EQ(Stream.f_GetLength(), 4 + 6 + 4);
	EXPECT_EQ(Stream.f_GetData()[3], 0x80);
	Stream.f_SetPosition(0);
	CStr First, Second("x");
	First.f_Consume(Stream);
	Second.f_Consume(Stream);
	EXPECT_EQ(fg_Std(First), "h\xC3\xA9llo");
	EXPECT_TRUE(Second.f_IsEmpty());
}

TEST(RegistryBinary, CorruptStreamedStringLength)
{
	// A header claiming almost 1 GiB with three bytes behind it fails before any room is made for it.
	NStream::CBinaryStreamMemory Stream;
	std::string Stored("\xFF\xFF\xFF\xBF" "abc", 7);
	fg_Load(Stream, std::vector<std::uint8_t>(Stored.begin(), Stored.end()));
	CStr Read("old");
	std::string Message = fg_Message<NFile::CExceptionFile>([&] { Read.f_Consume(Stream); });
	EXPECT_EQ(Message, "Streamed string of 1073741823 bytes exceeds the 3 bytes left in the stream");
	EXPECT_TRUE(Read.f_IsEmpty());

	// A source without a length: the read itself fails, and the string is left empty.
	CBareSource Bare;
	Bare.m_Bytes.assign(Stored.begin(), Stored.end());
	Bare.m_Bytes[3] = 0x80;
	Bare.m_Bytes[2] = 0;
	Bare.m_Bytes[1] = 0;
	Bare.m_Bytes[0] = 9;
	CStr BareRead("old");
	EXPECT_EQ(fg_Message<NFile::CExceptionFile>([&] { BareRead.f_Consume(Bare); }), "Would read past end of file.");
	EXPECT_TRUE(BareRead.f_IsEmpty());
}

TEST(RegistryBinary, StringTable)
{
	{
		CBinaryWriter Writer;
		Writer.f_U32(7);
		Writer.f_U32(0);
		Writer.f_U32(0);
		CBareSource Source{Writer.m_Bytes};
		CStringTable Table;
		Table.f_Consume(Source);
		EXPECT_EQ(Table.m_Counter, 7u);
		CStr Out;
		EXPECT_EQ(fg_Message<NFile::CExceptionFile>([&] { Table.f_ConsumeString(Source, Out); }), "Invalid string index in stream");
	}
	{
		// Entries in any order, indices not contiguous; a repeated index belongs to the text that sorts first.
		CBinaryWriter Writer;
		Writer.f_U32(4);
		Writer.f_U32(4);
		Writer.f_StreamedStr("zeta");
		Writer.f_U32(5);
		Writer.f_StreamedStr("");
		Writer.f_U32(0xFFFFFFFF);
		Writer.f_StreamedStr("alpha");
		Writer.f_U32(9);
		Writer.f_StreamedStr("beta");
		Writer.f_U32(9);
		for (std::uint32_t Index : {5u, 0xFFFFFFFFu, 9u})
			Writer.f_U32(Index);
		CBareSource Source{Writer.m_Bytes};
		CStringTable Table;
		Table.f_Consume(Source);
		CStr Zeta, Empty("x"), Nine;
		Table.f_ConsumeString(Source, Zeta);
		Table.f_ConsumeString(Source, Empty);
		Table.f_ConsumeString(Source, Nine);
		EXPECT_EQ(fg_Std(Zeta), "zeta");
		EXPECT_TRUE(Empty.f_IsEmpty());
		EXPECT_EQ(fg_Std(Nine), "alpha");
		EXPECT_NE(Table.m_Map.f_FindEqual(CStr("beta")), nullptr);
		// Texts are shared with the table, not copied.
		EXPECT_EQ(Zeta.f_GetStr(), Table.f_GetString(5)->f_GetStr());
	}
	{
		CBinaryWriter Writer;
		Writer.f_U32(0);
		Writer.f_U32(3);
		Writer.f_StreamedStr("a");
		Writer.f_U32(1);
		Writer.f_StreamedStr("b");
		Writer.f_U32(2);
		Writer.f_StreamedStr("a");
		Writer.f_U32(3);
		CBareSource Source{Writer.m_Bytes};
		CStringTable Table;
		try
		{
			Table.f_Consume(Source);
			ADD_FAILURE() << "no exception";
		}
		catch (NException::CException const &_Exception)
		{
			EXPECT_STREQ(_Exception.f_GetErrorStr().f_GetStr(), "TCMap stream contained a duplicate key");
			EXPECT_STREQ(_Exception.f_GetFunction(),
				"NDvk::NContainer::TCMap<class NDvk::NStr::TCStr<class NDvk::NStr::CStrTraits_CStr>,class NDvk::NRegistry::TCStringTable<class "
				"NDvk::NStr::TCStr<class NDvk::NStr::CStrTraits_CStr>,unsigned long>::CIndex,class NDvk::CSort_Default,class "
				"NDvk::NMem::CAllocator_Heap>::f_Consume");
		}
		// What was read before the failure can still be found.
		ASSERT_NE(Table.f_GetString(2), nullptr);
		EXPECT_EQ(fg_Std(*Table.f_GetString(2)), "b");
	}
}

TEST(RegistryBinary, TreeFromMemoryStream)
{
	CRegistry Source;
	Source.f_ParseStr(fg_SampleText(), "settings.txt");
	CBinaryWriter Writer;
	Writer.f_Collect(Source);
	Writer.f_StringTable(std::uint32_t(Writer.m_Indices.size()));
	size_t TableEnd = Writer.m_Bytes.size();
	// Children in reverse order: the reader's child tree puts them back in key order.
	Writer.f_Record(Source, true);

	NStream::CBinaryStreamMemory Stream;
	fg_Load(Stream, Writer.m_Bytes);
	CStringTable Table;
	Table.f_Consume(Stream);
	EXPECT_EQ(Stream.f_GetPosition(), mint(TableEnd));
	CRegistry Read;
	Read.f_Consume(Stream, Table);
	EXPECT_TRUE(Stream.f_IsAtEndOfStream());
	EXPECT_EQ(fg_DumpAll(Read), fg_DumpAll(Source));
	EXPECT_EQ(fg_Std(Read.f_GenerateStr()), fg_Std(Source.f_GenerateStr()));
	EXPECT_EQ(Read.f_GetChild("Db/Name")->m_pParent, Read.f_GetChild("Db"));

	// A leaf record is 57 bytes.
	CRegistry Leaf;
	Leaf.f_AddChild("k");
	CBinaryWriter LeafWriter;
	LeafWriter.f_Collect(Leaf);
	LeafWriter.f_Record(*Leaf.f_GetChild("k"));
	EXPECT_EQ(LeafWriter.m_Bytes.size(), 57u);
}

TEST(RegistryBinary, SequenceOrderAndRepeatedChildren)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	{
		// Children with key "a" and sequence numbers 5, 2, and 5 again; the repeated one is dropped.
		CRegistry Shape;
		for (char const *pValue : {"five", "two", "again"})
			Shape.f_AddChild("a")->f_SetValue(pValue);
		CBinaryWriter Writer;
		std::vector<CRegistry const *> Children;
		for (auto Iterator = Shape.f_GetChildIterator(); Iterator; ++Iterator)
			Children.push_back(Iterator.f_Get());
		const_cast<CRegistry *>(Children[0])->m_Sequence = 5;
		const_cast<CRegistry *>(Children[1])->m_Sequence = 2;
		const_cast<CRegistry *>(Children[2])->m_Sequence = 5;
		const_cast<CRegistry *>(Children[2])->f_AddChild("under the dropped one")->f_SetValue("x");
		Writer.f_Collect(Shape);
		Writer.f_StringTable(0);
		// Sequence numbers were changed behind the tree's back: write the records by hand in the stored order.
		Writer.f_U32(Writer.m_Indices.at(""));
		for (int i = 0; i < 2; ++i)
			Writer.f_U32(0);
		Writer.f_U32(Writer.m_Indices.at(""));
		Writer.f_U32(0);
		for (int i = 0; i < 7; ++i)
			Writer.f_U32(Writer.m_Indices.at(""));
		Writer.m_Bytes.push_back(0);
		Writer.f_U32(Writer.m_Indices.at(""));
		Writer.f_U32(3);
		for (CRegistry const *pChild : Children)
			Writer.f_Record(*pChild);

		NStream::CBinaryStreamMemory Stream;
		fg_Load(Stream, Writer.m_Bytes);
		CStringTable Table;
		Table.f_Consume(Stream);
		CRegistry Read;
		Read.f_Consume(Stream, Table);
		std::vector<std::string> Values;
		for (auto Iterator = Read.f_GetChildIterator(); Iterator; ++Iterator)
			Values.push_back(fg_Std(Iterator->m_Value) + "/" + std::to_string(Iterator->m_Sequence));
		EXPECT_EQ(Values, (std::vector<std::string>{"two/2", "five/5"}));
		// The stored counter (0) is below the children's numbers: it is raised so that a new child still goes last.
		EXPECT_EQ(Read.m_ChildCounter, 6u);
		CRegistry *pNew = Read.f_CreateChild("a", true);
		EXPECT_EQ(pNew->m_Sequence, 6u);
		EXPECT_EQ(Read.f_GetChild("a")->m_Value, "two");
	}
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
}

TEST(RegistryBinary, BadIndexAndDepth)
{
	CRegistry Source;
	Source.f_ParseStr("a 1\nb 2\nc 3\n", "x.txt");
	CBinaryWriter Writer;
	Writer.f_Collect(Source);
	Writer.f_StringTable(0);
	Writer.f_Record(Source);
	// Break the value index of the last child ("c"): its record is the last 57 bytes; the value sits 8 bytes from
	// its end.
	size_t ValueAt = Writer.m_Bytes.size() - 8;
	Writer.m_Bytes[ValueAt] = 0xEE;
	Writer.m_Bytes[ValueAt + 1] = 0xEE;

	NStream::CBinaryStreamMemory Stream;
	fg_Load(Stream, Writer.m_Bytes);
	CStringTable Table;
	Table.f_Consume(Stream);
	CRegistry Read;
	EXPECT_EQ(fg_Message<NFile::CExceptionFile>([&] { Read.f_Consume(Stream, Table); }), "Invalid string index in stream");
	std::vector<std::string> Keys;
	for (auto Iterator = Read.f_GetChildIterator(); Iterator; ++Iterator)
		Keys.push_back(fg_Std(Iterator->m_Key));
	EXPECT_EQ(Keys, (std::vector<std::string>{"a", "b"}));

	// Nesting: 200 levels read, thousands fail with an error of their own.
	for (int Depth : {200, 5000})
	{
		CRegistry Chain;
		CRegistry *pNode = &Chain;
		for (int i = 0; i < Depth; ++i)
			pNode = pNode->f_AddChild("n");
		CBinaryWriter ChainWriter;
		ChainWriter.m_Indices[""] = 1;
		ChainWriter.m_Indices["n"] = 2;
		ChainWriter.f_StringTable(0);
		// Records written iteratively: each node has one child until the last.
		CRegistry const *pAt = &Chain;
		while (pAt)
		{
			CRegistry const *pChild = pAt->f_GetChildIterator().f_Get();
			for (std::uint32_t Field : {ChainWriter.m_Indices.at(fg_Std(pAt->m_Key)), 0u, 1u, ChainWriter.m_Indices.at(""), 0u})
				ChainWriter.f_U32(Field);
			for (int i = 0; i < 7; ++i)
				ChainWriter.f_U32(ChainWriter.m_Indices.at(""));
			ChainWriter.m_Bytes.push_back(0);
			ChainWriter.f_U32(ChainWriter.m_Indices.at(""));
			ChainWriter.f_U32(pChild ? 1 : 0);
			pAt = pChild;
		}
		// Tear the deep chain down from the bottom so that the test itself does not recurse that deep.
		while (pNode != &Chain)
		{
			CRegistry *pParent = pNode->m_pParent;
			CRegistry::fsp_Delete(pNode);
			pNode = pParent;
		}
		NStream::CBinaryStreamMemory ChainStream;
		fg_Load(ChainStream, ChainWriter.m_Bytes);
		CStringTable ChainTable;
		ChainTable.f_Consume(ChainStream);
		CRegistry ChainRead;
		if (Depth == 200)
		{
			ChainRead.f_Consume(ChainStream, ChainTable);
			EXPECT_NE(ChainRead.f_GetChild("n/n/n/n/n/n/n/n/n/n"), nullptr);
		}
		else
			EXPECT_EQ(fg_Message<NFile::CExceptionFile>([&] { ChainRead.f_Consume(ChainStream, ChainTable); }),
				"Registry tree in stream nested deeper than 256 levels");
	}
}

TEST(RegistryBinary, CorruptInputFailsCleanly)
{
	// Random damage to a valid table and tree: every read either succeeds or raises a framework exception, and
	// nothing is left allocated.
	CRegistry Source;
	Source.f_ParseStr(fg_SampleText(), "settings.txt");
	CBinaryWriter Writer;
	Writer.f_Collect(Source);
	Writer.f_StringTable(0);
	Writer.f_Record(Source);
	std::mt19937 Random(7);
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	for (int i = 0; i < 3000; ++i)
	{
		std::vector<std::uint8_t> Bytes = Writer.m_Bytes;
		int nChanges = 1 + int(Random() % 4);
		for (int j = 0; j < nChanges; ++j)
			Bytes[Random() % Bytes.size()] = std::uint8_t(Random());
		if (Random() % 4 == 0)
			Bytes.resize(Random() % Bytes.size());
		{
			NStream::CBinaryStreamMemory Stream;
			if (!Bytes.empty())
				fg_Load(Stream, Bytes);
			CStringTable Table;
			CRegistry Read;
			try
			{
				Table.f_Consume(Stream);
				Read.f_Consume(Stream, Table);
			}
			catch (NException::CException const &)
			{
			}
		}
		ASSERT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore) << i;
	}
}
