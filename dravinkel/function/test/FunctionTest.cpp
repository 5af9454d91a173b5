#include "dravinkel/function/source/Function.h"
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/memory/source/Alloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace NDvk;
using NFunction::TCFunction;

namespace
{
	// Counts constructions and destructions of a callable.
	struct CLifeCount
	{
		mint m_Constructed = 0;
		mint m_Destroyed = 0;
	};

	template <int t_Words>
	struct TCCountedCallable
	{
		explicit TCCountedCallable(CLifeCount *_pCount)
			: m_pCount(_pCount)
		{
			++m_pCount->m_Constructed;
		}
		TCCountedCallable(TCCountedCallable const &_Other)
			: m_pCount(_Other.m_pCount)
		{
			++m_pCount->m_Constructed;
		}
		TCCountedCallable(TCCountedCallable &&_Other) noexcept
			: m_pCount(_Other.m_pCount)
		{
			++m_pCount->m_Constructed;
		}
		~TCCountedCallable()
		{
			++m_pCount->m_Destroyed;
		}
		int operator ()(int _Value) const
		{
			return _Value + t_Words;
		}

		CLifeCount *m_pCount;
		mint m_Padding[t_Words] = {};
	};

	void fg_ExpectEmptyCallException(NException::CExceptionBadFunctionCall const &_Exception)
	{
		EXPECT_STREQ(_Exception.m_pTypeName, "CExceptionBadFunctionCall");
		EXPECT_STREQ(_Exception.m_Message, "Trying to call an empty TCFunction");
		EXPECT_STREQ(_Exception.m_pFunction, "NDvk::NFunction::NPrivate::CNullFunctionImpl::operator ()");
		EXPECT_STREQ(_Exception.m_pFile, "dravinkel/function/source/private/dravinkel_function_function_nullfunction");
		EXPECT_EQ(_Exception.m_Line, 56);
		EXPECT_NE(_Exception.m_pCallStack, nullptr);
	}
}

TEST(Function, EmptyCallThrowsBadFunctionCall)
{
	TCFunction<int (int)> Empty;
	EXPECT_TRUE(Empty.f_IsEmpty());
	EXPECT_FALSE(bool(Empty));
	EXPECT_EQ(Empty.f_GetAlignment(), 1u);
	try
	{
		Empty(1);
		FAIL() << "an empty function object was called";
	}
	catch (NException::CExceptionBadFunctionCall const &_Exception)
	{
		fg_ExpectEmptyCallException(_Exception);
	}

	// Callers catch by base class; a null function pointer gives the empty object too.
	TCFunction<void ()> NullPointer = static_cast<void (*)()>(nullptr);
	EXPECT_TRUE(NullPointer.f_IsEmpty());
	EXPECT_THROW(NullPointer(), NException::CException);
}

TEST(Function, SmallCallableInPlaceLargeOnHeapOnce)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	{
		// Object pointer, counted reference and a data word: three words, in place.
		CLifeCount Count;
		auto pShared = NPtr::fg_MakeShared<NPtr::CSharedBlock>();
		mint LiveWithShared = NMem::fg_GetLiveBlockCount();
		mint Word = 5;
		TCFunction<mint (mint)> Small = [pCount = &Count, pShared, Word](mint _Value) { return _Value + Word + (pCount ? 1 : 0); };
		static_assert(sizeof(NFunction::NPrivate::CFunctionStorage) == 24);
		EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveWithShared);
		EXPECT_EQ(Small(1), 7);
		EXPECT_EQ(Small.f_GetAlignment(), 8u);
		TCFunction<mint (mint)> SmallCopy = Small;
		EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveWithShared);
		EXPECT_EQ(pShared.f_GetReferenceCount(), 3);
		TCFunction<mint (mint)> SmallMoved = std::move(SmallCopy);
		EXPECT_EQ(pShared.f_GetReferenceCount(), 3);
		EXPECT_EQ(SmallMoved(2), 8);

		// Four words do not fit: one block, freed with the function object.
		mint LiveBeforeLarge = NMem::fg_GetLiveBlockCount();
		{
			TCFunction<int (int)> Large = TCCountedCallable<4>(&Count);
			EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBeforeLarge + 1);
			EXPECT_EQ(Large(1), 5);
			TCFunction<int (int)> Moved = std::move(Large);
			EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBeforeLarge + 1);
			EXPECT_EQ(Moved(2), 6);
			TCFunction<int (int)> Copied = Moved;
			EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBeforeLarge + 2);
			EXPECT_EQ(Copied(3), 7);
		}
		EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBeforeLarge);
		EXPECT_EQ(Count.m_Constructed, Count.m_Destroyed);
	}
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
}

