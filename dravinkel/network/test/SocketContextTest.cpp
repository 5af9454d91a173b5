/*
 * Tests the Windows socket context through NNet::CSocket and NNet::CAddressResolve. The peers are
 * a loopback listener and a refused port, both written against raw WinSock, so the tests see the
 * context only from outside. Most tests build a CWindowsSocketContext of their own, so that its
 * thread and report window belong to that test alone; two use the process's shared context. Every
 * wait for a report, and the connects that could hang on the report window, have a time bound, so
 * a report that never comes fails the test instead of blocking it.
 */
#include "dravinkel/network/source/Socket.h"
#include "dravinkel/network/test/RefusedPortTestSupport.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/thread/source/EventAggregate.h"

#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>

using namespace NDvk;
using NNet::CNetAddress;
using NSys::CWindowsSocketContext;

namespace
{
	// A loopback listener written against WinSock directly, so the tests see the socket layer only from outside.
	class CListener
	{
	public:
		// Binding to port 0 lets the system pick a free port, which getsockname then reads back.
		// Each listener starts WinSock itself and cleans it up in its destructor.
		CListener()
		{
			WSADATA Data;
			WSAStartup(MAKEWORD(2, 2), &Data);
			m_hListen = socket(AF_INET, SOCK_STREAM, 0);
			sockaddr_in Address = {};
			Address.sin_family = AF_INET;
			Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			EXPECT_EQ(0, bind(m_hListen, reinterpret_cast<sockaddr *>(&Address), sizeof(Address)));
			EXPECT_EQ(0, listen(m_hListen, 4));
			int Length = sizeof(Address);
			getsockname(m_hListen, reinterpret_cast<sockaddr *>(&Address), &Length);
			m_Port = ntohs(Address.sin_port);
		}
		// Both handles are closed here unless a test has already closed one and set its field back
		// to INVALID_SOCKET.
		~CListener()
		{
			if (m_hAccepted != INVALID_SOCKET)
				closesocket(m_hAccepted);
			if (m_hListen != INVALID_SOCKET)
				closesocket(m_hListen);
			WSACleanup();
		}
		// The connection the client made (it is in the backlog once the client's connect returned).
		SOCKET f_Accept()
		{
			// The accepted handle is kept, so the destructor closes it.
			m_hAccepted = accept(m_hListen, nullptr, nullptr);
			return m_hAccepted;
		}

		SOCKET m_hListen = INVALID_SOCKET;
		SOCKET m_hAccepted = INVALID_SOCKET;
		std::uint16_t m_Port = 0;
	};

	std::string fg_Message(NException::CExceptionBase const &_Exception)
	{
		return _Exception.f_GetErrorStr().f_GetStr();
	}

	// The bound of every wait: far above what a report takes, so that only a report that never comes reaches it.
	constexpr ULONGLONG gc_WaitBoundMs = 120000;

	// Waits on _Event until _fDone holds; false, with a failure that names what was awaited, after the bound.
	template <typename t_FDone>
	bool fg_WaitFor(NThread::CEventAutoResetAggregate &_Event, t_FDone &&_fDone, char const *_pAwaited)
	{
		// The end is fixed once, so repeated wake-ups cannot stretch the wait past the bound; the
		// remaining time is at most 120000 ms and fits the uint32 argument.
		ULONGLONG const End = GetTickCount64() + gc_WaitBoundMs;
		while (!_fDone())
		{
			ULONGLONG Now = GetTickCount64();
			// After a timed-out wait the condition is checked once more, so a condition that
			// became true right at the bound still counts as done.
			if (Now >= End || (!_Event.f_Wait(std::uint32_t(End - Now)) && !_fDone()))
			{
				ADD_FAILURE() << "waited " << gc_WaitBoundMs / 1000 << " s for " << _pAwaited;
				return false;
			}
		}
		return true;
	}

