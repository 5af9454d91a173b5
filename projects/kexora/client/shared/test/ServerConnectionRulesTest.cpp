// The server connection's pure rules: version negotiation, the server-clock check and the maps between channel
// answers, close reasons, events and statuses.
#include "projects/kexora/client/shared/source/ServerConnection.h"

#include <gtest/gtest.h>

#include <limits>

using CConnection = CKXC_ServerConnection;

// Each row pairs a server's announced version with every rule derived from it, and the boundaries
// sit at 263, 265 and 273. Below 263, including 0 and 262, the connection negotiates 260 with the
// old client name. At 263 and 264 it negotiates 261 and pings. From 265 it negotiates 265 with a
// secure channel; 265 to 272 need the Rijndael option and set settings protocol 0, while from 273
// the settings protocol is 1 and the connection stays on TLS.
TEST(ServerConnectionRules, VersionRuleByServerVersion)
{
	struct CCase
	{
		std::uint32_t m_ServerVersion;
		std::uint32_t m_Negotiated;
		bool m_bOldClientName;
		bool m_bPinging;
		bool m_bNeedsRijndaelOption;
		std::uint32_t m_SettingsProtocol;
		bool m_bSecureChannel;
		bool m_bStaysOnTLS;
	};
	// Rows below 265 expect this constant rather than a settings protocol of 0 or 1.
	constexpr std::uint32_t c_Keep = CConnection::mc_KeepSettingsProtocol;
	CCase const Cases[] = {
		{0, 260, true, false, false, c_Keep, false, false},
		{262, 260, true, false, false, c_Keep, false, false},
		{263, 261, false, true, false, c_Keep, false, false},
		{264, 261, false, true, false, c_Keep, false, false},
		{265, 265, false, false, true, 0, true, false},
		{268, 265, false, false, true, 0, true, false},
		{272, 265, false, false, true, 0, true, false},
		{273, 265, false, false, false, 1, true, true},
		{274, 265, false, false, false, 1, true, true},
		{0xFFFFFFFF, 265, false, false, false, 1, true, true},
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_ServerVersion);
		CConnection::CVersionRule Rule = CConnection::fs_VersionRule(Case.m_ServerVersion);
		EXPECT_EQ(Case.m_Negotiated, Rule.m_NegotiatedVersion);
		EXPECT_EQ(Case.m_bOldClientName, Rule.m_bOldClientName);
		EXPECT_EQ(Case.m_bPinging, Rule.m_bPinging);
		EXPECT_EQ(Case.m_bNeedsRijndaelOption, Rule.m_bNeedsRijndaelOption);
		EXPECT_EQ(Case.m_SettingsProtocol, Rule.m_SettingsProtocol);
		// The secure channel is judged from the negotiated version, while staying on TLS is judged
		// from the server's announced version.
		EXPECT_EQ(Case.m_bSecureChannel, CConnection::fs_HasSecureChannel(Rule.m_NegotiatedVersion));
		EXPECT_EQ(Case.m_bStaysOnTLS, CConnection::fs_StaysOnTLS(Case.m_ServerVersion));
	}
}

// The offset is server time minus local time, as whole seconds plus an unsigned 64-bit fraction; a
// local fraction borrows one second. For example, server 1000+172800 against local 1000 with
// fraction 1 gives 172799 s and fraction 2^64-1. The allowed range is 172800 s each way with the
// fraction counted: 172800 s behind with a local half second becomes -172801 plus a half and is
// refused.
TEST(ServerConnectionRules, ClockOffsetSaturatesBorrowsAndIsBoundedBothWays)
{
	constexpr std::int64_t c_Min = std::numeric_limits<std::int64_t>::min();
	constexpr std::int64_t c_Max = std::numeric_limits<std::int64_t>::max();
	constexpr std::uint64_t c_Half = std::uint64_t(1) << 63;
	struct CCase
	{
		char const *m_pName;
		std::int64_t m_Server;
		std::int64_t m_LocalSeconds;
		std::uint64_t m_LocalFraction;
		std::int64_t m_Seconds;
		std::uint64_t m_Fraction;
		bool m_bAllowed;
	};
	// A difference that overflows int64 saturates to the limit. At the minimum no second is
	// borrowed, so a local fraction of 5 still wraps to 2^64-5 while the seconds stay at the
	// minimum. At the maximum a local fraction of 1 borrows, giving max-1.
	CCase const Cases[] = {
		{"same time", 5000, 5000, 0, 0, 0, true},
		{"172800 s ahead", 1000 + 172800, 1000, 0, 172800, 0, true},
		{"172801 s ahead", 1000 + 172801, 1000, 0, 172801, 0, false},
		{"172800 s behind", 1000 - 172800, 1000, 0, -172800, 0, true},
		{"172801 s behind", 1000 - 172801, 1000, 0, -172801, 0, false},
		{"172800 s behind, local half second", 1000 - 172800, 1000, c_Half, -172801, c_Half, false},
		{"172800 s ahead, local fraction", 1000 + 172800, 1000, 1, 172799, ~std::uint64_t(0), true},
		{"172801 s ahead, local fraction", 1000 + 172801, 1000, 1, 172800, ~std::uint64_t(0), false},
		{"server far below: saturates", c_Min, 1, 0, c_Min, 0, false},
		{"saturated minimum takes no borrow", c_Min, 1, 5, c_Min, 0 - std::uint64_t(5), false},
		{"server far above: saturates", c_Max, -1, 0, c_Max, 0, false},
		{"saturated maximum borrows", c_Max, -1, 1, c_Max - 1, ~std::uint64_t(0), false},
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		CConnection::CClockOffset Offset = CConnection::fs_ClockOffset(Case.m_Server, Case.m_LocalSeconds, Case.m_LocalFraction);
		EXPECT_EQ(Case.m_Seconds, Offset.m_Seconds);
		EXPECT_EQ(Case.m_Fraction, Offset.m_Fraction);
		EXPECT_EQ(Case.m_bAllowed, CConnection::fs_IsClockOffsetAllowed(Offset));
	}
}

