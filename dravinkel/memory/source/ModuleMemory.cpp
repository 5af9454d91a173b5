// A library module's side of the cross-module memory exchange: find the host's published object through the
// process-local atoms, make sure the address really holds one, and let the host fill this module's table so that
// blocks cross the module boundary both ways. Without a usable host the module keeps its own manager.
#include "dravinkel/core/source/platform/ProcessAtom.h"
#include "dravinkel/memory/source/MemManFunctionTable.h"
#include "dravinkel/memory/source/MemoryManager.h"

#include <windows.h>

#include <atomic>

namespace NDvk::NMem
{
	namespace
	{
		std::atomic<std::uint64_t> g_HostAddress{0};
		std::atomic<int> g_InitState{0}; // 0 not yet, 1 running, 2 done

		// True when [_Address, _Address + _Size) is committed and readable.
		bool fs_IsReadable(std::uint64_t _Address, umint _Size)
		{
			std::uint64_t End = _Address + _Size;
			if (_Address == 0 || End < _Address)
				return false;
			while (_Address < End)
			{
				MEMORY_BASIC_INFORMATION Info;
				if (!VirtualQuery(reinterpret_cast<void const *>(_Address), &Info, sizeof(Info)))
					return false;
				DWORD const Readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
					PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
				if (Info.State != MEM_COMMIT || !(Info.Protect & Readable) || (Info.Protect & PAGE_GUARD))
					return false;
				_Address = std::uint64_t(Info.BaseAddress) + Info.RegionSize;
			}
			return true;
		}
	}

	std::uint64_t fg_ReadCrossModuleMemoryManager()
	{
		std::uint64_t Value = 0;
		if (!NSys::fg_ReadAtomValue(L"VrxCrossModuleMemManAtom", Value))
			return 0;
		return Value;
	}

	bool fg_IsCrossModuleMemManUsable(std::uint64_t _Address)
	{
		if (!fs_IsReadable(_Address, sizeof(CCrossModuleMemMan)))
			return false;
		auto const *pHost = reinterpret_cast<CCrossModuleMemMan const *>(_Address);
		if (pHost->m_Magic != CCrossModuleMemMan::mc_Magic || pHost->m_Version != CMemManFunctionTable::mc_Version)
			return false;
		std::uint64_t Table = std::uint64_t(pHost->m_pTable);
		if (!fs_IsReadable(Table, sizeof(CCrossModuleMemMan::CTable)))
			return false;
		return pHost->m_pTable->m_pFillTable && pHost->m_pTable->m_pRelease;
	}

	std::uint64_t fg_ModuleMemoryInit()
	{
		int Expected = 0;
		if (!g_InitState.compare_exchange_strong(Expected, 1))
		{
			while (g_InitState.load() != 2)
				SwitchToThread();
			return g_HostAddress.load();
		}
		std::uint64_t Host = fg_ReadCrossModuleMemoryManager();
		CMemManFunctionTable &Table = fg_GetMemManFunctionTable();
		// A host that publishes this very module's object is no host: a program's own copy reads its own atoms.
		if (Host != 0 && Host != std::uint64_t(&fg_GetCrossModuleMemMan()) && fg_IsCrossModuleMemManUsable(Host))
		{
			reinterpret_cast<CCrossModuleMemMan *>(Host)->f_FillTable(&Table, std::uint32_t(CMemManFunctionTable::mc_Version));
			CMemoryManager::fs_DisableEntryFastPath();
			g_HostAddress.store(Host);
		}
		Table.m_pInit(&Table);
		g_InitState.store(2);
		return g_HostAddress.load();
	}

	std::uint64_t fg_ModuleMemoryHost() noexcept
	{
		return g_HostAddress.load();
	}

	void fg_ModuleMemoryTerm()
	{
		CMemManFunctionTable &Table = fg_GetMemManFunctionTable();
		Table.m_pShutdown(&Table);
		if (std::uint64_t Host = g_HostAddress.exchange(0))
			reinterpret_cast<CCrossModuleMemMan *>(Host)->f_Release(&Table);
	}
}
