/*
 * Runs the Windows side of the socket layer: a message-only window on the context thread receives
 * WSAAsyncSelect notifications and turns them into report flags and callbacks on socket records,
 * while two resolver worker threads serve a queue of asynchronous host lookups. Records live in
 * mp_Sockets under mp_SetLock, and requests move from mp_Queued to mp_Taken under mp_PoolLock.
 * Each record and request has its own lock, held while its callback runs, so a release waits for a
 * running callback by taking that lock once. The first registered socket starts the context
 * thread, and releasing the last socket or request stops it, except from that thread itself.
 */
#include "dravinkel/network/source/platform/WindowsSocketContext.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/PlatformSupportThreadBody.h"
#include "dravinkel/core/source/platform/Startup.h"
#include "dravinkel/core/source/platform/WindowsError.h"
#include "dravinkel/string/source/Format.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

namespace NDvk::NSys
{
	using NNet::CExceptionNet;
	using NNet::CNetAddress;

	namespace
	{
		constexpr char const *gc_pContextThreadName = "Dravinkel_Core_PlatformImp_WindowsSocketContext";
		// The message id WSAAsyncSelect posts for every socket; the run loop tells socket
		// notifications apart from other messages by it.
		constexpr UINT gc_SocketMessage = WM_USER;

		// Every Windows failure names the system's text of its code.
		[[noreturn]] void fg_ThrowWindows(char const *_pFunction, char const *_pFormat, int _Error)
		{
			DvkThrowFunction(CExceptionNet, _pFunction, NStr::fg_Format(_pFormat, fg_GetWindowsErrorText(std::uint32_t(_Error))));
		}

		CSocketContextStatic g_SocketContext(CFrameworkRuntime::mc_DefaultExitPriority);
	}

	CWindowsSocketContext &fg_GetSocketContextStatic()
	{
		// The module shutdown ends the context before the run-time object's shutdown.
		if (!(g_SocketContext.f_GetFlags() & CSocketContextStatic::mc_Flag_Registered))
			CSystemWindowsMSVC::fs_SetSocketContextRelease([] { g_SocketContext.f_Release(); });
		return g_SocketContext.f_Get();
	}

	NStr::CStr CWindowsSocketContext::CSocketRecord::f_GetErrorText()
	{
		// The context thread writes m_ErrorText under this lock, so it is read under it too.
		NThread::TCScopeLock<NThread::TMutual> Lock(m_Lock);
		return m_ErrorText;
	}

	CWindowsSocketContext::CWindowsSocketContext()
	{
		WSADATA Data = {};
		// Only WinSock 2.2 is accepted; another version is cleaned up and counted as a failure. A
		// failure is recorded rather than thrown, so construction succeeds and f_CheckFailed
		// throws on first use.
		if (WSAStartup(MAKEWORD(2, 2), &Data) != 0)
			mp_bWinSockFailed = 1;
		else
		{
			mp_bWinSockStarted = 1;
			if (Data.wVersion != MAKEWORD(2, 2))
			{
				WSACleanup();
				mp_bWinSockStarted = 0;
				mp_bWinSockFailed = 1;
			}
		}

		// Two workers are started even when WinSock failed; their requests then fail with
		// f_CheckFailed's message as error text.
		for (int i = 0; i < 2; ++i)
		{
			CNamedThread *pWorker = NPtr::NPrivate::fg_Construct<NMem::CAllocator_Heap, CNamedThread>(
				fg_NewResolverWorkerThreadBody(&CWindowsSocketContext::fsp_ResolverWorker, this));
			mp_Workers.f_Insert(pWorker);
			pWorker->f_Start(0x8000);
		}
	}

	CWindowsSocketContext::~CWindowsSocketContext()
	{
		// The context thread is stopped before the workers and the lists they use are torn down.
		fp_StopThread();
		for (CNamedThread *&pWorker : mp_Workers)
			NPtr::fg_DeleteAndClear(pWorker);
		mp_Workers.f_Clear();

		{
			NThread::TCScopeLock<NThread::TMutual> Lock(mp_PoolLock);
			// Requests still queued or taken are freed without running their callbacks.
			while (CResolveRequest *pRequest = mp_Queued.f_GetFirst())
				fsp_FreeRequest(pRequest);
			while (CResolveRequest *pRequest = mp_Taken.f_GetFirst())
				fsp_FreeRequest(pRequest);
		}
		{
			NThread::TCScopeLock<NThread::TMutual> Lock(mp_SetLock);
			// Records still registered are freed with their sockets closed, whatever their
			// keep-handle flag says.
			mp_Sockets.f_DeleteAll([](CSocketRecord *_pRecord) noexcept { fsp_FreeRecord(_pRecord, true); });
		}
		if (mp_bWinSockStarted)
			WSACleanup();
	}

