#pragma once
// A watch on one directory for the file layer's users: changes under it are queued and taken one at a time (see the
// platform's file-change notification for the flags and kinds).
#include "dravinkel/core/source/platform/FileChangeNotification.h"
#include "dravinkel/string/source/Str.h"

#include <cstdint>

namespace NDvk::NFile
{
	class CFileChangeNotification
	{
	public:
		CFileChangeNotification() = default;
		// Closes the watch.
		~CFileChangeNotification();
		CFileChangeNotification(CFileChangeNotification const &) = delete;
		CFileChangeNotification &operator=(CFileChangeNotification const &) = delete;

		// Watches a directory (closing the watch held before); _pSignal, when given, is signalled after every batch
		// of changes. Throws CExceptionFile as the platform's open does.
		void f_Open(NStr::CStr const &_Directory, std::uint32_t _Flags, NThread::CEventAutoResetAggregate *_pSignal);
		// Closes the watch, if any.
		void f_Close();
		bool f_IsOpen() const noexcept { return mp_pWatch != nullptr; }
		// Takes the oldest change: false when none is queued. Throws CExceptionFile "Notification not open" without
		// a watch.
		bool f_GetNotification(NStr::CStr &o_Path, std::int32_t &o_Kind);

	private:
		NSys::CSystemWindowsMSVC::CFileChangeWatch *mp_pWatch = nullptr;
	};
}
