#pragma once
// Creating a directory together with every missing directory above it.
#include "dravinkel/string/source/Str.h"

namespace NDvk::NSys::NFile
{
	// Makes sure that the directory (framework form; relative to the current directory when relative) and all
	// directories above it exist, creating the missing ones from the top down. Directories that exist are left
	// alone; a failure throws NDvk::NFile::CExceptionFile and keeps what was created before it.
	void fg_CreateDirectoryHelper(NStr::CStr const &_Path);
	void fg_CreateDirectoryHelper(NStr::CStrNonTracked const &_Path);
}
