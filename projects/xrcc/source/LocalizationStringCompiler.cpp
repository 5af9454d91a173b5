/*
 * Compiles the strings of a localization format into COptimizedAst sections keyed by key hash. For
 * each non-private key, f_CompileString turns the declared keywords into parameters and records
 * the key's namespace path. It then parses the text, requires the used parameter indices to cover
 * every declaration, and folds the tree. Folding turns constant insertions into text, replaces
 * decidable conditions by their chosen branch, inlines calls to private strings parsed with the
 * call's arguments, and merges adjacent texts and insertions into single format texts. A CFailure
 * becomes an error entry for that key instead of stopping the run. mp_Namespace and mp_CallDepth
 * are per-string state that expansion reads.
 */
#include "projects/xrcc/source/LocalizationStringCompiler.h"

#include "dravinkel/string/source/Format.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace NLocalization
{
	using NDvk::NStr::CStr;

	namespace
	{
		std::string fg_Std(CStr const &_Text)
		{
			return std::string(_Text.f_GetStr(), std::size_t(_Text.f_GetLen()));
		}

		bool fg_IsAsciiAlnum(char _Character)
		{
			return (_Character >= 'a' && _Character <= 'z') || (_Character >= 'A' && _Character <= 'Z') || (_Character >= '0' && _Character <= '9');
		}

		// True when the parameter's value holds a declared type rather than a constant.
		bool fg_IsDeclaredType(NAst::CParameter const &_Parameter)
		{
			return _Parameter.m_Value.which() == 0;
		}

		// Every parameter index the tree uses, literals excluded.
		void fg_CollectUsed(NAst::CSections const &_Sections, std::vector<std::uint32_t> &o_Used)
		{
			auto fOperand = [&](NAst::COperand const &_Operand)
			{
				// Only parameter operands count, and literal-index parameters are constants, not
				// argument references.
				if (_Operand.which() == 0)
				{
					auto const &Parameter = boost::get<NAst::CParameter>(_Operand);
					if (Parameter.m_Index != NAst::mc_LiteralIndex)
						o_Used.push_back(Parameter.m_Index);
				}
			};
			for (auto const &Section : _Sections)
			{
				switch (Section.which())
				{
				// Insertions are always counted, even if their index lies beyond the declarations.
				case NAst::ESection_Insertion: o_Used.push_back(boost::get<NAst::CInsertion>(Section).m_Index); break;
				case NAst::ESection_IfElse:
				{
					auto const &IfElse = boost::get<NAst::CIfElse>(Section);
					fOperand(IfElse.m_Condition.m_Left);
					fOperand(IfElse.m_Condition.m_Right);
					fg_CollectUsed(IfElse.m_Then, o_Used);
					fg_CollectUsed(IfElse.m_Else, o_Used);
					break;
				}
				case NAst::ESection_FuncCall:
					for (auto const &Argument : boost::get<NAst::CFuncCall>(Section).m_Arguments)
					{
						if (Argument.m_Index != NAst::mc_LiteralIndex)
							o_Used.push_back(Argument.m_Index);
					}
					break;
				case NAst::ESection_Nested: fg_CollectUsed(boost::get<NAst::CNested>(Section).m_Sections, o_Used); break;
				}
			}
		}

		// The length of the run 0, 1, 2, ... that the used indices cover.
		std::uint32_t fg_UsedCount(std::vector<std::uint32_t> _Used)
		{
			// Duplicates are passed over because they fall below Count. For example, used
			// {2,0,0,3} sorts to 0,0,2,3 and stops at 2, giving 1.
			std::sort(_Used.begin(), _Used.end());
			std::uint32_t Count = 0;
			for (std::uint32_t Index : _Used)
			{
				if (Index == Count)
					++Count;
				else if (Index > Count)
					break;
			}
			return Count;
		}

		// The insertion's constant written with the insertion's item codes.
		std::string fg_FormatConstant(NAst::CParameterValue const &_Value, std::string const &_Specification)
		{
			// Formatting the constant through "{0<spec>}" applies the insertion's own item codes;
			// value alternative 1 is int32, 2 is double, and anything else is text.
			std::string FormatText = "{0" + _Specification + "}";
			COptimizedAst::CFormat Format(FormatText.c_str());
			std::int32_t Int32 = 0;
			double Double = 0.0;
			CStr Text;
			switch (_Value.which())
			{
			case 1:
				Int32 = boost::get<std::int32_t>(_Value);
				Format << Int32;
				break;
			case 2:
				Double = boost::get<double>(_Value);
				Format << Double;
				break;
			default:
				Text.f_SetStr(boost::get<std::string>(_Value).data(), mint(boost::get<std::string>(_Value).size()));
				Format << Text;
				break;
			}
			return fg_Std(Format.f_GetStr());
		}

		// Appends folded sections to o_New: texts and insertions join the last text section, nested lists are walked
		// in place, conditions and calls stand alone.
		void fg_Merge(NAst::CSections &o_New, std::ptrdiff_t &io_iLastText, NAst::CSections &&_Old)
		{
			// io_iLastText is the index in o_New of the text section being extended, or -1 when
			// the last section is not text. Because nested lists are walked in place, text on both
			// sides of a nested list ends up in one section.
			auto fAppendText = [&](std::string &&_Text)
			{
				if (io_iLastText >= 0)
					boost::get<std::string>(o_New[std::size_t(io_iLastText)]) += _Text;
				else
				{
					o_New.push_back(std::move(_Text));
					io_iLastText = std::ptrdiff_t(o_New.size() - 1);
				}
			};
			for (auto &Section : _Old)
			{
				switch (Section.which())
				{
				case NAst::ESection_Text: fAppendText(std::move(boost::get<std::string>(Section))); break;
				case NAst::ESection_Insertion:
				{
					auto const &Insertion = boost::get<NAst::CInsertion>(Section);
					// The insertion becomes a "{index spec}" item that the later format call
					// fills, so Text "a", insertion 1, Text "b" yield the single text "a{1}b".
					fAppendText("{" + std::to_string(Insertion.m_Index) + Insertion.m_Specification + "}");
					break;
				}
				case NAst::ESection_Nested: fg_Merge(o_New, io_iLastText, std::move(boost::get<NAst::CNested>(Section).m_Sections)); break;
				// Conditions and calls stay as they are and end the current text run, so text
				// after them opens a new section.
				default:
					o_New.push_back(std::move(Section));
					io_iLastText = -1;
					break;
				}
			}
		}

		// An operand as the fold sees it: unresolved (a declared parameter) or a constant.
		struct CFoldOperand
		{
			int m_Kind = 0; // 0 unresolved, 1 int32, 2 double, 3 text
			std::uint32_t m_Index = NAst::mc_LiteralIndex;
			std::int32_t m_Int32 = 0;
			double m_Double = 0.0;
			std::string m_Text;

			// Operand alternative 1 is double and 2 is int32, the reverse of a parameter value's
			// order. A parameter holding a constant resolves to that constant; a typed one stays
			// kind 0 with its index.
			explicit CFoldOperand(NAst::COperand const &_Operand)
			{
				switch (_Operand.which())
				{
				case 0:
				{
					auto const &Parameter = boost::get<NAst::CParameter>(_Operand);
					m_Index = Parameter.m_Index;
					switch (Parameter.m_Value.which())
					{
					case 1: fp_SetInt32(boost::get<std::int32_t>(Parameter.m_Value)); break;
					case 2: fp_SetDouble(boost::get<double>(Parameter.m_Value)); break;
					case 3: fp_SetText(boost::get<std::string>(Parameter.m_Value)); break;
					}
					break;
				}
				case 1: fp_SetDouble(boost::get<double>(_Operand)); break;
				case 2: fp_SetInt32(boost::get<std::int32_t>(_Operand)); break;
				case 3: fp_SetText(boost::get<std::string>(_Operand)); break;
				}
			}
			void fp_SetInt32(std::int32_t _Value)
			{
				m_Kind = 1;
				m_Int32 = _Value;
			}
			void fp_SetDouble(double _Value)
			{
				m_Kind = 2;
				m_Double = _Value;
			}
			void fp_SetText(std::string const &_Value)
			{
				m_Kind = 3;
				m_Text = _Value;
			}
			bool f_IsNumber() const { return m_Kind == 1 || m_Kind == 2; }
			double f_AsDouble() const { return m_Kind == 1 ? double(m_Int32) : m_Double; }
		};

		template <typename t_CValue>
		bool fg_FoldCompare(std::uint32_t _Operator, t_CValue _A, t_CValue _B)
		{
			switch (_Operator)
			{
			case NAst::EBinOp_Less: return _A < _B;
			case NAst::EBinOp_LessEqual: return _A <= _B;
			case NAst::EBinOp_Greater: return _A > _B;
			case NAst::EBinOp_GreaterEqual: return _A >= _B;
			case NAst::EBinOp_Equal: return _A == _B;
			// An unknown operator code compares as false.
			case NAst::EBinOp_NotEqual: return !(_A == _B);
			}
			return false;
		}

		// The constant of a resolved operand, as an operand of its own.
		NAst::COperand fg_ConstantOperand(CFoldOperand const &_Operand)
		{
			switch (_Operand.m_Kind)
			{
			case 1: return NAst::COperand(_Operand.m_Int32);
			case 2: return NAst::COperand(_Operand.m_Double);
			default: return NAst::COperand(_Operand.m_Text);
			}
		}
	}

	NAst::EParameterType fg_GetParameterType(char const *_pKeyword)
	{
		if (std::strcmp(_pKeyword, "integer") == 0)
			return NAst::EParameterType_Integer;
		if (std::strcmp(_pKeyword, "text") == 0)
			return NAst::EParameterType_Text;
		if (std::strcmp(_pKeyword, "decimal") == 0)
			return NAst::EParameterType_Decimal;
		if (std::strcmp(_pKeyword, "number") == 0)
			return NAst::EParameterType_Number;
		// Any unknown keyword gives EParameterType_Other rather than an error.
		return NAst::EParameterType_Other;
	}

	CStringCompileContext::CStringCompileContext(
		NTranslate::CLocalizationFormat const &_Format, NDvk::NContainer::TCVector<NTranslate::CLocalizationParseError> &o_Errors)
		: mp_Format(_Format), mp_Errors(o_Errors), mp_Grammar(CFormatStringGrammar::fs_Get())
	{
	}

	void CStringCompileContext::f_CompileString(CStr const &_Key, CStr const &_Text)
	{
		try
		{
			NAst::CParameters Declarations;
			auto Keywords = mp_Format.f_GetParameters(_Key);
			// The i-th declared keyword becomes parameter i, with the type named by that keyword.
			for (mint i = 0; i < Keywords.f_GetLen(); ++i)
				Declarations.push_back(NAst::CParameter{fg_GetParameterType(Keywords[i].f_GetStr()), std::uint32_t(i)});

			// The namespace path: runs of letters and digits between "/", up to the first other character, without
			// the string's own name.
			mp_Namespace.clear();
			char const *pKey = _Key.f_GetStr();
			std::string Run;
			// For "Menu/File/Open" the namespace is {"Menu","File"}. The last run is dropped
			// because the terminating NUL ends the loop; for "a/b.c/d" the '.' stops it at {"a"}.
			for (;; ++pKey)
			{
				if (fg_IsAsciiAlnum(*pKey))
					Run += *pKey;
				else if (*pKey == '/')
				{
					mp_Namespace.push_back(Run);
					Run.clear();
				}
				else
					break;
			}

			char const *pText = _Text.f_GetStr();
			NAst::CSections Sections = mp_Grammar.f_Parse(pText, pText + _Text.f_GetLen(), Declarations);

			std::vector<std::uint32_t> Used;
			fg_CollectUsed(Sections, Used);
			std::uint32_t UsedCount = fg_UsedCount(std::move(Used));
			// With 3 parameters declared but only 0 and 2 used, the count is 1 and the string
			// fails.
			if (UsedCount < Declarations.size())
				fg_ThrowParameterUnused(UsedCount, _Key.f_GetStr(), _Key.f_GetStr() + _Key.f_GetLen());

			// Reset here because a failure during an expansion skips that expansion's decrement.
			mp_CallDepth = 0;
			f_Fold(Sections, Declarations);
			m_Results.emplace(NTranslate::fg_GetKeyHash(_Key), std::move(Sections));
		}
		catch (CFailure const &_Failure)
		{
			NTranslate::CLocalizationParseError Error;
			std::string Message = fg_GetFailureMessage(_Failure);
			Error.m_Message.f_SetStr(Message.data(), mint(Message.size()));
			Error.m_Key = _Key;
			Error.m_File = mp_Format.f_GetSourceFile(_Key);
			Error.m_Line = mp_Format.f_GetLine(_Key) & 0x3FFFFFFF;
			mp_Errors.f_Insert(std::move(Error));
		}
	}

	// Each section is first rewritten in place, then the list is merged, so text produced from
	// constants, branches and calls joins its neighbours.
	void CStringCompileContext::f_Fold(NAst::CSections &io_Sections, NAst::CParameters const &_Declarations)
	{
		for (auto &Section : io_Sections)
		{
			switch (Section.which())
			{
			case NAst::ESection_Insertion:
			{
				auto &Insertion = boost::get<NAst::CInsertion>(Section);
				// An insertion beyond the declarations is left as is.
				if (Insertion.m_Index >= _Declarations.size())
					break;
				NAst::CParameter const &Declaration = _Declarations[Insertion.m_Index];
				// A typed parameter takes the index stored in its declaration. Inside a function
				// these are the caller's declarations, so the insertion points at the outer
				// argument.
				if (fg_IsDeclaredType(Declaration))
					Insertion.m_Index = Declaration.m_Index;
				else
					Section = fg_FormatConstant(Declaration.m_Value, Insertion.m_Specification);
				break;
			}
			case NAst::ESection_IfElse:
			{
				NAst::CSection Replacement;
				bool bReplaced = false;
				fp_FoldCondition(boost::get<NAst::CIfElse>(Section), Replacement, bReplaced, _Declarations);
				if (bReplaced)
					Section = std::move(Replacement);
				break;
			}
			// The call becomes a nested list holding the callee's already folded sections, which
			// the merge then flattens.
			case NAst::ESection_FuncCall:
			{
				NAst::CNested Nested;
				Nested.m_Sections = fp_Expand(boost::get<NAst::CFuncCall>(Section), _Declarations);
				Section = std::move(Nested);
				break;
			}
			case NAst::ESection_Nested: f_Fold(boost::get<NAst::CNested>(Section).m_Sections, _Declarations); break;
			}
		}
		NAst::CSections Merged;
		std::ptrdiff_t iLastText = -1;
		fg_Merge(Merged, iLastText, std::move(io_Sections));
		io_Sections = std::move(Merged);
	}

	void CStringCompileContext::fp_FoldCondition(
		NAst::CIfElse &io_IfElse, NAst::CSection &o_Replacement, bool &o_bReplaced, NAst::CParameters const &_Declarations)
	{
		NAst::CBinOp &Condition = io_IfElse.m_Condition;
		CFoldOperand A(Condition.m_Left);
		CFoldOperand B(Condition.m_Right);
		std::uint32_t Operator = Condition.m_Operator;
		int Outcome = -1; // -1 keep, 0 false, 1 true
		// Two different parameters, or a parameter compared with a constant, cannot be decided
		// here and the condition stays.
		if (A.m_Kind == 0 && B.m_Kind == 0)
		{
			// A parameter compared with itself: folded by the operator, as a value equals itself.
			if (A.m_Index == B.m_Index && A.m_Index != NAst::mc_LiteralIndex && A.m_Index < _Declarations.size())
				Outcome = (Operator == NAst::EBinOp_Equal || Operator == NAst::EBinOp_LessEqual || Operator == NAst::EBinOp_GreaterEqual) ? 1 : 0;
		}
		else if (A.m_Kind != 0 && B.m_Kind != 0)
		{
			// Two int32s compare as integers and mixed numbers as doubles, so 2 < 2.5 is true.
			// Texts support only = and !=, and a number against text is false for every operator,
			// != included.
			if (A.m_Kind == 1 && B.m_Kind == 1)
				Outcome = fg_FoldCompare(Operator, A.m_Int32, B.m_Int32);
			else if (A.f_IsNumber() && B.f_IsNumber())
				Outcome = fg_FoldCompare(Operator, A.f_AsDouble(), B.f_AsDouble());
			else if (A.m_Kind == 3 && B.m_Kind == 3)
				Outcome = Operator == NAst::EBinOp_Equal ? A.m_Text == B.m_Text : Operator == NAst::EBinOp_NotEqual ? A.m_Text != B.m_Text : 0;
			else
				Outcome = 0;
		}

		if (Outcome >= 0)
		{
			NAst::CNested Nested;
			// The chosen branch has not been visited yet, so it is folded before it replaces the
			// condition.
			Nested.m_Sections = std::move(Outcome ? io_IfElse.m_Then : io_IfElse.m_Else);
			f_Fold(Nested.m_Sections, _Declarations);
			o_Replacement = std::move(Nested);
			o_bReplaced = true;
			return;
		}

		// Kept: parameters take the caller's numbering; a constant passed into a function becomes a value operand.
		auto fRenumber = [&](NAst::COperand &io_Operand, CFoldOperand const &_Resolved)
		{
			if (io_Operand.which() != 0)
				return;
			if (_Resolved.m_Kind != 0)
			{
				io_Operand = fg_ConstantOperand(_Resolved);
				return;
			}
			auto &Parameter = boost::get<NAst::CParameter>(io_Operand);
			if (Parameter.m_Index < _Declarations.size())
				Parameter.m_Index = _Declarations[Parameter.m_Index].m_Index;
		};
		fRenumber(Condition.m_Left, A);
		fRenumber(Condition.m_Right, B);
		f_Fold(io_IfElse.m_Then, _Declarations);
		f_Fold(io_IfElse.m_Else, _Declarations);
	}

	NAst::CSections CStringCompileContext::fp_Expand(NAst::CFuncCall const &_Call, NAst::CParameters const &_Declarations)
	{
		auto fJoin = [](std::vector<std::string> const &_Parts, std::size_t _Count, char const *_pSeparator)
		{
			std::string Result;
			for (std::size_t i = 0; i < _Count; ++i)
			{
				if (i)
					Result += _pSeparator;
				Result += _Parts[i];
			}
			return Result;
		};
		std::string Name = fJoin(_Call.m_Name, _Call.m_Name.size(), "/");
		CStr Key;
		if (mp_Namespace.empty())
			Key.f_SetStr(Name.data(), mint(Name.size()));
		else
		{
			// The longest namespace prefix is tried first, down to one component. With
			// {"Menu","File"}, a call to "Save" tries "Menu/File/Save" and then "Menu/Save",
			// whether or not that key exists; the bare name is never tried.
			for (std::size_t nComponents = mp_Namespace.size(); nComponents >= 1; --nComponents)
			{
				std::string Candidate = fJoin(mp_Namespace, nComponents, "/") + "/" + Name;
				Key.f_SetStr(Candidate.data(), mint(Candidate.size()));
				if (nComponents == 1 || mp_Format.f_HasKey(Key))
					break;
			}
		}
		if (!mp_Format.f_HasKey(Key))
			fg_ThrowFunctionNotDefined(_Call.m_Name);
		// Only private strings can be called.
		if (!mp_Format.f_IsPrivate(Key))
			fg_ThrowIdentifierNotPrivate(Key.f_GetStr());
		// The limit stops any call chain deeper than mc_MaxFunctionCallDepth, direct or indirect,
		// although the message speaks of a call to itself.
		if (mp_CallDepth >= mc_MaxFunctionCallDepth)
			throw CFailure(nullptr, nullptr, fg_MakeMessageInfo("Function " + fJoin(_Call.m_Name, _Call.m_Name.size(), "::") + " calls itself"));

		NAst::CParameters Arguments;
		for (auto const &Argument : _Call.m_Arguments)
		{
			// An argument naming an in-range caller parameter takes that parameter's declaration,
			// a constant or a typed reference to the outer index. Other arguments pass unchanged.
			if (fg_IsDeclaredType(Argument) && Argument.m_Index < _Declarations.size())
				Arguments.push_back(_Declarations[Argument.m_Index]);
			else
				Arguments.push_back(Argument);
		}

		CStr Text = mp_Format.f_GetText(Key);
		char const *pText = Text.f_GetStr();
		NAst::CSections Sections;
		try
		{
			Sections = mp_Grammar.f_Parse(pText, pText + Text.f_GetLen(), Arguments);
		}
		catch (CFailure const &_Failure)
		{
			// The positions point into the callee's text, which ends here: hand on the finished message alone.
			throw CFailure(nullptr, nullptr, fg_MakeMessageInfo(fg_GetFailureMessage(_Failure)));
		}
		// The depth rises only around the callee's fold; a throw from the fold leaves it raised
		// until the next string resets it.
		++mp_CallDepth;
		f_Fold(Sections, Arguments);
		--mp_CallDepth;
		return Sections;
	}

	void CGenerateOptimizedAstVisitorSection::operator()(NAst::CSection const &_Section) const
	{
		// Operand alternative 0 is a parameter whose value must hold its declared type. 1 is
		// double, 2 is int32 (widened to Int64), and anything else is text.
		auto fValue = [](NAst::COperand const &_Operand) -> COptimizedAst::CValue
		{
			switch (_Operand.which())
			{
			case 0:
			{
				auto const &Parameter = boost::get<NAst::CParameter>(_Operand);
				return COptimizedAst::CValue::fs_Parameter(Parameter.m_Index, std::uint32_t(boost::get<NAst::EParameterType>(Parameter.m_Value)));
			}
			case 1: return COptimizedAst::CValue::fs_Double(boost::get<double>(_Operand));
			case 2: return COptimizedAst::CValue::fs_Int64(boost::get<std::int32_t>(_Operand));
			default:
			{
				auto const &Text = boost::get<std::string>(_Operand);
				CStr Value;
				Value.f_SetStr(Text.data(), mint(Text.size()));
				return COptimizedAst::CValue::fs_Text(Value);
			}
			}
		};
		switch (_Section.which())
		{
		case NAst::ESection_Text:
		{
			auto const &Text = boost::get<std::string>(_Section);
			CStr Value;
			Value.f_SetStr(Text.data(), mint(Text.size()));
			mp_Output.f_Insert(COptimizedAst::CSection::fs_Text(Value));
			break;
		}
		case NAst::ESection_IfElse:
		{
			auto const &IfElse = boost::get<NAst::CIfElse>(_Section);
			COptimizedAst::CCondition Condition;
			std::uint32_t Operator = IfElse.m_Condition.m_Operator;
			// Codes 1 to 5 pass through unchanged and anything else becomes 0.
			Condition.m_Operator = Operator >= 1 && Operator <= 5 ? Operator : 0;
			Condition.m_ValueA = fValue(IfElse.m_Condition.m_Left);
			Condition.m_ValueB = fValue(IfElse.m_Condition.m_Right);
			Condition.m_Then = fs_Convert(IfElse.m_Then);
			Condition.m_Else = fs_Convert(IfElse.m_Else);
			mp_Output.f_Insert(COptimizedAst::CSection::fs_Condition(std::move(Condition)));
			break;
		}
		case NAst::ESection_Nested:
			mp_Output.f_Insert(COptimizedAst::CSection::fs_Nested(fs_Convert(boost::get<NAst::CNested>(_Section).m_Sections)));
			break;
		// After folding, insertions have become text and calls nested lists, so any other
		// alternative is rejected.
		default:
			DvkThrowFunction(NDvk::NException::CException, "NLocalization::CGenerateOptimizedAstVisitorSection::operator ()",
				"Invalid type in optimized AST.");
		}
	}

	COptimizedAst::CSections CGenerateOptimizedAstVisitorSection::fs_Convert(NAst::CSections const &_Sections)
	{
		COptimizedAst::CSections Output;
		CGenerateOptimizedAstVisitorSection Visitor(Output);
		for (auto const &Section : _Sections)
			Visitor(Section);
		return Output;
	}

	// Private keys are not compiled on their own; they are reached only through calls. Keys that
	// failed are missing from the result, and their errors are in io_Errors.
	NDvk::NContainer::TCMap<std::uint32_t, COptimizedAst::CSections> fg_CompileFormat(
		NTranslate::CLocalizationFormat const &_Format, NDvk::NContainer::TCVector<NTranslate::CLocalizationParseError> &io_Errors)
	{
		CStringCompileContext Context(_Format, io_Errors);
		auto Keys = _Format.f_GetKeys();
		for (auto const &Key : Keys)
		{
			if (_Format.f_IsPrivate(Key))
				continue;
			Context.f_CompileString(Key, _Format.f_GetText(Key));
		}
		NDvk::NContainer::TCMap<std::uint32_t, COptimizedAst::CSections> Result;
		// Conversion runs only after every key has been compiled.
		for (auto const &[Hash, Sections] : Context.m_Results)
			Result.f_Insert(Hash, CGenerateOptimizedAstVisitorSection::fs_Convert(Sections));
		return Result;
	}
}
