#include "dravinkel/string/source/StrOps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NDvk::NStr;

namespace
{
	struct CReplaceCase
	{
		char const *m_pText;
		char const *m_pFind;
		char const *m_pReplacement;
		char const *m_pExpected;
	};
	CReplaceCase const c_ReplaceCases[] = {
		{"aabab", "ab", "x", "axx"},
		{"aa", "a", "aa", "aaaa"},
		{"abc", "", "x", "abc"},
		{"abc", "d", "x", "abc"},
		{"abc", "abcd", "x", "abc"},
		{"aaa", "aa", "b", "ba"},       // no overlapping matches
		{"ab", "b", "bb", "abb"},       // inserted text is not searched again
		{"xyzxy", "xyz", "", "xy"},     // a partial match at the end stays
		{"aaaa", "a", "", ""},          // nothing left: the null string
		{"a.b.c", ".", "::", "a::b::c"},
		{"abc", "abc", "abc", "abc"},
		{"hello world", "o", "0", "hell0 w0rld"},
		{"\xC3\xA9t\xC3\xA9", "\xC3\xA9", "e", "ete"},
	};

	struct CUpperCaseCase
	{
		char const *m_pSource;
		char const *m_pExpected;
	};
	CUpperCaseCase const c_UpperCaseCases[] = {
		{"abc xyz", "ABC XYZ"},
		{"\xC3\xA0" "b\xC3\xB7\xC3\xBF", "\xC3\x80" "B\xC3\x97\xC3\x9F"}, // àb÷ÿ: the whole Latin-1 range moves
		{"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xC4\x81", "\xC3\x89T\xC3\x89 \xE2\x82\xAC \xC4\x81"}, // € and ā stay
		{"\xEF\xBB\xBF" "ab", "\xEF\xBB\xBF" "AB"}, // the byte-order mark stays as it is
		{"ABC 123", "ABC 123"},
		{"", ""},
		{"a\xFE" "b", "A\xFE" "B"}, // stray lead bytes decode as themselves and have no room for a two-byte form
		{"\xE0" "a", "\xE0" "A"},
		{"x\x80y", "X\x80Y"},
		{"a\xEF\xBB\xBF" "b\xC3\xA9", "A\xEF\xBB\xBF" "B\xC3\x89"}, // U+FEFF inside the text is no mark
		{"ab\xC3", "AB\xC3"},                                        // a sequence cut by the end of the text
	};
}

TEST(StrOps, CompareRawTexts)
{
	struct CCase
	{
		char const *m_pFunction;
		wchar_t const *m_pLeft;
		char const *m_pRight;
		mint m_nChars;
		int m_Expected;
	};
	static CCase const c_Cases[] = {
		{"N", L"abc", "abc", 3, 0},
		{"N", L"abc", "abd", 3, -2},
		{"N", L"abd", "abc", 3, 2},
		{"N", L"abc", "abd", 2, 0},
		{"N", L"ab", "ab", 5, 0},
		{"N", L"abc", "ab", 5, 1},
		{"N", L"ab", "abc", 5, -1},
		{"N", L"\u00e9", "\xE9", 1, 0},
		{"N", L"\u0100", "\xFF", 1, 2},
		{"N", L"A", "a", 1, -64},
		{"NoCaseN", L"ABC", "abc", 3, 0},
		{"NoCaseN", L"\u00c0Z", "\xE0z", 2, 0},
		{"NoCaseN", L"\u00d7", "\xF7", 1, 0},
		{"NoCaseN", L"abc", "ABD", 3, -2},
		{"NoCaseN", L"ab", "ABC", 3, -1},
		{"NoCaseN", L"abc", "AB", 3, 1},
		{"NoCaseN", L"Abc", "aBz", 2, 0},
	};
	for (auto const &Case : c_Cases)
	{
		SCOPED_TRACE(std::string(Case.m_pFunction) + " against '" + Case.m_pRight + "'");
		int Result = std::string(Case.m_pFunction) == "N" ? fg_StrCmpN(Case.m_pLeft, Case.m_pRight, Case.m_nChars)
														  : fg_StrCmpNoCaseN(Case.m_pLeft, Case.m_pRight, Case.m_nChars);
		EXPECT_EQ(Result, Case.m_Expected);
	}

	EXPECT_EQ(fg_StrCmpNoCase(L"\u00c0BC", L"\u00e0bc"), 0);
	EXPECT_EQ(fg_StrCmpNoCase(L"ab", L"abc"), -1);
	EXPECT_EQ(fg_StrCmpNoCase(L"abc", L"ab"), 1);
	EXPECT_EQ(fg_StrCmpNoCase(L"", L""), 0);
	EXPECT_EQ(fg_StrCmpNoCase(L"C:\\Data", L"c:\\data"), 0);
	EXPECT_EQ(fg_StrCmpNoCase(L"\u00df", L"\u00ff"), 0);
	EXPECT_EQ(fg_StrCmpNoCase(L"abc", L"ABD"), -2);
	EXPECT_GT(fg_StrCmpNoCase(L"\u0100", L"a"), 0);
}

