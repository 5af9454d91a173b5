// One path relative to another: roots compared by what they name (drive letter, server), components without regard
// to case.
#include "dravinkel/file/source/File.h"

#include <cstring>

namespace NDvk::NFile
{
	namespace
	{
		// Only ASCII A to Z are lowered, by adding 32, so other bytes, including UTF-8 sequences,
		// must match exactly. Different lengths never match.
		bool fg_EqualNoCase(char const *_pLeft, mint _nLeft, char const *_pRight, mint _nRight)
		{
			if (_nLeft != _nRight)
				return false;
			for (mint i = 0; i < _nLeft; ++i)
			{
				unsigned char Left = (unsigned char)_pLeft[i];
				unsigned char Right = (unsigned char)_pRight[i];
				if (Left >= 'A' && Left <= 'Z')
					Left += 32;
				if (Right >= 'A' && Right <= 'Z')
					Right += 32;
				if (Left != Right)
					return false;
			}
			return true;
		}

		bool fg_StartsWithNoCase(NStr::CStr const &_Text, char const *_pPrefix)
		{
			mint n = mint(std::strlen(_pPrefix));
			// The length check comes first, so a text shorter than the prefix fails without
			// reading past its end.
			return _Text.f_GetLen() >= n && fg_EqualNoCase(_Text.f_GetStr(), n, _pPrefix, n);
		}

		// The root of a path in its parts: the whole root text, and the drive letter or server name it names.
		struct CRoot
		{
			// The root text with its trailing slash. m_Drive stays 0 and m_Server stays empty when
			// the root names neither.
			NStr::CStr m_Root;
			char m_Drive = 0;
			NStr::CStr m_Server;
		};

		// Splits off the root; returns the rest.
		NStr::CStr fg_SplitRoot(NStr::CStr const &_Path, CRoot &o_Root)
		{
			char const *pText = _Path.f_GetStr();
			mint Length = _Path.f_GetLen();
			auto fUpToSlash = [&](mint _Start) {
				mint End = _Start;
				while (End < Length && pText[End] != '/')
					++End;
				return End;
			};
			mint RootEnd = 0;
			// The UNC long form is tested before "//?/", which it also starts with.
			// "//?/UNC/srv/share/x" gives the root "//?/UNC/srv/" and the server "srv", and the
			// share stays in the rest as its first component.
			if (fg_StartsWithNoCase(_Path, "//?/UNC/"))
			{
				mint End = fUpToSlash(8);
				o_Root.m_Server = _Path.f_Extract(8, End - 8);
				RootEnd = End < Length ? End + 1 : End;
			}
			else if (fg_StartsWithNoCase(_Path, "//?/"))
			{
				mint End = fUpToSlash(4);
				// "//?/C:/x" gives End 6, two characters with ':' second, so the drive is 'C' and
				// the root is "//?/C:/". Other long forms get no drive and match only by identical
				// root text.
				if (End - 4 == 2 && pText[5] == ':')
					o_Root.m_Drive = pText[4];
				RootEnd = End < Length ? End + 1 : End;
			}
			else if (Length >= 3 && pText[1] == ':' && pText[2] == '/')
			{
				o_Root.m_Drive = pText[0];
				RootEnd = 3;
			}
			else if (Length >= 2 && pText[0] == '/' && pText[1] == '/')
			{
				mint End = fUpToSlash(2);
				o_Root.m_Server = _Path.f_Extract(2, End - 2);
				RootEnd = End < Length ? End + 1 : End;
			}
			else if (Length >= 1 && pText[0] == '/')
				RootEnd = 1;
			// When no form matches, RootEnd stays 0: the root is empty and the whole path is the
			// rest, so two relative paths share a root.
			o_Root.m_Root = _Path.f_Left(RootEnd);
			return _Path.f_Extract(RootEnd);
		}

