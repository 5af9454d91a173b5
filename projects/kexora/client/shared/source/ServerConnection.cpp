// The connection object: connect, the pump, the packet channel, dispatch, keep-alive, time-outs and closing.
#include "projects/kexora/client/shared/source/ServerConnection.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/network/source/Socket.h"
#include "dravinkel/stream/source/BinaryStreamMemory.h"
#include "dravinkel/stream/source/BinaryStreamMemoryPtr.h"

#include <cstring>

using namespace NDvk;
using NXRCC::CXRSecureSocket;

namespace
{
	constexpr std::uint16_t gc_Packet_Hello = 14;
	constexpr std::uint16_t gc_Packet_Ping = 89;
	constexpr std::uint16_t gc_Packet_Pong = 90;
	constexpr double gc_ReadBudget = 0.125;
	constexpr double gc_KeepAliveTimeout = 30.0;
	constexpr std::uint32_t gc_QuietDisconnectReason = 9049;
}

// CTimeout

CKXC_ServerConnection::CTimeout::CTimeout(NTime::CClock &_Clock, bool _bExpiryDisabled, double _Interval)
	: m_pClock(&_Clock)
	, m_bExpiryDisabled(_bExpiryDisabled ? 1 : 0)
	, m_Interval(_Interval)
{
	// The tick rate is known once the clock has started.
	if (!_Clock.f_IsStarted())
		_Clock.f_Start();
	m_CreationTick = _Clock.f_GetTicks();
}

double CKXC_ServerConnection::CTimeout::f_Now() const
{
	double Frequency = m_pClock->f_GetFrequencyDouble();
	if (Frequency <= 0.0)
		return 0.0;
	return double(m_pClock->f_GetTicks() - m_CreationTick) / Frequency;
}

void CKXC_ServerConnection::CTimeout::f_Start(double _Timeout)
{
	m_Remaining = _Timeout + (m_LastUpdate != 0.0 ? f_Now() - m_LastUpdate : 0.0);
	m_bArmed = true;
	m_bExpired = 0;
	m_Timeout = _Timeout;
}

void CKXC_ServerConnection::CTimeout::f_Disarm()
{
	m_bArmed = false;
	m_Remaining = 0.0;
}

void CKXC_ServerConnection::CTimeout::f_Update()
{
	double Now = f_Now();
	double Step = m_LastUpdate != 0.0 ? Now - m_LastUpdate : 0.0;
	m_LastUpdate = Now;
	if (Step < m_MaximumStep)
	{
		if (m_bArmed)
		{
			m_Remaining -= Step;
			if (m_Remaining <= 0.0 && !m_bExpiryDisabled)
				m_bExpired = 1;
		}
	}
	else if (m_bArmed)
		f_Start(m_Timeout);
}

bool CKXC_ServerConnection::CTimeout::f_IsPingDue() const
{
	return m_bPingingEnabled && (m_LastPingTime == 0.0 || f_Now() - m_LastPingTime > m_Interval);
}

void CKXC_ServerConnection::CTimeout::f_OnPing()
{
	m_LastPingTime = f_Now();
	m_PingSendTimes.f_Insert(m_LastPingTime);
}

void CKXC_ServerConnection::CTimeout::f_OnPong()
{
	if (m_PingHead >= m_PingSendTimes.f_GetLen())
		return;
	f_Disarm();
	if (++m_PingHead == m_PingSendTimes.f_GetLen())
	{
		m_PingSendTimes.f_Clear();
		m_PingHead = 0;
	}
}

// Construction

CKXC_ServerConnection::CKXC_ServerConnection(NStr::CStr const &_ModuleBaseName, NStr::CStr const &_DebugSuffix, NStr::CStr const &_SdkFolderWord,
	NThread::CEventAutoResetAggregate &_WakeUpEvent, CXRSSL::CSettings const &_Settings, NTime::CClock *_pClock)
	: mp_pClock(_pClock ? _pClock : &NTime::fg_GetClock())
	, mp_KeepAlive(*mp_pClock, true, 10.0)
	, mp_ModuleBaseName(_ModuleBaseName)
	, mp_ClientName(_ModuleBaseName)
	, mp_DebugSuffix(_DebugSuffix)
	, mp_SdkFolderWord(_SdkFolderWord)
	, mp_pWakeUpEvent(&_WakeUpEvent)
	, mp_HandshakeTimer(*mp_pClock, false, 0.0)
{
	fp_SetSettings(_Settings);
}

