/*
 * Opens files through CreateFileW. The flags are checked and turned into CreateFile arguments, and
 * the path is converted to its long Windows form unless asked to be used as given. The handle is
 * wrapped in a heap object that remembers the Windows path. Tracked and non-tracked paths stay
 * apart throughout: the object is allocated and freed on the matching heap, and errors are thrown
 * in the matching kind. CFileHandleOwner owns one such object and, when closed, replaced or
 * destroyed, closes the Windows handle and frees the object.
 */
#include "dravinkel/file/source/platform/FileOpen.h"

#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/core/source/platform/WindowsError.h"
#include "dravinkel/file/source/FileException.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/file/source/WindowsPath.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/string/source/Format.h"

#include <windows.h>

#include <new>

namespace NDvk::NSys::NFile
{
	namespace
	{
		using namespace ::NDvk::NFile;

		// The handle object over the string kind and heap of the path it was opened with.
		template <typename t_CWStr, bool t_bNonTracked>
		class TCFileHandleImp final : public CFileHandle
		{
		public:
			TCFileHandleImp(void *_hHandle, std::uint32_t _OpenFlags, t_CWStr const &_Path) noexcept
				: CFileHandle(_hHandle, _OpenFlags), m_WindowsPath(_Path)
			{
			}

			CWindowsPathView f_GetWindowsPath() const noexcept override
			{
				return {m_WindowsPath.f_GetStr(), m_WindowsPath.f_GetLen()};
			}

			void f_Destroy() noexcept override
			{
				// The object was placement-constructed in a raw block, so it runs its own
				// destructor and returns the block to the heap it came from rather than using
				// delete.
				this->~TCFileHandleImp();
				if constexpr (t_bNonTracked)
					NMem::fg_FreeNonTracked(this);
				else
					NMem::fg_Free(this);
			}

			bool f_IsNonTracked() const noexcept override
			{
				return t_bNonTracked;
			}

			static TCFileHandleImp *fs_Create(void *_hHandle, std::uint32_t _OpenFlags, t_CWStr const &_Path)
			{
				umint Size = sizeof(TCFileHandleImp);
				void *pBlock = t_bNonTracked ? NMem::fg_AllocNonTracked(Size) : NMem::fg_Alloc(Size);
				// Returns null instead of throwing, so the caller can close the Windows handle
				// before reporting the failure.
				if (!pBlock)
					return nullptr;
				return ::new (pBlock) TCFileHandleImp(_hHandle, _OpenFlags, _Path);
			}

		private:
			t_CWStr m_WindowsPath;
		};

		template <typename t_CStr>
		CFileHandle *fg_Open(t_CStr const &_Path, std::uint32_t _Flags)
		{
			using CWide = ::NDvk::NFile::NPrivate::TCWideOf<t_CStr>;
			constexpr bool c_bNonTracked = !t_CStr::CTraits::CParams::mc_bTracked;

			CCreateFileArguments Arguments = fg_GetCreateFileArguments(_Flags);
			CWide WindowsPath;
			// With PathAsGiven only the encoding changes. The attribute-stream code uses this for
			// paths it has already built in Windows form.
			if (_Flags & EFileOpen_PathAsGiven)
				WindowsPath = fg_ConvertStr<CWide>(_Path);
			else
				WindowsPath = fg_ConvertToWindowsPath(_Path);

			HANDLE hFile = CreateFileW(WindowsPath.f_GetStr(), Arguments.m_DesiredAccess, Arguments.m_ShareMode, nullptr,
				Arguments.m_CreationDisposition, Arguments.m_FlagsAndAttributes, nullptr);
			if (hFile == INVALID_HANDLE_VALUE)
			{
				DWORD Error = GetLastError();
				fg_ThrowWindowsFileError(c_bNonTracked, "fg_OpenHelper",
					"Windows returned an error from CreateFile({}, 0x{nfh,sf0,sj8}, 0x{nfh,sf0,sj8}, {}, 0x{nfh,sf0,sj8}): {}", Error,
					WindowsPath.f_GetStr(), Arguments.m_DesiredAccess, Arguments.m_ShareMode, Arguments.m_CreationDisposition,
					Arguments.m_FlagsAndAttributes);
			}
			CFileHandle *pFile = TCFileHandleImp<CWide, c_bNonTracked>::fs_Create(hFile, Arguments.m_OpenFlags, WindowsPath);
			// The Windows handle is closed before throwing, so a failed allocation does not leak
			// it.
			if (!pFile)
			{
				CloseHandle(hFile);
				DvkThrowNoCallStack(NException::CExceptionMemory, "Out of memory allocating a file handle");
			}
			return pFile;
		}
	}

