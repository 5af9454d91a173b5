// Session open and close against the stand-in module served from a local path: the calls the runtime makes on the
// module, the result table, the SDK directory, the callback object and the wiping of the password.
#include "projects/kexora/client/shared/source/PasswordDigest.h"
#include "projects/kexora/sdk/source/Exports.h"
#include "projects/kexora/sdk/source/SdkResults.h"
#include "projects/kexora/sdk/source/DisconnectDiagnostics.h"
#include "projects/kexora/sdk/source/ResultTable.h"
#include "projects/kexora/sdk/test/LocalModuleTest.h"

#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/core/source/platform/Startup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Reads a session's stored clear password, so that the first test can check that the close
// overwrites it.
struct CKXSDK_SessionTestAccess
{
	static NDvk::NStr::CStr const &fs_Password(CKXSDK_Session const &_Session) { return _Session.mp_Password; }
};

namespace
{
	// Folds the context and all three arguments into one answer. With context 5000 and arguments
	// 1, 2 and 3 it returns 5000 + 100 + 20 + 3 = 5123, which the first test expects as the
	// recorded callback result.
	std::uint64_t fs_HostCallback(void *_pContext, std::uint64_t _A, std::uint64_t _B, std::uint64_t _C)
	{
		return reinterpret_cast<std::uint64_t>(_pContext) + _A * 100 + _B * 10 + _C;
	}

	// m_Error starts at -1, so an open that never writes it fails every expectation. The
	// certificate pointer starts at the sentinel address 1, so tests can tell whether the open
	// stored a text or left the pointer untouched.
	struct COpen
	{
		std::int32_t m_Error = -1;
		CKXSDK_SessionHandle *m_pHandle = nullptr;
		wchar_t *m_pCertificateText = reinterpret_cast<wchar_t *>(std::uintptr_t(1));
	};

	// Every open uses the same server, database, user and a password with a non-ASCII character,
	// and the SDK directory "C:\sdk\cache\". Only the login value, SDK version, port, callback
	// record and debug mode vary between tests.
	COpen fs_Open(std::uint32_t _LoginValue, std::uint32_t _SdkVersion = 0x7003, std::uint32_t _Port = 50256,
		CKXSDK_CallbackRecord const *_pCallback = nullptr, std::uint32_t _DebugMode = 0)
	{
		COpen Open;
		Open.m_pHandle = QVTSdk_SessionOpen(&Open.m_Error, L"server.example", _Port, L"Main", L"alice", L"pa\u00dfword",
			_LoginValue, _pCallback, _SdkVersion, _DebugMode, 0, L"C:\\sdk\\cache\\", nullptr, &Open.m_pCertificateText);
		return Open;
	}

	using SdkSessionTest = CLocalModuleTest;
}

