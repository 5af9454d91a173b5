#pragma once
// A virtual session owns no connection: each call borrows one of its real session's pooled connections, puts its
// own impersonation on it, waits until that connection has caught up with the last one it used, and gives it back
// at the end of the call. Session locks taken through it keep the borrowed connection bound until they are freed.
// Its lifetime follows the handle's (HandleTable.h): it is destroyed only once no call is under way through it, and
// always before its real session's pool.
#include "dravinkel/container/source/LinkedList.h"
#include "projects/kexora/sdk/source/ClosableLock.h"
#include "projects/kexora/sdk/source/HandleTable.h"
#include "projects/kexora/sdk/source/SdkInterface.h"

#include <cstdint>

class CKXSDK_Session;
class CKXSDK_SessionPool;

class CKXSDK_VirtualSession
{
public:
	struct CHeldLock
	{
		NDvk::NContainer::TCSentinelList<>::CLink m_Link;
		void *m_pLockObject = nullptr;
	};

	// A new virtual session on a live real handle: its handle, or null when the handle is not a live real one, the
	// real session is closing or no handle record is left.
	static CKXSDK_SessionHandle *fs_Open(CKXSDK_SessionHandle *_pRealHandle);

	// The virtual session of a live virtual handle.
	static CKXSDK_VirtualSession *fs_FromHandle(CKXSDK_SessionHandle *_pHandle)
	{
		return static_cast<CKXSDK_VirtualSession *>(NKXSdkHandles::fg_Object(_pHandle));
	}
	CKXSDK_SessionHandle *f_GetHandle() { return mp_pHandle; }

	// The close, by the one that claimed it (NKXSdkHandles::fg_BeginClose): sends away the calls waiting for the
	// lock, waits for the calls under way and destroys the session. A session lock another thread holds between
	// calls is not waited for; that thread's later calls answer 38.
	// Never throws (a module's throw is logged and the close goes on), so a real session's close that waits for it
	// is never left waiting.
	static void fs_Close(CKXSDK_VirtualSession *_pSession) noexcept;

	// Takes the lock (held until f_ReleaseInterface) and returns the bound connection's interface, or null when
	// no connection came in time or the pool closes. Null without the lock when the session is being closed.
	CKXSdk_Interface *f_AcquireInterface();
	// Gives the connection back unless a session lock keeps it bound, then releases the lock once; nothing when
	// the calling thread does not hold the lock (its acquire was sent away by the close).
	void f_ReleaseInterface();

	// A session lock taken through this session: newest first; each keeps the virtual session locked once more.
	void f_AddHeldLock(void *_pLockObject);
	// Forgets the newest held lock when it is _pLockObject and releases the lock once; false otherwise.
	bool f_RemoveNewestHeldLock(void *_pLockObject);

	// How long the wait for a connection's sequence may last, in milliseconds.
	static void fs_SetSequenceTimeout(std::uint32_t _Milliseconds);
	// A function an open calls once it has passed the real handle's call check, before it joins the pool (tests;
	// null: none).
	static void fs_SetOpenHook(void (*_fHook)()) noexcept;

	CKXSDK_SessionPool *m_pPool;
	NDvk::NContainer::TCSentinelList<>::CLink m_PoolLink;
	CKXSDK_Session *m_pBound = nullptr;
	CKXSDK_ClosableLock m_Lock;
	std::int64_t m_Sequence = 0;
	CKXSDK_Impersonation *m_pImpersonation = nullptr;
	NDvk::NContainer::TCSentinelList<CHeldLock, &CHeldLock::m_Link> m_HeldLocks;

	// Takes a handle record (throws std::bad_alloc when none is left); fs_Open adds it to the pool.
	explicit CKXSDK_VirtualSession(CKXSDK_SessionPool &_Pool);
	// Frees the stored impersonation through the owner, forgets the held locks, gives a bound connection back and,
	// last, leaves the pool.
	~CKXSDK_VirtualSession();

private:
	// Waits until the connection (at _Sequence now) has caught up with the session's sequence: false when the wait
	// timed out or the pool closes.
	bool fp_WaitForSequence(CKXSdk_Interface *_pInterface, std::int64_t _Sequence);
	// At the end of a call: keeps the connection's sequence and impersonation for the next call.
	void fp_KeepConnectionState(CKXSdk_Interface *_pInterface);

	CKXSDK_SessionHandle *mp_pHandle = nullptr;
};
