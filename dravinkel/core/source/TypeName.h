#pragma once
// Names of types and functions as texts, spelled the way the framework's diagnostics, exception records and
// stored texts spell them: class types carry "class " or "struct ", template arguments are separated by a comma
// without a blank, a blank separates two closing angle brackets, pointer types end in " *", 64-bit integers are
// "__int64". The texts are composed at compile time from a name trait per type, so every type that appears in such
// a text gives its name once:
//
//   template <> struct NDvk::TCTypeName<NDvk::NFoo::CBar> : NDvk::TCTypeNameDef<"class NDvk::NFoo::CBar"> {};
//   template <typename t_CType, int t_Size>
//   struct NDvk::TCTypeName<NDvk::NFoo::TCBaz<t_CType, t_Size>>
//     : NDvk::TCTemplateTypeName<"class NDvk::NFoo::TCBaz", t_CType, NDvk::TCTypeNameValue<t_Size>> {};
//
// (specialisations are declared at global scope or inside namespace NDvk).
#include "dravinkel/core/source/Config.h"

#include <type_traits>

namespace NDvk
{
	// A compile-time text of at most t_Capacity characters, always zero-terminated.
	template <umint t_Capacity>
	struct TCTypeNameText
	{
		char m_Text[t_Capacity + 1] = {};
		umint m_Len = 0;

		constexpr TCTypeNameText() = default;
		constexpr TCTypeNameText(const char (&_Text)[t_Capacity + 1])
		{
			for (umint i = 0; i < t_Capacity && _Text[i]; ++i)
				m_Text[m_Len++] = _Text[i];
		}

		constexpr void f_Append(const char *_pText, umint _Len)
		{
			for (umint i = 0; i < _Len && m_Len < t_Capacity; ++i)
				m_Text[m_Len++] = _pText[i];
			m_Text[m_Len] = 0;
		}
		constexpr void f_Append(const char *_pText)
		{
			while (*_pText && m_Len < t_Capacity)
				m_Text[m_Len++] = *_pText++;
			m_Text[m_Len] = 0;
		}
		template <umint t_Other>
		constexpr void f_Append(TCTypeNameText<t_Other> const &_Other)
		{
			f_Append(_Other.m_Text, _Other.m_Len);
		}
		constexpr char f_Last() const { return m_Len ? m_Text[m_Len - 1] : char(0); }
	};
	template <umint t_Size>
	TCTypeNameText(const char (&)[t_Size]) -> TCTypeNameText<t_Size - 1>;

	namespace NPrivate
	{
		template <typename t_CType>
		constexpr const char *fg_CompilerSignature()
		{
			return __PRETTY_FUNCTION__;
		}

		// The compiler's own spelling of a type, cut out of "... [with t_CType = <type>]".
		struct CCompilerTypeNameRange
		{
			const char *m_pStart;
			umint m_Len;
		};
		template <typename t_CType>
		constexpr CCompilerTypeNameRange fg_CompilerTypeNameRange()
		{
			const char *pSignature = fg_CompilerSignature<t_CType>();
			const char *pStart = pSignature;
			constexpr char c_Marker[] = "t_CType = ";
			for (const char *pChar = pSignature; *pChar; ++pChar)
			{
				umint iMatch = 0;
				while (c_Marker[iMatch] && pChar[iMatch] == c_Marker[iMatch])
					++iMatch;
				if (!c_Marker[iMatch])
				{
					pStart = pChar + iMatch;
					break;
				}
			}
			umint Len = 0;
			while (pStart[Len])
				++Len;
			if (Len && pStart[Len - 1] == ']')
				--Len;
			return {pStart, Len};
		}

