/*
 * Tests the shared and unique pointers by watching the tracked and non-tracked heaps' live block
 * counts and counters bumped by destructors. Shared pointers follow two counting conventions
 * chosen by base class: objects derived from CSharedObject store references minus one, while
 * CSharedBlock blocks store the plain reference count. The tests cover destruction through a base
 * that does not start the block, a destructor that throws during the last release, assignments
 * whose source lives inside the object being released, and an object holding its own last
 * reference. Unique pointers are tested with both heaps, with detaching and with the
 * delete-and-clear helpers.
 */
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/function/source/TrivialFunctions.h"
#include "dravinkel/memory/source/Alloc.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>

using namespace NDvk;
using NPtr::TCSharedPointer;
using NPtr::TCUniquePointer;

namespace
{
	// Bumps the caller's counter on destruction, so a test can check that the object was destroyed
	// exactly once.
	struct CIntrusive : NPtr::CSharedObject
	{
		explicit CIntrusive(mint *_pDestroyed)
			: m_pDestroyed(_pDestroyed)
		{
		}
		~CIntrusive()
		{
			++*m_pDestroyed;
		}
		mint *m_pDestroyed;
	};

	// The data word lets callables and tests read the block through any of its references.
	struct CBlock : NPtr::CSharedBlock
	{
		mint m_Value = 0;
	};

	// Framework object with virtual functions: count in the word after the table pointer.
	class CVirtualBase : public NPtr::CSharedObject
	{
	public:
		explicit CVirtualBase(mint *_pDestroyed)
			: m_pDestroyed(_pDestroyed)
		{
		}
		// Virtual, so destroying through a CVirtualBase pointer also runs CVirtualDerived's
		// destructor.
		virtual ~CVirtualBase()
		{
			++*m_pDestroyed;
		}
		// Returns 1 here and 2 in CVirtualDerived, so a result of 2 shows the call reached the
		// derived object.
		virtual mint f_Value() const
		{
			return 1;
		}
		mint *m_pDestroyed;
	};

	// Listed first among CVirtualDerived's bases, so the CVirtualBase part does not start the
	// block, as the virtual-base test checks.
	class CSecondBase
	{
	public:
		virtual ~CSecondBase() = default;
		mint m_Other = 0;
	};

	// Reached through a base that does not start the block.
	class CVirtualDerived : public CSecondBase, public CVirtualBase
	{
	public:
		CVirtualDerived(mint *_pDestroyed, mint *_pDerivedDestroyed)
			: CVirtualBase(_pDestroyed)
			, m_pDerivedDestroyed(_pDerivedDestroyed)
		{
		}
		// Counted separately from the base destructor, to prove the whole derived object was
		// destroyed and not only its base part.
		~CVirtualDerived() override
		{
			++*m_pDerivedDestroyed;
		}
		mint f_Value() const override
		{
			return 2;
		}
		mint *m_pDerivedDestroyed;
	};

	// An object whose destructor throws once.
	struct CThrowingOnce : NPtr::CSharedObject
	{
		// Destructors are implicitly noexcept, so without noexcept(false) this throw would end the
		// program instead of reaching the test.
		~CThrowingOnce() noexcept(false)
		{
			if (ms_bThrow)
			{
				ms_bThrow = false;
				throw std::runtime_error("destructor failed");
			}
		}
		// The flag is cleared before throwing, so the second release of the same object succeeds.
		static inline bool ms_bThrow = true;
	};

	// Byte distance from the object's start to its count, for example 0 for CIntrusive and 8 for
	// CVirtualBase, whose table pointer comes first.
	template <typename t_CObject>
	std::ptrdiff_t fg_CountOffset(t_CObject const &_Object)
	{
		return reinterpret_cast<char const *>(&_Object.m_RefCount) - reinterpret_cast<char const *>(&_Object);
	}
}

