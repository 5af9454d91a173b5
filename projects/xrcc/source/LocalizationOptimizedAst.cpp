/*
 * Builds the compiled-string tree and evaluates it. Factories set a value's or section's kind
 * along with its payload, and a section owns its condition or nested list through a unique
 * pointer. fs_EvaluateString returns a lone text section as it stands; otherwise it clears the
 * result, and fs_Evaluate appends text sections, recurses into nested lists, and chooses a
 * condition's Then or Else list from fs_Compare. fs_Compare resolves both operands, which are
 * constants or format arguments read through the CResolved visitor. Two texts compare as text, a
 * single text becomes the other operand's number kind, and numbers compare in a shared type.
 */
#include "projects/xrcc/source/LocalizationOptimizedAst.h"

#include "dravinkel/string/source/FormatNumberParse.h"

#include <utility>

namespace NLocalization
{
	using CStr = COptimizedAst::CStr;

	// Each factory sets only its kind's fields; the other fields keep their defaults.
	COptimizedAst::CValue COptimizedAst::CValue::fs_Double(double _Value)
	{
		CValue Value;
		Value.m_Kind = EValueKind_Double;
		Value.m_Double = _Value;
		return Value;
	}

	COptimizedAst::CValue COptimizedAst::CValue::fs_Int64(std::int64_t _Value)
	{
		CValue Value;
		Value.m_Kind = EValueKind_Int64;
		Value.m_Int64 = _Value;
		return Value;
	}

	COptimizedAst::CValue COptimizedAst::CValue::fs_Text(CStr const &_Text)
	{
		CValue Value;
		Value.m_Kind = EValueKind_Text;
		Value.m_Text = _Text;
		return Value;
	}

	COptimizedAst::CValue COptimizedAst::CValue::fs_Parameter(std::uint32_t _Index, std::uint32_t _DeclaredType)
	{
		CValue Value;
		Value.m_Kind = EValueKind_Parameter;
		Value.m_ParameterIndex = _Index;
		Value.m_DeclaredType = _DeclaredType;
		return Value;
	}

	COptimizedAst::CSection::CSection() = default;
	COptimizedAst::CSection::CSection(CSection &&_Other) noexcept = default;
	COptimizedAst::CSection &COptimizedAst::CSection::operator=(CSection &&_Other) noexcept = default;
	COptimizedAst::CSection::~CSection() = default;

	COptimizedAst::CSection COptimizedAst::CSection::fs_Text(CStr const &_Text)
	{
		CSection Section;
		Section.m_Kind = ESectionKind_Text;
		Section.m_Text = _Text;
		return Section;
	}

	// The condition is moved into a heap object the section owns, so the section stays movable and
	// small.
	COptimizedAst::CSection COptimizedAst::CSection::fs_Condition(CCondition &&_Condition)
	{
		CSection Section;
		Section.m_Kind = ESectionKind_Condition;
		Section.m_pCondition = NDvk::NPtr::fg_MakeUnique<CCondition>(std::move(_Condition));
		return Section;
	}

	COptimizedAst::CSection COptimizedAst::CSection::fs_Nested(CSections &&_Sections)
	{
		CSection Section;
		Section.m_Kind = ESectionKind_Nested;
		Section.m_pNested = NDvk::NPtr::fg_MakeUnique<CSections>(std::move(_Sections));
		return Section;
	}

	namespace
	{
		// The kind of an operand's value once resolved, in the order the argument visitor reports kinds.
		enum EKind
		{
			EKind_None,
			EKind_Text,
			EKind_Double,
			EKind_Float,
			EKind_Int64,
			EKind_Int32,
			EKind_UInt64,
			EKind_UInt32
		};

		// Holds one operand's value; only the field matching m_Kind is meaningful. UInt32 is kept
		// in m_UInt64 and Int32 in m_Int64 (sign-extended), so f_Bits widens both alike. m_Float
		// is set only by fg_ConvertText.
		struct CResolved final : NDvk::NStr::CFormatValueVisitor
		{
			EKind m_Kind = EKind_None;
			CStr m_Text;
			double m_Double = 0.0;
			float m_Float = 0.0f;
			std::int64_t m_Int64 = 0;
			std::uint64_t m_UInt64 = 0;

			// A valueless argument counts as the int32 0.
			void f_VisitReserved0() override { fp_SetInt32(0); }
			void f_VisitText(char const *_pText) override
			{
				m_Kind = EKind_Text;
				m_Text = CStr(_pText);
			}
			void f_VisitDouble(double _Value) override
			{
				m_Kind = EKind_Double;
				m_Double = _Value;
			}
			// Leaves m_Kind as it was, so a fresh CResolved stays None and fg_Resolve reports
			// failure.
			void f_VisitReserved3() override {}
			void f_VisitInt64(std::int64_t _Value) override
			{
				m_Kind = EKind_Int64;
				m_Int64 = _Value;
			}
			void f_VisitInt32(std::int32_t _Value) override { fp_SetInt32(_Value); }
			void f_VisitUInt64(std::uint64_t _Value) override
			{
				m_Kind = EKind_UInt64;
				m_UInt64 = _Value;
			}
			void f_VisitUInt32(std::uint32_t _Value) override
			{
				m_Kind = EKind_UInt32;
				m_UInt64 = _Value;
			}

