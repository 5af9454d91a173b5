#pragma once
// Template bodies of CFile's static path operations (File.h).
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/file/source/File.h"

namespace NDvk::NFile
{
	namespace NPrivate
	{
		// A copy with every backslash turned into "/"; shares the block when there is none.
		template <typename t_CStr>
		t_CStr fg_ForwardSlashes(t_CStr const &_Path)
		{
			using CChar = typename t_CStr::CChar;
			CChar const *pText = _Path.f_GetStr();
			mint Length = _Path.f_GetLen();
			mint First = 0;
			while (First < Length && pText[First] != CChar('\\'))
				++First;
			if (First == Length)
				return _Path;
			t_CStr Result;
			Result.f_SetStr(pText, Length);
			CChar *pChars = Result.fp_GetMutableChars();
			for (mint i = First; i < Length; ++i)
			{
				if (pChars[i] == CChar('\\'))
					pChars[i] = CChar('/');
			}
			return Result;
		}

		template <typename t_CStr>
		mint fg_FindLast(t_CStr const &_Path, typename t_CStr::CChar _Char)
		{
			auto const *pText = _Path.f_GetStr();
			for (mint i = _Path.f_GetLen() - 1; i >= 0; --i)
			{
				if (pText[i] == _Char)
					return i;
			}
			return -1;
		}

		template <typename t_CStr>
		t_CStr fg_Piece(t_CStr const &_Path, mint _Start, mint _Count)
		{
			t_CStr Result;
			if (_Count > 0)
				Result.f_SetStr(_Path.f_GetStr() + _Start, _Count);
			return Result;
		}

		template <typename t_CStr>
		t_CStr fg_CurrentDirectoryAs()
		{
			if constexpr (t_CStr::CTraits::CParams::mc_bTracked)
				return NSys::fg_ConvertStr<t_CStr>(CFile::fs_GetCurrentDirectory());
			else
				return NSys::fg_ConvertStr<t_CStr>(CFile::fs_GetCurrentDirectoryNonTracked());
		}
	}

