#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/MemManFunctionTable.h"
#include "dravinkel/core/source/platform/ModuleState.h"
#include "dravinkel/memory/source/MemoryManager.h"
#include "dravinkel/memory/source/SizeClass.h"
#include "dravinkel/memory/source/ThreadHeapFast.h"
#include "dravinkel/core/source/platform/ProcessAtom.h"
#include "dravinkel/core/source/Exception.h"

#include <windows.h>

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

// The entry points of both families call the module's memory function table, which points at this module's memory
// manager or, once a host filled it, at the host's.

namespace NDvk::NMem
{
	namespace
	{
		// The entry layer's bookkeeping, per thread so that no path takes a locked instruction. The fast path counts
		// in the manager's record of the thread (the one it reads anyway); the other paths, and a module that
		// allocates through a host, count live blocks and keep the failure seam's countdown here, in a record read
		// straight from the thread's own TLS slot. Both are summed on demand; a thread's counts go to the retired
		// sums when it ends and its record is reused by a later thread.
		struct CThreadCounters
		{
			mint m_Live[2];
			mint m_FailCountdown;
			CThreadCounters *m_pNext;
		};

		// Thread slot value of a thread whose end was handled: its later counts go straight to the retired sums.
		CThreadCounters *const gc_pCountersEnded = reinterpret_cast<CThreadCounters *>(1);

		struct CCounterRegistry
		{
			NThread::TMutual m_Lock;
			CThreadCounters *m_pAll = nullptr;
			CThreadCounters *m_pFree = nullptr;
			std::atomic<mint> m_Retired[2] = {};
			std::atomic<unsigned long> m_TlsIndex{TLS_OUT_OF_INDEXES};
			unsigned long m_FlsIndex = FLS_OUT_OF_INDEXES;
		};
		CCounterRegistry g_Counters;

		// Whether any thread has armed the failure seam: spares every allocation the per-thread look-up.
		std::atomic<bool> g_bFailSeamUsed{false};

		void fg_EndCounters(CThreadCounters *_pCounters) noexcept;

		void __stdcall fg_CountersThreadExit(void *_pCounters)
		{
			// At process end the counters' lock may be held by a thread the system has already ended.
			if (_pCounters && !NSys::fg_IsProcessEnding())
				fg_EndCounters(static_cast<CThreadCounters *>(_pCounters));
		}

		unsigned long fg_CountersIndex() noexcept
		{
			unsigned long Index = g_Counters.m_TlsIndex.load(std::memory_order_acquire);
			if (Index != TLS_OUT_OF_INDEXES)
				return Index;
			NThread::TCScopeLock Lock(g_Counters.m_Lock);
			Index = g_Counters.m_TlsIndex.load(std::memory_order_relaxed);
			if (Index == TLS_OUT_OF_INDEXES)
			{
				Index = TlsAlloc();
				// A program ends its threads' records from the fiber slot's callback; a library from its thread
				// detach (the callback could outlive the library's code).
				if (NSys::fg_IsProgramModule())
					g_Counters.m_FlsIndex = FlsAlloc(&fg_CountersThreadExit);
				g_Counters.m_TlsIndex.store(Index, std::memory_order_release);
			}
			return Index;
		}

		inline CThreadCounters *fg_ThreadCountersIfAny() noexcept
		{
			unsigned long Index = g_Counters.m_TlsIndex.load(std::memory_order_relaxed);
			if (Index < 64)
				return reinterpret_cast<CThreadCounters *>(__readgsqword(0x1480 + Index * 8));
			if (Index == TLS_OUT_OF_INDEXES)
				return nullptr;
			auto **pExpansion = reinterpret_cast<void **>(__readgsqword(0x1780));
			return pExpansion ? static_cast<CThreadCounters *>(pExpansion[Index - 64]) : nullptr;
		}

