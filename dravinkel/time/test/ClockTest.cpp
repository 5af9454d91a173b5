#include "dravinkel/time/source/Clock.h"
#include "dravinkel/time/source/TimeFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

using namespace NDvk;
using namespace NDvk::NTime;

namespace
{
	constexpr mint mc_Frequency = 1000000; // 1 MHz: one tick a microsecond

	// The counter value this thread read last (for sources that answer from the reader's own reading).
	thread_local mint t_LastCounter = 0;
	// The next counter value to be handed out when this thread last read the system time.
	thread_local mint t_CounterAtSystemTime = 0;

	// A source driven by the test: the counter and the millisecond timer advance together unless told otherwise;
	// the system time is the start time plus the counter plus a settable offset. With m_bPerThread the millisecond
	// timer and the system time follow the counter value the asking thread read last, so racing readers see
	// timers that agree exactly however the threads are scheduled.
	class CFakeSource final : public ICClockSource
	{
	public:
		mint f_GetPerformanceCounter() override
		{
			t_LastCounter = m_Counter.fetch_add(m_AutoAdvance);
			return t_LastCounter;
		}
		mint f_GetPerformanceFrequency() override
		{
			return mc_Frequency;
		}
		mint f_GetSafeMilliseconds() override
		{
			return fp_Counter() / 1000 + m_SafeSkew.load();
		}
		mint f_GetCheckMilliseconds() override
		{
			if (!m_bOwnCheckTimer)
				return f_GetSafeMilliseconds();
			return fp_Counter() / 1000 + m_CheckSkew.load();
		}
		CTime f_GetSystemTime() override
		{
			t_CounterAtSystemTime = m_Counter.load();
			mint Counter = m_bSystemTimeNow ? m_Counter.load() : fp_Counter();
			return m_Start + CTime::fs_FromSecondsDouble(double(Counter) / mc_Frequency + m_SystemOffset.load());
		}
		CTime f_GetLocalTimeOffset() override
		{
			return CTime(3600, 0);
		}
		void f_Advance(double _Seconds)
		{
			m_Counter += mint(_Seconds * mc_Frequency);
		}

		CTime m_Start = fg_MakeTime(2024, 3, 5, 7, 0.0);
		bool m_bPerThread = false;
		// The system time follows the counter as it is now, also with m_bPerThread: a reader held up between its
		// counter reading and its system-time reading sees a system time that went on meanwhile, as a real one does.
		bool m_bSystemTimeNow = false;
		std::atomic<mint> m_Counter{1000000000};
		std::atomic<mint> m_AutoAdvance{0};
		std::atomic<mint> m_SafeSkew{0};
		// With m_bOwnCheckTimer the readings compare the counter with a millisecond count of their own.
		bool m_bOwnCheckTimer = false;
		std::atomic<mint> m_CheckSkew{0};
		std::atomic<double> m_SystemOffset{0.0};

	private:
		mint fp_Counter() const
		{
			return m_bPerThread ? t_LastCounter : m_Counter.load();
		}
	};

	struct CReport
	{
		CTime m_Old;
		CTime m_New;
		std::string m_Message;
		// How far the counter had gone past the reporting reader's own reading when that reader last read the system
		// time (under the check lock, for a jump): the most that readers racing it can have added to the ticks the
		// clock anchored at.
		mint m_RacedTicks;
	};

	struct CClockFixture
	{
		CFakeSource m_Source;
		std::vector<CReport> m_Reports;
		CClock m_Clock{m_Source, [this](CTime const &_Old, CTime const &_New, NStr::CStr const &_Message) {
			m_Reports.push_back({_Old, _New, _Message.f_GetStr(), t_CounterAtSystemTime - t_LastCounter});
		}};
	};

	double fg_Seconds(CTime const &_Span)
	{
		return _Span.f_ToSecondsDouble();
	}

	// Four threads that each call _fRead(thread index) until stopped, and count the readings.
	class CReaders
	{
	public:
		template <typename tf_FRead>
		explicit CReaders(tf_FRead _fRead)
		{
			for (int iThread = 0; iThread < 4; ++iThread)
			{
				mp_Threads.emplace_back([this, _fRead, iThread] {
					while (!mp_bStop)
					{
						_fRead(iThread);
						++mp_nReads;
					}
					NPrivate::fg_GetThreadLocalContext().f_UnregisterThread();
				});
			}
		}
		~CReaders()
		{
			f_Stop();
		}
		// Returns once _nReads more readings were made.
		void f_WaitFor(mint _nReads)
		{
			mint Target = mp_nReads + _nReads;
			while (mp_nReads < Target)
				std::this_thread::yield();
		}
		void f_Stop()
		{
			mp_bStop = true;
			for (auto &Thread : mp_Threads)
			{
				if (Thread.joinable())
					Thread.join();
			}
		}

