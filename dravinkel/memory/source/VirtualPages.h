#pragma once
// The memory manager's own calls into virtual memory: the system is asked directly first, and only a refusal goes
// through the platform layer, whose functions raise CExceptionMemory with the system's error text.
#include "dravinkel/core/source/Config.h"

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

	// The clock of the memory nodes (monotonic ticks) and its rate.
	std::int64_t fg_NodeClock() noexcept;
	std::int64_t fg_NodeClockTicksPerSecond() noexcept;
}
