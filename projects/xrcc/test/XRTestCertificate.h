#pragma once
// A key and certificate made with OpenSSL at run time for the SSL tests, freed with the holder.

#include "projects/xrcc/source/XRSSLInternal.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>

struct CIssued
{
	X509 *m_pCertificate = nullptr;
	EVP_PKEY *m_pKey = nullptr;

	CIssued() = default;
	CIssued(CIssued const &) = delete;
	CIssued &operator=(CIssued const &) = delete;
	~CIssued()
	{
		X509_free(m_pCertificate);
		EVP_PKEY_free(m_pKey);
	}

	// The certificate as PEM text.
	CXRSSL::CBytes f_CertificatePEM() const
	{
		NDvk::NStr::CStr Text = CXRSSL::fsp_CertificateToPEM(m_pCertificate);
		CXRSSL::CBytes Bytes;
		Bytes.f_SetLen(Text.f_GetLen());
		std::memcpy(Bytes.f_GetArray(), Text.f_GetStr(), size_t(Text.f_GetLen()));
		return Bytes;
	}

	// The unencrypted private key as PEM text.
	CXRSSL::CBytes f_KeyPEM() const
	{
		BIO *pBIO = BIO_new(BIO_s_mem());
		PEM_write_bio_PrivateKey(pBIO, m_pKey, nullptr, nullptr, 0, nullptr, nullptr);
		char *pData = nullptr;
		long Length = BIO_get_mem_data(pBIO, &pData);
		CXRSSL::CBytes Bytes;
		Bytes.f_SetLen(Length);
		std::memcpy(Bytes.f_GetArray(), pData, size_t(Length));
		BIO_free(pBIO);
		return Bytes;
	}
};
