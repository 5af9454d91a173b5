// The connection's count-downs and the keep-alive's ping bookkeeping.
#include "projects/kexora/client/shared/source/ServerConnectionTimeout.h"

using namespace NDvk;

double fg_SecondsSince(NTime::CClock &_Clock, mint _StartTick)
{
	// A clock without a frequency yields 0 s instead of dividing by zero.
	double Frequency = _Clock.f_GetFrequencyDouble();
	if (Frequency <= 0.0)
		return 0.0;
	// For example, 3000 ticks since the start at 1000 ticks per second give 3.0 s.
	return double(_Clock.f_GetTicks() - _StartTick) / Frequency;
}

CKXC_ConnectionTimeout::CKXC_ConnectionTimeout(NTime::CClock &_Clock, bool _bExpiryDisabled, double _Interval)
	: m_pClock(&_Clock)
	, m_bExpiryDisabled(_bExpiryDisabled ? 1 : 0)
	, m_Interval(_Interval)
{
	// The tick rate is known once the clock has started.
	if (!_Clock.f_IsStarted())
		_Clock.f_Start();
	// f_Now counts seconds from this tick.
	m_CreationTick = _Clock.f_GetTicks();
}

double CKXC_ConnectionTimeout::f_Now() const
{
	return fg_SecondsSince(*m_pClock, m_CreationTick);
}

void CKXC_ConnectionTimeout::f_Start(double _Timeout)
{
	// Adds the span since the last update, which the next f_Update subtracts again. For example,
	// with the last update at 10.0, a start at 10.4 for 5 s and an update at 10.5, 5.4 − 0.5
	// leaves 4.9 s.
	m_Remaining = _Timeout + (m_LastUpdate != 0.0 ? f_Now() - m_LastUpdate : 0.0);
	m_bArmed = true;
	m_bExpired = 0;
	m_Timeout = _Timeout;
}

void CKXC_ConnectionTimeout::f_Disarm()
{
	m_bArmed = false;
	m_Remaining = 0.0;
}

void CKXC_ConnectionTimeout::f_Update()
{
	double Now = f_Now();
	// The first update has no earlier one, so its step is 0.
	double Step = m_LastUpdate != 0.0 ? Now - m_LastUpdate : 0.0;
	m_LastUpdate = Now;
	if (Step < m_MaximumStep)
	{
		if (m_bArmed)
		{
			m_Remaining -= Step;
			// With expiry disabled, the remaining time can go negative without expiring.
			if (m_Remaining <= 0.0 && !m_bExpiryDisabled)
				m_bExpired = 1;
		}
	}
	else if (m_bArmed)
		f_Start(m_Timeout);
}

bool CKXC_ConnectionTimeout::f_IsPingDue() const
{
	// The first ping is due at once.
	return m_bPingingEnabled && (m_LastPingTime == 0.0 || f_Now() - m_LastPingTime > m_Interval);
}

void CKXC_ConnectionTimeout::f_OnPing()
{
	m_LastPingTime = f_Now();
	m_PingSendTimes.f_Insert(m_LastPingTime);
}

void CKXC_ConnectionTimeout::f_OnPong()
{
	// A reply with no outstanding ping leaves the timer armed.
	if (!f_IsPingOutstanding())
		return;
	f_Disarm();
	// Once every ping is answered, the list empties so it cannot grow without bound.
	if (++m_PingHead == m_PingSendTimes.f_GetLen())
	{
		m_PingSendTimes.f_Clear();
		m_PingHead = 0;
	}
}

bool CKXC_ConnectionTimeout::f_IsPingOutstanding() const
{
	return m_PingHead < m_PingSendTimes.f_GetLen();
}
