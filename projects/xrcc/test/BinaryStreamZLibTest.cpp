// Compressed section streams: header forms, forward-only block reading, failures of corrupt or short data, the
// written form, and a binary registry read through a section.
#include "projects/xrcc/source/BinaryStreamZLib.h"

#include "dravinkel/container/test/RegistryBinaryTestWriter.h"
#include "dravinkel/stream/source/BinaryStreamMemory.h"
#include "dravinkel/core/source/FrameworkRuntime.h"
#include "dravinkel/log/source/Logger.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

using namespace NDvk;
using namespace NRegistryTest;
using CZLibStream = NXRCC::TCBinaryStream_ZLib<NStream::CBinaryStreamDefault>;

namespace
{
	// Bytes vary with position, and through i / 4096 also from one 4096-byte stretch to the next;
	// at i = 4097 the value is (28679 + 1) & 0xFF = 8.
	std::vector<std::uint8_t> fg_Pattern(size_t _Size)
	{
		std::vector<std::uint8_t> Data(_Size);
		for (size_t i = 0; i < _Size; ++i)
			Data[i] = std::uint8_t((i * 7 + i / 4096) & 0xFF);
		return Data;
	}

	// The test fails through EXPECT_EQ if zlib does not return Z_OK; the output is trimmed to the
	// size compress2 reports.
	std::vector<std::uint8_t> fg_Compress(std::vector<std::uint8_t> const &_Data, int _Level = 9)
	{
		uLongf Size = compressBound(uLong(_Data.size()));
		std::vector<std::uint8_t> Out(Size);
		EXPECT_EQ(compress2(Out.data(), &Size, _Data.data(), uLong(_Data.size()), _Level), Z_OK);
		Out.resize(Size);
		return Out;
	}

	// Writes the value low byte first, using _nBytes bytes.
	void fg_Put(std::vector<std::uint8_t> &o_Bytes, std::uint64_t _Value, int _nBytes)
	{
		for (int i = 0; i < _nBytes; ++i)
			o_Bytes.push_back(std::uint8_t(_Value >> (8 * i)));
	}

	// A section in the extended form (or the short form) holding _Data, after _Prefix bytes of other data.
	std::vector<std::uint8_t> fg_Section(std::vector<std::uint8_t> const &_Data, bool _bExtended, size_t _Prefix = 0, std::uint32_t _Version = 1)
	{
		// The 0xAB filler bytes sit before the section, so a test can start reading at an offset.
		std::vector<std::uint8_t> Bytes(_Prefix, 0xAB);
		std::vector<std::uint8_t> Compressed = fg_Compress(_Data);
		if (_bExtended)
		{
			// The extended form is the length with the top bit set, a 4-byte version, and an
			// 8-byte size of the whole section including this 20-byte header. The short form has
			// only the 8-byte length.
			fg_Put(Bytes, _Data.size() | (std::uint64_t(1) << 63), 8);
			fg_Put(Bytes, _Version, 4);
			fg_Put(Bytes, 20 + Compressed.size(), 8);
		}
		else
			fg_Put(Bytes, _Data.size(), 8);
		Bytes.insert(Bytes.end(), Compressed.begin(), Compressed.end());
		return Bytes;
	}

	void fg_Load(NStream::CBinaryStreamMemory &o_Stream, std::vector<std::uint8_t> const &_Bytes, mint _Position = 0)
	{
		o_Stream.f_FeedBytes(_Bytes.data(), _Bytes.size());
		o_Stream.f_SetPosition(_Position);
	}
}

