// Directory trees on disk: deletion that reports every failure at once, the change-aware tree copy decided from
// whole-tree listings, its retry until a time-out, and the pattern copy.
#include "dravinkel/file/source/File.h"

#include "dravinkel/container/source/Map.h"
#include "dravinkel/file/source/FileException.h"
#include "dravinkel/file/source/FileSystemPath.h"
#include "dravinkel/file/source/platform/CreateDirectory.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/file/source/platform/SymbolicLink.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/string/source/StrAddLine.h"
#include "dravinkel/time/source/Clock.h"

#include <cstring>

namespace NDvk::NFile
{
	namespace
	{
		// Mask for existence tests and listings that accept either a file or a directory at a
		// path.
		constexpr std::uint32_t gc_Any = EFileAttrib_Directory | EFileAttrib_File;

		// Turns a file exception from one deletion into a line of io_Errors, so the rest of the
		// tree is still tried; other exceptions propagate.
		void fg_DeleteCollecting(NStr::CStr const &_Path, NStr::CStr &io_Errors, void (*_fDelete)(NStr::CStr const &))
		{
			try
			{
				_fDelete(_Path);
			}
			catch (CExceptionFile const &_Exception)
			{
				NStr::fg_AddLine(io_Errors, _Exception.f_GetErrorStr());
			}
		}

		void fg_DeleteFile(NStr::CStr const &_Path)
		{
			NSys::NFile::fg_Delete(_Path);
		}
		void fg_RemoveDirectory(NStr::CStr const &_Path)
		{
			NSys::NFile::fg_DeleteDirectory(_Path);
		}

		// Depth-first deletion: a directory's entries go first, then the directory itself, each
		// file failure collected into io_Errors instead of thrown.
		void fg_DeleteTree(NStr::CStr const &_Path, bool _bClearReadOnly, NStr::CStr &io_Errors)
		{
			std::uint32_t Attributes = CFile::fs_GetAttributes(_Path);
			// A file or any link, even one to a directory, is deleted as one entry, so the walk
			// never descends through a link into its target.
			if ((Attributes & (EFileAttrib_Directory | EFileAttrib_Link)) != EFileAttrib_Directory)
				return fg_DeleteCollecting(_Path, io_Errors, &fg_DeleteFile);
			NContainer::TCVector<CFile::CFoundFile> Entries;
			try
			{
				// Strict and non-recursive: a directory that cannot be listed whole is reported;
				// Entries then stays empty and only the removal below is tried.
				Entries = CFile::fs_FindFilesWithAttributesStrict(CFile::fs_MakeFindAllPattern(_Path), gc_Any, false, true);
			}
			catch (CExceptionFile const &_Exception)
			{
				NStr::fg_AddLine(io_Errors, _Exception.f_GetErrorStr());
			}
			for (auto const &Entry : Entries)
			{
				// Links are tested before directories because a link to a directory carries the
				// directory bit too and must be deleted, not walked.
				if (Entry.m_Attributes & (EFileAttrib_File | EFileAttrib_Link))
				{
					if (_bClearReadOnly && (Entry.m_Attributes & EFileAttrib_ReadOnly))
						CFile::fs_ClearReadOnly(Entry.m_Path);
					fg_DeleteCollecting(Entry.m_Path, io_Errors, &fg_DeleteFile);
				}
				else if (Entry.m_Attributes & EFileAttrib_Directory)
					fg_DeleteTree(Entry.m_Path, _bClearReadOnly, io_Errors);
			}
			fg_DeleteCollecting(_Path, io_Errors, &fg_RemoveDirectory);
		}

		// Announces an action; true when the callback vetoes it.
		bool fg_Ask(FCopyCallback const &_fCallback, ECopyAction _Action, NStr::CStr const &_Source, NStr::CStr const &_Destination)
		{
			if (_fCallback.f_IsEmpty())
				return false;
			NStr::CStr Text;
			return _fCallback(_Action, _Source, _Destination, Text);
		}

		bool fg_IsLink(std::uint32_t _Attributes)
		{
			return (_Attributes & EFileAttrib_Link) != 0;
		}

