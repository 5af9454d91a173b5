/*
 * Keeps a tree of class names split at "::". Each node sits in its container's child tree under
 * its short name and, when it has a base, in that base's derived list. f_Construct files a node,
 * creating pool-allocated placeholder nodes with their own copy of the name for containers and
 * bases not yet registered, and takes over a placeholder already standing at its name.
 * fp_Unregister removes a node, or leaves a placeholder in its place while others depend on it.
 * fp_ReleaseUnusedPlaceholders deletes placeholders, climbing through containers and bases, once
 * nothing refers to them.
 */
#include "dravinkel/core/source/RuntimeClass.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/memory/source/Alloc.h"

#include <cstring>

namespace NDvk
{
	namespace
	{
		// The source-file text of the registry's own failures.
		constexpr char mc_SourceFile[] = "dravinkel/core/source/dravinkel_core_runtimetype";

		[[noreturn]] void fg_Throw(char const *_pFunction, char const *_pMessage)
		{
			throw NException::CException(DvkExceptionTypeName(CException), mc_SourceFile, __LINE__, _pFunction, _pMessage);
		}

		[[noreturn]] void fg_ThrowUnregistered(char const *_pFunction)
		{
			fg_Throw(_pFunction, "Trying to create an run time object with an unregistered class");
		}

		// The last "::" in _pText, or null.
		char const *fg_FindLastScope(char const *_pText)
		{
			char const *pLast = nullptr;
			// Matches do not overlap: after a match the second colon is skipped. Example:
			// "A::B::C" gives the pointer at offset 4, so the container is "A::B" and the short
			// name is "C".
			for (char const *p = _pText; p[0]; ++p)
			{
				if (p[0] == ':' && p[1] == ':')
				{
					pLast = p;
					++p;
				}
			}
			return pLast;
		}

		// The first "::" in [_pText, _pEnd), or _pEnd.
		char const *fg_FindScope(char const *_pText, char const *_pEnd)
		{
			// The test p + 1 < _pEnd keeps both colons inside the range, so a ':' at the range's
			// last byte does not count.
			for (char const *p = _pText; p + 1 < _pEnd; ++p)
			{
				if (p[0] == ':' && p[1] == ':')
					return p;
			}
			return _pEnd;
		}
	}

	namespace NPrivate
	{
		NContainer::CAVLLink &CRunTimeChildTraits::fs_GetLink(CNode &_Node) noexcept
		{
			return _Node.m_TreeLink;
		}

		CRunTimeChildTraits::CNode &CRunTimeChildTraits::fs_GetNode(NContainer::CAVLLink &_Link) noexcept
		{
			// Steps back from the link by its offset within the node to reach the node that holds
			// it.
			mint Offset = NContainer::NPrivate::fg_MemberOffset<CRunTimeObjectInfo, NContainer::CAVLLink>(&CRunTimeObjectInfo::m_TreeLink);
			return *reinterpret_cast<CNode *>(reinterpret_cast<char *>(&_Link) - Offset);
		}

		char const *const &CRunTimeChildTraits::fs_GetKey(CNode const &_Node) noexcept
		{
			return _Node.m_pShortName;
		}

		int CRunTimeChildTraits::fs_Compare(char const *_pLeft, char const *_pRight) noexcept
		{
			// strcmp compares the bytes as unsigned values and sorts a prefix first.
			return std::strcmp(_pLeft, _pRight);
		}

		int CRunTimeChildTraits::fs_Compare(char const *_pLeft, CRunTimeNamePiece const &_Right) noexcept
		{
			// Compares only the piece's length in bytes, since the piece has no terminator. If the
			// left text ends first, its terminating 0 is lower than the piece's byte and gives -1.
			// When every byte matches, a longer left text sorts after: "Ab" against the piece "A"
			// gives 1.
			for (mint i = 0; i < _Right.m_Length; ++i)
			{
				unsigned char Left = static_cast<unsigned char>(_pLeft[i]);
				unsigned char Right = static_cast<unsigned char>(_Right.m_pText[i]);
				if (Left != Right)
					return Left < Right ? -1 : 1; // also when the left text ends first
			}
			return _pLeft[_Right.m_Length] ? 1 : 0;
		}

