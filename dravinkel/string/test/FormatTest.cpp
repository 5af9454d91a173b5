#include "FormatTestSupport.h"

#include <gtest/gtest.h>

#include "dravinkel/memory/source/Alloc.h"

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

using namespace NDvk::NStr;
using namespace NFormatTest;

namespace
{
	std::string const gc_OutOfRange = "###format var out of range###";
	std::string const gc_ParseError = "###format var parse error###";

	std::string fg_Unknown(char const *_pLetters)
	{
		return std::string("| format specifier unknown (") + _pLetters + ") |";
	}

	// One argument of a table row.
	struct CArg
	{
		enum EKind
		{
			EKind_None
			, EKind_Int32
			, EKind_Int64
			, EKind_Text
			, EKind_Wide
			, EKind_Str
		};
		EKind m_Kind = EKind_None;
		std::int64_t m_Int = 0;
		char const *m_pText = nullptr;
		wchar_t const *m_pWide = nullptr;

		CArg() = default;
		CArg(int _Value) : m_Kind(EKind_Int32), m_Int(_Value) {}
		CArg(long long _Value) : m_Kind(EKind_Int64), m_Int(_Value) {}
		CArg(char const *_pText) : m_Kind(EKind_Text), m_pText(_pText) {}
		CArg(wchar_t const *_pWide) : m_Kind(EKind_Wide), m_pWide(_pWide) {}
		static CArg fs_Str(char const *_pText)
		{
			CArg Arg(_pText);
			Arg.m_Kind = EKind_Str;
			return Arg;
		}
	};

	// An argument that writes ten "#" and counts its calls and destructions.
	template <typename t_CFormat>
	class TCCountingArg final : public TICStrFormatType<t_CFormat>
	{
	public:
		static constexpr std::uint32_t mc_nWords = 3;
		static inline int ms_nDestroyed = 0;
		explicit TCCountingArg(int *_pCount) : m_pCount(_pCount) {}
		~TCCountingArg() override { ++ms_nDestroyed; }
		void f_Format(typename t_CFormat::CTarget &o_Output, mint &io_Position, typename t_CFormat::CChar const *, t_CFormat &) const override
		{
			++*m_pCount;
			o_Output.f_AppendFill(io_Position, '#', 10);
		}
		std::int64_t f_GetInt() const override { return 0; }
		float f_GetFloat() const override { return 0; }
		double f_GetDouble() const override { return 0; }
		void f_Visit(CFormatValueVisitor &) const override {}
		int *m_pCount;
	};

	struct CCase
	{
		char const *m_pFormat;
		CArg m_Args[3];
		std::string m_Expected;
	};

	std::string fg_Run(CCase const &_Case)
	{
		// The values must live until the text is produced: keep typed copies here.
		std::int32_t Int32[3];
		std::int64_t Int64[3];
		CStr Strings[3];
		CFormatStr Format(_Case.m_pFormat);
		for (int i = 0; i < 3; ++i)
		{
			CArg const &Arg = _Case.m_Args[i];
			switch (Arg.m_Kind)
			{
			case CArg::EKind_None: break;
			case CArg::EKind_Int32: Int32[i] = std::int32_t(Arg.m_Int); Format << Int32[i]; break;
			case CArg::EKind_Int64: Int64[i] = Arg.m_Int; Format << Int64[i]; break;
			case CArg::EKind_Text: Format << Arg.m_pText; break;
			case CArg::EKind_Wide: Format << Arg.m_pWide; break;
			case CArg::EKind_Str: Strings[i] = Arg.m_pText; Format << Strings[i]; break;
			}
		}
		return fg_Text(Format.f_GetStr());
	}
}

