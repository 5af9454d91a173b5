/*
 * Builds and queries an index over registry trees, one tree per source file. mp_Files holds the
 * file records by bare file name, mp_Namespaces lists the records of each namespace path,
 * mp_Entries holds identifiers by full key, and mp_Hashes holds pointers to entries by key hash.
 * Trees come either from an ICSourceReader through f_ParseFromSources, or from trees added with
 * f_AddFileTree and then indexed by fp_ParseFromFiles. Both paths recurse through fpr_ParseFile
 * and fpr_DoParse from the main file through its "Include" children. Queries find an entry by full
 * key and read its registry node. Every parse error throws through fp_ReportError, so a failed
 * parse leaves partial indexes.
 */
#include "projects/xrcc/source/LocalizationFormat.h"

#include "dravinkel/string/source/Format.h"
#include "dravinkel/string/source/FormatNumberParse.h"

#include <cstring>

namespace NTranslate
{
	using NDvk::NStr::CStr;
	using NDvk::NStr::fg_Format;
	using NDvk::NContainer::TCVector;
	using CRegistry = CLocalizationFormat::CRegistry;

	namespace
	{
		// A reference chain longer than this is a cycle (or as good as one): its text is empty.
		constexpr int mc_MaxReferenceDepth = 64;

		// Letters, '_' and every byte from 127 up count as name characters, so UTF-8 multi-byte
		// names pass. Digits are added only after the first character.
		bool fg_IsNameStart(unsigned char _Character)
		{
			return (_Character >= 'a' && _Character <= 'z') || (_Character >= 'A' && _Character <= 'Z') || _Character == '_'
				|| _Character >= 127;
		}

		// For example, "Menu_2" passes, while "2Menu" and "Menu-2" fail.
		bool fg_IsValidName(CStr const &_Name)
		{
			auto const *pName = reinterpret_cast<unsigned char const *>(_Name.f_GetStr());
			if (!fg_IsNameStart(pName[0]))
				return false;
			for (auto const *pCharacter = pName + 1; *pCharacter; ++pCharacter)
			{
				if (!fg_IsNameStart(*pCharacter) && !(*pCharacter >= '0' && *pCharacter <= '9'))
					return false;
			}
			return true;
		}

		// Lenient integer of an option value.
		std::int32_t fg_OptionInt(CStr const &_Value, std::int32_t _Default)
		{
			char const *pCursor = _Value.f_GetStr();
			return NDvk::NStr::fg_StrToInt(pCursor, _Default, nullptr, true);
		}

		// A key that is wholly a non-negative integer (a parameter declaration).
		bool fg_IsParameterKey(CStr const &_Key)
		{
			char const *pCursor = _Key.f_GetStr();
			// The -1 default falls below the >= 0 test, so a key that does not parse as a number
			// is not a parameter.
			return !_Key.f_IsEmpty() && NDvk::NStr::fg_StrToInt(pCursor, -1, nullptr, false) >= 0;
		}

		// "Current" and "OldText" records: the word anywhere after the key's first character.
		bool fg_ContainsAfterFirst(CStr const &_Key, char const *_pWord)
		{
			// Skipping the first character means ":00_Current" and "XOldText" match, while the
			// bare words "Current" and "OldText" do not.
			return _Key.f_GetLen() > 1 && std::strstr(_Key.f_GetStr() + 1, _pWord) != nullptr;
		}

		CStr fg_ChildValue(CRegistry const &_Node, char const *_pKey)
		{
			return _Node.f_GetChildValue(CStr(_pKey)).first;
		}

		// For example, "" and "Open" give "Open", and "Menu" and "Open" give "Menu/Open".
		CStr fg_JoinPath(CStr const &_Namespace, CStr const &_Name)
		{
			if (_Namespace.f_IsEmpty())
				return _Name;
			return _Namespace + "/" + _Name;
		}
	}