	void CWindowsSocketContext::f_CheckFailed()
	{
		if (mp_bWinSockFailed.load(std::memory_order_acquire))
			DvkThrow(CExceptionNet, "Initziation of WinSock has faild, cannot use net");
	}

	CNetAddress CWindowsSocketContext::f_ResolveAddress(NStr::CStr const &_Host)
	{
		f_CheckFailed();
		NStr::CWStr Host(_Host);

		// IPv4 comes first: a host such as localhost that has an IPv4 address always resolves to a
		// sockaddr_in here.
		ADDRINFOW Hints = {};
		Hints.ai_flags = AI_ADDRCONFIG;
		Hints.ai_family = AF_INET;
		Hints.ai_socktype = SOCK_STREAM;
		ADDRINFOW *pResult = nullptr;
		if (GetAddrInfoW(Host.f_GetStr(), nullptr, &Hints, &pResult) != 0)
		{
			// Only a host without an IPv4 address is looked up as IPv6.
			Hints.ai_family = AF_INET6;
			pResult = nullptr;
			if (GetAddrInfoW(Host.f_GetStr(), nullptr, &Hints, &pResult) != 0)
				fg_ThrowWindows("CWindowsSocketContext::f_ResolveAddress", "Could not resolve address, windows returned: {}", WSAGetLastError());
		}

		CNetAddress Address;
		// The first IPv4 or IPv6 entry that converts wins; entries of other families or without an
		// address are skipped.
		for (ADDRINFOW *pEntry = pResult; pEntry; pEntry = pEntry->ai_next)
		{
			if ((pEntry->ai_family == AF_INET || pEntry->ai_family == AF_INET6) && pEntry->ai_addr)
			{
				Address.f_SetFromSocketAddress(pEntry->ai_addr, mint(pEntry->ai_addrlen));
				if (Address.f_GetKind() != CNetAddress::mc_Kind_None)
					break;
			}
		}
		// The list is freed before the no-address throw, so neither outcome leaks it.
		FreeAddrInfoW(pResult);
		if (Address.f_GetKind() == CNetAddress::mc_Kind_None)
			DvkThrowFunction(CExceptionNet, "CWindowsSocketContext::f_ResolveAddress", "No supported valid address found");
		return Address;
	}

	CWindowsSocketContext::CResolveRequest *CWindowsSocketContext::f_ResolveAddressAsync(NStr::CStr const &_Host, CResolveRequest::FDone _fDone)
	{
		// The request is heap-allocated and belongs to the caller until f_ReleaseResolve frees it.
		CResolveRequest *pRequest = NPtr::NPrivate::fg_Construct<NMem::CAllocator_Heap, CResolveRequest>();
		pRequest->m_HostName = _Host;
		pRequest->m_fDone = std::move(_fDone);
		// The queued flag is set before the request becomes visible in the list, so a worker never
		// sees it without the flag.
		pRequest->m_Flags.store(CResolveRequest::mc_Flag_Queued, std::memory_order_release);
		{
			NThread::TCScopeLock<NThread::TMutual> Lock(mp_PoolLock);
			mp_Queued.f_InsertLast(*pRequest);
		}
		// Signalled after the pool lock is dropped; any worker linked to the pool event wakes.
		mp_PoolEvent.f_Signal();
		return pRequest;
	}

	void CWindowsSocketContext::f_ReleaseResolve(CResolveRequest *_pRequest)
	{
		if (!_pRequest)
			return;
		{
			NThread::TCScopeLock<NThread::TMutual> Lock(mp_PoolLock);
			// Unlinking from whichever list holds it means a request still queued can no longer be
			// taken by a worker.
			CRequestList::f_Unlink(*_pRequest);
		}
		// A worker holds the request's lock from taking it to the end of its callback.
		_pRequest->m_Lock.f_Lock();
		_pRequest->m_Lock.f_Unlock();
		fsp_FreeRequest(_pRequest);
		// Releasing the last request may stop the context thread if no sockets remain.
		fp_StopThreadIfIdle();
	}

