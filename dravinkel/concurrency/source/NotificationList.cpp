/*
 * Implements the notification list on a Windows auto-reset event. Pushes append under the lock and
 * signal after releasing it. Pops unlink under the lock and move out or free the entry outside it.
 * The destructor drains the list the same way before it closes the handle.
 */
#include "dravinkel/concurrency/source/NotificationList.h"

#include "dravinkel/core/source/Exception.h"

#include <windows.h>

namespace NDvk::NConcurrency
{
	using NThread::TCScopeLock;
	using NThread::TMutual;

	CNotificationList::CNotificationList()
	{
		// Auto-reset and initially unsignalled: each signal wakes one waiter and then clears
		// itself, so a woken thread takes every queued notification with f_RunAll.
		mp_hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
		if (!mp_hEvent)
			DvkThrow(NException::CExceptionSystemImplementation, "CNotificationList: Failed to create the notification event");
	}

	CNotificationList::~CNotificationList()
	{
		// Entries are taken out under the lock and freed outside it: destroying one may queue elsewhere.
		for (;;)
		{
			CEntry *pEntry;
			{
				TCScopeLock<TMutual> Lock(mp_Lock);
				pEntry = mp_Entries.f_GetFirst();
				if (!pEntry)
					break;
				pEntry->m_Link.f_Unlink();
			}
			delete pEntry;
		}
		if (mp_hEvent)
			CloseHandle(mp_hEvent);
		mp_hEvent = nullptr;
		mp_Lock.f_CloseSemaphore();
	}

	void CNotificationList::f_Push(FNotification &&_fNotification)
	{
		CEntry *pEntry = new CEntry(std::move(_fNotification));
		{
			TCScopeLock<TMutual> Lock(mp_Lock);
			mp_Entries.f_InsertLast(*pEntry);
		}
		// Signalled after the lock is released. Several pushes before a wake leave a single signal
		// standing.
		SetEvent(mp_hEvent);
	}

	bool CNotificationList::f_Pop(FNotification &o_fNotification)
	{
		CEntry *pEntry;
		{
			TCScopeLock<TMutual> Lock(mp_Lock);
			pEntry = mp_Entries.f_GetFirst();
			if (!pEntry)
				return false;
			pEntry->m_Link.f_Unlink();
		}
		o_fNotification = std::move(pEntry->m_fNotification);
		delete pEntry;
		return true;
	}

	mint CNotificationList::f_RunAll()
	{
		mint nRan = 0;
		FNotification fNotification;
		while (f_Pop(fNotification))
		{
			fNotification();
			// Clears the notification that was moved in, so what it captured is destroyed now and
			// not at the next pop's assignment.
			fNotification.f_Clear();
			++nRan;
		}
		return nRan;
	}

	bool CNotificationList::f_IsEmpty()
	{
		TCScopeLock<TMutual> Lock(mp_Lock);
		return mp_Entries.f_IsEmpty();
	}
}
