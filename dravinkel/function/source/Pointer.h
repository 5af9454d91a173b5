#pragma once
// Ownership of heap objects: shared pointers over the two reference-count conventions, the release guard that keeps
// a count consistent while a destructor throws, and single-owner pointers.
//
// The two conventions:
// - plain shared block (CRefCountPlain): the count is the number of references; the last release frees the block
//   without running a destructor (trivial data only);
// - intrusive shared object (CRefCountIntrusive): the count is the number of references minus one, so a fresh
//   object with one owner counts 0; the last release runs the destructor (the virtual one where the class has one)
//   and frees the object's memory to the tracked heap.
// A pointee names its count through TCRefCountAccess (by default its member m_RefCount). Where the count lies in
// the object follows from the class: the first word of a class without virtual functions that derives from
// CSharedObject, the word after the table pointer of a class with virtual functions, or any later member.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/TypeName.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/AllocatorTypeName.h"

#include <atomic>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace NDvk::NPtr
{
	// Reference count of a plain shared block: the number of references (1 with one owner).
	class CRefCountPlain
	{
	public:
		CRefCountPlain() noexcept = default;
		// A copied block starts its own count.
		CRefCountPlain(CRefCountPlain const &) noexcept
		{
		}
		CRefCountPlain &operator =(CRefCountPlain const &) noexcept
		{
			return *this;
		}

		std::atomic<mint> m_Count{1};
	};

	// Reference count of an intrusive shared object: the number of references minus one (0 with one owner).
	class CRefCountIntrusive
	{
	public:
		CRefCountIntrusive() noexcept = default;
		// Copying an object never copies its count.
		CRefCountIntrusive(CRefCountIntrusive const &) noexcept
		{
		}
		CRefCountIntrusive &operator =(CRefCountIntrusive const &) noexcept
		{
			return *this;
		}

		std::atomic<mint> m_Count{0};
	};

	static_assert(sizeof(CRefCountPlain) == 8 && sizeof(CRefCountIntrusive) == 8);

	// Base of intrusive shared objects; its count is the first word of a class without virtual functions and the
	// word after the table pointer of a class with them.
	class CSharedObject
	{
	public:
		CRefCountIntrusive m_RefCount;
	};

	// Base of plain shared blocks (trivial data whose first word is the count).
	class CSharedBlock
	{
	public:
		CRefCountPlain m_RefCount;
	};

	// Where a pointee keeps its count; specialise for a class that keeps it under another name.
	template <typename t_CType>
	struct TCRefCountAccess
	{
		static auto &fs_Get(t_CType *_pObject) noexcept
		{
			return _pObject->m_RefCount;
		}
	};

	namespace NPrivate
	{
		template <typename t_CType>
		using TCRefCountOf = std::remove_cvref_t<decltype(TCRefCountAccess<std::remove_cv_t<t_CType>>::fs_Get(nullptr))>;

		// Start of the heap block that holds an object: a class with virtual functions may be reached through a
		// base pointer that does not point at the block's start.
		template <typename t_CType>
		void *fg_BlockStart(t_CType *_pObject) noexcept
		{
			if constexpr (std::is_polymorphic_v<t_CType>)
				return const_cast<void *>(dynamic_cast<void const volatile *>(_pObject));
			else
				return const_cast<void *>(static_cast<void const volatile *>(_pObject));
		}

		// Destroys an object and frees its block to the allocator's heap.
		template <typename t_CAllocator, typename t_CType>
		void fg_DestroyAndFree(t_CType *_pObject)
		{
			void *pBlock = fg_BlockStart(_pObject);
			_pObject->~t_CType();
			t_CAllocator::fs_Free(pBlock);
		}

		// A deleter through a base pointer is sound only when the base has a virtual destructor.
		template <typename t_CFrom, typename t_CTo>
		inline constexpr bool gc_bCanOwnAs = std::is_convertible_v<t_CFrom *, t_CTo *>
			&& (std::is_same_v<std::remove_cv_t<t_CFrom>, std::remove_cv_t<t_CTo>> || std::has_virtual_destructor_v<t_CTo>)
		;

		template <typename t_CAllocator, typename t_CType, typename... tp_CParam>
		t_CType *fg_Construct(tp_CParam &&..._Params)
		{
			static_assert(alignof(t_CType) <= 8, "heap objects are aligned for 64-bit words");
			umint Size = sizeof(t_CType);
			void *pBlock = t_CAllocator::fs_Alloc(Size);
			try
			{
				return ::new(pBlock) t_CType(std::forward<tp_CParam>(_Params)...);
			}
			catch (...)
			{
				t_CAllocator::fs_Free(pBlock);
				throw;
			}
		}
	}

	namespace NPrivate
	{
		// The one pointer of both pointer kinds and the access to it.
		template <typename t_CType>
		class TCPointerAccess
		{
		public:
			t_CType *f_Get() const noexcept
			{
				return m_pObject;
			}
			t_CType *operator ->() const noexcept
			{
				return m_pObject;
			}
			t_CType &operator *() const noexcept
			{
				return *m_pObject;
			}
			explicit operator bool() const noexcept
			{
				return m_pObject != nullptr;
			}
			bool f_IsEmpty() const noexcept
			{
				return m_pObject == nullptr;
			}
			bool operator ==(std::nullptr_t) const noexcept
			{
				return m_pObject == nullptr;
			}

		protected:
			TCPointerAccess() noexcept = default;
			explicit TCPointerAccess(t_CType *_pObject) noexcept
				: m_pObject(_pObject)
			{
			}

			t_CType *m_pObject = nullptr;
		};
	}

	// Armed on a count while the last reference destroys its object. If the destructor is left by an exception,
	// the guard gives the count its reference back, so the object stays counted as referenced by its holder.
	class CReleaseGuard
	{
	public:
		explicit CReleaseGuard(std::atomic<mint> &_Count) noexcept
			: m_pCount(&_Count)
		{
		}
		~CReleaseGuard()
		{
			if (m_bArmed)
				m_pCount->fetch_add(1);
		}
		CReleaseGuard(CReleaseGuard const &) = delete;
		CReleaseGuard &operator =(CReleaseGuard const &) = delete;

		// The destructor returned normally.
		void f_Disarm() noexcept
		{
			m_bArmed = 0;
		}

	private:
		std::atomic<mint> *m_pCount;
		std::uint8_t m_bArmed = 1;
	};

	// Shared ownership of one object under its class's count convention. The pointer object itself is not
	// synchronised; count changes are atomic.
	template <typename t_CType>
	class TCSharedPointer : public NPrivate::TCPointerAccess<t_CType>
	{
		template <typename t_COther>
		friend class TCSharedPointer;

		using CAccess = NPrivate::TCPointerAccess<t_CType>;
		using CAccess::m_pObject;

	public:
		using CAccess::operator ==;

		// True for intrusive objects (references minus one), false for plain blocks (references). Read only inside
		// member functions: the pointee may still be incomplete where the pointer is declared.
		static constexpr bool fs_IsIntrusive() noexcept
		{
			using CCount = NPrivate::TCRefCountOf<t_CType>;
			static_assert
				(
					std::is_same_v<CCount, CRefCountPlain> || std::is_same_v<CCount, CRefCountIntrusive>
					, "a shared pointee keeps a CRefCountPlain or a CRefCountIntrusive"
				)
			;
			constexpr bool bIntrusive = std::is_same_v<CCount, CRefCountIntrusive>;
			static_assert(bIntrusive || std::is_trivially_destructible_v<t_CType>, "plain shared blocks are freed without running a destructor");
			return bIntrusive;
		}

		TCSharedPointer() noexcept = default;
		TCSharedPointer(std::nullptr_t) noexcept
		{
		}

		// Takes over the one reference that the caller owns (a fresh intrusive object counts 0, a fresh block 1).
		explicit TCSharedPointer(t_CType *_pObject) noexcept
			: CAccess(_pObject)
		{
		}

		TCSharedPointer(TCSharedPointer const &_Other) noexcept
			: CAccess(_Other.m_pObject)
		{
			fsp_AddReference(m_pObject);
		}

		TCSharedPointer(TCSharedPointer &&_Other) noexcept
			: CAccess(_Other.m_pObject)
		{
			_Other.m_pObject = nullptr;
		}

		template <typename t_COther>
			requires(NPrivate::gc_bCanOwnAs<t_COther, t_CType> && !std::is_same_v<t_COther, t_CType>)
		TCSharedPointer(TCSharedPointer<t_COther> const &_Other) noexcept
			: CAccess(_Other.m_pObject)
		{
			fsp_AddReference(m_pObject);
		}

		template <typename t_COther>
			requires(NPrivate::gc_bCanOwnAs<t_COther, t_CType> && !std::is_same_v<t_COther, t_CType>)
		TCSharedPointer(TCSharedPointer<t_COther> &&_Other) noexcept
			: CAccess(_Other.m_pObject)
		{
			_Other.m_pObject = nullptr;
		}

		~TCSharedPointer()
		{
			fp_Release();
		}

		// Adds a reference to the new object first, so assigning a pointer to itself keeps the object alive; if
		// releasing the old object throws, the added reference is given back.
		TCSharedPointer &operator =(TCSharedPointer const &_Other)
		{
			TCSharedPointer New(_Other);
			fp_Release();
			m_pObject = New.m_pObject;
			New.m_pObject = nullptr;
			return *this;
		}

		// Takes the other pointer before releasing the old object, so the source may live inside that object; if
		// releasing throws, the source keeps its reference.
		TCSharedPointer &operator =(TCSharedPointer &&_Other)
		{
			if (this != &_Other)
			{
				t_CType *pNew = _Other.m_pObject;
				_Other.m_pObject = nullptr;
				try
				{
					fp_Release();
				}
				catch (...)
				{
					_Other.m_pObject = pNew;
					throw;
				}
				m_pObject = pNew;
			}
			return *this;
		}

		TCSharedPointer &operator =(std::nullptr_t)
		{
			fp_Release();
			return *this;
		}

		// A new reference to an object that is already owned elsewhere (for example from inside the object).
		static TCSharedPointer fs_Share(t_CType *_pObject) noexcept
		{
			fsp_AddReference(_pObject);
			return TCSharedPointer(_pObject);
		}

		// Releases the reference; returns true when it was the last one and the object was destroyed.
		bool f_Clear()
		{
			return fp_Release();
		}


		// Number of references the object has under either convention (0 for null).
		mint f_GetReferenceCount() const noexcept
		{
			if (!m_pObject)
				return 0;
			mint Count = fsp_Count(m_pObject).load();
			return fs_IsIntrusive() ? Count + 1 : Count;
		}

		template <typename t_COther>
		bool operator ==(TCSharedPointer<t_COther> const &_Other) const noexcept
		{
			return m_pObject == _Other.f_Get();
		}

	private:
		static std::atomic<mint> &fsp_Count(t_CType *_pObject) noexcept
		{
			return TCRefCountAccess<std::remove_cv_t<t_CType>>::fs_Get(const_cast<std::remove_cv_t<t_CType> *>(_pObject)).m_Count;
		}

		static void fsp_AddReference(t_CType *_pObject) noexcept
		{
			if (_pObject)
				fsp_Count(_pObject).fetch_add(1);
		}

		// Releases this holder's reference. The pointer is null before the object is destroyed, so a destructor that
		// reaches this holder (or frees it: the holder may live inside the object) finds it empty, and nothing
		// touches the holder afterwards. When the destructor throws, the release guard counts the reference again
		// and the holder keeps it.
		bool fp_Release()
		{
			t_CType *pObject = m_pObject;
			if (!pObject)
				return false;
			std::atomic<mint> &Count = fsp_Count(pObject);
			if constexpr (fs_IsIntrusive())
			{
				m_pObject = nullptr;
				if (Count.fetch_sub(1) != 0)
					return false;
				void *pBlock = NPrivate::fg_BlockStart(pObject);
				try
				{
					CReleaseGuard Guard(Count);
					using CMutable = std::remove_cv_t<t_CType>;
					const_cast<CMutable *>(pObject)->~CMutable();
					Guard.f_Disarm();
				}
				catch (...)
				{
					m_pObject = pObject;
					throw;
				}
				NMem::fg_Free(pBlock);
				return true;
			}
			else
			{
				m_pObject = nullptr;
				if (Count.fetch_sub(1) != 1)
					return false;
				NMem::fg_Free(NPrivate::fg_BlockStart(pObject));
				return true;
			}
		}

	};

	// Creates an object on the tracked heap and returns the one owning reference.
	template <typename t_CType, typename... tp_CParam>
	TCSharedPointer<t_CType> fg_MakeShared(tp_CParam &&..._Params)
	{
		return TCSharedPointer<t_CType>(NPrivate::fg_Construct<NMem::CAllocator_Heap, t_CType>(std::forward<tp_CParam>(_Params)...));
	}

	// Single ownership of one object allocated from t_CAllocator's heap (the tracked heap by default).
	template <typename t_CType, typename t_CAllocator = NMem::CAllocator_Heap>
	class TCUniquePointer : public NPrivate::TCPointerAccess<t_CType>
	{
		template <typename t_COther, typename t_COtherAllocator>
		friend class TCUniquePointer;

		using CAccess = NPrivate::TCPointerAccess<t_CType>;
		using CAccess::m_pObject;

	public:
		using CAllocator = t_CAllocator;

		TCUniquePointer() noexcept = default;
		TCUniquePointer(std::nullptr_t) noexcept
		{
		}
		// Takes ownership of an object allocated from t_CAllocator's heap.
		explicit TCUniquePointer(t_CType *_pObject) noexcept
			: CAccess(_pObject)
		{
		}
		TCUniquePointer(TCUniquePointer &&_Other) noexcept
			: CAccess(_Other.m_pObject)
		{
			_Other.m_pObject = nullptr;
		}
		template <typename t_COther>
			requires(NPrivate::gc_bCanOwnAs<t_COther, t_CType> && !std::is_same_v<t_COther, t_CType>)
		TCUniquePointer(TCUniquePointer<t_COther, t_CAllocator> &&_Other) noexcept
			: CAccess(_Other.m_pObject)
		{
			_Other.m_pObject = nullptr;
		}
		TCUniquePointer(TCUniquePointer const &) = delete;
		TCUniquePointer &operator =(TCUniquePointer const &) = delete;

		~TCUniquePointer()
		{
			f_Clear();
		}

		// Takes the other object before destroying the old one, so the source may live inside the old object.
		TCUniquePointer &operator =(TCUniquePointer &&_Other) noexcept
		{
			if (this != &_Other)
			{
				TCUniquePointer Old(std::move(*this));
				m_pObject = _Other.m_pObject;
				_Other.m_pObject = nullptr;
			}
			return *this;
		}
		template <typename t_COther>
			requires(NPrivate::gc_bCanOwnAs<t_COther, t_CType> && !std::is_same_v<t_COther, t_CType>)
		TCUniquePointer &operator =(TCUniquePointer<t_COther, t_CAllocator> &&_Other) noexcept
		{
			TCUniquePointer Old(std::move(*this));
			m_pObject = _Other.m_pObject;
			_Other.m_pObject = nullptr;
			return *this;
		}
		TCUniquePointer &operator =(std::nullptr_t) noexcept
		{
			f_Clear();
			return *this;
		}

		// Destroys the owned object (its virtual destructor where it has one) and frees it; the pointer is null
		// before the destructor runs, so a destructor that reaches its owner finds it empty.
		void f_Clear() noexcept
		{
			t_CType *pObject = m_pObject;
			if (!pObject)
				return;
			m_pObject = nullptr;
			NPrivate::fg_DestroyAndFree<t_CAllocator>(const_cast<std::remove_cv_t<t_CType> *>(pObject));
		}

		// Gives up ownership without destroying the object.
		t_CType *f_Detach() noexcept
		{
			t_CType *pObject = m_pObject;
			m_pObject = nullptr;
			return pObject;
		}


	private:
	};

	// Creates an object on t_CAllocator's heap owned by a unique pointer.
	template <typename t_CType, typename t_CAllocator = NMem::CAllocator_Heap, typename... tp_CParam>
	TCUniquePointer<t_CType, t_CAllocator> fg_MakeUnique(tp_CParam &&..._Params)
	{
		return TCUniquePointer<t_CType, t_CAllocator>(NPrivate::fg_Construct<t_CAllocator, t_CType>(std::forward<tp_CParam>(_Params)...));
	}

	// Destroys and frees the tracked-heap object that the pointer holds, then nulls the pointer; null does nothing.
	template <typename t_CType>
	void fg_DeleteAndClear(t_CType *&o_pObject) noexcept
	{
		t_CType *pObject = o_pObject;
		o_pObject = nullptr;
		if (pObject)
			NPrivate::fg_DestroyAndFree<NMem::CAllocator_Heap>(pObject);
	}

	// The same for an object on the non-tracked heap.
	template <typename t_CType>
	void fg_DeleteAndClearNonTracked(t_CType *&o_pObject) noexcept
	{
		t_CType *pObject = o_pObject;
		o_pObject = nullptr;
		if (pObject)
			NPrivate::fg_DestroyAndFree<NMem::CAllocator_NonTrackedHeap>(pObject);
	}
}

namespace NDvk
{
	template <> struct TCTypeName<NPtr::CSharedObject> : TCTypeNameDef<"class NDvk::NPtr::CSharedObject"> {};
	template <> struct TCTypeName<NPtr::CSharedBlock> : TCTypeNameDef<"class NDvk::NPtr::CSharedBlock"> {};
	template <typename t_CType>
	struct TCTypeName<NPtr::TCSharedPointer<t_CType>> : TCTemplateTypeName<"class NDvk::NPtr::TCSharedPointer", t_CType>
	{
	};
	template <typename t_CType, typename t_CAllocator>
	struct TCTypeName<NPtr::TCUniquePointer<t_CType, t_CAllocator>> : TCTemplateTypeName<"class NDvk::NPtr::TCUniquePointer", t_CType, t_CAllocator>
	{
	};
}
