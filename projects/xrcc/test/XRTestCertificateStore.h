#pragma once
// Certificate stores of the current user that belong to one test. The current user's registry hive is redirected,
// for this process, to a key of its own: the user's system stores ("CA" among them) are then read and written under
// that key, and the key goes away with the holder. A certificate added to the user's real store cannot be relied
// on to leave it again (deleting one can answer success and keep it), and the stores are shared by every program of
// the user.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

class CPrivateUserStores
{
public:
	CPrivateUserStores()
	{
		m_Path = L"Software\\QVTTest\\CertificateStores " + std::to_wstring(GetCurrentProcessId()) + L" " + std::to_wstring(GetTickCount64());
		EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, m_Path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_hKey, nullptr));
		EXPECT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CURRENT_USER, m_hKey));
	}
	~CPrivateUserStores()
	{
		f_Restore();
		RegDeleteTreeW(HKEY_CURRENT_USER, m_Path.c_str());
		RegDeleteKeyW(HKEY_CURRENT_USER, m_Path.c_str());
		// The parent goes only once no other test's key is left in it.
		RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\QVTTest");
	}
	CPrivateUserStores(CPrivateUserStores const &) = delete;
	CPrivateUserStores &operator=(CPrivateUserStores const &) = delete;

	// Undoes the redirection: the current user's real hive again.
	void f_Restore()
	{
		if (!m_hKey)
			return;
		RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
		RegCloseKey(m_hKey);
		m_hKey = nullptr;
	}

	// Adds a DER certificate to the current user's store of that name (of this holder while it redirects).
	static bool fs_Add(wchar_t const *_pStore, std::string const &_Encoded)
	{
		HCERTSTORE hStore = fs_Open(_pStore);
		if (!hStore)
			return false;
		BOOL bAdded = CertAddEncodedCertificateToStore(hStore, X509_ASN_ENCODING, reinterpret_cast<BYTE const *>(_Encoded.data()),
			DWORD(_Encoded.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
		CertCloseStore(hStore, 0);
		return bAdded;
	}

	// Whether the current user's store of that name holds the DER certificate.
	static bool fs_Holds(wchar_t const *_pStore, std::string const &_Encoded)
	{
		HCERTSTORE hStore = fs_Open(_pStore);
		if (!hStore)
			return false;
		bool bFound = false;
		for (PCCERT_CONTEXT pEntry = CertEnumCertificatesInStore(hStore, nullptr); pEntry; pEntry = CertEnumCertificatesInStore(hStore, pEntry))
		{
			if (pEntry->cbCertEncoded == _Encoded.size() && std::memcmp(pEntry->pbCertEncoded, _Encoded.data(), _Encoded.size()) == 0)
			{
				bFound = true;
				CertFreeCertificateContext(pEntry);
				break;
			}
		}
		CertCloseStore(hStore, 0);
		return bFound;
	}

private:
	static HCERTSTORE fs_Open(wchar_t const *_pStore)
	{
		return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, _pStore);
	}

	std::wstring m_Path;
	HKEY m_hKey = nullptr;
};
