#pragma once
// NDvk::NFile::CFile: the framework's handle on one disk file, with its own position and length and one
// write-back block cache between the caller and the system, so that small reads and writes cost no system call.
// Beside it the static path operations on the framework form of a path ("/" separators; backslashes accepted on
// every input and read as "/"), which never touch the file system (only the canonical path reads the current
// directory); each takes any string kind and returns a new string of the same kind; and the static whole-file
// operations.
//
// A CFile has no lock: one thread uses it at a time.
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/core/source/Config.h"
#include "dravinkel/file/source/FileFlags.h"
#include "dravinkel/function/source/Function.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/time/source/Time.h"

#include <cstdint>
#include <cstring>

namespace NDvk::NSys::NFile
{
	class CFileHandle;
}

namespace NDvk::NStream
{
	class CBinaryStreamDefault;
}

namespace NDvk::NFile
{
	class ICFileSystemCopyProgress;

	// What a change-aware copy is about to do, announced to its change callback (which may veto it).
	enum ECopyAction : std::uint32_t
	{
		// A destination directory tree will be deleted.
		ECopyAction_DeleteDirectoryTree = 0,
		ECopyAction_CreateDirectory = 1,
		ECopyAction_DeleteFile = 2,
		ECopyAction_CreateFile = 3,
		// An existing destination file will be overwritten.
		ECopyAction_OverwriteFile = 4,
		// A destination symbolic link will be deleted to be replaced.
		ECopyAction_DeleteSymbolicLink = 5,
		// A symbolic link will be created; the text argument holds its target and may be changed by the callback.
		ECopyAction_CreateSymbolicLink = 6,
		// The destination already holds the content; nothing is written.
		ECopyAction_Unchanged = 7,
	};

	// (action, source path, destination path, text) -> true to veto the action. The source path is empty when a
	// destination entry goes because the source has none. An empty function lets every action go ahead.
	using FCopyCallback = NFunction::TCFunction<bool(ECopyAction, NStr::CStr const &, NStr::CStr const &, NStr::CStr &)>;

	class CFile
	{
	public:
		// Size of the cache block after f_Open.
		static constexpr mint mc_DefaultCacheSize = 0x4000;

		// A closed file.
		CFile() noexcept = default;
		CFile(CFile const &) = delete;
		CFile &operator=(CFile const &) = delete;
		// Closes without rethrowing (a failing final write is lost; call f_Close(true) to see it).
		~CFile();

		// Closes the file this object holds (rethrowing), then opens _Path with _Flags (EFileOpen). With the cache
		// on (no EFileOpen_NoCache) the file is also opened for reading, so that blocks can be filled.
		void f_Open(NStr::CStr const &_Path, std::uint32_t _Flags);
		// The same over the non-tracked heap (the log and the crash writer).
		void f_Open(NStr::CStrNonTracked const &_Path, std::uint32_t _Flags);
		// Writes the dirty block and closes. The handle is closed even when the write or the close fails; the
		// failure is rethrown only with _bRethrow. Frees the cache buffers.
		void f_Close(bool _bRethrow = true);
		bool f_IsOpen() const noexcept
		{
			return mp_pFile != nullptr;
		}

