/*
 * Implements three translation sources and a file system that maps paths. The embedded source
 * reads compiled ".hcl" files under "Translations/" in the program's virtual file system, but
 * tries a disk file of the same relative name first. The directory source chooses, for each
 * language, between a compiled file and a source folder that holds the main localization file. It
 * also turns file-change notices into f_TranslationChanged or f_TranslationRemoved calls on the
 * CTranslations context. The virtual-file-system source parses sources held in memory through
 * CFileSystemInterface_TranslationVirtualFS, which moves rooted paths below a reserved folder.
 */
#include "projects/xrcc/source/LocalizationTranslationSources.h"
#include "projects/xrcc/source/LocalizationBinaryLoad.h"

#include "dravinkel/container/source/Map.h"
#include "dravinkel/file/source/BinaryStreamFile.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileChangeNotification.h"
#include "dravinkel/file/source/FileFlags.h"
#include "dravinkel/file/source/FileSystemDisk.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/string/source/FormatTextHelpers.h"

#include <cstring>

namespace NTranslate
{
	using NDvk::NStr::CStr;
	using NDvk::NStr::fg_Format;
	using NDvk::NContainer::TCVector;
	using NDvk::NFile::CFile;
	using NDvk::NFile::CFileSystemInterface_Disk;
	using CFileSystemPointer = NDvk::NPtr::TCUniquePointer<NDvk::NFile::ICFileSystemInterface>;

	namespace
	{
		// Open flags passed unchanged to CFile::f_Open for every disk read in this file.
		constexpr std::uint32_t mc_ReadShared = 0x1184;
		// Change mask handed to the directory watch's f_Open.
		constexpr std::uint32_t mc_ChangeMask = 127;

		// "0x0409" or "0x0409.sales": the name of a language's folder or, with ".hcl", of its compiled file.
		CStr fg_LanguageName(CTranslationID const &_ID)
		{
			// With no custom ID only the hex number is written. The result reads back through
			// CTranslationID::fs_FromText, so "0x0409.sales" gives language 0x0409 and custom ID
			// "sales".
			if (_ID.m_CustomID.f_IsEmpty())
				return fg_Format("0x{nfh,sf0,sj4}", std::uint32_t(_ID.m_LanguageID));
			return fg_Format("0x{nfh,sf0,sj4}.{}", std::uint32_t(_ID.m_LanguageID), _ID.m_CustomID);
		}

		// For directory "Lang" and language 0x0409 this gives "Lang/0x0409/" followed by
		// mc_MainLocalizationFile.
		CStr fg_MainSourcePath(CStr const &_Directory, CTranslationID const &_ID)
		{
			return CFile::fs_AppendPath(CFile::fs_AppendPath(_Directory, fg_LanguageName(_ID)), CStr(mc_MainLocalizationFile));
		}

		// _Mask chooses which kinds of entry count, so passing file and directory together accepts
		// either.
		bool fg_DiskFileExists(CStr const &_Path, std::uint32_t _Mask = NDvk::NFile::EFileAttrib_File)
		{
			return CFileSystemInterface_Disk().f_FileExists(_Path, _Mask);
		}

		// The binary loader is given the base's identity. When it returns null, the result is
		// false and o_pLanguage is left as it was, so the caller can fall back to other loads.
		bool fg_LoadDiskCompiled(NDvk::NPtr::TCSharedPointer<CLanguage> &o_pLanguage, CStr const &_Path, std::uint8_t const (&_Identity)[16],
			CTranslationIDHashes _Hashes)
		{
			CFile File;
			File.f_Open(_Path, mc_ReadShared);
			auto pLanguage = fg_LoadBinaryLocalization_Implementation(File, _Identity, _Hashes);
			if (!pLanguage)
				return false;
			o_pLanguage = std::move(pLanguage);
			return true;
		}

		// Fills only the format part of a compiled file, not a runnable language.
		void fg_LoadDiskFormat(CLocalizationFormat &o_Format, CStr const &_Path)
		{
			CFile File;
			File.f_Open(_Path, mc_ReadShared);
			fg_LoadBinaryLocalization_Format(o_Format, File);
		}
	}

	// Program image.

