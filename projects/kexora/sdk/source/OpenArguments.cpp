#include "projects/kexora/sdk/source/OpenArguments.h"

namespace
{
	constexpr std::uint32_t mc_DebugModeRelease = 0;
	constexpr std::uint32_t mc_DebugModeDebug = 1;
	constexpr std::uint32_t mc_DebugModeRefused = 2;
}

NKXSdkResult::EResult fg_RefuseOpenArguments(std::uint32_t _DebugMode, std::uint32_t _Port, std::uint32_t _PoolSize,
	std::uint32_t _nHandlesFree)
{
	using namespace NKXSdkResult;
	if (_DebugMode == mc_DebugModeRefused)
		return mc_Deprecated;
	if (_DebugMode != mc_DebugModeRelease && _DebugMode != mc_DebugModeDebug)
		return mc_DebugModeInvalid;
	// The connection takes 16 bits: a larger number would reach another port.
	if (_Port == 0 || _Port > mc_HighestPort)
		return mc_PortInvalid;
	// No handle for the session itself is no fault of the pool: that open fails as it is made.
	if (_PoolSize != 0 && std::uint64_t(_PoolSize) + 1 > _nHandlesFree)
		return mc_PoolTooLarge;
	return mc_Success;
}
