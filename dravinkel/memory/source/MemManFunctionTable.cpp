/*
 * Holds this module's memory-manager function table and the one CMemoryManager behind it. The
 * manager is built lazily in static storage by the first caller, while other threads yield until
 * it is published; the host slots forward to it, and the ones taking a file path ignore it. For
 * another module, fs_FillTable (reached through g_CrossModule) points most slots of that module's
 * table at the host's entries and the path-taking slots at wrappers that call the host table. Free
 * functions expose the manager, tear it down in library modules, detach threads and test whether a
 * pointer is one of the table's blocks.
 */
#include "dravinkel/memory/source/MemManFunctionTable.h"
#include "dravinkel/core/source/platform/ModuleState.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/MemoryManager.h"
#include "dravinkel/memory/source/MemoryNode.h"
#include "dravinkel/memory/source/ThreadHeapFast.h"
#include "dravinkel/thread/source/ThreadLocal.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <new>

namespace NDvk::NMem
{
	namespace
	{
		// Placement storage lets the allocator build its own manager without allocating.
		alignas(CMemoryManager) unsigned char g_ManagerStorage[sizeof(CMemoryManager)];
		std::atomic<CMemoryManager *> g_pManager{nullptr};
		// The state and the pointer are separate: a thread can see state 1 while the pointer is
		// still null, and it then waits in fg_BuildManager.
		std::atomic<int> g_ManagerState{0}; // 0 none, 1 being built, 2 ready

		void *fs_Alloc(CMemManFunctionTable *, umint &io_Size);

		CMemoryManager *fg_BuildManager() noexcept
		{
			int Expected = 0;
			// The compare-exchange from 0 to 1 picks exactly one builder; every other caller spins
			// with SwitchToThread until the state reaches 2.
			if (g_ManagerState.compare_exchange_strong(Expected, 1, std::memory_order_acq_rel))
			{
				// Built once and never destroyed in a program: blocks may be freed until the process ends.
				auto *pManager = new (g_ManagerStorage) CMemoryManager();
				// The entry fast path is enabled only while this module's table still routes
				// allocation to its own fs_Alloc.
				if (fg_GetMemManFunctionTable().m_pAlloc == &fs_Alloc)
					pManager->f_EnableEntryFastPath();
				// The pointer is published before the state turns 2, so a waiter that sees 2
				// always loads a built manager.
				g_pManager.store(pManager, std::memory_order_release);
				g_ManagerState.store(2, std::memory_order_release);
				return pManager;
			}
			while (g_ManagerState.load(std::memory_order_acquire) != 2)
				SwitchToThread();
			return g_pManager.load(std::memory_order_acquire);
		}

		inline CMemoryManager *fg_Manager() noexcept
		{
			CMemoryManager *pManager = g_pManager.load(std::memory_order_acquire);
			// After the build, each call costs one acquire load.
			return pManager ? pManager : fg_BuildManager();
		}

		NThread::TMutual g_AllLock;
		// Counts nested LockAll calls so that only the outermost one acquires the thread use and
		// only the matching last UnlockAll releases it.
		umint g_AllNesting = 0;

