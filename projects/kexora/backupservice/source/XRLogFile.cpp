#include "projects/kexora/backupservice/source/XRLogFile.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/file/source/platform/CreateDirectory.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/time/source/Clock.h"
#include "dravinkel/time/source/TimeFormat.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

using namespace NDvk;
using NStr::CStr;
using NTime::CTime;

namespace
{
	class CSystemClock final : public CXRLogFile::ICClock
	{
	public:
		void f_GetTime(CTime &o_Now, CTime &o_LocalNow) override
		{
			NTime::CClock &Clock = NTime::fg_GetClock();
			o_Now = Clock.f_GetTime();
			o_LocalNow = o_Now + Clock.f_GetLocalOffset();
		}
	};

	// How a line names an entry: its first line, as far as a reader needs to find it (the time it begins with).
	CStr fg_EntryHead(std::uint8_t const *_pText, mint _nBytes)
	{
		constexpr mint c_MaxBytes = 96;
		mint nBytes = 0;
		while (nBytes < _nBytes && nBytes < c_MaxBytes && _pText[nBytes] != '\r' && _pText[nBytes] != '\n')
			++nBytes;
		bool const bCut = nBytes == c_MaxBytes && nBytes < _nBytes && _pText[nBytes] != '\r' && _pText[nBytes] != '\n';
		// Not inside a character of several bytes.
		while (bCut && nBytes > 0 && (_pText[nBytes] & 0xC0) == 0x80)
			--nBytes;
		CStr Head;
		Head.f_AddStr(reinterpret_cast<char const *>(_pText), nBytes);
		return bCut ? Head + "..." : Head;
	}
}

void CXRLogFile::CDiskFile::f_Open(CStr const &_Path)
{
	mp_File.f_Open(_Path, mc_OpenFlags);
	mp_File.f_SetPositionFromEnd(0);
	mp_Directory = NFile::CFile::fs_GetPath(_Path);
}

bool CXRLogFile::CDiskFile::f_IsOpen()
{
	return mp_File.f_IsOpen();
}

void CXRLogFile::CDiskFile::f_Close()
{
	mp_File.f_Close(false);
}

mint CXRLogFile::CDiskFile::f_GetLength()
{
	return mp_File.f_GetLength();
}

mint CXRLogFile::CDiskFile::f_GetLengthOf(CStr const &_Path)
{
	return NSys::NFile::fg_GetSize(_Path);
}

void CXRLogFile::CDiskFile::f_Truncate(mint _Length)
{
	mp_File.f_SetLength(_Length);
	mp_File.f_SetPositionFromEnd(0);
}

void CXRLogFile::CDiskFile::f_Append(void const *_pData, mint _nBytes)
{
	mp_File.f_Write(_pData, umint(_nBytes));
	mp_File.f_Flush();
}

std::int64_t CXRLogFile::CDiskFile::f_GetFreeBytes()
{
	try
	{
		return std::int64_t(NSys::NFile::fg_GetFreeSpace(mp_Directory));
	}
	catch (NException::CException const &)
	{
		return -1;
	}
}

CXRLogFile::ICClock &CXRLogFile::fs_SystemClock()
{
	static CSystemClock s_Clock;
	return s_Clock;
}

CXRLogFile::CXRLogFile(ICClock *_pClock, double _FlushPeriod, mint _MaxHeldBytes, std::unique_ptr<ICFile> _pFile)
	: mp_MaxHeldBytes(_MaxHeldBytes)
	, mp_pClock(_pClock ? _pClock : &fs_SystemClock())
	, mp_FlushPeriod(_FlushPeriod)
	, mp_pFile(_pFile ? std::move(_pFile) : std::make_unique<CDiskFile>())
{
}

CXRLogFile::~CXRLogFile()
{
	f_Stop(true);
}

CStr CXRLogFile::f_GetThreadName()
{
	return CStr("XR_LogFile");
}

