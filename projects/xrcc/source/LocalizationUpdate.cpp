// Bringing a translation up to date against the languages it extends: the base's strings in the translation's
// folders, each translated text kept, and per level a Current record (the text the level below was made from) and,
// where that changed, an OldText record with the earlier text or the word Deleted.
#include "projects/xrcc/source/LocalizationFormat.h"

#include "dravinkel/string/source/Format.h"

#include <cstring>

namespace NTranslate
{
	using NDvk::NStr::CStr;
	using NDvk::NStr::fg_Format;
	using NDvk::NContainer::TCMap;
	using NDvk::NContainer::TCVector;
	using CRegistry = CLocalizationFormat::CRegistry;

	namespace
	{
		// Unquoted value meaning a level had no text for the key; gc_Deleted pairs it with quoting
		// off, so it never equals a quoted text that happens to read the same.
		constexpr char const *mc_Deleted = "Deleted";
		constexpr char const *mc_SharedFile = "QVTLocalizeShared.ir";
		constexpr char const *mc_SharedPrefix = "NLocalize/NShared";

		// A record value with its quoting.
		struct CRecord
		{
			CStr m_Value;
			// Part of equality: the same value quoted and unquoted gives two different records.
			bool m_bQuoted = false;

			// The defaulted comparison compares both the value and its quoting.
			bool operator==(CRecord const &_Other) const = default;
		};

		CRecord const gc_Deleted{CStr(mc_Deleted), false};

		// Takes the text by value, so the caller's string keeps its whitespace.
		CStr fg_Trim(CStr _Text)
		{
			_Text.f_TrimLeft();
			_Text.f_TrimRight();
			return _Text;
		}

		// The whitespace that begins the last line of the text before a key.
		CStr fg_Indentation(CRegistry const &_Node)
		{
			CStr const &Before = _Node.f_GetText(NDvk::NRegistry::ERegistryText_BeforeKey);
			char const *pText = Before.f_GetStr();
			char const *pLineStart = pText;
			// Finds the start of the last line: for "\r\n\t\tName" the line start is just after
			// the '\n'; text with no newline starts at its first character.
			for (char const *p = pText; *p; ++p)
			{
				if (*p == '\n')
					pLineStart = p + 1;
			}
			char const *pEnd = pLineStart;
			// Only spaces and tabs count, so for the example above the result is "\t\t".
			while (*pEnd == ' ' || *pEnd == '\t')
				++pEnd;
			CStr Indentation;
			Indentation.f_SetStr(pLineStart, pEnd - pLineStart);
			return Indentation;
		}

		void fg_SetRecord(CRegistry &_Entry, CStr const &_Key, CRecord const &_Record)
		{
			CRegistry *pChild = _Entry.f_CreateChild(_Key, false);
			pChild->f_SetValue(_Record.m_Value);
			pChild->fp_SetQuoted(false, _Record.m_bQuoted);
			// A created record takes the entry's file name with position 0.
			pChild->fp_SetLocation(_Entry.f_GetFileName(), 0);
		}

		void fg_SetValue(CRegistry &_Entry, CStr const &_Value, bool _bQuoted)
		{
			_Entry.f_SetValue(_Value);
			// Keeps the key's own quoting and changes only the value's.
			_Entry.fp_SetQuoted(_Entry.f_IsKeyQuoted(), _bQuoted);
		}

		bool fg_IsSharedReference(CRegistry const &_Entry)
		{
			mint PrefixLength = mint(std::strlen(mc_SharedPrefix));
			// A quoted value is always its own text; an unquoted one counts when it begins with
			// the prefix, so a longer path under it counts as well.
			return !_Entry.f_IsValueQuoted() && _Entry.m_Value.f_GetLen() >= PrefixLength
				&& std::memcmp(_Entry.m_Value.f_GetStr(), mc_SharedPrefix, size_t(PrefixLength)) == 0;
		}
	}

