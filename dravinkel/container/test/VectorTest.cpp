/*
 * Tests TCVector's capacity policy, exact sizing, bounds and size-limit errors, element lifetime
 * order and behaviour when allocation fails, plus a check of fg_MemClear. Appends and removals
 * follow a doubling rule: the target block is the smallest power of two from 16 up that holds the
 * length, and a block is kept while its capacity lies between that target and twice it. f_SetLen
 * by default sizes the block exactly, and every tested way of reaching length zero frees it.
 * CLogged writes copies, moves and destructions into a shared CLog, optionally with the vector's
 * length at each destruction, which pins down the order of these steps. CAllocator_Recording
 * captures requested sizes and sets the alignment to probe the size-limit arithmetic, and NMem's
 * live block count shows that nothing leaks.
 */
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/MemClear.h"
#include "dravinkel/string/source/Str.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace NDvk;
using NContainer::TCVector;

namespace
{
	using CStrVector = TCVector<NStr::CStr>;
	using CByteVector = TCVector<unsigned char>;
	using CU32Vector = TCVector<unsigned long>;
	using CU64Vector = TCVector<unsigned long long>;

	// For example, 'M' and 3 give "M3", and a moved-from element with id -1 logs its destruction
	// as "D-1".
	std::string fg_Event(char _Kind, int _Id)
	{
		std::string Event(1, _Kind);
		Event += std::to_string(_Id);
		return Event;
	}

	// Elements that log their moves and destructions, with the vector's length as a destructor sees it.
	struct CLogged;
	struct CLog
	{
		std::vector<std::string> m_Events;
		// When set, destructors append "@" and this vector's current length, showing how far the
		// vector has shrunk when each element dies.
		TCVector<CLogged> const *m_pVector = nullptr;
	};

	struct CLogged
	{
		// Leaves m_pLog null, so such an element's destructor logs nothing.
		CLogged() = default;
		CLogged(CLog *_pLog, int _Id)
			: m_pLog(_pLog)
			, m_Id(_Id)
		{
		}
		CLogged(CLogged const &_Other)
			: m_pLog(_Other.m_pLog)
			, m_Id(_Other.m_Id)
		{
			m_pLog->m_Events.push_back(fg_Event('C', m_Id));
		}
		// Sets the source's id to -1 so its later destruction logs as "D-1", which tells
		// moved-from husks apart from live elements.
		CLogged(CLogged &&_Other) noexcept
			: m_pLog(_Other.m_pLog)
			, m_Id(_Other.m_Id)
		{
			_Other.m_Id = -1;
			m_pLog->m_Events.push_back(fg_Event('M', m_Id));
		}
		~CLogged()
		{
			if (!m_pLog)
				return;
			std::string Event = fg_Event('D', m_Id);
			if (m_pLog->m_pVector)
				Event += "@" + std::to_string(m_pLog->m_pVector->f_GetLen());
			m_pLog->m_Events.push_back(Event);
		}
		CLog *m_pLog = nullptr;
		// -2 marks a default-constructed element, distinct from the -1 that marks a moved-from
		// one.
		int m_Id = -2;
	};

	// Records the sizes asked of it; hands out nothing above a limit (the vector then reports out of memory).
	struct CAllocator_Recording
	{
		// Each request is recorded before the size limit is tested, so refused sizes appear in
		// ms_Requests as well. Anything above 1 MiB returns null.
		static void *fs_Alloc(umint &o_Size)
		{
			ms_Requests.push_back(o_Size);
			if (o_Size > 1024 * 1024)
				return nullptr;
			return NMem::fg_Alloc(o_Size);
		}
		static void fs_Free(void *_pBlock)
		{
			NMem::fg_Free(_pBlock);
		}
		static umint fs_GetAlignment()
		{
			return ms_Alignment;
		}
		static inline std::vector<umint> ms_Requests;
		// 1 means no rounding; SizeLimitBoundary sets it to 16 briefly and then restores it.
		static inline umint ms_Alignment = 1;
	};

	std::vector<std::string> fg_Texts(CStrVector const &_Vector)
	{
		std::vector<std::string> Texts;
		for (auto &Str : _Vector)
			Texts.push_back(Str.f_GetStr());
		return Texts;
	}

	// A node that holds its children by value: the element type is incomplete where the vector is declared.
	struct CNode
	{
		TCVector<CNode> m_Children;
		int m_Value = 0;
	};

	// This is the shared end of the vector's full type name as exceptions record it: the
	// bounds-check, data and GrowDouble<16,1> arguments, then the scope separator. It is
	// substituted at the %s in each expected function name.
	constexpr char const *gc_VectorTail =
		",class NDvk::NContainer::CVectorBoundsCheckDefault,class NDvk::NContainer::CVectorData"
		",class NDvk::NContainer::TCVectorStaticData_GrowDouble<16,1> >::"
	;
}

// Gives NDvk::TCTypeName a name for each local type that is used as an element or allocator type.
template <> struct NDvk::TCTypeName<CNode> : NDvk::TCTypeNameDef<"struct CNode"> {};
template <> struct NDvk::TCTypeName<CLogged> : NDvk::TCTypeNameDef<"struct CLogged"> {};
template <> struct NDvk::TCTypeName<CAllocator_Recording> : NDvk::TCTypeNameDef<"struct CAllocator_Recording"> {};

