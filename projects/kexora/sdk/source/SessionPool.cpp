// The connection pool of a real session: pooled sessions logged in as pool users of their own, kept connected by
// the pool thread and lent to virtual sessions one call at a time.
#include "projects/kexora/sdk/source/Session.h"

#include "dravinkel/string/source/Format.h"
#include "dravinkel/time/source/WakeupTimer.h"
#include "projects/kexora/sdk/source/ResultTable.h"
#include "projects/kexora/sdk/source/SdkText.h"

#include <windows.h>

#include <cstring>
#include <new>

using namespace NDvk;
using NThread::TCScopeLock;
using NThread::TMutual;

namespace
{
	std::atomic<std::uint32_t> g_BorrowTimeout{600000};

	constexpr umint mc_RecordSize = 80;
	constexpr umint mc_OffsetGroup = 40;
	constexpr umint mc_OffsetMainId = 52;

	std::uint32_t fs_ReadU32(void const *_pRecord, umint _Offset)
	{
		std::uint32_t Value;
		std::memcpy(&Value, static_cast<std::uint8_t const *>(_pRecord) + _Offset, 4);
		return Value;
	}
	void fs_WriteU32(void *_pRecord, umint _Offset, std::uint32_t _Value)
	{
		std::memcpy(static_cast<std::uint8_t *>(_pRecord) + _Offset, &_Value, 4);
	}

	bool fs_Usable(CKXSDK_Session *_pSession)
	{
		CKXSdk_Interface *pInterface = _pSession->f_GetInterface();
		return pInterface && fg_CallSlot<NKXSdkSlot::mc_Usable, std::int32_t>(pInterface) != 0;
	}

	std::uint64_t fs_WakeSession(void *_pContext, std::uint64_t, std::uint64_t, std::uint64_t)
	{
		static_cast<CKXSDK_Session *>(_pContext)->f_Wake();
		return 0;
	}

	void fs_DestroySession(CKXSDK_Session *_pSession)
	{
		_pSession->~CKXSDK_Session();
		NMem::fg_Free(_pSession);
	}
}

void CKXSDK_Session::fs_SetBorrowTimeout(std::uint32_t _Milliseconds)
{
	g_BorrowTimeout.store(_Milliseconds);
}

