/*
 * Bodies of CFile's templated path helpers, for any string type that supplies CChar, f_GetStr,
 * f_GetLen and f_AddStr. Root, directory, file name and extension splitting forward to the string
 * layer. Canonicalization asks for the current directory only through a callable, converted to the
 * caller's string type. Appending and making absolute join with '/', and absoluteness accepts
 * either slash.
 */
#pragma once
// Template bodies of CFile's static path operations (File.h).
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/string/source/PathText.h"

namespace NDvk::NFile
{
	namespace NPrivate
	{
		// The tracked or non-tracked getter is picked from the string type's own allocation
		// parameter, so a non-tracked caller never causes a tracked allocation here.
		template <typename t_CStr>
		t_CStr fg_CurrentDirectoryAs()
		{
			if constexpr (t_CStr::CTraits::CParams::mc_bTracked)
				return NSys::fg_ConvertStr<t_CStr>(CFile::fs_GetCurrentDirectory());
			else
				return NSys::fg_ConvertStr<t_CStr>(CFile::fs_GetCurrentDirectoryNonTracked());
		}
	}

	// The path operations are the string layer's (PathText.h), shared with fg_GetFullPath and fg_GetPathRoot.

	template <typename t_CStr>
	t_CStr CFile::fs_GetCanonicalPath(t_CStr const &_Path, std::int32_t _Mode)
	{
		// The current directory is passed as a callable, not a value, so the lookup runs only if
		// fg_CanonicalPath calls it.
		return NPrivate::fg_CanonicalPath(_Path, _Mode, [] { return NPrivate::fg_CurrentDirectoryAs<t_CStr>(); });
	}

	template <typename t_CStr>
	t_CStr CFile::fs_GetRoot(t_CStr const &_Path)
	{
		return fg_GetPathRoot(_Path);
	}

	template <typename t_CStr>
	t_CStr CFile::fs_GetPath(t_CStr const &_Path)
	{
		return CPathText::fs_GetPath(_Path);
	}

	template <typename t_CStr>
	t_CStr CFile::fs_GetFile(t_CStr const &_Path)
	{
		return CPathText::fs_GetFile(_Path);
	}

	template <typename t_CStr>
	t_CStr CFile::fs_GetExtension(t_CStr const &_Path)
	{
		return CPathText::fs_GetExtension(_Path);
	}

	template <typename t_CStr>
	t_CStr CFile::fs_GetFileNoExt(t_CStr const &_Path)
	{
		return CPathText::fs_GetFileNoExt(_Path);
	}

	template <typename t_CStr>
	t_CStr CFile::fs_AppendPath(t_CStr const &_First, t_CStr const &_Second)
	{
		return fs_AppendPathStr(_First, _Second.f_GetStr());
	}

	template <typename t_CStr>
	t_CStr CFile::fs_AppendPathStr(t_CStr const &_First, typename t_CStr::CChar const *_pSecond)
	{
		using CChar = typename t_CStr::CChar;
		// An empty first part yields the second unchanged, and a null or empty second part yields
		// the first unchanged.
		if (_First.f_IsEmpty())
			return t_CStr(_pSecond);
		if (!_pSecond || !*_pSecond)
			return _First;
		t_CStr Result = _First;
		// Only the first part's last character is checked: "a" + "b" and "a/" + "b" both give
		// "a/b", while a leading slash on the second part is kept.
		if (_First.f_GetStr()[_First.f_GetLen() - 1] != CChar('/'))
		{
			static constexpr CChar c_Slash[2] = {CChar('/'), 0};
			Result.f_AddStr(c_Slash);
		}
		Result.f_AddStr(_pSecond);
		return Result;
	}

	template <typename t_CStr>
	t_CStr CFile::fs_MakePathAbsolute(t_CStr const &_Path, t_CStr const &_Base)
	{
		using CChar = typename t_CStr::CChar;
		// A path that is already absolute, or an empty base, comes back unchanged.
		if (_Base.f_IsEmpty() || fs_IsPathAbsolute(_Path))
			return _Path;
		// Unlike fs_AppendPathStr, the slash is added whether or not _Base already ends in one.
		static constexpr CChar c_Slash[2] = {CChar('/'), 0};
		t_CStr Result = _Base;
		Result.f_AddStr(c_Slash);
		Result.f_AddStr(_Path.f_GetStr());
		return Result;
	}

	template <typename t_CStr>
	bool CFile::fs_IsPathAbsolute(t_CStr const &_Path)
	{
		using CChar = typename t_CStr::CChar;
		auto fIsSlash = [](CChar _Char) { return _Char == CChar('/') || _Char == CChar('\\'); };
		CChar const *pText = _Path.f_GetStr();
		mint Length = _Path.f_GetLen();
		// An empty path is relative.
		if (Length == 0)
			return false;
		if (fIsSlash(pText[0]))
			return true;
		// A drive needs its slash: "C:/x" and "C:\x" are absolute, while "C:x" and "C:" are not.
		// pText[1] is read only after the length of 3 is checked.
		return Length >= 3 && pText[1] == CChar(':') && fIsSlash(pText[2]);
	}
}