TEST(Vector, DoublingCapacities)
{
	CU32Vector Vector;
	EXPECT_EQ(Vector.f_GetArray(), nullptr);
	EXPECT_EQ(Vector.f_GetCapacity(), 0);
	for (mint i = 1; i <= 100; ++i)
	{
		Vector.f_Insert(static_cast<unsigned long>(i));
		// For example, the 17th append moves to a block of 32 and the 65th to one of 128.
		mint Expected = i <= 16 ? 16 : i <= 32 ? 32 : i <= 64 ? 64 : 128;
		ASSERT_EQ(Vector.f_GetCapacity(), Expected) << "after " << i << " appends";
	}
	for (mint i = 0; i < 100; ++i)
		ASSERT_EQ(Vector[i], static_cast<unsigned long>(i + 1));
}

// Appends onto blocks that were not grown by appends (a capacity of 32 mostly empty, capacities left by the exact
// policy, powers of two below 16) follow the doubling rule like any other: the block stays exactly when
// p(n) <= capacity <= 2 p(n) for the new length n, else a block of p(n) takes over.
TEST(Vector, AppendsOntoEveryKindOfBlockFollowTheDoublingRule)
{
	// p(n) doubles from 16 until the length fits, so 17 gives 32 and 48 gives 64.
	auto fTarget = [](umint _Length) -> umint
		{
			umint Target = 16;
			while (Target < _Length)
				Target *= 2;
			return Target;
		}
	;
	struct CCase
	{
		char const *m_pName;
		mint m_SetLen; // exact length first (0: start from 17 appends)
		mint m_RemoveFirst; // elements then removed from the front
	};
	// Each case leaves a block that appends did not make. "exact 48 holding 20" has target 32 and
	// 48 <= 64, so its next append keeps the block. "exact 8" is below the target 16, so its first
	// append moves to a block of 16.
	CCase const Cases[] = {
		{"capacity 32 holding 1", 0, 16},
		{"exact 48 holding 20", 48, 28},
		{"exact 100 holding 60", 100, 40},
		{"exact 8", 8, 0},
		{"exact 16 holding 9", 16, 7},
		{"exact 64 holding 33", 64, 31},
		{"exact 5", 5, 0},
	};
	for (auto const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		CU64Vector Vector;
		if (Case.m_SetLen)
		{
			Vector.f_SetLen(Case.m_SetLen);
			for (mint i = 0; i < Case.m_SetLen; ++i)
				Vector[i] = umint(i);
		}
		else
		{
			for (umint i = 0; i < 17; ++i)
				Vector.f_Insert(i);
		}
		if (Case.m_RemoveFirst)
			Vector.f_Remove(0, Case.m_RemoveFirst);
		// This snapshot of the survivors lets the final check confirm that contents pass intact
		// through every relocation.
		std::vector<unsigned long long> Expected(Vector.begin(), Vector.end());
		for (umint Step = 0; Step < 80; ++Step)
		{
			umint Capacity = umint(Vector.f_GetCapacity());
			unsigned long long *pBlock = Vector.f_GetArray();
			umint Length = umint(Vector.f_GetLen()) + 1;
			umint Target = fTarget(Length);
			// The prediction uses the capacity before the append and the length after it.
			bool bKeeps = Target <= Capacity && Capacity <= 2 * Target;
			Vector.f_Insert(1000 + Step);
			Expected.push_back(1000 + Step);
			ASSERT_EQ(umint(Vector.f_GetCapacity()), bKeeps ? Capacity : Target) << "append to length " << Length;
			// Block identity is checked as well as capacity, so reallocating to a block of the
			// same size also counts as a failure.
			ASSERT_EQ(Vector.f_GetArray() == pBlock, bKeeps) << "append to length " << Length;
		}
		EXPECT_THAT(std::vector<unsigned long long>(Vector.begin(), Vector.end()), testing::ElementsAreArray(Expected));
	}
}

// The quick room test of an append never lets through an append that the doubling policy would move, and for a
// doubled block (a power of two of at least 16) holding at least a quarter of it, it lets through every one that
// stays.
TEST(Vector, AppendQuickTestAgreesWithTheDoublingPolicy)
{
	using CGrow = NContainer::TCVectorStaticData_GrowDouble<16, 1>;
	// Doubled blocks are mixed with other sizes and with edges such as 0, 1, 15 and 17.
	umint const Capacities[] = {0, 1, 8, 15, 16, 17, 24, 31, 32, 33, 48, 63, 64, 65, 100, 128, 256, 1024, 4096};
	for (umint Capacity : Capacities)
	{
		// n & (n - 1) is zero only for powers of two and for zero, and the >= 16 test excludes
		// zero.
		bool bDoubled = Capacity >= 16 && (Capacity & (Capacity - 1)) == 0;
		for (umint Length = 0; Length <= Capacity + 2; ++Length)
		{
			// Keeping needs free room (Length < Capacity) and a policy that keeps the block for
			// the new length Length + 1.
			bool bKept = Length < Capacity && CGrow::fs_KeepsBlock(Capacity, Length + 1);
			bool bQuick = CGrow::fs_AppendFitsBlock(Capacity, Length);
			// The quick test may refuse appends that would stay, but it must never pass one that
			// would move.
			if (bQuick)
			{
				EXPECT_TRUE(bKept) << "capacity " << Capacity << " length " << Length;
			}
			// Blocks that are not doubled always take the slow path. Doubled ones must agree
			// exactly once the length reaches a quarter of the capacity: for capacity 64 that is
			// from length 16, where the new length 17 has target 32 and 64 <= 64.
			if (!bDoubled)
				EXPECT_FALSE(bQuick) << "capacity " << Capacity << " length " << Length;
			else if (Length >= Capacity / 4)
				EXPECT_EQ(bQuick, bKept) << "capacity " << Capacity << " length " << Length;
		}
	}
	// Lengths near the top of the range wrap in neither bound.
	umint const Top = umint(1) << 63;
	EXPECT_TRUE(CGrow::fs_AppendFitsBlock(Top, Top - 1));
	EXPECT_FALSE(CGrow::fs_AppendFitsBlock(Top, Top));
	EXPECT_FALSE(CGrow::fs_AppendFitsBlock(Top, ~umint(0)));
	// The new length Top / 4 has target Top / 4, and Top is more than twice that, so the block
	// would move.
	EXPECT_FALSE(CGrow::fs_AppendFitsBlock(Top, Top / 4 - 1));
}

