#pragma once
// The system's text for a Windows error code. Every framework message that begins "Windows returned an error
// from" ends with it.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/Str.h"

#include <cstdint>

namespace NDvk::NSys
{
	// The system's message for _ErrorCode (0: the calling thread's last error) without the line breaks it ends with;
	// "0x" and the code in eight hexadecimal digits when the system has no text for it. Never throws for a missing text.
	NStr::CStr fg_GetWindowsErrorText(std::uint32_t _ErrorCode);
	// The same on the non-tracked heap, for the log, the crash writer and the platform internals.
	NStr::CStrNonTracked fg_GetWindowsErrorTextNonTracked(std::uint32_t _ErrorCode);
}
