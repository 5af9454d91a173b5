#pragma once
// The framework's socket handle and asynchronous address resolution: thin holders over the socket context's
// records and resolve requests. A handle connects a TCP socket, reads and writes it without blocking, and hands out
// the report flags that the context thread collects.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/network/source/NetAddress.h"
#include "dravinkel/network/source/platform/WindowsSocketContext.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/thread/source/EventAggregate.h"

#include <cstdint>

namespace NDvk::NNet
{
	/// Resolves a host name synchronously on the process's socket context.
	CNetAddress fg_ResolveAddress(NStr::CStr const &_Host);

	class CSocket
	{
	public:
		using CContext = NSys::CWindowsSocketContext;
		using FReport = CContext::FReport;

		CSocket() = default;
		/// Releases the socket.
		~CSocket();
		CSocket(CSocket const &) = delete;
		CSocket &operator=(CSocket const &) = delete;
		CSocket(CSocket &&_Other) noexcept : m_pRecord(_Other.m_pRecord)
		{
			_Other.m_pRecord = nullptr;
		}

		/// Releases the current socket, then connects to the address (blocking until connected or refused). The
		/// callback runs on the context thread with the new flags of every report. _pContext: null for the process's.
		void f_Connect(CNetAddress const &_Address, FReport _fReport, CContext *_pContext = nullptr);
		/// The same, signalling _Event on every report; the event must outlive the socket.
		void f_Connect(CNetAddress const &_Address, NThread::CEventAutoResetAggregate &_Event, CContext *_pContext = nullptr);
		/// Releases the current socket, then starts a non-blocking connect (the context's fp_ConnectAsync): the report
		/// flags get 0x08 once connected or 0x10 when the connect failed.
		void f_ConnectAsync(CNetAddress const &_Address, FReport _fReport, CContext *_pContext = nullptr);
		/// Releases the socket through its context; the handle becomes empty. Nothing happens when empty.
		void f_Close();

		/// recv: the bytes read; 0 when nothing is waiting (or the peer has closed: flag 0x10 tells). Throws
		/// CExceptionNet on other failures and "Socket is not valid" on an empty handle.
		mint f_Receive(void *_pBuffer, mint _Size);
		/// send, repeated until all is taken or the socket is full: the bytes taken. Fewer than _Size means the socket
		/// was full and a writable report (flag 2) follows when it takes more. Throws like f_Receive.
		mint f_Send(void const *_pData, mint _Size);

		/// The flags reported since the last call (1 readable, 2 writable, 4 accept, 8 connected, 0x10 closed),
		/// cleared in one atomic step that keeps bit 31.
		std::uint32_t f_TakeReportFlags();
		/// The close or connect-failure text of the socket.
		NStr::CStr f_GetErrorText();
		/// The Windows socket handle.
		umint f_GetHandle();

		bool f_IsValid() const noexcept
		{
			return m_pRecord != nullptr;
		}

		/// Throws CExceptionNet "Socket is not valid" on an empty handle.
		void fp_CheckSocket() const;

		CContext::CSocketRecord *m_pRecord = nullptr;
	};

	/// One asynchronous resolve on the context's resolver workers. Released (waiting for a resolve in progress) when
	/// destroyed or restarted.
	class CAddressResolve
	{
	public:
		using CContext = NSys::CWindowsSocketContext;
		using FDone = CContext::CResolveRequest::FDone;

		CAddressResolve() = default;
		~CAddressResolve();
		CAddressResolve(CAddressResolve const &) = delete;
		CAddressResolve &operator=(CAddressResolve const &) = delete;

		/// Queues the host; _fDone (may be empty) runs on a resolver worker when the request is done. It must not
		/// release this object.
		void f_Start(NStr::CStr const &_Host, FDone _fDone = {}, CContext *_pContext = nullptr);
		/// The same, signalling _Event when done; the event must outlive the request.
		void f_Start(NStr::CStr const &_Host, NThread::CEventAutoResetAggregate &_Event, CContext *_pContext = nullptr);
		/// Waits for a resolve in progress and frees the request.
		void f_Release();

		/// Whether the request finished (resolved or failed); false when none was started.
		bool f_IsDone() const;
		/// The resolved address. Throws CExceptionNet with the resolver's message when the resolve failed, and
		/// "Address resolve has not finished" before it is done.
		CNetAddress f_GetAddress() const;
		/// The resolver's message of a failed resolve; empty otherwise.
		NStr::CStr f_GetErrorText() const;

	private:
		CContext *mp_pContext = nullptr;
		CContext::CResolveRequest *mp_pRequest = nullptr;
	};
}
