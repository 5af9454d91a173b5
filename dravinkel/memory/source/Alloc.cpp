#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/SizeClass.h"
#include "dravinkel/core/source/Exception.h"

#include <windows.h>

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The entry points are served by the C run-time heap until the memory manager proper takes them over. Each block
// carries a small header in front of it so that size queries, reallocation and aligned blocks work the same way the
// memory manager's blocks will: the usable size reported back is the size class of the request.

namespace NDvk::NMem
{
	namespace
	{
		struct CBlockHeader
		{
			umint m_UsableSize;
			std::uint32_t m_OffsetFromRaw;
			std::uint32_t m_Alignment;
		};
		static_assert(sizeof(CBlockHeader) == 16);

		constexpr umint mc_MinAlignment = 16;

		thread_local mint g_FailCountdown = -1;
		// Whether any thread has armed the failure seam: spares every allocation the thread-local look-up.
		std::atomic<bool> g_bFailSeamUsed{false};

		std::atomic<mint> g_LiveTracked{0};
		std::atomic<mint> g_LiveNonTracked{0};

		[[noreturn]] void fg_ThrowOutOfMemory(umint _Size)
		{
			char Message[128];
			std::snprintf(Message, sizeof(Message), "Out of memory trying to allocate %llu bytes", (unsigned long long)_Size);
			// No call stack: raising out of memory must not allocate.
			DvkThrowNoCallStack(NDvk::NException::CExceptionMemory, Message);
		}

		CBlockHeader *fg_Header(void *_pBlock)
		{
			return static_cast<CBlockHeader *>(_pBlock) - 1;
		}

		void *fg_RawAlloc(umint &o_Size, umint _Alignment, std::atomic<mint> &_Live)
		{
			if (g_bFailSeamUsed.load(std::memory_order_relaxed) && g_FailCountdown >= 0 && g_FailCountdown-- == 0) [[unlikely]]
				fg_ThrowOutOfMemory(o_Size);
			if (_Alignment < mc_MinAlignment)
				_Alignment = mc_MinAlignment;
			if (_Alignment & (_Alignment - 1) || _Alignment > 0x80000000u)
				fg_ThrowOutOfMemory(o_Size);
			umint Usable = fg_RoundSize(o_Size);
			if (Usable & (_Alignment - 1))
				Usable = (Usable + _Alignment - 1) & ~(_Alignment - 1);
			umint Extra = sizeof(CBlockHeader) + (_Alignment - mc_MinAlignment);
			if (Usable < o_Size || Usable > (umint(1) << 62) - Extra)
				fg_ThrowOutOfMemory(o_Size);
			auto *pRaw = static_cast<std::uint8_t *>(std::malloc(Usable + Extra));
			if (!pRaw)
				fg_ThrowOutOfMemory(o_Size);
			std::uintptr_t User = (std::uintptr_t(pRaw) + sizeof(CBlockHeader) + _Alignment - 1) & ~std::uintptr_t(_Alignment - 1);
			auto *pHeader = reinterpret_cast<CBlockHeader *>(User) - 1;
			pHeader->m_UsableSize = Usable;
			pHeader->m_OffsetFromRaw = std::uint32_t(User - std::uintptr_t(pRaw));
			pHeader->m_Alignment = std::uint32_t(_Alignment);
			_Live.fetch_add(1, std::memory_order_relaxed);
			o_Size = Usable;
			return reinterpret_cast<void *>(User);
		}

		// The size is first rounded up to a multiple of the alignment.
		void *fg_RawAllocAligned(umint &o_Size, umint _Alignment, std::atomic<mint> &_Live)
		{
			if (_Alignment > 1)
				o_Size = (o_Size + _Alignment - 1) & ~(_Alignment - 1);
			return fg_RawAlloc(o_Size, _Alignment, _Live);
		}

