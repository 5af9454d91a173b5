/*
 * Checks the SDK error-text lookups against a table of codes and the exact messages they must
 * return. For each row, both fg_GetErrorText and fg_GetErrorTextW are checked; the wide result
 * goes through fg_Narrow so it can be compared with the same narrow text. Codes with no row,
 * including the gaps 10 and 28 and the int32 extremes, must read "Unknown error". The last test
 * checks that QVTSdkException's text is the code's message, with an optional detail appended in
 * parentheses.
 */
#include "projects/kexora/backupservice/source/SdkErrorText.h"

#include <gtest/gtest.h>
#include <cstring>

namespace
{
	// One row of the expected table: a code and the exact narrow text its lookup must return,
	// compared byte for byte.
	struct CErrorTextCase
	{
		std::int32_t m_Code;
		char const *m_pText;
	};

	// Codes 10 and 28 have no row, and the second test expects both to read as unknown; codes 62
	// and 63 share one text, which the first test also checks directly.
	constexpr CErrorTextCase mc_ErrorTexts[] =
	{
		{0, "The operation completed successfully."},
		{1, "The SDK dll could not be found in the current path."},
		{2, "The SDK dll did not contain the expected functions. This could be due to an old dll being used with a new SDK header file."},
		{3, "This operation cannot be performed with this version of the SDK, you need to recompile your program with the newest version of the Zentaro SDK."},
		{4, "The connection to the server was unsuccessful."},
		{5, "Unspecified login error."},
		{6, "Internal error occurred when trying to login to the database on the server."},
		{7, "The database specified does not exist on the server."},
		{8, "The database specified is not online and cannot be connected to."},
		{9, "The resource was not found or the password was incorrect when logging in."},
		{11, "An error occurred when the client was downloading the database."},
		{12, "Unspecified error."},
		{13, "The connection to the server has been lost, it's up to the user of the SDK to try to connect again."},
		{14, "The unique identifier specified to the function is not valid."},
		{15, "A password must be specified at least one character long."},
		{16, "The callback with the same function pointer and context has already been registered ."},
		{17, "The specified callback does not exist."},
		{18, "A blocking operation timed out. This usually happens if the connection to the server was lost, it could also happen if an operation takes longer that 120 seconds to process on the server. When this happens you should not assume that the function finished or did not finish."},
		{19, "The resource specified was not a member of the project where the operation was performed. This usually happens when you try to set a resource to some task property and the resource isn't a member of that project."},
		{20, "The data requested was not yet available. You should wait for a callback signifying that the data is available or poll the function until the requested data is returned."},
		{21, "The data cannot be retrieved in the requested format because the conversion isn't supported."},
		{22, "The index supplied to the function was out of range."},
		{23, "The function called needs to have its functionality initialized before this function can be called."},
		{24, "The functionality has already been initialized."},
		{25, "An operation is already in progress and you must wait until it is finished before calling this function."},
		{26, "Access was denied by the server."},
		{27, "The file does not exist."},
		{29, "Failed to parse the string that was sent into the function. Additional information might be available through UtilGetLastErrorDescription."},
		{30, "The custom settings type specified was not valid for this function."},
		{31, "The called functions is not available in the client SDK."},
		{32, "The called functions is only available in the client SDK."},
		{33, "The function called has been deprecated in this version of the SDK. Check SDK release notes for more information."},
		{34, "The called function is only available for items residing in a QA project."},
		{35, "The session key provided is either too large or too small."},
		{36, "The authentication method identifier provided is either empty or too long."},
		{37, "The session pool could not be initialized."},
		{38, "No session is available in the session pool."},
		{39, "This operation is not allowed on a virtual session."},
		{40, "Session pooling is not available in the client SDK."},
		{41, "The login for the resource has been disabled."},
		{42, "Unable to complete authentication due to network problems."},
		{43, "The working directory is not available in the client SDK."},
		{44, "The application was developed with a version of the SDK, that requires that the server is updated to a newer version."},
		{45, "The identifier specified in the command never existed or has been deleted since the command was sent to server."},
		{46, "The operation cannot be performed on a task that has a proxy."},
		{47, "The full translation identifier is not available in the translation."},
		{48, "The translation identifier is not available in the translation."},
		{49, "The SDK is not allowed to set authentication provider or credential check provider."},
		{50, "The image format is not supported by the SDK."},
		{51, "The specified crop area is larger than the original image."},
		{52, "No version control history exist."},
		{53, "Not possible to set timezone start before or equal to previous timezone end or to set timezone end before timezone start."},
		{54, "Connection to server timed out."},
		{55, "Could not load downloaded SDK implementation dll."},
		{56, "Secure connection refused."},
		{57, "Secure connection not trusted."},
		{58, "Certificate error."},
		{59, "Server does not support secure connection."},
		{60, "The certificate settings are not applicable in the client SDK."},
		{61, "The provided date time parameter is out of range."},
		{62, "Could not create the SDK interface from the downloaded SDK implementation dll."},
		{63, "Could not create the SDK interface from the downloaded SDK implementation dll."},
		{64, "The server does not support your SDK platform or architecture."},
		{65, "The server time differs a lot from time the time on this computer. Connection is not allowed."},
		{66, "The provided dashboard page layout is invalid. Ensure the number of columns matches the specified layout type."},
		{67, "The dashboard configuration was invalid. Additional information might be available through UtilGetLastErrorDescription."},
		{68, "The SDK user running the command is not member of the project that the command requested."},
		{69, "The default QA workflow cannot be deleted."},
		{70, "The default QA workflow must be visible in the QA section."},
	};

