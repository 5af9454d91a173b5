#include "projects/kexora/sdk/source/HandleTable.h"

#include <windows.h>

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
		// were ever live at once plus the quarantine.
		CRecord g_Records[mc_nRecords];
		std::uint32_t g_Closed[mc_nRecords]; // ring of closed records, oldest first
		std::uint32_t g_ClosedHead = 0;
		std::uint32_t g_nClosed = 0;
		std::uint32_t g_nNeverUsed = mc_nRecords;
		SRWLOCK g_Lock = SRWLOCK_INIT;

		struct CLock
		{
			CLock() { AcquireSRWLockExclusive(&g_Lock); }
			~CLock() { ReleaseSRWLockExclusive(&g_Lock); }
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

	CKXSDK_SessionHandle *fg_Open(CKXSDK_SessionHandleTable const *_pTable, std::uint32_t _Kind, void *_pObject)
	{
		CLock Lock;
		CRecord *pRecord = fs_Take();
		if (!pRecord)
			return nullptr;
		pRecord->m_pObject = _pObject;
		pRecord->m_Handle.m_Kind = _Kind;
		std::atomic_ref(pRecord->m_Handle.m_pTable).store(_pTable, std::memory_order_release);
		return &pRecord->m_Handle;
	}

	void fg_Close(CKXSDK_SessionHandle *_pHandle)
	{
		auto *pRecord = reinterpret_cast<CRecord *>(_pHandle);
		CLock Lock;
		if (fg_IsClosed(_pHandle))
			return;
		std::atomic_ref(pRecord->m_Handle.m_pTable).store(&gc_ClosedTable, std::memory_order_release);
		pRecord->m_Handle.m_Kind = mc_KindClosed;
		pRecord->m_pObject = nullptr;
		g_Closed[(g_ClosedHead + g_nClosed) % mc_nRecords] = std::uint32_t(pRecord - g_Records);
		++g_nClosed;
	}
}
