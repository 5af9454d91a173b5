#include "dravinkel/time/source/Clock.h"

#include "dravinkel/core/source/FrameworkRuntime.h"
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/core/source/platform/PlatformSupportTimerResolution.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/time/source/TimeFormat.h"

#include <windows.h>

#include <cmath>
#include <new>

namespace NDvk::NTime
{
	namespace
	{
		class CSystemClockSource final : public ICClockSource
		{
		public:
			mint f_GetPerformanceCounter() override
			{
				LARGE_INTEGER Counter;
				QueryPerformanceCounter(&Counter);
				return Counter.QuadPart;
			}
			mint f_GetPerformanceFrequency() override
			{
				LARGE_INTEGER Frequency;
				QueryPerformanceFrequency(&Frequency);
				return Frequency.QuadPart;
			}
			mint f_GetSafeMilliseconds() override
			{
				return NSys::fg_GetTickCount64();
			}
			mint f_GetCheckMilliseconds() override
			{
				return mint(GetTickCount64());
			}
			CTime f_GetSystemTime() override
			{
				CTime Time;
				NSys::fg_GetSystemTime(Time);
				return Time;
			}
			CTime f_GetLocalTimeOffset() override
			{
				CTime Offset;
				NSys::fg_GetLocalTimeOffset(Offset);
				return Offset;
			}
			void f_OnSafeTimerEnabled() override
			{
				// Once per process: the safe timer then counts in whole milliseconds; the period ends at shutdown.
				NSys::fg_InitTimerResolution();
			}
		};

		// Whole ticks of a span: whole seconds times the frequency plus the fraction's share, truncated.
		mint fg_SpanToTicks(CTime const &_Span, mint _Frequency, double _FrequencyDouble)
		{
			return _Span.m_Seconds * _Frequency + mint(_FrequencyDouble * (double(_Span.m_Fraction) * mc_SecondsPerFractionUnit));
		}
	}

	ICClockSource &fg_SystemClockSource()
	{
		static CSystemClockSource s_Source;
		return s_Source;
	}

	CClock::CClock(ICClockSource &_Source, FReport _fReport) : mp_pSource(&_Source), mp_fReport(std::move(_fReport))
	{
	}

	CClock::~CClock()
	{
		// The holder's destructor frees its slot and every thread's readings.
	}

	CTime CClock::f_GetLocalOffset() const noexcept
	{
		return CTime(mp_LocalOffsetSeconds.load(std::memory_order_relaxed), 0);
	}

	void CClock::f_Start()
	{
		// Not under the check lock: the allocation takes the thread-local context's lock, under which holder
		// operations may read this clock for the first time. Readers that come before the slot exists take the
		// counter unchecked.
		if (mp_bHolderMade.exchange(1) == 0)
		{
			mp_Readings.f_Alloc();
			mp_bChecked.exchange(1);
		}
		{
			NThread::TCScopeLock Lock(mp_CheckLock);
			if (mp_Frequency.load(std::memory_order_relaxed) != 0)
				return;
			mp_BaseTime = mp_pSource->f_GetSystemTime();
			// The counter itself: a checked reading could create this thread's readings under the check lock.
			mint BaseTicks = mp_pSource->f_GetPerformanceCounter();
			mint Frequency = mp_pSource->f_GetPerformanceFrequency();
			if (Frequency <= 0)
				Frequency = 1;
			mp_BaseTicks.store(BaseTicks, std::memory_order_relaxed);
			mp_SecondsPerSafeUnit = 0.001;
			mp_SecondsPerTick = 1.0 / double(Frequency);
			mp_FrequencyDouble = double(Frequency);
			mp_SlewRate.store(0.0, std::memory_order_relaxed);
			mp_SlewCarry = 0.0;
			mp_TicksIn100ms = mint(double(Frequency) * 0.1);
			mp_TicksIn60s = mint(double(Frequency) * 60.0);
			mp_SlewStart = BaseTicks;
			mp_LocalOffsetSeconds.store(mp_pSource->f_GetLocalTimeOffset().m_Seconds, std::memory_order_relaxed);
			mp_NextCheck.store(BaseTicks, std::memory_order_relaxed);
			mp_NextOffsetRefresh = BaseTicks + 60 * Frequency;
			// Published last: a reader that sees the frequency sees the whole base.
			mp_Frequency.store(Frequency, std::memory_order_release);
		}
		// Outside the check lock: a reading may call the clock callbacks.
		CTime Unused;
		f_GetTime(Unused);
		mp_bStarted.store(1, std::memory_order_release);
	}

