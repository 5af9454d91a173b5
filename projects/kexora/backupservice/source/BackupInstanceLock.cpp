#include "projects/kexora/backupservice/source/BackupInstanceLock.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/file/source/FileException.h"
#include "dravinkel/file/source/FileFlags.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/thread/source/Mutual.h"

#include <vector>

using namespace NDvk;
using NStr::CStr;

namespace
{
	// How the lock file names its holder, for the administrator to find it.
	CStr fg_DescribeThisInstance()
	{
		return NStr::fg_Format("process {}, started with: {}", NSys::fg_GetProcessID(), NSys::fg_GetCommandLineArguments());
	}

	// The holder's description, or empty when the file cannot be read (yet): the holder writes it just after the open.
	CStr fg_ReadHolder(CStr const &_LockPath)
	{
		try
		{
			NFile::CFile File;
			File.f_Open(_LockPath, NFile::EFileOpen_Read | NFile::EFileOpen_ShareAll);
			std::vector<char> Text(size_t(File.f_GetLength()));
			if (!Text.empty())
				File.f_Read(Text.data(), Text.size());
			CStr Holder;
			Holder.f_SetStr(Text.data(), mint(Text.size()));
			return Holder;
		}
		catch (NException::CException const &)
		{
			return CStr();
		}
	}

	// The lock -RunAsProgram took before its worker starts.
	NThread::TMutual g_ProcessLockMutual;
	NPtr::TCUniquePointer<CKXBackupService_InstanceLock> g_pProcessLock;
}

bool CKXBackupService_InstanceLock::fs_TakeForThisProcess(CStr const &_SettingsPath, CStr &o_Refusal)
{
	auto pLock = NPtr::fg_MakeUnique<CKXBackupService_InstanceLock>();
	if (!pLock->f_Take(_SettingsPath, o_Refusal))
		return false;
	NThread::TCScopeLock<> Lock(g_ProcessLockMutual);
	g_pProcessLock = std::move(pLock);
	return true;
}

bool CKXBackupService_InstanceLock::f_Take(CStr const &_SettingsPath, CStr &o_Refusal)
{
	CStr const Path = _SettingsPath + ".lock";
	{
		NThread::TCScopeLock<> Lock(g_ProcessLockMutual);
		if (g_pProcessLock && g_pProcessLock->mp_Path == Path)
		{
			mp_pHandedOver = std::move(g_pProcessLock);
			return true;
		}
	}
	try
	{
		// Others may read who holds it, but not open it to write: that is the lock.
		mp_File.f_Open(Path, NFile::EFileOpen_Read | NFile::EFileOpen_Write | NFile::EFileOpen_ShareRead | NFile::EFileOpen_Temporary |
			NFile::EFileOpen_NoCache);
		CStr const Description = fg_DescribeThisInstance();
		mp_File.f_Write(Description.f_GetStr(), umint(Description.f_GetLen()));
		mp_File.f_Flush();
		mp_Path = Path;
		return true;
	}
	catch (NException::CException const &_Exception)
	{
		mp_File.f_Close(false);
		CStr const Holder = fg_ReadHolder(Path);
		CStr const Reason = Holder.f_IsEmpty()
			? NStr::fg_Format("Its lock file {} cannot be taken: {}", Path, _Exception.f_GetErrorStr())
			: NStr::fg_Format("Another instance of the backup service runs on it ({})", Holder);
		o_Refusal = NStr::fg_Format("The settings file {} is in use. {}", _SettingsPath, Reason);
		return false;
	}
}