CKXC_ServerConnection::~CKXC_ServerConnection()
{
	mp_fHandler.f_Clear();
	mp_fDeferredCompletion.f_Clear();
	mp_pChannel.f_Clear();
	fp_WipeChannelKey();
}

void CKXC_ServerConnection::fp_WipeChannelKey() noexcept
{
	volatile std::uint8_t *pKey = mp_ChannelKey;
	for (umint i = 0; i < sizeof(mp_ChannelKey); ++i)
		pKey[i] = 0;
}

void CKXC_ServerConnection::fp_SetSettings(CXRSSL::CSettings const &_Settings)
{
	mp_Settings = CXRSSL::CSettings(_Settings);
}

std::uint32_t CKXC_ServerConnection::fs_StatusFromEvent(std::uint16_t _Event)
{
	switch (_Event)
	{
	case mc_Event_SocketClosed:
		return EStatus_SocketClosed;
	case mc_Event_TimedOut:
		return EStatus_TimedOut;
	case mc_Event_LocalDisconnect:
		return EStatus_LocalDisconnect;
	case mc_Event_SecureChannelFailed:
		return EStatus_SecureChannelFailed;
	default:
		return EStatus_UnexpectedPacket;
	}
}

// Sending

bool CKXC_ServerConnection::fp_Send(std::uint16_t _Id, bool _bEncipher, NFunction::TCFunction<void(NStream::CBinaryStreamDefault &_Stream)> const &_fFields)
{
	if (!mp_pChannel)
		return false;
	NStream::CBinaryStreamMemory Stream;
	Stream.f_FeedInteger<std::uint16_t>(_Id);
	if (!_fFields.f_IsEmpty())
		_fFields(Stream);
	if (mp_pChannel->f_Send(Stream.f_GetData(), Stream.f_GetLength(), _bEncipher))
		return true;
	// Senders run inside handlers, completions and f_Connect: the failure ends the connection in the next pass.
	mp_pWakeUpEvent->f_Signal();
	return false;
}

void CKXC_ServerConnection::fp_InstallHandler(FHandler &&_fHandler)
{
	mp_fHandler = std::move(_fHandler);
	mp_HandshakeTimer.f_Start(mc_StageTimeout);
}

// Connect

void CKXC_ServerConnection::f_Connect(NStr::CStr const &_Host, std::uint16_t _Port, FCompletion _fCompletion, NSys::CWindowsSocketContext *_pSocketContext)
{
	mp_CloseReason = mc_Close_None;
	mp_bChannelRefused = 0;
	mp_ServerAnswer.m_SecurityOptions = 0;
	mp_KeepAlive.m_bPingingEnabled = 0;

	auto pSocket = NPtr::fg_MakeUnique<CXRSecureSocket>(nullptr, mc_MaxBodyLength);
	pSocket->f_SetBlockLength(32);
	bool bConnected = false;
	bool bClosedAtOnce = false;
	try
	{
		NSys::CWindowsSocketContext &Context = _pSocketContext ? *_pSocketContext : NSys::fg_GetSocketContextStatic();
		NNet::CNetAddress Address = Context.f_ResolveAddress(_Host);
		Address.f_SetPort(_Port);
		NThread::CEventAutoResetAggregate Connected;
		NThread::CEventAutoResetAggregate::f_Link(*mp_pWakeUpEvent, Connected);
		auto pWakeUp = mp_pWakeUpEvent;
		if (pSocket->f_Connect(Address, [pWakeUp](std::uint32_t) { pWakeUp->f_Signal(); }, &Context))
		{
			// The wake-up event also wakes this wait for other reasons: wait on until the connect has an outcome.
			std::uint32_t Flags = 0;
			while (!(Flags & (NSys::CWindowsSocketContext::mc_Report_Connected | NSys::CWindowsSocketContext::mc_Report_Closed)))
			{
				Flags |= pSocket->f_TakeReportFlags();
				if (!(Flags & (NSys::CWindowsSocketContext::mc_Report_Connected | NSys::CWindowsSocketContext::mc_Report_Closed)))
					Connected.f_Wait();
			}
			bConnected = (Flags & NSys::CWindowsSocketContext::mc_Report_Connected) != 0;
			// Connected, and closed by the server before this thread looked: the close belongs to the connection.
			bClosedAtOnce = bConnected && (Flags & NSys::CWindowsSocketContext::mc_Report_Closed);
		}
		Connected.fp_UnlinkIncoming();
	}
	catch (NNet::CExceptionNet const &)
	{
		bConnected = false;
	}
	if (!bConnected)
	{
		pSocket.f_Clear();
		if (!_fCompletion.f_IsEmpty())
			_fCompletion(*this, mc_Result_Failed, EStatus_ConnectFailed);
		return;
	}

	mp_pChannel.f_Clear();
	mp_pChannel = NPtr::fg_MakeUnique<CPacketChannel>(std::move(pSocket));
	if (bClosedAtOnce)
		mp_pChannel->m_PendingAnswer = CPacketChannel::mc_Answer_Closed;
	mp_LastErrorText.f_Clear();
	mp_Host = _Host;
	mp_Port = _Port;
	mp_State = mc_State_Negotiating;
	fp_InstallHandler(
		[this, fStage = std::move(_fCompletion)](std::uint16_t _Id, NStream::CBinaryStreamDefault &_Stream, FCompletion &o_Completion,
			std::uint32_t &o_Result, std::uint32_t &o_Status) mutable
		{
			return fp_HandleVersionPacket(fStage, _Id, _Stream, o_Completion, o_Result, o_Status);
		}
	);
	// The socket may already have reported readable data before the channel existed.
	mp_pChannel->m_bMorePending = true;
	fp_Send(gc_Packet_Hello, false);
	if (bClosedAtOnce)
		mp_pWakeUpEvent->f_Signal();
}

