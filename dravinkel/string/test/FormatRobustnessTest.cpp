// Randomized format texts built from the grammar's own pieces and from broken ones (truncated items, stray braces,
// huge numbers, deep nesting, invalid UTF-8), run through every output. Nothing is expected of the text itself;
// what must hold is: no exception, a terminated output of consistent length, the same text on a second run, and a
// fixed output that is exactly the start of what the growing output got (the 16-bit outputs the same, widened,
// for number arguments).
#include "FormatTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>

using namespace NDvk::NStr;
using namespace NFormatTest;

namespace
{
	char const *const gc_Pieces[] =
		{
			// plain text and broken bytes
			"a", "xyz ", "}", "}}", " ", "\n", "\r", ",", "\xc3\xa9", "\xff", "\xc3", "\x80", "\xed\xa0\x80", "\xf8\x88\x80\x80\x80"
			// item starts
			, "{", "{{", "{}", "{\n", "{*", "{*1", "{*}", "{0", "{1,", "{2 ,", "{ ", "{\r"
			// numbers, huge ones included
			, "0", "1", "7", "16", "99", "18446744073709551615", "9223372036854775808", "4294967295", "18446744073709535292"
			, "99999999999999999999999"
			// codes
			, "l", "sl", "m", "sm", "sj", "sz", "sf", "a+", "a-", "cu", "cl", "cc", "cd", "n+", "nb", "no", "nh", "nf", "nfh"
			, "nc", "nc0", "ns", "nt", "q", "xp", "xpr", "XpR", "\xe9q", "*", "*0", "*3", "*99", "fa", "fe", "fd", "fs", "fh", "fn"
			// expressions
			, "xpr(", "(", ")", "$", "$0", "$2", "$99999999999999999999", "+", "-", "*", "/", "%", "<", ">", "<=", ">=", "=="
			, "=", "!", "~", "||", "&&", "|", "&", "^", "0x", "0b1", "0o7", "0x1F", ".", "1.5", "e", "\t"
		};

	// One argument of a random call; the values live here until the text has been produced.
	struct CArgs
	{
		std::int32_t m_Int32[24];
		std::int64_t m_Int64[24];
		std::uint32_t m_UInt32[24];
		std::uint64_t m_UInt64[24];
		double m_Double[24];
		CStr m_Str[24];
		char const *m_pText[24];
		wchar_t const *m_pWide[24];
		int m_Kind[24];
		int m_nArgs = 0;
	};

	std::int32_t const gc_Int32s[] = {0, 1, -1, 2, 5, 16, 255, INT_MIN, INT_MAX, 1000000};
	std::int64_t const gc_Int64s[] = {0, 3, -2, 35, 4294967295LL, INT64_MIN, INT64_MAX, 123456789012345LL};
	double const gc_Doubles[] = {0.0, -0.0, 1.5, -2.25e-300, 1e300, 0.1, 123456.789, 1.0 / 0.0, -1.0 / 0.0, 0.0 / 0.0};
	char const *const gc_Texts[] = {"", "abc", "\xff\xfe", "\xc3", "\xc3\xa9" "clair", "12abc", "0x1F", nullptr, "-3", "\xef\xbb\xbf" "bom"};
	wchar_t const *const gc_Wides[] = {L"", L"\xd800", L"\xdc00x", L"abc", L"\x00ff\x00e0", nullptr, L"42"};

	class CGenerator
	{
	public:
		explicit CGenerator(unsigned _Seed) : m_Random(_Seed) {}

		std::string f_Text()
		{
			std::string Text;
			int nPieces = fp_Below(40);
			for (int i = 0; i < nPieces; ++i)
			{
				int Choice = fp_Below(1000);
				if (Choice < 5)
					Text += std::string(size_t(150 + fp_Below(200)), '(') + "1";
				else if (Choice < 10)
					Text += std::string(size_t(150 + fp_Below(200)), '-');
				else if (Choice < 13 && fp_Below(30) == 0)
					Text += "l1073741823"; // a width of the whole 30 bits, rare for the same reason
				else if (Choice < 500)
					Text += fp_Item();
				else
					Text += gc_Pieces[fp_Below(int(sizeof(gc_Pieces) / sizeof(gc_Pieces[0])))];
			}
			return Text;
		}