		template <typename t_CType>
		constexpr auto fg_CompilerTypeName()
		{
			constexpr auto Range = fg_CompilerTypeNameRange<t_CType>();
			constexpr umint c_Prefix = std::is_class_v<t_CType> || std::is_union_v<t_CType> ? 6 : std::is_enum_v<t_CType> ? 5 : 0;
			TCTypeNameText<Range.m_Len + c_Prefix> Name;
			if constexpr (c_Prefix == 6)
				Name.f_Append(std::is_union_v<t_CType> ? "union " : "class ");
			else if constexpr (c_Prefix == 5)
				Name.f_Append("enum ");
			Name.f_Append(Range.m_pStart, Range.m_Len);
			return Name;
		}
	}

	// The name trait: specialisations give `static constexpr auto mc_Name` (a TCTypeNameText). A type without one
	// falls back to the compiler's spelling (with its kind in front), good enough for diagnostics of private types.
	template <typename t_CType>
	struct TCTypeName
	{
		static constexpr auto mc_Name = NPrivate::fg_CompilerTypeName<t_CType>();
	};

	// Base of a trait with a fixed name.
	template <TCTypeNameText t_Name>
	struct TCTypeNameDef
	{
		static constexpr auto mc_Name = t_Name;
	};

	// A value as a template argument (an integer or bool written in decimal).
	template <auto t_Value>
	struct TCTypeNameValue
	{
	};

	namespace NPrivate
	{
		template <typename... t_CTypes>
		constexpr umint fg_TypeNameCapacity()
		{
			return (umint(0) + ... + sizeof(TCTypeName<t_CTypes>::mc_Name.m_Text));
		}

		template <TCTypeNameText t_Template, typename... t_CArgs>
		constexpr auto fg_ComposeTemplateName()
		{
			TCTypeNameText<t_Template.m_Len + fg_TypeNameCapacity<t_CArgs...>() + 3> Result;
			Result.f_Append(t_Template);
			Result.f_Append("<", 1);
			bool bFirst = true;
			auto fAppendArg = [&](auto const &_Name)
			{
				if (!bFirst)
					Result.f_Append(",", 1);
				bFirst = false;
				Result.f_Append(_Name);
			};
			(fAppendArg(TCTypeName<t_CArgs>::mc_Name), ...);
			if (Result.f_Last() == '>')
				Result.f_Append(" ", 1);
			Result.f_Append(">", 1);
			return Result;
		}

		template <umint t_Capacity>
		constexpr auto fg_StripTypeKind(TCTypeNameText<t_Capacity> const &_Name)
		{
			TCTypeNameText<t_Capacity> Result;
			auto fStartsWith = [&](const char *_pPrefix, umint _Len)
			{
				if (_Name.m_Len < _Len)
					return false;
				for (umint i = 0; i < _Len; ++i)
				{
					if (_Name.m_Text[i] != _pPrefix[i])
						return false;
				}
				return true;
			};
			umint Skip = 0;
			if (fStartsWith("class ", 6))
				Skip = 6;
			else if (fStartsWith("struct ", 7))
				Skip = 7;
			else if (fStartsWith("union ", 6))
				Skip = 6;
			else if (fStartsWith("enum ", 5))
				Skip = 5;
			Result.f_Append(_Name.m_Text + Skip, _Name.m_Len - Skip);
			return Result;
		}

		// The argument between the first '<' of a function signature and the '>' that closes it; angle brackets
		// inside parentheses are not counted.
		template <umint t_Capacity>
		constexpr auto fg_ExtractTemplateArgument(TCTypeNameText<t_Capacity> const &_Signature)
		{
			TCTypeNameText<t_Capacity> Result;
			umint iStart = 0;
			while (iStart < _Signature.m_Len && _Signature.m_Text[iStart] != '<')
				++iStart;
			if (iStart == _Signature.m_Len)
				return Result;
			++iStart;
			mint AngleDepth = 0;
			mint ParenDepth = 0;
			umint iEnd = iStart;
			for (; iEnd < _Signature.m_Len; ++iEnd)
			{
				char Char = _Signature.m_Text[iEnd];
				if (Char == '(')
					++ParenDepth;
				else if (Char == ')')
					--ParenDepth;
				else if (ParenDepth == 0 && Char == '<')
					++AngleDepth;
				else if (ParenDepth == 0 && Char == '>')
				{
					if (AngleDepth == 0)
						break;
					--AngleDepth;
				}
			}
			Result.f_Append(_Signature.m_Text + iStart, iEnd - iStart);
			return Result;
		}

