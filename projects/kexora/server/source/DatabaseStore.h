#pragma once
// CKXS_Database_VirtualFSManager: file-system access to one database, either a virtual-file-system container file
// (with a companion directory on disk, the container path followed by "Convert") or a plain directory.
//
// All access goes through check-outs. A check-out names a sub path ("" is the whole database), reads or writes,
// holds the locks that keep it apart from other check-outs and carries a file-system interface restricted to its
// part. A thread's check-outs nest: while one lives, the next one the thread makes must lie inside it and takes no
// locks of its own.
//
// Locks of a directory database live in a tree with one node per path component ever checked out. A read check-out
// of a node first waits until no write check-out below it is in progress, then holds every main lock from the root
// down to the node shared. A write check-out counts itself as pending on every ancestor and holds the ancestors'
// main locks shared, or exclusively where a reader of that ancestor is counted, and its target's exclusively.
// Writers of disjoint sub paths thus run at once; readers exclude every writer at, above or below them. A container
// database admits one outermost check-out at a time (the container engine is single-threaded).
#include "projects/kexora/server/source/ContainerFileStream.h"

#include "dravinkel/container/source/LinkedList.h"
#include "dravinkel/container/source/Map.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/file/source/BinaryStreamFile.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileSystemInterface.h"
#include "dravinkel/file/source/VirtualFS.h"
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/thread/source/EventAggregate.h"
#include "dravinkel/thread/source/Mutual.h"
#include "dravinkel/thread/source/ThreadLocal.h"

#include <atomic>
#include <cstdint>

class CKXS_Database_VirtualFSManager_Checkout;
struct CKXS_Database_VirtualFSManager_ThreadCheckouts;

// One node of the lock tree: one path component ever checked out. Nodes live as long as their manager.
class CKXS_Database_VirtualFSManager_LockTreeNode
{
public:
	CKXS_Database_VirtualFSManager_LockTreeNode() = default;
	CKXS_Database_VirtualFSManager_LockTreeNode(CKXS_Database_VirtualFSManager_LockTreeNode const &) = delete;
	CKXS_Database_VirtualFSManager_LockTreeNode &operator=(CKXS_Database_VirtualFSManager_LockTreeNode const &) = delete;

	// The child named _pName (bytes compared unsigned, so case matters), created when missing.
	CKXS_Database_VirtualFSManager_LockTreeNode &f_GetChild(char const *_pName);

	// A reader counts itself, then waits until no writer below this node is pending.
	void f_AddReaderAndWaitForWriters();
	void f_RemoveReader() noexcept;
	// A writer below this node counts itself; true when a reader of this node was counted.
	bool f_AddPendingWriter() noexcept;
	void f_RemovePendingWriter() noexcept;

	// True when nothing is counted on this node or below it and no main lock is held (tests and diagnostics; call
	// only while no check-out is being made).
	bool f_IsIdle();
	// Readers waiting for the writers below this node to end (tests and diagnostics).
	std::int64_t f_GetWaitingReaders();

	NDvk::NThread::TMutualManyRead m_MainLock;
	NDvk::NThread::TMutualManyRead m_ChildrenLock;
	NDvk::NThread::TMutual m_CounterLock;
	std::int64_t m_nReaders = 0;
	std::int64_t m_nPendingWriters = 0;
	// Signalled while no writer is pending. The kernel event is only touched while a reader waits on it: a writer
	// that starts or ends with nobody waiting stays in user mode.
	NDvk::NThread::CEventAggregate m_WritersDone;
	NDvk::NContainer::TCMap<NDvk::NStr::CStr, NDvk::NPtr::TCUniquePointer<CKXS_Database_VirtualFSManager_LockTreeNode>> m_Children;

private:
	std::int64_t mp_nWaitingReaders = 0;
	bool mp_bWritersDoneSignalled = false;
};

class CKXS_Database_VirtualFSManager
{
public:
	enum ECheckoutFlag : std::uint32_t
	{
		// May change files; without it the interface refuses every changing operation.
		ECheckoutFlag_Write = 0x1,
		// The check-out hook is not called.
		ECheckoutFlag_NoCheckoutHook = 0x2,
		// Paths given to the interface are relative to the database root, not to the checked-out sub path.
		ECheckoutFlag_RootRelative = 0x4,
		// Exclusive check-out of the whole database, used to open one.
		ECheckoutFlag_ChangeDatabase = 0x8,
		// Exclusive locks are only tried; when one is not free the check-out comes back empty.
		ECheckoutFlag_Try = 0x10,
		// May be made while no database is open; it then has no interface.
		ECheckoutFlag_AllowClosed = 0x20,
		// Container databases: reads go to the container, writes to the disk root.
		ECheckoutFlag_SplitReadWrite = 0x40,
	};

