// The connection pool of a real session: pooled sessions logged in as pool users of their own, kept connected by
// the pool thread and lent to virtual sessions one call at a time.
#include "projects/kexora/sdk/source/Session.h"

#include "dravinkel/string/source/Format.h"
#include "dravinkel/time/source/WakeupTimer.h"
#include "projects/kexora/sdk/source/ModuleHeap.h"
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

	// How often the pool thread looks for connections to make again when nothing wakes it, in seconds.
	constexpr double mc_ReconnectInterval = 10.0;
	// A bound on each sleep of a borrower, in milliseconds (see fp_TakeFreeConnection).
	constexpr std::uint64_t mc_BorrowWaitSlice = 10000;
	// A resource name the module does not know.
	constexpr std::int32_t mc_NoResource = -1;
	constexpr umint mc_OffsetGroup = offsetof(CKXSDK_ResourceRecord, m_Group);
	constexpr umint mc_OffsetMainId = offsetof(CKXSDK_ResourceRecord, m_MainId);

	std::uint32_t fs_ReadU32(void const *_pRecord, umint _Offset)
	{
		std::uint32_t Value;
		std::memcpy(&Value, static_cast<std::uint8_t const *>(_pRecord) + _Offset, 4);
		return Value;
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

	// The module's resource operations the pool set-up needs. A look-up or read that fails is a failure: a pool
	// record must never carry an id the module did not give.
	struct CPoolResources
	{
		CKXSdk_Interface *m_pInterface;

		bool f_Find(NStr::CWStr const &_Name, std::int32_t &o_Id) const
		{
			o_Id = mc_NoResource;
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
				fg_FreeModuleObject(m_pInterface, _pObject);
		}
		// Creates the pool user, or makes an existing one point at the main resource and its group.
		bool f_PrepareUser(NStr::CWStr const &_Name, NStr::CWStr const &_Password, std::int32_t _MainId, std::uint32_t _MainGroup) const
		{
			std::int32_t UserId = mc_NoResource;
			if (!f_Find(_Name, UserId))
				return false;
			if (UserId == mc_NoResource)
				return f_Create(_Name, _Password, _MainId, _MainGroup);
			void *pRecord = f_Read(UserId);
			if (!pRecord)
				return false;
			if (fs_ReadU32(pRecord, mc_OffsetMainId) != std::uint32_t(_MainId) || fs_ReadU32(pRecord, mc_OffsetGroup) != _MainGroup)
			{
				CKXSDK_ResourceRecord Copy;
				std::memcpy(&Copy, pRecord, sizeof(Copy));
				Copy.m_MainId = std::uint32_t(_MainId);
				Copy.m_Group = _MainGroup;
				fg_CallSlot<NKXSdkSlot::mc_ResourceSetProperties, std::int32_t>(
					m_pInterface, UserId, static_cast<void *>(&Copy), static_cast<void const *>(L""));
			}
			f_Free(pRecord);
			return true;
		}
		bool f_Create(NStr::CWStr const &_Name, NStr::CWStr const &_Password, std::int32_t _MainId, std::uint32_t _MainGroup) const
		{
			CKXSDK_ResourceRecord Record{};
			Record.m_pName = _Name.f_GetStr();
			Record.m_Flags = CKXSDK_ResourceRecord::mc_PoolUserFlags;
			Record.m_Kind = CKXSDK_ResourceRecord::mc_PoolUserKind;
			Record.m_Group = _MainGroup;
			Record.m_LinkedId = CKXSDK_ResourceRecord::mc_NoId;
			Record.m_MainId = std::uint32_t(_MainId);
			std::uint64_t NewId = 0;
			return fg_CallSlot<NKXSdkSlot::mc_ResourceCreate, std::int32_t>(m_pInterface, static_cast<void *>(&Record),
					   static_cast<void const *>(_Password.f_GetStr()), std::int32_t(1), static_cast<void *>(&NewId)) == 0;
		}
	};
}

void CKXSDK_Session::fs_SetBorrowTimeout(std::uint32_t _Milliseconds)
{
	g_BorrowTimeout.store(_Milliseconds);
}

bool CKXSDK_Session::fp_ReadMainResource(std::int32_t &o_MainId, std::uint32_t &o_MainGroup)
{
	CPoolResources const Resources{f_GetInterface()};
	void *pMainRecord = nullptr;
	if (!Resources.f_Find(fg_Utf16(mp_Resource), o_MainId) || o_MainId == mc_NoResource || !(pMainRecord = Resources.f_Read(o_MainId)))
		return false;
	o_MainGroup = fs_ReadU32(pMainRecord, mc_OffsetGroup);
	Resources.f_Free(pMainRecord);
	return true;
}

