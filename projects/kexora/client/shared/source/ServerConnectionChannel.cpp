// The packet channel: sending, one pass of reading, the TLS handshake of the secure channel and the hand-over.
#include "projects/kexora/client/shared/source/ServerConnectionChannel.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/network/source/Socket.h"
#include "projects/kexora/client/shared/source/ServerConnectionTimeout.h"

using namespace NDvk;
using NXRCC::CXRSecureSocket;

CKXC_PacketChannel::CKXC_PacketChannel(NPtr::TCUniquePointer<CXRSecureSocket> &&_pSocket, NTime::CClock &_Clock, FDispatch _fDispatch,
	bool _bClosedAtOnce)
	: mp_pSocket(std::move(_pSocket))
	, mp_pClock(&_Clock)
	, mp_fDispatch(std::move(_fDispatch))
	, mp_PendingAnswer(_bClosedAtOnce ? mc_Answer_Closed : mc_Answer_Ok)
{
}

CKXC_PacketChannel::~CKXC_PacketChannel()
{
	// The socket goes before the TLS connection it may point to.
	mp_pSocket.f_Clear();
	mp_pTLS.f_Clear();
}

bool CKXC_PacketChannel::f_Send(void const *_pData, mint _Length, bool _bEncipher)
{
	if (!mp_pSocket)
		return false;
	try
	{
		if (mp_pSocket->f_SendPacket(_pData, _Length, _bEncipher) != 0)
			return true;
		mp_PendingError = mp_pSocket->f_GetErrorText();
	}
	catch (NNet::CExceptionNet const &_Exception)
	{
		// A reset or a broken secure channel: the caller is a stage, which cannot take an exception.
		mp_PendingError = _Exception.f_GetErrorStr();
	}
	if (mp_PendingAnswer == mc_Answer_Ok)
		mp_PendingAnswer = mc_Answer_Failed;
	return false;
}

// One pass

CKXC_PacketChannel::EAnswer CKXC_PacketChannel::f_Process(double _TimeBudget, NStr::CStr &o_ErrorText)
{
	if (!mp_pSocket)
		return mc_Answer_NoSocket;
	if (mp_PendingAnswer != mc_Answer_Ok)
		return fp_Fail(mp_PendingAnswer, mp_PendingError, o_ErrorText);
	try
	{
		std::uint32_t Flags = mp_pSocket->f_TakeReportFlags();
		if (Flags & NSys::CWindowsSocketContext::mc_Report_Closed)
		{
			mp_pSocket.f_Clear();
			return mc_Answer_Closed;
		}
		EAnswer Answer;
		if (fp_StepHandshake(Answer))
			return Answer;
		if ((Flags & NSys::CWindowsSocketContext::mc_Report_Readable) || mp_bMorePending)
		{
			mp_bMorePending = false;
			if (!fp_ReadPackets(_TimeBudget, o_ErrorText))
				return mc_Answer_Malformed;
		}
		return fp_AfterReading(Flags, o_ErrorText);
	}
	catch (NNet::CExceptionNet const &_Exception)
	{
		// A failed send or receive of the socket or of TLS.
		o_ErrorText = _Exception.f_GetErrorStr();
		return mc_Answer_Failed;
	}
}

CKXC_PacketChannel::EAnswer CKXC_PacketChannel::fp_Fail(EAnswer _Answer, NStr::CStr const &_ErrorText, NStr::CStr &o_ErrorText)
{
	o_ErrorText = _ErrorText;
	mp_pSocket.f_Clear();
	return _Answer;
}

// While the channel's own TLS handshake runs, a pass is one handshake step and nothing else.
bool CKXC_PacketChannel::fp_StepHandshake(EAnswer &o_Answer)
{
	CXRSSL::CConnection *pTLS = mp_pSocket->f_GetTLSConnection();
	if (!pTLS || pTLS != mp_pTLS.f_Get() || pTLS->f_IsEstablished())
		return false;
	if (pTLS->f_Handshake())
	{
		if (mp_pSocket->f_GetMode() == CXRSecureSocket::mc_Mode_Rijndael)
		{
			mp_pSocket->f_SetTLSConnection(nullptr);
			mp_pTLS.f_Clear();
		}
		o_Answer = mc_Answer_SecureEstablished;
	}
	else
		o_Answer = pTLS->f_HasFailed() ? mc_Answer_SecureFailed : mc_Answer_Ok;
	return true;
}