		// Reads _nBytes at the position and advances it. Throws "Cannot perform read, file not opened for read",
		// and "Read call would have read past end of file" (unless EFileOpen_NoPositioning) without moving.
		void f_Read(void *_pData, umint _nBytes)
		{
			// Most reads lie inside the cached block: no call, no system.
			mint Offset = mp_Position - mp_CacheStart;
			if (mp_CacheStart >= 0 && Offset >= 0 && Offset < mp_CacheSize && _nBytes <= umint(mp_CacheSize - Offset)
				&& mp_Length - mp_Position >= mint(_nBytes) && (mp_OpenFlags & EFileOpen_Read))
			{
				std::memcpy(_pData, mp_pCache + Offset, _nBytes);
				mp_Position += mint(_nBytes);
				return;
			}
			fp_Read(_pData, _nBytes);
		}
		// Writes _nBytes at the position and advances it; the length grows when the position passes it.
		void f_Write(void const *_pData, umint _nBytes)
		{
			mint Offset = mp_Position - mp_CacheStart;
			if (mp_CacheStart >= 0 && Offset >= 0 && Offset < mp_CacheSize && _nBytes <= umint(mp_CacheSize - Offset)
				&& (mp_OpenFlags & EFileOpen_Write))
			{
				std::memcpy(mp_pCache + Offset, _pData, _nBytes);
				mp_Position += mint(_nBytes);
				mp_bDirty = 1;
				if (mp_Position > mp_Length)
					mp_Length = mp_Position;
				return;
			}
			fp_Write(_pData, _nBytes);
		}
		// Writes the dirty block; unless _bCacheOnly, also flushes the system's buffers of a file open for writing.
		void f_Flush(bool _bCacheOnly = false);
		// Writes back the block and resizes it to the highest power of two not above _Size (at least 1).
		void f_SetCacheSize(mint _Size);
		// The length: kept by the object while the cache is on, asked of the system with EFileOpen_NoCache.
		mint f_GetLength();
		// Sets the file's length; the position stays.
		void f_SetLength(mint _Length);
		mint f_GetPosition();
		// Absolute position; past the end only with write access (the next write extends the file).
		void f_SetPosition(mint _Position);
		// The length plus _Offset (so 0 is the end and negative offsets move back); past the end only with write
		// access.
		void f_SetPositionFromEnd(mint _Offset);
		// Moves the position by _Delta, with the rules of f_SetPosition.
		void f_AddPosition(mint _Delta);
		bool f_IsAtEndOfFile();
		// 0 <= _Position < length.
		bool f_IsValidReadPosition(mint _Position);
		// The portable attributes of the open file (Windows attributes and the attribute stream).
		std::uint32_t f_GetAttributes();
		void f_SetAttributes(std::uint32_t _Attributes);
		// Times of the open file.
		NTime::CTime f_GetWriteTime();
		void f_SetWriteTime(NTime::CTime const &_Time);

		// The byte-source and byte-sink form that the binary readers and writers take: f_Read and f_Write.
		void f_ConsumeBytes(void *_pData, umint _nBytes)
		{
			f_Read(_pData, _nBytes);
		}
		void f_FeedBytes(void const *_pData, umint _nBytes)
		{
			f_Write(_pData, _nBytes);
		}

		// The open handle; throws "File not open" when closed.
		NSys::NFile::CFileHandle *fp_CheckOpen();
		// The flags as given to f_Open.
		std::uint32_t f_GetOpenFlags() const noexcept
		{
			return mp_OpenFlags;
		}

		// Whole files by path. Each opens a CFile for the call only; a failure of the final write is thrown.

