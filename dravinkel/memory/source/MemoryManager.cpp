#include "dravinkel/memory/source/MemoryManager.h"
#include "dravinkel/memory/source/MemoryNode.h"
#include "dravinkel/memory/source/Region.h"
#include "dravinkel/memory/source/VirtualPages.h"
#include "dravinkel/core/source/platform/ModuleState.h"
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/core/source/Exception.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <immintrin.h>
#include <new>

namespace NDvk::NMem
{
	namespace
	{
		constexpr CThreadOperations gc_ThreadOperations = {
			[](CMemoryManager *_pManager) { _pManager->f_ReleaseThreadUse(); },
			[](CMemoryManager *_pManager) { _pManager->f_SuspendThread(); },
			[](CMemoryManager *_pManager) { _pManager->f_ResumeThread(); },
			[](CMemoryManager *_pManager) { _pManager->f_ReserveHeap(); },
			[](CMemoryManager *_pManager) { _pManager->f_UnreserveHeap(); },
		};
	}

	CMemoryManager::CMemoryManager() : mp_pThreadOperations(&gc_ThreadOperations), m_Chunks(TCManagerAllocator<std::pair<umint const, CMediumChunk *>>(this))
	{
		NSys::fg_Security_GenerateHighEntropyData(mp_RegionKey);
		mp_RegionKey |= 1; // a zeroed trailer never matches
		mp_RecordTls = TlsAlloc();
		mp_NodeTls = TlsAlloc();
		// The fiber-local slot only serves its exit callback: it returns the thread's record to its node. Inside a
		// shared library the callback could outlive the library's code, so there a departing thread's record stays.
		mp_RecordFls = NSys::fg_IsProgramModule() ? FlsAlloc(&CMemoryManager::fps_ThreadExit) : FLS_OUT_OF_INDEXES;
	}

	CMemoryManager::~CMemoryManager()
	{
		// Only when the fast path serves this manager: another one (the module's) keeps it. The record slot is this
		// manager's own until it is freed below, so it tells the two apart.
		unsigned long RecordTls = mp_RecordTls;
		ms_EntryAccess.m_RecordTls.compare_exchange_strong(RecordTls, 0xFFFFFFFF, std::memory_order_acq_rel);
		// Medium heaps first: their trees live in small blocks of the heaps.
		f_ForEachNode([](CMemoryNode *_pNode) { _pNode->f_StopCleanupThread(); });
		f_ForEachNode([](CMemoryNode *_pNode) { _pNode->m_MediumHeap.f_ReleaseAll(); });
		m_Chunks.clear();
		// Drain every queue until a sweep finds nothing, then drop the nodes with all their memory.
		for (bool bDrained = true; bDrained;)
		{
			bDrained = false;
			f_ForEachNode(
				[&](CMemoryNode *_pNode)
				{
					for (CMemLink *pLink = _pNode->m_Heaps.f_GetFirstLink(); pLink; pLink = _pNode->m_Heaps.f_GetNextLink(*pLink))
					{
						auto *pHeap = fg_ContainerOf(pLink, &CThreadHeap::m_NodeLink);
						if (pHeap->f_HasRemoteFrees())
						{
							pHeap->fp_DrainRemoteFrees();
							bDrained = true;
						}
					}
				});
		}
		// Freeing the fiber slot returns the records of threads still running.
		if (mp_RecordFls != FLS_OUT_OF_INDEXES)
			FlsFree(mp_RecordFls);
		TlsFree(mp_RecordTls);
		TlsFree(mp_NodeTls);
		while (CMemLink *pLink = mp_Nodes.f_GetFirstLink())
		{
			auto *pNode = fg_ContainerOf(pLink, &CMemoryNode::m_MapLink);
			pLink->f_Unlink();
			pNode->~CMemoryNode();
			fg_ReleasePages(pNode);
		}
	}

	template <typename tf_CFunction>
	void CMemoryManager::f_ForEachNode(tf_CFunction &&_fVisit)
	{
		NThread::TCScopeLock Lock(mp_NodeMapLock);
		for (CMemLink *pLink = mp_Nodes.f_GetFirstLink(); pLink; pLink = mp_Nodes.f_GetNextLink(*pLink))
			_fVisit(fg_ContainerOf(pLink, &CMemoryNode::m_MapLink));
	}