	private:
		std::atomic<bool> mp_bStop{false};
		std::atomic<mint> mp_nReads{0};
		std::vector<std::thread> mp_Threads;
	};

	// The highest value a completed reading handed out; a reading that started after it must not be below it.
	template <typename t_CValue>
	struct TCLatest
	{
		std::atomic<t_CValue> m_Value;
		std::atomic<int> m_nBelow{0};

		template <typename tf_FRead>
		t_CValue f_Read(tf_FRead &&_fRead)
		{
			t_CValue Before = m_Value.load();
			t_CValue Now = _fRead();
			if (Now < Before)
				++m_nBelow;
			t_CValue Seen = m_Value.load();
			while (Now > Seen && !m_Value.compare_exchange_weak(Seen, Now))
			{
			}
			return Now;
		}
	};
}

TEST(Clock, ReadingStartsTheClockAtTheSystemTime)
{
	CClockFixture F;
	EXPECT_FALSE(F.m_Clock.f_IsStarted());
	CTime Now = F.m_Clock.f_GetTime();
	EXPECT_TRUE(F.m_Clock.f_IsStarted());
	EXPECT_EQ(F.m_Clock.f_GetFrequency(), mc_Frequency);
	EXPECT_NEAR(fg_Seconds(Now - F.m_Source.f_GetSystemTime()), 0.0, 1e-6);
	EXPECT_EQ(F.m_Clock.f_GetLocalOffset().m_Seconds, 3600);
	F.m_Source.f_Advance(2.5);
	EXPECT_NEAR(fg_Seconds(F.m_Clock.f_GetTime() - Now), 2.5, 1e-6);
	EXPECT_TRUE(F.m_Reports.empty());
}

namespace
{
	// Reads the clock after every step of the counter (the steps repeat) while the system time is _Offset seconds
	// away: each reading moves on by half to one and a half times its step, so it never goes back and never jumps.
	// Returns the smallest and the largest of those factors over steps of at least 0.3 s.
	template <size_t t_nSteps>
	std::pair<double, double> fg_CheckSlewReadings(CClockFixture &_F, double _Offset, double const (&_Steps)[t_nSteps], int _nReadings)
	{
		CTime Previous = _F.m_Clock.f_GetTime();
		_F.m_Source.m_SystemOffset = _Offset;
		double Slowest = 1.0;
		double Fastest = 1.0;
		for (int i = 0; i < _nReadings; ++i)
		{
			double Step = _Steps[size_t(i) % t_nSteps];
			_F.m_Source.f_Advance(Step);
			CTime Now = _F.m_Clock.f_GetTime();
			double Moved = fg_Seconds(Now - Previous);
			EXPECT_GE(Moved, 0.5 * Step - 1e-6) << "reading " << i;
			EXPECT_LE(Moved, 1.5 * Step + 1e-6) << "reading " << i;
			if (Step >= 0.3)
			{
				Slowest = std::min(Slowest, Moved / Step);
				Fastest = std::max(Fastest, Moved / Step);
			}
			Previous = Now;
		}
		// The gap is closed.
		EXPECT_NEAR(fg_Seconds(_F.m_Source.f_GetSystemTime() - _F.m_Clock.f_GetTime()), 0.0, 0.11);
		EXPECT_TRUE(_F.m_Reports.empty());
		return {Slowest, Fastest};
	}
}

TEST(Clock, SlewsTowardASystemTimeAheadWithoutJumpingOrGoingBack)
{
	CClockFixture F;
	static constexpr double sc_Steps[] = {0.5};
	EXPECT_GT(fg_CheckSlewReadings(F, 5.0, sc_Steps, 200).second, 1.2); // it did speed up
}

TEST(Clock, SlewsTowardASystemTimeBehindWithUnevenStepsWithoutGoingBack)
{
	// A long step, then a short one: the slew of the long step must not be taken out of the short one's time.
	CClockFixture F;
	static constexpr double sc_Steps[] = {1.0, 0.9, 0.01, 0.3, 0.001, 1.7, 0.0, 0.05, 2.5, 0.002};
	EXPECT_LT(fg_CheckSlewReadings(F, -5.0, sc_Steps, 400).first, 0.6); // it did slow down
}

