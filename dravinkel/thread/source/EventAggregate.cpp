#include "dravinkel/thread/source/EventAggregate.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/WindowsError.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/thread/source/Mutual.h"

#include <windows.h>

#include <new>

namespace NDvk::NThread
{
	namespace
	{
		using NPrivate::CEventLinkNode;

		constexpr mint mc_SlotsPerPage = 128;

		struct CLinkPage;

		// A node slot is preceded by its page, so a returned node finds its page without a search.
		struct CLinkSlot
		{
			CLinkPage *m_pPage;
			// The node while the slot is in use, the next free slot while it is free.
			alignas(CEventLinkNode) unsigned char m_Storage[sizeof(CEventLinkNode)];

			CLinkSlot *&f_NextFree() { return *reinterpret_cast<CLinkSlot **>(m_Storage); }
			CEventLinkNode *f_Node() { return reinterpret_cast<CEventLinkNode *>(m_Storage); }
		};

		struct CLinkPage
		{
			NContainer::TCLinkedList<>::CLink m_PageLink; // in one of the registry's three page lists
			CLinkSlot *m_pFirstFree = nullptr;
			mint m_nUsed = 0;
			CLinkSlot m_Slots[mc_SlotsPerPage];
		};

		using CPageList = NContainer::TCLinkedList<CLinkPage, &CLinkPage::m_PageLink>;

		// A visited event on the current path of a spread; the nodes live in the frames of the recursion.
		struct CVisitedNode
		{
			NContainer::CAVLLink m_Link;
			umint m_Key;
		};
		struct CLessKey
		{
			bool operator()(umint _Left, umint _Right) const { return _Left < _Right; }
		};
		using CVisitedSet = NContainer::TCAVLTree<NContainer::TCAVLTreeMemberTraits<CVisitedNode, &CVisitedNode::m_Link, &CVisitedNode::m_Key, CLessKey>>;
	}

	struct CEventLinkRegistry
	{
		TMutual m_Lock;
		CPageList m_FullPages;
		CPageList m_FreePages;
		CPageList m_EmptyPages; // at most one kept page
		mint m_nNodesInUse = 0;
		mint m_nPages = 0;

		// Signals an event and, depth first, everything reachable from it; the link lock is held.
		static void fs_SignalLinked(CEventAutoResetAggregate *_pEvent, mint _Count, CVisitedSet &_Visited);

		// Removes every node of one of an event's two lists (t_COwnList) from the other event's list as well
		// (t_COtherList, through t_pOtherLink) and returns it to the pool.
		template <typename t_COwnList, typename t_COtherList, NContainer::TCLinkedList<>::CLink CEventLinkNode::*t_pOtherLink>
		void f_UnlinkAll(t_COwnList &_List)
		{
			TCScopeLock<TMutual> Lock(m_Lock);
			while (CEventLinkNode *pNode = _List.f_GetFirst())
			{
				t_COwnList::f_Unlink(*pNode);
				if ((pNode->*t_pOtherLink).f_IsLinked())
					t_COtherList::f_Unlink(*pNode);
				f_ReturnNode(pNode);
			}
		}

		// Lock held.
		CEventLinkNode *f_TakeNode()
		{
			CLinkPage *pPage = m_FreePages.f_GetFirst();
			if (!pPage)
				pPage = m_EmptyPages.f_GetFirst();
			if (!pPage)
				pPage = fp_NewPage();
			CLinkSlot *pSlot = pPage->m_pFirstFree;
			pPage->m_pFirstFree = pSlot->f_NextFree();
			++pPage->m_nUsed;
			if (!pPage->m_pFirstFree)
				m_FullPages.f_InsertLast(*pPage);
			else if (pPage->m_nUsed == 1)
				m_FreePages.f_InsertLast(*pPage);
			++m_nNodesInUse;
			return ::new (pSlot->m_Storage) CEventLinkNode();
		}

		// Lock held; the node is on no list.
		void f_ReturnNode(CEventLinkNode *_pNode)
		{
			auto *pSlot = reinterpret_cast<CLinkSlot *>(reinterpret_cast<char *>(_pNode) - offsetof(CLinkSlot, m_Storage));
			CLinkPage *pPage = pSlot->m_pPage;
			_pNode->~CEventLinkNode();
			bool bWasFull = !pPage->m_pFirstFree;
			pSlot->f_NextFree() = pPage->m_pFirstFree;
			pPage->m_pFirstFree = pSlot;
			--pPage->m_nUsed;
			--m_nNodesInUse;
			if (pPage->m_nUsed == 0)
			{
				if (!m_EmptyPages.f_IsEmpty())
				{
					CPageList::f_Unlink(*pPage);
					fp_FreePage(pPage);
					return;
				}
				m_EmptyPages.f_InsertLast(*pPage);
			}
			else if (bWasFull)
				m_FreePages.f_InsertLast(*pPage);
		}

		CLinkPage *fp_NewPage()
		{
			umint Size = sizeof(CLinkPage);
			auto *pPage = ::new (NMem::fg_AllocNonTracked(Size)) CLinkPage();
			for (mint i = mc_SlotsPerPage - 1; i >= 0; --i)
			{
				pPage->m_Slots[i].m_pPage = pPage;
				pPage->m_Slots[i].f_NextFree() = pPage->m_pFirstFree;
				pPage->m_pFirstFree = &pPage->m_Slots[i];
			}
			++m_nPages;
			return pPage;
		}

		void fp_FreePage(CLinkPage *_pPage)
		{
			_pPage->~CLinkPage();
			NMem::fg_FreeNonTracked(_pPage);
			--m_nPages;
		}
	};

