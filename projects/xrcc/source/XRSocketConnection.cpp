/*
 * Buffers one socket connection's traffic. f_Send frames the data and appends it to a send queue.
 * In line mode the data goes raw; in packet mode it follows a 4-byte little-endian length. f_Flush
 * drains the queue from mp_SendHead onward, through m_pTLS when one is attached and through the
 * plain socket otherwise. All receiving goes through fp_Read, which counts bytes and reports
 * failure through o_bFailed, and f_ReceiveLine picks line or packet splitting from m_bLineMode.
 * The line reader keeps the unread rest of its buffer between calls, so a returned pointer lasts
 * only until the next call.
 */
#include "projects/xrcc/source/XRSocketConnection.h"

#include "dravinkel/core/source/Exception.h"

#include <cstring>

using namespace NDvk;

namespace
{
	// Zeroes the bytes in place; a zero or negative length does nothing.
	void fg_Wipe(void *_pData, mint _Length)
	{
		if (_Length <= 0)
			return;
		std::memset(_pData, 0, size_t(_Length));
		// Keeps the compiler from dropping the wipe of bytes that are freed right after it.
		asm volatile("" : : "r"(_pData) : "memory");
	}
}

// Only entries flagged secret are zeroed, and the whole entry is zeroed, so in packet mode the
// 4-byte length prefix goes too.
void CXRSocketConnection::fsp_WipeSecret(CSendEntry &_Entry)
{
	if (_Entry.m_bSecret)
		fg_Wipe(_Entry.m_Bytes.f_GetArray(), _Entry.m_Bytes.f_GetLen());
}

CXRSocketConnection::~CXRSocketConnection()
{
	// Every entry is wiped, sent or unsent; sent secrets were already zeroed by f_Flush, so they
	// are just zeroed again.
	for (CSendEntry &Entry : mp_SendQueue)
		fsp_WipeSecret(Entry);
	mp_SendQueue.f_Clear();
	m_LastError.f_Clear();
	m_Socket.f_Close();
}

int CXRSocketConnection::f_Connect(NStr::CStr const &_Host, std::uint32_t _Port, NThread::CEventAutoResetAggregate &_Event)
{
	return fp_Connect(_Host, _Port, _Event, true);
}

int CXRSocketConnection::f_StartConnect(NStr::CStr const &_Host, std::uint32_t _Port, NThread::CEventAutoResetAggregate &_Event)
{
	return fp_Connect(_Host, _Port, _Event, false);
}

int CXRSocketConnection::f_StartConnect(NNet::CNetAddress _Address, std::uint32_t _Port, NThread::CEventAutoResetAggregate &_Event)
{
	return fp_Connect(_Address, _Port, _Event, false);
}

// When resolving fails, no connect is attempted and 0 is returned with the resolver's message;
// otherwise the address overload runs with the same wait flag.
int CXRSocketConnection::fp_Connect(NStr::CStr const &_Host, std::uint32_t _Port, NThread::CEventAutoResetAggregate &_Event, bool _bWait)
{
	NNet::CNetAddress Address;
	try
	{
		Address = NNet::fg_ResolveAddress(_Host);
	}
	catch (NNet::CExceptionNet const &_Exception)
	{
		m_LastError = _Exception.f_GetErrorStr();
		return 0;
	}
	return fp_Connect(Address, _Port, _Event, _bWait);
}

int CXRSocketConnection::fp_Connect(NNet::CNetAddress &_Address, std::uint32_t _Port, NThread::CEventAutoResetAggregate &_Event, bool _bWait)
{
	try
	{
		// Only the low 16 bits of _Port are used, so 70000 becomes 4464.
		_Address.f_SetPort(std::uint16_t(_Port & 0xFFFF));
		if (_bWait)
			m_Socket.f_Connect(_Address, _Event);
		else
		{
			// The callback keeps only the event's address and signals it whatever the report value
			// is, so _Event must outlive the pending connect.
			m_Socket.f_ConnectAsync(
				_Address
				, [pEvent = &_Event](std::uint32_t)
				{
					pEvent->f_Signal();
				}
			);
		}
		// In wait mode 1 means connected; in async mode it means only that the connect was
		// started.
		return 1;
	}
	catch (NNet::CExceptionNet const &_Exception)
	{
		m_LastError = _Exception.f_GetErrorStr();
		return 0;
	}
}

// _Index counts from the start of the queue, entries already sent included, and stays valid only
// until a complete flush clears the queue.
CXRSocketConnection::CBytes const &CXRSocketConnection::f_GetQueued(mint _Index) const
{
	return mp_SendQueue[_Index].m_Bytes;
}

