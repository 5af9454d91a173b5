// The cached file object: the block cache, positions and lengths, access checks and closing.
#include "FileTestSupport.h"

#include "dravinkel/file/source/platform/FileOpen.h"

#include <cstring>

using namespace NDvk;
using namespace NFileTest;
using NDvk::NFile::CFile;

using FileCached = CScratchDirectory;

namespace
{
	std::string fg_Pattern(mint _Length)
	{
		std::string Result(size_t(_Length), '\0');
		for (mint i = 0; i < _Length; ++i)
			Result[size_t(i)] = char('a' + (i * 7 + i / 251) % 26);
		return Result;
	}
}

TEST_F(FileCached, ReadsAcrossBlocksAndStopsAtTheEnd)
{
	std::string Data = fg_Pattern(40000);
	f_Create("f", Data);
	CFile File;
	File.f_Open(f_Path("f"), 0x1184);
	EXPECT_EQ(40000, File.f_GetLength());
	std::string Read(40000, '\0');
	File.f_Read(Read.data(), 40000);
	EXPECT_EQ(Data, Read);
	EXPECT_TRUE(File.f_IsAtEndOfFile());

	// Small reads at scattered positions, each crossing or hitting blocks.
	for (mint Position : {16380, 0, 32767, 39990, 16384, 5})
	{
		char Buffer[10];
		File.f_SetPosition(Position);
		File.f_Read(Buffer, 10);
		EXPECT_EQ(Data.substr(size_t(Position), 10), std::string(Buffer, 10)) << Position;
		EXPECT_EQ(Position + 10, File.f_GetPosition());
	}

	// A read that ends exactly at the length succeeds; one byte more moves nothing.
	char Buffer[11];
	File.f_SetPosition(39990);
	EXPECT_EQ("Read call would have read past end of file", fg_Message<NFile::CExceptionFile>([&] { File.f_Read(Buffer, 11); }));
	EXPECT_EQ(39990, File.f_GetPosition());
	EXPECT_TRUE(File.f_IsValidReadPosition(39999));
	EXPECT_FALSE(File.f_IsValidReadPosition(40000));
	EXPECT_FALSE(File.f_IsValidReadPosition(-1));
}

TEST_F(FileCached, ReadsComeFromTheCachedBlock)
{
	f_Create("f", fg_Pattern(100));
	CFile File;
	File.f_Open(f_Path("f"), 0x1184);
	char First;
	File.f_Read(&First, 1);
	// Changed behind the object's back: the block in memory still holds the old bytes.
	f_Create("f", std::string(100, 'Z'));
	char Buffer[10];
	File.f_Read(Buffer, 10);
	EXPECT_EQ(fg_Pattern(100).substr(1, 10), std::string(Buffer, 10));
	// A new cache size drops the block: the next read sees the file.
	File.f_SetCacheSize(20000);
	File.f_SetPosition(0);
	File.f_Read(Buffer, 10);
	EXPECT_EQ(std::string(10, 'Z'), std::string(Buffer, 10));
}

TEST_F(FileCached, WritesStayInTheBlockUntilFlushOrClose)
{
	CFile File;
	File.f_Open(f_Path("f"), 0x1188);
	std::string Data = fg_Pattern(100);
	File.f_Write(Data.data(), 100);
	EXPECT_EQ(100, File.f_GetLength());
	EXPECT_EQ(100, File.f_GetPosition());
	EXPECT_EQ("", f_Contents("f"));
	File.f_Flush(true);
	EXPECT_EQ(Data, f_Contents("f"));

	// Writes across block boundaries and back.
	std::string Big = fg_Pattern(50000);
	File.f_SetPosition(0);
	File.f_Write(Big.data(), 50000);
	File.f_SetPosition(16000);
	File.f_Write("0123456789", 10);
	Big.replace(16000, 10, "0123456789");
	File.f_SetPositionFromEnd(0);
	File.f_Write("end", 3);
	Big += "end";
	EXPECT_EQ(50003, File.f_GetLength());
	// Read back through the cache before anything is closed.
	std::string Read(50003, '\0');
	File.f_SetPosition(0);
	EXPECT_EQ("Cannot perform read, file not opened for read", fg_Message<NFile::CExceptionFile>([&] { File.f_Read(Read.data(), 1); }));
	File.f_Close();
	EXPECT_FALSE(File.f_IsOpen());
	EXPECT_EQ(Big, f_Contents("f"));

	File.f_Open(f_Path("f"), 0x112C); // read and write, keep
	File.f_Read(Read.data(), 50003);
	EXPECT_EQ(Big, Read);

	// A read of a block or more goes past the cache to the system: what the block holds unwritten is in it too.
	File.f_SetPosition(20000);
	File.f_Write("abc", 3);
	Big.replace(20000, 3, "abc");
	File.f_SetPosition(0);
	File.f_Read(Read.data(), 50003);
	EXPECT_EQ(Big, Read);
}