TEST(StrOps, RawReplaceInPlace)
{
	for (auto const &Case : c_ReplaceCases)
	{
		SCOPED_TRACE(std::string("'") + Case.m_pFind + "' by '" + Case.m_pReplacement + "' in '" + Case.m_pText + "'");
		std::vector<char> Buffer(std::strlen(Case.m_pText) * 4 + 1);
		std::strcpy(Buffer.data(), Case.m_pText);
		EXPECT_STREQ(fg_StrReplaceInPlace(Buffer.data(), Case.m_pFind, Case.m_pReplacement), Case.m_pExpected);
	}

	wchar_t WideBuffer[32] = L"a-b-c";
	EXPECT_STREQ(fg_StrReplaceInPlace(WideBuffer, L"-", L"--"), L"a--b--c");
	char NarrowBuffer[32] = "a\\b\xE9";
	EXPECT_STREQ(fg_StrReplaceInPlace(NarrowBuffer, L"\\", L"//"), "a//b\xE9");
	EXPECT_STREQ(fg_StrReplaceInPlace(NarrowBuffer, L"\u00e9", L"\u0165"), "a//be"); // replacement units as low bytes
}

TEST(StrOps, RawUpperCaseInPlace)
{
	for (auto const &Case : c_UpperCaseCases)
	{
		SCOPED_TRACE(testing::PrintToString(std::string(Case.m_pSource)));
		std::string Raw = Case.m_pSource;
		EXPECT_EQ(std::string(fg_StrUpperCaseInPlace(Raw.data(), mint(Raw.size()))), Case.m_pExpected);
	}
	// Only the given range changes.
	char Text[] = "abc";
	fg_StrUpperCaseInPlace(Text, 2);
	EXPECT_STREQ(Text, "ABc");
}

TEST(StrOps, CaseChangedCopyIntoBuffer)
{
	struct CCase
	{
		bool m_bUpper;
		char const *m_pSource;
		mint m_DestSize;
		char const *m_pExpected;
	};
	static CCase const c_Cases[] = {
		{true, "\xC3\xA0" "b", 3, "\xC3\x80"}, // àb into 3 bytes: À, and b no longer fits
		{true, "\xC3\xA0" "b", 2, ""},         // no partial character
		{true, "\xC3\xA0" "b", 4, "\xC3\x80" "B"},
		{true, "\xC3\xA0" "b", 40, "\xC3\x80" "B"},
		{true, "\xEF\xBB\xBF" "ab", 40, "AB"}, // a leading byte-order mark is skipped
		{true, "", 40, ""},
		{true, "a\xE2\x82\xAC" "b", 4, "A"},
		{false, "\xC3\x80" "B\xC3\x97\xC3\x9F", 40, "\xC3\xA0" "b\xC3\xB7\xC3\xBF"},
		{false, "HeLLo W\xC3\x96RLD", 40, "hello w\xC3\xB6rld"},
		{false, "ABC", 1, ""},
	};
	for (auto const &Case : c_Cases)
	{
		SCOPED_TRACE(testing::PrintToString(std::string(Case.m_pSource)) + " into " + std::to_string(Case.m_DestSize));
		std::vector<char> Dest(64, '#');
		auto fChange = Case.m_bUpper ? &fg_StrToUpper : &fg_StrToLower;
		EXPECT_EQ(fChange(Dest.data(), Case.m_DestSize, Case.m_pSource, mint(std::strlen(Case.m_pSource))), Dest.data());
		EXPECT_STREQ(Dest.data(), Case.m_pExpected);
		EXPECT_LT(mint(std::strlen(Dest.data())), Case.m_DestSize);
	}

	// Only part of the source range is read.
	char Dest[16];
	fg_StrToUpper(Dest, sizeof(Dest), "abcdef", 3);
	EXPECT_STREQ(Dest, "ABC");
	// A destination without room for the terminator is left alone.
	Dest[0] = 'q';
	fg_StrToLower(Dest, 0, "ABC", 3);
	EXPECT_EQ(Dest[0], 'q');
}

