#pragma once
// Intrusive doubly linked lists. Objects embed a two-word link; the lists never allocate, and a link can be taken
// out without knowing its list. Both word encodings are relied on by code that unlinks through the raw words, so
// they are fixed:
//
// TCLinkedList (head is one word)
//   link {next, prev}: next is the following link, or the head's address for the last link; prev is the preceding
//   link, or the last link for the first one (a lone link points at itself). {0, 0} is "in no list".
//   head: (first link | 1), or (own address | 1) when empty. Bit 0 tells a head word from a link's next word.
//
// TCSentinelList (head is a two-word link)
//   link {next, back}: next is the following link or the head; back is the address of the word that points to this
//   link (the previous link or the head, since next is a link's first word); bit 0 of back is clear in links.
//   head: {own address, own address | 1} when empty, else {first link, last link | 1}.
//
// No list locks anything: the owner of a list guards it, and a link may only be unlinked under that guard.

#include "dravinkel/core/source/Config.h"
#include "dravinkel/function/source/Pointer.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace NDvk::NContainer
{
	namespace NPrivate
	{
		// Distance from the start of an object to one of its members, for converting an embedded link back
		// into its object. Computed on a dummy address, never dereferenced.
		// The member may also be a wrapper that converts to t_CMember (a never-destroyed link).
		template <typename t_CObject, typename t_CMember = void, typename t_CField>
		inline mint fg_MemberOffset(t_CField t_CObject::*_pMember)
		{
			constexpr umint c_Base = 0x1000;
			auto *pObject = reinterpret_cast<t_CObject *>(c_Base);
			using CTarget = std::conditional_t<std::is_void_v<t_CMember>, t_CField, t_CMember>;
			CTarget &Member = pObject->*_pMember;
			return mint(reinterpret_cast<umint>(&Member) - c_Base);
		}
	}

	template <typename t_CObject = void, auto t_pLink = nullptr>
	class TCLinkedList;

	// The untyped list: the one-word head and every operation on the words.
	template <>
	class TCLinkedList<void, nullptr>
	{
	public:
		class CLink
		{
		public:
			umint m_Next = 0; // following link, or the head's address for the last link; 0 when in no list
			umint m_Prev = 0; // preceding link, or the last link for the first one; 0 when in no list

			CLink() = default;

			// Takes the exact position of _Other (same neighbours) and leaves _Other unlinked.
			CLink(CLink &&_Other) noexcept
			{
				fp_TakePosition(_Other);
			}

			// A copy of an object is in no list.
			CLink(CLink const &) noexcept
			{
			}

			CLink &operator=(CLink &&_Other) noexcept
			{
				if (this != &_Other)
				{
					f_Unlink();
					fp_TakePosition(_Other);
				}
				return *this;
			}

			// Assigning objects leaves each one's list membership as it was.
			CLink &operator=(CLink const &) noexcept
			{
				return *this;
			}

			~CLink()
			{
				f_Unlink();
			}

			bool f_IsLinked() const noexcept
			{
				return m_Next != 0;
			}

			// Takes the link out of whatever list holds it; a link in no list is left alone. Reads {0, 0} after.
			void f_Unlink() noexcept
			{
				umint Next = m_Next;
				if (Next == 0)
					return;
				umint *pHolder = fs_FindHolder(*this);
				if (fs_IsHead(pHolder))
				{
					// This is the first link: the head moves on to the next one (or becomes empty).
					*pHolder = Next | 1;
					if (!(fs_Word(Next) & 1))
						fs_Link(Next)->m_Prev = m_Prev;
				}
				else
				{
					CLink *pPrev = reinterpret_cast<CLink *>(pHolder);
					pPrev->m_Next = Next;
					if (fs_Word(Next) & 1)
						fs_Link(fs_Word(Next) & ~umint(1))->m_Prev = umint(pPrev); // pPrev is now last
					else
						fs_Link(Next)->m_Prev = umint(pPrev);
				}
				m_Next = 0;
				m_Prev = 0;
			}

		private:
			void fp_TakePosition(CLink &_Other) noexcept
			{
				if (_Other.m_Next == 0)
					return;
				umint *pHolder = fs_FindHolder(_Other);
				_Other.f_Unlink();
				fs_InsertAfter(pHolder, *this);
			}
		};

		// The head word. Its content holds its own address, so it moves only through its move operations.
		TCLinkedList() noexcept : m_Head(umint(&m_Head) | 1)
		{
		}

		TCLinkedList(TCLinkedList const &) = delete;
		TCLinkedList &operator=(TCLinkedList const &) = delete;

		// The links move over to the new head; the old head is left empty.
		TCLinkedList(TCLinkedList &&_Other) noexcept : m_Head(umint(&m_Head) | 1)
		{
			fp_TakeLinks(_Other);
		}

		TCLinkedList &operator=(TCLinkedList &&_Other) noexcept
		{
			if (this != &_Other)
			{
				f_Clear();
				fp_TakeLinks(_Other);
			}
			return *this;
		}

		// A head that goes away leaves no link pointing at it.
		~TCLinkedList()
		{
			f_Clear();
		}

		bool f_IsEmpty() const noexcept
		{
			return (m_Head & ~umint(1)) == umint(&m_Head);
		}

		// First and last link, null when empty.
		CLink *f_GetFirstLink() const noexcept
		{
			return f_IsEmpty() ? nullptr : fs_Link(m_Head & ~umint(1));
		}

		CLink *f_GetLastLink() const noexcept
		{
			return f_IsEmpty() ? nullptr : fs_Link(fs_Link(m_Head & ~umint(1))->m_Prev);
		}

		// The link after _Link in this list, null at the end.
		CLink *f_GetNextLink(CLink const &_Link) const noexcept
		{
			return _Link.m_Next == umint(&m_Head) ? nullptr : fs_Link(_Link.m_Next);
		}

		// The link before _Link in this list, null at the front.
		CLink *f_GetPrevLink(CLink const &_Link) const noexcept
		{
			return umint(&_Link) == (m_Head & ~umint(1)) ? nullptr : fs_Link(_Link.m_Prev);
		}

		// Unlinks _Link from any list and makes it the last link of this one.
		void f_InsertLast(CLink &_Link) noexcept
		{
			fs_InsertLast(m_Head, _Link);
		}

		// Unlinks _Link from any list and makes it the first link of this one.
		void f_InsertFirst(CLink &_Link) noexcept
		{
			_Link.f_Unlink();
			fs_InsertAfter(&m_Head, _Link);
		}

		// Unlinks the first link and returns it (null when empty). Touches only the head, the first link and the one
		// after it, where a plain unlink would also visit the last link.
		CLink *f_PopFirst() noexcept
		{
			umint First = m_Head & ~umint(1);
			if (First == umint(&m_Head))
				return nullptr;
			CLink *pFirst = fs_Link(First);
			umint Next = pFirst->m_Next;
			m_Head = Next | 1;
			if (Next != umint(&m_Head))
				fs_Link(Next)->m_Prev = pFirst->m_Prev;
			pFirst->m_Next = 0;
			pFirst->m_Prev = 0;
			return pFirst;
		}

		// Unlinks _Link from any list and puts it right after _Position, a link of this list.
		static void f_InsertAfter(CLink &_Position, CLink &_Link) noexcept
		{
			_Link.f_Unlink();
			fs_InsertAfter(&_Position.m_Next, _Link);
		}

		// Unlinks every link (each reads {0, 0} after); the objects themselves are not touched.
		void f_Clear() noexcept
		{
			fs_Clear(m_Head);
		}

		// Word-level forms: _Head is a head word (bit 0 set in its content).
		static void fs_InsertLast(umint &_Head, CLink &_Link) noexcept
		{
			_Link.f_Unlink();
			umint First = _Head & ~umint(1);
			if (First == umint(&_Head))
			{
				_Link.m_Prev = umint(&_Link);
				_Link.m_Next = umint(&_Head);
				_Head = umint(&_Link) | 1;
				return;
			}
			CLink *pFirst = fs_Link(First);
			CLink *pLast = fs_Link(pFirst->m_Prev);
			_Link.m_Prev = umint(pLast);
			_Link.m_Next = pLast->m_Next;
			pFirst->m_Prev = umint(&_Link);
			pLast->m_Next = umint(&_Link);
		}

		// Inserts the unlinked _Link after the holder _pHolder: a head word (then _Link becomes first) or a link.
		static void fs_InsertAfter(umint *_pHolder, CLink &_Link) noexcept
		{
			if (fs_IsHead(_pHolder))
			{
				umint First = *_pHolder & ~umint(1);
				if (First == umint(_pHolder))
				{
					_Link.m_Prev = umint(&_Link);
					_Link.m_Next = umint(_pHolder);
				}
				else
				{
					CLink *pFirst = fs_Link(First);
					_Link.m_Prev = pFirst->m_Prev;
					_Link.m_Next = First;
					pFirst->m_Prev = umint(&_Link);
				}
				*_pHolder = umint(&_Link) | 1;
				return;
			}
			CLink *pAfter = reinterpret_cast<CLink *>(_pHolder);
			umint Next = pAfter->m_Next;
			_Link.m_Prev = umint(pAfter);
			_Link.m_Next = Next;
			if (fs_Word(Next) & 1)
				fs_Link(fs_Word(Next) & ~umint(1))->m_Prev = umint(&_Link); // _Link is the new last link
			else
				fs_Link(Next)->m_Prev = umint(&_Link);
			pAfter->m_Next = umint(&_Link);
		}

		static void fs_Clear(umint &_Head) noexcept
		{
			umint Word = _Head & ~umint(1);
			while (Word != umint(&_Head))
			{
				CLink *pLink = fs_Link(Word);
				Word = pLink->m_Next;
				pLink->m_Next = 0;
				pLink->m_Prev = 0;
			}
			_Head = umint(&_Head) | 1;
		}

		umint m_Head;

	protected:
		static CLink *fs_Link(umint _Word) noexcept
		{
			return reinterpret_cast<CLink *>(_Word);
		}

		static umint fs_Word(umint _Address) noexcept
		{
			return *reinterpret_cast<umint const *>(_Address);
		}

		static bool fs_IsHead(umint const *_pWord) noexcept
		{
			return (*_pWord & 1) != 0;
		}

		// The word that points to the linked _Link: the head when _Link is first, else the preceding link.
		static umint *fs_FindHolder(CLink const &_Link) noexcept
		{
			CLink *pPrev = fs_Link(_Link.m_Prev);
			umint *pAfterPrev = reinterpret_cast<umint *>(pPrev->m_Next);
			if (*pAfterPrev & 1)
				return pAfterPrev; // pPrev is the last link, so _Link is the first one
			return &pPrev->m_Next;
		}

		void fp_TakeLinks(TCLinkedList &_Other) noexcept
		{
			if (_Other.f_IsEmpty())
				return;
			CLink *pFirst = fs_Link(_Other.m_Head & ~umint(1));
			CLink *pLast = fs_Link(pFirst->m_Prev);
			pLast->m_Next = umint(&m_Head);
			m_Head = umint(pFirst) | 1;
			_Other.m_Head = umint(&_Other.m_Head) | 1;
		}
	};

	namespace NPrivate
	{
		// The typed layer of both list forms: objects of t_CObject that embed a t_CList::CLink as member t_pLink.
		template <typename t_CList, typename t_CObject, auto t_pLink>
		class TCIntrusiveListOf : public t_CList
		{
		public:
			using CLink = typename t_CList::CLink;

			static CLink &fs_GetLink(t_CObject &_Object) noexcept
			{
				return _Object.*t_pLink;
			}

			static t_CObject &fs_GetObject(CLink &_Link) noexcept
			{
				return *reinterpret_cast<t_CObject *>(reinterpret_cast<char *>(&_Link) - fg_MemberOffset<t_CObject, CLink>(t_pLink));
			}

			using t_CList::f_InsertFirst;
			using t_CList::f_InsertLast;

			t_CObject *f_GetFirst() const noexcept
			{
				return fsp_Object(this->f_GetFirstLink());
			}

			t_CObject *f_GetLast() const noexcept
			{
				return fsp_Object(this->f_GetLastLink());
			}

			t_CObject *f_GetNext(t_CObject &_Object) const noexcept
			{
				return fsp_Object(this->f_GetNextLink(fs_GetLink(_Object)));
			}

			t_CObject *f_GetPrev(t_CObject &_Object) const noexcept
			{
				return fsp_Object(this->f_GetPrevLink(fs_GetLink(_Object)));
			}

			void f_InsertFirst(t_CObject &_Object) noexcept
			{
				t_CList::f_InsertFirst(fs_GetLink(_Object));
			}

			void f_InsertLast(t_CObject &_Object) noexcept
			{
				t_CList::f_InsertLast(fs_GetLink(_Object));
			}

			static void f_Unlink(t_CObject &_Object) noexcept
			{
				fs_GetLink(_Object).f_Unlink();
			}

			// Forward (front to back) or, with _bReverse, backward iteration; the current object may be unlinked or
			// destroyed once the iterator has moved past it.
			class CIterator
			{
			public:
				CIterator(TCIntrusiveListOf const &_List, bool _bReverse = false) noexcept
					: m_pList(&_List), m_pLink(_bReverse ? _List.f_GetLastLink() : _List.f_GetFirstLink()), m_bReverse(_bReverse)
				{
				}

				explicit operator bool() const noexcept
				{
					return m_pLink != nullptr;
				}

				t_CObject &operator*() const noexcept
				{
					return fs_GetObject(*m_pLink);
				}

				t_CObject *operator->() const noexcept
				{
					return &fs_GetObject(*m_pLink);
				}

				CIterator &operator++() noexcept
				{
					m_pLink = m_bReverse ? m_pList->f_GetPrevLink(*m_pLink) : m_pList->f_GetNextLink(*m_pLink);
					return *this;
				}

				bool operator!=(std::nullptr_t) const noexcept
				{
					return m_pLink != nullptr;
				}

			private:
				TCIntrusiveListOf const *m_pList;
				CLink *m_pLink;
				bool m_bReverse;
			};

			CIterator begin() const noexcept
			{
				return CIterator(*this);
			}

			std::nullptr_t end() const noexcept
			{
				return nullptr;
			}

		private:
			static t_CObject *fsp_Object(CLink *_pLink) noexcept
			{
				return _pLink ? &fs_GetObject(*_pLink) : nullptr;
			}
		};
	}

	// A list of objects of type t_CObject that embed a TCLinkedList<>::CLink as member t_pLink.
	template <typename t_CObject, auto t_pLink>
	class TCLinkedList : public NPrivate::TCIntrusiveListOf<TCLinkedList<void, nullptr>, t_CObject, t_pLink>
	{
		using CUntyped = TCLinkedList<void, nullptr>;
		using CTyped = NPrivate::TCIntrusiveListOf<CUntyped, t_CObject, t_pLink>;

	public:
		using typename CTyped::CLink;
		using CTyped::fs_GetLink;
		using CTyped::fs_GetObject;
		using CTyped::f_Unlink;
		using CUntyped::f_InsertAfter;

		// A link that stands for a shared object and holds one reference to it (a waiter record, for example).
		// Going away, it leaves its list first and then gives the reference back.
		class CLinkShared : public CLink
		{
		public:
			CLinkShared() = default;

			explicit CLinkShared(NPtr::TCSharedPointer<t_CObject> _pObject) noexcept : m_pObject(std::move(_pObject))
			{
			}

			~CLinkShared()
			{
				this->f_Unlink();
			}

			NPtr::TCSharedPointer<t_CObject> m_pObject;
		};

		TCLinkedList() = default;
		TCLinkedList(TCLinkedList &&) = default;
		TCLinkedList &operator=(TCLinkedList &&) = default;

		static void f_InsertAfter(t_CObject &_Position, t_CObject &_Object) noexcept
		{
			CUntyped::f_InsertAfter(fs_GetLink(_Position), fs_GetLink(_Object));
		}

		// Owning lists: unlinks the first object and hands it to _fDestroy, until the list is empty. The
		// destroyer must not throw.
		template <typename tf_FDestroy>
		void f_DeleteAll(tf_FDestroy &&_fDestroy) noexcept
		{
			while (!this->f_IsEmpty())
			{
				CLink *pFirst = CUntyped::fs_Link(this->m_Head & ~umint(1));
				fp_UnlinkFirst(*pFirst);
				_fDestroy(&fs_GetObject(*pFirst));
			}
		}

		// Owning lists whose objects were made with new.
		void f_DeleteAll() noexcept
		{
			f_DeleteAll([](t_CObject *_pObject) { delete _pObject; });
		}

	private:
		// Unlinking the known first link of a non-empty list.
		void fp_UnlinkFirst(CLink &_Link) noexcept
		{
			umint Next = _Link.m_Next;
			this->m_Head = Next | 1;
			if (!(CUntyped::fs_Word(Next) & 1))
				CUntyped::fs_Link(Next)->m_Prev = _Link.m_Prev;
			_Link.m_Next = 0;
			_Link.m_Prev = 0;
		}
	};

	template <typename t_CObject = void, auto t_pLink = nullptr>
	class TCSentinelList;

	// The untyped sentinel list: the two-word head and every operation on the words.
	template <>
	class TCSentinelList<void, nullptr>
	{
	public:
		class CLink
		{
		public:
			umint m_Next = 0; // following link, or the head for the last link; 0 when in no list
			umint m_Back = 0; // address of the word that points here (previous link or head); bit 0 is a flag

			CLink() = default;

			// A copy of an object is in no list.
			CLink(CLink const &) noexcept
			{
			}

			// Takes the exact position of _Other and leaves _Other unlinked.
			CLink(CLink &&_Other) noexcept
			{
				fp_TakePosition(_Other);
			}

			CLink &operator=(CLink const &) noexcept
			{
				return *this;
			}

			CLink &operator=(CLink &&_Other) noexcept
			{
				if (this != &_Other)
				{
					f_Unlink();
					fp_TakePosition(_Other);
				}
				return *this;
			}

			~CLink()
			{
				f_Unlink();
			}

			bool f_IsLinked() const noexcept
			{
				return m_Next != 0;
			}

			// Takes the link out of its list; a link in no list is left alone. Reads {0, 0} after.
			void f_Unlink() noexcept
			{
				umint Next = m_Next;
				if (Next == 0)
					return;
				umint Back = m_Back & ~umint(1);
				CLink *pNext = reinterpret_cast<CLink *>(Next);
				pNext->m_Back = Back | (pNext->m_Back & 1); // a head keeps its mark
				*reinterpret_cast<umint *>(Back) = Next;
				m_Next = 0;
				m_Back = 0;
			}

		private:
			void fp_TakePosition(CLink &_Other) noexcept
			{
				if (_Other.m_Next == 0)
					return;
				m_Next = _Other.m_Next;
				m_Back = _Other.m_Back;
				CLink *pNext = reinterpret_cast<CLink *>(m_Next);
				pNext->m_Back = umint(this) | (pNext->m_Back & 1);
				*reinterpret_cast<umint *>(m_Back & ~umint(1)) = umint(this);
				_Other.m_Next = 0;
				_Other.m_Back = 0;
			}
		};

		TCSentinelList() noexcept
		{
			fp_SetEmpty();
		}

		TCSentinelList(TCSentinelList const &) = delete;
		TCSentinelList &operator=(TCSentinelList const &) = delete;

		// The links move over to the new head; the old head is left empty.
		TCSentinelList(TCSentinelList &&_Other) noexcept
		{
			fp_SetEmpty();
			fp_TakeLinks(_Other);
		}

		TCSentinelList &operator=(TCSentinelList &&_Other) noexcept
		{
			if (this != &_Other)
			{
				f_Clear();
				fp_TakeLinks(_Other);
			}
			return *this;
		}

		// A head that goes away leaves no link pointing at it.
		~TCSentinelList()
		{
			f_Clear();
		}

		bool f_IsEmpty() const noexcept
		{
			return m_Head.m_Next == umint(&m_Head);
		}

		CLink *f_GetFirstLink() const noexcept
		{
			return f_IsEmpty() ? nullptr : reinterpret_cast<CLink *>(m_Head.m_Next);
		}

		CLink *f_GetLastLink() const noexcept
		{
			return f_IsEmpty() ? nullptr : reinterpret_cast<CLink *>(m_Head.m_Back & ~umint(1));
		}

		CLink *f_GetNextLink(CLink const &_Link) const noexcept
		{
			return _Link.m_Next == umint(&m_Head) ? nullptr : reinterpret_cast<CLink *>(_Link.m_Next);
		}

		CLink *f_GetPrevLink(CLink const &_Link) const noexcept
		{
			umint Back = _Link.m_Back & ~umint(1);
			return Back == umint(&m_Head) ? nullptr : reinterpret_cast<CLink *>(Back);
		}

		// Unlinks _Link from any list and makes it the first link of this one.
		void f_InsertFirst(CLink &_Link) noexcept
		{
			_Link.f_Unlink();
			_Link.m_Back = umint(&m_Head);
			_Link.m_Next = m_Head.m_Next;
			CLink *pNext = reinterpret_cast<CLink *>(m_Head.m_Next);
			pNext->m_Back = umint(&_Link) | (pNext->m_Back & 1);
			m_Head.m_Next = umint(&_Link);
		}

		// Unlinks _Link from any list and makes it the last link of this one.
		void f_InsertLast(CLink &_Link) noexcept
		{
			_Link.f_Unlink();
			umint Last = m_Head.m_Back & ~umint(1);
			_Link.m_Back = Last;
			_Link.m_Next = *reinterpret_cast<umint *>(Last);
			m_Head.m_Back = umint(&_Link) | (m_Head.m_Back & 1);
			*reinterpret_cast<umint *>(Last) = umint(&_Link);
		}

		// Unlinks every link (each reads {0, 0} after) and leaves the head empty.
		void f_Clear() noexcept
		{
			umint Word = m_Head.m_Next;
			while (Word != umint(&m_Head))
			{
				CLink *pLink = reinterpret_cast<CLink *>(Word);
				Word = pLink->m_Next;
				pLink->m_Next = 0;
				pLink->m_Back = 0;
			}
			fp_SetEmpty();
		}

		// The head is a link of the same form; it is never unlinked itself (its destructor clears the list).
		struct CHead
		{
			umint m_Next;
			umint m_Back;
		} m_Head;

	private:
		void fp_SetEmpty() noexcept
		{
			m_Head.m_Next = umint(&m_Head);
			m_Head.m_Back = umint(&m_Head) | 1;
		}

		void fp_TakeLinks(TCSentinelList &_Other) noexcept
		{
			if (_Other.f_IsEmpty())
				return;
			CLink *pFirst = reinterpret_cast<CLink *>(_Other.m_Head.m_Next);
			CLink *pLast = reinterpret_cast<CLink *>(_Other.m_Head.m_Back & ~umint(1));
			pFirst->m_Back = umint(&m_Head);
			pLast->m_Next = umint(&m_Head);
			m_Head.m_Next = umint(pFirst);
			m_Head.m_Back = umint(pLast) | 1;
			_Other.fp_SetEmpty();
		}
	};

	// A sentinel list of objects of type t_CObject that embed a TCSentinelList<>::CLink as member t_pLink.
	template <typename t_CObject, auto t_pLink>
	class TCSentinelList : public NPrivate::TCIntrusiveListOf<TCSentinelList<void, nullptr>, t_CObject, t_pLink>
	{
		using CTyped = NPrivate::TCIntrusiveListOf<TCSentinelList<void, nullptr>, t_CObject, t_pLink>;

	public:
		using typename CTyped::CLink;
		using CTyped::fs_GetLink;
		using CTyped::fs_GetObject;
		using CTyped::f_Unlink;

		TCSentinelList() = default;
		TCSentinelList(TCSentinelList &&) = default;
		TCSentinelList &operator=(TCSentinelList &&) = default;

		// Owning lists: unlinks the last object and hands it to _fDestroy, until the list is empty (back to
		// front, the order in which exit records run). The destroyer must not throw.
		template <typename tf_FDestroy>
		void f_DeleteAll(tf_FDestroy &&_fDestroy) noexcept
		{
			while (CLink *pLast = this->f_GetLastLink())
			{
				pLast->f_Unlink();
				_fDestroy(&fs_GetObject(*pLast));
			}
		}

		void f_DeleteAll() noexcept
		{
			f_DeleteAll([](t_CObject *_pObject) { delete _pObject; });
		}
	};
}
