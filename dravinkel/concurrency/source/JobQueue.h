#pragma once
// First-in-first-out queue of jobs (function objects) shared between threads. The lock is held only for a push or a
// pop, never while a job runs or is destroyed: destroying a job runs the destructors of what it captured, and those
// may post to other queues.
#include "dravinkel/concurrency/source/HeapObject.h"
#include "dravinkel/container/source/LinkedList.h"
#include "dravinkel/function/source/Function.h"
#include "dravinkel/thread/source/Mutual.h"

#include <utility>

namespace NDvk::NConcurrency
{
	using FJob = NFunction::TCFunction<void()>;

	// One queued job on the tracked heap; destroying it destroys the job.
	class CActorCallLink : public CTrackedHeapObject
	{
	public:
		explicit CActorCallLink(FJob &&_fJob) noexcept : m_fJob(std::move(_fJob))
		{
		}

		NContainer::TCLinkedList<>::CLink m_Link;
		FJob m_fJob;
	};

	class CJobQueue
	{
	public:
		CJobQueue() = default;
		// Destroys every job still queued without running it.
		~CJobQueue();
		CJobQueue(CJobQueue const &) = delete;
		CJobQueue &operator=(CJobQueue const &) = delete;

		// Appends a job. Only the node allocation can throw; the job is then left with the caller.
		void f_Push(FJob &&_fJob);
		// Takes the head node out; null when the queue is empty. The caller destroys the node.
		CActorCallLink *f_Pop() noexcept;
		bool f_IsEmpty() noexcept;
		// Destroys every queued job without running it; jobs pushed meanwhile go too.
		void f_DiscardAll() noexcept;

	private:
		using CList = NContainer::TCLinkedList<CActorCallLink, &CActorCallLink::m_Link>;

		NThread::TMutual mp_Lock;
		CList mp_Jobs;
	};
}
