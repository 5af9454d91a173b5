#pragma once
// Framework thread-local storage. A slot is a holder object (TCThreadLocal) that knows how to create, clone and
// destroy its value; the process-wide registry CThreadLocalContext keeps every registered thread's values, so a
// slot can give values to every thread at once, a new thread can clone its creator's values, a thread's values
// are destroyed when it exits (unregisters), and freeing a slot destroys its value in every thread.
//
// Reading a value costs one load from the thread environment block: each slot has its own Windows index, in which
// the calling thread's value is cached. Nothing here allocates from the memory manager (which keeps its own
// per-thread values in these slots): records and entries live in pages of the non-tracked heap, the per-thread
// tables in virtual memory.
//
// Lock order: the context lock, then a thread's record lock. The context lock guards the bookkeeping only and is
// never held across a holder operation or any wait: a thread takes it while it attaches or exits, that is while it
// holds the system's loader lock, and a holder operation may itself need the loader lock (load a library, start a
// thread and wait for it). Holder operations therefore run with no lock of the context held (a holder operation may
// use thread-local storage itself), and the races are settled afterwards: a value created for a thread is stored only
// while that thread's record still exists and has none there, else it is destroyed; a value is destroyed only after
// no other thread clones it any more; and f_Free waits for every operation on its slot, so no holder is called
// after its f_Free returned.
#include "dravinkel/container/source/AVLTree.h"
#include "dravinkel/container/source/LinkedList.h"
#include "dravinkel/container/source/Sort.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/core/source/Config.h"
#include "dravinkel/function/source/Function.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/AllocatorVirtual.h"
#include "dravinkel/thread/source/Mutual.h"

#include <cstdint>
#include <new>
#include <type_traits>

namespace NDvk::NThread
{
	class CThreadLocalHolder;
}

namespace NDvk::NPrivate
{
	// Windows thread-local indexes of the calling thread, read straight from the thread environment block:
	// indexes 0 to 63 from the plain slots, 64 to 1087 from the expansion array (null while it does not exist).
	inline void *fg_ReadThreadLocalIndex(umint _WindowsIndex) noexcept
	{
		void *pValue;
		if (_WindowsIndex < 64)
			__asm__("movq %%gs:0x1480(,%1,8), %0" : "=r"(pValue) : "r"(_WindowsIndex));
		else
		{
			void **pExpansion;
			__asm__("movq %%gs:0x1780, %0" : "=r"(pExpansion));
			pValue = pExpansion ? pExpansion[_WindowsIndex - 64] : nullptr;
		}
		return pValue;
	}

	class CThreadLocalContext
	{
	public:
		// Slot numbers grow in steps of this many; the Windows indexes bound them.
		static constexpr mint mc_SlotStep = 32;
		static constexpr mint mc_MaxSlots = 1088;
		static constexpr mint mc_SetWords = mc_MaxSlots / 64;

		// One allocated (or free) slot.
		struct CSlotEntry
		{
			NThread::CThreadLocalHolder *m_pHolder = nullptr;
			mint m_SlotNumber = 0;
			umint m_WindowsIndex = 0;
			NContainer::TCLinkedList<>::CLink m_Link; // in the free or the used list
			mint m_nHolderCalls = 0; // holder operations running on this slot
			bool m_bFreeing = false; // f_Free runs: no value is created or stored any more
		};

		// One registered (or merely seen) thread.
		struct CPerThread
		{
			using CPointer = void *;

			NContainer::CAVLLink m_TreeLink;
			umint m_ThreadId = 0;
			mint m_SlotBeingDestroyed = -1;
			std::uint32_t m_bRegistered = 0;
			// Values of this thread that other threads' registrations clone right now: none of its values is taken
			// out for destruction meanwhile.
			mint m_nLent = 0;
			// Slots for which this thread holds a value (bit per slot number), and those destroyed last.
			umint m_ValueSet[mc_SetWords] = {};
			umint m_LateSet[mc_SetWords] = {};
			NContainer::TCVector<CPointer, NMem::CAllocator_VirtualNoTracking> m_Values;
			NThread::TMutual m_Lock; // guards m_Values
		};

		CThreadLocalContext();
		// Unregisters the calling thread; the remaining records go without destroying their values.
		~CThreadLocalContext();
		CThreadLocalContext(CThreadLocalContext const &) = delete;
		CThreadLocalContext &operator=(CThreadLocalContext const &) = delete;