TEST(Function, MovedFromHeapCallableThrowsAndDestroysCleanly)
{
	CLifeCount Count;
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	{
		TCFunction<int (int)> Source = TCCountedCallable<6>(&Count);
		TCFunction<int (int)> Target;
		Target = std::move(Source);
		EXPECT_EQ(Target(1), 7);

		// The source keeps its call entry, so it does not read as empty, but it has nothing to call.
		EXPECT_FALSE(Source.f_IsEmpty());
		try
		{
			Source(1);
			FAIL() << "a moved-from function object was called";
		}
		catch (NException::CExceptionBadFunctionCall const &_Exception)
		{
			fg_ExpectEmptyCallException(_Exception);
		}

		// Copies of it have nothing either; assigning a callable makes it usable again.
		TCFunction<int (int)> CopyOfMovedFrom = Source;
		EXPECT_THROW(CopyOfMovedFrom(1), NException::CExceptionBadFunctionCall);
		EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore + 1);
		Source = TCCountedCallable<6>(&Count);
		EXPECT_EQ(Source(0), 6);
	}
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
	EXPECT_EQ(Count.m_Constructed, Count.m_Destroyed);
}

TEST(Function, AssigningEmptyDestroysHeldCallable)
{
	for (bool bOnHeap : {false, true})
	{
		SCOPED_TRACE(bOnHeap ? "heap" : "in place");
		CLifeCount Count;
		mint LiveBefore = NMem::fg_GetLiveBlockCount();
		{
			TCFunction<int (int)> Held;
			if (bOnHeap)
				Held = TCCountedCallable<5>(&Count);
			else
				Held = TCCountedCallable<1>(&Count);
			mint DestroyedBefore = Count.m_Destroyed;
			TCFunction<int (int)> Empty;
			Held = std::move(Empty);
			EXPECT_EQ(Count.m_Destroyed, DestroyedBefore + 1);
			EXPECT_EQ(Count.m_Constructed, Count.m_Destroyed);
			EXPECT_TRUE(Held.f_IsEmpty());
			EXPECT_TRUE(Empty.f_IsEmpty());
			EXPECT_THROW(Held(1), NException::CExceptionBadFunctionCall);

			// Copy assignment of an empty one as well.
			Held = TCCountedCallable<1>(&Count);
			TCFunction<int (int)> const EmptyConst;
			Held = EmptyConst;
			EXPECT_TRUE(Held.f_IsEmpty());
			EXPECT_EQ(Count.m_Constructed, Count.m_Destroyed);
		}
		EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
	}
}

TEST(Function, CallableArgumentsAndResults)
{
	TCFunction<std::string (std::string const &, int &)> Append = [](std::string const &_Text, int &o_Calls) {
		++o_Calls;
		return _Text + "!";
	};
	int Calls = 0;
	EXPECT_EQ(Append("a", Calls), "a!");
	EXPECT_EQ(Calls, 1);

	// A mutable callable keeps its state across calls, also through a const function object.
	TCFunction<int ()> const Counter = [Next = 0]() mutable { return ++Next; };
	EXPECT_EQ(Counter(), 1);
	EXPECT_EQ(Counter(), 2);

	// A stateless callable reports alignment 1.
	TCFunction<int ()> Stateless = [] { return 3; };
	EXPECT_EQ(Stateless.f_GetAlignment(), 1u);
	EXPECT_EQ(Stateless(), 3);

	TCFunction<int (int)> FromPointer = +[](int _Value) { return _Value * 2; };
	EXPECT_EQ(FromPointer(4), 8);

	// Another signature wraps the function object; an empty one stays empty.
	TCFunction<void (int)> Discarding = FromPointer;
	Discarding(1);
	EXPECT_FALSE(Discarding.f_IsEmpty());
	TCFunction<void (int)> FromEmpty = TCFunction<int (int)>();
	EXPECT_TRUE(FromEmpty.f_IsEmpty());
}