	namespace
	{
		// A process static for the life of the process: never destroyed, so events in other statics can still
		// unlink at exit.
		CEventLinkRegistry &fg_Registry()
		{
			alignas(CEventLinkRegistry) static unsigned char s_Storage[sizeof(CEventLinkRegistry)];
			static CEventLinkRegistry *s_pRegistry = ::new (s_Storage) CEventLinkRegistry();
			return *s_pRegistry;
		}

	}

	NPrivate::CEventLinkStats NPrivate::fg_GetEventLinkStats()
	{
		CEventLinkRegistry &Registry = fg_Registry();
		TCScopeLock<TMutual> Lock(Registry.m_Lock);
		return {Registry.m_nNodesInUse, Registry.m_nPages};
	}

	void NPrivate::fg_ReleaseEventLinks() noexcept
	{
		CEventLinkRegistry &Registry = fg_Registry();
		{
			TCScopeLock<TMutual> Lock(Registry.m_Lock);
			while (CLinkPage *pPage = Registry.m_EmptyPages.f_GetFirst())
			{
				Registry.m_EmptyPages.f_Unlink(*pPage);
				Registry.fp_FreePage(pPage);
			}
		}
		Registry.m_Lock.f_CloseSemaphore();
	}

	CEventAutoResetAggregate::CEventAutoResetAggregate()
	{
		fg_Registry(); // exists before the first event, so it outlives every static event
		m_hSemaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr);
		if (!m_hSemaphore)
		{
			DWORD Error = GetLastError();
			DvkThrow(NException::CExceptionSystemImplementation,
				NStr::fg_Format("Windows returned an error from CreateSemaphoreW: {}", NSys::fg_GetWindowsErrorText(Error)));
		}
	}

	CEventAutoResetAggregate::~CEventAutoResetAggregate()
	{
		fp_UnlinkOutgoing();
		fp_UnlinkIncoming();
		if (m_hSemaphore)
		{
			CloseHandle(m_hSemaphore);
			m_hSemaphore = nullptr;
		}
		fp_ResetLinks();
	}

	void CEventAutoResetAggregate::f_Link(CEventAutoResetAggregate &_Source, CEventAutoResetAggregate &_Target)
	{
		CEventLinkRegistry &Registry = fg_Registry();
		TCScopeLock<TMutual> Lock(Registry.m_Lock);
		CEventLinkNode *pNode = Registry.f_TakeNode();
		pNode->m_pTarget = &_Target;
		pNode->m_pSource = &_Source;
		_Source.mp_Outgoing.f_InsertLast(*pNode);
		_Target.mp_Incoming.f_InsertLast(*pNode);
	}

	void CEventLinkRegistry::fs_SignalLinked(CEventAutoResetAggregate *_pEvent, mint _Count, CVisitedSet &_Visited)
	{
		if (_Visited.f_FindEqual(umint(_pEvent)))
			return; // the path closes a cycle here
		// A release beyond the maximum count fails: that signal is lost, as intended.
		ReleaseSemaphore(_pEvent->m_hSemaphore, LONG(_Count), nullptr);
		auto const &Outgoing = _pEvent->mp_Outgoing;
		if (Outgoing.f_IsEmpty())
			return;
		// Only the events of the current path are in the set: an event reached over two paths is reached twice.
		CVisitedNode Visited;
		Visited.m_Key = umint(_pEvent);
		_Visited.f_Insert(Visited);
		for (CEventLinkNode *pNode = Outgoing.f_GetFirst(); pNode; pNode = Outgoing.f_GetNext(*pNode))
			fs_SignalLinked(pNode->m_pTarget, _Count, _Visited);
		_Visited.f_Remove(Visited);
	}

	void CEventAutoResetAggregate::f_Signal(mint _Count)
	{
		CEventLinkRegistry &Registry = fg_Registry();
		TCScopeLock<TMutual> Lock(Registry.m_Lock);
		CVisitedSet Visited;
		CEventLinkRegistry::fs_SignalLinked(this, _Count, Visited);
	}

	bool CEventAutoResetAggregate::f_Wait(std::uint32_t _Milliseconds)
	{
		return WaitForSingleObject(m_hSemaphore, _Milliseconds) == WAIT_OBJECT_0;
	}

	void CEventAutoResetAggregate::fp_UnlinkOutgoing()
	{
		fg_Registry().f_UnlinkAll<NPrivate::CEventOutgoingList, NPrivate::CEventIncomingList, &CEventLinkNode::m_IncomingLink>(mp_Outgoing);
	}

	void CEventAutoResetAggregate::fp_UnlinkIncoming()
	{
		fg_Registry().f_UnlinkAll<NPrivate::CEventIncomingList, NPrivate::CEventOutgoingList, &CEventLinkNode::m_OutgoingLink>(mp_Incoming);
	}

	void CEventAutoResetAggregate::fp_ResetLinks()
	{
		mp_Outgoing.f_Clear();
		mp_Incoming.f_Clear();
	}

	CEventAggregate::CEventAggregate()
	{
		m_hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
		if (!m_hEvent)
		{
			DWORD Error = GetLastError();
			DvkThrow(NException::CExceptionSystemImplementation,
				NStr::fg_Format("Windows returned an error from CreateEventW: {}", NSys::fg_GetWindowsErrorText(Error)));
		}
	}

	CEventAggregate::~CEventAggregate()
	{
		if (m_hEvent)
		{
			CloseHandle(m_hEvent);
			m_hEvent = nullptr;
		}
	}

	void CEventAggregate::f_Signal()
	{
		SetEvent(m_hEvent);
	}

	void CEventAggregate::f_Reset()
	{
		ResetEvent(m_hEvent);
	}

	bool CEventAggregate::f_Wait(std::uint32_t _Milliseconds)
	{
		return WaitForSingleObject(m_hEvent, _Milliseconds) == WAIT_OBJECT_0;
	}
}