	// Example: "a" gives 5381 * 33 + 97 = 177670. Arithmetic wraps modulo 2^32.
	std::uint32_t fg_GetKeyHash(char const *_pKey, mint _Length)
	{
		std::uint32_t Hash = 5381;
		for (mint i = 0; i < _Length; ++i)
			Hash = Hash * 33 + std::uint32_t(std::int32_t(static_cast<signed char>(_pKey[i])));
		return Hash;
	}

	// mp_pMainFile, the hash pointers and the namespace lists all point into records held by
	// mp_Entries and mp_Files, so they are dropped together.
	void CLocalizationFormat::f_Clear()
	{
		mp_pMainFile = nullptr;
		mp_Hashes.f_DeleteAll();
		mp_Entries.f_DeleteAll();
		mp_Namespaces.f_DeleteAll();
		mp_Files.f_DeleteAll();
	}

	// Without a node the message is thrown bare. With a previous node, a second "file(line):
	// Previous definition" line follows.
	void CLocalizationFormat::fp_ReportError(CRegistry const *_pNode, CStr const &_Message, CRegistry const *_pPrevious) const
	{
		if (!_pNode)
			DvkThrow(NDvk::NException::CException, _Message);
		if (_pPrevious)
		{
			DvkThrow(NDvk::NException::CException,
				fg_Format("{}({}): {}\r\n{}({}): {}", _pNode->f_GetFileName(), _pNode->f_GetLine(), _Message, _pPrevious->f_GetFileName(),
					_pPrevious->f_GetLine(), "Previous definition"));
		}
		DvkThrow(NDvk::NException::CException, fg_Format("{}({}): {}", _pNode->f_GetFileName(), _pNode->f_GetLine(), _Message));
	}

	// Files are unique by bare name across all directories. Two includes of "a/x.ir" and "b/x.ir"
	// fail on the second one.
	CLocalizationFormat::CFileRecord *CLocalizationFormat::fp_RegisterFile(CStr const &_Name, CRegistry const *_pAt)
	{
		if (mp_Files.f_FindEqual(_Name))
			fp_ReportError(_pAt, fg_Format("File or file with same name has already been included: {}", _Name));
		// operator[] default-constructs the record. Its address is kept by the entries and
		// namespace records that point to it.
		return &mp_Files[_Name];
	}

	// mp_bResolvePaths must be set before parsing, because include resolution in fpr_DoParse reads
	// it. The main file is registered under its bare name with a null node, so a duplicate there
	// would throw without a location.
	void CLocalizationFormat::f_ParseFromSources(ICSourceReader &_Reader, CStr const &_MainPath, bool _bResolveRelative)
	{
		f_Clear();
		mp_bResolvePaths = _bResolveRelative;
		CStr Path = _bResolveRelative ? NDvk::NFile::CFile::fs_GetCanonicalPath(_MainPath, 1) : _MainPath;
		CFileRecord *pMain = fp_RegisterFile(NDvk::NFile::CFile::fs_GetFile(Path), nullptr);
		pMain->m_Path = Path;
		mp_pMainFile = pMain;
		fpr_ParseFile(&_Reader, *pMain, CStr(), nullptr, true, true);
		fp_CheckReferences();
	}

	// No duplicate check is made: a repeated name returns the existing record's tree and resets
	// its path.
	CRegistry &CLocalizationFormat::f_AddFileTree(CStr const &_FileName)
	{
		CFileRecord &File = mp_Files[_FileName];
		File.m_Path = _FileName;
		return File.m_Registry;
	}

	// Requires every tree to have been added with f_AddFileTree beforehand. The main tree must be
	// under mc_MainLocalizationFile, and included trees are looked up by bare name. References are
	// not checked here.
	void CLocalizationFormat::fp_ParseFromFiles()
	{
		CFileRecord *pMain = mp_Files.f_FindEqual(CStr(mc_MainLocalizationFile));
		if (!pMain)
			DvkThrow(NDvk::NException::CException, "Main file not found in binary localization");
		pMain->m_Path = CStr(mc_MainLocalizationFile);
		mp_pMainFile = pMain;
		fpr_ParseFile(nullptr, *pMain, CStr(), nullptr, true, false);
	}