TEST(Format, GrammarLayoutAndWorkedExamples)
{
	std::string const Letters25 = "abcdefghijklmnopqrstuvwxy";
	CCase const Cases[] =
		{
			// Grammar of the loop.
			{"{{}}", {}, "{}}"}
			, {"a{", {}, "a"}
			, {"{", {}, ""}
			, {"", {}, ""}
			, {"plain text } only", {}, "plain text } only"}
			, {"{}", {}, gc_OutOfRange}
			, {"{1} {} {}", {"a", "b", "c"}, "b a b"}
			, {"{} {}", {"a"}, "a " + gc_OutOfRange}
			, {"{5}", {"a", "b"}, gc_OutOfRange}
			, {"{9223372036854775808}", {"a"}, gc_OutOfRange}
			, {"{18446744073709551615}", {"a"}, gc_OutOfRange}
			, {"{18446744073709535292}", {"a"}, gc_ParseError}
			, {"{0, sj4}", {"a"}, "a"}
			, {"{0,sj4}", {"a"}, "   a"}
			, {"{0 ,sj4}", {"a"}, "   a"}
			, {"{ sj4}", {"a"}, "a"}
			, {"{*0}", {2, "x", "y"}, "y"}
			, {"{*5}", {2, "x"}, gc_OutOfRange}
			, {"{*0}{}", {-1, "x"}, "-1x"} // index -1 takes the automatic index (0), then "{}" takes 1
			, {"{*}{}", {1, "y"}, "yy"}
			, {"{*4294967295}", {"x"}, "x"} // k wraps to -1 in 32 bits: the automatic index is used
			, {"{*1}", {"x", 5000000000LL}, gc_OutOfRange}
			, {"{*1}", {"x", -9223372036854775807LL - 1}, "x"}
			, {"{\n}", {"a"}, "\r\n"}
			, {"x{\nabc}def", {"a"}, "x\r\ndef"}
			, {"{\nabc", {"a"}, "\r\n"}
			, {"{\r}", {"a"}, fg_Unknown("\r") + "a"}
			, {"{sf}}", {"a"}, "a}"}
			, {"{sf}{}", {"a", "b"}, "ab"} // the "}" is the fill and ends the item
			, {"{0}{0}{}", {"a", "b"}, "aaa"}
			, {"{1,}{}", {"a", "b"}, "ba"}

			// Common layout codes.
			, {"{l5}", {"ab"}, "   ab"}
			, {"{sl5}", {"ab"}, "   ab"}
			, {"{l5,a-}", {"ab"}, "ab   "}
			, {"{l6,a+1}", {"ab"}, "   ab "}
			, {"{l6,a-1}", {"ab"}, " ab   "}
			, {"{l6,a+0}", {"ab"}, "    ab"}
			, {"{sj3}", {"a\xc3\xa9"}, "a\xc3\xa9"}
			, {"{m2}", {"abcd"}, "cd"}
			, {"{sm2}", {"abcd"}, "cd"}
			, {"{a-,m2}", {"abcd"}, "ab"}
			, {"{l5,m2}", {"abc"}, "  abc"}
			, {"{l10,a-2,m5}", {"abc"}, "       "}
			, {"{sj19,a-}", {Letters25.c_str()}, Letters25.substr(0, 19)}
			, {"{sj19,a-}", {"abcde"}, "abcde" + std::string(14, ' ')}
			, {"{sz3}", {"abcdef"}, "def"}
			, {"{sf*,l4}", {"ab"}, "**ab"}
			, {"{sf,,l4}", {"ab"}, ",,ab"}
			, {"{sj 8}", {"abc"}, ""}
			, {"{l 5}", {"ab"}, "   ab"}
			, {"{sj2, sf0}", {5}, " 5"}
			, {"{l*1}", {"ab", 4}, "  ab"}
			, {"{sj*,sf0}", {5, 3}, "005"}
			, {"{m*}", {"abc"}, "abc"} // a missing "*" argument gives the code's default
			, {"{l*18446744073709551615}", {"ab"}, "ab"} // a wrapped index is out of range, not argument -1
			, {"{l*9223372036854775808,a-}", {"ab"}, "ab"}
			, {"{sj*}{}", {"abc", 2, "z"}, "bcz"}

			// Unknown codes are reported in front of the field.
			, {"{qq}", {"x"}, fg_Unknown("QQ") + "x"}
			, {"{q}", {"x"}, fg_Unknown("Q") + "x"}
			, {"{s5}", {"x"}, fg_Unknown("S") + "x"}
			, {"{qq,zz,l3}", {"x"}, fg_Unknown("QQ") + fg_Unknown("ZZ") + "  x"}
			, {"{cu}", {5}, fg_Unknown("CU") + "5"}
			, {"{nh}", {"x"}, fg_Unknown("NH") + "x"}
			, {"{xpr(1)}", {"x"}, fg_Unknown("XP") + "x"}
			, {"{xp}", {7}, fg_Unknown("XP") + "7"}
			, {"{\xe9q}", {"x"}, fg_Unknown("\xc9Q") + "x"}

			// Text case codes.
			, {"{cu}", {"abc\xc3\xa9"}, "ABC\xc3\x89"}
			, {"{cl}", {"ABC\xc3\x89"}, "abc\xc3\xa9"}
			, {"{cc}", {"\xc3\xa9" "clair"}, "\xc3\x89" "clair"}
			, {"{cd}", {"ABC"}, "aBC"}
			, {"{cu}", {"\xc3\xbf"}, "\xc3\x9f"}
			, {"{cl}", {"\xc3\x97"}, "\xc3\xb7"}
			, {"{cc}", {""}, ""}
			, {"{cu,sj2}", {"abcd"}, "CD"}
			, {"{cc}", {L"\x00e9" L"clair"}, "\xc3\x89" "clair"}
			, {"{cc}", {CArg::fs_Str("\xc3\xa9" "clair")}, "\xc3\x89" "clair"}
			, {"{cu,l6}", {CArg::fs_Str("ab\xc3\xbf")}, "  AB\xc3\x9f"}
			, {"{cl}", {CArg::fs_Str("\xc3\x97X")}, "\xc3\xb7x"}
			, {"{cd}", {CArg::fs_Str("")}, ""}
			, {"{sj3}", {CArg::fs_Str("abcdef")}, "def"}
			, {"{}", {L"\xd83d\xde00!"}, "\xf0\x9f\x98\x80!"}
			, {"{l3}", {L"\xfeff" L"a"}, "  a"}

			// Integer codes.
			, {"{sj2,sf0}", {123}, "23"}
			, {"{sj2}", {-123}, "23"}
			, {"{sj4,sf0}", {-5}, "00-5"}
			, {"{nfh,sf0,sj8}", {255}, "000000ff"}
			, {"{nh,nc}", {255}, "FF"}
			, {"{nh,nc0}", {255}, "ff"}
			, {"{nt32}", {1234567}, "1 234 567"}
			, {"{ns.,nb}", {255}, "11.111.111"}
			, {"{ns,}", {1234567}, "1,234,567"}
			, {"{nt32,nh}", {0xabcdef}, "abc def"}
			, {"{nt32}", {123}, "123"}
			, {"{n+}", {0}, "+0"}
			, {"{n+}", {-3}, "-3"}
			, {"{n+,l4}", {3}, "  +3"}
			, {"{nf36}", {35}, "z"}
			, {"{nf1}", {5}, "101"}
			, {"{nf0}", {5}, "101"}
			, {"{nf99}", {35}, "z"}
			, {"{nfx}", {5}, "101"}
			, {"{nf}", {5}, "101"}
			, {"{nfo}", {8}, "10"}
			, {"{nf32}", {1023}, "vv"}
			, {"{nf4,ns:}", {-91}, "-1:123"}
			, {"{nh,nc}", {-9223372036854775807LL - 1}, "-8000000000000000"}
			, {"{nb,nt32}", {-1LL}, "-1"}
			, {"{nfb}", {5}, "101"}
			, {"{nfn,nh,nf16}", {255}, "ff"}
			, {"{nfn}", {255}, "255"}
			, {"{no}", {8}, "10"}
			, {"{nf*}", {255, 16}, "ff"}
			, {"{nf*9}", {255}, "255"} // the "*" argument is missing: radix 10
			, {"{}", {INT_MIN}, "-2147483648"}
			, {"{nh}", {INT_MIN}, "-80000000"}
			, {"{}", {-9223372036854775807LL - 1}, "-9223372036854775808"}
			, {"{nb}", {-9223372036854775807LL - 1}, "-1" + std::string(63, '0')}
			, {"{nb}", {-1}, "-1"}
			, {"{}", {9223372036854775807LL}, "9223372036854775807"}
			, {"{l6,a-2}", {-5}, " -5   "}
			, {"{l6,a-2}", {5}, "  5   "}
			, {"{l6,a-1}", {-5}, "-5    "}
			, {"{l6,a+1}", {-5}, "   -5 "}

			// Worked examples of the system's own format texts.
			, {"({sj8}) : {}", {"Error", "Disk full"}, "(   Error) : Disk full"}
			, {"0x{nfh,sz4,sf0}", {0x409}, "0x0409"}
		};
	for (auto const &Case : Cases)
		EXPECT_EQ(fg_Run(Case), Case.m_Expected) << "format: " << Case.m_pFormat;

	std::int32_t const Year = 2024, Month = 5, Day = 7, Hour = 9, Minute = 3, Second = 1, Milli = 42;
	EXPECT_EQ
		(
			fg_Fmt
			(
				"{}-{sj2,sf0}-{sj2,sf0} {sj2,sf0}.{sj2,sf0}.{sj2,sf0}.{sj3,sf0}.VersionControl"
				, Year, Month, Day, Hour, Minute, Second, Milli
			)
			, "2024-05-07 09.03.01.042.VersionControl"
		)
	;
}

