// Path operations of the virtual file system: open, delete, rename, create directories, list and search.
#include "dravinkel/file/source/VirtualFS.h"
#include "dravinkel/string/source/PathText.h"

#include <exception>

namespace NDvk::NFile
{
	namespace
	{
		// Byte-exact, case-sensitive comparison; lengths are compared first so memcmp only ever
		// reads equal-length buffers. Used to test whether the directory returned by f_GetDeepest
		// is exactly the one requested.
		bool fg_BytesEqual(NStr::CStr const &_Left, NStr::CStr const &_Right)
		{
			mint Length = _Left.f_GetLen();
			return Length == _Right.f_GetLen() && std::memcmp(_Left.f_GetStr(), _Right.f_GetStr(), umint(Length)) == 0;
		}

		bool fg_StartsWith(NStr::CStr const &_Text, NStr::CStr const &_Prefix)
		{
			mint Length = _Prefix.f_GetLen();
			// Checking the length first keeps memcmp from reading past the end of a text shorter
			// than the prefix.
			return _Text.f_GetLen() >= Length && std::memcmp(_Text.f_GetStr(), _Prefix.f_GetStr(), umint(Length)) == 0;
		}

		// Directory part (empty for an entry of the root) and name, split at the last "/".
		void fg_SplitPath(NStr::CStr const &_Path, NStr::CStr &o_Directory, NStr::CStr &o_Name)
		{
			char const *pText = _Path.f_GetStr();
			mint Cut = _Path.f_GetLen();
			// Scans back from the end. For "a/b/c.txt" Cut stops at 4, just past the last slash,
			// so the directory is the 3 bytes before it, "a/b", and the name starts at byte 4. For
			// "c.txt" Cut reaches 0 and the directory is empty.
			while (Cut > 0 && pText[Cut - 1] != '/')
				--Cut;
			o_Directory = Cut > 0 ? _Path.f_Left(Cut - 1) : NStr::CStr();
			o_Name = _Path.f_Extract(Cut);
		}

		NStr::CStr fg_JoinPath(NStr::CStr const &_Directory, NStr::CStr const &_Name)
		{
			// An empty directory is the root, so no separator is added; this keeps joined paths
			// free of a leading '/', which fp_CheckPath rejects.
			if (_Directory.f_GetLen() == 0)
				return _Name;
			return _Directory + "/" + _Name;
		}

		// Code points of a UTF-8 text, upper-cased the way wildcard matching compares them (a-z and 224-255 by 32);
		// bytes that start no valid sequence stand for themselves.
		void fg_UpperCodePoints(NStr::CStr const &_Text, NContainer::TCVector<std::uint32_t> &o_CodePoints)
		{
			auto const *pText = reinterpret_cast<std::uint8_t const *>(_Text.f_GetStr());
			mint Length = _Text.f_GetLen();
			for (mint i = 0; i < Length;)
			{
				std::uint32_t Lead = pText[i];
				std::uint32_t CodePoint = Lead;
				// Lead bytes F0-F7 take three continuation bytes, E0-EF two and C0-DF one; ASCII
				// bytes, stray continuation bytes and F8-FF take none.
				mint nTrail = Lead >= 0xF0 && Lead < 0xF8 ? 3 : Lead >= 0xE0 && Lead < 0xF0 ? 2 : Lead >= 0xC0 && Lead < 0xE0 ? 1 : 0;
				bool bValid = nTrail > 0;
				if (bValid)
				{
					// Keeps the payload bits of the lead byte: 0x1F for a two-byte sequence, 0x0F
					// for three, 0x07 for four. For "é" (C3 A9): 0xC3 & 0x1F = 3, then (3 << 6) |
					// 0x29 = 233, which the folding below turns into 201.
					CodePoint = Lead & (0x3F >> nTrail);
					for (mint j = 1; j <= nTrail; ++j)
					{
						// A truncated or malformed sequence falls back to the lead byte alone and
						// advances one byte, so the following bytes are decoded on their own.
						if (i + j >= Length || (pText[i + j] & 0xC0) != 0x80)
						{
							bValid = false;
							break;
						}
						CodePoint = (CodePoint << 6) | (pText[i + j] & 0x3F);
					}
				}
				if (!bValid)
				{
					CodePoint = Lead;
					nTrail = 0;
				}
				if ((CodePoint >= 'a' && CodePoint <= 'z') || (CodePoint >= 224 && CodePoint <= 255))
					CodePoint -= 32;
				o_CodePoints.f_Insert(CodePoint);
				i += 1 + nTrail;
			}
		}
	}

