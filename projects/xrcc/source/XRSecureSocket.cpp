/*
 * Frames outgoing packets into a queue and drains it onto the socket or TLS connection, and
 * reassembles incoming packets through a header phase and a body phase that survive partial reads.
 * Sending builds the 6-byte header and pads enciphered bodies, but enciphering waits for the write
 * loop and runs once per packet. Reading fills the receive buffer until the header unit, then the
 * whole packet, is present, checks the header and deciphers into the work buffers. In loopback the
 * queue serves both directions and no socket is touched.
 */
#include "projects/xrcc/source/XRSecureSocket.h"

#include "dravinkel/core/source/Exception.h"

#include <cstring>

using namespace NDvk;

namespace NXRCC
{
	namespace
	{
		// Extra room added whenever a buffer must grow, so slightly longer later packets reuse the
		// allocation.
		constexpr mint gc_GrowRoom = 4096;

		// Default give-up operation kept in mp_fGiveUp; the record's own socket context releases
		// it for inheritance.
		umint fg_GiveUp(CXRSecureSocket::CSocketContext::CSocketRecord *_pRecord)
		{
			return _pRecord->m_pContext->f_GiveUpForInherit(_pRecord);
		}

		// Only grows: a 0-byte buffer asked for 100 becomes 4196 bytes, while a 5000-byte buffer
		// asked for 100 is left alone.
		void fg_EnsureLength(CXRSecureSocket::CBytes &o_Buffer, mint _Length)
		{
			if (o_Buffer.f_GetLen() < _Length)
				o_Buffer.f_SetLen(_Length + gc_GrowRoom);
		}

		// Little-endian regardless of host order: bytes 01 02 00 00 give 513.
		std::uint32_t fg_GetU32(std::uint8_t const *_pData)
		{
			return std::uint32_t(_pData[0]) | (std::uint32_t(_pData[1]) << 8) | (std::uint32_t(_pData[2]) << 16) | (std::uint32_t(_pData[3]) << 24);
		}
	}

	// Null work buffers select mp_OwnBuffers, so mp_pWorkBuffers is never null; f_TrimBuffers
	// compares against mp_OwnBuffers to trim only owned ones.
	CXRSecureSocket::CXRSecureSocket(CWorkBuffers *_pWorkBuffers, std::int64_t _MaxBodyLength)
		: mp_pWorkBuffers(_pWorkBuffers ? _pWorkBuffers : &mp_OwnBuffers)
		, mp_MaxBodyLength(_MaxBodyLength)
		, mp_fGiveUp(&fg_GiveUp)
	{
	}

	CXRSecureSocket::~CXRSecureSocket()
	{
		// Only slots from mp_QueueHead on are pending; earlier ones were finished or dropped and
		// their completions already cleared.
		for (mint i = mp_QueueHead; i < mp_Queue.f_GetLen(); ++i)
		{
			if (mp_Queue[i].m_pCompletion)
				mp_Queue[i].m_pCompletion->f_Dropped();
		}
		mp_Queue.f_Clear();
		mp_Socket.f_Close();
	}

	int CXRSecureSocket::f_Connect(NNet::CNetAddress const &_Address, NNet::CSocket::FReport _fReport, CSocketContext *_pContext)
	{
		// Only network exceptions are caught; any other exception propagates to the caller.
		try
		{
			mp_Address = _Address;
			mp_Socket.f_ConnectAsync(_Address, std::move(_fReport), _pContext);
			return 1;
		}
		catch (NNet::CExceptionNet const &_Exception)
		{
			mp_ErrorText = _Exception.f_GetErrorStr();
			return 0;
		}
	}

