// What the SDK's secure channel asks of a TLS connection beyond carrying data: the channel key derived from the
// session, the refusal flag, the socket test, and the record-layer decryption that this TLS library cannot offer.
#include "projects/xrcc/source/XRSSLInternal.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/string/source/FormatNumberParse.h"

#include <openssl/ssl.h>

#include <cstring>

using namespace NDvk;

void CXRSSL::CConnection::fs_KeyFromSecret(std::uint8_t const *_pSecret, mint _Length, std::uint8_t (&o_Key)[32])
{
	std::memset(o_Key, 0, sizeof(o_Key));
	// The secret's bytes read as a zero-terminated text: nothing when the first one is 0.
	char const *pText = reinterpret_cast<char const *>(_pSecret);
	mint Length = (_pSecret && _Length > 0) ? mint(strnlen(pText, umint(_Length))) : 0;
	mint Position = 0;
	auto fNext = [&](char &o_Char)
	{
		while (Position < Length && NStr::fg_IsNumberBlank(pText[Position]))
			++Position;
		if (Position >= Length)
			return false;
		o_Char = pText[Position++];
		return true;
	};
	for (mint iByte = 0; iByte < mint(sizeof(o_Key)); ++iByte)
	{
		char Pair[5] = {'0', 'x', 0, 0, 0};
		if (!fNext(Pair[2]) || !fNext(Pair[3]))
			break;
		char const *pCursor = Pair;
		o_Key[iByte] = std::uint8_t(NStr::fg_StrToInt(pCursor, 0));
	}
}

void CXRSSL::CConnection::f_GetKeyFromSession(std::uint8_t (&o_Key)[32]) const
{
	std::uint8_t Secret[SSL_MAX_MASTER_KEY_LENGTH] = {};
	mint Length = 0;
	if (SSL_SESSION *pSession = SSL_get_session(m_pInternal->m_pSSL))
		Length = mint(SSL_SESSION_get_master_key(pSession, Secret, sizeof(Secret)));
	fs_KeyFromSecret(Secret, Length, o_Key);
	OPENSSL_cleanse(Secret, sizeof(Secret));
}

int CXRSSL::CConnection::f_DecryptWithReadCipher(void const *_pInput, void *_pOutput, std::int32_t _Length)
{
	DvkThrow(NNet::CExceptionNet, "TLS record-layer decryption is not available");
}

std::uint32_t CXRSSL::CConnection::f_WasRefused() const noexcept
{
	return m_pInternal->m_bRefused;
}

bool CXRSSL::CConnection::f_HasSocket() const noexcept
{
	return SSL_get_rfd(m_pInternal->m_pSSL) >= 0;
}
