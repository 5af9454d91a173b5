// The connection pool of a real session: pooled sessions logged in as pool users of their own, kept connected by
// the pool thread and lent to virtual sessions one call at a time.
#include "projects/kexora/sdk/source/SessionPool.h"

#include "dravinkel/string/source/Format.h"
#include "dravinkel/time/source/WakeupTimer.h"
#include "projects/kexora/sdk/source/ContainedCall.h"
#include "projects/kexora/sdk/source/ModuleHeap.h"
#include "projects/kexora/sdk/source/ResultTable.h"
#include "projects/kexora/sdk/source/SdkText.h"
#include "projects/kexora/sdk/source/ThreadInside.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>

using namespace NDvk;

namespace
{
	std::atomic<std::uint32_t> g_BorrowTimeout{600000};
	// A bound on each sleep of a borrower, in milliseconds (see fp_TakeFree).
	std::atomic<std::uint32_t> g_BorrowWaitSlice{10000};

	// How often the pool thread looks for connections to make again when nothing wakes it, in seconds.
	constexpr double mc_ReconnectInterval = 10.0;
	constexpr std::int32_t mc_PoolThreadPriority = 0x8000;
	// The pool thread's wait before it connects again: from the first to the longest, in milliseconds.
	constexpr std::uint32_t mc_FirstReconnectDelay = 1000;
	constexpr std::uint32_t mc_LongestReconnectDelay = 60000;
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