TEST(Vector, RemoveKeepsBlockWithinTwiceTheTarget)
{
	CU32Vector Vector;
	for (unsigned long i = 0; i < 64; ++i)
		Vector.f_Insert(i);
	// Sixty-four appends exactly fill the block of 64.
	ASSERT_EQ(Vector.f_GetCapacity(), 64);
	unsigned long *pBlock = Vector.f_GetArray();

	// 17 left: target 32, 64 <= 2 * 32, the block stays.
	Vector.f_Remove(10, 47);
	EXPECT_EQ(Vector.f_GetLen(), 17);
	EXPECT_EQ(Vector.f_GetCapacity(), 64);
	EXPECT_EQ(Vector.f_GetArray(), pBlock);
	std::vector<unsigned long> Expected;
	for (unsigned long i = 0; i < 10; ++i)
		Expected.push_back(i);
	for (unsigned long i = 57; i < 64; ++i)
		Expected.push_back(i);
	// Removal closes the gap, leaving 0 through 9 followed by 57 through 63.
	EXPECT_THAT(std::vector<unsigned long>(Vector.begin(), Vector.end()), testing::ElementsAreArray(Expected));

	// 16 left: target 16, 64 > 2 * 16, a block of 16.
	Vector.f_Remove(0, 1);
	Expected.erase(Expected.begin());
	EXPECT_EQ(Vector.f_GetCapacity(), 16);
	EXPECT_THAT(std::vector<unsigned long>(Vector.begin(), Vector.end()), testing::ElementsAreArray(Expected));

	// A capacity of 32 is never given back.
	CU32Vector Small;
	for (unsigned long i = 0; i < 17; ++i)
		Small.f_Insert(i);
	// One element is left, with target 16, and 32 <= 2 * 16, so the doubling rule still keeps the
	// block.
	Small.f_Remove(0, 16);
	EXPECT_EQ(Small.f_GetCapacity(), 32);
	// The surviving element is the last one appended.
	EXPECT_EQ(Small[0], 16u);
}

TEST(Vector, SetLenIsExact)
{
	// The live block count shows whether the vector's own allocations are freed.
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	CU64Vector Vector;
	// Unlike appends, which start at 16, f_SetLen sizes the block to exactly the length asked.
	Vector.f_SetLen(5);
	EXPECT_EQ(Vector.f_GetCapacity(), 5);
	for (mint i = 0; i < 5; ++i)
		Vector[i] = i * 3;
	unsigned long long *pBlock = Vector.f_GetArray();
	mint LiveWithBlock = NMem::fg_GetLiveBlockCount();
	// Setting the same length neither reallocates nor allocates another block.
	Vector.f_SetLen(5);
	EXPECT_EQ(Vector.f_GetArray(), pBlock);
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveWithBlock);

	Vector.f_SetLen(6);
	EXPECT_EQ(Vector.f_GetCapacity(), 6);
	Vector.f_SetLen(20);
	EXPECT_EQ(Vector.f_GetCapacity(), 20);
	// An exact shrink keeps the leading elements, so Vector[2] is still 2 * 3 = 6.
	Vector.f_SetLen(3);
	EXPECT_EQ(Vector.f_GetCapacity(), 3);
	EXPECT_EQ(Vector[0], 0u);
	EXPECT_EQ(Vector[2], 6u);
	Vector.f_SetLen(0);
	EXPECT_EQ(Vector.f_GetArray(), nullptr);
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
}

TEST(Vector, EveryWayToLengthZeroFreesTheBlock)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	// Each operation reaches length zero through a different member.
	std::function<void (CStrVector &)> Operations[] =
		{
			[](CStrVector &_Vector) { _Vector.f_SetLen(0); }
			, [](CStrVector &_Vector) { _Vector.fp_MakeRoom(0); }
			, [](CStrVector &_Vector) { _Vector.fp_MakeNewRoom(0); }
			, [](CStrVector &_Vector) { _Vector.f_Remove(0, _Vector.f_GetLen()); }
			, [](CStrVector &_Vector) { _Vector.f_Clear(); }
		}
	;
	for (auto &fOperation : Operations)
	{
		CStrVector Vector;
		Vector.f_Insert(NStr::CStr("a"));
		Vector.f_Insert(NStr::CStr("b"));
		fOperation(Vector);
		EXPECT_EQ(Vector.f_GetArray(), nullptr);
		EXPECT_EQ(Vector.f_GetLen(), 0);
		EXPECT_TRUE(Vector.f_IsEmpty());
		EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
	}
}

