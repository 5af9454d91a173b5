#pragma once
// CXRLogFile: text written to a series of time-stamped files in one directory. Callers append from any thread;
// the text collects in memory and the writer's own thread ("XR_LogFile") writes it every 5 seconds, so callers
// never touch the disk. A new file is begun when the rotation interval has passed or when the next entry would take
// the current file to 512 KiB. Old files are never deleted.
// The held entries go to the file in pieces of whole entries, each only as far as the volume has room (less a
// margin left for the other programs there); entries that do not fit wait. While the file cannot be written (a
// full disk) every entry stays in memory, up to a bound past which the oldest are dropped whole and counted. A
// write that reached the file only in part is cut back to its last whole entry, so each entry reaches the file
// once, whole and in order; what the file holds of such a write is known only by measuring it, and only the
// entries it holds whole count as written. A cut that keeps failing is given up and the log goes on in a new file;
// where the old file could not be measured even then, a Warning names the entries that may stand in both. Once all that
// was held is written, one Warning in the framework log says from when to when the file could not be written and
// how many entries were dropped. Entries a stop could not write are counted in a small note beside the log folder,
// made while there was room, and the next start says how many were lost.
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/core/source/Config.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileFlags.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/thread/source/EventAggregate.h"
#include "dravinkel/thread/source/Mutual.h"
#include "dravinkel/thread/source/Thread.h"
#include "dravinkel/time/source/Time.h"
#include "dravinkel/time/source/WakeupTimer.h"
#include "projects/kexora/backupservice/source/XRLogHeldEntries.h"
#include "projects/kexora/backupservice/source/XRLogPendingCut.h"

#include <cstdint>
#include <memory>

class CXRLogFile : public NDvk::NThread::CThread
{
public:
	// Where the writer reads the time; the global clock unless one is given (tests inject their own).
	class ICClock
	{
	public:
		// Universal time and local time of one reading.
		virtual void f_GetTime(NDvk::NTime::CTime &o_Now, NDvk::NTime::CTime &o_LocalNow) = 0;

	protected:
		~ICClock() = default;
	};
	// The global clock and its local offset: the clock used when none is given.
	static ICClock &fs_SystemClock();

	// The file the writer appends to; the disk file unless a caller gives its own (tests: a disk that fills up).
	class ICFile
	{
	public:
		virtual ~ICFile() = default;
		// Opens _Path for appending, creating it; its directory exists.
		virtual void f_Open(NDvk::NStr::CStr const &_Path) = 0;
		virtual bool f_IsOpen() = 0;
		// Closes; never throws.
		virtual void f_Close() = 0;
		virtual mint f_GetLength() = 0;
		// The length of the file at _Path, which need not be open (read from its folder's listing, so that a file
		// another program holds can still be measured).
		virtual mint f_GetLengthOf(NDvk::NStr::CStr const &_Path) = 0;
		// Cuts the file to _Length; later appends go on from there.
		virtual void f_Truncate(mint _Length) = 0;
		// Appends at the end and hands the bytes to the disk. Throws CException when not every byte reached the
		// file; some may have.
		virtual void f_Append(void const *_pData, mint _nBytes) = 0;
		// Bytes the open file's volume still takes from this user; negative when the system cannot tell.
		virtual std::int64_t f_GetFreeBytes() = 0;
	};

	// The disk file, opened with mc_OpenFlags: write-through, so an append is on the disk when it returns.
	class CDiskFile final : public ICFile
	{
	public:
		void f_Open(NDvk::NStr::CStr const &_Path) override;
		bool f_IsOpen() override;
		void f_Close() override;
		mint f_GetLength() override;
		mint f_GetLengthOf(NDvk::NStr::CStr const &_Path) override;
		void f_Truncate(mint _Length) override;
		void f_Append(void const *_pData, mint _nBytes) override;
		std::int64_t f_GetFreeBytes() override;

	private:
		NDvk::NFile::CFile mp_File;
		NDvk::NStr::CStr mp_Directory;
	};

	static constexpr mint mc_MaxFileSize = 0x80000;
	// Text kept in memory while the file cannot be written; past it the oldest entries are dropped.
	static constexpr mint mc_MaxHeldBytes = 4 * 1024 * 1024;
	// One write hands the file at most this much, so that the memory lock is held for short copies only.
	static constexpr mint mc_MaxWriteBytes = 64 * 1024;
	// Room the writer leaves free on its volume: a log catching up never takes the last of it from a database there.
	static constexpr mint mc_KeepFreeBytes = 64 * 1024;
	// Flushes in a row a cut-back may fail in before the file is left as it is and the log goes on in a new file;
	// flushes that cannot reach the log's folder do not count.
	static constexpr mint mc_MaxCutAttempts = 12;
	// The note through which a stop tells the next start how many entries it could not write: the directory's path
	// followed by this, beside the directory (whose listing stays log files only). Made at this size while there is
	// room, so that a stop on a full disk only overwrites it.
	static constexpr char const *mc_NoteSuffix = ".NotWritten.txt";
	static constexpr mint mc_NoteBytes = 4096;
	// Appends (never truncates) while readers may look at the file; every flush is meant to reach the disk.
	static constexpr std::uint32_t mc_OpenFlags = NDvk::NFile::EFileOpen_Write | NDvk::NFile::EFileOpen_DontTruncate | NDvk::NFile::EFileOpen_ShareRead
		| NDvk::NFile::EFileOpen_WriteThrough | NDvk::NFile::EFileOpen_NoCache;

