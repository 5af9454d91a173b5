/*
 * Runs directory watches on shared watcher threads. f_Open opens the directory and takes a free
 * slot on a thread with room, starting a new thread when none has one. It then queues a start
 * request and waits until the watcher thread has issued the first ReadDirectoryChangesW. Each
 * completed read runs fs_Completion on that thread, which turns the records into CFileChangeEntry
 * objects on the watch's queue, signals the caller's event and issues the next read;
 * f_GetNotification takes entries off that queue. f_Close has the watcher thread cancel an
 * outstanding read, waits for it to end, frees the slot and destroys a thread left with no active
 * watch.
 */
#include "dravinkel/core/source/platform/FileChangeNotification.h"

#include "dravinkel/core/source/platform/PlatformSupportStatic.h"
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/file/source/FileException.h"
#include "dravinkel/file/source/WindowsPath.h"
#include "dravinkel/memory/source/Alloc.h"

#include <new>

namespace NDvk::NSys
{
	using CContext = CSystemWindowsMSVC::CFileChangeNoticationContext;
	using CWatch = CSystemWindowsMSVC::CFileChangeWatch;
	using CWatcher = CSystemWindowsMSVC::CFileChangeThread;
	using CEntry = CSystemWindowsMSVC::CFileChangeEntry;
	using NThread::TCScopeLock;
	using NThread::TMutual;

	namespace
	{
		constexpr char const gc_OpenFunction[] = "CSystemWindowsMSVC::CFileChangeNoticationContext::f_Open";

		// The process's single context, reached through fg_GetFileChangeContextStatic and
		// destroyed by fg_ReleaseFileChangeContextStatic.
		TCPlatformStatic<CContext> g_ContextStatic(64);

		// Builds the object in memory from NMem::fg_Alloc. If the constructor throws, the memory
		// is freed and the exception passes on. Every object made here must be destroyed with
		// fg_DeleteTracked, which runs the destructor and returns the memory to the same
		// allocator.
		template <typename t_CObject, typename... tp_CArgs>
		t_CObject *fg_NewTracked(tp_CArgs &&...p_Args)
		{
			umint Size = sizeof(t_CObject);
			void *pMemory = NMem::fg_Alloc(Size);
			try
			{
				return new (pMemory) t_CObject(static_cast<tp_CArgs &&>(p_Args)...);
			}
			catch (...)
			{
				NMem::fg_Free(pMemory);
				throw;
			}
		}

		template <typename t_CObject>
		void fg_DeleteTracked(t_CObject *_pObject) noexcept
		{
			_pObject->~t_CObject();
			NMem::fg_Free(_pObject);
		}

		// The Windows filter of the watch flags 0x2 to 0x40.
		DWORD fg_NotifyFilter(std::uint32_t _Flags)
		{
			// Bit 0x1 (subtree) is no filter bit: fp_StartRead passes it as the recursive argument
			// of the read instead.
			DWORD Filter = 0;
			if (_Flags & mc_FileChange_FileNames)
				Filter |= FILE_NOTIFY_CHANGE_FILE_NAME;
			if (_Flags & mc_FileChange_DirectoryNames)
				Filter |= FILE_NOTIFY_CHANGE_DIR_NAME;
			if (_Flags & mc_FileChange_Attributes)
				Filter |= FILE_NOTIFY_CHANGE_ATTRIBUTES;
			if (_Flags & mc_FileChange_Size)
				Filter |= FILE_NOTIFY_CHANGE_SIZE;
			if (_Flags & mc_FileChange_LastWrite)
				Filter |= FILE_NOTIFY_CHANGE_LAST_WRITE;
			if (_Flags & mc_FileChange_Security)
				Filter |= FILE_NOTIFY_CHANGE_SECURITY;
			return Filter;
		}

