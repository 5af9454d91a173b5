#pragma once
// Classes found and created by their full name ("NXRCC::CImageIO_Png"). Each registered class is described by a
// static node (usually a TRuntimeClassNamed) that files itself, from a static initialiser, into a tree of names:
// namespaces are nodes too, and a name mentioned as a base or a namespace before it is registered gets a
// placeholder node from a pool, replaced when the real class registers. Every node lists the classes derived from
// it. Registration and unregistration happen during static initialisation and destruction, on one thread: the
// registry takes no lock.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/ObjectPool.h"
#include "dravinkel/container/source/AVLTree.h"
#include "dravinkel/container/source/LinkedList.h"
#include "dravinkel/string/source/Str.h"

#include <cstdint>
#include <new>
#include <type_traits>

namespace NDvk
{
	class CRunTimeObjectInfo;
	class CRunTimeClassRegistry;

	namespace NPrivate
	{
		// A name component that is not zero-terminated (a piece of a full name between "::").
		struct CRunTimeNamePiece
		{
			char const *m_pText;
			mint m_Length;
		};

		// Children ordered by their short names, bytes compared unsigned, a prefix first.
		struct CRunTimeChildTraits
		{
			using CNode = CRunTimeObjectInfo;
			static NContainer::CAVLLink &fs_GetLink(CNode &_Node) noexcept;
			static CNode &fs_GetNode(NContainer::CAVLLink &_Link) noexcept;
			static char const *const &fs_GetKey(CNode const &_Node) noexcept;
			static int fs_Compare(char const *_pLeft, char const *_pRight) noexcept;
			static int fs_Compare(char const *_pLeft, CRunTimeNamePiece const &_Right) noexcept;
			static bool fs_Less(char const *_pLeft, char const *_pRight) noexcept { return fs_Compare(_pLeft, _pRight) < 0; }
		};
	}

	// One name of the registry: a registered class, a namespace, a placeholder or the root.
	class CRunTimeObjectInfo
	{
	protected:
		NContainer::CAVLLink m_TreeLink;               // in the container's children
		NContainer::TCLinkedList<>::CLink m_DerivedLink; // in the base's derived list

	public:
		CRunTimeObjectInfo() noexcept = default;
		CRunTimeObjectInfo(CRunTimeObjectInfo const &) = delete;
		CRunTimeObjectInfo &operator=(CRunTimeObjectInfo const &) = delete;
		// A registered node leaves the registry (a placeholder takes its place while other names depend on it).
		virtual ~CRunTimeObjectInfo();

		// Constructs an object of the class in _pMemory (f_GetObjectSize bytes) and returns it; null memory gives
		// null.
		virtual void *f_CreateObject(void *_pMemory) = 0;
		// Allocates on the tracked heap and constructs; free with fg_Free after destroying.
		virtual void *f_CreateObject() = 0;
		virtual mint f_GetObjectSize() = 0;
		virtual mint f_GetObjectAlign() = 0;

		// Files the node under _pFullName, with the base _pBaseFullName (null for none); both texts must outlive the
		// registration. Missing namespaces and the base become placeholders. A name that is registered, or any
		// existing name when _bRegistered is 0, raises CException "This runtimeclass is already registered" and
		// leaves the registry unchanged. _pRegistry null is the module's registry.
		void f_Construct(char const *_pFullName, char const *_pBaseFullName, std::int32_t _bRegistered,
			CRunTimeClassRegistry *_pRegistry = nullptr);

		bool f_IsRegistered() const noexcept { return m_bRegistered != 0; }
		char const *f_GetShortName() const noexcept { return m_pShortName; }
		// The full name, its components joined with "::" (empty for the root).
		NStr::CStr f_GetFullName() const;
		CRunTimeObjectInfo *f_GetBase() const noexcept { return m_pBase; }
		CRunTimeObjectInfo *f_GetContainer() const noexcept { return m_pContainer; }

		// The nodes whose base is this node, in the order they were filed.
		using CDerivedList = NContainer::TCLinkedList<CRunTimeObjectInfo, &CRunTimeObjectInfo::m_DerivedLink>;
		CDerivedList const &f_GetDerived() const noexcept { return m_Derived; }
		// Nested names, ordered by short name.
		using CChildren = NContainer::TCAVLTree<NPrivate::CRunTimeChildTraits>;
		CChildren const &f_GetChildren() const noexcept { return m_Children; }
		// The child of this node named _pShortName, or null.
		CRunTimeObjectInfo *f_FindChild(char const *_pShortName) const;

	protected:
		friend struct NPrivate::CRunTimeChildTraits;
		friend class CRunTimeClassRegistry;

		CDerivedList m_Derived;
		CChildren m_Children;
		CRunTimeObjectInfo *m_pBase = nullptr;
		CRunTimeObjectInfo *m_pContainer = nullptr;
		char const *m_pShortName = "";
		std::int32_t m_bRegistered = 0;

	private:
		bool fp_IsUnused() const noexcept { return m_Derived.f_IsEmpty() && m_Children.f_IsEmpty(); }
		CRunTimeClassRegistry &fp_GetRegistry() noexcept;
		void fp_Unregister() noexcept;
	};

