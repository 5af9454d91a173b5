// The connection pool of a real session: pooled sessions logged in as pool users of their own, kept connected by
// the pool thread and lent to virtual sessions one call at a time.
#include "projects/kexora/sdk/source/Session.h"

#include "dravinkel/string/source/Format.h"
#include "dravinkel/time/source/WakeupTimer.h"
#include "projects/kexora/sdk/source/ResultTable.h"
#include "projects/kexora/sdk/source/SdkText.h"

#include <windows.h>

#include <algorithm>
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

	// The module's resource operations the pool set-up needs. A look-up or read that fails is a failure: a pool
	// record must never carry an id the module did not give.
	struct CPoolResources
	{
		CKXSdk_Interface *m_pInterface;

		bool f_Find(NStr::CWStr const &_Name, std::int32_t &o_Id) const
		{
			o_Id = -1;
			return fg_CallSlot<NKXSdkSlot::mc_ResourceFind, std::int32_t>(
					   m_pInterface, static_cast<void const *>(_Name.f_GetStr()), static_cast<void *>(&o_Id)) == 0;
		}
		// The properties record (free it with f_Free), or null when it cannot be read.
		void *f_Read(std::int32_t _Id) const
		{
			void *pRecord = nullptr;
			if (fg_CallSlot<NKXSdkSlot::mc_ResourceGetProperties, std::int32_t>(
					m_pInterface, _Id, static_cast<void *>(&pRecord)) == 0)
				return pRecord;
			f_Free(pRecord);
			return nullptr;
		}
		void f_Free(void *_pObject) const
		{
			if (_pObject)
				fg_CallSlot<NKXSdkSlot::mc_ObjectFree, std::int32_t>(m_pInterface, _pObject, static_cast<void *>(nullptr));
		}
		// Creates the pool user, or makes an existing one point at the main resource and its group.
		bool f_PrepareUser(NStr::CWStr const &_Name, NStr::CWStr const &_Password, std::int32_t _MainId, std::uint32_t _MainGroup) const
		{
			std::int32_t UserId = -1;
			if (!f_Find(_Name, UserId))
				return false;
			if (UserId == -1)
			{
				std::uint8_t Record[mc_RecordSize] = {};
				wchar_t const *pName = _Name.f_GetStr();
				std::memcpy(Record, &pName, 8);
				fs_WriteU32(Record, 32, 15);
				fs_WriteU32(Record, 36, 3);
				fs_WriteU32(Record, mc_OffsetGroup, _MainGroup);
				fs_WriteU32(Record, 48, 0xFFFFFFFF);
				fs_WriteU32(Record, mc_OffsetMainId, std::uint32_t(_MainId));
				std::uint64_t NewId = 0;
				return fg_CallSlot<NKXSdkSlot::mc_ResourceCreate, std::int32_t>(m_pInterface, static_cast<void *>(Record),
						   static_cast<void const *>(_Password.f_GetStr()), std::int32_t(1), static_cast<void *>(&NewId)) == 0;
			}
			void *pRecord = f_Read(UserId);
			if (!pRecord)
				return false;
			if (fs_ReadU32(pRecord, mc_OffsetMainId) != std::uint32_t(_MainId) || fs_ReadU32(pRecord, mc_OffsetGroup) != _MainGroup)
			{
				std::uint8_t Copy[mc_RecordSize];
				std::memcpy(Copy, pRecord, mc_RecordSize);
				fs_WriteU32(Copy, mc_OffsetMainId, std::uint32_t(_MainId));
				fs_WriteU32(Copy, mc_OffsetGroup, _MainGroup);
				fg_CallSlot<NKXSdkSlot::mc_ResourceSetProperties, std::int32_t>(
					m_pInterface, UserId, static_cast<void *>(Copy), static_cast<void const *>(L""));
			}
			f_Free(pRecord);
			return true;
		}
	};
}

void CKXSDK_Session::fs_SetBorrowTimeout(std::uint32_t _Milliseconds)
{
	g_BorrowTimeout.store(_Milliseconds);
}

bool CKXSDK_Session::fp_SetUpPool()
{
	CPoolResources const Resources{f_GetInterface()};
	std::int32_t MainId = -1;
	void *pMainRecord = nullptr;
	if (!Resources.f_Find(fg_Utf16(m_Resource), MainId) || MainId == -1 || !(pMainRecord = Resources.f_Read(MainId)))
	{
		fp_Finish(NKXSdkResult::mc_PoolUserFailed, false);
		return false;
	}
	std::uint32_t const MainGroup = fs_ReadU32(pMainRecord, mc_OffsetGroup);
	Resources.f_Free(pMainRecord);
	NStr::CWStr Password = fg_Utf16(m_Password);
	bool bResult = true;
	for (std::uint32_t iPool = 0; iPool < m_PoolSize; ++iPool)
	{
		NStr::CStr UserName = NStr::fg_Format("{}_{sj4,sf0}", m_Resource, iPool);
		if (!Resources.f_PrepareUser(fg_Utf16(UserName), Password, MainId, MainGroup))
		{
			fp_Finish(NKXSdkResult::mc_PoolUserFailed, false);
			bResult = false;
			break;
		}
		if (!mp_pPoolThread)
			mp_pPoolThread = new CPoolThread(*this);
		f_ReturnPoolConnection(fp_MakePooledSession(UserName, Password, iPool));
	}
	// The wide copy of the password goes the way of the clear one.
	fg_WipeString(Password);
	return bResult;
}