		bool fg_IsSameRoot(CRoot const &_Left, CRoot const &_Right)
		{
			// Identical root text matches first. Otherwise "C:/" matches "//?/C:/" by drive and
			// "//srv/" matches "//?/UNC/srv/" by server, but a drive root never matches a server
			// root.
			if (fg_EqualNoCase(_Left.m_Root.f_GetStr(), _Left.m_Root.f_GetLen(), _Right.m_Root.f_GetStr(), _Right.m_Root.f_GetLen()))
				return true;
			if (_Left.m_Drive && _Right.m_Drive)
				return fg_EqualNoCase(&_Left.m_Drive, 1, &_Right.m_Drive, 1);
			if (!_Left.m_Server.f_IsEmpty() && !_Right.m_Server.f_IsEmpty())
				return fg_EqualNoCase(_Left.m_Server.f_GetStr(), _Left.m_Server.f_GetLen(), _Right.m_Server.f_GetStr(), _Right.m_Server.f_GetLen());
			return false;
		}

		// The first component of io_Rest (all of it without a "/"); io_Rest keeps what follows the "/".
		NStr::CStr fg_PopFirstComponent(NStr::CStr &io_Rest)
		{
			char const *pText = io_Rest.f_GetStr();
			mint Length = io_Rest.f_GetLen();
			mint End = 0;
			while (End < Length && pText[End] != '/')
				++End;
			NStr::CStr Component = io_Rest.f_Left(End);
			// A trailing slash leaves an empty rest, so "a/" gives "a" and then nothing.
			io_Rest = End < Length ? io_Rest.f_Extract(End + 1) : NStr::CStr();
			return Component;
		}
	}

	NStr::CStr CFile::fs_GetRelativePath(NStr::CStr const &_Path, NStr::CStr const &_Base)
	{
		NStr::CStr Path = NPrivate::fg_WithForwardSlashes(_Path);
		NStr::CStr Base = NPrivate::fg_WithForwardSlashes(_Base);
		CRoot PathRoot;
		CRoot BaseRoot;
		NStr::CStr PathRest = fg_SplitRoot(Path, PathRoot);
		NStr::CStr BaseRest = fg_SplitRoot(Base, BaseRoot);
		// For different roots the caller's own text comes back, not the slash-normalized copy.
		if (!fg_IsSameRoot(PathRoot, BaseRoot))
			return _Path;

		NStr::CStr PathComponent;
		NStr::CStr BaseComponent;
		for (;;)
		{
			// Every component matched and both are used up, so the path is the base itself and the
			// result is empty.
			if (PathRest.f_IsEmpty() && BaseRest.f_IsEmpty())
				return {};
			PathComponent = fg_PopFirstComponent(PathRest);
			BaseComponent = fg_PopFirstComponent(BaseRest);
			// Popping an exhausted rest gives an empty component, so the loop breaks when one side
			// runs out first. Path "C:/a/b/c" with base "C:/a/d/e" matches "a" and breaks on "b"
			// against "d".
			if (!fg_EqualNoCase(PathComponent.f_GetStr(), PathComponent.f_GetLen(), BaseComponent.f_GetStr(), BaseComponent.f_GetLen()))
				break;
		}

		NStr::CStr Result;
		// In the example, "d" adds "../", the remaining "e" adds another, then "b/" and "c/"
		// follow, giving "../../b/c".
		if (!BaseComponent.f_IsEmpty())
			Result.f_AddStr("../");
		while (!BaseRest.f_IsEmpty())
		{
			// Empty components from doubled slashes add no "..".
			if (!fg_PopFirstComponent(BaseRest).f_IsEmpty())
				Result.f_AddStr("../");
		}
		if (!PathComponent.f_IsEmpty())
		{
			Result.f_AddStr(PathComponent);
			Result.f_AddStr("/");
		}
		if (!PathRest.f_IsEmpty())
		{
			Result.f_AddStr(PathRest);
			Result.f_AddStr("/");
		}
		// Every piece was added with a trailing '/', and only the last one is dropped.
		if (!Result.f_IsEmpty() && Result.f_GetStr()[Result.f_GetLen() - 1] == '/')
			Result = Result.f_Left(Result.f_GetLen() - 1);
		return Result;
	}
}