	namespace
	{
		// Marks the node slot of a thread whose end was handled: a later allocation makes no record that would hold
		// a heap with nobody left to give it back.
		constexpr umint mc_NodeSlotEnded = umint(1) << 40;
	}

	void CMemoryManager::fps_EndThread(CThreadRecord *_pRecord) noexcept
	{
		CMemoryManager *pManager = _pRecord->m_pNode->m_pManager;
		// The use held since the thread's first allocation (and any left over) ends with the thread: the heap goes
		// back to its node for other threads, its blocks and queued frees stay with it.
		if (CThreadHeap *pHeap = _pRecord->m_pCurrent)
		{
			pHeap->m_UseCount = 1;
			_pRecord->m_pCurrent = nullptr;
			_pRecord->m_pCached = pHeap;
			pHeap->f_ReleaseUse();
		}
		TlsSetValue(pManager->mp_RecordTls, nullptr);
		TlsSetValue(pManager->mp_NodeTls, reinterpret_cast<void *>(umint(TlsGetValue(pManager->mp_NodeTls)) | mc_NodeSlotEnded));
		pManager->fp_RetireRecord(_pRecord);
		_pRecord->m_pNode->m_RecordPool.f_Free(_pRecord);
	}

	void __stdcall CMemoryManager::fps_ThreadExit(void *_pRecord)
	{
		// At process end the record's locks may be held by a thread the system has already ended.
		if (_pRecord && !NSys::fg_IsProcessEnding())
			fps_EndThread(static_cast<CThreadRecord *>(_pRecord));
	}

	void CMemoryManager::f_ThreadDetach() noexcept
	{
		if (mp_RecordFls != FLS_OUT_OF_INDEXES)
			return; // the fiber slot's callback ends the thread
		if (CThreadRecord *pRecord = f_RecordIfAny())
			fps_EndThread(pRecord);
	}

	CThreadRecord *CMemoryManager::fp_RecordSlow(CThreadRecord &_Temp)
	{
		umint NodeSlot = umint(TlsGetValue(mp_NodeTls));
		if (!(NodeSlot & mc_NodeSlotEnded))
		{
			CThreadRecord *pRecord = fp_MakeRecord(nullptr, false);
			CThreadHeap *pHeap = fp_BindHeap(pRecord);
			++pHeap->m_UseCount;
			return pRecord;
		}
		NodeSlot &= ~mc_NodeSlotEnded;
		_Temp = {fp_GetNode(NodeSlot ? std::int32_t(NodeSlot - 2) : -1), nullptr, nullptr, 0, {0, 0}, nullptr, nullptr};
		return &_Temp;
	}

	CMemoryNode *CMemoryManager::fp_GetNode(std::int32_t _NumaNode)
	{
		NThread::TCScopeLock Lock(mp_NodeMapLock);
		for (CMemLink *pLink = mp_Nodes.f_GetFirstLink(); pLink; pLink = mp_Nodes.f_GetNextLink(*pLink))
		{
			auto *pNode = fg_ContainerOf(pLink, &CMemoryNode::m_MapLink);
			if (pNode->m_NumaNode == _NumaNode)
				return pNode;
		}
		umint Size = sizeof(CMemoryNode);
		void *pMemory = fg_AllocPages(Size, 0, _NumaNode);
		auto *pNode = new (pMemory) CMemoryNode(_NumaNode, this, mp_RegionKey);
		mp_Nodes.f_InsertLast(pNode->m_MapLink);
		return pNode;
	}