	// Not started; the rotation interval unlimited (an invalid time), no next rotation. _pClock: the system clock
	// when null, else it must outlive the writer. _FlushPeriod: seconds between flushes; _MaxHeldBytes: the text
	// kept while writing fails; _pFile: the disk file when null.
	explicit CXRLogFile(ICClock *_pClock = nullptr, double _FlushPeriod = 5.0, mint _MaxHeldBytes = mc_MaxHeldBytes,
		std::unique_ptr<ICFile> _pFile = nullptr);
	// Stops the thread; its last flush writes what is pending.
	~CXRLogFile() override;

	// Sets directory, suffix and rotation interval (an invalid time: never rotate by time), names the first file
	// from the local now and starts the writer thread. Its first flush creates the directory and the file.
	void f_Open(NDvk::NStr::CStr const &_Directory, NDvk::NStr::CStr const &_Suffix, NDvk::NTime::CTime const &_RotationInterval);
	// Appends one entry; any thread. A memory copy under the lock. While writing fails and the held text passes
	// the bound, the oldest entries are dropped and counted.
	void f_Write(NDvk::NStr::CStr const &_Text);
	void f_Write(char const *_pText, mint _nBytes);

	// Wakes the writer and waits until a flush that began after this call has ended. Returns at once when the
	// writer does not run; false when _TimeoutSeconds (no bound when negative) passed first.
	bool f_Sync(double _TimeoutSeconds = -1.0);

	// The file the next flush writes to.
	NDvk::NStr::CStr f_GetWantedFileName();

	// Directory + "/<year>-<month>-<day>_<hour>.<minute>.<second>.<milliseconds><suffix>.log" of a local time.
	static NDvk::NStr::CStr fs_MakeFileName(NDvk::NStr::CStr const &_Directory, NDvk::NStr::CStr const &_Suffix, NDvk::NTime::CTime const &_LocalTime);

	NDvk::NStr::CStr f_GetThreadName() override;
	char const *f_GetThreadNameStatic() override;
	umint f_Run() override;

private:
	// How far the held entries could be taken into one write.
	enum EPiece
	{
		EPiece_Write,
		// Nothing more to write this flush.
		EPiece_Done,
		// The next entry does not fit in the room the volume has.
		EPiece_NoRoom,
		// The next entry would take the open file to the size limit.
		EPiece_NewFile,
	};
	// What the note beside the log folder says about entries that a stop could not write.
	struct CNote
	{
		std::int64_t m_nLost = 0;
		NDvk::NStr::CStr m_Since;
		NDvk::NStr::CStr m_Stop;
		NDvk::NStr::CStr m_File;
	};