		// The calling thread's record, made on first use; gc_pCountersEnded once the thread's end was handled.
		CThreadCounters *fg_ThreadCounters() noexcept
		{
			unsigned long Index = fg_CountersIndex();
			if (auto *pCounters = static_cast<CThreadCounters *>(TlsGetValue(Index)))
				return pCounters;
			CThreadCounters *pCounters;
			{
				NThread::TCScopeLock Lock(g_Counters.m_Lock);
				pCounters = g_Counters.m_pFree;
				if (pCounters)
					g_Counters.m_pFree = pCounters->m_pNext;
				else
				{
					pCounters = static_cast<CThreadCounters *>(HeapAlloc(GetProcessHeap(), 0, sizeof(CThreadCounters)));
					if (!pCounters)
						return gc_pCountersEnded;
				}
				*pCounters = {{0, 0}, -1, g_Counters.m_pAll};
				g_Counters.m_pAll = pCounters;
			}
			TlsSetValue(Index, pCounters);
			if (g_Counters.m_FlsIndex != FLS_OUT_OF_INDEXES)
				FlsSetValue(g_Counters.m_FlsIndex, pCounters);
			return pCounters;
		}

		void fg_EndCounters(CThreadCounters *_pCounters) noexcept
		{
			{
				NThread::TCScopeLock Lock(g_Counters.m_Lock);
				for (int Family = 0; Family < 2; ++Family)
				{
					g_Counters.m_Retired[Family].fetch_add(_pCounters->m_Live[Family], std::memory_order_relaxed);
					_pCounters->m_Live[Family] = 0;
				}
				CThreadCounters **ppLink = &g_Counters.m_pAll;
				while (*ppLink != _pCounters)
					ppLink = &(*ppLink)->m_pNext;
				*ppLink = _pCounters->m_pNext;
				_pCounters->m_pNext = g_Counters.m_pFree;
				g_Counters.m_pFree = _pCounters;
			}
			TlsSetValue(g_Counters.m_TlsIndex.load(), gc_pCountersEnded);
		}

		inline void fg_Count(int _Family, mint _Delta) noexcept
		{
			CThreadCounters *pCounters = fg_ThreadCountersIfAny();
			if (umint(pCounters) <= umint(gc_pCountersEnded)) [[unlikely]]
			{
				pCounters = fg_ThreadCounters();
				if (pCounters == gc_pCountersEnded)
				{
					g_Counters.m_Retired[_Family].fetch_add(_Delta, std::memory_order_relaxed);
					return;
				}
			}
			// Only this thread writes its record; the sum reads it from other threads.
			std::atomic_ref<mint> Live(pCounters->m_Live[_Family]);
			Live.store(Live.load(std::memory_order_relaxed) + _Delta, std::memory_order_relaxed);
		}

		mint fg_SumLive(int _Family) noexcept
		{
			NThread::TCScopeLock Lock(g_Counters.m_Lock);
			mint Sum = g_Counters.m_Retired[_Family].load(std::memory_order_relaxed);
			for (CThreadCounters *pCounters = g_Counters.m_pAll; pCounters; pCounters = pCounters->m_pNext)
				Sum += std::atomic_ref<mint>(pCounters->m_Live[_Family]).load(std::memory_order_relaxed);
			return Sum + fg_ManagerRecordLive(_Family);
		}

		constexpr int mc_Tracked = 0;
		constexpr int mc_NonTracked = 1;

		inline void fg_CheckRequest(umint _Size)
		{
			if (g_bFailSeamUsed.load(std::memory_order_relaxed)) [[unlikely]]
			{
				CThreadCounters *pCounters = fg_ThreadCounters();
				if (pCounters != gc_pCountersEnded && pCounters->m_FailCountdown >= 0 && pCounters->m_FailCountdown-- == 0)
					fg_ThrowOutOfMemory(_Size);
			}
			// Refused before any system call or arithmetic on the size.
			if (_Size > CMemoryManager::mc_LargestRequest) [[unlikely]]
				fg_ThrowOutOfMemory(_Size);
		}

		// Blocks of the entry points are handed out in 16-byte steps, so that every block of more than 8 bytes is
		// aligned for 16 and callers may keep 64-bit atomics and SSE values in them.
		inline umint fg_Granular(umint _Size)
		{
			return (_Size + 15) & ~umint(15);
		}

		inline CMemManFunctionTable &fg_Table()
		{
			return fg_GetMemManFunctionTable();
		}