		// Host implementations of the slots.
		void fs_Init(CMemManFunctionTable *)
		{
			// Builds the manager if needed and acquires and releases the calling thread's use
			// once, so no use stays held.
			CMemoryManager *pManager = fg_Manager();
			pManager->f_AcquireThread();
			pManager->f_ReleaseThreadUse();
		}
		void fs_Nothing(CMemManFunctionTable *) {}
		void fs_Trim(CMemManFunctionTable *) { fg_Manager()->f_Trim(); }
		CMemoryManager *fs_AcquireThread(CMemManFunctionTable *)
		{
			CMemoryManager *pManager = fg_Manager();
			pManager->f_AcquireThread();
			return pManager;
		}
		bool fs_True(CMemManFunctionTable *) { return true; }
		bool fs_False(CMemManFunctionTable *) { return false; }
		// Freezes the allocator for the caller: one allocator-wide lock and a held use of the caller's heap.
		void fs_LockAll(CMemManFunctionTable *)
		{
			g_AllLock.f_Lock();
			if (g_AllNesting++ == 0)
				fg_Manager()->f_AcquireThread();
		}
		void fs_UnlockAll(CMemManFunctionTable *)
		{
			if (--g_AllNesting == 0)
				fg_Manager()->f_ReleaseThreadUse();
			g_AllLock.f_Unlock();
		}
		void fs_StopCleanup(CMemManFunctionTable *)
		{
			// Cleanup threads are disallowed first; running ones are stopped only if a manager
			// already exists, so stopping never builds one.
			fg_AllowCleanupThreads(false);
			if (CMemoryManager *pManager = g_pManager.load())
				pManager->f_StopCleanupThreads();
		}
		void fs_StartDeferredCleanup(CMemManFunctionTable *) { fg_Manager()->f_StartDeferredCleanupThreads(); }
		void fs_SetThreadNode(CMemManFunctionTable *, std::int32_t _Node) { fg_Manager()->f_SetThreadNode(_Node); }
		void fs_RegisterNothing(CMemManFunctionTable *, std::uint64_t, std::uint64_t) {}
		void fs_RegisterThread(CMemManFunctionTable *, std::uint64_t _ThreadId, std::uint64_t _CreatorId)
		{
			NDvk::NPrivate::fg_GetThreadLocalContext().f_RegisterThread(_ThreadId, _CreatorId);
		}
		void *fs_Alloc(CMemManFunctionTable *, umint &io_Size) { return fg_Manager()->f_AllocFast(io_Size); }
		void *fs_AllocZeroed(CMemManFunctionTable *, umint &io_Size)
		{
			// Clears io_Size bytes, which is the size as rounded by the manager, not the requested
			// one.
			void *pBlock = fg_Manager()->f_Alloc(io_Size);
			std::memset(pBlock, 0, io_Size);
			return pBlock;
		}
		void *fs_AllocAligned(CMemManFunctionTable *, umint &io_Size, umint _Alignment) { return fg_Manager()->f_AllocAligned(io_Size, _Alignment); }
		void fs_AllocInto(CMemManFunctionTable *, umint _Size, umint _Alignment, FMemAllocInto _fTake, void *_pUser)
		{
			fg_Manager()->f_AllocInvoke(_Size, _Alignment, [&](void *_pBlock, umint _BlockSize) { return _fTake(_pUser, _pBlock, _BlockSize); });
		}
		void fs_AllocIntoAt(CMemManFunctionTable *_pTable, umint _Size, umint _Alignment, FMemAllocInto _fTake, void *_pUser, char const *, std::int64_t _Line, std::uint32_t _Flags)
		{
			// Allocates through the table's aligned slot and hands each block to _fTake until it
			// returns false; the blocks passed on belong to the callback.
			for (;;)
			{
				// Size is reset on each pass because the slot overwrites it with the rounded size.
				umint Size = _Size;
				void *pBlock = _pTable->m_pAllocAlignedAt(_pTable, Size, _Alignment, nullptr, _Line, _Flags);
				if (!_fTake(_pUser, pBlock, Size))
					return;
			}
		}
		void fs_AllocIntoAtNonTracked(CMemManFunctionTable *_pTable, umint _Size, umint _Alignment, FMemAllocInto _fTake, void *_pUser, char const *, std::int64_t _Line, std::uint32_t _Flags)
		{
			for (;;)
			{
				umint Size = _Size;
				void *pBlock = _pTable->m_pAllocAlignedAtNonTracked(_pTable, Size, _Alignment, nullptr, _Line, _Flags);
				if (!_fTake(_pUser, pBlock, Size))
					return;
			}
		}
		void *fs_AllocAt(CMemManFunctionTable *, umint &io_Size, char const *, std::int64_t, std::uint32_t) { return fg_Manager()->f_Alloc(io_Size); }
		void *fs_AllocAlignedAt(CMemManFunctionTable *, umint &io_Size, umint _Alignment, char const *, std::int64_t, std::uint32_t)
		{
			return fg_Manager()->f_AllocAligned(io_Size, _Alignment);
		}
		void *fs_ReallocDiscardAt(CMemManFunctionTable *, void *_pBlock, umint &io_Size, char const *, std::int64_t, std::uint32_t)
		{
			return fg_Manager()->f_ReallocDiscard(_pBlock, io_Size);
		}
		void *fs_ReallocAt(CMemManFunctionTable *, void *_pBlock, umint &io_Size, char const *, std::int64_t, std::uint32_t)
		{
			return fg_Manager()->f_Realloc(_pBlock, io_Size);
		}
		void *fs_ReallocDiscard(CMemManFunctionTable *, void *_pBlock, umint &io_Size) { return fg_Manager()->f_ReallocDiscard(_pBlock, io_Size); }
		void *fs_Realloc(CMemManFunctionTable *, void *_pBlock, umint &io_Size) { return fg_Manager()->f_Realloc(_pBlock, io_Size); }
		void fs_Free(CMemManFunctionTable *, void *_pBlock) { fg_Manager()->f_FreeFast(_pBlock); }
		umint fs_GetSize(CMemManFunctionTable *, void const *_pBlock) { return fg_Manager()->f_GetSize(_pBlock); }
		umint fs_GetSizeKnown(CMemManFunctionTable *, void const *_pBlock) { return fg_Manager()->f_GetSizeKnown(_pBlock); }
		umint fs_RoundSize(CMemManFunctionTable *, umint _Size) { return CMemoryManager::fs_RoundSize(_Size); }
		float fs_Overhead(CMemManFunctionTable *, void const *_pBlock) { return fg_Manager()->f_GetOverhead(_pBlock); }
		std::int32_t fs_One(CMemManFunctionTable *) { return 1; }

