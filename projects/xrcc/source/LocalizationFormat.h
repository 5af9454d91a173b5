#pragma once
// The localization sources of one language: one registry tree per source file, rooted at "MainLocalization.ir",
// with an index of every namespace and translation identifier. Filled from source files through a file system or
// re-indexed from the trees of a compiled language file; read by the translation context, the maintenance and the
// string compiler. One thread at a time.
#include "projects/xrcc/source/LocalizationParserException.h"
#include "projects/xrcc/source/LocalizationTranslationID.h"

#include "dravinkel/container/source/Map.h"
#include "dravinkel/container/source/Registry.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileFlags.h"
#include "dravinkel/file/source/FileSystemInterface.h"
#include "dravinkel/string/source/Str.h"

#include <cstdint>
#include <utility>

namespace NTranslate
{
	// DJB2 of a full key, bytes taken as signed 8-bit values: the name of a string everywhere outside the sources.
	std::uint32_t fg_GetKeyHash(char const *_pKey, mint _Length);
	inline std::uint32_t fg_GetKeyHash(NDvk::NStr::CStr const &_Key)
	{
		return fg_GetKeyHash(_Key.f_GetStr(), _Key.f_GetLen());
	}

	// File name of the main source file of a language.
	inline constexpr char const *mc_MainLocalizationFile = "MainLocalization.ir";

	class CLocalizationFormat
	{
	public:
		using CStr = NDvk::NStr::CStr;
		using CRegistry = NDvk::NRegistry::CRegistry;

		struct CFileRecord;
		struct CEntry;

		struct CNamespaceRecord
		{
			CFileRecord *m_pFile = nullptr;
			std::int32_t m_Private = 0;
			std::int32_t m_Protected = 0;
			std::int32_t m_NoRemove = 0;
			NDvk::NContainer::TCMap<CStr, CEntry *> m_Identifiers;
		};

		struct CEntry
		{
			CFileRecord *m_pFile = nullptr;
			CNamespaceRecord *m_pNamespace = nullptr;
			CRegistry *m_pNode = nullptr;
		};

		struct CFileRecord
		{
			CStr m_Path;
			CFileRecord *m_pIncludedFrom = nullptr;
			CStr m_IncludeNamespace;
			CRegistry m_Registry;
			NDvk::NContainer::TCMap<CStr, CNamespaceRecord> m_Namespaces;
			NDvk::NContainer::TCMap<CStr, CEntry *> m_Entries;
		};

		// What a parse from sources needs of a file system.
		class ICSourceReader
		{
		public:
			virtual bool f_FileExists(CStr const &_Path) = 0;
			// The whole file as text (byte-order mark detected, UTF-8 without one).
			virtual CStr f_ReadText(CStr const &_Path) = 0;

		protected:
			~ICSourceReader() = default;
		};

		// Font text and packed layout attributes of a string: bits 0-21 maximum width, 22-29 maximum lines, 30 word
		// wrap, 31 base text changed since the translation was made.
		struct CAttributes
		{
			CStr m_Fonts;
			std::uint32_t m_Attributes = 0x3FFFFF;
		};

		CLocalizationFormat() = default;
		// Deep copies: every tree and index (fp_CopyFrom without a directory).
		CLocalizationFormat(CLocalizationFormat const &_Other) { fp_CopyFrom(_Other, CStr()); }
		CLocalizationFormat &operator=(CLocalizationFormat const &_Other)
		{
			if (this != &_Other)
				fp_CopyFrom(_Other, CStr());
			return *this;
		}
		// Moves keep every index valid: the records live in the maps' nodes.
		CLocalizationFormat(CLocalizationFormat &&) noexcept = default;
		CLocalizationFormat &operator=(CLocalizationFormat &&) noexcept = default;

		// Parses the sources rooted at _MainPath through a file system (f_FileExists(path, mask), f_OpenFile(path,
		// flags) giving an owned binary stream), then checks the references. Errors: CException "file(line): ...";
		// missing references: CParserException "Reference verification failed".
		// Paths are made canonical against the current directory unless _bResolveRelative is clear (a file system
		// whose paths are not disk paths: they are used as they are written).
		template <typename tf_CFileSystem>
		void f_ParseFromFileSystem(tf_CFileSystem &_FileSystem, CStr const &_MainPath, bool _bResolveRelative = true);
		// The same through a source reader.
		void f_ParseFromSources(ICSourceReader &_Reader, CStr const &_MainPath, bool _bResolveRelative = true);

