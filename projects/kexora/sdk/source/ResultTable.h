#pragma once
// The module's disconnect reasons, and the two maps that turn connection statuses and disconnect reasons into
// results.
#include "projects/kexora/client/shared/source/ServerConnection.h"
#include "projects/kexora/sdk/source/SdkResults.h"

#include <cstdint>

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
