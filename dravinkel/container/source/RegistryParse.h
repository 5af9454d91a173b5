#pragma once
// Reader of the registry text format: nested entries of a key, an optional value and an optional block of child
// entries, with "//" and "/* */" comments. Every entry records its file, line, quoting and the whitespace and
// comments around it (the preserved-text slots), so that the writer can reproduce the layout.
//
// The text is read byte by byte; UTF-8 sequences are ordinary token characters and a zero byte ends the text. Only
// line feeds count lines. Each block is one level of recursion, bounded by mc_MaxRegistryDepth.
#include "dravinkel/container/source/Registry.h"
#include "dravinkel/string/source/Format.h"

namespace NDvk::NRegistry
{
	namespace NPrivate
	{
		inline bool fg_IsRegistryWhiteSpace(char _Char)
		{
			return _Char == 8 || _Char == 9 || _Char == 10 || _Char == 13 || _Char == 32;
		}

		// The end of the comment that starts at _Position ("/*" or "//"): just after its "*/" or its line feed; -1 when
		// the text ends first.
		inline mint fg_CommentEnd(char const *_pText, mint _Len, mint _Position)
		{
			mint i = _Position + 2;
			if (_pText[_Position + 1] == '*')
			{
				while (i + 1 < _Len && !(_pText[i] == '*' && _pText[i + 1] == '/'))
					++i;
				return i + 1 < _Len ? i + 2 : -1;
			}
			while (i < _Len && _pText[i] != '\n')
				++i;
			return i < _Len ? i + 1 : -1;
		}

		// Whether a gap piece is made only of whitespace, closed block comments and (when allowed) line comments
		// that end with their line feed.
		inline bool fg_IsWellFormedGap(char const *_pText, mint _Len, bool _bLineComments)
		{
			mint i = 0;
			while (i < _Len)
			{
				if (fg_IsRegistryWhiteSpace(_pText[i]))
				{
					++i;
					continue;
				}
				if (_pText[i] != '/' || i + 1 >= _Len || !(_pText[i + 1] == '*' || (_pText[i + 1] == '/' && _bLineComments)))
					return false;
				i = fg_CommentEnd(_pText, _Len, i);
				if (i < 0)
					return false;
			}
			return true;
		}

		// Splits a gap at its last line feed: the head runs through it, the tail is the rest. -1 without a line feed.
		inline mint fg_GapSplit(char const *_pText, mint _Len)
		{
			for (mint i = _Len; i > 0; --i)
			{
				if (_pText[i - 1] == '\n')
					return i;
			}
			return -1;
		}
	}

	template <typename t_CRegistry>
	class TCRegistryParser
	{
	public:
		using CStr = typename t_CRegistry::CKey;

		// The state of one parse, shared by all nesting levels.
		class CParseContext
		{
		public:
			CStr m_FileName;
			std::int32_t m_Line = 1;
			// Start of the text not yet given to a preserved-text slot: just after the last token, "{" or "}".
			mint m_TextStart = 0;
			// Becomes slot 0 of the next entry.
			CStr m_PendingLeading;
			// Last completed entry of the scope that ended last, and whether it received a block.
			t_CRegistry *m_pLastEntry = nullptr;
			bool m_bLastEntryHasBlock = false;
			mint m_Depth = 0;

			void f_SetPendingLeading(CStr const &_Text) { m_PendingLeading = _Text; }

			// Raises CException "file(line): message".
			template <typename... tp_CArgs>
			[[noreturn]] void f_Throw(char const *_pFormat, std::int32_t _Line, tp_CArgs const &...p_Args) const
			{
				DvkThrow(NException::CException, NStr::fg_Format(_pFormat, m_FileName, _Line, p_Args...));
			}
		};

		using CContext = CParseContext;

		static constexpr std::uint32_t mc_TrailingNoBlock = ERegistryText_AfterValue;
		static constexpr std::uint32_t mc_TrailingBlock = ERegistryText_AfterClose;

		// Reads the top-level scope into _pNode.
		static void fp_Parse(t_CRegistry *_pNode, char const *_pText, CContext &_Context)
		{
			mint End = fpr_Parse(_pNode, _pText, 0, _Context);
			if (_pText[End] == '}')
				_Context.f_Throw("{}({}): No matching '{{' found", _Context.m_Line);
			// The rest of the text belongs to the last entry, unsplit.
			if (t_CRegistry *pLast = _Context.m_pLastEntry)
				pLast->fp_SetText(fsp_Trailing(_Context.m_bLastEntryHasBlock), fsp_Piece(_pText, _Context.m_TextStart, End));
		}

