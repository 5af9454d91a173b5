#pragma once
// Writer of the registry text format. Entries read from a text are written with their preserved whitespace and
// comments; entries made in code get the house layout: one entry per line, one tab per nesting level, CR LF line
// ends, braces on lines of their own. The output reads back into the same entries. A zero byte would end the text
// for the reader, so every key, value and preserved text is written up to its first zero byte.
#include "dravinkel/container/source/Registry.h"
#include "dravinkel/string/source/FormatTextHelpers.h"

namespace NDvk::NRegistry
{
	template <typename t_CRegistry>
	class TCRegistryGenerator
	{
	public:
		using CStr = typename t_CRegistry::CValue;

		// Length of a text as the writer writes it: up to its first zero byte, which would end the text for the
		// reader and drop every entry after it.
		static mint fsp_TextLen(CStr const &_Text)
		{
			char const *pText = _Text.f_GetStr();
			mint Len = _Text.f_GetLen();
			char const *pZero = static_cast<char const *>(std::memchr(pText, 0, size_t(Len)));
			return pZero ? mint(pZero - pText) : Len;
		}

		// A tree text as written: up to its first zero byte (the text itself when it holds none).
		static CStr fsp_Written(CStr const &_Text)
		{
			mint Len = fsp_TextLen(_Text);
			return Len == _Text.f_GetLen() ? _Text : _Text.f_Left(Len);
		}

		// Null, empty or only whitespace.
		static bool fsp_IsBlank(CStr const &_Text)
		{
			for (char const *pChar = _Text.f_GetStr(); *pChar; ++pChar)
			{
				if (!NPrivate::fg_IsRegistryWhiteSpace(*pChar))
					return false;
			}
			return true;
		}

		// Replaces every byte that is not whitespace by a space, in place.
		static void fsp_BlankNonWhitespace(CStr &io_Text)
		{
			mint Len = io_Text.f_GetLen();
			bool bChange = false;
			for (mint i = 0; i < Len && !bChange; ++i)
				bChange = !NPrivate::fg_IsRegistryWhiteSpace(io_Text.f_GetStr()[i]);
			if (!bChange)
				return;
			io_Text.f_Reserve(Len + 1);
			char *pChars = io_Text.fp_GetMutableChars();
			for (mint i = 0; i < Len; ++i)
			{
				if (!NPrivate::fg_IsRegistryWhiteSpace(pChars[i]))
					pChars[i] = ' ';
			}
		}

		// The text as written: bare when the parser reads it back unchanged, otherwise quoted with escapes, one quoted
		// piece per line joined by continuations aligned under the first piece.
		static CStr fsp_GenerateIdentifierStr(CStr const &_Text, bool _bWasQuoted, CStr const &_Alignment)
		{
			char const *pText = _Text.f_GetStr();
			mint Len = fsp_TextLen(_Text);
			if (!_bWasQuoted && fsp_CanWriteBare(pText, Len))
				return fsp_Written(_Text);
			CStr Result;
			mint PieceStart = 0;
			for (;;)
			{
				mint PieceEnd = PieceStart;
				while (PieceEnd < Len && pText[PieceEnd] != '\n')
					++PieceEnd;
				bool bLineFeed = PieceEnd < Len;
				if (bLineFeed)
					++PieceEnd;
				CStr Piece;
				Piece.f_SetStr(pText + PieceStart, PieceEnd - PieceStart);
				CStr Quoted = NStr::fg_EscapeStr(Piece);
				Result.f_AddStr(Quoted.f_GetStr(), Quoted.f_GetLen());
				if (!bLineFeed)
					break;
				Result.f_AddStr("\\\r\n");
				Result.f_AddStr(_Alignment.f_GetStr(), _Alignment.f_GetLen());
				PieceStart = PieceEnd;
			}
			return Result;
		}