	void CWindowsSocketContext::fsp_FreeRequest(CResolveRequest *_pRequest) noexcept
	{
		CRequestList::f_Unlink(*_pRequest);
		NPtr::fg_DeleteAndClear(_pRequest);
	}

	umint CWindowsSocketContext::fsp_ResolverWorker(void *_pContext, void *_pThread)
	{
		auto &This = *static_cast<CWindowsSocketContext *>(_pContext);
		auto &Thread = *static_cast<NThread::CThread *>(_pThread);
		// Linking makes a signal on the shared pool event wake this worker's own wake-up event.
		NThread::CEventAutoResetAggregate::f_Link(This.mp_PoolEvent, Thread.m_WakeUpEvent);

		while (Thread.f_GetState() != NThread::CThread::mc_State_StopRequested)
		{
			This.mp_PoolLock.f_Lock();
			CResolveRequest *pRequest = This.mp_Queued.f_GetFirst();
			if (!pRequest)
			{
				This.mp_PoolLock.f_Unlock();
				Thread.m_WakeUpEvent.f_Wait();
				continue;
			}
			// The request moves to the taken list and its lock is taken while the pool lock is
			// still held. f_ReleaseResolve unlinks under the pool lock and then takes the request
			// lock, so it either removes the request before a worker sees it or waits for that
			// worker to finish.
			This.mp_Taken.f_InsertLast(*pRequest);
			pRequest->m_Flags.fetch_and(~CResolveRequest::mc_Flag_Queued);
			pRequest->m_Lock.f_Lock();
			This.mp_PoolLock.f_Unlock();

			// The result starts as failed; only CExceptionNet is caught, leaving the error text
			// set only in that case.
			std::uint32_t Result = CResolveRequest::mc_Flag_Failed;
			try
			{
				pRequest->m_Result = This.f_ResolveAddress(pRequest->m_HostName);
				Result = pRequest->m_Result.f_GetKind() != CNetAddress::mc_Kind_None ? CResolveRequest::mc_Flag_Resolved : CResolveRequest::mc_Flag_Failed;
			}
			catch (CExceptionNet const &_Exception)
			{
				pRequest->m_ErrorText = _Exception.f_GetErrorStr();
			}
			// The done flag is published before the callback, so the callback and any woken waiter
			// already see the request as done, with its result visible.
			pRequest->m_Flags.fetch_or(Result, std::memory_order_acq_rel);
			if (!pRequest->m_fDone.f_IsEmpty())
				pRequest->m_fDone(*pRequest);
			pRequest->m_Lock.f_Unlock();
		}
		// The link made at start is undone before the thread exits.
		Thread.m_WakeUpEvent.fp_UnlinkIncoming();
		return 0;
	}

	umint CWindowsSocketContext::fp_CreateConnectSocket(NNet::CNetAddress const &_Address, NNet::CNetAddress const *_pBindAddress, char const *_pFunction,
		bool _bConnectBlocking)
	{
		f_CheckFailed();
		std::uint32_t Kind = _Address.f_GetKind();
		if (Kind != CNetAddress::mc_Kind_IPv4 && Kind != CNetAddress::mc_Kind_IPv6)
			DvkThrowFunction(CExceptionNet, _pFunction, "Invalid address type.");

		// The socket family follows the address kind.
		SOCKET hSocket = socket(Kind == CNetAddress::mc_Kind_IPv4 ? AF_INET : AF_INET6, SOCK_STREAM, 0);
		if (hSocket == INVALID_SOCKET)
			fg_ThrowWindows(_pFunction, "Could not create a socket for connection, windows returned: {}", WSAGetLastError());

		// Steps that fail before the socket is registered close it before throwing.
		auto fFail = [&](char const *_pFormat)
		{
			int Error = WSAGetLastError();
			closesocket(hSocket);
			fg_ThrowWindows(_pFunction, _pFormat, Error);
		};
		// Both buffers are set to 32768 bytes and Nagle's delay is turned off before any connect.
		int BufferSize = 0x8000;
		if (setsockopt(hSocket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char const *>(&BufferSize), sizeof(BufferSize)) != 0)
			fFail("Could not set connect socket receive buffer size, windows returned: {}");
		if (setsockopt(hSocket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char const *>(&BufferSize), sizeof(BufferSize)) != 0)
			fFail("Could not set connect socket send buffer size, windows returned: {}");
		BOOL NoDelay = TRUE;
		if (setsockopt(hSocket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char const *>(&NoDelay), sizeof(NoDelay)) != 0)
			fFail("Could not set connect socket NoDelay setting, windows returned: {}");
		// Binding is optional and happens before the connect, so the local address is chosen by
		// the caller when given.
		if (_pBindAddress
			&& bind(hSocket, static_cast<sockaddr const *>(_pBindAddress->f_GetSocketAddress()), int(_pBindAddress->f_GetSocketAddressLength())) != 0)
			fFail("Could not bind socket, windows returned: {}");
		// The asynchronous path skips this connect and issues it after registration.
		if (_bConnectBlocking
			&& connect(hSocket, static_cast<sockaddr const *>(_Address.f_GetSocketAddress()), int(_Address.f_GetSocketAddressLength())) != 0)
			fFail("Could not connect socket, windows returned: {}");
		return umint(hSocket);
	}

