#pragma once
// The memory manager's own calls into virtual memory: the system is asked directly first, and only a refusal goes
// through the platform layer, whose functions raise CExceptionMemory with the system's error text.
#include "dravinkel/core/source/Config.h"

#include <atomic>
#include <cstdint>

namespace NDvk::NMem
{
	// Commits read-write pages of a reservation.
	void fg_CommitPages(void *_pAddress, umint _Size);
	// Decommits pages of a reservation.
	void fg_DecommitPages(void *_pAddress, umint _Size);
	// Reserves (only) _Size bytes aligned to _Alignment on a NUMA node (-1: any).
	void *fg_ReservePages(umint _Size, umint _Alignment, std::int32_t _NumaNode);
	// Reserves and commits at least io_Size bytes (raised to what was reserved), aligned to _Alignment (0: none).
	void *fg_AllocPages(umint &io_Size, umint _Alignment, std::int32_t _NumaNode);
	// Releases a whole reservation.
	void fg_ReleasePages(void *_pAddress);
	// Size of the reservation that starts at the address.
	umint fg_ReservationSize(void *_pAddress);

	// Which 16 MB spans of the address space hold this manager's memory: regions and medium chunks (every span of
	// them) and large blocks (the first span only, where the block starts). A pointer outside them is never followed.
	// One bit per span of the 47-bit user address space.
	class CSpanOwnership
	{
	public:
		static constexpr umint mc_SpanShift = 24;
		static bool fs_Owns(void const *_pAddress) noexcept
		{
			umint Span = umint(_pAddress) >> mc_SpanShift;
			if (Span >= mc_nSpans) [[unlikely]]
				return false;
			return (ms_Bits[Span >> 6].load(std::memory_order_acquire) >> (Span & 63)) & 1;
		}
		// Marks (or clears) _nSpans spans from _pBase (16 MB aligned).
		static void fs_Mark(void const *_pBase, umint _nSpans, bool _bOwned) noexcept;

	private:
		static constexpr umint mc_nSpans = umint(1) << (47 - mc_SpanShift);
		static std::atomic<std::uint64_t> ms_Bits[mc_nSpans / 64];
	};

	// Reserves (only) whole 16 MB spans, 16 MB aligned, marked as this manager's.
	void *fg_ReserveOwnedSpans(umint _Size, std::int32_t _NumaNode);
	// Unmarks the spans of a reservation made by fg_ReserveOwnedSpans, then releases it.
	void fg_ReleaseOwnedSpans(void *_pBase, umint _Size);

	// The clock of the memory nodes (monotonic ticks) and its rate.
	std::int64_t fg_NodeClock() noexcept;
	std::int64_t fg_NodeClockTicksPerSecond() noexcept;
}