TEST(StrOps, RawRemoveFirstChar)
{
	char Text[] = "xyz";
	EXPECT_STREQ(fg_StrRemoveFirstChar(Text), "yz");
	char Empty[] = "";
	EXPECT_STREQ(fg_StrRemoveFirstChar(Empty), "");
	wchar_t Wide[] = L"ab";
	EXPECT_STREQ(fg_StrRemoveFirstChar(Wide), L"b");
}

// The string operations.

namespace
{
	template <typename t_CTraits>
	std::string fg_Text(TCStr<t_CTraits> const &_Str)
	{
		return std::string(_Str.f_GetStr(), size_t(_Str.f_GetLen()));
	}

	bool fg_Shares(CStr const &_Left, CStr const &_Right)
	{
		return _Left.f_GetLen() && _Left.f_GetStr() == _Right.f_GetStr();
	}
}

TEST(StrOps, PiecesShareOrCopy)
{
	struct CCase
	{
		char const *m_pSource;
		char const *m_pOperation;
		mint m_Position;
		mint m_Count;
		char const *m_pExpected;
		bool m_bShares;
	};
	static CCase const c_Cases[] = {
		{"abcdef", "Extract", 0, 0, "abcdef", true},
		{"abcdef", "Extract", -5, 0, "abcdef", true},
		{"abcdef", "Extract", 2, 0, "cdef", false},
		{"abcdef", "Extract", 5, 0, "f", false},
		{"abcdef", "Extract", 6, 0, "", false},
		{"abc", "Extract", 1000, 0, "", false},
		{"", "Extract", 1, 0, "", false},
		{"abcdef", "ExtractN", 2, -1, "cdef", false},
		{"abcdef", "ExtractN", 2, 3, "cde", false},
		{"abcdef", "ExtractN", 4, 100, "ef", false},
		{"abc", "ExtractN", 10, 3, "", false},
		{"abc", "ExtractN", 0, 3, "abc", true},
		{"abc", "ExtractN", 0, -1, "abc", true},
		{"abc", "ExtractN", 1, 0, "", false},
		{"abcdef", "ExtractN", -1, 2, "abcdef", true}, // a negative position shares the whole string, whatever the count
		{"abcdef", "ExtractN", -1, -1, "abcdef", true},
		{"abc", "Left", 0, 0, "", false},
		{"abc", "Left", 3, 0, "abc", true},
		{"abc", "Left", 7, 0, "abc", true},
		{"abc", "Left", -1, 0, "abc", true},
		{"abcdef", "Left", 2, 0, "ab", false},
		{"abcdef", "RemoveFirst", 0, 0, "bcdef", false},
		{"a", "RemoveFirst", 0, 0, "", false},
		{"", "RemoveFirst", 0, 0, "", false},
	};
	for (auto const &Case : c_Cases)
	{
		SCOPED_TRACE(std::string(Case.m_pOperation) + " of '" + Case.m_pSource + "' at " + std::to_string(Case.m_Position) + ", "
			+ std::to_string(Case.m_Count));
		CStr Source = Case.m_pSource;
		std::string Operation = Case.m_pOperation;
		CStr Result;
		if (Operation == "Extract")
			Result = Source.f_Extract(Case.m_Position);
		else if (Operation == "ExtractN")
			Result = Source.f_Extract(Case.m_Position, Case.m_Count);
		else if (Operation == "Left")
			Result = Source.f_Left(Case.m_Position);
		else
			Result = Source.f_GetRemoveFirstChar();
		EXPECT_EQ(fg_Text(Result), Case.m_pExpected);
		EXPECT_EQ(fg_Shares(Result, Source), Case.m_bShares);
		EXPECT_EQ(fg_Text(Source), Case.m_pSource);
		if (!*Case.m_pExpected)
		{
			EXPECT_EQ(Result.f_GetCapacity(), 0) << "an empty result holds no block";
		}
		if (Operation == "RemoveFirst")
		{
			CStr InPlace = Source;
			InPlace.f_RemoveFirstChar();
			EXPECT_EQ(fg_Text(InPlace), Case.m_pExpected);
			EXPECT_EQ(fg_Text(Source), Case.m_pSource);
		}
	}

	// The same operations on UTF-16 strings work in 16-bit units.
	CWStr Wide = L"\u00e9t\u00e9 x";
	EXPECT_EQ(std::wstring(Wide.f_Extract(1, 2).f_GetStr()), L"t\u00e9");
	EXPECT_EQ(std::wstring(Wide.f_Left(3).f_GetStr()), L"\u00e9t\u00e9");
	EXPECT_EQ(Wide.f_Extract(0).f_GetStr(), Wide.f_GetStr());
}