		// Wrappers handed to modules: the host's own entry with the file path dropped.
		void fs_AllocIntoAtWrapper(CMemManFunctionTable *, umint _Size, umint _Alignment, FMemAllocInto _fTake, void *_pUser, char const *, std::int64_t _Line, std::uint32_t _Flags)
		{
			// Calls go through the host table, so a module's request reaches the host manager with
			// the file argument replaced by nullptr.
			CMemManFunctionTable &Host = fg_GetMemManFunctionTable();
			Host.m_pAllocIntoAt(&Host, _Size, _Alignment, _fTake, _pUser, nullptr, _Line, _Flags);
		}
		void fs_AllocIntoAtNonTrackedWrapper(CMemManFunctionTable *, umint _Size, umint _Alignment, FMemAllocInto _fTake, void *_pUser, char const *, std::int64_t _Line, std::uint32_t _Flags)
		{
			CMemManFunctionTable &Host = fg_GetMemManFunctionTable();
			Host.m_pAllocIntoAtNonTracked(&Host, _Size, _Alignment, _fTake, _pUser, nullptr, _Line, _Flags);
		}
		// The template argument picks which host slot is called; fs_FillTable binds these wrappers
		// to the host's NonTracked At entries.
		template <CMemManFunctionTable::FAllocAt CMemManFunctionTable::*t_pSlot>
		void *fs_AllocAtWrapper(CMemManFunctionTable *, umint &io_Size, char const *, std::int64_t _Line, std::uint32_t _Flags)
		{
			CMemManFunctionTable &Host = fg_GetMemManFunctionTable();
			return (Host.*t_pSlot)(&Host, io_Size, nullptr, _Line, _Flags);
		}
		template <CMemManFunctionTable::FAllocAlignedAt CMemManFunctionTable::*t_pSlot>
		void *fs_AllocAlignedAtWrapper(CMemManFunctionTable *, umint &io_Size, umint _Alignment, char const *, std::int64_t _Line, std::uint32_t _Flags)
		{
			CMemManFunctionTable &Host = fg_GetMemManFunctionTable();
			return (Host.*t_pSlot)(&Host, io_Size, _Alignment, nullptr, _Line, _Flags);
		}
		template <CMemManFunctionTable::FReallocAt CMemManFunctionTable::*t_pSlot>
		void *fs_ReallocAtWrapper(CMemManFunctionTable *, void *_pBlock, umint &io_Size, char const *, std::int64_t _Line, std::uint32_t _Flags)
		{
			CMemManFunctionTable &Host = fg_GetMemManFunctionTable();
			return (Host.*t_pSlot)(&Host, _pBlock, io_Size, nullptr, _Line, _Flags);
		}

