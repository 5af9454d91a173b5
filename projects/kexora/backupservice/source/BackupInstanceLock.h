#pragma once
// One running backup service per settings file. Two services added from one program folder, or -RunAsProgram
// beside the running service, read the same settings: each would delete the other's "ShadowCopy" link beside the
// database, and neither would back up. The first instance holds "<settings file>.lock" open, with read sharing only,
// for as long as it runs; the file names it, and the system deletes it when the handle closes, also when the process
// ends, so a crash leaves no lock behind.

// What a refused instance tells the administrator, after the reason.
inline constexpr char const *mc_KXBackupService_OwnFolderAdvice = "run each service from a program folder of its own";
#include "dravinkel/file/source/File.h"
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/string/source/Str.h"

class CKXBackupService_InstanceLock
{
public:
	CKXBackupService_InstanceLock() = default;
	CKXBackupService_InstanceLock(CKXBackupService_InstanceLock const &) = delete;
	CKXBackupService_InstanceLock &operator=(CKXBackupService_InstanceLock const &) = delete;

	// Takes the lock of the settings file _SettingsPath for this instance. False when it cannot: o_Refusal then says
	// why, naming the instance that holds it (or giving the system's reason), for the caller to add what it does
	// instead. Never throws a file error. A lock this process took with fs_TakeForThisProcess is handed over to the
	// first f_Take of the same path instead of being taken again.
	bool f_Take(NDvk::NStr::CStr const &_SettingsPath, NDvk::NStr::CStr &o_Refusal);
	// Whether f_Take succeeded (the lock goes with the object).
	bool f_IsHeld() const
	{
		return mp_File.f_IsOpen() || mp_pHandedOver;
	}

	// -RunAsProgram checks the lock before it starts the worker: taken here and kept for the worker's f_Take, so
	// that no other instance can slip in between. Answers as f_Take.
	static bool fs_TakeForThisProcess(NDvk::NStr::CStr const &_SettingsPath, NDvk::NStr::CStr &o_Refusal);

private:
	NDvk::NFile::CFile mp_File;
	NDvk::NStr::CStr mp_Path;
	NDvk::NPtr::TCUniquePointer<CKXBackupService_InstanceLock> mp_pHandedOver;
};