char const *CXRLogFile::f_GetThreadNameStatic()
{
	return "XR_LogFile";
}

void CXRLogFile::fp_GetTime(CTime &o_Now, CTime &o_LocalNow)
{
	mp_pClock->f_GetTime(o_Now, o_LocalNow);
}

CStr CXRLogFile::fs_MakeFileName(CStr const &_Directory, CStr const &_Suffix, CTime const &_LocalTime)
{
	NTime::CCalendarFields Fields = NTime::fg_TimeToCalendar(_LocalTime);
	std::int32_t Milliseconds = std::int32_t(Fields.m_Fraction * 1000.0); // cut towards zero
	// The directory is followed directly by the "/": callers give it without a trailing separator.
	return _Directory
		+ NStr::fg_Format("/{}-{sj2,sf0}-{sj2,sf0}_{sj2,sf0}.{sj2,sf0}.{sj2,sf0}.{sj3,sf0}{}.log", Fields.m_Year, Fields.m_Month,
			Fields.m_DayOfMonth, Fields.m_Hour, Fields.m_Minute, Fields.m_Second, Milliseconds, _Suffix);
}

CStr CXRLogFile::fp_MakeName(CTime const &_LocalNow)
{
	CTime Time = _LocalNow;
	if (mp_LastNameTime.f_IsValid())
	{
		CTime const Next = mp_LastNameTime + CTime::fs_FromSecondsDouble(0.001);
		if (Time < Next)
			Time = Next;
	}
	mp_LastNameTime = Time;
	return fs_MakeFileName(mp_Directory, mp_Suffix, Time);
}

CStr CXRLogFile::fp_BeginNewFile()
{
	NThread::TCScopeLock<> Lock(mp_Lock);
	CTime Now;
	CTime LocalNow;
	fp_GetTime(Now, LocalNow);
	mp_WantedFileName = fp_MakeName(LocalNow);
	return mp_WantedFileName;
}

void CXRLogFile::f_Open(CStr const &_Directory, CStr const &_Suffix, CTime const &_RotationInterval)
{
	{
		NThread::TCScopeLock<> Lock(mp_Lock);
		CTime Now;
		CTime LocalNow;
		fp_GetTime(Now, LocalNow);
		mp_Suffix = _Suffix;
		mp_Directory = _Directory;
		mp_RotationInterval = _RotationInterval;
		mp_NextRotation = _RotationInterval.f_IsValid() ? Now + _RotationInterval : CTime();
		mp_WantedFileName = fp_MakeName(LocalNow);
	}
	f_Start(0x8000);
}

void CXRLogFile::f_Write(CStr const &_Text)
{
	f_Write(_Text.f_GetStr(), _Text.f_GetLen());
}

void CXRLogFile::f_Write(char const *_pText, mint _nBytes)
{
	NThread::TCScopeLock<> Lock(mp_Lock);
	CTime Now;
	CTime LocalNow;
	fp_GetTime(Now, LocalNow);
	// An invalid next rotation means no rotation by time.
	if (mp_NextRotation.f_IsValid() && Now >= mp_NextRotation)
	{
		mp_WantedFileName = fp_MakeName(LocalNow);
		mp_NextRotation = Now + mp_RotationInterval;
	}
	mp_Held.f_Append(_pText, _nBytes);
	if (mp_bWriteFailing)
		fp_DropPastBound();
}

CStr CXRLogFile::f_GetWantedFileName()
{
	NThread::TCScopeLock<> Lock(mp_Lock);
	return mp_WantedFileName;
}

