#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/MemManFunctionTable.h"
#include "dravinkel/memory/source/MemoryManager.h"
#include "dravinkel/memory/source/SizeClass.h"
#include "dravinkel/core/source/platform/ProcessAtom.h"
#include "dravinkel/core/source/Exception.h"

#include <windows.h>

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// The entry points of both families call the module's memory function table, which points at this module's memory
// manager or, once a host filled it, at the host's.

namespace NDvk::NMem
{
	namespace
	{
		thread_local mint g_FailCountdown = -1;
		// Whether any thread has armed the failure seam: spares every allocation the thread-local look-up.
		std::atomic<bool> g_bFailSeamUsed{false};

		std::atomic<mint> g_LiveTracked{0};
		std::atomic<mint> g_LiveNonTracked{0};

		// No request above the user address space can succeed: it is refused before any system call.
		constexpr umint mc_LargestRequest = umint(1) << 47;

		[[noreturn]] void fg_ThrowOutOfMemory(umint _Size)
		{
			char Message[128];
			std::snprintf(Message, sizeof(Message), "Out of memory trying to allocate %llu bytes", (unsigned long long)_Size);
			// No call stack: raising out of memory must not allocate.
			DvkThrowNoCallStack(NDvk::NException::CExceptionMemory, Message);
		}

		inline void fg_CheckRequest(umint _Size)
		{
			if (g_bFailSeamUsed.load(std::memory_order_relaxed) && g_FailCountdown >= 0 && g_FailCountdown-- == 0) [[unlikely]]
				fg_ThrowOutOfMemory(_Size);
			if (_Size > mc_LargestRequest) [[unlikely]]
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
		// are remembered in a map behind a 4096-bit filter that frees and reallocations of other blocks pass with
		// one load.
		class CAlignedBlocks
		{
		public:
			void f_Add(void *_pBlock, umint _Alignment)
			{
				NThread::TCScopeLock Lock(mp_Lock);
				fp_Map().insert_or_assign(umint(_pBlock), _Alignment);
				mp_Filter[fps_Bit(_pBlock) >> 6].fetch_or(std::uint64_t(1) << (fps_Bit(_pBlock) & 63), std::memory_order_release);
			}

			// The alignment a block was allocated with (0: none above 16); _bRemove forgets it.
			umint f_Find(void *_pBlock, bool _bRemove)
			{
				umint Bit = fps_Bit(_pBlock);
				if (!(mp_Filter[Bit >> 6].load(std::memory_order_acquire) & (std::uint64_t(1) << (Bit & 63))))
					return 0;
				NThread::TCScopeLock Lock(mp_Lock);
				auto &Map = fp_Map();
				auto iBlock = Map.find(umint(_pBlock));
				if (iBlock == Map.end())
					return 0;
				umint Alignment = iBlock->second;
				if (_bRemove)
					Map.erase(iBlock);
				return Alignment;
			}

		private:
			using CMap = TCManagerMap<umint, umint>;

			static umint fps_Bit(void *_pBlock) noexcept { return ((umint(_pBlock) >> 4) * 0x9E3779B97F4A7C15ull) >> 52; }

			CMap &fp_Map()
			{
				if (!mp_pMap)
					mp_pMap = new (mp_MapStorage) CMap(TCManagerAllocator<std::pair<umint const, umint>>(fg_GetMemoryManager()));
				return *mp_pMap;
			}

			std::atomic<std::uint64_t> mp_Filter[64] = {};
			NThread::TMutual mp_Lock;
			CMap *mp_pMap = nullptr;
			alignas(CMap) unsigned char mp_MapStorage[sizeof(CMap)];
		};

		CAlignedBlocks g_AlignedBlocks;

		void *fg_AllocFamily(umint &io_Size, std::atomic<mint> &_Live)
		{
			fg_CheckRequest(io_Size);
			umint Size = fg_Granular(io_Size);
			CMemManFunctionTable &Table = fg_Table();
			void *pBlock = Table.m_pAlloc(&Table, Size);
			io_Size = Size;
			_Live.fetch_add(1, std::memory_order_relaxed);
			return pBlock;
		}

		void *fg_AllocAlignedFamily(umint &io_Size, umint _Alignment, std::atomic<mint> &_Live)
		{
			fg_CheckRequest(io_Size);
			if (_Alignment & (_Alignment - 1) || _Alignment > 0x80000000u)
				fg_ThrowOutOfMemory(io_Size);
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
			_Live.fetch_add(1, std::memory_order_relaxed);
			return pBlock;
		}

		void fg_FreeFamily(void *_pBlock, std::atomic<mint> &_Live)
		{
			if (!_pBlock)
				return;
			_Live.fetch_sub(1, std::memory_order_relaxed);
			if (!(umint(_pBlock) & 31))
				g_AlignedBlocks.f_Find(_pBlock, true);
			CMemManFunctionTable &Table = fg_Table();
			Table.m_pFree(&Table, _pBlock);
		}

		// A moved block keeps the alignment it was allocated with.
		void *fg_ReallocFamily(void *_pBlock, umint &io_Size, bool _bKeep, std::atomic<mint> &_Live)
		{
			if (!_pBlock)
				return fg_AllocFamily(io_Size, _Live);
			fg_CheckRequest(io_Size);
			CMemManFunctionTable &Table = fg_Table();
			umint Old = Table.m_pGetSize(&Table, _pBlock);
			umint Size = fg_Granular(io_Size);
			umint Alignment = umint(_pBlock) & 31 ? 0 : g_AlignedBlocks.f_Find(_pBlock, false);
			if (Alignment)
				Size = (Size + Alignment - 1) & ~(Alignment - 1);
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
			Table.m_pFree(&Table, _pBlock);
			io_Size = Size;
			return pNew;
		}
	}