int CXRSocketConnection::f_Send(void const *_pData, mint _Length, bool _bSecret)
{
	CSendEntry Entry;
	Entry.m_bSecret = _bSecret;
	mint Offset = 0;
	if (!m_bLineMode)
	{
		// The length is cut to 32 bits and stored low byte first: a 300-byte payload is preceded
		// by 2C 01 00 00.
		Offset = 4;
		Entry.m_Bytes.f_SetLen(_Length + 4);
		std::uint32_t Length = std::uint32_t(_Length);
		for (int i = 0; i < 4; ++i)
			Entry.m_Bytes[i] = std::uint8_t(Length >> (8 * i));
	}
	else
		Entry.m_Bytes.f_SetLen(_Length);
	if (_Length > 0)
		std::memcpy(Entry.m_Bytes.f_GetArray() + Offset, _pData, size_t(_Length));
	// The payload length leaves out the 4-byte prefix.
	Entry.m_PayloadLength = _Length;
	mp_SendQueue.f_Insert(std::move(Entry));
	bool bPartial = false;
	// A partial send still returns 1; the rest stays queued for a later f_Flush.
	return f_Flush(bPartial);
}

int CXRSocketConnection::f_Flush(bool &o_bPartial)
{
	o_bPartial = false;
	// Entries before mp_SendHead are fully sent but stay in the queue (zeroed if secret) until the
	// whole queue has gone.
	while (mp_SendHead < mp_SendQueue.f_GetLen())
	{
		CSendEntry &Entry = mp_SendQueue[mp_SendHead];
		mint Offered = Entry.m_Bytes.f_GetLen() - Entry.m_Position;
		mint Sent = 0;
		// An entry with nothing left to offer, such as an empty line-mode send, skips the send and
		// is counted as done just below.
		if (Offered > 0)
		{
			try
			{
				if (m_pTLS)
				{
					// TLS failure is checked before and after the send, so the flush stops with 0
					// and the entry's position does not advance.
					if (m_pTLS->f_HasFailed())
						return 0;
					bool bReadSocket = false;
					Sent = m_pTLS->f_Send(Entry.m_Bytes.f_GetArray() + Entry.m_Position, Offered, bReadSocket);
					if (m_pTLS->f_HasFailed())
						return 0;
				}
				else
					Sent = m_Socket.f_Send(Entry.m_Bytes.f_GetArray() + Entry.m_Position, Offered);
			}
			catch (NNet::CExceptionNet const &_Exception)
			{
				// Treated like a full socket: the closed report that follows tells the user.
				m_LastError = _Exception.f_GetErrorStr();
				o_bPartial = true;
				return 1;
			}
			// A negative count is treated as nothing sent, so the position and m_TotalSent never
			// go back.
			if (Sent < 0)
				Sent = 0;
		}
		Entry.m_Position += Sent;
		m_TotalSent += Sent;
		if (Entry.m_Position >= Entry.m_Bytes.f_GetLen())
		{
			// Sent: the queue's copy of a secret is not kept until the whole queue has gone.
			fsp_WipeSecret(Entry);
			++mp_SendHead;
		}
		// When the socket takes less than offered, the loop stops and keeps the position, so the
		// next flush resumes inside the same entry.
		if (Sent < Offered)
		{
			o_bPartial = true;
			break;
		}
	}
	// The queue is reset only once every entry has gone; until then the indexes used by
	// f_GetQueued stay stable.
	if (mp_SendHead > 0 && mp_SendHead == mp_SendQueue.f_GetLen())
	{
		mp_SendQueue.f_Clear();
		mp_SendHead = 0;
	}
	return 1;
}

// Callers treat a result of 0 or less as no data, whether or not o_bFailed is set; only positive
// reads add to m_TotalReceived.
mint CXRSocketConnection::fp_Read(void *_pBuffer, mint _Size, bool &o_bFailed)
{
	o_bFailed = false;
	try
	{
		mint Read;
		if (m_pTLS)
		{
			if (m_pTLS->f_HasFailed())
			{
				o_bFailed = true;
				return 0;
			}
			bool bReadSocket = false;
			Read = m_pTLS->f_Receive(_pBuffer, _Size, bReadSocket);
			if (m_pTLS->f_HasFailed())
				o_bFailed = true;
		}
		else
			Read = m_Socket.f_Receive(_pBuffer, _Size);
		if (Read > 0)
			m_TotalReceived += Read;
		return Read;
	}
	catch (NNet::CExceptionNet const &_Exception)
	{
		m_LastError = _Exception.f_GetErrorStr();
		o_bFailed = true;
		return 0;
	}
}

int CXRSocketConnection::f_ReceiveLine(std::uint8_t const *&o_pData, mint &o_Length)
{
	return m_bLineMode ? fp_ReceiveLine(o_pData, o_Length) : fp_ReceivePacket(o_pData, o_Length);
}

