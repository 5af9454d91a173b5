// The manager, its check-outs and the opening of a database.
#include "projects/kexora/server/source/DatabaseStore.h"

#include "projects/kexora/server/source/DatabaseCheckoutFS.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/file/source/platform/CreateDirectory.h"
#include "dravinkel/string/source/Format.h"

#include <cstring>
#include <utility>

using namespace NDvk;

namespace
{
	// The function name given to every exception that the check-out code below throws.
	constexpr char const gc_CheckoutFunction[] = "CKXS_Database_VirtualFSManager::CInternal::f_Checkout";

	// The share-read open of a container that is written back; a read-only one is shared with everybody. The
	// container's stream caches blocks itself.
	constexpr std::uint32_t gc_ContainerOpenReadWrite =
		NFile::EFileOpen_Read | NFile::EFileOpen_Write | NFile::EFileOpen_DontTruncate | NFile::EFileOpen_ShareRead | NFile::EFileOpen_NoCache;
	constexpr std::uint32_t gc_ContainerOpenReadOnly = NFile::EFileOpen_Read | NFile::EFileOpen_ShareAll | NFile::EFileOpen_NoCache;

	// The previous check-out's byte-wise prefix rule: an empty previous path admits every path.
	bool fg_IsPathPrefix(NStr::CStr const &_Previous, NStr::CStr const &_Path)
	{
		// Bytes, not components, are compared: previous "a" admits "a", "a/x" and also "ab", since
		// length 1 ≤ 2 and the first byte matches.
		mint Length = _Previous.f_GetLen();
		return Length <= _Path.f_GetLen() && std::memcmp(_Previous.f_GetStr(), _Path.f_GetStr(), umint(Length)) == 0;
	}

	// The path's components as NUL-terminated texts in one buffer: a text before each "/" and the rest after the last
	// one; a trailing "/" adds nothing, and "" gives none.
	class CPathComponents
	{
	public:
		// "a/b" becomes "a\0b\0" in the buffer; "a//b" yields "a", "" and "b", and "/" yields one
		// empty component.
		explicit CPathComponents(NStr::CStr const &_Path)
		{
			mint Length = _Path.f_GetLen();
			if (Length == 0)
				return;
			// A path of 256 bytes or more needs its terminator on the heap; 255 bytes still fit
			// mp_Local.
			if (Length + 1 > mint(sizeof(mp_Local)))
			{
				mp_Heap.f_SetLen(Length + 1);
				mp_pText = mp_Heap.f_GetArray();
			}
			// The terminator is copied too, so the last component ends in a NUL without a separate
			// write.
			std::memcpy(mp_pText, _Path.f_GetStr(), umint(Length) + 1);
			mp_pEnd = mp_pText + Length;
			// The trailing "/" becomes the final NUL and the end moves back, so it adds no empty
			// component.
			if (mp_pEnd[-1] == '/')
				*--mp_pEnd = 0;
			for (char *pChar = mp_pText; pChar < mp_pEnd; ++pChar)
			{
				if (*pChar == '/')
					*pChar = 0;
			}
			mp_pNext = mp_pText;
			mp_bAny = true;
		}

		// The next component, or null after the last.
		char const *f_Next()
		{
			// After the last component mp_pNext is one past mp_pEnd: for "a/b", end is text+3 and
			// after "b" next is text+4.
			if (!mp_bAny || mp_pNext > mp_pEnd)
				return nullptr;
			char const *pComponent = mp_pNext;
			// Each step skips the component and its NUL, landing on the next component's first
			// byte.
			mp_pNext += std::strlen(pComponent) + 1;
			return pComponent;
		}

	private:
		// Inline storage; mp_pText points here or into mp_Heap, and mp_pEnd and mp_pNext point
		// into whichever was chosen.
		char mp_Local[256];
		char *mp_pText = mp_Local;
		char *mp_pEnd = mp_Local;
		char *mp_pNext = mp_Local;
		// False for the empty path, whose pointers all sit at mp_Local with pNext == pEnd; without
		// it f_Next would return the uninitialised buffer.
		bool mp_bAny = false;
		NContainer::TCVector<char> mp_Heap;
	};
}

// Manager