		void fg_Queue(CWatch &_Watch, std::int32_t _Kind, NStr::CStr &&_Path)
		{
			// The entry is allocated and filled before the notification lock is taken, so that
			// lock is held only for the insertion. An allocation failure throws before anything is
			// queued.
			CEntry *pEntry = fg_NewTracked<CEntry>();
			pEntry->m_Kind = _Kind;
			pEntry->m_Path = static_cast<NStr::CStr &&>(_Path);
			TCScopeLock Lock(_Watch.m_NotificationLock);
			_Watch.m_Notifications.f_InsertLast(*pEntry);
		}
	}

	// Watch

	CWatch::~CFileChangeWatch()
	{
		f_DestroyNotifications();
	}

	void CWatch::f_DestroyNotifications() noexcept
	{
		m_Notifications.f_DeleteAll([](CEntry *_pEntry) { fg_DeleteTracked(_pEntry); });
	}

	// Watcher thread

	CWatcher::CFileChangeThread(CFileChangeNoticationContext *_pContext) : m_pContext(_pContext)
	{
		// Every slot starts free and points back to this thread, which is how fs_Completion finds
		// the thread's lock from a watch alone.
		for (CFileChangeWatch &Watch : m_Slots)
		{
			Watch.m_pThread = this;
			m_FreeWatches.f_InsertLast(Watch);
		}
	}

	CWatcher::~CFileChangeThread()
	{
		f_Stop(true);
		// After the stop, any directory handle a slot still holds, because f_Close never ran for
		// it, is closed here.
		for (CFileChangeWatch &Watch : m_Slots)
		{
			if (Watch.m_hDirectory != INVALID_HANDLE_VALUE)
				CloseHandle(Watch.m_hDirectory);
			Watch.m_hDirectory = INVALID_HANDLE_VALUE;
		}
	}

	NStr::CStr CWatcher::f_GetThreadName()
	{
		return NStr::CStr(f_GetThreadNameStatic());
	}

	char const *CWatcher::f_GetThreadNameStatic()
	{
		return "Dravinkel_Core_PlatformImp_FileChangeNot";
	}

	umint CWatcher::f_Run()
	{
		NThread::CEventAutoResetAggregate::f_Link(m_WakeUpEvent, m_WakeEvent);
		while (f_GetState() != mc_State_StopRequested)
		{
			m_Lock.f_Lock();
			// Reads are issued on this thread rather than in f_Open because a
			// ReadDirectoryChangesW completion routine runs only on the issuing thread, during one
			// of its alertable waits. The lock is dropped and retaken after each start so that a
			// polling f_Open can see its request leave the list.
			while (CFileChangeWatch *pWatch = m_StartRequests.f_GetFirst())
			{
				CRequestList::f_Unlink(*pWatch);
				fp_StartRead(*pWatch);
				m_Lock.f_Unlock();
				m_Lock.f_Lock();
			}
			m_Lock.f_Unlock();
			m_Lock.f_Lock();
			// CancelIo cancels only I/O issued by the calling thread, so the cancel has to run
			// here. The cancelled read's completion then runs in the next alertable wait and
			// clears m_bPending, which f_Close is waiting for.
			while (CFileChangeWatch *pWatch = m_CancelRequests.f_GetFirst())
			{
				CRequestList::f_Unlink(*pWatch);
				CancelIo(pWatch->m_hDirectory);
			}
			m_Lock.f_Unlock();
			// The completion routines of finished reads run inside this wait.
			WaitForSingleObjectEx(m_WakeEvent.m_hSemaphore, INFINITE, TRUE);
		}
		return 0;
	}

