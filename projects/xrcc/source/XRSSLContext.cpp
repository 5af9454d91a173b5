// Context construction: method, verification, own certificate and key, revocation lists, trusted material from PEM
// blobs, directories and the Windows certificate stores. Bad material becomes error flags; nothing here throws for it.
#include "projects/xrcc/source/XRSSL.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileFlags.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/file/source/platform/FindFile.h"
#include "projects/xrcc/source/XRSSLWindowsStore.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace
{
	using namespace NDvk;

	// The files of a directory, not recursive. Throws CExceptionFile when it cannot be listed.
	NContainer::TCVector<NStr::CStr> fg_ListFiles(NStr::CStr const &_Directory)
	{
		NContainer::TCVector<NStr::CStr> Files;
		NSys::NFile::CFindHandle *pFind = NSys::NFile::fg_FindOpen(_Directory + "/*");
		try
		{
			std::uint32_t Attributes = 0;
			while (NStr::CStr const *pPath = NSys::NFile::fg_FindNext(Attributes, pFind))
			{
				if (Attributes & NFile::EFileAttrib_File)
					Files.f_Insert(*pPath);
			}
		}
		catch (...)
		{
			NSys::NFile::fg_FindClose(pFind);
			throw;
		}
		NSys::NFile::fg_FindClose(pFind);
		return Files;
	}

	// Reads only the first PEM CRL in the buffer; returns null when there is none or the BIO
	// cannot be made.
	X509_CRL *fg_ParseCRL(void const *_pData, mint _Length)
	{
		BIO *pBIO = BIO_new_mem_buf(_pData, int(_Length));
		if (!pBIO)
			return nullptr;
		X509_CRL *pCRL = PEM_read_bio_X509_CRL(pBIO, nullptr, nullptr, nullptr);
		BIO_free(pBIO);
		return pCRL;
	}

	// Adds a parsed certificate to the store; false when it does not parse or the store refuses it.
	bool fg_AddCertificate(X509_STORE *_pStore, void const *_pData, mint _Length)
	{
		// Only the first PEM certificate in the data is read. X509_STORE_add_cert takes its own
		// reference, so the local one is freed either way.
		X509 *pCertificate = CXRSSL::fsp_ParseCertificate(_pData, _Length);
		if (!pCertificate)
			return false;
		bool bAdded = _pStore && X509_STORE_add_cert(_pStore, pCertificate) == 1;
		X509_free(pCertificate);
		return bAdded;
	}
}

// Wipes the private key bytes before their storage is released.
CXRSSL::CSettings::~CSettings()
{
	if (!m_PrivateKey.f_IsEmpty())
		OPENSSL_cleanse(m_PrivateKey.f_GetArray(), umint(m_PrivateKey.f_GetLen()));
}

X509 *CXRSSL::fsp_ParseCertificate(void const *_pData, mint _Length)
{
	// BIO_new_mem_buf takes an int length, hence the upper bound. Null, empty and oversized input
	// all give null without touching the library.
	if (!_pData || _Length <= 0 || _Length > 0x7FFFFFFF)
		return nullptr;
	BIO *pBIO = BIO_new_mem_buf(_pData, int(_Length));
	if (!pBIO)
		return nullptr;
	X509 *pCertificate = PEM_read_bio_X509(pBIO, nullptr, nullptr, nullptr);
	BIO_free(pBIO);
	return pCertificate;
}

CXRSSL::CContextHolder CXRSSL::fs_CreateContext(CSettings const &_Settings, bool _bServer)
{
	fs_EnsureInit();
	return NPtr::fg_MakeShared<CContext>(_Settings, _bServer);
}

