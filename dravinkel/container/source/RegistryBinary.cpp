/*
 * Out-of-line throw helpers that the binary registry readers call on a string index missing from
 * the table, or on too-deep nesting.
 */
#include "dravinkel/container/source/RegistryBinary.h"
#include "dravinkel/string/source/Format.h"

namespace NDvk::NRegistry::NPrivate
{
	void fg_ThrowInvalidStringIndex()
	{
		DvkThrow(NFile::CExceptionFile, "Invalid string index in stream");
	}

	// The record reader calls this when a node at depth mc_MaxRegistryDepth or deeper has
	// children.
	void fg_ThrowBinaryTooDeep()
	{
		DvkThrow(NFile::CExceptionFile, NStr::fg_Format("Registry tree in stream nested deeper than {} levels", mc_MaxRegistryDepth));
	}
}