		// Reads one scope from _Position; returns the position of the "}" or the terminating zero that ended it.
		static mint fpr_Parse(t_CRegistry *_pScope, char const *_pText, mint _Position, CContext &_Context)
		{
			CStr PendingKey;
			bool bKeyPending = false;
			bool bKeyQuoted = false;
			mint KeyEnd = 0;
			t_CRegistry *pLast = nullptr;
			bool bLastHasBlock = false;

			for (;;)
			{
				fsp_SkipBlank(_pText, _Position, _Context);
				char Char = _pText[_Position];
				if (Char == 0 || Char == '}')
				{
					if (bKeyPending)
						_Context.f_Throw("{}({}): Mismatching key/value pairs within scope", _Context.m_Line);
					if (Char == '}')
						fsp_AssignBeforeClose(_pScope, pLast, bLastHasBlock, _pText, _Position, _Context);
					_Context.m_pLastEntry = pLast;
					_Context.m_bLastEntryHasBlock = bLastHasBlock;
					return _Position;
				}
				if (Char == '{')
				{
					t_CRegistry *pEntry;
					if (bKeyPending)
					{
						pEntry = fsp_AddEntry(_pScope, PendingKey, bKeyQuoted, false, _Context);
						bKeyPending = false;
						PendingKey.f_Clear();
					}
					else
					{
						if (!pLast)
							_Context.f_Throw("{}({}): Children without key not supported", _Context.m_Line);
						if (bLastHasBlock)
							_Context.f_Throw("{}({}): You cannot specify two child sections for one key", _Context.m_Line);
						pEntry = pLast;
					}
					fsp_AssignBeforeOpen(pEntry, _pText, _Position, _Context);
					std::int32_t OpenLine = _Context.m_Line;
					if (_Context.m_Depth >= mc_MaxRegistryDepth)
						_Context.f_Throw("{}({}): Blocks nested deeper than {} levels", _Context.m_Line, mc_MaxRegistryDepth);
					++_Context.m_Depth;
					mint End = fpr_Parse(pEntry, _pText, _Position + 1, _Context);
					--_Context.m_Depth;
					if (_pText[End] != '}')
						_Context.f_Throw("{}({}): No matching '}' found", OpenLine);
					_Position = End + 1;
					pLast = pEntry;
					bLastHasBlock = true;
					continue;
				}

				mint TokenStart = _Position;
				bool bQuoted = false;
				CStr Token = fsp_ParseIdentifierStr(_pText, _Position, _Context, bQuoted);
				if (!bKeyPending)
				{
					fsp_AssignBeforeKey(_pScope, pLast, bLastHasBlock, _pText, TokenStart, _Context);
					_Context.m_TextStart = _Position;
					PendingKey = std::move(Token);
					bKeyPending = true;
					bKeyQuoted = bQuoted;
					KeyEnd = _Position;
					continue;
				}
				t_CRegistry *pEntry = fsp_AddEntry(_pScope, PendingKey, bKeyQuoted, bQuoted, _Context);
				pEntry->f_SetValue(Token);
				pEntry->fp_SetText(ERegistryText_KeyValue, fsp_Piece(_pText, KeyEnd, TokenStart));
				_Context.m_TextStart = _Position;
				bKeyPending = false;
				PendingKey.f_Clear();
				pLast = pEntry;
				bLastHasBlock = false;
			}
		}

