#include "projects/kexora/sdk/source/VirtualSession.h"

#include "projects/kexora/sdk/source/ModuleHeap.h"
#include "projects/kexora/sdk/source/PoolGate.h"
#include "projects/kexora/sdk/source/Session.h"

#include <windows.h>

#include <atomic>

using namespace NDvk;

namespace
{
	std::atomic<std::uint32_t> g_SequenceTimeout{600000};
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

	std::int64_t fs_Sequence(CKXSdk_Interface *_pInterface)
	{
		return fg_CallSlot<NKXSdkSlot::mc_Sequence, std::int64_t>(_pInterface);
	}
}

void CKXSDK_VirtualSession::fs_SetSequenceTimeout(std::uint32_t _Milliseconds)
{
	g_SequenceTimeout.store(_Milliseconds);
}

CKXSDK_VirtualSession::CKXSDK_VirtualSession(CKXSDK_Session &_Owner) : m_pOwner(&_Owner)
{
	mp_pHandle = NKXSdkHandles::fg_Open(&gc_VirtualHandleTable, CKXSDK_SessionHandle::mc_KindVirtual, this);
	if (!mp_pHandle)
		throw std::bad_alloc();
	_Owner.f_AddVirtual(*this);
}

void CKXSDK_VirtualSession::fs_Close(CKXSDK_VirtualSession *_pSession)
{
	_pSession->m_Lock.f_Lock();
	NKXSdkHandles::fg_Close(_pSession->mp_pHandle);
	_pSession->m_Lock.f_Unlock();
	fg_DeleteInModuleHeap(_pSession);
}

CKXSDK_VirtualSession::~CKXSDK_VirtualSession()
{
	m_pOwner->f_RemoveVirtual(*this);
	NKXSdkHandles::fg_Close(mp_pHandle);
	if (m_pImpersonation)
	{
		if (CKXSdk_Interface *pInterface = m_pOwner->f_GetInterface())
			fg_FreeModuleObject(pInterface, m_pImpersonation);
		m_pImpersonation = nullptr;
	}
	m_HeldLocks.f_DeleteAll([](CHeldLock *_pHeld) { fg_DeleteInModuleHeap(_pHeld); });
	// A connection still bound by a session lock goes back to the pool rather than being lost to it.
	if (m_pBound)
	{
		m_pOwner->f_ReturnPoolConnection(m_pBound);
		m_pBound = nullptr;
	}
}

CKXSdk_Interface *CKXSDK_VirtualSession::f_AcquireInterface()
{
	m_Lock.f_Lock();
	if (m_pBound)
		return m_pBound->f_GetInterface();
	CKXSDK_Session *pConnection = m_pOwner->f_BorrowPoolConnection();
	if (!pConnection)
		return nullptr;
	CKXSdk_Interface *pInterface = pConnection->f_GetInterface();
	if (!pInterface)
	{
		m_pOwner->f_ReturnPoolConnection(pConnection);
		return nullptr;
	}
	std::int64_t Sequence = fs_Sequence(pInterface);
	CKXSDK_Impersonation const &Impersonation = m_pImpersonation ? *m_pImpersonation : mc_NoImpersonation;
	fg_CallSlot<NKXSdkSlot::mc_Impersonate, std::int32_t>(
		pInterface, Impersonation.m_Value0, Impersonation.m_Value1, Impersonation.m_Value2);
	// The wait is bounded by the clock: a connection that never catches up goes back, and the call gets no
	// interface.
	if (Sequence < m_Sequence)
	{
		std::uint64_t const Deadline = fg_SdkMilliseconds() + g_SequenceTimeout.load();
		while (Sequence < m_Sequence)
		{
			if (fg_SdkMilliseconds() >= Deadline)
			{
				m_pOwner->f_ReturnPoolConnection(pConnection);
				return nullptr;
			}
			Sleep(1);
			Sequence = fs_Sequence(pInterface);
		}
	}
	m_pBound = pConnection;
	return pInterface;
}

void CKXSDK_VirtualSession::f_ReleaseInterface()
{
	if (m_HeldLocks.f_IsEmpty() && m_pBound)
	{
		CKXSdk_Interface *pInterface = m_pBound->f_GetInterface();
		if (pInterface)
		{
			m_Sequence = fs_Sequence(pInterface);
			if (m_pImpersonation)
				fg_FreeModuleObject(pInterface, m_pImpersonation);
			m_pImpersonation = nullptr;
			fg_CallSlot<NKXSdkSlot::mc_GetImpersonation, std::int32_t>(pInterface, static_cast<void *>(&m_pImpersonation));
		}
		m_pOwner->f_ReturnPoolConnection(m_pBound);
		m_pBound = nullptr;
	}
	m_Lock.f_Unlock();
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
