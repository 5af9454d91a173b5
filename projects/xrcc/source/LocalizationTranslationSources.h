#pragma once
// The places translations come from: the compiled files in the program's embedded file system (a file of the same
// relative name on disk wins), a directory of source folders and compiled files that can be watched for changes,
// and the sources of languages written into a virtual file system in memory.
#include "projects/xrcc/source/LocalizationTranslations.h"

#include "dravinkel/file/source/FileSystemVirtualFS.h"
#include "dravinkel/file/source/VirtualFSProgram.h"

namespace NTranslate
{
	// The watch a directory source keeps on its folder.
	class ICTranslationDirectoryWatch
	{
	public:
		virtual ~ICTranslationDirectoryWatch() = default;
		// Starts watching _Directory for the changes of _ChangeMask; each change signals _pSignal.
		virtual void f_Open(NDvk::NStr::CStr const &_Directory, std::uint32_t _ChangeMask, NDvk::NThread::CEventAutoResetAggregate *_pSignal) = 0;
		// The next pending change, its path relative to the directory; false when none is pending.
		virtual bool f_GetNotification(NDvk::NStr::CStr &o_Path) = 0;
	};

	using FCreateDirectoryWatch = NDvk::NFunction::TCFunction<NDvk::NPtr::TCUniquePointer<ICTranslationDirectoryWatch>()>;
	// The framework's file-change watch, or an empty function where the program has none.
	FCreateDirectoryWatch fg_DefaultDirectoryWatch();

	class CTranslationSource_ProgramVirtualFS final : public CTranslationSource
	{
	public:
		bool f_LoadFormat(CLocalizationFormat &o_Format, CTranslationID const &_ID, bool _bForFormat) override;
		bool f_LoadImplementation(NDvk::NPtr::TCSharedPointer<CLanguage> &o_pLanguage, CTranslationID const &_ID,
			std::uint8_t const (&_Identity)[16], CTranslationIDHashes _Hashes) override;
		NDvk::NContainer::TCVector<CTranslationID> f_GetTranslations() override;
		void f_SetChangeNotification(NDvk::NThread::CEventAutoResetAggregate *_pSignal) override {}
		void f_ProcessChangeNotifications(CTranslations &_Translations) override {}
		NDvk::NPtr::TCUniquePointer<NDvk::NFile::ICFileSystemInterface> f_GetSourceFileSystem(CStr &o_MainPath, CTranslationID const &_ID) override;
		bool f_IsEmbedded() const override { return true; }

		// "Translations/0x0409.hcl", "Translations/0x0409.sales.hcl".
		static CStr fs_GetCompiledName(CTranslationID const &_ID);

	private:
		bool fp_Open();

		NDvk::NFile::CProgramVirtualFS mp_FileSystem;
		bool mp_bOpen = false;
	};

	class CTranslationSource_Directory final : public CTranslationSource
	{
	public:
		// With _bPreferCompiled a compiled file wins over a source folder of the same language.
		CTranslationSource_Directory(CStr const &_Directory, bool _bPreferCompiled, FCreateDirectoryWatch const &_fCreateWatch = fg_DefaultDirectoryWatch());

		bool f_LoadFormat(CLocalizationFormat &o_Format, CTranslationID const &_ID, bool _bForFormat) override;
		bool f_LoadImplementation(NDvk::NPtr::TCSharedPointer<CLanguage> &o_pLanguage, CTranslationID const &_ID,
			std::uint8_t const (&_Identity)[16], CTranslationIDHashes _Hashes) override;
		NDvk::NContainer::TCVector<CTranslationID> f_GetTranslations() override;
		// Creates the directory when missing and watches it; failures leave the source without a watch.
		void f_SetChangeNotification(NDvk::NThread::CEventAutoResetAggregate *_pSignal) override;
		void f_ProcessChangeNotifications(CTranslations &_Translations) override;
		NDvk::NPtr::TCUniquePointer<NDvk::NFile::ICFileSystemInterface> f_GetSourceFileSystem(CStr &o_MainPath, CTranslationID const &_ID) override;
		bool f_IsEmbedded() const override { return false; }

		CStr f_GetCompiledPath(CTranslationID const &_ID) const;
		CStr f_GetMainSourcePath(CTranslationID const &_ID) const;

	private:
		CStr mp_Directory;
		NDvk::NPtr::TCUniquePointer<ICTranslationDirectoryWatch> mp_pWatch;
		FCreateDirectoryWatch mp_fCreateWatch;
		bool mp_bPreferCompiled;
	};

