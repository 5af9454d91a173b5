/*
 * Checks paths that cross from one file system to another. fg_PathBelow strips a base directory
 * from a found path, then fg_CheckRelativeName rejects any remaining component that is empty, ".",
 * "..", or holds ":".
 */
#include "dravinkel/file/source/FileSystemPath.h"

#include "dravinkel/file/source/FileException.h"
#include "dravinkel/string/source/Format.h"

#include <cstring>

namespace NDvk::NFile::NPrivate
{
	void fg_CheckRelativeName(NStr::CStr const &_Name)
	{
		char const *pText = _Name.f_GetStr();
		mint Length = _Name.f_GetLen();
		bool bValid = Length > 0;
		// The loop runs while Start <= Length, so a trailing separator produces an empty last
		// component: "a/" fails.
		for (mint Start = 0; bValid && Start <= Length;)
		{
			mint End = Start;
			bool bColon = false;
			while (End < Length && pText[End] != '/' && pText[End] != '\\')
				bColon |= pText[End++] == ':';
			mint n = End - Start;
			if (n == 0 || bColon || (n == 1 && pText[Start] == '.') || (n == 2 && pText[Start] == '.' && pText[Start + 1] == '.'))
				bValid = false;
			Start = End + 1;
		}
		if (!bValid)
			DvkThrowFile("NDvk::NFile::NPrivate::fg_CheckRelativeName", NStr::fg_Format("Path '{}' does not name an entry inside its directory", _Name));
	}

	NStr::CStr fg_PathBelow(NStr::CStr const &_Path, NStr::CStr const &_Base)
	{
		mint Length = _Base.f_GetLen();
		NStr::CStr Below = _Path;
		if (Length > 0)
		{
			// A root ("C:/", "/") ends in its own "/".
			bool bRoot = _Base.f_GetStr()[Length - 1] == '/';
			// Base "Src" with path "Src/a" skips 4 and gives "a". Base "/" with "/a" skips 1.
			// "Srcx/a" fails because character 3 is not "/", and a path equal to the base fails on
			// length.
			mint Skip = bRoot ? Length : Length + 1;
			if (_Path.f_GetLen() <= Skip || std::memcmp(_Path.f_GetStr(), _Base.f_GetStr(), umint(Length)) != 0
				|| (!bRoot && _Path.f_GetStr()[Length] != '/'))
			{
				DvkThrowFile("NDvk::NFile::NPrivate::fg_PathBelow", NStr::fg_Format("Found path {} lies outside {}", _Path, _Base));
			}
			Below = _Path.f_Extract(Skip);
		}
		fg_CheckRelativeName(Below);
		return Below;
	}
}
