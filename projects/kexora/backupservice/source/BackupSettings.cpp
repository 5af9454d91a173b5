#include "projects/kexora/backupservice/source/BackupSettings.h"

#include "dravinkel/container/source/RegistryParse.h"
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileException.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/stream/source/BinaryStreamMemoryPtr.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/string/source/FormatNumberParse.h"
#include "dravinkel/string/source/FormatTextHelpers.h"
#include "projects/kexora/backupservice/source/BackupSettingsKeys.h"
#include "projects/xrcc/source/XREmailSMTP.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

using namespace NDvk;
using NStr::CStr;

namespace
{
	bool fg_IsBlank(char _Char)
	{
		return _Char == ' ' || _Char == '\t';
	}

	// The text without blanks before and after it: a number reads the same with them on either side.
	CStr fg_TrimBlanks(CStr const &_Text)
	{
		char const *pStart = _Text.f_GetStr();
		char const *pEnd = pStart + _Text.f_GetLen();
		while (pStart < pEnd && fg_IsBlank(*pStart))
			++pStart;
		while (pEnd > pStart && fg_IsBlank(pEnd[-1]))
			--pEnd;
		CStr Trimmed;
		Trimmed.f_AddStr(pStart, mint(pEnd - pStart));
		return Trimmed;
	}
}

namespace
{
	// Whether the digits of the number that starts the text need more than 40 bits; such a number can wrap even in
	// 64 bits into one that looks small.
	bool fg_HasTooManyDigits(char const *_pText)
	{
		while (*_pText == '+' || *_pText == '-')
			++_pText;
		mint BitsPerDigit = 4; // a decimal digit needs fewer; 4 keeps the count simple and still far above 32 bits
		if (_pText[0] == '0' && (_pText[1] == 'b' || _pText[1] == 'B'))
			BitsPerDigit = 1;
		if (_pText[0] == '0' && (_pText[1] == 'o' || _pText[1] == 'O'))
			BitsPerDigit = 3;
		if (_pText[0] == '0' && (_pText[1] == 'x' || _pText[1] == 'X' || BitsPerDigit != 4))
			_pText += 2;
		while (*_pText == '0')
			++_pText;
		mint nDigits = 0;
		while ((*_pText >= '0' && *_pText <= '9') || (*_pText >= 'a' && *_pText <= 'f') || (*_pText >= 'A' && *_pText <= 'F'))
		{
			++nDigits;
			++_pText;
		}
		return nDigits * BitsPerDigit > 40;
	}
}

bool fg_KXBackupService_ConvertInt(CStr const &_Text, std::int32_t _Default, std::int32_t &o_Value)
{
	// Read in 64 bits to see a number that wraps in 32; two defaults tell "no number" from a number equal to one.
	CStr Text = fg_TrimBlanks(_Text);
	char const *pCursor = Text.f_GetStr();
	std::int64_t const First = NStr::fg_ParseInteger<std::int64_t>(pCursor, 0, nullptr, true);
	bool const bWhole = *pCursor == 0;
	pCursor = Text.f_GetStr();
	std::int64_t const Second = NStr::fg_ParseInteger<std::int64_t>(pCursor, 1, nullptr, true);
	if (First != Second)
	{
		o_Value = _Default;
		return false;
	}
	o_Value = std::int32_t(std::uint32_t(std::uint64_t(First)));
	return bWhole && First == std::int64_t(o_Value) && !fg_HasTooManyDigits(Text.f_GetStr());
}

namespace
{
	template <typename t_CFloat>
	bool fg_ConvertFloating(CStr const &_Text, t_CFloat _Default, t_CFloat &o_Value)
	{
		CStr Text = fg_TrimBlanks(_Text);
		char const *pCursor = Text.f_GetStr();
		t_CFloat First = 0;
		t_CFloat Second = 0;
		if constexpr (std::is_same_v<t_CFloat, float>)
			NStr::fg_StrToFloat(pCursor, First, 0.0f, nullptr, true);
		else
			NStr::fg_StrToDouble(pCursor, First, 0.0, nullptr, true);
		bool const bWhole = *pCursor == 0;
		pCursor = Text.f_GetStr();
		if constexpr (std::is_same_v<t_CFloat, float>)
			NStr::fg_StrToFloat(pCursor, Second, 1.0f, nullptr, true);
		else
			NStr::fg_StrToDouble(pCursor, Second, 1.0, nullptr, true);
		// An overflow to infinity is no duration at all: the default serves instead.
		if (First != Second || !std::isfinite(First))
		{
			o_Value = _Default;
			return false;
		}
		o_Value = First;
		return bWhole;
	}
}