bool CXRLogFile::f_Sync(double _TimeoutSeconds)
{
	NTime::CClock &Clock = NTime::fg_GetClock();
	mint const StartTicks = Clock.f_GetTicks();
	mint Target;
	{
		NThread::TCScopeLock<> Lock(mp_Lock);
		Target = mp_FlushesStarted + 1;
		// Before its first flush the thread needs no signal; one given then would be left over and start an
		// extra flush later.
		if (mp_FlushesStarted > 0)
			mp_Semaphore.f_Signal();
	}
	while (true)
	{
		{
			NThread::TCScopeLock<> Lock(mp_Lock);
			if (mp_FlushesFinished >= Target)
				return true;
		}
		mint State = f_GetState();
		if (State != mc_State_Running && State != mc_State_StopRequested)
			return true;
		if (_TimeoutSeconds >= 0.0 && !(double(Clock.f_GetTicks() - StartTicks) / Clock.f_GetFrequencyDouble() < _TimeoutSeconds))
			return false;
		mp_FlushedEvent.f_Wait(100);
	}
}

void CXRLogFile::fp_DropPastBound()
{
	while (mp_Held.f_GetEntryCount() > 0 && mp_Held.f_GetByteCount() > mp_MaxHeldBytes)
	{
		mp_Held.f_DropOldest(1);
		++mp_HeldFirst;
		++mp_DroppedEntries;
	}
}

void CXRLogFile::fp_OpenIfClosed()
{
	if (!mp_pFile->f_IsOpen() && !mp_OpenFileName.f_IsEmpty())
	{
		NSys::NFile::fg_CreateDirectoryHelper(mp_Directory);
		mp_pFile->f_Open(mp_OpenFileName);
		mp_OpenFileBytes = mp_pFile->f_GetLength();
		// A file could be opened: there is room for the note now, if ever.
		if (!mp_bNoteRead)
			fp_ReadNote();
	}
}

bool CXRLogFile::fp_CutBack(CStr &o_WantedName, NContainer::TCVector<CStr> &o_Lines)
{
	bool bFolderReached = mp_pFile->f_IsOpen();
	try
	{
		if (!bFolderReached)
		{
			NSys::NFile::fg_CreateDirectoryHelper(mp_Directory);
			bFolderReached = true;
		}
		fp_OpenIfClosed();
		// Measured at each try: the file may have been removed and made anew meanwhile.
		mint const Length = mp_pFile->f_GetLength();
		fp_Measure(Length);
		mint const CutLength = mp_Cut.f_GetCutLength();
		if (Length > CutLength)
			mp_pFile->f_Truncate(CutLength);
		mp_OpenFileBytes = CutLength;
		mp_Cut.f_End();
		return true;
	}
	catch (NException::CException const &_Exception)
	{
		mp_pFile->f_Close();
		// A folder out of reach (a share that went away) is waited for: a new file could not be made there either,
		// and what the old one holds past the cut is known only once it is back.
		if (!bFolderReached || mp_Cut.f_CountFailure() < mc_MaxCutAttempts)
			return false;
		fp_GiveUpCut(_Exception.f_GetErrorStr(), o_WantedName, o_Lines);
		return true;
	}
}

void CXRLogFile::fp_Measure(mint _Length)
{
	std::uint64_t First;
	mint const nWhole = mp_Cut.f_Measure(_Length, First);
	if (nWhole == 0)
		return;
	NThread::TCScopeLock<> Lock(mp_Lock);
	fp_SettleWritten(First, nWhole);
}

void CXRLogFile::fp_GiveUpCut(CStr const &_Reason, CStr &io_WantedName, NContainer::TCVector<CStr> &o_Lines)
{
	// Held open by another program, made read-only: waiting longer would stop all logging. The piece stays at the
	// end of that file, and nothing more is appended behind it. Its length may still be read from its folder: the
	// entries it holds whole are then not written again.
	try
	{
		fp_Measure(mp_pFile->f_GetLengthOf(mp_OpenFileName));
	}
	catch (NException::CException const &)
	{
	}
	CStr const Fragmented = mp_OpenFileName;
	if (io_WantedName == Fragmented)
		io_WantedName = fp_BeginNewFile();
	if (mp_Cut.f_IsMeasured())
	{
		o_Lines.f_Insert(NStr::fg_Format("The log file {} could not be cut back to its last whole entry: {}; it ends in a piece of an entry, and the log goes on in {}",
			Fragmented, _Reason, io_WantedName));
	}
	else
	{
		o_Lines.f_Insert(NStr::fg_Format("The log file {} could not be measured nor cut back to its last whole entry: {}; it may end in a piece of an entry, and the log goes on in {}{}",
			Fragmented, _Reason, io_WantedName, fp_DescribeUncounted()));
	}
	mp_Cut.f_End();
}