	void CLocalizationFormat::fpr_ParseFile(ICSourceReader *_pReader, CFileRecord &_File, CStr const &_Namespace,
		CRegistry const *_pInclude, bool _bTopLevel, bool _bFromSources)
	{
		// Each file first gets a record for the namespace it was included into ("" for the main
		// file), listed globally. This lets identifiers placed directly in an included file attach
		// to a namespace record.
		_File.m_IncludeNamespace = _Namespace;
		CNamespaceRecord &Record = _File.m_Namespaces[_Namespace];
		Record.m_pFile = &_File;
		mp_Namespaces[_Namespace].f_Insert(&Record);

		if (_pReader)
		{
			if (!_pReader->f_FileExists(_File.m_Path))
				fp_ReportError(_pInclude, fg_Format("File not found: {}", _File.m_Path));
			_File.m_Registry.f_ParseStr(_pReader->f_ReadText(_File.m_Path), _File.m_Path);
		}

		// Reads LanguageID and CustomID from the main tree. That is why mp_pMainFile is set before
		// the first call and the main tree is read just above. Only the base language with an
		// empty custom ID counts as the default translation for option checks.
		CTranslationID ID = f_GetTranslationID();
		bool bIsDefault = ID.m_LanguageID == mc_BaseLanguageID && ID.m_CustomID.f_IsEmpty();
		fpr_DoParse(_pReader, _File.m_Registry, _Namespace, _bTopLevel, _File, bIsDefault, _bFromSources);
	}

