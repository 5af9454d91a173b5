/*
 * Maps the SDK's result numbers to fixed English texts, in an 8-bit and a wide form, and formats
 * the SDK exception's message from them. One list of code and text pairs is expanded once, at
 * compile time, into two arrays indexed by the code's value. Both lookup functions share the same
 * bounds and gap check, so any number outside the list gives "Unknown error". QVTSdkException
 * builds its message from the wide lookup and adds its detail text when it has one.
 */
#include "projects/kexora/backupservice/source/SdkErrorText.h"

namespace QVTSdk
{
	namespace
	{
		// One list feeds both tables so the 8-bit and UTF-16 texts cannot drift apart. Numbers 10 and 28 have no text.
#define DSdkErrorTexts(d_Entry) \
		d_Entry(mc_Success, "The operation completed successfully.") \
		d_Entry(mc_LibraryMissing, "The SDK dll could not be found in the current path.") \
		d_Entry(mc_LibraryFunctionsMissing, "The SDK dll did not contain the expected functions. This could be due to an old dll being used with a new SDK header file.") \
		d_Entry(mc_LibraryTooOld, "This operation cannot be performed with this version of the SDK, you need to recompile your program with the newest version of the Zentaro SDK.") \
		d_Entry(mc_ConnectFailed, "The connection to the server was unsuccessful.") \
		d_Entry(mc_LoginFailed, "Unspecified login error.") \
		d_Entry(mc_LoginInternalError, "Internal error occurred when trying to login to the database on the server.") \
		d_Entry(mc_DatabaseMissing, "The database specified does not exist on the server.") \
		d_Entry(mc_DatabaseOffline, "The database specified is not online and cannot be connected to.") \
		d_Entry(mc_CredentialsRefused, "The resource was not found or the password was incorrect when logging in.") \
		d_Entry(mc_DownloadFailed, "An error occurred when the client was downloading the database.") \
		d_Entry(mc_Unspecified, "Unspecified error.") \
		d_Entry(mc_ConnectionLost, "The connection to the server has been lost, it's up to the user of the SDK to try to connect again.") \
		d_Entry(mc_InvalidIdentifier, "The unique identifier specified to the function is not valid.") \
		d_Entry(mc_PasswordEmpty, "A password must be specified at least one character long.") \
		d_Entry(mc_CallbackRegistered, "The callback with the same function pointer and context has already been registered .") \
		d_Entry(mc_CallbackMissing, "The specified callback does not exist.") \
		d_Entry(mc_BlockingTimedOut, "A blocking operation timed out. This usually happens if the connection to the server was lost, it could also happen if an operation takes longer that 120 seconds to process on the server. When this happens you should not assume that the function finished or did not finish.") \
		d_Entry(mc_ResourceNotMember, "The resource specified was not a member of the project where the operation was performed. This usually happens when you try to set a resource to some task property and the resource isn't a member of that project.") \
		d_Entry(mc_NotYetAvailable, "The data requested was not yet available. You should wait for a callback signifying that the data is available or poll the function until the requested data is returned.") \
		d_Entry(mc_ConversionUnsupported, "The data cannot be retrieved in the requested format because the conversion isn't supported.") \
		d_Entry(mc_IndexOutOfRange, "The index supplied to the function was out of range.") \
		d_Entry(mc_NotInitialized, "The function called needs to have its functionality initialized before this function can be called.") \
		d_Entry(mc_AlreadyInitialized, "The functionality has already been initialized.") \
		d_Entry(mc_OperationInProgress, "An operation is already in progress and you must wait until it is finished before calling this function.") \
		d_Entry(mc_AccessDenied, "Access was denied by the server.") \
		d_Entry(mc_FileMissing, "The file does not exist.") \
		d_Entry(mc_ParseFailed, "Failed to parse the string that was sent into the function. Additional information might be available through UtilGetLastErrorDescription.") \
		d_Entry(mc_CustomSettingsTypeInvalid, "The custom settings type specified was not valid for this function.") \
		d_Entry(mc_NotInClientSdk, "The called functions is not available in the client SDK.") \
		d_Entry(mc_OnlyInClientSdk, "The called functions is only available in the client SDK.") \
		d_Entry(mc_Deprecated, "The function called has been deprecated in this version of the SDK. Check SDK release notes for more information.") \
		d_Entry(mc_OnlyInQAProject, "The called function is only available for items residing in a QA project.") \
		d_Entry(mc_SessionKeySize, "The session key provided is either too large or too small.") \
		d_Entry(mc_AuthenticationMethodInvalid, "The authentication method identifier provided is either empty or too long.") \
		d_Entry(mc_PoolUserFailed, "The session pool could not be initialized.") \
		d_Entry(mc_NoSession, "No session is available in the session pool.") \
		d_Entry(mc_VirtualRefused, "This operation is not allowed on a virtual session.") \
		d_Entry(mc_PoolNotInClientSdk, "Session pooling is not available in the client SDK.") \
		d_Entry(mc_LoginDisabled, "The login for the resource has been disabled.") \
		d_Entry(mc_AuthenticationNetworkError, "Unable to complete authentication due to network problems.") \
		d_Entry(mc_WorkingDirectoryNotInClientSdk, "The working directory is not available in the client SDK.") \
		d_Entry(mc_ServerTooOld, "The application was developed with a version of the SDK, that requires that the server is updated to a newer version.") \
		d_Entry(mc_IdentifierGone, "The identifier specified in the command never existed or has been deleted since the command was sent to server.") \
		d_Entry(mc_TaskHasProxy, "The operation cannot be performed on a task that has a proxy.") \
		d_Entry(mc_FullTranslationIdMissing, "The full translation identifier is not available in the translation.") \
		d_Entry(mc_TranslationIdMissing, "The translation identifier is not available in the translation.") \
		d_Entry(mc_ProviderNotAllowed, "The SDK is not allowed to set authentication provider or credential check provider.") \
		d_Entry(mc_ImageFormatUnsupported, "The image format is not supported by the SDK.") \
		d_Entry(mc_CropAreaTooLarge, "The specified crop area is larger than the original image.") \
		d_Entry(mc_NoVersionControlHistory, "No version control history exist.") \
		d_Entry(mc_TimeZoneOrder, "Not possible to set timezone start before or equal to previous timezone end or to set timezone end before timezone start.") \
		d_Entry(mc_TimedOut, "Connection to server timed out.") \
		d_Entry(mc_ModuleNotLoadable, "Could not load downloaded SDK implementation dll.") \
		d_Entry(mc_ChannelRefused, "Secure connection refused.") \
		d_Entry(mc_ChannelTrustError, "Secure connection not trusted.") \
		d_Entry(mc_CertificateError, "Certificate error.") \
		d_Entry(mc_NoSecureChannel, "Server does not support secure connection.") \
		d_Entry(mc_CertificateSettingsNotInClientSdk, "The certificate settings are not applicable in the client SDK.") \
		d_Entry(mc_DateTimeOutOfRange, "The provided date time parameter is out of range.") \
		d_Entry(mc_EntryMissing, "Could not create the SDK interface from the downloaded SDK implementation dll.") \
		d_Entry(mc_VersionRefused, "Could not create the SDK interface from the downloaded SDK implementation dll.") \
		d_Entry(mc_PlatformRefused, "The server does not support your SDK platform or architecture.") \
		d_Entry(mc_ClockSkew, "The server time differs a lot from time the time on this computer. Connection is not allowed.") \
		d_Entry(mc_DashboardLayoutInvalid, "The provided dashboard page layout is invalid. Ensure the number of columns matches the specified layout type.") \
		d_Entry(mc_DashboardConfigurationInvalid, "The dashboard configuration was invalid. Additional information might be available through UtilGetLastErrorDescription.") \
		d_Entry(mc_NotProjectMember, "The SDK user running the command is not member of the project that the command requested.") \
		d_Entry(mc_DefaultQAWorkflowUndeletable, "The default QA workflow cannot be deleted.") \
		d_Entry(mc_DefaultQAWorkflowHidden, "The default QA workflow must be visible in the QA section.")

