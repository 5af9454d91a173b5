#pragma once
// File-change notification. A caller opens a watch on a directory with an event to be signalled; the process's
// watches share watcher threads, each serving up to 63 of them with overlapped ReadDirectoryChangesW reads whose
// completion routines run while the thread waits alertably. Every reported change becomes a queued notification
// (a kind and a "/"-separated path relative to the watched directory) that the caller takes at its own pace.
//
// Lock order: the context's lock, then a thread's lock, then a watch's notification lock (the context's lock is
// also taken before a notification lock on its own).
#include "dravinkel/container/source/LinkedList.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/platform/SystemWindowsMSVC.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/thread/source/EventAggregate.h"
#include "dravinkel/thread/source/Mutual.h"
#include "dravinkel/thread/source/Thread.h"

#include <windows.h>

#include <cstdint>

namespace NDvk::NSys
{
	// Watch flags.
	inline constexpr std::uint32_t mc_FileChange_Subtree = 0x1;
	inline constexpr std::uint32_t mc_FileChange_FileNames = 0x2;
	inline constexpr std::uint32_t mc_FileChange_DirectoryNames = 0x4;
	inline constexpr std::uint32_t mc_FileChange_Attributes = 0x8;
	inline constexpr std::uint32_t mc_FileChange_Size = 0x10;
	inline constexpr std::uint32_t mc_FileChange_LastWrite = 0x20;
	inline constexpr std::uint32_t mc_FileChange_Security = 0x40;
	inline constexpr std::uint32_t mc_FileChange_All = 0x7F;

	// Notification kinds.
	inline constexpr std::int32_t mc_FileChange_Lost = 1; // changes were lost: rescan everything (empty path)
	inline constexpr std::int32_t mc_FileChange_Added = 2;
	inline constexpr std::int32_t mc_FileChange_Removed = 3;
	inline constexpr std::int32_t mc_FileChange_Modified = 4;
	inline constexpr std::int32_t mc_FileChange_RenamedOld = 5;
	inline constexpr std::int32_t mc_FileChange_RenamedNew = 6;

	// One queued notification (tracked heap).
	struct CSystemWindowsMSVC::CFileChangeEntry
	{
		std::int32_t m_Kind = 0;
		NStr::CStr m_Path;
		NContainer::TCLinkedList<>::CLink m_Link;
	};

	// One watch slot of a watcher thread.
	struct CSystemWindowsMSVC::CFileChangeWatch
	{
		CFileChangeWatch() = default;
		// Destroys every notification still queued.
		~CFileChangeWatch();
		CFileChangeWatch(CFileChangeWatch const &) = delete;
		CFileChangeWatch &operator=(CFileChangeWatch const &) = delete;

		// Destroys every queued notification (the caller holds the notification lock or owns the watch alone).
		void f_DestroyNotifications() noexcept;

		NContainer::TCLinkedList<>::CLink m_SlotLink;    // in the thread's free or active list
		NContainer::TCLinkedList<>::CLink m_RequestLink; // in the thread's start or cancel requests, or none
		HANDLE m_hDirectory = INVALID_HANDLE_VALUE;
		CFileChangeThread *m_pThread = nullptr;
		std::uint32_t m_bPending = 0; // a read is outstanding
		std::uint32_t m_bClosing = 0;
		std::uint32_t m_Flags = 0;
		NContainer::TCLinkedList<CFileChangeEntry, &CFileChangeEntry::m_Link> m_Notifications;
		NThread::TMutual m_NotificationLock;
		NContainer::TCVector<std::uint8_t> m_Buffer;
		OVERLAPPED m_Overlapped = {}; // its event member carries the watch's address
		NThread::CEventAutoResetAggregate *m_pSignal = nullptr;
	};

	// A watcher thread with its 63 slots (tracked heap).
	class CSystemWindowsMSVC::CFileChangeThread : public NThread::CThread
	{
	public:
		static constexpr mint mc_Slots = 63;
		static constexpr umint mc_BufferSize = 65536;

		explicit CFileChangeThread(CFileChangeNoticationContext *_pContext);
		~CFileChangeThread() override;

		umint f_Run() override;
		NStr::CStr f_GetThreadName() override;
		char const *f_GetThreadNameStatic() override;

		// What the completion of a read does (on this thread, inside its alertable wait).
		static void CALLBACK fs_Completion(DWORD _Error, DWORD _nBytes, OVERLAPPED *_pOverlapped);

		using CSlotList = NContainer::TCLinkedList<CFileChangeWatch, &CFileChangeWatch::m_SlotLink>;
		using CRequestList = NContainer::TCLinkedList<CFileChangeWatch, &CFileChangeWatch::m_RequestLink>;

		CFileChangeNoticationContext *m_pContext;
		CFileChangeWatch m_Slots[mc_Slots];
		CSlotList m_FreeWatches;
		CSlotList m_ActiveWatches;
		NThread::TMutual m_Lock; // the request lists, the pending and closing flags and the reads
		CRequestList m_StartRequests;
		CRequestList m_CancelRequests;
		NContainer::TCLinkedList<>::CLink m_ThreadLink; // in the context's open or full list
		NThread::CEventAutoResetAggregate m_WakeEvent;

	private:
		// With m_Lock held.
		void fp_StartRead(CFileChangeWatch &_Watch);
	};

	// The process's watches.
	class CSystemWindowsMSVC::CFileChangeNoticationContext
	{
	public:
		CFileChangeNoticationContext() = default;
		// Stops and destroys every watcher thread.
		~CFileChangeNoticationContext();
		CFileChangeNoticationContext(CFileChangeNoticationContext const &) = delete;
		CFileChangeNoticationContext &operator=(CFileChangeNoticationContext const &) = delete;

		// Opens a watch on a directory (framework path) with the watch flags; _pSignal (may be null) is signalled
		// after every completed read. Throws CExceptionFile when the directory cannot be opened or is a file.
		CFileChangeWatch *f_Open(NStr::CStr const &_Path, std::uint32_t _Flags, NThread::CEventAutoResetAggregate *_pSignal);
		// Closes the watch (the pointer is invalid afterwards); an outstanding read is cancelled first.
		void f_Close(CFileChangeWatch *_pWatch);
		// Takes the oldest notification; false when none is queued.
		bool f_GetNotification(CFileChangeWatch *_pWatch, NStr::CStr &o_Path, std::int32_t &o_Kind);

		// The number of watcher threads (diagnostics and tests).
		mint f_GetThreadCount();

	private:
		using CThreadList = NContainer::TCLinkedList<CFileChangeThread, &CFileChangeThread::m_ThreadLink>;

		CThreadList mp_OpenThreads;
		CThreadList mp_FullThreads;
		NThread::TMutual mp_Lock;
	};

	// The process's context, built on first use and released at shut-down.
	CSystemWindowsMSVC::CFileChangeNoticationContext &fg_GetFileChangeContextStatic();
	// Destroys the context when it was built (the module shutdown); a later use builds a new one.
	void fg_ReleaseFileChangeContextStatic() noexcept;
}
