#include "dravinkel/memory/source/SizeClass.h"

#include <windows.h>

namespace NDvk::NMem
{
	umint fg_AllocationGranularity() noexcept
	{
		static const umint s_Granularity = []
		{
			SYSTEM_INFO Info;
			GetSystemInfo(&Info);
			return Info.dwAllocationGranularity ? umint(Info.dwAllocationGranularity) : umint(0x10000);
		}();
		return s_Granularity;
	}
}
