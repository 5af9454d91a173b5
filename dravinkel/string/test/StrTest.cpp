#include "dravinkel/string/source/Str.h"
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/memory/source/Alloc.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace NDvk;
using namespace NDvk::NStr;

namespace
{
	// Counts blocks of both heap families alive since construction.
	struct CLiveBlocks
	{
		mint m_Tracked = NMem::fg_GetLiveBlockCount();
		mint m_NonTracked = NMem::fg_GetLiveBlockCountNonTracked();
		mint f_Tracked() const { return NMem::fg_GetLiveBlockCount() - m_Tracked; }
		mint f_NonTracked() const { return NMem::fg_GetLiveBlockCountNonTracked() - m_NonTracked; }
	};

	// Bytes of a string's block, from its capacity.
	template <typename t_CStr>
	mint fg_BlockSize(t_CStr const &_String)
	{
		return _String.f_GetCapacity() * mint(sizeof(typename t_CStr::CChar)) + 24;
	}

	// Access to the block header for the reserved flag bits.
	struct CStrProbe : public CStr
	{
		static CStrBlockHeader *fs_Block(CStr &_String) { return static_cast<CStrProbe &>(_String).m_pBlock; }
	};
}

TEST(Str, EmptyStringsAllocateNothing)
{
	CLiveBlocks Live;
	CStr Empty;
	EXPECT_EQ(Empty.f_GetLen(), 0);
	EXPECT_EQ(Empty.f_GetCapacity(), 0);
	EXPECT_STREQ(Empty.f_GetStr(), "");
	CStr FromEmpty("");
	CStr FromNull(static_cast<char const *>(nullptr));
	CStr Copy(Empty);
	CWStr Wide(L"");
	CStr32NonTracked Points;
	EXPECT_EQ(Wide.f_GetStr()[0], 0);
	EXPECT_EQ(Points.f_GetStr()[0], 0);
	EXPECT_EQ(Live.f_Tracked(), 0);
	EXPECT_EQ(Live.f_NonTracked(), 0);

	// Assigning an empty text to a string with text leaves no block.
	CStr Text("abc");
	EXPECT_EQ(Live.f_Tracked(), 1);
	Text = "";
	EXPECT_EQ(Text.f_GetCapacity(), 0);
	EXPECT_EQ(Live.f_Tracked(), 0);
}

TEST(Str, CopiesShareOneBlockUntilWritten)
{
	CLiveBlocks Live;
	CStr First("shared text");
	CStr Second(First);
	CStr Third;
	Third = Second;
	EXPECT_EQ(First.f_GetStr(), Second.f_GetStr());
	EXPECT_EQ(First.f_GetStr(), Third.f_GetStr());
	EXPECT_EQ(First.f_GetRefCount(), 3);
	EXPECT_EQ(Live.f_Tracked(), 1);

	Second.f_AddStr("!");
	EXPECT_NE(First.f_GetStr(), Second.f_GetStr());
	EXPECT_STREQ(First.f_GetStr(), "shared text");
	EXPECT_STREQ(Second.f_GetStr(), "shared text!");
	EXPECT_EQ(Second.f_GetRefCount(), 1);
	EXPECT_EQ(First.f_GetRefCount(), 2);

	// Assigning a text to a sharer leaves the other holder's text unchanged.
	Third = "other";
	EXPECT_STREQ(First.f_GetStr(), "shared text");
	EXPECT_EQ(First.f_GetRefCount(), 1);
	EXPECT_EQ(Live.f_Tracked(), 3);

	// Self-assignment and moves.
	First = First;
	EXPECT_STREQ(First.f_GetStr(), "shared text");
	CStr Moved(std::move(First));
	EXPECT_EQ(First.f_GetCapacity(), 0);
	EXPECT_STREQ(Moved.f_GetStr(), "shared text");
	Moved = std::move(Third);
	EXPECT_STREQ(Moved.f_GetStr(), "other");
	EXPECT_EQ(Live.f_Tracked(), 2);
	Moved.f_Clear();
	Second.f_Clear();
	EXPECT_EQ(Live.f_Tracked(), 0);
}

