#pragma once
// NDvk::NLog::CLogFile: the file destination of the framework log. The first line written opens the file: its name
// may carry "%TIME%" (expanded once, from the local time of that first line, and never rotated); otherwise an
// existing file of that name is first renamed to "<base>_<its last-write time>_<j>.<extension>" so earlier logs
// are kept. A file held by another process is replaced by the first of "<base>_0.<extension>" to
// "<base>_99.<extension>" that opens. Every line is flushed to disk before the writer returns. A line that cannot be
// written (no file opens, the disk is full) is dropped without an error reaching the one who logged it; the file
// keeps only whole lines, and the first line written afterwards is preceded by one that counts the lines lost.
//
// No lock of its own: the logger calls the writer under its lock.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/log/source/Logger.h"
#include "dravinkel/string/source/Str.h"

#include <cstdint>

namespace NDvk::NTime
{
	class CClock;
}

namespace NDvk::NLog
{
	class CLogFile
	{
	public:
		// Read, write, share-read: created when missing, emptied when present, readable while written.
		static constexpr std::uint32_t mc_OpenFlags = NFile::EFileOpen_Read | NFile::EFileOpen_Write | NFile::EFileOpen_ShareRead;

		// A closed log file. An empty directory is the application-data directory. The time of a "%TIME%" name comes
		// from _pClock, or from the global clock when null.
		CLogFile(NStr::CStrNonTracked const &_FileName, NStr::CStrNonTracked const &_Directory, NTime::CClock *_pClock = nullptr);
		// Closes the file without throwing.
		~CLogFile();
		CLogFile(CLogFile const &) = delete;
		CLogFile &operator=(CLogFile const &) = delete;

		// The writer registered with the logger; the context is the CLogFile. Opens the file on first use and writes
		// and flushes the framework log line. Never throws for the file: a line that cannot be written is dropped and
		// counted (the next line tries again), and the count is written once, before the next line that gets through.
		static void f_WriteLine(void *_pContext, std::uint32_t _ThreadId, NTime::CTime const &_Time, std::uint32_t _Severity,
			char const *_pMessage, char const *const *_pCategories, mint _nCategories, char const *const *_pCategories2,
			mint _nCategories2, CSourceLocation const *_pLocation);

		// Opens the file when it is not open yet; true when it is open afterwards. Never throws for a failed open.
		bool f_Open();
		bool f_IsOpen() const noexcept
		{
			return mp_File.f_IsOpen();
		}
		// The name: as configured until the first open attempt, then the file-name part with "%TIME%" expanded.
		NStr::CStrNonTracked const &f_GetFileName() const noexcept
		{
			return mp_FileName;
		}
		// The path of the open file; empty while closed.
		NStr::CStrNonTracked const &f_GetOpenPath() const noexcept
		{
			return mp_OpenPath;
		}
		bool f_IsTimeStamped() const noexcept
		{
			return mp_bTimeStamped != 0;
		}

	private:
		// Renames the existing file at _Path to the first free "<base>_<write time>_<j>.<extension>", j from 0 to 99.
		// False when all 100 names are taken (the file stays). A file that cannot be read throws.
		bool fp_RotateExisting(NStr::CStrNonTracked const &_Path);
		// Creates the directory and opens the path.
		void fp_OpenPath(NStr::CStrNonTracked const &_Path);
		// Opens the file again after a failed write, keeping the lines written before it and nothing after them.
		bool fp_Resume();

		NStr::CStrNonTracked mp_FileName;
		NStr::CStrNonTracked mp_Directory;
		// Set by the first open attempt: the directory ending in "/", the name without and after its last ".".
		NStr::CStrNonTracked mp_FullDirectory;
		NStr::CStrNonTracked mp_BaseName;
		NStr::CStrNonTracked mp_Extension;
		NStr::CStrNonTracked mp_OpenPath;
		// After a failed write: the file to continue (empty otherwise) and how much of it holds whole lines.
		NStr::CStrNonTracked mp_ResumePath;
		mint mp_WrittenLength = 0;
		// Lines dropped since the last one written.
		umint mp_nLost = 0;
		std::uint32_t mp_bTimeStamped = 0;
		std::uint32_t mp_bNamePrepared = 0;
		NTime::CClock *mp_pClock;
		NFile::CFile mp_File;
	};

	// A copy of the text with every _Char replaced by "_".
	NStr::CStrNonTracked fg_ReplaceChar(NStr::CStrNonTracked const &_Text, char _Char);
	// The name with every "%TIME%" replaced by the time text.
	NStr::CStrNonTracked fg_ReplaceTimeTag(NStr::CStrNonTracked const &_Name, NStr::CStrNonTracked const &_TimeText);
	// The millisecond text of a time with ":", "/", "\", " " and "-" replaced by "_" (2016_03_03_10_11_12.345).
	NStr::CStrNonTracked fg_LogFileTimeText(NTime::CTime const &_Time);
}