	void CLocalizationFormat::fpr_DoParse(ICSourceReader *_pReader, CRegistry &_Node, CStr const &_Namespace, bool _bTopLevel,
		CFileRecord &_File, bool _bIsDefault, bool _bFromSources)
	{
		// These flags are per namespace block: a block may hold includes or identifiers but not
		// both, in either order.
		bool bIdentifiersSeen = false;
		bool bIncludeSeen = false;
		for (auto iChild = _Node.f_GetChildIterator(); iChild; ++iChild)
		{
			CRegistry &Child = *iChild;
			CStr const &Key = Child.m_Key;
			bool bNamespace = Key == "namespace";
			// At the main file's top level only namespace blocks are indexed. The other children
			// (LanguageID, Digest, Extends and so on) are settings read through fp_GetMainValue.
			if (_bTopLevel && !bNamespace)
				continue;

			if (bNamespace)
			{
				CStr const &Name = Child.m_Value;
				if (!fg_IsValidName(Name))
					fp_ReportError(&Child, "A namespace must only contain alpha numeric characters and start with an alpha character");
				CStr Path = fg_JoinPath(_Namespace, Name);
				if (_File.m_Namespaces.f_FindEqual(Path))
					fp_ReportError(&Child, "You cannot define the same namespace twice in the same file");
				auto &Listed = mp_Namespaces[Path];
				// A namespace already listed from another file is refused only when indexing
				// compiled trees. From sources, several files may add to one namespace.
				if (!Listed.f_IsEmpty() && !_bFromSources)
					fp_ReportError(&Child, "You cannot define the same namespace twice in different files");
				CNamespaceRecord &Record = _File.m_Namespaces[Path];
				Record.m_pFile = &_File;
				Listed.f_Insert(&Record);
				fpr_DoParse(_pReader, Child, Path, false, _File, _bIsDefault, _bFromSources);
				continue;
			}

			if (Key == "Include")
			{
				if (bIdentifiersSeen)
					fp_ReportError(&Child, "You cannot include a file in the same namespace as you specify translation identifiers");
				bIncludeSeen = true;
				CStr Path = Child.m_Value;
				// A relative include is taken against the including file's directory. It is made
				// canonical when indexing compiled trees, or when the parse resolves disk paths.
				if (!NDvk::NFile::CFile::fs_IsPathAbsolute(Path))
					Path = NDvk::NFile::CFile::fs_AppendPath(NDvk::NFile::CFile::fs_GetPath(_File.m_Path), Path);
				if (!_pReader || mp_bResolvePaths)
					Path = NDvk::NFile::CFile::fs_GetCanonicalPath(Path, _pReader ? 1 : 0);
				CStr Name = NDvk::NFile::CFile::fs_GetFile(Path);
				CFileRecord *pIncluded;
				if (_pReader)
				{
					// From sources each include registers a new record, so including the same name
					// twice throws. From compiled trees the record must already exist.
					pIncluded = fp_RegisterFile(Name, &Child);
					pIncluded->m_Path = Path;
				}
				else
				{
					pIncluded = mp_Files.f_FindEqual(Name);
					if (!pIncluded)
						fp_ReportError(nullptr, fg_Format("File '{}' not found in binary translations", Name));
					if (!mp_bKeepPaths)
						pIncluded->m_Path = Name;
				}
				pIncluded->m_pIncludedFrom = &_File;
				// The included file is parsed at the including namespace with _bTopLevel clear, so
				// its direct identifiers belong to _Namespace.
				fpr_ParseFile(_pReader, *pIncluded, _Namespace, &Child, false, _bFromSources);
				continue;
			}

			if (Key == ":private" || Key == ":protected" || Key == ":NoRemove")
			{
				CNamespaceRecord *pRecord = _File.m_Namespaces.f_FindEqual(_Namespace);
				if (!pRecord)
				{
					fp_ReportError(&Child, Key == ":private" ? "You cannot set the root namespace private"
							: Key == ":protected"            ? "You cannot set the root namespace protected"
															 : "You cannot set the root namespace no remove");
				}
				// Values are read leniently with default 0. ":protected 1" sets both m_Protected
				// and m_Private, ":protected 0" leaves m_Private as it was, and ":private" never
				// touches m_Protected.
				std::int32_t Value = fg_OptionInt(Child.m_Value, 0);
				if (Key == ":private")
					pRecord->m_Private = Value;
				else if (Key == ":protected")
				{
					pRecord->m_Protected = Value;
					if (Value)
						pRecord->m_Private = Value;
				}
				else
					pRecord->m_NoRemove = Value;
				continue;
			}

			// A translation identifier.
			if (!fg_IsValidName(Key))
				fp_ReportError(&Child, "A translation identifier must only contain alpha numeric characters and start with an alpha character");
			if (bIncludeSeen)
				fp_ReportError(&Child, "You cannot specify translation identifiers in a namespace where you previously included a file");
			bIdentifiersSeen = true;
			// Key "Open" in namespace "Menu" becomes "Menu/Open". Both the full key and its hash
			// must be unique, so a hash alone names one string.
			CStr FullKey = fg_JoinPath(_Namespace, Key);
			if (CEntry const *pPrevious = mp_Entries.f_FindEqual(FullKey))
				fp_ReportError(&Child, fg_Format("{} already defined. See previous definition: ", Key), pPrevious->m_pNode);
			std::uint32_t Hash = fg_GetKeyHash(FullKey);
			if (CEntry *const *ppPrevious = mp_Hashes.f_FindEqual(Hash))
				fp_ReportError(&Child, "Hash collision between translation ID:s. See previous definition: ", (*ppPrevious)->m_pNode);
			CNamespaceRecord *pRecord = _File.m_Namespaces.f_FindEqual(_Namespace);
			CEntry &Entry = mp_Entries[FullKey];
			Entry.m_pFile = &_File;
			Entry.m_pNamespace = pRecord;
			Entry.m_pNode = &Child;
			mp_Hashes.f_Insert(Hash, &Entry);
			if (pRecord)
				pRecord->m_Identifiers[Key] = &Entry;
			_File.m_Entries[FullKey] = &Entry;
			// Option checks are skipped when re-indexing trees that were checked when first
			// parsed.
			if (!mp_bKeepPaths)
				fp_CheckOptions(Entry, _bIsDefault);
		}
	}