	// Compares code point sequences with '?' matching any one code point and '*' skipping forward.
	// For pattern "*.txt" and name "a.txt", the '*' skips "a" and stops at '.', and the rest
	// matches. For "a.b.txt" it stops at the first '.', then 'B' meets 'T' and the match fails.
	bool CVirtualFS::fs_MatchWildcard(NStr::CStr const &_Name, NStr::CStr const &_Pattern)
	{
		NContainer::TCVector<std::uint32_t> Name;
		NContainer::TCVector<std::uint32_t> Pattern;
		fg_UpperCodePoints(_Name, Name);
		fg_UpperCodePoints(_Pattern, Pattern);
		mint const nName = Name.f_GetLen();
		mint const nPattern = Pattern.f_GetLen();
		// True when the pattern is used up or only one trailing '*' remains, so "abc*" still
		// matches the name "abc".
		auto fRestIsStar = [&](mint _iPattern) { return _iPattern == nPattern || (_iPattern + 1 == nPattern && Pattern[_iPattern] == '*'); };
		mint iName = 0;
		mint iPattern = 0;
		while (iName < nName && iPattern < nPattern)
		{
			std::uint32_t Character = Pattern[iPattern];
			if (Character == '*')
			{
				// No backtracking: the name skips to the first occurrence of the character after the "*".
				bool bEnd = iPattern + 1 == nPattern;
				std::uint32_t Follow = bEnd ? 0 : Pattern[iPattern + 1];
				// When '*' is the last pattern character, bEnd keeps this loop running until the
				// name is consumed, and the match then succeeds.
				while (bEnd || Name[iName] != Follow)
				{
					// If the name runs out before Follow is found, the match holds only if
					// nothing, or a single '*', comes after the current '*'.
					if (++iName == nName)
						return fRestIsStar(iPattern + 1);
				}
				// Only the '*' is consumed here; Follow is matched against Name[iName] on the next
				// pass.
				++iPattern;
			}
			else if (Character == '?' || Character == Name[iName])
			{
				++iName;
				++iPattern;
			}
			else
				break;
		}
		// A leftover name fails; leftover pattern passes only as a lone '*'. An empty pattern
		// matches only an empty name.
		return iName == nName && fRestIsStar(iPattern);
	}

	// Paths are relative to the root and separated by single '/'. The '//' test runs first, so
	// "a//b" fails with that message. An empty path is accepted only when _bEmptyAllowed, which
	// f_EnumFiles uses to list the root.
	void CVirtualFS::fp_CheckPath(NStr::CStr const &_Path, bool _bEmptyAllowed)
	{
		char const *pText = _Path.f_GetStr();
		mint Length = _Path.f_GetLen();
		for (mint i = 0; i + 1 < Length; ++i)
		{
			if (pText[i] == '/' && pText[i + 1] == '/')
				DvkThrowVirtualFS("Invalid path: An empty component found ('//').");
		}
		if (Length == 0)
		{
			if (_bEmptyAllowed)
				return;
			DvkThrowVirtualFS("Invalid path: Empty path.");
		}
		if (pText[0] == '/')
			DvkThrowVirtualFS("Invalid path: Path cannot start with '/'.");
		if (pText[Length - 1] == '/')
			DvkThrowVirtualFS("Invalid path: Path cannot end with '/'.");
	}

