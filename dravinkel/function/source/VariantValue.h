#pragma once
// A small tagged value: one machine word of payload and a kind byte. It holds nothing, a 32-bit integer, a string
// (sharing its block), an owned object with a virtual destructor, or a boxed value of any type on the heap.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/string/source/Str.h"

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace NDvk
{
	class CVariantValue
	{
	public:
		enum EKind : std::uint8_t
		{
			EKind_Empty = 0
			, EKind_Int32 = 1
			, EKind_Str = 2
			, EKind_Object = 3
			, EKind_Boxed = 4
		};

		// Base of objects owned by a variant value (kind 3).
		class ICObject
		{
		public:
			virtual ~ICObject() = default;
		};

		// Operation table of a boxed value's type.
		struct CBoxOperations
		{
			umint m_Alignment;
			void (*m_fDestroy)(void *_pValue) noexcept;
		};

		CVariantValue() noexcept = default;

		// Kind 0 for the empty string, otherwise kind 2 holding one more reference to its block.
		explicit CVariantValue(NStr::CStr const &_Str) noexcept
		{
			fp_SetStr(_Str);
		}
		explicit CVariantValue(std::int32_t _Value) noexcept
		{
			f_Set(_Value);
		}
		explicit CVariantValue(NPtr::TCUniquePointer<ICObject> &&_pObject) noexcept
		{
			f_Set(std::move(_pObject));
		}

		CVariantValue(CVariantValue &&_Other) noexcept
			: m_Payload(_Other.m_Payload)
			, m_Kind(_Other.m_Kind)
		{
			_Other.m_Payload = 0;
			_Other.m_Kind = EKind_Empty;
		}
		// The source's value is taken before the old value goes, so the source may live inside the old value.
		CVariantValue &operator =(CVariantValue &&_Other) noexcept
		{
			if (this != &_Other)
			{
				CVariantValue Old(std::move(*this));
				m_Payload = _Other.m_Payload;
				m_Kind = _Other.m_Kind;
				_Other.m_Payload = 0;
				_Other.m_Kind = EKind_Empty;
			}
			return *this;
		}
		CVariantValue(CVariantValue const &) = delete;
		CVariantValue &operator =(CVariantValue const &) = delete;

		~CVariantValue()
		{
			f_Clear();
		}

		// Each setter replaces the previous value. The new value is taken first, so it may be part of the old one
		// (the variant's own string, a member of its own object or box).
		void f_Set(NStr::CStr const &_Str) noexcept
		{
			NStr::CStr Str(_Str);
			f_Clear();
			fp_SetStr(Str);
		}
		void f_Set(std::int32_t _Value) noexcept
		{
			f_Clear();
			m_Payload = std::uint64_t(std::uint32_t(_Value));
			m_Kind = EKind_Int32;
		}
		void f_Set(NPtr::TCUniquePointer<ICObject> &&_pObject) noexcept
		{
			ICObject *pObject = _pObject.f_Detach();
			f_Clear();
			if (!pObject)
				return;
			m_Payload = reinterpret_cast<std::uintptr_t>(pObject);
			m_Kind = EKind_Object;
		}

		// Boxes a copy of the value in a block of the tracked heap: the table pointer, then the value. On failure
		// the variant is left empty and the failure propagates.
		template <typename t_CValue>
		void f_SetBoxed(t_CValue &&_Value)
		{
			using CValue = std::decay_t<t_CValue>;
			static_assert(alignof(CValue) <= 8, "boxed values are aligned for 64-bit words");
			// The old value goes only once the new box is made: the value may be part of the old one.
			CVariantValue Old(std::move(*this));
			umint Size = sizeof(CBox) + sizeof(CValue);
			void *pBlock = NMem::fg_Alloc(Size);
			try
			{
				::new(static_cast<unsigned char *>(pBlock) + sizeof(CBox)) CValue(std::forward<t_CValue>(_Value));
			}
			catch (...)
			{
				NMem::fg_Free(pBlock);
				throw;
			}
			::new(pBlock) CBox{&TCBoxOperations<CValue>::mc_Operations};
			m_Payload = reinterpret_cast<std::uintptr_t>(pBlock);
			m_Kind = EKind_Boxed;
		}

		// A boxed value that is the shared static empty box; clearing it frees nothing.
		void f_SetEmptyBox() noexcept
		{
			f_Clear();
			m_Payload = reinterpret_cast<std::uintptr_t>(&fsp_EmptyBox());
			m_Kind = EKind_Boxed;
		}

		// Releases what the value holds and leaves it empty. The variant reads empty before the old value is
		// destroyed, so a destructor that reaches the variant finds nothing to release again.
		void f_Clear() noexcept
		{
			std::uint64_t Payload = m_Payload;
			std::uint8_t Kind = m_Kind;
			if (Kind == EKind_Str)
			{
				NStr::CStr Released(std::move(fp_Str()));
				std::destroy_at(&fp_Str());
				m_Payload = 0;
				m_Kind = EKind_Empty;
				return;
			}
			m_Payload = 0;
			m_Kind = EKind_Empty;
			switch (Kind)
			{
			case EKind_Object:
				NPtr::TCUniquePointer<ICObject>(reinterpret_cast<ICObject *>(Payload)).f_Clear();
				break;
			case EKind_Boxed:
				if (Payload != reinterpret_cast<std::uintptr_t>(&fsp_EmptyBox()))
				{
					CBox *pBox = reinterpret_cast<CBox *>(Payload);
					CBoxOperations const *pOperations = pBox->m_pOperations;
					pOperations->m_fDestroy(pBox + 1);
					// The block starts at the payload rounded down to the value's alignment.
					NMem::fg_Free(reinterpret_cast<void *>(Payload & ~std::uintptr_t(pOperations->m_Alignment - 1)));
				}
				break;
			default:
				break;
			}
		}

		EKind f_GetKind() const noexcept
		{
			return EKind(m_Kind);
		}
		std::int32_t f_GetInt32() const noexcept
		{
			return m_Kind == EKind_Int32 ? std::int32_t(std::uint32_t(m_Payload)) : 0;
		}
		// The string of kind 2; the empty string for other kinds.
		NStr::CStr const &f_GetStr() const noexcept
		{
			static NStr::CStr const s_Empty;
			return m_Kind == EKind_Str ? const_cast<CVariantValue *>(this)->fp_Str() : s_Empty;
		}
		ICObject *f_GetObject() const noexcept
		{
			return m_Kind == EKind_Object ? reinterpret_cast<ICObject *>(m_Payload) : nullptr;
		}
		// The boxed value, or null when this is not a box of t_CValue.
		template <typename t_CValue>
		t_CValue *f_GetBoxed() const noexcept
		{
			if (m_Kind != EKind_Boxed)
				return nullptr;
			CBox *pBox = reinterpret_cast<CBox *>(m_Payload);
			if (pBox->m_pOperations != &TCBoxOperations<t_CValue>::mc_Operations)
				return nullptr;
			return std::launder(reinterpret_cast<t_CValue *>(pBox + 1));
		}
		bool f_IsEmptyBox() const noexcept
		{
			return m_Kind == EKind_Boxed && m_Payload == reinterpret_cast<std::uintptr_t>(&fsp_EmptyBox());
		}

	private:
		struct CBox
		{
			CBoxOperations const *m_pOperations;
		};

		template <typename t_CValue>
		struct TCBoxOperations
		{
			static void fs_Destroy(void *_pValue) noexcept
			{
				static_cast<t_CValue *>(_pValue)->~t_CValue();
			}
			static constexpr CBoxOperations mc_Operations{alignof(t_CValue) < 8 ? 8 : alignof(t_CValue), &fs_Destroy};
		};

		static void fsp_DestroyNothing(void *) noexcept
		{
		}

		static CBox &fsp_EmptyBox() noexcept
		{
			static constexpr CBoxOperations sc_EmptyOperations{8, &fsp_DestroyNothing};
			// Shared by every variant value and never freed.
			static CBox s_EmptyBox{&sc_EmptyOperations};
			return s_EmptyBox;
		}

		NStr::CStr &fp_Str() noexcept
		{
			return *std::launder(reinterpret_cast<NStr::CStr *>(&m_Payload));
		}

		void fp_SetStr(NStr::CStr const &_Str) noexcept
		{
			if (_Str.f_GetLen() == 0)
				return;
			::new(static_cast<void *>(&m_Payload)) NStr::CStr(_Str);
			m_Kind = EKind_Str;
		}

		static_assert(sizeof(NStr::CStr) == sizeof(std::uint64_t), "a string is its block pointer");

		std::uint64_t m_Payload = 0;
		std::uint8_t m_Kind = EKind_Empty;
	};

	// Shared constants of the localization engine, created before the program's main function: the argument
	// references "{0}", "{1}" and "{2}" as variant values, and the text of an undefined translation.
	extern CVariantValue const mc_VariantFormatArguments[3];
	extern NStr::CStr const mc_UndefinedStr;
}
