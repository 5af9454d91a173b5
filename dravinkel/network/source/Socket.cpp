/*
 * Implements the socket handle and the resolve holder on top of CWindowsSocketContext. A CSocket
 * owns one context record: connecting first closes the old one, then the context creates and
 * registers the new socket. Reads and writes call recv and send on the record's handle directly
 * and pass failures to the context, which turns WSAEWOULDBLOCK into 0 or throws. CAddressResolve
 * owns one request together with the context it came from, and releases it through that same
 * context. Both take a null context to mean the process-wide one.
 */
#include "dravinkel/network/source/Socket.h"

#include "dravinkel/core/source/Exception.h"

#include <winsock2.h>

#include <climits>

namespace NDvk::NNet
{
	CNetAddress fg_ResolveAddress(NStr::CStr const &_Host)
	{
		return NSys::fg_GetSocketContextStatic().f_ResolveAddress(_Host);
	}

	CSocket::~CSocket()
	{
		f_Close();
	}

	void CSocket::f_Connect(CNetAddress const &_Address, FReport _fReport, CContext *_pContext)
	{
		f_Close();
		// A null context selects the process-wide static context.
		CContext &Context = _pContext ? *_pContext : NSys::fg_GetSocketContextStatic();
		m_pRecord = Context.fp_Connect(_Address, std::move(_fReport));
	}

	void CSocket::f_ConnectAsync(CNetAddress const &_Address, FReport _fReport, CContext *_pContext)
	{
		f_Close();
		CContext &Context = _pContext ? *_pContext : NSys::fg_GetSocketContextStatic();
		m_pRecord = Context.fp_ConnectAsync(_Address, std::move(_fReport));
	}

	void CSocket::f_Connect(CNetAddress const &_Address, NThread::CEventAutoResetAggregate &_Event, CContext *_pContext)
	{
		// The report flags are ignored; the event is signalled on every report, so the waiter must
		// fetch the flags itself.
		f_Connect(
			_Address
			, [pEvent = &_Event](std::uint32_t)
			{
				pEvent->f_Signal();
			}
			, _pContext
		);
	}

	void CSocket::f_Close()
	{
		// The member is cleared before the context frees the record, so the handle is already
		// empty while the release runs.
		CContext::CSocketRecord *pRecord = m_pRecord;
		if (!pRecord)
			return;
		m_pRecord = nullptr;
		pRecord->m_pContext->f_ReleaseSocket(pRecord);
	}

	void CSocket::fp_CheckSocket() const
	{
		if (!m_pRecord)
			DvkThrow(CExceptionNet, "Socket is not valid");
	}

	mint CSocket::f_Receive(void *_pBuffer, mint _Size)
	{
		fp_CheckSocket();
		// recv takes an int count, so larger buffers are read at most INT_MAX bytes per call.
		int Count = _Size > INT_MAX ? INT_MAX : int(_Size);
		int Result = recv(SOCKET(m_pRecord->m_hSocket), static_cast<char *>(_pBuffer), Count, 0);
		if (Result == SOCKET_ERROR)
			return m_pRecord->m_pContext->f_Receive(m_pRecord);
		return Result;
	}

	mint CSocket::f_Send(void const *_pData, mint _Size)
	{
		fp_CheckSocket();
		// A send may take only part of the data without failing, and the system reports the socket writable again
		// only after a send failed with WSAEWOULDBLOCK: so go on until everything is out or the socket is full.
		auto const *pData = static_cast<char const *>(_pData);
		mint Sent = 0;
		while (Sent < _Size)
		{
			mint Left = _Size - Sent;
			int Count = Left > INT_MAX ? INT_MAX : int(Left);
			int Result = send(SOCKET(m_pRecord->m_hSocket), pData + Sent, Count, 0);
			if (Result == SOCKET_ERROR)
			{
				// Would-block answers 0; another failure throws, unless bytes went out already: then it shows again on
				// the next call.
				if (Sent == 0 || WSAGetLastError() == WSAEWOULDBLOCK)
					m_pRecord->m_pContext->f_Send(m_pRecord);
				break;
			}
			// A zero-byte send ends the loop rather than spinning on it.
			if (Result <= 0)
				break;
			Sent += mint(Result);
		}
		return Sent;
	}

	std::uint32_t CSocket::f_TakeReportFlags()
	{
		fp_CheckSocket();
		return m_pRecord->f_TakeReportFlags();
	}

	NStr::CStr CSocket::f_GetErrorText()
	{
		fp_CheckSocket();
		return m_pRecord->f_GetErrorText();
	}

	umint CSocket::f_GetHandle()
	{
		fp_CheckSocket();
		return m_pRecord->m_hSocket;
	}

	CAddressResolve::~CAddressResolve()
	{
		f_Release();
	}

	void CAddressResolve::f_Start(NStr::CStr const &_Host, FDone _fDone, CContext *_pContext)
	{
		f_Release();
		CContext &Context = _pContext ? *_pContext : NSys::fg_GetSocketContextStatic();
		// A failed WinSock start throws here instead of only showing up later as the request's
		// error text.
		Context.f_CheckFailed();
		mp_pRequest = Context.f_ResolveAddressAsync(_Host, std::move(_fDone));
		// The context is kept because the request must be released through the context that queued
		// it.
		mp_pContext = &Context;
	}

	void CAddressResolve::f_Start(NStr::CStr const &_Host, NThread::CEventAutoResetAggregate &_Event, CContext *_pContext)
	{
		f_Start(
			_Host
			, [pEvent = &_Event](CContext::CResolveRequest &)
			{
				pEvent->f_Signal();
			}
			, _pContext
		);
	}

	void CAddressResolve::f_Release()
	{
		CContext::CResolveRequest *pRequest = mp_pRequest;
		if (!pRequest)
			return;
		mp_pRequest = nullptr;
		mp_pContext->f_ReleaseResolve(pRequest);
		mp_pContext = nullptr;
	}

	bool CAddressResolve::f_IsDone() const
	{
		return mp_pRequest && mp_pRequest->f_IsDone();
	}

	CNetAddress CAddressResolve::f_GetAddress() const
	{
		if (!f_IsDone())
			DvkThrow(CExceptionNet, "Address resolve has not finished");
		// The acquire load pairs with the worker's fetch_or, so m_Result and m_ErrorText written
		// before it are visible here.
		if (!(mp_pRequest->m_Flags.load(std::memory_order_acquire) & CContext::CResolveRequest::mc_Flag_Resolved))
			DvkThrow(CExceptionNet, mp_pRequest->m_ErrorText.f_IsEmpty() ? NStr::CStr("No supported valid address found") : mp_pRequest->m_ErrorText);
		return mp_pRequest->m_Result;
	}

	NStr::CStr CAddressResolve::f_GetErrorText() const
	{
		if (!f_IsDone())
			return {};
		return mp_pRequest->m_ErrorText;
	}
}