	void CLocalizationFormat::f_UpdateTranslation(TCVector<CLocalizationFormat> const &_Chain)
	{
		mint nChain = _Chain.f_GetLen();
		// The chain runs from the translation at index 0 to the base at the last index; an empty
		// chain throws before any element is read.
		if (nChain == 0)
			DvkThrow(NDvk::NContainer::CExceptionListBoundCheck, "Tried to access element outside list");
		CLocalizationFormat const &Base = _Chain[nChain - 1];
		CLocalizationFormat const &Translation = _Chain[0];

		// 1. The base's files in the translation's folder.
		fp_CopyFrom(Base, NDvk::NFile::CFile::fs_GetPath(Translation.f_GetMainFilePath()));

		// 2. Every entry: the comment with its hash and parameters, no children, and the old keys it replaces.
		TCMap<CStr, CStr> OldToCurrent;
		// Filled together with OldToCurrent: current key to its old keys, and each old key back to
		// its current one.
		TCMap<CStr, TCVector<CStr>> OldKeysOf;
		for (auto &Node : mp_Entries)
		{
			CStr const &Key = Node.m_Key;
			CRegistry &Entry = *Node.m_Value.m_pNode;
			CEntry const *pBaseEntry = Base.fp_FindEntry(Key);
			// One tab deeper than the line the key starts on.
			CStr Indent = fg_Indentation(Entry) + "\t";
			CStr Comment = fg_Format("\r\n{}// {nfh,sz8,sf0}\r\n", Indent, fg_GetKeyHash(Key));
			if (pBaseEntry)
			{
				CRegistry const &BaseNode = *pBaseEntry->m_pNode;
				for (auto iChild = BaseNode.f_GetChildIterator(); iChild; ++iChild)
				{
					// Keys starting with ':' are options such as :OldIDs and the level records,
					// not parameters to list.
					if (iChild->m_Key.f_GetStr()[0] == ':')
						continue;
					Comment += fg_Format("{}// {} {}", Indent, iChild->m_Key, iChild->m_Value);
					CStr Trailing = fg_Trim(iChild->f_GetText(NDvk::NRegistry::ERegistryText_AfterValue));
					// A trailing "// note" loses its slashes so the line reads " - note" rather
					// than doubling the comment mark.
					if (Trailing.f_GetLen() >= 2 && std::memcmp(Trailing.f_GetStr(), "//", 2) == 0)
						Trailing = fg_Trim(Trailing.f_Extract(2));
					if (!Trailing.f_IsEmpty())
						Comment += fg_Format(" - {}", Trailing);
					Comment += "\r\n";
				}
				CStr Own = fg_Trim(BaseNode.f_GetText(NDvk::NRegistry::ERegistryText_AfterOpen));
				if (!Own.f_IsEmpty())
					Comment += fg_Format("\r\n{}{}\r\n", Indent, Own);
				CStr OldIDs = Base.f_GetOption(Key, CStr(":OldIDs"));
				char const *pOld = OldIDs.f_GetStr();
				// Splits on ';' and skips empty pieces: "A;;B;" gives A, then B, then stops at the
				// empty rest.
				while (*pOld)
				{
					char const *pEnd = std::strchr(pOld, ';');
					CStr Old;
					Old.f_SetStr(pOld, pEnd ? pEnd - pOld : mint(std::strlen(pOld)));
					if (!Old.f_IsEmpty())
					{
						OldToCurrent[Old] = Key;
						OldKeysOf[Key].f_Insert(Old);
					}
					if (!pEnd)
						break;
					pOld = pEnd + 1;
				}
			}
			// Children are deleted here so step 3 rebuilds every record; an entry the base lacks
			// gets only the hash line.
			Entry.fp_SetText(NDvk::NRegistry::ERegistryText_AfterOpen, Comment);
			Entry.f_DeleteChildren();
		}

		// The key of K in a format, or of one of K's old keys; empty when the format has neither.
		auto fFind = [&](CLocalizationFormat const &_Format, CStr const &_Key) -> CStr {
			// The key itself wins; otherwise old keys are tried in their :OldIDs order and the
			// first one present is returned.
			if (_Format.fp_FindEntry(_Key))
				return _Key;
			if (auto const *pOld = OldKeysOf.f_FindEqual(_Key))
			{
				for (auto const &Old : *pOld)
				{
					if (_Format.fp_FindEntry(Old))
						return Old;
				}
			}
			return CStr();
		};

		// 3. Level by level from the base down to the translation.
		TCMap<CStr, bool> Keys;
		for (auto const &Node : Base.mp_Entries)
			Keys[Node.m_Key] = true;
		// A translation with no entries gets Current records only, never OldText.
		bool bNewTranslation = Translation.mp_Entries.f_IsEmpty();
		for (mint iLevel = 0; iLevel + 1 < nChain; ++iLevel)
		{
			// Level 0 pairs the base with the level just above it. With three formats: level 0 is
			// Z=1, P=2; level 1 is Z=0, P=1, the translation.
			mint iZ = nChain - 2 - iLevel;
			CLocalizationFormat const &Z = _Chain[iZ];
			CLocalizationFormat const &P = _Chain[iZ + 1];
			CStr CurrentKey = fg_Format(":{sl2,sf0}_Current", iLevel);
			CStr OldTextKey = fg_Format(":{sl2,sf0}_OldText", iLevel);
			// Keys only grows, so a key that a lower level dropped is still handled at every later
			// level.
			for (auto const &Node : Z.mp_Entries)
			{
				if (!Keys.f_FindEqual(Node.m_Key))
					Keys[Node.m_Key] = true;
			}
			for (auto const &KeyNode : Keys)
			{
				CStr const &Key = KeyNode.m_Key;
				// An old key with no base entry of its own is reached through its current key by
				// fFind, so it is not handled twice.
				if (OldToCurrent.f_FindEqual(Key) && !Base.fp_FindEntry(Key))
					continue;
				CStr ZKey = fFind(Z, Key), PKey = fFind(P, Key), TKey = fFind(Translation, Key);
				bool bZ = !ZKey.f_IsEmpty(), bP = !PKey.f_IsEmpty();
				CEntry *pResult = mp_Entries.f_FindEqual(Key);
				if (!pResult && (bZ || bP))
				{
					CEntry const &Found = *(bP ? P.fp_FindEntry(PKey) : Z.fp_FindEntry(ZKey));
					char const *pKey = Key.f_GetStr();
					char const *pSlash = std::strrchr(pKey, '/');
					// Namespace is everything before the last '/': "A/B/C" gives "A/B"; a key
					// without a slash gets an empty namespace.
					CStr Namespace = pSlash ? Key.f_Left(pSlash - pKey) : CStr();
					CFileRecord &File = f_GetFileForNamespace(Namespace, NDvk::NFile::CFile::fs_GetFile(Found.m_pFile->m_Path));
					pResult = &fp_GetOrCreateEntry(File, Key);
				}
				if (!pResult)
					continue;
				CRegistry &Result = *pResult->m_pNode;
				// Recorded is what Z says its level was made from, New is P's present text
				// (quoted); either stays Deleted when its format lacks the key.
				CRecord Recorded = gc_Deleted, New = gc_Deleted;
				if (bZ)
				{
					CRegistry const &ZNode = *Z.fp_FindEntry(ZKey)->m_pNode;
					// Each level overwrites the value, so the translation's own text, at the last
					// level, wins where it has one.
					fg_SetValue(Result, ZNode.m_Value, ZNode.f_IsValueQuoted());
					Result.fp_SetText(NDvk::NRegistry::ERegistryText_AfterValue, ZNode.f_GetText(NDvk::NRegistry::ERegistryText_AfterValue));
					auto Current = Z.f_GetOptionQuoted(ZKey, CurrentKey);
					Recorded = CRecord{Current.first, Current.second};
				}
				if (bP)
					New = CRecord{P.f_GetText(PKey), true};
				if (!bNewTranslation)
				{
					auto TCurrent = TKey.f_IsEmpty() ? std::pair<CStr, bool>() : Translation.f_GetOptionQuoted(TKey, CurrentKey);
					// An unchanged source keeps the translation's earlier OldText. When it
					// changed, the translation's old Current, say "Hello" against a new "Hello
					// there", becomes the OldText.
					if (CRecord{TCurrent.first, TCurrent.second} == New)
					{
						auto TOld = TKey.f_IsEmpty() ? std::pair<CStr, bool>() : Translation.f_GetOptionQuoted(TKey, OldTextKey);
						// A quoted empty text still counts as a record worth keeping.
						if (TOld.second || !TOld.first.f_IsEmpty())
							fg_SetRecord(Result, OldTextKey, CRecord{TOld.first, TOld.second});
					}
					else
						fg_SetRecord(Result, OldTextKey, Recorded);
				}
				fg_SetRecord(Result, CurrentKey, New);
			}
		}

		// 4. Strings shared through references into the shared file.
		if (mp_Files.f_FindEqual(CStr(mc_SharedFile)) && Base.mp_Files.f_FindEqual(CStr(mc_SharedFile)))
			fp_UpdateSharedStrings(Base);

		// 5. The translation's identity.
		f_SetTranslationID(Translation.f_GetTranslationID());
		f_SetExtendsID(Translation.f_GetExtendsID());
	}

