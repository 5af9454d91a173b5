// Streams over files, and the binary readers and writers fed directly by a file.
#include "FileTestSupport.h"

#include "dravinkel/container/test/RegistryBinaryTestWriter.h"
#include "dravinkel/file/source/BinaryStreamFile.h"
#include "dravinkel/file/source/FileException.h"
#include "dravinkel/file/source/FileSystemInterface.h"
#include "dravinkel/file/source/platform/FileWriteCalls.h"
#include "dravinkel/string/source/StrStream.h"
#include "dravinkel/cryptography/source/MD5.h"

#include <functional>

using namespace NDvk;
using namespace NFileTest;
using NDvk::NFile::CFile;

using BinaryStreamFile = CScratchDirectory;

TEST_F(BinaryStreamFile, OperationsReachTheFile)
{
	{
		NFile::CBinaryStreamFile Stream(f_Path("s"), 0x11AC);
		EXPECT_TRUE(Stream.f_IsValid());
		// Four bytes of integer and four of mint, the size f_GetMintSize reports below, give a
		// length of 8 with the position at the end.
		Stream.f_FeedInteger<std::uint32_t>(0x01020304);
		Stream.f_FeedMint(-2);
		EXPECT_EQ(8, Stream.f_GetLength());
		EXPECT_TRUE(Stream.f_IsAtEndOfStream());
		// Four bytes back from the end is position 4, where the mint starts.
		Stream.f_SetPositionFromEnd(-4);
		EXPECT_EQ(-2, Stream.f_ConsumeMint());
		Stream.f_SetPosition(0);
		EXPECT_EQ(0x01020304u, Stream.f_ConsumeInteger<std::uint32_t>());
		// Reading the integer left the position at 4; stepping back 4 returns to 0, and of 8 bytes
		// positions 0 to 7 can be read.
		Stream.f_AddPosition(-4);
		EXPECT_TRUE(Stream.f_IsValidReadPosition(7));
		EXPECT_FALSE(Stream.f_IsValidReadPosition(8));
		Stream.f_SetCacheSize(4);
		// Cutting to 6 keeps the integer and the first two bytes of the mint, and the flush puts
		// them on disk.
		Stream.f_SetLength(6);
		Stream.f_Flush(false);
		// The bytes are little-endian: 0x01020304 is stored as 04 03 02 01, and -2 begins with FE
		// FF.
		EXPECT_EQ(std::string("\x04\x03\x02\x01\xFE\xFF", 6), f_Contents("s"));
		EXPECT_EQ(4u, Stream.f_GetMintSize());
		EXPECT_EQ(1u, Stream.f_GetByteOrder());
	}
	NFile::CBinaryStreamFile Closed;
	EXPECT_FALSE(Closed.f_IsValid());
	// A stream without a file throws instead of answering a length.
	EXPECT_EQ("File not open", fg_Message<NFile::CExceptionFile>([&] { Closed.f_GetLength(); }));

	CFile File;
	File.f_Open(f_Path("s"), 0x1184);
	// The pointer form reads through a CFile the caller opened and keeps.
	NFile::CBinaryStreamFilePtr Pointer(File);
	std::uint8_t Bytes[6];
	Pointer.f_ConsumeBytes(Bytes, 6);
	EXPECT_EQ(0xFE, Bytes[4]);
	EXPECT_EQ("Read call would have read past end of file", fg_Message<NFile::CExceptionFile>([&] { Pointer.f_ConsumeBytes(Bytes, 1); }));

	NPtr::TCSharedPointer<NFile::CBinaryStreamFileShared> pShared = NFile::CBinaryStreamFileShared::fs_Open(f_Path("t"), 0x1188);
	NPtr::TCSharedPointer<NFile::CBinaryStreamFileShared> pSecond = pShared;
	pShared->f_FeedBytes("shared", 6);
	// Dropping one of two references leaves the stream open and its six bytes off the disk; they
	// appear when the last reference goes.
	pShared = nullptr;
	EXPECT_EQ("", f_Contents("t")); // still open through the second reference
	pSecond = nullptr;
	EXPECT_EQ("shared", f_Contents("t"));
}