		// Blocks allocated with an alignment above 16 keep it when reallocation moves them. They are few, so they
		// are remembered in a map behind a counting filter: a counter per hash of the address, raised and lowered
		// with the map under its lock. A free or reallocation of any other block reads one counter, which is 0
		// unless a live aligned block shares its hash; the filter empties again as aligned blocks are freed. The
		// counters are bytes, 4 KB in all, so that they stay cached beside the blocks the frees touch; one that
		// reaches 255 stays there (its blocks are then always looked up in the map).
		class CAlignedBlocks
		{
		public:
			void f_Add(void *_pBlock, umint _Alignment)
			{
				// Frees on the fast path look here only for blocks of regions marked so.
				CMemoryManager::fs_NoteAlignedBlock(_pBlock);
				NThread::TCScopeLock Lock(mp_Lock);
				auto Inserted = fp_Map().insert_or_assign(umint(_pBlock), _Alignment);
				auto &Counter = fp_Counter(_pBlock);
				if (Inserted.second && Counter.load(std::memory_order_relaxed) != mc_Stuck)
					Counter.store(std::uint8_t(Counter.load(std::memory_order_relaxed) + 1), std::memory_order_release);
			}

			// False when the block surely has no alignment above 16 (a 32-byte aligned one costs a counter read).
			bool f_MayHold(void *_pBlock) noexcept
			{
				return !(umint(_pBlock) & 31) && fp_Counter(_pBlock).load(std::memory_order_acquire);
			}

			// The alignment a block was allocated with (0: none above 16); _bRemove forgets it.
			umint f_Find(void *_pBlock, bool _bRemove)
			{
				if (!f_MayHold(_pBlock))
					return 0;
				NThread::TCScopeLock Lock(mp_Lock);
				auto &Map = fp_Map();
				auto iBlock = Map.find(umint(_pBlock));
				if (iBlock == Map.end())
					return 0;
				umint Alignment = iBlock->second;
				if (_bRemove)
				{
					Map.erase(iBlock);
					auto &Counter = fp_Counter(_pBlock);
					if (Counter.load(std::memory_order_relaxed) != mc_Stuck)
						Counter.store(std::uint8_t(Counter.load(std::memory_order_relaxed) - 1), std::memory_order_release);
				}
				return Alignment;
			}

			// Number of filter counters that are not 0 (tests).
			umint f_BusyCounters()
			{
				umint nBusy = 0;
				for (auto &Counter : mp_Counters)
					nBusy += Counter.load(std::memory_order_relaxed) != 0;
				return nBusy;
			}

		private:
			// The record's nodes come from the process heap: a library that joined a host's manager never builds its
			// own, and these blocks are few.
			template <typename t_CValue>
			struct TCProcessHeapAllocator
			{
				using value_type = t_CValue;
				TCProcessHeapAllocator() noexcept = default;
				template <typename t_COther>
				TCProcessHeapAllocator(TCProcessHeapAllocator<t_COther> const &) noexcept
				{
				}
				t_CValue *allocate(std::size_t _Count)
				{
					void *pBlock = HeapAlloc(GetProcessHeap(), 0, _Count * sizeof(t_CValue));
					if (!pBlock)
						fg_ThrowOutOfMemory(_Count * sizeof(t_CValue));
					return static_cast<t_CValue *>(pBlock);
				}
				void deallocate(t_CValue *_pValue, std::size_t) noexcept
				{
					HeapFree(GetProcessHeap(), 0, _pValue);
				}
				template <typename t_COther>
				bool operator==(TCProcessHeapAllocator<t_COther> const &) const noexcept
				{
					return true;
				}
			};
			using CMap = std::map<umint, umint, std::less<umint>, TCProcessHeapAllocator<std::pair<umint const, umint>>>;
			static constexpr umint mc_CounterBits = 12;
			static constexpr std::uint8_t mc_Stuck = 255;

			// Changed only under the lock; read without it.
			std::atomic<std::uint8_t> &fp_Counter(void *_pBlock) noexcept
			{
				return mp_Counters[((umint(_pBlock) >> 4) * 0x9E3779B97F4A7C15ull) >> (64 - mc_CounterBits)];
			}

