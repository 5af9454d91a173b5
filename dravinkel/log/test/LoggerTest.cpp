/*
 * Tests severity names and words, filters, line formatting and CLogger. For CLogger it covers the
 * order of destinations, nested and throwing writers, configuration files, removing destinations,
 * and lines from many threads; it also covers the default name and fallback rules of the module
 * set-up. Writers either capture into CCapture or write log files in a scratch directory, and the
 * fixed clock makes the times predictable.
 */
#include "dravinkel/log/source/LogFile.h"
#include "dravinkel/log/source/LogLine.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/log/source/Logger.h"
#include "dravinkel/log/test/LogTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace NDvk;
using namespace NDvk::NLog;
using namespace NLogTest;

namespace
{
	// The path mixes both separators; suffix filters and the formatted file name both work on it
	// as given.
	constexpr CSourceLocation gc_Location{"C:\\src\\backup/Worker.cpp", 42};

	// Collects what a writer receives.
	struct CCapture
	{
		struct CEntry
		{
			std::uint32_t m_ThreadId;
			CTime m_Time;
			std::uint32_t m_Severity;
			std::string m_Message;
		};
		std::vector<CEntry> m_Entries;

		static void fs_Writer(void *_pContext, std::uint32_t _ThreadId, CTime const &_Time, std::uint32_t _Severity, char const *_pMessage,
			char const *const *, mint, char const *const *, mint, CSourceLocation const *)
		{
			// The context is the CCapture; categories and location are ignored.
			static_cast<CCapture *>(_pContext)->m_Entries.push_back({_ThreadId, _Time, _Severity, _pMessage});
		}
	};

	class CLoggerTest : public CLogDirectory
	{
	protected:
		void f_WriteConfig(std::string const &_Text)
		{
			f_Create("Log_Config.txt", _Text);
		}
		bool f_ReadConfig(CLogger &_Logger)
		{
			// Configured log files are written into the scratch directory.
			_Logger.f_SetConfigFileDirectory(f_DirNonTracked());
			return _Logger.f_ReadConfig(CStrNonTracked(f_Path("Log_Config.txt").f_GetStr()));
		}
		static int fs_CountLines(std::string const &_Text)
		{
			int nLines = 0;
			// Counts only CRLF pairs, so a text ending without CRLF loses its last line from the
			// count.
			for (size_t Pos = 0; (Pos = _Text.find("\r\n", Pos)) != std::string::npos; Pos += 2)
				++nLines;
			return nLines;
		}
	};
}

TEST(LogSeverity, NamesAndWords)
{
	struct
	{
		std::uint32_t m_Value;
		char const *m_pName;
	} const c_Names[] = {{0, "None"}, {1, "Debug"}, {2, "Info"}, {4, "Warning"}, {8, "Error"}, {16, "PInfo"}, {32, "PWarning"},
		{64, "PError"}, {128, "Critical"}, {255, "Unknown"}, {3, "Unknown"}, {256, "Unknown"}};
	for (auto const &Case : c_Names)
		EXPECT_STREQ(Case.m_pName, fg_SeverityName(Case.m_Value)) << Case.m_Value;

	struct
	{
		char const *m_pWord;
		std::uint32_t m_Value;
	} const c_Words[] = {{"None", 0}, {"debug", 1}, {"INFO", 2}, {"Warning", 4}, {"error", 8}, {"Perf_Info", 16},
		{"perf_warning", 32}, {"PError", 0}, {"Critical", 128}, {"all", 255}, {"", 0}, {"Errors", 0}};
	for (auto const &Case : c_Words)
		EXPECT_EQ(Case.m_Value, fg_ParseSeverity(Case.m_pWord)) << Case.m_pWord;
}