	// Waits until the socket reports one of the flags (at most the bound); returns every flag taken on the way.
	std::uint32_t fg_WaitForFlags(NNet::CSocket &_Socket, NThread::CEventAutoResetAggregate &_Event, std::uint32_t _Flags)
	{
		// Taking the flags clears them, so they are collected here; flags that arrive on the way
		// are returned to the caller instead of being lost.
		std::uint32_t Seen = 0;
		fg_WaitFor(_Event, [&] { return (Seen |= _Socket.f_TakeReportFlags()) & _Flags; }, "the socket's report");
		return Seen;
	}

	// Runs _fConnect on a thread of its own, so that a connect that never returns fails the test (fatally) with a
	// message instead of hanging it. Such a connect waits for the context's thread to end, which is then asked to, so
	// that the connect returns; otherwise its exception, if any, is thrown here.
	void fg_ConnectBounded(CWindowsSocketContext &_Context, std::function<void()> const &_fConnect)
	{
		constexpr auto c_Bound = std::chrono::seconds(60);
		// A future from std::async blocks in its destructor until the task ends, so a connect that
		// never returns cannot simply be abandoned.
		std::future<void> Connect = std::async(std::launch::async, _fConnect);
		// get() rethrows the connect's exception in this thread, so a caller can catch it around
		// this call.
		if (Connect.wait_for(c_Bound) == std::future_status::ready)
			return Connect.get();
		// WM_QUIT makes the context's message loop end, which lets a connect that waits for the
		// thread's end return.
		PostThreadMessageW(DWORD(_Context.f_GetThreadId()), WM_QUIT, 0, 0);
		// If the connect still hangs, the future's destructor would block forever, so the program
		// ends at once with _Exit instead.
		if (Connect.wait_for(c_Bound) != std::future_status::ready)
		{
			std::fprintf(stderr, "a connect waits for the context's thread, which does not end: the test program ends here\n");
			std::fflush(stderr);
			std::_Exit(1);
		}
		// FAIL() is a fatal failure that returns from this void function; callers detect it with
		// ASSERT_NO_FATAL_FAILURE.
		FAIL() << "a connect did not return within 60 s: it waited for the context's thread to end";
	}
}

TEST(NetAddress, KindsPortsAndRewrite)
{
	// A default address has kind 0 and port 0. Kind 1 is IPv4 (16-byte sockaddr_in) and kind 2 is
	// IPv6 (28-byte sockaddr_in6).
	CNetAddress Address;
	EXPECT_EQ(0u, Address.f_GetKind());
	EXPECT_EQ(0u, Address.f_GetPort());
	std::uint8_t const IPv4[4] = {127, 0, 0, 1};
	Address.f_SetIPv4(IPv4, 25);
	EXPECT_EQ(1u, Address.f_GetKind());
	ASSERT_EQ(16, Address.f_GetSocketAddressLength());
	auto const *pIn = static_cast<sockaddr_in const *>(Address.f_GetSocketAddress());
	EXPECT_EQ(AF_INET, pIn->sin_family);
	// The port is stored in network byte order inside the socket address.
	EXPECT_EQ(htons(25), pIn->sin_port);
	EXPECT_EQ(htonl(INADDR_LOOPBACK), pIn->sin_addr.s_addr);

	// f_SetPort rewrites the port in place and keeps the host.
	Address.f_SetPort(465);
	EXPECT_EQ(465u, Address.f_GetPort());

	// Fifteen zero bytes and a final 1 make ::1.
	std::uint8_t IPv6[16] = {};
	IPv6[15] = 1;
	Address.f_SetIPv6(IPv6, 587);
	EXPECT_EQ(2u, Address.f_GetKind());
	ASSERT_EQ(28, Address.f_GetSocketAddressLength());
	auto const *pIn6 = static_cast<sockaddr_in6 const *>(Address.f_GetSocketAddress());
	EXPECT_EQ(AF_INET6, pIn6->sin6_family);
	EXPECT_EQ(587u, Address.f_GetPort());
	EXPECT_EQ(0, std::memcmp(&pIn6->sin6_addr, IPv6, 16));
	EXPECT_EQ(0u, pIn6->sin6_flowinfo);
	EXPECT_EQ(0u, pIn6->sin6_scope_id);
}

