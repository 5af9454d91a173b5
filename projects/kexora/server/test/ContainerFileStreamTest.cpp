// The block-caching container stream against a plain model of the file's bytes: random writes, reads, growth and
// truncation across block boundaries, with the file read back raw after each flush.
#include "projects/kexora/server/source/ContainerFileStream.h"

#include "dravinkel/file/test/FileTestSupport.h"

#include <random>

namespace
{
	using namespace NDvk;

	class CContainerFileStreamTest : public NFileTest::CScratchDirectory
	{
	protected:
		static constexpr std::uint32_t mc_Open = NFile::EFileOpen_Read | NFile::EFileOpen_Write | NFile::EFileOpen_DontTruncate | NFile::EFileOpen_NoCache;
	};
}

TEST_F(CContainerFileStreamTest, MatchesAPlainFileUnderRandomAccess)
{
	constexpr mint c_Block = CKXS_ContainerFileStream::mc_BlockSize;
	constexpr mint c_Span = c_Block * (CKXS_ContainerFileStream::mc_nBlocks + 16); // more than the cache holds
	std::string Model;
	f_Create("f", "");
	std::mt19937 Random(77);
	for (int Round = 0; Round < 3; ++Round)
	{
		NFile::CFile File;
		File.f_Open(f_Path("f"), mc_Open);
		{
			CKXS_ContainerFileStream Stream(File);
			ASSERT_EQ(mint(Model.size()), Stream.f_GetLength());
			for (int i = 0; i < 3000; ++i)
			{
				unsigned Action = Random() % 10;
				mint Position = mint(Random() % umint(c_Span));
				if (Action < 5)
				{
					// A write: whole blocks now and then, otherwise pieces that may straddle a boundary.
					mint Size = Action == 0 ? c_Block : mint(Random() % 3000 + 1);
					if (Action == 0)
						Position -= Position % c_Block;
					std::string Bytes(size_t(Size), char('a' + Random() % 26));
					Stream.f_SetPosition(Position);
					Stream.f_FeedBytes(Bytes.data(), umint(Size));
					if (Model.size() < size_t(Position + Size))
						Model.resize(size_t(Position + Size), '\0');
					Model.replace(size_t(Position), size_t(Size), Bytes);
				}
				else if (Action < 9)
				{
					if (Model.empty())
						continue;
					Position %= mint(Model.size());
					mint Size = mint(Random() % 5000 + 1);
					if (Position + Size > mint(Model.size()))
						Size = mint(Model.size()) - Position;
					std::string Bytes(size_t(Size), '\0');
					Stream.f_SetPosition(Position);
					Stream.f_ConsumeBytes(Bytes.data(), umint(Size));
					ASSERT_TRUE(Bytes == Model.substr(size_t(Position), size_t(Size))) << "read at " << Position;
				}
				else
				{
					// Truncation; bytes cut off must read as zeros when the file grows again.
					mint Length = mint(Random() % umint(c_Span));
					if (Length < mint(Model.size()))
					{
						Stream.f_SetLength(Length);
						Model.resize(size_t(Length));
					}
				}
			}
			Stream.f_SetPosition(mint(Model.size()));
			char Byte;
			EXPECT_THROW(Stream.f_ConsumeBytes(&Byte, 1), NFile::CExceptionFile);
			Stream.f_Flush(false);
		}
		File.f_Close(true);
		ASSERT_TRUE(Model == f_Contents("f")) << "round " << Round;
	}
}

TEST_F(CContainerFileStreamTest, ReadOnlyStreamNeverWrites)
{
	f_Create("f", "contents");
	NFile::CFile File;
	File.f_Open(f_Path("f"), NFile::EFileOpen_Read | NFile::EFileOpen_NoCache);
	{
		CKXS_ContainerFileStream Stream(File);
		Stream.m_bReadOnly = true;
		char Bytes[8];
		Stream.f_ConsumeBytes(Bytes, 8);
		EXPECT_EQ("contents", std::string(Bytes, 8));
		Stream.f_SetPosition(0);
		EXPECT_THROW(Stream.f_FeedBytes("x", 1), NFile::CExceptionFile);
		EXPECT_THROW(Stream.f_SetLength(1), NFile::CExceptionFile);
		Stream.f_Flush(false);
	}
	File.f_Close(true);
	EXPECT_EQ("contents", f_Contents("f"));
}
