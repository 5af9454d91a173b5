// The connection object: connect, the pump, dispatch, keep-alive, time-outs, closing and the hand-over.
#include "projects/kexora/client/shared/source/ServerConnection.h"

#include "dravinkel/network/source/Socket.h"
#include "dravinkel/stream/source/BinaryStreamMemory.h"
#include "dravinkel/stream/source/BinaryStreamMemoryPtr.h"

#include <cstring>

using namespace NDvk;
using NXRCC::CXRSecureSocket;

using namespace NKXC_Protocol;

namespace
{
	// Passed to the channel's f_Process on each pass of the pump, so one call reads only a bounded
	// amount.
	constexpr double gc_ReadBudget = 0.125;
	// Started on the keep-alive timer after every ping sent.
	constexpr double gc_KeepAliveTimeout = 30.0;
	// Given to the keep-alive timer at construction as the gap between pings.
	constexpr double gc_PingInterval = 10.0;
}

// Construction

CKXC_ServerConnection::CKXC_ServerConnection(NStr::CStr const &_DebugSuffix, NStr::CStr const &_SdkFolderWord,
	NThread::CEventAutoResetAggregate &_WakeUpEvent, CXRSSL::CSettings const &_Settings, NTime::CClock *_pClock)
	: mp_pClock(_pClock ? _pClock : &NTime::fg_GetClock())
	, mp_KeepAlive(*mp_pClock, true, gc_PingInterval)
	, mp_ClientName(mc_ClientName)
	, mp_DebugSuffix(_DebugSuffix)
	, mp_SdkFolderWord(_SdkFolderWord)
	, mp_pWakeUpEvent(&_WakeUpEvent)
	, mp_HandshakeTimer(*mp_pClock, false, 0.0)
{
	// Relies on mp_pClock being declared before mp_KeepAlive and mp_HandshakeTimer: members are
	// initialised in declaration order, and both timers read *mp_pClock.
	fp_SetSettings(_Settings);
}

CKXC_ServerConnection::~CKXC_ServerConnection()
{
	// The callbacks go first, then the channel, and the key is wiped last.
	mp_fHandler.f_Clear();
	mp_fDeferredCompletion.f_Clear();
	mp_pChannel.f_Clear();
	fp_WipeChannelKey();
}