		// The whole file (opened with read and all shares).
		static NContainer::TCVector<std::uint8_t> fs_ReadFile(NStr::CStr const &_Path);
		// Creates or truncates the file and writes the bytes.
		static void fs_WriteFile(NContainer::TCVector<std::uint8_t> const &_Data, NStr::CStr const &_Path);
		static void fs_WriteFile(void const *_pData, mint _nBytes, NStr::CStr const &_Path);
		// The text's UTF-8 bytes, after EF BB BF when _bByteOrderMark.
		static void fs_WriteStringToFile(NStr::CStr const &_Path, NStr::CStr const &_Text, bool _bByteOrderMark);
		// Always with the mark, uncached, over the non-tracked heap (crash reports).
		static void fs_WriteStringToFileNonTracked(NStr::CStrNonTracked const &_Path, NStr::CStrNonTracked const &_Text);
		// The file's text through fs_ReadTextFileDetectBOM.
		static NStr::CStr fs_ReadStringFromFile(NStr::CStr const &_Path, bool _bRawUTF8 = false);
		static NStr::CStrNonTracked fs_ReadStringFromFileNonTracked(NStr::CStrNonTracked const &_Path);
		// The rest of a stream as text.
		static NStr::CStr fs_ReadStringFromFile(NStream::CBinaryStreamDefault &_Stream, bool _bRawUTF8 = false);
		// Reads the rest of a stream from its position and decodes it by its byte-order mark (UTF-32 LE/BE, UTF-8,
		// UTF-16 LE/BE); without a mark as UTF-8 when _bRawUTF8, else from the system's ANSI code page. A trailing
		// incomplete code unit is not read.
		static NStr::CStr fs_ReadTextFileDetectBOM(NStream::CBinaryStreamDefault &_Stream, bool _bRawUTF8);
		// The same on the non-tracked heap (the log configuration).
		static NStr::CStrNonTracked fs_ReadTextFileDetectBOMNonTracked(NStream::CBinaryStreamDefault &_Stream, bool _bRawUTF8);
		// The MD5 digest of the file's bytes.
		static void fs_GetFileHash(NStr::CStr const &_Path, std::uint8_t (&o_Digest)[16]);
		// Copies the source's bytes into the destination (created or truncated) in pieces of 32768 bytes.
		static void fs_CopyFileContents(NStr::CStr const &_Source, NStr::CStr const &_Destination);
		// The same in pieces of 1 MiB, each written straight to the system, for a copy that must stop at once when
		// asked: _Progress gets the source's length first and each piece's bytes once it is written, and a false
		// answer ends the copy there. A source that grows meanwhile is copied to the end a read finds (the pieces then
		// add up to more); one that becomes shorter throws CExceptionFile naming it. False when so stopped; the
		// destination this copy opened is then deleted, as it is before an error is thrown (CExceptionFile; a full
		// volume CExceptionFileDiskFull). A destination that cannot be opened is left as it is, and the open's error
		// thrown. _Progress's f_End ends every copy that did not throw.
		static bool fs_CopyFileContents(NStr::CStr const &_Source, NStr::CStr const &_Destination, ICFileSystemCopyProgress &_Progress);
		// True when the path names an existing file holding exactly these bytes; false for a missing path.
		static bool fs_IsFileContentEqual(void const *_pData, mint _nBytes, NStr::CStr const &_Path);
		// Writes the bytes to the destination only when its content differs, so that an unchanged file keeps its time
		// stamps. Announces ECopyAction_Unchanged, or ECopyAction_OverwriteFile / ECopyAction_CreateFile (a veto
		// returns false without writing). A written file gets _ExtraAttributes (when not 0) added to its attributes
		// and _WriteTime as its write time. With _bClearReadOnly a read-only destination is made writable first.
		// True when the file was written.
		static bool fs_WriteFileIfChanged(NContainer::TCVector<std::uint8_t> const &_Data, NStr::CStr const &_SourceName,
			NStr::CStr const &_Destination, NTime::CTime const &_WriteTime, std::uint32_t _ExtraAttributes,
			FCopyCallback const &_fCallback = FCopyCallback(), bool _bClearReadOnly = false);
		// fs_WriteFileIfChanged with the source's bytes, its attribute bit 0x200 and, with _bKeepWriteTime, its write
		// time (else the clock's current time).
		static bool fs_CopyFileIfChanged(NStr::CStr const &_Source, NStr::CStr const &_Destination, bool _bKeepWriteTime,
			FCopyCallback const &_fCallback = FCopyCallback(), bool _bClearReadOnly = false);
		// The same under the retry policy for files that other processes hold for a moment.
		static bool fs_IsFileContentEqualRetry(NContainer::TCVector<std::uint8_t> const &_Data, NStr::CStr const &_Path);
		static bool fs_WriteFileIfChangedRetry(NContainer::TCVector<std::uint8_t> const &_Data, NStr::CStr const &_Path,
			NTime::CTime const &_WriteTime, std::uint32_t _ExtraAttributes);
		static bool fs_CopyFileIfChangedRetry(NStr::CStr const &_Source, NStr::CStr const &_Destination, bool _bKeepWriteTime);

		// The retry policy: up to _nAttempts calls; a call that throws tf_CRetried (every CExceptionFile unless
		// narrowed, for example to CExceptionFileInUse) is followed by _fPause (fs_RetryPause unless a caller counts
		// the pauses), and the last attempt's exception is rethrown. Any other exception passes at once.
		template <typename tf_CRetried = CExceptionFile, typename tf_FCall, typename tf_FPause = void (*)()>
		static auto fs_RetryFileOperation(tf_FCall &&_fCall, mint _nAttempts = 600, tf_FPause &&_fPause = &CFile::fs_RetryPause) -> decltype(_fCall())
		{
			for (mint iAttempt = 1;; ++iAttempt)
			{
				try
				{
					return _fCall();
				}
				catch (tf_CRetried const &)
				{
					if (iAttempt >= _nAttempts)
						throw;
				}
				_fPause();
			}
		}
		// The retry policy's pause: 0 to 100 ms, drawn from the calling thread's random generator.
		static void fs_RetryPause();

