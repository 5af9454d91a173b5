#include "projects/kexora/sdk/source/HandleTable.h"

#include "dravinkel/core/source/platform/SlimLock.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/log/source/Severity.h"
#include "dravinkel/thread/source/Mutual.h"
#include "projects/kexora/sdk/source/PoolGate.h"

#include <algorithm>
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
		std::atomic<std::uint32_t> g_CallWaitReportMs{mc_CallWaitReportMs};
		// A bound on each sleep of that wait: the report is due by the clock, whatever a sleep's own time-out does.
		constexpr std::uint64_t mc_LongestWaitSlice = 1000;

		void fs_ReportWait(NDvk::NStr::CStr const &_Session, std::uint32_t _CallbackThread, std::uint64_t _Waited) noexcept
		{
			try
			{
				if (_CallbackThread)
					DvkLog(NDvk::NLog::ESeverity_Warning,
						"Session close: {} has waited {} s for a callback on thread {} and the calls under way in it; the close "
						"waits without a bound",
						_Session, _Waited / 1000, _CallbackThread);
				else
					DvkLog(NDvk::NLog::ESeverity_Warning,
						"Session close: {} has waited {} s for the calls under way in it; the close waits without a bound", _Session,
						_Waited / 1000);
			}
			catch (...)
			{
				// No memory for the line: the wait goes on unreported.
			}
		}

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

	std::uint32_t fg_CountFree()
	{
		CLock Lock;
		// A closed record waits out its quarantine only while never used ones remain: all of them can be taken.
		return g_nNeverUsed + g_nClosed;
	}

	bool fg_BeginClose(CKXSDK_SessionHandle *_pHandle)
	{
		return !(fg_Record(_pHandle).m_Calls.fetch_or(mc_CallsClosing, std::memory_order_acq_rel) & mc_CallsClosing);
	}

	void fg_WaitForCalls(CKXSDK_SessionHandle *_pHandle, NDvk::NStr::CStr const &_Session)
	{
		CRecord &Record = fg_Record(_pHandle);
		std::atomic<std::uint64_t> &Calls = Record.m_Calls;
		CLock Lock;
		// The mark comes first: a call that ends after it wakes this wait, one that ended before is not counted.
		Calls.fetch_or(mc_CallsWaited, std::memory_order_acq_rel);
		std::uint64_t const Start = fg_SdkMilliseconds();
		std::uint64_t Interval = g_CallWaitReportMs.load(std::memory_order_relaxed);
		std::uint64_t NextReport = Start + Interval;
		while (Calls.load(std::memory_order_acquire) & mc_CallsCount)
		{
			std::uint64_t const Now = fg_SdkMilliseconds();
			if (Now < NextReport)
			{
				// Every call that ends in any record wakes the wait: the time is read again each time.
				g_CallsEnded.f_Wait(g_Lock, std::uint32_t(std::min<std::uint64_t>(NextReport - Now, mc_LongestWaitSlice)));
				continue;
			}
			// Not under the table's lock: the log may take its time, and opens and closes go on meanwhile.
			g_Lock.f_Unlock();
			fs_ReportWait(_Session, Record.m_CallbackThread.load(std::memory_order_relaxed), Now - Start);
			g_Lock.f_Lock();
			Interval *= 2;
			NextReport = Now + Interval;
		}
		Calls.fetch_and(~mc_CallsWaited, std::memory_order_relaxed);
	}

	void fg_SetCallWaitReportInterval(std::uint32_t _Milliseconds) noexcept
	{
		g_CallWaitReportMs.store(_Milliseconds ? _Milliseconds : mc_CallWaitReportMs);
	}

	std::uint32_t fg_NoteCallbackThread(CRecord &_Root) noexcept
	{
		std::uint32_t ThreadId = std::uint32_t(NDvk::NThread::NPrivate::fg_CurrentThreadId());
		_Root.m_CallbackThread.store(ThreadId, std::memory_order_relaxed);
		return ThreadId;
	}

	void fg_ForgetCallbackThread(CRecord &_Root, std::uint32_t _ThreadId) noexcept
	{
		// Another callback of the session that noted itself later stays noted.
		_Root.m_CallbackThread.compare_exchange_strong(_ThreadId, 0, std::memory_order_relaxed);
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