	template <typename t_CStr>
	t_CStr CFile::fs_GetCanonicalPath(t_CStr const &_Path, std::int32_t _Mode)
	{
		using CChar = typename t_CStr::CChar;
		if (_Path.f_IsEmpty())
			return {};
		t_CStr Path = NPrivate::fg_ForwardSlashes(_Path);
		CChar const *pText = Path.f_GetStr();
		mint Length = Path.f_GetLen();
		t_CStr Result;
		bool bNetwork = Length >= 2 && pText[0] == CChar('/') && pText[1] == CChar('/');
		bool bDrive = Length >= 2 && pText[1] == CChar(':');
		if (!bNetwork && !bDrive)
		{
			if (pText[0] == CChar('/'))
				Result = fs_GetRoot(NPrivate::fg_CurrentDirectoryAs<t_CStr>());
			else if (_Mode != 0)
				Result = NPrivate::fg_CurrentDirectoryAs<t_CStr>();
		}
		static constexpr CChar c_Slash[2] = {CChar('/'), 0};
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
			mint Count = End - Position;
			CChar const *pComponent = pText + Position;
			if (Count == 1 && pComponent[0] == CChar('.'))
			{
			}
			else if (Count == 2 && pComponent[0] == CChar('.') && pComponent[1] == CChar('.'))
			{
				if (!Result.f_IsEmpty())
				{
					t_CStr Directory = fs_GetPath(Result);
					CChar const *pResult = Result.f_GetStr();
					mint ResultLength = Result.f_GetLen();
					bool bKeep = pResult[ResultLength - 1] == CChar('/')
						|| (ResultLength >= 2 && pResult[1] == CChar(':') && Directory.f_IsEmpty())
						|| (ResultLength >= 2 && pResult[0] == CChar('/') && pResult[1] == CChar('/') && Directory.f_GetLen() <= 2);
					if (!bKeep)
						Result = Directory;
				}
			}
			else
			{
				if (!Result.f_IsEmpty() && Result.f_GetStr()[Result.f_GetLen() - 1] != CChar('/'))
					Result.f_AddStr(c_Slash);
				if (Count > 0)
					Result.f_AddStr(pComponent, Count);
			}
			// A "/" at the very end ends the text without a further component.
			Position = End + 1;
		}
		return Result;
	}

	template <typename t_CStr>
	t_CStr CFile::fs_GetRoot(t_CStr const &_Path)
	{
		using CChar = typename t_CStr::CChar;
		t_CStr Path = NPrivate::fg_ForwardSlashes(_Path);
		CChar const *pText = Path.f_GetStr();
		mint Length = Path.f_GetLen();
		if (Length >= 2 && pText[1] == CChar(':'))
			return NPrivate::fg_Piece(Path, 0, 2);
		if (Length >= 2 && pText[0] == CChar('/') && pText[1] == CChar('/'))
		{
			mint End = 2;
			while (End < Length && pText[End] != CChar('/'))
				++End;
			return NPrivate::fg_Piece(Path, 0, End);
		}
		return {};
	}

	template <typename t_CStr>
	t_CStr CFile::fs_GetPath(t_CStr const &_Path)
	{
		using CChar = typename t_CStr::CChar;
		mint Length = _Path.f_GetLen();
		if (Length == 0 || (Length == 1 && (_Path.f_GetStr()[0] == CChar('/') || _Path.f_GetStr()[0] == CChar('\\'))))
			return {};
		t_CStr Path = NPrivate::fg_ForwardSlashes(_Path);
		mint Last = NPrivate::fg_FindLast(Path, CChar('/'));
		if (Last < 0)
			return {};
		if (Last == 0)
			return NPrivate::fg_Piece(Path, 0, 1);
		return NPrivate::fg_Piece(Path, 0, Last);
	}

	template <typename t_CStr>
	t_CStr CFile::fs_GetFile(t_CStr const &_Path)
	{
		using CChar = typename t_CStr::CChar;
		if (_Path.f_IsEmpty())
			return {};
		t_CStr Path = NPrivate::fg_ForwardSlashes(_Path);
		mint Last = NPrivate::fg_FindLast(Path, CChar('/'));
		if (Last < 0)
			return Path;
		return NPrivate::fg_Piece(Path, Last + 1, Path.f_GetLen() - Last - 1);
	}

	template <typename t_CStr>
	t_CStr CFile::fs_GetExtension(t_CStr const &_Path)
	{
		using CChar = typename t_CStr::CChar;
		if (_Path.f_IsEmpty())
			return {};
		t_CStr Path = NPrivate::fg_ForwardSlashes(_Path);
		mint Dot = NPrivate::fg_FindLast(Path, CChar('.'));
		if (Dot < 0 || Dot < NPrivate::fg_FindLast(Path, CChar('/')))
			return {};
		return NPrivate::fg_Piece(Path, Dot + 1, Path.f_GetLen() - Dot - 1);
	}

	template <typename t_CStr>
	t_CStr CFile::fs_GetFileNoExt(t_CStr const &_Path)
	{
		using CChar = typename t_CStr::CChar;
		if (_Path.f_IsEmpty())
			return {};
		t_CStr File = fs_GetFile(_Path);
		mint Dot = NPrivate::fg_FindLast(File, CChar('.'));
		if (Dot < 0)
			return File;
		return NPrivate::fg_Piece(File, 0, Dot);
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
		if (_First.f_IsEmpty())
			return t_CStr(_pSecond);
		if (!_pSecond || !*_pSecond)
			return _First;
		t_CStr Result = _First;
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
		if (_Base.f_IsEmpty() || fs_IsPathAbsolute(_Path))
			return _Path;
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
		if (Length == 0)
			return false;
		if (fIsSlash(pText[0]))
			return true;
		return Length >= 3 && pText[1] == CChar(':') && fIsSlash(pText[2]);
	}
}
