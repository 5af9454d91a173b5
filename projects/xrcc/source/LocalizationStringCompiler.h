#pragma once
// The string compiler: every string of a localization format is parsed with the string grammar against its
// parameter declarations, checked for unused parameters, its calls of private strings expanded, conditions with a
// known outcome folded, adjacent texts and insertions merged into "{}" format texts, and the result converted to
// the optimized form. Grammar errors of one string are recorded and the other strings go on.
#include "projects/xrcc/source/LocalizationAst.h"
#include "projects/xrcc/source/LocalizationFormat.h"
#include "projects/xrcc/source/LocalizationGrammar.h"
#include "projects/xrcc/source/LocalizationOptimizedAst.h"
#include "projects/xrcc/source/LocalizationParserException.h"

#include "dravinkel/container/source/Map.h"
#include "dravinkel/container/source/Vector.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace NLocalization
{
	// Calls nested deeper than this (a string calling itself, directly or through others) fail the calling string.
	inline constexpr int mc_MaxFunctionCallDepth = 32;

	// Type code of a parameter declaration's keyword, compared exactly.
	NAst::EParameterType fg_GetParameterType(char const *_pKeyword);

	class CStringCompileContext
	{
	public:
		CStringCompileContext(NTranslate::CLocalizationFormat const &_Format, NDvk::NContainer::TCVector<NTranslate::CLocalizationParseError> &o_Errors);

		// Compiles one string of the format: its tree goes into the result (the first string of a hash wins), or one
		// error into the error list.
		void f_CompileString(NDvk::NStr::CStr const &_Key, NDvk::NStr::CStr const &_Text);
		// Rewrites a section list in place with the given declarations in force.
		void f_Fold(NAst::CSections &io_Sections, NAst::CParameters const &_Declarations);

		// Parse trees by key hash, in ascending hash order.
		std::map<std::uint32_t, NAst::CSections> m_Results;

	private:
		void fp_FoldCondition(NAst::CIfElse &io_IfElse, NAst::CSection &o_Replacement, bool &o_bReplaced, NAst::CParameters const &_Declarations);
		NAst::CSections fp_Expand(NAst::CFuncCall const &_Call, NAst::CParameters const &_Declarations);

		NTranslate::CLocalizationFormat const &mp_Format;
		NDvk::NContainer::TCVector<NTranslate::CLocalizationParseError> &mp_Errors;
		CFormatStringGrammar const &mp_Grammar;
		std::vector<std::string> mp_Namespace;
		int mp_CallDepth = 0;
	};

	// Converts a folded parse tree into the optimized form.
	class CGenerateOptimizedAstVisitorSection
	{
	public:
		explicit CGenerateOptimizedAstVisitorSection(COptimizedAst::CSections &o_Output) : mp_Output(o_Output) {}
		void operator()(NAst::CSection const &_Section) const;
		static COptimizedAst::CSections fs_Convert(NAst::CSections const &_Sections);

	private:
		COptimizedAst::CSections &mp_Output;
	};

	// Compiles every public string of the format (private ones are functions, compiled where they are called).
	NDvk::NContainer::TCMap<std::uint32_t, COptimizedAst::CSections> fg_CompileFormat(
		NTranslate::CLocalizationFormat const &_Format, NDvk::NContainer::TCVector<NTranslate::CLocalizationParseError> &io_Errors);
}
