// Registry text: the reader's entries, lines and preserved-text slots, its error messages, and the writer's output
// with round trips through both.
#include "dravinkel/container/source/Registry.h"
#include "dravinkel/memory/source/Alloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace NDvk;
using namespace NDvk::NRegistry;
using NDvk::NStr::CStr;

namespace
{
	std::string fg_Std(CStr const &_Text)
	{
		return std::string(_Text.f_GetStr(), size_t(_Text.f_GetLen()));
	}

	// The message of the parse error of _pText, or "" when it parses.
	std::string fg_ParseError(char const *_pText, CRegistry *_pRoot = nullptr)
	{
		CRegistry Local;
		CRegistry &Root = _pRoot ? *_pRoot : Local;
		try
		{
			Root.f_ParseStr(_pText, "s.txt");
		}
		catch (NException::CException const &_Exception)
		{
			return fg_Std(_Exception.f_GetErrorStr());
		}
		return "";
	}

	std::string fg_Slot(CRegistry const &_Node, std::uint32_t _iSlot)
	{
		if (!_Node.f_HasText(_iSlot))
			return "<absent>";
		return fg_Std(_Node.f_GetText(_iSlot));
	}

	std::string fg_RoundTrip(char const *_pText)
	{
		CRegistry Root;
		Root.f_ParseStr(_pText, "r.txt");
		return fg_Std(Root.f_GenerateStr());
	}

	// Key, value, quote bits, line and children, recursively.
	std::string fg_Dump(CRegistry const &_Node, bool _bQuotes = true)
	{
		std::string Result;
		for (auto Iterator = _Node.f_GetChildIterator(); Iterator; ++Iterator)
		{
			Result += '[';
			Result += fg_Std(Iterator->m_Key);
			Result += Iterator->f_IsKeyQuoted() && _bQuotes ? "'=" : "=";
			Result += fg_Std(Iterator->m_Value);
			Result += Iterator->f_IsValueQuoted() && _bQuotes ? "'" : "";
			if (Iterator->f_HasChildren())
			{
				Result += '{';
				Result += fg_Dump(*Iterator, _bQuotes);
				Result += '}';
			}
			Result += ']';
		}
		return Result;
	}
}

TEST(RegistryText, WorkedExample)
{
	char const *pText = "// Settings\r\n"
						"Path \"C:\\\\Data\"  // where\r\n"
						"Db\r\n"
						"{\r\n"
						"\tName x\r\n"
						"}\r\n";
	CRegistry Root;
	Root.f_ParseStr(pText, "settings.txt");
	EXPECT_EQ(fg_Std(Root.m_FileName), "settings.txt");
	EXPECT_EQ(Root.f_GetLine(), 0u);

	CRegistry *pPath = Root.f_GetChild("Path");
	ASSERT_NE(pPath, nullptr);
	EXPECT_EQ(fg_Std(pPath->m_Value), "C:\\Data");
	EXPECT_FALSE(pPath->f_IsKeyQuoted());
	EXPECT_TRUE(pPath->f_IsValueQuoted());
	EXPECT_EQ(pPath->f_GetLine(), 2u);
	EXPECT_EQ(fg_Std(pPath->m_FileName), "settings.txt");
	EXPECT_EQ(fg_Slot(*pPath, 0), "// Settings\r\n");
	EXPECT_EQ(fg_Slot(*pPath, 1), " ");
	EXPECT_EQ(fg_Slot(*pPath, 2), "  // where\r\n");
	for (std::uint32_t iSlot : {3u, 4u, 5u, 6u})
		EXPECT_EQ(fg_Slot(*pPath, iSlot), "<absent>") << iSlot;
	EXPECT_EQ(pPath->m_TextFlags, 0x07);

	CRegistry *pDb = Root.f_GetChild("Db");
	ASSERT_NE(pDb, nullptr);
	EXPECT_TRUE(pDb->m_Value.f_IsEmpty());
	EXPECT_EQ(pDb->f_GetLine(), 4u);
	EXPECT_FALSE(pDb->f_IsKeyQuoted());
	EXPECT_FALSE(pDb->f_IsValueQuoted());
	EXPECT_EQ(fg_Slot(*pDb, 0), "");
	EXPECT_EQ(fg_Slot(*pDb, 1), "<absent>");
	EXPECT_EQ(fg_Slot(*pDb, 2), "\r\n");
	EXPECT_EQ(fg_Slot(*pDb, 3), "");
	EXPECT_EQ(fg_Slot(*pDb, 4), "\r\n");
	EXPECT_EQ(fg_Slot(*pDb, 5), "");
	EXPECT_EQ(fg_Slot(*pDb, 6), "\r\n");
	EXPECT_EQ(pDb->m_TextFlags, 0x7D);

	CRegistry *pName = Root.f_GetChild("Db/Name");
	ASSERT_NE(pName, nullptr);
	EXPECT_EQ(fg_Std(pName->m_Value), "x");
	EXPECT_EQ(pName->f_GetLine(), 5u);
	EXPECT_EQ(pName->m_Sequence, 0u);
	EXPECT_EQ(fg_Slot(*pName, 0), "\t");
	EXPECT_EQ(fg_Slot(*pName, 1), " ");
	EXPECT_EQ(fg_Slot(*pName, 2), "\r\n");
	EXPECT_EQ(pName->m_TextFlags, 0x07);
	EXPECT_EQ(pName->m_pParent, pDb);

	// Sequence numbers follow the text: Path first, Db second.
	EXPECT_EQ(pPath->m_Sequence, 0u);
	EXPECT_EQ(pDb->m_Sequence, 1u);
	EXPECT_EQ(Root.m_ChildCounter, 2u);

	// Written back in child order (key order), each entry with its own comments.
	EXPECT_EQ(fg_Std(Root.f_GenerateStr()), "Db\r\n{\r\n\tName x\r\n}\r\n// Settings\r\nPath \"C:\\\\Data\"  // where\r\n");
}

