// Connections: creation on a context, the handshake step, send, receive and destruction.
#include "projects/xrcc/source/XRSSLInternal.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/WindowsError.h"
#include "dravinkel/string/source/Format.h"

#include <openssl/err.h>

#include <winsock2.h>

#include <climits>

using namespace NDvk;

// Keeps a reference to the shared context holder as well as its raw SSL_CTX, so the context lives
// at least as long as the SSL made from it. Throws CExceptionNet when SSL_new fails, so a
// constructed object always has an SSL.
CXRSSL_Internal::CXRSSL_Internal(CXRSSL::CConnection &_Owner, CXRSSL::CContextHolder const &_Context, CXRSSL::FResult _fResult,
	CXRSSL::FConfirm _fConfirm)
	: m_pOwner(&_Owner)
	, m_pSSLContext(_Context->f_GetSSLContext())
	, m_Context(_Context)
	, m_fResult(std::move(_fResult))
	, m_fConfirm(std::move(_fConfirm))
{
	m_pSSL = SSL_new(m_pSSLContext);
	if (!m_pSSL)
		DvkThrow(NNet::CExceptionNet, "Could not create an SSL connection");
}

CXRSSL_Internal::~CXRSSL_Internal()
{
	if (m_pSSL)
	{
		// Marked as shut down both ways, so freeing sends no close-notify.
		SSL_set_shutdown(m_pSSL, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
		if (SSL_SESSION *pSession = SSL_get_session(m_pSSL))
			SSL_CTX_remove_session(m_pSSLContext, pSession);
		SSL_free(m_pSSL);
		m_pSSL = nullptr;
	}
}

// One step of a possibly non-blocking handshake, called again until it stops returning in
// progress. When the context recorded load errors, no handshake is tried: the record gets the
// context's error codes and the state becomes ContextError. The result callback runs on every
// step, in-progress ones included.
int CXRSSL_Internal::f_Handshake()
{
	m_bInProgress = 1;
	std::uint32_t Result = CXRSSL::mc_Result_InProgress;
	if (m_Context->f_GetErrorFlags() == 0)
	{
		// Set before each step so fs_VerifyCallback can find the owning CConnection from the SSL;
		// the index is the single process-wide one.
		SSL_set_ex_data(m_pSSL, CXRSSL::fs_GetExDataIndex(), m_pOwner);
		// fp_EvaluateHandshake reads the error queue with ERR_peek_error, so only errors from this
		// step may be in it.
		ERR_clear_error();
		int Return = m_Context->f_IsServer() ? SSL_accept(m_pSSL) : SSL_connect(m_pSSL);
		fp_EvaluateHandshake(Return, Result);
	}
	else
	{
		Result = CXRSSL::mc_Result_Failed;
		m_State = CXRSSL::mc_State_ContextError;
		m_Context->f_ReportErrors(m_pOwner->m_Record);
	}
	if (!m_fResult.f_IsEmpty())
		m_fResult(Result, m_pOwner->m_Record);
	// After success or failure the flag drops to 0; it stays 1 only while the library still wants
	// to read or write.
	m_bInProgress = Result == CXRSSL::mc_Result_InProgress;
	return Result == CXRSSL::mc_Result_Success;
}

namespace
{
	// One SSL_write or SSL_read step: notes whether it read from the socket (renegotiation can read while writing)
	// and maps the outcome; only a failed socket call is thrown, every other failure leaves its state.
	template <typename tf_Transfer>
	mint fg_Transfer(SSL *_pSSL, std::uint32_t &o_State, std::uint32_t _FailedState, char const *_pFunction, char const *_pFailure,
		bool &o_bReadSocket, tf_Transfer &&_fTransfer)
	{
		// BIO_number_read counts the bytes taken from the socket, so any increase across the call
		// means this write or read also read the socket.
		BIO *pRead = SSL_get_rbio(_pSSL);
		std::uint64_t ReadBefore = pRead ? BIO_number_read(pRead) : 0;
		int Result = _fTransfer();
		if (pRead && BIO_number_read(pRead) != ReadBefore)
			o_bReadSocket = true;
		if (Result > 0)
			return Result;
		// Only a result of 0 or below reaches here. WANT_READ and WANT_WRITE return 0 with the
		// state unchanged, so the caller simply retries later.
		switch (SSL_get_error(_pSSL, Result))
		{
		case SSL_ERROR_ZERO_RETURN:
			o_State = CXRSSL::mc_State_Closed;
			return 0;
		case SSL_ERROR_SYSCALL:
			DvkThrowFunction(NNet::CExceptionNet, _pFunction,
				NStr::fg_Format("{}, windows returned: {}", _pFailure, NSys::fg_GetWindowsErrorText(std::uint32_t(WSAGetLastError()))));
		case SSL_ERROR_WANT_READ:
		case SSL_ERROR_WANT_WRITE:
			return 0;
		default:
			o_State = _FailedState;
			return 0;
		}
	}
}

// SSL_write takes an int, so lengths above INT_MAX are clamped and the caller sees fewer bytes
// sent. A retry after 0 must offer the same bytes again; the context's moving-write-buffer mode
// lets them come from another address.
mint CXRSSL_Internal::f_Send(void const *_pData, mint _Length, bool &o_bReadSocket)
{
	return fg_Transfer(m_pSSL, m_State, CXRSSL::mc_State_WriteFailed, "CXRSSL_Internal::f_Send", "Could not write to socket (SSL)", o_bReadSocket,
		[&] { return SSL_write(m_pSSL, _pData, _Length > INT_MAX ? INT_MAX : int(_Length)); });
}

// A return of 0 means both no data yet and peer closed. Callers tell them apart by f_GetState,
// which reads Closed only after a close-notify.
mint CXRSSL_Internal::f_Receive(void *_pBuffer, mint _Size, bool &o_bReadSocket)
{
	return fg_Transfer(m_pSSL, m_State, CXRSSL::mc_State_ReadFailed, "CXRSSL_Internal::f_Receive", "Could not read from socket (SSL)", o_bReadSocket,
		[&] { return SSL_read(m_pSSL, _pBuffer, _Size > INT_MAX ? INT_MAX : int(_Size)); });
}

CXRSSL::CConnection::CConnection() = default;

CXRSSL::CConnection::~CConnection()
{
	m_pInternal.f_Clear();
}

// The stored name is what fs_VerifyCallback checks against the leaf, and SNI goes out in the first
// handshake message, so this must precede f_Handshake.
void CXRSSL::CConnection::f_SetHostName(NStr::CStr const &_Host)
{
	m_pInternal->m_HostName = _Host;
	// Servers that host several names pick the certificate by the name a client asks for.
	if (!m_pInternal->m_Context->f_IsServer() && !_Host.f_IsEmpty())
		SSL_set_tlsext_host_name(m_pInternal->m_pSSL, _Host.f_GetStr());
}

// Returns SSL_set_fd's own result, 1 on success and 0 on failure. f_HasSocket later tests the read
// descriptor this sets.
int CXRSSL::CConnection::f_SetSocket(umint _hSocket)
{
	return SSL_set_fd(m_pInternal->m_pSSL, int(_hSocket));
}

int CXRSSL::CConnection::f_Handshake()
{
	return m_pInternal->f_Handshake();
}

mint CXRSSL::CConnection::f_Send(void const *_pData, mint _Length, bool &o_bReadSocket)
{
	return m_pInternal->f_Send(_pData, _Length, o_bReadSocket);
}

mint CXRSSL::CConnection::f_Receive(void *_pBuffer, mint _Size, bool &o_bReadSocket)
{
	return m_pInternal->f_Receive(_pBuffer, _Size, o_bReadSocket);
}

// Any state other than Working counts, including Closed and Confirmable.
bool CXRSSL::CConnection::f_HasFailed() const noexcept
{
	return m_pInternal->m_State != mc_State_Working;
}

bool CXRSSL::CConnection::f_IsEstablished() const noexcept
{
	return m_pInternal->m_bEstablished != 0;
}

bool CXRSSL::CConnection::f_IsInProgress() const noexcept
{
	return m_pInternal->m_bInProgress != 0;
}

std::uint32_t CXRSSL::CConnection::f_GetState() const noexcept
{
	return m_pInternal->m_State;
}

// On the next handshake of this connection, fp_EvaluateHandshake (when not pinned) accepts only a
// record equal to this one by f_IsSameResult.
void CXRSSL::CConnection::f_SetAcceptedResult(CErrorRecord const &_Result)
{
	m_pInternal->m_AcceptedResult = _Result;
	m_pInternal->m_bHasAcceptedResult = 1;
}

void CXRSSL::CConnection::fs_Destroy(NPtr::TCUniquePointer<CConnection> &o_Slot)
{
	o_Slot.f_Clear();
}

// The old connection is destroyed before the new SSL is made. The internal part gets a reference
// to the connection at its final heap address, which moving the unique pointer keeps valid. If its
// constructor throws, the slot stays empty.
void CXRSSL::fs_CreateConnection(NPtr::TCUniquePointer<CConnection> &o_Slot, CContextHolder const &_Context, FResult _fResult, FConfirm _fConfirm)
{
	CConnection::fs_Destroy(o_Slot);
	auto pConnection = NPtr::fg_MakeUnique<CConnection>();
	pConnection->m_pInternal = NPtr::fg_MakeUnique<CXRSSL_Internal>(*pConnection, _Context, std::move(_fResult), std::move(_fConfirm));
	o_Slot = std::move(pConnection);
}

// Builds a fresh client context from the settings for each call; no context is shared between
// connections made this way.
void CXRSSL::fs_CreateConnection(NPtr::TCUniquePointer<CConnection> &o_Slot, CSettings const &_Settings, FResult _fResult, FConfirm _fConfirm)
{
	fs_CreateConnection(o_Slot, fs_CreateContext(_Settings, false), std::move(_fResult), std::move(_fConfirm));
}