TEST_F(SdkSessionTest, OpenLoadsTheModuleLogsInAndCloseUnloadsIt)
{
	// Counters are read before the open, so the expectations are deltas and hold whatever earlier
	// opens left in the state.
	std::int64_t const Interfaces = mp_pState->m_Interfaces, Ends = mp_pState->m_SlotCalls[6], Frees = mp_pState->m_FreeCount;
	std::int64_t const Loads = mp_pState->m_LoadCount;
	CKXSDK_CallbackRecord Callback{reinterpret_cast<void *>(std::uintptr_t(5000)), &fs_HostCallback};
	COpen Open = fs_Open(NStandInLogin::mc_LogIn, 0x7003, 80, &Callback);
	ASSERT_NE(nullptr, Open.m_pHandle);
	EXPECT_EQ(0, Open.m_Error);
	EXPECT_EQ(reinterpret_cast<wchar_t *>(std::uintptr_t(1)), Open.m_pCertificateText); // success leaves it alone
	EXPECT_EQ(1u, Open.m_pHandle->m_Kind);
	EXPECT_EQ(Interfaces + 1, mp_pState->m_Interfaces);
	EXPECT_EQ(Loads + 1, mp_pState->m_LoadCount);
	EXPECT_EQ(0x7003u, mp_pState->m_LastSdkVersion);
	// The backslashed directory reaches the module with forward slashes and without its trailing
	// separator, as fg_NormalizeSdkDirectory produces it below.
	EXPECT_STREQ("C:/sdk/cache", mp_pState->m_LastSdkDirectory);
	EXPECT_EQ(std::u16string(u"alice"), std::u16string(mp_pState->m_LastLoginResource));
	// The module receives the SHA-256 of the password's UTF-8 bytes, not the text: the wide ß
	// becomes the two bytes C3 9F.
	CKXSDK_SHA256Digest Digest = fg_GetStringSHA256(NDvk::NStr::CStr("pa\xc3\x9fword"));
	EXPECT_EQ(0, std::memcmp(Digest.m_Bytes, mp_pState->m_LastDigest, 32));
	// The context 5000 plus 123 shows that the callback was called through the given record with
	// arguments 1, 2 and 3.
	EXPECT_EQ(5000u + 123u, mp_pState->m_LastClientCallbackResult);
	// A port other than the default is appended as "host:port". The next test shows that the
	// default 50256 leaves the name bare.
	EXPECT_STREQ("server.example:80", mp_pState->m_LastServerString);

	// An export reaches the module through the handle.
	std::int64_t Deletes = mp_pState->m_SlotCalls[16];
	EXPECT_EQ(16, QVTSdk_ResourceDelete(Open.m_pHandle, 77));
	EXPECT_EQ(Deletes + 1, mp_pState->m_SlotCalls[16]);

	// The clear password is wiped when the session goes.
	NDvk::NStr::CStr const &Password = CKXSDK_SessionTestAccess::fs_Password(*CKXSDK_Session::fs_FromHandle(Open.m_pHandle));
	char const *pPassword = Password.f_GetStr();
	mint PasswordLength = Password.f_GetLen();
	// Eight bytes: "pa" and "word" take one byte per character, and ß takes two in UTF-8.
	ASSERT_EQ(8, PasswordLength);
	// The close answers 0. The interface count returns to its value before the open, and the end
	// slot 6 and the module's free function each run once.
	EXPECT_EQ(0, QVTSdk_SessionClose(Open.m_pHandle));
	EXPECT_NE(0, std::memcmp(pPassword, "pa\xc3\x9fword", 8));
	EXPECT_EQ(Interfaces, mp_pState->m_Interfaces);
	EXPECT_EQ(Ends + 1, mp_pState->m_SlotCalls[6]);
	EXPECT_EQ(Frees + 1, mp_pState->m_FreeCount);
}

TEST_F(SdkSessionTest, DefaultPortAndMissingCallbackRecord)
{
	COpen Open = fs_Open(NStandInLogin::mc_LogIn);
	ASSERT_NE(nullptr, Open.m_pHandle);
	// With the default port 50256 the server string carries no port.
	EXPECT_STREQ("server.example", mp_pState->m_LastServerString);
	// Without a callback record, the recorded callback result stays 0.
	EXPECT_EQ(0u, mp_pState->m_LastClientCallbackResult);
	QVTSdk_SessionClose(Open.m_pHandle);
}

