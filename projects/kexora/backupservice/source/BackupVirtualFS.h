#pragma once
// One backup's copy: the transaction log as the plain file "TransactionLog" and the database, read through the
// database store, into a new virtual-file-system container "Database", both in a new folder under the destination
// named by the local time. A failed or stopped copy removes the folder again.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/file/source/FileSystemInterface.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/time/source/Time.h"

#include <atomic>
#include <cstdint>

// The copy's progress receiver: progress lines every LogIntervalSeconds (none for 0), and the stop flag of the
// worker, which aborts the copy at its next report.
class CKXBackupService_BackupProgress : public NDvk::NFile::ICFileSystemCopyProgress
{
public:
	CKXBackupService_BackupProgress(std::int32_t _LogIntervalSeconds, std::atomic<std::uint8_t> const &_bStop);

	// Adds the bytes; logs the total when the report time has passed. False once the stop flag is set.
	bool f_Step(mint _Bytes) override;
	// "Database backup starting."
	void f_Begin(mint _TotalBytes) override;
	// "Database backup completed. {} bytes copied." or, after a stop, "Database backup aborted after {} bytes copied."
	void f_End() override;

	std::int64_t f_GetTotal() const
	{
		return mp_Total;
	}

private:
	std::int64_t mp_Total = 0;
	NDvk::NTime::CTime mp_NextReport;
	NDvk::NTime::CTime mp_Interval;
	std::atomic<std::uint8_t> const *mp_pbStop;
};

// "<year>-<month>-<day> <hour>.<minute>.<second>.<milliseconds>.VersionControl" of a local time.
NDvk::NStr::CStr fg_FormatBackupFolderName(NDvk::NTime::CTime const &_LocalTime);
// The same for the local now.
NDvk::NStr::CStr fg_FormatBackupFolderName();

// The copy's filter (paths relative to the database's root): leaves out "Lost&Found" and "LastVCBackup".
bool fg_BackupFilter(NDvk::NStr::CStr const &_Path);

// Copies the database (a container file, a directory, or a directory named by the path followed by "Convert") and
// the transaction log into a new backup folder under _Destination. False after a failure, which is logged, and
// after a stop; the incomplete folder is then deleted. Errors of the file layer inside the copy are thrown.
bool fg_BackupVirtualFS(NDvk::NStr::CStr const &_DatabasePath, NDvk::NStr::CStr const &_TransactionLogPath,
	NDvk::NStr::CStr const &_Destination, std::int32_t _LogIntervalSeconds, std::atomic<std::uint8_t> const &_bStop);