			CMap &fp_Map()
			{
				if (!mp_pMap)
					mp_pMap = new (mp_MapStorage) CMap();
				return *mp_pMap;
			}

			alignas(64) std::atomic<std::uint8_t> mp_Counters[umint(1) << mc_CounterBits] = {};
			NThread::TMutual mp_Lock;
			CMap *mp_pMap = nullptr;
			alignas(CMap) unsigned char mp_MapStorage[sizeof(CMap)];
		};

		CAlignedBlocks g_AlignedBlocks;

		inline void fg_CountFast(CThreadRecord *_pRecord, int _Family, mint _Delta) noexcept
		{
			// Only this thread writes its record; the sum reads it from other threads.
			std::atomic_ref<mint> Live(_pRecord->m_Live[_Family]);
			Live.store(Live.load(std::memory_order_relaxed) + _Delta, std::memory_order_relaxed);
		}

		// Inline in each entry point, so that the family is a constant there.
		[[gnu::always_inline]] inline void *fg_AllocFamily(umint &io_Size, int _Family)
		{
			umint Step = fg_Granular(io_Size);
			if (Step - 32 <= mc_SmallMax - 32 && !g_bFailSeamUsed.load(std::memory_order_relaxed)) [[likely]]
			{
				CThreadRecord *pRecord;
				if (void *pBlock = CMemoryManager::fs_TryAllocEntry<true>(Step, pRecord)) [[likely]]
				{
					fg_CountFast(pRecord, _Family, 1);
					io_Size = Step;
					return pBlock;
				}
			}
			fg_CheckRequest(io_Size);
			umint Size = fg_Granular(io_Size);
			CMemManFunctionTable &Table = fg_Table();
			void *pBlock = Table.m_pAlloc(&Table, Size);
			io_Size = Size;
			fg_Count(_Family, 1);
			return pBlock;
		}

		void *fg_AllocAlignedFamily(umint &io_Size, umint _Alignment, int _Family)
		{
			fg_CheckRequest(io_Size);
			CMemoryManager::fs_CheckRequest(io_Size, _Alignment);
			umint Size = fg_Granular(io_Size);
			CMemManFunctionTable &Table = fg_Table();
			void *pBlock = Table.m_pAllocAligned(&Table, Size, _Alignment < 16 ? 16 : _Alignment);
			if (_Alignment > 16)
			{
				try
				{
					g_AlignedBlocks.f_Add(pBlock, _Alignment);
				}
				catch (...)
				{
					Table.m_pFree(&Table, pBlock);
					throw;
				}
			}
			io_Size = Size;
			fg_Count(_Family, 1);
			return pBlock;
		}

		[[gnu::always_inline]] inline void fg_FreeFamily(void *_pBlock, int _Family)
		{
			CThreadRecord *pRecord;
			// A block that may have been allocated aligned goes the full way, which forgets its alignment.
			if (CMemoryManager::fs_TryFreeEntry(_pBlock, pRecord, [](void *_pSpanBlock) { return g_AlignedBlocks.f_MayHold(_pSpanBlock); })) [[likely]]
			{
				fg_CountFast(pRecord, _Family, -1);
				return;
			}
			if (!_pBlock)
				return;
			// A block the entry points did not hand out (the C run time's) was never counted.
			if (fg_TableServesBlock(_pBlock))
				fg_Count(_Family, -1);
			fg_ForgetAlignedBlock(_pBlock);
			CMemManFunctionTable &Table = fg_Table();
			Table.m_pFree(&Table, _pBlock);
		}

