#pragma once
// The process's owner of Windows sockets. It starts WinSock, resolves host names (on the caller's thread, or on two
// "Async Resolver Worker" threads), creates connected TCP sockets and turns their readiness into per-socket report
// flags and callbacks. Readiness arrives as window messages (WSAAsyncSelect) at a message-only window that belongs to
// the context's own thread, which runs only while sockets or resolve requests exist.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/container/source/AVLTree.h"
#include "dravinkel/container/source/LinkedList.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/core/source/platform/PlatformSupportStatic.h"
#include "dravinkel/function/source/Function.h"
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/network/source/NetAddress.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/thread/source/EventAggregate.h"
#include "dravinkel/thread/source/Mutual.h"
#include "dravinkel/thread/source/Thread.h"

#include <atomic>
#include <cstdint>

namespace NDvk::NSys
{
	class CNamedThread;

	class CWindowsSocketContext : public NThread::CThread
	{
	public:
		static constexpr std::uint32_t mc_Report_Readable = 0x1;
		static constexpr std::uint32_t mc_Report_Writable = 0x2;
		static constexpr std::uint32_t mc_Report_Accept = 0x4;
		static constexpr std::uint32_t mc_Report_Connected = 0x8;
		static constexpr std::uint32_t mc_Report_Closed = 0x10;
		// Never cleared by readers; keeps the handle open when the record is released.
		static constexpr std::uint32_t mc_Report_KeepHandle = 0x80000000;
		static constexpr std::uint32_t mc_RecordTag = 0x4ea11e49;
		static constexpr std::uint32_t mc_RecordVersion = 0x101;

		using FReport = NFunction::TCFunction<void(std::uint32_t _NewFlags)>;

		/// One socket.
		class CSocketRecord
		{
		public:
			std::uint32_t m_Tag = mc_RecordTag;
			std::uint32_t m_Version = mc_RecordVersion;
			umint m_hSocket = ~umint(0);
			/// Report flags, combined with atomic OR by the context thread, taken with atomic AND by the user.
			std::atomic<std::uint32_t> m_ReportFlags{0};
			/// Held while a report is delivered and while the record is released.
			NThread::TMutual m_Lock;
			NContainer::CAVLLink m_SetLink;
			FReport m_fReport;
			/// "Connection gracefully disconnected." or the system text of the last close or failed connect; written
			/// under m_Lock before the flag that announces it.
			NStr::CStr m_ErrorText;
			CWindowsSocketContext *m_pContext = nullptr;
			umint m_Reserved = 0;

			/// The flags reported so far, cleared but for bit 31 (one atomic AND).
			std::uint32_t f_TakeReportFlags() noexcept
			{
				return m_ReportFlags.fetch_and(mc_Report_KeepHandle, std::memory_order_acq_rel);
			}
			/// A copy of the error text, read under the record's lock.
			NStr::CStr f_GetErrorText();
		};

		/// One asynchronous resolve. Flags: 1 resolved, 2 failed, 4 queued.
		class CResolveRequest
		{
		public:
			static constexpr std::uint32_t mc_Flag_Resolved = 1;
			static constexpr std::uint32_t mc_Flag_Failed = 2;
			static constexpr std::uint32_t mc_Flag_Queued = 4;

			using FDone = NFunction::TCFunction<void(CResolveRequest &_Request)>;

			NStr::CStr m_HostName;
			/// Held by the worker while it resolves and calls the completion callback.
			NThread::TMutual m_Lock;
			std::atomic<std::uint32_t> m_Flags{0};
			NNet::CNetAddress m_Result;
			FDone m_fDone;
			NStr::CStr m_ErrorText;
			NContainer::TCLinkedList<>::CLink m_Link;

			/// True once resolved or failed; the result and error text are complete then.
			bool f_IsDone() const noexcept
			{
				return m_Flags.load(std::memory_order_acquire) & (mc_Flag_Resolved | mc_Flag_Failed);
			}
		};

		/// Starts WinSock (2.2) and the two resolver workers; the context thread starts with the first socket.
		/// A failed WinSock start is remembered: resolving and connecting then throw.
		CWindowsSocketContext();
		/// Stops the context thread and the workers, frees open requests and sockets (closing their handles).
		~CWindowsSocketContext() override;

		/// Throws CExceptionNet "Initziation of WinSock has faild, cannot use net" when WinSock or the report window
		/// could not be set up.
		void f_CheckFailed();
		/// Resolves a host name on the calling thread; IPv4 is preferred, IPv6 asked for only when there is no IPv4
		/// address. Throws CExceptionNet on failure.
		NNet::CNetAddress f_ResolveAddress(NStr::CStr const &_Host);
		/// Queues an asynchronous resolve; _fDone (may be empty) runs on a resolver worker once the request is
		/// resolved or failed, under the request's lock. The caller owns the request and gives it back with
		/// f_ReleaseResolve (never from inside _fDone).
		CResolveRequest *f_ResolveAddressAsync(NStr::CStr const &_Host, CResolveRequest::FDone _fDone);
		/// Takes a request out of the pool, waiting for a resolve in progress on it, and frees it.
		void f_ReleaseResolve(CResolveRequest *_pRequest);