TEST(LogFilter, TestsInOrder)
{
	CLogger::CFilter Filter;
	// The empty filter accepts anything, here severity 64.
	EXPECT_TRUE(Filter.f_Accepts(64, nullptr, 0, nullptr, 0, &gc_Location));
	Filter.m_SeverityMask = 1;
	// The mask is tested by AND: 3 shares bit 1 with mask 1, and 2 shares none.
	EXPECT_TRUE(Filter.f_Accepts(3, nullptr, 0, nullptr, 0, &gc_Location));
	EXPECT_FALSE(Filter.f_Accepts(2, nullptr, 0, nullptr, 0, &gc_Location));

	CLogger::CFilter Suffix;
	// The suffix compares without regard to case. "xbackup/Worker.cpp" fails because the path has
	// '\' before "backup", and a null location fails any non-empty suffix.
	Suffix.m_SourceSuffix = "WORKER.cpp";
	EXPECT_TRUE(Suffix.f_Accepts(2, nullptr, 0, nullptr, 0, &gc_Location));
	Suffix.m_SourceSuffix = "xbackup/Worker.cpp";
	EXPECT_FALSE(Suffix.f_Accepts(2, nullptr, 0, nullptr, 0, &gc_Location));
	EXPECT_FALSE(Suffix.f_Accepts(2, nullptr, 0, nullptr, 0, nullptr));

	CLogger::CFilter Category;
	Category.m_Category = "net";
	// The category may match any entry of the first stack without regard to case; the second stack
	// is not searched for m_Category.
	char const *Stack[] = {"Disk", "NET"};
	EXPECT_FALSE(Category.f_Accepts(2, nullptr, 0, nullptr, 0, &gc_Location));
	EXPECT_TRUE(Category.f_Accepts(2, Stack, 2, nullptr, 0, &gc_Location));
	EXPECT_FALSE(Category.f_Accepts(2, nullptr, 0, Stack, 2, &gc_Location));

	// Moving takes the texts over and leaves the source empty.
	CLogger::CFilter Moved(std::move(Category));
	EXPECT_STREQ("net", Moved.m_Category.f_GetStr());
	EXPECT_TRUE(Category.m_Category.f_IsEmpty());
}

TEST(LogLine, FrameworkFormat)
{
	CTime Time = NTime::fg_MakeTime(2016, 3, 3, 11, 11 * 60 + 12.25);
	char const *Categories[] = {"Outer", "Inner"};
	// The file name is right-aligned to 32 characters and the line to 4. The thread id takes 8
	// lowercase hex digits, the time is shown to whole seconds, and the severity name is
	// right-aligned to 8. Only the innermost category, "Inner", is right-aligned to 8, and the
	// line ends in CRLF.
	CStrNonTracked Line = fg_FormatLogLine(0xBEEF, Time, ESeverity_Warning, "Disk almost full", Categories, 2, &gc_Location);
	EXPECT_STREQ("                      Worker.cpp(  42) : #0000beef : [2016-03-03 11:11:12] : ( Warning) :    Inner : Disk almost full\r\n",
		Line.f_GetStr());

	Line = fg_FormatLogLine(1, CTime(), 3, "x", nullptr, 0, nullptr);
	EXPECT_STREQ("                                (   0) : #00000001 : [0-01-01 00:00:00] : ( Unknown) :          : x\r\n",
		Line.f_GetStr());
}

TEST_F(CLoggerTest, DestinationsInOrderWithLocalTimeAndThread)
{
	CLogger Logger(&m_Clock);
	CCapture All, Errors;
	Logger.f_AddCallback(&CCapture::fs_Writer, &All);
	CLogger::CFilter Filter;
	Filter.m_SeverityMask = ESeverity_Error | ESeverity_Critical;
	Logger.f_AddCallbackFiltered(&CCapture::fs_Writer, &Errors, std::move(Filter));
	// Info reaches only All; the filter on the second destination passes Error, here through the
	// TCStr overload.
	Logger.f_Log(gc_Location, ESeverity_Info, "info");
	Logger.f_Log(gc_Location, ESeverity_Error, CStr("error"));
	ASSERT_EQ(2u, All.m_Entries.size());
	ASSERT_EQ(1u, Errors.m_Entries.size());
	EXPECT_EQ("error", Errors.m_Entries[0].m_Message);
	EXPECT_EQ(GetCurrentThreadId(), All.m_Entries[0].m_ThreadId);
	// Universal 10:11:12.25 plus the clock's hour of local offset.
	EXPECT_EQ(NTime::fg_MakeTime(2016, 3, 3, 11, 11 * 60 + 12.25), All.m_Entries[0].m_Time);
}