TEST(Format, HugeWidthsAndOffsetsAreClamped)
{
	// A 30-bit width would ask for a gigabyte; fields stop at the clamp instead.
	std::string Wide = fg_Fmt("{l1073741823}", "x");
	EXPECT_EQ(Wide.size(), size_t(gc_FormatMaxFieldUnits));
	EXPECT_EQ(Wide.back(), 'x');
	std::string Anchored = fg_Fmt("{l4,a-99999999999999999999}", "x");
	EXPECT_EQ(Anchored.size(), size_t(gc_FormatMaxFieldUnits + 1));
	EXPECT_EQ(Anchored.back(), 'x');
	EXPECT_EQ(Anchored.front(), ' ');
	// A negative offset from an argument is taken as 0.
	std::int64_t const Negative = INT64_MIN;
	EXPECT_EQ(fg_Fmt("{l5,a-*1}", "ab", Negative), "ab   ");
	EXPECT_EQ(fg_Fmt("{l5,a+*1}", "ab", Negative), "   ab");
	// A maximum of 2^64 - 1 is "no maximum"; a wrapped width keeps its low 30 bits.
	EXPECT_EQ(fg_Fmt("{m18446744073709551615}", "abc"), "abc");
	EXPECT_EQ(fg_Fmt("{l1073741828}", "ab"), "  ab");
}

