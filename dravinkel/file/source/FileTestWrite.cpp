/*
 * Gives 1 when the path opens, takes a four-byte write and closes; a file exception gives 0.
 */
#include "dravinkel/file/source/File.h"

namespace NDvk::NFile
{
	std::uint32_t CFile::fs_TestWrite(NStr::CStr _Path)
	{
		try
		{
			CFile File;
			File.f_Open(_Path, 0x1988);
			std::uint32_t const One = 1;
			File.f_Write(&One, sizeof(One));
			File.f_Close(true);
			return 1;
		}
		catch (CExceptionFile const &)
		{
			return 0;
		}
	}
}