int CXRSocketConnection::fp_ReceiveLine(std::uint8_t const *&o_pData, mint &o_Length)
{
	if (m_ReceiveBuffer.f_GetLen() < m_Capacity + mc_ReadRoom)
		m_ReceiveBuffer.f_SetLen(m_Capacity + mc_ReadRoom);
	std::uint8_t *pBuffer = m_ReceiveBuffer.f_GetArray();
	// The rest of the buffer after the last handed-out line moves to the front only now, because
	// the caller may hold that line's pointer until this call. With "ab\r\ncd", "ab" was returned
	// with rest start 4 and length 2, so "cd" moves to offset 0 and scanning restarts at 0.
	if (mp_bRestPending)
	{
		if (m_RestLength > 0)
			std::memmove(pBuffer, pBuffer + m_RestStart, size_t(m_RestLength));
		m_nBuffered = m_RestLength;
		m_RestStart = 0;
		m_RestLength = 0;
		m_ScanPosition = 0;
		mp_bRestPending = 0;
	}
	while (true)
	{
		// A CR that ended the buffer last time may have its LF arrive now; that LF is dropped only
		// if it is the first byte.
		if (mp_bSkipLF && m_nBuffered > 0)
		{
			mp_bSkipLF = 0;
			if (pBuffer[0] == '\n')
			{
				std::memmove(pBuffer, pBuffer + 1, size_t(m_nBuffered - 1));
				--m_nBuffered;
			}
		}
		// Scanning resumes at m_ScanPosition, so bytes already searched are not searched again
		// after each read.
		for (mint i = m_ScanPosition; i < m_nBuffered; ++i)
		{
			if (pBuffer[i] != '\r')
				continue;
			// The CR becomes a NUL to terminate the line in place; a bare CR ends a line, while an
			// LF alone does not.
			pBuffer[i] = 0;
			o_pData = pBuffer;
			o_Length = i;
			mint Next = i + 1;
			if (Next < m_nBuffered)
			{
				if (pBuffer[Next] == '\n')
					++Next;
			}
			else
				mp_bSkipLF = 1;
			m_RestStart = Next;
			m_RestLength = m_nBuffered - Next;
			mp_bRestPending = 1;
			return 1;
		}
		m_ScanPosition = m_nBuffered;

		// Grow before the room for a read runs short, so that lines longer than the capacity still arrive whole.
		if (m_Capacity - m_nBuffered < mc_ReadRoom)
		{
			// With capacity 65536 and 62000 bytes buffered, 3536 bytes are left, fewer than 4096,
			// so the capacity grows to 131072 and the buffer to 135168. The pointer is fetched
			// again because resizing may move the array.
			m_Capacity += mc_CapacityStep;
			m_ReceiveBuffer.f_SetLen(m_Capacity + mc_ReadRoom);
			pBuffer = m_ReceiveBuffer.f_GetArray();
		}
		bool bFailed = false;
		mint Read = fp_Read(pBuffer + m_nBuffered, m_Capacity - m_nBuffered, bFailed);
		// On failure or an empty read, buffered bytes and the scan position are kept for the next
		// call.
		if (bFailed || Read <= 0)
			return 0;
		m_nBuffered += Read;
	}
}

// Progress on both the prefix and the payload is kept across calls, so a packet may arrive over
// many calls, each returning 0 until it is complete.
int CXRSocketConnection::fp_ReceivePacket(std::uint8_t const *&o_pData, mint &o_Length)
{
	// m_RestStart: bytes of the current packet received, prefix included; m_RestLength: its length.
	while (m_RestStart < 4)
	{
		bool bFailed = false;
		mint Read = fp_Read(m_PacketPrefix + m_RestStart, 4 - m_RestStart, bFailed);
		if (bFailed || Read <= 0)
			return 0;
		m_RestStart += Read;
		if (m_RestStart == 4)
		{
			std::uint32_t Length = 0;
			for (int i = 0; i < 4; ++i)
				Length |= std::uint32_t(m_PacketPrefix[i]) << (8 * i);
			// Lengths above 256 MiB are refused before any resize, and the counter is reset so
			// that the next call reads a new prefix.
			if (mint(Length) > mc_MaxPacketLength)
			{
				m_LastError = "Packet length exceeds the limit";
				m_RestStart = 0;
				return 0;
			}
			m_RestLength = mint(Length);
			m_ReceiveBuffer.f_SetLen(m_RestLength + 1);
		}
	}
	while (m_RestStart - 4 < m_RestLength)
	{
		bool bFailed = false;
		// The payload offset is m_RestStart - 4: with 10 payload bytes in, m_RestStart is 14 and
		// the next read lands at offset 10.
		mint Read = fp_Read(m_ReceiveBuffer.f_GetArray() + (m_RestStart - 4), m_RestLength - (m_RestStart - 4), bFailed);
		if (bFailed || Read <= 0)
			return 0;
		m_RestStart += Read;
	}
	o_pData = m_ReceiveBuffer.f_GetArray();
	o_Length = m_RestLength;
	// Resetting the counters starts a new prefix on the next call; the buffer keeps the packet
	// until then.
	m_RestStart = 0;
	m_RestLength = 0;
	return 1;
}
