// The message object and the byte form of a mail: headers, encoded words, the MIME body and the text helpers.
#include "projects/xrcc/source/XREmailSMTP.h"

#include "dravinkel/encoding/source/Base64.h"
#include "dravinkel/string/source/Format.h"

#include <cstring>

using namespace NDvk;
using CStr = NStr::CStr;

namespace
{
	// A small stand-in for the script library: provides window.addEvent('domready', ...) for the attached page.
	constexpr char const *mc_PageScriptLibraryComment = "\t// Minimal event helper providing window.addEvent (domready), MIT licence\r\n";
	// Defines window.addEvent. For 'domready' it calls the function at once when the document is
	// no longer loading, and otherwise on DOMContentLoaded. Any other event name goes to
	// addEventListener.
	constexpr char const *mc_PageScriptLibrary =
		"\twindow.addEvent=function(n,f){if(n!='domready'){window.addEventListener(n,f,false);return;}"
		"if(document.readyState!='loading'){f();}else{document.addEventListener('DOMContentLoaded',f,false);}};\r\n";

	// A 45-byte word encodes to 60 Base64 characters, which with "=?UTF-8?B?" and "?=" makes 72.
	constexpr mint mc_MaxEncodedWordBytes = 45;
	constexpr mint mc_MaxHeaderLine = 78;

	// A MIME header parameter ("; name=value") for a line that holds _LineLength characters before it and
	// _AfterLength after it. Printable ASCII that fits stays a quoted string; anything else (non-ASCII, quotes,
	// control characters, or too long) becomes RFC 2231 extended values, percent-encoded UTF-8 cut into
	// numbered sections on folded lines.
	CStr fg_HeaderParameter(mint _LineLength, char const *_pName, CStr const &_Value, mint _AfterLength)
	{
		char const *pValue = _Value.f_GetStr();
		mint Length = _Value.f_GetLen();
		mint NameLength = mint(std::strlen(_pName));
		// The 2 counts "; " and the 3 counts '="' plus the closing quote. Example: "Content-Type:
		// text/html" (23 characters) with name "Email.html" gives 23+2+4+3+10+0 = 42, which is
		// within 78, so the value stays quoted.
		bool bPlain = _LineLength + 2 + NameLength + 3 + Length + _AfterLength <= mc_MaxHeaderLine;
		for (mint i = 0; i < Length && bPlain; ++i)
		{
			auto Byte = std::uint8_t(pValue[i]);
			bPlain = Byte >= 0x20 && Byte < 0x7F && Byte != '"' && Byte != '\\';
		}
		if (bPlain)
			return CStr("; ") + _pName + "=\"" + _Value + "\"";

		// Sections hold at most 50 encoded characters.
		constexpr mint c_SectionLength = 50;
		NContainer::TCVector<CStr> Sections;
		CStr Section;
		for (mint i = 0; i < Length; ++i)
		{
			auto Byte = std::uint8_t(pValue[i]);
			char Encoded[4];
			mint EncodedLength = 1;
			// These are the characters that stay literal in an extended value; every other byte
			// becomes %XX. The Byte != 0 test is needed because strchr would match the string's
			// terminator.
			if ((Byte >= 'a' && Byte <= 'z') || (Byte >= 'A' && Byte <= 'Z') || (Byte >= '0' && Byte <= '9') || (Byte != 0 && std::strchr("!#$&+-.^_`|~", Byte)))
				Encoded[0] = char(Byte);
			else
			{
				constexpr char const *c_pHex = "0123456789ABCDEF";
				Encoded[0] = '%';
				Encoded[1] = c_pHex[Byte >> 4];
				Encoded[2] = c_pHex[Byte & 15];
				EncodedLength = 3;
			}
			// The check runs before a byte's encoding is added, so a %XX triple never straddles
			// two sections.
			if (Section.f_GetLen() + EncodedLength > c_SectionLength)
			{
				Sections.f_Insert(Section);
				Section.f_Clear();
			}
			Section.f_AddStr(Encoded, EncodedLength);
		}
		Sections.f_Insert(Section);
		CStr Result;
		for (mint i = 0; i < Sections.f_GetLen(); ++i)
		{
			Result += ";\r\n\t";
			Result += _pName;
			// A single section is written as name*=UTF-8''..., while several are numbered:
			// name*0*=UTF-8''..., name*1*=.... Only the first section names the charset, with an
			// empty language between the quotes.
			if (Sections.f_GetLen() > 1)
				Result += NStr::fg_Format("*{}", i);
			Result += i == 0 ? "*=UTF-8''" : "*=";
			Result += Sections[i];
		}
		return Result;
	}

