#pragma once
// The seam between a session and the road to its implementation module: the server connection that connects,
// negotiates, brings the version cache up to date, selects the database and then gives its connection up for the
// login. A link runs on the session's worker thread only; it reports back through the session's operations
// fp_OnImplementationReady, fp_OnDatabaseSelected and fp_OnConnectFailed.
#include "dravinkel/string/source/Str.h"

class CKXSDK_Session;

// What a link hands over for the login. The objects are the module's after slot 5; null stands for none.
struct CKXSDK_HandOver
{
	void *m_pSocket = nullptr;
	void *m_pCipher = nullptr;
	NDvk::NStr::CStr m_HostText;
	void (*m_fDestroySocket)(void *) = nullptr;
	void (*m_fDestroyCipher)(void *) = nullptr;
};

class ICKXSDK_ServerLink
{
public:
	virtual ~ICKXSDK_ServerLink() = default;
	// Starts the chain: connect, negotiate, synchronize; ends in fp_OnImplementationReady or fp_OnConnectFailed.
	virtual void f_Start() = 0;
	// Selects the session's database; ends in fp_OnDatabaseSelected or fp_OnConnectFailed.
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
using FKXSDK_ServerLinkFactory = ICKXSDK_ServerLink *(*)(CKXSDK_Session &_Session);
void fg_SetServerLinkFactory(FKXSDK_ServerLinkFactory _fFactory);
FKXSDK_ServerLinkFactory fg_GetServerLinkFactory();