		// Arguments of all kinds, or only numbers (for the 16-bit outputs, which take no text arguments).
		void f_Args(CArgs &o_Args, bool _bNumbersOnly, std::string const &_LongText)
		{
			o_Args.m_nArgs = fp_Below(21);
			for (int i = 0; i < o_Args.m_nArgs; ++i)
			{
				// Kinds 0-4 are numbers, which every output takes; 5-7 texts, for the 8-bit outputs only.
				o_Args.m_Kind[i] = fp_Below(_bNumbersOnly ? 5 : 8);
				o_Args.m_Int32[i] = gc_Int32s[fp_Below(int(sizeof(gc_Int32s) / sizeof(gc_Int32s[0])))];
				o_Args.m_Int64[i] = gc_Int64s[fp_Below(int(sizeof(gc_Int64s) / sizeof(gc_Int64s[0])))];
				o_Args.m_UInt32[i] = std::uint32_t(o_Args.m_Int64[i]);
				o_Args.m_UInt64[i] = std::uint64_t(o_Args.m_Int64[i]);
				o_Args.m_Double[i] = gc_Doubles[fp_Below(int(sizeof(gc_Doubles) / sizeof(gc_Doubles[0])))];
				o_Args.m_pText[i] = fp_Below(20) == 0 ? _LongText.c_str() : gc_Texts[fp_Below(int(sizeof(gc_Texts) / sizeof(gc_Texts[0])))];
				o_Args.m_pWide[i] = gc_Wides[fp_Below(int(sizeof(gc_Wides) / sizeof(gc_Wides[0])))];
				o_Args.m_Str[i] = o_Args.m_pText[i];
			}
		}

	private:
		// A well-formed looking item: an index form, a list of codes with numbers, maybe an expression.
		std::string fp_Item()
		{
			static char const *const s_Indexes[] = {"", "", "0", "1", "*", "*0", "*2", "3 ", "20"};
			static char const *const s_Codes[] =
				{"l", "sl", "m", "sm", "sj", "sz", "sf", "a+", "a-", "cu", "cl", "cc", "cd", "n+", "nb", "no", "nh", "nf", "nc", "ns", "nt", "q", "fa", "fr", "fd", "fm", "fe", "fn", "ff", "fh", "fs"};
			static char const *const s_Numbers[] = {"", "0", "1", "3", "8", "12", "36", "*", "*1", "*9", "-", "x"};
			static char const *const s_Operands[] = {"$", "$0", "$1", "$5", "0", "1", "7", "0x10", "12ab", "(", "-", "!", "~"};
			static char const *const s_Operators[] = {"+", "-", "*", "/", "%", "<", ">", "<=", ">=", "==", "||", "&&", "|", "&", "^", ")", ""};
			std::string Item = "{";
			Item += s_Indexes[fp_Below(int(sizeof(s_Indexes) / sizeof(s_Indexes[0])))];
			if (!Item.empty() && Item.back() != '{' && fp_Below(2))
				Item += ",";
			int nCodes = fp_Below(5);
			for (int i = 0; i < nCodes; ++i)
			{
				if (i)
					Item += fp_Below(8) ? "," : ", ";
				if (fp_Below(5) == 0)
				{
					Item += "xpr(";
					int nTokens = 1 + fp_Below(8);
					for (int j = 0; j < nTokens; ++j)
					{
						Item += s_Operands[fp_Below(int(sizeof(s_Operands) / sizeof(s_Operands[0])))];
						Item += s_Operators[fp_Below(int(sizeof(s_Operators) / sizeof(s_Operators[0])))];
					}
					Item += fp_Below(4) ? ")" : "";
					continue;
				}
				Item += s_Codes[fp_Below(int(sizeof(s_Codes) / sizeof(s_Codes[0])))];
				// Huge numbers are rare: a clamped width still writes a field of a million units.
				Item += fp_Below(300) ? s_Numbers[fp_Below(int(sizeof(s_Numbers) / sizeof(s_Numbers[0])))] : "99999999999";
			}
			if (fp_Below(10))
				Item += "}";
			return Item;
		}

		int fp_Below(int _n)
		{
			return int(m_Random() % unsigned(_n));
		}

		std::mt19937 m_Random;
	};

	template <typename t_CFormat>
	void fg_AddArgs(t_CFormat &o_Format, CArgs const &_Args)
	{
		for (int i = 0; i < _Args.m_nArgs; ++i)
		{
			switch (_Args.m_Kind[i])
			{
			case 0: o_Format << _Args.m_Int32[i]; break;
			case 1: o_Format << _Args.m_Int64[i]; break;
			case 2: o_Format << _Args.m_UInt32[i]; break;
			case 3: o_Format << _Args.m_UInt64[i]; break;
			case 4: o_Format << _Args.m_Double[i]; break;
			default:
				if constexpr (std::is_same_v<typename t_CFormat::CChar, char>)
				{
					if (_Args.m_Kind[i] == 5)
						o_Format << _Args.m_pText[i];
					else if (_Args.m_Kind[i] == 6)
						o_Format << _Args.m_pWide[i];
					else
						o_Format << _Args.m_Str[i];
				}
				break;
			}
		}
	}