	// Returns an empty string for a zero count without touching the pointer.
	CStr fg_Range(char const *_pStart, mint _Count)
	{
		CStr Text;
		if (_Count > 0)
			Text.f_AddStr(_pStart, _Count);
		return Text;
	}
}

// Each line of the text becomes its own escaped HTML line ending in <br>, so "a\nb" gives two
// lines inside one font block. The plain text instead keeps the text exactly as given, line breaks
// included, and adds one LF. The colour goes into the attribute unchanged.
void CXREmailSMTP::CMessage::f_AddParagraph(CStr const &_Text, CStr const &_Colour)
{
	m_HtmlBody += NStr::fg_Format("<p><font size=\"2\" face=\"Verdana\" color=\"#{}\">\r\n", _Colour);
	for (CStr const &Line : fsp_SplitLines(_Text))
		m_HtmlBody += NStr::fg_Format("{}<br>\r\n", fsp_EscapeHtml(Line));
	m_HtmlBody += "</font></p>\r\n";
	m_PlainText += _Text;
	m_PlainText += "\n";
}

CStr CXREmailSMTP::CMessage::f_GetText() const
{
	return m_PlainText;
}

// The page is rebuilt from m_HtmlBody on every call. With m_bAttachPage set, every call appends
// another "Email.html" attachment, so two calls leave two copies.
CStr CXREmailSMTP::CMessage::f_GetHtml()
{
	CStr Page;
	Page += "<html>\n<head>\n\t<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"/>\n</head>\n<body>\n";
	Page += m_HtmlBody;
	Page += "</body>\n</html>\n";
	if (m_bAttachPage)
	{
		CStr Attached = fp_GetAttachedPage();
		CAttachment Attachment;
		Attachment.m_Name = "Email.html";
		Attachment.m_MimeType = "text/html";
		// The attachment takes a byte copy of the page text. The copy is skipped for an empty
		// page, so no zero-length memcpy is made from the string's pointer.
		Attachment.m_Bytes.f_SetLen(Attached.f_GetLen());
		if (Attached.f_GetLen() > 0)
			std::memcpy(Attachment.m_Bytes.f_GetArray(), Attached.f_GetStr(), size_t(Attached.f_GetLen()));
		m_Attachments.f_Insert(std::move(Attachment));
	}
	return Page;
}

// The page is built in this order: the helper script, then a second script that wraps m_PageScript
// in a 'domready' handler, then m_PageBody. m_PageScript and m_PageBody are inserted unescaped.
CStr CXREmailSMTP::CMessage::fp_GetAttachedPage() const
{
	CStr Page;
	Page += "<html>\n<head>\n\t<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"/>\n";
	Page += "\t<script type=\"text/javascript\">\r\n";
	Page += mc_PageScriptLibraryComment;
	Page += mc_PageScriptLibrary;
	Page += "\t</script>\r\n";
	Page += "\t<script type=\"text/javascript\">\n\t\twindow.addEvent('domready', function(){\n";
	Page += m_PageScript;
	Page += "\t\t}); \n\t</script>\n</head>\n<body>\n";
	Page += m_PageBody;
	Page += "</body>\n</html>\n";
	return Page;
}

// A CR LF pair ends one line, not two. "a\r\nb\n" gives ["a","b"], "a\n\nb" gives ["a","","b"],
// and an empty text gives no lines.
NContainer::TCVector<CStr> CXREmailSMTP::fsp_SplitLines(CStr const &_Text)
{
	NContainer::TCVector<CStr> Lines;
	char const *pText = _Text.f_GetStr();
	mint Length = _Text.f_GetLen();
	mint Start = 0;
	for (mint i = 0; i < Length; ++i)
	{
		if (pText[i] != '\r' && pText[i] != '\n')
			continue;
		Lines.f_Insert(fg_Range(pText + Start, i - Start));
		if (pText[i] == '\r' && i + 1 < Length && pText[i + 1] == '\n')
			++i;
		Start = i + 1;
	}
	if (Start < Length)
		Lines.f_Insert(fg_Range(pText + Start, Length - Start));
	return Lines;
}

