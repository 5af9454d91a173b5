/*
 * Implements the debug pseudo-languages on top of the calling thread's current base language,
 * fetched anew by every call through fp_Current. The base class forwards each lookup to that
 * language. When there is none, it answers with a false result, a zero hash, a zeroed digest, the
 * shared empty text or an emptied dependency list. The three subclasses replace only the translate
 * step: by the argument count, by the key hash, or by the layout of the translated text. The
 * layout variant splits the text into lines, marks each line and pads to the declared line count.
 */
#include "projects/xrcc/source/LocalizationPseudoLanguage.h"

#include "dravinkel/string/source/Format.h"

#include <cstring>

namespace NTranslate
{
	using NDvk::NStr::CStr;

	namespace
	{
		// Formats _pText with the caller's arguments into o_Result, giving the caller's object its own text back.
		void fg_FormatWith(CLanguage::CFormat &_Arguments, char const *_pText, CStr &o_Result)
		{
			// The caller's own format text is saved and put back on both the normal and the
			// throwing path, so the caller's CFormat is left as it was even if formatting fails.
			char const *pOldFormat = _Arguments.f_GetFormatText();
			_Arguments.f_SetFormatText(_pText);
			try
			{
				_Arguments.f_GetStr(o_Result);
			}
			catch (...)
			{
				_Arguments.f_SetFormatText(pOldFormat);
				throw;
			}
			_Arguments.f_SetFormatText(pOldFormat);
		}

		// Pieces are joined with CRLF and the first one gets no separator; every piece built here
		// carries a marker, so none is empty.
		void fg_AddPiece(CStr &o_Output, CStr const &_Piece)
		{
			if (!o_Output.f_IsEmpty())
				o_Output += "\r\n";
			o_Output += _Piece;
		}
	}

	void CPseudoLanguage::f_GetDigest(std::uint8_t (&o_Digest)[16]) const
	{
		if (CLanguage *pCurrent = fp_Current())
			pCurrent->f_GetDigest(o_Digest);
		else
			std::memset(o_Digest, 0, sizeof(o_Digest));
	}

	// Without a current language the shared empty text is returned and o_Result is left untouched.
	CStr const &CPseudoLanguage::f_GetFormatString(CStr &o_Result, std::uint32_t _ID, CFormat &_Arguments) const
	{
		CLanguage *pCurrent = fp_Current();
		return pCurrent ? pCurrent->f_GetFormatString(o_Result, _ID, _Arguments) : fs_GetEmptyText();
	}

	bool CPseudoLanguage::f_GetTranslationIDFromHash(std::uint32_t &o_ID, std::uint32_t _Hash) const
	{
		CLanguage *pCurrent = fp_Current();
		return pCurrent && pCurrent->f_GetTranslationIDFromHash(o_ID, _Hash);
	}

	bool CPseudoLanguage::f_GetTranslationIDFromKey(std::uint32_t &o_ID, char const *_pKey) const
	{
		CLanguage *pCurrent = fp_Current();
		return pCurrent && pCurrent->f_GetTranslationIDFromKey(o_ID, _pKey);
	}

	bool CPseudoLanguage::f_GetKeyFromHash(CStr &io_Key, std::uint32_t _Hash) const
	{
		CLanguage *pCurrent = fp_Current();
		return pCurrent && pCurrent->f_GetKeyFromHash(io_Key, _Hash);
	}

	bool CPseudoLanguage::f_GetKeyFromTranslationID(CStr &io_Key, std::uint32_t _ID) const
	{
		CLanguage *pCurrent = fp_Current();
		return pCurrent && pCurrent->f_GetKeyFromTranslationID(io_Key, _ID);
	}

	bool CPseudoLanguage::f_GetHashFromKey(std::uint32_t &o_Hash, char const *_pKey) const
	{
		if (CLanguage *pCurrent = fp_Current())
			return pCurrent->f_GetHashFromKey(o_Hash, _pKey);
		// Unlike the other lookups, the hash lookups also zero their output when there is no
		// language.
		o_Hash = 0;
		return false;
	}

	bool CPseudoLanguage::f_GetHashFromTranslationID(std::uint32_t &o_Hash, std::uint32_t _ID) const
	{
		if (CLanguage *pCurrent = fp_Current())
			return pCurrent->f_GetHashFromTranslationID(o_Hash, _ID);
		o_Hash = 0;
		return false;
	}

	void CPseudoLanguage::f_GetKeys(NDvk::NContainer::TCVector<CStr> &io_Keys) const
	{
		if (CLanguage *pCurrent = fp_Current())
			pCurrent->f_GetKeys(io_Keys);
	}

	void CPseudoLanguage::f_GetAttributes(std::uint32_t _ID, CLanguageAttributes &io_Attributes) const
	{
		if (CLanguage *pCurrent = fp_Current())
			pCurrent->f_GetAttributes(_ID, io_Attributes);
	}

	// Dependencies are cleared when there is no language, whereas keys and attributes are left as
	// the caller passed them.
	void CPseudoLanguage::f_GetDependencies(NDvk::NContainer::TCVector<CTranslationID> &o_List) const
	{
		if (CLanguage *pCurrent = fp_Current())
			pCurrent->f_GetDependencies(o_List);
		else
			o_List.f_Clear();
	}