TEST(RegistryText, Grammar)
{
	struct CCase
	{
		char const *m_pText;
		char const *m_pDump;
	};
	CCase const Cases[] = {
		{"A 1", "[A=1]"},
		{"A\n1", "[A=1]"},
		{"A { }", "[A=]"},
		{"A 1 { B 2 }", "[A=1{[B=2]}]"},
		{"A 1 B 2", "[A=1][B=2]"},
		{"Key Value\n// c\n{\n Child x\n}", "[Key=Value{[Child=x]}]"},
		{"k \"a b\"", "[k=a b']"},
		{"k \"\"", "[k=']"},
		{"\"a\"\"b\"c v", "[abc'=v]"},
		{"k a\\b", "[k=ab]"},
		{"k abc\\\r\n   def", "[k=abcdef]"},
		{"k \"x\"\\\n  \"y\"", "[k=xy']"},
		{"k a/b", "[k=a/b]"},
		{"k a//b\n", "[k=a]"},
		{"k a/*c*/", "[k=a]"},
		{"k \"\\\"\\\\\\n\\r\\t\"", "[k=\"\\\n\r\t']"},
		{"k \xC3\xA9\x80", "[k=\xC3\xA9\x80]"},
		{"k 1\vx 2", "[k=1\vx][2=]"},
		{"a 1 b 2 a 3", "[a=1][a=3][b=2]"},
		{"", ""},
		{"// only\n/* comments */", ""},
	};
	for (CCase const &Case : Cases)
	{
		CRegistry Root;
		if (std::string(Case.m_pText) == "k 1\vx 2")
		{
			// Vertical tab is a token character; the text then ends with a pending key.
			EXPECT_EQ(fg_ParseError(Case.m_pText), "s.txt(1): Mismatching key/value pairs within scope");
			continue;
		}
		Root.f_ParseStr(Case.m_pText, "g.txt");
		EXPECT_EQ(fg_Dump(Root), Case.m_pDump) << Case.m_pText;
	}

	// Lines: the line on which the value token ended; a block entry's line is its "{".
	CRegistry Root;
	Root.f_ParseStr("A\n1\nB\n\n{\nC \"x\"\\\n\"y\"\n}\n", "l.txt");
	EXPECT_EQ(Root.f_GetChild("A")->f_GetLine(), 2u);
	EXPECT_EQ(Root.f_GetChild("B")->f_GetLine(), 5u);
	EXPECT_EQ(Root.f_GetChild("B/C")->f_GetLine(), 7u);

	// Parsing again replaces the children.
	Root.f_ParseStr("Z 1", "l.txt");
	EXPECT_EQ(fg_Dump(Root), "[Z=1]");
}

