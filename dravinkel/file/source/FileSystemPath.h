#pragma once
// Paths that one file system hands to another are data: a name found below a directory must stay below it when it
// is joined to another directory.
#include "dravinkel/string/source/Str.h"

namespace NDvk::NFile::NPrivate
{
	// Throws CExceptionFile unless _Name is a relative path of plain components: none empty, ".", "..", or holding
	// ":" ("\" counts as a separator).
	void fg_CheckRelativeName(NStr::CStr const &_Name);
	// _Path without _Base and the "/" after it (all of it for an empty base), checked by fg_CheckRelativeName.
	// Throws CExceptionFile when _Path does not lie below _Base.
	NStr::CStr fg_PathBelow(NStr::CStr const &_Path, NStr::CStr const &_Base);
}