		// Re-creates a source link at the destination with the target the callback leaves. A link emulated at the
		// source may be emulated at the destination too, so that a copy never fails where the source could exist.
		bool fg_CopyLink(std::uint32_t _Attributes, NStr::CStr const &_Source, NStr::CStr const &_Destination, FCopyCallback const &_fCallback)
		{
			// The source's target text goes to the callback by reference, which may rewrite it
			// before the link is made or veto the link, giving false.
			NStr::CStr Target = CFile::fs_ResolveSymbolicLink(_Source);
			if (!_fCallback.f_IsEmpty() && _fCallback(ECopyAction_CreateSymbolicLink, _Source, _Destination, Target))
				return false;
			std::uint32_t Flags = NSys::NFile::ESymbolicLinkFlag_TargetAsGiven;
			if (_Attributes & EFileAttrib_EmulatedLink)
				Flags |= NSys::NFile::ESymbolicLinkFlag_AllowEmulated;
			// Only the directory and file bits are passed as the link kind, so the new link is of
			// the same kind as the source.
			NSys::NFile::fg_CreateSymbolicLink(Target, _Destination, _Attributes & (EFileAttrib_Directory | EFileAttrib_File), Flags);
			return true;
		}

		// One listed entry: its full path as found, with its attributes.
		struct CTreeEntry
		{
			NStr::CStr m_Path;
			std::uint32_t m_Attributes = 0;
		};
		using CTreeMap = NContainer::TCMap<NStr::CStr, CTreeEntry>;

		// Lists the whole tree recursively and strictly without following links, keyed by path
		// below _Root so two trees compare key by key.
		CTreeMap fg_ListTree(NStr::CStr const &_Root, std::uint32_t _Mask)
		{
			CTreeMap Map;
			// A directory listed only in part would have the copy delete at the destination what it did not see.
			for (auto const &Entry : CFile::fs_FindFilesWithAttributesStrict(CFile::fs_MakeFindAllPattern(_Root), _Mask, true, false))
				Map[NPrivate::fg_PathBelow(Entry.m_Path, _Root)] = CTreeEntry{Entry.m_Path, Entry.m_Attributes};
			return Map;
		}

		// Ensures the directory that holds _Path exists; a path with no directory part names
		// nothing to create.
		void fg_CreateParent(NStr::CStr const &_Path)
		{
			NStr::CStr Parent = CFile::fs_GetPath(_Path);
			if (!Parent.f_IsEmpty())
				NSys::NFile::fg_CreateDirectoryHelper(Parent);
		}
	}

	// Tries every entry before throwing, then throws one file exception whose text holds every
	// collected failure, one per line; nothing is thrown when all deletions succeed.
	void CFile::fs_DeleteDirectoryRecursive(NStr::CStr const &_Path, bool _bClearReadOnly)
	{
		NStr::CStr Errors;
		fg_DeleteTree(_Path, _bClearReadOnly, Errors);
		if (!Errors.f_IsEmpty())
			DvkThrowFile("NDvk::NFile::CFile::fs_DeleteDirectoryRecursive", Errors);
	}

	// Called when something exists at _Destination; answers true only when it deleted it. Kept are
	// a directory for a directory, a non-link file for a file, and a link of the source link's
	// kind and target; anything else is deleted unless the callback vetoes, which answers false
	// and leaves it.
	bool CFile::fs_PrepareCopyDestination(std::uint32_t _SourceAttributes, NStr::CStr const &_Source, NStr::CStr const &_Destination,
		FCopyCallback const &_fCallback)
	{
		std::uint32_t Destination = fs_GetAttributes(_Destination);
		bool bSameKind = (Destination & EFileAttrib_Directory) == (_SourceAttributes & EFileAttrib_Directory);
		auto fDeleteFile = [&](ECopyAction _Action, bool _bClearReadOnly) {
			if (fg_Ask(_fCallback, _Action, _Source, _Destination))
				return false;
			if (_bClearReadOnly)
				fs_ClearReadOnly(_Destination);
			NSys::NFile::fg_Delete(_Destination);
			return true;
		};
		auto fDeleteTree = [&]() {
			if (fg_Ask(_fCallback, ECopyAction_DeleteDirectoryTree, _Source, _Destination))
				return false;
			fs_DeleteDirectoryRecursive(_Destination, true);
			return true;
		};

		if (fg_IsLink(_SourceAttributes))
		{
			if (fg_IsLink(Destination))
			{
				if (bSameKind && fs_ResolveSymbolicLink(_Source) == fs_ResolveSymbolicLink(_Destination))
					return false;
				return fDeleteFile(ECopyAction_DeleteSymbolicLink, true);
			}
			if (!(Destination & EFileAttrib_Directory))
				return fDeleteFile(ECopyAction_DeleteFile, true);
			return fDeleteTree();
		}
		if (fg_IsLink(Destination))
			return fDeleteFile(ECopyAction_DeleteSymbolicLink, false);
		// Same kind and neither is a link: the entry is left for the caller's copy or merge to
		// update.
		if (bSameKind)
			return false;
		if (!(Destination & EFileAttrib_Directory))
			return fDeleteFile(ECopyAction_DeleteFile, true);
		return fDeleteTree();
	}