TEST(RegistryText, Errors)
{
	struct CCase
	{
		char const *m_pText;
		char const *m_pMessage;
	};
	CCase const Cases[] = {
		{"A", "s.txt(1): Mismatching key/value pairs within scope"},
		{"A { B }", "s.txt(1): Mismatching key/value pairs within scope"},
		{"A 1 {\n B\n}", "s.txt(3): Mismatching key/value pairs within scope"},
		{"{ B 2 }", "s.txt(1): Children without key not supported"},
		{"A 1 { } { }", "s.txt(1): You cannot specify two child sections for one key"},
		{"A 1\n}", "s.txt(2): No matching '{' found"},
		{"A {\n\n B 1\n", "s.txt(1): No matching '}' found"},
		{"A 1\n/* open\n\n", "s.txt(2): No end found for block comment"},
		{"A \"x\\q\"", "s.txt(1): Invalid escape character"},
		{"A \"x\\", "s.txt(1): Invalid escape character"},
		{"A \"x\nB 1", "s.txt(2): No matching end for escaped text (\") before end of line"},
		{"A \"x\r\nB 1", "s.txt(1): No matching end for escaped text (\") before end of line"},
		{"A \"x", "s.txt(1): No matching end for escaped text (\")"},
		{"A abc\\\n}", "s.txt(2): \\ needs to be followed with a continuation of the text"},
		{"A abc\\  ", "s.txt(1): \\ needs to be followed with a continuation of the text"},
		{"A abc\\ // c\n", "s.txt(1): \\ needs to be followed with a continuation of the text"},
		{"A abc\\\n\n{", "s.txt(3): \\ needs to be followed with a continuation of the text"},
	};
	for (CCase const &Case : Cases)
		EXPECT_EQ(fg_ParseError(Case.m_pText), Case.m_pMessage) << Case.m_pText;

	// The file name is an argument of the message, braces and all.
	CRegistry Named;
	try
	{
		Named.f_ParseStr("}", "a{0}b.txt");
		ADD_FAILURE();
	}
	catch (NException::CException const &_Exception)
	{
		EXPECT_EQ(fg_Std(_Exception.f_GetErrorStr()), "a{0}b.txt(1): No matching '{' found");
	}

	// Entries read before the error stay.
	CRegistry Root;
	EXPECT_EQ(fg_ParseError("A 1\nB 2\n}", &Root), "s.txt(3): No matching '{' found");
	EXPECT_EQ(fg_Dump(Root), "[A=1][B=2]");
	EXPECT_EQ(fg_Std(Root.f_GetChild("B")->m_FileName), "s.txt");
}

TEST(RegistryText, NestingLimit)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	{
		// Within the limit: fine, and written back the same.
		std::string Text;
		for (int i = 0; i < 200; ++i)
			Text += "k {\n";
		Text += "leaf 1\n";
		for (int i = 0; i < 200; ++i)
			Text += "}\n";
		CRegistry Root;
		Root.f_ParseStr(Text.c_str(), "d.txt");
		CRegistry Again;
		Again.f_ParseStr(Root.f_GenerateStr(), "d.txt");
		EXPECT_EQ(fg_Dump(Again), fg_Dump(Root));

		// Far beyond it: a clear error instead of running out of stack.
		std::string Nested;
		for (int i = 0; i < 100000; ++i)
			Nested += "k{";
		EXPECT_EQ(fg_ParseError(Nested.c_str()), "s.txt(1): Blocks nested deeper than 256 levels");
	}
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
}

TEST(RegistryText, PreservedTextCases)
{
	struct CCase
	{
		char const *m_pText;
		char const *m_pPath;
		std::uint32_t m_iSlot;
		char const *m_pExpected;
	};
	CCase const Cases[] = {
		// A line comment stays with its entry; the next entry starts its line.
		{"Key Value // comment\nNext 1\n", "Key", 2, " // comment\n"},
		{"Key Value // comment\nNext 1\n", "Next", 0, ""},
		// A block comment across the line break goes whole to the next entry; the previous line end is marked empty.
		{"A 1 /* x\n y */ B 2\n", "A", 2, ""},
		{"A 1 /* x\n y */ B 2\n", "B", 0, " /* x\n y */ "},
		// Two entries on one line.
		{"A 1 B 2\n", "A", 2, ""},
		{"A 1 B 2\n", "B", 0, " "},
		// The gap before a "{": the rest of the line, then the text before the brace on its own line.
		{"A // c\n  /* d */ {\n}\n", "A", 2, " // c\n"},
		{"A // c\n  /* d */ {\n}\n", "A", 3, "  /* d */ "},
		{"A // c\n  /* d */ {\n}\n", "A", 4, "\n"},
		{"A // c\n  /* d */ {\n}\n", "A", 6, "\n"},
		// A head ending inside a block comment is no head: the whole gap stands before the brace.
		{"A 1\n /* x\n */ { }", "A", 2, ""},
		{"A 1\n /* x\n */ { }", "A", 3, "\n /* x\n */ "},
		// An empty block with a comment: slot 4 takes the head, slot 5 the tail.
		{"A {\n // inner\n  }", "A", 4, "\n // inner\n"},
		{"A {\n // inner\n  }", "A", 5, "  "},
		{"A {\n // inner\n  }", "A", 6, ""},
		// The first entry of a block: the line end after the "{" is the block's, the rest the entry's indentation.
		{"A {\n  B 1 }", "A", 4, "\n"},
		{"A {\n  B 1 }", "A/B", 0, "  "},
		// Before a "}": a gap without usable head goes whole before the brace.
		{"A { B 1 /* x\n */ }", "A/B", 2, ""},
		{"A { B 1 /* x\n */ }", "A", 5, " /* x\n */ "},
	};
	for (CCase const &Case : Cases)
	{
		CRegistry Root;
		Root.f_ParseStr(Case.m_pText, "p.txt");
		CRegistry *pNode = Root.f_GetChild(Case.m_pPath);
		ASSERT_NE(pNode, nullptr) << Case.m_pText;
		EXPECT_EQ(fg_Slot(*pNode, Case.m_iSlot), Case.m_pExpected) << Case.m_pText << " " << Case.m_pPath << " " << Case.m_iSlot;
	}
}

