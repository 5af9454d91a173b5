// Editing a localization format and writing its files back.
#include "projects/xrcc/source/LocalizationFormat.h"

#include "dravinkel/string/source/Format.h"

#include <cstring>

namespace NTranslate
{
	using NDvk::NStr::CStr;
	using NDvk::NContainer::TCVector;
	using CRegistry = CLocalizationFormat::CRegistry;

	namespace
	{
		// Walks the whole tree depth first and cuts the value of every "Include" node down to its
		// bare file name, dropping any directory. This matches f_MoveToDirectory, which puts every
		// file into one directory.
		void fg_BareIncludes(CRegistry &_Node)
		{
			for (auto iChild = _Node.f_GetChildIterator(); iChild; ++iChild)
			{
				if (iChild->m_Key == "Include")
					iChild->m_Value = NDvk::NFile::CFile::fs_GetFile(iChild->m_Value);
				fg_BareIncludes(*iChild);
			}
		}

		// Keeps only the file name of _Path and joins it to _Directory, so any directory part of
		// _Path is dropped.
		CStr fg_InDirectory(CStr const &_Directory, CStr const &_Path)
		{
			return NDvk::NFile::CFile::fs_AppendPath(_Directory, NDvk::NFile::CFile::fs_GetFile(_Path));
		}
	}

	// Searches from the deepest namespace upward. "A/B/C" tries "A/B/C", then "A/B", then "A", and
	// the first namespace with a record yields the file of its first record. An empty _Namespace
	// skips straight to the lookup by file name.
	CLocalizationFormat::CFileRecord &CLocalizationFormat::f_GetFileForNamespace(CStr const &_Namespace, CStr const &_FileName)
	{
		CStr Namespace = _Namespace;
		while (!Namespace.f_IsEmpty())
		{
			if (auto const *pRecords = mp_Namespaces.f_FindEqual(Namespace); pRecords && !pRecords->f_IsEmpty())
				return *(*pRecords)[0]->m_pFile;
			char const *pText = Namespace.f_GetStr();
			char const *pSlash = std::strrchr(pText, '/');
			// Drops the last component. When there is no slash the namespace becomes empty, which
			// ends the loop.
			Namespace = pSlash ? Namespace.f_Left(pSlash - pText) : CStr();
		}
		if (CFileRecord *pFile = mp_Files.f_FindEqual(_FileName))
			return *pFile;
		// A file that is still unknown is created in the main file's directory, with its registry
		// located at that new path.
		CFileRecord &File = mp_Files[_FileName];
		File.m_Path = NDvk::NFile::CFile::fs_AppendPath(NDvk::NFile::CFile::fs_GetPath(f_GetMainFilePath()), _FileName);
		File.m_Registry.fp_SetLocation(File.m_Path, 0);
		return File;
	}

