/*
 * Derives the program's path and directory once, from the image path in the process parameters
 * block. It keeps UTF-8 and UTF-16 copies of both for the four getters, which return references
 * into that single object.
 */
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/file/source/WindowsPath.h"

#include <winternl.h>

namespace NDvk::NSys
{
	namespace
	{
		struct CProgramPaths
		{
			NStr::CStr m_Path;
			NStr::CStr m_Directory;
			NStr::CWStr m_PathWide;
			NStr::CWStr m_DirectoryWide;

			CProgramPaths()
			{
				void *pParameters = NPEB::fg_At<void *>(NPEB::fg_GetPEB(), NPEB::mc_PEB_ProcessParameters);
				auto &ImagePath = NPEB::fg_At<UNICODE_STRING>(pParameters, NPEB::mc_ProcessParameters_ImagePathName);
				NStr::CWStr Image;
				if (ImagePath.Buffer && ImagePath.Length)
					Image.f_SetStr(ImagePath.Buffer, ImagePath.Length / 2);
				m_Path = ::NDvk::NFile::fg_NormalizePath<NStr::CStr>(Image);
				// The directory is cut from the normalized path, not from the raw image path.
				m_Directory = ::NDvk::NFile::CFile::fs_GetPath(m_Path);
				m_PathWide = fg_ToWide(m_Path);
				m_DirectoryWide = fg_ToWide(m_Directory);
			}
		};

		CProgramPaths const &fg_ProgramPaths()
		{
			// Built on the first call, with initialisation serialised by the language. The
			// references handed out stay valid until static destruction.
			static CProgramPaths const s_Paths;
			return s_Paths;
		}
	}

	NStr::CStr const &fg_GetProgramPath()
	{
		return fg_ProgramPaths().m_Path;
	}
	NStr::CStr const &fg_GetProgramDirectory()
	{
		return fg_ProgramPaths().m_Directory;
	}
	NStr::CWStr const &fg_GetProgramPathWide()
	{
		return fg_ProgramPaths().m_PathWide;
	}
	NStr::CWStr const &fg_GetProgramDirectoryWide()
	{
		return fg_ProgramPaths().m_DirectoryWide;
	}
}