TEST(BinaryStreamZLib, ReadsBothHeaderForms)
{
	std::vector<std::uint8_t> Data = fg_Pattern(10000);
	for (bool bExtended : {true, false})
	{
		NStream::CBinaryStreamMemory Memory;
		std::vector<std::uint8_t> Bytes = fg_Section(Data, bExtended, 5);
		if (bExtended)
			Bytes.insert(Bytes.end(), {1, 2, 3}); // data after the section is not read
		// Reading starts at 5, just past the filler.
		fg_Load(Memory, Bytes, 5);
		CZLibStream Stream;
		Stream.f_Open(Memory, CZLibStream::mc_OpenRead);
		EXPECT_EQ(Stream.f_GetLength(), 10000);
		EXPECT_TRUE(Stream.f_IsValid());
		std::vector<std::uint8_t> Read(10000);
		// Two reads of uneven size must join into exactly the original data.
		Stream.f_ConsumeBytes(Read.data(), 3);
		Stream.f_ConsumeBytes(Read.data() + 3, 9997);
		EXPECT_EQ(Read, Data);
		EXPECT_TRUE(Stream.f_IsAtEndOfStream());
		std::uint8_t Byte;
		EXPECT_EQ(fg_Message<NFile::CExceptionFile>([&] { Stream.f_ConsumeBytes(&Byte, 1); }), "Would read past end of file.");
		if (bExtended)
		{
			// Only the extended form is checked: the underlying stream stops at the end given by
			// the section size, leaving the three trailing bytes unread.
			EXPECT_EQ(Memory.f_GetPosition(), mint(Bytes.size() - 3));
		}
	}
}

TEST(BinaryStreamZLib, ForwardOnlyBlocks)
{
	std::vector<std::uint8_t> Data = fg_Pattern(30000);
	NStream::CBinaryStreamMemory Memory;
	fg_Load(Memory, fg_Section(Data, true));
	CZLibStream Stream;
	Stream.f_Open(Memory, CZLibStream::mc_OpenRead);
	for (mint i = 0; i < 10000; ++i)
	{
		std::uint8_t Byte;
		Stream.f_ConsumeBytes(&Byte, 1);
		ASSERT_EQ(Byte, Data[size_t(i)]);
	}
	std::uint8_t Byte;
	// Position 8300 lies behind the current position of 10000 and still reads correctly, whereas
	// position 100 below is refused.
	Stream.f_SetPosition(8300);
	Stream.f_ConsumeBytes(&Byte, 1);
	EXPECT_EQ(Byte, Data[8300]);
	Stream.f_SetPosition(100);
	EXPECT_EQ(fg_Message<NFile::CExceptionFile>([&] { Stream.f_ConsumeBytes(&Byte, 1); }), "Cannot seek backwards in stream");
	// A jump forward skips the bytes in between and reads the right data at 20000.
	Stream.f_SetPosition(20000);
	std::uint8_t Block[100];
	Stream.f_ConsumeBytes(Block, 100);
	EXPECT_TRUE(std::equal(Block, Block + 100, Data.begin() + 20000));
	// A position of -1 is treated as past the end.
	Stream.f_SetPosition(-1);
	EXPECT_EQ(fg_Message<NFile::CExceptionFile>([&] { Stream.f_ConsumeBytes(&Byte, 1); }), "Would read past end of file.");
}

