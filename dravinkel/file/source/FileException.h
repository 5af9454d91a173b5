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

#define DvkThrowFileDiskFull(d_pFile, d_pFunction, d_Message) \
	throw ::NDvk::NFile::CExceptionFileDiskFull(DvkExceptionTypeName(CExceptionFileDiskFull), d_pFile, __LINE__, d_pFunction, d_Message)

#define DvkThrowFileInUse(d_pFile, d_pFunction, d_Message) \
	throw ::NDvk::NFile::CExceptionFileInUse(DvkExceptionTypeName(CExceptionFileInUse), d_pFile, __LINE__, d_pFunction, d_Message)

namespace NDvk::NFile
{
	// A write the destination's volume had no room for: the system's disk-full codes, or a write the system took
	// only part of. Catch it before CExceptionFile where a full destination is handled apart from other failures.
	class CExceptionFileDiskFull : public CExceptionFile
	{
	public:
		using CExceptionFile::CExceptionFile;
	};

	static_assert(sizeof(CExceptionFileDiskFull) == sizeof(NException::CExceptionBase));

	// A file another process holds for the moment: the system's sharing and lock violations. The one file failure
	// that waiting can mend; a missing file or a denied access is no such failure.
	class CExceptionFileInUse : public CExceptionFile
	{
	public:
		using CExceptionFile::CExceptionFile;
	};

	static_assert(sizeof(CExceptionFileInUse) == sizeof(NException::CExceptionBase));
}

namespace NDvk
{
	template <> struct TCTypeName<NFile::CExceptionFileDiskFull> : TCTypeNameDef<"class NDvk::NFile::CExceptionFileDiskFull"> {};
	template <> struct TCTypeName<NFile::CExceptionFileInUse> : TCTypeNameDef<"class NDvk::NFile::CExceptionFileInUse"> {};
}

namespace NDvk::NSys::NFile
{
	// The system's codes for a volume without room (ERROR_HANDLE_DISK_FULL, ERROR_DISK_FULL).
	inline constexpr std::uint32_t mc_ErrorHandleDiskFull = 39;
	inline constexpr std::uint32_t mc_ErrorDiskFull = 112;

	// Whether a system error code says that the volume has no room left.
	constexpr bool fg_IsDiskFullError(std::uint32_t _Error)
	{
		return _Error == mc_ErrorDiskFull || _Error == mc_ErrorHandleDiskFull;
	}

	// The system's codes for a file another process holds (ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION).
	inline constexpr std::uint32_t mc_ErrorSharingViolation = 32;
	inline constexpr std::uint32_t mc_ErrorLockViolation = 33;

	constexpr bool fg_IsInUseError(std::uint32_t _Error)
	{
		return _Error == mc_ErrorSharingViolation || _Error == mc_ErrorLockViolation;
	}

	// Throws CExceptionFile from the platform file code with "<_pFormat>" filled by the arguments and the system's
	// text for _Error as the last argument; CExceptionFileDiskFull when _Error says the volume is full,
	// CExceptionFileInUse when another process holds the file. With
	// _bNonTracked the message and the text live on the non-tracked heap (files of the log and the crash writer).
	template <typename... tp_CArgs>
	[[noreturn]] void fg_ThrowWindowsFileError(bool _bNonTracked, char const *_pFunction, char const *_pFormat, std::uint32_t _Error,
		tp_CArgs const &...p_Args)
	{
		char const *pFile = "dravinkel/core/source/platform/dravinkel_core_platformimp_msvc";
		if (_bNonTracked)
		{
			auto Message = NStr::fg_Format<NStr::CStrTraits_CStrNonTracked>(_pFormat, p_Args..., fg_GetWindowsErrorTextNonTracked(_Error));
			if (fg_IsDiskFullError(_Error))
				DvkThrowFileDiskFull(pFile, _pFunction, Message);
			if (fg_IsInUseError(_Error))
				DvkThrowFileInUse(pFile, _pFunction, Message);
			DvkThrowFilePlatform(_pFunction, Message);
		}
		auto Message = NStr::fg_Format(_pFormat, p_Args..., fg_GetWindowsErrorText(_Error));
		if (fg_IsDiskFullError(_Error))
			DvkThrowFileDiskFull(pFile, _pFunction, Message);
		if (fg_IsInUseError(_Error))
			DvkThrowFileInUse(pFile, _pFunction, Message);
		DvkThrowFilePlatform(_pFunction, Message);
	}
}