TEST(Str, GrowthAndShrinkGiveTheDocumentedCapacities)
{
	// Block sizes: the smallest power of two of at least 24 bytes plus the characters, at least 64 bytes.
	struct CSizeCase
	{
		umint m_Char;
		umint m_WChar;
		umint m_Char32;
		mint m_Count;
	};
	CSizeCase const SizeCases[] = {
		{64, 64, 64, 1}, {64, 64, 64, 10}, {64, 64, 128, 11}, {64, 64, 128, 20}, {64, 128, 128, 21}, {64, 128, 256, 40},
		{128, 128, 256, 41}, {128, 128, 256, 44}, {128, 256, 512, 74}, {128, 256, 512, 104}, {256, 256, 512, 105},
		{1024, 2048, 4096, 1000},
	};
	for (auto const &Case : SizeCases)
	{
		EXPECT_EQ(TCStrImp_Dynamic<CStrTraits_CStr::CImpTraits>::fs_GetAllocSize(Case.m_Count), Case.m_Char) << Case.m_Count;
		EXPECT_EQ(TCStrImp_Dynamic<CStrTraits_WStr::CImpTraits>::fs_GetAllocSize(Case.m_Count), Case.m_WChar) << Case.m_Count;
		EXPECT_EQ(TCStrImp_Dynamic<CStrTraits_CStr32::CImpTraits>::fs_GetAllocSize(Case.m_Count), Case.m_Char32) << Case.m_Count;
	}
	// The sizes are not passed through the heap's rounding, which must keep every power of two from 64 up unchanged.
	for (umint Size = 64; Size <= (umint(1) << 62); Size *= 2)
	{
		EXPECT_EQ(NDvk::NMem::fg_RoundAllocationSize(Size), Size);
		EXPECT_EQ(NDvk::NMem::fg_RoundAllocationSizeNonTracked(Size), Size);
	}

	// Reserving nothing on an empty string changes nothing.
	CStr Nothing;
	EXPECT_EQ(Nothing.f_Reserve(0, false), 0);
	EXPECT_EQ(Nothing.f_GetCapacity(), 0);
	EXPECT_EQ(Nothing.f_GetRefCount(), 0) << "no block";

	// Reserve 1000 on an empty string: a 1024-byte block; a 10-character text then shrinks it to 128 bytes.
	CStr Reserved;
	EXPECT_EQ(Reserved.f_Reserve(1000, false), 1000);
	EXPECT_EQ(fg_BlockSize(Reserved), 1024);
	Reserved = "0123456789";
	EXPECT_EQ(fg_BlockSize(Reserved), 128);
	EXPECT_EQ(Reserved.f_GetCapacity(), 104);
	EXPECT_EQ(Reserved.f_GetLen(), 10);

	// 40 characters: 39 into a 64-byte block, then one more into a 128-byte block, which is kept.
	std::string const Forty(40, 'x');
	CStr Grown(Forty.c_str());
	EXPECT_EQ(Grown.f_GetCapacity(), 104);
	EXPECT_EQ(Grown.f_GetLen(), 40);

	// The first step reserves 32 characters: the smallest 64-byte block holds 40 char, but 32 wchar_t need 128
	// bytes and 32 char32_t 256 bytes; a one-character text does not shrink them (its size for 35 is no smaller).
	EXPECT_EQ(CStr("a").f_GetCapacity(), 40);
	EXPECT_EQ(CWStr(L"a").f_GetCapacity(), 52);
	EXPECT_EQ(CStr32(U"a").f_GetCapacity(), 58);
	CWStr ReservedWide;
	ReservedWide.f_Reserve(1, false);
	EXPECT_EQ(ReservedWide.f_GetCapacity(), 20);
	CStr32 ReservedPoints;
	ReservedPoints.f_Reserve(1);
	EXPECT_EQ(ReservedPoints.f_GetCapacity(), 10);
	EXPECT_EQ(CStr(std::string(39, 'y').c_str()).f_GetCapacity(), 40);

	// A text that fits its block exactly is not reallocated; a big block with a short text shrinks.
	struct CCase
	{
		mint m_Length;
		mint m_Capacity;
	};
	CCase const Cases[] = {{1, 40}, {30, 40}, {39, 40}, {40, 104}, {70, 104}, {71, 104}, {103, 104}, {104, 232}, {500, 1000}, {4000, 4072}};
	for (auto const &Case : Cases)
	{
		std::string const Text(umint(Case.m_Length), 'q');
		CStr String(Text.c_str());
		EXPECT_EQ(String.f_GetLen(), Case.m_Length);
		EXPECT_EQ(String.f_GetCapacity(), Case.m_Capacity) << Case.m_Length;
		EXPECT_EQ(std::string(String.f_GetStr()), Text);
	}

	// Growth one character at a time reallocates only at power-of-two steps and ends one step above the text.
	CStr Appended;
	for (int i = 0; i < 1000; ++i)
		Appended.f_AddStr("z");
	EXPECT_EQ(Appended.f_GetLen(), 1000);
	EXPECT_EQ(fg_BlockSize(Appended), 2048);
}