TEST(BinaryStreamZLib, Failures)
{
	std::vector<std::uint8_t> Data = fg_Pattern(5000);
	{
		NStream::CBinaryStreamMemory Memory;
		// A header with version 2 is rejected by f_Open itself.
		fg_Load(Memory, fg_Section(Data, true, 0, 2));
		CZLibStream Stream;
		EXPECT_EQ(fg_Message<NFile::CExceptionFile>([&] { Stream.f_Open(Memory, CZLibStream::mc_OpenRead); }), "Invalid zlib stream version");
		// The mode value 12 is refused with the message shown, so the stream stays unopened for
		// the calls below.
		EXPECT_EQ(fg_Message<NFile::CExceptionFile>([&] { Stream.f_Open(Memory, 12); }),
			"You must open the file either with read or write access not both at the same time");
		std::uint8_t Byte;
		EXPECT_EQ(fg_Message<NFile::CExceptionFile>([&] { Stream.f_ConsumeBytes(&Byte, 1); }), "File was not opened for read.");
		EXPECT_EQ(fg_Message<NFile::CExceptionFile>([&] { Stream.f_FeedBytes(&Byte, 1); }), "File was not opened for write.");
		// Setting the length is unsupported and throws a plain CException rather than a file
		// exception.
		EXPECT_EQ(fg_Message<NException::CException>([&] { Stream.f_SetLength(3); }), "Not supported");
	}
	// Only running out of compressed bytes is logged; a zlib stream that ends early is not.
	CFrameworkRuntime Runtime(false);
	// Installs a runtime whose logger passes every message to the callback below, so the test can
	// tell which failures log.
	CFrameworkRuntime::fs_SetSingleton(&Runtime);
	NLog::CLogger Logger;
	Runtime.f_SetLogObjects(&Logger, nullptr, nullptr, nullptr);
	struct CLogged
	{
		std::vector<std::pair<std::uint32_t, std::string>> m_Lines;
		static void fs_Writer(void *_pContext, std::uint32_t, NTime::CTime const &, std::uint32_t _Severity, char const *_pMessage,
			char const *const *, mint, char const *const *, mint, NLog::CSourceLocation const *)
		{
			static_cast<CLogged *>(_pContext)->m_Lines.emplace_back(_Severity, _pMessage);
		}
	} Logged;
	Logger.f_AddCallback(&CLogged::fs_Writer, &Logged);
	{
		// The zlib stream ends before L bytes.
		std::vector<std::uint8_t> Bytes = fg_Section(Data, true);
		// Byte 7 keeps the extended-form bit. Byte 1 turns the length 5000 (0x1388) into 0x2088 =
		// 8328, more than the zlib stream decompresses to.
		Bytes[7] = 0x80;
		Bytes[1] = 0x20; // L = 8192 + 5000 & 0xFF...: more than the data
		NStream::CBinaryStreamMemory Memory;
		fg_Load(Memory, Bytes);
		CZLibStream Stream;
		Stream.f_Open(Memory, CZLibStream::mc_OpenRead);
		std::vector<std::uint8_t> Read(size_t(Stream.f_GetLength()));
		// A zlib stream that ends early throws but writes nothing to the log.
		EXPECT_EQ(fg_Message<NException::CException>([&] { Stream.f_ConsumeBytes(Read.data(), Read.size()); }), "Ran out of compressed data");
		EXPECT_TRUE(Logged.m_Lines.empty());
	}
	{
		// The section size cuts the compressed data short.
		std::vector<std::uint8_t> Bytes = fg_Section(Data, true);
		// The section size becomes 24: the 20-byte header plus 4 compressed bytes. The higher size
		// bytes are already zero because the real size is below 65536.
		Bytes[12] = 24;
		Bytes[13] = 0;
		NStream::CBinaryStreamMemory Memory;
		fg_Load(Memory, Bytes);
		CZLibStream Stream;
		Stream.f_Open(Memory, CZLibStream::mc_OpenRead);
		std::vector<std::uint8_t> Read(Data.size());
		EXPECT_EQ(fg_Message<NException::CException>([&] { Stream.f_ConsumeBytes(Read.data(), Read.size()); }), "Ran out of compressed data");
		// Only this case logs, once, at error severity.
		ASSERT_EQ(1u, Logged.m_Lines.size());
		EXPECT_EQ(NLog::ESeverity_Error, Logged.m_Lines[0].first);
		EXPECT_EQ("ZLib inflate: No available input!", Logged.m_Lines[0].second);
	}
	Runtime.f_SetLogObjects(nullptr, nullptr, nullptr, nullptr);
	// The runtime is detached before it goes out of scope, so the later code does not use it.
	CFrameworkRuntime::fs_SetSingleton(nullptr);
	{
		std::vector<std::uint8_t> Bytes = fg_Section(Data, true);
		// The 20-byte header and the first four compressed bytes stay intact, so the failure comes
		// from the altered deflate data while inflating.
		for (size_t i = 24; i < Bytes.size(); ++i)
			Bytes[i] ^= 0x5A;
		NStream::CBinaryStreamMemory Memory;
		fg_Load(Memory, Bytes);
		CZLibStream Stream;
		Stream.f_Open(Memory, CZLibStream::mc_OpenRead);
		std::vector<std::uint8_t> Read(Data.size());
		EXPECT_EQ(fg_Message<NException::CException>([&] { Stream.f_ConsumeBytes(Read.data(), Read.size()); }), "Compression error");
	}
}