CKXS_Database_VirtualFSManager::CKXS_Database_VirtualFSManager()
{
	mp_pInternal = NPtr::fg_MakeUnique<CInternal>();
}

CKXS_Database_VirtualFSManager::~CKXS_Database_VirtualFSManager() = default;

CKXS_Database_VirtualFSManager_Checkout CKXS_Database_VirtualFSManager::f_Checkout(NStr::CStr const &_Path, std::uint32_t _Flags)
{
	return mp_pInternal->f_Checkout(_Path, _Flags);
}

// Disk file stream

CKXS_Database_VirtualFSManager_FileStream::~CKXS_Database_VirtualFSManager_FileStream()
{
	// A manager destroyed first has nulled m_pInternal, so the stream leaves without touching it.
	if (m_pInternal)
		m_pInternal->f_UnregisterStream(*this);
}

// Check-out

CKXS_Database_VirtualFSManager_Checkout::CKXS_Database_VirtualFSManager_Checkout(
	CKXS_Database_VirtualFSManager::CInternal *_pInternal, NStr::CStr const &_Path, std::uint32_t _Flags)
	: mp_pInternal(_pInternal), mp_Path(_Path), mp_Flags(_Flags)
{
}

void CKXS_Database_VirtualFSManager_Checkout::fp_MoveFrom(CKXS_Database_VirtualFSManager_Checkout &_Other) noexcept
{
	mp_pInternal = _Other.mp_pInternal;
	mp_Path = std::move(_Other.mp_Path);
	mp_DiskRoot = std::move(_Other.mp_DiskRoot);
	mp_Flags = _Other.mp_Flags;
	mp_CountedAncestors = std::move(_Other.mp_CountedAncestors);
	// Nulled in the source so its destructor does not lower the reader count a second time.
	mp_pReadTarget = std::exchange(_Other.mp_pReadTarget, nullptr);
	mp_pInterface = std::move(_Other.mp_pInterface);
	mp_ExclusiveHolds = std::move(_Other.mp_ExclusiveHolds);
	mp_SharedHolds = std::move(_Other.mp_SharedHolds);
	mp_pList = std::move(_Other.mp_pList);
	// Relinking happens under the list lock because another thread may be reading or unlinking in
	// the same list.
	if (mp_pList)
	{
		// The new object takes the old one's place in the list.
		NThread::TCScopeLock<> Lock(mp_pList->m_Lock);
		// Inserting after the source and then unlinking it keeps the oldest-first order that
		// fsp_ReadPrevious reads the last entry from.
		CKXS_Database_VirtualFSManager_ThreadCheckouts::CList::f_InsertAfter(_Other, *this);
		CKXS_Database_VirtualFSManager_ThreadCheckouts::CList::f_Unlink(_Other);
	}
}

CKXS_Database_VirtualFSManager_Checkout::CKXS_Database_VirtualFSManager_Checkout(CKXS_Database_VirtualFSManager_Checkout &&_Other) noexcept
{
	fp_MoveFrom(_Other);
}

CKXS_Database_VirtualFSManager_Checkout &CKXS_Database_VirtualFSManager_Checkout::operator=(CKXS_Database_VirtualFSManager_Checkout &&_Other) noexcept
{
	// Without this check the source would be destroyed before being moved from.
	if (this != &_Other)
	{
		// Destroying first releases this check-out's own locks and unlinks it before it takes over
		// the other's.
		this->~CKXS_Database_VirtualFSManager_Checkout();
		new (this) CKXS_Database_VirtualFSManager_Checkout(std::move(_Other));
	}
	return *this;
}

CKXS_Database_VirtualFSManager_Checkout::~CKXS_Database_VirtualFSManager_Checkout()
{
	fp_ReleaseLocks();
	mp_pInterface = nullptr;
	mp_Path.f_Clear();
	mp_DiskRoot.f_Clear();
	// An empty check-out from a failed try, or a moved-from one, has no list and nothing to
	// unlink.
	if (mp_pList)
	{
		{
			NThread::TCScopeLock<> Lock(mp_pList->m_Lock);
			CKXS_Database_VirtualFSManager_ThreadCheckouts::CList::f_Unlink(*this);
		}
		mp_pList = nullptr;
	}
}