	CStr CTranslationSource_ProgramVirtualFS::fs_GetCompiledName(CTranslationID const &_ID)
	{
		// The same relative name is also tried against the current directory on disk by
		// f_LoadImplementation.
		return fg_Format("Translations/{}.hcl", fg_LanguageName(_ID));
	}

	// mp_bOpen only becomes true after a successful open. A failed open is therefore tried again
	// on every later call.
	bool CTranslationSource_ProgramVirtualFS::fp_Open()
	{
		if (!mp_bOpen)
			mp_bOpen = NDvk::NFile::fg_OpenProgramVirtualFS(mp_FileSystem);
		return mp_bOpen;
	}

	TCVector<CTranslationID> CTranslationSource_ProgramVirtualFS::f_GetTranslations()
	{
		TCVector<CTranslationID> Result;
		if (!fp_Open() || !mp_FileSystem.f_FileExists(CStr("Translations"), NDvk::NFile::EFileAttrib_Directory))
			return Result;
		TCVector<CStr> Paths;
		mp_FileSystem.f_FindFiles(Paths, CStr("Translations/*.hcl"), NDvk::NFile::EFileAttrib_File, false);
		for (auto const &Path : Paths)
			Result.f_Insert(CTranslationID::fs_FromText(CFile::fs_GetFileNoExt(Path)));
		return Result;
	}

	// Throws when the program has no file system, and otherwise returns true; _bForFormat is not
	// consulted.
	bool CTranslationSource_ProgramVirtualFS::f_LoadFormat(CLocalizationFormat &o_Format, CTranslationID const &_ID, bool _bForFormat)
	{
		if (!fp_Open())
			DvkThrow(NDvk::NFile::CExceptionFile, "The program has no file system");
		NDvk::NFile::CFileSystemInterface_VirtualFS FileSystem(mp_FileSystem);
		auto pStream = FileSystem.f_OpenFile(fs_GetCompiledName(_ID), NDvk::NFile::EFileOpen_Read | NDvk::NFile::EFileOpen_ShareRead);
		fg_LoadBinaryLocalization_Format(o_Format, *pStream);
		return true;
	}

	bool CTranslationSource_ProgramVirtualFS::f_LoadImplementation(NDvk::NPtr::TCSharedPointer<CLanguage> &o_pLanguage, CTranslationID const &_ID,
		std::uint8_t const (&_Identity)[16], CTranslationIDHashes _Hashes)
	{
		// The disk copy is tried first. If it is missing or the loader refuses it, the embedded
		// file is used instead.
		CStr Name = fs_GetCompiledName(_ID);
		// A copy beside the current directory replaces the embedded one, unless it was built against another base.
		if (fg_DiskFileExists(Name) && fg_LoadDiskCompiled(o_pLanguage, Name, _Identity, _Hashes))
			return true;
		// No embedded file system, or no file for this language, means no compiled implementation,
		// and the caller compiles from sources.
		if (!fp_Open() || !mp_FileSystem.f_FileExists(Name, NDvk::NFile::EFileAttrib_File))
			return false;
		NDvk::NFile::CFileSystemInterface_VirtualFS FileSystem(mp_FileSystem);
		auto pStream = FileSystem.f_OpenFile(Name, NDvk::NFile::EFileOpen_Read | NDvk::NFile::EFileOpen_ShareRead);
		auto pLanguage = fg_LoadBinaryLocalization_Implementation(*pStream, _Identity, _Hashes);
		if (!pLanguage)
			return false;
		o_pLanguage = std::move(pLanguage);
		return true;
	}

	// Fills only the folder path and returns no file system. The context reads an empty result as
	// "not writable", so embedded translations are never rewritten in place.
	CFileSystemPointer CTranslationSource_ProgramVirtualFS::f_GetSourceFileSystem(CStr &o_MainPath, CTranslationID const &_ID)
	{
		o_MainPath = CFile::fs_AppendPath(CStr("Translations"), fg_LanguageName(_ID));
		return {};
	}

	// Directory.

	CTranslationSource_Directory::CTranslationSource_Directory(CStr const &_Directory, bool _bPreferCompiled, FCreateDirectoryWatch const &_fCreateWatch)
		: mp_Directory(_Directory), mp_fCreateWatch(_fCreateWatch), mp_bPreferCompiled(_bPreferCompiled)
	{
	}