TEST(Clock, ReadersOnSeveralThreadsNeverGoBackWhileSlewingWithUnevenSteps)
{
	CClockFixture F;
	F.m_Source.m_AutoAdvance = 3;
	CTime Start = F.m_Clock.f_GetTime();
	F.m_Source.m_bPerThread = true;
	F.m_Source.m_bSystemTimeNow = true;
	F.m_Source.m_SystemOffset = -5.0;
	std::atomic<int> nBackwards{0};
	TCLatest<double> Latest{{0.0}};
	double Previous[4] = {};
	mint iStep[4] = {0, 1, 2, 3};
	{
		CReaders Readers([&](int _iThread) {
			// Uneven steps: mostly tiny, now and then long, different on every thread.
			static constexpr mint sc_Steps[] = {0, 1, 30000, 100, 5000, 2, 500, 50000, 7, 0, 1000};
			F.m_Source.m_Counter += sc_Steps[iStep[_iThread]++ % mint(std::size(sc_Steps))];
			double Now = Latest.f_Read([&] { return fg_Seconds(F.m_Clock.f_GetTime() - Start); });
			if (Now < Previous[_iThread])
				++nBackwards;
			Previous[_iThread] = Now;
		});
		// Behind, then ahead, then behind again, so that the slew changes direction under the readers.
		for (double Offset : {-5.0, 3.0, -4.0})
		{
			F.m_Source.m_SystemOffset = Offset;
			Readers.f_WaitFor(30000);
		}
	}
	EXPECT_EQ(nBackwards.load(), 0);
	EXPECT_EQ(Latest.m_nBelow.load(), 0);
	EXPECT_TRUE(F.m_Reports.empty());
	EXPECT_FALSE(F.m_Clock.f_IsSafeMode());
}

TEST(Clock, ReadingTheTicksStartsTheClock)
{
	CClockFixture F;
	mint First = F.m_Clock.f_GetTicks();
	EXPECT_TRUE(F.m_Clock.f_IsStarted());
	EXPECT_EQ(F.m_Clock.f_GetFrequency(), mc_Frequency);
	F.m_Source.f_Advance(0.25);
	EXPECT_EQ(F.m_Clock.f_GetTicks() - First, mc_Frequency / 4);
}

TEST(Clock, MoreThanSixtySecondsOffReanchorsAndReports)
{
	CClockFixture F;
	F.m_Clock.f_GetTime();
	F.m_Source.f_Advance(3.0);
	CTime Before = F.m_Clock.f_GetTime();
	F.m_Source.m_SystemOffset = -120.0;
	F.m_Source.f_Advance(1.5);
	CTime After = F.m_Clock.f_GetTime();
	EXPECT_EQ(After, F.m_Source.f_GetSystemTime());
	ASSERT_EQ(F.m_Reports.size(), 1u);
	EXPECT_EQ(F.m_Reports[0].m_Message, "System time more than 60 seconds off");
	EXPECT_NEAR(fg_Seconds(F.m_Reports[0].m_Old - Before), 1.5, 1e-6);
	EXPECT_EQ(F.m_Reports[0].m_New, After);
	// From there the clock runs with the system time.
	F.m_Source.f_Advance(1.0);
	EXPECT_NEAR(fg_Seconds(F.m_Clock.f_GetTime() - After), 1.0, 1e-6);
	EXPECT_EQ(F.m_Reports.size(), 1u);
}

TEST(Clock, DisagreeingTimersSwitchToTheSafeTimer)
{
	CClockFixture F;
	F.m_Clock.f_GetTime();
	// Over an hour, 1.5 s apart is within the allowed error of 2 s.
	F.m_Source.f_Advance(3600.0);
	F.m_Source.m_SafeSkew -= 1500;
	F.m_Clock.f_GetTicks();
	EXPECT_FALSE(F.m_Clock.f_IsSafeMode());
	// Over ten seconds it is not.
	F.m_Source.f_Advance(10.0);
	F.m_Source.m_SafeSkew -= 1500;
	mint Ticks = F.m_Clock.f_GetTicks();
	EXPECT_TRUE(F.m_Clock.f_IsSafeMode());
	ASSERT_EQ(F.m_Reports.size(), 1u);
	CReport const &Safe = F.m_Reports.back();
	EXPECT_TRUE(Safe.m_Old.f_IsInvalid());
	EXPECT_EQ(Safe.m_Message.rfind("Safe timer enabled: Precise timer: 0x", 0), 0u) << Safe.m_Message;
	EXPECT_NE(Safe.m_Message.find("Max allowed error: 1"), std::string::npos) << Safe.m_Message;
	// From now on ticks follow the millisecond timer only, in whole milliseconds.
	F.m_Source.m_SafeSkew += 7;
	EXPECT_EQ(F.m_Clock.f_GetTicks() - Ticks, 7 * (mc_Frequency / 1000));
	F.m_Source.f_Advance(100.0); // the performance counter no longer matters
	F.m_Source.m_SafeSkew -= 100000;
	EXPECT_EQ(F.m_Clock.f_GetTicks() - Ticks, 7 * (mc_Frequency / 1000));
}

