// A library built with the framework's module set-up alone, with no memory hook of its own: loaded by a framework
// program, it takes the program's memory manager from its start, before any thread callback allocates. The start-up
// tests ask it what it joined and move blocks across the module boundary through it.
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/MemManFunctionTable.h"

#include <windows.h>

#include <cstdint>

using namespace NDvk;

namespace
{
	// Whether this thread's block below was made (constant-initialised, so reading it makes nothing).
	thread_local bool t_bBlockMade = false;

	// A thread-local object whose initialiser allocates.
	struct CThreadBlock
	{
		CThreadBlock()
		{
			umint Size = 32;
			m_pBlock = NMem::fg_Alloc(Size);
			t_bBlockMade = true;
		}
		void *m_pBlock;
	};
	thread_local CThreadBlock t_Block;

	// A thread callback among the C runtime's own that touches the object, so that each attaching thread's
	// initialiser allocates there; it frees the block as the thread, or the library, goes (at the process's end
	// nothing is given back).
	void NTAPI fg_ThreadBlockCallback(void *, DWORD _Reason, void *_pReserved)
	{
		if (_Reason == DLL_PROCESS_ATTACH || _Reason == DLL_THREAD_ATTACH)
			(void)t_Block.m_pBlock;
		else if (t_bBlockMade && (_Reason == DLL_THREAD_DETACH || !_pReserved))
		{
			t_bBlockMade = false;
			NMem::fg_Free(t_Block.m_pBlock);
		}
	}
}

extern "C" __attribute__((section(".CRT$XLCA"), used)) PIMAGE_TLS_CALLBACK const g_pDvkHostedThreadBlockCallback =
	reinterpret_cast<PIMAGE_TLS_CALLBACK>(&fg_ThreadBlockCallback);

extern "C"
{
	// The host object whose manager this library uses (0: its own).
	__declspec(dllexport) std::uint64_t DvkHostedModule_Host()
	{
		return NMem::fg_ModuleMemoryHost();
	}

	__declspec(dllexport) int DvkHostedModule_OwnManagerBuilt()
	{
		return NMem::fg_IsOwnManagerBuilt() ? 1 : 0;
	}

	// Whether the manager behind this library's table owns the block.
	__declspec(dllexport) int DvkHostedModule_Serves(void *_pBlock)
	{
		return NMem::fg_TableServesBlock(_pBlock) ? 1 : 0;
	}

	__declspec(dllexport) void *DvkHostedModule_Alloc(umint _Size)
	{
		return NMem::fg_Alloc(_Size);
	}

	__declspec(dllexport) void DvkHostedModule_Free(void *_pBlock)
	{
		NMem::fg_Free(_pBlock);
	}
}