	// "<directory>/0x0409.hcl", a sibling of the language's source folder.
	CStr CTranslationSource_Directory::f_GetCompiledPath(CTranslationID const &_ID) const
	{
		return CFile::fs_AppendPath(mp_Directory, fg_Format("{}.hcl", fg_LanguageName(_ID)));
	}

	CStr CTranslationSource_Directory::f_GetMainSourcePath(CTranslationID const &_ID) const
	{
		return fg_MainSourcePath(mp_Directory, _ID);
	}

	// Example: with both a compiled file and sources present and mp_bPreferCompiled false, the
	// sources are parsed. With only the compiled file present, it is used whatever the preference.
	// With neither, the result is false.
	bool CTranslationSource_Directory::f_LoadFormat(CLocalizationFormat &o_Format, CTranslationID const &_ID, bool _bForFormat)
	{
		CStr Compiled = f_GetCompiledPath(_ID);
		CStr Main = f_GetMainSourcePath(_ID);
		bool bCompiled = fg_DiskFileExists(Compiled);
		bool bSources = fg_DiskFileExists(Main);
		if (bCompiled && (mp_bPreferCompiled || !bSources))
		{
			fg_LoadDiskFormat(o_Format, Compiled);
			return true;
		}
		if (!bSources)
			return false;
		CFileSystemInterface_Disk Disk;
		o_Format.f_ParseFromFileSystem(Disk, Main);
		return true;
	}

	// Declines in exactly the cases where f_LoadFormat would choose the sources. That makes the
	// context compile from the same files it would edit.
	bool CTranslationSource_Directory::f_LoadImplementation(NDvk::NPtr::TCSharedPointer<CLanguage> &o_pLanguage, CTranslationID const &_ID,
		std::uint8_t const (&_Identity)[16], CTranslationIDHashes _Hashes)
	{
		CStr Compiled = f_GetCompiledPath(_ID);
		if (!fg_DiskFileExists(Compiled) || (!mp_bPreferCompiled && fg_DiskFileExists(f_GetMainSourcePath(_ID))))
			return false;
		return fg_LoadDiskCompiled(o_pLanguage, Compiled, _Identity, _Hashes);
	}

	// A disk file system is offered only when the sources are what would load. o_MainPath stays
	// untouched on both empty returns.
	CFileSystemPointer CTranslationSource_Directory::f_GetSourceFileSystem(CStr &o_MainPath, CTranslationID const &_ID)
	{
		if (mp_bPreferCompiled && fg_DiskFileExists(f_GetCompiledPath(_ID)))
			return {};
		CStr Main = f_GetMainSourcePath(_ID);
		if (!fg_DiskFileExists(Main))
			return {};
		o_MainPath = Main;
		return CFileSystemPointer(NDvk::NPtr::fg_MakeUnique<CFileSystemInterface_Disk>());
	}

	// A language with both a folder and a compiled file is listed twice. The context keys entries
	// by ID, so both listings land on one entry.
	TCVector<CTranslationID> CTranslationSource_Directory::f_GetTranslations()
	{
		TCVector<CTranslationID> Result;
		if (!fg_DiskFileExists(mp_Directory, NDvk::NFile::EFileAttrib_Directory))
			return Result;
		for (auto const &Folder : CFile::fs_FindFiles(CFile::fs_AppendPath(mp_Directory, CStr("*")), NDvk::NFile::EFileAttrib_Directory, false, false))
			Result.f_Insert(CTranslationID::fs_FromText(CFile::fs_GetFile(Folder)));
		for (auto const &File : CFile::fs_FindFiles(CFile::fs_AppendPath(mp_Directory, CStr("*.hcl")), NDvk::NFile::EFileAttrib_File, false, false))
			Result.f_Insert(CTranslationID::fs_FromText(CFile::fs_GetFileNoExt(File)));
		return Result;
	}

	// The old watch is dropped first, so a null signal simply stops watching. The directory is
	// created because the watch needs a folder to open. Framework exceptions leave the source
	// without a watch, not failing the caller.
	void CTranslationSource_Directory::f_SetChangeNotification(NDvk::NThread::CEventAutoResetAggregate *_pSignal)
	{
		mp_pWatch.f_Clear();
		if (!_pSignal || mp_fCreateWatch.f_IsEmpty())
			return;
		try
		{
			if (!fg_DiskFileExists(mp_Directory, NDvk::NFile::EFileAttrib_Directory))
				CFileSystemInterface_Disk().f_CreateDirectory(mp_Directory);
			auto pWatch = mp_fCreateWatch();
			pWatch->f_Open(mp_Directory, mc_ChangeMask, _pSignal);
			mp_pWatch = std::move(pWatch);
		}
		catch (NDvk::NException::CException const &)
		{
			mp_pWatch.f_Clear();
		}
	}

