#pragma once
// A clock that stands still at a chosen time, and a scratch directory for log files.
#include "dravinkel/file/test/FileTestSupport.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/time/source/Clock.h"
#include "dravinkel/time/source/Time.h"

namespace NLogTest
{
	using NDvk::NStr::CStr;
	using NDvk::NStr::CStrNonTracked;
	using NDvk::NTime::CTime;

	// 2016-03-03 10:11:12.250 universal time, one hour east of it.
	class CFixedClockSource final : public NDvk::NTime::ICClockSource
	{
	public:
		mint f_GetPerformanceCounter() override
		{
			return 1000000;
		}
		mint f_GetPerformanceFrequency() override
		{
			return 1000000;
		}
		mint f_GetSafeMilliseconds() override
		{
			return 1000;
		}
		CTime f_GetSystemTime() override
		{
			return NDvk::NTime::fg_MakeTime(2016, 3, 3, 10, 11 * 60 + 12.25);
		}
		CTime f_GetLocalTimeOffset() override
		{
			return CTime(3600, 0);
		}
	};

	class CLogDirectory : public NFileTest::CScratchDirectory
	{
	protected:
		CStrNonTracked f_DirNonTracked() const
		{
			return CStrNonTracked(m_Dir.f_GetStr());
		}

		CFixedClockSource m_ClockSource;
		NDvk::NTime::CClock m_Clock{m_ClockSource, NDvk::NTime::CClock::FReport([](CTime const &, CTime const &, CStr const &) {})};
	};
}
