#pragma once
// The count-down of the server connection's two timers (the stage's handshake timer and the keep-alive), measured in
// seconds on the connection's clock.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/time/source/Clock.h"

#include <cstdint>

/// Seconds on _Clock from _StartTick until now; 0 while the clock has no frequency.
double fg_SecondsSince(NDvk::NTime::CClock &_Clock, mint _StartTick);

/// A count-down on the clock, in seconds since its creation. A step between updates of 15 s or more (a suspended
/// process) restarts the count-down instead of consuming it.
class CKXC_ConnectionTimeout
{
public:
	CKXC_ConnectionTimeout(NDvk::NTime::CClock &_Clock, bool _bExpiryDisabled, double _Interval);

	void f_Start(double _Timeout);
	void f_Disarm();
	void f_Update();
	bool f_IsPingDue() const;
	void f_OnPing();
	void f_OnPong();
	/// Whether a ping went out that no reply has answered yet.
	bool f_IsPingOutstanding() const;
	double f_Now() const;

	NDvk::NTime::CClock *m_pClock;
	std::uint32_t m_bExpiryDisabled;
	double m_MaximumStep = 15.0;
	double m_LastUpdate = 0.0;
	mint m_CreationTick;
	bool m_bArmed = false;
	double m_Timeout = 0.0;
	double m_Remaining = 0.0;
	std::uint32_t m_bExpired = 0;
	double m_Interval;
	NDvk::NContainer::TCVector<double> m_PingSendTimes;
	mint m_PingHead = 0;
	double m_LastPingTime = 0.0;
	std::uint32_t m_bPingingEnabled = 0;
};