	// A growing output: terminated at its length, and the same text when the object runs again.
	template <typename t_CTraits>
	std::string fg_RunGrowing(char const *_pText, CArgs const &_Args)
	{
		TCFormat<t_CTraits> Format(_pText);
		fg_AddArgs(Format, _Args);
		auto Output = Format.f_GetStr();
		mint Length = Output.f_GetLen();
		EXPECT_TRUE(Length == 0 ? Output.f_GetCapacity() == 0 : Length < Output.f_GetCapacity());
		EXPECT_EQ(Output.f_GetStr()[Length], 0);
		std::string Text(Output.f_GetStr(), size_t(Length));
		EXPECT_EQ(fg_Text(Format.f_GetStr()), Text);
		return Text;
	}

	// A fixed output with a guard behind it: at most N - 1 units, terminated, nothing written past it.
	template <typename t_CChar, mint t_N, typename t_CFormatChar>
	std::basic_string<t_CChar> fg_RunFixed(t_CFormatChar const *_pText, CArgs const &_Args)
	{
		struct CGuarded
		{
			TCStrImp_Fixed<TCStrTraits<t_CChar, 2, CDefaultStrParams>, t_N> m_Output;
			unsigned char m_Guard[64];
		} Guarded;
		std::memset(Guarded.m_Guard, 0xA5, sizeof(Guarded.m_Guard));
		TCFormat<TCFormatFixedTraits<t_CChar, t_N>> Format(_pText);
		fg_AddArgs(Format, _Args);
		Format.f_GetStr(Guarded.m_Output);
		mint Length = Guarded.m_Output.f_GetLen();
		EXPECT_LE(Length, t_N - 1);
		EXPECT_EQ(Guarded.m_Output.f_GetStr()[Length], 0);
		for (unsigned char Byte : Guarded.m_Guard)
			EXPECT_EQ(Byte, 0xA5);
		return std::basic_string<t_CChar>(Guarded.m_Output.f_GetStr(), size_t(Length));
	}

	template <typename t_CChar>
	std::basic_string<t_CChar> fg_Widen(std::string const &_Text)
	{
		std::basic_string<t_CChar> Wide;
		for (char Char : _Text)
			Wide += t_CChar(static_cast<unsigned char>(Char));
		return Wide;
	}
}

TEST(FormatRobustness, RandomTextsNeverThrowAndEveryOutputAgrees)
{
	CGenerator Generator(20261212);
	std::string const LongText = std::string(600, 'a') + "\xc3\xbf";
	for (int Round = 0; Round < 3000; ++Round)
	{
		std::string const Text = Generator.f_Text();
		SCOPED_TRACE("format text: " + Text);
		try
		{
			CArgs Args;
			Generator.f_Args(Args, false, LongText);
			std::string const Growing = fg_RunGrowing<CStrTraits_CStr>(Text.c_str(), Args);
			EXPECT_EQ(fg_RunGrowing<CStrTraits_CStrNonTracked>(Text.c_str(), Args), Growing);
			EXPECT_EQ((fg_RunFixed<char, 64>(Text.c_str(), Args)), Growing.substr(0, 63));
			EXPECT_EQ((fg_RunFixed<char, 256>(Text.c_str(), Args)), Growing.substr(0, 255));

			CArgs Numbers;
			Generator.f_Args(Numbers, true, LongText);
			std::string const Narrow = fg_RunGrowing<CStrTraits_CStr>(Text.c_str(), Numbers);
			std::wstring const WideText = fg_Widen<wchar_t>(Text);
			std::wstring const Widened = fg_Widen<wchar_t>(Narrow);
			EXPECT_EQ((fg_RunFixed<wchar_t, 16>(WideText.c_str(), Numbers)), Widened.substr(0, 15));
			EXPECT_EQ((fg_RunFixed<wchar_t, 128>(WideText.c_str(), Numbers)), Widened.substr(0, 127));
		}
		catch (...)
		{
			ADD_FAILURE() << "formatting threw";
		}
		if (::testing::Test::HasFailure())
			break; // one reported text is enough to reproduce
	}
}
