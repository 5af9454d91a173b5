// The container bytes, the root header, cluster allocation with the free list and growth, and the file system's
// failure state.
#include "VirtualFSTestSupport.h"

#include "dravinkel/stream/source/BinaryStreamMemoryPtr.h"

using namespace NVirtualFSTest;

TEST(VirtualFSFormat, FreshContainerBytes)
{
	NStream::CBinaryStreamMemory Stream;
	{
		CVirtualFS FS;
		FS.f_Create(Stream, 1024);
	}
	ASSERT_EQ(524288, Stream.f_GetLength());
	std::uint8_t const *pData = Stream.f_GetData();
	EXPECT_EQ(0, std::memcmp(pData, "VRXFS103", 8));
	EXPECT_EQ(fg_HeaderDigest(pData), fg_Stored(pData + 8));
	std::uint64_t const Expected[] = {1024, 1, 4, 512, 508, 256, 8192, 1};
	for (int i = 0; i < 8; ++i)
		EXPECT_EQ(Expected[i], fg_U64(pData + 24 + 8 * i)) << "header field " << i;

	std::uint8_t const *pRoot = pData + 1024;
	EXPECT_EQ(fg_Digest(0x54EB5A03, 1, 259, pRoot + 16, 80), fg_Stored(pRoot));
	EXPECT_EQ(0, std::memcmp(pRoot + 16, pRoot + 32, 16));
	EXPECT_EQ(0, std::memcmp(pRoot + 16, pRoot + 48, 16));
	EXPECT_EQ(28u, fg_U64(pRoot + 64));
	EXPECT_EQ(0x11u, fg_U64(pRoot + 72));
	EXPECT_EQ(2u, fg_U64(pRoot + 80));
	EXPECT_EQ(0u, fg_U64(pRoot + 88));

	std::uint8_t const *pChain = pData + 2 * 1024;
	EXPECT_EQ(fg_Digest(0x8D8610E6, 2, 259, pChain + 16, 32), fg_Stored(pChain));
	EXPECT_EQ(0u, fg_U64(pChain + 16));
	EXPECT_EQ(0u, fg_U64(pChain + 24));
	EXPECT_EQ(1u, fg_U64(pChain + 32));
	EXPECT_EQ(3u, fg_U64(pChain + 40));

	std::uint8_t const *pDirectory = pData + 3 * 1024;
	// The directory digest is bound to the directory's file record (cluster 1), not to its data cluster.
	EXPECT_EQ(fg_Digest(0x012F3862, 1, 259, pDirectory + 16, 12), fg_Stored(pDirectory));
	EXPECT_EQ(1u, fg_U64(pDirectory + 16));
	EXPECT_EQ(0u, fg_U32(pDirectory + 24));

	for (std::uint64_t i = 4; i < 512; ++i)
	{
		std::uint8_t const *pFree = pData + i * 1024;
		ASSERT_EQ(fg_Digest(0x052E5468, i, 259, pFree + 16, 8), fg_Stored(pFree)) << i;
		ASSERT_EQ(i == 511 ? 0 : i + 1, fg_U64(pFree + 16)) << i;
	}
	EXPECT_EQ("", fg_CheckContainer(Stream));
}

TEST(VirtualFSFormat, LargestClusterHasNoFreeList)
{
	NStream::CBinaryStreamMemory Stream;
	CVirtualFS FS;
	FS.f_Create(Stream, 524288);
	EXPECT_EQ(4 * 524288, Stream.f_GetLength());
	auto const &Header = FS.f_GetRootHeader();
	EXPECT_EQ(1u, Header.m_GrowCount);
	EXPECT_EQ(0u, Header.m_FreeCount);
	EXPECT_EQ(0u, Header.m_FirstFree);
	EXPECT_EQ(16u, Header.m_ClusterCacheSize);
	// The first allocation grows the container by one cluster.
	EXPECT_EQ(4u, FS.fp_GetNewCluster());
	EXPECT_EQ(5 * 524288, Stream.f_GetLength());
}

TEST(VirtualFSFormat, CreateRefusesClusterSizesBeforeWriting)
{
	struct CCase
	{
		std::uint64_t m_ClusterSize;
		char const *m_pMessage;
	};
	CCase const Cases[] = {
		{100, "Cluster size have to be equal to or larger than 128 bytes"},
		{0, "Cluster size have to be equal to or larger than 128 bytes"},
		{3000, "File system grow size has to be a multiple of the cluster size"},
		{1048576, "File system grow size has to be a multiple of the cluster size"},
	};
	for (CCase const &Case : Cases)
	{
		NStream::CBinaryStreamMemory Stream;
		CVirtualFS FS;
		EXPECT_EQ(Case.m_pMessage, fg_FileError([&] { FS.f_Create(Stream, Case.m_ClusterSize); })) << Case.m_ClusterSize;
		EXPECT_EQ(0, Stream.f_GetLength());
	}
}