// Also run by fp_LockExclusive on a failed try, so it nulls and clears everything and the later
// destructor call finds nothing left.
void CKXS_Database_VirtualFSManager_Checkout::fp_ReleaseLocks() noexcept
{
	if (mp_pReadTarget)
	{
		mp_pReadTarget->f_RemoveReader();
		mp_pReadTarget = nullptr;
	}
	// Pending counts drop before the locks, so readers woken here then block on the main locks
	// until the holds below are released.
	for (auto *pNode : mp_CountedAncestors)
		pNode->f_RemovePendingWriter();
	mp_CountedAncestors.f_Clear();
	// Cleared last to first.
	mp_SharedHolds.f_Clear();
	mp_ExclusiveHolds.f_Clear();
}

// Internal

CKXS_Database_VirtualFSManager::CInternal::CInternal() = default;

CKXS_Database_VirtualFSManager::CInternal::~CInternal()
{
	{
		NThread::TCScopeLock<> Lock(mp_StreamRegistryLock);
		// Each stream still registered is unlinked and detached under the registry lock, so its
		// later destruction skips f_UnregisterStream.
		while (auto *pStream = mp_StreamRegistry.f_GetFirst())
		{
			decltype(mp_StreamRegistry)::f_Unlink(*pStream);
			pStream->m_pInternal = nullptr;
		}
	}
	// The thread lists go with the slot; then, in member order, the strings, the lock tree, the container engine
	// (which writes back what it caches unless read-only) and the file.
	mp_ThreadCheckouts.f_Free();
	// The engine is detached before the container stream it lies on is destroyed.
	mp_VirtualFS.f_Close();
	mp_pContainerStream = nullptr;
}

void CKXS_Database_VirtualFSManager::CInternal::fp_OnOpenContainerFailed(NStr::CStr const &)
{
}

void CKXS_Database_VirtualFSManager::CInternal::fp_OnCheckout()
{
}

void CKXS_Database_VirtualFSManager::CInternal::fp_OnContainerOpened()
{
}

void CKXS_Database_VirtualFSManager::CInternal::fp_OnChangeDatabase()
{
}

void CKXS_Database_VirtualFSManager::CInternal::f_RegisterStream(CKXS_Database_VirtualFSManager_FileStream &_Stream)
{
	NThread::TCScopeLock<> Lock(mp_StreamRegistryLock);
	mp_StreamRegistry.f_InsertLast(_Stream);
}

void CKXS_Database_VirtualFSManager::CInternal::f_UnregisterStream(CKXS_Database_VirtualFSManager_FileStream &_Stream) noexcept
{
	NThread::TCScopeLock<> Lock(mp_StreamRegistryLock);
	// Unlinking only a linked stream makes an unregister of a detached stream do nothing.
	if (_Stream.m_RegistryLink.f_IsLinked())
		decltype(mp_StreamRegistry)::f_Unlink(_Stream);
}

CKXS_Database_VirtualFSManager::CInternal::CThreadList const &CKXS_Database_VirtualFSManager::CInternal::fp_GetThreadList()
{
	// The slot is per thread and filled on the thread's first check-out; check-outs share the
	// list, so it outlives the slot if they do.
	CThreadList &pList = mp_ThreadCheckouts.f_Get();
	if (!pList)
		pList = NPtr::fg_MakeShared<CKXS_Database_VirtualFSManager_ThreadCheckouts>();
	return pList;
}

CKXS_Database_VirtualFSManager::CInternal::CPrevious CKXS_Database_VirtualFSManager::CInternal::fsp_ReadPrevious(
	CKXS_Database_VirtualFSManager_ThreadCheckouts &_List)
{
	CPrevious Previous;
	NThread::TCScopeLock<> Lock(_List.m_Lock);
	// f_Checkout inserts last, so the last entry is the thread's most recent live check-out.
	auto *pLast = _List.m_List.f_GetLast();
	if (!pLast)
		return Previous;
	Previous.m_bAny = true;
	Previous.m_Flags = pLast->mp_Flags;
	Previous.m_Path = pLast->mp_Path;
	// Write access is taken from all live check-outs, not only the last: after a write "a" and a
	// read "a/b", a write "a/b/c" is still admitted in directory mode.
	for (auto *pLive = _List.m_List.f_GetFirst(); pLive; pLive = _List.m_List.f_GetNext(*pLive))
	{
		if (pLive->mp_Flags & ECheckoutFlag_Write)
			Previous.m_bAnyWrite = true;
	}
	return Previous;
}

