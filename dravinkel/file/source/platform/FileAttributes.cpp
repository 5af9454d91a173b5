/*
 * Reads and stores portable file attributes on Windows. Reading combines GetFileAttributesW's
 * bits, translated by fg_AttributesFromWindows, with the extra bits kept in the file's attribute
 * stream. Writing splits the requested bits: it sets the Windows ones with SetFileAttributesW,
 * then writes the rest into the stream, or deletes the stream when none remain. The tracked and
 * non-tracked entry points instantiate the same templates with their string kinds, which also
 * choose how errors are thrown.
 */
#include "dravinkel/file/source/platform/FileAttributes.h"

#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/core/source/platform/WindowsError.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileException.h"
#include "dravinkel/file/source/WindowsPath.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/string/source/PathText.h"

#include <windows.h>

#include <cwchar>

namespace NDvk::NSys::NFile
{
	namespace
	{
		using namespace ::NDvk::NFile;

		// Bits kept by Windows attributes.
		constexpr std::uint32_t gc_WindowsBits = EFileAttrib_Hidden | EFileAttrib_ReadOnly | EFileAttrib_System | EFileAttrib_Archive;

		// A path that fit the plain 259-unit limit can overflow it once the 20-unit suffix is
		// added. Example: 250 + 20 = 270, so it is rebuilt in long form through the framework
		// path. A longer input is expected to be in long form already and is kept.
		template <typename t_CWStr>
		t_CWStr fg_StreamPath(wchar_t const *_pWindowsPath, mint _Length)
		{
			t_CWStr Stream;
			Stream.f_SetStr(_pWindowsPath, _Length);
			Stream.f_AddStr(mc_AttributeStreamSuffix);
			if (_Length <= 259 && Stream.f_GetLen() > 259)
				return fg_ConvertToWindowsPath(fg_GetPortablePath<t_CWStr>(Stream));
			return Stream;
		}

		template <typename t_CStr, typename t_CWStr>
		std::uint32_t fg_ReadStream(t_CWStr const &_StreamPath)
		{
			// A missing stream is checked first and reads 0, because opening it through CFile
			// would throw.
			if (GetFileAttributesW(_StreamPath.f_GetStr()) == INVALID_FILE_ATTRIBUTES)
				return 0;
			CFile Stream;
			Stream.f_Open(fg_ConvertStr<t_CStr>(_StreamPath), EFileOpen_Read | EFileOpen_ShareAll | EFileOpen_PathAsGiven);
			std::uint32_t Extra = 0;
			// An empty stream reads 0. A version newer than the one written here also leaves 0, so
			// unknown layouts are not interpreted.
			if (Stream.f_GetLength() != 0)
			{
				std::uint32_t Version;
				Stream.f_Read(&Version, 4);
				if (Version <= mc_AttributeStreamVersion)
					Stream.f_Read(&Extra, 4);
			}
			Stream.f_Close(true);
			return Extra;
		}

		template <typename t_CStr, typename t_CWStr>
		std::uint32_t fg_GetAttributes(wchar_t const *_pWindowsPath, bool _bReportMissing, char const *_pFunction)
		{
			DWORD Attributes = GetFileAttributesW(_pWindowsPath);
			if (Attributes == INVALID_FILE_ATTRIBUTES)
			{
				if (!_bReportMissing)
					return 0;
				DWORD Error = GetLastError();
				// The tracked flag of the string kind picks which variant of the error is thrown.
				fg_ThrowWindowsFileError(!t_CStr::CTraits::CParams::mc_bTracked, _pFunction,
					"Windows returned an error from GetFileAttributes({}): {}", Error, _pWindowsPath);
			}
			std::uint32_t Result = fg_AttributesFromWindows(Attributes, true);
			// The archive bit is kept on reading. The stream's bits are ORed in, so a bit present
			// in both places is reported once.
			return Result | fg_ReadStream<t_CStr>(fg_StreamPath<t_CWStr>(_pWindowsPath, mint(std::wcslen(_pWindowsPath))));
		}

		void fg_SetWindowsAttributes(wchar_t const *_pWindowsPath, DWORD _Attributes, char const *_pFunction, bool _bNonTracked)
		{
			// An empty attribute set is sent as FILE_ATTRIBUTE_NORMAL, the value Windows takes to
			// mean no attributes.
			if (!SetFileAttributesW(_pWindowsPath, _Attributes ? _Attributes : FILE_ATTRIBUTE_NORMAL))
			{
				DWORD Error = GetLastError();
				fg_ThrowWindowsFileError(_bNonTracked, _pFunction, "Windows returned an error from SetFileAttributesW({}): {}", Error, _pWindowsPath);
			}
		}