	int CXRSecureSocket::f_SendPacket(void const *_pData, mint _Length, bool _bEncipher, CCompletionHolder _pCompletion)
	{
		CQueuedPacket Packet;
		Packet.m_pCompletion = std::move(_pCompletion);
		// Loopback packets are queued bare, without header, padding or statistics, because
		// fp_ReadPackets hands them back unchanged.
		if (mp_bLoopback)
		{
			Packet.m_Buffer.f_SetLen(_Length);
			if (_Length > 0)
				std::memcpy(Packet.m_Buffer.f_GetArray(), _pData, umint(_Length));
			mp_Queue.f_Insert(std::move(Packet));
			return 1;
		}

		// TLS mode never enciphers here, Rijndael mode enciphers every packet regardless of
		// _bEncipher, and plain mode only when asked.
		bool bEncipher = mp_Mode != mc_Mode_TLS && (_bEncipher || mp_Mode == mc_Mode_Rijndael);
		if (bEncipher && !mp_pCipher)
		{
			mp_ErrorText = "No Rijndael";
			return 0;
		}
		mint Padding = 0;
		if (bEncipher)
		{
			// In Rijndael mode the header is enciphered too, so header plus payload must fill
			// whole blocks: block 16, payload 20 gives (20+6)%16 = 10, padding 6, body 26, packet
			// 32. In plain mode payload 20 gives padding 12.
			mint Rest = (mp_Mode == mc_Mode_Rijndael ? _Length + mint(mc_HeaderLength) : _Length) % mp_BlockLength;
			Padding = Rest ? mp_BlockLength - Rest : 0;
		}
		mint BodyLength = _Length + Padding;
		// The header's length field holds 32 bits; a larger body throws instead of returning 0.
		if (BodyLength > mint(0xFFFFFFFF))
			DvkThrow(NNet::CExceptionNet, "Packet size too large");
		Packet.m_Buffer.f_SetLen(mc_HeaderLength + BodyLength);
		std::uint8_t *pBytes = Packet.m_Buffer.f_GetArray();
		// Little-endian, matching fg_GetU32 on the read side.
		for (int i = 0; i < 4; ++i)
			pBytes[i] = std::uint8_t(std::uint64_t(BodyLength) >> (8 * i));
		pBytes[4] = bEncipher ? 1 : 0;
		pBytes[5] = std::uint8_t(Padding);
		if (_Length > 0)
			std::memcpy(pBytes + mc_HeaderLength, _pData, umint(_Length));
		// Padding stays zero (f_SetLen zero-fills).
		Packet.m_bEnciphered = bEncipher;
		// Marks the packet as counted in the queued statistics, so finishing or dropping it
		// subtracts exactly what was added here.
		Packet.m_bCounted = true;
		++m_nQueuedPackets;
		m_nQueuedBytes += std::int64_t(Packet.m_Buffer.f_GetLen());
		mp_Queue.f_Insert(std::move(Packet));

		// Would-block is not a failure; unsent bytes stay queued for a later fp_WritePackets call.
		bool bWouldBlock = false;
		return fp_WritePackets(bWouldBlock);
	}

	bool CXRSecureSocket::fp_Encipher(CQueuedPacket &_Packet)
	{
		// The done flag keeps a partly written packet from being enciphered again when the write
		// loop returns to it.
		if (!_Packet.m_bEnciphered || _Packet.m_bEncipherDone || mp_Mode == mc_Mode_TLS)
			return true;
		if (!mp_pCipher)
		{
			mp_ErrorText = "No Rijndael";
			return false;
		}
		try
		{
			CBytes &Scratch = mp_pWorkBuffers->m_Scratch;
			std::uint8_t *pBytes = _Packet.m_Buffer.f_GetArray();
			mint Length = _Packet.m_Buffer.f_GetLen();
			// Rijndael mode enciphers the whole packet, header included, in CBC; plain mode
			// enciphers only the padded body in ECB, leaving the header readable.
			mint Start = mp_Mode == mc_Mode_Rijndael ? 0 : mint(mc_HeaderLength);
			if (Length > Start)
			{
				fg_EnsureLength(Scratch, Length - Start);
				if (mp_Mode == mc_Mode_Rijndael)
					mp_pCipher->f_Encrypt(pBytes, Scratch.f_GetArray(), umint(Length), CXRRijndael::mc_Mode_CBC);
				else
					mp_pCipher->f_Encrypt(pBytes + Start, Scratch.f_GetArray(), umint(Length - Start), CXRRijndael::mc_Mode_ECB);
				// The ciphertext is built in scratch and copied back, so the queued buffer holds
				// exactly the bytes to write.
				std::memcpy(pBytes + Start, Scratch.f_GetArray(), umint(Length - Start));
			}
		}
		catch (NException::CExceptionBase const &_Exception)
		{
			mp_ErrorText = _Exception.f_GetErrorStr();
			return false;
		}
		_Packet.m_bEncipherDone = true;
		return true;
	}