	// A file-system interface over a virtual file system in which rooted paths ("/a") live below a folder of their
	// own, so that paths of any form can be kept in one container.
	class CFileSystemInterface_TranslationVirtualFS final : public NDvk::NFile::CFileSystemInterface_VirtualFS
	{
	public:
		static constexpr char const *mc_RootFolder = "9F6284715E784CD2825DC4B5E2620745";

		using NDvk::NFile::CFileSystemInterface_VirtualFS::CFileSystemInterface_VirtualFS;

		NDvk::NFile::CFileSystemStream f_OpenFile(NDvk::NStr::CStr const &_Path, std::uint32_t _Flags) override;
		void f_DeleteFile(NDvk::NStr::CStr const &_Path) override;
		void f_DeleteDirectory(NDvk::NStr::CStr const &_Path) override;
		void f_RenameFileWithProgress(NDvk::NStr::CStr const &_From, NDvk::NStr::CStr const &_To, NDvk::NSys::NFile::ICFileProgress &_Progress) override;
		void f_RenameFile(NDvk::NStr::CStr const &_From, NDvk::NStr::CStr const &_To) override;
		void f_CreateDirectory(NDvk::NStr::CStr const &_Path) override;
		NDvk::NContainer::TCVector<NDvk::NStr::CStr> f_FindFiles(NDvk::NStr::CStr const &_Pattern, std::uint32_t _Mask, bool _bRecursive, bool _bFollowLinks) override;
		bool f_FileExists(NDvk::NStr::CStr const &_Path, std::uint32_t _Mask) override;
		std::uint32_t f_GetAttributes(NDvk::NStr::CStr const &_Path) override;
		void f_SetAttributes(NDvk::NStr::CStr const &_Path, std::uint32_t _Attributes) override;
		void f_SetCreationTime(NDvk::NStr::CStr const &_Path, NDvk::NTime::CTime const &_Time) override;
		void f_SetAccessTime(NDvk::NStr::CStr const &_Path, NDvk::NTime::CTime const &_Time) override;
		void f_SetWriteTime(NDvk::NStr::CStr const &_Path, NDvk::NTime::CTime const &_Time) override;
		NDvk::NTime::CTime f_GetCreationTime(NDvk::NStr::CStr const &_Path) override;
		NDvk::NTime::CTime f_GetAccessTime(NDvk::NStr::CStr const &_Path) override;
		NDvk::NTime::CTime f_GetWriteTime(NDvk::NStr::CStr const &_Path) override;

		static NDvk::NStr::CStr fs_MapPath(NDvk::NStr::CStr const &_Path);
	};

	class CTranslationSource_VirtualFS final : public CTranslationSource
	{
	public:
		// _VirtualFS must outlive the source; an empty root stands for "Translations". With _bWritable the sources
		// are offered for rewriting.
		CTranslationSource_VirtualFS(NDvk::NFile::CVirtualFS &_VirtualFS, CStr const &_Root, bool _bWritable);

		bool f_LoadFormat(CLocalizationFormat &o_Format, CTranslationID const &_ID, bool _bForFormat) override;
		bool f_LoadImplementation(NDvk::NPtr::TCSharedPointer<CLanguage> &o_pLanguage, CTranslationID const &_ID,
			std::uint8_t const (&_Identity)[16], CTranslationIDHashes _Hashes) override
		{
			return false;
		}
		NDvk::NContainer::TCVector<CTranslationID> f_GetTranslations() override;
		void f_SetChangeNotification(NDvk::NThread::CEventAutoResetAggregate *_pSignal) override {}
		void f_ProcessChangeNotifications(CTranslations &_Translations) override {}
		NDvk::NPtr::TCUniquePointer<NDvk::NFile::ICFileSystemInterface> f_GetSourceFileSystem(CStr &o_MainPath, CTranslationID const &_ID) override;
		bool f_IsEmbedded() const override { return false; }

		CStr f_GetMainSourcePath(CTranslationID const &_ID) const;

	private:
		NDvk::NFile::CVirtualFS *mp_pVirtualFS;
		CStr mp_Root;
		bool mp_bWritable;
	};

	// The program's sources: its embedded languages, then the folder _Directory, whose sources and compiled files
	// replace the embedded languages of the same names (sources preferred to compiled files).
	CTranslationSources fg_CreateTranslationSources(NDvk::NStr::CStr const &_Directory);
}
