#pragma once
// Paths as text. Framework paths use "/" as separator; "\" from the operating system or from settings counts as
// "/" everywhere here. A drive path starts with a letter and ":", a network path with "//" and the server name, a
// long path with "//?/" (drive) or "//?/UNC/" (network). Nothing here touches the file system except reading the
// current directory. Every operation leaves its argument unchanged and returns a new string.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/string/source/StrOps.h"

#include <type_traits>

namespace NDvk::NFile
{
	namespace NPrivate
	{
		template <typename t_CStr>
		using TCPathChar = typename t_CStr::CChar;

		// A private copy with every "\" turned into "/"; the argument's block is shared when there is none.
		template <typename t_CStr>
		t_CStr fg_WithForwardSlashes(t_CStr const &_Path)
		{
			using CChar = TCPathChar<t_CStr>;
			CChar const *pText = _Path.f_GetStr();
			mint Length = _Path.f_GetLen();
			mint First = 0;
			while (First < Length && pText[First] != CChar('\\'))
				++First;
			if (First == Length)
				return _Path;
			t_CStr Copy = _Path;
			Copy.f_Reserve(Length + 1); // private before writing
			CChar *pChars = Copy.fp_GetMutableChars();
			for (mint i = First; i < Length; ++i)
			{
				if (pChars[i] == CChar('\\'))
					pChars[i] = CChar('/');
			}
			return Copy;
		}

		// Index of the last _Char in the first _Length units of _pText, or -1.
		template <typename t_CChar>
		mint fg_FindLastUnit(t_CChar const *_pText, mint _Length, t_CChar _Char)
		{
			for (mint i = _Length - 1; i >= 0; --i)
			{
				if (_pText[i] == _Char)
					return i;
			}
			return -1;
		}

		// The long-path prefix removed from a path in the framework form: "//?/UNC/x" gives "//x", "//?/x" gives
		// "x"; any other path comes back sharing the argument's block.
		template <typename t_CStr>
		t_CStr fg_WithoutLongPrefix(t_CStr const &_Path)
		{
			using CChar = TCPathChar<t_CStr>;
			CChar const *pText = _Path.f_GetStr();
			mint Length = _Path.f_GetLen();
			if (NStr::fg_StartsWithNoCase(pText, Length, "//?/UNC/"))
			{
				static constexpr CChar c_Network[] = {CChar('/'), CChar('/'), 0};
				t_CStr Result(c_Network);
				Result.f_AddStr(pText + 8, Length - 8);
				return Result;
			}
			if (NStr::fg_StartsWithNoCase(pText, Length, "//?/"))
				return _Path.f_Extract(4);
			return _Path;
		}

		// Whether a path in the framework form is a drive path ("X:...") or a network path ("//...").
		template <typename t_CStr>
		bool fg_IsDriveOrNetworkPath(t_CStr const &_Path)
		{
			using CChar = TCPathChar<t_CStr>;
			CChar const *pText = _Path.f_GetStr();
			return _Path.f_GetLen() >= 2 && (pText[1] == CChar(':') || (pText[0] == CChar('/') && pText[1] == CChar('/')));
		}
	}

	// Taking a path apart by its last "/" and its last "." (every "\" counted as "/").
	class CPathText
	{
	public:
		// The directory part: empty for "" and "/"; the text before the last "/"; "/" when that "/" is the first
		// character; empty without a "/".
		template <typename t_CStr = NStr::CStr>
		static t_CStr fs_GetPath(t_CStr const &_Path);
		// The last component; empty when the path ends with "/".
		template <typename t_CStr = NStr::CStrNonTracked>
		static t_CStr fs_GetFile(t_CStr const &_Path);
		// The last component without the text from its last "." on ("name.tar.gz" gives "name.tar", ".hidden" "").
		template <typename t_CStr = NStr::CStr>
		static t_CStr fs_GetFileNoExt(t_CStr const &_Path);
		// The text after the last "." of the last component; empty when the last component has no ".".
		template <typename t_CStr = NStr::CStrNonTracked>
		static t_CStr fs_GetExtension(t_CStr const &_Path);
	};

