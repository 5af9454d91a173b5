#pragma once
// The arguments an open refuses before it makes or sends anything: a debug mode the library does not know, a number
// that is no port, a pool larger than the session handles left.
#include "projects/kexora/sdk/source/SdkResults.h"

#include <cstdint>

// Success, or the result of the first argument refused: the debug mode (2 answers Deprecated, any other but 0 and 1
// DebugModeInvalid), then the port (1 to 65535, else PortInvalid), then the pool size (a pool's connections and
// their session each take one of the _nHandlesFree session handles, else PoolTooLarge).
NKXSdkResult::EResult fg_RefuseOpenArguments(std::uint32_t _DebugMode, std::uint32_t _Port, std::uint32_t _PoolSize,
	std::uint32_t _nHandlesFree);

// The highest port number; 0 is none.
constexpr std::uint32_t mc_HighestPort = 65535;
