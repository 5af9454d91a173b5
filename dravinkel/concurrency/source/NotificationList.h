#pragma once
// A queue of notifications with an event that is signalled whenever one is queued, so a waiting thread can wake and
// take them. Entries live on the tracked heap; the list frees whatever is still queued when it is destroyed.
#include "dravinkel/concurrency/source/HeapObject.h"
#include "dravinkel/container/source/LinkedList.h"
#include "dravinkel/function/source/Function.h"
#include "dravinkel/thread/source/Mutual.h"

namespace NDvk::NConcurrency
{
	class CNotificationList
	{
	public:
		using FNotification = NFunction::TCFunction<void()>;

		// Creates the auto-reset event; throws CExceptionSystemImplementation when the system cannot.
		CNotificationList();
		// Frees every queued entry without running it, leaves the list empty and closes the event handle.
		~CNotificationList();
		CNotificationList(CNotificationList const &) = delete;
		CNotificationList &operator=(CNotificationList const &) = delete;

		// Queues the notification at the tail and signals the event.
		void f_Push(FNotification &&_fNotification);
		// Takes the head notification into o_fNotification; false when the list is empty.
		bool f_Pop(FNotification &o_fNotification);
		// Runs and frees every queued notification in order; returns how many ran.
		mint f_RunAll();
		bool f_IsEmpty();
		// The event handle to wait on (signalled by f_Push).
		void *f_GetEvent() const noexcept
		{
			return mp_hEvent;
		}

	private:
		struct CEntry : public CTrackedHeapObject
		{
			explicit CEntry(FNotification &&_fNotification) noexcept : m_fNotification(std::move(_fNotification))
			{
			}
			NContainer::TCLinkedList<>::CLink m_Link;
			FNotification m_fNotification;
		};
		using CList = NContainer::TCLinkedList<CEntry, &CEntry::m_Link>;

		NThread::TMutual mp_Lock;
		CList mp_Entries;
		void *mp_hEvent = nullptr;
	};
}
