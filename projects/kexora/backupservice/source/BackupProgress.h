#pragma once
// What a backup's copy reports as it goes: progress lines in the framework log and the worker's stop flag.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/file/source/FileSystemInterface.h"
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
	// After a stop: "Database backup aborted after {} bytes copied."
	void f_End() override;
	// "Database backup completed. {} bytes copied.": for the run to say once the backup is finished.
	static void fs_LogCompleted(std::int64_t _Total);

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
