// The localized-string grammar. All parser-library code of the localization engine lives in this one unit, so
// that its long compile stays out of every other unit.
#include "projects/xrcc/source/LocalizationGrammar.h"

#include <boost/fusion/include/at_c.hpp>
#include <boost/phoenix/bind/bind_function.hpp>
#include <boost/phoenix/bind/bind_member_variable.hpp>
#include <boost/phoenix/core.hpp>
#include <boost/phoenix/operator.hpp>
#include <boost/phoenix/stl/container.hpp>
#include <boost/spirit/include/qi.hpp>

#include <cstring>

namespace NLocalization
{
	namespace qi = boost::spirit::qi;
	namespace phx = boost::phoenix;

	namespace
	{
		using CIterator = char const *;
		using CDeclared = NAst::CParameters const &;

		// Stop characters of a branch text: the only caller passes the comma and the closing bracket.
		constexpr char const *mc_BranchStopCharacters = ",]";

		// Index check of an insertion: accepted only below the number of declared parameters.
		bool fg_TakeInsertionIndex(NAst::CInsertion &o_Insertion, std::uint32_t _Index, CDeclared _Declared)
		{
			if (_Index >= _Declared.size())
				return false;
			o_Insertion.m_Index = _Index;
			return true;
		}

		// A parameter reference copies the declaration with that index and records the index written in the text.
		bool fg_TakeParameter(NAst::CParameter &o_Parameter, std::uint32_t _Index, CDeclared _Declared)
		{
			if (_Index >= _Declared.size())
				return false;
			o_Parameter = _Declared[_Index];
			o_Parameter.m_Index = _Index;
			return true;
		}

		template <typename t_CValue>
		NAst::CParameter fg_MakeLiteral(t_CValue const &_Value)
		{
			NAst::CParameter Parameter;
			Parameter.m_Value = _Value;
			Parameter.m_Index = NAst::mc_LiteralIndex;
			return Parameter;
		}

		// Nesting of commands in the text being parsed on this thread: every command recurses through the rules, so
		// a deeply nested (hostile or broken) text must fail instead of overflowing the stack.
		constexpr int mc_MaxCommandDepth = 128;
		thread_local int t_CommandDepth = 0;

		bool fg_EnterCommand()
		{
			return ++t_CommandDepth <= mc_MaxCommandDepth;
		}

		void fg_LeaveCommand()
		{
			--t_CommandDepth;
		}

		bool fg_IsNotStopCharacter(char _Character, char const *_pStopCharacters)
		{
			return _Character == 0 || std::strchr(_pStopCharacters, _Character) == nullptr;
		}

		// Error handler adaptor: reports the rule's start (_bAtRuleStart) or the position where the failing element
		// was expected, with the rule's declared parameters.
		template <void (*t_fHandler)(boost::spirit::info const &, char const *, char const *, CDeclared), bool t_bAtRuleStart>
		struct THandler
		{
			template <typename tf_CArgs, typename tf_CContext>
			void operator()(tf_CArgs &_Args, tf_CContext &_Context, qi::error_handler_result &) const
			{
				CIterator RuleStart = boost::fusion::at_c<0>(_Args);
				CIterator End = boost::fusion::at_c<1>(_Args);
				CIterator Expected = boost::fusion::at_c<2>(_Args);
				boost::spirit::info const &What = boost::fusion::at_c<3>(_Args);
				CDeclared Declared = boost::fusion::at_c<1>(_Context.attributes);
				t_fHandler(What, t_bAtRuleStart ? RuleStart : Expected, End, Declared);
			}
		};
	}

	struct CFormatStringGrammar::CRules
	{
		template <typename t_CSignature>
		using TCRule = qi::rule<CIterator, t_CSignature>;

