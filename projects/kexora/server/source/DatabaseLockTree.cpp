// The lock tree's nodes: children looked up under a shared lock, the reader and pending-writer counts under the
// counter lock, and the writers-done event.
#include "projects/kexora/server/source/DatabaseStore.h"

using namespace NDvk;

using CNode = CKXS_Database_VirtualFSManager_LockTreeNode;

CNode &CNode::f_GetChild(char const *_pName)
{
	{
		NThread::TCMovableScopeLockRead<> Lock(m_ChildrenLock);
		if (auto *ppChild = m_Children.f_FindEqual(_pName))
			return **ppChild;
	}
	NThread::TCMovableScopeLock<> Lock(m_ChildrenLock);
	NStr::CStr Name(_pName);
	auto &pChild = m_Children[Name];
	if (!pChild)
		pChild = NPtr::fg_MakeUnique<CNode>();
	return *pChild;
}

void CNode::f_AddReaderAndWaitForWriters()
{
	NThread::TCScopeLock<> Lock(m_CounterLock);
	++m_nReaders;
	while (m_nPendingWriters != 0)
	{
		// Counted as waiting, the reader makes the last writer signal the event; the event was reset when the
		// first writer came (or has been signalled since, and the wait returns at once).
		++mp_nWaitingReaders;
		m_CounterLock.f_Unlock();
		m_WritersDone.f_Wait();
		m_CounterLock.f_Lock();
		--mp_nWaitingReaders;
	}
}

void CNode::f_RemoveReader() noexcept
{
	NThread::TCScopeLock<> Lock(m_CounterLock);
	--m_nReaders;
}

bool CNode::f_AddPendingWriter() noexcept
{
	NThread::TCScopeLock<> Lock(m_CounterLock);
	if (++m_nPendingWriters == 1 && mp_bWritersDoneSignalled)
	{
		m_WritersDone.f_Reset();
		mp_bWritersDoneSignalled = false;
	}
	return m_nReaders != 0;
}

void CNode::f_RemovePendingWriter() noexcept
{
	NThread::TCScopeLock<> Lock(m_CounterLock);
	if (--m_nPendingWriters == 0 && mp_nWaitingReaders != 0 && !mp_bWritersDoneSignalled)
	{
		m_WritersDone.f_Signal();
		mp_bWritersDoneSignalled = true;
	}
}

bool CNode::f_IsIdle()
{
	{
		NThread::TCScopeLock<> Lock(m_CounterLock);
		if (m_nReaders != 0 || m_nPendingWriters != 0 || mp_nWaitingReaders != 0)
			return false;
	}
	if (!m_MainLock.f_TryLock())
		return false;
	m_MainLock.f_Unlock();
	NThread::TCMovableScopeLockRead<> Lock(m_ChildrenLock);
	for (auto &Child : m_Children)
	{
		if (!Child.m_Value->f_IsIdle())
			return false;
	}
	return true;
}

std::int64_t CNode::f_GetWaitingReaders()
{
	NThread::TCScopeLock<> Lock(m_CounterLock);
	return mp_nWaitingReaders;
}