TEST_F(CLoggerTest, WriterMayLogAgainAndAThrowingWriterReleasesTheLock)
{
	// Static, so the captureless lambda, which converts to FLogWriter, can reach them.
	static CLogger *s_pLogger;
	static int s_Depth;
	CLogger Logger(&m_Clock);
	s_pLogger = &Logger;
	s_Depth = 0;
	CCapture After;
	Logger.f_AddCallback(
		[](void *, std::uint32_t, CTime const &, std::uint32_t, char const *_pMessage, char const *const *, mint, char const *const *, mint,
			CSourceLocation const *)
		{
			if (std::string(_pMessage) == "throw")
				throw std::runtime_error("writer failed");
			// Only the first call logs "nested", from inside the writer on the same thread; the
			// recursive lock lets it in. "nested" reaches After first because "outer" is still in
			// the first destination.
			if (s_Depth++ == 0)
				s_pLogger->f_Log(gc_Location, ESeverity_Debug, "nested");
		},
		nullptr);
	Logger.f_AddCallback(&CCapture::fs_Writer, &After);
	Logger.f_Log(gc_Location, ESeverity_Info, "outer");
	ASSERT_EQ(2u, After.m_Entries.size());
	EXPECT_EQ("nested", After.m_Entries[0].m_Message);
	EXPECT_EQ("outer", After.m_Entries[1].m_Message);

	// The exception leaves f_Log, and After, the later destination, misses the message.
	EXPECT_THROW(Logger.f_Log(gc_Location, ESeverity_Info, "throw"), std::runtime_error);
	EXPECT_EQ(2u, After.m_Entries.size());
	// Another thread can take the lock again.
	std::thread([&] { Logger.f_Log(gc_Location, ESeverity_Info, "other thread"); }).join();
	// The other thread would block here if the throw had left the lock held.
	ASSERT_EQ(3u, After.m_Entries.size());
	EXPECT_EQ("other thread", After.m_Entries[2].m_Message);
}

TEST_F(CLoggerTest, ConfigurationFileDestinations)
{
	// Kinds compare without regard to case, spaces and tabs around names and values are dropped,
	// and LF and lone CR end lines too. "File" with no name or a blank name, unknown kinds and
	// lines without ':' add nothing. That leaves five files plus the debugger output.
	f_WriteConfig(
		"\xEF\xBB\xBF"
		"File: all.log\r\n"
		"\r\n"
		"  \tfile : none.log , None\r\n"
		"FILE: errors.log, Error|warning\n"
		"File: category.log, Error|Warning, Backup\r"
		"File\r\n"
		"File:\r\n"
		"File:   \r\n"
		"Unknown: x.log\r\n"
		"SomethingElse\r\n"
		"DebugOut: All\r\n"
		"File: C:\\Elsewhere\\suffix.log, , , , Worker.cpp, ignored\r\n");
	CLogger Logger(&m_Clock);
	ASSERT_TRUE(f_ReadConfig(Logger));
	// The destinations are all, none, errors, category and suffix, plus the debugger output; each
	// of the five files is owned.
	EXPECT_EQ(6, Logger.f_GetDestinationCount());
	EXPECT_EQ(5, Logger.f_GetOwnedFileCount());

	Logger.f_Log(gc_Location, ESeverity_Debug, "debug");
	// 64 is in no file's mask except those that accept everything.
	Logger.f_Log(gc_Location, ESeverity_PerfError, "perf error");
	Logger.f_Log(gc_Location, ESeverity_Warning, "warning");
	CSourceLocation const Other{"Other.cpp", 7};
	Logger.f_Log(Other, ESeverity_Error, "error elsewhere");

	std::string AllText = f_Contents("all.log");
	// "None" parses to mask 0, which accepts all, so none.log receives exactly what all.log does:
	// all four lines.
	EXPECT_EQ(4, fs_CountLines(AllText));
	EXPECT_NE(std::string::npos, AllText.find("(  PError) :          : perf error\r\n")) << AllText;
	EXPECT_EQ(AllText, f_Contents("none.log"));
	std::string ErrorText = f_Contents("errors.log");
	// Error|warning is mask 12, so only "warning" and "error elsewhere" get through.
	EXPECT_EQ(2, fs_CountLines(ErrorText));
	EXPECT_NE(std::string::npos, ErrorText.find(": warning\r\n"));
	EXPECT_NE(std::string::npos, ErrorText.find(": error elsewhere\r\n"));
	// No thread has a category in this system.
	EXPECT_FALSE(f_Exists("category.log"));
	std::string SuffixText = f_Contents("suffix.log");
	// Values 1 to 3 are empty, value 4 is the suffix and the last value is ignored; every message
	// except the one from Other.cpp passes.
	EXPECT_EQ(3, fs_CountLines(SuffixText));
	EXPECT_EQ(std::string::npos, SuffixText.find("elsewhere"));
	EXPECT_FALSE(f_Exists("x.log"));
}