		// The highest number with a text; every number above it is unknown.
		constexpr std::int32_t mc_LastCode = NKXSdkResult::mc_DefaultQAWorkflowHidden;

		// The two lookup tables, indexed directly by result number, with one slot for each number
		// from zero up to mc_LastCode.
		struct CTables
		{
			// Value-initialised to null, so a number the list never names stays null and reads as
			// unknown. The same holds for the wide table.
			char const *m_pTexts[mc_LastCode + 1] = {};
			// Filled by the same entries as m_pTexts, so the two tables always have the same null
			// slots.
			wchar_t const *m_pTextsW[mc_LastCode + 1] = {};
		};

		// Runs only in constant evaluation through mc_Tables. An entry whose code is above
		// mc_LastCode would write past the array, and the compiler rejects that in a constant
		// expression, so a list that grows past the last code cannot build until mc_LastCode is
		// moved too.
		constexpr CTables fg_MakeTables()
		{
			using namespace NKXSdkResult;
			CTables Tables;
// Each entry sets the slot of its code in both tables. If two entries share a code, the later one
// silently overwrites the earlier. Putting L"" before the narrow literal joins them into one wide
// literal, so the wide text is the same characters without a second copy in the source.
#define DSdkErrorEntry(d_Code, d_Text) \
			Tables.m_pTexts[d_Code] = d_Text; \
			Tables.m_pTextsW[d_Code] = L"" d_Text;
			// Expands the list into one pair of assignments for each entry, in list order.
			DSdkErrorTexts(DSdkErrorEntry)
#undef DSdkErrorEntry
			return Tables;
		}

