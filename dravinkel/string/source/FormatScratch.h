#pragma once
// Scratch texts of the "{}" engine's formatters: a buffer on the stack for the ordinary sizes, a block of the format
// object's heap beyond them, freed when the formatter returns. Ordinary items thus format without allocating.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/Exception.h"

namespace NDvk::NStr::NFormatImpl
{
	template <typename t_CAllocator, typename t_CChar, mint t_StackUnits = 512>
	class TCScratchText
	{
	public:
		static constexpr mint mc_StackUnits = t_StackUnits;

		TCScratchText() = default;
		TCScratchText(TCScratchText const &) = delete;
		TCScratchText &operator=(TCScratchText const &) = delete;
		~TCScratchText()
		{
			if (fp_pHeap)
				t_CAllocator::fs_Free(fp_pHeap);
		}

		/// Room for _nUnits units; null when the heap has none. Call once per object.
		t_CChar *f_Get(mint _nUnits) noexcept
		{
			if (_nUnits <= mc_StackUnits)
				return fp_Stack;
			umint Size = umint(_nUnits) * sizeof(t_CChar);
			try
			{
				fp_pHeap = static_cast<t_CChar *>(t_CAllocator::fs_Alloc(Size));
			}
			catch (NException::CExceptionMemory const &)
			{
				fp_pHeap = nullptr;
			}
			return fp_pHeap;
		}

	private:
		t_CChar fp_Stack[mc_StackUnits];
		t_CChar *fp_pHeap = nullptr;
	};
}
