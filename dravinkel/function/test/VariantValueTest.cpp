/*
 * Tests of CVariantValue's ownership rules. Strings are held by reference count, owned objects are
 * held by unique pointer, and other types are held in a heap box counted against the allocator's
 * live blocks. Setting a new value releases the old one, while a value taken from inside the old
 * one stays valid. The variant is already empty when the old value's destructor runs.
 */
#include "dravinkel/function/source/VariantValue.h"
#include "dravinkel/memory/source/Alloc.h"

#include <gtest/gtest.h>

using namespace NDvk;

namespace
{
	// A movable box payload that counts its destruction only once: moved-from instances carry a
	// null counter.
	struct CBoxed
	{
		explicit CBoxed(mint *_pDestroyed)
			: m_pDestroyed(_pDestroyed)
		{
		}
		CBoxed(CBoxed &&_Other) noexcept
			: m_pDestroyed(_Other.m_pDestroyed)
		{
			// Without this, the temporary passed to f_SetBoxed would also count as a destruction,
			// and Destroyed would reach 3 instead of 2.
			_Other.m_pDestroyed = nullptr;
		}
		~CBoxed()
		{
			if (m_pDestroyed)
				++*m_pDestroyed;
		}
		mint *m_pDestroyed;
	};

	class CObject : public CVariantValue::ICObject
	{
	public:
		explicit CObject(mint *_pDestroyed)
			: m_pDestroyed(_pDestroyed)
		{
		}
		~CObject() override
		{
			++*m_pDestroyed;
		}
		mint *m_pDestroyed;
	};
}

TEST(VariantValue, StringKinds)
{
	// An empty string does not become a string kind; the variant stays empty.
	CVariantValue FromEmpty{NStr::CStr()};
	EXPECT_EQ(FromEmpty.f_GetKind(), CVariantValue::EKind_Empty);

	NStr::CStr Text("a");
	EXPECT_EQ(Text.f_GetRefCount(), 1);
	{
		CVariantValue FromText{Text};
		EXPECT_EQ(FromText.f_GetKind(), CVariantValue::EKind_Str);
		EXPECT_EQ(Text.f_GetRefCount(), 2);
		EXPECT_EQ(FromText.f_GetStr().f_GetStr(), Text.f_GetStr());

		// Setting another kind releases the string first.
		FromText.f_Set(std::int32_t(-5));
		EXPECT_EQ(Text.f_GetRefCount(), 1);
		EXPECT_EQ(FromText.f_GetKind(), CVariantValue::EKind_Int32);
		EXPECT_EQ(FromText.f_GetInt32(), -5);
		FromText.f_Set(Text);
		CVariantValue Moved(std::move(FromText));
		// Moving the variant leaves the source empty and moves the string reference rather than
		// adding one, so the count stays 2 (Text plus Moved).
		EXPECT_EQ(FromText.f_GetKind(), CVariantValue::EKind_Empty);
		EXPECT_EQ(Text.f_GetRefCount(), 2);
	}
	// Leaving the scope destroys Moved and FromText, so only Text holds the string again.
	EXPECT_EQ(Text.f_GetRefCount(), 1);
}

TEST(VariantValue, OwnedObjectsAndBoxes)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	mint Destroyed = 0;
	{
		// Converted to a unique pointer to the interface type, which is what the object kind
		// stores.
		CVariantValue Object{NPtr::TCUniquePointer<CVariantValue::ICObject>(NPtr::fg_MakeUnique<CObject>(&Destroyed))};
		EXPECT_EQ(Object.f_GetKind(), CVariantValue::EKind_Object);
		EXPECT_NE(Object.f_GetObject(), nullptr);
		Object.f_Clear();
		EXPECT_EQ(Destroyed, 1);

		CVariantValue Boxed;
		Boxed.f_SetBoxed(CBoxed(&Destroyed));
		EXPECT_EQ(Boxed.f_GetKind(), CVariantValue::EKind_Boxed);
		ASSERT_NE(Boxed.f_GetBoxed<CBoxed>(), nullptr);
		// Asking for a type other than the boxed one gives null.
		EXPECT_EQ(Boxed.f_GetBoxed<int>(), nullptr);
		// The box takes exactly one allocator block.
		EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore + 1);
		Boxed.f_Clear();
		EXPECT_EQ(Destroyed, 2);
		EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);

		// Clearing the shared empty box frees nothing.
		Boxed.f_SetEmptyBox();
		EXPECT_TRUE(Boxed.f_IsEmptyBox());
		Boxed.f_Clear();
		EXPECT_EQ(Boxed.f_GetKind(), CVariantValue::EKind_Empty);
		EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
		Boxed.f_SetEmptyBox();
	}
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
}