	CThreadRecord *CMemoryManager::fp_MakeRecord(CThreadRecord *_pInherit, bool _bInherit)
	{
		umint NodeSlot = umint(TlsGetValue(mp_NodeTls)) & ~mc_NodeSlotEnded;
		std::int32_t NumaNode = NodeSlot ? std::int32_t(NodeSlot - 2) : (_pInherit ? _pInherit->m_pNode->m_NumaNode : -1);
		CMemoryNode *pNode = fp_GetNode(NumaNode);
		auto *pRecord = new (pNode->m_RecordPool.f_Alloc()) CThreadRecord{pNode, nullptr, nullptr, 0, {0, 0}, nullptr, nullptr};
		fp_LinkRecord(pRecord);
		TlsSetValue(mp_RecordTls, pRecord);
		if (mp_RecordFls != FLS_OUT_OF_INDEXES)
			FlsSetValue(mp_RecordFls, pRecord);
		if (_bInherit && _pInherit && _pInherit->m_pCurrent)
		{
			// The new record takes over the old heap's uses on a heap of its own node.
			CThreadHeap *pOld = _pInherit->m_pCurrent;
			umint Uses = pOld->m_UseCount;
			CThreadHeap *pHeap = fp_BindHeap(pRecord);
			pHeap->m_UseCount = Uses;
			pOld->m_UseCount = 1;
			_pInherit->m_pCurrent = nullptr;
			_pInherit->m_pCached = nullptr;
			pOld->f_ReleaseUse();
		}
		return pRecord;
	}

	void CMemoryManager::fp_LinkRecord(CThreadRecord *_pRecord)
	{
		NThread::TCScopeLock Lock(mp_RecordListLock);
		_pRecord->m_pNextRecord = mp_pRecords;
		if (mp_pRecords)
			mp_pRecords->m_pPrevRecord = _pRecord;
		mp_pRecords = _pRecord;
	}

	void CMemoryManager::fp_RetireRecord(CThreadRecord *_pRecord) noexcept
	{
		NThread::TCScopeLock Lock(mp_RecordListLock);
		for (int Family = 0; Family < 2; ++Family)
			mp_EndedLive[Family] += std::atomic_ref<mint>(_pRecord->m_Live[Family]).load(std::memory_order_relaxed);
		if (_pRecord->m_pPrevRecord)
			_pRecord->m_pPrevRecord->m_pNextRecord = _pRecord->m_pNextRecord;
		else
			mp_pRecords = _pRecord->m_pNextRecord;
		if (_pRecord->m_pNextRecord)
			_pRecord->m_pNextRecord->m_pPrevRecord = _pRecord->m_pPrevRecord;
	}

	mint CMemoryManager::f_SumRecordLive(int _Family)
	{
		NThread::TCScopeLock Lock(mp_RecordListLock);
		mint Sum = mp_EndedLive[_Family];
		for (CThreadRecord *pRecord = mp_pRecords; pRecord; pRecord = pRecord->m_pNextRecord)
			Sum += std::atomic_ref<mint>(pRecord->m_Live[_Family]).load(std::memory_order_relaxed);
		return Sum;
	}

	void CMemoryManager::f_EnableEntryFastPath() noexcept
	{
		ms_EntryAccess.m_RegionKey = mp_RegionKey;
		ms_EntryAccess.m_RecordTls.store(mp_RecordTls, std::memory_order_release);
	}

	void CMemoryManager::fs_DisableEntryFastPath() noexcept
	{
		ms_EntryAccess.m_RecordTls.store(0xFFFFFFFF, std::memory_order_release);
	}

	CThreadHeap *CMemoryManager::f_CurrentHeap()
	{
		CThreadRecord *pRecord = f_RecordIfAny();
		return pRecord ? pRecord->m_pCurrent : nullptr;
	}

	CThreadHeap *CMemoryManager::fp_BindHeap(CThreadRecord *_pRecord)
	{
		if (CThreadHeap *pCached = _pRecord->m_pCached)
		{
			std::uint32_t Old = pCached->m_State.fetch_or(CThreadHeap::mc_StateHeld, std::memory_order_acquire);
			// Held only by the cleanup pass: it lets go soon. Anyone else holding it sends us to the node.
			if (Old == CThreadHeap::mc_StateCleanup)
			{
				while (Old & CThreadHeap::mc_StateCleanup)
				{
					_mm_pause();
					Old = pCached->m_State.fetch_or(CThreadHeap::mc_StateHeld, std::memory_order_acquire);
				}
			}
			if (Old == 0)
			{
				_pRecord->m_pCurrent = pCached;
				return pCached;
			}
		}
		CThreadHeap *pHeap = _pRecord->m_pNode->fp_AcquireHeap(_pRecord);
		_pRecord->m_pCurrent = pHeap;
		_pRecord->m_pCached = pHeap;
		return pHeap;
	}

