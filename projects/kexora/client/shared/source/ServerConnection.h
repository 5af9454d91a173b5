#pragma once
// The client end of a session's connection to the server, up to the moment the connected socket goes to the
// implementation module. The protocol before login is a chain of stages: each sends one request, installs a packet
// handler for the answers and arms the 20 s handshake timer; the handler ends the stage by handing back the stage's
// completion with a result (1 success, 2 failure) and a status. Everything runs on the owning session's worker
// thread, which calls f_Process on every wake-up; the socket layer only sets event bits and signals the wake-up event.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/function/source/Function.h"
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/stream/source/BinaryStream.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/thread/source/EventAggregate.h"
#include "dravinkel/time/source/Clock.h"
#include "projects/kexora/client/shared/source/ConnectionProtocol.h"
#include "projects/kexora/client/shared/source/ServerConnectionChannel.h"
#include "projects/kexora/client/shared/source/ServerConnectionTimeout.h"
#include "projects/kexora/client/shared/source/SyncManifest.h"
#include "projects/xrcc/source/XRRijndael.h"
#include "projects/xrcc/source/XRSSL.h"
#include "projects/xrcc/source/XRSecureSocket.h"

#include <atomic>
#include <cstdint>

class CKXC_ServerConnection
{
public:
	// The protocol's names, also as members: CKXC_ServerConnection::EStatus_Success, mc_Result_Failed, ...
	using enum NKXC_Protocol::EStatus;
	using enum NKXC_Protocol::EResult;
	using enum NKXC_Protocol::EEvent;
	using enum NKXC_Protocol::EHandlerReturn;
	using enum NKXC_Protocol::ECloseReason;
	using enum NKXC_Protocol::EState;
	using EStatus = NKXC_Protocol::EStatus;
	using CTimeout = CKXC_ConnectionTimeout;
	using CPacketChannel = CKXC_PacketChannel;

	/// The name the client gives itself; servers of old protocols get the old one.
	static constexpr char const *mc_ClientName = "QVTSdkImp";
	static constexpr char const *mc_OldClientName = "QVTClient";
	static constexpr std::uint32_t mc_ClientIdentity = 0x00091009;
	static constexpr std::uint32_t mc_DatabaseProtocol = 9104;
	static constexpr std::int64_t mc_MaxBodyLength = 0x2000000;
	static constexpr double mc_StageTimeout = 20.0;
	/// Settings option that lets the channel fall back to the Rijndael cipher after the TLS handshake.
	static constexpr std::uint32_t mc_SettingsOption_AllowRijndael = 0x40;

	using FCompletion = NDvk::NFunction::TCFunction<void(CKXC_ServerConnection &_Connection, std::uint32_t _Result, std::uint32_t _Status)>;
	/// Receives a requested file: kind 3 a piece with more to follow, 1 the last piece, 2 the request failed.
	using FPieceHandler = NDvk::NFunction::TCFunction<void(CKXC_ServerConnection &_Connection, std::uint32_t _Kind, std::uint32_t _Status,
		std::uint32_t _Length, std::uint8_t const *_pData)>;
	using FHandler = NDvk::NFunction::TCFunction<std::uint32_t(std::uint16_t _Id, NDvk::NStream::CBinaryStreamDefault &_Stream,
		FCompletion &o_Completion, std::uint32_t &o_Result, std::uint32_t &o_Status)>;
	using FDisconnected = NDvk::NFunction::TCFunction<void(CKXC_ServerConnection &_Connection, bool _bCompletionCalled)>;

	/// The server's version answer.
	struct CServerAnswer
	{
		std::uint32_t m_Version = 0;
		std::uint8_t m_Digest[16] = {};
		NDvk::NStr::CStr m_ServerName;
		std::uint32_t m_SecurityOptions = 0;
	};

	/// _pClock: the clock of the timers and of the server-clock check (null: the process's).
	CKXC_ServerConnection(NDvk::NStr::CStr const &_DebugSuffix, NDvk::NStr::CStr const &_SdkFolderWord,
		NDvk::NThread::CEventAutoResetAggregate &_WakeUpEvent, CXRSSL::CSettings const &_Settings, NDvk::NTime::CClock *_pClock = nullptr);
	/// Closes quietly (no stage is told) and wipes the channel key.
	~CKXC_ServerConnection();
	CKXC_ServerConnection(CKXC_ServerConnection const &) = delete;
	CKXC_ServerConnection &operator=(CKXC_ServerConnection const &) = delete;

	/// Connects (waiting for the TCP connect) and starts the version stage; a failed connect calls the completion
	/// with (2, 3) at once. _pSocketContext: null for the process's.
	void f_Connect(NDvk::NStr::CStr const &_Host, std::uint16_t _Port, FCompletion _fCompletion,
		NDvk::NSys::CWindowsSocketContext *_pSocketContext = nullptr);
	/// One pass of work: pings, packets, the secure channel's handshake and the timers.
	void f_Process();
	/// Closes at once, or from inside f_Process at the end of the current pass.
	void f_Disconnect();
	/// For work that runs long inside a handler or completion: sends the keep-alive ping when one is due. A failed
	/// socket is not reported here but by the next f_Process (status 4). Never throws.
	void f_KeepAlive();

