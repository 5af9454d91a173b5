#pragma once
// Whether the process can create, write and remove things in a directory, found out by trying with uniquely named
// scratch objects (access lists are not consulted). Works on the non-tracked heap, so that a failing process can
// still ask where to write its crash reports.
#include "dravinkel/string/source/Str.h"

namespace NDvk::NSys::NFile
{
	// Creates the directory when missing, then creates and removes a scratch directory and a scratch file
	// "TestAccessRights.<random>.<time>" in it. True when every step worked, false when one threw CExceptionFile
	// (what a failed step left stays). Other exceptions pass.
	bool fg_TestAccessRights(NStr::CStrNonTracked const &_Directory);
}