CStr CXRLogFile::fp_DescribeUncounted()
{
	std::uint64_t First;
	mint const nUncounted = mp_Cut.f_GetUncounted(First);
	std::uint64_t const End = First + std::uint64_t(nUncounted);
	NThread::TCScopeLock<> Lock(mp_Lock);
	// Those the bound dropped meanwhile reach no file again; the others are the oldest held.
	if (End <= mp_HeldFirst || First > mp_HeldFirst || mp_Held.f_GetEntryCount() == 0)
		return CStr();
	return NStr::fg_Format("; the {} log entries from the one that begins \"{}\" may stand in both files",
		std::min<std::uint64_t>(End - mp_HeldFirst, std::uint64_t(mp_Held.f_GetEntryCount())),
		fg_EntryHead(mp_Held.f_GetBytes(), mp_Held.f_GetEntryLength(0)));
}

CXRLogFile::EPiece CXRLogFile::fp_TakePiece(std::uint64_t _End, std::int64_t _Room, mint _FileBytes, std::uint64_t &o_First)
{
	o_First = mp_HeldFirst;
	mint const nHeld = mp_Held.f_GetEntryCount();
	mint const nWanted = _End > mp_HeldFirst ? mint(std::min<std::uint64_t>(_End - mp_HeldFirst, std::uint64_t(nHeld))) : 0;
	mp_PieceLengths.f_SetLen(0, false);
	mint nBytes = 0;
	for (mint i = 0; i < nWanted; ++i)
	{
		mint const Length = mp_Held.f_GetEntryLength(i);
		// The first entry goes alone when it is larger than a piece or than a file.
		if (i > 0 && nBytes + Length > mc_MaxWriteBytes)
			break;
		if (_FileBytes + nBytes + Length >= mc_MaxFileSize && _FileBytes + nBytes > 0)
		{
			if (i == 0)
				return EPiece_NewFile;
			break;
		}
		if (_Room >= 0 && std::int64_t(nBytes + Length) > _Room)
		{
			if (i == 0)
				return EPiece_NoRoom;
			break;
		}
		nBytes += Length;
		mp_PieceLengths.f_Insert(Length);
	}
	if (mp_PieceLengths.f_GetLen() == 0)
		return EPiece_Done;
	mp_LocalCopy.f_SetLen(nBytes, false);
	std::memcpy(mp_LocalCopy.f_GetArray(), mp_Held.f_GetBytes(), size_t(nBytes));
	return EPiece_Write;
}

bool CXRLogFile::fp_OpenAndCut(CStr &io_WantedName, NContainer::TCVector<CStr> &o_Lines)
{
	// The piece of an entry that a failed write left goes before anything else is written, even when a new file is
	// wanted: the old one keeps whole entries only.
	if (mp_Cut.f_IsPending() && !fp_CutBack(io_WantedName, o_Lines))
		return false;
	if (!(io_WantedName == mp_OpenFileName))
	{
		mp_pFile->f_Close();
		mp_OpenFileName = io_WantedName;
	}
	fp_OpenIfClosed();
	return true;
}