	void CLocalizationFormat::fp_UpdateSharedStrings(CLocalizationFormat const &_Base)
	{
		// Shared key to the base keys whose values refer to it, in the base's entry order.
		TCMap<CStr, TCVector<CStr>> ReferringKeys;
		for (auto const &Node : _Base.mp_Entries)
		{
			CRegistry const &Entry = *Node.m_Value.m_pNode;
			if (fg_IsSharedReference(Entry))
				ReferringKeys[Entry.m_Value].f_Insert(Node.m_Key);
		}

		for (auto const &Node : ReferringKeys)
		{
			CStr const &Shared = Node.m_Key;
			CEntry *pShared = mp_Entries.f_FindEqual(Shared);
			if (!pShared)
				continue;
			CRegistry &SharedNode = *pShared->m_pNode;
			auto fMakeReference = [&](CStr const &_Key) {
				if (CEntry *pEntry = mp_Entries.f_FindEqual(_Key))
					fg_SetValue(*pEntry->m_pNode, Shared, false);
			};
			auto OldText = f_GetOptionQuoted(Shared, CStr(":00_OldText"));
			if (!OldText.second && OldText.first == mc_Deleted)
			{
				// New to this translation: the text its users agree on most.
				TCMap<CStr, mint> Counts;
				CStr Best, Supplier;
				mint BestCount = 0;
				for (auto const &Key : Node.m_Value)
				{
					CStr Text = f_GetText(Key);
					mint Count = ++Counts[Text];
					// '>=' lets the later key win a tie: texts A,B,A,B end at two each and choose
					// B, supplied by the last key.
					if (Count >= BestCount)
					{
						BestCount = Count;
						Best = Text;
						Supplier = Key;
					}
				}
				if (BestCount == 0)
					continue;
				fg_SetValue(SharedNode, Best, true);
				if (!(f_GetAttributes(Supplier).m_Attributes >> 31))
				{
					if (CRegistry *pOld = SharedNode.f_GetChild(CStr(":00_OldText")))
						CRegistry::fsp_Delete(pOld);
				}
				for (auto const &Key : Node.m_Value)
				{
					auto KeyOld = f_GetOptionQuoted(Key, CStr(":00_OldText"));
					// Users whose text differs and that are not new themselves keep their own
					// text.
					if (f_GetText(Key) == Best || (!KeyOld.second && KeyOld.first == mc_Deleted))
						fMakeReference(Key);
				}
			}
			else
			{
				CStr SharedText = f_GetText(Shared);
				for (auto const &Key : Node.m_Value)
				{
					// Only users already agreeing with the shared text become references again.
					if (f_GetText(Key) == SharedText)
						fMakeReference(Key);
				}
			}
		}

		// References the base no longer makes become texts of their own.
		for (auto &Node : mp_Entries)
		{
			CRegistry &Entry = *Node.m_Value.m_pNode;
			if (!fg_IsSharedReference(Entry))
				continue;
			bool bListed = false;
			// An entry counts as listed only if the base names this very key for this shared
			// string.
			if (auto const *pReferring = ReferringKeys.f_FindEqual(Entry.m_Value))
			{
				for (auto const &Key : *pReferring)
					bListed = bListed || Key == Node.m_Key;
			}
			if (!bListed)
				fg_SetValue(Entry, f_GetText(Node.m_Key), true);
		}

		// Shared strings nobody refers to any more go.
		TCVector<CStr> Unused;
		// Collected first and removed afterwards, so the shared file's entries are not changed
		// while being iterated.
		if (CFileRecord *pSharedFile = mp_Files.f_FindEqual(CStr(mc_SharedFile)))
		{
			for (auto const &Node : pSharedFile->m_Entries)
			{
				if (!ReferringKeys.f_FindEqual(Node.m_Key))
					Unused.f_Insert(Node.m_Key);
			}
		}
		for (auto const &Key : Unused)
		{
			// The node pointer is taken before f_RemoveEntry and freed only after it.
			CRegistry *pNode = mp_Entries.f_FindEqual(Key)->m_pNode;
			f_RemoveEntry(Key);
			CRegistry::fsp_Delete(pNode);
		}
	}
}