TEST_F(CLoggerTest, MissingOrUnreadableConfiguration)
{
	CLogger Logger(&m_Clock);
	EXPECT_FALSE(f_ReadConfig(Logger));
	// A directory under the file's name exists but cannot be read, which also gives false.
	ASSERT_TRUE(CreateDirectoryW(f_WindowsPath("Log_Config.txt").f_GetStr(), nullptr));
	EXPECT_FALSE(f_ReadConfig(Logger));
	EXPECT_EQ(0, Logger.f_GetDestinationCount());
}

TEST_F(CLoggerTest, RemoveFileCallbackRemovesFirstFileDestinationOnly)
{
	f_WriteConfig("File: one.log\r\nFile: two.log\r\n");
	CLogger Logger(&m_Clock);
	ASSERT_TRUE(f_ReadConfig(Logger));
	CCapture Capture;
	Logger.f_AddCallback(&CCapture::fs_Writer, &Capture);
	// The first file destination, one.log, goes before it ever wrote, so one.log never exists. The
	// owned file count stays 2, and the capture callback is untouched.
	Logger.f_RemoveFileCallback();
	EXPECT_EQ(2, Logger.f_GetDestinationCount());
	EXPECT_EQ(2, Logger.f_GetOwnedFileCount());
	Logger.f_Log(gc_Location, ESeverity_Info, "after removal");
	EXPECT_FALSE(f_Exists("one.log"));
	EXPECT_NE(std::string::npos, f_Contents("two.log").find(": after removal\r\n"));
	EXPECT_EQ(1u, Capture.m_Entries.size());
	Logger.f_RemoveFileCallback();
	Logger.f_RemoveFileCallback();
	// The second call removes two.log and the third finds no file destination, leaving only the
	// capture.
	EXPECT_EQ(1, Logger.f_GetDestinationCount());
}

TEST_F(CLoggerTest, RemoveCallbackRemovesOnlyThatWriterAndContext)
{
	CLogger Logger(&m_Clock);
	CCapture First, Second;
	Logger.f_AddCallback(&CCapture::fs_Writer, &First);
	Logger.f_AddCallback(&CCapture::fs_Writer, &Second);
	Logger.f_AddCallback(&CCapture::fs_Writer, &First);
	// Both entries with First go; the one with Second stays.
	Logger.f_RemoveCallback(&CCapture::fs_Writer, &First);
	EXPECT_EQ(1, Logger.f_GetDestinationCount());
	Logger.f_Log(gc_Location, ESeverity_Info, "after removal");
	EXPECT_TRUE(First.m_Entries.empty());
	EXPECT_EQ(1u, Second.m_Entries.size());
}

TEST_F(CLoggerTest, LinesOfManyThreadsNeverInterleave)
{
	f_WriteConfig("File: threads.log\r\n");
	CLogger Logger(&m_Clock);
	ASSERT_TRUE(f_ReadConfig(Logger));
	// 900 lines in all; each must hold its thread's 200 letters unbroken.
	constexpr int c_nThreads = 6, c_nLines = 150;
	std::vector<std::thread> Threads;
	for (int iThread = 0; iThread < c_nThreads; ++iThread)
	{
		Threads.emplace_back(
			[&, iThread]
			{
				std::string Message = "thread " + std::to_string(iThread) + " " + std::string(200, char('a' + iThread));
				for (int i = 0; i < c_nLines; ++i)
					Logger.f_Log(gc_Location, ESeverity_Info, Message.c_str());
			});
	}
	for (auto &Thread : Threads)
		Thread.join();
	std::string Text = f_Contents("threads.log");
	EXPECT_EQ(c_nThreads * c_nLines, fs_CountLines(Text));
	for (size_t Start = 0, End; (End = Text.find("\r\n", Start)) != std::string::npos; Start = End + 2)
	{
		std::string Line = Text.substr(Start, End - Start);
		size_t Message = Line.find(": thread ");
		ASSERT_NE(std::string::npos, Message) << Line;
		// ": thread " is 9 characters, so the digit at +9 names the thread, and the letters start
		// at +11, after a space.
		char Letter = char('a' + (Line[Message + 9] - '0'));
		ASSERT_EQ(Line.substr(Message + 11), std::string(200, Letter)) << Line;
	}
}

