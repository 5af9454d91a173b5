/*
 * Copies each certificate of the named Windows system store into its own byte vector in one pass
 * over the store, then closes it; a store that cannot be opened gives an empty list.
 */
#include "projects/xrcc/source/XRSSLWindowsStore.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>

namespace NXRCC
{
	NDvk::NContainer::TCVector<NDvk::NContainer::TCVector<std::uint8_t>> fg_GetSystemStoreCertificates(wchar_t const *_pStoreName)
	{
		NDvk::NContainer::TCVector<NDvk::NContainer::TCVector<std::uint8_t>> Certificates;
		HCERTSTORE hStore = CertOpenSystemStoreW(0, _pStoreName);
		if (!hStore)
			return Certificates;
		// The encoded bytes of a store entry are one DER certificate whatever its encoding-type word says.
		for (PCCERT_CONTEXT pEntry = CertEnumCertificatesInStore(hStore, nullptr); pEntry; pEntry = CertEnumCertificatesInStore(hStore, pEntry))
		{
			// The bytes are copied out because the enumeration frees each entry when it is passed
			// back for the next one.
			NDvk::NContainer::TCVector<std::uint8_t> Bytes;
			Bytes.f_SetLen(mint(pEntry->cbCertEncoded));
			if (pEntry->cbCertEncoded)
				std::memcpy(Bytes.f_GetArray(), pEntry->pbCertEncoded, pEntry->cbCertEncoded);
			Certificates.f_Insert(std::move(Bytes));
		}
		CertCloseStore(hStore, 0);
		return Certificates;
	}
}