		// One token: bare and quoted pieces and continuations, from _Position; leaves _Position after it.
		static CStr fsp_ParseIdentifierStr(char const *_pText, mint &io_Position, CContext &_Context, bool &o_bQuoted)
		{
			CStr Token;
			mint Position = io_Position;
			for (;;)
			{
				char Char = _pText[Position];
				if (Char == 0 || NPrivate::fg_IsRegistryWhiteSpace(Char) || Char == '{' || Char == '}' || fsp_IsCommentStart(_pText + Position))
					break;
				if (Char == '"')
				{
					o_bQuoted = true;
					++Position;
					for (;;)
					{
						mint RunStart = Position;
						for (;;)
						{
							char Inner = _pText[Position];
							if (Inner == '"' || Inner == '\\' || Inner == '\r' || Inner == '\n' || Inner == 0)
								break;
							++Position;
						}
						Token.f_AddStr(_pText + RunStart, Position - RunStart);
						char Inner = _pText[Position];
						if (Inner == '"')
						{
							++Position;
							break;
						}
						if (Inner == '\\')
						{
							char Escaped;
							switch (_pText[Position + 1])
							{
							case '"': Escaped = '"'; break;
							case '\\': Escaped = '\\'; break;
							case 'n': Escaped = '\n'; break;
							case 'r': Escaped = '\r'; break;
							case 't': Escaped = '\t'; break;
							default: _Context.f_Throw("{}({}): Invalid escape character", _Context.m_Line);
							}
							Token.f_AddStr(&Escaped, 1);
							Position += 2;
							continue;
						}
						if (Inner == '\n')
							++_Context.m_Line;
						if (Inner == 0)
							_Context.f_Throw("{}({}): No matching end for escaped text (\")", _Context.m_Line);
						_Context.f_Throw("{}({}): No matching end for escaped text (\") before end of line", _Context.m_Line);
					}
					continue;
				}
				if (Char == '\\')
				{
					// Continuation: the token goes on after the whitespace that follows.
					++Position;
					while (NPrivate::fg_IsRegistryWhiteSpace(_pText[Position]))
					{
						if (_pText[Position] == '\n')
							++_Context.m_Line;
						++Position;
					}
					char Next = _pText[Position];
					if (Next == 0 || Next == '{' || Next == '}' || fsp_IsCommentStart(_pText + Position))
						_Context.f_Throw("{}({}): \\ needs to be followed with a continuation of the text", _Context.m_Line);
					continue;
				}
				mint RunStart = Position;
				for (;;)
				{
					char Bare = _pText[Position];
					if (Bare == 0 || NPrivate::fg_IsRegistryWhiteSpace(Bare) || Bare == '{' || Bare == '}' || Bare == '"' || Bare == '\\'
						|| fsp_IsCommentStart(_pText + Position))
						break;
					++Position;
				}
				Token.f_AddStr(_pText + RunStart, Position - RunStart);
			}
			io_Position = Position;
			return Token;
		}

	private:
		static bool fsp_IsCommentStart(char const *_pText) { return _pText[0] == '/' && (_pText[1] == '/' || _pText[1] == '*'); }

		static std::uint32_t fsp_Trailing(bool _bHasBlock) { return _bHasBlock ? mc_TrailingBlock : mc_TrailingNoBlock; }

		static CStr fsp_Piece(char const *_pText, mint _Start, mint _End)
		{
			CStr Piece;
			if (_End > _Start)
				Piece.f_SetStr(_pText + _Start, _End - _Start);
			return Piece;
		}

		// Skips whitespace and comments, counting line feeds.
		static void fsp_SkipBlank(char const *_pText, mint &io_Position, CContext &_Context)
		{
			mint Position = io_Position;
			for (;;)
			{
				char Char = _pText[Position];
				if (NPrivate::fg_IsRegistryWhiteSpace(Char))
				{
					if (Char == '\n')
						++_Context.m_Line;
					++Position;
				}
				else if (Char == '/' && _pText[Position + 1] == '/')
				{
					Position += 2;
					while (_pText[Position] && _pText[Position] != '\n')
						++Position;
					if (_pText[Position] == '\n')
					{
						++_Context.m_Line;
						++Position;
					}
				}
				else if (Char == '/' && _pText[Position + 1] == '*')
				{
					std::int32_t StartLine = _Context.m_Line;
					Position += 2;
					for (;;)
					{
						char Inner = _pText[Position];
						if (Inner == 0)
							_Context.f_Throw("{}({}): No end found for block comment", StartLine);
						if (Inner == '*' && _pText[Position + 1] == '/')
						{
							Position += 2;
							break;
						}
						if (Inner == '\n')
							++_Context.m_Line;
						++Position;
					}
				}
				else
					break;
			}
			io_Position = Position;
		}

		static t_CRegistry *fsp_AddEntry(t_CRegistry *_pScope, CStr const &_Key, bool _bKeyQuoted, bool _bValueQuoted, CContext &_Context)
		{
			t_CRegistry *pEntry = _pScope->f_AddChild(_Key);
			pEntry->fp_SetQuoted(_bKeyQuoted, _bValueQuoted);
			pEntry->fp_SetLocation(_Context.m_FileName, std::uint32_t(_Context.m_Line));
			pEntry->fp_SetText(ERegistryText_BeforeKey, _Context.m_PendingLeading);
			_Context.m_PendingLeading.f_Clear();
			return pEntry;
		}

