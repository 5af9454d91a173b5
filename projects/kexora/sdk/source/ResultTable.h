#pragma once
// Every result number the SDK runtime produces itself, and the two maps that turn connection statuses and the
// module's disconnect reasons into them.
#include <cstdint>

namespace NKXSdkResult
{
	constexpr std::int32_t mc_Success = 0;
	constexpr std::int32_t mc_ConnectFailed = 4;
	constexpr std::int32_t mc_DatabaseMissing = 7;
	constexpr std::int32_t mc_DatabaseOffline = 8;
	constexpr std::int32_t mc_Disconnected = 12;
	constexpr std::int32_t mc_IdleBeforeHandOver = 13;
	constexpr std::int32_t mc_DebugModeRefused = 33;
	constexpr std::int32_t mc_PoolUserFailed = 37;
	constexpr std::int32_t mc_NoInterface = 38;
	constexpr std::int32_t mc_VirtualRefused = 39;
	constexpr std::int32_t mc_NullInterface = 44;
	constexpr std::int32_t mc_TimedOut = 54;
	constexpr std::int32_t mc_ModuleNotLoadable = 55;
	constexpr std::int32_t mc_ChannelRefused = 56;
	constexpr std::int32_t mc_ChannelTrustError = 57;
	constexpr std::int32_t mc_CertificateError = 58;
	constexpr std::int32_t mc_NoSecureChannel = 59;
	constexpr std::int32_t mc_EntryMissing = 62;
	constexpr std::int32_t mc_VersionRefused = 63;
	constexpr std::int32_t mc_PlatformRefused = 64;
	constexpr std::int32_t mc_ClockSkew = 65;
}

// Connection statuses of the road to the module (internal; they reach the host only through the status map).
namespace NKXSdkStatus
{
	constexpr std::uint32_t mc_LocalDisconnect = 1;
	constexpr std::uint32_t mc_Failed = 2;
	constexpr std::uint32_t mc_ConnectFailed = 3;
	constexpr std::uint32_t mc_TimedOut = 5;
	constexpr std::uint32_t mc_SecureChannel = 10;
}

// The session error of a connection status. The secure-channel status (10) is split by the channel's refusal and
// trust-error flags, tested in that order.
std::int32_t fg_StatusToResult(std::uint32_t _Status, bool _bChannelRefused, bool _bTrustError);
// The session error of a disconnect reason the module reports.
std::int32_t fg_DisconnectReasonToResult(std::uint32_t _Reason);
