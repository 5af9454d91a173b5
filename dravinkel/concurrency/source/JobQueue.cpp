/*
 * Implements the job queue. Each node is allocated before the lock is taken, and each pop unlinks
 * the head under the lock, so callers run and delete jobs outside it.
 */
#include "dravinkel/concurrency/source/JobQueue.h"

namespace NDvk::NConcurrency
{
	using NThread::TCScopeLock;
	using NThread::TMutual;

	CJobQueue::~CJobQueue()
	{
		f_DiscardAll();
	}

	void CJobQueue::f_Push(FJob &&_fJob)
	{
		CActorCallLink *pNode = new CActorCallLink(std::move(_fJob));
		TCScopeLock<TMutual> Lock(mp_Lock);
		mp_Jobs.f_InsertLast(*pNode);
	}

	CActorCallLink *CJobQueue::f_Pop() noexcept
	{
		TCScopeLock<TMutual> Lock(mp_Lock);
		CActorCallLink *pNode = mp_Jobs.f_GetFirst();
		if (pNode)
			pNode->m_Link.f_Unlink();
		return pNode;
	}

	bool CJobQueue::f_IsEmpty() noexcept
	{
		TCScopeLock<TMutual> Lock(mp_Lock);
		return mp_Jobs.f_IsEmpty();
	}

	void CJobQueue::f_DiscardAll() noexcept
	{
		// Pops one node at a time, so each job's destructor runs without the lock held.
		while (CActorCallLink *pNode = f_Pop())
			delete pNode;
	}
}