// The readings compare the counter with the source's check timer; the safe timer serves only after the switch.
TEST(Clock, ReadingsCheckTheCounterAgainstTheCheckTimerAndSafeModeUsesTheSafeTimer)
{
	CClockFixture F;
	F.m_Source.m_bOwnCheckTimer = true;
	F.m_Clock.f_GetTime();
	// A safe timer far off does not matter while the check timer agrees with the counter.
	F.m_Source.f_Advance(10.0);
	F.m_Source.m_SafeSkew -= 100000;
	F.m_Clock.f_GetTicks();
	F.m_Clock.f_GetTime();
	EXPECT_FALSE(F.m_Clock.f_IsSafeMode());
	EXPECT_TRUE(F.m_Reports.empty());
	// A check timer 1.5 s off over ten seconds switches.
	F.m_Source.f_Advance(10.0);
	F.m_Source.m_CheckSkew -= 1500;
	mint Ticks = F.m_Clock.f_GetTicks();
	EXPECT_TRUE(F.m_Clock.f_IsSafeMode());
	ASSERT_EQ(F.m_Reports.size(), 1u);
	EXPECT_EQ(F.m_Reports.back().m_Message.rfind("Safe timer enabled: Precise timer: 0x", 0), 0u) << F.m_Reports.back().m_Message;
	// Then the ticks follow the safe timer, not the check timer.
	F.m_Source.m_SafeSkew += 7;
	F.m_Source.m_CheckSkew += 100000;
	EXPECT_EQ(F.m_Clock.f_GetTicks() - Ticks, 7 * (mc_Frequency / 1000));
}

TEST(Clock, SwitchToTheSafeTimerAfterTicksOnlyReadingsKeepsTicksAndTimeGoingForward)
{
	CClockFixture F;
	F.m_Clock.f_GetTime();
	F.m_Source.f_Advance(0.5);
	CTime TimeBefore = F.m_Clock.f_GetTime(); // within the second of the last check: no new check
	// Fifty seconds of tick readings without a time reading, so without a check.
	mint TicksBefore = 0;
	for (int i = 0; i < 50; ++i)
	{
		F.m_Source.f_Advance(1.0);
		TicksBefore = F.m_Clock.f_GetTicks();
	}
	ASSERT_FALSE(F.m_Clock.f_IsSafeMode());
	// Then the timers disagree.
	F.m_Source.f_Advance(10.0);
	F.m_Source.m_SafeSkew -= 1500;
	mint TicksAfter = F.m_Clock.f_GetTicks();
	ASSERT_TRUE(F.m_Clock.f_IsSafeMode());
	EXPECT_GE(TicksAfter, TicksBefore);
	CTime TimeAfter = F.m_Clock.f_GetTime();
	EXPECT_GE(TimeAfter, TimeBefore);
	// The safe ticks continue from the last value handed out, on the same time scale.
	EXPECT_NEAR(fg_Seconds(TimeAfter - TimeBefore), 50.0, 1e-3);
	ASSERT_EQ(F.m_Reports.size(), 1u);
	EXPECT_EQ(F.m_Reports[0].m_Message.rfind("Safe timer enabled: ", 0), 0u) << F.m_Reports[0].m_Message;
	EXPECT_GE(F.m_Reports[0].m_New, TimeBefore);
	F.m_Source.m_SafeSkew += 3;
	EXPECT_EQ(F.m_Clock.f_GetTicks() - TicksAfter, 3 * (mc_Frequency / 1000));
}

