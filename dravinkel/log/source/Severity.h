#pragma once
// Severities of the framework log. Each is one bit, so a destination's mask is an OR of them.
#include <cstdint>

namespace NDvk::NLog
{
	enum ESeverity : std::uint32_t
	{
		ESeverity_None = 0,
		ESeverity_Debug = 1,
		ESeverity_Info = 2,
		ESeverity_Warning = 4,
		ESeverity_Error = 8,
		ESeverity_PerfInfo = 16,
		ESeverity_PerfWarning = 32,
		ESeverity_PerfError = 64,
		ESeverity_Critical = 128,
		ESeverity_All = 255,
	};

	// The short name written in a log line ("PInfo", "PWarning", "PError" for the performance bits); "Unknown" for a
	// value that is not exactly one severity (255 included). A static text.
	char const *fg_SeverityName(std::uint32_t _Severity) noexcept;
	// The severity that a configuration word names ("Debug", "Info", "Warning", "Error", "Perf_Info", "Perf_Warning",
	// "Critical", "All", "None"), compared without regard to case; any other word gives 0. No word names 64 alone.
	std::uint32_t fg_ParseSeverity(char const *_pWord) noexcept;
}