		// A moved block keeps the alignment it was allocated with.
		void *fg_ReallocFamily(void *_pBlock, umint &io_Size, bool _bKeep, int _Family)
		{
			if (!_pBlock)
				return fg_AllocFamily(io_Size, _Family);
			fg_CheckRequest(io_Size);
			CMemManFunctionTable &Table = fg_Table();
			umint Old = Table.m_pGetSize(&Table, _pBlock);
			if (!Old)
				fg_ThrowUnknownBlock(_pBlock); // neither the manager's nor the C run time's: never read
			umint Size = fg_Granular(io_Size);
			umint Alignment = g_AlignedBlocks.f_Find(_pBlock, false);
			if (Alignment)
				Size = Size < Alignment ? Alignment : (Size + Alignment - 1) & ~(Alignment - 1);
			if (Table.m_pRoundSize(&Table, Size) == Old)
			{
				io_Size = Old;
				return _pBlock;
			}
			void *pNew;
			if (Alignment)
			{
				pNew = Table.m_pAllocAligned(&Table, Size, Alignment);
				try
				{
					g_AlignedBlocks.f_Add(pNew, Alignment);
				}
				catch (...)
				{
					Table.m_pFree(&Table, pNew);
					throw;
				}
			}
			else
				pNew = Table.m_pAlloc(&Table, Size);
			if (_bKeep)
				std::memcpy(pNew, _pBlock, Old < Size ? Old : Size);
			if (Alignment)
				g_AlignedBlocks.f_Find(_pBlock, true);
			// A block of the C run time moves into the manager: from here on it counts.
			if (!fg_TableServesBlock(_pBlock))
				fg_Count(_Family, 1);
			Table.m_pFree(&Table, _pBlock);
			io_Size = Size;
			return pNew;
		}
	}

	bool fg_AlignedBlockMayBe(void *_pBlock) noexcept
	{
		return g_AlignedBlocks.f_MayHold(_pBlock);
	}

	bool fg_IsAlignedBlock(void *_pBlock)
	{
		return g_AlignedBlocks.f_Find(_pBlock, false) != 0;
	}

	void fg_ForgetAlignedBlock(void *_pBlock)
	{
		g_AlignedBlocks.f_Find(_pBlock, true);
	}

	void *fg_Alloc(umint &o_Size)
	{
		return fg_AllocFamily(o_Size, mc_Tracked);
	}

	void *fg_AllocAligned(umint &o_Size, umint _Alignment)
	{
		return fg_AllocAlignedFamily(o_Size, _Alignment, mc_Tracked);
	}

	void *fg_Realloc(void *_pBlock, umint &o_Size)
	{
		return fg_ReallocFamily(_pBlock, o_Size, true, mc_Tracked);
	}

	void *fg_ReallocDiscard(void *_pBlock, umint &o_Size)
	{
		return fg_ReallocFamily(_pBlock, o_Size, false, mc_Tracked);
	}

	void fg_Free(void *_pBlock)
	{
		fg_FreeFamily(_pBlock, mc_Tracked);
	}

	umint fg_GetAlignment()
	{
		CMemManFunctionTable &Table = fg_Table();
		return umint(Table.m_pAlignment(&Table));
	}

	umint fg_RoundAllocationSize(umint _Size)
	{
		CMemManFunctionTable &Table = fg_Table();
		return Table.m_pRoundSize(&Table, _Size);
	}

	void *fg_AllocNonTracked(umint &o_Size)
	{
		return fg_AllocFamily(o_Size, mc_NonTracked);
	}

	void *fg_AllocAlignedNonTracked(umint &o_Size, umint _Alignment)
	{
		return fg_AllocAlignedFamily(o_Size, _Alignment, mc_NonTracked);
	}

	void fg_FreeNonTracked(void *_pBlock)
	{
		fg_FreeFamily(_pBlock, mc_NonTracked);
	}

	umint fg_GetAlignmentNonTracked()
	{
		CMemManFunctionTable &Table = fg_Table();
		return umint(Table.m_pAlignmentNonTracked(&Table));
	}

	umint fg_RoundAllocationSizeNonTracked(umint _Size)
	{
		CMemManFunctionTable &Table = fg_Table();
		return Table.m_pRoundSizeNonTracked(&Table, _Size);
	}

	void *fg_AllocNonTrackedDebug(umint &o_Size, const char *_pFile, int _Line)
	{
		return fg_AllocFamily(o_Size, mc_NonTracked);
	}

	void *fg_ReallocNonTrackedDebug(void *_pBlock, umint &o_Size, const char *_pFile, int _Line)
	{
		return fg_ReallocFamily(_pBlock, o_Size, true, mc_NonTracked);
	}