TEST_F(BinaryStreamFile, StreamedStringsAndRegistryTreesFromAFile)
{
	// Streamed strings written to and read from a file object itself.
	{
		CFile File;
		File.f_Open(f_Path("strings"), 0x1188);
		// The empty string and the UTF-8 text must come back unchanged and in order.
		CStr("first").f_Feed(File);
		CStr().f_Feed(File);
		CStr("\xC3\xA9t\xC3\xA9").f_Feed(File);
		File.f_Close();
	}
	{
		CFile File;
		File.f_Open(f_Path("strings"), 0x1184);
		CStr First, Empty, Third;
		First.f_Consume(File);
		Empty.f_Consume(File);
		Third.f_Consume(File);
		EXPECT_EQ("first", fg_Std(First));
		EXPECT_TRUE(Empty.f_IsEmpty());
		EXPECT_EQ("\xC3\xA9t\xC3\xA9", fg_Std(Third));
		EXPECT_TRUE(File.f_IsAtEndOfFile());
		CStr More;
		// At the end of the file a further string read throws the file's own error.
		EXPECT_EQ("Read call would have read past end of file", fg_Message<NFile::CExceptionFile>([&] { More.f_Consume(File); }));
	}

	// A string table and two trees, read back from the file and through a file stream.
	NRegistry::CRegistry Source;
	Source.f_ParseStr(NRegistryTest::fg_SampleText(), "settings.txt");
	NRegistry::CRegistry Small;
	Small.f_ParseStr("a 1\nb { c 2 }\n", "small.txt");
	NRegistryTest::CBinaryWriter Writer;
	Writer.f_Collect(Source);
	Writer.f_Collect(Small);
	// The table is written with the number of collected strings, then one record per tree.
	Writer.f_StringTable(std::uint32_t(Writer.m_Indices.size()));
	Writer.f_Record(Source);
	Writer.f_Record(Small, true);
	CFile::fs_WriteFile(Writer.m_Bytes.data(), mint(Writer.m_Bytes.size()), f_Path("tree.bin"));

	// The same bytes are read once through the file under the stream and once through the stream;
	// each way must rebuild both trees and reach the end.
	for (bool bStream : {false, true})
	{
		NFile::CBinaryStreamFile Stream(f_Path("tree.bin"), 0x1184);
		NRegistry::TCStringTable<CStr> Table;
		NRegistry::CRegistry First, Second;
		if (bStream)
		{
			Table.f_Consume(Stream);
			First.f_Consume(Stream, Table);
			Second.f_Consume(Stream, Table);
		}
		else
		{
			Table.f_Consume(Stream.m_File);
			First.f_Consume(Stream.m_File, Table);
			Second.f_Consume(Stream.m_File, Table);
		}
		EXPECT_EQ(NRegistryTest::fg_DumpAll(Source), NRegistryTest::fg_DumpAll(First));
		EXPECT_EQ(NRegistryTest::fg_DumpAll(Small), NRegistryTest::fg_DumpAll(Second));
		EXPECT_TRUE(Stream.f_IsAtEndOfStream());
	}

	// A file cut inside a record fails with the file's own error.
	CFile::fs_WriteFile(Writer.m_Bytes.data(), mint(Writer.m_Bytes.size()) - 3, f_Path("cut.bin"));
	// Three bytes short damages only the second record, so the table and the first tree still
	// read.
	CFile File;
	File.f_Open(f_Path("cut.bin"), 0x1184);
	NRegistry::TCStringTable<CStr> Table;
	Table.f_Consume(File);
	NRegistry::CRegistry First, Second;
	First.f_Consume(File, Table);
	EXPECT_EQ("Read call would have read past end of file", fg_Message<NFile::CExceptionFile>([&] { Second.f_Consume(File, Table); }));
}

