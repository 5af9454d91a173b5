#pragma once
// Whether the calling process may access a path, asked of the path's own access list with the process's token.
#include "dravinkel/string/source/Str.h"

#include <cstdint>

namespace NDvk::NSys::NFile
{
	// _Rights: bit 0 read, bit 1 write, bit 2 execute. Answers 1 (granted), 0 (refused, or the check could not be
	// made) or 2 (the path or its directory does not exist). Never throws.
	std::uint32_t fg_CheckFileAccess(NStr::CStr const &_Path, std::uint32_t _Rights);
}