TEST_F(SdkSessionTest, EveryScriptedFailureGivesItsResult)
{
	// Each case names the module variant to load, the status its login fails with, the login value
	// passed to the open, and the result the open must give.
	struct CCase
	{
		wchar_t const *m_pVariant;
		std::uint32_t m_FailStatus;
		std::uint32_t m_LoginValue;
		std::int32_t m_Error;
	};
	// Status cases follow fg_StatusToResult, for example 3 gives 4 and 10 gives 58. The last three
	// pass mc_Disconnect plus a reason and follow the disconnect table: reason 2 gives 5, 10 gives
	// 41 and 7 gives 12.
	CCase const Cases[] = {
		{L"normal", 3, 0, 4},    // connection refused
		{L"normal", 5, 0, 54},   // timed out
		{L"normal", 13, 0, 63},  // version refused
		{L"normal", 15, 0, 64},  // platform refused
		{L"normal", 12, 0, 65},  // clock too far off
		{L"normal", 10, 0, 58},  // certificate
		{L"normal", 2, 0, 12},   // download or cache failure
		{L"normal", 8, 0, 7},    // no such database
		{L"missing", 0, 0, 55},  // module not loadable
		{L"noentry", 0, 0, 62},  // no entry function
		{L"nullentry", 0, 0, 44}, // entry gives no interface
		{L"normal", 0, NStandInLogin::mc_Refuse, 12},
		{L"normal", 0, NStandInLogin::mc_Disconnect + 2, 5},
		{L"normal", 0, NStandInLogin::mc_Disconnect + 10, 41},
		{L"normal", 0, NStandInLogin::mc_Disconnect + 7, 12},
	};
	for (auto const &Case : Cases)
	{
		// Switches the link to the case's variant and failure status before its open.
		CLocalModuleLink::fs_Use(Case.m_pVariant, Case.m_FailStatus);
		COpen Open = fs_Open(Case.m_LoginValue);
		EXPECT_EQ(nullptr, Open.m_pHandle);
		EXPECT_EQ(Case.m_Error, Open.m_Error) << std::wstring(Case.m_pVariant) << " " << Case.m_FailStatus << " " << Case.m_LoginValue;
		// The close branch runs only when an expectation has already failed, so that a stray
		// session does not outlive its case.
		if (Open.m_pHandle)
			QVTSdk_SessionClose(Open.m_pHandle);
		else
			QVTSdk_MemoryFree(Open.m_pCertificateText);
	}
}

// A module whose interface leaves a slot null that the runtime or an export calls is refused at load, before any
// call through it; the module still ends the interface when it offers its end slot.
TEST_F(SdkSessionTest, AnInterfaceWithANullSlotFailsTheOpenWithTheModuleError)
{
	// m_NullSlot -1 nulls every slot. m_bEnded says whether the module's end slot remains to be
	// called after the refusal.
	struct CCase
	{
		std::int32_t m_NullSlot;
		bool m_bEnded;
	};
	CCase const Cases[] = {
		{-1, false},                      // every slot
		{NKXSdkSlot::mc_SetCallback, true}, // the first slot the runtime calls
		{NKXSdkSlot::mc_End, false},
		{NKXSdkSlot::mc_Usable, true},    // only the pool calls it
		{72, true},                       // a forwarder's (QVTSdk_TaskDelete)
		{597, true},                      // the last
	};
	for (auto const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_NullSlot);
		std::int64_t const Interfaces = mp_pState->m_Interfaces, Ends = mp_pState->m_SlotCalls[6];
		std::int64_t const Callbacks = mp_pState->m_SlotCalls[3];
		// Set only around this open and put back to 0 right after it, so that later cases and
		// tests load their interfaces without it.
		mp_pState->m_NullSlot = Case.m_NullSlot;
		COpen Open = fs_Open(NStandInLogin::mc_LogIn);
		mp_pState->m_NullSlot = 0;
		EXPECT_EQ(nullptr, Open.m_pHandle);
		// Every null slot gives mc_ServerTooOld and no handle.
		EXPECT_EQ(NKXSdkResult::mc_ServerTooOld, Open.m_Error);
		// Slot 3 is never called: the refusal comes before any call through the interface.
		EXPECT_EQ(Callbacks, mp_pState->m_SlotCalls[3]);
		// When the end slot exists, it runs once and the interface count returns. With every slot
		// null or mc_End null, the interface stays counted.
		EXPECT_EQ(Ends + (Case.m_bEnded ? 1 : 0), mp_pState->m_SlotCalls[6]);
		EXPECT_EQ(Interfaces + (Case.m_bEnded ? 0 : 1), mp_pState->m_Interfaces);
		if (Open.m_pHandle)
			QVTSdk_SessionClose(Open.m_pHandle);
		else
			QVTSdk_MemoryFree(Open.m_pCertificateText);
	}
}

