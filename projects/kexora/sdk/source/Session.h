#pragma once
// A real session: the handle given to the host, the worker thread that runs the road to the implementation module
// and then ticks it, the callback object handed to the module, and its pool (SessionPool.h). The worker's chain:
// the server link connects and brings the cache up to date, the module is loaded and given the callback, the
// database is selected, the connection is handed over and the login sent; the open waits until the module reports
// the login (slot 1 = 6) or anything ends the chain with an error.
#include "dravinkel/container/source/LinkedList.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/thread/source/EventAggregate.h"
#include "dravinkel/thread/source/Mutual.h"
#include "dravinkel/thread/source/Thread.h"
#include "projects/kexora/client/shared/source/PasswordDigest.h"
#include "projects/kexora/sdk/source/HandleTable.h"
#include "projects/kexora/sdk/source/SdkInterface.h"
#include "projects/kexora/sdk/source/ServerLink.h"
#include "projects/xrcc/source/XRSSL.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

class CKXSDK_SessionPool;

class CKXSDK_Session : private ICKXSDK_LinkEvents
{
public:
	// The callback part leads to its session through a back pointer; the handle is a record of the handle table.
	struct CCallbackPart
	{
		CKXSDK_SessionCallback m_Callback;
		CKXSDK_Session *m_pSession;
	};

	// The session's worker thread.
	class CSessionThread : public NDvk::NThread::CThread
	{
	public:
		using FLoop = umint (CKXSDK_Session::*)(CSessionThread &_Thread);
		CSessionThread(CKXSDK_Session &_Session, FLoop _fLoop, char const *_pName)
			: mp_Session(_Session), mp_fLoop(_fLoop), mp_pName(_pName)
		{
		}
		~CSessionThread() override { f_Stop(true); }
		umint f_Run() override { return (mp_Session.*mp_fLoop)(*this); }
		NDvk::NStr::CStr f_GetThreadName() override { return mp_pName; }
		char const *f_GetThreadNameStatic() override { return mp_pName; }
		bool f_IsStopping() { return f_GetState() == mc_State_StopRequested; }
		// A host that unloads the library without closing its sessions leaves their threads running in it.
		bool f_KeepsLibraryLoaded() override { return true; }

	private:
		CKXSDK_Session &mp_Session;
		FLoop mp_fLoop;
		char const *mp_pName;
	};

	// Builds the session (kind 1, no interface, no error) with a deep copy of the TLS settings.
	CKXSDK_Session(std::uint32_t _DebugMode, CXRSSL::CSettings const &_Settings);
	// The close: calls through the handle that begin now answer 38, the host's function is no longer called and the
	// pool's borrowers are sent away; then it waits for the calls and the callbacks of the host's function under way
	// (on any thread, without a bound, with a line in the log when it lasts), closes the virtual sessions, stops the
	// worker and the pool, and unloads.
	// A module call that throws on the way is logged and the destruction goes on: the handle always ends closed.
	~CKXSDK_Session();
	CKXSDK_Session(CKXSDK_Session const &) = delete;
	CKXSDK_Session &operator=(CKXSDK_Session const &) = delete;

	// The session of a live real handle.
	static CKXSDK_Session *fs_FromHandle(CKXSDK_SessionHandle *_pHandle)
	{
		return static_cast<CKXSDK_Session *>(NKXSdkHandles::fg_Object(_pHandle));
	}
	CKXSDK_SessionHandle *f_GetHandle() { return mp_pHandle; }
	// The open hands the handle to the host: from now on the module's destroy callback closes it as the host would.
	CKXSDK_SessionHandle *f_GiveToHost()
	{
		mp_bHeldByHost.store(true, std::memory_order_release);
		return mp_pHandle;
	}
	// The module's destroy callback: a close from inside (HandleTable.h) of a session the host holds; nothing for a
	// session still being opened or a pooled one, whose owner alone ends it.
	void f_CloseFromModule();
	// By the one that claimed the handle's close, before the session ends (which may be later, on another thread):
	// the virtual sessions are claimed with it, so that their calls answer 38 from now on too.
	void f_OnCloseClaimed() noexcept;