		// Where a gap splits into a head (through its last line feed) and a tail, when both are well formed (the tail
		// with line comments only when _bTailLineComments); -1 when there is no such split.
		static mint fsp_WellFormedSplit(char const *_pGap, mint _Len, bool _bTailLineComments)
		{
			mint Split = NPrivate::fg_GapSplit(_pGap, _Len);
			if (Split >= 0 && NPrivate::fg_IsWellFormedGap(_pGap, Split, true)
				&& NPrivate::fg_IsWellFormedGap(_pGap + Split, _Len - Split, _bTailLineComments))
				return Split;
			return -1;
		}

		// The head of a gap ends the line of the scope's last entry, or follows the "{" of the scope when it has no
		// entry yet. Without a usable split the last entry's line end is marked empty.
		static void fsp_AssignHead(t_CRegistry *_pScope, t_CRegistry *_pLast, bool _bLastHasBlock, char const *_pGap, mint _Split)
		{
			if (_Split < 0)
			{
				if (_pLast)
					_pLast->fp_SetText(fsp_Trailing(_bLastHasBlock), CStr());
				return;
			}
			CStr Head = fsp_Piece(_pGap, 0, _Split);
			if (_pLast)
				_pLast->fp_SetText(fsp_Trailing(_bLastHasBlock), Head);
			else
				_pScope->fp_SetText(ERegistryText_AfterOpen, Head);
		}

		// The gap before a key: its head closes the previous line, its tail (or the whole gap) leads the new entry.
		static void fsp_AssignBeforeKey(
			t_CRegistry *_pScope, t_CRegistry *_pLast, bool _bLastHasBlock, char const *_pText, mint _GapEnd, CContext &_Context)
		{
			char const *pGap = _pText + _Context.m_TextStart;
			mint GapLen = _GapEnd - _Context.m_TextStart;
			// The first entry of a whole text takes everything before it.
			mint Split = !_pLast && !_pScope->m_pParent ? -1 : fsp_WellFormedSplit(pGap, GapLen, true);
			fsp_AssignHead(_pScope, _pLast, _bLastHasBlock, pGap, Split);
			_Context.f_SetPendingLeading(fsp_Piece(pGap, Split < 0 ? 0 : Split, GapLen));
		}

		// The gap before a "{": the rest of the entry's line and the text before the brace on its own line.
		static void fsp_AssignBeforeOpen(t_CRegistry *_pEntry, char const *_pText, mint _BracePosition, CContext &_Context)
		{
			char const *pGap = _pText + _Context.m_TextStart;
			mint GapLen = _BracePosition - _Context.m_TextStart;
			mint Split = fsp_WellFormedSplit(pGap, GapLen, false);
			_pEntry->fp_SetText(ERegistryText_AfterValue, fsp_Piece(pGap, 0, Split));
			_pEntry->fp_SetText(ERegistryText_BeforeOpen, fsp_Piece(pGap, Split < 0 ? 0 : Split, GapLen));
			_pEntry->fp_SetText(ERegistryText_AfterOpen, CStr());
			_Context.m_TextStart = _BracePosition + 1;
		}

		// The gap before a "}": the rest of the last entry's line and the text before the brace on its own line.
		static void fsp_AssignBeforeClose(
			t_CRegistry *_pScope, t_CRegistry *_pLast, bool _bLastHasBlock, char const *_pText, mint _BracePosition, CContext &_Context)
		{
			char const *pGap = _pText + _Context.m_TextStart;
			mint GapLen = _BracePosition - _Context.m_TextStart;
			mint Split = fsp_WellFormedSplit(pGap, GapLen, false);
			fsp_AssignHead(_pScope, _pLast, _bLastHasBlock, pGap, Split);
			_pScope->fp_SetText(ERegistryText_BeforeClose, fsp_Piece(pGap, Split < 0 ? 0 : Split, GapLen));
			_Context.m_TextStart = _BracePosition + 1;
		}
	};

	template <typename t_CKey, typename t_CValue, typename t_CKeyStr, int t_Flags>
	void TCRegistry<t_CKey, t_CValue, t_CKeyStr, t_Flags>::f_ParseStr(t_CValue const &_Text, t_CKey const &_FileName)
	{
		f_DeleteChildren();
		this->fp_SetLocation(_FileName, 0);
		typename TCRegistryParser<TCRegistry>::CParseContext Context;
		Context.m_FileName = _FileName;
		// The text stays alive through this copy while the tree takes pieces of it.
		t_CValue Text = _Text;
		TCRegistryParser<TCRegistry>::fp_Parse(this, Text.f_GetStr(), Context);
	}
}