// False for a packet the dispatch could not read; its text goes to o_ErrorText.
bool CKXC_PacketChannel::fp_ReadPackets(double _TimeBudget, NStr::CStr &o_ErrorText)
{
	mint StartTick = mp_pClock->f_GetTicks();
	while (mp_pSocket)
	{
		CXRSecureSocket::CPacket Packet;
		if (!mp_pSocket->fp_ReadPackets(Packet))
			break;
		bool bGoOn;
		try
		{
			bGoOn = mp_fDispatch(Packet.m_pData, Packet.m_Length);
		}
		catch (NNet::CExceptionNet const &)
		{
			throw;
		}
		catch (NException::CExceptionBase const &_Exception)
		{
			// The packet could not be read as its stage expects it (cut short, or a field beyond the packet).
			o_ErrorText = _Exception.f_GetErrorStr();
			return false;
		}
		if (!bGoOn)
			break;
		if (fg_SecondsSince(*mp_pClock, StartTick) > _TimeBudget)
		{
			mp_bMorePending = true;
			break;
		}
	}
	return true;
}

CKXC_PacketChannel::EAnswer CKXC_PacketChannel::fp_AfterReading(std::uint32_t _Flags, NStr::CStr &o_ErrorText)
{
	if (!mp_pSocket)
		return mc_Answer_Closed;
	// A handler's send failed while the channel read.
	if (mp_PendingAnswer != mc_Answer_Ok)
		return fp_Fail(mp_PendingAnswer, mp_PendingError, o_ErrorText);
	if (_Flags & NSys::CWindowsSocketContext::mc_Report_Writable)
	{
		bool bWouldBlock = false;
		mp_pSocket->fp_WritePackets(bWouldBlock);
	}
	// A close-notify or a broken record leaves the secure channel failed without an exception, and the TCP
	// connection may stay open: without this look the stage would wait for its timer.
	CXRSSL::CConnection *pTLS = mp_pSocket->f_GetTLSConnection();
	if (pTLS && pTLS->f_IsEstablished() && pTLS->f_HasFailed())
	{
		bool bClosed = pTLS->f_GetState() == CXRSSL::mc_State_Closed;
		return fp_Fail(bClosed ? mc_Answer_Closed : mc_Answer_Failed, bClosed ? "The server closed the secure channel" : "The secure channel failed",
			o_ErrorText);
	}
	if (mp_pSocket->f_GetPhase() == CXRSecureSocket::mc_Phase_Failed)
		return fp_Fail(mc_Answer_Failed, mp_pSocket->f_GetErrorText(), o_ErrorText);
	return mc_Answer_Ok;
}

// The secure channel

void CKXC_PacketChannel::f_StartTLS(CXRSSL::CSettings const &_Settings, NStr::CStr const &_HostName, CXRSSL::FResult _fResult)
{
	// Nothing is asked of the user about the offered certificate: a refused one ends the stage with its information.
	CXRSSL::fs_CreateConnection(mp_pTLS, _Settings, std::move(_fResult), {});
	mp_pTLS->f_SetHostName(_HostName);
	if (mp_pSocket)
		mp_pSocket->f_SetTLSConnection(mp_pTLS.f_Get());
}

bool CKXC_PacketChannel::f_WasTLSRefused() const
{
	return mp_pTLS && mp_pTLS->f_WasRefused();
}

void CKXC_PacketChannel::f_OnTLSEstablished(bool _bStayOnTLS, std::uint8_t (&o_Key)[32])
{
	CXRSecureSocket &Socket = *mp_pSocket;
	if (_bStayOnTLS)
		Socket.f_SetMode(CXRSecureSocket::mc_Mode_TLS);
	else
	{
		Socket.f_SetTLSConnection(nullptr);
		Socket.f_SetMode(CXRSecureSocket::mc_Mode_Rijndael);
	}
	mp_pTLS->f_GetKeyFromSession(o_Key);
	mp_Cipher.f_MakeKey(o_Key);
	Socket.f_SetCipher(&mp_Cipher);
}

// Hand-over

NPtr::TCUniquePointer<CXRSecureSocket> CKXC_PacketChannel::f_TakeSocket()
{
	NPtr::TCUniquePointer<CXRSecureSocket> pSocket = std::move(mp_pSocket);
	mp_pSocket.f_Clear();
	if (pSocket)
		pSocket->f_SetCipher(nullptr);
	return pSocket;
}

void CKXC_PacketChannel::f_TakeCipher(NXRCC::CXRRijndael &o_Cipher)
{
	o_Cipher = std::move(mp_Cipher);
}
