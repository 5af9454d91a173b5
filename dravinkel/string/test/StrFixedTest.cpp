/*
 * Tests fixed-capacity strings, where a TCStrFixed<N> holds at most N - 1 units plus a terminator.
 * Each case builds a fixed string, applies one operation, and then checks the stored length, the
 * text and the terminator. Assigning the string's own type cuts bytes blindly at the capacity.
 * Conversions go through code points: they drop a leading byte-order mark and leave out any
 * sequence that does not fit whole. The later tests cover direct buffer writes, conversions to and
 * from heap strings, and fixed strings used as exception messages.
 */
#include "dravinkel/string/source/StrFixed.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace NDvk::NStr;

namespace
{
	using CFixed256 = TCStrFixed<256>;
	using CFixed64 = TCStrFixed<64>;

	template <typename t_CFixed>
	auto fg_Text(t_CFixed const &_Fixed)
	{
		// Builds the text from the pointer and f_GetLen, not from the terminator, so a wrong
		// stored length makes the comparison fail.
		return std::basic_string<typename t_CFixed::CChar>(_Fixed.f_GetStr(), _Fixed.f_GetLen());
	}
}

// The edge cases of fixed strings, each as (set-up, expected text).
TEST(StrFixed, WorkedExamples)
{
	struct CCase
	{
		char const *m_pName;
		std::function<void(CFixed256 &)> m_fOperation;
		std::string m_Expected;
	};
	// Each case runs on a fresh CFixed256, which has 255 usable places.
	CCase const c_Cases[] = {
		{"300 characters are cut at 255", [](CFixed256 &_Fixed) { _Fixed = std::string(300, 'a').c_str(); }, std::string(255, 'a')},
		{"paragraph break after 253 characters keeps CR LF", [](CFixed256 &_Fixed) {
			// 253 characters leave only two places, so one CR LF pair fits; the short text below
			// gets two pairs.
			_Fixed = std::string(253, 'b').c_str();
			_Fixed.fp_AppendParagraphBreak();
		}, std::string(253, 'b') + "\r\n"},
		{"paragraph break on a short text", [](CFixed256 &_Fixed) {
			_Fixed = "x";
			_Fixed.fp_AppendParagraphBreak();
		}, "x\r\n\r\n"},
		{"a two-byte character does not fit one free place", [](CFixed256 &_Fixed) {
			// 254 characters leave one place, so the two-byte sequence is left out whole.
			_Fixed = std::string(254, 'c').c_str();
			_Fixed.fp_AppendConverted(CFixed64("\xC3\xA9"));
		}, std::string(254, 'c')},
		{"a two-byte character fits two free places", [](CFixed256 &_Fixed) {
			_Fixed = std::string(253, 'c').c_str();
			_Fixed.fp_AppendConverted(CFixed64("\xC3\xA9"));
		}, std::string(253, 'c') + "\xC3\xA9"},
		{"assignment of the own type cuts inside a sequence", [](CFixed256 &_Fixed) {
			// A plain byte copy: 254 + 3 bytes are cut at 255, which keeps only the lead byte E2.
			_Fixed = (std::string(254, 'd') + "\xE2\x82\xAC").c_str();
		}, std::string(254, 'd') + "\xE2"},
		{"trim of whitespace only", [](CFixed256 &_Fixed) {
			// Trimming removes space, tab, CR, LF and backspace; the \v and \f case below shows
			// they stay.
			_Fixed = " \t\r\n\b ";
			_Fixed.f_Trim();
		}, ""},
		{"trim both ends, trailing first", [](CFixed256 &_Fixed) {
			_Fixed = " \tx y \r\n";
			_Fixed.f_Trim();
		}, "x y"},
		{"vertical tab and form feed are not trimmed", [](CFixed256 &_Fixed) {
			_Fixed = "\v\fx\f";
			_Fixed.f_Trim();
		}, "\v\fx\f"},
		{"empty text clears", [](CFixed256 &_Fixed) {
			_Fixed = "old";
			_Fixed = "";
		}, ""},
		{"null text clears", [](CFixed256 &_Fixed) {
			_Fixed = "old";
			_Fixed = static_cast<char const *>(nullptr);
		}, ""},
		{"appending a fixed string drops its byte-order mark", [](CFixed256 &_Fixed) {
			_Fixed = "a";
			// The mark is dropped, and the stray 0x80 byte becomes code point U+0080, written as
			// C2 80.
			_Fixed.fp_AppendConverted(CFixed64("\xEF\xBB\xBF" "b\x80"));
		}, "ab\xC2\x80"},
		{"appending a UTF-16 text", [](CFixed256 &_Fixed) {
			_Fixed = "a";
			// The leading U+FEFF is dropped, and the surrogate pair D83D DE00 joins into one code
			// point written as four bytes.
			_Fixed.fp_AppendConverted(L"\uFEFF\u00E9\xD83D\xDE00");
		}, "a\xC3\xA9\xF0\x9F\x98\x80"},
		{"appending an empty source changes nothing", [](CFixed256 &_Fixed) {
			_Fixed = "a";
			_Fixed.fp_AppendConverted(CFixed64());
		}, "a"},
	};
	for (auto const &Case : c_Cases)
	{
		CFixed256 Fixed;
		Case.m_fOperation(Fixed);
		EXPECT_EQ(Fixed.f_GetLen(), mint(Case.m_Expected.size())) << Case.m_pName;
		EXPECT_EQ(fg_Text(Fixed), Case.m_Expected) << Case.m_pName;
		// The byte at index f_GetLen must be the terminator after every operation.
		EXPECT_EQ(Fixed.f_GetStr()[Fixed.f_GetLen()], 0) << Case.m_pName;
	}
}

