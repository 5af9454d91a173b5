/*
 * f_WriteLine drives the rest. It calls f_Open, which either reopens a file left by a failed write
 * through fp_Resume, or prepares the name once and opens a new file through fp_OpenPath, first
 * moving an existing file aside with fp_RotateExisting. Four members link the calls: mp_OpenPath
 * (the file being written), mp_ResumePath (set only after a failed write), mp_WrittenLength (the
 * end of the last whole line) and mp_nLost. A failed write moves the open path into the resume
 * path and closes the file, so the next f_Open tries the resume branch before any new name.
 */
#include "dravinkel/log/source/LogFile.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/file/source/platform/CreateDirectory.h"
#include "dravinkel/file/source/platform/FileOpen.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/log/source/LogLine.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/string/source/FormatTextHelpers.h"
#include "dravinkel/time/source/Clock.h"
#include "dravinkel/time/source/TimeFormat.h"

namespace NDvk::NLog
{
	namespace
	{
		// Files and directories alike count as taken.
		constexpr std::uint32_t gc_AnyEntry = 0x21;

		// Scans backwards, so the result is the index of the last match, or -1 when there is none;
		// "a/b/c.log" with '/' gives 3.
		mint fg_FindLast(NStr::CStrNonTracked const &_Text, char _Char) noexcept
		{
			char const *pText = _Text.f_GetStr();
			for (mint i = _Text.f_GetLen(); i > 0; --i)
			{
				if (pText[i - 1] == _Char)
					return i - 1;
			}
			return -1;
		}
	}

	NStr::CStrNonTracked fg_ReplaceChar(NStr::CStrNonTracked const &_Text, char _Char)
	{
		// A one-character string, so f_Replace can take the single character as its search text.
		char const Find[2] = {_Char, 0};
		NStr::CStrNonTracked Result = _Text;
		Result.f_Replace(Find, "_");
		return Result;
	}

	NStr::CStrNonTracked fg_ReplaceTimeTag(NStr::CStrNonTracked const &_Name, NStr::CStrNonTracked const &_TimeText)
	{
		NStr::CStrNonTracked Result = _Name;
		Result.f_Replace("%TIME%", _TimeText.f_GetStr());
		return Result;
	}

	NStr::CStrNonTracked fg_LogFileTimeText(NTime::CTime const &_Time)
	{
		NStr::CStrNonTracked Text = NTime::fg_FormatTime(_Time);
		// Path separators, the colon, spaces and dashes all become "_", so the time text sits
		// inside one file name without starting a directory.
		for (char Char : {':', '/', '\\', ' ', '-'})
			Text = fg_ReplaceChar(Text, Char);
		return Text;
	}

	CLogFile::CLogFile(NStr::CStrNonTracked const &_FileName, NStr::CStrNonTracked const &_Directory, NTime::CClock *_pClock)
		: mp_FileName(_FileName)
		, mp_Directory(_Directory)
		, mp_pClock(_pClock)
	{
	}

	CLogFile::~CLogFile()
	{
		mp_File.f_Close(false);
	}

