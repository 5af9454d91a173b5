#pragma once
// The numbers of the server protocol before login, named once for the client and for the test server: packet ids,
// the protocol versions that change the exchange, stage statuses and results, handler returns, the event numbers a
// handler receives in place of a packet id, close reasons and connection states.
#include <cstdint>

namespace NKXC_Protocol
{
	// Packet ids (the first two bytes of every packet body).
	enum EPacket : std::uint16_t
	{
		EPacket_ClientVersion = 2,
		EPacket_ServerVersion = 3,
		EPacket_ManifestRequest = 4,
		EPacket_Manifest = 5,
		EPacket_SelectDatabase = 10,
		EPacket_DatabaseAnswer = 11,
		EPacket_Hello = 14,
		EPacket_ProtocolVersion = 15,
		EPacket_FileRequest = 64,
		EPacket_FileData = 65,
		EPacket_Ping = 89,
		EPacket_Pong = 90,
		EPacket_DatabaseProtocol = 93,
		EPacket_ServerTime = 94,
		EPacket_PlatformRefused = 99,
	};

	// Protocol versions: the client's own, and the bounds of the server versions that change the exchange.
	enum EProtocolVersion : std::uint32_t
	{
		EProtocolVersion_Old = 260,
		// Negotiated versions up to this one offer no secure channel.
		EProtocolVersion_LastWithoutSecureChannel = 261,
		EProtocolVersion_Client = 265,
		// Servers from this version on keep the secure channel on TLS; older ones switch to Rijndael.
		EProtocolVersion_FirstTLSServer = 273,
	};

	// Statuses a stage reports.
	enum EStatus : std::uint32_t
	{
		EStatus_Success = 0,
		EStatus_LocalDisconnect = 1,
		EStatus_UnexpectedPacket = 2, // also a packet the stage cannot read
		EStatus_ConnectFailed = 3,
		EStatus_SocketClosed = 4,
		EStatus_TimedOut = 5,
		EStatus_NoFiles = 6,
		EStatus_DatabaseRefused = 7,
		EStatus_DatabaseMissing = 8,
		EStatus_DatabaseOffline = 9,
		EStatus_SecureChannelFailed = 10,
		EStatus_NoSecureChannel = 11,
		EStatus_ClockOffset = 12,
		// No stage reports it; a session still maps it like status 14.
		EStatus_VersionRefused = 13,
		EStatus_DatabaseRefused4 = 14,
		EStatus_PlatformRefused = 15,
		EStatus_RijndaelNotAllowed = 16,
	};

	// Results of a stage; a file request also delivers its pieces.
	enum EResult : std::uint32_t
	{
		mc_Result_Success = 1,
		mc_Result_Failed = 2,
		mc_Result_FilePiece = 3,
	};

	// Event numbers a handler receives in place of a packet id.
	enum EEvent : std::uint16_t
	{
		mc_Event_SocketClosed = 1,
		mc_Event_TimedOut = 95,
		mc_Event_LocalDisconnect = 96,
		mc_Event_SecureChannelFailed = 97,
		mc_Event_SecureChannelEstablished = 98,
		// A packet the stage could not read (cut short, or a field beyond what the packet holds).
		mc_Event_MalformedPacket = 0xFFFF,
	};

	// What a packet handler returns.
	enum EHandlerReturn : std::uint32_t
	{
		mc_Handler_Continue = 1,
		mc_Handler_Done = 2,
		mc_Handler_Failed = 3,
		mc_Handler_DoneAfterPong = 4,
	};

	// Why the connection ended.
	enum ECloseReason : std::uint32_t
	{
		mc_Close_None = 0,
		mc_Close_Local = 1,
		mc_Close_SocketFailed = 2,
		mc_Close_SocketClosed = 4,
		mc_Close_TimedOut = 5,
		mc_Close_SecureChannelFailed = 10,
	};

	// States of the connection.
	enum EState : std::uint32_t
	{
		mc_State_Idle = 0,
		mc_State_Negotiating = 1,
		mc_State_ManifestRequested = 2,
		mc_State_FileRequested = 3,
		mc_State_Ready = 5,
		mc_State_DatabaseRequested = 6,
		mc_State_DatabaseSelected = 7,
	};

	// Codes of the database answer.
	enum EDatabaseAnswer : std::uint32_t
	{
		EDatabaseAnswer_Accepted = 0,
		EDatabaseAnswer_Refused = 1,
		EDatabaseAnswer_Missing = 2,
		EDatabaseAnswer_Offline = 3,
		EDatabaseAnswer_Refused4 = 4,
	};
}