	// Returns the opened record, which the caller must release with fp_ReleaseFileInternal.
	// Returns nullptr when the parent directory is missing, or when the entry is missing and
	// _bCreate is false. _bUnlink removes the entry from its parent but leaves the record open for
	// the caller.
	CVirtualFS::CFileInternal *CVirtualFS::fp_FindFileRecord(NStr::CStr const &_Path, bool _bCreate, bool _bUnlink)
	{
		NStr::CStr DirectoryPath;
		NStr::CStr Name;
		fg_SplitPath(_Path, DirectoryPath, Name);
		CDirectory *pDirectory = mp_DirectoryCache.f_GetDirectory(DirectoryPath);
		if (!pDirectory)
			return nullptr;
		CFileInternal *pFile = nullptr;
		try
		{
			// f_FindEntry yields the entry's record cluster, with 0 meaning no such entry.
			if (std::uint64_t Cluster = pDirectory->f_FindEntry(Name))
			{
				// Opened before the entry leaves its directory, so a record that fails its check loses no entry.
				pFile = fp_OpenFileInternal(Cluster);
				if (_bUnlink)
				{
					pDirectory->f_RemoveEntry(Cluster);
					pDirectory->m_bDirty = 1;
				}
			}
			else if (_bCreate)
			{
				// A new record is linked to its parent by directory id and marked dirty so it gets
				// written back; the parent entry refers to it by record cluster.
				pFile = fp_CreateFile();
				pFile->m_Record.m_ParentId = pDirectory->m_DirectoryId;
				pFile->m_bRecordDirty = 1;
				pDirectory->f_AddEntry(pFile->m_RecordCluster, Name);
				pDirectory->m_bDirty = 1;
			}
			// Releasing inside the try sends a failed release to the same cleanup as any other
			// error.
			mp_DirectoryCache.f_Release(pDirectory);
		}
		catch (...)
		{
			// Captured before the nested try/catch so that the original exception is the one
			// rethrown.
			std::exception_ptr pError = std::current_exception();
			// Released again only while the directory still holds a reference; any error from this
			// release is swallowed.
			if (pDirectory->m_RefCount)
			{
				try
				{
					mp_DirectoryCache.f_Release(pDirectory);
				}
				catch (...)
				{
				}
			}
			if (pFile)
				fp_ReleaseFileInternal(pFile);
			std::rethrow_exception(pError);
		}
		return pFile;
	}

	// Write without DoNotCreate creates missing files. DoNotOpenExisting refuses an existing name.
	// Without KeepContents, an existing file is deleted and recreated empty. Opens without the
	// write flag only find existing files.
	void CVirtualFS::f_OpenFile(CFile &_File, NStr::CStr const &_Path, std::uint32_t _Flags)
	{
		fp_CheckUsable();
		fp_CheckPath(_Path, false);
		bool bWrite = (_Flags & mc_OpenFlag_Write) != 0;
		CFileInternal *pFile = nullptr;
		if (bWrite && !(_Flags & mc_OpenFlag_DoNotCreate))
		{
			if (_Flags & mc_OpenFlag_DoNotOpenExisting)
			{
				// f_Exists checks for an entry of any kind, so a directory of that name is refused
				// too.
				if (f_Exists(_Path))
					DvkThrowVirtualFS("File already exists");
			}
			else if (!(_Flags & mc_OpenFlag_KeepContents))
			{
				// Opened only to read its type, then released before f_DeleteFile, which refuses a
				// record that holds more than one reference.
				if (CFileInternal *pExisting = fp_FindFileRecord(_Path, false, false))
				{
					bool bDirectory = (pExisting->m_Record.m_Attributes & mc_Attrib_Directory) != 0;
					fp_ReleaseFileInternal(pExisting);
					if (bDirectory)
						DvkThrowVirtualFS("File is a directory and cannot be opened");
					f_DeleteFile(_Path);
				}
			}
			// After a deletion this lookup creates a fresh, empty record under the same name.
			pFile = fp_FindFileRecord(_Path, true, false);
		}
		else
			pFile = fp_FindFileRecord(_Path, false, false);
		if (!pFile)
			DvkThrowVirtualFS("File not found or could not be created");
		if (pFile->m_Record.m_Attributes & mc_Attrib_Directory)
		{
			fp_ReleaseFileInternal(pFile);
			DvkThrowVirtualFS("File is a directory and cannot be opened");
		}
		// The ReadOnlyOnWrite attribute is cleared by the first write open, and the dirty flag
		// writes that change back.
		if (bWrite && (pFile->m_Record.m_Attributes & mc_Attrib_ReadOnlyOnWrite))
		{
			pFile->m_Record.m_Attributes &= ~mc_Attrib_ReadOnlyOnWrite;
			pFile->m_bRecordDirty = 1;
		}
		try
		{
			// If closing the handle's previous file throws, the new record is released and the
			// handle is left as it was.
			_File.f_Close();
		}
		catch (...)
		{
			fp_ReleaseFileInternal(pFile);
			throw;
		}
		_File.m_pFile = pFile;
		_File.m_Position = 0;
		// Tracked here so that reattaching or destroying the file system always detaches the handle.
		mp_Handles.f_InsertLast(_File);
	}