TEST(Vector, StringSlotsAreEmptyAndDroppedOnesReleased)
{
	NStr::CStr Shared("shared");
	CStrVector Vector;
	for (int i = 0; i < 3; ++i)
		Vector.f_Insert(Shared);
	// Shared plus three copies make a count of 4.
	EXPECT_EQ(Shared.f_GetRefCount(), 4);
	// Shrinking to one element destroys two copies, leaving 2.
	Vector.f_SetLen(1);
	EXPECT_EQ(Shared.f_GetRefCount(), 2);
	// The new slots are empty strings rather than copies, so the count stays at 2.
	Vector.f_SetLen(4);
	EXPECT_EQ(Shared.f_GetRefCount(), 2);
	EXPECT_THAT(fg_Texts(Vector), testing::ElementsAre("shared", "", "", ""));
	// An empty slot still yields a zero-terminated text.
	EXPECT_EQ(Vector[3].f_GetStr()[0], 0);

	// Relocation moves the strings: growing touches no reference count.
	for (int i = 0; i < 40; ++i)
		Vector.f_Insert(Shared);
	// Shared, slot 0 and the 40 new copies make 42, although the block grew from 4 to 64 along the
	// way.
	EXPECT_EQ(Shared.f_GetRefCount(), 42);
	Vector.f_Clear();
	// f_Clear releases every copy, leaving Shared as the sole owner.
	EXPECT_EQ(Shared.f_GetRefCount(), 1);
}

TEST(Vector, OutsideIndexFailsAndChangesNothing)
{
	CU32Vector Vector;
	for (unsigned long i = 0; i < 5; ++i)
		Vector.f_Insert(i);
	CU32Vector Empty;
	// Each operation reaches outside the range, uses a negative index or count, or works on an
	// empty vector.
	std::function<void ()> Operations[] =
		{
			[&] { (void)Vector[5]; }
			, [&] { (void)Vector[-1]; }
			, [&] { (void)std::as_const(Vector)[5]; }
			, [&] { Vector.f_Remove(4, 2); }
			, [&] { Vector.f_Remove(5, 1); }
			, [&] { Vector.f_Remove(-1, 1); }
			, [&] { Vector.f_Remove(2, -1); }
			, [&] { Empty.f_PopFirst(); }
			, [&] { Empty.f_Remove(0, 1); }
		}
	;
	for (auto &fOperation : Operations)
	{
		// Every operation must throw the bound-check exception; returning normally means the check
		// is missing.
		try
		{
			fOperation();
			ADD_FAILURE() << "no bound check";
		}
		catch (NContainer::CExceptionListBoundCheck const &_Exception)
		{
			EXPECT_STREQ(_Exception.m_pTypeName, "CExceptionListBoundCheck");
			EXPECT_STREQ(_Exception.m_Message, "Tried to access element outside list");
			EXPECT_STREQ(_Exception.m_pFunction, "NDvk::NContainer::CVectorBoundsCheck::fs_CheckBounds");
			EXPECT_STREQ(_Exception.m_pFile, "dravinkel/container/source/dravinkel_container_vector");
			// Unlike the size-limit errors below, bound-check failures capture a call stack.
			EXPECT_NE(_Exception.m_pCallStack, nullptr);
		}
		// A rejected operation leaves the contents untouched, and the empty vector still has no
		// block.
		EXPECT_THAT(std::vector<unsigned long>(Vector.begin(), Vector.end()), testing::ElementsAre(0, 1, 2, 3, 4));
		EXPECT_EQ(Empty.f_GetArray(), nullptr);
	}
	// The bound-check exception can also be caught as CExceptionList and as
	// NException::CException.
	EXPECT_THROW((void)Vector[7], NContainer::CExceptionList);
	EXPECT_THROW((void)Vector[7], NException::CException);
}

