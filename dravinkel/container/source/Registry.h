#pragma once
// Registry tree: every node has a key, a value and an ordered set of children whose keys may repeat. Children are
// kept in an intrusive AVL tree ordered by (key, sequence number); the sequence number comes from the parent's child
// counter, so siblings with equal keys stay in creation order. The key-string policy is the part of a node that
// remembers how the entry stood in its text (file, line, quoting, whitespace and comments around it), so a parsed
// text can be written back with its layout.
//
// The text form is read by f_ParseStr (RegistryParse.h) and written by f_GenerateStr (RegistryGenerate.h); the
// binary form with its string table is read by RegistryBinary.h. Nothing here locks.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/container/source/AVLTree.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/string/source/StrFixed.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace NDvk::NRegistry
{
	// Nesting limit of text and binary input: both readers recurse once per level, and a hostile or corrupt input
	// must end in an error, not in a stack overflow.
	inline constexpr mint mc_MaxRegistryDepth = 256;

	// The preserved-text slots of an entry.
	enum ERegistryText : std::uint32_t
	{
		ERegistryText_BeforeKey = 0,    // indentation and comments before the key on its line
		ERegistryText_KeyValue = 1,     // between key and value
		ERegistryText_AfterValue = 2,   // after the value through the last line break (line comments)
		ERegistryText_BeforeOpen = 3,   // before the "{" after the last line break
		ERegistryText_AfterOpen = 4,    // after the "{" through the last line break before the first child
		ERegistryText_BeforeClose = 5,  // before the "}" after the last line break
		ERegistryText_AfterClose = 6,   // after the "}" through the last line break
		ERegistryText_Count = 7
	};

	// Key-string policy that preserves the source layout of an entry.
	template <typename t_CKey, typename t_CFileName, typename t_CText>
	class TCRegistryKeyStrPreserve
	{
	public:
		static constexpr std::uint32_t mc_LineMask = 0x3FFFFFFF;
		static constexpr std::uint32_t mc_KeyQuoted = std::uint32_t(1) << 30;
		static constexpr std::uint32_t mc_ValueQuoted = std::uint32_t(1) << 31;

		t_CKey m_Key;
		std::uint32_t m_Sequence = 0;
		std::uint32_t m_ChildCounter = 0;
		t_CFileName m_FileName;
		// Bits 0-29 line (1 = first), bit 30 key quoted, bit 31 value quoted.
		std::uint32_t m_Location = 0;
		t_CText m_Texts[ERegistryText_Count];
		// Bit i: slot i holds preserved text (possibly empty).
		std::uint8_t m_TextFlags = 0;

		t_CKey const &f_GetKey() const { return m_Key; }
		std::uint32_t f_GetSequence() const { return m_Sequence; }
		t_CFileName const &f_GetFileName() const { return m_FileName; }
		std::uint32_t f_GetLine() const { return m_Location & mc_LineMask; }
		bool f_IsKeyQuoted() const { return (m_Location & mc_KeyQuoted) != 0; }
		bool f_IsValueQuoted() const { return (m_Location & mc_ValueQuoted) != 0; }

		// Whether slot _iSlot is present (flag set), and its text.
		bool f_HasText(std::uint32_t _iSlot) const { return (m_TextFlags >> _iSlot) & 1; }
		t_CText const &f_GetText(std::uint32_t _iSlot) const { return m_Texts[_iSlot]; }

		// Sets the file name and the line, keeping both quote bits.
		void fp_SetLocation(t_CFileName const &_FileName, std::uint32_t _Line)
		{
			m_FileName = _FileName;
			m_Location = (m_Location & ~mc_LineMask) | (_Line & mc_LineMask);
		}

		void fp_SetQuoted(bool _bKey, bool _bValue)
		{
			m_Location = (m_Location & mc_LineMask) | (_bKey ? mc_KeyQuoted : 0) | (_bValue ? mc_ValueQuoted : 0);
		}

		// Replaces slot _iSlot (0-6) and marks it present.
		void fp_SetText(std::uint32_t _iSlot, t_CText const &_Text)
		{
			m_Texts[_iSlot] = _Text;
			m_TextFlags |= std::uint8_t(1u << _iSlot);
		}

		// Copies key, file name, location word, flags and the seven texts; sequence, counter, value, children and
		// parent stay.
		void fp_CopyProperties(TCRegistryKeyStrPreserve const &_Other)
		{
			m_Key = _Other.m_Key;
			m_FileName = _Other.m_FileName;
			m_Location = _Other.m_Location;
			m_TextFlags = _Other.m_TextFlags;
			for (mint i = 0; i < ERegistryText_Count; ++i)
				m_Texts[i] = _Other.m_Texts[i];
		}

		// Reads the first seven fields of a binary node record (RegistryBinary.h).
		template <typename tf_CSource, typename tf_CStringTable>
		void f_Consume(tf_CSource &_Source, tf_CStringTable const &_StringTable);
	};

	template <typename t_CKey, typename t_CValue, typename t_CKeyStr, int t_Flags = 0>
	class TCRegistry;

	namespace NPrivate
	{
		// Unsigned byte order of two texts given with their lengths; a prefix orders first.
		inline int fg_CompareKeyText(char const *_pLeft, mint _LeftLen, char const *_pRight, mint _RightLen)
		{
			mint Len = _LeftLen < _RightLen ? _LeftLen : _RightLen;
			if (Len > 0)
			{
				int Compare = std::memcmp(_pLeft, _pRight, size_t(Len));
				if (Compare != 0)
					return Compare;
			}
			return _LeftLen < _RightLen ? -1 : (_LeftLen > _RightLen ? 1 : 0);
		}

		// Order of children: key, then sequence number.
		template <typename t_CRegistry>
		struct TCRegistryChildTraits
		{
			using CNode = t_CRegistry;

			static NContainer::CAVLLink &fs_GetLink(CNode &_Node) noexcept { return _Node.m_Link; }
			static CNode &fs_GetNode(NContainer::CAVLLink &_Link) noexcept
			{
				return *reinterpret_cast<CNode *>(
					reinterpret_cast<char *>(&_Link) - NContainer::NPrivate::fg_MemberOffset<CNode, NContainer::CAVLLink>(&CNode::m_Link));
			}
			static CNode const &fs_GetKey(CNode const &_Node) noexcept { return _Node; }
			static int fs_Compare(CNode const &_Left, CNode const &_Right)
			{
				int Compare = fg_CompareKeyText(
					_Left.m_Key.f_GetStr(), _Left.m_Key.f_GetLen(), _Right.m_Key.f_GetStr(), _Right.m_Key.f_GetLen());
				if (Compare != 0)
					return Compare;
				return _Left.m_Sequence < _Right.m_Sequence ? -1 : (_Left.m_Sequence > _Right.m_Sequence ? 1 : 0);
			}
			static bool fs_Less(CNode const &_Left, CNode const &_Right) { return fs_Compare(_Left, _Right) < 0; }
		};
	}

	// A registry node. Nodes are heap objects created by their parent (f_AddChild, f_CreateChild, the readers) and
	// owned by it; a root is owned by whoever made it.
	template <typename t_CKey, typename t_CValue, typename t_CKeyStr, int t_Flags>
	class TCRegistry : public t_CKeyStr
	{
	public:
		using CKey = t_CKey;
		using CValue = t_CValue;
		using CKeyStr = t_CKeyStr;
		using CChildTraits = NPrivate::TCRegistryChildTraits<TCRegistry>;
		using CChildTree = NContainer::TCAVLTree<CChildTraits>;

		t_CValue m_Value;
		NContainer::CAVLLink m_Link;
		CChildTree m_Children;
		TCRegistry *m_pParent = nullptr;

		// Iterator over children in child order (key, then sequence): a top index and an explicit stack, nothing
		// allocated. The children must not change while it is in use.
		class CChildIterator
		{
		public:
			CChildIterator() noexcept = default;

			explicit operator bool() const noexcept { return m_Top >= 0; }
			TCRegistry &operator*() const noexcept { return CChildTraits::fs_GetNode(*m_Stack[m_Top]); }
			TCRegistry *operator->() const noexcept { return &CChildTraits::fs_GetNode(*m_Stack[m_Top]); }
			TCRegistry *f_Get() const noexcept { return m_Top >= 0 ? &CChildTraits::fs_GetNode(*m_Stack[m_Top]) : nullptr; }

			CChildIterator &operator++() noexcept
			{
				NContainer::CAVLLink *pCurrent = m_Stack[m_Top--];
				fp_PushLeft(pCurrent->m_Child[1]);
				return *this;
			}

			void fp_PushLeft(umint _Word) noexcept
			{
				while (_Word > 1)
				{
					NContainer::CAVLLink *pLink = NContainer::NPrivate::fg_AVLPointer(_Word);
					m_Stack[++m_Top] = pLink;
					_Word = pLink->m_Child[0];
				}
			}
			void fp_Push(NContainer::CAVLLink *_pLink) noexcept { m_Stack[++m_Top] = _pLink; }

			mint m_Top = -1;
			NContainer::CAVLLink *m_Stack[NContainer::NPrivate::mc_AVLPathSize];
		};

		// A root: everything empty, no parent.
		TCRegistry() = default;

		// A node for _pParent: takes the parent's child counter as sequence number. Not inserted: the caller sets
		// the key and inserts (fp_Link).
		explicit TCRegistry(TCRegistry *_pParent) : m_pParent(_pParent)
		{
			this->m_Sequence = _pParent->m_ChildCounter++;
		}

		TCRegistry(TCRegistry const &) = delete;
		TCRegistry &operator=(TCRegistry const &) = delete;

		~TCRegistry()
		{
			if (m_pParent && m_Link.f_IsInTree())
				m_pParent->m_Children.f_Remove(*this);
			f_DeleteChildren();
		}

		// Deletes every child with its subtree.
		void f_DeleteChildren() noexcept
		{
			m_Children.f_DeleteAll([](TCRegistry *_pChild) { fsp_Delete(_pChild); });
		}

		bool f_HasChildren() const { return !m_Children.f_IsEmpty(); }
		t_CValue const &f_GetValue() const { return m_Value; }
		void f_SetValue(t_CValue const &_Value) { m_Value = _Value; }
		TCRegistry *f_GetParent() const { return m_pParent; }

		// Iterator at the first child.
		CChildIterator f_GetChildIterator() const
		{
			CChildIterator Iterator;
			Iterator.fp_PushLeft(m_Children.m_Root);
			return Iterator;
		}

		// A new child with _Key, inserted after the children with the same key; value and properties empty.
		TCRegistry *f_AddChild(t_CKey const &_Key)
		{
			TCRegistry *pChild = fp_NewChild();
			pChild->m_Key = _Key;
			fp_Link(pChild);
			return pChild;
		}

		// The node at a "/"-separated path, or null; with o_pMissing, the component not found. The walk follows the
		// first child of each key; a trailing "/" ends it.
		TCRegistry *f_GetChild(t_CKey _Path, t_CKey *o_pMissing = nullptr) const
		{
			return f_FindPath(this, std::move(_Path), o_pMissing, nullptr);
		}

		// The value at _Path, or _Default itself when there is no node there.
		t_CValue const &f_GetValue(t_CKey _Path, t_CValue const &_Default) const
		{
			TCRegistry *pNode = f_FindPath(this, std::move(_Path), nullptr, nullptr);
			return pNode ? pNode->m_Value : _Default;
		}

		// Path walk from _pStart; when a component is missing, returns null and hands out that component and the
		// deepest node reached.
		static TCRegistry *f_FindPath(TCRegistry const *_pStart, t_CKey _Path, t_CKey *o_pMissing, TCRegistry **o_ppDeepest)
		{
			char const *pPath = _Path.f_GetStr();
			mint PathLen = _Path.f_GetLen();
			mint Position = 0;
			TCRegistry *pDeepest = nullptr;
			TCRegistry *pFound = fp_WalkPath(const_cast<TCRegistry *>(_pStart), pPath, PathLen, Position, pDeepest);
			if (!pFound)
			{
				mint End = fsp_ComponentEnd(pPath, PathLen, Position);
				if (o_pMissing)
					o_pMissing->f_SetStr(pPath + Position, End - Position);
				if (o_ppDeepest)
					*o_ppDeepest = pDeepest;
			}
			return pFound;
		}

		// Find or create along a path (_bAlwaysNew clear), or a new last child with the final component under the
		// found-or-created parent path (_bAlwaysNew set). New nodes have an empty value and only a key.
		TCRegistry *f_CreateChild(t_CKey _Path, bool _bAlwaysNew)
		{
			char const *pPath = _Path.f_GetStr();
			mint PathLen = _Path.f_GetLen();
			if (_bAlwaysNew)
			{
				mint LastSlash = PathLen;
				while (LastSlash > 0 && pPath[LastSlash - 1] != '/')
					--LastSlash;
				TCRegistry *pParent = this;
				if (LastSlash > 0)
				{
					t_CKey ParentPath;
					ParentPath.f_SetStr(pPath, LastSlash - 1);
					pParent = fp_FindOrCreate(ParentPath.f_GetStr(), ParentPath.f_GetLen());
				}
				t_CKey Key;
				Key.f_SetStr(pPath + LastSlash, PathLen - LastSlash);
				return pParent->f_AddChild(Key);
			}
			return fp_FindOrCreate(pPath, PathLen);
		}

		// Lower bound: the first child whose (key, sequence) is not below (_Key, 0), or null. The key of the result
		// may be greater; callers compare it.
		template <typename tf_CText>
		TCRegistry *fp_FindChild(tf_CText const &_Key) const
		{
			return fp_LowerBound(_Key.f_GetStr(), _Key.f_GetLen(), nullptr);
		}
		// The same lower bound for a key in a fixed in-place string.
		template <typename tf_CFixed>
		TCRegistry *fp_FindChildByFixedStr(tf_CFixed const &_Key) const
		{
			return fp_LowerBound(_Key.f_GetStr(), _Key.f_GetLen(), nullptr);
		}

		// Positions o_Iterator on the lower bound of _Key (at its end when every key is smaller); true when the
		// child there has key _Key.
		bool f_FindFirstChild(CChildIterator &o_Iterator, t_CKey const &_Key) const
		{
			return fp_FindFirstChild(o_Iterator, _Key.f_GetStr(), _Key.f_GetLen());
		}
		bool f_FindFirstChild(CChildIterator &o_Iterator, char const *_pKey) const
		{
			return fp_FindFirstChild(o_Iterator, _pKey, mint(std::strlen(_pKey)));
		}

		// Iterator at the first child with key _Key, or at the end. Stepping it visits the children with that key in
		// sequence order, then children with greater keys: the caller stops at the first other key.
		CChildIterator f_FindChildren(t_CKey const &_Key) const
		{
			CChildIterator Iterator;
			if (!f_FindFirstChild(Iterator, _Key))
				Iterator.m_Top = -1;
			return Iterator;
		}
		CChildIterator f_FindChildren(char const *_pKey) const
		{
			CChildIterator Iterator;
			if (!f_FindFirstChild(Iterator, _pKey))
				Iterator.m_Top = -1;
			return Iterator;
		}

		// The first child in child order with key _Key and value _Value (byte-wise), or null.
		TCRegistry *f_FindChild(t_CKey const &_Key, t_CValue const &_Value) const
		{
			for (CChildIterator Iterator = f_FindChildren(_Key); Iterator; ++Iterator)
			{
				if (!(Iterator->m_Key == _Key))
					break;
				if (Iterator->m_Value.f_GetLen() == _Value.f_GetLen()
					&& std::memcmp(Iterator->m_Value.f_GetStr(), _Value.f_GetStr(), size_t(_Value.f_GetLen())) == 0)
					return Iterator.f_Get();
			}
			return nullptr;
		}

		// Value of the first child with _Key and whether it was quoted; (empty, false) without such a child.
		std::pair<t_CValue, bool> f_GetChildValue(t_CKey const &_Key) const
		{
			TCRegistry *pChild = fp_FindEqual(_Key.f_GetStr(), _Key.f_GetLen());
			if (!pChild)
				return {t_CValue(), false};
			return {pChild->m_Value, pChild->f_IsValueQuoted()};
		}

		// Text form (RegistryParse.h, RegistryGenerate.h).

		// Replaces the children by the entries of a registry text; raises CException with "file(line): ..." on the
		// first syntax error, keeping the entries read before it.
		void f_ParseStr(t_CValue const &_Text, t_CKey const &_FileName);
		// The text of all children, with their preserved layout or the house layout.
		t_CValue f_GenerateStr() const;

		// Binary form (include RegistryBinary.h): reads a node record with its descendants into this node; a string
		// index missing from the table raises CExceptionFile "Invalid string index in stream".
		template <typename tf_CSource, typename tf_CStringTable>
		void f_Consume(tf_CSource &_Source, tf_CStringTable const &_StringTable);

		// Allocation of nodes from the framework heap; fsp_Delete destroys and frees one.
		static TCRegistry *fsp_Allocate(TCRegistry *_pParent)
		{
			umint Size = sizeof(TCRegistry);
			void *pMemory = NMem::fg_Alloc(Size);
			try
			{
				return new (pMemory) TCRegistry(_pParent);
			}
			catch (...)
			{
				NMem::fg_Free(pMemory);
				throw;
			}
		}
		static void fsp_Delete(TCRegistry *_pNode) noexcept
		{
			_pNode->~TCRegistry();
			NMem::fg_Free(_pNode);
		}

		TCRegistry *fp_NewChild() { return fsp_Allocate(this); }

		// Inserts a constructed child. Sequence numbers from the counter are unique; a tree read from binary input
		// may carry a counter below its children's numbers, so a collision draws further numbers.
		void fp_Link(TCRegistry *_pChild)
		{
			while (!m_Children.f_Insert(*_pChild))
				_pChild->m_Sequence = this->m_ChildCounter++;
		}

		// The first child whose key equals the text, or null.
		TCRegistry *fp_FindEqual(char const *_pKey, mint _KeyLen) const
		{
			TCRegistry *pNode = fp_LowerBound(_pKey, _KeyLen, nullptr);
			if (pNode && NPrivate::fg_CompareKeyText(pNode->m_Key.f_GetStr(), pNode->m_Key.f_GetLen(), _pKey, _KeyLen) == 0)
				return pNode;
			return nullptr;
		}

	private:
		// Descent for the lower bound of (key, 0); with o_pIterator, every node where the descent went left is
		// pushed, so that the iterator continues in order from the found node.
		TCRegistry *fp_LowerBound(char const *_pKey, mint _KeyLen, CChildIterator *o_pIterator) const
		{
			TCRegistry *pCandidate = nullptr;
			umint Word = m_Children.m_Root;
			while (Word > 1)
			{
				NContainer::CAVLLink *pLink = NContainer::NPrivate::fg_AVLPointer(Word);
				TCRegistry &Node = CChildTraits::fs_GetNode(*pLink);
				int Compare = NPrivate::fg_CompareKeyText(Node.m_Key.f_GetStr(), Node.m_Key.f_GetLen(), _pKey, _KeyLen);
				if (Compare < 0)
				{
					Word = pLink->m_Child[1];
					continue;
				}
				if (o_pIterator)
					o_pIterator->fp_Push(pLink);
				if (Compare == 0 && Node.m_Sequence == 0)
					return &Node;
				pCandidate = &Node;
				Word = pLink->m_Child[0];
			}
			return pCandidate;
		}

		bool fp_FindFirstChild(CChildIterator &o_Iterator, char const *_pKey, mint _KeyLen) const
		{
			o_Iterator.m_Top = -1;
			TCRegistry *pFound = fp_LowerBound(_pKey, _KeyLen, &o_Iterator);
			return pFound
				&& NPrivate::fg_CompareKeyText(pFound->m_Key.f_GetStr(), pFound->m_Key.f_GetLen(), _pKey, _KeyLen) == 0;
		}

		static mint fsp_ComponentEnd(char const *_pPath, mint _PathLen, mint _Position)
		{
			mint End = _Position;
			while (End < _PathLen && _pPath[End] != '/')
				++End;
			return End;
		}

		// Walks from _pStart through the components from io_Position. Returns the final node, or null with
		// io_Position at the missing component and o_pDeepest at the last node reached.
		static TCRegistry *fp_WalkPath(TCRegistry *_pStart, char const *_pPath, mint _PathLen, mint &io_Position, TCRegistry *&o_pDeepest)
		{
			TCRegistry *pCurrent = _pStart;
			for (;;)
			{
				mint End = fsp_ComponentEnd(_pPath, _PathLen, io_Position);
				TCRegistry *pChild = pCurrent->fp_FindEqual(_pPath + io_Position, End - io_Position);
				if (!pChild)
				{
					o_pDeepest = pCurrent;
					return nullptr;
				}
				// No "/", or a "/" that ends the path: this component is the last.
				if (End >= _PathLen - 1)
				{
					io_Position = _PathLen;
					return pChild;
				}
				pCurrent = pChild;
				io_Position = End + 1;
			}
		}

		TCRegistry *fp_FindOrCreate(char const *_pPath, mint _PathLen)
		{
			mint Position = 0;
			TCRegistry *pDeepest = nullptr;
			if (TCRegistry *pFound = fp_WalkPath(this, _pPath, _PathLen, Position, pDeepest))
				return pFound;
			for (;;)
			{
				mint End = fsp_ComponentEnd(_pPath, _PathLen, Position);
				t_CKey Key;
				Key.f_SetStr(_pPath + Position, End - Position);
				pDeepest = pDeepest->f_AddChild(Key);
				if (End >= _PathLen - 1)
					return pDeepest;
				Position = End + 1;
			}
		}
	};

	// Decimal text of a signed 64-bit value in a fixed string, for keys of indexed children ("0", "1", ...): digits of
	// the magnitude, "-" only for negative values, no padding.
	inline NStr::TCStrFixed<32> fg_Int64ToStr(std::int64_t _Value)
	{
		char Digits[24];
		char *pEnd = Digits + sizeof(Digits);
		char *pStart = pEnd;
		// The magnitude in unsigned arithmetic, so that the most negative value has one too.
		std::uint64_t Magnitude = _Value < 0 ? std::uint64_t(0) - std::uint64_t(_Value) : std::uint64_t(_Value);
		do
		{
			*--pStart = char('0' + Magnitude % 10);
			Magnitude /= 10;
		} while (Magnitude);
		if (_Value < 0)
			*--pStart = '-';
		NStr::TCStrFixed<32> Result;
		std::memcpy(Result.f_GetBuffer(), pStart, size_t(pEnd - pStart));
		Result.f_SetLen(pEnd - pStart);
		return Result;
	}

	// Byte-for-byte equality of a string and a fixed string (both empty counts as equal).
	template <typename tf_CStr, typename tf_CFixed>
	bool fg_StrEqual(tf_CStr const &_Str, tf_CFixed const &_Fixed)
	{
		mint Len = _Str.f_GetLen();
		return Len == _Fixed.f_GetLen() && (Len == 0 || std::memcmp(_Str.f_GetStr(), _Fixed.f_GetStr(), size_t(Len)) == 0);
	}

	// The registry of this program: UTF-8 keys and values with the layout-preserving policy.
	using CRegistryPreserve = TCRegistryKeyStrPreserve<NStr::CStr, NStr::CStr, NStr::CStr>;
	using CRegistry = TCRegistry<NStr::CStr, NStr::CStr, CRegistryPreserve, 0>;
}

#include "dravinkel/container/source/RegistryParse.h"
#include "dravinkel/container/source/RegistryGenerate.h"
