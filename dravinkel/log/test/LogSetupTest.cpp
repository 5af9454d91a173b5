/*
 * Checks the module logger over the life of a run-time object. There is none before set-up, so a
 * DvkLog call does nothing. fg_SetupLog builds the logger from the configuration file found in the
 * current directory, and DvkLog formats its arguments and passes the call's source location. The
 * logger is gone again once the run-time object ends.
 */
#include "dravinkel/core/source/FrameworkRuntime.h"
#include "dravinkel/log/source/LogLine.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/log/test/LogTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

using namespace NDvk;
using namespace NDvk::NLog;
using namespace NLogTest;

namespace
{
	struct CLine
	{
		std::uint32_t m_Severity;
		std::string m_Message;
		std::string m_File;
		std::int32_t m_Line;
	};
	std::vector<CLine> g_Lines;

	// Keeps the severity, the message, the file-name part of the location and its line number.
	void fg_Capture(void *, std::uint32_t, CTime const &, std::uint32_t _Severity, char const *_pMessage, char const *const *, mint,
		char const *const *, mint, CSourceLocation const *_pLocation)
	{
		g_Lines.push_back({_Severity, _pMessage, fg_SourceFileName(_pLocation->m_pFile), _pLocation->m_Line});
	}

	class CLogSetupTest : public CLogDirectory
	{
	protected:
		void SetUp() override
		{
			CLogDirectory::SetUp();
			wchar_t Current[MAX_PATH];
			GetCurrentDirectoryW(MAX_PATH, Current);
			mp_OldCurrent = Current;
			// The scratch directory becomes the current directory, so the configuration file is
			// found by its bare name.
			ASSERT_TRUE(SetCurrentDirectoryW(mp_Windows.f_GetStr()));
			// The process's clock is bound before a short-lived run-time object exists.
			NTime::fg_GetClock();
		}
		void TearDown() override
		{
			SetCurrentDirectoryW(mp_OldCurrent.c_str());
			CLogDirectory::TearDown();
		}

		std::wstring mp_OldCurrent;
	};
}

TEST_F(CLogSetupTest, ModuleLoggerFromConfigurationInCurrentDirectory)
{
	// A configuration with only the debugger output gives one destination and no default log file.
	f_Create("Dravinkel_Log_Config.txt", "DebugOut: All\r\n");
	ASSERT_EQ(nullptr, fg_GetLogger());
	DvkLog(ESeverity_Info, "before set-up {}", 1); // no logger yet: nothing happens
	{
		CFrameworkRuntime Runtime(false);
		CFrameworkRuntime::fs_SetSingleton(&Runtime);
		fg_SetupLog(Runtime);
		ASSERT_NE(nullptr, fg_GetLogger());
		EXPECT_EQ(nullptr, Runtime.f_GetDefaultLogFile());
		EXPECT_EQ(1, fg_GetLogger()->f_GetDestinationCount());

		g_Lines.clear();
		fg_GetLogger()->f_AddCallback(&fg_Capture, nullptr);
		// The line of the DvkLog call just below, which the captured location must carry.
		int const Line = __LINE__ + 1;
		DvkLog(ESeverity_Error, "Starting backup of {}", "C:/Data/Db");
		ASSERT_EQ(1u, g_Lines.size());
		EXPECT_EQ(ESeverity_Error, g_Lines[0].m_Severity);
		EXPECT_EQ("Starting backup of C:/Data/Db", g_Lines[0].m_Message);
		EXPECT_EQ("LogSetupTest.cpp", g_Lines[0].m_File);
		EXPECT_EQ(Line, g_Lines[0].m_Line);
	}
	// Destroying the run-time object also removes the module's logger.
	EXPECT_EQ(nullptr, fg_GetLogger());
}