		/// Creates, configures and connects a TCP socket (blocking until connected or refused) and registers it for
		/// reports; the socket is non-blocking afterwards. _Unused has no effect. Throws CExceptionNet.
		CSocketRecord *fp_Connect(NNet::CNetAddress const &_Address, FReport _fReport, std::uint32_t _Unused = 0,
			NNet::CNetAddress const *_pBindAddress = nullptr);
		/// The SDK library's connect: the same socket set-up, then a non-blocking connect with notifications for
		/// FD_READ, FD_WRITE, FD_CONNECT and FD_CLOSE asked for first. Returns at once with the record; the report
		/// flags get 0x08 when the connect succeeds (already set on return when it completed at once, after one call of
		/// the callback) or 0x10 with the error text when it fails. Throws CExceptionNet; the record is then gone and
		/// the handle closed.
		CSocketRecord *fp_ConnectAsync(NNet::CNetAddress const &_Address, FReport _fReport, NNet::CNetAddress const *_pBindAddress = nullptr);
		/// Hands the record's socket to another owner: sets bit 31 (releasing the record then leaves the handle open)
		/// and returns the handle. A record of another layout version throws CExceptionNet.
		umint f_GiveUpForInherit(CSocketRecord *_pRecord);
		/// Removes the record from the socket set, waits for a report in progress on it, closes the handle (unless
		/// bit 31 is set), frees the record and stops the thread when nothing is left. Never call it from the record's
		/// own report callback.
		void f_ReleaseSocket(CSocketRecord *_pRecord);

		/// The error handlers of a failed recv / send (the error is WSAGetLastError()): 10035 (would block) yields 0,
		/// anything else throws CExceptionNet.
		mint f_Receive(CSocketRecord *_pRecord);
		mint f_Send(CSocketRecord *_pRecord);

		umint f_Run() override;
		NStr::CStr f_GetThreadName() override;
		char const *f_GetThreadNameStatic() override;

		/// Whether the context thread runs now (for tests and diagnostics).
		bool f_IsThreadRunning();
		/// The report window, null while the thread does not run.
		void *f_GetReportWindow() const noexcept
		{
			return mp_hReportWindow;
		}
		/// Tests: the next _nFailures report windows of this context fail to come up, as a loaded desktop can make them.
		void f_FailReportWindowsForTest(std::uint32_t _nFailures) noexcept
		{
			mp_nWindowFailuresForTest.store(_nFailures);
		}
		/// How many starts of the report window a socket tries before its failure is thrown.
		static constexpr std::uint32_t mc_WindowStartTries = 5;

	private:
		struct CSocketSetTraits : NContainer::TCAVLTreeMemberTraits<CSocketRecord, &CSocketRecord::m_SetLink, &CSocketRecord::m_hSocket>
		{
		};
		using CSocketSet = NContainer::TCAVLTree<CSocketSetTraits>;
		using CRequestList = NContainer::TCLinkedList<CResolveRequest, &CResolveRequest::m_Link>;

		umint fp_CreateConnectSocket(NNet::CNetAddress const &_Address, NNet::CNetAddress const *_pBindAddress, char const *_pFunction,
			bool _bConnectBlocking);
		CSocketRecord *fp_RegisterSocket(umint _hSocket, FReport &&_fReport, std::uint32_t _Events, char const *_pFunction);
		void fp_UnregisterSocket(CSocketRecord *_pRecord);
		void fp_EnsureThreadRunning();
		void fp_StopThreadIfIdle();
		void fp_StopThread();
		void fp_EndThread();
		void fp_OnSocketMessage(umint _hSocket, std::uint32_t _Event, std::uint32_t _Error);
		static umint fsp_ResolverWorker(void *_pContext, void *_pThread);
		static void fsp_FreeRequest(CResolveRequest *_pRequest) noexcept;
		static void fsp_FreeRecord(CSocketRecord *_pRecord, bool _bClose) noexcept;

		void *mp_hThread = nullptr;
		std::atomic<umint> mp_ThreadId{~umint(0)};
		NThread::CEventAggregate mp_WindowReady;
		NThread::TMutual mp_StartStopLock;
		std::atomic<std::uint32_t> mp_bWinSockFailed{0};
		std::uint32_t mp_WindowError = 0; // why the last start's report window failed (0: it came up); set before mp_WindowReady
		std::atomic<std::uint32_t> mp_nWindowFailuresForTest{0};
		std::uint32_t mp_bWinSockStarted = 0;
		void *mp_hReportWindow = nullptr;
		NThread::TMutual mp_SetLock;
		CSocketSet mp_Sockets;

		// Resolver pool.
		NThread::TMutual mp_PoolLock;
		CRequestList mp_Queued;
		CRequestList mp_Taken;
		NThread::CEventAutoResetAggregate mp_PoolEvent;
		NContainer::TCVector<CNamedThread *> mp_Workers;
	};

	using CSocketContextStatic = TCPlatformStatic<CWindowsSocketContext>;

	/// The process's one socket context: created on first use under the static's lock, released at shutdown.
	CWindowsSocketContext &fg_GetSocketContextStatic();
}
