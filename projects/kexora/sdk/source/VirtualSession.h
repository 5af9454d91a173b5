#pragma once
// A virtual session owns no connection: each call borrows one of its real session's pooled connections, puts its
// own impersonation on it, waits until that connection has caught up with the last one it used, and gives it back
// at the end of the call. Session locks taken through it keep the borrowed connection bound until they are freed.
#include "dravinkel/container/source/LinkedList.h"
#include "dravinkel/thread/source/Mutual.h"
#include "projects/kexora/sdk/source/HandleTable.h"
#include "projects/kexora/sdk/source/SdkInterface.h"

#include <cstdint>

class CKXSDK_Session;

class CKXSDK_VirtualSession
{
public:
	struct CHeldLock
	{
		NDvk::NContainer::TCSentinelList<>::CLink m_Link;
		void *m_pLockObject = nullptr;
	};

	// Takes a handle record (throws std::bad_alloc when none is left) and adds itself to the owner's list.
	explicit CKXSDK_VirtualSession(CKXSDK_Session &_Owner);
	// Frees the stored impersonation through the owner, forgets the held locks and gives a bound connection back.
	~CKXSDK_VirtualSession();

	// The virtual session of a live virtual handle.
	static CKXSDK_VirtualSession *fs_FromHandle(CKXSDK_SessionHandle *_pHandle)
	{
		return static_cast<CKXSDK_VirtualSession *>(NKXSdkHandles::fg_Object(_pHandle));
	}
	CKXSDK_SessionHandle *f_GetHandle() { return mp_pHandle; }

	// Waits for a call under way through the handle (and for a session lock another thread holds), closes the
	// handle and destroys the session.
	static void fs_Close(CKXSDK_VirtualSession *_pSession);

	// Takes the lock (held until f_ReleaseInterface) and returns the bound connection's interface, or null when
	// no connection came in time.
	CKXSdk_Interface *f_AcquireInterface();
	// Gives the connection back unless a session lock keeps it bound, then releases the lock once.
	void f_ReleaseInterface();

	// A session lock taken through this session: newest first; each keeps the virtual session locked once more.
	void f_AddHeldLock(void *_pLockObject);
	// Forgets the newest held lock when it is _pLockObject and releases the lock once; false otherwise.
	bool f_RemoveNewestHeldLock(void *_pLockObject);

	// How long the wait for a connection's sequence may last, in milliseconds.
	static void fs_SetSequenceTimeout(std::uint32_t _Milliseconds);

	CKXSDK_Session *m_pOwner;
	NDvk::NContainer::TCSentinelList<>::CLink m_OwnerLink;
	CKXSDK_Session *m_pBound = nullptr;
	NDvk::NThread::TMutual m_Lock;
	std::int64_t m_Sequence = 0;
	CKXSDK_Impersonation *m_pImpersonation = nullptr;
	NDvk::NContainer::TCSentinelList<CHeldLock, &CHeldLock::m_Link> m_HeldLocks;

private:
	CKXSDK_SessionHandle *mp_pHandle = nullptr;
};