TEST_F(FileCached, GapsAndTruncationReadAsZeros)
{
	CFile File;
	File.f_Open(f_Path("f"), 0x112C);
	std::string Data = fg_Pattern(1000);
	File.f_Write(Data.data(), 1000);
	File.f_SetLength(10);
	EXPECT_EQ(10, File.f_GetLength());
	EXPECT_EQ(1000, File.f_GetPosition()); // the position stays
	File.f_SetPosition(500);
	File.f_Write("x", 1);
	File.f_SetPosition(20000); // past the end: allowed with write access
	File.f_Write("y", 1);
	File.f_Close();
	std::string Expected = Data.substr(0, 10) + std::string(490, '\0') + "x" + std::string(20000 - 501, '\0') + "y";
	EXPECT_EQ(Expected, f_Contents("f"));
}

TEST_F(FileCached, PositionRules)
{
	f_Create("f", "0123456789");
	CFile Read;
	Read.f_Open(f_Path("f"), 0x1184);
	struct CCase
	{
		char const *m_pOperation;
		mint m_Argument;
		char const *m_pMessage;
		mint m_Position;
	};
	CCase const Cases[] = {
		{"set", 10, nullptr, 10},
		{"set", 11, "Position is past end of file", 10},
		{"set", -1, "Position is negative", 10},
		{"set", 4, nullptr, 4},
		{"add", 6, nullptr, 10},
		{"add", 1, "New position would past end of file", 10},
		{"add", -11, "New position would negative", 10},
		{"add", -3, nullptr, 7},
		{"end", 0, nullptr, 10},
		{"end", -4, nullptr, 6},
		{"end", 1, "Position is past end of file", 6},
		{"end", -11, "Position is negative", 6},
	};
	for (CCase const &Case : Cases)
	{
		std::string Message = fg_Message<NFile::CExceptionFile>([&] {
			if (Case.m_pOperation[0] == 's')
				Read.f_SetPosition(Case.m_Argument);
			else if (Case.m_pOperation[0] == 'a')
				Read.f_AddPosition(Case.m_Argument);
			else
				Read.f_SetPositionFromEnd(Case.m_Argument);
		});
		EXPECT_EQ(Case.m_pMessage ? Case.m_pMessage : "<no exception>", Message) << Case.m_pOperation << " " << Case.m_Argument;
		EXPECT_EQ(Case.m_Position, Read.f_GetPosition()) << Case.m_pOperation << " " << Case.m_Argument;
	}

	CFile Write;
	Write.f_Open(f_Path("g"), 0x1188);
	Write.f_SetPosition(100);
	Write.f_AddPosition(5);
	Write.f_SetPositionFromEnd(7);
	EXPECT_EQ(7, Write.f_GetPosition());
	EXPECT_EQ("Position is negative", fg_Message<NFile::CExceptionFile>([&] { Write.f_SetPosition(-1); }));
	EXPECT_EQ(0, Write.f_GetLength());
}

TEST_F(FileCached, ClosedObjectAndAccessChecks)
{
	CFile File;
	EXPECT_EQ("File not open", fg_Message<NFile::CExceptionFile>([&] { File.f_GetLength(); }));
	try
	{
		char Byte;
		File.f_Read(&Byte, 1);
	}
	catch (NFile::CExceptionFile const &_Exception)
	{
		EXPECT_STREQ("NDvk::NFile::CFile::fp_CheckOpen", _Exception.f_GetFunction());
		EXPECT_STREQ("dravinkel/file/source/dravinkel_file", _Exception.f_GetFile());
		EXPECT_STREQ("CExceptionFile", _Exception.f_GetTypeName());
	}
	File.f_Close(); // nothing to do
	f_Create("f", "abc");
	File.f_Open(f_Path("f"), 0x1184);
	EXPECT_EQ("Cannot perform write, file not opened for write", fg_Message<NFile::CExceptionFile>([&] { File.f_Write("x", 1); }));
	// Opening again closes the first file.
	File.f_Open(f_Path("g"), 0x1188);
	File.f_Write("new", 3);
	File.f_Open(f_Path("f"), 0x1184);
	EXPECT_EQ("new", f_Contents("g"));
	EXPECT_EQ(3, File.f_GetLength());
}

TEST_F(FileCached, ShortReadWhileFillingABlock)
{
	f_Create("f", fg_Pattern(100));
	CFile File;
	File.f_Open(f_Path("f"), 0x1184);
	f_Create("f", "short"); // truncated by someone else; the object still knows 100 bytes
	char Buffer[50];
	try
	{
		File.f_Read(Buffer, 50);
		ADD_FAILURE() << "no exception";
	}
	catch (NFile::CExceptionFile const &_Exception)
	{
		EXPECT_EQ("Not all bytes were read", fg_Std(_Exception.f_GetErrorStr()));
		EXPECT_STREQ("NDvk::NFile::CFile::fp_GetCache", _Exception.f_GetFunction());
	}
	EXPECT_EQ(0, File.f_GetPosition());
}

