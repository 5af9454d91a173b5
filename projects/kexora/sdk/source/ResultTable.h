#pragma once
// Every result number the SDK runtime produces itself, the module's disconnect reasons, and the two maps that turn
// connection statuses and disconnect reasons into results.
#include "projects/kexora/client/shared/source/ServerConnection.h"

#include <cstdint>

namespace NKXSdkResult
{
	enum EResult : std::int32_t
	{
		mc_Success = 0,
		mc_ConnectFailed = 4,
		mc_LoginFailed = 5,
		mc_DatabaseMissing = 7,
		mc_DatabaseOffline = 8,
		mc_CredentialsRefused = 9,
		mc_LoginRefused = 10,
		mc_DownloadFailed = 11,
		mc_Disconnected = 12,
		mc_IdleBeforeHandOver = 13,
		mc_DebugModeRefused = 33,
		mc_PoolUserFailed = 37,
		mc_NoInterface = 38,
		mc_VirtualRefused = 39,
		mc_LoginDisabled = 41,
		mc_AuthenticationNetworkError = 42,
		mc_NullInterface = 44,
		mc_TimedOut = 54,
		mc_ModuleNotLoadable = 55,
		mc_ChannelRefused = 56,
		mc_ChannelTrustError = 57,
		mc_CertificateError = 58,
		mc_NoSecureChannel = 59,
		mc_EntryMissing = 62,
		mc_VersionRefused = 63,
		mc_PlatformRefused = 64,
		mc_ClockSkew = 65,
	};
}

// The reasons the module reports through callback slot 2; every other number is a plain disconnect.
namespace NKXSdkDisconnect
{
	enum EReason : std::uint32_t
	{
		mc_LoginFailed = 2,
		mc_CredentialsRefused = 3,
		mc_LoginRefused = 4,
		mc_DownloadFailed = 5,
		mc_LoginDisabled = 10,
		mc_AuthenticationNetworkError = 11,
	};
}

// The session error of a connection status. The secure-channel status is split by the channel's refusal and
// trust-error flags, tested in that order.
NKXSdkResult::EResult fg_StatusToResult(std::uint32_t _Status, bool _bChannelRefused, bool _bTrustError);
// The session error of a disconnect reason the module reports.
NKXSdkResult::EResult fg_DisconnectReasonToResult(std::uint32_t _Reason);