		template <std::int64_t t_Value>
		constexpr auto fg_DecimalText()
		{
			TCTypeNameText<21> Result;
			char Digits[21] = {};
			umint nDigits = 0;
			umint Magnitude = t_Value < 0 ? umint(0) - umint(t_Value) : umint(t_Value);
			do
			{
				Digits[nDigits++] = char('0' + Magnitude % 10);
				Magnitude /= 10;
			} while (Magnitude);
			if (t_Value < 0)
				Result.f_Append("-", 1);
			while (nDigits)
				Result.f_Append(&Digits[--nDigits], 1);
			return Result;
		}

		constexpr bool fg_IsIdentifierChar(char _Char)
		{
			return (_Char >= 'a' && _Char <= 'z') || (_Char >= 'A' && _Char <= 'Z') || (_Char >= '0' && _Char <= '9') || _Char == '_';
		}

		// The qualified name of a function from the compiler's pretty signature: return type, parameters,
		// qualifiers and the "[with ...]" clause are dropped; operators are written "operator ()". A signature of
		// another shape (a lambda's) is kept whole, less its "[with ...]" clause.
		template <umint t_Size>
		constexpr auto fg_QualifiedFunctionName(const char (&_pSignature)[t_Size])
		{
			TCTypeNameText<t_Size + 1> Result;
			umint Len = 0;
			while (Len < t_Size && _pSignature[Len])
				++Len;
			for (umint i = 0; i + 6 < Len; ++i)
			{
				if (_pSignature[i] == ' ' && _pSignature[i + 1] == '[' && _pSignature[i + 2] == 'w' && _pSignature[i + 3] == 'i'
					&& _pSignature[i + 4] == 't' && _pSignature[i + 5] == 'h' && _pSignature[i + 6] == ' ')
				{
					Len = i;
					break;
				}
			}
			umint iClose = Len;
			while (iClose > 0 && _pSignature[iClose - 1] != ')')
			{
				char Char = _pSignature[iClose - 1];
				if (!fg_IsIdentifierChar(Char) && Char != ' ' && Char != '&')
					break;
				--iClose;
			}
			if (iClose == 0 || _pSignature[iClose - 1] != ')')
			{
				Result.f_Append(_pSignature, Len);
				return Result;
			}
			// Match the parameter list's opening parenthesis.
			umint iOpen = iClose - 1;
			mint Depth = 0;
			for (;;)
			{
				char Char = _pSignature[iOpen];
				if (Char == ')')
					++Depth;
				else if (Char == '(' && --Depth == 0)
					break;
				if (iOpen == 0)
				{
					Result.f_Append(_pSignature, Len);
					return Result;
				}
				--iOpen;
			}
			// An operator as the last name component.
			umint iNameEnd = iOpen;
			umint iOperator = ~umint(0);
			for (umint i = 0; i + 8 <= iOpen; ++i)
			{
				bool bMatch = _pSignature[i] == 'o' && _pSignature[i + 1] == 'p' && _pSignature[i + 2] == 'e' && _pSignature[i + 3] == 'r'
					&& _pSignature[i + 4] == 'a' && _pSignature[i + 5] == 't' && _pSignature[i + 6] == 'o' && _pSignature[i + 7] == 'r';
				if (!bMatch || (i > 0 && fg_IsIdentifierChar(_pSignature[i - 1])) || (i + 8 < iOpen && fg_IsIdentifierChar(_pSignature[i + 8])))
					continue;
				bool bLast = true;
				for (umint j = i + 8; j + 1 < iOpen; ++j)
				{
					if (_pSignature[j] == ':' && _pSignature[j + 1] == ':')
						bLast = false;
				}
				if (bLast)
				{
					iOperator = i;
					break;
				}
			}
			if (iOperator != ~umint(0))
				iNameEnd = iOperator;
			// The name starts after the last blank outside angle brackets and parentheses.
			umint iStart = iNameEnd;
			mint AngleDepth = 0;
			mint ParenDepth = 0;
			while (iStart > 0)
			{
				char Char = _pSignature[iStart - 1];
				if (Char == '>')
					++AngleDepth;
				else if (Char == '<')
					--AngleDepth;
				else if (Char == ')')
					++ParenDepth;
				else if (Char == '(')
					--ParenDepth;
				else if (Char == ' ' && AngleDepth == 0 && ParenDepth == 0)
					break;
				--iStart;
			}
			Result.f_Append(_pSignature + iStart, iNameEnd - iStart);
			if (iOperator != ~umint(0))
			{
				Result.f_Append("operator ", 9);
				umint iSymbol = iOperator + 8;
				while (iSymbol < iOpen && _pSignature[iSymbol] == ' ')
					++iSymbol;
				Result.f_Append(_pSignature + iSymbol, iOpen - iSymbol);
			}
			return Result;
		}