	mint CClock::fp_GetRawTicks()
	{
		if (mp_bSafeMode.load(std::memory_order_acquire))
		{
			mint Ticks;
			{
				NThread::TCScopeLock Lock(mp_SafeLock);
				mint Milliseconds = mp_pSource->f_GetSafeMilliseconds();
				double Elapsed = double(umint(Milliseconds - mp_LastSafeReading));
				mp_LastSafeReading = Milliseconds;
				mp_SynthesisedTicks += mint(std::round(Elapsed * mp_TicksPerMillisecond));
				Ticks = mp_SynthesisedTicks;
			}
			fp_RaiseHighest(Ticks);
			return Ticks;
		}
		if (!mp_bChecked.load(std::memory_order_acquire))
			return fp_HandOut(mp_pSource->f_GetPerformanceCounter());

		CReading &Reading = mp_Readings.f_Get();
		mint Counter = mp_pSource->f_GetPerformanceCounter();
		mint Milliseconds = mp_pSource->f_GetCheckMilliseconds();
		mint Frequency = mp_Frequency.load(std::memory_order_acquire);
		if (Reading.m_SafeMilliseconds != -1 && Reading.m_Counter != -1 && Frequency)
		{
			double PreciseElapsed = double(Counter - Reading.m_Counter) * mp_SecondsPerTick;
			double SafeElapsed = double(Milliseconds - Reading.m_SafeMilliseconds) * 0.001;
			double AllowedError = 1.0;
			if (SafeElapsed > 100.0)
				AllowedError = SafeElapsed * 0.0002777777777777778 + 1.0;
			if (std::fabs(PreciseElapsed - SafeElapsed) > AllowedError)
			{
				NStr::CStr Report = NStr::fg_Format
					(
						"Precise timer: 0x{nfh,sf0,sj16}   Safe timer: 0x{nfh,sf0,sj16}   Precise timer diff: {}   Safe timer diff: {}   Max allowed error: {}"
						, Counter
						, Milliseconds
						, PreciseElapsed
						, SafeElapsed
						, AllowedError
					)
				;
				fp_EnableSafeTimer(Report);
				return fp_GetRawTicks();
			}
		}
		Reading.m_SafeMilliseconds = Milliseconds;
		Reading.m_Counter = Counter;
		return fp_HandOut(Counter);
	}

	mint CClock::fp_HandOut(mint _Ticks)
	{
		// Sequentially consistent with the switch, which sets safe mode before it reads the highest value: either
		// the switch sees this value, or this reading sees safe mode and answers the safe ticks instead.
		fp_RaiseHighest(_Ticks);
		if (mp_bSafeMode.load(std::memory_order_seq_cst))
			return fp_GetRawTicks();
		return _Ticks;
	}

	void CClock::fp_RaiseHighest(mint _Ticks)
	{
		mint Highest = mp_HighestTicks.load(std::memory_order_seq_cst);
		while (_Ticks > Highest && !mp_HighestTicks.compare_exchange_weak(Highest, _Ticks, std::memory_order_seq_cst))
		{
		}
	}

	void CClock::fp_EnableSafeTimer(NStr::CStr const &_Report)
	{
		{
			NThread::TCScopeLock Lock(mp_CheckLock);
			if (mp_bSafeMode.load(std::memory_order_relaxed))
				return;
			mp_pSource->f_OnSafeTimerEnabled();
			{
				// Safe readers wait on this lock until the safe state is set.
				NThread::TCScopeLock SafeLock(mp_SafeLock);
				mp_bSafeMode.store(1, std::memory_order_seq_cst);
				// Continue from the last check, or from the highest tick value handed out when ticks were read
				// without a check since: resuming below it would move ticks and time back.
				mint Synthesised = mp_LastCheckTicks.load(std::memory_order_relaxed);
				mint Highest = mp_HighestTicks.load(std::memory_order_seq_cst);
				mp_SynthesisedTicks = Highest > Synthesised ? Highest : Synthesised;
				mp_LastSafeReading = mp_pSource->f_GetSafeMilliseconds();
				mp_TicksPerMillisecond = double(mp_pSource->f_GetPerformanceFrequency()) / 1000.0;
			}
		}
		CTime Now;
		f_GetTime(Now);
		fp_Report(CTime(), Now, NStr::fg_Format("Safe timer enabled: {}", _Report));
	}

	void CClock::f_GetTime(CTime &o_Time)
	{
		if (mp_Frequency.load(std::memory_order_acquire) == 0)
			f_Start();
		fp_CheckSystemTime(fp_GetRawTicks(), o_Time);
	}