	void CVirtualFS::f_DeleteFile(NStr::CStr const &_Path)
	{
		fp_CheckUsable();
		fp_CheckPath(_Path, false);
		CFileInternal *pFile = fp_FindFileRecord(_Path, false, false);
		if (!pFile)
			DvkThrowVirtualFS("File not found");
		try
		{
			// The lookup above holds one reference, so a count above 1 means some handle has the
			// file open.
			if (pFile->m_RefCount > 1)
				DvkThrowVirtualFS("Cannot delete an open file");
			bool bDirectory = (pFile->m_Record.m_Attributes & mc_Attrib_Directory) != 0;
			if (bDirectory)
			{
				// If the directory's contents cannot be loaded, the emptiness check is skipped and
				// the deletion goes ahead.
				CDirectory *pDirectory = mp_DirectoryCache.f_GetDirectory(_Path);
				if (pDirectory)
				{
					bool bEmpty = pDirectory->m_Entries.f_IsEmpty();
					mp_DirectoryCache.f_Release(pDirectory);
					if (!bEmpty)
						DvkThrowVirtualFS("Cannot delete non-empty directory");
				}
			}
			NStr::CStr ParentPath;
			NStr::CStr Name;
			fg_SplitPath(_Path, ParentPath, Name);
			CDirectory *pParent = mp_DirectoryCache.f_GetDirectory(ParentPath);
			if (!pParent)
				DvkThrowVirtualFS("File not found");
			pParent->f_RemoveEntry(pFile->m_RecordCluster);
			pParent->m_bDirty = 1;
			mp_DirectoryCache.f_Release(pParent);
			if (bDirectory)
			{
				// Drops the cached directory so that a later lookup of the same path cannot find
				// the deleted one.
				if (CDirectory *pCached = mp_DirectoryCache.f_Find(_Path))
					mp_DirectoryCache.f_Remove(pCached);
			}
			// Clusters are freed while this function still holds its reference; that reference is
			// released afterwards on both paths.
			pFile->f_FreeAllClusters();
		}
		catch (...)
		{
			fp_ReleaseFileInternal(pFile);
			throw;
		}
		fp_ReleaseFileInternal(pFile);
	}

