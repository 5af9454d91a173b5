#include "dravinkel/time/source/Clock.h"
#include "dravinkel/time/source/WakeupTimer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <vector>

using namespace NDvk;
using namespace NDvk::NTime;
using NDvk::NThread::CEventAutoResetAggregate;
using NDvk::NThread::CThread;

namespace
{
	// A clock whose ticks (milliseconds) move only when the test says so.
	class CFrozenSource final : public ICClockSource
	{
	public:
		mint f_GetPerformanceCounter() override
		{
			return m_Milliseconds.load();
		}
		mint f_GetPerformanceFrequency() override
		{
			return 1000;
		}
		mint f_GetSafeMilliseconds() override
		{
			return m_Milliseconds.load() + m_SafeSkew.load();
		}
		CTime f_GetSystemTime() override
		{
			return fg_MakeTime(2024, 3, 5, 7, 0.0) + CTime::fs_FromSecondsDouble(double(m_Milliseconds.load()) / 1000.0);
		}
		CTime f_GetLocalTimeOffset() override
		{
			return CTime(0, 0);
		}
		void f_Advance(double _Seconds)
		{
			m_Milliseconds += mint(_Seconds * 1000.0);
		}

		std::atomic<mint> m_Milliseconds{5000000};
		std::atomic<mint> m_SafeSkew{0};
	};

	struct CFrozenTimer
	{
		CFrozenSource m_Source;
		CClock m_Clock{m_Source, [](CTime const &, CTime const &, NStr::CStr const &) {}};
		CWakeupTimer m_Timer{&m_Clock};
	};
}

TEST(WakeupTimer, TenthOfASecondRegistrationSignalsAboutTenTimesASecond)
{
	CWakeupTimer Timer;
	CEventAutoResetAggregate Event;
	EXPECT_EQ(Timer.f_GetState(), CThread::mc_State_NeverRan);
	// Taken before the registration: the first signal is due a full period after this.
	CClock &Clock = fg_GetClock();
	mint Start = Clock.f_GetTicks();
	CWakeupTimer::CEntry *pEntry = Timer.f_AddTimer(Event, 0.1);
	EXPECT_EQ(Timer.f_GetState(), CThread::mc_State_Running);
	for (int i = 0; i < 10; ++i)
		ASSERT_TRUE(Event.f_Wait(60000));
	double Elapsed = double(Clock.f_GetTicks() - Start) / Clock.f_GetFrequencyDouble();
	// Ten signals a tenth of a second apart take at least nine tenths; a slow machine only takes longer.
	EXPECT_GE(Elapsed, 0.85);
	Timer.f_RemoveTimer(pEntry);
	EXPECT_EQ(Timer.f_GetTimerCount(), 0);
}

TEST(WakeupTimer, RemovingTheLastRegistrationStopsTheThreadAndANewOneRestartsIt)
{
	CWakeupTimer Timer;
	CEventAutoResetAggregate Event;
	CEventAutoResetAggregate Other;
	CWakeupTimer::CEntry *pFirst = Timer.f_AddTimer(Event, 0.05);
	CWakeupTimer::CEntry *pSecond = Timer.f_AddTimer(Other, 30.0);
	ASSERT_TRUE(Event.f_Wait(60000));
	Timer.f_RemoveTimer(pFirst);
	EXPECT_EQ(Timer.f_GetState(), CThread::mc_State_Running); // one registration left
	Timer.f_RemoveTimer(pSecond);
	mint State = Timer.f_GetState();
	EXPECT_TRUE(State == CThread::mc_State_StopRequested || State == CThread::mc_State_Finished);
	// Registered again at once, while the thread may still be stopping: a new run starts.
	CWakeupTimer::CEntry *pAgain = Timer.f_AddTimer(Event, 0.05);
	EXPECT_EQ(Timer.f_GetState(), CThread::mc_State_Running);
	ASSERT_TRUE(Event.f_Wait(60000));
	ASSERT_TRUE(Event.f_Wait(60000));
	Timer.f_RemoveTimer(pAgain);
	EXPECT_EQ(Timer.f_Stop(true), 0u);
	EXPECT_EQ(Timer.f_GetState(), CThread::mc_State_Finished);
}

TEST(WakeupTimer, ScopeGuardEndsTheRegistrationOfTheGlobalTimer)
{
	CEventAutoResetAggregate Event;
	{
		CTimerRegistration Registration;
		Registration.f_Register(Event, 0.05);
		EXPECT_EQ(fg_GetWakeupTimer().f_GetTimerCount(), 1);
		ASSERT_TRUE(Event.f_Wait(60000));
	}
	EXPECT_EQ(fg_GetWakeupTimer().f_GetTimerCount(), 0);
	EXPECT_STREQ(fg_GetWakeupTimer().f_GetThreadName().f_GetStr(), "Dravinkel_Time_WakeupTimer");
}

TEST(WakeupTimer, ManyRegistrationsSpillOverOnePageAndComeBack)
{
	CWakeupTimer Timer;
	CEventAutoResetAggregate Event;
	std::vector<CWakeupTimer::CEntry *> Entries;
	for (int i = 0; i < 300; ++i)
		Entries.push_back(Timer.f_AddTimer(Event, 1000.0 + i));
	EXPECT_EQ(Timer.f_GetTimerCount(), 300);
	for (auto *pEntry : Entries)
		Timer.f_RemoveTimer(pEntry);
	EXPECT_EQ(Timer.f_GetTimerCount(), 0);
	CWakeupTimer::CEntry *pEntry = Timer.f_AddTimer(Event, 0.02);
	ASSERT_TRUE(Event.f_Wait(60000));
	Timer.f_RemoveTimer(pEntry);
}