bool CKXSDK_Session::fp_SetUpPool()
{
	CKXSdk_Interface *pInterface = f_GetInterface();
	NStr::CWStr Resource = fg_Utf16(m_Resource);
	std::int32_t MainId = -1;
	fg_CallSlot<NKXSdkSlot::mc_ResourceFind, std::int32_t>(
		pInterface, static_cast<void const *>(Resource.f_GetStr()), static_cast<void *>(&MainId));
	void *pMainRecord = nullptr;
	fg_CallSlot<NKXSdkSlot::mc_ResourceGetProperties, std::int32_t>(pInterface, MainId, static_cast<void *>(&pMainRecord));
	std::uint32_t const MainGroup = pMainRecord ? fs_ReadU32(pMainRecord, mc_OffsetGroup) : 0;
	auto fFreeObject = [&](void *_pObject)
	{
		if (_pObject)
			fg_CallSlot<NKXSdkSlot::mc_ObjectFree, std::int32_t>(pInterface, _pObject, static_cast<void *>(nullptr));
	};
	NStr::CWStr Password = fg_Utf16(m_Password);
	CXRSSL::CSettings EmptySettings;
	EmptySettings.m_Options = 0;
	EmptySettings.m_VerifyDepth = 0;
	EmptySettings.m_Protocol = 1;
	bool bResult = true;
	for (std::uint32_t iPool = 0; iPool < m_PoolSize; ++iPool)
	{
		NStr::CStr UserName = NStr::fg_Format("{}_{sj4,sf0}", m_Resource, iPool);
		NStr::CWStr UserNameWide = fg_Utf16(UserName);
		std::int32_t UserId = -1;
		fg_CallSlot<NKXSdkSlot::mc_ResourceFind, std::int32_t>(
			pInterface, static_cast<void const *>(UserNameWide.f_GetStr()), static_cast<void *>(&UserId));
		if (UserId == -1)
		{
			std::uint8_t Record[mc_RecordSize] = {};
			wchar_t const *pName = UserNameWide.f_GetStr();
			std::memcpy(Record, &pName, 8);
			fs_WriteU32(Record, 32, 15);
			fs_WriteU32(Record, 36, 3);
			fs_WriteU32(Record, mc_OffsetGroup, MainGroup);
			fs_WriteU32(Record, 48, 0xFFFFFFFF);
			fs_WriteU32(Record, mc_OffsetMainId, std::uint32_t(MainId));
			std::uint64_t NewId = 0;
			std::int32_t Result = fg_CallSlot<NKXSdkSlot::mc_ResourceCreate, std::int32_t>(pInterface,
				static_cast<void *>(Record), static_cast<void const *>(Password.f_GetStr()), std::int32_t(1),
				static_cast<void *>(&NewId));
			if (Result != 0)
			{
				fp_Finish(NKXSdkResult::mc_PoolUserFailed, false);
				bResult = false;
				break;
			}
		}
		else
		{
			void *pRecord = nullptr;
			fg_CallSlot<NKXSdkSlot::mc_ResourceGetProperties, std::int32_t>(pInterface, UserId, static_cast<void *>(&pRecord));
			if (pRecord && (fs_ReadU32(pRecord, mc_OffsetMainId) != std::uint32_t(MainId) || fs_ReadU32(pRecord, mc_OffsetGroup) != MainGroup))
			{
				std::uint8_t Copy[mc_RecordSize];
				std::memcpy(Copy, pRecord, mc_RecordSize);
				fs_WriteU32(Copy, mc_OffsetMainId, std::uint32_t(MainId));
				fs_WriteU32(Copy, mc_OffsetGroup, MainGroup);
				fg_CallSlot<NKXSdkSlot::mc_ResourceSetProperties, std::int32_t>(
					pInterface, UserId, static_cast<void *>(Copy), static_cast<void const *>(L""));
			}
			fFreeObject(pRecord);
		}
		umint Size = sizeof(CKXSDK_Session);
		void *pBlock = NMem::fg_Alloc(Size);
		CKXSDK_Session *pPooled;
		try
		{
			pPooled = new (pBlock) CKXSDK_Session(m_DebugMode, EmptySettings);
		}
		catch (...)
		{
			NMem::fg_Free(pBlock);
			throw;
		}
		pPooled->m_bPoolMember = 1;
		pPooled->m_SdkVersion = m_SdkVersion;
		pPooled->m_SdkDirectory = m_SdkDirectory;
		pPooled->m_PoolSize = 0;
		pPooled->m_Server = m_Server;
		pPooled->m_Port = m_Port;
		pPooled->m_Database = m_Database;
		pPooled->m_Resource = UserName;
		pPooled->m_Password = fg_Utf8(Password.f_GetStr());
		pPooled->m_PoolIndex = iPool;
		pPooled->m_PasswordDigest = m_PasswordDigest;
		pPooled->m_LoginValue = m_LoginValue;
		if (!mp_pPoolThread)
			mp_pPoolThread = new CPoolThread(*this);
		f_ReturnPoolConnection(pPooled);
	}
	fFreeObject(pMainRecord);
	// The wide copy of the password goes the way of the clear one.
	fg_WipeString(Password);
	return bResult;
}

umint CKXSDK_Session::CPoolThread::f_Run()
{
	return m_Owner.fp_RunPool(*this);
}

umint CKXSDK_Session::fp_RunPool(CPoolThread &_Thread)
{
	NThread::CEventAutoResetAggregate::f_Link(_Thread.m_WakeUpEvent, _Thread.m_PoolEvent);
	NTime::CTimerRegistration Timer;
	Timer.f_Register(_Thread.m_PoolEvent, 10.0);
	auto fStopping = [&] { return _Thread.f_GetState() == NThread::CThread::mc_State_StopRequested; };
	while (!fStopping())
	{
		_Thread.m_PoolEvent.f_Wait();
		while (!fStopping())
		{
			CKXSDK_Session *pPooled;
			{
				TCScopeLock<TMutual> Lock(mp_PoolLock);
				pPooled = mp_ReconnectList.f_GetFirst();
				if (pPooled)
					CPoolList::f_Unlink(*pPooled);
			}
			if (!pPooled)
				break;
			pPooled->f_StopWorker();
			pPooled->m_bVersionControlRequested = 0;
			pPooled->m_VersionControlOption = 1;
			CKXSDK_CallbackRecord Record{pPooled, &fs_WakeSession};
			NStr::CWStr Server = fg_Utf16(pPooled->m_Server), Database = fg_Utf16(pPooled->m_Database);
			NStr::CWStr Resource = fg_Utf16(pPooled->m_Resource), Password = fg_Utf16(pPooled->m_Password);
			std::uint32_t bConnected = pPooled->f_Connect(Server.f_GetStr(), pPooled->m_Port, Database.f_GetStr(),
				Resource.f_GetStr(), Password.f_GetStr(), pPooled->m_LoginValue, &Record, &_Thread);
			fg_WipeString(Password);
			TCScopeLock<TMutual> Lock(mp_PoolLock);
			if (bConnected)
			{
				mp_FreeList.f_InsertLast(*pPooled);
				ReleaseSemaphore(mp_hPoolSemaphore, 1, nullptr);
			}
			else
				mp_ReconnectList.f_InsertLast(*pPooled);
		}
	}
	Timer.f_Clear();
	_Thread.m_WakeUpEvent.fp_UnlinkOutgoing();
	return 0;
}

