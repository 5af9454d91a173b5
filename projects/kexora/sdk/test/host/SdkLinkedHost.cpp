// A host program in C++ that knows the SDK library only through QVTSdk.h and links against its import library (no
// GetProcAddress): it opens a session against the server named on its command line, passes constant texts and a
// constant record without casts, and closes the session. Then it opens with an empty and with a null server name (this
// computer's own name, looked up as the system resolves it: <own name> 1 when it resolves, so both opens must succeed,
// 0 when it does not, so both must fail with 4), and once in debug mode 2, which is refused and leaves the
// certificate text as it was.
// Arguments: <port> <SDK directory> <own name>. It prints one line per step; the exit code is 0 when every step answered as
// expected, else the number of the step that did not.
#include "QVTSdk.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace
{
	// The stand-in implementation module answers a forwarded call with its slot number; it accepts
	// QVTSdk_VersionControlInit.
	constexpr std::int32_t c_VersionControlInitAnswer = QVTSdk_mc_Success;
	constexpr std::int32_t c_TaskSetDescriptionAnswer = 110;
	constexpr std::int32_t c_ProjectSetEmailSettingsAnswer = 32;

	struct CEmailSettings
	{
		wchar_t const *m_pServer;
		std::uint32_t m_Port;
	};
}

int wmain(int _nArguments, wchar_t **_ppArguments)
{
	if (_nArguments != 4)
		return 100;
	bool const bOwnNameResolves = std::wcscmp(_ppArguments[3], L"1") == 0;
	std::setvbuf(stdout, nullptr, _IONBF, 0);
	auto const Port = std::uint32_t(std::wcstoul(_ppArguments[1], nullptr, 10));
	std::wstring const SdkDirectory = _ppArguments[2];

	std::int32_t Error = -1;
	CKXSDK_SessionHandle *pSession = QVTSdk_SessionOpen(&Error, L"localhost", Port, L"Main", L"alice", L"secret", 0,
		nullptr, QVTSDK_VERSION, 0, 0, SdkDirectory.c_str(), nullptr, nullptr);
	std::printf("open: %d\n", int(Error));
	if (!pSession)
		return 1;

	static constexpr CEmailSettings c_EmailSettings{L"mail.example", 25};
	wchar_t const *pDescription = L"Written by the C++ host";
	std::wstring const Path = L"C:\\vc";
	std::int32_t const VersionControl = QVTSdk_VersionControlInit(pSession, Path.c_str(), 0);
	std::int32_t const Description = QVTSdk_TaskSetDescription(pSession, 1, pDescription);
	std::int32_t const EmailSettings = QVTSdk_ProjectSetEmailSettings(pSession, 1, &c_EmailSettings);
	std::printf("constant arguments: version control %d, description %d, record %d\n", int(VersionControl), int(Description),
		int(EmailSettings));
	if (VersionControl != c_VersionControlInitAnswer || Description != c_TaskSetDescriptionAnswer ||
		EmailSettings != c_ProjectSetEmailSettingsAnswer)
		return 2;

	std::int32_t const Close = QVTSdk_SessionClose(pSession);
	std::printf("close: %d\n", int(Close));
	if (Close != QVTSdk_mc_Success)
		return 3;

	for (wchar_t const *pServer : {L"", static_cast<wchar_t const *>(nullptr)})
	{
		Error = -1;
		pSession = QVTSdk_SessionOpen(&Error, pServer, Port, L"Main", L"alice", L"secret", 0, nullptr, QVTSDK_VERSION, 0, 0,
			SdkDirectory.c_str(), nullptr, nullptr);
		std::printf("open with %s server name: %d, close %d\n", pServer ? "an empty" : "a null", int(Error),
			pSession ? int(QVTSdk_SessionClose(pSession)) : -1);
		if (bOwnNameResolves ? !pSession : (pSession || Error != QVTSdk_mc_ConnectFailed))
			return 4;
	}

	wchar_t Untouched[] = L"untouched";
	wchar_t *pCertificateText = Untouched;
	Error = -1;
	pSession = QVTSdk_SessionOpen(&Error, L"localhost", Port, L"Main", L"alice", L"secret", 0, nullptr, QVTSDK_VERSION, 2, 0,
		SdkDirectory.c_str(), nullptr, &pCertificateText);
	std::printf("debug mode 2: %d, certificate text %s\n", int(Error), pCertificateText == Untouched ? "untouched" : "stored");
	return !pSession && Error == QVTSdk_mc_Deprecated && pCertificateText == Untouched ? 0 : 5;
}
