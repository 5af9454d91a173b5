#pragma once
// Actors: objects whose member functions are called through jobs that the thread pool's workers run in the actor's
// context. A serialised actor runs one job at a time, in posting order; a concurrent actor runs its jobs on every
// worker that drains it. An actor lives in a holder that carries its queues, its locks and its counts; counted
// references (TCActor) keep the holder. Dropping the last reference begins a destruction that runs in the actor's
// own context after the jobs already posted; the holder's memory goes by a job of the pool's concurrent actor, so the
// thread that dropped the reference never runs a destructor.
//
// Counts: the reference count holds the counted references minus one, and the holder's own implicit reference counts
// as one of them until the destruction finishes; the memory count holds the holds on the holder's memory minus one.
#include "dravinkel/concurrency/source/Continuation.h"
#include "dravinkel/concurrency/source/HeapObject.h"
#include "dravinkel/concurrency/source/JobQueue.h"
#include "dravinkel/container/source/LinkedList.h"
#include "dravinkel/thread/source/Mutual.h"

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace NDvk::NConcurrency
{
	class CThreadPool;
	class CActorHolder;

	// The base of every actor object (tracked heap).
	class CActor : public CTrackedHeapObject
	{
	public:
		CActor() = default;
		CActor(CActor const &) = delete;
		CActor &operator=(CActor const &) = delete;

		// Called once, in the creating thread, after the actor is registered.
		virtual void f_Construct()
		{
		}
		// The graceful end (fg_DestroyActor): the actor is destroyed once the returned continuation has a result.
		// The base is finished at once.
		virtual TCContinuation<void> f_Destroy();
		virtual ~CActor() = default;

		CActorHolder *m_pHolder = nullptr;
		CThreadPool *m_pThreadPool = nullptr;
	};

	// An actor whose jobs run concurrently; posted to it, f_Dispatch runs any function on a pool worker.
	class CConcurrentActor : public CActor
	{
	public:
		// Calls the function at once.
		void f_Dispatch(FJob &&_fFunction)
		{
			_fFunction();
		}
	};

	class CActorHolder : public CTrackedHeapObject
	{
	public:
		static constexpr mint mc_State_Alive = 0;
		static constexpr mint mc_State_DestructionBegun = 1;
		static constexpr mint mc_State_Destroyed = 2;

		CActorHolder(CThreadPool *_pThreadPool, bool _bDeleteInPlace) noexcept
			: m_pThreadPool(_pThreadPool), m_bDeleteInPlace(_bDeleteInPlace)
		{
		}
		CActorHolder(CActorHolder const &) = delete;
		CActorHolder &operator=(CActorHolder const &) = delete;

		// Queues the job and posts a drain of the queue to the pool.
		virtual void f_DispatchSerial(FJob &&_fJob);
		virtual void f_DispatchConcurrent(FJob &&_fJob);
		// Pops one job and runs it (_bRun) or destroys it unrun; false when the queue was empty.
		virtual bool fp_RunOneSerial(bool _bRun);
		virtual bool fp_RunOneConcurrent(bool _bRun);
		virtual bool f_IsSerialQueueEmpty();
		// Calls the actor's construction hook.
		virtual void fp_ConstructActor();
		virtual bool f_IsConcurrent() const noexcept = 0;
		// Destroys both queues unrun (pending calls report the deleted actor), leaves the pool's actor list and
		// destroys the actor if it is still present.
		virtual ~CActorHolder();

		// Posts a job to the queue that the kind of this holder takes calls on.
		void f_Dispatch(FJob &&_fJob)
		{
			if (f_IsConcurrent())
				f_DispatchConcurrent(std::move(_fJob));
			else
				f_DispatchSerial(std::move(_fJob));
		}

		void f_AddReference() noexcept
		{
			m_RefCount.fetch_add(1, std::memory_order_relaxed);
		}
		// Releases one reference and returns the count before. The last counted reference begins the destruction;
		// the release of the implicit reference as well deletes the holder.
		mint f_Release();
		// Compare-and-swap of the state from alive to destruction begun; begins the destruction when it succeeds.
		bool f_TryBeginDestruction();

		// Another hold on the holder's memory (not on the actor): the memory stays until every hold is given up.
		void f_AddMemoryHold() noexcept
		{
			m_MemoryCount.fetch_add(1, std::memory_order_relaxed);
		}
		// Gives up one hold; the last frees the memory (the holder's destructor has run by then).
		static void fs_ReleaseMemoryHold(CActorHolder *_pHolder) noexcept;

		// The actor, null once destroyed.
		CActor *f_GetActor() const noexcept
		{
			return m_pActor.load(std::memory_order_acquire);
		}

		// The drain jobs that the pool runs.
		void fp_DrainSerial();
		void fp_DrainConcurrent();

		std::atomic<mint> m_RefCount{0};
		std::atomic<mint> m_MemoryCount{0};
		NContainer::TCLinkedList<>::CLink m_RegistryLink;
		CThreadPool *m_pThreadPool;
		std::uint8_t m_bDeleteInPlace;
		std::atomic<CActor *> m_pActor{nullptr};
		NThread::TMutual m_SerialLock;
		NThread::TMutualManyRead m_ConcurrentLock;
		std::atomic<mint> m_State{mc_State_Alive};
		CJobQueue m_SerialQueue;
		CJobQueue m_ConcurrentQueue;

	private:
		void fp_PostDrain(bool _bConcurrent);
		void fp_RepostAfterFailure(bool _bConcurrent) noexcept;
		void fp_BeginDestruction();
		void fp_FinishDestruction() noexcept;
		void fp_Delete();
		static void fsp_DestructAndFree(CActorHolder *_pHolder) noexcept;
	};

	class CActorHolderSerial final : public CActorHolder
	{
	public:
		using CActorHolder::CActorHolder;
		bool f_IsConcurrent() const noexcept override
		{
			return false;
		}
	};

	class CActorHolderConcurrent final : public CActorHolder
	{
	public:
		using CActorHolder::CActorHolder;
		bool f_IsConcurrent() const noexcept override
		{
			return true;
		}
	};

	// A counted reference to an actor's holder; a null reference is allowed and releasing it does nothing.
	template <typename t_CActor = CActor>
	class TCActor
	{
		template <typename t_COther>
		friend class TCActor;

	public:
		TCActor() noexcept = default;
		TCActor(std::nullptr_t) noexcept
		{
		}
		TCActor(TCActor const &_Other) noexcept : mp_pHolder(_Other.mp_pHolder)
		{
			if (mp_pHolder)
				mp_pHolder->f_AddReference();
		}
		TCActor(TCActor &&_Other) noexcept : mp_pHolder(std::exchange(_Other.mp_pHolder, nullptr))
		{
		}
		template <typename t_COther>
			requires(std::is_base_of_v<t_CActor, t_COther> && !std::is_same_v<t_CActor, t_COther>)
		TCActor(TCActor<t_COther> const &_Other) noexcept : mp_pHolder(_Other.mp_pHolder)
		{
			if (mp_pHolder)
				mp_pHolder->f_AddReference();
		}
		template <typename t_COther>
			requires(std::is_base_of_v<t_CActor, t_COther> && !std::is_same_v<t_CActor, t_COther>)
		TCActor(TCActor<t_COther> &&_Other) noexcept : mp_pHolder(std::exchange(_Other.mp_pHolder, nullptr))
		{
		}
		~TCActor()
		{
			f_Clear();
		}
		TCActor &operator=(TCActor const &_Other)
		{
			TCActor Copy(_Other);
			std::swap(mp_pHolder, Copy.mp_pHolder);
			return *this;
		}
		TCActor &operator=(TCActor &&_Other)
		{
			if (this != &_Other)
			{
				f_Clear();
				mp_pHolder = std::exchange(_Other.mp_pHolder, nullptr);
			}
			return *this;
		}

		// Takes over a reference that the caller already counted.
		static TCActor fs_Adopt(CActorHolder *_pHolder) noexcept
		{
			TCActor Actor;
			Actor.mp_pHolder = _pHolder;
			return Actor;
		}
		// A new counted reference to the holder.
		static TCActor fs_Reference(CActorHolder *_pHolder) noexcept
		{
			if (_pHolder)
				_pHolder->f_AddReference();
			return fs_Adopt(_pHolder);
		}

		// Releases the reference (fg_ReleaseActorReference) and leaves this one null.
		void f_Clear()
		{
			if (CActorHolder *pHolder = std::exchange(mp_pHolder, nullptr))
				pHolder->f_Release();
		}
		// Gives the reference up to the caller without releasing it.
		CActorHolder *f_Detach() noexcept
		{
			return std::exchange(mp_pHolder, nullptr);
		}

		CActorHolder *f_GetHolder() const noexcept
		{
			return mp_pHolder;
		}
		// The actor object; null for a null reference or a destroyed actor. Only the actor's own jobs may touch it.
		t_CActor *f_GetActor() const noexcept
		{
			return mp_pHolder ? static_cast<t_CActor *>(mp_pHolder->f_GetActor()) : nullptr;
		}
		explicit operator bool() const noexcept
		{
			return mp_pHolder != nullptr;
		}
		bool operator==(TCActor const &_Other) const noexcept
		{
			return mp_pHolder == _Other.mp_pHolder;
		}

	private:
		CActorHolder *mp_pHolder = nullptr;
	};

	// Releases one counted reference and nulls it; a null reference is ignored.
	template <typename t_CActor>
	void fg_ReleaseActorReference(TCActor<t_CActor> &_Actor)
	{
		_Actor.f_Clear();
	}

	// The pool's concurrent actor, with one more reference; creates the pool and the actor on first use.
	TCActor<CConcurrentActor> fg_ConcurrentActor();

	// Destroys the actor through its destroy hook: once the continuation that f_Destroy returns has its result (read on
	// the concurrent actor, where a stored exception is thrown again), the actor's destruction begins.
	void fg_DestroyActor(CActorHolder *_pHolder);
	template <typename t_CActor>
	void fg_DestroyActor(TCActor<t_CActor> const &_Actor)
	{
		fg_DestroyActor(_Actor.f_GetHolder());
	}

	namespace NPrivate
	{
		// Creates the actor object's holder on the pool, registers it and constructs the actor; returns the creator's
		// reference.
		CActorHolder *fg_CreateActorHolder(CThreadPool *_pThreadPool, CActor *_pActor, bool _bConcurrent, bool _bDeleteInPlace);
	}

	// Creates an actor of type t_CActor on the pool (concurrent kind when it derives from CConcurrentActor).
	template <typename t_CActor, typename... tp_CArgs>
	TCActor<t_CActor> fg_ConstructActorOn(CThreadPool *_pThreadPool, bool _bDeleteInPlace, tp_CArgs &&...p_Args)
	{
		t_CActor *pActor = new t_CActor(std::forward<tp_CArgs>(p_Args)...);
		return TCActor<t_CActor>::fs_Adopt(NPrivate::fg_CreateActorHolder(
			_pThreadPool, pActor, std::is_base_of_v<CConcurrentActor, t_CActor>, _bDeleteInPlace));
	}
}

namespace NDvk
{
	template <> struct TCTypeName<NConcurrency::CActor> : TCTypeNameDef<"class NDvk::NConcurrency::CActor"> {};
	template <> struct TCTypeName<NConcurrency::CConcurrentActor> : TCTypeNameDef<"class NDvk::NConcurrency::CConcurrentActor"> {};
	template <typename t_CActor>
	struct TCTypeName<NConcurrency::TCActor<t_CActor>> : TCTemplateTypeName<"class NDvk::NConcurrency::TCActor", t_CActor>
	{
	};
}
