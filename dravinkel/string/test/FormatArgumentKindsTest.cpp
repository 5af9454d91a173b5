#include "FormatTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using namespace NDvk::NStr;
using namespace NFormatTest;

namespace
{
	using CFormatNonTracked = TCFormat<CStrTraits_CStrNonTracked>;
	using CFixed64 = TCFormat<TCFormatFixedTraits<char, 64>>;
	using CFixed256 = TCFormat<TCFormatFixedTraits<char, 256>>;
	using CWide128 = TCFormat<TCFormatFixedTraits<wchar_t, 128>>;

	std::string fg_Unknown(char const *_pLetters)
	{
		return std::string("| format specifier unknown (") + _pLetters + ") |";
	}

	// The same format call into each 8-bit output.
	template <typename t_CTraits, typename... tp_CArgs>
	std::string fg_FormatInto(char const *_pFormat, tp_CArgs const &...p_Args)
	{
		TCFormat<t_CTraits> Format(_pFormat);
		(Format << ... << p_Args);
		typename TCFormat<t_CTraits>::COutput Output;
		Format.f_GetStr(Output);
		return std::string(Output.f_GetStr(), size_t(Output.f_GetLen()));
	}

	// A value type of the localization engine: only its first field is formatted.
	struct CLocalizedNumber
	{
		static constexpr bool mc_bFormatAsUInt32 = true;
		std::uint32_t m_Value;
		std::uint32_t m_Other;
	};

	struct CRecordingVisitor : CFormatValueVisitor
	{
		std::string m_Calls;
		void f_VisitText(char const *_pText) override { m_Calls += std::string("text:") + _pText + ";"; }
		void f_VisitDouble(double _Value) override { m_Calls += "double:" + std::to_string(_Value) + ";"; }
		void f_VisitInt64(std::int64_t _Value) override { m_Calls += "int64:" + std::to_string(_Value) + ";"; }
		void f_VisitInt32(std::int32_t _Value) override { m_Calls += "int32:" + std::to_string(_Value) + ";"; }
		void f_VisitUInt64(std::uint64_t _Value) override { m_Calls += "uint64:" + std::to_string(_Value) + ";"; }
		void f_VisitUInt32(std::uint32_t _Value) override { m_Calls += "uint32:" + std::to_string(_Value) + ";"; }
	};

	template <typename t_CFormat>
	std::string fg_Visits(t_CFormat const &_Format)
	{
		CRecordingVisitor Visitor;
		for (umint i = 0; i < _Format.f_GetArgumentCount(); ++i)
			_Format.f_GetArgument(i)->f_Visit(Visitor);
		return Visitor.m_Calls;
	}
}

TEST(FormatArgumentKinds, UnsignedNumbersOfEveryWidth)
{
	std::uint8_t const Byte = 255;
	std::uint16_t const Word = 65535;
	std::uint32_t const Max32 = 4294967295u;
	std::uint64_t const Max64 = std::numeric_limits<std::uint64_t>::max();
	unsigned long const Dword = 7;
	long const Long = -7;
	EXPECT_EQ(fg_Fmt("{}", Max32), "4294967295");
	EXPECT_EQ(fg_Fmt("{n+}", Max32), "+4294967295");
	EXPECT_EQ(fg_Fmt("{nfh}", Max32), "ffffffff");
	EXPECT_EQ(fg_Fmt("{}", Max64), "18446744073709551615");
	EXPECT_EQ(fg_Fmt("{nh,nc}", Max64), "FFFFFFFFFFFFFFFF");
	EXPECT_EQ(fg_Fmt("{nfh,sj4,sf0}", Byte), "00ff");
	EXPECT_EQ(fg_Fmt("{ns.}", Word), "65.535");
	EXPECT_EQ(fg_Fmt("{} {}", Dword, Long), "7 -7");
	// No sign column under A-: an unsigned value starts at the offset, a negative int32 one column earlier.
	std::int32_t const Negative = -5;
	std::uint32_t const Five = 5;
	EXPECT_EQ(fg_Fmt("[{a-2,l6}][{a-2,l6}]", Five, Negative), "[  5   ][ -5   ]");
	// The xpr evaluator works in the kind's own width: uint8 wraps at 256.
	EXPECT_EQ(fg_Fmt("{xpr($ + 2)}", Byte), "1");

	CFormatStr Format("");
	Format.f_ArgUInt8(Byte).f_ArgUInt16(Word).f_ArgUInt32(Max32).f_ArgUInt64(Max64);
	EXPECT_EQ(Format.f_GetArgument(0)->f_GetInt(), 255);
	EXPECT_EQ(Format.f_GetArgument(2)->f_GetInt(), 4294967295LL);
	EXPECT_EQ(Format.f_GetArgument(3)->f_GetInt(), -1);
	EXPECT_EQ(Format.f_GetArgument(3)->f_GetDouble(), -1.0); // the 64 bits read as a signed number
	EXPECT_EQ(Format.f_GetArgument(2)->f_GetDouble(), 4294967295.0);
	EXPECT_EQ(fg_Visits(Format), "uint32:255;uint32:65535;uint32:4294967295;uint64:18446744073709551615;");
}