bool fg_KXBackupService_ConvertFloat(CStr const &_Text, float _Default, float &o_Value)
{
	return fg_ConvertFloating(_Text, _Default, o_Value);
}

bool fg_KXBackupService_ConvertDouble(CStr const &_Text, double _Default, double &o_Value)
{
	return fg_ConvertFloating(_Text, _Default, o_Value);
}

std::int32_t fg_KXBackupService_ParseSecurityProtocol(CStr const &_Text)
{
	if (NStr::fg_StrCmpNoCase(_Text.f_GetStr(), "Ssl") == 0)
		return CKXBackupService_EmailSettings::mc_Security_Ssl;
	if (NStr::fg_StrCmpNoCase(_Text.f_GetStr(), "Tls") == 0)
		return CKXBackupService_EmailSettings::mc_Security_Tls;
	return CKXBackupService_EmailSettings::mc_Security_None;
}

namespace
{
	using CRegistry = NRegistry::CRegistry;
	using NTime::CTime;

	// Beyond this a retry time cannot be added to the clock's reading without overflowing it.
	constexpr double mc_MaxRetrySeconds = 9007199254740992.0; // 2^53

	// Reads one registry node's values. A value that is not what its key needs never stops the reading: the value
	// used instead is logged as a Warning, so that a typo costs one setting, not the service.
	class CSettingsReader
	{
	public:
		CSettingsReader(CRegistry const &_Node, CStr const &_FileName, CStr const &_Where)
			: mp_Node(_Node), mp_FileName(_FileName), mp_Where(_Where)
		{
		}

		CStr f_Text(char const *_pKey, char const *_pDefault) const
		{
			return mp_Node.f_GetValue(CStr(_pKey), CStr(_pDefault));
		}

		// Whether the key's value was written in quotes.
		bool f_IsQuoted(char const *_pKey) const
		{
			return mp_Node.f_GetChildValue(CStr(_pKey)).second;
		}

		// Any whole number: switches, where every value but 0 means on, and counts whose sign has a meaning. An
		// empty text is the same as none.
		std::int32_t f_Int(char const *_pKey, std::int32_t _Default) const
		{
			CStr Text = f_Text(_pKey, "");
			std::int32_t Value = _Default;
			if (!Text.f_IsEmpty() && !fg_KXBackupService_ConvertInt(Text, _Default, Value))
				f_Warn(_pKey, Text, "is not a whole number", fs_Using(Value));
			return Value;
		}

		std::int32_t f_Port(char const *_pKey, std::int32_t _Default) const
		{
			CStr Text = f_Text(_pKey, "");
			std::int32_t Value = _Default;
			if (Text.f_IsEmpty())
				return Value;
			bool bClean = fg_KXBackupService_ConvertInt(Text, _Default, Value);
			if (Value < 1 || Value > 65535)
			{
				Value = _Default;
				bClean = false;
			}
			if (!bClean)
				f_Warn(_pKey, Text, "is not a port number from 1 to 65535", fs_Using(Value));
			return Value;
		}

		// A time span of _Scale seconds per unit, whose number of units must stay within _Max either way, and which
		// must be above zero: _Default units otherwise.
		CTime f_PositiveSpan(char const *_pKey, float _Default, double _Max, float _Scale, char const *_pWhyPositive) const
		{
			CStr Text = f_Text(_pKey, "");
			float Units = _Default;
			char const *pProblem = nullptr;
			if (!Text.f_IsEmpty() && !fg_KXBackupService_ConvertFloat(Text, _Default, Units))
				pProblem = "is not a number";
			if (std::fabs(double(Units)) > _Max)
			{
				Units = _Default;
				pProblem = "is too large";
			}
			// Single precision, as the time span has always been computed.
			CTime Span = CTime::fs_FromSecondsDouble(double(Units * _Scale));
			if (!(Span > CTime::fs_Seconds(0)))
			{
				Units = _Default;
				Span = CTime::fs_FromSecondsDouble(double(Units * _Scale));
				pProblem = _pWhyPositive;
			}
			if (pProblem)
				f_Warn(_pKey, Text, pProblem, fs_Using(double(Units)));
			return Span;
		}

		double f_Double(char const *_pKey, double _Default) const
		{
			CStr Text = f_Text(_pKey, "");
			double Value = _Default;
			if (!Text.f_IsEmpty() && !fg_KXBackupService_ConvertDouble(Text, _Default, Value))
				f_Warn(_pKey, Text, "is not a number", fs_Using(Value));
			return Value;
		}