	// Both lookups come first. A key already held by another file returns that file's entry, and
	// _File is not touched. The key is split at its last slash: "Ui/Menu/Open" gives namespace
	// "Ui/Menu" and identifier "Open", while a key without a slash has an empty namespace.
	CLocalizationFormat::CEntry &CLocalizationFormat::fp_GetOrCreateEntry(CFileRecord &_File, CStr const &_FullKey)
	{
		if (CEntry **ppEntry = _File.m_Entries.f_FindEqual(_FullKey))
			return **ppEntry;
		if (CEntry *pEntry = mp_Entries.f_FindEqual(_FullKey))
			return *pEntry;

		char const *pKey = _FullKey.f_GetStr();
		char const *pLastSlash = std::strrchr(pKey, '/');
		CStr Namespace = pLastSlash ? _FullKey.f_Left(pLastSlash - pKey) : CStr();
		CStr Identifier = pLastSlash ? CStr(pLastSlash + 1) : _FullKey;

		// The namespace blocks below the file's include namespace.
		CStr Relative = Namespace;
		CStr const &Base = _File.m_IncludeNamespace;
		mint BaseLen = Base.f_GetLen();
		// Strips the file's include namespace only when the namespace is that base or starts with
		// the base plus "/". With base "Ui", "Ui/Menu" leaves "Menu" and "Ui" leaves "", while
		// "Uix" fails because the byte after "Ui" is not '/'.
		if (BaseLen > 0 && Namespace.f_GetLen() >= BaseLen && std::memcmp(pKey, Base.f_GetStr(), size_t(BaseLen)) == 0
			&& (Namespace.f_GetLen() == BaseLen || pKey[BaseLen] == '/'))
		{
			Relative = Namespace.f_GetLen() == BaseLen ? CStr() : Namespace.f_Extract(BaseLen + 1);
		}
		CRegistry *pNode = &_File.m_Registry;
		// Path restarts from Base only when a prefix was stripped. That keeps every record keyed
		// by its full namespace: "Ui" then "Ui/Menu".
		CStr Path = Relative.f_GetLen() == Namespace.f_GetLen() ? CStr() : Base;
		char const *pComponent = Relative.f_GetStr();
		// Reuses or creates one "namespace" node per component, and registers each prefix path
		// once as a namespace record of this file, both locally and in mp_Namespaces.
		while (*pComponent)
		{
			char const *pEnd = std::strchr(pComponent, '/');
			CStr Name;
			Name.f_SetStr(pComponent, pEnd ? pEnd - pComponent : mint(std::strlen(pComponent)));
			Path = Path.f_IsEmpty() ? Name : Path + "/" + Name;
			CRegistry *pChild = pNode->f_FindChild(CStr("namespace"), Name);
			if (!pChild)
			{
				pChild = pNode->f_AddChild(CStr("namespace"));
				pChild->f_SetValue(Name);
				pChild->fp_SetLocation(_File.m_Path, 0);
			}
			if (!_File.m_Namespaces.f_FindEqual(Path))
			{
				CNamespaceRecord &Record = _File.m_Namespaces[Path];
				Record.m_pFile = &_File;
				mp_Namespaces[Path].f_Insert(&Record);
			}
			pNode = pChild;
			if (!pEnd)
				break;
			pComponent = pEnd + 1;
		}

		CRegistry *pIdentifier = pNode->f_AddChild(Identifier);
		pIdentifier->fp_SetLocation(_File.m_Path, 0);
		// The loop already made this record unless no component was walked: an empty namespace, or
		// one equal to the include base.
		CNamespaceRecord *pRecord = _File.m_Namespaces.f_FindEqual(Namespace);
		if (!pRecord)
		{
			pRecord = &_File.m_Namespaces[Namespace];
			pRecord->m_pFile = &_File;
			mp_Namespaces[Namespace].f_Insert(pRecord);
		}
		// The entry is linked into four indexes: all entries, the key hash, its namespace's
		// identifiers and the file's entries.
		CEntry &Entry = mp_Entries[_FullKey];
		Entry.m_pFile = &_File;
		Entry.m_pNamespace = pRecord;
		Entry.m_pNode = pIdentifier;
		mp_Hashes[fg_GetKeyHash(_FullKey)] = &Entry;
		pRecord->m_Identifiers[Identifier] = &Entry;
		_File.m_Entries[_FullKey] = &Entry;
		return Entry;
	}

	// Changes only file paths and Include values. The entry and namespace indexes are left as they
	// are.
	void CLocalizationFormat::f_MoveToDirectory(CStr const &_Directory)
	{
		for (auto &Node : mp_Files)
		{
			fg_BareIncludes(Node.m_Value.m_Registry);
			Node.m_Value.m_Path = fg_InDirectory(_Directory, Node.m_Value.m_Path);
		}
	}

	// A read-only existing file is made writable, and failing that throws. If nothing was then
	// written because the content was unchanged, read-only is set again. A written file stays
	// writable. Returns whether a write happened.
	bool CLocalizationFormat::fs_WriteFileLazy(
		NDvk::NFile::ICFileSystemInterface &_FileSystem, TCVector<std::uint8_t> const &_Data, CStr const &_Path)
	{
		bool bCleared = false;
		if (_FileSystem.f_FileExists(_Path, NDvk::NFile::EFileAttrib_File) && !_FileSystem.f_IsWritable(_Path))
		{
			if (!_FileSystem.f_ClearReadOnly(_Path))
				DvkThrow(NDvk::NException::CException, NDvk::NStr::fg_Format("Could not make file writeble: {}", _Path));
			bCleared = true;
		}
		bool bWritten = _FileSystem.f_WriteFileIfChanged(_Data, _Path, NDvk::NTime::CTime(), 0);
		if (!bWritten && bCleared)
			_FileSystem.f_SetAttributes(_Path, _FileSystem.f_GetAttributes(_Path) | NDvk::NFile::EFileAttrib_ReadOnly);
		return bWritten;
	}

	// Every file gets its directory created, then is written as a UTF-8 byte order mark followed
	// by the generated text. Ten bytes of text give 13 bytes of data, and an empty registry gives
	// a 3-byte file. Returns true when at least one file was written.
	bool CLocalizationFormat::f_WriteFiles(NDvk::NFile::ICFileSystemInterface &_FileSystem)
	{
		bool bWritten = false;
		for (auto &Node : mp_Files)
		{
			CFileRecord &File = Node.m_Value;
			CStr Directory = NDvk::NFile::CFile::fs_GetPath(File.m_Path);
			if (!Directory.f_IsEmpty())
				_FileSystem.f_CreateDirectory(Directory);
			CStr Text = File.m_Registry.f_GenerateStr();
			TCVector<std::uint8_t> Data;
			mint Length = Text.f_GetLen();
			Data.f_SetLen(Length + 3);
			Data[0] = 0xEF;
			Data[1] = 0xBB;
			Data[2] = 0xBF;
			if (Length)
				std::memcpy(Data.f_GetArray() + 3, Text.f_GetStr(), size_t(Length));
			if (fs_WriteFileLazy(_FileSystem, Data, File.m_Path))
				bWritten = true;
		}
		return bWritten;
	}