TEST_F(BinaryStreamFile, WholeFileHelpers)
{
	std::string Data(70000, '\0');
	for (size_t i = 0; i < Data.size(); ++i)
		Data[i] = char(i * 31 + i / 7);
	CFile::fs_WriteFile(Data.data(), mint(Data.size()), f_Path("a"));
	NContainer::TCVector<std::uint8_t> Read = CFile::fs_ReadFile(f_Path("a"));
	ASSERT_EQ(mint(Data.size()), Read.f_GetLen());
	EXPECT_EQ(0, std::memcmp(Read.f_GetArray(), Data.data(), Data.size()));
	EXPECT_TRUE(CFile::fs_IsFileContentEqual(Data.data(), mint(Data.size()), f_Path("a")));
	// A changed last byte, a length one short and a missing file each make the comparison false;
	// the missing file does not throw.
	Data[69999] ^= 1;
	EXPECT_FALSE(CFile::fs_IsFileContentEqual(Data.data(), mint(Data.size()), f_Path("a")));
	EXPECT_FALSE(CFile::fs_IsFileContentEqual(Data.data(), mint(Data.size()) - 1, f_Path("a")));
	EXPECT_FALSE(CFile::fs_IsFileContentEqual(Data.data(), mint(Data.size()), f_Path("missing")));
	Data[69999] ^= 1;

	CFile::fs_CopyFileContents(f_Path("a"), f_Path("b"));
	EXPECT_EQ(Data, f_Contents("b"));

	std::uint8_t Digest[16];
	CFile::fs_WriteFile(nullptr, 0, f_Path("empty"));
	CFile::fs_GetFileHash(f_Path("empty"), Digest);
	std::uint8_t const EmptyMD5[16] = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04, 0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
	EXPECT_EQ(0, std::memcmp(Digest, EmptyMD5, 16));
	std::uint8_t DigestA[16], DigestB[16];
	CFile::fs_GetFileHash(f_Path("a"), DigestA);
	NDataProcessing::CHashDigest_MD5 Expected = NDataProcessing::fg_MD5(Data.data(), Data.size());
	// The file's hash must equal an MD5 of the same bytes in memory, and the copy must hash the
	// same.
	EXPECT_EQ(0, std::memcmp(DigestA, Expected.m_Bytes, 16));
	CFile::fs_GetFileHash(f_Path("b"), DigestB);
	EXPECT_EQ(0, std::memcmp(DigestA, DigestB, 16));
	EXPECT_EQ(0, CFile::fs_ReadFile(f_Path("empty")).f_GetLen());
}