		// A protocol the client does not know would send the mail unprotected: worth a Warning.
		std::int32_t f_SecurityProtocol(char const *_pKey) const
		{
			CStr Text = f_Text(_pKey, "None");
			std::int32_t const Mode = fg_KXBackupService_ParseSecurityProtocol(Text);
			if (Mode == CKXBackupService_EmailSettings::mc_Security_None && NStr::fg_StrCmpNoCase(Text.f_GetStr(), "None") != 0)
				f_Warn(_pKey, Text, "is not None, Ssl or Tls", CStr("using None"));
			return Mode;
		}

		// Paths and mail header texts are single lines: a control character (a line break above all) cannot be
		// part of a path and would forge lines in the log that quotes it or headers in the mails that carry it.
		// Such a text is not used: answers false, with the default in o_Value, after a Warning that ends with
		// _Consequence (by default, that the default is used).
		bool f_Line(char const *_pKey, char const *_pDefault, CStr &o_Value, CStr const &_Consequence = CStr()) const
		{
			CStr Text = f_Text(_pKey, _pDefault);
			for (char const *pChar = Text.f_GetStr(); *pChar; ++pChar)
			{
				if (std::uint8_t(*pChar) < 0x20 || *pChar == 0x7F)
				{
					f_Warn(_pKey, Text, "holds a control character (in quotes a single back-slash starts one: write \\\\ or /)",
						_Consequence.f_IsEmpty() ? fs_Using(NStr::fg_EscapeStr(CStr(_pDefault))) : _Consequence);
					o_Value = CStr(_pDefault);
					return false;
				}
			}
			o_Value = std::move(Text);
			return true;
		}

		CStr f_Line(char const *_pKey, char const *_pDefault) const
		{
			CStr Value;
			f_Line(_pKey, _pDefault, Value);
			return Value;
		}

		// A host or an address goes into a command between angle brackets: the mail client refuses one holding them,
		// and would refuse the whole e-mail set-up with it.
		CStr f_Address(char const *_pKey, char const *_pDefault) const
		{
			CStr Value;
			if (f_Line(_pKey, _pDefault, Value) && !CXREmailSMTP::fsp_IsSafeAddress(Value))
			{
				f_Warn(_pKey, Value, "holds an angle bracket (write the address alone)", fs_Using(NStr::fg_EscapeStr(CStr(_pDefault))));
				Value = CStr(_pDefault);
			}
			return Value;
		}

		void f_Warn(char const *_pKey, CStr const &_Text, char const *_pProblem, CStr const &_Consequence) const
		{
			DvkLog(NLog::ESeverity_Warning, "Settings file {}: {}{} {} {}; {}", mp_FileName, mp_Where, _pKey, NStr::fg_EscapeStr(_Text),
				_pProblem, _Consequence);
		}

		void f_WarnMissing(char const *_pKey) const
		{
			DvkLog(NLog::ESeverity_Warning, "Settings file {}: {}{} is missing or empty; {}", mp_FileName, mp_Where, _pKey, mc_pNotBackedUp);
		}

		static constexpr char const *mc_pNotBackedUp = "this target is not backed up";

		void f_SetWhere(CStr const &_Where)
		{
			mp_Where = _Where;
		}

	private:
		template <typename t_CValue>
		static CStr fs_Using(t_CValue const &_Value)
		{
			return NStr::fg_Format("using {}", _Value);
		}

		CRegistry const &mp_Node;
		CStr const &mp_FileName;
		CStr mp_Where;
	};
}

CStr CKXBackupService_Settings::fs_GetSettingsPath()
{
	return NFile::CFile::fs_AppendPathStr(NFile::CFile::fs_GetProgramDirectory(), mc_pFileName);
}

namespace
{
	// The length of the well-formed UTF-8 sequence of two to four bytes at _pData, or 0.
	mint fg_Utf8SequenceLength(std::uint8_t const *_pData, mint _nLeft)
	{
		std::uint8_t const Lead = _pData[0];
		mint Length = 0;
		std::uint8_t SecondLow = 0x80;
		std::uint8_t SecondHigh = 0xBF;
		if (Lead >= 0xC2 && Lead <= 0xDF)
			Length = 2;
		else if (Lead >= 0xE0 && Lead <= 0xEF)
		{
			Length = 3;
			SecondLow = Lead == 0xE0 ? 0xA0 : 0x80; // no overlong form
			SecondHigh = Lead == 0xED ? 0x9F : 0xBF; // no surrogate
		}
		else if (Lead >= 0xF0 && Lead <= 0xF4)
		{
			Length = 4;
			SecondLow = Lead == 0xF0 ? 0x90 : 0x80;
			SecondHigh = Lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
		}
		if (Length == 0 || _nLeft < Length || _pData[1] < SecondLow || _pData[1] > SecondHigh)
			return 0;
		for (mint i = 2; i < Length; ++i)
		{
			if (_pData[i] < 0x80 || _pData[i] > 0xBF)
				return 0;
		}
		return Length;
	}
}