TEST(SocketContext, ResolvesPreferringIPv4)
{
	CWindowsSocketContext &Context = NSys::fg_GetSocketContextStatic();
	// localhost is expected as the IPv4 loopback, which checks the preference for IPv4.
	CNetAddress Local = Context.f_ResolveAddress("localhost");
	EXPECT_EQ(1u, Local.f_GetKind());
	EXPECT_EQ(htonl(INADDR_LOOPBACK), static_cast<sockaddr_in const *>(Local.f_GetSocketAddress())->sin_addr.s_addr);

	// A host with only an IPv6 address is found by the second query.
	CNetAddress Six = NNet::fg_ResolveAddress("::1");
	EXPECT_EQ(2u, Six.f_GetKind());

	// A failed resolve throws with the resolver's message prefix and names f_ResolveAddress as the
	// throwing function.
	try
	{
		Context.f_ResolveAddress("no-such-host.invalid");
		ADD_FAILURE() << "resolved an invalid name";
	}
	catch (NNet::CExceptionNet const &_Exception)
	{
		EXPECT_EQ(0u, fg_Message(_Exception).find("Could not resolve address, windows returned: ")) << fg_Message(_Exception);
		EXPECT_STREQ("CWindowsSocketContext::f_ResolveAddress", _Exception.f_GetFunction());
	}
}

TEST(SocketContext, ConnectsByHostNameThroughResolverAndReportsOnContextThread)
{
	CListener Listener;
	NThread::CEventAutoResetAggregate ResolveDone;
	NNet::CAddressResolve Resolve;
	std::atomic<umint> ResolverThread{0};
	// The callback runs on a resolver worker, so it only records its thread and signals the event.
	Resolve.f_Start(
		"localhost"
		, [&](CWindowsSocketContext::CResolveRequest &)
		{
			ResolverThread = GetCurrentThreadId();
			ResolveDone.f_Signal();
		}
	);
	ASSERT_TRUE(fg_WaitFor(ResolveDone, [&] { return Resolve.f_IsDone(); }, "the resolve"));
	EXPECT_NE(umint(GetCurrentThreadId()), ResolverThread.load());

	CNetAddress Address = Resolve.f_GetAddress();
	// The resolved address carries no useful port; the listener's port is put in.
	Address.f_SetPort(Listener.m_Port);

	NThread::CEventAutoResetAggregate Event;
	std::atomic<umint> ReportThread{0};
	NNet::CSocket Socket;
	Socket.f_Connect(
		Address
		, [&](std::uint32_t)
		{
			ReportThread = GetCurrentThreadId();
			Event.f_Signal();
		}
	);
	CWindowsSocketContext &Context = NSys::fg_GetSocketContextStatic();
	// The shared context's thread is running once a socket is registered.
	EXPECT_TRUE(Context.f_IsThreadRunning());
	SOCKET hServer = Listener.f_Accept();
	ASSERT_NE(INVALID_SOCKET, hServer);

	// Writable is the first report of a connected socket, so this waits for it.
	fg_WaitForFlags(Socket, Event, CWindowsSocketContext::mc_Report_Writable);
	// The context sets a report's flags before it calls the report function: the flags can be seen first.
	ASSERT_TRUE(fg_WaitFor(Event, [&] { return ReportThread.load() != 0; }, "the report function's call"));
	// Reports are delivered on the context's own thread.
	EXPECT_EQ(Context.f_GetThreadId(), ReportThread.load());

	// Nothing waiting: 0 bytes, no exception.
	char Buffer[64];
	EXPECT_EQ(0, Socket.f_Receive(Buffer, sizeof(Buffer)));

	EXPECT_EQ(5, Socket.f_Send("HELLO", 5));
	char Received[5] = {};
	EXPECT_EQ(5, recv(hServer, Received, 5, 0));
	EXPECT_EQ(0, std::memcmp(Received, "HELLO", 5));

	send(hServer, "220 ready\r\n", 11, 0);
	std::string Text;
	// The reply can arrive split across several readable reports, so flags are awaited again until
	// all 11 bytes are in.
	while (Text.size() < 11)
	{
		ASSERT_TRUE(fg_WaitForFlags(Socket, Event, CWindowsSocketContext::mc_Report_Readable) & CWindowsSocketContext::mc_Report_Readable);
		mint Count;
		// Each readable report is drained until f_Receive returns 0, the would-block case.
		while ((Count = Socket.f_Receive(Buffer, sizeof(Buffer))) > 0)
			Text.append(Buffer, size_t(Count));
	}
	EXPECT_EQ("220 ready\r\n", Text);

	// A graceful close of the peer.
	closesocket(hServer);
	// Clearing the field stops the listener's destructor from closing the handle a second time.
	Listener.m_hAccepted = INVALID_SOCKET;
	fg_WaitForFlags(Socket, Event, CWindowsSocketContext::mc_Report_Closed);
	EXPECT_EQ("Connection gracefully disconnected.", std::string(Socket.f_GetErrorText().f_GetStr()));
}

