#pragma once
// The framework's dynamic array: one pointer to a heap block {capacity, length, elements}, null when empty.
// f_SetLen sizes the block exactly; appends and the other growth operations double, from a capacity of 16, and give
// a block back only when its capacity exceeds twice what the new length needs.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/TypeName.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/AllocatorTypeName.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace NDvk::NContainer
{
	// Element index checks of the vectors.
	class CVectorBoundsCheck
	{
	public:
		// Throws CExceptionListBoundCheck "Tried to access element outside list" unless _Index < _Length (compared
		// unsigned, so a negative index is outside).
		static void fs_CheckBounds(umint _Index, umint _Length)
		{
			if (_Index >= _Length) [[unlikely]]
				fsp_Throw();
		}

	private:
		[[noreturn]] __attribute__((noinline, cold)) static void fsp_Throw()
		{
			throw CExceptionListBoundCheck
				(
					"CExceptionListBoundCheck"
					, "dravinkel/container/source/dravinkel_container_vector"
					, __LINE__
					, "NDvk::NContainer::CVectorBoundsCheck::fs_CheckBounds"
					, "Tried to access element outside list"
					, true
				)
			;
		}
	};

	// Index checks on: the policy of every vector in the system.
	class CVectorBoundsCheckDefault : public CVectorBoundsCheck
	{
	};

	// The storage block: header words followed by the element array.
	class CVectorData
	{
	public:
		struct CHeader
		{
			umint m_Capacity;
			umint m_Length;
		};

		template <typename t_CElement>
		static t_CElement *fs_GetElements(CHeader *_pBlock) noexcept
		{
			return std::launder(reinterpret_cast<t_CElement *>(_pBlock + 1));
		}
	};

	// Doubling growth: the target capacity for n elements is the smallest power of two >= n, at least t_MinSize;
	// a block is kept while target <= capacity <= target << t_KeepShift.
	template <umint t_MinSize, umint t_KeepShift>
	class TCVectorStaticData_GrowDouble
	{
		static_assert(t_MinSize > 0 && (t_MinSize & (t_MinSize - 1)) == 0, "the minimum capacity is a power of two");

	public:
		// Growth target p(n); saturates for lengths beyond the largest power of two (the size check then fails).
		static constexpr umint fs_GetTarget(umint _Length) noexcept
		{
			if (_Length <= t_MinSize)
				return t_MinSize;
			if (_Length > (umint(1) << 63))
				return ~umint(0);
			return umint(1) << (64 - __builtin_clzll(_Length - 1));
		}

		static constexpr bool fs_KeepsBlock(umint _Capacity, umint _Length) noexcept
		{
			umint Target = fs_GetTarget(_Length);
			return Target <= _Capacity && (_Capacity >> t_KeepShift) <= Target;
		}

		// A test for the append of one element to _Length elements that implies fs_KeepsBlock(_Capacity, _Length + 1)
		// and, with the capacity's two bounds hoisted out of a loop of appends, costs one subtraction and one compare:
		// a capacity that is a power of two of at least t_MinSize keeps its block for every length from a quarter of
		// it to one short of it. The rarer kept blocks (a short length in a capacity of 16 or 32, a capacity left by
		// the exact policy) are told apart by fs_KeepsBlock on the slow path. The bounds are computed without
		// branches, so that the compiler can hoist them.
		static constexpr bool fs_AppendFitsBlock(umint _Capacity, umint _Length) noexcept
		{
			static_assert(t_KeepShift >= 1, "a doubled block must stay in use");
			// Zero exactly for a power of two of at least t_MinSize (and for 0, whose span is 0 anyway).
			umint NotTarget = _Capacity & ((_Capacity - 1) | (t_MinSize - 1));
			umint Low = _Capacity >> 2;
			umint Span = (_Capacity - Low) & (umint(NotTarget != 0) - 1);
			// Unsigned: a length below Low wraps to a huge value and fails.
			return _Length - Low < Span;
		}
	};

	// Dynamic array of t_CElement. Elements must move without throwing: relocation moves them into the new block and
	// cannot be undone halfway. Indices and lengths are mint; checks compare them unsigned.
	template
		<
			typename t_CElement
			, typename t_CAllocator = NMem::CAllocator_Heap
			, typename t_CBoundsCheck = CVectorBoundsCheckDefault
			, typename t_CData = CVectorData
			, typename t_CGrow = TCVectorStaticData_GrowDouble<16, 1>
		>
	class TCVector
	{
		using CHeader = typename t_CData::CHeader;
		// The element type may still be incomplete where the vector is declared (a node holding its children), so
		// its traits are read only inside member functions.
		template <typename t_CType>
		static constexpr bool mc_bPlain = std::is_trivially_copyable_v<t_CType>;
		template <typename t_CType>
		static constexpr bool mc_bTrivialDestroy = std::is_trivially_destructible_v<t_CType>;

	public:
		using CElement = t_CElement;
		using CAllocator = t_CAllocator;

		TCVector() noexcept = default;

		// Copies every element in index order.
		TCVector(TCVector const &_Other)
		{
			fp_CopyConstruct(_Other);
		}

		// Hands the block over; no element is touched.
		TCVector(TCVector &&_Other) noexcept
			: m_pBlock(_Other.m_pBlock)
		{
			_Other.m_pBlock = nullptr;
		}

		~TCVector()
		{
			static_assert
				(
					std::is_nothrow_move_constructible_v<t_CElement> && std::is_nothrow_destructible_v<t_CElement>
					, "vector elements move and destroy without throwing"
				)
			;
			static_assert(alignof(t_CElement) <= 8, "vector blocks are aligned for 64-bit words");
			fp_FreeData();
		}

		TCVector &operator =(TCVector const &_Other)
		{
			if (this == &_Other)
				return *this;
			if constexpr (mc_bPlain<t_CElement>)
			{
				umint Length = _Other.fp_Length();
				t_CElement *pElements = fp_MakeNewRoom(mint(Length));
				if (Length)
					std::memcpy(static_cast<void *>(pElements), _Other.f_GetArray(), Length * sizeof(t_CElement));
			}
			else
			{
				// A copy that fails halfway leaves this vector as it was.
				TCVector Copy(_Other);
				*this = std::move(Copy);
			}
			return *this;
		}

		// Takes the other block before the old elements go, so the source may live inside one of them.
		TCVector &operator =(TCVector &&_Other) noexcept
		{
			if (this != &_Other)
			{
				TCVector Old(std::move(*this));
				m_pBlock = _Other.m_pBlock;
				_Other.m_pBlock = nullptr;
			}
			return *this;
		}

		// Number of live elements (0 for the empty vector).
		mint f_GetLen() const noexcept
		{
			return mint(fp_Length());
		}

		bool f_IsEmpty() const noexcept
		{
			return fp_Length() == 0;
		}

		// Elements that fit in the current block (0 for the empty vector).
		mint f_GetCapacity() const noexcept
		{
			return m_pBlock ? mint(m_pBlock->m_Capacity) : 0;
		}

		// The element array, null for the empty vector. Valid until the next operation that may reallocate.
		t_CElement *f_GetArray() noexcept
		{
			return m_pBlock ? t_CData::template fs_GetElements<t_CElement>(m_pBlock) : nullptr;
		}
		t_CElement const *f_GetArray() const noexcept
		{
			return m_pBlock ? t_CData::template fs_GetElements<t_CElement>(m_pBlock) : nullptr;
		}

		// Checked element access.
		t_CElement &operator [](mint _Index)
		{
			t_CBoundsCheck::fs_CheckBounds(umint(_Index), fp_Length());
			return f_GetArray()[_Index];
		}
		t_CElement const &operator [](mint _Index) const
		{
			t_CBoundsCheck::fs_CheckBounds(umint(_Index), fp_Length());
			return f_GetArray()[_Index];
		}

		t_CElement *begin() noexcept
		{
			return f_GetArray();
		}
		t_CElement *end() noexcept
		{
			return f_GetArray() + fp_Length();
		}
		t_CElement const *begin() const noexcept
		{
			return f_GetArray();
		}
		t_CElement const *end() const noexcept
		{
			return f_GetArray() + fp_Length();
		}

		// Sets the length under the doubling policy and returns the element array; the slots from the old length up
		// to _Length are raw storage that the caller constructs at once. _Length 0 destroys everything.
		t_CElement *fp_MakeRoom(mint _Length)
		{
			umint Length = umint(_Length);
			umint OldLength = fp_Length();
			if (Length == 0)
			{
				fp_FreeData();
				return nullptr;
			}
			if (m_pBlock && t_CGrow::fs_KeepsBlock(m_pBlock->m_Capacity, Length))
			{
				fp_DestroyTail(Length);
				m_pBlock->m_Length = Length;
				return f_GetArray();
			}
			fp_Reallocate<"fp_MakeRoom">(Length, t_CGrow::fs_GetTarget(Length), Length < OldLength ? Length : OldLength, 0);
			return f_GetArray();
		}

		// Like fp_MakeRoom, but every old element is destroyed (also when the block stays) and all _Length slots are
		// raw storage for the caller.
		t_CElement *fp_MakeNewRoom(mint _Length)
		{
			umint Length = umint(_Length);
			if (Length == 0)
			{
				fp_FreeData();
				return nullptr;
			}
			if (m_pBlock && t_CGrow::fs_KeepsBlock(m_pBlock->m_Capacity, Length))
			{
				fp_DestroyTail(0);
				m_pBlock->m_Length = Length;
				return f_GetArray();
			}
			fp_Reallocate<"fp_MakeNewRoom">(Length, t_CGrow::fs_GetTarget(Length), 0, 0);
			return f_GetArray();
		}

		// Grows the length by _Count at the front: the elements move to index + _Count and slots 0 .. _Count - 1 are
		// raw storage for the caller.
		t_CElement *fp_MakeRoomBegin(mint _Count)
		{
			umint Count = umint(_Count);
			umint OldLength = fp_Length();
			umint Length = OldLength + Count;
			if (Length < OldLength)
				fsp_ThrowOutOfMemory<"fp_MakeRoomBegin">();
			if (Count == 0)
				return f_GetArray();
			if (m_pBlock && t_CGrow::fs_KeepsBlock(m_pBlock->m_Capacity, Length))
			{
				t_CElement *pElements = f_GetArray();
				if constexpr (mc_bPlain<t_CElement>)
					std::memmove(static_cast<void *>(pElements + Count), pElements, OldLength * sizeof(t_CElement));
				else
				{
					for (umint i = OldLength; i > 0;)
					{
						--i;
						::new(static_cast<void *>(pElements + i + Count)) t_CElement(std::move(pElements[i]));
						pElements[i].~t_CElement();
					}
				}
				m_pBlock->m_Length = Length;
				return pElements;
			}
			fp_Reallocate<"fp_MakeRoomBegin">(Length, t_CGrow::fs_GetTarget(Length), OldLength, Count);
			return f_GetArray();
		}

		// Sets the length under the exact policy: a new block of capacity exactly _Length whenever the length
		// changes. New slots of class types are default-constructed, those of plain types are left uninitialised;
		// surplus elements are destroyed. The current length changes nothing.
		void f_SetLen(mint _Length)
		{
			umint Length = umint(_Length);
			umint OldLength = fp_Length();
			if (Length == OldLength)
				return;
			if (Length == 0)
			{
				fp_FreeData();
				return;
			}
			umint Keep = Length < OldLength ? Length : OldLength;
			fp_Reallocate<"f_SetLen">(Keep, Length, Keep, 0);
			fp_DefaultConstructTail(Length);
		}

		// Byte vectors: with _bExact the exact policy, otherwise the doubling policy. The first min(old, new)
		// elements are carried over; new ones are uninitialised.
		void f_SetLen(mint _Length, bool _bExact)
			requires(std::is_trivial_v<t_CElement>)
		{
			if (_bExact)
				return f_SetLen(_Length);
			umint Length = umint(_Length);
			umint OldLength = fp_Length();
			if (Length == 0)
			{
				fp_FreeData();
				return;
			}
			if (m_pBlock && t_CGrow::fs_KeepsBlock(m_pBlock->m_Capacity, Length))
			{
				m_pBlock->m_Length = Length;
				return;
			}
			fp_Reallocate<"f_SetLen">(Length, t_CGrow::fs_GetTarget(Length), Length < OldLength ? Length : OldLength, 0);
		}

		// Byte vectors: picks the block for _Length under the doubling policy (at least 16), then makes the whole
		// block live and returns the new length.
		mint f_Grow(mint _Length)
			requires(std::is_trivial_v<t_CElement>)
		{
			umint Length = umint(_Length);
			umint OldLength = fp_Length();
			if (!(m_pBlock && t_CGrow::fs_KeepsBlock(m_pBlock->m_Capacity, Length)))
			{
				umint Capacity = t_CGrow::fs_GetTarget(Length);
				fp_Reallocate<"f_Grow">(Capacity, Capacity, Capacity < OldLength ? Capacity : OldLength, 0);
			}
			m_pBlock->m_Length = m_pBlock->m_Capacity;
			return mint(m_pBlock->m_Length);
		}

		// Appends a copy of the value and returns a reference to it. The value may be an element of this vector.
		t_CElement &f_Insert(t_CElement const &_Value)
		{
			return fp_Append(_Value);
		}

		// Appends the value by moving it in.
		t_CElement &f_Insert(t_CElement &&_Value)
		{
			return fp_Append(std::move(_Value));
		}

		// Removes _Count elements from _Index on; the first and the last removed index must lie inside the vector.
		// The survivors close the gap in order; the block is then sized under the doubling policy.
		void f_Remove(mint _Index, mint _Count)
		{
			umint Index = umint(_Index);
			umint Count = umint(_Count);
			umint Length = fp_Length();
			t_CBoundsCheck::fs_CheckBounds(Index, Length);
			t_CBoundsCheck::fs_CheckBounds(Count - 1, Length - Index);

			umint NewLength = Length - Count;
			if (NewLength == 0)
			{
				fp_FreeData();
				return;
			}

			t_CElement *pElements = f_GetArray();
			if (t_CGrow::fs_KeepsBlock(m_pBlock->m_Capacity, NewLength))
			{
				if constexpr (mc_bPlain<t_CElement>)
				{
					std::memmove
						(
							static_cast<void *>(pElements + Index)
							, pElements + Index + Count
							, (Length - Index - Count) * sizeof(t_CElement)
						)
					;
				}
				else
				{
					for (umint i = Index; i < Index + Count; ++i)
						pElements[i].~t_CElement();
					for (umint i = Index + Count; i < Length; ++i)
					{
						::new(static_cast<void *>(pElements + i - Count)) t_CElement(std::move(pElements[i]));
						pElements[i].~t_CElement();
					}
				}
				m_pBlock->m_Length = NewLength;
				return;
			}

			umint Capacity = t_CGrow::fs_GetTarget(NewLength);
			CHeader *pNew = fp_AllocateBlock<"f_Remove">(Capacity);
			t_CElement *pNewElements = t_CData::template fs_GetElements<t_CElement>(pNew);
			fsp_Relocate(pElements, pNewElements, Index);
			fsp_Relocate(pElements + Index + Count, pNewElements + Index, Length - Index - Count);
			fsp_DestroyForward(pElements, Length);
			t_CAllocator::fs_Free(m_pBlock);
			pNew->m_Capacity = Capacity;
			pNew->m_Length = NewLength;
			m_pBlock = pNew;
		}

		// Takes element 0 out; an empty vector fails the bounds check.
		t_CElement f_PopFirst()
		{
			t_CBoundsCheck::fs_CheckBounds(0, fp_Length());
			t_CElement Value(std::move(f_GetArray()[0]));
			try
			{
				f_Remove(0, 1);
			}
			catch (...)
			{
				// Shrinking into a new block failed: the element goes back and nothing is lost.
				f_GetArray()[0] = std::move(Value);
				throw;
			}
			return Value;
		}

		// Index of the first element equal to the value, or -1.
		template <typename t_CValue>
		mint f_FindIndex(t_CValue const &_Value) const
		{
			t_CElement const *pElements = f_GetArray();
			umint Length = fp_Length();
			for (umint i = 0; i < Length; ++i)
			{
				if (pElements[i] == _Value)
					return mint(i);
			}
			return -1;
		}

		// Destroys the elements last to first and frees the block.
		void f_Clear() noexcept
		{
			fp_FreeData();
		}

		// Destroys all elements, last to first; before element i is destroyed the length reads i. Then frees the
		// block and leaves the vector empty.
		void fp_FreeData() noexcept
		{
			if (!m_pBlock)
				return;
			fp_DestroyTail(0);
			t_CAllocator::fs_Free(m_pBlock);
			m_pBlock = nullptr;
		}

	private:
		umint fp_Length() const noexcept
		{
			return m_pBlock ? m_pBlock->m_Length : 0;
		}

		// Largest capacity whose elements fit below the size limit of the allocator.
		static umint fsp_MaxCapacity() noexcept
		{
			umint Alignment = t_CAllocator::fs_GetAlignment();
			umint Limit = ~umint(0) - sizeof(CHeader);
			if (Alignment > 1)
				Limit -= Limit % Alignment;
			return Limit / sizeof(t_CElement);
		}

		template <TCTypeNameText t_Member>
		[[noreturn]] __attribute__((noinline, cold)) static void fsp_ThrowOutOfMemory()
		{
			// Raised without a call stack, so that it allocates nothing.
			throw NException::CExceptionMemory
				(
					"CExceptionMemory"
					, "dravinkel/container/source/dravinkel_container_vector"
					, __LINE__
					, fg_GetMemberFunctionName<TCVector, t_Member>()
					, "Out of memory trying to allocate objects in vector"
					, false
				)
			;
		}

		template <TCTypeNameText t_Member>
		CHeader *fp_AllocateBlock(umint _Capacity)
		{
			if (_Capacity >= fsp_MaxCapacity())
				fsp_ThrowOutOfMemory<t_Member>();
			umint Size = sizeof(CHeader) + _Capacity * sizeof(t_CElement);
			umint Alignment = t_CAllocator::fs_GetAlignment();
			if (Alignment > 1)
				Size = (Size + Alignment - 1) / Alignment * Alignment;
			void *pBlock = t_CAllocator::fs_Alloc(Size);
			if (!pBlock)
				fsp_ThrowOutOfMemory<t_Member>();
			return static_cast<CHeader *>(pBlock);
		}

		// Move-constructs _Count elements into raw storage; the sources stay alive (moved-from).
		static void fsp_Relocate(t_CElement *_pSource, t_CElement *_pTarget, umint _Count) noexcept
		{
			if constexpr (mc_bPlain<t_CElement>)
			{
				if (_Count)
					std::memcpy(static_cast<void *>(_pTarget), _pSource, _Count * sizeof(t_CElement));
			}
			else
			{
				for (umint i = 0; i < _Count; ++i)
					::new(static_cast<void *>(_pTarget + i)) t_CElement(std::move(_pSource[i]));
			}
		}

		static void fsp_DestroyForward(t_CElement *_pElements, umint _Count) noexcept
		{
			if constexpr (!mc_bTrivialDestroy<t_CElement>)
			{
				for (umint i = 0; i < _Count; ++i)
					_pElements[i].~t_CElement();
			}
		}

		// Destroys the elements from the end down to _NewLength, keeping the length field equal to the live count.
		void fp_DestroyTail(umint _NewLength) noexcept
		{
			if constexpr (!mc_bTrivialDestroy<t_CElement>)
			{
				t_CElement *pElements = f_GetArray();
				for (umint i = m_pBlock->m_Length; i > _NewLength;)
				{
					--i;
					m_pBlock->m_Length = i;
					pElements[i].~t_CElement();
				}
			}
			if (m_pBlock->m_Length > _NewLength)
				m_pBlock->m_Length = _NewLength;
		}

		// Moves to a new block of capacity _Capacity and length _Length: _Relocate old elements go to index +
		// _Offset, then every old element is destroyed in index order and the old block freed. On failure the vector
		// is unchanged.
		template <TCTypeNameText t_Member>
		void fp_Reallocate(umint _Length, umint _Capacity, umint _Relocate, umint _Offset)
		{
			CHeader *pNew = fp_AllocateBlock<t_Member>(_Capacity);
			if (m_pBlock)
			{
				t_CElement *pOld = f_GetArray();
				fsp_Relocate(pOld, t_CData::template fs_GetElements<t_CElement>(pNew) + _Offset, _Relocate);
				fsp_DestroyForward(pOld, m_pBlock->m_Length);
				t_CAllocator::fs_Free(m_pBlock);
			}
			pNew->m_Capacity = _Capacity;
			pNew->m_Length = _Length;
			m_pBlock = pNew;
		}

		// Default-constructs the slots from the current length up to _Length, counting each one as it is made.
		void fp_DefaultConstructTail(umint _Length)
		{
			if constexpr (std::is_trivially_default_constructible_v<t_CElement>)
				m_pBlock->m_Length = _Length;
			else
			{
				t_CElement *pElements = f_GetArray();
				try
				{
					for (umint i = m_pBlock->m_Length; i < _Length; ++i)
					{
						::new(static_cast<void *>(pElements + i)) t_CElement();
						m_pBlock->m_Length = i + 1;
					}
				}
				catch (...)
				{
					if (m_pBlock->m_Length == 0)
					{
						t_CAllocator::fs_Free(m_pBlock);
						m_pBlock = nullptr;
					}
					throw;
				}
			}
		}

		// Appends one element. The common case, room in the block, stays small enough to inline into the caller's
		// loop; the rest is out of line.
		template <typename t_CValue>
		t_CElement &fp_Append(t_CValue &&_Value)
		{
			if constexpr (mc_bPlain<t_CElement> && sizeof(t_CElement) <= 16)
			{
				// Small plain values are taken by value: then no caller's variable has to live in memory for the
				// slow path, and the value cannot be an element that a reallocation moves.
				t_CElement Value(std::forward<t_CValue>(_Value));
				if (CHeader *pBlock = m_pBlock) [[likely]]
				{
					if (t_CElement *pSlot = fsp_AppendInBlock(pBlock, t_CData::template fs_GetElements<t_CElement>(pBlock), Value))
						[[likely]]
						return *pSlot;
				}
				return fp_AppendPlainSlow(Value);
			}
			else
			{
				CHeader *pBlock = m_pBlock;
				if (pBlock && t_CGrow::fs_AppendFitsBlock(pBlock->m_Capacity, pBlock->m_Length)) [[likely]]
				{
					umint Length = pBlock->m_Length;
					t_CElement *pSlot = t_CData::template fs_GetElements<t_CElement>(pBlock) + Length;
					::new(static_cast<void *>(pSlot)) t_CElement(std::forward<t_CValue>(_Value));
					pBlock->m_Length = Length + 1;
					return *pSlot;
				}
				return fp_AppendSlow(std::forward<t_CValue>(_Value));
			}
		}

		// The header and the elements never overlap; telling the compiler so lets it keep the capacity in a register
		// across a loop of appends.
		static t_CElement *fsp_AppendInBlock(CHeader *__restrict _pBlock, t_CElement *__restrict _pElements, t_CElement const &_Value)
		{
			umint Length = _pBlock->m_Length;
			if (!t_CGrow::fs_AppendFitsBlock(_pBlock->m_Capacity, Length)) [[unlikely]]
				return nullptr;
			_pElements[Length] = _Value;
			_pBlock->m_Length = Length + 1;
			return _pElements + Length;
		}

		__attribute__((noinline)) t_CElement &fp_AppendPlainSlow(t_CElement _Value)
		{
			return fp_AppendSlow(std::move(_Value));
		}

		// An append that the quick test did not let through: into the block when the doubling policy keeps it,
		// otherwise into a new block.
		template <typename t_CValue>
		__attribute__((noinline)) t_CElement &fp_AppendSlow(t_CValue &&_Value)
		{
			if (CHeader *pBlock = m_pBlock)
			{
				umint Length = pBlock->m_Length + 1;
				if (Length <= pBlock->m_Capacity && t_CGrow::fs_KeepsBlock(pBlock->m_Capacity, Length))
				{
					t_CElement *pSlot = t_CData::template fs_GetElements<t_CElement>(pBlock) + (Length - 1);
					::new(static_cast<void *>(pSlot)) t_CElement(std::forward<t_CValue>(_Value));
					pBlock->m_Length = Length;
					return *pSlot;
				}
			}
			return fp_AppendToNewBlock(std::forward<t_CValue>(_Value));
		}

		// Appends into a new block. The new element is built there before the old elements move, so a value that
		// is itself an element of this vector is still intact when it is read.
		template <typename t_CValue>
		__attribute__((noinline)) t_CElement &fp_AppendToNewBlock(t_CValue &&_Value)
		{
			umint OldLength = fp_Length();
			umint Length = OldLength + 1;
			umint Capacity = t_CGrow::fs_GetTarget(Length);
			CHeader *pNew = fp_AllocateBlock<"fp_MakeRoom">(Capacity);
			t_CElement *pNewElements = t_CData::template fs_GetElements<t_CElement>(pNew);
			try
			{
				::new(static_cast<void *>(pNewElements + OldLength)) t_CElement(std::forward<t_CValue>(_Value));
			}
			catch (...)
			{
				t_CAllocator::fs_Free(pNew);
				throw;
			}
			if (m_pBlock)
			{
				t_CElement *pOld = f_GetArray();
				fsp_Relocate(pOld, pNewElements, OldLength);
				fsp_DestroyForward(pOld, OldLength);
				t_CAllocator::fs_Free(m_pBlock);
			}
			pNew->m_Capacity = Capacity;
			pNew->m_Length = Length;
			m_pBlock = pNew;
			return pNewElements[OldLength];
		}

		void fp_CopyConstruct(TCVector const &_Other)
		{
			umint Length = _Other.fp_Length();
			if (Length == 0)
				return;
			t_CElement *pElements = fp_MakeNewRoom(mint(Length));
			t_CElement const *pSource = _Other.f_GetArray();
			if constexpr (mc_bPlain<t_CElement>)
				std::memcpy(static_cast<void *>(pElements), pSource, Length * sizeof(t_CElement));
			else
			{
				m_pBlock->m_Length = 0;
				try
				{
					for (umint i = 0; i < Length; ++i)
					{
						::new(static_cast<void *>(pElements + i)) t_CElement(pSource[i]);
						m_pBlock->m_Length = i + 1;
					}
				}
				catch (...)
				{
					fp_FreeData();
					throw;
				}
			}
		}

		CHeader *m_pBlock = nullptr;
	};
}


