#pragma once
// A memory node: the heaps, medium heap, wholly free regions and the cleanup thread of one NUMA node number (-1 for
// threads without a preferred node). Hot paths never give memory back to the system: they stamp it with the node
// clock and raise a request bit here; the node's cleanup thread does the work at most once per 10 seconds, on what
// was stamped more than 10 seconds before.
#include "dravinkel/memory/source/CellPool.h"
#include "dravinkel/memory/source/MediumHeap.h"

namespace NDvk::NMem
{
	struct CThreadRecord;

	class CMemoryNode
	{
	public:
		static constexpr std::uint32_t mc_RequestReleaseChunks = 1;
		static constexpr std::uint32_t mc_RequestDecommitMedium = 2;
		static constexpr std::uint32_t mc_RequestDrain = 4;
		static constexpr std::uint32_t mc_RequestRegions = 8;

		CMemoryNode(std::int32_t _NumaNode, CMemoryManager *_pManager, std::uint64_t _RegionKey);
		~CMemoryNode();

		// Claims a free heap of the node for the record, or makes a new one.
		CThreadHeap *fp_AcquireHeap(CThreadRecord *_pRecord);
		// One maintenance pass: releases and decommits what was stamped no later than the cut-off (INT64_MAX: all,
		// waiting for busy heaps when blocking). Returns the next deadline or INT64_MAX.
		std::int64_t f_Maintain(std::int64_t _CutOff, bool _bBlocking);
		// Raises request bits; wakes the cleanup thread when none was pending.
		void f_Request(std::uint32_t _Value) noexcept;
		// Wakes the cleanup thread, starting it first when needed.
		void f_Wake() noexcept;
		void f_StopCleanupThread() noexcept;
		void f_StartDeferredCleanupThread() noexcept;
		std::int64_t f_Clock() const noexcept;
		// Releases the heap semaphore once (a thread may wait for a free heap).
		void f_ReleaseHeapSemaphore() noexcept;

		CMemLink m_MapLink;
		CCellPool m_HeapPool;
		CCellPool m_RecordPool;
		CMemoryManager *m_pManager;
		CMediumHeap m_MediumHeap;
		NThread::TMutual m_HeapLock;
		CMemList m_Heaps;
		umint m_nHeaps = 0;
		CMemList m_MaintenanceList;
		std::atomic<umint> m_HeapChain{0};
		void *m_hHeapSemaphore = nullptr;
		NThread::TMutual m_RegionLock;
		CMemList m_EmptyRegions;
		CMemList m_DecommitRegions;

		// Cleanup controller.
		std::int64_t m_ClockBase;
		std::atomic<std::uint32_t> m_StartState{0}; // bit 0 started, bit 1 deferred (3: wanted before threads could run)
		std::atomic<std::uint32_t> m_Sleeping{0};
		std::atomic<bool> m_bStopCleanup{false};
		// Set by the cleanup thread as the last thing it does in this module's code.
		std::atomic<bool> m_bCleanupLeft{false};
		void *m_hCleanupThread = nullptr;
		void *m_hCleanupEvent = nullptr;

		std::uint64_t m_RegionKey;
		std::int32_t m_NumaNode;
		std::atomic<std::uint32_t> m_Requests{0};

	private:
		bool fp_ClaimForPass(CThreadHeap *_pHeap, bool _bAged, bool _bBlocking, CThreadHeap *_pOwn, bool &o_bBusy);
		void fp_LetGoAfterPass(CThreadHeap *_pHeap, CThreadHeap *_pOwn) noexcept;
		void fp_StartCleanupThread() noexcept;
		static umint fps_CleanupThreadMain(void *_pNode);
	};

	// Whether the framework lets the memory manager start threads yet (set by the start of deferred cleanup threads).
	void fg_AllowCleanupThreads(bool _bAllow) noexcept;
}