		void *fg_AllocRunTimeObject(mint _Size)
		{
			umint Size = umint(_Size);
			return NMem::fg_Alloc(Size);
		}

		void fg_FreeRunTimeObject(void *_pMemory) noexcept
		{
			NMem::fg_Free(_pMemory);
		}

		void fg_ThrowAlignNotImplemented()
		{
			DvkThrow(NException::CException, "Not implemented");
		}
	}

	// CRunTimeObjectInfo

	CRunTimeObjectInfo::~CRunTimeObjectInfo()
	{
		// Placeholders are deleted by the registry, and a node already out of its container's tree
		// has nothing to undo.
		if (m_bRegistered && m_TreeLink.f_IsInTree())
			fp_Unregister();
	}

	CRunTimeClassRegistry &CRunTimeObjectInfo::fp_GetRegistry() noexcept
	{
		// Follows containers up to the node that has none, the root, from which fs_FromRoot
		// reaches the registry.
		CRunTimeObjectInfo *pNode = this;
		while (pNode->m_pContainer)
			pNode = pNode->m_pContainer;
		return CRunTimeClassRegistry::fs_FromRoot(*pNode);
	}

	NStr::CStr CRunTimeObjectInfo::f_GetFullName() const
	{
		// The root gives the empty text, so a child of the root gets no leading "::"; "C" under
		// "A::B" gives "A::B::C".
		if (!m_pContainer)
			return {};
		NStr::CStr Name = m_pContainer->f_GetFullName();
		if (!Name.f_IsEmpty())
			Name.f_AddStr("::");
		Name.f_AddStr(m_pShortName);
		return Name;
	}

	CRunTimeObjectInfo *CRunTimeObjectInfo::f_FindChild(char const *_pShortName) const
	{
		return m_Children.f_FindEqual(_pShortName);
	}

	void CRunTimeObjectInfo::f_Construct(
		char const *_pFullName, char const *_pBaseFullName, std::int32_t _bRegistered, CRunTimeClassRegistry *_pRegistry)
	{
		CRunTimeClassRegistry &Registry = _pRegistry ? *_pRegistry : fg_GetRunTimeClassRegistry();

		CRunTimeObjectInfo *pContainer = &Registry.m_Root;
		char const *pShortName = _pFullName;
		// A name with no "::", or one starting with it, stays whole under the root. Otherwise the
		// text before the last "::" is found or created as a chain of placeholders and the rest is
		// the short name. The short name points into _pFullName, so that text is read for as long
		// as the node stays registered.
		char const *pLastScope = fg_FindLastScope(_pFullName);
		if (pLastScope && pLastScope != _pFullName)
		{
			pContainer = &Registry.fp_FindOrCreate(_pFullName, pLastScope - _pFullName);
			pShortName = pLastScope + 2;
		}

		// Checked before the base is looked up, so that a refused registration creates no placeholder.
		CRunTimeObjectInfo *pExisting = pContainer->m_Children.f_FindEqual(pShortName);
		// A registered node at the name is a duplicate; a placeholder may be replaced only by a
		// registration, not by another placeholder.
		if (pExisting && (pExisting->m_bRegistered || !_bRegistered))
			fg_Throw("NDvk::CRunTimeObjectInfo::f_Construct", "This runtimeclass is already registered");

		m_pContainer = pContainer;
		m_pShortName = pShortName;
		m_bRegistered = _bRegistered;

		// Looking up the base may itself create placeholders, which is why the name is looked up
		// again below.
		CRunTimeObjectInfo *pBase = _pBaseFullName ? &Registry.f_FindOrCreate(_pBaseFullName) : nullptr;
		// The base's name may have created this name as a namespace of the base ("A" with the base "A::B").
		pExisting = pContainer->m_Children.f_FindEqual(pShortName);
		if (pExisting && pExisting == pBase)
		{
			m_pContainer = nullptr;
			// The placeholders made for the refused name go again, so that the registry is left as it was.
			Registry.fp_ReleaseUnusedPlaceholders(pBase);
			fg_Throw("NDvk::CRunTimeObjectInfo::f_Construct", "A runtimeclass cannot be its own base");
		}

		if (pExisting)
		{
			// The placeholder hands everything that refers to it over to this node.
			while (CRunTimeObjectInfo *pDerived = pExisting->m_Derived.f_GetFirst())
			{
				m_Derived.f_InsertLast(*pDerived);
				pDerived->m_pBase = this;
			}
			// The children's tree is moved whole and each child's container pointer is redirected,
			// so the names below the placeholder now resolve through this node.
			m_Children = std::move(pExisting->m_Children);
			for (CRunTimeObjectInfo &Child : m_Children)
				Child.m_pContainer = this;
			// The placeholder leaves its base's derived list and its container's tree before this
			// node is inserted, so the tree never holds two nodes with the same short name; it
			// then goes back to the pool.
			pExisting->m_DerivedLink.f_Unlink();
			pExisting->m_pBase = nullptr;
			pContainer->m_Children.f_Remove(*pExisting);
			Registry.fp_DeletePlaceholder(*pExisting);
		}

		pContainer->m_Children.f_Insert(*this);
		if (pBase)
		{
			m_pBase = pBase;
			// Appended, so a base's derived list keeps the order of registration.
			pBase->m_Derived.f_InsertLast(*this);
		}
	}

