#include "projects/kexora/backupservice/source/SdkErrorText.h"

namespace QVTSdk
{
	namespace
	{
		// One list feeds both tables so the 8-bit and UTF-16 texts cannot drift apart. Numbers 10 and 28 are unused.
#define DSdkErrorTexts(d_Entry) \
		d_Entry(0, "The operation completed successfully.") \
		d_Entry(1, "The SDK dll could not be found in the current path.") \
		d_Entry(2, "The SDK dll did not contain the expected functions. This could be due to an old dll being used with a new SDK header file.") \
		d_Entry(3, "This operation cannot be performed with this version of the SDK, you need to recompile your program with the newest version of the Zentaro SDK.") \
		d_Entry(4, "The connection to the server was unsuccessful.") \
		d_Entry(5, "Unspecified login error.") \
		d_Entry(6, "Internal error occurred when trying to login to the database on the server.") \
		d_Entry(7, "The database specified does not exist on the server.") \
		d_Entry(8, "The database specified is not online and cannot be connected to.") \
		d_Entry(9, "The resource was not found or the password was incorrect when logging in.") \
		d_Entry(11, "An error occurred when the client was downloading the database.") \
		d_Entry(12, "Unspecified error.") \
		d_Entry(13, "The connection to the server has been lost, it's up to the user of the SDK to try to connect again.") \
		d_Entry(14, "The unique identifier specified to the function is not valid.") \
		d_Entry(15, "A password must be specified at least one character long.") \
		d_Entry(16, "The callback with the same function pointer and context has already been registered .") \
		d_Entry(17, "The specified callback does not exist.") \
		d_Entry(18, "A blocking operation timed out. This usually happens if the connection to the server was lost, it could also happen if an operation takes longer that 120 seconds to process on the server. When this happens you should not assume that the function finished or did not finish.") \
		d_Entry(19, "The resource specified was not a member of the project where the operation was performed. This usually happens when you try to set a resource to some task property and the resource isn't a member of that project.") \
		d_Entry(20, "The data requested was not yet available. You should wait for a callback signifying that the data is available or poll the function until the requested data is returned.") \
		d_Entry(21, "The data cannot be retrieved in the requested format because the conversion isn't supported.") \
		d_Entry(22, "The index supplied to the function was out of range.") \
		d_Entry(23, "The function called needs to have its functionality initialized before this function can be called.") \
		d_Entry(24, "The functionality has already been initialized.") \
		d_Entry(25, "An operation is already in progress and you must wait until it is finished before calling this function.") \
		d_Entry(26, "Access was denied by the server.") \
		d_Entry(27, "The file does not exist.") \
		d_Entry(29, "Failed to parse the string that was sent into the function. Additional information might be available through UtilGetLastErrorDescription.") \
		d_Entry(30, "The custom settings type specified was not valid for this function.") \
		d_Entry(31, "The called functions is not available in the client SDK.") \
		d_Entry(32, "The called functions is only available in the client SDK.") \
		d_Entry(33, "The function called has been deprecated in this version of the SDK. Check SDK release notes for more information.") \
		d_Entry(34, "The called function is only available for items residing in a QA project.") \
		d_Entry(35, "The session key provided is either too large or too small.") \
		d_Entry(36, "The authentication method identifier provided is either empty or too long.") \
		d_Entry(37, "The session pool could not be initialized.") \
		d_Entry(38, "No session is available in the session pool.") \
		d_Entry(39, "This operation is not allowed on a virtual session.") \
		d_Entry(40, "Session pooling is not available in the client SDK.") \
		d_Entry(41, "The login for the resource has been disabled.") \
		d_Entry(42, "Unable to complete authentication due to network problems.") \
		d_Entry(43, "The working directory is not available in the client SDK.") \
		d_Entry(44, "The application was developed with a version of the SDK, that requires that the server is updated to a newer version.") \
		d_Entry(45, "The identifier specified in the command never existed or has been deleted since the command was sent to server.") \
		d_Entry(46, "The operation cannot be performed on a task that has a proxy.") \
		d_Entry(47, "The full translation identifier is not available in the translation.") \
		d_Entry(48, "The translation identifier is not available in the translation.") \
		d_Entry(49, "The SDK is not allowed to set authentication provider or credential check provider.") \
		d_Entry(50, "The image format is not supported by the SDK.") \
		d_Entry(51, "The specified crop area is larger than the original image.") \
		d_Entry(52, "No version control history exist.") \
		d_Entry(53, "Not possible to set timezone start before or equal to previous timezone end or to set timezone end before timezone start.") \
		d_Entry(54, "Connection to server timed out.") \
		d_Entry(55, "Could not load downloaded SDK implementation dll.") \
		d_Entry(56, "Secure connection refused.") \
		d_Entry(57, "Secure connection not trusted.") \
		d_Entry(58, "Certificate error.") \
		d_Entry(59, "Server does not support secure connection.") \
		d_Entry(60, "The certificate settings are not applicable in the client SDK.") \
		d_Entry(61, "The provided date time parameter is out of range.") \
		d_Entry(62, "Could not create the SDK interface from the downloaded SDK implementation dll.") \
		d_Entry(63, "Could not create the SDK interface from the downloaded SDK implementation dll.") \
		d_Entry(64, "The server does not support your SDK platform or architecture.") \
		d_Entry(65, "The server time differs a lot from time the time on this computer. Connection is not allowed.") \
		d_Entry(66, "The provided dashboard page layout is invalid. Ensure the number of columns matches the specified layout type.") \
		d_Entry(67, "The dashboard configuration was invalid. Additional information might be available through UtilGetLastErrorDescription.") \
		d_Entry(68, "The SDK user running the command is not member of the project that the command requested.") \
		d_Entry(69, "The default QA workflow cannot be deleted.") \
		d_Entry(70, "The default QA workflow must be visible in the QA section.")

		constexpr std::int32_t mc_LastCode = 70;

		struct CTables
		{
			char const *m_pTexts[mc_LastCode + 1] = {};
			wchar_t const *m_pTextsW[mc_LastCode + 1] = {};
		};

		constexpr CTables fg_MakeTables()
		{
			CTables Tables;
#define DSdkErrorEntry(d_Code, d_Text) \
			Tables.m_pTexts[d_Code] = d_Text; \
			Tables.m_pTextsW[d_Code] = L"" d_Text;
			DSdkErrorTexts(DSdkErrorEntry)
#undef DSdkErrorEntry
			return Tables;
		}

		constexpr CTables mc_Tables = fg_MakeTables();
	}

	char const *fg_GetErrorText(std::int32_t _ErrorCode) noexcept
	{
		if (_ErrorCode < 0 || _ErrorCode > mc_LastCode || !mc_Tables.m_pTexts[_ErrorCode])
			return "Unknown error";
		return mc_Tables.m_pTexts[_ErrorCode];
	}

	wchar_t const *fg_GetErrorTextW(std::int32_t _ErrorCode) noexcept
	{
		if (_ErrorCode < 0 || _ErrorCode > mc_LastCode || !mc_Tables.m_pTextsW[_ErrorCode])
			return L"Unknown error";
		return mc_Tables.m_pTextsW[_ErrorCode];
	}

	NDvk::NStr::CWStr QVTSdkException::f_GetErrorText() const
	{
		NDvk::NStr::CWStr Text(fg_GetErrorTextW(m_ErrorCode));
		if (m_Detail.f_IsEmpty())
			return Text;
		Text += L" (";
		Text += m_Detail;
		Text += L")";
		return Text;
	}
}