		// Positional, so the order must match the declaration of CMemManFunctionTable. Several
		// functions, such as fs_UnlockAll, fs_Alloc, fs_Free and fs_GetSize, fill more than one
		// slot, so those slots act alike in the host.
		CMemManFunctionTable g_Table = {
			CMemManFunctionTable::mc_Version,
			{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
			&fs_Init,
			&fs_Nothing, // shutdown: the program's manager lives until the process ends
			&fs_Trim,
			&fs_Nothing,
			&fs_AcquireThread,
			&fs_Nothing,
			&fs_True,
			&fs_LockAll,
			&fs_UnlockAll,
			&fs_UnlockAll,
			&fs_StopCleanup,
			&fs_StartDeferredCleanup,
			&fs_SetThreadNode,
			&fs_RegisterNothing,
			&fs_Nothing,
			&fs_Alloc,
			&fs_AllocZeroed,
			&fs_AllocAligned,
			&fs_AllocInto,
			&fs_AllocIntoAt,
			&fs_AllocAt,
			&fs_AllocAlignedAt,
			&fs_ReallocDiscardAt,
			&fs_ReallocAt,
			&fs_ReallocDiscard,
			&fs_Realloc,
			&fs_Free,
			&fs_GetSize,
			&fs_GetSizeKnown,
			&fs_RoundSize,
			&fs_Overhead,
			&fs_One,
			&fs_One,
			&fs_GetSize,
			&fs_GetSizeKnown,
			&fs_RoundSize,
			&fs_Overhead,
			&fs_Alloc,
			&fs_AllocAligned,
			&fs_AllocInto,
			&fs_AllocIntoAtNonTracked,
			&fs_ReallocDiscard,
			&fs_Realloc,
			&fs_Free,
			&fs_AllocAt,
			&fs_AllocAlignedAt,
			&fs_ReallocDiscardAt,
			&fs_ReallocAt,
			&fs_False,
		};

		void fs_FillTable(CCrossModuleMemMan *, CMemManFunctionTable *_pTable, std::uint32_t _Version);
		void fs_Release(CCrossModuleMemMan *, CMemManFunctionTable *)
		{
		}
		// g_CrossModule carries the fill and release entries together with the magic value and
		// table version, for other modules to find.
		constexpr CCrossModuleMemMan::CTable gc_CrossModuleTable = {&fs_FillTable, &fs_Release};
		CCrossModuleMemMan g_CrossModule = {&gc_CrossModuleTable, CCrossModuleMemMan::mc_Magic, CMemManFunctionTable::mc_Version};
	}

	CMemoryManager *fg_GetMemoryManager() noexcept
	{
		// Builds the manager on first use.
		return fg_Manager();
	}

	bool fg_IsOwnManagerBuilt() noexcept
	{
		// Tests without building, unlike fg_GetMemoryManager.
		return g_pManager.load(std::memory_order_acquire) != nullptr;
	}

