#include "projects/kexora/sdk/source/CacheDirectory.h"

#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/file/source/platform/TestAccessRights.h"

using namespace NDvk;

bool fg_ChooseCacheDirectory(NStr::CStr const &_SdkDirectory, NStr::CStr const &_Fallback, NStr::CStr &o_CacheDirectory)
{
	if (NFile::CFile::fs_TestWrite(_SdkDirectory + "/WriteRightsCheck"))
	{
		o_CacheDirectory = _SdkDirectory;
		return true;
	}
	if (!_Fallback.f_IsEmpty() && NSys::NFile::fg_TestAccessRights(NStr::CStrNonTracked(_Fallback)))
	{
		o_CacheDirectory = _Fallback;
		return true;
	}
	return false;
}

NStr::CStr fg_GetCacheFallbackDirectory()
{
	return NStr::CStr(NSys::NFile::fg_GetUserLocalAppDataDirectoryNonTracked());
}