TEST_F(FileCached, UncachedFileAsksTheSystem)
{
	f_Create("f", "abc");
	CFile File;
	File.f_Open(f_Path("f"), 0x1184 | 0x800 | 0x8 | 0x20);
	EXPECT_EQ(3, File.f_GetLength());
	f_Create("f", "abcdef");
	EXPECT_EQ(6, File.f_GetLength());
	File.f_SetPosition(6);
	File.f_Write("gh", 2);
	EXPECT_EQ("abcdefgh", f_Contents("f")); // no block in between
	File.f_SetPosition(2);
	char Buffer[4];
	File.f_Read(Buffer, 4);
	EXPECT_EQ("cdef", std::string(Buffer, 4));
	File.f_SetCacheSize(100); // no effect without a cache
	File.f_SetLength(1);
	EXPECT_EQ(1, File.f_GetLength());

	// A directory opens uncached.
	CreateDirectoryW(f_WindowsPath("dir").f_GetStr(), nullptr);
	CFile Directory;
	Directory.f_Open(f_Path("dir"), 0x10001);
	EXPECT_EQ(1u, Directory.f_GetAttributes() & 1u);
}

TEST_F(FileCached, FailingFinalWriteClosesTheHandle)
{
	for (bool bRethrow : {true, false})
	{
		CFile File;
		File.f_Open(f_Path("f"), 0x1188);
		File.f_Write("cached bytes", 12);
		// The object's handle is swapped for one without write access, so that writing the block fails.
		NSys::NFile::CFileHandle *pHandle = File.fp_CheckOpen();
		HANDLE hOriginal = pHandle->m_hHandle;
		HANDLE hReadOnly = nullptr;
		ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), hOriginal, GetCurrentProcess(), &hReadOnly, GENERIC_READ, FALSE, 0));
		pHandle->m_hHandle = hReadOnly;
		std::string Message = fg_Message<NFile::CExceptionFile>([&] { File.f_Close(bRethrow); });
		if (bRethrow)
			EXPECT_TRUE(fg_StartsWith(Message, "Windows returned an error from WriteFile(")) << Message;
		else
			EXPECT_EQ("<no exception>", Message);
		EXPECT_FALSE(File.f_IsOpen());
		// The read-only duplicate was closed with the object.
		DWORD Flags;
		EXPECT_FALSE(GetHandleInformation(hReadOnly, &Flags));
		CloseHandle(hOriginal);
		EXPECT_EQ("", f_Contents("f"));
	}
}

TEST_F(FileCached, NonTrackedOpen)
{
	CFile File;
	File.f_Open(NStr::CStrNonTracked(f_Path("f").f_GetStr()), 0x1188);
	File.f_Write("nontracked", 10);
	File.f_SetAttributes(0x40);
	EXPECT_EQ(0x40u, File.f_GetAttributes() & 0x40u);
	File.f_Close();
	EXPECT_EQ("nontracked", f_Contents("f"));
}

TEST_F(FileCached, ReadsInsideTheBlockKeepTheirChecks)
{
	CFile File;
	File.f_Open(f_Path("f"), 0x11AC); // read and write
	File.f_Write("0123456789", 10);
	File.f_SetPosition(0);
	char Buffer[8];
	File.f_Read(Buffer, 4); // the block is cached now
	EXPECT_EQ("0123", std::string(Buffer, 4));
	File.f_SetPosition(12); // past the end, inside the block
	EXPECT_EQ("Read call would have read past end of file", fg_Message<NFile::CExceptionFile>([&] { File.f_Read(Buffer, 1); }));
	File.f_SetPosition(8);
	EXPECT_EQ("Read call would have read past end of file", fg_Message<NFile::CExceptionFile>([&] { File.f_Read(Buffer, 3); }));
	File.f_Read(Buffer, 2);
	EXPECT_EQ("89", std::string(Buffer, 2));
	File.f_Read(Buffer, 0);
	EXPECT_EQ(10, File.f_GetPosition());
	// A write-only file cannot read its own block.
	CFile WriteOnly;
	WriteOnly.f_Open(f_Path("g"), 0x1188);
	WriteOnly.f_Write("abc", 3);
	WriteOnly.f_SetPosition(0);
	EXPECT_EQ("Cannot perform read, file not opened for read", fg_Message<NFile::CExceptionFile>([&] { WriteOnly.f_Read(Buffer, 1); }));
	File.f_Close();
	EXPECT_EQ("Cannot perform write, file not opened for write", fg_Message<NFile::CExceptionFile>([&] {
		CFile ReadOnly;
		ReadOnly.f_Open(f_Path("f"), 0x1184);
		ReadOnly.f_Read(Buffer, 1);
		ReadOnly.f_Write("x", 1);
	}));
}
