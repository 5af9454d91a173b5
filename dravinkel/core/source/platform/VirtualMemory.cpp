/*
 * Reserves, commits, decommits, releases and queries virtual memory through the Windows calls, and
 * turns each failure into a memory exception carrying the Windows error text. fg_Mem_VirtualAlloc
 * picks the allocation type, and fg_AllocVirtualMemory does the rounding, the NUMA choice, the
 * large-page fallback and the alignment search. The one shared state is the process-wide switch
 * that makes bottom-up requests allocate top-down as well.
 */
#include "dravinkel/core/source/platform/VirtualMemory.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/string/source/Format.h"

#include <atomic>

namespace NDvk::NSys
{
	namespace
	{
		// Once set by fg_IgnoreBottomUpAllocations it is never cleared, so every later allocation
		// is top-down.
		std::atomic<bool> g_bIgnoreBottomUp{false};

		// The error code is read by the caller right after the failing call: making the exception may change the
		// thread's last error.
		[[noreturn]] void fg_ThrowMemory(char const *_pFunction, char const *_pFormat, DWORD _Error)
		{
			DvkThrowFunction(NException::CExceptionMemory, _pFunction, NStr::fg_Format(_pFormat, fg_GetWindowsErrorText(_Error)));
		}

		[[noreturn]] void fg_ThrowCommitFailed(DWORD _Error)
		{
			fg_ThrowMemory("NDvk::NSys::fg_Mem_VirtualCommit", "Windows returned an error from VirtualAlloc: {}", _Error);
		}

		umint fg_RoundUp(umint _Value, umint _Unit)
		{
			return (_Value + _Unit - 1) / _Unit * _Unit;
		}
	}

	void fg_IgnoreBottomUpAllocations()
	{
		g_bIgnoreBottomUp.store(true);
	}

	void *fg_AllocVirtualMemory(umint &io_Size, std::uint32_t _AllocationType, std::uint32_t _NumaNode, umint _Alignment, std::uint32_t _Flags)
	{
		CPageSizes const &Sizes = fg_GetPageSizes();
		auto pVirtualAllocExNuma = fg_OptionalApis().m_pVirtualAllocExNuma;
		bool bNuma = _NumaNode != mc_NoNumaNode && pVirtualAllocExNuma;

		umint Size = io_Size ? io_Size : Sizes.m_AllocationGranularity;
		DWORD Type = _AllocationType;
		// The size is rounded up to the large-page unit even when the large-page attempt later
		// falls back to normal pages.
		umint Unit = (Type & MEM_LARGE_PAGES) ? Sizes.m_LargePageUnit : Sizes.m_AllocationGranularity;
		if (_Alignment > Unit)
			Unit = _Alignment;
		// The alignment mask below assumes _Alignment is a power of two.
		umint Rounded = fg_RoundUp(Size, Unit);
		bool bCommit = (Type & MEM_COMMIT) != 0;
		// An aligned block is committed only once it has been found.
		if (_Alignment)
			Type &= ~DWORD(MEM_COMMIT);
		if (!(_Flags & EVirtualAllocFlag_BottomUp) || g_bIgnoreBottomUp.load(std::memory_order_relaxed))
			Type |= MEM_TOP_DOWN;
		// A failed large-page request is retried once with the same size and address but without
		// MEM_LARGE_PAGES.
		DWORD FallbackType = Type & ~DWORD(MEM_LARGE_PAGES);

		auto fAllocate = [&](void *_pAddress, umint _Size, DWORD _Type) -> void * {
			if (bNuma)
				return pVirtualAllocExNuma(GetCurrentProcess(), _pAddress, _Size, _Type, PAGE_READWRITE, _NumaNode);
			return VirtualAlloc(_pAddress, _Size, _Type, PAGE_READWRITE);
		};

		umint TrySize = Rounded;
		void *pFixed = nullptr;
		for (;;)
		{
			// Alignment search example with granularity 0x10000 and alignment 0x200000, so Rounded
			// is 0x200000. A first block at 0x1230000 is unaligned and is released. The second
			// pass reserves 0x400000 and gets, say, 0x5670000, which is also released. The third
			// pass asks for exactly 0x200000 at 0x5800000, which fits inside the released range.
			void *pBlock = fAllocate(pFixed, TrySize, Type);
			if (!pBlock && (Type & MEM_LARGE_PAGES))
				pBlock = fAllocate(pFixed, TrySize, FallbackType);
			if (!pBlock)
			{
				// The error is read before anything else can overwrite the thread's last error.
				DWORD Error = GetLastError();
				if (_Alignment && pFixed)
				{
					// Someone took the aligned range in between: reserve a block large enough again.
					TrySize = Rounded + _Alignment;
					pFixed = nullptr;
					continue;
				}
				fg_ThrowMemory("fg_AllocVirtualMemory",
					bNuma ? "Windows returned an error from VirtualAllocExNuma: {}" : "Windows returned an error from VirtualAlloc: {}", Error);
			}
			if (!_Alignment)
			{
				io_Size = TrySize;
				return pBlock;
			}
			if ((umint(pBlock) & (_Alignment - 1)) == 0 && TrySize == Rounded)
			{
				// If the commit fails, the reservation is released before throwing, so a failed
				// call keeps nothing.
				if (bCommit && !VirtualAlloc(pBlock, TrySize, MEM_COMMIT, PAGE_READWRITE))
				{
					DWORD Error = GetLastError();
					VirtualFree(pBlock, 0, MEM_RELEASE);
					fg_ThrowCommitFailed(Error);
				}
				io_Size = TrySize;
				return pBlock;
			}
			VirtualFree(pBlock, 0, MEM_RELEASE);
			if (TrySize == Rounded)
			{
				TrySize = Rounded + _Alignment;
				pFixed = nullptr;
			}
			else
			{
				// Take exactly the aligned part of the block just released.
				pFixed = reinterpret_cast<void *>(fg_RoundUp(umint(pBlock), _Alignment));
				TrySize = Rounded;
			}
		}
	}