TEST(SocketContext, FailedResolveKeepsTheMessage)
{
	NThread::CEventAutoResetAggregate Done;
	NNet::CAddressResolve Resolve;
	// This overload of f_Start takes the event itself, and the wait checks f_IsDone after each
	// signal.
	Resolve.f_Start("no-such-host.invalid", Done);
	ASSERT_TRUE(fg_WaitFor(Done, [&] { return Resolve.f_IsDone(); }, "the resolve"));
	EXPECT_EQ(0u, std::string(Resolve.f_GetErrorText().f_GetStr()).find("Could not resolve address, windows returned: "));
	// Once a resolve has failed, asking for its address throws.
	EXPECT_THROW(Resolve.f_GetAddress(), NNet::CExceptionNet);

	// A resolve that was never started is not done, and asking for its address throws too.
	NNet::CAddressResolve NotStarted;
	EXPECT_FALSE(NotStarted.f_IsDone());
	EXPECT_THROW(NotStarted.f_GetAddress(), NNet::CExceptionNet);
}

TEST(SocketContext, RefusedConnectionThrowsAndInvalidHandleIsRefused)
{
	NNetworkTest::CRefusedPort const Refused;
	std::uint16_t const Port = Refused.f_GetPort();
	// A private context, so the check of its thread below depends on no other test's sockets.
	CWindowsSocketContext Context;
	CNetAddress Address = Context.f_ResolveAddress("127.0.0.1");
	Address.f_SetPort(Port);
	NNet::CSocket Socket;
	try
	{
		// The connect blocks and is refused; the exception names fp_Connect.
		Socket.f_Connect(Address, CWindowsSocketContext::FReport(), &Context);
		ADD_FAILURE() << "connected to a closed port";
	}
	catch (NNet::CExceptionNet const &_Exception)
	{
		EXPECT_EQ(0u, fg_Message(_Exception).find("Could not connect socket, windows returned: ")) << fg_Message(_Exception);
		EXPECT_STREQ("CWindowsSocketContext::fp_Connect", _Exception.f_GetFunction());
	}
	// After the failed connect the socket holds no record, and the context never kept its thread
	// running.
	EXPECT_FALSE(Socket.f_IsValid());
	EXPECT_FALSE(Context.f_IsThreadRunning());

	char Byte;
	try
	{
		Socket.f_Receive(&Byte, 1);
		ADD_FAILURE();
	}
	catch (NNet::CExceptionNet const &_Exception)
	{
		EXPECT_EQ("Socket is not valid", fg_Message(_Exception));
	}
	// A default address is of kind 0, so the connect throws.
	EXPECT_THROW(Context.fp_Connect(CNetAddress(), {}), NNet::CExceptionNet);
}