	mint CXRSecureSocket::fp_WriteRaw(void const *_pData, mint _Size)
	{
		if (mp_Mode == mc_Mode_TLS && mp_pTLS)
		{
			bool bReadSocket = false;
			// The TLS layer's socket-read hint is ignored.
			return mp_pTLS->f_Send(_pData, _Size, bReadSocket);
		}
		return mp_Socket.f_Send(_pData, _Size);
	}

	mint CXRSecureSocket::fp_ReadRaw(void *_pBuffer, mint _Size)
	{
		mint Read;
		if (mp_Mode == mc_Mode_TLS && mp_pTLS)
		{
			bool bReadSocket = false;
			Read = mp_pTLS->f_Receive(_pBuffer, _Size, bReadSocket);
		}
		else
			Read = mp_Socket.f_Receive(_pBuffer, _Size);
		// Zero or negative results leave the statistic alone and are passed on so the caller stops
		// reading.
		if (Read > 0)
			m_nReceivedBytes += Read;
		return Read;
	}

	// Runs once every byte of a packet is written: undoes its queued statistics, counts it sent,
	// reports the whole buffer length (header and padding included) and frees the buffer; the slot
	// itself stays until the queue is cleared.
	void CXRSecureSocket::fp_FinishPacket(CQueuedPacket &_Packet)
	{
		mint Size = _Packet.m_Buffer.f_GetLen();
		if (_Packet.m_bCounted)
		{
			--m_nQueuedPackets;
			m_nQueuedBytes -= std::int64_t(Size);
		}
		++m_nSentPackets;
		if (_Packet.m_pCompletion)
			_Packet.m_pCompletion->f_Sent(Size);
		_Packet.m_pCompletion.f_Clear();
		_Packet.m_Buffer.f_Clear();
	}

	int CXRSecureSocket::fp_WritePackets(bool &o_bWouldBlock)
	{
		if (mp_bLoopback)
			return 1;
		// Until the TLS handshake completes, packets stay queued and 1 is returned, as nothing
		// failed.
		if (mp_Mode == mc_Mode_TLS && (!mp_pTLS || !mp_pTLS->f_IsEstablished()))
			return 1;
		while (mp_QueueHead < mp_Queue.f_GetLen())
		{
			CQueuedPacket &Packet = mp_Queue[mp_QueueHead];
			// A packet is dropped only before any of its bytes went out; once partly written it
			// has to finish or the receiver's framing would break.
			if (Packet.m_Sent == 0 && Packet.m_pCompletion && Packet.m_pCompletion->m_bCancellable && !Packet.m_pCompletion->m_bActive)
			{
				if (Packet.m_bCounted)
				{
					--m_nQueuedPackets;
					m_nQueuedBytes -= std::int64_t(Packet.m_Buffer.f_GetLen());
				}
				Packet.m_pCompletion->f_Dropped();
				Packet.m_pCompletion.f_Clear();
				Packet.m_Buffer.f_Clear();
				++mp_QueueHead;
				continue;
			}
			if (!fp_Encipher(Packet))
				return 0;
			mint Offered = Packet.m_Buffer.f_GetLen() - Packet.m_Sent;
			mint Written = Offered > 0 ? fp_WriteRaw(Packet.m_Buffer.f_GetArray() + Packet.m_Sent, Offered) : 0;
			// A negative write counts as nothing written, so the loop ends as would-block instead
			// of failing.
			if (Written < 0)
				Written = 0;
			Packet.m_Sent += Written;
			m_nSentBytes += Written;
			// Any write after a cipher was set moves the switch-over to stage 1.
			if (m_bSwitchOver)
				m_SwitchOverStage = 1;
			if (Packet.m_Sent >= Packet.m_Buffer.f_GetLen())
			{
				fp_FinishPacket(Packet);
				++mp_QueueHead;
			}
			// A short write leaves the rest of this packet for the next call.
			if (Written < Offered)
			{
				o_bWouldBlock = true;
				break;
			}
		}
		// Finished slots stay until the whole queue drains, then go at once, so mp_QueueHead keeps
		// indexing the same slots in between.
		if (mp_QueueHead > 0 && mp_QueueHead == mp_Queue.f_GetLen())
		{
			mp_Queue.f_Clear();
			mp_QueueHead = 0;
		}
		return 1;
	}