	void *fg_Mem_VirtualAlloc(umint &io_Size, std::uint32_t _Flags, std::uint32_t _NumaNode, umint _Alignment)
	{
		std::uint32_t Type = MEM_RESERVE;
		if (!(_Flags & EVirtualAllocFlag_ReserveOnly))
			Type |= MEM_COMMIT;
		if ((_Flags & EVirtualAllocFlag_LargePages) && fg_HasLockMemoryPrivilege())
			Type |= MEM_LARGE_PAGES;
		return fg_AllocVirtualMemory(io_Size, Type, _NumaNode, _Alignment, _Flags);
	}

	void *fg_Mem_VirtualCommit(void *_pAddress, umint _Size)
	{
		void *pResult = VirtualAlloc(_pAddress, _Size, MEM_COMMIT, PAGE_READWRITE);
		if (!pResult)
			fg_ThrowCommitFailed(GetLastError());
		return pResult;
	}

	// On failure, the pages are left as they were and an exception is thrown.
	void fg_Mem_VirtualDecommit(void *_pAddress, umint _Size)
	{
		if (!VirtualFree(_pAddress, _Size, MEM_DECOMMIT))
			fg_ThrowMemory("NDvk::NSys::fg_Mem_VirtualDecommit", "Windows returned an error from VirtualFree: {}", GetLastError());
	}

	void fg_Mem_VirtualFree(void *_pAddress)
	{
		if (!_pAddress)
			return;
		// MEM_RELEASE with size 0 frees the whole reservation and needs the base address that the
		// allocation returned.
		if (!VirtualFree(_pAddress, 0, MEM_RELEASE))
			fg_ThrowMemory("NDvk::NSys::fg_Mem_VirtualFree", "Windows returned an error from VirtualFree: {}", GetLastError());
	}

	umint fg_Mem_VirtualSize(void *_pAddress)
	{
		MEMORY_BASIC_INFORMATION Info = {};
		if (!VirtualQuery(_pAddress, &Info, sizeof(Info)))
			fg_ThrowMemory("NDvk::NSys::fg_Mem_VirtualSize", "Windows returned an error from VirtualQuery: {}", GetLastError());
		// RegionSize counts the pages from _pAddress that share the same state and protection, so
		// it is not always the whole reservation.
		return Info.RegionSize;
	}
}