CXRLogFile::EPiece CXRLogFile::fp_TakeNext(std::uint64_t _End, std::uint64_t &o_First)
{
	std::int64_t Room = mp_pFile->f_GetFreeBytes();
	if (Room >= 0)
		Room = Room > std::int64_t(mc_KeepFreeBytes) ? Room - std::int64_t(mc_KeepFreeBytes) : 0;
	NThread::TCScopeLock<> Lock(mp_Lock);
	// Where the volume cannot tell its room, a writer that failed tries one entry at a time: a disk that is still
	// full is then filled only by a piece of one entry, and for a moment.
	if (Room < 0 && mp_bWriteFailing)
		Room = mp_Held.f_GetEntryCount() > 0 ? std::int64_t(mp_Held.f_GetEntryLength(0)) : 0;
	return fp_TakePiece(_End, Room, mp_OpenFileBytes, o_First);
}

bool CXRLogFile::fp_AppendPiece(std::uint64_t _First, CStr &io_WantedName, NContainer::TCVector<CStr> &o_Lines)
{
	mint const Start = mp_OpenFileBytes;
	// Until the append is known to have ended, what the file holds of it is known only by measuring it.
	mp_Cut.f_Begin(Start, _First, mp_PieceLengths.f_GetArray(), mp_PieceLengths.f_GetLen());
	try
	{
		mp_pFile->f_Append(mp_LocalCopy.f_GetArray(), mp_LocalCopy.f_GetLen());
	}
	catch (NException::CException const &)
	{
		// Cutting gives room back, so it mostly works at once. Where the length cannot be read now, no entry of the
		// append counts as written and the cut waits: nothing is appended behind a piece.
		fp_CutBack(io_WantedName, o_Lines);
		mp_pFile->f_Close();
		return false;
	}
	mp_Cut.f_End();
	mp_OpenFileBytes = Start + mp_LocalCopy.f_GetLen();
	NThread::TCScopeLock<> Lock(mp_Lock);
	fp_SettleWritten(_First, mp_PieceLengths.f_GetLen());
	return true;
}

bool CXRLogFile::fp_WriteHeld(CStr _WantedName, std::uint64_t _End, NContainer::TCVector<CStr> &o_Lines)
{
	try
	{
		while (fp_OpenAndCut(_WantedName, o_Lines))
		{
			if (!mp_pFile->f_IsOpen())
				return true;
			std::uint64_t First;
			EPiece const Piece = fp_TakeNext(_End, First);
			if (Piece == EPiece_Done)
				return true;
			if (Piece == EPiece_NoRoom)
				return false;
			if (Piece == EPiece_NewFile)
				_WantedName = fp_BeginNewFile();
			else if (!fp_AppendPiece(First, _WantedName, o_Lines))
				return false;
		}
		return false;
	}
	catch (NException::CException const &)
	{
	}
	// The entries stay held for the next flush, which opens the file afresh.
	mp_pFile->f_Close();
	return false;
}

void CXRLogFile::fp_SettleWritten(std::uint64_t _First, mint _nEntries)
{
	std::uint64_t const End = _First + std::uint64_t(_nEntries);
	// Entries of this piece that the bound dropped meanwhile reached the file all the same.
	if (mp_HeldFirst > _First)
		mp_DroppedEntries -= std::int64_t((mp_HeldFirst < End ? mp_HeldFirst : End) - _First);
	if (End > mp_HeldFirst)
	{
		mp_Held.f_DropOldest(mint(End - mp_HeldFirst));
		mp_HeldFirst = End;
	}
	mp_nWrittenThisFlush += _nEntries;
}

bool CXRLogFile::fp_Settle(bool _bWritten, CStr &o_Warning)
{
	CTime Now;
	CTime LocalNow;
	fp_GetTime(Now, LocalNow);
	if (!_bWritten)
	{
		if (!mp_bWriteFailing)
			mp_FailingSince = LocalNow;
		mp_bWriteFailing = true;
		fp_DropPastBound();
		return false;
	}
	if (!mp_bWriteFailing)
		return false;
	// Named is the file written now, where the entries held meanwhile went last.
	o_Warning = NStr::fg_Format("The log file {} could not be written from {} to {}; {} log entries were dropped", mp_OpenFileName,
		NTime::fg_FormatTimeToStr(mp_FailingSince), NTime::fg_FormatTimeToStr(LocalNow), mp_DroppedEntries);
	mp_bWriteFailing = false;
	mp_DroppedEntries = 0;
	return true;
}