	// Checks the children of one identifier. Current and OldText records are always allowed.
	// Anything else is allowed only in the default translation or a private namespace. ":MaxWidth"
	// of 1 or more needs non-empty ":Fonts". A non-zero ":WordWrap" needs ":MaxWidth" of at least
	// 1, so ":WordWrap 1" with ":MaxWidth 0" throws. Numeric keys are parameters.
	void CLocalizationFormat::fp_CheckOptions(CEntry const &_Entry, bool _bIsDefault) const
	{
		bool bPrivate = _Entry.m_pNamespace && _Entry.m_pNamespace->m_Private;
		CRegistry const &Node = *_Entry.m_pNode;
		for (auto iOption = Node.f_GetChildIterator(); iOption; ++iOption)
		{
			CStr const &Key = iOption->m_Key;
			if (fg_ContainsAfterFirst(Key, "Current") || fg_ContainsAfterFirst(Key, "OldText"))
				continue;
			if (!_bIsDefault && !bPrivate)
			{
				fp_ReportError(iOption.f_Get(),
					"You cannot specify options or parameters in translations. This is only valid for private namespaces and in the default translation.");
			}
			if (Key == ":MaxWidth")
			{
				if (fg_OptionInt(iOption->m_Value, -1) >= 1 && fg_ChildValue(Node, ":Fonts").f_IsEmpty())
					fp_ReportError(iOption.f_Get(), "You cannot specify the maximum width in pixels without also specifying fonts.");
			}
			else if (Key == ":WordWrap")
			{
				if (fg_OptionInt(iOption->m_Value, 0) != 0 && fg_OptionInt(fg_ChildValue(Node, ":MaxWidth"), -1) < 1)
					fp_ReportError(iOption.f_Get(), "You cannot specify word wrap without also specifying the maximum width.");
			}
			else if (Key == ":MaxLines" || Key == ":Fonts" || Key == ":Hide" || Key == ":OldIDs")
				;
			else if (!fg_IsParameterKey(Key))
				fp_ReportError(iOption.f_Get(), fg_Format("Unknown translation ID option: {}", Key));
		}
	}

	// An unquoted value names another full key. Only its existence is checked here: cycles pass
	// and are handled by f_GetText. All misses are gathered into one exception.
	void CLocalizationFormat::fp_CheckReferences() const
	{
		TCVector<CLocalizationParseError> Errors;
		for (auto const &Node : mp_Entries)
		{
			CRegistry const &Entry = *Node.m_Value.m_pNode;
			if (Entry.f_IsValueQuoted() || mp_Entries.f_FindEqual(Entry.m_Value))
				continue;
			CLocalizationParseError Error;
			Error.m_Message = fg_Format("Reference to {} was not found\r\n", Entry.m_Value);
			Error.m_Key = Node.m_Key;
			Error.m_File = Entry.f_GetFileName();
			Error.m_Line = Entry.f_GetLine();
			Errors.f_Insert(std::move(Error));
		}
		if (!Errors.f_IsEmpty())
			DvkThrowParserException("Reference verification failed", Errors);
	}

	// An empty result stands for a missing main file as well as a missing path.
	CStr CLocalizationFormat::fp_GetMainValue(char const *_pPath) const
	{
		if (!mp_pMainFile)
			return CStr();
		return mp_pMainFile->m_Registry.f_GetValue(CStr(_pPath), CStr());
	}

	void CLocalizationFormat::fp_SetMainValue(char const *_pPath, CStr const &_Value, bool _bQuoted)
	{
		if (!mp_pMainFile)
			DvkThrow(NDvk::NException::CException, "Main file not found in binary localization");
		CRegistry *pNode = mp_pMainFile->m_Registry.f_CreateChild(CStr(_pPath), false);
		pNode->f_SetValue(_Value);
		// The key keeps its own quoting while the value takes _bQuoted. LanguageID is written
		// unquoted and CustomID quoted.
		pNode->fp_SetQuoted(pNode->f_IsKeyQuoted(), _bQuoted);
	}

