#include "projects/kexora/client/shared/source/PasswordDigest.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/string/source/Encoding.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

CKXSDK_SHA256Digest::~CKXSDK_SHA256Digest()
{
	OPENSSL_cleanse(m_Bytes, sizeof(m_Bytes));
}

namespace
{
	class CDigestContext
	{
	public:
		CDigestContext()
			: mp_pContext(EVP_MD_CTX_new())
		{
			if (!mp_pContext || EVP_DigestInit_ex(mp_pContext, EVP_sha256(), nullptr) != 1)
			{
				EVP_MD_CTX_free(mp_pContext);
				DvkThrow(NDvk::NException::CException, "SHA-256 is not available");
			}
		}
		~CDigestContext()
		{
			EVP_MD_CTX_free(mp_pContext);
		}
		CDigestContext(CDigestContext const &) = delete;
		CDigestContext &operator=(CDigestContext const &) = delete;

		void f_Update(void const *_pData, umint _nBytes)
		{
			if (_nBytes && EVP_DigestUpdate(mp_pContext, _pData, _nBytes) != 1)
				DvkThrow(NDvk::NException::CException, "SHA-256 update failed");
		}

		void f_Finish(std::uint8_t (&o_Digest)[32])
		{
			unsigned Length = 0;
			if (EVP_DigestFinal_ex(mp_pContext, o_Digest, &Length) != 1 || Length != 32)
				DvkThrow(NDvk::NException::CException, "SHA-256 finish failed");
		}

	private:
		EVP_MD_CTX *mp_pContext;
	};

	// Password bytes on their way to the hash; wiped however the hashing ends.
	struct CWipedBuffer
	{
		std::uint8_t m_Bytes[256];

		~CWipedBuffer()
		{
			OPENSSL_cleanse(m_Bytes, sizeof(m_Bytes));
		}
	};
}

CKXSDK_SHA256Digest fg_GetStringSHA256(NDvk::NStr::CStr const &_String)
{
	// First pass: the largest code point fixes the unit width for the whole text.
	std::uint32_t Largest = 0;
	for (NDvk::NStr::CUTF8Iterator Iterator(_String); Iterator.f_GetCurrent() != 0; Iterator.f_Next())
	{
		if (Iterator.f_GetCurrent() > Largest)
			Largest = Iterator.f_GetCurrent();
	}
	umint const UnitWidth = Largest < 0x100 ? 1 : (Largest <= 0xFFFF ? 2 : 4);

	// Second pass: the units go through a small buffer (wiped when it dies) so that no copy of the whole password is
	// left on the heap.
	CDigestContext Context;
	CWipedBuffer Buffer;
	umint nBuffered = 0;
	for (NDvk::NStr::CUTF8Iterator Iterator(_String); Iterator.f_GetCurrent() != 0; Iterator.f_Next())
	{
		if (nBuffered + UnitWidth > sizeof(Buffer.m_Bytes))
		{
			Context.f_Update(Buffer.m_Bytes, nBuffered);
			nBuffered = 0;
		}
		std::uint32_t CodePoint = Iterator.f_GetCurrent();
		for (umint i = 0; i < UnitWidth; ++i)
			Buffer.m_Bytes[nBuffered++] = std::uint8_t(CodePoint >> (8 * i));
	}
	Context.f_Update(Buffer.m_Bytes, nBuffered);

	CKXSDK_SHA256Digest Digest;
	Context.f_Finish(Digest.m_Bytes);
	return Digest;
}