	void *CMemoryManager::fp_AllocSmall(umint &io_Size)
	{
		CThreadRecord Temp;
		CThreadRecord *pRecord = f_Record(Temp);
		if (CThreadHeap *pHeap = pRecord->m_pCurrent)
			return pHeap->f_Alloc(io_Size);
		CThreadHeap *pHeap = fp_BindHeap(pRecord);
		void *pBlock;
		try
		{
			pBlock = pHeap->f_Alloc(io_Size);
		}
		catch (...)
		{
			pRecord->m_pCurrent = nullptr;
			pHeap->f_Release();
			throw;
		}
		pRecord->m_pCurrent = nullptr;
		pHeap->f_Release();
		return pBlock;
	}

	void *CMemoryManager::f_Alloc(umint &io_Size)
	{
		if (io_Size <= mc_SmallMax)
			return fp_AllocSmall(io_Size);
		CThreadRecord Temp;
		CThreadRecord *pRecord = f_Record(Temp);
		if (io_Size <= mc_MediumMax)
			return pRecord->m_pNode->m_MediumHeap.f_Alloc(io_Size);
		return fp_AllocLarge(io_Size, 0, pRecord->m_pNode->m_NumaNode);
	}

	void fg_ThrowOutOfMemory(umint _Size)
	{
		char Message[128];
		std::snprintf(Message, sizeof(Message), "Out of memory trying to allocate %llu bytes", (unsigned long long)_Size);
		// No call stack: raising out of memory must not allocate.
		DvkThrowNoCallStack(NDvk::NException::CExceptionMemory, Message);
	}

	void CMemoryManager::fs_CheckRequest(umint _Size, umint _Alignment)
	{
		if (_Size > mc_LargestRequest || (_Alignment & (_Alignment - 1)) || _Alignment > mc_LargestAlignment) [[unlikely]]
			fg_ThrowOutOfMemory(_Size);
	}

	void *CMemoryManager::fp_AllocLarge(umint &io_Size, umint _Alignment, std::int32_t _NumaNode)
	{
		fs_CheckRequest(io_Size, _Alignment);
		// Whole 16 MB spans are reserved, so that no other memory shares the span where the block starts; only the
		// block's own pages are committed, and its size is what was committed.
		umint Reserve = (io_Size + mc_RegionSize - 1) & ~(mc_RegionSize - 1);
		void *pBlock = fg_ReservePages(Reserve, _Alignment > mc_RegionSize ? _Alignment : mc_RegionSize, _NumaNode);
		umint Granularity = fg_AllocationGranularity();
		umint Commit = (io_Size + Granularity - 1) & ~(Granularity - 1);
		try
		{
			fg_CommitPages(pBlock, Commit);
		}
		catch (...)
		{
			fg_ReleasePages(pBlock);
			throw;
		}
		CSpanOwnership::fs_Mark(pBlock, 1, true);
		io_Size = Commit;
		return pBlock;
	}

	void *CMemoryManager::f_AllocAligned(umint &io_Size, umint _Alignment)
	{
		fs_CheckRequest(io_Size, _Alignment);
		// Even an empty block is aligned: it may grow in place or be reallocated at its alignment.
		if (io_Size < _Alignment)
			io_Size = _Alignment;
		if (_Alignment > 1)
			io_Size = (io_Size + _Alignment - 1) & ~(_Alignment - 1);
		// Small blocks lie at multiples of their class from a page boundary; above a page only the power-of-two
		// classes (block type 0, runs grouped at their own alignment) keep a larger alignment.
		if (_Alignment > mc_PageSize && io_Size <= mc_SmallMax)
			io_Size = std::bit_ceil(io_Size);
		if (io_Size <= mc_SmallMax)
			return fp_AllocSmall(io_Size);
		CThreadRecord Temp;
		CThreadRecord *pRecord = f_Record(Temp);
		if (io_Size <= mc_MediumMax)
		{
			if (_Alignment <= mc_MediumGrain)
				return pRecord->m_pNode->m_MediumHeap.f_Alloc(io_Size);
			return pRecord->m_pNode->m_MediumHeap.f_AllocAligned(io_Size, _Alignment);
		}
		return fp_AllocLarge(io_Size, _Alignment, pRecord->m_pNode->m_NumaNode);
	}