TEST(WakeupTimer, WaitsAreCappedAtTenSecondsAndRoundedUpToMilliseconds)
{
	struct CCase
	{
		double m_Seconds;
		double m_Speed;
		std::uint32_t m_Expected;
	};
	CCase const Cases[] =
	{
		{30.0, 1.0, 10000}, {10.0, 1.0, 10000}, {0.1, 1.0, 100}, {0.0001, 1.0, 1}, {0.0, 1.0, 0}, {-2.0, 1.0, 0}
		, {1.0, 2.0, 500}, {30.0, 0.5, 20000}
	};
	for (CCase const &Case : Cases)
		EXPECT_EQ(CWakeupTimer::fs_WaitMilliseconds(Case.m_Seconds, Case.m_Speed), Case.m_Expected) << Case.m_Seconds << " " << Case.m_Speed;
}

TEST(WakeupTimer, EqualPeriodsFireInRegistrationOrderAndMissedPeriodsAreSkipped)
{
	CFrozenTimer F;
	CEventAutoResetAggregate Events[3];
	CWakeupTimer::CEntry *Entries[3];
	for (int i = 0; i < 3; ++i)
		Entries[i] = F.m_Timer.f_AddTimer(Events[i], 1.0);
	mint const Start = F.m_Source.m_Milliseconds.load();
	// The three lead the list in registration order, all due at the same tick.
	auto fExpectInOrderDueAt = [&](mint _Due) {
		for (int i = 0; i < 3; ++i)
		{
			EXPECT_EQ(F.m_Timer.f_GetTimer(i), Entries[i]);
			EXPECT_EQ(Entries[i]->m_Due, Start + _Due);
		}
	};
	fExpectInOrderDueAt(1000);
	// The clock stands still: nothing is due, whatever the thread does meanwhile.
	for (auto &Event : Events)
		EXPECT_FALSE(Event.f_Wait(0));

	// One period on: each fires once and goes back in the same order, one period later. A new registration wakes
	// the thread at once.
	F.m_Source.f_Advance(1.0);
	CEventAutoResetAggregate Far;
	CWakeupTimer::CEntry *pFar = F.m_Timer.f_AddTimer(Far, 100.0);
	for (auto &Event : Events)
		ASSERT_TRUE(Event.f_Wait(60000));
	fExpectInOrderDueAt(2000);
	EXPECT_EQ(F.m_Timer.f_GetTimer(3), pFar);
	EXPECT_EQ(F.m_Timer.f_GetTimer(4), nullptr);

	// Five and a half periods on: one signal each, and the next one period after the present tick.
	F.m_Source.f_Advance(5.5);
	CEventAutoResetAggregate Wake;
	CWakeupTimer::CEntry *pWake = F.m_Timer.f_AddTimer(Wake, 100.0);
	for (auto &Event : Events)
		ASSERT_TRUE(Event.f_Wait(60000));
	fExpectInOrderDueAt(7500);
	for (auto &Event : Events)
		EXPECT_FALSE(Event.f_Wait(0));
	F.m_Timer.f_RemoveTimer(pWake);
	F.m_Timer.f_RemoveTimer(pFar);
	for (auto *pEntry : Entries)
		F.m_Timer.f_RemoveTimer(pEntry);
	EXPECT_EQ(F.m_Timer.f_Stop(true), 0u);
}

TEST(WakeupTimer, ALongPeriodIsSignalledByTheTenSecondWakeWithoutOtherWakeups)
{
	CFrozenTimer F;
	CEventAutoResetAggregate Event;
	CWakeupTimer::CEntry *pEntry = F.m_Timer.f_AddTimer(Event, 30.0);
	// Nothing wakes the thread once its due passes: only its own wake at most 10 s later finds the entry due. The
	// pause normally lets the thread begin that capped wait first; a thread that is late only finds the entry due
	// sooner.
	Sleep(200);
	F.m_Source.f_Advance(30.0);
	EXPECT_TRUE(Event.f_Wait(120000));
	F.m_Timer.f_RemoveTimer(pEntry);
}

TEST(WakeupTimer, AnEntryIsNotDelayedByTheSwitchToTheSafeTimer)
{
	CFrozenTimer F;
	CEventAutoResetAggregate Event;
	CWakeupTimer::CEntry *pEntry = F.m_Timer.f_AddTimer(Event, 50.0);
	mint const Due = pEntry->m_Due;
	// Only ticks are read for a while, then the timers disagree and the clock switches to the safe timer.
	for (int i = 0; i < 49; ++i)
	{
		F.m_Source.f_Advance(1.0);
		F.m_Clock.f_GetTicks();
	}
	F.m_Source.f_Advance(0.5);
	F.m_Source.m_SafeSkew -= 1500;
	F.m_Clock.f_GetTicks();
	ASSERT_TRUE(F.m_Clock.f_IsSafeMode());
	// The safe ticks pass the due one second later; a new registration wakes the thread to find it.
	F.m_Source.f_Advance(1.0);
	EXPECT_GE(F.m_Clock.f_GetTicks(), Due);
	CEventAutoResetAggregate Other;
	CWakeupTimer::CEntry *pOther = F.m_Timer.f_AddTimer(Other, 100.0);
	EXPECT_TRUE(Event.f_Wait(60000));
	F.m_Timer.f_RemoveTimer(pOther);
	F.m_Timer.f_RemoveTimer(pEntry);
	EXPECT_EQ(F.m_Timer.f_Stop(true), 0u);
}
