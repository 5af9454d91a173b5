#pragma once
// The module's log set-up, run once by the platform start-up: the destinations of "Dravinkel_Log_Config.txt" when
// that file is found, else nothing when the environment variable "DravinkelDisableSystemLog" is exactly "true",
// else one default log file named after the program in the application-data directory. The run-time object keeps
// the logger and the default file; every log call of the module goes to that logger.
#include "dravinkel/core/source/FrameworkRuntime.h"
#include "dravinkel/log/source/LogFile.h"
#include "dravinkel/log/source/Logger.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/string/source/Str.h"

namespace NDvk::NLog
{
	inline constexpr char const mc_LogConfigFileName[] = "Dravinkel_Log_Config.txt";
	inline constexpr char const mc_DisableSystemLogVariable[] = "DravinkelDisableSystemLog";

	// The default log name: the application name when set, else the program file's name without extension cut
	// before its last "_"; then a final "DI" (when it is the first "DI") or a final "D" (when it is the first "D")
	// is removed. Empty becomes "Dravinkel". ToolD_x64.exe gives Tool, DataTool.exe gives DataTool.
	NStr::CStrNonTracked fg_GetDefaultLogName(NStr::CStrNonTracked const &_ApplicationName, NStr::CStrNonTracked const &_ProgramPath);

	// Registers the destinations of a new logger as the start-up does and returns the default log file (owned by the
	// caller) or null when the configuration file was read or the system log is disabled. _Directory is where the
	// default file goes (empty: the application-data directory).
	CLogFile *fg_ConfigureLogger(CLogger &_Logger, NStr::CStrNonTracked const &_ConfigFileName,
		NStr::CStrNonTracked const &_ApplicationName, NStr::CStrNonTracked const &_Directory = NStr::CStrNonTracked());

	// Destroys and frees a default log file that fg_ConfigureLogger made.
	void fg_DeleteLogFile(CLogFile *_pFile) noexcept;

	// Creates the module's logger, configures it and hands it and the default file to the run-time object.
	void fg_SetupLog(CFrameworkRuntime &_Runtime, NStr::CStrNonTracked const &_ApplicationName = NStr::CStrNonTracked());

	// The module's logger; null before the set-up.
	inline CLogger *fg_GetLogger() noexcept
	{
		CFrameworkRuntime *pRuntime = fg_GetFrameworkRuntime();
		return pRuntime ? pRuntime->f_GetLogger() : nullptr;
	}

	// Logs to the module's logger; nothing before the set-up.
	template <typename t_CMessage>
	void fg_Log(CSourceLocation const &_Location, std::uint32_t _Severity, t_CMessage const &_Message)
	{
		if (CLogger *pLogger = fg_GetLogger())
			pLogger->f_Log(_Location, _Severity, _Message);
	}
}

// Logs a formatted message with the source location of the call: DvkLog(NDvk::NLog::ESeverity_Info, "Starting
// backup of {}", Name).
#define DvkLog(d_Severity, ...) \
	do \
	{ \
		static constexpr ::NDvk::NLog::CSourceLocation DvkLogLocation_{__FILE__, __LINE__}; \
		::NDvk::NLog::fg_Log(DvkLogLocation_, d_Severity, ::NDvk::NStr::fg_Format(__VA_ARGS__)); \
	} while (false)