TEST(StrOps, AppendAndSet)
{
	CStr Str;
	Str.f_AddStr("");
	EXPECT_EQ(Str.f_GetCapacity(), 0);
	Str.f_AddStr("abc");
	Str += "def";
	EXPECT_EQ(fg_Text(Str), "abcdef");

	// Exactly n units; nothing for n = 0 or an empty text.
	Str.f_AddStr("ghijkl", 2);
	EXPECT_EQ(fg_Text(Str), "abcdefgh");
	Str.f_AddStr("xyz", 0);
	Str.f_AddStr("", 5);
	EXPECT_EQ(fg_Text(Str), "abcdefgh");
	std::string Long(300, 'q');
	Str.f_AddStr(Long.c_str(), 300);
	EXPECT_EQ(fg_Text(Str), "abcdefgh" + Long);

	Str.f_SetStr("hello world", 5);
	EXPECT_EQ(fg_Text(Str), "hello");
	EXPECT_LE(Str.f_GetCapacity(), 40) << "the block shrinks to the new text";
	Str.f_SetStr("abc", 0);
	EXPECT_EQ(Str.f_GetCapacity(), 0);

	// A write to a shared string leaves the other holder's text alone.
	CStr First = "shared";
	CStr Second = First;
	Second.f_AddStr("!");
	Second.f_AddStr("??", 1);
	EXPECT_EQ(fg_Text(First), "shared");
	EXPECT_EQ(fg_Text(Second), "shared!?");

	// Appending a piece of the string's own text, also when the block has to grow on the way.
	CStr Self = "0123456789";
	Self.f_AddStr(Self.f_GetStr());
	EXPECT_EQ(fg_Text(Self), "01234567890123456789");
	for (int i = 0; i < 4; ++i)
		Self.f_AddStr(Self.f_GetStr() + 1, Self.f_GetLen() - 1);
	EXPECT_EQ(Self.f_GetLen(), 1 + 16 * 19);
	Self.f_SetStr(Self.f_GetStr() + 2, 3);
	EXPECT_EQ(fg_Text(Self), "234");

	// The expression evaluator's running-position append.
	CStr Message;
	mint Position = 0;
	Message.fp_AppendTextN(Position, "unknown", 3);
	Message.fp_AppendTextN(Position, " identifier", 100);
	Message.fp_FinishWrite(Position);
	EXPECT_EQ(fg_Text(Message), "unk identifier");
}

