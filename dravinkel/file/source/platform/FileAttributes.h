#pragma once
// Portable attributes on disk: the bits with a Windows attribute are kept as Windows attributes, every other bit in
// the file's alternate data stream ":VrxExtAttribs:$DATA" (u32 version 257, u32 extra bits), which exists only while
// the file has extra bits.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/Str.h"

#include <cstdint>

namespace NDvk::NSys::NFile
{
	inline constexpr std::uint32_t mc_AttributeStreamVersion = 257;
	inline constexpr wchar_t const mc_AttributeStreamSuffix[] = L":VrxExtAttribs:$DATA";

	// The EFileAttrib bits of a file given by its Windows path. A missing file reads 0 unless _bReportMissing,
	// then it throws CExceptionFile. The non-tracked variant always throws for a missing file.
	std::uint32_t fg_GetAttributesInternal(wchar_t const *_pWindowsPath, bool _bReportMissing);
	std::uint32_t fg_GetAttributesInternalNonTracked(wchar_t const *_pWindowsPath);
	// Stores EFileAttrib bits: the Windows ones as attributes, the rest in the attribute stream (removed when none).
	void fg_SetAttributesInternal(wchar_t const *_pWindowsPath, std::uint32_t _Attributes);
	void fg_SetAttributesInternalNonTracked(wchar_t const *_pWindowsPath, std::uint32_t _Attributes);

	// The Windows attributes as EFileAttrib bits (directory, link, hidden, read-only, system; archive only with
	// _bArchive).
	std::uint32_t fg_AttributesFromWindows(std::uint32_t _WindowsAttributes, bool _bArchive);
	// The path of a file's attribute stream: through the long form when appending the stream name makes the path
	// too long for a plain Windows path.
	NStr::CWStr fg_GetAttributeStreamPath(wchar_t const *_pWindowsPath, mint _Length);
	// The extra bits kept in the stream of that path: 0 when there is no stream, it is empty or its version is newer.
	// A stream of 1 to 7 bytes throws the cached file's end-of-file error.
	std::uint32_t fg_ReadAttributeStream(NStr::CWStr const &_StreamPath);
}
