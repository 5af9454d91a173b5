#include "dravinkel/thread/source/ThreadLocal.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/thread/source/SystemThreadLocal.h"

#include <windows.h>

#include <atomic>
#include <climits>
#include <optional>

namespace NDvk::NPrivate
{
	namespace
	{
		constexpr mint mc_PageObjects = 128;

		// Windows index operations through the thread-local-storage primitives; a Windows index below 64 is a
		// plain one.
		umint fg_AllocWindowsIndex(bool _bPlain)
		{
			return _bPlain ? umint(NSys::fg_Thread_AllocLocalFast()) : umint(NSys::fg_Thread_AllocLocal() + 64);
		}

		void fg_FreeWindowsIndex(umint _Index)
		{
			if (_Index < 64)
				NSys::fg_Thread_FreeLocalFast(mint(_Index));
			else
				NSys::fg_Thread_FreeLocal(mint(_Index - 64));
		}

		// The value of a thread's Windows slot: its own through TlsSetValue, another's through the other-thread
		// write.
		void fg_SetWindowsIndex(umint _ThreadId, umint _Index, void *_pValue)
		{
			if (_Index < 64)
				NSys::fg_Thread_SetLocalFast(std::uint32_t(_ThreadId), mint(_Index), _pValue);
			else
				NSys::fg_Thread_SetLocal(std::uint32_t(_ThreadId), mint(_Index - 64), _pValue);
		}

		void fg_SetOwnWindowsIndex(umint _Index, void *_pValue)
		{
			fg_SetWindowsIndex(NThread::NPrivate::fg_CurrentThreadId(), _Index, _pValue);
		}

		void fg_SetBit(umint *_pSet, mint _Bit) noexcept
		{
			_pSet[_Bit >> 6] |= umint(1) << (_Bit & 63);
		}
		void fg_ClearBit(umint *_pSet, mint _Bit) noexcept
		{
			_pSet[_Bit >> 6] &= ~(umint(1) << (_Bit & 63));
		}
		// The highest slot number in the set, -1 when it is empty.
		mint fg_HighestBit(umint const *_pSet) noexcept
		{
			for (mint i = CThreadLocalContext::mc_SetWords - 1; i >= 0; --i)
			{
				if (_pSet[i])
					return i * 64 + 63 - __builtin_clzll(_pSet[i]);
			}
			return -1;
		}
	}

	// A page of the record or entry pool: its header, then room for 128 objects.
	struct CThreadLocalContext::CPage
	{
		CPage *m_pNext;
	};

	// A holder operation on a slot, run with the context lock released. It is counted on the slot, so that f_Free
	// waits for it, and while it reads another thread's value (a clone) on that thread's record, so that the value
	// is not destroyed under it. Made under the context lock; its end takes the lock.
	class CThreadLocalContext::CHolderCall
	{
	public:
		CHolderCall(CThreadLocalContext &_Context, CSlotEntry &_Slot, CPerThread *_pLender = nullptr) noexcept
			: mp_Context(_Context), mp_Slot(_Slot), mp_pLender(_pLender)
		{
			++_Slot.m_nHolderCalls;
			if (_pLender)
				++_pLender->m_nLent;
		}
		~CHolderCall()
		{
			NThread::TCScopeLock Lock(mp_Context.mp_Lock);
			f_ReturnLent();
			if (--mp_Slot.m_nHolderCalls == 0)
				mp_Context.fp_WakeWaiters();
		}
		CHolderCall(CHolderCall const &) = delete;
		CHolderCall &operator=(CHolderCall const &) = delete;

		// The read of the lender's value is over.
		void f_ReturnLent() noexcept
		{
			if (!mp_pLender)
				return;
			NThread::TCScopeLock Lock(mp_Context.mp_Lock);
			if (--mp_pLender->m_nLent == 0)
				mp_Context.fp_WakeWaiters();
			mp_pLender = nullptr;
		}