	// How a container database is opened. A read-only container is never written, flushed or given a "Convert"
	// directory: every changing operation on such a database is refused.
	enum EOpenContainer : std::uint32_t
	{
		EOpenContainer_ReadOnly = 0,
		EOpenContainer_ReadWrite = 1,
	};

	class CInternal;

	CKXS_Database_VirtualFSManager();
	// Closes the database. Every check-out must be gone.
	~CKXS_Database_VirtualFSManager();
	CKXS_Database_VirtualFSManager(CKXS_Database_VirtualFSManager const &) = delete;
	CKXS_Database_VirtualFSManager &operator=(CKXS_Database_VirtualFSManager const &) = delete;

	// CInternal::f_Checkout.
	CKXS_Database_VirtualFSManager_Checkout f_Checkout(NDvk::NStr::CStr const &_Path, std::uint32_t _Flags);

	CInternal &f_GetInternal() const
	{
		return *mp_pInternal;
	}

private:
	NDvk::NPtr::TCUniquePointer<CInternal> mp_pInternal;
};

// A check-out: movable, not copyable. Destroying it releases its counts, its locks (the last taken first) and its
// interface, and takes it out of its thread's list; it may be destroyed on another thread than the one that made
// it, but before its manager.
class CKXS_Database_VirtualFSManager_Checkout
{
public:
	CKXS_Database_VirtualFSManager_Checkout(CKXS_Database_VirtualFSManager_Checkout &&_Other) noexcept;
	CKXS_Database_VirtualFSManager_Checkout &operator=(CKXS_Database_VirtualFSManager_Checkout &&_Other) noexcept;
	CKXS_Database_VirtualFSManager_Checkout(CKXS_Database_VirtualFSManager_Checkout const &) = delete;
	CKXS_Database_VirtualFSManager_Checkout &operator=(CKXS_Database_VirtualFSManager_Checkout const &) = delete;
	~CKXS_Database_VirtualFSManager_Checkout();

	CKXS_Database_VirtualFSManager::CInternal *f_GetInternal() const
	{
		return mp_pInternal;
	}
	// Null for a change-database check-out before an open, for one made while the database is closed and for the
	// empty check-out of a failed try.
	NDvk::NFile::ICFileSystemInterface *f_GetInterface() const
	{
		return mp_pInterface.f_Get();
	}
	NDvk::NStr::CStr const &f_GetPath() const
	{
		return mp_Path;
	}
	std::uint32_t f_GetFlags() const
	{
		return mp_Flags;
	}
	// False only for the empty check-out of a failed try (and a moved-from one): it holds nothing and is in no list.
	bool f_IsValid() const
	{
		return mp_pList.f_Get() != nullptr;
	}

private:
	friend class CKXS_Database_VirtualFSManager::CInternal;
	friend struct CKXS_Database_VirtualFSManager_ThreadCheckouts;

	CKXS_Database_VirtualFSManager_Checkout(CKXS_Database_VirtualFSManager::CInternal *_pInternal, NDvk::NStr::CStr const &_Path, std::uint32_t _Flags);
	// Lowers the counts and releases the locks (shared, then exclusive, the last taken first).
	void fp_ReleaseLocks() noexcept;
	void fp_MoveFrom(CKXS_Database_VirtualFSManager_Checkout &_Other) noexcept;

	NDvk::NContainer::TCLinkedList<>::CLink mp_Link;
	// The list of the creating thread this check-out is linked in; null while unlinked.
	NDvk::NPtr::TCSharedPointer<CKXS_Database_VirtualFSManager_ThreadCheckouts> mp_pList;
	CKXS_Database_VirtualFSManager::CInternal *mp_pInternal = nullptr;
	NDvk::NStr::CStr mp_Path;
	NDvk::NStr::CStr mp_DiskRoot;
	std::uint32_t mp_Flags = 0;
	NDvk::NContainer::TCVector<CKXS_Database_VirtualFSManager_LockTreeNode *> mp_CountedAncestors;
	CKXS_Database_VirtualFSManager_LockTreeNode *mp_pReadTarget = nullptr;
	NDvk::NPtr::TCUniquePointer<NDvk::NFile::ICFileSystemInterface> mp_pInterface;
	NDvk::NContainer::TCVector<NDvk::NThread::TCMovableScopeLock<NDvk::NThread::TMutualManyRead>> mp_ExclusiveHolds;
	NDvk::NContainer::TCVector<NDvk::NThread::TCMovableScopeLockRead<NDvk::NThread::TMutualManyRead>> mp_SharedHolds;
};