	CWindowsSocketContext::CSocketRecord *CWindowsSocketContext::fp_RegisterSocket(umint _hSocket, FReport &&_fReport, std::uint32_t _Events,
		char const *_pFunction)
	{
		CSocketRecord *pRecord = NPtr::NPrivate::fg_Construct<NMem::CAllocator_Heap, CSocketRecord>();
		pRecord->m_hSocket = _hSocket;
		pRecord->m_fReport = std::move(_fReport);
		pRecord->m_pContext = this;
		{
			// The record enters the set before the thread is started, so a concurrent idle check
			// sees a socket and does not stop the thread just started.
			NThread::TCScopeLock<NThread::TMutual> Lock(mp_SetLock);
			mp_Sockets.f_Insert(*pRecord);
		}
		try
		{
			fp_EnsureThreadRunning();
		}
		catch (...)
		{
			// Unregistering closes the socket and frees the record before the error is passed on.
			fp_UnregisterSocket(pRecord);
			throw;
		}
		// The window handle is valid here because the thread is known to be running;
		// WSAAsyncSelect also makes the socket non-blocking.
		if (WSAAsyncSelect(SOCKET(_hSocket), static_cast<HWND>(mp_hReportWindow), gc_SocketMessage, long(_Events)) != 0)
		{
			int Error = WSAGetLastError();
			fp_UnregisterSocket(pRecord);
			fg_ThrowWindows(_pFunction, "Could not set socket async mode, windows returned: {}", Error);
		}
		return pRecord;
	}

	void CWindowsSocketContext::fp_UnregisterSocket(CSocketRecord *_pRecord)
	{
		{
			NThread::TCScopeLock<NThread::TMutual> Lock(mp_SetLock);
			mp_Sockets.f_Remove(*_pRecord);
		}
		fsp_FreeRecord(_pRecord, true);
		fp_StopThreadIfIdle();
	}

	CWindowsSocketContext::CSocketRecord *CWindowsSocketContext::fp_Connect(
		CNetAddress const &_Address, FReport _fReport, std::uint32_t _Unused, CNetAddress const *_pBindAddress)
	{
		constexpr char const *c_pFunction = "CWindowsSocketContext::fp_Connect";
		umint hSocket = fp_CreateConnectSocket(_Address, _pBindAddress, c_pFunction, true);
		// No FD_CONNECT is asked for: the blocking connect has already completed.
		return fp_RegisterSocket(hSocket, std::move(_fReport), FD_READ | FD_WRITE | FD_CLOSE, c_pFunction);
	}