TEST(Format, RunsAgainAppendsAndReplaces)
{
	std::int32_t const Value = 12;
	CFormatStr Format("{} {}");
	Format << Value << "b";
	EXPECT_EQ(fg_Text(Format.f_GetStr()), "12 b");
	EXPECT_EQ(fg_Text(Format.f_GetStr()), "12 b"); // the automatic index restarts

	// Appending changes only the target, also when it shares its block.
	CStr Original = "a";
	CStr Target = Original;
	CFormatStr Append("{}");
	Append << "b";
	Append.f_AppendTo(Target);
	EXPECT_EQ(fg_Text(Target), "ab");
	EXPECT_EQ(fg_Text(Original), "a");

	// A given output is replaced; an empty result leaves the empty string without a block.
	CStr Given = "old text";
	Format.f_GetStr(Given);
	EXPECT_EQ(fg_Text(Given), "12 b");
	CFormatStr Empty("");
	Empty.f_GetStr(Given);
	EXPECT_EQ(Given.f_GetLen(), 0);
	EXPECT_EQ(Given.f_GetCapacity(), 0);
	CFormatStr NothingWritten("{1}");
	EXPECT_EQ(fg_Text(NothingWritten.f_GetStr()), gc_OutOfRange);

	// A short text into a string with a large block leaves the block trimmed.
	CStr Large;
	Large.f_Reserve(1000, false);
	CFormatStr Short("abc");
	Short.f_GetStr(Large);
	EXPECT_EQ(fg_Text(Large), "abc");
	EXPECT_LT(Large.f_GetCapacity(), 100);

	// Plain text grows the output in runs, not unit by unit.
	std::string Long(1000, 'x');
	CFormat LongFormat(Long.c_str());
	CTestStr LongOutput;
	LongFormat.f_GetStr(LongOutput);
	EXPECT_EQ(LongOutput.f_Text(), Long);
	EXPECT_LT(LongOutput.m_nReserves, 40);

	// The non-tracked output and fg_Format with explicit traits.
	std::int64_t const Big = -5;
	CStrNonTracked NonTracked = fg_Format<CStrTraits_CStrNonTracked>("[{sj3}]", Big);
	EXPECT_EQ(fg_Text(NonTracked), "[ -5]");
	CStr Text = "x";
	EXPECT_EQ(fg_Fmt("{cu}{}", Text, NonTracked), "X[ -5]");

	// No arguments: "{{" and "{" with a line feed still apply, every "{}" is out of range.
	EXPECT_EQ(fg_Text(fg_Format<CStrTraits_CStrNonTracked>("{{x{\n}{}")), "{x\r\n" + gc_OutOfRange);
	CStr FormatText = "<{}>";
	EXPECT_EQ(fg_Text(fg_Format(FormatText, Big)), "<-5>");
	CStr Line = "a";
	fg_FormatAppend(Line, "{sj3}|", Text);
	fg_FormatAppend(Line, "{}", Big);
	EXPECT_EQ(fg_Text(Line), "a  x|-5");
	EXPECT_EQ(fg_Text(CFormatStr(nullptr).f_GetStr()), "");
	std::int32_t const Small = 3;
	std::int64_t const Four = 4;
	CStr Named = "n";
	CFormatStr Adders("{}{}{}{}{}");
	Adders.f_ArgStr(Named).f_ArgCStr("c").f_ArgWCStr(L"w").f_ArgInt32(Small).f_ArgInt64(Four);
	EXPECT_EQ(fg_Text(Adders.f_GetStr()), "ncw34");
}