	CPseudoLanguageArguments::CPseudoLanguageArguments(CLanguageSource &_Source, CStr const &_Prefix) : CPseudoLanguage(_Source), mp_Prefix(_Prefix)
	{
		// Index 0 holds the prefix alone and index n holds n items, so with prefix "P" index 2 is
		// "P[{},{}] "; 17 entries in all.
		mp_Formats.f_Insert(_Prefix);
		for (int nArguments = 1; nArguments <= 16; ++nArguments)
		{
			CStr Format = _Prefix;
			Format += "[";
			for (int i = 0; i < nArguments; ++i)
				Format += i == 0 ? "{}" : ",{}";
			Format += "] ";
			mp_Formats.f_Insert(Format);
		}
	}

	CStr const &CPseudoLanguageArguments::f_Translate(CStr &o_Result, std::uint32_t _ID, CFormat &_Arguments) const
	{
		umint nArguments = _Arguments.f_GetArgumentCount();
		// Counts of 17 or more have no prepared format and answer the empty text.
		if (nArguments >= umint(mp_Formats.f_GetLen()))
			return fs_GetEmptyText();
		fg_FormatWith(_Arguments, mp_Formats[mint(nArguments)].f_GetStr(), o_Result);
		return o_Result;
	}

	CStr const &CPseudoLanguageHash::f_Translate(CStr &o_Result, std::uint32_t _ID, CFormat &_Arguments) const
	{
		std::uint32_t Hash = 0;
		if (CLanguage *pCurrent = fp_Current())
			pCurrent->f_GetHashFromTranslationID(Hash, _ID);
		CStr Digits = NDvk::NStr::fg_Format("{nfh,sf0,sj8}", Hash);
		// A start offset outside the digits gives an empty result; offset 5 on "0012ABCD" gives
		// "BCD".
		if (mp_StartOffset < 0 || mp_StartOffset >= Digits.f_GetLen())
			o_Result.f_Clear();
		else
			o_Result = CStr(Digits.f_GetStr() + mp_StartOffset);
		return o_Result;
	}

	CStr const &CPseudoLanguageLayout::f_TranslateUnmarked(CStr &o_Result, std::uint32_t _ID, CFormat &_Arguments) const
	{
		CLanguage *pCurrent = fp_Current();
		return pCurrent ? pCurrent->f_Translate(o_Result, _ID, _Arguments) : fs_GetEmptyText();
	}

	CStr const &CPseudoLanguageLayout::f_Translate(CStr &o_Result, std::uint32_t _ID, CFormat &_Arguments) const
	{
		// Without a current language, Text stays empty and the attributes keep their defaults.
		CLanguageAttributes Attributes;
		CStr Translated;
		CStr Text;
		if (CLanguage *pCurrent = fp_Current())
		{
			pCurrent->f_GetAttributes(_ID, Attributes);
			Text = pCurrent->f_Translate(Translated, _ID, _Arguments);
		}
		std::int32_t Width = Attributes.f_GetMaxWidth();
		std::int32_t Lines = Attributes.f_GetMaxLines();

		CStr Output;
		// Width mode: with a width of 30 the bar holds 10 fill characters, and the text itself is
		// not shown.
		if (Width > 0 && mp_WidthFlag != 0)
		{
			CStr Bar = NDvk::NStr::fg_Format("<{sf.,sz*}>", CStr(), std::int32_t(Width / 3));
			// A negative line count gives five bars, 0 or 1 gives one bar, and a larger count
			// gives that many.
			std::int32_t nLines = Lines < 0 ? 5 : (Lines > 1 ? Lines : 1);
			for (std::int32_t i = 0; i < nLines; ++i)
				fg_AddPiece(Output, Bar);
			o_Result = Output;
			return o_Result;
		}

		// A negative width selects the bracketed "XXXXXX" markers; otherwise each line just gets
		// "xxx" appended.
		bool bMarked = Width < 0;
		char const *pText = Text.f_GetStr();
		char const *pEnd = pText + Text.f_GetLen();
		std::int32_t nTaken = 0;
		// Lines are taken until the text ends or the declared count is reached; a count of 0 or
		// less sets no limit.
		while (pText < pEnd && (Lines <= 0 || nTaken < Lines))
		{
			char const *pLineEnd = pText;
			while (pLineEnd < pEnd && *pLineEnd != '\r' && *pLineEnd != '\n')
				++pLineEnd;
			CStr Line;
			Line.f_SetStr(pText, pLineEnd - pText);
			// CRLF counts as one break, and a lone CR or LF counts as one each, so "a\r\n\nb"
			// gives "a", "" and "b". A trailing break adds no empty line.
			if (pLineEnd < pEnd && *pLineEnd == '\r' && pLineEnd + 1 < pEnd && pLineEnd[1] == '\n')
				pText = pLineEnd + 2;
			else
				pText = pLineEnd < pEnd ? pLineEnd + 1 : pLineEnd;
			CStr Piece;
			if (bMarked)
			{
				Piece = "<";
				Piece += Line;
				Piece += "XXXXXX>";
			}
			else
			{
				Piece = Line;
				Piece += "xxx";
			}
			fg_AddPiece(Output, Piece);
			++nTaken;
		}
		CStr const Padding(bMarked ? "<Line XXXXXX>" : "XXX");
		// A negative count adds three padding pieces after the text lines. Lines=4 with 2 text
		// lines adds 2, and 0 adds none.
		std::int32_t nTotal = Lines < 0 ? nTaken + 3 : (Lines > nTaken ? Lines : nTaken);
		for (; nTaken < nTotal; ++nTaken)
			fg_AddPiece(Output, Padding);
		o_Result = Output;
		return o_Result;
	}
}
