#pragma once
// The process's global clock. The time is the system time taken once at start plus the elapsed performance-counter
// ticks, so small corrections of the system time never make it jump: the clock slews toward the system time (a
// tenth of the gap per second, at most half a second per second) and jumps only when the two differ by more than
// 60 seconds. Every thread checks the performance counter against the millisecond timer between its own readings;
// when they disagree beyond one second (plus one second per hour) the whole process switches for good to ticks
// synthesised from the millisecond timer. Jumps and the switch are reported to the run-time object's clock
// callbacks. Readings take no lock: they read a consistent snapshot of the state (a sequence count guards it), and
// the check lock is taken only when a comparison with the system time is due (once a second), while a slew is
// active, or on a jump. Outside a jump the time never goes back, on one thread or across threads: the slew is applied
// up to a reading's ticks before its time is computed, and a reading never uses ticks older than a point the clock
// was already read or anchored at.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/function/source/Function.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/thread/source/Mutual.h"
#include "dravinkel/thread/source/ThreadLocal.h"
#include "dravinkel/time/source/Time.h"

#include <atomic>
#include <cstdint>

namespace NDvk::NTime
{
	// Where the clock reads its time sources; the system's is the default, tests inject their own.
	class ICClockSource
	{
	public:
		virtual mint f_GetPerformanceCounter() = 0;
		virtual mint f_GetPerformanceFrequency() = 0;
		// The safe timer: a 64-bit millisecond count that never goes backwards.
		virtual mint f_GetSafeMilliseconds() = 0;
		// The millisecond count each reading compares the performance counter with. The comparison allows a second,
		// so any millisecond count since start serves; the system's is the tick count, which is a memory read where
		// the safe timer may cost a system call. The safe timer by default.
		virtual mint f_GetCheckMilliseconds() { return f_GetSafeMilliseconds(); }
		virtual CTime f_GetSystemTime() = 0;
		// Seconds east of universal time, as a span.
		virtual CTime f_GetLocalTimeOffset() = 0;
		// Called once when the process switches to the safe timer (raises the timer resolution).
		virtual void f_OnSafeTimerEnabled() {}

	protected:
		~ICClockSource() = default;
	};

	// QueryPerformanceCounter, the 64-bit tick count, GetSystemTimeAsFileTime and the time-zone offset.
	ICClockSource &fg_SystemClockSource();

	class CClock
	{
	public:
		using FReport = NFunction::TCFunction<void(CTime const &_OldTime, CTime const &_NewTime, NStr::CStr const &_Message)>;

		// Not started: the first reading starts it. Reports go to the run-time object's clock callbacks unless a
		// report function is given.
		explicit CClock(ICClockSource &_Source = fg_SystemClockSource(), FReport _fReport = FReport());
		~CClock();
		CClock(CClock const &) = delete;
		CClock &operator=(CClock const &) = delete;

		// Takes the base time and ticks from the sources; readings start it when needed.
		void f_Start();
		// The current universal time.
		void f_GetTime(CTime &o_Time);
		CTime f_GetTime()
		{
			CTime Time;
			f_GetTime(Time);
			return Time;
		}
		// Monotonic ticks on the scale of f_GetFrequency; the first reading starts the clock, so that the frequency
		// is known to whoever turns ticks into seconds.
		mint f_GetTicks()
		{
			if (mp_Frequency.load(std::memory_order_acquire) == 0) [[unlikely]]
				f_Start();
			return fp_GetRawTicks();
		}
		// Ticks per second (0 before the start) and the same as a double.
		mint f_GetFrequency() const noexcept
		{
			return mp_Frequency.load(std::memory_order_acquire);
		}
		double f_GetFrequencyDouble() const noexcept
		{
			return mp_FrequencyDouble;
		}
		// Clock seconds per real second: 1.0 in this system; waits divide by it.
		double f_GetSpeed() const noexcept
		{
			return mp_Speed;
		}
		bool f_IsStarted() const noexcept
		{
			return mp_bStarted.load(std::memory_order_acquire) != 0;
		}
		bool f_IsSafeMode() const noexcept
		{
			return mp_bSafeMode.load(std::memory_order_acquire) != 0;
		}
		// Seconds east of universal time (seconds 0x7FFFFFFFFFFFFFFF before the start).
		CTime f_GetLocalOffset() const noexcept;

