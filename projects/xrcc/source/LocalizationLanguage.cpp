/*
 * Builds a language's compiled strings and answers lookups on them. The entry map, keyed by key
 * hash, owns each string's sections, key, font and attributes. The id vector and the alias map
 * hold pointers into that map's nodes, so both are rebuilt whenever the entries are replaced. The
 * compiling constructor and f_Consume both call fp_PrepareIDs and then fp_AssignID on each node.
 * Lookups go through fp_FindHash (entries, then aliases) or fp_FindID (the id vector), and the
 * text lookups evaluate the found sections through COptimizedAst. The stream helpers read
 * little-endian integers and bound every count and nesting depth by what the stream can hold.
 */
#include "projects/xrcc/source/LocalizationLanguage.h"
#include "projects/xrcc/source/LocalizationStringCompiler.h"

#include "dravinkel/string/source/StrStream.h"

#include <cstring>
#include <utility>

namespace NTranslate
{
	using NDvk::NStr::CStr;
	using NLocalization::COptimizedAst;
	using NDvk::NStream::CBinaryStreamDefault;

	// A function-local static, built on the first call. Both text lookups here return this same
	// object when nothing is found, so a caller may keep the reference for the rest of the
	// program.
	CStr const &CLanguage::fs_GetEmptyText()
	{
		static CStr const s_Empty;
		return s_Empty;
	}

	namespace
	{
		// The deepest nesting of conditions and nested lists read from a stream: a corrupt file must not exhaust
		// the stack. Compiled strings nest a few levels at most.
		constexpr int mc_MaxSectionDepth = 128;

		// Little-endian whatever the host: bytes 01 02 03 04 give 0x04030201.
		std::uint32_t fg_ConsumeUInt32(CBinaryStreamDefault &_Stream)
		{
			unsigned char Bytes[4];
			_Stream.f_ConsumeBytes(Bytes, 4);
			return std::uint32_t(Bytes[0]) | (std::uint32_t(Bytes[1]) << 8) | (std::uint32_t(Bytes[2]) << 16) | (std::uint32_t(Bytes[3]) << 24);
		}

		std::uint64_t fg_ConsumeUInt64(CBinaryStreamDefault &_Stream)
		{
			// The low word is read in its own statement because the operands of | are unsequenced;
			// reading both halves in one expression could swap them.
			std::uint64_t Low = fg_ConsumeUInt32(_Stream);
			return Low | (std::uint64_t(fg_ConsumeUInt32(_Stream)) << 32);
		}

		// A count must fit in what the stream still holds (each element takes at least _MinSize bytes), so a
		// corrupt count fails at once instead of sizing a huge list.
		void fg_CheckCount(CBinaryStreamDefault &_Stream, std::uint64_t _Count, std::uint64_t _MinSize)
		{
			// Left is negative when the position is past the length, which throws as well.
			// Example: with 10 bytes left and _MinSize 4, a count of 2 passes and a count of 3
			// throws.
			mint Left = _Stream.f_GetLength() - _Stream.f_GetPosition();
			if (Left < 0 || _Count > std::uint64_t(Left) / _MinSize)
				DvkThrow(NDvk::NFile::CExceptionFile, NDvk::NStr::fg_Format("Count {} in stream exceeds the data left", _Count));
		}

		void fg_ConsumeValue(CBinaryStreamDefault &_Stream, COptimizedAst::CValue &o_Value)
		{
			// The layout is a 4-byte kind followed by that kind's payload: 8 bytes for Double or
			// Int64, a string for Text, or two 4-byte words for Parameter.
			std::uint32_t Kind = fg_ConsumeUInt32(_Stream);
			switch (Kind)
			{
			case COptimizedAst::EValueKind_Double:
				{
					// The 8 bytes are the double's bit pattern, copied rather than converted.
					std::uint64_t Bits = fg_ConsumeUInt64(_Stream);
					double Value;
					std::memcpy(&Value, &Bits, sizeof(Value));
					o_Value = COptimizedAst::CValue::fs_Double(Value);
				}
				break;
			case COptimizedAst::EValueKind_Int64: o_Value = COptimizedAst::CValue::fs_Int64(std::int64_t(fg_ConsumeUInt64(_Stream))); break;
			case COptimizedAst::EValueKind_Text:
				{
					CStr Text;
					Text.f_Consume(_Stream);
					o_Value = COptimizedAst::CValue::fs_Text(Text);
				}
				break;
			case COptimizedAst::EValueKind_Parameter:
				{
					// The index is read into a local first because the order in which function
					// arguments are evaluated is unspecified; otherwise the declared type could be
					// read first.
					std::uint32_t Index = fg_ConsumeUInt32(_Stream);
					o_Value = COptimizedAst::CValue::fs_Parameter(Index, fg_ConsumeUInt32(_Stream));
				}
				break;
			default: DvkThrow(NDvk::NFile::CExceptionFile, NDvk::NStr::fg_Format("Invalid value kind {} in localization stream", Kind));
			}
		}