TEST(VirtualFSFormat, OpenChecksTheHeaderDigestOnly)
{
	NStream::CBinaryStreamMemory Stream;
	{
		CVirtualFS FS;
		FS.f_Create(Stream, 1024);
		fg_WriteFile(FS, "a", "alpha");
	}
	std::uint8_t *pData = Stream.f_GetData();
	{
		// Another magic with a verifying digest opens normally.
		std::memcpy(pData, "XXXXX", 5);
		CVirtualFS FS;
		FS.f_Open(Stream);
		EXPECT_EQ("alpha", fg_ReadFile(FS, "a"));
	}
	// Every header field is covered by the digest.
	for (int Offset = 24; Offset < 88; Offset += 8)
	{
		pData[Offset] ^= 0x01;
		CVirtualFS FS;
		EXPECT_EQ("Root data corrupt", fg_FileError([&] { FS.f_Open(Stream); })) << Offset;
		// Nothing can be used afterwards, and nothing is written.
		EXPECT_EQ("Root data corrupt", fg_FileError([&] { FS.f_Exists("a"); }));
		pData[Offset] ^= 0x01;
	}
	{
		// A changed version opens, but every record digest then fails.
		pData[7] = '2';
		CVirtualFS FS;
		FS.f_Open(Stream);
		EXPECT_EQ(258u, FS.f_GetRootHeader().m_Version);
		EXPECT_EQ("File record checksum failure", fg_FileError([&] { FS.f_Exists("a"); }));
		pData[7] = '3';
	}
	{
		NStream::CBinaryStreamMemory Short;
		Short.f_FeedBytes(pData, 40);
		CVirtualFS FS;
		EXPECT_EQ("Root data corrupt", fg_FileError([&] { FS.f_Open(Short); }));
	}
}

TEST(VirtualFSFormat, HeaderWithImpossibleClusterSizeIsRefused)
{
	// The digest verifies, but positions would be divided by the cluster size.
	for (std::uint64_t ClusterSize : {std::uint64_t(0), std::uint64_t(1), std::uint64_t(127), std::uint64_t(1) << 40})
	{
		NStream::CBinaryStreamMemory Stream;
		{
			CVirtualFS FS;
			FS.f_Create(Stream, 1024);
		}
		fg_SetU64(Stream.f_GetData() + 24, ClusterSize);
		fg_ResealHeader(Stream.f_GetData());
		CVirtualFS FS;
		EXPECT_EQ("Root data corrupt", fg_FileError([&] { FS.f_Open(Stream); })) << ClusterSize;
	}
}

TEST(VirtualFSFormat, AllocationTakesTheFreeListThenGrows)
{
	NStream::CBinaryStreamMemory Stream;
	CVirtualFS FS;
	FS.f_Create(Stream, 1024);
	for (std::uint64_t i = 0; i < 508; ++i)
		ASSERT_EQ(4 + i, FS.fp_GetNewCluster());
	EXPECT_EQ(0u, FS.f_GetRootHeader().m_FreeCount);
	EXPECT_EQ(0u, FS.f_GetRootHeader().m_FirstFree);
	EXPECT_EQ(524288, Stream.f_GetLength());
	EXPECT_EQ(512u, FS.fp_GetNewCluster());
	EXPECT_EQ(1048576, Stream.f_GetLength());
	EXPECT_EQ(511u, FS.f_GetRootHeader().m_FreeCount);
	EXPECT_EQ(513u, FS.f_GetRootHeader().m_FirstFree);

	// Last freed, first reused; the header on disk verifies after every step.
	FS.fp_FreeCluster(100);
	EXPECT_EQ(fg_HeaderDigest(Stream.f_GetData()), fg_Stored(Stream.f_GetData() + 8));
	EXPECT_EQ(100u, fg_U64(Stream.f_GetData() + 40));
	EXPECT_EQ(512u, fg_U64(Stream.f_GetData() + 56));
	EXPECT_EQ(100u, FS.fp_GetNewCluster());
	EXPECT_EQ(fg_HeaderDigest(Stream.f_GetData()), fg_Stored(Stream.f_GetData() + 8));
	EXPECT_EQ(513u, fg_U64(Stream.f_GetData() + 40));
}

