#pragma once
// NDvk::NFile::CFile: the static path operations on the framework form of a path ("/" separators; backslashes
// accepted on every input and read as "/"). None touches the file system; only the canonical path reads the
// current directory. Every operation takes any string kind (UTF-8 or UTF-16, tracked or non-tracked) and returns
// a new string of the same kind.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/Str.h"

#include <cstdint>

namespace NDvk::NFile
{
	class CFile
	{
	public:
		// "." and ".." resolved and separators unified. Mode 0 leaves a relative path relative; any other mode
		// resolves it against the current directory. A rooted path ("/x") takes the current directory's root.
		template <typename t_CStr>
		static t_CStr fs_GetCanonicalPath(t_CStr const &_Path, std::int32_t _Mode);
		// 'X:' for a drive path, '//server' for a network path, else empty.
		template <typename t_CStr>
		static t_CStr fs_GetRoot(t_CStr const &_Path);
		// The directory part: the text before the last "/" ("/" when that is the first character).
		template <typename t_CStr>
		static t_CStr fs_GetPath(t_CStr const &_Path);
		// The last component (empty when the path ends with "/").
		template <typename t_CStr>
		static t_CStr fs_GetFile(t_CStr const &_Path);
		// The extension of the last component without its dot.
		template <typename t_CStr>
		static t_CStr fs_GetExtension(t_CStr const &_Path);
		// The last component without its extension.
		template <typename t_CStr>
		static t_CStr fs_GetFileNoExt(t_CStr const &_Path);
		// The two joined with one "/" (no "/" added when the first ends with one; an empty part gives the other).
		template <typename t_CStr>
		static t_CStr fs_AppendPath(t_CStr const &_First, t_CStr const &_Second);
		template <typename t_CStr>
		static t_CStr fs_AppendPathStr(t_CStr const &_First, typename t_CStr::CChar const *_pSecond);
		// The path resolved against _Base unless it is absolute or the base is empty.
		template <typename t_CStr>
		static t_CStr fs_MakePathAbsolute(t_CStr const &_Path, t_CStr const &_Base);
		// True for "/..." and "X:/...".
		template <typename t_CStr>
		static bool fs_IsPathAbsolute(t_CStr const &_Path);

		// The process's current directory in the framework form, normalised (read by fg_GetCurrentDirectoryWide, whose
		// CExceptionFile a failing read raises).
		static NStr::CStr fs_GetCurrentDirectory();
		static NStr::CStrNonTracked fs_GetCurrentDirectoryNonTracked();
	};
}

#include "dravinkel/file/source/FilePath.h"