		void fg_ConsumeSections(CBinaryStreamDefault &_Stream, COptimizedAst::CSections &o_Sections, int _Depth)
		{
			// The top list is depth 0, and each condition branch or nested list adds 1, so at most
			// 129 levels are read.
			if (_Depth > mc_MaxSectionDepth)
				DvkThrow(NDvk::NFile::CExceptionFile, "Localization sections in stream nested too deeply");
			std::uint32_t Count = fg_ConsumeUInt32(_Stream);
			// Each section takes at least its 4-byte kind.
			fg_CheckCount(_Stream, Count, 4);
			// The list is cleared because f_Consume reuses an entry node when a key repeats in the
			// stream, and the earlier record's sections must not remain.
			o_Sections.f_Clear();
			// Grown section by section: memory follows the data actually read, not a count that may be corrupt.
			for (std::uint32_t i = 0; i < Count; ++i)
			{
				// The section is inserted empty and filled in place, so a throw partway leaves a
				// default section in the list.
				COptimizedAst::CSection &Section = o_Sections.f_Insert(COptimizedAst::CSection());
				std::uint32_t Kind = fg_ConsumeUInt32(_Stream);
				switch (Kind)
				{
				case COptimizedAst::ESectionKind_Text:
					{
						CStr Text;
						Text.f_Consume(_Stream);
						Section = COptimizedAst::CSection::fs_Text(Text);
					}
					break;
				case COptimizedAst::ESectionKind_Condition:
					{
						// Stream order: operand A, operand B, Then list, Else list, then the
						// operator last.
						COptimizedAst::CCondition Condition;
						fg_ConsumeValue(_Stream, Condition.m_ValueA);
						fg_ConsumeValue(_Stream, Condition.m_ValueB);
						fg_ConsumeSections(_Stream, Condition.m_Then, _Depth + 1);
						fg_ConsumeSections(_Stream, Condition.m_Else, _Depth + 1);
						Condition.m_Operator = fg_ConsumeUInt32(_Stream);
						Section = COptimizedAst::CSection::fs_Condition(std::move(Condition));
					}
					break;
				case COptimizedAst::ESectionKind_Nested:
					{
						COptimizedAst::CSections Nested;
						fg_ConsumeSections(_Stream, Nested, _Depth + 1);
						Section = COptimizedAst::CSection::fs_Nested(std::move(Nested));
					}
					break;
				default: DvkThrow(NDvk::NFile::CExceptionFile, NDvk::NStr::fg_Format("Invalid section kind {} in localization stream", Kind));
				}
			}
		}

		// The trimmed items of an ":OldIDs" value, ";"-separated; an empty item is an item too.
		template <typename tf_FItem>
		void fg_ForEachOldID(CStr const &_Value, tf_FItem &&_fItem)
		{
			// Example: " a ; ;b;" yields "a", "" and "b". The trailing ";" adds no item because
			// the loop stops at the end, and an empty value yields none.
			char const *pText = _Value.f_GetStr();
			char const *pEnd = pText + _Value.f_GetLen();
			auto fIsBlank = [](char _Char) { return _Char == ' ' || _Char == '\b' || _Char == '\t' || _Char == '\n' || _Char == '\r'; };
			while (pText < pEnd)
			{
				char const *pSeparator = static_cast<char const *>(std::memchr(pText, ';', umint(pEnd - pText)));
				char const *pItemEnd = pSeparator ? pSeparator : pEnd;
				char const *pStart = pText;
				while (pStart < pItemEnd && fIsBlank(*pStart))
					++pStart;
				char const *pStop = pItemEnd;
				while (pStop > pStart && fIsBlank(pStop[-1]))
					--pStop;
				// The item is not zero-terminated, so it is hashed by pointer and length.
				_fItem(fg_GetKeyHash(pStart, mint(pStop - pStart)));
				pText = pSeparator ? pSeparator + 1 : pEnd;
			}
		}
	}