	void CRunTimeObjectInfo::fp_Unregister() noexcept
	{
		CRunTimeClassRegistry &Registry = fp_GetRegistry();
		CRunTimeObjectInfo *pContainer = m_pContainer;
		CRunTimeObjectInfo *pBase = m_pBase;
		// With nothing depending on it, the node leaves its base's derived list first, so that the
		// base can be seen as unused and released when it is a placeholder. It then leaves its
		// container, whose chain of placeholders is released the same way.
		if (fp_IsUnused())
		{
			m_DerivedLink.f_Unlink();
			m_pBase = nullptr;
			if (pBase)
				Registry.fp_ReleaseUnusedPlaceholders(pBase);
			pContainer->m_Children.f_Remove(*this);
			m_pContainer = nullptr;
			Registry.fp_ReleaseUnusedPlaceholders(pContainer);
			return;
		}

		// Names still depend on this one: a placeholder keeps its place. Its name is its own copy, since the text
		// this node was registered with may go away with it (a module being unloaded).
		NStr::CStr FullName = f_GetFullName();
		// The short name is the tail of the copy: "A::B::C" with a short length of 1 gives a short
		// name at offset 6, "C".
		CRunTimeObjectInfoContainer &Placeholder = Registry.fp_NewPlaceholderNode(FullName, mint(std::strlen(m_pShortName)));
		Placeholder.m_pContainer = pContainer;
		Placeholder.m_pBase = pBase;
		while (CRunTimeObjectInfo *pDerived = m_Derived.f_GetFirst())
		{
			Placeholder.m_Derived.f_InsertLast(*pDerived);
			pDerived->m_pBase = &Placeholder;
		}
		Placeholder.m_Children = std::move(m_Children);
		for (CRunTimeObjectInfo &Child : Placeholder.m_Children)
			Child.m_pContainer = &Placeholder;
		if (pBase)
		{
			// Inserted right after this node, so the placeholder keeps this node's place in the
			// base's derived list.
			CDerivedList::f_InsertAfter(*this, Placeholder);
			m_DerivedLink.f_Unlink();
		}
		// Removed before the placeholder goes in, since both have the same key.
		pContainer->m_Children.f_Remove(*this);
		pContainer->m_Children.f_Insert(Placeholder);
		m_pBase = nullptr;
		m_pContainer = nullptr;
	}

	// CRunTimeObjectInfoContainer

	CRunTimeObjectInfoContainer::~CRunTimeObjectInfoContainer() = default;

	// A placeholder stands only for a name, so it can neither create an object nor report a size
	// or an alignment; each of these throws as unregistered.
	void *CRunTimeObjectInfoContainer::f_CreateObject(void *_pMemory)
	{
		fg_ThrowUnregistered("NDvk::CRunTimeObjectInfoContainer::f_CreateObject");
	}