	template <typename t_CStr>
	t_CStr CPathText::fs_GetPath(t_CStr const &_Path)
	{
		using CChar = NPrivate::TCPathChar<t_CStr>;
		if (_Path.f_IsEmpty())
			return {};
		t_CStr Copy = NPrivate::fg_WithForwardSlashes(_Path);
		mint Length = Copy.f_GetLen();
		if (Length == 1 && Copy.f_GetStr()[0] == CChar('/'))
			return {};
		mint Slash = NPrivate::fg_FindLastUnit(Copy.f_GetStr(), Length, CChar('/'));
		if (Slash < 0)
			return {};
		if (Slash == 0)
			return Copy.f_Left(1);
		return Copy.f_Left(Slash);
	}

	template <typename t_CStr>
	t_CStr CPathText::fs_GetFile(t_CStr const &_Path)
	{
		using CChar = NPrivate::TCPathChar<t_CStr>;
		if (_Path.f_IsEmpty())
			return {};
		t_CStr Copy = NPrivate::fg_WithForwardSlashes(_Path);
		mint Slash = NPrivate::fg_FindLastUnit(Copy.f_GetStr(), Copy.f_GetLen(), CChar('/'));
		if (Slash < 0)
			return Copy;
		return Copy.f_Extract(Slash + 1);
	}

	namespace NPrivate
	{
		// A path's "/" form with the positions of its last "/" and its last "." (-1 for none).
		template <typename t_CStr>
		struct TCLastSlashAndDot
		{
			explicit TCLastSlashAndDot(t_CStr const &_Path)
				: m_Copy(fg_WithForwardSlashes(_Path))
				, m_Slash(fg_FindLastUnit(m_Copy.f_GetStr(), m_Copy.f_GetLen(), TCPathChar<t_CStr>('/')))
				, m_Dot(fg_FindLastUnit(m_Copy.f_GetStr(), m_Copy.f_GetLen(), TCPathChar<t_CStr>('.')))
			{
			}

			t_CStr m_Copy;
			mint m_Slash;
			mint m_Dot;
		};
	}

	template <typename t_CStr>
	t_CStr CPathText::fs_GetFileNoExt(t_CStr const &_Path)
	{
		if (_Path.f_IsEmpty())
			return {};
		NPrivate::TCLastSlashAndDot<t_CStr> Path(_Path);
		mint Slash = Path.m_Slash;
		mint Dot = Path.m_Dot;
		if (Dot > Slash)
			return Slash < 0 ? Path.m_Copy.f_Left(Dot) : Path.m_Copy.f_Extract(Slash + 1, Dot - Slash - 1);
		return Slash < 0 ? Path.m_Copy : Path.m_Copy.f_Extract(Slash + 1);
	}

	template <typename t_CStr>
	t_CStr CPathText::fs_GetExtension(t_CStr const &_Path)
	{
		if (_Path.f_IsEmpty())
			return {};
		NPrivate::TCLastSlashAndDot<t_CStr> Path(_Path);
		if (Path.m_Dot < 0 || Path.m_Dot < Path.m_Slash)
			return {};
		return Path.m_Copy.f_Extract(Path.m_Dot + 1);
	}

	// Canonical full path of a UTF-16 path: "\" becomes "/", "." components go, ".." removes the component before it
	// but never leaves a drive root ("C:") or a network path's server ("//server"), a trailing separator goes and
	// adjacent ones collapse. A rooted path ("/x") takes the root of the current directory; with a non-zero
	// _bMakeAbsolute a relative path is resolved against the current directory, otherwise leading ".." are dropped.
	// Reading the current directory may raise CExceptionFile.
	NStr::CWStr fg_GetFullPath(NStr::CWStr const &_Path, int _bMakeAbsolute);

	namespace NPrivate
	{
		// fg_GetFullPath with the current directory read through _fCurrentDirectory, called only when needed.
		NStr::CWStr fg_GetFullPath(NStr::CWStr const &_Path, int _bMakeAbsolute, NStr::CWStr (*_fCurrentDirectory)());

