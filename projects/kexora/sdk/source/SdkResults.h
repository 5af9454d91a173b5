#pragma once
// The SDK's result numbers, the one list of them: the runtime answers its own with these names, the module answers
// the others, and the service's text table is keyed by them. Numbers 10 and 28 have no text; 28 has no name.
#include <cstdint>

namespace NKXSdkResult
{
	enum EResult : std::int32_t
	{
		mc_Success = 0,
		mc_LibraryMissing = 1,
		mc_LibraryFunctionsMissing = 2,
		mc_LibraryTooOld = 3,
		mc_ConnectFailed = 4,
		mc_LoginFailed = 5,
		mc_LoginInternalError = 6,
		mc_DatabaseMissing = 7,
		mc_DatabaseOffline = 8,
		mc_CredentialsRefused = 9,
		mc_LoginRefused = 10,
		mc_DownloadFailed = 11,
		// Unspecified error: every disconnect or status without a number of its own, and every failure caught inside
		// an export.
		mc_Unspecified = 12,
		// The connection to the server was lost (the runtime: the link went idle before the hand-over).
		mc_ConnectionLost = 13,
		mc_InvalidIdentifier = 14,
		mc_PasswordEmpty = 15,
		mc_CallbackRegistered = 16,
		mc_CallbackMissing = 17,
		mc_BlockingTimedOut = 18,
		mc_ResourceNotMember = 19,
		mc_NotYetAvailable = 20,
		mc_ConversionUnsupported = 21,
		mc_IndexOutOfRange = 22,
		mc_NotInitialized = 23,
		mc_AlreadyInitialized = 24,
		mc_OperationInProgress = 25,
		mc_AccessDenied = 26,
		mc_FileMissing = 27,
		mc_ParseFailed = 29,
		mc_CustomSettingsTypeInvalid = 30,
		mc_NotInClientSdk = 31,
		mc_OnlyInClientSdk = 32,
		// Deprecated (the runtime: debug mode 2).
		mc_Deprecated = 33,
		mc_OnlyInQAProject = 34,
		mc_SessionKeySize = 35,
		mc_AuthenticationMethodInvalid = 36,
		mc_PoolUserFailed = 37,
		// No session available: a null or closed handle, or a virtual session that got no pooled connection.
		mc_NoSession = 38,
		mc_VirtualRefused = 39,
		mc_PoolNotInClientSdk = 40,
		mc_LoginDisabled = 41,
		mc_AuthenticationNetworkError = 42,
		mc_WorkingDirectoryNotInClientSdk = 43,
		// The server must be updated (the runtime: the module's entry gave no interface, or one with a null slot).
		mc_ServerTooOld = 44,
		// The identifier never existed or was deleted meanwhile.
		mc_IdentifierGone = 45,
		mc_TaskHasProxy = 46,
		mc_FullTranslationIdMissing = 47,
		mc_TranslationIdMissing = 48,
		mc_ProviderNotAllowed = 49,
		mc_ImageFormatUnsupported = 50,
		mc_CropAreaTooLarge = 51,
		mc_NoVersionControlHistory = 52,
		mc_TimeZoneOrder = 53,
		mc_TimedOut = 54,
		mc_ModuleNotLoadable = 55,
		mc_ChannelRefused = 56,
		mc_ChannelTrustError = 57,
		mc_CertificateError = 58,
		mc_NoSecureChannel = 59,
		mc_CertificateSettingsNotInClientSdk = 60,
		mc_DateTimeOutOfRange = 61,
		mc_EntryMissing = 62,
		mc_VersionRefused = 63,
		mc_PlatformRefused = 64,
		mc_ClockSkew = 65,
		mc_DashboardLayoutInvalid = 66,
		mc_DashboardConfigurationInvalid = 67,
		mc_NotProjectMember = 68,
		mc_DefaultQAWorkflowUndeletable = 69,
		mc_DefaultQAWorkflowHidden = 70,
	};

	// The numbers cross to hosts and stored texts: a renamed or reordered entry must not move one.
	static_assert(mc_Success == 0 && mc_ConnectFailed == 4 && mc_LoginFailed == 5 && mc_DatabaseMissing == 7);
	static_assert(mc_DatabaseOffline == 8 && mc_CredentialsRefused == 9 && mc_LoginRefused == 10);
	static_assert(mc_DownloadFailed == 11 && mc_Unspecified == 12 && mc_ConnectionLost == 13 && mc_Deprecated == 33);
	static_assert(mc_PoolUserFailed == 37 && mc_NoSession == 38 && mc_VirtualRefused == 39 && mc_LoginDisabled == 41);
	static_assert(mc_AuthenticationNetworkError == 42 && mc_ServerTooOld == 44 && mc_TimedOut == 54);
	static_assert(mc_ModuleNotLoadable == 55 && mc_ChannelRefused == 56 && mc_ChannelTrustError == 57);
	static_assert(mc_CertificateError == 58 && mc_NoSecureChannel == 59 && mc_EntryMissing == 62);
	static_assert(mc_VersionRefused == 63 && mc_PlatformRefused == 64 && mc_ClockSkew == 65);
	static_assert(mc_DefaultQAWorkflowHidden == 70);
}