	// Mirrors _Source at _Destination and answers true when anything at the destination changed;
	// the callback may veto each deletion, link and directory creation.
	bool CFile::fs_CopyTree(NStr::CStr const &_Source, NStr::CStr const &_Destination, FCopyCallback const &_fCallback)
	{
		std::uint32_t Attributes = fs_GetAttributes(_Source);
		if ((Attributes & (EFileAttrib_Directory | EFileAttrib_Link)) != EFileAttrib_Directory)
		{
			bool bChanged = false;
			if (NSys::NFile::fg_Exists(_Destination, gc_Any))
				bChanged = fs_PrepareCopyDestination(Attributes, _Source, _Destination, _fCallback);
			fg_CreateParent(_Destination);
			// The copy call stands first in the || so that it runs even when the preparation
			// already changed something.
			if (!fg_IsLink(Attributes))
				return fs_CopyFileIfChanged(_Source, _Destination, true, _fCallback, true) || bChanged;
			// Something still at the destination after preparation is a kept identical link or a
			// vetoed deletion, and is left as it is.
			if (NSys::NFile::fg_Exists(_Destination, gc_Any))
				return bChanged;
			return fg_CopyLink(Attributes, _Source, _Destination, _fCallback) || bChanged;
		}

		bool bChanged = false;
		if (NSys::NFile::fg_Exists(_Destination, EFileAttrib_File) && !fg_Ask(_fCallback, ECopyAction_DeleteFile, _Source, _Destination))
		{
			NSys::NFile::fg_Delete(_Destination);
			bChanged = true;
		}
		NSys::NFile::fg_CreateDirectoryHelper(_Destination);

		// Both roots as the search spells them, so that every found path splits into root and relative path.
		NStr::CStr SourceRoot = fs_GetSearchDirectory(_Source);
		NStr::CStr DestinationRoot = fs_GetSearchDirectory(_Destination);
		// All four listings are taken before any change, so every decision below rests on both
		// trees as they were.
		CTreeMap SourceFiles = fg_ListTree(SourceRoot, EFileAttrib_File);
		CTreeMap SourceDirectories = fg_ListTree(SourceRoot, EFileAttrib_Directory);
		CTreeMap DestinationFiles = fg_ListTree(DestinationRoot, EFileAttrib_File);
		CTreeMap DestinationDirectories = fg_ListTree(DestinationRoot, EFileAttrib_Directory);

		// Destination-only entries have no source, so the callback gets an empty source path for
		// them.
		NStr::CStr const NoSource;
		// Deletes destination files whose relative path names no source file, a path the source
		// holds as a directory included; read-only flags are cleared first.
		for (auto const &Node : DestinationFiles)
		{
			if (SourceFiles.f_FindEqual(Node.m_Key) || fg_Ask(_fCallback, ECopyAction_DeleteFile, NoSource, Node.m_Value.m_Path))
				continue;
			fs_ClearReadOnly(Node.m_Value.m_Path);
			NSys::NFile::fg_Delete(Node.m_Value.m_Path);
			bChanged = true;
		}
		for (auto const &Node : DestinationDirectories)
		{
			// The existence test skips a directory that already went with an ancestor deleted
			// earlier in this loop, the listing holding nested directories too.
			if (SourceDirectories.f_FindEqual(Node.m_Key) || !NSys::NFile::fg_Exists(Node.m_Value.m_Path, gc_Any)
				|| fg_Ask(_fCallback, ECopyAction_DeleteDirectoryTree, NoSource, Node.m_Value.m_Path))
			{
				continue;
			}
			fs_DeleteDirectoryRecursive(Node.m_Value.m_Path, true);
			bChanged = true;
		}

		for (auto const &Node : SourceDirectories)
		{
			CTreeEntry const &Source = Node.m_Value;
			NStr::CStr Target = fs_AppendPath(DestinationRoot, Node.m_Key);
			fg_CreateParent(Target);
			if (NSys::NFile::fg_Exists(Target, gc_Any))
				bChanged = fs_PrepareCopyDestination(Source.m_Attributes, Source.m_Path, Target, _fCallback) || bChanged;
			if (fg_IsLink(Source.m_Attributes))
			{
				if (!NSys::NFile::fg_Exists(Target, gc_Any) && fg_CopyLink(Source.m_Attributes, Source.m_Path, Target, _fCallback))
					bChanged = true;
			}
			else if (!NSys::NFile::fg_Exists(Target, EFileAttrib_Directory) && !fg_Ask(_fCallback, ECopyAction_CreateDirectory, Source.m_Path, Target))
			{
				NSys::NFile::fg_CreateDirectoryHelper(Target);
				bChanged = true;
			}
		}
		// Files last, by the same steps as the single-entry case above, the copy call again first
		// in the ||.
		for (auto const &Node : SourceFiles)
		{
			CTreeEntry const &Source = Node.m_Value;
			NStr::CStr Target = fs_AppendPath(DestinationRoot, Node.m_Key);
			fg_CreateParent(Target);
			if (NSys::NFile::fg_Exists(Target, gc_Any))
				bChanged = fs_PrepareCopyDestination(Source.m_Attributes, Source.m_Path, Target, _fCallback) || bChanged;
			if (!fg_IsLink(Source.m_Attributes))
				bChanged = fs_CopyFileIfChanged(Source.m_Path, Target, true, _fCallback, true) || bChanged;
			else if (!NSys::NFile::fg_Exists(Target, gc_Any) && fg_CopyLink(Source.m_Attributes, Source.m_Path, Target, _fCallback))
				bChanged = true;
		}
		return bChanged;
	}