bool CKXSDK_Session::fp_SetUpPool()
{
	std::int32_t MainId = mc_NoResource;
	std::uint32_t MainGroup = 0;
	if (!fp_ReadMainResource(MainId, MainGroup))
	{
		fp_Finish(NKXSdkResult::mc_PoolUserFailed, false);
		return false;
	}
	CPoolResources const Resources{f_GetInterface()};
	NStr::CWStr Password = fg_Utf16(mp_Password);
	bool bResult = true;
	for (std::uint32_t iPool = 0; iPool < m_PoolSize; ++iPool)
	{
		NStr::CStr UserName = NStr::fg_Format("{}_{sj4,sf0}", mp_Resource, iPool);
		if (!Resources.f_PrepareUser(fg_Utf16(UserName), Password, MainId, MainGroup))
		{
			fp_Finish(NKXSdkResult::mc_PoolUserFailed, false);
			bResult = false;
			break;
		}
		if (!mp_pPoolThread)
			mp_pPoolThread = new CSessionThread(*this, &CKXSDK_Session::fp_RunPool, "KXSDK_Session_PoolConnection");
		CKXSDK_Session *pPooled;
		try
		{
			pPooled = fp_MakePooledSession(UserName, Password, iPool);
		}
		catch (...)
		{
			// No handle record or memory left for the connection: the pool cannot be set up.
			fp_Finish(NKXSdkResult::mc_PoolUserFailed, false);
			bResult = false;
			break;
		}
		f_ReturnPoolConnection(pPooled);
	}
	// The wide copy of the password goes the way of the clear one.
	fg_WipeString(Password);
	return bResult;
}

CKXSDK_Session *CKXSDK_Session::fp_MakePooledSession(NStr::CStr const &_UserName, NStr::CWStr const &_Password, std::uint32_t _iPool)
{
	CKXSDK_Session *pPooled = fg_NewInModuleHeap<CKXSDK_Session>(mp_DebugMode, fg_SessionSettingsWithoutHost());
	pPooled->mp_bPoolMember = 1;
	pPooled->m_SdkVersion = m_SdkVersion;
	pPooled->m_SdkDirectory = m_SdkDirectory;
	pPooled->m_PoolSize = 0;
	pPooled->mp_Server = mp_Server;
	pPooled->mp_Port = mp_Port;
	pPooled->mp_Database = mp_Database;
	pPooled->mp_Resource = _UserName;
	pPooled->mp_Password = fg_Utf8(_Password.f_GetStr());
	pPooled->mp_PoolIndex = _iPool;
	pPooled->mp_PasswordDigest = mp_PasswordDigest;
	pPooled->mp_LoginValue = mp_LoginValue;
	return pPooled;
}

bool CKXSDK_Session::fp_Reconnect(CKXSDK_Session &_Pooled, CSessionThread &_Thread)
{
	_Pooled.f_StopWorker();
	_Pooled.mp_bVersionControlRequested = 0;
	_Pooled.mp_VersionControlOption = 1;
	CKXSDK_CallbackRecord Record{&_Pooled, &fs_WakeSession};
	NStr::CWStr Server = fg_Utf16(_Pooled.mp_Server), Database = fg_Utf16(_Pooled.mp_Database);
	NStr::CWStr Resource = fg_Utf16(_Pooled.mp_Resource), Password = fg_Utf16(_Pooled.mp_Password);
	std::uint32_t bConnected = _Pooled.f_Connect(Server.f_GetStr(), _Pooled.mp_Port, Database.f_GetStr(), Resource.f_GetStr(),
		Password.f_GetStr(), _Pooled.mp_LoginValue, &Record, &_Thread);
	fg_WipeString(Password);
	return bConnected != 0;
}

umint CKXSDK_Session::fp_RunPool(CSessionThread &_Thread)
{
	NThread::CEventAutoResetAggregate::f_Link(_Thread.m_WakeUpEvent, mp_PoolWakeUp);
	NTime::CTimerRegistration Timer;
	Timer.f_Register(mp_PoolWakeUp, mc_ReconnectInterval);
	while (!_Thread.f_IsStopping())
	{
		mp_PoolWakeUp.f_Wait();
		while (!_Thread.f_IsStopping())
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
			bool const bConnected = fp_Reconnect(*pPooled, _Thread);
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

void CKXSDK_Session::fp_QueueReconnect(CKXSDK_Session &_Pooled)
{
	mp_ReconnectList.f_InsertLast(_Pooled);
	if (mp_pPoolThread)
		mp_PoolWakeUp.f_Signal();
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
		fp_QueueReconnect(*_pPooled);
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
				o_bRequested = mp_bVersionControlRequested != 0;
				o_RequestPath = mp_VersionControlPath;
				return pPooled;
			}
			fp_QueueReconnect(*pPooled);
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
		mp_PoolGate.f_Wait(std::min<std::uint64_t>(Deadline - Now, mc_BorrowWaitSlice));
	}
}

CKXSDK_Session *CKXSDK_Session::f_BorrowPoolConnection()
{
	if (mp_bNoPool)
		return this;
	bool bRequested = false;
	NStr::CStr RequestPath;
	CKXSDK_Session *pPooled = fp_TakeFreeConnection(bRequested, RequestPath);
	if (pPooled && bRequested && pPooled->mp_bVersionControlRequested == 0)
	{
		pPooled->mp_bVersionControlRequested = 1;
		NStr::CWStr Name = fg_Utf16(NStr::fg_Format("{}_{sj4,sf0}", RequestPath, pPooled->mp_PoolIndex));
		fg_CallSlot<NKXSdkSlot::mc_VersionControlInit, std::int32_t>(pPooled->f_GetInterface(),
			static_cast<void const *>(Name.f_GetStr()), std::int32_t(pPooled->mp_VersionControlOption));
	}
	return pPooled;
}

void CKXSDK_Session::f_SetVersionControlRequest(wchar_t const *_pPath, std::uint32_t _Option)
{
	CKXSDK_PoolGateLock Lock(mp_PoolGate);
	mp_VersionControlPath = fg_Utf8(_pPath);
	mp_bVersionControlRequested = 1;
	mp_VersionControlOption = _Option != 0 ? 1 : 0;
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
			fg_DeleteInModuleHeap(pPooled);
		}
	}
}
