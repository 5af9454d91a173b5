#include "projects/kexora/sdk/source/HandleTable.h"

#include "dravinkel/core/source/platform/SlimLock.h"

#include <atomic>

namespace NKXSdkHandles
{
	namespace
	{
		CKXSdk_Interface *fs_ClosedAcquire(CKXSDK_SessionHandle *)
		{
			return nullptr;
		}
		void fs_ClosedRelease(CKXSDK_SessionHandle *)
		{
		}
		void fs_ClosedDestroy(CKXSDK_SessionHandle *)
		{
		}
		constexpr CKXSDK_SessionHandleTable gc_ClosedTable = {&fs_ClosedAcquire, &fs_ClosedRelease, &fs_ClosedDestroy};

		// Zero pages until used: the records are handed out in order, so only as many pages are touched as handles
		// were ever live at once plus the quarantine. Constant-initialised, so no initialiser writes them at load.
		constinit CRecord g_Records[mc_nRecords];
		constinit std::uint32_t g_Closed[mc_nRecords] = {}; // ring of closed records, oldest first
		std::uint32_t g_ClosedHead = 0;
		std::uint32_t g_nClosed = 0;
		std::uint32_t g_nNeverUsed = mc_nRecords;
		constinit NDvk::NSys::CSlimLock g_Lock;
		// Closes waiting for the calls of their records (rare: one variable for all).
		constinit NDvk::NSys::CSlimCondition g_CallsEnded;

		struct CLock : NDvk::NSys::CSlimLockScope
		{
			CLock() : CSlimLockScope(g_Lock) {}
		};

		CRecord *fs_Take()
		{
			if (g_nClosed > mc_nQuarantined || (g_nNeverUsed == 0 && g_nClosed > 0))
			{
				std::uint32_t iRecord = g_Closed[g_ClosedHead];
				g_ClosedHead = (g_ClosedHead + 1) % mc_nRecords;
				--g_nClosed;
				return &g_Records[iRecord];
			}
			if (g_nNeverUsed == 0)
				return nullptr;
			return &g_Records[mc_nRecords - g_nNeverUsed--];
		}
	}

	CKXSDK_SessionHandle *fg_Open(CKXSDK_SessionHandleTable const *_pTable, std::uint32_t _Kind, void *_pObject,
		CKXSDK_SessionHandle *_pRoot)
	{
		CLock Lock;
		CRecord *pRecord = fs_Take();
		if (!pRecord)
			return nullptr;
		pRecord->m_pObject = _pObject;
		pRecord->m_pRoot = _pRoot ? &fg_Record(_pRoot) : pRecord;
		pRecord->m_pNextDeferred = nullptr;
		pRecord->m_Handle.m_Kind = _Kind;
		std::atomic_ref(pRecord->m_Handle.m_pTable).store(_pTable, std::memory_order_release);
		// Last: a call sees the object only once the record is open. Late calls of the closed record that still
		// run keep their count.
		pRecord->m_Calls.fetch_and(mc_CallsCount, std::memory_order_release);
		return &pRecord->m_Handle;
	}

	bool fg_BeginClose(CKXSDK_SessionHandle *_pHandle)
	{
		return !(fg_Record(_pHandle).m_Calls.fetch_or(mc_CallsClosing, std::memory_order_acq_rel) & mc_CallsClosing);
	}

	void fg_WaitForCalls(CKXSDK_SessionHandle *_pHandle)
	{
		std::atomic<std::uint64_t> &Calls = fg_Record(_pHandle).m_Calls;
		CLock Lock;
		// The mark comes first: a call that ends after it wakes this wait, one that ended before is not counted.
		Calls.fetch_or(mc_CallsWaited, std::memory_order_acq_rel);
		while (Calls.load(std::memory_order_acquire) & mc_CallsCount)
			g_CallsEnded.f_Wait(g_Lock);
		Calls.fetch_and(~mc_CallsWaited, std::memory_order_relaxed);
	}

	void fg_WakeClose()
	{
		CLock Lock;
		g_CallsEnded.f_WakeAll();
	}

	void fg_Close(CKXSDK_SessionHandle *_pHandle)
	{
		auto *pRecord = reinterpret_cast<CRecord *>(_pHandle);
		CLock Lock;
		if (fg_IsClosed(_pHandle))
			return;
		pRecord->m_Calls.fetch_or(mc_CallsClosing, std::memory_order_acq_rel);
		std::atomic_ref(pRecord->m_Handle.m_pTable).store(&gc_ClosedTable, std::memory_order_release);
		pRecord->m_Handle.m_Kind = mc_KindClosed;
		pRecord->m_pObject = nullptr;
		g_Closed[(g_ClosedHead + g_nClosed) % mc_nRecords] = std::uint32_t(pRecord - g_Records);
		++g_nClosed;
	}
}