mint fg_KXBackupService_FindUtf8WithoutMark(std::uint8_t const *_pData, mint _Size)
{
	static constexpr std::uint8_t c_Marks[][4] = {{0xEF, 0xBB, 0xBF}, {0xFF, 0xFE}, {0xFE, 0xFF}, {0x00, 0x00, 0xFE, 0xFF}};
	static constexpr mint c_MarkLengths[] = {3, 2, 2, 4};
	for (mint i = 0; i < mint(std::size(c_MarkLengths)); ++i)
	{
		if (_Size >= c_MarkLengths[i] && std::memcmp(_pData, c_Marks[i], size_t(c_MarkLengths[i])) == 0)
			return 0;
	}
	mint Line = 1;
	mint FirstLine = 0;
	for (mint i = 0; i < _Size;)
	{
		if (_pData[i] < 0x80)
		{
			Line += _pData[i] == '\n' ? 1 : 0;
			++i;
			continue;
		}
		mint const Length = fg_Utf8SequenceLength(_pData + i, _Size - i);
		// A byte outside any sequence: text in an ANSI code page, read as it was meant.
		if (Length == 0)
			return 0;
		if (FirstLine == 0)
			FirstLine = Line;
		i += Length;
	}
	return FirstLine;
}

namespace
{
	// The lexical state that decides whether a "#" or ";" starts an entry of the registry text: where it begins a line,
	// or a token where a key would stand (after a value, a "{" or a "}"), it was meant as a comment. Anywhere else it is
	// text (a value "#1secret", a name "pass#word").
	class CHashLineScan
	{
	public:
		explicit CHashLineScan(CStr const &_Text) : mp_pText(_Text.f_GetStr()), mp_Length(_Text.f_GetLen())
		{
		}

		// Copies the text into o_Text with those comments made "//" comments; answers their lines.
		NContainer::TCVector<mint> f_Run(std::string &o_Text)
		{
			NContainer::TCVector<mint> Lines;
			mint Line = 1;
			bool bLineStart = true;
			while (mp_i < mp_Length)
			{
				char const Char = mp_pText[mp_i];
				char const Next = mp_i + 1 < mp_Length ? mp_pText[mp_i + 1] : 0;
				if (Char == '\n' || Char == ' ' || Char == '\t' || Char == '\r' || Char == '\b')
				{
					if (Char == '\n')
					{
						++Line;
						bLineStart = true;
					}
					if (!mp_bContinued)
						fp_EndToken();
					o_Text += fp_Take(1);
				}
				else if (Char == '/' && (Next == '/' || Next == '*'))
				{
					fp_EndToken();
					o_Text += fp_Item(Line);
				}
				else if (Char == '{' || Char == '}')
				{
					fp_EndToken();
					mp_bValueNext = false;
					bLineStart = false;
					o_Text += fp_Take(1);
				}
				else if ((Char == '#' || Char == ';') && !mp_bInToken && !mp_bContinued && (bLineStart || !mp_bValueNext))
				{
					Lines.f_Insert(Line);
					++mp_i;
					o_Text += "//" + fp_TakeTo('\n');
					bLineStart = false;
				}
				else
				{
					mp_bInToken = true;
					bLineStart = false;
					o_Text += fp_Item(Line);
				}
			}
			return Lines;
		}

	private:
		// One comment, quoted piece, continuation or bare character, with the lines it spans counted.
		std::string fp_Item(mint &io_Line)
		{
			char const Char = mp_pText[mp_i];
			char const Next = mp_i + 1 < mp_Length ? mp_pText[mp_i + 1] : 0;
			std::string Item;
			mp_bContinued = Char == '\\';
			if (Char == '/' && Next == '/')
				Item = fp_TakeTo('\n');
			else if (Char == '/' && Next == '*')
			{
				mint const End = std::string_view(mp_pText, mp_Length).find("*/", mp_i + 2);
				Item = fp_Take((End == std::string_view::npos ? mp_Length : End + 2) - mp_i);
			}
			else if (Char == '"')
			{
				mint End = mp_i + 1;
				while (End < mp_Length && mp_pText[End] != '"' && mp_pText[End] != '\n')
					End += mp_pText[End] == '\\' && End + 1 < mp_Length && mp_pText[End + 1] != '\n' ? 2 : 1;
				Item = fp_Take((End < mp_Length && mp_pText[End] == '"' ? End + 1 : End) - mp_i);
			}
			else
				Item = fp_Take(1);
			for (char Taken : Item)
				io_Line += Taken == '\n' ? 1 : 0;
			return Item;
		}