TEST_F(SdkSessionTest, AModuleThatNeverLogsInTimesOut)
{
	// Shortens the wait for a login to 0.2 seconds. A module that never reports one then fails the
	// open with mc_TimedOut, and its end slot is still called once.
	CKXSDK_Session::fs_SetLoginTimeout(0.2);
	std::int64_t Ends = mp_pState->m_SlotCalls[6];
	COpen Open = fs_Open(NStandInLogin::mc_Never);
	EXPECT_EQ(nullptr, Open.m_pHandle);
	EXPECT_EQ(NKXSdkResult::mc_TimedOut, Open.m_Error);
	EXPECT_EQ(Ends + 1, mp_pState->m_SlotCalls[6]);
	QVTSdk_MemoryFree(Open.m_pCertificateText);
}

TEST_F(SdkSessionTest, CertificateTextOnFailureFromVersion7003)
{
	// Scripts a certificate failure, status 10, whose text is "certificate expired".
	CLocalModuleLink::fs_Use(L"normal", 10, "certificate expired");
	// With version 0x7003 the failure's text comes back as a new wide string, which the caller
	// frees.
	COpen Open = fs_Open(0, 0x7003);
	EXPECT_EQ(nullptr, Open.m_pHandle);
	ASSERT_NE(reinterpret_cast<wchar_t *>(std::uintptr_t(1)), Open.m_pCertificateText);
	EXPECT_EQ(std::wstring(L"certificate expired"), std::wstring(Open.m_pCertificateText));
	QVTSdk_MemoryFree(Open.m_pCertificateText);

	// With version 0x7002 the same failure gives mc_CertificateError, but the pointer keeps its
	// sentinel.
	Open = fs_Open(0, 0x7002);
	EXPECT_EQ(NKXSdkResult::mc_CertificateError, Open.m_Error);
	EXPECT_EQ(reinterpret_cast<wchar_t *>(std::uintptr_t(1)), Open.m_pCertificateText);

	// Debug mode 2 is refused before anything is made.
	Open = fs_Open(0, 0x7003, 50256, nullptr, 2);
	EXPECT_EQ(nullptr, Open.m_pHandle);
	EXPECT_EQ(NKXSdkResult::mc_Deprecated, Open.m_Error);
	EXPECT_EQ(reinterpret_cast<wchar_t *>(std::uintptr_t(1)), Open.m_pCertificateText);
}

TEST_F(SdkSessionTest, AModuleWithoutItsFreeFunctionIsStillUnloaded)
{
	// Gets the state of the nofree variant, which the checks below read instead of the fixture's
	// mp_pState.
	HMODULE hModule = nullptr;
	CStandInState *pState = fg_StandInState(L"nofree", &hModule);
	ASSERT_NE(nullptr, pState);
	CLocalModuleLink::fs_Use(L"nofree");
	std::int64_t Ends = pState->m_SlotCalls[6];
	COpen Open = fs_Open(0);
	ASSERT_NE(nullptr, Open.m_pHandle);
	EXPECT_EQ(0, QVTSdk_SessionClose(Open.m_pHandle));
	EXPECT_EQ(Ends + 1, pState->m_SlotCalls[6]);
	// Without an exported free function, the close still answers 0 and calls the end slot once,
	// and the free count stays 0.
	EXPECT_EQ(0, pState->m_FreeCount);
}

TEST_F(SdkSessionTest, WithoutAServerLinkTheOpenFailsAsARefusedConnection)
{
	// With no server link factory the open gives 4, the same result as status 3, a refused
	// connection.
	fg_SetServerLinkFactory(nullptr);
	COpen Open = fs_Open(0);
	EXPECT_EQ(nullptr, Open.m_pHandle);
	EXPECT_EQ(4, Open.m_Error);
	QVTSdk_MemoryFree(Open.m_pCertificateText);
}

TEST(SdkSessionDirectory, IsNormalised)
{
	// Backslashes become slashes and one trailing separator is dropped. A null or empty directory
	// gives the program's directory.
	EXPECT_STREQ("C:/a/b", fg_NormalizeSdkDirectory(L"C:\\a\\b\\").f_GetStr());
	EXPECT_STREQ("C:/a/b", fg_NormalizeSdkDirectory(L"C:/a/b").f_GetStr());
	EXPECT_STREQ("C:/a/b/", fg_NormalizeSdkDirectory(L"C:\\a\\b\\\\").f_GetStr()); // only one separator goes
	NDvk::NStr::CStr Program = NDvk::NSys::fg_GetProgramDirectory();
	EXPECT_EQ(Program, fg_NormalizeSdkDirectory(nullptr));
	EXPECT_EQ(Program, fg_NormalizeSdkDirectory(L""));
}

