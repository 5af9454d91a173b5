/*
 * Makes and reads links in three forms, tried in order. fg_CreateSymbolicLink first calls
 * CreateSymbolicLinkW when the system offers it and checks that a reparse point really appeared. A
 * directory link then falls back to a junction: a directory made here that gets mount-point
 * reparse data built by fg_MakeMountPointReparseData. Last, when allowed, an emulated link file
 * holding a version and the target is written. fg_ResolveSymbolicLink reads an emulated link back
 * from that file, and anything else by fetching its reparse data and parsing it with
 * fg_GetReparseTarget.
 */
#include "dravinkel/file/source/platform/SymbolicLink.h"

#include "dravinkel/core/source/platform/DevicePath.h"
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/file/source/BinaryStreamFile.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileException.h"
#include "dravinkel/file/source/platform/CreateDirectory.h"
#include "dravinkel/file/source/platform/FileAttributes.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/file/source/WindowsPath.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/string/source/StrStream.h"

#include <windows.h>
#include <winioctl.h>

#include <cstring>

namespace NDvk::NSys::NFile
{
	namespace
	{
		using namespace ::NDvk::NFile;

		constexpr char const *gc_pCreateFunction = "NDvk::NSys::NFile::fg_CreateSymbolicLink";
		constexpr char const *gc_pResolveFunction = "NDvk::NSys::NFile::fg_ResolveSymbolicLink";
		constexpr std::uint32_t gc_TagMountPoint = 0xA0000003;
		constexpr std::uint32_t gc_TagSymbolicLink = 0xA000000C;
		constexpr DWORD gc_ReparseBufferSize = 0x20018;
		// The largest reparse data the system takes (MAXIMUM_REPARSE_DATA_BUFFER_SIZE).
		constexpr mint gc_MaxReparseData = 16 * 1024;

		// Copies through memcpy so that fields at any byte offset of the buffer can be written and
		// read without alignment demands.
		template <typename t_CInteger>
		void fg_Put(std::uint8_t *_pData, t_CInteger _Value)
		{
			std::memcpy(_pData, &_Value, sizeof(_Value));
		}
		template <typename t_CInteger>
		t_CInteger fg_Get(std::uint8_t const *_pData)
		{
			t_CInteger Value;
			std::memcpy(&Value, _pData, sizeof(Value));
			return Value;
		}

		NStr::CWStr fg_ReplaceSlashes(NStr::CWStr const &_Text)
		{
			return fg_ToBackslashPath(_Text);
		}

		// Whether a real link now stands at the path: some systems answer success and make nothing.
		bool fg_IsLinkMade(NStr::CWStr const &_WindowsLink)
		{
			DWORD Attributes = GetFileAttributesW(_WindowsLink.f_GetStr());
			return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_REPARSE_POINT);
		}

		// A junction at the link path; false when the system refuses it (the directory made for it is removed again,
		// so that an emulated link can take the place).
		bool fg_TryJunction(NStr::CStr const &_Target, NStr::CStr const &_LinkPath, std::uint32_t _Flags)
		{
			NStr::CWStr Substitute;
			if (_Flags & ESymbolicLinkFlag_DevicePath)
				Substitute = fg_ToWide(NMSVCRuntime::fg_ConvertToDevicePath(_Target));
			else
			{
				// "\\?\C:\x" becomes the NT form "\??\C:\x".
				Substitute = fg_ConvertToWindowsPath(_Target);
				if (Substitute.f_GetLen() >= 2)
					Substitute.fp_GetMutableChars()[1] = L'?';
			}
			// An entry already at the link path ends the whole creation, even when an emulated
			// link is allowed, since this exception leaves fg_CreateSymbolicLink.
			if (fg_Exists(_LinkPath, 0x21))
				DvkThrowFilePlatform(gc_pCreateFunction, "Destination directory exists");

			NContainer::TCVector<std::uint8_t> Data = fg_MakeMountPointReparseData(Substitute);
			// Data larger than the system takes is turned down before any directory is made, so
			// nothing needs undoing.
			if (Data.f_GetLen() > gc_MaxReparseData)
				return false;

			// The junction is set on a directory made here and opened as a directory with write
			// access.
			fg_CreateDirectoryHelper(_LinkPath);
			bool bMade = false;
			{
				CFile Directory;
				Directory.f_Open(_LinkPath, EFileOpen_Write | EFileOpen_Directory | EFileOpen_ReparsePoint);
				DWORD Returned = 0;
				bMade = DeviceIoControl(Directory.fp_CheckOpen()->m_hHandle, FSCTL_SET_REPARSE_POINT, Data.f_GetArray(), DWORD(Data.f_GetLen()),
					nullptr, 0, &Returned, nullptr);
				// The directory is closed before a failed attempt removes it.
				Directory.f_Close(false);
			}
			if (!bMade)
			{
				// A failure to remove it is swallowed, so the caller still gets false and can go
				// on to the emulated link.
				try
				{
					fg_DeleteDirectory(_LinkPath);
				}
				catch (CExceptionFile const &)
				{
				}
			}
			return bMade;
		}