	void CVirtualFS::f_RenameFile(NStr::CStr const &_Source, NStr::CStr const &_Destination)
	{
		fp_CheckUsable();
		fp_CheckPath(_Source, false);
		fp_CheckPath(_Destination, false);
		// Only the source itself and what lies below it are refused: "dir" may become "dir2".
		mint SourceLength = _Source.f_GetLen();
		// For source "dir": "dir" is refused because it has equal length, and "dir/sub" is refused
		// because byte 3 is '/'. "dir2" passes.
		if (fg_StartsWith(_Destination, _Source)
			&& (_Destination.f_GetLen() == SourceLength || _Destination.f_GetStr()[SourceLength] == '/'))
			DvkThrowVirtualFS("Cannot rename, destination location inside source directory");
		NStr::CStr DirectoryPath;
		NStr::CStr Name;
		fg_SplitPath(_Destination, DirectoryPath, Name);
		// Gives the deepest existing directory on the path. If its path differs from the one
		// requested, the destination directory does not exist.
		CDirectory *pDirectory = mp_DirectoryCache.f_GetDeepest(DirectoryPath);
		if (!fg_BytesEqual(pDirectory->m_Path, DirectoryPath))
		{
			mp_DirectoryCache.f_Release(pDirectory);
			DvkThrowVirtualFS("Cannot rename, destination directory not found");
		}
		CFileInternal *pFile = nullptr;
		try
		{
			// The name conflict is checked before the source is unlinked, so a conflict leaves the
			// source in place.
			if (pDirectory->f_FindEntry(Name))
				DvkThrowVirtualFS("Cannot rename, destination name already exists");
			// _bUnlink takes the entry out of the source's parent while keeping the record open,
			// so it can be re-linked below.
			pFile = fp_FindFileRecord(_Source, false, true);
			if (!pFile)
				DvkThrowVirtualFS("Cannot rename, source file not found");
			pFile->m_Record.m_ParentId = pDirectory->m_DirectoryId;
			pFile->m_bRecordDirty = 1;
			pDirectory->f_AddEntry(pFile->m_RecordCluster, Name);
			pDirectory->m_bDirty = 1;
			mp_DirectoryCache.f_Rename(_Source, _Destination, *pDirectory);
		}
		catch (...)
		{
			if (pFile)
				fp_ReleaseFileInternal(pFile);
			mp_DirectoryCache.f_Release(pDirectory);
			throw;
		}
		// A release error is held back so that the destination directory is still released before
		// the error is rethrown.
		std::exception_ptr pError;
		try
		{
			fp_ReleaseFileInternal(pFile);
		}
		catch (...)
		{
			pError = std::current_exception();
		}
		mp_DirectoryCache.f_Release(pDirectory);
		if (pError)
			std::rethrow_exception(pError);
	}

	void CVirtualFS::f_CreateDirectory(NStr::CStr const &_Path)
	{
		fp_CheckUsable();
		fp_CheckPath(_Path, false);
		// The directory cache does the creation; the reference it returns is released at once.
		CDirectory *pDirectory = mp_DirectoryCache.f_GetOrCreateDirectory(_Path);
		if (!pDirectory)
			DvkThrowVirtualFS("Failed to create directory");
		mp_DirectoryCache.f_Release(pDirectory);
	}

	void CVirtualFS::f_EnumFiles(NStr::CStr const &_Path, NContainer::TCVector<NStr::CStr> &o_Names)
	{
		fp_CheckUsable();
		fp_CheckPath(_Path, true);
		CDirectory *pDirectory = mp_DirectoryCache.f_GetDeepest(_Path);
		if (!fg_BytesEqual(pDirectory->m_Path, _Path))
		{
			mp_DirectoryCache.f_Release(pDirectory);
			DvkThrowVirtualFS("No such directory");
		}
		// Names are collected locally and moved into o_Names only on success, so a failure leaves
		// o_Names unchanged.
		NContainer::TCVector<NStr::CStr> Names;
		for (CDirectory::CFile const &Entry : pDirectory->m_Entries)
			Names.f_Insert(Entry.m_Name);
		mp_DirectoryCache.f_Release(pDirectory);
		o_Names = std::move(Names);
	}