	// Changes are gathered into a map first. Each language is then reported once per call, in
	// CTranslationID order, however many of its files changed.
	void CTranslationSource_Directory::f_ProcessChangeNotifications(CTranslations &_Translations)
	{
		if (!mp_pWatch)
			return;
		NDvk::NContainer::TCMap<CTranslationID, bool> Changed;
		CStr Path;
		while (mp_pWatch->f_GetNotification(Path))
		{
			if (Path.f_IsEmpty())
			{
				// Changes were lost: every language the folder holds may have changed.
				for (auto const &ID : f_GetTranslations())
					Changed[ID] = true;
				continue;
			}
			// Only the first path component names the language. "0x0409/a.txt" and "0x0409.hcl"
			// both give "0x0409", and the folder "0x0409.sales" gives 0x0409 with "sales".
			// "0x0409.sales.tmp" is skipped.
			char const *pPath = Path.f_GetStr();
			char const *pSlash = std::strpbrk(pPath, "/\\");
			CStr Component = pSlash ? Path.f_Left(pSlash - pPath) : Path;
			CStr Extension = CFile::fs_GetExtension(Component);
			if (NDvk::NStr::fg_StrCmpNoCase(Extension.f_GetStr(), "hcl") == 0)
				Component = CFile::fs_GetFileNoExt(Component);
			else if (!CFile::fs_GetExtension(CFile::fs_GetFileNoExt(Component)).f_IsEmpty())
				continue; // two dots or more: not a language
			Changed[CTranslationID::fs_FromText(Component)] = true;
		}
		// This pointer is given to the context as the provider of every language still present.
		CTranslationSourcePointer pThis = CTranslationSourcePointer::fs_Share(this);
		for (auto const &Node : Changed)
		{
			CTranslationID const &ID = Node.m_Key;
			// Either a source folder or a compiled file keeps the language, and it is reloaded.
			// Otherwise the context makes the language follow the base translation.
			if (fg_DiskFileExists(f_GetMainSourcePath(ID), NDvk::NFile::EFileAttrib_File | NDvk::NFile::EFileAttrib_Directory)
				|| fg_DiskFileExists(f_GetCompiledPath(ID), NDvk::NFile::EFileAttrib_File | NDvk::NFile::EFileAttrib_Directory))
			{
				_Translations.f_TranslationChanged(ID, pThis, true);
			}
			else
				_Translations.f_TranslationRemoved(ID);
		}
	}

	// Translation virtual file system.

	CStr CFileSystemInterface_TranslationVirtualFS::fs_MapPath(CStr const &_Path)
	{
		// Relative paths pass through unchanged, while "/a/b" becomes mc_RootFolder followed by
		// "/a/b".
		if (_Path.f_GetStr()[0] != '/')
			return _Path;
		return CStr(mc_RootFolder) + _Path;
	}

