/*
 * Checks that a directory can be written by making and removing a uniquely named scratch directory
 * and file in it, turning any CExceptionFile into false.
 */
#include "dravinkel/file/source/platform/TestAccessRights.h"

#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/platform/CreateDirectory.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/thread/source/Random.h"
#include "dravinkel/time/source/Clock.h"

namespace NDvk::NSys::NFile
{
	bool fg_TestAccessRights(NStr::CStrNonTracked const &_Directory)
	{
		using namespace ::NDvk::NFile;
		NTime::CCalendarFields Time = NTime::fg_TimeToCalendar(NTime::fg_GetClock().f_GetTime());
		mint Milliseconds = mint(Time.m_Fraction * 1000.0);
		// A fraction just under one can round up to 1000; the clamp keeps the milliseconds at
		// three digits.
		if (Milliseconds > 999)
			Milliseconds = 999;
		NStr::CStrNonTracked Scratch = NStr::fg_Format<NStr::CStrTraits_CStrNonTracked>(
			"{}/TestAccessRights.{}.{}-{sj2,sf0}-{sj2,sf0}_{sj2,sf0}.{sj2,sf0}.{sj2,sf0}.{sj3,sf0}", _Directory, fg_Random32(), Time.m_Year, Time.m_Month,
			Time.m_DayOfMonth, Time.m_Hour, Time.m_Minute, Time.m_Second, Milliseconds);
		try
		{
			fg_CreateDirectoryHelper(_Directory);
			// The scratch directory is made and removed before the file step, and the file reuses
			// its name with ".file" added, so each object has its own name.
			fg_CreateDirectoryHelper(Scratch);
			fg_DeleteDirectory(Scratch);

			NStr::CStrNonTracked ScratchFile = Scratch;
			ScratchFile.f_AddStr(".file");
			CFile File;
			File.f_Open(ScratchFile, EFileOpen_Write | EFileOpen_NoCache | EFileOpen_ShareAll);
			std::uint32_t const Value = 1;
			File.f_Write(&Value, 4);
			File.f_Close(true);
			fg_Delete(ScratchFile);
			return true;
		}
		catch (CExceptionFile const &)
		{
			return false;
		}
	}
}