// The live check-outs of one thread with one manager, oldest first. Shared by the thread and its check-outs, so that
// a check-out released on another thread (or after its thread ended) still finds its list.
struct CKXS_Database_VirtualFSManager_ThreadCheckouts : public NDvk::NPtr::CSharedObject
{
	using CList = NDvk::NContainer::TCLinkedList<CKXS_Database_VirtualFSManager_Checkout, &CKXS_Database_VirtualFSManager_Checkout::mp_Link>;

	NDvk::NThread::TMutual m_Lock;
	CList m_List;
};

// The container engine with a close of its own: the manager owns the stream it lies on.
class CKXS_Database_VirtualFSManager_VirtualFS : public NDvk::NFile::CVirtualFS
{
public:
	// Closes the open files, writes back what is cached (nothing on a read-only stream) and detaches; failures are
	// swallowed.
	void f_Close()
	{
		fp_DetachStream();
	}
};

// A disk file opened through a check-out interface. It stays in its manager's registry until destroyed; a manager
// that goes first detaches it, and it then destroys without touching the manager.
class CKXS_Database_VirtualFSManager_FileStream : public NDvk::NFile::CBinaryStreamFile
{
public:
	explicit CKXS_Database_VirtualFSManager_FileStream(CKXS_Database_VirtualFSManager::CInternal *_pInternal) noexcept : m_pInternal(_pInternal)
	{
	}
	~CKXS_Database_VirtualFSManager_FileStream() override;

	NDvk::NContainer::TCLinkedList<>::CLink m_RegistryLink;
	std::int32_t m_OpenFlags = 0;
	CKXS_Database_VirtualFSManager::CInternal *m_pInternal;
};

class CKXS_Database_VirtualFSManager::CInternal
{
public:
	CInternal();
	// Detaches the streams still open, then tears down the lock tree, the container engine and the file.
	virtual ~CInternal();
	CInternal(CInternal const &) = delete;
	CInternal &operator=(CInternal const &) = delete;

	// Makes a check-out of _Path (components separated by "/") with ECheckoutFlag bits. Throws CException on a
	// check-out that breaks the nesting rules or finds no database open; a failed try returns an empty check-out.
	CKXS_Database_VirtualFSManager_Checkout f_Checkout(NDvk::NStr::CStr const &_Path, std::uint32_t _Flags);

	// Opens the directory database at _Path (created when missing) and attaches its interface to _Checkout, the
	// change-database check-out. Returns true; platform failures are thrown.
	bool f_OpenDirectory(NDvk::NStr::CStr const &_Path, CKXS_Database_VirtualFSManager_Checkout &_Checkout);
	// Opens the container database at _Path and attaches its interface to _Checkout, the change-database check-out.
	// False (after closing again) when the container cannot be opened. The default read-only open, for copies,
	// never writes the container or anything beside it; a read-write open creates the "Convert" directory beside
	// the container and writes the container back when the database closes.
	bool f_OpenContainer(NDvk::NStr::CStr const &_Path, CKXS_Database_VirtualFSManager_Checkout &_Checkout,
		EOpenContainer _Open = EOpenContainer_ReadOnly);

	// What f_GetMode answers.
	static constexpr std::uint64_t mc_Mode_Directory = 0; // also while nothing was opened yet
	static constexpr std::uint64_t mc_Mode_Container = 1;

	// mc_Mode_Directory or mc_Mode_Container.
	std::uint64_t f_GetMode() const
	{
		return mp_Mode.load(std::memory_order_relaxed);
	}
	bool f_IsReadOnly() const
	{
		return mp_bReadOnly;
	}
	NDvk::NStr::CStr const &f_GetDiskRoot() const
	{
		return mp_DiskRoot;
	}
	NDvk::NStr::CStr const &f_GetContainerPath() const
	{
		return mp_ContainerPath;
	}
	// The root of the lock tree (tests and diagnostics).
	CKXS_Database_VirtualFSManager_LockTreeNode &f_GetLockTreeRoot()
	{
		return mp_LockTreeRoot;
	}