TEST(RegistryText, WriterHouseLayout)
{
	CRegistry Root;
	Root.f_AddChild("A")->f_SetValue("1");
	Root.f_AddChild("B");
	EXPECT_EQ(fg_Std(Root.f_GenerateStr()), "A 1\r\nB \"\"\r\n");

	CRegistry Tree;
	CRegistry *pPath = Tree.f_AddChild("Path");
	pPath->f_SetValue("C:\\Data");
	pPath->f_AddChild("Name")->f_SetValue("x");
	EXPECT_EQ(fg_Std(Tree.f_GenerateStr()), "Path \"C:\\\\Data\"\r\n{\r\n\tName x\r\n}\r\n");

	// Children and an empty value: the key alone, unless the value was quoted.
	CRegistry Block;
	CRegistry *pK = Block.f_AddChild("K");
	pK->f_AddChild("c")->f_SetValue("1");
	EXPECT_EQ(fg_Std(Block.f_GenerateStr()), "K\r\n{\r\n\tc 1\r\n}\r\n");
	pK->fp_SetQuoted(false, true);
	EXPECT_EQ(fg_Std(Block.f_GenerateStr()), "K \"\"\r\n{\r\n\tc 1\r\n}\r\n");

	// Quoting of keys.
	struct CCase
	{
		char const *m_pKey;
		char const *m_pWritten;
	};
	CCase const Cases[] = {
		{"plain", "plain"},
		{"a b", "\"a b\""},
		{"a#", "\"a#\""},
		{"a}", "\"a}\""},
		{"a{", "\"a{\""},
		{"a/*", "\"a/*\""},
		{"a//", "\"a//\""},
		{"a/b", "a/b"},
		{"\xC3\xA9", "\"\xC3\xA9\""},
		{"a\\", "\"a\\\\\""},
		{"q\"", "\"q\\\"\""},
		{"t\tr\r", "\"t\\tr\\r\""},
	};
	for (CCase const &Case : Cases)
	{
		CRegistry Keys;
		Keys.f_AddChild(Case.m_pKey)->f_SetValue("v");
		EXPECT_EQ(fg_Std(Keys.f_GenerateStr()), std::string(Case.m_pWritten) + " v\r\n") << Case.m_pKey;
	}
	CRegistry Quoted;
	Quoted.f_ParseStr("\"plain\" \"v\"\n", "q.txt");
	EXPECT_EQ(fg_Std(Quoted.f_GenerateStr()), "\"plain\" \"v\"\n");

	// A value with a line feed: two quoted pieces joined by a continuation aligned under the first.
	CRegistry Lines;
	Lines.f_AddChild("Key")->f_SetValue("one\ntwo");
	CStr Written = Lines.f_GenerateStr();
	EXPECT_EQ(fg_Std(Written), "Key \"one\\n\"\\\r\n    \"two\"\r\n");
	CRegistry Back;
	Back.f_ParseStr(Written, "b.txt");
	EXPECT_EQ(fg_Std(Back.f_GetChild("Key")->m_Value), "one\ntwo");

	// A zero byte would end the text for the reader: a value and a line end are written up to it, and the entry
	// after them survives.
	CRegistry Zero;
	CStr ZeroValue, ZeroLineEnd;
	ZeroValue.f_SetStr("1\0x y", 5);
	ZeroLineEnd.f_SetStr(" // c\0\n", 7);
	CRegistry *pZero = Zero.f_AddChild("a");
	pZero->f_SetValue(ZeroValue);
	pZero->fp_SetText(ERegistryText_AfterValue, ZeroLineEnd);
	Zero.f_AddChild("b")->f_SetValue("2");
	EXPECT_EQ(fg_Std(Zero.f_GenerateStr()), "a 1 // c\r\nb 2\r\n");

	// A block holding only a comment keeps its braces (the entry has no children, so its empty value is written).
	EXPECT_EQ(fg_RoundTrip("K { /* keep */ }\n"), "K \"\"{ /* keep */ }\n");
	EXPECT_EQ(fg_RoundTrip("K 1\n{\n\t// keep\n}\n"), "K 1\n{\n\t// keep\n}\n");
}