	/// Asks for the manifest of the server version's files (state 2, then 5).
	void f_RequestSyncManifest(FCompletion _fCompletion);
	/// Asks for one manifest file; its pieces reach _fPieceHandler (state 3, back to 5 after the last piece).
	void f_RequestFile(CKXC_SyncManifest::CSyncItem const &_Item, FPieceHandler _fPieceHandler);
	/// Selects the database (state 6, then 7 or 5); checks the server's clock first.
	void f_SelectDatabase(NDvk::NStr::CStr const &_DatabaseName, FCompletion _fCompletion);
	/// Takes the socket out of the packet channel for the implementation module, without its cipher reference.
	NDvk::NPtr::TCUniquePointer<NXRCC::CXRSecureSocket> f_TakeSocket();
	/// Moves the channel's keyed cipher into o_Cipher and leaves the channel's cipher empty.
	void f_DetachSocket(NXRCC::CXRRijndael &o_Cipher);

	std::uint32_t f_GetState() const noexcept
	{
		return mp_State;
	}
	std::uint32_t f_GetNegotiatedVersion() const noexcept
	{
		return mp_ProtocolVersion;
	}
	std::uint32_t f_GetClientKind() const noexcept
	{
		return mp_ClientKind;
	}
	CServerAnswer const &f_GetServerAnswer() const noexcept
	{
		return mp_ServerAnswer;
	}
	CKXC_SyncManifest const &f_GetSyncManifest() const noexcept
	{
		return mp_SyncManifest;
	}
	CXRSSL::CSettings const &f_GetSettings() const noexcept
	{
		return mp_Settings;
	}
	CXRSSL::CErrorRecord const &f_GetCertificateInformation() const noexcept
	{
		return mp_CertificateInformation;
	}
	/// Whether the TLS library refused the handshake of the secure channel (not a socket failure), as the TLS
	/// connection recorded it before it went.
	bool f_WasChannelRefused() const noexcept
	{
		return mp_bChannelRefused != 0;
	}
	NDvk::NStr::CStr const &f_GetHost() const noexcept
	{
		return mp_Host;
	}
	std::uint16_t f_GetPort() const noexcept
	{
		return mp_Port;
	}
	/// What failed the channel last (a socket error, a packet that could not be read); empty when nothing did.
	NDvk::NStr::CStr const &f_GetLastErrorText() const noexcept
	{
		return mp_LastErrorText;
	}
	bool f_IsPingingEnabled() const noexcept
	{
		return mp_KeepAlive.m_bPingingEnabled != 0;
	}
	/// The channel key of the secure channel (zero when none was set up).
	std::uint8_t const *f_GetChannelKey() const noexcept
	{
		return mp_ChannelKey;
	}
	CPacketChannel *f_GetPacketChannel() const noexcept
	{
		return mp_pChannel.f_Get();
	}

	/// The status a stage reports for an event number (or an id it does not expect).
	static std::uint32_t fs_StatusFromEvent(std::uint16_t _Event);
	/// The event a stage's handler receives when the connection ends for _Reason.
	static std::uint16_t fs_EventFromCloseReason(std::uint32_t _Reason);
	/// The close reason for a failure the packet channel answered.
	static std::uint32_t fs_CloseReasonFromAnswer(CPacketChannel::EAnswer _Answer);

	/// What a server protocol version makes of the client in the negotiation.
	struct CVersionRule
	{
		std::uint32_t m_NegotiatedVersion;
		bool m_bOldClientName;
		bool m_bPinging;
		/// The settings must have mc_SettingsOption_AllowRijndael.
		bool m_bNeedsRijndaelOption;
		/// The settings' protocol field becomes this; mc_KeepSettingsProtocol: they stay.
		std::uint32_t m_SettingsProtocol;
	};
	static constexpr std::uint32_t mc_KeepSettingsProtocol = ~std::uint32_t(0);
	static CVersionRule fs_VersionRule(std::uint32_t _ServerVersion);
	/// Whether a negotiated version sets up the secure channel after the version answer.
	static bool fs_HasSecureChannel(std::uint32_t _NegotiatedVersion);
	/// Whether the secure channel stays on TLS after the handshake (else it switches to Rijndael).
	static bool fs_StaysOnTLS(std::uint32_t _ServerVersion);