		// Built at compile time, so there is no start-up work or ordering issue before the
		// lookups. Each pointer refers to a string literal with static storage, which stays valid
		// for the whole program.
		constexpr CTables mc_Tables = fg_MakeTables();
	}

	char const *fg_GetErrorText(std::int32_t _ErrorCode) noexcept
	{
		// The bounds are tested before the array is read, and the short-circuit order prevents an
		// out-of-range read. For example, -1 and mc_LastCode + 1 both fail the range test, while
		// 10 is in range but has a null slot, so all three return the fallback text.
		if (_ErrorCode < 0 || _ErrorCode > mc_LastCode || !mc_Tables.m_pTexts[_ErrorCode])
			return "Unknown error";
		// The slot is in range and not null, so this is the literal from the list.
		return mc_Tables.m_pTexts[_ErrorCode];
	}

	wchar_t const *fg_GetErrorTextW(std::int32_t _ErrorCode) noexcept
	{
		// This is the same check as the 8-bit lookup, applied to the wide table. Because both
		// tables share their null slots, the two functions treat the same numbers as unknown.
		if (_ErrorCode < 0 || _ErrorCode > mc_LastCode || !mc_Tables.m_pTextsW[_ErrorCode])
			return L"Unknown error";
		return mc_Tables.m_pTextsW[_ErrorCode];
	}

	// For example, mc_FileMissing with the detail L"Backup.db" gives "The file does not exist.
	// (Backup.db)". An unknown number with a detail gives "Unknown error (Backup.db)".
	NDvk::NStr::CWStr QVTSdkException::f_GetErrorText() const
	{
		// Copies the static wide text into a string the caller owns, so the appends below never
		// touch the table.
		NDvk::NStr::CWStr Text(fg_GetErrorTextW(m_ErrorCode));
		// Without a detail the text is returned unchanged, with no empty parentheses.
		if (m_Detail.f_IsEmpty())
			return Text;
		// The space and parentheses set the detail apart from the text, which usually ends in a
		// full stop.
		Text += L" (";
		Text += m_Detail;
		Text += L")";
		return Text;
	}
}