		void fg_RawFree(void *_pBlock, std::atomic<mint> &_Live)
		{
			if (!_pBlock)
				return;
			CBlockHeader *pHeader = fg_Header(_pBlock);
			_Live.fetch_sub(1, std::memory_order_relaxed);
			std::free(static_cast<std::uint8_t *>(_pBlock) - pHeader->m_OffsetFromRaw);
		}

		void *fg_RawRealloc(void *_pBlock, umint &o_Size, bool _bKeep, std::atomic<mint> &_Live)
		{
			if (!_pBlock)
				return fg_RawAlloc(o_Size, mc_MinAlignment, _Live);
			CBlockHeader *pHeader = fg_Header(_pBlock);
			umint Alignment = pHeader->m_Alignment;
			umint Usable = fg_RoundSize(o_Size);
			if (Usable & (Alignment - 1))
				Usable = (Usable + Alignment - 1) & ~(Alignment - 1);
			if (Usable == pHeader->m_UsableSize)
			{
				o_Size = Usable;
				return _pBlock;
			}
			umint OldUsable = pHeader->m_UsableSize;
			void *pNew = fg_RawAlloc(o_Size, Alignment, _Live);
			if (_bKeep)
				std::memcpy(pNew, _pBlock, OldUsable < o_Size ? OldUsable : o_Size);
			fg_RawFree(_pBlock, _Live);
			return pNew;
		}
	}

	void *fg_Alloc(umint &o_Size)
	{
		return fg_RawAlloc(o_Size, mc_MinAlignment, g_LiveTracked);
	}

	void *fg_AllocAligned(umint &o_Size, umint _Alignment)
	{
		return fg_RawAllocAligned(o_Size, _Alignment, g_LiveTracked);
	}

	void *fg_Realloc(void *_pBlock, umint &o_Size)
	{
		return fg_RawRealloc(_pBlock, o_Size, true, g_LiveTracked);
	}

	void *fg_ReallocDiscard(void *_pBlock, umint &o_Size)
	{
		return fg_RawRealloc(_pBlock, o_Size, false, g_LiveTracked);
	}

	void fg_Free(void *_pBlock)
	{
		fg_RawFree(_pBlock, g_LiveTracked);
	}

	umint fg_GetAlignment()
	{
		return 1;
	}

	umint fg_RoundAllocationSize(umint _Size)
	{
		return fg_RoundSize(_Size);
	}

	void *fg_AllocNonTracked(umint &o_Size)
	{
		return fg_RawAlloc(o_Size, mc_MinAlignment, g_LiveNonTracked);
	}

	void *fg_AllocAlignedNonTracked(umint &o_Size, umint _Alignment)
	{
		return fg_RawAllocAligned(o_Size, _Alignment, g_LiveNonTracked);
	}

	void fg_FreeNonTracked(void *_pBlock)
	{
		fg_RawFree(_pBlock, g_LiveNonTracked);
	}

	umint fg_GetAlignmentNonTracked()
	{
		return 1;
	}

	umint fg_RoundAllocationSizeNonTracked(umint _Size)
	{
		return fg_RoundSize(_Size);
	}

	void *fg_AllocNonTrackedDebug(umint &o_Size, const char *_pFile, int _Line)
	{
		return fg_RawAlloc(o_Size, mc_MinAlignment, g_LiveNonTracked);
	}

	void *fg_ReallocNonTrackedDebug(void *_pBlock, umint &o_Size, const char *_pFile, int _Line)
	{
		return fg_RawRealloc(_pBlock, o_Size, true, g_LiveNonTracked);
	}

	void *fg_ReallocDiscardNonTrackedDebug(void *_pBlock, umint &o_Size, const char *_pFile, int _Line)
	{
		return fg_RawRealloc(_pBlock, o_Size, false, g_LiveNonTracked);
	}

	void fg_MemManInit()
	{
	}

	void fg_PublishCrossModuleMemMan()
	{
	}

	void fg_MemManShutdown()
	{
	}

	void fg_MemManStopCleanup()
	{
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