	CMediumChunk *CMemoryManager::f_ChunkOfBlock(void const *_pBlock)
	{
		m_ChunkLock.f_LockRead();
		CMediumChunk *pChunk = nullptr;
		auto iChunk = m_Chunks.upper_bound(umint(_pBlock));
		if (iChunk != m_Chunks.begin())
		{
			--iChunk;
			if (umint(_pBlock) < iChunk->second->m_Base + iChunk->second->m_Size)
				pChunk = iChunk->second;
		}
		m_ChunkLock.f_UnlockRead();
		return pChunk;
	}

	void CMemoryManager::fp_FreeRemote(void *_pBlock, CRegion *_pRegion, CThreadRecord *_pRecord)
	{
		CThreadHeap *pOwner = _pRegion->m_pOwner;
		if (_pRegion->m_BlockType == 0 && _pRegion->f_SizeCode(_pRegion->f_RunOf(_pBlock)) <= 2)
		{
			// 1, 2 and 4-byte blocks cannot hold the queue's link: a 16-byte carrier from the caller's heap does.
			bool bBound = !_pRecord->m_pCurrent;
			CThreadHeap *pHeap = bBound ? fp_BindHeap(_pRecord) : _pRecord->m_pCurrent;
			if (pHeap == pOwner)
			{
				pHeap->f_Free(_pBlock, _pRegion);
				if (bBound)
				{
					_pRecord->m_pCurrent = nullptr;
					pHeap->f_Release();
				}
				return;
			}
			umint Size = 16;
			void **pCarrier;
			try
			{
				pCarrier = static_cast<void **>(pHeap->f_Alloc(Size));
			}
			catch (...)
			{
				if (bBound)
				{
					_pRecord->m_pCurrent = nullptr;
					pHeap->f_Release();
				}
				throw;
			}
			pCarrier[1] = _pBlock;
			if (bBound)
			{
				_pRecord->m_pCurrent = nullptr;
				pHeap->f_Release();
			}
			pOwner->f_PushRemote(pCarrier, 1);
			return;
		}
		pOwner->f_PushRemote(_pBlock, 0);
	}

	void CMemoryManager::f_Free(void *_pBlock)
	{
		if (!_pBlock)
			return;
		if (!f_Owns(_pBlock))
		{
			// Not this manager's (a block of the C run time, or one already given back): never followed.
			fg_FreeForeignBlock(_pBlock);
			return;
		}
		if (CRegion *pRegion = f_RegionOfBlock(_pBlock))
		{
			CThreadRecord Temp;
			CThreadRecord *pRecord = f_Record(Temp);
			CThreadHeap *pOwner = pRegion->m_pOwner;
			if (pOwner == pRecord->m_pCurrent)
				pOwner->f_Free(_pBlock, pRegion);
			else
				fp_FreeRemote(_pBlock, pRegion, pRecord);
			return;
		}
		if (CMediumChunk *pChunk = f_ChunkOfBlock(_pBlock))
		{
			pChunk->m_pHeap->f_Free(_pBlock, pChunk);
			return;
		}
		// A large block starts its span; anything else in the span is no block.
		if (umint(_pBlock) & (mc_RegionSize - 1))
			return;
		CSpanOwnership::fs_Mark(_pBlock, 1, false);
		fg_ReleasePages(_pBlock);
	}

	umint CMemoryManager::f_GetSizeKnown(void const *_pBlock)
	{
		if (!f_Owns(_pBlock))
			return 0;
		if (CRegion *pRegion = f_RegionOfBlock(_pBlock))
		{
			umint Run = pRegion->f_RunOf(_pBlock);
			umint Code = pRegion->f_SizeCode(Run);
			if (pRegion->m_BlockType == 0 && Code < 6)
				return mc_TinyClassSize[Code];
			return fg_ClassSizeOfCode(pRegion->m_BlockType, Code);
		}
		if (CMediumChunk *pChunk = f_ChunkOfBlock(_pBlock))
			return pChunk->m_pHeap->f_RangeSize(pChunk, _pBlock);
		return 0;
	}