		TCRule<NAst::CSections(CDeclared)> m_FormatString{std::string("format string")};
		TCRule<NAst::CSections(CDeclared)> m_SectionList;
		TCRule<std::string()> m_Section{std::string("section")};
		TCRule<NAst::CInsertion(CDeclared)> m_Insertion;
		TCRule<NAst::CSection(CDeclared)> m_Command{std::string("command")};
		TCRule<NAst::CFuncCall(CDeclared)> m_FunctionCall;
		TCRule<std::string()> m_Identifier;
		TCRule<NAst::CParameters(CDeclared)> m_ArgumentList;
		TCRule<NAst::CIfElse(CDeclared)> m_IfStatement{std::string("if statement")};
		TCRule<NAst::CBinOp(CDeclared)> m_Condition{std::string("condition")};
		TCRule<NAst::COperand(CDeclared)> m_Factor{std::string("factor")};
		TCRule<NAst::CParameter(CDeclared)> m_Paramater{std::string("paramater")};
		TCRule<std::string()> m_QuotedText;
		TCRule<NAst::CSections(CDeclared, char const *)> m_Expression{std::string("expression")};
		TCRule<std::string(char const *)> m_BranchText;

		qi::symbols<char, NAst::EBinOp> m_Operators;
		qi::real_parser<double, qi::strict_real_policies<double>> m_Real;
		qi::int_parser<std::int32_t, 10, 1, -1> m_Integer;
		qi::uint_parser<std::uint32_t, 10, 1, -1> m_Index;

