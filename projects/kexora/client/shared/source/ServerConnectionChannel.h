#pragma once
// The server connection's packet channel: the TCP connection with its packet layer, its cipher and the TLS
// connection of the secure channel. It reads packets for the connection and hands each to a dispatch callback; it
// knows nothing of stages, timers or statuses.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/function/source/Function.h"
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/time/source/Clock.h"
#include "projects/xrcc/source/XRRijndael.h"
#include "projects/xrcc/source/XRSSL.h"
#include "projects/xrcc/source/XRSecureSocket.h"

#include <cstdint>

/// Made by every successful connect, destroyed by every close.
class CKXC_PacketChannel
{
public:
	// Answers of f_Process.
	enum EAnswer : std::uint32_t
	{
		mc_Answer_Ok = 0,
		mc_Answer_Closed = 1,
		mc_Answer_Failed = 2,
		mc_Answer_SecureFailed = 3,
		mc_Answer_SecureEstablished = 4,
		mc_Answer_NoSocket = 5,
		mc_Answer_Malformed = 6,
	};

	/// Takes one packet (id and fields); false stops the reading until the next pass. May throw the stream's
	/// exception for a packet it cannot read.
	using FDispatch = NDvk::NFunction::TCFunction<bool(std::uint8_t const *_pData, mint _Length)>;

	/// _bClosedAtOnce: the server closed the connection before the connect was seen; the first f_Process says so.
	CKXC_PacketChannel(NDvk::NPtr::TCUniquePointer<NXRCC::CXRSecureSocket> &&_pSocket, NDvk::NTime::CClock &_Clock, FDispatch _fDispatch,
		bool _bClosedAtOnce);
	~CKXC_PacketChannel();

	/// One pass: a failure seen before, the TLS handshake step, then packets for at most _TimeBudget seconds, the
	/// pending writes and the health of the secure channel. o_ErrorText is set only where a failure has a text.
	EAnswer f_Process(double _TimeBudget, NDvk::NStr::CStr &o_ErrorText);
	/// Hands the bytes to the socket's packet send; nothing without a socket. False when the socket refused or
	/// failed: the failure is kept for the next f_Process, which answers it. Never throws.
	bool f_Send(void const *_pData, mint _Length, bool _bEncipher);
	/// A failure a send saw (mc_Answer_Ok when none) and its text.
	/// The socket while the channel has it (null after a failure or the hand-over).
	NXRCC::CXRSecureSocket *f_GetSocket() const noexcept
	{
		return mp_pSocket.f_Get();
	}
	EAnswer f_GetPendingAnswer() const noexcept
	{
		return mp_PendingAnswer;
	}
	NDvk::NStr::CStr const &f_GetPendingError() const noexcept
	{
		return mp_PendingError;
	}

	/// Starts the TLS handshake over the socket; f_Process drives it from here.
	void f_StartTLS(CXRSSL::CSettings const &_Settings, NDvk::NStr::CStr const &_HostName, CXRSSL::FResult _fResult);
	/// Whether the TLS library refused the handshake (not a socket failure).
	bool f_WasTLSRefused() const;
	/// The handshake succeeded: stays on TLS or switches to the Rijndael cipher; either way the cipher is keyed
	/// from the TLS session, and o_Key receives the key.
	void f_OnTLSEstablished(bool _bStayOnTLS, std::uint8_t (&o_Key)[32]);

	/// Takes the socket out for the implementation module, without its cipher reference.
	NDvk::NPtr::TCUniquePointer<NXRCC::CXRSecureSocket> f_TakeSocket();
	/// Moves the keyed cipher into o_Cipher and leaves the channel's cipher empty.
	void f_TakeCipher(NXRCC::CXRRijndael &o_Cipher);

private:
	EAnswer fp_Fail(EAnswer _Answer, NDvk::NStr::CStr const &_ErrorText, NDvk::NStr::CStr &o_ErrorText);
	bool fp_StepHandshake(EAnswer &o_Answer);
	bool fp_ReadPackets(double _TimeBudget, NDvk::NStr::CStr &o_ErrorText);
	EAnswer fp_AfterReading(std::uint32_t _Flags, NDvk::NStr::CStr &o_ErrorText);

	NDvk::NPtr::TCUniquePointer<NXRCC::CXRSecureSocket> mp_pSocket;
	NXRCC::CXRRijndael mp_Cipher;
	NDvk::NPtr::TCUniquePointer<CXRSSL::CConnection> mp_pTLS;
	NDvk::NTime::CClock *mp_pClock;
	FDispatch mp_fDispatch;
	// The last read stopped on its time budget with packets possibly left (also set for the first pass: the socket
	// may have reported data before the channel existed).
	bool mp_bMorePending = true;
	/// What the next f_Process answers at once (closed or failed) because a send or the connect saw it first.
	EAnswer mp_PendingAnswer = mc_Answer_Ok;
	NDvk::NStr::CStr mp_PendingError;
};