	void *CRunTimeObjectInfoContainer::f_CreateObject()
	{
		fg_ThrowUnregistered("NDvk::CRunTimeObjectInfoContainer::f_CreateObject");
	}

	mint CRunTimeObjectInfoContainer::f_GetObjectSize()
	{
		fg_ThrowUnregistered("NDvk::CRunTimeObjectInfoContainer::f_GetObjectSize");
	}

	mint CRunTimeObjectInfoContainer::f_GetObjectAlign()
	{
		fg_ThrowUnregistered("NDvk::CRunTimeObjectInfoContainer::f_GetObjectAlign");
	}

	// CRunTimeClassRegistry

	CRunTimeClassRegistry::CRunTimeClassRegistry() noexcept : m_PlaceholderPool(sizeof(CRunTimeObjectInfoContainer))
	{
		// Marked registered so that fp_ReleaseUnusedPlaceholders, which stops at registered nodes,
		// never deletes the root.
		m_Root.m_bRegistered = 1;
	}

	CRunTimeClassRegistry::~CRunTimeClassRegistry()
	{
		f_Clear();
	}

	void CRunTimeClassRegistry::f_Clear() noexcept
	{
		m_Root.m_Children.f_DeleteAll([this](CRunTimeObjectInfo *_pNode) { fp_Detach(*_pNode); });
	}

	void CRunTimeClassRegistry::fp_Detach(CRunTimeObjectInfo &_Node) noexcept
	{
		// Depth first: children are detached before the node itself. Derived nodes, which may sit
		// anywhere in the tree, lose their base pointer, so none is left pointing at a deleted
		// placeholder. Registered nodes are only unlinked; placeholders are deleted into the pool.
		_Node.m_Children.f_DeleteAll([this](CRunTimeObjectInfo *_pNode) { fp_Detach(*_pNode); });
		while (CRunTimeObjectInfo *pDerived = _Node.m_Derived.f_GetFirst())
		{
			pDerived->m_DerivedLink.f_Unlink();
			pDerived->m_pBase = nullptr;
		}
		_Node.m_DerivedLink.f_Unlink();
		_Node.m_pBase = nullptr;
		_Node.m_pContainer = nullptr;
		if (!_Node.m_bRegistered)
			fp_DeletePlaceholder(_Node);
	}

	CRunTimeClassRegistry &CRunTimeClassRegistry::fs_FromRoot(CRunTimeObjectInfo &_Root) noexcept
	{
		// The inverse of taking &m_Root: steps back by m_Root's offset within the registry.
		mint Offset = NContainer::NPrivate::fg_MemberOffset<CRunTimeClassRegistry, CRunTimeObjectInfoContainer>(&CRunTimeClassRegistry::m_Root);
		return *reinterpret_cast<CRunTimeClassRegistry *>(reinterpret_cast<char *>(static_cast<CRunTimeObjectInfoContainer *>(&_Root)) - Offset);
	}

	CRunTimeObjectInfoContainer &CRunTimeClassRegistry::fp_NewPlaceholderNode(NStr::CStr const &_FullName, mint _ShortLength)
	{
		// The node is not put into any tree or list here; fp_Unregister links it itself.
		auto *pNode = m_PlaceholderPool.f_New<CRunTimeObjectInfoContainer>();
		pNode->m_OwnName = _FullName;
		pNode->m_pShortName = pNode->m_OwnName.f_GetStr() + (pNode->m_OwnName.f_GetLen() - _ShortLength);
		pNode->m_bRegistered = 0;
		return *pNode;
	}

	CRunTimeObjectInfoContainer &CRunTimeClassRegistry::fp_NewPlaceholder(char const *_pFullName, mint _Length)
	{
		auto *pNode = m_PlaceholderPool.f_New<CRunTimeObjectInfoContainer>();
		try
		{
			// The name is the node's own copy, so it does not depend on the caller's text;
			// f_Construct then files the node like a registration with no base. If filing throws,
			// the node goes back to the pool.
			pNode->m_OwnName.f_SetStr(_pFullName, _Length);
			pNode->f_Construct(pNode->m_OwnName.f_GetStr(), nullptr, 0, this);
		}
		catch (...)
		{
			m_PlaceholderPool.f_Delete(pNode);
			throw;
		}
		return *pNode;
	}