CStr CXREmailSMTP::fsp_EscapeHtml(CStr const &_Line)
{
	char const *pText = _Line.f_GetStr();
	mint Length = _Line.f_GetLen();
	// Only a leading blank or one of the listed characters forces a copy; any other line is
	// returned as it is. The != 0 test stops strchr from matching the terminator.
	bool bNeeded = Length > 0 && pText[0] == ' ';
	for (mint i = 0; i < Length && !bNeeded; ++i)
		bNeeded = std::strchr("\t\"&'<>", pText[i]) != nullptr && pText[i] != 0;
	if (!bNeeded)
		return _Line;
	CStr Escaped;
	bool bLeading = true;
	for (mint i = 0; i < Length; ++i)
	{
		char Char = pText[i];
		// Blanks become &nbsp; only until the first other character. Example: "  a b" becomes
		// "&nbsp;&nbsp;a b".
		if (Char == ' ' && bLeading)
		{
			Escaped += "&nbsp;";
			continue;
		}
		bLeading = false;
		switch (Char)
		{
		// A tab becomes four non-breaking spaces, wherever it stands.
		case '\t': Escaped += "&nbsp;&nbsp;&nbsp;&nbsp;"; break;
		case '"': Escaped += "&#34;"; break;
		case '&': Escaped += "&#38;"; break;
		case '\'': Escaped += "&#39;"; break;
		case '<': Escaped += "&#60;"; break;
		case '>': Escaped += "&#62;"; break;
		default: Escaped.f_AddStr(&Char, 1); break;
		}
	}
	return Escaped;
}

CStr CXREmailSMTP::fsp_NormalizeNewLines(CStr const &_Text)
{
	char const *pText = _Text.f_GetStr();
	mint Length = _Text.f_GetLen();
	CStr Result;
	mint Start = 0;
	for (mint i = 0; i < Length; ++i)
	{
		if (pText[i] != '\r' && pText[i] != '\n')
			continue;
		if (i > Start)
			Result.f_AddStr(pText + Start, i - Start);
		Result += "\r\n";
		if (pText[i] == '\r' && i + 1 < Length && pText[i + 1] == '\n')
			++i;
		Start = i + 1;
	}
	// Start stays 0 only when no CR or LF was found, so the text is returned unchanged. A text
	// ending in a break also lands here correctly, because Start then equals Length.
	if (Start == 0)
		return _Text;
	if (Start < Length)
		Result.f_AddStr(pText + Start, Length - Start);
	return Result;
}

CStr CXREmailSMTP::fsp_SplitBase64Lines(CStr const &_Base64)
{
	char const *pText = _Base64.f_GetStr();
	mint Length = _Base64.f_GetLen();
	CStr Result;
	// Example: 130 characters give lines of 64, 64 and 2, with no CR LF after the last one.
	for (mint Position = 0; Position < Length; Position += 64)
	{
		if (Position > 0)
			Result += "\r\n";
		Result.f_AddStr(pText + Position, Length - Position < 64 ? Length - Position : 64);
	}
	return Result;
}