	// Phase Failed makes every later fp_ReadPackets return 0 at once.
	int CXRSecureSocket::fp_Fail(NStr::CStr const &_Error)
	{
		mp_ErrorText = _Error;
		mp_Phase = mc_Phase_Failed;
		return 0;
	}

	bool CXRSecureSocket::fp_CheckHeader()
	{
		// A header that does not describe a packet this layer can take apart ends the connection.
		bool bRijndael = mp_Mode == mc_Mode_Rijndael;
		// A plain packet has no padding to check, but in Rijndael mode the whole packet must still
		// fill whole blocks.
		if (mp_PaddingLength < 0)
			return !bRijndael || (mp_BodyLength + mint(mc_HeaderLength)) % mp_BlockLength == 0;
		// More padding than body would leave a negative payload length.
		if (mp_PaddingLength > mp_BodyLength)
			return false;
		if (bRijndael)
			return (mp_BodyLength + mint(mc_HeaderLength)) % mp_BlockLength == 0;
		// A body that will be deciphered in ECB blocks must be a whole number of them; with only
		// TLS there is no block rule.
		if (mp_Mode == mc_Mode_Plain && mp_pCipher)
			return mp_BodyLength % mp_BlockLength == 0;
		return true;
	}

	int CXRSecureSocket::fp_ReadPackets(CPacket &o_Packet)
	{
		if (mp_bLoopback)
		{
			if (mp_QueueHead >= mp_Queue.f_GetLen())
				return 0;
			// The packet is moved out of the queue and copied into the decipher buffer, so the
			// returned pointer stays valid after the queue is cleared below, until the next read.
			CQueuedPacket Packet = std::move(mp_Queue[mp_QueueHead++]);
			if (mp_QueueHead == mp_Queue.f_GetLen())
			{
				mp_Queue.f_Clear();
				mp_QueueHead = 0;
			}
			CBytes &Decipher = mp_pWorkBuffers->m_Decipher;
			mint Length = Packet.m_Buffer.f_GetLen();
			fg_EnsureLength(Decipher, Length);
			if (Length > 0)
				std::memcpy(Decipher.f_GetArray(), Packet.m_Buffer.f_GetArray(), umint(Length));
			o_Packet = CPacket{Decipher.f_GetArray(), Length, nullptr};
			++m_nReceivedPackets;
			return 1;
		}
		if (mp_Phase == mc_Phase_Failed)
			return 0;
		if (mp_Mode == mc_Mode_TLS && (!mp_pTLS || !mp_pTLS->f_IsEstablished()))
			return 0;

		bool bRijndael = mp_Mode == mc_Mode_Rijndael;
		// Rijndael mode enciphers the header, so a whole first block (16 bytes with the default)
		// must arrive before the 6 header bytes can be read.
		mint HeaderUnit = bRijndael ? mp_BlockLength : mint(mc_HeaderLength);
		CBytes &Decipher = mp_pWorkBuffers->m_Decipher;
		if (mp_Phase == mc_Phase_Header)
		{
			fg_EnsureLength(mp_ReceiveBuffer, HeaderUnit);
			// mp_nReceived persists across calls, so a header split over several reads resumes
			// where it stopped.
			while (mp_nReceived < HeaderUnit)
			{
				mint Read = fp_ReadRaw(mp_ReceiveBuffer.f_GetArray() + mp_nReceived, HeaderUnit - mp_nReceived);
				if (Read <= 0)
					return 0;
				mp_nReceived += Read;
			}
			std::uint8_t const *pHeader = mp_ReceiveBuffer.f_GetArray();
			if (bRijndael)
			{
				if (!mp_pCipher)
					return fp_Fail("No Rijndael");
				try
				{
					fg_EnsureLength(Decipher, HeaderUnit);
					// The first block is deciphered into the start of the decipher buffer, where
					// fp_CompletePacket expects the header and first payload bytes.
					mp_pCipher->f_Decrypt(pHeader, Decipher.f_GetArray(), umint(HeaderUnit), CXRRijndael::mc_Mode_CBC);
				}
				catch (NException::CExceptionBase const &_Exception)
				{
					return fp_Fail(_Exception.f_GetErrorStr());
				}
				pHeader = Decipher.f_GetArray();
			}
			mp_BodyLength = mint(fg_GetU32(pHeader));
			// Flag byte 1 marks an enciphered body with that padding; any other value is taken as
			// plain and recorded as -1.
			mp_PaddingLength = pHeader[4] == 1 ? mint(pHeader[5]) : -1;
			// Checked before the buffer is sized to the body, so an oversized length never
			// allocates; a limit of 65536 rejects a body of 65536.
			if (mp_MaxBodyLength > 0 && std::int64_t(mp_BodyLength) >= mp_MaxBodyLength)
				return fp_Fail("Packet size too large");
			if (!fp_CheckHeader())
				return fp_Fail("Invalid packet header");
			// An enciphered body in plain mode needs a cipher or the TLS read cipher for
			// fp_CompletePacket to decipher it.
			if (mp_PaddingLength >= 0 && !bRijndael && !mp_pCipher && !mp_pTLS)
				return fp_Fail("No Rijndael");
			// The buffer holds the header too, so body bytes land from offset 6, or after the
			// first block in Rijndael mode.
			fg_EnsureLength(mp_ReceiveBuffer, mp_BodyLength + mint(mc_HeaderLength));
			mp_Phase = mc_Phase_Body;
		}

		mint Total = mp_BodyLength + mint(mc_HeaderLength);
		while (mp_nReceived < Total)
		{
			mint Read = fp_ReadRaw(mp_ReceiveBuffer.f_GetArray() + mp_nReceived, Total - mp_nReceived);
			if (Read <= 0)
				return 0;
			mp_nReceived += Read;
		}
		// Reset before completing; a failure while completing then overrides the phase with
		// Failed.
		mp_Phase = mc_Phase_Header;
		mp_nReceived = 0;
		if (!fp_CompletePacket(o_Packet))
			return 0;
		++m_nReceivedPackets;
		// The first completed read after a cipher change ends the switch-over with stage 2.
		if (m_bSwitchOver)
		{
			m_SwitchOverStage = 2;
			m_bSwitchOver = 0;
		}
		return 1;
	}

