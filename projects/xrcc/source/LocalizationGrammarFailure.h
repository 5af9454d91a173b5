#pragma once
// Failures of the localized-string grammar and of the checks the string compiler makes after a parse. A failure is
// the grammar library's expectation failure over byte positions; a description tagged "oops" carries a finished
// message, every other tag is a raw description of the grammar's own parsers that never reaches a user.
#include "projects/xrcc/source/LocalizationAst.h"

#include <boost/spirit/home/qi/detail/expectation_failure.hpp>
#include <boost/spirit/home/support/info.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace NLocalization
{
	using CFailure = boost::spirit::qi::expectation_failure<char const *>;

	// Tag of a description that holds a finished message.
	inline constexpr char const *mc_FinishedMessageTag = "oops";

	// A description holding the finished message _Message (bytes kept as they are).
	boost::spirit::info fg_MakeMessageInfo(std::string const &_Message);

	// Handlers of the grammar's rules. Each returns when the failure already carries a message (an inner rule made
	// it); otherwise it throws a new failure at _Position whose description is this rule's message.
	void fg_OnParameterIndexError(boost::spirit::info const &_What, char const *_Position, char const *_End,
		NAst::CParameters const &_Declared);
	void fg_OnFunctionCallError(boost::spirit::info const &_What, char const *_Position, char const *_End,
		NAst::CParameters const &_Declared);
	void fg_OnIfStatementError(boost::spirit::info const &_What, char const *_Position, char const *_End,
		NAst::CParameters const &_Declared);
	void fg_OnConditionError(boost::spirit::info const &_What, char const *_Position, char const *_End,
		NAst::CParameters const &_Declared);
	void fg_OnCommandError(boost::spirit::info const &_What, char const *_Position, char const *_End,
		NAst::CParameters const &_Declared);

	// The parameter-index message for _nDeclared declared parameters.
	std::string fg_ParameterIndexMessage(std::size_t _nDeclared);

	// The text of a failure: every finished message in the description, then ". Got: '", the bytes from first to
	// last, "'" when last lies after first. Never fails on null or equal positions.
	std::string fg_GetFailureMessage(CFailure const &_Failure);

	// Raisers of the string compiler's own checks; each throws a CFailure.
	// "Parameter N unused"; _pFirst.._pLast is shown after ". Got: '" (the string's key).
	[[noreturn]] void fg_ThrowParameterUnused(std::uint64_t _iParameter, char const *_pFirst, char const *_pLast);
	// "Function A::B not defined".
	[[noreturn]] void fg_ThrowFunctionNotDefined(std::vector<std::string> const &_Name);
	// "Identifier '...' cannot be used in a function call because it is not private."
	[[noreturn]] void fg_ThrowIdentifierNotPrivate(char const *_pIdentifier);
}