	// Repeats the whole copy after each file exception until _TimeoutSeconds have passed, then
	// rethrows; each attempt lists both trees anew.
	bool CFile::fs_CopyTreeRetry(NStr::CStr const &_Source, NStr::CStr const &_Destination, FCopyCallback const &_fCallback, float _TimeoutSeconds)
	{
		NTime::CClock &Clock = NTime::fg_GetClock();
		mint Start = Clock.f_GetTicks();
		for (;;)
		{
			try
			{
				return fs_CopyTree(_Source, _Destination, _fCallback);
			}
			catch (CExceptionFile const &)
			{
				double Frequency = Clock.f_GetFrequencyDouble();
				double Elapsed = double(Clock.f_GetTicks() - Start) / Frequency;
				// A zero, negative or NaN time-out rethrows at once; example: with 2 seconds, a
				// failure at 2.3 rethrows, one at 1.5 retries.
				if (!(double(_TimeoutSeconds) > Elapsed))
					throw;
			}
			fs_RetryPause();
		}
	}

	// Directories are created first so empty ones exist too; the search is not strict, so a
	// directory that cannot be listed is passed over silently.
	void CFile::fs_CopyMatchingFiles(NStr::CStr const &_Pattern, NStr::CStr const &_Destination, bool _bRecursive, bool _bCopyContents,
		std::uint32_t _Mask)
	{
		NContainer::TCVector<NStr::CStr> Directories;
		NContainer::TCVector<NStr::CStr> Files;
		if (_Mask & EFileAttrib_Directory)
			Directories = fs_FindFiles(_Pattern, EFileAttrib_Directory, _bRecursive, true);
		if (_Mask & EFileAttrib_File)
			Files = fs_FindFiles(_Pattern, EFileAttrib_File, _bRecursive, true);
		// The base as the search spells it: a relative pattern still splits its results correctly.
		NStr::CStr Base = fs_GetSearchDirectory(fs_GetPath(_Pattern));
		for (auto const &Directory : Directories)
			NSys::NFile::fg_CreateDirectoryHelper(fs_AppendPath(_Destination, NPrivate::fg_PathBelow(Directory, Base)));
		for (auto const &File : Files)
		{
			NStr::CStr Target = fs_AppendPath(_Destination, NPrivate::fg_PathBelow(File, Base));
			fg_CreateParent(Target);
			if (_bCopyContents)
				fs_CopyFileContents(File, Target);
			else
				NSys::NFile::fg_Copy(File, Target);
		}
	}
}