	private:
		struct CReading
		{
			mint m_SafeMilliseconds = -1;
			mint m_Counter = -1;
		};
		// Each thread's last pair of readings; a new thread starts from its creator's.
		class CReadingHolder : public NThread::TCThreadLocal<CReading>
		{
		public:
			void *f_CloneValue(void *_pSource, bool _bReplace) override
			{
				return fs_New(*static_cast<CReading *>(_pSource));
			}
		};

		mint fp_GetRawTicks();
		// Records a precise tick value as handed out; answers it, or the safe ticks when the switch came first.
		mint fp_HandOut(mint _Ticks);
		// Raises the highest tick value handed out to _Ticks.
		void fp_RaiseHighest(mint _Ticks);
		// The time at a tick count for a base tick count.
		CTime fp_TimeAt(mint _Ticks, mint _BaseTicks) const;
		// The time of a reading of _Ticks, with the slew and the comparison with the system time.
		void fp_CheckSystemTime(mint _Ticks, CTime &o_Time);
		// Under the check lock: moves the base ticks by the slew of the ticks since the slew start up to _Ticks.
		void fp_ApplySlew(mint _Ticks);
		void fp_EnableSafeTimer(NStr::CStr const &_Report);
		void fp_Report(CTime const &_OldTime, CTime const &_NewTime, NStr::CStr const &_Message);

		ICClockSource *mp_pSource;
		FReport mp_fReport;
		CReadingHolder mp_Readings;
		std::atomic<std::uint8_t> mp_bChecked{0};
		std::atomic<std::uint8_t> mp_bHolderMade{0};
		CTime mp_BaseTime;
		std::atomic<mint> mp_LocalOffsetSeconds{0x7FFFFFFFFFFFFFFF};
		std::atomic<mint> mp_BaseTicks{0};
		std::atomic<mint> mp_Frequency{0};
		double mp_SecondsPerTick = 0.0;
		double mp_FrequencyDouble = 0.0;
		std::atomic<mint> mp_NextCheck{0};
		mint mp_NextOffsetRefresh = 0;
		std::atomic<double> mp_SlewRate{0.0};
		double mp_SlewCarry = 0.0;
		mint mp_TicksIn100ms = 0;
		mint mp_TicksIn60s = 0;
		// Every point at or before it has had its slew applied; readings never go below it.
		std::atomic<mint> mp_SlewStart{0};
		std::atomic<mint> mp_LastCheckTicks{0};
		double mp_Speed = 1.0;
		std::atomic<std::uint32_t> mp_bStarted{0};
		NThread::TMutual mp_CheckLock;
		NThread::TMutual mp_SafeLock;
		std::atomic<std::uint32_t> mp_bSafeMode{0};
		mint mp_SynthesisedTicks = 0;
		mint mp_LastSafeReading = 0;
		double mp_SecondsPerSafeUnit = 0.001;
		double mp_TicksPerMillisecond = 0.0;
		// The highest tick value handed out: the safe ticks continue from it, so neither the ticks nor the time go
		// back at the switch however long only the ticks were read before it; a time computed under the check lock
		// uses no ticks below it.
		std::atomic<mint> mp_HighestTicks{INT64_MIN};
		// Odd while the check lock's holder changes the base ticks, the slew or the schedule; lock-free readers take
		// their snapshot again under the lock when it moved.
		std::atomic<umint> mp_Generation{0};
	};

	// The process's clock: the run-time object's when there is one, else a static of this library.
	CClock &fg_GetClock();

	// The clock's current time plus its local offset.
	CTime fg_GetLocalNow();
	// The first local time at the given whole hour (minute 0) strictly after the local now.
	CTime fg_NextTimeOfDay(mint _Hour);
	CTime fg_NextTimeOfDay(mint _Hour, CTime const &_LocalNow);
}