	CTranslationID CLocalizationFormat::f_GetTranslationID() const
	{
		// The two values are joined as "LanguageID.CustomID" for fs_FromText.
		return CTranslationID::fs_FromText(fp_GetMainValue("LanguageID") + "." + fp_GetMainValue("CustomID"));
	}

	CTranslationID CLocalizationFormat::f_GetExtendsID() const
	{
		return CTranslationID::fs_FromText(fp_GetMainValue("Extends/LanguageID") + "." + fp_GetMainValue("Extends/CustomID"));
	}

	void CLocalizationFormat::f_SetTranslationID(CTranslationID const &_ID)
	{
		fp_SetMainValue("LanguageID", fg_Format("0x{nfh,sz4,sf0}", std::uint32_t(_ID.m_LanguageID)), false);
		fp_SetMainValue("CustomID", _ID.m_CustomID, true);
	}

	void CLocalizationFormat::f_SetExtendsID(CTranslationID const &_ID)
	{
		fp_SetMainValue("Extends/LanguageID", fg_Format("0x{nfh,sz4,sf0}", std::uint32_t(_ID.m_LanguageID)), false);
		fp_SetMainValue("Extends/CustomID", _ID.m_CustomID, true);
	}

	void CLocalizationFormat::fs_ParseDigest(CStr const &_Text, std::uint8_t (&o_Digest)[16])
	{
		// Example: "ab 0c" gives bytes 0xab and 0x0c with the rest zero. White space is skipped
		// only between pairs. An odd trailing digit is parsed alone, so "abc" gives 0xab and then
		// 0x0c.
		std::memset(o_Digest, 0, sizeof(o_Digest));
		char const *pText = _Text.f_GetStr();
		for (int iByte = 0; iByte < 16; ++iByte)
		{
			while (*pText == ' ' || *pText == '\t' || *pText == '\r' || *pText == '\n')
				++pText;
			if (!*pText)
				break;
			char Pair[5] = {'0', 'x', pText[0], pText[1] ? pText[1] : '\0', '\0'};
			pText += pText[1] ? 2 : 1;
			char const *pCursor = Pair;
			o_Digest[iByte] = std::uint8_t(NDvk::NStr::fg_StrToInt(pCursor, 0, nullptr, true));
		}
	}

	void CLocalizationFormat::f_GetDigest(std::uint8_t (&o_Digest)[16]) const
	{
		fs_ParseDigest(fp_GetMainValue("Digest"), o_Digest);
	}

	TCVector<CTranslationID> CLocalizationFormat::f_GetDependencies() const
	{
		TCVector<CTranslationID> Result;
		// The value is split on ';', and each part is trimmed. Empty parts are skipped, so "a; ;b"
		// yields two identifiers.
		CStr Text = fp_GetMainValue("Dependecies");
		char const *pStart = Text.f_GetStr();
		while (*pStart)
		{
			char const *pEnd = std::strchr(pStart, ';');
			CStr Part;
			Part.f_SetStr(pStart, pEnd ? pEnd - pStart : mint(std::strlen(pStart)));
			Part.f_TrimLeft();
			Part.f_TrimRight();
			if (!Part.f_IsEmpty())
				Result.f_Insert(CTranslationID::fs_FromText(Part));
			if (!pEnd)
				break;
			pStart = pEnd + 1;
		}
		return Result;
	}

	TCVector<CStr> CLocalizationFormat::f_GetFiles() const
	{
		TCVector<CStr> Result;
		for (auto const &Node : mp_Files)
			Result.f_Insert(Node.m_Key);
		return Result;
	}

	CStr CLocalizationFormat::f_GetFilePath(CStr const &_FileName) const
	{
		CFileRecord const *pFile = mp_Files.f_FindEqual(_FileName);
		return pFile ? pFile->m_Path : CStr();
	}