		std::string fp_Take(mint _Count)
		{
			std::string Taken(mp_pText + mp_i, size_t(_Count));
			mp_i += _Count;
			return Taken;
		}

		// Up to, not including, the next line feed.
		std::string fp_TakeTo(char _End)
		{
			mint End = mp_i;
			while (End < mp_Length && mp_pText[End] != _End)
				++End;
			return fp_Take(End - mp_i);
		}

		// A token ends at a blank, a line break, a comment or a brace; keys and values take turns.
		void fp_EndToken()
		{
			if (!mp_bInToken)
				return;
			mp_bInToken = false;
			mp_bValueNext = !mp_bValueNext;
		}

		char const *mp_pText;
		mint mp_Length;
		mint mp_i = 0;
		// After a bare back-slash the token goes on past blanks and line breaks.
		bool mp_bContinued = false;
		bool mp_bInToken = false;
		// A key was read: the next token is its value.
		bool mp_bValueNext = false;
	};

	// "3", "3, 9 and 12", or the first ten and how many more.
	CStr fg_LineList(NContainer::TCVector<mint> const &_Lines)
	{
		constexpr mint c_MaxListed = 10;
		CStr List;
		mint const nListed = _Lines.f_GetLen() < c_MaxListed ? _Lines.f_GetLen() : c_MaxListed;
		for (mint i = 0; i < nListed; ++i)
		{
			if (i > 0)
				List += i + 1 == nListed && nListed == _Lines.f_GetLen() ? " and " : ", ";
			List += NStr::fg_Format("{}", _Lines[i]);
		}
		if (nListed < _Lines.f_GetLen())
			List += NStr::fg_Format(" and {} more", _Lines.f_GetLen() - nListed);
		return List;
	}
}

NContainer::TCVector<mint> fg_KXBackupService_CommentOutHashLines(CStr &io_Text)
{
	std::string Text;
	NContainer::TCVector<mint> Lines = CHashLineScan(io_Text).f_Run(Text);
	if (!Lines.f_IsEmpty())
	{
		io_Text.f_Clear();
		io_Text.f_AddStr(Text.data(), mint(Text.size()));
	}
	return Lines;
}

void CKXBackupService_Settings::fs_ReadRegistry(CStr const &_Path, NRegistry::CRegistry &o_Registry, mint _nAttempts, FReadPause const &_fPause)
{
	// Another program (an editor saving it, a virus scanner) may hold the file for a moment: tried again under the file
	// layer's policy for such files, and the administrator hears why the start waits. Nothing else is waited for: a
	// missing file or a denied access fails at once with its reason.
	bool bTold = false;
	NContainer::TCVector<std::uint8_t> Bytes = NFile::CFile::fs_RetryFileOperation<NFile::CExceptionFileInUse>(
		[&]
		{
			try
			{
				return NFile::CFile::fs_ReadFile(_Path);
			}
			catch (NFile::CExceptionFileInUse const &_Exception)
			{
				if (!bTold && _nAttempts > 1)
				{
					DvkLog(NLog::ESeverity_Warning, "Settings file {} cannot be read yet ({}); it is tried again for about half a minute", _Path,
						_Exception.f_GetErrorStr());
					bTold = true;
				}
				throw;
			}
		},
		_nAttempts,
		[&]
		{
			if (_fPause)
				_fPause();
			else
				NFile::CFile::fs_RetryPause();
		});
	// Such a file is still read in the ANSI code page, as every text file without a mark is: a path in it that holds
	// a letter beyond ASCII then names another folder, so the administrator is told why.
	if (mint const Line = fg_KXBackupService_FindUtf8WithoutMark(Bytes.f_GetArray(), Bytes.f_GetLen()))
	{
		DvkLog(NLog::ESeverity_Warning, "Settings file {} has no byte-order mark, so it is read in the system's ANSI code page, but it holds "
			"UTF-8 text (first on line {}): it was probably saved as UTF-8, and letters beyond ASCII (in paths too) read wrongly. Save it "
			"as UTF-8 with a byte-order mark, or as UTF-16", _Path, Line);
	}
	NStream::CBinaryStreamMemoryPtr Stream(Bytes.f_GetArray(), Bytes.f_GetLen(), Bytes.f_GetLen());
	CStr Text = NFile::CFile::fs_ReadTextFileDetectBOM(Stream, false);
	NContainer::TCVector<mint> HashLines = fg_KXBackupService_CommentOutHashLines(Text);
	if (!HashLines.f_IsEmpty())
	{
		DvkLog(NLog::ESeverity_Warning, "Settings file {}, line{} {}: the settings format has no \"#\" or \";\" comments; {} read as if "
			"{} began with //, which is how a comment is written", _Path, HashLines.f_GetLen() > 1 ? "s" : "", fg_LineList(HashLines),
			HashLines.f_GetLen() > 1 ? "they are" : "it is", HashLines.f_GetLen() > 1 ? "they" : "it");
	}
	o_Registry.f_DeleteChildren();
	o_Registry.f_ParseStr(Text, _Path);
}