	void CRunTimeClassRegistry::fp_DeletePlaceholder(CRunTimeObjectInfo &_Node) noexcept
	{
		m_PlaceholderPool.f_Delete(static_cast<CRunTimeObjectInfoContainer *>(&_Node));
	}

	void CRunTimeClassRegistry::fp_ReleaseUnusedPlaceholders(CRunTimeObjectInfo *_pNode) noexcept
	{
		// Climbs from a node through its containers, deleting each placeholder that nothing uses,
		// and stops at the first registered or used node or at null. The base of a deleted
		// placeholder is offered too, by recursion, since leaving that base's derived list may
		// leave the base unused.
		while (_pNode && !_pNode->m_bRegistered && _pNode->fp_IsUnused())
		{
			// Read before the node is deleted.
			CRunTimeObjectInfo *pContainer = _pNode->m_pContainer;
			CRunTimeObjectInfo *pBase = _pNode->m_pBase;
			_pNode->m_DerivedLink.f_Unlink();
			_pNode->m_pBase = nullptr;
			if (pContainer)
				pContainer->m_Children.f_Remove(*_pNode);
			fp_DeletePlaceholder(*_pNode);
			if (pBase)
				fp_ReleaseUnusedPlaceholders(pBase);
			_pNode = pContainer;
		}
	}

	CRunTimeObjectInfo &CRunTimeClassRegistry::fp_FindOrCreate(char const *_pFullName, mint _Length)
	{
		CRunTimeObjectInfo *pNode = &m_Root;
		char const *pEnd = _pFullName + _Length;
		char const *pPiece = _pFullName;
		// Walks piece by piece and makes a placeholder for each missing piece, named by the full
		// text up to that piece: "A::B" makes "A" (length 1) and then "A::B" (length 4). The
		// shorter prefixes exist by then, so each placeholder's own f_Construct finds its
		// container without creating more. Empty text returns the root.
		while (pPiece < pEnd)
		{
			char const *pScope = fg_FindScope(pPiece, pEnd);
			CRunTimeObjectInfo *pChild = pNode->m_Children.f_FindEqual(NPrivate::CRunTimeNamePiece{pPiece, pScope - pPiece});
			if (!pChild)
				pChild = &fp_NewPlaceholder(_pFullName, pScope - _pFullName);
			pNode = pChild;
			// After the last piece the walk ends; otherwise it skips the two colons.
			pPiece = pScope == pEnd ? pEnd : pScope + 2;
		}
		return *pNode;
	}

	CRunTimeObjectInfo &CRunTimeClassRegistry::f_FindOrCreate(char const *_pFullName)
	{
		return fp_FindOrCreate(_pFullName, mint(std::strlen(_pFullName)));
	}

	CRunTimeObjectInfo *CRunTimeClassRegistry::f_Find(char const *_pFullName) const
	{
		CRunTimeObjectInfo const *pNode = &m_Root;
		char const *pEnd = _pFullName + std::strlen(_pFullName);
		char const *pPiece = _pFullName;
		// The same walk as fp_FindOrCreate, but it creates nothing and returns null at the first
		// missing piece; empty text gives the root.
		while (pPiece < pEnd)
		{
			char const *pScope = fg_FindScope(pPiece, pEnd);
			pNode = pNode->m_Children.f_FindEqual(NPrivate::CRunTimeNamePiece{pPiece, pScope - pPiece});
			if (!pNode)
				return nullptr;
			pPiece = pScope == pEnd ? pEnd : pScope + 2;
		}
		return const_cast<CRunTimeObjectInfo *>(pNode);
	}

	void *CRunTimeClassRegistry::f_CreateObject(char const *_pFullName)
	{
		CRunTimeObjectInfo *pNode = f_Find(_pFullName);
		if (!pNode)
			fg_ThrowUnregistered("NDvk::CRunTimeObjectInfoContainer::f_CreateObject");
		// A placeholder found at the name throws as unregistered too, through its own
		// f_CreateObject.
		return pNode->f_CreateObject();
	}
}