TEST(FormatArgumentKinds, Utf16StringsAndFixedStrings)
{
	CWStr const Test = L"Test";
	CWStr const FortyTwo = L"42";
	CWStr const Trailing = L"42x";
	CWStrNonTracked const Umlaut = L"\u00e9lan";
	CWStr const Bom = L"\ufeffBom";
	EXPECT_EQ(fg_Fmt("{cu}", Test), "TEST");
	EXPECT_EQ(fg_Fmt("{cc} {sj6,sf.}", Umlaut, Test), "\xc3\x89lan ..Test");
	EXPECT_EQ(fg_Fmt("{}", Bom), "Bom");
	EXPECT_EQ(fg_Text(fg_Format<CStrTraits_CStrNonTracked>("{cl}|{}", Test, Umlaut)), "test|\xc3\xa9lan");

	CFormatStr Format("");
	Format << Test << FortyTwo << Trailing;
	EXPECT_EQ(Format.f_GetArgument(0)->f_GetInt(), 0);
	EXPECT_EQ(Format.f_GetArgument(1)->f_GetInt(), 42);
	EXPECT_EQ(Format.f_GetArgument(2)->f_GetInt(), 0); // trailing text is not allowed
	EXPECT_EQ(Format.f_GetArgument(1)->f_GetDouble(), 42.0);
	EXPECT_EQ(fg_Visits(Format), "text:Test;text:42;text:42x;");

	// A fixed string whose length carries the unmeasured mark is measured, and keeps the measured length.
	TCStrFixed<64> Fixed;
	char *pBuffer = Fixed.f_GetWriteBuffer();
	std::memcpy(pBuffer, "12apples", 9);
	EXPECT_EQ(Fixed.f_GetLenField(), TCStrFixed<64>::mc_UnmeasuredLen);
	EXPECT_EQ(fg_Fmt("[{sj12}]", Fixed), "[    12apples]");
	EXPECT_EQ(Fixed.f_GetLenField(), 8);
	CFormatStr FixedFormat("");
	FixedFormat.f_ArgFixedStr(Fixed);
	EXPECT_EQ(FixedFormat.f_GetArgument(0)->f_GetInt(), 12); // trailing text allowed
	EXPECT_EQ(FixedFormat.f_GetArgument(0)->f_GetDouble(), 0.0); // but not for doubles

	// Strings of the other heap: same text either way.
	CStrNonTracked const NonTracked = "non-tracked";
	CStr const Tracked = "tracked";
	EXPECT_EQ(fg_Fmt("{cu}", NonTracked), "NON-TRACKED");
	EXPECT_EQ(fg_Text(fg_Format<CStrTraits_CStrNonTracked>("{sj4}", Tracked)), "cked");
}