	CWindowsSocketContext::CSocketRecord *CWindowsSocketContext::fp_ConnectAsync(
		CNetAddress const &_Address, FReport _fReport, CNetAddress const *_pBindAddress)
	{
		// Reported under the name of the connect it stands for in the SDK library.
		constexpr char const *c_pFunction = "CWindowsSocketContext::fp_Connect";
		umint hSocket = fp_CreateConnectSocket(_Address, _pBindAddress, c_pFunction, false);
		// Notifications are asked for before the connect, so its FD_CONNECT cannot be missed; this also makes the
		// socket non-blocking.
		CSocketRecord *pRecord = fp_RegisterSocket(hSocket, std::move(_fReport), FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE, c_pFunction);
		if (connect(SOCKET(hSocket), static_cast<sockaddr const *>(_Address.f_GetSocketAddress()), int(_Address.f_GetSocketAddressLength())) != 0)
		{
			int Error = WSAGetLastError();
			// Would-block is the normal answer of a non-blocking connect; the outcome arrives
			// later as FD_CONNECT.
			if (Error == WSAEWOULDBLOCK)
				return pRecord;
			fp_UnregisterSocket(pRecord);
			fg_ThrowWindows(c_pFunction, "Could not connect socket, windows returned: {}", Error);
		}
		{
			// Completed at once: report it as the window would.
			NThread::TCScopeLock<NThread::TMutual> Lock(pRecord->m_Lock);
			// Taken under the record's lock, like a report from the context thread, so a release
			// waits for this callback too.
			pRecord->m_ReportFlags.fetch_or(mc_Report_Connected, std::memory_order_acq_rel);
			if (!pRecord->m_fReport.f_IsEmpty())
				pRecord->m_fReport(mc_Report_Connected);
		}
		return pRecord;
	}

	umint CWindowsSocketContext::f_GiveUpForInherit(CSocketRecord *_pRecord)
	{
		// The version is checked only for a record carrying the expected tag; a record with
		// another tag is accepted unchecked.
		if (_pRecord->m_Tag == mc_RecordTag && _pRecord->m_Version != mc_RecordVersion)
		{
			DvkThrowFunction(CExceptionNet, "CWindowsSocketContext::f_GiveUpForInherit",
				NStr::fg_Format("Unsupported socket version: {nfh}", std::uint64_t(_pRecord->m_Version)));
		}
		// With this flag set, f_ReleaseSocket frees the record but leaves the returned handle open
		// for its new owner.
		_pRecord->m_ReportFlags.fetch_or(mc_Report_KeepHandle, std::memory_order_acq_rel);
		return _pRecord->m_hSocket;
	}

	void CWindowsSocketContext::f_ReleaseSocket(CSocketRecord *_pRecord)
	{
		if (!_pRecord)
			return;
		{
			// Once out of the set, fp_OnSocketMessage can no longer find the record; the lock
			// handshake that follows covers a report already past that lookup.
			NThread::TCScopeLock<NThread::TMutual> Lock(mp_SetLock);
			mp_Sockets.f_Remove(*_pRecord);
		}
		// A report in progress holds the record's lock; once taken here no report can reach the record any more.
		_pRecord->m_Lock.f_Lock();
		_pRecord->m_Lock.f_Unlock();
		bool bClose = !(_pRecord->m_ReportFlags.load(std::memory_order_acquire) & mc_Report_KeepHandle);
		fsp_FreeRecord(_pRecord, bClose);
		fp_StopThreadIfIdle();
	}

	void CWindowsSocketContext::fsp_FreeRecord(CSocketRecord *_pRecord, bool _bClose) noexcept
	{
		if (_bClose && _pRecord->m_hSocket != INVALID_SOCKET)
			closesocket(SOCKET(_pRecord->m_hSocket));
		NPtr::fg_DeleteAndClear(_pRecord);
	}

	mint CWindowsSocketContext::f_Receive(CSocketRecord *_pRecord)
	{
		// Must be called straight after the failing recv so the last error is still that call's.
		int Error = WSAGetLastError();
		if (Error == WSAEWOULDBLOCK)
			return 0;
		fg_ThrowWindows("CWindowsSocketContext::f_Receive", "Could not revc from socket, windows returned: {}", Error);
	}

	mint CWindowsSocketContext::f_Send(CSocketRecord *_pRecord)
	{
		int Error = WSAGetLastError();
		if (Error == WSAEWOULDBLOCK)
			return 0;
		fg_ThrowWindows("CWindowsSocketContext::f_Send", "Could not sendfrom socket, windows returned: {}", Error);
	}