TEST(StrOps, ConcatenateTexts)
{
	CStr Left = "ab";
	CStr Joined = Left + "cd";
	EXPECT_EQ(fg_Text(Joined), "abcd");
	EXPECT_EQ(fg_Text(Left), "ab");
	EXPECT_EQ(fg_Text(CStr() + "x"), "x");
	EXPECT_EQ(fg_Text(Left + ""), "ab");
	EXPECT_TRUE(fg_Shares(Left + "", Left));

	// A temporary left side is appended to in place.
	CStr Chain = CStr("a") + "b" + "c" + "d";
	EXPECT_EQ(fg_Text(Chain), "abcd");
	EXPECT_EQ(fg_Text(CStrNonTracked("x") + "y"), "xy");
}

TEST(StrOps, AppendStringsThroughCodePoints)
{
	// A leading byte-order mark of the source is dropped, and malformed bytes come out as their code points.
	CStr Str = "x";
	Str.f_AddStr(CStr("\xEF\xBB\xBF" "y"));
	EXPECT_EQ(fg_Text(Str), "xy");
	Str.f_AddStr(CStr("a\x80" "b"));
	EXPECT_EQ(fg_Text(Str), "xya\xC2\x80" "b");
	Str.f_AddStr(CStr());
	EXPECT_EQ(fg_Text(Str), "xya\xC2\x80" "b");
	EXPECT_EQ(fg_Text(CStr("x") + CStr("\xEF\xBB\xBF" "y")), "xy");
	EXPECT_EQ(fg_Text("x" + CStr("\xEF\xBB\xBF" "y")), "xy");
	EXPECT_EQ(fg_Text(CStr() + CStr("\xEF\xBB\xBF" "y")), "y");

	// Between the heaps, and from a string onto itself.
	CStr Tracked = "tracked ";
	CStrNonTracked NonTracked = "non-tracked";
	EXPECT_EQ(fg_Text(Tracked + NonTracked), "tracked non-tracked");
	EXPECT_EQ(fg_Text(NonTracked + Tracked), "non-trackedtracked ");
	Tracked += NonTracked;
	EXPECT_EQ(fg_Text(Tracked), "tracked non-tracked");
	CStr Self = "abc";
	Self.f_AddStr(Self);
	Self += Self;
	EXPECT_EQ(fg_Text(Self), "abcabcabcabc");
	CStr Shared = Self;
	Shared.f_AddStr(CStr("!"));
	EXPECT_EQ(fg_Text(Self), "abcabcabcabc");

	// UTF-16 strings take UTF-16 strings and UTF-8 texts.
	CWStr Wide = L"w";
	Wide.f_AddStr("\xC3\xA9\xF0\x9F\x98\x80");
	EXPECT_EQ(std::wstring(Wide.f_GetStr()), L"w\u00e9\xD83D\xDE00");
	Wide.f_AddStr(CWStr(L"\xFEFFz"));
	EXPECT_EQ(std::wstring(Wide.f_GetStr()), L"w\u00e9\xD83D\xDE00z");
	EXPECT_EQ(std::wstring((CWStr(L"a") + CWStr(L"b")).f_GetStr()), L"ab");
	EXPECT_EQ(std::wstring(("\xC3\xA9" + CWStrNonTracked(L"!")).f_GetStr()), L"\u00e9!");
	EXPECT_EQ(std::wstring(("" + CWStrNonTracked(L"!")).f_GetStr()), L"!");
}

