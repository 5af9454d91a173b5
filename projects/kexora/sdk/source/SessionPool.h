#pragma once
// The connection pool of a real session and the virtual sessions that borrow from it. The pooled connections are
// sessions of their own, logged in as pool users, kept connected by the pool thread and lent to virtual sessions
// one call at a time. Without a pool every borrow lends the real session itself.
//
// Closing: f_BeginClose wakes every borrower (each answers no connection at once), refuses new virtual sessions
// and claims the close of every virtual session (their calls answer 38 from then on; the owner's close may end
// later, on another thread); f_CloseVirtualSessions then ends them, waiting for the calls under way in them and
// for closes of them that other threads run (a virtual session's close contains every throw of the module, so such
// a wait always ends); f_Close last stops the pool thread and destroys the pooled sessions.
// Nothing a virtual session uses is destroyed before the last of them has gone.
#include "dravinkel/container/source/LinkedList.h"
#include "dravinkel/core/source/platform/SlimLock.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/thread/source/EventAggregate.h"
#include "dravinkel/thread/source/Thread.h"
#include "projects/kexora/sdk/source/PoolGate.h"
#include "projects/kexora/sdk/source/SdkInterface.h"
#include "projects/kexora/sdk/source/Session.h"
#include "projects/kexora/sdk/source/VirtualSession.h"

#include <atomic>
#include <cstdint>

class CKXSDK_SessionPool
{
public:
	explicit CKXSDK_SessionPool(CKXSDK_Session &_Owner);
	// Closes whatever f_Close has not closed yet.
	~CKXSDK_SessionPool();
	CKXSDK_SessionPool(CKXSDK_SessionPool const &) = delete;
	CKXSDK_SessionPool &operator=(CKXSDK_SessionPool const &) = delete;

	CKXSDK_Session &f_GetOwner() { return mp_Owner; }

	// After the owner logged in: with _Size 0 no pool (borrows lend the owner); else prepares the pool users
	// "<resource>_<index>" through the owner's interface, makes the pooled sessions and starts the pool thread.
	// False when a pool user cannot be prepared (nothing is started; f_Close destroys what was made); throws
	// NKXSdkHandles::CExceptionTableFull when no handle is left for a pooled session.
	bool f_SetUp(std::uint32_t _Size, NDvk::NStr::CStr const &_Resource, NDvk::NStr::CStr const &_Password);

	// A usable connection (the owner without a pool), or null after the borrow time-out or once the pool closes.
	// Gives the version-control request to a connection that has not had it.
	CKXSDK_Session *f_Borrow();
	// Puts a borrowed connection back: free when usable, else on the reconnect list.
	void f_Return(CKXSDK_Session *_pConnection);
	bool f_IsClosing() const { return mp_bClosing.load(std::memory_order_acquire); }
	// Stores a version-control request for the pooled connections.
	void f_SetVersionControlRequest(wchar_t const *_pPath, std::uint32_t _Option);

	// The virtual sessions made on the owner: each adds itself when made (false once the pool closes) and removes
	// itself as the last step of its destruction.
	bool f_AddVirtual(CKXSDK_VirtualSession &_Virtual);
	void f_RemoveVirtual(CKXSDK_VirtualSession &_Virtual);

	void f_BeginClose();
	void f_CloseVirtualSessions();
	void f_Close();

	// How long a borrow waits for a free connection, and the longest single sleep of that wait, in milliseconds.
	static void fs_SetBorrowTimeout(std::uint32_t _Milliseconds);
	static void fs_SetBorrowWaitSlice(std::uint32_t _Milliseconds);

private:
	class CPoolThread : public NDvk::NThread::CThread
	{
	public:
		explicit CPoolThread(CKXSDK_SessionPool &_Pool) : mp_Pool(_Pool) {}
		~CPoolThread() override { f_Stop(true); }
		umint f_Run() override { return mp_Pool.fp_Run(*this); }
		NDvk::NStr::CStr f_GetThreadName() override { return "KXSDK_Session_PoolConnection"; }
		char const *f_GetThreadNameStatic() override { return "KXSDK_Session_PoolConnection"; }
		bool f_IsStopping() { return f_GetState() == mc_State_StopRequested; }
		bool f_KeepsLibraryLoaded() override { return true; }

	private:
		CKXSDK_SessionPool &mp_Pool;
	};

	// Takes the first usable free connection, waiting for one until the time-out; null after it or on the close.
	// Gives the version-control request as it stood.
	CKXSDK_Session *fp_TakeFree(bool &o_bRequested, NDvk::NStr::CStr &o_RequestPath);
	umint fp_Run(CPoolThread &_Thread);
	// Connects the sessions of the reconnect list again until it is empty or the thread stops.
	void fp_ReconnectAll(CPoolThread &_Thread);
	// With the gate held: a connection that is not usable waits for the pool thread to connect it again.
	void fp_QueueReconnect(CKXSDK_Session &_Pooled);

	CKXSDK_Session &mp_Owner;
	using CPoolList = NDvk::NContainer::TCSentinelList<CKXSDK_Session, &CKXSDK_Session::m_PoolLink>;
	CPoolList mp_ReconnectList;
	CPoolList mp_FreeList;
	std::uint32_t mp_bNoPool = 0;
	std::atomic<bool> mp_bClosing{false};
	// Guards both lists, the no-pool flag and the version-control request; borrowers wait on it for a connection.
	CKXSDK_PoolGate mp_Gate;
	CPoolThread *mp_pThread = nullptr;
	NDvk::NThread::CEventAutoResetAggregate mp_WakeUp;
	std::uint32_t mp_nFailedConnects = 0; // in a row (pool thread)
	std::uint32_t mp_bVersionControlRequested = 0;
	std::uint8_t mp_VersionControlOption = 0;
	NDvk::NStr::CStr mp_VersionControlPath;

	// With the virtuals lock held: claims the close of every virtual session for the owner's close.
	void fp_ClaimVirtualSessions();

	// The virtual sessions, those whose close the owner's close claimed, and those whose close another thread runs
	// (the owner's close waits for them).
	NDvk::NContainer::TCSentinelList<CKXSDK_VirtualSession, &CKXSDK_VirtualSession::m_PoolLink> mp_Virtuals;
	NDvk::NContainer::TCSentinelList<CKXSDK_VirtualSession, &CKXSDK_VirtualSession::m_PoolLink> mp_ClaimedVirtuals;
	NDvk::NContainer::TCSentinelList<CKXSDK_VirtualSession, &CKXSDK_VirtualSession::m_PoolLink> mp_ClosingElsewhere;
	NDvk::NSys::CSlimLock mp_VirtualsLock;
	NDvk::NSys::CSlimCondition mp_VirtualsChanged;
};

// How long the pool thread waits before it connects again after _nFailed connects in a row failed, in
// milliseconds: one second, doubled with every further failure, at most a minute.
std::uint32_t fg_PoolReconnectDelay(std::uint32_t _nFailed);