TEST(Format, ArgumentReadingsAndVisits)
{
	struct CVisitor : CFormatValueVisitor
	{
		std::string m_Seen;
		void f_VisitText(char const *_pText) override { m_Seen += std::string("T:") + _pText + ";"; }
		void f_VisitInt32(std::int32_t _Value) override { m_Seen += "I32:" + std::to_string(_Value) + ";"; }
		void f_VisitInt64(std::int64_t _Value) override { m_Seen += "I64:" + std::to_string(_Value) + ";"; }
	};

	char const *pNull = nullptr;
	wchar_t const *pWideNull = nullptr;
	std::int32_t const Small = -7;
	std::int64_t const Big = 1LL << 40;
	CStr Str = "0x1F";
	CFormatStr Format("[{}][{}][{}][{}][{}][{}][{}][{}]");
	Format << "12abc" << "abc" << Str << pNull << L" 42x" << pWideNull << Small << Big;
	ASSERT_EQ(Format.f_GetArgumentCount(), 8u);
	EXPECT_EQ(Format.f_GetArgument(0)->f_GetInt(), 12);
	EXPECT_EQ(Format.f_GetArgument(0)->f_GetDouble(), 0.0); // trailing text not allowed for doubles
	EXPECT_EQ(Format.f_GetArgument(1)->f_GetInt(), 0);
	EXPECT_EQ(Format.f_GetArgument(2)->f_GetInt(), 31);
	EXPECT_EQ(Format.f_GetArgument(3)->f_GetInt(), 0);
	EXPECT_EQ(Format.f_GetArgument(4)->f_GetInt(), 0); // the UTF-16 reader does not skip a leading blank
	EXPECT_EQ(Format.f_GetArgument(6)->f_GetInt(), -7);
	EXPECT_EQ(Format.f_GetArgument(6)->f_GetDouble(), -7.0);
	EXPECT_EQ(Format.f_GetArgument(7)->f_GetFloat(), float(1LL << 40));
	EXPECT_EQ(Format.f_GetArgument(8), nullptr);
	EXPECT_EQ(fg_Text(Format.f_GetStr()), "[12abc][abc][0x1F][][ 42x][][-7][1099511627776]");

	CFormatStr Wide("");
	wchar_t const *pWideNumber = L"42x";
	Wide << pWideNumber;
	EXPECT_EQ(Wide.f_GetArgument(0)->f_GetInt(), 42);
	EXPECT_EQ(Wide.f_GetArgument(0)->f_GetDouble(), 0.0);

	CVisitor Visitor;
	for (umint i = 0; i < Format.f_GetArgumentCount(); ++i)
		Format.f_GetArgument(i)->f_Visit(Visitor);
	EXPECT_EQ(Visitor.m_Seen, "T:12abc;T:abc;T:0x1F;T:;T: 42x;T:;I32:-7;I64:1099511627776;");
}

