// Text files by their byte-order mark.
#include "FileTestSupport.h"

#include "dravinkel/file/source/BinaryStreamFile.h"
#include "dravinkel/stream/source/BinaryStreamMemory.h"

using namespace NDvk;
using namespace NFileTest;
using NDvk::NFile::CFile;

TEST(TextFileRead, MarksDecideTheEncoding)
{
	struct CCase
	{
		std::string m_Bytes;
		// When set, markless bytes are kept exactly as they are; a byte-order mark still decides
		// the encoding either way.
		bool m_bRaw;
		std::string m_Text;
		// The stream position after reading, normally the full length; an incomplete trailing code
		// unit stays unread, so FF FE 41 00 42 stops at 4 of 5.
		mint m_EndPosition;
	};
	// A mark counts only when complete, so EF BB followed by "x" passes through unchanged; FF FE
	// 00 00 reads as UTF-32 rather than UTF-16, and UTF-16 surrogate pairs become one four-byte
	// UTF-8 character.
	CCase const Cases[] = {
		{"", false, "", 0},
		{"\xEF\xBB\xBF", false, "", 3},
		{"\xFF\xFE", false, "", 2},
		{std::string("\xFF\xFE\x41\x00\x42", 5), false, "A", 4},
		{std::string("\xFF\xFE\x00\x00\x41\x00\x00\x00", 8), false, "A", 8},
		{std::string("\x00\x00\xFE\xFF\x00\x00\x00\x41\x00\x01\xF6\x00", 12), false, "A\xF0\x9F\x98\x80", 12},
		{std::string("\xFE\xFF\x00\x41\x00\xE9", 6), false, "A\xC3\xA9", 6},
		{std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), false, "\xF0\x9F\x98\x80", 6},
		{"\xEF\xBB\xBF" "caf\xC3\xA9", true, "caf\xC3\xA9", 8},
		{"\xEF\xBB\xBF" "caf\xC3\xA9", false, "caf\xC3\xA9", 8},
		{"\xEF\xBB" "x", true, "\xEF\xBB" "x", 3},
		{"\xE9\x41", true, "\xE9\x41", 2},
		{"plain text\r\n", false, "plain text\r\n", 12},
		{"A", false, "A", 1},
	};
	for (CCase const &Case : Cases)
	{
		NStream::CBinaryStreamMemory Stream;
		if (!Case.m_Bytes.empty())
			Stream.f_FeedBytes(Case.m_Bytes.data(), Case.m_Bytes.size());
		// Rewinds after feeding so the read starts at the first byte.
		Stream.f_SetPosition(0);
		EXPECT_EQ(Case.m_Text, fg_Std(CFile::fs_ReadTextFileDetectBOM(Stream, Case.m_bRaw))) << Case.m_Bytes;
		EXPECT_EQ(Case.m_EndPosition, Stream.f_GetPosition()) << Case.m_Bytes;
		// The non-tracked variant must give the same text from the same start.
		Stream.f_SetPosition(0);
		EXPECT_EQ(Case.m_Text, std::string(CFile::fs_ReadTextFileDetectBOMNonTracked(Stream, Case.m_bRaw).f_GetStr())) << Case.m_Bytes;
	}
}

TEST(TextFileRead, MarklessTextFromTheAnsiCodePage)
{
	NStream::CBinaryStreamMemory Stream;
	Stream.f_FeedBytes("\xE9\x41", 2);
	Stream.f_SetPosition(0);
	CStr Text = CFile::fs_ReadTextFileDetectBOM(Stream, false);
	// The code page decides; this one must turn the byte into the letter it stands for there.
	wchar_t Wide[2];
	// Asks Windows for the same conversion under CP_ACP, so the expectation follows whatever ANSI
	// code page the system uses.
	ASSERT_EQ(2, MultiByteToWideChar(CP_ACP, 0, "\xE9\x41", 2, Wide, 2));
	EXPECT_EQ(fg_Std(NSys::fg_ConvertStr<CStr>(Wide, 2)), fg_Std(Text));
	// The exact UTF-8 result is known only under code page 1252.
	if (GetACP() == 1252)
	{
		EXPECT_EQ("\xC3\xA9" "A", fg_Std(Text));
	}
}

TEST(TextFileRead, ReadsFromTheStreamPosition)
{
	NStream::CBinaryStreamMemory Stream;
	Stream.f_FeedBytes("head\xEF\xBB\xBFtail", 11);
	// Detection starts at the current position, so the mark after "head" is the one seen, and the
	// four bytes before it are skipped.
	Stream.f_SetPosition(4);
	EXPECT_EQ("tail", fg_Std(CFile::fs_ReadTextFileDetectBOM(Stream, false)));
}

using TextFile = CScratchDirectory;

TEST_F(TextFile, WholeFilesByPath)
{
	// With the mark flag set, even an empty string writes the three-byte UTF-8 mark.
	CFile::fs_WriteStringToFile(f_Path("bom"), "", true);
	EXPECT_EQ("\xEF\xBB\xBF", f_Contents("bom"));
	CFile::fs_WriteStringToFile(f_Path("text"), "r\xC3\xA9sum\xC3\xA9", true);
	EXPECT_EQ("r\xC3\xA9sum\xC3\xA9", fg_Std(CFile::fs_ReadStringFromFile(f_Path("text"))));
	// Without the flag the bytes go out unmarked, and reading them back in raw mode keeps them as
	// UTF-8.
	CFile::fs_WriteStringToFile(f_Path("raw"), "r\xC3\xA9sum\xC3\xA9", false);
	EXPECT_EQ("r\xC3\xA9sum\xC3\xA9", fg_Std(CFile::fs_ReadStringFromFile(f_Path("raw"), true)));
	EXPECT_EQ("r\xC3\xA9sum\xC3\xA9", f_Contents("raw"));

	NStr::CStrNonTracked Path(f_Path("crash").f_GetStr());
	CFile::fs_WriteStringToFileNonTracked(Path, "report");
	// Takes no mark flag yet still writes the UTF-8 mark ahead of the text.
	EXPECT_EQ("\xEF\xBB\xBFreport", f_Contents("crash"));
	EXPECT_STREQ("report", CFile::fs_ReadStringFromFileNonTracked(Path).f_GetStr());

	f_Create("utf16", std::string("\xFF\xFE\x68\x00\x69\x00", 6));
	EXPECT_EQ("hi", fg_Std(CFile::fs_ReadStringFromFile(f_Path("utf16"))));
	// The same reader also accepts an open file stream positioned at its start.
	NFile::CBinaryStreamFile Stream(f_Path("utf16"), 0x1184);
	Stream.f_SetPosition(0);
	EXPECT_EQ("hi", fg_Std(CFile::fs_ReadStringFromFile(Stream)));

	// A missing file surfaces the CreateFile error as a file exception instead of yielding empty
	// text.
	EXPECT_TRUE(fg_StartsWith(fg_Message<NFile::CExceptionFile>([&] { CFile::fs_ReadStringFromFile(f_Path("missing")); }),
		"Windows returned an error from CreateFile("));
}