CStr CXRLogFile::fp_GetNotePath()
{
	return mp_Directory + mc_NoteSuffix;
}

void CXRLogFile::fp_ReadNote()
{
	mp_bNoteRead = true;
	try
	{
		CStr const Path = fp_GetNotePath();
		if (!NSys::NFile::fg_Exists(Path, NFile::EFileAttrib_File))
		{
			fp_WriteNote(CNote());
			return;
		}
		auto const Data = NFile::CFile::fs_ReadFile(Path);
		std::string_view Text(reinterpret_cast<char const *>(Data.f_GetArray()), size_t(Data.f_GetLen()));
		CNote Note;
		while (!Text.empty())
		{
			size_t const LineEnd = Text.find('\n');
			std::string_view Line = Text.substr(0, LineEnd);
			Text = LineEnd == std::string_view::npos ? std::string_view() : Text.substr(LineEnd + 1);
			while (!Line.empty() && (Line.back() == ' ' || Line.back() == '\r'))
				Line.remove_suffix(1);
			auto const fValue = [&](std::string_view _Key) -> std::string_view
			{
				return Line.substr(0, _Key.size()) == _Key ? Line.substr(_Key.size()) : std::string_view();
			};
			if (auto Value = fValue("Lost "); !Value.empty())
				Note.m_nLost = std::strtoll(std::string(Value).c_str(), nullptr, 10);
			else if (auto Value = fValue("Since "); !Value.empty())
				Note.m_Since = CStr(std::string(Value).c_str());
			else if (auto Value = fValue("Stop "); !Value.empty())
				Note.m_Stop = CStr(std::string(Value).c_str());
			else if (auto Value = fValue("File "); !Value.empty())
				Note.m_File = CStr(std::string(Value).c_str());
		}
		if (Note.m_nLost > 0)
			mp_Note = Note;
	}
	catch (NException::CException const &)
	{
	}
}

void CXRLogFile::fp_WriteNote(CNote const &_Note)
{
	CStr Text = NStr::fg_Format("Lost {}\r\n", _Note.m_nLost);
	if (_Note.m_nLost > 0)
		Text += NStr::fg_Format("Since {}\r\nStop {}\r\nFile {}\r\n", _Note.m_Since, _Note.m_Stop, _Note.m_File);
	// Always the same size: a later note only overwrites what this one took, which needs no room.
	std::string Record(Text.f_GetStr(), size_t(Text.f_GetLen()));
	if (Record.size() + 2 < mc_NoteBytes)
		Record.append(mc_NoteBytes - 2 - Record.size(), ' ');
	Record += "\r\n";
	try
	{
		NSys::NFile::fg_CreateDirectoryHelper(mp_Directory);
		NFile::CFile File;
		File.f_Open(fp_GetNotePath(), NFile::EFileOpen_Write | NFile::EFileOpen_DontTruncate | NFile::EFileOpen_ShareRead | NFile::EFileOpen_NoCache);
		File.f_Write(Record.data(), umint(Record.size()));
		if (File.f_GetLength() > mint(Record.size()))
			File.f_SetLength(mint(Record.size()));
		File.f_Close(true);
	}
	catch (NException::CException const &)
	{
	}
}