	// This override and those below map every path argument through fs_MapPath and forward to the
	// plain virtual-file-system interface.
	NDvk::NFile::CFileSystemStream CFileSystemInterface_TranslationVirtualFS::f_OpenFile(CStr const &_Path, std::uint32_t _Flags)
	{
		return CFileSystemInterface_VirtualFS::f_OpenFile(fs_MapPath(_Path), _Flags);
	}
	void CFileSystemInterface_TranslationVirtualFS::f_DeleteFile(CStr const &_Path)
	{
		CFileSystemInterface_VirtualFS::f_DeleteFile(fs_MapPath(_Path));
	}
	void CFileSystemInterface_TranslationVirtualFS::f_DeleteDirectory(CStr const &_Path)
	{
		CFileSystemInterface_VirtualFS::f_DeleteFile(fs_MapPath(_Path));
	}
	void CFileSystemInterface_TranslationVirtualFS::f_RenameFileWithProgress(CStr const &_From, CStr const &_To, NDvk::NSys::NFile::ICFileProgress &_Progress)
	{
		// The progress object is not used: the rename goes through f_RenameFile, which maps both
		// paths.
		f_RenameFile(_From, _To);
	}
	void CFileSystemInterface_TranslationVirtualFS::f_RenameFile(CStr const &_From, CStr const &_To)
	{
		CFileSystemInterface_VirtualFS::f_RenameFile(fs_MapPath(_From), fs_MapPath(_To));
	}
	void CFileSystemInterface_TranslationVirtualFS::f_CreateDirectory(CStr const &_Path)
	{
		CFileSystemInterface_VirtualFS::f_CreateDirectory(fs_MapPath(_Path));
	}
	TCVector<CStr> CFileSystemInterface_TranslationVirtualFS::f_FindFiles(CStr const &_Pattern, std::uint32_t _Mask, bool _bRecursive, bool _bFollowLinks)
	{
		TCVector<CStr> Result = CFileSystemInterface_VirtualFS::f_FindFiles(fs_MapPath(_Pattern), _Mask, _bRecursive, _bFollowLinks);
		// Found paths come back carrying the reserved prefix and are stripped to the caller's
		// form. A path of mc_RootFolder followed by "/a/x" returns as "/a/x".
		mint RootLength = mint(std::strlen(mc_RootFolder));
		for (auto &Path : Result)
		{
			// The length check comes before memcmp so that shorter, unmapped results are compared
			// only within their own length and are kept as they are.
			if (Path.f_GetLen() >= RootLength && std::memcmp(Path.f_GetStr(), mc_RootFolder, size_t(RootLength)) == 0)
				Path = Path.f_Extract(RootLength);
		}
		return Result;
	}
	bool CFileSystemInterface_TranslationVirtualFS::f_FileExists(CStr const &_Path, std::uint32_t _Mask)
	{
		return CFileSystemInterface_VirtualFS::f_FileExists(fs_MapPath(_Path), _Mask);
	}
	std::uint32_t CFileSystemInterface_TranslationVirtualFS::f_GetAttributes(CStr const &_Path)
	{
		return CFileSystemInterface_VirtualFS::f_GetAttributes(fs_MapPath(_Path));
	}
	void CFileSystemInterface_TranslationVirtualFS::f_SetAttributes(CStr const &_Path, std::uint32_t _Attributes)
	{
		CFileSystemInterface_VirtualFS::f_SetAttributes(fs_MapPath(_Path), _Attributes);
	}
	void CFileSystemInterface_TranslationVirtualFS::f_SetCreationTime(CStr const &_Path, NDvk::NTime::CTime const &_Time)
	{
		CFileSystemInterface_VirtualFS::f_SetCreationTime(fs_MapPath(_Path), _Time);
	}
	void CFileSystemInterface_TranslationVirtualFS::f_SetAccessTime(CStr const &_Path, NDvk::NTime::CTime const &_Time)
	{
		CFileSystemInterface_VirtualFS::f_SetAccessTime(fs_MapPath(_Path), _Time);
	}
	void CFileSystemInterface_TranslationVirtualFS::f_SetWriteTime(CStr const &_Path, NDvk::NTime::CTime const &_Time)
	{
		CFileSystemInterface_VirtualFS::f_SetWriteTime(fs_MapPath(_Path), _Time);
	}
	NDvk::NTime::CTime CFileSystemInterface_TranslationVirtualFS::f_GetCreationTime(CStr const &_Path)
	{
		return CFileSystemInterface_VirtualFS::f_GetCreationTime(fs_MapPath(_Path));
	}
	NDvk::NTime::CTime CFileSystemInterface_TranslationVirtualFS::f_GetAccessTime(CStr const &_Path)
	{
		return CFileSystemInterface_VirtualFS::f_GetAccessTime(fs_MapPath(_Path));
	}
	NDvk::NTime::CTime CFileSystemInterface_TranslationVirtualFS::f_GetWriteTime(CStr const &_Path)
	{
		return CFileSystemInterface_VirtualFS::f_GetWriteTime(fs_MapPath(_Path));
	}

	// Virtual file system.

	CTranslationSource_VirtualFS::CTranslationSource_VirtualFS(NDvk::NFile::CVirtualFS &_VirtualFS, CStr const &_Root, bool _bWritable)
		: mp_pVirtualFS(&_VirtualFS), mp_Root(_Root.f_IsEmpty() ? CStr("Translations") : _Root), mp_bWritable(_bWritable)
	{
	}

