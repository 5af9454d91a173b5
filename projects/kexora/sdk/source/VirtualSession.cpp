#include "projects/kexora/sdk/source/VirtualSession.h"

#include "dravinkel/string/source/Format.h"
#include "projects/kexora/sdk/source/ContainedCall.h"
#include "projects/kexora/sdk/source/ModuleHeap.h"
#include "projects/kexora/sdk/source/PoolGate.h"
#include "projects/kexora/sdk/source/Session.h"
#include "projects/kexora/sdk/source/SessionPool.h"

#include <windows.h>

#include <atomic>
#include <new>
#include <utility>

using namespace NDvk;

namespace
{
	std::atomic<std::uint32_t> g_SequenceTimeout{600000};
	std::atomic<void (*)()> g_fOpenHook{nullptr};
	// What a virtual session that has not made a call yet puts on its connection.
	constexpr CKXSDK_Impersonation mc_NoImpersonation{-1, 1, 0};

	CKXSdk_Interface *fs_Acquire(CKXSDK_SessionHandle *_pHandle)
	{
		return CKXSDK_VirtualSession::fs_FromHandle(_pHandle)->f_AcquireInterface();
	}
	void fs_Release(CKXSDK_SessionHandle *_pHandle)
	{
		CKXSDK_VirtualSession::fs_FromHandle(_pHandle)->f_ReleaseInterface();
	}
	void fs_Destroy(CKXSDK_SessionHandle *_pHandle)
	{
		CKXSDK_VirtualSession::fs_Close(CKXSDK_VirtualSession::fs_FromHandle(_pHandle));
	}
	constexpr CKXSDK_SessionHandleTable gc_VirtualHandleTable = {&fs_Acquire, &fs_Release, &fs_Destroy};

	NStr::CStr fs_Describe(CKXSDK_VirtualSession &_Session) noexcept
	{
		try
		{
			return NStr::fg_Format("virtual session 0x{nfh} of session 0x{nfh}", umint(_Session.f_GetHandle()),
				umint(_Session.m_pPool->f_GetOwner().f_GetHandle()));
		}
		catch (...)
		{
			return NStr::CStr();
		}
	}

	std::int64_t fs_Sequence(CKXSdk_Interface *_pInterface)
	{
		return fg_CallSlot<NKXSdkSlot::mc_Sequence, std::int64_t>(_pInterface);
	}
}

void CKXSDK_VirtualSession::fs_SetSequenceTimeout(std::uint32_t _Milliseconds)
{
	g_SequenceTimeout.store(_Milliseconds);
}

void CKXSDK_VirtualSession::fs_SetOpenHook(void (*_fHook)()) noexcept
{
	g_fOpenHook.store(_fHook);
}

CKXSDK_SessionHandle *CKXSDK_VirtualSession::fs_Open(CKXSDK_SessionHandle *_pRealHandle)
{
	// The open is a call of the real handle: the real session stays while it runs, and the kind is the handle's.
	NKXSdkHandles::CCall Call(_pRealHandle);
	if (!Call.f_IsOpen() || _pRealHandle->m_Kind != CKXSDK_SessionHandle::mc_KindReal)
		return nullptr;
	CKXSDK_SessionPool &Pool = CKXSDK_Session::fs_FromHandle(_pRealHandle)->f_GetPool();
	CKXSDK_VirtualSession *pSession;
	try
	{
		pSession = fg_NewInModuleHeap<CKXSDK_VirtualSession>(Pool);
	}
	catch (...)
	{
		return nullptr;
	}
	if (auto fHook = g_fOpenHook.load(std::memory_order_relaxed)) [[unlikely]]
		fHook();
	// The real session's close may have begun since the call check: the pool refuses the session then.
	if (Pool.f_AddVirtual(*pSession))
		return pSession->f_GetHandle();
	fg_DeleteInModuleHeap(pSession);
	return nullptr;
}

CKXSDK_VirtualSession::CKXSDK_VirtualSession(CKXSDK_SessionPool &_Pool) : m_pPool(&_Pool)
{
	mp_pHandle = NKXSdkHandles::fg_Open(
		&gc_VirtualHandleTable, CKXSDK_SessionHandle::mc_KindVirtual, this, _Pool.f_GetOwner().f_GetHandle());
	if (!mp_pHandle)
		throw std::bad_alloc();
}

void CKXSDK_VirtualSession::fs_Close(CKXSDK_VirtualSession *_pSession) noexcept
{
	_pSession->m_Lock.f_Close();
	NKXSdkHandles::fg_WaitForCalls(_pSession->mp_pHandle, fs_Describe(*_pSession));
	fg_DeleteInModuleHeap(_pSession);
}

