/*
 * Two switch tables turn the connection's statuses and the module's disconnect reasons into SDK
 * results; any value not listed, including a plain disconnect reason, becomes Unspecified.
 */
#include "projects/kexora/sdk/source/ResultTable.h"

NKXSdkResult::EResult fg_StatusToResult(std::uint32_t _Status, bool _bChannelRefused, bool _bTrustError)
{
	using namespace NKXSdkResult;
	using CConnection = CKXC_ServerConnection;
	switch (_Status)
	{
	case CConnection::EStatus_ConnectFailed: return mc_ConnectFailed;
	case CConnection::EStatus_TimedOut: return mc_TimedOut;
	case CConnection::EStatus_NoFiles: return mc_ServerTooOld;
	case CConnection::EStatus_DatabaseMissing: return mc_DatabaseMissing;
	case CConnection::EStatus_DatabaseOffline: return mc_DatabaseOffline;
	case CConnection::EStatus_SecureChannelFailed:
		// Refusal wins over trust error: with both flags set the answer is ChannelRefused, and
		// with neither it is CertificateError.
		return _bChannelRefused ? mc_ChannelRefused : _bTrustError ? mc_ChannelTrustError : mc_CertificateError;
	case CConnection::EStatus_NoSecureChannel: return mc_NoSecureChannel;
	case CConnection::EStatus_ClockOffset: return mc_ClockSkew;
	case CConnection::EStatus_VersionRefused:
	// Both refusal statuses give one result, VersionRefused.
	case CConnection::EStatus_DatabaseRefused4: return mc_VersionRefused;
	case CConnection::EStatus_PlatformRefused: return mc_PlatformRefused;
	default: return mc_Unspecified;
	}
}

NKXSdkResult::EResult fg_DisconnectReasonToResult(std::uint32_t _Reason)
{
	using namespace NKXSdkDisconnect;
	switch (_Reason)
	{
	case mc_LoginFailed: return NKXSdkResult::mc_LoginFailed;
	case mc_CredentialsRefused: return NKXSdkResult::mc_CredentialsRefused;
	case mc_LoginRefused: return NKXSdkResult::mc_LoginRefused;
	case mc_DownloadFailed: return NKXSdkResult::mc_DownloadFailed;
	case mc_LoginDisabled: return NKXSdkResult::mc_LoginDisabled;
	case mc_AuthenticationNetworkError: return NKXSdkResult::mc_AuthenticationNetworkError;
	default: return NKXSdkResult::mc_Unspecified;
	}
}