// The pump

void CKXC_ServerConnection::f_Process()
{
	if (mp_State == mc_State_Idle)
		return;
	if (mp_bDisconnectRequested.load(std::memory_order_acquire))
	{
		fp_RunDisconnectPath(mc_Event_LocalDisconnect);
		return;
	}

	fp_PingIfDue();

	std::uint32_t Answer = CPacketChannel::mc_Answer_NoSocket;
	if (mp_pChannel)
	{
		mp_bProcessing = 1;
		Answer = mp_pChannel->f_Process(*this, gc_ReadBudget);
		mp_bProcessing = 0;
	}
	switch (Answer)
	{
	case CPacketChannel::mc_Answer_Ok:
		break;
	case CPacketChannel::mc_Answer_SecureEstablished:
		if (!mp_fHandler.f_IsEmpty())
		{
			bool bCalled = false;
			fp_CallHandlerWithEvent(mc_Event_SecureChannelEstablished, bCalled);
		}
		// The completion's first send (the manifest request) may have found the socket gone.
		if (mp_pChannel && mp_pChannel->m_PendingAnswer != CPacketChannel::mc_Answer_Ok && !mp_bDisconnectRequested.load(std::memory_order_acquire))
		{
			mp_LastErrorText = mp_pChannel->m_PendingError;
			fp_CloseWithEvent(mp_pChannel->m_PendingAnswer == CPacketChannel::mc_Answer_Closed ? mc_Close_SocketClosed : mc_Close_SocketFailed);
			return;
		}
		break;
	case CPacketChannel::mc_Answer_Closed:
	case CPacketChannel::mc_Answer_NoSocket:
		fp_CloseWithEvent(mc_Close_SocketClosed);
		return;
	case CPacketChannel::mc_Answer_SecureFailed:
		fp_CloseWithEvent(mc_Close_SecureChannelFailed);
		return;
	case CPacketChannel::mc_Answer_Malformed:
		fp_CloseWithEvent(mc_Close_SocketFailed, mc_Event_MalformedPacket);
		return;
	default:
		fp_CloseWithEvent(mc_Close_SocketFailed);
		return;
	}

	if (mp_bDisconnectRequested.load(std::memory_order_acquire))
	{
		fp_RunDisconnectPath(mc_Event_LocalDisconnect);
		return;
	}
	mp_HandshakeTimer.f_Update();
	mp_KeepAlive.f_Update();
	if (mp_HandshakeTimer.m_bExpired || mp_KeepAlive.m_bExpired)
	{
		mp_CloseReason = mc_Close_TimedOut;
		fp_RunDisconnectPath(mc_Event_TimedOut);
	}
}

void CKXC_ServerConnection::f_KeepAlive()
{
	if (mp_State == mc_State_Idle || !mp_pChannel)
		return;
	fp_PingIfDue();
}