TEST(SharedPointer, CountPositionFollowsTheClass)
{
	mint Destroyed = 0;
	CIntrusive Plain(&Destroyed);
	CVirtualBase Virtual(&Destroyed);
	CBlock Block;
	EXPECT_EQ(fg_CountOffset(Plain), 0);
	EXPECT_EQ(fg_CountOffset(Virtual), 8);
	EXPECT_EQ(fg_CountOffset(Block), 0);
	EXPECT_TRUE(TCSharedPointer<CIntrusive>::fs_IsIntrusive());
	EXPECT_FALSE(TCSharedPointer<CBlock>::fs_IsIntrusive());
}

TEST(SharedPointer, IntrusiveCountIsReferencesMinusOne)
{
	// Each test notes the live block count first, so it can check at the end that every block it
	// made was freed.
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	mint Destroyed = 0;
	{
		auto pFirst = NPtr::fg_MakeShared<CIntrusive>(&Destroyed);
		// A count of 0 means one owner, not none.
		EXPECT_EQ(pFirst->m_RefCount.m_Count.load(), 0);
		// The copy makes two owners, so the stored count becomes 1.
		auto pSecond = pFirst;
		EXPECT_EQ(pFirst->m_RefCount.m_Count.load(), 1);
		// f_Clear returns false while other references keep the object, and true only when this
		// release destroyed it.
		EXPECT_FALSE(pSecond.f_Clear());
		EXPECT_EQ(pFirst->m_RefCount.m_Count.load(), 0);
		EXPECT_EQ(Destroyed, 0);

		// Assigning a pointer to itself keeps the object alive.
		auto &pSame = pFirst;
		// Self-assignment must not drop the only reference first, which would destroy the object.
		pFirst = pSame;
		EXPECT_EQ(Destroyed, 0);
		EXPECT_EQ(pFirst->m_RefCount.m_Count.load(), 0);

		// A new reference from the raw pointer, as an object hands itself out.
		auto pShared = TCSharedPointer<CIntrusive>::fs_Share(pFirst.f_Get());
		// The reported reference count is 2 while the stored intrusive count is 1.
		EXPECT_EQ(pFirst.f_GetReferenceCount(), 2);
		pShared = nullptr;
		EXPECT_TRUE(pFirst.f_Clear());
		EXPECT_EQ(Destroyed, 1);
		EXPECT_TRUE(pFirst.f_IsEmpty());
		// Clearing an empty pointer releases nothing and returns false.
		EXPECT_FALSE(pFirst.f_Clear());
	}
	EXPECT_EQ(Destroyed, 1);
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
}

TEST(SharedPointer, PlainBlockCountIsReferences)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	auto pFirst = NPtr::fg_MakeShared<CBlock>();
	// One owner stores 1 here, where an intrusive object stores 0.
	EXPECT_EQ(pFirst->m_RefCount.m_Count.load(), 1);
	auto pSecond = pFirst;
	EXPECT_EQ(pFirst->m_RefCount.m_Count.load(), 2);
	// A count of 2 leaves the block.
	EXPECT_FALSE(pSecond.f_Clear());
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore + 1);
	// A count of 1 frees it.
	EXPECT_TRUE(pFirst.f_Clear());
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
}

TEST(SharedPointer, VirtualObjectThroughBaseDestroyedOnceAndFreed)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	mint Destroyed = 0;
	mint DerivedDestroyed = 0;
	{
		TCSharedPointer<CVirtualBase> pBase = NPtr::fg_MakeShared<CVirtualDerived>(&Destroyed, &DerivedDestroyed);
		// The base pointer lies inside the block, away from its start, yet the last release below
		// still destroys the object once and frees its block.
		EXPECT_NE(static_cast<void *>(pBase.f_Get()), NPtr::NPrivate::fg_BlockStart(pBase.f_Get()));
		EXPECT_EQ(pBase->f_Value(), 2);
		TCSharedPointer<CVirtualBase> pCopy;
		pCopy = pBase;
		// pCopy still holds a reference, so nothing is destroyed yet.
		pBase.f_Clear();
		EXPECT_EQ(Destroyed, 0);
	}
	EXPECT_EQ(Destroyed, 1);
	EXPECT_EQ(DerivedDestroyed, 1);
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
}

