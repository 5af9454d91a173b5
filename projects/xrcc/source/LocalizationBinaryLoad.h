#pragma once
// Readers of compiled language files (".hcl"): a 32-byte header {u32 version, u32 compression flag, u64 offset of
// the format section, 16-byte identity}, the implementation section at offset 32 (the compiled entries, read into a
// language) and the format section (the source trees in binary registry form, read into a localization format).
// With the flag set each section is one zlib section stream. Little-endian throughout.
#include "projects/xrcc/source/LocalizationFormat.h"
#include "projects/xrcc/source/LocalizationLanguage.h"

#include "dravinkel/file/source/File.h"
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/stream/source/BinaryStream.h"

#include <cstdint>

namespace NTranslate
{
	// Highest header version the readers accept.
	inline constexpr std::uint32_t mc_BinaryLocalizationVersion = 257;
	inline constexpr mint mc_BinaryLocalizationHeaderSize = 32;

	struct CBinaryLocalizationHeader
	{
		std::uint32_t m_Version = 0;
		std::uint32_t m_Compressed = 0;
		std::uint64_t m_FormatOffset = 0;
		std::uint8_t m_Identity[16] = {};
	};

	// Reads the header at offset 0. CException "Invalid binary localization format version" above 257.
	CBinaryLocalizationHeader fg_ReadBinaryLocalizationHeader(NDvk::NStream::CBinaryStreamDefault &_Stream);

	// The language of a compiled file, or null when its identity differs from _ExpectedIdentity (all zeros accepts
	// any file). The id table is kept by reference. Corrupt data throws (file, stream and zlib exceptions).
	NDvk::NPtr::TCSharedPointer<CLanguageImpl> fg_LoadBinaryLocalization_Implementation(
		NDvk::NStream::CBinaryStreamDefault &_Stream, std::uint8_t const (&_ExpectedIdentity)[16], CTranslationIDHashes _Hashes);
	NDvk::NPtr::TCSharedPointer<CLanguageImpl> fg_LoadBinaryLocalization_Implementation(
		NDvk::NFile::CFile &_File, std::uint8_t const (&_ExpectedIdentity)[16], CTranslationIDHashes _Hashes);

	// Replaces o_Format by the source trees of a compiled file and indexes them ("ZentaroMainLocalization.ir" is
	// taken as the main file). CException "Main file not found in binary localization" without a main file.
	void fg_LoadBinaryLocalization_Format(CLocalizationFormat &o_Format, NDvk::NStream::CBinaryStreamDefault &_Stream);
	void fg_LoadBinaryLocalization_Format(CLocalizationFormat &o_Format, NDvk::NFile::CFile &_File);
}