		void fg_WriteEmulatedLink(NStr::CStr const &_Target, NStr::CStr const &_LinkPath, std::uint32_t _LinkKind)
		{
			CBinaryStreamFile Stream(_LinkPath, EFileOpen_Write | EFileOpen_ShareAll);
			// The file holds a four-byte version followed by the target as a streamed string;
			// fg_ResolveSymbolicLink reads them back in this order.
			std::uint32_t Version = mc_EmulatedLinkVersion;
			Stream.f_FeedBytes(&Version, 4);
			_Target.f_Feed(Stream);
			CFile &File = Stream.m_File;
			// The link kind bits join the file's attributes together with the two marks that
			// fg_ResolveSymbolicLink looks for.
			File.f_SetAttributes(File.f_GetAttributes() | _LinkKind | EFileAttrib_EmulatedLink | EFileAttrib_Link);
			File.f_Close(true);
		}
	}

	NContainer::TCVector<std::uint8_t> fg_MakeMountPointReparseData(NStr::CWStr const &_SubstituteName)
	{
		mint n = _SubstituteName.f_GetLen() * 2;
		NContainer::TCVector<std::uint8_t> Data;
		Data.f_SetLen(n + 20);
		std::uint8_t *pData = Data.f_GetArray();
		// Zeroing supplies the reserved field at byte 6, both terminators and the empty print
		// name.
		std::memset(pData, 0, umint(n + 20));
		fg_Put<std::uint32_t>(pData, gc_TagMountPoint);
		fg_Put<std::uint16_t>(pData + 4, std::uint16_t(n + 12));
		fg_Put<std::uint16_t>(pData + 8, 0);
		fg_Put<std::uint16_t>(pData + 10, std::uint16_t(n));
		fg_Put<std::uint16_t>(pData + 12, std::uint16_t(n + 2));
		fg_Put<std::uint16_t>(pData + 14, 0);
		if (n)
			std::memcpy(pData + 16, _SubstituteName.f_GetStr(), umint(n));
		return Data;
	}

	NStr::CStr fg_GetReparseTarget(std::uint8_t const *_pData, mint _Size)
	{
		if (_Size < 20)
			DvkThrowFilePlatform(gc_pResolveFunction, "Reparse data is too short");
		std::uint32_t Tag = fg_Get<std::uint32_t>(_pData);
		mint Start;
		// A symbolic link's data has a four-byte flags field before its path buffer, so its names
		// start 4 bytes later than a mount point's.
		if (Tag == gc_TagMountPoint)
			Start = 16;
		else if (Tag == gc_TagSymbolicLink)
			Start = 20;
		else
			DvkThrowFilePlatform(gc_pResolveFunction, NStr::fg_Format("Unrecognized reparse tag: {nfh}", Tag));
		// Offset and length in the data are bytes counted from the path buffer; Length becomes
		// UTF-16 units.
		mint Offset = Start + fg_Get<std::uint16_t>(_pData + 8);
		mint Length = fg_Get<std::uint16_t>(_pData + 10) / 2;
		// A name reaching past the data read is refused instead of copied.
		if (Offset + Length * 2 > _Size)
			DvkThrowFilePlatform(gc_pResolveFunction, "Reparse data is too short");

		NStr::CWStr Name;
		if (Length)
		{
			wchar_t *pName = Name.f_GetWriteBuffer(Length);
			std::memcpy(pName, _pData + Offset, umint(Length * 2));
			pName[Length] = 0;
			// The length is taken up to the first zero unit, so a name holding a zero ends there.
			Name.fp_FinishWrite(NStr::fg_TextLen(pName));
		}
		if (Name.f_GetLen() >= 3 && std::wcsncmp(Name.f_GetStr(), L"\\??", 3) == 0)
			Name.fp_GetMutableChars()[1] = L'\\';
		if (Name.f_GetLen() >= 3 && std::wcsncmp(Name.f_GetStr(), L"\\\\?", 3) == 0)
			return ::NDvk::NFile::fg_NormalizePath<NStr::CStr>(Name);
		return fg_ConvertStr<NStr::CStr>(::NDvk::NFile::NPrivate::fg_ReplaceUnit(Name, L'\\', L'/'));
	}

	void fg_CreateSymbolicLink(NStr::CStr const &_Target, NStr::CStr const &_LinkPath, std::uint32_t _LinkKind, std::uint32_t _Flags)
	{
		// Asked for its side effect: the privilege is enabled when the process may hold it.
		fg_HasSymbolicLinkPrivilege();

		bool bDirectory = (_LinkKind & EFileAttrib_Directory) != 0;
		// Null when the system lacks the call; creation then goes straight to the junction or the
		// emulated link.
		auto pCreateSymbolicLink = fg_OptionalApis().m_pCreateSymbolicLinkW;
		DWORD Failure = 0;
		if (pCreateSymbolicLink)
		{
			NStr::CWStr WindowsTarget;
			if (_Flags & ESymbolicLinkFlag_TargetAsGiven)
				WindowsTarget = fg_ReplaceSlashes(fg_ToWide(_Target));
			else if (_Flags & ESymbolicLinkFlag_DevicePath)
			{
				NStr::CStr Device = NMSVCRuntime::fg_ConvertToDevicePath(_Target);
				if (!Device.f_IsEmpty())
					WindowsTarget = fg_ToWide(fg_GetGlobalRootPath(Device));
			}
			else
				WindowsTarget = fg_ConvertToWindowsPath(_Target);

			NStr::CWStr WindowsLink = fg_ConvertToWindowsPath(_LinkPath);
			if (pCreateSymbolicLink(WindowsLink.f_GetStr(), WindowsTarget.f_GetStr(), bDirectory ? 1 : 0))
			{
				if (fg_IsLinkMade(WindowsLink))
					return;
				// A call that reported success without leaving a reparse point counts as
				// unsupported, so the fallbacks get their turn.
				Failure = ERROR_NOT_SUPPORTED;
			}
			else
				Failure = GetLastError();
		}

		// Only directory links become junctions, and a target used as given never does.
		if (bDirectory && !(_Flags & ESymbolicLinkFlag_TargetAsGiven) && fg_TryJunction(_Target, _LinkPath, _Flags))
			return;

		if (!(_Flags & ESymbolicLinkFlag_AllowEmulated))
		{
			if (pCreateSymbolicLink)
			{
				// Failure holds the call's error, or ERROR_NOT_SUPPORTED when it reported success
				// but made no link.
				DvkThrowFilePlatform(gc_pCreateFunction, NStr::fg_Format("Windows returned an error from CreateSymbolicLinkW({}, {}, {}): {}", _LinkPath,
					_Target, bDirectory ? 1 : 0, fg_GetWindowsErrorText(Failure)));
			}
			DvkThrowFilePlatform(gc_pCreateFunction, "CreateSymbolicLink is not support on this version of Windows");
		}
		fg_WriteEmulatedLink(_Target, _LinkPath, _LinkKind);
	}

	NStr::CStr fg_ResolveSymbolicLink(NStr::CStr const &_LinkPath)
	{
		NStr::CWStr Windows = fg_ConvertToWindowsPath(_LinkPath);
		std::uint32_t Attributes = fg_GetAttributesInternal(Windows.f_GetStr(), false) & 0x7FF;
		if (Attributes & EFileAttrib_EmulatedLink)
		{
			CBinaryStreamFile Stream(_LinkPath, EFileOpen_Read | EFileOpen_ShareAll);
			std::uint32_t Version = 0;
			Stream.f_ConsumeBytes(&Version, 4);
			// A version above mc_EmulatedLinkVersion is refused; equal and lower ones are read.
			if (Version > mc_EmulatedLinkVersion)
			{
				DvkThrowFilePlatform(gc_pResolveFunction,
					NStr::fg_Format("Invalid emulated link version ({nfh} > {nfh})", Version, mc_EmulatedLinkVersion));
			}
			NStr::CStr Target;
			Target.f_Consume(Stream);
			Stream.m_File.f_Close(true);
			return Target;
		}

		// A directory is opened as one; the open asks for read access, which the request needs.
		CFile File;
		File.f_Open(_LinkPath, (Attributes & EFileAttrib_Directory) ? (EFileOpen_ReparsePoint | EFileOpen_Directory | EFileOpen_Read) : EFileOpen_ReparsePoint);
		NContainer::TCVector<std::uint8_t> Buffer;
		Buffer.f_SetLen(gc_ReparseBufferSize);
		std::memset(Buffer.f_GetArray(), 0, gc_ReparseBufferSize);
		DWORD Returned = 0;
		if (!DeviceIoControl(File.fp_CheckOpen()->m_hHandle, FSCTL_GET_REPARSE_POINT, nullptr, 0, Buffer.f_GetArray(), gc_ReparseBufferSize, &Returned, nullptr))
		{
			DWORD Error = GetLastError();
			DvkThrowFilePlatform(gc_pResolveFunction,
				NStr::fg_Format("Windows returned an error from DeviceIoControl(FSCTL_GET_REPARSE_POINT, {}): {}", _LinkPath, fg_GetWindowsErrorText(Error)));
		}
		// The parse gets the count the system reported, or the whole zeroed buffer when that count
		// is under 20.
		NStr::CStr Target = fg_GetReparseTarget(Buffer.f_GetArray(), Returned < 20 ? mint(gc_ReparseBufferSize) : mint(Returned));
		File.f_Close(false);
		return Target;
	}
}
