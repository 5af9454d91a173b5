#include "dravinkel/file/source/File.h"

#include "dravinkel/file/source/WindowsPath.h"

#include <windows.h>

namespace NDvk::NFile
{
	NStr::CStr CFile::fs_GetCurrentDirectory()
	{
		return fg_NormalizePath<NStr::CStr>(fg_GetCurrentDirectoryWide<NStr::CWStrNonTracked>());
	}

	NStr::CStrNonTracked CFile::fs_GetCurrentDirectoryNonTracked()
	{
		return fg_NormalizePath<NStr::CStrNonTracked>(fg_GetCurrentDirectoryWide<NStr::CWStrNonTracked>());
	}

	bool NPrivate::fg_GetShortPathName(wchar_t const *_pPath, NStr::CWStrNonTracked &o_ShortPath)
	{
		DWORD Needed = GetShortPathNameW(_pPath, nullptr, 0);
		if (Needed == 0)
			return false;
		wchar_t *pBuffer = o_ShortPath.f_GetWriteBuffer(Needed);
		DWORD Length = GetShortPathNameW(_pPath, pBuffer, Needed);
		// A second call that fails, or finds a longer name than the first announced, passes the short form over.
		if (Length == 0 || Length >= Needed)
		{
			o_ShortPath.f_Clear();
			return false;
		}
		o_ShortPath.fp_FinishWrite(Length);
		return true;
	}
}