	void fp_GetTime(NDvk::NTime::CTime &o_Now, NDvk::NTime::CTime &o_LocalNow);
	// A file name from _LocalNow, later than every name made before it, so that rotations in one millisecond
	// still begin new files. Under the lock.
	NDvk::NStr::CStr fp_MakeName(NDvk::NTime::CTime const &_LocalNow);
	// Makes a new wanted name from now and answers it (writer thread).
	NDvk::NStr::CStr fp_BeginNewFile();
	void fp_Flush();
	// Writes the held entries older than _End to the wanted file (writer thread); false when some could not be
	// written. Lines for the framework log are added to o_Lines.
	bool fp_WriteHeld(NDvk::NStr::CStr _WantedName, std::uint64_t _End, NDvk::NContainer::TCVector<NDvk::NStr::CStr> &o_Lines);
	// Opens the wanted file once what a failed write left is cut off (writer thread). False while that cut is still
	// to be done; throws when the file cannot be opened.
	bool fp_OpenAndCut(NDvk::NStr::CStr &io_WantedName, NDvk::NContainer::TCVector<NDvk::NStr::CStr> &o_Lines);
	// Takes the next piece for the open file, within the room its volume has (writer thread).
	EPiece fp_TakeNext(std::uint64_t _End, std::uint64_t &o_First);
	// Appends the piece taken, whose first entry is _First (writer thread). False when the write failed; what reached
	// the file is then settled by fp_CutBack and the file closed.
	bool fp_AppendPiece(std::uint64_t _First, NDvk::NStr::CStr &io_WantedName, NDvk::NContainer::TCVector<NDvk::NStr::CStr> &o_Lines);
	// Copies the next piece of held entries older than _End into the local copy: whole entries that fit in _Room
	// bytes (all when negative) and keep the open file, _FileBytes long, below the size limit. Under the lock.
	EPiece fp_TakePiece(std::uint64_t _End, std::int64_t _Room, mint _FileBytes, std::uint64_t &o_First);
	// Opens the current file when it is closed and named (writer thread); throws.
	void fp_OpenIfClosed();
	// Measures the file of a write that failed part-way, counts the entries it holds whole as written and cuts it
	// back behind the last of them (writer thread). False while the cut is still to be done; gives it up after
	// mc_MaxCutAttempts through fp_GiveUpCut and answers true.
	bool fp_CutBack(NDvk::NStr::CStr &o_WantedName, NDvk::NContainer::TCVector<NDvk::NStr::CStr> &o_Lines);
	// The pending cut's file was found _Length long: the entries it holds whole leave the memory (writer thread).
	void fp_Measure(mint _Length);
	// Leaves the pending cut's file as it is, once measured again where that can be done, and goes on in a new file
	// when it was the wanted one; a line says why (_Reason) and what the old file may hold (writer thread).
	void fp_GiveUpCut(NDvk::NStr::CStr const &_Reason, NDvk::NStr::CStr &io_WantedName, NDvk::NContainer::TCVector<NDvk::NStr::CStr> &o_Lines);
	// For the line of a cut given up unmeasured: the entries held that may also stand whole in the old file; empty
	// when there are none.
	NDvk::NStr::CStr fp_DescribeUncounted();
	// Drops the oldest held entries past the bound. Under the lock.
	void fp_DropPastBound();
	// The _nEntries entries from _First on reached the file; they leave the memory. Under the lock.
	void fp_SettleWritten(std::uint64_t _First, mint _nEntries);
	// Settles what a flush achieved; answers whether writing works again after failing, with the Warning's text.
	// Under the lock.
	bool fp_Settle(bool _bWritten, NDvk::NStr::CStr &o_Warning);
	// The note beside the log folder (writer thread). Reading makes it when missing; never throws.
	NDvk::NStr::CStr fp_GetNotePath();
	void fp_ReadNote();
	void fp_WriteNote(CNote const &_Note);
	// At the stop: the entries still held and the dropped ones not yet reported are lost; the note counts them.
	void fp_NoteLostAtStop();

	NDvk::NThread::CEventAutoResetAggregate mp_Semaphore;
	NDvk::NThread::TMutual mp_Lock;
	NDvk::NStr::CStr mp_WantedFileName;
	NDvk::NStr::CStr mp_Directory;
	NDvk::NStr::CStr mp_Suffix;
	// The local time of the last name made.
	NDvk::NTime::CTime mp_LastNameTime;
	NDvk::NTime::CTime mp_RotationInterval;
	NDvk::NTime::CTime mp_NextRotation;
	CXRLogHeldEntries mp_Held;
	// The number, counted since the start, of the oldest entry held.
	std::uint64_t mp_HeldFirst = 0;
	mint mp_MaxHeldBytes;
	// Set by a flush that failed, cleared by one that wrote all it took; entries are dropped only while it is set.
	bool mp_bWriteFailing = false;
	NDvk::NTime::CTime mp_FailingSince;
	std::int64_t mp_DroppedEntries = 0;
	// Entries that reached the file in the flush running now.
	mint mp_nWrittenThisFlush = 0;

	// Flush bookkeeping for f_Sync, under the lock.
	mint mp_FlushesStarted = 0;
	mint mp_FlushesFinished = 0;
	NDvk::NThread::CEventAutoResetAggregate mp_FlushedEvent;

	ICClock *mp_pClock;
	double mp_FlushPeriod;

	// The writer thread's own state.
	std::unique_ptr<ICFile> mp_pFile;
	NDvk::NStr::CStr mp_OpenFileName;
	// The length of the open file: the size limit counts what it holds.
	mint mp_OpenFileBytes = 0;
	NDvk::NContainer::TCVector<std::uint8_t> mp_LocalCopy;
	// The lengths of the entries in the local copy.
	NDvk::NContainer::TCVector<mint> mp_PieceLengths;
	// A write that failed part-way: the open file is cut back behind its last whole entry before anything else is
	// written.
	CXRLogPendingCut mp_Cut;
	// The note was read in this run of the thread; what it said and is still to be reported.
	bool mp_bNoteRead = false;
	CNote mp_Note;
};