		// The canonical path of any string kind (fg_GetFullPath and CFile::fs_GetCanonicalPath);
		// _fCurrentDirectory() returns the current directory as t_CStr and is called only when needed.
		template <typename t_CStr, typename tf_FCurrentDirectory>
		t_CStr fg_CanonicalPath(t_CStr const &_Path, int _bMakeAbsolute, tf_FCurrentDirectory &&_fCurrentDirectory);
	}

	// "X:" for a drive path, "//server" for a network path, empty otherwise. Instances: CWStr, CWStrNonTracked.
	template <typename t_CWStr>
	t_CWStr fg_GetPathRoot(t_CWStr const &_Path);

	// The process's current directory in the framework form ("/" separators, "//?/" for a long path), as UTF-16 on
	// the tracked (CWStr) or non-tracked (CWStrNonTracked) heap. Failure raises CExceptionFile
	// "Windows returned an error from GetCurrentDirectoryW: <error text>".
	template <typename t_CWStr = NStr::CWStr>
	t_CWStr fg_GetCurrentDirectoryWide();

	template <typename t_COut, typename t_CIn>
	using TCPathOut = std::conditional_t<std::is_void_v<t_COut>, t_CIn, t_COut>;

	// The framework form of a Windows or framework path, converted to t_COut (default: the argument's kind):
	// "\" becomes "/", "//?/UNC/x" gives "//x", "//?/x" gives "x" (prefixes compared without regard to case); a
	// path without a prefix loses the whitespace at its end, a long path keeps it. "." and ".." stay. UTF-8 paths
	// to UTF-16: fg_GetPortablePath<NStr::CWStr>(Path), fg_GetPortablePath<NStr::CWStrNonTracked>(Path).
	template <typename t_COut = void, typename t_CIn>
	TCPathOut<t_COut, t_CIn> fg_GetPortablePath(t_CIn const &_Path)
	{
		t_CIn Path = NPrivate::fg_WithForwardSlashes(_Path);
		t_CIn Plain = NPrivate::fg_WithoutLongPrefix(Path);
		// Only a path that had no prefix is trimmed: a long path names exactly what it says.
		if (Plain.f_GetStr() == Path.f_GetStr())
			Plain.f_TrimRight();
		return NSys::fg_ConvertStr<TCPathOut<t_COut, t_CIn>>(Plain);
	}

	// Index of the last "/" (not "\") in a zero-terminated UTF-16 text; -1 when there is none.
	mint fg_FindLastSlash(wchar_t const *_pText);

	// A private copy with every "/" turned into "\".
	NStr::CStrNonTracked fg_ToBackslashes(NStr::CStrNonTracked const &_Path);

	template <typename t_CWStr>
	t_CWStr fg_GetPathRoot(t_CWStr const &_Path)
	{
		using CChar = NPrivate::TCPathChar<t_CWStr>;
		if (_Path.f_IsEmpty())
			return {};
		t_CWStr Copy = NPrivate::fg_WithForwardSlashes(_Path);
		CChar const *pText = Copy.f_GetStr();
		mint Length = Copy.f_GetLen();
		if (Length < 2)
			return {};
		if (pText[1] == CChar(':'))
			return Copy.f_Left(2);
		if (pText[0] == CChar('/') && pText[1] == CChar('/'))
		{
			mint End = 2;
			while (End < Length && pText[End] != CChar('/'))
				++End;
			return Copy.f_Left(End);
		}
		return {};
	}

