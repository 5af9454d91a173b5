#pragma once
// The compiled form of a localized string: a list of sections (literal text with "{}" items of the formatter, a
// condition with a then-list and an else-list, or a nested list). Evaluating a list walks it with the call's format
// arguments, appends the texts and chooses the branch of every condition; the caller then formats the result with
// the same arguments. Read-only after compilation; evaluation never throws for any content or argument.
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/string/source/Str.h"

#include <cstdint>

namespace NLocalization
{
	class COptimizedAst
	{
	public:
		using CStr = NDvk::NStr::CStr;
		using CFormat = NDvk::NStr::TCFormat<NDvk::NStr::CStrTraits_CStr>;

		enum ESectionKind : std::uint8_t
		{
			ESectionKind_Text = 0,
			ESectionKind_Condition = 1,
			ESectionKind_Nested = 2
		};

		enum EValueKind : std::uint32_t
		{
			EValueKind_Double = 0,
			EValueKind_Int64 = 1,
			EValueKind_Text = 2,
			EValueKind_Parameter = 3
		};

		// Operator codes: < <= > >= = !=.
		enum EOperator : std::uint32_t
		{
			EOperator_Less = 0,
			EOperator_LessEqual = 1,
			EOperator_Greater = 2,
			EOperator_GreaterEqual = 3,
			EOperator_Equal = 4,
			EOperator_NotEqual = 5
		};

		// A constant or a reference to a format argument (with its declared type, kept for compiled files only).
		struct CValue
		{
			EValueKind m_Kind = EValueKind_Int64;
			double m_Double = 0.0;
			std::int64_t m_Int64 = 0;
			CStr m_Text;
			std::uint32_t m_ParameterIndex = 0;
			std::uint32_t m_DeclaredType = 0;

			static CValue fs_Double(double _Value);
			static CValue fs_Int64(std::int64_t _Value);
			static CValue fs_Text(CStr const &_Value);
			static CValue fs_Parameter(std::uint32_t _Index, std::uint32_t _DeclaredType);
		};

		struct CCondition;
		struct CSection;
		using CSections = NDvk::NContainer::TCVector<CSection>;

		struct CSection
		{
			ESectionKind m_Kind = ESectionKind_Text;
			CStr m_Text;
			NDvk::NPtr::TCUniquePointer<CCondition> m_pCondition;
			NDvk::NPtr::TCUniquePointer<CSections> m_pNested;

			CSection();
			CSection(CSection &&_Other) noexcept;
			CSection &operator=(CSection &&_Other) noexcept;
			~CSection();

			static CSection fs_Text(CStr const &_Text);
			static CSection fs_Condition(CCondition &&_Condition);
			static CSection fs_Nested(CSections &&_Sections);
		};

		struct CCondition
		{
			CValue m_ValueA;
			CValue m_ValueB;
			CSections m_Then;
			CSections m_Else;
			std::uint32_t m_Operator = EOperator_Less;
		};

		// Appends the evaluation of _Sections to o_Text.
		static void fs_Evaluate(CSections const &_Sections, CStr &o_Text, CFormat const &_Arguments);
		// A list of one text section answers that text itself (no allocation, o_Result untouched); otherwise
		// o_Result is emptied, filled and returned.
		static CStr const &fs_EvaluateString(CSections const &_Sections, CStr &o_Result, CFormat const &_Arguments);
		// The comparison of a condition; false when an operand has no value (missing argument) or a code is unknown.
		static bool fs_Compare(std::uint32_t _Operator, CValue const &_ValueA, CValue const &_ValueB, CFormat const &_Arguments);
	};
}