		// Allocates a slot for the holder and gives every registered thread the value that the holder creates for
		// it (create with the other-thread flag). Throws CException "Failed to allocate thread storage index" when
		// no slot number is left, CExceptionSystemImplementation when no Windows index is.
		CSlotEntry *f_Alloc(NThread::CThreadLocalHolder &_Holder, umint &o_WindowsIndex);
		// Destroys the slot's value in every thread and frees the slot and its Windows index. Holder operations on the
		// slot that other threads run meanwhile end before it returns.
		void f_Free(NThread::CThreadLocalHolder &_Holder, CSlotEntry *_pSlot);
		// The calling thread's value, or null.
		void *f_GetValue(CSlotEntry const *_pSlot);
		// Stores the calling thread's value and caches it in the slot's Windows index, unless the thread has a value
		// there already (one created for it by another thread meanwhile): returns the value in place.
		void *f_SetValue(CSlotEntry *_pSlot, void *_pValue);
		// Replaces the calling thread's value by the holder's clone of it (replace flag set), then destroys the old.
		void f_RecreateValue(CSlotEntry *_pSlot);
		// Gives a thread its values: clones of the parent's where the holder clones, else created ones. A thread
		// registers once; the parent may be 0 or unknown.
		void f_RegisterThread(umint _ThreadId, umint _ParentThreadId);
		// The calling thread's exit: destroys its values from the highest slot number down, the late ones last
		// (values that a destruction creates again are destroyed too), and removes its record.
		void f_UnregisterThread();
		// Calls the function with each registered thread id in increasing order, under the context lock.
		void f_ForEachThread(NFunction::TCFunction<void(umint)> const &_fFunction);
		// The same without waiting for the lock: false, having called nothing, when another thread holds it (at
		// process end perhaps a thread the system ended while it held it, which never lets it go).
		bool f_TryForEachThread(NFunction::TCFunction<void(umint)> const &_fFunction);

		// Tests and diagnostics: the current slot count, whether a thread has a record and how many values it has.
		mint f_GetSlotCount();
		bool f_HasThreadRecord(umint _ThreadId);
		mint f_GetThreadValueCount(umint _ThreadId);
		// How many threads wait for holder operations of other threads to end.
		mint f_GetWaitingThreadCount();

	private:
		struct CPage;
		class CHolderCall;
		using CThreadTree = NContainer::TCAVLTree<NContainer::TCAVLTreeMemberTraits<CPerThread, &CPerThread::m_TreeLink, &CPerThread::m_ThreadId>>;
		using CSlotList = NContainer::TCLinkedList<CSlotEntry, &CSlotEntry::m_Link>;

		CPerThread *fp_GetCallerRecord();
		CPerThread *fp_FindOrCreateRecord(umint _ThreadId);
		CSlotEntry *fp_GetSlot(mint _SlotNumber) const;
		void fp_StoreValue(CPerThread &_Record, CSlotEntry &_Slot, void *_pValue);
		bool fp_StoreIfMissing(umint _ThreadId, CSlotEntry &_Slot, void *_pValue);
		void *fp_TakeValue(CPerThread &_Record, CSlotEntry &_Slot);
		void fp_Wait();
		void fp_WakeWaiters();
		void fp_Grow();
		CPerThread *fp_NewRecord();
		void fp_DeleteRecord(CPerThread *_pRecord);
		CSlotEntry *fp_NewEntry();

		NThread::TMutual mp_Lock;
		CThreadTree mp_Threads;
		CPage *mp_pRecordPages = nullptr;
		void *mp_pFreeRecords = nullptr;
		umint mp_ContextIndex = 0; // Windows index holding each registered thread's record address
		NThread::TMutual mp_EntryLock;
		CPage *mp_pEntryPages = nullptr;
		mint mp_SlotCount = 0;
		CSlotList mp_FreeSlots;
		CSlotList mp_UsedSlots;
		CSlotEntry *mp_pSlotBlocks[mc_MaxSlots / mc_SlotStep] = {}; // entries by slot number, mc_SlotStep a block
		// Waits for holder operations to end (outside the context lock): each waiter takes one count, released
		// when an operation ends.
		void *mp_hHolderCallEnded = nullptr;
		mint mp_nWaiters = 0;
	};

	// The process's one context, constructed on first use (the run-time object constructs it during start-up).
	CThreadLocalContext &fg_GetThreadLocalContext();
	// Thread notifications of the image (also run by this library's own thread callback; both are idempotent):
	// attach registers the calling thread with the creator that thread creation left in the framework index,
	// detach destroys its values. Nothing happens before the context exists.
	void fg_ThreadLocalThreadAttach() noexcept;
	void fg_ThreadLocalThreadDetach() noexcept;
	// The framework start-up of the module takes over the thread notifications (it calls the two functions above
	// after the memory manager's attach); this library's own thread callback does nothing from then on.
	void fg_ThreadNotificationsFromStartup() noexcept;
	// Destroys the context when it exists (a library's final teardown: its indexes and per-thread tables go back
	// to the process); a later use creates a new one.
	void fg_DestroyThreadLocalContext() noexcept;
}

