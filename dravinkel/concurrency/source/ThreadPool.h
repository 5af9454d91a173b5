#pragma once
// The module's thread pool: one worker per processor ("DravinkelThreadPool {}" with the worker's index), a job queue,
// a semaphore that wakes the workers (maximum count: the processor count), the registry of all live actors, the
// thread-local current-actor cell, and two actors of its own: the concurrent actor (every actor deletion runs on it)
// and a serialised actor. The framework run-time object creates the pool on first use and shuts it down in order:
// every other actor first, then the serialised actor, then the concurrent actor, then the workers; jobs still queued
// then run on the shutting-down thread.
#include "dravinkel/concurrency/source/Actor.h"
#include "dravinkel/concurrency/source/ActorCall.h"
#include "dravinkel/concurrency/source/HeapObject.h"
#include "dravinkel/concurrency/source/JobQueue.h"
#include "dravinkel/concurrency/source/NotificationList.h"
#include "dravinkel/container/source/AVLTree.h"
#include "dravinkel/container/source/LinkedList.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/thread/source/Mutual.h"
#include "dravinkel/thread/source/Thread.h"
#include "dravinkel/thread/source/ThreadObject.h"
#include "dravinkel/thread/source/ThreadLocal.h"

namespace NDvk::NConcurrency
{
	class CThreadPool : public CNonTrackedHeapObject
	{
	public:
		// The pool's serialised actor. It keeps timed entries (an ordered tree by time, a first and a second list, and a
		// list through all of them) whose completions and shared states others may hold; nobody adds entries in this
		// system, and the pool's shut-down alone creates and destroys the actor. Ending it cancels every entry.
		class CSerialActor : public CActor
		{
		public:
			// Bound to a completion: on destruction calls m_fOnDestroy, destroys m_fDestroyOnly unrun and gives up
			// its hold on an actor holder's memory.
			class CDependentItem : public CTrackedHeapObject
			{
			public:
				CDependentItem(FJob &&_fOnDestroy, FJob &&_fDestroyOnly, CActorHolder *_pMemoryHold) noexcept;
				~CDependentItem();

				NContainer::TCLinkedList<>::CLink m_Link;
				FJob m_fOnDestroy;
				FJob m_fDestroyOnly;
				CActorHolder *m_pMemoryHold;
			};

			// What waits for an entry: finished flag, callbacks, dependent items (counted: references minus one).
			class CCompletion : public CTrackedHeapObject
			{
			public:
				~CCompletion();
				void f_AddReference() noexcept { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
				void f_Release() noexcept;

				std::atomic<mint> m_RefCount{0};
				std::atomic<bool> m_bFinished{false};
				NContainer::TCVector<FJob> m_Callbacks;
				NContainer::TCLinkedList<CDependentItem, &CDependentItem::m_Link> m_Dependents;
			};

			// The state shared with whoever scheduled the entry (counted: references minus one).
			class CSharedState : public CTrackedHeapObject
			{
			public:
				void f_AddReference() noexcept { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
				void f_Release() noexcept;

				std::atomic<mint> m_RefCount{0};
				std::atomic<bool> m_bCancelled{false};
			};

			class CEntry : public CTrackedHeapObject
			{
			public:
				NContainer::CAVLLink m_TreeLink;
				double m_Time = 0.0;
				NContainer::TCLinkedList<>::CLink m_ListLink; // in the first or the second list
				NContainer::TCLinkedList<>::CLink m_AllLink;  // in the list through every entry
				CCompletion *m_pCompletion = nullptr;
				CSharedState *m_pState = nullptr;
			};

			enum class EPlace
			{
				mc_Tree,
				mc_First,
				mc_Second
			};

			CSerialActor();
			// Cancels every entry of the first list; finished at once.
			TCContinuation<void> f_Destroy() override;
			// Cancels every entry that is left: the second list, the first list, then the tree.
			~CSerialActor() override;

			// Adds an entry with a new completion and shared state (each held by the entry); in the tree its time
			// must be unique. Runs in the actor's context.
			CEntry *f_AddEntry(EPlace _Place, double _Time);
			mint f_GetEntryCount() const noexcept;
			// Diagnostics: the clock ticks at construction.
			mint f_GetCreationTicks() const noexcept
			{
				return mp_CreationTicks;
			}

		private:
			using CTree = NContainer::TCAVLTree<NContainer::TCAVLTreeMemberTraits<CEntry, &CEntry::m_TreeLink, &CEntry::m_Time>>;
			using CList = NContainer::TCLinkedList<CEntry, &CEntry::m_ListLink>;
			using CAllList = NContainer::TCLinkedList<CEntry, &CEntry::m_AllLink>;