	// The disk streams opened through the check-out interfaces register here until they are destroyed.
	void f_RegisterStream(CKXS_Database_VirtualFSManager_FileStream &_Stream);
	void f_UnregisterStream(CKXS_Database_VirtualFSManager_FileStream &_Stream) noexcept;

protected:
	// Hooks for a server that extends the store; all empty here.
	// A container failed to open, with the failure's text.
	virtual void fp_OnOpenContainerFailed(NDvk::NStr::CStr const &_Error);
	// A thread's outermost ordinary check-out begins (not with ECheckoutFlag_NoCheckoutHook).
	virtual void fp_OnCheckout();
	// A container was opened.
	virtual void fp_OnContainerOpened();
	// A thread's outermost change-database check-out begins.
	virtual void fp_OnChangeDatabase();

private:
	using CThreadList = NDvk::NPtr::TCSharedPointer<CKXS_Database_VirtualFSManager_ThreadCheckouts>;

	// What a thread's live check-outs say about the next one it makes.
	struct CPrevious
	{
		bool m_bAny = false;
		bool m_bAnyWrite = false;
		// Of the last one.
		std::uint32_t m_Flags = 0;
		NDvk::NStr::CStr m_Path;
	};
	// Read under the list's lock: a check-out moved to another thread may leave the list meanwhile.
	static CPrevious fsp_ReadPrevious(CKXS_Database_VirtualFSManager_ThreadCheckouts &_List);
	// A change-database check-out: nested only in another one, outermost only for the whole database.
	void fp_BeginChangeDatabase(CKXS_Database_VirtualFSManager_Checkout &_Checkout, CPrevious const &_Previous);
	// An ordinary check-out: checked against the one it nests in, or the outermost locks taken, then the interface
	// attached. False when a tried lock was not free.
	bool fp_BeginOrdinary(CKXS_Database_VirtualFSManager_Checkout &_Checkout, CPrevious const &_Previous);
	// Takes the node's main lock exclusively, or only tries it with ECheckoutFlag_Try; false (everything the
	// check-out holds released) when the tried lock was not free.
	bool fp_LockExclusive(CKXS_Database_VirtualFSManager_Checkout &_Checkout, CKXS_Database_VirtualFSManager_LockTreeNode &_Node);

	// Closes what an open left behind: the container engine, the file, the check-out's interface and the disk root.
	void fp_Close(CKXS_Database_VirtualFSManager_Checkout &_Checkout);
	CThreadList const &fp_GetThreadList();
	// The outermost locks of a directory database; false when a tried lock was not free (everything released).
	bool fp_LockDirectory(CKXS_Database_VirtualFSManager_Checkout &_Checkout);
	void fp_AttachInterface(CKXS_Database_VirtualFSManager_Checkout &_Checkout);
	void fp_SetInterface(CKXS_Database_VirtualFSManager_Checkout &_Checkout, NDvk::NPtr::TCUniquePointer<NDvk::NFile::ICFileSystemInterface> &&_pInterface);

	NDvk::NFile::CFile mp_ContainerFile;
	// Over the container file while a container is open.
	NDvk::NPtr::TCUniquePointer<CKXS_ContainerFileStream> mp_pContainerStream;
	CKXS_Database_VirtualFSManager_VirtualFS mp_VirtualFS;
	CKXS_Database_VirtualFSManager_LockTreeNode mp_LockTreeRoot;
	// Held shared by every f_Checkout while it runs.
	NDvk::NThread::TMutualManyRead mp_ManagerLock;
	std::atomic<std::uint64_t> mp_Mode{0};
	bool mp_bReadOnly = false;
	NDvk::NStr::CStr mp_DiskRoot;
	NDvk::NStr::CStr mp_ContainerPath;
	NDvk::NThread::TCThreadLocal<CThreadList, NDvk::NMem::CAllocator_Heap> mp_ThreadCheckouts;
	NDvk::NThread::TMutual mp_StreamRegistryLock;
	NDvk::NContainer::TCLinkedList<CKXS_Database_VirtualFSManager_FileStream, &CKXS_Database_VirtualFSManager_FileStream::m_RegistryLink> mp_StreamRegistry;
};