	private:
		CThreadLocalContext &mp_Context;
		CSlotEntry &mp_Slot;
		CPerThread *mp_pLender;
	};

	CThreadLocalContext::CThreadLocalContext()
	{
		mp_hHolderCallEnded = CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr);
		mp_ContextIndex = fg_AllocWindowsIndex(false);
		// The framework index through which thread creation tells a new thread its creator.
		if (NSys::fg_GetFrameworkThreadLocalIndex() < 0)
			NSys::fg_SetFrameworkThreadLocalIndex(NSys::fg_Thread_AllocLocal());
	}

	CThreadLocalContext::~CThreadLocalContext()
	{
		try
		{
			f_UnregisterThread();
		}
		catch (...)
		{
		}
		{
			NThread::TCScopeLock Lock(mp_Lock);
			mp_Threads.f_DeleteAll([&](CPerThread *_pRecord) { fp_DeleteRecord(_pRecord); });
			// Slots whose holders never freed them (holders that live as long as the module) give their Windows
			// indexes back with the context.
			for (CSlotEntry *pSlot = mp_UsedSlots.f_GetFirst(); pSlot; pSlot = mp_UsedSlots.f_GetNext(*pSlot))
			{
				try
				{
					fg_FreeWindowsIndex(pSlot->m_WindowsIndex);
				}
				catch (...)
				{
				}
				if (pSlot->m_pHolder)
					pSlot->m_pHolder->m_pSlot = nullptr;
			}
			mp_FreeSlots.f_Clear();
			mp_UsedSlots.f_Clear();
		}
		try
		{
			fg_FreeWindowsIndex(mp_ContextIndex);
		}
		catch (...)
		{
		}
		for (CPage *pPage = mp_pRecordPages; pPage;)
		{
			CPage *pNext = pPage->m_pNext;
			NMem::fg_FreeNonTracked(pPage);
			pPage = pNext;
		}
		for (CPage *pPage = mp_pEntryPages; pPage;)
		{
			CPage *pNext = pPage->m_pNext;
			NMem::fg_FreeNonTracked(pPage);
			pPage = pNext;
		}
		if (mp_hHolderCallEnded)
			CloseHandle(mp_hHolderCallEnded);
	}

	// Called with the context lock held once; it is released while waiting until a holder operation ends.
	void CThreadLocalContext::fp_Wait()
	{
		++mp_nWaiters;
		mp_Lock.f_Unlock();
		if (!mp_hHolderCallEnded || WaitForSingleObject(mp_hHolderCallEnded, INFINITE) != WAIT_OBJECT_0)
			Sleep(1);
		mp_Lock.f_Lock();
	}

	void CThreadLocalContext::fp_WakeWaiters()
	{
		if (mp_nWaiters == 0)
			return;
		if (mp_hHolderCallEnded)
			ReleaseSemaphore(mp_hHolderCallEnded, LONG(mp_nWaiters), nullptr);
		mp_nWaiters = 0;
	}

	CThreadLocalContext::CSlotEntry *CThreadLocalContext::fp_GetSlot(mint _SlotNumber) const
	{
		return mp_pSlotBlocks[_SlotNumber / mc_SlotStep] + _SlotNumber % mc_SlotStep;
	}

	CThreadLocalContext::CPerThread *CThreadLocalContext::fp_NewRecord()
	{
		if (!mp_pFreeRecords)
		{
			constexpr umint c_Stride = (sizeof(CPerThread) + 63) & ~umint(63);
			umint Size = 64 + c_Stride * mc_PageObjects;
			auto *pPage = static_cast<CPage *>(NMem::fg_AllocAlignedNonTracked(Size, 64));
			pPage->m_pNext = mp_pRecordPages;
			mp_pRecordPages = pPage;
			auto *pFirst = reinterpret_cast<std::uint8_t *>(pPage) + 64;
			for (mint i = mc_PageObjects - 1; i >= 0; --i)
			{
				void *pSlot = pFirst + i * c_Stride;
				*static_cast<void **>(pSlot) = mp_pFreeRecords;
				mp_pFreeRecords = pSlot;
			}
		}
		void *pSlot = mp_pFreeRecords;
		mp_pFreeRecords = *static_cast<void **>(pSlot);
		return new (pSlot) CPerThread();
	}

	void CThreadLocalContext::fp_DeleteRecord(CPerThread *_pRecord)
	{
		_pRecord->~CPerThread();
		*reinterpret_cast<void **>(_pRecord) = mp_pFreeRecords;
		mp_pFreeRecords = _pRecord;
	}

	CThreadLocalContext::CSlotEntry *CThreadLocalContext::fp_NewEntry()
	{
		NThread::TCScopeLock Lock(mp_EntryLock);
		// Entries are never returned to their pages: freed slots go back to the free list with their number.
		constexpr umint c_Stride = sizeof(CSlotEntry);
		umint Size = 64 + c_Stride * mc_SlotStep;
		auto *pPage = static_cast<CPage *>(NMem::fg_AllocAlignedNonTracked(Size, 64));
		pPage->m_pNext = mp_pEntryPages;
		mp_pEntryPages = pPage;
		auto *pEntries = reinterpret_cast<CSlotEntry *>(reinterpret_cast<std::uint8_t *>(pPage) + 64);
		for (mint i = 0; i < mc_SlotStep; ++i)
			new (pEntries + i) CSlotEntry();
		return pEntries;
	}

	CThreadLocalContext::CPerThread *CThreadLocalContext::fp_FindOrCreateRecord(umint _ThreadId)
	{
		return &mp_Threads.f_FindOrCreate
			(
				_ThreadId
				, [&]() -> CPerThread &
				{
					CPerThread *pRecord = fp_NewRecord();
					pRecord->m_ThreadId = _ThreadId;
					try
					{
						pRecord->m_Values.f_SetLen(mp_SlotCount);
					}
					catch (...)
					{
						fp_DeleteRecord(pRecord);
						throw;
					}
					return *pRecord;
				}
			)
		;
	}

	CThreadLocalContext::CPerThread *CThreadLocalContext::fp_GetCallerRecord()
	{
		if (void *pRecord = fg_ReadThreadLocalIndex(mp_ContextIndex))
			return static_cast<CPerThread *>(pRecord);
		NThread::TCScopeLock Lock(mp_Lock);
		CPerThread *pRecord = fp_FindOrCreateRecord(NThread::NPrivate::fg_CurrentThreadId());
		std::atomic_thread_fence(std::memory_order_seq_cst);
		fg_SetOwnWindowsIndex(mp_ContextIndex, pRecord);
		return pRecord;
	}

	void CThreadLocalContext::fp_StoreValue(CPerThread &_Record, CSlotEntry &_Slot, void *_pValue)
	{
		{
			NThread::TCScopeLock Lock(_Record.m_Lock);
			_Record.m_Values[_Slot.m_SlotNumber] = _pValue;
		}
		fg_SetBit((_Slot.m_pHolder->m_Flags & NThread::CThreadLocalHolder::mc_Flag_DestroyLate) ? _Record.m_LateSet : _Record.m_ValueSet, _Slot.m_SlotNumber);
		// The vector entry is published before the cached copy, so a fast read never finds a value the table lacks.
		std::atomic_thread_fence(std::memory_order_seq_cst);
		fg_SetWindowsIndex(_Record.m_ThreadId, _Slot.m_WindowsIndex, _pValue);
	}

	// A value created for a thread while the context lock was released goes in only when the thread's record still
	// exists, is registered and has none there, and the slot is not being freed; otherwise the caller destroys it.
	bool CThreadLocalContext::fp_StoreIfMissing(umint _ThreadId, CSlotEntry &_Slot, void *_pValue)
	{
		NThread::TCScopeLock Lock(mp_Lock);
		if (!_Slot.m_pHolder || _Slot.m_bFreeing)
			return false;
		CPerThread *pRecord = mp_Threads.f_FindEqual(_ThreadId);
		if (!pRecord || !pRecord->m_bRegistered || pRecord->m_Values[_Slot.m_SlotNumber])
			return false;
		fp_StoreValue(*pRecord, _Slot, _pValue);
		return true;
	}

	// Takes a thread's value out of its table, its sets and its Windows slot (the thread's fast path no longer finds
	// it). Under the context lock.
	void *CThreadLocalContext::fp_TakeValue(CPerThread &_Record, CSlotEntry &_Slot)
	{
		void *pValue;
		{
			NThread::TCScopeLock Lock(_Record.m_Lock);
			pValue = _Record.m_Values[_Slot.m_SlotNumber];
			_Record.m_Values[_Slot.m_SlotNumber] = nullptr;
		}
		fg_ClearBit(_Record.m_ValueSet, _Slot.m_SlotNumber);
		fg_ClearBit(_Record.m_LateSet, _Slot.m_SlotNumber);
		if (pValue)
			fg_SetWindowsIndex(_Record.m_ThreadId, _Slot.m_WindowsIndex, nullptr);
		return pValue;
	}

	void CThreadLocalContext::fp_Grow()
	{
		CSlotEntry *pEntries = fp_NewEntry();
		mp_pSlotBlocks[mp_SlotCount / mc_SlotStep] = pEntries;
		for (mint i = 0; i < mc_SlotStep; ++i)
		{
			pEntries[i].m_SlotNumber = mp_SlotCount + i;
			mp_FreeSlots.f_InsertLast(pEntries[i].m_Link);
		}
		mint NewCount = mp_SlotCount + mc_SlotStep;
		for (CPerThread &Record : mp_Threads)
		{
			NThread::TCScopeLock Lock(Record.m_Lock);
			Record.m_Values.f_SetLen(NewCount);
		}
		mp_SlotCount = NewCount;
	}

	auto CThreadLocalContext::f_Alloc(NThread::CThreadLocalHolder &_Holder, umint &o_WindowsIndex) -> CSlotEntry *
	{
		CSlotEntry *pSlot;
		std::optional<CHolderCall> Call;
		{
			NThread::TCScopeLock Lock(mp_Lock);
			fp_GetCallerRecord();
			if (_Holder.m_pSlot)
			{
				o_WindowsIndex = _Holder.m_WindowsIndex;
				return _Holder.m_pSlot;
			}
			if (mp_FreeSlots.f_IsEmpty() && mp_SlotCount < mc_MaxSlots)
				fp_Grow();
			pSlot = mp_FreeSlots.f_GetFirst();
			if (!pSlot)
			{
				throw NException::CException
					(
						"CException"
						, "dravinkel/thread/source/dravinkel_thread_threadlocal"
						, __LINE__
						, "NDvk::NPrivate::CThreadLocalContext::f_Alloc"
						, "Failed to allocate thread storage index"
					)
				;
			}
			pSlot->m_WindowsIndex = fg_AllocWindowsIndex(_Holder.m_Flags & NThread::CThreadLocalHolder::mc_Flag_Plain);
			mp_UsedSlots.f_InsertLast(pSlot->m_Link);
			pSlot->m_pHolder = &_Holder;
			// Publish the slot in the holder before values are created: a create may read other slots' values.
			o_WindowsIndex = pSlot->m_WindowsIndex;
			_Holder.m_pSlot = pSlot;
			Call.emplace(*this, *pSlot);
		}

		// Every registered thread in increasing id order, each looked up anew after the create: threads come and go
		// while it runs.
		umint NextThreadId = 0;
		for (;;)
		{
			umint ThreadId;
			{
				NThread::TCScopeLock Lock(mp_Lock);
				if (pSlot->m_bFreeing)
					break;
				CPerThread *pRecord = mp_Threads.f_FindSmallestGreaterThanEqual(NextThreadId);
				while (pRecord && (!pRecord->m_bRegistered || pRecord->m_Values[pSlot->m_SlotNumber]))
					pRecord = mp_Threads.f_FindSmallestGreaterThanEqual(pRecord->m_ThreadId + 1);
				if (!pRecord)
					break;
				ThreadId = pRecord->m_ThreadId;
				NextThreadId = ThreadId + 1;
			}
			void *pValue = _Holder.f_CreateValue(true);
			if (pValue && !fp_StoreIfMissing(ThreadId, *pSlot, pValue))
				_Holder.f_DestroyValue(pValue);
		}
		return pSlot;
	}

	void CThreadLocalContext::f_Free(NThread::CThreadLocalHolder &_Holder, CSlotEntry *_pSlot)
	{
		{
			NThread::TCScopeLock Lock(mp_Lock);
			if (_pSlot->m_pHolder != &_Holder || _pSlot->m_bFreeing)
				return;
			_pSlot->m_bFreeing = true;
		}
		// Every thread's value, in increasing id order, is taken out under the lock and destroyed outside it.
		umint NextThreadId = 0;
		for (;;)
		{
			std::optional<CHolderCall> Call;
			void *pValue;
			{
				NThread::TCScopeLock Lock(mp_Lock);
				CPerThread *pRecord = mp_Threads.f_FindSmallestGreaterThanEqual(NextThreadId);
				while (pRecord && !pRecord->m_Values[_pSlot->m_SlotNumber])
					pRecord = mp_Threads.f_FindSmallestGreaterThanEqual(pRecord->m_ThreadId + 1);
				if (!pRecord)
				{
					// Operations that began before (creates whose value is refused now, destructions at thread exit)
					// end before the slot goes.
					while (_pSlot->m_nHolderCalls)
						fp_Wait();
					mp_FreeSlots.f_InsertLast(_pSlot->m_Link);
					_pSlot->m_pHolder = nullptr;
					_pSlot->m_bFreeing = false;
					_Holder.m_pSlot = nullptr;
					// Every thread's slot was cleared, so no thread keeps a cached pointer to a destroyed value.
					fg_FreeWindowsIndex(_pSlot->m_WindowsIndex);
					return;
				}
				if (pRecord->m_nLent)
				{
					fp_Wait();
					continue;
				}
				NextThreadId = pRecord->m_ThreadId + 1;
				pValue = fp_TakeValue(*pRecord, *_pSlot);
				Call.emplace(*this, *_pSlot);
			}
			_Holder.f_DestroyValue(pValue);
		}
	}

	void *CThreadLocalContext::f_GetValue(CSlotEntry const *_pSlot)
	{
		CPerThread *pRecord = fp_GetCallerRecord();
		NThread::TCScopeLock Lock(pRecord->m_Lock);
		return pRecord->m_Values[_pSlot->m_SlotNumber];
	}

	void *CThreadLocalContext::f_SetValue(CSlotEntry *_pSlot, void *_pValue)
	{
		NThread::TCScopeLock Lock(mp_Lock);
		CPerThread *pRecord = fp_GetCallerRecord();
		if (void *pPresent = pRecord->m_Values[_pSlot->m_SlotNumber])
			return pPresent;
		fp_StoreValue(*pRecord, *_pSlot, _pValue);
		return _pValue;
	}

	void CThreadLocalContext::f_RecreateValue(CSlotEntry *_pSlot)
	{
		CPerThread *pRecord;
		void *pOld;
		std::optional<CHolderCall> Call;
		{
			NThread::TCScopeLock Lock(mp_Lock);
			pRecord = fp_GetCallerRecord();
			pOld = pRecord->m_Values[_pSlot->m_SlotNumber];
			if (!pOld || !_pSlot->m_pHolder || _pSlot->m_bFreeing)
				return;
			// Lent to the clone below: f_Free leaves it in place until the clone is done.
			Call.emplace(*this, *_pSlot, pRecord);
		}
		NThread::CThreadLocalHolder *pHolder = _pSlot->m_pHolder;
		void *pNew = pHolder->f_CloneValue(pOld, true);
		{
			NThread::TCScopeLock Lock(mp_Lock);
			Call->f_ReturnLent();
			while (pRecord->m_nLent)
				fp_Wait();
			if (pRecord->m_Values[_pSlot->m_SlotNumber] != pOld)
			{
				// The slot is being freed and its f_Free took the old value; the replacement goes too.
				pOld = pNew;
			}
			else
			{
				NThread::TCScopeLock RecordLock(pRecord->m_Lock);
				pRecord->m_Values[_pSlot->m_SlotNumber] = pNew;
				std::atomic_thread_fence(std::memory_order_seq_cst);
				fg_SetOwnWindowsIndex(_pSlot->m_WindowsIndex, pNew);
				if (!pNew)
				{
					fg_ClearBit(pRecord->m_ValueSet, _pSlot->m_SlotNumber);
					fg_ClearBit(pRecord->m_LateSet, _pSlot->m_SlotNumber);
				}
			}
		}
		if (pOld)
			pHolder->f_DestroyValue(pOld);
	}

	void CThreadLocalContext::f_RegisterThread(umint _ThreadId, umint _ParentThreadId)
	{
		bool bOwn = _ThreadId == NThread::NPrivate::fg_CurrentThreadId();
		if (bOwn)
		{
			auto *pOwn = static_cast<CPerThread *>(fg_ReadThreadLocalIndex(mp_ContextIndex));
			if (pOwn && pOwn->m_bRegistered)
				return;
		}
		{
			NThread::TCScopeLock Lock(mp_Lock);
			CPerThread *pRecord = bOwn ? fp_GetCallerRecord() : fp_FindOrCreateRecord(_ThreadId);
			if (pRecord->m_bRegistered)
				return;
			pRecord->m_bRegistered = 1;
		}
		// Every used slot in increasing number where the thread has no value yet: the parent's value cloned, else a
		// new one created. Both run outside the lock, so the thread's record is looked up anew for each slot.
		mint NextSlot = 0;
		for (;;)
		{
			std::optional<CHolderCall> Call;
			CSlotEntry *pSlot = nullptr;
			void *pParentValue = nullptr;
			{
				NThread::TCScopeLock Lock(mp_Lock);
				CPerThread *pRecord = mp_Threads.f_FindEqual(_ThreadId);
				if (!pRecord)
					return;
				for (; NextSlot < mp_SlotCount && !pSlot; ++NextSlot)
				{
					CSlotEntry *pCandidate = fp_GetSlot(NextSlot);
					if (pCandidate->m_pHolder && !pCandidate->m_bFreeing && !pRecord->m_Values[NextSlot])
						pSlot = pCandidate;
				}
				if (!pSlot)
					return;
				CPerThread *pParent = _ParentThreadId && _ParentThreadId != _ThreadId ? mp_Threads.f_FindEqual(_ParentThreadId) : nullptr;
				if (pParent)
					pParentValue = pParent->m_Values[pSlot->m_SlotNumber];
				Call.emplace(*this, *pSlot, pParentValue ? pParent : nullptr);
			}
			NThread::CThreadLocalHolder *pHolder = pSlot->m_pHolder;
			void *pNew = nullptr;
			if (pParentValue)
				pNew = pHolder->f_CloneValue(pParentValue, false);
			Call->f_ReturnLent();
			if (!pNew)
				pNew = pHolder->f_CreateValue(true);
			if (pNew && !fp_StoreIfMissing(_ThreadId, *pSlot, pNew))
				pHolder->f_DestroyValue(pNew);
		}
	}

	void CThreadLocalContext::f_UnregisterThread()
	{
		umint ThreadId = NThread::NPrivate::fg_CurrentThreadId();
		// One value at a time, taken out under the lock and destroyed outside it. The sets are looked at again after
		// every destruction, so values that a destroy creates anew are destroyed too, before the next late value.
		for (;;)
		{
			std::optional<CHolderCall> Call;
			NThread::CThreadLocalHolder *pHolder;
			void *pValue;
			{
				NThread::TCScopeLock Lock(mp_Lock);
				CPerThread *pRecord = mp_Threads.f_FindEqual(ThreadId);
				if (!pRecord)
					return;
				if (pRecord->m_nLent)
				{
					fp_Wait();
					continue;
				}
				mint Slot = fg_HighestBit(pRecord->m_ValueSet);
				if (Slot < 0)
					Slot = fg_HighestBit(pRecord->m_LateSet);
				if (Slot < 0)
				{
					if (fg_ReadThreadLocalIndex(mp_ContextIndex) == pRecord)
						fg_SetOwnWindowsIndex(mp_ContextIndex, nullptr);
					mp_Threads.f_Remove(*pRecord);
					fp_DeleteRecord(pRecord);
					return;
				}
				pRecord->m_SlotBeingDestroyed = Slot;
				CSlotEntry *pSlot = fp_GetSlot(Slot);
				pValue = fp_TakeValue(*pRecord, *pSlot);
				pHolder = pSlot->m_pHolder;
				if (!pValue || !pHolder)
					continue;
				Call.emplace(*this, *pSlot);
			}
			pHolder->f_DestroyValue(pValue);
		}
	}

	void CThreadLocalContext::f_ForEachThread(NFunction::TCFunction<void(umint)> const &_fFunction)
	{
		NThread::TCScopeLock Lock(mp_Lock);
		for (CPerThread &Record : mp_Threads)
		{
			if (Record.m_bRegistered)
				_fFunction(Record.m_ThreadId);
		}
	}

	bool CThreadLocalContext::f_TryForEachThread(NFunction::TCFunction<void(umint)> const &_fFunction)
	{
		if (!mp_Lock.f_TryLock())
			return false;
		struct CRelease
		{
			NThread::TMutual &m_Lock;
			~CRelease() { m_Lock.f_Unlock(); }
		} Release{mp_Lock};
		for (CPerThread &Record : mp_Threads)
		{
			if (Record.m_bRegistered)
				_fFunction(Record.m_ThreadId);
		}
		return true;
	}

	mint CThreadLocalContext::f_GetSlotCount()
	{
		NThread::TCScopeLock Lock(mp_Lock);
		return mp_SlotCount;
	}

	bool CThreadLocalContext::f_HasThreadRecord(umint _ThreadId)
	{
		NThread::TCScopeLock Lock(mp_Lock);
		return mp_Threads.f_FindEqual(_ThreadId) != nullptr;
	}

	mint CThreadLocalContext::f_GetThreadValueCount(umint _ThreadId)
	{
		NThread::TCScopeLock Lock(mp_Lock);
		CPerThread *pRecord = mp_Threads.f_FindEqual(_ThreadId);
		if (!pRecord)
			return -1;
		mint Count = 0;
		for (mint i = 0; i < mc_SetWords; ++i)
			Count += __builtin_popcountll(pRecord->m_ValueSet[i]) + __builtin_popcountll(pRecord->m_LateSet[i]);
		return Count;
	}

	mint CThreadLocalContext::f_GetWaitingThreadCount()
	{
		NThread::TCScopeLock Lock(mp_Lock);
		return mp_nWaiters;
	}

	namespace
	{
		std::atomic<CThreadLocalContext *> g_pContext{nullptr};
		std::atomic<bool> g_bNotificationsFromStartup{false};
		constinit NThread::TMutual g_ContextCreateLock;
		// Never destroyed in a program: values of threads that outlive static destruction must stay readable.
		alignas(CThreadLocalContext) std::uint8_t g_ContextStorage[sizeof(CThreadLocalContext)];
	}

	CThreadLocalContext &fg_GetThreadLocalContext()
	{
		if (CThreadLocalContext *pContext = g_pContext.load(std::memory_order_acquire)) [[likely]]
			return *pContext;
		NThread::TCScopeLock Lock(g_ContextCreateLock);
		if (CThreadLocalContext *pContext = g_pContext.load(std::memory_order_relaxed))
			return *pContext;
		auto *pContext = new (g_ContextStorage) CThreadLocalContext();
		g_pContext.store(pContext, std::memory_order_release);
		return *pContext;
	}

	void fg_DestroyThreadLocalContext() noexcept
	{
		NThread::TCScopeLock Lock(g_ContextCreateLock);
		CThreadLocalContext *pContext = g_pContext.exchange(nullptr, std::memory_order_acq_rel);
		if (pContext)
			pContext->~CThreadLocalContext();
	}

	void fg_ThreadNotificationsFromStartup() noexcept
	{
		g_bNotificationsFromStartup.store(true, std::memory_order_release);
	}

	void fg_ThreadLocalThreadAttach() noexcept
	{
		CThreadLocalContext *pContext = g_pContext.load(std::memory_order_acquire);
		if (!pContext)
			return;
		try
		{
			umint Parent = 0;
			mint FrameworkIndex = NSys::fg_GetFrameworkThreadLocalIndex();
			if (FrameworkIndex >= 0)
				Parent = reinterpret_cast<umint>(NSys::fg_Thread_GetLocal(FrameworkIndex + 64));
			pContext->f_RegisterThread(NThread::NPrivate::fg_CurrentThreadId(), Parent);
		}
		catch (...)
		{
			// A thread that could not be registered creates its values on first use.
		}
	}

	void fg_ThreadLocalThreadDetach() noexcept
	{
		CThreadLocalContext *pContext = g_pContext.load(std::memory_order_acquire);
		if (!pContext)
			return;
		try
		{
			pContext->f_UnregisterThread();
		}
		catch (...)
		{
		}
	}

	namespace
	{
		// Threads are registered when they attach and give their values back when they detach. The context is
		// never created here: until the first slot exists there is nothing to give or take.
		void NTAPI fg_ThreadLocalCallback(PVOID, DWORD _Reason, PVOID)
		{
			if (g_bNotificationsFromStartup.load(std::memory_order_acquire))
				return;
			if (_Reason == DLL_THREAD_ATTACH)
				fg_ThreadLocalThreadAttach();
			else if (_Reason == DLL_THREAD_DETACH)
				fg_ThreadLocalThreadDetach();
		}
	}

	extern "C" __attribute__((section(".CRT$XLD"), used)) PIMAGE_TLS_CALLBACK const g_pDvkThreadLocalCallback = fg_ThreadLocalCallback;
}

