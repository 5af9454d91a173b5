#pragma once
// Where the implementation module finds the fields of the secure-socket object it receives at login. Plain
// numbers, so that a module built without the framework can read the object; the socket pins its layout to them.
#include <cstddef>
#include <cstdint>

namespace NXRSecureSocketLayout
{
	constexpr std::uint32_t mc_Marker = 0x43265d44;
	constexpr std::uint32_t mc_Version = 3;

	constexpr std::size_t mc_OffsetMarker = 0;            // u32
	constexpr std::size_t mc_OffsetVersion = 4;           // u32
	constexpr std::size_t mc_OffsetStatistics = 8;        // six i64: queued packets, queued bytes, received bytes,
	                                                      // received packets, sent bytes, sent packets
	constexpr std::size_t mc_OffsetCipher = 56;           // pointer
	constexpr std::size_t mc_OffsetSwitchOver = 212;      // u32 flag
	constexpr std::size_t mc_OffsetSwitchOverStage = 216; // i64 stage
	constexpr std::size_t mc_OffsetGiveUp = 224;          // the give-up operation's address
}