TEST(Vector, SizeLimitFailsWithTheMembersFullName)
{
	struct CCase
	{
		char const *m_pFunction;
		std::function<void ()> m_fOperation;
	};
	// Each vector holds one known element, so its state can be checked after each failure.
	CU64Vector U64;
	U64.f_Insert(7ull);
	CByteVector Bytes;
	Bytes.f_Insert(9);
	// The non-tracked heap allocator shows up in the expected type name in place of
	// CAllocator_Heap.
	TCVector<NStr::CStr *, NMem::CAllocator_NonTrackedHeap> Pointers;
	// For example, 2^61 eight-byte elements need 2^64 bytes. Negative lengths such as -1 and -2
	// are rejected by the same size check.
	CCase Cases[] =
		{
			{
				"NDvk::NContainer::TCVector<unsigned __int64,class NDvk::NMem::CAllocator_Heap%sf_SetLen"
				, [&] { U64.f_SetLen(mint(1) << 61); }
			}
			, {"NDvk::NContainer::TCVector<unsigned __int64,class NDvk::NMem::CAllocator_Heap%sfp_MakeRoom", [&] { U64.fp_MakeRoom(mint(1) << 61); }}
			, {"NDvk::NContainer::TCVector<unsigned char,class NDvk::NMem::CAllocator_Heap%sf_SetLen", [&] { Bytes.f_SetLen(-1); }}
			, {"NDvk::NContainer::TCVector<unsigned char,class NDvk::NMem::CAllocator_Heap%sf_SetLen", [&] { Bytes.f_SetLen(-2, false); }}
			, {"NDvk::NContainer::TCVector<unsigned char,class NDvk::NMem::CAllocator_Heap%sf_Grow", [&] { Bytes.f_Grow(-2); }}
			, {"NDvk::NContainer::TCVector<unsigned char,class NDvk::NMem::CAllocator_Heap%sfp_MakeNewRoom", [&] { Bytes.fp_MakeNewRoom(-2); }}
			, {"NDvk::NContainer::TCVector<unsigned char,class NDvk::NMem::CAllocator_Heap%sfp_MakeRoomBegin", [&] { Bytes.fp_MakeRoomBegin(-3); }}
			, {
				"NDvk::NContainer::TCVector<class NDvk::NStr::TCStr<class NDvk::NStr::CStrTraits_CStr> *"
				",class NDvk::NMem::CAllocator_NonTrackedHeap%sf_SetLen"
				, [&] { Pointers.f_SetLen(mint(1) << 62); }
			}
		}
	;
	for (auto &Case : Cases)
	{
		char Expected[512];
		// The expected name is the case's format string with gc_VectorTail substituted at %s.
		std::snprintf(Expected, sizeof(Expected), Case.m_pFunction, gc_VectorTail);
		SCOPED_TRACE(Expected);
		try
		{
			Case.m_fOperation();
			ADD_FAILURE() << "no size check";
		}
		catch (NException::CExceptionMemory const &_Exception)
		{
			EXPECT_STREQ(_Exception.m_pTypeName, "CExceptionMemory");
			EXPECT_STREQ(_Exception.m_Message, "Out of memory trying to allocate objects in vector");
			EXPECT_STREQ(_Exception.m_pFunction, Expected);
			EXPECT_STREQ(_Exception.m_pFile, "dravinkel/container/source/dravinkel_container_vector");
			// Size-limit failures carry no call stack of either kind and no message pointer.
			EXPECT_EQ(_Exception.m_pCallStack, nullptr);
			EXPECT_EQ(_Exception.m_pCallStackNonTracked, nullptr);
			EXPECT_EQ(_Exception.m_pMessage, nullptr);
		}
		// After each failed size check, every vector still has its single original element, or
		// still no block at all.
		ASSERT_EQ(U64.f_GetLen(), 1);
		EXPECT_EQ(U64[0], 7u);
		ASSERT_EQ(Bytes.f_GetLen(), 1);
		EXPECT_EQ(Bytes[0], 9);
		EXPECT_EQ(Pointers.f_GetArray(), nullptr);
	}
}

// The limit is capacity * element size below 2^64 - 1 - header, rounded down to the allocator's alignment unit.
TEST(Vector, SizeLimitBoundary)
{
	using CVector = TCVector<unsigned long, CAllocator_Recording>;
	CAllocator_Recording::ms_Requests.clear();
	CVector Vector;
	EXPECT_THROW(Vector.f_SetLen(0x3ffffffffffffffbll), NException::CExceptionMemory);
	// The first length is refused before the allocator is called, so no request is recorded.
	EXPECT_TRUE(CAllocator_Recording::ms_Requests.empty());
	// One less passes the check and reaches the allocator, which has nothing that large.
	EXPECT_THROW(Vector.f_SetLen(0x3ffffffffffffffall), NException::CExceptionMemory);
	// The recorded request is a 16-byte header plus 4 bytes per element.
	EXPECT_THAT(CAllocator_Recording::ms_Requests, testing::ElementsAre(16 + 4 * umint(0x3ffffffffffffffall)));

	// Block sizes are rounded up to the alignment unit.
	CAllocator_Recording::ms_Requests.clear();
	CAllocator_Recording::ms_Alignment = 16;
	Vector.f_SetLen(3);
	CAllocator_Recording::ms_Alignment = 1;
	// The header of 16 plus 3 * 4 = 28 bytes rounds up to 32 under an alignment of 16, while the
	// capacity stays exact at 3.
	EXPECT_THAT(CAllocator_Recording::ms_Requests, testing::ElementsAre(32));
	EXPECT_EQ(Vector.f_GetCapacity(), 3);

	// Eight-byte elements.
	EXPECT_THROW(CU64Vector().f_SetLen(0x1ffffffffffffffdll), NException::CExceptionMemory);
}

TEST(Vector, RelocationMovesInOrderThenDestroysOldInOrder)
{
	CLog Log;
	TCVector<CLogged> Vector;
	for (int i = 0; i < 16; ++i)
		Vector.f_Insert(CLogged(&Log, i));
	// The log is cleared so that only the events of the relocation are compared.
	Log.m_Events.clear();

	// The 17th element: built in the new block first, then the old elements move over in index order, then the
	// moved-from ones are destroyed in index order.
	Vector.f_Insert(CLogged(&Log, 16));
	std::vector<std::string> Expected = {"M16"};
	for (int i = 0; i < 16; ++i)
		Expected.push_back(fg_Event('M', i));
	for (int i = 0; i < 16; ++i)
		Expected.push_back("D-1");
	// This last "D-1" is the temporary argument, which was moved from when element 16 was built.
	Expected.push_back("D-1");
	EXPECT_THAT(Log.m_Events, testing::ElementsAreArray(Expected));

	// Exact shrink: the kept elements move, then every old element is destroyed in index order.
	Log.m_Events.clear();
	// An exact shrink to 2 moves into a new block of 2.
	Vector.f_SetLen(2);
	Expected = {"M0", "M1", "D-1", "D-1"};
	for (int i = 2; i < 17; ++i)
		Expected.push_back(fg_Event('D', i));
	EXPECT_THAT(Log.m_Events, testing::ElementsAreArray(Expected));
	EXPECT_EQ(Vector.f_GetCapacity(), 2);
}

