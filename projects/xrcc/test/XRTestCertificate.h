#pragma once
// Keys and certificates made with OpenSSL at run time for the SSL tests.

#include "projects/xrcc/source/XRSSLInternal.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>

// A key and its certificate, freed with the holder.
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

// Gives o_Issued a new P-256 key and an unsigned version 3 certificate for it: the serial, a validity from _FromSeconds
// to _ToSeconds around now, the common name as subject, and the issuer's subject (its own when _pIssuer is null) as
// issuer. Returns the certificate for the caller's extensions and signature.
inline X509 *fg_StartCertificate(CIssued &o_Issued, char const *_pCommonName, CIssued const *_pIssuer, long _Serial, long _FromSeconds,
	long _ToSeconds)
{
	o_Issued.m_pKey = EVP_EC_gen("P-256");
	X509 *pCertificate = X509_new();
	o_Issued.m_pCertificate = pCertificate;
	X509_set_version(pCertificate, 2);
	ASN1_INTEGER_set(X509_get_serialNumber(pCertificate), _Serial);
	X509_gmtime_adj(X509_getm_notBefore(pCertificate), _FromSeconds);
	X509_gmtime_adj(X509_getm_notAfter(pCertificate), _ToSeconds);
	X509_set_pubkey(pCertificate, o_Issued.m_pKey);
	X509_NAME *pName = X509_get_subject_name(pCertificate);
	X509_NAME_add_entry_by_txt(pName, "CN", MBSTRING_UTF8, reinterpret_cast<unsigned char const *>(_pCommonName), -1, -1, 0);
	X509_set_issuer_name(pCertificate, _pIssuer ? X509_get_subject_name(_pIssuer->m_pCertificate) : pName);
	return pCertificate;
}