CKXSDK_VirtualSession::~CKXSDK_VirtualSession()
{
	if (void *pImpersonation = std::exchange(m_pImpersonation, nullptr))
	{
		// A module that throws here must not end the host, nor leave the real session's close waiting for this one.
		if (CKXSdk_Interface *pInterface = m_pPool->f_GetOwner().f_GetInterface())
			fg_Contained("Virtual session close: freeing the impersonation", [&] { fg_FreeModuleObject(pInterface, pImpersonation); });
	}
	m_HeldLocks.f_DeleteAll([](CHeldLock *_pHeld) { fg_DeleteInModuleHeap(_pHeld); });
	// A connection still bound by a session lock goes back to the pool rather than being lost to it.
	if (m_pBound)
	{
		m_pPool->f_Return(m_pBound);
		m_pBound = nullptr;
	}
	// Last: once it has left, its real session's close may go on and destroy the pool. Its link is only read
	// under the pool's lock: that close moves it between lists.
	m_pPool->f_RemoveVirtual(*this);
	NKXSdkHandles::fg_Close(mp_pHandle);
}

bool CKXSDK_VirtualSession::fp_WaitForSequence(CKXSdk_Interface *_pInterface, std::int64_t _Sequence)
{
	std::int64_t Sequence = _Sequence;
	// Bounded by the clock, and ended by the pool's close.
	std::uint64_t const Deadline = fg_SdkMilliseconds() + g_SequenceTimeout.load();
	while (Sequence < m_Sequence)
	{
		if (fg_SdkMilliseconds() >= Deadline || m_pPool->f_IsClosing())
			return false;
		Sleep(1);
		Sequence = fs_Sequence(_pInterface);
	}
	return true;
}

CKXSdk_Interface *CKXSDK_VirtualSession::f_AcquireInterface()
{
	if (!m_Lock.f_Lock())
		return nullptr;
	if (m_pBound)
		return m_pBound->f_GetInterface();
	CKXSDK_Session *pConnection = m_pPool->f_Borrow();
	if (!pConnection)
		return nullptr;
	CKXSdk_Interface *pInterface = pConnection->f_GetInterface();
	if (!pInterface)
	{
		m_pPool->f_Return(pConnection);
		return nullptr;
	}
	// The sequence is read before the impersonation is put on: the wait is for what the connection had done.
	std::int64_t const Sequence = fs_Sequence(pInterface);
	CKXSDK_Impersonation const &Impersonation = m_pImpersonation ? *m_pImpersonation : mc_NoImpersonation;
	fg_CallSlot<NKXSdkSlot::mc_Impersonate, std::int32_t>(
		pInterface, Impersonation.m_Value0, Impersonation.m_Value1, Impersonation.m_Value2);
	// A connection that never catches up goes back, and the call gets no interface.
	if (Sequence < m_Sequence && !fp_WaitForSequence(pInterface, Sequence))
	{
		m_pPool->f_Return(pConnection);
		return nullptr;
	}
	m_pBound = pConnection;
	return pInterface;
}

void CKXSDK_VirtualSession::f_ReleaseInterface()
{
	if (!m_Lock.f_IsHeldByCurrentThread())
		return;
	if (m_HeldLocks.f_IsEmpty() && m_pBound)
	{
		// A module that throws here still gets its connection back, and the lock is let go.
		if (CKXSdk_Interface *pInterface = m_pBound->f_GetInterface())
			fg_Contained("Virtual session: keeping the connection's state", [&] { fp_KeepConnectionState(pInterface); });
		m_pPool->f_Return(m_pBound);
		m_pBound = nullptr;
	}
	m_Lock.f_Unlock();
}

void CKXSDK_VirtualSession::fp_KeepConnectionState(CKXSdk_Interface *_pInterface)
{
	m_Sequence = fs_Sequence(_pInterface);
	if (void *pImpersonation = std::exchange(m_pImpersonation, nullptr))
		fg_FreeModuleObject(_pInterface, pImpersonation);
	fg_CallSlot<NKXSdkSlot::mc_GetImpersonation, std::int32_t>(_pInterface, static_cast<void *>(&m_pImpersonation));
}

void CKXSDK_VirtualSession::f_AddHeldLock(void *_pLockObject)
{
	auto *pHeld = fg_NewInModuleHeap<CHeldLock>();
	pHeld->m_pLockObject = _pLockObject;
	m_HeldLocks.f_InsertFirst(*pHeld);
	m_Lock.f_Lock();
}

bool CKXSDK_VirtualSession::f_RemoveNewestHeldLock(void *_pLockObject)
{
	CHeldLock *pNewest = m_HeldLocks.f_GetFirst();
	if (!pNewest || pNewest->m_pLockObject != _pLockObject)
		return false;
	fg_DeleteInModuleHeap(pNewest);
	m_Lock.f_Unlock();
	return true;
}