	// "namespace" and "Include" children match by key and value, since several may share a key;
	// other children match by key alone. Missing ones are added, and values and properties are
	// overwritten from the source. Destination children absent from the source are kept.
	void CLocalizationFormat::fp_Merge(CRegistry &o_Destination, CRegistry const &_Source)
	{
		for (auto iChild = _Source.f_GetChildIterator(); iChild; ++iChild)
		{
			CRegistry const &Source = *iChild;
			CRegistry *pDestination;
			if (Source.m_Key == "namespace" || Source.m_Key == "Include")
				pDestination = o_Destination.f_FindChild(Source.m_Key, Source.m_Value);
			else
				pDestination = o_Destination.fp_FindEqual(Source.m_Key.f_GetStr(), Source.m_Key.f_GetLen());
			if (!pDestination)
				pDestination = o_Destination.f_AddChild(Source.m_Key);
			pDestination->f_SetValue(Source.m_Value);
			pDestination->fp_CopyProperties(Source);
			fp_Merge(*pDestination, Source);
		}
	}

	// Rebuilds each file by merging into an empty registry, keeping its key and optionally moving
	// its path, without baring includes. With no main file in _Source, no reindex happens.
	void CLocalizationFormat::fp_CopyFrom(CLocalizationFormat const &_Source, CStr const &_Directory)
	{
		f_Clear();
		for (auto const &Node : _Source.mp_Files)
		{
			CFileRecord &File = mp_Files[Node.m_Key];
			File.m_Path = _Directory.f_IsEmpty() ? Node.m_Value.m_Path : fg_InDirectory(_Directory, Node.m_Value.m_Path);
			File.m_Registry.fp_CopyProperties(Node.m_Value.m_Registry);
			fp_Merge(File.m_Registry, Node.m_Value.m_Registry);
		}
		if (_Source.mp_pMainFile)
			fp_Reindex(NDvk::NFile::CFile::fs_GetFile(_Source.mp_pMainFile->m_Path));
	}

	void CLocalizationFormat::f_MergeFrom(CLocalizationFormat const &_Local)
	{
		// The main name is taken before merging, falling back to mc_MainLocalizationFile. Files
		// new to this format keep _Local's path, and existing files keep their own.
		CStr MainName = mp_pMainFile ? NDvk::NFile::CFile::fs_GetFile(mp_pMainFile->m_Path) : CStr(mc_MainLocalizationFile);
		for (auto const &Node : _Local.mp_Files)
		{
			CFileRecord *pFile = mp_Files.f_FindEqual(Node.m_Key);
			if (!pFile)
			{
				pFile = &mp_Files[Node.m_Key];
				pFile->m_Path = Node.m_Value.m_Path;
				pFile->m_Registry.fp_CopyProperties(Node.m_Value.m_Registry);
			}
			fp_Merge(pFile->m_Registry, Node.m_Value.m_Registry);
		}
		fp_Reindex(MainName);
	}

	// Clears every index and back pointer, then rebuilds them by parsing from the main file found
	// by name. mp_bKeepPaths is true only during that parse and is reset even when the parse
	// throws. A missing main file throws with all indexes empty and mp_pMainFile null.
	void CLocalizationFormat::fp_Reindex(CStr const &_MainName)
	{
		mp_pMainFile = nullptr;
		mp_Hashes.f_DeleteAll();
		mp_Entries.f_DeleteAll();
		mp_Namespaces.f_DeleteAll();
		for (auto &Node : mp_Files)
		{
			Node.m_Value.m_Namespaces.f_DeleteAll();
			Node.m_Value.m_Entries.f_DeleteAll();
			Node.m_Value.m_pIncludedFrom = nullptr;
		}
		CFileRecord *pMain = mp_Files.f_FindEqual(_MainName);
		if (!pMain)
			DvkThrow(NDvk::NException::CException, "Main file not found in binary localization");
		mp_pMainFile = pMain;
		// The trees were checked when they were parsed.
		mp_bKeepPaths = true;
		try
		{
			fpr_ParseFile(nullptr, *pMain, CStr(), nullptr, true, true);
		}
		catch (...)
		{
			mp_bKeepPaths = false;
			throw;
		}
		mp_bKeepPaths = false;
	}
}