		// The tree of a source file read from a compiled language file, created empty under its file name; then
		// fp_ParseFromFiles indexes all of them (no reference check).
		CRegistry &f_AddFileTree(CStr const &_FileName);
		void fp_ParseFromFiles();
		void fp_CheckReferences() const;
		void f_Clear();

		CTranslationID f_GetTranslationID() const;
		CTranslationID f_GetExtendsID() const;
		void f_SetTranslationID(CTranslationID const &_ID);
		void f_SetExtendsID(CTranslationID const &_ID);
		void f_GetDigest(std::uint8_t (&o_Digest)[16]) const;
		// 16 bytes from hexadecimal pairs, white space skipped; bytes not given stay zero.
		static void fs_ParseDigest(CStr const &_Text, std::uint8_t (&o_Digest)[16]);
		NDvk::NContainer::TCVector<CTranslationID> f_GetDependencies() const;

		NDvk::NContainer::TCVector<CStr> f_GetFiles() const;
		// The main file's tree, or null when there is no main file.
		CRegistry const *f_GetMainRegistry() const { return mp_pMainFile ? &mp_pMainFile->m_Registry : nullptr; }
		CRegistry *f_GetMainRegistry() { return mp_pMainFile ? &mp_pMainFile->m_Registry : nullptr; }
		// The path of a file by its name; empty when the format has no such file.
		CStr f_GetFilePath(CStr const &_FileName) const;
		// The tree of a file by its name, or null.
		CRegistry const *f_GetFileTree(CStr const &_FileName) const;
		CStr f_GetMainFilePath() const;
		NDvk::NContainer::TCVector<CStr> f_GetKeysInFile(CStr const &_FileName) const;
		// Every full key, in key order.
		NDvk::NContainer::TCVector<CStr> f_GetKeys() const;
		NDvk::NContainer::TCVector<CStr> f_GetPublicKeys() const;
		CStr f_GetKeyFromHash(std::uint32_t _Hash) const;
		bool f_HasKey(CStr const &_Key) const { return mp_Entries.f_FindEqual(_Key) != nullptr; }
		// True when the key's namespace record is private (or protected).
		bool f_IsPrivate(CStr const &_Key) const;
		CStr f_GetValue(CStr const &_Key) const;
		// The text, following unquoted values as references to other keys; empty on a missing key or a cycle.
		CStr f_GetText(CStr const &_Key) const;
		CStr f_GetSourceFile(CStr const &_Key) const;
		// Line of the key's entry (0 when the key is undefined).
		std::uint32_t f_GetLine(CStr const &_Key) const;
		NDvk::NContainer::TCVector<CStr> f_GetParameters(CStr const &_Key) const;
		CAttributes f_GetAttributes(CStr const &_Key) const;
		CStr f_GetOption(CStr const &_Key, CStr const &_Option) const;
		std::pair<CStr, bool> f_GetOptionQuoted(CStr const &_Key, CStr const &_Option) const;
		// {value, line} of the first option whose key contains _Text.
		std::pair<CStr, std::uint32_t> f_FindOption(CStr const &_Key, char const *_pText) const;
		void f_RemoveEntry(CStr const &_Key);

		// Editing and writing (LocalizationFormatWrite.cpp).