TEST(SdkResultTable, StatusAndDisconnectMaps)
{
	// Most statuses, including the unlisted 99, give 12. Status 10 is left out because its result
	// depends on the two flags checked next.
	std::pair<std::uint32_t, std::int32_t> const Statuses[] = {{0, 12}, {1, 12}, {2, 12}, {3, 4}, {4, 12}, {5, 54},
		{6, 44}, {7, 12}, {8, 7}, {9, 8}, {11, 59}, {12, 65}, {13, 63}, {14, 63}, {15, 64}, {16, 12}, {99, 12}};
	for (auto [Status, Result] : Statuses)
		EXPECT_EQ(Result, fg_StatusToResult(Status, false, false)) << Status;
	// Status 10 gives 56, 57 or 58 according to the flags: (true, true), (false, true) and (false,
	// false).
	EXPECT_EQ(56, fg_StatusToResult(10, true, true));
	EXPECT_EQ(57, fg_StatusToResult(10, false, true));
	EXPECT_EQ(58, fg_StatusToResult(10, false, false));
	// Disconnect reasons 2 to 5 give 5, 9, 10 and 11; reasons 10 and 11 give 41 and 42; every
	// other reason listed gives 12.
	std::pair<std::uint32_t, std::int32_t> const Reasons[] = {{0, 12}, {1, 12}, {2, 5}, {3, 9}, {4, 10}, {5, 11},
		{6, 12}, {7, 12}, {8, 12}, {9, 12}, {10, 41}, {11, 42}, {12, 12}};
	for (auto [Reason, Result] : Reasons)
		EXPECT_EQ(Result, fg_DisconnectReasonToResult(Reason)) << Reason;
}

TEST(SdkDisconnectDiagnostics, OnlyTheValueOneSwitchesThemOn)
{
	// Only the exact text "1" counts. "01", "1 ", "true", empty and null are all off, so the value
	// is neither trimmed nor parsed as a number.
	EXPECT_TRUE(fg_DisconnectDiagnosticsValueIsOn(L"1"));
	for (wchar_t const *pValue : {L"true", L"01", L"1 ", L"", L"0", static_cast<wchar_t const *>(nullptr)})
		EXPECT_FALSE(fg_DisconnectDiagnosticsValueIsOn(pValue)) << (pValue ? pValue : L"null");
}

TEST(SdkDisconnectDiagnostics, BeforeTheStartUpHasFinishedTheBoxShowsOnTheCallingThread)
{
	// This test program does not start the framework, so its start-up counter stays below 3.
	ASSERT_LT(NDvk::NSys::fg_GetStartupCounter(), 3);
	// Sets the variable in this process's environment, so fg_DisconnectDiagnosticsEnabled answers
	// true.
	SetEnvironmentVariableW(L"DAVODADIREVEVAVEZEVEZO", L"1");
	ASSERT_TRUE(fg_DisconnectDiagnosticsEnabled());
	// Statics, so that the lambda can record what it was shown without capturing anything.
	static DWORD s_ShownOn = 0;
	static std::wstring s_Shown;
	// Installs a recorder in place of the message box. It is removed right after the one show.
	fg_SetDisconnectMessageBox(
		[](wchar_t const *_pText, wchar_t const *_pCaption)
		{
			s_ShownOn = GetCurrentThreadId();
			s_Shown = std::wstring(_pCaption) + L": " + _pText;
		});
	fg_ShowDisconnectReason("The server closed the connection");
	fg_SetDisconnectMessageBox(nullptr);
	// Before start-up finishes, the box is shown on the calling thread itself, with the caption
	// "Disconnect reason" joined to the text.
	EXPECT_EQ(GetCurrentThreadId(), s_ShownOn);
	EXPECT_EQ(L"Disconnect reason: The server closed the connection", s_Shown);
}