	// Namespaces, placeholders and the root: nothing to create.
	class CRunTimeObjectInfoContainer : public CRunTimeObjectInfo
	{
	public:
		CRunTimeObjectInfoContainer() noexcept = default;
		~CRunTimeObjectInfoContainer() override;

		// Each raises CException "Trying to create an run time object with an unregistered class".
		void *f_CreateObject(void *_pMemory) override;
		void *f_CreateObject() override;
		mint f_GetObjectSize() override;
		mint f_GetObjectAlign() override;

	private:
		friend class CRunTimeObjectInfo;
		friend class CRunTimeClassRegistry;

		NStr::CStr m_OwnName; // placeholders: their full name, which the short name points into
	};

	// The root of all names and the pool of placeholder nodes; the framework run-time object holds the module's.
	class CRunTimeClassRegistry
	{
	public:
		CRunTimeClassRegistry() noexcept;
		// Placeholders are destroyed; registered nodes still filed are detached and later leave nothing to undo.
		~CRunTimeClassRegistry();
		// The same, earlier: the registry stays usable and empty.
		void f_Clear() noexcept;
		CRunTimeClassRegistry(CRunTimeClassRegistry const &) = delete;
		CRunTimeClassRegistry &operator=(CRunTimeClassRegistry const &) = delete;

		// The node of a full name, or null; creates nothing.
		CRunTimeObjectInfo *f_Find(char const *_pFullName) const;
		// The node of a full name, with placeholders created for every missing component.
		CRunTimeObjectInfo &f_FindOrCreate(char const *_pFullName);
		// A new object of the registered class _pFullName on the tracked heap. A name that is absent, a namespace or
		// a placeholder raises CException "Trying to create an run time object with an unregistered class".
		void *f_CreateObject(char const *_pFullName);

		CRunTimeObjectInfo &f_GetRoot() noexcept { return m_Root; }
		NPrivate::CObjectPool &f_GetPlaceholderPool() noexcept { return m_PlaceholderPool; }

		static CRunTimeClassRegistry &fs_FromRoot(CRunTimeObjectInfo &_Root) noexcept;

	private:
		friend class CRunTimeObjectInfo;

		CRunTimeObjectInfo &fp_FindOrCreate(char const *_pFullName, mint _Length);
		// A placeholder for the first _Length bytes of a full name, filed under its namespace.
		CRunTimeObjectInfoContainer &fp_NewPlaceholder(char const *_pFullName, mint _Length);
		// An unfiled placeholder owning a copy of _FullName, whose last _ShortLength bytes are its short name.
		CRunTimeObjectInfoContainer &fp_NewPlaceholderNode(NStr::CStr const &_FullName, mint _ShortLength);
		void fp_DeletePlaceholder(CRunTimeObjectInfo &_Node) noexcept;
		// Destroys _pNode and then its containers while each is a placeholder that nothing depends on.
		void fp_ReleaseUnusedPlaceholders(CRunTimeObjectInfo *_pNode) noexcept;
		void fp_Detach(CRunTimeObjectInfo &_Node) noexcept;

		CRunTimeObjectInfoContainer m_Root;
		NPrivate::CObjectPool m_PlaceholderPool;
	};

	// The registry of the module's framework run-time object; raises CException when none is running.
	CRunTimeClassRegistry &fg_GetRunTimeClassRegistry();

	// The node of a class t_CClass, derived from t_CBase (void: none named), filed under its full name while it
	// lives. Use it as a static: static TRuntimeClassNamed<CFoo, CBar> s_Info("NFoo::CFoo", "NFoo::CBar");
	template <typename t_CClass, typename t_CBase = void>
	class TRuntimeClassNamed : public CRunTimeObjectInfo
	{
		static_assert(std::is_void_v<t_CBase> || std::is_base_of_v<t_CBase, t_CClass>);

	public:
		TRuntimeClassNamed(char const *_pFullName, char const *_pBaseFullName, CRunTimeClassRegistry *_pRegistry = nullptr)
		{
			m_bRegistered = 1;
			f_Construct(_pFullName, _pBaseFullName, 1, _pRegistry);
		}

		void *f_CreateObject(void *_pMemory) override
		{
			if (!_pMemory)
				return nullptr;
			return new (_pMemory) t_CClass();
		}
		void *f_CreateObject() override;
		mint f_GetObjectSize() override { return mint(sizeof(t_CClass)); }
		// Raises CException "Not implemented".
		mint f_GetObjectAlign() override;
	};

	namespace NPrivate
	{
		void *fg_AllocRunTimeObject(mint _Size);
		void fg_FreeRunTimeObject(void *_pMemory) noexcept;
		[[noreturn]] void fg_ThrowAlignNotImplemented();
	}

	template <typename t_CClass, typename t_CBase>
	void *TRuntimeClassNamed<t_CClass, t_CBase>::f_CreateObject()
	{
		void *pMemory = NPrivate::fg_AllocRunTimeObject(mint(sizeof(t_CClass)));
		try
		{
			return new (pMemory) t_CClass();
		}
		catch (...)
		{
			NPrivate::fg_FreeRunTimeObject(pMemory);
			throw;
		}
	}

	template <typename t_CClass, typename t_CBase>
	mint TRuntimeClassNamed<t_CClass, t_CBase>::f_GetObjectAlign()
	{
		NPrivate::fg_ThrowAlignNotImplemented();
	}
}