TEST(SocketContext, ThreadRunsOnlyWhileSocketsExist)
{
	CListener Listener;
	CWindowsSocketContext Context;
	EXPECT_FALSE(Context.f_IsThreadRunning());
	CNetAddress Address = Context.f_ResolveAddress("localhost");
	Address.f_SetPort(Listener.m_Port);

	// The second round shows that the thread and window come up again after they were stopped.
	for (int Round = 0; Round < 2; ++Round)
	{
		NThread::CEventAutoResetAggregate Event;
		NNet::CSocket First;
		NNet::CSocket Second;
		First.f_Connect(Address, Event, &Context);
		EXPECT_TRUE(Context.f_IsThreadRunning());
		ASSERT_NE(nullptr, Context.f_GetReportWindow());

		// The report window is a message-only window with the context's unique class name.
		char ClassName[256] = {};
		GetClassNameA(static_cast<HWND>(Context.f_GetReportWindow()), ClassName, sizeof(ClassName));
		std::string Name = ClassName;
		std::string Prefix = "DravinkelSocketReportClass_NDvkRelease1_0_0PID_0x";
		ASSERT_EQ(0u, Name.find(Prefix)) << Name;
		// The class name is the prefix, 16 characters, "_THIS_0x" and 16 more characters.
		EXPECT_EQ(Prefix.size() + 16 + 8 + 16, Name.size()) << Name;
		EXPECT_EQ("_THIS_0x", Name.substr(Prefix.size() + 16, 8));

		Second.f_Connect(Address, Event, &Context);
		// Closing the first socket leaves the second registered, so the thread keeps running.
		First.f_Close();
		EXPECT_TRUE(Context.f_IsThreadRunning());
		Second.f_Close();
		// Releasing the last socket stops the thread, and the report window pointer goes back to
		// null.
		EXPECT_FALSE(Context.f_IsThreadRunning());
		EXPECT_EQ(nullptr, Context.f_GetReportWindow());
	}
}

// A loaded desktop now and then keeps the report window from coming up: the start is tried again, a socket that
// never gets one says why, and the failure is not kept for the sockets after it.
TEST(SocketContext, AReportWindowThatFailsToComeUpIsTriedAgainAndItsFailureIsNotKept)
{
	CListener Listener;
	CWindowsSocketContext Context;
	CNetAddress Address = Context.f_ResolveAddress("127.0.0.1");
	Address.f_SetPort(Listener.m_Port);
	auto fConnect = [&]
	{
		NThread::CEventAutoResetAggregate Event;
		NNet::CSocket Socket;
		Socket.f_Connect(Address, Event, &Context);
		EXPECT_TRUE(Context.f_IsThreadRunning());
		EXPECT_NE(nullptr, Context.f_GetReportWindow());
	};

	// Four failures out of five tries: the fifth start comes up and the connect succeeds.
	Context.f_FailReportWindowsForTest(CWindowsSocketContext::mc_WindowStartTries - 1);
	ASSERT_NO_FATAL_FAILURE(fg_ConnectBounded(Context, fConnect));

	// Failures on all five tries: the connect throws the window's error instead.
	Context.f_FailReportWindowsForTest(CWindowsSocketContext::mc_WindowStartTries);
	try
	{
		// The exception is rethrown through fg_ConnectBounded by the future's get() and reaches
		// the catch below.
		ASSERT_NO_FATAL_FAILURE(fg_ConnectBounded(Context, fConnect));
		ADD_FAILURE() << "connected without a report window";
	}
	catch (NNet::CExceptionNet const &_Exception)
	{
		EXPECT_EQ(0u, fg_Message(_Exception).find("The socket context's report window could not be created: ")) << fg_Message(_Exception);
	}
	// A failed start leaves no thread behind.
	EXPECT_FALSE(Context.f_IsThreadRunning());

	// The test counter is used up and the earlier failure is not remembered, so this connect
	// succeeds.
	ASSERT_NO_FATAL_FAILURE(fg_ConnectBounded(Context, fConnect));
}