bool fg_KXBackupService_TrimPathNames(CStr const &_Path, CStr &o_Trimmed)
{
	std::string_view const Path(_Path.f_GetStr(), size_t(_Path.f_GetLen()));
	std::string Trimmed;
	size_t Start = 0;
	while (Start <= Path.size())
	{
		size_t End = Path.find_first_of("/\\", Start);
		if (End == std::string_view::npos)
			End = Path.size();
		std::string_view Name = Path.substr(Start, End - Start);
		if (Name != "." && Name != "..")
		{
			size_t const Kept = Name.find_last_not_of(" .");
			if (!Name.empty() && Kept == std::string_view::npos)
				return false;
			Name = Name.substr(0, Kept == std::string_view::npos ? 0 : Kept + 1);
		}
		Trimmed += Name;
		if (End < Path.size())
			Trimmed += Path[End];
		Start = End + 1;
	}
	o_Trimmed.f_Clear();
	o_Trimmed.f_AddStr(Trimmed.data(), mint(Trimmed.size()));
	return true;
}

EKXBackupService_PathAnchor fg_KXBackupService_PathAnchor(CStr const &_Path)
{
	char const *pPath = _Path.f_GetStr();
	auto fIsSeparator = [](char _Char) { return _Char == '/' || _Char == '\\'; };
	bool const bLetter = (pPath[0] >= 'A' && pPath[0] <= 'Z') || (pPath[0] >= 'a' && pPath[0] <= 'z');
	// A drive alone names its root for a program that never changed folders on it, as the service does not.
	if (bLetter && pPath[1] == ':')
		return fIsSeparator(pPath[2]) || pPath[2] == 0 ? EKXBackupService_PathAnchor_Full : EKXBackupService_PathAnchor_DriveCurrentFolder;
	if (fIsSeparator(pPath[0]))
		return fIsSeparator(pPath[1]) ? EKXBackupService_PathAnchor_Full : EKXBackupService_PathAnchor_CurrentDriveRoot;
	return EKXBackupService_PathAnchor_CurrentFolder;
}

bool fg_KXBackupService_IsPathInside(CStr const &_Path, CStr const &_Folder)
{
	// Windows compares names without regard to case and takes either separator; a separator at the end names the same
	// folder.
	auto fNormal = [](CStr const &_Text)
	{
		std::string Normal;
		for (char const *pChar = _Text.f_GetStr(); *pChar; ++pChar)
		{
			char const Char = *pChar == '\\' ? '/' : *pChar;
			Normal += Char >= 'A' && Char <= 'Z' ? char(Char - 'A' + 'a') : Char;
		}
		while (!Normal.empty() && Normal.back() == '/')
			Normal.pop_back();
		return Normal;
	};
	std::string const Path = fNormal(_Path);
	std::string const Folder = fNormal(_Folder);
	if (Folder.empty() || Path.compare(0, Folder.size(), Folder) != 0)
		return false;
	return Path.size() == Folder.size() || Path[Folder.size()] == '/';
}

namespace
{
	// A name that ends in blanks or dots names another folder under Wine than under Windows, which drops them (a
	// blank inside the quotes is easily missed): the trimmed path is used everywhere, with a Warning.
	bool fg_TrimPath(CSettingsReader &_Reader, char const *_pKey, CStr &io_Path)
	{
		CStr Trimmed;
		if (!fg_KXBackupService_TrimPathNames(io_Path, Trimmed))
		{
			_Reader.f_Warn(_pKey, io_Path, "has a name of blanks and dots alone", CStr(CSettingsReader::mc_pNotBackedUp));
			return false;
		}
		if (!(Trimmed == io_Path))
		{
			_Reader.f_Warn(_pKey, io_Path, "has a name that ends in a blank or a dot, which Windows drops",
				NStr::fg_Format("using {}", NStr::fg_EscapeStr(Trimmed)));
			io_Path = Trimmed;
		}
		return true;
	}

