#include "dravinkel/memory/source/VirtualPages.h"
#include "dravinkel/core/source/platform/VirtualMemory.h"

#include <windows.h>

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

	// The performance counter rather than the raw time-stamp counter: its rate is known without calibration and it
	// runs at the same speed on every processor.
	std::int64_t fg_NodeClock() noexcept
	{
		LARGE_INTEGER Value;
		QueryPerformanceCounter(&Value);
		return Value.QuadPart;
	}

	std::int64_t fg_NodeClockTicksPerSecond() noexcept
	{
		static const std::int64_t s_Rate = []
		{
			LARGE_INTEGER Value;
			QueryPerformanceFrequency(&Value);
			return Value.QuadPart;
		}();
		return s_Rate;
	}
}
