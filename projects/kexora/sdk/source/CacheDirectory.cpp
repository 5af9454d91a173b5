/*
 * Picks the cache directory and keeps a process-wide override of its fallback behind a lock.
 * fg_ChooseCacheDirectory tries the SDK directory first, then whatever
 * fg_GetCacheFallbackDirectory returned, which is read once per choice.
 */
#include "projects/kexora/sdk/source/CacheDirectory.h"

#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/file/source/platform/TestAccessRights.h"
#include "dravinkel/thread/source/Mutual.h"

using namespace NDvk;

bool fg_ChooseCacheDirectory(NStr::CStr const &_SdkDirectory, NStr::CStr const &_Fallback, NStr::CStr &o_CacheDirectory)
{
	// The SDK directory wins only when a file named WriteRightsCheck can be written inside it.
	if (NFile::CFile::fs_TestWrite(_SdkDirectory + "/WriteRightsCheck"))
	{
		o_CacheDirectory = _SdkDirectory;
		return true;
	}
	// An empty fallback is skipped without asking the file system; on false o_CacheDirectory is
	// left as it was.
	if (!_Fallback.f_IsEmpty() && NSys::NFile::fg_TestAccessRights(NStr::CStrNonTracked(_Fallback)))
	{
		o_CacheDirectory = _Fallback;
		return true;
	}
	return false;
}

namespace
{
	NThread::TMutual g_FallbackLock;
	NStr::CStr g_Fallback;
}

NStr::CStr fg_GetCacheFallbackDirectory()
{
	{
		NThread::TCScopeLock<NThread::TMutual> Lock(g_FallbackLock);
		// The override is copied out while the lock is held; the user folder is looked up only
		// after the lock is released, so an empty override means that folder.
		if (!g_Fallback.f_IsEmpty())
			return g_Fallback;
	}
	return NStr::CStr(NSys::NFile::fg_GetUserLocalAppDataDirectoryNonTracked());
}

void fg_SetCacheFallbackDirectory(NStr::CStr const &_Directory)
{
	NThread::TCScopeLock<NThread::TMutual> Lock(g_FallbackLock);
	g_Fallback = _Directory;
}