	CLocalizationFormat::CRegistry const *CLocalizationFormat::f_GetFileTree(CStr const &_FileName) const
	{
		CFileRecord const *pFile = mp_Files.f_FindEqual(_FileName);
		return pFile ? &pFile->m_Registry : nullptr;
	}

	CStr CLocalizationFormat::f_GetMainFilePath() const
	{
		return mp_pMainFile ? mp_pMainFile->m_Path : CStr();
	}

	TCVector<CStr> CLocalizationFormat::f_GetKeysInFile(CStr const &_FileName) const
	{
		TCVector<CStr> Result;
		if (CFileRecord const *pFile = mp_Files.f_FindEqual(_FileName))
		{
			for (auto const &Node : pFile->m_Entries)
				Result.f_Insert(Node.m_Key);
		}
		return Result;
	}

	TCVector<CStr> CLocalizationFormat::f_GetKeys() const
	{
		TCVector<CStr> Result;
		for (auto const &Node : mp_Entries)
			Result.f_Insert(Node.m_Key);
		return Result;
	}

	TCVector<CStr> CLocalizationFormat::f_GetPublicKeys() const
	{
		TCVector<CStr> Result;
		for (auto const &Node : mp_Entries)
		{
			if (!(Node.m_Value.m_pNamespace && Node.m_Value.m_pNamespace->m_Private))
				Result.f_Insert(Node.m_Key);
		}
		return Result;
	}

	bool CLocalizationFormat::f_IsPrivate(CStr const &_Key) const
	{
		CEntry const *pEntry = fp_FindEntry(_Key);
		return pEntry && pEntry->m_pNamespace && pEntry->m_pNamespace->m_Private;
	}

	CStr CLocalizationFormat::f_GetKeyFromHash(std::uint32_t _Hash) const
	{
		// The hash gives the entry. The full key is recovered by scanning that entry's file for
		// the same pointer, which is linear in the file's entries.
		CEntry *const *ppEntry = mp_Hashes.f_FindEqual(_Hash);
		if (!ppEntry)
			return CStr();
		for (auto const &Node : (*ppEntry)->m_pFile->m_Entries)
		{
			if (Node.m_Value == *ppEntry)
				return Node.m_Key;
		}
		return CStr();
	}

	CStr CLocalizationFormat::f_GetValue(CStr const &_Key) const
	{
		CEntry const *pEntry = fp_FindEntry(_Key);
		return pEntry ? pEntry->m_pNode->m_Value : CStr();
	}

	CStr CLocalizationFormat::f_GetText(CStr const &_Key) const
	{
		// Unquoted values are followed as keys. Example: A = B (unquoted) and B = "Hi" gives "Hi".
		// A and B naming each other run out the 64 hops and give empty.
		CStr Key = _Key;
		for (int iDepth = 0; iDepth < mc_MaxReferenceDepth; ++iDepth)
		{
			CEntry const *pEntry = fp_FindEntry(Key);
			if (!pEntry)
				return CStr();
			if (pEntry->m_pNode->f_IsValueQuoted())
				return pEntry->m_pNode->m_Value;
			Key = pEntry->m_pNode->m_Value;
		}
		return CStr();
	}

	CStr CLocalizationFormat::f_GetSourceFile(CStr const &_Key) const
	{
		CEntry const *pEntry = fp_FindEntry(_Key);
		return pEntry ? pEntry->m_pNode->f_GetFileName() : CStr();
	}

	std::uint32_t CLocalizationFormat::f_GetLine(CStr const &_Key) const
	{
		CEntry const *pEntry = fp_FindEntry(_Key);
		return pEntry ? pEntry->m_pNode->f_GetLine() : 0;
	}