			static void fsp_Cancel(CEntry *_pEntry) noexcept;
			void fp_CancelList(CList &_List) noexcept;

			FJob mp_fOwned; // the owned sub-object's end; empty after construction
			CTree mp_Tree;
			CList mp_First;
			CList mp_Second;
			std::uint64_t mp_Word = 0;
			CAllList mp_All;
			mint mp_CreationTicks;
		};

		// Reads the processor count, creates the semaphore and starts one worker per processor.
		CThreadPool();
		// After f_Shutdown: frees the thread-local slot, releases what the actor slots still hold, closes the
		// semaphore and destroys jobs still queued without running them.
		~CThreadPool();
		CThreadPool(CThreadPool const &) = delete;
		CThreadPool &operator=(CThreadPool const &) = delete;

		// Ends every actor in order and stops the workers (see the header text); called once, with the run-time
		// object's lock released, while the workers still run.
		void f_Shutdown();

		// The pool's concurrent actor, created on first use (one actor however many threads ask at once).
		TCActor<CConcurrentActor> const &f_GetConcurrentActor();
		// The pool's serialised actor, created on first use.
		TCActor<CSerialActor> const &f_GetSerialActor();

		// Queues a job and wakes one worker.
		void f_PostJob(FJob &&_fJob);

		// The calling thread's current-actor cell: the actor in whose context it runs a call or a report, else null.
		CActor *&f_GetCurrentActorCell()
		{
			return mp_CurrentActor.f_Get();
		}

		mint f_GetWorkerCount() const noexcept
		{
			return mp_nWorkers;
		}
		// The names the workers were started with, and the semaphore's maximum count (diagnostics and tests).
		NStr::CStrNonTracked f_GetWorkerName(mint _iWorker);
		mint f_GetSemaphoreMaximum() const noexcept
		{
			return mp_SemaphoreMaximum;
		}
		// The pool's notification list; destroyed with the pool, queued entries unrun.
		CNotificationList &f_GetNotificationList() noexcept
		{
			return mp_Notifications;
		}
		// The number of live actors in the registry.
		mint f_GetActorCount();

		// Holders enter the registry at creation and leave it in their destructor.
		void fp_RegisterHolder(CActorHolder &_Holder);
		void fp_UnregisterHolder(CActorHolder &_Holder) noexcept;

	private:
		using CWorker = NThread::CThreadObjectNonTracked;
		using CActorList = NContainer::TCLinkedList<CActorHolder, &CActorHolder::m_RegistryLink>;

		// A worker's loop: drains the job queue, then waits on the semaphore, until its stop is requested.
		umint fp_RunWorker(NThread::CThread &_Thread);
		void fp_WaitUntilNoActors() noexcept;
		void fp_RunQueuedJobs();

		NThread::TMutual mp_ActorListLock;
		CActorList mp_Actors;
		CJobQueue mp_Jobs;
		void *mp_hWakeSemaphore = nullptr;
		mint mp_SemaphoreMaximum = 0;
		mint mp_nWorkers = 0;
		NContainer::TCVector<NPtr::TCUniquePointer<CWorker, NMem::CAllocator_NonTrackedHeap>, NMem::CAllocator_NonTrackedHeap> mp_Workers;
		NThread::TMutual mp_ConcurrentActorLock;
		TCActor<CConcurrentActor> mp_ConcurrentActor;
		NThread::TMutual mp_SerialActorLock;
		TCActor<CSerialActor> mp_SerialActor;
		NThread::TCThreadLocal<CActor *> mp_CurrentActor;
		CNotificationList mp_Notifications;
	};

	// Hands the pool's create, shut-down and delete operations to the framework run-time object (fg_GetThreadPool
	// does it on first use).
	void fg_InstallThreadPoolHooks() noexcept;

	// The module's thread pool: the run-time object's, created on first use. A program without a run-time object
	// (one that never started the framework) gets a pool that lives until the process ends.
	CThreadPool &fg_GetThreadPool();

	// Creates an actor of type t_CActor on the module's pool; the concurrent kind when it derives from CConcurrentActor.
	template <typename t_CActor, typename... tp_CArgs>
	TCActor<t_CActor> fg_ConstructActor(tp_CArgs &&...p_Args)
	{
		return fg_ConstructActorOn<t_CActor>(&fg_GetThreadPool(), false, std::forward<tp_CArgs>(p_Args)...);
	}
}

namespace NDvk
{
	template <> struct TCTypeName<NConcurrency::CThreadPool> : TCTypeNameDef<"class NDvk::NConcurrency::CThreadPool"> {};
}