CXRSSL::CContext::CContext(CSettings const &_Settings, bool _bServer)
	: mp_bServer(_bServer ? 1 : 0)
	, mp_Settings(_Settings)
{
	fs_EnsureInit();
	// SSL 3.0 is broken and absent from the library: servers negotiate like clients.
	SSL_METHOD const *pMethod = _bServer ? TLS_server_method() : TLS_client_method();
	mp_pContext = SSL_CTX_new(pMethod);
	if (!mp_pContext)
		DvkThrow(NNet::CExceptionNet, "Could not create an SSL context");
	// Protocol 1 pins both ends of the range to TLS 1.2; other values leave the library's default
	// range.
	if (mp_Settings.m_Protocol == 1)
	{
		SSL_CTX_set_min_proto_version(mp_pContext, TLS1_2_VERSION);
		SSL_CTX_set_max_proto_version(mp_pContext, TLS1_2_VERSION);
	}
	SSL_CTX_set_default_passwd_cb_userdata(mp_pContext, nullptr);
	// With quiet shutdown, SSL_shutdown sends no close-notify.
	SSL_CTX_set_quiet_shutdown(mp_pContext, 1);
	// A send that could not complete is repeated by the socket layer from its queue, whose buffers may move.
	SSL_CTX_set_mode(mp_pContext, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

	X509_STORE *pStore = SSL_CTX_get_cert_store(mp_pContext);

	// Trusted material.
	bool bCALoaded = false;
	// bCALoaded turns true when the directory has any file or a CA certificate is set, even if
	// parsing failed. Example: an unparseable CA blob sets the CACertificate flag, yet
	// verification is still switched on, now with an empty store.
	if (!mp_Settings.m_CADirectory.f_IsEmpty())
		fp_LoadCADirectory(bCALoaded);
	if (!mp_Settings.m_CACertificate.f_IsEmpty())
	{
		if (!fg_AddCertificate(pStore, mp_Settings.m_CACertificate.f_GetArray(), mp_Settings.m_CACertificate.f_GetLen()))
			mp_ErrorFlags |= mc_ContextError_CACertificate;
		bCALoaded = true;
	}

	// The callback records every problem and returns 1, so a client handshake completes and
	// fp_EvaluateHandshake decides. X509_V_FLAG_TRUSTED_FIRST prefers trusted certificates when
	// building the chain.
	auto fClientVerification = [&]
	{
		SSL_CTX_set_verify(mp_pContext, SSL_VERIFY_PEER, &CXRSSL::fs_VerifyCallback);
		X509_STORE_set_flags(pStore, X509_V_FLAG_CB_ISSUER_CHECK | X509_V_FLAG_TRUSTED_FIRST);
	};
	if (bCALoaded)
	{
		SSL_CTX_set_verify_depth(mp_pContext, int(mp_Settings.m_VerifyDepth));
		// A server demands a client certificate and has no callback, so the library's own verdict
		// ends a failed handshake.
		if (_bServer)
			SSL_CTX_set_verify(mp_pContext, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
		else
			fClientVerification();
	}
	else if (!_bServer && (mp_Settings.m_Options & mc_Option_TrustWindowsStores))
	{
		// Both Windows stores give DER certificates. Entries that do not parse are skipped, and no
		// error flag is set here.
		fp_ImportWindowsStore(L"ROOT");
		fp_ImportWindowsStore(L"CA");
		fClientVerification();
	}
	else if (!_bServer && (mp_Settings.m_Options & mc_Option_CheckHostName))
	{
		// A check was asked for with nothing to trust: the peer is still verified, against an empty store, so that
		// it is refused (or left to the user's confirmation) with its trust errors and its names checked, instead of
		// being taken unseen.
		fClientVerification();
	}

	// Own certificate and key.
	bool bCertificateUsed = false;
	if (!mp_Settings.m_Certificate.f_IsEmpty())
	{
		X509 *pCertificate = fsp_ParseCertificate(mp_Settings.m_Certificate.f_GetArray(), mp_Settings.m_Certificate.f_GetLen());
		if (pCertificate && SSL_CTX_use_certificate(mp_pContext, pCertificate) == 1)
			bCertificateUsed = true;
		else
			mp_ErrorFlags |= mc_ContextError_Certificate;
		if (pCertificate)
			X509_free(pCertificate);
	}
	if (!mp_Settings.m_PrivateKey.f_IsEmpty())
	{
		EVP_PKEY *pKey = nullptr;
		if (BIO *pBIO = BIO_new_mem_buf(mp_Settings.m_PrivateKey.f_GetArray(), int(mp_Settings.m_PrivateKey.f_GetLen())))
		{
			pKey = PEM_read_bio_PrivateKey(pBIO, nullptr, nullptr, nullptr);
			BIO_free(pBIO);
		}
		if (!pKey || SSL_CTX_use_PrivateKey(mp_pContext, pKey) < 1)
			mp_ErrorFlags |= mc_ContextError_PrivateKey;
		if (pKey)
			EVP_PKEY_free(pKey);
	}
	// Checked whenever a certificate was used or a key was given. A key given with an unparseable
	// certificate leaves no certificate in the context, so the check fails and KeyMismatch is set
	// too, beside PrivateKey or Certificate.
	if ((bCertificateUsed || !mp_Settings.m_PrivateKey.f_IsEmpty()) && SSL_CTX_check_private_key(mp_pContext) != 1)
		mp_ErrorFlags |= mc_ContextError_KeyMismatch;

	// Revocation.
	if (!mp_Settings.m_CRL.f_IsEmpty())
	{
		// The CRL check flags are set even when the CRL blob did not parse. Every verification
		// then meets a missing CRL, which fs_IsTrustError counts as a trust error.
		if (!pStore || !X509_STORE_add_lookup(pStore, X509_LOOKUP_file()))
			mp_ErrorFlags |= mc_ContextError_CRL;
		else
		{
			X509_CRL *pCRL = fg_ParseCRL(mp_Settings.m_CRL.f_GetArray(), mp_Settings.m_CRL.f_GetLen());
			if (!pCRL || X509_STORE_add_crl(pStore, pCRL) != 1)
				mp_ErrorFlags |= mc_ContextError_CRL;
			if (pCRL)
				X509_CRL_free(pCRL);
			// CRL_CHECK_ALL checks every certificate in the chain, not only the leaf.
			X509_STORE_set_flags(pStore, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
		}
	}
	if (!mp_Settings.m_CRLDirectory.f_IsEmpty())
		fp_LoadCRLDirectory();
	// The error queue of a failed load must not be read as the next handshake's failure.
	ERR_clear_error();
}

CXRSSL::CContext::~CContext()
{
	if (mp_pContext)
		SSL_CTX_free(mp_pContext);
}

// A missing directory sets the flag and leaves o_bLoaded false. Any listed file makes it true,
// even if none parses. Empty files are skipped without a flag. A file exception abandons the
// remaining files.
void CXRSSL::CContext::fp_LoadCADirectory(bool &o_bLoaded)
{
	X509_STORE *pStore = SSL_CTX_get_cert_store(mp_pContext);
	if (!NSys::NFile::fg_Exists(mp_Settings.m_CADirectory, NFile::EFileAttrib_Directory))
	{
		mp_ErrorFlags |= mc_ContextError_CADirectory;
		return;
	}
	try
	{
		NContainer::TCVector<NStr::CStr> Files = fg_ListFiles(mp_Settings.m_CADirectory);
		if (!Files.f_IsEmpty())
			o_bLoaded = true;
		for (NStr::CStr const &Path : Files)
		{
			NContainer::TCVector<std::uint8_t> Data = NFile::CFile::fs_ReadFile(Path);
			if (Data.f_IsEmpty())
				continue;
			if (!fg_AddCertificate(pStore, Data.f_GetArray(), Data.f_GetLen()))
				mp_ErrorFlags |= mc_ContextError_CADirectory;
		}
	}
	catch (NFile::CExceptionFile const &)
	{
		mp_ErrorFlags |= mc_ContextError_CADirectory;
	}
}

// Unlike the CA directory, an empty file here sets the flag, since it yields no CRL. CRL checking
// is switched on when the directory lists any file, even if none was added.
void CXRSSL::CContext::fp_LoadCRLDirectory()
{
	X509_STORE *pStore = SSL_CTX_get_cert_store(mp_pContext);
	if (!NSys::NFile::fg_Exists(mp_Settings.m_CRLDirectory, NFile::EFileAttrib_Directory))
	{
		mp_ErrorFlags |= mc_ContextError_CRLDirectory;
		return;
	}
	bool bAny = false;
	try
	{
		NContainer::TCVector<NStr::CStr> Files = fg_ListFiles(mp_Settings.m_CRLDirectory);
		bAny = !Files.f_IsEmpty();
		for (NStr::CStr const &Path : Files)
		{
			NContainer::TCVector<std::uint8_t> Data = NFile::CFile::fs_ReadFile(Path);
			X509_CRL *pCRL = Data.f_IsEmpty() ? nullptr : fg_ParseCRL(Data.f_GetArray(), Data.f_GetLen());
			if (!pCRL || !pStore || X509_STORE_add_crl(pStore, pCRL) != 1)
				mp_ErrorFlags |= mc_ContextError_CRLDirectory;
			if (pCRL)
				X509_CRL_free(pCRL);
		}
	}
	catch (NFile::CExceptionFile const &)
	{
		mp_ErrorFlags |= mc_ContextError_CRLDirectory;
	}
	if (bAny && pStore)
		X509_STORE_set_flags(pStore, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
}

void CXRSSL::CContext::fp_ImportWindowsStore(wchar_t const *_pStoreName)
{
	X509_STORE *pStore = SSL_CTX_get_cert_store(mp_pContext);
	for (CBytes const &Encoded : NXRCC::fg_GetSystemStoreCertificates(_pStoreName))
	{
		unsigned char const *pBytes = Encoded.f_GetArray();
		X509 *pCertificate = d2i_X509(nullptr, &pBytes, long(Encoded.f_GetLen()));
		if (!pCertificate)
			continue;
		X509_STORE_add_cert(pStore, pCertificate);
		X509_free(pCertificate);
	}
}

// Bits 1 to 7 of the flags become codes mc_Error_HostNameMismatch plus the bit. Example: bit 3 is
// reported as mc_Error_HostNameMismatch + 3. So the mc_ContextError_* bits must stay aligned with
// those codes, and bit 0 is never reported.
void CXRSSL::CContext::f_ReportErrors(CErrorRecord &o_Record) const
{
	for (std::int32_t Bit = 1; Bit <= 7; ++Bit)
	{
		if (mp_ErrorFlags & (1u << Bit))
			o_Record.f_AddError(mc_Error_HostNameMismatch + Bit);
	}
}