// Each row walks one channel answer through the three maps in turn: close reason, then event, then
// status. Closed and missing sockets share a close reason. A failed socket differs from them in
// its reason but not in its event or status. A failed secure channel keeps its own value at every
// step.
TEST(ServerConnectionRules, ChannelAnswersCloseReasonsEventsAndStatuses)
{
	using CChannel = CConnection::CPacketChannel;
	struct CCase
	{
		CConnection::CPacketChannel::EAnswer m_Answer;
		std::uint32_t m_Reason;
		std::uint16_t m_Event;
		std::uint32_t m_Status;
	};
	CCase const Cases[] = {
		{CChannel::mc_Answer_Closed, CConnection::mc_Close_SocketClosed, CConnection::mc_Event_SocketClosed, CConnection::EStatus_SocketClosed},
		{CChannel::mc_Answer_NoSocket, CConnection::mc_Close_SocketClosed, CConnection::mc_Event_SocketClosed, CConnection::EStatus_SocketClosed},
		{CChannel::mc_Answer_Failed, CConnection::mc_Close_SocketFailed, CConnection::mc_Event_SocketClosed, CConnection::EStatus_SocketClosed},
		{CChannel::mc_Answer_SecureFailed, CConnection::mc_Close_SecureChannelFailed, CConnection::mc_Event_SecureChannelFailed,
			CConnection::EStatus_SecureChannelFailed},
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_Answer);
		EXPECT_EQ(Case.m_Reason, CConnection::fs_CloseReasonFromAnswer(Case.m_Answer));
		EXPECT_EQ(Case.m_Event, CConnection::fs_EventFromCloseReason(Case.m_Reason));
		EXPECT_EQ(Case.m_Status, CConnection::fs_StatusFromEvent(Case.m_Event));
	}

	// A packet the stage could not read closes as a failed socket, its event read as an unexpected packet.
	EXPECT_EQ(CConnection::mc_Close_SocketFailed, CConnection::fs_CloseReasonFromAnswer(CChannel::mc_Answer_Malformed));
	EXPECT_EQ(CConnection::EStatus_UnexpectedPacket, CConnection::fs_StatusFromEvent(CConnection::mc_Event_MalformedPacket));
	// The ends that do not come from the channel, and the events a stage does not expect.
	EXPECT_EQ(CConnection::mc_Event_LocalDisconnect, CConnection::fs_EventFromCloseReason(CConnection::mc_Close_Local));
	EXPECT_EQ(CConnection::mc_Event_TimedOut, CConnection::fs_EventFromCloseReason(CConnection::mc_Close_TimedOut));
	EXPECT_EQ(CConnection::EStatus_LocalDisconnect, CConnection::fs_StatusFromEvent(CConnection::mc_Event_LocalDisconnect));
	EXPECT_EQ(CConnection::EStatus_TimedOut, CConnection::fs_StatusFromEvent(CConnection::mc_Event_TimedOut));
	// The four ids tried here have no mapping of their own, and each one falls back to the
	// unexpected-packet status.
	for (std::uint16_t Unexpected : {0, 2, 14, 98})
		EXPECT_EQ(CConnection::EStatus_UnexpectedPacket, CConnection::fs_StatusFromEvent(Unexpected)) << Unexpected;
}