TEST(Vector, DestructionGoesLastToFirstAndSeesOwnIndex)
{
	CLog Log;
	{
		TCVector<CLogged> Vector;
		for (int i = 0; i < 4; ++i)
			Vector.f_Insert(CLogged(&Log, i));
		Log.m_Events.clear();
		// The pointer is set only after filling, so only the destruction events carry lengths.
		Log.m_pVector = &Vector;
	}
	// Each destructor sees the length already lowered to its own index; for example, element 3 of
	// 4 dies while the length reads 3.
	EXPECT_THAT(Log.m_Events, testing::ElementsAre("D3@3", "D2@2", "D1@1", "D0@0"));

	TCVector<CLogged> Vector;
	for (int i = 0; i < 3; ++i)
		Vector.f_Insert(CLogged(&Log, i));
	Log.m_Events.clear();
	Log.m_pVector = &Vector;
	Vector.f_Clear();
	Log.m_pVector = nullptr;
	EXPECT_THAT(Log.m_Events, testing::ElementsAre("D2@2", "D1@1", "D0@0"));
	EXPECT_EQ(Vector.f_GetArray(), nullptr);
}

// Appending an element of the vector itself while the block grows reads the element before it moves.
TEST(Vector, InsertOwnElementWhileGrowing)
{
	CStrVector Vector;
	for (int i = 0; i < 16; ++i)
		Vector.f_Insert(NStr::CStr(std::to_string(i).c_str()));
	// Vector[3] refers into the block that this append replaces, so the argument must be read
	// before the old elements move and are destroyed.
	Vector.f_Insert(Vector[3]);
	EXPECT_EQ(Vector.f_GetCapacity(), 32);
	EXPECT_STREQ(Vector[16].f_GetStr(), "3");
	EXPECT_STREQ(Vector[3].f_GetStr(), "3");
	// The original and the new copy share one string, so its count is 2.
	EXPECT_EQ(Vector[3].f_GetRefCount(), 2);

	for (int i = 17; i < 32; ++i)
		Vector.f_Insert(NStr::CStr("x"));
	// At length 32 the block is full, so this append grows it to 64 while the argument is being
	// moved out of the old block; the source is left empty.
	Vector.f_Insert(std::move(Vector[5]));
	EXPECT_STREQ(Vector[32].f_GetStr(), "5");
	EXPECT_STREQ(Vector[5].f_GetStr(), "");
}

TEST(Vector, MakeRoomBegin)
{
	CU32Vector Numbers;
	for (unsigned long i = 1; i <= 3; ++i)
		Numbers.f_Insert(i);
	unsigned long *pBlock = Numbers.f_GetArray();
	// Five elements fit the block of 16, so the room opens in place at the block's start.
	unsigned long *pElements = Numbers.fp_MakeRoomBegin(2);
	EXPECT_EQ(pElements, pBlock);
	pElements[0] = 10;
	pElements[1] = 11;
	EXPECT_THAT(std::vector<unsigned long>(Numbers.begin(), Numbers.end()), testing::ElementsAre(10, 11, 1, 2, 3));

	CStrVector Texts;
	for (int i = 0; i < 14; ++i)
		Texts.f_Insert(NStr::CStr(std::to_string(i).c_str()));
	// The caller constructs the new front slots, as is done here with placement new.
	NStr::CStr *pTexts = Texts.fp_MakeRoomBegin(1);
	::new(pTexts) NStr::CStr("a");
	// Fifteen elements still fit the block of 16.
	EXPECT_EQ(Texts.f_GetCapacity(), 16);
	pTexts = Texts.fp_MakeRoomBegin(3);
	// Eighteen elements need a block of 32.
	EXPECT_EQ(Texts.f_GetCapacity(), 32);
	for (int i = 0; i < 3; ++i)
		::new(pTexts + i) NStr::CStr(std::string(1, char('x' + i)).c_str());
	std::vector<std::string> Expected = {"x", "y", "z", "a"};
	for (int i = 0; i < 14; ++i)
		Expected.push_back(std::to_string(i));
	EXPECT_THAT(fg_Texts(Texts), testing::ElementsAreArray(Expected));
}

TEST(Vector, MakeRoomAndMakeNewRoom)
{
	CLog Log;
	TCVector<CLogged> Vector;
	CLogged *pElements = Vector.fp_MakeRoom(2);
	::new(pElements) CLogged(&Log, 0);
	::new(pElements + 1) CLogged(&Log, 1);
	// Growing from 2 to 3 elements keeps elements 0 and 1 in place, so no move is logged; only
	// slot 2 is constructed here.
	pElements = Vector.fp_MakeRoom(3);
	::new(pElements + 2) CLogged(&Log, 2);
	EXPECT_EQ(Vector.f_GetLen(), 3);
	EXPECT_TRUE(Log.m_Events.empty());

	// All old elements go, also when the block stays.
	pElements = Vector.fp_MakeNewRoom(2);
	// Length 2 keeps the block of 16.
	EXPECT_EQ(Vector.f_GetCapacity(), 16);
	// The old elements are destroyed from last to first.
	EXPECT_THAT(Log.m_Events, testing::ElementsAre("D2", "D1", "D0"));
	::new(pElements) CLogged(&Log, 5);
	::new(pElements + 1) CLogged(&Log, 6);
	EXPECT_EQ(Vector[1].m_Id, 6);
}