	/// Server time minus local time, the seconds saturating at the int64 bounds, the fraction in 2^-64 s.
	struct CClockOffset
	{
		std::int64_t m_Seconds;
		std::uint64_t m_Fraction;
	};
	static constexpr std::int64_t mc_MaxClockOffset = 172800;
	static CClockOffset fs_ClockOffset(std::int64_t _ServerSeconds, std::int64_t _LocalSeconds, std::uint64_t _LocalFraction);
	/// Whether the offset is within mc_MaxClockOffset either way.
	static bool fs_IsClockOffsetAllowed(CClockOffset const &_Offset);

private:
	std::uint32_t fp_WaitForConnect(NXRCC::CXRSecureSocket &_Socket, NDvk::NStr::CStr const &_Host, std::uint16_t _Port,
		NDvk::NSys::CWindowsSocketContext *_pSocketContext, NDvk::NStr::CStr &o_ErrorText);
	bool fp_DispatchPacket(std::uint8_t const *_pData, mint _Length);
	void fp_OnPong();
	CPacketChannel::EAnswer fp_OnSecureChannelEstablished();
	void fp_CallHandlerWithEvent(std::uint16_t _Event, bool &o_bCompletionCalled);
	/// Tells the stage (event from the reason unless given) and a deferred completion, closes, then runs the
	/// disconnected callback.
	void fp_CloseWithEvent(std::uint32_t _Reason, std::uint16_t _Event = 0);
	void fp_PingIfDue();
	void fp_Close();
	void fp_SetSettings(CXRSSL::CSettings const &_Settings);
	void fp_InstallHandler(FHandler &&_fHandler);
	bool fp_Send(std::uint16_t _Id, bool _bEncipher, NDvk::NFunction::TCFunction<void(NDvk::NStream::CBinaryStreamDefault &_Stream)> const &_fFields = {});
	void fp_WipeChannelKey() noexcept;

	std::uint32_t fp_HandleVersionPacket(FCompletion &_fStage, std::uint16_t _Id, NDvk::NStream::CBinaryStreamDefault &_Stream,
		FCompletion &o_Completion, std::uint32_t &o_Result, std::uint32_t &o_Status);
	std::uint32_t fp_OnProtocolVersion(FCompletion &_fStage, NDvk::NStream::CBinaryStreamDefault &_Stream, FCompletion &o_Completion,
		std::uint32_t &o_Result, std::uint32_t &o_Status);
	void fp_ReadServerAnswer(NDvk::NStream::CBinaryStreamDefault &_Stream);
	void fp_StartSecureChannel();
	void fp_OnHandshakeResult(std::uint32_t _Result, CXRSSL::CErrorRecord const &_Record);
	std::uint32_t fp_ReadSyncManifest(FCompletion &_fStage, std::uint16_t _Id, NDvk::NStream::CBinaryStreamDefault &_Stream,
		FCompletion &o_Completion, std::uint32_t &o_Result, std::uint32_t &o_Status);
	std::uint32_t fp_OnFileData(FPieceHandler &_fPieces, std::uint16_t _Id, NDvk::NStream::CBinaryStreamDefault &_Stream,
		FCompletion &o_Completion, std::uint32_t &o_Result, std::uint32_t &o_Status);
	std::uint32_t fp_OnDatabaseProtocol(FCompletion &_fStage, NDvk::NStr::CStr const &_Name, std::uint16_t _Id,
		NDvk::NStream::CBinaryStreamDefault &_Stream, FCompletion &o_Completion, std::uint32_t &o_Result, std::uint32_t &o_Status);

	NDvk::NTime::CClock *mp_pClock;
	std::uint32_t mp_ProtocolVersion = NKXC_Protocol::EProtocolVersion_Client;
	std::uint32_t mp_ServerDatabaseProtocol = 0;
	std::uint32_t mp_ServerProtocolVersion = 0;
	CTimeout mp_KeepAlive;
	NDvk::NStr::CStr mp_ClientName;
	NDvk::NStr::CStr mp_DebugSuffix;
	NDvk::NStr::CStr mp_SdkFolderWord;
	std::uint32_t mp_ClientKind = 1;
	NDvk::NThread::CEventAutoResetAggregate *mp_pWakeUpEvent;
	std::uint32_t mp_State = mc_State_Idle;
	NDvk::NPtr::TCUniquePointer<CPacketChannel> mp_pChannel;
	FHandler mp_fHandler;
	CTimeout mp_HandshakeTimer;
	std::uint32_t mp_RequestedFileIndex = 0;
	// The requested file's announced size and the bytes its pieces brought so far: a server may not send more.
	std::uint64_t mp_RequestedFileSize = 0;
	std::uint64_t mp_RequestedFileReceived = 0;
	NDvk::NContainer::TCVector<std::uint8_t> mp_ReceiveBuffer;
	FCompletion mp_fDeferredCompletion;
	std::uint32_t mp_DeferredResult = 0;
	std::uint32_t mp_DeferredStatus = 0;
	NDvk::NStr::CStr mp_Host;
	std::uint16_t mp_Port = 0;
	CServerAnswer mp_ServerAnswer;
	CKXC_SyncManifest mp_SyncManifest;
	std::uint32_t mp_bProcessing = 0;
	std::atomic<std::uint32_t> mp_bDisconnectRequested{0};
	FDisconnected mp_fDisconnected;
	std::uint8_t mp_ChannelKey[32] = {};
	CXRSSL::CSettings mp_Settings;
	CXRSSL::CErrorRecord mp_CertificateInformation;
	std::uint32_t mp_bChannelRefused = 0;
	NDvk::NStr::CStr mp_LastErrorText;
};
