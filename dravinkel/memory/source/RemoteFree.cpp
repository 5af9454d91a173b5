// Cross-thread frees: a block freed by a thread that does not hold its owner heap is pushed on that heap's lock-free
// queue and freed locally by the heap's next holder, oldest first. The queue is taken whole by one exchange, so no
// entry is ever popped alone and the stack has no ABA hazard.
#include "dravinkel/memory/source/MemoryManager.h"
#include "dravinkel/memory/source/MemoryNode.h"
#include "dravinkel/memory/source/Region.h"

#include <immintrin.h>

namespace NDvk::NMem
{
	void CThreadHeap::f_PushRemote(void *_pEntry, umint _Tag) noexcept
	{
		umint Old = mp_RemoteFrees.load(std::memory_order_relaxed);
		for (;;)
		{
			*static_cast<umint *>(_pEntry) = Old;
			if (mp_RemoteFrees.compare_exchange_weak(Old, umint(_pEntry) | _Tag, std::memory_order_release, std::memory_order_relaxed))
				break;
			_mm_pause();
		}
		CMemoryNode *pNode = m_pNode;
		if (!(pNode->m_Requests.load(std::memory_order_relaxed) & CMemoryNode::mc_RequestDrain))
			pNode->f_Request(CMemoryNode::mc_RequestDrain);
	}

	bool CThreadHeap::fp_DrainRemoteFrees()
	{
		umint Head = mp_RemoteFrees.exchange(0, std::memory_order_acquire);
		if (!Head)
			return false;
		// Reverse the chain so the entries are freed in the order they were pushed.
		umint Reversed = 0;
		while (Head)
		{
			umint *pEntry = reinterpret_cast<umint *>(Head & ~umint(3));
			umint Next = *pEntry;
			*pEntry = Reversed;
			Reversed = Head;
			Head = Next;
		}
		while (Reversed)
		{
			umint *pEntry = reinterpret_cast<umint *>(Reversed & ~umint(3));
			umint Tag = Reversed & 3;
			Reversed = *pEntry;
			if (Tag == 0)
				f_FreeLocal(pEntry, fg_RegionOf(pEntry));
			else
			{
				void *pBlock = reinterpret_cast<void *>(pEntry[1]);
				f_FreeLocal(pBlock, fg_RegionOf(pBlock));
				m_pManager->f_Free(pEntry); // the carrier belongs to the heap of the thread that freed the block
			}
		}
		return true;
	}
}
