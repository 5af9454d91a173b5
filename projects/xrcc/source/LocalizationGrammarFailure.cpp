/*
 * Builds and reads the grammar's failure objects. fg_MakeMessageInfo wraps a message in a
 * description tagged mc_FinishedMessageTag. The rule handlers throw a new failure only when the
 * one they see lacks that tag, so the innermost rule's message survives the rethrows of outer
 * rules. fg_GetFailureMessage walks a description tree, gathers the finished texts and appends the
 * failing bytes. The fg_Throw functions raise the compiler's checks after a parse in the same
 * form.
 */
#include "projects/xrcc/source/LocalizationGrammarFailure.h"

#include "dravinkel/string/source/Format.h"

#include <list>
#include <utility>

namespace NLocalization
{
	namespace
	{
		[[noreturn]] void fg_ThrowMessage(char const *_pFirst, char const *_pLast, std::string const &_Message)
		{
			throw CFailure(_pFirst, _pLast, fg_MakeMessageInfo(_Message));
		}

		// Returning for an already finished failure lets the outer rule's on_error rethrow the
		// inner message unchanged.
		void fg_HandleFixed(boost::spirit::info const &_What, char const *_Position, char const *_End, char const *_pMessage)
		{
			if (_What.tag == mc_FinishedMessageTag)
				return;
			fg_ThrowMessage(_Position, _End, _pMessage);
		}

		// Writes the finished messages of a description and of everything nested in it, in order.
		struct CMessageCollector : boost::static_visitor<>
		{
			std::string &m_Output;
			bool m_bFinished;

			CMessageCollector(std::string &o_Output, bool _bFinished) : m_Output(o_Output), m_bFinished(_bFinished) {}

			void operator()(boost::spirit::info::nil_ const &) const {}
			// Only text held directly by a description with the finished tag is appended. Texts
			// under other tags are raw grammar descriptions and are skipped.
			void operator()(std::string const &_Value) const
			{
				if (m_bFinished)
					m_Output += _Value;
			}
			void operator()(boost::spirit::info const &_Nested) const { fs_Collect(_Nested, m_Output); }
			void operator()(std::pair<boost::spirit::info, boost::spirit::info> const &_Pair) const
			{
				fs_Collect(_Pair.first, m_Output);
				fs_Collect(_Pair.second, m_Output);
			}
			void operator()(std::list<boost::spirit::info> const &_List) const
			{
				for (auto const &Item : _List)
					fs_Collect(Item, m_Output);
			}

			// Each nested description gets a collector built from its own tag. A finished text is
			// therefore written only when its immediate description carries the tag, while
			// untagged descriptions are still searched for tagged ones inside them.
			static void fs_Collect(boost::spirit::info const &_What, std::string &o_Output)
			{
				CMessageCollector Collector(o_Output, _What.tag == mc_FinishedMessageTag);
				boost::apply_visitor(Collector, _What.value);
			}
		};
	}

	boost::spirit::info fg_MakeMessageInfo(std::string const &_Message)
	{
		// Set the value directly: the text constructors of the description re-encode every byte as a code point.
		boost::spirit::info Info(mc_FinishedMessageTag);
		Info.value = boost::spirit::utf8_string(_Message);
		return Info;
	}

	// Three declared parameters give "Expected a parameter index between [0] and [2]".
	std::string fg_ParameterIndexMessage(std::size_t _nDeclared)
	{
		if (_nDeclared == 0)
			return "No parameters declared for this string";
		if (_nDeclared == 1)
			return "Expected a parameter index to be [0]";
		return "Expected a parameter index between [0] and [" + std::to_string(_nDeclared - 1) + "]";
	}

	void fg_OnParameterIndexError(boost::spirit::info const &_What, char const *_Position, char const *_End,
		NAst::CParameters const &_Declared)
	{
		// A failure that already carries a message passes through unchanged.
		if (_What.tag == mc_FinishedMessageTag)
			return;
		fg_ThrowMessage(_Position, _End, fg_ParameterIndexMessage(_Declared.size()));
	}

	void fg_OnFunctionCallError(boost::spirit::info const &_What, char const *_Position, char const *_End, NAst::CParameters const &)
	{
		fg_HandleFixed(_What, _Position, _End, "Error in function call");
	}

	void fg_OnIfStatementError(boost::spirit::info const &_What, char const *_Position, char const *_End, NAst::CParameters const &)
	{
		fg_HandleFixed(_What, _Position, _End, "Error in if statement");
	}

	void fg_OnConditionError(boost::spirit::info const &_What, char const *_Position, char const *_End, NAst::CParameters const &)
	{
		fg_HandleFixed(_What, _Position, _End, "Invalid boolean expression");
	}

	void fg_OnCommandError(boost::spirit::info const &_What, char const *_Position, char const *_End, NAst::CParameters const &)
	{
		fg_HandleFixed(_What, _Position, _End, "Not a valid command");
	}

	std::string fg_GetFailureMessage(CFailure const &_Failure)
	{
		std::string Message;
		CMessageCollector::fs_Collect(_Failure.what_, Message);
		// Null positions, as thrown by fg_ThrowFunctionNotDefined, or an empty range give the
		// message alone without the "Got" part.
		if (_Failure.first && _Failure.last && _Failure.last > _Failure.first)
		{
			Message += ". Got: '";
			Message.append(_Failure.first, _Failure.last);
			Message += "'";
		}
		return Message;
	}

	void fg_ThrowParameterUnused(std::uint64_t _iParameter, char const *_pFirst, char const *_pLast)
	{
		fg_ThrowMessage(_pFirst, _pLast, "Parameter " + std::to_string(_iParameter) + " unused");
	}

	void fg_ThrowFunctionNotDefined(std::vector<std::string> const &_Name)
	{
		std::string Message = "Function ";
		// The name parts are joined with "::", so {"Ui", "Open"} gives "Function Ui::Open not
		// defined".
		for (std::size_t i = 0; i < _Name.size(); ++i)
		{
			if (i)
				Message += "::";
			Message += _Name[i];
		}
		Message += " not defined";
		// Null positions make fg_GetFailureMessage add no "Got" part.
		fg_ThrowMessage(nullptr, nullptr, Message);
	}

	void fg_ThrowIdentifierNotPrivate(char const *_pIdentifier)
	{
		auto Message =
			NDvk::NStr::fg_Format("Identifier '{}' cannot be used in a function call because it is not private.", _pIdentifier);
		// The formatted text is copied into a std::string by pointer and length.
		fg_ThrowMessage(nullptr, nullptr, std::string(Message.f_GetStr(), std::size_t(Message.f_GetLen())));
	}
}
