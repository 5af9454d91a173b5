#pragma once
// One running backup service per settings file. Two services added from one program folder, or -RunAsProgram
// beside the running service, read the same settings: each would delete the other's "ShadowCopy" link beside the
// database, and neither would back up. The first instance holds "<settings file>.lock" open, with read sharing only,
// for as long as it runs; the file names it, and the system deletes it when the handle closes, also when the process
// ends, so a crash leaves no lock behind.

// What a refused instance tells the administrator, after the reason.
inline constexpr char const *mc_KXBackupService_OwnFolderAdvice = "run each service from a program folder of its own";
#include "dravinkel/file/source/File.h"
#include "dravinkel/string/source/Str.h"

class CKXBackupService_InstanceLock
{
public:
	CKXBackupService_InstanceLock() = default;
	CKXBackupService_InstanceLock(CKXBackupService_InstanceLock const &) = delete;
	CKXBackupService_InstanceLock &operator=(CKXBackupService_InstanceLock const &) = delete;

	// Takes the lock of the settings file _SettingsPath for this instance. False when it cannot: o_Refusal then says
	// why, naming the instance that holds it (or giving the system's reason), for the caller to add what it does
	// instead. Never throws a file error.
	bool f_Take(NDvk::NStr::CStr const &_SettingsPath, NDvk::NStr::CStr &o_Refusal);

private:
	NDvk::NFile::CFile mp_File;
};
