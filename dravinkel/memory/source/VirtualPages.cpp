#include "dravinkel/memory/source/VirtualPages.h"
#include "dravinkel/core/source/platform/VirtualMemory.h"

#include <windows.h>

#include <intrin.h>

namespace NDvk::NMem
{
	void fg_CommitPages(void *_pAddress, umint _Size)
	{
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

	std::int64_t fg_NodeClockTicksPerSecond() noexcept
	{
		static const std::int64_t s_Rate = []
		{
			LARGE_INTEGER Frequency, Start, Stop;
			QueryPerformanceFrequency(&Frequency);
			QueryPerformanceCounter(&Start);
			std::uint64_t TscStart = __rdtsc();
			Sleep(20);
			QueryPerformanceCounter(&Stop);
			std::uint64_t TscStop = __rdtsc();
			double Seconds = double(Stop.QuadPart - Start.QuadPart) / double(Frequency.QuadPart);
			std::int64_t Rate = Seconds > 0 ? std::int64_t(double(TscStop - TscStart) / Seconds) : 0;
			return Rate > 0 ? Rate : std::int64_t(1000000000);
		}();
		return s_Rate;
	}
}
