/*
 * Tests CLogFile in a scratch directory with the fixed clock. Each line goes straight through the
 * file's static writer, and the file contents are read back through the directory helpers. Plain
 * Windows calls set last-write times, hold files exclusively, or close the log file's own handles
 * to make writes fail. The tests cover immediate flushing, dropping and counting lines that cannot
 * be written, rotating an existing file to a name built from its write time and an index,
 * time-tagged names, dropping the folder part, creating missing directories, and falling back to
 * an alternative name.
 */
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/log/source/LogFile.h"
#include "dravinkel/log/source/Logger.h"
#include "dravinkel/log/test/LogTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

using namespace NDvk;
using namespace NDvk::NLog;
using namespace NLogTest;

namespace
{
	// Every written line carries this location; its path uses forward slashes only.
	constexpr CSourceLocation gc_Location{"C:/src/dravinkel/Worker.cpp", 42};

	class CLogFileTest : public CLogDirectory
	{
	protected:
		void f_WriteLine(CLogFile &_File, char const *_pMessage)
		{
			// The line's local time is 11:11:12.25. It is the time that names a time-tagged file:
			// "Run_%TIME%.log" becomes "Run_2016_03_03_11_11_12.250.log".
			CTime Time = NTime::fg_MakeTime(2016, 3, 3, 11, 11 * 60 + 12.25);
			// Calls the writer as the logger would for a file destination: the file as context,
			// thread id 0x1234, no categories.
			CLogFile::f_WriteLine(&_File, 0x1234, Time, ESeverity_Info, _pMessage, nullptr, 0, nullptr, 0, &gc_Location);
		}
		// Sets the last-write time of a file with plain Windows calls.
		void f_SetWriteTime(char const *_pName, CTime const &_Time)
		{
			// Asks only for attribute-writing access with full sharing, so the open succeeds while
			// the log file holds the file.
			HANDLE hFile = CreateFileW(f_WindowsPath(_pName).f_GetStr(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
				nullptr, OPEN_EXISTING, 0, nullptr);
			ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
			std::uint64_t FileTime = NTime::fg_TimeToFileTime(_Time);
			// The 64-bit file time is split into its low and high 32-bit halves.
			FILETIME Value{DWORD(FileTime), DWORD(FileTime >> 32)};
			EXPECT_TRUE(SetFileTime(hFile, nullptr, nullptr, &Value));
			CloseHandle(hFile);
		}
		static CTime fs_OldTime()
		{
			// This time gives the stamp "2016_03_03_10_11_12.345" that the rotated names in the
			// tests below carry.
			return NTime::fg_MakeTime(2016, 3, 3, 10, 11 * 60 + 12.345);
		}
		// Closes every handle of this process on the file, as a failing disk would leave them useless: writes
		// through them fail. Returns how many were closed.
		int f_CloseHandlesOf(char const *_pName)
		{
			// The probe needs no access rights; it only identifies the file by volume serial
			// number and file index.
			HANDLE hProbe = CreateFileW(f_WindowsPath(_pName).f_GetStr(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
				OPEN_EXISTING, 0, nullptr);
			if (hProbe == INVALID_HANDLE_VALUE)
				return 0;
			BY_HANDLE_FILE_INFORMATION Target;
			GetFileInformationByHandle(hProbe, &Target);
			int nClosed = 0;
			// Tries handle values in steps of 4 below 0x10000. It skips the probe, anything that
			// is not a disk file and values whose information cannot be read, and closes each
			// handle with the same volume and file index.
			for (std::uintptr_t Value = 4; Value < 0x10000; Value += 4)
			{
				HANDLE hHandle = reinterpret_cast<HANDLE>(Value);
				BY_HANDLE_FILE_INFORMATION Information;
				if (hHandle == hProbe || GetFileType(hHandle) != FILE_TYPE_DISK || !GetFileInformationByHandle(hHandle, &Information))
					continue;
				if (Information.dwVolumeSerialNumber == Target.dwVolumeSerialNumber && Information.nFileIndexHigh == Target.nFileIndexHigh
					&& Information.nFileIndexLow == Target.nFileIndexLow)
				{
					CloseHandle(hHandle);
					++nClosed;
				}
			}
			CloseHandle(hProbe);
			return nClosed;
		}
	};

	std::size_t fg_Count(std::string const &_Text, std::string const &_Part)
	{
		std::size_t Count = 0;
		// The search restarts one past each match, so overlapping occurrences are counted too.
		for (std::size_t Position = _Text.find(_Part); Position != std::string::npos; Position = _Text.find(_Part, Position + 1))
			++Count;
		return Count;
	}
}

TEST(LogFileText, ReplaceCharAndTimeTag)
{
	// Every ':' becomes '_', and every "%TIME%" is replaced, not only the first.
	EXPECT_STREQ("a_b_c", fg_ReplaceChar(CStrNonTracked("a:b:c"), ':').f_GetStr());
	EXPECT_STREQ("Run_X_X.log", fg_ReplaceTimeTag(CStrNonTracked("Run_%TIME%_%TIME%.log"), CStrNonTracked("X")).f_GetStr());
	EXPECT_STREQ("2016_03_03_10_11_12.345", fg_LogFileTimeText(NTime::fg_MakeTime(2016, 3, 3, 10, 11 * 60 + 12.345)).f_GetStr());
}

TEST_F(CLogFileTest, WritesFlushedLinesIntoNewFile)
{
	CLogFile File(CStrNonTracked("Trace.log"), f_DirNonTracked(), &m_Clock);
	// The constructor opens nothing; the first written line creates or opens the file.
	EXPECT_FALSE(File.f_IsOpen());
	f_WriteLine(File, "first");
	// Flushed at once: another reader sees the line while the file is still open.
	std::string Text = f_Contents("Trace.log");
	EXPECT_NE(std::string::npos, Text.find(": first\r\n")) << Text;
	f_WriteLine(File, "second");
	Text = f_Contents("Trace.log");
	EXPECT_NE(std::string::npos, Text.find(": first\r\n")) << Text;
	EXPECT_NE(std::string::npos, Text.find(": second\r\n")) << Text;
	// With no earlier file, nothing is rotated and no alternative name is used.
	EXPECT_FALSE(f_Exists("Trace_0.log"));
}

TEST_F(CLogFileTest, LinesThatCannotBeWrittenAreDroppedCountedAndReportedOnce)
{
	CLogFile File(CStrNonTracked("Trace.log"), f_DirNonTracked(), &m_Clock);
	f_WriteLine(File, "first");
	// The write fails under the open file: the line is lost, and the one who logs it never sees the failure.
	ASSERT_EQ(1, f_CloseHandlesOf("Trace.log"));
	EXPECT_NO_THROW(f_WriteLine(File, "lost one"));
	// While the file cannot be opened again, lines are lost and counted too.
	HANDLE hHold = CreateFileW(f_WindowsPath("Trace.log").f_GetStr(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
	ASSERT_NE(INVALID_HANDLE_VALUE, hHold);
	EXPECT_NO_THROW(f_WriteLine(File, "lost two"));
	CloseHandle(hHold);
	// Writing works again: the same file goes on, after one line with the count.
	f_WriteLine(File, "back");
	f_WriteLine(File, "after");
	std::string Text = f_Contents("Trace.log");
	EXPECT_EQ(std::string::npos, Text.find("lost")) << Text;
	// The report has severity Warning, an empty eight-character category field and the count 2,
	// for "lost one" and "lost two". It comes after "first", before "back", and appears only once.
	std::size_t Report = Text.find("( Warning) : " + std::string(8, ' ') + " : 2 earlier log lines could not be written\r\n");
	ASSERT_NE(std::string::npos, Report) << Text;
	EXPECT_LT(Text.find(": first\r\n"), Report) << Text;
	EXPECT_LT(Report, Text.find(": back\r\n")) << Text;
	EXPECT_NE(std::string::npos, Text.find(": after\r\n")) << Text;
	EXPECT_EQ(1u, fg_Count(Text, "could not be written")) << Text;
	// After recovery, writing continues in Trace.log itself, not in an alternative name.
	EXPECT_FALSE(f_Exists("Trace_0.log"));
}

TEST_F(CLogFileTest, ExistingFileIsRotatedByItsWriteTime)
{
	f_Create("Trace.log", "old log");
	// The old file's write time decides the stamp of its rotated name.
	f_SetWriteTime("Trace.log", fs_OldTime());
	// Index 0 of that stamp is taken, so the old Trace.log moves to index 1 and the older file is
	// left alone.
	f_Create("Trace_2016_03_03_10_11_12.345_0.log", "older log");
	CLogFile File(CStrNonTracked("Trace.log"), f_DirNonTracked(), &m_Clock);
	f_WriteLine(File, "new");
	EXPECT_EQ("older log", f_Contents("Trace_2016_03_03_10_11_12.345_0.log"));
	EXPECT_EQ("old log", f_Contents("Trace_2016_03_03_10_11_12.345_1.log"));
	std::string Text = f_Contents("Trace.log");
	EXPECT_EQ(std::string::npos, Text.find("old log"));
	EXPECT_NE(std::string::npos, Text.find(": new\r\n"));
}

TEST_F(CLogFileTest, AllRotatedNamesTakenKeepsFileAndRetries)
{
	f_Create("Trace.log", "old log");
	f_SetWriteTime("Trace.log", fs_OldTime());
	// With indexes 0 to 99 of the stamp all taken, the old file cannot be moved. The line is
	// dropped, the file stays closed and keeps its contents, and no alternative name is tried.
	for (int j = 0; j < 100; ++j)
		f_Create(("Trace_2016_03_03_10_11_12.345_" + std::to_string(j) + ".log").c_str(), "x");
	CLogFile File(CStrNonTracked("Trace.log"), f_DirNonTracked(), &m_Clock);
	f_WriteLine(File, "dropped");
	EXPECT_FALSE(File.f_IsOpen());
	EXPECT_EQ("old log", f_Contents("Trace.log"));
	EXPECT_FALSE(f_Exists("Trace_0.log"));

	// A name that becomes free lets the next line through.
	ASSERT_TRUE(DeleteFileW(f_WindowsPath("Trace_2016_03_03_10_11_12.345_57.log").f_GetStr()));
	f_WriteLine(File, "written");
	EXPECT_TRUE(File.f_IsOpen());
	EXPECT_EQ("old log", f_Contents("Trace_2016_03_03_10_11_12.345_57.log"));
	std::string Text = f_Contents("Trace.log");
	EXPECT_EQ(std::string::npos, Text.find("dropped"));
	EXPECT_NE(std::string::npos, Text.find(": written\r\n"));
}

TEST_F(CLogFileTest, TimeTagNamesFileFromFirstLineAndNeverRotates)
{
	// A file with the same stamp is replaced, not rotated: time-tagged files never rotate.
	f_Create("Run_2016_03_03_11_11_12.250.log", "same second");
	CLogFile File(CStrNonTracked("Run_%TIME%.log"), f_DirNonTracked(), &m_Clock);
	f_WriteLine(File, "stamped");
	EXPECT_TRUE(File.f_IsTimeStamped());
	EXPECT_STREQ("Run_2016_03_03_11_11_12.250.log", File.f_GetFileName().f_GetStr());
	std::string Text = f_Contents("Run_2016_03_03_11_11_12.250.log");
	EXPECT_EQ(std::string::npos, Text.find("same second"));
	EXPECT_NE(std::string::npos, Text.find(": stamped\r\n"));
}

TEST_F(CLogFileTest, FolderPartOfNameIsDropped)
{
	// Both slash kinds mark the folder part, and either way only "Named.log" is kept.
	for (char const *pName : {"Z:/Elsewhere/Folder/Named.log", "Z:\\Elsewhere\\Folder\\Named.log"})
	{
		CLogFile File(CStrNonTracked(pName), f_DirNonTracked(), &m_Clock);
		f_WriteLine(File, "here");
		EXPECT_STREQ("Named.log", File.f_GetFileName().f_GetStr());
		// The open path is the log directory joined to the bare name with "/".
		EXPECT_STREQ((m_Dir + "/Named.log").f_GetStr(), File.f_GetOpenPath().f_GetStr());
	}
	EXPECT_NE(std::string::npos, f_Contents("Named.log").find(": here\r\n"));
}

TEST_F(CLogFileTest, MissingDirectoryIsCreated)
{
	// Neither "a" nor "a/b" exists yet; both are created before the file.
	CLogFile File(CStrNonTracked("Deep.log"), f_DirNonTracked() + "/a/b", &m_Clock);
	f_WriteLine(File, "deep");
	EXPECT_NE(std::string::npos, f_Contents("a\\b\\Deep.log").find(": deep\r\n"));
}

TEST_F(CLogFileTest, FileHeldExclusivelyGoesToFirstAlternativeName)
{
	f_Create("Trace.log", "held");
	f_Create("Trace_0.log", "earlier alternative");
	f_SetWriteTime("Trace_0.log", fs_OldTime());
	// Share mode 0 keeps the log file out of Trace.log, so it falls back to Trace_0.log.
	HANDLE hHeld = CreateFileW(f_WindowsPath("Trace.log").f_GetStr(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
	ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
	{
		CLogFile File(CStrNonTracked("Trace.log"), f_DirNonTracked(), &m_Clock);
		f_WriteLine(File, "elsewhere");
		EXPECT_STREQ((m_Dir + "/Trace_0.log").f_GetStr(), File.f_GetOpenPath().f_GetStr());
	}
	CloseHandle(hHeld);
	EXPECT_EQ("held", f_Contents("Trace.log"));
	// The alternative is rotated with the log file's base name and extension.
	EXPECT_EQ("earlier alternative", f_Contents("Trace_2016_03_03_10_11_12.345_0.log"));
	EXPECT_NE(std::string::npos, f_Contents("Trace_0.log").find(": elsewhere\r\n"));
}

TEST_F(CLogFileTest, NameWithoutExtensionRotatesToNameEndingInFullStop)
{
	// A file named with no extension rotates to a name that ends in a bare full stop.
	f_Create("Trace", "old");
	f_SetWriteTime("Trace", fs_OldTime());
	CLogFile File(CStrNonTracked("Trace"), f_DirNonTracked(), &m_Clock);
	f_WriteLine(File, "new");
	EXPECT_TRUE(File.f_IsOpen());
	// The rotated name keeps the full stop and adds no extension.
	CStrNonTracked Rotated = CStrNonTracked(m_Dir.f_GetStr()) + "/Trace_2016_03_03_10_11_12.345_0.";
	EXPECT_TRUE(NSys::NFile::fg_ExistsNonTracked(Rotated, 0x20));
	EXPECT_NE(std::string::npos, f_Contents("Trace").find(": new\r\n"));
}