namespace NDvk
{
	template <> struct TCTypeName<NContainer::CVectorBoundsCheck> : TCTypeNameDef<"class NDvk::NContainer::CVectorBoundsCheck"> {};
	template <> struct TCTypeName<NContainer::CVectorBoundsCheckDefault> : TCTypeNameDef<"class NDvk::NContainer::CVectorBoundsCheckDefault"> {};
	template <> struct TCTypeName<NContainer::CVectorData> : TCTypeNameDef<"class NDvk::NContainer::CVectorData"> {};
	template <umint t_MinSize, umint t_KeepShift>
	struct TCTypeName<NContainer::TCVectorStaticData_GrowDouble<t_MinSize, t_KeepShift>>
		: TCTemplateTypeName<"class NDvk::NContainer::TCVectorStaticData_GrowDouble", TCTypeNameValue<t_MinSize>, TCTypeNameValue<t_KeepShift>>
	{
	};
	template <typename t_CElement, typename t_CAllocator, typename t_CBoundsCheck, typename t_CData, typename t_CGrow>
	struct TCTypeName<NContainer::TCVector<t_CElement, t_CAllocator, t_CBoundsCheck, t_CData, t_CGrow>>
		: TCTemplateTypeName<"class NDvk::NContainer::TCVector", t_CElement, t_CAllocator, t_CBoundsCheck, t_CData, t_CGrow>
	{
	};
}
