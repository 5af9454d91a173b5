#include "dravinkel/time/source/Clock.h"
#include "dravinkel/time/source/WakeupTimer.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace NDvk;
using namespace NDvk::NTime;
using NDvk::NThread::CEventAutoResetAggregate;
using NDvk::NThread::CThread;

TEST(WakeupTimer, TenthOfASecondRegistrationSignalsAboutTenTimesASecond)
{
	CWakeupTimer Timer;
	CEventAutoResetAggregate Event;
	EXPECT_EQ(Timer.f_GetState(), CThread::mc_State_NeverRan);
	CWakeupTimer::CEntry *pEntry = Timer.f_AddTimer(Event, 0.1);
	EXPECT_EQ(Timer.f_GetState(), CThread::mc_State_Running);
	CClock &Clock = fg_GetClock();
	mint Start = Clock.f_GetTicks();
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
