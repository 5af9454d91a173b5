#pragma once
// The packet layer of the SDK's server connection. Every packet carries a 6-byte header {u32 body length (payload
// plus padding), u8 enciphered flag, u8 padding length} before its payload and padding. Three modes: plain framing in
// which single packets may have their body enciphered block by block (mode 0), every packet enciphered whole,
// header included, in one chained stream per direction (mode 1), and TLS, which carries the bytes while this layer
// enciphers nothing (mode 2). Outgoing packets are queued and written as far as the non-blocking socket takes them;
// incoming ones are reassembled however the bytes arrive. Used by one thread at a time; no lock of its own.
// The object crosses to the implementation module at login: its leading marker and layout version say so.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/network/source/NetAddress.h"
#include "dravinkel/network/source/Socket.h"
#include "dravinkel/string/source/Str.h"
#include "projects/xrcc/source/XRRijndael.h"
#include "projects/xrcc/source/XRSSL.h"
#include "projects/xrcc/source/XRSecureSocketLayout.h"

#include <cstddef>
#include <cstdint>

namespace NXRCC
{
	class CXRSecureSocket
	{
	public:
		using CBytes = NDvk::NContainer::TCVector<std::uint8_t>;
		using CSocketContext = NDvk::NSys::CWindowsSocketContext;

		static constexpr std::uint32_t mc_Marker = NXRSecureSocketLayout::mc_Marker;
		static constexpr std::uint32_t mc_LayoutVersion = NXRSecureSocketLayout::mc_Version;
		static constexpr mint mc_HeaderLength = 6;
		static constexpr mint mc_TrimLength = 32768;

		static constexpr std::uint32_t mc_Mode_Plain = 0;
		static constexpr std::uint32_t mc_Mode_Rijndael = 1;
		static constexpr std::uint32_t mc_Mode_TLS = 2;

		static constexpr std::uint32_t mc_Phase_Header = 1;
		static constexpr std::uint32_t mc_Phase_Body = 2;
		static constexpr std::uint32_t mc_Phase_Failed = 3;

		/// Told what became of one queued packet. A cancellable completion switched off before its packet was taken
		/// for writing has the packet dropped instead.
		class CCompletion : public NDvk::NPtr::CSharedObject
		{
		public:
			virtual ~CCompletion() = default;
			virtual void f_Sent(mint _Size) {}
			virtual void f_Dropped() {}

			std::uint8_t m_bCancellable = 0;
			std::uint8_t m_bActive = 1;
		};
		using CCompletionHolder = NDvk::NPtr::TCSharedPointer<CCompletion>;

		/// Two work buffers: enciphering scratch and deciphered output.
		struct CWorkBuffers
		{
			CBytes m_Scratch;
			CBytes m_Decipher;
		};

		/// One received packet: the payload (deciphered for enciphered packets), its length, and for enciphered
		/// packets the still enciphered payload in the receive buffer (null for plain ones). Valid until the next read.
		struct CPacket
		{
			std::uint8_t const *m_pData = nullptr;
			mint m_Length = 0;
			std::uint8_t const *m_pRaw = nullptr;
		};

		/// _pWorkBuffers: buffers the creator keeps (null: the socket owns its own). _MaxBodyLength: a body length at
		/// or above it fails the read; 0 or less for no limit.
		CXRSecureSocket(CWorkBuffers *_pWorkBuffers, std::int64_t _MaxBodyLength);
		/// Drops every queued packet (their completions are told), frees the buffers and closes the socket.
		~CXRSecureSocket();
		CXRSecureSocket(CXRSecureSocket const &) = delete;
		CXRSecureSocket &operator=(CXRSecureSocket const &) = delete;

		/// Starts a non-blocking connect through the socket context (null: the process's); _fReport runs on the
		/// context's thread with each report. Keeps a copy of the address. 1 when started; 0 when the socket layer
		/// refused (its message becomes the error text).
		int f_Connect(NDvk::NNet::CNetAddress const &_Address, NDvk::NNet::CSocket::FReport _fReport, CSocketContext *_pContext = nullptr);

		/// Frames and queues a packet, then writes what the socket takes. Mode 1 enciphers every packet, mode 2 none.
		/// 0 when enciphering is needed and no cipher is set ("No Rijndael") or writing failed; else 1.
		int f_SendPacket(void const *_pData, mint _Length, bool _bEncipher, CCompletionHolder _pCompletion = CCompletionHolder());
		/// Writes queued packets until the socket would block (o_bWouldBlock set then). 0 on a cipher failure.
		int fp_WritePackets(bool &o_bWouldBlock);
		/// 1 with one complete packet in o_Packet; 0 when none is complete yet, or on failure (error text set, phase 3).
		int fp_ReadPackets(CPacket &o_Packet);