CKXS_Database_VirtualFSManager_Checkout CKXS_Database_VirtualFSManager::CInternal::f_Checkout(NStr::CStr const &_Path, std::uint32_t _Flags)
{
	// Held shared for the whole check-out, including any blocking lock waits below.
	NThread::TCMovableScopeLockRead<> ManagerLock(mp_ManagerLock);
	CThreadList const &pList = fp_GetThreadList();
	// Read before the new check-out exists, so it never sees itself as previous.
	CPrevious const Previous = fsp_ReadPrevious(*pList);

	CKXS_Database_VirtualFSManager_Checkout Checkout(this, _Path, _Flags);
	if (_Flags & ECheckoutFlag_ChangeDatabase)
		fp_BeginChangeDatabase(Checkout, Previous);
	else if (!fp_BeginOrdinary(Checkout, Previous))
		return Checkout;

	{
		// Linking only after the locks and interface are in place keeps a throwing or failed
		// check-out out of the list; its destructor releases what it took.
		NThread::TCScopeLock<> Lock(pList->m_Lock);
		pList->m_List.f_InsertLast(Checkout);
		Checkout.mp_pList = pList;
	}
	return Checkout;
}

void CKXS_Database_VirtualFSManager::CInternal::fp_BeginChangeDatabase(CKXS_Database_VirtualFSManager_Checkout &_Checkout, CPrevious const &_Previous)
{
	// A nested change-database check-out takes no locks and gets no interface.
	if (_Previous.m_bAny)
	{
		if (!(_Previous.m_Flags & ECheckoutFlag_ChangeDatabase))
			DvkThrowFunction(NException::CException, gc_CheckoutFunction, "Previous checkout did not change database");
		return;
	}
	// The outermost one must cover the whole database, the only node it locks.
	if (!_Checkout.mp_Path.f_IsEmpty())
		DvkThrowFunction(NException::CException, gc_CheckoutFunction, "Cannot check out sub path when changing database");
	fp_OnChangeDatabase();
	// Always blocking: opening a database cannot be tried.
	_Checkout.mp_ExclusiveHolds.f_Insert(NThread::TCMovableScopeLock<>(mp_LockTreeRoot.m_MainLock));
}

bool CKXS_Database_VirtualFSManager::CInternal::fp_BeginOrdinary(CKXS_Database_VirtualFSManager_Checkout &_Checkout, CPrevious const &_Previous)
{
	if (_Previous.m_bAny)
	{
		// A nested check-out takes no locks, so it must lie inside the previous path.
		if (!fg_IsPathPrefix(_Previous.m_Path, _Checkout.mp_Path))
		{
			DvkThrowFunction(NException::CException, gc_CheckoutFunction,
				NStr::fg_Format("Checkout paths does not match: '{}' != '{}'", _Checkout.mp_Path, _Previous.m_Path));
		}
		// Only directory mode checks write access of a nested check-out.
		if (f_GetMode() == mc_Mode_Directory && (_Checkout.mp_Flags & ECheckoutFlag_Write) && !_Previous.m_bAnyWrite)
			DvkThrowFunction(NException::CException, gc_CheckoutFunction, "Old checkout did not have write access");
	}
	else
	{
		if (!(_Checkout.mp_Flags & ECheckoutFlag_NoCheckoutHook))
			fp_OnCheckout();
		// A container database locks only the root exclusively, whatever the path and flags.
		bool const bLocked = f_GetMode() == mc_Mode_Container ? fp_LockExclusive(_Checkout, mp_LockTreeRoot) : fp_LockDirectory(_Checkout);
		if (!bLocked)
			return false;
	}
	// Nested check-outs get an interface of their own too.
	fp_AttachInterface(_Checkout);
	return true;
}

