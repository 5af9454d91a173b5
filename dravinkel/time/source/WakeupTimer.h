#pragma once
// The framework's wake-up timer: one service thread ("Dravinkel_Time_WakeupTimer") that signals registered events
// periodically. A caller registers its own event with a period in seconds and waits on that event instead of
// sleeping, so a stop request or other work wakes it just as well. The thread runs only while a registration
// exists and wakes at least every 10 seconds. An entry is signalled at most once per pass: a consumer that fell
// behind gets one signal, never a burst, and a missed period is skipped.
//
// Lock order: the timer lock, then the event-link lock and the thread object's lock.
#include "dravinkel/container/source/LinkedList.h"
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/thread/source/EventAggregate.h"
#include "dravinkel/thread/source/Mutual.h"
#include "dravinkel/thread/source/Thread.h"

#include <cstdint>

namespace NDvk::NTime
{
	class CClock;

	class CWakeupTimer : public NThread::CThread
	{
	public:
		// One registration, owned by the timer; its address is the caller's handle.
		struct CEntry
		{
			NContainer::TCLinkedList<>::CLink m_Link;
			NThread::CEventAutoResetAggregate *m_pEvent = nullptr; // linked to the caller's event
			mint m_Due = 0;        // clock tick of the next signal
			double m_Period = 0.0; // seconds
			alignas(NThread::CEventAutoResetAggregate) std::uint8_t m_EventStorage[sizeof(NThread::CEventAutoResetAggregate)];
		};

		// Not started; the first registration starts the thread. The clock is the global one unless given.
		explicit CWakeupTimer(CClock *_pClock = nullptr);
		// Stops the thread and waits for it; registrations still present end (their handles become invalid).
		~CWakeupTimer() override;

		// Signals _Event every _Period seconds from now on; returns the registration's handle. Any thread.
		CEntry *f_AddTimer(NThread::CEventAutoResetAggregate &_Event, double _Period);
		// Ends a registration; the last one stops the thread (without waiting for it). Any thread.
		void f_RemoveTimer(CEntry *_pEntry);

		umint f_Run() override;
		NStr::CStr f_GetThreadName() override;

		// Tests: the number of registrations, and the registration at a position in due order (null past the end).
		mint f_GetTimerCount();
		CEntry *f_GetTimer(mint _Position);

		// The timer thread's wait for a registration due in _Seconds: at most 10 seconds, never negative, in whole
		// milliseconds rounded up, turned into real time by the clock's speed.
		static std::uint32_t fs_WaitMilliseconds(double _Seconds, double _Speed);

	private:
		struct CPage;
		using CTimerList = NContainer::TCLinkedList<CEntry, &CEntry::m_Link>;

		CEntry *fp_TakeEntry();
		void fp_ReturnEntry(CEntry *_pEntry);
		void fp_Insert(CEntry &_Entry);
		void fp_DestroyEntry(CEntry *_pEntry);
		CClock &fp_GetClock();

		CClock *mp_pClock;
		// Entry pages: full, with free entries, and at most one kept empty.
		CPage *mp_pFullPages = nullptr;
		CPage *mp_pPartialPages = nullptr;
		CPage *mp_pEmptyPage = nullptr;
		CTimerList mp_Timers; // sorted by due tick; equal dues in insertion order
		mint mp_RecordedTicksPerSecond = 0;
		NThread::TMutual mp_Lock;
	};

	// The process's wake-up timer: the run-time object's when there is one, else a static of this library.
	CWakeupTimer &fg_GetWakeupTimer();

	// Ends a registration of the global wake-up timer when it goes out of scope.
	class CTimerRegistration
	{
	public:
		CTimerRegistration() = default;
		explicit CTimerRegistration(CWakeupTimer::CEntry *_pEntry) noexcept : m_pEntry(_pEntry)
		{
		}
		CTimerRegistration(CTimerRegistration &&_Other) noexcept : m_pEntry(_Other.m_pEntry)
		{
			_Other.m_pEntry = nullptr;
		}
		CTimerRegistration &operator=(CTimerRegistration &&_Other) noexcept
		{
			if (this != &_Other)
			{
				f_Clear();
				m_pEntry = _Other.m_pEntry;
				_Other.m_pEntry = nullptr;
			}
			return *this;
		}
		~CTimerRegistration()
		{
			f_Clear();
		}
		// Registers with the global timer (ending any earlier registration of this guard).
		void f_Register(NThread::CEventAutoResetAggregate &_Event, double _Period)
		{
			f_Clear();
			m_pEntry = fg_GetWakeupTimer().f_AddTimer(_Event, _Period);
		}
		void f_Clear()
		{
			if (m_pEntry)
			{
				fg_GetWakeupTimer().f_RemoveTimer(m_pEntry);
				m_pEntry = nullptr;
			}
		}

		CWakeupTimer::CEntry *m_pEntry = nullptr;
	};
}