TEST(FormatArgumentKinds, LocalizationValueReadsItsFirstField)
{
	CLocalizedNumber const Value{4000000000u, 99};
	EXPECT_EQ(fg_Fmt("{} {nh}", Value, Value), "4000000000 ee6b2800");
	CFormatStr Format("{}");
	Format.f_ArgLocalizationUInt32(Value);
	EXPECT_EQ(Format.f_GetArgument(0)->f_GetInt(), 4000000000LL);
	EXPECT_EQ(fg_Visits(Format), "uint32:4000000000;");
	EXPECT_EQ(fg_Text(Format.f_GetStr()), "4000000000");
	// The empty literal and a dot count fill the localization engine's placeholder.
	std::int32_t const Count = 3;
	EXPECT_EQ(fg_Fmt("<{sf.,sz*}>", "", Count), "<...>");
}

TEST(FormatArgumentKinds, EveryKindOnEveryOutputOfTheMatrix)
{
	CStr const Str = "str";
	CStrNonTracked const StrNonTracked = "nt";
	CWStr const WStr = L"w";
	CWStrNonTracked const WStrNonTracked = L"wn";
	wchar_t const *pWide = L"pw";
	TCStrFixed<64> const Fixed64("f64");
	TCStrFixed<256> const Fixed256("f256");
	std::int32_t const Int32 = -32;
	std::int64_t const Int64 = -64;
	std::uint8_t const UInt8 = 8;
	std::uint16_t const UInt16 = 16;
	std::uint32_t const UInt32 = 32;
	std::uint64_t const UInt64 = 64;
	double const Double = 0.5;
	CLocalizedNumber const Localized{7, 0};

	EXPECT_EQ
		(
			fg_FormatInto<CStrTraits_CStr>("{} {} {} {} {} {} {} {} {} {} {}", Str, StrNonTracked, WStr, WStrNonTracked, Fixed256, UInt8, UInt16, UInt32, Localized, UInt64, Double)
			, "str nt w wn f256 8 16 32 7 64 0.5"
		)
	;
	EXPECT_EQ
		(
			fg_FormatInto<CStrTraits_CStrNonTracked>
				("{} {} {} {} {} {} {} {} {} {} {} {} {} {}", Str, StrNonTracked, WStrNonTracked, "c", pWide, Fixed64, Fixed256, Int32, Int64, UInt8, UInt16, UInt32, UInt64, Double)
			, "str nt wn c pw f64 f256 -32 -64 8 16 32 64 0.5"
		)
	;
	{
		CFixed64 Format("{nh}");
		Format << UInt32;
		TCStrFixed<64> Output;
		Format.f_GetStr(Output);
		EXPECT_STREQ(Output.f_GetStr(), "20");
	}
	{
		CFixed256 Format("{} {} {} {}");
		Format << Str << Fixed256 << UInt32 << UInt64;
		TCStrFixed<256> Output;
		Format.f_GetStr(Output);
		EXPECT_STREQ(Output.f_GetStr(), "str f256 32 64");
	}
}

TEST(FormatArgumentKinds, PlatformPointersAndValues)
{
	void const *pNull = nullptr;
	void const *pAddress = reinterpret_cast<void const *>(std::uintptr_t(0x7ff6'1234'abcdull));
	int const *pInt = reinterpret_cast<int const *>(std::uintptr_t(0xabcull));
	EXPECT_EQ(fg_Fmt("{}", pNull), "0000000000000000");
	EXPECT_EQ(fg_Fmt("{}", pAddress), "00007ff61234abcd");
	EXPECT_EQ(fg_Fmt("{sj4}", pAddress), "abcd");
	EXPECT_EQ(fg_Fmt("{nc}", pInt), "0000000000000ABC");
	EXPECT_EQ(fg_Fmt("{nfn,sj0,m99}", pInt), "2748");
	EXPECT_EQ(fg_Text(fg_Format<CStrTraits_CStrNonTracked>("at {}", pAddress)), "at 00007ff61234abcd");
	{
		CFixed64 Format("{} {}");
		Format.f_ArgPointer(pAddress);
		Format << nullptr;
		TCStrFixed<64> Output;
		Format.f_GetStr(Output);
		EXPECT_STREQ(Output.f_GetStr(), "00007ff61234abcd 0000000000000000");
	}
	{
		// Values held by value need no living variable, and their entries run the destructor.
		CFormatStr Format("{} {nh}");
		for (std::uint32_t Value : {17u, 255u})
			Format.f_ArgUInt32Value(Value);
		EXPECT_EQ(fg_Text(Format.f_GetStr()), "17 ff");
		EXPECT_EQ(Format.f_GetArgument(1)->f_GetInt(), 255);
		EXPECT_EQ(fg_Visits(Format), "uint32:17;uint32:255;");
	}
}