	template <typename t_CStr, typename tf_FCurrentDirectory>
	t_CStr NPrivate::fg_CanonicalPath(t_CStr const &_Path, int _bMakeAbsolute, tf_FCurrentDirectory &&_fCurrentDirectory)
	{
		using CChar = TCPathChar<t_CStr>;
		static constexpr CChar c_Slash[] = {CChar('/'), 0};
		if (_Path.f_IsEmpty())
			return _Path;
		t_CStr Path = fg_WithForwardSlashes(_Path);

		// A long path, or a base in the long form, is resolved in its plain form and gets its prefix back at the
		// end, so that ".." stops at the drive root or the server as it does for a plain path (never at "//?").
		t_CStr LongPrefix;
		bool bLongNetwork = false;
		auto fTakeLongPrefix = [&](t_CStr const &_Long, t_CStr const &_Plain)
		{
			if (_Plain.f_GetStr() == _Long.f_GetStr() || !fg_IsDriveOrNetworkPath(_Plain))
				return false;
			bLongNetwork = NStr::fg_StartsWithNoCase(_Long.f_GetStr(), _Long.f_GetLen(), "//?/UNC/");
			LongPrefix = _Long.f_Left(bLongNetwork ? 8 : 4);
			return true;
		};
		{
			t_CStr Plain = fg_WithoutLongPrefix(Path);
			if (fTakeLongPrefix(Path, Plain))
				Path = Plain;
		}
		CChar const *pText = Path.f_GetStr();
		mint Length = Path.f_GetLen();

		t_CStr Result;
		if (!fg_IsDriveOrNetworkPath(Path))
		{
			if (pText[0] == CChar('/'))
			{
				// The root is taken from the plain form: the root of "//?/C:/dir" is "C:", not "//?".
				Result = fg_GetPathRoot(fg_WithoutLongPrefix(t_CStr(_fCurrentDirectory())));
			}
			else if (_bMakeAbsolute)
			{
				t_CStr Current = _fCurrentDirectory();
				Result = fg_WithoutLongPrefix(Current);
				if (!fTakeLongPrefix(Current, Result))
					Result = Current;
			}
		}

		mint Position = 0;
		while (Position < Length && pText[Position] == CChar('/'))
		{
			Result.f_AddStr(c_Slash);
			++Position;
		}

		while (Position < Length)
		{
			mint End = Position;
			while (End < Length && pText[End] != CChar('/'))
				++End;
			CChar const *pComponent = pText + Position;
			mint nComponent = End - Position;
			Position = End < Length ? End + 1 : End;

			if (nComponent == 1 && pComponent[0] == CChar('.'))
				continue;
			mint ResultLength = Result.f_GetLen();
			CChar const *pResult = Result.f_GetStr();
			bool bEndsWithSeparator = ResultLength > 0 && pResult[ResultLength - 1] == CChar('/');
			if (nComponent == 2 && pComponent[0] == CChar('.') && pComponent[1] == CChar('.'))
			{
				if (ResultLength == 0 || bEndsWithSeparator)
					continue;
				t_CStr Parent = CPathText::fs_GetPath(Result);
				if (ResultLength < 2)
					Result = Parent;
				else if (pResult[1] == CChar(':') && Parent.f_IsEmpty())
					; // a drive root is never left
				else if (pResult[0] == CChar('/') && pResult[1] == CChar('/') && Parent.f_GetLen() <= 2)
					; // nor the server of a network path
				else
					Result = Parent;
				continue;
			}
			if (ResultLength > 0 && !bEndsWithSeparator)
				Result.f_AddStr(c_Slash);
			Result.f_AddStr(pComponent, nComponent);
		}
		if (!LongPrefix.f_IsEmpty())
		{
			// "//server/..." goes back to "//?/UNC/server/...", "C:/..." to "//?/C:/...".
			LongPrefix.f_AddStr(Result.f_GetStr() + (bLongNetwork ? 2 : 0));
			return LongPrefix;
		}
		return Result;
	}

	extern template NStr::CWStr fg_GetCurrentDirectoryWide<NStr::CWStr>();
	extern template NStr::CWStrNonTracked fg_GetCurrentDirectoryWide<NStr::CWStrNonTracked>();
}

namespace NDvk::NSys::NFile
{
	// The parent of a path: empty for "" and "/"; the text before the last "/" ("\" counted as "/"); "/" when that
	// "/" is the first character; empty without a "/".
	NStr::CWStr fg_GetPath(NStr::CWStr const &_Path);
	// The text after the last "/" ("\" counted as "/"); the whole text without one; empty for a path ending in one.
	NStr::CWStr fg_GetFile(NStr::CWStr const &_Path);
}