		/// Sets the cipher (not owned; null removes it) and marks the switch-over.
		void f_SetCipher(CXRRijndael *_pCipher);
		CXRRijndael *f_GetCipher() const noexcept
		{
			return mp_pCipher;
		}
		/// Sets the TLS connection (not owned; null detaches it) and gives it this socket's handle when it reads
		/// from no socket yet.
		void f_SetTLSConnection(CXRSSL::CConnection *_pConnection);
		CXRSSL::CConnection *f_GetTLSConnection() const noexcept
		{
			return mp_pTLS;
		}
		void f_SetMode(std::uint32_t _Mode) noexcept
		{
			mp_Mode = _Mode;
		}
		std::uint32_t f_GetMode() const noexcept
		{
			return mp_Mode;
		}
		void f_SetBlockLength(mint _Length) noexcept
		{
			mp_BlockLength = _Length;
		}
		mint f_GetBlockLength() const noexcept
		{
			return mp_BlockLength;
		}
		/// Loopback: packets are queued unframed and read back from the queue; nothing touches a socket.
		void f_SetLoopback(bool _bLoopback) noexcept
		{
			mp_bLoopback = _bLoopback;
		}
		std::uint32_t f_GetPhase() const noexcept
		{
			return mp_Phase;
		}
		NDvk::NStr::CStr const &f_GetErrorText() const noexcept
		{
			return mp_ErrorText;
		}
		NDvk::NNet::CSocket &f_GetSocket() noexcept
		{
			return mp_Socket;
		}
		/// The report flags since the last call (cleared but for bit 31); 0 without a socket.
		std::uint32_t f_TakeReportFlags();
		/// Cuts the receive buffer and owned work buffers back to 32768 bytes when they have grown beyond.
		void f_TrimBuffers();

		/// Hands the socket to the owner that receives this object: it stays open when the record is released.
		umint f_GiveUpSocket();

	private:
		struct CQueuedPacket
		{
			CBytes m_Buffer;
			mint m_Sent = 0;
			CCompletionHolder m_pCompletion;
			bool m_bCounted = false;
			bool m_bEnciphered = false; // to be enciphered
			bool m_bEncipherDone = false;
		};

		bool fp_Encipher(CQueuedPacket &_Packet);
		mint fp_ReadRaw(void *_pBuffer, mint _Size);
		mint fp_WriteRaw(void const *_pData, mint _Size);
		int fp_Fail(NDvk::NStr::CStr const &_Error);
		bool fp_CheckHeader();
		bool fp_CompletePacket(CPacket &o_Packet);
		void fp_FinishPacket(CQueuedPacket &_Packet);
		static void fsp_TrimVector(CBytes &_Vector);

		// The fields in the order the implementation module reads them at login (pinned below): marker and layout
		// version, statistics, ..., the switch-over fields 15th and the give-up operation last.
		std::uint32_t mp_Marker = mc_Marker;
		std::uint32_t mp_LayoutVersion = mc_LayoutVersion;

	public:
		// Statistics.
		std::int64_t m_nQueuedPackets = 0;
		std::int64_t m_nQueuedBytes = 0;
		std::int64_t m_nReceivedBytes = 0;
		std::int64_t m_nReceivedPackets = 0;
		std::int64_t m_nSentBytes = 0;
		std::int64_t m_nSentPackets = 0;

	private:
		CXRRijndael *mp_pCipher = nullptr;
		CBytes mp_ReceiveBuffer;
		CWorkBuffers mp_OwnBuffers;
		CWorkBuffers *mp_pWorkBuffers;
		NDvk::NNet::CNetAddress mp_Address;
		NDvk::NNet::CSocket mp_Socket;
		NDvk::NStr::CStr mp_ErrorText;
		NDvk::NContainer::TCVector<CQueuedPacket> mp_Queue; // first in, first out from mp_QueueHead
		mint mp_QueueHead = 0;
		std::uint32_t mp_Phase = mc_Phase_Header;
		mint mp_nReceived = 0;     // bytes of the current packet in the receive buffer
		mint mp_BodyLength = 0;    // L of the current packet
		mint mp_PaddingLength = 0; // -1 for a plain packet
		std::int64_t mp_MaxBodyLength;
		mint mp_BlockLength = 16;
		bool mp_bLoopback = false;
		CXRSSL::CConnection *mp_pTLS = nullptr;
		std::uint32_t mp_Mode = mc_Mode_Plain;

	public:
		// Set to 1 with the stage 0 when a cipher is given; the write sets the stage 1 and a completed read 2 and
		// clears the flag. Read by the implementation module only.
		std::uint32_t m_bSwitchOver = 0;
		std::int64_t m_SwitchOverStage = 0;

	private:
		umint (*mp_fGiveUp)(CSocketContext::CSocketRecord *_pRecord);

		friend struct CXRSecureSocketLayoutCheck;
	};
}

namespace NXRCC
{
	// The layout the implementation module reads (a module of another origin knows only these offsets).
	struct CXRSecureSocketLayoutCheck
	{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
		static_assert(offsetof(CXRSecureSocket, mp_Marker) == NXRSecureSocketLayout::mc_OffsetMarker);
		static_assert(offsetof(CXRSecureSocket, mp_LayoutVersion) == NXRSecureSocketLayout::mc_OffsetVersion);
		static_assert(offsetof(CXRSecureSocket, m_nQueuedPackets) == NXRSecureSocketLayout::mc_OffsetStatistics);
		static_assert(offsetof(CXRSecureSocket, m_nSentPackets) == NXRSecureSocketLayout::mc_OffsetStatistics + 40);
		static_assert(offsetof(CXRSecureSocket, mp_pCipher) == NXRSecureSocketLayout::mc_OffsetCipher);
		static_assert(offsetof(CXRSecureSocket, m_bSwitchOver) == NXRSecureSocketLayout::mc_OffsetSwitchOver);
		static_assert(offsetof(CXRSecureSocket, m_SwitchOverStage) == NXRSecureSocketLayout::mc_OffsetSwitchOverStage);
		static_assert(offsetof(CXRSecureSocket, mp_fGiveUp) == NXRSecureSocketLayout::mc_OffsetGiveUp);
#pragma GCC diagnostic pop
	};
}