		// Portable attributes by path (a missing file throws).
		static std::uint32_t fs_GetAttributes(NStr::CStr const &_Path);
		static void fs_SetAttributes(NStr::CStr const &_Path, std::uint32_t _Attributes);
		// Clears the read-only bit; false when a file failure occurred.
		static bool fs_ClearReadOnly(NStr::CStr const &_Path);
		// True when the file exists and its read-only bit is clear; false on any file failure.
		static bool fs_IsWritable(NStr::CStr const &_Path);
		// 1 when a file can be created (or overwritten) and written at the path: writes the 32-bit number 1 there
		// and leaves the file in place. 0 on any file failure.
		static std::uint32_t fs_TestWrite(NStr::CStr _Path);
		// The target of a symbolic link, junction or emulated link on disk (relative targets stay relative).
		static NStr::CStr fs_ResolveSymbolicLink(NStr::CStr const &_Path);

		// Directory search. A pattern is a directory, "/" and a name with the wildcards "*" and "?". The mask holds
		// the EFileAttrib bits that select entries (EFileAttrib_File takes every entry that is not a directory) and
		// mc_FindPostOrder to report a directory after its contents instead of before. Recursion descends into links
		// to directories only with _bFollowLinks. Results are full framework paths (a relative pattern gives paths
		// on the current directory); a level that cannot be read ends silently with what it found so far.
		static constexpr std::uint32_t mc_FindPostOrder = 0x80;
		struct CFoundFile
		{
			NStr::CStr m_Path;
			std::uint32_t m_Attributes = 0;
		};
		static NContainer::TCVector<NStr::CStr> fs_FindFiles(NStr::CStr const &_Pattern, std::uint32_t _Mask, bool _bRecursive, bool _bFollowLinks);
		static NContainer::TCVector<CFoundFile> fs_FindFilesWithAttributes(NStr::CStr const &_Pattern, std::uint32_t _Mask, bool _bRecursive,
			bool _bFollowLinks);
		// The same, but a directory that cannot be listed whole throws CExceptionFile: for whoever acts on what a
		// listing leaves out (tree copies delete it, tree deletions miss it).
		static NContainer::TCVector<CFoundFile> fs_FindFilesWithAttributesStrict(NStr::CStr const &_Pattern, std::uint32_t _Mask, bool _bRecursive,
			bool _bFollowLinks);
		static NContainer::TCVector<NStr::CStr> fs_FindFilesStrict(NStr::CStr const &_Pattern, std::uint32_t _Mask, bool _bRecursive, bool _bFollowLinks);
		// The pattern of every entry of a directory: the path and "/*" ("*" alone for an empty path or one ending in "/").
		static NStr::CStr fs_MakeFindAllPattern(NStr::CStr const &_Path);
		// The directory as the search spells the paths it finds below it: absolute, canonical, "/" separators.
		static NStr::CStr fs_GetSearchDirectory(NStr::CStr const &_Directory);

		// _Path relative to _Base ("../" for each component of the base it leaves). Components compare without regard
		// to case; paths on different roots (drives, servers) come back unchanged.
		static NStr::CStr fs_GetRelativePath(NStr::CStr const &_Path, NStr::CStr const &_Base);

		// Directory trees on disk.

		// Deletes the tree (a file or link alone when the path is one), going on after failures; throws one
		// CExceptionFile listing every failure, one per line. With _bClearReadOnly read-only files are made writable.
		static void fs_DeleteDirectoryRecursive(NStr::CStr const &_Path, bool _bClearReadOnly);
		// Clears the way for a copy of a source entry (attributes _SourceAttributes) onto an existing destination
		// entry of another kind or another link target, asking the callback first. True when it removed something.
		static bool fs_PrepareCopyDestination(std::uint32_t _SourceAttributes, NStr::CStr const &_Source, NStr::CStr const &_Destination,
			FCopyCallback const &_fCallback);
		// Makes the destination tree equal to the source tree: removes what the source lacks, creates directories and
		// links, writes files whose bytes differ; every action is announced to the callback, which may veto it.
		// True when anything changed.
		static bool fs_CopyTree(NStr::CStr const &_Source, NStr::CStr const &_Destination, FCopyCallback const &_fCallback = FCopyCallback());
		// fs_CopyTree run again, after a random pause of up to 100 ms, while it throws CExceptionFile and fewer than
		// _TimeoutSeconds have passed since the start; then the last failure is thrown.
		static bool fs_CopyTreeRetry(NStr::CStr const &_Source, NStr::CStr const &_Destination, FCopyCallback const &_fCallback, float _TimeoutSeconds);
		// Copies what the pattern finds (_Mask: EFileAttrib_Directory directories, EFileAttrib_File files) into the
		// destination directory, keeping the paths below the pattern's directory; files by their bytes only with
		// _bCopyContents, else by the platform copy (attributes kept).
		static void fs_CopyMatchingFiles(NStr::CStr const &_Pattern, NStr::CStr const &_Destination, bool _bRecursive, bool _bCopyContents,
			std::uint32_t _Mask);

