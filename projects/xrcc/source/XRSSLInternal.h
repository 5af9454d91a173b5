#pragma once
// The OpenSSL side of one TLS connection: its SSL, the context it was made on, the handshake state and callbacks,
// and a result the user confirmed earlier.
#include "projects/xrcc/source/XRSSL.h"

#include <openssl/ssl.h>

class CXRSSL_Internal
{
public:
	CXRSSL_Internal(CXRSSL::CConnection &_Owner, CXRSSL::CContextHolder const &_Context, CXRSSL::FResult _fResult, CXRSSL::FConfirm _fConfirm);
	/// No close-notify is sent; the session leaves the context's cache so nothing resumes it.
	~CXRSSL_Internal();
	CXRSSL_Internal(CXRSSL_Internal const &) = delete;
	CXRSSL_Internal &operator=(CXRSSL_Internal const &) = delete;

	int f_Handshake();
	mint f_Send(void const *_pData, mint _Length, bool &o_bReadSocket);
	mint f_Receive(void *_pBuffer, mint _Size, bool &o_bReadSocket);
	/// Judges the return value of one SSL_connect / SSL_accept: result 0 accepted, 1 failed, 2 left in progress.
	void fp_EvaluateHandshake(int _Return, std::uint32_t &o_Result);

	SSL *f_GetSSL() const noexcept
	{
		return m_pSSL;
	}

	CXRSSL::CConnection *m_pOwner;
	SSL_CTX *m_pSSLContext = nullptr;
	SSL *m_pSSL = nullptr;
	CXRSSL::CContextHolder m_Context;
	std::uint32_t m_bEstablished = 0;
	std::uint32_t m_bInProgress = 0;
	NDvk::NStr::CStr m_HostName;
	std::uint32_t m_State = CXRSSL::mc_State_Working;
	CXRSSL::FResult m_fResult;
	CXRSSL::FConfirm m_fConfirm;
	std::uint32_t m_bHasAcceptedResult = 0;
	std::uint32_t m_bRefused = 0;
	CXRSSL::CErrorRecord m_AcceptedResult;
};
