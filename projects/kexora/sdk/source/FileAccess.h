#pragma once
// Whether the calling process may access a file, asked of the file's own access list.
#include "dravinkel/string/source/Str.h"

#include <cstdint>

namespace NDvk::NSys::NFile
{
	// _Rights: bit 0 read, bit 1 write, bit 2 execute. Answers 1 (granted), 0 (refused, or the check failed) or 2
	// (the path does not exist).
	std::uint32_t fg_CheckFileAccess(NStr::CStr const &_Path, std::uint32_t _Rights);
}
