/*
 * Reads the binary localization container. It starts with a header at offset 0: version,
 * compression flag, 64-bit format offset and identity. Language data follows the header, and a
 * format section sits at that offset; each section is read plainly or through a zlib stream when
 * the flag is nonzero. Loading a language checks the identity and fills a CLanguageImpl, while
 * loading the format seeks to the offset and rebuilds a CLocalizationFormat.
 */
#include "projects/xrcc/source/LocalizationBinaryLoad.h"
#include "projects/xrcc/source/BinaryStreamZLib.h"

#include "dravinkel/container/source/RegistryBinary.h"
#include "dravinkel/file/source/BinaryStreamFile.h"

#include <cstring>

namespace NTranslate
{
	using NDvk::NStr::CStr;
	using NDvk::NStream::CBinaryStreamDefault;
	using CStreamZLib = NXRCC::TCBinaryStream_ZLib<CBinaryStreamDefault>;

	namespace
	{
		std::uint32_t fg_ConsumeUInt32(CBinaryStreamDefault &_Stream)
		{
			unsigned char Bytes[4];
			_Stream.f_ConsumeBytes(Bytes, 4);
			// Little-endian: bytes 10 00 00 01 give 0x01000010.
			return std::uint32_t(Bytes[0]) | (std::uint32_t(Bytes[1]) << 8) | (std::uint32_t(Bytes[2]) << 16) | (std::uint32_t(Bytes[3]) << 24);
		}

		void fg_ConsumeFormatSection(CLocalizationFormat &o_Format, CBinaryStreamDefault &_Stream)
		{
			o_Format.f_Clear();
			NDvk::NRegistry::CStringTable StringTable;
			// The string table comes first, since every file name and tree after it is read
			// through it.
			StringTable.f_Consume(_Stream);
			std::uint32_t nFiles = fg_ConsumeUInt32(_Stream);
			for (std::uint32_t i = 0; i < nFiles; ++i)
			{
				CStr Name;
				StringTable.f_ConsumeString(_Stream, Name);
				// This one stored name is read back as mc_MainLocalizationFile.
				if (Name == "ZentaroMainLocalization.ir")
					Name = CStr(mc_MainLocalizationFile);
				o_Format.f_AddFileTree(Name).f_Consume(_Stream, StringTable);
			}
			// Parsing runs once, after every file tree has been added.
			o_Format.fp_ParseFromFiles();
		}
	}

	CBinaryLocalizationHeader fg_ReadBinaryLocalizationHeader(CBinaryStreamDefault &_Stream)
	{
		CBinaryLocalizationHeader Header;
		// Always seeks to 0, whatever the stream's position was.
		_Stream.f_SetPosition(0);
		Header.m_Version = fg_ConsumeUInt32(_Stream);
		// Only newer versions are rejected; older ones are accepted.
		if (Header.m_Version > mc_BinaryLocalizationVersion)
			DvkThrow(NDvk::NException::CException, "Invalid binary localization format version");
		Header.m_Compressed = fg_ConsumeUInt32(_Stream);
		std::uint64_t Low = fg_ConsumeUInt32(_Stream);
		// The low word comes first: low 0x20 and high 1 give 0x100000020.
		Header.m_FormatOffset = Low | (std::uint64_t(fg_ConsumeUInt32(_Stream)) << 32);
		_Stream.f_ConsumeBytes(Header.m_Identity, sizeof(Header.m_Identity));
		return Header;
	}

	NDvk::NPtr::TCSharedPointer<CLanguageImpl> fg_LoadBinaryLocalization_Implementation(
		CBinaryStreamDefault &_Stream, std::uint8_t const (&_ExpectedIdentity)[16], CTranslationIDHashes _Hashes)
	{
		CBinaryLocalizationHeader Header = fg_ReadBinaryLocalizationHeader(_Stream);
		static constexpr std::uint8_t c_Zero[16] = {};
		// The check is skipped when the expected identity is all zero bytes; a mismatch returns an
		// empty pointer.
		if (std::memcmp(_ExpectedIdentity, c_Zero, 16) != 0 && std::memcmp(_ExpectedIdentity, Header.m_Identity, 16) != 0)
			return {};
		auto pLanguage = NDvk::NPtr::fg_MakeShared<CLanguageImpl>(_Hashes);
		// Language data starts where the header left the stream.
		if (Header.m_Compressed == 0)
			pLanguage->f_Consume(_Stream, Header.m_Identity);
		else
		{
			CStreamZLib Section;
			Section.f_Open(_Stream, CStreamZLib::mc_OpenRead);
			pLanguage->f_Consume(Section, Header.m_Identity);
			Section.f_Close();
		}
		return pLanguage;
	}

	NDvk::NPtr::TCSharedPointer<CLanguageImpl> fg_LoadBinaryLocalization_Implementation(
		NDvk::NFile::CFile &_File, std::uint8_t const (&_ExpectedIdentity)[16], CTranslationIDHashes _Hashes)
	{
		// The stream lives only for this call, which finishes all reading before returning.
		NDvk::NFile::CBinaryStreamFilePtr Stream(_File);
		return fg_LoadBinaryLocalization_Implementation(Stream, _ExpectedIdentity, _Hashes);
	}

	void fg_LoadBinaryLocalization_Format(CLocalizationFormat &o_Format, CBinaryStreamDefault &_Stream)
	{
		CBinaryLocalizationHeader Header = fg_ReadBinaryLocalizationHeader(_Stream);
		// An offset equal to the length passes this check; consuming the format section then
		// fails.
		if (Header.m_FormatOffset > std::uint64_t(_Stream.f_GetLength()))
			DvkThrow(NDvk::NFile::CExceptionFile, "Format section offset lies beyond the end of the binary localization");
		_Stream.f_SetPosition(mint(Header.m_FormatOffset));
		if (Header.m_Compressed == 0)
			fg_ConsumeFormatSection(o_Format, _Stream);
		else
		{
			CStreamZLib Section;
			Section.f_Open(_Stream, CStreamZLib::mc_OpenRead);
			fg_ConsumeFormatSection(o_Format, Section);
			Section.f_Close();
		}
	}

	void fg_LoadBinaryLocalization_Format(CLocalizationFormat &o_Format, NDvk::NFile::CFile &_File)
	{
		NDvk::NFile::CBinaryStreamFilePtr Stream(_File);
		fg_LoadBinaryLocalization_Format(o_Format, Stream);
	}
}