	// Source folders live below mp_Root, which is "Translations" when the constructor was given an
	// empty root.
	CStr CTranslationSource_VirtualFS::f_GetMainSourcePath(CTranslationID const &_ID) const
	{
		return fg_MainSourcePath(mp_Root, _ID);
	}

	// Sources are parsed afresh on every call. The result is true whenever the call returns
	// without throwing.
	bool CTranslationSource_VirtualFS::f_LoadFormat(CLocalizationFormat &o_Format, CTranslationID const &_ID, bool _bForFormat)
	{
		CFileSystemInterface_TranslationVirtualFS FileSystem(*mp_pVirtualFS);
		o_Format.f_ParseFromFileSystem(FileSystem, f_GetMainSourcePath(_ID), false);
		return true;
	}

	// Only folders count: this source holds no compiled files.
	TCVector<CTranslationID> CTranslationSource_VirtualFS::f_GetTranslations()
	{
		TCVector<CTranslationID> Result;
		CFileSystemInterface_TranslationVirtualFS FileSystem(*mp_pVirtualFS);
		if (!FileSystem.f_FileExists(mp_Root, NDvk::NFile::EFileAttrib_Directory))
			return Result;
		for (auto const &Folder : FileSystem.f_FindFiles(CFile::fs_AppendPath(mp_Root, CStr("*")), NDvk::NFile::EFileAttrib_Directory, false, false))
			Result.f_Insert(CTranslationID::fs_FromText(CFile::fs_GetFile(Folder)));
		return Result;
	}

	CFileSystemPointer CTranslationSource_VirtualFS::f_GetSourceFileSystem(CStr &o_MainPath, CTranslationID const &_ID)
	{
		// o_MainPath is filled even when no file system is returned, for example when the source
		// is read-only.
		o_MainPath = f_GetMainSourcePath(_ID);
		auto pFileSystem = NDvk::NPtr::fg_MakeUnique<CFileSystemInterface_TranslationVirtualFS>(*mp_pVirtualFS);
		// A file system is offered only when the source is writable and the main file exists as a
		// file.
		if (!mp_bWritable || !pFileSystem->f_FileExists(o_MainPath, NDvk::NFile::EFileAttrib_File))
			return {};
		return CFileSystemPointer(std::move(pFileSystem));
	}

	CTranslationSources fg_CreateTranslationSources(CStr const &_Directory)
	{
		CTranslationSources Sources;
		// Order matters: the context gives each ID the last source that lists it, so the directory
		// replaces embedded languages of the same ID.
		Sources.f_Insert(CTranslationSourcePointer(NDvk::NPtr::fg_MakeShared<CTranslationSource_ProgramVirtualFS>()));
		Sources.f_Insert(CTranslationSourcePointer(NDvk::NPtr::fg_MakeShared<CTranslationSource_Directory>(_Directory, false)));
		return Sources;
	}
}

namespace NTranslate
{
	namespace
	{
		// The framework's file-change watch on the folder. A lost-changes notice comes through as an empty path.
		class CFileChangeDirectoryWatch final : public ICTranslationDirectoryWatch
		{
		public:
			void f_Open(CStr const &_Directory, std::uint32_t _ChangeMask, NDvk::NThread::CEventAutoResetAggregate *_pSignal) override
			{
				// Passes the directory, mask and signal straight to the framework's file-change
				// notification.
				mp_Watch.f_Open(_Directory, _ChangeMask, _pSignal);
			}

			bool f_GetNotification(CStr &o_Path) override
			{
				// The kind of change is read but not passed on; callers see only the path.
				std::int32_t Kind = 0;
				return mp_Watch.f_GetNotification(o_Path, Kind);
			}

		private:
			NDvk::NFile::CFileChangeNotification mp_Watch;
		};
	}

	FCreateDirectoryWatch fg_DefaultDirectoryWatch()
	{
		// Each call of the returned function makes a new, unopened watch.
		return []() { return NDvk::NPtr::TCUniquePointer<ICTranslationDirectoryWatch>(NDvk::NPtr::fg_MakeUnique<CFileChangeDirectoryWatch>()); };
	}
}
