/*
 * Turns the arguments a writer receives into one text line, with fg_SourceFileName trimming the
 * source path down to its file name.
 */
#include "dravinkel/log/source/LogLine.h"

#include "dravinkel/string/source/Format.h"

namespace NDvk::NLog
{
	char const *fg_SourceFileName(char const *_pSourcePath) noexcept
	{
		if (!_pSourcePath)
			return "";
		char const *pName = _pSourcePath;
		// Each separator moves the start past itself, so the last one wins: "src/net\\Socket.cpp"
		// gives "Socket.cpp", and a path ending in a separator gives an empty name.
		for (char const *pChar = _pSourcePath; *pChar; ++pChar)
		{
			if (*pChar == '/' || *pChar == '\\')
				pName = pChar + 1;
		}
		return pName;
	}

	NStr::CStrNonTracked fg_FormatLogLine(std::uint32_t _ThreadId, NTime::CTime const &_Time, std::uint32_t _Severity,
		char const *_pMessage, char const *const *_pCategories, mint _nCategories, CSourceLocation const *_pLocation)
	{
		NTime::CCalendarFields Fields = NTime::fg_TimeToCalendar(_Time);
		// The innermost category is the last stack entry; no entries, or a null one, print empty.
		char const *pCategory = _nCategories > 0 && _pCategories[_nCategories - 1] ? _pCategories[_nCategories - 1] : "";
		return NStr::fg_Format<NStr::CStrTraits_CStrNonTracked>
			(
				"{sj32}({sj4}) : #{nh,sj8,sf0} : [{}-{sj2,sf0}-{sj2,sf0} {sj2,sf0}:{sj2,sf0}:{sj2,sf0}] : ({sj8}) : {sj8} : {}\r\n"
				, fg_SourceFileName(_pLocation ? _pLocation->m_pFile : nullptr)
				, _pLocation ? _pLocation->m_Line : 0
				, _ThreadId
				, Fields.m_Year
				, Fields.m_Month
				, Fields.m_DayOfMonth
				, Fields.m_Hour
				, Fields.m_Minute
				, Fields.m_Second
				, fg_SeverityName(_Severity)
				, pCategory
				, _pMessage ? _pMessage : ""
			)
		;
	}
}