TEST(RegistryText, RoundTrips)
{
	// Text in the writer's own layout (entries in child order) comes back byte for byte.
	char const *pHouse = "// Backup settings\r\n"
						 "AdminMail \"admin@example.com\"\r\n"
						 "Empty \"\"\r\n"
						 "Text \"line one\\n\"\\\r\n"
						 "     \"line \\\"two\\\" # \xC3\xA9\"\r\n"
						 "UpdateInterval 5\r\n"
						 "ZentaroDatabase\r\n"
						 "{\r\n"
						 "\tOptions\r\n"
						 "\t{\r\n"
						 "\t\t/* none yet */\r\n"
						 "\t\tLevel 1\r\n"
						 "\t}\r\n"
						 "\tPath \"C:\\\\Db\\\\main.db\" // primary\r\n"
						 "\tRuns 3\r\n"
						 "}\r\n"
						 "ZentaroDatabase\r\n"
						 "{\r\n"
						 "\tPath \"D:\\\\Backup\"\r\n"
						 "}\r\n";
	std::string Once = fg_RoundTrip(pHouse);
	EXPECT_EQ(Once, pHouse);

	// A continuation lines up under the opening quote on its own line, also below a comment that leads the entry.
	char const *pCommented = "// Settings\r\nText \"a\\n\"\\\r\n     \"b\"\r\n";
	EXPECT_EQ(fg_RoundTrip(pCommented), pCommented);

	// Spaces become tabs, comments stay where they were.
	EXPECT_EQ(fg_RoundTrip("A\r\n{\r\n    B 1 // b\r\n    /* c */ C 2\r\n}\r\n"), "A\r\n{\r\n\tB 1 // b\r\n    /* c */ C 2\r\n}\r\n");

	// Values that need quoting survive a write and a read, repeated keys in order.
	CRegistry Root;
	char const *Values[] = {"a\nb\n", "\"q\"", "#", "x\r\ny", "\xC3\xA9\xFF", "", "tab\there", "\\", "{}", "a//b", "\n"};
	for (char const *pValue : Values)
		Root.f_AddChild("v")->f_SetValue(pValue);
	Root.f_GetChild("v")->f_AddChild("sub")->f_SetValue("\n\n");
	CRegistry Back;
	Back.f_ParseStr(Root.f_GenerateStr(), "v.txt");
	std::vector<std::string> Read;
	for (auto Iterator = Back.f_FindChildren("v"); Iterator && Iterator->m_Key == "v"; ++Iterator)
		Read.push_back(fg_Std(Iterator->m_Value));
	EXPECT_EQ(Read, std::vector<std::string>(std::begin(Values), std::end(Values)));
	EXPECT_EQ(fg_Std(Back.f_GetChild("v/sub")->m_Value), "\n\n");
	// And the re-read tree writes the same text again.
	CRegistry Third;
	Third.f_ParseStr(Back.f_GenerateStr(), "v.txt");
	EXPECT_EQ(fg_Std(Third.f_GenerateStr()), fg_Std(Back.f_GenerateStr()));
}

TEST(RegistryText, EntriesSharingALineStaySeparate)
{
	// Without a separator the first value and the second key would run together ("A 1B 2").
	// Written in child order, a bare value ending in "/" can come to stand before a comment that led another entry;
	// joined, they would read as a comment start.
	for (char const *pText : {"A 1 B 2", "A 1 B 2\n", "A \"1\" B 2 C 3", "X { Y 1 } A 1 B 2", "// h\nb 1\na x/", "X {\n/*c*/b 1\n a x/ }"})
	{
		CRegistry Root;
		Root.f_ParseStr(pText, "s.txt");
		CStr Written = Root.f_GenerateStr();
		CRegistry Back;
		Back.f_ParseStr(Written, "s.txt");
		EXPECT_EQ(fg_Dump(Back), fg_Dump(Root)) << pText << " -> " << fg_Std(Written);
	}
	EXPECT_EQ(fg_RoundTrip("A 1 B 2\n"), "A 1 B 2\n");
	// A text ending in a line comment without line feed: its last entry is written first in child order, and the
	// comment must not swallow the entries that follow it.
	EXPECT_EQ(fg_RoundTrip("b 2\na 1 // last"), "a 1 // last\r\nb 2\n");
	EXPECT_EQ(fg_RoundTrip("a 1\nb 2 // last"), "a 1\nb 2 // last");
	EXPECT_EQ(fg_RoundTrip("k {\n}\nb { }// x"), "b \"\"{}// x\r\nk \"\"");
	EXPECT_EQ(fg_RoundTrip("A { Y 1 }B 1\n"), "A{\tY 1}B 1\n");
}

