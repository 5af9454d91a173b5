/*
 * Windows path text helpers. The NSys wrappers forward to CPathText statics. fg_GetFullPath
 * canonicalizes a path through NPrivate::fg_CanonicalPath, with a function that supplies the
 * current directory. That directory is read with GetCurrentDirectoryW and converted to forward
 * slashes. fg_FindLastSlash and fg_ToBackslashes work on the slash forms.
 */
#include "dravinkel/string/source/PathText.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/WindowsError.h"
#include "dravinkel/string/source/Format.h"

#include <windows.h>

namespace NDvk::NSys::NFile
{
	// Both NSys wrappers forward unchanged to the CPathText statics.
	NStr::CWStr fg_GetPath(NStr::CWStr const &_Path)
	{
		return NDvk::NFile::CPathText::fs_GetPath(_Path);
	}

	NStr::CWStr fg_GetFile(NStr::CWStr const &_Path)
	{
		return NDvk::NFile::CPathText::fs_GetFile(_Path);
	}
}

namespace NDvk::NFile
{
	// The public form resolves against the process's current directory; the NPrivate form below
	// takes the directory function from the caller instead.
	NStr::CWStr fg_GetFullPath(NStr::CWStr const &_Path, int _bMakeAbsolute)
	{
		return NPrivate::fg_CanonicalPath(_Path, _bMakeAbsolute, &fg_GetCurrentDirectoryWide<NStr::CWStr>);
	}

	NStr::CWStr NPrivate::fg_GetFullPath(NStr::CWStr const &_Path, int _bMakeAbsolute, NStr::CWStr (*_fCurrentDirectory)())
	{
		return NPrivate::fg_CanonicalPath(_Path, _bMakeAbsolute, _fCurrentDirectory);
	}

	template <typename t_CWStr>
	t_CWStr fg_GetCurrentDirectoryWide()
	{
		// 65536 units hold every directory Windows can have as current, long form included.
		constexpr DWORD c_BufferSize = 65536;
		NStr::CWStrNonTracked Buffer;
		wchar_t *pBuffer = Buffer.f_GetWriteBuffer(c_BufferSize);
		DWORD Length = GetCurrentDirectoryW(c_BufferSize, pBuffer);
		// Zero means the call failed and GetLastError holds why; a value at or above the buffer
		// size means the directory did not fit, reported as a name-too-long error.
		if (Length == 0 || Length >= c_BufferSize)
		{
			DWORD Error = Length == 0 ? GetLastError() : DWORD(ERROR_FILENAME_EXCED_RANGE);
			pBuffer[0] = 0;
			DvkThrow(NFile::CExceptionFile,
				NStr::fg_Format("Windows returned an error from GetCurrentDirectoryW: {}", NSys::fg_GetWindowsErrorText(Error)));
		}
		// Backslashes become forward slashes, the separator fg_FindLastSlash looks for.
		for (DWORD i = 0; i < Length; ++i)
		{
			if (pBuffer[i] == L'\\')
				pBuffer[i] = L'/';
		}
		t_CWStr Result;
		Result.f_SetStr(pBuffer, Length);
		return Result;
	}

	// Both string kinds are instantiated here, so other files can call the template without its
	// definition.
	template NStr::CWStr fg_GetCurrentDirectoryWide<NStr::CWStr>();
	template NStr::CWStrNonTracked fg_GetCurrentDirectoryWide<NStr::CWStrNonTracked>();

	mint fg_FindLastSlash(wchar_t const *_pText)
	{
		// Only '/' counts: for "a/b/c" the result is 3, and it is -1 when no slash occurs.
		mint Last = -1;
		for (mint i = 0; _pText[i]; ++i)
		{
			if (_pText[i] == L'/')
				Last = i;
		}
		return Last;
	}

	NStr::CStrNonTracked fg_ToBackslashes(NStr::CStrNonTracked const &_Path)
	{
		NStr::CStrNonTracked Result;
		mint Length = _Path.f_GetLen();
		// An empty path returns the default string without copying.
		if (Length == 0)
			return Result;
		Result.f_SetStr(_Path.f_GetStr(), Length);
		char *pChars = Result.fp_GetMutableChars();
		for (mint i = 0; i < Length; ++i)
		{
			if (pChars[i] == '/')
				pChars[i] = '\\';
		}
		return Result;
	}
}
