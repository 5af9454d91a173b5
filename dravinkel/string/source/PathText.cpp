#include "dravinkel/string/source/PathText.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/WindowsError.h"
#include "dravinkel/string/source/Format.h"

#include <windows.h>

namespace NDvk::NSys::NFile
{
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
	namespace
	{
		// The long-path prefix removed from a path in the framework form; other paths come back as they are.
		template <typename t_CStr>
		t_CStr fg_WithoutLongPrefix(t_CStr const &_Path)
		{
			using CChar = NPrivate::TCPathChar<t_CStr>;
			CChar const *pText = _Path.f_GetStr();
			mint Length = _Path.f_GetLen();
			if (NPrivate::fg_StartsWithNoCase(pText, Length, "//?/UNC/"))
			{
				static constexpr CChar c_Network[] = {CChar('/'), CChar('/'), 0};
				t_CStr Result(c_Network);
				Result.f_AddStr(pText + 8, Length - 8);
				return Result;
			}
			if (NPrivate::fg_StartsWithNoCase(pText, Length, "//?/"))
				return _Path.f_Extract(4);
			return _Path;
		}

		bool fg_IsSeparator(wchar_t _Char)
		{
			return _Char == L'/';
		}
	}

	NStr::CWStr fg_GetFullPath(NStr::CWStr const &_Path, int _bMakeAbsolute)
	{
		return NPrivate::fg_GetFullPath(_Path, _bMakeAbsolute, &fg_GetCurrentDirectoryWide<NStr::CWStr>);
	}

	NStr::CWStr NPrivate::fg_GetFullPath(NStr::CWStr const &_Path, int _bMakeAbsolute, NStr::CWStr (*_fCurrentDirectory)())
	{
		if (_Path.f_IsEmpty())
			return _Path;
		NStr::CWStr Path = NPrivate::fg_WithForwardSlashes(_Path);
		wchar_t const *pText = Path.f_GetStr();
		mint Length = Path.f_GetLen();

		NStr::CWStr Result;
		// A base in the long form is resolved in its plain form and gets its prefix back at the end, so that ".."
		// stops at the drive root or the server as it does for a plain path.
		NStr::CWStr LongPrefix;
		bool bLongNetwork = false;
		bool bNetwork = Length >= 2 && pText[0] == L'/' && pText[1] == L'/';
		bool bDrive = Length >= 2 && pText[1] == L':';
		if (!bNetwork && !bDrive)
		{
			if (pText[0] == L'/')
			{
				// The root is taken from the plain form: the root of "//?/C:/dir" is "C:", not "//?".
				Result = fg_GetPathRoot(fg_WithoutLongPrefix(_fCurrentDirectory()));
			}
			else if (_bMakeAbsolute)
			{
				NStr::CWStr Current = _fCurrentDirectory();
				Result = fg_WithoutLongPrefix(Current);
				if (Result.f_GetStr() != Current.f_GetStr())
				{
					bLongNetwork = NPrivate::fg_StartsWithNoCase(Current.f_GetStr(), Current.f_GetLen(), "//?/UNC/");
					LongPrefix = Current.f_Left(bLongNetwork ? 8 : 4);
				}
			}
		}

		mint Position = 0;
		while (Position < Length && fg_IsSeparator(pText[Position]))
		{
			Result.f_AddStr(L"/");
			++Position;
		}

		while (Position < Length)
		{
			mint End = Position;
			while (End < Length && !fg_IsSeparator(pText[End]))
				++End;
			wchar_t const *pComponent = pText + Position;
			mint nComponent = End - Position;
			Position = End < Length ? End + 1 : End;

			if (nComponent == 1 && pComponent[0] == L'.')
				continue;
			mint ResultLength = Result.f_GetLen();
			wchar_t const *pResult = Result.f_GetStr();
			bool bEndsWithSeparator = ResultLength > 0 && pResult[ResultLength - 1] == L'/';
			if (nComponent == 2 && pComponent[0] == L'.' && pComponent[1] == L'.')
			{
				if (ResultLength == 0 || bEndsWithSeparator)
					continue;
				NStr::CWStr Parent = NSys::NFile::fg_GetPath(Result);
				if (ResultLength < 2)
					Result = Parent;
				else if (pResult[1] == L':' && Parent.f_IsEmpty())
					; // a drive root is never left
				else if (pResult[0] == L'/' && pResult[1] == L'/' && Parent.f_GetLen() <= 2)
					; // nor the server of a network path
				else
					Result = Parent;
				continue;
			}
			if (ResultLength > 0 && !bEndsWithSeparator)
				Result.f_AddStr(L"/");
			Result.f_AddStr(pComponent, nComponent);
		}
		if (!LongPrefix.f_IsEmpty())
		{
			// "//server/..." goes back to "//?/UNC/server/...", "C:/..." to "//?/C:/...".
			LongPrefix.f_AddStr(bLongNetwork ? Result.f_Extract(2).f_GetStr() : Result.f_GetStr());
			return LongPrefix;
		}
		return Result;
	}

	template <typename t_CWStr>
	t_CWStr fg_GetCurrentDirectoryWide()
	{
		// 65536 units hold every directory Windows can have as current, long form included.
		constexpr DWORD c_BufferSize = 65536;
		NStr::CWStrNonTracked Buffer;
		wchar_t *pBuffer = Buffer.f_GetWriteBuffer(c_BufferSize);
		DWORD Length = GetCurrentDirectoryW(c_BufferSize, pBuffer);
		if (Length == 0 || Length >= c_BufferSize)
		{
			DWORD Error = Length == 0 ? GetLastError() : DWORD(ERROR_FILENAME_EXCED_RANGE);
			pBuffer[0] = 0;
			DvkThrow(NFile::CExceptionFile,
				NStr::fg_Format("Windows returned an error from GetCurrentDirectoryW: {}", NSys::fg_GetWindowsErrorText(Error)));
		}
		for (DWORD i = 0; i < Length; ++i)
		{
			if (pBuffer[i] == L'\\')
				pBuffer[i] = L'/';
		}
		t_CWStr Result;
		Result.f_SetStr(pBuffer, Length);
		return Result;
	}

	template NStr::CWStr fg_GetCurrentDirectoryWide<NStr::CWStr>();
	template NStr::CWStrNonTracked fg_GetCurrentDirectoryWide<NStr::CWStrNonTracked>();

	namespace
	{
		template <typename t_CWStr, typename t_CStr>
		t_CWStr fg_PortablePath(t_CStr const &_Path)
		{
			t_CStr Path = NPrivate::fg_WithForwardSlashes(_Path);
			t_CStr Plain = fg_WithoutLongPrefix(Path);
			// Only a path that had no prefix is trimmed: a long path names exactly what it says.
			if (Plain.f_GetStr() == Path.f_GetStr())
				Plain.f_TrimRight();
			return t_CWStr(Plain);
		}
	}

	NStr::CWStr fg_GetPortablePath(NStr::CStr const &_Path)
	{
		return fg_PortablePath<NStr::CWStr>(_Path);
	}

	NStr::CWStrNonTracked fg_GetPortablePath(NStr::CStrNonTracked const &_Path)
	{
		return fg_PortablePath<NStr::CWStrNonTracked>(_Path);
	}

	mint fg_FindLastSlash(wchar_t const *_pText)
	{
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
