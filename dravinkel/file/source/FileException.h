#pragma once
// Throw sites of the file layer: CExceptionFile with the function text the caller names and the source text of the
// layer it belongs to (the cached file object, or the platform file code).

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/WindowsError.h"
#include "dravinkel/string/source/Format.h"

#include <cstdint>

#define DvkThrowFile(d_pFunction, d_Message) \
	throw ::NDvk::NFile::CExceptionFile(DvkExceptionTypeName(CExceptionFile), "dravinkel/file/source/dravinkel_file", __LINE__, d_pFunction, d_Message)

#define DvkThrowFilePlatform(d_pFunction, d_Message) \
	throw ::NDvk::NFile::CExceptionFile( \
		DvkExceptionTypeName(CExceptionFile), "dravinkel/core/source/platform/dravinkel_core_platformimp_msvc", __LINE__, d_pFunction, d_Message)

namespace NDvk::NSys::NFile
{
	// Throws CExceptionFile from the platform file code with "<_pFormat>" filled by the arguments and the system's
	// text for _Error as the last argument; with _bNonTracked the message and the text live on the non-tracked heap
	// (files of the log and the crash writer).
	template <typename... tp_CArgs>
	[[noreturn]] void fg_ThrowWindowsFileError(bool _bNonTracked, char const *_pFunction, char const *_pFormat, std::uint32_t _Error,
		tp_CArgs const &...p_Args)
	{
		if (_bNonTracked)
		{
			DvkThrowFilePlatform(_pFunction,
				NStr::fg_Format<NStr::CStrTraits_CStrNonTracked>(_pFormat, p_Args..., fg_GetWindowsErrorTextNonTracked(_Error)));
		}
		DvkThrowFilePlatform(_pFunction, NStr::fg_Format(_pFormat, p_Args..., fg_GetWindowsErrorText(_Error)));
	}
}
