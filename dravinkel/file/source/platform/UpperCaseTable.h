#pragma once
// The system's upper-casing of UTF-16 units, the rule by which Windows tells file names apart.
#include <cstdint>

namespace NDvk::NSys::NFile
{
	// 65536 entries: the upper-case form of every UTF-16 unit under the system's file-system casing (surrogate halves
	// map to themselves). Filled on first use; the table lives as long as the process.
	std::uint16_t const *fg_GetUpperCaseTable() noexcept;
}