	void *fg_ReallocDiscardNonTrackedDebug(void *_pBlock, umint &o_Size, const char *_pFile, int _Line)
	{
		return fg_ReallocFamily(_pBlock, o_Size, false, mc_NonTracked);
	}

	void fg_MemManInit()
	{
		CMemManFunctionTable &Table = fg_Table();
		Table.m_pInit(&Table);
	}

	CMemManThreadUse::CMemManThreadUse()
	{
		CMemManFunctionTable &Table = fg_Table();
		mp_pManager = Table.m_pAcquireThread(&Table);
	}

	CMemManThreadUse::~CMemManThreadUse()
	{
		// The reference's release is entry 0 of its operations table, valid for a host's manager too.
		if (mp_pManager)
			CMemoryManager::fs_ReleaseReference(mp_pManager);
	}

	void fg_PublishCrossModuleMemMan()
	{
		// Only a program hosts: a shared library's object would outlive the library's code in the atoms.
		if (NSys::fg_IsProgramModule())
			NSys::fg_PublishAtomValue(L"VrxCrossModuleMemManAtom", std::uint64_t(umint(&fg_GetCrossModuleMemMan())));
		// The run-time object exists: from here on the nodes may start their cleanup threads.
		CMemManFunctionTable &Table = fg_Table();
		Table.m_pStartDeferredCleanup(&Table);
	}

	void fg_MemManShutdown()
	{
		CMemManFunctionTable &Table = fg_Table();
		Table.m_pShutdown(&Table);
	}

	int fg_MemManStopCleanup()
	{
		CMemManFunctionTable &Table = fg_Table();
		Table.m_pStopCleanup(&Table);
		return 0;
	}

	void fg_AllowCleanupThreads()
	{
		CMemManFunctionTable &Table = fg_Table();
		Table.m_pStartDeferredCleanup(&Table);
	}

	void fg_MemManThreadAttach(std::uint64_t _ThreadId, std::uint64_t _ParentThreadId)
	{
		CMemManFunctionTable &Table = fg_Table();
		Table.m_pRegisterThread(&Table, _ThreadId, _ParentThreadId);
	}

	void fg_MemManThreadDetach() noexcept
	{
		if (g_Counters.m_FlsIndex == FLS_OUT_OF_INDEXES)
		{
			CThreadCounters *pCounters = fg_ThreadCountersIfAny();
			if (umint(pCounters) > umint(gc_pCountersEnded))
				fg_EndCounters(pCounters);
		}
		fg_ManagerThreadDetach();
	}

	void fg_DestroyEntryCounters() noexcept
	{
		unsigned long Index = g_Counters.m_TlsIndex.exchange(TLS_OUT_OF_INDEXES);
		if (Index == TLS_OUT_OF_INDEXES)
			return;
		TlsFree(Index);
		NThread::TCScopeLock Lock(g_Counters.m_Lock);
		for (CThreadCounters **ppList : {&g_Counters.m_pAll, &g_Counters.m_pFree})
		{
			while (CThreadCounters *pCounters = *ppList)
			{
				*ppList = pCounters->m_pNext;
				HeapFree(GetProcessHeap(), 0, pCounters);
			}
		}
	}

	umint fg_AlignedFilterBusyCounters()
	{
		return g_AlignedBlocks.f_BusyCounters();
	}

	umint fg_ThreadHeapUses() noexcept
	{
		return CMemoryManager::fs_EntryHeapUses();
	}

	void fg_FailAllocationAfter(mint _nAllocations)
	{
		g_bFailSeamUsed.store(true, std::memory_order_relaxed);
		CThreadCounters *pCounters = fg_ThreadCounters();
		if (pCounters != gc_pCountersEnded)
			pCounters->m_FailCountdown = _nAllocations < 0 ? -1 : _nAllocations;
	}

	void fg_WithEntryCountersLocked(void (*_fHeld)(void *), void *_pContext)
	{
		NThread::TCScopeLock Lock(g_Counters.m_Lock);
		_fHeld(_pContext);
	}

	mint fg_GetLiveBlockCount()
	{
		return fg_SumLive(mc_Tracked);
	}

	mint fg_GetLiveBlockCountNonTracked()
	{
		return fg_SumLive(mc_NonTracked);
	}
}