TEST(VirtualFSFormat, OutOfSpaceAndDamagedFreeList)
{
	auto fMake = [](NStream::CBinaryStreamMemory &o_Stream) {
		CVirtualFS FS;
		FS.f_Create(o_Stream, 1024);
	};
	{
		// Grow count 0 and an empty list.
		NStream::CBinaryStreamMemory Stream;
		fMake(Stream);
		fg_SetU64(Stream.f_GetData() + 40, 0);
		fg_SetU64(Stream.f_GetData() + 48, 0);
		fg_SetU64(Stream.f_GetData() + 56, 0);
		fg_ResealHeader(Stream.f_GetData());
		std::string Header(reinterpret_cast<char const *>(Stream.f_GetData()), 88);
		CVirtualFS FS;
		FS.f_Open(Stream);
		EXPECT_EQ("Out of space", fg_FileError([&] { FS.fp_GetNewCluster(); }));
		EXPECT_EQ("Out of space", fg_FileError([&] { fg_WriteFile(FS, "x", "data"); }));
		EXPECT_EQ(Header, std::string(reinterpret_cast<char const *>(Stream.f_GetData()), 88));
	}
	{
		// A count of 0 beside a list head: taking a cluster would wrap the count.
		NStream::CBinaryStreamMemory Stream;
		fMake(Stream);
		fg_SetU64(Stream.f_GetData() + 48, 0);
		fg_SetU64(Stream.f_GetData() + 56, 0);
		fg_ResealHeader(Stream.f_GetData());
		CVirtualFS FS;
		FS.f_Open(Stream);
		EXPECT_EQ("Out of space", fg_FileError([&] { FS.fp_GetNewCluster(); }));
		EXPECT_EQ(0u, FS.f_GetRootHeader().m_FreeCount);
	}
	{
		NStream::CBinaryStreamMemory Stream;
		fMake(Stream);
		Stream.f_GetData()[4 * 1024 + 20] ^= 0x10;
		CVirtualFS FS;
		FS.f_Open(Stream);
		EXPECT_EQ("Free cluster record checksum failure", fg_FileError([&] { FS.fp_GetNewCluster(); }));
		EXPECT_EQ(4u, FS.f_GetRootHeader().m_FirstFree);
		EXPECT_EQ(508u, FS.f_GetRootHeader().m_FreeCount);
		EXPECT_EQ(4u, fg_U64(Stream.f_GetData() + 40));
	}
	{
		// A free record moved to another cluster fails under the version that binds records to their place.
		NStream::CBinaryStreamMemory Stream;
		fMake(Stream);
		std::memcpy(Stream.f_GetData() + 4 * 1024, Stream.f_GetData() + 5 * 1024, 24);
		CVirtualFS FS;
		FS.f_Open(Stream);
		EXPECT_EQ("Free cluster record checksum failure", fg_FileError([&] { FS.fp_GetNewCluster(); }));
	}
	{
		// A head that points past the end of a fixed block fails its check instead of reading outside.
		NStream::CBinaryStreamMemory Stream;
		fMake(Stream);
		fg_SetU64(Stream.f_GetData() + 40, 1u << 20);
		fg_ResealHeader(Stream.f_GetData());
		CVirtualFS FS;
		FS.f_Open(Stream);
		EXPECT_EQ("Free cluster record checksum failure", fg_FileError([&] { FS.fp_GetNewCluster(); }));
	}
}

namespace
{
	// A memory stream that refuses to grow beyond a limit the way a full disk does, and counts its flushes.
	class CLimitedStream : public NStream::CBinaryStreamMemory
	{
	public:
		void f_FeedBytes(void const *_pData, umint _nBytes) override
		{
			if (m_Limit && f_GetPosition() + mint(_nBytes) > m_Limit)
				DvkThrow(NFile::CExceptionFile, "Disk full");
			NStream::CBinaryStreamMemory::f_FeedBytes(_pData, _nBytes);
		}
		void f_Flush(bool _bFlag) override
		{
			if (!_bFlag)
				++m_nFullFlushes;
		}
		mint m_Limit = 0;
		int m_nFullFlushes = 0;
	};
}

TEST(VirtualFSFormat, FailedGrowthSetsTheFailureState)
{
	CLimitedStream Stream;
	{
		CVirtualFS FS;
		FS.f_Create(Stream, 1024);
		FS.f_Flush();
		EXPECT_EQ(1, Stream.m_nFullFlushes);
		Stream.m_Limit = Stream.f_GetLength();
		NFile::CBinaryStreamVirtualFSFile File;
		FS.f_OpenFile(File.m_File, "big", CVirtualFS::mc_OpenFlag_Write);
		std::string Data = fg_Pattern(600 * 1024, 1);
		EXPECT_EQ("Out of space", fg_FileError([&] { File.f_FeedBytes(Data.data(), Data.size()); }));
		EXPECT_TRUE(FS.f_HasFailed());
		// The header still lists what the container holds.
		EXPECT_EQ(0u, FS.f_GetRootHeader().m_FreeCount);
		EXPECT_EQ(fg_HeaderDigest(Stream.f_GetData()), fg_Stored(Stream.f_GetData() + 8));
		File.m_File.f_Close();
	}
	// Destruction wrote the dirty clusters back but did not flush the stream itself.
	EXPECT_EQ(1, Stream.m_nFullFlushes);
	EXPECT_EQ(1024 * 512, Stream.f_GetLength());
}

TEST(VirtualFSFormat, FixedBlockThatCannotGrowPassesItsError)
{
	std::vector<std::uint8_t> Block(524288);
	NStream::CBinaryStreamMemoryPtr Stream(Block.data(), mint(Block.size()), mint(Block.size()));
	CVirtualFS FS;
	FS.f_Create(Stream, 1024);
	for (int i = 0; i < 508; ++i)
		FS.fp_GetNewCluster();
	bool bThrown = false;
	try
	{
		FS.fp_GetNewCluster();
	}
	catch (NFile::CExceptionFile const &)
	{
		ADD_FAILURE() << "a fixed block reports its own error";
	}
	catch (NException::CException const &)
	{
		bThrown = true;
	}
	EXPECT_TRUE(bThrown);
	EXPECT_FALSE(FS.f_HasFailed());
}