CStr CXREmailSMTP::fsp_EncodeHeaderText(CStr const &_Text, bool _bQuote)
{
	CStr Text = _Text;
	if (_bQuote)
	{
		char const *pText = _Text.f_GetStr();
		mint Length = _Text.f_GetLen();
		bool bSpecial = false;
		for (mint i = 0; i < Length && !bSpecial; ++i)
			bSpecial = pText[i] != 0 && std::strchr("\"(),.:;<>@[]\\", pText[i]) != nullptr;
		if (bSpecial)
		{
			Text = "\"";
			for (mint i = 0; i < Length; ++i)
			{
				if (pText[i] == '\\' || pText[i] == '"')
					Text += "\\";
				Text.f_AddStr(pText + i, 1);
			}
			Text += "\"";
		}
	}

	// Control characters (a line break above all) go into encoded words too: as plain text they would end the
	// header and let a value add headers of its own.
	bool bPlain = Text.f_GetLen() <= 40;
	// Only printable ASCII of at most 40 characters, counted after quoting, stays plain.
	for (mint i = 0; i < Text.f_GetLen() && bPlain; ++i)
	{
		auto Byte = std::uint8_t(Text.f_GetStr()[i]);
		bPlain = Byte >= 0x20 && Byte < 0x7F;
	}
	if (bPlain)
		return Text;

	// Encoded words carry the text itself: quotes and escapes belong only to the plain form.
	char const *pText = _Text.f_GetStr();
	mint Length = _Text.f_GetLen();
	CStr Result;
	mint Start = 0;
	mint nCodePoints = 0;
	auto fFlush = [&](mint _End)
	{
		// Every word after the first starts on a folded line (CR LF and a blank), closing the
		// previous word with "?=".
		Result += Result.f_IsEmpty() ? "=?UTF-8?B?" : "?=\r\n =?UTF-8?B?";
		Result += NDataProcessing::fg_EncodeBase64(fg_Range(pText + Start, _End - Start));
		Start = _End;
		nCodePoints = 0;
	};
	for (mint i = 0; i < Length; ++i)
	{
		// Words are cut only at the first byte of a code point, so no UTF-8 sequence is split
		// across two words.
		if ((std::uint8_t(pText[i]) & 0xC0) == 0x80)
			continue; // continuation byte of the current code point
		mint CodePointLength = 1;
		while (i + CodePointLength < Length && (std::uint8_t(pText[i + CodePointLength]) & 0xC0) == 0x80)
			++CodePointLength;
		// At most 16 code points, and at most 45 bytes: 60 Base64 characters keep a word within 75 characters.
		if (nCodePoints == 16 || (i - Start) + CodePointLength > mc_MaxEncodedWordBytes)
			fFlush(i);
		++nCodePoints;
	}
	if (Length > Start)
		fFlush(Length);
	// Closes the last word, which opens the first time fFlush runs.
	Result += "?=";
	return Result;
}

bool CXREmailSMTP::fsp_IsSafeAddress(CStr const &_Address)
{
	char const *pText = _Address.f_GetStr();
	for (mint i = 0; i < _Address.f_GetLen(); ++i)
	{
		auto Byte = std::uint8_t(pText[i]);
		if (Byte < 0x20 || Byte == 0x7F || Byte == '<' || Byte == '>')
			return false;
	}
	return true;
}

CStr CXREmailSMTP::fsp_BuildMimeBody(CStr const &_Html, CStr const &_Text, NContainer::TCVector<CMessage::CAttachment> const &_Attachments)
{
	CStr Body;
	// The multipart/mixed wrapper is added only when there are attachments. Without it, the body
	// is just the alternative part holding the plain text first and then the HTML.
	bool bMixed = !_Attachments.f_IsEmpty();
	if (bMixed)
		Body += "Content-Type: multipart/mixed;\r\n\tboundary=\"_AttachmentBoundrary_\"\r\n\r\n--_AttachmentBoundrary_\r\n";
	Body += "Content-Type: multipart/alternative;\r\n\tboundary=\"_MessageBoundrary_\"\r\n\r\n--_MessageBoundrary_\r\n";
	Body += "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: BASE64\r\n\r\n";
	Body += fsp_SplitBase64Lines(NDataProcessing::fg_EncodeBase64(_Text));
	Body += "\r\n--_MessageBoundrary_\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: BASE64\r\n\r\n";
	Body += fsp_SplitBase64Lines(NDataProcessing::fg_EncodeBase64(_Html));
	Body += "\r\n--_MessageBoundrary_--\r\n\r\n";
	for (CMessage::CAttachment const &Attachment : _Attachments)
	{
		// The type is a header value: quotes and control characters would break out.
		auto fParameter = [](CStr const &_Value)
		{
			CStr Clean;
			char const *pText = _Value.f_GetStr();
			for (mint i = 0; i < _Value.f_GetLen(); ++i)
			{
				auto Byte = std::uint8_t(pText[i]);
				// Control characters, quotes and backslashes in the MIME type become underscores.
				char Char = (Byte < 0x20 || Byte == 0x7F || Byte == '"' || Byte == '\\') ? '_' : pText[i];
				Clean.f_AddStr(&Char, 1);
			}
			return Clean;
		};
		Body += "--_AttachmentBoundrary_\r\n";
		CStr ContentType = "Content-Type: " + fParameter(Attachment.m_MimeType);
		Body += ContentType + fg_HeaderParameter(ContentType.f_GetLen(), "name", Attachment.m_Name, 0) + "\r\n";
		Body += "Content-Description: email.html\r\n";
		constexpr char const *c_pDisposition = "Content-Disposition: attachment";
		// The 8 reserves room for the "; size=0" that follows on the same line.
		Body += CStr(c_pDisposition) + fg_HeaderParameter(mint(std::strlen(c_pDisposition)), "filename", Attachment.m_Name, 8) + "; size=0\r\n";
		Body += "Content-Transfer-Encoding: base64\r\n\r\n";
		Body += fsp_SplitBase64Lines(NDataProcessing::fg_EncodeBase64(Attachment.m_Bytes));
		Body += "\r\n";
	}
	if (bMixed)
		Body += "--_AttachmentBoundrary_--\r\n\r\n";
	return Body;
}