		CRules()
		{
			using qi::_1;
			using qi::_pass;
			using qi::_r1;
			using qi::_r2;
			using qi::_val;
			using qi::char_;
			using qi::lit;

			m_Operators.add("<", NAst::EBinOp_Less)("<=", NAst::EBinOp_LessEqual)(">", NAst::EBinOp_Greater)(
				">=", NAst::EBinOp_GreaterEqual)("=", NAst::EBinOp_Equal)("!=", NAst::EBinOp_NotEqual);

			m_FormatString = m_SectionList(_r1)[_val = _1] > qi::eoi;

			m_SectionList = *(m_Insertion(_r1)[phx::push_back(_val, _1)] | m_Section[phx::push_back(_val, _1)]
				| m_Command(_r1)[phx::push_back(_val, _1)]);

			m_Section = +((lit("[[") >> qi::attr('[')) | (char_ - '{' - '['));

			m_Insertion = lit('{') > m_Index[_pass = phx::bind(&fg_TakeInsertionIndex, _val, _1, _r1)]
				> qi::as_string[*(char_ - '}')][phx::bind(&NAst::CInsertion::m_Specification, _val) = _1] > lit('}');

			// A command is committed after its "[", so it either leaves through its "]" or the whole parse fails:
			// the depth count needs no undo on failure (f_Parse restarts it).
			m_Command = lit('[') > qi::eps[_pass = phx::bind(&fg_EnterCommand)]
				> (m_FunctionCall(_r1)[_val = _1] | m_IfStatement(_r1)[_val = _1]) > lit(']') > qi::eps[phx::bind(&fg_LeaveCommand)];

			m_FunctionCall = m_Identifier[phx::push_back(phx::bind(&NAst::CFuncCall::m_Name, _val), _1)]
				>> *(lit("::") >> m_Identifier[phx::push_back(phx::bind(&NAst::CFuncCall::m_Name, _val), _1)])
				>> -(lit('(') >> m_ArgumentList(_r1)[phx::bind(&NAst::CFuncCall::m_Arguments, _val) = _1] > lit(')'));

			m_Identifier = char_('A', 'Z') >> *(char_('a', 'z') | char_('A', 'Z') | char_('0', '9'));

			m_ArgumentList = (m_Paramater(_r1)[phx::push_back(_val, _1)]
				| m_Real[phx::push_back(_val, phx::bind(&fg_MakeLiteral<double>, _1))]
				| m_Integer[phx::push_back(_val, phx::bind(&fg_MakeLiteral<std::int32_t>, _1))]
				| m_QuotedText[phx::push_back(_val, phx::bind(&fg_MakeLiteral<std::string>, _1))]) % lit(',');

			m_IfStatement = m_Condition(_r1)[phx::bind(&NAst::CIfElse::m_Condition, _val) = _1]
				> (lit(',') >> m_Expression(_r1, phx::val(mc_BranchStopCharacters))[phx::bind(&NAst::CIfElse::m_Then, _val) = _1])
				> -(lit(',') >> m_Expression(_r1, phx::val(mc_BranchStopCharacters))[phx::bind(&NAst::CIfElse::m_Else, _val) = _1]);

			m_Condition = qi::omit[*char_(" \t")] >> m_Factor(_r1)[phx::bind(&NAst::CBinOp::m_Left, _val) = _1]
				> (qi::omit[*char_(" \t")] >> m_Operators[phx::bind(&NAst::CBinOp::m_Operator, _val) = _1] >> qi::omit[*char_(" \t")])
				> (m_Factor(_r1)[phx::bind(&NAst::CBinOp::m_Right, _val) = _1] >> qi::omit[*char_(" \t")]);

			m_Factor = m_Paramater(_r1)[_val = _1] | m_Real[_val = _1] | m_Integer[_val = _1] | m_QuotedText[_val = _1];

			m_Paramater = lit('$') > m_Index[_pass = phx::bind(&fg_TakeParameter, _val, _1, _r1)];

			m_QuotedText = lit('\'') >> *(char_ - '\'') >> lit('\'');

			m_Expression = *(m_Insertion(_r1)[phx::push_back(_val, _1)] | m_BranchText(_r2)[phx::push_back(_val, _1)]
				| m_Command(_r1)[phx::push_back(_val, _1)]);

			m_BranchText %= (lit('\'') >> *(char_ - '\'') >> lit('\'')) | (lit('"') >> *(char_ - '"') >> lit('"'))
				| +((lit("[[") >> qi::attr('['))
					| (char_ - '{' - '[')[_pass = phx::bind(&fg_IsNotStopCharacter, _1, _r1)]);

			qi::on_error<qi::rethrow>(m_Insertion, THandler<&fg_OnParameterIndexError, true>());
			qi::on_error<qi::rethrow>(m_Paramater, THandler<&fg_OnParameterIndexError, true>());
			qi::on_error<qi::rethrow>(m_FunctionCall, THandler<&fg_OnFunctionCallError, false>());
			qi::on_error<qi::rethrow>(m_IfStatement, THandler<&fg_OnIfStatementError, false>());
			qi::on_error<qi::rethrow>(m_Condition, THandler<&fg_OnConditionError, false>());
			qi::on_error<qi::rethrow>(m_Command, THandler<&fg_OnCommandError, false>());
		}
	};

	CFormatStringGrammar::CFormatStringGrammar() : mp_pRules(std::make_unique<CRules>())
	{
	}

	CFormatStringGrammar::~CFormatStringGrammar() = default;

	CFormatStringGrammar const &CFormatStringGrammar::fs_Get()
	{
		// A function-local static: the one construction is serialised by the run time.
		static CFormatStringGrammar s_Grammar;
		return s_Grammar;
	}

	NAst::CSections CFormatStringGrammar::f_Parse(char const *_pBegin, char const *_pEnd, NAst::CParameters const &_Declared) const
	{
		NAst::CSections Sections;
		CIterator Position = _pBegin;
		t_CommandDepth = 0;
		bool bMatched = qi::parse(Position, _pEnd, mp_pRules->m_FormatString(phx::cref(_Declared)), Sections);
		if (!bMatched || Position != _pEnd)
		{
			// The start rule cannot mismatch (every byte starts an insertion, a command or a text); should it ever,
			// the caller still gets a failure rather than a partial list.
			throw CFailure(Position, _pEnd, fg_MakeMessageInfo("Not a valid command"));
		}
		return Sections;
	}
}
