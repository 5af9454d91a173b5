/*
 * Runs a thread that signals registered events on fixed periods. Registrations live in pooled page
 * slots and sit in one list sorted by due clock tick. f_AddTimer and f_RemoveTimer edit that list
 * under mp_Lock. Under the same lock, f_Run signals every due entry, moves its due on by one
 * period and reinserts it, then sleeps on m_WakeUpEvent until the first due or a new registration.
 * The first registration starts the thread, and removing the last requests a stop.
 */
#include "dravinkel/time/source/WakeupTimer.h"

#include "dravinkel/core/source/FrameworkRuntime.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/time/source/Clock.h"

#include <cmath>
#include <new>

namespace NDvk::NTime
{
	namespace
	{
		constexpr mint mc_EntriesPerPage = 128;
	}

	// A page of 128 entry slots; each slot starts with a pointer back to its page.
	struct CWakeupTimer::CPage
	{
		// A slot is not moved while in use, so an entry's address stays valid as a handle; m_pPage
		// lets fp_ReturnEntry find the page from the entry alone.
		struct CSlot
		{
			CPage *m_pPage;
			CSlot *m_pNextFree;
			CEntry m_Entry;
		};

		CPage *m_pNext = nullptr;
		CPage *m_pPrev = nullptr;
		CPage **m_ppList = nullptr; // the list the page is in
		// Singly linked through CSlot::m_pNextFree; m_nUsed counts the slots handed out.
		CSlot *m_pFree = nullptr;
		mint m_nUsed = 0;
		CSlot m_Slots[mc_EntriesPerPage];

		// Clears the list head through m_ppList when the page is first in its list, so a page can
		// leave any of the lists without knowing which one it is in.
		void f_Unlink()
		{
			if (m_pPrev)
				m_pPrev->m_pNext = m_pNext;
			else if (m_ppList)
				*m_ppList = m_pNext;
			if (m_pNext)
				m_pNext->m_pPrev = m_pPrev;
			m_pNext = m_pPrev = nullptr;
			m_ppList = nullptr;
		}
		// Unlinks first, so one call moves a page from one list to another.
		void f_LinkInto(CPage *&_pList)
		{
			f_Unlink();
			m_pNext = _pList;
			if (_pList)
				_pList->m_pPrev = this;
			_pList = this;
			m_ppList = &_pList;
		}
	};

	CWakeupTimer::CWakeupTimer(CClock *_pClock) : mp_pClock(_pClock)
	{
	}

	CWakeupTimer::~CWakeupTimer()
	{
		// The thread is stopped and waited for before the lock is taken and the entries are
		// destroyed, so f_Run no longer touches them.
		f_Stop(true);
		NThread::TCScopeLock Lock(mp_Lock);
		while (CEntry *pEntry = mp_Timers.f_GetFirst())
		{
			fp_DestroyEntry(pEntry);
			fp_ReturnEntry(pEntry);
		}
		for (CPage *pList : {mp_pFullPages, mp_pPartialPages, mp_pEmptyPage})
		{
			for (CPage *pPage = pList; pPage;)
			{
				CPage *pNext = pPage->m_pNext;
				pPage->~CPage();
				NMem::fg_FreeNonTracked(pPage);
				pPage = pNext;
			}
		}
	}

	CClock &CWakeupTimer::fp_GetClock()
	{
		return mp_pClock ? *mp_pClock : fg_GetClock();
	}

	auto CWakeupTimer::fp_TakeEntry() -> CEntry *
	{
		// A page with free slots is used first, then the kept empty page; a new page is allocated
		// only when neither exists.
		CPage *pPage = mp_pPartialPages;
		if (!pPage)
		{
			pPage = mp_pEmptyPage;
			if (pPage)
				mp_pEmptyPage = nullptr, pPage->m_ppList = nullptr;
			else
			{
				umint Size = sizeof(CPage);
				pPage = new (NMem::fg_AllocNonTracked(Size)) CPage();
				// Counts down, so the free list starts at slot 0 and hands out slots in address
				// order.
				for (mint i = mc_EntriesPerPage - 1; i >= 0; --i)
				{
					pPage->m_Slots[i].m_pPage = pPage;
					pPage->m_Slots[i].m_pNextFree = pPage->m_pFree;
					pPage->m_pFree = &pPage->m_Slots[i];
				}
			}
			pPage->f_LinkInto(mp_pPartialPages);
		}
		CPage::CSlot *pSlot = pPage->m_pFree;
		pPage->m_pFree = pSlot->m_pNextFree;
		// A page whose last slot is taken moves to the full list, so mp_pPartialPages holds only
		// pages with a free slot.
		if (++pPage->m_nUsed == mc_EntriesPerPage)
			pPage->f_LinkInto(mp_pFullPages);
		return new (&pSlot->m_Entry) CEntry();
	}

