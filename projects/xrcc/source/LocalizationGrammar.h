#pragma once
// The grammar of localized strings: literal text, parameter insertions "{index spec}" and commands in brackets,
// either a choice "[left op right,then,else]" or a call of a private string "[Ns::Name(arguments)]". The grammar
// object is built once and then only read, so any number of threads parse at the same time. The parser library
// stays inside LocalizationGrammar.cpp; users see the parse tree and the failure object only.
#include "projects/xrcc/source/LocalizationAst.h"
#include "projects/xrcc/source/LocalizationGrammarFailure.h"

#include <memory>

namespace NLocalization
{
	class CFormatStringGrammar
	{
	public:
		// The one grammar object; the first call builds it (concurrent first callers wait for it).
		static CFormatStringGrammar const &fs_Get();

		// Parses the whole of [_pBegin, _pEnd) with the start rule against the string's declared parameters.
		// Throws CFailure (message: fg_GetFailureMessage) when the text breaks the language; no partial result.
		NAst::CSections f_Parse(char const *_pBegin, char const *_pEnd, NAst::CParameters const &_Declared) const;

		~CFormatStringGrammar();

	private:
		CFormatStringGrammar();
		CFormatStringGrammar(CFormatStringGrammar const &) = delete;
		CFormatStringGrammar &operator=(CFormatStringGrammar const &) = delete;

		struct CRules;
		std::unique_ptr<CRules> mp_pRules;
	};
}