	// A module that throws instead of answering has a connection that is not usable: it is made again rather than
	// lost from both lists (the give-back of a closing virtual session runs in its destructor).
	bool fs_Usable(CKXSDK_Session *_pSession) noexcept
	{
		CKXSdk_Interface *pInterface = _pSession->f_GetInterface();
		bool bUsable = false;
		if (pInterface)
			fg_Contained("Pool: the connection's usable check", [&] { bUsable = fg_CallSlot<NKXSdkSlot::mc_Usable, std::int32_t>(pInterface) != 0; });
		return bUsable;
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
	using CVirtualsLock = NDvk::NSys::CSlimLockScope;

	// The main resource's id and group, read for the pool users; false when the resource cannot be read.
	bool fs_ReadMainResource(CPoolResources const &_Resources, NStr::CStr const &_Resource, std::int32_t &o_MainId,
		std::uint32_t &o_MainGroup)
	{
		void *pMainRecord = nullptr;
		if (!_Resources.f_Find(fg_Utf16(_Resource), o_MainId) || o_MainId == mc_NoResource || !(pMainRecord = _Resources.f_Read(o_MainId)))
			return false;
		o_MainGroup = fs_ReadU32(pMainRecord, mc_OffsetGroup);
		_Resources.f_Free(pMainRecord);
		return true;
	}
}

std::uint32_t fg_PoolReconnectDelay(std::uint32_t _nFailed)
{
	std::uint32_t Delay = mc_FirstReconnectDelay;
	for (std::uint32_t iFailed = 1; iFailed < _nFailed && Delay < mc_LongestReconnectDelay; ++iFailed)
		Delay *= 2;
	return std::min(Delay, mc_LongestReconnectDelay);
}

void CKXSDK_SessionPool::fs_SetBorrowTimeout(std::uint32_t _Milliseconds)
{
	g_BorrowTimeout.store(_Milliseconds);
}

void CKXSDK_SessionPool::fs_SetBorrowWaitSlice(std::uint32_t _Milliseconds)
{
	g_BorrowWaitSlice.store(_Milliseconds);
}

CKXSDK_SessionPool::CKXSDK_SessionPool(CKXSDK_Session &_Owner) : mp_Owner(_Owner)
{
}

CKXSDK_SessionPool::~CKXSDK_SessionPool()
{
	f_BeginClose();
	f_CloseVirtualSessions();
	f_Close();
}

bool CKXSDK_SessionPool::f_SetUp(std::uint32_t _Size, NStr::CStr const &_Resource, NStr::CStr const &_Password)
{
	mp_bNoPool = _Size == 0 ? 1 : 0;
	if (_Size == 0)
		return true;
	CPoolResources const Resources{mp_Owner.f_GetInterface()};
	std::int32_t MainId = mc_NoResource;
	std::uint32_t MainGroup = 0;
	if (!fs_ReadMainResource(Resources, _Resource, MainId, MainGroup))
		return false;
	NStr::CWStr Password = fg_Utf16(_Password);
	bool bResult = true;
	bool bTableFull = false;
	for (std::uint32_t iPool = 0; iPool < _Size; ++iPool)
	{
		NStr::CStr UserName = NStr::fg_Format("{}_{sj4,sf0}", _Resource, iPool);
		if (!Resources.f_PrepareUser(fg_Utf16(UserName), Password, MainId, MainGroup))
		{
			bResult = false;
			break;
		}
		if (!mp_pThread)
			mp_pThread = new CPoolThread(*this);
		try
		{
			f_Return(mp_Owner.f_MakePoolMember(UserName, _Password, iPool));
		}
		catch (NKXSdkHandles::CExceptionTableFull const &)
		{
			bResult = false;
			bTableFull = true;
			break;
		}
		catch (...)
		{
			// No memory left for the connection: the pool cannot be set up.
			bResult = false;
			break;
		}
	}
	// The wide copy of the password goes the way of the clear one.
	fg_WipeString(Password);
	// The open fails for the handles, not for the pool user.
	if (bTableFull)
		DvkThrow(NKXSdkHandles::CExceptionTableFull, "All session handles are in use");
	if (bResult)
		mp_pThread->f_Start(mc_PoolThreadPriority, 0, 0, 0, 0);
	return bResult;
}

void CKXSDK_SessionPool::fp_ReconnectAll(CPoolThread &_Thread)
{
	while (!_Thread.f_IsStopping())
	{
		CKXSDK_Session *pPooled;
		{
			CKXSDK_PoolGateLock Lock(mp_Gate);
			pPooled = mp_ReconnectList.f_GetFirst();
			if (pPooled)
				CPoolList::f_Unlink(*pPooled);
		}
		if (!pPooled)
			break;
		bool const bConnected = pPooled->f_ReconnectAsPoolMember(_Thread);
		{
			CKXSDK_PoolGateLock Lock(mp_Gate);
			if (bConnected)
			{
				mp_FreeList.f_InsertLast(*pPooled);
				mp_Gate.f_WakeOne();
			}
			else
				mp_ReconnectList.f_InsertLast(*pPooled);
		}
		if (bConnected)
		{
			mp_nFailedConnects = 0;
			continue;
		}
		// A server that refuses at once must not be asked again at once: the wait grows with every failure in a
		// row, and only a stop request ends it early.
		++mp_nFailedConnects;
		_Thread.m_WakeUpEvent.f_Wait(fg_PoolReconnectDelay(mp_nFailedConnects));
	}
}

umint CKXSDK_SessionPool::fp_Run(CPoolThread &_Thread)
{
	NThread::CEventAutoResetAggregate::f_Link(_Thread.m_WakeUpEvent, mp_WakeUp);
	NTime::CTimerRegistration Timer;
	Timer.f_Register(mp_WakeUp, mc_ReconnectInterval);
	while (!_Thread.f_IsStopping())
	{
		mp_WakeUp.f_Wait();
		NKXSdkHandles::fg_RunWaitingCloses();
		fp_ReconnectAll(_Thread);
	}
	Timer.f_Clear();
	_Thread.m_WakeUpEvent.fp_UnlinkOutgoing();
	return 0;
}

void CKXSDK_SessionPool::fp_QueueReconnect(CKXSDK_Session &_Pooled)
{
	mp_ReconnectList.f_InsertLast(_Pooled);
	if (mp_pThread)
		mp_WakeUp.f_Signal();
}

void CKXSDK_SessionPool::f_Return(CKXSDK_Session *_pConnection)
{
	if (mp_bNoPool || _pConnection == &mp_Owner)
		return;
	bool bUsable = fs_Usable(_pConnection);
	CKXSDK_PoolGateLock Lock(mp_Gate);
	CPoolList::f_Unlink(*_pConnection);
	if (bUsable)
	{
		mp_FreeList.f_InsertLast(*_pConnection);
		mp_Gate.f_WakeOne();
	}
	else
	{
		fp_QueueReconnect(*_pConnection);
	}
}

CKXSDK_Session *CKXSDK_SessionPool::fp_TakeFree(bool &o_bRequested, NStr::CStr &o_RequestPath)
{
	CKXSDK_PoolGateLock Lock(mp_Gate);
	std::uint64_t Deadline = 0;
	for (;;)
	{
		if (mp_bClosing.load(std::memory_order_relaxed))
			return nullptr;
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
			mp_Gate.f_SpinForWakeUp();
			continue;
		}
		if (Now >= Deadline)
			return nullptr;
		// In slices: the bound holds even where a sleep's own time-out is not kept (a wait on an address whose word
		// changed without a wake-up never ends under Wine).
		mp_Gate.f_Wait(std::min<std::uint64_t>(Deadline - Now, g_BorrowWaitSlice.load()));
	}
}