	void fg_DestroyLibraryManager() noexcept
	{
		// The program module's manager is never destroyed, so blocks stay freeable until the
		// process ends.
		if (NSys::fg_IsProgramModule())
			return;
		// Only a fully built manager is destroyed. The pointer is cleared and the state reset to
		// 0, so a later fg_Manager call would build a fresh manager.
		if (g_ManagerState.load(std::memory_order_acquire) == 2)
		{
			CMemoryManager *pManager = g_pManager.exchange(nullptr, std::memory_order_acq_rel);
			g_ManagerState.store(0, std::memory_order_release);
			if (pManager)
				pManager->~CMemoryManager();
		}
		fg_DestroyEntryCounters();
	}

	mint fg_ManagerRecordLive(int _Family) noexcept
	{
		// Returns 0 while no manager is ready, rather than building one.
		if (g_ManagerState.load(std::memory_order_acquire) != 2)
			return 0;
		CMemoryManager *pManager = g_pManager.load(std::memory_order_acquire);
		return pManager ? pManager->f_SumRecordLive(_Family) : 0;
	}

	void fg_ManagerThreadDetach() noexcept
	{
		// Acts only when this table still uses its own fs_Alloc and the manager is ready; it never
		// builds a manager.
		if (g_Table.m_pAlloc != &fs_Alloc || g_ManagerState.load(std::memory_order_acquire) != 2)
			return;
		if (CMemoryManager *pManager = g_pManager.load(std::memory_order_acquire))
			pManager->f_ThreadDetach();
	}

	bool fg_TableServesBlock(void const *_pBlock) noexcept
	{
		CMemManFunctionTable &Table = g_Table;
		// Comparing m_pFree with this module's fs_Free tells the module's own manager apart from a
		// table filled to forward to the host. Only the own manager gets the span-ownership and
		// region checks.
		if (Table.m_pFree == &fs_Free)
		{
			// This module's own manager: a pointer outside its spans is none of its blocks, one in a region is.
			if (!CSpanOwnership::fs_Owns(_pBlock))
				return false;
			if (fg_Manager()->f_RegionOfBlock(_pBlock))
				return true;
		}
		// Medium blocks are measured; a large block starts a 16 MB span and is measured only while it lives.
		return Table.m_pGetSizeKnown(&Table, _pBlock) || (!(umint(_pBlock) & (mc_RegionSize - 1)) && Table.m_pGetSize(&Table, _pBlock));
	}

	CMemManFunctionTable &fg_GetMemManFunctionTable() noexcept
	{
		return g_Table;
	}

	CCrossModuleMemMan &fg_GetCrossModuleMemMan() noexcept
	{
		return g_CrossModule;
	}