		template <typename t_CStr, typename t_CWStr>
		void fg_SetAttributes(wchar_t const *_pWindowsPath, std::uint32_t _Attributes, char const *_pFunction)
		{
			constexpr bool c_bNonTracked = !t_CStr::CTraits::CParams::mc_bTracked;
			// Everything outside the four Windows bits goes to the stream, including the
			// emulated-link bit itself.
			std::uint32_t Extra = _Attributes & ~gc_WindowsBits;
			// Only an emulated link keeps its directory and link bits (in the stream).
			if (!(_Attributes & EFileAttrib_EmulatedLink))
				Extra &= ~std::uint32_t(EFileAttrib_Directory | EFileAttrib_Link);

			DWORD Windows = 0;
			if (_Attributes & EFileAttrib_Hidden)
				Windows |= FILE_ATTRIBUTE_HIDDEN;
			if (_Attributes & EFileAttrib_ReadOnly)
				Windows |= FILE_ATTRIBUTE_READONLY;
			if (_Attributes & EFileAttrib_System)
				Windows |= FILE_ATTRIBUTE_SYSTEM;
			if (_Attributes & EFileAttrib_Archive)
				Windows |= FILE_ATTRIBUTE_ARCHIVE;
			// A read-only file's stream cannot be written: read-only is set after the stream.
			bool bReadOnlyLater = Extra != 0 && (_Attributes & EFileAttrib_ReadOnly);
			fg_SetWindowsAttributes(_pWindowsPath, bReadOnlyLater ? (Windows & ~DWORD(FILE_ATTRIBUTE_READONLY)) : Windows, _pFunction, c_bNonTracked);

			t_CWStr StreamPath = fg_StreamPath<t_CWStr>(_pWindowsPath, mint(std::wcslen(_pWindowsPath)));
			if (Extra)
			{
				CFile Stream;
				// The stream holds exactly 8 bytes: the version followed by the extra bits.
				Stream.f_Open(fg_ConvertStr<t_CStr>(StreamPath), EFileOpen_Write | EFileOpen_ShareAll | EFileOpen_PathAsGiven);
				std::uint32_t Record[2] = {mc_AttributeStreamVersion, Extra};
				Stream.f_Write(Record, sizeof(Record));
				Stream.f_Close(true);
				if (bReadOnlyLater)
					fg_SetWindowsAttributes(_pWindowsPath, Windows, _pFunction, c_bNonTracked);
				return;
			}
			// With no extra bits, an existing stream is deleted through the long form. When no
			// stream exists, nothing is done.
			if (GetFileAttributesW(StreamPath.f_GetStr()) == INVALID_FILE_ATTRIBUTES)
				return;
			auto LongStreamPath = fg_ConvertToWindowsPath(fg_GetPortablePath<t_CWStr>(StreamPath));
			if (!DeleteFileW(LongStreamPath.f_GetStr()))
			{
				DWORD Error = GetLastError();
				fg_ThrowWindowsFileError(c_bNonTracked, _pFunction, "Windows returned an error from DeleteFile({}): {}", Error, StreamPath.f_GetStr());
			}
		}

		// Function names used in the thrown errors, shared by the tracked and non-tracked entry
		// points.
		constexpr char const *gc_pGetFunction = "NDvk::NSys::NFile::`anonymous namespace'::fg_GetAttributesInternal";
		constexpr char const *gc_pSetFunction = "NDvk::NSys::NFile::`anonymous namespace'::fg_SetAttributesInternal";
	}

	// Only flags with a portable counterpart are translated. FILE_ATTRIBUTE_REPARSE_POINT becomes
	// the link bit, and every other Windows bit is dropped.
	std::uint32_t fg_AttributesFromWindows(std::uint32_t _WindowsAttributes, bool _bArchive)
	{
		std::uint32_t Result = 0;
		if (_WindowsAttributes & FILE_ATTRIBUTE_DIRECTORY)
			Result |= EFileAttrib_Directory;
		if (_WindowsAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
			Result |= EFileAttrib_Link;
		if (_WindowsAttributes & FILE_ATTRIBUTE_HIDDEN)
			Result |= EFileAttrib_Hidden;
		if (_WindowsAttributes & FILE_ATTRIBUTE_READONLY)
			Result |= EFileAttrib_ReadOnly;
		if (_WindowsAttributes & FILE_ATTRIBUTE_SYSTEM)
			Result |= EFileAttrib_System;
		if (_bArchive && (_WindowsAttributes & FILE_ATTRIBUTE_ARCHIVE))
			Result |= EFileAttrib_Archive;
		return Result;
	}

	NStr::CWStr fg_GetAttributeStreamPath(wchar_t const *_pWindowsPath, mint _Length)
	{
		return fg_StreamPath<NStr::CWStr>(_pWindowsPath, _Length);
	}

	std::uint32_t fg_ReadAttributeStream(NStr::CWStr const &_StreamPath)
	{
		return fg_ReadStream<NStr::CStr>(_StreamPath);
	}

	std::uint32_t fg_GetAttributesInternal(wchar_t const *_pWindowsPath, bool _bReportMissing)
	{
		return fg_GetAttributes<NStr::CStr, NStr::CWStr>(_pWindowsPath, _bReportMissing, gc_pGetFunction);
	}

	// Passes true, so a missing file always throws here, unlike the tracked variant.
	std::uint32_t fg_GetAttributesInternalNonTracked(wchar_t const *_pWindowsPath)
	{
		return fg_GetAttributes<NStr::CStrNonTracked, NStr::CWStrNonTracked>(_pWindowsPath, true, gc_pGetFunction);
	}

	void fg_SetAttributesInternal(wchar_t const *_pWindowsPath, std::uint32_t _Attributes)
	{
		fg_SetAttributes<NStr::CStr, NStr::CWStr>(_pWindowsPath, _Attributes, gc_pSetFunction);
	}

	void fg_SetAttributesInternalNonTracked(wchar_t const *_pWindowsPath, std::uint32_t _Attributes)
	{
		fg_SetAttributes<NStr::CStrNonTracked, NStr::CWStrNonTracked>(_pWindowsPath, _Attributes, gc_pSetFunction);
	}
}