TEST(FormatArgumentKinds, WideStringReferences)
{
	wchar_t Chars[] = L"\ufeff\u00e9lan";
	TCStrRef<wchar_t> Ref(Chars, 0, TCStrRef<wchar_t>::mc_UnmeasuredLen);
	EXPECT_EQ(fg_Fmt("{cc}", Ref), "\xc3\x89lan"); // the byte-order mark is dropped
	EXPECT_EQ(Ref.f_GetStoredLen(), 5); // measured once, kept by the caller's reference

	wchar_t Latin[] = L"\u00c0B";
	TCStrRef<wchar_t> LatinRef(Latin);
	CFormatStr Format("{cl}");
	Format.f_ArgWStrRef(LatinRef);
	EXPECT_EQ(fg_Text(Format.f_GetStr()), "\xc3\xa0" "b");
	EXPECT_EQ(fg_Visits(Format), "text:\xc3\x80" "B;");

	TCStrRef<wchar_t> const Number(L"42 files");
	CFormatStr NumberFormat("");
	NumberFormat << Number;
	EXPECT_EQ(NumberFormat.f_GetArgument(0)->f_GetInt(), 42); // text after the number is ignored
	EXPECT_EQ(fg_Fmt("[{}]", TCStrRef<wchar_t>()), "[]");
	EXPECT_EQ(fg_Fmt("{qq}x", Number), fg_Unknown("QQ") + "42 filesx");

	// The reference's own operations.
	wchar_t Buffer[8] = L"aB\u00ff\u00f7";
	TCStrRef<wchar_t> Writable(Buffer, 8, TCStrRef<wchar_t>::mc_UnmeasuredLen);
	TCStrRef<wchar_t> Upper = Writable.f_UpperCase();
	EXPECT_EQ(std::wstring(Buffer), L"AB\u00df\u00d7");
	EXPECT_EQ(Upper.f_GetCapacity(), 0u);
	EXPECT_EQ(Upper.f_GetStoredLen(), 4);
	Writable.f_LowerCase();
	EXPECT_EQ(std::wstring(Buffer), L"ab\u00ff\u00f7");
	TCStrRef<wchar_t> Short(Buffer, 8, 1); // only the length's characters change
	Short.f_UpperCase();
	EXPECT_EQ(std::wstring(Buffer), L"Ab\u00ff\u00f7");
	Writable.f_Clear();
	EXPECT_EQ(Buffer[0], 0);
	EXPECT_EQ(Writable.f_GetLen(), 0);
	TCStrRef<wchar_t> ReadOnly(L"x");
	ReadOnly.f_Clear(); // read-only: nothing written
	EXPECT_EQ(ReadOnly.f_GetLen(), 0);
	EXPECT_STREQ(ReadOnly.f_GetStr(), L"x");

	// Code points take part in the case codes through UTF-32, so letters outside the BMP pass unchanged.
	TCStrRef<wchar_t> Surrogates(L"a\U0001F600b");
	EXPECT_EQ(fg_Fmt("{cu}", Surrogates), "A\xf0\x9f\x98\x80" "B");
}