namespace NDvk::NThread
{
	CThreadLocalHolder::~CThreadLocalHolder() = default;

	void CThreadLocalHolder::f_Alloc()
	{
		::NDvk::NPrivate::fg_GetThreadLocalContext().f_Alloc(*this, m_WindowsIndex);
	}

	void CThreadLocalHolder::f_Free()
	{
		if (m_pSlot)
			::NDvk::NPrivate::fg_GetThreadLocalContext().f_Free(*this, m_pSlot);
	}

	void *CThreadLocalHolder::fp_AllocAndGet()
	{
		f_Alloc();
		return f_GetRaw();
	}

	void *CThreadLocalHolder::fp_GetSlow()
	{
		auto &Context = ::NDvk::NPrivate::fg_GetThreadLocalContext();
		if (void *pValue = Context.f_GetValue(m_pSlot))
		{
			::NDvk::NPrivate::fg_SetOwnWindowsIndex(m_WindowsIndex, pValue);
			return pValue;
		}
		// Another thread may have given this one its value meanwhile (while the slot was allocated): that one stays.
		void *pValue = f_CreateValue(false);
		void *pInPlace = Context.f_SetValue(m_pSlot, pValue);
		if (pInPlace != pValue && pValue)
			f_DestroyValue(pValue);
		return pInPlace;
	}
}