TEST(Format, ManyArgumentsUseArenaHeapAndOverflowList)
{
	// 22 string arguments: 21 adapters in the arena (63 words), the 22nd from the heap; the 17th onwards are
	// entries of the overflow list (32 long), which also holds the first 16.
	CTestStr Strings[40];
	for (int i = 0; i < 40; ++i)
		Strings[i] = CTestStr(std::to_string(i).c_str());
	int const nLiveBefore = CTestHeap::ms_nLive;
	mint const nBlocksBefore = NDvk::NMem::fg_GetLiveBlockCount();
	{
		CFormat Format("{16} {21} {0}");
		for (int i = 0; i < 16; ++i)
			Format << Strings[i];
		EXPECT_EQ(NDvk::NMem::fg_GetLiveBlockCount(), nBlocksBefore);
		for (int i = 16; i < 22; ++i)
			Format << Strings[i];
		EXPECT_EQ(NDvk::NMem::fg_GetLiveBlockCount() - nBlocksBefore, 1); // the overflow list
		EXPECT_EQ(CTestHeap::ms_nLive - nLiveBefore, 1); // the 22nd adapter
		EXPECT_EQ(Format.f_GetStr().f_Text(), "16 21 0");
		for (int i = 22; i < 40; ++i)
			Format << Strings[i];
		EXPECT_EQ(Format.f_GetArgument(39)->f_GetInt(), 39);
		EXPECT_EQ(Format.f_GetArgument(16)->f_GetInt(), 16);
		EXPECT_EQ(Format.f_GetArgument(0)->f_GetInt(), 0);
		EXPECT_EQ(CTestHeap::ms_nLive - nLiveBefore, 19);
		EXPECT_EQ(NDvk::NMem::fg_GetLiveBlockCount() - nBlocksBefore, 1); // replaced by one of 64
	}
	EXPECT_EQ(CTestHeap::ms_nLive, nLiveBefore);
	EXPECT_EQ(NDvk::NMem::fg_GetLiveBlockCount(), nBlocksBefore);

	// The overflow list that cannot grow raises the memory error; the object stays destructible.
	{
		std::int32_t const Values[17] = {};
		CFormatStr Format("{}");
		for (int i = 0; i < 16; ++i)
			Format << Values[i];
		NDvk::NMem::fg_FailAllocationAfter(0);
		try
		{
			Format << Values[16];
			ADD_FAILURE() << "no exception";
		}
		catch (NDvk::NException::CExceptionMemory const &)
		{
		}
		NDvk::NMem::fg_FailAllocationAfter(-1);
		EXPECT_EQ(Format.f_GetArgumentCount(), 16u);
		EXPECT_EQ(fg_Text(Format.f_GetStr()), "0");
	}
	EXPECT_EQ(NDvk::NMem::fg_GetLiveBlockCount(), nBlocksBefore);

	// An adapter that the tracked heap cannot give becomes a null entry.
	{
		char const *pTexts[17] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q"};
		CFormatStr Format("{15}{16}{}");
		for (int i = 0; i < 16; ++i)
			Format << pTexts[i];
		NDvk::NMem::fg_FailAllocationAfter(0); // the adapter fails, the overflow list then succeeds
		Format << pTexts[16];
		NDvk::NMem::fg_FailAllocationAfter(-1);
		EXPECT_EQ(Format.f_GetArgumentCount(), 17u);
		EXPECT_EQ(fg_Text(Format.f_GetStr()), "p" + gc_OutOfRange + "a");
	}
	EXPECT_EQ(NDvk::NMem::fg_GetLiveBlockCount(), nBlocksBefore);

	// 16 text-pointer arguments fill the arena exactly (64 words); the 17th goes to the heap.
	{
		CFormat Format("{15}{16}");
		for (int i = 0; i < 17; ++i)
			Format << Strings[i].f_GetStr();
		EXPECT_EQ(CTestHeap::ms_nLive - nLiveBefore, 1);
		EXPECT_EQ(Format.f_GetStr().f_Text(), "1516");
	}
	EXPECT_EQ(CTestHeap::ms_nLive, nLiveBefore);

	// 21 integers on the tracked string output: no heap block besides the overflow list and the output.
	{
		std::int64_t Values[21];
		for (int i = 0; i < 21; ++i)
			Values[i] = i * 10;
		CFormatStr Format("{20}|{16}|{}");
		for (int i = 0; i < 21; ++i)
			Format << Values[i];
		EXPECT_EQ(NDvk::NMem::fg_GetLiveBlockCount() - nBlocksBefore, 1);
		EXPECT_EQ(fg_Text(Format.f_GetStr()), "200|160|0");
	}
	EXPECT_EQ(NDvk::NMem::fg_GetLiveBlockCount(), nBlocksBefore);

	// An adapter that gets no memory is a null entry: formatted as out of range, skipped on destruction.
	{
		std::int32_t const Values[24] = {};
		int nFormatted = 0;
		CFormat Format("{20}|{21}|{22}|{*21}");
		for (int i = 0; i < 21; ++i)
			Format << Values[i];
		CTestHeap::ms_FailAfter = 0;
		Format << Values[21];
		// An adapter whose destructor must run (tag bit 1) that gets no memory is skipped all the same.
		Format.f_AddAdapter<TCCountingArg<CFormat>>(CFormat::mc_TagDestroy, &nFormatted);
		CTestHeap::ms_FailAfter = -1;
		EXPECT_EQ(Format.f_GetArgumentCount(), 23u);
		EXPECT_EQ(Format.f_GetArgument(21), nullptr);
		EXPECT_EQ(Format.f_GetArgument(22), nullptr);
		EXPECT_EQ(Format.f_GetStr().f_Text(), "0|" + gc_OutOfRange + "|" + gc_OutOfRange + "|" + gc_OutOfRange);
	}
	EXPECT_EQ(CTestHeap::ms_nLive, nLiveBefore);
	EXPECT_EQ(TCCountingArg<CFormat>::ms_nDestroyed, 0);

	// Heap adapters that own something run their destructor once, then are freed.
	{
		int nFormatted = 0;
		CFormat Format("{21}");
		std::int32_t const Values[21] = {};
		for (int i = 0; i < 21; ++i)
			Format << Values[i];
		Format.f_AddAdapter<TCCountingArg<CFormat>>(CFormat::mc_TagDestroy, &nFormatted);
		EXPECT_EQ(Format.f_GetStr().f_Text(), std::string(10, '#'));
		EXPECT_EQ(nFormatted, 1);
	}
	EXPECT_EQ(TCCountingArg<CFormat>::ms_nDestroyed, 1);
	EXPECT_EQ(CTestHeap::ms_nLive, nLiveBefore);
}

