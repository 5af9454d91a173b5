/*
 * Builds the module's logger in non-tracked memory. fg_SetupLog creates the logger, and
 * fg_ConfigureLogger either reads the configuration file or registers one default CLogFile. The
 * runtime then receives both objects with their matching deleters. Each step frees what it made
 * when a later step throws.
 */
#include "dravinkel/log/source/LogSetup.h"

#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/string/source/FormatTextHelpers.h"

#include <new>

namespace NDvk::NLog
{
	namespace
	{
		template <typename t_CObject>
		void fg_DeleteNonTracked(t_CObject *_pObject)
		{
			_pObject->~t_CObject();
			NMem::fg_FreeNonTracked(_pObject);
		}

		template <typename t_CObject, typename... tp_CArgs>
		t_CObject *fg_NewNonTracked(tp_CArgs &&...p_Args)
		{
			umint Size = sizeof(t_CObject);
			void *pBlock = NMem::fg_AllocNonTracked(Size);
			// A raw block first, then placement construction; a throwing constructor frees the
			// block before rethrowing.
			if (!pBlock)
				DvkThrowNoCallStack(NException::CExceptionMemory, "Out of memory trying to allocate the log");
			try
			{
				return new (pBlock) t_CObject(static_cast<tp_CArgs &&>(p_Args)...);
			}
			catch (...)
			{
				NMem::fg_FreeNonTracked(pBlock);
				throw;
			}
		}
	}

	NStr::CStrNonTracked fg_GetDefaultLogName(NStr::CStrNonTracked const &_ApplicationName, NStr::CStrNonTracked const &_ProgramPath)
	{
		NStr::CStrNonTracked Name = _ApplicationName;
		if (Name.f_IsEmpty())
		{
			Name = NFile::CFile::fs_GetFileNoExt(_ProgramPath);
			char const *pName = Name.f_GetStr();
			// Cuts at the last "_" only: "My_Tool_x64" gives "My_Tool", and a name with no "_"
			// stays whole.
			for (mint i = Name.f_GetLen(); i > 0; --i)
			{
				if (pName[i - 1] == '_')
				{
					Name = Name.f_Left(i - 1);
					break;
				}
			}
		}
		mint Length = Name.f_GetLen();
		mint DI = NStr::fg_StrFind(Name.f_GetStr(), "DI");
		mint D = NStr::fg_StrFind(Name.f_GetStr(), "D");
		// "BackupDI" gives "Backup"; a name that is just "D" becomes empty here and then
		// "Dravinkel".
		if (DI >= 0 && DI + 2 == Length)
			Name = Name.f_Left(Length - 2);
		else if (D >= 0 && D + 1 == Length)
			Name = Name.f_Left(Length - 1);
		if (Name.f_IsEmpty())
			Name = "Dravinkel";
		return Name;
	}

	CLogFile *fg_ConfigureLogger(CLogger &_Logger, NStr::CStrNonTracked const &_ConfigFileName,
		NStr::CStrNonTracked const &_ApplicationName, NStr::CStrNonTracked const &_Directory)
	{
		// Once a configuration file is read, its destinations replace the default file, and the
		// files it names are owned by the logger, so null is returned.
		if (_Logger.f_ReadConfig(_ConfigFileName))
			return nullptr;
		// Exactly "true": other spellings leave the system log on.
		if (NSys::fg_GetEnvironmentVariable(NStr::CStrNonTracked(mc_DisableSystemLogVariable)) == "true")
			return nullptr;
		NStr::CStrNonTracked FileName = fg_GetDefaultLogName(_ApplicationName, NFile::CFile::fs_GetProgramPathNonTracked());
		FileName += ".log";
		// If registering throws, the file is freed here; otherwise ownership passes to the caller.
		CLogFile *pFile = fg_NewNonTracked<CLogFile>(FileName, _Directory);
		try
		{
			_Logger.f_AddCallback(&CLogFile::f_WriteLine, pFile);
		}
		catch (...)
		{
			fg_DeleteNonTracked(pFile);
			throw;
		}
		return pFile;
	}

	void fg_DeleteLogFile(CLogFile *_pFile) noexcept
	{
		if (_pFile)
			fg_DeleteNonTracked(_pFile);
	}

	void fg_SetupLog(CFrameworkRuntime &_Runtime, NStr::CStrNonTracked const &_ApplicationName)
	{
		CLogger *pLogger = fg_NewNonTracked<CLogger>();
		CLogFile *pFile = nullptr;
		try
		{
			pFile = fg_ConfigureLogger(*pLogger, NStr::CStrNonTracked(mc_LogConfigFileName), _ApplicationName);
		}
		catch (...)
		{
			// The logger has not reached the runtime yet, so it is freed here.
			fg_DeleteNonTracked(pLogger);
			throw;
		}
		_Runtime.f_SetLogObjects(pLogger, &fg_DeleteNonTracked<CLogger>, pFile, &fg_DeleteLogFile);
	}
}
