#pragma once
// The "xpr(...)" item of numeric fields: an arithmetic and logical expression over the value being formatted ("$")
// and the other arguments of the call ("$n"), evaluated in the value's own type. Faults never raise: a bracketed
// message goes into the output in front of the field and the value becomes 0.
//
// Precedence: unary ! ~ - + bind tightest; then * / % < > == <= >= || && | & ^ (equal, left to right); then + -.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/FormatFloatCompare.h"
#include "dravinkel/string/source/FormatNumberParse.h"
#include "dravinkel/string/source/FormatSpec.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace NDvk::NStr
{
	template <typename t_CFormat>
	class TICStrFormatType;

	/// What a numeric formatter hands to the evaluator for one "xpr" item.
	template <typename t_CValue, typename t_CFormat>
	struct TCFormatExpressionContext
	{
		t_CValue *m_pValue; // the formatter's working copy: read by "$", replaced by the result
		TICStrFormatType<t_CFormat> const *m_pAdapter; // the argument's adapter; passed on only
		typename t_CFormat::CTarget *m_pOutput; // receives messages
		mint *m_pPosition; // running write position of the messages
		void *m_pSpec; // item settings being filled; not used by the evaluator
		t_CFormat *m_pFormat; // the call's argument list, read by "$n"
	};

	/// State of one parenthesis level.
	template <typename t_CValue>
	struct TCExpressionAccumulator
	{
		t_CValue m_Sum = t_CValue(0);
		t_CValue m_Term = t_CValue(0);
		std::int32_t m_SumOperator = 0;
		std::int32_t m_TermOperator = 0;
		std::int64_t m_bTerm = 0;
	};

	/// Operator codes (1 to 4 are unassigned).
	enum EExpressionOperator : std::int32_t
	{
		EExpressionOperator_Multiply = 5
		, EExpressionOperator_Divide = 6
		, EExpressionOperator_Remainder = 7
		, EExpressionOperator_Less = 8
		, EExpressionOperator_Greater = 9
		, EExpressionOperator_Equal = 10
		, EExpressionOperator_LessEqual = 11
		, EExpressionOperator_GreaterEqual = 12
		, EExpressionOperator_Or = 13
		, EExpressionOperator_And = 14
		, EExpressionOperator_BitOr = 15
		, EExpressionOperator_BitAnd = 16
		, EExpressionOperator_BitXor = 17
		, EExpressionOperator_Add = 18
		, EExpressionOperator_Subtract = 19
	};

	/// Nesting levels (parentheses and unary operators) one expression may open; deeper text is reported.
	constexpr int gc_FormatExpressionMaxDepth = 200;

	template <typename t_CValue, typename t_CFormat>
	class TCFormatExpression
	{
	public:
		using CContext = TCFormatExpressionContext<t_CValue, t_CFormat>;
		using CChar = typename t_CFormat::CChar;
		using CAccumulator = TCExpressionAccumulator<t_CValue>;

		/// Entry for an "xpr" item; _pText points after the letters "XPR". Writes the value through the context.
		static void fs_EvaluateXpr(TICStrFormatType<t_CFormat> const *_pAdapter, CContext &_Context, CChar const *_pText)
		{
			CChar const *pCursor = fsp_SkipBlanks(_pText);
			if (*pCursor != '(')
			{
				*_Context.m_pValue = t_CValue(0);
				fsp_Message(_Context, "| xpr must be within () |");
				return;
			}
			++pCursor;
			std::int32_t bError = 0;
			t_CValue Result = fsp_EvaluateExpression(_pAdapter, _Context, pCursor, bError, false, 0);
			*_Context.m_pValue = bError ? t_CValue(0) : Result;
			if (bError)
				return;
			pCursor = fsp_SkipBlanks(pCursor);
			if (*pCursor == '}' || *pCursor == ',')
				return;
			*_Context.m_pValue = t_CValue(0);
			fsp_Message(_Context, "| Missing ( or extra characters |");
		}

		/// Folds one operand into the level; false when the operation has no value (integer division by zero,
		/// the most negative value divided by -1), with _pMessage set.
		static bool fs_ApplyOperator(CAccumulator &io_Accumulator, t_CValue _Operand, char const *&o_pMessage)
		{
			t_CValue &Target = io_Accumulator.m_bTerm ? io_Accumulator.m_Term : io_Accumulator.m_Sum;
			std::int32_t &Operator = io_Accumulator.m_bTerm ? io_Accumulator.m_TermOperator : io_Accumulator.m_SumOperator;
			if (Operator == 0)
				Target = _Operand;
			else if (!fsp_Binary(Operator, Target, _Operand, o_pMessage))
				return false;
			Operator = 0;
			return true;
		}

	private:
		static constexpr bool mc_bDouble = std::is_floating_point_v<t_CValue>;
		using CUnsigned = std::conditional_t<mc_bDouble, std::uint64_t, std::make_unsigned_t<std::conditional_t<mc_bDouble, int, t_CValue>>>;
		// At least unsigned int: 8- and 16-bit operands would otherwise be promoted to int, whose overflow is undefined.
		using CWrap = decltype(CUnsigned(0) + 0u);

		static bool fsp_IsBlank(CChar _Char)
		{
			return fg_IsNumberBlank(_Char);
		}

		static CChar const *fsp_SkipBlanks(CChar const *_pCursor)
		{
			while (fsp_IsBlank(*_pCursor))
				++_pCursor;
			return _pCursor;
		}

		static void fsp_Message(CContext &_Context, char const *_pMessage)
		{
			_Context.m_pOutput->f_AppendAscii(*_Context.m_pPosition, _pMessage);
		}

		static t_CValue fsp_Error(CContext &_Context, std::int32_t &o_bError, char const *_pMessage)
		{
			o_bError = 1;
			fsp_Message(_Context, _pMessage);
			return t_CValue(0);
		}

		static t_CValue fsp_Bool(bool _bValue)
		{
			return _bValue ? t_CValue(1) : t_CValue(0);
		}

		static bool fsp_Binary(std::int32_t _Operator, t_CValue &io_Left, t_CValue _Right, char const *&o_pMessage)
		{
			t_CValue Left = io_Left;
			if constexpr (mc_bDouble)
			{
				switch (_Operator)
				{
				case EExpressionOperator_Multiply: io_Left = Left * _Right; break;
				case EExpressionOperator_Divide: io_Left = Left / _Right; break;
				case EExpressionOperator_Remainder: io_Left = std::fmod(Left, _Right); break;
				case EExpressionOperator_Less: io_Left = fsp_Bool(fg_FloatLess(Left, _Right)); break;
				case EExpressionOperator_Greater: io_Left = fsp_Bool(Left > _Right); break;
				case EExpressionOperator_Equal: io_Left = fsp_Bool(fg_FloatEqual(Left, _Right)); break;
				case EExpressionOperator_LessEqual: io_Left = fsp_Bool(!(_Right < Left)); break;
				case EExpressionOperator_GreaterEqual: io_Left = fsp_Bool(!(_Right > Left)); break;
				case EExpressionOperator_Or: io_Left = fsp_Bool(Left != 0.0 || _Right != 0.0); break;
				case EExpressionOperator_And: io_Left = fsp_Bool(Left != 0.0 && _Right != 0.0); break;
				case EExpressionOperator_BitOr:
				case EExpressionOperator_BitAnd:
				case EExpressionOperator_BitXor: break; // no bits to combine: the left operand stays
				case EExpressionOperator_Add: io_Left = Left + _Right; break;
				case EExpressionOperator_Subtract: io_Left = Left - _Right; break;
				default: break;
				}
			}
			else
			{
				// Wrap-around arithmetic is done on the unsigned form of the type.
				CWrap const ULeft = CUnsigned(Left);
				CWrap const URight = CUnsigned(_Right);
				switch (_Operator)
				{
				case EExpressionOperator_Multiply: io_Left = t_CValue(CUnsigned(ULeft * URight)); break;
				case EExpressionOperator_Divide:
				case EExpressionOperator_Remainder:
					if (_Right == 0)
					{
						o_pMessage = "| Division by zero |";
						return false;
					}
					if constexpr (std::is_signed_v<t_CValue>)
					{
						if (_Right == t_CValue(-1))
						{
							// The most negative value has no positive counterpart: its quotient overflows.
							if (Left == std::numeric_limits<t_CValue>::min() && _Operator == EExpressionOperator_Divide)
							{
								o_pMessage = "| Division overflow |";
								return false;
							}
							io_Left = _Operator == EExpressionOperator_Divide ? t_CValue(CUnsigned(CWrap(0) - ULeft)) : t_CValue(0);
							break;
						}
					}
					io_Left = _Operator == EExpressionOperator_Divide ? t_CValue(Left / _Right) : t_CValue(Left % _Right);
					break;
				case EExpressionOperator_Less: io_Left = fsp_Bool(Left < _Right); break;
				case EExpressionOperator_Greater: io_Left = fsp_Bool(Left > _Right); break;
				case EExpressionOperator_Equal: io_Left = fsp_Bool(Left == _Right); break;
				case EExpressionOperator_LessEqual: io_Left = fsp_Bool(Left <= _Right); break;
				case EExpressionOperator_GreaterEqual: io_Left = fsp_Bool(Left >= _Right); break;
				case EExpressionOperator_Or: io_Left = fsp_Bool(Left != 0 || _Right != 0); break;
				case EExpressionOperator_And: io_Left = fsp_Bool(Left != 0 && _Right != 0); break;
				case EExpressionOperator_BitOr: io_Left = t_CValue(ULeft | URight); break;
				case EExpressionOperator_BitAnd: io_Left = t_CValue(ULeft & URight); break;
				case EExpressionOperator_BitXor: io_Left = t_CValue(ULeft ^ URight); break;
				case EExpressionOperator_Add: io_Left = t_CValue(CUnsigned(ULeft + URight)); break;
				case EExpressionOperator_Subtract: io_Left = t_CValue(CUnsigned(ULeft - URight)); break;
				default: break;
				}
			}
			return true;
		}

		static t_CValue fsp_Unary(CChar _Operator, t_CValue _Value)
		{
			if constexpr (mc_bDouble)
			{
				switch (_Operator)
				{
				case '!': return fsp_Bool(_Value == 0.0);
				case '-': return -_Value;
				default: return _Value; // "~" and "+"
				}
			}
			else
			{
				switch (_Operator)
				{
				case '!': return fsp_Bool(_Value == 0);
				case '~': return t_CValue(CUnsigned(~CWrap(CUnsigned(_Value))));
				case '-': return t_CValue(CUnsigned(CWrap(0) - CWrap(CUnsigned(_Value))));
				default: return _Value;
				}
			}
		}

		static t_CValue fsp_ReadNumber(CChar const *&io_pCursor)
		{
			constexpr char const *pStops = "()+-*/%$<>=^~";
			if constexpr (mc_bDouble)
			{
				double Value;
				fg_StrToDouble(io_pCursor, Value, 0.0, pStops, false);
				return Value;
			}
			else
				return NFormatImpl::fg_ParseIntegerImp<t_CValue>(io_pCursor, t_CValue(0), pStops, false);
		}

		static t_CValue fsp_ReadArgument(CContext &_Context, CChar const *&io_pCursor, std::int32_t &o_bError)
		{
			umint Index = 0;
			while (*io_pCursor >= '0' && *io_pCursor <= '9')
				Index = Index * 10u + umint(*io_pCursor++ - '0');
			// Compared unsigned: a wrapped index is simply out of range.
			auto *pArgument = _Context.m_pFormat->f_GetArgument(Index);
			if (!pArgument)
				return fsp_Error(_Context, o_bError, "| Argument out of range |");
			if constexpr (mc_bDouble)
				return pArgument->f_GetDouble();
			else
				return t_CValue(CUnsigned(pArgument->f_GetInt()));
		}

		static t_CValue fsp_EvaluateExpression
			(
				TICStrFormatType<t_CFormat> const *_pAdapter
				, CContext &_Context
				, CChar const *&io_pCursor
				, std::int32_t &o_bError
				, bool _bUnary
				, int _Depth
			)
		{
			if (_Depth >= gc_FormatExpressionMaxDepth)
				return fsp_Error(_Context, o_bError, "| Expression nested too deeply |");

			CAccumulator Accumulator;
			bool bHaveOperand = false;
			bool bEmpty = true;
			bool bClosed = false;
			bool bOperandRead = false;
			CChar const *pCursor = io_pCursor;

			for (;;)
			{
				pCursor = fsp_SkipBlanks(pCursor);
				CChar Char = *pCursor;
				if (Char == 0)
					break;
				if (Char != ')')
					bEmpty = false;

				bool bOperand = false;
				t_CValue Operand = t_CValue(0);
				switch (Char)
				{
				case '(':
				case '!':
				case '~':
				case '$':
				case '0':
				case '1':
				case '2':
				case '3':
				case '4':
				case '5':
				case '6':
				case '7':
				case '8':
				case '9':
					if (bHaveOperand)
						return fsp_Error(_Context, o_bError, "| Value without operator |");
					bOperand = true;
					break;
				case '+':
				case '-':
					bOperand = !bHaveOperand;
					break;
				default:
					break;
				}

				if (bOperand)
				{
					if (Char == '(')
					{
						++pCursor;
						Operand = fsp_EvaluateExpression(_pAdapter, _Context, pCursor, o_bError, false, _Depth + 1);
						if (o_bError)
							return t_CValue(0);
					}
					else if (Char == '!' || Char == '~' || Char == '+' || Char == '-')
					{
						++pCursor;
						Operand = fsp_EvaluateExpression(_pAdapter, _Context, pCursor, o_bError, true, _Depth + 1);
						if (o_bError)
							return t_CValue(0);
						Operand = fsp_Unary(Char, Operand);
					}
					else if (Char == '$')
					{
						++pCursor;
						if (*pCursor >= '0' && *pCursor <= '9')
						{
							Operand = fsp_ReadArgument(_Context, pCursor, o_bError);
							if (o_bError)
								return t_CValue(0);
						}
						else
							Operand = *_Context.m_pValue;
					}
					else
						Operand = fsp_ReadNumber(pCursor);

					char const *pMessage = nullptr;
					if (!fs_ApplyOperator(Accumulator, Operand, pMessage))
						return fsp_Error(_Context, o_bError, pMessage);
					bHaveOperand = true;
					bOperandRead = true;
					if (_bUnary)
						break;
					continue;
				}

				if (Char == ')')
				{
					++pCursor;
					bClosed = true;
					break;
				}

				if (Char == '+' || Char == '-')
				{
					// Low precedence: the pending sum operation takes the finished term first.
					++pCursor;
					if (Accumulator.m_SumOperator)
					{
						Accumulator.m_bTerm = 0;
						char const *pMessage = nullptr;
						if (!fs_ApplyOperator(Accumulator, Accumulator.m_Term, pMessage))
							return fsp_Error(_Context, o_bError, pMessage);
					}
					Accumulator.m_SumOperator = Char == '+' ? EExpressionOperator_Add : EExpressionOperator_Subtract;
					Accumulator.m_bTerm = 1;
					bHaveOperand = false;
					continue;
				}

				std::int32_t Operator = 0;
				int nLength = 1;
				CChar Next = pCursor[1];
				switch (Char)
				{
				case '*': Operator = EExpressionOperator_Multiply; break;
				case '/': Operator = EExpressionOperator_Divide; break;
				case '%': Operator = EExpressionOperator_Remainder; break;
				case '^': Operator = EExpressionOperator_BitXor; break;
				case '<':
					Operator = Next == '=' ? (nLength = 2, EExpressionOperator_LessEqual) : EExpressionOperator_Less;
					break;
				case '>':
					Operator = Next == '=' ? (nLength = 2, EExpressionOperator_GreaterEqual) : EExpressionOperator_Greater;
					break;
				case '|':
					Operator = Next == '|' ? (nLength = 2, EExpressionOperator_Or) : EExpressionOperator_BitOr;
					break;
				case '&':
					Operator = Next == '&' ? (nLength = 2, EExpressionOperator_And) : EExpressionOperator_BitAnd;
					break;
				case '=':
					if (Next == '=')
						Operator = EExpressionOperator_Equal, nLength = 2;
					break;
				default:
					break;
				}
				if (!Operator)
				{
					o_bError = 1;
					fsp_Message(_Context, "| Unrecognized operator ");
					_Context.m_pOutput->f_AppendUnit(*_Context.m_pPosition, Char);
					fsp_Message(_Context, " |");
					return t_CValue(0);
				}
				if (!bHaveOperand)
					return fsp_Error(_Context, o_bError, "| Binary operator without first argument |");
				pCursor += nLength;
				if (Accumulator.m_bTerm)
					Accumulator.m_TermOperator = Operator;
				else
					Accumulator.m_SumOperator = Operator;
				bHaveOperand = false;
			}

			if (_bUnary && !bOperandRead)
				return fsp_Error(_Context, o_bError, "| Unmatched unary operator |");
			if (bEmpty)
				return fsp_Error(_Context, o_bError, "| Empty expression |");
			if (!bHaveOperand)
				return fsp_Error(_Context, o_bError, "| Binary operator without second argument |");
			if (!_bUnary && !bClosed)
				return fsp_Error(_Context, o_bError, "| No end parenthesis |");
			if (Accumulator.m_bTerm && Accumulator.m_SumOperator)
			{
				Accumulator.m_bTerm = 0;
				char const *pMessage = nullptr;
				if (!fs_ApplyOperator(Accumulator, Accumulator.m_Term, pMessage))
					return fsp_Error(_Context, o_bError, pMessage);
			}
			io_pCursor = pCursor;
			return Accumulator.m_Sum;
		}
	};

	namespace NFormatImpl
	{
		/// The "xpr" code of every numeric kind: when _Code is one (letters X and P, then an R in either case), its
		/// expression replaces io_Value, messages go in at io_Position, and the result is true.
		template <typename t_CValue, typename t_CFormat>
		bool fg_ApplyXprCode
			(
				TICStrFormatType<t_CFormat> const *_pAdapter
				, TCSpecCode<typename t_CFormat::CChar> const &_Code
				, t_CValue &io_Value
				, typename t_CFormat::CTarget &o_Output
				, mint &io_Position
				, void *_pSpec
				, t_CFormat &_Format
			)
		{
			if (_Code.m_Letter1 != 'X' || _Code.m_Letter2 != 'P' || fg_FoldCodeLetter(*_Code.m_pArgument) != 'R')
				return false;
			TCFormatExpressionContext<t_CValue, t_CFormat> Context{&io_Value, _pAdapter, &o_Output, &io_Position, _pSpec, &_Format};
			TCFormatExpression<t_CValue, t_CFormat>::fs_EvaluateXpr(_pAdapter, Context, _Code.m_pArgument + 1);
			return true;
		}
	}
}
