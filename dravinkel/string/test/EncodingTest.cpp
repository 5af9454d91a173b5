/*
 * Tests the text-encoding layer: the UTF-8 and UTF-16 iterators, the bounded encoders,
 * fg_ConvertText and fg_ConvertIterator, and the string classes' conversions and appends. The
 * helpers drain an iterator into code points until it yields 0, and they run fg_ConvertText twice:
 * once with a null destination to count, then into a buffer one unit larger. The tables fix the
 * lenient rules. Malformed bytes decode to values rather than failing, a leading byte-order mark
 * is dropped, and a zero unit ends the text. One test puts text against an inaccessible page to
 * show that no decoder reads past its range.
 */
#include "dravinkel/string/source/Encoding.h"
#include "dravinkel/string/source/Str.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace NDvk::NStr;

namespace
{
	using CBytes = std::vector<std::uint8_t>;
	using CUnits = std::vector<std::uint16_t>;
	using CCodePoints = std::vector<std::uint32_t>;

	// Collects code points until the iterator yields 0, which it does both at the range end and at
	// a zero unit. A decoded U+0000 would therefore look like the end, so the table requires
	// multi-byte forms that decode to 0 to yield their lead byte instead.
	template <typename t_CIterator>
	CCodePoints fg_Drain(t_CIterator _Iterator)
	{
		CCodePoints Result;
		for (std::uint32_t CodePoint = _Iterator.f_GetCurrent(); CodePoint; CodePoint = _Iterator.f_Next())
			Result.push_back(CodePoint);
		return Result;
	}

	CCodePoints fg_DecodeUTF8(CBytes const &_Bytes)
	{
		// The size passed excludes any terminator, so the iterator must stop at the vector's end
		// by its length alone.
		return fg_Drain(CUTF8Iterator(reinterpret_cast<char const *>(_Bytes.data()), mint(_Bytes.size())));
	}

	CCodePoints fg_DecodeUTF16(CUnits const &_Units)
	{
		// The cast relies on wchar_t being 16 bits, as it is on Windows, which this test targets
		// through windows.h.
		return fg_Drain(CUTF16Iterator(reinterpret_cast<wchar_t const *>(_Units.data()), mint(_Units.size())));
	}

	CBytes fg_EncodeBytes(std::uint32_t _CodePoint)
	{
		// Eight bytes hold the longest form the encoder produces, six bytes for 31-bit values.
		char Buffer[8];
		char *pCursor = Buffer;
		EXPECT_TRUE(NDvk::NStr::fg_EncodeUTF8(_CodePoint, pCursor, Buffer + sizeof(Buffer)));
		// The encoder advances pCursor past what it wrote, so Buffer up to pCursor is exactly the
		// encoding.
		return CBytes(Buffer, pCursor);
	}

	CBytes fg_ToUTF8(CBytes const &_Source)
	{
		auto pSource = reinterpret_cast<char const *>(_Source.data());
		// First pass: a null destination with capacity 0 returns the units needed without the
		// terminator.
		mint Needed = fg_ConvertText(static_cast<char *>(nullptr), 0, pSource, mint(_Source.size()));
		// Filled with 'x' so that a short write or a missing terminator shows up as a wrong byte
		// instead of a zero that happens to be there.
		std::vector<char> Dest(Needed + 1, 'x');
		mint Written = fg_ConvertText(Dest.data(), mint(Dest.size()), pSource, mint(_Source.size()));
		EXPECT_EQ(Written, Needed);
		EXPECT_EQ(Dest[Written], 0);
		return CBytes(Dest.begin(), Dest.begin() + Written);
	}

	CUnits fg_UTF8ToUTF16(CBytes const &_Source)
	{
		auto pSource = reinterpret_cast<char const *>(_Source.data());
		mint Needed = fg_ConvertText(static_cast<wchar_t *>(nullptr), 0, pSource, mint(_Source.size()));
		std::vector<wchar_t> Dest(Needed + 1, L'x');
		mint Written = fg_ConvertText(Dest.data(), mint(Dest.size()), pSource, mint(_Source.size()));
		EXPECT_EQ(Written, Needed);
		EXPECT_EQ(Dest[Written], 0);
		return CUnits(Dest.begin(), Dest.begin() + Written);
	}