// The release guard: a destructor that throws during the last release leaves the object counted as referenced and
// still held, and the exception propagates.
TEST(SharedPointer, ThrowingDestructorKeepsReference)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	CThrowingOnce::ms_bThrow = true;
	auto pObject = NPtr::fg_MakeShared<CThrowingOnce>();
	// The exception leaves f_Clear, but the pointer stays set and still counts its one reference.
	EXPECT_THROW(pObject.f_Clear(), std::runtime_error);
	ASSERT_FALSE(pObject.f_IsEmpty());
	EXPECT_EQ(pObject.f_GetReferenceCount(), 1);
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore + 1);
	// The flag is now false, so the retried release destroys and frees the object.
	EXPECT_TRUE(pObject.f_Clear());
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
}

TEST(UniquePointer, DestroysThroughVirtualDestructorAndFreesToItsHeap)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	mint LiveNonTrackedBefore = NMem::fg_GetLiveBlockCountNonTracked();
	mint Destroyed = 0;
	mint DerivedDestroyed = 0;
	{
		// The derived object is converted to a base pointer and occupies one tracked block.
		TCUniquePointer<CVirtualBase> pOwned = NPtr::fg_MakeUnique<CVirtualDerived>(&Destroyed, &DerivedDestroyed);
		EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore + 1);
		TCUniquePointer<CVirtualBase> pMoved = std::move(pOwned);
		EXPECT_TRUE(pOwned.f_IsEmpty());
		EXPECT_EQ(pMoved->f_Value(), 2);

		// The second template argument picks the heap, so this block is counted by the non-tracked
		// heap and the tracked count stays unchanged.
		auto pNonTracked = NPtr::fg_MakeUnique<CVirtualBase, NMem::CAllocator_NonTrackedHeap>(&Destroyed);
		EXPECT_EQ(NMem::fg_GetLiveBlockCountNonTracked(), LiveNonTrackedBefore + 1);
		EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore + 1);
		pNonTracked = nullptr;
		EXPECT_EQ(NMem::fg_GetLiveBlockCountNonTracked(), LiveNonTrackedBefore);
		EXPECT_EQ(Destroyed, 1);
	}
	// One destruction from the non-tracked object and one from the derived object's base part at
	// the end of scope.
	EXPECT_EQ(Destroyed, 2);
	EXPECT_EQ(DerivedDestroyed, 1);
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
}

TEST(UniquePointer, DetachAndDeleteAndClear)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	mint Destroyed = 0;
	auto pOwned = NPtr::fg_MakeUnique<CIntrusive>(&Destroyed);
	// Detaching hands over the raw pointer without destroying anything and leaves the unique
	// pointer empty.
	CIntrusive *pRaw = pOwned.f_Detach();
	EXPECT_TRUE(pOwned.f_IsEmpty());
	EXPECT_EQ(Destroyed, 0);
	// Destroys the object, frees its block, and sets the raw pointer to null, so the second call
	// below finds null and does nothing.
	NPtr::fg_DeleteAndClear(pRaw);
	EXPECT_EQ(pRaw, nullptr);
	EXPECT_EQ(Destroyed, 1);
	NPtr::fg_DeleteAndClear(pRaw);
	EXPECT_EQ(Destroyed, 1);
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);

	mint LiveNonTrackedBefore = NMem::fg_GetLiveBlockCountNonTracked();
	CIntrusive *pNonTracked = NPtr::fg_MakeUnique<CIntrusive, NMem::CAllocator_NonTrackedHeap>(&Destroyed).f_Detach();
	// The non-tracked variant pairs with a block made on the non-tracked heap.
	NPtr::fg_DeleteAndClearNonTracked(pNonTracked);
	EXPECT_EQ(pNonTracked, nullptr);
	EXPECT_EQ(Destroyed, 2);
	EXPECT_EQ(NMem::fg_GetLiveBlockCountNonTracked(), LiveNonTrackedBefore);
}

TEST(TrivialFunctions, Results)
{
	fg_EmptyFunction();
	EXPECT_TRUE(fg_ReturnTrue());
	EXPECT_EQ(fg_ReturnOne(), 1);
}