			void fp_SetInt32(std::int32_t _Value)
			{
				m_Kind = EKind_Int32;
				m_Int64 = _Value;
			}

			bool f_IsFloating() const { return m_Kind == EKind_Double || m_Kind == EKind_Float; }
			bool f_Is64() const { return m_Kind == EKind_Int64 || m_Kind == EKind_UInt64; }
			bool f_IsUnsigned() const { return m_Kind == EKind_UInt64 || m_Kind == EKind_UInt32; }

			double f_AsDouble() const
			{
				switch (m_Kind)
				{
				case EKind_Double: return m_Double;
				case EKind_Float: return m_Float;
				case EKind_UInt64:
				case EKind_UInt32: return double(m_UInt64);
				default: return double(m_Int64);
				}
			}
			// Has no Double case: fg_CompareNumbers calls this only when neither operand is
			// Double, so the default covers the integer kinds.
			float f_AsFloat() const
			{
				switch (m_Kind)
				{
				case EKind_Float: return m_Float;
				case EKind_UInt64:
				case EKind_UInt32: return float(m_UInt64);
				default: return float(m_Int64);
				}
			}
			// The integer bits widened by the value's own signedness.
			std::uint64_t f_Bits() const { return f_IsUnsigned() ? m_UInt64 : std::uint64_t(m_Int64); }
		};

		// Returns false when the argument index has no argument or the visit set no kind;
		// fs_Compare then answers false, which selects the Else list.
		bool fg_Resolve(COptimizedAst::CValue const &_Value, COptimizedAst::CFormat const &_Arguments, CResolved &o_Resolved)
		{
			switch (_Value.m_Kind)
			{
			case COptimizedAst::EValueKind_Double: o_Resolved.f_VisitDouble(_Value.m_Double); return true;
			case COptimizedAst::EValueKind_Int64: o_Resolved.f_VisitInt64(_Value.m_Int64); return true;
			case COptimizedAst::EValueKind_Text:
				o_Resolved.m_Kind = EKind_Text;
				o_Resolved.m_Text = _Value.m_Text;
				return true;
			case COptimizedAst::EValueKind_Parameter:
			{
				auto const *pArgument = _Arguments.f_GetArgument(_Value.m_ParameterIndex);
				if (!pArgument)
					return false;
				pArgument->f_Visit(o_Resolved);
				return o_Resolved.m_Kind != EKind_None;
			}
			}
			// Reached only for a value kind outside the four handled above.
			return false;
		}

		// A text meeting a number takes the number's family: parsed leniently, 0 when no number starts it.
		void fg_ConvertText(CResolved &io_Text, CResolved const &_Number)
		{
			// The target kind follows the number: Double or Float text stays in that family, Int64
			// or UInt64 text becomes Int64, and Int32 or UInt32 text becomes Int32.
			char const *pCursor = io_Text.m_Text.f_GetStr();
			switch (_Number.m_Kind)
			{
			case EKind_Double:
			{
				double Value;
				NDvk::NStr::fg_StrToDouble(pCursor, Value, 0.0, nullptr, true);
				io_Text.f_VisitDouble(Value);
				break;
			}
			case EKind_Float:
			{
				float Value;
				NDvk::NStr::fg_StrToFloat(pCursor, Value, 0.0f, nullptr, true);
				io_Text.m_Kind = EKind_Float;
				io_Text.m_Float = Value;
				break;
			}
			case EKind_Int64:
			case EKind_UInt64: io_Text.f_VisitInt64(NDvk::NStr::fg_ParseInteger<std::int64_t>(pCursor, 0, nullptr, true)); break;
			default: io_Text.fp_SetInt32(NDvk::NStr::fg_StrToInt(pCursor, 0, nullptr, true)); break;
			}
		}

		// An operator outside the six gives false, though fs_Compare already rejects those.
		template <typename t_CValue>
		bool fg_CompareOrdered(std::uint32_t _Operator, t_CValue _A, t_CValue _B)
		{
			switch (_Operator)
			{
			case COptimizedAst::EOperator_Less: return _A < _B;
			case COptimizedAst::EOperator_LessEqual: return _A <= _B;
			case COptimizedAst::EOperator_Greater: return _A > _B;
			case COptimizedAst::EOperator_GreaterEqual: return _A >= _B;
			case COptimizedAst::EOperator_Equal: return _A == _B;
			case COptimizedAst::EOperator_NotEqual: return _A != _B;
			}
			return false;
		}

		// Floating comparison: a NaN makes <, >, = false and <=, >=, != true.
		template <typename t_CValue>
		bool fg_CompareFloating(std::uint32_t _Operator, t_CValue _A, t_CValue _B)
		{
			switch (_Operator)
			{
			case COptimizedAst::EOperator_Less: return _A < _B;
			case COptimizedAst::EOperator_LessEqual: return !(_A > _B);
			case COptimizedAst::EOperator_Greater: return _A > _B;
			case COptimizedAst::EOperator_GreaterEqual: return !(_A < _B);
			case COptimizedAst::EOperator_Equal: return _A == _B;
			case COptimizedAst::EOperator_NotEqual: return !(_A == _B);
			}
			return false;
		}