TEST(RegistryText, RandomTextsReadBackTheSame)
{
	// Short random texts over the bytes with a meaning: whatever parses must be written so that it reads back into
	// the same entries (quoting may be added where a text needs it).
	std::mt19937 Random(1);
	char const c_Alphabet[] = "ab \t\r\n{}\"\\/*#nx\xC3\xA9";
	int nParsed = 0;
	for (int i = 0; i < 30000; ++i)
	{
		std::string Text;
		int Len = int(Random() % 30);
		for (int j = 0; j < Len; ++j)
			Text += c_Alphabet[Random() % (sizeof(c_Alphabet) - 1)];
		CRegistry Root;
		try
		{
			Root.f_ParseStr(Text.c_str(), "f");
		}
		catch (NException::CException const &)
		{
			continue;
		}
		++nParsed;
		CStr Written = Root.f_GenerateStr();
		CRegistry Back;
		ASSERT_NO_THROW(Back.f_ParseStr(Written, "f")) << Text << " -> " << fg_Std(Written);
		ASSERT_EQ(fg_Dump(Back, false), fg_Dump(Root, false)) << Text << " -> " << fg_Std(Written);
	}
	EXPECT_GT(nParsed, 1000);
}

namespace
{
	// The reader's messages after "file(line): ".
	bool fg_IsReaderMessage(std::string const &_Message)
	{
		static char const *const s_Messages[] = {
			"No matching '{' found",
			"No end found for block comment",
			"Children without key not supported",
			"You cannot specify two child sections for one key",
			"No matching '}' found",
			"Mismatching key/value pairs within scope",
			"Invalid escape character",
			"No matching end for escaped text (\") before end of line",
			"No matching end for escaped text (\")",
			"\\ needs to be followed with a continuation of the text",
			"Blocks nested deeper than 256 levels",
		};
		for (char const *pMessage : s_Messages)
		{
			if (_Message == pMessage)
				return true;
		}
		return false;
	}

	// Parses _Text (which may hold zero bytes) and checks the outcome: an error must be one of the reader's messages
	// for file "f" with a line inside the text; a success must write back text that reads into the same entries and
	// writes the same bytes again.
	::testing::AssertionResult fg_CheckParse(std::string const &_Text)
	{
		CStr Text;
		Text.f_SetStr(_Text.data(), mint(_Text.size()));
		CRegistry Root;
		try
		{
			Root.f_ParseStr(Text, "f");
		}
		catch (NException::CException const &_Exception)
		{
			std::string Message = fg_Std(_Exception.f_GetErrorStr());
			size_t Close = Message.find("): ");
			if (Message.compare(0, 2, "f(") != 0 || Close == std::string::npos || Close == 2)
				return ::testing::AssertionFailure() << "no file and line: " << Message;
			std::string Line = Message.substr(2, Close - 2);
			if (Line.find_first_not_of("0123456789") != std::string::npos)
				return ::testing::AssertionFailure() << "bad line: " << Message;
			// Lines run from 1 to one past the last line feed before the end of the text (its first zero byte).
			std::string Read = _Text.substr(0, _Text.find('\0'));
			long nLines = 1 + long(std::count(Read.begin(), Read.end(), '\n'));
			long LineNumber = std::stol(Line);
			if (LineNumber < 1 || LineNumber > nLines)
				return ::testing::AssertionFailure() << "line outside the text: " << Message;
			if (!fg_IsReaderMessage(Message.substr(Close + 3)))
				return ::testing::AssertionFailure() << "unknown message: " << Message;
			return ::testing::AssertionSuccess();
		}
		CStr Written = Root.f_GenerateStr();
		CRegistry Back;
		try
		{
			Back.f_ParseStr(Written, "f");
		}
		catch (NException::CException const &_Exception)
		{
			return ::testing::AssertionFailure() << "written text does not read back: " << fg_Std(_Exception.f_GetErrorStr()) << " in "
												 << fg_Std(Written);
		}
		if (fg_Dump(Back, false) != fg_Dump(Root, false))
			return ::testing::AssertionFailure() << "entries differ after writing: " << fg_Std(Written);
		// The first write may still move whitespace (the first entry of a text keeps everything before it, which
		// the writer places elsewhere); from the second write on the text stays the same.
		CStr Second = Back.f_GenerateStr();
		CRegistry Third;
		Third.f_ParseStr(Second, "f");
		std::string Again = fg_Std(Third.f_GenerateStr());
		if (Again != fg_Std(Second))
			return ::testing::AssertionFailure() << "third write differs: " << fg_Std(Second) << " -> " << Again;
		return ::testing::AssertionSuccess();
	}
}