	void *fg_Alloc(umint &o_Size)
	{
		return fg_AllocFamily(o_Size, g_LiveTracked);
	}

	void *fg_AllocAligned(umint &o_Size, umint _Alignment)
	{
		return fg_AllocAlignedFamily(o_Size, _Alignment, g_LiveTracked);
	}

	void *fg_Realloc(void *_pBlock, umint &o_Size)
	{
		return fg_ReallocFamily(_pBlock, o_Size, true, g_LiveTracked);
	}

	void *fg_ReallocDiscard(void *_pBlock, umint &o_Size)
	{
		return fg_ReallocFamily(_pBlock, o_Size, false, g_LiveTracked);
	}

	void fg_Free(void *_pBlock)
	{
		fg_FreeFamily(_pBlock, g_LiveTracked);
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
		return fg_AllocFamily(o_Size, g_LiveNonTracked);
	}

	void *fg_AllocAlignedNonTracked(umint &o_Size, umint _Alignment)
	{
		return fg_AllocAlignedFamily(o_Size, _Alignment, g_LiveNonTracked);
	}

	void fg_FreeNonTracked(void *_pBlock)
	{
		fg_FreeFamily(_pBlock, g_LiveNonTracked);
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
		return fg_AllocFamily(o_Size, g_LiveNonTracked);
	}

	void *fg_ReallocNonTrackedDebug(void *_pBlock, umint &o_Size, const char *_pFile, int _Line)
	{
		return fg_ReallocFamily(_pBlock, o_Size, true, g_LiveNonTracked);
	}

	void *fg_ReallocDiscardNonTrackedDebug(void *_pBlock, umint &o_Size, const char *_pFile, int _Line)
	{
		return fg_ReallocFamily(_pBlock, o_Size, false, g_LiveNonTracked);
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
		// The reference's release is the manager's first virtual operation, valid for a host's manager too.
		if (mp_pManager)
			static_cast<CMemoryManager *>(mp_pManager)->f_ReleaseThreadUse();
	}

	void fg_PublishCrossModuleMemMan()
	{
		// Only a program hosts: a shared library's object would outlive the library's code in the atoms.
		HMODULE hSelf = nullptr;
		GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
			reinterpret_cast<LPCWSTR>(&fg_PublishCrossModuleMemMan), &hSelf);
		if (hSelf == GetModuleHandleW(nullptr))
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

	void fg_FailAllocationAfter(mint _nAllocations)
	{
		g_bFailSeamUsed.store(true, std::memory_order_relaxed);
		g_FailCountdown = _nAllocations < 0 ? -1 : _nAllocations;
	}

	mint fg_GetLiveBlockCount()
	{
		return g_LiveTracked.load(std::memory_order_relaxed);
	}

	mint fg_GetLiveBlockCountNonTracked()
	{
		return g_LiveNonTracked.load(std::memory_order_relaxed);
	}
}