TEST(LogSetup, DefaultName)
{
	struct
	{
		char const *m_pApplication;
		char const *m_pProgram;
		char const *m_pExpected;
	} const c_Cases[] = {
		{"", "C:/Program/ToolD_x64.exe", "Tool"},
		{"", "C:/Program/DataTool.exe", "DataTool"},
		{"", "C:/Program/QVTBackupService_x64.exe", "QVTBackupService"},
		{"", "C:/Program/ServerDI_x64.exe", "Server"},
		{"", "C:/Program/DIServerDI.exe", "DIServerDI"},
		{"", "C:/Program/DDtool.exe", "DDtool"},
		{"", "C:/Program/D_x64.exe", "Dravinkel"},
		{"", "C:/Program/_x64.exe", "Dravinkel"},
		{"MyAppD", "C:/Program/Other_x64.exe", "MyApp"},
	};
	for (auto const &Case : c_Cases)
	{
		EXPECT_STREQ(Case.m_pExpected, fg_GetDefaultLogName(CStrNonTracked(Case.m_pApplication), CStrNonTracked(Case.m_pProgram)).f_GetStr())
			<< Case.m_pProgram;
	}
}

TEST_F(CLoggerTest, SetUpFallsBackToDefaultFileUnlessDisabled)
{
	CStrNonTracked Missing(f_Path("Missing_Config.txt").f_GetStr());
	struct
	{
		wchar_t const *m_pValue;
		bool m_bDefaultFile;
	} const c_Cases[] = {{nullptr, true}, {L"TRUE", true}, {L"1", true}, {L"true", false}};
	for (auto const &Case : c_Cases)
	{
		SetEnvironmentVariableW(L"DravinkelDisableSystemLog", Case.m_pValue);
		CLogger Logger(&m_Clock);
		// With no configuration file, the default file "SetupTest.log" is returned to the caller,
		// which deletes it with fg_DeleteLogFile.
		CLogFile *pFile = fg_ConfigureLogger(Logger, Missing, CStrNonTracked("SetupTest"), f_DirNonTracked());
		EXPECT_EQ(Case.m_bDefaultFile, pFile != nullptr);
		EXPECT_EQ(Case.m_bDefaultFile ? 1 : 0, Logger.f_GetDestinationCount());
		if (pFile)
		{
			Logger.f_Log(gc_Location, ESeverity_Info, "default");
			EXPECT_STREQ("SetupTest.log", pFile->f_GetFileName().f_GetStr());
			fg_DeleteLogFile(pFile);
		}
	}
	// Clears the variable so it cannot affect later tests.
	SetEnvironmentVariableW(L"DravinkelDisableSystemLog", nullptr);
	EXPECT_NE(std::string::npos, f_Contents("SetupTest.log").find(": default\r\n"));

	// A configuration file replaces the default file, even one holding only the debugger output.
	f_WriteConfig("DebugOut: All\r\n");
	CLogger Logger(&m_Clock);
	// A configuration that was read returns no default file, and its single debugger-output
	// destination writes nothing.
	EXPECT_EQ(nullptr, fg_ConfigureLogger(Logger, CStrNonTracked(f_Path("Log_Config.txt").f_GetStr()), CStrNonTracked("Configured"), f_DirNonTracked()));
	EXPECT_EQ(1, Logger.f_GetDestinationCount());
	Logger.f_Log(gc_Location, ESeverity_Info, "discarded");
	EXPECT_FALSE(f_Exists("Configured.log"));
}
