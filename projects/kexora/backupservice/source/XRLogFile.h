#pragma once
// CXRLogFile: text written to a series of time-stamped files in one directory. Callers append from any thread;
// the text collects in memory and the writer's own thread ("XR_LogFile") writes it every 5 seconds, so callers
// never touch the disk. A new file is begun when the rotation interval has passed or when the bytes counted for
// the current file reach 512 KiB. Old files are never deleted.
// While the file cannot be written (a full disk) every entry stays in memory, up to a bound past which the oldest
// are dropped whole and counted. A write that reached the file only in part is cut back to the last whole entry
// before the next attempt, so each entry reaches the file once, whole and in order. The first write that works
// again is followed by one Warning in the framework log: from when to when the file could not be written and how
// many entries were dropped.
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
		// Cuts the file to _Length; later appends go on from there.
		virtual void f_Truncate(mint _Length) = 0;
		// Appends at the end and hands the bytes to the disk. Throws CException when not every byte reached the
		// file; some may have.
		virtual void f_Append(void const *_pData, mint _nBytes) = 0;
	};

	// The disk file, opened with mc_OpenFlags: write-through, so an append is on the disk when it returns.
	class CDiskFile final : public ICFile
	{
	public:
		void f_Open(NDvk::NStr::CStr const &_Path) override;
		bool f_IsOpen() override;
		void f_Close() override;
		mint f_GetLength() override;
		void f_Truncate(mint _Length) override;
		void f_Append(void const *_pData, mint _nBytes) override;

	private:
		NDvk::NFile::CFile mp_File;
	};

	static constexpr mint mc_MaxFileSize = 0x80000;
	// Text kept in memory while the file cannot be written; past it the oldest entries are dropped.
	static constexpr mint mc_MaxHeldBytes = 4 * 1024 * 1024;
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
	// writer does not run.
	void f_Sync();

	// The file the next flush writes to.
	NDvk::NStr::CStr f_GetWantedFileName();

	// Directory + "/<year>-<month>-<day>_<hour>.<minute>.<second>.<milliseconds><suffix>.log" of a local time.
	static NDvk::NStr::CStr fs_MakeFileName(NDvk::NStr::CStr const &_Directory, NDvk::NStr::CStr const &_Suffix, NDvk::NTime::CTime const &_LocalTime);

	NDvk::NStr::CStr f_GetThreadName() override;
	char const *f_GetThreadNameStatic() override;
	umint f_Run() override;

private:
	void fp_GetTime(NDvk::NTime::CTime &o_Now, NDvk::NTime::CTime &o_LocalNow);
	void fp_Flush();
	// Writes the local copy to the wanted file (writer thread); false when the file could not be written.
	bool fp_WriteLocalCopy(NDvk::NStr::CStr const &_WantedName);
	// Opens the current file when it is closed and named (writer thread); throws.
	void fp_OpenIfClosed();
	// Cuts the file of a write that failed part-way back to its length before that write (writer thread); throws.
	void fp_CutBack();
	// Drops the oldest held entries past the bound. Under the lock.
	void fp_DropPastBound();
	// Settles what a flush of the entries from _First on (_nEntries of them) achieved; answers whether writing
	// works again after failing, with the Warning's text. Under the lock.
	bool fp_Settle(bool _bWritten, std::uint64_t _First, mint _nEntries, NDvk::NStr::CStr &o_Warning);

	NDvk::NThread::CEventAutoResetAggregate mp_Semaphore;
	NDvk::NThread::TMutual mp_Lock;
	NDvk::NStr::CStr mp_WantedFileName;
	NDvk::NStr::CStr mp_Directory;
	NDvk::NStr::CStr mp_Suffix;
	mint mp_MaxFileSize = 0;
	std::int64_t mp_CurrentFileBytes = 0;
	NDvk::NTime::CTime mp_RotationInterval;
	NDvk::NTime::CTime mp_NextRotation;
	CXRLogHeldEntries mp_Held;
	// The number, counted since the start, of the oldest entry held.
	std::uint64_t mp_HeldFirst = 0;
	mint mp_MaxHeldBytes;
	// Set by a flush that failed, cleared by one that wrote; entries are dropped only while it is set.
	bool mp_bWriteFailing = false;
	NDvk::NTime::CTime mp_FailingSince;
	std::int64_t mp_DroppedEntries = 0;

	// Flush bookkeeping for f_Sync, under the lock.
	mint mp_FlushesStarted = 0;
	mint mp_FlushesFinished = 0;
	NDvk::NThread::CEventAutoResetAggregate mp_FlushedEvent;

	ICClock *mp_pClock;
	double mp_FlushPeriod;

	// The writer thread's own state.
	std::unique_ptr<ICFile> mp_pFile;
	NDvk::NStr::CStr mp_OpenFileName;
	NDvk::NContainer::TCVector<std::uint8_t> mp_LocalCopy;
	// A write that failed part-way: the open file is cut back to this length before anything else is written.
	bool mp_bCutPending = false;
	mint mp_CutLength = 0;
};
