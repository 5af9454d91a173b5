#pragma once
// The path part of an open file handle: the UTF-16 path exactly as it was given to the system, kept so that the file
// primitives' error messages can quote it ("Windows returned an error from ReadFile({}): {}"). Two variants, on the
// tracked and on the non-tracked heap; each object is freed to the heap it came from, so code that must not touch
// the tracked heap can hold file handles too. File handle classes derive from a variant and add their handle.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/string/source/StrRef.h"

#include <new>
#include <type_traits>
#include <utility>

namespace NDvk::NSys::NFile
{
	class ICFilePathHolder
	{
	public:
		virtual ~ICFilePathHolder() = default;
		/// A read-only reference (capacity 0) to the path; a path whose length is not measured yet is measured first
		/// and keeps that length. The static empty text when there is no path.
		virtual NStr::TCStrRef<wchar_t> f_GetPath() const = 0;
		/// Destroys the object (its most derived class) and frees it to the heap of its variant.
		virtual void f_Destroy() noexcept = 0;
		/// True for the non-tracked variant.
		virtual bool f_IsNonTracked() const noexcept = 0;
	};

	/// t_CStrTraits: NStr::CStrTraits_WStr (tracked heap) or NStr::CStrTraits_WStrNonTracked (non-tracked heap).
	template <typename t_CStrTraits>
	class TCFilePathHolder : public ICFilePathHolder
	{
	public:
		static constexpr bool mc_bNonTracked = std::is_same_v<t_CStrTraits, NStr::CStrTraits_WStrNonTracked>;
		static_assert(mc_bNonTracked || std::is_same_v<t_CStrTraits, NStr::CStrTraits_WStr>, "UTF-16 paths of either heap");
		using CPath = NStr::TCStr<t_CStrTraits>;
		using CAllocator = std::conditional_t<mc_bNonTracked, NMem::CAllocator_NonTrackedHeap, NMem::CAllocator_Heap>;

		TCFilePathHolder() = default;
		explicit TCFilePathHolder(CPath const &_Path) noexcept
			: m_Path(_Path)
		{
		}

		/// A new object of t_CHolder (this class or one derived from it) on the variant's heap; f_Destroy ends it.
		template <typename t_CHolder = TCFilePathHolder, typename... tp_CArgs>
		static t_CHolder *fs_New(tp_CArgs &&...p_Args)
		{
			static_assert(std::is_base_of_v<TCFilePathHolder, t_CHolder>);
			static_assert(alignof(t_CHolder) <= 8, "heap blocks are aligned for 64-bit words");
			umint Size = sizeof(t_CHolder);
			void *pBlock = CAllocator::fs_Alloc(Size);
			try
			{
				return ::new (pBlock) t_CHolder(std::forward<tp_CArgs>(p_Args)...);
			}
			catch (...)
			{
				CAllocator::fs_Free(pBlock);
				throw;
			}
		}

		NStr::TCStrRef<wchar_t> f_GetPath() const override
		{
			// f_GetLen stores a measured length into the string; f_GetStr gives the static empty text for no path.
			mint Length = m_Path.f_GetLen();
			return NStr::TCStrRef<wchar_t>(const_cast<wchar_t *>(m_Path.f_GetStr()), 0, Length);
		}

		void f_Destroy() noexcept override
		{
			void *pBlock = dynamic_cast<void *>(this);
			this->~TCFilePathHolder(); // virtual: the most derived destructor runs
			CAllocator::fs_Free(pBlock);
		}

		bool f_IsNonTracked() const noexcept override
		{
			return mc_bNonTracked;
		}

		CPath m_Path;
	};

	using CFilePathHolder = TCFilePathHolder<NStr::CStrTraits_WStr>;
	using CFilePathHolderNonTracked = TCFilePathHolder<NStr::CStrTraits_WStrNonTracked>;
}