void CKXC_ServerConnection::fp_PingIfDue()
{
	if (!mp_KeepAlive.f_IsPingDue())
		return;
	fp_Send(gc_Packet_Ping, false);
	mp_KeepAlive.f_OnPing();
	mp_KeepAlive.f_Start(gc_KeepAliveTimeout);
}

void CKXC_ServerConnection::fp_CallHandlerWithEvent(std::uint16_t _Event, bool &o_bCompletionCalled)
{
	NStream::CBinaryStreamMemoryPtr Empty;
	FCompletion fCompletion;
	std::uint32_t Result = 0;
	std::uint32_t Status = 0;
	std::uint32_t Return = mp_fHandler(_Event, Empty, fCompletion, Result, Status);
	if (Return == mc_Handler_Done)
		mp_fHandler.f_Clear();
	if (!fCompletion.f_IsEmpty())
	{
		o_bCompletionCalled = true;
		fCompletion(*this, Result, Status);
	}
}

bool CKXC_ServerConnection::fp_DispatchPacket(std::uint8_t const *_pData, mint _Length)
{
	if (_Length < 2)
		return true;
	std::uint16_t Id = std::uint16_t(_pData[0] | (_pData[1] << 8));
	if (Id == gc_Packet_Pong)
	{
		mp_KeepAlive.f_OnPong();
		if (!mp_fDeferredCompletion.f_IsEmpty())
		{
			FCompletion fDeferred = std::move(mp_fDeferredCompletion);
			mp_fDeferredCompletion.f_Clear();
			mp_HandshakeTimer.f_Disarm();
			fDeferred(*this, mp_DeferredResult, mp_DeferredStatus);
		}
		return true;
	}
	if (mp_fHandler.f_IsEmpty())
		return true;

	NStream::CBinaryStreamMemoryPtr Stream(const_cast<std::uint8_t *>(_pData + 2), _Length - 2, _Length - 2);
	FCompletion fCompletion;
	std::uint32_t Result = 0;
	std::uint32_t Status = 0;
	// A handler that reads past its packet throws; the channel turns that into the malformed-packet close.
	std::uint32_t Return = mp_fHandler(Id, Stream, fCompletion, Result, Status);
	switch (Return)
	{
	case mc_Handler_Continue:
		if (mp_HandshakeTimer.m_bArmed)
			mp_HandshakeTimer.f_Start(mp_HandshakeTimer.m_Timeout);
		break;
	case mc_Handler_Done:
	case mc_Handler_Failed:
		mp_fHandler.f_Clear();
		mp_HandshakeTimer.f_Disarm();
		break;
	case mc_Handler_DoneAfterPong:
		mp_fDeferredCompletion = std::move(fCompletion);
		fCompletion.f_Clear();
		mp_DeferredResult = Result;
		mp_DeferredStatus = Status;
		// The stage timer stays armed: a server that never answers the ping must not hold the stage for ever.
		if (mp_HandshakeTimer.m_bArmed)
			mp_HandshakeTimer.f_Start(mp_HandshakeTimer.m_Timeout);
		break;
	}
	if (!fCompletion.f_IsEmpty())
		fCompletion(*this, Result, Status);
	return Return != mc_Handler_Failed;
}

// Closing

void CKXC_ServerConnection::f_Disconnect()
{
	if (mp_bProcessing)
	{
		mp_fDisconnected = [](CKXC_ServerConnection &_Connection, bool) { _Connection.fp_Close(); };
		mp_bDisconnectRequested.store(1, std::memory_order_release);
		mp_pWakeUpEvent->f_Signal();
		return;
	}
	fp_Close();
}

void CKXC_ServerConnection::fp_RunDisconnectPath(std::uint16_t _Event)
{
	mp_CloseReason = _Event == mc_Event_TimedOut ? mc_Close_TimedOut : mc_Close_Local;
	bool bCalled = false;
	if (!mp_fHandler.f_IsEmpty())
		fp_CallHandlerWithEvent(_Event, bCalled);
	fp_FinishDisconnect(bCalled, _Event);
}

