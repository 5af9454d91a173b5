#pragma once
// Drives a server connection as a session's worker does: f_Process on every wake-up, at least every 0.05 s. Used by
// the connection tests and the connection benchmark.
#include "projects/kexora/client/shared/source/ServerConnection.h"
#include "projects/kexora/client/test/StandInServer.h"

#include "dravinkel/thread/source/EventAggregate.h"
#include "dravinkel/time/source/Clock.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// A clock the test moves: counter and millisecond timer advance together, the system time with them.
class CManualClockSource final : public NDvk::NTime::ICClockSource
{
public:
	static constexpr mint mc_Frequency = 1000000;

	mint f_GetPerformanceCounter() override
	{
		++m_nReads;
		return m_Counter.load();
	}
	mint f_GetPerformanceFrequency() override
	{
		return mc_Frequency;
	}
	mint f_GetSafeMilliseconds() override
	{
		return m_Counter.load() / 1000;
	}
	NDvk::NTime::CTime f_GetSystemTime() override
	{
		return NDvk::NTime::CTime(m_StartSeconds, 0) + NDvk::NTime::CTime::fs_FromSecondsDouble(double(m_Counter.load() - mc_Base) / mc_Frequency);
	}
	NDvk::NTime::CTime f_GetLocalTimeOffset() override
	{
		return NDvk::NTime::CTime(0, 0);
	}
	void f_Advance(double _Seconds)
	{
		m_Counter += mint(_Seconds * mc_Frequency);
	}

	static constexpr mint mc_Base = 1000000000;
	mint m_StartSeconds = 60000000000;
	std::atomic<mint> m_Counter{mc_Base};
	// Readings of the counter: a test that moves the clock from another thread sees each step read before the next.
	std::atomic<std::uint64_t> m_nReads{0};
};

struct CManualClock
{
	CManualClockSource m_Source;
	NDvk::NTime::CClock m_Clock{m_Source, [](NDvk::NTime::CTime const &, NDvk::NTime::CTime const &, NDvk::NStr::CStr const &) {}};
};

class CConnectionDriver
{
public:
	using CResult = std::pair<std::uint32_t, std::uint32_t>;

	/// Client settings that trust the stand-in's test authority only; option 0x40 allows the Rijndael channel.
	static CXRSSL::CSettings fs_Settings(NKXStandIn::CTestPKI const &_PKI, std::uint32_t _ExtraOptions = CKXC_ServerConnection::mc_SettingsOption_AllowRijndael)
	{
		CXRSSL::CSettings Settings;
		Settings.m_Options = CXRSSL::mc_Option_CheckHostName | _ExtraOptions;
		Settings.m_CACertificate.f_SetLen(mint(_PKI.m_CACertificate.size()));
		std::memcpy(Settings.m_CACertificate.f_GetArray(), _PKI.m_CACertificate.data(), _PKI.m_CACertificate.size());
		return Settings;
	}

	explicit CConnectionDriver(CXRSSL::CSettings const &_Settings, NDvk::NTime::CClock *_pClock = nullptr)
		: m_Connection("", "VersionsSDK", m_WakeUp, _Settings, _pClock)
	{
	}

	/// A completion that records its result and status.
	CKXC_ServerConnection::FCompletion f_Record()
	{
		return [this](CKXC_ServerConnection &, std::uint32_t _Result, std::uint32_t _Status) { m_Results.emplace_back(_Result, _Status); };
	}

	void f_Connect(std::uint16_t _Port, char const *_pHost = "localhost")
	{
		m_Connection.f_Connect(_pHost, _Port, f_Record());
	}

	/// Passes until _fDone holds; false when it did not within five minutes, the suite's limit for a test (a broken
	/// run, never a slow one: on a loaded machine one test's connect and download have taken close to a minute).
	bool f_PumpUntil(std::function<bool()> const &_fDone)
	{
		ULONGLONG End = GetTickCount64() + 300000;
		while (!_fDone())
		{
			if (GetTickCount64() > End)
				return false;
			m_Connection.f_Process();
			++m_nPasses;
			if (!_fDone() && !m_WakeUp.f_Wait(50))
				++m_nIdleWaits;
		}
		return true;
	}
	/// Passes until the number of recorded results reaches _Count.
	bool f_PumpResults(size_t _Count)
	{
		return f_PumpUntil([&] { return m_Results.size() >= _Count; });
	}

	NDvk::NThread::CEventAutoResetAggregate m_WakeUp;
	CKXC_ServerConnection m_Connection;
	std::vector<CResult> m_Results;
	std::uint64_t m_nPasses = 0;
	std::uint64_t m_nIdleWaits = 0; // waits that ended by their 0.05 s time-out, not by a wake-up
};