CStr CXREmailSMTP::fsp_BuildMailData(CSettings const &_Settings, CStr const &_ToName, CStr const &_ToAddress, CStr const &_Subject,
	std::uint32_t _bImportant, CStr const &_MimeBody, NTime::CTime const &_LocalTime, mint _OffsetSeconds)
{
	CStr Data;
	Data += "From: ";
	Data += fsp_EncodeHeaderText(_Settings.m_FromName, true);
	// The addresses stay as they are: an encoded word is no address. Both were checked for control characters
	// and angle brackets when they were given.
	Data += "\r\n <";
	Data += _Settings.m_FromAddress;
	Data += ">\r\nTo: ";
	Data += fsp_EncodeHeaderText(_ToName, true);
	Data += "\r\n <";
	Data += _ToAddress;
	Data += ">\r\n";

	NTime::CCalendarFields Fields = NTime::fg_TimeToCalendar(_LocalTime);
	// Example: 5400 seconds gives OffsetHours 1 and OffsetMinutes 30, so the zone is written
	// "+0130".
	mint OffsetHours = _OffsetSeconds / 3600;
	mint OffsetMinutes = NTime::fg_GetMinuteOfHour(NTime::CTime::fs_Seconds(_OffsetSeconds));
	char const *pSign = (OffsetHours < 0 || OffsetMinutes < 0) ? "-" : "+";
	Data += NStr::fg_Format("Date: {}, {} {} {} {sj2,sf0}:{sj2,sf0}:{sj2,sf0} {}{sj2,sf0}{sj2,sf0}\r\n", NTime::fg_GetDayOfWeekName(Fields.m_DayOfWeek),
		Fields.m_DayOfMonth, NTime::fg_GetMonthName(Fields.m_Month), Fields.m_Year, Fields.m_Hour, Fields.m_Minute, Fields.m_Second, pSign,
		OffsetHours < 0 ? -OffsetHours : OffsetHours, OffsetMinutes < 0 ? -OffsetMinutes : OffsetMinutes);

	Data += "Subject: ";
	Data += fsp_EncodeHeaderText(_Subject, false);
	Data += "\r\nX-Mailer: Dravinkel\r\n";
	if (_bImportant)
		Data += "Importance: High\r\n";
	Data += "MIME-Version: 1.0\r\n";
	Data += NStr::fg_Format("Return-Path: <{}>\r\n", _Settings.m_FromAddress);
	Data += _MimeBody;

	// Transparency: a line that starts with a dot gets one more, so no text can end the data early. Headers,
	// boundaries and Base64 lines never start with one, so regular mails are unchanged.
	CStr Stuffed;
	char const *pData = Data.f_GetStr();
	mint Length = Data.f_GetLen();
	mint Start = 0;
	for (mint i = 0; i < Length; ++i)
	{
		// A dot counts as starting a line when it is the first character of the data or follows CR
		// LF.
		if (pData[i] == '.' && (i == 0 || (i >= 2 && pData[i - 1] == '\n' && pData[i - 2] == '\r')))
		{
			Stuffed.f_AddStr(pData + Start, i - Start);
			Stuffed += ".";
			// Start is set to the dot itself, so the dot is copied again with the next piece. This
			// is what doubles it: "\r\n.x" becomes "\r\n..x".
			Start = i;
		}
	}
	// When no line starts with a dot, Data is kept as it is and the copy is discarded.
	if (Start > 0)
	{
		Stuffed.f_AddStr(pData + Start, Length - Start);
		Data = Stuffed;
	}
	// Ends with the "." line without its CR LF, which the sending side adds.
	Data += "\r\n.";
	return Data;
}
