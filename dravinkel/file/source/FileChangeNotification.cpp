/*
 * Holds at most one watch from the process-wide file-change context. f_Open closes any watch held
 * before it asks the context for a new one, f_Close hands the watch back, and notifications are
 * taken from the context for this watch only.
 */
#include "dravinkel/file/source/FileChangeNotification.h"

#include "dravinkel/file/source/FileException.h"

namespace NDvk::NFile
{
	CFileChangeNotification::~CFileChangeNotification()
	{
		f_Close();
	}

	void CFileChangeNotification::f_Open(NStr::CStr const &_Directory, std::uint32_t _Flags, NThread::CEventAutoResetAggregate *_pSignal)
	{
		f_Close();
		mp_pWatch = NSys::fg_GetFileChangeContextStatic().f_Open(_Directory, _Flags, _pSignal);
	}

	void CFileChangeNotification::f_Close()
	{
		if (!mp_pWatch)
			return;
		NSys::fg_GetFileChangeContextStatic().f_Close(mp_pWatch);
		// Cleared so that the destructor's close after an explicit one does nothing.
		mp_pWatch = nullptr;
	}

	bool CFileChangeNotification::f_GetNotification(NStr::CStr &o_Path, std::int32_t &o_Kind)
	{
		if (!mp_pWatch)
			DvkThrowFile("NDvk::NFile::CFileChangeNotification::f_GetNotification", "Notification not open");
		return NSys::fg_GetFileChangeContextStatic().f_GetNotification(mp_pWatch, o_Path, o_Kind);
	}
}