		// Well-known paths in the framework form.
		static NStr::CStr fs_GetProgramPath();
		static NStr::CStr fs_GetProgramDirectory();
		static NStr::CStrNonTracked fs_GetProgramPathNonTracked();
		static NStr::CStrNonTracked fs_GetProgramDirectoryNonTracked();
		static NStr::CStr fs_GetModulePath(void const *_pAddress);
		static NStr::CStrNonTracked fs_GetUserLocalAppDataDirectoryNonTracked();

		// "." and ".." resolved and separators unified. Mode 0 leaves a relative path relative; any other mode
		// resolves it against the current directory. A rooted path ("/x") takes the current directory's root.
		template <typename t_CStr>
		static t_CStr fs_GetCanonicalPath(t_CStr const &_Path, std::int32_t _Mode);
		// 'X:' for a drive path, '//server' for a network path, else empty.
		template <typename t_CStr>
		static t_CStr fs_GetRoot(t_CStr const &_Path);
		// The directory part: the text before the last "/" ("/" when that is the first character).
		template <typename t_CStr>
		static t_CStr fs_GetPath(t_CStr const &_Path);
		// The last component (empty when the path ends with "/").
		template <typename t_CStr>
		static t_CStr fs_GetFile(t_CStr const &_Path);
		// The extension of the last component without its dot.
		template <typename t_CStr>
		static t_CStr fs_GetExtension(t_CStr const &_Path);
		// The last component without its extension.
		template <typename t_CStr>
		static t_CStr fs_GetFileNoExt(t_CStr const &_Path);
		// The two joined with one "/" (no "/" added when the first ends with one; an empty part gives the other).
		template <typename t_CStr>
		static t_CStr fs_AppendPath(t_CStr const &_First, t_CStr const &_Second);
		template <typename t_CStr>
		static t_CStr fs_AppendPathStr(t_CStr const &_First, typename t_CStr::CChar const *_pSecond);
		// The path resolved against _Base unless it is absolute or the base is empty.
		template <typename t_CStr>
		static t_CStr fs_MakePathAbsolute(t_CStr const &_Path, t_CStr const &_Base);
		// True for "/..." and "X:/...".
		template <typename t_CStr>
		static bool fs_IsPathAbsolute(t_CStr const &_Path);

		// The process's current directory in the framework form, normalised (read by fg_GetCurrentDirectoryWide, whose
		// CExceptionFile a failing read raises).
		static NStr::CStr fs_GetCurrentDirectory();
		static NStr::CStrNonTracked fs_GetCurrentDirectoryNonTracked();

	private:
		template <typename t_CStr>
		void fp_Open(t_CStr const &_Path, std::uint32_t _Flags);
		// The full read and write, for everything the inline block test does not take.
		void fp_Read(void *_pData, umint _nBytes);
		void fp_Write(void const *_pData, umint _nBytes);
		// The block holding _Position (filled when it is not cached yet) and the bytes from _Position to its end.
		std::uint8_t *fp_GetCache(mint _Position, mint &o_Available);
		// Writes the dirty block; the block stays cached.
		void fp_FlushCache();
		void fp_SetCacheBuffer(mint _Size);
		void fp_FreeCacheBuffers() noexcept;
		mint fp_GetLength();
		void fp_CheckPosition(mint _Position, char const *_pFunction, char const *_pNegative, char const *_pPastEnd);

		NSys::NFile::CFileHandle *mp_pFile = nullptr;
		mint mp_Position = 0;
		std::uint32_t mp_OpenFlags = 0;
		// File offset of the cached block; -1 when no block is cached.
		mint mp_CacheStart = -1;
		std::uint32_t mp_bDirty = 0;
		std::uint32_t mp_bNonTracked = 0;
		// The file's length while the cache is on; -1 with EFileOpen_NoCache.
		mint mp_Length = 0;
		NContainer::TCVector<std::uint8_t> mp_CacheBuffer;
		NContainer::TCVector<std::uint8_t, NMem::CAllocator_NonTrackedHeap> mp_CacheBufferNonTracked;
		// The buffer in use and its size (a power of two); null and 0 without a cache.
		std::uint8_t *mp_pCache = nullptr;
		mint mp_CacheSize = 0;
	};
}

#include "dravinkel/file/source/FilePath.h"