TEST(Vector, ByteGrowAndDoublingSetLen)
{
	CByteVector Bytes;
	// f_Grow returns the new length, which fills the whole doubled block. Even 0 on an empty
	// vector gives 16, and 20 gives 32. Asking for less than the length keeps both the length and
	// the block.
	EXPECT_EQ(Bytes.f_Grow(0), 16);
	EXPECT_EQ(Bytes.f_GetLen(), 16);
	for (int i = 0; i < 16; ++i)
		Bytes[i] = static_cast<unsigned char>(i);
	EXPECT_EQ(Bytes.f_Grow(20), 32);
	EXPECT_EQ(Bytes.f_GetLen(), 32);
	for (int i = 0; i < 16; ++i)
		ASSERT_EQ(Bytes[i], i);
	unsigned char *pBlock = Bytes.f_GetArray();
	EXPECT_EQ(Bytes.f_Grow(5), 32);
	EXPECT_EQ(Bytes.f_GetArray(), pBlock);
	EXPECT_EQ(Bytes.f_Grow(100), 128);

	CByteVector Buffer;
	// With false, f_SetLen follows the doubling rule, so 20 takes a block of 32 and 4116 takes one
	// of 8192.
	Buffer.f_SetLen(20, false);
	EXPECT_EQ(Buffer.f_GetCapacity(), 32);
	std::memset(Buffer.f_GetArray(), 0xAB, 20);
	Buffer.f_SetLen(16, false);
	EXPECT_EQ(Buffer.f_GetCapacity(), 32);
	Buffer.f_SetLen(4096 + 20, false);
	EXPECT_EQ(Buffer.f_GetCapacity(), 8192);
	EXPECT_EQ(Buffer.f_GetLen(), 4116);
	// Only the first 16 bytes are known, because the shrink to 16 dropped the rest.
	for (int i = 0; i < 16; ++i)
		ASSERT_EQ(Buffer[i], 0xAB);
	Buffer.f_SetLen(5, true);
	// With true, sizing is exact again.
	EXPECT_EQ(Buffer.f_GetCapacity(), 5);
	Buffer.f_SetLen(0, false);
	EXPECT_EQ(Buffer.f_GetArray(), nullptr);
}

TEST(Vector, CopiesAreDeepMovesHandOver)
{
	TCVector<CByteVector> Nested;
	Nested.f_Insert(CByteVector());
	Nested[0].f_Insert(1);
	Nested[0].f_Insert(2);
	TCVector<CByteVector> Copy(Nested);
	// A copy is deep, so each nested vector gets its own block.
	EXPECT_NE(Copy[0].f_GetArray(), Nested[0].f_GetArray());
	Copy[0][0] = 7;
	EXPECT_EQ(Nested[0][0], 1);

	// A byte vector assigned to itself is unchanged.
	CByteVector &Bytes = Nested[0];
	unsigned char *pBlock = Bytes.f_GetArray();
	Bytes = std::as_const(Bytes);
	EXPECT_EQ(Bytes.f_GetArray(), pBlock);
	EXPECT_EQ(Bytes.f_GetLen(), 2);
	EXPECT_EQ(Bytes[1], 2);

	CByteVector Assigned;
	Assigned = Bytes;
	// The copy of 2 bytes gets a block of 16.
	EXPECT_EQ(Assigned.f_GetCapacity(), 16);
	EXPECT_EQ(Assigned[1], 2);

	CStrVector Texts;
	Texts.f_Insert(NStr::CStr("a"));
	CStrVector Other;
	Other = Texts;
	// Copying shares the string, so its count is 2.
	EXPECT_EQ(Texts[0].f_GetRefCount(), 2);

	CStrVector Moved(std::move(Texts));
	// Moving hands the block over and leaves the source without one.
	EXPECT_EQ(Texts.f_GetArray(), nullptr);
	EXPECT_EQ(Moved[0].f_GetRefCount(), 2);
	Other = std::move(Moved);
	// Move-assigning destroys Other's old element, which held the other reference, so a single
	// owner is left.
	EXPECT_EQ(Other[0].f_GetRefCount(), 1);
	EXPECT_EQ(Moved.f_GetArray(), nullptr);
}

TEST(Vector, FindIndexAndQueue)
{
	CStrVector Texts;
	for (char const *pText : {"a", "b", "", "b"})
		Texts.f_Insert(NStr::CStr(pText));
	// The first of the two matches is returned.
	EXPECT_EQ(Texts.f_FindIndex(NStr::CStr("b")), 1);
	EXPECT_EQ(Texts.f_FindIndex(NStr::CStr()), 2);
	// -1 means not found.
	EXPECT_EQ(Texts.f_FindIndex(NStr::CStr("c")), -1);

	CU32Vector Queue;
	for (unsigned long i = 1; i <= 20; ++i)
		Queue.f_Insert(i);
	for (unsigned long i = 1; i <= 20; ++i)
		ASSERT_EQ(Queue.f_PopFirst(), i);
	// Popping the last element frees the block.
	EXPECT_EQ(Queue.f_GetArray(), nullptr);
	EXPECT_THROW(Queue.f_PopFirst(), NContainer::CExceptionListBoundCheck);
}

TEST(MemClear, ClearsExactlyTheBytesAsked)
{
	for (umint Offset : {0, 3})
	{
		for (umint Size : {0, 1, 7, 8, 13, 24})
		{
			unsigned char Buffer[40];
			std::memset(Buffer, 0xFF, sizeof(Buffer));
			// fg_MemClear returns the pointer it was given. Offset 3 and odd sizes exercise
			// unaligned starts and tails.
			EXPECT_EQ(NMem::fg_MemClear(Buffer + Offset, Size), Buffer + Offset);
			for (umint i = 0; i < sizeof(Buffer); ++i)
				ASSERT_EQ(Buffer[i], (i >= Offset && i < Offset + Size) ? 0 : 0xFF) << Offset << " " << Size << " " << i;
		}
	}
}

