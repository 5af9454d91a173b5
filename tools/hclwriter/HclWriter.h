#pragma once
// Writer of compiled language files (".hcl"): a 32-byte header {u32 version 257, u32 compression flag, u64 offset
// of the format section, 16-byte identity}, the implementation section (stream version 259: the compiled entries in
// ascending key-hash order, the alias pairs, the dependency list) at offset 32, then the format section (one string
// table, then every source file's registry tree). With compression each section is one zlib section stream.
#include "projects/xrcc/source/LocalizationFormat.h"
#include "projects/xrcc/source/LocalizationLanguage.h"

#include "dravinkel/container/source/Vector.h"

#include <cstdint>

namespace NHclWriter
{
	// The bytes of a compiled file holding _Language and the sources _Format. Node file names are stored as bare
	// file names, so no path of the build machine ends up in the file.
	NDvk::NContainer::TCVector<std::uint8_t> fg_WriteCompiledLanguage(NTranslate::CLanguageImpl const &_Language,
		NTranslate::CLocalizationFormat const &_Format, std::uint8_t const (&_Identity)[16], bool _bCompressed);
}