	void CWatcher::fp_StartRead(CFileChangeWatch &_Watch)
	{
		// A watch being closed is not read again; clearing m_bPending ends the wait in f_Close.
		if (_Watch.m_bClosing)
		{
			_Watch.m_bPending = 0;
			return;
		}
		// The buffer and the OVERLAPPED are reset for each read. A completion routine does not use
		// hEvent, so that field carries the watch's address to fs_Completion. A failed issue
		// leaves m_bPending at 0, and the watch then gets no further reads.
		_Watch.m_Buffer.f_SetLen(mint(mc_BufferSize));
		_Watch.m_Overlapped = {};
		_Watch.m_Overlapped.hEvent = &_Watch;
		_Watch.m_bPending = ReadDirectoryChangesW(_Watch.m_hDirectory, _Watch.m_Buffer.f_GetArray(), DWORD(mc_BufferSize),
			(_Watch.m_Flags & mc_FileChange_Subtree) ? TRUE : FALSE, fg_NotifyFilter(_Watch.m_Flags), nullptr, &_Watch.m_Overlapped,
			&CWatcher::fs_Completion) ? 1 : 0;
	}

	void CALLBACK CWatcher::fs_Completion(DWORD _Error, DWORD _nBytes, OVERLAPPED *_pOverlapped)
	{
		CFileChangeWatch &Watch = *static_cast<CFileChangeWatch *>(_pOverlapped->hEvent);
		CWatcher &Thread = *Watch.m_pThread;
		// Runs inside the watcher loop's alertable wait, which the loop enters with m_Lock
		// released. The lock is held for the whole routine, including the closing fp_StartRead,
		// whose precondition is this lock.
		TCScopeLock Lock(Thread.m_Lock);
		// An overflowing buffer ends the read with this error: the changes were lost, and reading goes on.
		bool bLost = _Error == ERROR_NOTIFY_ENUM_DIR || (_Error == 0 && _nBytes == 0);
		if (_Error != 0 && !bLost)
		{
			// Cancelled, or the directory went away: the watch's reads end here.
			Watch.m_bPending = 0;
			return;
		}
		try
		{
			if (bLost)
				fg_Queue(Watch, mc_FileChange_Lost, NStr::CStr());
			else
			{
				std::uint8_t const *pRecord = Watch.m_Buffer.f_GetArray();
				for (;;)
				{
					auto const &Info = *reinterpret_cast<FILE_NOTIFY_INFORMATION const *>(pRecord);
					// Actions 1 to 5 become kinds 2 to 6 by adding 1: action 1 gives
					// mc_FileChange_Added (2) and action 4 gives mc_FileChange_RenamedOld (5).
					// Other actions are skipped. FileNameLength counts bytes, so 14 bytes give 7
					// wide characters.
					if (Info.Action >= 1 && Info.Action <= 5)
					{
						NStr::CWStr Name;
						Name.f_SetStr(Info.FileName, mint(Info.FileNameLength / 2));
						fg_Queue(Watch, std::int32_t(Info.Action + 1), ::NDvk::NFile::fg_NormalizePath<NStr::CStr>(Name));
					}
					// Records are chained by NextEntryOffset from the start of the buffer; zero
					// marks the last record.
					if (Info.NextEntryOffset == 0)
						break;
					pRecord += Info.NextEntryOffset;
				}
			}
		}
		catch (...)
		{
			// Out of memory on the watcher thread: what was queued stays, the caller is still told.
		}
		// The caller is signalled once per completed read, not once per record, even when no
		// record was queued.
		if (Watch.m_pSignal)
			Watch.m_pSignal->f_Signal(1);
		Thread.fp_StartRead(Watch);
	}

	// Context

	CContext::~CFileChangeNoticationContext()
	{
		// Each thread is unlinked before it is stopped and destroyed; its destructor closes the
		// directory handles still open on it.
		for (CThreadList *pList : {&mp_OpenThreads, &mp_FullThreads})
		{
			while (CFileChangeThread *pThread = pList->f_GetFirst())
			{
				CThreadList::f_Unlink(*pThread);
				pThread->f_Stop(true);
				fg_DeleteTracked(pThread);
			}
		}
		mp_Lock.f_CloseSemaphore();
	}