		// Appends entry _Node at _Depth with its block and descendants.
		static void fsp_GenerateNodeStr(CStr &o_Output, mint _Depth, t_CRegistry const &_Node)
		{
			CStr Indentation;
			NStr::fg_AppendTabs(Indentation, _Depth);
			bool bHasChildren = _Node.f_HasChildren();

			// Prefix: a comment before the key stands as written, otherwise the indentation.
			CStr Prefix;
			CStr const Before = fsp_Written(_Node.f_GetText(ERegistryText_BeforeKey));
			if (!fsp_IsBlank(Before))
				Prefix = Before;
			else if (_Depth == 0 && !fsp_EndsWithSeparator(o_Output))
			{
				// The previous entry's line was left open (two entries on one line): without a separator its value and
				// this key would run together into one token.
				Prefix = Before.f_IsEmpty() ? CStr(" ") : Before;
			}
			else
				Prefix = Indentation;
			CStr Line;
			fsp_AddToLine(o_Output, Line, fsp_Apart(o_Output, Prefix));

			CStr Alignment = Line;
			fsp_BlankNonWhitespace(Alignment);
			fsp_AddToLine(o_Output, Line, fsp_GenerateIdentifierStr(_Node.f_GetKey(), _Node.f_IsKeyQuoted(), Alignment));

			CStr const &Value = _Node.f_GetValue();
			if (!Value.f_IsEmpty() || !bHasChildren || _Node.f_IsValueQuoted())
			{
				CStr const Slot1 = fsp_Written(_Node.f_GetText(ERegistryText_KeyValue));
				bool bUseSlot1 = !Slot1.f_IsEmpty() || (_Node.f_HasText(ERegistryText_KeyValue) && (bHasChildren || !Value.f_IsEmpty()));
				fsp_AddToLine(o_Output, Line, bUseSlot1 ? fsp_Apart(o_Output, Slot1) : CStr(" "));

				Alignment = Line;
				fsp_BlankNonWhitespace(Alignment);
				CStr ValueText = fsp_GenerateIdentifierStr(Value, _Node.f_IsValueQuoted(), Alignment);
				o_Output.f_AddStr(ValueText.f_GetStr(), ValueText.f_GetLen());
			}

			fsp_AppendSlotOrLineEnd(o_Output, _Node, ERegistryText_AfterValue);

			if (!fsp_HasBlock(_Node))
				return;

			fsp_AppendCommentOr(o_Output, _Node.f_GetText(ERegistryText_BeforeOpen), Indentation);
			o_Output.f_AddStr("{");
			fsp_AppendSlotOrLineEnd(o_Output, _Node, ERegistryText_AfterOpen);
			for (auto Iterator = _Node.f_GetChildIterator(); Iterator; ++Iterator)
			{
				fsp_GenerateNodeStr(o_Output, _Depth + 1, *Iterator);
				fsp_CloseLineComment(o_Output, *Iterator);
			}
			fsp_AppendCommentOr(o_Output, _Node.f_GetText(ERegistryText_BeforeClose), Indentation);
			o_Output.f_AddStr("}");
			fsp_AppendSlotOrLineEnd(o_Output, _Node, ERegistryText_AfterClose);
		}

		// The text of a registry ends in a line comment without line feed when its last entry kept it so; written in
		// child order that entry may come before others, whose text the comment would swallow. Ends such a comment
		// after _Node's entry with a line break.
		static void fsp_CloseLineComment(CStr &o_Output, t_CRegistry const &_Node)
		{
			CStr const LineEnd = fsp_Written(_Node.f_GetText(fsp_HasBlock(_Node) ? ERegistryText_AfterClose : ERegistryText_AfterValue));
			if (fsp_EndsInLineComment(LineEnd.f_GetStr(), LineEnd.f_GetLen()))
				o_Output.f_AddStr("\r\n");
		}

	private:
		// Whether the entry is written with a block: it has children, or a comment around its braces.
		static bool fsp_HasBlock(t_CRegistry const &_Node)
		{
			bool bBlock = _Node.f_HasChildren();
			for (std::uint32_t iSlot = ERegistryText_BeforeOpen; iSlot <= ERegistryText_AfterClose && !bBlock; ++iSlot)
				bBlock = !fsp_IsBlank(_Node.f_GetText(iSlot));
			return bBlock;
		}

		// Whether whitespace-and-comment text ends inside a "//" comment that no line feed closes.
		static bool fsp_EndsInLineComment(char const *_pText, mint _Len)
		{
			mint i = 0;
			while (i + 1 < _Len)
			{
				if (_pText[i] == '/' && (_pText[i + 1] == '*' || _pText[i + 1] == '/'))
				{
					mint End = NPrivate::fg_CommentEnd(_pText, _Len, i);
					if (End < 0)
						return _pText[i + 1] == '/';
					i = End;
				}
				else
					++i;
			}
			return false;
		}