	void CWakeupTimer::fp_ReturnEntry(CEntry *_pEntry)
	{
		// Recovers the slot from the entry's address; this holds only for entries that came from
		// fp_TakeEntry.
		auto *pSlot = reinterpret_cast<CPage::CSlot *>(reinterpret_cast<std::uint8_t *>(_pEntry) - offsetof(CPage::CSlot, m_Entry));
		CPage *pPage = pSlot->m_pPage;
		_pEntry->~CEntry();
		pSlot->m_pNextFree = pPage->m_pFree;
		pPage->m_pFree = pSlot;
		// The post-decrement compares the count before the return, so a page that was full goes
		// back to the partial list.
		if (pPage->m_nUsed-- == mc_EntriesPerPage)
			pPage->f_LinkInto(mp_pPartialPages);
		if (pPage->m_nUsed == 0)
		{
			// At most one empty page stays allocated.
			pPage->f_Unlink();
			// A second empty page frees the one kept before, so adds and removes around a page
			// boundary do not allocate each time.
			if (mp_pEmptyPage)
			{
				mp_pEmptyPage->~CPage();
				NMem::fg_FreeNonTracked(mp_pEmptyPage);
			}
			mp_pEmptyPage = pPage;
		}
	}

	void CWakeupTimer::fp_DestroyEntry(CEntry *_pEntry)
	{
		// The aggregate was built by placement new in m_EventStorage, so its destructor is called
		// directly and no memory is freed.
		if (_pEntry->m_pEvent)
		{
			_pEntry->m_pEvent->~CEventAutoResetAggregate(); // removes its links, closes its semaphore
			_pEntry->m_pEvent = nullptr;
		}
		_pEntry->m_Link.f_Unlink();
	}

	void CWakeupTimer::fp_Insert(CEntry &_Entry)
	{
		// After the last entry whose due is not later than this one's.
		CEntry *pAfter = nullptr;
		// The walk stops only at an entry with a later due, so a new entry goes after all entries
		// with the same due, keeping equal dues in insertion order.
		for (CEntry *pEntry = mp_Timers.f_GetFirst(); pEntry && pEntry->m_Due <= _Entry.m_Due; pEntry = mp_Timers.f_GetNext(*pEntry))
			pAfter = pEntry;
		if (pAfter)
			CTimerList::f_InsertAfter(*pAfter, _Entry);
		else
			mp_Timers.f_InsertFirst(_Entry);
	}

	auto CWakeupTimer::f_AddTimer(NThread::CEventAutoResetAggregate &_Event, double _Period) -> CEntry *
	{
		NThread::TCScopeLock Lock(mp_Lock);
		// Releases and retakes the lock until a pending stop ends, which lets the stopping thread
		// take mp_Lock in f_Run and finish.
		while (f_GetState() == mc_State_StopRequested)
		{
			mp_Lock.f_Unlock();
			mp_Lock.f_Lock();
		}
		CClock &Clock = fp_GetClock();
		if (f_GetState() != mc_State_Running)
		{
			// A frequency of 0 is taken as a clock not yet started; it is started first, so that
			// f_Run compares against a real recorded frequency.
			if (Clock.f_GetFrequency() == 0)
				Clock.f_Start();
			mp_RecordedTicksPerSecond = Clock.f_GetFrequency();
			f_Start(0x8000, 0, 0, 0, 0);
		}
		CEntry *pEntry = fp_TakeEntry();
		// If building the event aggregate throws, the slot is given back before rethrowing, so no
		// entry is left in use.
		try
		{
			pEntry->m_pEvent = new (pEntry->m_EventStorage) NThread::CEventAutoResetAggregate();
		}
		catch (...)
		{
			fp_ReturnEntry(pEntry);
			throw;
		}
		pEntry->m_Period = _Period;
		// Example: at 1,000,000 ticks a second, a 0.25 s period sets the due 250,000 ticks from
		// now.
		pEntry->m_Due = Clock.f_GetTicks() + mint(double(mp_RecordedTicksPerSecond) * _Period);
		NThread::CEventAutoResetAggregate::f_Link(*pEntry->m_pEvent, _Event);
		fp_Insert(*pEntry);
		// Wakes the thread so it recomputes its wait, because the new due may be earlier than the
		// one it sleeps for.
		m_WakeUpEvent.f_Signal(1);
		return pEntry;
	}

	void CWakeupTimer::f_RemoveTimer(CEntry *_pEntry)
	{
		NThread::TCScopeLock Lock(mp_Lock);
		fp_DestroyEntry(_pEntry);
		fp_ReturnEntry(_pEntry);
		// f_Stop(false) does not wait, so this call does not block on the thread while it holds
		// the lock.
		if (mp_Timers.f_IsEmpty())
			f_Stop(false);
	}