TEST(StrFixed, LengthIsMeasuredAfterInPlaceChanges)
{
	CFixed64 Fixed;
	EXPECT_EQ(Fixed.f_GetLen(), 0);
	EXPECT_TRUE(Fixed == "");

	char *pBuffer = Fixed.f_GetWriteBuffer();
	pBuffer[0] = 'a';
	pBuffer[1] = 'b';
	pBuffer[2] = 'c';
	pBuffer[3] = 0;
	// Writes through the buffer do not update the length; f_GetLen finds it from the terminator.
	EXPECT_EQ(Fixed.f_GetLen(), 3);

	Fixed = "  abc ";
	Fixed.f_Trim();
	EXPECT_EQ(Fixed.f_GetLen(), 3);
	EXPECT_TRUE(Fixed == "abc");
	EXPECT_FALSE(Fixed == "ab");
	EXPECT_FALSE(Fixed == "abcd");

	Fixed.f_GetBuffer()[1] = 'X';
	// f_SetLen(2) cuts "aXc" to "aX".
	Fixed.f_SetLen(2);
	EXPECT_TRUE(Fixed == "aX");

	CFixed64 Copy(Fixed);
	EXPECT_TRUE(Copy == "aX");
	Fixed.f_Clear();
	// The copy keeps its own text after the original is cleared.
	EXPECT_TRUE(Copy == "aX");
	EXPECT_EQ(Fixed.f_GetLen(), 0);
}

// Conversions through code points never write part of a sequence and never run past the array.
TEST(StrFixed, ConversionsStopBeforeWhatDoesNotFit)
{
	// 8-bit to 32-bit: at most N - 1 code points.
	TCStr32Fixed<64> Wide(CFixed256(std::string(100, 'z').c_str()));
	// 100 characters into 64 places gives 63 code points plus the terminator.
	EXPECT_EQ(Wide.f_GetLen(), 63);

	TCStr32Fixed<64> Points(CFixed64("\xEF\xBB\xBF" "a\xC3\xA9\xF0\x9F\x98\x80"));
	EXPECT_EQ(fg_Text(Points), U"a\u00E9\U0001F600");

	// 32-bit back to 8-bit, also from a zero-terminated text.
	CFixed256 Narrow(Points);
	EXPECT_EQ(fg_Text(Narrow), "a\xC3\xA9\xF0\x9F\x98\x80");
	Narrow = U"\u20AC";
	EXPECT_EQ(fg_Text(Narrow), "\xE2\x82\xAC");

	// A sequence that does not fit whole is left out.
	TCStrFixed<5> Small(U"a\u00E9\u20AC");
	// Four places: 'a' (1) + é (2) = 3, and the three-byte sequence would need 6, so it is left
	// out.
	EXPECT_EQ(fg_Text(Small), "a\xC3\xA9");
	TCWStrFixed<16> Units(CFixed64((std::string(14, 'w') + "\xF0\x9F\x98\x80").c_str()));
	// 15 places: 14 units + a surrogate pair (2) = 16, so the pair is dropped.
	EXPECT_EQ(Units.f_GetLen(), 14);

	// Malformed input converts by the lenient decoding rules.
	TCWStrFixed<16> Lenient(CFixed64("\xC3\x28\x80"));
	// The expected units are 0x03 for the lone lead byte C3, then '(' and 0x80.
	EXPECT_EQ(fg_Text(Lenient), (std::wstring{wchar_t(0x03), L'(', wchar_t(0x80)}));

	// An empty source gives an empty destination.
	Narrow = TCStr32Fixed<64>();
	EXPECT_EQ(Narrow.f_GetLen(), 0);
}