TEST(Clock, TicksReadAfterAnotherThreadsReadingAreNotBelowItAcrossTheSwitch)
{
	CClockFixture F;
	F.m_Source.m_AutoAdvance = 10;
	F.m_Clock.f_GetTime();
	TCLatest<mint> Latest{{0}};
	{
		CReaders Readers([&](int) { Latest.f_Read([&] { return F.m_Clock.f_GetTicks(); }); });
		Readers.f_WaitFor(20000);
		F.m_Source.m_SafeSkew -= 1500;
		while (!F.m_Clock.f_IsSafeMode())
			std::this_thread::yield();
		F.m_Source.m_SafeSkew += 1; // the safe timer moves on
		Readers.f_WaitFor(20000);
	}
	EXPECT_EQ(Latest.m_nBelow.load(), 0);
	ASSERT_EQ(F.m_Reports.size(), 1u);
	EXPECT_GE(F.m_Clock.f_GetTime(), F.m_Reports[0].m_New);
}

TEST(Clock, ReadersStayMonotonicWhileAnotherThreadReanchors)
{
	CClockFixture F;
	// One tick a reading: however the threads are scheduled, the test's readings stay far within the second until
	// the next comparison, so the jump is the only one that moves the clock.
	F.m_Source.m_AutoAdvance = 1;
	F.m_Clock.f_GetTime(); // the start reads the system time before its first counter reading
	F.m_Source.m_bPerThread = true;
	std::atomic<int> nBackwards{0};
	CTime Previous[4];
	{
		CReaders Readers([&](int _iThread) {
			CTime Now = F.m_Clock.f_GetTime();
			if (Now < Previous[_iThread])
				++nBackwards;
			Previous[_iThread] = Now;
		});
		Readers.f_WaitFor(20000);
		F.m_Source.m_SystemOffset = 120.0;
		Readers.f_WaitFor(20000);
	}
	EXPECT_EQ(nBackwards.load(), 0);
	ASSERT_EQ(F.m_Reports.size(), 1u);
	// The jump is taken by whichever reader gets the lock, at the highest ticks any reader has used, while its system
	// time follows its own older counter reading: the clock lags by what the racing readers added meanwhile, and by
	// nothing else (a tick of rounding aside).
	CTime Now = F.m_Clock.f_GetTime();
	double Lag = fg_Seconds(F.m_Source.f_GetSystemTime() - Now);
	double Raced = double(F.m_Reports[0].m_RacedTicks) / mc_Frequency;
	EXPECT_GE(Lag, -2e-6);
	EXPECT_LE(Lag, Raced + 2e-6) << "racing readers added " << F.m_Reports[0].m_RacedTicks << " ticks";
}

TEST(Clock, NextTimeOfDay)
{
	CTime At0559 = fg_MakeTime(2024, 3, 5, 5, 59 * 60.0);
	EXPECT_EQ(fg_NextTimeOfDay(6, At0559), fg_MakeTime(2024, 3, 5, 6, 0.0));
	CTime At0600 = fg_MakeTime(2024, 3, 5, 6, 0.0);
	EXPECT_EQ(fg_NextTimeOfDay(6, At0600), fg_MakeTime(2024, 3, 6, 6, 0.0));
	EXPECT_EQ(fg_NextTimeOfDay(6, fg_MakeTime(2024, 12, 31, 23, 0.0)), fg_MakeTime(2025, 1, 1, 6, 0.0));
	// Hours outside 0-23 count from midnight of the day.
	EXPECT_EQ(fg_NextTimeOfDay(-1, At0559), fg_MakeTime(2024, 3, 5, 23, 0.0));
	EXPECT_EQ(fg_NextTimeOfDay(-48, At0559), fg_MakeTime(2024, 3, 6, 0, 0.0));
	EXPECT_EQ(fg_NextTimeOfDay(25, At0559), fg_MakeTime(2024, 3, 6, 1, 0.0));
	CTime FarBack = fg_NextTimeOfDay(-2000000000, At0559);
	EXPECT_GT(FarBack, At0559);
	EXPECT_LE(FarBack, At0559 + mc_TimeSpanDay);
	EXPECT_EQ(fg_MakeTime(2024, 3, 5, 0, 0.0).m_Seconds % 3600, FarBack.m_Seconds % 3600);
}

TEST(Clock, GlobalClockFollowsTheSystemTime)
{
	CClock &Clock = fg_GetClock();
	CTime Now = Clock.f_GetTime();
	CTime System = fg_SystemClockSource().f_GetSystemTime();
	EXPECT_LT(std::abs(fg_Seconds(System - Now)), 60.0); // same epoch and scale; the bound leaves room for a stalled machine
	EXPECT_GT(Clock.f_GetFrequency(), 0);
	EXPECT_EQ(&Clock, &fg_GetClock());
	mint First = Clock.f_GetTicks();
	mint Second = Clock.f_GetTicks();
	EXPECT_LE(First, Second);
}