		// Examples: Int32 -1 against UInt32 1 compares as uint32, so -1 < 1 is false. Int32 -1
		// against UInt64 1 compares unsigned 64-bit, also false. Int64 -1 against UInt32 1
		// compares signed, so it is true. A Float against an Int32 compares as float; any Double
		// makes both operands double.
		bool fg_CompareNumbers(std::uint32_t _Operator, CResolved const &_A, CResolved const &_B)
		{
			if (_A.f_IsFloating() || _B.f_IsFloating())
			{
				if (_A.m_Kind == EKind_Double || _B.m_Kind == EKind_Double)
					return fg_CompareFloating(_Operator, _A.f_AsDouble(), _B.f_AsDouble());
				return fg_CompareFloating(_Operator, _A.f_AsFloat(), _B.f_AsFloat());
			}
			if (_A.f_Is64() || _B.f_Is64())
			{
				// The wider type decides the signedness; between two 64-bit types either unsigned one does.
				bool bUnsigned = _A.f_Is64() && _B.f_Is64() ? (_A.f_IsUnsigned() || _B.f_IsUnsigned())
														   : (_A.f_Is64() ? _A.f_IsUnsigned() : _B.f_IsUnsigned());
				// f_Bits already holds each value widened by its own signedness, so only the
				// comparison type changes.
				if (bUnsigned)
					return fg_CompareOrdered(_Operator, _A.f_Bits(), _B.f_Bits());
				return fg_CompareOrdered(_Operator, std::int64_t(_A.f_Bits()), std::int64_t(_B.f_Bits()));
			}
			if (_A.f_IsUnsigned() || _B.f_IsUnsigned())
				return fg_CompareOrdered(_Operator, std::uint32_t(_A.f_Bits()), std::uint32_t(_B.f_Bits()));
			return fg_CompareOrdered(_Operator, std::int32_t(_A.f_Bits()), std::int32_t(_B.f_Bits()));
		}
	}

	bool COptimizedAst::fs_Compare(std::uint32_t _Operator, CValue const &_ValueA, CValue const &_ValueB, CFormat const &_Arguments)
	{
		// Relies on EOperator_NotEqual being the highest operator value; any larger value gives
		// false.
		if (_Operator > EOperator_NotEqual)
			return false;
		CResolved A;
		CResolved B;
		// B's argument is asked first.
		if (!fg_Resolve(_ValueB, _Arguments, B) || !fg_Resolve(_ValueA, _Arguments, A))
			return false;
		bool bTextA = A.m_Kind == EKind_Text;
		bool bTextB = B.m_Kind == EKind_Text;
		if (bTextA && bTextB)
		{
			// Texts are ordered by CStr's three-way comparison; equality uses its ==.
			auto Order = A.m_Text <=> B.m_Text;
			switch (_Operator)
			{
			case EOperator_Less: return Order < 0;
			case EOperator_LessEqual: return Order <= 0;
			case EOperator_Greater: return Order > 0;
			case EOperator_GreaterEqual: return Order >= 0;
			case EOperator_Equal: return A.m_Text == B.m_Text;
			default: return !(A.m_Text == B.m_Text);
			}
		}
		// Example: A is the text "x" and B is the Int32 5. A is parsed as an Int32 (0, since no
		// number starts it), and then 0 is compared with 5.
		if (bTextA)
			fg_ConvertText(A, B);
		else if (bTextB)
			fg_ConvertText(B, A);
		return fg_CompareNumbers(_Operator, A, B);
	}

	// Appends to o_Text and never clears it; a false condition with an empty Else list adds
	// nothing.
	void COptimizedAst::fs_Evaluate(CSections const &_Sections, CStr &o_Text, CFormat const &_Arguments)
	{
		for (auto const &Section : _Sections)
		{
			switch (Section.m_Kind)
			{
			case ESectionKind_Text: o_Text += Section.m_Text; break;
			case ESectionKind_Condition:
			{
				CCondition const &Condition = *Section.m_pCondition;
				if (fs_Compare(Condition.m_Operator, Condition.m_ValueA, Condition.m_ValueB, _Arguments))
					fs_Evaluate(Condition.m_Then, o_Text, _Arguments);
				else
					fs_Evaluate(Condition.m_Else, o_Text, _Arguments);
				break;
			}
			case ESectionKind_Nested: fs_Evaluate(*Section.m_pNested, o_Text, _Arguments); break;
			}
		}
	}

	CStr const &COptimizedAst::fs_EvaluateString(CSections const &_Sections, CStr &o_Result, CFormat const &_Arguments)
	{
		// The returned reference then points into the stored section and lives as long as the
		// sections do.
		if (_Sections.f_GetLen() == 1 && _Sections[0].m_Kind == ESectionKind_Text)
			return _Sections[0].m_Text;
		o_Result.f_Clear();
		fs_Evaluate(_Sections, o_Result, _Arguments);
		return o_Result;
	}
}