CKXSDK_Session *CKXSDK_SessionPool::f_Borrow()
{
	if (mp_bClosing.load(std::memory_order_acquire))
		return nullptr;
	if (mp_bNoPool)
		return &mp_Owner;
	bool bRequested = false;
	NStr::CStr RequestPath;
	CKXSDK_Session *pPooled = fp_TakeFree(bRequested, RequestPath);
	if (pPooled && bRequested)
		pPooled->f_ApplyVersionControlRequest(RequestPath);
	return pPooled;
}

void CKXSDK_SessionPool::f_SetVersionControlRequest(wchar_t const *_pPath, std::uint32_t _Option)
{
	CKXSDK_PoolGateLock Lock(mp_Gate);
	mp_VersionControlPath = fg_Utf8(_pPath);
	mp_bVersionControlRequested = 1;
	// Kept as it came; a pooled connection gives slot 54 its own option byte (set before each of its connects).
	mp_VersionControlOption = _Option != 0 ? 1 : 0;
}

bool CKXSDK_SessionPool::f_AddVirtual(CKXSDK_VirtualSession &_Virtual)
{
	CVirtualsLock Lock(mp_VirtualsLock);
	if (mp_bClosing.load(std::memory_order_relaxed))
		return false;
	mp_Virtuals.f_InsertLast(_Virtual);
	return true;
}

void CKXSDK_SessionPool::f_RemoveVirtual(CKXSDK_VirtualSession &_Virtual)
{
	CVirtualsLock Lock(mp_VirtualsLock);
	decltype(mp_Virtuals)::f_Unlink(_Virtual);
	mp_VirtualsChanged.f_WakeAll();
}

void CKXSDK_SessionPool::fp_ClaimVirtualSessions()
{
	while (CKXSDK_VirtualSession *pVirtual = mp_Virtuals.f_GetFirst())
	{
		// A virtual session whose close another thread claimed first is closed there; this close waits for it.
		if (NKXSdkHandles::fg_BeginClose(pVirtual->f_GetHandle()))
			mp_ClaimedVirtuals.f_InsertLast(*pVirtual);
		else
			mp_ClosingElsewhere.f_InsertLast(*pVirtual);
	}
}

void CKXSDK_SessionPool::f_BeginClose()
{
	{
		// Under both locks: a virtual session added after this is refused, and a borrower that looks after it
		// finds the pool closing. The virtual sessions are claimed at once: their calls answer 38 from now on.
		CVirtualsLock Lock(mp_VirtualsLock);
		mp_bClosing.store(true, std::memory_order_release);
		fp_ClaimVirtualSessions();
	}
	CKXSDK_PoolGateLock Lock(mp_Gate);
	mp_Gate.f_WakeAll();
}

void CKXSDK_SessionPool::f_CloseVirtualSessions()
{
	decltype(mp_Virtuals) Mine;
	{
		CVirtualsLock Lock(mp_VirtualsLock);
		fp_ClaimVirtualSessions();
		while (CKXSDK_VirtualSession *pVirtual = mp_ClaimedVirtuals.f_GetFirst())
			Mine.f_InsertLast(*pVirtual);
	}
	while (CKXSDK_VirtualSession *pVirtual = Mine.f_GetFirst())
		CKXSDK_VirtualSession::fs_Close(pVirtual);
	CVirtualsLock Lock(mp_VirtualsLock);
	while (!mp_ClosingElsewhere.f_IsEmpty())
		mp_VirtualsChanged.f_Wait(mp_VirtualsLock);
}

void CKXSDK_SessionPool::f_Close()
{
	if (mp_pThread)
	{
		mp_pThread->f_Stop(true);
		delete mp_pThread;
		mp_pThread = nullptr;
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