	umint CWakeupTimer::f_Run()
	{
		if (f_GetState() == mc_State_StopRequested)
			return 0;
		CClock &Clock = fp_GetClock();
		for (;;)
		{
			bool bPending = false;
			double WaitSeconds = 0.0;
			{
				NThread::TCScopeLock Lock(mp_Lock);
				// Now is read once for the whole pass; entries due after it wait for the next
				// pass.
				mint Now = Clock.f_GetTicks();
				mint TicksPerSecond = Clock.f_GetFrequency();
				if (TicksPerSecond != mp_RecordedTicksPerSecond)
				{
					// A frequency of 0 was never recorded, so there are no dues to rebase and the
					// new frequency is only recorded.
					if (mp_RecordedTicksPerSecond != 0)
					{
						// The time base changed: every entry restarts its period now, order kept for equal dues.
						CTimerList Old;
						// Moving every entry to a temporary list first lets fp_Insert rebuild
						// mp_Timers in due order.
						while (CEntry *pEntry = mp_Timers.f_GetFirst())
							Old.f_InsertLast(*pEntry);
						while (CEntry *pEntry = Old.f_GetFirst())
						{
							pEntry->m_Due = Now + mint(double(TicksPerSecond) * pEntry->m_Period);
							fp_Insert(*pEntry);
						}
					}
					mp_RecordedTicksPerSecond = TicksPerSecond;
				}
				for (;;)
				{
					CEntry *pEntry = mp_Timers.f_GetFirst();
					if (!pEntry)
						break;
					if (Now < pEntry->m_Due)
					{
						bPending = true;
						// Uses a fresh tick reading, so time spent signalling in this pass
						// shortens the wait.
						WaitSeconds = double(pEntry->m_Due - Clock.f_GetTicks()) / double(TicksPerSecond);
						break;
					}
					pEntry->m_Link.f_Unlink();
					pEntry->m_pEvent->f_Signal(1);
					mint Period = mint(double(TicksPerSecond) * pEntry->m_Period);
					// If the due is still behind Now, the missed periods are dropped. Example:
					// with a period of 100 ticks, a due of 1000 and Now at 1350, the step gives
					// 1100, which is still behind, so the due becomes 1450 after a single signal.
					pEntry->m_Due += Period;
					if (pEntry->m_Due < Now)
						pEntry->m_Due = Now + Period;
					fp_Insert(*pEntry);
				}
			}
			// With no entries, the thread waits without a timeout until m_WakeUpEvent is
			// signalled, as f_AddTimer does.
			if (!bPending)
				m_WakeUpEvent.f_Wait();
			else
				m_WakeUpEvent.f_Wait(fs_WaitMilliseconds(WaitSeconds, Clock.f_GetSpeed()));
			if (f_GetState() == mc_State_StopRequested)
				return 0;
		}
	}

	std::uint32_t CWakeupTimer::fs_WaitMilliseconds(double _Seconds, double _Speed)
	{
		if (_Seconds > 10.0)
			_Seconds = 10.0;
		if (_Seconds < 0.0)
			_Seconds = 0.0;
		// Examples: 2.3456 s at speed 1 gives 2346 ms, 25 s gives 10000, and 1 s at speed 2 gives
		// 500.
		return std::uint32_t(std::ceil(_Seconds * 1000.0 / _Speed));
	}

	NStr::CStr CWakeupTimer::f_GetThreadName()
	{
		return "Dravinkel_Time_WakeupTimer";
	}

	mint CWakeupTimer::f_GetTimerCount()
	{
		NThread::TCScopeLock Lock(mp_Lock);
		mint Count = 0;
		// Walks the whole list under the lock, so the cost grows with the number of registrations.
		for (CEntry *pEntry = mp_Timers.f_GetFirst(); pEntry; pEntry = mp_Timers.f_GetNext(*pEntry))
			++Count;
		return Count;
	}

	auto CWakeupTimer::f_GetTimer(mint _Position) -> CEntry *
	{
		NThread::TCScopeLock Lock(mp_Lock);
		CEntry *pEntry = mp_Timers.f_GetFirst();
		for (; pEntry && _Position > 0; --_Position)
			pEntry = mp_Timers.f_GetNext(*pEntry);
		return pEntry;
	}

	CWakeupTimer &fg_GetWakeupTimer()
	{
		// The initializer runs once by the static-local rule. It gives CFrameworkRuntime create,
		// stop and destroy functions for CWakeupTimer before asking the run-time object for its
		// timer.
		static CWakeupTimer *s_pTimer = []() -> CWakeupTimer * {
			CFrameworkRuntime::fs_SetServiceHooks
				(
					TCRuntimeServiceHooks<CWakeupTimer>
					{
						[]() -> CWakeupTimer * {
							umint Size = sizeof(CWakeupTimer);
							void *pBlock = NMem::fg_AllocNonTracked(Size);
							return new (pBlock) CWakeupTimer();
						}
						, [](CWakeupTimer *_pTimer) { _pTimer->f_Stop(true); }
						, [](CWakeupTimer *_pTimer) {
							// Pairs the destructor with the non-tracked free that matches the
							// create function's allocation.
							_pTimer->~CWakeupTimer();
							NMem::fg_FreeNonTracked(_pTimer);
						}
					}
				)
			;
			if (CFrameworkRuntime *pRuntime = fg_GetFrameworkRuntime())
			{
				if (CWakeupTimer *pTimer = pRuntime->f_GetWakeupTimer())
					return pTimer;
			}
			// Without a run-time object (programs and tests that never started the framework): never destroyed.
			alignas(CWakeupTimer) static std::uint8_t s_Storage[sizeof(CWakeupTimer)];
			return new (s_Storage) CWakeupTimer();
		}();
		return *s_pTimer;
	}
}