	// The connect sequence: stores the arguments, starts the worker and waits (polling every 500 ms) until the open
	// finished; with a pool thread a stop request of that thread ends the wait. Sets up the pool on success.
	// 1 on success, 0 on failure (f_GetError holds the reason).
	std::uint32_t f_Connect(wchar_t const *_pServer, std::uint32_t _Port, wchar_t const *_pDatabase,
		wchar_t const *_pResource, wchar_t const *_pPassword, std::uint32_t _LoginValue,
		CKXSDK_CallbackRecord const *_pCallback, NDvk::NThread::CThread *_pPoolThread);

	std::int32_t f_GetError();
	CKXSdk_Interface *f_GetInterface() const { return mp_pInterface.load(std::memory_order_acquire); }
	NDvk::NStr::CStr f_GetChannelErrors();

	// Callback operations (the module calls them from any thread).
	void f_OnDisconnect(std::uint32_t _Reason);
	// The host's function; 0 without one, and once the session's close has begun (the close waits for the calls
	// of it under way on any thread before the module ends).
	std::uint64_t f_CallClientCallback(std::uint64_t _A, std::uint64_t _B, std::uint64_t _C);
	CKXSDK_ConnectionStrings *f_GetConnectionStrings(CKXSDK_ConnectionStrings *o_pStrings);
	void f_Wake() { mp_SessionWakeUp.f_Signal(); }
	void f_LockInterface() { mp_InterfaceLock.f_Lock(); }
	void f_UnlockInterface() { mp_InterfaceLock.f_Unlock(); }

	// The pool and the virtual sessions made on this session.
	CKXSDK_SessionPool &f_GetPool() { return *mp_pPool; }
	// A pooled session for pool user _UserName at index _iPool, with this session's server, database and login.
	CKXSDK_Session *f_MakePoolMember(NDvk::NStr::CStr const &_UserName, NDvk::NStr::CStr const &_Password, std::uint32_t _iPool);
	// A pooled session connects again (pool thread; its stop request ends the wait): true when it logged in.
	bool f_ReconnectAsPoolMember(NDvk::NThread::CThread &_PoolThread);
	// A pooled session takes the owner's version-control request once per connect (slot 54 with "<path>_<index>").
	void f_ApplyVersionControlRequest(NDvk::NStr::CStr const &_Path);
	// How long the open waits for the module's login after the hand-over, in seconds.
	static void fs_SetLoginTimeout(double _Seconds);

	// Stops the worker and waits for it.
	void f_StopWorker() { mp_Worker.f_Stop(true); }

	// The link of a pooled session in its owner's pool lists.
	NDvk::NContainer::TCSentinelList<>::CLink m_PoolLink;

	// Set by the open before the connect.
	std::uint32_t m_SdkVersion = 0;
	std::uint32_t m_PoolSize = 0;
	NDvk::NStr::CStr m_SdkDirectory;

private:
	// The tests look at the clear password's characters after the close.
	friend struct CKXSDK_SessionTestAccess;

	// Completions of the server link (worker thread).
	void f_OnConnectFailed(CKXC_ServerConnection::EStatus _Status) override;
	void f_OnImplementationReady(NDvk::NStr::CStr const &_ModulePath) override;
	// Hands the connection over and sends the login.
	void f_OnDatabaseSelected() override;

	umint fp_Run(CSessionThread &_Worker);
	// Makes and starts the server link; without one the open fails as a refused connection.
	void fp_StartLink();
	// One pass of the worker under the interface lock: the module's tick, the link's processing and the open's
	// progress.
	void fp_ProcessPass();
	// Ends the open once the module logged in, its login timed out, or the link went idle before the hand-over.
	void fp_CheckOpen();
	// Runs one step of the worker; nothing may leave its thread.
	template <typename t_FWork>
	void fp_Guarded(char const *_pWhere, t_FWork &&_fWork);
	// A step that threw: logged, and an open still under way fails as a closed socket.
	void fp_ContainFault(char const *_pWhere, char const *_pWhat);
	bool fp_IsOpenFinished();
	// Loads the module, creates the interface and hands it the callback; 0 with the error set on failure.
	std::uint32_t fp_LoadImplementation(NDvk::NStr::CStr const &_ModulePath);
	// Ends the interface (slot 6) and frees the module; a throw of either is logged and the unload goes on.
	void fp_UnloadImplementation() noexcept;
	void fp_Finish(std::int32_t _Error, bool _bOnlyIfNoError);