	// No entries, a zero digest and an empty id vector until f_Consume fills them.
	CLanguageImpl::CLanguageImpl(CTranslationIDHashes _Hashes) : mp_Hashes(_Hashes)
	{
	}

	// The steps run in order: digest, compile every string while collecting errors, move the
	// sections into entries, size the id vector, then fill each entry's key, font, attributes,
	// aliases and id. Errors throw only after all of this, so every string's error is reported
	// together.
	CLanguageImpl::CLanguageImpl(CLocalizationFormat const &_Format, CTranslationIDHashes _Hashes) : mp_Hashes(_Hashes)
	{
		_Format.f_GetDigest(mp_Digest);
		NDvk::NContainer::TCVector<CLocalizationParseError> Errors;
		{
			auto Compiled = NLocalization::fg_CompileFormat(_Format, Errors);
			for (auto &Node : Compiled)
			{
				CAstData Data;
				Data.m_Sections = std::move(Node.m_Value);
				mp_Entries.f_Insert(Node.m_Key, std::move(Data));
			}
		}
		// This runs only once every entry has been inserted, so fp_AssignID stores pointers to the
		// final nodes.
		auto Positions = fp_PrepareIDs();
		mp_Dependencies = _Format.f_GetDependencies();
		for (auto &Node : mp_Entries)
		{
			CAstData &Data = Node.m_Value;
			Data.m_Key = _Format.f_GetKeyFromHash(Node.m_Key);
			auto Attributes = _Format.f_GetAttributes(Data.m_Key);
			Data.m_Font = Attributes.m_Fonts;
			Data.m_Attributes = Attributes.m_Attributes;
			// The first entry visited keeps an old key that two entries claim.
			fg_ForEachOldID(_Format.f_GetOption(Data.m_Key, ":OldIDs"), [&](std::uint32_t _Hash) { mp_Aliases.f_Insert(_Hash, &Node); });
			fp_AssignID(Node, Positions);
		}
		if (!Errors.f_IsEmpty())
		{
			::NTranslate::CParserException Exception(DvkExceptionTypeName(CParserException), __FILE__, __LINE__,
				"NTranslate::CLanguageImpl::CLanguageImpl", "Failed to parse localization strings");
			Exception.m_Errors = Errors;
			throw Exception;
		}
	}

	// Example: table {h1, h2, h1} gives h1→2 and h2→1, and a vector of 3 empty slots.
	NDvk::NContainer::TCMap<std::uint32_t, std::uint32_t> CLanguageImpl::fp_PrepareIDs()
	{
		NDvk::NContainer::TCMap<std::uint32_t, std::uint32_t> Positions;
		for (std::uint64_t i = 0; i < mp_Hashes.m_Count; ++i)
			Positions[mp_Hashes.m_pHashes[i]] = std::uint32_t(i);
		mp_IDs.f_Clear();
		// Every slot starts null, so an id whose hash has no entry makes fp_FindID return null.
		mp_IDs.f_SetLen(mint(mp_Hashes.m_Count));
		for (auto &pSlot : mp_IDs)
			pSlot = nullptr;
		return Positions;
	}

	// A node whose hash is not in the program's table gets mc_TranslationIDNone and can be found
	// only by hash.
	void CLanguageImpl::fp_AssignID(CEntryNode &_Node, NDvk::NContainer::TCMap<std::uint32_t, std::uint32_t> const &_Positions)
	{
		if (std::uint32_t const *pPosition = _Positions.f_FindEqual(_Node.m_Key))
		{
			_Node.m_Value.m_TranslationID = *pPosition;
			mp_IDs[mint(*pPosition)] = &_Node;
		}
		else
			_Node.m_Value.m_TranslationID = mc_TranslationIDNone;
	}