TEST(Function, CopyOfMoveOnlyCallableIsEmpty)
{
	auto pOwned = NPtr::fg_MakeUnique<int>(7);
	TCFunction<int ()> MoveOnly = [pOwned = std::move(pOwned)] { return *pOwned; };
	EXPECT_EQ(MoveOnly(), 7);
	TCFunction<int ()> Copy = MoveOnly;
	EXPECT_TRUE(Copy.f_IsEmpty());
	EXPECT_THROW(Copy(), NException::CExceptionBadFunctionCall);
	TCFunction<int ()> Moved = std::move(MoveOnly);
	EXPECT_EQ(Moved(), 7);
}

namespace
{
	// Intrusive object without virtual functions: count in the first word, references minus one.
	struct CIntrusivePlain : NPtr::CSharedObject
	{
		explicit CIntrusivePlain(mint *_pDestroyed)
			: m_pDestroyed(_pDestroyed)
		{
		}
		~CIntrusivePlain()
		{
			++*m_pDestroyed;
		}
		mint *m_pDestroyed;
	};

	// Plain shared block: count in the first word, references; freed without a destructor.
	struct CPlainBlock : NPtr::CSharedBlock
	{
		mint m_Value = 0;
	};
}

// Callables that hold counted references of either convention release each reference once; the last release
// destroys (intrusive) or frees (plain) exactly once, however the function objects are copied and moved.
TEST(Function, CountedReferencesOfBothConventionsReleaseOnce)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	mint Destroyed = 0;
	{
		auto pIntrusive = NPtr::fg_MakeShared<CIntrusivePlain>(&Destroyed);
		auto pPlain = NPtr::fg_MakeShared<CPlainBlock>();
		pPlain->m_Value = 10;
		EXPECT_EQ(pIntrusive->m_RefCount.m_Count.load(), 0);
		EXPECT_EQ(pPlain->m_RefCount.m_Count.load(), 1);

		TCFunction<mint ()> InPlace = [pIntrusive, pPlain] { return pPlain->m_Value; };
		struct CLarge
		{
			NPtr::TCSharedPointer<CIntrusivePlain> m_pIntrusive;
			NPtr::TCSharedPointer<CPlainBlock> m_pPlain;
			mint m_Padding[3] = {};
			mint operator ()() const
			{
				return m_pPlain->m_Value + 1;
			}
		};
		TCFunction<mint ()> OnHeap = CLarge{pIntrusive, pPlain};
		EXPECT_EQ(pIntrusive->m_RefCount.m_Count.load(), 2);
		EXPECT_EQ(pPlain->m_RefCount.m_Count.load(), 3);

		{
			TCFunction<mint ()> Copies[4] = {InPlace, OnHeap, InPlace, OnHeap};
			TCFunction<mint ()> Moved = std::move(Copies[0]);
			Copies[2] = std::move(Copies[3]);
			EXPECT_EQ(Moved(), 10);
			EXPECT_EQ(Copies[2](), 11);
			// Seven references, less the in-place copy that the move assignment destroyed.
			EXPECT_EQ(pIntrusive.f_GetReferenceCount(), 6);
			EXPECT_EQ(pPlain.f_GetReferenceCount(), 6);
		}
		EXPECT_EQ(pIntrusive.f_GetReferenceCount(), 3);
		EXPECT_EQ(pPlain.f_GetReferenceCount(), 3);

		pIntrusive.f_Clear();
		pPlain.f_Clear();
		InPlace.f_Clear();
		EXPECT_EQ(Destroyed, 0);
		OnHeap = nullptr;
		EXPECT_EQ(Destroyed, 1);
	}
	EXPECT_EQ(Destroyed, 1);
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
}

