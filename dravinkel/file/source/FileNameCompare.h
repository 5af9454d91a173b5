#pragma once
// File names compared as the file system compares them: each UTF-16 unit through the system's upper-casing table,
// so that two names that open one file compare equal (É and é, Д and д, Σ and σ, not only ASCII letters). Names are
// UTF-8, decoded as every conversion for a system call decodes them.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/Str.h"

#include <cstdint>

namespace NDvk::NFile
{
	/// The code point the file system takes for _CodePoint when it compares names.
	std::uint32_t fg_FileNameUpperCase(std::uint32_t _CodePoint) noexcept;
	/// Three-way comparison of the first _nLeft and _nRight bytes by their upper-cased code points: negative, 0 or
	/// positive. A total order, so it can sort names and search them.
	int fg_CompareFileNames(char const *_pLeft, mint _nLeft, char const *_pRight, mint _nRight) noexcept;
	int fg_CompareFileNames(NStr::CStr const &_Left, NStr::CStr const &_Right) noexcept;
	bool fg_FileNamesEqual(NStr::CStr const &_Left, NStr::CStr const &_Right) noexcept;
	bool fg_FileNamesEqual(NStr::CStr const &_Left, char const *_pRight) noexcept;
	/// Whether _Path starts with _Prefix under the same comparison.
	bool fg_FileNameStartsWith(NStr::CStr const &_Path, NStr::CStr const &_Prefix) noexcept;
	bool fg_FileNameStartsWith(NStr::CStr const &_Path, char const *_pPrefix) noexcept;
}