// The quick shrink test of every finished write agrees with the rule it stands for: a block is given back when the
// block for the length plus 34 characters is smaller, never when the capacity is the length plus one.
TEST(Str, QuickShrinkTestAgreesWithTheBlockRule)
{
	auto fCheck = [](auto _Tag)
		{
			using CImp = TCStrImp_Dynamic<typename decltype(_Tag)::CImpTraits>;
			mint const Width = CImp::mc_CharSize;
			// Powers of two as every block this system makes, and sizes a heap could hand back otherwise.
			umint const Sizes[] = {64, 128, 256, 512, 1024, 4096, 65536, 96, 200, 3000, 65536 + 64};
			for (umint Size : Sizes)
			{
				mint Capacity = mint((Size - 24) / umint(Width));
				for (mint Length = 0; Length < Capacity; ++Length)
				{
					bool bExpected = Capacity != Length + 1 && CImp::fs_GetAllocSize(Length + 34) < umint(Capacity * Width + 24);
					ASSERT_EQ(CImp::fsp_ShrinkWanted(Length, Capacity), bExpected) << "width " << Width << ", block " << Size << ", length " << Length;
				}
			}
		}
	;
	fCheck(CStrTraits_CStr());
	fCheck(CStrTraits_WStr());
	fCheck(CStrTraits_CStr32());
}

// Appending a counted text to a private block with room takes the short path; it still stores the length, and
// gives back a block that is too large for the result.
TEST(Str, CountedAppendsKeepLengthsAndBlockSizes)
{
	CStr Appended;
	for (int i = 0; i < 1000; ++i)
		Appended.f_AddStr("zy", 1);
	EXPECT_EQ(Appended.f_GetLen(), 1000);
	EXPECT_EQ(fg_BlockSize(Appended), 2048);
	EXPECT_EQ(std::string(Appended.f_GetStr()), std::string(1000, 'z'));

	// A measured empty text in a 1024-byte block: the append shrinks the block to the size for 2 + 34 characters.
	CStr Reserved;
	Reserved.f_Reserve(1000, false);
	EXPECT_EQ(Reserved.f_GetLen(), 0);
	Reserved.f_AddStr("ab", 2);
	EXPECT_EQ(fg_BlockSize(Reserved), 64);
	EXPECT_EQ(Reserved.f_GetLen(), 2);
	EXPECT_STREQ(Reserved.f_GetStr(), "ab");

	// An unmeasured length is measured first: the text goes after what the buffer holds.
	CStr Buffered;
	std::strcpy(Buffered.f_GetWriteBuffer(10), "abc");
	Buffered.f_AddStr("de", 2);
	EXPECT_STREQ(Buffered.f_GetStr(), "abcde");
	EXPECT_EQ(Buffered.f_GetLen(), 5);

	// A shared block is copied first; the other holder keeps its text.
	CStr Shared = Appended;
	Shared.f_AddStr("x", 1);
	EXPECT_EQ(Appended.f_GetLen(), 1000);
	EXPECT_EQ(Shared.f_GetLen(), 1001);
	EXPECT_EQ(Appended.f_GetRefCount(), 1);
}