TEST(PointerTypeNames, Spelled)
{
	// The default allocator argument appears in the spelled name.
	EXPECT_STREQ(fg_GetTypeName<TCUniquePointer<unsigned char>>(), "class NDvk::NPtr::TCUniquePointer<unsigned char,class NDvk::NMem::CAllocator_Heap>");
	EXPECT_STREQ(fg_GetTypeName<TCSharedPointer<NPtr::CSharedBlock>>(), "class NDvk::NPtr::TCSharedPointer<class NDvk::NPtr::CSharedBlock>");
}

namespace
{
	struct CLink : NPtr::CSharedObject
	{
		explicit CLink(int _Value)
			: m_Value(_Value)
		{
		}
		int m_Value;
		TCSharedPointer<CLink> m_pNext;
		TCUniquePointer<CLink> m_pOwnedNext;
	};
}

// Advancing along a list whose links own the next one: the source of the assignment lives inside the object that
// the assignment releases.
TEST(SharedPointer, AssignFromInsideTheReleasedObject)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	{
		auto pHead = NPtr::fg_MakeShared<CLink>(0);
		pHead->m_pNext = NPtr::fg_MakeShared<CLink>(1);
		pHead->m_pNext->m_pNext = NPtr::fg_MakeShared<CLink>(2);
		// The moved-from member belongs to link 0, which this assignment releases and destroys, so
		// the source must be taken before link 0 goes.
		pHead = std::move(pHead->m_pNext);
		EXPECT_EQ(pHead->m_Value, 1);
		// Link 2 gains a reference from its copy before link 1 is released, and link 1's
		// destruction then drops its own reference, leaving 1.
		pHead = pHead->m_pNext;
		EXPECT_EQ(pHead->m_Value, 2);
		EXPECT_EQ(pHead.f_GetReferenceCount(), 1);

		auto pOwned = NPtr::fg_MakeUnique<CLink>(0);
		pOwned->m_pOwnedNext = NPtr::fg_MakeUnique<CLink>(1);
		pOwned->m_pOwnedNext->m_pOwnedNext = NPtr::fg_MakeUnique<CLink>(2);
		// The same pattern with unique ownership: link 0 owns the source, and the source's pointer
		// is taken before link 0 is destroyed.
		pOwned = std::move(pOwned->m_pOwnedNext);
		EXPECT_EQ(pOwned->m_Value, 1);
		pOwned = std::move(pOwned->m_pOwnedNext);
		EXPECT_EQ(pOwned->m_Value, 2);
	}
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
}

namespace
{
	// Holds the last reference to itself; its destructor looks at that holder.
	struct CSelfHeld : NPtr::CSharedObject
	{
		// Runs during the release of m_pSelf and records whether that holder already reads empty.
		~CSelfHeld()
		{
			*m_pHolderWasEmpty = m_pSelf.f_IsEmpty();
			++*m_pDestroyed;
		}
		TCSharedPointer<CSelfHeld> m_pSelf;
		bool *m_pHolderWasEmpty = nullptr;
		mint *m_pDestroyed = nullptr;
	};
}

// Releasing the last reference from a holder inside the object itself: the holder reads empty while the object is
// destroyed, the object is destroyed once, and nothing is written to it after it is freed.
TEST(SharedPointer, LastReferenceHeldInsideTheObject)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	bool bHolderWasEmpty = false;
	mint Destroyed = 0;
	auto pObject = NPtr::fg_MakeShared<CSelfHeld>();
	CSelfHeld *pRaw = pObject.f_Get();
	pRaw->m_pHolderWasEmpty = &bHolderWasEmpty;
	pRaw->m_pDestroyed = &Destroyed;
	// The only reference moves into the object itself, leaving pObject empty.
	pRaw->m_pSelf = std::move(pObject);
	// The release reports that it destroyed the object, and the flag set by the destructor shows
	// the holder was empty by then.
	EXPECT_TRUE(pRaw->m_pSelf.f_Clear());
	EXPECT_TRUE(bHolderWasEmpty);
	EXPECT_EQ(Destroyed, 1);
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
}