		// The file that should receive a new identifier of _Namespace: one that defines it or the nearest enclosing
		// namespace; without one, the file _FileName (created beside the main file when missing).
		CFileRecord &f_GetFileForNamespace(CStr const &_Namespace, CStr const &_FileName);
		// The entry of _FullKey in _File or anywhere in the format; otherwise a new, empty one in _File, with the
		// namespace blocks it needs, registered in every index.
		CEntry &fp_GetOrCreateEntry(CFileRecord &_File, CStr const &_FullKey);
		// Every "Include" value becomes its bare file name and every file lies in _Directory.
		void f_MoveToDirectory(CStr const &_Directory);
		// Writes every file as registry text after a UTF-8 byte-order mark, leaving files with the same bytes
		// untouched; true when at least one file was written.
		bool f_WriteFiles(NDvk::NFile::ICFileSystemInterface &_FileSystem);
		// Writes the bytes unless the file holds them already; a read-only file is made writable for the write (and
		// read-only again when nothing was written). CException "Could not make file writeble: {}".
		static bool fs_WriteFileLazy(NDvk::NFile::ICFileSystemInterface &_FileSystem, NDvk::NContainer::TCVector<std::uint8_t> const &_Data,
			CStr const &_Path);
		// Merges the source tree into the destination: "namespace" and "Include" children match by key and value,
		// other children the first one with the key; matched and new children take the source's value and layout.
		static void fp_Merge(CRegistry &o_Destination, CRegistry const &_Source);
		// Makes this format a copy of _Source, its files moved to _Directory when one is given.
		void fp_CopyFrom(CLocalizationFormat const &_Source, CStr const &_Directory);
		// Fills this (empty) format with the translation _Chain[0] brought up to date against the languages it
		// extends (_Chain[1], ..., the base last): new strings in the base text, changed and removed strings
		// flagged with the level's Current and OldText records, translated texts kept.
		void f_UpdateTranslation(NDvk::NContainer::TCVector<CLocalizationFormat> const &_Chain);
		// Merges every file of _Local over the file of the same name (a file this format lacks is added with
		// _Local's path) and indexes the result again; a key or hash defined twice is still refused, options are not
		// checked again.
		void f_MergeFrom(CLocalizationFormat const &_Local);

	private:
		CFileRecord *fp_RegisterFile(CStr const &_Name, CRegistry const *_pAt);
		void fpr_ParseFile(ICSourceReader *_pReader, CFileRecord &_File, CStr const &_Namespace, CRegistry const *_pInclude,
			bool _bTopLevel, bool _bFromSources);
		void fpr_DoParse(ICSourceReader *_pReader, CRegistry &_Node, CStr const &_Namespace, bool _bTopLevel, CFileRecord &_File,
			bool _bIsDefault, bool _bFromSources);
		void fp_CheckOptions(CEntry const &_Entry, bool _bIsDefault) const;
		[[noreturn]] void fp_ReportError(CRegistry const *_pNode, CStr const &_Message, CRegistry const *_pPrevious = nullptr) const;
		CStr fp_GetMainValue(char const *_pPath) const;
		void fp_SetMainValue(char const *_pPath, CStr const &_Value, bool _bQuoted);
		CEntry const *fp_FindEntry(CStr const &_Key) const { return mp_Entries.f_FindEqual(_Key); }
		void fp_UpdateSharedStrings(CLocalizationFormat const &_Base);
		// Indexes the trees of the files again from the main file of that name; included files keep their paths.
		void fp_Reindex(CStr const &_MainName);

		// Set while re-indexing trees that were checked when parsed (a copy, a merge): included files keep their paths
		// and options are not checked again (a merged translation carries the base's parameters).
		bool mp_bKeepPaths = false;
		// Whether the parse under way makes paths canonical against the current directory (disk paths).
		bool mp_bResolvePaths = true;
		CFileRecord *mp_pMainFile = nullptr;
		NDvk::NContainer::TCMap<CStr, CFileRecord> mp_Files;
		NDvk::NContainer::TCMap<CStr, NDvk::NContainer::TCVector<CNamespaceRecord *>> mp_Namespaces;
		NDvk::NContainer::TCMap<CStr, CEntry> mp_Entries;
		NDvk::NContainer::TCMap<std::uint32_t, CEntry *> mp_Hashes;
	};

	template <typename tf_CFileSystem>
	void CLocalizationFormat::f_ParseFromFileSystem(tf_CFileSystem &_FileSystem, CStr const &_MainPath, bool _bResolveRelative)
	{
		struct CReader final : ICSourceReader
		{
			tf_CFileSystem &m_FileSystem;
			explicit CReader(tf_CFileSystem &_FileSystem) : m_FileSystem(_FileSystem) {}

			bool f_FileExists(CStr const &_Path) override { return m_FileSystem.f_FileExists(_Path, 0x20); }
			CStr f_ReadText(CStr const &_Path) override
			{
				auto pStream = m_FileSystem.f_OpenFile(_Path, NDvk::NFile::EFileOpen(0x1184));
				return NDvk::NFile::CFile::fs_ReadTextFileDetectBOM(*pStream, true);
			}
		};
		CReader Reader(_FileSystem);
		f_ParseFromSources(Reader, _MainPath, _bResolveRelative);
	}
}