	CTime CClock::fp_TimeAt(mint _Ticks, mint _BaseTicks) const
	{
		mint Frequency = mp_Frequency.load(std::memory_order_acquire);
		CTime Time = mp_BaseTime;
		mint Difference = _Ticks - _BaseTicks;
		umint Magnitude = Difference >= 0 ? umint(Difference) : umint(-Difference);
		mint Whole = mint(Magnitude / umint(Frequency));
		std::uint64_t Part = std::uint64_t(double(Magnitude % umint(Frequency)) / double(Frequency) * mc_FractionUnitsDouble);
		if (Part >= mc_FractionUnits)
			Part = mc_FractionUnits - 1;
		if (Difference >= 0)
			Time += CTime(Whole, Part);
		else
		{
			Time.m_Seconds -= Whole;
			if (Time.m_Fraction < Part)
			{
				--Time.m_Seconds;
				Time.m_Fraction = Time.m_Fraction + mc_FractionUnits - Part;
			}
			else
				Time.m_Fraction -= Part;
		}
		return Time;
	}

	void CClock::fp_ApplySlew(mint _Ticks)
	{
		mint SlewStart = mp_SlewStart.load(std::memory_order_relaxed);
		if (_Ticks <= SlewStart)
			return;
		double Rate = mp_SlewRate.load(std::memory_order_relaxed);
		if (Rate != 0.0)
		{
			double Correction = double(_Ticks - SlewStart) * Rate + mp_SlewCarry;
			double Whole = std::trunc(Correction);
			mp_BaseTicks.fetch_add(mint(Whole), std::memory_order_relaxed);
			mp_SlewCarry = Correction - Whole;
		}
		mp_SlewStart.store(_Ticks, std::memory_order_relaxed);
	}

	void CClock::fp_CheckSystemTime(mint _Ticks, CTime &o_Time)
	{
		mint Frequency = mp_Frequency.load(std::memory_order_acquire);
		auto fNotDue = [&](mint _At, CTime const &_Time, CTime const &_System) {
			mint UntilCheck = mp_NextCheck.load(std::memory_order_relaxed) - _At;
			mint Seconds = fg_TimeDifference(_Time, _System).m_Seconds;
			return UntilCheck >= 0 && UntilCheck <= 2 * Frequency && Seconds <= 60 && Seconds >= -60;
		};

		CTime System = mp_pSource->f_GetSystemTime();
		{
			// The common case without a lock: no slew, no check due, and no reading or anchor later than these ticks.
			umint Generation = mp_Generation.load(std::memory_order_seq_cst);
			if (!(Generation & 1) && mp_SlewRate.load(std::memory_order_relaxed) == 0.0
				&& _Ticks >= mp_SlewStart.load(std::memory_order_relaxed))
			{
				CTime Time = fp_TimeAt(_Ticks, mp_BaseTicks.load(std::memory_order_relaxed));
				bool bNotDue = fNotDue(_Ticks, Time, System);
				std::atomic_thread_fence(std::memory_order_acquire);
				if (bNotDue && mp_Generation.load(std::memory_order_relaxed) == Generation)
				{
					o_Time = Time;
					return;
				}
			}
		}

		bool bJumped = false;
		CTime OldTime;
		CTime Time;
		{
			NThread::TCScopeLock Lock(mp_CheckLock);
			// Lock-free readers that took their snapshot before this change have handed out their ticks (sequentially
			// consistent with this count), so the ticks below cover them.
			umint Generation = mp_Generation.load(std::memory_order_relaxed);
			mp_Generation.store(Generation + 1, std::memory_order_seq_cst);
			std::atomic_thread_fence(std::memory_order_seq_cst);
			// A reading never uses ticks older than what another reading used or the clock was anchored at: its time
			// is that of the latest such point, so no reading, on any thread, gets a time below an earlier one.
			mint Ticks = _Ticks;
			mint Floor = mp_SlewStart.load(std::memory_order_relaxed);
			mint Highest = mp_HighestTicks.load(std::memory_order_seq_cst);
			Floor = Highest > Floor ? Highest : Floor;
			if (Ticks < Floor)
				Ticks = Floor;
			// The slew up to this reading is applied before its time is computed.
			fp_ApplySlew(Ticks);
			mp_LastCheckTicks.store(Ticks, std::memory_order_relaxed);
			Time = fp_TimeAt(Ticks, mp_BaseTicks.load(std::memory_order_relaxed));
			if (!fNotDue(Ticks, Time, System))
			{
				System = mp_pSource->f_GetSystemTime();
				if (!fNotDue(Ticks, Time, System))
				{
					mp_NextCheck.store(Ticks + Frequency, std::memory_order_relaxed);
					mint Off = fg_SpanToTicks(fg_TimeDifference(System, mp_BaseTime), Frequency, mp_FrequencyDouble)
						+ mp_BaseTicks.load(std::memory_order_relaxed) - Ticks;
					mint Magnitude = Off < 0 ? -Off : Off;
					if (Magnitude > mp_TicksIn60s)
					{
						mp_BaseTicks.fetch_sub(Off, std::memory_order_relaxed);
						OldTime = Time;
						Time = System;
						bJumped = true;
					}
					else if (Magnitude > mp_TicksIn100ms)
					{
						double Rate = -double(Off) / (double(Frequency) * 10.0);
						Rate = Rate < -0.5 ? -0.5 : (Rate > 0.5 ? 0.5 : Rate);
						mp_SlewRate.store(Rate, std::memory_order_relaxed);
					}
					else
						mp_SlewRate.store(0.0, std::memory_order_relaxed);
					mint UntilRefresh = mp_NextOffsetRefresh - Ticks;
					if (UntilRefresh < 0 || UntilRefresh > 120 * Frequency)
					{
						mp_LocalOffsetSeconds.store(mp_pSource->f_GetLocalTimeOffset().m_Seconds, std::memory_order_relaxed);
						mp_NextOffsetRefresh = Ticks + 60 * Frequency;
					}
				}
			}
			mp_Generation.store(Generation + 2, std::memory_order_release);
		}
		o_Time = Time;
		if (bJumped)
			fp_Report(OldTime, Time, NStr::CStr("System time more than 60 seconds off"));
	}