void CKXSDK_Session::f_ReturnPoolConnection(CKXSDK_Session *_pPooled)
{
	if (mp_bNoPool || _pPooled == this)
		return;
	bool bUsable = fs_Usable(_pPooled);
	TCScopeLock<TMutual> Lock(mp_PoolLock);
	CPoolList::f_Unlink(*_pPooled);
	if (bUsable)
	{
		mp_FreeList.f_InsertLast(*_pPooled);
		ReleaseSemaphore(mp_hPoolSemaphore, 1, nullptr);
	}
	else
	{
		mp_ReconnectList.f_InsertLast(*_pPooled);
		if (mp_pPoolThread)
			mp_pPoolThread->m_PoolEvent.f_Signal();
	}
}

CKXSDK_Session *CKXSDK_Session::f_BorrowPoolConnection()
{
	if (mp_bNoPool)
		return this;
	CKXSDK_Session *pPooled = nullptr;
	bool bRequested = false;
	NStr::CStr RequestPath;
	for (;;)
	{
		{
			TCScopeLock<TMutual> Lock(mp_PoolLock);
			pPooled = mp_FreeList.f_GetFirst();
			if (pPooled)
			{
				CPoolList::f_Unlink(*pPooled);
				if (fs_Usable(pPooled))
				{
					// The semaphore counts to one only: releases that met a count of one were lost, so a connection
					// left on the list passes the wake-up on to the next waiting borrower.
					if (!mp_FreeList.f_IsEmpty())
						ReleaseSemaphore(mp_hPoolSemaphore, 1, nullptr);
					bRequested = m_bVersionControlRequested != 0;
					RequestPath = m_VersionControlPath;
					break;
				}
				mp_ReconnectList.f_InsertLast(*pPooled);
				if (mp_pPoolThread)
					mp_pPoolThread->m_PoolEvent.f_Signal();
				continue;
			}
		}
		if (WaitForSingleObject(mp_hPoolSemaphore, g_BorrowTimeout.load()) != WAIT_OBJECT_0)
			return nullptr;
	}
	if (bRequested && pPooled->m_bVersionControlRequested == 0)
	{
		pPooled->m_bVersionControlRequested = 1;
		NStr::CWStr Name = fg_Utf16(NStr::fg_Format("{}_{sj4,sf0}", RequestPath, pPooled->m_PoolIndex));
		fg_CallSlot<NKXSdkSlot::mc_VersionControlInit, std::int32_t>(pPooled->f_GetInterface(),
			static_cast<void const *>(Name.f_GetStr()), std::int32_t(pPooled->m_VersionControlOption));
	}
	return pPooled;
}

void CKXSDK_Session::f_SetVersionControlRequest(wchar_t const *_pPath, std::uint32_t _Option)
{
	TCScopeLock<TMutual> Lock(mp_PoolLock);
	m_VersionControlPath = fg_Utf8(_pPath);
	m_bVersionControlRequested = 1;
	m_VersionControlOption = _Option != 0 ? 1 : 0;
}

void CKXSDK_Session::fp_DestroyPool()
{
	if (mp_pPoolThread)
	{
		mp_pPoolThread->f_Stop(true);
		delete mp_pPoolThread;
		mp_pPoolThread = nullptr;
	}
	for (CPoolList *pList : {&mp_FreeList, &mp_ReconnectList})
	{
		while (CKXSDK_Session *pPooled = pList->f_GetFirst())
		{
			CPoolList::f_Unlink(*pPooled);
			pPooled->f_StopWorker();
			fs_DestroySession(pPooled);
		}
	}
}