void CKXC_ServerConnection::fp_CloseWithEvent(std::uint32_t _Reason, std::uint16_t _Event)
{
	if (_Event == 0)
	{
		switch (_Reason)
		{
		case mc_Close_Local:
			_Event = mc_Event_LocalDisconnect;
			break;
		case mc_Close_TimedOut:
			_Event = mc_Event_TimedOut;
			break;
		case mc_Close_SecureChannelFailed:
			_Event = mc_Event_SecureChannelFailed;
			break;
		default:
			_Event = mc_Event_SocketClosed;
			break;
		}
	}
	mp_CloseReason = _Reason;
	bool bCalled = false;
	if (!mp_fHandler.f_IsEmpty())
		fp_CallHandlerWithEvent(_Event, bCalled);
	fp_FinishDisconnect(bCalled, _Event);
}

void CKXC_ServerConnection::fp_FinishDisconnect(bool _bCompletionCalled, std::uint16_t _Event)
{
	// A stage done but waiting for a ping reply has handed its completion to the connection: tell it how it ended.
	if (!mp_fDeferredCompletion.f_IsEmpty())
	{
		FCompletion fDeferred = std::move(mp_fDeferredCompletion);
		mp_fDeferredCompletion.f_Clear();
		_bCompletionCalled = true;
		fDeferred(*this, mc_Result_Failed, fs_StatusFromEvent(_Event));
	}
	FDisconnected fDisconnected = std::move(mp_fDisconnected);
	mp_fDisconnected.f_Clear();
	mp_State = mc_State_Idle;
	fp_Close();
	if (!fDisconnected.f_IsEmpty())
		fDisconnected(*this, _bCompletionCalled);
}

void CKXC_ServerConnection::fp_Close()
{
	if (mp_pChannel)
	{
		mp_pChannel->f_Close(gc_QuietDisconnectReason);
		mp_pChannel.f_Clear();
	}
	mp_fHandler.f_Clear();
	mp_fDeferredCompletion.f_Clear();
	mp_HandshakeTimer.f_Disarm();
	mp_RequestedFileIndex = 0;
	mp_ServerAnswer.m_Version = 0;
	std::memset(mp_ServerAnswer.m_Digest, 0, sizeof(mp_ServerAnswer.m_Digest));
	mp_ServerAnswer.m_ServerName.f_Clear();
	mp_SyncManifest.f_ClearVersion();
	mp_State = mc_State_Idle;
	mp_bDisconnectRequested.store(0, std::memory_order_release);
	mp_CloseReason = mc_Close_None;
	mp_ProtocolVersion = mc_InitialProtocolVersion;
	fp_WipeChannelKey();
}

// Hand-over

NPtr::TCUniquePointer<CXRSecureSocket> CKXC_ServerConnection::f_TakeSocket()
{
	NPtr::TCUniquePointer<CXRSecureSocket> pSocket;
	if (mp_pChannel)
	{
		pSocket = std::move(mp_pChannel->m_pSocket);
		mp_pChannel->m_pSocket.f_Clear();
		if (pSocket)
			pSocket->f_SetCipher(nullptr);
	}
	return pSocket;
}

void CKXC_ServerConnection::f_DetachSocket(NXRCC::CXRRijndael &o_Cipher)
{
	if (mp_pChannel)
		o_Cipher = std::move(mp_pChannel->m_Cipher);
}

// The packet channel

CKXC_ServerConnection::CPacketChannel::CPacketChannel(NPtr::TCUniquePointer<CXRSecureSocket> &&_pSocket)
	: m_pSocket(std::move(_pSocket))
{
}

CKXC_ServerConnection::CPacketChannel::~CPacketChannel()
{
	// The socket goes before the TLS connection it may point to.
	m_pSocket.f_Clear();
	m_pTLS.f_Clear();
}

bool CKXC_ServerConnection::CPacketChannel::f_Send(void const *_pData, mint _Length, bool _bEncipher)
{
	if (!m_pSocket)
		return false;
	try
	{
		if (m_pSocket->f_SendPacket(_pData, _Length, _bEncipher) != 0)
			return true;
		m_PendingError = m_pSocket->f_GetErrorText();
	}
	catch (NNet::CExceptionNet const &_Exception)
	{
		// A reset or a broken secure channel: the caller is a stage, which cannot take an exception.
		m_PendingError = _Exception.f_GetErrorStr();
	}
	if (m_PendingAnswer == mc_Answer_Ok)
		m_PendingAnswer = mc_Answer_Failed;
	return false;
}

