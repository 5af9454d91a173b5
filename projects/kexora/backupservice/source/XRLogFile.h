#pragma once
// CXRLogFile: text written to a series of time-stamped files in one directory. Callers append from any thread;
// the text collects in memory and the writer's own thread ("XR_LogFile") writes it every 5 seconds, so callers
// never touch the disk. A new file is begun when the rotation interval has passed or when the bytes counted for
// the current file reach 512 KiB. Old files are never deleted; write and open errors are swallowed and the text
// stays in memory until a flush succeeds, up to a limit: beyond it new text is dropped while writing fails, and
// a line saying how much was dropped takes its place in the file.
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/core/source/Config.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileFlags.h"
#include "dravinkel/stream/source/BinaryStreamMemory.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/thread/source/EventAggregate.h"
#include "dravinkel/thread/source/Mutual.h"
#include "dravinkel/thread/source/Thread.h"
#include "dravinkel/time/source/Time.h"
#include "dravinkel/time/source/WakeupTimer.h"
#include <cstdint>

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

	static constexpr mint mc_MaxFileSize = 0x80000;
	// Text kept in memory while the file cannot be written; what comes beyond it is dropped.
	static constexpr mint mc_MaxPendingBytes = 8 * 1024 * 1024;
	// Appends (never truncates) while readers may look at the file; every flush is meant to reach the disk.
	static constexpr std::uint32_t mc_OpenFlags = NDvk::NFile::EFileOpen_Write | NDvk::NFile::EFileOpen_DontTruncate | NDvk::NFile::EFileOpen_ShareRead
		| NDvk::NFile::EFileOpen_WriteThrough | NDvk::NFile::EFileOpen_NoCache;

	// Not started; the rotation interval unlimited (an invalid time), no next rotation. _pClock: the system clock
	// when null, else it must outlive the writer. _FlushPeriod: seconds between flushes; _MaxPendingBytes: the text
	// kept while writing fails.
	explicit CXRLogFile(ICClock *_pClock = nullptr, double _FlushPeriod = 5.0, mint _MaxPendingBytes = mc_MaxPendingBytes);
	// Stops the thread; its last flush writes what is pending.
	~CXRLogFile() override;

	// Sets directory, suffix and rotation interval (an invalid time: never rotate by time), names the first file
	// from the local now and starts the writer thread. Its first flush creates the directory and the file.
	void f_Open(NDvk::NStr::CStr const &_Directory, NDvk::NStr::CStr const &_Suffix, NDvk::NTime::CTime const &_RotationInterval);
	// Appends text; any thread. A memory copy under the lock. While the last flush failed, text that would take
	// the pending text past the limit is dropped and counted.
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
	// The line that stands for the dropped text; empty when nothing was dropped. Under the lock.
	NDvk::NStr::CStr fp_DroppedLine() const;

	NDvk::NThread::CEventAutoResetAggregate mp_Semaphore;
	NDvk::NThread::TMutual mp_Lock;
	NDvk::NStr::CStr mp_WantedFileName;
	NDvk::NStr::CStr mp_Directory;
	NDvk::NStr::CStr mp_Suffix;
	mint mp_MaxFileSize = 0;
	std::int64_t mp_CurrentFileBytes = 0;
	NDvk::NTime::CTime mp_RotationInterval;
	NDvk::NTime::CTime mp_NextRotation;
	NDvk::NStream::CBinaryStreamMemory mp_Buffer;
	mint mp_MaxPendingBytes;
	// Set by a flush that failed, cleared by one that wrote; text is dropped only while it is set.
	bool mp_bWriteFailing = false;
	std::int64_t mp_DroppedBytes = 0;
	std::int64_t mp_DroppedWrites = 0;

	// Flush bookkeeping for f_Sync, under the lock.
	mint mp_FlushesStarted = 0;
	mint mp_FlushesFinished = 0;
	NDvk::NThread::CEventAutoResetAggregate mp_FlushedEvent;

	ICClock *mp_pClock;
	double mp_FlushPeriod;

	// The writer thread's own state.
	NDvk::NStr::CStr mp_OpenFileName;
	NDvk::NFile::CFile mp_File;
	NDvk::NContainer::TCVector<std::uint8_t> mp_LocalCopy;
};
