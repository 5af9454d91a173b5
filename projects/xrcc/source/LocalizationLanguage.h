#pragma once
// A language: every localized string of one localization format compiled into optimized sections, found by key hash
// (balanced tree), by the program's translation id (vector) and by the hashes of old keys (aliases). Built by
// compiling a format or by reading the implementation section of a compiled language file; read only afterwards and
// shared by an intrusive count.
#include "projects/xrcc/source/LocalizationFormat.h"
#include "projects/xrcc/source/LocalizationOptimizedAst.h"
#include "projects/xrcc/source/LocalizationParserException.h"
#include "projects/xrcc/source/LocalizationTranslationID.h"

#include "dravinkel/container/source/Map.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/stream/source/BinaryStream.h"
#include "dravinkel/string/source/Str.h"

#include <cstdint>

namespace NTranslate
{
	// The translation id that names no string.
	inline constexpr std::uint32_t mc_TranslationIDNone = 0xFFFFFFFF;
	// Packed attributes of a string without options: no maximum width, nothing else set.
	inline constexpr std::uint32_t mc_DefaultAttributes = 0x3FFFFF;

	// The program's table of key hashes: position i is translation id i. A view; the caller owns the array.
	struct CTranslationIDHashes
	{
		std::uint32_t const *m_pHashes = nullptr;
		std::uint64_t m_Count = 0;
	};

	// Font name and packed attributes of a string (bits 0-21 maximum width, 22-29 maximum lines, 30 word wrap, 31
	// translated from an older base text).
	struct CLanguageAttributes
	{
		NDvk::NStr::CStr m_Font;
		std::uint32_t m_Attributes = mc_DefaultAttributes;

		std::int32_t f_GetMaxWidth() const { return std::int32_t(m_Attributes << 10) >> 10; }
		std::int32_t f_GetMaxLines() const { return std::int8_t(std::uint8_t(m_Attributes >> 22)); }
		bool f_GetWordWrap() const { return (m_Attributes >> 30) & 1; }
		bool f_HasOldText() const { return m_Attributes >> 31; }
	};

	// DJB2 of a zero-terminated key.
	inline std::uint32_t fg_GetKeyHash(char const *_pKey)
	{
		std::uint32_t Hash = 5381;
		for (; *_pKey; ++_pKey)
			Hash = Hash * 33 + std::uint32_t(std::int32_t(static_cast<signed char>(*_pKey)));
		return Hash;
	}

	// The interface through which translations hold languages. Translation ids: mc_TranslationIDNone gives "not
	// found" at once; an id at or beyond the program's table throws CExceptionListBoundCheck.
	class CLanguage : public NDvk::NPtr::CSharedObject
	{
	public:
		using CStr = NDvk::NStr::CStr;
		using CFormat = NLocalization::COptimizedAst::CFormat;

		virtual ~CLanguage() = default;

		virtual void f_GetDigest(std::uint8_t (&o_Digest)[16]) const = 0;
		// The final text: without arguments the evaluated text (as f_GetFormatString); with arguments the evaluated
		// text formatted with them into o_Result. Not found: the shared empty text.
		virtual CStr const &f_Translate(CStr &o_Result, std::uint32_t _ID, CFormat &_Arguments) const = 0;
		// The evaluated text, "{}" items left in (arguments decide conditions only). A string of one text section
		// answers its stored text and leaves o_Result untouched. Not found: the shared empty text.
		virtual CStr const &f_GetFormatString(CStr &o_Result, std::uint32_t _ID, CFormat &_Arguments) const = 0;
		// Entries first, then aliases; false leaves o_ID unchanged. The id found may be mc_TranslationIDNone.
		virtual bool f_GetTranslationIDFromHash(std::uint32_t &o_ID, std::uint32_t _Hash) const = 0;
		virtual bool f_GetTranslationIDFromKey(std::uint32_t &o_ID, char const *_pKey) const = 0;
		// The key text of the entry; false leaves io_Key unchanged.
		virtual bool f_GetKeyFromHash(CStr &io_Key, std::uint32_t _Hash) const = 0;
		virtual bool f_GetKeyFromTranslationID(CStr &io_Key, std::uint32_t _ID) const = 0;
		// The hash of the entry found (an old key gives the current key's hash); not found stores 0.
		virtual bool f_GetHashFromKey(std::uint32_t &o_Hash, char const *_pKey) const = 0;
		virtual bool f_GetHashFromTranslationID(std::uint32_t &o_Hash, std::uint32_t _ID) const = 0;
		// Appends every key, in ascending hash order.
		virtual void f_GetKeys(NDvk::NContainer::TCVector<CStr> &io_Keys) const = 0;
		// Not found leaves io_Attributes unchanged.
		virtual void f_GetAttributes(std::uint32_t _ID, CLanguageAttributes &io_Attributes) const = 0;
		virtual void f_GetDependencies(NDvk::NContainer::TCVector<CTranslationID> &o_List) const = 0;