namespace NDvk::NThread
{
	// The base of every holder. A holder is filled, then its slot is allocated with f_Alloc (not in a constructor:
	// allocation calls the holder's virtual create for every registered thread); its destruction frees the slot.
	class CThreadLocalHolder
	{
	public:
		// Flag bit 0: a plain Windows index; bit 1: the value is destroyed late at thread exit.
		static constexpr std::uint32_t mc_Flag_Plain = 1;
		static constexpr std::uint32_t mc_Flag_DestroyLate = 2;

		explicit CThreadLocalHolder(std::uint32_t _Flags = 0) noexcept : m_Flags(_Flags)
		{
		}
		CThreadLocalHolder(CThreadLocalHolder const &) = delete;
		CThreadLocalHolder &operator=(CThreadLocalHolder const &) = delete;
		// Derived holders call f_Free in their own destructor (the value operations are theirs).
		virtual ~CThreadLocalHolder();

		// Destroys one thread's value.
		virtual void f_DestroyValue(void *_pValue) = 0;
		// A new value: for the calling thread (false), or for another thread (true); null makes none (a thread
		// then creates its own on first use).
		virtual void *f_CreateValue(bool _bForOtherThread) = 0;
		// A copy of a creator thread's value for a new thread (or a replacement, _bReplace); null makes no copy.
		virtual void *f_CloneValue(void *_pSource, bool _bReplace)
		{
			return nullptr;
		}

		// Allocates the slot (once); every registered thread gets the value created for it.
		void f_Alloc();
		// Frees the slot: every thread's value is destroyed. Does nothing when no slot is allocated.
		void f_Free();
		bool f_IsAllocated() const noexcept
		{
			return m_pSlot != nullptr;
		}

		// The calling thread's value, created on first use. The slot must be allocated.
		void *f_GetRaw()
		{
			void *pValue = ::NDvk::NPrivate::fg_ReadThreadLocalIndex(m_WindowsIndex);
			if (pValue) [[likely]]
				return pValue;
			return fp_GetSlow();
		}

		std::uint32_t m_Flags;
		umint m_WindowsIndex = 0;
		::NDvk::NPrivate::CThreadLocalContext::CSlotEntry *m_pSlot = nullptr;

	protected:
		// Allocates the slot on first use, then reads.
		void *fp_AllocAndGet();

	private:
		void *fp_GetSlow();
	};

	// A holder of values of one type, each in its own 64-byte aligned block of the heap t_CAllocator (no false
	// sharing between threads). By default a thread creates its value on first use, other threads get none, and a
	// new thread starts with a fresh value; derive and override f_CloneValue / f_CreateValue to change that.
	template <typename t_CValue, typename t_CAllocator = NMem::CAllocator_NonTrackedHeap>
	class TCThreadLocal : public CThreadLocalHolder
	{
	public:
		explicit TCThreadLocal(std::uint32_t _Flags = 0) noexcept : CThreadLocalHolder(_Flags)
		{
		}
		~TCThreadLocal() override
		{
			f_Free();
		}

		// The calling thread's value, created on first use.
		t_CValue &f_Get()
		{
			// Every slow path is a tail call, so the common path needs no stack frame.
			if (!m_pSlot) [[unlikely]]
				return *static_cast<t_CValue *>(fp_AllocAndGet());
			return *static_cast<t_CValue *>(f_GetRaw());
		}

		void f_DestroyValue(void *_pValue) override
		{
			static_cast<t_CValue *>(_pValue)->~t_CValue();
			t_CAllocator::fs_Free(_pValue);
		}
		void *f_CreateValue(bool _bForOtherThread) override
		{
			if (_bForOtherThread)
				return nullptr;
			return fs_New();
		}

	protected:
		// A new value constructed from the arguments.
		template <typename... tp_CArgs>
		static t_CValue *fs_New(tp_CArgs &&...p_Args)
		{
			umint Size = sizeof(t_CValue);
			void *pBlock = t_CAllocator::fs_AllocAligned(Size, 64);
			try
			{
				return new (pBlock) t_CValue(static_cast<tp_CArgs &&>(p_Args)...);
			}
			catch (...)
			{
				t_CAllocator::fs_Free(pBlock);
				throw;
			}
		}
	};

	// A per-thread intrusive list head: each thread's own head, in a 64-byte cell of the tracked heap, created empty
	// on the thread's first use; when the thread ends (or the slot is freed) every link still in it is unlinked.
	template <typename t_CObject, auto t_pLink>
	using TCThreadLocalLinkedList = TCThreadLocal<NContainer::TCLinkedList<t_CObject, t_pLink>, NMem::CAllocator_Heap>;
}