// The new block is allocated before anything changes, so a failed allocation leaves the vector as it was.
TEST(Vector, FailedAllocationLeavesVectorUnchanged)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	{
		CStrVector Vector;
		for (int i = 0; i < 16; ++i)
			Vector.f_Insert(NStr::CStr(std::to_string(i).c_str()));
		NStr::CStr Extra("extra");
		std::vector<std::string> Before = fg_Texts(Vector);
		std::function<void ()> Operations[] =
			{
				[&] { Vector.f_Insert(Extra); }
				, [&] { Vector.f_SetLen(20); }
				, [&] { Vector.fp_MakeRoomBegin(1); }
			}
		;
		for (auto &fOperation : Operations)
		{
			// With 0, the next allocation fails; -1 turns the failure off again.
			NMem::fg_FailAllocationAfter(0);
			EXPECT_THROW(fOperation(), NException::CExceptionMemory);
			NMem::fg_FailAllocationAfter(-1);
			EXPECT_EQ(fg_Texts(Vector), Before);
			EXPECT_EQ(Vector.f_GetCapacity(), 16);
			// Extra's count of 1 shows that no copy of it was left behind in the vector.
			EXPECT_EQ(Extra.f_GetRefCount(), 1);
		}

		// Shrinking into a smaller block.
		CU32Vector Numbers;
		for (unsigned long i = 0; i < 64; ++i)
			Numbers.f_Insert(i);
		NMem::fg_FailAllocationAfter(0);
		// Leaving 4 elements would need a block of 16, since 64 > 2 * 16, so the removal must
		// allocate. Failing it removes nothing.
		EXPECT_THROW(Numbers.f_Remove(0, 60), NException::CExceptionMemory);
		NMem::fg_FailAllocationAfter(-1);
		EXPECT_EQ(Numbers.f_GetLen(), 64);
		EXPECT_EQ(Numbers[63], 63u);

		// Taking the first string out of a block that must shrink.
		CStrVector Queue;
		for (int i = 0; i < 33; ++i)
			Queue.f_Insert(NStr::CStr(std::to_string(i).c_str()));
		// Seventeen elements are left, with target 32, and 64 <= 64 keeps the block.
		Queue.f_Remove(17, 16);
		ASSERT_EQ(Queue.f_GetCapacity(), 64);
		NMem::fg_FailAllocationAfter(0);
		// Popping would leave 16 elements with target 16, and 64 > 32, so a new block is needed.
		// When it fails, the front string stays in place.
		EXPECT_THROW(Queue.f_PopFirst(), NException::CExceptionMemory);
		NMem::fg_FailAllocationAfter(-1);
		EXPECT_EQ(Queue.f_GetLen(), 17);
		EXPECT_STREQ(Queue[0].f_GetStr(), "0");
		EXPECT_STREQ(Queue.f_PopFirst().f_GetStr(), "0");
		// The retry succeeds and moves the elements into a block of 16.
		EXPECT_EQ(Queue.f_GetCapacity(), 16);
		EXPECT_STREQ(Queue[0].f_GetStr(), "1");

		// A copy that fails halfway frees what it made.
		TCVector<CByteVector> Nested;
		for (int i = 0; i < 3; ++i)
			Nested.f_Insert(CByteVector()).f_Insert(static_cast<unsigned char>(i));
		mint LiveWithNested = NMem::fg_GetLiveBlockCount();
		// Two allocations go through, so the copy fails partway, after some of its blocks already
		// exist.
		NMem::fg_FailAllocationAfter(2);
		EXPECT_THROW(TCVector<CByteVector> Copy(Nested), NException::CExceptionMemory);
		NMem::fg_FailAllocationAfter(-1);
		EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveWithNested);
		TCVector<CByteVector> Target;
		Target.f_Insert(CByteVector());
		NMem::fg_FailAllocationAfter(1);
		EXPECT_THROW(Target = Nested, NException::CExceptionMemory);
		NMem::fg_FailAllocationAfter(-1);
		// The failed assignment leaves Target with its old single element.
		EXPECT_EQ(Target.f_GetLen(), 1);
	}
	// Once every vector has left scope, the live count is back at its baseline.
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
}

TEST(Vector, NodeHoldingItsChildren)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	{
		CNode Root;
		for (int i = 0; i < 20; ++i)
			Root.m_Children.f_Insert(CNode{{}, i}).m_Children.f_SetLen(i % 3);
		EXPECT_EQ(Root.m_Children[19].m_Value, 19);
		// 19 % 3 = 1.
		EXPECT_EQ(Root.m_Children[19].m_Children.f_GetLen(), 1);
		CNode Copy = Root;
		EXPECT_EQ(Copy.m_Children[5].m_Children.f_GetLen(), 2);

		// Moving a child's children into the parent's place: the source lives inside the vector it replaces.
		Copy.m_Children = std::move(Copy.m_Children[5].m_Children);
		EXPECT_EQ(Copy.m_Children.f_GetLen(), 2);
		Copy.m_Children = Copy.m_Children[0].m_Children;
		// Child 0 here is a default node, so copying its empty children leaves Copy with none.
		EXPECT_EQ(Copy.m_Children.f_GetLen(), 0);
	}
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
}
