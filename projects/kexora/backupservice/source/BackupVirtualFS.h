#pragma once
// One backup's copy: the transaction log as the plain file "TransactionLog" and the database, read through the
// database store, into a new virtual-file-system container "Database", both in a new folder under the destination.
// The folder is built under a name marking it as in progress and takes its dated name only once everything in it
// is on disk, so a dated folder is always a finished backup. A failed or stopped copy removes the folder again.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/stream/source/BinaryStream.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/time/source/Time.h"

#include <atomic>
#include <cstdint>
#include <memory>

// "<year>-<month>-<day> <hour>.<minute>.<second>.<milliseconds>.VersionControl" of a local time.
NDvk::NStr::CStr fg_FormatBackupFolderName(NDvk::NTime::CTime const &_LocalTime);
// The same for the local now.
NDvk::NStr::CStr fg_FormatBackupFolderName();

// The copy's filter (paths relative to the database's root): leaves out "Lost&Found" and "LastVCBackup".
bool fg_BackupFilter(NDvk::NStr::CStr const &_Path);

// The name a backup folder has while it is built: the dated name followed by this.
inline constexpr char const *mc_BackupInProgressSuffix = ".InProgress";
// Beside a folder in progress, the in-progress name followed by this: a file its run holds open, without sharing,
// from before the folder exists until it is published or deleted. The system deletes it when the handle closes, also
// when the run's process ends, so a folder in progress without a held owner file was left by a run that is gone.
inline constexpr char const *mc_BackupOwnerSuffix = ".Owner";

// What the backup's container is written through. The disk file's own block stream serves unless a caller puts a
// stream of its own around it (tests: a full disk, a copy that fails or waits midway).
class ICKXBackupService_ContainerStreamWrap
{
public:
	// A stream over _Inner for the container to be formatted on; it lives until the container is closed.
	virtual std::unique_ptr<NDvk::NStream::CBinaryStreamDefault> f_Wrap(NDvk::NStream::CBinaryStreamDefault &_Inner) = 0;

protected:
	~ICKXBackupService_ContainerStreamWrap() = default;
};

// The container's disk file as the run closes it. The real close serves unless a caller gives its own (tests: a
// close that the system refuses).
class ICKXBackupService_ContainerFile
{
public:
	// Closes the open file; throws CException when the system reports a failure.
	virtual void f_Close(NDvk::NFile::CFile &_File) = 0;

protected:
	~ICKXBackupService_ContainerFile() = default;
};

// Where a caller reaches under the backup's files; a null member leaves the real one.
struct CKXBackupService_ContainerSeams
{
	ICKXBackupService_ContainerStreamWrap *m_pStreamWrap = nullptr;
	ICKXBackupService_ContainerFile *m_pFile = nullptr;
};

// Copies the database (a container file, a directory, or a directory named by the path followed by "Convert") and
// the transaction log into a new backup folder under _Destination, first deleting (with an Info line) the folders
// that interrupted runs left there in progress and the owner files that outlived their runs (a power loss); what
// another live run owns stays. Both copies stop at their next piece once _bStop is set. True only once the container
// and the log are flushed, closed, still both in the folder, and the folder carries its dated name. False after a
// failure, which is logged, and after a stop; the incomplete folder is then deleted. A failure to write the
// container (any write of the copy, the flush, the close), to give the folder its dated name, or a full disk while
// the transaction log is copied is logged with the file, the reason and the space left on the volume; so is a part
// that something took from the folder before it was finished (without the space). o_pWriteFailure then receives
// that line, for the administrator's mail. Other
// failures of the transaction log's copy (a source that cannot be read) are logged alone. Other errors of the file
// layer inside the copy (reading the source) are thrown (the folder is deleted first).
bool fg_BackupVirtualFS(NDvk::NStr::CStr const &_DatabasePath, NDvk::NStr::CStr const &_TransactionLogPath,
	NDvk::NStr::CStr const &_Destination, std::int32_t _LogIntervalSeconds, std::atomic<std::uint8_t> const &_bStop,
	CKXBackupService_ContainerSeams const &_Seams = {}, NDvk::NStr::CStr *o_pWriteFailure = nullptr);