	void CWindowsSocketContext::fp_EnsureThreadRunning()
	{
		NThread::TCScopeLock<NThread::TMutual> Lock(mp_StartStopLock);
		f_CheckFailed();
		// On a loaded desktop the report window now and then fails to come up: such a start is tried again a few
		// times, and its failure is not kept, so that a later socket starts anew.
		for (std::uint32_t iTry = 1; f_GetState() != mc_State_Running; ++iTry)
		{
			f_Start(0xE000);
			// Waits for f_Run to report whether its window came up.
			mp_WindowReady.f_Wait();
			std::uint32_t Error = mp_WindowError;
			if (!Error)
				break;
			// The failed thread is joined before the next try.
			fp_EndThread();
			if (iTry == mc_WindowStartTries)
				fg_ThrowWindows("CWindowsSocketContext::fp_EnsureThreadRunning", "The socket context's report window could not be created: {}", int(Error));
			// The pause grows with each try: 50 ms after the first failure, 100 ms after the
			// second.
			Sleep(iTry * 50);
		}
	}

	void CWindowsSocketContext::fp_StopThreadIfIdle()
	{
		NThread::TCScopeLock<NThread::TMutual> Lock(mp_StartStopLock);
		// The thread cannot stop itself: a release from one of its callbacks leaves it running.
		if (mp_ThreadId.load(std::memory_order_acquire) == GetCurrentThreadId())
			return;
		{
			// Locks are taken in the order start-stop, set, pool; the thread is stopped only when
			// both the sockets and the resolve lists are empty.
			NThread::TCScopeLock<NThread::TMutual> SetLock(mp_SetLock);
			if (!mp_Sockets.f_IsEmpty())
				return;
		}
		{
			NThread::TCScopeLock<NThread::TMutual> PoolLock(mp_PoolLock);
			if (!mp_Queued.f_IsEmpty() || !mp_Taken.f_IsEmpty())
				return;
		}
		fp_StopThread();
	}

	void CWindowsSocketContext::fp_StopThread()
	{
		// When called from fp_StopThreadIfIdle, this lock is already held by the calling thread.
		NThread::TCScopeLock<NThread::TMutual> Lock(mp_StartStopLock);
		mint State = f_GetState();
		if (State != mc_State_Running && State != mc_State_StopRequested)
			return;
		umint ThreadId = mp_ThreadId.load(std::memory_order_acquire);
		// WM_QUIT makes GetMessageW return 0 and ends the loop; it is skipped while the thread id
		// is not yet known.
		if (ThreadId != ~umint(0))
			PostThreadMessageW(DWORD(ThreadId), WM_QUIT, 0, 0);
		fp_EndThread();
	}

	// Joins the thread, whether it was asked to stop or ended by itself.
	void CWindowsSocketContext::fp_EndThread()
	{
		f_Stop(true);
		// Reset so the next start waits for a fresh signal instead of the old one.
		mp_WindowReady.f_Reset();
		mp_ThreadId.store(~umint(0), std::memory_order_release);
		mp_hThread = nullptr;
	}

	bool CWindowsSocketContext::f_IsThreadRunning()
	{
		return f_GetState() == mc_State_Running;
	}

	NStr::CStr CWindowsSocketContext::f_GetThreadName()
	{
		return NStr::CStr(gc_pContextThreadName);
	}

	char const *CWindowsSocketContext::f_GetThreadNameStatic()
	{
		return gc_pContextThreadName;
	}

