#pragma once
// Linkable events. CEventAutoResetAggregate is an auto-reset event (a semaphore with maximum count 1) that can be
// linked to other events: every signal of a source also signals each of its targets, transitively. A thread
// sleeps on its own event while several sources wake it through links. All links of the process live in one
// registry under one lock, a leaf lock that also serialises every signal's spread.
// CEventAggregate is the manual-reset kind (no links).
#include "dravinkel/container/source/AVLTree.h"
#include "dravinkel/container/source/LinkedList.h"
#include "dravinkel/core/source/Config.h"

#include <cstdint>

namespace NDvk::NThread
{
	class CEventAutoResetAggregate;

	namespace NPrivate
	{
		// One link: signals of the source reach the target. On both events' lists or on neither.
		struct CEventLinkNode
		{
			CEventAutoResetAggregate *m_pTarget = nullptr;
			CEventAutoResetAggregate *m_pSource = nullptr;
			NContainer::TCLinkedList<>::CLink m_IncomingLink; // in the target's incoming list
			NContainer::TCLinkedList<>::CLink m_OutgoingLink; // in the source's outgoing list
		};

		using CEventIncomingList = NContainer::TCLinkedList<CEventLinkNode, &CEventLinkNode::m_IncomingLink>;
		using CEventOutgoingList = NContainer::TCLinkedList<CEventLinkNode, &CEventLinkNode::m_OutgoingLink>;

		// Statistics of the process's link registry, for tests: nodes in use and pages allocated.
		struct CEventLinkStats
		{
			mint m_nNodesInUse;
			mint m_nPages;
		};
		CEventLinkStats fg_GetEventLinkStats();
		// At a library's framework shut-down: frees the kept empty page and closes the link lock's semaphore, which
		// would otherwise stay with the host after the unload. Links still in use stay valid.
		void fg_ReleaseEventLinks() noexcept;
	}

	class CEventAutoResetAggregate
	{
	public:
		// Releases this event's semaphore and that of every event reachable over links by _Count (a release
		// beyond the maximum is lost: an event is signalled or not). Cycles end where they close. The first slot
		// of the virtual table.
		virtual void f_Signal(mint _Count = 1);

		// Creates the semaphore (initial count 0, maximum 1); throws CExceptionSystemImplementation when the system
		// cannot create it.
		CEventAutoResetAggregate();
		// Removes every link this event takes part in, then closes the semaphore.
		virtual ~CEventAutoResetAggregate();
		CEventAutoResetAggregate(CEventAutoResetAggregate const &) = delete;
		CEventAutoResetAggregate &operator=(CEventAutoResetAggregate const &) = delete;

		// Signals of _Source also signal _Target from now on; linking the same pair again adds another link.
		static void f_Link(CEventAutoResetAggregate &_Source, CEventAutoResetAggregate &_Target);

		// Waits for a signal and consumes it: true when signalled, false when _Milliseconds passed first.
		bool f_Wait(std::uint32_t _Milliseconds = 0xFFFFFFFF);

		// Removes every link whose source / target is this event.
		void fp_UnlinkOutgoing();
		void fp_UnlinkIncoming();
		// Empties both list heads without touching the registry (the last step of destruction).
		void fp_ResetLinks();

		// The semaphore: waiting on it waits for the event and consumes the signal.
		void *m_hSemaphore = nullptr;

	private:
		friend struct CEventLinkRegistry;

		NPrivate::CEventOutgoingList mp_Outgoing;
		NPrivate::CEventIncomingList mp_Incoming;
	};

	// Manual-reset event, initially not signalled.
	class CEventAggregate
	{
	public:
		// Throws CExceptionSystemImplementation when the system cannot create the event.
		CEventAggregate();
		~CEventAggregate();
		CEventAggregate(CEventAggregate const &) = delete;
		CEventAggregate &operator=(CEventAggregate const &) = delete;

		void f_Signal();
		void f_Reset();
		// True when signalled, false when _Milliseconds passed first; the event stays signalled.
		bool f_Wait(std::uint32_t _Milliseconds = 0xFFFFFFFF);

		void *m_hEvent = nullptr;
	};
}
