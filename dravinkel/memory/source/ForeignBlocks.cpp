// Pointers the manager does not own. The C run time's heap functions of this module reach the manager, but the run
// time itself keeps allocating from its own heap (duplicated strings, buffers it hands out): such a block comes
// back through free and is given to the run time's own free. The run time is asked only after its heap has
// confirmed the block, so a stray or twice-freed pointer is refused rather than followed.
#include "dravinkel/memory/source/MemoryManager.h"
#include "dravinkel/core/source/Exception.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

namespace NDvk::NMem
{
	namespace
	{
		struct CRunTimeHeap
		{
			HANDLE m_hHeap = nullptr;
			void (__cdecl *m_pFree)(void *) = nullptr;
			size_t (__cdecl *m_pSize)(void *) = nullptr;
		};

		CRunTimeHeap const *fg_RunTimeHeap() noexcept
		{
			static std::atomic<CRunTimeHeap *> s_pHeap{nullptr};
			static CRunTimeHeap s_Heap;
			static std::atomic<int> s_State{0};
			if (CRunTimeHeap *pHeap = s_pHeap.load(std::memory_order_acquire))
				return pHeap;
			int Expected = 0;
			if (s_State.compare_exchange_strong(Expected, 1))
			{
				HMODULE hRunTime = GetModuleHandleW(L"msvcrt.dll");
				auto fProc = [&](char const *_pName) { return reinterpret_cast<void (*)()>(GetProcAddress(hRunTime, _pName)); };
				auto pHandle = hRunTime ? reinterpret_cast<intptr_t (__cdecl *)()>(fProc("_get_heap_handle")) : nullptr;
				if (pHandle)
				{
					s_Heap.m_hHeap = reinterpret_cast<HANDLE>(pHandle());
					s_Heap.m_pFree = reinterpret_cast<void (__cdecl *)(void *)>(fProc("free"));
					s_Heap.m_pSize = reinterpret_cast<size_t (__cdecl *)(void *)>(fProc("_msize"));
				}
				s_pHeap.store(&s_Heap, std::memory_order_release);
				s_State.store(2);
				return &s_Heap;
			}
			while (s_State.load() != 2)
				SwitchToThread();
			return s_pHeap.load(std::memory_order_acquire);
		}

		// True when the run time's heap knows the block (HeapValidate looks the pointer up without touching it).
		CRunTimeHeap const *fg_RunTimeBlock(void const *_pBlock) noexcept
		{
			CRunTimeHeap const *pHeap = fg_RunTimeHeap();
			if (!pHeap->m_hHeap || !pHeap->m_pFree || !pHeap->m_pSize)
				return nullptr;
			if (!HeapValidate(pHeap->m_hHeap, 0, _pBlock))
				return nullptr;
			return pHeap;
		}
	}

	void fg_FreeForeignBlock(void *_pBlock) noexcept
	{
		if (CRunTimeHeap const *pHeap = fg_RunTimeBlock(_pBlock))
			pHeap->m_pFree(_pBlock);
	}

	umint fg_ForeignBlockSize(void const *_pBlock) noexcept
	{
		if (CRunTimeHeap const *pHeap = fg_RunTimeBlock(_pBlock))
			return pHeap->m_pSize(const_cast<void *>(_pBlock));
		return 0;
	}

	void fg_ThrowUnknownBlock(void const *_pBlock)
	{
		char Message[96];
		std::snprintf(Message, sizeof(Message), "Pointer %p is no block of the memory manager or the C run time", _pBlock);
		DvkThrowNoCallStack(NDvk::NException::CExceptionMemory, Message);
	}
}