	umint CMemoryManager::f_GetSize(void const *_pBlock)
	{
		if (!f_Owns(_pBlock))
			return fg_ForeignBlockSize(_pBlock);
		if (umint Size = f_GetSizeKnown(_pBlock))
			return Size;
		if (umint(_pBlock) & (mc_RegionSize - 1))
			return 0;
		return fg_ReservationSize(const_cast<void *>(_pBlock));
	}

	float CMemoryManager::f_GetOverhead(void const *_pBlock)
	{
		if (!f_Owns(_pBlock))
			return 0.0f;
		if (CRegion *pRegion = f_RegionOfBlock(_pBlock))
		{
			umint Code = pRegion->f_SizeCode(pRegion->f_RunOf(_pBlock));
			if (pRegion->m_BlockType == 0 && Code < 6)
				return float(mc_TinyPageOverhead[Code]) / float(mc_TinyBlocksPerPage[Code]);
			float Fraction;
			pRegion->f_GetHeaderOverhead(Fraction);
			return float(fg_ClassSizeOfCode(pRegion->m_BlockType, Code)) * Fraction;
		}
		if (CMediumChunk *pChunk = f_ChunkOfBlock(_pBlock))
			return float(pChunk->m_pHeap->f_RangeSize(pChunk, _pBlock)) * (232.0f / float(mc_ChunkSize)) + 56.0f;
		return 0.0f;
	}

	void *CMemoryManager::f_Realloc(void *_pBlock, umint &io_Size)
	{
		if (!_pBlock)
			return f_Alloc(io_Size);
		umint Old = f_GetSize(_pBlock);
		if (!Old)
			fg_ThrowUnknownBlock(_pBlock); // neither this manager's nor the C run time's: never read
		if (Old == fs_RoundSize(io_Size))
		{
			io_Size = Old;
			return _pBlock;
		}
		void *pNew = f_Alloc(io_Size);
		std::memcpy(pNew, _pBlock, io_Size < Old ? io_Size : Old);
		f_Free(_pBlock);
		return pNew;
	}

	void *CMemoryManager::f_ReallocDiscard(void *_pBlock, umint &io_Size)
	{
		if (!_pBlock)
			return f_Alloc(io_Size);
		umint Old = f_GetSize(_pBlock);
		if (!Old)
			fg_ThrowUnknownBlock(_pBlock); // neither this manager's nor the C run time's: never read
		if (Old == fs_RoundSize(io_Size))
		{
			io_Size = Old;
			return _pBlock;
		}
		void *pNew = f_Alloc(io_Size);
		f_Free(_pBlock);
		return pNew;
	}

	void CMemoryManager::f_AcquireThread()
	{
		CThreadRecord Temp;
		CThreadRecord *pRecord = f_Record(Temp);
		if (pRecord == &Temp)
			return; // the thread has ended: nothing would give the use back
		CThreadHeap *pHeap = pRecord->m_pCurrent ? pRecord->m_pCurrent : fp_BindHeap(pRecord);
		++pHeap->m_UseCount;
	}

	void CMemoryManager::f_ReleaseThreadUse()
	{
		CThreadRecord Temp;
		CThreadRecord *pRecord = f_Record(Temp);
		CThreadHeap *pHeap = pRecord->m_pCurrent;
		if (!pHeap)
			return;
		if (pHeap->m_UseCount <= 1)
		{
			pHeap->m_UseCount = 1;
			pRecord->m_pCurrent = nullptr;
			pRecord->m_pCached = pHeap;
		}
		pHeap->f_ReleaseUse();
	}

	void CMemoryManager::f_SuspendThread()
	{
		CThreadRecord Temp;
		CThreadRecord *pRecord = f_Record(Temp);
		CThreadHeap *pHeap = pRecord->m_pCurrent;
		if (!pHeap)
			return;
		pRecord->m_SavedUseCount = pHeap->m_UseCount;
		pHeap->m_UseCount = 1;
		f_ReleaseThreadUse();
	}