	void CClock::fp_Report(CTime const &_OldTime, CTime const &_NewTime, NStr::CStr const &_Message)
	{
		if (mp_fReport)
		{
			mp_fReport(_OldTime, _NewTime, _Message);
			return;
		}
		if (CFrameworkRuntime *pRuntime = fg_GetFrameworkRuntime())
			pRuntime->fp_CallClockCallbacks(_OldTime, _NewTime, _Message);
	}

	namespace
	{
		double fg_GlobalClockSpeed()
		{
			return fg_GetClock().f_GetSpeed();
		}
	}

	CClock &fg_GetClock()
	{
		static CClock *s_pClock = []() -> CClock * {
			// Waits of the operating-system layer turn clock seconds into real time with the clock's speed.
			NSys::fg_SetClockSpeedQuery(&fg_GlobalClockSpeed);
			CFrameworkRuntime::fs_SetServiceHooks
				(
					TCRuntimeServiceHooks<CClock>
					{
						[]() -> CClock * {
							umint Size = sizeof(CClock);
							void *pBlock = NMem::fg_AllocNonTracked(Size);
							return new (pBlock) CClock();
						}
						, nullptr
						, [](CClock *_pClock) {
							_pClock->~CClock();
							NMem::fg_FreeNonTracked(_pClock);
						}
					}
				)
			;
			if (CFrameworkRuntime *pRuntime = fg_GetFrameworkRuntime())
			{
				if (CClock *pClock = pRuntime->f_GetClock())
					return pClock;
			}
			// Without a run-time object (programs and tests that never started the framework).
			alignas(CClock) static std::uint8_t s_Storage[sizeof(CClock)];
			return new (s_Storage) CClock();
		}();
		return *s_pClock;
	}

	CTime fg_GetLocalNow()
	{
		CClock &Clock = fg_GetClock();
		CTime Now = Clock.f_GetTime();
		return Now + Clock.f_GetLocalOffset();
	}

	CTime fg_NextTimeOfDay(mint _Hour, CTime const &_LocalNow)
	{
		CCalendarFields Fields = fg_TimeToCalendar(_LocalNow);
		CTime Time = fg_MakeTime(Fields.m_Year, Fields.m_Month, Fields.m_DayOfMonth, _Hour, 0.0);
		// All the whole days at once: an hour far below 0 would otherwise cost a step per day.
		if (Time <= _LocalNow)
			Time.m_Seconds += ((_LocalNow.m_Seconds - Time.m_Seconds) / mc_TimeSpanDay.m_Seconds + 1) * mc_TimeSpanDay.m_Seconds;
		return Time;
	}

	CTime fg_NextTimeOfDay(mint _Hour)
	{
		return fg_NextTimeOfDay(_Hour, fg_GetLocalNow());
	}
}
