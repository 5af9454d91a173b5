#include "dravinkel/memory/source/SizeClass.h"

#include <windows.h>

#include <atomic>

namespace NDvk::NMem
{
	namespace
	{
		// No function-local static on allocation paths: its guard may allocate, which would come back here.
		std::atomic<umint> g_Granularity{0};
	}

	umint fg_AllocationGranularity() noexcept
	{
		umint Granularity = g_Granularity.load(std::memory_order_relaxed);
		if (!Granularity) [[unlikely]]
		{
			SYSTEM_INFO Info;
			GetSystemInfo(&Info);
			Granularity = Info.dwAllocationGranularity ? umint(Info.dwAllocationGranularity) : umint(0x10000);
			g_Granularity.store(Granularity, std::memory_order_relaxed);
		}
		return Granularity;
	}
}