	bool CXRSecureSocket::fp_CompletePacket(CPacket &o_Packet)
	{
		std::uint8_t const *pBody = mp_ReceiveBuffer.f_GetArray() + mc_HeaderLength;
		bool bRijndael = mp_Mode == mc_Mode_Rijndael;
		// Plain packets point straight into the receive buffer and carry no raw pointer.
		if (mp_PaddingLength < 0 && !bRijndael)
		{
			o_Packet = CPacket{pBody, mp_BodyLength, nullptr};
			return true;
		}

		CBytes &Decipher = mp_pWorkBuffers->m_Decipher;
		mint Total = mp_BodyLength + mint(mc_HeaderLength);
		try
		{
			if (bRijndael)
			{
				// The first block went with the header; the rest continues the same chain behind it.
				fg_EnsureLength(Decipher, Total);
				// A single-block packet was fully deciphered along with its header.
				if (Total > mp_BlockLength)
				{
					mp_pCipher->f_Decrypt(mp_ReceiveBuffer.f_GetArray() + mp_BlockLength, Decipher.f_GetArray() + mp_BlockLength,
						umint(Total - mp_BlockLength), CXRRijndael::mc_Mode_CBC);
				}
			}
			else if (mp_BodyLength > 0)
			{
				fg_EnsureLength(Decipher, mp_BodyLength);
				// Plain mode uses the Rijndael cipher in ECB when one is set, otherwise the TLS
				// connection's read cipher.
				if (mp_pCipher)
					mp_pCipher->f_Decrypt(pBody, Decipher.f_GetArray(), umint(mp_BodyLength), CXRRijndael::mc_Mode_ECB);
				else
					mp_pTLS->f_DecryptWithReadCipher(pBody, Decipher.f_GetArray(), std::int32_t(mp_BodyLength));
			}
		}
		catch (NException::CExceptionBase const &_Exception)
		{
			fp_Fail(_Exception.f_GetErrorStr());
			return false;
		}
		mint Padding = mp_PaddingLength < 0 ? 0 : mp_PaddingLength;
		// In Rijndael mode the decipher buffer begins with the deciphered header, so the payload
		// starts 6 bytes in; padding is cut from the end: body 26, padding 6 gives 20 bytes.
		std::uint8_t const *pPayload = bRijndael ? Decipher.f_GetArray() + mc_HeaderLength : Decipher.f_GetArray();
		o_Packet = CPacket{pPayload, mp_BodyLength - Padding, pBody};
		return true;
	}

