// A library built with the framework's module set-up alone, with no memory hook of its own: loaded by a framework
// program, it takes the program's memory manager from its start. The start-up tests ask it what it joined and
// move blocks across the module boundary through it.
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/MemManFunctionTable.h"

#include <cstdint>

using namespace NDvk;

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
