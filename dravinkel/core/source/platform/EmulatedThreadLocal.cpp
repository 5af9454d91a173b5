// The storage behind the compiler's emulated thread-local variables. The C++ run time's own keeps each thread's
// values under a key of the statically linked thread library, whose first use makes that library's key lock (two
// semaphores) and, on a thread it did not start, a record of the thread (an event and a thread handle): a library
// that throws once and is unloaded would leave them with the host every time. This storage holds no kernel object:
// one system thread-local index, blocks from the process heap (not the framework's manager, which a library's
// shut-down ends before this storage) and a slim lock. A library's unload gives back every thread's values and the
// index.
#include "dravinkel/core/source/platform/EmulatedThreadLocal.h"

#include "dravinkel/core/source/platform/SlimLock.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
	// The compiler's control record of one thread-local variable.
	struct CVariable
	{
		std::uintptr_t m_Size;
		std::uintptr_t m_Align;
		std::atomic<std::uintptr_t> m_Index; // from 1; 0 until the variable's first use in the module
		void const *m_pInitial;              // the initial bytes; null: zero-filled
	};

	// One thread's values: at each variable's index, the address of its storage (null until the thread uses it).
	struct CThreadValues
	{
		CThreadValues *m_pNext;
		CThreadValues *m_pPrevious;
		std::uintptr_t m_nSlots;
		void **m_ppValues;
	};

	constinit NDvk::NSys::CSlimLock g_Lock;
	constinit std::uintptr_t g_nVariables = 0; // under g_Lock
	constinit CThreadValues *g_pFirstThread = nullptr; // under g_Lock
	constinit std::atomic<DWORD> g_TlsIndex{TLS_OUT_OF_INDEXES};
	constinit std::atomic<std::uint32_t> g_nEmulatedThreadLocalThreads{0};

	// Nothing can be reported from here (a throw may be under way): without memory or an index the run time's own
	// gives up the same way.
	[[noreturn]] void fs_OutOfResources() noexcept
	{
		std::abort();
	}

	void *fs_Allocate(std::size_t _Size, DWORD _Flags = 0) noexcept
	{
		void *pBlock = HeapAlloc(GetProcessHeap(), _Flags, _Size);
		if (!pBlock)
			fs_OutOfResources();
		return pBlock;
	}

	void fs_Free(void *_pBlock) noexcept
	{
		if (_pBlock)
			HeapFree(GetProcessHeap(), 0, _pBlock);
	}

	// Reading the slot must not change the thread's last error: variables are read between a failing call and the
	// read of its error code.
	CThreadValues *fs_GetThreadValues(DWORD _TlsIndex) noexcept
	{
		DWORD Error = GetLastError();
		auto *pValues = static_cast<CThreadValues *>(TlsGetValue(_TlsIndex));
		SetLastError(Error);
		return pValues;
	}

	DWORD fs_TlsIndex() noexcept
	{
		DWORD Index = g_TlsIndex.load(std::memory_order_acquire);
		if (Index != TLS_OUT_OF_INDEXES)
			return Index;
		NDvk::NSys::CSlimLockScope Lock(g_Lock);
		Index = g_TlsIndex.load(std::memory_order_relaxed);
		if (Index == TLS_OUT_OF_INDEXES)
		{
			if ((Index = TlsAlloc()) == TLS_OUT_OF_INDEXES)
				fs_OutOfResources();
			g_TlsIndex.store(Index, std::memory_order_release);
		}
		return Index;
	}

	std::uintptr_t fs_VariableIndex(CVariable &_Variable) noexcept
	{
		std::uintptr_t Index = _Variable.m_Index.load(std::memory_order_acquire);
		if (Index)
			return Index;
		NDvk::NSys::CSlimLockScope Lock(g_Lock);
		Index = _Variable.m_Index.load(std::memory_order_relaxed);
		if (!Index)
		{
			Index = ++g_nVariables;
			_Variable.m_Index.store(Index, std::memory_order_release);
		}
		return Index;
	}

	// The storage of one variable for one thread, aligned as the variable asks; the heap block's own address is
	// kept just before it.
	void *fs_NewValue(CVariable const &_Variable) noexcept
	{
		std::uintptr_t Align = _Variable.m_Align > sizeof(void *) ? _Variable.m_Align : sizeof(void *);
		auto *pBlock = static_cast<char *>(fs_Allocate(_Variable.m_Size + Align + sizeof(void *)));
		std::uintptr_t Address = (std::uintptr_t(pBlock) + sizeof(void *) + Align - 1) & ~(Align - 1);
		void *pValue = reinterpret_cast<void *>(Address);
		static_cast<void **>(pValue)[-1] = pBlock;
		if (_Variable.m_pInitial)
			std::memcpy(pValue, _Variable.m_pInitial, _Variable.m_Size);
		else
			std::memset(pValue, 0, _Variable.m_Size);
		return pValue;
	}

	void fs_FreeThreadValues(CThreadValues *_pValues) noexcept
	{
		for (std::uintptr_t i = 0; i < _pValues->m_nSlots; ++i)
		{
			if (void *pValue = _pValues->m_ppValues[i])
				fs_Free(static_cast<void **>(pValue)[-1]);
		}
		fs_Free(_pValues->m_ppValues);
		fs_Free(_pValues);
		g_nEmulatedThreadLocalThreads.fetch_sub(1, std::memory_order_relaxed);
	}

	void fs_Unlink(CThreadValues *_pValues) noexcept
	{
		if (_pValues->m_pPrevious)
			_pValues->m_pPrevious->m_pNext = _pValues->m_pNext;
		else
			g_pFirstThread = _pValues->m_pNext;
		if (_pValues->m_pNext)
			_pValues->m_pNext->m_pPrevious = _pValues->m_pPrevious;
	}

	// The calling thread's values with room for the index: made on its first use, grown by doubling.
	CThreadValues *fs_ThreadValuesFor(DWORD _TlsIndex, std::uintptr_t _Index) noexcept
	{
		CThreadValues *pValues = fs_GetThreadValues(_TlsIndex);
		if (!pValues)
		{
			DWORD Error = GetLastError();
			pValues = static_cast<CThreadValues *>(fs_Allocate(sizeof(CThreadValues), HEAP_ZERO_MEMORY));
			{
				NDvk::NSys::CSlimLockScope Lock(g_Lock);
				pValues->m_pNext = g_pFirstThread;
				if (g_pFirstThread)
					g_pFirstThread->m_pPrevious = pValues;
				g_pFirstThread = pValues;
			}
			g_nEmulatedThreadLocalThreads.fetch_add(1, std::memory_order_relaxed);
			TlsSetValue(_TlsIndex, pValues);
			SetLastError(Error);
		}
		if (_Index > pValues->m_nSlots)
		{
			std::uintptr_t nSlots = pValues->m_nSlots ? pValues->m_nSlots * 2 : 16;
			if (nSlots < _Index)
				nSlots = _Index;
			auto **ppValues = static_cast<void **>(fs_Allocate(nSlots * sizeof(void *), HEAP_ZERO_MEMORY));
			if (pValues->m_nSlots)
				std::memcpy(ppValues, pValues->m_ppValues, pValues->m_nSlots * sizeof(void *));
			fs_Free(pValues->m_ppValues);
			pValues->m_ppValues = ppValues;
			pValues->m_nSlots = nSlots;
		}
		return pValues;
	}

	// At a thread's end every thread callback of the image has run before this one (the run time's destructors of
	// thread-local objects among them); a library's entry gives a thread's values back again after its own thread
	// detach, in case that used a variable once more. Nothing is given back here at process detach: this callback
	// runs before the library's entry, whose exit handlers and framework shut-down still use the values, and it
	// cannot tell an unload from the process end. The framework's detach gives everything back at an unload.
	void NTAPI fs_ThreadCallback(void *, DWORD _Reason, void *)
	{
		if (_Reason == DLL_THREAD_DETACH)
			NDvk::NSys::fg_EmulatedThreadLocal_ThreadEnd();
	}
}