	void CLogFile::f_WriteLine(void *_pContext, std::uint32_t _ThreadId, NTime::CTime const &_Time, std::uint32_t _Severity,
		char const *_pMessage, char const *const *_pCategories, mint _nCategories, char const *const *_pCategories2,
		mint _nCategories2, CSourceLocation const *_pLocation)
	{
		// The logger hands back the context it was registered with; this writer must only be
		// registered with a CLogFile.
		CLogFile &This = *static_cast<CLogFile *>(_pContext);
		if (!This.f_Open())
		{
			// A failed open only raises the count; the next line tries to open again.
			++This.mp_nLost;
			return;
		}
		try
		{
			NStr::CStrNonTracked Line;
			// The count line goes into the same write as the current line, so it reaches the file
			// only with a line that gets through; after 3 failed calls the next good call writes
			// the count 3, then its own line, then resets the count.
			if (This.mp_nLost)
			{
				NStr::CStrNonTracked Report =
					NStr::fg_Format<NStr::CStrTraits_CStrNonTracked>("{} earlier log lines could not be written", This.mp_nLost);
				Line = fg_FormatLogLine(_ThreadId, _Time, ESeverity_Warning, Report.f_GetStr(), nullptr, 0, nullptr);
			}
			Line += fg_FormatLogLine(_ThreadId, _Time, _Severity, _pMessage, _pCategories, _nCategories, _pLocation);
			This.mp_File.f_Write(Line.f_GetStr(), umint(Line.f_GetLen()));
			This.mp_File.f_Flush(false);
			// After the flush, the position marks the end of the last whole line, which fp_Resume
			// cuts back to after a later failed write.
			This.mp_WrittenLength = This.mp_File.f_GetPosition();
			This.mp_nLost = 0;
		}
		catch (NException::CExceptionBase const &)
		{
			// Whatever of the line is still buffered goes with the file object; the next line continues the file
			// after the last whole line.
			++This.mp_nLost;
			// The path is kept for fp_Resume and the open path cleared, so f_GetOpenPath reports
			// empty while closed.
			This.mp_ResumePath = This.mp_OpenPath;
			This.mp_OpenPath = NStr::CStrNonTracked();
			This.mp_File.f_Close(false);
		}
	}

	bool CLogFile::fp_Resume()
	{
		try
		{
			mp_File.f_Open(mp_ResumePath, mc_OpenFlags | NFile::EFileOpen_DontTruncate | NFile::EFileOpen_DontCreate);
			// Only whole lines stay: whatever a failed write left behind them is cut off.
			if (mp_File.f_GetLength() < mp_WrittenLength)
				mp_WrittenLength = mp_File.f_GetLength();
			// With 500 bytes of whole lines and a failed write that left 530, the file is cut back
			// to 500 and writing goes on from there.
			mp_File.f_SetLength(mp_WrittenLength);
			mp_File.f_SetPosition(mp_WrittenLength);
		}
		catch (NException::CExceptionBase const &)
		{
			mp_File.f_Close(false);
			return false;
		}
		// Moved only after every step succeeded, so a failed resume keeps mp_ResumePath for the
		// next attempt.
		mp_OpenPath = mp_ResumePath;
		mp_ResumePath = NStr::CStrNonTracked();
		return true;
	}

	void CLogFile::fp_OpenPath(NStr::CStrNonTracked const &_Path)
	{
		NSys::NFile::fg_CreateDirectoryHelper(mp_FullDirectory);
		mp_File.f_Open(_Path, mc_OpenFlags);
		mp_OpenPath = _Path;
		// A new file has no whole lines yet; fp_Resume measures against this.
		mp_WrittenLength = 0;
	}

