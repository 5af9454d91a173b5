#include "projects/kexora/sdk/source/ResultTable.h"

std::int32_t fg_StatusToResult(std::uint32_t _Status, bool _bChannelRefused, bool _bTrustError)
{
	using namespace NKXSdkResult;
	switch (_Status)
	{
	case 3: return mc_ConnectFailed;
	case 5: return mc_TimedOut;
	case 6: return mc_NullInterface;
	case 8: return mc_DatabaseMissing;
	case 9: return mc_DatabaseOffline;
	case 10: return _bChannelRefused ? mc_ChannelRefused : _bTrustError ? mc_ChannelTrustError : mc_CertificateError;
	case 11: return mc_NoSecureChannel;
	case 12: return mc_ClockSkew;
	case 13:
	case 14: return mc_VersionRefused;
	case 15: return mc_PlatformRefused;
	default: return mc_Disconnected;
	}
}

std::int32_t fg_DisconnectReasonToResult(std::uint32_t _Reason)
{
	switch (_Reason)
	{
	case 2: return 5;
	case 3: return 9;
	case 4: return 10;
	case 5: return 11;
	case 10: return 41;
	case 11: return 42;
	default: return NKXSdkResult::mc_Disconnected;
	}
}