		// The last component of a qualified class name as written ("NFile::CExceptionFile" gives "CExceptionFile");
		// points into the given text.
		constexpr char const *fg_UnqualifiedName(char const *_pName)
		{
			char const *pLast = _pName;
			mint AngleDepth = 0;
			for (char const *pChar = _pName; *pChar; ++pChar)
			{
				if (*pChar == '<')
					++AngleDepth;
				else if (*pChar == '>')
					--AngleDepth;
				else if (AngleDepth == 0 && pChar[0] == ':' && pChar[1] == ':')
					pLast = pChar + 2;
			}
			return pLast;
		}

		template <typename t_CType>
		inline constexpr auto gc_TypeNameSignature = []
		{
			constexpr auto Name = TCTypeName<t_CType>::mc_Name;
			TCTypeNameText<Name.m_Len + 64> Signature;
			Signature.f_Append("const char *__cdecl NDvk::fg_GetTypeName<");
			Signature.f_Append(Name);
			Signature.f_Append(">(void)");
			return Signature;
		}();

		template <typename t_CType>
		inline constexpr auto gc_TypeName = fg_ExtractTemplateArgument(gc_TypeNameSignature<t_CType>);

		template <typename t_CType, TCTypeNameText t_Member>
		inline constexpr auto gc_MemberFunctionName = []
		{
			constexpr auto Owner = fg_StripTypeKind(TCTypeName<t_CType>::mc_Name);
			TCTypeNameText<Owner.m_Len + t_Member.m_Len + 2> Result;
			Result.f_Append(Owner);
			Result.f_Append("::", 2);
			Result.f_Append(t_Member);
			return Result;
		}();
	}

	// Base of a trait for a template instance: "<template name><arg,arg>" composed from the arguments' names.
	template <TCTypeNameText t_Template, typename... t_CArgs>
	struct TCTemplateTypeName
	{
		static constexpr auto mc_Name = NPrivate::fg_ComposeTemplateName<t_Template, t_CArgs...>();
	};

	template <auto t_Value>
	struct TCTypeName<TCTypeNameValue<t_Value>>
	{
		static constexpr auto mc_Name = []
		{
			if constexpr (std::is_same_v<decltype(t_Value), bool>)
			{
				if constexpr (t_Value)
					return TCTypeNameText("true");
				else
					return TCTypeNameText("false");
			}
			else
				return NPrivate::fg_DecimalText<std::int64_t(t_Value)>();
		}();
	};