	// Copies a null-terminated wide string into a narrow one, one character at a time, so wide
	// results can be compared with the narrow table; for example, L"ab" becomes "ab".
	std::string fg_Narrow(wchar_t const *_pText)
	{
		std::string Text;
		for (; *_pText; ++_pText)
		{
			// Every character must be ASCII. A failure here is recorded, but the copy goes on, so
			// the whole string is still returned for the comparison that follows.
			EXPECT_LT(unsigned(*_pText), 0x80u);
			// The cast keeps the character's value only because the check above requires it to be
			// below 0x80.
			Text += char(*_pText);
		}
		return Text;
	}
}

TEST(SdkErrorText, EveryCodeHasItsExactText)
{
	for (auto const &Case : mc_ErrorTexts)
	{
		// Tags any failure in this iteration with the row's code, since the EXPECT messages alone
		// would not tell which row failed.
		SCOPED_TRACE(Case.m_Code);
		EXPECT_STREQ(QVTSdk::fg_GetErrorText(Case.m_Code), Case.m_pText);
		// The wide lookup must give the same text as the narrow one, so it is narrowed and
		// compared with the same row.
		EXPECT_EQ(fg_Narrow(QVTSdk::fg_GetErrorTextW(Case.m_Code)), Case.m_pText);
	}
	// EXPECT_STREQ compares contents, so this holds whether or not the two codes return the same
	// pointer.
	EXPECT_STREQ(QVTSdk::fg_GetErrorText(62), QVTSdk::fg_GetErrorText(63));
}

TEST(SdkErrorText, CodesOutsideTheTableAreUnknown)
{
	// Gaps inside the range (10, 28), the values just past each end (-1, 71) and the int32 limits
	// all fall outside the table.
	for (std::int32_t Code : {-1, 71, 10, 28, INT32_MIN, INT32_MAX})
	{
		SCOPED_TRACE(Code);
		// The fallback text has no trailing period, unlike every message in the table.
		EXPECT_STREQ(QVTSdk::fg_GetErrorText(Code), "Unknown error");
		EXPECT_EQ(fg_Narrow(QVTSdk::fg_GetErrorTextW(Code)), "Unknown error");
	}
}

// A detail is appended after a space in parentheses; with no detail, nothing follows the code's
// message.
TEST(SdkErrorText, ExceptionTextAddsDetailInParentheses)
{
	// Code 12 has the row "Unspecified error.", which both exceptions below build on.
	QVTSdk::QVTSdkException Plain(12);
	EXPECT_EQ(fg_Narrow(Plain.f_GetErrorText().f_GetStr()), "Unspecified error.");

	QVTSdk::QVTSdkException Detailed(12, NDvk::NStr::CWStr(L"disk full"));
	EXPECT_EQ(fg_Narrow(Detailed.f_GetErrorText().f_GetStr()), "Unspecified error. (disk full)");

	// Code 99 has no row, so the unknown text is used and the detail still follows it, giving
	// "Unknown error (x)".
	QVTSdk::QVTSdkException Unknown(99, NDvk::NStr::CWStr(L"x"));
	EXPECT_EQ(fg_Narrow(Unknown.f_GetErrorText().f_GetStr()), "Unknown error (x)");
}