	void CVirtualFS::fp_FindFiles(NContainer::TCVector<NStr::CStr> &o_Paths, NStr::CStr const &_Directory, NStr::CStr const &_Pattern, std::uint64_t _Mask, bool _bRecursive)
	{
		// The root (empty path) skips the existence check. A path that is missing or is not a
		// directory contributes nothing.
		if (_Directory.f_GetLen() != 0 && !f_FileExists(_Directory, mc_Attrib_Directory))
			return;
		NContainer::TCVector<NStr::CStr> Names;
		f_EnumFiles(_Directory, Names);
		for (NStr::CStr const &Name : Names)
		{
			// The pattern also filters directories, so a recursive search only descends into
			// subdirectories whose own names match it.
			if (!fs_MatchWildcard(Name, _Pattern))
				continue;
			NStr::CStr Full = fg_JoinPath(_Directory, Name);
			std::uint64_t Attributes = f_GetAttributes(Full);
			bool bDirectory = (Attributes & mc_Attrib_Directory) != 0;
			// Includes non-directories when the mask has the Files bit, and any entry whose
			// attributes share a bit with the mask; f_FileExists uses the same rule.
			if ((!bDirectory && (_Mask & mc_SearchMask_Files)) || (Attributes & _Mask) != 0)
				o_Paths.f_Insert(Full);
			if (bDirectory && _bRecursive)
				fp_FindFiles(o_Paths, Full, _Pattern, _Mask, _bRecursive);
		}
	}

	// The last path component is the pattern and the rest is the directory to search. Results
	// replace o_Paths, and each matching directory's subtree follows right after that directory's
	// own entry.
	void CVirtualFS::f_FindFiles(NContainer::TCVector<NStr::CStr> &o_Paths, NStr::CStr const &_Path, std::uint64_t _Mask, bool _bRecursive)
	{
		fp_CheckUsable();
		fp_CheckPath(_Path, false);
		NStr::CStr Directory = CPathText::fs_GetPath<NStr::CStr>(_Path);
		NStr::CStr Pattern = CPathText::fs_GetFile<NStr::CStr>(_Path);
		o_Paths = NContainer::TCVector<NStr::CStr>();
		fp_FindFiles(o_Paths, Directory, Pattern, _Mask, _bRecursive);
	}

	// Reads only the parent's entry list without opening the record. A missing parent directory
	// gives false rather than an exception.
	bool CVirtualFS::f_Exists(NStr::CStr const &_Path)
	{
		fp_CheckUsable();
		fp_CheckPath(_Path, false);
		NStr::CStr DirectoryPath;
		NStr::CStr Name;
		fg_SplitPath(_Path, DirectoryPath, Name);
		CDirectory *pDirectory = mp_DirectoryCache.f_GetDirectory(DirectoryPath);
		if (!pDirectory)
			return false;
		bool bFound = pDirectory->f_FindEntry(Name) != 0;
		mp_DirectoryCache.f_Release(pDirectory);
		return bFound;
	}

	bool CVirtualFS::f_FileExists(NStr::CStr const &_Path, std::uint64_t _Mask)
	{
		// Returns false for an empty path before fp_CheckPath, which would throw on it.
		if (_Path.f_GetLen() == 0)
			return false;
		fp_CheckUsable();
		fp_CheckPath(_Path, false);
		CFileInternal *pFile = fp_FindFileRecord(_Path, false, false);
		if (!pFile)
			return false;
		std::uint64_t Attributes = pFile->m_Record.m_Attributes;
		fp_ReleaseFileInternal(pFile);
		return (!(Attributes & mc_Attrib_Directory) && (_Mask & mc_SearchMask_Files)) || (Attributes & _Mask) != 0;
	}