CKXSDK_Session *CKXSDK_Session::fp_MakePooledSession(NStr::CStr const &_UserName, NStr::CWStr const &_Password, std::uint32_t _iPool)
{
	CXRSSL::CSettings EmptySettings;
	EmptySettings.m_Options = 0;
	EmptySettings.m_VerifyDepth = 0;
	EmptySettings.m_Protocol = 1;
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
	pPooled->m_Resource = _UserName;
	pPooled->m_Password = fg_Utf8(_Password.f_GetStr());
	pPooled->m_PoolIndex = _iPool;
	pPooled->m_PasswordDigest = m_PasswordDigest;
	pPooled->m_LoginValue = m_LoginValue;
	return pPooled;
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
				CKXSDK_PoolGateLock Lock(mp_PoolGate);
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
			CKXSDK_PoolGateLock Lock(mp_PoolGate);
			if (bConnected)
			{
				mp_FreeList.f_InsertLast(*pPooled);
				mp_PoolGate.f_WakeOne();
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
	CKXSDK_PoolGateLock Lock(mp_PoolGate);
	CPoolList::f_Unlink(*_pPooled);
	if (bUsable)
	{
		mp_FreeList.f_InsertLast(*_pPooled);
		mp_PoolGate.f_WakeOne();
	}
	else
	{
		mp_ReconnectList.f_InsertLast(*_pPooled);
		if (mp_pPoolThread)
			mp_pPoolThread->m_PoolEvent.f_Signal();
	}
}

CKXSDK_Session *CKXSDK_Session::fp_TakeFreeConnection(bool &o_bRequested, NStr::CStr &o_RequestPath)
{
	CKXSDK_PoolGateLock Lock(mp_PoolGate);
	std::uint64_t Deadline = 0;
	for (;;)
	{
		if (CKXSDK_Session *pPooled = mp_FreeList.f_GetFirst())
		{
			CPoolList::f_Unlink(*pPooled);
			if (fs_Usable(pPooled))
			{
				o_bRequested = m_bVersionControlRequested != 0;
				o_RequestPath = m_VersionControlPath;
				return pPooled;
			}
			mp_ReconnectList.f_InsertLast(*pPooled);
			if (mp_pPoolThread)
				mp_pPoolThread->m_PoolEvent.f_Signal();
			continue;
		}
		std::uint64_t Now = fg_SdkMilliseconds();
		if (Deadline == 0)
		{
			Deadline = Now + g_BorrowTimeout.load() + 1;
			mp_PoolGate.f_SpinForWakeUp();
			continue;
		}
		if (Now >= Deadline)
			return nullptr;
		// In slices: the bound holds even where a sleep's own time-out is not kept (a wait on an address whose word
		// changed without a wake-up never ends under Wine).
		mp_PoolGate.f_Wait(std::min<std::uint64_t>(Deadline - Now, 10000));
	}
}

CKXSDK_Session *CKXSDK_Session::f_BorrowPoolConnection()
{
	if (mp_bNoPool)
		return this;
	bool bRequested = false;
	NStr::CStr RequestPath;
	CKXSDK_Session *pPooled = fp_TakeFreeConnection(bRequested, RequestPath);
	if (pPooled && bRequested && pPooled->m_bVersionControlRequested == 0)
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
	CKXSDK_PoolGateLock Lock(mp_PoolGate);
	m_VersionControlPath = fg_Utf8(_pPath);
	m_bVersionControlRequested = 1;
	m_VersionControlOption = _Option != 0 ? 1 : 0;
}

void CKXSDK_Session::f_AddVirtual(CKXSDK_VirtualSession &_Virtual)
{
	TCScopeLock<TMutual> Lock(mp_VirtualsLock);
	mp_Virtuals.f_InsertLast(_Virtual);
}

void CKXSDK_Session::f_RemoveVirtual(CKXSDK_VirtualSession &_Virtual)
{
	TCScopeLock<TMutual> Lock(mp_VirtualsLock);
	decltype(mp_Virtuals)::f_Unlink(_Virtual);
}

void CKXSDK_Session::f_CloseVirtualSessions()
{
	for (;;)
	{
		CKXSDK_VirtualSession *pVirtual;
		{
			TCScopeLock<TMutual> Lock(mp_VirtualsLock);
			pVirtual = mp_Virtuals.f_GetFirst();
		}
		if (!pVirtual)
			break;
		CKXSDK_VirtualSession::fs_Close(pVirtual);
	}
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