TEST(BinaryStreamZLib, StreamMustEndWithItsCheckValueAfterTheLength)
{
	std::vector<std::uint8_t> Data = fg_Pattern(14000);
	// Stored blocks: a changed data byte leaves the deflate structure whole, so only the check value can tell.
	std::vector<std::uint8_t> Stored = fg_Compress(Data, 0);
	auto fSection = [](std::uint64_t _Length, std::vector<std::uint8_t> const &_Compressed)
	{
		std::vector<std::uint8_t> Bytes;
		fg_Put(Bytes, _Length | (std::uint64_t(1) << 63), 8);
		fg_Put(Bytes, 1, 4);
		fg_Put(Bytes, 20 + _Compressed.size(), 8);
		Bytes.insert(Bytes.end(), _Compressed.begin(), _Compressed.end());
		return Bytes;
	};
	std::vector<std::uint8_t> Flipped = Stored;
	Flipped[Flipped.size() / 2] ^= 0x01;
	// Drops the last four bytes, the Adler-32 value that ends a zlib stream.
	std::vector<std::uint8_t> NoCheckValue(Stored.begin(), Stored.end() - 4);
	std::vector<std::uint8_t> Longer = Data;
	// The declared length stays 14000, but the compressed data holds 10 more bytes, so the stream
	// does not end after the length.
	Longer.insert(Longer.end(), 10, 0x42);
	struct CCase
	{
		char const *m_pWhat;
		std::vector<std::uint8_t> m_Section;
		char const *m_pError;
	};
	CCase const Cases[] =
	{
		{"intact", fSection(Data.size(), Stored), nullptr},
		{"one data byte changed", fSection(Data.size(), Flipped), "Compression error"},
		{"check value missing", fSection(Data.size(), NoCheckValue), "Compression error"},
		{"more data than the length", fSection(Data.size(), fg_Compress(Longer)), "Compression error"},
	};
	for (CCase const &Case : Cases)
	{
		// The whole read at once and reads of 4096 must fail alike; in pieces the last read is
		// 14000 - 3 * 4096 = 1712 bytes.
		for (mint Piece : {mint(14000), mint(4096)})
		{
			NStream::CBinaryStreamMemory Memory;
			fg_Load(Memory, Case.m_Section);
			CZLibStream Stream;
			Stream.f_Open(Memory, CZLibStream::mc_OpenRead);
			std::vector<std::uint8_t> Read(Data.size());
			auto fReadAll = [&]
			{
				for (mint Done = 0; Done < mint(Read.size()); Done += Piece)
					Stream.f_ConsumeBytes(Read.data() + Done, umint(std::min(Piece, mint(Read.size()) - Done)));
			};
			if (!Case.m_pError)
			{
				fReadAll();
				EXPECT_EQ(Read, Data) << Case.m_pWhat;
			}
			else
				EXPECT_EQ(fg_Message<NException::CException>(fReadAll), Case.m_pError) << Case.m_pWhat << " " << Piece;
		}
	}
}