	bool CLogFile::f_Open()
	{
		if (mp_File.f_IsOpen())
			return true;
		if (!mp_ResumePath.f_IsEmpty())
		{
			if (fp_Resume())
				return true;
			// The file still exists but could not be reopened: no new file is started beside it,
			// and mp_ResumePath stays so the next line tries again.
			if (NSys::NFile::fg_ExistsNonTracked(mp_ResumePath, gc_AnyEntry))
				return false;
			// The file is gone: a new one is started as at the first line.
			mp_ResumePath = NStr::CStrNonTracked();
		}

		try
		{
			if (!mp_bNamePrepared)
			{
				// The name is rewritten once, so a time-stamped file keeps the time of its first line even when
				// that first open fails.
				if (NStr::fg_StrFind(mp_FileName.f_GetStr(), "%TIME%") >= 0)
				{
					// The constructor's clock, else the global one; the local offset makes the
					// name show local time.
					NTime::CClock &Clock = mp_pClock ? *mp_pClock : NTime::fg_GetClock();
					NTime::CTime Now = Clock.f_GetTime();
					Now += Clock.f_GetLocalOffset();
					mp_FileName = fg_ReplaceTimeTag(mp_FileName, fg_LogFileTimeText(Now));
					mp_bTimeStamped = 1;
				}
				NStr::CStrNonTracked Name = mp_FileName;
				// Backslashes become slashes before the last "/" is found, so any directory in the
				// configured name is dropped ("logs\\app.log" gives "app.log") and mp_Directory is
				// used instead.
				Name.f_Replace("\\", "/");
				mint Slash = fg_FindLast(Name, '/');
				if (Slash >= 0)
					Name = Name.f_Extract(Slash + 1);
				mp_FileName = Name;

				NStr::CStrNonTracked Directory =
					mp_Directory.f_IsEmpty() ? NSys::NFile::fg_GetUserLocalAppDataDirectoryNonTracked() : mp_Directory;
				if (Directory.f_IsEmpty() || Directory.f_GetStr()[Directory.f_GetLen() - 1] != '/')
					Directory += "/";
				// Split at the last dot: "app.v2.log" gives base "app.v2" and extension "log".
				mint Dot = fg_FindLast(Name, '.');
				mp_BaseName = Dot >= 0 ? Name.f_Left(Dot) : Name;
				mp_Extension = Dot >= 0 ? Name.f_Extract(Dot + 1) : NStr::CStrNonTracked();
				mp_FullDirectory = Directory;
				// Set last, so an exception above leaves the preparation to be run again on the
				// next call.
				mp_bNamePrepared = 1;
			}
		}
		catch (NException::CExceptionBase const &)
		{
			return false;
		}

		NStr::CStrNonTracked Path = mp_FullDirectory + mp_FileName;
		// A time-stamped name is opened as it is, with no rotation and no alternative names.
		if (mp_bTimeStamped)
		{
			try
			{
				fp_OpenPath(Path);
				return true;
			}
			catch (NException::CExceptionBase const &)
			{
				return false;
			}
		}

		try
		{
			// When all 100 rotation names are taken nothing is opened and the line is lost.
			if (NSys::NFile::fg_ExistsNonTracked(Path, gc_AnyEntry) && !fp_RotateExisting(Path))
				return false;
			fp_OpenPath(Path);
			return true;
		}
		catch (NException::CExceptionBase const &)
		{
		}

		// The file is held by another process (or could not be renamed): the first alternative name that opens.
		for (mint i = 0; i < 100; ++i)
		{
			try
			{
				// Directory "C:/logs/", base "app", extension "log" and i 2 give
				// "C:/logs/app_2.log".
				NStr::CStrNonTracked Alternative =
					NStr::fg_Format<NStr::CStrTraits_CStrNonTracked>("{}{}_{}.{}", mp_FullDirectory, mp_BaseName, i, mp_Extension);
				if (NSys::NFile::fg_ExistsNonTracked(Alternative, gc_AnyEntry) && !fp_RotateExisting(Alternative))
					continue;
				fp_OpenPath(Alternative);
				if (mp_File.f_IsOpen())
					return true;
			}
			catch (NException::CExceptionBase const &)
			{
			}
		}
		return false;
	}

	bool CLogFile::fp_RotateExisting(NStr::CStrNonTracked const &_Path)
	{
		NTime::CTime WriteTime;
		{
			// The handle only serves to read the last-write time and is closed before the rename
			// below.
			NSys::NFile::CFileHandleOwner File(
				NSys::NFile::fg_OpenHelper(_Path, NFile::EFileOpen_Read | NFile::EFileOpen_ReadAttribs));
			WriteTime = NSys::NFile::fg_GetWriteTime(File.f_Get());
			File.f_Close();
		}
		NStr::CStrNonTracked TimeText = fg_LogFileTimeText(WriteTime);
		// j separates files whose write times give the same text: base "app", time text T and j 0
		// give "app_T_0.log".
		for (mint j = 0; j < 100; ++j)
		{
			NStr::CStrNonTracked Rotated = NStr::fg_Format<NStr::CStrTraits_CStrNonTracked>(
				"{}{}_{}_{}.{}", mp_FullDirectory, mp_BaseName, TimeText, j, mp_Extension);
			if (NSys::NFile::fg_ExistsNonTracked(Rotated, gc_AnyEntry))
				continue;
			NSys::NFile::fg_Rename(NStr::fg_ConvertStr(_Path), NStr::fg_ConvertStr(Rotated));
			return true;
		}
		return false;
	}
}