TEST(StrOps, CompareInByteOrder)
{
	struct CCase
	{
		char const *m_pLeft;
		char const *m_pRight;
		int m_Order; // -1, 0, 1
	};
	static CCase const c_Cases[] = {
		{"ab", "abc", -1},
		{"abc", "abd", -1},
		{"", "a", -1},
		{"", "", 0},
		{"abc", "abc", 0},
		{"z", "\xC3\xA9", -1}, // é sorts after z
		{"\x7F", "\x80", -1},
		{"B", "a", -1},
		{"a\xFF", "b", -1},
	};
	for (auto const &Case : c_Cases)
	{
		SCOPED_TRACE(std::string("'") + Case.m_pLeft + "' against '" + Case.m_pRight + "'");
		CStr Left = Case.m_pLeft;
		CStr Right = Case.m_pRight;
		EXPECT_EQ(Left == Right, Case.m_Order == 0);
		EXPECT_EQ(Right == Left, Case.m_Order == 0);
		EXPECT_EQ(Left == Case.m_pRight, Case.m_Order == 0);
		EXPECT_EQ(Case.m_pLeft == Right, Case.m_Order == 0);
		EXPECT_EQ(Left != Right, Case.m_Order != 0);
		EXPECT_EQ(Left < Right, Case.m_Order < 0);
		EXPECT_EQ(Right < Left, Case.m_Order > 0);
		EXPECT_EQ(Left < Case.m_pRight, Case.m_Order < 0);
		EXPECT_EQ(Case.m_pLeft < Right, Case.m_Order < 0);
		EXPECT_EQ(Case.m_pRight < Left, Case.m_Order > 0);
	}

	// Two null strings are equal and neither is less; a null string equals the empty text.
	CStr Null1, Null2;
	EXPECT_TRUE(Null1 == Null2);
	EXPECT_FALSE(Null1 < Null2);
	EXPECT_TRUE(Null1 == "");
	EXPECT_FALSE(Null1 < "");

	// A UTF-16 string against an 8-bit text: unit against byte, nothing decoded.
	EXPECT_TRUE(CWStr(L"abc") == "abc");
	EXPECT_FALSE(CWStr(L"ab") == "abc");
	EXPECT_FALSE(CWStr(L"abc") == "ab");
	EXPECT_TRUE(CWStr(L"\u00e9") == "\xE9");
	EXPECT_FALSE(CWStr(L"\u00e9") == "\xC3\xA9");
	EXPECT_TRUE(CWStr() == "");
	// UTF-16 order is by unsigned unit as well.
	EXPECT_TRUE(CWStr(L"z") < CWStr(L"\u00e9"));
	EXPECT_TRUE(CWStr(L"\u00e9") < CWStr(L"\uffff"));
}

TEST(StrOps, Trim)
{
	struct CCase
	{
		char const *m_pSource;
		char const *m_pTrim;
		char const *m_pTrimRight;
		char const *m_pTrimLeft;
	};
	static CCase const c_Cases[] = {
		{" \tx \r\n", "x", " \tx", "x \r\n"},
		{"\n\n", "", "", ""},
		{"\b x y \b", "x y", "\b x y", "x y \b"},
		{"\vx\f", "\vx\f", "\vx\f", "\vx\f"}, // vertical tab and form feed are not whitespace
		{"plain", "plain", "plain", "plain"},
		{"", "", "", ""},
		{" a", "a", " a", "a"},
	};
	for (auto const &Case : c_Cases)
	{
		SCOPED_TRACE(testing::PrintToString(std::string(Case.m_pSource)));
		CStr const Source = Case.m_pSource;
		struct COperation
		{
			char const *m_pExpected;
			CStr &(CStr::*m_fInPlace)();
		};
		for (auto Operation : {COperation{Case.m_pTrim, &CStr::f_Trim}, COperation{Case.m_pTrimRight, &CStr::f_TrimRight},
				 COperation{Case.m_pTrimLeft, &CStr::f_TrimLeft}})
		{
			CStr Shared = Source; // trimming a shared string copies only when something changes
			(Shared.*Operation.m_fInPlace)();
			EXPECT_EQ(fg_Text(Shared), Operation.m_pExpected);
			EXPECT_EQ(fg_Text(Source), Case.m_pSource);
			EXPECT_EQ(Shared.f_GetStr() == Source.f_GetStr(), std::string(Operation.m_pExpected) == Case.m_pSource);
			if (!*Operation.m_pExpected)
			{
				EXPECT_EQ(Shared.f_GetCapacity(), 0) << "an all-whitespace text becomes the null string";
			}

			CStr Private;
			Private.f_SetStr(Case.m_pSource, mint(std::strlen(Case.m_pSource)));
			(Private.*Operation.m_fInPlace)();
			EXPECT_EQ(fg_Text(Private), Operation.m_pExpected);
		}
		EXPECT_EQ(fg_Text(Source.f_GetTrimmedRight()), Case.m_pTrimRight);
		EXPECT_EQ(fg_Text(Source.f_GetTrimmedLeft()), Case.m_pTrimLeft);
	}

	// A long text trimmed to a short one gives its spare room back.
	CStr Long = (std::string(500, ' ') + "x").c_str();
	Long.f_TrimLeft();
	EXPECT_EQ(fg_Text(Long), "x");
	EXPECT_LE(Long.f_GetCapacity(), 40);

	CWStr Wide = L"x\u00a0\t \r\n";
	Wide.f_TrimRight();
	EXPECT_EQ(std::wstring(Wide.f_GetStr()), L"x\u00a0");
}