TEST(BinaryStreamZLib, FunctionTexts)
{
	// Returns the function name recorded in the thrown exception, or "<no exception>" when nothing
	// was thrown.
	auto fFunction = [](auto &&_fCall) -> std::string {
		try
		{
			_fCall();
		}
		catch (NException::CException const &_Exception)
		{
			return _Exception.f_GetFunction();
		}
		return "<no exception>";
	};
	// The underlying streams outlive the section stream, which completes its section when it goes.
	NStream::CBinaryStreamMemory Memory;
	NStream::CBinaryStreamMemory Other;
	CZLibStream Stream;
	std::uint8_t Byte = 0;
	EXPECT_EQ(fFunction([&] { Stream.f_ConsumeBytes(&Byte, 1); }),
		"NXRCC::TCBinaryStream_ZLib<class NDvk::NStream::CBinaryStreamDefault>::f_ConsumeBytes");
	// Mode 0 is rejected by f_Open.
	EXPECT_EQ(fFunction([&] { Stream.f_Open(Memory, 0); }), "NXRCC::TCBinaryStream_ZLib<class NDvk::NStream::CBinaryStreamDefault>::f_Open");
	Stream.f_Open(Memory, CZLibStream::mc_OpenWrite);
	Stream.f_FeedBytes(&Byte, 1);
	// After one written byte, moving back to 0 and writing again is accepted.
	Stream.f_SetPosition(0);
	Stream.f_FeedBytes(&Byte, 1);
	// A jump ahead to 9000 while writing is refused in fp_WriteChunk.
	Stream.f_SetPosition(9000);
	EXPECT_EQ(fFunction([&] { Stream.f_FeedBytes(&Byte, 1); }), "NXRCC::TCBinaryStream_ZLib<class NDvk::NStream::CBinaryStreamDefault>::fp_WriteChunk");
	std::uint8_t Data[5000] = {};
	// Opening Other completes the section in Memory; there, going back to 10 after 5000 bytes is
	// refused in fp_PrepareBlock.
	Stream.f_Open(Other, CZLibStream::mc_OpenWrite);
	Stream.f_FeedBytes(Data, sizeof(Data));
	Stream.f_SetPosition(10);
	EXPECT_EQ(fFunction([&] { Stream.f_FeedBytes(&Byte, 1); }), "NXRCC::TCBinaryStream_ZLib<class NDvk::NStream::CBinaryStreamDefault>::fp_PrepareBlock");
	EXPECT_EQ(fFunction([&] { Stream.f_SetLength(0); }), "NXRCC::TCBinaryStream_ZLib<class NDvk::NStream::CBinaryStreamDefault>::f_SetLength");
	// The compressor keeps its direction.
	NXRCC::CCompress_ZLib_Internal *pCompressor = NXRCC::CCompress_ZLib_Internal::fs_Create();
	// A compressor that was fed for writing then throws when asked to consume.
	pCompressor->f_FeedBytes(Other, Data, 10, 0);
	std::string Function = fFunction([&] { pCompressor->f_ConsumeBytes(Other, 0, Data, 1); });
	NXRCC::CCompress_ZLib_Internal::fs_Destroy(pCompressor);
	EXPECT_EQ(Function, "NXRCC::CCompress_ZLib_Internal::f_ConsumeBytes");
}