TEST(SocketContext, KeepHandleFlagLeavesTheHandleOpen)
{
	CListener Listener;
	CWindowsSocketContext Context;
	CNetAddress Address = Context.f_ResolveAddress("localhost");
	Address.f_SetPort(Listener.m_Port);
	NNet::CSocket Socket;
	Socket.f_Connect(Address, CWindowsSocketContext::FReport(), &Context);
	SOCKET hSocket = SOCKET(Socket.f_GetHandle());
	// The bit is set directly on the record, as f_GiveUpForInherit would set it.
	Socket.m_pRecord->m_ReportFlags.fetch_or(CWindowsSocketContext::mc_Report_KeepHandle);
	// Taking the flags returns the bit but does not clear it.
	EXPECT_EQ(CWindowsSocketContext::mc_Report_KeepHandle, Socket.f_TakeReportFlags() & CWindowsSocketContext::mc_Report_KeepHandle);
	EXPECT_NE(0u, Socket.m_pRecord->m_ReportFlags.load() & CWindowsSocketContext::mc_Report_KeepHandle);
	// Closing releases the record, but the kept bit leaves the handle open.
	Socket.f_Close();
	// The handle still works: the caller owns it now.
	EXPECT_EQ(1, send(hSocket, "x", 1, 0));
	// closesocket succeeding shows the handle was still valid and is now closed by the test.
	EXPECT_EQ(0, closesocket(hSocket));
}

TEST(SocketContextAsync, ConnectReportsOnceWithTheLibrarySocketSettings)
{
	CListener Listener;
	CWindowsSocketContext Context;
	CNetAddress Address = Context.f_ResolveAddress("127.0.0.1");
	Address.f_SetPort(Listener.m_Port);
	NThread::CEventAutoResetAggregate Event;
	std::atomic<int> nConnectedReports{0};
	NNet::CSocket Socket;
	// The callback counts the reports that carry the connected flag, to show that it is reported
	// only once.
	Socket.f_ConnectAsync(
		Address
		, [&](std::uint32_t _Flags)
		{
			if (_Flags & CWindowsSocketContext::mc_Report_Connected)
				++nConnectedReports;
			Event.f_Signal();
		}
		, &Context
	);
	// Waiting for either flag means a refused connect ends the wait too; the next check then shows
	// which one came.
	std::uint32_t Seen = fg_WaitForFlags(Socket, Event, CWindowsSocketContext::mc_Report_Connected | CWindowsSocketContext::mc_Report_Closed);
	EXPECT_EQ(CWindowsSocketContext::mc_Report_Connected, Seen & (CWindowsSocketContext::mc_Report_Connected | CWindowsSocketContext::mc_Report_Closed));
	EXPECT_EQ(1, nConnectedReports.load());

	SOCKET hSocket = SOCKET(Socket.f_GetHandle());
	int Value = 0;
	int Length = sizeof(Value);
	ASSERT_EQ(0, getsockopt(hSocket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char *>(&Value), &Length));
	// Both buffers are set to 0x8000 bytes and TCP_NODELAY is on; these are the settings this test
	// checks.
	EXPECT_EQ(0x8000, Value);
	Length = sizeof(Value);
	ASSERT_EQ(0, getsockopt(hSocket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char *>(&Value), &Length));
	EXPECT_EQ(0x8000, Value);
	Length = sizeof(Value);
	ASSERT_EQ(0, getsockopt(hSocket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char *>(&Value), &Length));
	EXPECT_NE(0, Value);

	// Data flows and is reported as readable.
	SOCKET hPeer = Listener.f_Accept();
	ASSERT_EQ(3, send(hPeer, "abc", 3, 0));
	fg_WaitForFlags(Socket, Event, CWindowsSocketContext::mc_Report_Readable);
	char Buffer[8] = {};
	EXPECT_EQ(3, Socket.f_Receive(Buffer, sizeof(Buffer)));
	EXPECT_STREQ("abc", Buffer);
}

