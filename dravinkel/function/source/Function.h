#pragma once
// Type-erased callable: a call entry, a table of the stored callable's operations and three words of storage that
// hold a small callable in place or point at a heap-held one.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/memory/source/Alloc.h"

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace NDvk::NFunction
{
	template <typename t_CSignature>
	class TCFunction;

	namespace NPrivate
	{
		// In-place storage of a function object: three machine words.
		struct CFunctionStorage
		{
			alignas(8) unsigned char m_Data[24];
		};

		// What an empty function object calls.
		class CNullFunctionImpl
		{
		public:
			// Throws CExceptionBadFunctionCall "Trying to call an empty TCFunction".
			[[noreturn]] __attribute__((noinline)) void operator ()() const
			{
				// The record names the null implementation as its origin, wherever the empty call came from.
				throw NException::CExceptionBadFunctionCall
					(
						"CExceptionBadFunctionCall"
						, "dravinkel/function/source/private/dravinkel_function_function_nullfunction"
						, 56
						, "NDvk::NFunction::NPrivate::CNullFunctionImpl::operator ()"
						, "Trying to call an empty TCFunction"
						, true
					)
				;
			}
		};

		template <typename t_CReturn, typename... tp_CParam>
		struct TCFunctionOperations
		{
			using FCall = t_CReturn (*)(CFunctionStorage &_Storage, tp_CParam &&..._Params);

			FCall m_fCall;
			umint m_Alignment;
			void (*m_fDestroy)(CFunctionStorage &_Storage) noexcept;
			// Returns false when the callable cannot be copied; the target storage is then left untouched.
			bool (*m_fCopy)(CFunctionStorage const &_Source, CFunctionStorage &o_Target);
			void (*m_fMove)(CFunctionStorage &_Source, CFunctionStorage &o_Target) noexcept;
		};

		template <typename t_CReturn, typename... tp_CParam>
		struct TCNullFunction
		{
			static t_CReturn fs_Call(CFunctionStorage &, tp_CParam &&...)
			{
				CNullFunctionImpl()();
			}
			static void fs_Destroy(CFunctionStorage &) noexcept
			{
			}
			static bool fs_Copy(CFunctionStorage const &, CFunctionStorage &)
			{
				return true;
			}
			static void fs_Move(CFunctionStorage &, CFunctionStorage &) noexcept
			{
			}

			static constexpr TCFunctionOperations<t_CReturn, tp_CParam...> mc_Operations{&fs_Call, 1, &fs_Destroy, &fs_Copy, &fs_Move};
		};

		template <typename t_CType>
		struct TCIsFunction : std::false_type
		{
		};
		template <typename t_CSignature>
		struct TCIsFunction<TCFunction<t_CSignature>> : std::true_type
		{
		};

		template <typename t_CCallable>
		inline constexpr bool gc_bFitsInPlace = sizeof(t_CCallable) <= sizeof(CFunctionStorage)
			&& alignof(t_CCallable) <= alignof(CFunctionStorage)
			&& std::is_nothrow_move_constructible_v<t_CCallable>
		;

		template <typename t_CReturn, typename t_CCallable, typename... tp_CParam>
		t_CReturn fg_Invoke(t_CCallable &_Callable, tp_CParam &&..._Params)
		{
			if constexpr (std::is_void_v<t_CReturn>)
				std::invoke(_Callable, std::forward<tp_CParam>(_Params)...);
			else
				return std::invoke(_Callable, std::forward<tp_CParam>(_Params)...);
		}

		// A callable held in the storage itself.
		template <typename t_CCallable, typename t_CReturn, typename... tp_CParam>
		struct TCFunctionInPlace
		{
			static t_CCallable &fs_Get(CFunctionStorage &_Storage) noexcept
			{
				return *std::launder(reinterpret_cast<t_CCallable *>(_Storage.m_Data));
			}
			static t_CCallable const &fs_Get(CFunctionStorage const &_Storage) noexcept
			{
				return *std::launder(reinterpret_cast<t_CCallable const *>(_Storage.m_Data));
			}
			static t_CReturn fs_Call(CFunctionStorage &_Storage, tp_CParam &&..._Params)
			{
				return fg_Invoke<t_CReturn>(fs_Get(_Storage), std::forward<tp_CParam>(_Params)...);
			}
			static void fs_Destroy(CFunctionStorage &_Storage) noexcept
			{
				fs_Get(_Storage).~t_CCallable();
			}
			static bool fs_Copy(CFunctionStorage const &_Source, CFunctionStorage &o_Target)
			{
				if constexpr (std::is_copy_constructible_v<t_CCallable>)
				{
					::new(static_cast<void *>(o_Target.m_Data)) t_CCallable(fs_Get(_Source));
					return true;
				}
				else
					return false;
			}
			static void fs_Move(CFunctionStorage &_Source, CFunctionStorage &o_Target) noexcept
			{
				::new(static_cast<void *>(o_Target.m_Data)) t_CCallable(std::move(fs_Get(_Source)));
			}

			static constexpr TCFunctionOperations<t_CReturn, tp_CParam...> mc_Operations
				{&fs_Call, std::is_empty_v<t_CCallable> ? 1u : 8u, &fs_Destroy, &fs_Copy, &fs_Move}
			;
		};

		// A callable in a block of the tracked heap; the storage holds the pointer. A moved-from function object
		// keeps its call entry with a null pointer: calling it throws like an empty one, destroying it frees nothing.
		template <typename t_CCallable, typename t_CReturn, typename... tp_CParam>
		struct TCFunctionOnHeap
		{
			static t_CCallable *&fs_Pointer(CFunctionStorage &_Storage) noexcept
			{
				return *std::launder(reinterpret_cast<t_CCallable **>(_Storage.m_Data));
			}
			static t_CCallable *fs_Pointer(CFunctionStorage const &_Storage) noexcept
			{
				return *std::launder(reinterpret_cast<t_CCallable * const *>(_Storage.m_Data));
			}
			template <typename t_CSource>
			static t_CCallable *fs_Create(t_CSource &&_Source)
			{
				umint Size = sizeof(t_CCallable);
				void *pBlock;
				if constexpr (alignof(t_CCallable) > 8)
					pBlock = NMem::fg_AllocAligned(Size, alignof(t_CCallable));
				else
					pBlock = NMem::fg_Alloc(Size);
				if (!pBlock)
					DvkThrowNoCallStack(NException::CExceptionMemory, "Out of memory trying to allocate function object");
				try
				{
					return ::new(pBlock) t_CCallable(std::forward<t_CSource>(_Source));
				}
				catch (...)
				{
					NMem::fg_Free(pBlock);
					throw;
				}
			}
			static t_CReturn fs_Call(CFunctionStorage &_Storage, tp_CParam &&..._Params)
			{
				t_CCallable *pCallable = fs_Pointer(_Storage);
				if (!pCallable)
					CNullFunctionImpl()();
				return fg_Invoke<t_CReturn>(*pCallable, std::forward<tp_CParam>(_Params)...);
			}
			static void fs_Destroy(CFunctionStorage &_Storage) noexcept
			{
				t_CCallable *&pCallable = fs_Pointer(_Storage);
				if (!pCallable)
					return;
				pCallable->~t_CCallable();
				NMem::fg_Free(pCallable);
				pCallable = nullptr;
			}
			static bool fs_Copy(CFunctionStorage const &_Source, CFunctionStorage &o_Target)
			{
				if constexpr (std::is_copy_constructible_v<t_CCallable>)
				{
					t_CCallable const *pSource = fs_Pointer(_Source);
					t_CCallable *pCopy = pSource ? fs_Create(*pSource) : nullptr;
					::new(static_cast<void *>(o_Target.m_Data)) t_CCallable *(pCopy);
					return true;
				}
				else
					return false;
			}
			static void fs_Move(CFunctionStorage &_Source, CFunctionStorage &o_Target) noexcept
			{
				t_CCallable *&pSource = fs_Pointer(_Source);
				::new(static_cast<void *>(o_Target.m_Data)) t_CCallable *(pSource);
				pSource = nullptr;
			}

			static constexpr TCFunctionOperations<t_CReturn, tp_CParam...> mc_Operations{&fs_Call, 8, &fs_Destroy, &fs_Copy, &fs_Move};
		};
	}

	// Holds any callable of the signature, or nothing. A callable of up to three words (a function pointer, a lambda
	// capturing an object pointer, a counted reference and a data word) is stored in place; a larger one lives on the
	// tracked heap. Calling an empty function object throws CExceptionBadFunctionCall.
	template <typename t_CReturn, typename... tp_CParam>
	class TCFunction<t_CReturn (tp_CParam...)>
	{
		using CStorage = NPrivate::CFunctionStorage;
		using COperations = NPrivate::TCFunctionOperations<t_CReturn, tp_CParam...>;
		using CNull = NPrivate::TCNullFunction<t_CReturn, tp_CParam...>;
		using FCall = typename COperations::FCall;

		template <typename t_CCallable>
		using TCImplementation = std::conditional_t
			<
				NPrivate::gc_bFitsInPlace<t_CCallable>
				, NPrivate::TCFunctionInPlace<t_CCallable, t_CReturn, tp_CParam...>
				, NPrivate::TCFunctionOnHeap<t_CCallable, t_CReturn, tp_CParam...>
			>
		;

	public:
		using CReturn = t_CReturn;

		// The empty function object.
		TCFunction() noexcept
		{
		}
		TCFunction(std::nullptr_t) noexcept
		{
		}

		// Stores a copy of (or moves in) the callable; a null function pointer or an empty function object of another
		// signature gives the empty function object.
		template <typename t_CSource>
			requires
			(
				!std::is_same_v<std::remove_cvref_t<t_CSource>, TCFunction>
				&& std::is_invocable_r_v<t_CReturn, std::decay_t<t_CSource> &, tp_CParam...>
			)
		TCFunction(t_CSource &&_Callable)
		{
			using CCallable = std::decay_t<t_CSource>;
			if constexpr (std::is_pointer_v<CCallable> || std::is_member_pointer_v<CCallable>)
			{
				if (!_Callable)
					return;
			}
			else if constexpr (NPrivate::TCIsFunction<CCallable>::value)
			{
				// An empty function object of another signature gives an empty one, not one that throws when called.
				if (_Callable.f_IsEmpty())
					return;
			}
			using CImplementation = TCImplementation<CCallable>;
			if constexpr (NPrivate::gc_bFitsInPlace<CCallable>)
				::new(static_cast<void *>(m_Storage.m_Data)) CCallable(std::forward<t_CSource>(_Callable));
			else
				::new(static_cast<void *>(m_Storage.m_Data)) CCallable *(CImplementation::fs_Create(std::forward<t_CSource>(_Callable)));
			m_fCall = CImplementation::mc_Operations.m_fCall;
			m_pOperations = &CImplementation::mc_Operations;
		}

		TCFunction(TCFunction const &_Other)
		{
			fp_CopyFrom(_Other);
		}

		TCFunction(TCFunction &&_Other) noexcept
		{
			fp_MoveFrom(_Other);
		}

		~TCFunction()
		{
			if (!f_IsEmpty())
				m_pOperations->m_fDestroy(m_Storage);
		}

		// The copy is made before the held callable is destroyed, so the source may live inside that callable; when
		// copying fails, this object keeps what it held.
		TCFunction &operator =(TCFunction const &_Other)
		{
			if (this != &_Other)
			{
				TCFunction Copy(_Other);
				f_Clear();
				fp_MoveFrom(Copy);
			}
			return *this;
		}

		// The source keeps its call entry and table; only its storage is left moved-from. The source's callable is
		// taken before the held one is destroyed, so the source may live inside the held callable.
		TCFunction &operator =(TCFunction &&_Other) noexcept
		{
			if (this != &_Other)
			{
				TCFunction Taken;
				Taken.fp_MoveFrom(_Other);
				f_Clear();
				fp_MoveFrom(Taken);
			}
			return *this;
		}

		TCFunction &operator =(std::nullptr_t) noexcept
		{
			f_Clear();
			return *this;
		}

		template <typename t_CSource>
			requires
			(
				!std::is_same_v<std::remove_cvref_t<t_CSource>, TCFunction>
				&& std::is_invocable_r_v<t_CReturn, std::decay_t<t_CSource> &, tp_CParam...>
			)
		TCFunction &operator =(t_CSource &&_Callable)
		{
			return *this = TCFunction(std::forward<t_CSource>(_Callable));
		}

		// One indirect call; throws CExceptionBadFunctionCall when empty.
		t_CReturn operator ()(tp_CParam... _Params) const
		{
			return m_fCall(m_Storage, std::forward<tp_CParam>(_Params)...);
		}

		// True for the empty function object. A moved-from function object is not empty.
		bool f_IsEmpty() const noexcept
		{
			return m_fCall == &CNull::fs_Call;
		}

		explicit operator bool() const noexcept
		{
			return !f_IsEmpty();
		}

		// Destroys the held callable and leaves the function object empty. The object reads empty before the
		// callable's destructor runs, so a destructor that reaches this object destroys nothing twice.
		void f_Clear() noexcept
		{
			if (f_IsEmpty())
				return;
			COperations const *pOperations = m_pOperations;
			m_fCall = &CNull::fs_Call;
			m_pOperations = &CNull::mc_Operations;
			pOperations->m_fDestroy(m_Storage);
		}

		// Alignment of the stored callable: 1 when empty or stateless, 8 otherwise.
		umint f_GetAlignment() const noexcept
		{
			return m_pOperations->m_Alignment;
		}

	private:
		void fp_CopyFrom(TCFunction const &_Other)
		{
			if (_Other.f_IsEmpty())
				return;
			// A callable that cannot be copied leaves the copy empty rather than with a call entry and no callable.
			if (!_Other.m_pOperations->m_fCopy(_Other.m_Storage, m_Storage))
				return;
			m_fCall = _Other.m_fCall;
			m_pOperations = _Other.m_pOperations;
		}

		void fp_MoveFrom(TCFunction &_Other) noexcept
		{
			if (_Other.f_IsEmpty())
				return;
			_Other.m_pOperations->m_fMove(_Other.m_Storage, m_Storage);
			m_fCall = _Other.m_fCall;
			m_pOperations = _Other.m_pOperations;
		}

		FCall m_fCall = &CNull::fs_Call;
		COperations const *m_pOperations = &CNull::mc_Operations;
		mutable CStorage m_Storage;
	};
}