bool CKXS_Database_VirtualFSManager::CInternal::fp_LockExclusive(
	CKXS_Database_VirtualFSManager_Checkout &_Checkout, CKXS_Database_VirtualFSManager_LockTreeNode &_Node)
{
	if (!(_Checkout.mp_Flags & ECheckoutFlag_Try))
	{
		_Checkout.mp_ExclusiveHolds.f_Insert(NThread::TCMovableScopeLock<>(_Node.m_MainLock));
		return true;
	}
	NThread::TCMovableScopeLock<> Lock(_Node.m_MainLock, NThread::mc_TryLock);
	if (!Lock)
	{
		// The release covers everything gathered so far, including ancestors fp_LockDirectory
		// counted or locked, so the empty check-out holds nothing.
		_Checkout.fp_ReleaseLocks();
		return false;
	}
	_Checkout.mp_ExclusiveHolds.f_Insert(std::move(Lock));
	return true;
}

bool CKXS_Database_VirtualFSManager::CInternal::fp_LockDirectory(CKXS_Database_VirtualFSManager_Checkout &_Checkout)
{
	using CNode = CKXS_Database_VirtualFSManager_LockTreeNode;

	// The walk: every node from the root to the target.
	CNode *Nodes[32];
	NContainer::TCVector<CNode *> MoreNodes;
	mint nNodes = 0;
	auto fAdd = [&](CNode *_pNode) {
		if (nNodes < 32)
			Nodes[nNodes] = _pNode;
		else
			MoreNodes.f_Insert(_pNode);
		++nNodes;
	};
	auto fNode = [&](mint _Index) { return _Index < 32 ? Nodes[_Index] : MoreNodes[_Index - 32]; };

	CNode *pNode = &mp_LockTreeRoot;
	fAdd(pNode);
	CPathComponents Components(_Checkout.mp_Path);
	while (char const *pName = Components.f_Next())
	{
		// f_GetChild creates missing nodes, so the tree gains a node for each new component.
		pNode = &pNode->f_GetChild(pName);
		fAdd(pNode);
	}
	CNode *pTarget = pNode;

	if (!(_Checkout.mp_Flags & ECheckoutFlag_Write))
	{
		// Set before waiting, so the count this reader adds is lowered on release.
		_Checkout.mp_pReadTarget = pTarget;
		// Waiting comes before the shared locks; a writer arriving later sees this reader's count
		// and locks the node exclusively, blocking on these shared holds.
		pTarget->f_AddReaderAndWaitForWriters();
		for (mint i = 0; i < nNodes; ++i)
			_Checkout.mp_SharedHolds.f_Insert(NThread::TCMovableScopeLockRead<>(fNode(i)->m_MainLock));
		return true;
	}

	// Every node but the target, the last index.
	for (mint i = 0; i + 1 < nNodes; ++i)
	{
		CNode *pAncestor = fNode(i);
		bool bReaders = pAncestor->f_AddPendingWriter();
		// Recorded before locking, so a failed try lowers this count through fp_ReleaseLocks.
		_Checkout.mp_CountedAncestors.f_Insert(pAncestor);
		// With no reader on the ancestor a shared hold lets writers of siblings, "a/b" and "a/c",
		// run at once; with one, exclusive waits for that reader.
		if (!bReaders)
			_Checkout.mp_SharedHolds.f_Insert(NThread::TCMovableScopeLockRead<>(pAncestor->m_MainLock));
		else if (!fp_LockExclusive(_Checkout, *pAncestor))
			return false;
	}
	// Exclusive on the target also waits for writers deeper below, which hold it shared.
	return fp_LockExclusive(_Checkout, *pTarget);
}

void CKXS_Database_VirtualFSManager::CInternal::fp_SetInterface(
	CKXS_Database_VirtualFSManager_Checkout &_Checkout, NPtr::TCUniquePointer<NFile::ICFileSystemInterface> &&_pInterface)
{
	_Checkout.mp_pInterface = std::move(_pInterface);
	// The check-out keeps its own copy of the root it was attached with.
	_Checkout.mp_DiskRoot = mp_DiskRoot;
}