	// A path that names no fixed folder. "C:\Data\Db" written bare reads "C:DataDb": relative to whatever folder is
	// current on drive C. A service's current folder is the Windows system folder: a relative destination would put
	// the backups there, so such a target is left out. False when the target is left out.
	bool fg_CheckAnchor(CSettingsReader &_Reader, char const *_pKey, CStr const &_Path, bool _bDestination)
	{
		EKXBackupService_PathAnchor const Anchor = fg_KXBackupService_PathAnchor(_Path);
		CStr const Consequence(_bDestination ? CSettingsReader::mc_pNotBackedUp : "used as it is");
		if (Anchor == EKXBackupService_PathAnchor_DriveCurrentFolder)
		{
			// Only a bare value can have lost its back-slash.
			_Reader.f_Warn(_pKey, _Path,
				_Reader.f_IsQuoted(_pKey) ? "is relative to the current folder of its drive (write the folder from the drive's root, as \"E:/Backups\")"
										  : "is relative to the current folder of its drive (outside quotes a back-slash joins the text around it)",
				Consequence);
		}
		else if (Anchor == EKXBackupService_PathAnchor_CurrentFolder && _bDestination)
		{
			_Reader.f_Warn(_pKey, _Path,
				"is a relative path (it would name a folder in the service's current folder, the Windows system folder): write it with its "
				"drive, as \"E:/Backups\"",
				Consequence);
		}
		else
			return true;
		return !_bDestination;
	}

	// One "ZentaroDatabase" key; false when the target lacks one of its paths or a path cannot be used.
	bool fg_ReadTarget(CSettingsReader &_Reader, mint _iKey, CKXBackupService_BackupTarget &o_Target)
	{
		CStr const Where = NStr::fg_Format("ZentaroDatabase #{}", _iKey);
		_Reader.f_SetWhere(Where + ": ");
		CStr const NotBackedUp(CSettingsReader::mc_pNotBackedUp);
		struct CPath
		{
			char const *m_pKey;
			CStr *m_pValue;
		} const Paths[] = {{"DatabasePath", &o_Target.m_DatabasePath}, {"TransactionLogPath", &o_Target.m_TransactionLogPath},
			{"Destination", &o_Target.m_Destination}};
		for (auto const &Path : Paths)
		{
			if (!_Reader.f_Line(Path.m_pKey, "", *Path.m_pValue, NotBackedUp))
				return false;
			if (Path.m_pValue->f_IsEmpty())
			{
				_Reader.f_WarnMissing(Path.m_pKey);
				return false;
			}
			if (!fg_TrimPath(_Reader, Path.m_pKey, *Path.m_pValue))
				return false;
			if (Path.m_pValue == &o_Target.m_DatabasePath)
				_Reader.f_SetWhere(NStr::fg_Format("{} ({}): ", Where, o_Target.m_DatabasePath));
		}
		for (auto const &Path : Paths)
		{
			if (!fg_CheckAnchor(_Reader, Path.m_pKey, *Path.m_pValue, Path.m_pValue == &o_Target.m_Destination))
				return false;
		}
		// The snapshot holds the destination's earlier backups too, and the copy takes them along into the next one.
		if (fg_KXBackupService_IsPathInside(o_Target.m_Destination, o_Target.m_DatabasePath)
			|| fg_KXBackupService_IsPathInside(o_Target.m_Destination, o_Target.m_DatabasePath + "Convert"))
		{
			_Reader.f_Warn("Destination", o_Target.m_Destination,
				"lies inside the database, so every backup also copies all the backups made before it and grows with each run",
				CStr("used as it is (choose a folder outside the database)"));
		}
		o_Target.m_BackupStartHour = _Reader.f_Int("BackupStartHour", 2);
		o_Target.m_BackupIntervalHours = _Reader.f_Int("BackupIntervalHours", 24);
		o_Target.m_BackupIntervalRetryMinutes = _Reader.f_Int("BackupIntervalRetryMinutes", 60);
		o_Target.m_LogIntervalSeconds = _Reader.f_Int("LogIntervalSeconds", 600);
		o_Target.m_LimitBackupCount = _Reader.f_Int("LimitBackupCount", -1);
		o_Target.m_bBackupOnStartPending = _Reader.f_Int("BackupOnStart", 0) != 0 ? 1 : 0;
		o_Target.m_NextRun = NTime::CTime();
		o_Target.m_LastSuccess = NTime::CTime();
		return true;
	}
}