	void CXRSecureSocket::f_SetCipher(CXRRijndael *_pCipher)
	{
		// Removing the cipher leaves the switch-over fields as they were.
		mp_pCipher = _pCipher;
		if (_pCipher)
		{
			m_bSwitchOver = 1;
			m_SwitchOverStage = 0;
		}
	}

	void CXRSecureSocket::f_SetTLSConnection(CXRSSL::CConnection *_pConnection)
	{
		mp_pTLS = _pConnection;
		// The handle is handed over only when the connection has none and this socket is open.
		if (_pConnection && !_pConnection->f_HasSocket() && mp_Socket.f_IsValid())
			_pConnection->f_SetSocket(mp_Socket.f_GetHandle());
	}

	std::uint32_t CXRSecureSocket::f_TakeReportFlags()
	{
		return mp_Socket.f_IsValid() ? mp_Socket.f_TakeReportFlags() : 0;
	}

	void CXRSecureSocket::fsp_TrimVector(CBytes &_Vector)
	{
		// Copies the first 32768 bytes into a fresh vector and moves it over the old one instead
		// of shortening in place.
		if (_Vector.f_GetLen() > mint(mc_TrimLength))
		{
			CBytes Smaller;
			Smaller.f_SetLen(mc_TrimLength);
			std::memcpy(Smaller.f_GetArray(), _Vector.f_GetArray(), mc_TrimLength);
			_Vector = std::move(Smaller);
		}
	}

	void CXRSecureSocket::f_TrimBuffers()
	{
		// A packet in progress keeps its bytes.
		if (mp_nReceived <= mint(mc_TrimLength))
			fsp_TrimVector(mp_ReceiveBuffer);
		// Borrowed work buffers are left to their creator.
		if (mp_pWorkBuffers == &mp_OwnBuffers)
		{
			fsp_TrimVector(mp_OwnBuffers.m_Scratch);
			fsp_TrimVector(mp_OwnBuffers.m_Decipher);
		}
	}

	umint CXRSecureSocket::f_GiveUpSocket()
	{
		mp_Socket.fp_CheckSocket();
		// Goes through mp_fGiveUp, the field the implementation module reads at its pinned offset.
		return mp_fGiveUp(mp_Socket.m_pRecord);
	}
}