// The bounded length scan reads whole aligned 16-byte blocks: it finds the zero from every alignment, stops at the
// bound, and never touches the page after a text that ends at a page's end.
TEST(Str, BoundedLengthFromEveryAlignmentStopsAtTheBound)
{
	alignas(16) char Buffer[128];
	for (mint Offset = 0; Offset < 32; ++Offset)
	{
		for (mint Length = 0; Length < 48; ++Length)
		{
			std::memset(Buffer, 'a', sizeof(Buffer));
			Buffer[Offset + Length] = 0;
			for (mint Max : {mint(0), mint(1), Length - 1, Length, Length + 1, mint(17), mint(90)})
			{
				if (Max < 0)
					continue;
				mint Expected = Length < Max ? Length : Max;
				ASSERT_EQ(NStr::NPrivate::fg_BoundedLength8(Buffer + Offset, Max), Expected) << Offset << " " << Length << " " << Max;
			}
		}
	}

	// The first wanted unit or zero, from every alignment.
	for (mint Offset = 0; Offset < 32; ++Offset)
	{
		for (mint Length = 0; Length < 48; ++Length)
		{
			std::memset(Buffer, 'a', sizeof(Buffer));
			Buffer[Offset + 40] = 0;
			if (Length < 40)
				Buffer[Offset + Length] = '}';
			ASSERT_EQ(NStr::NPrivate::fg_FindUnitOrZero(Buffer + Offset, '}'), Buffer + Offset + (Length < 40 ? Length : 40)) << Offset << " " << Length;
		}
	}

	SYSTEM_INFO Info;
	GetSystemInfo(&Info);
	umint Page = Info.dwPageSize;
	auto *pPages = static_cast<char *>(VirtualAlloc(nullptr, 2 * Page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
	ASSERT_NE(pPages, nullptr);
	DWORD OldProtect;
	ASSERT_TRUE(VirtualProtect(pPages + Page, Page, PAGE_NOACCESS, &OldProtect));
	for (mint Length = 0; Length < 40; ++Length)
	{
		char *pText = pPages + Page - 1 - Length;
		std::memset(pText, 'b', umint(Length));
		pText[Length] = 0;
		EXPECT_EQ(NStr::NPrivate::fg_BoundedLength8(pText, 1000), Length);
		EXPECT_EQ(NStr::NPrivate::fg_BoundedLength8(pText, Length + 1), Length);
		CStr Copy(pText);
		EXPECT_EQ(Copy.f_GetLen(), Length);
		EXPECT_EQ(NStr::NPrivate::fg_FindUnitOrZero(pText, '}'), pText + Length);
	}
	VirtualFree(pPages, 0, MEM_RELEASE);
}

TEST(Str, ReserveKeepsOrDiscardsAndPrivatises)
{
	CStr Original("keep this text");
	CStr Sharer(Original);
	EXPECT_GE(Sharer.f_Reserve(10, false), 15);
	EXPECT_STREQ(Sharer.f_GetStr(), "keep this text");
	EXPECT_EQ(Sharer.f_GetLen(), 14);
	EXPECT_EQ(Original.f_GetRefCount(), 1);
	EXPECT_EQ(Sharer.f_GetRefCount(), 1);

	// A private block with room is left alone.
	char const *pBefore = Sharer.f_GetStr();
	EXPECT_EQ(Sharer.f_Reserve(20, false), 40);
	EXPECT_EQ(Sharer.f_GetStr(), pBefore);

	// Growing a private block keeps its text.
	EXPECT_EQ(Sharer.f_Reserve(1000, false), 1000);
	EXPECT_STREQ(Sharer.f_GetStr(), "keep this text");
	EXPECT_EQ(Sharer.f_GetLen(), 14);

	// Discarding leaves an empty, terminated text to rewrite.
	CStr Discard(Original);
	Discard.f_Reserve(2000, true);
	EXPECT_EQ(Discard.f_GetStr()[0], 0);
	EXPECT_STREQ(Original.f_GetStr(), "keep this text");
	CStr Private("private");
	Private.f_Reserve(3000, true);
	EXPECT_EQ(Private.f_GetStr()[0], 0);
	EXPECT_EQ(Private.f_GetLen(), 0);

	// A shared text reserved smaller than itself keeps what fits, terminated.
	std::string const Long(100, 'L');
	CStr LongOriginal(Long.c_str());
	CStr LongSharer(LongOriginal);
	EXPECT_EQ(LongSharer.f_Reserve(5, false), 40);
	EXPECT_EQ(LongSharer.f_GetLen(), 39);
	EXPECT_EQ(std::string(LongOriginal.f_GetStr()), Long);

	// The reserved flag bits of the capacity word survive every rewrite.
	CStr Flagged("flags");
	CStrProbe::fs_Block(Flagged)->m_CapacityWord |= umint(3) << 62;
	Flagged.f_Reserve(500, false);
	EXPECT_EQ(CStrProbe::fs_Block(Flagged)->m_CapacityWord >> 62, 3u);
	EXPECT_EQ(Flagged.f_GetCapacity(), 1000);
	Flagged = "shrunk";
	EXPECT_EQ(CStrProbe::fs_Block(Flagged)->m_CapacityWord >> 62, 3u);
	EXPECT_EQ(Flagged.f_GetCapacity(), 40);
	CStr FlaggedCopy(Flagged);
	FlaggedCopy.f_AddStr("!");
	EXPECT_EQ(CStrProbe::fs_Block(FlaggedCopy)->m_CapacityWord >> 62, 3u);
	CStrProbe::fs_Block(Flagged)->m_CapacityWord &= ~(umint(3) << 62);
}

TEST(Str, ReserveAboveTheLimitThrowsAndKeepsTheText)
{
	CLiveBlocks Live;
	CStr Text("unchanged");
	try
	{
		Text.f_Reserve(mint(0x3FFFFFFFFFFFFFFF), false);
		FAIL() << "no exception";
	}
	catch (NException::CException const &Exception)
	{
		EXPECT_STREQ(Exception.f_GetErrorStr().f_GetStr(), "String size would exceed maximum size that can be held in a mint");
		EXPECT_STREQ(Exception.f_GetTypeName(), "CException");
		EXPECT_STREQ(Exception.f_GetFile(), "dravinkel/string/source/dravinkel_string_container_impdynamic");
		EXPECT_EQ(Exception.f_GetLine(), 224);
		EXPECT_STREQ(Exception.f_GetFunction(),
			"NDvk::NStr::TCStrImp_Dynamic<class NDvk::NStr::TCStrTraits<char,2,class NDvk::NStr::CStrImp_Dynamic_ParamsDeflauts> "
			">::fs_ThrowLengthException");
		EXPECT_NE(Exception.f_GetCallStack(), nullptr);
	}
	EXPECT_STREQ(Text.f_GetStr(), "unchanged");
	EXPECT_EQ(Live.f_Tracked(), 1);

	CWStr Wide(L"wide");
	EXPECT_THROW(Wide.f_Reserve(mint(0x3FFFFFFFFFFFFFFF), false), NException::CException);
	EXPECT_STREQ(reinterpret_cast<char const *>(Wide.f_GetStr()), reinterpret_cast<char const *>(L"wide"));
	CStr32 Points(U"pts");
	EXPECT_THROW(Points.f_Reserve(mint(0x3FFFFFFFFFFFFFF9)), NException::CException);
	EXPECT_EQ(Points.f_GetLen(), 3);
	try
	{
		CStr32NonTracked Empty;
		Empty.f_Reserve(mint(0x3FFFFFFFFFFFFFF9));
	}
	catch (NException::CException const &Exception)
	{
		EXPECT_STREQ(Exception.f_GetFunction(),
			"NDvk::NStr::TCStrImp_Dynamic<class NDvk::NStr::TCStrTraits<char32_t,1,class NDvk::NStr::CStrImp_Dynamic_ParamsNonTracked> "
			">::fs_ThrowLengthException");
	}

	// An append whose length would pass the limit is refused the same way.
	EXPECT_THROW(Text.f_AddStr("x", mint(0x7FFFFFFFFFFFFFFF)), NException::CException);
	EXPECT_STREQ(Text.f_GetStr(), "unchanged");

	// Just below the limit the size cannot be supplied by any heap: out of memory, text kept.
	CWStr Huge(L"h");
	EXPECT_THROW(Huge.f_Reserve(mint(0x3FFFFFFFFFFFFFFE), false), NException::CExceptionMemory);
	EXPECT_EQ(Huge.f_GetLen(), 1);
}

TEST(Str, WriteBufferLengthIsMeasuredOnNextRead)
{
	CStr String("old");
	char *pBuffer = String.f_GetWriteBuffer(100);
	EXPECT_STREQ(pBuffer, "old");
	EXPECT_GE(String.f_GetCapacity(), 101);
	std::memcpy(pBuffer, "abc", 4);
	EXPECT_EQ(String.f_GetLen(), 3);
	EXPECT_EQ(String.f_GetLen(), 3);

	// Room for max(n, length): a small request keeps the longer text.
	CStr Longer("longer text");
	CStr Sharer(Longer);
	char *pShared = Sharer.f_GetWriteBuffer(2);
	EXPECT_NE(pShared, Longer.f_GetStr());
	EXPECT_STREQ(pShared, "longer text");
	pShared[2] = 0;
	EXPECT_EQ(Sharer.f_GetLen(), 2);
	EXPECT_STREQ(Longer.f_GetStr(), "longer text");

	CWStr Wide;
	wchar_t *pWide = Wide.f_GetWriteBuffer(5);
	pWide[0] = L'w';
	pWide[1] = 0;
	EXPECT_EQ(Wide.f_GetLen(), 1);
}

TEST(Str, SharedUnmeasuredLengthIsMeasuredSafelyByManyReaders)
{
	// Readers on several threads measure the same unmeasured block at once; each stores the same value.
	for (int Round = 0; Round < 50; ++Round)
	{
		CStr Writer;
		char *pBuffer = Writer.f_GetWriteBuffer(300);
		std::memset(pBuffer, 'm', 257);
		pBuffer[257] = 0;
		std::vector<CStr> Copies(4, Writer);
		std::atomic<int> Ready{0};
		std::atomic<int> Wrong{0};
		std::vector<std::thread> Threads;
		for (auto &Copy : Copies)
		{
			Threads.emplace_back(
				[&Copy, &Ready, &Wrong]
				{
					Ready.fetch_add(1);
					while (Ready.load() < 4)
					{
					}
					if (Copy.f_GetLen() != 257)
						Wrong.fetch_add(1);
				});
		}
		for (auto &Thread : Threads)
			Thread.join();
		EXPECT_EQ(Wrong.load(), 0);
		EXPECT_EQ(Writer.f_GetLen(), 257);
	}
}

TEST(Str, FourThreadsCopyingAndReleasingLeaveNoBlockAlive)
{
	CLiveBlocks Live;
	{
		CStr Shared("one block for every thread");
		std::vector<std::thread> Threads;
		for (int iThread = 0; iThread < 4; ++iThread)
		{
			Threads.emplace_back(
				[&Shared]
				{
					for (int i = 0; i < 1000000; ++i)
					{
						CStr Copy(Shared);
						CStr Second;
						Second = Copy;
					}
				});
		}
		for (auto &Thread : Threads)
			Thread.join();
		EXPECT_EQ(Shared.f_GetRefCount(), 1);
		EXPECT_EQ(Live.f_Tracked(), 1);
	}
	EXPECT_EQ(Live.f_Tracked(), 0);

	// The same with the first holder gone while the threads run: whichever thread drops the last reference frees
	// the block, exactly once.
	for (int Round = 0; Round < 20; ++Round)
	{
		std::atomic<int> Started{0};
		std::vector<std::thread> Threads;
		{
			CStr First("dropped by the first holder");
			for (int iThread = 0; iThread < 4; ++iThread)
			{
				Threads.emplace_back(
					[Mine = First, &Started]() mutable
					{
						Started.fetch_add(1);
						for (int i = 0; i < 20000; ++i)
						{
							CStr Copy(Mine);
							Mine = Copy;
						}
						Mine.f_Clear();
					});
			}
			while (Started.load() < 4)
			{
			}
		}
		for (auto &Thread : Threads)
			Thread.join();
		EXPECT_EQ(Live.f_Tracked(), 0);
	}
}

TEST(Str, NonTrackedStringsUseOnlyTheNonTrackedHeap)
{
	CLiveBlocks Live;
	{
		CStrNonTracked Narrow("non-tracked");
		CWStrNonTracked Wide(L"wide");
		CStr32NonTracked Points(U"points");
		std::string const Long(5000, 'n');
		Narrow.f_AddStr(Long.c_str());
		Wide.f_Reserve(3000);
		Points.f_Reserve(3000);
		CStrNonTracked Copy(Narrow);
		Copy = "short again";
		Narrow.f_GetWriteBuffer(10000);
		EXPECT_EQ(Live.f_NonTracked(), 4);
		EXPECT_EQ(Live.f_Tracked(), 0);
	}
	EXPECT_EQ(Live.f_NonTracked(), 0);
	EXPECT_EQ(Live.f_Tracked(), 0);
}

TEST(Str, CompareAndConcatenate)
{
	struct CCase
	{
		char const *m_pLeft;
		char const *m_pRight;
		int m_Order;
	};
	CCase const Cases[] = {
		{"ab", "abc", -1}, {"abc", "abd", -1}, {"", "a", -1}, {"", "", 0}, {"same", "same", 0}, {"\xC3\xA9", "z", 1}, {"b", "abc", 1},
	};
	for (auto const &Case : Cases)
	{
		CStr Left(Case.m_pLeft);
		CStr Right(Case.m_pRight);
		EXPECT_EQ(Left == Right, Case.m_Order == 0) << Case.m_pLeft << " " << Case.m_pRight;
		EXPECT_EQ(Left < Right, Case.m_Order < 0) << Case.m_pLeft << " " << Case.m_pRight;
		EXPECT_EQ(Right < Left, Case.m_Order > 0) << Case.m_pLeft << " " << Case.m_pRight;
		EXPECT_EQ(Left < Case.m_pRight, Case.m_Order < 0);
		EXPECT_EQ(Case.m_pLeft < Right, Case.m_Order < 0);
		EXPECT_EQ(Left == Case.m_pRight, Case.m_Order == 0);
	}
	CStr Null;
	EXPECT_TRUE(Null == CStr());
	EXPECT_FALSE(Null < CStr());

	CStr Hello("Hello");
	CStr Joined = Hello + ", " + CStr("world") + "!";
	EXPECT_STREQ(Joined.f_GetStr(), "Hello, world!");
	EXPECT_EQ(Joined.f_GetLen(), 13);
	EXPECT_STREQ(Hello.f_GetStr(), "Hello");
	EXPECT_STREQ(("<" + Hello).f_GetStr(), "<Hello");
	EXPECT_STREQ((CStr() + Hello).f_GetStr(), "Hello");

	CWStr Wide(L"wide");
	EXPECT_TRUE(Wide + L" text" == L"wide text");

	// Appending counted units and appending a string's own text.
	CStr Counted("ab");
	Counted.f_AddStr("cdef", 2);
	EXPECT_STREQ(Counted.f_GetStr(), "abcd");
	Counted.f_AddStr("", 5);
	Counted.f_AddStr("x", 0);
	EXPECT_STREQ(Counted.f_GetStr(), "abcd");
	std::string Expected = "abcd";
	for (int i = 0; i < 6; ++i)
	{
		Counted.f_AddStr(Counted.f_GetStr());
		Expected += Expected;
	}
	EXPECT_EQ(std::string(Counted.f_GetStr()), Expected);
	Counted.f_AddStr(Counted.f_GetStr() + 1, 3);
	Expected += Expected.substr(1, 3);
	EXPECT_EQ(std::string(Counted.f_GetStr()), Expected);
	Counted = Counted.f_GetStr() + 2;
	EXPECT_EQ(std::string(Counted.f_GetStr()), Expected.substr(2));

	CWStr WideSelf(L"0123456789");
	WideSelf = WideSelf.f_GetStr();
	EXPECT_TRUE(WideSelf == L"0123456789");

	// Every count from 1 to 20 units, across the short copies of 1-3, 4-7 and 8-16 bytes and the long one, in both
	// widths: exactly the counted units arrive, and nothing after them.
	char const *pSource = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
	wchar_t const *pWideSource = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
	for (mint Count = 1; Count <= 20; ++Count)
	{
		CStr Narrow("ab");
		Narrow.f_AddStr(pSource, Count);
		EXPECT_EQ(std::string(Narrow.f_GetStr()), "ab" + std::string(pSource, size_t(Count))) << Count;
		CWStr WideCounted(L"ab");
		WideCounted.f_AddStr(pWideSource, Count);
		EXPECT_TRUE(WideCounted == (L"ab" + std::wstring(pWideSource, size_t(Count))).c_str()) << Count;
	}
}

TEST(Str, FailedAllocationLeavesAValidTerminatedText)
{
	CLiveBlocks Live;
	// A shared string whose private copy cannot be made keeps sharing its old text.
	CStr Original("old text");
	CStr Sharer(Original);
	NMem::fg_FailAllocationAfter(0);
	EXPECT_THROW(Sharer.f_AddStr("more"), NException::CExceptionMemory);
	NMem::fg_FailAllocationAfter(-1);
	EXPECT_STREQ(Sharer.f_GetStr(), "old text");
	EXPECT_EQ(Sharer.f_GetRefCount(), 2);

	// A write in several steps that fails in a later step keeps the part written before, with a true length.
	std::string const Long(1000, 'w');
	CStr Private("old text");
	NMem::fg_FailAllocationAfter(0);
	EXPECT_THROW(Private = Long.c_str(), NException::CExceptionMemory);
	NMem::fg_FailAllocationAfter(-1);
	EXPECT_EQ(Private.f_GetLen(), 39);
	EXPECT_EQ(std::string(Private.f_GetStr()), Long.substr(0, 39));
	CStr Copy(Private);
	EXPECT_TRUE(Copy == Private);

	// Failing to create a first block leaves the string empty.
	CStr Empty;
	NMem::fg_FailAllocationAfter(0);
	EXPECT_THROW(Empty = "text", NException::CExceptionMemory);
	NMem::fg_FailAllocationAfter(-1);
	EXPECT_EQ(Empty.f_GetCapacity(), 0);
	EXPECT_EQ(Live.f_Tracked(), 2);
}