		// The text answered for "not found".
		static CStr const &fs_GetEmptyText();
	};

	class CLanguageImpl final : public CLanguage
	{
	public:
		struct CAstData
		{
			std::uint32_t m_TranslationID = mc_TranslationIDNone;
			CStr m_Key;
			CStr m_Font;
			std::uint32_t m_Attributes = mc_DefaultAttributes;
			NLocalization::COptimizedAst::CSections m_Sections;
		};

		using CEntries = NDvk::NContainer::TCMap<std::uint32_t, CAstData>;
		using CEntryNode = CEntries::CNode;

		// Highest stream version of an implementation section this reader knows.
		static constexpr std::uint32_t mc_StreamVersion = 259;

		// Empty, for f_Consume.
		explicit CLanguageImpl(CTranslationIDHashes _Hashes);
		// Compiles every string of the format. CParserException "Failed to parse localization strings" with every
		// string's error when any failed.
		CLanguageImpl(CLocalizationFormat const &_Format, CTranslationIDHashes _Hashes);
		CLanguageImpl(CLanguageImpl const &) = delete;
		CLanguageImpl &operator=(CLanguageImpl const &) = delete;

		// Reads an implementation section from the stream's position, replacing what the language holds; the
		// identity becomes the digest. CException "Invalid CLanguageImpl stream version" above 259.
		void f_Consume(NDvk::NStream::CBinaryStreamDefault &_Stream, std::uint8_t const (&_Identity)[16]);

		void f_GetDigest(std::uint8_t (&o_Digest)[16]) const override;
		CStr const &f_Translate(CStr &o_Result, std::uint32_t _ID, CFormat &_Arguments) const override;
		CStr const &f_GetFormatString(CStr &o_Result, std::uint32_t _ID, CFormat &_Arguments) const override;
		bool f_GetTranslationIDFromHash(std::uint32_t &o_ID, std::uint32_t _Hash) const override;
		bool f_GetTranslationIDFromKey(std::uint32_t &o_ID, char const *_pKey) const override;
		bool f_GetKeyFromHash(CStr &io_Key, std::uint32_t _Hash) const override;
		bool f_GetKeyFromTranslationID(CStr &io_Key, std::uint32_t _ID) const override;
		bool f_GetHashFromKey(std::uint32_t &o_Hash, char const *_pKey) const override;
		bool f_GetHashFromTranslationID(std::uint32_t &o_Hash, std::uint32_t _ID) const override;
		void f_GetKeys(NDvk::NContainer::TCVector<CStr> &io_Keys) const override;
		void f_GetAttributes(std::uint32_t _ID, CLanguageAttributes &io_Attributes) const override;
		void f_GetDependencies(NDvk::NContainer::TCVector<CTranslationID> &o_List) const override;

		CEntries const &f_GetEntries() const { return mp_Entries; }
		// Old key hash to the entry that replaces it.
		NDvk::NContainer::TCMap<std::uint32_t, CEntryNode *> const &f_GetAliases() const { return mp_Aliases; }
		mint f_GetAliasCount() const;

	private:
		// The entry of a hash, then of an alias hash; null when neither.
		CEntryNode *fp_FindHash(std::uint32_t _Hash) const;
		// The entry of a translation id; null for none or an empty slot; bound-checked.
		CEntryNode *fp_FindID(std::uint32_t _ID) const;
		// Translation id of every hash of the program's table (a later duplicate wins), and the id vector sized
		// to the table, all slots empty.
		NDvk::NContainer::TCMap<std::uint32_t, std::uint32_t> fp_PrepareIDs();
		void fp_AssignID(CEntryNode &_Node, NDvk::NContainer::TCMap<std::uint32_t, std::uint32_t> const &_Positions);

		std::uint8_t mp_Digest[16] = {};
		CTranslationIDHashes mp_Hashes;
		CEntries mp_Entries;
		NDvk::NContainer::TCMap<std::uint32_t, CEntryNode *> mp_Aliases;
		NDvk::NContainer::TCVector<CEntryNode *> mp_IDs;
		NDvk::NContainer::TCVector<CTranslationID> mp_Dependencies;
	};
}