TEST(SocketContextAsync, RefusedConnectReportsClosedWithTheErrorText)
{
	NNetworkTest::CRefusedPort const Refused;
	std::uint16_t const Port = Refused.f_GetPort();
	CWindowsSocketContext Context;
	CNetAddress Address = Context.f_ResolveAddress("127.0.0.1");
	Address.f_SetPort(Port);
	NThread::CEventAutoResetAggregate Event;
	NNet::CSocket Socket;
	Socket.f_ConnectAsync(Address, [&](std::uint32_t) { Event.f_Signal(); }, &Context);
	std::uint32_t Seen = fg_WaitForFlags(Socket, Event, CWindowsSocketContext::mc_Report_Connected | CWindowsSocketContext::mc_Report_Closed);
	EXPECT_EQ(CWindowsSocketContext::mc_Report_Closed, Seen & (CWindowsSocketContext::mc_Report_Connected | CWindowsSocketContext::mc_Report_Closed));
	EXPECT_FALSE(Socket.f_GetErrorText().f_IsEmpty());

	// An address of no known kind is refused before any socket exists.
	CNetAddress Odd = Address;
	// 3 is no known address kind.
	Odd.m_Kind = 3;
	try
	{
		Context.fp_ConnectAsync(Odd, {});
		ADD_FAILURE() << "connected to an address of kind 3";
	}
	catch (NNet::CExceptionNet const &_Exception)
	{
		EXPECT_EQ("Invalid address type.", fg_Message(_Exception));
		// The test expects the name fp_Connect even for the asynchronous connect.
		EXPECT_STREQ("CWindowsSocketContext::fp_Connect", _Exception.f_GetFunction());
	}
}

TEST(SocketContextAsync, GivenUpSocketSurvivesItsRecord)
{
	CListener Listener;
	CWindowsSocketContext Context;
	CNetAddress Address = Context.f_ResolveAddress("127.0.0.1");
	Address.f_SetPort(Listener.m_Port);
	NThread::CEventAutoResetAggregate Event;
	NNet::CSocket Socket;
	Socket.f_ConnectAsync(Address, [&](std::uint32_t) { Event.f_Signal(); }, &Context);
	fg_WaitForFlags(Socket, Event, CWindowsSocketContext::mc_Report_Connected);
	SOCKET hPeer = Listener.f_Accept();

	// The returned handle is the socket's own, and the record now carries the kept bit.
	umint hHandle = Context.f_GiveUpForInherit(Socket.m_pRecord);
	EXPECT_EQ(Socket.f_GetHandle(), hHandle);
	// Taking the flags keeps the give-up bit.
	Socket.f_TakeReportFlags();
	EXPECT_NE(0u, Socket.m_pRecord->m_ReportFlags.load() & CWindowsSocketContext::mc_Report_KeepHandle);
	// The record is released but the socket stays open, so data still flows through the raw
	// handle.
	Socket.f_Close();
	ASSERT_EQ(2, send(SOCKET(hHandle), "hi", 2, 0));
	char Buffer[4] = {};
	EXPECT_EQ(2, recv(hPeer, Buffer, sizeof(Buffer), 0));
	// The raw handle is now the test's to close.
	EXPECT_EQ(0, closesocket(SOCKET(hHandle)));

	CWindowsSocketContext::CSocketRecord Other;
	// A record built on the stack with another layout version is rejected before anything else is
	// done with it.
	Other.m_Version = 0x102;
	try
	{
		Context.f_GiveUpForInherit(&Other);
		ADD_FAILURE() << "gave up a record of another layout";
	}
	catch (NNet::CExceptionNet const &_Exception)
	{
		// The version appears in the message as hexadecimal digits without the 0x prefix.
		EXPECT_EQ("Unsupported socket version: 102", fg_Message(_Exception));
	}
}
