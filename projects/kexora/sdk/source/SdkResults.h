#pragma once
// The SDK's result numbers under the runtime's names (ResultList.inc), the same numbers as the hosts' header's
// QVTSdk_mc_<name> constants. The runtime answers its own with these names, the module answers the others, and the
// service's text table is keyed by them.
#include "projects/kexora/sdk/include/QVTSdk.h"

#include <cstdint>

namespace NKXSdkResult
{
#define QVTSDK_RESULT(_Name, _Number) mc_##_Name = _Number,
	enum EResult : std::int32_t
	{
#include "projects/kexora/sdk/source/ResultList.inc"
	};
#undef QVTSDK_RESULT

	// Every name the runtime knows stands in the hosts' header with the same number.
#define QVTSDK_RESULT(_Name, _Number) static_assert(QVTSdk_mc_##_Name == _Number, "QVTSdk.h: QVTSdk_mc_" #_Name);
#include "projects/kexora/sdk/source/ResultList.inc"
#undef QVTSDK_RESULT

	// The name of a result number ("ConnectFailed"), or null for a number the list does not name.
	constexpr char const *fg_ResultName(std::int32_t _Result)
	{
		switch (_Result)
		{
#define QVTSDK_RESULT(_Name, _Number)                                                                                  \
	case _Number: return #_Name;
#include "projects/kexora/sdk/source/ResultList.inc"
#undef QVTSDK_RESULT
		default: return nullptr;
		}
	}

	// The numbers cross to hosts and stored texts: a renamed or reordered entry must not move one.
	static_assert(mc_Success == 0 && mc_ConnectFailed == 4 && mc_LoginFailed == 5 && mc_DatabaseMissing == 7);
	static_assert(mc_DatabaseOffline == 8 && mc_CredentialsRefused == 9 && mc_LoginRefused == 10);
	static_assert(mc_DownloadFailed == 11 && mc_Unspecified == 12 && mc_ConnectionLost == 13 && mc_Deprecated == 33);
	static_assert(mc_PoolUserFailed == 37 && mc_NoSession == 38 && mc_VirtualRefused == 39 && mc_LoginDisabled == 41);
	static_assert(mc_AuthenticationNetworkError == 42 && mc_ServerTooOld == 44 && mc_TimedOut == 54);
	static_assert(mc_ModuleNotLoadable == 55 && mc_ChannelRefused == 56 && mc_ChannelTrustError == 57);
	static_assert(mc_CertificateError == 58 && mc_NoSecureChannel == 59 && mc_EntryMissing == 62);
	static_assert(mc_VersionRefused == 63 && mc_PlatformRefused == 64 && mc_ClockSkew == 65);
	static_assert(mc_DefaultQAWorkflowHidden == 70 && mc_PortInvalid == 71 && mc_DebugModeInvalid == 72 && mc_PoolTooLarge == 73);
}