void CKXBackupService_Settings::f_Parse(NRegistry::CRegistry const &_Registry, CStr const &_FileName)
{
	fg_KXBackupService_WarnUnreadKeys(_Registry, _FileName);
	CSettingsReader Top(_Registry, _FileName, CStr());

	CKXBackupService_EmailSettings Email;
	Email.m_Host = Top.f_Address("EmailServer", "");
	Email.m_Port = Top.f_Port("EmailServerPort", 25);
	Email.m_FromName = Top.f_Line("EmailsFromName", mc_pDefaultFromName);
	Email.m_FromAddress = Top.f_Address("EmailsFromEmail", mc_pDefaultFromAddress);
	Email.m_User = Top.f_Line("EmailServerLoginName", "");
	Email.m_Password = Top.f_Text("EmailServerLoginPassword", "");
	Email.m_bAuthenticate = Email.m_User.f_IsEmpty() ? 0 : 1;
	std::int32_t const EnableDebug = Top.f_Int("EnableDebug", 0);
	Email.m_SecurityMode = Top.f_SecurityProtocol("EmailSecurityProtocol");
	CStr AdminName = Top.f_Line("EmailSendAdminEmailsToName", "");
	CStr AdminAddress = Top.f_Address("EmailSendAdminEmailsTo", "");
	std::uint32_t const bEmailLogging = Top.f_Int("EmailEnableLogging", 0) != 0 ? 1 : 0;

	// Without a pause after an error, every tick would fail, log and mail again: ten times a second.
	CTime const ErrorRetryTime = Top.f_PositiveSpan("ErrorRetryTime", 1.0f, mc_MaxRetrySeconds / 60.0, 60.0f,
		"is 0 or below (every tick would report the same error again)");
	double const UpdateInterval = Top.f_Double("UpdateInterval", 5.0);

	NContainer::TCVector<CKXBackupService_BackupTarget> Targets;
	mint iKey = 0;
	for (auto Iterator = _Registry.f_FindChildren(gc_KXBackupService_TargetKey); Iterator; ++Iterator)
	{
		if (!(Iterator->m_Key == gc_KXBackupService_TargetKey))
			break;
		CSettingsReader Child(*Iterator, _FileName, CStr());
		CKXBackupService_BackupTarget Target;
		if (fg_ReadTarget(Child, ++iKey, Target))
			Targets.f_Insert(std::move(Target));
	}
	if (Targets.f_IsEmpty())
	{
		DvkLog(NLog::ESeverity_Warning, "Settings file {}: no backup target is configured (no {} block with DatabasePath, TransactionLogPath "
			"and Destination); the service backs nothing up and only sends the start-up report", _FileName, gc_KXBackupService_TargetKey);
	}

	m_Email = std::move(Email);
	m_AdminRecipientName = std::move(AdminName);
	m_AdminRecipientAddress = std::move(AdminAddress);
	m_bEmailLogging = bEmailLogging;
	m_EnableDebug = EnableDebug;
	m_ErrorRetryTime = ErrorRetryTime;
	m_UpdateInterval = UpdateInterval;
	m_Targets = std::move(Targets);
}

CStr CKXBackupService_Settings::f_GetDescription() const
{
	static constexpr char const *c_pSecurity[] = {"None", "Ssl", "Tls"};
	char const *pSecurity = m_Email.m_SecurityMode >= CKXBackupService_EmailSettings::mc_Security_None && m_Email.m_SecurityMode <= CKXBackupService_EmailSettings::mc_Security_Tls ? c_pSecurity[m_Email.m_SecurityMode] : "None";
	CStr Text = NStr::fg_Format("E-mail server: {}:{} security {}; from \"{}\" <{}>; login {}; password {}\n", m_Email.m_Host,
		m_Email.m_Port, pSecurity, m_Email.m_FromName, m_Email.m_FromAddress,
		m_Email.m_bAuthenticate ? m_Email.m_User : CStr("(none)"), m_Email.m_Password.f_IsEmpty() ? "(not set)" : "(set)");
	Text += NStr::fg_Format("Administrator: \"{}\" <{}>; e-mail logging {}; debug {}; error retry {} s; update interval {} s\n",
		m_AdminRecipientName, m_AdminRecipientAddress, m_bEmailLogging, m_EnableDebug, m_ErrorRetryTime.f_ToSecondsDouble(), m_UpdateInterval);
	for (mint i = 0; i < m_Targets.f_GetLen(); ++i)
	{
		auto const &Target = m_Targets[i];
		Text += NStr::fg_Format("Target {}: database {}; transaction log {}; destination {}; start hour {}; interval {} h; retry {} min; "
			"progress every {} s; limit {}; on start {}\n", i, Target.m_DatabasePath, Target.m_TransactionLogPath, Target.m_Destination,
			Target.m_BackupStartHour, Target.m_BackupIntervalHours, Target.m_BackupIntervalRetryMinutes, Target.m_LogIntervalSeconds,
			Target.m_LimitBackupCount, std::int32_t(Target.m_bBackupOnStartPending));
	}
	return Text;
}