TEST(RegistryText, MalformedInputFailsCleanly)
{
	std::mt19937 Random(11);
	// Random texts over the bytes with a meaning, zero bytes, lone carriage returns and invalid UTF-8 included.
	static char const c_Alphabet[] = {'a', 'n', ' ', '\t', '\r', '\n', '{', '}', '"', '\\', '/', '*', '#', '\0', '\v', '\xFF', '\xC3', '\x80'};
	for (int i = 0; i < 20000; ++i)
	{
		std::string Text;
		int Len = int(Random() % 40);
		for (int j = 0; j < Len; ++j)
			Text += c_Alphabet[Random() % sizeof(c_Alphabet)];
		ASSERT_TRUE(fg_CheckParse(Text)) << i;
	}

	// Damaged settings texts: cut anywhere, bytes replaced or inserted.
	std::string const Settings = "// Settings\r\nPath \"C:\\\\Data\"  // where\r\nDb\r\n{\r\n\t/* a\r\n b */ Name x\r\n\tText \"one\\n\"\\\r\n"
								 "\t     \"two\"\r\n\tInner { Deep 1 }\r\n}\r\nLast 1 // end";
	ASSERT_TRUE(fg_CheckParse(Settings));
	for (int i = 0; i < 5000; ++i)
	{
		std::string Text = Settings;
		switch (Random() % 3)
		{
		case 0: Text.resize(Random() % Text.size()); break;
		case 1: Text[Random() % Text.size()] = c_Alphabet[Random() % sizeof(c_Alphabet)]; break;
		default: Text.insert(Text.begin() + Random() % Text.size(), c_Alphabet[Random() % sizeof(c_Alphabet)]); break;
		}
		ASSERT_TRUE(fg_CheckParse(Text)) << i;
	}

	// Very long lines.
	std::string const Long(1 << 20, 'x');
	EXPECT_TRUE(fg_CheckParse("k " + Long));
	EXPECT_TRUE(fg_CheckParse("k \"" + Long + "\""));
	EXPECT_EQ(fg_ParseError(("k \"" + Long).c_str()), "s.txt(1): No matching end for escaped text (\")");
	EXPECT_EQ(fg_ParseError(("k 1\n/*" + Long).c_str()), "s.txt(2): No end found for block comment");
	std::string Many;
	for (int i = 0; i < 50000; ++i)
		Many += "k 1 ";
	CRegistry Root;
	Root.f_ParseStr(Many.c_str(), "m");
	mint nChildren = 0;
	for (auto Iterator = Root.f_GetChildIterator(); Iterator; ++Iterator)
		++nChildren;
	EXPECT_EQ(nChildren, 50000);
	EXPECT_TRUE(fg_CheckParse(Many));

	// A zero byte ends the text; a lone carriage return is whitespace and counts no line.
	EXPECT_TRUE(fg_CheckParse(std::string("A 1\0B 2", 7)));
	CStr WithZero;
	WithZero.f_SetStr("A 1 // c\0B 2", 12);
	Root.f_ParseStr(WithZero, "z");
	EXPECT_EQ(fg_Dump(Root), "[A=1]");
	EXPECT_EQ(fg_Slot(*Root.f_GetChild("A"), 2), " // c");
	EXPECT_EQ(fg_ParseError("A 1\rB\r}"), "s.txt(1): Mismatching key/value pairs within scope");
}