TEST_F(BinaryStreamFile, WholeFileWritesReportAFailureAtTheClose)
{
	// A device that takes no byte: a small file is written only when the helper closes it, and that failure must
	// reach the caller.
	HANDLE hFull = CreateFileW(L"Z:\\dev\\full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
	if (hFull == INVALID_HANDLE_VALUE)
		GTEST_SKIP() << "no device here that refuses every write";
	DWORD Written = 0;
	bool bRefuses = !WriteFile(hFull, "x", 1, &Written, nullptr);
	CloseHandle(hFull);
	// The test only counts where a direct write really fails.
	ASSERT_TRUE(bRefuses);
	CStr const Full("Z:/dev/full");
	// Each helper must throw rather than return as if the data were written.
	EXPECT_NE("<no exception>", fg_Message<NFile::CExceptionFile>([&] { CFile::fs_WriteFile("data", 4, Full); }));
	EXPECT_NE("<no exception>", fg_Message<NFile::CExceptionFile>([&] { CFile::fs_WriteStringToFile(Full, CStr("text"), true); }));
}

namespace
{
	// What the stoppable copy told its receiver; it says stop at step m_StopAt, and m_fOnStep runs at each step.
	struct CProgress : NFile::ICFileSystemCopyProgress
	{
		// Records each piece's byte count, runs the hook with the step number counting from 1, and
		// asks to stop when that number equals m_StopAt; at -1 it never does.
		bool f_Step(mint _Bytes) override
		{
			m_Steps.push_back(_Bytes);
			if (m_fOnStep)
				m_fOnStep(mint(m_Steps.size()));
			return mint(m_Steps.size()) != m_StopAt;
		}
		void f_Begin(mint _Total) override
		{
			m_Total = _Total;
		}
		void f_End() override
		{
			++m_nEnds;
		}
		mint m_StopAt = -1;
		// Stays -1 when the copy never called f_Begin, which the test on a destination that cannot
		// be opened relies on.
		mint m_Total = -1;
		std::vector<mint> m_Steps;
		int m_nEnds = 0;
		std::function<void(mint _iStep)> m_fOnStep;
	};

	std::string fg_CopyPattern(size_t _Size)
	{
		std::string Data(_Size, '\0');
		for (size_t i = 0; i < Data.size(); ++i)
			Data[i] = char(i * 31 + i / 7);
		return Data;
	}
}

// The stoppable copy: whole when let run, gone at once when its receiver says stop.
TEST_F(BinaryStreamFile, StoppableCopyEndsAtThePieceItIsToldTo)
{
	// 3 * 1048576 + 5 bytes go in pieces of 1048576, so the last piece is 5 bytes; the existing
	// "old" destination is replaced.
	std::string const Data = fg_CopyPattern(3 * 1048576 + 5);
	CFile::fs_WriteFile(Data.data(), mint(Data.size()), f_Path("a"));
	CFile::fs_WriteFile("old", 3, f_Path("b"));
	CProgress Whole;
	EXPECT_TRUE(CFile::fs_CopyFileContents(f_Path("a"), f_Path("b"), Whole));
	EXPECT_EQ(Data, f_Contents("b"));
	EXPECT_EQ(mint(Data.size()), Whole.m_Total);
	EXPECT_EQ((std::vector<mint>{1048576, 1048576, 1048576, 5}), Whole.m_Steps);
	EXPECT_EQ(1, Whole.m_nEnds);

	CProgress Stopped;
	Stopped.m_StopAt = 2;
	// Stopping at step 2 leaves two pieces reported, f_End called once and no destination file.
	EXPECT_FALSE(CFile::fs_CopyFileContents(f_Path("a"), f_Path("c"), Stopped));
	EXPECT_EQ((std::vector<mint>{1048576, 1048576}), Stopped.m_Steps);
	EXPECT_EQ(1, Stopped.m_nEnds);
	EXPECT_FALSE(f_Exists("c"));

	// A volume that runs full at the second piece: the error is thrown and the partial destination is gone.
	struct CFullAtSecondWrite : NSys::NFile::ICFileWriteCalls
	{
		BOOL f_WriteFile(wchar_t const *_pPath, HANDLE _hFile, void const *_pData, DWORD _Count, DWORD *o_pWritten) override
		{
			// The first write goes to the system; every later one fails as a full disk and writes
			// nothing.
			if (++m_nWrites < 2)
				return ICFileWriteCalls::f_WriteFile(_pPath, _hFile, _pData, _Count, o_pWritten);
			*o_pWritten = 0;
			SetLastError(ERROR_DISK_FULL);
			return FALSE;
		}
		int m_nWrites = 0;
	} Full;
	CProgress Failed;
	NSys::NFile::ICFileWriteCalls *pBefore = NSys::NFile::fg_SetFileWriteCalls(&Full);
	std::string const Message = fg_Message<NFile::CExceptionFileDiskFull>([&] { CFile::fs_CopyFileContents(f_Path("a"), f_Path("d"), Failed); });
	// The calls are put back before the checks, so the fake serves no later write.
	NSys::NFile::fg_SetFileWriteCalls(pBefore);
	EXPECT_TRUE(fg_StartsWith(Message, "Windows returned an error from WriteFile(")) << Message;
	EXPECT_EQ(2, Full.m_nWrites);
	EXPECT_FALSE(f_Exists("d"));
}

// A destination the copy cannot open holds nothing of it: a file another program reads (letting others delete it, not
// write it) keeps its bytes, and the open's error is what the caller hears.
TEST_F(BinaryStreamFile, StoppableCopyLeavesADestinationItCouldNotOpen)
{
	f_Create("a", "source bytes");
	std::string const Held(777, 'h');
	f_Create("b", Held);
	// The reader shares reading and deleting but not writing, so the copy cannot open the file to
	// write it.
	HANDLE hReader = CreateFileW(f_WindowsPath("b").f_GetStr(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
	ASSERT_NE(INVALID_HANDLE_VALUE, hReader);
	CProgress Progress;
	std::string const Message = fg_Message<NFile::CExceptionFileInUse>([&] { CFile::fs_CopyFileContents(f_Path("a"), f_Path("b"), Progress); });
	CloseHandle(hReader);
	EXPECT_NE("<no exception>", Message);
	EXPECT_EQ(Held, f_Contents("b"));
	// f_Begin was never called: the open failed before any copying started.
	EXPECT_EQ(mint(-1), Progress.m_Total);
}

// A source whose length changes while it is copied: one still written to (a live log growing by more than a piece) is
// copied to the end a read finds; one cut shorter cannot be copied whole, which is an error naming it, and the copy
// it had begun is deleted.
TEST_F(BinaryStreamFile, StoppableCopyOfASourceThatChangesItsLength)
{
	std::string const Data = fg_CopyPattern(2 * 1048576 + 5);
	std::string const More = fg_CopyPattern(1048576 + 3);
	f_Create("a", Data);
	auto fOpenSource = [&](DWORD _Access)
	{
		return CreateFileW(f_WindowsPath("a").f_GetStr(), _Access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
			nullptr);
	};
	CProgress Growing;
	Growing.m_fOnStep = [&](mint _iStep)
	{
		if (_iStep != 1)
			return;
		// After the first piece the source grows by 1048576 + 3 bytes.
		HANDLE hWriter = fOpenSource(FILE_APPEND_DATA);
		DWORD Written = 0;
		EXPECT_TRUE(WriteFile(hWriter, More.data(), DWORD(More.size()), &Written, nullptr));
		CloseHandle(hWriter);
	};
	EXPECT_TRUE(CFile::fs_CopyFileContents(f_Path("a"), f_Path("b"), Growing));
	EXPECT_TRUE(f_Contents("b") == Data + More) << "copied " << f_Contents("b").size() << " bytes of " << Data.size() + More.size();
	EXPECT_EQ(mint(Data.size()), Growing.m_Total);
	// The total stays the length at the start, 2 * 1048576 + 5, yet the copy reaches the new end:
	// three full pieces and 5 + 3 = 8 bytes.
	EXPECT_EQ((std::vector<mint>{1048576, 1048576, 1048576, 8}), Growing.m_Steps);
	EXPECT_EQ(1, Growing.m_nEnds);

	CProgress Shrinking;
	Shrinking.m_fOnStep = [&](mint _iStep)
	{
		if (_iStep != 1)
			return;
		HANDLE hWriter = fOpenSource(GENERIC_WRITE);
		// After the first piece the source is cut to 1000 bytes, fewer than the 1048576 already
		// copied.
		SetFilePointer(hWriter, 1000, nullptr, FILE_BEGIN);
		EXPECT_TRUE(SetEndOfFile(hWriter));
		CloseHandle(hWriter);
	};
	EXPECT_EQ("The file " + fg_Std(f_Path("a")) + " became shorter while it was copied: it holds 1000 bytes, 1048576 were copied already",
		fg_Message<NFile::CExceptionFile>([&] { CFile::fs_CopyFileContents(f_Path("a"), f_Path("c"), Shrinking); }));
	EXPECT_FALSE(f_Exists("c"));
	// Unlike a stop the receiver asks for, this failure ends without f_End.
	EXPECT_EQ(0, Shrinking.m_nEnds);
}