TEST(Format, DecimalIntegersOfEveryLength)
{
	// Every digit count from 1 to 20 at both of its ends, both signs, into a new string, a string that has a block,
	// and the 16-bit fixed output (whose pairs of digits are widened).
	std::vector<std::uint64_t> Values = {0, ~std::uint64_t(0)};
	for (std::uint64_t Power = 10; Power <= 10000000000000000000ull; Power *= 10)
	{
		Values.push_back(Power - 1);
		Values.push_back(Power);
		if (Power > ~std::uint64_t(0) / 10)
			break;
	}
	CStr Reused = "a text that leaves a block";
	for (std::uint64_t Value : Values)
	{
		EXPECT_EQ(fg_Fmt("{}", Value), std::to_string(Value));
		std::int64_t const Signed = std::int64_t(Value);
		EXPECT_EQ(fg_Fmt("<{}>", Signed), "<" + std::to_string(Signed) + ">");
		TCFormat<CStrTraits_CStr> Format("{}");
		Format << Signed;
		Format.f_GetStr(Reused);
		EXPECT_EQ(std::string(Reused.f_GetStr()), std::to_string(Signed));
		EXPECT_EQ(Reused.f_GetLen(), mint(std::to_string(Signed).size()));
		if (Value < 100000000000000ull) // the sign and 14 digits fill the 15 units
		{
			TCFormat<TCFormatFixedTraits<wchar_t, 16>> Wide(L"{}");
			std::int64_t const Negative = -Signed;
			Wide << Negative;
			TCWStrFixed<16> Output;
			Wide.f_GetStr(Output);
			EXPECT_EQ(std::wstring(Output.f_GetStr()), std::to_wstring(Negative));
		}
	}

	// A number that does not fit the rest of a fixed output keeps its first units.
	std::string const Text = std::string(55, '.') + "{}";
	TCFormat<TCFormatFixedTraits<char, 64>> Fixed(Text.c_str());
	std::int64_t const Number = -1234567890123LL;
	Fixed << Number;
	TCStrFixed<64> Output;
	Fixed.f_GetStr(Output);
	EXPECT_EQ(std::string(Output.f_GetStr()), std::string(55, '.') + "-1234567");
}