TEST(FormatArgumentKinds, PlatformFixedOutputs)
{
	// A non-tracked string into the fixed 256 output: the codes work on its first 255 bytes.
	std::string Long;
	for (int i = 0; i < 300; ++i)
		Long += char('a' + i % 26);
	CStrNonTracked const Source = Long.c_str();
	{
		CFixed256 Format("{sj10}");
		Format << Source;
		TCStrFixed<256> Output;
		Format.f_GetStr(Output);
		EXPECT_EQ(std::string(Output.f_GetStr()), Long.substr(245, 10));
	}
	{
		// The cut keeps whole code points: 254 ASCII bytes and a two-byte letter leave 254 bytes.
		std::string Text = std::string(254, 'x') + "\xc3\xa9" + "tail";
		CStrNonTracked const Letter = Text.c_str();
		CFixed256 Format("{sj3}");
		Format << Letter;
		TCStrFixed<256> Output;
		Format.f_GetStr(Output);
		EXPECT_EQ(std::string(Output.f_GetStr()), "xxx");
	}

	// The fixed UTF-16 output of 128 units with the atom names of the cross-module objects.
	std::uint64_t const Seventeen = 17;
	for (wchar_t const *pName : {L"VrxCrossModuleMemManAtom{}", L"VrxAssertAtom{}", L"VrxDeadLockAtom{}"})
	{
		CWide128 Format(pName);
		Format << Seventeen;
		TCWStrFixed<128> Output;
		Format.f_GetStr(Output);
		std::wstring Expected(pName);
		Expected.replace(Expected.size() - 2, 2, L"17");
		EXPECT_EQ(std::wstring(Output.f_GetStr()), Expected);
	}
	{
		std::uint64_t const Big = 0x123456789abcdefull;
		std::int32_t const Width = 20;
		CWide128 Format(L"{nh,nc}|{ns\u00b7}|{sl*2,nfo}|{n+,nb}|{x}|{\u00e1\u00e1}|{sl200}");
		Format << Big << Big << Width << Seventeen << Seventeen << Seventeen << Seventeen;
		TCWStrFixed<128> Output;
		Format.f_GetStr(Output);
		// "*2" takes argument 2 (20) as the width of argument 2 itself; letters fold, U+00E1 to U+00C1; the last
		// field is cut at 127 units.
		std::wstring Expected = L"123456789ABCDEF|81\u00b7985\u00b7529\u00b7216\u00b7486\u00b7895|" + std::wstring(18, L' ')
			+ L"24|+10001|| format specifier unknown (X) |17|| format specifier unknown (\u00c1\u00c1) |17|" + std::wstring(200, L' ');
		EXPECT_EQ(std::wstring(Output.f_GetStr()), Expected.substr(0, 127));
		EXPECT_EQ(Output.f_GetLen(), 127);
	}
	{
		// Doubles write 16-bit outputs through the same codes.
		double const Value = -1.5e10;
		CWide128 Format(L"{ffE} {fe2,sj8,sf*}");
		Format << Value << Value;
		TCWStrFixed<128> Output;
		Format.f_GetStr(Output);
		EXPECT_EQ(std::wstring(Output.f_GetStr()), L"-1.5E+10 00000.00");
	}
	{
		std::wstring Name(130, L'n');
		Name += L"{}";
		CWide128 Format(Name.c_str());
		Format << Seventeen;
		TCWStrFixed<128> Output;
		Format.f_GetStr(Output);
		EXPECT_EQ(Output.f_GetLen(), 127);
		EXPECT_EQ(std::wstring(Output.f_GetStr()), std::wstring(127, L'n'));

		std::wstring Near(120, L'n');
		Near += L"{sj10,sf0}";
		CWide128 Cut(Near.c_str());
		Cut << Seventeen;
		Cut.f_GetStr(Output);
		EXPECT_EQ(std::wstring(Output.f_GetStr()), std::wstring(120, L'n') + L"0000000");
	}
}
