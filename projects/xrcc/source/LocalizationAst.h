#pragma once
// Parse tree of one localized string: what the string grammar (LocalizationGrammar.h) yields and the string
// compiler rewrites. Texts are byte strings (UTF-8 passes through untouched); the variants' alternative order is
// part of the contract, because the compiler switches on their index.
#include <boost/variant.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace NLocalization::NAst
{
	// Comparison operators; the codes are those of the optimized form and of compiled language files.
	enum EBinOp : std::uint32_t
	{
		EBinOp_Less = 0,
		EBinOp_LessEqual = 1,
		EBinOp_Greater = 2,
		EBinOp_GreaterEqual = 3,
		EBinOp_Equal = 4,
		EBinOp_NotEqual = 5
	};

	// Type keyword of a parameter declaration ("integer", "text", "decimal", "number", anything else).
	enum EParameterType : std::uint32_t
	{
		EParameterType_Integer = 0,
		EParameterType_Text = 1,
		EParameterType_Decimal = 2,
		EParameterType_Number = 3,
		EParameterType_Other = 4
	};

	// Index of a parameter that holds a literal argument instead of a declared parameter.
	inline constexpr std::uint32_t mc_LiteralIndex = 0xFFFFFFFF;

	// A declared type, an int32 constant, a double constant or a text constant (in this order).
	using CParameterValue = boost::variant<EParameterType, std::int32_t, double, std::string>;

	// A declaration (declared type, its own position as index) or a function-call argument (a copy of the caller's
	// declaration with the index written in the text, or a constant with mc_LiteralIndex).
	struct CParameter
	{
		CParameterValue m_Value = EParameterType_Other;
		std::uint32_t m_Index = mc_LiteralIndex;

		bool operator==(CParameter const &_Other) const { return m_Index == _Other.m_Index && m_Value == _Other.m_Value; }
	};

	using CParameters = std::vector<CParameter>;

	// Operand of a comparison: a parameter reference, a double, an int32 or a quoted text (in this order).
	using COperand = boost::variant<CParameter, double, std::int32_t, std::string>;

	struct CBinOp
	{
		EBinOp m_Operator = EBinOp_Less;
		COperand m_Left;
		COperand m_Right;
	};

	// "{index codes}": the item codes are every byte between the index digits and the "}".
	struct CInsertion
	{
		std::uint32_t m_Index = 0;
		std::string m_Specification;
	};

	// "[Ns::Name(arguments)]".
	struct CFuncCall
	{
		std::vector<std::string> m_Name;
		CParameters m_Arguments;
	};

	struct CIfElse;
	struct CNested;

	// A section: literal text, insertion, condition, function call, nested list (in this order). The grammar never
	// yields a nested list; the compiler makes them when it expands calls and folds conditions.
	using CSection =
		boost::variant<std::string, CInsertion, boost::recursive_wrapper<CIfElse>, CFuncCall, boost::recursive_wrapper<CNested>>;
	using CSections = std::vector<CSection>;

	enum ESection
	{
		ESection_Text = 0,
		ESection_Insertion = 1,
		ESection_IfElse = 2,
		ESection_FuncCall = 3,
		ESection_Nested = 4
	};

	struct CIfElse
	{
		CBinOp m_Condition;
		CSections m_Then;
		CSections m_Else;
	};

	struct CNested
	{
		CSections m_Sections;
	};
}