	// Built-in types.
	template <> struct TCTypeName<void> : TCTypeNameDef<"void"> {};
	template <> struct TCTypeName<bool> : TCTypeNameDef<"bool"> {};
	template <> struct TCTypeName<char> : TCTypeNameDef<"char"> {};
	template <> struct TCTypeName<signed char> : TCTypeNameDef<"signed char"> {};
	template <> struct TCTypeName<unsigned char> : TCTypeNameDef<"unsigned char"> {};
	template <> struct TCTypeName<wchar_t> : TCTypeNameDef<"wchar_t"> {};
	template <> struct TCTypeName<char8_t> : TCTypeNameDef<"char8_t"> {};
	template <> struct TCTypeName<char16_t> : TCTypeNameDef<"char16_t"> {};
	template <> struct TCTypeName<char32_t> : TCTypeNameDef<"char32_t"> {};
	template <> struct TCTypeName<short> : TCTypeNameDef<"short"> {};
	template <> struct TCTypeName<unsigned short> : TCTypeNameDef<"unsigned short"> {};
	template <> struct TCTypeName<int> : TCTypeNameDef<"int"> {};
	template <> struct TCTypeName<unsigned int> : TCTypeNameDef<"unsigned int"> {};
	template <> struct TCTypeName<long> : TCTypeNameDef<"long"> {};
	template <> struct TCTypeName<unsigned long> : TCTypeNameDef<"unsigned long"> {};
	template <> struct TCTypeName<long long> : TCTypeNameDef<"__int64"> {};
	template <> struct TCTypeName<unsigned long long> : TCTypeNameDef<"unsigned __int64"> {};
	template <> struct TCTypeName<float> : TCTypeNameDef<"float"> {};
	template <> struct TCTypeName<double> : TCTypeNameDef<"double"> {};
	template <> struct TCTypeName<long double> : TCTypeNameDef<"long double"> {};

	template <typename t_CType>
	struct TCTypeName<t_CType *>
	{
		static constexpr auto mc_Name = []
		{
			constexpr auto Inner = TCTypeName<t_CType>::mc_Name;
			TCTypeNameText<Inner.m_Len + 2> Result;
			Result.f_Append(Inner);
			Result.f_Append(Inner.f_Last() == '*' ? "*" : " *");
			return Result;
		}();
	};

	template <typename t_CType>
	struct TCTypeName<t_CType const>
	{
		static constexpr auto mc_Name = []
		{
			constexpr auto Inner = TCTypeName<t_CType>::mc_Name;
			TCTypeNameText<Inner.m_Len + 6> Result;
			if constexpr (Inner.m_Len && Inner.m_Text[Inner.m_Len - 1] == '*')
			{
				Result.f_Append(Inner);
				Result.f_Append("const");
			}
			else
			{
				Result.f_Append("const ");
				Result.f_Append(Inner);
			}
			return Result;
		}();
	};

	template <typename t_CType>
	struct TCTypeName<t_CType &>
	{
		static constexpr auto mc_Name = []
		{
			constexpr auto Inner = TCTypeName<t_CType>::mc_Name;
			TCTypeNameText<Inner.m_Len + 2> Result;
			Result.f_Append(Inner);
			Result.f_Append(" &");
			return Result;
		}();
	};

	// The name of t_CType ("class NDvk::NException::TCException<class NDvk::NException::CNormalExceptionTag>"): the
	// template argument of this function's signature. Always the same static text for one type.
	template <typename t_CType>
	const char *fg_GetTypeName()
	{
		return NPrivate::gc_TypeName<t_CType>.m_Text;
	}

	// The qualified name of a member function of t_CType, without "class " ("NDvk::NFoo::TCBar<int>::f_Baz"): the
	// function text of throw sites inside templates.
	template <typename t_CType, TCTypeNameText t_Member>
	const char *fg_GetMemberFunctionName()
	{
		return NPrivate::gc_MemberFunctionName<t_CType, t_Member>.m_Text;
	}
}

// The qualified name of the enclosing function as a static text (see NPrivate::fg_QualifiedFunctionName).
#define DvkFunctionName \
	(__extension__({ \
		static constexpr auto sc_DvkFunctionName = ::NDvk::NPrivate::fg_QualifiedFunctionName(__PRETTY_FUNCTION__); \
		sc_DvkFunctionName.m_Text; \
	}))
