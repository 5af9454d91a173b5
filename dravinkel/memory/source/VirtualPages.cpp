/*
 * The memory manager's virtual-memory calls, its map of owned 16 MB spans and its cheap clock.
 * Commit and decommit ask the system directly and go through the platform layer only when the
 * system refuses. Owned reservations set their span bits after the reservation exists and clear
 * them before it is released, so fs_Owns answers yes only while the memory is reserved. The clock
 * reads the time-stamp counter, and its rate is measured on the first query and then cached.
 */
#include "dravinkel/memory/source/VirtualPages.h"
#include "dravinkel/core/source/platform/VirtualMemory.h"

#include <windows.h>

#include <intrin.h>

namespace NDvk::NMem
{
	// Zero-initialised: pages of the table are touched only where the manager has spans.
	std::atomic<std::uint64_t> CSpanOwnership::ms_Bits[CSpanOwnership::mc_nSpans / 64];

	// The span index is the address shifted right by 24. For example, a base of 0x3000000 with two
	// spans sets bits 3 and 4 of word 0. The loop stops at mc_nSpans, so spans past the 47-bit
	// space are never touched. The release order pairs with the acquire load in fs_Owns.
	void CSpanOwnership::fs_Mark(void const *_pBase, umint _nSpans, bool _bOwned) noexcept
	{
		umint First = umint(_pBase) >> mc_SpanShift;
		for (umint Span = First; Span < First + _nSpans && Span < mc_nSpans; ++Span)
		{
			std::uint64_t Bit = std::uint64_t(1) << (Span & 63);
			if (_bOwned)
				ms_Bits[Span >> 6].fetch_or(Bit, std::memory_order_release);
			else
				ms_Bits[Span >> 6].fetch_and(~Bit, std::memory_order_release);
		}
	}

	void fg_CommitPages(void *_pAddress, umint _Size)
	{
		// VirtualAlloc returns null on refusal. The same commit is then repeated through the
		// platform layer, which reports the failure.
		if (!VirtualAlloc(_pAddress, _Size, MEM_COMMIT, PAGE_READWRITE))
			NSys::fg_Mem_VirtualCommit(_pAddress, _Size);
	}

	void fg_DecommitPages(void *_pAddress, umint _Size)
	{
		if (!VirtualFree(_pAddress, _Size, MEM_DECOMMIT))
			NSys::fg_Mem_VirtualDecommit(_pAddress, _Size);
	}

	void *fg_ReservePages(umint _Size, umint _Alignment, std::int32_t _NumaNode)
	{
		// The node number is passed unsigned, so -1 ("any") arrives with every bit set.
		return NSys::fg_AllocVirtualMemory(_Size, MEM_RESERVE, std::uint32_t(_NumaNode), _Alignment, 0);
	}

	void *fg_AllocPages(umint &io_Size, umint _Alignment, std::int32_t _NumaNode)
	{
		return NSys::fg_AllocVirtualMemory(io_Size, MEM_RESERVE | MEM_COMMIT, std::uint32_t(_NumaNode), _Alignment, 0);
	}

	void fg_ReleasePages(void *_pAddress)
	{
		NSys::fg_Mem_VirtualFree(_pAddress);
	}

	void *fg_ReserveOwnedSpans(umint _Size, std::int32_t _NumaNode)
	{
		umint const Span = umint(1) << CSpanOwnership::mc_SpanShift;
		void *pBase = fg_ReservePages(_Size, Span, _NumaNode);
		// The span count rounds up, so 16 MB plus one byte marks two spans.
		CSpanOwnership::fs_Mark(pBase, (_Size + Span - 1) >> CSpanOwnership::mc_SpanShift, true);
		return pBase;
	}

	void fg_ReleaseOwnedSpans(void *_pBase, umint _Size)
	{
		umint const Span = umint(1) << CSpanOwnership::mc_SpanShift;
		// The bits are cleared before the release, so no span is still marked once its range is
		// back with the system.
		CSpanOwnership::fs_Mark(_pBase, (_Size + Span - 1) >> CSpanOwnership::mc_SpanShift, false);
		fg_ReleasePages(_pBase);
	}

	umint fg_ReservationSize(void *_pAddress)
	{
		return NSys::fg_Mem_VirtualSize(_pAddress);
	}

	// The processor's time-stamp counter: stamps are taken on the allocation and free paths, where a system call
	// would cost more than the work itself. Its rate is measured once against the performance counter.
	std::int64_t fg_NodeClock() noexcept
	{
		return std::int64_t(__rdtsc());
	}

	namespace
	{
		// Measured once (a race measures twice, harmlessly); no function-local static: its guard may allocate.
		std::atomic<std::int64_t> g_TickRate{0};
	}

	std::int64_t fg_NodeClockTicksPerSecond() noexcept
	{
		// Zero means the rate has not been measured yet.
		if (std::int64_t Rate = g_TickRate.load(std::memory_order_relaxed))
			return Rate;
		std::int64_t Measured = []
		{
			LARGE_INTEGER Frequency, Start, Stop;
			QueryPerformanceFrequency(&Frequency);
			QueryPerformanceCounter(&Start);
			std::uint64_t TscStart = __rdtsc();
			// Both counters are read on each side of the same sleep of about 20 ms, and their
			// elapsed counts are compared.
			Sleep(20);
			QueryPerformanceCounter(&Stop);
			std::uint64_t TscStop = __rdtsc();
			double Seconds = double(Stop.QuadPart - Start.QuadPart) / double(Frequency.QuadPart);
			std::int64_t Rate = Seconds > 0 ? std::int64_t(double(TscStop - TscStart) / Seconds) : 0;
			// If no time passed or the rate came out non-positive, a rate of 10^9 ticks per second
			// is used instead.
			return Rate > 0 ? Rate : std::int64_t(1000000000);
		}();
		g_TickRate.store(Measured, std::memory_order_relaxed);
		return Measured;
	}
}