	CBytes fg_UTF16ToUTF8(CUnits const &_Source)
	{
		auto pSource = reinterpret_cast<wchar_t const *>(_Source.data());
		mint Needed = fg_ConvertText(static_cast<char *>(nullptr), 0, pSource, mint(_Source.size()));
		std::vector<char> Dest(Needed + 1, 'x');
		mint Written = fg_ConvertText(Dest.data(), mint(Dest.size()), pSource, mint(_Source.size()));
		EXPECT_EQ(Written, Needed);
		return CBytes(Dest.begin(), Dest.begin() + Written);
	}

	// One table row: a name printed on failure, the input bytes and the code points they must
	// decode to.
	struct CUTF8Case
	{
		char const *m_pName;
		CBytes m_Input;
		CCodePoints m_Expected;
	};

	// The lenient decoding rules, one row per rule.
	std::vector<CUTF8Case> const gc_UTF8Cases = {
		{"ascii", {0x41, 0x62, 0x7F}, {0x41, 0x62, 0x7F}},
		{"two, three and four bytes", {0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}, {0xE9, 0x20AC, 0x1F600}},
		{"stray continuation byte is its own value", {0x61, 0x80, 0x62}, {0x61, 0x80, 0x62}},
		{"stray bytes in a row", {0xBF, 0x80}, {0xBF, 0x80}},
		{"sequence cut by a non-continuation byte", {0xC3, 0x28}, {0x03, 0x28}},
		{"cut at the end of the range keeps the partial value", {0x41, 0x80, 0xC3, 0xA9, 0xE2, 0x82}, {0x41, 0x80, 0xE9, 0x82}},
		{"zero byte ends the text", {0x41, 0x00, 0x42}, {0x41}},
		{"zero byte cuts a sequence, then ends the text", {0xE2, 0x82, 0x00, 0x41}, {0x82}},
		{"overlong form is accepted", {0xC0, 0xAF}, {0x2F}},
		{"surrogate value passes", {0xED, 0xB0, 0x80}, {0xDC00}},
		{"above U+10FFFF passes", {0xF4, 0x90, 0x80, 0x80}, {0x110000}},
		{"five-byte form", {0xF8, 0x88, 0x80, 0x80, 0x80}, {0x200000}},
		{"six-byte form, 31 bits", {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, {0x7FFFFFFF}},
		{"FE and FF stand for themselves", {0xFE, 0x41, 0xFF, 0x80}, {0xFE, 0x41, 0xFF, 0x80}},
		{"leading byte-order mark dropped", {0xEF, 0xBB, 0xBF, 0x41}, {0x41}},
		{"only a byte-order mark", {0xEF, 0xBB, 0xBF}, {}},
		{"later byte-order mark kept", {0x41, 0xEF, 0xBB, 0xBF}, {0x41, 0xFEFF}},
		{"partial byte-order mark is a cut sequence", {0xEF, 0xBB}, {0x3FB}},
		// Multi-byte forms that would decode to 0 must not end the text: the lead byte stands for itself.
		{"overlong zero does not end the text", {0xC0, 0x80, 0x41}, {0xC0, 0x80, 0x41}},
		{"lead byte cut before its value bits does not end the text", {0xE0, 0x41, 0x42}, {0xE0, 0x41, 0x42}},
		{"lone lead byte at the end", {0x41, 0xF0}, {0x41, 0xF0}},
		{"empty", {}, {}},
	};
}

// Worked rows: C3 28 gives 0x03, the lead's value bits, because 28 is not a continuation byte. E2
// 82 at the range end gives (0x02 << 6) | 0x02 = 0x82. The partial mark EF BB gives (0x0F << 6) |
// 0x3B = 0x3FB.
TEST(Encoding, UTF8DecodingTable)
{
	for (auto const &Case : gc_UTF8Cases)
		EXPECT_EQ(fg_DecodeUTF8(Case.m_Input), Case.m_Expected) << Case.m_pName;
}

// A sequence cut by the end of its range must not take continuation bytes that lie beyond it.
TEST(Encoding, UTF8SequenceStopsAtRangeEnd)
{
	CBytes const Buffer = {0x41, 0xE2, 0x82, 0xAC, 0x42};
	auto pText = reinterpret_cast<char const *>(Buffer.data());
	// With a range of 3, the sequence E2 82 is cut and gives 0x82; the AC and 42 behind the range
	// must stay unread.
	EXPECT_EQ(fg_Drain(CUTF8Iterator(pText, 3)), (CCodePoints{0x41, 0x82}));
	// A range of 2 leaves only the lead E2, which yields its value bits 0x02.
	EXPECT_EQ(fg_Drain(CUTF8Iterator(pText, 2)), (CCodePoints{0x41, 0x02}));
	EXPECT_EQ(fg_Drain(CUTF8Iterator(pText, 4)), (CCodePoints{0x41, 0x20AC}));

	// The same at the edge of readable memory: any read past the range faults.
	SYSTEM_INFO Info;
	GetSystemInfo(&Info);
	// Two committed pages; the second is then made inaccessible, so each tail copied into the last
	// six bytes of the first page faults on any read past its range.
	auto pPages = static_cast<std::uint8_t *>(VirtualAlloc(nullptr, 2 * Info.dwPageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
	ASSERT_NE(pPages, nullptr);
	DWORD OldProtect;
	ASSERT_TRUE(VirtualProtect(pPages + Info.dwPageSize, Info.dwPageSize, PAGE_NOACCESS, &OldProtect));
	// Each tail ends in something a decoder might read beyond: a full six-byte form, the same form
	// cut one byte short, a lone lead, a cut four-byte form, and bytes whose last 16-bit unit is
	// the high surrogate 0xD83D in little-endian order.
	std::uint8_t const c_Tails[][6] = {
		{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, {0x41, 0xFD, 0xBF, 0xBF, 0xBF, 0xBF}, {0x41, 0x41, 0x41, 0x41, 0x41, 0xFC},
		{0x41, 0x41, 0x41, 0xF0, 0x9F, 0x98}, {0x41, 0x41, 0x41, 0x41, 0x3D, 0xD8}};
	for (auto const &Tail : c_Tails)
	{
		std::uint8_t *pText = pPages + Info.dwPageSize - sizeof(Tail);
		std::memcpy(pText, Tail, sizeof(Tail));
		CCodePoints Decoded = fg_Drain(CUTF8Iterator(reinterpret_cast<char const *>(pText), mint(sizeof(Tail))));
		EXPECT_FALSE(Decoded.empty());
		auto pUnits = reinterpret_cast<wchar_t const *>(pText);
		// The same six bytes are read as three 16-bit units, so the last tail leaves a high
		// surrogate whose partner would lie in the guard page.
		EXPECT_FALSE(fg_Drain(CUTF16Iterator(pUnits, mint(sizeof(Tail) / 2))).empty());
	}
	VirtualFree(pPages, 0, MEM_RELEASE);
}

TEST(Encoding, UTF8EncodingTable)
{
	struct CCase
	{
		std::uint32_t m_CodePoint;
		CBytes m_Bytes;
	};
	// Each length boundary from one to six bytes, plus a surrogate, the byte-order mark and values
	// above U+10FFFF, which the encoder writes like any others.
	CCase const c_Cases[] = {
		{0x01, {0x01}},
		{0x7F, {0x7F}},
		{0x80, {0xC2, 0x80}},
		{0x7FF, {0xDF, 0xBF}},
		{0x800, {0xE0, 0xA0, 0x80}},
		{0xDC00, {0xED, 0xB0, 0x80}},
		{0xFEFF, {0xEF, 0xBB, 0xBF}},
		{0xFFFF, {0xEF, 0xBF, 0xBF}},
		{0x10000, {0xF0, 0x90, 0x80, 0x80}},
		{0x1F600, {0xF0, 0x9F, 0x98, 0x80}},
		{0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
		{0x1FFFFF, {0xF7, 0xBF, 0xBF, 0xBF}},
		{0x200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
		{0x3FFFFFF, {0xFB, 0xBF, 0xBF, 0xBF, 0xBF}},
		{0x4000000, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}},
		{0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
	};
	for (auto const &Case : c_Cases)
	{
		EXPECT_EQ(fg_EncodeBytes(Case.m_CodePoint), Case.m_Bytes) << std::hex << Case.m_CodePoint;
		EXPECT_EQ(fg_UTF8Len(Case.m_CodePoint), mint(Case.m_Bytes.size())) << std::hex << Case.m_CodePoint;
		// U+FEFF is not decoded back: as the only sequence it leads the text and is dropped as a
		// byte-order mark.
		if (Case.m_CodePoint != 0xFEFF)
		{
			EXPECT_EQ(fg_DecodeUTF8(Case.m_Bytes), CCodePoints{Case.m_CodePoint}) << std::hex << Case.m_CodePoint;
		}
	}
}

TEST(Encoding, BoundedEncodersWriteWholeSequencesOnly)
{
	char Buffer[4] = {'a', 'b', 'c', 'd'};
	char *pCursor = Buffer + 1;
	// U+20AC needs three bytes but only two lie between cursor and end, so nothing is written and
	// the cursor stays put.
	EXPECT_FALSE(fg_EncodeUTF8(0x20AC, pCursor, Buffer + 3));
	EXPECT_EQ(pCursor, Buffer + 1);
	EXPECT_EQ(std::string(Buffer, 4), "abcd");
	// U+00E9 needs two bytes and fills the space exactly, leaving the cursor at the end.
	EXPECT_TRUE(fg_EncodeUTF8(0xE9, pCursor, Buffer + 3));
	EXPECT_EQ(pCursor, Buffer + 3);
	EXPECT_FALSE(fg_EncodeUTF8(0x41, pCursor, Buffer + 3));

	wchar_t Units[2] = {L'a', L'b'};
	wchar_t *pUnit = Units + 1;
	// U+1F600 needs a surrogate pair, but only one unit is free.
	EXPECT_FALSE(fg_EncodeUTF16(0x1F600, pUnit, Units + 2));
	EXPECT_EQ(pUnit, Units + 1);
	EXPECT_EQ(Units[1], L'b');
	EXPECT_TRUE(fg_EncodeUTF16(0xFFFF, pUnit, Units + 2));
	EXPECT_EQ(Units[1], wchar_t(0xFFFF));

	// Conversion into a small buffer stops before the first code point that does not fit, and terminates.
	char Dest[4];
	// A capacity of 4 holds "a" (1 byte), é (2 bytes) and the terminator; the euro sign's three
	// bytes no longer fit, so 3 is returned.
	EXPECT_EQ(fg_ConvertText(Dest, 4, L"a\u00E9\u20AC", 3), 3);
	EXPECT_STREQ(Dest, "a\xC3\xA9");
	// A capacity of 1 leaves room for the terminator only.
	EXPECT_EQ(fg_ConvertText(Dest, 1, "abc", 3), 0);
	EXPECT_EQ(Dest[0], 0);
}

TEST(Encoding, UTF16DecodingTable)
{
	struct CCase
	{
		char const *m_pName;
		CUnits m_Input;
		CCodePoints m_Expected;
	};
	// In "two high surrogates", the first is dropped because a low surrogate does not follow it.
	CCase const c_Cases[] = {
		{"plain", {0x41, 0xE9, 0xFFFF}, {0x41, 0xE9, 0xFFFF}},
		{"pair", {0xD83D, 0xDE00}, {0x1F600}},
		{"lowest and highest pairs", {0xD800, 0xDC00, 0xDBFF, 0xDFFF}, {0x10000, 0x10FFFF}},
		{"high surrogate without low vanishes", {0xD800, 0x0041}, {0x41}},
		{"two high surrogates, then a pair", {0xD800, 0xD83D, 0xDE00}, {0x1F600}},
		{"low surrogate alone passes", {0xDC00}, {0xDC00}},
		{"high surrogate at the end vanishes", {0x41, 0xD83D}, {0x41}},
		{"leading byte-order mark dropped", {0xFEFF, 0x41}, {0x41}},
		{"later byte-order mark kept", {0x41, 0xFEFF}, {0x41, 0xFEFF}},
		{"zero unit ends the text", {0x41, 0x00, 0x42}, {0x41}},
	};
	for (auto const &Case : c_Cases)
		EXPECT_EQ(fg_DecodeUTF16(Case.m_Input), Case.m_Expected) << Case.m_pName;

	// The pair stops at the end of the range, not at the unit behind it.
	CUnits const Pair = {0xD83D, 0xDE00};
	// A range of 1 leaves a lone high surrogate at the end, which vanishes; 0xDE00 beyond the
	// range is not taken as its partner.
	EXPECT_TRUE(fg_Drain(CUTF16Iterator(reinterpret_cast<wchar_t const *>(Pair.data()), 1)).empty());
}

TEST(Encoding, Transcoding)
{
	// UTF-8 to UTF-8 rewrites malformed input as the values it decodes to.
	EXPECT_EQ(fg_ToUTF8({0x61, 0x80, 0x62}), (CBytes{0x61, 0xC2, 0x80, 0x62}));
	EXPECT_EQ(fg_ToUTF8({0xC3, 0x28}), (CBytes{0x03, 0x28}));
	EXPECT_EQ(fg_ToUTF8({0xEF, 0xBB, 0xBF, 0x61, 0xEF, 0xBB, 0xBF}), (CBytes{0x61, 0xEF, 0xBB, 0xBF}));

	EXPECT_EQ(fg_UTF8ToUTF16({0xEF, 0xBB, 0xBF, 0x68, 0x69}), (CUnits{0x68, 0x69}));
	EXPECT_EQ(fg_UTF8ToUTF16({0xF0, 0x9F, 0x98, 0x80}), (CUnits{0xD83D, 0xDE00}));
	EXPECT_EQ(fg_UTF16ToUTF8({0xD83D, 0xDE00}), (CBytes{0xF0, 0x9F, 0x98, 0x80}));
	EXPECT_EQ(fg_UTF16ToUTF8({0xDC00}), (CBytes{0xED, 0xB0, 0x80}));
	EXPECT_EQ(fg_UTF16ToUTF8({0xD800, 0x41}), (CBytes{0x41}));
	EXPECT_EQ(fg_UTF16ToUTF8({0xFEFF, 0x41, 0xFEFF}), (CBytes{0x41, 0xEF, 0xBB, 0xBF}));

	// Code points: UTF-8 to UTF-32 and back; a 32-bit source keeps a leading U+FEFF.
	char32_t Wide[8];
	// The eight bytes are a three-byte mark that is dropped, "a" and a four-byte form, so two code
	// points result.
	EXPECT_EQ(fg_ConvertText(Wide, 8, "\xEF\xBB\xBF" "a\xF0\x9F\x98\x80", 8), 2);
	EXPECT_EQ(std::u32string(Wide), U"a\U0001F600");
	char Narrow[16];
	// A 32-bit source keeps its leading U+FEFF: 3 + 1 + 4 = 8 bytes.
	EXPECT_EQ(fg_ConvertText(Narrow, 16, U"\uFEFFa\U0001F600", 3), 8);
	EXPECT_STREQ(Narrow, "\xEF\xBB\xBF" "a\xF0\x9F\x98\x80");

	// Raw units are one code point each, without decoding or pairing.
	CBytes const Raw = {0x41, 0xC3, 0xA9};
	char RawOut[8];
	// Each byte becomes its own code point: 0x41 takes 1 byte, 0xC3 and 0xA9 take 2 each, 5 in
	// all.
	EXPECT_EQ(fg_ConvertIterator(RawOut, 8, TCUnitIterator<char>(reinterpret_cast<char const *>(Raw.data()), 3)), 5);
	EXPECT_STREQ(RawOut, "A\xC3\x83\xC2\xA9");
	wchar_t const RawUnits[] = {0xD83D, 0xDE00, 0};
	// Without a length the unit iterator stops at the zero; each surrogate is written as its own
	// three-byte form, 6 bytes.
	EXPECT_EQ(fg_ConvertIterator(RawOut, 8, TCUnitIterator<wchar_t>(RawUnits)), 6);
	EXPECT_STREQ(RawOut, "\xED\xA0\xBD\xED\xB8\x80");

	// Null and empty sources give an empty text.
	wchar_t Out[4] = {L'x', L'x', L'x', L'x'};
	// A null source with a nonzero length yields 0 units and still terminates the destination.
	EXPECT_EQ(fg_ConvertText(Out, 4, static_cast<char const *>(nullptr), 5), 0);
	EXPECT_EQ(Out[0], 0);
}

// Every code point of Unicode (surrogates included, taken as plain values) survives UTF-8, and every scalar value
// and every surrogate pair survives UTF-16.
TEST(Encoding, RoundTripsEveryCodePoint)
{
	mint nFailed8 = 0;
	mint nFailed16 = 0;
	// Zero is skipped because it would read as the end of the text.
	for (std::uint32_t CodePoint = 1; CodePoint <= 0x10FFFF; ++CodePoint)
	{
		char Bytes[8];
		char *pEnd = Bytes;
		fg_EncodeUTF8(CodePoint, pEnd, Bytes + 8);
		CUTF8Iterator Iterator8(Bytes, pEnd - Bytes);
		// Comparing f_Next() with 0 checks that exactly one code point came back.
		if (CodePoint != 0xFEFF && (Iterator8.f_GetCurrent() != CodePoint || Iterator8.f_Next() != 0))
			++nFailed8;

		// Surrogate values cannot stand alone in UTF-16 (a lone high one vanishes on decoding), so
		// only scalar values are tried there.
		if (CodePoint >= 0xD800 && CodePoint <= 0xDFFF)
			continue;
		wchar_t Units[2];
		wchar_t *pUnitEnd = Units;
		fg_EncodeUTF16(CodePoint, pUnitEnd, Units + 2);
		CUTF16Iterator Iterator16(Units, pUnitEnd - Units);
		if (CodePoint != 0xFEFF && (Iterator16.f_GetCurrent() != CodePoint || Iterator16.f_Next() != 0))
			++nFailed16;
	}
	EXPECT_EQ(nFailed8, 0);
	EXPECT_EQ(nFailed16, 0);
}

// Arbitrary bytes always convert; the result is well formed, so converting it again changes nothing.
TEST(Encoding, ArbitraryInputConvertsAndSettles)
{
	// The fixed seed makes every run use the same inputs.
	std::mt19937 Random(12345);
	for (int i = 0; i < 2000; ++i)
	{
		CBytes Input(1 + Random() % 40);
		// A plain first byte gives at least one code point before any zero byte, so Once is never
		// empty. It also keeps the output from starting with an encoded U+FEFF, which the second
		// pass would drop.
		Input[0] = 'x';
		for (size_t j = 1; j < Input.size(); ++j)
			Input[j] = static_cast<std::uint8_t>(Random() % 2 == 0 ? Random() % 0x80 : 0x80 + Random() % 0x80);
		CBytes Once = fg_ToUTF8(Input);
		ASSERT_FALSE(Once.empty());
		// The first conversion's output is well formed, so a second conversion must leave it
		// unchanged.
		EXPECT_EQ(fg_ToUTF8(Once), Once);
		EXPECT_EQ(fg_DecodeUTF8(Once), fg_DecodeUTF8(Input));

		// The writers' ASCII runs give the same units as encoding the decoded code points one by one.
		CUnits Expected;
		for (std::uint32_t CodePoint : fg_DecodeUTF8(Input))
		{
			wchar_t Pair[2];
			wchar_t *pEnd = Pair;
			NDvk::NStr::fg_EncodeUTF16(CodePoint, pEnd, Pair + 2);
			Expected.insert(Expected.end(), Pair, pEnd);
		}
		EXPECT_EQ(fg_UTF8ToUTF16(Input), Expected);
	}
}

// Conversions between heap strings of different encodings and heaps: always through code points.
TEST(Encoding, StringConversions)
{
	CWStr Wide;
	Wide = CStr("\xEF\xBB\xBF" "h\xC3\xA9\xF0\x9F\x98\x80");
	// The mark is dropped, é is one unit and U+1F600 a surrogate pair: 4 units.
	EXPECT_TRUE(Wide == L"h\u00E9\xD83D\xDE00");
	EXPECT_EQ(Wide.f_GetLen(), 4);

	CStr Narrow(Wide);
	EXPECT_TRUE(Narrow == "h\xC3\xA9\xF0\x9F\x98\x80");
	Narrow = L"\uFEFFa\uFEFF";
	EXPECT_TRUE(Narrow == "a\xEF\xBB\xBF");
	// The lone high surrogate is dropped; the lone low one passes and becomes the three-byte form
	// ED B0 80.
	Narrow = CWStr(L"\xD800" L"A\xDC00");
	EXPECT_TRUE(Narrow == "A\xED\xB0\x80");

	CStr32 Points(CStr("a\xC3\xA9"));
	// The three UTF-8 bytes hold two code points.
	EXPECT_EQ(Points.f_GetLen(), 2);
	EXPECT_EQ(Points.f_GetStr()[1], U'\u00E9');
	CStr FromPoints(Points);
	EXPECT_TRUE(FromPoints == "a\xC3\xA9");
	CStr32NonTracked PointsNonTracked;
	PointsNonTracked = CStrNonTracked("\xF0\x9F\x98\x80");
	EXPECT_EQ(PointsNonTracked.f_GetStr()[0], U'\U0001F600');

	CStrNonTracked NonTracked("x\x80");
	CStr Tracked;
	Tracked = NonTracked;
	// The stray 0x80 is decoded to U+0080 and written as C2 80.
	EXPECT_TRUE(Tracked == "x\xC2\x80");
	CWStrNonTracked WideNonTracked;
	WideNonTracked = CWStr(L"\uFEFFw");
	// The leading U+FEFF is dropped, leaving one unit.
	EXPECT_EQ(WideNonTracked.f_GetLen(), 1);

	// Raw units: one code point per unit, nothing decoded.
	fp_AssignConverted(Tracked, TCUnitIterator<char>("\xC3\xA9", 2));
	// Each byte is taken as a code point: 0xC3 becomes C3 83 and 0xA9 becomes C2 A9.
	EXPECT_TRUE(Tracked == "\xC3\x83\xC2\xA9");
}

TEST(Encoding, StringAppendsGoThroughCodePoints)
{
	CStr Text("a");
	// The mark at the start of the appended source is dropped even though it lands mid-text.
	Text.f_AddStr(CStr("\xEF\xBB\xBF" "b"));
	EXPECT_TRUE(Text == "ab");
	Text.f_AddStr(CStrNonTracked("\x80"));
	EXPECT_TRUE(Text == "ab\xC2\x80");
	Text.f_AddStr(CWStr(L"\xD83D\xDE00"));
	EXPECT_TRUE(Text == "ab\xC2\x80\xF0\x9F\x98\x80");
	Text.f_AddStr(L"!");
	EXPECT_TRUE(Text == "ab\xC2\x80\xF0\x9F\x98\x80!");

	CWStr Wide(L"x");
	Wide.f_AddStr("\xEF\xBB\xBF" "\xC3\xA9");
	EXPECT_TRUE(Wide == L"x\u00E9");

	// A shared destination is copied first; the other holder keeps its text.
	CStr Shared("abc");
	// Other shares the text with Shared until the append gives it its own copy.
	CStr Other(Shared);
	Other.f_AddStr(CWStr(L"d"));
	EXPECT_TRUE(Shared == "abc");
	EXPECT_TRUE(Other == "abcd");

	// Appending a string to itself reads the text it had before.
	CStr Self("xyz");
	// The appended half must come from the text as it was before the append began.
	Self.f_AddStr(Self);
	EXPECT_TRUE(Self == "xyzxyz");
	CStr Long(std::string(100, 'q').c_str());
	Long.f_AddStr(Long);
	EXPECT_EQ(Long.f_GetLen(), 200);

	// An empty source changes nothing.
	Self.f_AddStr(CWStr());
	EXPECT_TRUE(Self == "xyzxyz");
}

TEST(Encoding, EmptySourceClearsDestination)
{
	CStr Text("abc");
	Text = CWStr();
	// Assigning from an empty source leaves no block at all, so the capacity is 0.
	EXPECT_EQ(Text.f_GetCapacity(), 0);
	EXPECT_EQ(Text.f_GetLen(), 0);

	CWStr Wide(L"abc");
	// A text that is only a byte-order mark decodes to nothing and clears the destination like an
	// empty source.
	Wide = CStr("\xEF\xBB\xBF");
	EXPECT_EQ(Wide.f_GetCapacity(), 0);

	CStr32 Points(CStr("a"));
	Points = CStr();
	EXPECT_EQ(Points.f_GetCapacity(), 0);
}

// The counted size is reserved once and the block trimmed by the finishing rule.
TEST(Encoding, ConversionSizesTheBlockOnce)
{
	std::wstring Source(1000, L'\u00E9');
	CStr Text;
	// Each U+00E9 takes two UTF-8 bytes, so 1000 units need 2000 bytes, or 2001 with the
	// terminator. The upper bound of 4096 checks that the block stays near that count.
	Text = Source.c_str();
	EXPECT_EQ(Text.f_GetLen(), 2000);
	EXPECT_GE(Text.f_GetCapacity(), 2001);
	EXPECT_LT(Text.f_GetCapacity(), 4096);
}