	void CMemoryManager::f_ResumeThread()
	{
		CThreadRecord Temp;
		CThreadRecord *pRecord = f_Record(Temp);
		if (!pRecord->m_SavedUseCount || pRecord == &Temp)
			return;
		CThreadHeap *pHeap = pRecord->m_pCurrent ? pRecord->m_pCurrent : fp_BindHeap(pRecord);
		pHeap->m_UseCount = pRecord->m_SavedUseCount;
		pRecord->m_SavedUseCount = 0;
	}

	void CMemoryManager::f_ReserveHeap()
	{
		if (CThreadHeap *pHeap = f_CurrentHeap())
			pHeap->m_ChainLink.fetch_or(1);
	}

	void CMemoryManager::f_UnreserveHeap()
	{
		if (CThreadHeap *pHeap = f_CurrentHeap())
			pHeap->m_ChainLink.fetch_and(~umint(1));
	}

	void CMemoryManager::f_SetThreadNode(std::int32_t _NumaNode)
	{
		TlsSetValue(mp_NodeTls, reinterpret_cast<void *>(umint(std::uint32_t(_NumaNode + 2))));
		auto *pOld = static_cast<CThreadRecord *>(TlsGetValue(mp_RecordTls));
		if (!pOld)
			return;
		fp_MakeRecord(pOld, true);
		fp_RetireRecord(pOld);
		pOld->m_pNode->m_RecordPool.f_Free(pOld);
	}

	void CMemoryManager::f_Trim()
	{
		auto fWalk = [&]
		{
			f_ForEachNode(
				[&](CMemoryNode *_pNode)
				{
					for (int Pass = 0; Pass < 8; ++Pass)
					{
						// Every kind of work is asked for, so that a trim also reaches what no request announced yet.
						_pNode->m_Requests.fetch_or(15);
						// The caller's own heap is trimmed too, with the blocks it keeps aside back in their runs.
						if (CThreadHeap *pOwn = f_CurrentHeap())
							pOwn->f_FlushCached();
						if (_pNode->f_Maintain(CThreadHeap::mc_NoDeadline, false) == CThreadHeap::mc_NoDeadline && !_pNode->m_Requests.load())
							break;
					}
				});
		};
		// A caller without a record gets one, and a heap of its own node, when a pass frees a block for it (a carrier
		// its drain takes out of a queue): that heap, with the carrier kept aside in it, may lie on a node the walk
		// has passed already, so the walk is made again. (On the node being trimmed the drain finds that heap busy,
		// which asks that node for another pass.)
		CThreadHeap *pBefore = f_CurrentHeap();
		fWalk();
		if (f_CurrentHeap() != pBefore)
			fWalk();
	}

	void CMemoryManager::f_StopCleanupThreads()
	{
		// Not under the node-map lock: a cleanup thread that has only just started still makes its thread record,
		// which takes that lock, before it can see the stop. Nodes are only ever added, so the walk stays valid.
		CMemLink *pLink;
		{
			NThread::TCScopeLock Lock(mp_NodeMapLock);
			pLink = mp_Nodes.f_GetFirstLink();
		}
		while (pLink)
		{
			fg_ContainerOf(pLink, &CMemoryNode::m_MapLink)->f_StopCleanupThread();
			NThread::TCScopeLock Lock(mp_NodeMapLock);
			pLink = mp_Nodes.f_GetNextLink(*pLink);
		}
	}

	void CMemoryManager::f_StartDeferredCleanupThreads()
	{
		fg_AllowCleanupThreads(true);
		f_ForEachNode([](CMemoryNode *_pNode) { _pNode->f_StartDeferredCleanupThread(); });
	}

	void *fg_ManagerInternalAlloc(CMemoryManager *_pManager, umint _Size)
	{
		return _pManager->f_Alloc(_Size);
	}

	void fg_ManagerInternalFree(CMemoryManager *_pManager, void *_pBlock) noexcept
	{
		_pManager->f_Free(_pBlock);
	}
}