void CXRLogFile::fp_NoteLostAtStop()
{
	CNote Note;
	{
		NThread::TCScopeLock<> Lock(mp_Lock);
		Note.m_nLost = std::int64_t(mp_Held.f_GetEntryCount()) + mp_DroppedEntries;
		if (Note.m_nLost == 0)
			return;
		CTime Now;
		CTime LocalNow;
		fp_GetTime(Now, LocalNow);
		Note.m_Since = NTime::fg_FormatTimeToStr(mp_bWriteFailing ? mp_FailingSince : LocalNow);
		Note.m_Stop = NTime::fg_FormatTimeToStr(LocalNow);
		Note.m_File = mp_OpenFileName.f_IsEmpty() ? mp_WantedFileName : mp_OpenFileName;
		// They are told of through the note from now on, also when this writer is opened again.
		mp_HeldFirst += std::uint64_t(mp_Held.f_GetEntryCount());
		mp_Held.f_DropOldest(mp_Held.f_GetEntryCount());
		mp_DroppedEntries = 0;
		mp_bWriteFailing = false;
	}
	// A loss the last start could not report yet is added to it, since its beginning.
	if (mp_Note.m_nLost > 0)
	{
		Note.m_nLost += mp_Note.m_nLost;
		Note.m_Since = mp_Note.m_Since;
	}
	fp_WriteNote(Note);
	mp_Note = CNote();
}

void CXRLogFile::fp_Flush()
{
	CStr WantedName;
	std::uint64_t End;
	{
		NThread::TCScopeLock<> Lock(mp_Lock);
		++mp_FlushesStarted;
		mp_nWrittenThisFlush = 0;
		WantedName = mp_WantedFileName;
		// Entries that come while this flush writes wait for the next one: steady logging cannot keep it going.
		End = mp_HeldFirst + std::uint64_t(mp_Held.f_GetEntryCount());
	}

	NContainer::TCVector<CStr> Lines;
	bool const bWritten = fp_WriteHeld(WantedName, End, Lines);
	mp_LocalCopy.f_SetLen(0, false);

	bool bReportNote = false;
	{
		NThread::TCScopeLock<> Lock(mp_Lock);
		CStr Warning;
		if (fp_Settle(bWritten, Warning))
			Lines.f_Insert(Warning);
		// Reported once the log takes entries again, when whoever reads the framework log listens.
		bReportNote = bWritten && mp_nWrittenThisFlush > 0 && mp_Note.m_nLost > 0;
	}
	if (bReportNote)
	{
		Lines.f_Insert(NStr::fg_Format("The log file {} could not be written from {} to the stop at {}; {} log entries were lost", mp_Note.m_File,
			mp_Note.m_Since, mp_Note.m_Stop, mp_Note.m_nLost));
		mp_Note = CNote();
		fp_WriteNote(mp_Note);
	}
	// Outside the lock: the framework log may lead back into this writer.
	for (mint i = 0; i < Lines.f_GetLen(); ++i)
		DvkLog(NLog::ESeverity_Warning, "{}", Lines[i]);
	{
		NThread::TCScopeLock<> Lock(mp_Lock);
		++mp_FlushesFinished;
	}
	mp_FlushedEvent.f_Signal();
}

umint CXRLogFile::f_Run()
{
	NTime::CWakeupTimer::CEntry *pTimer = NTime::fg_GetWakeupTimer().f_AddTimer(mp_Semaphore, mp_FlushPeriod);
	NThread::CEventAutoResetAggregate::f_Link(m_WakeUpEvent, mp_Semaphore);
	mp_bNoteRead = false;
	while (f_GetState() != mc_State_StopRequested)
	{
		fp_Flush();
		mp_Semaphore.f_Wait();
	}
	fp_Flush();
	fp_NoteLostAtStop();
	mp_pFile->f_Close();
	mp_LocalCopy = NContainer::TCVector<std::uint8_t>();
	// A file still to be cut back is the one a later start cuts first; the note counted its entries as lost.
	mp_Cut.f_ForgetEntries();
	if (!mp_Cut.f_IsPending())
		mp_OpenFileName = CStr();
	mp_Semaphore.fp_UnlinkIncoming();
	NTime::fg_GetWakeupTimer().f_RemoveTimer(pTimer);
	return 0;
}