	// By version: 257 or lower reads entries only; 258 adds dependencies; 259 adds aliases before
	// the dependencies; anything above 259 throws.
	void CLanguageImpl::f_Consume(CBinaryStreamDefault &_Stream, std::uint8_t const (&_Identity)[16])
	{
		// The digest is set before the version check, so it holds the identity even when reading
		// then throws.
		std::memcpy(mp_Digest, _Identity, sizeof(mp_Digest));
		std::uint32_t Version = fg_ConsumeUInt32(_Stream);
		if (Version > mc_StreamVersion)
			DvkThrow(NDvk::NException::CException, "Invalid CLanguageImpl stream version");
		// The id vector and aliases point into the entries: drop them first.
		mp_Aliases.f_DeleteAll();
		auto Positions = fp_PrepareIDs();
		mp_Entries.f_DeleteAll();

		std::uint32_t nEntries = fg_ConsumeUInt32(_Stream);
		// Key, font, attributes and section count.
		fg_CheckCount(_Stream, nEntries, 16);
		for (std::uint32_t i = 0; i < nEntries; ++i)
		{
			CStr Key;
			Key.f_Consume(_Stream);
			std::uint32_t Hash = fg_GetKeyHash(Key);
			// A key that repeats in the stream reuses its node, and the later record overwrites
			// the earlier one.
			CEntryNode *pNode = mp_Entries.f_FindNode(Hash);
			if (!pNode)
			{
				mp_Entries.f_Insert(Hash, CAstData());
				pNode = mp_Entries.f_FindNode(Hash);
			}
			CAstData &Data = pNode->m_Value;
			Data.m_Key = Key;
			fp_AssignID(*pNode, Positions);
			Data.m_Font.f_Consume(_Stream);
			Data.m_Attributes = fg_ConsumeUInt32(_Stream);
			fg_ConsumeSections(_Stream, Data.m_Sections, 0);
		}

		// Each alias is two 4-byte words, old hash then target hash.
		if (Version > 258)
		{
			std::uint32_t nAliases = fg_ConsumeUInt32(_Stream);
			fg_CheckCount(_Stream, nAliases, 8);
			for (std::uint32_t i = 0; i < nAliases; ++i)
			{
				std::uint32_t Alias = fg_ConsumeUInt32(_Stream);
				std::uint32_t Target = fg_ConsumeUInt32(_Stream);
				// An alias whose target hash names no entry is dropped.
				if (CEntryNode *pTarget = mp_Entries.f_FindNode(Target))
					mp_Aliases.f_Insert(Alias, pTarget);
			}
		}

		// Cleared regardless of version, so a stream older than 258 leaves no earlier
		// dependencies.
		mp_Dependencies.f_Clear();
		if (Version >= 258)
		{
			std::uint32_t nDependencies = fg_ConsumeUInt32(_Stream);
			fg_CheckCount(_Stream, nDependencies, 6);
			for (std::uint32_t i = 0; i < nDependencies; ++i)
			{
				CTranslationID ID;
				unsigned char Bytes[2];
				_Stream.f_ConsumeBytes(Bytes, 2);
				// A little-endian 16-bit language id.
				ID.m_LanguageID = std::uint16_t(Bytes[0] | (Bytes[1] << 8));
				ID.m_CustomID.f_Consume(_Stream);
				mp_Dependencies.f_Insert(std::move(ID));
			}
		}
	}

	// Counted by walking the map, so this takes time linear in the number of aliases.
	mint CLanguageImpl::f_GetAliasCount() const
	{
		mint Count = 0;
		for ([[maybe_unused]] auto const &Node : mp_Aliases)
			++Count;
		return Count;
	}

	// An alias hash that equals a live key's hash never wins over that key.
	CLanguageImpl::CEntryNode *CLanguageImpl::fp_FindHash(std::uint32_t _Hash) const
	{
		if (CEntryNode *pNode = mp_Entries.f_FindNode(_Hash))
			return pNode;
		if (CEntryNode *const *ppNode = mp_Aliases.f_FindEqual(_Hash))
			return *ppNode;
		return nullptr;
	}

	// mc_TranslationIDNone returns before indexing; any other id indexes the vector directly.
	CLanguageImpl::CEntryNode *CLanguageImpl::fp_FindID(std::uint32_t _ID) const
	{
		if (_ID == mc_TranslationIDNone)
			return nullptr;
		return mp_IDs[mint(_ID)];
	}

	void CLanguageImpl::f_GetDigest(std::uint8_t (&o_Digest)[16]) const
	{
		std::memcpy(o_Digest, mp_Digest, sizeof(mp_Digest));
	}

	// Arguments only decide conditions here; no argument is formatted into the text.
	CStr const &CLanguageImpl::f_GetFormatString(CStr &o_Result, std::uint32_t _ID, CFormat &_Arguments) const
	{
		CEntryNode *pNode = fp_FindID(_ID);
		if (!pNode)
			return fs_GetEmptyText();
		return COptimizedAst::fs_EvaluateString(pNode->m_Value.m_Sections, o_Result, _Arguments);
	}

