#pragma once
// A minimal growing string with the interface the engine writes through, and a heap whose next
// allocation can be made to fail, so the engine's own behaviour is tested apart from the string classes.
#include "dravinkel/string/source/Format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace NFormatTest
{
	struct CTestHeap
	{
		static inline int ms_FailAfter = -1; // allocations left before the next one fails; -1 never
		static inline int ms_nLive = 0;
		static void *fs_Alloc(umint &o_Size)
		{
			if (ms_FailAfter == 0)
				return nullptr;
			if (ms_FailAfter > 0)
				--ms_FailAfter;
			++ms_nLive;
			return std::malloc(o_Size);
		}
		static void fs_Free(void *_pBlock)
		{
			if (_pBlock)
				--ms_nLive;
			std::free(_pBlock);
		}
	};

	// Growing string: capacity in characters including the terminator, doubled on demand.
	class CTestStr
	{
	public:
		CTestStr() = default;
		CTestStr(char const *_pText) { fp_Text = _pText; fp_Chars.assign(fp_Text.begin(), fp_Text.end()); fp_Chars.push_back(0); }
		mint f_Reserve(mint _n, bool _bDiscard)
		{
			++m_nReserves;
			if (mint(fp_Chars.size()) < _n)
			{
				mint Capacity = 64;
				while (Capacity < _n)
					Capacity *= 2;
				fp_Chars.resize(size_t(Capacity));
			}
			return mint(fp_Chars.size());
		}
		char *fp_GetMutableChars() { return fp_Chars.data(); }
		void fp_FinishWrite(mint _Length)
		{
			fp_Text.assign(fp_Chars.data(), size_t(_Length));
			EXPECT_EQ(fp_Chars[size_t(_Length)], 0);
		}
		mint f_GetLen() const { return mint(fp_Text.size()); }
		char const *f_GetStr() const { return fp_Text.c_str(); }
		std::string const &f_Text() const { return fp_Text; }
		int m_nReserves = 0;

	private:
		std::string fp_Chars;
		std::string fp_Text;
	};

	struct CTestTraits;
}

template <>
struct NDvk::NStr::TCFormatOutputSelect<NFormatTest::CTestTraits>
{
	using COutput = NFormatTest::CTestStr;
	using CTarget = TCFormatTargetGrowing<NFormatTest::CTestStr>;
	using CAllocator = NFormatTest::CTestHeap;
	using COverflowAllocator = NMem::CAllocator_Heap;
};

template <>
struct NDvk::TCTypeName<NFormatTest::CTestTraits> : NDvk::TCTypeNameDef<"struct NFormatTest::CTestTraits">
{
};

namespace NFormatTest
{
	using CFormat = NDvk::NStr::TCFormat<CTestTraits>;

	using CFormatStr = NDvk::NStr::TCFormat<NDvk::NStr::CStrTraits_CStr>;

	template <typename t_CStr>
	std::string fg_Text(t_CStr const &_Str)
	{
		return std::string(_Str.f_GetStr(), size_t(_Str.f_GetLen()));
	}

	template <typename... tp_CArgs>
	std::string fg_Fmt(char const *_pFormat, tp_CArgs const &...p_Args)
	{
		return fg_Text(NDvk::NStr::fg_Format(_pFormat, p_Args...));
	}
}