	CCreateFileArguments fg_GetCreateFileArguments(std::uint32_t _Flags)
	{
		if (!(_Flags & (EFileOpen_ReadAttribs | EFileOpen_WriteAttribs | EFileOpen_Read | EFileOpen_Write)))
			DvkThrowFilePlatform("fg_OpenHelper", "Open flags contain neither read, read attribs, wriwe or write attribs flags, one of them must be specified");
		if ((_Flags & EFileOpen_DontCreate) && (_Flags & EFileOpen_DontOpenExisting))
			DvkThrowFilePlatform("fg_OpenHelper", "Conflicting open flags (both don't open existing and don't create)");
		if ((_Flags & EFileOpen_DontOpenExisting) && (_Flags & EFileOpen_Read) && !(_Flags & EFileOpen_Write))
			DvkThrowFilePlatform("fg_OpenHelper", "You are trying to open a file that does not exist for read access only, this makes no sence)");

		// After the checks: a directory open together with "don't open existing" still creates with CREATE_NEW.
		if (_Flags & EFileOpen_Directory)
			_Flags |= EFileOpen_DontCreate | EFileOpen_DontTruncate;

		CCreateFileArguments Arguments;
		Arguments.m_OpenFlags = _Flags;

		// Disposition examples: Write alone gives CREATE_ALWAYS, Write with DontTruncate gives
		// OPEN_ALWAYS, DontCreate alone gives TRUNCATE_EXISTING, and Read alone gives
		// OPEN_EXISTING.
		if (_Flags & EFileOpen_DontOpenExisting)
			Arguments.m_CreationDisposition = CREATE_NEW;
		else if (_Flags & EFileOpen_DontCreate)
			Arguments.m_CreationDisposition = (_Flags & EFileOpen_DontTruncate) ? OPEN_EXISTING : TRUNCATE_EXISTING;
		else if (_Flags & EFileOpen_Write)
			Arguments.m_CreationDisposition = (_Flags & EFileOpen_DontTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
		else
			Arguments.m_CreationDisposition = OPEN_EXISTING;

		// Write alone, Read alone and Read with Write each pick a whole fixed mask. The attribute
		// flags then OR further bits into whichever mask was chosen.
		std::uint32_t Access = (_Flags & EFileOpen_Write) ? 0x120116 : 0;
		if (_Flags & EFileOpen_Read)
			Access = (_Flags & EFileOpen_Write) ? 0x12019F : 0x120089;
		if (_Flags & EFileOpen_ReadAttribs)
			Access |= 0x88;
		if (_Flags & EFileOpen_WriteAttribs)
			Access |= 0x110;
		Arguments.m_DesiredAccess = Access;

		std::uint32_t Share = 0;
		if (_Flags & EFileOpen_ShareRead)
			Share = FILE_SHARE_READ;
		// ShareWrite assigns rather than ORs, so the case with both read and write sharing is
		// spelled out. ShareDelete is then added to either.
		if (_Flags & EFileOpen_ShareWrite)
			Share = (_Flags & EFileOpen_ShareRead) ? (FILE_SHARE_READ | FILE_SHARE_WRITE) : FILE_SHARE_WRITE;
		if (_Flags & EFileOpen_ShareDelete)
			Share |= FILE_SHARE_DELETE;
		Arguments.m_ShareMode = Share;

		std::uint32_t FlagsAndAttributes = (_Flags & EFileOpen_Temporary) ? 0x04000100 : 0;
		// Assignment replaces the Temporary value, so the write-through value chosen with
		// Temporary repeats Temporary's bits.
		if (_Flags & EFileOpen_WriteThrough)
			FlagsAndAttributes = (_Flags & EFileOpen_Temporary) ? 0x84000100 : 0x80000000;
		if (_Flags & EFileOpen_NoOSBuffering)
			FlagsAndAttributes |= 0x20000000;
		if (_Flags & EFileOpen_Directory)
			FlagsAndAttributes |= 0x02000000;
		if (_Flags & EFileOpen_ReparsePoint)
			FlagsAndAttributes |= 0x00200000;
		Arguments.m_FlagsAndAttributes = FlagsAndAttributes;
		return Arguments;
	}

	CFileHandle *fg_OpenHelper(NStr::CStr const &_Path, std::uint32_t _Flags)
	{
		return fg_Open(_Path, _Flags);
	}

	CFileHandle *fg_OpenHelper(NStr::CStrNonTracked const &_Path, std::uint32_t _Flags)
	{
		return fg_Open(_Path, _Flags);
	}

	CFileHandleOwner &CFileHandleOwner::operator=(CFileHandleOwner &&_Other) noexcept
	{
		// The self-move check keeps an owner from closing the handle it is about to keep.
		if (this != &_Other)
		{
			f_CloseNoThrow();
			mp_pFile = _Other.mp_pFile;
			_Other.mp_pFile = nullptr;
		}
		return *this;
	}

	CFileHandleOwner::~CFileHandleOwner()
	{
		f_CloseNoThrow();
	}

	void CFileHandleOwner::f_Close()
	{
		if (!mp_pFile)
			return;
		// fg_Close may report an error. The pointer is cleared only after it returns.
		fg_Close(mp_pFile);
		mp_pFile = nullptr;
	}

	void CFileHandleOwner::f_CloseNoThrow() noexcept
	{
		CFileHandle *pFile = mp_pFile;
		if (!pFile)
			return;
		// The pointer is cleared before closing, so a repeated call does nothing. CloseHandle's
		// result is ignored, keeping this path free of throws.
		mp_pFile = nullptr;
		CloseHandle(pFile->m_hHandle);
		pFile->f_Destroy();
	}
}