	// Opens the record, runs the accessor and returns its result with the type it deduces. The
	// CRelease destructor releases the record on both normal return and exception. During
	// unwinding, release errors are swallowed so that the destructor does not throw a second
	// exception; otherwise they propagate.
	template <typename tf_FAccess>
	auto CVirtualFS::fp_WithRecord(NStr::CStr const &_Path, tf_FAccess &&_fAccess)
	{
		fp_CheckUsable();
		fp_CheckPath(_Path, false);
		CFileInternal *pFile = fp_FindFileRecord(_Path, false, false);
		if (!pFile)
			DvkThrowVirtualFS("No such file or directory");
		struct CRelease
		{
			CVirtualFS *m_pFS;
			CFileInternal *m_pFile;
			~CRelease() noexcept(false)
			{
				if (std::uncaught_exceptions())
				{
					try
					{
						m_pFS->fp_ReleaseFileInternal(m_pFile);
					}
					catch (...)
					{
					}
				}
				else
					m_pFS->fp_ReleaseFileInternal(m_pFile);
			}
		} Release{this, pFile};
		return _fAccess(*pFile);
	}

	std::uint64_t CVirtualFS::f_GetAttributes(NStr::CStr const &_Path)
	{
		return fp_WithRecord(_Path, [](CFileInternal &_File) { return _File.m_Record.m_Attributes; });
	}

	void CVirtualFS::f_SetAttributes(NStr::CStr const &_Path, std::uint64_t _Attributes)
	{
		fp_WithRecord(_Path, [&](CFileInternal &_File) {
			// The directory bit is always taken from the record, so callers can neither set it nor
			// clear it.
			_File.m_Record.m_Attributes = (_Attributes & ~mc_Attrib_Directory) | (_File.m_Record.m_Attributes & mc_Attrib_Directory);
			_File.m_bRecordDirty = 1;
		});
	}

	NTime::CTime CVirtualFS::f_GetCreationTime(NStr::CStr const &_Path)
	{
		return fp_WithRecord(_Path, [](CFileInternal &_File) { return _File.m_Record.m_CreationTime; });
	}

	NTime::CTime CVirtualFS::f_GetAccessTime(NStr::CStr const &_Path)
	{
		return fp_WithRecord(_Path, [](CFileInternal &_File) { return _File.m_Record.m_AccessTime; });
	}

	NTime::CTime CVirtualFS::f_GetWriteTime(NStr::CStr const &_Path)
	{
		return fp_WithRecord(_Path, [](CFileInternal &_File) { return _File.m_Record.m_WriteTime; });
	}

	void CVirtualFS::f_SetCreationTime(NStr::CStr const &_Path, NTime::CTime const &_Time)
	{
		fp_WithRecord(_Path, [&](CFileInternal &_File) {
			_File.m_Record.m_CreationTime = _Time;
			_File.m_bRecordDirty = 1;
		});
	}

	void CVirtualFS::f_SetAccessTime(NStr::CStr const &_Path, NTime::CTime const &_Time)
	{
		fp_WithRecord(_Path, [&](CFileInternal &_File) {
			_File.m_Record.m_AccessTime = _Time;
			_File.m_bRecordDirty = 1;
		});
	}

	void CVirtualFS::f_SetWriteTime(NStr::CStr const &_Path, NTime::CTime const &_Time)
	{
		fp_WithRecord(_Path, [&](CFileInternal &_File) {
			_File.m_Record.m_WriteTime = _Time;
			_File.m_bRecordDirty = 1;
		});
	}

	// Returns false on file exceptions and on oversized records; exceptions of any other type
	// propagate to the caller.
	bool CVirtualFS::f_ReadFileToVector(NStr::CStr const &_Path, NContainer::TCVector<std::uint8_t> &o_Data)
	{
		try
		{
			CFile File;
			f_OpenFile(File, _Path, mc_OpenFlag_Read);
			std::uint64_t Size = File.m_pFile->f_GetSize();
			// Every byte of a file lives in a cluster of the container: a larger size is a damaged record.
			if (Size > std::uint64_t(mp_pStream->f_GetLength()))
				return false;
			o_Data.f_SetLen(mint(Size));
			if (Size)
				File.m_pFile->f_Read(o_Data.f_GetArray(), 0, Size);
			// Closing explicitly inside the try lets a file exception from the close turn into a
			// false result.
			File.f_Close();
			return true;
		}
		catch (CExceptionFile const &)
		{
			return false;
		}
	}
}
