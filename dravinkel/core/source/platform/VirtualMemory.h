#pragma once
// Virtual memory primitives: the memory manager takes all its memory from the system through these. Every
// failure throws CExceptionMemory whose message ends with the system's error text.
#include "dravinkel/core/source/Config.h"

#include <cstdint>

namespace NDvk::NSys
{
	// Flags of fg_Mem_VirtualAlloc.
	enum EVirtualAllocFlag : std::uint32_t
	{
		EVirtualAllocFlag_ReserveOnly = 0x2, // without it the memory is reserved and committed
		EVirtualAllocFlag_LargePages = 0x4,  // large pages when the process holds the lock-memory privilege
		EVirtualAllocFlag_BottomUp = 0x8,    // without it every reservation asks for the highest addresses
	};

	// The NUMA node value that means no node.
	inline constexpr std::uint32_t mc_NoNumaNode = 0xFFFFFFFF;

	// Reserves (and unless EVirtualAllocFlag_ReserveOnly commits) read-write memory: io_Size 0 means one
	// allocation granularity, and on return io_Size holds the size reserved. _Alignment 0 means none, otherwise a
	// power of two the block is aligned to.
	void *fg_Mem_VirtualAlloc(umint &io_Size, std::uint32_t _Flags, std::uint32_t _NumaNode, umint _Alignment);
	// The worker behind it, with the system's allocation type (MEM_RESERVE, MEM_COMMIT, MEM_LARGE_PAGES). A refused
	// large-page request falls back to normal pages at once. A failure leaves no reservation behind.
	void *fg_AllocVirtualMemory(umint &io_Size, std::uint32_t _AllocationType, std::uint32_t _NumaNode, umint _Alignment, std::uint32_t _Flags);
	// Commits pages of a reservation read-write; returns the address.
	void *fg_Mem_VirtualCommit(void *_pAddress, umint _Size);
	// Decommits pages of a reservation.
	void fg_Mem_VirtualDecommit(void *_pAddress, umint _Size);
	// Releases a whole reservation; null does nothing.
	void fg_Mem_VirtualFree(void *_pAddress);
	// Size of the region of like pages that begins at the address.
	umint fg_Mem_VirtualSize(void *_pAddress);

	// From the crash-handling teardown of process detach on, EVirtualAllocFlag_BottomUp is ignored.
	void fg_IgnoreBottomUpAllocations();
}