	std::uint32_t mp_DebugMode = 0;
	std::uint32_t mp_bPoolMember = 0;
	NDvk::NStr::CStr mp_Server;
	std::uint32_t mp_Port = 0;
	NDvk::NStr::CStr mp_Database;
	NDvk::NStr::CStr mp_Resource;
	NDvk::NStr::CStr mp_Password;
	CKXSDK_SHA256Digest mp_PasswordDigest;
	std::uint32_t mp_bVersionControlRequested = 0; // on a pooled session: the request is done
	std::uint8_t mp_VersionControlOption = 0;
	std::uint64_t mp_PoolIndex = 0;
	std::uint32_t mp_LoginValue = 0;
	CXRSSL::CSettings mp_Settings;

	CKXSDK_SessionHandle *mp_pHandle = nullptr;
	std::atomic<bool> mp_bHeldByHost{false};
	CSessionThread mp_Worker{*this, &CKXSDK_Session::fp_Run, "KXSDK_Session"};
	CCallbackPart mp_CallbackPart;
	std::atomic<CKXSdk_Interface *> mp_pInterface{nullptr};
	void *mp_hModule = nullptr;
	NDvk::NThread::CEventAutoResetAggregate mp_ConnectionWakeUp;
	ICKXSDK_ServerLink *mp_pLink = nullptr;

	std::unique_ptr<CKXSDK_SessionPool> mp_pPool;

	NDvk::NThread::CEventAutoResetAggregate mp_SessionWakeUp;
	NDvk::NThread::TMutual mp_OpenStateLock;
	std::int32_t mp_Error = 0;
	std::uint32_t mp_bFinished = 0;
	std::uint32_t mp_bHandedOver = 0;
	double mp_HandOverTime = 0.0;
	NDvk::NThread::TMutual mp_InterfaceLock;
	CKXSDK_CallbackRecord mp_ClientCallback{};
	NDvk::NStr::CStr mp_ConnectionStrings[3];
};

// Wipes a string's characters before releasing it (passwords); a block another string still shares is only
// released.
template <typename t_CString>
void fg_WipeString(t_CString &_String)
{
	using CChar = typename t_CString::CChar;
	if (!_String.f_IsEmpty() && _String.f_GetRefCount() == 1)
		std::memset(const_cast<CChar *>(_String.f_GetStr()), 0, umint(_String.f_GetLen()) * sizeof(CChar));
	_String.f_Clear();
}

// A login as the log names it: server "…", port …, database "…", resource "…".
NDvk::NStr::CStr fg_DescribeLogin(NDvk::NStr::CStr const &_Server, std::uint32_t _Port, NDvk::NStr::CStr const &_Database,
	NDvk::NStr::CStr const &_Resource);
// The same with the port's part as given ("port …", or "no port" for a port the open refused).
NDvk::NStr::CStr fg_DescribeLogin(NDvk::NStr::CStr const &_Server, NDvk::NStr::CStr const &_Port, NDvk::NStr::CStr const &_Database,
	NDvk::NStr::CStr const &_Resource);
// A session as the log names it: its handle and its login (empty without memory).
NDvk::NStr::CStr fg_DescribeSession(CKXSDK_SessionHandle const *_pHandle, NDvk::NStr::CStr const &_Server, std::uint32_t _Port,
	NDvk::NStr::CStr const &_Database, NDvk::NStr::CStr const &_Resource) noexcept;

// The SDK directory as the session keeps it: UTF-8 with "/" separators and no trailing one; the running program's
// directory when none is given.
NDvk::NStr::CStr fg_NormalizeSdkDirectory(wchar_t const *_pDirectory);

// The TLS settings of a session the host gave none for (and of every pooled session): no options, no verify depth,
// TLS 1.2 only.
CXRSSL::CSettings fg_SessionSettingsWithoutHost();