TEST(RegistryText, BuiltTreesWriteAFixpoint)
{
	// Trees made in code (no preserved text) with keys and values of every kind: the written text reads back into
	// the same entries and, read and written again, gives the same bytes. A zero byte cannot stand in a text (it ends
	// it), so a key or value is written up to its first zero byte.
	std::mt19937 Random(5);
	static char const c_Alphabet[] = {
		'a', 'b', ' ', '\t', '\r', '\n', '{', '}', '"', '\\', '/', '*', '#', '\v', '\xC3', '\xA9', '\xFF', '\0', '\x01'};
	auto fRandomText = [&](int _MaxLen) {
		std::string Text;
		int Len = int(Random() % (_MaxLen + 1));
		for (int i = 0; i < Len; ++i)
			Text += c_Alphabet[Random() % sizeof(c_Alphabet)];
		return Text;
	};
	auto fToStr = [](std::string const &_Text) {
		CStr Result;
		Result.f_SetStr(_Text.data(), mint(_Text.size()));
		return Result;
	};
	std::function<void(CRegistry &, int)> fFill = [&](CRegistry &_Node, int _Depth) {
		int nChildren = int(Random() % 5);
		for (int i = 0; i < nChildren; ++i)
		{
			CRegistry *pChild = _Node.f_AddChild(fToStr(fRandomText(4)));
			pChild->f_SetValue(fToStr(fRandomText(6)));
			pChild->fp_SetQuoted(Random() % 4 == 0, Random() % 4 == 0);
			if (_Depth < 3 && Random() % 3 == 0)
				fFill(*pChild, _Depth + 1);
		}
	};
	// The entries as a text would hold them: each key and value up to its first zero byte.
	std::function<std::string(CRegistry const &)> fDump = [&](CRegistry const &_Node) {
		std::string Result;
		for (auto Iterator = _Node.f_GetChildIterator(); Iterator; ++Iterator)
		{
			Result += "[" + std::string(Iterator->m_Key.f_GetStr()) + "=" + std::string(Iterator->m_Value.f_GetStr());
			if (Iterator->f_HasChildren())
				Result += "{" + fDump(*Iterator) + "}";
			Result += "]";
		}
		return Result;
	};
	for (int i = 0; i < 3000; ++i)
	{
		CRegistry Tree;
		fFill(Tree, 0);
		CStr Written = Tree.f_GenerateStr();
		CRegistry Back;
		std::string Error;
		try
		{
			Back.f_ParseStr(Written, "t");
		}
		catch (NException::CException const &_Exception)
		{
			Error = fg_Std(_Exception.f_GetErrorStr());
		}
		ASSERT_EQ(Error, "") << i << ": " << fg_Std(Written);
		ASSERT_EQ(fDump(Back), fDump(Tree)) << i << ": " << fg_Std(Written);
		ASSERT_EQ(fg_Std(Back.f_GenerateStr()), fg_Std(Written)) << i;
	}
}

TEST(RegistryText, RandomLayoutsReadBackTheSame)
{
	// Texts of entries with comments and line breaks in every gap, keys that repeat and sort against the text's
	// order, and tokens that end in characters a comment could join: written in child order they must read back
	// into the same entries.
	std::mt19937 Random(3);
	auto fPick = [&](std::vector<char const *> const &_Choices) { return std::string(_Choices[Random() % _Choices.size()]); };
	std::vector<char const *> const Keys = {"a", "b", "c", "a/", "\"q k\"", "x\\\n y", "*"};
	std::vector<char const *> const Values = {"1", "x/", "/", "\"v\"", "\"l1\\n\"\\\n  \"l2\"", "*", "a*", "\"\""};
	std::vector<char const *> const Gaps = {" ", "\t", "\n", "\r\n", "/*c*/", " /*c*/ ", "// c\n", "/* x\n y */", "    "};
	auto fGap = [&] {
		std::string Gap;
		int nPieces = 1 + int(Random() % 3);
		for (int i = 0; i < nPieces; ++i)
			Gap += fPick(Gaps);
		return Gap;
	};
	std::function<std::string(int)> fEntries = [&](int _Depth) {
		std::string Text;
		int nEntries = int(Random() % 5);
		for (int i = 0; i < nEntries; ++i)
		{
			Text += fGap() + fPick(Keys);
			int Shape = int(Random() % 3);
			if (Shape != 2)
				Text += fGap() + fPick(Values);
			if (Shape != 0 && _Depth < 3)
				Text += fGap() + "{" + fEntries(_Depth + 1) + fGap() + "}";
			else if (Shape == 2)
				Text += fGap() + fPick(Values);
		}
		return Text;
	};
	int nParsed = 0;
	for (int i = 0; i < 5000; ++i)
	{
		std::string Text = fEntries(0);
		if (Random() % 2)
			Text += fGap();
		ASSERT_TRUE(fg_CheckParse(Text)) << i << ": " << Text;
		CRegistry Root;
		try
		{
			Root.f_ParseStr(Text.c_str(), "f");
			++nParsed;
		}
		catch (NException::CException const &)
		{
		}
	}
	EXPECT_GT(nParsed, 2500);
}
