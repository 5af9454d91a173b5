/*
 * Maps severity bits to the short names written in log lines, and configuration words back to
 * bits. The two vocabularies differ, so a name such as "PInfo" does not parse back, and only the
 * word "Perf_Info" gives 16.
 */
#include "dravinkel/log/source/Severity.h"

#include "dravinkel/string/source/FormatTextHelpers.h"

namespace NDvk::NLog
{
	char const *fg_SeverityName(std::uint32_t _Severity) noexcept
	{
		switch (_Severity)
		{
		case ESeverity_None: return "None";
		case ESeverity_Debug: return "Debug";
		case ESeverity_Info: return "Info";
		case ESeverity_Warning: return "Warning";
		case ESeverity_Error: return "Error";
		case ESeverity_PerfInfo: return "PInfo";
		case ESeverity_PerfWarning: return "PWarning";
		case ESeverity_PerfError: return "PError";
		case ESeverity_Critical: return "Critical";
		default: return "Unknown";
		}
	}

	std::uint32_t fg_ParseSeverity(char const *_pWord) noexcept
	{
		// Scanned in order and the first case-insensitive match wins; "All" gives 255, the OR of
		// every bit.
		static constexpr struct
		{
			char const *m_pWord;
			std::uint32_t m_Severity;
		} c_Words[] =
		{
			{"None", ESeverity_None},
			{"Debug", ESeverity_Debug},
			{"Info", ESeverity_Info},
			{"Warning", ESeverity_Warning},
			{"Error", ESeverity_Error},
			{"Perf_Info", ESeverity_PerfInfo},
			{"Perf_Warning", ESeverity_PerfWarning},
			{"Critical", ESeverity_Critical},
			{"All", ESeverity_All},
		};
		// A null word gives 0, the same as a word that is not in the table.
		if (!_pWord)
			return 0;
		for (auto const &Word : c_Words)
		{
			if (NStr::fg_StrCmpNoCase(_pWord, Word.m_pWord) == 0)
				return Word.m_Severity;
		}
		return 0;
	}
}