void CKXC_ServerConnection::fp_WipeChannelKey() noexcept
{
	// Stores through a volatile pointer so that zeroing a buffer about to die is not optimised
	// away.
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
	// Any event not listed, including mc_Event_MalformedPacket (0xFFFF) and
	// mc_Event_SecureChannelEstablished, maps to EStatus_UnexpectedPacket (2).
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

std::uint16_t CKXC_ServerConnection::fs_EventFromCloseReason(std::uint32_t _Reason)
{
	// mc_Close_None, mc_Close_SocketFailed and mc_Close_SocketClosed all become
	// mc_Event_SocketClosed (1).
	switch (_Reason)
	{
	case mc_Close_Local:
		return mc_Event_LocalDisconnect;
	case mc_Close_TimedOut:
		return mc_Event_TimedOut;
	case mc_Close_SecureChannelFailed:
		return mc_Event_SecureChannelFailed;
	default:
		return mc_Event_SocketClosed;
	}
}

// Sending

bool CKXC_ServerConnection::fp_Send(std::uint16_t _Id, bool _bEncipher, NFunction::TCFunction<void(NStream::CBinaryStreamDefault &_Stream)> const &_fFields)
{
	// Without a channel nothing is sent and nothing is signalled.
	if (!mp_pChannel)
		return false;
	NStream::CBinaryStreamMemory Stream;
	// The two-byte id comes first; fp_DispatchPacket reads incoming ids the same way, low byte
	// first.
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
	// Every new stage restarts the stage timer at mc_StageTimeout.
	mp_HandshakeTimer.f_Start(mc_StageTimeout);
}

// Connect

void CKXC_ServerConnection::f_Connect(NStr::CStr const &_Host, std::uint16_t _Port, FCompletion _fCompletion, NSys::CWindowsSocketContext *_pSocketContext)
{
	// Per-connection flags are reset before the attempt, so nothing carries over from an earlier
	// connection.
	mp_bChannelRefused = 0;
	mp_ServerAnswer.m_SecurityOptions = 0;
	mp_KeepAlive.m_bPingingEnabled = 0;

	auto pSocket = NPtr::fg_MakeUnique<CXRSecureSocket>(nullptr, mc_MaxBodyLength);
	pSocket->f_SetBlockLength(32);
	NStr::CStr ConnectError;
	std::uint32_t Flags = fp_WaitForConnect(*pSocket, _Host, _Port, _pSocketContext, ConnectError);
	bool bConnected = (Flags & NSys::CWindowsSocketContext::mc_Report_Connected) != 0;
	// Connected, and closed by the server before this thread looked: the close belongs to the connection.
	bool bClosedAtOnce = bConnected && (Flags & NSys::CWindowsSocketContext::mc_Report_Closed);
	if (!bConnected)
	{
		// The reason stays readable after the failed connect: the status alone does not tell a refusal from a lookup.
		mp_LastErrorText = ConnectError;
		pSocket.f_Clear();
		if (!_fCompletion.f_IsEmpty())
			_fCompletion(*this, mc_Result_Failed, EStatus_ConnectFailed);
		return;
	}

	mp_pChannel.f_Clear();
	// Any previous channel is released before the new one takes the socket; the dispatch callback
	// captures this, so the channel must not outlive the connection.
	mp_pChannel = NPtr::fg_MakeUnique<CPacketChannel>(std::move(pSocket), *mp_pClock,
		[this](std::uint8_t const *_pData, mint _Length) { return fp_DispatchPacket(_pData, _Length); }, bClosedAtOnce);
	mp_LastErrorText.f_Clear();
	mp_Host = _Host;
	mp_Port = _Port;
	mp_State = mc_State_Negotiating;
	// The version handler is installed before Hello goes out, so the server's reply always finds
	// the stage waiting, and its timer starts here.
	fp_InstallHandler(
		[this, fStage = std::move(_fCompletion)](std::uint16_t _Id, NStream::CBinaryStreamDefault &_Stream, FCompletion &o_Completion,
			std::uint32_t &o_Result, std::uint32_t &o_Status) mutable
		{
			return fp_HandleVersionPacket(fStage, _Id, _Stream, o_Completion, o_Result, o_Status);
		}
	);
	fp_Send(EPacket_Hello, false);
	// A close that arrived with the connect is left to the next f_Process, which ends the
	// connection with its close event.
	if (bClosedAtOnce)
		mp_pWakeUpEvent->f_Signal();
}

// The report flags that ended the connect (none when it could not start); o_ErrorText: why it did not connect.
std::uint32_t CKXC_ServerConnection::fp_WaitForConnect(CXRSecureSocket &_Socket, NStr::CStr const &_Host, std::uint16_t _Port,
	NSys::CWindowsSocketContext *_pSocketContext, NStr::CStr &o_ErrorText)
{
	constexpr std::uint32_t c_Outcome = NSys::CWindowsSocketContext::mc_Report_Connected | NSys::CWindowsSocketContext::mc_Report_Closed;
	std::uint32_t Flags = 0;
	try
	{
		// Without a caller context the static one is used; a failed address lookup throws
		// CExceptionNet and is caught below.
		NSys::CWindowsSocketContext &Context = _pSocketContext ? *_pSocketContext : NSys::fg_GetSocketContextStatic();
		NNet::CNetAddress Address = Context.f_ResolveAddress(_Host);
		Address.f_SetPort(_Port);
		NThread::CEventAutoResetAggregate Connected;
		// Links Connected to the wake-up event, so the connect callback's signal also wakes this
		// wait.
		NThread::CEventAutoResetAggregate::f_Link(*mp_pWakeUpEvent, Connected);
		auto pWakeUp = mp_pWakeUpEvent;
		if (_Socket.f_Connect(Address, [pWakeUp](std::uint32_t) { pWakeUp->f_Signal(); }, &Context))
		{
			// The wake-up event also wakes this wait for other reasons: wait on until the connect has an outcome.
			while (!(Flags & c_Outcome))
			{
				Flags |= _Socket.f_TakeReportFlags();
				if (!(Flags & c_Outcome))
					Connected.f_Wait();
			}
			if (!(Flags & NSys::CWindowsSocketContext::mc_Report_Connected))
				o_ErrorText = _Socket.f_GetSocket().f_GetErrorText();
		}
		else
			o_ErrorText = _Socket.f_GetErrorText();
		// Unlinked before Connected goes out of scope.
		Connected.fp_UnlinkIncoming();
	}
	catch (NNet::CExceptionNet const &_Exception)
	{
		o_ErrorText = _Exception.f_GetErrorStr();
		// Zero flags tell f_Connect that it did not connect.
		return 0;
	}
	return Flags;
}

// The pump

void CKXC_ServerConnection::f_Process()
{
	if (mp_State == mc_State_Idle)
		return;
	// A disconnect asked for from another thread or a handler is honoured here, before any
	// reading.
	if (mp_bDisconnectRequested.load(std::memory_order_acquire))
	{
		fp_CloseWithEvent(mc_Close_Local);
		return;
	}

	fp_PingIfDue();

	CPacketChannel::EAnswer Answer = CPacketChannel::mc_Answer_NoSocket;
	if (mp_pChannel)
	{
		// Marks the pass so that f_Disconnect called from inside a handler defers the close
		// instead of destroying the channel under it.
		mp_bProcessing = 1;
		Answer = mp_pChannel->f_Process(gc_ReadBudget, mp_LastErrorText);
		mp_bProcessing = 0;
	}
	if (Answer == CPacketChannel::mc_Answer_SecureEstablished)
		Answer = fp_OnSecureChannelEstablished();
	if (Answer != CPacketChannel::mc_Answer_Ok)
	{
		// A malformed packet is reported to the handler as mc_Event_MalformedPacket; any other
		// failure gets the event derived from the close reason, for example mc_Answer_Closed
		// giving close 4 and event 1.
		fp_CloseWithEvent(fs_CloseReasonFromAnswer(Answer), Answer == CPacketChannel::mc_Answer_Malformed ? mc_Event_MalformedPacket : 0);
		return;
	}

	if (mp_bDisconnectRequested.load(std::memory_order_acquire))
	{
		fp_CloseWithEvent(mc_Close_Local);
		return;
	}
	// The timers are checked only after a clean pass; either one expiring closes with
	// mc_Close_TimedOut, which the handler sees as event 95.
	mp_HandshakeTimer.f_Update();
	mp_KeepAlive.f_Update();
	if (mp_HandshakeTimer.m_bExpired || mp_KeepAlive.m_bExpired)
		fp_CloseWithEvent(mc_Close_TimedOut);
}

// Tells the version stage; its completion's first send (the manifest request) may have found the socket gone.
CKXC_ServerConnection::CPacketChannel::EAnswer CKXC_ServerConnection::fp_OnSecureChannelEstablished()
{
	if (!mp_fHandler.f_IsEmpty())
	{
		bool bCalled = false;
		fp_CallHandlerWithEvent(mc_Event_SecureChannelEstablished, bCalled);
	}
	// A disconnect request yields Ok, so the check after this in f_Process ends the connection as
	// a local close.
	if (!mp_pChannel || mp_pChannel->f_GetPendingAnswer() == CPacketChannel::mc_Answer_Ok || mp_bDisconnectRequested.load(std::memory_order_acquire))
		return CPacketChannel::mc_Answer_Ok;
	mp_LastErrorText = mp_pChannel->f_GetPendingError();
	return mp_pChannel->f_GetPendingAnswer();
}

std::uint32_t CKXC_ServerConnection::fs_CloseReasonFromAnswer(CPacketChannel::EAnswer _Answer)
{
	switch (_Answer)
	{
	// mc_Answer_SecureFailed gives 10, Closed and NoSocket give 4, and everything else, including
	// mc_Answer_Malformed, gives 2.
	case CPacketChannel::mc_Answer_Closed:
	case CPacketChannel::mc_Answer_NoSocket:
		return mc_Close_SocketClosed;
	case CPacketChannel::mc_Answer_SecureFailed:
		return mc_Close_SecureChannelFailed;
	default:
		return mc_Close_SocketFailed;
	}
}

void CKXC_ServerConnection::f_KeepAlive()
{
	// Sends a ping without reading, for callers between passes of the pump.
	if (mp_State == mc_State_Idle || !mp_pChannel)
		return;
	fp_PingIfDue();
}

void CKXC_ServerConnection::fp_PingIfDue()
{
	if (!mp_KeepAlive.f_IsPingDue())
		return;
	fp_Send(EPacket_Ping, false);
	mp_KeepAlive.f_OnPing();
	// After each ping the keep-alive timer starts at gc_KeepAliveTimeout.
	mp_KeepAlive.f_Start(gc_KeepAliveTimeout);
}

void CKXC_ServerConnection::fp_CallHandlerWithEvent(std::uint16_t _Event, bool &o_bCompletionCalled)
{
	NStream::CBinaryStreamMemoryPtr Empty;
	FCompletion fCompletion;
	std::uint32_t Result = 0;
	std::uint32_t Status = 0;
	// The handler gets an empty stream with the event number in place of a packet id.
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
	// A body too short to hold an id is dropped and the channel goes on.
	if (_Length < 2)
		return true;
	// Little-endian id: bytes 0x5A 0x00 read as 90, EPacket_Pong.
	std::uint16_t Id = std::uint16_t(_pData[0] | (_pData[1] << 8));
	if (Id == EPacket_Pong)
	{
		// Pongs go to the keep-alive whatever stage is running, and never reach the handler.
		fp_OnPong();
		return true;
	}
	if (mp_fHandler.f_IsEmpty())
		return true;

	// Reads the rest of the body in place, after the id, without copying it.
	NStream::CBinaryStreamMemoryPtr Stream(const_cast<std::uint8_t *>(_pData + 2), _Length - 2, _Length - 2);
	FCompletion fCompletion;
	std::uint32_t Result = 0;
	std::uint32_t Status = 0;
	// A handler that reads past its packet throws; the channel turns that into the malformed-packet close.
	std::uint32_t Return = mp_fHandler(Id, Stream, fCompletion, Result, Status);
	switch (Return)
	{
	case mc_Handler_Continue:
		// Each packet that keeps the stage going restarts its timer with the timeout it already
		// had.
		if (mp_HandshakeTimer.m_bArmed)
			mp_HandshakeTimer.f_Start(mp_HandshakeTimer.m_Timeout);
		break;
	case mc_Handler_Done:
	case mc_Handler_Failed:
		mp_fHandler.f_Clear();
		mp_HandshakeTimer.f_Disarm();
		break;
	case mc_Handler_DoneAfterPong:
		// The handler stays installed; its completion waits for the next pong, which fp_OnPong
		// passes to it, or for the close, which fails it.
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
	// Only mc_Handler_Failed returns false to the channel.
	return Return != mc_Handler_Failed;
}

void CKXC_ServerConnection::fp_OnPong()
{
	mp_KeepAlive.f_OnPong();
	if (mp_fDeferredCompletion.f_IsEmpty())
		return;
	// Moved out and cleared before the call, so a completion that defers a new stage is not wiped.
	FCompletion fDeferred = std::move(mp_fDeferredCompletion);
	mp_fDeferredCompletion.f_Clear();
	mp_HandshakeTimer.f_Disarm();
	fDeferred(*this, mp_DeferredResult, mp_DeferredStatus);
}

// Closing

void CKXC_ServerConnection::f_Disconnect()
{
	if (mp_bProcessing)
	{
		// Inside a pass the close is deferred: the flag makes f_Process call fp_CloseWithEvent,
		// which runs this callback after closing.
		mp_fDisconnected = [](CKXC_ServerConnection &_Connection, bool) { _Connection.fp_Close(); };
		mp_bDisconnectRequested.store(1, std::memory_order_release);
		mp_pWakeUpEvent->f_Signal();
		return;
	}
	// Outside a pass the connection closes at once, and neither the handler nor a deferred
	// completion is told.
	fp_Close();
}

void CKXC_ServerConnection::fp_CloseWithEvent(std::uint32_t _Reason, std::uint16_t _Event)
{
	// Zero means no particular event, so one is derived from the reason; for example
	// mc_Close_TimedOut (5) gives event 95, and the deferred completion then gets status 5.
	if (_Event == 0)
		_Event = fs_EventFromCloseReason(_Reason);
	bool bCompletionCalled = false;
	if (!mp_fHandler.f_IsEmpty())
		fp_CallHandlerWithEvent(_Event, bCompletionCalled);
	// A stage done but waiting for a ping reply has handed its completion to the connection: tell it how it ended.
	if (!mp_fDeferredCompletion.f_IsEmpty())
	{
		FCompletion fDeferred = std::move(mp_fDeferredCompletion);
		mp_fDeferredCompletion.f_Clear();
		bCompletionCalled = true;
		fDeferred(*this, mc_Result_Failed, fs_StatusFromEvent(_Event));
	}
	// Taken out before fp_Close so that it still runs, and the caller learns whether any
	// completion was already told.
	FDisconnected fDisconnected = std::move(mp_fDisconnected);
	mp_fDisconnected.f_Clear();
	mp_State = mc_State_Idle;
	fp_Close();
	if (!fDisconnected.f_IsEmpty())
		fDisconnected(*this, bCompletionCalled);
}

void CKXC_ServerConnection::fp_Close()
{
	// Releasing the channel closes the socket; the stage state goes with it and the protocol
	// version returns to the client's own.
	mp_pChannel.f_Clear();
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
	mp_ProtocolVersion = EProtocolVersion_Client;
	fp_WipeChannelKey();
}

// Hand-over

NPtr::TCUniquePointer<CXRSecureSocket> CKXC_ServerConnection::f_TakeSocket()
{
	// With no channel there is no socket, and an empty pointer is returned.
	if (!mp_pChannel)
		return {};
	return mp_pChannel->f_TakeSocket();
}

void CKXC_ServerConnection::f_DetachSocket(NXRCC::CXRRijndael &o_Cipher)
{
	// Without a channel o_Cipher is left untouched.
	if (mp_pChannel)
		mp_pChannel->f_TakeCipher(o_Cipher);
}