void CKXS_Database_VirtualFSManager::CInternal::fp_AttachInterface(CKXS_Database_VirtualFSManager_Checkout &_Checkout)
{
	// An empty disk root means no database is open: none was opened yet, or fp_Close cleared it.
	if (mp_DiskRoot.f_IsEmpty())
	{
		if (!(_Checkout.mp_Flags & ECheckoutFlag_AllowClosed))
			DvkThrowFunction(NException::CException, gc_CheckoutFunction, "Trying to checkout FS when it is not currently open");
		// An AllowClosed check-out is still linked and valid, only without an interface.
		return;
	}
	if (f_GetMode() == mc_Mode_Container)
	{
		fp_SetInterface(_Checkout,
			NPtr::fg_MakeUnique<CKXS_Database_VirtualFSManager_CheckoutFSInterfaceMixed>(_Checkout.mp_Path, mp_DiskRoot, mp_VirtualFS, _Checkout.mp_Flags, this));
	}
	else
	{
		fp_SetInterface(_Checkout,
			NPtr::fg_MakeUnique<CKXS_Database_VirtualFSManager_CheckoutFSInterfaceDisk>(_Checkout.mp_Path, mp_DiskRoot, _Checkout.mp_Flags, this));
	}
}

bool CKXS_Database_VirtualFSManager::CInternal::f_OpenDirectory(NStr::CStr const &_Path, CKXS_Database_VirtualFSManager_Checkout &_Checkout)
{
	mp_Mode.store(mc_Mode_Directory, std::memory_order_relaxed);
	mp_bReadOnly = false;
	mp_DiskRoot = _Path;
	// The directory is created when missing; failures are thrown, so the method answers true
	// whenever it returns.
	NSys::NFile::fg_CreateDirectoryHelper(_Path);
	fp_SetInterface(_Checkout,
		NPtr::fg_MakeUnique<CKXS_Database_VirtualFSManager_CheckoutFSInterfaceDisk>(_Checkout.mp_Path, mp_DiskRoot, _Checkout.mp_Flags, this));
	return true;
}

bool CKXS_Database_VirtualFSManager::CInternal::f_OpenContainer(
	NStr::CStr const &_Path, CKXS_Database_VirtualFSManager_Checkout &_Checkout, EOpenContainer _Open)
{
	try
	{
		bool bReadOnly = _Open == EOpenContainer_ReadOnly;
		mp_Mode.store(mc_Mode_Container, std::memory_order_relaxed);
		mp_bReadOnly = bReadOnly;
		mp_ContainerPath = _Path;
		mp_DiskRoot = _Path;
		// No separator is added: "/d/base" gives "/d/baseConvert".
		mp_DiskRoot += "Convert";
		// A read-only open leaves everything beside the container as it is; a missing companion directory reads as
		// an empty one.
		if (!bReadOnly)
			NSys::NFile::fg_CreateDirectoryHelper(mp_DiskRoot);
		mp_ContainerFile.f_Open(_Path, bReadOnly ? gc_ContainerOpenReadOnly : gc_ContainerOpenReadWrite);
		mp_pContainerStream = NPtr::fg_MakeUnique<CKXS_ContainerFileStream>(mp_ContainerFile);
		mp_pContainerStream->m_bReadOnly = bReadOnly;
		mp_VirtualFS.f_SetContainerName(_Path);
		mp_VirtualFS.f_Open(*mp_pContainerStream);
		mp_VirtualFS.f_SetLargeCaches();
		fp_SetInterface(_Checkout,
			NPtr::fg_MakeUnique<CKXS_Database_VirtualFSManager_CheckoutFSInterfaceMixed>(_Checkout.mp_Path, mp_DiskRoot, mp_VirtualFS, _Checkout.mp_Flags, this));
		fp_OnContainerOpened();
		return true;
	}
	catch (NException::CException const &_Exception)
	{
		fp_OnOpenContainerFailed(_Exception.f_GetErrorStr());
		// Closing undoes whatever got opened and clears the disk root, so later check-outs find
		// the database closed.
		fp_Close(_Checkout);
		return false;
	}
}

void CKXS_Database_VirtualFSManager::CInternal::fp_Close(CKXS_Database_VirtualFSManager_Checkout &_Checkout)
{
	// The engine has a stream only if f_Open got that far.
	if (mp_VirtualFS.f_GetStream())
		mp_VirtualFS.f_Close();
	mp_pContainerStream = nullptr;
	mp_ContainerFile.f_Close(false);
	_Checkout.mp_pInterface = nullptr;
	// With the root cleared, fp_AttachInterface refuses later check-outs that lack AllowClosed.
	mp_DiskRoot.f_Clear();
}