	CWatch *CContext::f_Open(NStr::CStr const &_Path, std::uint32_t _Flags, NThread::CEventAutoResetAggregate *_pSignal)
	{
		NStr::CWStr WindowsPath = NFile::fg_ConvertToWindowsPath(_Path);
		// Opens the directory for listing with overlapped I/O. Backup semantics are needed to open
		// a directory handle, and full sharing leaves others free to change or delete it. Every
		// failure after this call closes the handle before throwing.
		HANDLE hDirectory = CreateFileW(WindowsPath.f_GetStr(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
			nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
		if (hDirectory == INVALID_HANDLE_VALUE)
		{
			NFile::fg_ThrowWindowsFileError(false, gc_OpenFunction, "Windows returned an error from CreateFile({}): {}", GetLastError(),
				fg_ToUTF8(WindowsPath.f_GetStr()));
		}
		BY_HANDLE_FILE_INFORMATION Information = {};
		if (!GetFileInformationByHandle(hDirectory, &Information))
		{
			DWORD Error = GetLastError();
			CloseHandle(hDirectory);
			NFile::fg_ThrowWindowsFileError(false, gc_OpenFunction, "Windows returned an error from GetFileInformationByHandle({}): {}", Error,
				fg_ToUTF8(WindowsPath.f_GetStr()));
		}
		if (!(Information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
		{
			CloseHandle(hDirectory);
			DvkThrowFilePlatform(gc_OpenFunction,
				NStr::fg_Format("You can get notifications for file changes on directories, not files ({})", fg_ToUTF8(WindowsPath.f_GetStr())));
		}

		TCScopeLock Lock(mp_Lock);
		// Every thread on mp_OpenThreads has at least one free slot, so the first one will do.
		CFileChangeThread *pThread = mp_OpenThreads.f_GetFirst();
		if (!pThread)
		{
			// The thread is started before it is listed. If construction or start fails, the
			// thread is destroyed, the directory handle is closed and the exception is rethrown,
			// leaving the lists as they were.
			try
			{
				pThread = fg_NewTracked<CFileChangeThread>(this);
				try
				{
					pThread->f_Start(0x8000, 0, 0, 0, 0);
				}
				catch (...)
				{
					fg_DeleteTracked(pThread);
					throw;
				}
			}
			catch (...)
			{
				CloseHandle(hDirectory);
				throw;
			}
			mp_OpenThreads.f_InsertLast(*pThread);
		}
		CFileChangeWatch *pWatch = pThread->m_FreeWatches.f_GetFirst();
		CFileChangeThread::CSlotList::f_Unlink(*pWatch);
		pThread->m_ActiveWatches.f_InsertLast(*pWatch);
		// The slot's fields are set before its start request is queued, so the watcher thread sees
		// them when it issues the read.
		pWatch->m_hDirectory = hDirectory;
		pWatch->m_pSignal = _pSignal;
		pWatch->m_Flags = _Flags;
		pWatch->m_bPending = 0;
		pWatch->m_bClosing = 0;
		// A thread whose last free slot was just taken moves to mp_FullThreads, so only threads
		// with room remain on the open list.
		if (pThread->m_FreeWatches.f_IsEmpty())
		{
			CThreadList::f_Unlink(*pThread);
			mp_FullThreads.f_InsertLast(*pThread);
		}
		pThread->m_Lock.f_Lock();
		pThread->m_StartRequests.f_InsertLast(*pWatch);
		pThread->m_WakeEvent.f_Signal(1);
		// Windows reports only the changes made after the first read was issued: the open returns once the watcher
		// thread has issued it, so that no change made after the open is missed.
		while (pWatch->m_RequestLink.f_IsLinked())
		{
			pThread->m_Lock.f_Unlock();
			Sleep(0);
			pThread->m_Lock.f_Lock();
		}
		pThread->m_Lock.f_Unlock();
		return pWatch;
	}

	void CContext::f_Close(CFileChangeWatch *_pWatch)
	{
		// mp_Lock is held for the whole close except the thread's stop, so f_Open and
		// f_GetNotification cannot work on this watch or its thread in the meantime.
		mp_Lock.f_Lock();
		CFileChangeThread *pThread = _pWatch->m_pThread;
		pThread->m_Lock.f_Lock();
		// With m_bClosing set under the thread's lock, any completion from here on ends the reads
		// instead of starting another. Unlinking drops a start request that was not yet served.
		_pWatch->m_bClosing = 1;
		_pWatch->m_RequestLink.f_Unlink();
		if (_pWatch->m_bPending)
		{
			pThread->m_CancelRequests.f_InsertLast(*_pWatch);
			pThread->m_WakeEvent.f_Signal(1);
			// The watcher thread needs its lock to cancel the read and to run the cancelled read's completion.
			while (_pWatch->m_bPending)
			{
				pThread->m_Lock.f_Unlock();
				SleepEx(0, TRUE);
				pThread->m_Lock.f_Lock();
			}
		}
		pThread->m_Lock.f_Unlock();
		// The handle is closed only once no read is outstanding on it.
		if (_pWatch->m_hDirectory != INVALID_HANDLE_VALUE)
			CloseHandle(_pWatch->m_hDirectory);
		_pWatch->m_hDirectory = INVALID_HANDLE_VALUE;
		{
			TCScopeLock NotificationLock(_pWatch->m_NotificationLock);
			_pWatch->f_DestroyNotifications();
		}
		_pWatch->m_pSignal = nullptr;
		CFileChangeThread::CSlotList::f_Unlink(*_pWatch);
		pThread->m_FreeWatches.f_InsertLast(*_pWatch);
		pThread->m_WakeEvent.f_Signal(1);
		// The thread leaves whichever list it was on. With a slot now free, it goes back on
		// mp_OpenThreads, unless no active watch is left; it is then stopped and destroyed with
		// the context lock released.
		CThreadList::f_Unlink(*pThread);
		if (pThread->m_ActiveWatches.f_IsEmpty())
		{
			mp_Lock.f_Unlock();
			pThread->f_Stop(true);
			fg_DeleteTracked(pThread);
			mp_Lock.f_Lock();
		}
		else
			mp_OpenThreads.f_InsertLast(*pThread);
		mp_Lock.f_Unlock();
	}

	bool CContext::f_GetNotification(CFileChangeWatch *_pWatch, NStr::CStr &o_Path, std::int32_t &o_Kind)
	{
		// Holding the context lock keeps f_Close, which holds it throughout its work on a watch,
		// from destroying this queue under the call.
		TCScopeLock Lock(mp_Lock);
		TCScopeLock NotificationLock(_pWatch->m_NotificationLock);
		CEntry *pEntry = _pWatch->m_Notifications.f_GetFirst();
		if (!pEntry)
			return false;
		pEntry->m_Link.f_Unlink();
		// The path is moved out before the entry is destroyed.
		o_Path = static_cast<NStr::CStr &&>(pEntry->m_Path);
		o_Kind = pEntry->m_Kind;
		fg_DeleteTracked(pEntry);
		return true;
	}

	mint CContext::f_GetThreadCount()
	{
		TCScopeLock Lock(mp_Lock);
		mint nThreads = 0;
		// Counts the threads on both lists.
		for (CThreadList *pList : {&mp_OpenThreads, &mp_FullThreads})
		{
			for (CFileChangeThread *pThread = pList->f_GetFirst(); pThread; pThread = pList->f_GetNext(*pThread))
				++nThreads;
		}
		return nThreads;
	}

	CContext &fg_GetFileChangeContextStatic()
	{
		return g_ContextStatic.f_Get();
	}

	void fg_ReleaseFileChangeContextStatic() noexcept
	{
		g_ContextStatic.f_Release();
	}
}