TEST(StrFixed, HeapStringConversions)
{
	CFixed256 Fixed;
	Fixed = CStr("\xEF\xBB\xBF" "abc\xC3\xA9");
	EXPECT_TRUE(Fixed == "abc\xC3\xA9");
	Fixed = CStr32(CStr("\xF0\x9F\x98\x80"));
	EXPECT_TRUE(Fixed == "\xF0\x9F\x98\x80");
	Fixed = CStr();
	EXPECT_EQ(Fixed.f_GetLen(), 0);

	// A long heap string is cut before the first code point that does not fit.
	Fixed = CStr((std::string(254, 'a') + "\xC3\xA9").c_str());
	// Unlike an own-type assignment, the heap path stops before é instead of cutting it.
	EXPECT_EQ(Fixed.f_GetLen(), 254);

	TCStr32Fixed<64> Points;
	Points = CStr("a\xC3\xA9");
	EXPECT_EQ(Points.f_GetLen(), 2);

	CStr Tracked(CFixed64("\xEF\xBB\xBF" "x\x80"));
	EXPECT_TRUE(Tracked == "x\xC2\x80");
	CStr FromPoints(Points);
	EXPECT_TRUE(FromPoints == "a\xC3\xA9");
	CStrNonTracked NonTracked("a");
	NonTracked.f_AddStr(CFixed64("b"));
	EXPECT_TRUE(NonTracked == "ab");
	CStr32NonTracked PointsNonTracked;
	PointsNonTracked = CFixed64("\xC3\xA9");
	EXPECT_EQ(PointsNonTracked.f_GetLen(), 1);
	EXPECT_EQ(PointsNonTracked.f_GetStr()[0], U'\u00E9');
}

// A fixed string as an exception message: inline when short, a non-tracked string when long, and a non-tracked
// call stack either way.
TEST(StrFixed, ExceptionMessage)
{
	using namespace NDvk::NException;
	// These lengths straddle 127: up to 127 characters stay inline in m_Message, and longer ones
	// go to m_pMessageNonTracked.
	for (mint Len : {mint(5), mint(127), mint(128), mint(255)})
	{
		CFixed256 Message(std::string(Len, 'm').c_str());
		try
		{
			DvkThrow(CException, Message);
			FAIL();
		}
		catch (CException const &_Exception)
		{
			EXPECT_EQ(_Exception.f_GetErrorStr().f_GetLen(), Len);
			EXPECT_TRUE(_Exception.f_GetErrorStrNonTracked() == Message.f_GetStr());
			EXPECT_STREQ(_Exception.f_GetTypeName(), "CException");
			EXPECT_EQ(_Exception.m_pMessage, nullptr);
			EXPECT_EQ(_Exception.m_pMessageNonTracked != nullptr, Len > 127) << Len;
			EXPECT_EQ(_Exception.m_Message[0] != 0, Len <= 127) << Len;
			EXPECT_EQ(_Exception.m_pCallStack, nullptr);
			EXPECT_NE(_Exception.m_pCallStackNonTracked, nullptr);
		}
	}

	CFixed64 Short("no stack");
	// With false as the last argument, the exception is expected to carry no call stack.
	CExceptionMemory Exception("CExceptionMemory", __FILE__, __LINE__, "fn", Short, false);
	EXPECT_EQ(Exception.f_GetCallStack(), nullptr);
	EXPECT_TRUE(Exception.f_GetErrorStr() == "no stack");
}