extern "C"
{
	__attribute__((section(".CRT$XLY"), used)) PIMAGE_TLS_CALLBACK const g_pDvkEmulatedThreadLocalCallback =
		reinterpret_cast<PIMAGE_TLS_CALLBACK>(&fs_ThreadCallback);

	// The address of the calling thread's instance of a variable; the first use in a thread sets it to its initial
	// value.
	void *__emutls_get_address(void *_pControl) noexcept
	{
		auto *pVariable = static_cast<CVariable *>(_pControl);
		std::uintptr_t Index = fs_VariableIndex(*pVariable);
		DWORD TlsIndex = fs_TlsIndex();
		CThreadValues *pValues = fs_GetThreadValues(TlsIndex);
		if (pValues && Index <= pValues->m_nSlots)
		{
			if (void *pValue = pValues->m_ppValues[Index - 1])
				return pValue;
		}
		pValues = fs_ThreadValuesFor(TlsIndex, Index);
		return pValues->m_ppValues[Index - 1] = fs_NewValue(*pVariable);
	}
}

bool NDvk::NSys::fg_EmulatedThreadLocal_TakeIndex() noexcept
{
	if (g_TlsIndex.load(std::memory_order_acquire) != TLS_OUT_OF_INDEXES)
		return true;
	NDvk::NSys::CSlimLockScope Lock(g_Lock);
	if (g_TlsIndex.load(std::memory_order_relaxed) != TLS_OUT_OF_INDEXES)
		return true;
	DWORD Index = TlsAlloc();
	if (Index == TLS_OUT_OF_INDEXES)
		return false;
	g_TlsIndex.store(Index, std::memory_order_release);
	return true;
}

std::uint32_t NDvk::NSys::fg_EmulatedThreadLocal_Threads() noexcept
{
	return g_nEmulatedThreadLocalThreads.load(std::memory_order_relaxed);
}

void NDvk::NSys::fg_EmulatedThreadLocal_ThreadEnd() noexcept
{
	DWORD TlsIndex = g_TlsIndex.load(std::memory_order_acquire);
	if (TlsIndex == TLS_OUT_OF_INDEXES)
		return;
	CThreadValues *pValues = fs_GetThreadValues(TlsIndex);
	if (!pValues)
		return;
	{
		CSlimLockScope Lock(g_Lock);
		fs_Unlink(pValues);
	}
	TlsSetValue(TlsIndex, nullptr);
	fs_FreeThreadValues(pValues);
}

void NDvk::NSys::fg_EmulatedThreadLocal_Release() noexcept
{
	CSlimLockScope Lock(g_Lock);
	while (CThreadValues *pValues = g_pFirstThread)
	{
		fs_Unlink(pValues);
		fs_FreeThreadValues(pValues);
	}
	// Freeing the index clears every thread's slot.
	DWORD TlsIndex = g_TlsIndex.exchange(TLS_OUT_OF_INDEXES);
	if (TlsIndex != TLS_OUT_OF_INDEXES)
		TlsFree(TlsIndex);
}