	// With arguments, the evaluated text becomes the format text for the caller's object, which
	// formats the arguments into o_Result.
	CStr const &CLanguageImpl::f_Translate(CStr &o_Result, std::uint32_t _ID, CFormat &_Arguments) const
	{
		CEntryNode *pNode = fp_FindID(_ID);
		if (!pNode)
			return fs_GetEmptyText();
		// Without arguments this is exactly f_GetFormatString.
		if (_Arguments.f_GetArgumentCount() == 0)
			return COptimizedAst::fs_EvaluateString(pNode->m_Value.m_Sections, o_Result, _Arguments);
		// A plain text section is the format text itself; only other strings are evaluated first.
		CStr Evaluated;
		CStr const &Text = COptimizedAst::fs_EvaluateString(pNode->m_Value.m_Sections, Evaluated, _Arguments);
		// The caller's format pointer is saved so it can be restored on both the normal and the
		// throwing path.
		char const *pOldFormat = _Arguments.f_GetFormatText();
		_Arguments.f_SetFormatText(Text.f_GetStr());
		try
		{
			_Arguments.f_GetStr(o_Result);
		}
		catch (...)
		{
			_Arguments.f_SetFormatText(pOldFormat);
			throw;
		}
		// The caller's object must not keep pointing at a text that goes away with this call.
		_Arguments.f_SetFormatText(pOldFormat);
		return o_Result;
	}

	bool CLanguageImpl::f_GetTranslationIDFromHash(std::uint32_t &o_ID, std::uint32_t _Hash) const
	{
		CEntryNode *pNode = fp_FindHash(_Hash);
		if (!pNode)
			return false;
		o_ID = pNode->m_Value.m_TranslationID;
		return true;
	}

	// The key is hashed and then looked up as a hash, so an old key resolves through the aliases.
	bool CLanguageImpl::f_GetTranslationIDFromKey(std::uint32_t &o_ID, char const *_pKey) const
	{
		return f_GetTranslationIDFromHash(o_ID, fg_GetKeyHash(_pKey));
	}

	bool CLanguageImpl::f_GetKeyFromHash(CStr &io_Key, std::uint32_t _Hash) const
	{
		CEntryNode *pNode = fp_FindHash(_Hash);
		if (!pNode)
			return false;
		io_Key = pNode->m_Value.m_Key;
		return true;
	}

	bool CLanguageImpl::f_GetKeyFromTranslationID(CStr &io_Key, std::uint32_t _ID) const
	{
		CEntryNode *pNode = fp_FindID(_ID);
		if (!pNode)
			return false;
		io_Key = pNode->m_Value.m_Key;
		return true;
	}

	bool CLanguageImpl::f_GetHashFromKey(std::uint32_t &o_Hash, char const *_pKey) const
	{
		// m_Key is the map key, that is, the hash of the entry's current key.
		CEntryNode *pNode = fp_FindHash(fg_GetKeyHash(_pKey));
		o_Hash = pNode ? pNode->m_Key : 0;
		return pNode != nullptr;
	}

	bool CLanguageImpl::f_GetHashFromTranslationID(std::uint32_t &o_Hash, std::uint32_t _ID) const
	{
		CEntryNode *pNode = fp_FindID(_ID);
		o_Hash = pNode ? pNode->m_Key : 0;
		return pNode != nullptr;
	}

	// Appends to io_Keys without clearing it first.
	void CLanguageImpl::f_GetKeys(NDvk::NContainer::TCVector<CStr> &io_Keys) const
	{
		for (auto const &Node : mp_Entries)
			io_Keys.f_Insert(Node.m_Value.m_Key);
	}

	void CLanguageImpl::f_GetAttributes(std::uint32_t _ID, CLanguageAttributes &io_Attributes) const
	{
		CEntryNode *pNode = fp_FindID(_ID);
		if (!pNode)
			return;
		io_Attributes.m_Font = pNode->m_Value.m_Font;
		io_Attributes.m_Attributes = pNode->m_Value.m_Attributes;
	}

	// Assignment replaces o_List's content, unlike f_GetKeys, which appends.
	void CLanguageImpl::f_GetDependencies(NDvk::NContainer::TCVector<CTranslationID> &o_List) const
	{
		o_List = mp_Dependencies;
	}
}
