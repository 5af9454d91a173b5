#pragma once
// A buffered, non-blocking channel over one framework socket for a client that runs its own event loop: outgoing
// data is queued and sent as far as the socket takes it, received data is handed out as complete lines (line mode)
// or complete length-prefixed packets (packet mode). With a TLS connection attached every byte goes through it.
// Socket failures never leave as exceptions: their message is kept as the last error text.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/network/source/Socket.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/thread/source/EventAggregate.h"
#include "projects/xrcc/source/XRSSL.h"

#include <cstdint>

class CXRSocketConnection
{
public:
	using CBytes = NDvk::NContainer::TCVector<std::uint8_t>;

	static constexpr mint mc_CapacityStep = 0x10000;
	static constexpr mint mc_ReadRoom = 4096;
	static constexpr mint mc_MaxPacketLength = 0x10000000; // 256 MiB: a larger prefix is refused

	CXRSocketConnection() = default;
	/// Empties the send queue and releases the socket through the socket context.
	~CXRSocketConnection();
	CXRSocketConnection(CXRSocketConnection const &) = delete;
	CXRSocketConnection &operator=(CXRSocketConnection const &) = delete;

	/// Resolves the host synchronously and connects; _Event is signalled on every socket report. 1 on success, 0 when
	/// resolving or connecting failed (the message becomes the last error text).
	int f_Connect(NDvk::NStr::CStr const &_Host, std::uint32_t _Port, NDvk::NThread::CEventAutoResetAggregate &_Event);
	/// The same, without waiting for the connect: the socket's report flags get 8 once connected or 0x10 when the
	/// connect failed. 1 when the connect was started.
	int f_StartConnect(NDvk::NStr::CStr const &_Host, std::uint32_t _Port, NDvk::NThread::CEventAutoResetAggregate &_Event);
	/// The same to an address resolved already (its port is replaced by _Port).
	int f_StartConnect(NDvk::NNet::CNetAddress _Address, std::uint32_t _Port, NDvk::NThread::CEventAutoResetAggregate &_Event);
	/// Queues the data (line mode as is, packet mode behind a 4-byte length) and flushes; the flush's result. The
	/// queue's copy of _bSecret data is wiped as soon as it is sent, and when it is dropped unsent.
	int f_Send(void const *_pData, mint _Length, bool _bSecret = false);
	/// The bytes of the queue's entry _Index, sent or not, while the queue holds it (it empties once all is sent).
	CBytes const &f_GetQueued(mint _Index) const;
	/// Sends queued data; 0 only when the TLS connection has failed. o_bPartial is set when the socket took less than
	/// offered (the next writable report continues).
	int f_Flush(bool &o_bPartial);
	/// 1 with one complete line (without its CR LF, NUL-terminated) or packet; 0 when none is complete yet. The pointer
	/// is valid until the next call.
	int f_ReceiveLine(std::uint8_t const *&o_pData, mint &o_Length);

	CBytes m_ReceiveBuffer;
	CXRSSL::CConnection *m_pTLS = nullptr; // not owned; attached after the TCP connect
	mint m_nBuffered = 0;
	mint m_ScanPosition = 0;
	mint m_RestStart = 0;
	mint m_RestLength = 0;
	std::uint8_t m_PacketPrefix[4] = {};
	NDvk::NNet::CSocket m_Socket;
	NDvk::NStr::CStr m_LastError;
	mint m_Capacity = mc_CapacityStep;
	std::uint32_t m_bLineMode = 1;
	mint m_TotalReceived = 0;
	mint m_TotalSent = 0;

private:
	struct CSendEntry
	{
		CBytes m_Bytes;
		mint m_Position = 0;
		mint m_PayloadLength = 0;
		bool m_bSecret = false;
	};

	int fp_Connect(NDvk::NStr::CStr const &_Host, std::uint32_t _Port, NDvk::NThread::CEventAutoResetAggregate &_Event, bool _bWait);
	int fp_Connect(NDvk::NNet::CNetAddress &_Address, std::uint32_t _Port, NDvk::NThread::CEventAutoResetAggregate &_Event, bool _bWait);
	static void fsp_WipeSecret(CSendEntry &_Entry);
	mint fp_Read(void *_pBuffer, mint _Size, bool &o_bFailed);
	int fp_ReceiveLine(std::uint8_t const *&o_pData, mint &o_Length);
	int fp_ReceivePacket(std::uint8_t const *&o_pData, mint &o_Length);

	NDvk::NContainer::TCVector<CSendEntry> mp_SendQueue;
	mint mp_SendHead = 0;
	std::uint32_t mp_bRestPending = 0; // a line was handed out: its rest moves to the front on the next call
	std::uint32_t mp_bSkipLF = 0;      // the last line ended at a CR: a following LF belongs to it
};