void CKXC_ServerConnection::CPacketChannel::f_Close(std::uint32_t _DisconnectReason)
{
	m_LastDisconnectReason = _DisconnectReason;
	m_pSocket.f_Clear();
	m_pTLS.f_Clear();
}

std::uint32_t CKXC_ServerConnection::CPacketChannel::f_Process(CKXC_ServerConnection &_Connection, double _TimeBudget)
{
	if (!m_pSocket)
		return mc_Answer_NoSocket;
	double Start = _Connection.mp_HandshakeTimer.f_Now();
	if (m_PendingAnswer != mc_Answer_Ok)
	{
		_Connection.mp_LastErrorText = m_PendingError;
		m_pSocket.f_Clear();
		return m_PendingAnswer;
	}
	try
	{
		std::uint32_t Flags = m_pSocket->f_TakeReportFlags();
		if (Flags & NSys::CWindowsSocketContext::mc_Report_Closed)
		{
			m_pSocket.f_Clear();
			return mc_Answer_Closed;
		}

		CXRSSL::CConnection *pTLS = m_pSocket->f_GetTLSConnection();
		if (pTLS && pTLS == m_pTLS.f_Get() && !pTLS->f_IsEstablished())
		{
			if (pTLS->f_Handshake())
			{
				if (m_pSocket->f_GetMode() == CXRSecureSocket::mc_Mode_Rijndael)
				{
					m_pSocket->f_SetTLSConnection(nullptr);
					m_pTLS.f_Clear();
				}
				return mc_Answer_SecureEstablished;
			}
			return pTLS->f_HasFailed() ? mc_Answer_SecureFailed : mc_Answer_Ok;
		}

		if ((Flags & NSys::CWindowsSocketContext::mc_Report_Readable) || m_bMorePending)
		{
			m_bMorePending = false;
			while (m_pSocket)
			{
				CXRSecureSocket::CPacket Packet;
				if (!m_pSocket->fp_ReadPackets(Packet))
					break;
				bool bGoOn;
				try
				{
					bGoOn = _Connection.fp_DispatchPacket(Packet.m_pData, Packet.m_Length);
				}
				catch (NNet::CExceptionNet const &)
				{
					throw;
				}
				catch (NException::CExceptionBase const &_Exception)
				{
					// The packet could not be read as its stage expects it (cut short, or a field beyond the packet).
					_Connection.mp_LastErrorText = _Exception.f_GetErrorStr();
					return mc_Answer_Malformed;
				}
				if (!bGoOn)
					break;
				if (_Connection.mp_HandshakeTimer.f_Now() - Start > _TimeBudget)
				{
					m_bMorePending = true;
					break;
				}
			}
		}

		if (!m_pSocket)
			return mc_Answer_Closed;
		if (m_PendingAnswer != mc_Answer_Ok)
		{
			// A handler's send failed while the channel read.
			_Connection.mp_LastErrorText = m_PendingError;
			m_pSocket.f_Clear();
			return m_PendingAnswer;
		}
		if (Flags & NSys::CWindowsSocketContext::mc_Report_Writable)
		{
			bool bWouldBlock = false;
			m_pSocket->fp_WritePackets(bWouldBlock);
		}
		// A close-notify or a broken record leaves the secure channel failed without an exception, and the TCP
		// connection may stay open: without this look the stage would wait for its timer.
		CXRSSL::CConnection *pChannelTLS = m_pSocket->f_GetTLSConnection();
		if (pChannelTLS && pChannelTLS->f_IsEstablished() && pChannelTLS->f_HasFailed())
		{
			bool bClosed = pChannelTLS->f_GetState() == CXRSSL::mc_State_Closed;
			_Connection.mp_LastErrorText = bClosed ? "The server closed the secure channel" : "The secure channel failed";
			m_pSocket.f_Clear();
			return bClosed ? mc_Answer_Closed : mc_Answer_Failed;
		}
		if (m_pSocket->f_GetPhase() == CXRSecureSocket::mc_Phase_Failed)
		{
			_Connection.mp_LastErrorText = m_pSocket->f_GetErrorText();
			m_pSocket.f_Clear();
			return mc_Answer_Failed;
		}
		return mc_Answer_Ok;
	}
	catch (NNet::CExceptionNet const &_Exception)
	{
		// A failed send or receive of the socket or of TLS.
		_Connection.mp_LastErrorText = _Exception.f_GetErrorStr();
		return mc_Answer_Failed;
	}
}
