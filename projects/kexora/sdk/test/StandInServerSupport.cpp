#include "projects/kexora/sdk/test/StandInServerSupport.h"

#include "projects/kexora/client/shared/source/PasswordDigest.h"

#include <cwchar>

NKXStandIn::CTestPKI const &fg_StandInPKI()
{
	static NKXStandIn::CTestPKI const s_PKI = NKXStandIn::fg_MakeTestPKI();
	return s_PKI;
}

std::wstring fg_PasswordDigestHex(NDvk::NStr::CStr const &_Password)
{
	CKXSDK_SHA256Digest Digest = fg_GetStringSHA256(_Password);
	std::wstring Text;
	for (std::uint8_t Byte : Digest.m_Bytes)
	{
		wchar_t Pair[3];
		// A buffer of three holds two hex digits and the terminator, so the 32 digest bytes give
		// 64 characters.
		swprintf(Pair, 3, L"%02x", Byte);
		Text += Pair;
	}
	return Text;
}
