#pragma once
// Debug languages that wrap the current base language and replace its texts by markers: the arguments alone
// (coverage of untranslated texts), the key hash (finding a text's key on screen) and line and width markers (layout
// checks). Every call resolves the calling thread's current language through the handle, which they do not own.
#include "projects/xrcc/source/LocalizationLanguage.h"

#include "dravinkel/function/source/ThreadLocalSharedValue.h"

namespace NTranslate
{
	// The source of the pseudo-languages: the translation context's base language handle.
	using CLanguageSource = NDvk::NThread::TCThreadLocalSharedValue<CLanguage>;

	// Everything but the translate operation forwards to the current language (a handle without one answers "not
	// found").
	class CPseudoLanguage : public CLanguage
	{
	public:
		explicit CPseudoLanguage(CLanguageSource &_Source) : mp_Source(_Source) {}

		void f_GetDigest(std::uint8_t (&o_Digest)[16]) const override;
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

	protected:
		// The calling thread's current base language, or null.
		CLanguage *fp_Current() const { return mp_Source.f_Get(); }

	private:
		CLanguageSource &mp_Source;
	};

	// Only the prefix and the arguments: "P[a,b] " for two arguments, "P" for none, empty for more than 16.
	class CPseudoLanguageArguments final : public CPseudoLanguage
	{
	public:
		CPseudoLanguageArguments(CLanguageSource &_Source, CStr const &_Prefix);
		CStr const &f_Translate(CStr &o_Result, std::uint32_t _ID, CFormat &_Arguments) const override;

	private:
		NDvk::NContainer::TCVector<CStr> mp_Formats; // by argument count, 0 to 16
		CStr mp_Prefix;
	};

	// The id's key hash as eight hexadecimal digits, from the start offset on.
	class CPseudoLanguageHash final : public CPseudoLanguage
	{
	public:
		CPseudoLanguageHash(CLanguageSource &_Source, std::int32_t _StartOffset) : CPseudoLanguage(_Source), mp_StartOffset(_StartOffset) {}
		CStr const &f_Translate(CStr &o_Result, std::uint32_t _ID, CFormat &_Arguments) const override;

	private:
		std::int32_t mp_StartOffset;
	};

	// The text's lines between markers, padded to the declared number of lines; with the width flag a string that
	// declares a width shows a bar of that width instead.
	class CPseudoLanguageLayout final : public CPseudoLanguage
	{
	public:
		CPseudoLanguageLayout(CLanguageSource &_Source, std::int32_t _WidthFlag) : CPseudoLanguage(_Source), mp_WidthFlag(_WidthFlag) {}
		CStr const &f_Translate(CStr &o_Result, std::uint32_t _ID, CFormat &_Arguments) const override;
		// The current language's own text, without markers.
		CStr const &f_TranslateUnmarked(CStr &o_Result, std::uint32_t _ID, CFormat &_Arguments) const;

	private:
		std::int32_t mp_WidthFlag;
	};
}