TEST(BinaryStreamZLib, WrittenSections)
{
	{
		// Nothing fed: the header alone.
		NStream::CBinaryStreamMemory Memory;
		CZLibStream Stream;
		Stream.f_Open(Memory, CZLibStream::mc_OpenWrite);
		Stream.f_Close();
		// Closing with nothing fed leaves just the 20-byte header, which reads back as a length of
		// 0.
		EXPECT_EQ(Memory.f_GetLength(), 20);
		Memory.f_SetPosition(0);
		Stream.f_Open(Memory, CZLibStream::mc_OpenRead);
		EXPECT_EQ(Stream.f_GetLength(), 0);
		std::uint8_t Byte;
		EXPECT_EQ(fg_Message<NFile::CExceptionFile>([&] { Stream.f_ConsumeBytes(&Byte, 1); }), "Would read past end of file.");
	}
	for (size_t Size : {size_t(1), size_t(4096), size_t(10000), size_t(50000)})
	{
		std::vector<std::uint8_t> Data = fg_Pattern(Size);
		NStream::CBinaryStreamMemory Memory;
		Memory.f_FeedBytes("pre", 3);
		CZLibStream Stream;
		Stream.f_Open(Memory, CZLibStream::mc_OpenWrite);
		// Uneven pieces across block borders.
		for (size_t Done = 0; Done < Size;)
		{
			// In pieces of 777, a size of 4096 is fed as five pieces of 777 and one of 211.
			size_t Piece = std::min(Size - Done, size_t(777));
			Stream.f_FeedBytes(Data.data() + Done, Piece);
			Done += Piece;
		}
		Stream.f_Close();
		// Skips the 3 bytes of "pre" to reach the section header.
		std::uint8_t const *pBytes = Memory.f_GetData() + 3;
		std::uint64_t Header = 0, SectionSize = 0;
		std::memcpy(&Header, pBytes, 8);
		std::memcpy(&SectionSize, pBytes + 12, 8);
		EXPECT_EQ(Header, Size | (std::uint64_t(1) << 63));
		// The low byte of the 4-byte version field.
		EXPECT_EQ(pBytes[8], 1);
		// The section size counts every byte written after "pre", header included.
		EXPECT_EQ(SectionSize, std::uint64_t(Memory.f_GetLength() - 3));

		Memory.f_SetPosition(3);
		Stream.f_Open(Memory, CZLibStream::mc_OpenRead);
		std::vector<std::uint8_t> Read(Size);
		Stream.f_ConsumeBytes(Read.data(), Size);
		EXPECT_EQ(Read, Data) << Size;
	}
}

TEST(BinaryStreamZLib, RegistryThroughSection)
{
	NRegistry::CRegistry Source;
	Source.f_ParseStr(fg_SampleText(), "settings.txt");
	NRegistry::CRegistry Second;
	Second.f_ParseStr("Other { k v }\n", "other.txt");
	CBinaryWriter Writer;
	Writer.f_Collect(Source);
	Writer.f_Collect(Second);
	// The string table is written with the number of collected strings, then both registries
	// follow in order.
	Writer.f_StringTable(std::uint32_t(Writer.m_Indices.size()));
	Writer.f_Record(Source);
	Writer.f_Record(Second);

	NStream::CBinaryStreamMemory Memory;
	CZLibStream Stream;
	Stream.f_Open(Memory, CZLibStream::mc_OpenWrite);
	Stream.f_FeedBytes(Writer.m_Bytes.data(), Writer.m_Bytes.size());
	Stream.f_Close();

	Memory.f_SetPosition(0);
	Stream.f_Open(Memory, CZLibStream::mc_OpenRead);
	NRegistry::CStringTable Table;
	// Reading follows the written order: table first, then each registry against it.
	Table.f_Consume(Stream);
	NRegistry::CRegistry Read, ReadSecond;
	Read.f_Consume(Stream, Table);
	ReadSecond.f_Consume(Stream, Table);
	// The two registries take up the whole section.
	EXPECT_TRUE(Stream.f_IsAtEndOfStream());
	EXPECT_EQ(fg_DumpAll(Read), fg_DumpAll(Source));
	EXPECT_EQ(fg_DumpAll(ReadSecond), fg_DumpAll(Second));

	// A streamed string whose length exceeds what the section holds fails before making room for it.
	NStream::CBinaryStreamMemory Corrupt;
	Stream.f_Open(Corrupt, CZLibStream::mc_OpenWrite);
	// The four bytes are read as a string length, and the message names both that length and the 3
	// bytes of "abc" left.
	std::uint8_t Header[4] = {0xFF, 0xFF, 0xFF, 0xBF};
	Stream.f_FeedBytes(Header, 4);
	Stream.f_FeedBytes("abc", 3);
	Stream.f_Close();
	Corrupt.f_SetPosition(0);
	Stream.f_Open(Corrupt, CZLibStream::mc_OpenRead);
	NStr::CStr Text;
	EXPECT_EQ(fg_Message<NFile::CExceptionFile>([&] { Text.f_Consume(Stream); }),
		"Streamed string of 1073741823 bytes exceeds the 3 bytes left in the stream");
}