	namespace
	{
	void fs_FillTable(CCrossModuleMemMan *, CMemManFunctionTable *_pTable, std::uint32_t _Version)
	{
		CMemManFunctionTable const &Host = g_Table;
		using CTable = CMemManFunctionTable;
		// Keeps the upper 32 bits of the caller's version word and ORs in the host's version.
		_pTable->m_Version = (_pTable->m_Version & ~std::uint64_t(0xFFFFFFFF)) | Host.m_Version;
		// The module never builds or destroys a manager of its own once filled.
		_pTable->m_pInit = &fs_Nothing;
		// The lifecycle and cleanup slots become no-ops, so the module neither builds nor shuts
		// down a manager of its own.
		_pTable->m_pShutdown = &fs_Nothing;
		_pTable->m_pPublishHook = &fs_Nothing;
		_pTable->m_pUnpublishHook = &fs_Nothing;
		_pTable->m_pStopCleanup = &fs_Nothing;
		_pTable->m_pStartDeferredCleanup = &fs_Nothing;
		_pTable->m_pTrim = Host.m_pTrim;
		_pTable->m_pAcquireThread = Host.m_pAcquireThread;
		_pTable->m_pQuery6 = Host.m_pQuery6;
		_pTable->m_pLockAll = Host.m_pLockAll;
		_pTable->m_pUnlockAll = Host.m_pUnlockAll;
		_pTable->m_pUnlockAllAsOwner = Host.m_pUnlockAllAsOwner;
		_pTable->m_pSetThreadNode = Host.m_pSetThreadNode;
		// Points at fs_RegisterThread, which registers in the thread-local context of the module
		// running this code; the host's own table uses a no-op there.
		_pTable->m_pRegisterThread = &fs_RegisterThread;
		_pTable->m_pHook14 = Host.m_pHook14;
		_pTable->m_pAlloc = Host.m_pAlloc;
		_pTable->m_pAllocZeroed = Host.m_pAllocZeroed;
		_pTable->m_pAllocAligned = Host.m_pAllocAligned;
		_pTable->m_pAllocInto = Host.m_pAllocInto;
		_pTable->m_pAllocIntoAt = &fs_AllocIntoAtWrapper;
		// Both the tracked and NonTracked At slots forward to the host's NonTracked At entries,
		// dropping the file path.
		_pTable->m_pAllocAt = &fs_AllocAtWrapper<&CTable::m_pAllocAtNonTracked>;
		_pTable->m_pAllocAlignedAt = &fs_AllocAlignedAtWrapper<&CTable::m_pAllocAlignedAtNonTracked>;
		_pTable->m_pReallocDiscardAt = &fs_ReallocAtWrapper<&CTable::m_pReallocDiscardAtNonTracked>;
		_pTable->m_pReallocAt = &fs_ReallocAtWrapper<&CTable::m_pReallocAtNonTracked>;
		_pTable->m_pReallocDiscard = Host.m_pReallocDiscard;
		_pTable->m_pRealloc = Host.m_pRealloc;
		_pTable->m_pFree = Host.m_pFree;
		_pTable->m_pGetSize = Host.m_pGetSize;
		_pTable->m_pGetSizeKnown = Host.m_pGetSizeKnown;
		_pTable->m_pRoundSize = Host.m_pRoundSize;
		_pTable->m_pOverhead = Host.m_pOverhead;
		_pTable->m_pAlignment = Host.m_pAlignment;
		_pTable->m_pAlignmentNonTracked = Host.m_pAlignmentNonTracked;
		_pTable->m_pGetSizeNonTracked = Host.m_pGetSizeNonTracked;
		_pTable->m_pGetSizeKnownNonTracked = Host.m_pGetSizeKnownNonTracked;
		_pTable->m_pRoundSizeNonTracked = Host.m_pRoundSizeNonTracked;
		_pTable->m_pOverheadNonTracked = Host.m_pOverheadNonTracked;
		_pTable->m_pAllocNonTracked = Host.m_pAllocNonTracked;
		_pTable->m_pAllocAlignedNonTracked = Host.m_pAllocAlignedNonTracked;
		_pTable->m_pAllocIntoNonTracked = Host.m_pAllocIntoNonTracked;
		_pTable->m_pAllocIntoAtNonTracked = &fs_AllocIntoAtNonTrackedWrapper;
		_pTable->m_pReallocDiscardNonTracked = Host.m_pReallocDiscardNonTracked;
		_pTable->m_pReallocNonTracked = Host.m_pReallocNonTracked;
		_pTable->m_pFreeNonTracked = Host.m_pFreeNonTracked;
		_pTable->m_pAllocAtNonTracked = &fs_AllocAtWrapper<&CTable::m_pAllocAtNonTracked>;
		_pTable->m_pAllocAlignedAtNonTracked = &fs_AllocAlignedAtWrapper<&CTable::m_pAllocAlignedAtNonTracked>;
		_pTable->m_pReallocDiscardAtNonTracked = &fs_ReallocAtWrapper<&CTable::m_pReallocDiscardAtNonTracked>;
		_pTable->m_pReallocAtNonTracked = &fs_ReallocAtWrapper<&CTable::m_pReallocAtNonTracked>;
		// A table of version 257 ends before slot 48.
		if (_Version >= 258)
			_pTable->m_pQuery48 = Host.m_pQuery48;
	}
	}
}
