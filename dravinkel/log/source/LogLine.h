#pragma once
// The framework log line that log files write:
//   "{sj32}({sj4}) : #{nh,sj8,sf0} : [{}-{sj2,sf0}-{sj2,sf0} {sj2,sf0}:{sj2,sf0}:{sj2,sf0}] : ({sj8}) : {sj8} : {}\r\n"
// with source file name, line, thread id (hexadecimal), local date and time, severity name, innermost category
// and message.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/log/source/Logger.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/time/source/Time.h"

#include <cstdint>

namespace NDvk::NLog
{
	// The part of a source path after its last "/" or "\"; empty for a null or empty path. Points into the path.
	char const *fg_SourceFileName(char const *_pSourcePath) noexcept;

	// One line from a writer's arguments. An invalid time, or one before the calendar start, prints
	// 0-01-01 00:00:00.
	NStr::CStrNonTracked fg_FormatLogLine(std::uint32_t _ThreadId, NTime::CTime const &_Time, std::uint32_t _Severity,
		char const *_pMessage, char const *const *_pCategories, mint _nCategories, CSourceLocation const *_pLocation);
}