	TCVector<CStr> CLocalizationFormat::f_GetParameters(CStr const &_Key) const
	{
		TCVector<CStr> Result;
		CEntry const *pEntry = fp_FindEntry(_Key);
		if (!pEntry)
			return Result;
		// Parameters are the children "0", "1", ... in sequence, and the loop stops at the first
		// gap. Children "0", "1" and "3" yield two values.
		for (std::int64_t i = 0;; ++i)
		{
			auto Number = NDvk::NRegistry::fg_Int64ToStr(i);
			CRegistry *pChild = pEntry->m_pNode->fp_FindEqual(Number.f_GetStr(), Number.f_GetLen());
			if (!pChild)
				break;
			Result.f_Insert(pChild->m_Value);
		}
		return Result;
	}

	CLocalizationFormat::CAttributes CLocalizationFormat::f_GetAttributes(CStr const &_Key) const
	{
		// Starts with all width bits set and zero lines. ":MaxWidth 300" stores 300 in bits 0-21,
		// ":MaxLines 2" stores 2 << 22, and ":WordWrap 1" sets bit 30. A width of -1 masks to
		// 0x3FFFFF. A repeated option overrides the earlier one.
		CAttributes Attributes;
		CEntry const *pEntry = fp_FindEntry(_Key);
		if (!pEntry)
			return Attributes;
		for (auto iOption = pEntry->m_pNode->f_GetChildIterator(); iOption; ++iOption)
		{
			CStr const &Key = iOption->m_Key;
			CStr const &Value = iOption->m_Value;
			if (Key == ":MaxWidth")
				Attributes.m_Attributes = (Attributes.m_Attributes & ~0x3FFFFFu) | (std::uint32_t(fg_OptionInt(Value, -1)) & 0x3FFFFFu);
			else if (Key == ":MaxLines")
				Attributes.m_Attributes = (Attributes.m_Attributes & ~(0xFFu << 22)) | ((std::uint32_t(fg_OptionInt(Value, 0)) & 0xFFu) << 22);
			else if (Key == ":WordWrap")
				Attributes.m_Attributes = (Attributes.m_Attributes & ~(1u << 30)) | ((std::uint32_t(fg_OptionInt(Value, 0)) & 1u) << 30);
			else if (Key == ":Fonts")
				Attributes.m_Fonts = Value;
			else if (fg_ContainsAfterFirst(Key, "OldText"))
				Attributes.m_Attributes |= 1u << 31;
		}
		return Attributes;
	}

	CStr CLocalizationFormat::f_GetOption(CStr const &_Key, CStr const &_Option) const
	{
		return f_GetOptionQuoted(_Key, _Option).first;
	}

	std::pair<CStr, bool> CLocalizationFormat::f_GetOptionQuoted(CStr const &_Key, CStr const &_Option) const
	{
		CEntry const *pEntry = fp_FindEntry(_Key);
		if (!pEntry)
			return {CStr(), false};
		return pEntry->m_pNode->f_GetChildValue(_Option);
	}

	std::pair<CStr, std::uint32_t> CLocalizationFormat::f_FindOption(CStr const &_Key, char const *_pText) const
	{
		CEntry const *pEntry = fp_FindEntry(_Key);
		if (pEntry)
		{
			for (auto iOption = pEntry->m_pNode->f_GetChildIterator(); iOption; ++iOption)
			{
				if (std::strstr(iOption->m_Key.f_GetStr(), _pText))
					return {iOption->m_Value, iOption->f_GetLine()};
			}
		}
		return {CStr(), 0};
	}

	// Removes the entry from all indexes before mp_Entries, because the entry is read until then.
	// The hash is recomputed from the full key, and the namespace map is keyed by the bare node
	// key. The registry node itself stays in its tree.
	void CLocalizationFormat::f_RemoveEntry(CStr const &_Key)
	{
		CEntry *pEntry = mp_Entries.f_FindEqual(_Key);
		if (!pEntry)
			return;
		mp_Hashes.f_Remove(fg_GetKeyHash(_Key));
		pEntry->m_pFile->m_Entries.f_Remove(_Key);
		if (pEntry->m_pNamespace)
			pEntry->m_pNamespace->m_Identifiers.f_Remove(pEntry->m_pNode->m_Key);
		mp_Entries.f_Remove(_Key);
	}
}