		// Appends _Text to the output and to the current line text, which keeps only what stands after the last line
		// feed: continuation lines align under the opening quote on the token's own line, not under earlier lines.
		static void fsp_AddToLine(CStr &o_Output, CStr &io_Line, CStr const &_Text)
		{
			o_Output.f_AddStr(_Text.f_GetStr(), _Text.f_GetLen());
			mint LineStart = NPrivate::fg_GapSplit(_Text.f_GetStr(), _Text.f_GetLen());
			if (LineStart >= 0)
				io_Line = _Text.f_Extract(LineStart);
			else
				io_Line.f_AddStr(_Text.f_GetStr(), _Text.f_GetLen());
		}

		// A preserved text as appended after _Output: written in child order, a text ending in "/" (a bare "x/")
		// can come to stand directly before a comment that followed another entry in the source; joined ("x//*c*/")
		// they would read as a comment start and lose the rest of the line, so a space keeps them apart.
		static CStr fsp_Apart(CStr const &_Output, CStr const &_Text)
		{
			mint OutputLen = _Output.f_GetLen();
			if (OutputLen > 0 && _Output.f_GetStr()[OutputLen - 1] == '/' && _Text.f_GetLen() > 0 && _Text.f_GetStr()[0] == '/')
				return CStr(" ") + _Text;
			return _Text;
		}

		// Whether a key written next would start a token of its own: at the start, after whitespace or a brace.
		static bool fsp_EndsWithSeparator(CStr const &_Text)
		{
			mint Len = _Text.f_GetLen();
			if (Len == 0)
				return true;
			char Last = _Text.f_GetStr()[Len - 1];
			return NPrivate::fg_IsRegistryWhiteSpace(Last) || Last == '{' || Last == '}';
		}

		// Present slot as recorded (possibly nothing), else a line end.
		static void fsp_AppendSlotOrLineEnd(CStr &o_Output, t_CRegistry const &_Node, std::uint32_t _iSlot)
		{
			if (_Node.f_HasText(_iSlot) || !_Node.f_GetText(_iSlot).f_IsEmpty())
			{
				CStr const Text = fsp_Apart(o_Output, fsp_Written(_Node.f_GetText(_iSlot)));
				o_Output.f_AddStr(Text.f_GetStr(), Text.f_GetLen());
			}
			else
				o_Output.f_AddStr("\r\n");
		}

		// A slot that holds a comment, else the indentation.
		static void fsp_AppendCommentOr(CStr &o_Output, CStr const &_Slot, CStr const &_Indentation)
		{
			CStr const Text = fsp_IsBlank(_Slot) ? _Indentation : fsp_Apart(o_Output, fsp_Written(_Slot));
			o_Output.f_AddStr(Text.f_GetStr(), Text.f_GetLen());
		}

		static bool fsp_CanWriteBare(char const *_pText, mint _Len)
		{
			if (_Len == 0)
				return false;
			for (mint i = 0; i < _Len; ++i)
			{
				signed char Char = static_cast<signed char>(_pText[i]);
				if (Char <= 32 || Char == '"' || Char == '#' || Char == '\\' || Char == '{' || Char == '}')
					return false;
				if (Char == '/' && i + 1 < _Len && (_pText[i + 1] == '*' || _pText[i + 1] == '/'))
					return false;
			}
			return true;
		}
	};

	template <typename t_CKey, typename t_CValue, typename t_CKeyStr, int t_Flags>
	t_CValue TCRegistry<t_CKey, t_CValue, t_CKeyStr, t_Flags>::f_GenerateStr() const
	{
		t_CValue Output;
		for (auto Iterator = f_GetChildIterator(); Iterator;)
		{
			TCRegistry const &Child = *Iterator;
			TCRegistryGenerator<TCRegistry>::fsp_GenerateNodeStr(Output, 0, Child);
			// The last entry may keep its text's final comment open.
			if (++Iterator)
				TCRegistryGenerator<TCRegistry>::fsp_CloseLineComment(Output, Child);
		}
		return Output;
	}
}