TEST(Format, FixedOutputsCutAndStop)
{
	using CFixed64 = TCFormat<TCFormatFixedTraits<char, 64>>;
	using CFixed256 = TCFormat<TCFormatFixedTraits<char, 256>>;
	using CWide16 = TCFormat<TCFormatFixedTraits<wchar_t, 16>>;
	using CWide128 = TCFormat<TCFormatFixedTraits<wchar_t, 128>>;

	std::string const Seventy(70, 'p');
	{
		CFixed64 Format(Seventy.c_str());
		TCStrFixed<64> Output;
		Format.f_GetStr(Output);
		EXPECT_EQ(Output.f_GetLen(), 63);
		EXPECT_EQ(std::string(Output.f_GetStr()), Seventy.substr(0, 63));
	}

	// A first field that fills the buffer ends the run: the second item is never asked to format.
	{
		std::int32_t const Number = 12;
		int nFormatted = 0;
		CFixed64 Format("{l100}{}");
		Format << Number;
		Format.f_AddAdapter<TCCountingArg<CFixed64>>(0, &nFormatted);
		TCStrFixed<64> Output;
		Format.f_GetStr(Output);
		EXPECT_EQ(Output.f_GetLen(), 63);
		EXPECT_EQ(std::string(Output.f_GetStr()), std::string(63, ' '));
		EXPECT_EQ(nFormatted, 0);
		EXPECT_EQ(Format.f_TakeAutoIndex(), 1); // not moved past the first item
	}
	{
		int nFormatted = 0;
		CFixed64 Format("{}{}x");
		Format.f_AddAdapter<TCCountingArg<CFixed64>>(0, &nFormatted);
		Format.f_AddAdapter<TCCountingArg<CFixed64>>(0, &nFormatted);
		TCStrFixed<64> Output;
		Format.f_GetStr(Output);
		EXPECT_EQ(nFormatted, 2); // 10 + 10 units: room for both
		CFixed64 Long("........................................................{}{}");
		nFormatted = 0;
		Long.f_AddAdapter<TCCountingArg<CFixed64>>(0, &nFormatted);
		Long.f_AddAdapter<TCCountingArg<CFixed64>>(0, &nFormatted);
		Long.f_GetStr(Output);
		EXPECT_EQ(nFormatted, 1);
		EXPECT_EQ(Output.f_GetLen(), 63);
	}
	{
		// The marker at position 50 keeps its first 13 characters.
		std::string Text = std::string(50, '.') + "{}";
		CFixed64 Format(Text.c_str());
		TCStrFixed<64> Output;
		Format.f_GetStr(Output);
		EXPECT_EQ(std::string(Output.f_GetStr()), std::string(50, '.') + gc_OutOfRange.substr(0, 13));
	}
	{
		std::int64_t const Number = 4294967295LL;
		CWide16 Format(L"{}");
		Format << Number;
		TCWStrFixed<16> Output;
		Format.f_GetStr(Output);
		EXPECT_EQ(std::wstring(Output.f_GetStr()), L"4294967295");

		CWide16 Plain(L"abcdefghijklmnopqrst");
		Plain.f_GetStr(Output);
		EXPECT_EQ(Output.f_GetLen(), 15);
		EXPECT_EQ(std::wstring(Output.f_GetStr()), L"abcdefghijklmno");

		// Wide format texts follow the same grammar, markers widened.
		CWide16 Marker(L"{{{9}");
		Marker.f_GetStr(Output);
		EXPECT_EQ(std::wstring(Output.f_GetStr()), L"{###format var ");
	}
	{
		// A given 256-unit output is emptied first; an unknown code and an xpr message are cut like any text.
		TCStrFixed<256> Output;
		Output = "previous text";
		std::int32_t const Value = 255;
		CFixed256 Format("[{nh,nc,sj4,sf0}] {qq}{xpr(1/0)}");
		Format << Value << Value << Value;
		Format.f_GetStr(Output);
		EXPECT_EQ(std::string(Output.f_GetStr()), "[00FF] | format specifier unknown (QQ) |255| Division by zero |0");

		TCWStrFixed<128> Wide;
		std::int64_t const Number = -42;
		CWide128 WideFormat(L"{l6,a-2}|{nh}|{xpr($ * 2)}");
		WideFormat << Number << Number << Number;
		WideFormat.f_GetStr(Wide);
		EXPECT_EQ(std::wstring(Wide.f_GetStr()), L" -42  |-2a|-84");
	}
}

// Code letters and the units that end a code are read from a table; every unit of every width must class and fold
// as the case rule and the code grammar say, also above the table's 256 entries.
TEST(Format, CodeUnitClassesFollowTheCaseRuleAndGrammar)
{
	using namespace NFormatImpl;
	for (std::uint32_t Unit = 0; Unit < 0x300; ++Unit)
	{
		bool bItemEnd = Unit == 0 || Unit == ',' || Unit == '}';
		bool bArgumentStart = bItemEnd || (Unit >= '0' && Unit <= '9') || Unit == '*';
		std::uint8_t Expected = (bItemEnd ? gc_SpecUnitItemEnd : 0) | (bArgumentStart ? gc_SpecUnitArgumentStart : 0);
		EXPECT_EQ(fg_SpecUnitClass(char32_t(Unit)), Expected) << Unit;
		EXPECT_EQ(fg_SpecUnitClass(wchar_t(Unit)), Expected) << Unit;
		EXPECT_EQ(fg_FoldCodeLetter(char32_t(Unit)), fg_UpperCaseCodePoint(Unit)) << Unit;
		EXPECT_EQ(fg_FoldCodeLetter(wchar_t(Unit)), fg_UpperCaseCodePoint(Unit)) << Unit;
		if (Unit < 0x100)
		{
			EXPECT_EQ(fg_SpecUnitClass(char(Unit)), Expected) << Unit;
			EXPECT_EQ(fg_FoldCodeLetter(char(Unit)), fg_UpperCaseCodePoint(Unit)) << Unit;
		}
	}
	// A unit above the table after a letter is that code's second letter, kept as it is.
	TCWStrFixed<128> Wide;
	int Number = 5;
	TCFormat<TCFormatFixedTraits<wchar_t, 128>> WideFormat(L"{n\x0130}");
	WideFormat << Number;
	WideFormat.f_GetStr(Wide);
	EXPECT_EQ(std::wstring(Wide.f_GetStr()), L"| format specifier unknown (N\x0130) |5");
}
