#pragma once
// The seam between a session and the road to its implementation module: the server connection that connects,
// negotiates, brings the version cache up to date, selects the database and then gives its connection up for the
// login. A link runs on the session's worker thread only; it is made from the session's parameters and reports
// back through the events interface, never through the session itself.
#include "dravinkel/string/source/Str.h"
#include "dravinkel/thread/source/EventAggregate.h"
#include "projects/kexora/client/shared/source/ServerConnection.h"
#include "projects/xrcc/source/XRSSL.h"

#include <cstdint>

// What a link hands over for the login. The objects are the module's after slot 5; null stands for none.
struct CKXSDK_HandOver
{
	void *m_pSocket = nullptr;
	void *m_pCipher = nullptr;
	NDvk::NStr::CStr m_HostText;
	void (*m_fDestroySocket)(void *) = nullptr;
	void (*m_fDestroyCipher)(void *) = nullptr;
};

// What a link needs of its session, copied when the link is made; the references are the session's and outlive
// the link.
struct CKXSDK_LinkParameters
{
	NDvk::NStr::CStr m_Server;
	std::uint32_t m_Port;
	NDvk::NStr::CStr m_Database;
	NDvk::NStr::CStr m_SdkDirectory;
	std::uint32_t m_DebugMode;
	CXRSSL::CSettings const &m_Settings;
	// Signalled by the connection to wake the session's worker.
	NDvk::NThread::CEventAutoResetAggregate &m_WakeUp;
};

// The completions a link reports, on the worker thread.
class ICKXSDK_LinkEvents
{
public:
	// The module file is in place at _ModulePath.
	virtual void f_OnImplementationReady(NDvk::NStr::CStr const &_ModulePath) = 0;
	virtual void f_OnDatabaseSelected() = 0;
	// The road ended with a connection status.
	virtual void f_OnConnectFailed(CKXC_ServerConnection::EStatus _Status) = 0;

protected:
	~ICKXSDK_LinkEvents() = default;
};

class ICKXSDK_ServerLink
{
public:
	virtual ~ICKXSDK_ServerLink() = default;
	// Starts the chain: connect, negotiate, synchronize; ends in f_OnImplementationReady or f_OnConnectFailed.
	virtual void f_Start() = 0;
	// Selects the session's database; ends in f_OnDatabaseSelected or f_OnConnectFailed.
	virtual void f_SelectDatabase() = 0;
	// Gives the connection up for the login.
	virtual CKXSDK_HandOver f_HandOver() = 0;
	// True when nothing is under way (never started, closed, or handed over).
	virtual bool f_IsIdle() = 0;
	// Processes the connection's socket; called by the worker while the link is not idle.
	virtual void f_Process() = 0;
	// Closes the connection.
	virtual void f_Disconnect() = 0;
	// The errors the secure channel recorded (empty when none).
	virtual NDvk::NStr::CStr f_GetChannelErrors() = 0;
	// Whether the server refused the secure channel, and whether the certificate check found a trust error.
	virtual bool f_ChannelRefused() = 0;
	virtual bool f_ChannelTrustError() = 0;
};

// Makes the link of a session. Null (the default until a server connection is registered) makes every open fail
// as a refused connection.
using FKXSDK_ServerLinkFactory = ICKXSDK_ServerLink *(*)(CKXSDK_LinkParameters const &_Parameters, ICKXSDK_LinkEvents &_Events);
void fg_SetServerLinkFactory(FKXSDK_ServerLinkFactory _fFactory);
FKXSDK_ServerLinkFactory fg_GetServerLinkFactory();