	umint CWindowsSocketContext::f_Run()
	{
		mp_hThread = GetCurrentThread();
		mp_ThreadId.store(GetCurrentThreadId(), std::memory_order_release);

		// Unique per process and context, so several contexts (and modules) never share a window class.
		NStr::CStr Name = NStr::fg_Format("NDvkRelease1_0_0PID_0x{nfh,sf0,sj*2}_THIS_0x{nfh,sf0,sj*2}",
			std::uint64_t(GetCurrentProcessId()), std::uint64_t(reinterpret_cast<umint>(this)), 16);
		NStr::CStr ClassName = NStr::fg_Format("DravinkelSocketReportClass_{}", Name);
		HINSTANCE hInstance = GetModuleHandleW(nullptr);

		WNDCLASSA Class = {};
		Class.lpfnWndProc = DefWindowProcW;
		Class.hInstance = hInstance;
		Class.lpszClassName = ClassName.f_GetStr();
		ATOM ClassAtom = RegisterClassA(&Class);
		// A message-only window is never shown; it exists only to receive the socket notifications
		// posted to it.
		HWND hWindow = ClassAtom ? CreateWindowExA(0, ClassName.f_GetStr(), ClassName.f_GetStr(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, hInstance, nullptr)
			: nullptr;
		DWORD Error = hWindow ? 0 : GetLastError();
		// While the counter is positive, a window that was created is destroyed and reported as
		// ERROR_TIMEOUT, one failure per start.
		if (hWindow && mp_nWindowFailuresForTest.load() > 0)
		{
			mp_nWindowFailuresForTest.fetch_sub(1);
			DestroyWindow(hWindow);
			hWindow = nullptr;
			Error = ERROR_TIMEOUT;
		}
		if (!hWindow)
		{
			if (ClassAtom)
				UnregisterClassA(ClassName.f_GetStr(), hInstance);
			// The stored error is never 0, so fp_EnsureThreadRunning sees the failure even when
			// GetLastError returned 0.
			mp_WindowError = Error ? Error : ERROR_INVALID_WINDOW_HANDLE;
			// Signalled only after the error is stored, so the waiting thread reads the right
			// value.
			mp_WindowReady.f_Signal();
			return 0;
		}
		mp_WindowError = 0;
		mp_hReportWindow = hWindow;
		mp_WindowReady.f_Signal();

		MSG Message;
		for (;;)
		{
			// A null window filter also receives thread messages such as the WM_QUIT posted by
			// fp_StopThread; a -1 error ends the loop too.
			BOOL Result = GetMessageW(&Message, nullptr, 0, 0);
			if (Result == 0 || Result == -1 || Message.message == WM_QUIT)
				break;
			if (Message.message == gc_SocketMessage)
				fp_OnSocketMessage(umint(Message.wParam), WSAGETSELECTEVENT(Message.lParam), WSAGETSELECTERROR(Message.lParam));
			else
			{
				TranslateMessage(&Message);
				DispatchMessageW(&Message);
			}
			// Also ends on a stop request that arrives without WM_QUIT.
			if (f_GetState() == mc_State_StopRequested)
				break;
		}

		// Cleared before the window is destroyed.
		mp_hReportWindow = nullptr;
		DestroyWindow(hWindow);
		UnregisterClassA(ClassName.f_GetStr(), hInstance);
		return 0;
	}

	void CWindowsSocketContext::fp_OnSocketMessage(umint _hSocket, std::uint32_t _Event, std::uint32_t _Error)
	{
		// The record's lock is taken before the set lock is dropped. Together with
		// f_ReleaseSocket's remove-then-lock order, this keeps the record alive while the report
		// runs.
		mp_SetLock.f_Lock();
		CSocketRecord *pRecord = mp_Sockets.f_FindEqual(_hSocket);
		// A handle no longer in the set, such as a socket just released, is ignored.
		if (!pRecord)
		{
			mp_SetLock.f_Unlock();
			return;
		}
		pRecord->m_Lock.f_Lock();
		mp_SetLock.f_Unlock();

		std::uint32_t Flags = 0;
		if (_Event & FD_READ)
			Flags |= mc_Report_Readable;
		if (_Event & FD_WRITE)
			Flags |= mc_Report_Writable;
		if (_Event & FD_ACCEPT)
			Flags |= mc_Report_Accept;
		if (_Event & FD_CONNECT)
		{
			// A failed connect is reported as closed, with the system's text as the error.
			if (_Error)
			{
				Flags |= mc_Report_Closed;
				pRecord->m_ErrorText = fg_GetWindowsErrorText(_Error);
			}
			else
				Flags |= mc_Report_Connected;
		}
		if (_Event & FD_CLOSE)
		{
			Flags |= mc_Report_Closed;
			// A close without an error code gets a fixed text, so f_GetErrorText is not empty
			// after any close.
			pRecord->m_ErrorText = _Error ? fg_GetWindowsErrorText(_Error) : NStr::CStr("Connection gracefully disconnected.");
		}
		if (Flags)
		{
			pRecord->m_ReportFlags.fetch_or(Flags, std::memory_order_acq_rel);
			if (!pRecord->m_fReport.f_IsEmpty())
				pRecord->m_fReport(Flags);
		}
		pRecord->m_Lock.f_Unlock();
	}
}