TEST(StrOps, Replace)
{
	for (auto const &Case : c_ReplaceCases)
	{
		SCOPED_TRACE(std::string("'") + Case.m_pFind + "' by '" + Case.m_pReplacement + "' in '" + Case.m_pText + "'");
		CStr const Source = Case.m_pText;
		CStr Str = Source;
		Str.f_Replace(Case.m_pFind, Case.m_pReplacement);
		EXPECT_EQ(fg_Text(Str), Case.m_pExpected);
		EXPECT_EQ(fg_Text(Source), Case.m_pText) << "the other holder of a shared block keeps its text";
		if (!*Case.m_pExpected)
		{
			EXPECT_EQ(Str.f_GetCapacity(), 0);
		}
	}

	// Nothing found: the string keeps sharing its block.
	CStr Source = "unchanged";
	CStr Copy = Source;
	Copy.f_Replace("zz", "y");
	EXPECT_EQ(Copy.f_GetStr(), Source.f_GetStr());

	// Growth over many matches, and arguments taken from the string itself.
	std::string Many;
	for (int i = 0; i < 1000; ++i)
		Many += "a,";
	CStr Big = Many.c_str();
	Big.f_Replace(",", ", ");
	EXPECT_EQ(Big.f_GetLen(), 3000);
	EXPECT_EQ(fg_Text(Big.f_Left(7)), "a, a, a");
	Big.f_Replace(", ", "");
	EXPECT_EQ(fg_Text(Big), std::string(1000, 'a'));
	CStr Self = "abcabc";
	Self.f_Replace(Self.f_GetStr() + 3, Self.f_GetStr());
	EXPECT_EQ(fg_Text(Self), "abcabcabcabc");

	// An 8-bit string with UTF-16 arguments: units against bytes, the replacement as low bytes.
	CStrNonTracked Narrow = "C:\\dir\xE9\\file";
	Narrow.f_Replace(L"\\", L"/");
	EXPECT_STREQ(Narrow.f_GetStr(), "C:/dir\xE9/file");
	Narrow.f_Replace(L"\u00e9", L"e");
	EXPECT_STREQ(Narrow.f_GetStr(), "C:/dire/file");
	Narrow.f_Replace(L"\u0165", L"x"); // no unit above 0xFF matches a byte
	EXPECT_STREQ(Narrow.f_GetStr(), "C:/dire/file");
}

TEST(StrOps, UpperCase)
{
	for (auto const &Case : c_UpperCaseCases)
	{
		SCOPED_TRACE(testing::PrintToString(std::string(Case.m_pSource)));
		CStr const Source = Case.m_pSource;
		CStr Upper = Source.f_UpperCase();
		EXPECT_EQ(fg_Text(Upper), Case.m_pExpected);
		EXPECT_EQ(fg_Text(Source), Case.m_pSource);
		EXPECT_EQ(Upper.f_GetStr() == Source.f_GetStr(), std::string(Case.m_pSource) == Case.m_pExpected)
			<< "a text without lower-case letters is shared, not copied";
	}
}