// Out of memory while storing a callable on the heap: nothing is left half made.
TEST(Function, FailedHeapAllocationLeavesNothingBehind)
{
	CLifeCount Count;
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	{
		TCCountedCallable<5> Callable(&Count);
		NMem::fg_FailAllocationAfter(0);
		EXPECT_THROW((TCFunction<int (int)>(Callable)), NException::CExceptionMemory);
		NMem::fg_FailAllocationAfter(-1);
		EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);

		TCFunction<int (int)> Held = Callable;
		TCFunction<int (int)> Target = TCCountedCallable<1>(&Count);
		NMem::fg_FailAllocationAfter(0);
		EXPECT_THROW(Target = Held, NException::CExceptionMemory);
		NMem::fg_FailAllocationAfter(-1);
		// The copy is made first: when it fails, the target keeps what it held.
		EXPECT_EQ(Target(1), 2);
		EXPECT_EQ(Held(1), 6);
		EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore + 1);
	}
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
	EXPECT_EQ(Count.m_Constructed, Count.m_Destroyed);
}

namespace
{
	// A callable that notices being copied or moved after its destruction.
	struct CCheckedCallable
	{
		static constexpr mint mc_Alive = 0x600DF00D;

		CCheckedCallable() = default;
		CCheckedCallable(CCheckedCallable const &_Other)
		{
			EXPECT_EQ(_Other.m_State, mc_Alive) << "copied from a destroyed callable";
		}
		CCheckedCallable(CCheckedCallable &&_Other) noexcept
		{
			EXPECT_EQ(_Other.m_State, mc_Alive) << "moved from a destroyed callable";
		}
		~CCheckedCallable()
		{
			m_State = 0;
		}
		int operator ()(int _Value) const
		{
			EXPECT_EQ(m_State, mc_Alive) << "called after destruction";
			return _Value + 100;
		}

		mint m_State = mc_Alive;
		mint m_Padding[4] = {};
	};
}

// Assigning to a function object the function object that its own callable owns: the source is taken before the
// held callable (and with it the source) goes away.
TEST(Function, AssignFromInsideTheHeldCallable)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	for (bool bMove : {false, true})
	{
		SCOPED_TRACE(bMove ? "move" : "copy");
		auto pInner = NPtr::fg_MakeUnique<TCFunction<int (int)>>(CCheckedCallable());
		TCFunction<int (int)> &Inner = *pInner;
		TCFunction<int (int)> Outer = [pInner = std::move(pInner)](int _Value) { return (*pInner)(_Value); };
		if (bMove)
			Outer = std::move(Inner);
		else
			Outer = Inner;
		EXPECT_EQ(Outer(1), 101);
	}
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
}

namespace
{
	// A callable whose destructor clears the function object that holds it.
	struct CClearingOwner
	{
		CClearingOwner(TCFunction<int (int)> *_pOwner, mint *_pDestroyed) : m_pOwner(_pOwner), m_pDestroyed(_pDestroyed)
		{
		}
		CClearingOwner(CClearingOwner &&_Other) noexcept : m_pOwner(_Other.m_pOwner), m_pDestroyed(_Other.m_pDestroyed)
		{
			_Other.m_pOwner = nullptr;
		}
		~CClearingOwner()
		{
			if (!m_pOwner)
				return;
			EXPECT_TRUE(m_pOwner->f_IsEmpty());
			m_pOwner->f_Clear();
			++*m_pDestroyed;
		}
		int operator ()(int _Value) const
		{
			return _Value;
		}
		TCFunction<int (int)> *m_pOwner;
		mint *m_pDestroyed;
		mint m_Padding[3] = {};
	};
}

// Clearing reads the function object as empty before the callable's destructor runs.
TEST(Function, EmptyBeforeTheCallableIsDestroyed)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	mint Destroyed = 0;
	{
		TCFunction<int (int)> Owner;
		Owner = CClearingOwner(&Owner, &Destroyed);
		EXPECT_EQ(Owner(4), 4);
		Owner.f_Clear();
		EXPECT_EQ(Destroyed, 1);
	}
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
}