TEST(VariantValue, SharedConstants)
{
	// Each entry holds the placeholder text for its own argument index.
	EXPECT_STREQ(mc_VariantFormatArguments[0].f_GetStr().f_GetStr(), "{0}");
	EXPECT_STREQ(mc_VariantFormatArguments[1].f_GetStr().f_GetStr(), "{1}");
	EXPECT_STREQ(mc_VariantFormatArguments[2].f_GetStr().f_GetStr(), "{2}");
	EXPECT_EQ(mc_VariantFormatArguments[2].f_GetKind(), CVariantValue::EKind_Str);
	EXPECT_STREQ(mc_UndefinedStr.f_GetStr(), "### undefined ###");
}

// A new value that is part of the old one (the variant's own string, a value inside its own box) is taken before
// the old value is released.
TEST(VariantValue, SetFromInsideTheOldValue)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	{
		CVariantValue Value{NStr::CStr("only reference")};
		ASSERT_EQ(Value.f_GetStr().f_GetRefCount(), 1);
		// The only reference to the string lives inside the variant. If the old value were
		// released first, the copy would read a freed string, and the count would not come back to
		// 1.
		Value.f_Set(Value.f_GetStr());
		EXPECT_STREQ(Value.f_GetStr().f_GetStr(), "only reference");
		EXPECT_EQ(Value.f_GetStr().f_GetRefCount(), 1);

		Value.f_SetBoxed(NStr::CStr("boxed text"));
		// The new box value is copied from inside the old box before the old box is freed.
		Value.f_SetBoxed(*Value.f_GetBoxed<NStr::CStr>());
		ASSERT_NE(Value.f_GetBoxed<NStr::CStr>(), nullptr);
		EXPECT_STREQ(Value.f_GetBoxed<NStr::CStr>()->f_GetStr(), "boxed text");

		CVariantValue Outer;
		Outer.f_SetBoxed(CVariantValue(NStr::CStr("inner text")));
		// Moving out of the variant's own box: the inner string must reach Outer before the box
		// holding it is destroyed.
		Outer = std::move(*Outer.f_GetBoxed<CVariantValue>());
		EXPECT_EQ(Outer.f_GetKind(), CVariantValue::EKind_Str);
		EXPECT_STREQ(Outer.f_GetStr().f_GetStr(), "inner text");
		EXPECT_EQ(Outer.f_GetStr().f_GetRefCount(), 1);
	}
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
}

namespace
{
	// An owned object whose destructor clears the variant that owns it.
	class CClearingOwner : public CVariantValue::ICObject
	{
	public:
		~CClearingOwner() override
		{
			// Recorded in a static, because the object no longer exists when the test checks it.
			m_bOwnerWasEmpty = m_pOwner->f_GetKind() == CVariantValue::EKind_Empty;
			// Clearing a variant that is already empty must do nothing, or the object would be
			// destroyed a second time.
			m_pOwner->f_Clear();
			++*m_pDestroyed;
		}
		CVariantValue *m_pOwner = nullptr;
		mint *m_pDestroyed = nullptr;
		// Static inline, so the value survives the destruction of the object that sets it.
		static inline bool m_bOwnerWasEmpty = false;
	};
}

// The variant is empty before its object is destroyed: an object that reaches back to it destroys nothing twice.
TEST(VariantValue, ClearedBeforeTheOldValueIsDestroyed)
{
	mint LiveBefore = NMem::fg_GetLiveBlockCount();
	mint Destroyed = 0;
	{
		CVariantValue Value;
		auto pObject = NPtr::fg_MakeUnique<CClearingOwner>();
		pObject->m_pOwner = &Value;
		pObject->m_pDestroyed = &Destroyed;
		Value.f_Set(NPtr::TCUniquePointer<CVariantValue::ICObject>(std::move(pObject)));
		// Replacing the object runs ~CClearingOwner, which sees the variant already empty and
		// clears it again. The new int32 must still be stored afterwards.
		Value.f_Set(std::int32_t(3));
		EXPECT_TRUE(CClearingOwner::m_bOwnerWasEmpty);
		EXPECT_EQ(Destroyed, 1);
		EXPECT_EQ(Value.f_GetKind(), CVariantValue::EKind_Int32);
	}
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), LiveBefore);
}
